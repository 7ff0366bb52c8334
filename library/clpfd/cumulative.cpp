/* cumulative.cpp: the global constraint cumulative/1,2 (see cumulative.h).
 *
 * A run: the views of the active tasks, the limit, the bounding box and
 * the precedences' distances are read; S + D = E is made bounds-consistent
 * per task (task_renormalize); then, to a common fixpoint, the
 * precedences and the bounding box narrow the starts and ends, and the
 * discrete-resource engine (fd_discrete_filtering) filters the tasks that
 * can use the resource: those whose greatest duration and least height
 * are positive.  A task whose least duration is positive is required
 * (enable 2); one whose duration may be 0 is optional (enable 1) with the
 * least positive duration standing for it, and the engine may switch it
 * off (its duration then 0).  The engine calls back through the six task
 * methods below, which write its bounds into the views and keep S + D = E
 * consistent after every change.  After the fixpoint the bounding box is
 * bounded by the tasks, the statuses are updated, every changed view is
 * settled and then written back.  The fixpoint's rounds and the walks of
 * S + D = E and of the precedences poll for pending work
 * (propagation.h); a run stopped short of the fixpoint writes back what
 * it pruned and leaves the statuses as they were.
 *
 * Tasks and their state: the tasks form an active set (active_set.h):
 * the targets (S, D, E or H not fixed), then the sources (fixed, but still
 * near a target, or tied by a precedence to a task that is not fixed);
 * tasks behind the active prefix are fixed along that branch.  Beside the
 * set's flags 1 (relevant) and 2 (not fixed), a status word has 4: linked
 * by a precedence to a task not fixed.  A run that does not continue the
 * previous one also forgets the tasks that gave the box's bounds; a run
 * that sees another max(L) than the last one makes every task behind the
 * targets an active, relevant source again, so that no fixed task is out
 * of sight of a lower capacity.  A source of a committed State under a
 * fixed limit loses its copy of flag 2: it stays fixed for the life of the
 * block.
 *
 * The bounding box: B =< S and E =< Ebox for every task (inside the
 * fixpoint, for the tasks the engine does not see too), B =< max S and
 * Ebox >= min E per task, and B >= the least min S, Ebox =< the greatest
 * max E over all tasks (a retired task is read by the bounds of its views
 * as the run that retired it left them: fixed small integers, which no
 * collection moves); `earliest` and `latest` remember the tasks that gave those two
 * bounds, so that they are searched again only when they can have moved.
 *
 * Arithmetic: values are small integers; sums and differences are formed
 * in 64 bits, the engine's fields clamped to FD_INF_L..FD_SUP_L, and
 * every bound written back goes through fd_from_order, which saturates at
 * inf and sup.
 *
 * Packable lengths: with global(true), the run at posting builds the
 * packable-length tables (packable.h) of the tasks, when all of those
 * that can use the resource have fixed sizes and the capacity is at most
 * LH_MAX_CAPACITY; they are kept until the block is freed, and the
 * engine's slack reasoning reads them through cumulative_lh_method (sup
 * when there are none).
 *
 * Heap: the block holds no term word between runs (the variables are held
 * by global references, the tasks' identifiers resolved by the front end
 * into positions); the views of the active tasks, the limit, the box and
 * the distances are filled afresh at every run, nothing allocates on the
 * heap before the write-back, and every changed view is settled before the
 * first write-back.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_cumulative/3.
 */
#include "cumulative.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "active_set.h"
#include "bounds.h"
#include "discrete.h"
#include "dvar.h"
#include "fd_checks.h"
#include "fd_init.h"
#include "fdsets.h"
#include "globals.h"
#include "initial_atoms.h"
#include "packable.h"
#include "profile.h"
#include "propagation.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline std::int64_t ord(TAGGED t) { return fd_order(t); }
inline bool has_arity(TAGGED t, unsigned n) { return IsStructure(t) && Arity(*TagToSTR(t)) == n; }

/* The State's arguments. */
enum {
  S_N = 1,
  S_TASKS,
  S_DIFFS,
  S_LIMIT,
  S_LOWER,
  S_UPPER,
  S_FLAGS,
  S_NTARGETS,
  S_NSOURCES,
  S_HANDLE,
  S_STAMP,
  S_ARITY = S_STAMP
};

/* The options' flags (the front end's): global(true). */
enum : int { OPT_GLOBAL = 2 };

/* A task's own status flag, beside the active set's. */
enum : int { ST_LINKED = 4 };

/* Limits that keep every size below within 32 bits. */
constexpr long MAX_TASKS = 1L << 20;
constexpr long MAX_DIFFS = 1L << 20;

