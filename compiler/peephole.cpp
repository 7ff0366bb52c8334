/* peephole.cpp: the form selection of peephole.h.
 *
 * A unit's instructions are held as (instruction, operands) and rewritten
 * by a few passes over the whole unit, each pass replacing a sequence by
 * one instruction only where the instruction set defines that instruction
 * as exactly the sequence (the register the sequence reads and writes
 * included), then handed to the code builder in order, which picks the Q
 * forms by position as before.  The passes run in the order that saves the
 * most dispatches: endings first (they take the unit's last step), then
 * the list and structure forms (three steps), then the pairs, then the
 * arithmetic forms that keep the step they fuse with (insns.def).  The
 * verifier's rule for the pair forms (a register one of them writes is no
 * later operand of the same instruction) is kept here by not fusing such
 * sequences.
 */
#include "peephole.h"

#include <cstddef>
#include <utility>

#include "compiler.h"
#include "insn_table.h"

namespace {

using step = form_selector::step;

int plain(int insn)
{
  const int p = insn_plain_of(insn);
  return p >= 0 ? p : insn;
}

unsigned reg(const step &s, std::size_t k) { return s.ops[k].value; }

/* Operand lists of flushed steps, kept for the steps of later units: a
   unit holds hundreds of steps, and each took a list of its own from the
   allocator.  The compiler runs on the engine thread; thread_local all
   the same. */
constexpr std::size_t SPARE_LISTS = 1024;
std::vector<std::vector<cb_operand>> &spare_lists()
{
  thread_local std::vector<std::vector<cb_operand>> spare;
  return spare;
}

std::vector<cb_operand> operand_list(const cb_operand *from, const cb_operand *to)
{
  std::vector<std::vector<cb_operand>> &spare = spare_lists();
  if (spare.empty() || from == to)
    return std::vector<cb_operand>(from, to);
  std::vector<cb_operand> ops = std::move(spare.back());
  spare.pop_back();
  ops.assign(from, to);
  return ops;
}

void keep_lists(std::vector<step> &v)
{
  std::vector<std::vector<cb_operand>> &spare = spare_lists();
  for (step &s : v)
    if (s.ops.capacity() != 0 && spare.size() < SPARE_LISTS) {
      s.ops.clear();
      spare.push_back(std::move(s.ops));
    }
}

/* Where a pass builds the unit anew; its room is kept from one pass (and
   unit) to the next, up to KEPT_STEPS steps, so that one huge clause
   does not hold its room for good.  The passes do not nest. */
constexpr std::size_t KEPT_STEPS = 4096;
std::vector<step> &pass_room()
{
  thread_local std::vector<step> out;
  return out;
}
std::vector<step> &pass_output(std::size_t n)
{
  std::vector<step> &out = pass_room();
  keep_lists(out);
  out.clear();
  out.reserve(n);
  return out;
}
void trim_pass_room()
{
  std::vector<step> &out = pass_room();
  keep_lists(out);
  out.clear();
  if (out.capacity() > KEPT_STEPS)
    std::vector<step>().swap(out);
}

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
TAGGED fact_constant(const step &s, unsigned r)
{
  const int p = plain(s.insn);
  if (p == GET_CONSTANT && reg(s, 0) == r)
    return s.ops[1].value;
  if (p == GET_NIL && reg(s, 0) == r)
    return atom_nil;
  return 0;
}

void endings(std::vector<step> &v)
{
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
      std::vector<cb_operand> ops;
      for (unsigned r = 1; r <= m; r++) {
        const TAGGED c = fact_constant(v[end - m + r - 1], r);
        if (c == 0)
          break;
        ops.push_back(cb::t(c));
      }
      if (ops.size() != m)
        continue;
      v.resize(end - m);
      v.push_back({facts[m], std::move(ops)});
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
element element_of(const step &s, unsigned *operand)
{
  switch (plain(s.insn)) {
  case UNIFY_VOID: *operand = s.ops[0].value; return E_VOID;
  case UNIFY_VOID_1: *operand = 1; return E_VOID;
  case UNIFY_VOID_2: *operand = 2; return E_VOID;
  case UNIFY_VOID_3: *operand = 3; return E_VOID;
  case UNIFY_VOID_4: *operand = 4; return E_VOID;
  case UNIFY_X_VARIABLE: *operand = reg(s, 0); return E_XVAR;
  case UNIFY_X_VALUE: *operand = reg(s, 0); return E_XVAL;
  case UNIFY_X_LOCAL_VALUE: *operand = reg(s, 0); return E_XLVAL;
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
void compound_pairs(std::vector<step> &v)
{
  std::vector<step> &out = pass_output(v.size());
  for (std::size_t i = 0; i < v.size(); i++) {
    const int p = plain(v[i].insn);
    const bool list = p == GET_LIST;
    const bool structure = p == GET_STRUCTURE && Arity(v[i].ops[1].value) == 2;
    unsigned d1, d2;
    if ((list || structure) && i + 2 < v.size() && element_of(v[i + 1], &d1) == E_XVAR &&
        element_of(v[i + 2], &d2) == E_XVAR && d1 != d2) {
      if (list)
        out.push_back({GET_LIST_XVAR_XVAR, {v[i].ops[0], cb::x(d1), cb::x(d2)}});
      else
        out.push_back({GET_STRUCTURE_XVAR_XVAR, {v[i].ops[0], v[i].ops[1], cb::x(d1), cb::x(d2)}});
      i += 2;
      continue;
    }
    out.push_back(std::move(v[i]));
  }
  v.swap(out);
}

void unify_pairs(std::vector<step> &v)
{
  std::vector<step> &out = pass_output(v.size());
  for (std::size_t i = 0; i < v.size(); i++) {
    unsigned a, b;
    const element first = element_of(v[i], &a);
    if (first != E_NONE && i + 1 < v.size()) {
      const element second = element_of(v[i + 1], &b);
      /* A register the first step writes must not be the second's. */
      if (second != E_NONE && pair_forms[first][second] >= 0 && !(first == E_XVAR && second != E_VOID && a == b)) {
        out.push_back({pair_forms[first][second], {element_operand(first, a), element_operand(second, b)}});
        i++;
        continue;
      }
    }
    out.push_back(std::move(v[i]));
  }
  v.swap(out);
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

void moves(std::vector<step> &v)
{
  static const int to_n[4] = {GET_X0_Xn, GET_X1_Xn, GET_X2_Xn, GET_X3_Xn}; /* Xa := Xu */
  static const int from_n[4] = {GET_Xn_X0, GET_Xn_X1, GET_Xn_X2, GET_Xn_X3}; /* Xd := Xb */
  std::vector<step> &out = pass_output(v.size());
  for (std::size_t i = 0; i < v.size(); i++) {
    if (plain(v[i].insn) != GET_X_VARIABLE) {
      out.push_back(std::move(v[i]));
      continue;
    }
    const unsigned u1 = reg(v[i], 0), d1 = reg(v[i], 1);
    if (i + 1 < v.size() && plain(v[i + 1].insn) == GET_X_VARIABLE) {
      const unsigned u2 = reg(v[i + 1], 0), d2 = reg(v[i + 1], 1);
      if (d1 != u2 && d1 != d2) {
        out.push_back({GET_XVAR_XVAR, {cb::x(u1), cb::x(d1), cb::x(u2), cb::x(d2)}});
        i++;
        continue;
      }
    }
    if (d1 < 4 && u1 < 4 && move_form(d1, u1) >= 0)
      out.push_back({move_form(d1, u1), {}});
    else if (d1 < 4 && u1 != d1)
      out.push_back({to_n[d1], {cb::x(u1)}});
    else if (u1 < 4 && u1 != d1)
      out.push_back({from_n[u1], {cb::x(d1)}});
    else
      out.push_back(std::move(v[i]));
  }
  v.swap(out);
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

void immediates(std::vector<step> &v)
{
  std::vector<step> &out = pass_output(v.size());
  for (std::size_t i = 0; i < v.size(); i++) {
    if (plain(v[i].insn) == LATER_CONSTANT && i + 1 < v.size()) {
      const int imm = immediate_form(plain(v[i + 1].insn));
      if (imm >= 0) {
        std::vector<cb_operand> ops{v[i].ops[0]};
        ops.insert(ops.end(), v[i + 1].ops.begin(), v[i + 1].ops.end()); /* the else address */
        out.push_back({imm, std::move(ops)});
        i++;
        continue;
      }
    }
    out.push_back(std::move(v[i]));
  }
  v.swap(out);
}

/* ---- Arithmetic steps fused with the step after them ---- */

/* The fused form of s followed by next (insns.def), or -1.  The tail
   stays in the code: only s is replaced, so a tail may be fused with what
   follows it in turn. */
int fused_with_next(const step &s, const step &next)
{
  const int tail = insn_stands_for(plain(next.insn));
  switch (plain(s.insn)) {
  case FIRST_X_VALUE: return tail == LATER_X_VALUE ? FIRST_X_LATER_X : -1;
  case LATER_X_VALUE: return tail == BINOP_ADD ? LATER_X_ADD : -1;
  case STORE_X_VARIABLE: return tail == FIRST_X_VALUE && reg(next, 0) == reg(s, 0) ? STORE_X_VARIABLE_FIRST_X : -1;
  case STORE_X_VALUE: return tail == FIRST_X_VALUE ? STORE_X_VALUE_FIRST_X : -1;
  case BINOP_MULTIPLY: return next.insn == LATER_X_ADD ? MULTIPLY_LATER_X_ADD : -1;
  case BINOP_IDIVIDE_IMM: return tail == STORE_X_VARIABLE ? IDIVIDE_IMM_STORE_X_VARIABLE : -1;
  default: return -1;
  }
}

/* From the end, so that a step sees the form chosen for the step after
   it: MULTIPLY_LATER_X_ADD takes only a LATER_X_ADD as its tail. */
void arithmetic_pairs(std::vector<step> &v)
{
  for (std::size_t i = v.size(); i-- > 1;) {
    const int fused = fused_with_next(v[i - 1], v[i]);
    if (fused >= 0)
      v[i - 1].insn = fused;
  }
}

/* The held steps' room of selectors gone, for the selectors of later
   units (every unit has one, and grew its room step by step); at most
   KEPT_STEPS steps each, as the passes' room.  A plain static, as the
   compiler's spare chunks (compiler.cpp). */
std::vector<std::vector<step>> &spare_rooms()
{
  static std::vector<std::vector<step>> spare;
  return spare;
}

} // namespace

form_selector::form_selector(code_builder &b) : b_(b), on_(compile_forms.fused_forms)
{
  std::vector<std::vector<step>> &spare = spare_rooms();
  if (!spare.empty()) {
    held_ = std::move(spare.back());
    spare.pop_back();
  }
}

form_selector::~form_selector()
{
  keep_lists(held_);
  held_.clear();
  std::vector<std::vector<step>> &spare = spare_rooms();
  if (held_.capacity() != 0 && held_.capacity() <= KEPT_STEPS && spare.size() < 16)
    spare.push_back(std::move(held_));
}

void form_selector::emit(int insn, std::initializer_list<cb_operand> ops)
{
  steps_++;
  if (!on_) {
    b_.emit(insn, ops);
    return;
  }
  held_.push_back({insn, operand_list(ops.begin(), ops.end())});
}

void form_selector::emit(int insn, const std::vector<cb_operand> &ops)
{
  steps_++;
  if (!on_) {
    b_.emit(insn, ops);
    return;
  }
  held_.push_back({insn, operand_list(ops.data(), ops.data() + ops.size())});
}

void form_selector::flush()
{
  if (held_.empty())
    return;
  endings(held_);
  compound_pairs(held_);
  unify_pairs(held_);
  moves(held_);
  immediates(held_);
  arithmetic_pairs(held_);
  for (const step &s : held_)
    b_.emit(s.insn, s.ops);
  keep_lists(held_);
  held_.clear();
  trim_pass_room();
}
