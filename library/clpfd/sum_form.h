/* sum_form.h: the native reading of a linear arithmetic constraint built at
 * run time into its merged form (see sum_form.cpp).
 *
 * Callers: module clpfd, arith_rel/4 (arith.pl), before its general reading,
 * and form_post/5 there, before the general posting; formulas.cpp, for the
 * sides of a reified comparison.
 */
#ifndef TRELIX_CLPFD_SUM_FORM_H
#define TRELIX_CLPFD_SUM_FORM_H

#include <cstdint>
#include <vector>

#include "fd_state.h"

/* A term K*X of a merged form: X an unbound heap variable. */
struct fd_form_term {
  TAGGED var;
  std::int64_t k;
};

/* L - R read and merged as $fd_linear_form reads it: terms (each variable
   once, in order of first occurrence, no K zero, every K a small integer)
   and the constant *c (a small integer), and appended to *read, when
   given, every variable the expressions hold (those whose terms cancel or
   have a factor 0 too); false, nothing read, for what that reading hands
   over. */
bool fd_read_linear_form(VREnv *env, worker *w, TAGGED l, TAGGED r, std::vector<fd_form_term> &terms, std::int64_t *c,
                         std::vector<TAGGED> *read = nullptr);

/* $fd_linear_form(L, R, Terms, C, Result): L - R as the list Terms of
   K*X, each unbound variable once in order of first occurrence, no K zero,
   plus the constant C, exactly as the general reading (linearize/8 and
   merge_terms/4) gives them; Result 1.  Result 0, having bound nothing,
   for every term the general reading must see: anything but unbound
   variables, small integers, +/2, -/2, -/1 and products with a factor free
   of variables, a coefficient or constant past the small integers, or a
   cyclic side. */
long prolog_fd_linear_form_vrenv_multi_vr(VREnv *env, VR_term_ref l, VR_term_ref r, VR_term_ref terms,
                                          VR_term_ref c);

/* $fd_post_linear_form(Terms, Op, Code, Rhs, Source, Result): the merged
   form Terms (K*X, as above) Op Rhs posted as the linear item that
   post_linear_pairs/7 would post for Source, Code Op's relation code
   (1 =<, 2 >=, 3 =, 4 \=); Result 1, the propagation left to the caller's
   evaluate.  An equation of three terms whose Ks are 1 or -1 is posted as
   the compact item of sum3.h instead: Result 2 where its bounds are its
   fixpoint already and no term is fixed (nothing to run, no propagation
   opened), else 1.  Result 0, having done nothing, unless the form has three
   terms or more, each K a small integer other than 0 and X an unbound
   variable, the Ks no common factor and Rhs a small integer, and, for an
   equation, the sums fit a word for the item's life (see linear_variant/4),
   where one new plain variable among them first takes the values the
   others leave it (D #= Y - X with D new), as linear_variant/4 narrows it.
   Callers: form_post/5 (arith.pl), the compiled sums (expand.pl), and
   formulas.cpp for a side's auxiliary. */
long prolog_fd_post_linear_form_vrenv_multi_vr(VREnv *env, VR_term_ref terms, VR_term_ref op, long code,
                                               VR_term_ref rhs, VR_term_ref source);

/* $fd_post_arith(Rel, L, R, Goal, Source, Answer): the arithmetic
   constraint Goal, L Rel R (Rel one of =, \=, <, =<, >, >=), posted as
   arith_rel/4 posts it when $fd_linear_form reads it: a difference X - Y
   Op C as post_difference/5 posts it for Goal (Answer done, or queued
   for the caller's evaluate under its catch), a form of three terms or
   more as $fd_post_linear_form posts it for Source (queued).  Answer
   arith_declined, having done nothing the caller can see, for every other
   form and binding: the front end's turn. */
long prolog_fd_post_arith_vrenv_multi_vr(VREnv *env, VR_term_ref rel, VR_term_ref l, VR_term_ref r, VR_term_ref goal,
                                         VR_term_ref source);

/* $fd_post_offset_unbound(Op, X, Y, C, Source, Answer): as
   $fd_post_difference_unbound (difference.h), and for X = Y + C where one
   side is a new plain variable and the other a domain variable of one
   interval (U #= Q + 1, U new), the item posted and the new variable
   given the other's values shifted, as the item's first run would give
   them: Answer done, nothing left to run. */
long prolog_fd_post_offset_unbound_vrenv_multi_vr(VREnv *env, VR_term_ref op, VR_term_ref x, VR_term_ref y,
                                                  VR_term_ref c, VR_term_ref source);

#endif
