/* evaluables.h: the evaluable functors of arithmetic, each with the
 * instruction that computes it (MONOP_ for arity 1, BINOP_ for arity 2;
 * 0 for +X, which is its operand's value).  One table, read by the
 * compiler (functor to instruction) and by the decompiler of arithmetic
 * goals (instruction to functor; a functor that shares another's
 * instruction comes after it: div/2 after //, xor/2 after \/2, atan/2
 * after atan2/2).  X ^ Y has no instruction: the compiler leaves it to
 * the runtime library's evaluator.
 *
 * The evaluable atoms (pi) stand for a float, which the compiler puts in
 * the code as a constant operand.
 */
#ifndef VOSTREL_EVALUABLES_H
#define VOSTREL_EVALUABLES_H

#include "termdefs.h"

struct evaluable_def {
  const char *name;
  unsigned arity;
  int insn;
};

extern const evaluable_def evaluable_table[];
extern const int evaluable_count;

const evaluable_def *evaluable_by_name(TAGGED name, unsigned arity);
const evaluable_def *evaluable_by_insn(int insn);

/* True, with *value set, when atom is an evaluable atom. */
bool evaluable_atom_value(TAGGED atom, double *value);

#endif
