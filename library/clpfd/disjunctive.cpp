/* disjunctive.cpp: the disjunctive reasoning of a cumulative resource (see
 * discrete.h): pairs of tasks that can never run in parallel, the
 * two-task rule on each, the unary filtering on a clique of such pairs,
 * and the precedence chains.
 *
 * Two tasks cannot overlap when their heights together exceed the
 * capacity, when their windows do not meet, or when at every point of
 * their common window the compulsory parts of the other tasks leave less
 * than both heights free.  "Cannot overlap" means: not both running at
 * one point; an optional task that does not run overlaps nothing, so
 * every bound found from a pair holds for an optional task only if it
 * runs, and a pair only pushes a task against a required one.  Tasks
 * switched off (enable 0) or without a positive duration take no part.
 *
 * The edge matrix of the working record holds, for the row task and the
 * column task: EDGE_DISJ (they cannot overlap), EDGE_ARC (the row task
 * starts no later than the column task, in every solution), EDGE_ENDS
 * (and ends no later).  Without the matrix (more tasks than the engine
 * reserves it for) only the case of every task using the whole capacity
 * runs, which needs none.
 *
 * Precedence chains: the flush of a chain to the left adds each task, as
 * placed at its earliest, to the profile the later tasks of the chain see.
 * That placement covers every point of a later task's run inside it,
 * because the later task starts no earlier.  The flush to the right adds
 * each task placed at its latest only while the next task to be pushed
 * ends no later than it: a relation that orders the starts alone leaves
 * the earlier task free to end after the later one, and a part where it
 * might not be would push it wrongly.  Where a link of the chain orders
 * starts only, the profile goes back to compulsory parts.
 *
 * Callers: the engine's entry (discrete.cpp).
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "discrete.h"

namespace {

using wide = std::int64_t;

enum : long { EDGE_DISJ = 1, EDGE_ARC = 2, EDGE_ENDS = 4 };


inline bool required(const task *t) { return t->enable == 2; }
inline bool has_part(const task *t) { return required(t) && task_lst(t) < task_ect(t); }
inline bool is_fixed(const task *t) { return task_ect(t) == t->lct; }
inline bool takes_part(const task *t) { return t->enable != 0 && t->dur > 0; }
inline bool windows_meet(const task *t, const task *u) { return u->est < t->lctmax && t->est < u->lctmax; }


/* A compulsory part, empty when the task has none. */
struct part {
  wide lo = 0, hi = 0;
  explicit part(const task *t)
  {
    if (has_part(t)) {
      lo = task_lst(t);
      hi = task_ect(t);
    }
  }
  bool covers(wide x) const { return lo <= x && x < hi; }
};

/* Whether t and u cannot overlap, against the profile of all compulsory
   parts in cp (their own included; count steps). */
bool pair_disjunctive(const unary_data *pdata, int count, const task *t, const task *u)
{
  const wide g = wide{pdata->limit} - t->res - u->res;
  const wide a = std::max(t->est, u->est), b = std::min(t->lctmax, u->lctmax);
  if (g < 0 || a >= b)
    return true;
  const part pt(t), pu(u);
  if (std::max(pt.lo, pu.lo) < std::min(pt.hi, pu.hi))
    return false; /* their parts overlap already */
  /* The least height the others leave at a point of [a, b): inside a
     step it changes only where the pair's own parts begin or end. */
  const comppart *cp = pdata->cp;
  for (int k = comppart_step(cp, count, a); cp[k].start < b; k++) {
    const wide lo = std::max<wide>(cp[k].start, a), hi = std::min<wide>(cp[k + 1].start, b);
    for (const wide x : {lo, pt.lo, pt.hi, pu.lo, pu.hi}) {
      if (x < lo || x >= hi)
        continue;
      const wide others = wide{cp[k].height} - (pt.covers(x) ? t->res : 0) - (pu.covers(x) ? u->res : 0);
      if (others <= g)
        return false;
    }
  }
  return true;
}

/* Picks tasks of the disjunction graph greedily: the largest degree (then
   the larger height, then the earlier task), dropping every task not
   joined to the one picked.  Returns the clique's size. */
