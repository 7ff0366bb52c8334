// The discrete-resource engine's entry on one cumulative resource, with
// the test playing the owner of the tasks (a set of possible starts, a set
// of possible durations, 0 among them for a task that may be left out, a
// fixed height, a latest end), of the capacity, of the horizon variables
// and of the precedence relations, looping the entry to its fixpoint as an
// owner does.  Random small instances against brute force (soundness), the
// fixpoint against plain timetable and energy checks (strength), and the
// rules one by one on cases built to catch their faults: the horizon and
// energy check, the compulsory-part profile and the timetable, ends and
// starts against compulsory parts, disjunctive pairs and the clique, the
// precedence chains, and the energy reasoning over task intervals.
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
#include <vector>

#include "discrete.h"
#include "fd_kernel_fixture.h"
#include "heavy_tests.h"
#include "task_owner.h"

namespace discrete_entry_test {

namespace {

using namespace cumulative_owner;

/* ---- The fixture ---- */

struct DiscreteEntry : owner_fixture {
  void TearDown() override
  {
    release_buffers();
    owner_fixture::TearDown();
  }
  void release_buffers()
  {
    for (size_mem &m : mem) {
      if (m.size > 0)
        api->pVR_free(m.mem);
      m = size_mem{0, nullptr};
    }
  }
  void use_kept_buffers()
  {
    release_buffers();
    keep_buffers = true;
    for (size_mem &m : mem)
      m = size_mem{8, api->pVR_malloc(8)};
  }

  /* The engine's flags: DISCRETE_FIXED when every task handed over has
     one duration. */
  int flags_for(const std::vector<task> &ts, int extra) const
  {
    bool fixed = true;
    for (const task &t : ts)
      fixed = fixed && of(&t).durs.size() == 1;
    return extra | (fixed ? DISCRETE_FIXED : 0);
  }

  /* One call on the records of the tasks that can run, as an entry makes
     it. */
  int call(int extra = 0, std::vector<task> *keep = nullptr)
  {
    std::vector<task> ts = records();
    if (ts.empty())
      return 0;
    const int rc = call_on(ts, flags_for(ts, extra), lh_sup);
    if (keep != nullptr)
      *keep = ts;
    return rc;
  }

  /* Calls again while the engine or the owner's relations change
     something: 0, or 2 for a failure. */
  int fixpoint(int extra = 0)
  {
    return fixpoint_of([&] { return call(extra); });
  }

