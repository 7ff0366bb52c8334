/* assignment_cost.h: the cost reasoning of assignment/3 with the option
 * cost(Var, Matrix): Var = sum of Matrix[i][Xi].
 *
 * A run solves the least and the greatest weighted assignment over the
 * current domains (Hungarian method), bounds Var by the two optima, and
 * computes for every remaining value its regret: how much the optimum
 * worsens when that value is forced (reduced cost plus the shortest
 * alternating cycle through it).  Values whose regret leaves Var's
 * interval go; the regrets stay for the cost-feedback constraints
 * assignment_helper/2, one per Xi, which tighten Var when Xi is fixed.
 * With the circuit flag, Var's bounds move further by the least regret
 * that lets the rows be one circuit.
 *
 * Costs, optima, duals, distances and regrets are 64-bit; COST_INF stands
 * for "no such value" and is never added to.  Bounds written back to Var
 * saturate at the ends of the small integers.
 *
 * The two files of assignment share their names through namespace assign.
 */
#ifndef TRELIX_CLPFD_ASSIGNMENT_COST_H
#define TRELIX_CLPFD_ASSIGNMENT_COST_H

#include <cstdint>

#include "alldistinct.h"

void prolog_fd_assignment_helper_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state,
                                                VR_term_ref actions);

namespace assign {

constexpr std::int64_t COST_INF = INT64_C(1) << 60;

/* The cost analysis of one assignment instance (all_dist_data::cost). */
struct cost_data {
  int n;                  /* pairs at posting */
  int ntargets;           /* n': rows (and columns) of the last analysis */
  int *row_of;            /* [n] X index -> row of the last analysis, -1 none */
  int *col_of;            /* [n] Y index -> column, -1 none */
  int *row_var;           /* [n] row -> X index */
  int *col_var;           /* [n] column -> Y index */
  std::int64_t *matrix;   /* [n*n] row i, column j: the cost of Xi = j+1 */
  std::int64_t *regret[2];/* [n'*n'] per direction: 0 least, 1 greatest */
  std::int64_t optcost[2];/* least and greatest total, dropped pairs included */
  std::int64_t min_regret[2]; /* smallest positive regret (COST_INF when none) */
  /* Per direction, the last analysis's optimal duals and matching by
     variable index, to start the next one from while the domains have
     only narrowed (warm). */
  std::int64_t *dual_u[2];/* [n] X index -> row dual */
  std::int64_t *dual_v[2];/* [n] Y index -> column dual */
  int *match[2];          /* [n] X index -> Y index (value - 1) matched */
  bool warm;
};

/* A cost analysis for n pairs, from the library's allocator. */
cost_data *cost_alloc(VREnv *env, int n);

/* The whole cost reasoning of one run of the assignment block d (the cost
   variable's view is d->dv[2n]); costbase: the cost of the dropped pairs.
   Narrows the views (setting d->pruned); false on failure. */
bool cost_filter(VREnv *env, all_dist_data *d, worker *w, std::int64_t costbase);

/* The tagged bounds lo..hi (saturated) Var may be restricted to from the
   exact 64-bit interval [lo, hi]. */
void cost_bounds(std::int64_t lo, std::int64_t hi, TAGGED *tlo, TAGGED *thi);

} // namespace assign

#endif