int greedy_clique(unary_data *pdata, task **clique)
{
  const int n = pdata->nbtasks;
  long *degree = pdata->degree;
  int size = 0;
  while (size < n) {
    int best = -1;
    for (int i = 0; i < n; i++)
      if (degree[i] > 0 &&
          (best < 0 || degree[i] > degree[best] ||
           (degree[i] == degree[best] && pdata->tasks[i].res > pdata->tasks[best].res)))
        best = i;
    if (best < 0)
      break;
    clique[size++] = &pdata->tasks[best];
    for (int v = 0; v < n; v++)
      if (v == best || !(pdata->edge[static_cast<std::size_t>(best) * n + v] & EDGE_DISJ))
        degree[v] = 0;
  }
  return size;
}

/* The unary filtering on copies of the clique's tasks, of height 1; what
   it narrows is copied back. */
int filter_clique(VREnv *env, worker *w, task **clique, int size, int nbtotal, int flags, Dvar diffvar,
                  diff_constraint *dc, int nbdiffs, long *lst, long *ect, size_mem *mem)
{
  auto *copies = static_cast<task *>(fd_malloc(env, static_cast<std::size_t>(size) * sizeof(task)));
  for (int k = 0; k < size; k++) {
    copies[k] = *clique[k];
    copies[k].res = 1;
  }
  const int rc = unary_filtering(env, w, copies, size, nbtotal, flags, diffvar, dc, nbdiffs, lst, ect, mem);
  if (rc == 1)
    for (int k = 0; k < size; k++) {
      clique[k]->est = copies[k].est;
      clique[k]->lct = copies[k].lct;
      clique[k]->lctmax = copies[k].lctmax;
      clique[k]->enable = copies[k].enable;
    }
  env->dispatch_API_VOSTREL_H->pVR_free(copies);
  return rc;
}

inline int task_of(const unary_data *pdata, long id, int nbtotal)
{
  return id >= 0 && id < nbtotal ? static_cast<int>(pdata->id_map[id]) : -1;
}

/* A difference variable's view that was never filled is all zero (no
   bound word is 0). */
inline bool in_use(const dvar *d) { return d->min != FD_UNDEFINED; }

} // namespace

int disj_2_clique(VREnv *env, worker *w, task *ti, task *tj)
{
  if (!required(ti))
    return 0;
  const wide ilst = task_lst(ti), iect = task_ect(ti);
  if (required(tj) && tj->lct == tj->lctmax)
    /* every start of tj that would meet ti's run wherever ti starts */
    return unary_prune_interval(env, w, tj, sweep_clamp(ilst - tj->dur + 1), sweep_clamp(iect - 1));
  int rc = 0;
  if (ilst < task_ect(tj) && tj->est < iect) {
    /* tj cannot end before ti starts: it follows ti */
    tj->est = sweep_clamp(iect);
    rc |= task_bound_update(env, tj);
    if (rc & 2)
      return rc;
  }
  if (task_lst(tj) < iect && ilst < tj->lctmax) {
    /* tj cannot start after ti ends: it precedes ti */
    tj->lctmax = sweep_clamp(ilst);
    rc |= task_bound_update(env, tj);
  }
  return rc;
}

