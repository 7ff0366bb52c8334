/* vrio_io_worker.cpp: I/O workers (one thread per direction of a
 * threaddevice stream), their requests, the hand-back of finished
 * requests with the recovery after a failed write, requests that run one
 * function and wait for it, and the emptying, killing and tearing down of
 * a worker.
 *
 * A failed write puts its worker in an error state in which the writes
 * behind it are skipped; handing it back reports the error once and
 * queues the failed write and the skipped ones again, in their order,
 * behind a request that clears the error state.  So a write error loses
 * no data: the next call reports it and the writes are retried.
 *
 * State shared with the worker thread: `todo` and `high_prio` under
 * `todo_mutex`; `finished` and `pending_cost` under the finished queue's
 * lock; `state` and `current` are written under one of the two and read
 * under both.  `unfinished` belongs to the engine's thread.
 */
#include "vrio_io_worker.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "vrio_internal.h"

int32_t vrio_io_worker_kill_delay = -1;
// With both values at -1, threaddevice_empty_worker neither yields nor sleeps before it kills a
// busy thread. This one counts sched_yield calls, the one above is in milliseconds.
int32_t vrio_io_worker_kill_sched_yield = -1;

// Inverse of taking &r->queue_entry: steps back from the embedded entry to its request. Only
// entries that sit inside a vrio_t_io_request may be passed, and a null entry does not come out as
// null.
vrio_t_io_request *io_request_of(vrio_t_queue_entry *entry)
{
  return reinterpret_cast<vrio_t_io_request *>(reinterpret_cast<char *>(entry) -
                                               offsetof(vrio_t_io_request, queue_entry));
}

static vrio_t_error_code mapped(int os_error)
{
  return vrio_map_unix_error(os_error, VRIO_E_OS_ERROR);
}

/* The request kinds. */

static void io_request_default_free(vrio_t_io_request *r)
{
  vrio_buf_free(&r->buf);
  // A shared event has another holder, so it must outlive this request.
  if (!(r->flags & VRIO_IO_REQUEST_SHARED_EVENT))
    vrio_event_free(r->event);
  vrio_free(r);
}

// Fills the slot for kinds whose do function never sets FAILED; the hand-back asks for an error
// only on that code.
static vrio_t_error_code no_error(vrio_t_io_request *)
{
  return VRIO_E_NOT_SUPPORTED;
}

// Any result but VRIO_S_DEALLOCATED makes io_request_post_finished free the request.
static vrio_t_error_code freed_after(vrio_t_io_request *)
{
  return VRIO_S_NOERR;
}

static void set_event(vrio_t_io_request *r)
{
  if (r->event != nullptr)
    vrio_event_set(r->event);
}

/* Waits (cancellably) until the descriptor is ready; false and os_error
   set when poll fails for another reason than an interruption. */
static bool wait_ready(vrio_t_io_request *r, short what)
{
  // Polls without a time limit. worker_main has cancellation enabled here, so io_worker_kill can
  // end a thread stuck in the poll. An interruption counts as ready: the caller simply tries its
  // read or write again and comes back here if it still would block.
  pollfd fd{r->hFile, what, 0};
  const int ready = poll(&fd, 1, -1);
  r->poll_fd = fd;
  if (ready >= 0 || errno == EINTR)
    return true;
  r->os_error = errno;
  return false;
}

// Finishes after the first read that yields bytes, even if the buffer is not full.
static int read_do(vrio_t_io_request *r)
{
  if (r->worker->worker_flags & VRIO_IO_WORKER_ERROR_STATE) {
    r->code = VRIO_IO_REQUEST_SKIPPED;
    return VRIO_WORKER_REQUEST_RESULT_OK;
  }
  for (;;) {
    // New bytes go behind those already held. The issuer must leave extent below writable_size: a
    // read into no room returns 0, which is taken for the end of the file below.
    unsigned char *at = r->buf.buf + r->buf.extent;
    size_t room = r->buf.writable_size - r->buf.extent;
    // file_pos is where the buffer begins and is not moved by reading: with file_pos 4096 and 100
    // bytes already held, pread starts at 4196.
    ssize_t n = (r->flags & VRIO_IO_REQUEST_SEQUENTIAL)
                    ? read(r->hFile, at, room)
                    : pread(r->hFile, at, room,
                            static_cast<off_t>(r->file_pos + static_cast<vrio_t_offset>(r->buf.extent)));
    if (n > 0) {
      r->buf.extent += static_cast<size_t>(n);
      return VRIO_WORKER_REQUEST_RESULT_OK;
    }
    if (n == 0) {
      // os_error 0 marks a true end of file; read_get_error turns it into VRIO_E_END_OF_FILE and
      // maps other values as system errors. Both cases carry READ_ENDED rather than FAILED, so the
      // hand-back does not report them itself but passes the request on with its state intact.
      r->os_error = 0;
      r->code = VRIO_IO_REQUEST_READ_ENDED;
      return VRIO_WORKER_REQUEST_RESULT_OK;
    }
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait_ready(r, POLLRDNORM))
        continue;
    } else {
      r->os_error = errno;
    }
    r->code = VRIO_IO_REQUEST_READ_ENDED;
    return VRIO_WORKER_REQUEST_RESULT_OK;
  }
}

