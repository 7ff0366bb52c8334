/* stack_growth.cpp: heap and local-stack overflow, trail and choicepoint
 * overflow, and the relocation that keeps every root right when a stack
 * area moves.
 *
 * Relocation is one linear pass per area with no side tables: the tag of a
 * word says whether it is an address, and the old bounds of the moved area
 * say where it points.  Only words that point inside the old heap in use
 * ([H0, T0)) or the old local stack ([S0, E0)) change; every other word is
 * left as it stands.  In particular a trail hole or a null link (the word
 * 0) never becomes an address: that would make a bogus trail entry that
 * untrailing later writes through.
 *
 * What is relocated: global references, term-reference stack entries, the
 * trail, heap words (boxed-number payloads skipped), live local-stack words,
 * and every choicepoint's saved tops, frame and arguments.  A trail entry
 * for a local-stack cell at or above the old local_top belongs to an
 * environment that is gone (nothing below local_top reaches it, and no
 * choicepoint's local_top lies above local_top); it becomes a trail hole,
 * since the re-divided stack may not reach that far any more, and an entry
 * left pointing past its end would be written through by untrailing.  What is not:
 * argument registers, `structure`, `insn` and native pointers (callers save
 * live registers in an environment first; call_overflow does that), nor
 * the emulator's own copy of the heap top, which it reads back from
 * global_top after any call that may grow the stacks.
 *
 * Invariants, checked (INVARIANT, invariants.h) in the checking build
 * after every growth, shrink and move (the first also on entry, so that a
 * heap top left stale by a caller is named before a collection parses up
 * to it):
 *   - the heap-and-local block is ordered and within its allocation:
 *     heap_start <= global_top <= stack_start <= local_top <= stack_end
 *     <= heap_end, the bitmap above stack_end has a word for every 16
 *     words below it, and heap_warn and stack_warn stand their margins
 *     below stack_start and stack_end;
 *   - the trail-and-choice block likewise: trail_start < trail_top <= the
 *     lowest word of the value trail <= node_ <= choice_start <= trail_end;
 *   - after a move every root is in the new areas: the frame and each
 *     choicepoint's frame and saved tops lie within the stacks in use (no
 *     choicepoint's local_top above local_top, none's heap top above
 *     global_top, none's trail top above trail_top), and, after a move
 *     of the heap-and-local block, every binding entry of the trail that
 *     names a cell of the block names one in use (below global_top, or
 *     below local_top on the local stack);
 *   - pacing: the heap a collection left is the boundary, and while
 *     backing off the next collection point lies above it;
 *   - size arithmetic fits: sizes are worked out in 64 bits where they
 *     could pass 2^31, and what is handed on as an int or an unsigned
 *     (words wanted, a block's bytes) is checked to fit first;
 *   - a trail-and-choice block that shrinks keeps its value trail and
 *     choicepoints above the trail in use, and choice_overflow leaves the
 *     room it was asked for.
 *
 * Called by the emulator at predicate entry, by native built-ins and by
 * whatever pushes trail entries or choicepoints.  Engine thread only.
 */
#include "stack_growth.h"

#include <algorithm>
#include <vector>

#include <cstring>

#include "code_records.h"
#include "datadefs.h"
#include "gc.h"
#include "globref.h"
#include "initial_atoms.h"
#include "invariants.h"
#include "memman.h"
#include "stack_walk.h"
#include "stacks.h"
#include "support.h"
#include "timing.h"
#include "wamsup.h"
#include "worker.h"

stack_gc_hooks gc_hooks = {nullptr, nullptr, nullptr, nullptr};
void (*call_fd_manager_hook)(int message, void *argument) = nullptr;
void (*bdd_heap_overflow_hook)(worker *w, int delta, TAGGED *global_top) = nullptr;
int (*prolog_free_hook)(worker *w) = nullptr;
int (*pure_attributes_hook)(TAGGED var, void *fd_module) = nullptr;
heap_overflow_counters overflow_counts = {};

void call_fd_manager(int message, void *argument)
{
  if (call_fd_manager_hook != nullptr)
    call_fd_manager_hook(message, argument);
}

/* ---------------------------------------------------------------------- */
/* Relocation */

namespace {

/* Displacements are computed on addresses as integers: a block may move
   by more than half the address space, which no pointer difference or
   pointer offset can express.  The sum wraps modulo 2^32, which is exactly
   the move. */
template <typename T> inline T *shifted(T *p, std::intptr_t bytes)
{
  return reinterpret_cast<T *>(reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(bytes));
}

/* The signed distance in bytes from `from` to `to`, modulo 2^32. */
inline std::intptr_t displacement(const void *from, const void *to)
{
  return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from));
}

