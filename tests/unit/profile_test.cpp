// Resource profiles: the update against a dense array of heights under
// random additions and removals of rectangles, with the list's invariants
// after every step; the queries; copying; the cell pool; the witness
// point of a zero stretch; the random generator from its seeds.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fd_kernel_fixture.h"
#include "profile.h"

namespace profile_test {

namespace {

// Covers the half-open range [b,e), so {0,5,3} raises the points 0 to 4 by 3. Taking a rectangle
// away is adding the same range with -h.
struct rect {
  long b, e, h;
};

// Renders a profile as space-separated "[b,e)h" pieces in list order, which lets a test compare a
// whole profile with one string; the empty profile gives "". It walks through fd_profile_next,
// whereas invariant_fault reads the cells' fields directly.
std::string text(PROFILE p)
{
  std::string s;
  long b, e, h;
  PROFILE next;
  while (fd_profile_next(p, &b, &e, &h, &next)) {
    if (!s.empty())
      s += " ";
    s += "[" + std::to_string(b) + "," + std::to_string(e) + ")" + std::to_string(h);
    p = next;
  }
  return s;
}

// The first broken invariant of p, or "".
std::string invariant_fault(PROFILE p)
{
  // Stays null for the first segment, so the two checks against a predecessor start at the second
  // one.
  const profile *prev = nullptr;
  for (; p != nullptr; prev = p, p = p->next) {
    if (p->begin >= p->end)
      return "empty segment " + text(p);
    if (p->erg == 0)
      return "segment of height 0 at " + std::to_string(p->begin);
    // A gap (prev->end < begin) is legal and stands for height 0. Touching segments pass here too
    // and are judged by the next check, which lets [0,3)1 [3,5)2 through but not [0,3)1 [3,5)1.
    if (prev != nullptr && prev->end > p->begin)
      return "segments out of order or overlapping at " + std::to_string(p->begin);
    if (prev != nullptr && prev->end == p->begin && prev->erg == p->erg)
      return "touching segments of equal height at " + std::to_string(p->begin);
  }
  return "";
}

// Collects cell addresses, not contents, so callers can tell whether two profiles share storage
// and how many distinct cells have been in use.
std::set<const profile *> cells_of(PROFILE p)
{
  std::set<const profile *> s;
  for (; p != nullptr; p = p->next)
    s.insert(p);
  return s;
}

long segments(PROFILE p)
{
  long n = 0;
  for (; p != nullptr; p = p->next)
    n++;
  return n;
}

struct Profile : FdKernel {
  void SetUp() override
  {
    FdKernel::SetUp();
    // As a constraint entry starts: the number stack restarts, then the
    // pool and the generator.
    w->numstack_end = nullptr;
    fd_init_profile(&env);
  }
  // Adds the rectangles one after another from the empty profile, so overlapping ones sum. An
  // update consumes the list it is given, which is why p is replaced by the result each time and
  // the old pointer must not be used again.
  PROFILE build(const std::vector<rect> &rs)
  {
    PROFILE p = fd_empty_profile();
    for (const rect &r : rs)
      p = fd_profile_update(&env, w, p, r.b, r.e, r.h);
    return p;
  }
  // Makes a single cell in front of next with no merging or checking. In nested calls the inner
  // cell is allocated first, as it is an argument of the outer one.
  PROFILE cons(long b, long e, long h, PROFILE next = nullptr) { return fd_profile_cons(&env, w, b, e, h, next); }
};

TEST_F(Profile, AddingARectangleGivesTheExpectedSegments)
{
  // before is built first, then add is applied as one update. For the row that adds -1 over [3,7)
  // to [2,4)1 [6,8)2: the points 3 to 4 reach 0 and vanish, the gap [4,6) becomes -1, [6,7) drops
  // to 1 and [7,8) keeps 2.
  struct row {
    const char *why;
    std::vector<rect> before;
    rect add;
    const char *after;
  } rows[] = {
      {"to the empty profile: one segment", {}, {0, 5, 3}, "[0,5)3"},
      {"height 0 to the empty profile: still empty", {}, {0, 5, 0}, ""},
      {"taken away again: the piece returns to 0 and goes", {{0, 5, 2}}, {0, 5, -2}, ""},
      {"starts at a segment and ends where an equal-height one begins: one segment",
       {{0, 5, 1}, {5, 10, 2}}, {0, 5, 1}, "[0,10)2"},
      {"starts inside a segment and ends where an equal-height one begins: merged",
       {{0, 5, 1}, {5, 8, 3}}, {2, 5, 2}, "[0,2)1 [2,8)3"},
      {"starts where an equal-height piece ends: merged", {{0, 5, 2}}, {5, 9, 2}, "[0,9)2"},
      {"ends where an equal-height segment begins: merged", {{5, 9, 2}}, {0, 5, 2}, "[0,9)2"},
      {"wholly before the first segment", {{10, 12, 1}}, {0, 3, 4}, "[0,3)4 [10,12)1"},
      {"wholly after the last segment", {{0, 3, 1}}, {10, 12, 4}, "[0,3)1 [10,12)4"},
      {"over several segments and gaps", {{2, 4, 1}, {6, 8, 2}, {8, 9, 5}}, {0, 12, 1},
       "[0,2)1 [2,4)2 [4,6)1 [6,8)3 [8,9)6 [9,12)1"},
      {"negative height: a piece that reaches 0 is dropped, gaps go below 0", {{2, 4, 1}, {6, 8, 2}}, {3, 7, -1},
       "[2,3)1 [4,6)-1 [6,7)1 [7,8)2"},
      {"a hole punched inside one segment", {{0, 10, 3}}, {4, 6, -3}, "[0,4)3 [6,10)3"},
      {"exactly over one segment", {{0, 10, 3}}, {0, 10, 2}, "[0,10)5"},
      {"a height above 2^31 - 1 saturates", {{0, 4, 2147483000}}, {2, 6, 1000},
       "[0,2)2147483000 [2,4)2147483647 [4,6)1000"},
      {"a height below -(2^31 - 1) saturates", {{0, 4, -2147483000}}, {0, 4, -1000}, "[0,4)-2147483647"},
  };
  for (const row &r : rows) {
    PROFILE p = build(r.before);
    // In the saturating rows the sum leaves the allowed range: 2147483000 + 1000 = 2147484000 is
    // cut to 2147483647 over [2,4), while [4,6) had no height before and simply gets 1000.
    p = fd_profile_update(&env, w, p, r.add.b, r.add.e, r.add.h);
    EXPECT_EQ(text(p), r.after) << r.why;
    EXPECT_EQ(invariant_fault(p), "") << r.why;
    // Gives the cells back to the pool, so later rows run on reused cells as well as on new ones.
    fd_profile_dispose(&env, p);
  }
}

// Random rectangles added and taken away again, against an array of
// heights: invariants after every step, get/max/at_most/zero_at at every
// point or on random windows, a copy compared and given back, and the
// cells in use bounded by the largest profile seen (an update reuses the
// cells it consumes).
TEST_F(Profile, RandomAdditionsAndRemovalsAgreeWithADenseArray)
{
  constexpr long lo = -20, hi = 28; // rectangles lie inside lo..hi-1
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Both ends are included, so b must be at least a. The output of mt19937 is fixed by the
    // standard, so a seed named in a failure message replays the same steps.
    auto pick = [&](long a, long b) { return a + static_cast<long>(rng() % static_cast<unsigned>(b - a + 1)); };
    std::vector<long> dense(hi - lo, 0);
    // Points outside the array count as uncovered, which lets the checks below look past both ends
    // of lo..hi-1.
    auto height = [&](long x) { return x < lo || x >= hi ? 0 : dense[x - lo]; };
    std::vector<rect> live;
    std::set<const profile *> cells_seen;
    long peak = 0;
    PROFILE p = fd_empty_profile();
    // 200 mixed steps, then the rest of the rectangles taken away.
    for (int step = 0; step < 200 || !live.empty(); step++) {
      rect r;
      // From step 200 on this is true while a rectangle is left, so live shrinks by one a step and
      // the loop ends. With live empty, a new rectangle has to be added.
      const bool removing = !live.empty() && (step >= 200 || rng() % 2 == 0);
      if (removing) {
        const size_t i = rng() % live.size();
        r = live[i];
        // The negated height undoes the earlier addition, whatever was added in between, because
        // heights sum and these stay far from the saturation limits.
        r.h = -r.h;
        live.erase(live.begin() + static_cast<long>(i));
      } else {
        // Stopping at hi - 2 leaves room for a rectangle of at least one point: for b = 26 the end
        // is drawn from 27 to 28.
        r.b = pick(lo, hi - 2);
        r.e = pick(r.b + 1, std::min(hi, r.b + 16));
        // Includes 0 and negative heights, so updates that change nothing and segments below 0
        // come up among the steps.
        r.h = pick(-3, 6);
        live.push_back(r);
      }
      p = fd_profile_update(&env, w, p, r.b, r.e, r.h);
      for (long x = r.b; x < r.e; x++)
        dense[x - lo] += r.h;
      const std::string what = "step " + std::to_string(step) + ": [" + std::to_string(r.b) + "," +
                               std::to_string(r.e) + ")" + std::to_string(r.h) + " -> " + text(p);
      ASSERT_EQ(invariant_fault(p), "") << what;
      for (long x = lo - 2; x < hi + 2; x++)
        ASSERT_EQ(fd_profile_get(p, x), height(x)) << what << " at " << x;
      for (int q = 0; q < 8; q++) {
        // The window may stick out on either side of the array but holds at least one point; empty
        // windows are left to the tests with fixed rows.
        const long b = pick(lo - 3, hi + 1), e = pick(b + 1, hi + 4);
        // Starts at 0 and not at the first height: a window with negative heights alone still has
        // the maximum 0.
        long top = 0;
        bool has_zero = false;
        for (long x = b; x < e; x++) {
          top = std::max(top, height(x));
          has_zero = has_zero || height(x) == 0;
        }
        ASSERT_EQ(fd_profile_max(p, b, e), top) << what << " max over [" << b << "," << e << ")";
        // Lies outside the windows drawn here, so it can't be mistaken for a witness and shows
        // whether the call wrote to wit.
        long wit = 12345;
        const bool found = fd_profile_zero_at(p, b, e, &wit);
        ASSERT_EQ(found, has_zero) << what << " zero_at over [" << b << "," << e << ")";
        if (found) {
          ASSERT_TRUE(b <= wit && wit < e && height(wit) == 0) << what << " witness " << wit;
        } else {
          ASSERT_EQ(wit, 12345) << "no witness: *wit untouched";
        }
      }
      // Uncovered points don't count against the limit. A profile of just [0,5)-4 is at most -4
      // although the points around it have height 0.
      for (long limit = -4; limit <= 10; limit++) {
        bool below = true;
        for (long x = lo; x < hi; x++)
          below = below && (height(x) == 0 || height(x) <= limit);
        ASSERT_EQ(fd_profile_at_most(p, limit), below) << what << " limit " << limit;
      }
      PROFILE c = fd_profile_copy(&env, w, p);
      ASSERT_EQ(text(c), text(p)) << what;
      const auto in_p = cells_of(p), in_c = cells_of(c);
      for (const profile *cell : in_c)
        ASSERT_EQ(in_p.count(cell), 0u) << what << ": the copy shares a cell";
      // Both sets are recorded while p and its copy are alive together; after the dispose, the
      // copy's cells may turn up again in the next update.
      cells_seen.insert(in_p.begin(), in_p.end());
      cells_seen.insert(in_c.begin(), in_c.end());
      fd_profile_dispose(&env, c);
      peak = std::max(peak, segments(p));
    }
    EXPECT_EQ(p, nullptr) << "every rectangle was taken away again: " << text(p);
    // The profile and its copy need up to 2 * peak cells at once, with 4 to spare for an update in
    // progress. With a peak of 10, more than 24 distinct addresses would mean that consumed or
    // disposed cells aren't coming back.
    EXPECT_LE(static_cast<long>(cells_seen.size()), 2 * peak + 4)
        << "distinct cells used, with at most " << peak << " segments at a time";
  }
}

TEST_F(Profile, TheSegmentsAfterTheRectangleAreSharedAndConsumedCellsReused)
{
  PROFILE p = build({{0, 2, 1}, {4, 6, 2}, {8, 10, 3}, {12, 14, 4}});
  // Taken before the update, since the cells in front of them are consumed by it. Comparing these
  // addresses afterwards tells a tail that was linked in from one that was rebuilt with equal
  // contents.
  const profile *third = p->next->next, *fourth = third->next;
  TAGGED *const top = w->numstack_top;
  // Raises the second segment: the first two cells are walked and make the
  // new ones, the last two are linked in unchanged.
  p = fd_profile_update(&env, w, p, 4, 6, 5);
  EXPECT_EQ(text(p), "[0,2)1 [4,6)7 [8,10)3 [12,14)4");
  EXPECT_EQ(p->next->next, third);
  EXPECT_EQ(p->next->next->next, fourth);
  EXPECT_EQ(w->numstack_top, top) << "no new cell while the consumed ones suffice";
  // One segment split in three: two more cells than it consumed.
  p = fd_profile_update(&env, w, p, 1, 2, 1);
  EXPECT_EQ(text(p), "[0,1)1 [1,2)2 [4,6)7 [8,10)3 [12,14)4");
  EXPECT_EQ(p->next->next->next, third);
}

TEST_F(Profile, ACopyIsEqualAndIndependent)
{
  EXPECT_EQ(fd_profile_copy(&env, w, fd_empty_profile()), nullptr);
  PROFILE p = build({{0, 3, 1}, {3, 5, 2}, {7, 9, -1}});
  PROFILE c = fd_profile_copy(&env, w, p);
  EXPECT_EQ(text(c), text(p));
  // Touches the whole range of the copy: 1 and 2 become 2 and 3, the gap [5,7) rises to 1, and
  // [7,9) goes from -1 to 0 and disappears.
  c = fd_profile_update(&env, w, c, 0, 9, 1);
  EXPECT_EQ(text(c), "[0,3)2 [3,5)3 [5,7)1");
  EXPECT_EQ(text(p), "[0,3)1 [3,5)2 [7,9)-1") << "updating the copy left the original alone";
}

TEST_F(Profile, DisposedCellsAreReusedLastInFirstOutUntilThePoolIsReset)
{
  PROFILE a = cons(0, 1, 1, cons(2, 3, 1));
  PROFILE b = cons(4, 5, 1, cons(6, 7, 1));
  // The expected order of reuse, read off before the cells are disposed. A list goes back as a
  // whole with its head on top, so b, disposed last, is served first and in its own order,
  // followed by a.
  const std::vector<const profile *> order = {b, b->next, a, a->next};
  fd_profile_dispose(&env, a);
  fd_profile_dispose(&env, b);
  // Disposing the empty profile must leave the pool as it is; the order checked below would show a
  // change.
  fd_profile_dispose(&env, fd_empty_profile());
  TAGGED *const top = w->numstack_top;
  for (const profile *expected : order)
    EXPECT_EQ(cons(0, 1, 1), expected);
  EXPECT_EQ(w->numstack_top, top) << "the pool served every cell";
  const profile *fresh = cons(0, 1, 1);
  EXPECT_EQ(std::set<const profile *>(order.begin(), order.end()).count(fresh), 0u);
  EXPECT_EQ(reinterpret_cast<const TAGGED *>(fresh), top) << "an empty pool takes the number stack's top";
  // One cell takes four TAGGED words of the number stack.
  EXPECT_EQ(w->numstack_top, top + 4);

  // Puts the cell on top of the pool, where the next cons would pick it up. After the reset that
  // cons must come from the number stack instead, hence a different address.
  fd_profile_dispose(&env, const_cast<profile *>(fresh));
  fd_init_profile(&env);
  EXPECT_NE(cons(0, 1, 1), fresh) << "fd_init_profile forgets the pool";
}

TEST_F(Profile, QueriesAtTheEdgesOfSegments)
{
  PROFILE p = build({{0, 3, 2}, {3, 5, 4}, {8, 9, -1}});
  // The queries run while the table is being built; the loop below merely compares. Segments are
  // half-open, so point 3 belongs to [3,5)4 and not to [0,3)2.
  struct row {
    const char *why;
    long got, expected;
  } rows[] = {
      {"get at a segment's end: the next segment's height", fd_profile_get(p, 2), 2},
      {"get at a segment's end: the next segment's height", fd_profile_get(p, 3), 4},
      {"get at the end of a run: 0", fd_profile_get(p, 5), 0},
      {"get before the first segment", fd_profile_get(p, -1), 0},
      {"get after the last segment", fd_profile_get(p, 9), 0},
      {"max over a window that ends where the tall segment begins", fd_profile_max(p, 0, 3), 2},
      {"max over a window that starts where the tall segment ends", fd_profile_max(p, 5, 20), 0},
      {"max over a window that meets the tall segment by one point", fd_profile_max(p, 4, 6), 4},
      {"max over negative heights only: 0", fd_profile_max(p, 8, 9), 0},
      {"max over an empty window", fd_profile_max(p, 3, 3), 0},
      {"max of the empty profile", fd_profile_max(fd_empty_profile(), 0, 10), 0},
  };
  for (const row &r : rows)
    EXPECT_EQ(r.got, r.expected) << r.why;
  // The limit itself is allowed: the tallest segment has height 4, so 4 passes and 3 fails.
  EXPECT_TRUE(fd_profile_at_most(p, 4));
  EXPECT_FALSE(fd_profile_at_most(p, 3));
  EXPECT_TRUE(fd_profile_at_most(fd_empty_profile(), -5)) << "the empty profile has no segment above any limit";
}

TEST_F(Profile, ZeroAtPicksAnUncoveredPointOfTheWindow)
{
  // Rows without an uncovered point use first = 1, last = 0. Otherwise the range is the uncovered
  // part of [b,e): with [5,10) covered and the window [0,7), the points 0 to 4.
  struct row {
    const char *why;
    std::vector<rect> rs;
    long b, e;
    long first, last; // the points it may pick; first > last: none
  } rows[] = {
      {"empty profile, one point: that point", {}, 5, 6, 5, 5},
      {"covered by two touching segments: none", {{0, 4, 1}, {4, 10, 2}}, 2, 8, 1, 0},
      {"an empty window: none", {}, 3, 3, 1, 0},
      {"a segment of negative height covers its points", {{0, 5, -2}}, 0, 6, 5, 5},
      {"only after a segment that starts before the window", {{0, 10, 1}}, 5, 15, 10, 14},
      {"only before a segment that reaches past the window", {{5, 10, 1}}, 0, 7, 0, 4},
      {"a segment wholly before the window is passed over", {{0, 3, 1}}, 5, 8, 5, 7},
      {"a segment wholly after the window is not reached", {{10, 20, 1}}, 0, 5, 0, 4},
      {"the gap between two runs", {{0, 4, 1}, {6, 9, 1}}, 0, 9, 4, 5},
  };
  for (const row &r : rows) {
    PROFILE p = build(r.rs);
    // Lies outside the windows of the rows, so an untouched wit can be told from a picked point.
    long wit = -999;
    const bool found = fd_profile_zero_at(p, r.b, r.e, &wit);
    if (r.first > r.last) {
      EXPECT_FALSE(found) << r.why;
      EXPECT_EQ(wit, -999) << r.why << ": *wit untouched";
    } else {
      EXPECT_TRUE(found) << r.why;
      EXPECT_TRUE(r.first <= wit && wit <= r.last) << r.why << ": picked " << wit;
    }
    fd_profile_dispose(&env, p);
  }

  // From the seeds: the one gap takes the first draw, the point the
  // second: 0 + trunc(100 x 0.6344657121210742).
  fd_init_profile(&env);
  long wit = -1;
  EXPECT_TRUE(fd_profile_zero_at(fd_empty_profile(), 0, 100, &wit));
  EXPECT_EQ(wit, 63);
  // A window as wide as the 32-bit range: the point stays inside it.
  EXPECT_TRUE(fd_profile_zero_at(fd_empty_profile(), -2147483647, 2147483647, &wit));
  EXPECT_LT(wit, 2147483647);
}

TEST_F(Profile, ZeroAtReachesEveryGapAndRepeatsAfterAReset)
{
  // Gaps of the window 0..24: 0..1, 7..9 (the segments 2..4 and 5..6 form
  // one run), 12..19, and 23..24.
  PROFILE p = build({{2, 5, 1}, {5, 7, 3}, {10, 12, 1}, {20, 23, 2}});
  // Fifteen points: 2 + 3 + 8 + 2 over the four gaps.
  const std::set<long> gaps = {0, 1, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 23, 24};
  std::map<long, int> hits;
  std::vector<long> picks;
  for (int i = 0; i < 600; i++) {
    long wit;
    ASSERT_TRUE(fd_profile_zero_at(p, 0, 25, &wit));
    ASSERT_EQ(gaps.count(wit), 1u) << "picked the covered point " << wit;
    hits[wit]++;
    picks.push_back(wit);
  }
  EXPECT_EQ(hits.size(), gaps.size()) << "every uncovered point is picked some time";
  // 600 draws over 15 points average 40 a point, so asking for more than 5 leaves wide room for an
  // uneven spread while still catching a point that is hardly reached.
  for (const auto &[point, n] : hits)
    EXPECT_GT(n, 5) << "point " << point << " picked only " << n << " times in 600";

  // Restarts the draws but leaves p readable: its cells stay where they are. The same queries on
  // the same profile must then repeat the first picks one by one.
  fd_init_profile(&env);
  for (size_t i = 0; i < 50; i++) {
    long wit;
    ASSERT_TRUE(fd_profile_zero_at(p, 0, 25, &wit));
    ASSERT_EQ(wit, picks[i]) << "draw " << i << " after the reset";
  }
}

TEST_F(Profile, TheGeneratorStartsFromItsSeeds)
{
  // Computed apart from the library: x, y, z from 27134, 9213, 17773 by
  // x = 171x mod 30269, y = 172y mod 30307, z = 170z mod 30323, then the
  // fractional part of x/30269 + y/30307 + z/30323.
  const double expected[] = {0.2163110752346893, 0.6344657121210742, 0.7621277925774055, 0.39897536319342164,
                             0.2393746982829037};
  // First draw by hand: x = 8757, y = 8672, z = 19433, and 0.289306 + 0.286138 + 0.640867 =
  // 1.216311, whose fractional part is the first value. The second run shows that fd_init_profile
  // restores the seeds after draws have been made. Values are compared exactly, without a
  // tolerance.
  for (int run = 0; run < 2; run++) {
    fd_init_profile(&env);
    for (double v : expected)
      EXPECT_EQ(crandom(), v) << "run " << run;
  }
}

} // namespace

} // namespace profile_test
