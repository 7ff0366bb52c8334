/* unary.cpp: the unary-resource filtering with optional tasks (see
 * discrete.h): no two tasks of the set may overlap.
 *
 * One call runs, in order: detectable precedences forward and backward,
 * not-last, not-first, edge finding forward and backward, each with the
 * theta-lambda tree (theta_lambda.cpp); then it writes the bounds found
 * into the tasks; and, when precedence relations are given and nothing
 * else changed, it closes them transitively, bounds every task by the
 * chains of its predecessors and successors and prunes the difference
 * variables.  The fixpoint is the owner's.
 *
 * Required tasks (enable 2) are theta's, placed normal; optional ones
 * (enable 1) are placed gray: they never push another task, but a gray
 * task whose presence would make a required task impossible is switched
 * off (enable 0: its owner makes its duration 0).  For an optional task
 * the bounds found hold only if it runs: its owner narrows only its
 * duration by them.
 *
 * lb[i] and ub[i] start as est and lctmax of task i and only tighten: lb
 * is the new earliest start, ub the new latest end.  Within a pass the
 * tasks' own fields are read unchanged; unary_apply writes lb/ub back.
 *
 * Events: each task gives two, a key twice a time plus 1 for the
 * start-like one (a latest or an earliest start) and plus 0 for the
 * end-like one, so that at equal times end-like events come first.  A
 * task's end-like event sits at an even place of event_ and its
 * start-like one just after it: the kind is read from the place, never
 * from a key's parity.  Times of finite domains lie well inside +-2^30,
 * where keys are exact; beyond that they saturate at the sweep
 * sentinels.
 *
 * Precedences: prec[a][b] = 1 means a must end before b starts (when
 * both run).  The matrix covers only the tasks that take part in some
 * relation (at most PREC_CAP of them); a relation between a required and
 * an optional task that cannot both run in that order is recorded, not
 * failed: the optional task is then kept from running by the chain
 * bounds.  A difference variable whose view was never filled (all zero:
 * no bound word is 0) is not read.
 *
 * Callers: unary_filtering (unary_small.cpp), and so disjoint1 and the
 * engine's disjunctive clique.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "discrete.h"
#include "fd_init.h"
#include "fd_qsort.h"

namespace {

using wide = std::int64_t;

/* The most tasks the precedence matrix covers (PREC_CAP^2 bytes); with
   more, the relations are not used in the call (sound, weaker). */
constexpr int PREC_CAP = 2048;


inline bool required(const task *t) { return t->enable == 2; }

inline long event_key(wide time, int start_like) { return sweep_clamp(2 * time + start_like); }

/* The last two required tasks placed in the tree: whether one other than
   t is among the placed ones. */
struct placed_required {
  const task *last = nullptr;
  const task *before_last = nullptr;
  void add(const task *t)
  {
    before_last = last;
    last = t;
  }
  bool other_than(const task *t) const { return last != nullptr && (last != t || before_last != nullptr); }
};

/* The events of a pass: for every task that is not switched off, an
   end-like event at end(t) and a start-like one at start(t); sorted.
   Returns their number. */
template <typename End, typename Start> int make_events(VREnv *env, unary_data *pdata, End end, Start start)
{
  int m = 0;
  for (int i = 0; i < pdata->nbtasks; i++) {
    task *t = &pdata->tasks[i];
    if (t->enable == 0)
      continue;
    event *e = &pdata->event_[m];
    e[0].key = event_key(end(t), 0);
    e[0].value.t = t;
    e[1].key = event_key(start(t), 1);
    e[1].value.t = t;
    pdata->eventp[m] = &e[0];
    pdata->eventp[m + 1] = &e[1];
    m += 2;
  }
  qsort_asc_event_ptrs(env, pdata->eventp, m);
  return m;
}

inline bool is_start_like(const unary_data *pdata, const event *e) { return ((e - pdata->event_) & 1) != 0; }
inline int index_of(const unary_data *pdata, const task *t) { return static_cast<int>(t - pdata->tasks); }

/* Places t in the tree at rank with (est, dur): normal when required,
   gray otherwise. */
