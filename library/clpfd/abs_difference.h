/* abs_difference.h: |X - Y + C| = Z as one compact item, run from queue 0
 * like the three-term equations.
 *
 * The item, of the three-term equations' arity 10 (item_kinds.h), told
 * from theirs by its functor:
 *     '|x-y+c|=z'(X, Y, StatusMutable, Ent, Z, C, 0, 0, 0, Source)
 * linked into dom(X), dom(Y) and dom(Z) of its variable sides (a side may
 * be an integer).  A run makes the three domains domain consistent in one
 * pass over Z's values: X keeps the x with some y in Y and z in Z such
 * that x - y + C = z or -z, Y likewise, Z the z reached.  X's and Y's
 * values are read into 64-bit masks, so the posting takes only sides whose
 * bounds span at most 64 values, and whose difference plus C, with its
 * absolute value, lies within the range; bounds only narrow, so that holds
 * for good, and nothing here overflows.  Any other binding is declined at
 * posting, having done nothing, and the front end posts its general
 * network (an auxiliary for the difference and '|x|=y').
 *
 * Callers: part_into/5 (arith.pl) and the compiled clauses (expand.pl)
 * through $fd_post_abs_difference, and the propagation loop.
 */
#ifndef TRELIX_CLPFD_ABS_DIFFERENCE_H
#define TRELIX_CLPFD_ABS_DIFFERENCE_H

#include "fd_state.h"
#include "indexical_interpreter.h"

/* $fd_post_abs_difference(X, Y, C, Z, Source, Result): |X - Y + C| = Z for
   the user's constraint Source.  Result (post_results.h) FD_POST_QUEUED,
   the item posted and its first run queued in a new context (the caller
   runs evaluate/0), or FD_POST_ABS_DECLINED, nothing done. */
long prolog_fd_post_abs_difference_vrenv_multi_vr(VREnv *env, VR_term_ref x, VR_term_ref y, VR_term_ref c,
                                                  VR_term_ref z, VR_term_ref source);

/* Runs the item in argument register 0 once. */
ix_result fd_run_abs_difference(VREnv *env, worker *w);

#endif
