/* theta_lambda.cpp: the theta-lambda tree of the unary-resource filtering
 * (see discrete.h).
 *
 * Tasks are known by a rank 0..n-1 in the order the caller sorted them
 * (ascending est, or ascending -lct for the mirrored problem).  The tree
 * is an implicit heap over pdata->tree: node 1 is the root, node v has the
 * children 2v and 2v+1, and pdata->tt_map gives each rank the node an
 * in-order walk of nodes 1..n meets in rank order, so that every task of a
 * node's left subtree ranks before the node's own task and every task of
 * its right subtree after it.  Nodes with 2v > n are leaves; nodes n+1 ..
 * 2n-1 stay cleared, so that every inner node has two children to read.
 *
 * Each node holds its own task (est, dur, state) and the aggregates of its
 * subtree: for the normal tasks (theta) their earliest completion ECT, the
 * sum of their durations DUR, and EST, the est of the task starting the
 * set that reaches ECT; for theta plus at most one gray task (lambda) the
 * largest such ECT and DUR, with the gray ranks responsible (-1: no gray
 * task does better than theta alone).  The root's values are the answers.
 *
 * Ties: in theta the right subtree wins over the node's own task and the
 * left subtree, the own task over the left subtree, so EST names the
 * latest-ranked task that starts a critical set.  In lambda a candidate
 * replaces an earlier one only when strictly larger.
 *
 * Sums of durations can pass 2^31 with wide windows: every sum is taken in
 * 64 bits and stored saturated at SWEEP_MAX.  A saturated value is above
 * every time bound, so comparing it with a time gives the true answer; it
 * and everything computed from it stay at or below the true value, so a
 * bound derived from it is weaker, never wrong.
 *
 * Callers: the unary filtering (unary.cpp).
 */
#include <algorithm>
#include <cstdint>

#include "discrete.h"

