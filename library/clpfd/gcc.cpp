/* gcc.cpp: the variable-value network of the cardinality constraints and
 * global_cardinality/3 on it by flows (see gcc.h).
 *
 * The flow.  On top of the network: source to value k with lower bound
 * min(Count_k) and capacity max(Count_k), value to variable and variable
 * to sink with capacity 1, and the return arc sink to source.  One array
 * m over the vertices holds the whole flow:
 *   m[source]  the flow on the return arc (the matched variables);
 *   m[k]       the flow into value k (the variables assigned to it);
 *   m[x]       the value vertex variable x is assigned to, or -1.
 * It lives in the block across runs and is always a flow of the current
 * lists: an edge leaves the lists only after its unit is cancelled.
 *
 * A run:
 *   1. the lists are brought up to the domains (net_refresh, cancelling
 *      the flow of edges that go);
 *   2. repeat: flow above a count's maximum is cancelled; units are moved
 *      onto values below their minimum along augmenting cycles through the
 *      source (failure when none exists); a maximum flow by blocking flows
 *      on level graphs (failure when a variable stays unmatched); the
 *      strongly connected components of the residual graph, and every
 *      edge without flow between two components goes; the counts are
 *      bounded by the variables fixed to their value and those that can
 *      take it, then balanced against each other; another round when a
 *      count moved strictly inside those bounds (the capacities then bind)
 *      or a count no longer admits the flow;
 *   3. each variable's domain becomes its list, the changed views are
 *      settled and written back, and settled values and variables retire.
 * After a run every value left to a variable belongs to an assignment
 * that meets every count's bounds.
 *
 * With the option cost(Cost, Matrix) the block holds a second flow and
 * the cost arrays, and the run is gcc_cost.cpp's (cost_run), on the same
 * network and flow operations (gcc_flow.h).
 *
 * The searches keep their stacks and queues in the block's arrays, never
 * on the C stack.  Everything that may collect (the block, the attributes
 * of the variables at posting) happens before any view is filled; every
 * changed view is settled before the first write-back.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_gcc/3; local_cardinality (lcc.cpp) and nvalue
 * (nvalue.cpp) use the network; gcc_cost.cpp the block and the flows.
 */
#include "gcc.h"
#include "gcc_flow.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_init.h"
#include "fdsets.h"
#include "initial_atoms.h"
#include "scc.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline std::int32_t ord(TAGGED t) { return fd_order(t); }

/* Argument registers live while a run may collect: the State, the item,
   the Actions accumulator. */
constexpr int LIVE = 3;

/* Heap words a fresh attribute may take: the attribute, the attribute
   vector and what attaching it asks. */
constexpr long ATTRIBUTE_ROOM = 414;

/* The most vertices a network may have: the vertex numbers and the list
   offsets stay well inside int. */
constexpr long MAX_VERTICES = 1L << 26;

} // namespace

/* ==== The network ==== */

