/* alldifferent.cpp: all_different/1 by value elimination, circuit/1 and
 * pairing/2 as native global constraints (see alldifferent.h).
 *
 * The three share one data block layout (alldiff_data): the frame, the
 * library's VREnv (for the destructor), a block of global references
 * (attribute, then variable, per variable), the views, the permutation
 * target of variable numbers, a value per variable and, for circuit, the
 * chains.  target[0 .. active-1] holds the variables not yet dropped;
 * active is nvars minus the Dropped count of the State.  A run only
 * permutes the active prefix, moving the variables it finds fixed behind
 * the ones it does not, so the prefix of an older State's length holds
 * again exactly the variables active then: backtracking needs no trail of
 * the block.
 *
 * A variable counts as fixed when its view, fresh from dvar_init, says so
 * (for circuit and pairing: the flags a fixed variable's fresh view has
 * and nothing else, since a view this run narrowed is written back at its
 * end and its variable is looked at by the next run).  Variables their
 * own pruning fixed are handled by that next run: the front ends post the
 * three with the kernel's "rescheduled by own prunings" status bit.
 *
 * circuit's chains.  Merging the fixed edge e -> v-1 joins the chain
 * ending at e (started by head[e]) to the chain starting at v-1 (ended by
 * tail[v-1]); head_loc and tail_loc remember where the merge wrote, and
 * has_pred[v-1] that v-1 now has a predecessor.  Merges of a run happen
 * at descending positions of target and runs retire their nodes below the
 * ones of earlier runs, so the nodes at positions ntargets .. active-1
 * (ntargets: the active count the last run left) are exactly the merges
 * of runs that backtracking undid, most recent first; restoring them in
 * ascending order brings the chains back to the State's.  A merge is
 * refused (failure) when v-1 already has a predecessor, since a second
 * predecessor would leave the chains, and their undoing, wrong, and when
 * it would close a cycle before every node is on it.
 *
 * Order within a run: the block is made (which may collect) before any
 * view is filled; pruning builds sets on the number stack only; every
 * changed view is settled before the first write-back; the block is
 * disposed of only after the views were last used.
 *
 * Callers: the propagation loop and the foreign predicates, through the
 * table of global constraints (fd_init.cpp).
 */
#include "alldifferent.h"

#include <cstddef>
#include <cstdint>

#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_qsort.h"
#include "fdsets.h"
#include "globals.h"
#include "initial_atoms.h"
#include "telling.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline int arity_of(TAGGED t) { return static_cast<int>(Arity(*TagToSTR(t))); }


/* The flags of a fixed variable's view fresh from dvar_init. */
constexpr unsigned FRESH_FIXED = DV_FIXED | DV_SYNCED | DV_INTERVAL;

enum kind { ALL_DIFFERENT, CIRCUIT, PAIRING };

struct alldiff_data {
  daemon_frame frame; /* the destructor; no daemon */
  VREnv *vrenv;
  VR_globref refbase; /* variable k: attribute at 2k, variable at 2k+1 */
  long stamp;         /* the State's stamp after the last run */
  int nvars;          /* pairing: the Xs, then the Ys */
  int ntargets;       /* circuit: the active count the last run left */
  int *target;
  TAGGED *val; /* all_different, pairing: the run's fixed values; circuit: node k's merged value */
  dvar *dv;    /* by variable number */
  int *head;   /* circuit: for a chain's end, its start */
  int *tail;   /* circuit: for a chain's start, its end */
  int *head_loc;
  int *tail_loc;
  unsigned char *has_pred; /* circuit: node k is the merged successor of some node */
};

void alldiff_destructor(void *block)
{
  auto *d = static_cast<alldiff_data *>(block);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free_globrefs(d->refbase);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free(d);
}

/* Ascending by value: tagged small integers order as their values do when
   compared as signed words. */