namespace {

using wide = std::int64_t;

inline long sat(wide v) { return v > SWEEP_MAX ? SWEEP_MAX : v < SWEEP_MIN ? SWEEP_MIN : static_cast<long>(v); }

inline bool is_leaf(const unary_data *pdata, long node) { return 2 * node > pdata->nbtasks; }

void tln_clear(theta_lambda_node &x)
{
  x.theta.dur = 0;
  x.theta.est = FD_INF_L;
  x.theta.ECT = FD_INF_L;
  x.theta.DUR = 0;
  x.theta.EST = FD_INF_L;
  x.theta.state = tstate_empty;
  x.lambda.ECT = FD_INF_L;
  x.lambda.DUR = 0;
  x.lambda.grayECT = -1;
  x.lambda.grayDUR = -1;
  x.lambda.gray = -1;
}

void tln_recompute_leaf(theta_lambda_node &x)
{
  theta_node &t = x.theta;
  lambda_node &l = x.lambda;
  if (t.state == tstate_normal) {
    t.ECT = sat(wide{t.est} + t.dur);
    t.EST = t.est;
    t.DUR = t.dur;
  } else {
    t.ECT = FD_INF_L;
    t.EST = FD_INF_L;
    t.DUR = 0;
  }
  if (t.state == tstate_gray) {
    l.ECT = sat(wide{t.est} + t.dur);
    l.DUR = t.dur;
    l.grayECT = l.grayDUR = l.gray;
  } else {
    l.ECT = t.ECT;
    l.DUR = t.DUR;
    l.grayECT = l.grayDUR = -1;
  }
}

/* Theta of inner node v from its children. */
void tn_recompute_node(theta_lambda_node *tree, long v)
{
  theta_node &x = tree[v].theta;
  const theta_node &L = tree[2 * v].theta;
  const theta_node &R = tree[2 * v + 1].theta;
  const bool normal = x.state == tstate_normal;
  const wide d = normal ? x.dur : 0;
  x.DUR = sat(L.DUR + d + R.DUR);
  const wide right = R.ECT;
  const wide own = normal ? wide{x.est} + x.dur + R.DUR : wide{FD_INF_L};
  const wide left = L.ECT + d + R.DUR;
  x.ECT = sat(std::max({right, own, left}));
  if (right >= own && right >= left)
    x.EST = R.EST;
  else if (own < left)
    x.EST = L.EST;
  else
    x.EST = x.est;
}

/* No gray task anywhere below v, or none that makes a difference: lambda
   is theta. */
bool lambda_is_theta(const theta_lambda_node *tree, long v)
{
  const lambda_node &L = tree[2 * v].lambda;
  const lambda_node &R = tree[2 * v + 1].lambda;
  return tree[v].lambda.gray == -1 && L.grayDUR == -1 && R.grayDUR == -1 && L.grayECT == -1 && R.grayECT == -1;
}

/* Lambda DUR and grayDUR of inner node v, theta already recomputed. */
void tln_recompute_dur(theta_lambda_node *tree, long v)
{
  theta_lambda_node &x = tree[v];
  const theta_lambda_node &L = tree[2 * v];
  const theta_lambda_node &R = tree[2 * v + 1];
  if (lambda_is_theta(tree, v)) {
    x.lambda.DUR = x.theta.DUR;
    x.lambda.grayDUR = -1;
    return;
  }
  const wide a = wide{L.theta.DUR} + R.lambda.DUR; /* the gray task on the right */
  const wide b = wide{R.theta.DUR} + L.lambda.DUR; /* the gray task on the left */
  const wide dur = x.theta.dur;
  wide best;
  int gray;
  switch (x.theta.state) {
  case tstate_normal:
    if (a < b)
      best = dur + b, gray = L.lambda.grayDUR;
    else
      best = dur + a, gray = R.lambda.grayDUR;
    break;
  case tstate_gray: {
    const wide g = wide{L.theta.DUR} + dur + R.theta.DUR; /* the own task as the gray one */
    if (a >= g && a >= b)
      best = a, gray = R.lambda.grayDUR;
    else if (b > g)
      best = b, gray = L.lambda.grayDUR;
    else
      best = g, gray = x.lambda.gray;
    break;
  }
  default:
    if (a < b)
      best = b, gray = L.lambda.grayDUR;
    else
      best = a, gray = R.lambda.grayDUR;
    break;
  }
  x.lambda.DUR = sat(best);
  x.lambda.grayDUR = gray;
}

/* Theta and lambda of inner node v from its children. */
void tln_recompute_node(theta_lambda_node *tree, long v)
{
  tn_recompute_node(tree, v);
  theta_lambda_node &x = tree[v];
  if (lambda_is_theta(tree, v)) {
    x.lambda.ECT = x.theta.ECT;
    x.lambda.DUR = x.theta.DUR;
    x.lambda.grayECT = x.lambda.grayDUR = -1;
    return;
  }
  tln_recompute_dur(tree, v);
  const theta_lambda_node &L = tree[2 * v];
  const theta_lambda_node &R = tree[2 * v + 1];
  const wide dur = x.theta.dur;
  const cplfd_tstate state = x.theta.state;

  /* 1. the best of the right subtree */
  wide e = R.lambda.ECT;
  int gray = R.lambda.grayECT;
  /* 2. the set starting with the node's own task */
  if (state != tstate_empty) {
    const bool own_gray = state == tstate_gray;
    const wide c = wide{x.theta.est} + dur + (own_gray ? R.theta.DUR : R.lambda.DUR);
    if (c > e)
      e = c, gray = own_gray ? x.lambda.gray : R.lambda.grayDUR;
  }
  /* 3. a set starting on the left with the gray task on the left */
  {
    const wide d = state == tstate_normal ? dur : 0;
    const wide c = L.lambda.ECT + d + R.theta.DUR;
    if (c > e)
      e = c, gray = L.lambda.grayECT;
  }
  /* 4. a set starting on the left with the gray task here or on the right */
  {
    wide c;
    int g = R.lambda.grayDUR;
    if (state == tstate_normal) {
      c = L.theta.ECT + dur + R.lambda.DUR;
    } else if (state == tstate_gray) {
      const wide here = dur + R.theta.DUR;
      if (here > R.lambda.DUR)
        c = L.theta.ECT + here, g = x.lambda.gray;
      else
        c = L.theta.ECT + wide{R.lambda.DUR};
    } else {
      c = L.theta.ECT + wide{R.lambda.DUR};
    }
    if (c > e)
      e = c, gray = g;
  }
  x.lambda.ECT = sat(e);
  x.lambda.grayECT = gray;
}

void tln_recompute(unary_data *pdata, long v)
{
  if (is_leaf(pdata, v))
    tln_recompute_leaf(pdata->tree[v]);
  else
    tln_recompute_node(pdata->tree, v);
}

/* ECT of theta without the task of this rank (placed with est, dur),
   walking from its node to the root; the tree is unchanged. */
long tt_del_element_common(unary_data *pdata, int rank, long est, long dur)
{
  const theta_lambda_node *tree = pdata->tree;
  const theta_node &root = tree[1].theta;
  long c = pdata->tt_map[rank];
  /* A task ranked before the start of the critical set is not in it:
     removing it leaves the ECT. */
  if (est < root.EST || tree[c].theta.state != tstate_normal)
    return root.ECT;
  wide value = FD_INF_L;
  if (!is_leaf(pdata, c)) {
    const theta_node &L = tree[2 * c].theta;
    const theta_node &R = tree[2 * c + 1].theta;
    value = std::max(wide{R.ECT}, wide{L.ECT} + R.DUR);
  }
  /* Going up, c's DUR still counts the task: take dur off it. */
  for (; c > 1; c /= 2) {
    const long p = c / 2;
    const theta_node &P = tree[p].theta;
    const bool normal = P.state == tstate_normal;
    const wide pd = normal ? P.dur : 0;
    const wide pe = normal ? P.est : FD_INF_L;
    if (c == 2 * p + 1) {
      const wide rest = wide{tree[c].theta.DUR} - dur;
      value = std::max({tree[2 * p].theta.ECT + pd + rest, pe + pd + rest, value});
    } else {
      const theta_node &R = tree[2 * p + 1].theta;
      value = std::max({value + pd + R.DUR, pe + pd + R.DUR, wide{R.ECT}});
    }
  }
  return sat(value);
}

/* Lambda ECT without the task of this rank, and its gray rank. */
long tlt_del_element_common(unary_data *pdata, int rank, long est, long /* dur */, int *gray)
{
  theta_lambda_node *tree = pdata->tree;
  const long node = pdata->tt_map[rank];
  const cplfd_tstate state = tree[node].theta.state;
  /* A normal task ranked before theta's critical set may still start the
     set reaching lambda's ECT (a gray task can make an earlier start
     worth more): the root's answer stands without it only when no gray
     task beats theta, and then theta's ECT without it is the same. */
  if (state == tstate_empty ||
      (state == tstate_normal && est < tree[1].theta.EST && tree[1].lambda.ECT == tree[1].theta.ECT)) {
    *gray = tree[1].lambda.grayECT;
    return tree[1].lambda.ECT;
  }
  const long own_est = tree[node].theta.est;
  const long own_dur = tree[node].theta.dur;
  tlt_remove(pdata, rank);
  *gray = tree[1].lambda.grayECT;
  const long ect = tree[1].lambda.ECT;
  tlt_place(pdata, rank, own_est, own_dur, state == tstate_gray ? 2 : 1);
  return ect;
}

} // namespace