/* The packable-length tables are built only up to this capacity: two rows
   of that many entries, and one fast bound (and, within the budget, one
   search) per height.  Beyond it the callback answers sup, which claims
   nothing. */
constexpr long LH_MAX_CAPACITY = 1024;

/* Global references: the limit, the box's two variables, then four pairs
   per task (S, D, E, H), then one pair per precedence. */
constexpr int REF_LIMIT = 0, REF_LOWER = 2, REF_UPPER = 4, REF_TASKS = 6, REFS_PER_TASK = 8;

/* What active::entry reads of the State. */
constexpr active::state_layout STATE_LAYOUT = {S_ARITY, S_N, S_NTARGETS, S_NSOURCES, MAX_TASKS};

inline long clamp_l(std::int64_t v) { return v < FD_INF_L ? FD_INF_L : v > FD_SUP_L ? FD_SUP_L : static_cast<long>(v); }

struct cumulative_data {
  daemon_frame frame; /* cumulative_destructor; no daemon */
  VREnv *vrenv;
  int nrefs;
  VR_globref refbase;  /* 6 + 8 n + 2 nbdiffs references */
  VR_globref drefbase; /* the precedences' pairs, behind the tasks' */
  active::set act; /* the n tasks; status[n + k] is precedence k's */
  int nbdiffs;
  int flags;
  int change;      /* a method, a precedence or the box pruned in this pass */
  long use_limit;  /* max(L) at the start of the run */
  int earliest, latest; /* the tasks that gave the box's bounds, -1 none */
  dvar limitvar, lowervar, uppervar;
  size_mem mem[3]; /* the engine's scratch, kept between runs */
  dvar *origvar, *durvar, *endvar, *usevar; /* [n] S, D, E, H */
  dvar *diffvar;                            /* [nbdiffs] */
  diff_constraint *dc;                      /* [nbdiffs] */
  /* The packable-length tables (packable.h), one row for the slack
     lh_slack and the heights 1..lh_height; null when not built. */
  long *lch_table, *lh_table;
  long lh_height;
  long lh_length; /* the window's length, the entries' cap */
  std::int64_t lh_slack;
  bool lh_tried; /* the run at posting has been */
  worker *w;    /* the running call's worker (valid during a run only) */
  bool stopped; /* the run stops short of its fixpoint, the item queued again */
};

void cumulative_destructor(void *block)
{
  auto *d = static_cast<cumulative_data *>(block);
  auto *api = d->vrenv->dispatch_API_VOSTREL_H;
  if (d->refbase != nullptr)
    api->pVR_free_globrefs(d->refbase);
  for (size_mem &m : d->mem)
    if (m.mem != nullptr)
      api->pVR_free(m.mem);
  if (d->lh_table != nullptr) {
    api->pVR_free(d->lh_table);
    api->pVR_free(d->lch_table);
  }
  api->pVR_free(d);
}

inline cumulative_data *current(VREnv *env) { return static_cast<cumulative_data *>(fd_state_of(env)->gdata); }
inline bool fixed(const dvar *v) { return v->min == v->max; }

/* ---- Reading the State ---- */

/* The State at the first run, beyond its arity and its n tasks (which
   active::entry checks), checked before anything of it is kept. */
bool proper_state(VREnv *env, TAGGED s, long n, long *ndiffs)
{
  fd_state *fd = fd_state_of(env);
  if (!fd_is_pair(fd, arg(s, S_LIMIT)) || !fd_is_pair(fd, arg(s, S_LOWER)) || !fd_is_pair(fd, arg(s, S_UPPER)) ||
      !IsSmall(deref(arg(s, S_FLAGS))))
    return false;
  long k = 0;
  TAGGED l = deref(arg(s, S_TASKS));
  for (; IsList(l); l = tail_of(l), k++) {
    const TAGGED t = head_of(l);
    if (k >= n || !has_arity(t, 5) || !IsSmall(deref(arg(t, 5))))
      return false;
    for (int a = 1; a <= 4; a++)
      if (!fd_is_pair(fd, arg(t, a)))
        return false;
  }
  if (l != atom_nil || k != n)
    return false;
  *ndiffs = 0;
  for (l = deref(arg(s, S_DIFFS)); IsList(l); l = tail_of(l)) {
    const TAGGED p = head_of(l);
    if (!has_arity(p, 3) || ++*ndiffs > MAX_DIFFS)
      return false;
    const TAGGED i = deref(arg(p, 1)), j = deref(arg(p, 2));
    if (!IsSmall(i) || !IsSmall(j) || GetSmall(i) < 0 || GetSmall(i) >= n || GetSmall(j) < 0 || GetSmall(j) >= n ||
        !fd_is_pair(fd, arg(p, 3)))
      return false;
  }
  return l == atom_nil;
}