inline void place(unary_data *pdata, const task *t, int rank, long est)
{
  tlt_place(pdata, rank, est, t->dur, required(t) ? 1 : 2);
}

/* A gray task whose presence would make a required task impossible. */
inline void switch_off(unary_data *pdata, task *t, int rank)
{
  tlt_remove(pdata, rank);
  t->enable = 0;
}

inline void raise_lb(unary_data *pdata, int i, wide x)
{
  if (pdata->lb[i] < x)
    pdata->lb[i] = sweep_clamp(x);
}
inline void lower_ub(unary_data *pdata, int i, wide x)
{
  if (x < pdata->ub[i])
    pdata->ub[i] = sweep_clamp(x);
}

/* 1. Every required task j whose latest start lies before the earliest
   completion of i must precede i: i starts after theta's ECT without
   it. */
int detectable_forward(VREnv *env, unary_data *pdata)
{
  const int m = make_events(env, pdata, task_ect, task_lst);
  tlt_clear(pdata);
  placed_required req;
  for (int k = 0; k < m; k++) {
    const event *e = pdata->eventp[k];
    task *t = e->value.t;
    if (t->enable == 0)
      continue;
    if (is_start_like(pdata, e)) {
      place(pdata, t, t->est_rank, t->est);
      if (required(t))
        req.add(t);
      continue;
    }
    if (!req.other_than(t))
      continue;
    const wide x = tt_del_element_ect(pdata, t);
    raise_lb(pdata, index_of(pdata, t), x);
    if (task_lst(t) < x) {
      if (required(t))
        return 2;
      continue; /* an optional task that cannot run: unary_apply */
    }
    if (!required(t))
      continue;
    for (;;) {
      int gray;
      const wide y = tlt_del_element_ect(pdata, t, &gray);
      if (!(task_lst(t) < y) || gray < 0)
        break;
      switch_off(pdata, pdata->est_rank[gray], gray);
    }
  }
  return 0;
}

/* 2. The mirror: every required task whose earliest completion lies after
   the latest start of i must follow i. */
int detectable_backward(VREnv *env, unary_data *pdata)
{
  const int m = make_events(env, pdata, task_ect, task_lst);
  tlt_clear(pdata);
  placed_required req;
  for (int k = m - 1; k >= 0; k--) {
    const event *e = pdata->eventp[k];
    task *t = e->value.t;
    if (t->enable == 0)
      continue;
    if (!is_start_like(pdata, e)) {
      place(pdata, t, t->lct_rank, -t->lct);
      if (required(t))
        req.add(t);
      continue;
    }
    if (!req.other_than(t))
      continue;
    const wide x = tt_del_element_lst(pdata, t);
    lower_ub(pdata, index_of(pdata, t), x);
    if (x < task_ect(t)) {
      if (required(t))
        return 2;
      continue;
    }
    if (!required(t))
      continue;
    for (;;) {
      int gray;
      const wide y = tlt_del_element_lst(pdata, t, &gray);
      if (!(y < task_ect(t)) || gray < 0)
        break;
      switch_off(pdata, pdata->lct_rank[gray], gray);
    }
  }
  return 0;
}

/* 3. Not-last: the tasks whose latest start lies before lct(i) cannot all
   end by the latest start of i: i ends by the largest latest start among
   the required ones. */
int not_last(VREnv *env, unary_data *pdata)
{
  const int m = make_events(env, pdata, [](const task *t) { return wide{t->lct}; }, task_lst);
  tlt_clear(pdata);
  placed_required req;
  wide limit = SWEEP_MIN;
  const task *last = nullptr;
  for (int k = 0; k < m; k++) {
    const event *e = pdata->eventp[k];
    task *t = e->value.t;
    if (t->enable == 0)
      continue;
    if (is_start_like(pdata, e)) {
      place(pdata, t, t->est_rank, t->est);
      if (required(t)) {
        req.add(t);
        limit = task_lst(t);
      }
      last = t;
      continue;
    }
    if (!req.other_than(t))
      continue;
    if (task_lst(t) < tt_del_element_ect(pdata, t)) {
      lower_ub(pdata, index_of(pdata, t), limit);
      if (limit < task_ect(t) && required(t))
        return 2;
    } else if (required(t) && task_lst(last) < task_ect(t)) {
      /* Every task placed starts too late to follow i: a gray one whose
         presence would keep i from being last cannot run. */
      for (;;) {
        int gray;
        const wide y = tlt_del_element_ect(pdata, t, &gray);
        if (!(task_lst(t) < y) || gray < 0)
          break;
        switch_off(pdata, pdata->est_rank[gray], gray);
      }
    }
  }
  return 0;
}

