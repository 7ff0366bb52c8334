/* discrete.h: the discrete-resource filtering engine: the task record its
 * owners fill, the engine's working record, and the unary-resource
 * filtering (theta-lambda tree, detectable precedences, not-first and
 * not-last, edge finding, all with optional tasks; closed forms for small
 * sets).
 *
 * The engine knows nothing of Prolog terms.  An owner (disjoint1, and the
 * scheduling constraints that come later) describes each activity by a
 * `task` holding plain integer bounds and six callbacks, calls the engine,
 * and the engine narrows the bounds in the records and calls back into the
 * owner whenever a task changed, so that the owner writes the change into
 * its variables.  A call runs its steps once; the fixpoint is the owner's:
 * it re-reads its variables into fresh records after a call that answered
 * 1 and calls again.
 *
 * Integers: times, durations, heights are untagged signed 32-bit values,
 * with the open bounds FD_INF_L and FD_SUP_L; sweeps over event keys use
 * the wider sentinels SWEEP_MIN and SWEEP_MAX.  Energies and other sums
 * that can pass 2^31 are computed in int64_t.
 *
 * Results of the filtering steps are or-ed together: 0 nothing changed,
 * 1 something changed (run again), 2 failure.
 *
 * The engine's entry, fd_discrete_filtering (discrete.cpp), runs on the
 * tasks of one cumulative resource: the horizon and energy check, the
 * disjunctive pairs and the clique handed to the unary filtering
 * (disjunctive.cpp), the compulsory-part timetable rules (timetable.cpp),
 * the precedence chains (disjunctive.cpp), the energy reasoning over
 * task intervals (task_intervals.cpp) and, with every size fixed, the
 * slack filtering (slack.cpp) with its last stage, the knapsack reasoning
 * on time columns (knapsack.cpp).
 *
 * Callers: disjoint1 (disjoint1.cpp) through unary_filtering; the
 * cumulative resource owners through fd_discrete_filtering.
 */
#ifndef TRELIX_CLPFD_DISCRETE_H
#define TRELIX_CLPFD_DISCRETE_H

#include <cstdint>

#include "dvar.h"
#include "fd_state.h"
#include "globals.h"

constexpr long FD_INF_L = -1073741823; /* the open lower bound, untagged */
constexpr long FD_SUP_L = 1073741823;  /* the open upper bound, untagged */
constexpr long SWEEP_MIN = -2147483647;
constexpr long SWEEP_MAX = 2147483647;

struct task;

/* The owner's callbacks.  propagate: after the engine changed est, lct,
   lctmax or enable, write the bounds into the task's variables (enable 2:
   start >= est, end <= lctmax, duration <= lctmax - est; enable 1: only
   duration <= lctmax - est, 0 when est >= lctmax; enable 0: duration 0);
   0 unchanged, 1 changed, 2 failure.  refresh: bring the start domain up
   to date before the closed forms read it.  set: the FD set of the
   possible starts (number stack), in the engine's time frame.
   prune_interval: remove the starts a..b (a hole strictly inside the
   window); 0, 1, 2.  prune_set: remove a set of starts, copying moved
   bounds back into est, lct and lctmax; 0, 1, 2.  is_interval: the start
   domain has no holes. */
typedef int prop_method(VREnv *env, task *t);
typedef void refresh_method(VREnv *env, task *t, worker *w);
typedef TAGGED set_method(VREnv *env, task *t, worker *w);
typedef int prune_interval_method(VREnv *env, task *t, long a, long b, worker *w);
typedef int prune_set_method(VREnv *env, task *t, TAGGED set, worker *w);
typedef VR_BOOL is_interval_method(VREnv *env, task *t);

/* The owner's packable-length table and knapsack memo (used by the slack
   and knapsack reasoning of the engine's entry). */
typedef long lh_method(VREnv *env, long loss, long h, int closed);
typedef int dp_hash_method(VREnv *env, int op, long *support, int n, long lslack, long rslack, long sslack);

/* One activity.  Invariants: lct <= lctmax; the latest start is lct - dur,
   the earliest completion est + dur; fixed when est + dur = lct; a
   required task (enable 2) is infeasible when lct < est + dur.  The engine
   never decreases est and never increases lct or lctmax. */