/* The block of a new instance, from the State in register 0 (whose task
   and precedence lists become []). */
cumulative_data *cumulative_post(VREnv *env, worker *w, TAGGED handle, int n, int nd)
{
  const std::size_t bytes = sizeof(cumulative_data) + (4 * static_cast<std::size_t>(n) + nd) * sizeof(dvar) +
                            (2 * static_cast<std::size_t>(n) + nd) * sizeof(int) +
                            static_cast<std::size_t>(nd) * sizeof(diff_constraint);
  auto *d = static_cast<cumulative_data *>(fd_perm_alloc(env, w, bytes, handle));
  std::memset(static_cast<void *>(d), 0, bytes);
  d->frame.destructor = &cumulative_destructor;
  d->frame.daemon = nullptr;
  d->vrenv = env;
  d->nbdiffs = nd;
  d->earliest = d->latest = -1;
  d->use_limit = FD_INF_L - 1; /* the first run continues no capacity */
  d->origvar = reinterpret_cast<dvar *>(d + 1);
  d->durvar = d->origvar + n;
  d->endvar = d->durvar + n;
  d->usevar = d->endvar + n;
  d->diffvar = d->usevar + n;
  int *target = reinterpret_cast<int *>(d->diffvar + nd);
  int *status = target + n;
  active::init(&d->act, target, status, n);
  d->dc = reinterpret_cast<diff_constraint *>(status + n + nd);
  /* Kept scratch buffers: the engine grows them as needed. */
  for (size_mem &m : d->mem) {
    m.mem = fd_malloc(env, 64);
    m.size = 64;
  }
  d->nrefs = REF_TASKS + REFS_PER_TASK * n + 2 * nd;
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(d->nrefs);
  d->drefbase = d->refbase + REF_TASKS + REFS_PER_TASK * n;
  /* The allocations may have moved the heap: the State read afresh. */
  const TAGGED s = deref(w->term[0]);
  d->flags = static_cast<int>(GetSmall(deref(arg(s, S_FLAGS))));
  fd_get_var_and_attr(deref(arg(s, S_LIMIT)), d->refbase + REF_LIMIT);
  fd_get_var_and_attr(deref(arg(s, S_LOWER)), d->refbase + REF_LOWER);
  fd_get_var_and_attr(deref(arg(s, S_UPPER)), d->refbase + REF_UPPER);
  int i = 0;
  for (TAGGED l = deref(arg(s, S_TASKS)); IsList(l); l = tail_of(l), i++) {
    const TAGGED t = head_of(l);
    for (int a = 0; a < 4; a++)
      fd_get_var_and_attr(deref(arg(t, a + 1)), d->refbase + REF_TASKS + REFS_PER_TASK * i + 2 * a);
  }
  /* A precedence I-J #= Dist: Dist = S(I) - S(J), so the engine's pair has
     sj = I and si = J. */
  int k = 0;
  for (TAGGED l = deref(arg(s, S_DIFFS)); IsList(l); l = tail_of(l), k++) {
    const TAGGED p = head_of(l);
    d->dc[k].sj = GetSmall(deref(arg(p, 1)));
    d->dc[k].si = GetSmall(deref(arg(p, 2)));
    fd_get_var_and_attr(deref(arg(p, 3)), d->drefbase + 2 * k);
  }
  TagToSTR(s)[S_TASKS] = atom_nil;
  TagToSTR(s)[S_DIFFS] = atom_nil;
  return d;
}

void load_task(cumulative_data *d, int i)
{
  const VR_globref r = d->refbase + REF_TASKS + REFS_PER_TASK * i;
  dvar_init(&d->origvar[i], r, r + 1);
  dvar_init(&d->durvar[i], r + 2, r + 3);
  dvar_init(&d->endvar[i], r + 4, r + 5);
  dvar_init(&d->usevar[i], r + 6, r + 7);
}

/* ---- S + D = E ---- */

/* Over intervals S + D = E and a precedence's S(sj) = S(si) + Dist settle
   within a few narrowings; but views keep their bounds on their domains'
   values, and domains whose holes fit no solution (S in the multiples of
   3, E in the multiples of 3 plus 2, D in 0..1) walk each other through
   every hole, each step dearer the farther the bound.  So a walk's steps
   poll (step counted from 1): once there is pending work the run stops
   (stopped), the walks leave their bounds where they stand and the
   fixpoint loop ends at its next test. */
