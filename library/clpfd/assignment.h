/* assignment.h: the global constraint assignment/2 (Xs and Ys, values
 * 1..n, are inverse permutations: Xi = j exactly when Yj = i), domain
 * consistent on both lists, with an optional single-circuit check and an
 * optional cost (assignment_cost.h).
 *
 * State f(XPairs, YPairs, Dropped, Flags, Cost, CostBase, Handle, Stamp):
 * the two X-Attribute lists (read at the first run, then []); Dropped the
 * pairs retired behind the block's active prefixes; Flags bit 0 the
 * circuit check, bit 1 a cost; Cost [] or cost(Var, Attribute, Matrix)
 * (then []); CostBase the cost of the retired pairs.  The Handle becomes 0
 * at entailment, which tells the cost-feedback constraints that the block
 * is gone.
 *
 * The block is all_distinct's (alldistinct.h): X vertices 0 .. n-1, Y
 * vertices n .. 2n-1, each Y a value vertex and a variable too.
 *
 * Callers: the propagation loop through clpfd::pred_table and the foreign
 * predicate $fd_assignment/3.
 */
#ifndef TRELIX_CLPFD_ASSIGNMENT_H
#define TRELIX_CLPFD_ASSIGNMENT_H

#include "dvar.h"
#include "fd_state.h"
#include "globals.h"

void prolog_fd_assignment_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
