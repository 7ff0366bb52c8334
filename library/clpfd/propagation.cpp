/* propagation.cpp: propagation contexts, their queues, the wake-up walks of
 * the suspension lists and the propagation loop (see propagation.h).
 *
 * Invariants:
 * - fd_state.current_propagator is the innermost context once fd_sync has
 *   run; the slot-5 mutable names it (address + 3, 0 for none).  Every
 *   entry point that queues or takes work runs fd_sync first or is called
 *   by one that did.
 * - Items in queues 1 to 3 carry the queued status bit; status changes go
 *   through fd_update_mutable (or its plain store, in line, where it would
 *   make one: set_run_status), so backtracking undoes them together with
 *   the queue contents (which fd_sync empties lazily).
 * - An item in queue 0 carries a queued mark instead (propagation.h): the
 *   slot of its newest entry, written in place without a trail entry, and
 *   believed only while that slot of a live context's queue 0 still holds
 *   the item.  So a wake-up and the end of a run change no trailed status,
 *   and nothing is left to undo when the context dies by failure.  Queued
 *   status means what the bit meant: from the wake-up to the end of the
 *   run (the item the loop runs counts while its mark names the slot it
 *   was taken from, which means it was queued then), never for a run of an
 *   item rescheduled by its own prunings.  A mark that does not fit in the
 *   status word (a queue of more than 2^21 slots) falls back to the bit.
 *   X \= Y + C items woken from a val list take neither (enqueue_ne_front).
 * - Between first and last every slot holds a live heap term; nothing else
 *   of a queue is read.  The manager hook relocates, marks and threads
 *   exactly those words.
 * - Functions that may collect keep heap terms in term references, never in
 *   C variables; fd_enqueue_all keeps only the argument registers its
 *   caller names live.
 *
 * Callers: see propagation.h.
 */
#include "propagation.h"

#include "bool.h"
#include "difference.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_errors.h"
#include "fd_init.h"
#include "globals.h"
#include "globref.h"
#include "indexical_interpreter.h"
#include "invariants.h"
#include "item_kinds.h"
#include "overflow.h"
#include "post_results.h"
#include "linsum.h"
#include "sum3.h"
#include "abs_difference.h"
#include "telling.h"

namespace {

static_assert(FLI_SLOT_CLPFD == 5, "the library's context mutable is term-reference slot 5");

constexpr int QUEUE_INITIAL_SLOTS = 4;
constexpr int HINT_FRESH = FD_QUEUES; /* no queue holds anything */

/* The predefined atom "fail" (number 8): an action list's failure, read
   at every run of a global, so not looked up by name. */
constexpr TAGGED atom_fail = MakeAtom(8);
inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }

inline bool queue_empty(const prop_queue *q) { return q->first == q->last; }

/* What a queue slot between first and last holds: a compound term of the
   heap, below its top. */
inline bool heap_item(const worker *w, TAGGED t)
{
  return IsStructure(t) && TagToSTR(t) >= w->heap_start && TagToSTR(t) < w->global_top;
}

/* ok, or else the error for an argument of the wrong shape (unbound or not
   the Kind of term the predicate reads). */
bool checked(VREnv *env, bool ok, TAGGED culprit, const char *kind, const char *name, int arity)
{
  if (ok)
    return true;
  if (IsVar(deref(culprit)))
    fd_raise_instantiation_error(env, name, arity);
  else
    fd_raise_domain_error(env, kind, deref(culprit), name, arity);
  return false;
}

inline bool dead(TAGGED item) { return !IsVar(deref(arg(item, FD_ITEM_ENT))); }

/* What an overflow of the ix/7 item names: its source when posted with one
   (in the B slot, which holds only 0, 1 or a variable otherwise), else its
   goal. */
TAGGED indexical_culprit(TAGGED item)
{
  const TAGGED source = deref(arg(item, 5));
  return IsStructure(source) ? source : deref(arg(item, 2));
}

inline unsigned status_of(TAGGED item)
{
  return static_cast<unsigned>(GetSmall(fd_mutable_value(arg(item, FD_ITEM_STATUS))));
}

inline void set_status(VREnv *env, worker *w, TAGGED item, unsigned s)
{
  fd_update_mutable(env, w, MakeSmall_checked(static_cast<VR_INTEGER>(s)), deref(arg(item, FD_ITEM_STATUS)));
}

/* set_status for the status stores around a run (running, then done):
   the item was queued by a wake-up of the same propagation, so its
   status mutable has mostly been trailed in the newest segment already,
   and then the store is a plain one, as fd_update_mutable would make it
   (a status is a small integer, so the mutable forwards nowhere; the
   stamp names a trail entry of this very mutable at or above the
   newest choicepoint's trail top).  Anything else goes through
   fd_update_mutable. */
inline void set_run_status(VREnv *env, worker *w, TAGGED item, unsigned s)
{
  const TAGGED m = fd_deref_word(arg(item, FD_ITEM_STATUS));
  TAGGED *p = TagToSTR(m);
  const TAGGED value = MakeSmall_checked(static_cast<VR_INTEGER>(s));
  const VR_INTEGER stamp = GetSmall(p[2]);
  if (IsSmall(p[1]) && stamp > 0 && stamp >= node_trail_top(w->node_) - w->trail_start &&
      w->trail_start + stamp + TRAIL_MUTABLE_WORDS <= w->trail_top && w->trail_start[stamp] == m) {
    p[1] = value;
    return;
  }
  fd_update_mutable(env, w, value, m);
}

constexpr unsigned MARK_LIMIT = static_cast<unsigned>(SMALL_MAX) >> FD_STATUS_MARK_SHIFT;

/* Whether slot of queue 0 of context p holds item between first and last. */
inline bool slot_holds(const propagator *p, int slot, TAGGED item)
{
  const prop_queue *q = &p->queue[FD_QUEUE_IX];
  const int mask = q->size - 1;
  return slot < q->size && ((slot - q->first) & mask) < ((q->last - q->first) & mask) && q->items[slot].term == item;
}

/* Whether a queue-0 item with status s counts as queued in context p
   (the current one, or null): its bit (a mark too large), its own run
   when it was queued when taken, or its mark held by a live context. */
inline bool ix_queued(const propagator *p, const worker *w, TAGGED item, unsigned s)
{
  if (s & FD_STATUS_QUEUED)
    return true;
  const int mark = static_cast<int>(s >> FD_STATUS_MARK_SHIFT);
  if (mark == 0 || p == nullptr)
    return false;
  if (mark == p->running && !(s & FD_STATUS_RESCHEDULE) && item == deref(w->term[0]))
    return true;
  for (; p != nullptr; p = p->next)
    if (slot_holds(p, mark - 1, item))
      return true;
  return false;
}

