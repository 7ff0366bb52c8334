/* discrete.cpp: the discrete-resource engine's working record and the
 * helpers every reasoning step shares (see discrete.h).
 *
 * unary_alloc lays the record and all its arrays out in one block: the
 * record first, then each array in turn, each starting at a multiple of
 * its element's alignment.  The sizes are counted in size_t with every
 * product and sum checked, so an n whose arrays cannot be addressed is a
 * memory fault instead of a short block.  The n x n `edge` matrix and the
 * task-interval arrays (the windows n x n too) are reserved only for
 * the callers that ask for them; their pointers stay null otherwise, as do
 * those of the arrays this file does not size (the slack filtering's and
 * the knapsack reasoning's, which set their own).
 *
 * The entry, fd_discrete_filtering, runs the reasoning steps on the
 * tasks of one cumulative resource, cheap ones first, and returns as soon
 * as one of them has pruned: the owner re-reads its variables and calls
 * again, so every step sees records in step with the domains.
 *
 * Callers: the unary filtering (unary.cpp), the engine's steps, and the
 * owners of cumulative resources (the entry).
 */
#include "discrete.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "bounds.h"
#include "fd_init.h"
#include "fd_qsort.h"

namespace {

/* The layout of one block: a running offset, and a flag set when a size
   does not fit in size_t. */
struct block_layout {
  std::size_t size = sizeof(unary_data);
  bool overflow = false;

  /* count * each, or overflow. */
  std::size_t times(std::size_t count, std::size_t each)
  {
    if (each != 0 && count > std::numeric_limits<std::size_t>::max() / each) {
      overflow = true;
      return 0;
    }
    return count * each;
  }

  /* The offset of an array of count elements of T, appended. */
  template <typename T> std::size_t add(std::size_t count)
  {
    const std::size_t align = alignof(T);
    const std::size_t bytes = times(count, sizeof(T));
    if (overflow)
      return 0;
    std::size_t at = size + (align - size % align) % align;
    if (at < size || bytes > std::numeric_limits<std::size_t>::max() - at) {
      overflow = true;
      return 0;
    }
    size = at + bytes;
    return at;
  }
};

/* Offsets of the arrays in the block; 0 for an array not reserved. */
struct unary_offsets {
  std::size_t event_, eventp, cp, cp2, minloss, maxloss, id_map, tree;
  std::size_t est_rank, lct_rank, aux_rank, tt_map, lb, ub, degree, edge, pred, succ;
  std::size_t est, lct, obltasks, ti_tasks, ti_index_, task_interval_;
};

/* The block's layout for n tasks of nbtotal; false when it overflows. */
bool unary_layout(int n, int nbtotal, int flags, unary_offsets &o, std::size_t &total)
{
  block_layout b;
  const std::size_t un = static_cast<std::size_t>(n);
  const std::size_t five_n = b.times(un, 5);
  const std::size_t two_n = b.times(un, 2);
  const std::size_t steps = two_n + 2; /* two_n < SIZE_MAX / 2: no wrap */
  const std::size_t n_by_n = b.times(un, un);
  o = unary_offsets{};
  o.event_ = b.add<event>(five_n);
  o.eventp = b.add<event *>(five_n);
  o.cp = b.add<comppart>(steps);
  o.cp2 = b.add<comppart>(steps);
  o.minloss = b.add<long>(steps);
  o.maxloss = b.add<long>(steps);
  o.id_map = b.add<long>(nbtotal > 0 ? static_cast<std::size_t>(nbtotal) : 0);
  o.tree = b.add<theta_lambda_node>(two_n);
  o.est_rank = b.add<task *>(un);
  o.lct_rank = b.add<task *>(un);
  o.aux_rank = b.add<task *>(un);
  o.tt_map = b.add<long>(un);
  o.lb = b.add<long>(un);
  o.ub = b.add<long>(un);
  o.degree = b.add<long>(un);
  if (flags & DISCRETE_ALLOC_EDGES)
    o.edge = b.add<long>(n_by_n);
  o.pred = b.add<long>(un);
  o.succ = b.add<long>(un);
  if (flags & DISCRETE_TASK_INTERVALS) {
    o.est = b.add<long>(un);
    o.lct = b.add<long>(un);
    o.obltasks = b.add<task *>(un);
    o.ti_tasks = b.add<task *>(un);
    o.ti_index_ = b.add<ti_index>(five_n);
    o.task_interval_ = b.add<task_interval>(n_by_n);
  }
  total = b.size;
  return !b.overflow;
}

template <typename T> T *at(unary_data *base, std::size_t offset)
{
  return offset == 0 ? nullptr : reinterpret_cast<T *>(reinterpret_cast<char *>(base) + offset);
}

} // namespace

