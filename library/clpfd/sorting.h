/* sorting.h: the global constraint sorting/3.
 *
 * sorting(Xs, Ps, Ys): Ys is Xs sorted in ascending order and Ps the
 * permutation that does it: Xi = Y(Pi), Ps a permutation of 1..n and
 * Y1 =< ... =< Yn.  Bounds reasoning only: only the bounds of the three
 * lists move, never a value inside a domain.
 *
 * State f(XPairs, PPairs, YPairs, N, Dropped, YOffset, Handle, Stamp):
 * the three X-Attribute lists (read at the first run, then []), N the
 * length, Dropped the X's settled behind the active prefix, YOffset the
 * first Y position not yet settled.  The window of active Y positions is
 * YOffset .. YOffset + N - Dropped - 1; it lives in the State so that
 * backtracking restores it.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_sorting/3.
 */
#ifndef TRELIX_CLPFD_SORTING_H
#define TRELIX_CLPFD_SORTING_H

#include "fd_state.h"

void prolog_fd_sorting_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
