// geost's sweep-point pieces on a hand-built block: the cyclic
// lexicographic order, the ring of absolute regions, the region that
// stands for a hole of an origin domain (its sentinels at the domain's
// ends, its extent around a point outside the origin box), and the
// witness test.
#include <gtest/gtest.h>

#include <vector>

#include "fdset_model.h"
#include "geost.h"

namespace {

struct GeostSweep : fdset_model::FdSetFixture {
  static constexpr int K = 2, N = 1, R = 16;
  geost_data d{};
  std::vector<dvar> dvars = std::vector<dvar>((N + 2) * (K + 1));
  std::vector<int> obj = std::vector<int>(R), flags = std::vector<int>(N + 2, 0), target = std::vector<int>(N);
  std::vector<long> origin = std::vector<long>(R * K), end = std::vector<long>(R * K);
  std::vector<long> oid = std::vector<long>(N + 2, 7);

  void SetUp() override
  {
    FdSetFixture::SetUp();
    d.vrenv = &env;
    d.kdims = K;
    d.nobjects = N;
    d.ntargets = N;
    d.nregions = R;
    d.dvars = dvars.data();
    d.object.flags = flags.data();
    d.object.oid = oid.data();
    d.target = target.data();
    d.fr.obj = obj.data();
    d.fr.origin = origin.data();
    d.fr.end = end.data();
    d.fr.end_bb = d.fr.end_relative = 4;
    d.fr.end_absolute = d.fr.top_of_stack = d.fr.round_robin = 4;
    dvar_init_temp(geost_sdv(&d, 0), MakeSmall_checked(1), MakeSmall_checked(1));
    interval(0, 0, 0, 9);
    interval(0, 1, 0, 5);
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

} // namespace
