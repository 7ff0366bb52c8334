/* symmcum.cpp: the global constraint cumulatives/2,3 (see symmcum.h): the
 * data block and its posting, the entry, the bookkeeping between runs, the
 * pruning operations and O + D = E.
 *
 * Between runs: each target's size measure (task_state) and window (min
 * O, max E) are kept twice, as of the end of the last run (previous_) and
 * of the last run made in a committed state (initial_, which no
 * backtracking can undo).  A run that continues the last one (equal
 * stamps) compares the targets with previous_, any other with initial_:
 * a target whose measure differs has moved, and its old window (which
 * holds every point it can cover now) goes into the queue.  So every
 * point where a task's bounds have moved is examined again, and a point
 * whose tasks are all fixed has been checked exactly by the time they
 * are.
 *
 * The sweeps and the walks of O + D = E poll for pending work
 * (propagation.h): a run stopped short of its fixpoint writes back what
 * it pruned, leaves the statuses as they were, and has the next run take
 * every target as moved.
 *
 * Retiring tasks: at the end of a run the targets now fixed become the
 * first sources (active_set.h).  A source stays in the active prefix
 * while its window meets the window of a target not fixed (both taken as
 * of the committed state, which holds the current ones), since only there
 * can a future pruning or check still involve it; a trailing source that
 * meets none leaves.  The targets are kept in ascending order of max E as
 * of their last sort (lctkey, never below the current max E), and minest
 * holds suffix minima of min O (never above the current ones), so the
 * sweep finds the tasks near an interval without scanning the others.
 *
 * Heap: the block keeps no term word: the variables are held by global
 * references, the machines as plain integers.  The views are filled afresh
 * at every run, nothing allocates on the heap before the write-back, and
 * every changed view is settled before the first write-back.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_cumulatives/3; the sweep and the task intervals call the
 * pruning operations.
 */
#include "symmcum.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "bounds.h"
#include "fd_checks.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "fdsets.h"
#include "initial_atoms.h"
#include "propagation.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline bool has_arity(TAGGED t, unsigned n) { return IsStructure(t) && Arity(*TagToSTR(t)) == n; }

/* The State's arguments. */
enum { S_N = 1, S_NMACHINES, S_FLAGS, S_TASKS, S_MACHINES, S_NTARGETS, S_NSOURCES, S_HANDLE, S_STAMP, S_ARITY = S_STAMP };

constexpr long MAX_TASKS = 1L << 20;
constexpr long MAX_MACHINES = 1L << 20;

/* Global references per task: (attribute, variable) of O, E, D, H, M. */
constexpr int REFS_PER_TASK = 10;

constexpr active::state_layout STATE_LAYOUT = {S_ARITY, S_N, S_NTARGETS, S_NSOURCES, MAX_TASKS};

void symmcum_destructor(void *block)
{
  auto *d = static_cast<symmcum_data *>(block);
  auto *api = d->vrenv->dispatch_API_VOSTREL_H;
  if (d->refbase != nullptr)
    api->pVR_free_globrefs(d->refbase);
  if (d->scratch.mem != nullptr)
    api->pVR_free(d->scratch.mem);
  api->pVR_free(d);
}

/* ---- Reading the State ---- */

/* The State at the first run, beyond its arity and task count (which
   active::entry checks): the machine count and flags small integers, the
   tasks n task/5 of X-Attribute pairs, the machines that many
   machine(Id, Capacity) of small integers in strictly ascending order of
   Id.  *nmachines: their number. */
