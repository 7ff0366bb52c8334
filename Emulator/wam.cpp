/* wam.cpp: the emulator function wam_body and its drivers wam and do_wam,
 * the error raiser's choicepoint push and the exception unwinder.
 *
 * wam_body holds every instruction handler and every entry-kind handler as
 * labels of one function, reached by threaded dispatch through jmp_table
 * (computed goto).  The handlers live in the included wam_*.inc files,
 * grouped by concern; wam_regs.h documents the registers and macros they
 * share.  No object with a destructor may live in a frame that a longjmp
 * (memory-fault restart) can cross: wam_body, wam and do_wam keep to plain
 * data, and everything the handlers call is plain C-style code.
 *
 * Callers: the embedding interface (queries), native code that starts a
 * nested query (do_wam_recurs), start-up (message -2), the error raiser
 * (through vr_push_error_choicepoint).
 */
#include "wam.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "atoms.h"
#include "attributes.h"
#include "compiler.h"
#include "datadefs.h"
#include "dynamic_clauses.h"
#include "errors.h"
#include "gc.h"
#include "globref.h"
#include "fli.h"
#include "stack_growth.h"
#include "stack_walk.h"
#include "stacks.h"
#include "structs_access.h"
#include "eval_functions.h"
#include "event_failure.h"
#include "exception_store.h"
#include "indexing.h"
#include "initial_atoms.h"
#include "inline_builtins.h"
#include "invariants.h"
#include "instance.h"
#include "memman.h"
#include "meta_decls.h"
#include "modules.h"
#include "numstack.h"
#include "preds.h"
#include "suspend.h"
#include "terms.h"
#include "unify.h"
#include "wam_regs.h"
#include "wam_unify.h"
#include "wamsup.h"

void **emul_entry = nullptr;
void (*wam_erase_exception_hook)(void) = nullptr;
wam_clause_hooks wam_clauses = {};

/* ---- Choicepoints pushed from native code ---- */

void wam_push_choicepoint(worker *w, try_node *alt)
{
  node *b = reinterpret_cast<node *>(reinterpret_cast<char *>(w->node_) - alt->node_offset);
  push_arg_words(b, w, node_arity(alt->node_offset));
  b->next_alt = alt;
  b->local_top = w->local_top;
  b->global_top = w->global_top;
  b->trail_top = w->trail_top;
  b->frame_ = w->frame_;
  b->next_insn = w->next_insn;
  w->node_ = b;
  w->global_uncond = b->global_top;
  w->local_uncond = b->local_top;
  if (reinterpret_cast<TAGGED *>(b) - w->trail_top < TRAIL_MARGIN)
    choice_overflow(w, TRAIL_MARGIN);
}

/* The raiser has placed the registers; the try node's predicate throws. */
static void push_error_choicepoint(worker *w, int which)
{
  try_node *alt = which == ERROR_CHPT_CERROR ? preds.nd_cerror : preds.nd_raise_excp;
  if (alt != nullptr)
    wam_push_choicepoint(w, alt);
}

/* An undefined predicate was called while undefined_goal/3, which
   handles such calls, is itself undefined. */
[[noreturn]] static void undefined_escape_fault(const definition *d)
{
  static char message[512];
  std::snprintf(message, sizeof message,
                "the escape predicate prolog:undefined_goal/3 is not defined (called for %s:%s/%d)",
                atom_name(d->module->name), atom_name(d->proc.printname), d->proc.arity);
  VR_raise_fault(message);
}

/* ---- Exception unwinding ---- */

/* A catch choicepoint is live while the current environment chain still
   reaches the environment it saved: environments are linked newest to
   oldest, and once the walk is older than that environment it cannot meet
   it any more. */
static bool catch_is_live(worker *w, const node *b)
{
  const frame *target = b->frame_;
  for (const frame *f = w->frame_; f != nullptr; f = f->frame_) {
    if (f == target)
      return true;
    if (f < target)
      return false;
  }
  return false;
}

