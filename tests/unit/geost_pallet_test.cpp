// The pallet-loading pieces of geost (geost_pallet.cpp) against an
// exhaustive packer: the fillable lengths and losses, the column scan
// that drops holes, and the soundness of the coloring (every cell some
// packing leaves empty is a candidate hole; "cannot fit" only when no
// packing exists) and of the counting bounds (a packable count is never
// refused), on every small pallet and rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "fdset_model.h"
#include "geost.h"

namespace geost_pallet_test {

namespace {

struct GeostPallet : fdset_model::FdSetFixture {};

std::vector<char> table(long len, long s, long t)
{
  std::vector<char> v(static_cast<std::size_t>(len));
  pl_fill_islin(v.data(), len, s, t);
  return v;
}

// All packings of n rectangles a x b (either way round) in x x y: whether
// one exists, and the cells some packing leaves empty.
struct Packer {
  long x, y, a, b;
  std::vector<char> grid;
  std::set<std::pair<long, long>> empty_cells;
  std::vector<std::pair<long, long>> empties;
  bool found = false;
  long budget_nodes = 2000000;

  bool free_rect(long c, long r, long w, long h) const
  {
    if (c + w > x || r + h > y)
      return false;
    for (long i = 0; i < w; i++)
      for (long j = 0; j < h; j++)
        if (grid[static_cast<std::size_t>((c + i) * y + r + j)])
          return false;
    return true;
  }
  void mark(long c, long r, long w, long h, char v)
  {
    for (long i = 0; i < w; i++)
      for (long j = 0; j < h; j++)
        grid[static_cast<std::size_t>((c + i) * y + r + j)] = v;
  }
  void run(long pos, long holes_left, bool all)
  {
    if (--budget_nodes < 0 || (found && !all))
      return;
    while (pos < x * y && grid[static_cast<std::size_t>(pos)])
      pos++;
    if (pos == x * y) {
      found = true;
      empty_cells.insert(empties.begin(), empties.end());
      return;
    }
    const long c = pos / y, r = pos % y;
    const long sides[2][2] = {{a, b}, {b, a}};
    for (int o = 0; o < (a == b ? 1 : 2); o++) {
      const long w = sides[o][0], h = sides[o][1];
      if (free_rect(c, r, w, h)) {
        mark(c, r, w, h, 1);
        run(pos + 1, holes_left, all);
        mark(c, r, w, h, 0);
      }
    }
    if (holes_left > 0) {
      grid[static_cast<std::size_t>(pos)] = 1;
      empties.emplace_back(c, r);
      run(pos + 1, holes_left - 1, all);
      empties.pop_back();
      grid[static_cast<std::size_t>(pos)] = 0;
    }
  }
  // n rectangles: whether they fit (and, with all, every empty cell).
  bool pack(long n, bool all)
  {
    grid.assign(static_cast<std::size_t>(x * y), 0);
    empty_cells.clear();
    found = false;
    run(0, x * y - n * a * b, all);
    EXPECT_GE(budget_nodes, 0) << "packer gave up";
    return found;
  }
};

TEST_F(GeostPallet, IslinAndLoss)
{
  // Sides 3 and 5: 1, 2, 4, 7 cannot be filled; everything from 8 on can.
  const std::vector<char> il = table(20, 3, 5);
  const std::vector<long> holes = {1, 2, 4, 7};
  for (long v = 0; v < 20; v++)
    EXPECT_EQ(il[static_cast<std::size_t>(v)] != 0, std::find(holes.begin(), holes.end(), v) == holes.end()) << v;
  const long loss[][2] = {{0, 0}, {1, 1}, {2, 2}, {4, 1}, {7, 1}, {8, 0}, {19, 0}, {-3, 0}};
  for (const auto &c : loss)
    EXPECT_EQ(pl_loss(c[0], il.data(), 20), c[1]) << c[0];
  // Beyond the table: measured from its last entry.
  EXPECT_EQ(pl_loss(25, il.data(), 20), 6);
}

TEST_F(GeostPallet, ReduceHoles2aKeepsColumnsFromTheFirstFillableHeight)
{
  // Sides 2 and 3: height 1 cannot be filled.  Column 0's lowest hole is
  // at 0 (kept, and the rest of the column with it); column 1's at 1 is
  // dropped, its next at 2 kept, and 3 with it; column 2's only hole at 1
  // is dropped.
  const std::vector<char> il = table(8, 2, 3);
  std::vector<geost_lpair> h = {{0, 0}, {0, 1}, {0, 3}, {1, 1}, {1, 2}, {1, 3}, {2, 1}};
  const long n = pl_reduce_holes2a(static_cast<long>(h.size()), 1, 0, h.data(), il.data());
  ASSERT_EQ(n, 5);
  const std::vector<geost_lpair> want = {{0, 0}, {0, 1}, {0, 3}, {1, 2}, {1, 3}};
  for (long i = 0; i < n; i++)
    EXPECT_EQ(cmp_asc_pair(h[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)]), 0) << i;
  // From the top (p = -1, q = y - 1 = 4): rows 3 and 1 leave 1 and 3 above.
  std::vector<geost_lpair> top = {{0, 3}, {0, 2}, {1, 1}};
  EXPECT_EQ(pl_reduce_holes2a(3, -1, 4, top.data(), il.data()), 2);
  EXPECT_EQ(top[0].y, 2);
  EXPECT_EQ(top[1].y, 1);
}

TEST_F(GeostPallet, ColorIsSoundOnSmallPallets)
{
  int with_holes = 0, refused = 0;
  for (long a = 1; a <= 4; a++)
    for (long b = 1; b <= a; b++)
      for (long x = 1; x <= 7; x++)
        for (long y = 1; y <= 7; y++) {
          const std::vector<char> il = table(std::max(x, y) + 1, b, a);
          for (long n = 0; n * a * b <= x * y; n++) {
            if (x * y - n * a * b >= a * b)
              continue;
            geost_data d{};
            d.pl.pslack = -1;
            const bool impossible = pl_color(&env, n, x, y, a, b, il.data(), &d);
            if (!impossible && d.pl.pslack < 0)
              continue; /* nothing deduced */
            if (a * b <= 2 && x * y > 35) {
              geost_pallet_free(&env, &d);
              continue; /* too many domino packings to list */
            }
            Packer p{x, y, a, b, {}, {}, {}, false};
            const bool fits = p.pack(n, true);
            if (impossible) {
              refused++;
              EXPECT_FALSE(fits) << n << " of " << a << "x" << b << " in " << x << "x" << y;
            } else if (d.pl.pslack >= 0) {
              with_holes++;
              EXPECT_EQ(d.pl.pslack, x * y - n * a * b);
              std::set<std::pair<long, long>> cand;
              for (long i = 0; i < d.pl.nholes; i++)
                cand.emplace(d.pl.holes[i].x, d.pl.holes[i].y);
              for (const auto &c : p.empty_cells)
                EXPECT_TRUE(cand.count(c)) << "cell " << c.first << "," << c.second << " left empty by a packing of " << n
                                           << " " << a << "x" << b << " in " << x << "x" << y;
            }
            geost_pallet_free(&env, &d);
          }
        }
  // The coloring did something on these pallets.
  EXPECT_GT(with_holes, 50);
  EXPECT_GT(refused, 5);
}

TEST_F(GeostPallet, ColorDeducesNothingWithoutRectanglesOrWithRoom)
{
  // A pallet smaller than one rectangle holds 0 of them: never "cannot fit".
  const std::vector<char> il = table(10, 3, 4);
  EXPECT_FALSE(pl_color(&env, 0, 2, 2, 4, 3, il.data(), nullptr));
  // Free area of one rectangle or more: no holes.
  geost_data d{};
  d.pl.pslack = -1;
  EXPECT_FALSE(pl_color(&env, 1, 4, 6, 4, 3, il.data(), &d));
  EXPECT_EQ(d.pl.pslack, -1);
  EXPECT_EQ(d.pl.holes, nullptr);
  // 2 x 3 in 5 x 5: the centre only.
  const std::vector<char> il2 = table(6, 2, 3);
  EXPECT_FALSE(pl_color(&env, 4, 5, 5, 3, 2, il2.data(), &d));
  ASSERT_EQ(d.pl.nholes, 1);
  EXPECT_EQ(d.pl.holes[0].x, 2);
  EXPECT_EQ(d.pl.holes[0].y, 2);
  geost_pallet_free(&env, &d);
}

TEST_F(GeostPallet, BoundsNeverRefuseAPackableCount)
{
  int refused_more = 0;
  for (long t = 2; t <= 5; t++)
    for (long s = 1; s <= t; s++)
      for (long m = 1; m <= 7; m++)
        for (long M = m; M <= 8; M++) {
          Packer p{M, m, t, s, {}, {}, {}, false};
          long best = 0;
          for (long n = M * m / (s * t); n > 0; n--)
            if (p.pack(n, false)) {
              best = n;
              break;
            }
          const std::vector<char> il = table(M + 1, s, t);
          if (best > 0) {
            EXPECT_TRUE(pl_is_feasible(&env, best, M, m, s, t, il.data(), M + 1))
                << best << " of " << s << "x" << t << " in " << M << "x" << m;
            if (best * s * t < M * m) {
              EXPECT_TRUE(pl_check_bounds(best, m, M, s, t));
            } else {
              EXPECT_TRUE(pl_check_debruijn(m, M, s, t));
            }
          }
          if (!pl_is_feasible(&env, best + 1, M, m, s, t, il.data(), M + 1))
            refused_more++;
        }
  EXPECT_GT(refused_more, 100);
}

TEST_F(GeostPallet, IsFeasibleGuardsHugeCounts)
{
  // A count far beyond the area is refused before any product is formed.
  const std::vector<char> il = table(1001, 2, 3);
  EXPECT_FALSE(pl_is_feasible(&env, std::int64_t(1) << 40, 1000, 1000, 2, 3, il.data(), 1001));
  EXPECT_FALSE(pl_check_bounds(std::int64_t(1) << 40, 1000, 1000, 2, 3));
}

} // namespace

} // namespace geost_pallet_test