/* Out of line: the inline path below stays short.  An X \= Y + C item
   takes no bit: nothing asks whether one is queued (enqueue_ne_front),
   and its run clears no status. */
void mark_beyond_range(VREnv *env, worker *w, TAGGED item, unsigned s)
{
  if (*TagToSTR(item) == fd_state_of(env)->functor_diff_ne)
    return;
  set_status(env, w, item, s | FD_STATUS_QUEUED);
}

/* Marks item as queued at slot of queue 0 (status s as read before); a
   slot beyond the marks' range sets the trailed bit. */
inline void mark_queued(VREnv *env, worker *w, TAGGED item, unsigned s, int slot)
{
  const unsigned mark = static_cast<unsigned>(slot) + 1;
  if (mark > MARK_LIMIT)
    return mark_beyond_range(env, w, item, s);
  TagToSTR(fd_last_mutable(arg(item, FD_ITEM_STATUS)))[1] =
      MakeSmall_checked(static_cast<VR_INTEGER>((s & FD_STATUS_BITS) | mark << FD_STATUS_MARK_SHIFT));
}

propagator *named_context(worker *w)
{
  const TAGGED v = fd_mutable_value(deref(slot(w, FLI_SLOT_CLPFD)));
  return v == MakeSmall_checked(0) ? nullptr : reinterpret_cast<propagator *>(v - 3);
}

inline TAGGED context_word(propagator *p)
{
  return p == nullptr ? MakeSmall_checked(0) : PointerToTerm(p) + 3;
}

void empty_queues(propagator *p)
{
  for (prop_queue &q : p->queue)
    q.first = q.last = 0;
  p->hint = HINT_FRESH;
  p->running = 0;
}

/* The current context, or null after arranging the error: a step must
   never run without one. */
propagator *current_or_raise(VREnv *env)
{
  propagator *p = fd_state_of(env)->current_propagator;
  if (p == nullptr)
    fd_raise_system_error(env, "clpfd_no_propagation_context");
  return p;
}

TAGGED take_first(prop_queue *q)
{
  const TAGGED item = q->items[q->first].term;
  q->first = (q->first + 1) & (q->size - 1);
  return item;
}

void call_daemon(VREnv *env, worker *w, TAGGED item)
{
  auto *block = reinterpret_cast<daemon_frame *>(deref(arg(item, 5)) - 3);
  auto attr_ref = reinterpret_cast<VR_globref>(deref(arg(item, 2)) - 3);
  block->daemon(env, w, block, attr_ref, deref(arg(item, 1)));
}

void enqueue_item(VREnv *env, worker *w, TAGGED item, int where, unsigned status);

/* enqueue_item for an item of queue 0 of context p when the ring has
   room, inline. */
inline void enqueue_ix(VREnv *env, worker *w, propagator *p, TAGGED item, unsigned s, bool front)
{
  prop_queue *q = &p->queue[FD_QUEUE_IX];
  const int mask = q->size - 1;
  if (((q->last - q->first) & mask) == mask)
    return enqueue_item(env, w, item, front ? fd_at_front(FD_QUEUE_IX) : fd_at_tail(FD_QUEUE_IX), s);
  int slot;
  if (front) {
    slot = q->first = (q->first - 1) & mask;
  } else {
    slot = q->last;
    q->last = (slot + 1) & mask;
  }
  q->items[slot].term = item;
  mark_queued(env, w, item, s, slot);
  p->hint = FD_QUEUE_IX;
  INVARIANT(heap_item(w, item) && slot_holds(p, slot, item));
  INVARIANT(ix_queued(p, w, item, status_of(item)) || *TagToSTR(item) == fd_state_of(env)->functor_diff_ne);
}

/* enqueue_ix at the front for an X \= Y + C item woken from a val list,
   with no queued mark: nothing asks whether such an item is queued, since every
   wake of it queues it at the front again (wake_item's and
   fd_enqueue_val's paths for it read no mark, and it is never an iff
   item's indexical), so its status word is neither read nor written. */
inline void enqueue_ne_front(VREnv *env, worker *w, propagator *p, TAGGED item)
{
  prop_queue *q = &p->queue[FD_QUEUE_IX];
  const int mask = q->size - 1;
  if (__builtin_expect(((q->last - q->first) & mask) == mask, 0))
    return enqueue_item(env, w, item, fd_at_front(FD_QUEUE_IX), status_of(item));
  const int slot = q->first = (q->first - 1) & mask;
  q->items[slot].term = item;
  p->hint = FD_QUEUE_IX;
  INVARIANT(heap_item(w, item) && *TagToSTR(item) == fd_state_of(env)->functor_diff_ne);
}

/* enqueue_item's path for a daemon, inline when the ring has room: to
   the tail of queue 4, with no status (nothing asks whether a daemon is
   queued; one woken twice runs twice, the second time finding its
   quantities current). */
inline void enqueue_daemon(VREnv *env, worker *w, TAGGED item)
{
  propagator *p = fd_state_of(env)->current_propagator;
  if (__builtin_expect(p == nullptr, 0))
    return enqueue_item(env, w, item, fd_at_tail(FD_QUEUE_DAEMON), 0); /* raises */
  prop_queue *q = &p->queue[FD_QUEUE_DAEMON];
  const int mask = q->size - 1;
  if (__builtin_expect(((q->last - q->first) & mask) == mask, 0))
    return enqueue_item(env, w, item, fd_at_tail(FD_QUEUE_DAEMON), 0);
  INVARIANT(heap_item(w, item) && !fd_is_indexical_item(item) && !fd_global_not_daemon(item));
  q->items[q->last].term = item;
  q->last = (q->last + 1) & mask;
  if (p->hint > FD_QUEUE_DAEMON)
    p->hint = FD_QUEUE_DAEMON;
}

/* Wakes one item: a daemon to the tail of queue 4, an indexical to queue
   0, a global constraint to queue global_queue.  front: insertion at the
   front of queues 0 to 3 (the fast and val walks). */
[[gnu::always_inline]] inline void wake_item(VREnv *env, worker *w, TAGGED item, TAGGED filter, fd_queue global_queue, bool front)
{
  const TAGGED ent = deref(arg(item, FD_ITEM_ENT));
  if (!IsVar(ent))
    return;
  const unsigned s = status_of(item);
  const unsigned arity = fd_item_arity(item);
  if (fd_is_indexical_arity(arity)) { /* the common case */
    if (ent == filter)
      return;
    /* A difference item stands for two indexicals, one per side: woken
       again from its other side while queued, it goes to the front once
       more, where that side's indexical would have gone. */
    propagator *p = fd_state_of(env)->current_propagator;
    if (!(front && fd_is_difference_arity(arity)) && ix_queued(p, w, item, s))
      return;
    if (p == nullptr)
      return enqueue_item(env, w, item, front ? fd_at_front(FD_QUEUE_IX) : fd_at_tail(FD_QUEUE_IX), s); /* raises */
    enqueue_ix(env, w, p, item, s, front);
    return;
  }
  /* The other two kinds (item_kinds.h). */
  if (!fd_global_not_daemon(item)) {
    if ((s & (FD_STATUS_RUNNING | FD_STATUS_RESCHEDULE)) != FD_STATUS_RUNNING)
      enqueue_daemon(env, w, item);
    return;
  }
  if (s & FD_STATUS_QUEUED)
    return;
  enqueue_item(env, w, item, front ? fd_at_front(global_queue) : fd_at_tail(global_queue), s);
}

