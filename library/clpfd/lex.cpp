/* lex.cpp: lex_chain/2 (see lex.h), the chain of vectors in lexicographic
 * order.
 *
 * Two ways of working on a pair of neighbouring tuples:
 *   - Runs of three or more tuples joined by pairs not yet done (and every
 *     tuple when a side constraint is on) use bound vectors: ub[i], from
 *     the last tuple back, is the largest vector of tuple i's domains not
 *     above ub[i+1]; lb[i], from the first tuple on, the smallest not below
 *     lb[i-1] (strictly, under op(#<)).  For a chain of distinct variables
 *     the vectors a tuple can take in some solution are exactly those
 *     between lb[i] and ub[i], and prune_between keeps exactly the values
 *     of such vectors.
 *   - An isolated pair runs a small automaton over the positions; once the
 *     pair hinges on one position alpha it is handed over to one posted
 *     constraint x[alpha] =< y[alpha] + c and marked done.
 * Done pairs are remembered in the State's Done list, so that backtracking
 * restores them.
 *
 * The daemon on every variable queues the constraint only when the change
 * can matter: a tuple with bound vectors lost a value of lb or ub, or the
 * change moves the end of the prefix that follows one of the bounds
 * (limit, see prune_between); a tuple of an isolated pair always.  After
 * backtracking (another stamp) it always queues.
 *
 * Write-back: every changed view (those of prune_between and the bounds the
 * automaton moved) is settled first, then written back, then the
 * arithmetic constraints are posted: a write-back or a post may collect,
 * and a view whose bounds alone moved still points at heap cells.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_lex_chain/3, the daemons on the variables.
 */
#include "lex.h"

#include <climits>
#include <cstdint>

#include "fd_attribute.h"
#include "fd_checks.h"
#include "initial_atoms.h"
#include "lex_side.h"
#include "propagation.h"

using namespace lexc;

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }
inline TAGGED head(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail(TAGGED l) { return deref(TagToLST(l)[1]); }

/* State state(Tuples, NTuples, NVars, Flags, Among, Done, Handle, Stamp). */
enum : int {
  S_TUPLES = 1,
  S_NTUPLES = 2,
  S_NVARS = 3,
  S_FLAGS = 4,
  S_AMONG = 5,
  S_DONE = 6,
  S_HANDLE = 7,
  S_STAMP = 8,
  S_ARITY = 8
};

/* Relation of two variables (lex_cmp). */
enum cmpenum : int { cmp_l = 1, cmp_e = 2, cmp_le = 3, cmp_g = 4, cmp_ge = 5, cmp_lge = 6 };

void lexc_destructor(void *block)
{
  auto *d = static_cast<lexc_data *>(block);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free_globrefs(d->refbase);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free(d);
}

void lexc_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global);

/* ---- The State ---- */

bool small_at_least(TAGGED t, long lo) { return IsSmall(t) && GetSmall(t) >= lo; }

/* Whether the State has the shape the front end gives it (first run) or
   the runs leave it: nothing is read before this, since a State posted
   through fd_global/3 may be anything. */