/* The old bounds of a move and the byte distances the two stacks moved. */
struct move_plan {
  std::uintptr_t h0, t0; /* old heap start and top */
  std::uintptr_t s0, e0; /* old local stack start and end */
  std::uintptr_t l0;     /* old local_top */
  std::intptr_t dh, ds;
};

/* The new value of a word that may hold an address into the moved areas.
   Constants and words pointing elsewhere (0 among them) are unchanged. */
inline TAGGED relocate_word(TAGGED t, const move_plan &m)
{
  std::uintptr_t a = t & ~TAG_MASK;
  if (a >= m.h0 && a < m.t0)
    return tag_of(t) == CONST_TAG ? t : static_cast<TAGGED>(t + m.dh);
  if (IsVar(t) && a >= m.s0 && a < m.e0)
    return static_cast<TAGGED>(t + m.ds);
  return t;
}

inline void relocate_range(TAGGED *from, TAGGED *to, const move_plan &m)
{
  for (TAGGED *p = from; p < to; p++)
    *p = relocate_word(*p, m);
}

/* Heap words never point into the local stack; boxed-number payloads are
   raw bits and are stepped over with their trailer.  The plan's bounds are
   held in locals (a store through p could alias the plan), and a range
   test is one unsigned comparison. */
void relocate_heap(TAGGED *from, TAGGED *to, const move_plan &m)
{
  const std::uintptr_t h0 = m.h0, heap_span = m.t0 - m.h0;
  const TAGGED dh = static_cast<TAGGED>(m.dh);
  for (TAGGED *p = from; p < to; p++) {
    const TAGGED t = *p;
    if (tag_of(t) == CONST_TAG) {
      if (IsBoxHeader(t) && (t & 7) == 7)
        p += BoxWords(t); /* payload; the loop step passes the trailer */
      continue;
    }
    if ((t & ~TAG_MASK) - h0 < heap_span)
      *p = t + dh;
    else
      *p = relocate_word(t, m);
  }
}

void relocate_roots(worker *w, const move_plan &m)
{
  GlobRefIter it;
  globref_iter_init(&it);
  while (!globref_iter_empty(&it)) {
    VR_globref g = globref_iter_next(&it);
    g->term = relocate_word(g->term, m);
  }
  if (w->fli_stack_start != nullptr)
    for (int i = 0; i < w->fli_stack_index; i++)
      w->fli_stack_start[i].term = relocate_word(w->fli_stack_start[i].term, m);
  /* The first trail word is always 0 and stays so. */
  TAGGED *p = w->trail_start + 1;
  TAGGED *const trail_top = w->trail_top;
  if (m.dh == 0) {
    /* Only the local stack moved: only binding entries can point into it
       (a mutable's entry holds the mutable, its old value, a heap term,
       and a stamp), so the mutables' entries, most of a deep search's
       trail, are stepped over whole. */
    const std::uintptr_t s0 = m.s0, stack_span = m.e0 - m.s0, gone = m.l0 - m.s0;
    const TAGGED ds = static_cast<TAGGED>(m.ds);
    while (p < trail_top) {
      const TAGGED t = *p;
      if (trail_starts_mutable(t)) {
        p += TRAIL_MUTABLE_WORDS;
        continue;
      }
      const std::uintptr_t a = t - s0;
      if (IsVar(t) && a < stack_span)
        *p = a >= gone ? TRAIL_HOLE : t + ds; /* at or above the old local_top: gone */
      p++;
    }
    return;
  }
  for (; p < trail_top; p++) {
    const std::uintptr_t a = *p & ~TAG_MASK;
    if (IsVar(*p) && a >= m.l0 && a < m.e0)
      *p = TRAIL_HOLE; /* a cell of an environment that is gone */
    else
      *p = relocate_word(*p, m);
  }
}

void relocate_choicepoints(worker *w, const move_plan &m)
{
  for (choice_walk c(w); !c.done(); c.step()) {
    node *b = c.cp;
    b->global_top = shifted(b->global_top, m.dh);
    b->local_top = shifted(b->local_top, m.ds);
    b->frame_ = shifted(b->frame_, m.ds);
    relocate_range(b->term, b->term + c.arity(), m);
  }
}

inline void clear_soft_limits(worker *w)
{
  w->int_heap_warn = nullptr;
  w->heap_warn_soft = nullptr;
}

inline void uncond_from_node(worker *w)
{
  node *b = w->node_;
  w->global_uncond = b->global_top;
  w->local_uncond = b->local_top;
}

/* The checks of the header comment, for the checking build only (each
   caller tests invariant_checking, so that release builds walk nothing). */
bool in_use_cell(const worker *w, const TAGGED *c)
{
  return (c >= w->heap_start && c < w->global_top) || (c >= w->stack_start && c < w->local_top);
}

