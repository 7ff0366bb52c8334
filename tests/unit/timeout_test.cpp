// The CPU-time timer of the timeout resource, seen through getitimer: the
// allowance rounded up to whole clock ticks (and never below one tick and
// a millisecond), the earlier of an enclosing expiry and the allowance,
// an enclosing expiry already passed, and the timer disarmed by stopping
// and by a start with no limit at all.  The Prolog side (time_out/3,4) is
// tests/prolog/timeout.pl.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/time.h>
#include <time.h>

#include "fli.h"
#include "globref.h"
#include "runtime_fixture.h"
#include "timeout.h"
#include "worker.h"

namespace timeout_test {

namespace {

using Timeout = RuntimeFixture;

// The kernel rounds an interval up to its own tick (a few milliseconds).
constexpr long kernel_slack_us = 10000;

// The process's CPU time in microseconds (user and system: at least what
// the timer, which counts user time, has counted down meanwhile).
long cpu_usec()
{
  struct timespec t;
  EXPECT_EQ(::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t), 0);
  return static_cast<long>(t.tv_sec * 1000000L + t.tv_nsec / 1000);
}

long armed_usec()
{
  struct itimerval v;
  EXPECT_EQ(::getitimer(ITIMER_VIRTUAL, &v), 0);
  return v.it_value.tv_sec * 1000000L + v.it_value.tv_usec;
}

// A term reference holding an integer, or the atom off for a negative n.
VR_term_ref term(long n)
{
  const VR_term_ref t = VR_new_term_ref();
  if (n < 0)
    VR_put_atom(t, VR_atom_from_string("off"));
  else
    VR_put_integer(t, n);
  return t;
}

TEST_F(Timeout, ArmedForTheAllowanceInWholeTicksAndDisarmedByStopping)
{
  const long cps = to_clocks_per_second();
  ASSERT_GT(cps, 0);
  const long tick_us = 1000000L / cps;
  const VR_term_ref mark = VR_new_term_refs(0);
  struct {
    long limit_ms;
    long expected_us; // the value armed, to within the CPU time used since
  } cases[] = {
      {1500, 1500000},
      {5, 2 * tick_us},   // below a tick: one tick and a millisecond, rounded up
      {10, 2 * tick_us},  // a whole tick is raised too
      {25, 3 * tick_us},  // rounded up to whole ticks
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.limit_ms);
    const long before = cpu_usec();
    ASSERT_EQ(to_start_timer_a(term(-1), term(c.limit_ms)), 0);
    const long armed = armed_usec();
    // On a slow or busy machine (the sanitizers under an emulator) the
    // timer may have counted down more than a tick before it is read.
    const long used = cpu_usec() - before;
    EXPECT_LE(armed, c.expected_us + kernel_slack_us);
    EXPECT_GT(armed, c.expected_us - tick_us - used);
    const VR_term_ref expiry = to_stop_timer_a();
    EXPECT_TRUE(VR_is_integer(expiry));
    EXPECT_EQ(armed_usec(), 0) << "stopping disarms";
    const VR_term_ref again = to_stop_timer_a();
    VR_atom a;
    ASSERT_TRUE(VR_get_atom(again, &a));
    EXPECT_STREQ(VR_string_from_atom(a), "off") << "nothing armed any more";
  }
  VR_reset_term_refs(mark);
}

TEST_F(Timeout, EnclosingExpiry)
{
  const VR_term_ref mark = VR_new_term_refs(0);
  long now;
  ASSERT_TRUE(VR_get_integer(to_timer_now(), &now));
  // Already passed: 1, nothing armed.
  EXPECT_EQ(to_start_timer_a(term(now), term(5000)), 1);
  EXPECT_EQ(armed_usec(), 0);
  // The enclosing one expires first: its remaining time is armed.
  ASSERT_EQ(to_start_timer_a(term(now + 300), term(5000)), 0);
  EXPECT_LE(armed_usec(), 300000 + kernel_slack_us);
  EXPECT_GT(armed_usec(), 100000);
  // The allowance is shorter.
  ASSERT_EQ(to_start_timer_a(term(now + 5000), term(400)), 0);
  EXPECT_LE(armed_usec(), 400000 + kernel_slack_us);
  EXPECT_GT(armed_usec(), 200000);
  // No limit either way: disarmed.
  EXPECT_EQ(to_start_timer_a(term(-1), term(-1)), 0);
  EXPECT_EQ(armed_usec(), 0);
  VR_reset_term_refs(mark);
}