int cp_interference_graph(VREnv *env, worker *w, unary_data *pdata, int nbtotal, int flags, Dvar diffvar,
                          Dvar limitvar, diff_constraint *dc, int nbdiffs, long *lst, long *ect, size_mem *mem)
{
  *lst = FD_SUP_L;
  *ect = FD_INF_L;
  const int n = pdata->nbtasks;
  task *tasks = pdata->tasks;
  long *edge = pdata->edge;
  const auto at = [n](int i, int j) { return static_cast<std::size_t>(i) * n + j; };
  for (int i = 0; i < n; i++)
    pdata->degree[i] = 0;
  if (edge != nullptr)
    std::memset(edge, 0, static_cast<std::size_t>(n) * n * sizeof(long));

  /* Every task as high as the capacity: all of them pairwise disjunctive,
     no profile needed. */
  bool all_full = pdata->limit > 0;
  for (int i = 0; i < n && all_full; i++)
    if (takes_part(&tasks[i]) && tasks[i].res != pdata->limit)
      all_full = false;
  task **clique = pdata->aux_rank;
  int size = 0;
  if (all_full) {
    for (int i = 0; i < n; i++)
      if (takes_part(&tasks[i]))
        clique[size++] = &tasks[i];
    if (edge != nullptr)
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
          if (i != j && takes_part(&tasks[i]) && takes_part(&tasks[j]))
            edge[at(i, j)] = EDGE_DISJ;
  } else {
    if (edge == nullptr)
      return 0;
    if (!compulsory_parts(pdata, nullptr, SWEEP_MIN, SWEEP_MAX, limitvar))
      return 2;
    const int count = comppart_count(pdata->cp);
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++)
        if (takes_part(&tasks[i]) && takes_part(&tasks[j]) && pair_disjunctive(pdata, count, &tasks[i], &tasks[j])) {
          edge[at(i, j)] = edge[at(j, i)] = EDGE_DISJ;
          pdata->degree[i]++;
          pdata->degree[j]++;
        }
    size = greedy_clique(pdata, clique);
  }

  /* The two-task rule on every disjunctive pair that can still meet. */
  int rc = 0;
  for (int i = 0; i < n && !(rc & 2); i++)
    for (int j = i + 1; j < n && !(rc & 2); j++) {
      task *ti = &tasks[i], *tj = &tasks[j];
      const bool disj = all_full ? takes_part(ti) && takes_part(tj) : (edge[at(i, j)] & EDGE_DISJ) != 0;
      if (!disj || !windows_meet(ti, tj))
        continue;
      rc |= disj_2_clique(env, w, ti, tj);
      if (!(rc & 2))
        rc |= disj_2_clique(env, w, tj, ti);
    }
  if (rc & 2 || size == 0)
    return rc;
  return rc | filter_clique(env, w, clique, size, nbtotal, flags, diffvar, dc, nbdiffs, lst, ect, mem);
}

