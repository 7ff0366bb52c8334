/* lex_side.h: the side constraints that lex_chain/2 can put on every
 * tuple: among(Least, Most, Set) (between Least and Most of its values lie
 * in Set) and increasing (its values strictly increase).
 *
 * The chain (lex.cpp) calls the repair when it computes bound vectors, the
 * pruning after it has pruned a tuple between its bound vectors, the
 * entailment test when every pair of the chain is entailed and the
 * daemon's test when a change kept the tuple's bound vectors.
 *
 * A variable is "in" when its domain lies inside Set, "out" when it meets
 * no value of Set, and undecided otherwise.
 */
#ifndef TRELIX_CLPFD_LEX_SIDE_H
#define TRELIX_CLPFD_LEX_SIDE_H

#include <cstdint>

#include "lex.h"

namespace lexc {

/* Moves vec to the nearest vector of tuple t's domains in the repair
   direction (ubp 0: up, the smallest vector at least vec; 1: down, the
   largest at most vec) that meets the side constraints named by side
   (LEX_AMONG, LEX_INCREASING).  False when there is none. */
bool repair_among(lexc_data *d, int side, int ubp, std::int32_t *vec, dvar *t);

/* The side constraints' pruning of tuple t (bound vectors lb and ub, the
   prefix before limit following one of them).  -1 when a domain becomes
   empty, else 0. */
int prune_side(VREnv *env, worker *w, lexc_data *d, dvar *t, const std::int32_t *lb, const std::int32_t *ub,
               int limit);

/* Every vector of t's domains meets the side constraints. */
bool entailed_among(VREnv *env, worker *w, lexc_data *d, dvar *t);

/* For tuple i, whose bound vectors a change kept: the side constraints'
   pruning may find something.  Allocates nothing (called by the daemon). */
bool prunable_among(VREnv *env, worker *w, lexc_data *d, int i, dvar *t);

} // namespace lexc

#endif
