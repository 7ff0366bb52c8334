/* peephole.cpp: the form selection of peephole.h.
 *
 * A unit's instructions are held as (instruction, range of operands) over
 * one list of operands and rewritten by a few passes over the whole unit,
 * each pass replacing a sequence by one instruction only where the
 * instruction set defines that instruction as exactly the sequence (the
 * register the sequence reads and writes included), then handed to the
 * code builder in order, which picks the Q forms by position as before.
 * The passes run in the order that saves the most dispatches: endings
 * first (they take the unit's last step), then the list and structure
 * forms (three steps), then the pairs, then the arithmetic forms that keep
 * the step they fuse with (insns.def).  The verifier's rule for the pair
 * forms (a register one of them writes is no later operand of the same
 * instruction) is kept here by not fusing such sequences.
 */
#include "peephole.h"

#include <cstddef>
#include <utility>

#include "compiler.h"
#include "insn_table.h"

namespace {

using step = form_selector::step;

/* The plain twin of a Q form, else insn itself.  Asked of nearly every
   step by every pass: one read of the twins' table, whose entries past a
   plain form (and past the last instruction) are 0. */
int plain(int insn)
{
  return static_cast<unsigned>(insn) < INSN_COUNT ? insn + insn_q_twin[static_cast<unsigned>(insn)] : insn;
}

/* Appends n operands one by one (none of them one of to): a unit's list
   keeps its room, and the library's range insert cost more than the copies
   for the one to four operands of a step. */
void append(std::vector<cb_operand> &to, const cb_operand *from, std::size_t n)
{
  for (std::size_t k = 0; k < n; k++)
    to.push_back(from[k]);
}

/* The unit being rewritten: its steps and the operands they index.  A form
   a pass makes appends its operands; those of the steps it replaces stay
   unused until the unit is flushed. */
struct unit {
  std::vector<step> &v;
  std::vector<cb_operand> &ops;