bool proper_state(VREnv *env, TAGGED s)
{
  fd_state *fd = fd_state_of(env);
  if (!IsStructure(s) || *TagToSTR(s) != MakeFunctor(env->dispatch_API_VOSTREL_H->pVR_atom_from_string("state"), S_ARITY))
    return false;
  const TAGGED nt = deref(arg(s, S_NTUPLES)), nv = deref(arg(s, S_NVARS)), fl = deref(arg(s, S_FLAGS));
  if (!small_at_least(nt, 0) || !small_at_least(nv, 0) || !small_at_least(fl, 0) || GetSmall(fl) > 7 ||
      !IsSmall(deref(arg(s, S_STAMP))))
    return false;
  const long ntuples = GetSmall(nt), nvars = GetSmall(nv);
  if (ntuples > 0 && nvars > INT_MAX / 2 / ntuples)
    return false;
  if (GetSmall(fl) & LEX_AMONG) {
    const TAGGED a = deref(arg(s, S_AMONG));
    std::int64_t size;
    bool plain;
    if (!IsStructure(a) || *TagToSTR(a) != MakeFunctor(env->dispatch_API_VOSTREL_H->pVR_atom_from_string("among"), 3) ||
        !IsSmall(deref(arg(a, 1))) || !IsSmall(deref(arg(a, 2))) || !fd_check_set(deref(arg(a, 3)), &size, &plain) ||
        !plain)
      return false;
  }
  long done = 0;
  TAGGED l = deref(arg(s, S_DONE));
  for (; IsList(l) && done <= ntuples; l = tail(l), done++) {
    const TAGGED e = head(l);
    if (!IsVar(e) && !IsSmall(e))
      return false;
  }
  if (l != atom_nil || done != ntuples)
    return false;
  const TAGGED handle = deref(arg(s, S_HANDLE));
  if (IsVar(handle)) {
    long k = 0;
    for (l = deref(arg(s, S_TUPLES)); IsList(l) && k <= ntuples; l = tail(l), k++)
      if (fd_pair_list_length(fd, head(l)) != nvars)
        return false;
    return l == atom_nil && k == ntuples;
  }
  void *block = fd_perm_data(handle);
  if (block == nullptr || !fd_free_handle_issued(env, block) ||
      static_cast<daemon_frame *>(block)->destructor != &lexc_destructor)
    return false;
  const auto *d = static_cast<lexc_data *>(block);
  return d->ntuples == ntuples && d->nvars == nvars && d->flags == GetSmall(fl);
}

/* The among spec of the State in s (nothing without the among flag). */
void read_among(lexc_data *d, TAGGED s)
{
  if (!(d->flags & LEX_AMONG)) {
    d->among_set = fd_empty_set;
    return;
  }
  const TAGGED a = deref(arg(s, S_AMONG));
  d->least = GetSmall(deref(arg(a, 1)));
  d->most = GetSmall(deref(arg(a, 2)));
  d->among_set = deref(arg(a, 3));
}

/* The block of a new instance, filled from the State in register 0 (whose
   Tuples become []), with a daemon on every variable.  Null when the
   allocation was refused. */
lexc_data *lexc_post(VREnv *env, worker *w, TAGGED handle, int ntuples, int nvars, int flags)
{
  const std::uint64_t nv = static_cast<std::uint64_t>(ntuples) * nvars;
  const std::uint64_t bytes = sizeof(lexc_data) + nv * (sizeof(dvar) + 3 * sizeof(std::int32_t)) +
                              2 * static_cast<std::uint64_t>(nvars) * sizeof(std::int32_t) +
                              6 * static_cast<std::uint64_t>(ntuples) * sizeof(int);
  if (bytes > static_cast<std::uint64_t>(INT_MAX))
    return nullptr;
  auto *d = static_cast<lexc_data *>(fd_perm_alloc(env, w, static_cast<std::size_t>(bytes), handle));
  if (d == nullptr)
    return nullptr;
  d->frame.destructor = &lexc_destructor;
  d->frame.daemon = &lexc_daemon;
  d->vrenv = env;
  d->flags = flags;
  d->ntuples = ntuples;
  d->nvars = nvars;
  d->stamp = -1;
  d->xvar = reinterpret_cast<dvar *>(d + 1);
  d->lb = reinterpret_cast<std::int32_t *>(d->xvar + nv);
  d->ub = d->lb + nv;
  d->min_l = d->ub + nv;
  d->max_l = d->min_l + nvars;
  d->stack = reinterpret_cast<int *>(d->max_l + nvars);
  d->state = d->stack + nv;
  d->limit = d->state + ntuples;
  d->first = d->limit + ntuples;
  d->posts = d->first + ntuples;
  d->top = 0;
  d->nposts = 0;
  for (int i = 0; i < ntuples; i++) {
    d->state[i] = 0;
    d->limit[i] = d->first[i] = nvars;
  }
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(static_cast<int>(2 * nv));
  TAGGED s = deref(w->term[0]); /* fd_perm_alloc may have collected */
  long k = 0;
  for (TAGGED t = deref(arg(s, S_TUPLES)); IsList(t); t = tail(t))
    for (TAGGED l = head(t); IsList(l); l = tail(l), k++)
      fd_get_var_and_attr(head(l), d->refbase + 2 * k);
  TagToSTR(s)[S_TUPLES] = atom_nil;
  const TAGGED dom = fd_state_of(env)->functor_dom;
  for (k = 0; k < static_cast<long>(nv); k++) {
    dvar *x = &d->xvar[k];
    dvar_init(x, d->refbase + 2 * k, d->refbase + 2 * k + 1);
    dvar_attach_daemon(env, w, x, d, w->term[1], dom); /* may collect: the views are read again by the run */
  }
  return d;
}