struct task {
  long est;    /* earliest start */
  long lct;    /* latest start + dur */
  long lctmax; /* latest end allowed (above lct when the duration can grow) */
  long dur;    /* least duration; for enable 1 the least positive one */
  long res;    /* least height */
  int est_rank; /* position by ascending est (unary algorithms) */
  int lct_rank; /* position by descending lct (unary algorithms) */
  int enable;   /* 2 must run, 1 may have length 0, 0 switched off */
  int diffid;   /* number in the owner's full task list (precedences) */
  int id;       /* the owner's index */
  int part;     /* the owner's; not read by the engine */
  int support;  /* written by the knapsack reasoning */
  prop_method *propagate;
  refresh_method *refresh;
  set_method *set;
  prune_interval_method *prune_interval;
  prune_set_method *prune_set;
  is_interval_method *is_interval;
};

/* Times and sums clamped to the sweep sentinels. */
inline long sweep_clamp(std::int64_t v)
{
  return v > SWEEP_MAX ? SWEEP_MAX : v < SWEEP_MIN ? SWEEP_MIN : static_cast<long>(v);
}
/* A task's latest start and earliest completion, unclamped. */
inline std::int64_t task_lst(const task *t) { return std::int64_t{t->lct} - t->dur; }
inline std::int64_t task_ect(const task *t) { return std::int64_t{t->est} + t->dur; }
/* An owner's bounds copied back into the record after a pruning of its
   own; the record only tightens. */
inline void task_tighten(task *t, long est, long lct, long lctmax)
{
  if (est > t->est)
    t->est = est;
  if (lctmax < t->lctmax)
    t->lctmax = lctmax;
  if (lct < t->lct)
    t->lct = lct;
  if (t->lct > t->lctmax)
    t->lct = t->lctmax;
}
/* The longest duration the engine leaves a task: its window est..lctmax
   when it must run or may run (0 when that window is empty), 0 when it is
   switched off.  Owners write it back into the duration. */
inline std::int64_t task_max_duration(const task *t)
{
  return t->enable != 0 && t->est < t->lctmax ? std::int64_t{t->lctmax} - t->est : 0;
}
static_assert(sizeof(task) == 72);

/* A precedence relation between two tasks (diffid numbers), with the
   domain variable D = start(sj) - start(si) beside it. */
struct diff_constraint {
  long si;
  long sj;
};

/* An event of a sweep: a key (a time and a kind in its low bit or bits)
   and a task or a height delta. */
struct event {
  long key;
  union {
    task *t;
    long delta;
  } value;
};
static_assert(sizeof(event) == 8);

/* A step of a profile over the horizon. */
struct comppart {
  long start;
  long height;
};

/* ---- The theta-lambda tree ---- */

enum cplfd_tstate : int { tstate_empty = 0, tstate_normal = 1, tstate_gray = 2 };

struct theta_node {
  long dur;   /* the node's own task */
  long est;   /* the node's own task */
  long ECT;   /* of the subtree's theta tasks; FD_INF_L when none */
  long DUR;   /* sum of the subtree's theta durations */
  long EST;   /* est of the task that starts the set reaching ECT */
  cplfd_tstate state;
};

struct lambda_node {
  long ECT;    /* largest ECT of theta plus one gray task */
  long DUR;    /* largest DUR of theta plus one gray task */
  int grayECT; /* rank of the gray task responsible for ECT, -1 none */
  int grayDUR; /* rank of the gray task responsible for DUR, -1 none */
  int gray;    /* rank of the node's own task when gray, else -1 */
};

struct theta_lambda_node {
  theta_node theta;
  lambda_node lambda;
};
static_assert(sizeof(theta_lambda_node) == 44);

/* ---- Records of the task-interval and knapsack reasoning ---- */

struct ti_index {
  long key;
  long val;
  ti_index *next;
};

struct task_interval {
  long a;
  long b;
  long minslack;
  long maxslack;
};

struct bucket {
  long stamp;
  long nextlr;
  long sofarl;
  long sofarr;
};

struct sw_on_key;
struct profile;

/* ---- The working record ---- */