int wam_unwind_stack(worker *w)
{
  save_error(FATAL_FAULT_TYPE, "user", atom_nil);
  const TAGGED catch_hook = MakeAtom(atom_DDcatch_hook_enum);
  node *b = w->node_;
  for (;;) {
    try_node *alt = node_alt(b);
    const bool barrier = alt == termcode || alt == excpcode;
    /* An exit barrier stops the exception as a live catch does: the work
       running in it is all that raised, and the query below has ended. */
    const bool catcher = alt == exit_barrier || (!barrier && alt->node_offset >= node_offset_for(2) &&
                                                 b->term[1] == catch_hook && catch_is_live(w, b));
    if (barrier || catcher) {
      w->node_ = b;
      w->global_uncond = b->global_top;
      w->local_uncond = b->local_top;
      if (barrier) {
        b->next_alt = excpcode;
        return 1;
      }
      return 0;
    }
    b = node_previous(b);
  }
}

/* ---- Pending work at a query's end ---- */

/* Continuations that end the query with each result: {8, EXIT_TOPLEVEL,
   result} for 1, 0 and -1, the halfword before each return point an empty
   environment's size, as every return point needs.  A success reached
   while work is pending runs it through true/0, which returns to the
   first; a failure or an exception returns to the others from the exit
   barrier. */
static INSN exit_stubs[3][3] = {
  {8, OPCODE(EXIT_TOPLEVEL), 1},
  {8, OPCODE(EXIT_TOPLEVEL), 0},
  {8, OPCODE(EXIT_TOPLEVEL), static_cast<INSN>(-1)},
};

static INSN *exit_stub_for(int result) { return &exit_stubs[result == 1 ? 0 : result == 0 ? 1 : 2][1]; }

/* The stored exception word (an instance's address) travels in the
   barrier as two small integers, which the collector reads as numbers. */
static_assert(sizeof(TAGGED) == 4, "the stored exception word is two 16-bit halves");

static TAGGED held_exception(const TAGGED *regs)
{
  return static_cast<TAGGED>(GetSmall(regs[1])) << 16 | static_cast<TAGGED>(GetSmall(regs[2]));
}

void wam_push_exit_barrier(worker *w, int result)
{
  const TAGGED own = eglobal->exception;
  w->term[0] = MakeSmall_checked(result);
  w->term[1] = MakeSmall_checked(static_cast<VR_INTEGER>(own >> 16));
  w->term[2] = MakeSmall_checked(static_cast<VR_INTEGER>(own & 0xFFFF));
  w->term[3] = MakeSmall_checked(0);
  wam_push_choicepoint(w, exit_barrier);
  /* Held by the barrier from here on (each_held_exception). */
  eglobal->exception = 0;
  w->next_insn = failcode;
}

void each_held_exception(worker *w, void (*f)(TAGGED))
{
  if (exit_barrier == nullptr)
    return;
  for (choice_walk c(w); !c.done(); c.step())
    if (c.alt() == exit_barrier) {
      const TAGGED own = held_exception(c.cp->term);
      if (own != 0)
        f(own);
    }
}

static bool is_reserved(TAGGED ball)
{
  return IsStructure(ball) && *TagToSTR(ball) == MakeFunctor(MakeAtom(atom_Dreserved_enum), 1);
}

/* Entered by backtracking into the barrier (X0-X3 restored from it), with
   the heap, trail and registers as they were when it was pushed.  Any
   exception now stored is the work's own.  The work's failure has nothing
   left to fail.  Its exception is an interrupt (a time limit, the
   interrupt key, a foreign library's stop) of the computation this query
   was running, and this query is the last place it can reach: a failed
   query raises it (dropped, a time limit due while a nested query failed
   would never stop its goal; held for the next call, it would decide
   another query's result).  A query that raised has already stopped that
   computation and keeps its own exception, unless the work's is a request
   to end the process ('$reserved'), which nothing may swallow.  X3, set in
   the barrier before the work's ball is copied to be looked at, says a
   memory fault while copying it brought the unwinder back here: that
   fault's ball is dropped unread. */