bool walk_stops(cumulative_data *d, unsigned step)
{
  if (!d->stopped && fd_poll_stop_dear(d->vrenv, d->w, step))
    d->stopped = true;
  return d->stopped;
}

/* Makes S + D = E bounds-consistent for task i; while its duration must
   be positive, also L >= min H and H =< the run's limit.  -1 on an empty
   domain, 1 when S, D or E changed, else 0. */
int task_renormalize(cumulative_data *d, int i)
{
  dvar *s = &d->origvar[i], *dur = &d->durvar[i], *e = &d->endvar[i], *h = &d->usevar[i];
  int changed = 0;
  for (unsigned step = 1;; step++) {
    if (ord(dur->min) > 0) {
      if (dvar_fix_interval_t(&d->limitvar, h->min, atom_sup) < 0 ||
          dvar_fix_interval_t(h, atom_inf, fd_from_order(d->use_limit)) < 0)
        return -1;
    }
    const std::int64_t smin = ord(s->min), smax = ord(s->max);
    const std::int64_t dmin = ord(dur->min), dmax = ord(dur->max);
    const std::int64_t emin = ord(e->min), emax = ord(e->max);
    if (smin >= emin - dmax && emax - dmin >= smax && dmin >= emin - smax && emax - smin >= dmax &&
        emin >= smin + dmin && smax + dmax >= emax)
      return changed;
    const int r1 = dvar_fix_interval_t(s, fd_from_order(emin - dmax), fd_from_order(emax - dmin));
    if (r1 < 0)
      return -1;
    const int r2 = dvar_fix_interval_t(dur, fd_from_order(emin - smax), fd_from_order(emax - smin));
    if (r2 < 0)
      return -1;
    const int r3 = dvar_fix_interval_t(e, fd_from_order(smin + dmin), fd_from_order(smax + dmax));
    if (r3 < 0)
      return -1;
    if (r1 == 0 && r2 == 0 && r3 == 0)
      return changed; /* only bounds at inf or sup left the test open */
    changed = 1;
    if (walk_stops(d, step))
      return changed;
  }
}

/* ---- The task methods ---- */

/* A method's result from its view changes: 2 on an empty domain (also
   in the renormalization that follows a change), 1 when a view changed
   (and the block's change set), else 0. */
int method_result(cumulative_data *d, int i, int pruned)
{
  if (pruned <= 0)
    return pruned < 0 ? 2 : 0;
  if (task_renormalize(d, i) < 0)
    return 2;
  d->change = 1;
  return 1;
}

/* Or-ed view changes: -1 as soon as one failed. */
inline int join(int a, int b) { return a < 0 || b < 0 ? -1 : a | b; }

int cumulative_propagate_method(VREnv *env, task *t)
{
  cumulative_data *d = current(env);
  const int i = t->id;
  dvar *s = &d->origvar[i], *dur = &d->durvar[i], *e = &d->endvar[i];
  int r = 0;
  switch (t->enable) {
  case 2:
    /* The start within est..lct - dur, the end by lctmax. */
    r = dvar_fix_interval_t(s, fd_from_order(t->est), fd_from_order(std::int64_t(t->lct) - t->dur));
    if (r >= 0)
      r = join(r, dvar_fix_interval_t(e, atom_inf, fd_from_order(t->lctmax)));
    if (r >= 0 && !fixed(dur))
      r = join(r, dvar_fix_interval_t(dur, atom_inf, fd_from_order(std::int64_t(t->lctmax) - t->est)));
    break;
  default:
    /* Optional (present, the task lies within est..lctmax; absent, its
       duration is 0) or switched off: only the duration can be bounded. */
    r = dvar_fix_interval_t(dur, atom_inf, fd_from_order(task_max_duration(t)));
    break;
  }
  return method_result(d, i, r);
}

/* Starts removed from a task whose duration may still be 0 would be
   wrong: absent, it may start anywhere.  With a fixed duration the ends
   of the removed starts go from E too (with a duration that can vary,
   another duration may still reach them). */
int cumulative_prune_interval_method(VREnv *env, task *t, long lo, long hi, worker *w)
{
  cumulative_data *d = current(env);
  if (t->enable != 2)
    return 0;
  const int i = t->id;
  dvar *s = &d->origvar[i], *dur = &d->durvar[i];
  int r = dvar_prune_interval_t(env, s, fd_from_order(lo), fd_from_order(hi), w);
  if (r > 0 && fixed(dur)) {
    const std::int64_t len = ord(dur->min);
    r = join(r, dvar_prune_interval_t(env, &d->endvar[i], fd_from_order(lo + len), fd_from_order(hi + len), w));
  }
  const int res = method_result(d, i, r);
  /* The renormalisation may have left the start set to be rebuilt on the
     number stack; rebuilt now: the engine's closed forms give the stack
     back to a mark after a form that pruned nothing, and a set built then
     would go with it while the view still held it. */
  if (res == 1)
    dvar_set(env, s, w);
  return res;
}

