// What the tests of the discrete-resource engine share when they play the
// owner of the tasks (discrete_entry_test.cpp, unary_test.cpp): the
// records they hand over with their callbacks; each keeps a task's
// possible starts as a set of values, gives them to the engine as an FD
// set on its set and is_interval callbacks, and prints them as ranges in
// its messages.
#ifndef TRELIX_TESTS_TASK_OWNER_H
#define TRELIX_TESTS_TASK_OWNER_H

#include <set>
#include <sstream>
#include <string>

#include "discrete.h"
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

#endif
