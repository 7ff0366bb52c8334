// The threaddevice layer's I/O workers: states, the batching wait of a
// lone small request, emptying a worker whose thread is stuck in a read,
// small writes gathered into few system calls, the bound on queued
// writes, and a failed write that is reported and then retried, with the
// writes behind it, in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "vostrel/vrio.h"
#include "vrio_file_fixture.h"
#include "vrio_internal.h"
#include "vrio_io_worker.h"

namespace vrio_io_worker_test {

namespace {

using clock_type = std::chrono::steady_clock;

vrio_t_error_code write_bytes(VRIO *s, const std::string &data, size_t *offset,
                              vrio_t_bits options = VRIO_WRITE_ALL)
{
  vrio_t_buf b;
  vrio_buf_init_buf(&b);
  b.buf = reinterpret_cast<unsigned char *>(const_cast<char *>(data.data()));
  b.extent = data.size();
  return vrio_write(s, &b, offset, VRIO_WRITE_BYTES | options);
}

struct VrioWorker : VrioFiles {
  vrio_t_io_worker w;
  void SetUp() override
  {
    VrioFiles::SetUp();
    io_worker_pre_init(&w);
  }
  void TearDown() override
  {
    io_worker_deinit(&w);
    VrioFiles::TearDown();
  }
};

TEST_F(VrioWorker, StatesOfAWorker)
{
  EXPECT_EQ(vrio_io_worker_state(&w), VRIO_S_PRIVATE_ERROR_1) << "not initialised: no thread";
  ASSERT_EQ(io_worker_init(&w), VRIO_S_NOERR);
  EXPECT_EQ(vrio_io_worker_state(&w), VRIO_S_PRIVATE_ERROR_1) << "no thread yet";
  ASSERT_EQ(ensure_worker_thread(&w), VRIO_S_NOERR);
  EXPECT_EQ(vrio_io_worker_state(&w), VRIO_S_PRIVATE_ERROR_3) << "idle";
  vrio_t_error_code error = VRIO_S_NOERR;
  int fd = ::open(make_file("f", "x").c_str(), O_RDWR);
  EXPECT_EQ(threaddevice_simple_request(&w, fd, simple_do_unix_fsync, &error, 0), VRIO_S_NOERR);
  EXPECT_EQ(threaddevice_simple_request(&w, -1, simple_do_unix_fsync, &error, 0), 1)
      << "a failed simple request reports to its issuer";
  EXPECT_EQ(error, VRIO_E_FILE_NOT_FOUND) << "EBADF";
  EXPECT_EQ(w.unfinished, 0u);
  EXPECT_EQ(threaddevice_simple_request(&w, fd, simple_do_unix_close, &error, 0), VRIO_S_NOERR);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed on the worker";
}

// A lone small request waits up to 10 ms for company; a high-priority one
// does not wait.
TEST_F(VrioWorker, LoneSmallRequestsWaitForCompany)
{
  ASSERT_EQ(io_worker_init(&w), VRIO_S_NOERR);
  ASSERT_EQ(ensure_worker_thread(&w), VRIO_S_NOERR);
  int fd = ::open(path("out").c_str(), O_WRONLY | O_CREAT, 0644);
  auto timed = [&](vrio_t_bits priority) {
    vrio_t_io_request *r = io_request_new(&io_request_write_unix_funcs, &w, nullptr);
    vrio_buf_concat_string(&r->buf, "small");
    r->hFile = fd;
    r->file_pos = 0;
    vrio_event_new(0, &r->event);
    vrio_t_event *done = r->event;
    vrio_event_add_ref(done);
    auto start = clock_type::now();
    w.pending_cost += r->buf.extent;
    issue_request(r, &w, priority);
    vrio_event_wait(&done, 1, nullptr);
    auto took = clock_type::now() - start;
    vrio_event_free(done);
    EXPECT_EQ(handle_finished_requests(&w, 0), VRIO_S_NOERR);
    return std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  };
  EXPECT_GE(timed(0), 9000) << "a lone normal request waited";
  long high = timed(1);
  std::printf("lone high-priority request: %ld us\n", high);
  ::close(fd);
}

// A worker whose thread is stuck in a read is emptied by cancelling the
// thread; the next use starts a new one.
TEST_F(VrioWorker, EmptyingKillsAThreadStuckInARead)
{
  ASSERT_EQ(io_worker_init(&w), VRIO_S_NOERR);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  vrio_t_queue *completed;
  ASSERT_EQ(vrio_queue_new(&completed, 0), VRIO_S_NOERR);
  vrio_t_io_request *r = io_request_new(&io_request_read_unix_funcs, &w, completed);
  ASSERT_EQ(vrio_buf_reserve(&r->buf, 100), VRIO_S_NOERR);
  r->flags = VRIO_IO_REQUEST_SEQUENTIAL | VRIO_IO_REQUEST_SHARED_EVENT;
  r->hFile = fds[0];
  r->event = w.event;
  ASSERT_EQ(ensure_worker_thread(&w), VRIO_S_NOERR);
  ASSERT_EQ(issue_request(r, &w, 1), VRIO_S_NOERR);
  for (int i = 0; i < 1000 && vrio_io_worker_state(&w) != VRIO_S_PRIVATE_ERROR_4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(vrio_io_worker_state(&w), VRIO_S_PRIVATE_ERROR_4) << "running the read";
  EXPECT_EQ(threaddevice_empty_worker(&w), VRIO_S_DEALLOCATED);
  EXPECT_EQ(vrio_io_worker_state(&w), VRIO_S_PRIVATE_ERROR_1) << "no thread";
  EXPECT_EQ(w.unfinished, 0u) << "the read was dropped";
  vrio_t_error_code error;
  int fd = ::open(make_file("f", "x").c_str(), O_RDWR);
  EXPECT_EQ(threaddevice_simple_request(&w, fd, simple_do_unix_fsync, &error, 0), VRIO_S_NOERR)
      << "a new thread serves the next request";
  EXPECT_EQ(threaddevice_empty_worker(&w), VRIO_S_NOERR) << "an idle worker";
  ::close(fd);
  ::close(fds[0]);
  ::close(fds[1]);
  vrio_queue_free(completed);
}

TEST(VrioWorkerKill, WithoutGracePeriods)
{
  ::setenv("VRIO_THREAD_KILL_SCHED_YIELD", "0", 1);
  ::setenv("VRIO_THREAD_KILL_DELAY", "0", 1);
  ::setenv("VRIO_PTHREAD_CANCEL_DELAY", "0", 1);
  ASSERT_EQ(vrio_init(nullptr, nullptr, nullptr, 0), VRIO_S_NOERR);
  EXPECT_EQ(vrio_io_worker_kill_sched_yield, 0);
  EXPECT_EQ(vrio_io_worker_kill_delay, 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  VRIO s = nullptr;
  ASSERT_EQ(vrio_layer_threaddevice_open_file_handle_unix(&s, fds[0], VRIO_FD_READ), VRIO_S_NOERR);
  vrio_t_buf *buf = nullptr;
  EXPECT_EQ(vrio_read(&s, &buf, VRIO_READ_NONBLOCKING), VRIO_E_WOULD_BLOCK);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = clock_type::now();
  EXPECT_EQ(vrio_close(&s, 0), VRIO_S_NOERR);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start);
  std::printf("close with a read pending, no grace periods: %lld ms\n",
              static_cast<long long>(took.count()));
  ::close(fds[1]);
  EXPECT_EQ(vrio_init(nullptr, nullptr, nullptr, 1), VRIO_S_NOERR);
  EXPECT_EQ(vrio_io_worker_kill_delay, -1) << "reset when the module stops";
}

// Small writes in a tight loop are gathered: far fewer system calls than
// writes (the process's own count of write calls), bytes in order.
TEST_F(VrioFiles, SmallWritesAreGathered)
{
  std::ifstream probe("/proc/self/io");
  if (!probe)
    GTEST_SKIP() << "no /proc/self/io to count write calls";
  auto write_calls = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    while (io >> key >> value)
      if (key == "syscw:")
        return value;
    return -1LL;
  };
  std::string file = path("gathered");
  vrio_t_property args[] = {arg_string("pathname", file.c_str()), arg_end()};
  VRIO s = nullptr;
  ASSERT_EQ(vrio_open_by_name("threaddevice", &s, args, VRIO_OPEN_FILE_WRITE), VRIO_S_NOERR);
  std::string expected;
  long long before = write_calls();
  for (int i = 0; i < 100; ++i) {
    char piece[11];
    std::snprintf(piece, sizeof piece, "%09d,", i);
    size_t offset = 0;
    ASSERT_EQ(write_bytes(&s, piece, &offset), VRIO_S_NOERR);
    expected += piece;
  }
  ASSERT_EQ(vrio_sync(&s, VRIO_SYNC_WRITE), VRIO_S_NOERR);
  long long calls = write_calls() - before;
  std::printf("100 writes of 10 bytes: %lld write calls\n", calls);
  EXPECT_LT(calls, 30);
  ASSERT_EQ(vrio_close(&s, 0), VRIO_S_NOERR);
  EXPECT_EQ(contents(file), expected);
}

// One call queues at most 64 KiB; the stream core's write-everything loop
// is what sends the rest.
TEST_F(VrioFiles, QueuedWritesAreBounded)
{
  std::string file = path("bounded");
  vrio_t_property args[] = {arg_string("pathname", file.c_str()), arg_end()};
  VRIO s = nullptr;
  ASSERT_EQ(vrio_open_by_name("threaddevice", &s, args, VRIO_OPEN_FILE_WRITE), VRIO_S_NOERR);
  std::string big(200000, 'b');
  size_t offset = 0;
  ASSERT_EQ(write_bytes(&s, big, &offset, 0), VRIO_S_NOERR);
  EXPECT_EQ(offset, 65536u);
  ASSERT_EQ(write_bytes(&s, big, &offset, VRIO_WRITE_ALL), VRIO_S_NOERR);
  EXPECT_EQ(offset, big.size());
  ASSERT_EQ(vrio_close(&s, 0), VRIO_S_NOERR);
  EXPECT_EQ(contents(file), big);
}

// A write that fails (the file-size limit) is reported by the next call
// that collects outcomes; once the cause is gone the failed write and the
// writes queued behind it reach the file, in order.
TEST_F(VrioFiles, FailedWritesAreRetriedInOrder)
{
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  std::string file = path("limited");
  vrio_t_property args[] = {arg_string("pathname", file.c_str()), arg_end()};
  VRIO s = nullptr;
  ASSERT_EQ(vrio_open_by_name("threaddevice", &s, args, VRIO_OPEN_FILE_WRITE), VRIO_S_NOERR);
  struct rlimit limited = old;
  limited.rlim_cur = 1500;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // Three blocks of 1000 bytes, each a request of its own: B fails half
  // way and C is skipped behind it.  A write call that reports the error
  // has not taken its block.
  std::string expected;
  int errors = 0;
  for (char c : {'A', 'B', 'C'}) {
    size_t offset = 0;
    vrio_t_error_code rc = write_bytes(&s, std::string(1000, c), &offset);
    if (rc >= 0)
      expected += std::string(1000, c);
    else {
      EXPECT_EQ(rc, VRIO_E_OS_ERROR) << "EFBIG";
    }
    errors += rc < 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200)); // B fails meanwhile
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  // The error is reported (again while retries made before the limit went
  // up fail), and then the retried writes succeed.
  vrio_t_error_code rc = VRIO_E_ERROR;
  for (int i = 0; i < 4 && rc < 0; ++i) {
    rc = vrio_sync(&s, VRIO_SYNC_WRITE);
    if (rc < 0) {
      EXPECT_EQ(rc, VRIO_E_OS_ERROR);
      errors++;
    }
  }
  EXPECT_EQ(rc, VRIO_S_NOERR) << "the retries succeed once the cause is gone";
  EXPECT_GE(errors, 1) << "the failure was reported";
  while (expected.size() < 3000) {
    std::string block(1000, "ABC"[expected.size() / 1000]);
    size_t offset = 0;
    ASSERT_EQ(write_bytes(&s, block, &offset), VRIO_S_NOERR);
    expected += block;
  }
  ASSERT_EQ(vrio_close(&s, 0), VRIO_S_NOERR);
  EXPECT_EQ(contents(file), expected);
}

} // namespace

} // namespace vrio_io_worker_test
