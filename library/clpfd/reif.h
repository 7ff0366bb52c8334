/* reif.h: the reified comparisons X in S <=> B, X = Y <=> B and
 * X =< Y <=> B, X < Y <=> B, oneof (Z = X or Z = Y) and abs (Y = |X|),
 * six small global constraints (globals.h) posted by clpfd/reif.pl.
 *
 * State terms (never changed by a run):
 *     in_set_iff(X, XA, Set, B, BA, Handle, Stamp)
 *     eq_iff(X, XA, Y, YA, B, BA, Handle, Stamp)
 *     le_iff(X, XA, Y, YA, B, BA, Handle, Stamp)
 *     lt_iff(X, XA, Y, YA, B, BA, Handle, Stamp)
 *     oneof(X, XA, Y, YA, Z, ZA, Handle, Stamp)
 *     abs(X, XA, Y, YA, Handle, Stamp)
 * Each instance's data block is an arith_data (arith.h): two global
 * references per variable (attribute, then variable), in_set_iff's Set in
 * a fifth, and the caches.  A run prunes once from the domains it finds
 * and gives its outcome (entailed, not yet, failed); the propagation loop
 * runs it again.  Only eq_iff wakes itself (eq_iff_daemon, attached at
 * its first run); the others are re-run through the suspensions of
 * reif.pl.
 *
 * Callers: the propagation loop through clpfd::pred_table, and the
 * foreign predicates $fd_in_set_iff/3, $fd_eq_iff/3, $fd_le_iff/3,
 * $fd_lt_iff/3, $fd_oneof/3 and $fd_abs/3; $fd_post_iff/6 is the short
 * posting of the clauses that expand.pl compiles.
 */
#ifndef TRELIX_CLPFD_REIF_H
#define TRELIX_CLPFD_REIF_H

#include "dvar.h"
#include "fd_state.h"
#include "globals.h"

/* Imposes X = Y given rel, the relation (fdsets.h codes) of X's domain to
   Y's: fixes the one still unbound when that decides it, else unifies the
   two variables; the run's outcome. */
fd_run_outcome tell_eq(VREnv *env, worker *w, Dvar dvx, Dvar dvy, int rel);
/* {-v : v in d} on the number stack (inf and sup swap). */
TAGGED negdom(VREnv *env, worker *w, TAGGED d);
/* eq_iff's daemon: enqueues the constraint when a change may decide it. */
void eq_iff_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global);

/* $fd_post_iff(Constraint, State, Source, Susp, Kind, Decides): posts
   Constraint, eq_iff(X, Y, B) (Kind 0), le_iff(X, Y, B) (1) or
   lt_iff(X, Y, B) (2), with the state term State (its attribute arguments
   unbound, filled here), the source Source and the suspensions Susp, as
   fd_global_internal/6 does, within a propagation context opened here.
   Only for X and Y each a variable or a small integer, B a variable kept
   to 0..1 already, none of the three the same variable; otherwise fails
   having changed nothing.  Decides (post_results.h) is FD_POST_DONE when
   the first run is known to prune nothing (an undecided eq_iff): that run
   has been made here, the context closed, and nothing is left to do; else
   FD_POST_QUEUED, and the caller runs evaluate/0 next, under its catch of
   overflows. */
long prolog_fd_post_iff_vrenv_multi_vr(VREnv *env, VR_term_ref constraint, VR_term_ref state, VR_term_ref source,
                                       VR_term_ref susp, long kind);
/* $fd_post_eq_iff_fresh(Constraint, State, Source, Status): domain([B], 0,
   1) and then the posting of $fd_post_iff/6 for Constraint eq_iff(X, Y, B)
   (no suspensions), in one call, for B a plain variable (no attribute, no
   goal) and X and Y as there.  Status (post_results.h) FD_POST_DONE:
   done, the first run made; FD_POST_IFF_QUEUED: done but for the first
   run, which the caller makes (evaluate/0 under its catch of overflows);
   FD_POST_IFF_NOT_FRESH: not a call this path takes, nothing changed, and
   the caller runs the two goals the general way. */
long prolog_fd_post_eq_iff_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref constraint, VR_term_ref state,
                                                VR_term_ref source);

void prolog_fd_in_set_iff_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);
void prolog_fd_eq_iff_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);
void prolog_fd_le_iff_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);
void prolog_fd_lt_iff_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);
void prolog_fd_oneof_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);
void prolog_fd_abs_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
