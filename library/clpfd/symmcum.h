/* symmcum.h: the global constraint cumulatives/2,3, tasks on several
 * machines, and what its three files share.
 *
 * cumulatives(Tasks, Machines, Options): each task is task(O, D, E, H, M)
 * with O + D = E, covering the points O =< t < E of machine M (one of the
 * machines' identifiers) with height H, which may be negative.  On every
 * machine, at every point covered by at least one task there, the summed
 * height is at least the machine's capacity (bound lower, the default) or
 * at most it (bound upper).  Points no task covers are free.
 *
 * State f(NTasks, NMachines, Flags, Tasks, Machines, NTargets, NSources,
 * Handle, Stamp): Tasks the list of task(O-OA, D-DA, E-EA, H-HA, M-MA),
 * Machines the list of machine(Id, Capacity) in ascending order of Id (no
 * two alike); both read at the first run, then [].  Flags: SC_UPPER,
 * SC_GENERALIZE, SC_TASK_INTERVALS, SC_PRUNE_NEXT.  NTargets and NSources
 * the sizes of the active prefix of `act.target` (active_set.h): targets
 * are not fixed, sources fixed but still near a target.
 *
 * A run (symmcum.cpp): the targets whose bounds moved since the last run
 * (or, after backtracking, since the last committed run) put their
 * windows into `queue`, an FD set of time points; every interval of the
 * queue is then examined by the sweep (symmcum_sweep.cpp), whose prunings
 * put the pruned tasks' windows back, until the queue is empty.  With
 * task_intervals(true), energy reasoning over the targets' windows
 * (symmcum_intervals.cpp) runs whenever the queue runs empty.
 *
 * Machines are known by their index in the ascending list; M's values are
 * identifiers.  Arithmetic: domain values and capacities are small
 * integers; sums of heights, loads and every bound computed from them are
 * 64-bit, and written back through fd_from_order (saturating at inf and
 * sup).
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_cumulatives/3.
 */
#ifndef TRELIX_CLPFD_SYMMCUM_H
#define TRELIX_CLPFD_SYMMCUM_H

#include <cstddef>
#include <cstdint>

#include "active_set.h"
#include "dvar.h"
#include "fd_state.h"
#include "globals.h"
#include "profile.h"

void prolog_fd_cumulatives_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

/* The options' flags. */
enum : int { SC_UPPER = 1, SC_GENERALIZE = 2, SC_TASK_INTERVALS = 4, SC_PRUNE_NEXT = 8 };

/* A task's flags in a run: its variables pruned (O, E, D, H, M), not
   fixed, relevant.  Targets start a run with SC_UNFIXED | SC_RELEVANT,
   sources with SC_RELEVANT. */
enum : int {
  SC_PRUNED_O = 1,
  SC_PRUNED_E = 2,
  SC_PRUNED_D = 4,
  SC_PRUNED_H = 8,
  SC_PRUNED_M = 0x10,
  SC_PRUNED = 0x1f,
  SC_UNFIXED = 0x20,
  SC_RELEVANT = 0x40
};

/* The variable kinds of the generalised prunings (the four profiles of a
   task): O, E, D, H, numbered 0..3 here. */
enum : int { SC_VAR_O = 0, SC_VAR_E = 1, SC_VAR_D = 2, SC_VAR_H = 3 };

/* One event of the sweep.  machine: the machine index of a compulsory
   event; a non-compulsory event counts on the machines its task's set
   (msets) allows. */
struct symmcum_event {
  long date;
  long height;
  int task;
  int machine;
  int flags;
};

/* Event flags: start or end, compulsory, and a kind: counted always, on
   machines where the task is safe, or where it is not; a counting event or
   a prune event. */
enum : int {
  EV_START = 1,
  EV_END = 2,
  EV_SAFE = 4,
  EV_ALWAYS = 8,
  EV_UNSAFE = 0x10,
  EV_COMPULSORY = 0x20,
  EV_COUNT = 0x40,
  EV_PRUNE = 0x80
};