  /* Every value some solution uses is still possible. */
  void expect_kept(const supports &s, const problem &p, const std::string &what)
  {
    expect_tasks_kept(s, what);
    for (std::size_t k = 0; k < dv.size(); k++)
      for (const long v : s.diff[k])
        EXPECT_TRUE(dvar_contains_value_t(&dv[k], MakeSmall_checked(v)))
            << "difference " << v << " of relation " << k << " lost\n"
            << what;
    EXPECT_EQ(fd_order(limitvar.max), p.limit.hi) << what;
    EXPECT_LE(fd_order(limitvar.min), std::max<wide>(p.limit.lo, s.least_peak)) << "capacity raised too far\n" << what;
    EXPECT_GE(fd_order(lowervar.max), std::min<wide>(p.lower.hi, s.latest_first)) << "B lowered too far\n" << what;
    EXPECT_LE(fd_order(uppervar.min), std::max<wide>(p.upper.lo, s.earliest_last)) << "E raised too far\n" << what;
  }
};

/* ---- Random instances ---- */

/* Two to six tasks over a short horizon: mostly fixed durations, some
   ranges of durations, some tasks that may be left out; heights up to the
   capacity (now and then one above it); holes in some start domains; now
   and then a latest end below the natural one; up to three relations, or
   a chain of them.  Tight: larger capacities, narrow windows (many
   compulsory parts), chains more often. */
problem random_problem(std::mt19937 &rng, bool with_relations, bool tight = false)
{
  auto uni = [&](long a, long b) { return std::uniform_int_distribution<long>(a, b)(rng); };
  problem p;
  const int n = static_cast<int>(uni(2, 6));
  const long cap = tight ? uni(2, 6) : uni(1, 4);
  p.limit = {uni(0, 1) ? cap : uni(0, cap), cap};
  const long horizon = 3 * n + 4;
  const long window = tight ? uni(0, 3) : n >= 5 ? 4 : 6;
  while (static_cast<int>(p.tasks.size()) < n) {
    owner o;
    const long d = uni(1, 4);
    const long kind = uni(0, 19);
    if (kind < 14)
      o.durs = {d};
    else if (kind < 17)
      o.durs = {d, d + uni(1, 2)};
    else
      o.durs = {0, d};
    o.res = uni(0, 19) == 0 ? cap + 1 : uni(1, cap);
    const long a = uni(0, horizon), len = uni(0, window);
    const bool holes = uni(0, 4) == 0;
    for (long v = a; v <= a + len; v++)
      if (v == a || v == a + len || !holes || uni(0, 2) > 0)
        o.starts.insert(v);
    o.emax = *o.starts.rbegin() + *o.durs.rbegin() - (uni(0, 4) == 0 ? uni(0, 3) : 0);
    if (o.normalize())
      p.tasks.push_back(o);
  }
  const long b = uni(-2, 1);
  p.lower = {b, b + uni(0, 8)};
  const long e = horizon + window + 8 - uni(0, 4);
  p.upper = {e - uni(0, 12), e};
  /* Relations: random pairs, or a chain through the tasks in some order
     (most differences at least 0), which the precedence chains follow. */
  if (with_relations && uni(0, tight ? 1 : 2) == 0) {
    std::vector<int> order(n);
    for (int i = 0; i < n; i++)
      order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    if (uni(0, 1))
      std::stable_sort(order.begin(), order.end(),
                       [&](int a, int b) { return *p.tasks[a].starts.begin() < *p.tasks[b].starts.begin(); });
    for (int k = 0; k + 1 < n; k++) {
      const long lo = uni(-3, 4);
      p.relations.push_back({order[k], order[k + 1], lo, lo + uni(0, 2 * horizon)});
    }
  } else if (with_relations) {
    for (long k = uni(0, 3); k > 0; k--) {
      const int i = static_cast<int>(uni(0, n - 1));
      const int j = (i + static_cast<int>(uni(1, n - 1))) % n;
      /* around the difference of two possible starts */
      auto pick = [&](const std::set<long> &starts) {
        auto it = starts.begin();
        std::advance(it, uni(0, static_cast<long>(starts.size()) - 1));
        return *it;
      };
      const long d = pick(p.tasks[j].starts) - pick(p.tasks[i].starts);
      p.relations.push_back({i, j, d - uni(0, 4), d + uni(0, 6)});
    }
  }
  return p;
}

/* Some rounds run near the end of the small integers, where sums of times
   pass them. */
long shift_of(int round)
{
  static constexpr long shifts[4] = {0, SMALL_MAX - 60, 0, SMALL_MIN + 10};
  return shifts[round % 4];
}

/* Looped to its fixpoint, the entry keeps every start, duration and
   difference some solution uses, raises the capacity and narrows the
   horizon variables no further than the solutions allow, and fails only
   when there is no solution.  Every other round keeps its scratch
   buffers across the calls. */
TEST_F(DiscreteEntry, KeepsEverySolutionAndFailsOnlyWithoutOne)
{
  std::mt19937 rng(5001);
  int failures = 0, pruned = 0, left_out = 0, raised = 0, narrowed = 0;
  for (int round = 0; round < random_rounds(8000); round++) {
    problem p = random_problem(rng, true, round % 3 == 2);
    shift(p, shift_of(round));
    const std::string what = "round " + std::to_string(round) + "\n" + describe(p);
    const supports s = brute_force(p);
    if (round % 2)
      use_kept_buffers();
    else
      release_buffers(), keep_buffers = false;
    load(p);
    const int rc = fixpoint(round % 3 == 0 ? DISCRETE_TASK_INTERVALS : 0);
    if (rc == 2) {
      failures++;
      EXPECT_FALSE(s.feasible) << "failed, but a solution exists\n" << what;
      continue;
    }
    if (!s.feasible)
      continue; /* the engine is not complete: some infeasibility is left to the search */
    expect_kept(s, p, what);
    for (std::size_t i = 0; i < own.size(); i++) {
      pruned += !own[i].same(p.tasks[i]);
      left_out += p.tasks[i].can_run() && !own[i].can_run();
    }
    raised += fd_order(limitvar.min) > p.limit.lo;
    narrowed += fd_order(lowervar.max) < p.lower.hi || fd_order(uppervar.min) > p.upper.lo;
  }
  EXPECT_GT(failures, random_rounds(1000));
  EXPECT_GT(pruned, random_rounds(1500));
  EXPECT_GT(left_out, random_rounds(100));
  EXPECT_GT(raised, random_rounds(300));
  EXPECT_GT(narrowed, random_rounds(500));
}

/* ---- Strength at the fixpoint ---- */

/* What a plain timetable check still finds on the owner's domains: the
   compulsory parts [latest start, earliest end) of the tasks that must
   run against the capacity; a task's earliest and latest placement (and,
   when its end is fixed by its start, every start) over points where the
   other parts leave less than its height; for a task that may be left
   out, its longest duration against the room between its first and last
   placements; and the energy of the tasks that must run against the area
   of the window they span.  Empty when nothing. */
std::string missed_pruning(const std::vector<owner> &os, wide cap, wide cap_min, wide lower, wide upper)
{
  std::ostringstream out;
  std::map<wide, wide> delta;
  auto part = [](const owner &o, wide *lo, wide *hi) {
    *lo = *o.starts.rbegin();
    *hi = wide{*o.starts.begin()} + *o.durs.begin();
    return o.required() && *lo < *hi;
  };
  for (const owner &o : os) {
    wide lo, hi;
    if (part(o, &lo, &hi)) {
      delta[lo] += o.res;
      delta[hi] -= o.res;
    }
  }
  /* the height of the others' parts at x */
  auto height_without = [&](const owner &t, wide x) {
    wide h = 0;
    for (const owner &o : os) {
      wide lo, hi;
      if (&o != &t && part(o, &lo, &hi) && lo <= x && x < hi)
        h += o.res;
    }
    return h;
  };
  wide h = 0, peak = 0;
  for (const auto &[x, dh] : delta) {
    h += dh;
    peak = std::max(peak, h);
  }
  if (peak > cap)
    out << "compulsory parts reach " << peak << " above the capacity\n";
  if (cap_min < peak)
    out << "capacity's least value " << cap_min << " below the parts' peak " << peak << "\n";

  wide energy = 0, est0 = LLONG_MAX, lct0 = LLONG_MIN;
  for (std::size_t i = 0; i < os.size(); i++) {
    const owner &t = os[i];
    if (!t.can_run())
      continue;
    const wide dur = t.min_positive();
    const wide est = std::max<wide>(*t.starts.begin(), lower), lctmax = std::min<wide>(t.emax, upper);
    est0 = std::min(est0, est);
    lct0 = std::max(lct0, lctmax);
    if (t.required())
      energy += dur * t.res;
    auto free_span = [&](wide s) {
      for (wide x = s; x < s + dur; x++)
        if (height_without(t, x) + t.res > cap)
          return false;
      return true;
    };
    if (t.required() && est + dur == lctmax)
      continue;
    if (t.required()) {
      if (!free_span(est))
        out << "task " << i << " cannot start at its earliest " << est << "\n";
      if (!free_span(lctmax - dur))
        out << "task " << i << " cannot end at its latest " << lctmax << "\n";
      if (wide{*t.starts.rbegin()} + dur == t.emax)
        for (const long s : t.starts)
          if (!free_span(s))
            out << "task " << i << " cannot start at " << s << "\n";
      continue;
    }
    wide first = est;
    while (first + dur <= lctmax && !free_span(first))
      first++;
    wide last = lctmax;
    while (last - dur >= first && !free_span(last - dur))
      last--;
    if (first + dur > lctmax)
      out << "task " << i << " cannot run, yet may\n";
    else if (*t.durs.rbegin() > last - first)
      out << "task " << i << " may last " << *t.durs.rbegin() << ", has room for " << last - first << "\n";
  }
  if (energy > 0 && energy > (lct0 - est0) * cap)
    out << "energy " << energy << " above the area " << (lct0 - est0) * cap << "\n";
  return out.str();
}

TEST_F(DiscreteEntry, FixpointLeavesNothingToTheTimetableOrTheEnergyCheck)
{
  std::mt19937 rng(5002);
  int checked = 0, pruned = 0;
  for (int round = 0; round < random_rounds(4000); round++) {
    problem p = random_problem(rng, round % 2 == 0, round % 3 == 2);
    shift(p, shift_of(round));
    load(p);
    if (fixpoint() == 2)
      continue;
    checked++;
    for (std::size_t i = 0; i < own.size(); i++)
      pruned += !own[i].same(p.tasks[i]);
    EXPECT_EQ(missed_pruning(own, fd_order(limitvar.max), fd_order(limitvar.min), fd_order(lowervar.min),
                             fd_order(uppervar.max)),
              "")
        << "round " << round << "\n"
        << describe(p);
  }
  EXPECT_GT(checked, random_rounds(1500));
  EXPECT_GT(pruned, random_rounds(700));
}

/* ---- Step 1: horizon and energy ---- */

/* One call on problems written out: its result, what the owner's
   propagate saw, and the starts after it. */
TEST_F(DiscreteEntry, HorizonAndEnergy)
{
  struct horizon_case {
    const char *name;
    std::vector<const char *> tasks;
    range limit, lower, upper;
    int rc;
    int propagations;
    std::vector<const char *> starts; /* empty: not checked */
  };
  const horizon_case cases[] = {
      {"a start below the horizon is raised, its owner told once",
       {"0..10/3 h1"}, {1, 1}, {4, 20}, {0, 100}, 1, 1, {"4..10"}},
      {"a required task whose window shrinks below its duration fails untold",
       {"0..2/5 h1"}, {1, 1}, {-5, 5}, {0, 4}, 2, 0, {}},
      /* from 8 it can still run 4 until its latest end 14: its owner is
         told, nothing changes */
      {"an optional task is only shortened by the horizon",
       {"0..10/0,4 h1"}, {1, 1}, {8, 20}, {0, 100}, 0, 1, {"0..10"}},
      {"energy above the area fails before any other reasoning",
       {"0..4/4 h1", "0..4/4 h1", "0..4/4 h1"}, {1, 1}, {-50, 50}, {-50, 50}, 2, 0, {}},
      /* capacity 50000 over the horizon 0..50000: an area of 2.5e9, past
         2^31, with hardly any of it used */
      {"a large area with small tasks is no failure",
       {"0..49990/10 h1", "0..49990/10 h2"}, {50000, 50000}, {0, 50000}, {0, 50000}, 0, 0, {"0..49990", "0..49990"}},
      /* 4 x 20000 x 25000 = 2e9 in an area of 50000 x 50000 = 2.5e9:
         feasible (two side by side, twice) */
      {"large energies that fit are no failure",
       {"0..30000/20000 h25000", "0..30000/20000 h25000", "0..30000/20000 h25000", "0..30000/20000 h25000"},
       {50000, 50000}, {0, 50000}, {0, 50000}, 0, 0, {"0..30000", "0..30000", "0..30000", "0..30000"}},
      /* six of them, 3e9 > 2.5e9: no part, no disjunctive pair, only the
         energy tells */
      {"large energies that do not fit fail",
       {"0..30000/20000 h25000", "0..30000/20000 h25000", "0..30000/20000 h25000", "0..30000/20000 h25000",
        "0..30000/20000 h25000", "0..30000/20000 h25000"},
       {50000, 50000}, {0, 50000}, {0, 50000}, 2, 0, {}},
  };
  for (const horizon_case &c : cases) {
    problem p;
    for (const char *t : c.tasks)
      p.tasks.push_back(parse_owner(t));
    p.limit = c.limit;
    p.lower = c.lower;
    p.upper = c.upper;
    load(p);
    EXPECT_EQ(call(), c.rc) << c.name;
    int calls = 0;
    for (const owner &o : own)
      calls += o.propagations;
    EXPECT_EQ(calls, c.propagations) << c.name;
    for (std::size_t i = 0; i < c.starts.size(); i++)
      EXPECT_EQ(text(own[i].starts), c.starts[i]) << c.name << ", task " << i;
  }
  /* from 11, 3 is left before its latest end: only 0 */
  problem p;
  p.tasks = {parse_owner("0..10/0,4 h1")};
  p.lower = {11, 20};
  load(p);
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(text(own[0].durs), "0");
}

/* ---- The compulsory-part profile and the timetable ---- */

/* The step functions called on a working record made as the entry makes
   it. */
struct DiscreteEntrySteps : DiscreteEntry {
  std::vector<task> ts;
  unary_data *pdata = nullptr;
  size_mem sm{0, nullptr};

