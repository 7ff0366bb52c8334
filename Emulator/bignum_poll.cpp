/* bignum_poll.cpp: when a long bignum operation gives way to the engine's
 * events (the look of bignum_impl.h).
 *
 * The engine has events to run when a posting, a signal or an interrupt
 * has cleared the interrupt heap limit, events are not disabled, and an
 * event is queued or a signal counted: its next predicate entry runs
 * them.  A wake-up, or a heap at its soft limit, clears only the soft
 * limit and does not count: the operation would be started again at once,
 * its work thrown away for nothing.  Nor does an interrupt limit cleared
 * with nothing waiting (a stack that moved clears it, so that the next
 * call takes the slow path; the conversions grow the heap as they go), nor
 * anything in a kernel without $resume/7, through which the emulator
 * comes back to an abandoned arithmetic sequence.
 *
 * An abandoned operation is started again once the events have run,
 * unless one of them stopped the computation (raised, or failed).  Events
 * that keep coming without stopping it (a periodic signal whose handler
 * has nothing for the program, the I/O library's own work) could abandon
 * it for ever, so every abandon is remembered under the operation's
 * fingerprint: the same operation, started again, is abandoned again only
 * after twice as many looks as the time before (1, 2, 4, ...).  Its
 * attempts double in length, so it ends with at most about its own work
 * thrown away, and a time limit still stops it, later by at most the
 * length of its last attempt.  The records are forgotten when an event
 * run stops the computation: what follows is no retry, and an operation of
 * the same operands then is a new one, abandoned at its first look.  Not
 * before: a restarted arithmetic sequence may hold the same operation
 * twice, or several long ones, and each must keep what it has earned
 * while the others run; an operation of the same operands computed again
 * later keeps it too, which costs it nothing but a late abandon.  When
 * every slot is taken, an operation not among them is not abandoned at
 * all, so that no number of them can go round for ever either, and the
 * engine runs the events once the operation is over.
 *
 * Engine thread only, like the bignum routines.
 */
#include <cstdint>

#include "bignum_impl.h"
#include "fli.h"
#include "preds.h"
#include "worker.h"

namespace bn_detail {

poll_state bn_poll = {POLL_WORK, false, 0, 0};

namespace {

struct abandon_record {
  std::uint32_t identity;
  std::uint32_t times; /* 0: a free slot */
};
constexpr int REMEMBERED = 8;
abandon_record abandons[REMEMBERED];
/* event_runs_stopped when the records were last cleared. */
std::uint32_t stops_seen = 0;
/* Past this many abandons the next attempt is allowed 2^30 looks (hours):
   the shift stays defined. */
constexpr std::uint32_t MAX_TIMES = 30;

bool events_pending()
{
  const worker *w = self;
  return w != nullptr && w->int_heap_warn == nullptr && w->events_disabled == 0 && preds.resume != nullptr &&
         events_waiting();
}

} // namespace

bool poll_look()
{
  bn_poll.budget = POLL_WORK;
  if (!bn_poll.may_abandon)
    return false;
  bn_poll.looks++;
  if (!events_pending())
    return false;
  if (event_runs_stopped != stops_seen) {
    stops_seen = event_runs_stopped;
    for (abandon_record &r : abandons)
      r.times = 0;
  }
  abandon_record *free_slot = nullptr;
  for (abandon_record &r : abandons) {
    if (r.times != 0 && r.identity == bn_poll.identity) {
      if (bn_poll.looks < (1u << r.times))
        return false;
      if (r.times < MAX_TIMES)
        r.times++;
      bn_poll.may_abandon = false;
      return true;
    }
    if (r.times == 0 && free_slot == nullptr)
      free_slot = &r;
  }
  if (free_slot == nullptr)
    return false;
  *free_slot = {bn_poll.identity, 1};
  bn_poll.may_abandon = false;
  return true;
}

void forget_abandons()
{
  for (abandon_record &r : abandons)
    r.times = 0;
  bn_poll = {POLL_WORK, false, 0, 0};
}

} // namespace bn_detail