bool proper_state(VREnv *env, TAGGED s, long n, long *nmachines)
{
  fd_state *fd = fd_state_of(env);
  const TAGGED nm = deref(arg(s, S_NMACHINES));
  if (!IsSmall(nm) || GetSmall(nm) < 0 || GetSmall(nm) > MAX_MACHINES || !IsSmall(deref(arg(s, S_FLAGS))))
    return false;
  long k = 0;
  TAGGED l = deref(arg(s, S_TASKS));
  for (; IsList(l); l = tail_of(l), k++) {
    const TAGGED t = head_of(l);
    if (k >= n || !has_arity(t, 5))
      return false;
    for (int a = 1; a <= 5; a++)
      if (!fd_is_pair(fd, arg(t, a)))
        return false;
  }
  if (l != atom_nil || k != n)
    return false;
  k = 0;
  long last = 0;
  for (l = deref(arg(s, S_MACHINES)); IsList(l); l = tail_of(l), k++) {
    const TAGGED m = head_of(l);
    if (k >= GetSmall(nm) || !has_arity(m, 2))
      return false;
    const TAGGED id = deref(arg(m, 1)), cap = deref(arg(m, 2));
    if (!IsSmall(id) || !IsSmall(cap) || (k > 0 && GetSmall(id) <= last))
      return false;
    last = GetSmall(id);
  }
  if (l != atom_nil || k != GetSmall(nm))
    return false;
  *nmachines = k;
  return true;
}

void load_task(symmcum_data *d, int i)
{
  const VR_globref r = d->refbase + REFS_PER_TASK * i;
  dvar_init(&d->dvorg[i], r, r + 1);
  dvar_init(&d->dvend[i], r + 2, r + 3);
  dvar_init(&d->dvdur[i], r + 4, r + 5);
  dvar_init(&d->dvheight[i], r + 6, r + 7);
  dvar_init(&d->dvmach[i], r + 8, r + 9);
}

/* The block of a new instance, from the State in register 0 (whose task
   and machine lists become []). */