  unary_data *record(const problem &p, int alloc_flags = DISCRETE_ALLOC_EDGES)
  {
    load(p);
    ts = records();
    w->numstack_end = nullptr;
    pdata = unary_alloc(&env, w, ts.data(), static_cast<int>(ts.size()), static_cast<int>(own.size()),
                        alloc_flags, &sm);
    pdata->limit = p.limit.hi;
    return pdata;
  }
  void TearDown() override
  {
    if (pdata != nullptr)
      unary_free(&env, pdata, &sm);
    DiscreteEntry::TearDown();
  }
  void drop()
  {
    unary_free(&env, pdata, &sm);
    pdata = nullptr;
  }
};

std::string steps_text(const comppart *cp)
{
  std::ostringstream out;
  for (int k = 0;; k++) {
    if (cp[k].start == SWEEP_MIN)
      out << "-";
    else if (cp[k].start == SWEEP_MAX) {
      out << "end";
      break;
    } else {
      out << cp[k].start;
    }
    out << ":" << cp[k].height << " ";
  }
  return out.str();
}

/* The profile of the compulsory parts, clipped to a window, and the
   capacity's least value raised to its heights (or the build failing
   above its greatest). */
TEST_F(DiscreteEntrySteps, CompulsoryPartsProfile)
{
  struct profile_case {
    const char *name;
    std::vector<const char *> tasks;
    range limit;
    int except; /* -1 none */
    long start, end;
    int ok;
    const char *steps;
    long limit_min;
  };
  const profile_case cases[] = {
      {"no parts", {"0..9/2 h1", "3..8/1 h2"}, {1, 5}, -1, SWEEP_MIN, SWEEP_MAX, 1, "-:0 end", 1},
      {"overlapping parts add up and raise the capacity's least value",
       {"0..2/5 h1", "3..4/4 h2", "0..9/0,3 h3"}, {1, 5}, -1, SWEEP_MIN, SWEEP_MAX, 1, "-:0 2:1 4:3 5:2 7:0 end", 3},
      {"parts above the capacity fail", {"0..2/5 h3", "3..4/4 h3"}, {1, 5}, -1, SWEEP_MIN, SWEEP_MAX, 0, "", 0},
      {"parts meeting end to start merge when equal", {"0..0/3 h2", "3..3/2 h2"}, {1, 5}, -1, SWEEP_MIN, SWEEP_MAX,
       1, "-:0 0:2 5:0 end", 2},
      {"one task left out, clipped to a window", {"0..2/5 h1", "3..4/4 h2", "6..6/4 h1"}, {0, 5}, 1, 3, 8, 1,
       "-:0 3:1 5:0 6:1 8:0 end", 1},
  };
  for (const profile_case &c : cases) {
    record(tasks_of(c.tasks, c.limit));
    task *except = c.except < 0 ? nullptr : &ts[c.except];
    EXPECT_EQ(compulsory_parts(pdata, except, c.start, c.end, &limitvar), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(steps_text(pdata->cp), c.steps) << c.name;
      EXPECT_EQ(fd_order(limitvar.min), c.limit_min) << c.name;
    }
    drop();
  }
}

/* The step lookup, and taking one part out of a profile and putting one
   in (a negative amount), through cp2, against the same profile
   recomputed. */
TEST_F(DiscreteEntrySteps, PartsTakenOutAndPutIn)
{
  std::mt19937 rng(5003);
  for (int round = 0; round < random_rounds(300); round++) {
    problem p = random_problem(rng, false);
    for (owner &o : p.tasks)
      o.durs = {std::max(1L, *o.durs.rbegin())};
    p.limit = {0, 100};
    for (owner &o : p.tasks)
      o.normalize();
    record(p);
    ASSERT_EQ(compulsory_parts(pdata, nullptr, SWEEP_MIN, SWEEP_MAX, &limitvar), 1);
    /* the step lookup against a walk from the first step, at every step's
       start, one before it, and the ends of time */
    const comppart *cp = pdata->cp;
    const int count = comppart_count(cp);
    ASSERT_EQ(cp[count].start, SWEEP_MAX);
    const auto walk = [&](std::int64_t x) {
      int k = 0;
      while (k + 1 < count && cp[k + 1].start <= x)
        k++;
      return k;
    };
    for (int i = 0; i <= count; i++)
      for (const std::int64_t x : {std::int64_t{cp[i].start} - 1, std::int64_t{cp[i].start}})
        if (x >= SWEEP_MIN && x < SWEEP_MAX) {
          ASSERT_EQ(comppart_step(cp, count, x), walk(x)) << describe(p) << "at " << x;
        }
    const int k = std::uniform_int_distribution<int>(0, static_cast<int>(ts.size()) - 1)(rng);
    task *t = &ts[k];
    const long lst = t->lct - t->dur, ect = t->est + t->dur;
    if (lst < ect) {
      /* out: the profile of the others */
      compulsory_part_delete(pdata, lst, ect, t->res);
      const std::string out = steps_text(pdata->cp2);
      ASSERT_EQ(compulsory_parts(pdata, t, SWEEP_MIN, SWEEP_MAX, &limitvar), 1);
      EXPECT_EQ(out, steps_text(pdata->cp)) << describe(p) << "without task " << k;
    }
    /* in: t fixed at its earliest */
    ASSERT_EQ(compulsory_parts(pdata, t, SWEEP_MIN, SWEEP_MAX, &limitvar), 1);
    compulsory_part_delete(pdata, t->est, t->est + t->dur, -t->res);
    compulsory_part_copy(pdata);
    const std::string in = steps_text(pdata->cp);
    t->lct = t->lctmax = t->est + t->dur;
    ASSERT_EQ(compulsory_parts(pdata, nullptr, SWEEP_MIN, SWEEP_MAX, &limitvar), 1);
    EXPECT_EQ(in, steps_text(pdata->cp)) << describe(p) << "task " << k << " at its earliest";
    drop();
  }
}

/* can_place: a start from est to the latest start whose span stays over
   steps no higher than the gap. */
TEST_F(DiscreteEntrySteps, CanPlace)
{
  struct place_case {
    const char *name;
    const char *task;
    long gap;
    bool expected;
  };
  /* the profile: 2 on [4, 6), 1 on [6, 9), 3 on [12, 13) */
  const place_case cases[] = {
      {"before the stretches", "0..10/4 h1", 0, true},
      {"only between two stretches", "3..11/3 h1", 0, true},
      {"no room between them", "3..11/4 h1", 0, false},
      {"a higher gap lets it over the lower stretch", "4..8/4 h1", 1, true},
      {"only the last start fits", "11..13/2 h1", 0, true},
      {"nothing fits", "11..12/2 h1", 2, false},
  };
  for (const place_case &c : cases) {
    record(tasks_of({"4..4/5 h1", "4..4/2 h1", "12..12/1 h3", c.task}, {1, 9}));
    ASSERT_EQ(compulsory_parts(pdata, &ts[3], SWEEP_MIN, SWEEP_MAX, &limitvar), 1);
    ASSERT_EQ(steps_text(pdata->cp), "-:0 4:2 6:1 9:0 12:3 13:0 end");
    EXPECT_EQ(can_place(&ts[3], pdata->cp, c.gap), c.expected) << c.name;
    drop();
  }
}

/* The timetable step on its own: windows pushed out of the stretches the
   others' parts overload, and holes punched into a task whose end is fixed
   by its start. */
TEST_F(DiscreteEntrySteps, Timetable)
{
  struct timetable_case {
    const char *name;
    std::vector<const char *> tasks;
    range limit;
    int rc;
    std::vector<const char *> starts;
    std::vector<long> emax; /* -1: not checked */
  };
  const timetable_case cases[] = {
      /* A and B fill [4, 6) to 2 of 3: the task of height 2 cannot meet
         it, so it loses its starts 3..5 while its bounds stay */
      {"a hole where the others' parts leave too little",
       {"4..4/2 h1", "4..4/2 h1", "0..10/2 h2"}, {1, 3}, 1, {"4", "4", "0..2,6..10"}, {-1, -1, -1}},
      {"the earliest start pushed past consecutive stretches",
       {"2..2/2 h2", "4..4/3 h2", "0..10/3 h2"}, {1, 3}, 1, {"2", "4", "7..10"}, {-1, -1, -1}},
      {"the latest end pulled before a stretch, durations not fixed",
       {"8..8/4 h2", "0..6/3..6 h2"}, {1, 3}, 1, {"8", "0..5"}, {-1, 8}},
      {"a task higher than the gap everywhere fails", {"0..6/3 h4"}, {1, 3}, 2, {}, {}},
      {"an optional task that fits nowhere is left out",
       {"2..2/6 h2", "1..4/0,3 h2"}, {1, 3}, 1, {"2", "1..4"}, {-1, -1}},
      {"parts above the capacity fail", {"0..1/4 h2", "1..2/4 h2"}, {1, 3}, 2, {}, {}},
  };
  for (const timetable_case &c : cases) {
    record(tasks_of(c.tasks, c.limit));
    EXPECT_EQ(cp_task_profile(&env, w, pdata, &limitvar), c.rc) << c.name;
    if (c.rc != 2)
      for (std::size_t i = 0; i < c.starts.size(); i++) {
        EXPECT_EQ(text(own[i].starts), c.starts[i]) << c.name << ", task " << i;
        if (c.emax[i] >= 0) {
          EXPECT_EQ(own[i].emax, c.emax[i]) << c.name << ", task " << i;
        }
      }
    if (std::string(c.name).find("optional") != std::string::npos) {
      EXPECT_EQ(text(own[1].durs), "0") << c.name;
    }
    drop();
  }
}

/* Ends and starts against compulsory parts.  t (starts 0..6, 4 long) and
   u (starts 6..8, 2 long, no compulsory part) under capacity 2 beside F
   (fixed on [7, 10)): wherever u goes it meets F, and t must not be there
   too; the stretch of F begins at 7, but t may run up to u's latest start
   8 (u then runs on [8, 10)).  The mirror is the same reflected about 5.
   Each case checked against brute force too. */
TEST_F(DiscreteEntrySteps, EndsAndStartsAgainstCompulsoryParts)
{
  struct pair_case {
    const char *name;
    std::vector<const char *> tasks;
    range limit;
    bool ends; /* dr_cp_ends, else dr_cp_starts */
    int rc;
    int task;
    const char *starts;
  };
  const pair_case cases[] = {
      {"u fits nowhere beside the end window: t ends by u's latest start",
       {"0..6/4 h1", "6..8/2 h1", "7..7/3 h1"}, {1, 2}, true, 1, 0, "0..4"},
      {"the mirror: t starts at u's earliest end",
       {"0..6/4 h1", "0..2/2 h1", "0..0/3 h1"}, {1, 2}, false, 1, 0, "2..6"},
      {"two tasks that cannot overlap: t ends before u's latest start",
       {"0..6/4 h2", "6..9/1 h2"}, {1, 3}, true, 1, 0, "0..5"},
      {"the mirror", {"0..6/4 h2", "0..1/2 h2"}, {1, 3}, false, 1, 0, "2..6"},
      {"u can be placed: nothing", {"0..6/4 h1", "4..8/2 h1", "7..7/3 h1"}, {1, 2}, true, 0, 0, "0..6"},
  };
  for (const pair_case &c : cases) {
    const problem p = tasks_of(c.tasks, c.limit);
    record(p);
    const int rc = c.ends ? dr_cp_ends(&env, pdata, &limitvar) : dr_cp_starts(&env, pdata, &limitvar);
    EXPECT_EQ(rc, c.rc) << c.name;
    EXPECT_EQ(text(own[c.task].starts), c.starts) << c.name;
    const supports s = brute_force(p);
    expect_kept(s, p, c.name);
    drop();
  }
}

/* ---- Disjunctive pairs and the clique ---- */

/* Which pairs the graph finds disjunctive (from the edge matrix), and the
   clique handed to the unary filtering. */
TEST_F(DiscreteEntrySteps, DisjunctionGraph)
{
  struct graph_case {
    const char *name;
    std::vector<const char *> tasks;
    range limit;
    const char *pairs; /* "01 12": the disjunctive pairs */
  };
  const graph_case cases[] = {
      {"heights 3 and 3 under 5", {"0..6/3 h3", "0..6/3 h3"}, {1, 5}, "01"},
      {"heights 2 and 3 under 5, nothing else", {"0..6/3 h2", "0..6/3 h3"}, {1, 5}, ""},
      {"windows that do not meet", {"0..2/3 h1", "5..9/3 h1"}, {1, 5}, "01"},
      /* the third task leaves 1 unit free over the common window [2, 6) */
      {"heights 1 and 1 where the others leave less than 2", {"2..4/2 h1", "2..4/2 h1", "0..0/8 h4"}, {1, 5},
       "01"},
      {"heights 1 and 1 with one instant of room", {"2..4/2 h1", "2..4/2 h1", "2..2/3 h4"}, {1, 5}, ""},
      /* over the common window [2, 6) the profile is 4 of 5, but on [4, 6)
         one unit of it is task 0's own part: the others leave 2 there */
      {"a pair's own part does not count against it",
       {"2..4/4 h1", "2..4/2 h1", "0..0/10 h3", "0..0/4 h1"}, {1, 5}, ""},
      /* the same with a fifth task filling [4, 6) by one more */
      {"the same, the others filling that too",
       {"2..4/4 h1", "2..4/2 h1", "0..0/10 h3", "0..0/4 h1", "4..4/2 h1"}, {1, 5}, "01 14 34"},
      {"compulsory parts that overlap already", {"0..1/4 h2", "1..2/4 h2", "0..0/10 h1"}, {1, 5}, ""},
      {"every task as high as the capacity", {"0..9/2 h2", "3..9/1 h2", "0..4/0,2 h2"}, {1, 2}, "01 02 12"},
  };
  for (const graph_case &c : cases) {
    record(tasks_of(c.tasks, c.limit));
    long lst, ect;
    size_mem m{0, nullptr};
    EXPECT_LT(cp_interference_graph(&env, w, pdata, static_cast<int>(own.size()), 0, nullptr, &limitvar, nullptr, 0,
                                    &lst, &ect, &m),
              2)
        << c.name;
    std::string pairs;
    const int n = pdata->nbtasks;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        EXPECT_EQ(pdata->edge[i * n + j] & 1, pdata->edge[j * n + i] & 1) << c.name;
        if (pdata->edge[i * n + j] & 1)
          pairs += (pairs.empty() ? "" : " ") + std::to_string(i) + std::to_string(j);
      }
    EXPECT_EQ(pairs, c.pairs) << c.name;
    drop();
  }
}

/* The two-task rule orders two tasks whose windows force it: heights 3
   and 3 under 5 cannot overlap, and B (3 long) cannot end by A's latest
   start 2, so it starts after A's earliest end 4.  The pair as a chain
   starts by 2 and ends from 7: the horizon variables follow. */
TEST_F(DiscreteEntry, DisjunctivePairsAndCliqueBoundTheTasksAndTheHorizon)
{
  problem p = tasks_of({"0..2/4 h3", "0..6/3 h3"}, {1, 5});
  p.lower = {-10, 10};
  p.upper = {0, 30};
  load(p);
  EXPECT_EQ(call(), 1);
  EXPECT_EQ(text(own[1].starts), "4..6");
  EXPECT_EQ(fd_order(lowervar.max), 2) << "B <= the latest start of the pair as a chain (9 - 7)";
  EXPECT_EQ(fd_order(uppervar.min), 7) << "E >= the earliest end of the pair as a chain";
  EXPECT_EQ(fixpoint(), 0);
  expect_kept(brute_force(p), p, describe(p));
}

/* With every task as high as the capacity, the clique is all of them: the
   entry's fixpoint is at least as strong as the unary filtering's, and
   sound. */
TEST_F(DiscreteEntry, FullHeightTasksAreOneUnaryResource)
{
  std::mt19937 rng(5004);
  int stronger = 0;
  for (int round = 0; round < random_rounds(400); round++) {
    problem p = random_problem(rng, false);
    const long cap = p.limit.hi;
    for (owner &o : p.tasks)
      o.res = cap;
    const std::string what = describe(p);
    load(p);
    const int rc_entry = fixpoint();
    const std::vector<owner> by_entry = own;
    load(p);
    int rc_unary = 0;
    for (int k = 0; k < 1000; k++) {
      std::vector<task> ts = records();
      if (ts.empty())
        break;
      w->numstack_end = nullptr;
      long lst, ect;
      size_mem m{0, nullptr};
      const int r = unary_filtering(&env, w, ts.data(), static_cast<int>(ts.size()), static_cast<int>(own.size()),
                                    flags_for(ts, 0), nullptr, nullptr, 0, &lst, &ect, &m);
      if (r & 2)
        rc_unary = 2;
      if (r != 1)
        break;
    }
    if (rc_unary == 2) {
      EXPECT_EQ(rc_entry, 2) << "the unary filtering fails, the entry does not\n" << what;
      continue;
    }
    if (rc_entry == 2) {
      EXPECT_FALSE(brute_force(p).feasible) << what;
      continue;
    }
    for (std::size_t i = 0; i < own.size(); i++) {
      EXPECT_TRUE(std::includes(own[i].starts.begin(), own[i].starts.end(), by_entry[i].starts.begin(),
                                by_entry[i].starts.end()))
          << "task " << i << ": entry {" << text(by_entry[i].starts) << "}, unary {" << text(own[i].starts) << "}\n"
          << what;
      stronger += by_entry[i].starts != own[i].starts;
    }
    own = by_entry;
    expect_kept(brute_force(p), p, what);
  }
  EXPECT_GT(stronger, 0);
}

/* ---- Precedence chains ---- */

/* The arcs found from the difference variables (start(j) - start(i) =
   D): D >= 0 orders two tasks; between a disjunctive pair of two required
   tasks D > -dur(j) already does; and tasks on a cycle form no chain. */
TEST_F(DiscreteEntrySteps, PrecedenceArcsAndChains)
{
  struct arc_case {
    const char *name;
    std::vector<const char *> tasks;
    range limit;
    std::vector<relation> relations;
    const char *arcs;  /* "01": an arc from task 0 to task 1 */
    const char *preds; /* pred of each task, "-" none */
  };
  const arc_case cases[] = {
      {"D >= 0 between tasks that may overlap", {"0..9/3 h1", "0..9/2 h1"}, {1, 5}, {{0, 1, 0, 9}}, "01", "-0"},
      {"D >= -1 between tasks that may overlap: none", {"0..9/3 h1", "0..9/2 h1"}, {1, 5}, {{0, 1, -1, 9}}, "",
       "--"},
      {"D > -dur(j) between a disjunctive pair", {"0..9/3 h3", "0..9/2 h3"}, {1, 5}, {{0, 1, -1, 9}}, "01", "-0"},
      {"D <= 0: the other way", {"0..9/3 h1", "0..9/2 h1"}, {1, 5}, {{0, 1, -9, 0}}, "10", "1-"},
      /* an optional task left out may start inside the other's run */
      {"a disjunctive pair with an optional task orders by D >= 0 only",
       {"0..9/0,3 h3", "0..9/2 h3"}, {1, 5}, {{0, 1, -1, 9}}, "", "--"},
      {"the longest chain wins", {"0..20/5 h1", "0..20/1 h1", "0..20/2 h1"}, {1, 9},
       {{0, 2, 0, 20}, {1, 2, 0, 20}}, "02 12", "--0"},
      {"a cycle and what follows it", {"0..20/1 h1", "0..20/1 h1", "0..20/1 h1", "0..20/1 h1"}, {1, 9},
       {{0, 1, 0, 20}, {1, 2, 0, 20}, {2, 0, 0, 20}, {2, 3, 0, 20}}, "01 12 20 23", "----"},
  };
  for (const arc_case &c : cases) {
    problem p = tasks_of(c.tasks, c.limit);
    p.relations = c.relations;
    record(p);
    long lst, ect;
    size_mem m{0, nullptr};
    ASSERT_LT(cp_interference_graph(&env, w, pdata, static_cast<int>(own.size()), 0, dv.data(), &limitvar, dc.data(),
                                    static_cast<int>(dc.size()), &lst, &ect, &m),
              2)
        << c.name;
    /* back to the records as the owner has them, in place */
    const std::vector<task> fresh = records();
    ASSERT_EQ(fresh.size(), ts.size()) << c.name;
    std::copy(fresh.begin(), fresh.end(), ts.begin());
    EXPECT_LT(precedence_filtering(&env, pdata, static_cast<int>(own.size()), dv.data(), &limitvar, dc.data(),
                                   static_cast<int>(dc.size())),
              2)
        << c.name;
    std::string arcs, preds;
    const int n = pdata->nbtasks;
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++)
        if (i != j && (pdata->edge[i * n + j] & 2))
          arcs += (arcs.empty() ? "" : " ") + std::to_string(i) + std::to_string(j);
      preds += pdata->pred[i] < 0 ? "-" : std::to_string(pdata->pred[i]);
    }
    EXPECT_EQ(arcs, c.arcs) << c.name;
    EXPECT_EQ(preds, c.preds) << c.name;
    drop();
  }
}

