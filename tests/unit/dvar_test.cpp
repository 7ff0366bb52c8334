// Domain-variable caches: random sequences of fixes and prunes on interval
// and set caches against the brute-force set model (result codes, bounds,
// membership, the synchronised set, counts, iteration), and the table of
// cases at the ends of the small-integer range.
#include <gtest/gtest.h>

#include "dvar.h"
#include "fdset_model.h"

namespace dvar_test {

namespace {

using namespace fdset_model;

struct Dvars : FdSetFixture {
  static TAGGED model_min(const model &m) { return intervals_of(m).front().first; }
  static TAGGED model_max(const model &m) { return intervals_of(m).back().second; }
  static long model_size(const model &m)
  {
    long n = 0;
    for (long v = -L; v <= L; v++)
      n += m.has(v);
    return n;
  }
  // The relation is told from a's side: a = {1,2} and b = {2} give FD_SUPERSET. Containment is
  // decided before shared values are looked at, so an empty b under a non-empty a also gives
  // FD_SUPERSET, not FD_DISJOINT.
  static int relation(const model &a, const model &b)
  {
    bool out1 = false, out2 = false, shared = false;
    for (long v = -L; v <= L; v++) {
      out1 = out1 || (a.has(v) && !b.has(v));
      out2 = out2 || (b.has(v) && !a.has(v));
      shared = shared || (a.has(v) && b.has(v));
    }
    return !out1 && !out2 ? FD_EQUAL : !out2 ? FD_SUPERSET : !out1 ? FD_SUBSET : shared ? FD_INTERSECT : FD_DISJOINT;
  }
};

TEST_F(Dvars, RandomFixesAndPrunesAgreeWithTheModel)
{
  TAGGED *heap_mark = w->global_top;
  int checked = 0, changes = 0;
  for (int round = 0; round < 4000; round++) {
    // Resetting the heap top drops the sets built in the previous round, so no set term may be
    // kept from one round to the next.
    w->global_top = heap_mark;
    w->numstack_end = nullptr;
    model m = random_model();
    if (m.empty())
      continue;
    dvar dv;
    fill(&dv, m, rng() % 2 == 0);
    std::string history = "start " + canonical_text(m);
    for (int step = 0; step < 6; step++) {
      model next;
      int got = 0;
      const unsigned kind = rng() % 4;
      if (kind == 0 || kind == 3) {
        // When the lower bound lies above the upper one, mi is empty: a fix must then empty the
        // domain, and a prune must leave it unchanged.
        const TAGGED lb = random_bound(true), ub = random_bound(false);
        const model mi = model::of([&](long v) {
          return (lb == atom_inf || v >= GetSmall(lb)) && (ub == atom_sup || v <= GetSmall(ub));
        });
        if (kind == 0) {
          history += ", fix " + bound_text(lb) + ".." + bound_text(ub);
          next = model::of([&](long v) { return m.has(v) && mi.has(v); });
          got = dvar_fix_interval_t(&dv, lb, ub);
        } else {
          history += ", prune " + bound_text(lb) + ".." + bound_text(ub);
          next = model::of([&](long v) { return m.has(v) && !mi.has(v); });
          got = dvar_prune_interval_t(&env, &dv, lb, ub, w);
        }
      } else {
        // Dense sets to keep to, sparse ones to take away: most sequences
        // then run their six steps.
        const model r1 = random_model(), r2 = random_model();
        // With r1 = {1,2} and r2 = {2,3}, the fix keeps to {1,2,3} while the prune takes away only
        // {2}.
        const model ms = model::of([&](long v) { return kind == 1 ? r1.has(v) || r2.has(v) : r1.has(v) && r2.has(v); });
        const TAGGED s = heap_set(ms);
        if (kind == 1) {
          history += ", fix_set " + canonical_text(ms);
          next = model::of([&](long v) { return m.has(v) && ms.has(v); });
          got = dvar_fix_set(&env, &dv, s, w);
        } else {
          history += ", prune_set " + canonical_text(ms);
          next = model::of([&](long v) { return m.has(v) && !ms.has(v); });
          got = dvar_prune_set(&env, &dv, s, w);
        }
      }
      // An emptied domain must be reported as -1. The cache is not examined after that: the empty
      // m also skips the read-back after the loop.
      if (next.empty()) {
        EXPECT_EQ(got, -1) << history;
        m = next;
        break;
      }
      int want = 0;
      // An operation that removes nothing must return 0. DV_CHANGED without a bound flag means
      // that only inner values went, as when 5 is taken out of 1..9.
      if (!(next == m)) {
        want = DV_CHANGED;
        if (model_min(next) != model_min(m))
          want |= DV_MIN;
        if (model_max(next) != model_max(m))
          want |= DV_MAX;
        // One value inside the window does not make a domain fixed when a bound is infinite, so
        // both ends are checked as well as the count.
        if (model_size(next) == 1 && model_min(next) != atom_inf && model_max(next) != atom_sup)
          want |= DV_FIXED;
      }
      ASSERT_EQ(got, want) << history;
      changes += got > 0;
      m = next;
      ASSERT_EQ(bound_text(dv.min), bound_text(model_min(m))) << history;
      ASSERT_EQ(bound_text(dv.max), bound_text(model_max(m))) << history;
      for (long v = -10; v <= 10; v++)
        ASSERT_EQ(dvar_contains_value_t(&dv, S(v)), m.has(v)) << v << " after " << history;
      // The bound and fixed flags must also be recorded in the cache. Masking with want lets bits
      // left by earlier steps of the sequence pass.
      EXPECT_EQ((dv.flags & want & (DV_MIN | DV_MAX | DV_FIXED)), static_cast<unsigned>(want & ~DV_CHANGED));
    }
    if (m.empty())
      continue;
    checked++;

    // Reading the domain back in every way.
    const TAGGED t = S(random_value(-10, 10));
    // The infinities are the expected answers when no value lies on that side of t. The search
    // starts next to t, so t itself is never the answer, whether or not it belongs to the domain.
    TAGGED succ = atom_sup, pred = atom_inf;
    for (long v = GetSmall(t) + 1; v <= L; v++)
      if (m.has(v)) {
        succ = S(v);
        break;
      }
    for (long v = GetSmall(t) - 1; v >= -L; v--)
      if (m.has(v)) {
        pred = S(v);
        break;
      }
    EXPECT_EQ(bound_text(dvar_successor_t(&dv, t)), bound_text(succ)) << bound_text(t) << " in " << history;
    EXPECT_EQ(bound_text(dvar_predecessor_t(&dv, t)), bound_text(pred)) << bound_text(t) << " in " << history;

    const model mo = random_model();
    EXPECT_EQ(dvar_compare_set(&env, &dv, heap_set(mo), w), relation(m, mo)) << canonical_text(mo) << " vs " << history;
    const TAGGED lb = random_bound(true), ub = random_bound(false);
    const model mi = model::of([&](long v) {
      return (lb == atom_inf || v >= GetSmall(lb)) && (ub == atom_sup || v <= GetSmall(ub));
    });
    // Crossed bounds give no interval to compare with, so that case is left out.
    if (!mi.empty()) {
      EXPECT_EQ(dvar_compare_interval_t(&env, &dv, lb, ub, w), relation(m, mi))
          << bound_text(lb) << ".." << bound_text(ub) << " vs " << history;
    }

    if (m.finite()) {
      std::vector<long> values;
      for (long v = -L; v <= L; v++)
        if (m.has(v))
          values.push_back(v);
      EXPECT_EQ(dvar_value_count(&dv), static_cast<long>(values.size())) << history;
      EXPECT_EQ(dvar_interval_count(&dv), static_cast<int>(intervals_of(m).size())) << history;
      DVITER it;
      dviter_init(&it, &dv);
      std::vector<long> seen;
      // The limit of 100 values turns an iterator that never runs empty into a failed comparison
      // instead of an endless loop; the text length limit in the interval loop does the same.
      while (!dviter_empty(&it) && seen.size() < 100)
        seen.push_back(GetSmall(dviter_next_value_t(&it)));
      EXPECT_EQ(seen, values) << history;
      dviter_init(&it, &dv);
      std::string by_interval = "[";
      while (!dviter_empty(&it)) {
        long lo, hi;
        dviter_next_interval_l(&it, &lo, &hi);
        // The text is built in the form of canonical_text: the intervals 1..3 and 5..5 give
        // "[[1|3],[5|5]]" once the last bracket is added.
        by_interval += (by_interval.size() > 1 ? ",[" : "[") + std::to_string(lo) + "|" + std::to_string(hi) + "]";
        if (by_interval.size() > 400)
          break;
      }
      EXPECT_EQ(by_interval + "]", canonical_text(m)) << history;
      dviter_init(&it, &dv);
      dviter_skip_t(&it, t);
      // Skipping is strict: from {1,3,5} with t = 3 the next value is 5. On both sides -100 stands
      // for an exhausted iterator.
      long after = -100;
      for (long v : values)
        if (v > GetSmall(t)) {
          after = v;
          break;
        }
      EXPECT_EQ(dviter_empty(&it) ? -100 : GetSmall(it.min), after) << "skip to " << bound_text(t) << " in " << history;
    }

    // The synchronised set, a copy of the cache, and the cells made private.
    dvar copy;
    // Starting the copy at 0..0 makes an assignment that does nothing show up as a wrong set. The
    // copy is taken before dvar_set is asked for either set, and both must then give the model.
    dvar_init_temp(&copy, S(0), S(0));
    dvar_assign(&env, &copy, &dv, w);
    expect_set(dvar_set(&env, &dv, w), m, "dvar_set after " + history);
    expect_set(dvar_set(&env, &copy, w), m, "dvar_assign after " + history);
    // Ending the pruning must not alter the domain, so the same set is expected once more.
    dvar_pruning_done(&env, w, &dv);
    expect_set(dvar_set(&env, &dv, w), m, "dvar_pruning_done after " + history);
  }
  // The sequences must reach the read-back often and change domains often.
  EXPECT_GT(checked, 600);
  EXPECT_GT(changes, 5000);
}

TEST_F(Dvars, EdgeCases)
{
  dvar dv;
  // Cutting off the lower end of an interval; a hole inside it.
  dvar_init_temp(&dv, S(5), S(9));
  // The steps share one cache: 5..9 loses 5 and becomes 6..9, then loses 7..9 and becomes 6. The
  // second result has no DV_MIN, because the minimum was 6 already.
  EXPECT_EQ(dvar_prune_interval_t(&env, &dv, S(5), S(5), w), DV_CHANGED | DV_MIN);
  EXPECT_EQ(dv.min, S(6));
  EXPECT_EQ(dvar_prune_interval_t(&env, &dv, S(7), S(9), w), DV_CHANGED | DV_MAX | DV_FIXED);
  EXPECT_EQ(dv.max, S(6));
  dvar_init_temp(&dv, S(1), S(9));
  // Both bounds stay at 1 and 9, so only DV_CHANGED is returned, but the hole means the domain is
  // no longer a single interval.
  EXPECT_EQ(dvar_prune_interval_t(&env, &dv, S(5), S(5), w), DV_CHANGED);
  EXPECT_EQ(dv.flags & DV_INTERVAL, 0u);
  EXPECT_FALSE(dvar_contains_value_t(&dv, S(5)));
  EXPECT_EQ(dvar_prune_interval_t(&env, &dv, S(5), S(5), w), 0) << "no value left there";
  EXPECT_EQ(dvar_prune_interval_t(&env, &dv, S(12), atom_sup, w), 0) << "outside the bounds";
  EXPECT_EQ(dvar_prune_interval_t(&env, &dv, atom_inf, atom_sup, w), -1);

  // A cut that leaves only what lies beyond the small integers leaves no
  // value: -1, and no overflow (nothing needs representing).
  st.fd_overflow = 0;
  dvar_init_temp(&dv, S(0), atom_sup);
  EXPECT_EQ(dvar_prune_interval_t(&env, &dv, S(0), S(SMALL_MAX), w), -1);
  dvar_init_temp(&dv, atom_inf, S(3));
  EXPECT_EQ(dvar_prune_interval_t(&env, &dv, S(SMALL_MIN), S(5), w), -1);
  EXPECT_EQ(st.fd_overflow, 0);
  // A hole that reaches an end keeps the values before it, and the set
  // holds no piece beyond the end.
  dvar_init_temp(&dv, S(SMALL_MAX - 3), atom_sup);
  // SMALL_MAX - 3 and SMALL_MAX - 2 remain, so the maximum moves from infinity to a small integer.
  // The result is masked because only the change itself is checked here.
  EXPECT_EQ(dvar_prune_interval_t(&env, &dv, S(SMALL_MAX - 1), S(SMALL_MAX), w) & DV_CHANGED, DV_CHANGED);
  EXPECT_EQ(dv.min, S(SMALL_MAX - 3));
  EXPECT_EQ(dv.max, S(SMALL_MAX - 2));
  dvar_init_temp(&dv, atom_inf, S(SMALL_MIN + 3));
  EXPECT_EQ(dvar_prune_set(&env, &dv, fd_interval(&env, w, S(SMALL_MIN), S(SMALL_MIN + 1)), w) & DV_CHANGED,
            DV_CHANGED);
  EXPECT_EQ(dv.min, S(SMALL_MIN + 2));
  EXPECT_EQ(dv.max, S(SMALL_MIN + 3));
  EXPECT_EQ(st.fd_overflow, 0);

  st.fd_overflow = 0;
  dvar_init_temp(&dv, S(1), S(9));
  // A bound beyond the small integers fails with -1 and raises fd_overflow, which tells it apart
  // from a domain that became empty. The later calls rely on the cache still being 1..9: minimum 4
  // gives 4..9, then maximum 4 fixes it.
  EXPECT_EQ(dvar_fix_max_safe(&env, &dv, 268435456L), -1);
  EXPECT_EQ(st.fd_overflow, 1);
  EXPECT_EQ(dv.max, S(9)) << "the cache is left alone";
  EXPECT_EQ(dvar_fix_min_safe(&env, &dv, -268435457L), -1);
  EXPECT_EQ(dvar_fix_min_safe(&env, &dv, 4), DV_CHANGED | DV_MIN);
  EXPECT_EQ(dvar_fix_max_safe(&env, &dv, 4), DV_CHANGED | DV_MAX | DV_FIXED);

  // The empty set.
  dvar_init_temp(&dv, S(1), S(9));
  // The prune runs on the cache whose fix has just failed, and taking nothing away must still
  // return 0.
  EXPECT_EQ(dvar_fix_set(&env, &dv, fd_empty_set, w), -1);
  EXPECT_EQ(dvar_prune_set(&env, &dv, fd_empty_set, w), 0);

  // Plain-integer neighbours: the ends of the 32-bit range stand for the
  // infinities.
  dvar_init_temp(&dv, S(1), S(9));
  EXPECT_EQ(dvar_successor_l(&dv, 9), 2147483647L);
  EXPECT_EQ(dvar_predecessor_l(&dv, 1), -2147483647L);
  EXPECT_EQ(dvar_successor_l(&dv, -2147483647L), 1);
  EXPECT_EQ(dvar_predecessor_l(&dv, 2147483647L), 9);
  EXPECT_EQ(dvar_successor_l(&dv, 4), 5);

  // Skipping to the greatest small integer exhausts the iterator.
  dvar_init_temp(&dv, S(SMALL_MAX - 2), S(SMALL_MAX));
  DVITER it;
  dviter_init(&it, &dv);
  // The skip passes its argument too, and no small integer is left above SMALL_MAX to continue
  // from.
  dviter_skip_t(&it, S(SMALL_MAX));
  EXPECT_TRUE(dviter_empty(&it));
}

} // namespace

} // namespace dvar_test
