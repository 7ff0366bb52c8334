/* wam_regs.h: the emulator loop's registers and dispatch macros, shared by
 * the handler files that wam.cpp includes into wam_body.
 *
 * Registers kept in locals of wam_body (the worker's copies may be stale
 * while the loop runs):
 *   P       INSN*    points just past the opcode of the running instruction;
 *                    during a call it holds the called definition (as DEF)
 *   HS      TAGGED*  write mode: H, the heap top (global_top is stale);
 *                    read mode: S, the next argument cell to read (the heap
 *                    top is then in w->global_top).  Around any call that
 *                    may grow or collect the stacks H is stored first and
 *                    loaded again after (LOAD_H), or the handler goes on
 *                    in read mode: a growth may move the heap, and an H
 *                    from before it, stored again, is a top in the
 *                    block's old place
 *   E       frame*   the running clause's environment
 *   caller  INSN*    during a call: the address of the calling instruction's
 *                    definition operand (null when entered otherwise)
 *   w       worker*  everything else: X registers (w->term), node_, frame_,
 *                    next_insn, local_top, trail_top, the limits.
 * Dispatch: opcode = 8 * instruction number, the byte offset of the
 * write-mode handler in jmp_table; the read-mode one follows it.
 */
#ifndef VOSTREL_WAM_REGS_H
#define VOSTREL_WAM_REGS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "insn_table.h"
#include "worker.h"
#include "predicates.h"
#include "stack_growth.h"
#include "stacks.h"
#include "terms.h"

/* Handler labels: W(NAME) write mode, R(NAME) read mode, X(KIND) the
   handler of an entry kind. */
#define W(name) w_##name:
#define R(name) r_##name:
#define X(kind) x_##kind:

/* Operands. */
#define XREG(op) (*reinterpret_cast<TAGGED *>(reinterpret_cast<char *>(w) + (op)))
#define YREG(op) (*reinterpret_cast<TAGGED *>(reinterpret_cast<char *>(E) + (op)))
#define OPW(k) code_word(P + (k)) /* 32-bit operand at halfword k */

/* Continue with the instruction at addr, in the given mode.  The opcode is
   the byte offset of its pair of handlers in jmp_table, so the table is
   indexed by bytes: no shift between the load of the opcode and the jump. */
#define HANDLER_AT(byte_offset)                                            \
  (*reinterpret_cast<void *const *>(reinterpret_cast<const char *>(jmp_table) + (byte_offset)))
#define DISPATCH_W(addr) do { P = (addr) + 1; goto *HANDLER_AT(P[-1]); } while (0)
#define DISPATCH_R(addr) do { P = (addr) + 1; goto *HANDLER_AT(P[-1] + sizeof(void *)); } while (0)
/* Continue with the next instruction, k operand halfwords further. */
#define NEXT_W(k) DISPATCH_W(P + (k))
#define NEXT_R(k) DISPATCH_R(P + (k))

#define LOAD_H() (HS = w->global_top)
#define STORE_H() (w->global_top = HS)

/* The definition held in P during a call. */
#define DEF (reinterpret_cast<definition *>(P))


/* ---- Shared paths (labels of wam_body) ----
 *   fail:       backtrack into w->node_ (every failed test ends here)
 *   heap_oflo:  the slow path of a call, P = the definition to enter
 *   proceed_w:  return to the continuation (E := frame, next_insn)
 * BACKTRACK / ENTER_PREDICATE / SUSPEND_HERE are the ways in. */
#define BACKTRACK() goto fail
/* Every call: one comparison and one indirect jump on the common path. */
#define ENTER_PREDICATE()                                                  \
  do {                                                                     \
    if (heap_soft_limit_reached(w, HS))                                           \
      goto heap_oflo;                                                      \
    goto *DEF->proc.emul_entry;                                            \
  } while (0)
/* Instructions that must not run while work is pending (cuts, PROGRESS,
   inline tests): in write mode, with P past the opcode.  resume is where
   the instruction starts again once the pending work has run. */
#define SUSPEND_CHECK(resume)                                              \
  do {                                                                     \
    if (heap_soft_limit_reached(w, HS)) {                                         \
      suspend_at = (resume);                                               \
      suspend_margin = HEAP_WARN_MARGIN;                                   \
      goto suspend_w;                                                      \
    }                                                                      \
  } while (0)

/* The arity a choicepoint of node_offset bytes saves: (offset - 24) / 4,
   never negative. */
inline unsigned node_arity(std::int16_t node_offset)
{
  return (static_cast<unsigned>(node_offset) - 4 * NODE_HEADER_WORDS) >> 2;
}

/* Shallow backtracking: true when the code of an alternative begins with a
   head test of an argument register that is bound to something the test
   refuses (a different constant, [] or structure, or a non-list for a
   list), so that running it would fail at once.  Such a test binds
   nothing before it fails (GET_FACT_n binds earlier registers, which the
   failure undoes), so TRY may pass the alternative by without pushing a
   choicepoint for it.  X0 tests never qualify: a chain is chosen by X0. */
