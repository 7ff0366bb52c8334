/* gc.cpp: the heap garbage collector (see gc.h for what it does and who
 * calls it).
 *
 * One collection, in order: trail tidying (of what stack growth has not
 * tidied since, for a segment collection), environment
 * initialisation (initChoicepoints), the list of the segment's unbound
 * constrained variables (found by a heap scan, or, for a whole-heap
 * collection, by variable shunting, which walks the same segments), marking
 * (trail, roots, then each choicepoint's environments and arguments, newest
 * first, each followed by the early reset of its trail segment), trail
 * compaction when the holes that tidying and early reset left are an
 * eighth of the segment's trail (else they stay, and only the segment
 * marks are set), then compaction: roots threaded, a downward
 * sweep that threads pointers to lower cells and resolves chains, an upward
 * sweep that moves the cells and resolves the chains of pointers to higher
 * cells.  A collection that found less than an eighth of its segment
 * garbage leaves it in place instead (clear_marks), unless its caller
 * asked for all the garbage (gc_must_compact).  Finally a new
 * segment boundary: a temporary fail_alt choicepoint
 * at the new heap top, so that the next collection covers only what is
 * built after this one.
 *
 * Invariants this file relies on:
 *   - the heap can be parsed word by word: a box header (negative, low bits
 *     111, not -1) is followed by its payload and a trailer equal to it; -1
 *     starts a 4-word constrained variable; a functor word is followed by
 *     its arguments; every other word is a term;
 *   - nothing older than the segment points into it except through a trail
 *     entry (a conditional binding, a mutable update) or a root;
 *   - the local stack never holds pointers into the segment below
 *     gc_stack_start except in trailed cells;
 *   - heap cells never point into the local stack.
 *
 * Marking (mark_from): a word is claimed (M set, counted) when the object
 * holding it is entered; of its words, those that point into the segment
 * at something unclaimed wait on a stack of their own, and the others are
 * never entered.  Both ways of marking enter an object by one step
 * (mark_step), which claims its words and offers those to follow, its
 * highest word first.  When that stack is full, a word is followed by pointer
 * reversal (mark_by_reversal), whose memory is bounded: there, words of
 * the object that still wait their turn carry R.  The word being followed
 * holds, in place of its contents, a back pointer to the word it was
 * reached from; the two low bits of that back
 * pointer and the word's own R bit say what kind of object it belongs to,
 * which tells the way back how to go on (the next waiting word of the
 * object, or up to the parent) and how to rebuild the parent's pointer.
 * Objects: a single cell (reference), a list cell (tail, then head), a
 * constrained variable (attribute, goals, cell; its marker claimed at
 * entry) and a structure (arguments last to first; the functor word, never
 * a back pointer, ends the walk down).  A word already claimed is never
 * entered again, so a cell reached both by a reference and as an argument
 * is followed once.
 *
 * Threading (thread_into): R on a word says that its contents are a
 * chain link; the head of a chain keeps its own tag, the last member of the
 * chain holds the head's original contents in its untagged bits.
 *
 * The sanitizer build checks (INVARIANT) the heap's parse where a scan
 * or a sweep reads it, and the marks' own invariants: all bits clear
 * before and after a collection, R clear in the segment once marking is
 * done, the words marked counted exactly, compaction moving words down
 * within the segment and threading only pointers into it.
 */
#include "gc.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "code_walkers.h"
#include "datadefs.h"
#include "errors.h"
#include "globref.h"
#include "invariants.h"
#include "initial_atoms.h"
#include "predicates.h"
#include "preds.h"
#include "prolog_flags.h"
#include "stack_growth.h"
#include "stack_walk.h"
#include "stacks.h"
#include "support.h"
#include "terms.h"
#include "timing.h"
#include "unify.h"
#include "wamsup.h"
#include "worker.h"

void (*bdd_garbage_collect_hook)(worker *w, TAGGED *segment_start, TAGGED *new_top, int nodes) = nullptr;
void (*gc_reclaim_dead_clauses_hook)(worker *w, int forced) = nullptr;
gc_torture_settings gc_torture = {0, 0, false, 0, 0, false};
std::int64_t gc_last_collected_words = 0;
std::int64_t gc_walk_steps = 0;
bool gc_must_compact = false;

namespace {

/* ---------------------------------------------------------------------- */
/* The collection's static values */

struct gc_values {
  worker *w = nullptr;
  node *segment = nullptr;       /* gc_choice_start */
  node *aux = nullptr;           /* gc_aux_node: the current state as a choicepoint */
  TAGGED *heap_lo = nullptr;     /* gc_heap_start */
  TAGGED *heap_hi = nullptr;     /* global_top while marking */
  TAGGED *stack_lo = nullptr;    /* gc_stack_start */
  TAGGED *trail_lo = nullptr;    /* gc_trail_start */
};
gc_values g;

std::int64_t total_found = 0; /* words marked in the segment */
std::int64_t gcgrey = 0;      /* of them, marked only from older cells */
std::int64_t gc_total_grey = 0;
std::int64_t bdds_found = 0;
bool collecting = false;

const TAGGED functor_bdd_pos3 = MakeFunctor(MakeAtom(atom_Dbdd_pos_enum), 3);
const TAGGED functor_bdd_neg3 = MakeFunctor(MakeAtom(atom_Dbdd_neg_enum), 3);

inline bool is_box_header(TAGGED t)
{
  return (t & 7) == 7 && static_cast<std::int32_t>(t) < 0 && t != CVA_MARKER;
}
inline bool is_pointer(TAGGED t) { return tag_of(t) != CONST_TAG && t != 0; }
inline bool in_segment(const TAGGED *p) { return p >= g.heap_lo && p < g.heap_hi; }
inline bool in_heap(const worker *w, const TAGGED *p) { return p >= w->heap_start && p < w->global_top; }
inline bool in_local(const worker *w, const TAGGED *p) { return p >= w->stack_start && p < w->stack_end; }

/* ---------------------------------------------------------------------- */
/* Bits */

/* The two bits of a heap-and-local word. */
constexpr unsigned M_BIT = 1, R_BIT = 2;

/* The collector's bits (gc.h): M and R of each heap-and-local word, two
   bits a word in the bitmap from stack_end, M at bit 2k and R at 2k + 1 of
   byte i / 4 for the i-th word from heap_start; R of each
   trail-and-choice word, a bit a word from choice_start; and R of a
   term-reference or global-reference cell, bit 0 of its second word.
   This is the file's one way to reach them.  Each routine builds one
   into locals from the worker's bounds: read through the worker they would
   be read again after every byte stored (a byte store may alias
   anything), and marking stores a byte or two for each word. */
static_assert(std::endian::native == std::endian::little, "a cell's R is read in the first byte of its second word");
struct gc_bits {
  /* Byte addresses are first moved by adj, which takes heap_start to a
     multiple of 16: a word's byte is then bias + its moved address / 16
     and its shift bits 1 and 2 of that address, without heap_start. */
  std::uintptr_t adj;
  std::uintptr_t bias; /* stack_end less the moved heap_start / 16 */
  const TAGGED *heap_start, *stack_end, *trail_start;
  unsigned char *choice_bits; /* the trail-and-choice bitmap: choice_start */
  explicit gc_bits(const worker *w)
      : adj((0u - reinterpret_cast<std::uintptr_t>(w->heap_start)) & 15u),
        bias(reinterpret_cast<std::uintptr_t>(w->stack_end) -
             ((reinterpret_cast<std::uintptr_t>(w->heap_start) + adj) >> 4)),
        heap_start(w->heap_start), stack_end(w->stack_end), trail_start(w->trail_start),
        choice_bits(reinterpret_cast<unsigned char *>(w->choice_start))
  {
  }
  bool heap_local(const TAGGED *p) const { return p >= heap_start && p < stack_end; }

  /* A heap-and-local word's byte and the shift of its two bits. */
  unsigned char *at(const TAGGED *p, unsigned *shift) const
  {
    INVARIANT(heap_local(p));
    const std::uintptr_t q = reinterpret_cast<std::uintptr_t>(p) + adj;
    *shift = static_cast<unsigned>(q >> 1) & 6u;
    return reinterpret_cast<unsigned char *>(bias + (q >> 4));
  }
  bool test(const TAGGED *p, unsigned mask) const
  {
    unsigned s;
    const unsigned char *b = at(p, &s);
    return (*b >> s) & mask;
  }
  void set(const TAGGED *p, unsigned mask) const
  {
    unsigned s;
    unsigned char *b = at(p, &s);
    *b = static_cast<unsigned char>(*b | (mask << s));
  }
  void clear(const TAGGED *p, unsigned mask) const
  {
    unsigned s;
    unsigned char *b = at(p, &s);
    *b = static_cast<unsigned char>(*b & ~(mask << s));
  }
  bool marked(const TAGGED *p) const { return test(p, M_BIT); }
  void mark(const TAGGED *p) const { set(p, M_BIT); }
  void unmark(const TAGGED *p) const { clear(p, M_BIT); }
  /* Sets M on p; true when it was clear. */
  bool claim(const TAGGED *p) const
  {
    unsigned s;
    unsigned char *b = at(p, &s);
    if ((*b >> s) & M_BIT)
      return false;
    *b = static_cast<unsigned char>(*b | (M_BIT << s));
    return true;
  }
  /* Clears M on p; true when it was set. */
  bool unclaim(const TAGGED *p) const
  {
    unsigned s;
    unsigned char *b = at(p, &s);
    if (!((*b >> s) & M_BIT))
      return false;
    *b = static_cast<unsigned char>(*b & ~(M_BIT << s));
    return true;
  }

  /* R of any word a chain may hold, whatever its area: the byte and the
     mask of its bit. */
  struct bit_ref {
    unsigned char *byte;
    unsigned mask;
  };
  bit_ref r_ref(TAGGED *p) const
  {
    if (heap_local(p)) {
      unsigned s;
      unsigned char *b = at(p, &s);
      return {b, R_BIT << s};
    }
    if (p >= trail_start && reinterpret_cast<unsigned char *>(p) < choice_bits) {
      const std::uintptr_t i = static_cast<std::uintptr_t>(p - trail_start);
      return {choice_bits + (i >> 3), 1u << (i & 7)};
    }
    return {reinterpret_cast<unsigned char *>(p + 1), 1u};
  }
  bool r(TAGGED *p) const
  {
    const bit_ref x = r_ref(p);
    return (*x.byte & x.mask) != 0;
  }
  void set_r(TAGGED *p) const
  {
    const bit_ref x = r_ref(p);
    *x.byte = static_cast<unsigned char>(*x.byte | x.mask);
  }
  void clear_r(TAGGED *p) const
  {
    const bit_ref x = r_ref(p);
    *x.byte = static_cast<unsigned char>(*x.byte & ~x.mask);
  }

