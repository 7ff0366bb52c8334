// The theta-lambda tree of the unary-resource filtering, against brute
// force: random sequences of placing, graying, removing and bulk-loading
// tasks, after each of which the root's theta and lambda values, the gray
// task named responsible, and the four "without this task" queries must
// match what the task sets give directly.  The same sequences run in the
// mirrored use (est = -lct, answers as latest starts).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "discrete.h"

namespace theta_lambda_test {

namespace {

using wide = std::int64_t;

/* A working record holding only what the tree reads.  Node 0 (unused)
   and one node after the 2n the tree owns are poisoned: a read of either
   gives wild answers, a write past the end is seen by guard_intact. */
struct tree_record {
  std::vector<theta_lambda_node> nodes;
  std::vector<long> map;
  unary_data d{};

  static theta_lambda_node poison()
  {
    theta_lambda_node p{};
    p.theta = {777, 777, SWEEP_MAX - 1, 1 << 29, 999, tstate_normal};
    p.lambda = {SWEEP_MAX - 1, 1 << 29, 12345, 12345, 12345};
    return p;
  }
  explicit tree_record(int n) : nodes(2 * n + 1, poison()), map(n)
  {
    d.nbtasks = n;
    d.tree = nodes.data();
    d.tt_map = map.data();
    long cursor = 0;
    tt_init_inorder(1, map.data(), &cursor, n);
    EXPECT_EQ(cursor, n);
    tlt_clear(&d);
  }
  bool guard_intact() const
  {
    const theta_lambda_node p = poison();
    const theta_lambda_node &g = nodes.back();
    return g.theta.ECT == p.theta.ECT && g.theta.DUR == p.theta.DUR && g.lambda.ECT == p.lambda.ECT &&
           g.lambda.grayECT == p.lambda.grayECT;
  }
  const theta_lambda_node &root() const { return nodes[1]; }
};

/* One task as the tree sees it: its sort key (est, or -lct when
   mirrored) and duration. */
struct item {
  long key;
  long dur;
};

/* ECT of a set: the best over its members j of key_j plus the durations
   of the members whose key is at least key_j; inf when empty. */
wide ect_of(const std::vector<item> &items, const std::vector<int> &set)
{
  wide best = FD_INF_L;
  for (int j : set) {
    wide sum = items[j].key;
    for (int i : set)
      if (items[i].key >= items[j].key)
        sum += items[i].dur;
    best = std::max(best, sum);
  }
  return best;
}

enum state { empty, normal, gray };

struct model {
  std::vector<item> items;
  std::vector<state> st;