void check_heap_block(const worker *w)
{
  INVARIANT(w->heap_start <= w->global_top && w->global_top <= w->stack_start);
  INVARIANT(w->stack_start <= w->local_top && w->local_top <= w->stack_end && w->stack_end <= w->heap_end);
  INVARIANT((w->heap_end - w->stack_end) * 16 >= w->stack_end - w->heap_start);
  INVARIANT(w->heap_warn == w->stack_start - HEAP_WARN_MARGIN && w->stack_warn == w->stack_end - STACK_WARN_MARGIN);
}

void check_trail_block(const worker *w)
{
  const TAGGED *const node_words = reinterpret_cast<const TAGGED *>(w->node_);
  INVARIANT(w->choice_end == w->trail_start && w->trail_start < w->trail_top);
  INVARIANT(w->trail_top <= node_words + w->value_trail && w->value_trail <= 0);
  INVARIANT(node_words < w->choice_start && w->choice_start <= w->trail_end);
}

/* The frame and every choicepoint's saved state in the areas in use. */
void check_choicepoints(worker *w)
{
  check_heap_block(w);
  check_trail_block(w);
  const TAGGED *const frame_words = reinterpret_cast<const TAGGED *>(w->frame_);
  INVARIANT(frame_words >= w->stack_start && frame_words < w->stack_end);
  for (choice_walk c(w); !c.done(); c.step()) {
    const node *b = c.cp;
    const TAGGED *const b_frame = reinterpret_cast<const TAGGED *>(b->frame_);
    INVARIANT(b->global_top >= w->heap_start && b->global_top <= w->global_top);
    INVARIANT(b->local_top >= w->stack_start && b->local_top <= w->local_top);
    INVARIANT(b_frame >= w->stack_start && b_frame < w->stack_end);
    INVARIANT(node_trail_top(b) >= w->trail_start && node_trail_top(b) <= w->trail_top);
  }
}

/* Every root in the areas in use, after a move of the heap-and-local
   block: the trail's entries as well (before a move, entries for cells of
   environments that are gone may lie above local_top). */
void check_roots(worker *w)
{
  check_choicepoints(w);
  const TAGGED *const block_lo = heap_block_start(w), *const block_hi = w->heap_end;
  for (const TAGGED *p = w->trail_start + 1; p < w->trail_top; p++) {
    if (trail_starts_mutable(*p)) {
      p += TRAIL_MUTABLE_WORDS - 1;
      continue;
    }
    if (trail_is_binding(*p)) {
      const TAGGED *c = TagToRef(*p);
      INVARIANT(c < block_lo || c >= block_hi || in_use_cell(w, c));
    }
  }
}

/* After the local stack moved by d bytes inside its block. */
void shift_local_stack(worker *w, TAGGED *old_start, TAGGED *old_end, std::intptr_t d)
{
  std::int64_t t0 = vr_usertime_ms();
  move_plan m;
  m.h0 = m.t0 = 0; /* the heap did not move */
  m.s0 = reinterpret_cast<std::uintptr_t>(old_start);
  m.e0 = reinterpret_cast<std::uintptr_t>(old_end);
  m.l0 = reinterpret_cast<std::uintptr_t>(w->local_top);
  m.dh = 0;
  m.ds = d;
  INVARIANT(m.l0 >= m.s0 && m.l0 <= m.e0);
  INVARIANT(reinterpret_cast<std::uintptr_t>(w->frame_) >= m.s0 && reinterpret_cast<std::uintptr_t>(w->frame_) < m.e0);
  w->local_top = shifted(w->local_top, d);
  w->frame_ = shifted(w->frame_, d);
  relocate_roots(w, m);
  relocate_range(w->stack_start + 2, w->local_top, m);
  relocate_choicepoints(w, m);
  uncond_from_node(w);
  if (invariant_checking)
    check_roots(w);
  eglobal->stats.ss_local++;
  eglobal->stats.ss_time += vr_usertime_ms() - t0;
}

/* The bytes of a heap-and-local block holding h heap and l local words
   (heap_block_words without its int arithmetic), and the most any block
   can have: a stack size of the memory manager is a 32-bit count. */
constexpr std::int64_t block_bytes_for(std::int64_t h, std::int64_t l)
{
  return (((h + l + 15) / 16) * 17 + HEAP_GUARD_WORDS) * static_cast<std::int64_t>(sizeof(TAGGED));
}
constexpr std::int64_t MAX_BLOCK_BYTES = 0xFFFFFFFFll;
static_assert(block_bytes_for(1000, 500) == heap_block_words(1000, 500) * static_cast<std::int64_t>(sizeof(TAGGED)));

} // namespace

/* ---------------------------------------------------------------------- */
/* Heap and local stack */