struct symmcum_data {
  daemon_frame frame; /* symmcum_destructor; no daemon */
  VREnv *vrenv;
  worker *w;          /* the running call's worker (valid during a run only) */
  bool stopped;       /* the run stops short of its fixpoint, the item queued again */
  VR_globref refbase; /* per task the (attribute, variable) pairs of O, E, D, H, M */
  int options;
  bool machines_restricted; /* M restricted to the identifiers (the first run) */
  int ntasks, nmachines;
  int last_to_prune; /* only tasks of at most this index get prune events */
  active::set act;   /* target: the targets, then the sources; their counts; the stamp */
  int nfiltered;     /* tasks taken for the interval examined */
  long *minest;      /* per position of target: the least min O from there to the end of its part */
  long capacity_min, capacity_max;
  long max_duration; /* the largest max D of the tasks whose height can break a bound */
  long min_min_height, max_min_height, min_max_height, max_max_height;
  /* The sweep's counters on the machine being swept. */
  int nconstrained;     /* compulsory parts over the current stretch */
  std::int64_t profile; /* the optimistic load over the current stretch */

  /* Per task: the size measure and window as of the end of the last run
     in a committed state (initial_) and of the last run (previous_);
     table_ the ones this run compares with. */
  std::int64_t *initial_size, *previous_size, *table_size;
  long *initial_est, *initial_lct, *previous_est, *previous_lct, *table_est, *table_lct;
  TAGGED queue; /* points still to examine, an FD set of this run (number stack) */

  /* Machines, by index. */
  long *real;     /* identifier */
  long *capacity;

  /* Tasks. */
  int *flags;
  int *m_status; /* the machine index whose load counts the task now, -1 none */
  long *htask;   /* the task's height in the sweep: min H (upper), max H (lower) */
  dvar *dvorg, *dvdur, *dvend, *dvheight, *dvmach;
  long *lctkey; /* max E when the targets were last sorted */

  /* Per examined interval (symmcum_sweep.cpp), carved from `scratch`. */
  int *filtered;      /* [nfiltered] the tasks taken */
  int *size_;         /* [ntasks] the machines M allows (1 without generalisation) */
  TAGGED *msets;      /* [ntasks] M's values when taken */
  long *win_lo, *win_hi; /* [ntasks] the window when taken (what a pruning queues) */
  symmcum_event *eventqc, *eventqnc;
  int neventqc, neventqnc;
  int *stack_prune; /* the prune stack */
  int top_prune;
  char *machine_used; /* [nmachines] the interval's machines */
  /* Generalisation: per task and variable kind, the profile of machines
     where a value is impossible, the tempo of the machine being swept and
     that machine's index (-1 none); the tempos of this machine's sweep. */
  PROFILE *gen_profile, *gen_tempo; /* [4 ntasks] */
  int *gen_stamp;                   /* [4 ntasks] */
  int generalize_nvar;
  int *generalize_itask, *generalize_dvar; /* [4 nfiltered] */
  /* Frontiers (bound upper): per task its frontier sf..ef, links and the
     least load met over it; per machine the heads of the sweep, prune and
     check lists (-1 ends a list). */
  long *start_frontier, *end_frontier;
  int *next_sweep_frontier, *next_prune_frontier, *next_check_frontier;
  char *init_status_frontier;
  std::int64_t *best_status_frontier;
  int *first_sweep_frontier, *first_prune_frontier, *first_check_frontier; /* [nmachines] */

  /* Task intervals (symmcum_intervals.cpp), per examined interval and
     carved from `scratch` like the sweep's arrays (filtered, win_lo and
     win_hi are shared with it): the candidates' summed greatest shares;
     per task whether it may be pruned, whether M lies within the
     interval's machines, its least and greatest share of the interval,
     its energy bound and its height; per machine the greatest least
     share of the tasks fixed on it. */
  std::int64_t sum_max_length_inter;
  char *try_to_prune, *include_in_machines;
  std::int64_t *min_length_inter, *max_length_inter, *max_min_length_inter;
  std::int64_t *contribution;
  long *hcontribution;

  size_mem scratch; /* the per-interval arrays' buffer, kept between runs */
};

/* ---- symmcum.cpp: what the sweep and the task intervals call ---- */

inline symmcum_data *symmcum_current(VREnv *env) { return static_cast<symmcum_data *>(fd_state_of(env)->gdata); }
inline std::int64_t sc_ord(TAGGED t) { return fd_order(t); }
inline bool sc_fixed(const dvar *v) { return v->min == v->max; }
inline bool sc_upper(const symmcum_data *d) { return (d->options & SC_UPPER) != 0; }

