/* propagation.h: the propagation contexts, their six queues and the loop.
 *
 * Telling a variable a smaller domain wakes the items suspended on it by
 * putting them into the queues of the current context; the loop
 * ($fd_evaluate_indexical/2) takes them out by priority and runs them until
 * every queue is empty, a run fails, the heap needs attention or an item
 * must be handed to Prolog.  Contexts nest: $fd_begin/0 pushes one, the
 * loop's normal end pops it.
 *
 * Queues (fd_queue below): indexical and difference items, global items
 * by the event that woke them (val or just posted, min/max, dom), daemons,
 * and the pairs Variable-Value still to be bound.  Service order: the
 * daemons' queue completely, then the lowest non-empty of the indexical
 * and global queues one item at a time, the pairs only when all others
 * are empty.
 *
 * The current context is named by the $mutable in term-reference slot 5
 * (value: context address + 3, or 0 for none).  The mutable is trailed, so
 * backtracking restores it; fd_sync brings the context stack into line.
 * Queue slots are engine memory; the manager hook keeps the items they
 * hold valid across heap moves and collections.
 *
 * Where an item goes is a queue and an end of it (fd_at_front,
 * fd_at_tail).
 *
 * Callers: the telling layer (fd_told), posting, the global constraints
 * (daemons), and Prolog through the foreign predicates below.
 */
#ifndef TRELIX_CLPFD_PROPAGATION_H
#define TRELIX_CLPFD_PROPAGATION_H

#include <cstddef>

#include "fd_state.h"

/* The queues of a context, by index, in the order they are served. */
enum fd_queue : int {
  FD_QUEUE_IX = 0,     /* indexical items ix/7 and difference items (item_kinds.h) */
  FD_QUEUE_VAL = 1,    /* global items just posted or woken by val */
  FD_QUEUE_MINMAX = 2, /* global items woken by min or max */
  FD_QUEUE_DOM = 3,    /* global items woken by dom */
  FD_QUEUE_DAEMON = 4, /* daemon items daemon/5 */
  FD_QUEUE_BIND = 5,   /* pairs Variable-Value still to be bound */
  FD_QUEUES = 6        /* how many */
};

/* Where fd_enqueue_general and fd_enqueue_global put an item: its queue
   and an end, as one int, 2 * queue + 1 at the tail (daemon blocks keep
   one for their wake-ups). */
constexpr int fd_at_front(fd_queue q) { return 2 * q; }
constexpr int fd_at_tail(fd_queue q) { return 2 * q + 1; }
constexpr fd_queue fd_where_queue(int where) { return static_cast<fd_queue>(where >> 1); }
constexpr bool fd_where_tail(int where) { return (where & 1) != 0; }
/* The items of the queues before the daemons' carry a queued status (a
   bit, or for queue FD_QUEUE_IX a mark); daemons and pairs carry none. */
constexpr bool fd_queue_has_status(fd_queue q) { return q < FD_QUEUE_DAEMON; }

/* One ring buffer of items; empty when first == last, at most size - 1
   items, size a power of two. */
struct prop_queue {
  VR_globref items; /* size two-word slots; the item is the first word */
  int first;
  int last;
  int size;
};
static_assert(sizeof(prop_queue) == 16);

/* One propagation context. */
struct propagator {
  propagator *next; /* enclosing context, or next free one */
  prop_queue queue[FD_QUEUES];
  int hint;    /* no queue before FD_QUEUE_DAEMON below hint holds anything */
  int running; /* while the loop runs an item of queue 0 (register 0):
                  1 + the slot it was taken from, else 0 */
};
static_assert(sizeof(propagator) == 108 && offsetof(propagator, queue) == 4 && offsetof(propagator, hint) == 100);

/* Status bits of global-constraint and indexical items. */
enum : unsigned {
  FD_STATUS_INDEXICAL = 0x1,
  FD_STATUS_GLOBAL = 0x2,
  FD_STATUS_COREF = 0x4,
  FD_STATUS_QUEUED = 0x8,
  FD_STATUS_LINKED = 0x10,
  FD_STATUS_RESCHEDULE = 0x20,
  FD_STATUS_RUNNING = 0x40
};

/* Above the status bits, the status word of an item in queue 0 (an
   indexical or difference item) holds its queued mark: the slot of its
   newest entry plus 1, written without a trail entry.  The mark counts
   only while that slot of a live context's queue 0 holds the item, so a
   stale one (the entry taken, the context emptied by backtracking, the
   word restored by untrailing) says nothing: no clean-up ever writes into
   an item. */
constexpr unsigned FD_STATUS_MARK_SHIFT = 7;
constexpr unsigned FD_STATUS_BITS = (1u << FD_STATUS_MARK_SHIFT) - 1;
static_assert(FD_STATUS_BITS >= (FD_STATUS_RUNNING << 1) - 1, "the marks lie above every status bit");