inline int cmp_asc_val(const TAGGED &a, const TAGGED &b)
{
  const auto x = static_cast<std::int32_t>(a), y = static_cast<std::int32_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

inline void qsort_asc_val(TAGGED *vals, int count) { fd_qsort(vals, count, cmp_asc_val); }

/* Where the State keeps Dropped, and how many pair lists it has. */
inline int dropped_arg(kind k) { return k == PAIRING ? 3 : 2; }

/* Whether a State at the first run has the shape the front ends give it:
   state(Pairs, 0, Handle, Stamp), for pairing state(XPairs, YPairs, 0,
   Handle, Stamp) with two lists of one length.  A State posted through
   fd_global/3 may be anything; nothing is read before this. */
bool proper_state(VREnv *env, TAGGED s, kind k)
{
  fd_state *fd = fd_state_of(env);
  const int lists = k == PAIRING ? 2 : 1;
  if (!IsStructure(s) || arity_of(s) != lists + 3 || deref(arg(s, lists + 1)) != MakeSmall_checked(0))
    return false;
  for (int a = 1; a <= lists; a++)
    if (fd_pair_list_length(fd, arg(s, a)) < 0)
      return false;
  return lists == 1 || fd_list_length(deref(arg(s, 1))) == fd_list_length(deref(arg(s, 2)));
}

/* The block of a new instance of nvars variables, filled from the State in
   register 0, whose pair lists become []; null when it cannot be sized. */
alldiff_data *alldiff_post(VREnv *env, worker *w, TAGGED handle, kind k, long nvars)
{
  const int nints = k == CIRCUIT ? 5 : 1;
  const std::uint64_t bytes =
      sizeof(alldiff_data) + static_cast<std::uint64_t>(nvars) * (sizeof(dvar) + sizeof(TAGGED) + nints * sizeof(int) +
                                                                   (k == CIRCUIT ? 1 : 0));
  if (bytes > SIZE_MAX / 2)
    return nullptr;
  auto *d = static_cast<alldiff_data *>(fd_perm_alloc(env, w, static_cast<std::size_t>(bytes), handle));
  d->frame.destructor = &alldiff_destructor;
  d->frame.daemon = nullptr;
  d->vrenv = env;
  d->nvars = static_cast<int>(nvars);
  d->ntargets = d->nvars;
  d->stamp = 0;
  d->dv = reinterpret_cast<dvar *>(d + 1);
  d->val = reinterpret_cast<TAGGED *>(d->dv + nvars);
  d->target = reinterpret_cast<int *>(d->val + nvars);
  d->head = d->tail = d->head_loc = d->tail_loc = nullptr;
  d->has_pred = nullptr;
  if (k == CIRCUIT) {
    d->head = d->target + nvars;
    d->tail = d->head + nvars;
    d->head_loc = d->tail + nvars;
    d->tail_loc = d->head_loc + nvars;
    d->has_pred = reinterpret_cast<unsigned char *>(d->tail_loc + nvars);
  }
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(2 * d->nvars);

  const TAGGED s = deref(w->term[0]); /* fd_perm_alloc may have collected */
  const int lists = k == PAIRING ? 2 : 1;
  int v = 0;
  for (int a = 1; a <= lists; a++) {
    for (TAGGED l = deref(arg(s, a)); IsList(l); l = tail_of(l), v++)
      fd_get_var_and_attr(head_of(l), d->refbase + 2 * v);
    TagToSTR(s)[a] = atom_nil;
  }
  for (int j = 0; j < d->nvars; j++) {
    d->target[j] = j;
    if (k == CIRCUIT) {
      d->head[j] = d->tail[j] = j;
      d->has_pred[j] = 0;
    }
  }
  return d;
}

/* The values vals[0 .. count-1] (count >= 1) as what remove_values() takes: 0 for
   one value (removed as an interval, no set built), else their FD set;
   sorts them.  false when two are equal. */
bool removal_set(VREnv *env, worker *w, TAGGED *vals, int count, TAGGED *set)
{
  *set = 0;
  if (count == 1)
    return true;
  qsort_asc_val(vals, count);
  FDCONS cons;
  fdcons_init(&cons);
  for (int j = 0; j < count; j++) {
    if (j > 0 && vals[j] == vals[j - 1])
      return false;
    fdcons_add(env, &cons, w, vals[j]);
  }
  *set = cons.head;
  return true;
}

inline int remove_values(VREnv *env, worker *w, dvar *x, const TAGGED *vals, TAGGED set)
{
  return set == 0 ? dvar_prune_interval_t(env, x, vals[0], vals[0], w) : dvar_prune_set(env, x, set, w);
}

/* ---- The three runs: each partitions target[0 .. active-1] into the
   variables it leaves active, target[0 .. *live-1], and the ones it drops;
   each gives its outcome. ---- */

/* The two-cursor walk: i from the front over the entries to keep, s from
   the back over the slots of the ones to drop; an entry to drop trades
   places with the one at s, which is looked at next. */

/* The walk over target[0 .. active-1] that moves the fixed variables
   behind the others, their values into val at the same positions;
   value_of(e) is variable e's value, 0 when it is not fixed.  The
   variables left in front: their count. */
template <typename F> int drop_fixed(alldiff_data *d, int active, F value_of)
{
  int i = 0, s = active - 1;
  while (i <= s) {
    const int e = d->target[i];
    const TAGGED v = value_of(e);
    if (v == 0) {
      i++;
      continue;
    }
    d->target[i] = d->target[s];
    d->target[s] = e;
    d->val[s] = v;
    s--;
  }
  return i;
}

/* The dom/4 words of variable e's domain as it stands. */
inline const TAGGED *dom_now(const alldiff_data *d, int e)
{
  return TagToSTR(fd_attribute_dom(deref(d->refbase[2 * e].term)));
}

/* Which of the n values vals[0 .. n-1] (ascending) the finite domain dom
   holds, as a mask (bit k for vals[k]), and how many in *count (when
   count is not null): one walk over the domain's intervals at most. */
unsigned held_mask(const TAGGED *dom, const TAGGED *vals, int n, int *count)
{
  int held = 0;
  const VR_INTEGER lo = GetSmall(deref(dom[FD_DOM_MIN])), hi = GetSmall(deref(dom[FD_DOM_MAX]));
  const bool whole = hi - lo + 1 == GetSmall(deref(dom[FD_DOM_SIZE]));
  unsigned mask = 0;
  TAGGED s = whole ? TAGGED{0} : deref(dom[FD_DOM_SET]);
  for (int k = 0; k < n; k++) {
    const VR_INTEGER v = GetSmall(vals[k]);
    if (v < lo || v > hi)
      continue;
    if (!whole) {
      while (GetSmall(fd_interval_max(fd_first_interval(s))) < v)
        s = fd_rest(s);
      if (GetSmall(fd_interval_min(fd_first_interval(s))) > v)
        continue;
    }
    mask |= 1u << k;
    held++;
  }
  if (count != nullptr)
    *count = held;
  return mask;
}

/* all_different's run where a few active variables are fixed, at
   distinct values, and every other one has a finite domain that keeps a
   value when theirs go, read from the domains with no view filled: each
   other one loses the values it holds, told at once, one change per
   variable in the order the views' write-backs would tell them, with
   their change bits (a run that fails tells nothing).  false, having
   changed nothing, when the run is another one. */
bool fixed_values_run(VREnv *env, worker *w, alldiff_data *d, int active, int *live)
{
  constexpr int MAX_FIXED = 8;
  if (fd_state_of(env)->debugging)
    return false;
  /* Each variable's value (0 when it is not fixed) in its view's min, the
     fixed values in vals, ascending: nothing is told before the walks,
     so the domains read stay put. */
  TAGGED vals[MAX_FIXED];
  int fixed = 0;
  for (int j = 0; j < active; j++) {
    const int e = d->target[j];
    const TAGGED *dom = dom_now(d, e);
    const TAGGED size = deref(dom[FD_DOM_SIZE]);
    if (!IsSmall(size))
      return false;
    const TAGGED v = size == MakeSmall_checked(1) ? deref(dom[FD_DOM_MIN]) : TAGGED{0};
    d->dv[e].min = v;
    if (v == 0)
      continue;
    if (fixed == MAX_FIXED)
      return false;
    int k = fixed++;
    for (; k > 0 && cmp_asc_val(vals[k - 1], v) >= 0; k--) {
      if (vals[k - 1] == v)
        return false;
      vals[k] = vals[k - 1];
    }
    vals[k] = v;
  }
  if (fixed == 0)
    return false;
  if (fixed == 1) {
    /* One value taken from a variable that is not fixed cannot fail the
       run: each is told as it comes. */
    const int i = drop_fixed(d, active, [d](int e) { return d->dv[e].min; });
    *live = i;
    const TAGGED v = vals[0];
    const VR_INTEGER value = GetSmall(v);
    for (int j = 0; j < i; j++) {
      /* A variable twice in the list has lost v already at its first place. */
      const int e = d->target[j];
      const TAGGED *dom = dom_now(d, e);
      const VR_INTEGER lo = GetSmall(deref(dom[FD_DOM_MIN])), hi = GetSmall(deref(dom[FD_DOM_MAX]));
      if (value < lo || value > hi ||
          (hi - lo + 1 != GetSmall(deref(dom[FD_DOM_SIZE])) && !fd_member(v, deref(dom[FD_DOM_SET]))))
        continue;
      w->term[FD_REG_ATTR] = deref(d->refbase[2 * e].term);
      w->term[FD_REG_VAR] = deref(d->refbase[2 * e + 1].term);
      fd_told(env, w, fd_tell_without(env, w, v), 0);
    }
    return true;
  }
  /* Each other variable's mask of the values it holds in its view's max,
     its size then in the cookie.  One left with none of its values fails
     the run: the views' run finds it, before any write-back. */
  for (int j = 0; j < active; j++) {
    dvar *x = &d->dv[d->target[j]];
    if (x->min != 0)
      continue;
    const TAGGED *dom = dom_now(d, d->target[j]);
    int count;
    x->max = held_mask(dom, vals, fixed, &count);
    x->cookie = deref(dom[FD_DOM_SIZE]);
    if (GetSmall(x->cookie) <= count)
      return false;
  }
  const int i = drop_fixed(d, active, [d](int e) { return d->dv[e].min; });
  *live = i;
  for (int j = 0; j < i; j++) {
    const int e = d->target[j];
    unsigned mask = static_cast<unsigned>(d->dv[e].max);
    if (mask == 0)
      continue;
    /* A variable twice in the list has lost the values at its first
       place: its domain is read again. */
    if (deref(dom_now(d, e)[FD_DOM_SIZE]) != d->dv[e].cookie)
      mask = held_mask(dom_now(d, e), vals, fixed, nullptr);
    w->term[FD_REG_ATTR] = deref(d->refbase[2 * e].term);
    w->term[FD_REG_VAR] = deref(d->refbase[2 * e + 1].term);
    int why = 0;
    for (int k = 0; k < fixed; k++)
      if (mask & (1u << k))
        why |= fd_tell_without(env, w, vals[k]);
    if (why != 0)
      fd_told(env, w, why, 0);
  }
  return true;
}

fd_run_outcome all_different_run(VREnv *env, worker *w, alldiff_data *d, int active, int *live)
{
  const int i = drop_fixed(d, active, [d](int e) { return (d->dv[e].flags & DV_FIXED) ? d->dv[e].min : TAGGED{0}; });
  *live = i;
  const int fixed = active - i;
  if (fixed == 0)
    return FD_RUN_GO_ON;
  TAGGED set;
  if (!removal_set(env, w, d->val + i, fixed, &set))
    return FD_RUN_FAIL;
  for (int j = 0; j < i; j++)
    if (remove_values(env, w, &d->dv[d->target[j]], d->val + i, set) < 0)
      return FD_RUN_FAIL;
  return i == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* Undoes the merges of the nodes at positions ntargets .. active-1, made
   by runs that backtracking took back, latest first. */
void circuit_undo(alldiff_data *d, int active)
{
  for (int j = d->ntargets; j < active; j++) {
    const int x = d->target[j];
    const long v = GetSmall(d->val[x]);
    d->head[d->head_loc[x]] = static_cast<int>(v - 1);
    d->tail[d->tail_loc[x]] = x;
    d->has_pred[v - 1] = 0;
  }
}

fd_run_outcome circuit_run(VREnv *env, worker *w, alldiff_data *d, int active, int *live)
{
  const int n = d->nvars;
  if (active < d->ntargets)
    return FD_RUN_FAIL; /* a State this block never left */
  circuit_undo(d, active);
  bool ok = true;
  int i = 0, s = active - 1;
  while (i <= s) {
    const int e = d->target[i];
    const dvar *x = &d->dv[e];
    if (!ok || x->flags != FRESH_FIXED) {
      i++;
      continue;
    }
    const long v = GetSmall(x->min);
    const int a = d->head[e];
    if (s > 0) {
      /* A value outside 1..n (a State not posted by the front end), a
         successor with a predecessor already, or an edge back to the start
         of e's own chain (a cycle short of all nodes, a self-loop
         included): no circuit. */
      if (v < 1 || v > n || d->has_pred[v - 1] || v - 1 == a) {
        ok = false;
        i++;
        continue;
      }
    } else if (v != a + 1) {
      /* The last node closes the one chain, which holds every node. */
      ok = false;
      i++;
      continue;
    }
    d->target[i] = d->target[s];
    d->target[s] = e;
    if (s > 0) {
      const int b = d->tail[v - 1];
      d->tail[a] = b;
      d->head[b] = a;
      d->head_loc[e] = b;
      d->tail_loc[e] = a;
      d->val[e] = x->min;
      d->has_pred[v - 1] = 1;
      /* b, the end of the joined chain, must not return to its start a
         before every node is on it; with one node left (s = 1) that edge
         is the only one left to make. */
      const TAGGED start = MakeSmall_checked(a + 1);
      const int r = s == 1 ? dvar_fix_interval_t(&d->dv[b], start, start)
                           : dvar_prune_interval_t(env, &d->dv[b], start, start, w);
      if (r < 0)
        ok = false;
    }
    s--;
  }
  /* Position 0 of a run that dropped everything holds the one node it did
     not merge. */
  d->ntargets = i == 0 ? 1 : i;
  if (!ok)
    return FD_RUN_FAIL;
  *live = i;
  return i == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* Entries 0 .. n-1 are X1..Xn, n .. 2n-1 Y1..Yn; val collects the X
   side's fixed values from 0, the Y side's from n.  A fix may reach a
   variable dropped earlier: its view is then the one of the run that
   dropped it on this branch, fixed and never narrowed since (a failed
   narrowing leaves a view as it was), so a contradicting fix fails. */
fd_run_outcome pairing_run(VREnv *env, worker *w, alldiff_data *d, int active, int *live)
{
  const int n = d->nvars / 2;
  int count[2] = {0, 0};
  bool ok = true;
  int i = 0, s = active - 1;
  while (i <= s) {
    const int e = d->target[i];
    const dvar *x = &d->dv[e];
    if (!ok || x->flags != FRESH_FIXED) {
      i++;
      continue;
    }
    const long v = GetSmall(x->min);
    if (v < 1 || v > n) {
      ok = false;
      i++;
      continue;
    }
    d->target[i] = d->target[s];
    d->target[s] = e;
    s--;
    const int side = e < n ? 0 : 1;
    const int own = e - side * n;                            /* from 0 */
    const int other = (1 - side) * n + static_cast<int>(v) - 1; /* its partner on the other side */
    d->val[side * n + count[side]++] = x->min;
    const TAGGED t = MakeSmall_checked(own + 1);
    if (dvar_fix_interval_t(&d->dv[other], t, t) < 0)
      ok = false;
  }
  if (!ok)
    return FD_RUN_FAIL;
  *live = i;
  for (int side = 0; side < 2; side++) {
    if (count[side] == 0)
      continue;
    TAGGED *vals = d->val + side * n;
    TAGGED set;
    if (!removal_set(env, w, vals, count[side], &set))
      return FD_RUN_FAIL;
    for (int j = 0; j < i; j++) {
      const int e = d->target[j];
      if ((e < n ? 0 : 1) == side && remove_values(env, w, &d->dv[e], vals, set) < 0)
        return FD_RUN_FAIL;
    }
  }
  return i == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

void alldiff_entry(VREnv *env, VR_term_ref new_state, VR_term_ref actions, kind k)
{
  TAGGED handle;
  long stamp;
  int committed;
  worker *w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  alldiff_data *d;
  if (IsVar(handle)) {
    const TAGGED s = deref(w->term[0]);
    if (!proper_state(env, s, k)) {
      fd_refuse_state(env, s);
      return;
    }
    const long nvars = fd_list_length(deref(arg(s, 1))) * (k == PAIRING ? 2 : 1);
    if (nvars == 0) {
      /* Nothing to keep apart: entailed, without a block. */
      dvar_export_done(env, w, actions, FD_RUN_EXIT);
      return;
    }
    d = alldiff_post(env, w, handle, k, nvars);
    if (d == nullptr) {
      dvar_export_done(env, w, actions, FD_RUN_FAIL);
      return;
    }
  } else {
    d = static_cast<alldiff_data *>(fd_perm_data(handle));
  }
  fd_state_of(env)->gdata = d;
  const TAGGED dropped = deref(arg(deref(w->term[0]), dropped_arg(k)));
  if (!IsSmall(dropped) || GetSmall(dropped) < 0 || GetSmall(dropped) >= d->nvars) {
    dvar_export_done(env, w, actions, FD_RUN_FAIL);
    return;
  }
  d->stamp = stamp + 1;
  const int active = d->nvars - static_cast<int>(GetSmall(dropped));
  int live = active;
  if (k == ALL_DIFFERENT && fixed_values_run(env, w, d, active, &live)) {
    TagToSTR(deref(w->term[0]))[dropped_arg(k)] = MakeSmall_checked(d->nvars - live);
    fd_global_done(env, w, actions, live == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON);
    return;
  }
  for (int j = 0; j < active; j++) {
    const int v = d->target[j];
    dvar_init(&d->dv[v], d->refbase + 2 * v, d->refbase + 2 * v + 1);
  }
  const fd_run_outcome code = k == ALL_DIFFERENT ? all_different_run(env, w, d, active, &live)
                   : k == CIRCUIT     ? circuit_run(env, w, d, active, &live)
                                      : pairing_run(env, w, d, active, &live);
  if (code != FD_RUN_FAIL) {
    TagToSTR(deref(w->term[0]))[dropped_arg(k)] = MakeSmall_checked(d->nvars - live);
    /* Only views of the active prefix were narrowed (a fix reaching a
       dropped variable changes nothing or fails). */
    for (int j = 0; j < active; j++)
      dvar_pruning_settle(env, w, &d->dv[d->target[j]]);
    for (int j = 0; j < active; j++)
      dvar_export_changed(env, w, &d->dv[d->target[j]]);
  }
  fd_global_done(env, w, actions, code);
}

} // namespace

void prolog_fd_all_different_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  alldiff_entry(env, new_state, actions, ALL_DIFFERENT);
}

void prolog_fd_circuit_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  alldiff_entry(env, new_state, actions, CIRCUIT);
}

void prolog_fd_pairing_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  alldiff_entry(env, new_state, actions, PAIRING);
}