/* The chains through the entry, to the fixpoint, each case against brute
   force as well. */
TEST_F(DiscreteEntry, PrecedenceChains)
{
  struct chain_case {
    const char *name;
    std::vector<const char *> tasks;
    range limit;
    std::vector<relation> relations;
    int rc;
    std::vector<const char *> starts;
  };
  const chain_case cases[] = {
      /* F fills [0, 4) to 1 of 2; i at its earliest fills it up, and j,
         which starts no earlier than i, cannot start before 4 (nothing
         else sees it: no pair of the three is disjunctive) */
      {"a chain pushed to the left",
       {"0..10/4 h1", "0..20/2 h1", "0..0/4 h1"}, {1, 2}, {{0, 1, 0, 30}}, 0, {"0..10", "4..20", "0"}},
      /* with fixed durations, D >= 0 >= 2 - 4 also orders the ends: j at
         its latest fills [16, 20) up with G, and i, which ends no later
         than j, cannot end after 16 */
      {"a chain pushed to the right",
       {"0..16/2 h1", "6..16/4 h1", "16..16/4 h1"}, {1, 2}, {{0, 1, 0, 30}}, 0, {"0..14", "6..16", "16"}},
      /* i (5 long, starts 0..25) before j (1 long, 0..29) by starts only,
         k fixed on [29, 30), capacity 2: i = j = 25 is a solution, so i
         must keep 25, though j at its latest would fill [29, 30) */
      {"a relation on starts does not make the later task end later",
       {"0..25/5 h1", "0..29/1 h1", "29..29/1 h1"}, {1, 2}, {{0, 1, 0, 29}}, 0, {"0..25", "0..29", "29"}},
      /* the same with the ends ordered (D >= 5 - 1): j's span at its
         latest then does count for i */
      {"a relation that orders the ends too",
       {"0..25/5 h1", "0..29/1 h1", "29..29/1 h1"}, {1, 2}, {{0, 1, 4, 29}}, 0, {"0..24", "4..29", "29"}},
      /* h before the optional i before j (a disjunctive pair with i
         absent: j may start up to 2 before i); j = 3 with h = 5 and i left
         out is a solution: the chain must not push j past h's earliest
         run */
      {"an optional task between two required ones",
       {"0..10/5 h1", "0..20/0,1 h2", "0..20/3 h1", "0..0/5 h1"}, {1, 2}, {{0, 1, 0, 20}, {1, 2, -2, 20}}, 0,
       {}},
  };
  for (const chain_case &c : cases) {
    problem p = tasks_of(c.tasks, c.limit);
    p.relations = c.relations;
    load(p);
    EXPECT_EQ(fixpoint(), c.rc) << c.name;
    if (c.rc == 0) {
      for (std::size_t i = 0; i < c.starts.size(); i++)
        EXPECT_EQ(text(own[i].starts), c.starts[i]) << c.name << ", task " << i;
    }
    const supports s = brute_force(p);
    if (c.rc == 0)
      expect_kept(s, p, std::string(c.name) + "\n" + describe(p));
    else {
      EXPECT_FALSE(s.feasible) << c.name;
    }
  }
}

