// geost's volumes and task-interval pieces on a hand-built block: shape
// volumes (sums, unions of overlapping sboxes, lengths 0, volumes beyond
// 31 bits and beyond the cap), the least and greatest overlap of a box
// with an sbox against brute force, and the underfull and overfull
// regions, every point of which must give the sbox an overlap on the
// forbidden side of the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geost_test_block.h"

namespace geost_volume_test {

namespace {

// The block has three dimensions and one object; the one-dimensional cases pin the other two
// dimensions to a single cell. d holds raw pointers into these vectors, so a test may overwrite
// their elements but must not resize them.
struct GeostVolume : GeostTestBlock<3, 1, 16> {
  static constexpr int SA = 8;
  // Unused entries of sid hold GEOST_PLUS_INF, so a shape written from entry 0 is followed by an
  // id that differs from its own.
  std::vector<long> sid = std::vector<long>(SA, GEOST_PLUS_INF), trans = std::vector<long>(SA * K),
                    size = std::vector<long>(SA * K), boundaries = std::vector<long>(2 * K * SA);
  std::vector<std::int64_t> volume = std::vector<std::int64_t>(SA), svolume = std::vector<std::int64_t>(SA),
                            tvolume = std::vector<std::int64_t>(SA);
  std::vector<long> oid = std::vector<long>(N + 2, 7);

