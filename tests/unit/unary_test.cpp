// The unary-resource filtering, with the test playing the owner of the
// tasks (a set of possible starts per task, a positive duration, maybe
// optional): the closed forms for two to four tasks against brute force
// over the start domains; the general algorithm's soundness on random
// instances with optional tasks and precedence relations; its strength at
// its fixpoint against plain checks of the rules over all subsets; the
// precedence relations (chains, transitive closure, difference
// variables); and the bounds reported for empty and fixed sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "discrete.h"
#include "fd_kernel_fixture.h"
#include "task_owner.h"

namespace unary_test {

namespace {

using wide = std::int64_t;

/* ---- The owner ---- */

/* One task of the test's owner: its possible starts, its positive
   duration, whether it may be left out (duration 0) and whether its
   positive duration is still possible.  The owner keeps the engine's
   record in step with the domain (est its least start, lct and lctmax its
   greatest start plus the duration), as an owner re-reading its variables
   would. */
struct owner {
  std::set<long> starts;
  long d = 1;
  bool optional = false;
  bool can_run = true;
  int refreshes = 0;
};

std::vector<owner> *owners = nullptr;

owner &of(const task *t) { return (*owners)[t->id]; }

void sync(task *t)
{
  const owner &o = of(t);
  t->est = *o.starts.begin();
  t->lct = t->lctmax = *o.starts.rbegin() + o.d;
}

/* Removes the starts drop selects: 2 none left, 1 some went, 0 none. */
int remove_starts(task *t, const std::function<bool(long)> &drop)
{
  owner &o = of(t);
  const std::size_t before = o.starts.size();
  std::erase_if(o.starts, drop);
  if (o.starts.empty())
    return 2;
  if (o.starts.size() == before)
    return 0;
  sync(t);
  return 1;
}

int own_propagate(VREnv *, task *t)
{
  owner &o = of(t);
  if (t->enable == 2) {
    const long lo = t->est, hi = std::min(t->lct, t->lctmax) - o.d;
    return remove_starts(t, [&](long v) { return v < lo || v > hi; });
  }
  const bool run = t->enable == 1 && wide{t->lctmax} - t->est >= o.d;
  if (o.can_run && !run) {
    o.can_run = false;
    return 1;
  }
  return 0;
}
void own_refresh(VREnv *, task *t, worker *) { of(t).refreshes++; }
TAGGED own_set(VREnv *env, task *t, worker *w) { return starts_fdset(env, of(t).starts, w); }
int own_prune_interval(VREnv *, task *t, long a, long b, worker *)
{
  return remove_starts(t, [&](long v) { return a <= v && v <= b; });
}
int own_prune_set(VREnv *, task *t, TAGGED set, worker *)
{
  return remove_starts(t, [&](long v) { return fd_member(MakeSmall_checked(v), set); });
}
VR_BOOL own_is_interval(VREnv *, task *t) { return starts_interval(of(t).starts); }

const owner_callbacks own_callbacks{own_propagate, own_refresh, own_set, own_prune_interval, own_prune_set,
                                    own_is_interval};

task record_of(int i)
{
  const owner &o = (*owners)[i];
  task t = owner_record(i, own_callbacks);
  t.est = *o.starts.begin();
  t.lct = t.lctmax = *o.starts.rbegin() + o.d;
  t.dur = o.d;
  t.res = 1;
  t.enable = o.optional ? 1 : 2;
  return t;
}

/* The records an owner hands over: every task that can still run. */
std::vector<task> records()
{
  std::vector<task> ts;
  for (std::size_t i = 0; i < owners->size(); i++)
    if (!(*owners)[i].optional || (*owners)[i].can_run)
      ts.push_back(record_of(static_cast<int>(i)));
  return ts;
}

/* lo <= start(j) - start(i) <= hi. */
struct relation {
  int i, j;
  long lo, hi;
};

/* ---- Brute force ---- */

/* What the schedules of a set of owners use: starts, the running of
   optional tasks, the values of the relations' differences. */
struct supports {
  bool feasible = false;
  std::vector<std::set<long>> start;
  std::vector<bool> runs;
  std::vector<std::set<long>> diff;
};

/* Every schedule: each task at one of its starts, running (an optional
   one only while it can) or left out (optional only); running tasks do
   not overlap; every relation holds, whether its tasks run or not. */
supports brute_force(const std::vector<owner> &os, const std::vector<relation> &rs = {})
{
  const int n = static_cast<int>(os.size());
  supports r;
  r.start.resize(n);
  r.runs.assign(n, false);
  r.diff.resize(rs.size());
  std::vector<long> s(n);
  std::vector<char> on(n);
  std::function<void(int)> go = [&](int k) {
    if (k == n) {
      r.feasible = true;
      for (int i = 0; i < n; i++) {
        r.start[i].insert(s[i]);
        if (on[i])
          r.runs[i] = true;
      }
      for (std::size_t x = 0; x < rs.size(); x++)
        r.diff[x].insert(s[rs[x].j] - s[rs[x].i]);
      return;
    }
    for (const long v : os[k].starts) {
      s[k] = v;
      bool ok = true;
      for (const relation &rel : rs)
        if (std::max(rel.i, rel.j) == k) {
          const long dv = s[rel.j] - s[rel.i];
          ok = ok && rel.lo <= dv && dv <= rel.hi;
        }
      if (!ok)
        continue;
      for (const int run : {1, 0}) {
        if (run ? os[k].optional && !os[k].can_run : !os[k].optional)
          continue;
        bool apart = true;
        for (int a = 0; a < k && apart && run; a++)
          if (on[a] && s[a] < v + os[k].d && v < s[a] + os[a].d)
            apart = false;
        if (!apart)
          continue;
        on[k] = static_cast<char>(run);
        go(k + 1);
      }
    }
  };
  go(0);
  return r;
}

std::set<long> range(long lo, long hi)
{
  std::set<long> s;
  for (long v = lo; v <= hi; v++)
    s.insert(v);
  return s;
}

std::string describe(const std::vector<owner> &os, const std::vector<relation> &rs = {})
{
  std::ostringstream out;
  for (std::size_t i = 0; i < os.size(); i++)
    out << "  task " << i << ": starts {" << text(os[i].starts) << "} dur " << os[i].d
        << (os[i].optional ? " optional" : "") << "\n";
  for (const relation &r : rs)
    out << "  start(" << r.j << ") - start(" << r.i << ") in " << r.lo << ".." << r.hi << "\n";
  return out.str();
}

/* A random task: a window of starts within 0..horizon+maxlen, holes with
   probability hole_p (its ends kept). */
owner random_owner(std::mt19937 &rng, long horizon, long maxlen, double hole_p, long maxdur)
{
  owner o;
  o.d = std::uniform_int_distribution<long>(1, maxdur)(rng);
  const long a = std::uniform_int_distribution<long>(0, horizon)(rng);
  const long len = std::uniform_int_distribution<long>(0, maxlen)(rng);
  std::bernoulli_distribution hole(hole_p);
  for (long v = a; v <= a + len; v++)
    if (v == a || v == a + len || !hole(rng))
      o.starts.insert(v);
  return o;
}

/* Some instances run near the ends of the small integers, where sums of
   times pass them: every start moved by the same amount. */
void shift_for_round(std::vector<owner> &os, int round)
{
  static constexpr long shifts[4] = {0, SMALL_MAX - 30, 0, SMALL_MIN};
  for (owner &o : os) {
    std::set<long> moved;
    for (const long v : o.starts)
      moved.insert(v + shifts[round % 4]);
    o.starts = moved;
  }
}

using entry_fn = int (*)(VREnv *, worker *, task *, int, int, int, Dvar, diff_constraint *, int, long *, long *,
                         size_mem *);

struct Unary : owning_fixture<owner, &owners> {
  std::vector<dvar> dv;
  std::vector<diff_constraint> dc;
  long lst = 0, ect = 0;