/* Suspension-list bits of fd_enqueue_all; FD_WAKE_FAST selects the fast
   walk. */
enum : int { FD_WAKE_DOM = 1, FD_WAKE_MIN = 2, FD_WAKE_MAX = 4, FD_WAKE_MINMAX = 8, FD_WAKE_VAL = 0x10,
             FD_WAKE_FAST = 0x20 };

/* $fd_begin/0: pushes a fresh context and names it in slot 5. */
void prolog_fd_begin_vrenv_multi_vr(VREnv *env);
/* Pops contexts that backtracking made stale (emptying their queues), or
   re-pushes free ones, until the current context is the one slot 5 names. */
void fd_sync(VREnv *env, worker *w);
/* Pops the current context. */
void fd_end(VREnv *env, worker *w);
/* Discards every context and its queue buffers (library shutdown). */
void fd_dealloc(VREnv *env);

void fd_enqueue_general(VREnv *env, worker *w, TAGGED item, int where);
/* A queue-0 item's first words, at h of the heap: its status mutable
   $mutable(Status, 0) (h[0..2], a linked indexical's status) and the
   item's functor (h[3]).  The item is MakeSTR(h + 3), its status argument
   MakeSTR(h). */
inline void fd_queue0_item_head(TAGGED *h, TAGGED functor)
{
  h[0] = functor_Dmutable;
  h[1] = MakeSmall_checked(FD_STATUS_INDEXICAL | FD_STATUS_LINKED);
  h[2] = MakeSmall_checked(0);
  h[3] = functor;
}

/* The first run of a queue-0 item just posted and linked: it goes to the
   tail of queue 0 of a fresh propagation context (through register 0, as
   the context may move the heap). */
inline void fd_queue0_first_run(VREnv *env, worker *w, TAGGED item)
{
  w->term[0] = item;
  prolog_fd_begin_vrenv_multi_vr(env);
  fd_enqueue_general(env, w, deref(w->term[0]), fd_at_tail(FD_QUEUE_IX));
}

/* What daemons use: does nothing when the item is queued already. */
void fd_enqueue_global(VREnv *env, worker *w, TAGGED item, int where);
/* $fd_global_enqueue(Item) */
void prolog_fd_global_enqueue_vrenv_multi_vr(VREnv *env, VR_term_ref item);
/* $fd_enqueue_all(ListsMutable) */
void prolog_fd_enqueue_all_vrenv_multi_vr(VREnv *env, VR_term_ref lists_mutable);
/* $fd_enqueue_unfixed(ListsMutable): the same but for the val list, for a
   variable that is not fixed (merged with another one). */
void prolog_fd_enqueue_unfixed_vrenv_multi_vr(VREnv *env, VR_term_ref lists_mutable);
/* Wakes the suspension lists of a $fdlists mutable selected by bits;
   items whose Ent is filter are not woken.  A collection the walks make
   room with keeps the first live argument registers (and no others). */
void fd_enqueue_all(VREnv *env, worker *w, int bits, TAGGED filter, TAGGED lists_mutable, int live = 0);
/* The two walks of one list: list index 3 dom, 4 min, 5 max, 6 minmax. */
void fd_enqueue_list(VREnv *env, worker *w, int list_index, TAGGED filter, TAGGED lists_term);
void fd_enqueue_list_gc(VREnv *env, worker *w, int list_index, TAGGED filter, TAGGED lists_mutable);
/* The walk of the val list (pairs Vars-Item). */
void fd_enqueue_val(VREnv *env, worker *w, TAGGED filter, TAGGED lists_mutable, int live = 0);

/* Whether the queue-0 item the loop runs (register 0) was queued when
   taken: its queued status, which its run reads and clears. */
bool fd_running_was_queued(VREnv *env, worker *w);

/* Whether the engine has work to run before the solver goes on: an event
   posted (a time limit passed, an interrupt), a signal counted, or the
   heap at its soft limit.  Posting clears the soft limit, so this is one
   comparison.  The loop asks it before every item it takes (fd_dequeue's
   3) and then returns to Prolog, where the engine runs that work at the
   next call.  A propagator whose own fixpoint loop can run long (bounds
   that close in by a few units a round over a wide domain) asks it every
   FD_POLL_ROUNDS rounds and, when it answers yes, stops where it stands
   and queues itself again (fd_requeue_running), so that a time limit or
   an interrupt ends the propagation within a bounded time, and
   propagation carries on where it stopped when the work was something
   else. */