/* Whether a variable of a val dependency is still to be fixed: unbound and
   not already reduced to one value (a variable fixed but waiting in queue 5
   counts as fixed, or whatever is parked on it would never wake). */
bool unfixed(VREnv *env, TAGGED t)
{
  t = deref(t);
  if (!IsVar(t))
    return false;
  const TAGGED attr = fd_var_attribute(env, t);
  if (attr == 0)
    return true;
  return deref(arg(fd_attribute_dom(attr), FD_DOM_SIZE)) != MakeSmall_checked(1);
}

/* The value of a 0/1 variable: itself when bound, else its lower bound. */
TAGGED value_of(VREnv *env, TAGGED b)
{
  b = deref(b);
  if (!IsVar(b))
    return b;
  const TAGGED attr = fd_var_attribute(env, b);
  return attr == 0 ? b : deref(arg(fd_attribute_dom(attr), FD_DOM_MIN));
}

/* The first cell of list vars whose head is unfixed, or 0. */
TAGGED first_unfixed(VREnv *env, TAGGED vars)
{
  for (vars = deref(vars); IsList(vars); vars = deref(TagToLST(vars)[1]))
    if (unfixed(env, TagToLST(vars)[0]))
      return vars;
  return 0;
}

/* What fd_enqueue_val's first walk has found besides the X \= Y + C
   items. */
struct val_walk {
  long aside = 0;       /* pairs still waiting on an unfixed variable */
  bool any_vars = false; /* a pair waits on variables */
  bool any_iff = false;  /* a reification */
};

/* fd_enqueue_val's first walk for a live pair that is not an X \= Y + C
   item's: out of line, so that the walk's common path keeps its
   registers. */
[[gnu::noinline]] void wake_pair(VREnv *env, worker *w, TAGGED pair, TAGGED item, TAGGED filter, val_walk *walk)
{
  fd_state *fd = fd_state_of(env);
  const bool iff = fd_is_iff_item(item);
  walk->any_iff = walk->any_iff || iff;
  if (deref(arg(pair, 1)) != atom_nil) {
    walk->any_vars = true;
    if (first_unfixed(env, arg(pair, 1)) != 0) {
      walk->aside++;
      return;
    }
  }
  if (iff) {
    const TAGGED ix = deref(arg(item, 1));
    if (value_of(env, arg(item, 2)) == deref(arg(item, 3)) && !dead(ix) &&
        !ix_queued(fd->current_propagator, w, ix, status_of(ix)))
      fd_enqueue_general(env, w, ix, fd_at_front(FD_QUEUE_IX));
    return;
  }
  wake_item(env, w, item, filter, FD_QUEUE_VAL, true);
}


} // namespace

/* ---- Contexts ---- */

namespace {

/* fd_sync's walk, when the contexts are out of line with the named one. */
[[gnu::noinline]] void sync_contexts(fd_state *fd, propagator *want)
{
  while (fd->current_propagator != nullptr && fd->current_propagator != want) {
    propagator *p = fd->current_propagator;
    fd->current_propagator = p->next;
    empty_queues(p);
    p->next = fd->free_propagators;
    fd->free_propagators = p;
  }
  if (fd->current_propagator == nullptr && want != nullptr) {
    while (fd->free_propagators != nullptr && fd->current_propagator != want) {
      propagator *p = fd->free_propagators;
      fd->free_propagators = p->next;
      p->next = fd->current_propagator;
      fd->current_propagator = p;
    }
  }
}

} // namespace

namespace {

/* Mostly the contexts are in line already: the test alone, in line in
   the callers here that run once a step or a run. */
[[gnu::always_inline]] inline void sync_here(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  propagator *want = named_context(w);
  if (fd->current_propagator != want)
    sync_contexts(fd, want);
  INVARIANT(fd->current_propagator == want);
}

} // namespace

void fd_sync(VREnv *env, worker *w) { sync_here(env, w); }

void prolog_fd_begin_vrenv_multi_vr(VREnv *env)
{
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  sync_here(env, w);
  propagator *p = fd->free_propagators;
  if (p != nullptr) {
    fd->free_propagators = p->next;
  } else {
    p = static_cast<propagator *>(fd_checkalloc(env, sizeof(propagator), 1));
    for (prop_queue &q : p->queue) {
      q.items = static_cast<VR_globref>(fd_checkalloc(env, QUEUE_INITIAL_SLOTS * sizeof(VR_globref_), 1));
      for (int i = 0; i < QUEUE_INITIAL_SLOTS; i++)
        q.items[i] = VR_globref_{0, 0};
      q.size = QUEUE_INITIAL_SLOTS;
    }
  }
  empty_queues(p);
  p->next = fd->current_propagator;
  fd->current_propagator = p;
  fd_update_mutable(env, w, context_word(p), deref(slot(w, FLI_SLOT_CLPFD)));
}

void fd_end(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  sync_here(env, w);
  propagator *p = fd->current_propagator;
  if (p != nullptr) {
    fd->current_propagator = p->next;
    empty_queues(p);
    p->next = fd->free_propagators;
    fd->free_propagators = p;
  }
  fd_update_mutable(env, w, context_word(fd->current_propagator), deref(slot(w, FLI_SLOT_CLPFD)));
}

void fd_dealloc(VREnv *env)
{
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  /* Directly: the whole context stack goes, and no backtracking may name
     a context again. */
  TAGGED m = deref(slot(w, FLI_SLOT_CLPFD));
  while (IsStructure(deref(arg(m, 1))) && *TagToSTR(deref(arg(m, 1))) == functor_Dmutable)
    m = deref(arg(m, 1));
  TagToSTR(m)[1] = MakeSmall_checked(0);
  fd_sync(env, w);
  while (fd->free_propagators != nullptr) {
    propagator *p = fd->free_propagators;
    fd->free_propagators = p->next;
    for (prop_queue &q : p->queue)
      fd_checkdealloc(env, q.items, static_cast<std::size_t>(q.size) * sizeof(VR_globref_), 1);
    fd_checkdealloc(env, p, sizeof(propagator), 1);
  }
}

/* ---- Queues ---- */