int cumulative_prune_set_method(VREnv *env, task *t, TAGGED set, worker *w)
{
  cumulative_data *d = current(env);
  if (t->enable != 2)
    return 0;
  const int i = t->id;
  dvar *s = &d->origvar[i], *dur = &d->durvar[i], *e = &d->endvar[i];
  int r = dvar_prune_set(env, s, set, w);
  if (r > 0 && fixed(dur) && dur->min != MakeSmall_checked(0))
    r = join(r, dvar_prune_set(env, e, fd_lsh(env, w, set, dur->min), w));
  const int res = method_result(d, i, r);
  if (res == 1) {
    /* The start set rebuilt now, while the memory it takes is the
       pruning's (see cumulative_prune_interval_method). */
    dvar_set(env, s, w);
    /* The bounds copied back into the record, which only tightens. */
    const long est = clamp_l(ord(s->min));
    const long lctmax = clamp_l(ord(e->max));
    const long lct = clamp_l(ord(s->max) + t->dur);
    task_tighten(t, est, lct, lctmax);
  }
  return res;
}

void cumulative_refresh_method(VREnv *env, task *t, worker *w)
{
  dvar_set(env, &current(env)->origvar[t->id], w);
}

TAGGED cumulative_set_method(VREnv *env, task *t, worker *w)
{
  return dvar_set(env, &current(env)->origvar[t->id], w);
}

VR_BOOL cumulative_is_interval_method(VREnv *env, task *t)
{
  return (current(env)->origvar[t->id].flags & DV_INTERVAL) != 0;
}

/* The packable length of a stretch of free height eps that may lose at
   most `slack` (closed: no task sticks out of one of its ends), from the
   tables.  sup, which claims that any stretch can be filled, when there
   are none, for a height the tables do not cover, for a slack above the
   one they were built for (their entries bound the lengths for that slack
   and any smaller one, not for a larger), and for an entry at the cap (it
   only says: at least the whole window of the tasks at posting). */
long cumulative_lh_method(VREnv *env, long slack, long eps, int closed)
{
  const cumulative_data *d = current(env);
  if (d->lh_table == nullptr || eps <= 0 || eps > d->lh_height || slack > d->lh_slack)
    return FD_SUP_L;
  const long v = (closed ? d->lch_table : d->lh_table)[eps - 1];
  return v >= d->lh_length ? FD_SUP_L : v;
}

/* The packable-length tables, at the first run with global(true).  The
   rectangles are the tasks that can use the resource, and they must all
   be of fixed size: a table built from some of the tasks would bound the
   lengths too low once another one (a duration or a height not yet
   fixed) joins the reasoning that reads it.  So nothing is built unless
   every task either has D and H fixed (and then positive) or can never
   use the resource; nor when the capacity is above LH_MAX_CAPACITY or the
   tasks cannot fit at all (the engine fails then).  The slack is the area
   of the tasks' window under the capacity minus their energy, in 64
   bits. */
void build_lh_tables(VREnv *env, worker *w, cumulative_data *d, int nactive)
{
  const long limit = d->use_limit;
  if (limit < 1 || limit > LH_MAX_CAPACITY)
    return;
  int k = 0;
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    const dvar *dur = &d->durvar[i], *h = &d->usevar[i];
    if (ord(dur->max) <= 0 || ord(h->max) <= 0)
      continue;
    if (!fixed(dur) || !fixed(h))
      return;
    k++;
  }
  if (k == 0)
    return;
  auto *rects = static_cast<lhs *>(fd_malloc(env, static_cast<std::size_t>(k) * sizeof(lhs)));
  std::int64_t est = INT64_MAX, lct = INT64_MIN, energy = 0;
  k = 0;
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    const dvar *dur = &d->durvar[i], *h = &d->usevar[i];
    if (ord(dur->max) <= 0 || ord(h->max) <= 0)
      continue;
    rects[k].l = static_cast<long>(ord(dur->min));
    rects[k].h = static_cast<long>(ord(h->min));
    rects[k].s = i;
    energy += std::int64_t{rects[k].l} * rects[k].h;
    est = std::min(est, ord(d->origvar[i].min));
    lct = std::max(lct, ord(d->endvar[i].max));
    k++;
  }
  const std::int64_t slack = std::int64_t{limit} * (lct - est) - energy;
  auto *api = env->dispatch_API_VOSTREL_H;
  if (slack >= 0 && lct > est) {
    d->lh_table = static_cast<long *>(fd_malloc(env, static_cast<std::size_t>(limit) * sizeof(long)));
    d->lch_table = static_cast<long *>(fd_malloc(env, static_cast<std::size_t>(limit) * sizeof(long)));
    d->lh_height = limit;
    d->lh_slack = slack;
    d->lh_length = static_cast<long>(std::min<std::int64_t>(lct - est, 2147483647));
    fd_lh_init(env, w, slack, 0, 1, d->lh_length, limit, k, rects, d->lh_table, d->lch_table, 1000, 2);
  }
  api->pVR_free(rects);
}