/* 4. Not-first, the mirror: i starts at the smallest earliest completion
   among the required tasks that cannot all start after it. */
int not_first(VREnv *env, unary_data *pdata)
{
  const int m = make_events(env, pdata, task_ect, [](const task *t) { return wide{t->est}; });
  tlt_clear(pdata);
  placed_required req;
  wide limit = SWEEP_MAX;
  const task *last = nullptr;
  for (int k = m - 1; k >= 0; k--) {
    const event *e = pdata->eventp[k];
    task *t = e->value.t;
    if (t->enable == 0)
      continue;
    if (!is_start_like(pdata, e)) {
      place(pdata, t, t->lct_rank, -t->lct);
      if (required(t)) {
        req.add(t);
        limit = task_ect(t);
      }
      last = t;
      continue;
    }
    if (!req.other_than(t))
      continue;
    if (tt_del_element_lst(pdata, t) < task_ect(t)) {
      raise_lb(pdata, index_of(pdata, t), limit);
      if (task_lst(t) < limit && required(t))
        return 2;
    } else if (required(t) && task_lst(t) < task_ect(last)) {
      for (;;) {
        int gray;
        const wide y = tlt_del_element_lst(pdata, t, &gray);
        if (!(y < task_ect(t)) || gray < 0)
          break;
        switch_off(pdata, pdata->lct_rank[gray], gray);
      }
    }
  }
  return 0;
}

/* The required tasks of a rank array, in its order, into aux_rank. */
int required_in_order(unary_data *pdata, task **ranked)
{
  int f = 0;
  for (int r = 0; r < pdata->nbtasks; r++)
    if (required(ranked[r]))
      pdata->aux_rank[f++] = ranked[r];
  return f;
}

/* 5. Edge finding over the required tasks: taking them out of theta by
   descending lct, a task whose return would make theta end after the lct
   of what is left must follow all of it.  Sets ect to the required set's
   earliest completion. */
int edge_finding_forward(unary_data *pdata, long *ect)
{
  theta_lambda_node *root = &pdata->tree[1];
  tlt_clear(pdata);
  for (int r = 0; r < pdata->nbtasks; r++) {
    const task *t = pdata->est_rank[r];
    if (required(t))
      tlt_place(pdata, r, t->est, t->dur, tstate_empty);
  }
  tlt_bottom_up(pdata);
  *ect = root->theta.ECT;
  const int f = required_in_order(pdata, pdata->lct_rank);
  for (int l = 0; l + 1 < f; l++) {
    tlt_gray_activity(pdata, pdata->aux_rank[l]->est_rank);
    wide g = root->theta.ECT;
    const wide bound = pdata->aux_rank[l + 1]->lct;
    if (bound < g)
      return 2; /* overload */
    while (bound < root->lambda.ECT && root->lambda.grayECT >= 0) {
      const int rank = root->lambda.grayECT;
      task *h = pdata->est_rank[rank];
      raise_lb(pdata, index_of(pdata, h), g);
      if (task_lst(h) < g)
        return 2;
      tlt_remove(pdata, rank);
      g = root->theta.ECT;
    }
  }
  return 0;
}

/* 6. The mirror, by ascending est; sets lst to the required set's latest
   start. */