static vrio_t_error_code read_get_error(vrio_t_io_request *r)
{
  if (r->code != VRIO_IO_REQUEST_READ_ENDED)
    return VRIO_E_NOT_SUPPORTED;
  return r->os_error == 0 ? VRIO_E_END_OF_FILE : mapped(r->os_error);
}

static vrio_t_error_code read_post_finished(vrio_t_io_request *r)
{
  // The cookie of a read request must be the queue that collects finished reads. Ownership moves
  // to that queue, hence the result that keeps io_request_post_finished from freeing the request.
  vrio_queue_put_last(static_cast<vrio_t_queue *>(r->cookie), &r->queue_entry, 0);
  return VRIO_S_DEALLOCATED;
}

const vrio_t_io_request_funcs io_request_read_unix_funcs = {
    read_do, io_request_default_free, read_get_error, set_event, read_post_finished};

static int write_do(vrio_t_io_request *r)
{
  if (r->worker->worker_flags & VRIO_IO_WORKER_ERROR_STATE) {
    r->code = VRIO_IO_REQUEST_SKIPPED;
    return VRIO_WORKER_REQUEST_RESULT_OK;
  }
  // Unlike a read, a write goes on until the whole buffer is out. buf_offset and file_pos advance
  // together, so a retried request resumes at the first unwritten byte: if 600 of 1000 bytes went
  // out before the failure, the retry writes the last 400 at the position 600 further on.
  while (r->buf_offset < r->buf.extent) {
    const unsigned char *from = r->buf.buf + r->buf_offset;
    size_t left = r->buf.extent - r->buf_offset;
    ssize_t n = (r->flags & VRIO_IO_REQUEST_SEQUENTIAL)
                    ? write(r->hFile, from, left)
                    : pwrite(r->hFile, from, left, static_cast<off_t>(r->file_pos));
    if (n > 0) {
      r->buf_offset += static_cast<size_t>(n);
      r->file_pos += n;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_ready(r, POLLWRNORM))
        continue;
    } else {
      // A write that returns 0 sets no errno; it becomes EIO instead of being retried forever.
      r->os_error = n < 0 && errno != 0 ? errno : EIO;
    }
    r->code = VRIO_IO_REQUEST_FAILED;
    // The worker flag makes the writes behind this one skip themselves until reset_error_do runs
    // on this same thread. The request flag tells the hand-back that this request started the
    // error state and that recovery is due.
    r->worker->worker_flags |= VRIO_IO_WORKER_ERROR_STATE;
    r->flags |= VRIO_IO_REQUEST_SET_ERROR;
    break;
  }
  return VRIO_WORKER_REQUEST_RESULT_OK;
}

static vrio_t_error_code write_get_error(vrio_t_io_request *r)
{
  return mapped(r->os_error);
}

/* Runs under the finished lock. */
static void write_pre_finished(vrio_t_io_request *r)
{
  // A skipped write keeps its cost because it is still to be written. With a failed write of 100
  // bytes and skipped ones of 200 and 300, the cost falls from 600 to 500 here, and
  // recover_from_write_error adds the 100 again.
  if (r->code != VRIO_IO_REQUEST_SKIPPED)
    r->worker->pending_cost -= r->buf.extent;
  set_event(r);
}

const vrio_t_io_request_funcs io_request_write_unix_funcs = {
    write_do, io_request_default_free, write_get_error, write_pre_finished, freed_after};

static int simple_do(vrio_t_io_request *r)
{
  // For this kind the cookie is the function itself, cast by threaddevice_simple_request.
  return reinterpret_cast<vrio_t_simple_do>(r->cookie)(r);
}