/* Flag values of the engine. */
enum : int {
  DISCRETE_TASK_INTERVALS = 2, /* task-interval reasoning, its arrays reserved */
  DISCRETE_KNAPSACK = 4,
  DISCRETE_FIXED = 8,          /* every duration and height is fixed */
  /* unary_alloc only: reserve the n x n `edge` matrix (the clique step of
     the engine's entry; the unary filtering never reads it) */
  DISCRETE_ALLOC_EDGES = 0x100
};

/* One block: this record followed by its arrays (unary_alloc). */
struct unary_data {
  int nbtasks;
  int flags;
  long slack;
  long resslack;
  long limit;
  task *tasks;
  event *event_;      /* 5n */
  event **eventp;     /* 5n: sorted views of event_ */
  comppart *cp, *cp2; /* 2n+2 each */
  long *minloss, *maxloss; /* 2n+2 each */
  long *id_map;             /* nbtotal: diffid -> index in tasks, -1 */
  theta_lambda_node *tree;  /* 2n nodes, node 0 unused */
  task **est_rank, **lct_rank, **aux_rank; /* n each */
  long *tt_map;             /* n: rank -> node */
  long *lb, *ub;            /* n: new est and new lctmax */
  long *degree;             /* n */
  long *edge;               /* n x n, only with DISCRETE_ALLOC_EDGES, else null */
  long *pred, *succ;        /* n each */
  int nbobltasks, nbti_tasks, nbti;
  long *est, *lct;              /* n each, only with DISCRETE_TASK_INTERVALS */
  task **obltasks, **ti_tasks;  /* n each, idem */
  ti_index *ti_index_;          /* 5n, idem */
  task_interval *task_interval_; /* n x n, idem */
  profile *profile_;
  task **contrib, **cand;
  int nbrelevant;
  long *support, *sumres;
  int hashsize;
  long stamp;
  sw_on_key *knaphash;
  bucket *cache;
  long *knapsackl, *knapsackr;
};

/* The working record for n tasks of an owner numbering nbtotal tasks,
   from sm (size 0: a fresh block, released by unary_free; else sm's
   buffer, grown as needed and kept): nbtasks, flags, tasks and the array
   pointers set, id_map filled with -1 and then with each task's index at
   its diffid (a diffid outside 0..nbtotal-1 is not mapped). */
unary_data *unary_alloc(VREnv *env, worker *w, task *tasks, int n, int nbtotal, int flags, size_mem *sm);
void unary_free(VREnv *env, unary_data *pdata, size_mem *sm);

/* The bound-update rule, after a step set a task's new est or lctmax:
   lct comes down to lctmax; a required task whose window became shorter
   than its duration gives 2 without calling the owner; otherwise the
   owner's propagate answers. */
int task_bound_update(VREnv *env, task *t);

/* Sorts eventp[0..n) by ascending key, ties by ascending task address. */
void qsort_asc_event_ptrs(VREnv *env, event **eventp, int n);

/* The engine's entry: the tasks of one cumulative resource (nbtasks >= 1)
   of an owner numbering nbtotal tasks; limitvar the capacity (its max read,
   its min raised); lowervar/uppervar the horizon (max(lowervar) lowered,
   min(uppervar) raised); nbdiffs precedence relations dc with their
   difference variables diffvar; lh and hasher (may be null) the owner's
   tables; size_mem an array of three scratch records.  0 nothing pruned,
   1 pruned (call again after refreshing the tasks), 2 or 3 failure. */
int fd_discrete_filtering(VREnv *env, task *tasks, int nbtasks, int nbtotal, int flags, Dvar diffvar,
                          Dvar limitvar, Dvar lowervar, Dvar uppervar, diff_constraint *dc, int nbdiffs,
                          lh_method *lh, dp_hash_method *hasher, size_mem *size_mem, worker *w);

/* ---- The theta-lambda tree (ranks 0..n-1, heap-numbered nodes 1..2n-1) ---- */

/* Fills map[] with the in-order sequence of nodes node.. of a tree of n
   nodes; *cursor is the next free entry. */
void tt_init_inorder(long node, long *map, long *cursor, int n);
void tlt_clear(unary_data *pdata);
/* how: 0 no recomputation (bulk load; tlt_bottom_up follows), 1 normal
   and the path recomputed, 2 then gray. */
