/* difference.h: the native propagators of the binary difference
 * constraints X =< Y + C (bounds), X = Y + C (domains, holes kept) and
 * X \= Y + C (value elimination once one side is fixed), and their posting.
 *
 * One compact item per constraint, of arity 6 (item_kinds.h):
 *     Op(X, Y, StatusMutable, Ent, C, Source)
 * Op the functor 't=<u+c'/6, 't=u+c'/6 or 't\=u+c'/6, C a small integer,
 * Source the user's constraint an overflow names (anything else: the
 * three-argument goal of the old indexical definitions).  An X \= Y + C
 * item never overflows: its last argument holds [], or, when later
 * postings of X \= Y + C' or Y \= X + C' were merged into it (posted
 * over the same two variables, neither fixed, while it was the newest
 * item of both val lists, live and made since the newest choicepoint),
 * their offsets C' of X - Y, newest first; it then stands for every one
 * of those constraints: a run with a side fixed removes each offset's
 * value from the other side as that constraint's own item would, one
 * after the other, and one variable on both sides fails when any offset
 * is 0.  Each val list counts the merged constraints as links (lists'
 * Count, fd_degree/2).  Status and Ent
 * sit where every item kind keeps them; the item is linked at posting into
 * min(X) and max(Y) (=<), dom(X) and dom(Y) (=), or val(X) and val(Y)
 * (\=, one []-Item pair for both), and the loop runs it from queue 0 like
 * an indexical item.  A run prunes both sides, never wakes itself (its
 * tells filter its own Ent: one run reaches the constraint's own
 * fixpoint) and is entailed once a side is fixed, exactly when the pair of
 * indexicals it replaces would be.  Woken from one side while queued from
 * the other, it is queued at the front again (wake_item in
 * propagation.cpp), as that side's indexical would have been.
 *
 * Callers: module clpfd (post_difference/5, the compiled clauses) and the
 * propagation loop.
 */
#ifndef TRELIX_CLPFD_DIFFERENCE_H
#define TRELIX_CLPFD_DIFFERENCE_H

#include "fd_state.h"
#include "indexical_interpreter.h"
#include "item_kinds.h"

/* $fd_post_difference(Op, X, Y, C, Source, Result): X - Y Op C, Op one of
   =<, >=, =, \=.  Result (post_results.h) FD_POST_DONE: posted, nothing
   to propagate; FD_POST_QUEUED: a context was opened with work queued
   (the caller runs evaluate/0); FD_POST_UNIFY: Op is = and C 0 (the
   caller unifies X and Y); FD_POST_BAD_ARGUMENT: an argument is of the
   wrong kind (the caller raises the error); FD_POST_AS_LINEAR: Op is >=
   and -C is no small integer (the caller posts the linear form). */
long prolog_fd_post_difference_vrenv_multi_vr(VREnv *env, VR_term_ref op, VR_term_ref x, VR_term_ref y,
                                              VR_term_ref c, VR_term_ref source);
/* $fd_post_difference_unbound(Op, X, Y, C, Source, Result): the same for X
   and Y distinct unbound variables and C a small integer, the compiled
   clauses' case.  For Op \= with a side a small integer it does what the
   front end would, with no item: two integers compared (DONE, or a
   failure); the other side's finite domain without the value (DONE when
   it holds none, QUEUED with the wake-up queued, a failure when it is
   that value alone).  For any other arguments (a side with no domain or
   an infinite one among them) it does nothing and answers
   FD_POST_NOT_UNBOUND (the clause then takes the front end).  It is a call of its own, not
   the condition of an if-then-else: a choicepoint made just before it
   would have every link copy the lists it extends. */
long prolog_fd_post_difference_unbound_vrenv_multi_vr(VREnv *env, VR_term_ref op, VR_term_ref x, VR_term_ref y,
                                                      VR_term_ref c, VR_term_ref source);

/* Runs the difference item in argument register 0 once, as run_indexical
   runs an ix/7 item: an overflow sets the state's flag. */
ix_result fd_run_difference(VREnv *env, worker *w);

/* fd_run_difference for item, the X \= Y + C item in argument register 0
   (the loop's path for that kind, with no dispatch on the kind). */
ix_result fd_run_difference_ne(VREnv *env, worker *w, TAGGED item);

/* fd_run_difference_ne for item, taken by the loop from slot taken_from
   of queue 0's front and live, and then for every further X \= Y + C
   item the loop's inline step would take next (the front of queue 0,
   with no daemon waiting, nothing queued below it and no event pending),
   the dead ones skipped as the loop skips them: the loop's own steps
   without its dispatch.  Stops at the first run that does not succeed
   or raises (its answer, the exception pending), or when the next step
   is anything else (IX_SUCCEEDED). */
ix_result fd_run_difference_ne_front(VREnv *env, worker *w, TAGGED item, int taken_from);

