// The greatest number of points of an interval that a task of cumulatives
// can cover, from its origin's domain with holes and its greatest
// duration, against the brute force over every origin; and its values at
// the ends of the small integers.
#include <gtest/gtest.h>

#include <algorithm>

#include "fdset_model.h"
#include "symmcum.h"

namespace symmcum_intervals_test {

namespace {

using namespace fdset_model;

struct SymmcumShares : FdSetFixture {
  // The most points of low..up-1 that O..O+maxd-1 covers, over O in m.
  static std::int64_t brute(const model &m, long low, long up, long maxd)
  {
    std::int64_t best = 0;
    for (long o = -L; o <= L; o++)
      if (m.has(o))
        best = std::max<std::int64_t>(best, std::min<long>(o + maxd, up) - std::max<long>(o, low));
    return best;
  }
};

TEST_F(SymmcumShares, GreatestShareAgreesWithTheBruteForce)
{
  TAGGED *heap_mark = w->global_top;
  int checked = 0, holes = 0;
  for (int round = 0; round < 20000; round++) {
    w->global_top = heap_mark;
    w->numstack_end = nullptr;
    const model m = random_model();
    if (m.empty() || !m.finite())
      continue;
    dvar o;
    fill(&o, m, rng() % 2 == 0);
    const long low = random_value(-10, 10), up = low + random_value(-2, 12), maxd = random_value(-1, 14);
    const std::int64_t got = ti_max_length_intersection(low, up, &o, maxd);
    ASSERT_EQ(got, brute(m, low, up, maxd))
        << "O in " << canonical_text(m) << ", points " << low << ".." << up - 1 << ", max D " << maxd;
    checked++;
    holes += intervals_of(m).size() > 1;
  }
  EXPECT_GT(checked, 10000);
  EXPECT_GT(holes, 5000);
}

// Windows and durations at the ends of the small integers: no bound
// beyond them wraps.
TEST_F(SymmcumShares, GreatestShareAtTheEndsOfTheSmallIntegers)
{
  const long top = 268435455, bottom = -268435456;
  struct row {
    long olo, ohi, low, up, maxd, expected;
  } rows[] = {
      {top - 3, top, top - 10, top, 5, 3},
      {top - 3, top, top - 10, top, 2147483647L - top, 3},
      {bottom, bottom + 2, bottom, top, top, top},
      {bottom, bottom + 2, bottom - 5, bottom + 4, 268435455, 4},
      {bottom, bottom, top - 1, top, 2147483647L, 1},
      {bottom, bottom, top - 1, top, top, 0},
      {0, 0, -1073741823, 1073741823, 1073741823, 1073741823},
  };
  for (const row &r : rows) {
    dvar o;
    dvar_init_temp(&o, S(r.olo), S(r.ohi));
    EXPECT_EQ(ti_max_length_intersection(r.low, r.up, &o, r.maxd), r.expected)
        << "O in " << r.olo << ".." << r.ohi << ", points " << r.low << ".." << r.up - 1 << ", max D " << r.maxd;
  }
}

} // namespace

} // namespace symmcum_intervals_test