inline bool fd_events_pending(const worker *w) { return heap_soft_limit_reached(w, w->global_top); }
constexpr unsigned FD_POLL_ROUNDS = 1024;
static_assert((FD_POLL_ROUNDS & (FD_POLL_ROUNDS - 1)) == 0, "a mask, not a division, tests the round");

/* Queues the global item a native run was handed (argument register 1)
   again, at the tail of queue 2, and tells whether it is queued now; when
   not (no context, the run not from the loop or a posting) the run must
   go on to its fixpoint.  An item that is not rescheduled by its own
   prunings keeps its queued bit when the run's results are applied, so
   that it is not queued twice. */
bool fd_requeue_running(VREnv *env, worker *w);
/* The poll of a propagator's own fixpoint loop, asked at the top of each
   round (counted from 1): every FD_POLL_ROUNDS rounds, whether there is
   pending work and the item is queued again.  When true the run stops
   where it stands, keeps what it has pruned, and says not entailed. */
inline bool fd_poll_stop(VREnv *env, worker *w, unsigned round)
{
  return (round & (FD_POLL_ROUNDS - 1)) == 0 && fd_events_pending(w) && fd_requeue_running(env, w);
}
/* The same every FD_POLL_DEAR_ROUNDS rounds, for rounds that are each
   dear: bounds moved through a domain's holes (each step walks the set,
   so a walk that crosses every hole costs their square), or passes of a
   whole filtering algorithm.  Not every round: under the collector's
   torture mode the heap's soft limit is reached at nearly every step,
   and a run that stopped at its second round would run again where it
   ran once (the run counts of short runs would differ). */
constexpr unsigned FD_POLL_DEAR_ROUNDS = 16;
static_assert((FD_POLL_DEAR_ROUNDS & (FD_POLL_DEAR_ROUNDS - 1)) == 0);
inline bool fd_poll_stop_dear(VREnv *env, worker *w, unsigned round)
{
  return (round & (FD_POLL_DEAR_ROUNDS - 1)) == 0 && fd_events_pending(w) && fd_requeue_running(env, w);
}
/* The poll for an item of queue 0 (register 0: a three-term equation, a
   short sum), which a wake cannot queue while it runs (its running mark
   says queued): whether there is pending work and the loop runs the
   item, which is then queued again (its mark naming the new entry, at
   most once whatever the run asks).  The caller asks it every
   FD_POLL_ROUNDS rounds, or every FD_POLL_DEAR_ROUNDS dear ones; when
   true the run stops where it stands and tells what it has pruned.  Any
   conclusion it draws from the bounds as they stand holds: a narrowing
   or an entailment needs no fixpoint. */
bool fd_requeue_ix_run(VREnv *env, worker *w);
inline bool fd_poll_stop_ix(VREnv *env, worker *w)
{
  return fd_events_pending(w) && fd_requeue_ix_run(env, w);
}
/* Every native run of a global item starts with this (the dispatch does
   it): it forgets a queuing again asked by an earlier run. */
void fd_run_starts();

/* What fd_dequeue took. */
enum fd_taken : int {
  FD_TAKEN_NONE = 0,       /* nothing left (queue 5 performed) */
  FD_TAKEN_INDEXICAL = 1,  /* an item of queue 0: an indexical or a difference item */
  FD_TAKEN_GLOBAL = 2,     /* a global-constraint item */
  FD_TAKEN_HEAP_LIMIT = 3, /* nothing: the heap reached the soft limit */
};

/* Takes the next item. */
fd_taken fd_dequeue(VREnv *env, worker *w, TAGGED *item);

/* $fd_evaluate_indexical(Global, Result): the loop.  Its answers
   (post_results.h): FD_POST_DONE the queues are empty and the context
   ended (or the run failed or raised); FD_POST_HEAP_LIMIT the heap needs
   attention; FD_POST_HAND_OVER the global item now in Global must be run
   by Prolog. */
long prolog_fd_evaluate_indexical_vrenv_multi_vr(VREnv *env, VR_term_ref global);

/* Applies the Actions list in argument register 0 for the item in global:
   1 done, 0 failure, -1 an exception (its term left in actions). */
int fd_prune_and_enqueue(VREnv *env, worker *w, VR_term_ref actions, VR_term_ref global, VR_term_ref scratch);
/* $fd_prune_and_enqueue(Actions, Global) */
void prolog_fd_prune_and_enqueue_vrenv_multi_vr(VREnv *env, VR_term_ref actions, VR_term_ref global);

/* The engine's notifications: 1 heap moved (pointer: displacement in
   bytes), 2 collection marking, 3 collection compaction (pointer: lowest
   heap address moved), 4 consistency check (pointer: function to call with
   each slot's address). */
int fd_manager_hook(void *cookie, worker *w, int message, void *pointer);

#endif