static vrio_t_error_code simple_get_error(vrio_t_io_request *r)
{
  return r->code == VRIO_IO_REQUEST_FAILED ? mapped(r->os_error) : VRIO_E_NOT_SUPPORTED;
}

static void simple_pre_finished(vrio_t_io_request *r)
{
  vrio_event_set(r->worker->event);
  set_event(r);
}

const vrio_t_io_request_funcs io_request_simple_funcs = {
    simple_do, io_request_default_free, simple_get_error, simple_pre_finished, freed_after};

static int nothing_do(vrio_t_io_request *)
{
  return VRIO_WORKER_REQUEST_RESULT_OK;
}

// A request that only sets its event. Since requests run in queue order, the event tells that
// those queued ahead have been run or skipped.
const vrio_t_io_request_funcs io_request_set_event_funcs = {
    nothing_do, io_request_default_free, no_error, set_event, freed_after};

static int reset_error_do(vrio_t_io_request *r)
{
  // Being a queued request, this takes effect only after the writes that were already waiting
  // behind the failure have seen the error state and been skipped.
  r->worker->worker_flags &= ~VRIO_IO_WORKER_ERROR_STATE;
  return VRIO_WORKER_REQUEST_RESULT_OK;
}

static void nothing_pre_finished(vrio_t_io_request *)
{
}

static vrio_t_error_code reset_error_post_finished(vrio_t_io_request *r)
{
  // Goes back into its slot instead of being freed, so the next write error again finds it there
  // without allocating.
  r->worker->reset_error_request = r;
  return VRIO_S_DEALLOCATED;
}

const vrio_t_io_request_funcs io_request_reset_error_funcs = {
    reset_error_do, io_request_default_free, no_error, nothing_pre_finished,
    reset_error_post_finished};

/* The functions of simple requests, on the worker thread. */

static int simple_failed(vrio_t_io_request *r, int e)
{
  // The failure travels in code and os_error. The returned value only says whether the thread goes
  // on, and a failed request must not end it.
  r->os_error = e;
  r->code = VRIO_IO_REQUEST_FAILED;
  return VRIO_WORKER_REQUEST_RESULT_OK;
}

int simple_do_unix_fsync(vrio_t_io_request *r)
{
  while (fsync(r->hFile) == -1) {
    if (errno != EINTR)
      return simple_failed(r, errno);
  }
  return VRIO_WORKER_REQUEST_RESULT_OK;
}

/* A failing shutdown is not reported: the close that follows matters. */
int simple_do_unix_shutdown(vrio_t_io_request *r)
{
  // One flag shuts that half; both flags, or neither, shut both halves.
  vrio_t_bits halves = r->flags & (VRIO_IO_REQUEST_SHUT_READ | VRIO_IO_REQUEST_SHUT_WRITE);
  vrio_socket_shutdown(r->hFile, halves == VRIO_IO_REQUEST_SHUT_READ    ? VRIO_SOCKET_SHUT_READ
                                  : halves == VRIO_IO_REQUEST_SHUT_WRITE ? VRIO_SOCKET_SHUT_WRITE
                                                                         : VRIO_SOCKET_SHUT_READ |
                                                                               VRIO_SOCKET_SHUT_WRITE);
  return VRIO_WORKER_REQUEST_RESULT_OK;
}

int simple_do_unix_close(vrio_t_io_request *r)
{
  // An interrupted close counts as done and is not repeated: on Linux the descriptor is already
  // released then, and a second close could hit one that another thread has just opened.
  if (close(r->hFile) == -1 && errno != EINTR)
    return simple_failed(r, errno);
  return VRIO_WORKER_REQUEST_RESULT_OK;
}

int simple_do_quit(vrio_t_io_request *)
{
  // Ends the loop of worker_main, but only after this request has reached the finished queue, so
  // the caller waiting for it is still woken.
  return VRIO_WORKER_REQUEST_RESULT_QUIT;
}

/* Workers. */

void io_worker_pre_init(vrio_t_io_worker *w)
{
  w->todo = nullptr;
  w->finished = nullptr;
  w->current = nullptr;
  w->task = nullptr;
  w->exiting.store(0);
  w->worker_flags = 0;
  w->state = VRIO_IO_WORKER_STATE_NONE_;
  w->todo_mutex = nullptr;
  w->todo_cond = nullptr;
  w->high_prio = 0;
  w->reset_error_request = nullptr;
  w->event = nullptr;
  w->task_event = nullptr;
  w->unfinished = 0;
  w->pending_cost = 0;
  w->pending_cost_max = 65536;
}