namespace {

/* Puts item at the tail or the front of q, which has room; its slot. */
inline int ring_put(prop_queue *q, TAGGED item, bool tail)
{
  const int mask = q->size - 1;
  int slot;
  if (tail) {
    slot = q->last;
    q->last = (slot + 1) & mask;
  } else {
    slot = q->first = (q->first - 1) & mask;
  }
  q->items[slot].term = item;
  return slot;
}

/* fd_enqueue_general for an item whose status the caller has just read
   (queues 0 to 3; anything for the others). */
void enqueue_item(VREnv *env, worker *w, TAGGED item, int where, unsigned status)
{
  propagator *p = current_or_raise(env);
  if (p == nullptr)
    return;
  const fd_queue k = fd_where_queue(where);
  INVARIANT(heap_item(w, item) && k < FD_QUEUES);
  if (fd_queue_has_status(k) && k != FD_QUEUE_IX) {
    set_status(env, w, item, status | FD_STATUS_QUEUED);
    INVARIANT(status_of(item) & FD_STATUS_QUEUED);
  }
  prop_queue *q = &p->queue[k];
  if (((q->last - q->first) & (q->size - 1)) == q->size - 1) {
    const int old = q->size;
    q->items = static_cast<VR_globref>(fd_checkrealloc(env, q->items, static_cast<std::size_t>(old) * sizeof(VR_globref_),
                                                       static_cast<std::size_t>(old) * 2 * sizeof(VR_globref_), 1));
    for (int i = old; i < 2 * old; i++)
      q->items[i] = VR_globref_{0, 0};
    if (q->last < q->first) {
      for (int i = q->first; i < old; i++) {
        q->items[i + old] = q->items[i];
        /* An entry moved takes its item's mark along. */
        const TAGGED moved = q->items[i].term;
        const unsigned ms = k == FD_QUEUE_IX ? status_of(moved) : 0;
        if (k == FD_QUEUE_IX && !(ms & FD_STATUS_QUEUED) && (ms >> FD_STATUS_MARK_SHIFT) == static_cast<unsigned>(i) + 1)
          mark_queued(env, w, moved, ms, i + old);
      }
      q->first += old;
    }
    q->size = 2 * old;
  }
  const int slot = ring_put(q, item, fd_where_tail(where));
  if (k == FD_QUEUE_IX) {
    mark_queued(env, w, item, status, slot);
    INVARIANT(ix_queued(p, w, item, status_of(item)) || *TagToSTR(item) == fd_state_of(env)->functor_diff_ne);
  }
  if (k < p->hint)
    p->hint = k;
}

} // namespace

void fd_enqueue_general(VREnv *env, worker *w, TAGGED item, int where)
{
  if (fd_state_of(env)->current_propagator == nullptr)
    return enqueue_item(env, w, item, where, 0); /* raises */
  enqueue_item(env, w, item, where, fd_queue_has_status(fd_where_queue(where)) ? status_of(item) : 0);
}

void fd_enqueue_global(VREnv *env, worker *w, TAGGED item, int where)
{
  item = deref(item);
  const unsigned s = status_of(item);
  const fd_queue k = fd_where_queue(where);
  if (k == FD_QUEUE_IX ? ix_queued(fd_state_of(env)->current_propagator, w, item, s) : (s & FD_STATUS_QUEUED) != 0)
    return;
  /* enqueue_item's path for queues 1 to 3 when the ring has room, in
     line: a daemon that wakes its constraint takes it. */
  propagator *p = fd_state_of(env)->current_propagator;
  if (k != FD_QUEUE_IX && k < FD_QUEUE_DAEMON && p != nullptr) {
    prop_queue *q = &p->queue[k];
    const int mask = q->size - 1;
    if (((q->last - q->first) & mask) != mask) {
      set_status(env, w, item, s | FD_STATUS_QUEUED);
      ring_put(q, item, fd_where_tail(where));
      if (k < p->hint)
        p->hint = k;
      INVARIANT(heap_item(w, item) && (status_of(item) & FD_STATUS_QUEUED));
      return;
    }
  }
  enqueue_item(env, w, item, where, s);
}

namespace {

/* The context into whose queue 2 a run that is not rescheduled by its own
   prunings has put its item again, or null.  Such an item's queued bit
   stands for the run while it runs and is cleared when its results are
   applied; this tells fd_prune_and_enqueue to keep it, since the item now
   waits in the queue.  Every native run starts with it null
   (fd_run_starts), so one that failed leaves nothing behind. */
const propagator *requeued_in = nullptr;

} // namespace

void fd_run_starts() { requeued_in = nullptr; }

bool fd_requeue_running(VREnv *env, worker *w)
{
  propagator *p = fd_state_of(env)->current_propagator;
  if (p == nullptr)
    return false;
  const TAGGED item = deref(w->term[1]);
  if (!fd_is_global_item(item) || dead(item))
    return false;
  const unsigned s = status_of(item);
  if (s & FD_STATUS_RESCHEDULE) {
    fd_enqueue_global(env, w, item, fd_at_tail(FD_QUEUE_MINMAX));
    return (status_of(item) & FD_STATUS_QUEUED) != 0;
  }
  /* Its bit is set by the run itself (taken from a queue, or posted), so
     the item goes in directly, once. */
  if (!(s & FD_STATUS_QUEUED) || !(s & FD_STATUS_RUNNING))
    return false;
  if (requeued_in != p) {
    enqueue_item(env, w, item, fd_at_tail(FD_QUEUE_MINMAX), s);
    requeued_in = p;
  }
  return true;
}

bool fd_requeue_ix_run(VREnv *env, worker *w)
{
  propagator *p = fd_state_of(env)->current_propagator;
  if (p == nullptr || p->running == 0)
    return false;
  const TAGGED item = deref(w->term[0]);
  const unsigned s = status_of(item);
  /* Its mark names the entry the run was taken from, or the one it has
     been queued again in.  (A mark beyond the marks' range sets the
     queued bit, which the run's end clears: the item may then be queued
     once more by a wake, which costs a run.) */
  const int mark = static_cast<int>(s >> FD_STATUS_MARK_SHIFT);
  if (mark == 0 || !slot_holds(p, mark - 1, item))
    enqueue_ix(env, w, p, item, s, false);
  return true;
}

void prolog_fd_global_enqueue_vrenv_multi_vr(VREnv *env, VR_term_ref item)
{
  worker *w = fd_current_worker(env);
  if (!checked(env, fd_is_global_item(slot(w, item)), slot(w, item), "global_constraint_item", "$fd_global_enqueue", 1))
    return;
  prolog_fd_begin_vrenv_multi_vr(env);
  const TAGGED t = deref(slot(w, item));
  set_status(env, w, t, status_of(t) | FD_STATUS_QUEUED | FD_STATUS_RUNNING);
}

/* ---- Waking suspension lists ---- */

