// The slack filtering of the discrete-resource engine (step 10 of its
// entry, with every duration and height fixed), with the test playing the
// owner of the tasks as in discrete_entry_test.cpp: random small instances
// whose free area is small, against brute force (soundness, failures only
// without a schedule), under packable-length callbacks that answer sup, a
// simple upper bound and the exact length: the entry looped to its
// fixpoint, the slack filtering alone looped to its fixpoint, and each
// stage alone against every schedule; then the helpers against every
// start, the stages' rules on cases built to catch their faults, and the
// regressions (areas beyond 32 bits, a flow task covering both instants, a
// task spanning a step, tall tasks in the fill, the packable-length tables
// as cumulative builds them on stretches closed at one end).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "discrete.h"
#include "fd_kernel_fixture.h"
#include "heavy_tests.h"
#include "packable.h"
#include "profile.h"
#include "task_owner.h"

namespace slack_test {

namespace {

using namespace cumulative_owner;

/* ---- Packable lengths ---- */

/* A true upper bound of the packable length for the owner's tasks (all
   that can run, at their longest): in a stretch of length L of a strip of
   height h leaving at most loss free, every column holds a set of tasks
   no higher than h (so loses at least h minus the best such sum), the
   tasks bring at most their area, and a column without a task loses h. */
long lh_true(VREnv *, long loss, long h, int)
{
  if (h <= 0)
    return FD_SUP_L;
  wide area = 0, durs = 0;
  std::vector<char> reach(static_cast<std::size_t>(h) + 1, 0);
  reach[0] = 1;
  for (const owner &o : *owners) {
    if (!o.can_run() || o.res > h)
      continue;
    area += wide{*o.durs.rbegin()} * o.res;
    durs += *o.durs.rbegin();
    for (long x = h; x >= o.res; x--)
      reach[x] = reach[x] || reach[x - o.res];
  }
  long best = h;
  while (!reach[best])
    best--;
  wide len = std::min((area + loss) / h, durs + loss / h);
  if (best < h)
    len = std::min<wide>(len, loss / (h - best));
  return static_cast<long>(std::min<wide>(len, FD_SUP_L - 1));
}

/* The exact packable length for the owner's tasks (all that can run, at
   their longest), as the tables of packable lengths mean it: the longest
   stretch [0, L) of a strip of height h that the tasks fill, each used at
   most once as one piece, cut only by the stretch's ends (the closed
   variant: not at its start), leaving at most loss free.  Built from the
   left: at the first column not yet closed, a task starts there (at
   column 0 of the open variant, any part of it), or the column is closed
   with what it leaves free.  Per problem, cached. */
std::map<std::tuple<long, long, int>, long> exact_cache;

long lh_exact(VREnv *, long loss, long h, int closed)
{
  if (h <= 0)
    return FD_SUP_L;
  const auto key = std::make_tuple(loss, h, closed);
  if (const auto it = exact_cache.find(key); it != exact_cache.end())
    return it->second;
  std::vector<long> dur, res;
  long most = loss / h + 1;
  for (const owner &o : *owners)
    if (o.can_run() && o.res <= h) {
      dur.push_back(*o.durs.rbegin());
      res.push_back(o.res);
      most += *o.durs.rbegin();
    }
  const int n = static_cast<int>(dur.size());
  std::vector<long> usage(static_cast<std::size_t>(most) + 8, 0);
  std::vector<char> used(n, 0);
  long best = 0;
  std::function<void(long, long, int)> go = [&](long col, long left, int from) {
    best = std::max(best, col);
    if (col >= most)
      return;
    for (int t = from; t < n; t++) {
      if (used[t] || usage[col] + res[t] > h)
        continue;
      for (long l = col == 0 && !closed ? 1 : dur[t]; l <= dur[t]; l++) {
        bool fits = true;
        for (long x = col; x < col + l && x < most && fits; x++)
          fits = usage[x] + res[t] <= h;
        if (!fits)
          continue;
        for (long x = col; x < col + l && x < most; x++)
          usage[x] += res[t];
        used[t] = 1;
        go(col, left, t + 1);
        used[t] = 0;
        for (long x = col; x < col + l && x < most; x++)
          usage[x] -= res[t];
      }
    }
    if (h - usage[col] <= left)
      go(col + 1, left - (h - usage[col]), 0);
  };
  go(0, loss, 0);
  exact_cache[key] = best;
  return best;
}

/* ---- The fixture ---- */

constexpr int SLACK = DISCRETE_TASK_INTERVALS | DISCRETE_FIXED;

struct SlackEntry : owner_fixture {
  void load(const problem &p)
  {
    exact_cache.clear();
    owner_fixture::load(p);
  }

  int call(int flags, lh_method *lh)
  {
    std::vector<task> ts = records();
    if (ts.empty())
      return 0;
    return call_on(ts, flags, lh);
  }