namespace card {

namespace {

/* Allocation of bytes counted in 64 bits: a size beyond what the address
   space can give is the memory fault fd_malloc reports for a refusal. */
void *alloc_bytes(VREnv *env, std::uint64_t bytes)
{
  if (bytes == 0)
    bytes = sizeof(int);
  if (bytes > SIZE_MAX / 2)
    env->dispatch_API_VOSTREL_H->pvr_memory_fault(0, -1);
  return fd_malloc(env, static_cast<std::size_t>(bytes));
}

/* The position of the first key not below v (keys ascending). */
inline int first_key_at_least(const network *g, long v)
{
  const std::int32_t *keys = g->val + 1;
  return static_cast<int>(std::lower_bound(keys, keys + g->nvals, v,
                                           [](std::int32_t key, long x) { return key < x; }) -
                          keys);
}

/* Calls f(value vertex) for every key in x's domain, ascending. */
template <typename F> void for_keys_in_domain(const network *g, int x, F f)
{
  DVITER it;
  dviter_init(&it, &g->dv[x]);
  const std::int32_t *keys = g->val + 1;
  while (!dviter_empty(&it)) {
    long lo, hi;
    dviter_next_interval_l(&it, &lo, &hi);
    for (int i = first_key_at_least(g, lo); i < g->nvals && keys[i] <= hi; i++)
      f(i + 1);
  }
}

/* Stable counting sort of n deltas by one field into out. */
void sort_deltas(const delta *in, delta *out, long n, bool by_var, int lo, int range, long *count)
{
  std::fill(count, count + range + 1, 0L);
  for (long i = 0; i < n; i++)
    count[(by_var ? in[i].var : in[i].val) - lo + 1]++;
  for (int c = 0; c < range; c++)
    count[c + 1] += count[c];
  for (long i = 0; i < n; i++)
    out[count[(by_var ? in[i].var : in[i].val) - lo]++] = in[i];
}

/* Removes the ascending run rm[0 .. n) (each present) from the ascending
   a[0 .. len); the new length. */
int remove_sorted(int *a, int len, const delta *rm, long n, bool by_var)
{
  int keep = 0;
  long j = 0;
  for (int i = 0; i < len; i++) {
    const int v = a[i];
    while (j < n && (by_var ? rm[j].var : rm[j].val) < v)
      j++;
    if (j < n && (by_var ? rm[j].var : rm[j].val) == v) {
      j++;
      continue;
    }
    a[keep++] = v;
  }
  return keep;
}

} // namespace

bool proper_vars(TAGGED l)
{
  if (fd_proper_list_length(l) < 0)
    return false;
  for (l = deref(l); IsList(l); l = tail_of(l)) {
    const TAGGED x = head_of(l);
    if (!IsVar(x) && !IsSmall(x))
      return false;
  }
  return l == atom_nil;
}

bool proper_pairs(VREnv *env, TAGGED l)
{
  fd_state *fd = fd_state_of(env);
  bool first = true;
  std::int32_t last = 0;
  for (l = deref(l); IsList(l); l = tail_of(l)) {
    const TAGGED p = head_of(l);
    if (!IsStructure(p) || *TagToSTR(p) != functor_minus2)
      return false;
    const TAGGED key = deref(arg(p, 1)), ca = deref(arg(p, 2));
    if (!IsSmall(key) || (!first && GetSmall(key) <= last))
      return false;
    first = false;
    last = static_cast<std::int32_t>(GetSmall(key));
    if (!fd_is_pair(fd, ca))
      return false;
  }
  return l == atom_nil;
}

namespace {

/* The arrays of a network of nvars variables and nvals values, every
   vertex active, and the global references (not filled yet). */
void net_alloc(VREnv *env, network *g, int nvars, int nvals, bool value_views)
{
  const int nnodes = nvars + nvals + 2;
  g->nvars = g->nvartargets = nvars;
  g->nvals = g->nvaltargets = nvals;
  g->nnodes = nnodes;
  g->nactive = 0;
  g->value_views = value_views;
  g->refbase = nullptr;
  g->mem = nullptr;
  g->edge = nullptr;

  const std::size_t nn = static_cast<std::size_t>(nnodes);
  const std::uint64_t bytes = nn * sizeof(dvar) + nn * 6 * sizeof(std::int32_t) + sizeof(std::int32_t) + nn;
  char *p = static_cast<char *>(alloc_bytes(env, bytes));
  g->mem = p;
  g->dv = reinterpret_cast<dvar *>(p);
  p += nn * sizeof(dvar);
  g->val = reinterpret_cast<std::int32_t *>(p);
  g->out_degree = reinterpret_cast<int *>(g->val + nn);
  g->in_degree = g->out_degree + nn;
  g->neighs = g->in_degree + nn;          /* nn + 1 entries */
  g->valtarget = g->neighs + nn + 1;      /* nvals */
  g->vartarget = g->valtarget + nvals;    /* nvars */
  g->activeset = g->vartarget + nvars;    /* nn */
  g->live = reinterpret_cast<unsigned char *>(g->activeset + nn);
  std::memset(g->live, 0, nn);

  g->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(2 * nnodes);
}

/* Once the references of the variables (and of the values with views)
   and the keys are in: the views, the lists with their room and the
   structural entries of the lists. */
void net_layout(VREnv *env, network *g)
{
  const int nvars = g->nvars, nvals = g->nvals, nnodes = g->nnodes;
  const std::size_t nn = static_cast<std::size_t>(nnodes);
  g->val[0] = START_VERTEX;
  g->val[nnodes - 1] = TARGET_VERTEX;
  for (int x = nvals + 1; x <= nvals + nvars; x++)
    g->val[x] = VAR_VERTEX;
  for (int u = g->value_views ? 1 : nvals + 1; u < nnodes - 1; u++)
    dvar_init(&g->dv[u], g->refbase + 2 * u, g->refbase + 2 * u + 1);

  /* The room of each list: the edges the domains allow now. */
  int *room = g->out_degree; /* scratch until the lists are laid out */
  std::fill(room, room + nn, 1);
  room[0] = nvals + 1;
  room[nnodes - 1] = nvars + 1;
  for (int x = nvals + 1; x <= nvals + nvars; x++)
    for_keys_in_domain(g, x, [&](int k) {
      room[x]++;
      room[k]++;
    });
  std::int64_t total = 0;
  for (int u = 0; u < nnodes; u++) {
    g->neighs[u] = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
    total += room[u];
  }
  g->neighs[nnodes] = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
  if (total >= INT32_MAX / 2)
    env->dispatch_API_VOSTREL_H->pvr_memory_fault(0, -1);
  g->edge = static_cast<int *>(alloc_bytes(env, static_cast<std::uint64_t>(total) * sizeof(int)));

  /* The structural entries; the edges come with the first refresh. */
  int *src = list_of(g, 0);
  for (int k = 1; k <= nvals; k++) {
    src[k - 1] = k;
    list_of(g, k)[0] = 0;
    g->out_degree[k] = 0;
    g->in_degree[k] = 1;
    g->valtarget[k - 1] = k;
  }
  src[nvals] = nnodes - 1;
  g->out_degree[0] = nvals;
  g->in_degree[0] = 1;
  int *snk = list_of(g, nnodes - 1);
  snk[0] = 0;
  for (int i = 0; i < nvars; i++) {
    const int x = nvals + 1 + i;
    snk[i + 1] = x;
    list_of(g, x)[0] = nnodes - 1;
    g->out_degree[x] = 1;
    g->in_degree[x] = 0;
    g->vartarget[i] = x;
  }
  g->out_degree[nnodes - 1] = 1;
  g->in_degree[nnodes - 1] = nvars;
}

} // namespace

void net_make(VREnv *env, worker *w, network *g, int nvars, int nvals, int xs_arg, int pairs_arg)
{
  /* Room for the attributes of the variables that have none. */
  long words = 128;
  for (TAGGED l = deref(arg(deref(w->term[0]), xs_arg)); IsList(l); l = tail_of(l)) {
    const TAGGED x = head_of(l);
    if (IsSmall(x))
      words += FD_PSEUDO_ATTRIBUTE_WORDS + 1;
    else if (fd_var_attribute(env, x) == 0)
      words += ATTRIBUTE_ROOM;
  }
  fd_heap_room(env, w, words, LIVE);

  net_alloc(env, g, nvars, nvals, true);
  const TAGGED s = deref(w->term[0]);
  int v = nvals + 1;
  for (TAGGED l = deref(arg(s, xs_arg)); IsList(l); l = tail_of(l), v++) {
    const TAGGED x = head_of(l);
    g->refbase[2 * v].term = fd_check_argument(env, w, x, atom_inf, atom_sup, atom_sup);
    g->refbase[2 * v + 1].term = deref(x);
  }
  v = 1;
  for (TAGGED l = deref(arg(s, pairs_arg)); IsList(l); l = tail_of(l), v++) {
    const TAGGED pair = head_of(l);
    g->val[v] = static_cast<std::int32_t>(GetSmall(deref(arg(pair, 1))));
    fd_get_var_and_attr(arg(pair, 2), g->refbase + 2 * v);
  }
  net_layout(env, g);
}

void net_make_values(VREnv *env, worker *w, network *g, int nvars, int pairs_arg, TAGGED vals)
{
  const int nvals = fd_is_empty(vals) ? 0 : static_cast<int>(fd_size(vals));
  net_alloc(env, g, nvars, nvals, false);
  int v = nvals + 1;
  for (TAGGED l = deref(arg(deref(w->term[0]), pairs_arg)); IsList(l); l = tail_of(l), v++)
    fd_get_var_and_attr(head_of(l), g->refbase + 2 * v);
  FDITER it;
  fditer_init(&it, vals);
  for (int k = 1; k <= nvals; k++)
    g->val[k] = static_cast<std::int32_t>(GetSmall(fditer_next(&it)));
  net_layout(env, g);
}

void net_release(VREnv *env, network *g)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  if (g->refbase != nullptr)
    api->pVR_free_globrefs(g->refbase);
  if (g->edge != nullptr)
    api->pVR_free(g->edge);
  if (g->mem != nullptr)
    api->pVR_free(g->mem);
}

