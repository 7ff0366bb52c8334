// geost's sweep-point pieces on a hand-built block: the cyclic
// lexicographic order, the ring of absolute regions, the region that
// stands for a hole of an origin domain (its sentinels at the domain's
// ends, its extent around a point outside the origin box), the witness
// test, the point tests against a shape placed at an origin and against
// the ground objects; and the filter of one object with one shape on
// forbidden regions made from hand-placed compulsory parts of another
// object (a witness beyond its bound, a region over all dimensions but
// one, a ground object's one point).
#include <gtest/gtest.h>

#include <vector>

#include "geost_test_block.h"

namespace geost_sweep_test {

namespace {

struct GeostSweep : GeostTestBlock<2, 3, 16> {
  std::vector<int> flags = std::vector<int>(N + 2, 0), target = std::vector<int>(N);
  std::vector<long> oid{10, 11, 12, 11, 0}; // slot N copies object 1
  // Shape 1: an L of a 2 x 1 bar and a cell on top of its left end; shape
  // 3: a box of length 0 (covers nothing).
  // Shape 4: one cell.
  std::vector<long> sid{1, 1, 3, 4, GEOST_PLUS_INF}, trans{0, 0, 0, 1, 0, 0, 0, 0}, size{2, 1, 1, 1, 0, 2, 1, 1};
  std::vector<long> minwit = std::vector<long>((N + 2) * K * K), maxwit = std::vector<long>((N + 2) * K * K);
  std::vector<int> pruneddim = std::vector<int>(K);
  std::vector<dvar> bbox = std::vector<dvar>(2 * K);
  std::vector<long> current = std::vector<long>(K), next = std::vector<long>(K);