  /* Sets M on both words of the list cell at t and returns the two words
     bits as they were (head's M at bit 0, tail's at bit 2).  The two bits
     lie in the 16 bits from t's byte (the byte after it exists: heap words
     are followed by the local stack's), read and written at once. */
  unsigned claim_cell(const TAGGED *t) const
  {
    unsigned s;
    unsigned char *b = at(t, &s);
    std::uint16_t v;
    std::memcpy(&v, b, sizeof v);
    const unsigned old = static_cast<unsigned>(v) >> s;
    v = static_cast<std::uint16_t>(v | (5u << s));
    std::memcpy(b, &v, sizeof v);
    return old;
  }
  /* Sets M on the n > 0 words from p, whose bitmap position is (b, s),
     when none of them has it; else changes nothing.  True when it set
     them.  A run of up to 12 words (most structures) lies in the 32 bits
     from b, tested and set at once, when those four bytes lie inside the
     bitmap (before end); a longer run goes a byte at a time. */
  static bool claim_run(unsigned char *b, unsigned s, std::uintptr_t n, const unsigned char *end)
  {
    if (n <= 12 && b + 4 <= end) {
      std::uint32_t v;
      std::memcpy(&v, b, sizeof v);
      const std::uint32_t m = (0x55555555u >> (32 - 2 * n)) << s;
      if ((v & m) != 0)
        return false;
      v |= m;
      std::memcpy(b, &v, sizeof v);
      return true;
    }
    const std::uintptr_t j = s / 2 + n - 1; /* the last word, counted from b's first */
    unsigned char *const last = b + (j >> 2);
    const unsigned head = (0x55u << s) & 0xFFu;
    const unsigned tail = 0x55u >> (2 * (3 - (j & 3)));
    if (b == last) {
      const unsigned m = head & tail;
      if (*b & m)
        return false;
      *b = static_cast<unsigned char>(*b | m);
      return true;
    }
    if ((*b & head) != 0 || (*last & tail) != 0)
      return false;
    for (const unsigned char *c = b + 1; c < last; c++)
      if ((*c & 0x55u) != 0)
        return false;
    *b = static_cast<unsigned char>(*b | head);
    for (unsigned char *c = b + 1; c < last; c++)
      *c = static_cast<unsigned char>(*c | 0x55u);
    *last = static_cast<unsigned char>(*last | tail);
    return true;
  }
};

/* ---------------------------------------------------------------------- */
/* Relocation chains */

/* Threads source, a word anywhere that points at target, a word of the
   segment, into target's chain (see the header comment). */
inline void thread_into(const gc_bits &bits, TAGGED *target, TAGGED *source)
{
  INVARIANT(in_segment(target));
  const TAGGED vt = *target, vs = *source;
  *source = (vt & ~TAG_MASK) | (vs & TAG_MASK);
  *target = PointerToTerm(source) | (vt & TAG_MASK);
  if (bits.test(target, R_BIT))
    bits.set_r(source);
  else
    bits.set(target, R_BIT);
}

/* Threads a heap word into the chain of a heap cell (thread_into for
   the sweeps, whose both words lie in the heap). */
inline void thread_heap(const gc_bits &bits, TAGGED *target, TAGGED *source)
{
  INVARIANT(in_segment(target) && in_segment(source));
  const TAGGED vt = *target, vs = *source;
  *source = (vt & ~TAG_MASK) | (vs & TAG_MASK);
  *target = PointerToTerm(source) | (vt & TAG_MASK);
  if (bits.test(target, R_BIT))
    bits.set(source, R_BIT);
  else
    bits.set(target, R_BIT);
}

/* Points every member of cell's chain at new_address and gives cell back
   its own contents. */
inline void update_chain(const gc_bits &bits, TAGGED *cell, TAGGED *new_address)
{
  INVARIANT(new_address >= g.heap_lo && new_address <= cell);
  const TAGGED head = *cell;
  const TAGGED na = PointerToTerm(new_address);
  TAGGED *p = TagToPointer(head);
  while (bits.r(p)) {
    const TAGGED v = *p;
    bits.clear_r(p);
    *p = na | (v & TAG_MASK);
    p = TagToPointer(v);
  }
  const TAGGED v = *p;
  *cell = (v & ~TAG_MASK) | (head & TAG_MASK);
  *p = na | (v & TAG_MASK);
  bits.clear_r(cell);
}

/* The contents a chain head had before threading. */
TAGGED chain_value(const gc_bits &bits, TAGGED *p)
{
  const TAGGED head = *p;
  TAGGED *q = TagToPointer(head);
  while (bits.r(q))
    q = TagToPointer(*q);
  return (*q & ~TAG_MASK) | (head & TAG_MASK);
}

/* ---------------------------------------------------------------------- */
/* Choicepoints and the scratch choicepoint */

inline node *aux_node(worker *w)
{
  return reinterpret_cast<node *>(reinterpret_cast<TAGGED *>(w->node_) - NODE_HEADER_WORDS);
}

/* segment_node made a choicepoint of the current chain: the bottom one
   stays (a caller's request for the whole heap), anything else is found
   again.  A value left from earlier may name a choicepoint popped since
   (a load's closed query), and a walk down the chain would never meet it. */
void settle_segment_node(worker *w)
{
  if (w->segment_node != bottom_choicepoint(w))
    calculate_segment_node(w);
}

/* Writes the scratch choicepoint and the segment values. */
void set_values(worker *w)
{
  settle_segment_node(w);
  g.w = w;
  node *a = aux_node(w);
  a->next_alt = fail_alt;
  a->local_top = w->local_top;
  a->global_top = w->global_top;
  a->trail_top = w->trail_top;
  a->frame_ = w->frame_;
  a->next_insn = w->next_insn;
  g.aux = a;
  g.segment = w->segment_node;
  g.heap_lo = g.segment->global_top;
  g.heap_hi = w->global_top;
  g.stack_lo = g.segment->local_top;
  g.trail_lo = node_trail_top(g.segment);
}

inline int saved_args(const node *b)
{
  const try_node *a = node_alt(b);
  return a == nullptr ? 0 : (a->node_offset - 24) / 4;
}

/* Calls visit(b) for the choicepoints from `from` (inclusive) to `to`
   (exclusive), oldest first, without links to follow that way: their
   header words are flagged in the trail-and-choice bitmap (their R, free
   outside compaction) and the block is scanned back up.  The flags are
   cleared as the scan goes. */
template <typename F> void oldest_first(worker *w, node *from, node *to, F &&visit)
{
  const gc_bits bits(w);
  for (node *b = from; b != to; b = node_previous(b))
    bits.set_r(reinterpret_cast<TAGGED *>(b));
  for (TAGGED *a = reinterpret_cast<TAGGED *>(to) - 1; a >= reinterpret_cast<TAGGED *>(from); a--)
    if (bits.r(a)) {
      bits.clear_r(a);
      visit(reinterpret_cast<node *>(a));
    }
}

/* ---------------------------------------------------------------------- */
/* Marking */

/* Object kinds, kept in the back pointer's two low bits and, for the
   upper bit, the R bit of the word that holds it (pointer reversal). */
enum : unsigned { K_REF = 0, K_STR = 1, K_LST_TAIL = 2, K_CVA = 4, K_LST_HEAD = 6 };

/* The segment's bounds and the bitmap, in locals, as both ways of marking
   test them for every word. */
struct segment_marks {
  gc_bits bits;
  TAGGED *lo, *hi;
  std::uintptr_t span;           /* hi - lo, in bytes */
  const unsigned char *bits_end; /* past the bitmap's last byte */
  explicit segment_marks(const worker *w)
      : bits(w), lo(g.heap_lo), hi(g.heap_hi),
        span(reinterpret_cast<std::uintptr_t>(g.heap_hi) - reinterpret_cast<std::uintptr_t>(g.heap_lo)),
        bits_end(reinterpret_cast<const unsigned char *>(w->heap_end))
  {
  }
  /* A heap word's bitmap byte is followed by at least three more: the
     local stack, above the heap, is never shorter than its margin. */
  static_assert(STACK_WARN_MARGIN >= 16);
  /* One unsigned comparison: an address below lo wraps above span. */
  bool in(const TAGGED *p) const
  {
    return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(lo) < span;
  }
  /* Whether the term v points into the segment (0, a reference to
     nothing, lies below it). */
  bool points_in(TAGGED v) const { return tag_of(v) != CONST_TAG && in(TagToPointer(v)); }
  /* Whether entering the word v would find something to do: it points
     into the segment at a word unmarked (a list cell: not wholly marked). */
  bool worth_entering(TAGGED v) const
  {
    return points_in(v) && (tag_of(v) == LST_TAG || !bits.test(TagToPointer(v), M_BIT));
  }
};

/* M of the first k words of a bitmap byte run, k = 0..12. */
constexpr std::uint32_t run_bits[13] = {0,        0x1,      0x5,      0x15,     0x55,     0x155,   0x555,
                                        0x1555,   0x5555,   0x15555,  0x55555,  0x155555, 0x555555};

/* The per-object step both ways of marking share (mark_step).  A Marker
   says which words are worth following (wants: a test on the word's
   contents), takes each such word (follow, with the object's kind), and
   takes a constrained variable's cell last (cva_cell), whatever it holds:
   pointer reversal must enter it whenever it entered another word of the
   variable.  Words are offered highest address first, an object's last
   word first: a structure's arguments last to first, a list cell's tail
   then its head, a constrained variable's attribute, goals, then its
   cell.  Pointer reversal needs that order, as its way back goes down an
   object's words. */

/* A constrained variable whose cell t a reference reached: the marker,
   the cell, the goals and the attribute.  When none is claimed yet (the
   usual case), the four bits are tested and set at once, in the 16 bits
   from the marker's byte (the byte after it exists: heap words are
   followed by the local stack's). */
template <typename Marker>
[[gnu::always_inline]] inline void mark_cva(const segment_marks &seg, TAGGED *t, Marker &m)
{
  const gc_bits &bits = seg.bits;
  INVARIANT(seg.in(t - 1) && seg.in(t + 2));
  unsigned s;
  unsigned char *const b = bits.at(t - 1, &s);
  std::uint16_t m4;
  std::memcpy(&m4, b, sizeof m4);
  if ((m4 & (0x55u << s)) == 0) {
    m4 = static_cast<std::uint16_t>(m4 | (0x55u << s));
    std::memcpy(b, &m4, sizeof m4);
    m.found += 4;
    if (m.wants(t[2]))
      m.follow(t + 2, K_CVA);
    if (m.wants(t[1]))
      m.follow(t + 1, K_CVA);
    m.cva_cell(t);
    return;
  }
  /* A cell with M under an unmarked marker is on the list of unbound
     constrained variables: it is marked when the list comes to it (its
     cell holds a list link meanwhile). */
  if ((m4 >> s) & 5)
    return;
  bits.mark(t - 1);
  bits.mark(t);
  m.found += 2;
  for (TAGGED *y = t + 2; y > t; y--)
    if (!bits.marked(y)) {
      bits.mark(y);
      m.found++;
      if (m.wants(*y))
        m.follow(y, K_CVA);
    }
  m.cva_cell(t);
}

/* A structure at t (or a box, whose words are claimed and never
   followed).  Up to 12 words are tested and, when none is claimed yet
   (the usual case), claimed at once in the 32 bits from t's byte (they
   lie in the bitmap: a heap word's 32 bits end within the local stack's
   first 16 words); a longer run by claim_run.  When some argument is
   claimed already, the others one by one, the bitmap position carried
   down. */
template <typename Marker>
[[gnu::always_inline]] inline void mark_str(const segment_marks &seg, TAGGED *t, Marker &m)
{
  const gc_bits &bits = seg.bits;
  unsigned s;
  unsigned char *b = bits.at(t, &s);
  /* The functor word is read before its bit is tested: a box header's
     arity field is over 255, so a box never takes the short way. */
  const TAGGED f = *t;
  const std::uintptr_t k = Arity(f) + 1; /* the structure's words */
  bool all;
  if (k <= 12) {
    std::uint32_t m32;
    std::memcpy(&m32, b, sizeof m32);
    const std::uint32_t run = run_bits[k] << s;
    all = (m32 & run) == 0;
    if (all) {
      m32 |= run;
      std::memcpy(b, &m32, sizeof m32);
    } else if ((m32 >> s) & 1) {
      return;
    }
  } else {
    if ((*b >> s) & 1)
      return;
    if (is_box_header(f)) {
      INVARIANT(seg.in(t + BoxWords(f)) && t[BoxWords(f)] == f);
      *b = static_cast<unsigned char>(*b | (1u << s));
      m.found += BoxWords(f) + 1;
      return;
    }
    all = gc_bits::claim_run(b, s, k, seg.bits_end);
  }
  INVARIANT(IsFunctor(f) && seg.in(t + k - 1));
  TAGGED *const last = t + k - 1;
  if (all) {
    m.found += static_cast<std::uint32_t>(k);
    for (TAGGED *a = last; a > t; a--)
      if (m.wants(*a))
        m.follow(a, K_STR);
    return;
  }
  *b = static_cast<unsigned char>(*b | (1u << s));
  m.found++;
  b = bits.at(last, &s);
  for (TAGGED *a = last; a > t; a--) {
    if (!((*b >> s) & 1)) {
      *b = static_cast<unsigned char>(*b | (1u << s));
      m.found++;
      if (m.wants(*a))
        m.follow(a, K_STR);
    }
    if (s == 0) {
      s = 6;
      b--;
    } else {
      s -= 2;
    }
  }
}

/* Claims the words of the object that the term v points at in the
   segment, counting them in m.found, and offers m those to follow. */
template <typename Marker>
[[gnu::always_inline]] inline void mark_step(const segment_marks &seg, TAGGED v, Marker &m)
{
  const gc_bits &bits = seg.bits;
  switch (tag_of(v)) {
  case REF_TAG: {
    TAGGED *t = TagToRef(v);
    if (!seg.in(t))
      return;
    if (t[-1] == CVA_MARKER) {
      mark_cva(seg, t, m);
      return;
    }
    unsigned s;
    unsigned char *const b = bits.at(t, &s);
    const unsigned c = *b;
    if ((c >> s) & 1)
      return;
    *b = static_cast<unsigned char>(c | (1u << s));
    m.found++;
    /* An unbound cell refers to itself, claimed just now. */
    if (seg.worth_entering(*t))
      m.follow(t, K_REF);
    return;
  }
  case LST_TAG: {
    TAGGED *t = TagToLST(v);
    if (!seg.in(t))
      return;
    INVARIANT(seg.in(t + 1));
    const unsigned old = bits.claim_cell(t);
    if (!(old & 4)) {
      m.found++;
      if (m.wants(t[1]))
        m.follow(t + 1, K_LST_TAIL);
    }
    if (!(old & 1)) {
      m.found++;
      if (m.wants(t[0]))
        m.follow(t, K_LST_HEAD);
    }
    return;
  }
  case STR_TAG: {
    TAGGED *t = TagToSTR(v);
    if (seg.in(t))
      mark_str(seg, t, m);
    return;
  }
  default:
    return;
  }
}

/* Marks what the word at root reaches in the segment by pointer reversal
   and counts the words claimed in total_found.

   A word of an object is given R, and later entered, only when entering it
   would find something to do: it points into the segment at a word that
   is unmarked (for a list pointer: a list cell not wholly marked).  Any
   other word (a constant, a pointer out of the segment or to a claimed
   word) is claimed and left as it is: the way back passes over words
   without R, so it never reaches them, and their contents never changed.
   The cell of a constrained variable is the exception, as the way back
   through such an object ends at it: it is entered whenever another word
   of the object is.  The first word offered (the highest) is entered at
   once, the others get R. */
struct reversal_marker {
  const segment_marks &seg;
  TAGGED *h = nullptr; /* the word to enter */
  unsigned code = K_REF;
  std::uint32_t found = 0;
  bool wants(TAGGED v) const { return seg.worth_entering(v); }
  void follow(TAGGED *y, unsigned kind)
  {
    if (h == nullptr) {
      h = y;
      code = kind;
    } else {
      seg.bits.set(y, R_BIT);
    }
  }
  void cva_cell(TAGGED *t)
  {
    if (h != nullptr)
      seg.bits.set(t, R_BIT);
    else if (seg.worth_entering(*t))
      follow(t, K_CVA);
  }
};

void mark_by_reversal(worker *w, TAGGED *root)
{
  const segment_marks seg(w);
  const gc_bits &bits = seg.bits;
  std::uint32_t found = 0;

  TAGGED *cur = root;
  TAGGED val = *root;
  TAGGED *first = nullptr;
  TAGGED ptag = 0;

forward:
  {
    reversal_marker m{seg};
    mark_step(seg, val, m);
    found += m.found;
    TAGGED *const h = m.h;
    if (h == nullptr)
      goto finish;
    /* Go down into h, leaving the way back in it. */
    INVARIANT(seg.in(h) && !bits.test(h, R_BIT));
    const TAGGED hv = *h;
    *h = PointerToTerm(cur) | (m.code & 3);
    if (m.code & 4)
      bits.set(h, R_BIT);
    cur = h;
    val = hv;
    goto forward;
  }

finish:
  /* cur's contents are followed; val is what cur holds. */
  if (cur == root) {
    *root = val;
    total_found += found;
    return;
  }
  {
    const TAGGED bp = *cur;
    const unsigned code = (bp & 3) | (bits.test(cur, R_BIT) ? 4u : 0u);
    TAGGED *parent = TagToPointer(bp);
    TAGGED *next = nullptr;
    unsigned next_code = code;
    switch (code) {
    case K_REF:
      first = cur;
      ptag = REF_TAG;
      break;
    case K_STR: {
      TAGGED *y = cur - 1;
      while (!bits.test(y, R_BIT) && !IsFunctor(*y))
        y--;
      if (bits.test(y, R_BIT)) {
        next = y;
      } else {
        first = y;
        ptag = STR_TAG;
      }
      break;
    }
    case K_LST_TAIL:
      if (bits.test(cur - 1, R_BIT)) {
        next = cur - 1;
        next_code = K_LST_HEAD;
      } else {
        first = cur - 1;
        ptag = LST_TAG;
      }
      break;
    case K_LST_HEAD:
      first = cur;
      ptag = LST_TAG;
      break;
    case K_CVA:
      if (cur[-1] == CVA_MARKER) {
        first = cur;
        ptag = REF_TAG;
      } else {
        TAGGED *y = cur - 1;
        while (y[-1] != CVA_MARKER && !bits.test(y, R_BIT))
          y--;
        next = y;
      }
      break;
    default:
      VR_raise_fault("GC: bad back pointer while marking");
    }
    *cur = val;
    bits.clear(cur, R_BIT);
    if (next != nullptr) {
      const TAGGED nv = *next;
      bits.clear(next, R_BIT);
      *next = PointerToTerm(parent) | (next_code & 3);
      if (next_code & 4)
        bits.set(next, R_BIT);
      cur = next;
      val = nv;
      goto forward;
    }
    val = PointerToTerm(first) | ptag;
    cur = parent;
    goto finish;
  }
}

/* Marks what the word at root reaches in the segment and counts the words
   claimed in total_found.  Words to follow wait on a small stack of their
   own, which costs less per word than the way back of pointer reversal;
   when it is full, a word is followed by mark_by_reversal, whose memory is
   bounded whatever the term's shape.  Of an object's words with something
   to follow, the last offered (the lowest: a list cell's head, a
   structure's first argument, a constrained variable's cell) is followed
   at once and the others wait, the next higher on top: a list of small
   terms, or a term whose last argument carries it on, keeps the stack
   low.  Root's own bits are never touched (it may lie outside the heap). */
constexpr int MARK_STACK_WORDS = 512;

struct stack_marker {
  const segment_marks &seg;
  worker *w;
  TAGGED **stack;
  int sp = 0;
  TAGGED *next = nullptr; /* the word to follow next */
  std::uint32_t found = 0;
  /* Entering a word tests its target's bits anyway, and most list and
     structure pointers into the segment point at something unclaimed (a
     term is seldom shared): those wait untested.  A reference is tested
     first, as variables are often shared, and an unbound cell refers to
     itself, claimed just now. */
  bool wants(TAGGED v) const { return tag_of(v) == REF_TAG ? seg.worth_entering(v) : seg.points_in(v); }
  void follow(TAGGED *y, unsigned)
  {
    if (next != nullptr) {
      if (sp < MARK_STACK_WORDS)
        stack[sp++] = next;
      else
        mark_by_reversal(w, next);
    }
    next = y;
  }
  void cva_cell(TAGGED *t)
  {
    if (t[0] != PointerToTerm(t) && seg.worth_entering(t[0]))
      follow(t, K_CVA);
  }
};

/* The same for each of the n roots in turn: early reset hands over the old
   values of a run of trail entries at once, most of them small terms, for
   which setting up a marking cost as much as the marking. */
void mark_from_roots(worker *w, TAGGED *const *roots, int n)
{
  const segment_marks seg(w);
  TAGGED *stack[MARK_STACK_WORDS];
  stack_marker m{seg, w, stack};
  int next_root = 1;
  TAGGED *x = roots[0];
  for (;;) {
    m.next = nullptr;
    mark_step(seg, *x, m);
    TAGGED *next = m.next;
    if (next == nullptr) {
      if (m.sp != 0)
        next = stack[--m.sp];
      else if (next_root < n)
        next = roots[next_root++];
      else
        break;
    }
    x = next;
  }
  total_found += m.found;
}

void mark_from(worker *w, TAGGED *root) { mark_from_roots(w, &root, 1); }

/* Marks from a root word unless it holds nothing to follow (it points
   into the segment). */
inline void mark_root(worker *w, TAGGED *p)
{
  const TAGGED v = *p;
  if (is_pointer(v) && in_segment(TagToPointer(v)))
    mark_from(w, p);
}

/* ---------------------------------------------------------------------- */
/* Environments */

inline INSN *resume_continuation(void)
{
  return preds.resume != nullptr ? &preds.resume->proc.continuation : nullptr;
}
/* Environment chains are walked to the bottom of the local stack, not only
   down to gc_stack_start: an environment made before the segment
   choicepoint gets its permanent variables initialised later, without a
   trail entry, and such a slot may be the only reference to a cell of the
   segment.  Chains shared by several choicepoints are walked once (each
   walk stops at the first word already visited). */
inline bool env_in_segment(const frame *e)
{
  const TAGGED *p = reinterpret_cast<const TAGGED *>(e);
  return e != nullptr && p >= g.w->stack_start && p < g.aux->local_top;
}
/* The live words of e returned to at cp: from e plus cp[-1] bytes, less one
   word, down to the first Y word. */
inline TAGGED *env_top(frame *e, INSN *cp)
{
  return reinterpret_cast<TAGGED *>(reinterpret_cast<char *>(e) + static_cast<std::int16_t>(cp[-1])) - 1;
}

/* A cache of continuations that init_environment found nothing to do for,
   within one collection (code may be freed and reused between them). */
constexpr unsigned CONT_CACHE_SIZE = 1024;
INSN *cont_cache[CONT_CACHE_SIZE];

inline std::uint32_t rotr(std::uint32_t x, unsigned k) { return (x >> k) | (x << (32 - k)); }
unsigned cont_cache_index(const INSN *cp)
{
  const std::uint32_t a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(cp));
  std::uint32_t u = (a ^ 0x90440855u) - 0x2042AC82u;
  const std::uint32_t v = (u ^ 0xDEADBEEFu) - rotr(u, 7);
  const std::uint32_t x = (v ^ 0x90440855u) - rotr(v, 16);
  u = (x ^ u) - rotr(x, 28);
  const std::uint32_t y = (u ^ v) - rotr(u, 18);
  return ((x ^ y) - rotr(y, 8)) & (CONT_CACHE_SIZE - 1);
}