void net_begin_run(network *g, bool incremental, int nvartargets, int nvaltargets)
{
  if (!incremental) {
    g->nvartargets = nvartargets;
    g->nvaltargets = nvaltargets;
  }
  const int last = g->nnodes - 1;
  std::memset(g->live, 0, static_cast<std::size_t>(g->nnodes));
  g->live[0] = g->live[last] = 1;
  for (int i = 0; i < g->nvaltargets; i++)
    g->live[g->valtarget[i]] = 1;
  for (int i = 0; i < g->nvartargets; i++)
    g->live[g->vartarget[i]] = 1;
  int n = 0;
  for (int v = 0; v <= last; v++)
    if (g->live[v]) {
      g->activeset[n++] = v;
      if (v != 0 && v != last && (g->value_views || !is_value(g, v)))
        dvar_init(&g->dv[v], g->refbase + 2 * v, g->refbase + 2 * v + 1);
    }
  g->nactive = n;
}

bool net_refresh(VREnv *env, worker *w, network *g, bool incremental, void (*cancel)(void *ctx, int k, int x),
                 void *ctx)
{
  /* The variables to refresh, their widest list and (incremental) the
     edges they may lose. */
  long removable = 0;
  int widest = 0;
  bool empty = false;
  auto *todo = static_cast<int *>(fd_temp_alloc(env, w, static_cast<std::size_t>(g->nvars + 1) * sizeof(int)));
  int ntodo = 0;
  for (int i = 0; i < g->nactive; i++) {
    const int x = g->activeset[i];
    if (!is_var(g, x))
      continue;
    if (incremental && dvar_value_count(&g->dv[x]) >= g->in_degree[x]) {
      empty |= g->in_degree[x] == 0;
      continue;
    }
    todo[ntodo++] = x;
    removable += g->in_degree[x];
    widest = std::max(widest, g->neighs[x + 1] - g->neighs[x] - 1);
  }
  if (ntodo == 0)
    return !empty;
  auto *fresh = static_cast<int *>(fd_temp_alloc(env, w, static_cast<std::size_t>(widest + 1) * sizeof(int)));
  delta *deltas = nullptr;
  if (incremental)
    deltas = static_cast<delta *>(fd_temp_alloc(env, w, static_cast<std::size_t>(removable + 1) * sizeof(delta)));
  long nd = 0;
  bool added = false;
  for (int i = 0; i < ntodo; i++) {
    const int x = todo[i];
    /* Merge the list (old) with the keys of the domain (new).  The
       domains only shrink while the network lives, so the keys fit the
       room the list got at the first run (were it otherwise, the run
       fails rather than write past the room), and after a run that was
       not undone they are on the list already (were one missing, the
       refresh starts again as after backtracking). */
    const int *old = values_of(g, x);
    const int nold = g->in_degree[x];
    const int cap = g->neighs[x + 1] - g->neighs[x] - 1;
    int j = 0, nnew = 0;
    bool overflow = false;
    for_keys_in_domain(g, x, [&](int k) {
      while (j < nold && old[j] < k) {
        if (cancel != nullptr)
          cancel(ctx, old[j], x);
        if (incremental)
          deltas[nd++] = {x, old[j]};
        j++;
      }
      if (j < nold && old[j] == k)
        j++;
      else
        added = true;
      if (nnew < cap)
        fresh[nnew++] = k;
      else
        overflow = true;
    });
    if (overflow)
      return false;
    for (; j < nold; j++) {
      if (cancel != nullptr)
        cancel(ctx, old[j], x);
      if (incremental)
        deltas[nd++] = {x, old[j]};
    }
    std::copy(fresh, fresh + nnew, values_of(g, x));
    g->in_degree[x] = nnew;
    empty |= nnew == 0;
  }
  if (incremental && added)
    return net_refresh(env, w, g, false, cancel, ctx);
  if (empty)
    return false;
  if (incremental) {
    net_remove(env, w, g, deltas, nd);
    return true;
  }

  /* After backtracking: the active values' lists again, from the active
     variables' (an active value has no other variable on its list), each
     ascending since the variables come in ascending order. */
  for (int i = 0; i < g->nactive; i++) {
    const int k = g->activeset[i];
    if (is_value(g, k))
      g->out_degree[k] = 0;
  }
  for (int i = 0; i < g->nactive; i++) {
    const int x = g->activeset[i];
    if (!is_var(g, x))
      continue;
    const int *vals = values_of(g, x);
    for (int j = 0; j < g->in_degree[x]; j++) {
      const int k = vals[j];
      if (!g->live[k] || g->out_degree[k] >= g->neighs[k + 1] - g->neighs[k] - 1)
        return false; /* not an active value, or beyond its room: see above */
      vars_of(g, k)[g->out_degree[k]++] = x;
    }
  }
  for (int i = 0; i < g->nactive; i++) {
    const int k = g->activeset[i];
    if (is_value(g, k))
      vars_of(g, k)[g->out_degree[k]] = 0; /* the source, after the variables */
  }
  return true;
}

