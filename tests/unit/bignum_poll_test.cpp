// Long bignum operations and the engine's pending events (bignum_poll.cpp).
// With events pending, a long product, division, gcd or text conversion is
// abandoned, its operands as they were and its work areas given back, and
// started again it gives its exact result.  The same operation started
// again is abandoned only after twice as many looks as the time before, so
// events that never stop the computation cannot keep it from ending; after
// an event run that stopped the computation it is a new one again.
// Nothing is abandoned without pending events (nor with the interrupt
// limit cleared and nothing queued), with events disabled, without
// $resume/7, for a short operation, for a conversion whose caller did not
// ask, or once every record is taken.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "atoms.h"
#include "bignum.h"
#include "bignum_impl.h"
#include "bignum_ref.h"
#include "datadefs.h"
#include "fli.h"
#include "memman.h"
#include "numstack.h"
#include "preds.h"
#include "terms.h"
#include "worker.h"

namespace bignum_poll_test {

using namespace bnref;
using bn_detail::bn_poll;
using bn_detail::POLL_WORK;

namespace {

constexpr int ABANDONED = -(BN_ABANDONED + 65536); /* bn_call's error word */

char resume_stand_in; /* the look only asks whether $resume/7 exists */

// n digits of a fixed pseudo-random pattern (seed apart), top digit set.
Ref pattern(unsigned n, std::uint32_t seed, bool negative = false)
{
  Ref r;
  r.neg = negative;
  std::uint32_t s = seed * 2654435761u + 12345;
  for (unsigned i = 0; i < n; i++) {
    s = s * 1664525u + 1013904223u;
    r.m.push_back(s ^ (s >> 15));
  }
  r.m.back() |= 0x40000000u;
  return r;
}

struct BignumPoll : ::testing::Test {
  worker w{};
  worker *saved_self = nullptr;
  definition *saved_resume = nullptr;
  std::deque<std::vector<TAGGED>> boxes;
  TAGGED *mark = nullptr;

  void SetUp() override
  {
    ASSERT_EQ(memman_init(), 0);
    numstack_init(&w);
    saved_self = self;
    self = &w;
    saved_resume = preds.resume;
    preds.resume = reinterpret_cast<definition *>(&resume_stand_in);
    ASSERT_EQ(event_queue_init(), 0);
    post();
    bn_detail::forget_abandons();
  }
  // An event queued, the interrupt limit cleared as posting leaves it.
  static int quiet_event(void *) { return 1; }
  void post() { ASSERT_EQ(VR_event(quiet_event, nullptr), 1); }
  // The queue emptied (made anew), the limit left as it is.
  static void drain()
  {
    event_queue_remove();
    ASSERT_EQ(event_queue_init(), 0);
  }
  void TearDown() override
  {
    bn_detail::forget_abandons();
    event_queue_remove();
    preds.resume = saved_resume;
    numstack_deinit();
    self = saved_self;
    mm_free_numstack_hook = nullptr;
    mm_init_numstack_hook = nullptr;
    atom_buffer_remove();
    memman_deinit();
  }

  TAGGED term(const Ref &r)
  {
    std::vector<TAGGED> v = box_of(r);
    v.push_back(v[0]);
    boxes.push_back(std::move(v));
    return MakeSTR(boxes.back().data());
  }
  static std::vector<TAGGED> words(TAGGED t)
  {
    const TAGGED *p = TagToSTR(t);
    return std::vector<TAGGED>(p, p + BoxWords(p[0]) + 1);
  }
  // A result's words (a small integer as itself).
  static std::vector<TAGGED> value(TAGGED t)
  {
    if (IsSmall(t))
      return {t};
    const TAGGED *p = TagToSTR(t);
    return std::vector<TAGGED>(p, p + BoxWords(p[0]));
  }
  // The routine's result with no events pending: what an abandoned
  // operation must give in the end.  (The routines' results themselves
  // are checked against the reference in bignum_test.cpp.)
  std::vector<TAGGED> whole(bn_routine f, TAGGED x, TAGGED y)
  {
    TAGGED limit = 0, r;
    w.int_heap_warn = &limit;
    const int e = attempt(f, x, y, &r);
    w.int_heap_warn = nullptr;
    EXPECT_EQ(e, 0);
    return value(r);
  }

  // One call through bn_call: its error word (0 done, ABANDONED), the
  // result in *r.  The number stack goes back to where it was first.
  int attempt(bn_routine f, TAGGED x, TAGGED y, TAGGED *r)
  {
    if (mark == nullptr)
      mark = w.numstack_top;
    numstack_trim(&w, mark);
    int error = 12345;
    *r = bn_call(&w, f, x, y, &error);
    return error;
  }