/* The environment chain of one choicepoint for initChoicepoints: first
   words of visited environments get M; init (else: clear the marks).  Both
   passes take the same path, so every mark set is cleared. */
void init_walk(worker *w, frame *e, INSN *cp, bool init)
{
  const gc_bits bits(w);
  INSN *const resume_cp = resume_continuation();
  while (env_in_segment(e) && cp != nullptr) {
    gc_walk_steps++;
    TAGGED *e0 = reinterpret_cast<TAGGED *>(e);
    if (cp == resume_cp && resume_cp != nullptr) {
      /* An escape environment: $resume's seven arguments, above the
         suspension frame. */
      frame *s = e->frame_;
      if (init) {
        if (bits.marked(e0))
          return;
        bits.mark(e0);
        bits.mark(reinterpret_cast<TAGGED *>(s));
      } else {
        if (!bits.marked(e0))
          return;
        bits.unmark(e0);
        bits.unmark(reinterpret_cast<TAGGED *>(s));
      }
      const TAGGED high = e0[4], low = e0[5];
      INSN *resume = reinterpret_cast<INSN *>((high - 3) + ((low >> 3) & ~1u));
      const bool linked = ((low >> 3) & 1) != 0;
      /* The code from the interrupted instruction fills the environment
         of its clause; before the clause's environment exists (type 0) the
         frame below is the caller's, continued where the caller's call
         returns.  A first call (type 1) whose environment was not linked
         cannot occur; treat it as type 0. */
      e = s->frame_;
      cp = linked || continuation_type(resume, nullptr) >= 2 ? resume : s->next_insn;
      /* The frame below is classified afresh: a clause without an
         environment that was called from $resume (a slow predicate, a
         woken goal) leaves $resume's own environment there, with the
         suspension frame of an earlier escape under it.  Taken for an
         ordinary environment, that frame's saved continuation (the point
         before the earlier interrupted instruction) would put $uninit in
         variables that instruction's clause had already written. */
      continue;
    }
    if (init) {
      if (bits.marked(e0))
        return;
      bits.mark(e0);
      const unsigned k = cont_cache_index(cp);
      if (cont_cache[k] != cp && init_environment(e, cp) == 0)
        cont_cache[k] = cp;
    } else {
      if (!bits.marked(e0))
        return;
      bits.unmark(e0);
    }
    cp = e->next_insn;
    e = e->frame_;
  }
}

