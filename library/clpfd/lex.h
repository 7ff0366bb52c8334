/* lex.h: the global constraint lex_chain/2, a chain of equally long
 * vectors in non-decreasing (or, strict, increasing) lexicographic order,
 * and the block it shares with its side constraints (lex_side.h).
 *
 * State state(Tuples, NTuples, NVars, Flags, Among, Done, Handle, Stamp):
 * Tuples the vectors as lists of X-Attribute pairs (read at the first run,
 * then []); Flags bit 1 strict, 2 among, 4 increasing; Among is
 * among(Least, Most, Set) or []; Done a list of NTuples variables, the
 * i-th bound to 1 once the pair (tuple i, tuple i+1) needs no more work
 * (decided, or handed over to one posted arithmetic constraint).
 *
 * Variable k = i * nvars + j is position j of tuple i; its global
 * references are refbase + 2k (attribute) and refbase + 2k + 1 (variable).
 * Vectors are arrays of nvars plain integers (domains are finite).
 *
 * Every name shared by lex.cpp and lex_side.cpp lives in namespace lexc;
 * the rest stays inside each file.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_lex_chain/3, the daemons on the variables.
 */
#ifndef TRELIX_CLPFD_LEX_H
#define TRELIX_CLPFD_LEX_H

#include <cstdint>

#include "dvar.h"
#include "fd_state.h"
#include "globals.h"

void prolog_fd_lex_chain_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

namespace lexc {

enum : int { LEX_STRICT = 1, LEX_AMONG = 2, LEX_INCREASING = 4 };

struct lexc_data {
  daemon_frame frame; /* lexc_destructor, lexc_daemon */
  VREnv *vrenv;
  VR_globref refbase;
  long stamp; /* the State's stamp after the last run */
  int flags;
  int ntuples, nvars;
  dvar *xvar; /* [ntuples * nvars] */
  /* The among spec, read from the State at the start of every run and of
     every daemon call; among_set points into the heap and is used only
     before the run's first write-back. */
  long least, most;
  TAGGED among_set;
  std::int32_t *lb, *ub;        /* [ntuples * nvars] feasible bound vectors */
  std::int32_t *min_l, *max_l;  /* [nvars] scratch of the increasing side constraint */
  int *state;                   /* [ntuples] pair (i, i+1) done; the last tuple always */
  int *stack;                   /* [ntuples * nvars] variables the pairwise automaton moved */
  int top;
  int *limit;                   /* [ntuples] see prune_between */
  int *first;                   /* [ntuples] first position where lb and ub differ */
  int *posts;                   /* [3 * ntuples] x, y, c of the arithmetic constraints to post */
  int nposts;
};

inline dvar *tuple_of(lexc_data *d, int i) { return d->xvar + static_cast<long>(i) * d->nvars; }
inline std::int32_t dmin(const dvar *x) { return static_cast<std::int32_t>(GetSmall(x->min)); }
inline std::int32_t dmax(const dvar *x) { return static_cast<std::int32_t>(GetSmall(x->max)); }
inline bool holds(dvar *x, long v) { return dvar_contains_value_t(x, MakeSmall_checked(v)); }
/* The next domain value above (below) v; 2147483647 (-2147483647) when none. */
inline long next_above(dvar *x, long v) { return dvar_successor_l(x, v); }
inline long next_below(dvar *x, long v) { return dvar_predecessor_l(x, v); }
constexpr long NO_ABOVE = 2147483647L;
constexpr long NO_BELOW = -2147483647L;

/* The smallest vector of tuple t's domains (nvars views) that is at
   least c (greater when strict), moved up to satisfy the side constraints
   named by side (flags bits 2 and 4) into dst: -1 when none, 1 when it
   differs from c, else 0.  adjust_vector_down is the mirror. */
int adjust_vector_up(lexc_data *d, int strict, int side, const std::int32_t *c, std::int32_t *dst, dvar *t);
int adjust_vector_down(lexc_data *d, int strict, int side, const std::int32_t *c, std::int32_t *dst, dvar *t);

} // namespace lexc

#endif