void fd_enqueue_list(VREnv *env, worker *w, int list_index, TAGGED filter, TAGGED lists_term)
{
  const fd_queue queue = list_index == FD_LISTS_DOM ? FD_QUEUE_DOM : FD_QUEUE_MINMAX;
  for (TAGGED l = deref(arg(lists_term, list_index)); IsList(l); l = deref(TagToLST(l)[1]))
    wake_item(env, w, deref(TagToLST(l)[0]), filter, queue, true);
}

void fd_enqueue_list_gc(VREnv *env, worker *w, int list_index, TAGGED filter, TAGGED lists_mutable)
{
  const fd_queue queue = list_index == FD_LISTS_DOM ? FD_QUEUE_DOM : FD_QUEUE_MINMAX;
  TAGGED lists = fd_mutable_value(lists_mutable);
  long removed = 0;
  for (TAGGED l = deref(arg(lists, list_index)); IsList(l); l = deref(TagToLST(l)[1])) {
    const TAGGED item = deref(TagToLST(l)[0]);
    if (dead(item))
      removed++;
    else
      wake_item(env, w, item, filter, queue, false);
  }
  if (removed == 0)
    return;

  /* Rebuild the list without its dead elements: what a choicepoint may
     come back to is copied, younger cells are relinked in place.  The
     caller made the room (2 words a cell, 8 for the lists term). */
  lists = fd_mutable_value(lists_mutable);
  if (TagToSTR(lists) < w->global_uncond) {
    TAGGED *h = w->global_top;
    for (int i = 0; i < 8; i++)
      h[i] = TagToSTR(lists)[i];
    w->global_top = h + 8;
    fd_update_mutable(env, w, MakeSTR(h), lists_mutable);
    lists = MakeSTR(h);
  }
  TAGGED *tail = &TagToSTR(lists)[list_index];
  for (TAGGED l = deref(*tail); IsList(l);) {
    TAGGED *cell = TagToLST(l);
    const TAGGED next = deref(cell[1]);
    if (!dead(deref(cell[0]))) {
      if (cell < w->global_uncond) {
        TAGGED *h = w->global_top;
        w->global_top = h + 2;
        h[0] = cell[0];
        cell = h;
      }
      *tail = MakeLST(cell);
      tail = &cell[1];
    }
    l = next;
  }
  *tail = atom_nil;
  TAGGED *lt = TagToSTR(lists);
  lt[FD_LISTS_COUNT] = MakeSmall_checked(GetSmall(deref(lt[FD_LISTS_COUNT])) - removed);
  if (deref(lt[list_index]) == atom_nil) {
    long mask = GetSmall(deref(lt[FD_LISTS_MASK])) & FD_MASK_VAL;
    const int bits[4] = {FD_MASK_DOM, FD_MASK_MIN, FD_MASK_MAX, FD_MASK_MINMAX};
    for (int i = 0; i < 4; i++)
      if (deref(lt[FD_LISTS_DOM + i]) != atom_nil)
        mask |= bits[i];
    lt[FD_LISTS_MASK] = MakeSmall_checked(mask);
  }
}

void fd_enqueue_val(VREnv *env, worker *w, TAGGED filter, TAGGED lists_mutable, int live)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  fd_state *fd = fd_state_of(env);
  /* Waking allocates nothing on the heap, so it comes first, and counts
     what must wait further (Vars still unfixed).  Most pairs wait on
     nothing more ([]-Item) and are no reification: the later walks are
     needed only when some pair is otherwise. */
  val_walk walk;
  const TAGGED list = deref(arg(fd_mutable_value(lists_mutable), FD_LISTS_VAL));
  /* Waking queues nothing but into the current context. */
  propagator *const p = fd->current_propagator;
  const TAGGED functor_ne = fd->functor_diff_ne;
  for (TAGGED l = list; IsList(l);) {
    /* A dead item has its Ent bound (a reification's too: the walk below
       that binds them has nothing to do for it).  Dead items are most of
       a list under labeling: the words are read at their tagged
       addresses, so that the test keeps nothing else live. */
    TAGGED pair = *reinterpret_cast<const TAGGED *>(l - LST_TAG);
    l = fd_deref_word(*reinterpret_cast<const TAGGED *>(l + sizeof(TAGGED) - LST_TAG));
    if (__builtin_expect(IsVar(pair), 0))
      pair = deref(pair);
    TAGGED item = *reinterpret_cast<const TAGGED *>(pair + 2 * sizeof(TAGGED) - STR_TAG);
    if (__builtin_expect(IsVar(item), 0))
      item = deref(item);
    TAGGED ent = *reinterpret_cast<const TAGGED *>(item + FD_ITEM_ENT * sizeof(TAGGED) - STR_TAG);
    if (__builtin_expect(!IsVar(ent), 1))
      continue;
    ent = deref(ent);
    if (!IsVar(ent))
      continue;
    /* wake_item's path for a difference item X \= Y + C, the common
       case, inline: to the front of queue 0 even while queued from its
       other side.  Its pair waits on nothing more ([]-Item). */
    if (*TagToSTR(item) == functor_ne && p != nullptr && fd_deref_word(arg(pair, 1)) == atom_nil) {
      if (ent != filter)
        enqueue_ne_front(env, w, p, item);
      continue;
    }
    wake_pair(env, w, pair, item, filter, &walk);
  }

  /* The reification is decided: its checking indexicals die. */
  for (TAGGED l = walk.any_iff ? list : atom_nil; IsList(l); l = deref(TagToLST(l)[1])) {
    const TAGGED item = deref(arg(deref(TagToLST(l)[0]), 2));
    if (fd_is_iff_item(item)) {
      const TAGGED ent = deref(arg(item, FD_ITEM_ENT));
      if (IsVar(ent))
        fd_bind(env, w, ent, deref(arg(item, 3)));
    }
  }

  if (!walk.any_vars)
    return;
  /* Room for relinking what must still wait, made before the walk that
     relinks, so that no collection runs in it.  fd_link may also make a
     variable an FD variable (a fresh attribute). */
  const long room = (13 + FD_ATTRIBUTE_WORDS + 10) * walk.aside + 128;
  TAGGED rest = list;
  if (w->heap_warn - w->global_top < room) {
    const VR_term_ref r = api->pVR_new_term_refs(1);
    slot(w, r) = lists_mutable;
    fd_heap_room(env, w, room, live);
    rest = deref(arg(fd_mutable_value(slot(w, r)), FD_LISTS_VAL));
    api->pVR_reset_term_refs(r);
  }
  for (TAGGED l = rest; IsList(l); l = deref(TagToLST(l)[1])) {
    const TAGGED pair = deref(TagToLST(l)[0]);
    TAGGED item = deref(arg(pair, 2));
    const TAGGED vars = first_unfixed(env, arg(pair, 1));
    if (vars == 0)
      continue;
    if (fd_is_iff_item(item)) {
      if (value_of(env, arg(item, 2)) != deref(arg(item, 3)))
        continue;
      item = deref(arg(item, 1));
    }
    if (dead(item))
      continue;
    TAGGED *h = w->global_top;
    w->global_top = h + 3;
    h[0] = *TagToSTR(pair); /* -/2 */
    h[1] = TagToLST(vars)[1];
    h[2] = item;
    fd_link(env, w, deref(TagToLST(vars)[0]), fd->functor_val, MakeSTR(h));
  }
}