/* Calls visit(y) for the live words of the environment chain from e,
   returned to at cp, newest word first, while within(e) holds.  Every
   phase walks the chains this way: shunting down to the environments of an
   older segment; marking, threading and clearing walk each environment's
   chain below it once.  For those, first(e) says whether e is met for the
   first time in the phase (it flags e's first word, a link word no other
   walk marks): when it is not, its live words are visited down to the
   first one already done (returned to at another continuation, more of
   them may be live than when it was first met) and the walk ends, as the
   chain below was walked when e was first met.  A chain of environments
   without live words (catch/3's, call_cleanup/2's after their goal) would
   otherwise be walked to the bottom once per choicepoint over it. */
template <typename Within, typename First, typename Visit>
void each_env_word(frame *e, INSN *cp, Within &&within, First &&first, Visit &&visit)
{
  while (within(e) && cp != nullptr) {
    gc_walk_steps++;
    const bool fresh = first(e);
    for (TAGGED *y = env_top(e, cp); y >= e->term; y--)
      if (!visit(y))
        break;
    if (!fresh)
      return;
    cp = e->next_insn;
    e = e->frame_;
  }
}

/* ---------------------------------------------------------------------- */
/* The unbound constrained variables of the segment, chained through their
   cells ([] ends the chain); each listed cell carries M meanwhile. */

TAGGED cva_list = atom_nil;

inline void list_cva(TAGGED *cell)
{
  *cell = cva_list;
  cva_list = PointerToTerm(cell);
}

/* Lists cell, an unbound constrained variable's, unless it carries M.  Out
   of line: the bitmap's bases, held in registers across scan_cvas's loop
   or worked out in it (as the compiler did with this inline, at every
   word), made its every step dearer. */
[[gnu::noinline]] void list_unclaimed_cva(const worker *w, TAGGED *cell)
{
  if (gc_bits(w).claim(cell))
    list_cva(cell);
}

/* Parses [from, to) and lists the unbound constrained variables without M;
   calls bound(cell) for the bound ones. */
template <typename F> void scan_cvas(worker *w, TAGGED *from, TAGGED *to, F &&bound)
{
  for (TAGGED *p = from; p < to;) {
    const TAGGED t = *p;
    /* Markers, box headers, functors and atoms end in 111: one test
       passes over every other word. */
    if ((t & 7) != 7) {
      p++;
    } else if (static_cast<std::int32_t>(t) >= 0) {
      p += Arity(t) + 1; /* a functor (the most words), or an atom (arity 0) */
    } else if (t == CVA_MARKER) {
      TAGGED *cell = p + 1;
      if (*cell == PointerToTerm(cell)) {
        list_unclaimed_cva(w, cell);
      } else {
        bound(cell);
      }
      INVARIANT(p + 4 <= to);
      p += 4;
    } else { /* a box header */
      INVARIANT(p + BoxWords(t) < to && p[BoxWords(t)] == t);
      p += BoxWords(t) + 1;
    }
  }
}

/* ---------------------------------------------------------------------- */
/* Variable shunting (whole-heap collections) */

/* Replaces a reference to a bound heap cell that carries no M (no newer
   segment will unbind it) by that cell's contents, repeatedly.  A
   constrained variable is never passed over: its binding is not final
   until it has been woken. */
inline void shorten(const worker *w, const gc_bits &bits, TAGGED *p)
{
  for (;;) {
    const TAGGED v = *p;
    if (!IsVar(v) || v == 0)
      return;
    TAGGED *c = TagToRef(v);
    if (c == p || !in_heap(w, c) || bits.marked(c) || c[-1] == CVA_MARKER)
      return;
    const TAGGED cv = *c;
    if (cv == v)
      return; /* unbound */
    *p = cv;
  }
}

template <typename F> void each_binding(TAGGED *from, TAGGED *to, F &&visit)
{
  for (TAGGED *p = from; p < to;) {
    const TAGGED t = *p;
    if (trail_starts_mutable(t)) {
      p += TRAIL_MUTABLE_WORDS;
      continue;
    }
    if (trail_is_binding(t))
      visit(TagToRef(t));
    p++;
  }
}

void shunt_variables(worker *w)
{
  const gc_bits bits(w);
  /* Every trailed cell gets M: it may be unbound by backtracking. */
  each_binding(g.trail_lo, w->trail_top, [&](TAGGED *c) {
    if (c >= w->heap_start && c < w->stack_end)
      bits.mark(c);
  });
  node *older = g.segment;
  auto segment_step = [&](node *newer) {
    TAGGED *tr_from = node_trail_top(older), *tr_to = node_trail_top(newer);
    each_binding(tr_from, tr_to, [&](TAGGED *c) {
      if (c >= w->heap_start && c < w->stack_end)
        bits.unmark(c);
    });
    each_binding(tr_from, tr_to, [&](TAGGED *c) {
      if (c >= w->heap_start && c < w->stack_end)
        shorten(w, bits, c);
    });
    scan_cvas(w, older->global_top, newer->global_top, [&](TAGGED *cell) { shorten(w, bits, cell); });
    /* Environments made in this segment: above older's local top. */
    each_env_word(
        newer->frame_, newer->next_insn,
        [&](const frame *e) { return e != nullptr && reinterpret_cast<const TAGGED *>(e) >= older->local_top; },
        [](const frame *) { return true; },
        [&](TAGGED *y) {
          shorten(w, bits, y);
          return true;
        });
    for (int i = 0; i < saved_args(newer); i++)
      shorten(w, bits, &newer->term[i]);
    older = newer;
  };
  oldest_first(w, g.aux, g.segment, segment_step);
}

/* ---------------------------------------------------------------------- */
/* Trail marking and early reset */

inline bool is_cva_cell(const worker *w, const TAGGED *c)
{
  return c >= w->heap_start && c < w->stack_start && c[-1] == CVA_MARKER;
}
/* Older than the segment: below gc_heap_start on the heap, below
   gc_stack_start on the local stack. */
inline bool old_cell(const worker *w, const TAGGED *c)
{
  return c < w->stack_start ? c < g.heap_lo : c < g.stack_lo;
}

[[gnu::noinline]] void mark_trail(worker *w)
{
  /* Locals: a byte stored into the bitmap could alias the worker's and
     the collection's fields. */
  const gc_bits bits(w);
  /* The listed variables are marked a batch at a time, each from its own
     cell (unbound again, it refers to itself): one marking per variable
     cost more to set up than the variable's four words.  A variable of the
     batch that another one's term reaches first is marked there, and its
     own turn finds it claimed; one still listed is passed over until its
     batch comes.  Either way the same words are claimed. */
  {
    constexpr int BATCH = 256;
    TAGGED *batch[BATCH];
    for (TAGGED l = cva_list; l != atom_nil;) {
      int queued = 0;
      for (; l != atom_nil && queued < BATCH;) {
        TAGGED *cell = TagToRef(l);
        l = *cell;
        *cell = PointerToTerm(cell);
        bits.unmark(cell);
        if (in_segment(cell))
          batch[queued++] = cell;
      }
      if (queued != 0)
        mark_from_roots(w, batch, queued);
    }
    cva_list = atom_nil;
  }

  std::uint32_t woken = 0;
  TAGGED *const trail_lo = g.trail_lo, *const heap_lo = g.heap_lo;
  for (TAGGED *p = w->trail_top; p > trail_lo;) {
    const TAGGED t = p[-1];
    if (trail_ends_mutable(t)) {
      TAGGED *e = p - TRAIL_MUTABLE_WORDS;
      p = e;
      TAGGED *m = TagToSTR(e[0]);
      if (m < heap_lo && !bits.test(m + 1, M_BIT)) {
        const std::int64_t before = total_found;
        mark_root(w, m + 1);
        bits.set(m + 1, M_BIT);
        gcgrey += total_found - before;
      }
      continue;
    }
    p--;
    if (trail_is_cleanup(t)) {
      mark_from(w, p);
      continue;
    }
    if (!trail_is_binding(t))
      continue;
    TAGGED *c = TagToRef(t);
    const bool cva = is_cva_cell(w, c);
    const bool pending = cva && woken < w->wake_count;
    if (cva)
      woken++;
    if (old_cell(w, c)) {
      /* An old local cell may also be a live word of an environment that
         the environment walks mark and thread word by word, stopping at
         the first word already done: it is flagged with R instead of M
         (no local word carries R while marking), and threaded here only
         when no environment walk reached it. */
      const bool local = c >= w->stack_start;
      if (!(local ? bits.r(c) : bits.marked(c)) && is_pointer(*c) && in_segment(TagToPointer(*c))) {
        const std::int64_t before = total_found;
        mark_from(w, c);
        if (local)
          bits.set_r(c);
        else
          bits.mark(c);
        gcgrey += total_found - before;
      }
    } else if (pending) {
      mark_from(w, p);
    }
  }
}

