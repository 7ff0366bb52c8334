// The lookups of geost's packable-length tables on hand-made tables: the
// row a slack selects (one row, several rows, a slack outside them), the
// width range, the running maximum's inverse and the least loss.  The
// tables are built from the objects by lh_create; the Prolog tests
// (clpfd_geost_longest_hole.pl) cover that and the reasoning on them.
#include <gtest/gtest.h>

#include <vector>

#include "geost.h"

namespace geost_longest_hole_test {

namespace {

// Two dimensions; in dimension 0 widths 1..3, in dimension 1 widths 1..2.
// Rows are slacks sigma0 .. sigma0 + nrows - 1; the open value of row r,
// width e in dimension 0 is 10 r + e (width 2 stays at width 1's value in
// row 0, a dip in width 3 of row 1 shows the running maximum).
struct Tables {
  geost_data d{};
  std::vector<long> t0, t1, inv0, inv1;

  void build(int nrows, std::int64_t sigma0)
  {
    d.kdims = 2;
    d.opt = GEOST_LONGEST_HOLE | (nrows > 1 ? GEOST_LONGEST_HOLE_ALL : 0);
    auto &lh = d.lh;
    lh.nrows = nrows;
    lh.sigma0 = sigma0;
    lh.maxeps[0] = 3;
    lh.maxeps[1] = 2;
    t0.assign(3 * nrows * 3, 0);
    t1.assign(3 * nrows * 2, 0);
    lh.open[0] = t0.data();
    lh.closed[0] = lh.open[0] + nrows * 3;
    lh.runmax[0] = lh.closed[0] + nrows * 3;
    lh.open[1] = t1.data();
    lh.closed[1] = lh.open[1] + nrows * 2;
    lh.runmax[1] = lh.closed[1] + nrows * 2;
    for (int r = 0; r < nrows; r++) {
      long m = 0;
      for (int e = 1; e <= 3; e++) {
        long v = 10 * r + e;
        if (r == 0 && e == 2)
          v = 1;
        if (r == 1 && e == 3)
          v = 5;
        lh.open[0][r * 3 + e - 1] = v;
        lh.closed[0][r * 3 + e - 1] = v > 0 ? v - 1 : 0;
        m = v > m ? v : m;
        lh.runmax[0][r * 3 + e - 1] = m;
      }
      for (int e = 1; e <= 2; e++) {
        lh.open[1][r * 2 + e - 1] = r + e;
        lh.closed[1][r * 2 + e - 1] = r + e;
        lh.runmax[1][r * 2 + e - 1] = r + e;
      }
    }
    // The inverse of the running maximum, as lh_create lays it out.
    long mv = 0;
    for (int dim = 0; dim < 2; dim++) {
      const long v = lh.runmax[dim][(nrows - 1) * lh.maxeps[dim] + lh.maxeps[dim] - 1];
      mv = v > mv ? v : mv;
    }
    lh.max_val_in_lmax = mv;
    inv0.assign(nrows * mv, -1);
    inv1.assign(nrows * mv, -1);
    long *inv[2] = {inv0.data(), inv1.data()};
    for (int dim = 0; dim < 2; dim++) {
      lh.inv[dim] = inv[dim];
      for (int r = 0; r < nrows; r++)
        for (long len = 1; len <= mv; len++)
          for (long e = 0; e < lh.maxeps[dim]; e++)
            if (lh.runmax[dim][r * lh.maxeps[dim] + e] >= len) {
              inv[dim][r * mv + len - 1] = e;
              break;
            }
    }
  }
};

TEST(GeostLongestHole, WidthsOutsideTheTableHaveNoBound)
{
  Tables t;
  t.build(1, 4);
  for (long eps : {0L, -1L, 4L, 1000000L})
    EXPECT_EQ(get_longest_hole(nullptr, &t.d, 0, 4, eps, false), GEOST_NO_LH_BOUND) << eps;
  EXPECT_EQ(get_longest_hole_max(nullptr, &t.d, 1, 4, 3), GEOST_NO_LH_BOUND);
  EXPECT_EQ(get_longest_hole(nullptr, &t.d, 2, 4, 1, false), GEOST_NO_LH_BOUND);
  EXPECT_EQ(get_longest_hole(nullptr, &t.d, -1, 4, 1, false), GEOST_NO_LH_BOUND);
  EXPECT_EQ(get_longest_hole(nullptr, &t.d, 0, 4, 3, false), 3);
  EXPECT_EQ(get_longest_hole(nullptr, &t.d, 0, 4, 3, true), 2);
}

TEST(GeostLongestHole, NoTablesNoBound)
{
  geost_data d{};
  d.kdims = 2;
  EXPECT_EQ(get_longest_hole(nullptr, &d, 0, 0, 1, false), GEOST_NO_LH_BOUND);
  EXPECT_EQ(get_longest_hole_max(nullptr, &d, 0, 0, 1), GEOST_NO_LH_BOUND);
  EXPECT_EQ(get_longest_hole_inv(&d, 0, 0, 1), -1);
}

// One row (longest_hole(true, _)): every slack reads it, a negative one too.
TEST(GeostLongestHole, OneRowServesEverySlack)
{
  Tables t;
  t.build(1, 4);
  for (std::int64_t sigma : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{4}, std::int64_t{1} << 40})
    EXPECT_EQ(get_longest_hole(nullptr, &t.d, 0, sigma, 1, false), 1) << sigma;
}

// Rows for slacks 0..2: a negative slack (no room) reads row 0, a slack
// above the last row reads the last row; never an index outside.
TEST(GeostLongestHole, SlackSelectsTheRowAndStaysInside)
{
  Tables t;
  t.build(3, 0);
  struct Case {
    std::int64_t sigma;
    long open_w1, max_w3;
  } cases[] = {{-1, 1, 3}, {-1000000, 1, 3}, {0, 1, 3}, {1, 11, 12}, {2, 21, 23}, {3, 21, 23}, {1LL << 40, 21, 23}};
  for (const Case &c : cases) {
    EXPECT_EQ(get_longest_hole(nullptr, &t.d, 0, c.sigma, 1, false), c.open_w1) << c.sigma;
    EXPECT_EQ(get_longest_hole_max(nullptr, &t.d, 0, c.sigma, 3), c.max_w3) << c.sigma;
  }
  // The running maximum keeps row 1's value over its dip at width 3.
  EXPECT_EQ(get_longest_hole(nullptr, &t.d, 0, 1, 3, false), 5);
  EXPECT_EQ(get_longest_hole_max(nullptr, &t.d, 0, 1, 3), 12);
}

TEST(GeostLongestHole, InverseIsTheLeastWidthReachingALength)
{
  Tables t;
  t.build(3, 0);
  // Row 1 of dimension 0: running maximum 11, 12, 12.
  EXPECT_EQ(get_longest_hole_inv(&t.d, 0, 1, 1), 0);
  EXPECT_EQ(get_longest_hole_inv(&t.d, 0, 1, 11), 0);
  EXPECT_EQ(get_longest_hole_inv(&t.d, 0, 1, 12), 1);
  EXPECT_EQ(get_longest_hole_inv(&t.d, 0, 1, 13), -1);
  // Row 0: running maximum 1, 1, 3.
  EXPECT_EQ(get_longest_hole_inv(&t.d, 0, 0, 2), 2);
  // Lengths outside 1 .. max_val_in_lmax, and a negative slack (row 0).
  EXPECT_EQ(get_longest_hole_inv(&t.d, 0, 1, 0), -1);
  EXPECT_EQ(get_longest_hole_inv(&t.d, 0, 1, t.d.lh.max_val_in_lmax + 1), -1);
  EXPECT_EQ(get_longest_hole_inv(&t.d, 0, -1, 2), 2);
}

// The least slack whose length reaches len; up + 1 when none does, and
// the slack left to a caller (slack - that) is then -1, which every
// lookup answers from row 0 instead of reading before the table.
TEST(GeostLongestHole, MinlossBisectsAndOverrunsSafely)
{
  Tables t;
  t.build(3, 0);
  struct Case {
    long len;
    std::int64_t low, up, expect;
  } cases[] = {{1, 0, 2, 0}, {2, 0, 2, 1}, {11, 0, 2, 1}, {12, 0, 2, 2}, {21, 0, 2, 2},
               {22, 0, 2, 3}, {1, 1, 2, 1}, {22, 1, 1, 2}, {1, 2, 1, 2}};
  for (const Case &c : cases)
    EXPECT_EQ(geost_get_minloss(nullptr, &t.d, c.len, c.low, c.up, 1, false, 0), c.expect) << c.len << " " << c.low;
  const std::int64_t loss = geost_get_minloss(nullptr, &t.d, 1000, 0, 2, 1, false, 0);
  EXPECT_EQ(loss, 3);
  EXPECT_EQ(get_longest_hole_max(nullptr, &t.d, 0, 2 - loss, 3), 3);
  EXPECT_EQ(get_longest_hole(nullptr, &t.d, 1, 2 - loss, 2, true), 2);
}

} // namespace

} // namespace geost_longest_hole_test