  void SetUp() override
  {
    GeostTestBlock::SetUp();
    d.object.flags = flags.data();
    d.object.oid = oid.data();
    d.target = target.data();
    target = {0, 2, 1};
    d.ntargets = 2;
    d.nsboxes_posted = 4;
    d.object.minwit = minwit.data();
    d.object.maxwit = maxwit.data();
    d.pruneddim = pruneddim.data();
    d.current = current.data();
    d.next = next.data();
    for (dvar &b : bbox)
      dvar_init_temp(&b, atom_inf, atom_sup);
    d.lower_dvar = bbox.data();
    d.upper_dvar = bbox.data() + K;
    d.shape.sid = sid.data();
    d.shape.translation = trans.data();
    d.shape.size = size.data();
    d.fr.end_bb = d.fr.end_relative = 4;
    d.fr.end_absolute = d.fr.top_of_stack = d.fr.round_robin = 4;
    dvar_init_temp(geost_sdv(&d, 0), MakeSmall_checked(1), MakeSmall_checked(1));
    interval(0, 0, 0, 9);
    interval(0, 1, 0, 5);
    for (int o = 1; o < N; o++) {
      dvar_init_temp(geost_sdv(&d, o), MakeSmall_checked(1), MakeSmall_checked(1));
      interval(o, 0, 5, 5);
      interval(o, 1, 5, 5);
    }
  }
  void interval(int o, int j, long lo, long hi) { dvar_init_temp(geost_xdv(&d, o, j), MakeSmall_checked(lo), MakeSmall_checked(hi)); }
  // Origin j of object o with the domain given as intervals.
  void holes(int o, int j, std::vector<std::pair<long, long>> ivs)
  {
    std::vector<std::pair<TAGGED, TAGGED>> t;
    for (auto [b, e] : ivs)
      t.emplace_back(MakeSmall_checked(b), MakeSmall_checked(e));
    dvar *dv = geost_xdv(&d, o, j);
    dv->min = t.front().first;
    dv->max = t.back().second;
    dv->set = heap_intervals(t);
    dv->cookie = 0;
    dv->attr_ref = dv->var_ref = nullptr;
    dv->flags = t.size() == 1 ? DV_SYNCED | DV_INTERVAL : static_cast<unsigned>(DV_SYNCED);
  }
  // Appends an absolute region.
  int region(long o0, long e0, long o1, long e1)
  {
    const int r = d.fr.end_absolute++;
    origin[r * K] = o0;
    end[r * K] = e0;
    origin[r * K + 1] = o1;
    end[r * K + 1] = e1;
    d.fr.top_of_stack = d.fr.end_absolute;
    return r;
  }
  // A compulsory part of object 1 that forbids object 0's one cell the
  // origins x0..x1, y0..y1 (a relative region).
  void forbid(long x0, long x1, long y0, long y1)
  {
    const int r = d.fr.end_relative++;
    obj[r] = 1;
    origin[r * K] = x0 + 1;
    end[r * K] = x1;
    origin[r * K + 1] = y0 + 1;
    end[r * K + 1] = y1;
    d.fr.end_absolute = d.fr.top_of_stack = d.fr.round_robin = d.fr.end_relative;
  }
  void witnesses(int o, long x0, long y0, long x1, long y1)
  {
    for (int dim = 0; dim < K; dim++) {
      geost_minwit(&d, o, dim)[0] = x0;
      geost_minwit(&d, o, dim)[1] = y0;
      geost_maxwit(&d, o, dim)[0] = x1;
      geost_maxwit(&d, o, dim)[1] = y1;
    }
  }
  std::vector<long> bounds(int r) { return {origin[r * K], end[r * K], origin[r * K + 1], end[r * K + 1]}; }
};

TEST(GeostLexLe, ComparesCyclicallyFromTheGivenCoordinate)
{
  struct row {
    const char *why;
    std::vector<long> u, w;
    int tie1, tie2, d;
    bool expect;
  };
  const row rows[] = {
      {"smaller at the first coordinate", {1, 9, 9}, {2, 0, 0}, 0, 0, 0, true},
      {"greater at the first coordinate", {3, 0, 0}, {2, 9, 9}, 0, 0, 0, false},
      {"from d = 1, coordinate 0 is least significant", {9, 1, 5}, {0, 1, 6}, 0, 0, 1, true},
      {"from d = 2, then 0, then 1", {4, 0, 7}, {3, 9, 7}, 0, 0, 2, false},
      {"equal: tie2 >= tie1", {1, 2, 3}, {1, 2, 3}, 0, 0, 1, true},
      {"equal: tie2 < tie1", {1, 2, 3}, {1, 2, 3}, 1, 0, 1, false},
      {"the sentinels order like any value", {GEOST_PLUS_INF, 0, 0}, {GEOST_MINUS_INF, 0, 0}, 0, 0, 0, false},
      {"a point before the min accumulator's start", {5, 5, 5}, {GEOST_PLUS_INF, GEOST_PLUS_INF, GEOST_PLUS_INF}, 0,
       0, 2, true},
  };
  for (const row &r : rows)
    EXPECT_EQ(lex_le(3, r.u.data(), r.w.data(), r.tie1, r.tie2, r.d), r.expect) << r.why;
  EXPECT_TRUE(lex_le(0, nullptr, nullptr, 0, 0, 0)) << "no coordinates: equal";
}

TEST_F(GeostSweep, RingStartsAtTheLastHitAndCountsItsTests)
{
  const int a = region(0, 3, 0, 5), b = region(2, 6, 1, 2), c = region(5, 9, 0, 5);
  int f = -1;
  const long p[K] = {2, 1}; // in a and b
  d.query_count = 0;
  EXPECT_TRUE(point_in_some_fr(&env, &d, w, 0, 1, 0, p, &f));
  EXPECT_EQ(f, a) << "round_robin at end_absolute starts from end_relative";
  EXPECT_EQ(d.query_count, 1);
  d.fr.round_robin = b;
  EXPECT_TRUE(point_in_some_fr(&env, &d, w, 0, 1, 0, p, &f));
  EXPECT_EQ(f, b);
  EXPECT_EQ(d.fr.round_robin, b);
  const long q[K] = {1, 4}; // only in a: the ring wraps from c to a
  d.fr.round_robin = c;
  d.query_count = 0;
  EXPECT_TRUE(point_in_some_fr(&env, &d, w, 0, 1, 0, q, &f));
  EXPECT_EQ(f, a);
  EXPECT_EQ(d.fr.round_robin, a);
  EXPECT_EQ(d.query_count, 2);
  const long r[K] = {4, 4}; // in none: every region tested once
  d.query_count = 0;
  EXPECT_FALSE(point_in_some_fr(&env, &d, w, 0, 1, 0, r, &f));
  EXPECT_EQ(d.query_count, 3);
  d.fr.end_absolute = d.fr.end_relative;
  EXPECT_FALSE(point_in_some_fr(&env, &d, w, 0, 1, 0, p, &f)) << "no regions";
}

TEST_F(GeostSweep, HoleOfADomainIsReportedAsARegionAroundThePoint)
{
  holes(0, 0, {{1, 3}, {7, 9}});
  region(0, 9, 0, 0);
  struct row {
    const char *why;
    long p0, p1;
    std::vector<long> expect; // origin0, end0, origin1, end1
  };
  const row rows[] = {
      {"inside a gap", 5, 2, {4, 6, 0, 5}},
      {"below the domain", -3, 2, {GEOST_HOLE_LO, 0, 0, 5}},
      {"above the domain", 12, 2, {10, GEOST_HOLE_HI, 0, 5}},
      {"outside in both: widened to hold the point", 5, 8, {4, 6, 0, 8}},
      {"origin 1 below its domain", 2, -4, {1, 9, GEOST_HOLE_LO, -1}},
  };
  for (const row &r : rows) {
    const long p[K] = {r.p0, r.p1};
    int f = -1;
    ASSERT_TRUE(inside_forbidden(&env, &d, w, p, 0, 1, 0, &f)) << r.why;
    EXPECT_EQ(f, d.fr.top_of_stack) << r.why;
    EXPECT_EQ(bounds(f), r.expect) << r.why;
  }
  const long in_region[K] = {2, 0}, free[K] = {2, 3};
  int f = -1;
  EXPECT_TRUE(inside_forbidden(&env, &d, w, in_region, 0, 1, 0, &f));
  EXPECT_EQ(f, d.fr.end_relative);
  EXPECT_FALSE(inside_forbidden(&env, &d, w, free, 0, 1, 0, &f));
}

TEST_F(GeostSweep, WitnessIsValidOnlyInsideTheDomainsAndOutsideTheRegions)
{
  holes(0, 1, {{0, 1}, {4, 5}});
  region(3, 4, 0, 5);
  struct row {
    const char *why;
    long p0, p1;
    bool expect;
  };
  const row rows[] = {
      {"fits", 0, 0, true},        {"in a region", 3, 1, false}, {"in a hole", 0, 2, false},
      {"below the box", -1, 0, false}, {"beyond sup", GEOST_PLUS_INF, 0, false}, {"fits at the corner", 9, 5, true},
  };
  for (const row &r : rows) {
    const long p[K] = {r.p0, r.p1};
    EXPECT_EQ(valid_witness(&env, &d, w, 0, 1, false, p), r.expect) << r.why;
  }
}

TEST_F(GeostSweep, PointInAShapePlacedAtAnOrigin)
{
  struct row {
    const char *why;
    long sid, o0, o1, p0, p1;
    bool expect;
  };
  const long far = 268435455;
  const row rows[] = {
      {"the bar's left cell", 1, 5, 5, 5, 5, true},
      {"the bar's right cell", 1, 5, 5, 6, 5, true},
      {"past the bar", 1, 5, 5, 7, 5, false},
      {"before the bar", 1, 5, 5, 4, 5, false},
      {"the cell on top", 1, 5, 5, 5, 6, true},
      {"beside the cell on top", 1, 5, 5, 6, 6, false},
      {"a box of length 0 covers nothing", 3, 0, 0, 0, 0, false},
      {"no such shape", 2, 0, 0, 0, 0, false},
      {"at the last small integer", 1, far - 1, -far, far, -far, true},
      {"one past it", 1, far, -far, far + 1, -far, true},
      {"the sentinel is never covered", 1, far, -far, GEOST_PLUS_INF, -far, false},
  };
  for (const row &r : rows) {
    const long o[K] = {r.o0, r.o1}, p[K] = {r.p0, r.p1};
    EXPECT_EQ(point_in_witness(&env, &d, p, r.sid, o), r.expect) << r.why;
  }
}

TEST_F(GeostSweep, PointInAGroundObjectOrANonTarget)
{
  // Object 1 (not a target) and object 2 (a target) both at (5, 5).
  interval(2, 0, 0, 9); // object 2 not ground: its least origin does not count
  const long p[K] = {6, 5}, q[K] = {0, 0};
  EXPECT_TRUE(point_in_ground_object(&env, &d, p, 0));
  EXPECT_FALSE(point_in_ground_object(&env, &d, p, 1)) << "the exception itself";
  EXPECT_FALSE(point_in_ground_object(&env, &d, p, N)) << "the virtual copy of object 1";
  EXPECT_FALSE(point_in_ground_object(&env, &d, q, 0)) << "object 2 may still move";
  interval(2, 0, 0, 0);
  interval(2, 1, 0, 0);
  EXPECT_TRUE(point_in_ground_object(&env, &d, q, 0)) << "object 2 is ground now";
  EXPECT_TRUE(point_in_ground_object(&env, &d, q, N)) << "the virtual copy is not object 2";
}

TEST_F(GeostSweep, WitnessBeyondItsBoundIsNotTrusted)
{
  forbid(0, 2, 0, 2);
  forbid(0, 1, 3, 5);
  witnesses(0, 0, 0, 9, 5);
  // Claims that nothing fits below x = 5, though (2, 3) does.
  geost_minwit(&d, 0, 0)[0] = 5;
  EXPECT_EQ(filter_object_for_shape(&env, &d, w, 0, 4, false, true), 1);
  EXPECT_EQ(geost_xmin(&d, 0, 0), 2);
  EXPECT_EQ(geost_xmax(&d, 0, 0), 9);
  EXPECT_EQ(geost_xmin(&d, 0, 1), 0);
  EXPECT_EQ(std::vector<long>(geost_minwit(&d, 0, 0), geost_minwit(&d, 0, 0) + K), (std::vector<long>{2, 3}));
  EXPECT_EQ(std::vector<long>(geost_minwit(&d, 0, 1), geost_minwit(&d, 0, 1) + K), (std::vector<long>{3, 0}));
  EXPECT_EQ(flags[0] & (GEOST_DIRTY | GEOST_PRUNED), GEOST_DIRTY | GEOST_PRUNED);
  EXPECT_EQ(pruneddim, (std::vector<int>{1, 1})) << "both coordinates of a witness moved";
}

TEST_F(GeostSweep, RegionOverAllDimensionsButOneCutsAHole)
{
  forbid(3, 4, 0, 5);
  witnesses(0, 0, 0, 9, 5);
  EXPECT_EQ(filter_object_for_shape(&env, &d, w, 0, 4, false, false), 1);
  EXPECT_EQ(d.fr.end_absolute, d.fr.end_relative) << "the region leaves the store";
  EXPECT_EQ(flags[0], 0) << "a copy under a candidate shape marks nothing";
  EXPECT_EQ(pruneddim, (std::vector<int>{0, 0}));
  dvar *x = geost_xdv(&d, 0, 0);
  for (long v = 0; v <= 9; v++)
    EXPECT_EQ(dvar_contains_value_t(x, MakeSmall_checked(v)), v < 3 || v > 4) << v;
}

TEST_F(GeostSweep, GroundObjectIsCheckedAtItsOnePoint)
{
  forbid(0, 2, 0, 2);
  forbid(0, 1, 3, 5);
  struct row {
    long x, y;
    int expect;
  };
  for (const row r : {row{1, 1, -1}, row{1, 4, -1}, row{2, 4, 0}, row{5, 0, 0}}) {
    interval(0, 0, r.x, r.x);
    interval(0, 1, r.y, r.y);
    witnesses(0, r.x, r.y, r.x, r.y);
    EXPECT_EQ(filter_object_for_shape(&env, &d, w, 0, 4, false, true), r.expect) << r.x << "," << r.y;
  }
}

} // namespace

} // namespace geost_sweep_test
