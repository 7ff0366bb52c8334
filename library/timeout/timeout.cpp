/* timeout.cpp: the CPU-time timer (see timeout.h).
 *
 * `local` is the resource's one state.  The handler only marks the timer
 * off and posts an event; the event raises time_out in the goal running
 * at that moment.  The handler takes a signal for the expiry only while
 * the timer is on and the expiry is due: the kernel has run the timer out
 * or the clock ('$timer_now'/1, times()) has reached the expiry.
 * Disarming resets the signal's handler first, so a signal still on its
 * way does nothing, and a stop disarms whatever the state says.  An event
 * posted for an expiry carries the number of the arming it ended; one
 * that runs after that timer was stopped or armed anew (events wait while
 * a query closes, for one) raises nothing: time_out/3 has seen the timer
 * off at its stop and decided the outcome then.
 *
 * The watchdog.  The kernel's virtual timer counts user time by sampling
 * at its clock ticks: each tick is charged to the thread running then.  A
 * process that seldom holds the processor at a tick has most of its time
 * go uncounted there, while times() reports it (it shares out the
 * scheduler's exact run time).  Reading a CPU clock makes the scheduler
 * look at the reader's time slice, and one used up is given away at once,
 * between two ticks; so a process that reads it often on a busy machine
 * (the collector times each collection, and collects every few
 * microseconds in its torture mode) runs between the ticks and leaves
 * them to others.  Its timer then counts a fraction of the clock's time,
 * and a 5 ms limit around a 70 ms search never came.  So a thread of the
 * resource watches the armed expiry by the clock: it sleeps for what the
 * clock says is left, as wall time (which passes no slower than the
 * engine's CPU time), reads the clock again, and once the clock has
 * reached the expiry counts a SIGVTALRM, as the signal's own handler would
 * (VR_raise_signal, waking the engine only).  The engine hears nothing
 * else from it: no signal interrupts a system call of the engine while the
 * clock is short of the expiry.  The thread and the engine share only the
 * `watchdog` record, under its lock; the thread is started at the first
 * arming and stopped when the resource is unloaded.
 */
#include "timeout.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include "initial_atoms.h"
#include "termdefs.h"
#include "errors.h"
#include "fli.h"
#include "globref.h"
#include "worker.h"

namespace {

struct timeout_state {
  VR_atom atom_off;
  int alarm_clock_is_on;
  std::int64_t expiry_abs;
  long clocks_per_second;
  std::uint32_t arming; // counts armings and stops
};
timeout_state local = {0, 0, 0, 0, 0};
bool started = false;

VR_SigFun *const reset_handler = reinterpret_cast<VR_SigFun *>(1);

void ensure_started()
{
  if (!started) {
    to_init(0);
    started = true;
  }
}

std::int64_t cpu_now_ms()
{
  struct tms t;
  (void)times(&t);
  return static_cast<std::int64_t>(t.tms_utime) * 1000 / local.clocks_per_second;
}

int set_timer(long sec, long usec)
{
  struct itimerval v = {};
  v.it_value.tv_sec = sec;
  v.it_value.tv_usec = usec;
  return setitimer(ITIMER_VIRTUAL, &v, nullptr) == 0 ? 0 : errno;
}

/* ---- The watchdog (see the file comment) ---- */

struct watchdog_state {
  pthread_mutex_t lock;
  pthread_cond_t changed; /* an expiry armed, or quit */
  pthread_t thread;
  bool running;           /* the thread exists */
  bool quit;
  bool watching;          /* expiry is armed and not yet seen reached */
  std::int64_t expiry;    /* on cpu_now_ms's clock */
};
watchdog_state watchdog = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, {}, false, false, false, 0};

constexpr std::size_t WATCHDOG_STACK_BYTES = 256 * 1024;

void *watch(void *)
{
  pthread_mutex_lock(&watchdog.lock);
  while (!watchdog.quit) {
    if (!watchdog.watching) {
      pthread_cond_wait(&watchdog.changed, &watchdog.lock);
      continue;
    }
    const std::int64_t left = watchdog.expiry - cpu_now_ms();
    if (left <= 0) {
      watchdog.watching = false;
      (void)VR_raise_signal(SIGVTALRM, 4);
      continue;
    }
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(left / 1000);
    until.tv_nsec += static_cast<long>(left % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec++;
      until.tv_nsec -= 1000000000L;
    }
    (void)pthread_cond_clockwait(&watchdog.changed, &watchdog.lock, CLOCK_MONOTONIC, &until);
  }
  pthread_mutex_unlock(&watchdog.lock);
  return nullptr;
}

