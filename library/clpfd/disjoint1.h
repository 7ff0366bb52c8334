/* disjoint1.h: the global constraint disjoint1/1,2.
 *
 * disjoint1(Items, Options): each item has an origin S and a length D;
 * no two items of positive length overlap (an item whose length is 0 or
 * less occupies nothing and takes no part).  Options may close the axis
 * into a circle between two borders (wrap) and ask for gaps between items
 * of given types (margins: an item of type T1 followed by one of type T2
 * ends at least Amount before the other starts).  The items become tasks
 * of unit height for the unary-resource filtering of the discrete-resource
 * engine (discrete.h), with two more copies per item, shifted by one
 * period either way, on a circular axis; the margins are pruned beside it,
 * to a common fixpoint.
 *
 * State f(NItems, opt(Flags, LBorder, RBorder, Margins), Items, NTargets,
 * NSources, Handle, Stamp): Items the list of item(S-SA, D-DA, Type) (read
 * at the first run, then []), Type a small integer (the front end numbers
 * the user's type terms); Margins the list of margin(T1, T2, Amount), T1
 * and T2 such numbers, Amount a small integer of at least 0 or High-Low
 * for High * 2^24 + Low (the amounts beyond the small integers; sup is
 * 2^30 - 1); LBorder and RBorder the wrap borders (small integers, with
 * Flags bit 2); NTargets and NSources the sizes of the active prefix of
 * the items (targets: not fixed; sources: fixed, still near a target).
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_disjoint1/3.
 */
#ifndef TRELIX_CLPFD_DISJOINT1_H
#define TRELIX_CLPFD_DISJOINT1_H

#include "fd_state.h"

void prolog_fd_disjoint1_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