  const cb_operand &op(const step &s, std::size_t k) const { return ops[s.first + k]; }
  unsigned reg(const step &s, std::size_t k) const { return ops[s.first + k].value; }
  /* The list is copied out before the append, so it may name operands of
     the unit itself. */
  step make(int insn, std::initializer_list<cb_operand> list)
  {
    const step s{insn, static_cast<unsigned>(ops.size()), static_cast<unsigned>(list.size())};
    append(ops, list.begin(), list.size());
    return s;
  }
};

/* The most steps and operands a selector's room keeps for the next
   unit, so that one huge clause does not hold its room for good. */
constexpr std::size_t KEPT_STEPS = 4096;
constexpr std::size_t KEPT_OPERANDS = KEPT_STEPS;

bool is_proceed(const step &s) { return s.insn == PROCEED; }
bool is_progress(const step &s) { return s.insn == PROGRESS; }

/* ---- Endings: the unit's last step with its PROCEED or PROGRESS ---- */

/* The fused form of s followed by PROCEED (progress false) or PROGRESS,
   or -1. */
int ending_of(const step &s, bool progress)
{
  switch (plain(s.insn)) {
  case GET_X_VALUE: return progress ? -1 : GET_X_VALUE_PROCEED;
  /* Not GET_Y_VALUE with PROGRESS: GET_Y_VALUE_PROGRESS makes its
     suspension check before it unifies, so goals woken by the unification
     would run after the return instead of before it. */
  case UNIFY_X_VALUE: return progress ? -1 : UNIFY_X_VALUE_PROCEED;
  case UNIFY_X_LOCAL_VALUE: return progress ? -1 : UNIFY_X_LOCAL_VALUE_PROCEED;
  case UNIFY_Y_VALUE: return progress ? UNIFY_Y_VALUE_PROGRESS : -1;
  case UNIFY_Y_LOCAL_VALUE: return progress ? UNIFY_Y_LOCAL_VALUE_PROGRESS : -1;
  case UNIFY_CONSTANT: return progress ? UNIFY_CONSTANT_PROGRESS : UNIFY_CONSTANT_PROCEED;
  case UNIFY_NIL: return progress ? UNIFY_NIL_PROGRESS : UNIFY_NIL_PROCEED;
  case CUTB: return progress ? -1 : CUTB_PROCEED;
  case CUTB_X: return progress ? -1 : CUTB_X_PROCEED;
  case CUT_Y: return progress ? CUT_Y_PROGRESS : -1;
  default: return -1;
  }
}

/* A constant test of X(r) as GET_FACT_n takes it: the constant word, or 0. */
TAGGED fact_constant(const unit &u, const step &s, unsigned r)
{
  const int p = plain(s.insn);
  if (p == GET_CONSTANT && u.reg(s, 0) == r)
    return u.op(s, 1).value;
  if (p == GET_NIL && u.reg(s, 0) == r)
    return atom_nil;
  return 0;
}

void endings(unit &u)
{
  std::vector<step> &v = u.v;
  if (v.empty() || !(is_proceed(v.back()) || is_progress(v.back())))
    return;
  const std::size_t end = v.size() - 1;
  if (is_proceed(v.back())) {
    /* GET_FACT_n: X1 .. X(n-1) tested against constants, in that order,
       right before the return. */
    static const int facts[] = {0, GET_FACT_2, GET_FACT_3, GET_FACT_4};
    for (unsigned m = 3; m >= 1; m--) {
      if (end < m)
        continue;
      TAGGED c[3];
      unsigned found = 0;
      for (unsigned r = 1; r <= m; r++) {
        c[r - 1] = fact_constant(u, v[end - m + r - 1], r);
        if (c[r - 1] == 0)
          break;
        found++;
      }
      if (found != m)
        continue;
      const step fact{facts[m], static_cast<unsigned>(u.ops.size()), m};
      for (unsigned k = 0; k < m; k++)
        u.ops.push_back(cb::t(c[k]));
      v.resize(end - m);
      v.push_back(fact);
      return;
    }
  }
  if (end == 0)
    return;
  const int fused = ending_of(v[end - 1], is_progress(v.back()));
  if (fused < 0)
    return;
  v[end - 1].insn = fused;
  v.pop_back();
}

/* ---- Argument steps ---- */

enum element { E_NONE = -1, E_VOID, E_XVAR, E_XVAL, E_XLVAL };

/* The element kind of an argument step and its operand (a count for
   VOID, else the register). */
element element_of(const unit &u, const step &s, unsigned *operand)
{
  switch (plain(s.insn)) {
  case UNIFY_VOID: *operand = u.reg(s, 0); return E_VOID;
  case UNIFY_VOID_1: *operand = 1; return E_VOID;
  case UNIFY_VOID_2: *operand = 2; return E_VOID;
  case UNIFY_VOID_3: *operand = 3; return E_VOID;
  case UNIFY_VOID_4: *operand = 4; return E_VOID;
  case UNIFY_X_VARIABLE: *operand = u.reg(s, 0); return E_XVAR;
  case UNIFY_X_VALUE: *operand = u.reg(s, 0); return E_XVAL;
  case UNIFY_X_LOCAL_VALUE: *operand = u.reg(s, 0); return E_XLVAL;
  default: return E_NONE;
  }
}

/* U2_<first>_<second>; -1 for VOID with VOID. */
const int pair_forms[4][4] = {
    {-1, U2_VOID_XVAR, U2_VOID_XVAL, U2_VOID_XLVAL},
    {U2_XVAR_VOID, U2_XVAR_XVAR, U2_XVAR_XVAL, U2_XVAR_XLVAL},
    {U2_XVAL_VOID, U2_XVAL_XVAR, U2_XVAL_XVAL, U2_XVAL_XLVAL},
    {U2_XLVAL_VOID, U2_XLVAL_XVAR, U2_XLVAL_XVAL, U2_XLVAL_XLVAL},
};

cb_operand element_operand(element e, unsigned operand) { return e == E_VOID ? cb::n(operand) : cb::x(operand); }

/* GET_LIST Xu or GET_STRUCTURE Xu f/2 whose two arguments both go into
   new X registers. */
void compound_pairs(unit &u)
{
  std::vector<step> &v = u.v;
  /* In place: steps kept or made so far (j) are written over those read;
     the list does not move while the pass appends operands. */
  step *const at = v.data();
  const std::size_t n = v.size();
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; i++) {
    const int p = plain(at[i].insn);
    const bool list = p == GET_LIST;
    const bool structure = p == GET_STRUCTURE && Arity(u.op(at[i], 1).value) == 2;
    unsigned d1, d2;
    if ((list || structure) && i + 2 < n && element_of(u, at[i + 1], &d1) == E_XVAR &&
        element_of(u, at[i + 2], &d2) == E_XVAR && d1 != d2) {
      if (list)
        at[j++] = u.make(GET_LIST_XVAR_XVAR, {u.op(at[i], 0), cb::x(d1), cb::x(d2)});
      else
        at[j++] = u.make(GET_STRUCTURE_XVAR_XVAR, {u.op(at[i], 0), u.op(at[i], 1), cb::x(d1), cb::x(d2)});
      i += 2;
      continue;
    }
    at[j++] = at[i];
  }
  v.resize(j);
}