  /* 0 at the fixpoint, 2 on a failure. */
  int fixpoint(int flags, lh_method *lh)
  {
    return fixpoint_of([&] { return call(flags, lh); });
  }
};

/* ---- Random instances with little free area ---- */

/* Three to six tasks of fixed sizes over a short horizon, made from a
   schedule packed at random (so their energy is close to the area), each
   start domain the task's start in that schedule and values around it,
   with holes; now and then the schedule's start taken out (the instance
   may have no schedule left), a task that may be left out, a start before
   the horizon; kind 1 and 3 add a chain of equal tasks with relations
   that keep their starts in order (the lex chains), kind 2 and 3 widen
   the start domains (fewer compulsory parts: the parallel conflicts). */
problem slack_problem(std::mt19937 &rng, int kind)
{
  auto uni = [&](long a, long b) { return std::uniform_int_distribution<long>(a, b)(rng); };
  problem p;
  const long cap = uni(1, 4), H = uni(3, 8);
  p.limit = {uni(0, 1) ? cap : uni(0, cap), cap};
  const int n = static_cast<int>(uni(3, 6));
  std::vector<long> usage(H, 0);
  auto fits = [&](long s, long d, long r) {
    for (long x = s; x < s + d; x++)
      if (x < 0 || x >= H || usage[x] + r > cap)
        return false;
    return true;
  };
  auto add = [&](long s, long d, long r, bool optional) {
    owner o;
    o.durs = optional ? std::set<long>{0, d} : std::set<long>{d};
    o.res = r;
    const long spread = kind >= 2 ? 6 : 3;
    const long lo = s - uni(0, spread), hi = s + uni(0, spread);
    for (long v = lo; v <= hi; v++)
      if (v == s || uni(0, 2) > 0)
        o.starts.insert(std::max(v, -1L));
    if (o.starts.size() > 1 && uni(0, 9) == 0)
      o.starts.erase(s);
    o.emax = *o.starts.rbegin() + d;
    if (!o.normalize())
      return;
    if (!optional)
      for (long x = s; x < s + d; x++)
        usage[x] += r;
    p.tasks.push_back(o);
  };
  if (kind & 1) {
    const long d = uni(1, 2), r = uni(1, cap);
    long s = uni(0, 1);
    for (int k = static_cast<int>(uni(2, 4)); k > 0 && fits(s, d, r); k--, s += d + uni(0, 1)) {
      add(s, d, r, false);
      if (p.tasks.size() >= 2) {
        const int j = static_cast<int>(p.tasks.size()) - 1;
        p.relations.push_back({j - 1, j, uni(0, d), uni(d, 2 * H)});
      }
    }
  }
  for (int tries = 0; static_cast<int>(p.tasks.size()) < n && tries < 80; tries++) {
    const long d = uni(1, std::min<long>(4, H)), r = uni(1, cap), s = uni(0, H - d);
    if (uni(0, 11) == 0)
      add(s, d, r, true);
    else if (fits(s, d, r))
      add(s, d, r, false);
  }
  p.lower = {0, uni(0, 2)};
  p.upper = {H - uni(0, 1), H};
  return p;
}

long shift_of(int round)
{
  static constexpr long shifts[4] = {0, SMALL_MAX - 40, 0, SMALL_MIN + 10};
  return shifts[round % 4];
}

/* The packable-length callback of a round: sup, a true bound or the exact
   length in turn. */
lh_method *lh_of(int round) { return round % 3 == 0 ? lh_sup : round % 3 == 1 ? lh_true : lh_exact; }

/* Every start inside the horizon: the starts before it and the ends after
   it taken out, the tasks left with none dropped, and the relations of a
   dropped index (with only_required, also those of a task that may be
   left out). */
void inside_horizon(problem &p, bool only_required)
{
  for (owner &o : p.tasks) {
    std::erase_if(o.starts, [&](long v) { return v < p.lower.lo; });
    o.emax = std::min(o.emax, p.upper.hi);
  }
  std::erase_if(p.tasks, [](owner &o) { return !o.normalize(); });
  std::erase_if(p.relations, [&](const relation &r) {
    return r.i >= static_cast<int>(p.tasks.size()) || r.j >= static_cast<int>(p.tasks.size()) ||
           (only_required && (!p.tasks[r.i].required() || !p.tasks[r.j].required()));
  });
}

/* Looped to its fixpoint with the slack filtering on (and the knapsack
   flag now and then, which raises least losses by the heights that can
   share a column), the entry keeps every start and duration some schedule
   uses and fails only when there is none, under a callback answering sup
   and one answering a true bound.  Against the same loop without the
   slack filtering, it must find something more now and then (else the
   test would prove nothing). */
TEST_F(SlackEntry, KeepsEverySolutionAndFailsOnlyWithoutOne)
{
  std::mt19937 rng(5101);
  int failures = 0, more = 0, more_true = 0;
  for (int round = 0; round < random_rounds(6000); round++) {
    problem p = slack_problem(rng, round % 4);
    shift(p, shift_of(round));
    const std::string what = "round " + std::to_string(round) + "\n" + describe(p);
    const supports s = brute_force(p);
    lh_method *const lh = lh_of(round);
    const int flags = SLACK | (round % 5 == 0 ? DISCRETE_KNAPSACK : 0);

    load(p);
    const int rc = fixpoint(flags, lh);
    const std::vector<owner> with = own;
    if (rc == 2) {
      failures++;
      EXPECT_FALSE(s.feasible) << "failed, but a schedule exists\n" << what;
    } else if (s.feasible) {
      expect_tasks_kept(s, what);
    }
    /* without the slack filtering */
    load(p);
    const int plain = fixpoint(DISCRETE_FIXED, lh);
    bool stronger = rc == 2 && plain != 2;
    for (std::size_t i = 0; i < own.size() && rc != 2 && plain != 2; i++)
      stronger = stronger || !own[i].same(with[i]);
    (lh == lh_sup ? more : more_true) += stronger;
  }
  EXPECT_GT(failures, random_rounds(500));
  /* tiny instances leave the slack filtering little the cheaper steps
     have not found */
  EXPECT_GT(more + more_true, random_rounds(10));
}

/* The slack filtering alone, looped to its fixpoint on the same kind of
   instances (every start inside the horizon), so that no cheaper step of
   the entry prunes first: each of its rules meets many more cases.  The
   precedence chains' graph is made first, as the entry's step 7 does. */
TEST_F(SlackEntry, AloneKeepsEverySolution)
{
  std::mt19937 rng(5102);
  int failures = 0, pruned = 0;
  for (int round = 0; round < random_rounds(6000); round++) {
    problem p = slack_problem(rng, round % 4);
    inside_horizon(p, false);
    if (p.tasks.empty())
      continue;
    shift(p, shift_of(round));
    const std::string what = "round " + std::to_string(round) + "\n" + describe(p);
    const supports s = brute_force(p);
    lh_method *const lh = lh_of(round);
    const int flags = SLACK | (round % 5 == 0 ? DISCRETE_KNAPSACK : 0);
    load(p);
    int rc = 0;
    for (int calls = 0; calls < 500; calls++) {
      bool changed = false;
      if (!relations_bounds(&changed)) {
        rc = 2;
        break;
      }
      std::vector<task> ts = records();
      const int n = static_cast<int>(ts.size());
      w->numstack_end = nullptr;
      unary_data *pdata =
          unary_alloc(&env, w, ts.data(), n, static_cast<int>(own.size()), DISCRETE_ALLOC_EDGES, &mem[0]);
      long est0 = SWEEP_MAX, lct0 = SWEEP_MIN, durmax = 0;
      for (const task &t : ts) {
        est0 = std::min(est0, t.est);
        lct0 = std::max(lct0, t.lctmax);
        durmax = std::max(durmax, t.enable == 2 ? t.dur : 0L);
      }
      pdata->limit = p.limit.hi;
      /* no disjunctive pairs known (the entry's step 3 finds them) */
      std::fill(pdata->edge, pdata->edge + n * n, 0L);
      int r = dc.empty() || n < 2 ? 0 : precedence_filtering(&env, pdata, static_cast<int>(own.size()), dv.data(),
                                                               &limitvar, dc.data(), static_cast<int>(dc.size()));
      if (r == 0)
        r = slack_filtering(&env, pdata, w, &limitvar, est0, lct0, durmax, lh, flags, nullptr, &mem[1],
                            static_cast<int>(dc.size()));
      unary_free(&env, pdata, &mem[0]);
      rc = r & 2;
      if (rc || (r == 0 && !changed))
        break;
    }
    if (rc == 2) {
      failures++;
      EXPECT_FALSE(s.feasible) << "failed, but a schedule exists\n" << what;
      continue;
    }
    if (s.feasible)
      expect_tasks_kept(s, what);
    for (std::size_t i = 0; i < own.size(); i++)
      pruned += !own[i].same(p.tasks[i]);
  }
  EXPECT_GT(failures, random_rounds(300));
  EXPECT_GT(pruned, random_rounds(2000));
}

/* ---- The helpers ---- */

/* A record of one owner's task, for the helpers. */
struct SlackHelpers : SlackEntry {
  std::vector<task> ts;
  TAGGED set = 0;
  task *one(const char *spec)
  {
    problem p;
    p.tasks = {parse_owner(spec)};
    load(p);
    ts = records();
    w->numstack_end = nullptr;
    set = own_is_interval(&env, &ts[0]) ? 0 : own_set(&env, &ts[0], w);
    return &ts[0];
  }
};

/* Overlaps, columns and inclusion against the start values one by one. */
TEST_F(SlackHelpers, OverlapsColumnsAndInclusionAgainstEveryStart)
{
  const char *specs[] = {"0..10/4 h1", "2,3,7..9/3 h2", "0,5,10/2 h1", "4/3 h1", "1..3,8/5 h1"};
  for (const char *spec : specs) {
    task *t = one(spec);
    const std::set<long> starts = own[0].starts;
    for (long a = -2; a <= 16; a++) {
      const bool cross = std::any_of(starts.begin(), starts.end(), [&](long s) { return s <= a && a < s + t->dur; });
      EXPECT_EQ(task_can_cross_column(t, set, a), cross) << spec << " column " << a;
      for (long b = a; b <= 17; b++) {
        long best = 0;
        bool inside = false;
        for (const long s : starts) {
          best = std::max(best, std::max(0L, std::min(s + t->dur, b) - std::max(s, a)));
          inside = inside || (a <= s && s + t->dur <= b);
        }
        EXPECT_EQ(task_max_intersection(t, set, a, b), best) << spec << " [" << a << ", " << b << ")";
        EXPECT_EQ(task_can_be_included(t, set, a, b), inside) << spec << " [" << a << ", " << b << ")";
        if (set != 0) {
          const bool meets = std::any_of(starts.begin(), starts.end(), [&](long s) { return a <= s && s <= b; });
          EXPECT_EQ(intersects_interval(set, a, b), meets) << spec << " " << a << ".." << b;
        }
      }
    }
  }
}

/* Removing the starts that overlap [a, b) by lmax or more, and nothing
   more. */
TEST_F(SlackHelpers, MustOverlapLessThan)
{
  struct overlap_case {
    const char *spec;
    long lmax, a, b;
    int rc;
    const char *starts;
  };
  const overlap_case cases[] = {
      {"0..10/4 h1", 2, 3, 6, 1, "0,5..10"},
      {"0..10/4 h1", 1, 3, 6, 1, "6..10"},
      {"0..10/4 h1", 5, 3, 6, 0, "0..10"},  /* longer than the task */
      {"0..10/4 h1", 4, 3, 6, 0, "0..10"},  /* longer than the stretch */
      {"2..4/4 h1", 1, 0, 20, 2, ""},       /* every start overlaps */
      {"0,4,9/3 h1", 3, 4, 7, 1, "0,9"},
  };
  for (const overlap_case &c : cases) {
    task *t = one(c.spec);
    EXPECT_EQ(must_overlap_less_than(&env, w, t, c.lmax, c.a, c.b), c.rc) << c.spec;
    if (c.rc != 2) {
      EXPECT_EQ(text(own[0].starts), c.starts) << c.spec;
    }
  }
}

/* The least loss of a strip by bisection on a callback; no bound from the
   callback at sup or beyond what it can be asked; the answer above up,
   never a wrapped number, when no loss up to up reaches the length. */
long lh_half(VREnv *, long loss, long, int) { return loss / 2 + 1; }
long lh_third(VREnv *, long loss, long, int) { return loss / 3 + 1; }
long lh_capped(VREnv *, long loss, long, int) { return loss >= 1000000 ? FD_SUP_L : 3; }

TEST_F(SlackHelpers, LeastLossByBisection)
{
  EXPECT_EQ(get_minloss(&env, lh_half, 5, 0, 20, 3, 20, 0), 8);
  EXPECT_EQ(get_minloss(&env, lh_half, 5, 11, 20, 3, 20, 0), 11); /* low already reaches */
  EXPECT_EQ(get_minloss(&env, lh_half, 50, 0, 20, 3, 20, 0), 21);
  EXPECT_EQ(get_minloss(&env, lh_half, 5, 9, 8, 3, 20, 0), 21);   /* low above up */
  EXPECT_EQ(get_minloss(&env, lh_half, 5, 0, 20, 0, 20, 0), 0);   /* no free height: sup */
  EXPECT_EQ(get_minloss(&env, lh_capped, 5, 0, 5000000, 3, 5000000, 1), 1000000);
  /* slack and bounds beyond 32 bits: the answer for those losses is no
     bound, and "unreachable" is one more than the slack, not a wrap */
  const wide big = wide{1} << 40;
  EXPECT_EQ(get_minloss(&env, lh_third, wide{1} << 33, 0, big, 3, big, 0), wide{LONG_MAX} + 1);
  /* an answer of sup is no bound either */
  EXPECT_EQ(get_minloss(&env, lh_half, wide{1} << 33, 0, big, 3, big, 0), 2 * (wide{FD_SUP_L} - 1));
  EXPECT_GT(get_minloss(&env, lh_half, 50, 0, 20, 3, LONG_MAX, 0), 20);
}

/* chain_min_overlap against every placement of n equal tasks started in
   order with at most gap / res side by side in the stretch [0, 30): the
   latest start it gives is never above the least one a placement bringing
   to_fill needs, and equal to it. */
TEST_F(SlackHelpers, ChainMinOverlapAgainstPlacements)
{
  for (long n = 1; n <= 3; n++)
    for (long dur = 1; dur <= 3; dur++)
      for (long res = 1; res <= 2; res++)
        for (long gap = 0; gap <= 4; gap++) {
          const long k = gap / res;
          /* least latest start over the placements, per area brought */
          std::vector<long> least(n * dur * res + 1, LONG_MAX);
          std::vector<long> s(n);
          std::function<void(int, long)> go = [&](int x, long from) {
            if (x == n) {
              long area = 0;
              bool ok = true;
              for (long col = 0; col < 30 && ok; col++) {
                long on = 0;
                for (long y = 0; y < n; y++)
                  on += s[y] <= col && col < s[y] + dur;
                ok = on <= k;
                area += on * res;
              }
              if (!ok)
                return;
              for (long a = 0; a <= area; a++)
                least[a] = std::min(least[a], s[n - 1]);
              return;
            }
            for (long v = from; v <= 12; v++) {
              s[x] = v;
              go(x + 1, v);
            }
          };
          go(0, -dur);
          for (long fill = 1; fill <= n * dur * res + 1; fill++) {
            long tasks = -1, columns = -1;
            const bool ok = chain_min_overlap(fill, n, dur, res, gap, &tasks, &columns);
            const std::string what = "n " + std::to_string(n) + " dur " + std::to_string(dur) + " res " +
                                     std::to_string(res) + " gap " + std::to_string(gap) + " fill " +
                                     std::to_string(fill);
            if (fill > n * dur * res || least[fill] == LONG_MAX) {
              EXPECT_FALSE(ok) << what;
              continue;
            }
            ASSERT_TRUE(ok) << what;
            EXPECT_EQ(columns + (tasks - 1) * dur, least[fill]) << what;
          }
        }
}

/* ---- The stages on states built by hand ---- */

/* A run's state as slack_filtering makes it, from a problem and a
   horizon: one step per date of the compulsory parts. */
struct SlackSteps : SlackEntry {
  std::vector<task> ts;
  unary_data *pdata = nullptr;
  size_mem sm{0, nullptr};
  slack_data sd{};
  std::vector<long> date, height;
  std::vector<wide> minloss, maxloss;
  std::vector<TAGGED> starts;

