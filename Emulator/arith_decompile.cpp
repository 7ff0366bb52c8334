/* arith_decompile.cpp: what an inline arithmetic sequence was, read back
 * from its code for error messages and tools.
 *
 * $decompile_arith(Caller, Goal, Side) reads the sequence whose first
 * instruction's opcode is at Caller (the `caller` the arithmetic escape
 * passes to evaluate/4) and rebuilds the goal it was compiled from:
 * X is Expr for a sequence that ends with a store, Left op Right for one
 * that ends with a comparison.  Operands that came from registers or
 * environment variables are shown as fresh variables (their values are
 * gone by the time an error is reported); constants are shown as they
 * stand.  Side is 0, or the argument of Goal that the sequence at Caller
 * computed when it only prepared an operand of the goal that follows it.
 * Fails when Caller does not start a sequence.
 *
 * $decompile_tokens(Caller, Tokens) gives the same sequence flat, up to
 * and including its store or comparison: each instruction's number (a Q
 * form's plain twin's; STORE_Y_VARIABLE's for the other stores into an
 * environment variable; a fused form's what it stands for), followed by
 * its operand when it has one of interest: an inline number or immediate,
 * a fresh variable for a result, and for a register or environment
 * operand the value it holds at the escape, read from the escape's
 * frames.
 *
 * Caller must be the culprit of an arithmetic escape in progress, or the
 * first instruction of a sequence suspended while pending work (woken
 * goals, events) runs before it: both built-ins read code at that
 * address, so they first find the suspension's environments on the
 * environment chain (find_escape, the one search) and fail for any other
 * address, which a program could pass by calling them directly.
 */
#include <cstdint>
#include <cstring>
#include <utility>

#include "eval_functions.h"
#include "evaluables.h"
#include "insn_table.h"
#include "stack_growth.h"
#include "terms.h"
#include "unify.h"
#include "worker.h"
#include "atoms.h"
#include "code_walkers.h"
#include "initial_atoms.h"
#include "predicates.h"
#include "preds.h"
#include "suspend.h"

int prolog_decompile_arith(worker *w); /* $decompile_arith/3 */
int prolog_decompile_tokens(worker *w); /* $decompile_tokens/2 */