int wam_exit_after_pending(worker *w)
{
  int result = static_cast<int>(GetSmall(w->term[0]));
  TAGGED own = held_exception(w->term);
  if (eglobal->exception != 0) {
    bool raise_it = result == 0;
    if (!raise_it && w->term[3] == MakeSmall_checked(0)) {
      w->node_->term[3] = MakeSmall_checked(1);
      const TAGGED ball = load_stored_exception(w);
      raise_it = ball != 0 && is_reserved(ball);
      /* The copy goes: the barrier's heap top is kept current by the
         collector. */
      w->global_top = w->node_->global_top;
    }
    if (raise_it) {
      std::swap(own, eglobal->exception);
      result = -1;
    }
    erase_stored_exception();
  }
  eglobal->exception = own;
  node *prev = node_previous(w->node_);
  w->node_ = prev;
  w->global_uncond = prev->global_top;
  w->local_uncond = prev->local_top;
  w->next_insn = exit_stub_for(result);
  return 1;
}

/* ---- The emulator ---- */

int wam_body(worker *w, INSN *start, fli_call *fcp)
{
  /* Handler addresses, in instruction order: write mode, then read mode. */
  static void *const handlers[2 * INSN_COUNT] = {
#define INSN(n, name, fmt, cls) &&w_##name, &&r_##name,
#include "insns.def"
#undef INSN
  };
  static void *const kind_handlers[ENTRY_KIND_COUNT] = {
#define ENTRY_KIND(n, name) &&x_##name,
#include "entry_kinds.def"
#undef ENTRY_KIND
  };

  if (start == nullptr) {
    for (int i = 0; i < 2 * INSN_COUNT; i++)
      inst_tab[i] = handlers[i];
    for (int k = 0; k < ENTRY_KIND_COUNT; k++)
      pred_tab[k] = kind_handlers[k];
    emul_entry = pred_tab;
    vr_push_error_choicepoint = push_error_choicepoint;
    return 0;
  }

  /* Canned sequences of this activation: the resumption point of a
     ..._PROGRESS instruction that has done its unification, and a store
     of a computed result into X2 followed by PROCEED. */
  alignas(4) INSN code_progress[2] = {OPCODE(PROGRESS), 0};
  alignas(4) INSN code_store_x_value[3] = {OPCODE(STORE_X_VALUE), x_operand(2), OPCODE(PROCEED)};
  void *jmp_table[2 * INSN_COUNT + 1];
  static_assert(2 * sizeof(void *) == 8, "an opcode (8 * number) is the byte offset of its handler pair");
  INSN *P;
  TAGGED *HS;
  frame *E;
  /* The first instruction of the running call or arithmetic sequence:
     restarts, escapes and error reports read it, every call writes it.
     It lives in a stack slot either way; volatile keeps each store at its
     statement, where the compiler may otherwise defer the copy of P past
     a call's load of the new P and spend a register move on every call
     (which way it went shifted with unrelated handlers). */
  INSN *volatile caller = nullptr;
  /* Loop temporaries of the shared paths. */
  INSN *suspend_at = nullptr;
  int suspend_margin = 0;
  int profiled_call = 0;
  instance *interp_clause = nullptr;
  /* The arithmetic registers: accumulator and second operand.  In the
     integer state of a sequence (read-mode handlers) they hold untagged
     signed 32-bit values, in the general state (write-mode handlers)
     number terms; see wam_arith.inc. */
  TAGGED long0 = 0, long1 = 0;
  /* The value kind of a foreign-call instruction group (wam_later.inc). */
  int foreign_kind = 0;
  bool foreign_pop = false;
  /* Collector torture is set before a run starts (TRELIX_GC_TORTURE). */
  const bool torture_on = gc_torture.interval != 0;
  (void)code_progress;
  (void)code_store_x_value;

  if (fcp != nullptr)
    fcp->fli_stack_index = w->fli_stack_index;
  LOAD_H();
  w->insn = nullptr;
  /* A built-in that runs a query hands its registers over to it. */
  running_native_arity = -1;
  std::memcpy(jmp_table, handlers, sizeof handlers);
  jmp_table[2 * INSN_COUNT] = nullptr;
  E = w->frame_;
  DISPATCH_W(start);

#include "wam_control.inc"
#include "wam_head.inc"
#include "wam_body.inc"
#include "wam_large.inc"
#include "wam_meta.inc"
#include "wam_arith.inc"
#include "wam_types.inc"
#include "wam_later.inc"
#include "wam_entry.inc"
#include "wam_entry_meta.inc"
#include "wam_structs.inc"
}

