// Bignum routines through bn_call, checked against the independent
// reference of bignum_ref.h and against 64-bit machine arithmetic; every
// result is also checked for canonical form (minimal vector, small range
// never boxed, trailer present).
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "atoms.h"
#include "bignum.h"
#include "bignum_ref.h"
#include "errors.h"
#include "heavy_tests.h"
#include "memman.h"
#include "numstack.h"
#include "sparse_box.h"
#include "terms.h"
#include "worker.h"

namespace bignum_test {

using namespace bnref;

namespace {

// Each test gets its own fixture object, so the worker, the number stack and the operand boxes
// never pass from one test to the next. The helpers build operand terms from reference values, run
// a routine through bn_call and compare the result with the reference.
struct Bignum : ::testing::Test {
  worker w{};
  // Terms hold raw pointers into these vectors. Adding to the end of a deque leaves its elements
  // in place, so a term made by box() stays valid until the fixture goes away; a vector of vectors
  // would not promise that for the elements themselves.
  std::deque<std::vector<TAGGED>> boxes; // stable storage for operand boxes

  // The memory manager comes up before the number stack, and the fatal assertion leaves the method
  // if it fails, so numstack_init does not run without it.
  void SetUp() override
  {
    ASSERT_EQ(memman_init(), 0);
    numstack_init(&w);
  }
  // Undoes SetUp in reverse: the number stack goes first and the memory manager last. The two
  // hooks are globals, so they are cleared to keep them from outliving the test that set them.
  void TearDown() override
  {
    numstack_deinit();
    mm_free_numstack_hook = nullptr;
    mm_init_numstack_hook = nullptr;
    atom_buffer_remove();
    memman_deinit();
  }

  // A heap-style box (with trailer) for the digit vector.
  TAGGED box(std::vector<TAGGED> v)
  {
    // The trailer is a second copy of the header word, the same rule that matches() checks on
    // results. v must hold at least its header.
    v.push_back(v[0]);
    // The vector is moved into the deque before its address is taken, so the term points at the
    // stored copy and not at the parameter, which dies on return.
    boxes.push_back(std::move(v));
    return MakeSTR(boxes.back().data());
  }
  TAGGED term(const Ref &r)
  {
    // Operands follow the form demanded of results: a value in the small range becomes an
    // immediate term, and only larger ones get a box.
    if (fits_small(r))
      return MakeSmall_checked(static_cast<VR_INTEGER>(small_value(r)));
    return box(box_of(r));
  }
  TAGGED float_term(double d)
  {
    // One header word and two words for the eight bytes of the double; box() appends the trailer.
    // The copy through memcpy avoids reading a double through a pointer to another type.
    std::vector<TAGGED> v(3);
    v[0] = BOX_FLOAT;
    std::memcpy(&v[1], &d, sizeof d);
    return box(v);
  }

  // The result term against the expected value, canonical form included.
  static ::testing::AssertionResult matches(TAGGED t, const Ref &want)
  {
    // Zero is what bn_call gives when there is no result. It is tested first so that a failed call
    // is reported as such and its term is never followed as a pointer.
    if (t == 0)
      return ::testing::AssertionFailure() << "no result, expected " << show(want);
    if (IsSmall(t)) {
      if (!fits_small(want))
        return ::testing::AssertionFailure() << "got small " << GetSmall(t) << ", expected box of " << show(want);
      if (GetSmall(t) != small_value(want))
        return ::testing::AssertionFailure() << "got " << GetSmall(t) << ", expected " << small_value(want);
      return ::testing::AssertionSuccess();
    }
    if (!IsStructure(t))
      return ::testing::AssertionFailure() << "result is neither a small integer nor a box";
    const TAGGED *p = TagToSTR(t);
    // A box with the right digits still fails here if the value fits the small range, because such
    // a value must come back as an immediate term.
    if (fits_small(want))
      return ::testing::AssertionFailure() << "got a box for small value " << small_value(want);
    std::vector<TAGGED> expect = box_of(want);
    // BoxWords counts the header and the digits but not the trailer, which is why the trailer is
    // found at p[got.size()] below.
    std::vector<TAGGED> got(p, p + BoxWords(p[0]));
    // Comparing all words, header included, also catches a redundant sign digit that would leave
    // the numeric value unchanged.
    if (got != expect) {
      std::ostringstream os;
      os << "box differs for " << show(want) << ": got [";
      for (TAGGED g : got)
        os << std::hex << g << ' ';
      os << "] expected [";
      for (TAGGED e : expect)
        os << std::hex << e << ' ';
      return ::testing::AssertionFailure() << os.str() << "]";
    }
    if (p[got.size()] != p[0])
      return ::testing::AssertionFailure() << "no trailer after the result";
    return ::testing::AssertionSuccess();
  }