std::size_t reset_holes = 0; /* trail words early reset made holes in this collection */

/* Early reset of the trail entries in [from, to), made after choicepoint
   b, whose state (and every newer one's) has been marked.
   A binding of a local cell at or above b's local top is not b's to undo:
   it was trailed for a newer choicepoint since cut, and backtracking to b
   drops the cell's whole environment.  Such an entry goes without its
   cell being touched: the cell may since have become a word of another
   environment (a continuation, a frame link, a slot of a call that
   trimmed the old one away), which no marking marks.  Tidying drops
   these entries too, but only above its floor (choose_tidy_floor), and a
   choicepoint pushed again where an older one stood can leave some below
   it. */
[[gnu::noinline]] void early_reset(worker *w, TAGGED *from, TAGGED *to, const node *b)
{
  const gc_bits bits(w);
  TAGGED *const stack_start = w->stack_start, *const heap_lo = g.heap_lo, *const stack_lo = g.stack_lo;
  TAGGED *const local_top = b->local_top;
  TAGGED *const heap_hi = g.heap_hi;
  /* The old values of kept mutable entries are marked a batch at a time.
     An entry met before its batch is marked may then be reset where
     marking at once would have kept it: what it restores is reachable only
     through an older state's values, which backtracking to this
     choicepoint would restore anyway, so restoring now is as right. */
  constexpr int BATCH = 64;
  TAGGED *batch[BATCH];
  int queued = 0;
  for (TAGGED *p = to; p > from;) {
    const TAGGED t = p[-1];
    if (trail_ends_mutable(t)) {
      TAGGED *e = p - TRAIL_MUTABLE_WORDS;
      p = e;
      TAGGED *m = TagToSTR(e[0]);
      if (!bits.test(m + 1, M_BIT)) {
        /* Undone now, as backtracking would: an entry reset is the newest
           of its chain (every newer one was reset before it, as marks
           only grow), so the chain stays threaded. */
        m[1] = e[1];
        m[2] = e[2];
        e[0] = e[1] = e[2] = 0;
        reset_holes += TRAIL_MUTABLE_WORDS;
      } else {
        const TAGGED v = e[1];
        const TAGGED *target = TagToPointer(v);
        if (is_pointer(v) && target >= heap_lo && target < heap_hi) {
          batch[queued++] = e + 1;
          if (queued == BATCH) {
            mark_from_roots(w, batch, queued);
            queued = 0;
          }
        }
      }
      continue;
    }
    p--;
    if (!trail_is_binding(t))
      continue;
    TAGGED *c = TagToRef(t);
    if (c >= local_top) {
      *p = 0;
      reset_holes++;
      continue;
    }
    if ((c < stack_start ? c < heap_lo : c < stack_lo) || bits.test(c, M_BIT))
      continue;
    if (is_cva_cell(w, c)) {
      /* It stays a live constrained variable, unbound again when
         backtracking undoes the entry. */
      *c = atom_nil;
      mark_from(w, p);
    } else {
      *c = PointerToTerm(c);
      *p = 0;
      reset_holes++;
    }
  }
  if (queued != 0)
    mark_from_roots(w, batch, queued);
}

/* ---------------------------------------------------------------------- */
/* The roots */

/* Every root of a collection, in the one order each phase takes them (a
   root one phase missed would be the classic collector fault):
     ph.trail()            the trail's entries (each phase reads them its
                           own way: marking newest first, early, the
                           phases after marking through each_trail_root);
     ph.fd_manager()       the solver's queued items;
     ph.word(p)            the foreign interface's term references, the
                           global references and, per choicepoint, its
                           saved arguments (only if Phase::visits_words);
     ph.env_first(e0)      for each environment of each choicepoint's
                           chain, down to the bottom of the local stack
                           (see env_in_segment): true the first time the
                           phase meets it (e0 its first word);
     ph.env_word(y)        its live words, until one returns false (a
                           word already done; see each_env_word);
     ph.choicepoint_done(b) after each choicepoint's state,
   for the choicepoints from the collection's own to the segment's,
   newest first. */
template <typename Phase> void each_root(worker *w, Phase &&ph)
{
  ph.trail();
  ph.fd_manager();
  if constexpr (std::remove_reference_t<Phase>::visits_words) {
    if (w->fli_stack_start != nullptr)
      for (int i = 0; i < w->fli_stack_index; i++)
        ph.word(&w->fli_stack_start[i].term);
    GlobRefIter it;
    globref_iter_init(&it);
    while (!globref_iter_empty(&it))
      ph.word(&globref_iter_next(&it)->term);
  }
  for (node *b = g.aux;; b = node_previous(b)) {
    each_env_word(
        b->frame_, b->next_insn, env_in_segment, [&](frame *e) { return ph.env_first(reinterpret_cast<TAGGED *>(e)); },
        [&](TAGGED *y) { return ph.env_word(y); });
    if constexpr (std::remove_reference_t<Phase>::visits_words)
      for (int i = 0; i < saved_args(b); i++)
        ph.word(&b->term[i]);
    ph.choicepoint_done(b);
    if (b == g.segment)
      break;
  }
}

/* The trail's entries as the phases after marking meet them, classified
   once: what each kind left marked outside the segment is what threading
   threads and clearing clears.
     ph.mutable_in_segment(m, p)   a $mutable of the segment, entry at p
     ph.old_mutable(m)             one older than the segment (its value
                                   word m + 1 may carry M)
     ph.old_value(p)               a mutable entry's saved old value
     ph.binding_in_segment(c, p)   a cell of the segment, entry at p
     ph.old_local(c)               a local-stack cell older than the
                                   segment (may carry R)
     ph.old_heap(c)                a heap cell older than the segment
                                   (may carry M)
     ph.cleanup(p)                 a clean-up entry */
template <typename Phase> void each_trail_root(worker *w, Phase &&ph)
{
  TAGGED *const trail_top = w->trail_top;
  for (TAGGED *p = g.trail_lo; p < trail_top;) {
    const TAGGED t = *p;
    if (trail_starts_mutable(t)) {
      TAGGED *m = TagToSTR(t);
      if (in_segment(m))
        ph.mutable_in_segment(m, p);
      else
        ph.old_mutable(m);
      ph.old_value(p + 1);
      p += TRAIL_MUTABLE_WORDS;
      continue;
    }
    if (trail_is_binding(t)) {
      TAGGED *c = TagToRef(t);
      if (in_segment(c))
        ph.binding_in_segment(c, p);
      else if (old_cell(w, c) && c >= w->stack_start)
        ph.old_local(c);
      else if (old_cell(w, c))
        ph.old_heap(c);
    } else if (trail_is_cleanup(t)) {
      ph.cleanup(p);
    }
    p++;
  }
}

/* Marking: the trail newest first (mark_trail), then the other roots, each
   choicepoint's trail entries reset early once its state and every newer
   one are marked. */
struct mark_phase {
  static constexpr bool visits_words = true;
  worker *w;
  gc_bits bits;
  TAGGED *upper; /* the trail entries newer than the choicepoint visited */
  explicit mark_phase(worker *wk) : w(wk), bits(wk), upper(wk->trail_top) {}
  void trail() { mark_trail(w); }
  void fd_manager() { call_fd_manager(2, nullptr); }
  void word(TAGGED *p) { mark_root(w, p); }
  bool env_first(TAGGED *e0) { return bits.claim(e0); }
  bool env_word(TAGGED *y)
  {
    if (bits.marked(y))
      return false;
    bits.mark(y);
    mark_root(w, y);
    return true;
  }
  void choicepoint_done(node *b)
  {
    TAGGED *low = node_trail_top(b);
    early_reset(w, low, upper, b);
    upper = low;
  }
};

/* ---------------------------------------------------------------------- */
/* Compaction */

void thread_if_into_segment(const gc_bits &bits, TAGGED *p)
{
  const TAGGED t = *p;
  if (is_pointer(t) && in_segment(TagToPointer(t)))
    thread_into(bits, TagToPointer(t), p);
}

/* Threads every root into the segment's cells it points to, clearing the
   marks marking left on words outside the segment. */
struct thread_phase {
  static constexpr bool visits_words = true;
  worker *w;
  gc_bits bits;
  explicit thread_phase(worker *wk) : w(wk), bits(wk) {}
  void trail() { each_trail_root(w, *this); }
  void mutable_in_segment(TAGGED *m, TAGGED *p) { thread_into(bits, m, p); }
  void old_mutable(TAGGED *m)
  {
    if (bits.marked(m + 1)) {
      bits.unmark(m + 1);
      thread_if_into_segment(bits, m + 1);
    }
  }
  void old_value(TAGGED *p) { thread_if_into_segment(bits, p); }
  void binding_in_segment(TAGGED *c, TAGGED *p) { thread_into(bits, c, p); }
  void old_local(TAGGED *c)
  {
    if (bits.r(c)) {
      bits.clear_r(c);
      if (!bits.marked(c))
        thread_if_into_segment(bits, c); /* else its environment's walk does */
    }
  }
  void old_heap(TAGGED *c)
  {
    if (bits.marked(c)) {
      bits.unmark(c);
      thread_if_into_segment(bits, c);
    }
  }
  void cleanup(TAGGED *p) { thread_if_into_segment(bits, p); }
  void fd_manager() { call_fd_manager(3, g.heap_lo); }
  void word(TAGGED *p) { thread_if_into_segment(bits, p); }
  bool env_first(TAGGED *e0) { return bits.unclaim(e0); }
  bool env_word(TAGGED *y)
  {
    if (!bits.marked(y))
      return false;
    bits.unmark(y);
    thread_if_into_segment(bits, y);
    return true;
  }
  void choicepoint_done(node *) {}
};

void thread_roots(worker *w) { each_root(w, thread_phase(w)); }

/* When compaction is left out: clears what marking left on words outside
   the segment (the same words threading visits) and the segment's M bits.
   R is clear in the segment once marking is done. */
struct clear_phase {
  static constexpr bool visits_words = false;
  worker *w;
  gc_bits bits;
  explicit clear_phase(worker *wk) : w(wk), bits(wk) {}
  void trail() { each_trail_root(w, *this); }
  void mutable_in_segment(TAGGED *, TAGGED *) {}
  void old_mutable(TAGGED *m) { bits.clear(m + 1, M_BIT); }
  void old_value(TAGGED *) {}
  void binding_in_segment(TAGGED *, TAGGED *) {}
  void old_local(TAGGED *c) { bits.clear_r(c); }
  void old_heap(TAGGED *c) { bits.unmark(c); }
  void cleanup(TAGGED *) {}
  void fd_manager() {}
  void word(TAGGED *) {}
  bool env_first(TAGGED *e0) { return bits.unclaim(e0); }
  bool env_word(TAGGED *y)
  {
    if (!bits.marked(y))
      return false;
    bits.unmark(y);
    return true;
  }
  void choicepoint_done(node *) {}
};

