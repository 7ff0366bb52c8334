/* linsum.h: a short linear sum Σ Ci*Xi Op Rhs (Op =<, >= or =, three to
 * FD_LINSUM_MAX_TERMS terms) as one compact item run from queue 0, in
 * place of the linear global constraint (linear.cpp) with its block and
 * a daemon per variable.
 *
 * The item, of the three-term equations' arity (item_kinds.h), told from
 * theirs by its functor:
 *     sum(Terms, Op, StatusMutable, Ent, Rhs, Source, Units, Twice, 0, 0)
 * Terms is sum(C1, X1, ..., Cn, Xn), Op 1 (=<), 2 (>=) or 3 (=),
 * Units 1 when every Ci is 1 or -1 (no divisibility to reason about),
 * else 0, Twice 1 when the posting was given one variable in two terms
 * (no reading merged them), else 0; the last two arguments fill the
 * arity.  (sum: the atom of sum/3, already there; a new atom measurably
 * slowed the called postings' look-ups.)  It is linked into minmax(Xi)
 * of every variable.  A run (sum_items.h) reads every term's bounds from
 * its domain and narrows to the fixpoint that the linear item reaches on
 * the same sum (sum_bounds.h): each term within the right-hand side less
 * the others' least (=<) or greatest (>=) sum, its bounds kept on its
 * domain's values; for an equation also the divisibility (the gcd of the
 * unfixed coefficients divides the right-hand side less the fixed terms,
 * and a term whose coefficient is no multiple of the others' gcd m has
 * its bounds moved onto the solutions of c*x ≡ rhs (mod m)).  Then it
 * tells each changed variable once; where a variable occurs twice (two
 * terms unified after posting) it goes round again until its own tells
 * move nothing.  It is entailed once the sum is true whatever values are
 * left (=< and >=) or every term is fixed (=).
 *
 * What the linear item does more and this one does not: making two
 * variables one when an equation is left c*X - c*Y = 0.  An equation with
 * two terms of opposite coefficients is therefore never posted as this
 * item, and neither are \= (a val-list constraint) or a sum whose sums
 * may leave a word (the linear item's multi-word variant).  The posting
 * checks, as for the linear item's single-word variant, that |Rhs| plus
 * every |Ci| times its variable's largest bound magnitude is below 2^30:
 * bounds only narrow, so every sum and product of a run fits a word.
 *
 * Callers: $fd_post_linear_form (sum_form.cpp) and the propagation loop,
 * which tells the item from a three-term equation's by its functor.
 */
#ifndef TRELIX_CLPFD_LINSUM_H
#define TRELIX_CLPFD_LINSUM_H

#include "fd_state.h"
#include "indexical_interpreter.h"
#include "item_kinds.h"

/* The most terms an item takes: the sums of more terms keep the linear
   item, whose slacks a daemon keeps up to date term by term, where the
   item reads every term at each run (measured: a magic series' sums of
   eleven and twelve terms cost more as items). */
constexpr long FD_LINSUM_MAX_TERMS = 10;

/* Heap words fd_post_linsum may take for n terms: the status mutable, the
   item, the terms and n links (each may copy a $fdlists/7 term). */
constexpr long fd_linsum_room(long n) { return 14 + 1 + 2 * n + 13 * n; }

/* Posts the item for the n terms held as triples C, X, A in parts (C a
   small integer other than 0, X an unbound domain variable, A its
   last attribute, the sums within a word as said above), op 1..3 and rhs
   (a small integer), for source.  The room is the caller's.  A
   propagation context is then open with the item queued: the caller runs
   evaluate/0. */
void fd_post_linsum(VREnv *env, worker *w, long n, const TAGGED *parts, int op, TAGGED rhs, TAGGED source);

/* Runs the item in argument register 0 once. */
ix_result fd_run_linsum(VREnv *env, worker *w);

#endif
