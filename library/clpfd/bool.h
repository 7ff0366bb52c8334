/* bool.h: the Boolean connective Z = Op(X, Y) for three 0/1 domain
 * variables and one of eight Boolean operators (codes 0..7: and, and-not,
 * nand, or, or-not, nor, xor, equivalence), in two forms that share one
 * decision table (bool.cpp): every run is one look-up by the operator and
 * the states of X, Y and Z.
 *
 * The compact item, which bool/4 (bool.pl) posts:
 *     iff(X, Y, StatusMutable, Ent, Z, Op, 0, 0, 0, 0, 0)
 * of arity 11 (item_kinds.h), linked into the minmax lists of its
 * variables (a 0/1 variable's bounds move only as it is fixed) and run
 * from queue 0 like the difference items: it reads the three states from
 * the dom words, fixes what the table says with the value tell, never
 * wakes itself, and is entailed where the table says so.
 *
 * The global constraint bool/4, state bool(X-XA, Y-YA, Z-ZA, Op, Handle,
 * Stamp), no data block and no daemons, for a caller of fd_global/3 and
 * the foreign predicate $fd_bool/3.
 *
 * Both are only correct for X, Y and Z over 0..1 and Op 0..7, which the
 * wrapper and the posting check.
 * Callers: bool.pl, the propagation loop (the item's runs, and the global
 * constraint's through clpfd::pred_table).
 */
#ifndef TRELIX_CLPFD_BOOL_H
#define TRELIX_CLPFD_BOOL_H

#include "fd_state.h"
#include "indexical_interpreter.h"

void prolog_fd_bool_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

/* $fd_post_bool(Op, X, Y, Z, Result): the compact item for Z = Op(X, Y),
   posted and queued for its first run in a new context (Result
   FD_POST_QUEUED: the caller runs evaluate/0), or FD_POST_NOT_BOOLEAN,
   having done nothing, when Op is no code 0..7 or an argument is neither
   0, 1 nor a domain variable kept to 0..1. */
long prolog_fd_post_bool_vrenv_multi_vr(VREnv *env, VR_term_ref op, VR_term_ref x, VR_term_ref y, VR_term_ref z);

/* Runs the connective item in argument register 0 once (never overflows). */
ix_result fd_run_bool(VREnv *env, worker *w);

#endif