symmcum_data *symmcum_post(VREnv *env, worker *w, TAGGED handle, int n, int nm)
{
  const std::size_t un = static_cast<std::size_t>(n), um = static_cast<std::size_t>(nm);
  const std::size_t bytes = sizeof(symmcum_data) + 2 * un * sizeof(std::int64_t) + 5 * un * sizeof(dvar) +
                            7 * un * sizeof(long) + 4 * un * sizeof(int) + 2 * um * sizeof(long);
  auto *d = static_cast<symmcum_data *>(fd_perm_alloc(env, w, bytes, handle));
  std::memset(static_cast<void *>(d), 0, bytes);
  d->frame.destructor = &symmcum_destructor;
  d->frame.daemon = nullptr;
  d->vrenv = env;
  d->ntasks = n;
  d->nmachines = nm;
  char *p = reinterpret_cast<char *>(d + 1);
  d->initial_size = sc_carve<std::int64_t>(&p, un);
  d->previous_size = sc_carve<std::int64_t>(&p, un);
  d->dvorg = sc_carve<dvar>(&p, un);
  d->dvend = sc_carve<dvar>(&p, un);
  d->dvdur = sc_carve<dvar>(&p, un);
  d->dvheight = sc_carve<dvar>(&p, un);
  d->dvmach = sc_carve<dvar>(&p, un);
  d->initial_est = sc_carve<long>(&p, un);
  d->initial_lct = sc_carve<long>(&p, un);
  d->previous_est = sc_carve<long>(&p, un);
  d->previous_lct = sc_carve<long>(&p, un);
  d->htask = sc_carve<long>(&p, un);
  d->lctkey = sc_carve<long>(&p, un);
  d->minest = sc_carve<long>(&p, un);
  d->flags = sc_carve<int>(&p, un);
  d->m_status = sc_carve<int>(&p, un);
  int *target = sc_carve<int>(&p, un);
  int *status = sc_carve<int>(&p, un);
  d->real = sc_carve<long>(&p, um);
  d->capacity = sc_carve<long>(&p, um);
  active::init(&d->act, target, status, n);
  d->scratch.mem = fd_malloc(env, 64);
  d->scratch.size = 64;
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(REFS_PER_TASK * n);
  /* The allocations may have moved the heap: the State read afresh. */
  const TAGGED s = deref(w->term[0]);
  d->options = static_cast<int>(GetSmall(deref(arg(s, S_FLAGS))));
  int k = 0;
  for (TAGGED l = deref(arg(s, S_MACHINES)); IsList(l); l = tail_of(l), k++) {
    const TAGGED m = head_of(l);
    d->real[k] = GetSmall(deref(arg(m, 1)));
    d->capacity[k] = GetSmall(deref(arg(m, 2)));
  }
  d->capacity_min = nm > 0 ? *std::min_element(d->capacity, d->capacity + nm) : 0;
  d->capacity_max = nm > 0 ? *std::max_element(d->capacity, d->capacity + nm) : 0;
  /* The task term's arguments O, D, E, H, M in the references' order O,
     E, D, H, M. */
  static constexpr int ref_of_arg[5] = {0, 4, 2, 6, 8};
  int i = 0;
  for (TAGGED l = deref(arg(s, S_TASKS)); IsList(l); l = tail_of(l), i++) {
    const TAGGED t = head_of(l);
    for (int a = 0; a < 5; a++)
      fd_get_var_and_attr(deref(arg(t, a + 1)), d->refbase + REFS_PER_TASK * i + ref_of_arg[a]);
  }
  const bool upper = sc_upper(d);
  d->min_min_height = d->min_max_height = 2147483647L;
  d->max_min_height = d->max_max_height = -2147483647L;
  d->max_duration = 0;
  for (i = 0; i < n; i++) {
    load_task(d, i);
    d->initial_size[i] = INT64_MAX;
    d->initial_est[i] = static_cast<long>(sc_ord(d->dvorg[i].min));
    d->initial_lct[i] = static_cast<long>(sc_ord(d->dvend[i].max));
    const long minh = static_cast<long>(sc_ord(d->dvheight[i].min));
    const long maxh = static_cast<long>(sc_ord(d->dvheight[i].max));
    d->min_min_height = std::min(d->min_min_height, minh);
    d->max_min_height = std::max(d->max_min_height, minh);
    d->min_max_height = std::min(d->min_max_height, maxh);
    d->max_max_height = std::max(d->max_max_height, maxh);
    const bool harms = upper ? minh > 0 || minh > d->capacity_min : maxh < 0 || maxh < d->capacity_max;
    if (harms)
      d->max_duration = std::max(d->max_duration, static_cast<long>(sc_ord(d->dvdur[i].max)));
  }
  TagToSTR(s)[S_TASKS] = atom_nil;
  TagToSTR(s)[S_MACHINES] = atom_nil;
  return d;
}

bool all_fixed(const symmcum_data *d, int i)
{
  return sc_fixed(&d->dvorg[i]) && sc_fixed(&d->dvend[i]) && sc_fixed(&d->dvdur[i]) && sc_fixed(&d->dvheight[i]) &&
         sc_fixed(&d->dvmach[i]);
}

/* The targets in ascending order of lctkey. */
void sort_targets(symmcum_data *d)
{
  const long *key = d->lctkey;
  fd_qsort(d->act.target, d->act.ntargets,
           [key](const int &a, const int &b) { return key[a] < key[b] ? -1 : key[a] > key[b] ? 1 : 0; });
}

/* minest of both parts: scanning backwards, the least min O from each
   position to the end of its part. */
void build_minest(symmcum_data *d)
{
  const int nt = d->act.ntargets, na = nt + d->act.nsources;
  for (int p = na - 1; p >= 0; p--) {
    const long v = static_cast<long>(sc_ord(d->dvorg[d->act.target[p]].min));
    d->minest[p] = p + 1 == na || p + 1 == nt ? v : std::min(v, d->minest[p + 1]);
  }
}

/* The first run: the M of every active task within the machines'
   identifiers (the front end has done so; a State posted otherwise may
   not have).  false on an empty domain. */