  void set_relations(const std::vector<relation> &rs)
  {
    dv.assign(rs.size(), dvar{});
    dc.clear();
    for (std::size_t k = 0; k < rs.size(); k++) {
      dvar_init_temp(&dv[k], MakeSmall_checked(rs[k].lo), MakeSmall_checked(rs[k].hi));
      dc.push_back({rs[k].i, rs[k].j});
    }
  }

  /* One call on the records of the tasks that can run, as an entry makes
     it (the number stack emptied first). */
  int call(entry_fn f, int flags, std::vector<task> *keep = nullptr)
  {
    std::vector<task> ts = records();
    w->numstack_end = nullptr;
    size_mem mem{0, nullptr};
    const int rc = f(&env, w, ts.data(), static_cast<int>(ts.size()), static_cast<int>(own.size()), flags, dv.data(),
                     dc.data(), static_cast<int>(dc.size()), &lst, &ect, &mem);
    EXPECT_EQ(mem.size, 0u);
    if (keep != nullptr)
      *keep = ts;
    return rc;
  }
  /* Calls again while the filtering reports a change: 0, or 2 for a
     failure (a result with bit 1 set). */
  int fixpoint(entry_fn f, int flags)
  {
    for (int round = 0; round < 500; round++) {
      const int rc = call(f, flags);
      if (rc & 2)
        return 2;
      if (rc == 0)
        return 0;
    }
    ADD_FAILURE() << "no fixpoint after 500 calls";
    return 2;
  }

