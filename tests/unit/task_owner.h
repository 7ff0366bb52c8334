// What the tests of the discrete-resource engine share when they play the
// owner of the tasks (discrete_entry_test.cpp, slack_test.cpp,
// unary_test.cpp): the records they hand over with their callbacks; each
// keeps a task's possible starts as a set of values, gives them to the
// engine as an FD set on its set and is_interval callbacks, and prints
// them as ranges in its messages.  The fixture base points the owner's
// callbacks at its tasks.  In namespace cumulative_owner, the owner of a
// cumulative resource (discrete_entry_test.cpp, slack_test.cpp): its tasks
// with sets of durations, its problems, their text, the brute force over
// their schedules, and the fixture that loads a problem and loops the
// entry to its fixpoint.
#ifndef TRELIX_TESTS_TASK_OWNER_H
#define TRELIX_TESTS_TASK_OWNER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "discrete.h"
#include "fd_kernel_fixture.h"
#include "fdsets.h"

/* The owner's callbacks of a test, one set per test. */
struct owner_callbacks {
  prop_method *propagate;
  refresh_method *refresh;
  set_method *set;
  prune_interval_method *prune_interval;
  prune_set_method *prune_set;
  is_interval_method *is_interval;
};

/* The record of the owner's task i (its id and diffid) with the callbacks
   cb, every other field 0 for the caller to fill. */
inline task owner_record(int i, const owner_callbacks &cb)
{
  task t{};
  t.diffid = t.id = i;
  t.propagate = cb.propagate;
  t.refresh = cb.refresh;
  t.set = cb.set;
  t.prune_interval = cb.prune_interval;
  t.prune_set = cb.prune_set;
  t.is_interval = cb.is_interval;
  return t;
}

/* The starts as an FD set made on the worker's heap. */
inline TAGGED starts_fdset(VREnv *env, const std::set<long> &starts, worker *w)
{
  FDCONS c;
  fdcons_init(&c);
  for (const long v : starts)
    fdcons_add(env, &c, w, MakeSmall_checked(v));
  return c.head;
}

/* Whether the (non-empty) starts are an interval. */
inline VR_BOOL starts_interval(const std::set<long> &s)
{
  return *s.rbegin() - *s.begin() + 1 == static_cast<long>(s.size());
}

/* The values as ranges, "0..3,5,7..9". */
inline std::string text(const std::set<long> &s)
{
  std::ostringstream out;
  const char *sep = "";
  for (auto it = s.begin(); it != s.end();) {
    long lo = *it, hi = lo;
    for (++it; it != s.end() && *it == hi + 1; ++it)
      hi = *it;
    out << sep << lo;
    if (hi > lo)
      out << ".." << hi;
    sep = ",";
  }
  return out.str();
}

/* A fixture whose tasks are the owner records own, which the owner's
   callbacks reach through *slot while a test runs. */
template <typename Owner, std::vector<Owner> **slot>
struct owning_fixture : FdKernel {
  std::vector<Owner> own;

  void SetUp() override
  {
    FdKernel::SetUp();
    *slot = &own;
  }
  void TearDown() override
  {
    *slot = nullptr;
    FdKernel::TearDown();
  }
};

namespace cumulative_owner {

using wide = std::int64_t;

/* ---- The owner ---- */

/* One task: its possible starts and durations, its height and its latest
   end (end = start + duration).  normalize keeps them in step: no start
   or duration that cannot end by emax, and emax no later than the latest
   start plus the longest duration, as an owner narrowing S + D = E
   would. */
struct owner {
  std::set<long> starts;
  std::set<long> durs;
  long res = 1;
  long emax = 0;
  int propagations = 0;