/* ---- Which tuples use bound vectors ---- */

/* Pair k = (tuple k, tuple k+1); the ones outside the chain count as done. */
inline bool pair_done(const lexc_data *d, int k) { return k < 0 || k >= d->ntuples - 1 || d->state[k] != 0; }

bool need_bounds(const lexc_data *d, int i)
{
  if (d->flags & (LEX_AMONG | LEX_INCREASING))
    return true;
  if (!pair_done(d, i))
    return !pair_done(d, i + 1) || !pair_done(d, i - 1);
  return !pair_done(d, i - 2) && !pair_done(d, i - 1);
}

inline void refresh(lexc_data *d, long k) { dvar_init(&d->xvar[k], d->refbase + 2 * k, d->refbase + 2 * k + 1); }

void refresh_tuple(lexc_data *d, int i)
{
  const long base = static_cast<long>(i) * d->nvars;
  for (int j = 0; j < d->nvars; j++)
    refresh(d, base + j);
}

/* ---- Pruning a tuple between its bound vectors ---- */

/* The end of the prefix (from p, the first position where lb and ub
   differ) along which every vector between lb and ub follows one of them:
   p itself when the domain at p has a value strictly between; else it
   goes on while a position's domain is exactly ub's value .. lb's value at
   its ends (so under lb's prefix it must take lb's value and under ub's
   ub's). */
int compute_limit(lexc_data *d, dvar *t, const std::int32_t *lb, const std::int32_t *ub, int p)
{
  if (next_above(&t[p], lb[p]) < ub[p])
    return p;
  int k = p + 1;
  while (k < d->nvars && dmin(&t[k]) == ub[k] && dmax(&t[k]) == lb[k])
    k++;
  return k;
}

/* The same under the among side constraint, by bisection: limit is above
   m when the smallest feasible vector above lb's prefix through m (lb[m]
   raised by one) agrees with ub through m. */
int compute_limit_among(lexc_data *d, dvar *t, const std::int32_t *lb, const std::int32_t *ub, int p)
{
  const int nv = d->nvars;
  auto *vec = static_cast<std::int32_t *>(fd_temp_alloc(d->vrenv, fd_current_worker(d->vrenv),
                                                        2 * static_cast<std::size_t>(nv) * sizeof(std::int32_t)));
  std::int32_t *res = vec + nv;
  int lo = p, hi = nv;
  while (lo < hi) {
    const int m = lo + (hi - lo) / 2;
    for (int k = 0; k < m; k++)
      vec[k] = lb[k];
    vec[m] = lb[m] + 1; /* need not be a domain value: adjust_vector_up moves on from it */
    for (int k = m + 1; k < nv; k++)
      vec[k] = dmin(&t[k]);
    bool above = true;
    if (adjust_vector_up(d, 0, d->flags & (LEX_AMONG | LEX_INCREASING), vec, res, t) >= 0)
      for (int k = 0; k <= m && above; k++)
        above = res[k] == ub[k];
    if (above)
      lo = m + 1;
    else
      hi = m;
  }
  return lo;
}

/* Restricts tuple i to the vectors between lb[i] and ub[i]: the common
   prefix is fixed, positions p .. limit-1 keep their two bound values, and
   at limit the values strictly between ub's and lb's go; then the side
   constraints prune.  -1 when a domain becomes empty (found here rather
   than at the write-back). */