bool restrict_machines(VREnv *env, worker *w, symmcum_data *d)
{
  FDCONS cons;
  fdcons_init(&cons);
  for (int k = 0; k < d->nmachines; k++)
    fdcons_add(env, &cons, w, MakeSmall_checked(d->real[k]));
  for (int p = 0; p < d->act.ntargets + d->act.nsources; p++) {
    const int i = d->act.target[p];
    const int r = dvar_fix_set(env, &d->dvmach[i], cons.head, w);
    if (r < 0)
      return false;
    if (r > 0)
      d->flags[i] |= SC_PRUNED_M;
  }
  return true;
}

/* The points of the committed windows of the targets not fixed, as
   sorted disjoint intervals lo[k]..hi[k]; their number.  iv: room for one
   interval per target.  A target that can no longer cover any point (min
   O = max E) counts too: when it changes, a later run queues its window
   as the table holds it, the committed one after backtracking, and the
   sources there must still be at hand for the sweep. */
struct points_iv {
  long lo, hi;
};

int target_points(symmcum_data *d, points_iv *iv, long *lo, long *hi)
{
  int k = 0;
  for (int p = 0; p < d->act.ntargets; p++) {
    const int i = d->act.target[p];
    if (d->act.status[i] & active::UNFIXED && d->initial_est[i] < d->initial_lct[i])
      iv[k++] = points_iv{d->initial_est[i], d->initial_lct[i] - 1};
  }
  fd_qsort(iv, k, [](const points_iv &a, const points_iv &b) { return a.lo < b.lo ? -1 : a.lo > b.lo ? 1 : 0; });
  int m = 0;
  for (int j = 0; j < k; j++) {
    if (m > 0 && iv[j].lo <= hi[m - 1] + 1) {
      hi[m - 1] = std::max(hi[m - 1], iv[j].hi);
    } else {
      lo[m] = iv[j].lo;
      hi[m] = iv[j].hi;
      m++;
    }
  }
  return m;
}

/* Whether a..b meets one of the m sorted disjoint intervals. */
bool meets_points(const long *lo, const long *hi, int m, long a, long b)
{
  int l = 0, u = m; /* the first interval whose end is not below a */
  while (l < u) {
    const int mid = (l + u) / 2;
    if (hi[mid] < a)
      l = mid + 1;
    else
      u = mid;
  }
  return l < m && lo[l] <= b;
}

/* The end of a run: the targets now fixed become sources; the sources
   that no target not fixed comes near stop being relevant, and the
   trailing ones leave; the targets are sorted again when some left, and
   minest rebuilt. */
void update_task_states(VREnv *env, worker *w, symmcum_data *d)
{
  const int nt = d->act.ntargets, na = nt + d->act.nsources;
  int nfixed = 0;
  for (int p = 0; p < nt; p++) {
    const int i = d->act.target[p];
    if (all_fixed(d, i)) {
      d->flags[i] &= ~SC_UNFIXED;
      d->act.status[i] = 0;
      nfixed++;
    } else {
      d->act.status[i] = active::UNFIXED | active::RELEVANT;
    }
  }
  const std::size_t room = static_cast<std::size_t>(nt) + 1;
  auto *iv = static_cast<points_iv *>(fd_temp_alloc(env, w, room * sizeof(points_iv)));
  long *lo = static_cast<long *>(fd_temp_alloc(env, w, room * sizeof(long)));
  long *hi = static_cast<long *>(fd_temp_alloc(env, w, room * sizeof(long)));
  const int m = target_points(d, iv, lo, hi);
  for (int p = 0; p < na; p++) {
    const int i = d->act.target[p];
    if (d->act.status[i] & active::UNFIXED)
      continue;
    const bool relevant = sc_ord(d->dvdur[i].max) > 0 && d->initial_est[i] < d->initial_lct[i] &&
                          meets_points(lo, hi, m, d->initial_est[i], d->initial_lct[i] - 1);
    d->act.status[i] = relevant ? active::RELEVANT : 0;
    if (!relevant)
      d->flags[i] &= ~SC_RELEVANT;
  }
  active::retire(&d->act, false);
  if (nfixed > 0)
    sort_targets(d);
  build_minest(d);
}