  // The error word is preset to a value that no test expects, so a bn_call that leaves it
  // unwritten fails both the checks for 0 and those for an error code.
  TAGGED call(bn_routine f, TAGGED x, TAGGED y, int *err)
  {
    *err = 12345;
    return bn_call(&w, f, x, y, err);
  }
  // For calls that must succeed. The check on err is not fatal, so the term is returned even after
  // a failure and matches() can then report the missing result. Unary routines leave y at 0.
  TAGGED call(bn_routine f, TAGGED x, TAGGED y = 0)
  {
    int err;
    TAGGED t = call(f, x, y, &err);
    EXPECT_EQ(err, 0);
    return t;
  }
};

std::int64_t floor_mod(std::int64_t a, std::int64_t b)
{
  std::int64_t r = a % b;
  // C++ truncates, so the remainder takes the sign of a; adding b once moves it to the sign of b.
  // For -7 and 2, r is -1 and becomes 1; for 7 and -2, r is 1 and becomes -1. b must not be zero.
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

// Reads a result of either form. Callers must keep to values that fit 64 bits.
std::int64_t value64(TAGGED t)
{
  return IsSmall(t) ? GetSmall(t) : vri_get_int64(t);
}

// One row pairs a routine with the reference function that predicts its result, so a single loop
// can test them all; the name serves only the failure message.
struct BinCase {
  const char *name;
  bn_routine f;
  std::function<Ref(const Ref &, const Ref &)> ref;
  // Set where a zero second operand is an error and the loops must skip it. The gcd row leaves it
  // false, since gcd(a, 0) is simply |a|.
  bool divides;
};

// The greatest common divisor by Euclid's algorithm on the reference.
Ref ref_gcd(Ref a, Ref b)
{
  // The parameters are copies, so dropping the signs does not touch the caller's values, and it
  // makes the result non-negative.
  a.neg = b.neg = false;
  // For -12 and 18 the pairs run (12, 18), (18, 12), (12, 6), (6, 0), giving 6. If b is zero at
  // the start the loop does not run and |a| is returned, so gcd(0, 0) is 0.
  while (!is_zero(b)) {
    Ref r = rem(a, b);
    a = b;
    b = r;
  }
  return a;
}

const BinCase bin_cases[] = {
    {"add", bn_add, add, false},
    {"subtract", bn_subtract, sub, false},
    {"multiply", bn_multiply, mul, false},
    {"quotient", bn_quotient, quot, true},
    {"remainder", bn_remainder, rem, true},
    {"modulus", bn_modulus, mod, true},
    {"gcd", bn_gcd, ref_gcd, false},
    {"and", bn_and, [](const Ref &a, const Ref &b) { return bitwise(a, b, [](auto x, auto y) { return x & y; }); }, false},
    {"or", bn_or, [](const Ref &a, const Ref &b) { return bitwise(a, b, [](auto x, auto y) { return x | y; }); }, false},
    {"xor", bn_xor, [](const Ref &a, const Ref &b) { return bitwise(a, b, [](auto x, auto y) { return x ^ y; }); }, false},
};

TEST_F(Bignum, BinaryRoutinesAgreeWithReference)
{
  Gen gen(20240611);
  for (const BinCase &c : bin_cases) {
    for (int i = 0; i < 400; i++) {
      // Odd rounds limit the second operand to 3 digits against 7 for the first, so that
      // long-by-short division is exercised as well as operands of similar length.
      Ref a = gen.value(7), b = gen.value(i % 2 ? 3 : 7);
      if (c.divides && is_zero(b))
        continue;
      // The stack top is noted before the call and restored by numstack_trim after the check. The
      // trim must stay behind matches(), which still reads the result's box.
      TAGGED *mark = w.numstack_top;
      TAGGED t = call(c.f, term(a), term(b));
      EXPECT_TRUE(matches(t, c.ref(a, b))) << c.name << " of " << show(a) << " and " << show(b);
      numstack_trim(&w, mark);
    }
  }
}

TEST_F(Bignum, NonMinimalOperandsGiveCanonicalResults)
{
  Gen gen(7);
  for (const BinCase &c : bin_cases) {
    for (int i = 0; i < 60; i++) {
      Ref a = gen.value(4), b = gen.value(4);
      if (c.divides && is_zero(b))
        continue;
      // The second arguments run through 1 and 2 for x and 0, 1 and 2 for y, so six rounds in a
      // row meet every pairing. box() is used instead of term(), so values in the small range
      // arrive boxed too.
      TAGGED x = box(loose_box_of(a, 1 + i % 2)), y = box(loose_box_of(b, i % 3));
      EXPECT_TRUE(matches(call(c.f, x, y), c.ref(a, b))) << c.name << " of " << show(a) << " and " << show(b);
    }
  }
}

TEST_F(Bignum, ThirtyTwoBitOperandsAgreeWithMachineArithmetic)
{
  std::mt19937 rng(99);
  // Values on both sides of the small range's limits and at the limits of a signed 32-bit digit,
  // where results change between immediate, one-digit and two-digit form.
  const std::int32_t edges[] = {0, 1, -1, 2, -2, SMALL_MAX, SMALL_MIN, SMALL_MAX + 1, SMALL_MIN - 1,
                                INT32_MAX, INT32_MIN, INT32_MIN + 1, 0x40000000, -0x40000000};
  auto pick = [&](int i) -> std::int32_t {
    // pick is called with i and i + 1, so a is an edge value when i % 3 is 0, b is one when i % 3
    // is 2, and both are random otherwise.
    if (i % 3 == 0)
      return edges[rng() % (sizeof edges / sizeof edges[0])];
    // The random shift by 0 to 30 bits keeps the sign and spreads the magnitudes; without it
    // nearly all values would be close to the full 32 bits long.
    return static_cast<std::int32_t>(rng()) >> (rng() % 31);
  };
  for (int i = 0; i < 3000; i++) {
    // The operands are widened to 64 bits so that the expected values cannot overflow: the largest
    // product, INT32_MIN squared, is 2^62.
    const std::int64_t a = pick(i), b = pick(i + 1);
    TAGGED x = term(from_i64(a)), y = term(from_i64(b));
    EXPECT_EQ(value64(call(bn_add, x, y)), a + b) << a << " + " << b;
    EXPECT_EQ(value64(call(bn_subtract, x, y)), a - b) << a << " - " << b;
    EXPECT_EQ(value64(call(bn_multiply, x, y)), a * b) << a << " * " << b;
    EXPECT_EQ(value64(call(bn_and, x, y)), a & b);
    EXPECT_EQ(value64(call(bn_or, x, y)), a | b);
    EXPECT_EQ(value64(call(bn_xor, x, y)), a ^ b);
    EXPECT_EQ(value64(call(bn_gcd, x, y)), std::gcd(a, b)) << "gcd(" << a << ", " << b << ")";
    EXPECT_EQ(value64(call(bn_not, x)), ~a);
    EXPECT_EQ(value64(call(bn_minus, x)), -a);
    EXPECT_EQ(value64(call(bn_incr, x)), a + 1);
    EXPECT_EQ(value64(call(bn_decr, x)), a - 1);
    if (b != 0) {
      EXPECT_EQ(value64(call(bn_quotient, x, y)), a / b) << a << " // " << b;
      EXPECT_EQ(value64(call(bn_remainder, x, y)), a % b) << a << " rem " << b;
      // The machine's % matches bn_remainder only; the flooring modulus needs the sign correction
      // of floor_mod.
      EXPECT_EQ(value64(call(bn_modulus, x, y)), floor_mod(a, b)) << a << " mod " << b;
    }
    const int s = static_cast<int>(rng() % 32);
    TAGGED st = MakeSmall_checked(s);
    // The expected value is a product because shifting a negative number left is undefined before
    // C++20. With s at most 31 its magnitude stays within 2^62.
    EXPECT_EQ(value64(call(bn_lshift, x, st)), a * (std::int64_t{1} << s)) << a << " << " << s;
    EXPECT_EQ(value64(call(bn_rshift, x, st)), a >> s) << a << " >> " << s;
    numstack_trim(&w, nullptr);
  }
}

TEST_F(Bignum, UnaryRoutinesAgreeWithReference)
{
  Gen gen(3);
  for (int i = 0; i < 500; i++) {
    Ref a = gen.value(6);
    TAGGED x = term(a);
    EXPECT_TRUE(matches(call(bn_minus, x), neg(a))) << "minus " << show(a);
    EXPECT_TRUE(matches(call(bn_plus, x), a)) << "plus " << show(a);
    EXPECT_TRUE(matches(call(bn_incr, x), add(a, from_i64(1)))) << "incr " << show(a);
    EXPECT_TRUE(matches(call(bn_decr, x), sub(a, from_i64(1)))) << "decr " << show(a);
    // In two's complement ~a equals -a - 1, so 5 gives -6 and -1 gives 0.
    EXPECT_TRUE(matches(call(bn_not, x), sub(neg(a), from_i64(1)))) << "not " << show(a);
    // Zero and negative numbers have no msb; bn_msb answers them with an error, which
    // ErrorWordsCarryCodeAndPosition tests.
    if (!a.neg && !is_zero(a)) {
      EXPECT_TRUE(matches(call(bn_msb, x), from_i64(static_cast<std::int64_t>(bit_length(a.m)) - 1)));
    }
    numstack_trim(&w, nullptr);
  }
}

TEST_F(Bignum, DivisionIdentitiesForAllThreeConventions)
{
  Gen gen(11);
  for (int i = 0; i < 400; i++) {
    Ref a = gen.value(8), b = gen.value(1 + i % 5);
    if (is_zero(b))
      continue;
    TAGGED x = term(a), y = term(b);
    // Truncating: x = q*y + rem, |rem| < |y|, rem has the sign of x.
    TAGGED tq = call(bn_quotient, x, y), tr = call(bn_remainder, x, y), tm = call(bn_modulus, x, y);
    // Both steps run on the routines' own results, so this checks that quotient and remainder
    // belong together, whatever the reference says.
    TAGGED back = call(bn_add, call(bn_multiply, tq, y), tr);
    EXPECT_TRUE(matches(back, a)) << "quotient*divisor + remainder for " << show(a) << " / " << show(b);
    // Flooring: x = floor(x/y)*y + mod, mod has the sign of y.
    Ref m = mod(a, b);
    EXPECT_TRUE(matches(tm, m));
    EXPECT_TRUE(is_zero(m) || m.neg == b.neg) << "modulus sign";
    // a - m is an exact multiple of b, so the truncating quot yields the floored quotient. For -7
    // and 2, m is 1 and fq is -8 / 2 = -4, and -4 * 2 + 1 gives -7 back; plain truncation would
    // give -3 with remainder -1.
    Ref fq = quot(sub(a, m), b);
    EXPECT_TRUE(matches(call(bn_add, call(bn_multiply, term(fq), y), tm), a));
    // This bounds the reference's own modulus. Since tm was matched against m above, the bound
    // holds for the routine's result too.
    EXPECT_TRUE(cmp_mag(m.m, b.m) < 0);
    numstack_trim(&w, nullptr);
  }
}

TEST_F(Bignum, SameOperandDivisionAndSquare)
{
  Gen gen(5);
  for (int i = 0; i < 100; i++) {
    Ref a = gen.value(5);
    // Small values are immediate terms without a box, so there would be no digits in memory to
    // share or to compare afterwards.
    if (fits_small(a))
      continue;
    TAGGED x = term(a);
    // The copy takes one word more than BoxWords, so the trailer is compared as well.
    std::vector<TAGGED> before(TagToSTR(x), TagToSTR(x) + BoxWords(*TagToSTR(x)) + 1);
    // Both operands are the same box. A routine that negates one operand in place changes the
    // other with it, so negative values of a are the telling ones here.
    EXPECT_TRUE(matches(call(bn_quotient, x, x), from_i64(1)));
    EXPECT_TRUE(matches(call(bn_remainder, x, x), from_i64(0)));
    EXPECT_TRUE(matches(call(bn_modulus, x, x), from_i64(0)));
    EXPECT_TRUE(matches(call(bn_multiply, x, x), mul(a, a))) << "square of " << show(a);
    std::vector<TAGGED> after(TagToSTR(x), TagToSTR(x) + before.size());
    EXPECT_EQ(before, after) << "an operand negated for the work must be restored";
  }
}

TEST_F(Bignum, OperandsAreRestoredAfterMultiplyAndDivide)
{
  Gen gen(17);
  for (int i = 0; i < 100; i++) {
    Ref a = gen.value(5), b = gen.value(5);
    if (is_zero(b) || fits_small(a) || fits_small(b))
      continue;
    TAGGED x = term(a), y = term(b);
    // The expected words come from the reference values and not from x and y, so they are right
    // even if building the terms went wrong. They hold header and digits, without the trailer.
    std::vector<TAGGED> xb(box_of(a)), yb(box_of(b));
    for (bn_routine f : {bn_multiply, bn_quotient, bn_remainder, bn_modulus, bn_gcd})
      call(f, x, y);
    EXPECT_EQ(std::vector<TAGGED>(TagToSTR(x), TagToSTR(x) + xb.size()), xb);
    EXPECT_EQ(std::vector<TAGGED>(TagToSTR(y), TagToSTR(y) + yb.size()), yb);
  }
}

TEST_F(Bignum, ShiftsAgreeWithReferenceAndRoundTrip)
{
  Gen gen(23);
  for (int i = 0; i < 600; i++) {
    Ref a = gen.value(5);
    // Every fourth round shifts by whole digits only (0, 32, 64 or 96 bits), where no bits cross a
    // digit boundary; the others take any count from 0 to 199.
    const unsigned s = (i % 4 == 0) ? 32 * (gen.rng() % 4) : gen.rng() % 200;
    TAGGED x = term(a), st = MakeSmall_checked(static_cast<VR_INTEGER>(s));
    TAGGED l = call(bn_lshift, x, st);
    EXPECT_TRUE(matches(l, lshift(a, s))) << show(a) << " << " << s;
    EXPECT_TRUE(matches(call(bn_rshift, x, st), rshift(a, s))) << show(a) << " >> " << s;
    // A left shift loses no bits, so shifting back must give a exactly. l is an operand here,
    // which is why the stack is trimmed only after this check.
    EXPECT_TRUE(matches(call(bn_rshift, l, st), a)) << "(" << show(a) << " << " << s << ") >> " << s;
    numstack_trim(&w, nullptr);
  }
}

// The new top digit of a left shift must be the old top digit shifted
// arithmetically; filling only b high bits with the sign corrupts negative
// values whenever b < 16.
TEST_F(Bignum, LeftShiftOfNegativeValues)
{
  // The counts 1, 3, 5 and 7 leave few bits to move within a digit, 33 is one whole digit plus one
  // bit, and 31 is the most that can be moved inside a digit. As a plain example, -3 << 5 is -96.
  struct { std::int64_t x; int s; } cases[] = {
      {-1, 1}, {-3, 5}, {-268435457LL, 1}, {INT32_MIN, 1}, {INT32_MIN, 33},
      {-5, 33}, {-0x7FFFFFFFLL, 3}, {-(1LL << 40) - 1, 7}, {-(1LL << 40) - 1, 31},
  };
  for (auto c : cases) {
    Ref want = lshift(from_i64(c.x), static_cast<std::size_t>(c.s));
    EXPECT_TRUE(matches(call(bn_lshift, term(from_i64(c.x)), MakeSmall_checked(c.s)), want))
        << c.x << " << " << c.s;
  }
}

TEST_F(Bignum, EdgeCasesOfTheDigitRepresentation)
{
  auto T = [&](std::int64_t v) { return term(from_i64(v)); };
  // Carries that need a new digit, and the asymmetric range of one digit.
  EXPECT_TRUE(matches(call(bn_add, T(INT32_MAX), T(1)), from_i64(1LL << 31)));
  const TAGGED *sum = TagToSTR(call(bn_add, T(INT32_MAX), T(1)));
  // 2^31 has its top bit set in a single digit and would read as negative, so a zero digit
  // follows. Digits lie lowest first: header, 0x80000000, 0, trailer.
  EXPECT_EQ(std::vector<TAGGED>(sum, sum + 4), (std::vector<TAGGED>{BOX_INT2, 0x80000000u, 0, BOX_INT2}));
  EXPECT_TRUE(matches(call(bn_subtract, T(INT32_MIN), T(1)), from_i64(-(1LL << 31) - 1)));
  EXPECT_TRUE(matches(call(bn_minus, T(INT32_MIN)), from_i64(1LL << 31)));
  EXPECT_TRUE(matches(call(bn_incr, T(INT32_MAX)), from_i64(1LL << 31)));
  EXPECT_TRUE(matches(call(bn_decr, T(INT32_MIN)), from_i64(-(1LL << 31) - 1)));
  // The negation of -2^63 is one more than two signed digits can hold, so the result grows to
  // three digits.
  EXPECT_TRUE(matches(call(bn_minus, T(INT64_MIN)), lshift(from_i64(1), 63)));
  // Results that come back into the small range are never boxed.
  EXPECT_EQ(call(bn_subtract, T(SMALL_MAX + 1LL), T(1)), MakeSmall_checked(SMALL_MAX));
  EXPECT_EQ(call(bn_add, T(SMALL_MAX), T(1)) != 0, true);
  EXPECT_TRUE(matches(call(bn_add, T(SMALL_MAX), T(1)), from_i64(SMALL_MAX + 1LL)));
  EXPECT_EQ(call(bn_multiply, T(1LL << 32), T(0)), MakeSmall_checked(0));
  // Comparison across lengths and signs.
  std::vector<TAGGED> m63{BOX_INT2, 0, 0x80000000u}, p32{BOX_INT2, 0, 1}, i31{BOX_INT1, 0x7FFFFFFFu};
  // m63 is -2^63 and has more digits than 2^31 - 1, yet it is the lesser: the signs must decide
  // before the lengths do.
  EXPECT_EQ(bn_compare(m63.data(), i31.data()), -1);
  EXPECT_EQ(bn_compare(p32.data(), i31.data()), 1);
  EXPECT_EQ(bn_compare(i31.data(), i31.data()), 0);
  std::vector<TAGGED> m1{BOX_INT1, 0xFFFFFFFFu}, m2big{BOX_INT2, 0, 0xFFFFFFFFu};
  // Between two negative numbers the longer one is the lesser, the opposite of the rule for
  // positive ones.
  EXPECT_EQ(bn_compare(m2big.data(), m1.data()), -1) << "-2^32 < -1";
  EXPECT_EQ(bn_compare(m1.data(), m2big.data()), 1);
  // Division conventions on mixed signs.
  Ref big = add(lshift(from_i64(1), 40), from_i64(1));
  EXPECT_TRUE(matches(call(bn_quotient, term(neg(big)), T(2)), neg(lshift(from_i64(1), 39))));
  // The dividend is -(2^40 + 1). Truncating gives quotient -2^39 and remainder -1, while the
  // flooring modulus in the next check is 1, with the sign of the divisor.
  EXPECT_TRUE(matches(call(bn_remainder, term(neg(big)), T(2)), from_i64(-1)));
  EXPECT_TRUE(matches(call(bn_modulus, term(neg(big)), T(2)), from_i64(1)));
  EXPECT_TRUE(matches(call(bn_quotient, term(big), T(-2)), neg(lshift(from_i64(1), 39))));
  EXPECT_TRUE(matches(call(bn_remainder, term(big), T(-2)), from_i64(1)));
  EXPECT_TRUE(matches(call(bn_modulus, term(big), T(-2)), from_i64(-1)));
  // Shifts far past the value.
  EXPECT_EQ(call(bn_rshift, T(-1), T(1000)), MakeSmall_checked(-1));
  EXPECT_EQ(call(bn_rshift, term(lshift(from_i64(1), 100)), T(1000)), MakeSmall_checked(0));
  EXPECT_TRUE(matches(call(bn_lshift, T(1), T(64)), lshift(from_i64(1), 64)));
  // msb.
  EXPECT_EQ(call(bn_msb, T(1LL << 31)), MakeSmall_checked(31));
  EXPECT_EQ(call(bn_msb, T(1LL << 32)), MakeSmall_checked(32));
  // Unsigned tests.
  std::vector<TAGGED> u1{BOX_INT1, 5}, u2{BOX_INT2, 0xFFFFFFFFu, 0}, u3{BOX_INT2, 0, 1}, n1{BOX_INT1, 0x80000000u};
  EXPECT_TRUE(bn_isulong(u1.data()));
  EXPECT_TRUE(bn_isulong(u2.data()));
  // u2 is 2^32 - 1, whose second digit is only a zero sign digit and so still counts as 32 bits;
  // u3 is 2^32, the first value too large, and n1 is negative.
  EXPECT_FALSE(bn_isulong(u3.data()));
  EXPECT_FALSE(bn_isulong(n1.data()));
  EXPECT_FALSE(bn_positive(n1.data()));
  EXPECT_TRUE(bn_positive(u2.data()));
}

TEST_F(Bignum, ErrorWordsCarryCodeAndPosition)
{
  int err;
  // Each expected word is the negative of an error code plus 65536 times a position. The same code
  // 771 appears with position 2 when x is the bad float and with 3 when it is y.
  struct { const char *what; bn_routine f; TAGGED x, y; int expect; } cases[] = {
      {"division by zero", bn_quotient, term(from_i64(1LL << 40)), MakeSmall_checked(0), -(770 + 2 * 65536)},
      {"remainder by zero", bn_remainder, MakeSmall_checked(7), MakeSmall_checked(0), -(770 + 2 * 65536)},
      {"modulus by zero", bn_modulus, MakeSmall_checked(-7), MakeSmall_checked(0), -(770 + 2 * 65536)},
      {"msb of a negative", bn_msb, MakeSmall_checked(-4), 0, -(1026 + 65536)},
      {"msb of zero", bn_msb, MakeSmall_checked(0), 0, -(1026 + 65536)},
      {"integer of infinity", bn_from_float, float_term(ieee_plus_inf), 0, -(771 + 65536)},
      {"integer of NaN", bn_from_float, float_term(ieee_nan), 0, -(771 + 65536)},
      {"x is an infinite float", bn_add, float_term(ieee_minus_inf), MakeSmall_checked(1), -(771 + 2 * 65536)},
      {"y is a NaN float", bn_add, MakeSmall_checked(1), float_term(ieee_nan), -(771 + 3 * 65536)},
      {"result too long for a header", bn_lshift, MakeSmall_checked(1), term(from_i64(1LL << 32)), -(1027 + 65536)},
  };
  for (auto &c : cases) {
    // A failing call must do both: return 0 as its term and set err. Checking one alone would let
    // a routine report an error and still hand out a result.
    EXPECT_EQ(call(c.f, c.x, c.y, &err), 0u) << c.what;
    EXPECT_EQ(err, c.expect) << c.what;
  }
  EXPECT_EQ(-(770 + 2 * 65536), -131842);
  // A zero dividend shifted by any count stays zero, and a huge right shift
  // gives the sign.
  EXPECT_EQ(call(bn_lshift, MakeSmall_checked(0), term(from_i64(1LL << 32))), MakeSmall_checked(0));
  // The count 2^32 does not fit one digit, so it must be judged by size and not by its low digit,
  // which is 0 and would leave -9 unshifted.
  EXPECT_EQ(call(bn_rshift, MakeSmall_checked(-9), term(from_i64(1LL << 32))), MakeSmall_checked(-1));
}

TEST_F(Bignum, HeaderLimitIsChecked)
{
  // A shift count that fits a digit but whose result needs 2^27 digits.
  std::vector<TAGGED> x{BOX_INT1, 1}, y{BOX_INT1, 0x7FFFFFFFu};
  // The area is kept at 16 words on purpose. The shift by 2^31 - 1 needs millions of digits, and
  // the byte count passed further down goes far beyond these words, so that call must refuse the
  // length before it reads anything.
  std::vector<TAGGED> z(16);
  EXPECT_GT(bn_lshift(x.data(), y.data(), z.data(), z.data() + z.size()), 0) << "2^26 digits still fit a header";
  // Text long enough to need more digits than a header can hold is refused
  // before any work.
  EXPECT_EQ(bn_from_bytes(reinterpret_cast<const unsigned char *>(z.data()), 4ull * ((1u << 27) - 1), z.data(),
                          z.data() + z.size()),
            -1027);
}

// Numbers of more than 2^31 bits, which a header can describe (up to
// BN_MAX_DIGITS digits): their msb needs a second digit, a right shift by
// a count of 2^31 or more still leaves bits, a left shift by one is
// refused, and their float is an infinity.  Each routine reads only the
// digits it needs, so the numbers are sparse mappings.
TEST_F(Bignum, SizesPast2To31Bits)
{
  constexpr unsigned past = (1u << 26) + 1; // 2^31 bits and a sign digit
  sparse_box x(past);
  if (!x.valid())
    GTEST_SKIP() << "no 256 MB of address space";
  x.digit(0) = 1;
  // The top digit has weight 2^(32 * 2^26), which is 2^(2^31). Only two digits of the mapping are
  // written, so few of its pages are touched.
  x.digit(past - 1) = 1; // 2^2147483648 + 1
  const TAGGED big = x.term();
  // Goes through 64 bits because counts from 2^31 on would turn negative as a single signed digit;
  // term() gives them a second one.
  auto count = [&](std::uint64_t c) { return term(from_i64(static_cast<std::int64_t>(c))); };
  EXPECT_TRUE(matches(call(bn_msb, big), from_i64(2147483648LL)));
  EXPECT_TRUE(matches(call(bn_rshift, big, count(2147483648u)), from_i64(1)));
  // One bit less than the position of the top bit leaves binary 10; the low 1 is shifted out. With
  // 2147483649, one bit more, nothing is left.
  EXPECT_TRUE(matches(call(bn_rshift, big, count(2147483647u)), from_i64(2)));
  EXPECT_EQ(call(bn_rshift, big, count(2147483649u)), MakeSmall_checked(0));
  EXPECT_EQ(call(bn_rshift, big, count(0xFFFFFFFFu)), MakeSmall_checked(0));
  x.digit(past - 1) = 0x40000000u;
  // Bit 30 is the highest a positive top digit can have, so the index is 2^31 + 30.
  EXPECT_TRUE(matches(call(bn_msb, big), from_i64(2147483648LL + 30)));
  EXPECT_EQ(bn_to_double(TagToSTR(big)), HUGE_VAL);
  // Negative: -2^2147483678 + 1 (top digit 0xC0000000).
  x.digit(past - 1) = 0xC0000000u;
  // As a signed digit 0xC0000000 is -2^30. The low 1 makes the number slightly greater than -2^30
  // * 2^2147483648, and rounding down gives -2^30 exactly.
  EXPECT_TRUE(matches(call(bn_rshift, big, count(2147483648u)), from_i64(-(1LL << 30))));
  EXPECT_EQ(bn_to_double(TagToSTR(big)), -HUGE_VAL);
  int err;
  EXPECT_EQ(call(bn_msb, big, 0, &err), 0u);
  EXPECT_EQ(err, -(1026 + 65536)) << "msb of a negative number";
  // A left shift's count stays below 2^31, however short the number.
  EXPECT_EQ(call(bn_lshift, MakeSmall_checked(1), count(2147483648u), &err), 0u);
  EXPECT_EQ(err, -(1027 + 65536)) << "1 << 2^31";
}

// The largest msb a header allows: 32 * BN_MAX_DIGITS - 2 bits below the
// sign, an index just under 2^32.
TEST_F(Bignum, MsbOfTheLongestNumber)
{
  sparse_box x(BN_MAX_DIGITS);
  if (!x.valid())
    GTEST_SKIP() << "no 512 MB of address space";
  x.digit(BN_MAX_DIGITS - 1) = 0x7FFFFFFFu;
  EXPECT_TRUE(matches(call(bn_msb, x.term()), from_i64(32LL * BN_MAX_DIGITS - 2)));
  // Pins the constant: the top bit is bit 30 of the last digit, 32 * (n - 1) + 30 = 32 * n - 2,
  // and 4294967230 results for n = 134217726, or 2^27 - 2.
  EXPECT_EQ(32LL * BN_MAX_DIGITS - 2, 4294967230LL);
}

TEST_F(Bignum, FloatsTruncateTowardZero)
{
  std::mt19937 rng(31);
  // The list brackets the limits of the small range, of one digit and of two digits, from both
  // signs. The literal 9007199254740993.0 is 2^53 + 1, which no double holds, so it is stored as
  // 2^53.
  std::vector<double> values = {1.0e20, -0.5e9, 268435455.9, 268435456.0, -268435456.0, -268435456.5,
                                -268435457.0, 2147483648.0, -2147483648.0, 4294967296.0, -4294967296.0,
                                9007199254740993.0, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 0.0, -0.0, 0.75, -0.75, 1e300,
                                std::ldexp(1.0, 63), -std::ldexp(1.0, 63), -std::ldexp(1.0, 95), -std::ldexp(1.0, 64)};
  for (int i = 0; i < 1500; i++) {
    // 64 random bits are scaled to a fraction between 0 and 1, and the next line multiplies it by
    // 2^0 to 2^299. The results range from values that truncate to 0 up to ten digits.
    double m = std::ldexp(static_cast<double>(rng() | (static_cast<std::uint64_t>(rng()) << 32)), -64);
    double d = std::ldexp(m, static_cast<int>(rng() % 300));
    values.push_back(rng() % 2 ? -d : d);
  }
  for (double d : values) {
    TAGGED t = call(bn_from_float, float_term(d));
    Ref want = from_double(d);
    EXPECT_TRUE(matches(t, want)) << "bn_from_float(" << d << ")";
    // The truncated value is an exact double, so it reads back exactly.
    if (!IsSmall(t)) {
      // Exact comparison is right here: cutting off the fraction leaves at most 53 significant
      // bits, so the integer is itself a double.
      EXPECT_EQ(vri_get_float(t), std::trunc(d)) << d;
    }
    numstack_trim(&w, nullptr);
  }
  EXPECT_TRUE(matches(call(bn_from_float, float_term(1.0e20)), mul(from_i64(10000000000LL), from_i64(10000000000LL))));
  EXPECT_TRUE(matches(call(bn_from_float, float_term(-0.5e9)), from_i64(-500000000)));
  EXPECT_EQ(call(bn_from_float, float_term(-2.5e8)), MakeSmall_checked(-250000000));
  // bn_call converts float operands first.
  EXPECT_TRUE(matches(call(bn_add, float_term(1.0e20), MakeSmall_checked(1)),
                      add(from_double(1.0e20), from_i64(1))));
  // -2.5 becomes -2, so the result is 3; rounding down to -3 would give 4.
  EXPECT_TRUE(matches(call(bn_subtract, MakeSmall_checked(1), float_term(-2.5)), from_i64(3)));
}

TEST_F(Bignum, TextRoundTripsInEveryBase)
{
  Gen gen(41);
  for (int i = 0; i < 700; i++) {
    Ref a = gen.value(6);
    // Runs through the bases 2 to 36 in turn, 20 rounds for each. Since 35 and 3 have no common
    // factor, every base is met with both letter cases.
    const int base = 2 + i % 35;
    const bool upper = i % 3 == 0;
    TAGGED x = term(a);
    // bn_to_string takes a digit vector and not a term, so a small value is first written out as a
    // one-digit box.
    std::vector<TAGGED> xb = fits_small(a) ? std::vector<TAGGED>{BOX_INT1, static_cast<TAGGED>(small_value(a))}
                                           : std::vector<TAGGED>(TagToSTR(x), TagToSTR(x) + BoxWords(*TagToSTR(x)));
    const char *text = bn_to_string(xb.data(), upper ? -base : base);
    ASSERT_NE(text, nullptr);
    const std::string s = text;
    EXPECT_EQ(s, to_text(a, static_cast<unsigned>(base), upper)) << "base " << base;
    // One character carries fewer than 6 bits even in base 36, so a word for each is more than
    // enough, with 8 to spare for short texts.
    std::vector<TAGGED> z(s.size() + 8);
    ASSERT_EQ(bn_from_string(s.c_str(), z.data(), z.data() + z.size(), base), 0) << s;
    // No bn_canonize comes between, so bn_from_string itself must deliver the minimal vector.
    EXPECT_EQ(std::vector<TAGGED>(z.begin(), z.begin() + BoxWords(z[0])), box_of(a))
        << "reading back " << s << " in base " << base;
  }
}

TEST_F(Bignum, TextEdgeCases)
{
  std::vector<TAGGED> x{BOX_INT2, 0, 255}; // 255 * 2^32
  EXPECT_STREQ(bn_to_string(x.data(), 16), "ff00000000");
  EXPECT_STREQ(bn_to_string(x.data(), -16), "FF00000000");
  std::vector<TAGGED> zero{BOX_INT1, 0}, m1{BOX_INT1, 0xFFFFFFFFu}, mn{BOX_INT1, 0x80000000u};
  EXPECT_STREQ(bn_to_string(zero.data(), 10), "0");
  EXPECT_STREQ(bn_to_string(m1.data(), 2), "-1");
  EXPECT_STREQ(bn_to_string(mn.data(), 10), "-2147483648");
  // The magnitude 2^31 does not fit a positive one-digit number, so the conversion cannot simply
  // negate the digit and print it as signed.
  EXPECT_STREQ(bn_to_string(mn.data(), 2), "-10000000000000000000000000000000");
  // Bases outside 2..36 are refused (base 1 would never finish).
  for (int bad : {0, 1, -1, 37, -37, 1000, INT32_MIN})
    EXPECT_EQ(bn_to_string(x.data(), bad), nullptr) << "base " << bad;

  // The expected values can be checked by hand: zz is 35 * 36 + 35 = 1295, and 21 octal sevens are
  // 63 set bits, INT64_MAX. The empty text reads as 0 and is not an error.
  struct { const char *text; int radix; std::int64_t v; } reads[] = {
      {"-ff00000000", 16, -(255LL << 32)}, {"+123", 10, 123}, {"zz", 36, 35 * 36 + 35},
      {"ZZ", 36, 35 * 36 + 35}, {"", 10, 0}, {"-0", 10, 0}, {"2147483648", 10, 1LL << 31},
      {"-2147483648", 10, -(1LL << 31)}, {"777777777777777777777", 8, INT64_MAX},
      {"101", -2, 5}, // negative radix: no sign allowed, digits read
  };
  for (auto r : reads) {
    std::vector<TAGGED> z(32);
    ASSERT_EQ(bn_from_string(r.text, z.data(), z.data() + z.size(), r.radix), 0) << r.text;
    EXPECT_EQ(std::vector<TAGGED>(z.begin(), z.begin() + BoxWords(z[0])), box_of(from_i64(r.v))) << r.text;
  }
  std::vector<TAGGED> z(32);
  // -1 marks a bad radix, which keeps it apart from 0 for success and from the positive word count
  // returned when the area is too small.
  EXPECT_EQ(bn_from_string("12", z.data(), z.data() + z.size(), 1), -1) << "radix 1 refused";
  EXPECT_EQ(bn_from_string("12", z.data(), z.data() + z.size(), 0), -1) << "radix 0 refused";
  // A text too long for the area reports the words it needs; these
  // suffice.
  std::string digits(400, '9');
  std::vector<TAGGED> small(4);
  int need = bn_from_string(digits.c_str(), small.data(), small.data() + small.size(), 10);
  // 400 nines take 1329 bits, so 42 digits and a header, 43 words, are the least that can do; four
  // words cannot hold them.
  ASSERT_GT(need, 4);
  std::vector<TAGGED> area(static_cast<std::size_t>(need));
  EXPECT_EQ(bn_from_string(digits.c_str(), area.data(), area.data() + area.size(), 10), 0);
  EXPECT_STREQ(bn_to_string(area.data(), 10), digits.c_str());
}

TEST_F(Bignum, BytesRoundTrip)
{
  Gen gen(43);
  for (int i = 0; i < 500; i++) {
    Ref a = gen.value(5);
    std::vector<TAGGED> xb = box_of(a);
    std::size_t size = 0;
    // With no buffer the call only reports the size through its third argument and returns 0; with
    // a buffer it writes the bytes and returns 1.
    EXPECT_EQ(bn_to_bytes(xb.data(), nullptr, &size), 0);
    // The fewest bytes whose sign extension is the value.
    std::size_t k = bit_length(a.neg ? sub_mag(a.m, {1}) : a.m) / 8 + 1;
    // One bit is kept for the sign, and a negative value counts the bits of |a| - 1. So 128 has 8
    // bits and needs 2 bytes, while -128 counts as 127 with 7 bits and needs only 1.
    EXPECT_EQ(size, k) << show(a);
    // Three bytes more than needed, filled with a pattern that is neither 0x00 nor 0xFF, so a byte
    // left unwritten shows up in the sign-fill check.
    std::vector<unsigned char> buf(k + 3, 0x5A);
    // The third argument goes in as the capacity of the buffer and comes out as the number of
    // bytes the value needs, hence k again and not k + 3.
    std::size_t cap = buf.size();
    ASSERT_EQ(bn_to_bytes(xb.data(), buf.data(), &cap), 1);
    EXPECT_EQ(cap, k);
    for (std::size_t j = k; j < buf.size(); j++)
      EXPECT_EQ(buf[j], a.neg ? 0xFF : 0x00) << "sign fill";
    std::vector<TAGGED> z(16);
    ASSERT_EQ(bn_from_bytes(buf.data(), k, z.data(), z.data() + z.size()), 0);
    bn_canonize(z.data());
    EXPECT_EQ(std::vector<TAGGED>(z.begin(), z.begin() + BoxWords(z[0])), xb) << show(a);
  }
  std::vector<TAGGED> p31{BOX_INT2, 0x80000000u, 0}, m31{BOX_INT1, 0x80000000u};
  std::size_t size = 0;
  bn_to_bytes(p31.data(), nullptr, &size);
  EXPECT_EQ(size, 5u) << "2^31 needs 5 bytes";
  unsigned char b5[5];
  size = 5;
  ASSERT_EQ(bn_to_bytes(p31.data(), b5, &size), 1);
  // Bytes run lowest first. The 0x80 in the fourth byte would be taken for a sign, so a zero byte
  // has to follow it.
  EXPECT_EQ(std::vector<unsigned char>(b5, b5 + 5), (std::vector<unsigned char>{0, 0, 0, 0x80, 0}));
  size = 0;
  bn_to_bytes(m31.data(), nullptr, &size);
  EXPECT_EQ(size, 4u) << "-2^31 needs 4 bytes";
  // Count 0 reads as zero; a short tail is sign-extended.
  std::vector<TAGGED> z(8);
  ASSERT_EQ(bn_from_bytes(nullptr, 0, z.data(), z.data() + z.size()), 0);
  EXPECT_EQ(std::vector<TAGGED>(z.begin(), z.begin() + 2), (std::vector<TAGGED>{BOX_INT1, 0}));
  const unsigned char tail[] = {1, 2, 3, 4, 0x85};
  ASSERT_EQ(bn_from_bytes(tail, 5, z.data(), z.data() + z.size()), 0);
  // The first four bytes form 0x04030201. The last byte, 0x85, has its top bit set, so the rest of
  // its digit is filled with ones.
  EXPECT_EQ(std::vector<TAGGED>(z.begin(), z.begin() + 3), (std::vector<TAGGED>{BOX_INT2, 0x04030201u, 0xFFFFFF85u}));
}

TEST_F(Bignum, FloatTextAndBytesAgree)
{
  // bignum -> text -> bignum -> bytes -> bignum -> float, on values that are
  // exact doubles.
  std::mt19937 rng(47);
  for (int i = 0; i < 300; i++) {
    // An integer from 1 to 2^27 times a power of two: never zero, without a fraction, and exact as
    // a double, so the last comparison can ask for equality.
    double d = std::ldexp(static_cast<double>(rng() >> 5) + 1.0, static_cast<int>(rng() % 200));
    if (rng() % 2)
      d = -d;
    TAGGED t = call(bn_from_float, float_term(d));
    std::vector<TAGGED> b = IsSmall(t) ? std::vector<TAGGED>{BOX_INT1, static_cast<TAGGED>(GetSmall(t))}
                                       : std::vector<TAGGED>(TagToSTR(t), TagToSTR(t) + BoxWords(*TagToSTR(t)));
    const int base = 2 + static_cast<int>(rng() % 35);
    std::string s = bn_to_string(b.data(), base);
    std::vector<TAGGED> z(s.size() + 8);
    ASSERT_EQ(bn_from_string(s.c_str(), z.data(), z.data() + z.size(), base), 0);
    std::size_t n = 0;
    bn_to_bytes(z.data(), nullptr, &n);
    std::vector<unsigned char> bytes(n);
    ASSERT_EQ(bn_to_bytes(z.data(), bytes.data(), &n), 1);
    std::vector<TAGGED> back(n / 4 + 4);
    ASSERT_EQ(bn_from_bytes(bytes.data(), n, back.data(), back.data() + back.size()), 0);
    back.resize(BoxWords(back[0]));
    // back came from bn_from_bytes as plain digits. It is cut to the length its header states and
    // given a trailer, so that it can be passed on as a boxed term.
    back.push_back(back[0]);
    const double f = vri_get_float(MakeSTR(back.data()));
    EXPECT_EQ(f, d) << "round trip of " << d << " through base " << base << " text " << s;
  }
}

// The double nearest to a, ties to the even neighbour, +-infinity from
// 2^1024 - 2^970 on: found by measuring the distance to the two doubles
// around |a| exactly, not by rounding bits.
double nearest_double(const Ref &a)
{
  if (is_zero(a))
    return 0.0;
  const std::size_t bits = bit_length(a.m);
  // More than 1024 bits means at least 2^1024, which lies past the rounding limit. It also keeps
  // the exponent passed to ldexp below in range.
  if (bits > 1024)
    return a.neg ? -HUGE_VAL : HUGE_VAL;
  const Ref mag{false, a.m};
  // lo: |a| cut to its top 53 bits, a double at or below |a|.
  bool lost = false;
  const std::size_t cut = bits > 53 ? bits - 53 : 0;
  const mag_t top = shr_mag(a.m, cut, &lost);
  std::uint64_t t = 0;
  for (std::size_t i = top.size(); i-- > 0;)
    t = t << 32 | top[i];
  // t has at most 53 bits, so neither the conversion nor the scaling rounds. If no bits were lost,
  // lo is |a| itself and no choice is needed.
  const double lo = std::ldexp(static_cast<double>(t), static_cast<int>(cut));
  double r = lo;
  if (lost) {
    const double hi = std::nextafter(lo, HUGE_VAL);
    // Above the largest double nextafter gives infinity, which has no digits, so 2^1024 takes its
    // place for measuring the distance.
    const Ref rhi = std::isinf(hi) ? lshift(from_i64(1), 1024) : from_double(hi);
    const int c = cmp(sub(mag, from_double(lo)), sub(rhi, mag));
    std::uint64_t hbits;
    std::memcpy(&hbits, &hi, sizeof hbits);
    const bool hi_even = std::isinf(hi) || (hbits & 1) == 0;
    // For 2^53 + 1, lo is 2^53 and hi is 2^53 + 2, both at distance 1; hi has an odd last bit, so
    // lo wins. Infinity counts as even, so 2^1024 - 2^970 goes up to it.
    r = c < 0 ? lo : c > 0 ? hi : hi_even ? hi : lo;
  }
  return a.neg ? -r : r;
}

// bn_to_double and vri_get_float give the nearest double (ties to even),
// for random values of up to 40 digits (past the double range), values
// that lie on a tie or next to one at every scale, and the cases of
// rounding twice (a tie in the top digits that the lower ones break).
TEST_F(Bignum, ToDoubleRoundsToNearest)
{
  const Ref one = from_i64(1);
  auto pow2 = [&](std::size_t k) { return lshift(one, k); };
  std::vector<Ref> values = {
      add(pow2(53), one),                          // a tie: down to even 2^53
      add(pow2(53), from_i64(3)),                  // a tie: up to even 2^53 + 4
      add(add(pow2(94), pow2(41)), one),           // above a tie hidden in the third digit
      add(pow2(94), pow2(41)),                     // the tie itself: down to even
      sub(pow2(64), one), pow2(63), sub(pow2(63), one),
      add(mul(from_i64(10000000000LL), from_i64(10000000000LL)), one), // 10^20 + 1
      sub(pow2(1024), pow2(970)),                  // halfway to 2^1024: infinity
      sub(sub(pow2(1024), pow2(970)), one),        // just below: the largest double
      pow2(1023), pow2(1024),
  };
  Gen gen(53);
  for (int i = 0; i < random_rounds(2000); i++)
    values.push_back(gen.value(40));
  std::mt19937 rng(59);
  for (int i = 0; i < random_rounds(2000); i++) {
    // m * 2^k + 2^(k-1) + d: on a tie for d = 0, beside it otherwise.
    const std::size_t k = 1 + rng() % 1000;
    // The set bit 52 makes m exactly 53 bits long, so 2^(k-1) is half a unit in its last place and
    // the sum falls halfway between two doubles.
    const Ref m = from_i64(static_cast<std::int64_t>((std::uint64_t{rng()} << 21 ^ rng()) | (std::uint64_t{1} << 52)));
    const Ref d = from_i64(static_cast<int>(rng() % 3) - 1);
    values.push_back(add(add(lshift(m, k), pow2(k - 1)), d));
  }
  // n is fixed before the loop because the vector grows while its first half is being negated.
  for (std::size_t i = 0, n = values.size(); i < n; i++)
    values.push_back(neg(values[i]));
  for (const Ref &a : values) {
    const std::vector<TAGGED> b = box_of(a);
    const double want = nearest_double(a);
    EXPECT_EQ(bn_to_double(b.data()), want) << show(a);
    // Not minimal: a sign digit more.
    std::vector<TAGGED> loose = b;
    // BoxWords gives the position just after the last digit. The added digit repeats the sign, all
    // ones or all zeros, so the value stays the same while the header must count one digit more.
    loose.insert(loose.begin() + static_cast<std::ptrdiff_t>(BoxWords(b[0])), a.neg ? 0xFFFFFFFFu : 0u);
    loose[0] = BoxHeader(BoxPayload(b[0]) + 1, false);
    EXPECT_EQ(bn_to_double(loose.data()), want) << "not minimal: " << show(a);
    if (fits_small(a))
      continue;
    // Preset to -1 so that the checks below can tell a recorded error from none; a leftover from
    // an earlier value would blur that.
    g_error_type = -1;
    const double f = vri_get_float(box(b));
    if (std::isinf(want)) {
      // Past the double range the two functions differ: bn_to_double returns an infinity, whereas
      // vri_get_float returns NaN and records the error.
      EXPECT_TRUE(std::isnan(f)) << show(a);
      EXPECT_EQ(g_error_type, 263) << "float_overflow recorded for " << show(a);
    } else {
      EXPECT_EQ(f, want) << show(a);
      EXPECT_EQ(g_error_type, -1) << "no error recorded for " << show(a);
    }
  }
}

} // namespace

} // namespace bignum_test