int prune_between(VREnv *env, worker *w, lexc_data *d, int i)
{
  const int nv = d->nvars;
  dvar *t = tuple_of(d, i);
  const std::int32_t *lb = d->lb + static_cast<long>(i) * nv;
  const std::int32_t *ub = d->ub + static_cast<long>(i) * nv;
  int p = 0;
  for (; p < nv && lb[p] == ub[p]; p++)
    if (dvar_fix_interval_t(&t[p], MakeSmall_checked(lb[p]), MakeSmall_checked(lb[p])) < 0)
      return -1;
  int limit = nv;
  if (p < nv) {
    if (lb[p] > ub[p] || dvar_fix_interval_t(&t[p], MakeSmall_checked(lb[p]), MakeSmall_checked(ub[p])) < 0)
      return -1;
    limit = (d->flags & LEX_AMONG) ? compute_limit_among(d, t, lb, ub, p) : compute_limit(d, t, lb, ub, p);
    for (int k = p; k < limit; k++) {
      const int r = lb[k] == ub[k] ? dvar_fix_interval_t(&t[k], MakeSmall_checked(lb[k]), MakeSmall_checked(lb[k]))
                                   : dvar_fix_set(env, &t[k], fd_pair(env, w, MakeSmall_checked(lb[k]), MakeSmall_checked(ub[k])), w);
      if (r < 0)
        return -1;
    }
    if (limit < nv && static_cast<std::int64_t>(ub[limit]) + 1 <= static_cast<std::int64_t>(lb[limit]) - 1 &&
        dvar_prune_interval_t(env, &t[limit], MakeSmall_checked(ub[limit] + 1), MakeSmall_checked(lb[limit] - 1), w) < 0)
      return -1;
  }
  d->first[i] = p;
  d->limit[i] = limit;
  if ((d->flags & (LEX_AMONG | LEX_INCREASING)) && prune_side(env, w, d, t, lb, ub, limit) < 0)
    return -1;
  return 0; /* the changed views are settled with all the others before the write-back */
}

/* ---- The pairwise automaton ---- */

cmpenum lex_cmp(dvar *x, dvar *y)
{
  if (deref(x->var_ref->term) == deref(y->var_ref->term))
    return cmp_e;
  const std::int32_t xmin = dmin(x), xmax = dmax(x), ymin = dmin(y), ymax = dmax(y);
  if (xmax < ymin)
    return cmp_l;
  if (xmin == xmax && ymin == ymax && xmin == ymin)
    return cmp_e;
  if (xmax == ymin)
    return cmp_le;
  if (xmin > ymax)
    return cmp_g;
  if (xmin == ymax)
    return cmp_ge;
  return cmp_lge;
}

/* x[j] =< y[j] + c on tuples i and i+1 by bounds; a change pushes x's
   index.  -1 when a domain becomes empty. */
int lex_chain_leqc(lexc_data *d, int i, int j, int c)
{
  const long k = static_cast<long>(i) * d->nvars + j;
  dvar *x = &d->xvar[k], *y = &d->xvar[k + d->nvars];
  const int ry = dvar_fix_interval_t(y, fd_from_order(static_cast<std::int64_t>(dmin(x)) - c), atom_sup);
  if (ry < 0)
    return -1;
  const int rx = dvar_fix_interval_t(x, atom_inf, fd_from_order(static_cast<std::int64_t>(dmax(y)) + c));
  if (rx < 0)
    return -1;
  if (rx > 0 || ry > 0)
    d->stack[d->top++] = static_cast<int>(k);
  return 0;
}

inline int pair_is_done(lexc_data *d, int i)
{
  d->state[i] = 1;
  return 1;
}

/* The pair hinges on position alpha: x[alpha] =< y[alpha] + c, posted
   after the write-back unless the bounds already entail it. */
int reduce(lexc_data *d, int i, int alpha, int c)
{
  if (lex_chain_leqc(d, i, alpha, c) < 0)
    return -1;
  const long k = static_cast<long>(i) * d->nvars + alpha;
  const dvar *x = &d->xvar[k], *y = &d->xvar[k + d->nvars];
  if (!(static_cast<std::int64_t>(dmin(y)) + c >= dmax(x))) {
    int *p = d->posts + 3 * d->nposts++;
    p[0] = static_cast<int>(k);
    p[1] = static_cast<int>(k + d->nvars);
    p[2] = c;
  }
  return pair_is_done(d, i);
}

/* The pair (tuple i, tuple i+1): -1 failure, 0 suspended, 1 done.
   State 1: equal so far; 2: after alpha, equal since; 3: after alpha
   with x =< y at every position since (some by max x = min y); 4: the
   mirror, x >= y. */