void unify_pairs(unit &u)
{
  std::vector<step> &v = u.v;
  /* In place: steps kept or made so far (j) are written over those read;
     the list does not move while the pass appends operands. */
  step *const at = v.data();
  const std::size_t n = v.size();
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; i++) {
    unsigned a, b;
    const element first = element_of(u, at[i], &a);
    if (first != E_NONE && i + 1 < n) {
      const element second = element_of(u, at[i + 1], &b);
      /* A register the first step writes must not be the second's. */
      if (second != E_NONE && pair_forms[first][second] >= 0 && !(first == E_XVAR && second != E_VOID && a == b)) {
        at[j++] = u.make(pair_forms[first][second], {element_operand(first, a), element_operand(second, b)});
        i++;
        continue;
      }
    }
    at[j++] = at[i];
  }
  v.resize(j);
}

/* ---- Register moves ---- */

/* GET_Xa_Xb (Xa := Xb) for a, b below 4; a == b has no form. */
int move_form(unsigned a, unsigned b)
{
  static const int forms[4][4] = {
      {-1, GET_X0_X1, GET_X0_X2, GET_X0_X3},
      {GET_X1_X0, -1, GET_X1_X2, GET_X1_X3},
      {GET_X2_X0, GET_X2_X1, -1, GET_X2_X3},
      {GET_X3_X0, GET_X3_X1, GET_X3_X2, -1},
  };
  return forms[a][b];
}

void moves(unit &u)
{
  static const int to_n[4] = {GET_X0_Xn, GET_X1_Xn, GET_X2_Xn, GET_X3_Xn}; /* Xa := Xu */
  static const int from_n[4] = {GET_Xn_X0, GET_Xn_X1, GET_Xn_X2, GET_Xn_X3}; /* Xd := Xb */
  std::vector<step> &v = u.v;
  /* In place: steps kept or made so far (j) are written over those read;
     the list does not move while the pass appends operands. */
  step *const at = v.data();
  const std::size_t n = v.size();
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; i++) {
    if (plain(at[i].insn) != GET_X_VARIABLE) {
      at[j++] = at[i];
      continue;
    }
    const unsigned u1 = u.reg(at[i], 0), d1 = u.reg(at[i], 1);
    if (i + 1 < n && plain(at[i + 1].insn) == GET_X_VARIABLE) {
      const unsigned u2 = u.reg(at[i + 1], 0), d2 = u.reg(at[i + 1], 1);
      if (d1 != u2 && d1 != d2) {
        at[j++] = u.make(GET_XVAR_XVAR, {cb::x(u1), cb::x(d1), cb::x(u2), cb::x(d2)});
        i++;
        continue;
      }
    }
    if (d1 < 4 && u1 < 4 && move_form(d1, u1) >= 0)
      at[j++] = step{move_form(d1, u1), 0, 0};
    else if (d1 < 4 && u1 != d1)
      at[j++] = u.make(to_n[d1], {cb::x(u1)});
    else if (u1 < 4 && u1 != d1)
      at[j++] = u.make(from_n[u1], {cb::x(d1)});
    else
      at[j++] = at[i];
  }
  v.resize(j);
}

/* ---- Arithmetic with a constant right operand ---- */

int immediate_form(int op)
{
  switch (op) {
  case BINOP_ADD: return BINOP_ADD_IMM;
  case BINOP_SUBTRACT: return BINOP_SUBTRACT_IMM;
  case BINOP_MULTIPLY: return BINOP_MULTIPLY_IMM;
  case BINOP_IDIVIDE: return BINOP_IDIVIDE_IMM;
  case BINOP_MODULUS: return BINOP_MODULUS_IMM;
  case BINOP_REMAINDER: return BINOP_REMAINDER_IMM;
  case BINOP_XOR: return BINOP_XOR_IMM;
  case BINOP_AND: return BINOP_AND_IMM;
  case BINOP_OR: return BINOP_OR_IMM;
  case EQUAL_TO: return EQUAL_TO_IMM;
  case NOT_EQUAL_TO: return NOT_EQUAL_TO_IMM;
  case LESS_THAN: return LESS_THAN_IMM;
  case NOT_LESS_THAN: return NOT_LESS_THAN_IMM;
  case GREATER_THAN: return GREATER_THAN_IMM;
  case NOT_GREATER_THAN: return NOT_GREATER_THAN_IMM;
  default: return -1;
  }
}