// A SIGVTALRM that is not this timer's expiry (one of an earlier timer,
// delivered late, or one sent from outside) while a limit is armed with
// time left: it must neither raise time_out nor make the timer look
// expired, for a stop would then leave the real timer armed, to go off
// after its goal has returned, outside the catch that converts it.
TEST_F(Timeout, AStraySignalNeitherRaisesNorLeavesTheTimerArmed)
{
  worker *const w = self;
  vr_fli_info info{};
  vr_fli_info *const saved_info = w->fli_data;
  const auto saved_disabled = w->events_disabled;
  if (w->fli_data == nullptr)
    w->fli_data = &info;
  w->events_disabled = 0;
  const VR_term_ref mark = VR_new_term_refs(0);
  ASSERT_EQ(to_start_timer_a(term(-1), term(60000)), 0);
  ASSERT_GT(armed_usec(), 0);
  std::raise(SIGVTALRM);
  EXPECT_EQ(vr_run_event(w, 0), 1) << "a stray signal raised time_out";
  long expiry = 0;
  EXPECT_TRUE(VR_get_integer(to_stop_timer_a(), &expiry)) << "the stop found the timer gone off";
  EXPECT_EQ(armed_usec(), 0) << "the stop left the timer armed";
  VR_reset_term_refs(mark);
  w->fli_data = saved_info;
  w->events_disabled = saved_disabled;
}

// The kernel's timer counts user time by sampling at its clock ticks, and
// a process that seldom holds the processor at a tick (one that reads a
// CPU clock often on a busy machine, as the collector's torture mode
// does) has most of its time go uncounted there while times(), the clock
// of '$timer_now'/1 and the expiries, reports it: a 5 ms limit around a
// 70 ms search never came.  The timer set back to an hour stands in for
// a count that lags: once the clock has passed the expiry the limit must
// still come, by the clock, as the time_out it raises.
TEST_F(Timeout, ALimitComesByTheClockWhenTheKernelsCountLagsBehind)
{
  worker *const w = self;
  vr_fli_info info{};
  vr_fli_info *const saved_info = w->fli_data;
  const auto saved_disabled = w->events_disabled;
  node *const saved_node = w->node_;
  if (w->fli_data == nullptr)
    w->fli_data = &info;
  w->events_disabled = 0;
  const VR_term_ref mark = VR_new_term_refs(0);
  long now = 0;
  ASSERT_TRUE(VR_get_integer(to_timer_now(), &now));
  constexpr long limit_ms = 20;
  ASSERT_EQ(to_start_timer_a(term(-1), term(limit_ms)), 0);
  const itimerval hour{{0, 0}, {3600, 0}};
  ASSERT_EQ(::setitimer(ITIMER_VIRTUAL, &hour, nullptr), 0);
  // CPU time until the clock is well past the expiry, then wall time for
  // the news to arrive (each bounded, so that a lost limit fails, never hangs).
  const long past = now + limit_ms + 100;
  const long spin_until = cpu_usec() + 5000000;
  long clock = now;
  volatile unsigned long spins = 0;
  while (clock < past && cpu_usec() < spin_until) {
    for (int i = 0; i < 100000; i++)
      spins = spins + 1;
    ASSERT_TRUE(VR_get_integer(to_timer_now(), &clock));
  }
  ASSERT_GE(clock, past) << "the clock did not pass the expiry";
  int ran = 1;
  for (int waited_ms = 0; ran == 1 && waited_ms < 2000; waited_ms++) {
    ran = vr_run_event(w, 0);
    if (ran == 1) {
      const timespec ms{0, 1000000};
      ::nanosleep(&ms, nullptr);
    }
  }
  EXPECT_EQ(ran, 0) << "no time_out came, the clock " << clock - now - limit_ms << " ms past the expiry";
  if (ran == 0) {
    EXPECT_EQ(w->term[0], init_atom_check("time_out", 0)) << "what was raised";
  }
  VR_atom a = 0;
  EXPECT_TRUE(VR_get_atom(to_stop_timer_a(), &a)) << "the stop found the timer still on";
  EXPECT_EQ(armed_usec(), 0) << "the stop left the timer armed";
  w->node_ = saved_node;
  w->global_uncond = saved_node->global_top;
  w->local_uncond = saved_node->local_top;
  VR_reset_term_refs(mark);
  w->fli_data = saved_info;
  w->events_disabled = saved_disabled;
}

} // namespace

} // namespace timeout_test