namespace {

/* resize_heap_and_stack; with optional, a growth the memory source refuses
   returns false and leaves everything as it was. */
bool resize_block(worker *w, unsigned cur_bytes, unsigned new_bytes, int min_heap, int min_stack, bool optional)
{
  std::int64_t time0 = vr_usertime_ms();
  TAGGED *h0 = w->heap_start, *t0 = w->global_top, *s0 = w->stack_start, *e0 = w->stack_end;
  int in_use = static_cast<int>(w->local_top - w->stack_start);
  if (invariant_checking)
    check_heap_block(w);
  INVARIANT(min_heap >= 0 && min_stack >= in_use);

  if (new_bytes < cur_bytes) {
    /* Bring the local stack down to just above the heap so that it lies in
       the part of the block that survives the shrink. */
    int rest = static_cast<int>(w->stack_end - w->heap_start) - min_heap;
    split_heap_and_stack(w, min_heap, rest, in_use);
  }

  /* The block starts with the guard words before heap_start. */
  std::size_t actual = 0;
  TAGGED *old_block = heap_block_start(w);
  TAGGED *block;
  if (optional && new_bytes > cur_bytes) {
    block = static_cast<TAGGED *>(stackrealloc_if_room(old_block, cur_bytes, new_bytes, &actual, HEAP_AREA));
    if (block == nullptr)
      return false;
  } else {
    block = static_cast<TAGGED *>(stackrealloc(old_block, cur_bytes, new_bytes, &actual, HEAP_AREA));
  }
  std::intptr_t dh = displacement(old_block, block);
  set_heap_block(w, block, actual);
  w->stack_start = shifted(w->stack_start, dh);
  w->stack_end = shifted(w->stack_end, dh);
  w->stack_warn = shifted(w->stack_warn, dh);
  w->heap_warn = shifted(w->heap_warn, dh);

  const int divided = split_heap_and_stack(w, min_heap, min_stack, in_use);
  std::intptr_t ds = displacement(s0, w->stack_start);
  /* The new block holds what was in use: its heap, divided or not, keeps
     its old size at least. */
  INVARIANT(w->heap_end - w->heap_start >= t0 - h0 + in_use);
  INVARIANT(!divided || (w->stack_start - w->heap_start >= min_heap && w->stack_end - w->stack_start >= min_stack));
  (void)divided;
  if (dh == 0 && ds == 0)
    return true;

  move_plan m;
  m.h0 = reinterpret_cast<std::uintptr_t>(h0);
  m.t0 = reinterpret_cast<std::uintptr_t>(t0);
  m.s0 = reinterpret_cast<std::uintptr_t>(s0);
  m.e0 = reinterpret_cast<std::uintptr_t>(e0);
  m.l0 = m.s0 + static_cast<std::uintptr_t>(in_use) * sizeof(TAGGED);
  m.dh = dh;
  m.ds = ds;
  /* A block that grew where it stood (the memory source's reservation)
     moved only its local stack, and heap words never point into that:
     the heap, most of the block, is not walked at all. */
  if (dh == 0)
    m.h0 = m.t0 = 0;
  w->global_top = shifted(w->global_top, dh);
  w->local_top = shifted(w->local_top, ds);
  w->frame_ = shifted(w->frame_, ds);
  relocate_roots(w, m);
  if (dh != 0)
    relocate_heap(w->heap_start, w->global_top, m);
  relocate_range(w->stack_start + 2, w->local_top, m);
  relocate_choicepoints(w, m);

  uncond_from_node(w);
  if (invariant_checking)
    check_roots(w);
  if (bdd_heap_overflow_hook != nullptr)
    bdd_heap_overflow_hook(w, static_cast<int>(dh), w->global_top);
  call_fd_manager(1, reinterpret_cast<void *>(dh));
  clear_soft_limits(w);
  eglobal->stats.ss_global++;
  eglobal->stats.ss_local++;
  eglobal->stats.ss_time += vr_usertime_ms() - time0;
  return true;
}

} // namespace

void resize_heap_and_stack(worker *w, unsigned cur_bytes, unsigned new_bytes, int min_heap,
                           int min_stack)
{
  resize_block(w, cur_bytes, new_bytes, min_heap, min_stack, false);
}