void fd_enqueue_all(VREnv *env, worker *w, int bits, TAGGED filter, TAGGED lists_mutable, int live)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  /* The lists term, read once (again after a collection). */
  TAGGED lists = fd_mutable_value(lists_mutable);
  const long count = GetSmall(deref(arg(lists, FD_LISTS_COUNT)));
  if (w->heap_warn - w->global_top < 2 * count + 136) {
    const VR_term_ref r = api->pVR_new_term_refs(2);
    slot(w, r) = lists_mutable;
    slot(w, r + 1) = filter == 0 ? atom_nil : filter;
    fd_heap_room(env, w, 2 * count + 136, live);
    lists_mutable = slot(w, r);
    filter = filter == 0 ? 0 : slot(w, r + 1);
    api->pVR_reset_term_refs(r);
    lists = fd_mutable_value(lists_mutable);
  }
  if (!(bits & FD_WAKE_FAST)) {
    static constexpr int order[4][2] = {{FD_WAKE_MINMAX, FD_LISTS_MINMAX}, {FD_WAKE_MAX, FD_LISTS_MAX},
                                        {FD_WAKE_MIN, FD_LISTS_MIN}, {FD_WAKE_DOM, FD_LISTS_DOM}};
    for (auto [bit, index] : order)
      if (bits & bit)
        fd_enqueue_list_gc(env, w, index, filter, lists_mutable);
    return;
  }
  bits |= static_cast<int>(GetSmall(deref(arg(lists, FD_LISTS_MASK))));
  /* The four lists in this order, each test written out (a loop over a
     table of them cost a fixed variable with a val list alone some 26
     instructions). */
  if (bits & FD_WAKE_DOM)
    fd_enqueue_list(env, w, FD_LISTS_DOM, filter, lists);
  if (bits & FD_WAKE_MIN)
    fd_enqueue_list(env, w, FD_LISTS_MIN, filter, lists);
  if (bits & FD_WAKE_MAX)
    fd_enqueue_list(env, w, FD_LISTS_MAX, filter, lists);
  if (bits & FD_WAKE_MINMAX)
    fd_enqueue_list(env, w, FD_LISTS_MINMAX, filter, lists);
  if (bits & FD_WAKE_VAL)
    fd_enqueue_val(env, w, filter, lists_mutable, live);
}

namespace {

/* The suspension lists of a lists mutable a program passed, checked as
   the walks read them (fd_suspension_cells), or the error: false. */
bool walkable_lists(VREnv *env, worker *w, VR_term_ref lists_mutable, const char *name, long *cells)
{
  *cells = fd_suspension_cells(fd_state_of(env), slot(w, lists_mutable));
  return checked(env, *cells >= 0, slot(w, lists_mutable), "fd_suspension_lists", name, 1);
}

/* The wake-up of a lists mutable a program passed, checked, with the
   list-building walk's room made for the cells found (its own reckoning
   trusts the term's Count). */
void enqueue_all_masked(VREnv *env, VR_term_ref lists_mutable, long keep, const char *name)
{
  worker *w = fd_current_worker(env);
  long cells;
  if (!walkable_lists(env, w, lists_mutable, name, &cells))
    return;
  prolog_fd_begin_vrenv_multi_vr(env);
  if (w->heap_warn - w->global_top < 2 * cells + 136)
    fd_heap_room(env, w, 2 * cells + 136);
  const TAGGED m = deref(slot(w, lists_mutable));
  const long mask = GetSmall(deref(arg(fd_mutable_value(m), FD_LISTS_MASK))) & keep;
  if (mask != 0) {
    fd_sync(env, w);
    /* The fast path ORs the lists' own mask back in: take the slow one,
       which walks exactly the lists asked for. */
    if (keep & FD_WAKE_VAL)
      fd_enqueue_all(env, w, static_cast<int>(mask) + FD_WAKE_FAST, 0, m);
    else
      fd_enqueue_all(env, w, static_cast<int>(mask), 0, m);
  }
}

} // namespace

void prolog_fd_enqueue_all_vrenv_multi_vr(VREnv *env, VR_term_ref lists_mutable)
{
  enqueue_all_masked(env, lists_mutable, ~0L, "$fd_enqueue_all");
}

namespace {

/* A global constraint or daemon on item's list, alive and not yet run
   again after its own prunings: from now on it is. */
void reschedule_by_own_prunings(VREnv *env, worker *w, TAGGED item)
{
  if (fd_is_iff_item(item) || fd_is_indexical_item(item) || dead(item))
    return;
  const unsigned s = status_of(item);
  if (!(s & FD_STATUS_RESCHEDULE))
    set_status(env, w, item, s | FD_STATUS_RESCHEDULE);
}

} // namespace

/* The val list waits for its variable to be fixed: a variable merged with
   another is not, and the items there would read an unfixed value.

   A constraint over both variables now has one variable in two places.
   A run prunes its arguments each against the others' domains as they
   were when it read them, and the domain kept is their intersection,
   which it never saw: only a run after its own prunings finds whether it
   holds (element(I, L, Y) with I = Y, two rows of case/3 sharing the
   variable).  So every global constraint and daemon suspended on the
   merged variable is rescheduled by its own prunings from now on; the
   status is trailed, and backtracking past the unification takes it
   back. */
void prolog_fd_enqueue_unfixed_vrenv_multi_vr(VREnv *env, VR_term_ref lists_mutable)
{
  worker *w = fd_current_worker(env);
  long cells;
  if (!walkable_lists(env, w, lists_mutable, "$fd_enqueue_unfixed", &cells))
    return;
  const TAGGED lists = fd_mutable_value(deref(slot(w, lists_mutable)));
  for (int index = FD_LISTS_DOM; index <= FD_LISTS_MINMAX; index++)
    for (TAGGED l = deref(arg(lists, index)); IsList(l); l = deref(TagToLST(l)[1]))
      reschedule_by_own_prunings(env, w, deref(TagToLST(l)[0]));
  for (TAGGED l = deref(arg(lists, FD_LISTS_VAL)); IsList(l); l = deref(TagToLST(l)[1]))
    reschedule_by_own_prunings(env, w, deref(arg(deref(TagToLST(l)[0]), 2)));
  enqueue_all_masked(env, lists_mutable, ~static_cast<long>(FD_WAKE_VAL), "$fd_enqueue_unfixed");
}