unary_data *unary_alloc(VREnv *env, worker *, task *tasks, int n, int nbtotal, int flags, size_mem *sm)
{
  unary_offsets o;
  std::size_t total = 0;
  if (n < 0 || !unary_layout(n, nbtotal, flags, o, total)) {
    env->dispatch_API_VOSTREL_H->pvr_memory_fault(0, -1);
    return nullptr;
  }
  auto *pdata = static_cast<unary_data *>(fd_perm_alloc2(env, total, sm));
  if (pdata == nullptr)
    return nullptr;
  std::memset(static_cast<void *>(pdata), 0, sizeof *pdata);
  pdata->nbtasks = n;
  pdata->flags = flags;
  pdata->tasks = tasks;
  pdata->event_ = at<event>(pdata, o.event_);
  pdata->eventp = at<event *>(pdata, o.eventp);
  pdata->cp = at<comppart>(pdata, o.cp);
  pdata->cp2 = at<comppart>(pdata, o.cp2);
  pdata->minloss = at<long>(pdata, o.minloss);
  pdata->maxloss = at<long>(pdata, o.maxloss);
  pdata->id_map = at<long>(pdata, o.id_map);
  pdata->tree = at<theta_lambda_node>(pdata, o.tree);
  pdata->est_rank = at<task *>(pdata, o.est_rank);
  pdata->lct_rank = at<task *>(pdata, o.lct_rank);
  pdata->aux_rank = at<task *>(pdata, o.aux_rank);
  pdata->tt_map = at<long>(pdata, o.tt_map);
  pdata->lb = at<long>(pdata, o.lb);
  pdata->ub = at<long>(pdata, o.ub);
  pdata->degree = at<long>(pdata, o.degree);
  pdata->edge = at<long>(pdata, o.edge);
  pdata->pred = at<long>(pdata, o.pred);
  pdata->succ = at<long>(pdata, o.succ);
  pdata->est = at<long>(pdata, o.est);
  pdata->lct = at<long>(pdata, o.lct);
  pdata->obltasks = at<task *>(pdata, o.obltasks);
  pdata->ti_tasks = at<task *>(pdata, o.ti_tasks);
  pdata->ti_index_ = at<ti_index>(pdata, o.ti_index_);
  pdata->task_interval_ = at<task_interval>(pdata, o.task_interval_);

  /* A diffid outside 0..nbtotal-1 names a task the precedences cannot
     refer to through this call: it stays unmapped rather than writing past
     the map. */
  for (int k = 0; k < nbtotal; k++)
    pdata->id_map[k] = -1;
  for (int i = 0; i < n; i++) {
    const int id = tasks[i].diffid;
    if (id >= 0 && id < nbtotal)
      pdata->id_map[id] = i;
  }
  return pdata;
}

void unary_free(VREnv *env, unary_data *pdata, size_mem *sm)
{
  if (pdata != nullptr)
    fd_perm_free2(env, pdata, sm);
}

int task_bound_update(VREnv *env, task *t)
{
  if (t->lctmax < t->lct)
    t->lct = t->lctmax;
  /* est + dur can pass 2^31 with open bounds: compare in 64 bits. */
  if (t->enable == 2 && static_cast<std::int64_t>(t->lct) < static_cast<std::int64_t>(t->est) + t->dur)
    return 2;
  return t->propagate(env, t);
}

void qsort_asc_event_ptrs(VREnv *, event **eventp, int n)
{
  fd_qsort(eventp, n, [](const event *a, const event *b) {
    if (a->key != b->key)
      return a->key < b->key ? -1 : 1;
    const std::less<const task *> before;
    return before(a->value.t, b->value.t) ? -1 : before(b->value.t, a->value.t) ? 1 : 0;
  });
}

/* ---- The entry ---- */