void tt_init_inorder(long node, long *map, long *cursor, int n)
{
  if (node > n)
    return;
  tt_init_inorder(2 * node, map, cursor, n);
  map[(*cursor)++] = node;
  tt_init_inorder(2 * node + 1, map, cursor, n);
}

void tlt_clear(unary_data *pdata)
{
  for (long v = 1; v < 2 * static_cast<long>(pdata->nbtasks); v++)
    tln_clear(pdata->tree[v]);
}

void tlt_place(unary_data *pdata, int rank, long est, long dur, int how)
{
  const long node = pdata->tt_map[rank];
  theta_lambda_node &x = pdata->tree[node];
  x.theta.est = est;
  x.theta.dur = dur;
  x.theta.state = tstate_normal;
  x.lambda.gray = -1;
  if (how == tstate_empty)
    return;
  tlt_fix_path(pdata, node);
  if (how == tstate_gray)
    tlt_gray_activity(pdata, rank);
}

void tlt_remove(unary_data *pdata, int rank)
{
  const long node = pdata->tt_map[rank];
  tln_clear(pdata->tree[node]);
  tlt_fix_path(pdata, node);
}

void tlt_gray_activity(unary_data *pdata, int rank)
{
  theta_lambda_node *tree = pdata->tree;
  long v = pdata->tt_map[rank];
  tree[v].theta.state = tstate_gray;
  tree[v].lambda.gray = rank;
  if (is_leaf(pdata, v)) {
    tln_recompute_leaf(tree[v]);
    v /= 2;
  }
  /* Where theta alone reached lambda's ECT before, the task just grayed
     reaches it now (with it theta is what it was; no other gray task
     does better than before): only theta and lambda's DUR need work. */
  for (; v >= 1; v /= 2) {
    theta_lambda_node &x = tree[v];
    if (x.theta.ECT == x.lambda.ECT) {
      tn_recompute_node(tree, v);
      tln_recompute_dur(tree, v);
      x.lambda.grayECT = rank;
    } else {
      tln_recompute_node(tree, v);
    }
  }
}

void tlt_bottom_up(unary_data *pdata)
{
  for (long v = pdata->nbtasks; v >= 1; v--)
    tln_recompute(pdata, v);
}

void tlt_fix_path(unary_data *pdata, long node)
{
  for (long v = node; v >= 1; v /= 2)
    tln_recompute(pdata, v);
}

long tt_del_element_ect(unary_data *pdata, task *t)
{
  return tt_del_element_common(pdata, t->est_rank, t->est, t->dur);
}

long tt_del_element_lst(unary_data *pdata, task *t)
{
  return -tt_del_element_common(pdata, t->lct_rank, -t->lct, t->dur);
}

long tlt_del_element_ect(unary_data *pdata, task *t, int *gray)
{
  return tlt_del_element_common(pdata, t->est_rank, t->est, t->dur, gray);
}

long tlt_del_element_lst(unary_data *pdata, task *t, int *gray)
{
  return -tlt_del_element_common(pdata, t->lct_rank, -t->lct, t->dur, gray);
}