vrio_t_io_request *io_request_new(const vrio_t_io_request_funcs *funcs, vrio_t_io_worker *worker,
                                  void *cookie)
{
  auto *r = static_cast<vrio_t_io_request *>(vrio_alloc(sizeof(vrio_t_io_request)));
  if (r == nullptr)
    return nullptr;
  r->funcs = funcs;
  r->queue_entry.next = nullptr;
  r->worker = worker;
  r->cookie = cookie;
  r->code = VRIO_IO_REQUEST_NEW;
  vrio_buf_init_buf(&r->buf);
  r->buf.flags = VRIO_BUF_CALLER_RECORD; /* owned storage from the first growth */
  r->flags = 0;
  // Not 0, since 0 means end of file for a read that ended.
  r->os_error = -1;
  r->file_pos = -1;
  r->buf_offset = 0;
  r->hFile = -1;
  r->event = nullptr;
  r->poll_fd = pollfd{-1, 0, 0};
  r->generation = 0;
  return r;
}

void io_request_queue_free(vrio_t_queue *q)
{
  if (q == nullptr)
    return;
  vrio_t_queue_entry *e;
  // Calls free_fun directly, bypassing io_request_post_finished: no request is passed on and
  // `unfinished` stays as it is.
  while (vrio_queue_get_first(q, &e, 0) >= 0) {
    vrio_t_io_request *r = io_request_of(e);
    r->funcs->free_fun(r);
  }
  vrio_queue_free(q);
}

static void release_worker(vrio_t_io_worker *w)
{
  // The worker thread must be gone by now, because it uses the queues, the mutex and the condition
  // freed here. The task is not freed: io_worker_pre_init at the end just forgets the pointer.
  io_request_queue_free(w->finished);
  if (w->current != nullptr)
    w->current->funcs->free_fun(w->current);
  io_request_queue_free(w->todo);
  vrio_cond_var_free(w->todo_cond);
  vrio_mutex_free(w->todo_mutex);
  if (w->reset_error_request != nullptr)
    w->reset_error_request->funcs->free_fun(w->reset_error_request);
  vrio_event_free(w->event);
  vrio_event_free(w->task_event);
  io_worker_pre_init(w);
}

vrio_t_error_code io_worker_init(vrio_t_io_worker *w)
{
  // Each step runs only if those before it succeeded, and a failure releases what was made so far.
  // No thread is started. The task event and the reset request are made in advance, so that
  // starting the thread later needs no descriptor and recovering from a write error needs no
  // memory.
  vrio_t_error_code rc = vrio_queue_new(&w->todo, 0);
  if (rc >= 0)
    rc = vrio_queue_new(&w->finished, VRIO_QUEUE_WITH_MUTEX | VRIO_QUEUE_WITH_COND);
  if (rc >= 0)
    rc = vrio_event_new(0, &w->event);
  if (rc >= 0)
    rc = vrio_event_new(0, &w->task_event);
  if (rc >= 0) {
    w->reset_error_request = io_request_new(&io_request_reset_error_funcs, w, nullptr);
    if (w->reset_error_request == nullptr)
      rc = VRIO_E_OUT_OF_MEMORY;
  }
  if (rc >= 0)
    rc = vrio_mutex_new(&w->todo_mutex, 0);
  if (rc >= 0)
    rc = vrio_cond_var_new(&w->todo_cond, 0);
  if (rc < 0)
    release_worker(w);
  return rc < 0 ? rc : VRIO_S_NOERR;
}

/* The worker thread. */

static void worker_exiting(void *arg)
{
  // Runs as a cleanup handler, thus on a normal end as well as on cancellation. io_worker_deinit
  // reads the mark to avoid sending a quit request to a thread that is already leaving.
  static_cast<vrio_t_io_worker *>(arg)->exiting.store(1);
}

/* How long a lone request waits for company; static, since the wait is a
   cancellation point. */
static const vrio_t_timespec batching_wait = {0, 10 * 1000 * 1000};

