/* telling.h: telling a domain variable a smaller domain and waking what
 * the change concerns.
 *
 * The tell functions work on the attribute in argument register 3 and the
 * variable in register 4, which the caller loads; they store the new
 * domain (in place when the dom/4 term, and for one-interval domains its
 * first list cell, is younger than the newest choicepoint, else as a new
 * dom/4 term through fd_update_mutable) and return change bits: 1 domain,
 * 2 lower bound, 4 upper bound, 8 minmax, 16 fixed (val).  fd_told then
 * binds a variable that became fixed (at once, or through queue 5 when it
 * carries other attributes or goals) and wakes the suspension lists the
 * bits select.  A filter is an indexical's Ent that must not be woken, or
 * 0 for none.
 *
 * Callers: the domain-variable write-back, the propagation loop, the
 * indexicals, and module clpfd through the built-ins below.
 */
#ifndef TRELIX_CLPFD_TELLING_H
#define TRELIX_CLPFD_TELLING_H

#include <cstdint>

#include "fd_state.h"

/* Argument registers that the tell functions read. */
constexpr int FD_REG_ATTR = 3;
constexpr int FD_REG_VAR = 4;

/* Size of the domain lo..hi (small integers or inf/sup): a small
   integer below 2^28, else sup. */
TAGGED fd_interval_size(TAGGED lo, TAGGED hi);

int fd_tell_value(VREnv *env, worker *w, TAGGED value);
int fd_tell_interval(VREnv *env, worker *w, TAGGED lo, TAGGED hi, int why);
int fd_tell(VREnv *env, worker *w, TAGGED set);
int fd_tell_unsafe(VREnv *env, worker *w, TAGGED set);
/* Cuts a domain of two intervals or more to lo..hi, bounds within which
   it holds values: no set is built on the number stack, the cut ends
   take new cells and a tail the cut leaves whole is shared. */
int fd_tell_bounds(VREnv *env, worker *w, TAGGED lo, TAGGED hi);
/* Removes value, which the domain holds among other values, from a
   domain of a small size; the change bits (1, 2, 4) for fd_told.  No set
   is built on the number stack: a bound moves, a hole takes new cells up
   to the interval that held the value and shares the rest. */
int fd_tell_without(VREnv *env, worker *w, TAGGED value);
/* fd_tell_without for a caller that holds dm, the attribute's last
   DomMutable (the one whose value is the dom/4 term). */
int fd_tell_without_in(VREnv *env, worker *w, TAGGED dm, TAGGED value);
/* Makes the domain the n >= 2 intervals lo[i] + k .. hi[i] + k
   (ascending, apart, small integers), a part of it: the set is built on
   the heap directly.  The change bits for fd_told. */
int fd_tell_parts(VREnv *env, worker *w, const std::int32_t *lo, const std::int32_t *hi, int n, std::int32_t k);
void fd_told(VREnv *env, worker *w, int why, TAGGED filter);
/* fd_told with the Ent of the item in register 0 as the filter, read only
   when the tell wakes something. */
void fd_told_own(VREnv *env, worker *w, int why);
/* Makes the domain in dom_mutable the one value: 0 when value is not in
   it, else 1. */
int set_singleton(VREnv *env, worker *w, TAGGED value, TAGGED dom_mutable);

/* ---- Built-ins (rows 16, 28, 30, 31 of the resource's table) ---- */

/* $fd_tell(Var, Set, Result) */
long prolog_fd_tell_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref set);
/* $fd_in_set(Var, Set, Init) */
void prolog_fd_in_set_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref set, long init);
/* $fd_in_interval(Var, Min, Max, Init) */
void prolog_fd_in_interval_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref min, VR_term_ref max, long init);
/* $fd_set_singleton(Value, DomMutable) */
void prolog_fd_set_singleton_vrenv_multi_vr(VREnv *env, VR_term_ref value, VR_term_ref dom_mutable);

#endif