/* ---- A run ---- */

/* The engine's task of task i; false when it cannot use the resource
   (its greatest duration or its least height is 0 or less).  *sized:
   cleared when D or H is not fixed. */
bool fill_task(cumulative_data *d, int i, task *t, bool *sized)
{
  const dvar *s = &d->origvar[i], *dur = &d->durvar[i], *e = &d->endvar[i], *h = &d->usevar[i];
  const std::int64_t maxd = ord(dur->max), minh = ord(h->min);
  if (maxd <= 0 || minh <= 0)
    return false;
  std::int64_t mind = ord(dur->min);
  t->enable = 2;
  t->est = clamp_l(ord(s->min));
  t->lctmax = clamp_l(ord(e->max));
  t->lct = clamp_l(ord(s->max) + mind);
  if (mind <= 0) {
    /* May be absent: the least positive duration stands for it. */
    t->enable = 1;
    mind = dvar_successor_l(const_cast<dvar *>(dur), 0);
    t->lct = clamp_l(ord(s->max) + mind);
  }
  if (t->lct > t->lctmax)
    t->lct = t->lctmax;
  t->dur = clamp_l(mind);
  t->res = clamp_l(minh);
  t->est_rank = t->lct_rank = 0;
  t->diffid = t->id = i;
  t->part = 0;
  t->support = 0;
  t->propagate = &cumulative_propagate_method;
  t->refresh = &cumulative_refresh_method;
  t->set = &cumulative_set_method;
  t->prune_interval = &cumulative_prune_interval_method;
  t->prune_set = &cumulative_prune_set_method;
  t->is_interval = &cumulative_is_interval_method;
  if (!fixed(dur) || !fixed(h))
    *sized = false;
  return true;
}

/* Narrows a task's start and renormalizes it: -1 on an empty domain, 1
   when something changed, else 0. */
int narrow_start(cumulative_data *d, int i, std::int64_t lo, std::int64_t hi)
{
  const int r = dvar_fix_interval_t(&d->origvar[i], fd_from_order(lo), fd_from_order(hi));
  if (r <= 0)
    return r;
  return task_renormalize(d, i) < 0 ? -1 : 1;
}

/* The precedences whose tasks are not both fixed, each to its own
   fixpoint: Dist = S(sj) - S(si).  false on an empty domain. */
bool prune_precedences(cumulative_data *d)
{
  const int n = d->act.n;
  for (int k = 0; k < d->nbdiffs; k++) {
    if (!(d->act.status[n + k] & active::UNFIXED))
      continue;
    const int si = static_cast<int>(d->dc[k].si), sj = static_cast<int>(d->dc[k].sj);
    dvar *a = &d->origvar[si], *b = &d->origvar[sj], *dist = &d->diffvar[k];
    for (unsigned step = 1;; step++) {
      const int r1 = narrow_start(d, si, ord(b->min) - ord(dist->max), ord(b->max) - ord(dist->min));
      if (r1 < 0)
        return false;
      const int r2 = dvar_fix_interval_t(dist, fd_from_order(ord(b->min) - ord(a->max)),
                                         fd_from_order(ord(b->max) - ord(a->min)));
      if (r2 < 0)
        return false;
      const int r3 = narrow_start(d, sj, ord(a->min) + ord(dist->min), ord(a->max) + ord(dist->max));
      if (r3 < 0)
        return false;
      if (r1 == 0 && r2 == 0 && r3 == 0)
        break;
      d->change = 1;
      if (walk_stops(d, step))
        return true;
    }
  }
  return true;
}

/* Every task starts at or after B and ends by Ebox (the engine sees to
   this for its own tasks; here for all of them). */
