// The region store of geost and its forbidden regions, on blocks built by
// hand: the joining rule of store_region (duplicates, one differing
// dimension touching or apart, two differing dimensions, the first slot of
// a segment), the store's growth keeping every array's content, the order
// of cmp_region, useful_relative_fr, the relative regions of a fixed shape
// and of several candidate shapes checked against the placements
// themselves (every origin a region forbids overlaps every placement of
// the owner, whatever its shape), the absolute regions of absolute_fr
// checked the same way, and the faults made sound: sboxes of length 0 make
// and receive no region, bounds near 2^28 do not wrap, an object and its
// virtual copy (same id) do not block each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fd_kernel_fixture.h"
#include "fd_qsort.h"
#include "geost.h"

namespace geost_regions_test {

namespace {

struct sbox_def {
  long sid;
  std::vector<long> t, l;
};

struct obj_def {
  long oid;
  long smin, smax;                        // the shape variable's interval
  std::vector<std::pair<long, long>> x;   // the origins' intervals
};

struct box {
  std::vector<long> o, e; // inclusive
};

std::string show(const box &b)
{
  std::ostringstream s;
  for (std::size_t j = 0; j < b.o.size(); j++)
    s << (j ? " x " : "") << b.o[j] << ".." << b.e[j];
  return s.str();
}

struct GeostRegions : FdKernel {
  geost_data d{};
  int k = 0, n = 0, S = 0;
  std::vector<dvar> dvars;
  std::vector<long> dmin, dmax, sid, trans, size, max_size, max_trans, min_trans, boundaries;
  std::vector<int> cmin, cmax, ccur, bmin, bmax, bcur, target, flags, lex_prev, lex_next;
  std::vector<char> useful;
  std::vector<long> oid, low, up, minwit, maxwit;

  void TearDown() override
  {
    free_regions();
    if (state != nullptr)
      state->gdata = nullptr;
    FdKernel::TearDown();
  }
  void free_regions()
  {
    for (void *p : {static_cast<void *>(d.fr.obj), static_cast<void *>(d.fr.origin),
                    static_cast<void *>(d.fr.end), static_cast<void *>(d.fr.heap)})
      if (p != nullptr)
        api->pVR_free(p);
    d.fr.obj = nullptr;
    d.fr.origin = d.fr.end = d.fr.heap = nullptr;
  }

  static void set_dv(dvar *v, long lo, long hi) { dvar_init_temp(v, fd_from_order(lo), fd_from_order(hi)); }

