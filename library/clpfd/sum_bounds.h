/* sum_bounds.h: the bounds reasoning of a linear sum Σ Ci*Xi Op Rhs
 * (Op =<, >= or =), written once for the three forms that run it: the
 * three-term equations' items (sum3.cpp), the short sums' items
 * (linsum.cpp) and the linear global constraint (linear.cpp).
 *
 * With cmin and cmax the least and greatest value of Ci*Xi, the slacks
 * F = Rhs - Σ cmin and E = Σ cmax - Rhs say how far the sum may still
 * rise and fall: a term whose width cmax - cmin exceeds F (E) narrows on
 * the =< (>=) side, and a slack below 0 leaves no solution.  An equation
 * also reasons on divisibility: the gcd of the unfixed coefficients
 * divides the right-hand side less the fixed terms, and a term whose
 * coefficient is no multiple of the others' gcd m has its bounds moved
 * onto the solutions of c*x ≡ rhs (mod m).
 *
 * sum_fixpoint runs the narrowings to their fixpoint over a "terms"
 * policy T, which owns the terms and their sums and says how the form
 * reads them, which term to narrow next and how to tell it its new
 * bounds, in the form's own number type:
 *     bool broken()       a slack Op keeps is below 0
 *     int pick()          a term that may narrow (its width may exceed a
 *                         slack Op keeps), -1 for none
 *     bool over_f(j), over_e(j)   term j wider than F, than E
 *     int narrow_le(j), narrow_ge(j)   term j within F, within E: -1 when
 *                         no value is left, 1 when it moved, else 0
 *     int narrow(j)       (=) term j, which pick gave, within what the
 *                         slacks leave it: as narrow_le and narrow_ge
 *     void moved()        a narrowing moved a term
 *     int start()         before the narrowings: -1 for no solution
 *     int divisibility()  (=) at a bounds fixpoint: -1 for no solution,
 *                         1 when a term moved, 0 when none
 *     int checkpoint(r)   (=) every FD_POLL_DEAR_ROUNDS rounds: -1 for no
 *                         solution, 0 to stop where the run stands (the
 *                         form queued again), 1 to go on
 * Every narrowing only narrows, so the fixpoint is the same whatever
 * order the policy picks the terms in.  The policy's functions are
 * inlined into the routine: an instance costs what a loop written for the
 * form would.
 */
#ifndef TRELIX_CLPFD_SUM_BOUNDS_H
#define TRELIX_CLPFD_SUM_BOUNDS_H

#include <cstdint>

#include "propagation.h"

enum { SUM_LE = 1, SUM_GE = 2, SUM_EQ = 3 };

/* sum_fixpoint's answers. */
enum sum_fixpoint_result { SUM_FAIL = -1, SUM_STOPPED = 0, SUM_DONE = 1 };

/* The gcd of a and b, both 0 or more; gcd(0, b) = b, so that a fold may
   start from 0. */
inline long fd_gcd(long a, long b)
{
  if (a <= 1 || b <= 1)
    return a == 0 ? b : b == 0 ? a : 1;
  while (b != 0) {
    const long r = a % b;
    a = b;
    b = r;
  }
  return a;
}

/* The solution of a·x ≡ b (mod m) least in 0..m-1, for 0 < a < m with
   gcd(a, m) = 1 and 0 =< b < m. */
template <typename I> I solve_gcd_in(I a, I b, I m)
{
  if (b == 0)
    return 0;
  if (b % a == 0)
    return b / a;
  return (b + m * solve_gcd_in(m % a, a - b % a, a)) / a;
}

/* In words while m is at most SOLVE_GCD_SMALL_M: then every product in
   solve_gcd_in stays under m*m < 2^31, and the bounds' steps under 2^30
   (lo and hi are small integers, x0 < m); the usual gcds are small, and
   a 64-bit division is a library call. */
constexpr long SOLVE_GCD_SMALL_M = 46340;
static_assert(static_cast<long long>(SOLVE_GCD_SMALL_M) * SOLVE_GCD_SMALL_M + SOLVE_GCD_SMALL_M <= INT32_MAX);
static_assert(static_cast<long long>(SMALL_MAX) - SMALL_MIN + 2LL * SOLVE_GCD_SMALL_M <= INT32_MAX);