/* More tasks than the engine reserves the edge matrix for: with every
   task as high as the capacity the pairs and the clique still run
   (without the matrix), otherwise the timetable does the work; the
   relations' chains are skipped.  Task 1 cannot overlap task 0, fixed on
   [0, 3); the others lie apart. */
TEST_F(DiscreteEntry, ManyTasksWithoutTheEdgeMatrix)
{
  struct many_case {
    const char *name;
    long cap, res0;
  };
  const many_case cases[] = {
      {"every task as high as the capacity", 1, 1},
      {"task 0 fills the capacity alone", 2, 2},
  };
  for (const many_case &c : cases) {
    problem p;
    p.limit = {c.cap, c.cap};
    p.tasks.push_back(parse_owner("0..0/3 h" + std::to_string(c.res0)));
    p.tasks.push_back(parse_owner("1..9/3 h" + std::to_string(c.cap)));
    for (long i = 2; i < 2100; i++)
      p.tasks.push_back(parse_owner(std::to_string(10 * i) + ".." + std::to_string(10 * i + 5) + "/3 h" +
                                    std::to_string(c.cap)));
    p.relations = {{1, 2, 0, 100}};
    p.upper = {0, 30000};
    load(p);
    EXPECT_EQ(fixpoint(), 0) << c.name;
    EXPECT_EQ(text(own[1].starts), "3..9") << c.name;
    EXPECT_EQ(text(own[2].starts), "20..25") << c.name;
  }
}