/* ---- Drivers ---- */

int wam(worker *w, int message, definition *pred)
{
  if (message == -2)
    return wam_body(w, nullptr, nullptr);
  /* The record's two arrays (some 4 KB) are written by each call's
     pushes before anything reads them; clearing them cost every query a
     thousand instructions.  The fields after them are cleared, and the
     eight argument words that CALL_FOREIGN_FAST passes whatever was
     pushed. */
  static_assert(offsetof(fli_call, arguments) == 0 &&
                    offsetof(fli_call, narg) == offsetof(fli_call, refargs) + sizeof(fli_call::refargs),
                "the two arrays lead the record");
  fli_call fc;
  std::memset(fc.arguments, 0, 8 * sizeof fc.arguments[0]);
  std::memset(&fc.narg, 0, sizeof fc - offsetof(fli_call, narg));
  alignas(4) INSN stub[4] = {0, 0, 0, 0};
  switch (message) {
  case 0:
    stub[0] = OPCODE(FAIL);
    break;
  case 2:
    stub[0] = OPCODE(PROCEED);
    break;
  case 3:
    stub[0] = OPCODE(EXECUTEQ);
    set_code_word(stub + 2, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pred)));
    break;
  default:
    std::fprintf(stderr, "\n! emulator: unknown message %d\n", message);
    std::abort();
  }
  return wam_body(w, stub, &fc);
}

/* A walk cut short by a fault (unification, comparison, copying) leaves
   term cells overwritten, their old words on the value trail as (cell, old
   word) pairs below node: every such cell gets its word back, newest pair
   first as the walks themselves restore, so that the terms the catcher
   still holds are whole. */
static void restore_value_trail(worker *w)
{
  const TAGGED *base = reinterpret_cast<const TAGGED *>(w->node_);
  for (std::int32_t i = w->value_trail; i < VALUE_TRAIL_EMPTY; i += 2)
    *TagToRef(base[i]) = base[i + 1];
  w->value_trail = VALUE_TRAIL_EMPTY;
}

/* The restart after a memory fault or a full atom table raises the
   preallocated resource error in the query that was running, so its
   catcher sees it.  A std::bad_alloc out of the activation is the same
   fault: a native routine whose work list or table lives in the process's
   own heap (the term hasher's, the reader's) found that heap exhausted;
   the exception has run the routine's destructors on its way out.  State
   that native routines keep outside their frames while they run (the
   clause changes, the loads in progress) is cut back to what this
   activation began with.  Locals that change between setjmp and longjmp
   are volatile. */
int do_wam(worker *w, int message, definition *pred)
{
  std::jmp_buf env;
  std::jmp_buf *const outer = do_wam_env;
  const int fli_index = w->fli_stack_index;
  const std::size_t loads = loads_in_progress();
  volatile int msg = message;
  definition *volatile def = pred;
  for (;;) {
    w->fli_stack_index = fli_index;
    TAGGED ball;
    switch (setjmp(env)) {
    case 0: {
      set_do_wam_env(&env);
      try {
        int result = wam(w, msg, def);
        set_do_wam_env(outer);
        return result;
      } catch (const std::bad_alloc &) {
        eglobal->mm.culprit = MM_BIN_VR_MALLOC;
      }
      ball = eglobal->memory_fault_exception;
      break;
    }
    case ATOM_TABLE_FULL_JUMP:
      ball = eglobal->atom_table_full_exception;
      break;
    default:
      ball = eglobal->memory_fault_exception;
      break;
    }
    set_do_wam_env(outer);
    memman_reinit(&eglobal->mm);
    restore_value_trail(w);
    clause_changes_abandoned();
    loads_abandoned(loads);
    w->heap_warn_soft = w->global_top + 1;
    if (wam_erase_exception_hook != nullptr)
      wam_erase_exception_hook();
    eglobal->exception = ball;
    msg = 3;
    def = preds.unwind_stack;
  }
}

int do_wam_recurs(worker *w, int message, definition *pred)
{
  INSN *insn = w->insn;
  int result = do_wam(w, message, pred);
  w->insn = insn;
  return result;
}
