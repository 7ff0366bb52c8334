// geost's parallel-conflict test (parallel_conflict) against a brute-force
// packer: on many small random instances (2 and 3 dimensions, 1 to 6
// boxes in small windows) a conflict is reported only when no packing of
// the boxes in their windows exists, with and without the heavy count; the
// heavy count finds every conflict the light one finds; and a table of
// worked cases (no box, rows that fit side by side, boxes too wide to
// stand beside each other stacked past the span, tight and non-guillotine
// packings that exist, boxes that cover nothing).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fdset_model.h"
#include "geost.h"

namespace geost_parallel_test {

namespace {

struct Box {
  std::vector<long> len, lo, hi; // per dimension: length, window lo .. hi
};

struct GeostParallel : fdset_model::FdSetFixture {
  size_mem scratch{0, nullptr};

  void TearDown() override
  {
    if (scratch.mem != nullptr && scratch.size != 0)
      env.dispatch_API_VOSTREL_H->pVR_free(scratch.mem);
    scratch = size_mem{0, nullptr};
    FdSetFixture::TearDown();
  }

  // The rows as the callers lay them out (row length: n + 3, so that the
  // row length and the count differ).
  int run(int k, const std::vector<Box> &boxes, bool heavy)
  {
    const int n = static_cast<int>(boxes.size());
    const int rowlen = n + 3;
    std::vector<long> sizes(k * rowlen, -99), earliest(k * rowlen, -99), latest(k * rowlen, -99);
    for (int i = 0; i < n; i++)
      for (int d = 0; d < k; d++) {
        sizes[d * rowlen + i] = boxes[i].len[d];
        earliest[d * rowlen + i] = boxes[i].lo[d];
        latest[d * rowlen + i] = boxes[i].hi[d];
      }
    return parallel_conflict(&env, nullptr, k, n, heavy, sizes.data(), earliest.data(), latest.data(), rowlen,
                             &scratch);
  }
};

// Brute force: 1 a packing exists, 0 none, -1 the node budget ran out.
struct Packer {
  int k;
  const std::vector<Box> &boxes;
  std::vector<std::vector<long>> at;
  long budget;