int edge_finding_backward(unary_data *pdata, long *lst)
{
  theta_lambda_node *root = &pdata->tree[1];
  tlt_clear(pdata);
  for (int r = 0; r < pdata->nbtasks; r++) {
    const task *t = pdata->lct_rank[r];
    if (required(t))
      tlt_place(pdata, r, -t->lct, t->dur, tstate_empty);
  }
  tlt_bottom_up(pdata);
  *lst = sweep_clamp(-wide{root->theta.ECT});
  const int f = required_in_order(pdata, pdata->est_rank);
  for (int l = 0; l + 1 < f; l++) {
    tlt_gray_activity(pdata, pdata->aux_rank[l]->lct_rank);
    wide g = -wide{root->theta.ECT};
    const wide bound = pdata->aux_rank[l + 1]->est;
    if (g < bound)
      return 2;
    while (-wide{root->lambda.ECT} < bound && root->lambda.grayECT >= 0) {
      const int rank = root->lambda.grayECT;
      task *u = pdata->lct_rank[rank];
      lower_ub(pdata, index_of(pdata, u), g);
      if (g < task_ect(u))
        return 2;
      tlt_remove(pdata, rank);
      g = -wide{root->theta.ECT};
    }
  }
  return 0;
}

/* Sorts the rank arrays by the tasks' current est (ascending) and lct
   (descending) and stores the ranks in the tasks. */
void rank_tasks(unary_data *pdata)
{
  const int n = pdata->nbtasks;
  for (int i = 0; i < n; i++)
    pdata->est_rank[i] = pdata->lct_rank[i] = &pdata->tasks[i];
  fd_qsort(pdata->est_rank, n, [](const task *a, const task *b) -> int {
    return a->est < b->est ? -1 : a->est > b->est ? 1 : 0;
  });
  fd_qsort(pdata->lct_rank, n, [](const task *a, const task *b) -> int {
    return a->lct > b->lct ? -1 : a->lct < b->lct ? 1 : 0;
  });
  for (int r = 0; r < n; r++) {
    pdata->est_rank[r]->est_rank = r;
    pdata->lct_rank[r]->lct_rank = r;
  }
}

/* ---- Precedence relations ---- */

struct precedences {
  unary_data *pdata;
  long *slot;     /* task index -> matrix slot, -1 (the record's pred array) */
  long *task_at;  /* matrix slot -> task index (the record's succ array) */
  int m;          /* slots in use */
  unsigned char *prec; /* m x m */
  bool recorded;

  task *t(int s) const { return &pdata->tasks[task_at[s]]; }
  unsigned char &at(int a, int b) { return prec[static_cast<std::size_t>(a) * m + b]; }
  bool before(int i, int j) const
  {
    const long a = slot[i], b = slot[j];
    return a >= 0 && b >= 0 && prec[static_cast<std::size_t>(a) * m + b] != 0;
  }

  /* Records that task i ends before task j starts (both run), and every
     consequence through the relations known: each task before i (or i)
     before j and each task after j.  A chain of relations that starts at
     a task that runs holds whatever the optional tasks along it do, so a
     consequence between two required tasks that contradicts the windows
     or the other direction is a failure.  A cycle through an optional
     task is none: the task's start may lie inside the other's run when it
     is left out.  2 on failure, else 0. */
  int add(int i, int j)
  {
    const int a = static_cast<int>(slot[i]), b = static_cast<int>(slot[j]);
    if (at(a, b))
      return 0;
    task *ti = t(a), *tj = t(b);
    if (task_lst(ti) < task_ect(tj))
      return 0; /* j cannot precede i anyway */
    if (required(ti) && required(tj) && (task_lst(tj) < task_ect(ti) || at(b, a)))
      return 2;
    recorded = true;
    for (int x = 0; x < m; x++) {
      if (x != a && !at(x, a))
        continue;
      for (int y = 0; y < m; y++) {
        if (y != b && !at(b, y))
          continue;
        if (x == y || at(x, y))
          continue;
        if (required(t(x)) && required(t(y)) && (at(y, x) || task_lst(t(y)) < task_ect(t(x))))
          return 2;
        at(x, y) = 1;
      }
    }
    return 0;
  }
};

/* The task index of a diffid in this call, -1 when not in it. */
inline int task_of(const unary_data *pdata, long id, int nbtotal)
{
  return id >= 0 && id < nbtotal ? static_cast<int>(pdata->id_map[id]) : -1;
}

/* Whether a difference variable's view was filled (an unused one is all
   zero: no bound word is 0). */