/* The reified difference items: B <=> X =< Y + C (kind le) and
   B <=> X = Y + C, or its negation when Neg is 1 (kind eq), each one item
       Op(X, Y, StatusMutable, Ent, C, B, Neg, Source)
   of arity 8 (item_kinds.h), Op 'b<=>t=<u+c'/8 or 'b<=>t=u+c'/8, C a small
   integer, B a 0/1 domain variable or 0 or 1, linked into minmax(X) and
   minmax(Y) (le) or dom(X) and dom(Y) (eq), and minmax(B), and run from
   queue 0 like the other difference items.  With B fixed a run is the
   difference item's (B = 0 of le: Y =< X - C - 1; of eq, X \= Y + C);
   with B open it fixes B once the domains decide the relation: le on the
   bounds, eq on the domains (disjoint, or both fixed).  They stand for
   what the reification front end posts for a comparison whose merged
   form is X - Y against a constant (an auxiliary variable for a side
   that is not a lone variable, its difference or linear item, and eq_iff,
   le_iff or lt_iff with B as its 0/1 variable) and reach the same
   fixpoint over X, Y and B, given what formulas.cpp checks at posting:
   every bound a small integer and every bound moved by C within the
   range, so that nothing overflows, and eq only where each side of the
   comparison is a variable plus a constant (the auxiliary of such a side
   keeps its variable's holes). */

/* A side of an item: a domain variable's term (its constrained cell) and
   last attribute, or a small integer and 0. */
struct fd_item_side {
  TAGGED term;
  TAGGED attr;
};

/* Heap words that fd_make_reified_difference and fd_make_boolean_le may
   take: the item, and three links (each may copy a $fdlists/7 term). */
constexpr long FD_REIFIED_ITEM_ROOM = 12 + 3 * 11;

/* The reified item over x, y (small integers or domain variables whose
   bounds are small integers) and b, built and linked; *run tells whether
   its first run prunes or decides anything (B fixed, or the relation
   decided).  The room is the caller's. */
TAGGED fd_make_reified_difference(VREnv *env, worker *w, bool eq, fd_item_side x, fd_item_side y, long c, bool neg,
                                  fd_item_side b, TAGGED source, bool *run);

/* The difference item X =< Y + 0 between two 0/1 domain variables, built
   and linked; *run as above.  The room is the caller's. */
TAGGED fd_make_boolean_le(VREnv *env, worker *w, fd_item_side x, fd_item_side y, bool *run);

/* The difference item A = V + C between a new domain variable A whose
   domain is V's values plus C already (so that its run would prune
   nothing) and V (or V = A - C, A and V in the other order), built and
   linked, for source; the room is the caller's. */
TAGGED fd_make_offset_eq(VREnv *env, worker *w, fd_item_side a, fd_item_side v, long c, TAGGED source = atom_nil);

/* The item that at least one of the 0/1 variables bs[0..n-1] (domain
   variables kept to 0..1, or 0 or 1) is 1,
       '#\\/'(Bs, 0, StatusMutable, Ent, 0, 0, 0, 0, [])
   of arity 9 (item_kinds.h), linked into each variable's minmax list and
   run from queue 0: it fails when every one is 0, fixes the last one
   left to 1 when the others are 0, and is entailed once one is 1 (the
   nested bool/4 disjunctions of the general reading propagate the same).
   Built and linked; the room is the caller's (13 + 2n words and a link a
   variable, FD_REIFIED_ITEM_ROOM a side). */
TAGGED fd_make_at_least_one(VREnv *env, worker *w, const fd_item_side *bs, int n);

/* $fd_post_boolean_sum(Op, X, Y, Rhs, Result): X + Y Op Rhs over two
   distinct domain variables kept to 0..1, for Op = with Rhs 1 as the
   difference item X \= Y + 0, for Op >= with Rhs 1 as the at-least-one
   item over X and Y, which propagate on 0/1 variables as the linear item
   does (one fixed fixes the other, or nothing).  Result (post_results.h)
   FD_POST_DONE, FD_POST_QUEUED (the caller runs evaluate/0), or
   FD_POST_NOT_BOOLEAN, having done nothing, for anything else (the
   general posting's turn). */
long prolog_fd_post_boolean_sum_vrenv_multi_vr(VREnv *env, VR_term_ref op, VR_term_ref x, VR_term_ref y,
                                               VR_term_ref rhs);

/* Runs the at-least-one item in argument register 0 once. */
ix_result fd_run_at_least_one(VREnv *env, worker *w);

/* Runs the reified item in argument register 0 once (never overflows). */
ix_result fd_run_reified_difference(VREnv *env, worker *w);

/* The end of a run of the queue-0 item in argument register 0 (of any
   kind but ix/7) that found outcome: -1 a failure (IX_FAILED), else its
   entailment (1) counted and its Ent bound, and its running and queued
   bits cleared, as the difference items' runs end. */
ix_result fd_queue0_run_result(VREnv *env, worker *w, int outcome);

/* What an overflow of the item in argument register 0 names (may build it
   on the heap; register 0 is kept). */
TAGGED fd_difference_culprit(VREnv *env, worker *w);

#endif
