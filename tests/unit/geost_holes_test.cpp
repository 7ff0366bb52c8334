// The answer table of geost's corner test (geost_corner_answer): turning
// the placed box a quarter turn moves every corner cell, side and pair of
// sides to the next one clockwise, and the answer must not change.  A
// condition copied into the wrong row or with a wrong mask breaks the
// symmetry; the Prolog tests (clpfd_geost_holes.pl) cover the test on
// real placements.
#include <gtest/gtest.h>

#include "geost.h"

namespace geost_holes_test {

namespace {

// Cells 0..7 go round the box two per corner, clockwise from the top-left.
int turn_cells(int b) { return ((b << 2) | (b >> 6)) & 0xff; }
// Sides up, right, down, left.
int turn_sides(int e) { return ((e << 1) | (e >> 3)) & 0xf; }
// Pairs of sides sharing their needed neighbour: u=r 0x2, u=d 0x4, u=l 0x8,
// r=d 0x40, r=l 0x80, d=l 0x800.
constexpr int pair_bits[6] = {0x2, 0x4, 0x8, 0x40, 0x80, 0x800};
constexpr int pair_turned[6] = {0x40, 0x80, 0x2, 0x800, 0x4, 0x8};

int turn_pairs(int q)
{
  int r = 0;
  for (int i = 0; i < 6; i++)
    if (q & pair_bits[i])
      r |= pair_turned[i];
  return r;
}

TEST(GeostHoles, CornerTableIsTheSameAfterAQuarterTurn)
{
  int differ = 0;
  for (int b = 0; b < 256; b++)
    for (int e = 0; e < 16; e++)
      for (int m = 0; m < 64; m++) {
        int q = 0;
        for (int i = 0; i < 6; i++)
          if (m & (1 << i))
            q |= pair_bits[i];
        if (geost_corner_answer(b, e, q) != geost_corner_answer(turn_cells(b), turn_sides(e), turn_pairs(q))) {
          if (differ++ < 5)
            ADD_FAILURE() << "borderset " << b << " edgeset " << e << " pairs " << q;
        }
      }
  EXPECT_EQ(differ, 0);
}

TEST(GeostHoles, CornerTableCases)
{
  // No closed corner: nothing is asked.
  EXPECT_TRUE(geost_corner_answer(0, 0, 0));
  // Both cells of the top-left corner closed: some side must be coverable.
  EXPECT_FALSE(geost_corner_answer(3, 0, 0));
  EXPECT_TRUE(geost_corner_answer(3, 4, 0));
  // Every cell closed: all four sides, and no neighbour needed by two.
  EXPECT_TRUE(geost_corner_answer(255, 0xf, 0));
  EXPECT_FALSE(geost_corner_answer(255, 0x7, 0));
  EXPECT_FALSE(geost_corner_answer(255, 0xf, 0x40));
  // The left column closed at both ends: the left side, another side, and
  // not one neighbour needed by the left side and by all three others.
  EXPECT_TRUE(geost_corner_answer(195, 0x9, 0x8));
  EXPECT_FALSE(geost_corner_answer(195, 0x9, 0x888));
  EXPECT_FALSE(geost_corner_answer(195, 0x1, 0));
}

} // namespace

} // namespace geost_holes_test
