// The knapsack reasoning on time columns, the last stage of the slack
// filtering, with the test playing the owner of the tasks as in
// slack_test.cpp: the memo's size, the pruning of each table entry against
// start sets with holes, the search against an enumeration of the
// candidates' choices (shared per-border memo, collisions, stale stamps,
// overload flags), single borders built by hand (a forced border, a task
// that must cross, an overload set), and the whole stage on random tight
// instances against every schedule.
//
// The stage's functions are called directly and without the owner's memo
// across calls (the engine runs the stage only for an owner that gives
// one; its search and pruning do not depend on it).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "discrete.h"
#include "fd_kernel_fixture.h"
#include "profile.h"
#include "task_owner.h"

namespace knapsack_test {

namespace {

using namespace cumulative_owner;

/* The choice a start s makes at border b for a task of duration dur. */
int choice_of(long s, long b, long dur)
{
  if (s == b)
    return KS_START;
  if (s == b - dur)
    return KS_END;
  if (b - dur < s && s < b)
    return KS_CROSS;
  return KS_AVOID;
}

/* ---- The memo's size ---- */

TEST(KnapsackMemo, SizeIsCappedAndComputedWide)
{
  EXPECT_EQ(knapsack_hashsize(4, 3), 24);      /* 4 x 3 x 2 */
  EXPECT_EQ(knapsack_hashsize(2, 3), 8);       /* 8.48.. truncated */
  EXPECT_EQ(knapsack_hashsize(9, 2), 54);
  EXPECT_EQ(knapsack_hashsize(1, 1), 1);
  EXPECT_EQ(knapsack_hashsize(0, 7), 1);       /* never empty: the index is taken modulo it */
  EXPECT_EQ(knapsack_hashsize(10000, 50), 65536); /* 5 x 10^7 asked */
  EXPECT_EQ(knapsack_hashsize(1600, 1000), 65536); /* 6.4 x 10^7: a 32-bit product would be fine, still capped */
  EXPECT_EQ(knapsack_hashsize(1 << 30, 100000), 65536); /* the 32-bit product would wrap */
  EXPECT_EQ(knapsack_hashsize(100, 6), 6000);
}

/* ---- The search against an enumeration of the choices ---- */

/* Whether the choices pick[] (one per candidate) fill the columns, holding
   l0 and r0 already, within the capacity and the slacks; satl / satr 0:
   some candidate marked for the left / right overload set crosses. */
bool fills(const std::vector<task> &c, const std::vector<int> &pick, wide limit, wide l0, wide r0, int satl, int satr,
           wide ls, wide rs, wide ss)
{
  wide l = l0, r = r0;
  for (std::size_t k = 0; k < c.size(); k++) {
    if (pick[k] & (KS_END | KS_CROSS))
      l += c[k].res;
    if (pick[k] & (KS_START | KS_CROSS))
      r += c[k].res;
    if (pick[k] == KS_CROSS) {
      satl |= (c[k].support & 0x40) != 0;
      satr |= (c[k].support & 0x10) != 0;
    }
  }
  return l <= limit && r <= limit && l >= limit - ls && r >= limit - rs && l + r >= 2 * limit - ss && satl && satr;
}

TEST(KnapsackSearch, FindsExactlyTheSupportedChoices)
{
  std::mt19937 rng(20261213);
  auto uni = [&](long a, long b) { return std::uniform_int_distribution<long>(a, b)(rng); };
  /* one cache over all rounds, bumping the stamp as the borders do: the
     buckets of earlier rounds must not answer */
  std::vector<bucket> cache(997, bucket{0, 0, 0, 0});
  long stamp = 0;
  int answered_yes = 0, found_unsupported = 0;
  for (int round = 0; round < 3000; round++) {
    slack_data sd{};
    sd.cap = uni(2, 12);
    const int n = static_cast<int>(uni(0, 7));
    std::vector<task> c(n);
    for (task &t : c) {
      t = task{};
      t.res = uni(1, 6);
      /* mostly real classes; now and then one with no choice at all */
      const int P = uni(0, 30) == 0 ? 0 : static_cast<int>(uni(1, 15));
      t.support = P << 8;
      if ((P & KS_CROSS) && uni(0, 4) == 0)
        t.support |= 0x4040;
      if ((P & KS_CROSS) && uni(0, 4) == 0)
        t.support |= 0x1010;
    }
    std::sort(c.begin(), c.end(), [](const task &x, const task &y) { return x.res > y.res; });
    bool left = false, right = false;
    for (const task &t : c) {
      left |= (t.support & 0x40) != 0;
      right |= (t.support & 0x10) != 0;
    }
    std::vector<task *> cand(n);
    std::vector<wide> sumres(n + 1, 0);
    for (int k = n - 1; k >= 0; k--) {
      cand[k] = &c[k];
      sumres[k] = sumres[k + 1] + c[k].res;
    }
    knapsack_data kd{};
    kd.sd = &sd;
    kd.cand = cand.data();
    kd.nbcand = kd.nbrelevant = n;
    kd.sumres = sumres.data();
    kd.cache = cache.data();
    kd.hashsize = static_cast<int>(std::vector<long>{1, 3, 24, 997}[uni(0, 3)]);
    kd.stamp = ++stamp;
    /* now and then a negative slack (a stretch beside that cannot be
       filled closely enough) */
    kd.lslack = uni(0, 12) == 0 ? -1 : uni(0, sd.cap);
    kd.rslack = uni(0, 12) == 0 ? -1 : uni(0, sd.cap);
    kd.sslack = uni(0, 12) == 0 ? -1 : uni(0, 2 * sd.cap);
    const wide l0 = uni(0, sd.cap), r0 = uni(0, sd.cap);
    const int satl = !left, satr = !right;

    const bool got = knapsack_column_eval(&kd, 0, satl, satr, l0, r0);

    /* every assignment of the candidates' choices */
    std::vector<int> want(n, 0), pick(n, 0);
    bool any = false;
    std::function<void(int)> go = [&](int k) {
      if (k == n) {
        if (fills(c, pick, sd.cap, l0, r0, satl, satr, kd.lslack, kd.rslack, kd.sslack)) {
          any = true;
          for (int j = 0; j < n; j++)
            want[j] |= pick[j];
        }
        return;
      }
      for (const int ch : {KS_START, KS_END, KS_CROSS, KS_AVOID})
        if ((c[k].support >> 8) & ch) {
          pick[k] = ch;
          go(k + 1);
        }
    };
    go(0);
    std::string what = "round " + std::to_string(round) + " limit " + std::to_string(sd.cap) + " slacks " +
                       std::to_string(kd.lslack) + "/" + std::to_string(kd.rslack) + "/" +
                       std::to_string(kd.sslack) + " so far " + std::to_string(l0) + "/" + std::to_string(r0) +
                       " buckets " + std::to_string(kd.hashsize) + "\n";
    for (const task &t : c)
      what += "  res " + std::to_string(t.res) + " word " + std::to_string(t.support) + "\n";
    ASSERT_EQ(got, any) << what;
    answered_yes += any;
    for (int k = 0; k < n; k++) {
      EXPECT_EQ(c[k].support & 15, want[k]) << "candidate " << k << "\n" << what;
      found_unsupported += any && want[k] != ((c[k].support >> 8) & 15);
    }
    /* the words keep their choices and marks */
    for (const task &t : c)
      EXPECT_EQ(t.support & ~15 & ~0xF0F0, (t.support >> 8 & 15) << 8);
  }
  /* the rounds exercise both answers and real pruning */
  EXPECT_GT(answered_yes, 200) << found_unsupported;
  EXPECT_GT(found_unsupported, 200) << answered_yes;
}

/* ---- Single borders and the stage, on states built by hand ---- */

/* A slack run's state from a problem and a horizon (one step per date of
   the compulsory parts, as the slack filtering makes it), with the losses
   of the steps at their widest (0 .. S) unless given, and the stage's
   arrays for single borders. */
struct KnapsackState : owner_fixture {
  std::vector<task> ts;
  unary_data pdata{};
  slack_data sd{};
  std::vector<long> date, height;
  std::vector<wide> minloss, maxloss;
  std::vector<TAGGED> starts;
  knapsack_data kd{};
  std::vector<bucket> cache;
  std::vector<wide> sumres;
  std::vector<long> support;
  std::vector<task *> cand, left, right;