void net_remove(VREnv *env, worker *w, network *g, const delta *d, long n)
{
  if (n == 0)
    return;
  auto *a = static_cast<delta *>(fd_temp_alloc(env, w, static_cast<std::size_t>(n) * sizeof(delta)));
  auto *b = static_cast<delta *>(fd_temp_alloc(env, w, static_cast<std::size_t>(n) * sizeof(delta)));
  const int range = std::max(g->nvals, g->nvars);
  auto *count = static_cast<long *>(fd_temp_alloc(env, w, static_cast<std::size_t>(range + 2) * sizeof(long)));
  /* By variable, then value: the variables' side. */
  sort_deltas(d, a, n, false, 1, g->nvals, count);
  sort_deltas(a, b, n, true, g->nvals + 1, g->nvars, count);
  for (long i = 0; i < n;) {
    const int x = b[i].var;
    long j = i;
    while (j < n && b[j].var == x)
      j++;
    g->in_degree[x] = remove_sorted(values_of(g, x), g->in_degree[x], b + i, j - i, false);
    i = j;
  }
  /* By value, then variable: the values' side. */
  sort_deltas(b, a, n, false, 1, g->nvals, count);
  for (long i = 0; i < n;) {
    const int k = a[i].val;
    long j = i;
    while (j < n && a[j].val == k)
      j++;
    const int len = remove_sorted(vars_of(g, k), g->out_degree[k], a + i, j - i, true);
    vars_of(g, k)[len] = 0;
    g->out_degree[k] = len;
    i = j;
  }
}

