// The evaluable functions called directly on number terms, the way the
// emulator's general state calls them: boxes on the number stack (one-digit
// temporaries for small values), heap boxes and small integers.  Tables
// give the result's text, or the error recorded (type and culprit) when
// the function returns 0; float results that depend on the platform's last
// bit are checked numerically.  Also: the numeric comparisons with mixed
// representations, globalize_numbers and wam_store_variable.
//
// No emulator runs here: raising an error only places the registers (the
// goal in X0), which the tests read back.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bignum.h"
#include "database_fixture.h"
#include "errors.h"
#include "eval_functions.h"
#include "numstack.h"
#include "sparse_box.h"
#include "term_text.h"

namespace eval_functions_test {

namespace {

// The helpers differ in where a number lives, which is what many tests depend on: tl and tf make
// temporaries on the number stack, hi makes a small integer or a heap box, and num makes a box in
// memory owned by the fixture. A function under test must accept them all alike.
struct EvalFunctions : DatabaseFixture {
  // One-digit temporary, as the emulator boxes a 32-bit value.
  TAGGED tl(VR_INTEGER v) { return make_temp_long(w, v); }
  TAGGED tf(double d) { return make_temp_float(w, d); }
  // Takes the representation from the value: 2^40 becomes a heap box, while a value in the small
  // range needs no box.
  TAGGED hi(VR_int64 v) { return make_integer_term(w, v); }
  TAGGED hf(double d) { return make_float(w, d); }
  // An integer of any length from its decimal text, in a box of the test's.
  std::deque<std::vector<TAGGED>> boxes;
  // Converts into a buffer of 64 words, then trims it to the box's real size and adds a copy of
  // the header as trailer, the layout a heap box has. The term stays usable until the fixture is
  // destroyed.
  TAGGED num(const char *text)
  {
    std::vector<TAGGED> b(64);
    EXPECT_EQ(bn_from_string(text, b.data(), b.data() + b.size(), 10), 0) << text;
    b.resize(BoxWords(b[0]));
    b.push_back(b[0]);
    // The term returned below points into this vector's storage. Moving the vector keeps that
    // storage, and push_back on a deque leaves the existing elements in place, so terms from
    // earlier calls remain valid.
    boxes.push_back(std::move(b));
    return MakeSTR(boxes.back().data());
  }
  // 2^k, a temporary.
  TAGGED shifted(int k) { return fu2_left_shift(w, tl(1), tl(k)); }