int precedence_filtering(VREnv *env, unary_data *pdata, int nbtotal, Dvar diffvar, Dvar limitvar,
                         diff_constraint *dc, int nbdiffs)
{
  const int n = pdata->nbtasks;
  task *tasks = pdata->tasks;
  long *edge = pdata->edge;
  const auto at = [n](int i, int j) { return static_cast<std::size_t>(i) * n + j; };
  const bool fixed_durations = (pdata->flags & DISCRETE_FIXED) != 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(n) * n; k++)
    edge[k] &= EDGE_DISJ;

  /* 1. Arcs, D = start(j) - start(i).  A disjunctive pair of two required
     tasks is ordered as soon as neither may run after the other: D >
     -dur(j) puts i first.  That needs both to run: an optional task that
     is left out may start inside the other's run. */
  for (int k = 0; k < nbdiffs; k++) {
    const int i = task_of(pdata, dc[k].si, nbtotal), j = task_of(pdata, dc[k].sj, nbtotal);
    if (i < 0 || j < 0 || i == j || !in_use(&diffvar[k]))
      continue;
    const task *ti = &tasks[i], *tj = &tasks[j];
    const bool strong = (edge[at(i, j)] & EDGE_DISJ) && required(ti) && required(tj);
    const bool same_ends = fixed_durations && required(ti) && required(tj);
    const wide dmin = fd_order(diffvar[k].min), dmax = fd_order(diffvar[k].max);
    const wide shift = wide{ti->dur} - tj->dur; /* end(j) - end(i) = D - shift */
    if (dmin > (strong ? -wide{tj->dur} : -1)) {
      edge[at(i, j)] |= EDGE_ARC;
      if (strong || (same_ends && dmin >= shift))
        edge[at(i, j)] |= EDGE_ENDS;
    }
    if (dmax < (strong ? wide{ti->dur} : 1)) {
      edge[at(j, i)] |= EDGE_ARC;
      if (strong || (same_ends && dmax <= shift))
        edge[at(j, i)] |= EDGE_ENDS;
    }
  }

  /* 2. Longest chains by duration, in topological order; tasks on a cycle
     are never taken. */
  long *indegree = pdata->degree, *length = pdata->lb, *queue = pdata->tt_map;
  long *pred = pdata->pred, *succ = pdata->succ;
  int head = 0, tail = 0;
  for (int v = 0; v < n; v++) {
    pred[v] = succ[v] = -1;
    indegree[v] = 0;
    for (int u = 0; u < n; u++)
      if (u != v && (edge[at(u, v)] & EDGE_ARC))
        indegree[v]++;
    if (indegree[v] == 0)
      queue[tail++] = v;
  }
  while (head < tail) {
    const int v = static_cast<int>(queue[head++]);
    int best = -1;
    for (int u = 0; u < n; u++)
      if (u != v && (edge[at(u, v)] & EDGE_ARC) && (best < 0 || length[u] > length[best]))
        best = u;
    length[v] = sweep_clamp(wide{tasks[v].dur} + (best >= 0 ? length[best] : 0));
    pred[v] = best;
    if (best >= 0)
      succ[best] = v;
    for (int x = 0; x < n; x++)
      if (x != v && (edge[at(v, x)] & EDGE_ARC) && --indegree[x] == 0)
        queue[tail++] = x;
  }

  /* 3. Each chain, from its last task back through pred, pushed both
     ways. */
  const wide cap = pdata->limit;
  task **chain = pdata->aux_rank;
  int rc = 0;
  auto add_part = [pdata](wide lo, wide hi, wide height) {
    if (lo < hi) {
      compulsory_part_delete(pdata, sweep_clamp(lo), sweep_clamp(hi), sweep_clamp(-height));
      compulsory_part_copy(pdata);
    }
  };
  auto remove_own_part = [pdata](const task *t) {
    if (has_part(t)) {
      compulsory_part_delete(pdata, sweep_clamp(task_lst(t)), sweep_clamp(task_ect(t)), t->res);
      compulsory_part_copy(pdata);
    }
  };
  for (int p = 0; p < n && !(rc & 2); p++) {
    if (pred[p] < 0 || succ[p] >= 0)
      continue;
    int m = 0;
    for (long v = p; v >= 0; v = pred[v])
      chain[m++] = &tasks[v]; /* chain[0] the last task, chain[m - 1] the first */

    /* Left, first task to last. */
    if (!compulsory_parts(pdata, nullptr, SWEEP_MIN, SWEEP_MAX, limitvar))
      return rc | 2;
    for (int c = m - 1; c >= 0; c--) {
      task *t = chain[c];
      if (!required(t) || is_fixed(t))
        continue;
      remove_own_part(t);
      const comppart *cp = pdata->cp;
      const wide gap = cap - t->res;
      wide lb = t->est;
      for (int k = comppart_step(cp, comppart_count(cp), lb); cp[k].start != SWEEP_MAX && cp[k].start < lb + t->dur; k++)
        if (cp[k].height > gap)
          lb = std::max<wide>(lb, cp[k + 1].start);
      if (lb > t->est) {
        t->est = sweep_clamp(lb);
        rc |= task_bound_update(env, t);
        if (rc & 2)
          return rc;
      }
      add_part(lb, lb + t->dur, t->res);
    }

    /* Right, last task to first. */
    if (!compulsory_parts(pdata, nullptr, SWEEP_MIN, SWEEP_MAX, limitvar))
      return rc | 2;
    bool extended = false; /* a part beyond a compulsory one is in cp */
    for (int c = 0; c < m; c++) {
      task *t = chain[c];
      const bool pushed = required(t) && !is_fixed(t);
      wide ub = t->lctmax;
      if (pushed) {
        remove_own_part(t);
        const comppart *cp = pdata->cp;
        const wide gap = cap - t->res;
        for (int k = comppart_step(cp, comppart_count(cp), ub - 1); k >= 0 && cp[k + 1].start > ub - t->dur; k--)
          if (cp[k].height > gap)
            ub = std::min<wide>(ub, cp[k].start);
        if (ub < t->lctmax) {
          t->lctmax = sweep_clamp(ub);
          rc |= task_bound_update(env, t);
          if (rc & 2)
            return rc;
        }
      }
      if (c + 1 == m)
        break;
      const int v = static_cast<int>(t - tasks), u = static_cast<int>(chain[c + 1] - tasks);
      if (edge[at(u, v)] & EDGE_ENDS) {
        if (pushed) {
          add_part(ub - t->dur, ub, t->res);
          extended = true;
        }
      } else if (extended) {
        if (!compulsory_parts(pdata, nullptr, SWEEP_MIN, SWEEP_MAX, limitvar))
          return rc | 2;
        extended = false;
      } else if (pushed) {
        add_part(task_lst(t), task_ect(t), t->res);
      }
    }
  }
  return rc;
}