bool net_write_back(VREnv *env, worker *w, network *g, bool *entailed)
{
  *entailed = true;
  for (int i = 0; i < g->nactive; i++) {
    const int x = g->activeset[i];
    if (!is_var(g, x))
      continue;
    const int n = g->in_degree[x];
    if (n == 0)
      return false;
    if (n > 1)
      *entailed = false;
    dvar *dx = &g->dv[x];
    if (dvar_value_count(dx) == n)
      continue;
    FDCONS cons;
    fdcons_init(&cons);
    const int *vals = values_of(g, x);
    for (int j = 0; j < n; j++)
      fdcons_add(env, &cons, w, MakeSmall_checked(g->val[vals[j]]));
    if (dvar_fix_set(env, dx, cons.head, w) < 0)
      return false;
  }
  return true;
}

void net_export(VREnv *env, worker *w, network *g, dvar *first)
{
  const int last = g->nnodes - 1;
  if (first != nullptr)
    dvar_pruning_settle(env, w, first);
  for (int i = 0; i < g->nactive; i++) {
    const int v = g->activeset[i];
    if (v != 0 && v != last && (g->value_views || !is_value(g, v)))
      dvar_pruning_settle(env, w, &g->dv[v]);
  }
  if (first != nullptr)
    dvar_export_changed(env, w, first);
  for (int i = 0; i < g->nactive; i++) {
    const int v = g->activeset[i];
    if (is_var(g, v))
      dvar_export_changed(env, w, &g->dv[v]);
  }
  if (!g->value_views)
    return;
  for (int i = 0; i < g->nactive; i++) {
    const int v = g->activeset[i];
    if (is_value(g, v))
      dvar_export_changed(env, w, &g->dv[v]);
  }
}

void net_retire(network *g)
{
  /* activeset is free after the run: the scratch of the partitions. */
  int *out = g->activeset;
  int keep = 0, nout = 0;
  for (int i = 0; i < g->nvaltargets; i++) {
    const int k = g->valtarget[i];
    const int *vars = vars_of(g, k);
    bool settled = true;
    for (int j = 0; j < g->out_degree[k] && settled; j++)
      settled = g->in_degree[vars[j]] == 1;
    if (settled) {
      g->live[k] = 0;
      out[nout++] = k;
    } else {
      g->valtarget[keep++] = k;
    }
  }
  std::copy(out, out + nout, g->valtarget + keep);
  g->nvaltargets = keep;
  keep = nout = 0;
  for (int i = 0; i < g->nvartargets; i++) {
    const int x = g->vartarget[i];
    if (g->in_degree[x] == 1 && !g->live[values_of(g, x)[0]])
      out[nout++] = x;
    else
      g->vartarget[keep++] = x;
  }
  std::copy(out, out + nout, g->vartarget + keep);
  g->nvartargets = keep;
  g->nactive = 0;
}

} // namespace card

/* ==== global_cardinality ==== */