void clear_marks(worker *w)
{
  const gc_bits bits(w);
  each_root(w, clear_phase(w));
/* Four words a bitmap byte: the ends word by word, the rest at once. */
  TAGGED *p = g.heap_lo;
  for (; p < g.heap_hi && ((p - w->heap_start) & 3) != 0; p++)
    bits.unmark(p);
  TAGGED *q = g.heap_hi;
  while (q > p && ((q - w->heap_start) & 3) != 0)
    bits.unmark(--q);
  if (q > p) {
    unsigned s;
    std::memset(bits.at(p, &s), 0, static_cast<std::size_t>(q - p) / 4);
  }
}

/* The sweeps keep the bitmap's bases and the segment's bounds in locals
   (see gc_bits). */
[[gnu::noinline]] void sweep_down(worker *w)
{
  const gc_bits bits(w);
  TAGGED *const lo = g.heap_lo;
  TAGGED *const top = g.heap_hi;
  node *const segment = g.segment;
  TAGGED *d = lo + total_found;
  std::ptrdiff_t run = 0; /* unmarked words just above p */
  node *cb = g.aux;
  TAGGED *cb_top = cb->global_top;
  /* The choicepoints whose heap tops lie above p get d, the new place of
     the first marked word at or above them; d changes only at marked
     words, so this is done before each of them and at the end. */
  auto pass_tops = [&](const TAGGED *p) {
    while (cb != segment && p < cb_top) {
      cb->global_top = d;
      cb = node_previous(cb);
      cb_top = cb->global_top;
    }
  };
  /* The bitmap position of p, carried down with it. */
  unsigned s;
  const unsigned char *b = bits.at(top > lo ? top - 1 : lo, &s);
  for (TAGGED *p = top - 1; p >= lo; p--, s == 0 ? (void)(s = 6, b--) : (void)(s -= 2)) {
    const unsigned pb = *b >> s;
    if (!(pb & 1)) {
      run++;
      if (s == 0) {
        /* The lowest word of its byte: whole bytes below without an M
           (four words each, sixteen at a time where the bitmap allows)
           are garbage, passed over at once.  A segment that compaction
           is worth is mostly garbage, which a word at a time made this
           loop most of a collection.  Only bytes whose four words lie in
           the segment are read: older words carry marks meanwhile. */
        const std::ptrdiff_t below = (p - lo) / 4; /* whole bytes below b in the segment */
        std::ptrdiff_t k = 0;                        /* bytes passed over */
        while (k + 4 <= below) {
          std::uint32_t v;
          std::memcpy(&v, b - k - 4, sizeof v);
          if ((v & 0x55555555u) != 0)
            break;
          k += 4;
        }
        while (k < below && (b[-k - 1] & 0x55u) == 0)
          k++;
        run += 4 * k;
        p -= 4 * k;
        b -= k;
      }
      continue;
    }
    pass_tops(p);
    const bool chained = pb & 2;
    const TAGGED v = chained ? chain_value(bits, p) : *p;
    const std::ptrdiff_t size = is_box_header(v) ? BoxWords(v) + 1 : 1;
    TAGGED *na = d - size;
    INVARIANT(na >= lo && na <= p && p + size <= top);
    if (chained)
      update_chain(bits, p, na);
    run -= size - 1; /* a box's payload and trailer were counted as garbage */
    if (run < 0)
      VR_raise_fault("GC: marked cell count is wrong");
    if (run > 0)
      p[size] = static_cast<TAGGED>(run - 1);
    run = 0;
    d = na;
    if (size == 1 && is_pointer(*p)) {
      TAGGED *t = TagToPointer(*p);
      if (t == p)
        *p = PointerToTerm(na) | tag_of(*p);
      else if (t >= lo && t < p)
        thread_heap(bits, t, p);
    }
  }
  pass_tops(lo - 1);
  if (run > 0)
    *lo = static_cast<TAGGED>(run - 1);
  if (d != lo)
    VR_raise_fault("GC: marked cell count is wrong");
}

[[gnu::noinline]] TAGGED *sweep_up(worker *w)
{
  const gc_bits bits(w);
  TAGGED *const lo = g.heap_lo;
  TAGGED *const top = g.heap_hi;
  const TAGGED bdd_pos = functor_bdd_pos3, bdd_neg = functor_bdd_neg3;
  std::int64_t bdds = 0;
  TAGGED *dest = lo;
  for (TAGGED *p = lo; p < top;) {
    unsigned s;
    unsigned char *b = bits.at(p, &s);
    if (!((*b >> s) & 1)) {
      /* The garbage run's length, which sweep_down left in its first word. */
      INVARIANT(static_cast<std::uintptr_t>(*p) < static_cast<std::uintptr_t>(top - p));
      p += static_cast<std::uintptr_t>(*p) + 1;
      continue;
    }
    INVARIANT(dest <= p);
    *b = static_cast<unsigned char>(*b & ~(1u << s));
    if ((*b >> s) & 2)
      update_chain(bits, p, dest);
    const TAGGED v = *p;
    if (is_box_header(v)) {
      const unsigned n = BoxWords(v) + 1;
      INVARIANT(p + n <= top && p[n - 1] == v);
      std::memmove(dest, p, n * sizeof(TAGGED));
      dest += n;
      p += n;
      continue;
    }
    if (v == bdd_pos || v == bdd_neg)
      bdds++;
    *dest = v;
    if (is_pointer(v)) {
      TAGGED *t = TagToPointer(v);
      if (t > p && t < top)
        thread_heap(bits, t, dest);
    }
    dest++;
    p++;
  }
  bdds_found += bdds;
  return dest;
}

/* ---------------------------------------------------------------------- */
/* The checking build's looks at the segment's bits */

/* None of mask's bits is set on the words of [lo, hi): all bits are zero
   outside a collection. */
void check_bits_clear(worker *w, TAGGED *lo, TAGGED *hi, unsigned mask)
{
  if constexpr (invariant_checking) {
    const gc_bits bits(w);
    for (TAGGED *p = lo; p < hi; p++)
      INVARIANT(!bits.test(p, mask));
  }
}

/* After marking: R is clear in the segment again (the way back of pointer
   reversal clears each R it sets, and nothing else sets R there while
   marking), and the words claimed, a box counted whole from its header,
   are total_found. */
void check_marking(worker *w)
{
  if constexpr (invariant_checking) {
    const gc_bits bits(w);
    std::int64_t n = 0;
    for (TAGGED *p = g.heap_lo; p < g.heap_hi; p++) {
      INVARIANT(!bits.test(p, R_BIT));
      if (bits.marked(p))
        n += is_box_header(*p) ? BoxWords(*p) + 1 : 1;
    }
    INVARIANT(n == total_found);
  }
}

/* ---------------------------------------------------------------------- */
/* Trace */

void trace_start(worker *w)
{
  const TAGGED mode = eglobal->current_gctrace;
  if (mode == MakeAtom(atom_terse_enum)) {
    vr_ttyprintf("%% GC\n");
    vr_ttyflush();
  } else if (mode == MakeAtom(atom_verbose_enum)) {
    vr_ttyprintf("%%  GC start: Heap (%p[%p] - %p) size= %ld bytes\n", static_cast<void *>(w->heap_start),
                 static_cast<void *>(g.heap_lo), static_cast<void *>(w->global_top),
                 static_cast<long>((w->global_top - w->heap_start) * 4));
    vr_ttyprintf("%%        Stack (%p[%p] - %p)\n", static_cast<void *>(w->stack_start),
                 static_cast<void *>(g.stack_lo), static_cast<void *>(w->local_top));
    vr_ttyprintf("%%     Choice (%p[%p] - %p)\n", static_cast<void *>(w->choice_start),
                 static_cast<void *>(g.segment), static_cast<void *>(w->node_));
    vr_ttyprintf("%%           Trail (%p[%p] - %p)\n", static_cast<void *>(w->trail_start),
                 static_cast<void *>(g.trail_lo), static_cast<void *>(w->trail_top));
    vr_ttyflush();
  }
}

inline bool tracing_verbose(void) { return eglobal->current_gctrace == MakeAtom(atom_verbose_enum); }

/* ---------------------------------------------------------------------- */
/* The new segment boundary */

inline bool cleanup_pending(const node *b)
{
  return (reinterpret_cast<std::uintptr_t>(b->next_alt) & NODE_CLEANUP_PENDING) != 0;
}

void new_boundary(worker *w)
{
  node *b = w->node_;
  /* A choicepoint marked for pending clean-ups stays the newest: the
     emulator looks for the mark on the newest choicepoint only, and a
     fail_alt moved up over its trail segment would hide the records. */
  if (w->wake_count == 0 && !cleanup_pending(b)) {
    if (node_alt(b) == fail_alt) {
      if (w->trail_top > node_trail_top(b)) {
        /* Its entries are then kept only for cells older than the
           choicepoint beneath. */
        b->global_top = node_previous(b)->global_top;
        w->global_uncond = b->global_top;
        calculate_segment_node(w);
        trail_gc(w);
        compressTrail(w, 0);
      }
      const std::uintptr_t flags = reinterpret_cast<std::uintptr_t>(b->trail_top) & 3;
      b->global_top = w->global_top;
      b->trail_top = reinterpret_cast<TAGGED *>(reinterpret_cast<std::uintptr_t>(w->trail_top) | flags);
    } else {
      node *f = aux_node(w);
      f->next_alt = fail_alt;
      f->trail_top = w->trail_top;
      f->global_top = w->global_top;
      f->local_top = b->local_top;
      f->frame_ = b->frame_;
      f->next_insn = b->next_insn;
      w->node_ = f;
    }
  }
  b = w->node_;
  b->trail_top = reinterpret_cast<TAGGED *>(reinterpret_cast<std::uintptr_t>(b->trail_top) | NODE_SEGMENT_MARK);
  w->cut_boundary = node_alt(b) == fail_alt ? b : no_cut_boundary();
  w->global_uncond = b->global_top;
  w->local_uncond = b->local_top;
  w->segment_node = b;
  if (reinterpret_cast<TAGGED *>(w->node_) - w->trail_top < TRAIL_MARGIN)
    choice_overflow(w, TRAIL_MARGIN);
}

} // namespace

/* ---------------------------------------------------------------------- */
/* Keeping the boundary across a cut */