  slack_data *state(const problem &p, long est0, long lct0)
  {
    load(p);
    ts = records();
    w->numstack_end = nullptr;
    fd_init_profile(&env);
    const int n = static_cast<int>(ts.size());
    pdata = unary_data{};
    pdata.nbtasks = n;
    pdata.tasks = ts.data();
    pdata.limit = p.limit.hi;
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
    starts.assign(n, 0);
    for (int i = 0; i < n; i++)
      if (!own_is_interval(&env, &ts[i]))
        starts[i] = own_set(&env, &ts[i], w);
    sd = slack_data{};
    sd.env = &env;
    sd.w = w;
    sd.pdata = &pdata;
    sd.limitvar = &limitvar;
    sd.lh = lh_sup;
    sd.flags = DISCRETE_TASK_INTERVALS | DISCRETE_KNAPSACK | DISCRETE_FIXED;
    sd.est0 = est0;
    sd.lct0 = lct0;
    sd.cap = p.limit.hi;
    sd.slack = sd.resslack = wide{p.limit.hi} * (lct0 - est0) - energy;
    sd.starts = starts.data();
    sd.nsteps = static_cast<int>(date.size()) - 1;
    sd.date = date.data();
    sd.height = height.data();
    minloss.assign(date.size(), 0);
    maxloss.assign(date.size(), sd.slack);
    sd.minloss = minloss.data();
    sd.maxloss = maxloss.data();
    return &sd;
  }