void tlt_place(unary_data *pdata, int rank, long est, long dur, int how);
void tlt_remove(unary_data *pdata, int rank);
void tlt_gray_activity(unary_data *pdata, int rank);
void tlt_bottom_up(unary_data *pdata);
void tlt_fix_path(unary_data *pdata, long node);
/* ECT of theta without t (t placed by est_rank), the tree unchanged. */
long tt_del_element_ect(unary_data *pdata, task *t);
/* Minus the same computed by lct_rank with est -lct: the LST of theta
   without t (the tree holds the mirrored placement). */
long tt_del_element_lst(unary_data *pdata, task *t);
/* Lambda-ECT without t and the responsible gray rank (-1 none). */
long tlt_del_element_ect(unary_data *pdata, task *t, int *gray);
long tlt_del_element_lst(unary_data *pdata, task *t, int *gray);

/* ---- Unary-resource filtering ---- */

/* Filters n tasks of which no two may overlap.  Result 0, 1 or 2.  lst:
   the latest start of the required tasks as a set (an upper bound of when
   the first of them can start), ect: their earliest completion; with no
   required task lst = FD_SUP_L, ect = FD_INF_L.  diffvar/dc/nbdiffs: the
   precedence relations, none when nbdiffs = 0.  mem: one scratch record. */
int unary_filtering_general(VREnv *env, worker *w, task *tasks, int n, int nbtotal, int flags, Dvar diffvar,
                            diff_constraint *dc, int nbdiffs, long *lst, long *ect, size_mem *mem);
/* The entry: closed forms for at most four non-fixed tasks when every
   duration is fixed (DISCRETE_FIXED) and no precedence is given, else
   unary_filtering_general. */
int unary_filtering(VREnv *env, worker *w, task *tasks, int n, int nbtotal, int flags, Dvar diffvar,
                    diff_constraint *dc, int nbdiffs, long *lst, long *ect, size_mem *mem);

/* Writes lb/ub into the tasks (the bound-update rule); 0, 1, 2. */
int unary_apply(VREnv *env, unary_data *pdata);
/* Removes the starts a..b from t (moving a bound, or asking the owner for
   a hole strictly inside); 0, 1, 2. */
int unary_prune_interval(VREnv *env, worker *w, task *t, long a, long b);
int unary_prune_value(VREnv *env, worker *w, task *t, long v);
int unary_prune_set(VREnv *env, worker *w, task *t, TAGGED set);

/* The latest start of t ending by deadline (FD_INF_L when none), the
   earliest end of t starting at or after release (FD_SUP_L when none). */
long limited_lst(VREnv *env, worker *w, task *t, long deadline);
long limited_ect(VREnv *env, worker *w, task *t, long release);
/* ect/lst of the tasks as a chain (sorts array in place); n = 0 gives
   lst = FD_SUP_L, ect = FD_INF_L. */
void unary_lst_ect(task **array, int n, long *lst, long *ect);

/* ---- Compulsory-part profiles and the timetable rules (timetable.cpp) ---- */

/* A profile in cp or cp2 is an array of steps with strictly ascending
   starts, from {SWEEP_MIN, 0} to the terminator {SWEEP_MAX, 0}, no two
   neighbours of the same height; each step lasts up to the next one's
   start.  The capacity is pdata->limit. */

/* Builds in cp the profile of the compulsory parts [lct - dur, est + dur)
   of the required tasks other than except (null: none), each clipped to
   [start, end); raises min(limitvar) to every height recorded.  0 when that
   empties limitvar, else 1. */
int compulsory_parts(unary_data *pdata, task *except, long start, long end, Dvar limitvar);
/* Appends the step {start, height} to cp[0..count): the same start as the
   last step overwrites it, a height equal to the one before is dropped.
   The new count. */
/* The number of steps of cp before its terminator. */
int comppart_count(const comppart *cp);
/* The step of cp[0..count) that holds time x: the last one starting at or
   before x (binary search). */