/* The next request, taken under todo_mutex; cancellable while it waits. */
static vrio_t_io_request *take_request(vrio_t_io_worker *w)
{
  // The cleanup handler gets the address of this local. It unlocks the mutex if the thread is
  // cancelled in one of the waits; otherwise issue_request would block for good. The pop at the
  // end runs the same handler on the normal path.
  vrio_t_mutex *locked = w->todo_mutex;
  vrio_mutex_lock(locked);
  vrio_t_io_request *r = nullptr;
  pthread_cleanup_push(vrio_mutex_unlock_cleanup, &locked);
  vrio_task_pthread_cancel_enable();
  while (vrio_queue_size(w->todo) == 0)
    vrio_cond_var_wait(w->todo_cond, w->todo_mutex);
  // Further ordinary requests do not signal, as the queue is no longer empty, so they gather until
  // the 10 ms are over. A high-priority request signals and cuts the wait short.
  if (vrio_queue_size(w->todo) == 1 && !w->high_prio)
    vrio_cond_var_timedwait(w->todo_cond, w->todo_mutex, &batching_wait);
  vrio_task_pthread_cancel_disable();
  vrio_t_queue_entry *e;
  vrio_queue_get_first(w->todo, &e, 0);
  r = io_request_of(e);
  w->state = VRIO_IO_WORKER_STATE_RUNNING_;
  w->current = r;
  // The priority holds until the queue has drained, so requests queued along with an urgent one
  // skip the batching wait too.
  if (vrio_queue_size(w->todo) == 0)
    w->high_prio = 0;
  pthread_cleanup_pop(1);
  return r;
}

static void *worker_main(vrio_t_task volatile *, void *arg)
{
  auto *w = static_cast<vrio_t_io_worker *>(arg);
  pthread_cleanup_push(worker_exiting, w);
  for (int result = VRIO_WORKER_REQUEST_RESULT_OK; result != VRIO_WORKER_REQUEST_RESULT_QUIT;) {
    vrio_t_io_request *r = take_request(w);
    r->code = VRIO_IO_REQUEST_RUNNING;
    // Cancellation is open only around the do function, which may block without limit. A request
    // cut off there is still in w->current, where io_worker_kill finds it.
    vrio_task_pthread_cancel_enable();
    result = r->funcs->do_fun(r);
    vrio_task_pthread_cancel_disable();
    // A do function that left the code alone has succeeded; FAILED, SKIPPED and READ_ENDED are
    // kept.
    if (r->code == VRIO_IO_REQUEST_RUNNING)
      r->code = VRIO_IO_REQUEST_DONE;
    // The state change, the pre_finished call, the queueing and the clearing of current form one
    // step under this lock. A thread holding it sees the request either as current or as finished,
    // with its cost and event already settled.
    vrio_queue_lock(w->finished);
    w->state = result == VRIO_WORKER_REQUEST_RESULT_QUIT ? VRIO_IO_WORKER_STATE_QUITTING_
                                                          : VRIO_IO_WORKER_STATE_WAITING_;
    r->funcs->pre_finished_fun(r);
    if (r->code == VRIO_IO_REQUEST_DONE)
      r->code = VRIO_IO_REQUEST_FINISHED;
    vrio_queue_put_last(w->finished, &r->queue_entry, 1);
    w->current = nullptr;
    vrio_queue_unlock(w->finished);
  }
  pthread_cleanup_pop(1);
  return nullptr;
}

vrio_t_error_code ensure_worker_thread(vrio_t_io_worker *w)
{
  if (w->task != nullptr)
    return VRIO_S_NOERR;
  // Set before the thread exists, since the new thread may take a request and set RUNNING before
  // the create call returns; a later assignment would overwrite that.
  w->state = VRIO_IO_WORKER_STATE_WAITING_;
  w->exiting.store(0);
  vrio_t_error_code rc = vrio_task_create_with_event(VRIO_TASK_CREATE_CANCELLABLE, worker_main, w,
                                                     w->task_event, &w->task);
  if (rc < 0)
    w->state = VRIO_IO_WORKER_STATE_NONE_;
  return rc;
}

void io_worker_wait_finished(vrio_t_io_worker *w, vrio_t_io_request *r)
{
  vrio_queue_lock(w->finished);
  // Looks for this very request, because earlier ones finishing also wake the wait. The request
  // must have been issued to this worker, and nobody else may take it off the queue meanwhile.
  while (vrio_queue_contains(w->finished, &r->queue_entry, 1) == 0)
    vrio_cond_var_wait(w->finished->not_empty_cond, w->finished->mutex);
  vrio_queue_unlock(w->finished);
}