/* A single task: no pairs, but the timetable still holds it to the
   capacity. */
TEST_F(DiscreteEntry, SingleTask)
{
  struct single_case {
    const char *name;
    const char *task;
    range limit;
    int rc;
    long limit_min;
  };
  const single_case cases[] = {
      {"higher than the capacity", "0..5/2 h3", {1, 2}, 2, 0},
      {"a compulsory part raises the capacity's least value", "0..1/3 h2", {1, 4}, 0, 2},
      {"no compulsory part leaves it", "0..5/2 h2", {1, 4}, 0, 1},
  };
  for (const single_case &c : cases) {
    problem p = tasks_of({c.task}, c.limit);
    load(p);
    EXPECT_EQ(call(), c.rc) << c.name;
    if (c.rc != 2) {
      EXPECT_EQ(fd_order(limitvar.min), c.limit_min) << c.name;
    }
  }
}

/* ---- Task intervals ---- */

/* Three to six tasks with wide start windows over a horizon that their
   energy nearly fills (the capacity times the horizon at most a few units
   above it): few compulsory parts, so that energy decides; heights mostly
   at most half the capacity (few disjunctive pairs).  fixed: one duration
   each and no task that may be left out; otherwise some ranges of
   durations and some optional tasks. */
problem interval_problem(std::mt19937 &rng, bool fixed)
{
  auto uni = [&](long a, long b) { return std::uniform_int_distribution<long>(a, b)(rng); };
  problem p;
  const int n = static_cast<int>(uni(3, 6));
  const long cap = uni(2, 4);
  p.limit = {uni(0, 1) ? cap : uni(1, cap), cap};
  std::vector<long> dur(n), res(n), kind(n);
  long energy = 0;
  for (int i = 0; i < n; i++) {
    dur[i] = uni(1, 4);
    res[i] = uni(0, 3) == 0 ? uni(1, cap) : uni(1, std::max(1L, cap / 2));
    kind[i] = fixed ? 0 : uni(0, 9);
    energy += kind[i] < 8 ? dur[i] * res[i] : 0;
  }
  const long horizon = std::max(*std::max_element(dur.begin(), dur.end()), (energy + cap - 1) / cap + uni(-1, 3));
  for (int i = 0; i < n; i++) {
    owner o;
    const long d = dur[i];
    if (kind[i] < 6)
      o.durs = {d};
    else if (kind[i] < 8)
      o.durs = {d, d + 1};
    else
      o.durs = {0, d};
    o.res = res[i];
    const long room = std::max(0L, horizon - d);
    const long len = uni(0, 1) == 0 ? uni(0, room) : room - uni(0, std::min(room, 2L));
    const long a = uni(0, room - len);
    const bool holes = uni(0, 5) == 0;
    for (long v = a; v <= a + len; v++)
      if (v == a || v == a + len || !holes || uni(0, 2) > 0)
        o.starts.insert(v);
    const owner whole = o;
    o.emax = *o.starts.rbegin() + *o.durs.rbegin() - (uni(0, 5) == 0 ? uni(0, 1) : 0);
    if (!o.normalize()) {
      o = whole;
      o.emax = *o.starts.rbegin() + *o.durs.rbegin();
    }
    p.tasks.push_back(o);
  }
  return p;
}

/* The windows [earliest start of i, latest completion of j) of tasks i, j
   that must run (j with its least duration) in which the tasks that must
   run spend more energy than the capacity offers, each at the start of its
   domain where it overlaps least, with its least duration.  Empty when
   none. */
std::string overloaded_windows(const std::vector<owner> &os, wide cap)
{
  std::vector<const owner *> req;
  for (const owner &o : os)
    if (o.required())
      req.push_back(&o);
  std::ostringstream out;
  std::set<std::pair<wide, wide>> reported;
  for (const owner *i : req)
    for (const owner *j : req) {
      const wide a = *i->starts.begin(), b = wide{*j->starts.rbegin()} + j->min_positive();
      if (b <= a)
        continue;
      wide least = 0;
      for (const owner *t : req) {
        wide best = LLONG_MAX;
        for (const long s : t->starts)
          best = std::min(best, std::max<wide>(0, std::min<wide>(s + t->min_positive(), b) - std::max<wide>(s, a)));
        least += best * t->res;
      }
      if (least > cap * (b - a) && reported.insert({a, b}).second)
        out << "window [" << a << ", " << b << ") needs " << least << " of " << cap * (b - a) << "\n";
    }
  return out.str();
}

/* Looped to its fixpoint with the task intervals (and the fixed-size
   reasoning when every duration is fixed), the entry keeps every start and
   duration some solution uses, fails only without a solution, and leaves
   no window of the tasks that must run overloaded.  Compared with the
   fixpoint without them, it fails or prunes more on a good share of the
   instances. */
