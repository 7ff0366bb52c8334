/* lcc.cpp: local_cardinality/2 on the network of gcc.h (see lcc.h).
 *
 * A run brings the lists up to the domains, then makes passes until one
 * marks nothing:
 *   1. nfixed[k]: the variables of value k that have only k left; Count_k
 *      is restricted to nfixed[k] .. (the variables that can take k);
 *   2. balancing: with n active variables, Count_k lies within n less the
 *      other counts' maxima .. n less their minima, repeated until the
 *      slack (sum of maxima less sum of minima) stops shrinking; on the
 *      way a value whose count's minimum equals its candidates is marked
 *      with all of them (a variable marked by two values fails), and a
 *      value whose count's maximum equals its fixed variables (full) is
 *      marked with those;
 *   3. every edge whose ends carry different marks goes: a marked
 *      variable keeps only its value, an unmarked one loses every marked
 *      value.  A variable left without a value fails at once.
 * Then each variable's domain becomes its list, the changed views are
 * settled and written back, and settled values and variables retire.
 *
 * A mark (mark[]) lives for one pass: -1 unmarked, k for value k and for
 * the variables that must keep k.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_lcc/3.
 */
#include "lcc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fd_init.h"
#include "gcc.h"

namespace {

using card::delta;
using card::network;

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline std::int32_t ord(TAGGED t) { return fd_order(t); }

/* State f(NVars, NVals, Xs, Pairs, Handle, Stamp). */
enum : int { S_NVARS = 1, S_NVALS = 2, S_XS = 3, S_PAIRS = 4, S_ARITY = 6 };

constexpr long MAX_VERTICES = 1L << 26;

struct lcc_graph {
  daemon_frame frame; /* lcc_destructor; no daemon */
  VREnv *vrenv;
  long stamp; /* the State's stamp after the last run */
  network net;
  int *nfixed; /* per value vertex */
  int *mark;   /* per vertex, for one pass */
  void *mem;
};

void lcc_destructor(void *block)
{
  auto *d = static_cast<lcc_graph *>(block);
  card::net_release(d->vrenv, &d->net);
  if (d->mem != nullptr)
    d->vrenv->dispatch_API_VOSTREL_H->pVR_free(d->mem);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free(d);
}

inline std::int64_t cmin(const lcc_graph *d, int k) { return ord(d->net.dv[k].min); }
inline std::int64_t cmax(const lcc_graph *d, int k) { return ord(d->net.dv[k].max); }

inline bool narrow(lcc_graph *d, int k, std::int64_t lo, std::int64_t hi)
{
  return dvar_fix_interval_t(&d->net.dv[k], fd_from_order(lo), fd_from_order(hi)) >= 0;
}

/* Marks value k with its candidates (all, or only those fixed to it);
   false when a candidate is already another value's. */
bool mark_value(lcc_graph *d, int k, bool only_fixed)
{
  const network *g = &d->net;
  d->mark[k] = k;
  const int *vars = card::vars_of(g, k);
  for (int j = 0; j < g->out_degree[k]; j++) {
    const int x = vars[j];
    if (only_fixed && g->in_degree[x] != 1)
      continue;
    if (d->mark[x] != -1 && d->mark[x] != k)
      return false;
    d->mark[x] = k;
  }
  return true;
}

/* One pass of steps 1 and 2; -1 failure, else whether a value was
   marked. */
int lcc_pass(lcc_graph *d)
{
  const network *g = &d->net;
  for (int i = 0; i < g->nactive; i++)
    d->mark[g->activeset[i]] = -1;
  std::int64_t summin = 0, summax = 0;
  for (int i = 0; i < g->nvaltargets; i++) {
    const int k = g->valtarget[i];
    const int *vars = card::vars_of(g, k);
    int fixed = 0;
    for (int j = 0; j < g->out_degree[k]; j++)
      fixed += g->in_degree[vars[j]] == 1 ? 1 : 0;
    d->nfixed[k] = fixed;
    if (!narrow(d, k, fixed, g->out_degree[k]))
      return -1;
    summin += cmin(d, k);
    summax += cmax(d, k);
  }
  const std::int64_t n = g->nvartargets;
  bool marked = false;
  for (;;) {
    const std::int64_t slack = summax - summin;
    for (int i = 0; i < g->nvaltargets; i++) {
      const int k = g->valtarget[i];
      const std::int64_t lo0 = cmin(d, k), hi0 = cmax(d, k);
      if (!narrow(d, k, n - (summax - hi0), n - (summin - lo0)))
        return -1;
      summin += cmin(d, k) - lo0;
      summax += cmax(d, k) - hi0;
      if (d->mark[k] == k || d->nfixed[k] == g->out_degree[k])
        continue;
      if (cmin(d, k) == g->out_degree[k]) {
        if (!mark_value(d, k, false))
          return -1;
        marked = true;
      } else if (cmax(d, k) == d->nfixed[k]) {
        if (!mark_value(d, k, true))
          return -1;
        marked = true;
      }
    }
    if (summax - summin == slack)
      break;
  }
  return marked ? 1 : 0;
}

/* Step 3: the edges whose ends carry different marks go; false when a
   variable is left without a value. */
bool lcc_prune(VREnv *env, worker *w, lcc_graph *d)
{
  network *g = &d->net;
  long n = 0;
  for (int i = 0; i < g->nvaltargets; i++) {
    const int k = g->valtarget[i];
    const int *vars = card::vars_of(g, k);
    for (int j = 0; j < g->out_degree[k]; j++)
      n += d->mark[vars[j]] != d->mark[k] ? 1 : 0;
  }
  if (n > 0) {
    auto *deltas = static_cast<delta *>(fd_temp_alloc(env, w, static_cast<std::size_t>(n) * sizeof(delta)));
    n = 0;
    for (int i = 0; i < g->nvaltargets; i++) {
      const int k = g->valtarget[i];
      const int *vars = card::vars_of(g, k);
      for (int j = 0; j < g->out_degree[k]; j++)
        if (d->mark[vars[j]] != d->mark[k])
          deltas[n++] = {vars[j], k};
    }
    card::net_remove(env, w, g, deltas, n);
  }
  for (int i = 0; i < g->nvartargets; i++)
    if (g->in_degree[g->vartarget[i]] == 0)
      return false;
  return true;
}

/* One run; its outcome. */
fd_run_outcome lcc_run(VREnv *env, worker *w, lcc_graph *d, long stamp, int nvartargets, int nvaltargets)
{
  network *g = &d->net;
  const bool incremental = d->stamp == stamp;
  card::net_begin_run(g, incremental, nvartargets, nvaltargets);
  if (!card::net_refresh(env, w, g, incremental, nullptr, nullptr))
    return FD_RUN_FAIL;
  d->stamp = stamp + 1;
  for (;;) {
    const int r = lcc_pass(d);
    if (r < 0)
      return FD_RUN_FAIL;
    if (r == 0)
      break;
    if (!lcc_prune(env, w, d))
      return FD_RUN_FAIL;
  }
  bool entailed;
  if (!card::net_write_back(env, w, g, &entailed))
    return FD_RUN_FAIL;
  card::net_export(env, w, g);
  card::net_retire(g);
  return entailed ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* Whether the State has the shape the front end gives it at posting. */
bool proper_state(VREnv *env, TAGGED s)
{
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != S_ARITY)
    return false;
  const TAGGED xs = deref(arg(s, S_XS)), pairs = deref(arg(s, S_PAIRS));
  if (!card::proper_vars(xs) || !card::proper_pairs(env, pairs))
    return false;
  const long nvars = fd_list_length(xs), nvals = fd_list_length(pairs);
  return nvars + nvals + 2 <= MAX_VERTICES && deref(arg(s, S_NVARS)) == MakeSmall_checked(nvars) &&
         deref(arg(s, S_NVALS)) == MakeSmall_checked(nvals);
}

lcc_graph *lcc_post(VREnv *env, worker *w, TAGGED handle, int nvars, int nvals)
{
  auto *d = static_cast<lcc_graph *>(fd_perm_alloc(env, w, sizeof(lcc_graph), handle));
  std::memset(static_cast<void *>(d), 0, sizeof(lcc_graph));
  d->frame.destructor = &lcc_destructor;
  d->frame.daemon = nullptr;
  d->vrenv = env;
  card::net_make(env, w, &d->net, nvars, nvals, S_XS, S_PAIRS);
  const std::size_t nn = static_cast<std::size_t>(d->net.nnodes);
  auto *p = static_cast<int *>(fd_malloc(env, 2 * nn * sizeof(int)));
  d->mem = p;
  d->nfixed = p;
  d->mark = p + nn;
  std::fill(p, p + 2 * nn, 0);
  const TAGGED s = deref(w->term[0]);
  TagToSTR(s)[S_XS] = atom_nil;
  TagToSTR(s)[S_PAIRS] = atom_nil;
  return d;
}

} // namespace

void prolog_fd_lcc_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  card::net_entry<lcc_graph>(env, new_state, actions, proper_state, lcc_post, lcc_run);
}
