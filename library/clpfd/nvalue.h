/* nvalue.h: the global constraint nvalue/2.
 *
 * nvalue(N, Xs): the domain variable N is the number of distinct values
 * taken by the variables Xs.  State f(N-NAttr, Pairs, NVarsActive,
 * NValsActive, Handle, Stamp): Pairs the X-Attribute list (read at the
 * first run, then []); the two counts the lengths of the block's active
 * prefixes of variables and values (0 from the front end), rewritten at
 * the end of every run, so that backtracking to an older State finds
 * exactly the variables and values active then.
 *
 * The block keeps the bipartite graph of variables and values (the union
 * of the domains at the first run) with a matching.  N lies between a
 * lower bound (the values that fixed variables take, plus a greedy cover
 * of ordered value intervals or a greedy independent set of variables with
 * disjoint domains) and the size of a maximum matching; once N is fixed at
 * one of these bounds, the values that no solution can use go.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_nvalue/3.
 */
#ifndef TRELIX_CLPFD_NVALUE_H
#define TRELIX_CLPFD_NVALUE_H

#include "globals.h"

void prolog_fd_nvalue_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