TEST_F(DiscreteEntry, TaskIntervalsKeepEverySolutionAndLeaveNoWindowOverloaded)
{
  std::mt19937 rng(5101);
  int failures = 0, only_they_fail = 0, only_they_prune = 0, checked = 0;
  for (int round = 0; round < random_rounds(6000); round++) {
    problem p = interval_problem(rng, round % 2 == 0);
    shift(p, shift_of(round));
    const std::string what = "round " + std::to_string(round) + "\n" + describe(p);
    const supports s = brute_force(p);
    load(p);
    const int plain = fixpoint(0);
    const std::vector<owner> by_plain = own;
    load(p);
    const int rc = fixpoint(DISCRETE_TASK_INTERVALS);
    if (rc == 2) {
      failures++;
      only_they_fail += plain != 2;
      EXPECT_FALSE(s.feasible) << "failed, but a solution exists\n" << what;
      continue;
    }
    EXPECT_NE(plain, 2) << "fails without the task intervals only\n" << what;
    checked++;
    EXPECT_EQ(overloaded_windows(own, fd_order(limitvar.max)), "") << what;
    if (plain != 2)
      for (std::size_t i = 0; i < own.size(); i++)
        only_they_prune += !own[i].same(by_plain[i]);
    if (s.feasible)
      expect_kept(s, p, what);
  }
  EXPECT_GT(failures, random_rounds(800));
  EXPECT_GT(only_they_fail, random_rounds(10));
  EXPECT_GT(only_they_prune, random_rounds(80));
  EXPECT_GT(checked, random_rounds(2000));
}

/* The global slack of the entry's first step, as it stores it. */
long global_slack(const std::vector<task> &ts, wide cap)
{
  wide est0 = LLONG_MAX, lct0 = LLONG_MIN, energy = 0;
  for (const task &t : ts) {
    est0 = std::min<wide>(est0, t.est);
    lct0 = std::max<wide>(lct0, t.lctmax);
    if (t.enable == 2)
      energy += wide{t.dur} * t.res;
  }
  return sweep_clamp(std::max<wide>(0, lct0 - est0) * cap - energy);
}

/* The step alone on a record made as the entry makes it, none of the
   cheaper steps run first: it keeps every solution and fails only without
   one, with and (sizes fixed) without the forced overlaps. */
TEST_F(DiscreteEntrySteps, TaskIntervalStepAloneKeepsEverySolution)
{
  std::mt19937 rng(5102);
  int failures = 0, pruned = 0;
  for (int round = 0; round < random_rounds(6000); round++) {
    const bool fixed = round % 3 != 0;
    problem p = interval_problem(rng, fixed);
    shift(p, shift_of(round));
    const std::string what = "round " + std::to_string(round) + "\n" + describe(p);
    const supports s = brute_force(p);
    for (const int flags : {int{DISCRETE_TASK_INTERVALS}, DISCRETE_TASK_INTERVALS | DISCRETE_FIXED}) {
      if ((flags & DISCRETE_FIXED) && !fixed)
        continue;
      record(p, flags);
      pdata->slack = global_slack(ts, p.limit.hi);
      const int rc = task_interval_filtering(&env, pdata, p.limit.lo);
      drop();
      if (rc & 2) {
        failures++;
        EXPECT_FALSE(s.feasible) << "failed, but a solution exists (flags " << flags << ")\n" << what;
        continue;
      }
      for (std::size_t i = 0; i < own.size(); i++)
        pruned += !own[i].same(p.tasks[i]);
      if (s.feasible)
        expect_kept(s, p, what + "flags " + std::to_string(flags));
    }
  }
  EXPECT_GT(failures, random_rounds(1000));
  EXPECT_GT(pruned, random_rounds(800));
}

/* The step alone on problems written out: which windows it keeps and what
   it prunes, each case against brute force too.  Products past 2^31 (the
   scaled cases) are computed in 64 bits. */
TEST_F(DiscreteEntrySteps, TaskIntervalCases)
{
  struct ti_case {
    const char *name;
    std::vector<const char *> tasks;
    range limit;
    int flags;
    int rc;
    int nbti; /* -1: not checked */
    std::vector<const char *> starts; /* empty: not checked */
    bool brute = true;                /* small enough to enumerate */
  };
  const ti_case cases[] = {
      /* [0, 5) would need 16 of 15, but two tasks are left to the pairs */
      {"two tasks that must run: no window looked at", {"0..1/4 h2", "0..1/4 h2", "0..9/0,1 h1"}, {1, 3}, 0, 0, 0,
       {"0..1", "0..1", "0..9"}},
      /* each of the five spends 5 in [0, 10) wherever it goes: 25 > 20 */
      {"a window overloaded though every task fits alone",
       {"0..5/5 h1", "0..5/5 h1", "0..5/5 h1", "0..5/5 h1", "0..5/5 h1", "0..40/1 h1"}, {2, 2}, 0, 2, -1, {}},
      /* [0, 8) and [0, 10) leave 22 of room, more than any task's energy
         (at most 4 x 2): not kept, nothing pruned */
      {"a window with room for every task's energy is not kept",
       {"0..6/4 h1", "0..6/4 h1", "0..6/4 h2", "0..6/2 h1"}, {4, 4}, 0, 0, 0, {"0..6", "0..6", "0..6", "0..6"}},
      /* [4, 10) offers 3 x 6 = 18, the other two spend 6 + 5 there
         wherever they go: room 7; t (height 2) may put at most 7 into it,
         so 7 / 2 = 3 units: it ends by 7, starts by 3 */
      {"integer division: room 7 at height 2 lets the task 3 units in",
       {"0..6/4 h2", "4..4/6 h1", "4..5/5 h1"}, {3, 3}, 0, 1, 1, {"0..3", "4", "4..5"}},
      /* the mirror: [0, 6) with the other two ending at 6; t ends from 7 */
      {"the mirror: the task starts 3 units before the window's end",
       {"0..6/4 h2", "0..0/6 h1", "0..1/5 h1"}, {3, 3}, 0, 1, 1, {"3..6", "0", "0..1"}},
      /* the integer-division case scaled: 6e4 x 6e4 = 3.6e9 of area, the
         others spend 2.2e9, room 1.4e9; t (height 4e4, 2.4e9 at its
         latest) ends by 40000 + 35000 */
      {"scaled: products past 2^31",
       {"0..60000/40000 h40000", "40000..40000/60000 h20000", "40000..50000/50000 h20000"}, {60000, 60000}, 0, 1, 1,
       {"0..35000", "40000", "40000..50000"}, false},
      /* the same by 5 in height: room 7e9 does not fit the window's field,
         which would shorten t far too much if capped */
      {"scaled: a room past 2^31 is not kept",
       {"0..60000/40000 h200000", "40000..40000/60000 h100000", "40000..50000/50000 h100000"}, {300000, 300000}, 0,
       0, 0, {"0..60000", "40000", "40000..50000"}, false},
      /* room 3.5e9 in [0, 100000): no failure */
      /* horizon [2, 9): area 21, energy 14, slack 7.  [4, 9) holds at
         most 2 + 2 of the others' energy and at least 15 - 7 of all: task
         2 (height 3) puts at least 4 there, 2 units: it starts from 3 */
      {"fixed sizes: the global slack forces an overlap",
       {"4..7/2 h1", "3..3/3 h1", "2..6/3 h3"}, {3, 3}, DISCRETE_FIXED, 1, -1, {"4..7", "3", "3..6"}},
      {"the same without fixed sizes: nothing",
       {"4..7/2 h1", "3..3/3 h1", "2..6/3 h3"}, {3, 3}, 0, 0, -1, {"4..7", "3", "2..6"}},
      {"scaled: room past 2^31 is no overload",
       {"0..50000/50000 h10000", "0..50000/50000 h10000", "0..50000/50000 h10000", "0..400000/1 h1"},
       {50000, 50000}, 0, 0, -1, {"0..50000", "0..50000", "0..50000", "0..400000"}, false},
      /* 7 x 1.25e9 = 8.75e9 in an area of 5e9 */
      {"scaled: an overload past 2^31 fails",
       {"0..50000/50000 h25000", "0..50000/50000 h25000", "0..50000/50000 h25000", "0..50000/50000 h25000",
        "0..50000/50000 h25000", "0..50000/50000 h25000", "0..50000/50000 h25000", "0..400000/1 h1"},
       {50000, 50000}, 0, 2, -1, {}, false},
  };
  for (const ti_case &c : cases) {
    const problem p = tasks_of(c.tasks, c.limit);
    record(p, DISCRETE_TASK_INTERVALS | c.flags);
    pdata->slack = global_slack(ts, p.limit.hi);
    EXPECT_EQ(task_interval_filtering(&env, pdata, p.limit.lo), c.rc) << c.name;
    if (c.nbti >= 0) {
      EXPECT_EQ(pdata->nbti, c.nbti) << c.name;
    }
    drop();
    if (c.rc != 2) {
      for (std::size_t i = 0; i < c.starts.size(); i++)
        EXPECT_EQ(text(own[i].starts), c.starts[i]) << c.name << ", task " << i;
    }
    if (c.brute) {
      const supports s = brute_force(p);
      if (c.rc == 2) {
        EXPECT_FALSE(s.feasible) << c.name;
      } else {
        expect_kept(s, p, c.name);
      }
    }
  }
}