namespace {

struct builder {
  worker *w;
  TAGGED var()
  {
    TAGGED *h = w->global_top++;
    *h = PointerToTerm(h);
    return *h;
  }
  TAGGED integer(std::int32_t v)
  {
    if (v >= -(1 << 28) && v < (1 << 28))
      return MakeSmall_checked(v);
    TAGGED *h = w->global_top;
    w->global_top += 3;
    h[0] = BOX_INT1;
    h[1] = static_cast<TAGGED>(v);
    h[2] = BOX_INT1;
    return MakeSTR(h);
  }
  /* A copy of an inline boxed number, with its trailer. */
  TAGGED large(const INSN *at)
  {
    const TAGGED header = code_word(at);
    if (header == BOX_INT1)
      return integer(static_cast<std::int32_t>(code_word(at + 2)));
    const unsigned words = BoxWords(header);
    TAGGED *h = w->global_top;
    for (unsigned i = 0; i < words; i++)
      h[i] = code_word(at + 2 * i);
    h[words] = header;
    w->global_top += words + 1;
    return MakeSTR(h);
  }
  TAGGED compound(const char *name, TAGGED a)
  {
    TAGGED *h = w->global_top;
    w->global_top += 2;
    h[0] = MakeFunctor(init_atom_check(name, 0), 1);
    h[1] = a;
    return MakeSTR(h);
  }
  TAGGED compound(const char *name, TAGGED a, TAGGED b)
  {
    TAGGED *h = w->global_top;
    w->global_top += 3;
    h[0] = MakeFunctor(init_atom_check(name, 0), 2);
    h[1] = a;
    h[2] = b;
    return MakeSTR(h);
  }
};

/* The plain form of a Q form; the instruction itself otherwise. */
int plain_of(int insn)
{
  const int p = insn_plain_of(insn);
  return p >= 0 ? p : insn;
}
bool is_q_form(int insn) { return plain_of(insn) != insn; }

/* The operand halfwords of instruction insn at p (just past the opcode),
   past the Q pad. */
const INSN *operands(int insn, const INSN *p) { return is_q_form(insn) ? p + 1 : p; }

const char *relation_name(int plain)
{
  switch (plain) {
  case EQUAL_TO: case EQUAL_TO_IMM: return "=:=";
  case NOT_EQUAL_TO: case NOT_EQUAL_TO_IMM: return "=\\=";
  case LESS_THAN: case LESS_THAN_IMM: return "<";
  case NOT_LESS_THAN: case NOT_LESS_THAN_IMM: return ">=";
  case GREATER_THAN: case GREATER_THAN_IMM: return ">";
  case NOT_GREATER_THAN: case NOT_GREATER_THAN_IMM: return "=<";
  default: return nullptr;
  }
}

const char *immediate_name(int plain)
{
  switch (plain) {
  case BINOP_ADD_IMM: return "+";
  case BINOP_SUBTRACT_IMM: return "-";
  case BINOP_MULTIPLY_IMM: return "*";
  case BINOP_IDIVIDE_IMM: return "//";
  case BINOP_MODULUS_IMM: return "mod";
  case BINOP_REMAINDER_IMM: return "rem";
  case BINOP_XOR_IMM: return "\\";
  case BINOP_AND_IMM: return "/\\";
  case BINOP_OR_IMM: return "\\/";
  default: return nullptr;
  }
}

TAGGED decompile(builder &b, const INSN *pc, int temp_reg, TAGGED temp_value, int *side);

/* An X operand: the value of a temporary stored by the sequence before,
   or an unknown value. */
TAGGED x_operand(builder &b, const INSN *op, int temp_reg, TAGGED temp_value, bool *used)
{
  if (static_cast<int>(*op) == temp_reg && temp_value != 0) {
    *used = true;
    return temp_value;
  }
  return b.var();
}

/* Rebuilds the goal; 0 when the code is not a sequence.  A sequence that
   stores into an X register whose value the next sequence reads computed
   an operand of that sequence's goal (the compiler computes complex right
   operands first): the goal is then the next sequence's, and *side says
   which argument of it the first sequence fed (0 when it is the goal's
   own). */
TAGGED decompile(builder &b, const INSN *pc, int temp_reg, TAGGED temp_value, int *side)
{
  TAGGED e0 = 0, e1 = 0;
  bool temp_used = false;
  for (int steps = 0; steps < 4096; steps++) {
    const int insn = INSN_OF(*pc);
    if (insn < 0 || insn >= INSN_COUNT)
      return 0;
    /* A fused form is read as what it stands for; its tail follows. */
    const int plain = insn_stands_for(plain_of(insn));
    const INSN *op = operands(insn, pc + 1);
    const int cls = insn_class[insn];
    if (steps == 0 && cls != iclass_first && plain != COMPAREOP)
      return 0;
    switch (plain) {
    case FIRST_CONSTANT: e0 = b.integer(static_cast<std::int32_t>(code_word(op))); break;
    case FIRST_LARGE: e0 = b.large(op); break;
    case FIRST_X_VALUE: e0 = x_operand(b, op, temp_reg, temp_value, &temp_used); break;
    case FIRST_Y_VALUE: case ANOP_IF: e0 = b.var(); break;
    case ANOP_INF: e0 = MakeAtom(atom_inf_enum); break;
    case ANOP_NAN: e0 = MakeAtom(atom_nan_enum); break;
    case COMPAREOP: e0 = b.compound("compare", b.var(), b.var()); break;
    case LATER_CONSTANT: e1 = b.integer(static_cast<std::int32_t>(code_word(op))); break;
    case LATER_LARGE: e1 = b.large(op); break;
    case LATER_X_VALUE:
      e1 = x_operand(b, op, temp_reg, temp_value, &temp_used);
      if (temp_used && *side == 0)
        *side = 2;
      break;
    case LATER_Y_VALUE: e1 = b.var(); break;
    case BINOP_SWAP: std::swap(e0, e1); break;
    case STORE_CONSTANT: return b.compound("is", b.integer(static_cast<std::int32_t>(code_word(op))), e0);
    case STORE_LARGE: return b.compound("is", b.large(op), e0);
    case STORE_X_VARIABLE: {
      /* A temporary for the next sequence's goal? */
      int next_side = 0;
      const INSN *next = pc + insn_length(pc);
      if (temp_reg < 0) {
        TAGGED *mark = b.w->global_top;
        TAGGED goal = decompile(b, next, static_cast<int>(*op), e0, &next_side);
        if (goal != 0 && next_side != 0) {
          *side = next_side;
          return goal;
        }
        b.w->global_top = mark;
      }
      return b.compound("is", b.var(), e0);
    }
    case STORE_X_VALUE: case STORE_Y_FIRST_VARIABLE: case STORE_Y_VARIABLE:
    case STORE_Y_UNSAFE_VARIABLE: case STORE_Y_VALUE:
      return b.compound("is", b.var(), e0);
    default:
      if (const char *rel = relation_name(plain)) {
        const bool imm = plain >= EQUAL_TO_IMM;
        TAGGED right = imm ? b.integer(static_cast<std::int32_t>(code_word(op))) : e1;
        return b.compound(rel, e0, right);
      }
      if (const char *name = immediate_name(plain)) {
        e0 = b.compound(name, e0, b.integer(static_cast<std::int32_t>(code_word(op))));
        break;
      }
      if (const evaluable_def *d = evaluable_by_insn(plain)) {
        e0 = d->arity == 1 ? b.compound(d->name, e0) : b.compound(d->name, e0, e1);
        break;
      }
      return 0;
    }
    pc += insn_length(pc);
  }
  return 0;
}

/* A code address saved by wam_suspend as two small integers (the address
   with its low three bits replaced by the small-integer tag, and those
   three bits); 0 when the words are not such a pair. */
std::uintptr_t saved_address(TAGGED high, TAGGED low)
{
  if (!IsSmall(high) || !IsSmall(low) || GetSmall(low) < 0 || GetSmall(low) > 7)
    return 0;
  return static_cast<std::uintptr_t>((high - SMALL_TAG) + static_cast<TAGGED>(GetSmall(low)));
}

/* The environments of an arithmetic escape in progress (arith_escape.cpp),
   or of a sequence suspended at its first instruction while pending work
   runs (woken goals, events, a collection: wam_arith.inc's
   BEGIN_SEQUENCE): the suspension frame holding the argument registers
   live at the sequence, register i in variable i (`saved` of them), and
   the clause's own environment, which y operands index. */
struct escape_frames {
  const frame *registers;
  int saved;
  const frame *clause;
};

/* Finds, on the chain of continuations from the current one, the call of
   $resume/7 that waits for the sequence beginning at address: a
   continuation at $resume's own KONTINUE, whose environment holds the
   seven arguments (the continuation of evaluate/4's two-operand
   environment for an escape, of the pending work's first goal for a
   suspension), and below it the suspension frame, which that environment
   continues (is_suspension_call: a call a program made up is passed by).
   Arguments 5 and 6 name the culprit, the sequence an escape left; both 0
   when the suspension resumes the instruction it stopped at (arguments 2
   and 3, the odd form marking a linked environment), which must then
   begin a sequence.  False when no such call is waiting: then nothing at
   address is read. */
bool find_escape(worker *w, std::uintptr_t address, escape_frames *found)
{
  if (preds.resume == nullptr)
    return false;
  const INSN *resume_continuation = &preds.resume->proc.continuation;
  auto in_stack = [w](const frame *f) {
    const TAGGED *p = reinterpret_cast<const TAGGED *>(f);
    return p >= w->stack_start && p < w->local_top;
  };
  const INSN *next = w->next_insn;
  for (const frame *e = w->frame_; e != nullptr && in_stack(e); next = e->next_insn, e = e->frame_) {
    if (next != resume_continuation)
      continue;
    const TAGGED *resume_args = e->term;
    /* A call of $resume that a program made up, waiting for its own
       woken goals, names what it likes: only the suspension frame's
       continuation vouches for the arguments. */
    if (!is_suspension_call(resume_args[1], e->next_insn))
      continue;
    const std::uintptr_t culprit = saved_address(resume_args[5], resume_args[6]);
    if (culprit != 0) {
      if (culprit != address)
        continue;
    } else {
      if ((saved_address(resume_args[2], resume_args[3]) & ~std::uintptr_t{1}) != address)
        continue;
      /* A suspension elsewhere (a type test, a cut, an inline built-in)
         resumes code that is no sequence. */
      const int insn = INSN_OF(*reinterpret_cast<const INSN *>(address));
      if (insn < 0 || insn >= INSN_COUNT || insn_class[insn] != iclass_first)
        return false;
    }
    const frame *registers = e->frame_;
    if (registers == nullptr || !in_stack(registers) || !IsSmall(resume_args[1]))
      return false;
    found->registers = registers;
    found->saved = GetSmall(resume_args[1]);
    found->clause = registers->frame_ != nullptr && in_stack(registers->frame_) ? registers->frame_ : nullptr;
    return true;
  }
  return false;
}

/* The code address of a built-in's argument: a small or boxed integer,
   read as the escape passes it (signed) or as the code listing shows it
   (unsigned).  0 for anything else. */
std::uintptr_t address_argument(TAGGED c)
{
  c = deref(c);
  if (IsSmall(c))
    return static_cast<std::uint32_t>(GetSmall(c));
  if (!IsStructure(c))
    return 0;
  const TAGGED *box = TagToSTR(c);
  if (box[0] == BOX_INT1)
    return static_cast<std::uint32_t>(box[1]);
  if (box[0] == BOX_INT2 && box[2] == 0)
    return static_cast<std::uint32_t>(box[1]);
  return 0;
}

/* ---- Tokens ---- */

/* The token of an instruction: its number, a Q form's plain twin's (the
   next number), STORE_Y_VARIABLE's for the other two stores into an
   environment variable, and a fused form's the number of what it stands
   for (its tail has a token of its own). */
int token_of(int insn)
{
  insn = insn_stands_for(insn);
  switch (insn_fmt[insn]) {
  case fmt_QL: case fmt_Ql: case fmt_Qlp: case fmt_Qp:
    return insn + 1;
  default:
    break;
  }
  if (insn == STORE_Y_FIRST_VARIABLE || insn == STORE_Y_UNSAFE_VARIABLE)
    return STORE_Y_VARIABLE;
  return insn;
}

/* The operand a token carries, by format: 'L' an inline number, 'l' an
   immediate, 'd' a result (d, v, av), 'u' an argument register's value,
   'y' an environment variable's value; 0 for none.  *at receives the
   operand's first halfword. */
char interest_of(const INSN *p, const INSN **at)
{
  char kind = 0;
  switch (insn_fmt[INSN_OF(*p)]) {
  case fmt_L: case fmt_QL: kind = 'L'; break;
  case fmt_l: case fmt_lp: case fmt_Ql: case fmt_Qlp: kind = 'l'; break;
  case fmt_d: case fmt_v: case fmt_av: kind = 'd'; break;
  case fmt_u: kind = 'u'; break;
  case fmt_y: kind = 'y'; break;
  default: return 0;
  }
  *at = nullptr;
  for_each_operand(const_cast<INSN *>(p), [&](char letter, INSN *q) {
    if (*at == nullptr && letter != 'Q' && letter != 'a')
      *at = q;
  });
  return kind;
}

/* Calls visit(insn, operand kind, operand address) for each instruction
   from pc up to and including the first of class store, and returns the
   address after that one.  Null, having stopped, at anything that cannot
   be part of an arithmetic sequence. */
template <typename F> const INSN *for_each_in_sequence(const INSN *pc, F &&visit)
{
  /* A sequence has no length limit; every clause ends in an instruction of
     class done. */
  for (;;) {
    if ((*pc & 7) != 0 || INSN_OF(*pc) >= INSN_COUNT)
      return nullptr;
    const int insn = INSN_OF(*pc);
    if (insn_class[insn] == iclass_done)
      return nullptr;
    const INSN *at = nullptr;
    const char kind = interest_of(pc, &at);
    visit(insn, kind, at);
    pc += insn_length(pc);
    if (insn_class[insn] == iclass_store)
      return pc;
  }
}

/* Heap words for the tokens of the sequence at pc: a list cell per token
   and per operand, and the operands' boxes.  -1 when pc starts no
   sequence. */
long token_words(const INSN *pc)
{
  long words = 0;
  const bool ok = for_each_in_sequence(pc, [&](int, char kind, const INSN *at) {
    switch (kind) {
    case 'L': words += BoxWords(code_word(at)) + 5; break;
    case 'l': words += IntIsSmall(static_cast<std::int32_t>(code_word(at))) ? 4 : 7; break;
    case 0: words += 2; break;
    default: words += 4; break;
    }
  });
  return ok ? words : -1;
}

/* The token list of the sequence at pc, built at the heap top with room
   for it checked.  Operand values come from the escape's frames; an
   unbound variable outside the heap (in an environment or the suspension
   frame) is bound to the list's cell, so that the list never points into
   the local stack. */
TAGGED build_tokens(worker *w, const INSN *pc, const escape_frames &frames)
{
  builder b{w};
  const TAGGED *low = w->global_top;
  TAGGED list = atom_nil;
  TAGGED *tail = &list;
  auto push = [&](TAGGED t) {
    TAGGED *cell = w->global_top;
    w->global_top += 2;
    cell[0] = t;
    *tail = MakeLST(cell);
    tail = &cell[1];
    return cell;
  };
  /* A stored value: fresh when unknown, a heap variable for a local one. */
  auto push_value = [&](const TAGGED *slot) {
    TAGGED *cell = push(0);
    cell[0] = PointerToTerm(cell);
    if (slot == nullptr)
      return;
    const TAGGED t = deref(*slot);
    if (IsVar(t) && TagToRef(t) >= low)
      bind(w, t, cell[0]);
    else
      cell[0] = t;
  };
  for_each_in_sequence(pc, [&](int insn, char kind, const INSN *at) {
    push(MakeSmall_checked(token_of(insn)));
    switch (kind) {
    case 'L': push(b.large(at)); break;
    case 'l': push(b.integer(static_cast<std::int32_t>(code_word(at)))); break;
    case 'd': push_value(nullptr); break;
    case 'u': {
      const unsigned i = x_index(*at);
      push_value(static_cast<int>(i) < frames.saved ? &frames.registers->term[i] : nullptr);
      break;
    }
    case 'y':
      push_value(frames.clause != nullptr ? &frames.clause->term[y_index(*at)] : nullptr);
      break;
    default: break;
    }
  });
  *tail = atom_nil;
  return list;
}

/* Heap words for the goal that decompile rebuilds from the sequence at pc:
   at most a compound term with two small operands (or a boxed
   immediate) per instruction and a copy of each inline number, for the
   sequence and, when it ends by storing into an X register and another
   sequence follows, for that one, whose goal it may have fed.  -1 when pc
   starts no sequence. */
long goal_words(const INSN *pc)
{
  long words = 0;
  for (int k = 0; k < 2 && pc != nullptr; k++) {
    bool feeds = false;
    const INSN *next = for_each_in_sequence(pc, [&](int insn, char kind, const INSN *at) {
      words += 8;
      if (kind == 'L')
        words += BoxWords(code_word(at)) + 1;
      feeds = insn_stands_for(insn) == STORE_X_VARIABLE;
    });
    if (next == nullptr && k == 0)
      return -1;
    pc = nullptr;
    if (feeds && next != nullptr && (*next & 7) == 0 && INSN_OF(*next) < INSN_COUNT) {
      const int first = INSN_OF(*next);
      if (insn_class[first] == iclass_first || plain_of(first) == COMPAREOP)
        pc = next;
    }
  }
  return words;
}

} // namespace