namespace {

/* Collections that give back little make the next one wait: after such a
   collection the heap must first grow to twice its size, after two or
   more in a row to four times, and after one that gave back under an
   eighth (a segment found all but live, left in place) to eight times:
   the collection that came at four times found the same and cost a third
   of a deep search's collector time.  A deep search keeps what every
   choicepoint may restore, so each collection found its new part all live
   and the collections came at every growth of the heap; marking is
   proportional to the new part, so their cost only falls when they come
   further apart.  One that gives back at least a third of what it
   covered ends the backing off (a third: a loop that keeps four fifths of
   what it builds, posting constraints that stay, collected at every
   margin's growth, spent some 40% of its time in the collector for a
   fifth of each segment back; what a collection gives back in bytes is
   no test, since a fifth of a segment grown large is more than any
   margin); so does backtracking (or a cut) that leaves the segment
   choicepoint below half the heap the last collection left: the history
   it found live is then mostly gone, and the heap that grows again may be
   garbage.  So the heap holds at most about four times what the last
   collection left (eight when that one found under an eighth garbage),
   and the quarter more that growth asks for below. */
struct gc_backoff {
  int streak = 0;
  std::int64_t next_heap_words = 0; /* no collection before the heap has this many words */
  std::int64_t boundary_words = 0;  /* the heap the last collection left */
};
gc_backoff backoff;

bool backing_off(worker *w)
{
  if (backoff.streak == 0)
    return false;
  if (w->segment_node->global_top - w->heap_start < backoff.boundary_words / 2) {
    backoff = gc_backoff{};
    return false;
  }
  return w->global_top - w->heap_start < backoff.next_heap_words;
}

void after_collection(worker *w, std::int64_t reclaimed_bytes)
{
  const std::int64_t covered_bytes = gc_last_collected_words * static_cast<std::int64_t>(sizeof(TAGGED));
  if (reclaimed_bytes * 8 < covered_bytes)
    backoff.streak = 3;
  else if (reclaimed_bytes * 3 < covered_bytes)
    backoff.streak = std::min(backoff.streak + 1, 2);
  else
    backoff.streak = 0;
  backoff.boundary_words = w->global_top - w->heap_start;
  backoff.next_heap_words = backoff.streak == 0 ? 0 : backoff.boundary_words << backoff.streak;
  /* A collection never grows the heap, and the next collection point,
     while backing off, lies above what this one left. */
  INVARIANT(reclaimed_bytes >= 0 && backoff.streak >= 0 && backoff.streak <= 3);
  INVARIANT(backoff.streak == 0 || backoff.boundary_words == 0 || backoff.next_heap_words > backoff.boundary_words);
}

} // namespace