  // A block of k dimensions, the sboxes (sorted by shape id), the objects,
  // a region store of r regions.
  void build(int kk, const std::vector<sbox_def> &sb, const std::vector<obj_def> &ob, int r = 6)
  {
    k = kk;
    n = static_cast<int>(ob.size());
    S = static_cast<int>(sb.size());
    const int sa = std::max(S + std::max(n, 1), 2 * k);
    d = geost_data{};
    d.vrenv = &env;
    d.kdims = k;
    d.nobjects = n;
    d.nsboxes_posted = S;
    d.nsboxes_allocated = sa;
    d.ntargets = n;
    const int nc = (n + 2) * (k + 1) + 2 + 2 * k;
    dvars.assign(nc, dvar{});
    d.dvars = dvars.data();
    d.ncaches = nc;
    d.fix_dvar = d.dvars + (n + 2) * (k + 1);
    d.volume_dvar = d.fix_dvar + 1;
    d.lower_dvar = d.fix_dvar + 2;
    d.upper_dvar = d.lower_dvar + k;
    set_dv(d.fix_dvar, 0, 1);
    set_dv(d.volume_dvar, 0, 268435455);
    for (int j = 0; j < k; j++) {
      set_dv(d.lower_dvar + j, -268435456, 268435455);
      set_dv(d.upper_dvar + j, -268435456, 268435455);
    }
    oid.assign(n + 2, 0);
    flags.assign(n + 2, 3);
    lex_prev.assign(n + 2, -1);
    lex_next.assign(n + 2, -1);
    low.assign((n + 2) * k, 0);
    up.assign((n + 2) * k, 0);
    minwit.assign((n + 2) * k * k, 0);
    maxwit.assign((n + 2) * k * k, 0);
    d.object.oid = oid.data();
    d.object.flags = flags.data();
    d.object.lex_prev = lex_prev.data();
    d.object.lex_next = lex_next.data();
    d.object.low = low.data();
    d.object.up = up.data();
    d.object.minwit = minwit.data();
    d.object.maxwit = maxwit.data();
    for (int o = 0; o < n; o++) {
      oid[o] = ob[o].oid;
      set_dv(geost_sdv(&d, o), ob[o].smin, ob[o].smax);
      for (int j = 0; j < k; j++)
        set_dv(geost_xdv(&d, o, j), ob[o].x[j].first, ob[o].x[j].second);
    }
    target.resize(std::max(n, 1));
    for (int o = 0; o < n; o++)
      target[o] = o;
    d.target = target.data();
    dmin.assign(k, GEOST_PLUS_INF);
    dmax.assign(k, GEOST_MINUS_INF);
    d.dvar_min = dmin.data();
    d.dvar_max = dmax.data();
    refresh_dvar_bounds();

    sid.assign(sa, 0);
    trans.assign(sa * k, 0);
    size.assign(sa * k, 0);
    max_size.assign(k, GEOST_MINUS_INF);
    max_trans.assign(k, GEOST_MINUS_INF);
    min_trans.assign(k, GEOST_PLUS_INF);
    for (int s = 0; s < S; s++) {
      sid[s] = sb[s].sid;
      for (int j = 0; j < k; j++) {
        trans[s * k + j] = sb[s].t[j];
        size[s * k + j] = sb[s].l[j];
        max_size[j] = std::max(max_size[j], sb[s].l[j]);
        max_trans[j] = std::max(max_trans[j], sb[s].t[j] + sb[s].l[j]);
        min_trans[j] = std::min(min_trans[j], sb[s].t[j]);
      }
    }
    sid[S] = GEOST_PLUS_INF;
    d.shape.sid = sid.data();
    d.shape.translation = trans.data();
    d.shape.size = size.data();
    d.shape.max_size = max_size.data();
    d.shape.max_trans_size = max_trans.data();
    d.shape.min_trans = min_trans.data();
    cmin.assign(sa, 0);
    cmax.assign(sa, 0);
    ccur.assign(sa, 0);
    bmin.assign(2 * k + 1, 0);
    bmax.assign(2 * k + 1, 0);
    bcur.assign(2 * k + 1, 0);
    useful.assign(sa, 0);
    boundaries.assign(2 * k * sa + 1, 0);
    d.shape.min = cmin.data();
    d.shape.max = cmax.data();
    d.shape.cur = ccur.data();
    d.shape.bmin = bmin.data();
    d.shape.bmax = bmax.data();
    d.shape.bcur = bcur.data();
    d.shape.useful = useful.data();
    d.shape.boundaries = boundaries.data();

    free_regions();
    d.nregions = r;
    d.fr.obj = static_cast<int *>(fd_malloc(&env, r * sizeof(int)));
    d.fr.origin = static_cast<long *>(fd_malloc(&env, r * k * sizeof(long) + 1));
    d.fr.end = static_cast<long *>(fd_malloc(&env, r * k * sizeof(long) + 1));
    d.fr.heap = static_cast<long *>(fd_malloc(&env, 2 * r * sizeof(long)));
    d.fr.end_bb = d.fr.end_relative = d.fr.end_absolute = d.fr.top_of_stack = d.fr.round_robin = 4;
    state->gdata = &d;
  }
  void refresh_dvar_bounds()
  {
    for (int j = 0; j < k; j++) {
      dmin[j] = GEOST_PLUS_INF;
      dmax[j] = GEOST_MINUS_INF;
      for (int o = 0; o < n; o++) {
        dmin[j] = std::min(dmin[j], geost_xmin(&d, o, j));
        dmax[j] = std::max(dmax[j], geost_xmax(&d, o, j));
      }
    }
  }

  void put(int r, const box &b)
  {
    for (int j = 0; j < k; j++) {
      geost_fr_origin(&d, r)[j] = b.o[j];
      geost_fr_end(&d, r)[j] = b.e[j];
    }
  }
  box get(int r) const
  {
    box b;
    for (int j = 0; j < k; j++) {
      b.o.push_back(geost_fr_origin(&d, r)[j]);
      b.e.push_back(geost_fr_end(&d, r)[j]);
    }
    return b;
  }
  std::vector<box> regions(int from, int to) const
  {
    std::vector<box> v;
    for (int r = from; r < to; r++)
      v.push_back(get(r));
    return v;
  }