void immediates(unit &u)
{
  std::vector<step> &v = u.v;
  /* In place: steps kept or made so far (j) are written over those read;
     the list does not move while the pass appends operands. */
  step *const at = v.data();
  const std::size_t n = v.size();
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; i++) {
    if (plain(at[i].insn) == LATER_CONSTANT && i + 1 < n) {
      const int imm = immediate_form(plain(at[i + 1].insn));
      if (imm >= 0) {
        /* The constant, then the operation's own operands (the else
           address). */
        const step &c = at[i], &op = at[i + 1];
        const step s{imm, static_cast<unsigned>(u.ops.size()), 1 + op.count};
        u.ops.push_back(cb_operand(u.op(c, 0)));
        for (unsigned k = 0; k < op.count; k++)
          u.ops.push_back(cb_operand(u.op(op, k)));
        at[j++] = s;
        i++;
        continue;
      }
    }
    at[j++] = at[i];
  }
  v.resize(j);
}

/* ---- Arithmetic steps fused with the step after them ---- */

/* The fused form of s followed by next (insns.def), or -1.  The tail
   stays in the code: only s is replaced, so a tail may be fused with what
   follows it in turn. */
int fused_with_next(const unit &u, const step &s, const step &next)
{
  const int tail = insn_stands_for(plain(next.insn));
  switch (plain(s.insn)) {
  case FIRST_X_VALUE: return tail == LATER_X_VALUE ? FIRST_X_LATER_X : -1;
  case LATER_X_VALUE: return tail == BINOP_ADD ? LATER_X_ADD : -1;
  case STORE_X_VARIABLE: return tail == FIRST_X_VALUE && u.reg(next, 0) == u.reg(s, 0) ? STORE_X_VARIABLE_FIRST_X : -1;
  case STORE_X_VALUE: return tail == FIRST_X_VALUE ? STORE_X_VALUE_FIRST_X : -1;
  case BINOP_MULTIPLY: return next.insn == LATER_X_ADD ? MULTIPLY_LATER_X_ADD : -1;
  case BINOP_IDIVIDE_IMM: return tail == STORE_X_VARIABLE ? IDIVIDE_IMM_STORE_X_VARIABLE : -1;
  default: return -1;
  }
}

/* From the end, so that a step sees the form chosen for the step after
   it: MULTIPLY_LATER_X_ADD takes only a LATER_X_ADD as its tail. */
void arithmetic_pairs(unit &u)
{
  std::vector<step> &v = u.v;
  for (std::size_t i = v.size(); i-- > 1;) {
    const int fused = fused_with_next(u, v[i - 1], v[i]);
    if (fused >= 0)
      v[i - 1].insn = fused;
  }
}

/* The held steps' and operands' room of selectors gone, for the selectors
   of later units (every unit has one, and grew its room step by step); at
   most KEPT_STEPS steps and KEPT_OPERANDS operands each, as the passes'
   room.  Plain statics, as the compiler's spare chunks (compiler.cpp). */
struct room {
  std::vector<step> steps;
  std::vector<cb_operand> ops;
};
std::vector<room> &spare_rooms()
{
  static std::vector<room> spare;
  return spare;
}

} // namespace

form_selector::form_selector(code_builder &b) : b_(b), on_(compile_forms.fused_forms)
{
  std::vector<room> &spare = spare_rooms();
  if (!spare.empty()) {
    held_ = std::move(spare.back().steps);
    ops_ = std::move(spare.back().ops);
    spare.pop_back();
  }
}

form_selector::~form_selector()
{
  held_.clear();
  ops_.clear();
  std::vector<room> &spare = spare_rooms();
  if ((held_.capacity() != 0 || ops_.capacity() != 0) && held_.capacity() <= KEPT_STEPS &&
      ops_.capacity() <= KEPT_OPERANDS && spare.size() < 16)
    spare.push_back({std::move(held_), std::move(ops_)});
}

void form_selector::emit(int insn, std::initializer_list<cb_operand> ops)
{
  steps_++;
  if (!on_) {
    b_.emit(insn, ops);
    return;
  }
  held_.push_back({insn, static_cast<unsigned>(ops_.size()), static_cast<unsigned>(ops.size())});
  append(ops_, ops.begin(), ops.size());
}

void form_selector::emit(int insn, const std::vector<cb_operand> &ops)
{
  steps_++;
  if (!on_) {
    b_.emit(insn, ops);
    return;
  }
  held_.push_back({insn, static_cast<unsigned>(ops_.size()), static_cast<unsigned>(ops.size())});
  append(ops_, ops.data(), ops.size());
}

void form_selector::flush()
{
  if (held_.empty())
    return;
  unit u{held_, ops_};
  endings(u);
  compound_pairs(u);
  unify_pairs(u);
  moves(u);
  immediates(u);
  arithmetic_pairs(u);
  for (const step &s : held_)
    b_.emit(s.insn, ops_.data() + s.first, s.count);
  held_.clear();
  ops_.clear();
}