/* The thread starts with every asynchronous signal blocked, so that the
   process's signals keep reaching the engine thread (as the I/O library's
   threads do).  It is a POSIX thread, not an I/O library task: callers
   that use the functions directly never unload the resource, and the
   thread then outlives the runtime and the library's memory.  Caller
   holds the lock.  Without a thread (none could be made) the kernel's
   timer alone stands. */
void start_watchdog()
{
  sigset_t all, own;
  sigfillset(&all);
  for (int sig : {SIGFPE, SIGILL, SIGSEGV, SIGBUS})
    sigdelset(&all, sig);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0)
    return;
  (void)pthread_attr_setstacksize(&attr, WATCHDOG_STACK_BYTES);
  if (pthread_sigmask(SIG_SETMASK, &all, &own) == 0) {
    watchdog.running = pthread_create(&watchdog.thread, &attr, watch, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &own, nullptr);
  }
  pthread_attr_destroy(&attr);
}

void watch_expiry(std::int64_t expiry)
{
  pthread_mutex_lock(&watchdog.lock);
  if (!watchdog.running)
    start_watchdog();
  watchdog.expiry = expiry;
  watchdog.watching = true;
  pthread_cond_signal(&watchdog.changed);
  pthread_mutex_unlock(&watchdog.lock);
}

/* The thread is not woken: at its next look it finds nothing to watch. */
void unwatch()
{
  pthread_mutex_lock(&watchdog.lock);
  watchdog.watching = false;
  pthread_mutex_unlock(&watchdog.lock);
}

void stop_watchdog()
{
  pthread_mutex_lock(&watchdog.lock);
  const bool running = watchdog.running;
  watchdog.watching = false;
  watchdog.quit = true;
  pthread_cond_signal(&watchdog.changed);
  pthread_mutex_unlock(&watchdog.lock);
  if (running)
    pthread_join(watchdog.thread, nullptr);
  pthread_mutex_lock(&watchdog.lock);
  watchdog.running = false;
  watchdog.quit = false;
  pthread_mutex_unlock(&watchdog.lock);
}

int alarm_clock_off()
{
  unwatch();
  (void)VR_sigaction(SIGVTALRM, reset_handler, nullptr, 0);
  const int e = set_timer(0, 0);
  local.alarm_clock_is_on = 0;
  local.arming++;
  return e;
}

int alarm_event(void *arming)
{
  if (static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arming)) != local.arming)
    return 1; // that timer was stopped since: its goal is over (1: nothing to do)
  (void)VR_sigaction(SIGVTALRM, reset_handler, nullptr, 0);
  const VR_term_ref t = VR_new_term_ref();
  VR_put_atom(t, VR_atom_from_string("time_out"));
  VR_raise_exception(t);
  return -1;
}

/* The armed expiry is due: the clock has reached it (the watchdog's
   signal, or the kernel's when they agree), or the kernel has run the
   timer out while the clock, read in whole ticks, is still short of it. */
bool expiry_due()
{
  if (cpu_now_ms() >= local.expiry_abs)
    return true;
  struct itimerval v;
  return getitimer(ITIMER_VIRTUAL, &v) != 0 || (v.it_value.tv_sec == 0 && v.it_value.tv_usec == 0);
}

/* The signal is the expiry only when a timer of ours is armed and its
   expiry is due.  Any other SIGVTALRM (an earlier timer's, delivered after
   a stop and a new start, or one sent from outside) is dropped: taken for
   the expiry it would raise time_out early and mark the timer off while it
   still runs, and a stop that believes it would leave it armed, to go off
   after its goal has returned. */
void alarm_h(int, void *)
{
  if (!local.alarm_clock_is_on || !expiry_due())
    return;
  local.alarm_clock_is_on = 0;
  (void)VR_event(alarm_event, reinterpret_cast<void *>(static_cast<std::uintptr_t>(local.arming)));
}

bool get_long(VR_term_ref t, long *v) { return VR_is_integer(t) && VR_get_integer(t, v); }

} // namespace

void to_init(int)
{
  errno = 0;
  local.clocks_per_second = sysconf(_SC_CLK_TCK);
  if (local.clocks_per_second <= 0)
    local.clocks_per_second = 100;
  /* A predefined atom: it outlives every collection and restart. */
  local.atom_off = MakeAtom(atom_off_enum);
  (void)alarm_clock_off();
}

