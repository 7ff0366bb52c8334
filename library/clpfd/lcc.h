/* lcc.h: the global constraint local_cardinality/2, the counting flavour
 * of global_cardinality (posted for consistency(local) or
 * consistency(value)).
 *
 * The same relation as global_cardinality/3 (each variable takes a key;
 * Count_k is the number of variables taking key k), filtered on the
 * variable-value network of gcc.h without flows: each count lies between
 * the variables fixed to its value and those that can take it, and
 * against the other counts; a value whose count needs every candidate
 * takes them all; a value whose count is full leaves the variables not
 * fixed to it.  A variable left without a value fails the constraint.
 *
 * State f(NVars, NVals, Xs, Pairs, Handle, Stamp): the active counts
 * (rewritten by every run), the variables and the key-sorted
 * Key-(Count-Attr) pairs (read at the first run, then []).
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_lcc/3.
 */
#ifndef TRELIX_CLPFD_LCC_H
#define TRELIX_CLPFD_LCC_H

#include "globals.h"

void prolog_fd_lcc_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