  long min_positive() const
  {
    for (const long d : durs)
      if (d > 0)
        return d;
    return 0;
  }
  bool can_run() const { return !durs.empty() && *durs.rbegin() > 0; }
  bool required() const { return !durs.empty() && *durs.begin() > 0; }
  bool normalize()
  {
    for (;;) {
      if (starts.empty() || durs.empty())
        return false;
      const std::size_t ns = starts.size(), nd = durs.size();
      const long e0 = emax;
      const long mins = *starts.begin(), mind = *durs.begin();
      std::erase_if(durs, [&](long d) { return wide{mins} + d > emax; });
      std::erase_if(starts, [&](long s) { return wide{s} + mind > emax; });
      if (starts.empty() || durs.empty())
        return false;
      emax = static_cast<long>(std::min<wide>(emax, wide{*starts.rbegin()} + *durs.rbegin()));
      if (ns == starts.size() && nd == durs.size() && e0 == emax)
        return true;
    }
  }
  bool same(const owner &o) const { return starts == o.starts && durs == o.durs && emax == o.emax; }
};

inline std::vector<owner> *owners = nullptr;

inline owner &of(const task *t) { return (*owners)[t->id]; }

/* The owner's result for a narrowing: 2 empty, 1 changed, 0 not. */
inline int outcome(owner &o, const owner &before)
{
  if (!o.normalize())
    return 2;
  return o.same(before) ? 0 : 1;
}

inline int own_propagate(VREnv *, task *t)
{
  owner &o = of(t);
  o.propagations++;
  const owner before = o;
  const wide room = wide{t->lctmax} - t->est;
  switch (t->enable) {
  case 2:
    std::erase_if(o.starts, [&](long s) { return s < t->est; });
    o.emax = std::min(o.emax, t->lctmax);
    std::erase_if(o.durs, [&](long d) { return d > room; });
    break;
  case 1:
    std::erase_if(o.durs, [&](long d) { return d > std::max<wide>(room, 0); });
    break;
  default:
    std::erase_if(o.durs, [](long d) { return d > 0; });
    break;
  }
  return outcome(o, before);
}

/* The engine removes starts only of tasks that must run. */
inline int remove_starts(task *t, const std::function<bool(long)> &drop)
{
  EXPECT_EQ(t->enable, 2) << "starts removed from a task that may be left out";
  owner &o = of(t);
  const owner before = o;
  std::erase_if(o.starts, drop);
  return outcome(o, before);
}
inline int own_prune_interval(VREnv *, task *t, long a, long b, worker *)
{
  return remove_starts(t, [&](long s) { return a <= s && s <= b; });
}
inline int own_prune_set(VREnv *, task *t, TAGGED set, worker *)
{
  const int rc = remove_starts(t, [&](long s) { return fd_member(MakeSmall_checked(s), set); });
  if (rc != 2) {
    /* the bounds copied back, only tightening */
    const owner &o = of(t);
    t->est = std::max(t->est, *o.starts.begin());
    t->lctmax = std::min(t->lctmax, o.emax);
    t->lct = static_cast<long>(std::min<wide>({wide{t->lct}, wide{*o.starts.rbegin()} + t->dur, wide{t->lctmax}}));
  }
  return rc;
}
inline void own_refresh(VREnv *, task *, worker *) {}
inline TAGGED own_set(VREnv *env, task *t, worker *w) { return starts_fdset(env, of(t).starts, w); }
inline VR_BOOL own_is_interval(VREnv *, task *t) { return starts_interval(of(t).starts); }

inline long lh_sup(VREnv *, long, long, int) { return FD_SUP_L; }

inline const owner_callbacks own_callbacks{own_propagate, own_refresh,   own_set,
                                           own_prune_interval, own_prune_set, own_is_interval};

/* The record of owner i, as an owner fills it. */
inline task record_of(int i)
{
  const owner &o = (*owners)[i];
  task t = owner_record(i, own_callbacks);
  t.enable = o.required() ? 2 : 1;
  t.dur = o.min_positive();
  t.res = o.res;
  t.est = *o.starts.begin();
  t.lctmax = o.emax;
  t.lct = static_cast<long>(std::min<wide>(wide{*o.starts.rbegin()} + t.dur, o.emax));
  return t;
}

/* The tasks handed over: those that can still run. */
inline std::vector<task> records()
{
  std::vector<task> ts;
  for (std::size_t i = 0; i < owners->size(); i++)
    if ((*owners)[i].can_run())
      ts.push_back(record_of(static_cast<int>(i)));
  return ts;
}

/* lo <= start(j) - start(i) <= hi, whether the tasks run or not. */
struct relation {
  int i, j;
  long lo, hi;
};

struct range {
  long lo, hi;
};

/* A whole problem: tasks, capacity, horizon, relations. */
struct problem {
  std::vector<owner> tasks;
  range limit{1, 1};
  range lower{-1000, 1000}; /* B <= every start */
  range upper{-1000, 1000}; /* every end <= E */
  std::vector<relation> relations;
};

/* ---- Text ---- */

inline std::set<long> parse_set(const std::string &s)
{
  std::set<long> out;
  std::istringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    const std::size_t dots = item.find("..");
    const long lo = std::stol(item.substr(0, dots));
    const long hi = dots == std::string::npos ? lo : std::stol(item.substr(dots + 2));
    for (long v = lo; v <= hi; v++)
      out.insert(v);
  }
  return out;
}

/* "starts/durations hH": "0..5/3 h2", "0..5/2..4 h1", "0..5/0,3 h2"
   (may be left out); " e9" sets the latest end below the natural one. */
