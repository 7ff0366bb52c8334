/* bc_alldiff.h: the global constraint bc_alldiff/1, the bounds-consistent
 * all-different (consistency bound or bounds of all_different/2).
 *
 * State f(Pairs, Dropped, On, Handle, Stamp): Pairs the X-Attribute list
 * (read at the first run, then []); Dropped the variables retired behind
 * the active prefix; On the event its daemons wait for.  Only bounds
 * change.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_bc_alldiff/3, the daemons on the variables.
 */
#ifndef TRELIX_CLPFD_BC_ALLDIFF_H
#define TRELIX_CLPFD_BC_ALLDIFF_H

#include "fd_state.h"

void prolog_fd_bc_alldiff_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