namespace {

using wide = std::int64_t;

/* The most tasks for which the entry reserves the n x n edge matrix (16
   MiB at the cap).  With more, the disjunctive pairs are found only when
   every task uses the whole capacity, and the precedence chains are not
   followed: sound, weaker. */
constexpr int EDGE_CAP = 2048;

/* The most tasks for which the entry reserves the task-interval arrays,
   whose n x n windows take 16 MiB at the cap.  With more, the task
   intervals are skipped: sound, weaker. */
constexpr int TI_CAP = 1024;


/* Step 1: every task inside the horizon [min(lowervar), max(uppervar)],
   and the energy of the required tasks within the area of the window
   they span.  Energies and areas pass 2^31 with ordinary horizons and
   capacities (50000 x 50000): all in 64 bits.  *slack the area left;
   the result 0, 1 or 2. */
int horizon_and_energy(VREnv *env, task *tasks, int n, wide cap, Dvar lowervar, Dvar uppervar, wide *slack,
                       long *est0, long *lct0, long *durmax)
{
  const wide lower = IsSmall(lowervar->min) ? wide{GetSmall(lowervar->min)} : wide{FD_INF_L};
  const wide upper = IsSmall(uppervar->max) ? wide{GetSmall(uppervar->max)} : wide{FD_SUP_L};
  int rc = 0;
  wide energy = 0;
  *est0 = SWEEP_MAX;
  *lct0 = SWEEP_MIN;
  *durmax = 0;
  for (int i = 0; i < n; i++) {
    task *t = &tasks[i];
    if (t->enable == 2) {
      energy += wide{t->dur} * t->res;
      *durmax = std::max(*durmax, t->dur);
    }
    if (t->est < lower) {
      t->est = static_cast<long>(lower);
      rc |= task_bound_update(env, t);
      if (rc & 2)
        return rc;
    }
    if (upper < t->lctmax) {
      t->lctmax = static_cast<long>(upper);
      rc |= task_bound_update(env, t);
      if (rc & 2)
        return rc;
    }
    *est0 = std::min(*est0, t->est);
    *lct0 = std::max(*lct0, t->lctmax);
  }
  /* Without required tasks the window may be empty: no energy to place. */
  const wide span = std::max<wide>(0, wide{*lct0} - *est0);
  *slack = span * cap - energy;
  if (*slack < 0)
    rc |= 2;
  return rc;
}

} // namespace

int fd_discrete_filtering(VREnv *env, task *tasks, int nbtasks, int nbtotal, int flags, Dvar diffvar,
                          Dvar limitvar, Dvar lowervar, Dvar uppervar, diff_constraint *dc, int nbdiffs,
                          lh_method *lh, dp_hash_method *hasher, size_mem *size_mem, worker *w)
{
  flags &= ~1;
  const wide cap = fd_order(limitvar->max);

  /* 1. */
  wide slack = 0;
  long est0, lct0, durmax;
  int rc = horizon_and_energy(env, tasks, nbtasks, cap, lowervar, uppervar, &slack, &est0, &lct0, &durmax);
  if (rc > 1)
    return rc;

  /* 2. The working record: the edge matrix and the task-interval arrays
     when n allows. */
  const int alloc_flags = (nbtasks <= TI_CAP ? flags : flags & ~DISCRETE_TASK_INTERVALS) |
                          (nbtasks <= EDGE_CAP ? static_cast<int>(DISCRETE_ALLOC_EDGES) : 0);
  unary_data *pdata = unary_alloc(env, w, tasks, nbtasks, nbtotal, alloc_flags, &size_mem[0]);
  pdata->slack = sweep_clamp(slack);
  pdata->limit = sweep_clamp(cap);
  auto done = [&](int result) {
    unary_free(env, pdata, &size_mem[0]);
    return result;
  };

  /* 3. Disjunctive pairs and the clique; the clique's required tasks
     bound the horizon variables. */
  if (nbtasks > 1) {
    long lst, ect;
    rc |= cp_interference_graph(env, w, pdata, nbtotal, flags, diffvar, limitvar, dc, nbdiffs, &lst, &ect,
                                &size_mem[2]);
    if (rc < 2 && (dvar_fix_interval_t(lowervar, atom_inf, fd_from_order(lst)) < 0 ||
                   dvar_fix_interval_t(uppervar, fd_from_order(ect), atom_sup) < 0))
      rc |= 2;
    if (rc > 1)
      return done(rc);
  }

  /* 4-6. The timetable, then ends and starts against compulsory parts. */
  rc |= cp_task_profile(env, w, pdata, limitvar);
  if (rc != 0)
    return done(rc);
  rc |= dr_cp_ends(env, pdata, limitvar);
  if (rc != 0)
    return done(rc);
  rc |= dr_cp_starts(env, pdata, limitvar);

  /* 7. */
  if (rc == 0 && nbdiffs > 0 && nbtasks > 1 && pdata->edge != nullptr)
    rc |= precedence_filtering(env, pdata, nbtotal, diffvar, limitvar, dc, nbdiffs);

  /* 8. */
  if (rc != 0)
    return done(rc);

  /* 9. The task intervals, when asked for and their arrays reserved. */
  if ((flags & DISCRETE_TASK_INTERVALS) && pdata->task_interval_ != nullptr) {
    rc = task_interval_filtering(env, pdata, std::max<long>(0, fd_order(limitvar->min)));
    if (rc != 0)
      return done(rc);
  }

  /* 10. With fixed durations and heights too, the slack filtering; its
     result is the result. */
  if ((flags & DISCRETE_TASK_INTERVALS) && (flags & DISCRETE_FIXED))
    rc = slack_filtering(env, pdata, w, limitvar, est0, lct0, durmax, lh, flags, hasher, &size_mem[1], nbdiffs);

  /* 11. */
  return done(rc);
}