vrio_t_error_code issue_request(vrio_t_io_request *r, vrio_t_io_worker *w, vrio_t_bits options)
{
  bool held = (options & 2) != 0;
  if (!held)
    vrio_mutex_lock(w->todo_mutex);
  r->code = VRIO_IO_REQUEST_QUEUED;
  bool was_empty = vrio_queue_size(w->todo) == 0;
  vrio_queue_put_last(w->todo, &r->queue_entry, 1);
  // Counted from here until io_request_post_finished, including the time a failed or skipped write
  // spends waiting for its retry.
  w->unfinished++;
  if (options & 1)
    w->high_prio = 1;
  if ((options & 1) || was_empty)
    vrio_cond_var_signal(w->todo_cond, w->todo_mutex, 0);
  if (!held)
    vrio_mutex_unlock(w->todo_mutex);
  return VRIO_S_NOERR;
}

void io_request_post_finished(vrio_t_io_request *r, vrio_t_bits options)
{
  // Fetched first, since the request may be freed or belong to another queue by the time the
  // counter is changed.
  vrio_t_io_worker *w = r->worker;
  // Option 1 discards: post_finished_fun is left out, so a read does not reach its reader's queue.
  if (options & 1) {
    if (w->unfinished > 0)
      w->unfinished--;
    r->funcs->free_fun(r);
    return;
  }
  vrio_t_error_code kept = r->funcs->post_finished_fun(r);
  if (w->unfinished > 0)
    w->unfinished--;
  if (kept != VRIO_S_DEALLOCATED)
    r->funcs->free_fun(r);
}

/* After a failed write: clear the error state behind everything queued,
   and queue the failed write and the writes skipped behind it again. */
static void recover_from_write_error(vrio_t_io_worker *w, vrio_t_io_request *held_back,
                                     vrio_t_bits options)
{
  // The slot stays empty until the request comes back below, so only one recovery can be under way
  // per worker.
  vrio_t_io_request *reset = w->reset_error_request;
  w->reset_error_request = nullptr;
  issue_request(reset, w, 1);
  vrio_t_queue retry = {nullptr, nullptr, nullptr, nullptr, 0};
  if (held_back != nullptr) {
    // Left set, the flag would start another recovery when the retried write finishes, even if it
    // succeeded.
    held_back->flags &= ~VRIO_IO_REQUEST_SET_ERROR;
    vrio_queue_lock(w->finished);
    w->pending_cost += held_back->buf.extent; /* its finishing subtracted it */
    vrio_queue_unlock(w->finished);
    vrio_queue_put_last(&retry, &held_back->queue_entry, 0);
  }
  // The reset request marks the end of what the error state caused to be skipped. If A failed with
  // B and C behind it, the finished queue yields B, C and then the reset, and retry holds A, B, C
  // in their first order. Other finished requests met on the way are handed back as usual.
  for (;;) {
    vrio_t_queue_entry *e;
    if (vrio_queue_get_first(w->finished, &e, 2) < 0)
      break;
    vrio_t_io_request *r = io_request_of(e);
    if (r == reset) {
      // Handed back with option 0 even when discarding, so that it returns to its slot.
      io_request_post_finished(r, 0);
      break;
    }
    if (r->code == VRIO_IO_REQUEST_SKIPPED && !(options & 1))
      vrio_queue_put_last(&retry, &r->queue_entry, 0);
    else
      io_request_post_finished(r, options & 1);
  }
  if (retry.next == nullptr)
    return;
  vrio_mutex_lock(w->todo_mutex);
  vrio_t_queue_entry *e;
  while (vrio_queue_get_first(&retry, &e, 0) >= 0)
    vrio_queue_put_last(w->todo, e, 1); /* still counted in `unfinished` */
  w->high_prio = 1;
  vrio_cond_var_signal(w->todo_cond, w->todo_mutex, 0);
  vrio_mutex_unlock(w->todo_mutex);
}

