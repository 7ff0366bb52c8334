/* dword.h: the three-word integers of the multi-word linear propagator
 * (linear.cpp), and their few operations.
 *
 * A dword is a 96-bit two's-complement integer: infw (signed, most
 * significant), msw, lsw.  2^64 (infw 1, the rest 0) stands for plus
 * infinity and -2^64 (infw -1, the rest 0) for minus infinity.  They are
 * plain numbers to the operations: a sum with one infinite term lies far
 * beyond every small integer and every product of two, and taking that
 * term's infinity out again leaves the exact finite rest, which is all
 * the propagator relies on.  Only the sums
 * (add_ddd, sub_ddd) check for overflow of the top word: they set the
 * solver's fd_overflow flag, and the result is then meaningless.
 *
 * Operand kinds in the names: d a dword, t a tagged integer, l a signed
 * word, u an unsigned word, z zero.  The last operand gets the result and
 * may be one of the inputs.  Everything works on the caller's records;
 * nothing allocates.
 */
#ifndef TRELIX_CLPFD_DWORD_H
#define TRELIX_CLPFD_DWORD_H

#include <cstdint>

#include "bounds.h"
#include "fd_state.h"

struct dword {
  std::int32_t infw;
  std::uint32_t msw;
  std::uint32_t lsw;
};
typedef dword *Dword;
static_assert(sizeof(dword) == 12);

/* The operations the propagator runs per term and per bound (comparisons,
   sums, products of a coefficient and a bound) are inline below: their
   bodies are a few instructions, a call costs as much again. */

/* The two low words as one unsigned 64-bit quantity. */
inline std::uint64_t dword_low64(const dword *x) { return (static_cast<std::uint64_t>(x->msw) << 32) | x->lsw; }
inline void dword_set_low64(dword *z, std::int32_t infw, std::uint64_t low)
{
  z->infw = infw;
  z->msw = static_cast<std::uint32_t>(low >> 32);
  z->lsw = static_cast<std::uint32_t>(low);
}

/* -1, 0 or 1 as x is below, equal to or above y. */
inline int cmp_dd(const dword *x, const dword *y)
{
  if (x->infw != y->infw)
    return x->infw < y->infw ? -1 : 1;
  if (x->msw != y->msw)
    return x->msw < y->msw ? -1 : 1;
  if (x->lsw != y->lsw)
    return x->lsw < y->lsw ? -1 : 1;
  return 0;
}
/* Sign of x: -1, 0, 1. */
inline int sign_d(const dword *x)
{
  if (x->infw < 0)
    return -1;
  return x->infw > 0 || x->msw != 0 || x->lsw != 0 ? 1 : 0;
}
/* x lies in the small-integer range -2^28..2^28-1. */
bool fits_small_d(const dword *x);
/* x is finite: it lies within 64 bits, as every sum of products of a
   word and a small integer does, and no sum with an infinity does. */
inline bool finite_d(const dword *x) { return x->infw == (static_cast<std::int32_t>(x->msw) >> 31); }
/* The low word of x as a signed integer (meaningful when it fits). */
inline long low_l(const dword *x) { return static_cast<std::int32_t>(x->lsw); }
/* A signed word, sign-extended. */
inline void set_dl(dword *z, long v)
{
  dword_set_low64(z, v < 0 ? -1 : 0, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}
inline void set_inf(dword *z, int sign) { dword_set_low64(z, sign < 0 ? -1 : 1, 0); }

/* The top word of a sum, or the overflow flag when it does not fit. */
inline std::int32_t dword_top_word(VREnv *env, std::int64_t top)
{
  if (top < INT32_MIN || top > INT32_MAX)
    fd_state_of(env)->fd_overflow = 1;
  return static_cast<std::int32_t>(top);
}

void add_ztd(TAGGED t, dword *z);
inline void add_ddd(VREnv *env, const dword *x, const dword *y, dword *z)
{
  const std::uint64_t a = dword_low64(x), low = a + dword_low64(y);
  const std::int64_t top = static_cast<std::int64_t>(x->infw) + y->infw + (low < a ? 1 : 0);
  dword_set_low64(z, dword_top_word(env, top), low);
}
inline void sub_ddd(VREnv *env, const dword *x, const dword *y, dword *z)
{
  const std::uint64_t a = dword_low64(x), b = dword_low64(y);
  const std::int64_t top = static_cast<std::int64_t>(x->infw) - y->infw - (a < b ? 1 : 0);
  dword_set_low64(z, dword_top_word(env, top), a - b);
}
void sub_dld(const dword *x, long y, dword *z);
inline void sub_zdd(const dword *y, dword *z)
{
  const std::uint64_t b = dword_low64(y);
  dword_set_low64(z, -y->infw - (b != 0 ? 1 : 0), 0 - b);
}
void add_dud(const dword *x, std::uint32_t y, dword *z);
void sub_dud(const dword *x, std::uint32_t y, dword *z);
inline void mul_uud(std::uint32_t x, std::uint32_t y, dword *z)
{
  dword_set_low64(z, 0, static_cast<std::uint64_t>(x) * y);
}
inline void mul_ltd(long x, TAGGED ty, dword *z)
{
  if (ty == atom_inf) {
    set_inf(z, x <= 0 ? 1 : -1);
    return;
  }
  if (ty == atom_sup) {
    set_inf(z, x <= 0 ? -1 : 1);
    return;
  }
  const long y = GetSmall(ty);
  if (x > -32768 && x < 32768 && y > -32768 && y < 32768) {
    set_dl(z, x * y);
    return;
  }
  auto abs_word = [](long v) { return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v); };
  mul_uud(abs_word(x), abs_word(y), z);
  if ((x < 0) != (y < 0))
    sub_zdd(z, z);
}
void div_dud(VREnv *env, const dword *x, std::uint32_t y, dword *z);
long div_dll(VREnv *env, const dword *x, long y);
void div_dldf(VREnv *env, const dword *x, long y, dword *z);
void div_dldc(VREnv *env, const dword *x, long y, dword *z);
std::uint32_t mod_duu_internal(const dword *x, std::uint32_t y);
std::uint32_t mod_duu(const dword *x, std::uint32_t y);

#endif