int comppart_step(const comppart *cp, int count, std::int64_t x);
int comppart_emit(long start, long height, comppart *cp, int count);
/* cp2 = cp with delta subtracted on [start, end) (a negative delta adds). */
void compulsory_part_delete(unary_data *pdata, long start, long end, long delta);
/* cp = cp2, terminator included. */
void compulsory_part_copy(unary_data *pdata);
/* Whether some start s in est .. lct - dur keeps [s, s + dur) over steps
   of cp no higher than gap. */
bool can_place(const task *t, const comppart *cp, long gap);

/* The timetable: every task's window pushed out of the stretches where the
   other tasks' compulsory parts leave less than its height, and for a
   required task whose end is fixed by its start the starts that would
   overlap such a stretch removed.  0, 1, 2. */
int cp_task_profile(VREnv *env, worker *w, unary_data *pdata, Dvar limitvar);
/* A task's latest end against each other required task u that its end
   window meets: before u when the two can never overlap; otherwise, when u
   cannot be placed beside the other parts in that window, out of the
   stretches u would need.  0, 1, 2 (stops after the first task pruned). */
int dr_cp_ends(VREnv *env, unary_data *pdata, Dvar limitvar);
/* The mirror for a task's earliest start. */
int dr_cp_starts(VREnv *env, unary_data *pdata, Dvar limitvar);

/* ---- Disjunctive pairs, cliques, precedence chains (disjunctive.cpp) ---- */

/* The pairs of tasks that cannot run in parallel (bit 1 of edge when the
   matrix exists), the two-task rule on each, and the unary filtering on a
   greedy clique of them (copies of height 1, scratch mem); *lst and *ect
   get the clique's latest start and earliest completion (FD_SUP_L and
   FD_INF_L when it has no required task).  0, 1, 2. */
int cp_interference_graph(VREnv *env, worker *w, unary_data *pdata, int nbtotal, int flags, Dvar diffvar,
                          Dvar limitvar, diff_constraint *dc, int nbdiffs, long *lst, long *ect, size_mem *mem);
/* Narrows tj against ti, the two known not to overlap; nothing unless ti
   is required.  0, 1, 2. */
int disj_2_clique(VREnv *env, worker *w, task *ti, task *tj);
/* The precedence graph of the relations decided by the difference
   variables (bit 2 of edge; needs the matrix), its longest chains, and
   each chain's tasks pushed left and right against the compulsory parts
   and the chain's earlier tasks.  0, 1, 2. */
int precedence_filtering(VREnv *env, unary_data *pdata, int nbtotal, Dvar diffvar, Dvar limitvar,
                         diff_constraint *dc, int nbdiffs);

/* ---- Task intervals (task_intervals.cpp) ---- */

/* Step 9 of the entry: windows [a, b) between an earliest start and a
   latest completion of required tasks.  Fails when the least energy the
   required tasks spend in a window exceeds max(capacity) x (b - a) (the
   capacity's maximum is pdata->limit, its minimum capmin); shortens the
   tasks that would overload a window kept; with DISCRETE_FIXED in
   pdata->flags, also forces tasks to overlap windows by the global slack
   (pdata->slack).  Needs the record's task-interval arrays.  0, 1, 2. */
int task_interval_filtering(VREnv *env, unary_data *pdata, long capmin);
/* Phase 1: obltasks (the required tasks), the distinct sorted est and lct
   values, and the windows kept in task_interval (nbti of them): those
   whose room (maxslack) is below the energy of some task not fixed that
   could reach into them, and, with DISCRETE_FIXED, whose minslack is at
   most the global slack.  Nothing with fewer than three required tasks.
   2 when a window is overloaded, else 0. */
int ti_collect_intervals(unary_data *pdata, long capmin);
/* ti_tasks: the required tasks that are not fixed, sorted by
   est ascending, lct descending, latest start ascending (up; down: lct
   descending, est ascending, earliest end descending), then energy
   descending; and ti_index_, their trie: entry 5i + l is task i's node on
   level l (keys as sorted, level 4 the task's position, val the position
   of the node's sub-list), with equal keys of neighbours on one level
   merged into the earlier node.  The chain of level 0 starts at entry 0. */
void ti_build_index(unary_data *pdata, int up);
/* t overlaps [a, b) by at least lmin: its est raised and its lctmax
   lowered accordingly; 2 when its duration or the window is shorter than
   lmin; nothing for lmin <= 0.  0, 1, 2. */