int lex_chain_pair(lexc_data *d, int i)
{
  const int nv = d->nvars;
  const bool strict = (d->flags & LEX_STRICT) != 0;
  dvar *x = tuple_of(d, i), *y = tuple_of(d, i + 1);
  const long base = static_cast<long>(i) * nv;
  int st = 1, alpha = -1;
  for (int j = 0; j < nv; j++) {
    refresh(d, base + j);
    refresh(d, base + nv + j);
    const cmpenum r = lex_cmp(&x[j], &y[j]);
    switch (st) {
    case 1:
      if (r == cmp_l)
        return pair_is_done(d, i);
      if (r == cmp_e)
        continue;
      if (r == cmp_g)
        return -1;
      if (r == cmp_ge || r == cmp_lge) {
        if (lex_chain_leqc(d, i, j, 0) < 0)
          return -1;
        if (r == cmp_ge)
          continue; /* now both fixed to one value */
      }
      alpha = j;
      st = 2;
      continue;
    case 2:
      switch (r) {
      case cmp_l: return reduce(d, i, alpha, 0);
      case cmp_e: continue;
      case cmp_g: return reduce(d, i, alpha, -1);
      case cmp_le: st = 3; continue;
      case cmp_ge: st = 4; continue;
      default: return 0;
      }
    case 3:
      if (r == cmp_l)
        return reduce(d, i, alpha, 0);
      if (r == cmp_e || r == cmp_le)
        continue;
      return 0;
    default: /* 4 */
      if (r == cmp_g)
        return reduce(d, i, alpha, -1);
      if (r == cmp_e || r == cmp_ge)
        continue;
      return 0;
    }
  }
  switch (st) {
  case 1: return strict ? -1 : pair_is_done(d, i);
  case 2: return reduce(d, i, alpha, strict ? -1 : 0);
  case 3: return strict ? 0 : reduce(d, i, alpha, 0);
  default: return strict ? reduce(d, i, alpha, -1) : 0;
  }
}

/* ---- A run ---- */

/* Whether tuples i and i+1 (with current views) can only be in order:
   position by position max x < min y decides yes, > no, = goes on. */
bool pair_entailed(lexc_data *d, int i)
{
  const dvar *x = tuple_of(d, i), *y = tuple_of(d, i + 1);
  for (int j = 0; j < d->nvars; j++) {
    if (dmax(&x[j]) < dmin(&y[j]))
      return true;
    if (dmax(&x[j]) > dmin(&y[j]))
      return false;
  }
  return !(d->flags & LEX_STRICT);
}

inline void settle(VREnv *env, worker *w, dvar *x) { dvar_pruning_settle(env, w, x); }

inline void write_back(VREnv *env, worker *w, dvar *x)
{
  if (!(x->flags & DV_EXPORTED))
    dvar_export_changed(env, w, x);
}