template <typename I>
[[gnu::always_inline]] inline bool congruence_bounds_in(long c, std::uint32_t b, long m, long g, long lo, long hi,
                                                       long *nlo, long *nhi)
{
  const I mi = m, gi = g, v = mi / gi;
  const I a = (c < 0 ? -static_cast<I>(c) : static_cast<I>(c)) % mi;
  I bi = b;
  if (c < 0)
    bi = (mi - bi) % mi;
  /* a*x ≡ bi (mod m) with g dividing a, bi and m: x ≡ x0 (mod m/g). */
  const I x0 = solve_gcd_in<I>(a / gi, bi / gi, v);
  const I l = lo, h = hi;
  const I nl = l + (((x0 - l) % v) + v) % v;
  const I nh = h - (((h - x0) % v) + v) % v;
  if (nl > nh)
    return false;
  *nlo = static_cast<long>(nl);
  *nhi = static_cast<long>(nh);
  return true;
}

/* The divisibility step on one term: c its coefficient, b the right-hand
   side less the fixed terms mod m (0 =< b < m), m the gcd of the other
   unfixed coefficients and g that of all of them (m > g, g divides m):
   c*x ≡ rhs (mod m).  The term's bounds lo..hi (small integers) move
   onto the nearest solutions nlo..nhi; false when none is left. */
[[gnu::always_inline]] inline bool congruence_bounds(long c, std::uint32_t b, long m, long g, long lo, long hi,
                                                    long *nlo, long *nhi)
{
  if (m <= SOLVE_GCD_SMALL_M)
    return congruence_bounds_in<long>(c, b, m, g, lo, hi, nlo, nhi);
  return congruence_bounds_in<long long>(c, b, m, g, lo, hi, nlo, nhi);
}

/* The gcds of the unfixed coefficients: that of them all (returned, 0
   for none) and, for each unfixed term k, that of the others, handed to
   out(k, gcd, all) with that of them all (the others' gcd 0 when k is
   the only one).  The terms are index(0..n-1); mag(k) is term k's
   coefficient's magnitude, open(k) whether it is unfixed; before[k] is
   scratch (the gcd of those before k). */
template <typename Index, typename Mag, typename Open, typename Out>
[[gnu::always_inline]] inline long gcd_of_others(int n, Index index, Mag mag, Open open, long *before, Out out)
{
  long g = 0;
  for (int i = 0; i < n; i++) {
    const int k = index(i);
    if (open(k)) {
      before[k] = g;
      g = fd_gcd(g, mag(k));
    }
  }
  const long all = g;
  g = 0;
  for (int i = n - 1; i >= 0; i--) {
    const int k = index(i);
    if (open(k)) {
      out(k, fd_gcd(before[k], g), all);
      g = fd_gcd(g, mag(k));
    }
  }
  return all;
}

/* The narrowings of the terms of T to their fixpoint under Op. */
template <int OP, typename T> [[gnu::always_inline]] inline sum_fixpoint_result sum_fixpoint(T &t)
{
  if (t.start() < 0)
    return SUM_FAIL;
  if constexpr (OP != SUM_EQ) {
    /* One side: a narrowing moves only the other side's slack. */
    for (int j; (j = t.pick()) >= 0 && (OP == SUM_LE ? t.over_f(j) : t.over_e(j));) {
      const int r = OP == SUM_LE ? t.narrow_le(j) : t.narrow_ge(j);
      if (r < 0)
        return SUM_FAIL;
      if (r == 0) /* cannot happen while the term is wider; never loop on it */
        break;
    }
  } else {
    /* The sides take turns, and each narrowing may let the other narrow
       again: over wide domains the turns can close in by a few units
       each for as long as the domains are wide, and turns that move
       bounds onto domains' values walk through holes that fit no
       solution, each dearer the farther the bound; where a term's values
       fit no solution of its congruence, two wide terms move each other
       a stride a turn (7*X + Y - 7*Z = 13 with Y in 1..2).  So the turns
       look in now and then (checkpoint): pending work may stop them,
       and the divisibility may show the failure before their end. */
    static_assert((FD_POLL_DEAR_ROUNDS & (FD_POLL_DEAR_ROUNDS - 1)) == 0);
    for (unsigned rounds = 1;; rounds++) {
      if ((rounds & (FD_POLL_DEAR_ROUNDS - 1)) == 0) [[unlikely]] {
        const int p = t.checkpoint(rounds);
        if (p <= 0)
          return p < 0 ? SUM_FAIL : SUM_STOPPED;
      }
      const int j = t.pick();
      const int r = j >= 0 ? t.narrow(j) : 0;
      if (r < 0)
        return SUM_FAIL;
      if (r > 0) {
        t.moved();
        continue;
      }
      const int d = t.divisibility();
      if (d < 0)
        return SUM_FAIL;
      if (d == 0)
        break;
    }
  }
  return t.broken() ? SUM_FAIL : SUM_DONE;
}

#endif
