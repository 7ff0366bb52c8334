/* sum3.h: the equation of three unit terms, Cx*X + Cy*Y + Cz*Z = Rhs with
 * each C 1 or -1 (X + Y = Z, D = Y - X), as one compact item run from
 * queue 0 like the difference items.
 *
 * The item, of the compact sums' arity 10 (item_kinds.h):
 *     'x+y+z='(X, Y, StatusMutable, Ent, Z, Cx, Cy, Cz, Rhs, Source)
 * linked into minmax(X), minmax(Y) and minmax(Z).  A run narrows each
 * term to what the others' bounds leave it until none moves (reading the
 * narrowed domains, holes included, at each turn), writes back each
 * changed variable once, and is entailed once every term is fixed, or once
 * one is and the other two must be equal (opposite coefficients, nothing
 * left on the right), which it makes them by unifying them.  That is the
 * bounds fixpoint the linear item reaches on such a sum; the linear item
 * unifies such a pair too, but only in a run its daemons give it (a bound
 * moved past a slack), where the item unifies in any run that finds the
 * pair: the same domains or smaller ones (the pair's intersection), never
 * weaker.  Where a variable occurs twice (two sides unified), the run
 * goes round again until its own writes move nothing.  Every bound is a
 * small integer from posting on (bounds only narrow), so nothing
 * overflows.
 *
 * The run is the compact sums' (sum_items.h) over the narrowings of
 * sum_bounds.h.
 *
 * Callers: $fd_post_linear_form (sum_form.cpp), the reified sums'
 * auxiliaries (formulas.cpp) and the propagation loop.
 */
#ifndef TRELIX_CLPFD_SUM3_H
#define TRELIX_CLPFD_SUM3_H

#include "fd_state.h"
#include "indexical_interpreter.h"
#include "item_kinds.h"

/* Heap words fd_post_sum3 may take: the item and three links (each may
   copy a $fdlists/7 term). */
constexpr long FD_SUM3_ROOM = 14 + 3 * 13;

/* Posts the item for the terms k[i]*x[i] (k 1 or -1, x distinct domain
   variables of last attributes a[i], every bound a small integer) and
   rhs, for source.  The room is the caller's.  True when a first run may
   prune or decide something: a propagation context is then open with the
   item queued (the caller runs evaluate/0); false when the bounds are
   already the run's fixpoint and nothing is fixed, which at_fixpoint
   tells without a look at the domains. */
bool fd_post_sum3(VREnv *env, worker *w, const TAGGED *k, const TAGGED *x, const TAGGED *a, TAGGED rhs,
                  TAGGED source, bool at_fixpoint);

/* Runs the item in argument register 0 once. */
ix_result fd_run_sum3(VREnv *env, worker *w);

#endif