fd_run_outcome lexc_run(VREnv *env, worker *w, lexc_data *d)
{
  const int nt = d->ntuples, nv = d->nvars;
  const int strict = d->flags & LEX_STRICT;
  const int side = d->flags & (LEX_AMONG | LEX_INCREASING);
  d->top = 0;
  d->nposts = 0;
  TAGGED s = deref(w->term[0]);
  int i = 0;
  for (TAGGED l = deref(arg(s, S_DONE)); IsList(l); l = tail(l), i++)
    d->state[i] = IsVar(head(l)) ? 0 : 1;
  d->state[nt - 1] = 1;
  read_among(d, s);
  for (i = 0; i < nt; i++)
    if (need_bounds(d, i))
      refresh_tuple(d, i);

  /* Upper bound vectors from the last tuple, lower ones from the first. */
  for (i = nt - 1; i >= 0; i--) {
    if (!need_bounds(d, i))
      continue;
    dvar *t = tuple_of(d, i);
    std::int32_t *ub = d->ub + static_cast<long>(i) * nv;
    if (!d->state[i]) {
      if (adjust_vector_down(d, strict, side, ub + nv, ub, t) < 0)
        return FD_RUN_FAIL;
    } else {
      for (int j = 0; j < nv; j++)
        ub[j] = dmax(&t[j]);
      if (side && !repair_among(d, side, 1, ub, t))
        return FD_RUN_FAIL;
    }
  }
  for (i = 0; i < nt; i++) {
    if (!need_bounds(d, i))
      continue;
    dvar *t = tuple_of(d, i);
    std::int32_t *lb = d->lb + static_cast<long>(i) * nv;
    if (i == 0 || d->state[i - 1]) {
      for (int j = 0; j < nv; j++)
        lb[j] = dmin(&t[j]);
      if (side && !repair_among(d, side, 0, lb, t))
        return FD_RUN_FAIL;
    } else if (adjust_vector_up(d, strict, side, lb - nv, lb, t) < 0) {
      return FD_RUN_FAIL;
    }
  }

  for (i = 0; i < nt; i++) {
    if (need_bounds(d, i)) {
      if (prune_between(env, w, d, i) < 0)
        return FD_RUN_FAIL;
    } else if (!d->state[i] && lex_chain_pair(d, i) < 0) {
      return FD_RUN_FAIL;
    }
  }

  /* Settle every changed view, then write back, then post. */
  for (i = 0; i < nt; i++)
    if (need_bounds(d, i))
      for (int j = nv - 1; j >= 0; j--)
        settle(env, w, &tuple_of(d, i)[j]);
  for (int k = 0; k < d->top; k++) {
    settle(env, w, &d->xvar[d->stack[k]]);
    settle(env, w, &d->xvar[d->stack[k] + nv]);
  }
  for (i = 0; i < nt; i++)
    if (need_bounds(d, i))
      for (int j = nv - 1; j >= 0; j--)
        write_back(env, w, &tuple_of(d, i)[j]);
  while (d->top > 0) {
    const int k = d->stack[--d->top];
    write_back(env, w, &d->xvar[k]);
    write_back(env, w, &d->xvar[k + nv]);
  }
  for (int k = 0; k < d->nposts; k++) {
    const int *p = d->posts + 3 * k;
    dvar_export_leqc(env, w, &d->xvar[p[0]], &d->xvar[p[1]], p[2]);
  }

  /* Entailment.  A pair left to the automaton and not done is never
     entailed (it stopped at a position where max x > min y after
     positions with max x = min y); a pair with bound vectors is judged on
     its pruned views. */
  bool all = true;
  int nentailed = 0;
  for (i = 0; i < nt - 1; i++) {
    if (d->state[i])
      continue;
    if (need_bounds(d, i) && pair_entailed(d, i))
      d->stack[nentailed++] = i; /* marked below: need_bounds reads state */
    else
      all = false;
  }
  for (int k = 0; k < nentailed; k++)
    d->state[d->stack[k]] = 1;
  s = deref(w->term[0]); /* the write-back may have collected */
  i = 0;
  for (TAGGED l = deref(arg(s, S_DONE)); IsList(l) && i < nt - 1; l = tail(l), i++) {
    const TAGGED e = head(l);
    if (d->state[i] && IsVar(e))
      fd_bind(env, w, e, MakeSmall_checked(1));
  }
  if (!all)
    return FD_RUN_GO_ON;
  if (side) {
    read_among(d, s);
    for (i = 0; i < nt; i++) {
      refresh_tuple(d, i); /* the views' sets may be stale after the write-back */
      if (!entailed_among(env, w, d, tuple_of(d, i)))
        return FD_RUN_GO_ON;
    }
  }
  return FD_RUN_EXIT;
}

/* A change of variable k matters (see the file's comment).  The test reads
   the block only when it describes the current state (same stamp). */
void lexc_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global)
{
  auto *d = static_cast<lexc_data *>(block);
  const long k = (attr_ref - d->refbase) / 2;
  const long nvk = static_cast<long>(d->ntuples) * d->nvars;
  if (k < 0 || k >= nvk)
    return;
  const TAGGED s = deref(fd_mutable_value(deref(arg(global, 1))));
  if (GetSmall(deref(arg(s, S_STAMP))) != d->stamp) {
    fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_DOM));
    return;
  }
  const int i = static_cast<int>(k / d->nvars), j = static_cast<int>(k % d->nvars);
  if (need_bounds(d, i)) {
    dvar *x = &d->xvar[k];
    refresh(d, k);
    const std::int32_t lbv = d->lb[k], ubv = d->ub[k];
    if (!holds(x, lbv) || !holds(x, ubv)) {
      fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_DOM));
      return;
    }
    /* The limit moves when the domain at limit closes up (at p: no value
       left strictly between; beyond p: exactly ub's .. lb's value). */
    if (j == d->limit[i] && j < d->nvars) {
      const bool closed = j == d->first[i] ? next_above(x, lbv) >= ubv : dmin(x) == ubv && dmax(x) == lbv;
      if (closed) {
        fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_DOM));
        return;
      }
    }
    if (d->flags & (LEX_AMONG | LEX_INCREASING)) {
      read_among(d, s);
      refresh_tuple(d, i);
      if (prunable_among(env, w, d, i, tuple_of(d, i)))
        fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_DOM));
    }
    return;
  }
  if ((!pair_done(d, i) && pair_done(d, i + 1)) || (!pair_done(d, i - 1) && pair_done(d, i)))
    fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_DOM));
}

} // namespace

