/* formulas.h: the reified comparisons whose merged form is a difference,
 * and the connectives over them, posted in one native call (see
 * formulas.cpp).
 *
 * Callers: module clpfd, connective/4 (reify.pl) before its general
 * reading, and the compiled clauses (expand.pl).
 */
#ifndef TRELIX_CLPFD_FORMULAS_H
#define TRELIX_CLPFD_FORMULAS_H

#include "fd_state.h"

/* $fd_post_formula(Formula, Result): Formula (B #<=> C, C #<=> B, or
   P Op Q, Op one of #<=>, #\, #=>, #<=, #\/, each of P and Q a
   comparison C or a 0/1 variable, at least one a comparison) posted as
   reified difference items (difference.h), each comparison's with B or a
   new 0/1 variable, the connective between two of them a shared variable
   or an item B1 =< B2 between their 0/1 variables, a disjunction of more
   sides an at-least-one item over theirs.  Result (post_results.h)
   FD_POST_DONE: posted, nothing to run; FD_POST_QUEUED: posted, a context
   opened with work queued (the caller runs evaluate/0 under its catch);
   FD_POST_FORMULA_DECLINED: nothing done, the front end's turn, for any
   formula whose posting would not stand for the front end's: every
   comparison's sides linear over variables and small integers, its merged
   form X - Y against a constant (or one variable with coefficient 1 or
   -1), each variable a domain variable whose bounds are small integers,
   each side's bounds within the range (else the front end decides the
   comparison on the whole sum), and for #= and #\= each side a variable
   plus a constant and not both lone variables (but for X #\= Y as a
   side of a disjunction, whose equation is never told); each 0/1 variable a plain
   variable or one kept to 0..1, in no comparison of the formula. */
long prolog_fd_post_formula_vrenv_multi_vr(VREnv *env, VR_term_ref formula);

#endif