int prolog_decompile_arith(worker *w)
{
  const std::uintptr_t address = address_argument(w->term[0]);
  escape_frames frames;
  if (address == 0 || address % 2 != 0 || !find_escape(w, address, &frames))
    return 0;
  /* Room below the heap's warning limit for the goal.  Every argument
     register of the built-in stays live across a collection: Goal and
     Side are bound below. */
  const long words = goal_words(reinterpret_cast<const INSN *>(address));
  if (words < 0)
    return 0;
  if (w->heap_warn - w->global_top < words + 128)
    call_overflow(w, static_cast<int>(words + 128), 3);
  builder b{w};
  int side = 0;
  TAGGED goal = decompile(b, reinterpret_cast<const INSN *>(address), -1, 0, &side);
  return goal != 0 && cunify(w, w->term[1], goal) && cunify(w, w->term[2], MakeSmall_checked(side));
}

int prolog_decompile_tokens(worker *w)
{
  const std::uintptr_t address = address_argument(w->term[0]);
  if (address == 0 || address % 2 != 0)
    return 0;
  for (;;) {
    escape_frames frames;
    if (!find_escape(w, address, &frames))
      return 0;
    const INSN *pc = reinterpret_cast<const INSN *>(address);
    const long words = token_words(pc);
    if (words < 0)
      return 0;
    /* Room below the heap's warning limit, which the code after the
       built-in relies on. */
    if (w->heap_warn - w->global_top >= words + 128)
      return cunify(w, w->term[1], build_tokens(w, pc, frames));
    /* Growing may move the stacks: find the frames again. */
    call_overflow(w, static_cast<int>(words + 128), 2);
  }
}