/* ---- Taking work ---- */

namespace {

/* fd_dequeue, telling besides the slot an item of queue 0 was taken
   from. */
fd_taken dequeue(VREnv *env, worker *w, TAGGED *item, int *taken_from)
{
  fd_state *fd = fd_state_of(env);
  propagator *p = current_or_raise(env);
  if (p == nullptr)
    return FD_TAKEN_NONE;
  while (!queue_empty(&p->queue[FD_QUEUE_DAEMON])) {
    const TAGGED d = deref(take_first(&p->queue[FD_QUEUE_DAEMON]));
    if (!dead(d))
      call_daemon(env, w, d);
    p = fd->current_propagator;
  }
  if (heap_soft_limit_reached(w, w->global_top))
    return FD_TAKEN_HEAP_LIMIT;
  for (int j = p->hint; j < FD_QUEUE_DAEMON; j++) {
    prop_queue *q = &p->queue[j];
    if (queue_empty(q))
      continue;
    *taken_from = q->first;
    *item = deref(take_first(q));
    if (queue_empty(q))
      p->hint = j + 1;
    return j == FD_QUEUE_IX ? FD_TAKEN_INDEXICAL : FD_TAKEN_GLOBAL;
  }
  if (p->hint < FD_QUEUE_DAEMON)
    p->hint = FD_QUEUE_DAEMON;
  prop_queue *q5 = &p->queue[FD_QUEUE_BIND];
  if (queue_empty(q5))
    return FD_TAKEN_NONE;
  auto *api = env->dispatch_API_VOSTREL_H;
  const VR_term_ref pair_ref = api->pVR_new_term_ref();
  while (!queue_empty(q5)) {
    slot(w, pair_ref) = deref(take_first(q5));
    const TAGGED var = deref(arg(slot(w, pair_ref), 1));
    if (!IsVar(var))
      continue;
    TAGGED cell = deref(fd_delete_attributes(env, w, var, fd->fd_module, 3));
    q5 = &fd->current_propagator->queue[FD_QUEUE_BIND];
    if (!IsVar(cell))
      continue;
    *TagToRef(cell) = deref(arg(slot(w, pair_ref), 2));
    fd_trail_push(env, w, cell);
    if (TagToRef(cell)[-1] == CVA_MARKER) {
      w->wake_count++;
      w->heap_warn_soft = nullptr;
    }
  }
  api->pVR_reset_term_refs(pair_ref);
  return FD_TAKEN_NONE;
}

} // namespace

fd_taken fd_dequeue(VREnv *env, worker *w, TAGGED *item)
{
  int taken_from;
  return dequeue(env, w, item, &taken_from);
}

bool fd_running_was_queued(VREnv *env, worker *w)
{
  const propagator *p = fd_state_of(env)->current_propagator;
  const unsigned s = status_of(deref(w->term[0]));
  return (s & FD_STATUS_QUEUED) ||
         (p != nullptr && p->running != 0 && static_cast<int>(s >> FD_STATUS_MARK_SHIFT) == p->running);
}

/* ---- Applying a run's results ---- */

int fd_prune_and_enqueue(VREnv *env, worker *w, VR_term_ref actions, VR_term_ref global, VR_term_ref scratch)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  fd_state *fd = fd_state_of(env);
  sync_here(env, w);
  /* Read before the actions: an action may run a nested propagation. */
  const bool requeued = requeued_in != nullptr && requeued_in == fd->current_propagator;
  requeued_in = nullptr;
  slot(w, scratch) = w->term[0];
  /* A program's propagator may answer a cyclic list: from
     FD_CYCLE_CHECK_STEPS actions on, the rest is measured, again at each
     doubling while it is no cycle (an action may bind a partial list's
     tail), and a cyclic rest is walked once round, its every action
     applied (again, an action prunes nothing more). */
  bool cyclic = false;
  for (long step = 0, check_at = FD_CYCLE_CHECK_STEPS;; step++) {
    const TAGGED l = deref(slot(w, scratch));
    if (!IsList(l))
      break;
    if (step == check_at) [[unlikely]] {
      if (cyclic)
        break;
      TAGGED end;
      const long n = fd_list_cells(l, &end);
      cyclic = end == 0;
      check_at = cyclic ? step + n : 2 * step;
    }
    const TAGGED e = deref(TagToLST(l)[0]);
    slot(w, scratch) = TagToLST(l)[1];
    if (IsAtom(e)) {
      if (e == atom_fail)
        return 0;
      fd->entailments++;
      const TAGGED ent = deref(arg(deref(slot(w, global)), FD_ITEM_ENT));
      if (IsVar(ent))
        fd_bind(env, w, ent, MakeSmall_checked(1));
      continue;
    }
    if (IsStructure(e)) {
      const TAGGED f = *TagToSTR(e);
      const int why = f == fd->functor_dom      ? 1
                      : f == fd->functor_min    ? 3
                      : f == fd->functor_max    ? 5
                      : f == fd->functor_minmax ? 7
                                                : 0;
      if (why != 0) {
        const TAGGED x = deref(arg(e, 1));
        const TAGGED attr = IsVar(x) ? fd_var_attribute(env, x) : 0;
        if (attr != 0) {
          w->term[FD_REG_ATTR] = attr;
          w->term[FD_REG_VAR] = x;
          fd_told(env, w, why, 0);
          if (w->fli_data->excp_flag == 0)
            return 0;
        }
        continue;
      }
    }
    /* The resource is loaded before module clpfd's Prolog is compiled:
       the predicate may be found only now. */
    if (fd->call_action1 == nullptr)
      fd->call_action1 = api->pVR_predicate("call_action", 1, "clpfd");
    if (fd->call_action1 == nullptr) {
      fd_raise_system_error(env, "clpfd_call_action_missing");
      return 0;
    }
    slot(w, actions) = e;
    const int r = api->pVR_query(fd->call_action1, actions);
    if (r <= 0)
      return r;
  }
  const TAGGED item = deref(slot(w, global));
  unsigned s = status_of(item) & ~FD_STATUS_RUNNING;
  if (!(s & FD_STATUS_RESCHEDULE) && !requeued)
    s &= ~FD_STATUS_QUEUED;
  set_run_status(env, w, item, s);
  return 1;
}

void prolog_fd_prune_and_enqueue_vrenv_multi_vr(VREnv *env, VR_term_ref actions, VR_term_ref global)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  if (!checked(env, fd_is_global_item(slot(w, global)), slot(w, global), "global_constraint_item",
               "$fd_prune_and_enqueue", 2))
    return;
  fd->fd_overflow = 0;
  const VR_term_ref scratch = api->pVR_new_term_ref();
  w->term[0] = slot(w, actions);
  const int r = fd_prune_and_enqueue(env, w, actions, global, scratch);
  if (r < 0) {
    api->pVR_exception_term(actions);
    api->pVR_raise_exception(actions);
  } else if (r == 0) {
    fd->failures++;
    api->pVR_fail();
  }
}