/* The rarer head tests of first_test_fails, out of line. */
[[gnu::noinline]] inline bool first_test_fails_rare(const worker *w, const INSN *code, unsigned n)
{
  auto x = [w](INSN op) { return *reinterpret_cast<const TAGGED *>(reinterpret_cast<const char *>(w) + op); };
  auto refuses = [](TAGGED t, TAGGED c) {
    t = deref(t);
    return t != c && !IsVar(t);
  };
  switch (n) {
  case GET_FACT_3Q: code++; [[fallthrough]];
  case GET_FACT_3:
    return refuses(w->term[1], code_word(code + 1)) || refuses(w->term[2], code_word(code + 3));
  case GET_FACT_4Q: code++; [[fallthrough]];
  case GET_FACT_4:
    return refuses(w->term[1], code_word(code + 1)) || refuses(w->term[2], code_word(code + 3)) ||
           refuses(w->term[3], code_word(code + 5));
  case GET_STRUCTUREQ: case GET_STRUCTURE_XVAR_XVARQ: code++; [[fallthrough]];
  case GET_STRUCTURE: case GET_STRUCTURE_XVAR_XVAR: {
    const TAGGED t = deref(x(code[1]));
    return !IsVar(t) && (!IsStructure(t) || *TagToSTR(t) != code_word(code + 2));
  }
  default: return false;
  }
}

[[gnu::always_inline]] inline bool refuses_constant(TAGGED t, TAGGED c)
{
  t = deref(t);
  return t != c && !IsVar(t);
}
[[gnu::always_inline]] inline bool first_test_fails(const worker *w, const INSN *code)
{
  auto x = [w](INSN op) { return *reinterpret_cast<const TAGGED *>(reinterpret_cast<const char *>(w) + op); };
  if (__builtin_expect(unsigned{code[0]} - OPCODE(GET_CONSTANTQ) > unsigned{OPCODE(GET_LIST) - OPCODE(GET_CONSTANTQ)}, 1))
    return false;
  const unsigned n = INSN_OF(code[0]);
  if (n == GET_LIST || n == GET_LIST_XVAR_XVAR) {
    const TAGGED t = deref(x(code[1]));
    return !IsVar(t) && !IsList(t);
  }
  if (n == GET_FACT_2Q)
    return refuses_constant(w->term[1], code_word(code + 2));
  if (n == GET_FACT_2)
    return refuses_constant(w->term[1], code_word(code + 1));
  if (n == GET_NIL)
    return refuses_constant(x(code[1]), atom_nil);
  if (n == GET_CONSTANTQ)
    return refuses_constant(x(code[2]), code_word(code + 3));
  if (n == GET_CONSTANT)
    return refuses_constant(x(code[1]), code_word(code + 2));
  if (n == GET_CONSTANT_X0Q || n == GET_CONSTANT_X0)
    return false;
  return first_test_fails_rare(w, code, n);
}

/* The first alternative after t whose first head test does not fail at
   once, or the last one, or null when t is the last. */
[[gnu::always_inline]] inline try_node *next_untried(const worker *w, try_node *t)
{
  do {
    t = t->next;
    if (t == nullptr)
      return t;
  } while (t->next != nullptr && first_test_fails(w, t->entry));
  return t;
}

/* Copy n argument words (X registers to a choicepoint and back): the
   common counts in a straight line, larger ones by a loop over the rest. */
inline void copy_arg_words(TAGGED *dst, const TAGGED *src, unsigned n)
{
  switch (n) {
  default:
    for (unsigned i = n; i-- > 6;)
      dst[i] = src[i];
    [[fallthrough]];
  case 6: dst[5] = src[5]; [[fallthrough]];
  case 5: dst[4] = src[4]; [[fallthrough]];
  case 4: dst[3] = src[3]; [[fallthrough]];
  case 3: dst[2] = src[2]; [[fallthrough]];
  case 2: dst[1] = src[1]; [[fallthrough]];
  case 1: dst[0] = src[0]; [[fallthrough]];
  case 0: break;
  }
}

/* Copy X0..X(n-1) into the choicepoint b before its header is written:
   up to four arguments as one 16-byte block that ends at the last one (for
   fewer than four it starts inside b's header, which the caller writes
   afterwards, and reads the worker's words before X0), up to eight as two
   such blocks, more by copy_arg_words.  Nothing outside b is written. */
static_assert(offsetof(worker, term) >= 16 && 4 * NODE_HEADER_WORDS >= 16);
inline void push_arg_words(node *b, const worker *w, unsigned n)
{
  char *const dst = reinterpret_cast<char *>(b) + 4 * NODE_HEADER_WORDS;
  const char *const src = reinterpret_cast<const char *>(w) + offsetof(worker, term);
  if (n <= 4) {
    std::memcpy(dst + 4 * n - 16, src + 4 * n - 16, 16);
  } else if (n <= 8) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 4 * n - 16, src + 4 * n - 16, 16);
  } else {
    copy_arg_words(b->term, w->term, n);
  }
}

/* Write the choicepoint b of n arguments as a copy of the worker's run
   next_alt..term[n-1] (the caller then stores b's next_alt): its 24 + 4n
   bytes as 16-byte blocks, the last one ending at b's last argument, so
   nothing outside b is written. */