namespace card {

namespace {
/* A search's mark of a vertex it has finished with. */
constexpr int VEOL = 0xFFFFFF;
} // namespace

void gcc_destructor(void *block)
{
  auto *d = static_cast<gcc_graph *>(block);
  card::net_release(d->vrenv, &d->net);
  if (d->cost != nullptr)
    cost_release(d->vrenv, d->cost);
  if (d->mem != nullptr)
    d->vrenv->dispatch_API_VOSTREL_H->pVR_free(d->mem);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free(d);
}

static inline std::int64_t cmin(const gcc_graph *d, int k) { return ord(d->net.dv[k].min); }
static inline std::int64_t cmax(const gcc_graph *d, int k) { return ord(d->net.dv[k].max); }

/* The next residual arc out of u: the vertex it leads to, taken from u's
   list from position *pos on (which is left after it), or -1 when none
   is left.  A variable has one at most: to its value (the reverse of its
   unit), or to the sink while it is unmatched.  Vertices that are not
   live are skipped; the source's in-part (the reverse of the return arc)
   is left out by the callers that hide it. */
static int next_successor(const gcc_graph *d, int u, int *pos)
{
  const network *g = &d->net;
  const int *m = d->mate;
  const int t = card::sink(g);
  int i = *pos;
  if (card::is_var(g, u)) {
    *pos = 1;
    const int v = m[u] >= 0 ? m[u] : t;
    return i == 0 && g->live[v] ? v : -1;
  }
  const int *list = card::list_of(g, u);
  const int len = card::list_length(g, u);
  if (u == 0) {
    for (; i < len; i++) {
      const int v = list[i];
      if (v == t ? m[0] > 0 : g->live[v] && cmax(d, v) > m[v])
        break;
    }
  } else if (u == t) {
    for (; i < len; i++) {
      const int v = list[i];
      if (v == 0 ? g->nvars > m[0] : g->live[v] && m[v] != -1)
        break;
    }
  } else {
    for (; i < len; i++) {
      const int v = list[i];
      if (v == 0 ? m[u] > cmin(d, u) : g->live[v] && m[v] != u)
        break;
    }
  }
  if (i >= len) {
    *pos = len;
    return -1;
  }
  *pos = i + 1;
  return list[i];
}

/* One unit more on the arc u -> v. */
static void incflow(gcc_graph *d, int u, int v)
{
  const network *g = &d->net;
  int *m = d->mate;
  const int t = card::sink(g);
  if (u == 0) {
    if (v == t)
      m[0]--;
    else
      m[v]++;
  } else if (u <= g->nvals) {
    if (v == 0)
      m[u]--;
    else
      m[v] = u;
  } else if (u == t) {
    if (v == 0)
      m[0]++;
  } else if (v != t) {
    m[u] = -1;
  }
}

/* A unit on s -> t, then on every arc of the dad chain back from s. */
static void adjust_flow(gcc_graph *d, int s, int t)
{
  incflow(d, s, t);
  for (int v = s; d->dad[v] >= 0; v = d->dad[v])
    incflow(d, d->dad[v], v);
}

/* Cancels the unit on the edge k -> x, if any; the flow found. */
int reset_flow(gcc_graph *d, int k, int x)
{
  int *m = d->mate;
  if (m[x] != k)
    return 0;
  m[x] = -1;
  m[k]--;
  m[0]--;
  return 1;
}

static void cancel_edge(void *ctx, int k, int x) { reset_flow(static_cast<gcc_graph *>(ctx), k, x); }

/* Flow above a count's maximum goes, edge by edge in list order. */
void maintain_capacities(gcc_graph *d)
{
  const network *g = &d->net;
  for (int i = 0; i < g->nvaltargets; i++) {
    const int k = g->valtarget[i];
    const int *vars = card::vars_of(g, k);
    for (int j = 0; j < g->out_degree[k] && d->mate[k] > cmax(d, k); j++)
      reset_flow(d, k, vars[j]);
  }
}

/* Raises the flow of every active value to its count's minimum, each
   unit along a cycle source -> k -> ... -> source found breadth first;
   false when one cannot be found. */
bool feasible_flow(gcc_graph *d)
{
  const network *g = &d->net;
  int *queue = d->stack;
  int round = 0;
  for (int i = 0; i < g->nactive; i++)
    d->visited[g->activeset[i]] = 0;
  for (int i = 0; i < g->nvaltargets; i++) {
    const int k = g->valtarget[i];
    while (d->mate[k] < cmin(d, k)) {
      ++round;
      int qh = 0, qt = 0;
      queue[qt++] = k;
      d->visited[k] = round;
      d->dad[k] = -1;
      bool found = false;
      while (qh < qt && !found) {
        const int u = queue[qh++];
        int pos = 0;
        for (int v; (v = next_successor(d, u, &pos)) >= 0;) {
          if (d->visited[v] == round)
            continue;
          d->visited[v] = round;
          d->dad[v] = u;
          if (v == 0) {
            found = true;
            break;
          }
          queue[qt++] = v;
        }
      }
      if (!found)
        return false;
      adjust_flow(d, 0, k);
    }
  }
  return true;
}

/* A maximum flow from the source to the sink over the residual arcs (the
   return arc aside): blocking flows on level graphs.  The flow on the
   return arc, that is the matched variables. */
int maximum_flow(gcc_graph *d)
{
  network *g = &d->net;
  const int t = card::sink(g);
  int *level = d->visited;
  int *path = d->stack;
  if (d->mate[0] == g->nvars)
    return d->mate[0]; /* every variable matched: no augmenting path */
  const int hidden = g->in_degree[0];
  g->in_degree[0] = 0;
  for (;;) {
    for (int i = 0; i < g->nactive; i++)
      level[g->activeset[i]] = -1;
    int qh = 0, qt = 0;
    path[qt++] = 0;
    level[0] = 0;
    while (qh < qt && level[t] < 0) {
      const int u = path[qh++];
      int pos = 0;
      for (int v; (v = next_successor(d, u, &pos)) >= 0;)
        if (level[v] < 0) {
          level[v] = level[u] + 1;
          path[qt++] = v;
        }
    }
    if (level[t] < 0)
      break;
    for (int i = 0; i < g->nactive; i++)
      d->next[g->activeset[i]] = 0;
    int top = 0;
    path[0] = 0;
    d->dad[0] = -1;
    while (top >= 0) {
      const int u = path[top];
      if (u == t) {
        adjust_flow(d, t, 0);
        top = 0;
        continue;
      }
      /* The arc tried last is tried again: after an augmentation it may
         still have room. */
      int v = -1;
      for (int pos = d->next[u]; (v = next_successor(d, u, &pos)) >= 0;) {
        d->next[u] = pos - 1;
        if (level[v] == level[u] + 1)
          break;
      }
      if (v >= 0) {
        d->dad[v] = u;
        path[++top] = v;
      } else {
        level[u] = -1; /* dead for this phase */
        if (--top >= 0)
          d->next[path[top]]++;
      }
    }
  }
  g->in_degree[0] = hidden;
  return d->mate[0];
}

/* The residual graph as the component search sees it (scc.h): a vertex's
   successors are its residual arcs, walked by next_successor. */
namespace {
struct residual_view {
  using cursor = int;
  gcc_graph *d;
  void start(int, int &pos) { pos = 0; }
  int next(int u, int &pos) { return next_successor(d, u, &pos); }
  void close(int v, int c) { d->component[v] = c; }
};
} // namespace

/* The frames of the component search lie over low, next and the first
   half of stack (three words a vertex, contiguous: see gcc_post); the
   component stack is the second half of stack. */
static_assert(sizeof(scc::frame<int>) == 3 * sizeof(int));

/* The strongly connected components of the residual graph (the arc
   source -> sink hidden), numbered from 0.  The number of components;
   component[] of every active vertex reached. */
static int find_components(gcc_graph *d)
{
  network *g = &d->net;
  int *num = d->visited;
  for (int i = 0; i < g->nactive; i++) {
    const int v = g->activeset[i];
    num[v] = 0;
    d->component[v] = -1;
  }
  const int hidden = g->in_degree[0];
  g->in_degree[0] = 0;
  residual_view view{d};
  auto *frames = reinterpret_cast<scc::frame<int> *>(d->low);
  scc::counters k{0, 0, -1};
  /* The source, then the values, then the variables not reached yet. */
  for (int r = 0; r < g->nactive - 1; r++) {
    const int root = g->activeset[r];
    if (num[root] == 0)
      scc::search(view, root, num, VEOL, frames, d->stack + g->nnodes, k);
  }
  g->in_degree[0] = hidden;
  return k.last + 1;
}

/* Every edge without flow between two components goes. */
static void prune_across_components(VREnv *env, worker *w, gcc_graph *d)
{
  network *g = &d->net;
  long n = 0;
  for (int i = 0; i < g->nvaltargets; i++) {
    const int k = g->valtarget[i];
    const int *vars = card::vars_of(g, k);
    for (int j = 0; j < g->out_degree[k]; j++)
      if (d->mate[vars[j]] != k && d->component[vars[j]] != d->component[k])
        n++;
  }
  if (n == 0)
    return;
  auto *deltas = static_cast<delta *>(fd_temp_alloc(env, w, static_cast<std::size_t>(n) * sizeof(delta)));
  n = 0;
  for (int i = 0; i < g->nvaltargets; i++) {
    const int k = g->valtarget[i];
    const int *vars = card::vars_of(g, k);
    for (int j = 0; j < g->out_degree[k]; j++)
      if (d->mate[vars[j]] != k && d->component[vars[j]] != d->component[k])
        deltas[n++] = {vars[j], k};
  }
  card::net_remove(env, w, g, deltas, n);
}

/* Restricts value k's count to lo .. hi; -1 when it empties.  *changed is
   set when the count moved strictly inside the bounds the lists give
   (lb .. ub: then they bind the flow) or no longer admits k's flow. */
static int narrow_count(gcc_graph *d, int k, std::int64_t lo, std::int64_t hi, std::int64_t lb, std::int64_t ub,
                        bool *changed)
{
  dvar *c = &d->net.dv[k];
  const int r = dvar_fix_interval_t(c, fd_from_order(lo), fd_from_order(hi));
  if (r < 0)
    return -1;
  if (r > 0 && (cmin(d, k) > lb || cmax(d, k) < ub))
    *changed = true;
  for (int b = 0; b < d->nflows; b++)
    if (d->mates[b][k] < cmin(d, k) || d->mates[b][k] > cmax(d, k))
      *changed = true;
  return r;
}

/* Each count between the variables fixed to its value and those that can
   take it, then against the others': the active variables less the
   others' maxima .. less their minima, until the slack stops shrinking.
   False when a count empties. */
bool adjust_count_bounds(gcc_graph *d, bool *changed)
{
  const network *g = &d->net;
  int *lb = d->low, *ub = d->next; /* free after the component search */
  std::int64_t summin = 0, summax = 0;
  for (int i = 0; i < g->nvaltargets; i++)
    lb[g->valtarget[i]] = 0;
  for (int i = 0; i < g->nvartargets; i++) {
    const int x = g->vartarget[i];
    if (g->in_degree[x] == 1)
      lb[card::values_of(g, x)[0]]++;
  }
  for (int i = 0; i < g->nvaltargets; i++) {
    const int k = g->valtarget[i];
    ub[k] = g->out_degree[k];
    if (narrow_count(d, k, lb[k], ub[k], lb[k], ub[k], changed) < 0)
      return false;
    summin += cmin(d, k);
    summax += cmax(d, k);
  }
  const std::int64_t n = g->nvartargets;
  for (;;) {
    const std::int64_t slack = summax - summin;
    for (int i = 0; i < g->nvaltargets; i++) {
      const int k = g->valtarget[i];
      const std::int64_t lo0 = cmin(d, k), hi0 = cmax(d, k);
      if (narrow_count(d, k, n - (summax - hi0), n - (summin - lo0), lb[k], ub[k], changed) < 0)
        return false;
      summin += cmin(d, k) - lo0;
      summax += cmax(d, k) - hi0;
    }
    if (summax - summin == slack)
      break;
  }
  return true;
}

/* One run; its outcome. */
static fd_run_outcome gcc_run(VREnv *env, worker *w, gcc_graph *d, long stamp, int nvartargets, int nvaltargets)
{
  network *g = &d->net;
  const bool incremental = d->stamp == stamp;
  card::net_begin_run(g, incremental, nvartargets, nvaltargets);
  if (!card::net_refresh(env, w, g, incremental, &cancel_edge, d))
    return FD_RUN_FAIL;
  d->stamp = stamp + 1;
  for (;;) {
    bool changed = false;
    maintain_capacities(d);
    if (!feasible_flow(d))
      return FD_RUN_FAIL;
    if (maximum_flow(d) < g->nvars)
      return FD_RUN_FAIL;
    if (find_components(d) > 1)
      prune_across_components(env, w, d);
    if (!adjust_count_bounds(d, &changed))
      return FD_RUN_FAIL;
    if (!changed)
      break;
  }
  bool entailed;
  if (!card::net_write_back(env, w, g, &entailed))
    return FD_RUN_FAIL;
  card::net_export(env, w, g);
  card::net_retire(g);
  return entailed ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* Whether the State has the shape the front end gives it at posting; a
   State posted through fd_global/3 may be anything, and nothing is read
   before this. */
static bool proper_state(VREnv *env, TAGGED s)
{
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != S_ARITY)
    return false;
  const TAGGED xs = deref(arg(s, S_XS)), pairs = deref(arg(s, S_PAIRS));
  if (!card::proper_vars(xs) || !card::proper_pairs(env, pairs))
    return false;
  const long nvars = fd_list_length(xs), nvals = fd_list_length(pairs);
  if (nvars + nvals + 2 > MAX_VERTICES || deref(arg(s, S_NVARS)) != MakeSmall_checked(nvars) ||
      deref(arg(s, S_NVALS)) != MakeSmall_checked(nvals) || !IsSmall(deref(arg(s, S_ACCUM))))
    return false;
  const TAGGED flag = deref(arg(s, S_COSTFLAG)), spec = deref(arg(s, S_COSTSPEC));
  if (flag == MakeSmall_checked(0))
    return spec == atom_nil;
  return flag == MakeSmall_checked(1) && card::proper_cost_spec(env, spec, nvars, nvals);
}

/* The block of a new instance, from the State in register 0 (whose Xs and
   Pairs become []). */
static gcc_graph *gcc_post(VREnv *env, worker *w, TAGGED handle, int nvars, int nvals)
{
  auto *d = static_cast<gcc_graph *>(fd_perm_alloc(env, w, sizeof(gcc_graph), handle));
  std::memset(static_cast<void *>(d), 0, sizeof(gcc_graph));
  d->frame.destructor = &gcc_destructor;
  d->frame.daemon = nullptr;
  d->vrenv = env;
  card::net_make(env, w, &d->net, nvars, nvals, S_XS, S_PAIRS);
  const std::size_t nn = static_cast<std::size_t>(d->net.nnodes);
  auto *p = static_cast<int *>(fd_malloc(env, 8 * nn * sizeof(int)));
  d->mem = p;
  d->mate = p;
  d->dad = p + nn;
  d->visited = p + 2 * nn;
  d->component = p + 3 * nn;
  d->low = p + 4 * nn; /* low, next and stack in a row: find_components */
  d->next = p + 5 * nn;
  d->stack = p + 6 * nn;
  d->mates[0] = d->mate;
  d->nflows = 1;
  std::fill(d->mate, d->mate + nn, -1);
  for (int k = 0; k <= nvals; k++)
    d->mate[k] = 0;
  if (deref(arg(deref(w->term[0]), S_COSTFLAG)) == MakeSmall_checked(1))
    cost_make(env, w, d);
  const TAGGED s = deref(w->term[0]);
  TagToSTR(s)[S_XS] = atom_nil;
  TagToSTR(s)[S_PAIRS] = atom_nil;
  TagToSTR(s)[S_COSTSPEC] = atom_nil;
  return d;
}

} // namespace card

using namespace card;

void prolog_fd_gcc_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  card::net_entry<gcc_graph>(env, new_state, actions, proper_state, gcc_post,
                             [](VREnv *e, worker *w, gcc_graph *d, long stamp, int nv, int nk) {
                               return d->cost != nullptr ? cost_run(e, w, d, stamp, nv, nk)
                                                         : gcc_run(e, w, d, stamp, nv, nk);
                             });
}