  /* The stage's record for single borders, as its driver makes it. */
  knapsack_data *stage()
  {
    const int n = pdata.nbtasks;
    kd = knapsack_data{};
    kd.sd = &sd;
    kd.hashsize = knapsack_hashsize(sd.cap, n);
    cache.assign(kd.hashsize, bucket{0, 0, 0, 0});
    sumres.assign(n + 1, 0);
    support.assign(n, 0);
    cand.assign(n, nullptr);
    left.assign(n, nullptr);
    right.assign(n, nullptr);
    kd.cache = cache.data();
    kd.sumres = sumres.data();
    kd.support = support.data();
    kd.cand = cand.data();
    kd.knapsackl = left.data();
    kd.knapsackr = right.data();
    kd.prof = fd_empty_profile();
    for (int k = 0; k < sd.nsteps; k++)
      if (height[k] != 0)
        kd.prof = fd_profile_update(&env, w, kd.prof, date[k], date[k + 1], height[k]);
    return &kd;
  }

  /* The step that holds b. */
  int step_of(long b) const
  {
    int s = 0;
    while (s + 1 < sd.nsteps && date[s + 1] <= b)
      s++;
    return s;
  }

  int propagations() const
  {
    int k = 0;
    for (const owner &o : own)
      k += o.propagations;
    return k;
  }
};

problem tasks_of(const std::vector<const char *> &tasks, long cap)
{
  return cumulative_owner::tasks_of(tasks, {cap, cap});
}

/* Each entry of the table against a task whose starts give exactly the
   choices P at the border (the avoiding starts on both sides, holes
   between the groups): the starts left are those whose choice is
   supported, nothing changes when all or none are. */
TEST_F(KnapsackState, PruneFromSupportKeepsTheSupportedChoices)
{
  const long b = 10;
  for (const long dur : {1L, 3L}) {
    std::map<int, std::set<long>> group = {
        {KS_START, {b}}, {KS_END, {b - dur}}, {KS_AVOID, {b - dur - 2, b + 2}}};
    if (dur > 1)
      group[KS_CROSS] = {b - dur + 1, b - 1};
    for (int P = 1; P < 16; P++) {
      if ((P & KS_CROSS) && dur == 1)
        continue;
      for (int S = 0; S < 16; S++) {
        if ((S & ~P) != 0)
          continue;
        std::set<long> all, kept;
        for (const auto &[ch, vals] : group)
          if (P & ch)
            for (const long v : vals) {
              ASSERT_EQ(choice_of(v, b, dur), ch);
              all.insert(v);
              if (S & ch)
                kept.insert(v);
            }
        owner o;
        o.starts = all;
        o.durs = {dur};
        o.res = 2;
        o.emax = *all.rbegin() + dur;
        ASSERT_TRUE(o.normalize());
        own = {o};
        task t = record_of(0);
        const std::string what = "dur " + std::to_string(dur) + " P " + std::to_string(P) + " S " +
                                 std::to_string(S) + " starts {" + text(all) + "}";
        const int rc = prune_from_support(&env, w, &t, P << 8 | S, b);
        if (S == P || S == 0) {
          EXPECT_EQ(rc, 0) << what;
          EXPECT_EQ(own[0].starts, all) << what;
          EXPECT_EQ(own[0].propagations, 0) << what;
          continue;
        }
        EXPECT_EQ(rc, 1) << what;
        EXPECT_EQ(text(own[0].starts), text(kept)) << what;
        /* the record only tightened, and stays within the starts left */
        EXPECT_LE(t.est, *kept.begin()) << what;
        EXPECT_GE(t.lctmax, *kept.rbegin() + dur) << what;
        EXPECT_GE(t.est, *all.begin()) << what;
      }
    }
  }

  /* start at b or cross, only crossing supported: est to at least
     b - dur + 1, lctmax to at most b + dur - 1; a tighter bound stays */
  own = {parse_owner("9..10/3 h1")};
  task t = record_of(0);
  EXPECT_EQ(prune_from_support(&env, w, &t, (KS_START | KS_CROSS) << 8 | KS_CROSS, b), 1);
  EXPECT_EQ(t.est, 9); /* not lowered to 8 */
  EXPECT_EQ(t.lctmax, 12);
  EXPECT_EQ(text(own[0].starts), "9");
}

/* A border where every task has one choice (every task fixed) prunes
   nothing, calls no owner and leaves the per-border memo alone. */
TEST_F(KnapsackState, ForcedBorderPrunesNothing)
{
  state(tasks_of({"0/2 h1", "2/2 h1", "0/1 h1", "1/3 h1"}, 2), 0, 4);
  ASSERT_EQ(sd.slack, 0);
  knapsack_data *k = stage();
  for (long b = 1; b < 4; b++) {
    const long before = k->stamp;
    EXPECT_EQ(knapsack_column_main(k, step_of(b), b), 0) << "border " << b;
    EXPECT_EQ(k->stamp, before + 1);
    EXPECT_EQ(k->nbcand, 0) << "border " << b;
  }
  EXPECT_EQ(propagations(), 0);
  for (const bucket &bk : cache)
    EXPECT_EQ(bk.stamp, 0);
}

/* At border 2 with no slack the left column [1, 2) can only be filled by
   X crossing 2 (X may also start at 2): X keeps its start 1; the right
   column is then full, so Z, which may start at 2, avoids it. */
TEST_F(KnapsackState, OnlyCrossingFillsTheColumn)
{
  state(tasks_of({"1..2/2 h1", "0/1 h1", "2..3/1 h1"}, 1), 0, 4);
  ASSERT_EQ(sd.slack, 0);
  knapsack_data *k = stage();
  EXPECT_EQ(knapsack_column_main(k, step_of(2), 2), 1);
  EXPECT_EQ(text(own[0].starts), "1");
  EXPECT_EQ(text(own[2].starts), "3");
  EXPECT_EQ(ts[0].est, 1);
  EXPECT_LE(ts[0].lctmax, 3);
  EXPECT_EQ(ts[0].support, (KS_START | KS_CROSS) << 8 | KS_CROSS);
  EXPECT_EQ(ts[2].support, (KS_START | KS_AVOID) << 8 | KS_AVOID);
  EXPECT_EQ(ts[1].support, KS_AVOID * 257);
}

/* A and B cover the left column [2, 3) in every placement, each ending at
   3 (start 1) or crossing it (start 2); G fills the right column, so none
   can cross.  Alone, both end at 3.  With F beside them at [1, 2), the
   two ending at 3 overload [1, 2): one of them must cross, which the right
   column forbids, so the border fails. */
TEST_F(KnapsackState, OverloadSetMakesOneCross)
{
  state(tasks_of({"1..2/2 h1", "1..2/2 h1", "3/1 h2", "4..5/1 h1"}, 2), 1, 6);
  ASSERT_EQ(sd.slack, 3);
  knapsack_data *k = stage();
  EXPECT_EQ(knapsack_column_main(k, step_of(3), 3), 1);
  EXPECT_EQ(k->nbl, 0);
  EXPECT_EQ(text(own[0].starts), "1");
  EXPECT_EQ(text(own[1].starts), "1");

  state(tasks_of({"1..2/2 h1", "1..2/2 h1", "3/1 h2", "4..5/1 h1", "1/1 h1"}, 2), 1, 6);
  ASSERT_EQ(sd.slack, 2);
  k = stage();
  EXPECT_EQ(knapsack_column_main(k, step_of(3), 3), 2);
  EXPECT_EQ(k->nbl, 2);
  EXPECT_EQ(ts[0].support & 0xF0F0, 0x4040);
  EXPECT_EQ(ts[1].support & 0xF0F0, 0xC0C0);
  EXPECT_EQ(k->nbr, 0);
}

/* ---- The stage on random tight instances against every schedule ---- */

/* A few tasks of fixed sizes packed at random into [0, H) under the
   capacity (so the free area is small), each start domain its start in
   that packing and values around it with holes, inside the horizon. */
problem tight_problem(std::mt19937 &rng)
{
  auto uni = [&](long a, long b) { return std::uniform_int_distribution<long>(a, b)(rng); };
  problem p;
  const long cap = uni(1, 3), H = uni(3, 7);
  p.limit = {cap, cap};
  std::vector<long> usage(H, 0);
  for (int tries = 0; tries < 40 && p.tasks.size() < 5; tries++) {
    const long d = uni(1, 3), r = uni(1, cap), s = uni(0, H - d);
    bool fits = true;
    for (long x = s; x < s + d; x++)
      fits = fits && usage[x] + r <= cap;
    if (!fits)
      continue;
    for (long x = s; x < s + d; x++)
      usage[x] += r;
    owner o;
    o.durs = {d};
    o.res = r;
    for (long v = std::max(0L, s - uni(0, 2)); v <= std::min(H - d, s + uni(0, 2)); v++)
      if (v == s || uni(0, 2) > 0)
        o.starts.insert(v);
    if (o.starts.size() > 1 && uni(0, 12) == 0)
      o.starts.erase(s);
    o.emax = *o.starts.rbegin() + d;
    if (o.normalize())
      p.tasks.push_back(o);
  }
  return p;
}

/* The whole stage (every border) keeps every start some schedule uses and
   fails only without a schedule, on the step losses the slack filtering
   finds and on the exact ones (which let it prune much more). */
TEST_F(KnapsackState, StageKeepsEverySchedule)
{
  std::mt19937 rng(5611);
  int ran = 0, pruned = 0, failed = 0, pruned_staged = 0;
  for (int round = 0; round < 400; round++) {
    const problem p = tight_problem(rng);
    if (p.tasks.empty())
      continue;
    long est0 = LONG_MAX, lct0 = LONG_MIN;
    for (const owner &o : p.tasks) {
      est0 = std::min(est0, *o.starts.begin());
      lct0 = std::max(lct0, o.emax);
    }
    state(p, est0, lct0);
    if (sd.slack < 0 || sd.slack >= 2 * sd.cap)
      continue;

    /* every schedule: the starts it uses and the loss of every step */
    const int n = static_cast<int>(own.size());
    const int L = sd.nsteps;
    std::vector<std::set<long>> used(n);
    std::vector<wide> lo(L, LLONG_MAX), hi(L, LLONG_MIN);
    std::vector<long> usage(lct0 - est0, 0), s(n);
    bool feasible = false;
    std::function<void(int)> go = [&](int k) {
      if (k == n) {
        feasible = true;
        for (int i = 0; i < n; i++)
          used[i].insert(s[i]);
        for (int q = 0; q < L; q++) {
          wide loss = 0;
          for (long x = date[q]; x < date[q + 1]; x++)
            loss += sd.cap - usage[x - est0];
          lo[q] = std::min(lo[q], loss);
          hi[q] = std::max(hi[q], loss);
        }
        return;
      }
      const owner &o = own[k];
      const long d = *o.durs.begin();
      for (const long v : o.starts) {
        bool fits = true;
        for (long x = v; x < v + d; x++)
          fits = fits && usage[x - est0] + o.res <= sd.cap;
        if (!fits)
          continue;
        s[k] = v;
        for (long x = v; x < v + d; x++)
          usage[x - est0] += o.res;
        go(k + 1);
        for (long x = v; x < v + d; x++)
          usage[x - est0] -= o.res;
      }
    };
    go(0);
    /* the losses as the slack filtering finds them (odd rounds), or as
       tight as the schedules make them (every schedule has them), and
       what they leave of S */
    const bool staged = round % 2 == 1;
    if (staged) {
      if (compulsory_profile_minloss(&sd) != 0)
        continue;
    } else if (feasible) {
      wide sum = 0;
      for (int q = 0; q < L; q++) {
        minloss[q] = lo[q];
        maxloss[q] = hi[q];
        sum += lo[q];
      }
      sd.resslack = sd.slack - sum;
    }
    const std::string what = std::string(staged ? "staged losses, " : "exact losses, ") + "round " +
                             std::to_string(round) + " horizon " + std::to_string(est0) + ".." +
                             std::to_string(lct0) + " slack " + std::to_string(sd.slack) + "\n" + describe(p);

    ran++;
    const int rc = knapsack_filtering(&sd, nullptr);
    pruned_staged += staged && rc == 1;
    if (rc & 2) {
      EXPECT_FALSE(feasible) << "a border failed with a schedule left\n" << what;
      failed++;
      continue;
    }
    pruned += rc == 1;
    for (int i = 0; i < n; i++)
      for (const long v : used[i])
        EXPECT_TRUE(own[i].starts.count(v)) << "start " << v << " of task " << i << " lost\n" << what;
  }
  EXPECT_GT(ran, 100) << pruned << " " << failed;
  EXPECT_GT(pruned, 10) << ran << " " << failed;
  EXPECT_GT(failed, 0) << ran << " " << pruned;
  EXPECT_GT(pruned_staged, 5) << ran << " " << pruned;
}

} // namespace

} // namespace knapsack_test
