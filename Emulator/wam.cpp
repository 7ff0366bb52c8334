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
#include "stacks.h"
#include "structs_access.h"
#include "eval_functions.h"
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
    bool barrier = alt == termcode || alt == excpcode;
    bool is_catch = !barrier && alt->node_offset >= node_offset_for(2) && b->term[1] == catch_hook;
    if (barrier || (is_catch && catch_is_live(w, b))) {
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

/* ---- The emulator ---- */

/* The continuation for a success reached while work is pending: the
   pending work runs through true/0, which returns here, so the query
   still succeeds unless that work fails it.  The halfword before the
   return point is an empty environment's size, as every return point
   needs. */
static INSN exit_stub[3] = {8, OPCODE(EXIT_TOPLEVEL), 1};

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