void to_deinit(int)
{
  (void)alarm_clock_off();
  stop_watchdog();
}

long to_start_timer_a(VR_term_ref tContExpires, VR_term_ref tLimit)
{
  ensure_started();
  const std::int64_t now = cpu_now_ms();
  std::int64_t timeout = 0;
  const long cps = local.clocks_per_second;
  if (!VR_is_atom(tLimit)) {
    long limit;
    if (!get_long(tLimit, &limit))
      return -1;
    const long tick = (cps + 999) / cps;
    timeout = limit <= tick ? tick + 1 : limit;
  }
  if (!VR_is_atom(tContExpires)) {
    long expires;
    if (!get_long(tContExpires, &expires))
      return -1;
    if (now >= expires)
      return 1;
    const std::int64_t remaining = expires - now;
    if (timeout == 0 || remaining < timeout)
      timeout = remaining;
  }
  if (timeout == 0) {
    if (local.alarm_clock_is_on) {
      const int e = alarm_clock_off();
      if (e != 0) {
        vr_raise_errno_error(e, "$start_timer_a/3", "setitimer");
        return -1;
      }
    }
    return 0;
  }
  local.expiry_abs = now + timeout;
  const std::int64_t ticks = cps * (timeout / 1000) + (cps * (timeout % 1000) + 999) / 1000;
  const long sec = static_cast<long>(ticks / cps);
  const long usec = static_cast<long>((cps + (ticks % cps) * 1000000 - 1) / cps);
  if (VR_sigaction(SIGVTALRM, alarm_h, nullptr, 4) < 0) {
    vr_raise_errno_error(EPERM, "$start_timer_a/3", "setitimer");
    return -1;
  }
  errno = 0;
  local.arming++;
  const int e = set_timer(sec, usec);
  if (e == 0) {
    local.alarm_clock_is_on = 1;
    watch_expiry(local.expiry_abs);
    return 0;
  }
  (void)VR_sigaction(SIGVTALRM, reset_handler, nullptr, 0);
  if (e == 0)
    return 0;
  vr_raise_errno_error(e, "$start_timer_a/3", "setitimer");
  return -1;
}

/* Disarms whatever the state says: a stop is the one point after which no
   time_out of this timer may come, and it costs a system call. */
VR_term_ref to_stop_timer_a(void)
{
  ensure_started();
  const VR_term_ref t = VR_new_term_ref();
  const bool was_on = local.alarm_clock_is_on != 0;
  if (alarm_clock_off() == 0 && was_on)
    VR_put_integer(t, static_cast<long>(local.expiry_abs));
  else
    VR_put_atom(t, local.atom_off);
  return t;
}

VR_term_ref to_timer_now(void)
{
  ensure_started();
  const VR_term_ref t = VR_new_term_ref();
  VR_put_integer(t, static_cast<long>(cpu_now_ms()));
  return t;
}

long to_clocks_per_second(void)
{
  ensure_started();
  return local.clocks_per_second;
}

/* ---- The resource ---- */

/* The resource's predicates: library/timeout.pl's foreign/3 facts, from
   which the build writes timeout_foreign.def.  Each function is declared
   again as its fact calls it: one that differs stops the build. */
#define FOREIGN(function, name, arity, result, params) result function params;
#include "timeout_foreign.def"
#undef FOREIGN

namespace {

VR_GlueFun to_funcs[] = {
#define FOREIGN(function, name, arity, result, params) reinterpret_cast<VR_GlueFun>(&function),
#include "timeout_foreign.def"
#undef FOREIGN
    nullptr};
const char *to_prednames[] = {
#define FOREIGN(function, name, arity, result, params) name,
#include "timeout_foreign.def"
#undef FOREIGN
    nullptr};
const int to_arities[] = {
#define FOREIGN(function, name, arity, result, params) arity,
#include "timeout_foreign.def"
#undef FOREIGN
    0};

} // namespace

extern "C" int vr_main_VRENV_timeout(VR_MAINFUN_PARAMS *p)
{
  if (const int rc = vr_mainfun_check(p))
    return rc;
  p->flags += VR_MAINFUN_WHEN_ONLY;
  p->funcs = to_funcs;
  p->prednames = to_prednames;
  p->arities = to_arities;
  p->init_fun = reinterpret_cast<VR_GlueFun>(&to_init);
  p->deinit_fun = reinterpret_cast<VR_GlueFun>(&to_deinit);
  return 0;
}
