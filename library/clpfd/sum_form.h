/* sum_form.h: the native reading of a linear arithmetic constraint built at
 * run time into its merged form (see sum_form.cpp).
 *
 * Caller: module clpfd, arith_rel/4 (arith.pl), before its general reading.
 */
#ifndef TRELIX_CLPFD_SUM_FORM_H
#define TRELIX_CLPFD_SUM_FORM_H

#include "fd_state.h"

/* $fd_linear_form(L, R, Terms, C, Result): L - R as the list Terms of
   K*X, each unbound variable once in order of first occurrence, no K zero,
   plus the constant C, exactly as the general reading (linearize/8 and
   merge_terms/4) gives them; Result 1.  Result 0, having bound nothing,
   for every term the general reading must see: anything but unbound
   variables, small integers, +/2, -/2, -/1 and products with a factor free
   of variables, or a coefficient or constant past the small integers. */
long prolog_fd_linear_form_vrenv_multi_vr(VREnv *env, VR_term_ref l, VR_term_ref r, VR_term_ref terms,
                                          VR_term_ref c);

#endif