  void SetUp() override
  {
    GeostTestBlock::SetUp();
    d.nsboxes_allocated = SA;
    d.object.oid = oid.data();
    d.shape.sid = sid.data();
    d.shape.translation = trans.data();
    d.shape.size = size.data();
    d.shape.volume = volume.data();
    d.shape.svolume = svolume.data();
    d.shape.tvolume = tvolume.data();
    d.shape.boundaries = boundaries.data();
  }
  // The shape 1 made of the given sboxes (t, l); returns its volume.
  std::int64_t shape(const std::vector<std::pair<std::vector<long>, std::vector<long>>> &boxes)
  {
    // Clears what the previous row left: without this, a one-box shape after a two-box one would
    // still have a second sbox with id 1. At most SA boxes fit, and nothing here checks that.
    std::fill(sid.begin(), sid.end(), GEOST_PLUS_INF);
    for (std::size_t s = 0; s < boxes.size(); s++) {
      sid[s] = 1;
      for (int j = 0; j < K; j++) {
        trans[s * K + j] = boxes[s].first[j];
        size[s * K + j] = boxes[s].second[j];
      }
    }
    d.nsboxes_posted = static_cast<int>(boxes.size());
    // Works on the shape whose first sbox is entry 0 and leaves two results there: svolume[0],
    // returned here, and tvolume[0], which the caller reads before the next call replaces it.
    shape_volume(&env, &d, 0);
    return svolume[0];
  }
  // Both ends are inclusive: o = e is one cell, and e = o - 1 is empty.
  void set_region(int r, std::vector<long> o, std::vector<long> e)
  {
    for (int j = 0; j < K; j++) {
      origin[r * K + j] = o[j];
      end[r * K + j] = e[j];
    }
  }
};

// svol is the volume of the union, tvol the sum over the sboxes. Two 2x2x2 boxes shifted by
// (1,1,1) share one cell, so the sum is 8 + 8 = 16 and the union 15. In the 65536 x 65536 x 2 pair
// each box has 2^33 cells and they share one layer of 2^32, giving 4 * 2^32 and 3 * 2^32. The last
// row's true product, 2^81, does not fit in 64 bits, so the cap has to take effect during the
// multiplication.
TEST_F(GeostVolume, ShapeVolumeCountsEveryCellOnce)
{
  constexpr std::int64_t big = std::int64_t(1) << 20;
  struct row {
    const char *why;
    std::vector<std::pair<std::vector<long>, std::vector<long>>> boxes;
    std::int64_t svol, tvol;
  };
  const std::vector<row> rows = {
      {"one box", {{{0, 0, 0}, {2, 3, 4}}}, 24, 24},
      {"two disjoint boxes", {{{0, 0, 0}, {2, 2, 2}}, {{2, 0, 0}, {1, 1, 1}}}, 9, 9},
      {"overlapping boxes (a state posted by hand) counted once",
       {{{0, 0, 0}, {2, 2, 2}}, {{1, 1, 1}, {2, 2, 2}}},
       15,
       16},
      {"a box inside another", {{{0, 0, 0}, {4, 4, 4}}, {{1, 1, 1}, {1, 1, 1}}}, 64, 65},
      {"a length 0 covers nothing", {{{0, 0, 0}, {0, 5, 5}}, {{0, 0, 0}, {1, 1, 1}}}, 1, 1},
      {"only lengths 0", {{{0, 0, 0}, {3, 0, 3}}}, 0, 0},
      {"2^32 cells, exact", {{{0, 0, 0}, {2048, 2048, 1024}}}, std::int64_t(1) << 32, std::int64_t(1) << 32},
      {"2^43 cells in two boxes, exact",
       {{{0, 0, 0}, {long(big), long(big), 4}}, {{long(big), 0, 0}, {long(big), long(big), 4}}},
       std::int64_t(1) << 43,
       std::int64_t(1) << 43},
      {"overlapping boxes beyond 31 bits",
       {{{0, 0, 0}, {65536, 65536, 2}}, {{0, 0, 1}, {65536, 65536, 2}}},
       std::int64_t(3) << 32,
       std::int64_t(4) << 32},
      {"beyond the cap: held at the cap", {{{0, 0, 0}, {1L << 27, 1L << 27, 1L << 27}}}, GEOST_VOL_CAP, GEOST_VOL_CAP},
  };
  for (const row &r : rows) {
    EXPECT_EQ(shape(r.boxes), r.svol) << r.why;
    EXPECT_EQ(tvolume[0], r.tvol) << r.why;
  }
}

// Brute force: the least and greatest overlap of b0..b1 with an interval
// of length l placed at every start in p0..p1.
std::pair<long, long> brute_overlap(long b0, long b1, const std::vector<long> &starts, long l)
{
  // -1 marks that no start has been seen yet, since 0 is a real overlap; an empty list of starts
  // returns {-1, -1}.
  long lo = -1, hi = -1;
  for (long p : starts) {
    // An interval at p covers p..p+l-1. With b = 8..12, p = 9 and l = 3 this is min(12, 11) -
    // max(8, 9) + 1 = 3. Disjoint intervals give zero or less, which the max turns into 0, and l =
    // 0 gives 0 at every start.
    const long ov = std::max(0L, std::min(b1, p + l - 1) - std::max(b0, p) + 1);
    lo = lo < 0 ? ov : std::min(lo, ov);
    hi = std::max(hi, ov);
  }
  return {lo, hi};
}

// Only dimension 0 varies, and the last argument of each call selects it. The ranges are small so
// that disjoint, touching, nested and zero-length cases all turn up often.
TEST_F(GeostVolume, LeastAndGreatestOverlapMatchBruteForce)
{
  std::uniform_int_distribution<long> coord(-12, 12), len(0, 7);
  for (int trial = 0; trial < 3000; trial++) {
    const long b0 = coord(rng), b1 = b0 + len(rng); // box 4 (B)
    const long x0 = coord(rng), x1 = x0 + len(rng), t = coord(rng) / 3, l = len(rng);
    set_region(4, {b0, 0, 0}, {b1, 0, 0});
    // Runs from the first cell at the least start to the last cell at the greatest. With x = 2..4,
    // t = 1 and l = 3 it is 3..7. With l = 0 and a single start it ends one below its origin, an
    // empty box.
    set_region(5, {x0 + t, 0, 0}, {x1 + t + l - 1, 0, 0}); // the enclosing box
    const long size1[K] = {b1 - b0 + 1, 1, 1}, size2[K] = {l, 1, 1};
    std::vector<long> starts;
    for (long x = x0; x <= x1; x++)
      starts.push_back(x + t);
    const auto [lo, hi] = brute_overlap(b0, b1, starts, l);
    ASSERT_EQ(min_intersection(&d, 4, 5, size1, size2, 0), lo)
        << "B " << b0 << ".." << b1 << " x " << x0 << ".." << x1 << " t " << t << " l " << l;
    // The greatest overlap of the enclosing box bounds the real one; with
    // an interval domain sbox_max_intersection is exact.
    ASSERT_GE(max_intersection(&d, 5, 4, size2, size1, 0), hi);
    // The same placement expressed as sbox 0 of shape 1: origin x puts its first cell at x + t,
    // which matches the list of starts.
    sid[0] = 1;
    trans[0] = t;
    size[0] = l;
    dvar_init_temp(geost_xdv(&d, 0, 0), MakeSmall_checked(x0), MakeSmall_checked(x1));
    ASSERT_EQ(sbox_max_intersection(&d, geost_xdv(&d, 0, 0), 0, 6, 4, size1, 0), l == 0 ? 0 : hi)
        << "B " << b0 << ".." << b1 << " x " << x0 << ".." << x1 << " t " << t << " l " << l;
  }
}

// Each domain has a gap, so an answer computed from its least and greatest value alone would be
// wrong. In the first row starts 0..2 reach cell 4 at most and starts from 20 lie past 12, so the
// overlap is 0, although a start of 8 inside the gap would give 3.
TEST_F(GeostVolume, GreatestOverlapFollowsTheHolesOfTheDomain)
{
  struct row {
    const char *why;
    std::vector<std::pair<long, long>> domain;
    long b0, b1, l, expect;
  };
  const std::vector<row> rows = {
      {"the hole skips the box", {{0, 2}, {20, 30}}, 8, 12, 3, 0},
      {"a later interval reaches it", {{0, 2}, {9, 9}, {40, 50}}, 8, 12, 3, 3},
      {"the box is shorter than the sbox", {{0, 1}, {10, 11}}, 10, 11, 5, 2},
      {"touching at one cell", {{0, 1}, {15, 20}}, 4, 7, 4, 1},
  };
  for (const row &r : rows) {
    std::vector<std::pair<TAGGED, TAGGED>> t;
    for (auto [b, e] : r.domain)
      t.emplace_back(MakeSmall_checked(b), MakeSmall_checked(e));
    dvar *dv = geost_xdv(&d, 0, 0);
    // min and max must agree with the ends of the set. DV_INTERVAL stays off because each row's
    // domain has more than one interval.
    dv->min = t.front().first;
    dv->max = t.back().second;
    dv->set = heap_intervals(t);
    dv->cookie = 0;
    dv->attr_ref = dv->var_ref = nullptr;
    dv->flags = DV_SYNCED;
    sid[0] = 1;
    trans[0] = 0;
    size[0] = r.l;
    set_region(4, {r.b0, 0, 0}, {r.b1, 0, 0});
    const long size1[K] = {r.b1 - r.b0 + 1, 1, 1};
    std::vector<long> starts;
    for (auto [b, e] : r.domain)
      for (long x = b; x <= e; x++)
        starts.push_back(x);
    // Checks the hand-written expectation itself first, so a mistake in the table shows up apart
    // from one in sbox_max_intersection.
    EXPECT_EQ(brute_overlap(r.b0, r.b1, starts, r.l).second, r.expect) << r.why;
    EXPECT_EQ(sbox_max_intersection(&d, dv, 0, 6, 4, size1, 0), r.expect) << r.why;
  }
}

// The regions handed to the continuation, copied out of their slot.
std::vector<std::vector<long>> *collected;
// Stores origin and end alternately, so r[0]..r[1] is dimension 0 and r[2]..r[3] dimension 1.
// Returning false lets the split go on to its next region. A test must point collected at a live
// vector before each call that uses this.
bool collect(VREnv *, geost_data *d, int *region)
{
  std::vector<long> r;
  for (int j = 0; j < d->kdims; j++) {
    r.push_back(geost_fr_origin(d, *region)[j]);
    r.push_back(geost_fr_end(d, *region)[j]);
  }
  collected->push_back(r);
  return false;
}

// This checks one direction: each point of a reported region must violate the limit. The overlap
// bounds are drawn at random rather than derived from the domain, so nothing is asked about
// forbidden points that no region covers.
TEST_F(GeostVolume, UnderfullAndOverfullRegionsForbidOnlyWhatTheLimitForbids)
{
  // k = 2 here: the third dimension is a single cell everywhere.
  std::uniform_int_distribution<long> coord(-6, 6), len(1, 5), pick(0, 40);
  int regions_seen = 0;
  for (int trial = 0; trial < 1500; trial++) {
    long bo[K], be[K], t[K], l[K], x0[K], x1[K], size1[K], lo[K], hi[K];
    for (int j = 0; j < K; j++) {
      const bool flat = j == 2;
      bo[j] = flat ? 0 : coord(rng);
      be[j] = flat ? 0 : bo[j] + len(rng) - 1;
      t[j] = flat ? 0 : coord(rng) / 2;
      l[j] = flat ? 1 : len(rng);
      x0[j] = flat ? 0 : coord(rng);
      x1[j] = flat ? 0 : x0[j] + len(rng);
      size1[j] = be[j] - bo[j] + 1;
      const long cap = std::min(size1[j], l[j]);
      std::uniform_int_distribution<long> ov(0, cap);
      lo[j] = ov(rng);
      hi[j] = ov(rng);
      // The bounds are drawn independently, so they are put in order to give lo <= hi; both stay
      // within what the box and the sbox can share in this dimension.
      if (lo[j] > hi[j])
        std::swap(lo[j], hi[j]);
    }
    set_region(4, {bo[0], bo[1], bo[2]}, {be[0], be[1], be[2]});
    sid[0] = 1;
    for (int j = 0; j < K; j++) {
      trans[j] = t[j];
      size[j] = l[j];
      dvar_init_temp(geost_xdv(&d, 0, j), MakeSmall_checked(x0[j]), MakeSmall_checked(x1[j]));
    }
    const std::int64_t limit = pick(rng);
    // The volume is the product of the overlaps in dimensions 0 and 1. The third is left out
    // because box, sbox and origin are all at the single cell 0 there, a factor of 1.
    auto overlap = [&](long p0, long p1) {
      std::int64_t v = 1;
      const long p[2] = {p0, p1};
      for (int j = 0; j < 2; j++)
        v *= std::max(0L, std::min(be[j], p[j] + t[j] + l[j] - 1) - std::max(bo[j], p[j] + t[j]) + 1);
      return v;
    };
    for (int side = 0; side < 2; side++) {
      std::vector<std::vector<long>> got;
      collected = &got;
      // Slot 8 is clear of slot 4, which holds the box that both calls read.
      int slot = 8;
      long mn[K], mx[K];
      // Each side gets fresh copies, so the comparison after the call can show whether the split
      // restored what it was lent.
      std::copy(lo, lo + K, mn);
      std::copy(hi, hi + K, mx);
      const bool stop = side == 0
                            ? gti_underfull_frs(&env, &d, 4, geost_xdv(&d, 0, 0), 0, limit, mn, mx, &slot, collect)
                            : gti_overfull_frs(&env, &d, 4, geost_xdv(&d, 0, 0), 0, limit, mn, mx, &slot, collect);
      EXPECT_FALSE(stop);
      // The bounds come back as they were given.
      EXPECT_TRUE(std::equal(mn, mn + K, lo) && std::equal(mx, mx + K, hi));
      for (const auto &r : got) {
        regions_seen++;
        ASSERT_LE(r[0], r[1]);
        ASSERT_LE(r[2], r[3]);
        ASSERT_TRUE(r[0] >= x0[0] && r[1] <= x1[0] && r[2] >= x0[1] && r[3] <= x1[1]) << "clipped to the domain";
        for (long p0 = r[0]; p0 <= r[1]; p0++)
          for (long p1 = r[2]; p1 <= r[3]; p1++) {
            const std::int64_t ov = overlap(p0, p1);
            // Both tests are strict because an overlap equal to the limit is allowed on either
            // side: with limit 6, an underfull region may hold overlaps 0 to 5 and an overfull one
            // 7 and up.
            if (side == 0) {
              ASSERT_LT(ov, limit) << "underfull region forbids (" << p0 << "," << p1 << ") with overlap " << ov;
            } else {
              ASSERT_GT(ov, limit) << "overfull region forbids (" << p0 << "," << p1 << ") with overlap " << ov;
            }
          }
      }
    }
  }
  // The checks above run per region, so a split that reported none would pass them all; this count
  // rules that out.
  EXPECT_GT(regions_seen, 500) << "the random cases should produce regions";
}

// With a stable limit the underfull split finds every placement whose
// overlap is too small in a plain case: a 2x2 sbox that must overlap a
// 2x2 box by 4 (fully) may sit only on it.
TEST_F(GeostVolume, UnderfullForbidsEveryPlacementOffTheBox)
{
  set_region(4, {5, 5, 0}, {6, 6, 0});
  sid[0] = 1;
  const long tl[K] = {0, 0, 0}, ll[K] = {2, 2, 1};
  for (int j = 0; j < K; j++) {
    trans[j] = tl[j];
    size[j] = ll[j];
  }
  dvar_init_temp(geost_xdv(&d, 0, 0), MakeSmall_checked(0), MakeSmall_checked(10));
  dvar_init_temp(geost_xdv(&d, 0, 1), MakeSmall_checked(0), MakeSmall_checked(10));
  dvar_init_temp(geost_xdv(&d, 0, 2), MakeSmall_checked(0), MakeSmall_checked(0));
  // Here the bounds are the true ones: over origins 0..10 the overlap in dimensions 0 and 1 ranges
  // from 0 to 2, and the flat dimension always gives 1. Limit 4 = 2 * 2 * 1 therefore needs the
  // full overlap in both.
  long mn[K] = {0, 0, 1}, mx[K] = {2, 2, 1};
  std::vector<std::vector<long>> got;
  collected = &got;
  int slot = 8;
  EXPECT_FALSE(gti_underfull_frs(&env, &d, 4, geost_xdv(&d, 0, 0), 0, 4, mn, mx, &slot, collect));
  for (long p0 = 0; p0 <= 10; p0++)
    for (long p1 = 0; p1 <= 10; p1++) {
      bool forbidden = false;
      for (const auto &r : got)
        forbidden = forbidden || (r[0] <= p0 && p0 <= r[1] && r[2] <= p1 && p1 <= r[3]);
      // Checks both directions over all 121 placements. Origin (4, 5) covers 4..5 in dimension 0,
      // so it overlaps by 1 * 2 = 2 < 4 and must lie in some region; (5, 5) reaches 4 and must lie
      // in none.
      EXPECT_EQ(forbidden, !(p0 == 5 && p1 == 5)) << "(" << p0 << "," << p1 << ")";
    }
}

} // namespace

} // namespace geost_volume_test
