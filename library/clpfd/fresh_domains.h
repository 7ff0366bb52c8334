/* fresh_domains.h: the short path of in/2, in_set/2 and domain/3 for a
 * variable that is not constrained yet and a domain given in full.
 *
 * Each built-in either does the whole call or nothing: it succeeds having
 * made the domains, or fails having changed nothing, and module clpfd then
 * runs the general front end (argument checks and their errors, telling,
 * the propagation context).  They take the short path only where that
 * front end would do no more than give each variable its first domain:
 * the variables plain unbound ones (no attribute of any module, no goal),
 * or small integers inside the domain for in/2 and in_set/2, and the
 * domain well-formed, made of small integers, inf and sup, and not empty.
 * The attribute written is the one the front end's telling leaves (a
 * one-value domain binds the variable, as the telling does), and the
 * pruning is counted as it counts it.
 *
 * Callers: module clpfd (lib.pl, and the clauses expand.pl compiles).
 */
#ifndef TRELIX_CLPFD_FRESH_DOMAINS_H
#define TRELIX_CLPFD_FRESH_DOMAINS_H

#include "fd_state.h"

/* $fd_in_fresh(X, Set): X in the FD set Set. */
void prolog_fd_in_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref set);
/* $fd_in_range_fresh(X, Range): X in the range term Range (an integer,
   A..B, {I1,...,In}, R1 \/ R2, R1 /\ R2, \R). */
void prolog_fd_in_range_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref range);
/* $fd_in_interval_fresh(X, Min, Max): X in Min..Max (small integers, inf
   or sup), the set never built. */
void prolog_fd_in_interval_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref min, VR_term_ref max);
/* $fd_in_interval_status(X, Min, Max, S): the same, answering S =
   FD_POST_DONE when done and FD_POST_NOT_FRESH, having done nothing, where
   $fd_in_interval_fresh/3 would fail (post_results.h), so that a compiled
   clause dispatches on S with no choicepoint. */
long prolog_fd_in_interval_status_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref min, VR_term_ref max);
/* $fd_domain_fresh(Vars, Min, Max): every element of the proper list Vars
   in Min..Max. */
void prolog_fd_domain_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref vars, VR_term_ref min, VR_term_ref max);

#endif