/* ---- The loop ---- */

long prolog_fd_evaluate_indexical_vrenv_multi_vr(VREnv *env, VR_term_ref global)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  const VR_term_ref state = api->pVR_new_term_refs(4), actions = state + 1, scratch = state + 2;
  if (global == 0)
    return FD_POST_DONE;
  /* The caller's variable: a Prolog caller sees the item handed over only
     through a binding of it (the stub passes the term, not the slot). */
  const VR_term_ref caller = state + 3;
  slot(w, caller) = slot(w, global);
  auto hand_over = [&] {
    fd_cunify(env, w, deref(slot(w, caller)), deref(slot(w, global)));
    return FD_POST_HAND_OVER;
  };
  sync_here(env, w);
  fd->fd_overflow = 0;
  w->term[2] = atom_nil;
  if (current_or_raise(env) == nullptr)
    return FD_POST_DONE;
  fd->current_propagator->running = 0;
  for (;;) {
    TAGGED item;
    int taken_from = 0;
    fd_taken r;
    /* dequeue's path when the front of queue 0 is next (no daemon
       waiting, nothing below queue 0), inline: most steps take it. */
    propagator *p = fd->current_propagator;
    prop_queue *q0 = p == nullptr ? nullptr : &p->queue[FD_QUEUE_IX];
    if (q0 != nullptr && p->hint == 0 && !queue_empty(q0) && queue_empty(&p->queue[FD_QUEUE_DAEMON]) &&
        !heap_soft_limit_reached(w, w->global_top)) {
      taken_from = q0->first;
      item = deref(take_first(q0));
      if (queue_empty(q0))
        p->hint = FD_QUEUE_IX + 1;
      r = FD_TAKEN_INDEXICAL;
    } else {
      r = dequeue(env, w, &item, &taken_from);
      if (w->fli_data->excp_flag == 0)
        return FD_POST_DONE;
    }
    if (r == FD_TAKEN_HEAP_LIMIT)
      return FD_POST_HEAP_LIMIT;
    if (r == FD_TAKEN_NONE) {
      fd_end(env, w);
      return FD_POST_DONE;
    }
    if (r == FD_TAKEN_INDEXICAL) {
      if (dead(item))
        continue;
      w->term[0] = item;
      fd->fd_overflow = 0;
      const unsigned arity = fd_item_arity(item);
      const bool difference = !fd_is_ix_arity(arity);
      /* The context cannot change during the run. */
      p = fd->current_propagator;
      p->running = taken_from + 1;
      const ix_result ran = *TagToSTR(item) == fd->functor_diff_ne ? fd_run_difference_ne_front(env, w, item, taken_from)
                            : fd_is_difference_arity(arity)           ? fd_run_difference(env, w)
                            : fd_is_at_least_one_arity(arity)         ? fd_run_at_least_one(env, w)
                            : fd_is_sum_arity(arity)                  ? (*TagToSTR(item) == fd->functor_linsum ? fd_run_linsum(env, w)
                                                                         : *TagToSTR(item) == fd->functor_abs_difference
                                                                             ? fd_run_abs_difference(env, w)
                                                                             : fd_run_sum3(env, w))
                            : difference                              ? (*TagToSTR(item) == fd_functor_bool_item
                                                                                 ? fd_run_bool(env, w)
                                                                                 : fd_run_reified_difference(env, w))
                                                                      : run_indexical(env, w);
      p->running = 0;
      if (w->fli_data->excp_flag == 0)
        return FD_POST_DONE;
      if (ran != IX_SUCCEEDED) {
        if (ran == IX_FAILED)
          fd->failures++;
        api->pVR_fail();
        return FD_POST_DONE;
      }
      if (fd->fd_overflow) {
        fd_check_overflow(env, difference ? fd_difference_culprit(env, w) : indexical_culprit(deref(w->term[0])));
        return FD_POST_DONE;
      }
      continue;
    }
    w->term[0] = item;
    slot(w, global) = item;
    if (dead(item))
      continue;
    unsigned s = status_of(item);
    if (s & FD_STATUS_RESCHEDULE)
      s &= ~FD_STATUS_QUEUED;
    set_run_status(env, w, item, s | FD_STATUS_RUNNING);
    fd->resumptions++;
    if (fd->debugging)
      return hand_over();
    item = deref(slot(w, global));
    slot(w, state) = fd_mutable_value(deref(arg(item, 1)));
    if (!dispatch_global_fast(env, w, deref(arg(item, 2)), state, state, actions, global)) {
      if (w->fli_data->excp_flag == 0)
        return FD_POST_DONE;
      return hand_over();
    }
    if (w->fli_data->excp_flag == 0)
      return FD_POST_DONE;
    item = deref(slot(w, global));
    /* Mostly the state the run found, advanced in place: then the store
       would find its own value there and do nothing. */
    const TAGGED state_mutable = deref(arg(item, 1));
    if (TagToSTR(state_mutable)[1] != deref(slot(w, state)))
      fd_update_mutable(env, w, deref(slot(w, state)), state_mutable);
    w->term[0] = deref(slot(w, actions));
    const int applied = fd_prune_and_enqueue(env, w, actions, global, scratch);
    if (applied < 0) {
      api->pVR_exception_term(actions);
      api->pVR_raise_exception(actions);
      return FD_POST_DONE;
    }
    if (applied == 0) {
      if (w->fli_data->excp_flag != 0) {
        fd->failures++;
        api->pVR_fail();
      }
      return FD_POST_DONE;
    }
  }
}

/* ---- The engine's notifications ---- */

int fd_manager_hook(void *cookie, worker *w, int message, void *pointer)
{
  auto *env = static_cast<VREnv *>(cookie);
  if (env == nullptr || env->stash == nullptr)
    return 0;
  if (message != 3)
    fd_sync(env, w);
  for (propagator *p = fd_state_of(env)->current_propagator; p != nullptr; p = p->next)
    for (prop_queue &q : p->queue)
      for (int i = q.first; i != q.last; i = (i + 1) & (q.size - 1)) {
        TAGGED *word = &q.items[i].term;
        switch (message) {
        case 1:
          *word += static_cast<TAGGED>(reinterpret_cast<std::intptr_t>(pointer));
          break;
        case 2:
          fd_mark_term(env, *word);
          break;
        case 3:
          if (TagToPointer(*word) >= static_cast<TAGGED *>(pointer))
            fd_into_relocation_chain(env, w, TagToPointer(*word), word);
          break;
        case 4:
          if (pointer != nullptr)
            reinterpret_cast<void (*)(TAGGED *)>(pointer)(word);
          break;
        }
      }
  return 0;
}