bool prune_box(cumulative_data *d, int nactive)
{
  const TAGGED lo = d->lowervar.min, hi = d->uppervar.max;
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    const int r1 = dvar_fix_interval_t(&d->origvar[i], lo, atom_sup);
    if (r1 < 0)
      return false;
    const int r2 = dvar_fix_interval_t(&d->endvar[i], atom_inf, hi);
    if (r2 < 0)
      return false;
    if (r1 > 0 || r2 > 0) {
      d->change = 1;
      if (task_renormalize(d, i) < 0)
        return false;
    }
  }
  return true;
}

/* The fixpoint of the precedences, the box and the engine: 1 reached,
   -1 failure, 0 stopped for pending work with the item queued again.
   Precedences that contradict each other (I before J and J before I)
   close in by a unit a round, so the rounds are polled; and where their
   starts' holes fit no solution each such round moves the bounds onto
   the domains' values past a hole, a few walk steps dearer the farther
   the bound, which no walk counts up to its poll: the rounds in which
   the precedences or the box moved a bound are dear. */
int propagate(VREnv *env, worker *w, cumulative_data *d, int nactive)
{
  task *tasks = static_cast<task *>(fd_temp_alloc(env, w, static_cast<std::size_t>(nactive) * sizeof(task)));
  const int base_flags = d->flags & OPT_GLOBAL ? DISCRETE_TASK_INTERVALS : 0;
  for (unsigned round = 1, moving = 0;; round++) {
    if (d->stopped || fd_poll_stop(env, w, round))
      return 0;
    d->change = 0;
    if (!prune_precedences(d) || !prune_box(d, nactive))
      return -1;
    if (d->change) {
      if (fd_poll_stop_dear(env, w, ++moving))
        return 0;
      continue;
    }
    int n = 0;
    bool sized = true;
    for (int p = 0; p < nactive; p++)
      if (fill_task(d, d->act.target[p], &tasks[n], &sized))
        n++;
    if (n > 0) {
      const int r = fd_discrete_filtering(env, tasks, n, d->act.n, base_flags | (sized ? DISCRETE_FIXED : 0),
                                          d->diffvar, &d->limitvar, &d->lowervar, &d->uppervar, d->dc,
                                          d->nbdiffs, &cumulative_lh_method, nullptr, d->mem, w);
      if (r >= 2)
        return -1;
      if (r == 1)
        d->change = 1;
    }
    if (d->stopped)
      return 0;
    if (!d->change)
      return 1;
  }
}

/* The bounding box from the tasks: B =< max S and Ebox >= min E per
   active task; B >= the least min S and Ebox =< the greatest max E over
   all tasks.  false on an empty domain. */
bool bound_box(cumulative_data *d, int nactive)
{
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    if (dvar_fix_interval_t(&d->lowervar, atom_inf, d->origvar[i].max) < 0 ||
        dvar_fix_interval_t(&d->uppervar, d->endvar[i].min, atom_sup) < 0)
      return false;
  }
  const int n = d->act.n;
  if (n == 0)
    return true;
  if (d->earliest < 0 || ord(d->lowervar.min) < ord(d->origvar[d->earliest].min)) {
    int best = d->act.target[0];
    for (int p = 1; p < n; p++) {
      const int i = d->act.target[p];
      if (ord(d->origvar[i].min) <= ord(d->origvar[best].min))
        best = i;
    }
    d->earliest = best;
    if (dvar_fix_interval_t(&d->lowervar, d->origvar[best].min, atom_sup) < 0)
      return false;
  }
  if (d->latest < 0 || ord(d->uppervar.max) > ord(d->endvar[d->latest].max)) {
    int best = d->act.target[0];
    for (int p = 1; p < n; p++) {
      const int i = d->act.target[p];
      if (ord(d->endvar[i].max) >= ord(d->endvar[best].max))
        best = i;
    }
    d->latest = best;
    if (dvar_fix_interval_t(&d->uppervar, atom_inf, d->endvar[best].max) < 0)
      return false;
  }
  return true;
}

/* After the fixpoint: the targets now fixed lose flag 2; a task is linked
   while a precedence ties it to a task not fixed; fixed tasks, not
   linked, that lie wholly before or after the window of the tasks not
   fixed lose flag 1. */