inline bool in_use(const dvar *d) { return d->min != FD_UNDEFINED; }

int precedence_relations(VREnv *env, unary_data *pdata, Dvar diffvar, diff_constraint *dc, int nbdiffs, int nbtotal)
{
  const int n = pdata->nbtasks;
  task *tasks = pdata->tasks;
  precedences p{pdata, pdata->pred, pdata->succ, 0, nullptr, false};
  for (int i = 0; i < n; i++)
    p.slot[i] = -1;
  for (int k = 0; k < nbdiffs; k++) {
    const int i = task_of(pdata, dc[k].si, nbtotal), j = task_of(pdata, dc[k].sj, nbtotal);
    if (i < 0 || j < 0 || i == j)
      continue;
    for (const int x : {i, j})
      if (p.slot[x] < 0) {
        p.slot[x] = p.m;
        p.task_at[p.m++] = x;
      }
  }
  if (p.m == 0 || p.m > PREC_CAP)
    return 0;
  const std::size_t bytes = static_cast<std::size_t>(p.m) * static_cast<std::size_t>(p.m);
  p.prec = static_cast<unsigned char *>(fd_malloc(env, bytes));
  std::memset(p.prec, 0, bytes);

  int rc = 0;
  /* 1. The relations the difference variables already decide. */
  for (int k = 0; k < nbdiffs && rc == 0; k++) {
    const int i = task_of(pdata, dc[k].si, nbtotal), j = task_of(pdata, dc[k].sj, nbtotal);
    if (i < 0 || j < 0 || i == j)
      continue;
    const dvar *d = &diffvar[k];
    if (!in_use(d))
      continue;
    const wide after = required(&tasks[j]) ? -wide{tasks[j].dur} : 0;
    if (fd_order(d->min) > after)
      rc = p.add(i, j);
    const wide before = required(&tasks[i]) ? wide{tasks[i].dur} : 0;
    if (rc == 0 && fd_order(d->max) < before)
      rc = p.add(j, i);
  }
  if (rc != 0 || !p.recorded) {
    env->dispatch_API_VOSTREL_H->pVR_free(p.prec);
    return rc;
  }

  /* 2. Chains: each task starts after all the required tasks that must
     precede it (in est order, the chain's earliest end) and ends before
     all that must follow it. */
  rank_tasks(pdata);
  for (int k = 0; k < n; k++) {
    const task *tk = &tasks[k];
    if (tk->enable == 0)
      continue;
    wide c = SWEEP_MIN;
    for (int r = 0; r < n; r++) {
      const task *o = pdata->est_rank[r];
      const int io = index_of(pdata, o);
      if (io == k || !required(o))
        continue;
      if (p.before(io, k) || task_lst(o) < task_ect(tk))
        c = o->dur + std::max(c, wide{o->est});
    }
    raise_lb(pdata, k, c);
    c = SWEEP_MAX;
    for (int r = 0; r < n; r++) {
      const task *o = pdata->lct_rank[r];
      const int io = index_of(pdata, o);
      if (io == k || !required(o))
        continue;
      if (p.before(k, io) || task_lst(tk) < task_ect(o))
        c = std::min(c, wide{o->lct}) - o->dur;
    }
    lower_ub(pdata, k, c);
  }

  /* 3. The difference variables of two required tasks whose order is
     decided by their windows. */
  for (int k = 0; k < nbdiffs; k++) {
    const int i = task_of(pdata, dc[k].si, nbtotal), j = task_of(pdata, dc[k].sj, nbtotal);
    if (i < 0 || j < 0 || i == j || !required(&tasks[i]) || !required(&tasks[j]) || !in_use(&diffvar[k]))
      continue;
    int r = 0;
    if (task_lst(&tasks[i]) < task_ect(&tasks[j]))
      r = dvar_fix_interval_t(&diffvar[k], fd_from_order(tasks[i].dur), atom_sup);
    if (r >= 0 && task_lst(&tasks[j]) < task_ect(&tasks[i]))
      r |= dvar_fix_interval_t(&diffvar[k], atom_inf, fd_from_order(-wide{tasks[j].dur}));
    if (r < 0) {
      rc = 2;
      break;
    }
    if (r > 0)
      rc |= 1;
  }
  env->dispatch_API_VOSTREL_H->pVR_free(p.prec);
  return rc;
}

