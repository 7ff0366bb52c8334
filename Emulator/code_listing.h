/* code_listing.h: compiled code shown to the development tools.
 *
 * Two views of a predicate's code: a printed dump on standard error (for
 * looking at what the system runs) and a Prolog term describing the
 * predicate and each of its clauses instruction by instruction (for
 * disassemble_predicate/2 and listing/1).  The printed clause dump is the
 * disassembler's (disasm.h); the term form decodes operands with the code
 * walkers' for_each_operand, so both agree with every other code reader.
 */
#ifndef VOSTREL_CODE_LISTING_H
#define VOSTREL_CODE_LISTING_H

#include "globref.h"
#include "termdefs.h"

struct worker;

/* Prints the clause code from p to its end on standard error when an
   instruction of a compiled clause, or of one of the engine's code stubs,
   begins at p; false, and nothing read at p, otherwise. */
bool da_code(const INSN *p);
/* Prints the dump of Module:Name/Arity on standard error. */
void wr_predicate(const char *module, const char *name, const char *arity);
/* Builds the term form of Module:Name/Arity in t; leaves t alone when the
   predicate does not exist.  1 when it built the term. */
int da_predicate(const char *module, const char *name, const char *arity, VR_term_ref t);

int prolog_predinfo(worker *w);                /* $predinfo/2 */
int prolog_disassemble(worker *w);             /* $disassemble/1 */
int prolog_disassemble_predicate(worker *w);   /* $disassemble_predicate/3 */
/* $evaluable_of_insn(InsnName, Name, Arity): the evaluable functor that the
   MONOP_ or BINOP_ instruction InsnName computes (for the decompiler). */
int prolog_evaluable_of_insn(worker *w);
/* $fused_insn(InsnName, StandsFor): the instruction that the fused
   instruction InsnName stands for (its tail follows it in the code). */
int prolog_fused_insn(worker *w);

#endif