static_assert(offsetof(worker, term) - offsetof(worker, next_alt) == 4 * NODE_HEADER_WORDS);
inline void push_node_words(node *b, const worker *w, unsigned n)
{
  char *const dst = reinterpret_cast<char *>(b);
  const char *const src = reinterpret_cast<const char *>(w) + offsetof(worker, next_alt);
  const unsigned size = 4 * NODE_HEADER_WORDS + 4 * n;
  if (n <= 2) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + size - 16, src + size - 16, 16);
  } else if (n <= 6) {
    std::memcpy(dst, src, 32);
    std::memcpy(dst + size - 16, src + size - 16, 16);
  } else if (n <= 10) {
    std::memcpy(dst, src, 48);
    std::memcpy(dst + size - 16, src + size - 16, 16);
  } else {
    std::memcpy(dst, src, 4 * NODE_HEADER_WORDS);
    copy_arg_words(b->term, w->term, n);
  }
}

/* Restore X0..X(n-1) from the choicepoint b: up to four arguments as one
   16-byte block from X0 up, up to eight as two, more by copy_arg_words.
   The block may read past b's arguments into the next older choicepoint
   (or the choice stack's bitmap above the bottom one) and writes X
   registers from n up to 3, which are dead when an alternative starts. */
inline void pop_arg_words(worker *w, const node *b, unsigned n)
{
  char *const dst = reinterpret_cast<char *>(w) + offsetof(worker, term);
  const char *const src = reinterpret_cast<const char *>(b) + 4 * NODE_HEADER_WORDS;
  if (n <= 4) {
    std::memcpy(dst, src, 16);
  } else if (n <= 8) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 4 * n - 16, src + 4 * n - 16, 16);
  } else {
    copy_arg_words(w->term, b->term, n);
  }
}

/* Trailing from inside the loop: one store, and the choice-stack check
   that every trail push keeps (TRAIL_MARGIN words to the newest
   choicepoint). */
#define TRAIL_PUSH(entry)                                                  \
  do {                                                                     \
    *w->trail_top++ = (entry);                                             \
    if (reinterpret_cast<TAGGED *>(w->node_) - w->trail_top < TRAIL_MARGIN)\
      choice_overflow(w, TRAIL_MARGIN);                                    \
  } while (0)

/* Cut values: a choicepoint as a small integer, its signed word distance
   from choice_start, so that it survives stack moves and collection. */
#define CUT_VALUE(b) MakeSmall_checked(static_cast<VR_INTEGER>(reinterpret_cast<TAGGED *>(b) - w->choice_start))
#define CUT_NODE(v) reinterpret_cast<node *>(w->choice_start + GetSmall(v))

/* The unsafe-value rule of PUT lists and call argument lists: a variable
   of the current environment (at or above E) that may vanish with it is
   moved to the heap at H first.  Never dereferences a reference below E. */
inline TAGGED wam_unsafe_value(worker *w, frame *E, TAGGED *&H, TAGGED t)
{
  const TAGGED *env = reinterpret_cast<const TAGGED *>(E);
  while (IsVar(t) && TagToRef(t) >= env) {
    TAGGED *cell = TagToRef(t);
    TAGGED v = *cell;
    if (v == t) {
      *H = PointerToTerm(H);
      *cell = *H;
      t = *H;
      H++;
      if (cell < w->local_uncond)
        TRAIL_PUSH(PointerToTerm(cell));
      break;
    }
    t = v;
  }
  return t;
}

/* Argument modes 2 and 3 of an argument list (m: the argument halfword,
   e: the environment E): an unsafe Y value, a new heap variable at H. */
[[gnu::noinline]] inline TAGGED load_argument_rare(worker *w, frame *E, TAGGED *&H, unsigned m)
{
  if ((m & 3) == 2)
    return wam_unsafe_value(w, E, H, *reinterpret_cast<TAGGED *>(reinterpret_cast<char *>(E) + (m & ~3u)));
  *H = PointerToTerm(H);
  return *H++;
}

/* One argument of an argument list into *x: mode 0 (a Y value), mode 1
   (a new Y variable) and the common case of mode 2 (an unsafe value that
   is bound, or a variable older than E) in line, the rest out of line. */
[[gnu::always_inline]] inline void load_argument(worker *w, frame *E, char *e, TAGGED *&H, TAGGED *x, unsigned m)
{
  if (__builtin_expect((m & 3) == 0, 1)) {
    *x = *reinterpret_cast<TAGGED *>(e + m);
  } else if ((m & 3) == 1) {
    TAGGED *c = reinterpret_cast<TAGGED *>(e + (m & ~3u));
    *c = PointerToTerm(c);
    *x = *c;
  } else {
    const TAGGED t = *reinterpret_cast<TAGGED *>(e + (m & ~3u));
    if ((m & 3) == 2 && (!IsVar(t) || TagToRef(t) < reinterpret_cast<TAGGED *>(e)))
      *x = t;
    else
      *x = load_argument_rare(w, E, H, m);
  }
}

#endif