void heap_overflow(worker *w, int heap_margin, int stack_margin)
{
  /* A negative margin is a caller's count that did not fit in an int: more
     than this address space holds. */
  if (heap_margin < 0 || stack_margin < 0)
    vr_memory_fault(MM_BIN_STACK, -1);
  if (invariant_checking)
    check_heap_block(w);
  heap_overflow_counters &c = overflow_counts;
  c.heap_overflows++;
  bool heap_short = w->stack_start - w->global_top <= heap_margin;
  bool stack_short = w->stack_end - w->local_top <= stack_margin;
  if (heap_short)
    c.heap_margin_overflows++;
  if (stack_short) {
    c.stack_margin_overflows++;
    if (!heap_short)
      c.stack_margin_only_overflows++;
  }
  bool stack_only = stack_short && !heap_short;

  /* A torture collection (gc.h) runs whatever the margin says. */
  const bool torture = gc_torture.forced;
  gc_torture.forced = false;
  if (torture)
    gc_torture_collection_starts(w);

  if (verbose_proofread)
    vr_ttyprintf("%% CALL heap_overflow\n");
  if ((verbose_proofread || assert_proofread) && gc_hooks.init_choicepoints != nullptr)
    gc_hooks.init_choicepoints(w);

  calculate_segment_node(w);
  long margin = static_cast<long>(GetSmall(eglobal->current_gcmargin)) * 1024;
  long heap_bytes = static_cast<long>((w->global_top - w->heap_start) * sizeof(TAGGED));
  bool gc = heap_margin == 0 ||
            (eglobal->current_gcmode != MakeAtom(atom_off_enum) && (heap_bytes >= margin || torture) && !stack_only);
  bool backed_off = false;
  if (gc && heap_margin != 0 && !torture && backing_off(w)) {
    gc = false;
    backed_off = true;
  }
  if (gc && heap_margin != 0 && gc_deferred(w))
    gc = false;
  /* A collection tidies the trail of its segment itself. */
  if (!gc || gc_hooks.garbage_collect == nullptr) {
    if (gc_hooks.trail_gc != nullptr)
      gc_hooks.trail_gc(w);
    if (gc_hooks.compress_trail_gc != nullptr)
      gc_hooks.compress_trail_gc(w, 0);
  }
  long slack = 528;
  auto collect = [&]() {
    TAGGED *before = w->global_top;
    gc_must_compact = heap_margin == 0;
    std::int64_t grey = gc_hooks.garbage_collect(w);
    long reclaimed = static_cast<long>((before - w->global_top) * sizeof(TAGGED));
    node *bottom = bottom_choicepoint(w);
    if (reclaimed < margin && reclaimed + 4 * grey >= margin && w->segment_node != bottom) {
      /* The grey words would have made the difference: collect the whole
         heap. */
      w->segment_node = bottom;
      gc_must_compact = true;
      gc_hooks.garbage_collect(w);
    }
    gc_must_compact = false;
    after_collection(w, static_cast<std::int64_t>(before - w->global_top) * static_cast<std::int64_t>(sizeof(TAGGED)));
    c.heap_overflow_gcs++;
    if (stack_only)
      c.stack_margin_only_overflow_gcs++;
    slack = margin / 4 + 528;
  };
  if (gc && gc_hooks.garbage_collect != nullptr)
    collect();

  if (torture && !heap_short && !stack_short) {
    /* Nothing was short: leave the stacks where they are. */
    clear_soft_limits(w);
    return;
  }

  for (;;) {
    /* Sizes in 64 bits: a margin near the top of an int plus what is in use
       must not wrap into a small block. */
    const std::int64_t heap_used = w->global_top - w->heap_start;
    const std::int64_t stack_used = w->local_top - w->stack_start;
    const std::int64_t want_heap = heap_used + std::max<std::int64_t>(slack, std::int64_t{heap_margin} + 1152);
    const std::int64_t want_stack = stack_used + stack_margin + 4;
    if (block_bytes_for(want_heap, want_stack) > MAX_BLOCK_BYTES)
      vr_memory_fault(MM_BIN_STACK, -1);
    /* A block the memory manager can count holds fewer words than an int:
       the casts to int below keep every value. */
    INVARIANT(want_heap > 0 && want_stack > 0 && want_heap + want_stack <= INT32_MAX);

    /* An area that grows without a collection that gave back much (none
       ran, or it was poor) grows by a share of what it holds: a quarter
       more heap, half as much again local stack.  Growing by the margin
       alone left the block nearly full, so the next check on a native
       built-in's pad overflowed again a few hundred words later, and each
       overflow costs a pass over the trail and a move of the local stack
       (or of the whole block).  A quarter stays within the block's own
       steps (sizes 62% apart), so the block reaches no larger size than a
       growth by the margin would have, give or take one step at the end;
       and the heap is never asked for more than a quarter beyond what it
       holds now, which the backing off above bounds by four times what the
       last collection left.  The extra room is only asked for: when the
       memory source refuses it (the ceiling), the growth is what is
       needed, as before. */
    const bool heap_grows = !stack_only && !(gc && backoff.streak == 0);
    const std::int64_t roomy_heap = heap_grows ? std::max(want_heap, heap_used + heap_used / 4) : want_heap;
    const std::int64_t roomy_stack =
        stack_short ? std::max(want_stack, stack_used + stack_used / 2 + stack_margin + 4) : want_stack;
    bool grown = false;
    if (roomy_heap > want_heap || roomy_stack > want_stack) {
      const std::int64_t roomy_bytes = block_bytes_for(roomy_heap, roomy_stack);
      const std::int64_t cur = heap_block_bytes(w);
      grown = roomy_bytes > cur && roomy_bytes <= MAX_BLOCK_BYTES &&
              resize_block(w, static_cast<unsigned>(cur), static_cast<unsigned>(roomy_bytes),
                           static_cast<int>(roomy_heap), static_cast<int>(roomy_stack), true);
    }

    TAGGED *old_start = w->stack_start, *old_end = w->stack_end;
    if (grown)
      break; /* divided for at least the roomy sizes */
    if (split_heap_and_stack(w, static_cast<int>(want_heap), static_cast<int>(want_stack),
                             static_cast<int>(stack_used))) {
      std::intptr_t d = displacement(old_start, w->stack_start);
      if (d != 0)
        shift_local_stack(w, old_start, old_end, d);
      break;
    }
    unsigned cur = static_cast<unsigned>(heap_block_bytes(w));
    unsigned want = static_cast<unsigned>(block_bytes_for(want_heap, want_stack));
    if (!backed_off || gc_hooks.garbage_collect == nullptr) {
      resize_heap_and_stack(w, cur, want, static_cast<int>(want_heap), static_cast<int>(want_stack));
      break;
    }
    if (resize_block(w, cur, want, static_cast<int>(want_heap), static_cast<int>(want_stack), true))
      break;
    /* Backing off counted on a heap that can grow: where the memory
       source refuses (the ceiling), the collection put off may make the
       room that growing cannot. */
    backed_off = false;
    gc = true;
    collect();
  }

  clear_soft_limits(w);
  /* Every caller writes up to its margin without looking again: a block
     that could not be divided so is exhaustion, never a write past it. */
  if (w->heap_warn - w->global_top < heap_margin || w->stack_end - w->local_top < stack_margin)
    vr_memory_fault(MM_BIN_STACK, -1);
  if (invariant_checking)
    check_heap_block(w);
  if (verbose_proofread)
    vr_ttyprintf("%% EXIT heap_overflow\n");
}