inline owner parse_owner(const std::string &s)
{
  owner o;
  std::istringstream in(s);
  std::string sd, word;
  in >> sd;
  const std::size_t slash = sd.find('/');
  o.starts = parse_set(sd.substr(0, slash));
  o.durs = parse_set(sd.substr(slash + 1));
  o.emax = *o.starts.rbegin() + *o.durs.rbegin();
  while (in >> word) {
    if (word[0] == 'h')
      o.res = std::stol(word.substr(1));
    else if (word[0] == 'e')
      o.emax = std::stol(word.substr(1));
  }
  EXPECT_TRUE(o.normalize()) << s;
  return o;
}

/* The problem of the tasks given as text, with the capacity limit. */
inline problem tasks_of(const std::vector<const char *> &tasks, range limit)
{
  problem p;
  for (const char *t : tasks)
    p.tasks.push_back(parse_owner(t));
  p.limit = limit;
  return p;
}

inline std::string describe(const problem &p)
{
  std::ostringstream out;
  out << "  limit " << p.limit.lo << ".." << p.limit.hi << ", B " << p.lower.lo << ".." << p.lower.hi << ", E "
      << p.upper.lo << ".." << p.upper.hi << "\n";
  for (std::size_t i = 0; i < p.tasks.size(); i++) {
    const owner &o = p.tasks[i];
    out << "  task " << i << ": starts {" << text(o.starts) << "} durations {" << text(o.durs) << "} height "
        << o.res << " end <= " << o.emax << "\n";
  }
  for (const relation &r : p.relations)
    out << "  start(" << r.j << ") - start(" << r.i << ") in " << r.lo << ".." << r.hi << "\n";
  return out.str();
}

/* Every time moved by the same amount (some rounds run near the end of
   the small integers, where sums of times pass them). */
inline void shift(problem &p, long by)
{
  for (owner &o : p.tasks) {
    std::set<long> moved;
    for (const long v : o.starts)
      moved.insert(v + by);
    o.starts = moved;
    o.emax += by;
  }
  p.lower = {p.lower.lo + by, p.lower.hi + by};
  p.upper = {p.upper.lo + by, p.upper.hi + by};
}

/* ---- Brute force ---- */

/* What the solutions use: each task's starts and durations, each
   relation's differences, and the extremes the capacity and the horizon
   variables can take. */
struct supports {
  bool feasible = false;
  std::vector<std::set<long>> start, dur, diff;
  wide least_peak = LLONG_MAX;       /* the capacity's least value: max(limit.lo, this) */
  wide latest_first = LLONG_MIN;     /* B's greatest value: min(lower.hi, this) */
  wide earliest_last = LLONG_MAX;    /* E's least value: max(upper.lo, this) */
};

inline supports brute_force(const problem &p)
{
  const int n = static_cast<int>(p.tasks.size());
  supports r;
  r.start.resize(n);
  r.dur.resize(n);
  r.diff.resize(p.relations.size());
  if (p.limit.lo > p.limit.hi || p.lower.lo > p.lower.hi || p.upper.lo > p.upper.hi)
    return r;
  wide t0 = LLONG_MAX, t1 = LLONG_MIN;
  for (const owner &o : p.tasks) {
    t0 = std::min<wide>(t0, *o.starts.begin());
    t1 = std::max<wide>(t1, o.emax);
  }
  std::vector<long> usage(static_cast<std::size_t>(std::max<wide>(t1 - t0, 0)) + 1, 0);
  std::vector<long> s(n), d(n);
  std::function<void(int)> go = [&](int k) {
    if (k == n) {
      r.feasible = true;
      wide first = LLONG_MAX, last = LLONG_MIN;
      for (int i = 0; i < n; i++) {
        r.start[i].insert(s[i]);
        r.dur[i].insert(d[i]);
        first = std::min<wide>(first, s[i]);
        last = std::max<wide>(last, wide{s[i]} + d[i]);
      }
      for (std::size_t x = 0; x < p.relations.size(); x++)
        r.diff[x].insert(s[p.relations[x].j] - s[p.relations[x].i]);
      r.least_peak = std::min<wide>(r.least_peak, *std::max_element(usage.begin(), usage.end()));
      r.latest_first = std::max(r.latest_first, first);
      r.earliest_last = std::min(r.earliest_last, last);
      return;
    }
    const owner &o = p.tasks[k];
    for (const long sv : o.starts) {
      if (sv < p.lower.lo)
        continue;
      s[k] = sv;
      bool ok = true;
      for (const relation &rel : p.relations)
        if (std::max(rel.i, rel.j) == k) {
          const long dv = s[rel.j] - s[rel.i];
          ok = ok && rel.lo <= dv && dv <= rel.hi;
        }
      if (!ok)
        continue;
      for (const long dv : o.durs) {
        if (wide{sv} + dv > o.emax || wide{sv} + dv > p.upper.hi)
          continue;
        d[k] = dv;
        const std::size_t a = static_cast<std::size_t>(sv - t0);
        bool fits = true;
        for (long x = 0; x < dv; x++)
          fits = fits && usage[a + x] + o.res <= p.limit.hi;
        if (!fits)
          continue;
        for (long x = 0; x < dv; x++)
          usage[a + x] += o.res;
        go(k + 1);
        for (long x = 0; x < dv; x++)
          usage[a + x] -= o.res;
      }
    }
  };
  go(0);
  return r;
}