int must_overlap_at_least(VREnv *env, task *t, std::int64_t lmin, std::int64_t a, std::int64_t b);

/* ---- Slack filtering (slack.cpp) ---- */

/* With every duration and height fixed, the free area of the horizon
   [est0, lct0) is known exactly: the slack S = capacity x (lct0 - est0)
   less the energy of the required tasks.  In every schedule the area left
   free inside the horizon adds up to S, so a stretch that must lose more,
   or that the tasks cannot fill closely enough, is a failure, and tasks are
   moved out of, or forced into, stretches accordingly.

   Only the required tasks (enable 2) take part: one that may be left out
   can always be, so the schedules of the required tasks alone are exactly
   what the owner's solutions leave of them; such a task is never pruned
   here.

   The owner's packable-length table lh (loss, h, closed) must answer an
   upper bound of the longest stretch of a strip of free height h that the
   call's tasks fill leaving at most loss units of it free, each task used
   at most once, as one piece cut only by the stretch's ends (closed 0) or
   by its end only (closed 1: nothing sticks out before its start); not
   decreasing when loss grows.  sup (FD_SUP_L) or more means no bound, and
   h = 0 answers sup.

   The state of one run: the steps of the compulsory-part profile over the
   horizon (step i is [date[i], date[i+1]) at height[i], step nsteps starts
   at lct0), their least and largest losses (free area), and each task's
   start set, read once (0 for a start domain without holes; it may be
   older, so larger, than the task's window, which every use cuts it
   to).  A stage reads the profile as it was made: after a stage has
   pruned, the state must be made again before another stage runs (a task
   that gained a compulsory part would count nowhere). */
struct slack_data {
  VREnv *env;
  worker *w;
  unary_data *pdata;
  Dvar limitvar;
  lh_method *lh;
  int flags;
  int nbdiffs;
  bool chains; /* pred and succ of pdata hold the precedence chains */
  long est0, lct0, durmax;
  std::int64_t cap;      /* max(limitvar) */
  std::int64_t slack;    /* S */
  std::int64_t resslack; /* S less the least losses found so far */
  TAGGED *starts;        /* per task of pdata */
  int nsteps;
  long *date, *height;             /* nsteps + 1 each */
  std::int64_t *minloss, *maxloss; /* nsteps each */
};

/* Step 10 of the engine's entry.  est0, lct0: the horizon; durmax: the
   longest required task; sm: the scratch record of the run's arrays.
   0, 1 or 2. */
int slack_filtering(VREnv *env, unary_data *pdata, worker *w, Dvar limitvar, long est0, long lct0, long durmax,
                    lh_method *lh, int flags, dp_hash_method *hasher, size_mem *sm, int nbdiffs);

/* The least loss x in low..up with lh(x, eps, closed) >= len (bisection;
   low when low already reaches it), or max(sigma, up) + 1 when not even
   up does (and when low > up): a value above up and above the slack,
   which its callers take as a failure. */
std::int64_t get_minloss(VREnv *env, lh_method *lh, std::int64_t len, std::int64_t low, std::int64_t up,
                         std::int64_t eps, std::int64_t sigma, int closed);
/* The height of cp's step that holds x. */
long cp_height(const comppart *cp, long x);
/* The longest overlap of t (start set `set`, 0 for its window) with
   [a, b). */
long task_max_intersection(const task *t, TAGGED set, long a, long b);
/* Whether the FD set meets a..b. */
bool intersects_interval(TAGGED set, long a, long b);
/* Whether t can cover the point x. */
bool task_can_cross_column(const task *t, TAGGED set, long x);
/* Whether t can be placed inside [a, b). */
bool task_can_be_included(const task *t, TAGGED set, long a, long b);
/* t overlaps [a, b) by less than lmax: the starts that would give lmax or
   more removed.  0, 1, 2. */
int must_overlap_less_than(VREnv *env, worker *w, task *t, long lmax, long a, long b);
/* n tasks of duration dur and height res, started in order (each no
   earlier than the one before), at most gap / res of them side by side,
   that must bring to_fill units of area into a stretch: they need at least
   W = columns + tasks x dur time units of it, so the last of them starts
   at least W - dur after the stretch's start, and the first at least W
   before its end.  false when they cannot bring that much at all (or none
   fits in gap). */