bool cut_keeping_boundary(worker *w, node *d)
{
  node *const f = w->cut_boundary;
  const TAGGED *const fa = reinterpret_cast<TAGGED *>(f);
  /* Newer choicepoints lie lower.  Above node_, the boundary was popped;
     otherwise the chain from node_ must meet it exactly, else its place
     holds something else now. */
  node *b = w->node_;
  while (reinterpret_cast<TAGGED *>(b) < fa)
    b = node_previous(b);
  if (b != f || node_alt(f) != fail_alt ||
      (reinterpret_cast<std::uintptr_t>(f->trail_top) & NODE_SEGMENT_MARK) == 0) {
    w->cut_boundary = no_cut_boundary();
    return false;
  }
  /* Where a collection would not have pushed a boundary either (pending
     wake-ups, clean-up records due on d), or the boundary carries
     clean-up records itself, the cut drops it as any cut does. */
  if (w->wake_count != 0 || cleanup_pending(d) || cleanup_pending(f)) {
    w->cut_boundary = no_cut_boundary();
    return false;
  }
  /* Its tops stay: every binding of a cell below its heap top made since
     the collection was trailed, and those entries lie above its trail
     top, so the next collection may still start there. */
  TAGGED *const heap_top = f->global_top;
  TAGGED *trail_top = f->trail_top;
  node *nf;
  if (node_alt(d) == fail_alt) {
    /* d is an older boundary: it takes the newer one's tops.  The entries
       between the two trail tops were made before the newer collection,
       so none of them points above its heap top; they stay, as d's
       predecessor's, for backtracking. */
    if ((reinterpret_cast<std::uintptr_t>(d->trail_top) & NODE_SEGMENT_MARK) == 0) {
      w->cut_boundary = no_cut_boundary();
      return false;
    }
    nf = d;
    trail_top = reinterpret_cast<TAGGED *>(reinterpret_cast<std::uintptr_t>(node_trail_top(f)) |
                                           (reinterpret_cast<std::uintptr_t>(d->trail_top) & 3));
  } else {
    /* Laid on d with d's continuation, as a boundary pushed on d is. */
    nf = reinterpret_cast<node *>(reinterpret_cast<TAGGED *>(d) - NODE_HEADER_WORDS);
    nf->next_alt = fail_alt;
    nf->local_top = d->local_top;
    nf->frame_ = d->frame_;
    nf->next_insn = d->next_insn;
  }
  nf->global_top = heap_top;
  nf->trail_top = trail_top;
  w->node_ = nf;
  w->global_uncond = heap_top;
  w->local_uncond = nf->local_top;
  w->cut_boundary = nf;
  return true;
}

/* ---------------------------------------------------------------------- */
/* Interfaces */

void markVariable(worker *w, TAGGED *cell) { mark_root(w, cell); }

void markTerm(TAGGED t)
{
  worker *w = g.w;
  if (w == nullptr || !collecting)
    return;
  TAGGED *scratch = w->global_top; /* outside the segment: never entered */
  *scratch = t;
  mark_root(w, scratch);
}

void intoRelocationChain(worker *w, TAGGED *target, TAGGED *source)
{
  thread_into(gc_bits(w), target, source);
}

void updateRelocationChain(worker *w, TAGGED *cell, TAGGED *new_address)
{
  update_chain(gc_bits(w), cell, new_address);
}

namespace {

/* Tidies the trail above floor's trail mark: floor is the segment
   choicepoint or a newer one, and the choicepoints from the newest down to
   floor are the ones whose entries are judged.

   One scan, newest entry first, choicepoint by choicepoint.  A mutable's
   entries form a chain, newest first, from its stamp m[2] through each
   entry's old stamp; the scan meets a chain's entries in that order, each
   in the segment of its choicepoint.  An entry is kept when the mutable is
   older than that choicepoint, when the chain's next entry lies below the
   segment (only the oldest entry of a segment restores what the
   choicepoint saw), and when it restores a value other than the newer
   entry kept before it (or than the current value); every other entry,
   and one that is not on its mutable's chain, becomes holes.  While the
   scan is on a chain, m[2] holds the index of the chain's record
   (chain_tag) instead of the stamp: the stamp of the next entry expected,
   the value the newest kept entry restores, and where the chain goes on
   from the entries kept so far.  Each entry kept is linked from the newer
   one kept before it; the end links the oldest kept entry to the first
   entry below the tidied part and gives m[2] the newest kept (that entry
   below, when none was kept).  So the chains are whole again without
   compaction, which is needed only to give the holes back: the count of
   hole words in the part, those met included, is returned.  The worker's
   fields the loop reads are taken into locals first: every store to the
   trail might otherwise have changed them. */
struct chain_state {
  TAGGED *m;
  TAGGED next;     /* stamp naming the chain's next entry */
  TAGGED restored; /* what backtracking to the newest kept entry restores */
  TAGGED head;     /* stamp of the newest entry kept */
  TAGGED *link;    /* the oldest kept entry's link, or null: none kept yet */
};
constexpr TAGGED CHAIN_TAG = 7; /* never a small integer's tag */
static_assert((CHAIN_TAG & 7) != SMALL_TAG);

std::size_t tidy_trail_above(worker *w, node *floor)
{
  TAGGED *const trail_start = w->trail_start;
  TAGGED *const stack_start = w->stack_start;
  TAGGED *const heap_start = w->heap_start;
  const std::uint32_t wake_count = w->wake_count;
  std::uint32_t woken = 0;
  TAGGED *upper = w->trail_top;
  static std::vector<chain_state> chains;
  chains.clear();
  /* The records in locals too, renewed at each record added. */
  chain_state *records = chains.data();
  std::size_t n_records = 0;
  std::size_t holes = 0; /* words, made here or met */
  for (node *b = w->node_;; b = node_previous(b)) {
    TAGGED *low = node_trail_top(b);
    TAGGED *const gb = b->global_top, *const lb = b->local_top;
    for (TAGGED *p = upper; p > low;) {
      const TAGGED t = p[-1];
      if (trail_ends_mutable(t)) {
        TAGGED *e = p - TRAIL_MUTABLE_WORDS;
        p = e;
        TAGGED *m = TagToSTR(e[0]);
        const TAGGED s = m[2];
        /* The stamp that names e (stamps are small integers). */
        const TAGGED here = MakeSmall_checked(e - trail_start);
        chain_state *c;
        if (IsSmall(s)) {
          if (s != here) {
            e[0] = e[1] = e[2] = 0; /* not on its mutable's chain */
            holes += TRAIL_MUTABLE_WORDS;
            continue;
          }
          /* The chain's newest entry. */
          m[2] = static_cast<TAGGED>(n_records << 3) | CHAIN_TAG;
          chains.push_back({m, s, m[1], s, nullptr});
          records = chains.data();
          c = &records[n_records++];
        } else {
          const std::size_t i = s >> 3;
          if (i >= n_records || records[i].m != m || records[i].next != here) {
            e[0] = e[1] = e[2] = 0;
            holes += TRAIL_MUTABLE_WORDS;
            continue;
          }
          c = &records[i];
        }
        const TAGGED stamp = e[2];
        /* The floor's trail mark lies at or below low. */
        const bool same_segment = trail_start + GetSmall(stamp) >= low;
        c->next = stamp;
        if (m < gb && !same_segment && e[1] != c->restored) {
          c->restored = e[1];
          /* Linked from the newer entry kept before it, or the head. */
          if (c->link != nullptr)
            *c->link = here;
          else
            c->head = here;
          c->link = e + 2;
        } else {
          e[0] = e[1] = e[2] = 0;
          holes += TRAIL_MUTABLE_WORDS;
        }
        continue;
      }
      p--;
      if (!trail_is_binding(t)) {
        holes += t == TRAIL_HOLE;
        continue;
      }
      TAGGED *c = TagToRef(t);
      if (woken < wake_count && c >= heap_start && c < stack_start && c[-1] == CVA_MARKER) {
        woken++; /* a woken constrained variable's binding stays */
        continue;
      }
      if (c < stack_start ? c >= gb : c >= lb) {
        *p = 0;
        holes++;
      }
    }
    if (b == floor)
      break;
    upper = low;
  }
  /* The oldest entry kept links past the ones dropped below it to the
     first entry under the tidied part; a chain with none kept starts
     there. */
  for (const chain_state &c : chains) {
    if (c.link != nullptr) {
      *c.link = c.next;
      c.m[2] = c.head;
    } else {
      c.m[2] = c.next;
    }
  }
  w->global_uncond = w->node_->global_top;
  w->local_uncond = w->node_->local_top;
  return holes;
}

/* Squeezes the holes out of the trail above floor's trail mark. */
void compress_trail_above(worker *w, node *floor, int from_gc)
{
  TAGGED *const trail_start = w->trail_start;
  TAGGED *src = node_trail_top(floor), *dest = src;
  /* A link at or above this stamp names an entry this pass has moved
     already (the chain's next older one), whose new stamp its mutable
     holds meanwhile: the pass goes oldest first and leaves each chain's
     newest entry in m[2]. */
  const TAGGED moved = MakeSmall_checked(static_cast<VR_INTEGER>(src - trail_start));
  auto move_to = [&](TAGGED *end) {
    while (src < end) {
      const TAGGED t = *src;
      if (t == 0) {
        src++;
      } else if (trail_starts_mutable(t)) {
        TAGGED *m = TagToSTR(t);
        const TAGGED value = src[1], link = src[2];
        dest[0] = t;
        dest[1] = value;
        dest[2] = link >= moved ? m[2] : link;
        m[2] = MakeSmall_checked(static_cast<VR_INTEGER>(dest - trail_start));
        dest += TRAIL_MUTABLE_WORDS;
        src += TRAIL_MUTABLE_WORDS;
      } else {
        *dest++ = *src++;
      }
      INVARIANT(dest <= src);
    }
  };
  oldest_first(w, w->node_, floor, [&](node *b) {
    const std::uintptr_t flags = reinterpret_cast<std::uintptr_t>(b->trail_top) & 3;
    move_to(node_trail_top(b));
    b->trail_top = reinterpret_cast<TAGGED *>(reinterpret_cast<std::uintptr_t>(dest) | flags |
                                              (from_gc ? NODE_SEGMENT_MARK : 0));
  });
  move_to(w->trail_top);
  w->trail_top = dest;
  g.aux->trail_top = dest;
}

/* Holes worth squeezing out of a tidied part of the trail of `words`
   words: an eighth of it (as for the heap's segments).  Fewer stay where
   they are, harmless entries that backtracking steps over, until a later
   tidying finds enough of them; compaction touches every entry of the
   part, and a deep search whose every entry is still needed leaves only a
   few holes in each. */
inline bool worth_compacting(std::size_t holes, std::ptrdiff_t words)
{
  return holes != 0 && static_cast<std::ptrdiff_t>(holes * 8) >= words;
}

/* The segment marks that compaction from floor (with from_gc) would have
   set, without compacting. */
void mark_segments_above(worker *w, node *floor)
{
  for (node *b = w->node_; b != floor; b = node_previous(b))
    b->trail_top = reinterpret_cast<TAGGED *>(reinterpret_cast<std::uintptr_t>(b->trail_top) | NODE_SEGMENT_MARK);
}

/* The tidying that stack growth asks for between collections
   (tidy_trail_hook, compress_trail_hook) covers only the trail newer than
   the last such tidying: below a choicepoint that has stood since then the
   trail is as that tidying left it, so the newest such choicepoint is the
   floor.  The last tidying records its newest choicepoints (offsets from
   the areas' starts, which stack moves keep, and the alternative); one
   found again at the same place with the same marks is taken to have
   stood.  One popped and pushed again with every mark equal leaves
   droppable entries below it until a whole-heap collection (a segment
   collection takes the same floor); a failure-driven loop that builds the
   same stacks again each round does exactly that, over the whole trail of
   a round.  Keeping an entry is safe for backtracking (the emulator
   pushes them untidied in the first place), and early reset drops what
   tidying would have dropped instead of undoing it (early_reset): a
   dropped local cell may be a word of another environment by now.  A
   transient choicepoint that is cut
   leaves the ones below it as floors.  Without this, a deep search that
   seldom collects tidied its whole history at every growth of a stack.
   The compaction that follows runs only when the holes are worth it
   (worth_compacting): a search whose every entry but a few is still
   needed leaves its trail in place. */
struct tidy_mark {
  std::ptrdiff_t node_off; /* words from choice_start down to the choicepoint */
  std::ptrdiff_t trail_off;
  std::ptrdiff_t heap_off;
  const void *alt;
};
constexpr int TIDY_MARKS = 16;
tidy_mark last_tidy[TIDY_MARKS]; /* newest first */
int last_tidy_count = 0;
node *tidy_floor = nullptr; /* chosen by tidy_trail_hook for compress_trail_hook */
std::size_t tidy_holes = 0; /* the hole words tidy_trail_hook left or met above tidy_floor */

inline tidy_mark mark_of(worker *w, node *b)
{
  return {w->choice_start - reinterpret_cast<TAGGED *>(b), node_trail_top(b) - w->trail_start,
          b->global_top - w->heap_start, node_alt(b)};
}

node *choose_tidy_floor(worker *w)
{
  node *const segment = w->segment_node;
  int k = 0;
  for (node *b = w->node_; b != segment && k < last_tidy_count; b = node_previous(b)) {
    const tidy_mark m = mark_of(w, b);
    while (k < last_tidy_count && last_tidy[k].node_off > m.node_off)
      k++; /* newer than b: gone (popped or cut) */
    if (k < last_tidy_count && last_tidy[k].node_off == m.node_off) {
      const tidy_mark &t = last_tidy[k];
      if (t.trail_off == m.trail_off && t.heap_off == m.heap_off && t.alt == m.alt)
        return b;
      k++; /* another one pushed over its place */
    }
  }
  return segment;
}

void tidy_trail_hook(worker *w)
{
  set_values(w);
  tidy_floor = choose_tidy_floor(w);
  tidy_holes = tidy_trail_above(w, tidy_floor);
}

void compress_trail_hook(worker *w, int from_gc)
{
  if (g.w != w || g.segment != w->segment_node || tidy_floor == nullptr)
    compressTrail(w, from_gc);
  else if (from_gc || worth_compacting(tidy_holes, w->trail_top - node_trail_top(tidy_floor)))
    compress_trail_above(w, tidy_floor, from_gc);
  tidy_floor = nullptr;
  tidy_holes = 0;
  last_tidy_count = 0;
  for (node *b = w->node_; b != w->segment_node && last_tidy_count < TIDY_MARKS; b = node_previous(b))
    last_tidy[last_tidy_count++] = mark_of(w, b);
}

} // namespace

