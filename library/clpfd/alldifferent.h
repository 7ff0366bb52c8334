/* alldifferent.h: the global constraints all_different/1 (value
 * elimination), circuit/1 and pairing/2.
 *
 * all_different(Xs): no two variables take the same value; each value of a
 * fixed variable leaves the others.  State state(Pairs, Dropped, Handle,
 * Stamp).
 * circuit(Xs): the successor variables X1..Xn (values 1..n, no self-loops:
 * the front end posts both) form one Hamiltonian circuit; chains of fixed
 * successors are followed and the edge that would close a chain early is
 * removed.  State state(Pairs, Dropped, Handle, Stamp).
 * pairing(Xs, Ys): Xi = j exactly when Yj = i.  State state(XPairs, YPairs,
 * Dropped, Handle, Stamp).
 *
 * Pairs are X-Attribute lists, read at the first run and then replaced by
 * []; Dropped counts the variables fixed and retired behind the active
 * prefix of the block's permutation, so backtracking to an older State
 * finds exactly the variables active then.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicates $fd_all_different/3, $fd_circuit/3, $fd_pairing/3.
 */
#ifndef TRELIX_CLPFD_ALLDIFFERENT_H
#define TRELIX_CLPFD_ALLDIFFERENT_H

#include "fd_state.h"

void prolog_fd_all_different_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state,
                                            VR_term_ref actions);
void prolog_fd_circuit_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);
void prolog_fd_pairing_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