/* fn on the five views of every active task. */
void each_view(VREnv *env, worker *w, symmcum_data *d, int nactive, void (*fn)(VREnv *, worker *, Dvar))
{
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    fn(env, w, &d->dvorg[i]);
    fn(env, w, &d->dvend[i]);
    fn(env, w, &d->dvdur[i]);
    fn(env, w, &d->dvheight[i]);
    fn(env, w, &d->dvmach[i]);
  }
}

/* A size measure no task has: the task counts as moved. */
constexpr std::int64_t MOVED = INT64_MIN;

/* Over intervals O + D = E settles within a few narrowings; but views
   keep their bounds on their domains' values, and domains whose holes
   fit no solution (O in the multiples of 3, E in the multiples of 3 plus
   2, D in 0..1) walk each other through every hole, each step dearer the
   farther the bound.  So a walk's steps poll (step counted from 1), and
   so do the sweeps, which queue the windows of the tasks they prune:
   once there is pending work the run stops (stopped), the walks leave
   their bounds where they stand and the run ends at its next test. */
bool walk_stops(symmcum_data *d, unsigned step)
{
  if (!d->stopped && fd_poll_stop_dear(d->vrenv, d->w, step))
    d->stopped = true;
  return d->stopped;
}

/* One run over the active prefix the State gives; its outcome. */
fd_run_outcome symmcum_run(VREnv *env, worker *w, symmcum_data *d, long stamp, int committed, int ntargets, int nsources)
{
  d->w = w;
  const bool restored = active::resume(&d->act, stamp, ntargets, nsources);
  const int nt = d->act.ntargets, na = nt + d->act.nsources;
  if (restored) {
    d->table_size = d->initial_size;
    d->table_est = d->initial_est;
    d->table_lct = d->initial_lct;
  } else {
    d->table_size = d->previous_size;
    d->table_est = d->previous_est;
    d->table_lct = d->previous_lct;
  }
  d->last_to_prune = d->ntasks;
  for (int p = 0; p < nt; p++) {
    const int i = d->act.target[p];
    d->flags[i] = SC_UNFIXED | SC_RELEVANT;
    load_task(d, i);
    if (d->options & SC_PRUNE_NEXT && restored && i < d->last_to_prune && !all_fixed(d, i))
      d->last_to_prune = i;
  }
  for (int p = nt; p < na; p++) {
    const int i = d->act.target[p];
    d->flags[i] = SC_RELEVANT;
    load_task(d, i);
  }
  if (!d->machines_restricted) {
    d->machines_restricted = true;
    if (!restrict_machines(env, w, d))
      return FD_RUN_FAIL;
  }
  if (restored) {
    for (int p = 0; p < nt; p++) {
      const int i = d->act.target[p];
      d->lctkey[i] = static_cast<long>(sc_ord(d->dvend[i].max));
    }
    sort_targets(d);
    build_minest(d);
  }
  d->queue = fd_empty_set;
  d->stopped = false;
  /* The targets that moved: O + D = E again, and their old windows
     examined. */
  for (int p = 0; p < nt; p++) {
    const int i = d->act.target[p];
    if (task_state(d, i) != d->table_size[i]) {
      if (!task_renormalize(d, i))
        return FD_RUN_FAIL;
      symmcum_queue_window(d, d->table_est[i], d->table_lct[i]);
    }
  }
  /* Sweeps put the windows of the tasks they prune into the queue again,
     so the sweeps poll too. */
  for (unsigned sweep = 1; !walk_stops(d, sweep); sweep++) {
    if (fd_is_empty(d->queue)) {
      if (d->options & SC_TASK_INTERVALS && !symmcum_task_intervals(d))
        return FD_RUN_FAIL;
      if (fd_is_empty(d->queue))
        break;
    }
    const TAGGED iv = fd_first_interval(d->queue);
    d->queue = fd_rest(d->queue);
    const std::int64_t low = sc_ord(fd_interval_min(iv)), up = sc_ord(fd_interval_max(iv));
    if (low < up && !symmcum_sweep(d, static_cast<long>(low), static_cast<long>(up)))
      return FD_RUN_FAIL;
  }
  each_view(env, w, d, na, &dvar_pruning_settle);
  if (d->stopped) {
    /* Stopped short of the fixpoint: the statuses stay as they were, and
       the next run starts as this one did.  A run that did not continue
       the last one is made again as such (the same tasks to prune with
       prune_next); one that did takes every target as moved, with the
       windows it had when this run began (which hold the windows the
       queue lost). */
    if (restored) {
      d->act.stamp = LONG_MIN;
    } else {
      for (int p = 0; p < nt; p++) {
        const int i = d->act.target[p];
        d->previous_size[i] = MOVED;
        d->previous_est[i] = d->table_est[i];
        d->previous_lct[i] = d->table_lct[i];
      }
    }
    each_view(env, w, d, na, &dvar_export_changed);
    return FD_RUN_GO_ON;
  }
  for (int p = 0; p < nt; p++) {
    const int i = d->act.target[p];
    d->previous_size[i] = task_state(d, i);
    d->previous_est[i] = static_cast<long>(sc_ord(d->dvorg[i].min));
    d->previous_lct[i] = static_cast<long>(sc_ord(d->dvend[i].max));
    if (committed) {
      d->initial_size[i] = d->previous_size[i];
      d->initial_est[i] = d->previous_est[i];
      d->initial_lct[i] = d->previous_lct[i];
    }
  }
  update_task_states(env, w, d);
  each_view(env, w, d, na, &dvar_export_changed);
  return d->act.ntargets == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* A pruning's view result: false on an empty domain; a change noted in
   the task's flags. */
inline bool noted(symmcum_data *d, int t, int r, int flag)
{
  if (r < 0)
    return false;
  if (r > 0)
    d->flags[t] |= flag;
  return true;
}

bool fix_interval(symmcum_data *d, int t, dvar *v, std::int64_t lb, std::int64_t ub, int flag)
{
  return noted(d, t, dvar_fix_interval_t(v, fd_from_order(lb), fd_from_order(ub)), flag);
}

/* Removes lb..ub from v unless it lies strictly inside v's bounds. */
bool prune_interval(symmcum_data *d, int t, dvar *v, std::int64_t lb, std::int64_t ub, int flag)
{
  if (ub < lb || (lb > sc_ord(v->min) && ub < sc_ord(v->max)))
    return true;
  return noted(d, t, dvar_prune_interval_t(d->vrenv, v, fd_from_order(lb), fd_from_order(ub), d->w), flag);
}

} // namespace