void trail_gc(worker *w)
{
  set_values(w);
  tidy_trail_above(w, g.segment);
}

void compressTrail(worker *w, int from_gc)
{
  if (g.w != w || g.segment != w->segment_node)
    set_values(w);
  compress_trail_above(w, g.segment, from_gc);
}

void initChoicepoints(worker *w)
{
  if (!collecting)
    set_values(w);
  std::memset(cont_cache, 0, sizeof cont_cache);
  /* The segment choicepoint's chain too: marking walks it. */
  for (node *b = g.aux;; b = node_previous(b)) {
    init_walk(w, b->frame_, b->next_insn, true);
    if (b == g.segment)
      break;
  }
  for (node *b = g.aux;; b = node_previous(b)) {
    init_walk(w, b->frame_, b->next_insn, false);
    if (b == g.segment)
      break;
  }
}

std::int64_t GarbageCollect(worker *w)
{
  node *const bottom = bottom_choicepoint(w);
  settle_segment_node(w);
  const bool whole = w->segment_node == bottom;
  const std::int64_t t0 = vr_usertime_ms();
  total_found = 0;
  bdds_found = 0;
  gcgrey = 0;
  if (whole) {
    gc_total_grey = 0;
    /* The boundary left by the last collection goes; the new one is put
       back where it was, unless wake-ups are pending (then it stays). */
    if (node_alt(w->node_) == fail_alt && w->wake_count == 0 && !cleanup_pending(w->node_)) {
      w->node_ = node_previous(w->node_);
      w->global_uncond = w->node_->global_top;
      w->local_uncond = w->node_->local_top;
    }
  }
  node *const next_node_before = w->next_node;
  collecting = true;
  set_values(w);
  check_bits_clear(w, g.heap_lo, g.heap_hi, M_BIT | R_BIT);
  trace_start(w);

  /* A segment collection tidies only what stack growth has not tidied
     since (the floor that growth's tidying would take). */
  std::size_t trail_holes = tidy_trail_above(w, whole ? g.segment : choose_tidy_floor(w));
  reset_holes = 0;
  initChoicepoints(w);
  cva_list = atom_nil;
  if (whole)
    shunt_variables(w);
  else
    scan_cvas(w, g.heap_lo, g.heap_hi, [](TAGGED *) {});

  each_root(w, mark_phase(w));
  check_marking(w);
  trail_holes += reset_holes;
  if (gc_must_compact ? trail_holes != 0 : worth_compacting(trail_holes, w->trail_top - g.trail_lo))
    compress_trail_above(w, g.segment, 1);
  else
    mark_segments_above(w, g.segment);
  gc_total_grey += gcgrey;
  const std::int64_t t_mark = vr_usertime_ms();
  if (tracing_verbose()) {
    vr_ttyprintf("%%  mark: %ld cells marked in %.3f sec\n", static_cast<long>(total_found),
                 static_cast<double>(t_mark - t0) / 1000.0);
    vr_ttyprintf("%%        no more than %ld garbage cells left\n", static_cast<long>(gcgrey));
    vr_ttyflush();
  }

  const std::int64_t before = g.heap_hi - g.heap_lo;
  gc_last_collected_words = before;
  TAGGED *new_top;
  if (!gc_must_compact && (before - total_found) * 8 < before && w->bdd_current_node == nullptr &&
      w->bdd_current_univ == nullptr &&
      w->bdd_current_subst == nullptr &&
      (gc_torture.interval == 0 || (gc_torture.collections & 1) != 0)) {
    /* Marking found the segment nearly all live (a deep search's history
       of domains, which every choicepoint may restore; the constraints a
       forward computation posts and keeps): moving it would cost two to
       three times what marking did and give back less than an eighth.
       The garbage stays, below the new boundary, until a collection that
       must compact; the heap it is left in holds at most an eighth more
       than compaction would have left.  This holds for the first
       collection too, whole for want of an older boundary, but not for
       one asked to give back all it finds. */
    clear_marks(w);
    new_top = g.heap_hi;
    bdds_found = -1; /* no sweep counted the nodes kept */
  } else {
    thread_roots(w);
    sweep_down(w);
    new_top = sweep_up(w);
  }
  INVARIANT(new_top >= g.heap_lo && new_top <= g.heap_hi && new_top - g.heap_lo >= total_found);
  check_bits_clear(w, g.heap_lo, g.heap_hi, M_BIT | R_BIT);
  w->global_top = new_top;
  g.aux->global_top = new_top;
  collecting = false;

  const std::int64_t reclaimed = before - (new_top - g.heap_lo);
  if (bdd_garbage_collect_hook != nullptr)
    bdd_garbage_collect_hook(w, g.heap_lo, new_top, static_cast<int>(bdds_found));
  new_boundary(w);
  if (next_node_before != nullptr && reinterpret_cast<TAGGED *>(next_node_before) < reinterpret_cast<TAGGED *>(w->node_))
    w->next_node = w->node_; /* it named the boundary dropped above */

  const std::int64_t t1 = vr_usertime_ms();
  engine_stats &s = eglobal->stats;
  s.gc_count++;
  s.gc_acc += reclaimed;
  s.gc_time += t1 - t0;
  if (tracing_verbose()) {
    vr_ttyprintf("%%  Compress: %ld cells reclaimed in %.3f sec\n", static_cast<long>(reclaimed),
                 static_cast<double>(t1 - t_mark) / 1000.0);
    vr_ttyprintf("%%           Heap size= %ld bytes\n", static_cast<long>((w->global_top - w->heap_start) * 4));
    vr_ttyprintf("%%           Free heap= %ld bytes\n", static_cast<long>((w->stack_start - w->global_top) * 4));
    vr_ttyprintf("%%  %lld cells reclaimed in %lld gc's\n", static_cast<long long>(s.gc_acc),
                 static_cast<long long>(s.gc_count));
    vr_ttyprintf("%%  GC time= %.3f  Total GC time= %.3f\n\n", static_cast<double>(t1 - t0) / 1000.0,
                 static_cast<double>(s.gc_time) / 1000.0);
    vr_ttyflush();
  }
  if (gc_torture.check)
    gc_torture_check(w);
  return gc_total_grey;
}

/* ---------------------------------------------------------------------- */
/* Torture mode */

void gc_torture_collection_starts(worker *w)
{
  gc_torture.collections++;
  if (gc_torture.whole_every > 0 && gc_torture.collections % gc_torture.whole_every == 0) {
    node *bottom = bottom_choicepoint(w);
    for (node *b = w->node_; b != bottom; b = node_previous(b))
      b->trail_top = reinterpret_cast<TAGGED *>(reinterpret_cast<std::uintptr_t>(b->trail_top) & ~NODE_SEGMENT_MARK);
  }
}

void gc_torture_check(worker *w)
{
  (void)w;
  if (check_gc_bits(1) != 0 || gc_proofread(1) != 0) {
    gc_proofread(0); /* names the bad words */
    VR_raise_fault("GC: the stacks are inconsistent after a collection");
  }
}

void install_gc_hooks(void)
{
  gc_hooks.trail_gc = tidy_trail_hook;
  gc_hooks.compress_trail_gc = compress_trail_hook;
  gc_hooks.garbage_collect = GarbageCollect;
  gc_hooks.init_choicepoints = initChoicepoints;
  gc_torture = {0, 0, false, 0, 0, false};
  if (const char *s = std::getenv("TRELIX_GC_TORTURE")) {
    char *end = nullptr;
    long n = std::strtol(s, &end, 10);
    if (n > 0) {
      gc_torture.interval = static_cast<int>(n);
      gc_torture.countdown = static_cast<int>(n);
      if (*end == ',') {
        gc_torture.whole_every = static_cast<int>(std::strtol(end + 1, &end, 10));
        if (*end == ',' && std::strcmp(end + 1, "check") == 0)
          gc_torture.check = true;
      }
    }
  }
}

/* ---------------------------------------------------------------------- */
/* Built-ins */

int prolog_garbage_collect(worker *w)
{
  const TAGGED full = deref(w->term[0]);
  if (full != MakeSmall_checked(0)) {
    node *bottom = bottom_choicepoint(w);
    for (node *b = w->node_; b != bottom; b = node_previous(b))
      b->trail_top = reinterpret_cast<TAGGED *>(reinterpret_cast<std::uintptr_t>(b->trail_top) & ~NODE_SEGMENT_MARK);
  }
  heap_overflow(w, 0, 528);
  if (gc_reclaim_dead_clauses_hook != nullptr)
    gc_reclaim_dead_clauses_hook(w, 1);
  return 1;
}

int prolog_gc_margin(worker *w)
{
  if (!cunify(w, w->term[0], eglobal->current_gcmargin))
    return 0;
  const TAGGED n = deref(w->term[1]);
  if (!IsSmall(n))
    return 0;
  eglobal->current_gcmargin = n;
  return 1;
}

int prolog_gc_mode(worker *w) { return atom_flag(w, &eglobal->current_gcmode); }

int prolog_gc_trace(worker *w) { return atom_flag(w, &eglobal->current_gctrace); }