void update_status(cumulative_data *d, int nactive)
{
  const int n = d->act.n;
  std::int64_t wmin = INT64_MAX, wmax = INT64_MIN;
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    int &st = d->act.status[i];
    if ((st & active::UNFIXED) && fixed(&d->origvar[i]) && fixed(&d->durvar[i]) && fixed(&d->endvar[i]) &&
        fixed(&d->usevar[i]))
      st &= ~active::UNFIXED;
    st &= ~ST_LINKED;
    if (st & active::UNFIXED) {
      if (ord(d->origvar[i].min) < wmin)
        wmin = ord(d->origvar[i].min);
      if (ord(d->endvar[i].max) > wmax)
        wmax = ord(d->endvar[i].max);
    }
  }
  for (int k = 0; k < d->nbdiffs; k++)
    if (d->act.status[n + k] & active::UNFIXED) {
      d->act.status[d->dc[k].si] |= ST_LINKED;
      d->act.status[d->dc[k].sj] |= ST_LINKED;
    }
  if (wmin > wmax)
    return; /* no task left that is not fixed */
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    int &st = d->act.status[i];
    if ((st & 7) == active::RELEVANT && (ord(d->endvar[i].max) <= wmin || ord(d->origvar[i].min) >= wmax))
      st &= ~active::RELEVANT;
  }
}

/* fn (dvar_pruning_settle, dvar_export_changed) on every view of the
   run: the distances, the active tasks' S, D, E, H, then the limit and
   the box. */
void each_view(VREnv *env, worker *w, cumulative_data *d, int nactive, void (*fn)(VREnv *, worker *, Dvar))
{
  for (int k = 0; k < d->nbdiffs; k++)
    fn(env, w, &d->diffvar[k]);
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    fn(env, w, &d->origvar[i]);
    fn(env, w, &d->durvar[i]);
    fn(env, w, &d->endvar[i]);
    fn(env, w, &d->usevar[i]);
  }
  fn(env, w, &d->limitvar);
  fn(env, w, &d->lowervar);
  fn(env, w, &d->uppervar);
}

/* One run over the active prefix given by the State; the entailment
   code. */
fd_run_outcome cumulative_run(VREnv *env, worker *w, cumulative_data *d, long stamp, int committed, int ntargets, int nsources)
{
  const int n = d->act.n;
  d->w = w;
  d->stopped = false;
  dvar_init(&d->limitvar, d->refbase + REF_LIMIT, d->refbase + REF_LIMIT + 1);
  dvar_init(&d->lowervar, d->refbase + REF_LOWER, d->refbase + REF_LOWER + 1);
  dvar_init(&d->uppervar, d->refbase + REF_UPPER, d->refbase + REF_UPPER + 1);
  if (active::resume(&d->act, stamp, ntargets, nsources))
    d->earliest = d->latest = -1;
  const long limit = static_cast<long>(ord(d->limitvar.max));
  if (limit != d->use_limit) {
    /* Another capacity: every fixed task is looked at again. */
    d->act.nsources = n - ntargets;
    for (int p = ntargets; p < n; p++)
      d->act.status[d->act.target[p]] |= active::RELEVANT;
  }
  d->use_limit = limit;
  const int nactive = d->act.ntargets + d->act.nsources;
  for (int p = 0; p < nactive; p++)
    load_task(d, d->act.target[p]);
  for (int k = 0; k < d->nbdiffs; k++)
    dvar_init(&d->diffvar[k], d->drefbase + 2 * k, d->drefbase + 2 * k + 1);
  /* A task higher than the capacity cannot run: its duration is 0. */
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    if (ord(d->usevar[i].min) > d->use_limit &&
        dvar_fix_interval_t(&d->durvar[i], atom_inf, MakeSmall_checked(0)) < 0)
      return FD_RUN_FAIL;
    if (task_renormalize(d, i) < 0)
      return FD_RUN_FAIL;
  }
  for (int k = 0; k < d->nbdiffs; k++)
    d->act.status[n + k] = d->act.status[d->dc[k].si] | d->act.status[d->dc[k].sj];
  if (!d->lh_tried) { /* the run at posting */
    d->lh_tried = true;
    if (d->flags & OPT_GLOBAL)
      build_lh_tables(env, w, d, nactive);
  }
  const int reached = propagate(env, w, d, nactive);
  if (reached < 0 || !bound_box(d, nactive))
    return FD_RUN_FAIL;
  /* Stopped short of the fixpoint, the statuses stay as they were: a task
     fixed in this run is not yet known to fit beside the others, so it
     stays a target for the run that goes on. */
  if (reached > 0)
    update_status(d, nactive);
  each_view(env, w, d, nactive, &dvar_pruning_settle);
  active::retire(&d->act, committed && fixed(&d->limitvar));
  each_view(env, w, d, nactive, &dvar_export_changed);
  return reached > 0 && d->act.ntargets == 0 && fixed(&d->limitvar) ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

} // namespace

void prolog_fd_cumulative_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  fd_init_profile(env);
  active::entry(env, new_state, actions, STATE_LAYOUT, &proper_state, &cumulative_post, &cumulative_run);
}