/* The overloads above through the entry: the cheaper steps see nothing
   (no compulsory part, no pair that cannot overlap, the horizon's area
   large enough); the task intervals fail them.  The scaled room stays no
   failure. */
TEST_F(DiscreteEntry, OverloadedWindowsFailOnlyWithTaskIntervals)
{
  struct overload_case {
    const char *name;
    std::vector<const char *> tasks;
    range limit;
    int with;
  };
  const overload_case cases[] = {
      {"small", {"0..5/5 h1", "0..5/5 h1", "0..5/5 h1", "0..5/5 h1", "0..5/5 h1", "0..40/1 h1"}, {2, 2}, 2},
      {"energies past 2^31",
       {"0..50000/50000 h25000", "0..50000/50000 h25000", "0..50000/50000 h25000", "0..50000/50000 h25000",
        "0..50000/50000 h25000", "0..50000/50000 h25000", "0..50000/50000 h25000", "0..400000/1 h1"},
       {50000, 50000}, 2},
      {"room past 2^31",
       {"0..50000/50000 h10000", "0..50000/50000 h10000", "0..50000/50000 h10000", "0..400000/1 h1"},
       {50000, 50000}, 0},
      /* the one window is the span of all the required tasks, which the
         global slack does not cover: the optional task widens the
         horizon */
      {"the span of the required tasks, an optional task reaching past it",
       {"0..5/5 h1", "0..5/5 h1", "0..5/5 h1", "0..5/5 h1", "0..5/5 h1", "0..40/0,1 h1"}, {2, 2}, 2},
  };
  for (const overload_case &c : cases) {
    problem p = tasks_of(c.tasks, c.limit);
    p.lower = {-1000, 1000000};
    p.upper = {-1000, 1000000};
    load(p);
    EXPECT_EQ(fixpoint(0), 0) << c.name;
    load(p);
    EXPECT_EQ(fixpoint(DISCRETE_TASK_INTERVALS), c.with) << c.name;
  }
}

/* The n x n windows are reserved up to 1024 tasks only (16 MiB at the
   cap); with more, the step is skipped and the kept buffer stays small.
   Tasks that may be left out: the step finds no window and is quick. */
TEST_F(DiscreteEntry, TaskIntervalWindowsReservedUpToACap)
{
  struct cap_case {
    long n;
    bool reserved;
  };
  for (const cap_case c : {cap_case{1024, true}, cap_case{1025, false}}) {
    use_kept_buffers();
    problem p;
    p.limit = {1, 1};
    p.upper = {0, 20000};
    for (long i = 0; i < c.n; i++)
      p.tasks.push_back(
          parse_owner(std::to_string(10 * i) + ".." + std::to_string(10 * i + 5) + "/0,3 h1"));
    load(p);
    EXPECT_EQ(call(DISCRETE_TASK_INTERVALS), 0) << c.n;
    const std::size_t windows = static_cast<std::size_t>(c.n * c.n) * sizeof(task_interval);
    if (c.reserved) {
      EXPECT_GT(mem[0].size, windows) << c.n;
    } else {
      EXPECT_LT(mem[0].size, windows / 2) << c.n;
    }
  }
}

/* t overlaps [a, b) by at least lmin: est from a + lmin - dur, lctmax by
   b + dur - lmin; a duration below lmin fails. */
TEST_F(DiscreteEntrySteps, MustOverlapAtLeast)
{
  struct overlap_case {
    const char *name;
    const char *task;
    long lmin, a, b;
    int rc;
    const char *starts;
  };
  const overlap_case cases[] = {
      {"both ends move", "0..20/4 h1", 3, 8, 12, 1, "7..9"},
      {"the whole task inside", "0..20/4 h1", 4, 8, 12, 1, "8"},
      {"already overlapping enough", "7..9/4 h1", 3, 8, 12, 0, "7..9"},
      {"only the end moves", "8..20/4 h1", 2, 8, 12, 1, "8..10"},
      {"a duration below lmin fails", "0..20/4 h1", 5, 8, 20, 2, ""},
  };
  for (const overlap_case &c : cases) {
    record(tasks_of({c.task}, {1, 1}));
    EXPECT_EQ(must_overlap_at_least(&env, &ts[0], c.lmin, c.a, c.b), c.rc) << c.name;
    if (c.rc != 2) {
      EXPECT_EQ(text(own[0].starts), c.starts) << c.name;
    }
    drop();
  }
}

/* The trie over the tasks that are not fixed: every such task reached
   exactly once, on the path of its own keys; on every level the siblings'
   keys strictly in the level's order (equal keys merged), so that a walk
   that stops at the first key failing a test skips no task that passes
   it. */
TEST_F(DiscreteEntrySteps, TaskIntervalIndex)
{
  std::mt19937 rng(5103);
  auto uni = [&](long a, long b) { return std::uniform_int_distribution<long>(a, b)(rng); };
  for (int round = 0; round < random_rounds(300); round++) {
    problem p;
    p.limit = {1, 4};
    const int n = static_cast<int>(uni(3, 12));
    for (int i = 0; i < n; i++) {
      /* few distinct values, so that many keys repeat; some fixed tasks */
      const long a = uni(0, 3), len = uni(0, 2), d = uni(1, 2);
      p.tasks.push_back(parse_owner(std::to_string(a) + ".." + std::to_string(a + len) + "/" + std::to_string(d) +
                                    " h" + std::to_string(uni(1, 2))));
    }
    for (const int up : {1, 0}) {
      record(p, DISCRETE_TASK_INTERVALS);
      ti_collect_intervals(pdata, 1); /* for obltasks; an overload does not matter here */
      ti_build_index(pdata, up);
      int expected = 0;
      for (const task &t : ts)
        expected += t.est + t.dur < t.lct;
      ASSERT_EQ(pdata->nbti_tasks, expected);
      auto keys = [&](const task *t) {
        return std::vector<long>{up ? t->est : t->lct, up ? t->lct : t->est,
                                 up ? t->lct - t->dur : t->est + t->dur, t->res * t->dur};
      };
      const bool ascending[4] = {up != 0, up == 0, up != 0, false};
      std::vector<int> seen(pdata->nbti_tasks, 0);
      std::vector<long> path;
      std::function<void(const ti_index *, int)> walk = [&](const ti_index *head, int level) {
        for (const ti_index *e = head; e != nullptr; e = e->next) {
          if (level < 4 && e->next != nullptr) {
            EXPECT_TRUE(ascending[level] ? e->key < e->next->key : e->key > e->next->key)
                << "level " << level << ": " << e->key << " before " << e->next->key << " (up " << up << ")\n"
                << describe(p);
          }
          if (level == 4) {
            ASSERT_TRUE(e->val >= 0 && e->val < pdata->nbti_tasks);
            seen[e->val]++;
            EXPECT_EQ(keys(pdata->ti_tasks[e->val]), path) << "task " << e->val << " (up " << up << ")";
            continue;
          }
          path.push_back(e->key);
          walk(&pdata->ti_index_[e->val], level + 1);
          path.pop_back();
        }
      };
      if (pdata->nbti_tasks > 0)
        walk(&pdata->ti_index_[0], 0);
      for (int i = 0; i < pdata->nbti_tasks; i++)
        EXPECT_EQ(seen[i], 1) << "task " << i << " (up " << up << ")\n" << describe(p);
      drop();
    }
  }
}

} // namespace

} // namespace discrete_entry_test