  /* Every start, running task and difference some schedule uses is still
     possible. */
  void expect_kept(const supports &s, const std::string &what)
  {
    for (std::size_t i = 0; i < own.size(); i++) {
      for (const long v : s.start[i])
        EXPECT_TRUE(own[i].starts.count(v)) << "start " << v << " of task " << i << " lost, used by a schedule\n"
                                            << what;
      if (s.runs[i]) {
        EXPECT_TRUE(own[i].can_run) << "task " << i << " switched off, runs in a schedule\n" << what;
      }
    }
    for (std::size_t k = 0; k < dv.size(); k++)
      for (const long v : s.diff[k])
        EXPECT_TRUE(dvar_contains_value_t(&dv[k], MakeSmall_checked(v)))
            << "difference " << v << " of relation " << k << " lost, used by a schedule\n"
            << what;
  }
};

/* ---- Closed forms ---- */

/* The entry's rule for up to four non-fixed tasks: the forms run on the
   non-fixed tasks newest first, each removing from its task the starts at
   which no schedule of the non-fixed tasks (with the domains as they are
   by then) puts it.  Fixed tasks take no part; they widen lst and ect. */
TEST_F(Unary, ClosedFormsRemoveExactlyTheStartsNoScheduleOfTheOthersUses)
{
  std::mt19937 rng(4901);
  int pruned = 0, failed = 0, holes_pruned = 0;
  for (int k = 2; k <= 4; k++)
    for (int round = 0; round < 600; round++) {
      const int nfixed = std::uniform_int_distribution<int>(0, 2)(rng);
      own.clear();
      for (int i = 0; i < k + nfixed; i++) {
        owner o = random_owner(rng, 12, i < k ? 7 : 0, 0.35, 4);
        if (i < k && o.starts.size() == 1)
          o.starts.insert(*o.starts.begin() + 2);
        own.push_back(o);
      }
      std::shuffle(own.begin(), own.end(), rng);
      shift_for_round(own, round);
      std::vector<int> moving;
      for (int i = 0; i < k + nfixed; i++)
        if (own[i].starts.size() > 1)
          moving.push_back(i);
      const std::string what = describe(own);
      const supports all = brute_force(own);

      /* the expected domains, form by form */
      std::vector<owner> expect = own;
      bool expect_fail = false, expect_change = false;
      for (auto it = moving.rbegin(); it != moving.rend() && !expect_fail; ++it) {
        std::vector<owner> sub;
        for (const int i : moving)
          sub.push_back(expect[i]);
        const supports s = brute_force(sub);
        const int at = static_cast<int>(std::find(moving.begin(), moving.end(), *it) - moving.begin());
        std::set<long> kept;
        for (const long v : expect[*it].starts)
          if (s.start[at].count(v))
            kept.insert(v);
        if (kept.empty())
          expect_fail = true;
        else if (kept != expect[*it].starts) {
          expect_change = true;
          if (*kept.begin() == *expect[*it].starts.begin() && *kept.rbegin() == *expect[*it].starts.rbegin())
            holes_pruned++;
          expect[*it].starts = kept;
        }
      }

      w->numstack_end = nullptr;
      fd_numstack_words(&env, w, 1);
      const std::vector<task> before = records();
      std::vector<task> ts = before;
      TAGGED *const mark = w->numstack_top;
      size_mem mem{0, nullptr};
      const int rc = unary_filtering(&env, w, ts.data(), static_cast<int>(ts.size()), static_cast<int>(own.size()),
                                     DISCRETE_FIXED, nullptr, nullptr, 0, &lst, &ect, &mem);
      if (expect_fail) {
        failed++;
        EXPECT_EQ(rc, 2) << what;
        EXPECT_FALSE(all.feasible) << what;
        continue;
      }
      ASSERT_EQ(rc, expect_change ? 1 : 0) << what;
      pruned += expect_change;
      for (std::size_t i = 0; i < own.size(); i++)
        EXPECT_EQ(text(own[i].starts), text(expect[i].starts)) << "task " << i << "\n" << what;
      expect_kept(all, what);
      if (rc == 0) {
        EXPECT_EQ(w->numstack_top, mark) << "nothing pruned: the number stack is to be as it was\n" << what;
      }
      for (const int i : moving)
        EXPECT_EQ(own[i].refreshes, 1) << what;

      /* lst and ect: the chain of the non-fixed tasks, widened by the
         fixed ones */
      wide want_ect = FD_INF_L, want_lst = FD_SUP_L;
      for (const int i : moving) {
        const task t = record_of(i);
        wide after = 0, before_end = 0;
        for (const int j : moving) {
          const task u = record_of(j);
          if (u.est >= t.est)
            after += u.dur;
          if (u.lct <= t.lct)
            before_end += u.dur;
        }
        want_ect = std::max(want_ect, t.est + after);
        want_lst = std::min(want_lst, t.lct - before_end);
      }
      for (std::size_t i = 0; i < own.size(); i++)
        if (std::find(moving.begin(), moving.end(), static_cast<int>(i)) == moving.end()) {
          want_lst = std::min(want_lst, wide{before[i].est});
          want_ect = std::max(want_ect, wide{before[i].lct});
        }
      EXPECT_EQ(lst, want_lst) << what;
      EXPECT_EQ(ect, want_ect) << what;
    }
  EXPECT_GT(pruned, 100);
  EXPECT_GT(failed, 5);
  EXPECT_GT(holes_pruned, 10) << "holes strictly inside a domain";
}

/* The entry hands over to the general algorithm when the forms do not
   apply: more than four non-fixed tasks, durations not fixed, precedence
   relations.  It then prunes exactly as that algorithm does. */
TEST_F(Unary, EntryUsesTheGeneralAlgorithmBeyondTheClosedForms)
{
  struct scenario {
    const char *name;
    int tasks, flags;
    bool relation;
  };
  const scenario scenarios[] = {
      {"five non-fixed tasks", 5, DISCRETE_FIXED, false},
      {"durations not fixed", 3, 0, false},
      {"a precedence relation", 3, DISCRETE_FIXED, true},
  };
  std::mt19937 rng(4902);
  for (const scenario &sc : scenarios)
    for (int round = 0; round < 60; round++) {
      own.clear();
      for (int i = 0; i < sc.tasks; i++) {
        owner o = random_owner(rng, 10, 6, 0.4, 4);
        if (o.starts.size() == 1)
          o.starts.insert(*o.starts.begin() + 1);
        own.push_back(o);
      }
      const std::vector<relation> rs =
          sc.relation ? std::vector<relation>{{0, 1, -30, 30}} : std::vector<relation>{};
      const std::vector<owner> start = own;
      set_relations(rs);
      const int rc_entry = call(unary_filtering, sc.flags);
      const std::vector<owner> by_entry = own;
      const long lst_entry = lst, ect_entry = ect;
      own = start;
      set_relations(rs);
      const int rc_general = call(unary_filtering_general, sc.flags);
      const std::string what = std::string(sc.name) + "\n" + describe(start);
      EXPECT_EQ(rc_entry, rc_general) << what;
      if (rc_general == 2)
        continue;
      for (std::size_t i = 0; i < own.size(); i++)
        EXPECT_EQ(text(by_entry[i].starts), text(own[i].starts)) << "task " << i << "\n" << what;
      EXPECT_EQ(lst_entry, lst) << what;
      EXPECT_EQ(ect_entry, ect) << what;
    }
}

/* ---- The general algorithm ---- */

/* Random instances of two to six tasks, some optional, some with
   precedence relations: called to its fixpoint, the filtering keeps every
   start, running task and difference that some schedule uses, and fails
   only when no schedule exists. */
TEST_F(Unary, GeneralFilteringKeepsEveryScheduleAndFailsOnlyWithoutOne)
{
  std::mt19937 rng(4903);
  int failures = 0, switched_off = 0, pruned = 0, diffs_pruned = 0;
  for (int round = 0; round < 3000; round++) {
    const int n = std::uniform_int_distribution<int>(2, 6)(rng);
    own.clear();
    for (int i = 0; i < n; i++) {
      owner o = random_owner(rng, 4 * n, 5, 0.25, 4);
      o.optional = i < 2 && std::bernoulli_distribution(0.4)(rng);
      own.push_back(o);
    }
    std::shuffle(own.begin(), own.end(), rng);
    shift_for_round(own, round);
    std::vector<relation> rs;
    const int nrel = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int k = 0; k < nrel; k++) {
      const int i = std::uniform_int_distribution<int>(0, n - 1)(rng);
      const int j = (i + std::uniform_int_distribution<int>(1, n - 1)(rng)) % n;
      const long lo = std::uniform_int_distribution<long>(-8, 4)(rng);
      rs.push_back({i, j, lo, lo + std::uniform_int_distribution<long>(0, 12)(rng)});
    }
    set_relations(rs);
    const std::string what = "round " + std::to_string(round) + "\n" + describe(own, rs);
    const supports s = brute_force(own, rs);
    const std::vector<owner> start = own;
    const int rc = fixpoint(unary_filtering_general, 0);
    if (rc == 2) {
      failures++;
      EXPECT_FALSE(s.feasible) << "failed, but a schedule exists\n" << what;
      continue;
    }
    ASSERT_EQ(rc, 0) << what;
    expect_kept(s, what);
    for (int i = 0; i < n; i++) {
      switched_off += own[i].can_run != start[i].can_run;
      pruned += own[i].starts != start[i].starts;
    }
    for (std::size_t k = 0; k < rs.size(); k++)
      diffs_pruned += dv[k].min != MakeSmall_checked(rs[k].lo) || dv[k].max != MakeSmall_checked(rs[k].hi);
  }
  EXPECT_GT(failures, 20);
  EXPECT_GT(switched_off, 20);
  EXPECT_GT(pruned, 200);
  EXPECT_GT(diffs_pruned, 10);
}

/* ---- Strength at the fixpoint ---- */

struct bounds {
  wide est, lct, dur;
};

/* ECT and LST of a set (bit mask over b) by their plain definitions:
   the largest est(j) + the durations of the set's tasks starting at or
   after est(j); the smallest lct(j) - those ending at or before. */
wide ect_of_set(const std::vector<bounds> &b, unsigned set)
{
  wide best = SWEEP_MIN;
  for (std::size_t j = 0; j < b.size(); j++)
    if (set >> j & 1) {
      wide sum = 0;
      for (std::size_t k = 0; k < b.size(); k++)
        if ((set >> k & 1) && b[k].est >= b[j].est)
          sum += b[k].dur;
      best = std::max(best, b[j].est + sum);
    }
  return best;
}
wide lst_of_set(const std::vector<bounds> &b, unsigned set)
{
  wide best = SWEEP_MAX;
  for (std::size_t j = 0; j < b.size(); j++)
    if (set >> j & 1) {
      wide sum = 0;
      for (std::size_t k = 0; k < b.size(); k++)
        if ((set >> k & 1) && b[k].lct <= b[j].lct)
          sum += b[k].dur;
      best = std::min(best, b[j].lct - sum);
    }
  return best;
}

/* What the rules of the unary resource would still prune on these bounds,
   set by set (empty when nothing). */
std::string missed_pruning(const std::vector<bounds> &b)
{
  const int n = static_cast<int>(b.size());
  const unsigned all = (1u << n) - 1;
  std::ostringstream out;
  auto lct_max = [&](unsigned s) {
    wide m = SWEEP_MIN;
    for (int j = 0; j < n; j++)
      if (s >> j & 1)
        m = std::max(m, b[j].lct);
    return m;
  };
  auto est_min = [&](unsigned s) {
    wide m = SWEEP_MAX;
    for (int j = 0; j < n; j++)
      if (s >> j & 1)
        m = std::min(m, b[j].est);
    return m;
  };
  for (unsigned s = 1; s <= all; s++)
    if (ect_of_set(b, s) > lct_max(s))
      out << "overload of set " << s << "\n";
  for (int i = 0; i < n; i++) {
    const unsigned others = all & ~(1u << i);
    const wide lst_i = b[i].lct - b[i].dur, ect_i = b[i].est + b[i].dur;
    /* detectable precedences */
    unsigned before = 0, after = 0;
    for (int j = 0; j < n; j++)
      if (j != i) {
        if (ect_i > b[j].lct - b[j].dur)
          before |= 1u << j;
        if (b[j].est + b[j].dur > lst_i)
          after |= 1u << j;
      }
    if (before && ect_of_set(b, before) > b[i].est)
      out << "detectable precedences raise est of " << i << " to " << ect_of_set(b, before) << "\n";
    if (after && lst_of_set(b, after) < b[i].lct)
      out << "detectable precedences lower lct of " << i << " to " << lst_of_set(b, after) << "\n";
    for (unsigned s = others; s != 0; s = (s - 1) & others) {
      /* not-last, not-first */
      wide max_lst = SWEEP_MIN, min_ect = SWEEP_MAX;
      for (int j = 0; j < n; j++)
        if (s >> j & 1) {
          max_lst = std::max(max_lst, b[j].lct - b[j].dur);
          min_ect = std::min(min_ect, b[j].est + b[j].dur);
        }
      if (ect_of_set(b, s) > lst_i && max_lst < b[i].lct)
        out << "not-last lowers lct of " << i << " to " << max_lst << " (set " << s << ")\n";
      if (lst_of_set(b, s) < ect_i && min_ect > b[i].est)
        out << "not-first raises est of " << i << " to " << min_ect << " (set " << s << ")\n";
      /* edge finding */
      const unsigned with = s | 1u << i;
      if (ect_of_set(b, with) > lct_max(s) && ect_of_set(b, s) > b[i].est)
        out << "edge finding raises est of " << i << " to " << ect_of_set(b, s) << " (set " << s << ")\n";
      if (lst_of_set(b, with) < est_min(s) && lst_of_set(b, s) < b[i].lct)
        out << "edge finding lowers lct of " << i << " to " << lst_of_set(b, s) << " (set " << s << ")\n";
    }
  }
  return out.str();
}

/* Required tasks with fixed durations, called to the fixpoint: overload,
   detectable precedences, not-first/not-last and edge finding, checked
   over every subset, find nothing left to prune (or the filtering failed,
   and then no schedule exists). */
TEST_F(Unary, GeneralFilteringReachesTheFixpointOfTheRules)
{
  std::mt19937 rng(4904);
  int failures = 0, pruned = 0;
  for (int round = 0; round < 3000; round++) {
    const int n = std::uniform_int_distribution<int>(2, 6)(rng);
    own.clear();
    for (int i = 0; i < n; i++)
      own.push_back(random_owner(rng, 2 * n + 2, 8, round % 3 == 0 ? 0.3 : 0.0, 5));
    shift_for_round(own, round);
    set_relations({});
    const std::string what = describe(own);
    const std::vector<owner> start = own;
    const int rc = fixpoint(unary_filtering_general, round % 2 ? DISCRETE_FIXED : 0);
    if (rc == 2) {
      failures++;
      EXPECT_FALSE(brute_force(start).feasible) << "failed, but a schedule exists\n" << what;
      continue;
    }
    std::vector<bounds> b;
    for (const owner &o : own)
      b.push_back({*o.starts.begin(), *o.starts.rbegin() + o.d, o.d});
    EXPECT_EQ(missed_pruning(b), "") << what;
    for (int i = 0; i < n; i++)
      pruned += own[i].starts != start[i].starts;
  }
  EXPECT_GT(failures, 20);
  EXPECT_GT(pruned, 200);
}

/* ---- Precedence relations ---- */

/* Owners and relations written out: each task "lo..hi/d" (a trailing ?
   makes it optional); after the filtering to its fixpoint, each task's
   starts (or "off" for an optional task that cannot run) and each
   difference's range. */
struct precedence_case {
  const char *name;
  std::vector<const char *> tasks;
  std::vector<relation> relations;
  int rc;
  std::vector<const char *> starts;
  std::vector<const char *> diffs;
};

owner parse_owner(const std::string &s)
{
  owner o;
  long lo, hi;
  char dots, slash;
  std::istringstream in(s);
  in >> lo >> dots >> dots >> hi >> slash >> o.d;
  o.starts = range(lo, hi);
  o.optional = s.back() == '?';
  return o;
}

TEST_F(Unary, PrecedenceRelations)
{
  const precedence_case cases[] = {
      /* An optional task may run before a required one although a relation
         says it follows: it is then left out, not the call failed (the
         relation alone would make j's start 10 or more, its latest is 6). */
      {"an optional task that cannot follow is left out",
       {"0..5/10", "1..6/2?"},
       {{0, 1, 1, 6}},
       0,
       {"0..5", "off"},
       {"1..6"}},
      {"two required tasks that cannot follow fail",
       {"0..5/10", "1..6/2"},
       {{0, 1, 1, 6}},
       2,
       {},
       {}},
      /* D >= 0 between two tasks that cannot overlap: i first, j after
         its end, i ending before j's latest start.  Then the windows
         decide the order, the relation is not recorded again, and so the
         difference is left as it was. */
      {"a relation forces the order and the chain bounds",
       {"0..10/4", "0..10/3"},
       {{0, 1, 0, 10}},
       0,
       {"0..6", "4..10"},
       {"0..10"}},
      /* a before b before c: c waits for both, a ends before both start. */
      {"relations close transitively",
       {"0..20/3", "0..20/3", "0..20/3"},
       {{0, 1, 0, 30}, {1, 2, 0, 30}},
       0,
       {"0..14", "3..17", "6..20"},
       {"0..30", "0..30"}},
      {"a cycle of required tasks fails",
       {"0..20/3", "0..20/3", "0..20/3"},
       {{0, 1, 0, 30}, {1, 2, 0, 30}, {2, 0, 0, 30}},
       2,
       {},
       {}},
      /* The windows alone put i before j; without any relation recorded
         the difference stays as it was. */
      {"no relation recorded leaves the differences",
       {"0..2/5", "4..10/2"},
       {{0, 1, -20, 20}},
       0,
       {"0..2", "5..10"},
       {"-20..20"}},
      /* Once a relation is recorded (j before k), every difference whose
         order the windows decide is pruned: i before j, so j - i >= 5. */
      {"a recorded relation prunes the differences the windows decide",
       {"0..2/5", "4..10/2", "0..30/1"},
       {{0, 1, -20, 20}, {1, 2, 0, 40}},
       0,
       {"0..2", "5..10", "7..30"},
       {"5..20", "0..40"}},
      /* a before b (b starts later) and b before a (b starts before a
         ends): b would overlap a, and only its absence allows that.  The
         relations form a cycle through the optional task, which is no
         failure. */
      {"a cycle through an optional task is no failure",
       {"0..20/3", "0..20/2?"},
       {{0, 1, 1, 2}},
       0,
       {"0..20", "0..20"},
       {"1..2"}},
  };
  for (const precedence_case &c : cases) {
    own.clear();
    for (const char *t : c.tasks)
      own.push_back(parse_owner(t));
    set_relations(c.relations);
    const std::vector<owner> start = own;
    const std::string what = std::string(c.name) + "\n" + describe(start, c.relations);
    const int rc = fixpoint(unary_filtering, 0);
    ASSERT_EQ(rc, c.rc) << what;
    expect_kept(brute_force(start, c.relations), what);
    if (rc == 2)
      continue;
    for (std::size_t i = 0; i < own.size(); i++)
      EXPECT_EQ(own[i].optional && !own[i].can_run ? std::string("off") : text(own[i].starts), c.starts[i])
          << "task " << i << "\n" << what;
    for (std::size_t k = 0; k < dv.size(); k++) {
      std::set<long> d;
      for (long v = -40; v <= 40; v++)
        if (dvar_contains_value_t(&dv[k], MakeSmall_checked(v)))
          d.insert(v);
      EXPECT_EQ(text(d), c.diffs[k]) << "difference " << k << "\n" << what;
    }
  }
}

/* ---- Reported bounds ---- */

/* lst and ect of what the entry was given: an empty set touches nothing
   and reports the open bounds; fixed tasks give their own; a single
   non-fixed task its own. */
TEST_F(Unary, BoundsOfEmptyAndFixedSets)
{
  struct bounds_case {
    const char *name;
    std::vector<const char *> tasks;
    int flags;
    long lst, ect;
  };
  const bounds_case cases[] = {
      {"no task, closed forms", {}, DISCRETE_FIXED, FD_SUP_L, FD_INF_L},
      {"no task, general", {}, 0, FD_SUP_L, FD_INF_L},
      {"fixed tasks only", {"3..3/2", "9..9/4"}, DISCRETE_FIXED, 3, 13},
      {"one non-fixed task", {"2..6/3"}, DISCRETE_FIXED, 6, 5},
      {"one non-fixed task and a fixed one", {"2..6/3", "12..12/1"}, DISCRETE_FIXED, 6, 13},
      {"one optional task: no required set", {"2..6/3?"}, 0, FD_SUP_L, FD_INF_L},
  };
  for (const bounds_case &c : cases) {
    own.clear();
    for (const char *t : c.tasks)
      own.push_back(parse_owner(t));
    set_relations({});
    for (const entry_fn f : {unary_filtering, unary_filtering_general}) {
      const std::vector<owner> start = own;
      EXPECT_EQ(call(f, c.flags), 0) << c.name;
      EXPECT_EQ(lst, c.lst) << c.name;
      EXPECT_EQ(ect, c.ect) << c.name;
      for (std::size_t i = 0; i < own.size(); i++)
        EXPECT_EQ(own[i].starts, start[i].starts) << c.name;
    }
  }
  /* n = 0 with no task array and no scratch: nothing is read or made */
  size_mem mem{0, nullptr};
  lst = ect = 0;
  EXPECT_EQ(unary_filtering_general(&env, w, nullptr, 0, 0, 0, nullptr, nullptr, 0, &lst, &ect, &mem), 0);
  EXPECT_EQ(lst, FD_SUP_L);
  EXPECT_EQ(ect, FD_INF_L);
  EXPECT_EQ(mem.mem, nullptr);
}

/* The pruning helpers on one task of starts 0..9 (duration 3, latest end
   12): a range over the least start moves it, over the latest start moves
   that, strictly inside makes a hole, elsewhere or empty does nothing. */
TEST_F(Unary, PruneIntervalMovesBoundsOrMakesHoles)
{
  struct prune_case {
    long a, b;
    int rc;
    const char *starts;
  };
  const prune_case cases[] = {
      {-5, 2, 1, "3..9"}, {0, 0, 1, "1..9"},  {7, 20, 1, "0..6"},  {9, 9, 1, "0..8"},
      {3, 5, 1, "0..2,6..9"}, {10, 20, 0, "0..9"}, {-9, -1, 0, "0..9"}, {5, 4, 0, "0..9"},
      {-1, 10, 2, "0..9"},
  };
  for (const prune_case &c : cases) {
    own.assign(1, parse_owner("0..9/3"));
    std::vector<task> ts = records();
    const int rc = unary_prune_interval(&env, w, &ts[0], c.a, c.b);
    EXPECT_EQ(rc, c.rc) << c.a << ".." << c.b;
    if (rc != 2) {
      EXPECT_EQ(text(own[0].starts), c.starts) << c.a << ".." << c.b;
    }
  }
}

} // namespace

} // namespace unary_test