int filter(VREnv *env, unary_data *pdata, Dvar diffvar, diff_constraint *dc, int nbdiffs, int nbtotal, long *lst,
           long *ect)
{
  const int n = pdata->nbtasks;
  for (int i = 0; i < n; i++) {
    pdata->lb[i] = pdata->tasks[i].est;
    pdata->ub[i] = pdata->tasks[i].lctmax;
  }
  long cursor = 0;
  tt_init_inorder(1, pdata->tt_map, &cursor, n);
  rank_tasks(pdata);
  if (detectable_forward(env, pdata) || detectable_backward(env, pdata) || not_last(env, pdata) ||
      not_first(env, pdata) || edge_finding_forward(pdata, ect) || edge_finding_backward(pdata, lst))
    return 2;
  int rc = unary_apply(env, pdata);
  if (rc != 0 || nbdiffs == 0)
    return rc;
  rc = precedence_relations(env, pdata, diffvar, dc, nbdiffs, nbtotal);
  if (rc & 2)
    return rc;
  return rc | unary_apply(env, pdata);
}

} // namespace

int unary_filtering_general(VREnv *env, worker *w, task *tasks, int n, int nbtotal, int flags, Dvar diffvar,
                            diff_constraint *dc, int nbdiffs, long *lst, long *ect, size_mem *mem)
{
  *lst = FD_SUP_L;
  *ect = FD_INF_L;
  if (n <= 0)
    return 0;
  if (n == 1 && (flags & DISCRETE_FIXED)) {
    if (required(tasks)) {
      *lst = sweep_clamp(task_lst(tasks));
      *ect = sweep_clamp(task_ect(tasks));
    }
    return 0;
  }
  /* Neither the task-interval arrays nor the edge matrix: the unary
     filtering reads neither. */
  unary_data *pdata = unary_alloc(env, w, tasks, n, nbtotal, flags & DISCRETE_FIXED, mem);
  const int rc = filter(env, pdata, diffvar, dc, nbdiffs, nbtotal, lst, ect);
  unary_free(env, pdata, mem);
  return rc;
}

int unary_apply(VREnv *env, unary_data *pdata)
{
  int rc = 0;
  for (int i = 0; i < pdata->nbtasks && !(rc & 2); i++) {
    task *t = &pdata->tasks[i];
    const long lb = pdata->lb[i], ub = pdata->ub[i];
    switch (t->enable) {
    case 2:
      if (t->est < lb || ub < t->lctmax) {
        t->est = lb;
        t->lctmax = ub;
        rc |= task_bound_update(env, t);
      }
      break;
    case 1:
      /* Only when the window left is shorter than the longest the task
         could run from its latest start: then its owner bounds its
         duration by it (0 when it cannot run at all). */
      if (wide{ub} - lb < wide{t->lctmax} - task_lst(t)) {
        t->est = lb;
        t->lctmax = ub;
        rc |= task_bound_update(env, t);
      }
      break;
    default:
      rc |= t->propagate(env, t);
      break;
    }
  }
  return rc;
}

int unary_prune_interval(VREnv *env, worker *w, task *t, long a, long b)
{
  if (b < a)
    return 0;
  const wide latest = wide{t->lctmax} - t->dur;
  if (a <= t->est && t->est <= b) {
    t->est = sweep_clamp(wide{b} + 1);
    return task_bound_update(env, t);
  }
  if (a <= latest && latest <= b) {
    t->lctmax = sweep_clamp(wide{a} + t->dur - 1);
    return task_bound_update(env, t);
  }
  if (t->est < a && b < latest)
    return t->prune_interval(env, t, a, b, w);
  return 0;
}

int unary_prune_value(VREnv *env, worker *w, task *t, long v) { return unary_prune_interval(env, w, t, v, v); }

int unary_prune_set(VREnv *env, worker *w, task *t, TAGGED set) { return t->prune_set(env, t, set, w); }