  std::vector<int> members(state s, int without = -1) const
  {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(st.size()); i++)
      if (st[i] == s && i != without)
        out.push_back(i);
    return out;
  }
  wide theta_ect(int without = -1) const { return ect_of(items, members(normal, without)); }
  /* ECT of theta plus gray task g. */
  wide with_gray(int g, int without = -1) const
  {
    std::vector<int> set = members(normal, without);
    set.push_back(g);
    return ect_of(items, set);
  }
  wide lambda_ect(int without = -1) const
  {
    wide best = theta_ect(without);
    for (int g : members(gray, without))
      best = std::max(best, with_gray(g, without));
    return best;
  }
};

/* The tasks of one script: ranks follow ascending key; the forward run
   gives each task est = key, the mirrored one lct = -key. */
struct script_tasks {
  std::vector<task> tasks;
  bool mirrored;
  script_tasks(const std::vector<item> &items, bool mirrored) : tasks(items.size()), mirrored(mirrored)
  {
    for (std::size_t r = 0; r < items.size(); r++) {
      task &t = tasks[r];
      t.dur = items[r].dur;
      if (mirrored) {
        t.lct = -items[r].key;
        t.lct_rank = static_cast<int>(r);
        t.est_rank = -1;
      } else {
        t.est = items[r].key;
        t.est_rank = static_cast<int>(r);
        t.lct_rank = -1;
      }
    }
  }
  /* The queries, turned back into the tree's own orientation. */
  wide tt_del(unary_data *d, int r) const
  {
    task *t = const_cast<task *>(&tasks[r]);
    return mirrored ? -wide{tt_del_element_lst(d, t)} : wide{tt_del_element_ect(d, t)};
  }
  wide tlt_del(unary_data *d, int r, int *g) const
  {
    task *t = const_cast<task *>(&tasks[r]);
    return mirrored ? -wide{tlt_del_element_lst(d, t, g)} : wide{tlt_del_element_ect(d, t, g)};
  }
};

/* Random keys in rank order (ties included), durations 0..7. */
std::vector<item> random_items(std::mt19937 &rng, int n)
{
  std::vector<item> items(n);
  std::uniform_int_distribution<long> key(-6, 24), dur(0, 7);
  for (item &it : items)
    it = {key(rng), dur(rng)};
  std::sort(items.begin(), items.end(), [](const item &a, const item &b) { return a.key < b.key; });
  return items;
}

std::string describe(const model &m)
{
  std::ostringstream s;
  const char *names[] = {"-", "N", "G"};
  for (std::size_t i = 0; i < m.items.size(); i++)
    s << " [" << i << ":" << m.items[i].key << "+" << m.items[i].dur << " " << names[m.st[i]] << "]";
  return s.str();
}

/* Every answer of the tree against the model. */
void check_tree(tree_record &tr, const model &m, const script_tasks &ts, const std::string &where)
{
  SCOPED_TRACE(where + describe(m));
  const theta_lambda_node &root = tr.root();
  ASSERT_EQ(root.theta.ECT, m.theta_ect()) << "root theta ECT";
  ASSERT_EQ(root.lambda.ECT, m.lambda_ect()) << "root lambda ECT";
  /* EST: the latest start of a set reaching theta's ECT (ties go to the
     later task), inf when theta is empty. */
  wide est = FD_INF_L;
  const std::vector<int> theta = m.members(normal);
  for (int j : theta) {
    wide sum = m.items[j].key;
    for (int i : theta)
      if (m.items[i].key >= m.items[j].key)
        sum += m.items[i].dur;
    if (sum == root.theta.ECT)
      est = std::max(est, wide{m.items[j].key});
  }
  ASSERT_EQ(root.theta.EST, est) << "root theta EST";
  const int g = root.lambda.grayECT;
  if (g == -1) {
    ASSERT_EQ(root.lambda.ECT, root.theta.ECT) << "no gray task named, yet lambda beats theta";
  } else {
    ASSERT_TRUE(g >= 0 && g < static_cast<int>(m.st.size()) && m.st[g] == gray) << "grayECT " << g;
    ASSERT_EQ(m.with_gray(g), root.lambda.ECT) << "the gray task named does not reach lambda's ECT";
  }

  const int n = static_cast<int>(m.st.size());
  for (int r = 0; r < n; r++) {
    /* Theta without r: r counts only when it is normal. */
    ASSERT_EQ(ts.tt_del(&tr.d, r), m.theta_ect(m.st[r] == normal ? r : -1)) << "theta without task " << r;

    /* Lambda without r (and r is no gray candidate either). */
    int who = -2;
    const wide got = ts.tlt_del(&tr.d, r, &who);
    const int without = m.st[r] == empty ? -1 : r;
    ASSERT_EQ(got, m.lambda_ect(without)) << "lambda without task " << r;
    if (who == -1) {
      ASSERT_EQ(got, m.theta_ect(without)) << "lambda without task " << r << ": no gray named, yet above theta";
    } else {
      ASSERT_TRUE(who >= 0 && who < n && who != r && m.st[who] == gray)
          << "lambda without task " << r << ": gray " << who;
      ASSERT_EQ(m.with_gray(who, without), got) << "lambda without task " << r << ": gray " << who;
    }
    /* The query leaves the tree as it found it. */
    ASSERT_EQ(tr.root().theta.ECT, m.theta_ect()) << "after the lambda query on " << r;
    ASSERT_EQ(tr.root().lambda.ECT, m.lambda_ect()) << "after the lambda query on " << r;
  }
  ASSERT_TRUE(tr.guard_intact()) << "a node past the tree was written";
}

/* One random script on n tasks: every step changes one task or rebuilds
   the whole tree in bulk, then everything is checked. */
void run_script(std::mt19937 &rng, int n, bool mirrored, int steps)
{
  model m{random_items(rng, n), std::vector<state>(n, empty)};
  const script_tasks ts(m.items, mirrored);
  tree_record tr(n);
  std::uniform_int_distribution<int> pick(0, n - 1), op(0, 9);
  for (int s = 0; s < steps; s++) {
    const int r = pick(rng);
    const item &it = m.items[r];
    std::string what;
    switch (op(rng)) {
    case 0:
    case 1:
    case 2: /* place normal, or gray straight away */
      if (m.st[r] != empty)
        continue;
      if (op(rng) < 4) {
        tlt_place(&tr.d, r, it.key, it.dur, 2);
        m.st[r] = gray;
        what = "place gray ";
      } else {
        tlt_place(&tr.d, r, it.key, it.dur, 1);
        m.st[r] = normal;
        what = "place normal ";
      }
      break;
    case 3:
    case 4:
    case 5: /* theta to lambda */
      if (m.st[r] != normal)
        continue;
      tlt_gray_activity(&tr.d, r);
      m.st[r] = gray;
      what = "gray ";
      break;
    case 6:
    case 7:
    case 8:
      if (m.st[r] == empty)
        continue;
      tlt_remove(&tr.d, r);
      m.st[r] = empty;
      what = "remove ";
      break;
    default: /* the bulk load the edge finding uses */
      tlt_clear(&tr.d);
      for (int k = 0; k < n; k++)
        if (m.st[k] != empty)
          tlt_place(&tr.d, k, m.items[k].key, m.items[k].dur, 0);
      tlt_bottom_up(&tr.d);
      for (int k = 0; k < n; k++)
        if (m.st[k] == gray)
          tlt_gray_activity(&tr.d, k);
      what = "rebuild ";
      break;
    }
    check_tree(tr, m, ts, what + std::to_string(r) + (mirrored ? " (mirrored)" : ""));
    if (::testing::Test::HasFatalFailure())
      return;
  }
}

TEST(ThetaLambda, InorderMapPutsSmallerRanksLeftAndLargerRanksRight)
{
  for (int n = 1; n <= 12; n++) {
    std::vector<long> map(n, -1);
    long cursor = 0;
    tt_init_inorder(1, map.data(), &cursor, n);
    ASSERT_EQ(cursor, n);
    std::vector<int> rank_of(n + 1, -1);
    for (int r = 0; r < n; r++) {
      ASSERT_TRUE(map[r] >= 1 && map[r] <= n && rank_of[map[r]] == -1) << "n=" << n << " rank " << r;
      rank_of[map[r]] = r;
    }
    /* Every node below v: on v's left it ranks lower, on its right
       higher. */
    for (long v = 1; v <= n; v++)
      for (long u = v + 1; u <= n; u++) {
        long c = u;
        while (c / 2 > v)
          c /= 2;
        if (c / 2 != v)
          continue; /* not below v */
        if (c == 2 * v) {
          EXPECT_LT(rank_of[u], rank_of[v]) << "n=" << n << " node " << u << " left of " << v;
        } else {
          EXPECT_GT(rank_of[u], rank_of[v]) << "n=" << n << " node " << u << " right of " << v;
        }
      }
  }
}

TEST(ThetaLambda, RandomScriptsMatchBruteForce)
{
  std::mt19937 rng(4902);
  for (int n = 1; n <= 9; n++)
    for (int round = 0; round < 40; round++) {
      SCOPED_TRACE("n=" + std::to_string(n) + " round " + std::to_string(round));
      run_script(rng, n, false, 60);
      if (HasFatalFailure())
        return;
    }
}

TEST(ThetaLambda, MirroredScriptsMatchBruteForce)
{
  std::mt19937 rng(4903);
  for (int n = 1; n <= 9; n++)
    for (int round = 0; round < 25; round++) {
      SCOPED_TRACE("n=" + std::to_string(n) + " round " + std::to_string(round));
      run_script(rng, n, true, 60);
      if (HasFatalFailure())
        return;
    }
}

// A normal task ranked before theta's critical set can still start the set
// that reaches lambda's ECT: here t (0+5) and u (20+5) are normal, g (1+20)
// gray.  Theta's ECT 25 is reached from u alone, but with g the best set
// starts at t: 0+5+20+5 = 30.  Without t lambda's ECT is only 1+20+5 = 26,
// and answering 30 would switch off g for a task that fits after it.
TEST(ThetaLambda, LambdaWithoutATaskBeforeThetasCriticalSetLeavesItsLambdaContributionOut)
{
  tree_record tr(3);
  std::vector<task> tasks(3);
  const long est[] = {0, 1, 20}, dur[] = {5, 20, 5};
  for (int r = 0; r < 3; r++) {
    tasks[r].est = est[r];
    tasks[r].dur = dur[r];
    tasks[r].est_rank = r;
  }
  tlt_place(&tr.d, 0, est[0], dur[0], 1);
  tlt_place(&tr.d, 1, est[1], dur[1], 2);
  tlt_place(&tr.d, 2, est[2], dur[2], 1);
  ASSERT_EQ(tr.root().theta.ECT, 25);
  ASSERT_EQ(tr.root().theta.EST, 20);
  ASSERT_EQ(tr.root().lambda.ECT, 30);
  EXPECT_EQ(tt_del_element_ect(&tr.d, &tasks[0]), 25);
  int g = -2;
  EXPECT_EQ(tlt_del_element_ect(&tr.d, &tasks[0], &g), 26);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(tr.root().lambda.ECT, 30) << "the tree is restored";
  EXPECT_EQ(tr.root().lambda.grayECT, 1);
}

// Durations that add up past 2^31 saturate instead of wrapping round to
// a small (or negative) completion time.
TEST(ThetaLambda, HugeDurationsSaturate)
{
  tree_record tr(4);
  std::vector<task> tasks(4);
  for (int r = 0; r < 4; r++) {
    tasks[r].est = FD_SUP_L - 4 + r;
    tasks[r].dur = FD_SUP_L;
    tasks[r].est_rank = r;
    tlt_place(&tr.d, r, tasks[r].est, tasks[r].dur, r == 3 ? 2 : 1);
  }
  EXPECT_EQ(tr.root().theta.ECT, SWEEP_MAX);
  EXPECT_EQ(tr.root().lambda.ECT, SWEEP_MAX);
  EXPECT_GT(tt_del_element_ect(&tr.d, &tasks[0]), FD_SUP_L);
  int g = -2;
  EXPECT_GT(tlt_del_element_ect(&tr.d, &tasks[1], &g), FD_SUP_L);
}

} // namespace

} // namespace theta_lambda_test