/* Whether load s breaks capacity c. */
inline bool sc_violates(const symmcum_data *d, std::int64_t s, std::int64_t c) { return sc_upper(d) ? s > c : s < c; }
/* Whether a task of height h can only bring the load towards the
   bound's good side, or only away from it. */
inline bool sc_helps(const symmcum_data *d, std::int64_t h) { return sc_upper(d) ? h <= 0 : h >= 0; }
inline bool sc_harms(const symmcum_data *d, std::int64_t h) { return sc_upper(d) ? h > 0 : h < 0; }

/* Carves n elements of T from a buffer at *p. */
template <typename T> T *sc_carve(char **p, std::size_t n)
{
  T *a = reinterpret_cast<T *>(*p);
  *p += n * sizeof(T);
  return a;
}

/* Calls fn(i) for every active task i that may meet the points
   low..up-1: the targets whose lctkey is above low (found by bisection:
   they are sorted by it), then the sources; in each part until its
   minest reaches up.  fn still tests the task's own bounds. */
template <typename F> void symmcum_scan(const symmcum_data *d, std::int64_t low, std::int64_t up, F fn)
{
  const int *target = d->act.target;
  const int nt = d->act.ntargets, na = nt + d->act.nsources;
  int l = 0, u = nt;
  while (l < u) {
    const int mid = (l + u) / 2;
    if (d->lctkey[target[mid]] <= low)
      l = mid + 1;
    else
      u = mid;
  }
  for (int p = l; p < nt && d->minest[p] < up; p++)
    fn(target[p]);
  for (int p = nt; p < na && d->minest[p] < up; p++)
    fn(target[p]);
}

/* The index of the first machine whose identifier is not below id (0
   when there are none). */
int virtual_machine(const symmcum_data *d, long id);
/* The task's size measure; every pruning lowers it. */
std::int64_t task_state(symmcum_data *d, int t);
/* O + D = E bounds-consistent for task t; false on an empty domain. */
bool task_renormalize(symmcum_data *d, int t);
/* Adds the points lo..hi to queue (nothing when hi < lo). */
void symmcum_queue_window(symmcum_data *d, std::int64_t lo, std::int64_t hi);
/* After the prunings of task t (whose size measure was `before`): when
   it changed, O + D = E again and the task's window as it was when taken
   (win_lo..win_hi) back into the queue.  false on an empty domain. */
bool task_after_pruning(symmcum_data *d, int t, std::int64_t before);

/* Restrict the variable to lb..ub; false on an empty domain. */
bool fix_origin_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub);
bool fix_end_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub);
bool fix_duration_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub);
bool fix_height_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub);
bool fix_machine_value(symmcum_data *d, int t, long id);
/* Restrict M to the identifiers of the FD set; false on an empty domain. */
bool fix_machine_set(symmcum_data *d, int t, TAGGED set);
/* Remove lb..ub when that moves a bound (an interior stretch is kept);
   false on an empty domain. */
typedef bool (*symmcum_prune_fn)(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub);
bool prune_origin_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub);
bool prune_end_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub);
bool prune_duration_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub);
bool prune_height_interval(symmcum_data *d, int t, std::int64_t lb, std::int64_t ub);
bool prune_machine_value(symmcum_data *d, int t, long id);

/* ---- symmcum_sweep.cpp ---- */

/* Examines the points low..up-1; false when the constraint must fail. */
bool symmcum_sweep(symmcum_data *d, long low, long up);

/* ---- symmcum_intervals.cpp ---- */

/* The task-interval reasoning over the targets' windows, run when the
   queue has run empty with task_intervals(true): may add to the queue;
   false when the constraint must fail. */
bool symmcum_task_intervals(symmcum_data *d);
/* The energy reasoning over the points low..up-1 and the machines of the
   FD set `machines`; false when the constraint must fail. */
bool ti_task_interval(symmcum_data *d, std::int64_t low, std::int64_t up, TAGGED machines);
/* The least and the greatest number of points of low..up-1 a task can
   cover, from the bounds of O, D and E (least), from O's domain with its
   holes and max D (greatest). */
std::int64_t ti_min_length_intersection(const symmcum_data *d, std::int64_t low, std::int64_t up, int t);
std::int64_t ti_max_length_intersection(std::int64_t low, std::int64_t up, dvar *o, std::int64_t maxd);

#endif
