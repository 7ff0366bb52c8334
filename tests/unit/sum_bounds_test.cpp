// The pieces of the linear sums' bounds reasoning (sum_bounds.h) that the
// three forms share: the gcd's contract (0 is the fold's start), the
// congruence step against a search of the values, the gcds of the others
// against their definition, and the fixpoint routine over a small terms
// policy against the bounds that a search of the solutions leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "sum_bounds.h"

namespace sum_bounds_test {

namespace {

TEST(SumBounds, GcdOfMagnitudes)
{
  struct Case {
    long a, b, gcd;
  } const cases[] = {
      {0, 0, 0},   {0, 6, 6},   {6, 0, 6},     // 0 starts a fold
      {1, 0, 1},   {0, 1, 1},   {1, 9, 1},     // 1 ends one
      {9, 1, 1},   {12, 18, 6}, {18, 12, 6},   // either order
      {7, 7, 7},   {35, 14, 7}, {46341, 46341 * 3, 46341},
      {268435455, 268435455 - 1, 1}, {1L << 30, 1L << 20, 1L << 20},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fd_gcd(c.a, c.b), c.gcd) << "gcd(" << c.a << ", " << c.b << ")";
  for (long a = 0; a < 60; a++)
    for (long b = 0; b < 60; b++)
      ASSERT_EQ(fd_gcd(a, b), std::gcd(a, b)) << "gcd(" << a << ", " << b << ")";
}

// congruence_bounds(c, b, m, g, lo, hi): the least and greatest x in
// lo..hi with c*x ≡ b (mod m), for g = gcd(|c|, m) < m dividing b: in
// words and, past SOLVE_GCD_SMALL_M, in double words.
TEST(SumBounds, CongruenceAgreesWithSearch)
{
  auto check = [](long c, long b, long m, long lo, long hi) {
    const long g = std::gcd(c < 0 ? -c : c, m);
    long first = 0, last = 0;
    bool any = false;
    for (long x = lo; x <= hi; x++) {
      long long r = (static_cast<long long>(c) * x - b) % m;
      if (r == 0) {
        if (!any)
          first = x;
        last = x;
        any = true;
      }
    }
    long nlo = -1, nhi = -1;
    const bool ok = congruence_bounds(c, static_cast<std::uint32_t>(b), m, g, lo, hi, &nlo, &nhi);
    ASSERT_EQ(ok, any) << c << "*x = " << b << " mod " << m << " in " << lo << ".." << hi;
    if (any) {
      ASSERT_EQ(nlo, first) << c << "*x = " << b << " mod " << m << " in " << lo << ".." << hi;
      ASSERT_EQ(nhi, last) << c << "*x = " << b << " mod " << m << " in " << lo << ".." << hi;
    }
  };
  for (long m = 2; m <= 24; m++)
    for (long c = -30; c <= 30; c++) {
      const long g = std::gcd(c < 0 ? -c : c, m);
      if (c == 0 || g == m)
        continue;
      for (long b = 0; b < m; b += g)
        for (long lo : {-17L, -1L, 0L, 5L})
          for (long hi : {lo, lo + 1, lo + m - 1, lo + 2 * m + 3})
            check(c, b, m, lo, hi);
    }
  // Moduli on both sides of the words' limit, bounds at the range's ends.
  std::mt19937 rng(7);
  for (long m : {SOLVE_GCD_SMALL_M - 1, SOLVE_GCD_SMALL_M, SOLVE_GCD_SMALL_M + 1, 99991L, 1L << 20})
    for (int k = 0; k < 12; k++) {
      long c = static_cast<long>(rng() % 1000000) + 1;
      if (k & 1)
        c = -c;
      const long g = std::gcd(c < 0 ? -c : c, m);
      if (g == m)
        continue;
      const long b = static_cast<long>(rng() % static_cast<unsigned long>(m / g)) * g;
      const long lo = k % 3 == 0 ? -268435456L : static_cast<long>(rng() % 1000) - 500;
      check(c, b, m, lo, lo + 3 * m);
      check(c, b, m, 268435455L - 3 * m, 268435455L);
    }
}

// gcd_of_others: the gcd of every open coefficient and, per open term,
// that of the other open ones, in any order of the terms.
TEST(SumBounds, GcdOfOthersAgreesWithDefinition)
{
  std::mt19937 rng(11);
  const long coefficients[] = {1, 2, 3, 4, 6, 9, 10, 12, 15, 30, 35, 42, 1001};
  for (int round = 0; round < 2000; round++) {
    const int n = 1 + static_cast<int>(rng() % 9);
    std::vector<long> mag(n);
    std::vector<bool> open(n);
    std::vector<int> order(n);
    for (int k = 0; k < n; k++) {
      mag[k] = coefficients[rng() % std::size(coefficients)];
      open[k] = rng() % 4 != 0;
      order[k] = k;
    }
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<long> before(n), others(n, -1);
    long all_seen = 0;
    const long all = gcd_of_others(
        n, [&](int i) { return order[i]; }, [&](int k) { return mag[k]; }, [&](int k) { return bool(open[k]); },
        before.data(), [&](int k, long m, long a) {
          others[k] = m;
          EXPECT_EQ(a, all_seen = a);
        });
    long want_all = 0;
    for (int k = 0; k < n; k++)
      if (open[k])
        want_all = std::gcd(want_all, mag[k]);
    ASSERT_EQ(all, want_all);
    ASSERT_TRUE(all_seen == all || all == 0) << "the gcd of them all as the second pass sees it";
    for (int k = 0; k < n; k++) {
      long want = 0;
      for (int j = 0; j < n; j++)
        if (j != k && open[j])
          want = std::gcd(want, mag[j]);
      ASSERT_EQ(others[k], open[k] ? want : -1) << "term " << k << " of " << n;
    }
  }
}

// A terms policy over plain intervals, the terms taken in turn.  On a
// sum of unit terms the bounds fixpoint is exact (the sums the terms can
// make are an interval), so sum_fixpoint must leave each term at the
// least and greatest value it takes in a solution, and fail where none
// is left.
struct toy_terms {
  int n;
  long c[4], lo[4], hi[4], rhs;
  int cursor = 0;
  long f() const
  {
    long s = rhs;
    for (int i = 0; i < n; i++)
      s -= c[i] > 0 ? c[i] * lo[i] : c[i] * hi[i];
    return s;
  }
  long e() const
  {
    long s = -rhs;
    for (int i = 0; i < n; i++)
      s += c[i] > 0 ? c[i] * hi[i] : c[i] * lo[i];
    return s;
  }
  long width(int i) const { return (c[i] > 0 ? c[i] : -c[i]) * (hi[i] - lo[i]); }
  bool broken() const { return f() < 0 || e() < 0; }
  int pick()
  {
    for (int k = 0; k < n; k++) {
      const int i = cursor;
      cursor = (cursor + 1) % n;
      if (width(i) > std::min(f(), e()))
        return i;
    }
    return -1;
  }
  bool over_f(int j) const { return width(j) > f(); }
  bool over_e(int j) const { return width(j) > e(); }
  int set(int i, long l, long h)
  {
    if (l > h)
      return -1;
    const bool moved = l != lo[i] || h != hi[i];
    lo[i] = l;
    hi[i] = h;
    return moved ? 1 : 0;
  }
  int narrow_le(int i)
  {
    const long F = f();
    return c[i] > 0 ? set(i, lo[i], lo[i] + F / c[i]) : set(i, hi[i] - F / -c[i], hi[i]);
  }
  int narrow_ge(int i)
  {
    const long E = e();
    return c[i] > 0 ? set(i, hi[i] - E / c[i], hi[i]) : set(i, lo[i], lo[i] + E / -c[i]);
  }
  int narrow(int i)
  {
    int r = over_f(i) ? narrow_le(i) : 0;
    if (r == 0 && over_e(i))
      r = narrow_ge(i);
    return r;
  }
  void moved() {}
  int start() { return 0; }
  int divisibility() { return 0; }
  int checkpoint(unsigned) { return 1; }
};

TEST(SumBounds, FixpointOfUnitSumsIsTheirSolutionsBounds)
{
  std::mt19937 rng(5);
  for (int round = 0; round < 3000; round++) {
    toy_terms t{};
    t.n = 2 + static_cast<int>(rng() % 3);
    for (int i = 0; i < t.n; i++) {
      t.c[i] = rng() % 2 ? 1 : -1;
      t.lo[i] = static_cast<long>(rng() % 11) - 5;
      t.hi[i] = t.lo[i] + static_cast<long>(rng() % 6);
    }
    t.rhs = static_cast<long>(rng() % 15) - 7;
    // The solutions' bounds, by a search.
    long slo[4], shi[4];
    bool any = false;
    long x[4];
    std::function<void(int, long)> walk = [&](int i, long sum) {
      if (i == t.n) {
        if (sum != t.rhs)
          return;
        for (int k = 0; k < t.n; k++) {
          slo[k] = any ? std::min(slo[k], x[k]) : x[k];
          shi[k] = any ? std::max(shi[k], x[k]) : x[k];
        }
        any = true;
        return;
      }
      for (x[i] = t.lo[i]; x[i] <= t.hi[i]; x[i]++)
        walk(i + 1, sum + t.c[i] * x[i]);
    };
    walk(0, 0);
    toy_terms before = t;
    const sum_fixpoint_result r = sum_fixpoint<SUM_EQ>(t);
    ASSERT_EQ(r == SUM_DONE, any) << "round " << round;
    if (any)
      for (int k = 0; k < t.n; k++) {
        ASSERT_EQ(t.lo[k], slo[k]) << "round " << round << " term " << k << " from " << before.lo[k] << ".."
                                   << before.hi[k];
        ASSERT_EQ(t.hi[k], shi[k]) << "round " << round << " term " << k;
      }
  }
}

} // namespace

} // namespace sum_bounds_test
