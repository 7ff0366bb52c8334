/* alldiff_posting.h: all_different/1 without options posted in one native
 * call (see alldiff_posting.cpp).
 *
 * Callers: module clpfd, all_different/1 (alldiff.pl).
 */
#ifndef TRELIX_CLPFD_ALLDIFF_POSTING_H
#define TRELIX_CLPFD_ALLDIFF_POSTING_H

#include "fd_state.h"

/* $fd_post_all_different(Xs, State, Source, Result): the item that
   all_different/1 posts for Xs (the constraint the second argument of
   Source, clpfd:all_different(Xs)), State its state(Pairs, 0, _, 0) with
   Pairs unbound, bound here; Result 1, its first run queued for the
   caller's evaluate.  Result 0, having done nothing, unless Xs is a
   proper list of unbound variables and small integers: the front end's
   checks then raise the error. */
long prolog_fd_post_all_different_vrenv_multi_vr(VREnv *env, VR_term_ref xs, VR_term_ref state, VR_term_ref source);

#endif