int virtual_machine(const symmcum_data *d, long id)
{
  int l = 0, u = d->nmachines;
  while (l < u) {
    const int mid = (l + u) / 2;
    if (d->real[mid] < id)
      l = mid + 1;
    else
      u = mid;
  }
  return l;
}

std::int64_t task_state(symmcum_data *d, int t)
{
  const dvar *o = &d->dvorg[t], *e = &d->dvend[t], *dur = &d->dvdur[t], *h = &d->dvheight[t];
  const std::int64_t hpart = sc_upper(d) ? -sc_ord(h->min) : sc_ord(h->max);
  return sc_ord(o->max) + sc_ord(e->max) + sc_ord(dur->max) + dvar_value_count(&d->dvmach[t]) - sc_ord(o->min) -
         sc_ord(e->min) - sc_ord(dur->min) + hpart;
}

bool task_renormalize(symmcum_data *d, int t)
{
  dvar *o = &d->dvorg[t], *dur = &d->dvdur[t], *e = &d->dvend[t];
  for (unsigned step = 1;; step++) {
    const std::int64_t omin = sc_ord(o->min), omax = sc_ord(o->max);
    const std::int64_t dmin = sc_ord(dur->min), dmax = sc_ord(dur->max);
    const std::int64_t emin = sc_ord(e->min), emax = sc_ord(e->max);
    if (omin >= emin - dmax && emax - dmin >= omax && dmin >= emin - omax && emax - omin >= dmax &&
        emin >= omin + dmin && omax + dmax >= emax)
      return true;
    const int r1 = dvar_fix_interval_t(o, fd_from_order(emin - dmax), fd_from_order(emax - dmin));
    if (!noted(d, t, r1, SC_PRUNED_O))
      return false;
    const int r2 = dvar_fix_interval_t(dur, fd_from_order(emin - omax), fd_from_order(emax - omin));
    if (!noted(d, t, r2, SC_PRUNED_D))
      return false;
    const int r3 = dvar_fix_interval_t(e, fd_from_order(omin + dmin), fd_from_order(omax + dmax));
    if (!noted(d, t, r3, SC_PRUNED_E))
      return false;
    if (r1 == 0 && r2 == 0 && r3 == 0)
      return true; /* only bounds at inf or sup left the test open */
    if (walk_stops(d, step))
      return true;
  }
}