  bool overlaps(int a, int b) const
  {
    for (int d = 0; d < k; d++)
      if (at[a][d] + boxes[a].len[d] <= at[b][d] || at[b][d] + boxes[b].len[d] <= at[a][d])
        return false;
    return true;
  }
  int place(int i, int d)
  {
    if (i == static_cast<int>(boxes.size()))
      return 1;
    if (d == k) {
      for (int j = 0; j < i; j++)
        if (overlaps(i, j))
          return 0;
      return place(i + 1, 0);
    }
    bool out = false;
    for (long p = boxes[i].lo[d]; p + boxes[i].len[d] - 1 <= boxes[i].hi[d]; p++) {
      if (--budget < 0)
        return -1;
      at[i][d] = p;
      const int r = place(i, d + 1);
      if (r == 1)
        return 1;
      if (r < 0)
        out = true;
    }
    return out ? -1 : 0;
  }
  int solve()
  {
    at.assign(boxes.size(), std::vector<long>(k));
    return place(0, 0);
  }
};

Box box(std::vector<long> len, std::vector<long> lo, std::vector<long> hi) { return Box{len, lo, hi}; }

// Box of the given lengths anywhere in the room 0 .. room[d] - 1.
Box in_room(std::vector<long> len, const std::vector<long> &room)
{
  std::vector<long> lo(room.size(), 0), hi(room.size());
  for (std::size_t d = 0; d < room.size(); d++)
    hi[d] = room[d] - 1;
  return Box{std::move(len), lo, hi};
}

TEST_F(GeostParallel, NeverReportsAConflictWhenAPackingExists)
{
  std::mt19937 rng(20261213);
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  int infeasible = 0, found_light = 0, found_heavy = 0, heavy_only = 0, decided = 0;
  for (int inst = 0; inst < 4000; inst++) {
    const int k = pick(0, 3) == 0 ? 3 : 2;
    const int n = static_cast<int>(pick(1, k == 3 ? 5 : 6));
    std::vector<long> room(k);
    for (int d = 0; d < k; d++)
      room[d] = pick(2, k == 3 ? 4 : 6);
    std::vector<Box> boxes;
    for (int i = 0; i < n; i++) {
      Box b;
      for (int d = 0; d < k; d++) {
        // Lengths drawn three ways (short, uniform, long) so that the
        // instances range from loose through tight to impossible.
        const long u = pick(1, room[d]), v = pick(1, room[d]);
        const long l = inst % 3 == 0 ? std::min(u, v) : inst % 3 == 1 ? u : std::max(u, v);
        long lo = 0, hi = room[d] - 1;
        if (pick(0, 2) == 0) { // a window narrower than the room
          lo = pick(0, room[d] - l);
          hi = pick(lo + l - 1, room[d] - 1);
        }
        b.len.push_back(l);
        b.lo.push_back(lo);
        b.hi.push_back(hi);
      }
      boxes.push_back(b);
    }
    Packer packer{k, boxes, {}, 200000};
    const int packable = packer.solve();
    const int light = run(k, boxes, false), heavy = run(k, boxes, true);
    std::string what = "k=" + std::to_string(k);
    for (const Box &b : boxes) {
      what += " [";
      for (int d = 0; d < k; d++)
        what += std::to_string(b.len[d]) + "@" + std::to_string(b.lo[d]) + ".." + std::to_string(b.hi[d]) + " ";
      what += "]";
    }
    if (light) {
      EXPECT_EQ(heavy, 1) << "the heavy count misses what the light one finds: " << what;
    }
    if (packable < 0)
      continue;
    decided++;
    if (packable == 1) {
      EXPECT_EQ(light, 0) << "conflict reported for a packable instance: " << what;
      EXPECT_EQ(heavy, 0) << "conflict reported (heavy) for a packable instance: " << what;
    } else {
      infeasible++;
      found_light += light;
      found_heavy += heavy;
      heavy_only += heavy && !light;
    }
  }
  // The test has teeth: many impossible instances, a good part of them
  // caught.
  EXPECT_GT(decided, 3500);
  EXPECT_GT(infeasible, 800);
  EXPECT_GT(decided - infeasible, 800);
  EXPECT_GT(found_light, infeasible / 4) << "of " << infeasible;
  EXPECT_GE(found_heavy, found_light);
  RecordProperty("infeasible", infeasible);
  RecordProperty("found_light", found_light);
  RecordProperty("found_heavy", found_heavy);
  RecordProperty("heavy_only", heavy_only);
}

TEST_F(GeostParallel, WorkedCases)
{
  struct row {
    const char *name;
    int k;
    std::vector<Box> boxes;
    int expected; // the same with and without the heavy count
  };
  const std::vector<long> r55{5, 5}, r44{4, 4}, r66{6, 6}, r333{3, 3, 3}, r455{4, 5, 5};
  const std::vector<row> rows = {
      {"no box", 2, {}, 0},
      // Lengths in x adding up to the span: never a conflict.
      {"rows fit side by side",
       3,
       {in_room({1, 5, 5}, r455), in_room({1, 5, 5}, r455), in_room({1, 5, 5}, r455), in_room({1, 5, 5}, r455)},
       0},
      // Three boxes each wider than half the span, 6 high in all, in 5.
      {"too wide to stand side by side, stacked past the span",
       2,
       {in_room({3, 2}, r55), in_room({3, 2}, r55), in_room({3, 2}, r55)},
       1},
      // The same along y.
      {"too high to stand one above the other",
       2,
       {in_room({2, 3}, r55), in_room({2, 3}, r55), in_room({2, 3}, r55)},
       1},
      {"tight packing exists",
       2,
       {in_room({2, 2}, r44), in_room({2, 2}, r44), in_room({2, 2}, r44), in_room({2, 2}, r44)},
       0},
      // Four bars around a square: no straight cut, yet it packs.
      {"pinwheel packs",
       2,
       {in_room({4, 1}, r55), in_room({1, 4}, r55), in_room({4, 1}, r55), in_room({1, 4}, r55),
        in_room({3, 3}, r55)},
       0},
      {"five 3x3 squares in 6x6",
       2,
       {in_room({3, 3}, r66), in_room({3, 3}, r66), in_room({3, 3}, r66), in_room({3, 3}, r66),
        in_room({3, 3}, r66)},
       1},
      {"two cubes of 2 in a cube of 3", 3, {in_room({2, 2, 2}, r333), in_room({2, 2, 2}, r333)}, 1},
      // A box that covers nothing takes no room.
      {"a box of length 0 is left out",
       2,
       {in_room({3, 2}, r55), in_room({3, 2}, r55), in_room({0, 5}, r55), in_room({5, 1}, r55)},
       0},
      // Windows, not the room, limit the boxes: both need cells 0..1 of x.
      {"narrow windows", 2, {box({2, 3}, {0, 0}, {1, 4}), box({2, 3}, {0, 0}, {1, 4})}, 1},
      {"windows apart", 2, {box({2, 3}, {0, 0}, {1, 4}), box({2, 3}, {2, 0}, {3, 4})}, 0},
      // A box longer than its whole span cannot go anywhere.
      {"box longer than the span", 3, {in_room({4, 1, 1}, r333)}, 1},
  };
  for (const row &r : rows)
    for (bool heavy : {false, true})
      EXPECT_EQ(run(r.k, r.boxes, heavy), r.expected) << r.name << (heavy ? " (heavy)" : "");
}

TEST_F(GeostParallel, LargeCountsAndLengthsDoNotOverflow)
{
  // 256 dimensions of span 2^28 and unit boxes: the product of the counts
  // is far beyond 64 bits (no conflict); then the same boxes in a room one
  // cell too small in one dimension (each of 300 boxes alone there).
  const int k = GEOST_MAX_DIMS, n = 300;
  std::vector<Box> boxes;
  std::vector<long> room(k, 1L << 28);
  for (int i = 0; i < n; i++)
    boxes.push_back(in_room(std::vector<long>(k, 1), room));
  for (bool heavy : {false, true})
    EXPECT_EQ(run(k, boxes, heavy), 0);
  // Long boxes: lengths 2^27 + 1 in a span of 2^28 (one per row), in two
  // dimensions: 300 of them need 300 rows of height 1 in a span of 299.
  std::vector<Box> wide;
  for (int i = 0; i < n; i++)
    wide.push_back(in_room({(1L << 27) + 1, 1}, {1L << 28, n - 1}));
  for (bool heavy : {false, true})
    EXPECT_EQ(run(2, wide, heavy), 1);
  std::vector<Box> fits;
  for (int i = 0; i < n; i++)
    fits.push_back(in_room({(1L << 27) + 1, 1}, {1L << 28, n}));
  for (bool heavy : {false, true})
    EXPECT_EQ(run(2, fits, heavy), 0);
}

} // namespace

} // namespace geost_parallel_test
