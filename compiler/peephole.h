/* peephole.h: choosing the specialised and fused instruction forms.
 *
 * The clause compiler emits one plain instruction per step; a
 * form_selector stands between it and the code builder, holds the
 * instructions of one unit (the clause's main part or one alternative of
 * a choice block) and, when the unit is complete, replaces sequences by
 * the single instruction whose meaning is exactly that sequence:
 *   - register moves X0..X3 without operands, two moves as GET_XVAR_XVAR;
 *   - GET_LIST / GET_STRUCTURE (arity 2) with both arguments into X
 *     registers as the _XVAR_XVAR forms; two argument steps as a U2_ pair;
 *   - the unit's last step fused with its PROCEED or PROGRESS, a fact's
 *     constant arguments X1.. with its PROCEED as GET_FACT_n;
 *   - an arithmetic operation or comparison with a constant right operand
 *     as its _IMM form;
 *   - FIRST_X_VALUE before LATER_X_VALUE, LATER_X_VALUE before BINOP_ADD,
 *     STORE_X_VARIABLE before the FIRST_X_VALUE of its register,
 *     STORE_X_VALUE before any FIRST_X_VALUE, BINOP_MULTIPLY before a
 *     fused LATER_X_ADD and BINOP_IDIVIDE_IMM before STORE_X_VARIABLE as
 *     the fused forms that step over the instruction after them, which
 *     stays (chosen from the unit's end, so that a step sees the form
 *     chosen for the step after it).
 * (GET / GET_FIRST for runs of Y stores and PUT lists for runs of Y loads
 * were measured and left out: their loops over the list cost as much as
 * the dispatches they save, or more.)
 * A unit has no jump target inside it other than its first instruction
 * and the return points of its calls, and no rule fuses a call with what
 * follows it, so no fused instruction swallows a jump target.  Switched
 * off (compile_forms.fused_forms false) the selector passes every
 * instruction through unchanged.  Engine thread only, like the compiler.
 */
#ifndef TRELIX_PEEPHOLE_H
#define TRELIX_PEEPHOLE_H

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "code_builder.h"

class form_selector {
public:
  explicit form_selector(code_builder &b);
  ~form_selector();
  form_selector(const form_selector &) = delete;
  form_selector &operator=(const form_selector &) = delete;

  void emit(int insn, std::initializer_list<cb_operand> ops = {});
  void emit(int insn, const std::vector<cb_operand> &ops);
  cb_label new_label() { return b_.new_label(); }
  /* Instructions emitted through this selector so far (a position in the
     unit: equal counts mean nothing was emitted in between). */
  std::size_t size() const { return steps_; }

  /* Chooses the forms for what is held and hands it to the builder; called
     at the end of each unit (and before anything is placed by other means). */
  void flush();

  /* A held instruction: its operands are ops_[first, first + count). */
  struct step {
    int insn;
    unsigned first;
    unsigned count;
  };

private:
  code_builder &b_;
  bool on_;
  std::size_t steps_ = 0;
  std::vector<step> held_;
  /* The operands of the held steps, in one list: a step's own list was an
     allocation or a recycled list per instruction, most of the cost of
     holding it.  The passes append the operands of the forms they make. */
  std::vector<cb_operand> ops_;
};

#endif