  slack_data *state(const problem &p, long est0, long lct0, lh_method *lh, int flags)
  {
    load(p);
    ts = records();
    w->numstack_end = nullptr;
    const int n = static_cast<int>(ts.size());
    pdata = unary_alloc(&env, w, ts.data(), n, n, DISCRETE_ALLOC_EDGES, &sm);
    pdata->limit = p.limit.hi;
    for (int i = 0; i < n; i++)
      pdata->pred[i] = pdata->succ[i] = -1;
    std::set<long> dates{est0, lct0};
    wide energy = 0;
    for (const task &t : ts) {
      energy += t.enable == 2 ? wide{t.dur} * t.res : 0;
      if (t.enable == 2 && t.lct - t.dur < t.est + t.dur)
        for (const long x : {t.lct - t.dur, t.est + t.dur})
          if (est0 < x && x < lct0)
            dates.insert(x);
    }
    date.assign(dates.begin(), dates.end());
    height.assign(date.size(), 0);
    for (std::size_t k = 0; k + 1 < date.size(); k++)
      for (const task &t : ts)
        if (t.enable == 2 && t.lct - t.dur <= date[k] && date[k] < t.est + t.dur)
          height[k] += t.res;
    minloss.assign(date.size(), 0);
    maxloss.assign(date.size(), 0);
    starts.assign(n, 0);
    for (int i = 0; i < n; i++)
      if (!own_is_interval(&env, &ts[i]))
        starts[i] = own_set(&env, &ts[i], w);
    sd = slack_data{};
    sd.env = &env;
    sd.w = w;
    sd.pdata = pdata;
    sd.limitvar = &limitvar;
    sd.lh = lh;
    sd.flags = flags;
    sd.est0 = est0;
    sd.lct0 = lct0;
    sd.cap = p.limit.hi;
    sd.slack = sd.resslack = wide{p.limit.hi} * (lct0 - est0) - energy;
    sd.starts = starts.data();
    sd.nsteps = static_cast<int>(date.size()) - 1;
    sd.date = date.data();
    sd.height = height.data();
    sd.minloss = minloss.data();
    sd.maxloss = maxloss.data();
    return &sd;
  }
  void TearDown() override
  {
    if (pdata != nullptr)
      unary_free(&env, pdata, &sm);
    SlackEntry::TearDown();
  }
};

problem tasks_of(const std::vector<const char *> &tasks, long cap)
{
  return cumulative_owner::tasks_of(tasks, {cap, cap});
}

/* With no slack every step's largest loss is 0, and the fill forces into
   each free stretch what it needs of the tasks that can bring it: the
   free stretch [0, 2) of height 2 beside a full [2, 6) takes the only task
   that can bring it anything.  Then, with the stretch needing 4 and two
   tasks (2 x 2 high 2, 2 x 2 high 1) bringing 4 + 2, the taller one must
   bring at least 2: one column. */
TEST_F(SlackSteps, NoSlackFillsEveryFreeStretch)
{
  slack_data *s = state(tasks_of({"2/4 h2", "0..4/2 h2"}, 2), 0, 6, lh_sup, SLACK);
  ASSERT_EQ(s->slack, 0);
  ASSERT_EQ(compulsory_profile_minloss(s), 0);
  for (int i = 0; i < s->nsteps; i++)
    EXPECT_EQ(s->maxloss[i], 0) << "step " << i;
  EXPECT_EQ(compulsory_profile_fill(s, 0), 1);
  EXPECT_EQ(text(own[1].starts), "0");
  unary_free(&env, pdata, &sm);

  /* [2, 6) and [6, 8) full with the fixed tasks; no loss allowed (as if
     the rest of a longer horizon were filled exactly) */
  s = state(tasks_of({"2/4 h2", "6/2 h2", "0..5/2 h2", "0..5/2 h1"}, 2), 0, 8, lh_sup, SLACK);
  s->slack = s->resslack = 0;
  ASSERT_EQ(compulsory_profile_minloss(s), 0);
  EXPECT_EQ(compulsory_profile_fill(s, 0), 1);
  EXPECT_EQ(text(own[2].starts), "0..1");
  unary_free(&env, pdata, &sm);

  /* Two tasks taller than half the gap (2 of 3) never stand side by side:
     together they bring at most 2 x 2 of the 6 needed, so the low one
     must bring its 2, and either tall one is enough beside it (leaving one
     out, the other tall one still brings 4: neither is forced). */
  s = state(tasks_of({"2/4 h3", "0..4/2 h2", "0..4/2 h2", "0..4/2 h1"}, 3), 0, 8, lh_sup, SLACK);
  s->maxloss[0] = s->resslack = 0;
  EXPECT_EQ(compulsory_profile_fill(s, 0), 1);
  EXPECT_EQ(text(own[1].starts), "0..4");
  EXPECT_EQ(text(own[2].starts), "0..4");
  EXPECT_EQ(text(own[3].starts), "0");
}

/* The packable lengths bound the fill: a free height of 3 over [0, 2)
   that no loss may be left in.  Only the task of height 3 fills a column;
   above the task of height 1 a strip of height 2 remains that nothing can
   fill (nothing else is lower than 3), so it keeps out of the stretch:
   not at the step's closed start, and no overlap at all.  Without packable
   lengths only the tall task is forced in. */
TEST_F(SlackSteps, PackableLengthsBoundTheFill)
{
  const problem p = tasks_of({"0..2/2 h3", "0..2/2 h1", "2/2 h3"}, 3);
  slack_data *s = state(p, 0, 4, lh_exact, SLACK);
  s->maxloss[0] = s->resslack = 0;
  EXPECT_EQ(compulsory_profile_fill(s, 0), 1);
  EXPECT_EQ(text(own[0].starts), "0");
  EXPECT_EQ(text(own[1].starts), "2");
  unary_free(&env, pdata, &sm);
  s = state(p, 0, 4, lh_sup, SLACK);
  s->maxloss[0] = s->resslack = 0;
  EXPECT_EQ(compulsory_profile_fill(s, 0), 1);
  EXPECT_EQ(text(own[0].starts), "0");
  EXPECT_EQ(text(own[1].starts), "0..2");
  unary_free(&env, pdata, &sm);

  /* heights 2 only under a free height of 3: no column can be filled */
  s = state(tasks_of({"0..2/2 h2", "0..2/2 h2"}, 3), 0, 4, lh_exact, SLACK);
  s->maxloss[0] = s->resslack = 0;
  EXPECT_EQ(compulsory_profile_fill(s, 0), 2);
}

/* The surface check: the tasks of height 3 need 12 units of area where
   the profile leaves 3 free, and only [3, 6) does (3 x 3): failure, though
   the energy fits the horizon. */
TEST_F(SlackSteps, SurfaceOfTheTallTasksFails)
{
  slack_data *s = state(tasks_of({"0/3 h1", "0..4/2 h3", "0..4/2 h3"}, 3), 0, 6, lh_sup, SLACK);
  ASSERT_GE(s->slack, 0);
  EXPECT_EQ(parallel_conflicts(s), 2);
  unary_free(&env, pdata, &sm);
  /* one of them fits: no failure */
  s = state(tasks_of({"0/3 h1", "0..4/2 h3", "0..4/1 h3"}, 3), 0, 6, lh_sup, SLACK);
  EXPECT_NE(parallel_conflicts(s), 2);
  unary_free(&env, pdata, &sm);
  /* the task of height 3 needs 6 of the 9 units of [3, 6): one of height
     2 may overlap it by one unit only (by two it would take 4) */
  s = state(tasks_of({"0/3 h1", "0..4/2 h3", "0..4/2 h2"}, 3), 0, 6, lh_sup, SLACK);
  EXPECT_EQ(parallel_conflicts(s), 1);
  EXPECT_EQ(text(own[2].starts), "0..2");
  EXPECT_EQ(text(own[1].starts), "0..4");
}

/* Slices: under a free height of 3 no two tasks of height 2 stand side
   by side, so three of them (3 long each) need 9 columns of [0, 8); their
   area (18 of 24) would fit. */
TEST_F(SlackSteps, SlicesOfSideBySideTasksFail)
{
  slack_data *s = state(tasks_of({"0..5/3 h2", "0..5/3 h2", "0..5/3 h2"}, 3), 0, 8, lh_sup, SLACK);
  EXPECT_EQ(parallel_conflicts(s), 2);
  unary_free(&env, pdata, &sm);
  s = state(tasks_of({"0..5/3 h2", "0..5/3 h2", "0..6/2 h2"}, 3), 0, 8, lh_sup, SLACK);
  EXPECT_EQ(parallel_conflicts(s), 0);
}

/* Two instants: a task that must cover one of the columns 2 and 5 may
   cover both (started at 2, 4 long), so it is also one that can fill the
   columns beyond the flow: with no slack and the columns' room 2 against
   a flow of 1, no failure (the one schedule: 2 at 2, the two short ones
   at 0 and 1, the last at 6). */
TEST_F(SlackSteps, TwoInstantsCountAFlowTaskCoveringBoth)
{
  const problem p = tasks_of({"0..3/4 h1", "0..1/1 h1", "0..1/1 h1", "6/1 h1"}, 1);
  slack_data *s = state(p, 0, 7, lh_sup, SLACK);
  ASSERT_EQ(s->slack, 0);
  EXPECT_EQ(compulsory_profile_2instants(s, 3, 5), 0);
  EXPECT_TRUE(brute_force(p).feasible);
}

/* Two instants: the columns 1 and 4 each have room 1 beside the fixed
   parts, and three tasks of height 1 must each cover one of them (too
   long to fit between, started anywhere from 0 to 4): failure.  The
   entry finds it only with the slack filtering. */
TEST_F(SlackSteps, TwoInstantsFail)
{
  const problem p = tasks_of({"0/2 h1", "4/2 h1", "0..4/3 h1", "0..4/3 h1", "0..4/3 h1"}, 2);
  slack_data *s = state(p, 0, 7, lh_sup, SLACK);
  EXPECT_EQ(compulsory_profile_2instants(s, 2, 4), 2);
  unary_free(&env, pdata, &sm);
  pdata = nullptr;

  problem q = p;
  q.lower = {0, 0};
  q.upper = {7, 7};
  load(q);
  EXPECT_EQ(fixpoint(DISCRETE_FIXED, lh_sup), 0);
  load(q);
  EXPECT_EQ(fixpoint(SLACK, lh_sup), 2);
  EXPECT_FALSE(brute_force(q).feasible);

  /* two of them fit, one per column */
  s = state(tasks_of({"0/2 h1", "4/2 h1", "0..4/3 h1", "0..4/3 h1"}, 2), 0, 7, lh_sup, SLACK);
  EXPECT_EQ(compulsory_profile_2instants(s, 2, 4), 0);
}

/* With the knapsack flag a step of free height 5 where only heights 3 and
   3 can stand loses at least 2 per column: its least loss 8 over [0, 4),
   where without the flag the losses' sum gives only 3. */
TEST_F(SlackSteps, HeightsThatCannotFillAColumn)
{
  const problem p = tasks_of({"4/1 h5", "0..2/2 h3", "0..2/2 h3", "5..7/1 h5"}, 5);
  slack_data *s = state(p, 0, 8, lh_sup, SLACK | DISCRETE_KNAPSACK);
  ASSERT_EQ(s->slack, 18);
  ASSERT_EQ(compulsory_profile_minloss(s), 0);
  EXPECT_EQ(s->minloss[0], 8);
  EXPECT_EQ(s->resslack, 10);
  unary_free(&env, pdata, &sm);
  s = state(p, 0, 8, lh_sup, SLACK);
  ASSERT_EQ(compulsory_profile_minloss(s), 0);
  EXPECT_EQ(s->minloss[0], 3);
  EXPECT_EQ(s->resslack, 15);
  unary_free(&env, pdata, &sm);

  /* A task that can cover the step [5, 6) (free 1) without starting or
     ending inside it (started at 4, 3 long) can fill it: no loss forced
     there (counting only the tasks that start or end inside gave 1, and
     every schedule loses 0 there). */
  s = state(tasks_of({"4..5/2 h1", "0/4 h2", "1..4/3 h1"}, 2), 0, 7, lh_sup, SLACK | DISCRETE_KNAPSACK);
  ASSERT_EQ(s->date[2], 5);
  ASSERT_EQ(compulsory_profile_minloss(s), 0);
  EXPECT_EQ(s->minloss[2], 0);
}

/* A chain of three equal tasks (2 x 1) must fill [0, 6) of height 1 with
   no loss: the first two must bring 4 before the third starts, the last
   two 4 after the first starts. */
TEST_F(SlackSteps, LexChainStartsLateEnoughAndEndsEarlyEnough)
{
  slack_data *s = state(tasks_of({"0..8/2 h1", "0..8/2 h1", "0..8/2 h1"}, 1), 0, 10, lh_sup, SLACK);
  pdata->pred[1] = 0;
  pdata->pred[2] = 1;
  pdata->succ[0] = 1;
  pdata->succ[1] = 2;
  s->chains = true;
  s->nbdiffs = 2;
  date = {0, 6, 10};
  height = {0, 1, 0};
  s->nsteps = 2;
  s->date = date.data();
  s->height = height.data();
  s->maxloss[0] = 0;
  EXPECT_EQ(compulsory_profile_fill_lex_chain(s, 0), 1);
  EXPECT_EQ(text(own[0].starts), "0..2");
  EXPECT_EQ(text(own[1].starts), "0..4");
  EXPECT_EQ(text(own[2].starts), "2..8");
}

/* Stairs of the fixed tasks: [0, 2) at height 2 then [2, 4) at height 1
   (capacity 3), the other task starting at 1 or 2 across 2, no loss
   allowed (as if the rest of a longer horizon were filled exactly): it
   cannot bring the 3 units [0, 3) leaves free.  With one more task that
   can reach [0, 4) they can. */
TEST_F(SlackSteps, StairsOfTheFixedTasks)
{
  slack_data *s = state(tasks_of({"0/2 h1", "0/4 h1", "1..2/2 h1"}, 3), 0, 6, lh_sup, SLACK);
  s->slack = s->resslack = 0;
  EXPECT_EQ(consecutive_stairs(s), 2);
  unary_free(&env, pdata, &sm);
  s = state(tasks_of({"0/2 h1", "0/4 h1", "1..2/2 h1", "1..3/2 h1"}, 3), 0, 6, lh_sup, SLACK);
  s->slack = s->resslack = 0;
  EXPECT_EQ(consecutive_stairs(s), 0);
}

/* ---- Each stage alone against every schedule ---- */

/* The schedules of the required tasks (the others left out), as start
   vectors (-1 for a task left out); at most `most` of them. */
std::vector<std::vector<long>> schedules(const problem &p, std::size_t most)
{
  const int n = static_cast<int>(p.tasks.size());
  std::vector<std::vector<long>> out;
  std::vector<long> s(n, -1);
  std::map<long, long> usage;
  std::function<void(int)> go = [&](int k) {
    if (out.size() >= most)
      return;
    if (k == n) {
      out.push_back(s);
      return;
    }
    const owner &o = p.tasks[k];
    if (!o.required()) {
      go(k + 1);
      return;
    }
    const long d = *o.durs.begin();
    for (const long v : o.starts) {
      s[k] = v;
      bool ok = v >= p.lower.lo && wide{v} + d <= std::min(o.emax, p.upper.hi);
      for (const relation &r : p.relations)
        if (ok && std::max(r.i, r.j) == k)
          ok = r.lo <= s[r.j] - s[r.i] && s[r.j] - s[r.i] <= r.hi;
      for (long x = v; ok && x < v + d; x++)
        ok = usage[x] + o.res <= p.limit.hi;
      if (!ok)
        continue;
      for (long x = v; x < v + d; x++)
        usage[x] += o.res;
      go(k + 1);
      for (long x = v; x < v + d; x++)
        usage[x] -= o.res;
    }
    s[k] = -1;
  };
  go(0);
  return out;
}

/* On random instances with at least one schedule, each stage run on its
   own (on a fresh state, every rule it has reached): the stairs and the
   two instants never fail, and with the parallel conflicts, the fill of
   every step and the lex chains keep every start some schedule uses;
   every schedule's loss in each step lies between the step's least and
   largest loss. */
TEST_F(SlackSteps, EachStageKeepsEverySchedule)
{
  std::mt19937 rng(5103);
  int rounds = 0, pruned = 0, tight = 0, lex = 0;
  for (int round = 0; round < random_rounds(3000); round++) {
    problem p = slack_problem(rng, round % 4);
    inside_horizon(p, true);
    if (p.tasks.empty())
      continue;
    const auto all = schedules(p, 20000);
    if (all.empty() || all.size() >= 20000)
      continue;
    rounds++;
    const std::string what = "round " + std::to_string(round) + "\n" + describe(p);
    lh_method *const lh = lh_of(round);
    const int flags = SLACK | (round % 5 < 2 ? DISCRETE_KNAPSACK : 0);
    long est0 = LONG_MAX, lct0 = LONG_MIN, durmax = 0;
    for (const owner &o : p.tasks)
      if (o.can_run()) {
        est0 = std::min(est0, *o.starts.begin());
        lct0 = std::max(lct0, o.emax);
        durmax = std::max(durmax, o.required() ? o.min_positive() : 0L);
      }
    /* the tasks' records are in owner order (every task here can run) */
    auto kept = [&](const char *stage) {
      for (std::size_t i = 0; i < own.size(); i++) {
        pruned += !own[i].same(p.tasks[i]);
        for (const auto &sched : all)
          if (sched[i] >= 0 && !own[i].starts.count(sched[i])) {
            ADD_FAILURE() << stage << ": start " << sched[i] << " of task " << i << " lost\n" << what;
            return;
          }
      }
    };
    auto fresh = [&]() {
      if (pdata != nullptr)
        unary_free(&env, pdata, &sm);
      slack_data *s = state(p, est0, lct0, lh, flags);
      s->durmax = durmax;
      s->nbdiffs = static_cast<int>(dc.size());
      return s;
    };
    slack_data *s = fresh();
    EXPECT_NE(consecutive_stairs(s), 2) << what;
    s = fresh();
    EXPECT_NE(parallel_conflicts(s), 2) << what;
    kept("parallel conflicts");
    /* after a pruning the state is made again (the stages read the profile
       as it was made) */
    s = fresh();
    for (int a = 1; a < s->nsteps; a++)
      for (int b = a + 1; b < s->nsteps && s->date[b] < s->date[a] + durmax; b++) {
        const long inf = s->date[a], sup = s->date[b];
        const int rc = compulsory_profile_2instants(s, inf, sup);
        EXPECT_NE(rc, 2) << inf << ", " << sup << "\n" << what;
        kept("two instants");
        if (rc != 0) {
          p.tasks = own;
          s = fresh();
          a = 0;
          break;
        }
      }

    /* The precedence chains first (to their fixpoint: the lex chains read
       their graph), then the losses. */
    auto losses = [&]() {
      for (;;) {
        slack_data *st = fresh();
        /* no disjunctive pairs known (the entry's step 3 finds them) */
        std::fill(pdata->edge, pdata->edge + own.size() * own.size(), 0L);
        if (!dc.empty()) {
          const int r = precedence_filtering(&env, pdata, static_cast<int>(own.size()), dv.data(), &limitvar,
                                             dc.data(), static_cast<int>(dc.size()));
          EXPECT_NE(r, 2) << what;
          kept("precedence chains");
          if (r != 0) {
            p.tasks = own;
            continue;
          }
          st->chains = true;
        }
        EXPECT_EQ(compulsory_profile_minloss(st), 0) << what;
        return st;
      }
    };
    s = losses();
    for (const auto &sched : all) {
      std::map<long, long> usage;
      for (std::size_t i = 0; i < sched.size(); i++)
        if (sched[i] >= 0)
          for (long x = sched[i]; x < sched[i] + *p.tasks[i].durs.rbegin(); x++)
            usage[x] += p.tasks[i].res;
      for (int i = 0; i < s->nsteps; i++) {
        wide loss = 0;
        for (long x = s->date[i]; x < s->date[i + 1]; x++)
          loss += p.limit.hi - usage[x];
        ASSERT_LE(s->minloss[i], loss) << "step " << i << "\n" << what;
        ASSERT_GE(s->maxloss[i], loss) << "step " << i << "\n" << what;
      }
    }
    tight += s->resslack < s->slack;
    for (int q = 0; q < s->nsteps; q++) {
      int rc = compulsory_profile_fill(s, q);
      EXPECT_NE(rc, 2) << "step " << q << "\n" << what;
      kept("fill");
      if (rc == 0 && s->chains) {
        rc = compulsory_profile_fill_lex_chain(s, q);
        EXPECT_NE(rc, 2) << "step " << q << "\n" << what;
        kept("lex chains");
        lex += rc == 1;
      }
      if (rc != 0) {
        p.tasks = own;
        s = losses();
        q = -1;
      }
    }
  }
  EXPECT_GT(rounds, random_rounds(1500));
  EXPECT_GT(pruned, random_rounds(1000));
  EXPECT_GT(tight, random_rounds(500));
  EXPECT_GT(lex, random_rounds(10));
}

/* ---- The packable-length tables as cumulative builds them ---- */

/* The tables of fd_lh_init for a problem's tasks, as cumulative builds
   them when it is posted: every task that can run (at its longest), the
   slack of the tasks' window under the capacity, the window's length as
   bblength, heights 1..capacity, 1000 backtracks and 2 failures.  The
   callback answers sup where cumulative's does: no tables, a height they
   do not cover, a loss above their slack, an entry at the cap. */
struct built_tables {
  std::vector<long> open, closed;
  wide sigma = -1;
  long height = 0, length = 0;
};
built_tables tables_now;

long lh_tables(VREnv *, long loss, long h, int closed)
{
  const built_tables &t = tables_now;
  if (t.sigma < 0 || h <= 0 || h > t.height || loss > t.sigma)
    return FD_SUP_L;
  const long v = (closed ? t.closed : t.open)[static_cast<std::size_t>(h - 1)];
  return v >= t.length ? FD_SUP_L : v;
}

struct SlackTables : SlackEntry {
  void build_tables(const problem &p)
  {
    tables_now = built_tables{};
    std::vector<lhs> rects;
    wide est = LONG_MAX, lct = LONG_MIN, energy = 0;
    for (const owner &o : p.tasks) {
      if (!o.can_run())
        continue;
      rects.push_back(lhs{*o.durs.rbegin(), o.res, 0});
      energy += wide{*o.durs.rbegin()} * o.res;
      est = std::min<wide>(est, *o.starts.begin());
      lct = std::max<wide>(lct, o.emax);
    }
    const long cap = p.limit.hi;
    const wide slack = wide{cap} * (lct - est) - energy;
    if (rects.empty() || slack < 0 || lct <= est || cap < 1)
      return;
    tables_now.open.assign(static_cast<std::size_t>(cap), 0);
    tables_now.closed.assign(static_cast<std::size_t>(cap), 0);
    tables_now.sigma = slack;
    tables_now.height = cap;
    tables_now.length = static_cast<long>(lct - est);
    w->numstack_end = nullptr;
    fd_init_profile(&env);
    fd_lh_init(&env, w, slack, 0, 1, tables_now.length, cap, static_cast<int>(rects.size()), rects.data(),
               tables_now.open.data(), tables_now.closed.data(), 1000, 2);
    fd_init_profile(&env); /* the pool's cells lie on the number stack */
  }
};

/* A box of width W and height cap cut at random into up to n rectangles
   (each cut across one picked at random), one of them now and then left
   out; each a task of its width and height, started where it lies in the
   box (the schedule, *sched) or, seven times in ten, free over the box's
   width. */
problem box_problem(std::mt19937 &rng, std::vector<long> *sched)
{
  auto uni = [&](long a, long b) { return std::uniform_int_distribution<long>(a, b)(rng); };
  const long cap = uni(2, 31), W = uni(5, 34);
  const int n = static_cast<int>(uni(3, 14));
  struct rect {
    long x, w, y, h;
  };
  std::vector<rect> rs{{0, W, 0, cap}};
  while (static_cast<int>(rs.size()) < n) {
    const std::size_t i = static_cast<std::size_t>(uni(0, static_cast<long>(rs.size()) - 1));
    const rect r = rs[i];
    if (uni(0, 1) == 0 && r.w >= 2) {
      const long c = uni(1, r.w - 1);
      rs[i] = {r.x, c, r.y, r.h};
      rs.push_back({r.x + c, r.w - c, r.y, r.h});
    } else if (r.h >= 2) {
      const long c = uni(1, r.h - 1);
      rs[i] = {r.x, r.w, r.y, c};
      rs.push_back({r.x, r.w, r.y + c, r.h - c});
    } else if (r.w < 2) {
      break; /* a unit square: the box may be cut no further here */
    }
  }
  if (rs.size() > 3 && uni(0, 3) == 0)
    rs.erase(rs.begin() + uni(0, static_cast<long>(rs.size()) - 1));
  problem p;
  p.limit = {cap, cap};
  sched->clear();
  for (const rect &r : rs) {
    owner o;
    o.durs = {r.w};
    o.res = r.h;
    if (uni(0, 9) < 3)
      o.starts = {r.x};
    else
      for (long v = 0; v + r.w <= W; v++)
        o.starts.insert(v);
    o.emax = *o.starts.rbegin() + r.w;
    p.tasks.push_back(o);
    sched->push_back(r.x);
  }
  return p;
}

/* Fault: the tables' closed entries counted only strips holding every
   task used, but the slack filtering asks for stretches closed at one end
   (the first and the last step, a step that no task longer than 1 can
   straddle at one end), where a task may run on past the other end: too
   short, they failed problems with schedules and took starts of all their
   schedules away.  The entry's fixpoint, under the tables built at
   posting, keeps a known schedule: of the cases (each of which it failed,
   or lost a start of the schedule), and of problems cut from a box, at
   posting and with half the starts fixed to the schedule. */
TEST_F(SlackTables, KeepAScheduleOfStretchesClosedAtOneEnd)
{
  struct known {
    std::vector<const char *> tasks;
    long cap;
    std::vector<long> sched;
  } cases[] = {
      {{"0/7 h2", "7/1 h1", "0..4/4 h2", "0..4/4 h2"}, 4, {0, 7, 0, 4}},    // first step
      {{"1/7 h2", "0/1 h1", "0..4/4 h2", "0..4/4 h2"}, 4, {1, 0, 4, 0}},    // last step
      {{"1/3 h1", "0..2/2 h2", "0..2/2 h3", "0..2/2 h5"}, 6, {1, 0, 0, 2}}, // first step
      {{"0/3 h1", "0..2/2 h2", "0..2/2 h3", "0..2/2 h5"}, 6, {0, 2, 2, 0}}, // last step
  };
  auto keeps = [&](const problem &p, const std::vector<long> &sched, const std::string &what) {
    load(p);
    const int rc = fixpoint(SLACK, lh_tables);
    bool kept = rc != 2;
    for (std::size_t i = 0; i < own.size() && kept; i++)
      kept = own[i].starts.count(sched[i]) > 0;
    EXPECT_TRUE(kept) << "a schedule lost (rc " << rc << ")\n" << what;
    return kept;
  };
  for (const known &c : cases) {
    const problem p = tasks_of(c.tasks, c.cap);
    build_tables(p);
    keeps(p, c.sched, describe(p));
  }
  std::mt19937 rng(52108);
  std::vector<long> sched;
  int lost = 0;
  for (int round = 0; round < 400 && lost < 5; round++) {
    problem p = box_problem(rng, &sched);
    build_tables(p);
    const std::string what = "round " + std::to_string(round) + "\n" + describe(p);
    lost += !keeps(p, sched, what);
    std::vector<std::size_t> order(p.tasks.size());
    for (std::size_t i = 0; i < order.size(); i++)
      order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t k = 0; k < order.size() / 2; k++) {
      owner &o = p.tasks[order[k]];
      o.starts = {sched[order[k]]};
      o.emax = sched[order[k]] + *o.durs.begin();
    }
    lost += !keeps(p, sched, what + "  half the starts fixed\n" + describe(p));
  }
}

/* ---- 64-bit areas ---- */

/* The tasks given as text, with capacity cap, over the horizon [0, end). */
problem over_horizon(const std::vector<const char *> &tasks, long cap, long end)
{
  problem p = tasks_of(tasks, cap);
  p.lower = {0, 0};
  p.upper = {end, end};
  return p;
}

/* A horizon of area above 2^32 (capacity 65536 over 65600 points) with a
   few small tasks: S and the losses wrap in 32 bits (to a small slack
   that the free steps' losses overrun: a false failure); exact, nothing
   fails (the record's slack, clamped to 32 bits, would fail it too), and
   the timetable's holes are all that goes.  Then tasks exactly filling an
   area above 2^31: S = 0, the one schedule kept. */
TEST_F(SlackEntry, AreasBeyond32Bits)
{
  const problem p = over_horizon({"0..65590/10 h2", "0..65590/10 h3", "100/5 h65536"}, 65536, 65600);
  load(p);
  EXPECT_EQ(fixpoint(SLACK, lh_sup), 0);
  EXPECT_EQ(text(own[0].starts), "0..90,105..65590");
  load(p);
  EXPECT_EQ(fixpoint(SLACK, lh_true), 0);

  /* capacity 40000 over [0, 60000) = 2.4e9: two fixed tasks fill all but
     [20000, 40000) at full height, which the third (20000 x 40000) must
     take */
  const problem q = over_horizon({"0/20000 h40000", "40000/20000 h40000", "0..40000/20000 h40000"}, 40000, 60000);
  load(q);
  EXPECT_EQ(fixpoint(SLACK, lh_sup), 0);
  EXPECT_EQ(text(own[2].starts), "20000");
}

} // namespace

} // namespace slack_test