/* 1 with *perror when a request reported an error, else 0. */
static vrio_t_error_code handle_finished_requests_internal(vrio_t_io_worker *w,
                                                           vrio_t_error_code *perror,
                                                           vrio_t_bits options)
{
  if (w->finished == nullptr)
    return VRIO_S_NOERR;
  // Stops at the first error; requests finished after it remain queued for the next call, apart
  // from those that a recovery collects.
  for (;;) {
    vrio_t_queue_entry *e;
    vrio_t_error_code rc = vrio_queue_get_first(w->finished, &e, 0);
    if (rc == VRIO_E_NOT_FOUND)
      return VRIO_S_NOERR;
    if (rc < 0)
      return rc;
    vrio_t_io_request *r = io_request_of(e);
    // Read now, because handing the request back may free it.
    bool set_error = (r->flags & VRIO_IO_REQUEST_SET_ERROR) != 0;
    vrio_t_error_code error = VRIO_S_NOERR;
    vrio_t_io_request *held_back = nullptr;
    if (r->code == VRIO_IO_REQUEST_FAILED) {
      error = r->funcs->get_error_fun(r);
      // A failed simple request is freed and not run again. Only a failed write outside discarding
      // is held back for the retry.
      if (error >= 0 || (r->flags & VRIO_IO_REQUEST_SIMPLE) || (options & 1))
        io_request_post_finished(r, options & 1);
      else
        held_back = r;
    } else {
      io_request_post_finished(r, options & 1);
    }
    if (set_error)
      recover_from_write_error(w, held_back, options);
    if (error < 0) {
      if (options & 1)
        return VRIO_S_NOERR;
      *perror = error;
      return static_cast<vrio_t_error_code>(1);
    }
  }
}

vrio_t_error_code handle_finished_requests(vrio_t_io_worker *w, vrio_t_bits options)
{
  vrio_t_error_code error = VRIO_S_NOERR;
  vrio_t_error_code rc = handle_finished_requests_internal(w, &error, options);
  if (rc < 0)
    return rc;
  // The 1 only says that a request reported an error; callers of this function get that error
  // itself.
  return rc == 1 ? error : VRIO_S_NOERR;
}

vrio_t_error_code threaddevice_simple_request(vrio_t_io_worker *w, int hFile,
                                              vrio_t_simple_do fun, vrio_t_error_code *perror,
                                              vrio_t_bits options)
{
  vrio_t_error_code rc = ensure_worker_thread(w);
  if (rc < 0)
    return rc;
  vrio_t_io_request *r =
      io_request_new(&io_request_simple_funcs, w, reinterpret_cast<void *>(fun));
  if (r == nullptr)
    return VRIO_E_OUT_OF_MEMORY;
  r->hFile = hFile;
  // Options 1 and 2 name the halves for simple_do_unix_shutdown, 4 marks the request as abortive.
  r->flags = VRIO_IO_REQUEST_SIMPLE | ((options & 1) ? VRIO_IO_REQUEST_SHUT_READ : 0) |
             ((options & 2) ? VRIO_IO_REQUEST_SHUT_WRITE : 0) |
             ((options & 4) ? VRIO_IO_REQUEST_ABORTIVE : 0);
  issue_request(r, w, 1);
  /* The request cannot be abandoned, so an interrupt does not end this
     wait; it takes no descriptor, so that a close succeeds when none is
     left. */
  io_worker_wait_finished(w, r);
  vrio_t_error_code error = VRIO_S_NOERR;
  // Hands back everything finished so far, so the error reported may come from an earlier write
  // instead of this request. After this call r may be freed and must not be used. *perror is set
  // only when the result is 1.
  vrio_t_error_code handed = handle_finished_requests_internal(w, &error, 0);
  if (handed == 1) {
    *perror = error;
    return static_cast<vrio_t_error_code>(1);
  }
  return handed;
}

/* Idle: a thread waiting for work with nothing queued. */
static bool busy(vrio_t_io_worker *w)
{
  // The state is written under either lock, so a reliable reading needs both. The finished lock
  // comes first, as in vrio_io_worker_state; taking them the other way round elsewhere could
  // deadlock.
  vrio_queue_lock(w->finished);
  vrio_mutex_lock(w->todo_mutex);
  bool result = !(w->state == VRIO_IO_WORKER_STATE_WAITING_ && vrio_queue_size(w->todo) == 0);
  vrio_mutex_unlock(w->todo_mutex);
  vrio_queue_unlock(w->finished);
  return result;
}

