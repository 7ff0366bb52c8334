// task_cancel: a library task cancelled inside a blocking read, in a program
// linked as the programs a user starts are linked (the C++ runtime linked
// in), before the process has thrown any C++ exception.
//
// The cancellation unwinds the task's thread through task_main's clean-up
// step, a C++ frame: the unwinder that C library's cancellation loads and
// the one the C++ runtime's personality routine calls must be the same.
// With two copies, the linked-in one is still uninitialised when the
// first unwinding comes from the other, and the process aborts.  The unit
// tests do not see it: they load the C++ runtime as a shared library.
//
// Exit status 0 when the task ended cancelled, its completion event set,
// every time; a message and 1 otherwise.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "vostrel/vrio.h"

namespace {

struct blocked_reader {
  int fds[2];
  char byte[1];
  std::atomic<bool> reading{false};
};

void *read_cancellably(vrio_t_task volatile *, void *arg)
{
  auto *b = static_cast<blocked_reader *>(arg);
  b->reading = true;
  vrio_task_pthread_cancel_enable();
  ssize_t n = read(b->fds[0], b->byte, 1);
  vrio_task_pthread_cancel_disable();
  return n == 1 ? arg : nullptr;
}

bool fail(int round, const char *what)
{
  std::fprintf(stderr, "task_cancel: round %d: %s\n", round, what);
  return false;
}

// Cancelled while blocked in read (after `reading`) or before it (at once):
// both unwind through the same frames.
bool cancel_one(int round, bool wait_until_reading)
{
  blocked_reader b;
  if (pipe(b.fds) != 0)
    return fail(round, "no pipe");
  vrio_t_task *task;
  if (vrio_task_create(VRIO_TASK_CREATE_CANCELLABLE, read_cancellably, &b, &task) != VRIO_S_NOERR)
    return fail(round, "the task did not start");
  while (wait_until_reading && !b.reading)
    usleep(100);
  bool ok = true;
  if (vrio_task_cancel(task) != VRIO_S_NOERR)
    ok = fail(round, "vrio_task_cancel did not succeed");
  else if (!vrio_task_is_cancelled(task))
    ok = fail(round, "the task is not marked cancelled");
  else if (vrio_task_is_running(task))
    ok = fail(round, "the task's completion event is not set");
  vrio_task_free(task);
  close(b.fds[0]);
  close(b.fds[1]);
  return ok;
}

} // namespace

int main()
{
  // No grace period: the cancellation must meet the blocked read.
  setenv("VRIO_PTHREAD_CANCEL_DELAY", "0", 1);
  if (vrio_init(nullptr, nullptr, nullptr, 0) != VRIO_S_NOERR) {
    std::fprintf(stderr, "task_cancel: the I/O library did not start\n");
    return 1;
  }
  bool ok = true;
  for (int round = 0; round < 4 && ok; ++round)
    ok = cancel_one(round, round % 2 == 0);
  vrio_init(nullptr, nullptr, nullptr, 1);
  return ok ? 0 : 1;
}
