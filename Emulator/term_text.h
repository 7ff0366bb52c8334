/* term_text.h: a small canonical writer, the text of a term as writeq
 * would give it, for tests, diagnostics and the compiler's messages.
 *
 * It is NOT the system's term writer: it knows quoting (from the atom
 * record's needs_quoting flag), operators (from operators.h), lists, curly
 * terms and the spacing that keeps the text readable back into the same
 * term, and prints numbers through vr_number_to_string; it has no options,
 * no depth limit, no portray hooks and no character-set choices.  Where a
 * cyclic term comes round again it writes "..." ("[a|...]" for C = [a|C]),
 * so that no term makes it loop.  Variables print as _N with N the cell's word offset from the
 * heap start (_LN for other cells), so equal variables print alike within
 * one call.  The writer of atomic terms and the full writer replace it
 * where a program's output is concerned.
 */
#ifndef VOSTREL_TERM_TEXT_H
#define VOSTREL_TERM_TEXT_H

#include <string>

#include "termdefs.h"

/* The quoted, operator-aware text of t.  A constant that is no term (a
   functor word or a box header standing alone, an atom word past the atom
   table) and a structure whose first word is neither a functor of the
   table nor a box header are written "<cell 0x...>". */
std::string term_to_text(TAGGED t);

/* term_to_text for a term that lies wholly in the worker's heap, as those
   a test runner reports do: every reference, list and structure pointer is
   checked to lie there (below the heap's top) before it is followed, and a
   box to be whole up to its trailer, so that a term a fault has broken is
   written with "<cell 0x...>" in place of what is no term, and never
   makes the writer fault. */
std::string heap_term_to_text(TAGGED t);

/* text with every variable name of the writer (_123, _L45) shortened to
   `_`, outside quoted atoms: variable numbers depend on heap positions, so
   tests and diagnostics that compare texts drop them. */
std::string without_variable_numbers(const std::string &text);

/* The text of an atom, quoted and escaped when it needs to be. */
std::string atom_text_quoted(TAGGED atom);

#endif