void io_worker_kill(vrio_t_io_worker *w)
{
  if (w->task == nullptr)
    return;
  vrio_task_cancel(w->task);
  vrio_task_free(w->task);
  w->task = nullptr;
  w->state = VRIO_IO_WORKER_STATE_NONE_;
  w->exiting.store(0);
  if (w->current != nullptr) {
    vrio_t_io_request *r = w->current;
    // Cleared before the request is discarded, so that release_worker cannot free it a second
    // time. With task null as well, the worker stays usable and ensure_worker_thread can start a
    // new thread.
    w->current = nullptr;
    io_request_post_finished(r, 1);
  }
}

vrio_t_error_code threaddevice_empty_worker(vrio_t_io_worker *w)
{
  if (w->todo == nullptr)
    return VRIO_S_NOERR;
  // Queued requests are dropped without running, so their events are not set. After that only the
  // request in progress can keep the worker busy.
  vrio_mutex_lock(w->todo_mutex);
  vrio_t_queue_entry *e;
  while (vrio_queue_get_first(w->todo, &e, 0) >= 0)
    io_request_post_finished(io_request_of(e), 1);
  vrio_mutex_unlock(w->todo_mutex);
  if (w->task == nullptr || !busy(w))
    return VRIO_S_NOERR;
  for (int32_t i = 0; i < vrio_io_worker_kill_sched_yield; ++i) {
    sched_yield();
    if (!busy(w))
      return VRIO_S_NOERR;
  }
  if (vrio_io_worker_kill_delay > 0) {
    // A delay of 1500 gives 1 second and 500000000 nanoseconds. An interrupted nanosleep stores
    // the remaining time in the same variable, so the loop sleeps only the rest.
    struct timespec delay = {vrio_io_worker_kill_delay / 1000,
                             (vrio_io_worker_kill_delay % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) == -1 && errno == EINTR) {
    }
  }
  if (!busy(w))
    return VRIO_S_NOERR;
  io_worker_kill(w);
  // Tells the caller that the thread was killed; VRIO_S_NOERR means that it is idle or was never
  // started.
  return VRIO_S_DEALLOCATED;
}

vrio_t_error_code vrio_io_worker_state(vrio_t_io_worker *w)
{
  // The numbered codes stand for states, not failures: 1 no thread, 2 waiting with requests
  // queued, 3 idle, 4 running a request, 5 quitting, 6 cancelled.
  if (w->task != nullptr && vrio_task_is_cancelled(w->task))
    return VRIO_S_PRIVATE_ERROR_6;
  if (w->todo == nullptr)
    return w->state == VRIO_IO_WORKER_STATE_NONE_ ? VRIO_S_PRIVATE_ERROR_1 : VRIO_E_INTERNAL_ERROR;
  vrio_queue_lock(w->finished);
  vrio_mutex_lock(w->todo_mutex);
  vrio_t_error_code rc;
  switch (w->state) {
  case VRIO_IO_WORKER_STATE_NONE_:
    rc = VRIO_S_PRIVATE_ERROR_1;
    break;
  case VRIO_IO_WORKER_STATE_WAITING_:
    rc = vrio_queue_size(w->todo) != 0 ? VRIO_S_PRIVATE_ERROR_2 : VRIO_S_PRIVATE_ERROR_3;
    break;
  case VRIO_IO_WORKER_STATE_RUNNING_:
    rc = VRIO_S_PRIVATE_ERROR_4;
    break;
  case VRIO_IO_WORKER_STATE_QUITTING_:
    rc = VRIO_S_PRIVATE_ERROR_5;
    break;
  default:
    rc = VRIO_E_INTERNAL_ERROR;
    break;
  }
  vrio_mutex_unlock(w->todo_mutex);
  vrio_queue_unlock(w->finished);
  return rc;
}

void io_worker_deinit(vrio_t_io_worker *w)
{
  if (w->todo == nullptr)
    return;
  if (w->task != nullptr) {
    /* Nothing may be left running: a thread stuck in a request goes. */
    threaddevice_empty_worker(w);
    // The task is null here if emptying had to kill the thread. Otherwise the thread is asked to
    // quit, and is cancelled below if it has not yet marked itself as exiting.
    if (w->task != nullptr && !w->exiting.load()) {
      vrio_t_error_code ignored;
      threaddevice_simple_request(w, -1, simple_do_quit, &ignored, 0);
    }
    if (w->task != nullptr && !w->exiting.load())
      io_worker_kill(w);
    // Reached with a task only if the thread marked itself as exiting, since io_worker_kill frees
    // the task itself.
    if (w->task != nullptr) {
      vrio_task_free(w->task);
      w->task = nullptr;
    }
  }
  release_worker(w);
}