  // The result's text, or error(Type,Culprit) after a 0.
  std::string text(TAGGED r)
  {
    // A result of 0 means failure, with the details in the globals. They keep their values until
    // the next error, so callers reset g_error_type before each call.
    if (r == 0)
      return "error(" + std::to_string(g_error_type) + "," + term_to_text(g_culprit) + ")";
    return term_to_text(r);
  }
  // Reads the double out of a float box. For anything else it returns a number far from every
  // expected value, so the caller's comparison fails as well and no wrong memory is read.
  double value(TAGGED r)
  {
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value;
    // the test below it does the early exit instead.
    EXPECT_NE(r, 0u);
    if (r == 0 || !IsStructure(r) || !BoxIsFloat(*TagToSTR(r)))
      return -12345.0;
    double d;
    // The double begins one word after the header and may not be aligned for a double, so its
    // bytes are copied and not read through a cast pointer.
    std::memcpy(&d, TagToSTR(r) + 1, sizeof d);
    return d;
  }
  bool on_heap(TAGGED t) const
  {
    // The heap is the half-open range from heap_start to global_top, so a box starting exactly at
    // the top is not on it.
    return IsStructure(t) && TagToSTR(t) >= w->heap_start && TagToSTR(t) < w->global_top;
  }
};

TEST_F(EvalFunctions, ResultTable)
{
  // The cosine of pi is -1, which gives pi without a platform constant.
  const double pi = std::acos(-1.0);
  struct fn_case {
    const char *what;
    // Deferred in a lambda, so operands are built and the function runs only when the loop reaches
    // the case, after the error type has been reset.
    std::function<TAGGED()> call;
    const char *expected;
  };
  // Small integers run from -268435456 to 268435455, so several cases step just over that limit or
  // over 2^31. Integer division truncates: -7 // 2 is -3. With 2^40 = 3 * 366503875925 + 1, -2^40
  // rem 3 is -1, while mod takes the divisor's sign and gives 2. Rounding sends halves upwards:
  // 2.5 gives 3 and -2.5 gives -2. A negative count shifts the other way, so 1 << -1 is 0.
  std::vector<fn_case> cases = {
      {"small limit + 1 on temporaries", [&] { return fu2_add(w, tl(268435455), tl(1)); }, "268435456"},
      {"small + small", [&] { return fu2_add(w, MakeSmall_checked(1), MakeSmall_checked(2)); }, "3"},
      {"2^31 - 1 + 1", [&] { return fu2_add(w, tl(INT32_MAX), tl(1)); }, "2147483648"},
      {"float + integer", [&] { return fu2_add(w, tf(0.5), tl(2)); }, "2.5"},
      {"bignum - bignum to small", [&] { return fu2_subtract(w, hi(1LL << 40), hi(1LL << 40)); }, "0"},
      {"bignum * small", [&] { return fu2_multiply(w, hi(1LL << 40), tl(-3)); }, "-3298534883328"},
      {"-(0)", [&] { return fu1_minus(w, tl(0)); }, "0"},
      {"-(-2^31)", [&] { return fu1_minus(w, tl(INT32_MIN)); }, "2147483648"},
      {"-(2.5)", [&] { return fu1_minus(w, tf(2.5)); }, "-2.5"},
      {"abs(-2^31)", [&] { return fu1_abs(w, tl(INT32_MIN)); }, "2147483648"},
      {"abs(-2.0)", [&] { return fu1_abs(w, tf(-2.0)); }, "2.0"},
      {"sign of a one-digit 0", [&] { return fu1_sign(w, tl(0)); }, "0"},
      {"sign(-3)", [&] { return fu1_sign(w, tl(-3)); }, "-1"},
      {"sign(-2^40)", [&] { return fu1_sign(w, hi(-(1LL << 40))); }, "-1"},
      {"sign(NaN)", [&] { return fu1_sign(w, tf(NAN)); }, "0.0"},
      {"msb of a one-digit 0", [&] { return fu1_msb(w, tl(0)); }, "error(1026,0)"},
      {"msb(1)", [&] { return fu1_msb(w, tl(1)); }, "0"},
      {"msb(2^40)", [&] { return fu1_msb(w, hi(1LL << 40)); }, "40"},
      {"msb(1.0)", [&] { return fu1_msb(w, tf(1.0)); }, "error(1025,1.0)"},
      {"\\(-1)", [&] { return fu1_complement(w, tl(-1)); }, "0"},
      {"integer(-2.7)", [&] { return fu1_integer(w, tf(-2.7)); }, "-2"},
      {"integer(-1.0e20)", [&] { return fu1_integer(w, tf(-1.0e20)); }, "-100000000000000000000"},
      {"integer(nan)", [&] { return fu1_integer(w, tf(NAN)); }, "error(771,+nan)"},
      {"integer(2^40) unchanged", [&] { return fu1_integer(w, hi(1LL << 40)); }, "1099511627776"},
      {"float(2^40)", [&] { return fu1_float(w, hi(1LL << 40)); }, "1099511627776.0"},
      {"round(2.5)", [&] { return fu1_round(w, tf(2.5)); }, "3"},
      {"round(-2.5)", [&] { return fu1_round(w, tf(-2.5)); }, "-2"},
      {"round(-268435456.4) at the small limit", [&] { return fu1_round(w, tf(-268435456.4)); }, "-268435456"},
      {"round(268435455.5) just past it", [&] { return fu1_round(w, tf(268435455.5)); }, "268435456"},
      {"round(3) is a type error", [&] { return fu1_round(w, tl(3)); }, "error(2049,3)"},
      {"ceiling(-0.5)", [&] { return fu1_ceiling(w, tf(-0.5)); }, "0"},
      {"floor(-1.0e10)", [&] { return fu1_floor(w, tf(-1.0e10)); }, "-10000000000"},
      {"truncate(inf)", [&] { return fu1_truncate(w, tf(HUGE_VAL)); }, "error(771,+inf)"},
      {"float_integer_part(2.5)", [&] { return fu1_float_integer_part(w, tf(2.5)); }, "2.0"},
      {"float_fractional_part(1)", [&] { return fu1_float_fractional_part(w, tl(1)); }, "error(2049,1)"},
      {"7 / 0 names the integer", [&] { return fu2_divide(w, tl(7), tl(0)); }, "error(770,0)"},
      {"1 / -0.0", [&] { return fu2_divide(w, tl(1), tf(-0.0)); }, "error(770,-0.0)"},
      {"7 / 2", [&] { return fu2_divide(w, tl(7), tl(2)); }, "3.5"},
      {"-7 // 2", [&] { return fu2_idivide(w, tl(-7), tl(2)); }, "-3"},
      {"2^40 // 0", [&] { return fu2_idivide(w, hi(1LL << 40), tl(0)); }, "error(770,0)"},
      {"7.0 // 2.0 names the first", [&] { return fu2_idivide(w, tf(7.0), tf(2.0)); }, "error(1025,7.0)"},
      {"-2^40 mod 3", [&] { return fu2_modulus(w, hi(-(1LL << 40)), tl(3)); }, "2"},
      {"-2^40 rem 3", [&] { return fu2_remainder(w, hi(-(1LL << 40)), tl(3)); }, "-1"},
      {"5 mod -3", [&] { return fu2_modulus(w, tl(5), tl(-3)); }, "-1"},
      {"max(NaN, 1.0)", [&] { return fu2_maximum(w, tf(NAN), tf(1.0)); }, "+nan"},
      {"min(1.0, NaN)", [&] { return fu2_minimum(w, tf(1.0), tf(NAN)); }, "+nan"},
      {"max(3, 2.0) is a float", [&] { return fu2_maximum(w, tl(3), tf(2.0)); }, "3.0"},
      {"max(2^40, 1.0e12) is a float", [&] { return fu2_maximum(w, hi(1LL << 40), tf(1.0e12)); }, "1099511627776.0"},
      {"min(3, 2.5) is the float", [&] { return fu2_minimum(w, tl(3), tf(2.5)); }, "2.5"},
      {"min(1, 1.0): a tie gives the right operand", [&] { return fu2_minimum(w, tl(1), tf(1.0)); }, "1.0"},
      {"min(1.0, 1): a tie gives the right operand, as a float", [&] { return fu2_minimum(w, tf(1.0), tl(1)); }, "1.0"},
      {"max(1.0, NaN)", [&] { return fu2_maximum(w, tf(1.0), tf(NAN)); }, "+nan"},
      {"max(NaN, 1)", [&] { return fu2_maximum(w, tf(NAN), tl(1)); }, "+nan"},
      {"min(-2^40, 5)", [&] { return fu2_minimum(w, hi(-(1LL << 40)), tl(5)); }, "-1099511627776"},
      {"2^40 /\\ -1", [&] { return fu2_and(w, hi(1LL << 40), tl(-1)); }, "1099511627776"},
      {"2^40 \\/ 1", [&] { return fu2_or(w, hi(1LL << 40), tl(1)); }, "1099511627777"},
      {"1 \\ 2.0", [&] { return fu2_xor(w, tl(1), tf(2.0)); }, "error(1025,2.0)"},
      {"1 << 40", [&] { return fu2_left_shift(w, tl(1), tl(40)); }, "1099511627776"},
      {"2^40 >> 38", [&] { return fu2_right_shift(w, hi(1LL << 40), tl(38)); }, "4"},
      {"-1 >> 100", [&] { return fu2_right_shift(w, tl(-1), tl(100)); }, "-1"},
      {"1 << -1", [&] { return fu2_left_shift(w, tl(1), tl(-1)); }, "0"},
      {"1 << 2^32", [&] { return fu2_left_shift(w, tl(1), hi(1LL << 32)); }, "error(1027,4294967296)"},
      {"0 << 2^30", [&] { return fu2_left_shift(w, tl(0), tl(1 << 30)); }, "0"},
      {"gcd(-12, 18)", [&] { return fu2_gcd(w, tl(-12), tl(18)); }, "6"},
      {"gcd(0, -5)", [&] { return fu2_gcd(w, tl(0), tl(-5)); }, "5"},
      {"gcd(-2^28, 0): the magnitude leaves the small range", [&] { return fu2_gcd(w, MakeSmall_checked(SMALL_MIN), tl(0)); },
       "268435456"},
      {"gcd(2^31, 0)", [&] { return fu2_gcd(w, hi(2147483648LL), tl(0)); }, "2147483648"},
      {"gcd(2^40, 2^35 * 3)", [&] { return fu2_gcd(w, hi(1LL << 40), hi(3LL << 35)); }, "34359738368"},
      {"gcd(2.0, 4)", [&] { return fu2_gcd(w, tf(2.0), tl(4)); }, "error(1025,2.0)"},
      {"(-8) ** 3.0", [&] { return fu2_power(w, tl(-8), tf(3.0)); }, "-512.0"},
      {"(-8) ** NaN", [&] { return fu2_power(w, tl(-8), tf(NAN)); }, "error(4610,-8)"},
      {"0 ** -1", [&] { return fu2_power(w, tl(0), tl(-1)); }, "error(519,-1)"},
      {"0.0 ** -0.5", [&] { return fu2_power(w, tf(0.0), tf(-0.5)); }, "error(519,-0.5)"},
      {"0 ** 0", [&] { return fu2_power(w, tl(0), tl(0)); }, "1.0"},
      {"exp(0, -1) has its own name", [&] { return fu2_exp(w, tl(0), tl(-1)); }, "error(519,-1)"},
      {"log(0, 8)", [&] { return fu2_log(w, tl(0), tl(8)); }, "error(4354,0)"},
      {"log(2, -1)", [&] { return fu2_log(w, tl(2), tl(-1)); }, "error(4610,-1)"},
      {"log(2, 0)", [&] { return fu2_log(w, tl(2), tl(0)); }, "error(519,0)"},
      {"log(0)", [&] { return fu1_log(w, tl(0)); }, "error(519,0)"},
      {"log(-1)", [&] { return fu1_log(w, tl(-1)); }, "error(4610,-1)"},
      {"sqrt(-2)", [&] { return fu1_sqrt(w, tl(-2)); }, "error(4610,-2)"},
      {"atan2(0.0, -0.0) is pi", [&] { return fu2_atan2(w, tf(0.0), tf(-0.0)); }, "3.141592653589793"},
      {"atan2(0, 0) is 0.0", [&] { return fu2_atan2(w, tl(0), tl(0)); }, "0.0"},
      {"atan2(-0.0, 1)", [&] { return fu2_atan2(w, tf(-0.0), tl(1)); }, "-0.0"},
      {"sqrt(-0.0) is allowed", [&] { return fu1_sqrt(w, tf(-0.0)); }, "-0.0"},
      {"asin(NaN) passes", [&] { return fu1_asin(w, tf(NAN)); }, "+nan"},
      {"acos(-1.5)", [&] { return fu1_acos(w, tf(-1.5)); }, "error(3586,-1.5)"},
      {"asin(1.0)", [&] { return fu1_asin(w, tf(1.0)); }, "1.5707963267948966"},
      {"atanh(-1)", [&] { return fu1_atanh(w, tl(-1)); }, "-inf"},
      {"atanh(1.5)", [&] { return fu1_atanh(w, tf(1.5)); }, "error(3586,1.5)"},
      {"acoth(-1)", [&] { return fu1_acoth(w, tl(-1)); }, "-inf"},
      {"acoth(0.5)", [&] { return fu1_acoth(w, tf(0.5)); }, "error(3842,0.5)"},
      {"acosh(1)", [&] { return fu1_acosh(w, tl(1)); }, "0.0"},
      {"inf", [&] { return fu0_inf(w); }, "error(1538,inf)"},
      {"nan", [&] { return fu0_nan(w); }, "error(1538,nan)"},
  };
  for (const fn_case &c : cases) {
    // Reset so that an error type left by an earlier case cannot pass for the one expected here.
    g_error_type = -1;
    EXPECT_EQ(text(c.call()), c.expected) << c.what;
  }

  // acot2 follows the quadrant of both signs: for (-1, -1) the result is pi/4 - pi, or -3pi/4,
  // where acot of the quotient 1 would give pi/4. For acoth(2) the expected value uses the
  // identity acoth(x) = atanh(1/x).
  struct float_case {
    const char *what;
    std::function<TAGGED()> call;
    // Mostly computed with the C++ library at run time, so the expected value carries the same
    // platform's rounding.
    double expected;
  } floats[] = {
      {"acot(0)", [&] { return fu1_acot(w, tl(0)); }, pi / 2},
      {"acot(-1) lies in (0, pi)", [&] { return fu1_acot(w, tl(-1)); }, 3 * pi / 4},
      {"acot(1)", [&] { return fu1_acot(w, tl(1)); }, pi / 4},
      {"acot2(1, 1)", [&] { return fu2_acot2(w, tl(1), tl(1)); }, pi / 4},
      {"acot2(-1, -1)", [&] { return fu2_acot2(w, tl(-1), tl(-1)); }, pi / 4 - pi},
      {"atan2(1, 0)", [&] { return fu2_atan2(w, tl(1), tl(0)); }, pi / 2},
      {"log(2, 8)", [&] { return fu2_log(w, tl(2), tl(8)); }, 3.0},
      {"cot(1)", [&] { return fu1_cot(w, tl(1)); }, 1 / std::tan(1.0)},
      {"coth(1)", [&] { return fu1_coth(w, tl(1)); }, 1 / std::tanh(1.0)},
      {"asinh(1)", [&] { return fu1_asinh(w, tl(1)); }, std::asinh(1.0)},
      {"acosh(2)", [&] { return fu1_acosh(w, tl(2)); }, std::acosh(2.0)},
      {"atanh(0.5)", [&] { return fu1_atanh(w, tf(0.5)); }, std::atanh(0.5)},
      {"acoth(2)", [&] { return fu1_acoth(w, tl(2)); }, std::atanh(0.5)},
      {"sin(2^40) converts the bignum", [&] { return fu1_sin(w, hi(1LL << 40)); }, std::sin(1099511627776.0)},
  };
  // The tolerance of 1e-12 is absolute. It leaves room for differences in the last bits, as these
  // results are all of small magnitude.
  for (const float_case &c : floats)
    EXPECT_NEAR(value(c.call()), c.expected, 1e-12) << c.what;
}

// Functions that hand back an operand return that very term.
TEST_F(EvalFunctions, UnchangedResultsAreTheOperands)
{
  // three and other_three hold the same value in two separate boxes, so comparing the terms tells
  // which operand came back; comparing their texts could not.
  TAGGED three = tl(3), other_three = tl(3), big = hi(1LL << 40), f = tf(2.0);
  EXPECT_EQ(fu2_maximum(w, three, other_three), other_three) << "a tie gives the right operand";
  EXPECT_EQ(fu2_minimum(w, three, other_three), other_three) << "a tie gives the right operand";
  EXPECT_EQ(fu2_maximum(w, big, three), big);
  EXPECT_EQ(fu1_abs(w, big), big);
  EXPECT_EQ(fu1_integer(w, big), big);
  // A float operand needs no conversion, so no new box is made.
  EXPECT_EQ(fu1_float(w, f), f);
  EXPECT_EQ(fu2_left_shift(w, big, tl(0)), big) << "count 0 returns X";
}

// Numeric comparisons over every mix of representations; a heap box is
// never in the small range, so against a small integer only its sign
// counts.
TEST_F(EvalFunctions, ComparisonTable)
{
  struct cmp_case {
    const char *what;
    // Unlike the lambdas in ResultTable, these operands are built while the table is initialised,
    // so all the temporaries exist together before the first comparison runs.
    TAGGED t, u;
    // One character per function, in the order of the fns array below; changing one order without
    // the other breaks every row. For 1 against 2 the string is 011001: different, less, and not
    // greater.
    const char *relations;  // = =\= < >= > =< as 0/1
  } cases[] = {
      {"small vs small", MakeSmall_checked(1), MakeSmall_checked(2), "011001"},
      {"temporaries", tl(7), tl(7), "100101"},
      {"small vs positive bignum", MakeSmall_checked(5), hi(1LL << 40), "011001"},
      {"negative bignum vs small", hi(-(1LL << 40)), MakeSmall_checked(-5), "011001"},
      {"bignum vs bignum", hi(1LL << 41), hi(1LL << 40), "010110"},
      {"equal bignums", hi(1LL << 40), hi(1LL << 40), "100101"},
      {"float vs integer", tf(1.0), tl(1), "100101"},
      {"float vs bignum", tf(1.0e20), hi(1LL << 40), "010110"},
      // With a float on either side the integer is compared as float/1
      // converts it: 2^53 + 1 rounds to 2^53, 10^20 + 1 to 1.0e20.
      {"2^53 + 1 vs 2^53 as a float", hi((1LL << 53) + 1), tf(9007199254740992.0), "100101"},
      {"2^53 as a float vs 2^53 + 1", tf(9007199254740992.0), hi((1LL << 53) + 1), "100101"},
      {"2^53 + 3 vs 2^53 as a float", hi((1LL << 53) + 3), tf(9007199254740992.0), "010110"},
      {"10^20 + 1 vs 1.0e20", num("100000000000000000001"), tf(1.0e20), "100101"},
      {"2^63 - 1 vs 2^63 as a float", hi(INT64_MAX), tf(9223372036854775808.0), "100101"},
      {"-2^63 - 1 vs -2^63 as a float", num("-9223372036854775809"), tf(-9223372036854775808.0), "100101"},
      {"2^1100 vs the largest float", shifted(1100), tf(DBL_MAX), "010110"},
      {"2^1100 vs infinity", shifted(1100), tf(HUGE_VAL), "100101"},
      {"-2^1100 vs -infinity", fu1_minus(w, shifted(1100)), tf(-HUGE_VAL), "100101"},
      {"2^1100 vs NaN", shifted(1100), tf(NAN), "010000"},
      {"NaN vs 0", tf(NAN), tl(0), "010000"},
      {"0 vs NaN", tl(0), tf(NAN), "010000"},
      {"-0.0 vs 0.0", tf(-0.0), tf(0.0), "100101"},
  };
  // The negated forms are separate functions, and with NaN they are not the opposite of their
  // counterparts: >= and =< are false there too, as the two 0 characters at those places require.
  int (*const fns[])(worker *, TAGGED, TAGGED) = {bu2_equal_to, bu2_not_equal_to, bu2_less_than,
                                                  bu2_not_less_than, bu2_greater_than, bu2_not_greater_than};
  for (const cmp_case &c : cases) {
    std::string got;
    // Builds the six-character string to compare, so a failure shows all relations of the pair at
    // once.
    for (auto fn : fns)
      got += fn(w, c.t, c.u) ? '1' : '0';
    EXPECT_EQ(got, c.relations) << c.what;
  }
}

// A number of more than 2^31 bits (2^2147483648 + 1, sparse: only its
// lowest and its top digit are written): msb gives an index past 2^31, and
// right shifts by counts of 2^31 and more, written either way, keep its
// top bits; a left shift by such a count is refused.
TEST_F(EvalFunctions, BitIndicesPast2To31)
{
  // Digits have 32 bits, and 2^26 digits hold 2^31 bits. One digit more puts its lowest bit at
  // index 2^31 = 2147483648, the first that a signed 32-bit index cannot express. The digits take
  // 256 MB of addresses.
  constexpr unsigned digits = (1u << 26) + 1;
  sparse_box x(digits);
  // Skips the test instead of failing it when the space cannot be had; no digit may be written
  // before this check.
  if (!x.valid())
    GTEST_SKIP() << "no 256 MB of address space";
  x.digit(0) = 1;
  x.digit(digits - 1) = 1;
  // The term refers to the box's own storage, so the digit written further down changes the number
  // that big stands for.
  const TAGGED big = x.term();
  // Shifting 2^2147483648 + 1 right by 2^31 leaves 1, and by one less leaves 2. Counts of 2^32 and
  // 2^70 do not fit in 32 bits and must give 0, not be reduced to their low bits. A right shift by
  // -2^31 is a left shift by 2^31 and is refused as well, with the operand 1 as culprit where the
  // direct left shift names the count.
  struct fn_case {
    const char *what;
    std::function<TAGGED()> call;
    const char *expected;
  } cases[] = {
      {"msb", [&] { return fu1_msb(w, big); }, "2147483648"},
      {"X >> 2^31", [&] { return fu2_right_shift(w, big, hi(1LL << 31)); }, "1"},
      {"X >> (2^31 - 1)", [&] { return fu2_right_shift(w, big, hi((1LL << 31) - 1)); }, "2"},
      {"X << -2^31", [&] { return fu2_left_shift(w, big, tl(INT32_MIN)); }, "1"},
      {"X << -(2^31 + 1)", [&] { return fu2_left_shift(w, big, hi(-(1LL << 31) - 1)); }, "0"},
      {"X >> (2^32 - 1)", [&] { return fu2_right_shift(w, big, hi((1LL << 32) - 1)); }, "0"},
      {"X >> 2^32", [&] { return fu2_right_shift(w, big, hi(1LL << 32)); }, "0"},
      {"X >> 2^70", [&] { return fu2_right_shift(w, big, shifted(70)); }, "0"},
      {"1 << 2^31 is refused", [&] { return fu2_left_shift(w, tl(1), hi(1LL << 31)); }, "error(1027,2147483648)"},
      {"1 >> -2^31 is refused", [&] { return fu2_right_shift(w, tl(1), tl(INT32_MIN)); }, "error(1027,1)"},
  };
  for (const fn_case &c : cases) {
    // As in ResultTable, so that an old error type cannot satisfy one of the two refused shifts.
    g_error_type = -1;
    EXPECT_EQ(text(c.call()), c.expected) << c.what;
  }
  EXPECT_TRUE(bu2_greater_than(w, big, tf(DBL_MAX))) << "beyond every finite float";
  // The digits are in two's complement, so a top digit of 0xFFFFFFFE counts as -2 and makes the
  // number negative. The lowest digit is still 1.
  x.digit(digits - 1) = 0xFFFFFFFEu; // -2^2147483649 + 1
  // Right shifts round down. The number is -2 * 2^(2^31) + 1, so dividing by 2^(2^31) gives
  // slightly more than -2, which rounds down to -2; one more place gives slightly more than -1,
  // which rounds down to -1.
  EXPECT_EQ(text(fu2_right_shift(w, big, hi(1LL << 31))), "-2");
  EXPECT_EQ(text(fu2_left_shift(w, big, hi(-(1LL << 31) - 1))), "-1");
  EXPECT_TRUE(bu2_less_than(w, big, tf(-DBL_MAX)));
}

TEST_F(EvalFunctions, CompareOrdersVariablesFirst)
{
  // a is made before b, and the expected order of the two unbound variables follows that.
  // Variables come before atoms and numbers, whichever side they are on.
  TAGGED a = var(), b = var();
  EXPECT_EQ(fu2_compare(w, a, b), -1);
  EXPECT_EQ(fu2_compare(w, b, a), 1);
  EXPECT_EQ(fu2_compare(w, a, a), 0);
  EXPECT_EQ(fu2_compare(w, a, atom("x")), -1);
  EXPECT_EQ(fu2_compare(w, MakeSmall_checked(1), b), 1);
  EXPECT_EQ(fu2_compare(w, atom("x"), atom("x")), 0);
}

// An error names the operands as they were, copied to the heap: the goal
// is prolog:$eval(prolog:F) and the culprit is a heap term.
TEST_F(EvalFunctions, ErrorsNameHeapCopiesOfTheOperands)
{
  // The heap box is copied to the number stack so that the operand starts off the heap; the
  // assertion below confirms this, as the test would otherwise show nothing about copying.
  TAGGED big = make_temp_large(w, hi(1LL << 40));
  ASSERT_FALSE(on_heap(big));
  EXPECT_EQ(fu2_idivide(w, big, tl(0)), 0u);
  EXPECT_EQ(g_error_type, 770);
  // The inner qualification names the function with its operands and the outer one the '$eval'
  // goal around it. Both operands print by value, so the copy of 2^40 must be complete.
  EXPECT_EQ(term_to_text(deref(w->term[0])), ":(prolog,'$eval'(:(prolog,//(1099511627776,0))))");
  EXPECT_EQ(w->term[1], MakeSmall_checked(1)) << "argument number";
  EXPECT_EQ(g_culprit, MakeSmall_checked(0)) << "a one-digit small value becomes the small integer";

  // acosh is defined from 1 upwards, so 0.5 is refused and becomes the culprit.
  EXPECT_EQ(fu1_acosh(w, tf(0.5)), 0u);
  EXPECT_TRUE(on_heap(g_culprit)) << "the float culprit must outlive the number stack";
  EXPECT_EQ(term_to_text(deref(w->term[0])), ":(prolog,'$eval'(:(prolog,acosh(0.5))))");
}

TEST_F(EvalFunctions, GlobalizeCopiesOnlyWhatIsOffTheHeap)
{
  TAGGED heap_box = hi(1LL << 40);
  // Kept to measure heap use: it must be unchanged after the first call and four cells higher
  // after the second.
  TAGGED *top = w->global_top;
  TAGGED t = 0, u = 0;
  globalize_numbers(w, heap_box, MakeSmall_checked(3), &t, &u);
  EXPECT_EQ(t, heap_box) << "nothing off the heap: nothing moves";
  EXPECT_EQ(u, MakeSmall_checked(3));
  EXPECT_EQ(w->global_top, top);

  // The float copy takes four cells: header, two words for the double, and trailer. The -2 fits a
  // small integer and needs none, so the heap grows by four in all.
  globalize_numbers(w, tf(1.5), tl(-2), &t, &u);
  ASSERT_TRUE(on_heap(t));
  const TAGGED *box = TagToSTR(t);
  EXPECT_EQ(box[0], BOX_FLOAT);
  EXPECT_EQ(box[3], BOX_FLOAT) << "a heap copy carries its trailer";
  EXPECT_EQ(u, MakeSmall_checked(-2));
  EXPECT_EQ(w->global_top, top + 4);

  // Both results are stored through the same pointer, so the order of the two stores decides what
  // is left. INT32_MIN lies below the small range and therefore needs a heap box.
  globalize_numbers(w, MakeSmall_checked(0), tl(INT32_MIN), &u, &u);
  ASSERT_TRUE(on_heap(u)) << "the second operand wins when both go to one place";
  EXPECT_EQ(term_to_text(u), "-2147483648");
}

TEST_F(EvalFunctions, StoreVariable)
{
  // Receives the number of cells wanted when the heap is too short. A return of 0 has two
  // meanings, and this value separates them: nonzero for a shortage, still zero for an error.
  int pad = 0;
  TAGGED heap_box = hi(1LL << 40);
  EXPECT_EQ(wam_store_variable(w, heap_box, &pad), heap_box);
  // A one-digit box whose value is in the small range becomes a plain small integer and takes no
  // heap.
  EXPECT_EQ(wam_store_variable(w, tl(-5), &pad), MakeSmall_checked(-5));

  TAGGED *top = w->global_top;
  // One above the largest small integer, so a box is needed: header, one digit and trailer, three
  // cells.
  TAGGED r = wam_store_variable(w, tl(SMALL_MAX + 1), &pad);
  ASSERT_TRUE(on_heap(r));
  EXPECT_EQ(TagToSTR(r)[0], BOX_INT1);
  EXPECT_EQ(TagToSTR(r)[2], BOX_INT1);
  EXPECT_EQ(w->global_top, top + 3);
  EXPECT_EQ(pad, 0);

  // Not enough room above the copy for the heap's margin: nothing written.
  TAGGED wide = make_temp_large(w, hi(1LL << 40));
  TAGGED *saved = w->global_top;
  // Leaves 1155 free cells below the local stack. 2^40 has two digits, so its copy takes four
  // cells, and with the margin of 1152 the call asks for 1156, one more than there is.
  w->global_top = w->stack_start - (3 + 1152);
  top = w->global_top;
  EXPECT_EQ(wam_store_variable(w, wide, &pad), 0u);
  EXPECT_EQ(pad, 3 + 1153);
  // A refused store must leave the heap top alone, so that the caller can make room and try again
  // with the same operand.
  EXPECT_EQ(w->global_top, top);
  // The cases below build error goals on the heap and need the room back.
  w->global_top = saved;

  // Infinity and NaN cannot be stored as results. Each has its own error type, and the goal names
  // inf or nan as the expression; negative infinity is reported as inf too.
  struct nonfinite {
    double d;
    int type;
    const char *goal;
  } cases[] = {{HUGE_VAL, 263, ":(prolog,'$eval'(inf))"},
               {-HUGE_VAL, 263, ":(prolog,'$eval'(inf))"},
               {NAN, 1031, ":(prolog,'$eval'(nan))"}};
  for (const nonfinite &c : cases) {
    // Cleared for each case, because the shortage above left 1156 in it and the check below relies
    // on zero.
    pad = 0;
    EXPECT_EQ(wam_store_variable(w, tf(c.d), &pad), 0u) << c.d;
    EXPECT_EQ(pad, 0) << "an error, not a heap shortage";
    EXPECT_EQ(g_error_type, c.type) << c.d;
    EXPECT_EQ(term_to_text(deref(w->term[0])), c.goal) << c.d;
  }
}

}  // namespace

} // namespace eval_functions_test