void symmcum_queue_window(symmcum_data *d, std::int64_t lo, std::int64_t hi)
{
  if (hi < lo)
    return;
  d->queue = fd_union_interval(d->vrenv, d->w, d->queue, fd_from_order(lo), fd_from_order(hi));
}

bool task_after_pruning(symmcum_data *d, int t, std::int64_t before)
{
  if (task_state(d, t) == before)
    return true;
  if (!task_renormalize(d, t))
    return false;
  symmcum_queue_window(d, d->win_lo[t], d->win_hi[t]);
  return true;
}

bool fix_origin_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub)
{
  return fix_interval(d, t, &d->dvorg[t], lb, ub, SC_PRUNED_O);
}

bool fix_end_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub)
{
  return fix_interval(d, t, &d->dvend[t], lb, ub, SC_PRUNED_E);
}

bool fix_duration_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub)
{
  return fix_interval(d, t, &d->dvdur[t], lb, ub, SC_PRUNED_D);
}

bool fix_height_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub)
{
  return fix_interval(d, t, &d->dvheight[t], lb, ub, SC_PRUNED_H);
}

bool fix_machine_value(symmcum_data *d, int t, long id)
{
  return fix_interval(d, t, &d->dvmach[t], id, id, SC_PRUNED_M);
}

bool fix_machine_set(symmcum_data *d, int t, TAGGED set)
{
  return noted(d, t, dvar_fix_set(d->vrenv, &d->dvmach[t], set, d->w), SC_PRUNED_M);
}

bool prune_origin_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub)
{
  return prune_interval(d, t, &d->dvorg[t], lb, ub, SC_PRUNED_O);
}

bool prune_end_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub)
{
  return prune_interval(d, t, &d->dvend[t], lb, ub, SC_PRUNED_E);
}

bool prune_duration_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub)
{
  return prune_interval(d, t, &d->dvdur[t], lb, ub, SC_PRUNED_D);
}

bool prune_height_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub)
{
  return prune_interval(d, t, &d->dvheight[t], lb, ub, SC_PRUNED_H);
}

bool prune_machine_value(symmcum_data *d, int t, long id)
{
  const TAGGED v = MakeSmall_checked(id);
  return noted(d, t, dvar_prune_interval_t(d->vrenv, &d->dvmach[t], v, v, d->w), SC_PRUNED_M);
}

void prolog_fd_cumulatives_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  fd_init_profile(env);
  active::entry(env, new_state, actions, STATE_LAYOUT, &proper_state, &symmcum_post, &symmcum_run);
}