  // Attempts until one ends, each abandon with its operands unchanged;
  // the looks each abandoned attempt made, in order.
  std::vector<unsigned> until_done(bn_routine f, TAGGED x, TAGGED y, TAGGED *r)
  {
    const std::vector<TAGGED> x0 = words(x), y0 = words(y);
    std::vector<unsigned> looks;
    for (int i = 0; i < 40; i++) {
      const int e = attempt(f, x, y, r);
      EXPECT_EQ(words(x), x0) << "the first operand after attempt " << i + 1;
      EXPECT_EQ(words(y), y0) << "the second operand after attempt " << i + 1;
      if (e != ABANDONED) {
        EXPECT_EQ(e, 0);
        return looks;
      }
      EXPECT_EQ(*r, 0u);
      looks.push_back(bn_poll.looks);
    }
    ADD_FAILURE() << "abandoned forty times";
    return looks;
  }
};

// Each attempt of the same operation is given twice the looks of the one
// before (1, 2, 4, ...); an operation of some nine looks ends at the
// fifth, with the product of the operands, whose negations it undid.
TEST_F(BignumPoll, AbandonedAgainAfterTwiceTheLooksThenExact)
{
  const TAGGED x = term(pattern(3000, 1, true)), y = term(pattern(3000, 2, true));
  const std::vector<TAGGED> want = whole(bn_multiply, x, y);
  TAGGED r;
  const std::vector<unsigned> looks = until_done(bn_multiply, x, y, &r);
  EXPECT_EQ(looks, (std::vector<unsigned>{1, 2, 4, 8}));
  EXPECT_EQ(value(r), want);
}

// After an event run that stopped the computation, the same operands make
// a new operation, abandoned at its first look.
TEST_F(BignumPoll, StoppedEventRunMakesTheNextOneNew)
{
  const TAGGED x = term(pattern(2000, 3)), y = term(pattern(2000, 4, true));
  TAGGED r;
  ASSERT_EQ(attempt(bn_multiply, x, y, &r), ABANDONED);
  EXPECT_EQ(bn_poll.looks, 1u);
  event_runs_stopped++;
  ASSERT_EQ(attempt(bn_multiply, x, y, &r), ABANDONED);
  EXPECT_EQ(bn_poll.looks, 1u) << "a new operation, not a retry given two looks";
  ASSERT_EQ(attempt(bn_multiply, x, y, &r), ABANDONED);
  EXPECT_EQ(bn_poll.looks, 2u);
}

// Every condition that keeps a long product whole, one at a time; and a
// short product with events pending.
TEST_F(BignumPoll, NothingAbandonedWithoutCause)
{
  TAGGED dummy_limit = 0;
  struct condition {
    const char *name;
    void (*set)(worker *w, TAGGED *limit);
    unsigned digits;
  };
  const condition cases[] = {
      {"no events pending (the interrupt limit in place)", [](worker *w, TAGGED *l) { w->int_heap_warn = l; }, 2000},
      {"the interrupt limit cleared with nothing queued (a stack moved)", [](worker *, TAGGED *) { drain(); },
       2000},
      {"events disabled", [](worker *w, TAGGED *) { w->events_disabled = 1; }, 2000},
      {"no $resume/7", [](worker *, TAGGED *) { preds.resume = nullptr; }, 2000},
      {"a short product (below POLL_WORK)", [](worker *, TAGGED *) {}, 500},
  };
  static_assert(500 * 500 < POLL_WORK && 2000 * 2000 > 2 * POLL_WORK);
  for (const condition &c : cases) {
    drain();
    post();
    w.events_disabled = 0;
    preds.resume = reinterpret_cast<definition *>(&resume_stand_in);
    c.set(&w, &dummy_limit);
    const TAGGED x = term(pattern(c.digits, 5)), y = term(pattern(c.digits, 6, true));
    TAGGED r;
    EXPECT_EQ(attempt(bn_multiply, x, y, &r), 0) << c.name;
    EXPECT_NE(r, 0u) << c.name;
  }
}

// Eight operations abandoned and not yet ended fill the records: a ninth
// goes to its end; once an event run stopped the computation, the records
// are free again.
TEST_F(BignumPoll, FullRecordsLetNewOperationsEnd)
{
  TAGGED r;
  for (std::uint32_t i = 0; i < 8; i++)
    ASSERT_EQ(attempt(bn_multiply, term(pattern(1500, 10 + i)), term(pattern(1500, 30 + i)), &r), ABANDONED) << i;
  const TAGGED x = term(pattern(1500, 50)), y = term(pattern(1500, 51));
  ASSERT_EQ(attempt(bn_multiply, x, y, &r), 0);
  event_runs_stopped++;
  EXPECT_EQ(attempt(bn_multiply, x, y, &r), ABANDONED);
}

// The other long routines of bn_call, each abandoned at least once and
// then exact: quotient, remainder and modulus of a negative dividend, and
// gcd (a long chain of steps, the operands' common factor of some hundred
// digits found in the end).
TEST_F(BignumPoll, DivisionAndGcdAbandonedThenExact)
{
  const TAGGED u = term(pattern(4000, 7, true)), v = term(pattern(1500, 8));
  const std::pair<const char *, bn_routine> divisions[] = {
      {"quotient", bn_quotient}, {"remainder", bn_remainder}, {"modulus", bn_modulus}};
  for (const auto &[name, f] : divisions) {
    const std::vector<TAGGED> want = whole(f, u, v);
    TAGGED r;
    EXPECT_FALSE(until_done(f, u, v, &r).empty()) << name;
    EXPECT_EQ(value(r), want) << name;
  }
  const Ref g = pattern(100, 9);
  const TAGGED gp = term(mul(g, pattern(1100, 10))), gq = term(neg(mul(g, pattern(1000, 11))));
  const std::vector<TAGGED> want = whole(bn_gcd, gp, gq);
  EXPECT_GE(want.size(), 101u) << "the common factor";
  TAGGED r;
  EXPECT_FALSE(until_done(bn_gcd, gp, gq, &r).empty());
  EXPECT_EQ(value(r), want);
}

// gcd of consecutive Fibonacci numbers of 700 digits: their product is
// below a look's work, Euclid's steps, one per bit, are forty times more;
// abandoned, then 1.
TEST_F(BignumPoll, GcdOfShortOperandsWithManyStepsLooks)
{
  Ref a = from_i64(0), b = from_i64(1);
  while (b.m.size() < 700) {
    Ref c = add(a, b);
    a = b;
    b = c;
  }
  ASSERT_LT(a.m.size() * b.m.size(), static_cast<std::size_t>(POLL_WORK));
  const TAGGED x = term(b), y = term(neg(a));
  TAGGED r;
  EXPECT_FALSE(until_done(bn_gcd, x, y, &r).empty());
  EXPECT_EQ(r, MakeSmall_checked(1));
}

// Both text conversions, number to text by the simple loop and by divide
// and conquer, text to number by divide and conquer: abandoned when asked
// (the number-to-text work areas given back), exact once they end, and
// never abandoned when not asked.
TEST_F(BignumPoll, TextConversionsAbandonedOnlyWhenAsked)
{
  std::size_t &bin = eglobal->mm.mm_bins[MM_BIN_ATOM_BUFFER];
  for (unsigned digits : {1500u, 12000u}) { /* to text simply, divide and conquer */
    const std::vector<TAGGED> box = box_of(pattern(digits, 11, true));
    const std::string text = bn_to_string(box.data(), 10); /* not asked: whole */
    ASSERT_GT(text.size(), 9u * digits) << digits;
    const std::size_t held = bin;
    bool abandoned = false;
    int abandons = 0;
    const char *s;
    while ((s = bn_to_string(box.data(), 10, &abandoned)) == nullptr) {
      ASSERT_TRUE(abandoned) << digits;
      EXPECT_EQ(bin, held) << digits << " digits: every work area given back";
      ASSERT_LT(++abandons, 40);
    }
    EXPECT_FALSE(abandoned);
    EXPECT_GT(abandons, 0) << digits;
    EXPECT_EQ(std::string(s), text) << digits;

    std::vector<TAGGED> z(8);
    int rc = bn_from_string(text.c_str(), z.data(), z.data() + z.size(), 10); /* not asked */
    ASSERT_GT(rc, 0) << digits;
    z.resize(static_cast<std::size_t>(rc));
    ASSERT_EQ(bn_from_string(text.c_str(), z.data(), z.data() + z.size(), 10), 0) << digits;
    EXPECT_EQ(std::vector<TAGGED>(z.begin(), z.begin() + BoxWords(z[0])), box) << digits;
    abandons = 0;
    while ((rc = bn_from_string(text.c_str(), z.data(), z.data() + z.size(), 10, true)) == -BN_ABANDONED)
      ASSERT_LT(++abandons, 40);
    ASSERT_EQ(rc, 0) << digits;
    if (digits > 1500) { /* the shorter text takes less than a look's work */
      EXPECT_GT(abandons, 0) << digits;
    }
    EXPECT_EQ(std::vector<TAGGED>(z.begin(), z.begin() + BoxWords(z[0])), box) << digits;
  }
}

} // namespace

} // namespace bignum_poll_test