/* ---- The fixture ---- */

/* The owner of a problem's tasks, capacity, horizon variables and
   relations, calling the entry on them. */
struct owner_fixture : owning_fixture<owner, &owners> {
  std::vector<relation> rels;
  std::vector<dvar> dv;
  std::vector<diff_constraint> dc;
  dvar limitvar{}, lowervar{}, uppervar{};
  /* kept scratch buffers (size > 0) or fresh ones per call */
  size_mem mem[3] = {};
  bool keep_buffers = false;

  static void view(dvar *v, range r) { dvar_init_temp(v, fd_from_order(r.lo), fd_from_order(r.hi)); }

  void load(const problem &p)
  {
    own = p.tasks;
    rels = p.relations;
    view(&limitvar, p.limit);
    view(&lowervar, p.lower);
    view(&uppervar, p.upper);
    dv.assign(rels.size(), dvar{});
    dc.clear();
    for (std::size_t k = 0; k < rels.size(); k++) {
      view(&dv[k], {rels[k].lo, rels[k].hi});
      dc.push_back({rels[k].i, rels[k].j});
    }
  }

  /* One call of the entry on the records ts (not empty) of the tasks that
     can run, as an entry makes it (the number stack emptied first). */
  int call_on(std::vector<task> &ts, int flags, lh_method *lh)
  {
    w->numstack_end = nullptr;
    const int rc = fd_discrete_filtering(&env, ts.data(), static_cast<int>(ts.size()), static_cast<int>(own.size()),
                                         flags, dv.data(), &limitvar, &lowervar, &uppervar, dc.data(),
                                         static_cast<int>(dc.size()), lh, nullptr, mem, w);
    if (!keep_buffers) {
      for (const size_mem &m : mem)
        EXPECT_EQ(m.size, 0u) << "a fresh scratch record is the engine's to free";
    }
    return rc;
  }

  /* The owner's own reasoning on its relations, between two calls: the
     bounds of both starts and of the difference; false on an empty
     domain. */
  bool relations_bounds(bool *changed)
  {
    for (bool again = true; again;) {
      again = false;
      for (std::size_t k = 0; k < rels.size(); k++) {
        owner &a = own[rels[k].i], &b = own[rels[k].j];
        dvar *d = &dv[k];
        const wide dmin = fd_order(d->min), dmax = fd_order(d->max);
        const owner a0 = a, b0 = b;
        const wide amin = *a.starts.begin(), amax = *a.starts.rbegin();
        std::erase_if(b.starts, [&](long s) { return s < amin + dmin || s > amax + dmax; });
        if (b.starts.empty() || !b.normalize())
          return false;
        const wide bmin = *b.starts.begin(), bmax = *b.starts.rbegin();
        std::erase_if(a.starts, [&](long s) { return s < bmin - dmax || s > bmax - dmin; });
        if (a.starts.empty() || !a.normalize())
          return false;
        const int r = dvar_fix_interval_t(d, fd_from_order(bmin - *a.starts.rbegin()),
                                          fd_from_order(bmax - *a.starts.begin()));
        if (r < 0)
          return false;
        if (r > 0 || !a.same(a0) || !b.same(b0))
          again = *changed = true;
      }
    }
    return true;
  }

  /* Calls again (one_call) while the engine or the owner's relations
     change something: 0, or 2 for a failure. */
  int fixpoint_of(const std::function<int()> &one_call)
  {
    for (int round = 0; round < 1000; round++) {
      bool changed = false;
      if (!relations_bounds(&changed))
        return 2;
      const int rc = one_call();
      if (rc & 2)
        return 2;
      if (rc == 0 && !changed)
        return 0;
    }
    ADD_FAILURE() << "no fixpoint after 1000 calls";
    return 2;
  }

  /* Every start and duration some solution uses is still possible. */
  void expect_tasks_kept(const supports &s, const std::string &what)
  {
    for (std::size_t i = 0; i < own.size(); i++) {
      for (const long v : s.start[i])
        EXPECT_TRUE(own[i].starts.count(v)) << "start " << v << " of task " << i << " lost\n" << what;
      for (const long v : s.dur[i])
        EXPECT_TRUE(own[i].durs.count(v)) << "duration " << v << " of task " << i << " lost\n" << what;
    }
  }
};

} // namespace cumulative_owner

#endif