bool chain_min_overlap(std::int64_t to_fill, long n, long dur, long res, long gap, long *tasks, long *columns);

/* The stages, on a run's state (0, 1, 2). */
int consecutive_stairs(slack_data *sd);
int parallel_conflicts(slack_data *sd);
int compulsory_profile_2instants(slack_data *sd, long inf, long sup);
int compulsory_profile_minloss(slack_data *sd);
int compulsory_profile_fill(slack_data *sd, int p);
int compulsory_profile_fill_lex_chain(slack_data *sd, int p);

/* ---- Knapsack reasoning on time columns (knapsack.cpp) ---- */

/* The last stage of the slack filtering.  At a border b inside the
   horizon, the left column [b-1, b) and the right column [b, b+1): every
   required task starts at b (right column only), ends at b (left only),
   crosses b (both) or avoids both, and each column (and the pair) may lose
   no more than the slack and the losses of the steps allow.  A search over
   the tasks' choices finds the choices some filling of the columns uses;
   the others are removed from the starts.

   Support words (task::support and the array support): bits 8-11 the
   choices a task has, bits 0-3 those found supported: KS_START 1 start at
   b, KS_END 2 end at b, KS_CROSS 4 cross b, KS_AVOID 8 avoid both columns.
   Marks of the overload sets (below): members of the left set have bits 6
   and 14 (0x4040), its last member also bits 7 and 15 (0xC0C0); members of
   the right set bits 4 and 12 (0x1010), its last one also 5 and 13
   (0x3030).  The high byte (choices and marks) keys the owner's memo. */
enum : int { KS_START = 1, KS_END = 2, KS_CROSS = 4, KS_AVOID = 8 };

/* The state of the stage over one slack run. */
struct knapsack_data {
  slack_data *sd;
  dp_hash_method *hasher; /* the owner's memo across calls; null: none */
  /* of the current border: the loss allowed in the left column, in the
     right one, in the two together */
  std::int64_t lslack, rslack, sslack;
  task **cand;          /* n: the tasks with a choice left, by descending res */
  int nbcand;
  int nbrelevant;       /* the candidates from here on have all their choices supported */
  task **knapsackl, **knapsackr; /* n each: the left and right overload sets */
  int nbl, nbr;
  long *support;        /* n: the support words, by task of the run */
  std::int64_t *sumres; /* nbcand + 1: the heights of cand[k..] summed */
  bucket *cache;        /* hashsize buckets, valid when stamped with stamp */
  int hashsize;
  long stamp;
  profile *prof;        /* the compulsory-part profile of the run's steps */
};

/* The memo's size for a capacity and n tasks: limit x n x sqrt(limit)
   buckets, computed in floating point and kept within 1..65536 (it is a
   cache: a smaller one only repeats searches). */
int knapsack_hashsize(std::int64_t limit, int n);

/* The stage's driver, on the state of a slack run whose stages found
   nothing: the borders from the horizon's end down to just after its
   start, each with knapsack_column_main, until one fails.  hasher may be
   null (no memo across calls).  0, 1, 2. */
int knapsack_filtering(slack_data *sd, dp_hash_method *hasher);

/* One border b inside step s (est0 < b < lct0): the slacks, each task's
   choices, the forced fill of the columns, the overload sets, the search,
   and the pruning; the owner's memo consulted first and fed last.
   0, 1, 2. */
int knapsack_column_main(knapsack_data *kd, int s, long b);

/* Whether the candidates next.. can choose so that the columns, holding
   sofarl and sofarr already, end within the capacity and the slacks (with
   satl / satr 0: a member of the left / right overload set must cross b).
   Every choice that takes part in such a completion is or-ed into its
   task's support word (bits 0-3). */
bool knapsack_column_eval(knapsack_data *kd, int next, int satl, int satr, std::int64_t sofarl,
                          std::int64_t sofarr);

/* Removes from t the choices at border b that its support word has
   (bits 8-11) but did not find supported (bits 0-3).  0, 1, 2. */
int prune_from_support(VREnv *env, worker *w, task *t, int support, long b);

#endif