/* ---- Vectors (shared with the side constraints) ---- */

namespace lexc {

namespace {

/* adjust_vector_up and adjust_vector_down, one the other's mirror image:
   Up moves c up to the least vector of t's domains above it (at or above
   it unless strict), the other down to the greatest below it. */
template <bool Up>
int adjust_vector(lexc_data *d, int strict, int side, const std::int32_t *c, std::int32_t *dst, dvar *t)
{
  const int nv = d->nvars;
  int alpha = -1, j = 0;
  for (; j < nv; j++) {
    if (Up ? c[j] < dmax(&t[j]) : c[j] > dmin(&t[j]))
      alpha = j;
    if (!holds(&t[j], c[j]))
      break;
  }
  if (j == nv && !strict)
    alpha = nv;
  if (alpha < 0)
    return -1;
  for (j = 0; j < alpha; j++)
    dst[j] = c[j];
  if (alpha < nv) {
    dst[alpha] = static_cast<std::int32_t>(Up ? next_above(&t[alpha], c[alpha]) : next_below(&t[alpha], c[alpha]));
    for (j = alpha + 1; j < nv; j++)
      dst[j] = Up ? dmin(&t[j]) : dmax(&t[j]);
  }
  if (side && !repair_among(d, side, Up ? 0 : 1, dst, t))
    return -1;
  return alpha < nv ? 1 : 0;
}

} // namespace

int adjust_vector_up(lexc_data *d, int strict, int side, const std::int32_t *c, std::int32_t *dst, dvar *t)
{
  return adjust_vector<true>(d, strict, side, c, dst, t);
}

int adjust_vector_down(lexc_data *d, int strict, int side, const std::int32_t *c, std::int32_t *dst, dvar *t)
{
  return adjust_vector<false>(d, strict, side, c, dst, t);
}

} // namespace lexc

void prolog_fd_lex_chain_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  worker *w = fd_current_worker(env);
  const TAGGED s0 = deref(w->term[0]);
  if (!proper_state(env, s0)) {
    fd_refuse_state(env, s0);
    return;
  }
  TAGGED handle;
  long stamp;
  int committed;
  w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  TAGGED s = deref(w->term[0]);
  lexc_data *d;
  if (IsVar(handle)) {
    const int nt = static_cast<int>(GetSmall(deref(arg(s, S_NTUPLES))));
    const int nv = static_cast<int>(GetSmall(deref(arg(s, S_NVARS))));
    const int flags = static_cast<int>(GetSmall(deref(arg(s, S_FLAGS))));
    if (nt == 0) {
      dvar_export_done(env, w, actions, FD_RUN_EXIT);
      return;
    }
    if (nv == 0) {
      /* Empty vectors are all equal; among counts none of their values. */
      bool ok = !((flags & LEX_STRICT) && nt > 1);
      if (flags & LEX_AMONG) {
        const TAGGED a = deref(arg(s, S_AMONG));
        ok = ok && GetSmall(deref(arg(a, 1))) <= 0 && GetSmall(deref(arg(a, 2))) >= 0;
      }
      dvar_export_done(env, w, actions, ok ? FD_RUN_EXIT : FD_RUN_FAIL);
      return;
    }
    d = lexc_post(env, w, handle, nt, nv, flags);
    if (d == nullptr) {
      dvar_export_done(env, w, actions, FD_RUN_FAIL);
      return;
    }
  } else {
    d = static_cast<lexc_data *>(fd_perm_data(handle));
  }
  fd_state_of(env)->gdata = d;
  d->stamp = stamp + 1;
  const fd_run_outcome code = lexc_run(env, w, d);
  fd_global_done(env, w, actions, code);
}