namespace {

/* Choice-stack depths (words from its start) of the open deferrals,
   innermost last. */
std::vector<long> gc_deferrals;

long choice_depth(worker *w) { return static_cast<long>(w->choice_start - reinterpret_cast<TAGGED *>(w->node_)); }

/* Drops the deferrals whose choicepoint is gone. */
void drop_stale_deferrals(worker *w)
{
  const long depth = choice_depth(w);
  while (!gc_deferrals.empty() && gc_deferrals.back() > depth)
    gc_deferrals.pop_back();
}

} // namespace

bool gc_deferred(worker *w)
{
  drop_stale_deferrals(w);
  return !gc_deferrals.empty();
}

int prolog_defer_gc(worker *w)
{
  drop_stale_deferrals(w);
  gc_deferrals.push_back(choice_depth(w));
  return 1;
}

int prolog_resume_gc(worker *w)
{
  drop_stale_deferrals(w);
  if (!gc_deferrals.empty())
    gc_deferrals.pop_back();
  return 1;
}

int running_native_arity = -1;

INSN *call_overflow(worker *w, int pad, int arity)
{
  if (arity < running_native_arity)
    arity = running_native_arity;
  TAGGED *e = w->local_top;
  /* The saved frame fits in the local stack's margin. */
  INVARIANT(arity >= 0 && e + 2 + arity <= w->stack_end);
  e[0] = PointerToTerm(w->frame_);
  e[1] = PointerToTerm(w->next_insn);
  for (int i = 0; i < arity; i++)
    e[2 + i] = w->term[i];
  w->frame_ = reinterpret_cast<frame *>(e);
  w->next_insn = contcode + 2 * arity;
  w->local_top = e + 2 + arity;

  heap_overflow(w, pad, 528);

  e = reinterpret_cast<TAGGED *>(w->frame_); /* wherever it now is */
  INVARIANT(e >= w->stack_start && e + 2 + arity <= w->local_top);
  for (int i = 0; i < arity; i++)
    w->term[i] = e[2 + i];
  if (e >= w->node_->local_top)
    w->local_top = e;
  w->frame_ = reinterpret_cast<frame *>(e[0]);
  w->next_insn = reinterpret_cast<INSN *>(e[1]);
  return w->next_insn;
}

INSN *call_overflow_words(worker *w, std::int64_t pad, int arity)
{
  if (pad < 0 || pad > INT32_MAX)
    vr_memory_fault(MM_BIN_STACK, -1);
  return call_overflow(w, static_cast<int>(pad), arity);
}

void shrink_stacks(worker *w)
{
  const int heap_words = static_cast<int>(w->global_top - w->heap_start) + HEAP_WARN_MARGIN;
  const int stack_words = static_cast<int>(w->local_top - w->stack_start) + STACK_WARN_MARGIN;
  std::size_t want = adjust_stack_size(static_cast<std::size_t>(heap_block_words(heap_words, stack_words)) *
                                       sizeof(TAGGED));
  if (want < eglobal->min_heap)
    want = eglobal->min_heap;
  const std::size_t cur = heap_block_bytes(w);
  if (want < cur)
    resize_heap_and_stack(w, static_cast<unsigned>(cur), static_cast<unsigned>(want), heap_words, stack_words);

  calculate_segment_node(w);
  if (gc_hooks.trail_gc != nullptr)
    gc_hooks.trail_gc(w);
  if (gc_hooks.compress_trail_gc != nullptr)
    gc_hooks.compress_trail_gc(w, 0);
  const long needed = static_cast<long>(w->trail_top - w->trail_start) +
                      static_cast<long>(w->choice_start - reinterpret_cast<TAGGED *>(w->node_)) - w->value_trail +
                      512;
  std::size_t choice_want =
      adjust_stack_size(static_cast<std::size_t>(required_choice_size(static_cast<int>(needed))) * sizeof(TAGGED));
  if (choice_want < eglobal->min_choice)
    choice_want = eglobal->min_choice;
  const std::size_t choice_cur = static_cast<std::size_t>(w->trail_end - w->trail_start) * sizeof(TAGGED);
  if (choice_want < choice_cur)
    resize_trail_and_choice(w, static_cast<unsigned>(choice_cur), static_cast<unsigned>(choice_want));
}

/* ---------------------------------------------------------------------- */
/* Trail and choicepoints */