  // The candidate shapes of object o: their sbox index ranges.
  std::vector<std::pair<int, int>> shapes_of(int o) const
  {
    std::vector<std::pair<int, int>> v;
    const long lo = geost_vmin(geost_sdv(&d, o)), hi = geost_vmax(geost_sdv(&d, o));
    for (int s = 0; s < S;) {
      int e = s;
      while (e < S && sid[e] == sid[s])
        e++;
      if (sid[s] >= lo && sid[s] <= hi)
        v.emplace_back(s, e);
      s = e;
    }
    return v;
  }
  // Whether a box [p, p + len) (per dimension) meets some sbox of the shape
  // [first, end) placed at y.
  bool meets(const std::vector<long> &p, const std::vector<long> &len, int first, int end,
             const std::vector<long> &y) const
  {
    for (int s = first; s < end; s++) {
      bool all = true;
      for (int j = 0; j < k && all; j++) {
        const long a0 = p[j], a1 = p[j] + len[j];
        const long b0 = y[j] + trans[s * k + j], b1 = b0 + size[s * k + j];
        all = len[j] > 0 && size[s * k + j] > 0 && a0 < b1 && b0 < a1;
      }
      if (all)
        return true;
    }
    return false;
  }
  // Every origin y of object o (within its bounds), by callback.
  template <typename F> void each_origin(int o, F f) const
  {
    std::vector<long> y(k);
    for (int j = 0; j < k; j++)
      y[j] = geost_xmin(&d, o, j);
    for (;;) {
      f(y);
      int j = k - 1;
      for (; j >= 0; j--) {
        if (++y[j] <= geost_xmax(&d, o, j))
          break;
        y[j] = geost_xmin(&d, o, j);
      }
      if (j < 0)
        return;
    }
  }
  template <typename F> void each_point(const box &b, F f) const
  {
    std::vector<long> p(b.o);
    for (int j = 0; j < k; j++)
      if (b.o[j] > b.e[j])
        return;
    for (;;) {
      f(p);
      int j = k - 1;
      for (; j >= 0; j--) {
        if (++p[j] <= b.e[j])
          break;
        p[j] = b.o[j];
      }
      if (j < 0)
        return;
    }
  }
  // A relative region of object o is sound when every probe sbox (offset 0,
  // lengths 1..3) at every origin it forbids overlaps o at every placement
  // with every candidate shape.  Returns the first counterexample.
  std::string relative_unsound(int o, const box &rel) const
  {
    const auto shapes = shapes_of(o);
    std::vector<long> len(k, 1);
    for (;;) {
      box forb;
      for (int j = 0; j < k; j++) {
        forb.o.push_back(rel.o[j] - len[j]);
        forb.e.push_back(rel.e[j]);
      }
      std::string bad;
      each_point(forb, [&](const std::vector<long> &x) {
        if (!bad.empty())
          return;
        each_origin(o, [&](const std::vector<long> &y) {
          for (const auto &sh : shapes)
            if (bad.empty() && !meets(x, len, sh.first, sh.second, y)) {
              std::ostringstream m;
              m << "region " << show(rel) << ": probe at " << x[0] << (k > 1 ? "," + std::to_string(x[1]) : "")
                << " len " << len[0] << " misses shape " << sid[sh.first] << " at " << y[0]
                << (k > 1 ? "," + std::to_string(y[1]) : "");
              bad = m.str();
            }
        });
      });
      if (!bad.empty())
        return bad;
      int j = k - 1;
      for (; j >= 0; j--) {
        if (++len[j] <= 3)
          break;
        len[j] = 1;
      }
      if (j < 0)
        return "";
    }
  }
  void all_relative() { all_relative_fr(&env, &d, false); }
  // The relative regions of object o alone, stored from end_bb on.
  std::vector<box> relative_of(int o)
  {
    d.fr.end_relative = d.fr.end_bb;
    relative_fr(&env, &d, o, &d.fr.end_relative, relative_cont);
    return regions(d.fr.end_bb, d.fr.end_relative);
  }
};

// ---- store_region ----

TEST_F(GeostRegions, StoreRegionJoinsOnlyBoxUnions)
{
  struct tcase {
    const char *why;
    box prev, next;
    bool joined;  // no new slot taken
    box result;   // the previous region afterwards
  };
  const std::vector<tcase> cases = {
      {"duplicate", {{0, 0}, {3, 3}}, {{0, 0}, {3, 3}}, true, {{0, 0}, {3, 3}}},
      {"one dimension, touching above", {{0, 0}, {3, 3}}, {{4, 0}, {6, 3}}, true, {{0, 0}, {6, 3}}},
      {"one dimension, touching below", {{4, 0}, {6, 3}}, {{0, 0}, {3, 3}}, true, {{0, 0}, {6, 3}}},
      {"one dimension, overlapping", {{0, 0}, {3, 3}}, {{2, 0}, {9, 3}}, true, {{0, 0}, {9, 3}}},
      {"one dimension, inside", {{0, 0}, {9, 3}}, {{2, 0}, {5, 3}}, true, {{0, 0}, {9, 3}}},
      {"one dimension, apart by one", {{0, 0}, {3, 3}}, {{5, 0}, {6, 3}}, false, {{0, 0}, {3, 3}}},
      {"two dimensions differ", {{0, 0}, {3, 3}}, {{4, 4}, {6, 6}}, false, {{0, 0}, {3, 3}}},
      {"two dimensions, nested", {{0, 0}, {9, 9}}, {{1, 1}, {2, 2}}, false, {{0, 0}, {9, 9}}},
      {"one dimension, only the end differs", {{0, 0}, {3, 3}}, {{0, 0}, {3, 7}}, true, {{0, 0}, {3, 7}}},
      {"sentinel ends touching", {{0, -2147483646}, {3, 0}}, {{0, 1}, {3, 2147483646}}, true,
       {{0, -2147483646}, {3, 2147483646}}},
  };
  for (const tcase &c : cases) {
    build(2, {}, {});
    d.fr.end_relative = 4;
    put(4, c.prev);
    EXPECT_EQ(store_region(&env, &d, 4, 7), 5) << c.why << ": the segment's first slot is kept";
    put(5, c.next);
    const int q = store_region(&env, &d, 5, 8);
    EXPECT_EQ(q, c.joined ? 5 : 6) << c.why;
    EXPECT_EQ(show(get(4)), show(c.result)) << c.why;
    if (!c.joined) {
      EXPECT_EQ(show(get(5)), show(c.next)) << c.why;
    }
    EXPECT_EQ(d.fr.obj[4], 7) << c.why;
  }
}

TEST_F(GeostRegions, StoreRegionNeverJoinsAcrossTheSegmentStart)
{
  build(1, {}, {});
  put(4, {{0}, {3}});
  d.fr.end_relative = 4;
  EXPECT_EQ(store_region(&env, &d, 4, 0), 5);
  // A relative region is stored at end_relative itself: never joined to the
  // region below, even a duplicate.
  d.fr.end_relative = 5;
  put(5, {{0}, {3}});
  EXPECT_EQ(store_region(&env, &d, 5, 1), 6);
  EXPECT_EQ(show(get(5)), "0..3");
  EXPECT_EQ(d.fr.obj[5], 1);
}

TEST_F(GeostRegions, StoreGrowsAndKeepsEveryArray)
{
  const int k0 = 3;
  build(k0, {}, {}, 6);
  d.fr.end_relative = 4;
  for (int i = 0; i < 2 * 6; i++)
    d.fr.heap[i] = 1000 + i;
  for (int r = 0; r < 4; r++) {
    put(r, {{r, -r, 7}, {r + 1, r, 8}});
    d.fr.obj[r] = 100 + r;
  }
  // Regions apart from each other in every dimension: each takes a slot.
  int slot = 4;
  for (int i = 0; i < 200; i++) {
    ASSERT_LT(slot, d.nregions) << "the next free slot lies inside the store";
    put(slot, {{10 * i, -10 * i, i}, {10 * i + 1, -10 * i + 1, i}});
    slot = store_region(&env, &d, slot, i % 5);
  }
  EXPECT_EQ(slot, 204);
  EXPECT_GE(d.nregions, 205);
  EXPECT_EQ(d.nregions % 6, 0);
  for (int r = 0; r < 4; r++) {
    EXPECT_EQ(show(get(r)), show({{r, -r, 7}, {r + 1, r, 8}})) << r;
    EXPECT_EQ(d.fr.obj[r], 100 + r);
  }
  for (int i = 0; i < 200; i++) {
    EXPECT_EQ(show(get(4 + i)), show({{10 * i, -10 * i, i}, {10 * i + 1, -10 * i + 1, i}})) << i;
    EXPECT_EQ(d.fr.obj[4 + i], i % 5);
  }
  for (int i = 0; i < 2 * 6; i++)
    EXPECT_EQ(d.fr.heap[i], 1000 + i) << "heap " << i;
}

// ---- cmp_region ----

TEST_F(GeostRegions, CmpRegionOrdersByGreaterOriginThenSmallerEnd)
{
  build(2, {}, {}, 16);
  const std::vector<box> bs = {
      {{0, 0}, {5, 5}}, {{3, 0}, {4, 9}}, {{3, 0}, {9, 9}}, {{3, 1}, {9, 9}}, {{3, 1}, {9, 2}},
      {{-7, 0}, {0, 0}}, {{3, 0}, {4, 9}}, {{0, 0}, {5, 5}}, {{3, 0}, {4, 8}},
  };
  std::vector<int> ix;
  for (std::size_t i = 0; i < bs.size(); i++) {
    put(4 + static_cast<int>(i), bs[i]);
    ix.push_back(4 + static_cast<int>(i));
  }
  EXPECT_EQ(cmp_region(&env, 4, 11), 0);
  EXPECT_EQ(cmp_region(&env, 5, 4), -1) << "greater origin first";
  EXPECT_EQ(cmp_region(&env, 5, 6), -1) << "same origin: smaller end first";
  EXPECT_EQ(cmp_region(&env, 12, 5), -1) << "dimension 0 equal in origin, end 4 vs 4; dimension 1 end 8 < 9";
  fd_qsort(ix.data(), static_cast<std::ptrdiff_t>(ix.size()),
           [this](const int &a, const int &b) { return cmp_region(&env, a, b); });
  std::vector<std::string> got;
  for (int r : ix)
    got.push_back(show(get(r)));
  // Dimension 0 first: origin 3 before 0 before -7; among origin 3, end 4
  // before 9; then dimension 1 the same way.
  const std::vector<std::string> want = {"3..4 x 0..8", "3..4 x 0..9", "3..4 x 0..9", "3..9 x 1..2", "3..9 x 1..9",
                                         "3..9 x 0..9", "0..5 x 0..5", "0..5 x 0..5", "-7..0 x 0..0"};
  EXPECT_EQ(got, want);
}

// ---- useful_relative_fr ----

TEST_F(GeostRegions, UsefulRelativeRegionTable)
{
  // One dimension; sboxes: offset 0 length 3, offset 2 length 1.  So
  // max_size 3, min_trans 0, max_trans_size 3.  Targets' origins 0..10.
  build(1, {{1, {0}, {3}}, {1, {2}, {1}}}, {{1, 1, 1, {{0, 10}}}});
  struct tcase {
    const char *why;
    long a, b;
    bool useful;
  } cases[] = {
      {"a proper compulsory part", 5, 7, true},
      {"no compulsory part, short enough for the longest sbox", 8, 6, true},
      {"too short for the longest sbox", 9, 5, false},
      {"exactly the longest sbox", 8, 5, true},
      {"entirely below every origin", -20, -1, false},
      {"reaches origin 0 with the smallest offset", -20, 0, true},
      {"entirely above every origin plus max_trans_size", 14, 20, false},
      {"starts at the last origin plus max_trans_size", 13, 20, true},
      {"sentinel-wide", -2147483646, 2147483646, true},
  };
  for (const tcase &c : cases)
    EXPECT_EQ(useful_relative_fr(&d, c.a, c.b, 0), c.useful) << c.why;
}

// ---- relative_fr ----

TEST_F(GeostRegions, RelativeRegionsOfAFixedShape)
{
  // Object 0, shape 1: sbox (0,0) 3x2, a zero-width sbox (5,0) 0x2 and
  // (3,0) 1x1; origins 0..1 x 0..0.  Object 1 far away gives the target
  // bounds room.
  build(2, {{1, {0, 0}, {3, 2}}, {1, {3, 0}, {1, 1}}, {1, {5, 0}, {0, 2}}},
        {{1, 1, 1, {{0, 1}, {0, 0}}}, {2, 1, 1, {{-20, 20}, {-20, 20}}}});
  const auto rs = relative_of(0);
  std::vector<std::string> got;
  for (const box &b : rs)
    got.push_back(show(b));
  // a = x.max + t + 1, b = x.min + t + l - 1 per dimension; the 0x2 sbox
  // makes none.
  EXPECT_EQ(got, (std::vector<std::string>{"2..2 x 1..1", "5..3 x 1..0"}));
  for (int r = d.fr.end_bb; r < d.fr.end_relative; r++)
    EXPECT_EQ(d.fr.obj[r], 0);
  for (const box &b : rs)
    EXPECT_EQ(relative_unsound(0, b), "");
  // The same with the short sbox too far from any target origin: only
  // useful regions are stored.
  build(2, {{1, {0, 0}, {3, 2}}, {1, {300, 0}, {1, 1}}}, {{1, 1, 1, {{0, 1}, {0, 0}}}, {2, 1, 1, {{-20, 20}, {-20, 20}}}});
  // The far sbox's region starts at 302, within reach of origin 20 with
  // max_trans_size 301: kept.
  EXPECT_EQ(relative_of(0).size(), 2U);
  max_trans[0] = 100; // pretend the other sboxes reach less far
  EXPECT_EQ(relative_of(0).size(), 1U) << "a region beyond every origin's reach is not stored";
}

TEST_F(GeostRegions, CandidateShapesApartGiveNoRegion)
{
  // Shapes 1 and 2 lie apart by more than any sbox's length: no box
  // overlaps both, whatever the shape.
  build(1, {{1, {0}, {2}}, {2, {5}, {2}}}, {{1, 1, 2, {{0, 0}}}, {2, 1, 1, {{-10, 10}}}});
  EXPECT_TRUE(relative_of(0).empty());
  // Side by side they share no cell, but a box of length 2 or more across
  // the seam (offsets 1 and 2) overlaps both: one region, a = 3, b = 1.
  build(1, {{1, {0}, {2}}, {2, {2}, {2}}}, {{1, 1, 2, {{0, 0}}}, {2, 1, 1, {{-10, 10}}}});
  const auto rs = relative_of(0);
  ASSERT_EQ(rs.size(), 1U);
  EXPECT_EQ(show(rs[0]), "3..1");
  EXPECT_EQ(relative_unsound(0, rs[0]), "");
}

TEST_F(GeostRegions, AShapeValueNamingNoShapeLeavesNothingCommon)
{
  // Shapes 1 and 2 are the same box; the shape variable also holds 3 (or
  // only 1 and 4), which names no shape and so covers nothing.
  build(1, {{1, {0}, {2}}, {2, {0}, {2}}}, {{1, 1, 3, {{0, 0}}}, {2, 1, 1, {{-10, 10}}}});
  EXPECT_TRUE(relative_of(0).empty());
  build(1, {{1, {0}, {2}}, {2, {0}, {2}}}, {{1, 1, 2, {{0, 0}}}, {2, 1, 1, {{-10, 10}}}});
  EXPECT_EQ(relative_of(0).size(), 1U) << "both values are shapes";
  sid[1] = 4; // shapes 1 and 4; the variable holds 1..2
  EXPECT_TRUE(relative_of(0).empty());
}

TEST_F(GeostRegions, CandidateShapesSharingAPartGiveItsRegion)
{
  struct tcase {
    const char *why;
    std::vector<sbox_def> sb;
    box want; // a region that must be among those found, or inside one (smaller a, greater b)
  };
  const std::vector<tcase> cases = {
      {"common first sboxes",
       {{1, {0, 0}, {2, 2}}, {1, {2, 0}, {2, 1}}, {2, {0, 0}, {2, 2}}, {2, {0, 2}, {1, 2}}},
       {{1, 1}, {1, 1}}},
      {"the common part after another sbox of the second shape",
       {{1, {0, 0}, {2, 2}}, {2, {-5, -5}, {2, 2}}, {2, {0, 0}, {2, 2}}},
       {{1, 1}, {1, 1}}},
      {"a part covered by different sboxes",
       {{1, {0, 0}, {4, 1}}, {2, {0, 0}, {2, 1}}, {2, {2, 0}, {2, 1}}},
       {{1, 1}, {1, 0}}},
  };
  for (const tcase &c : cases) {
    build(2, c.sb, {{1, 1, 2, {{0, 0}, {0, 0}}}, {2, 1, 1, {{-10, 10}, {-10, 10}}}});
    const auto rs = relative_of(0);
    bool found = false;
    for (const box &b : rs) {
      EXPECT_EQ(relative_unsound(0, b), "") << c.why;
      found = found || (b.o[0] <= c.want.o[0] && b.e[0] >= c.want.e[0] && b.o[1] <= c.want.o[1] &&
                        b.e[1] >= c.want.e[1]);
    }
    EXPECT_TRUE(found) << c.why << ": no region holds " << show(c.want);
  }
}

TEST_F(GeostRegions, RandomRelativeRegionsAreSound)
{
  std::mt19937 rng(54);
  auto rnd = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  int nregions_seen = 0;
  for (int it = 0; it < 150; it++) {
    const int kk = 1 + static_cast<int>(rnd(0, 1));
    std::vector<sbox_def> sb;
    const int nshapes = static_cast<int>(rnd(1, 3));
    for (int s = 1; s <= nshapes; s++) {
      // Non-overlapping sboxes: cells of a small grid, merged along dimension 0.
      const int nb = static_cast<int>(rnd(1, 3));
      for (int b = 0; b < nb; b++) {
        sbox_def x{s, {}, {}};
        for (int j = 0; j < kk; j++) {
          x.t.push_back(j == 0 ? 4 * b + rnd(0, 1) : rnd(-1, 1));
          x.l.push_back(j == 0 ? rnd(rnd(0, 9) == 0 ? 0 : 1, 3) : rnd(1, 3));
        }
        sb.push_back(x);
      }
    }
    std::vector<obj_def> ob;
    const long s0 = rnd(1, nshapes), s1 = rnd(s0, nshapes);
    obj_def o0{1, s0, s1, {}}, o1{2, 1, 1, {}};
    for (int j = 0; j < kk; j++) {
      const long lo = rnd(-2, 2);
      o0.x.emplace_back(lo, lo + rnd(0, 2));
      o1.x.emplace_back(-15, 15);
    }
    ob.push_back(o0);
    ob.push_back(o1);
    build(kk, sb, ob);
    const auto rs = relative_of(0);
    nregions_seen += static_cast<int>(rs.size());
    for (const box &b : rs)
      ASSERT_EQ(relative_unsound(0, b), "") << "iteration " << it;
  }
  EXPECT_GT(nregions_seen, 50);
}

TEST_F(GeostRegions, RelativeRegionsNear2To28DoNotWrap)
{
  const long big = 268435455;
  build(1, {{1, {big}, {big}}, {2, {-big}, {1}}}, {{1, 1, 1, {{big - 1, big}}}, {2, 2, 2, {{-big, big}}}});
  const auto rs = relative_of(0);
  ASSERT_EQ(rs.size(), 1U);
  // a = x.max + t + 1 = 2^29 - 1, b = x.min + t + l - 1 = 3 * big - 2.
  EXPECT_EQ(rs[0].o[0], 2L * big + 1);
  EXPECT_GT(rs[0].e[0], rs[0].o[0]);
  EXPECT_LE(rs[0].e[0], 1L << 30);
}

// ---- bounding boxes and intersections ----

TEST_F(GeostRegions, BoundingBoxesSkipEmptySboxesAndRespectLowerUpper)
{
  build(2, {{1, {0, 0}, {2, 3}}, {1, {9, 9}, {0, 5}}, {2, {-1, 0}, {1, 1}}},
        {{1, 1, 2, {{0, 4}, {0, 1}}}, {2, 1, 1, {{-2, 7}, {-3, 3}}}});
  bb_init(&d, 1);
  EXPECT_EQ(show(get(1)), "2147483647..-2147483647 x 2147483647..-2147483647");
  bb_add_object(&env, &d, 1, 0);
  // Shape 1: 0..5 x 0..3 (the 0-width sbox adds nothing); shape 2: -1..3 x 0..1.
  EXPECT_EQ(show(get(1)), "-1..5 x 0..3");
  set_dv(d.lower_dvar + 0, 0, 0);
  set_dv(d.upper_dvar + 1, 0, 3);
  bb_init(&d, 2);
  bb_add_object(&env, &d, 2, 0);
  EXPECT_EQ(show(get(2)), "0..5 x 0..2") << "start raised to Lower's min, end lowered to Upper's max - 1";

  put(3, {{6, 4}, {9, 9}});
  EXPECT_FALSE(fr_intersects_object(&env, &d, 3, 0));
  put(3, {{5, 3}, {9, 9}});
  EXPECT_TRUE(fr_intersects_object(&env, &d, 3, 0));
  // The 0-width sbox at 9..13 + 0..1 never meets anything.
  put(3, {{9, 9}, {13, 14}});
  EXPECT_FALSE(sbox_intersects_region(&d, geost_xdv(&d, 0, 0), 1, 3));
  EXPECT_FALSE(fr_intersects_object(&env, &d, 3, 0));
}

// ---- absolute regions ----

struct GeostAbsolute : GeostRegions {
  // Whether origin x of object o (shape of sbox range [first, end)) is
  // truly forbidden: for every placement of some other object (every
  // origin, every candidate shape) it overlaps, or it breaks Lower/Upper.
  bool truly_forbidden(int o, int first, int end, const std::vector<long> &x) const
  {
    for (int s = first; s < end; s++) {
      bool empty = false;
      for (int j = 0; j < k; j++)
        empty = empty || size[s * k + j] == 0;
      if (empty)
        continue;
      for (int j = 0; j < k; j++)
        if (x[j] + trans[s * k + j] < geost_vmin(d.lower_dvar + j) ||
            x[j] + trans[s * k + j] + size[s * k + j] > geost_vmax(d.upper_dvar + j))
          return true;
    }
    for (int p = 0; p < n; p++) {
      if (oid[p] == oid[o])
        continue;
      bool always = true;
      each_origin(p, [&](const std::vector<long> &y) {
        for (const auto &sh : shapes_of(p)) {
          bool hit = false;
          for (int s = first; s < end && !hit; s++) {
            std::vector<long> at(k), len(k);
            for (int j = 0; j < k; j++) {
              at[j] = x[j] + trans[s * k + j];
              len[j] = size[s * k + j];
            }
            hit = meets(at, len, sh.first, sh.second, y);
          }
          always = always && hit;
        }
      });
      if (always)
        return true;
    }
    return false;
  }
  // All relative regions, then object o's absolute regions with shape sid.
  std::vector<box> absolute_of(int o, long shape)
  {
    refresh_dvar_bounds();
    bb_init(&d, 1);
    for (int o = 0; o < n; o++)
      bb_add_object(&env, &d, 1, o);
    d.fr.end_bb = 4;
    all_relative();
    d.fr.end_absolute = d.fr.end_relative;
    EXPECT_FALSE(absolute_fr(&env, &d, w, o, shape, &d.fr.end_absolute, absolute_cont));
    d.fr.top_of_stack = d.fr.end_absolute;
    return regions(d.fr.end_relative, d.fr.end_absolute);
  }
  std::string check_sound(int o, long shape, const std::vector<box> &rs)
  {
    int first = 0;
    while (sid[first] != shape)
      first++;
    int end = first;
    while (end < S && sid[end] == shape)
      end++;
    std::string bad;
    for (const box &b : rs)
      each_point(b, [&](const std::vector<long> &x) {
        for (int j = 0; j < k; j++)
          if (x[j] < geost_xmin(&d, o, j) || x[j] > geost_xmax(&d, o, j))
            bad = "region " + show(b) + " reaches outside the origin domains";
        if (bad.empty() && !truly_forbidden(o, first, end, x))
          bad = "region " + show(b) + " forbids a feasible origin " + std::to_string(x[0]) +
                (k > 1 ? "," + std::to_string(x[1]) : "");
      });
    return bad;
  }
};

TEST_F(GeostAbsolute, RandomAbsoluteRegionsAreSound)
{
  std::mt19937 rng(5454);
  auto rnd = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  int seen = 0;
  for (int it = 0; it < 120; it++) {
    const int kk = 1 + static_cast<int>(rnd(0, 1));
    std::vector<sbox_def> sb;
    const int nshapes = static_cast<int>(rnd(1, 3));
    for (int s = 1; s <= nshapes; s++) {
      const int nb = static_cast<int>(rnd(1, 2));
      for (int b = 0; b < nb; b++) {
        sbox_def x{s, {}, {}};
        for (int j = 0; j < kk; j++) {
          x.t.push_back(j == 0 ? 3 * b : rnd(-1, 1));
          x.l.push_back(j == 0 ? rnd(rnd(0, 9) == 0 ? 0 : 1, 3) : rnd(1, 2));
        }
        sb.push_back(x);
      }
    }
    std::vector<obj_def> ob;
    const int nobj = static_cast<int>(rnd(2, 3));
    for (int o = 0; o < nobj; o++) {
      const long s0 = rnd(1, nshapes), s1 = rnd(0, 2) == 0 ? rnd(s0, nshapes) : s0;
      obj_def x{o + 1, s0, s1, {}};
      for (int j = 0; j < kk; j++) {
        const long lo = rnd(-3, 3);
        x.x.emplace_back(lo, lo + rnd(0, 3));
      }
      ob.push_back(x);
    }
    build(kk, sb, ob);
    for (int j = 0; j < kk; j++)
      if (rnd(0, 2) == 0) {
        set_dv(d.lower_dvar + j, rnd(-6, -2), rnd(-1, 0));
        set_dv(d.upper_dvar + j, rnd(4, 6), rnd(6, 10));
      }
    for (int o = 0; o < nobj; o++)
      for (const auto &sh : shapes_of(o)) {
        const auto rs = absolute_of(o, sid[sh.first]);
        seen += static_cast<int>(rs.size());
        ASSERT_EQ(check_sound(o, sid[sh.first], rs), "") << "iteration " << it << " object " << o;
      }
  }
  EXPECT_GT(seen, 100);
}

TEST_F(GeostAbsolute, CompulsoryPartOfAnotherObject)
{
  // Object 1 fixed at 2..3 (sbox 2 wide at origin 2); object 0 (1 wide)
  // may go anywhere in 0..6: 2..3 forbidden.
  build(1, {{1, {0}, {1}}, {2, {0}, {2}}}, {{1, 1, 1, {{0, 6}}}, {2, 2, 2, {{2, 2}}}});
  const auto rs = absolute_of(0, 1);
  std::vector<std::string> got;
  for (const box &b : rs)
    got.push_back(show(b));
  EXPECT_EQ(got, std::vector<std::string>{"2..3"});
  EXPECT_EQ(d.fr.obj[d.fr.end_relative], 1) << "owned by the object whose part it is";
  EXPECT_EQ(check_sound(0, 1, rs), "");
}

TEST_F(GeostAbsolute, AnObjectAndItsVirtualCopyDoNotBlockEachOther)
{
  // Slot 2 (N) plays the virtual copy of object 0: same id, shape fixed.
  build(1, {{1, {0}, {2}}}, {{7, 1, 1, {{3, 3}}}, {8, 1, 1, {{0, 9}}}});
  set_dv(geost_sdv(&d, 2), 1, 1);
  set_dv(geost_xdv(&d, 2, 0), 0, 9);
  oid[2] = 7;
  const auto rs = absolute_of(2, 1);
  std::vector<std::string> got;
  for (const box &b : rs)
    got.push_back(show(b));
  // Object 0's compulsory part (3..4) is not object 0's obstacle.
  EXPECT_TRUE(got.empty()) << got.size() << " " << (got.empty() ? "" : got[0]);
  oid[2] = 9; // a different id: now it blocks 2..4
  EXPECT_EQ(absolute_of(2, 1).size(), 1U);
}

TEST_F(GeostAbsolute, LowerUpperBoundsAndZeroLengthSboxes)
{
  // Shape 1: a 2x1 sbox at offset (1,0) and a 0x5 sbox at (-9,-9), which
  // must not restrict anything.
  build(2, {{1, {-9, -9}, {0, 5}}, {1, {1, 0}, {2, 1}}}, {{1, 1, 1, {{-5, 5}, {-5, 5}}}});
  set_dv(d.lower_dvar + 0, -2, 0);
  set_dv(d.upper_dvar + 0, 4, 6);
  set_dv(d.lower_dvar + 1, -20, 0);
  set_dv(d.upper_dvar + 1, 1, 20);
  const auto rs = absolute_of(0, 1);
  std::vector<std::string> got;
  for (const box &b : rs)
    got.push_back(show(b));
  // Upper[0].max = 6: an origin above 6 - 1 - 2 = 3 is forbidden; Upper[1]
  // max 20 forbids nothing; Lower[0].min = -2: below -2 - 1 = -3 forbidden;
  // Lower[1].min -20 nothing.
  EXPECT_EQ(got, (std::vector<std::string>{"4..5 x -5..5", "-5..-4 x -5..5"}));
  EXPECT_EQ(check_sound(0, 1, rs), "");
  // Lower at inf and Upper at sup bound nothing, even for sboxes whose
  // offsets reach beyond 2^28 - 1 from the origin.
  build(1, {{1, {-268435455}, {2}}, {1, {268435000}, {400}}}, {{1, 1, 1, {{-5, 5}}}});
  set_dv(d.lower_dvar, -268435457, 0);
  set_dv(d.upper_dvar, 0, 268435456);
  EXPECT_TRUE(absolute_of(0, 1).empty());
  EXPECT_EQ(show(get(1)), "-268435460..268435404") << "the bounding box is not cut at inf or sup";
}

TEST_F(GeostAbsolute, LexChainRegions)
{
  build(2, {{1, {0, 0}, {1, 1}}}, {{1, 1, 1, {{0, 5}, {0, 5}}}, {2, 1, 1, {{20, 20}, {20, 20}}}});
  d.opt = GEOST_LEX;
  lex_next[0] = 1;
  lex_prev[1] = 0;
  low[0] = 2;
  low[1] = 3;
  up[0] = 4;
  up[1] = 1;
  const auto rs = absolute_of(0, 1);
  std::vector<std::string> got;
  for (const box &b : rs)
    got.push_back(show(b));
  // Below (2,3): x0 < 2, or x0 = 2 and x1 < 3.  Above (4,1): x0 > 4, or
  // x0 = 4 and x1 > 1.
  EXPECT_EQ(got, (std::vector<std::string>{"0..1 x 0..5", "2..2 x 0..2", "5..5 x 0..5", "4..4 x 2..5"}));
  lex_next[0] = -1;
  EXPECT_TRUE(absolute_of(0, 1).empty()) << "no chain neighbour, no lex region";
}

} // namespace

} // namespace geost_regions_test