namespace {

/* The newest open query: its choicepoint's alternative is termcode or
   excpcode. */
void refresh_query(worker *w)
{
  w->current_query = nullptr;
  for (choice_walk c(w); !c.done(); c.step()) {
    try_node *alt = c.alt();
    if (alt != nullptr && (alt == termcode || alt == excpcode)) {
      w->current_query = reinterpret_cast<node *>(c.cp);
      return;
    }
  }
}

} // namespace

void resize_trail_and_choice(worker *w, unsigned cur_bytes, unsigned new_bytes)
{
  TAGGED *old_trail = w->trail_start, *old_cs = w->choice_start;
  TAGGED *region = reinterpret_cast<TAGGED *>(w->node_) + w->value_trail;
  std::size_t region_words = static_cast<std::size_t>(old_cs - region);
  /* Where the region's end lies inside the block, as an offset from its
     start, while we move it about. */
  std::ptrdiff_t region_end = old_cs - old_trail;
  if (invariant_checking)
    check_trail_block(w);

  if (new_bytes < cur_bytes) {
    std::size_t predicted = adjust_stack_size(new_bytes);
    TAGGED *cs = choice_bitmask_start(old_trail, old_trail + predicted / sizeof(TAGGED));
    /* The value trail and choicepoints come down onto free words only. */
    INVARIANT(cs - static_cast<std::ptrdiff_t>(region_words) >= w->trail_top);
    std::memmove(cs - region_words, region, region_words * sizeof(TAGGED));
    region_end = cs - old_trail;
  }

  std::size_t actual = 0;
  TAGGED *block = static_cast<TAGGED *>(stackrealloc(old_trail, cur_bytes, new_bytes, &actual, CHOICE_AREA));
  std::intptr_t dt = displacement(old_trail, block);
  w->trail_start = block;
  w->choice_end = block;
  w->trail_end = block + actual / sizeof(TAGGED);
  w->choice_start = choice_bitmask_start(w->trail_start, w->trail_end);
  std::intptr_t dc = displacement(old_cs, w->choice_start);

  std::memmove(w->choice_start - region_words, block + region_end - region_words,
               region_words * sizeof(TAGGED));
  std::memset(w->choice_start, 0, (w->trail_end - w->choice_start) * sizeof(TAGGED));

  w->node_ = shifted(w->node_, dc);
  if (w->next_node != nullptr)
    w->next_node = shifted(w->next_node, dc);
  if (w->current_query != nullptr)
    w->current_query = shifted(w->current_query, dc);
  w->trail_top = shifted(w->trail_top, dt);
  for (choice_walk c(w); !c.done(); c.step())
    c.cp->trail_top = shifted(c.cp->trail_top, dt); /* flag bits ride along: dt is word-aligned */

  calculate_segment_node(w);
  refresh_query(w);
  if (invariant_checking)
    check_choicepoints(w);
}

void choice_overflow(worker *w, int pad)
{
  /* Before the first choicepoint exists (a worker being set up) there is no
     laid-out trail-and-choice block to measure or grow: room is only
     defined relative to the newest choicepoint. */
  if (w->node_ == nullptr)
    return;
  std::int64_t t0 = vr_usertime_ms();
  if (pad < 0) {
    pad = -pad;
  } else {
    calculate_segment_node(w);
    if (gc_hooks.trail_gc != nullptr)
      gc_hooks.trail_gc(w);
    if (gc_hooks.compress_trail_gc != nullptr)
      gc_hooks.compress_trail_gc(w, 0);
  }
  TAGGED *low = reinterpret_cast<TAGGED *>(w->node_) + w->value_trail - 2 * pad;
  if (low < w->trail_top) {
    long needed = static_cast<long>(w->trail_top - w->trail_start) +
                  static_cast<long>(w->choice_start - reinterpret_cast<TAGGED *>(w->node_)) -
                  w->value_trail + 2L * pad;
    /* The count and the block's bytes fit an int and an unsigned. */
    INVARIANT(static_cast<std::int64_t>(w->trail_top - w->trail_start) +
                      (w->choice_start - reinterpret_cast<TAGGED *>(w->node_)) - w->value_trail +
                      2 * std::int64_t{pad} ==
                  needed &&
              (std::int64_t{needed} + 31) / 32 * 33 * static_cast<std::int64_t>(sizeof(TAGGED)) <= 0xFFFFFFFFll);
    unsigned cur = static_cast<unsigned>((w->trail_end - w->trail_start) * sizeof(TAGGED));
    resize_trail_and_choice(w, cur, static_cast<unsigned>(required_choice_size(static_cast<int>(needed)) *
                                                           sizeof(TAGGED)));
  }
  INVARIANT(reinterpret_cast<TAGGED *>(w->node_) + w->value_trail - 2 * std::int64_t{pad} >= w->trail_top);
  eglobal->stats.ss_control++;
  eglobal->stats.ss_time += vr_usertime_ms() - t0;
}
