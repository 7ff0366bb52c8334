/* gcc_flow.h: the data block of global_cardinality/3 and the flow
 * operations on it, shared by gcc.cpp (the network, the flows, the run
 * without costs) and gcc_cost.cpp (the cost option and the companion
 * constraint global_cardinality_helper/2).  Not for other callers.
 *
 * A flow is one array m over the vertices (see gcc.cpp).  Without costs
 * the block holds one flow; with costs two, kept apart in mates[0] (a
 * minimum-cost flow) and mates[1] (a maximum-cost flow), and `mate` points
 * at the one the flow operations below work on (use_flow).  Every flow is
 * always a flow of the current lists: an edge leaves the lists only after
 * its unit is cancelled in every flow.
 */
#ifndef TRELIX_CLPFD_GCC_FLOW_H
#define TRELIX_CLPFD_GCC_FLOW_H

#include <cstdint>

#include "gcc.h"

namespace card {

/* State f(NVars, NVals, Xs, Pairs, CostFlag, CostSpec, Accum, Handle,
   Stamp): the active counts (rewritten by every run), the variables and
   the key-sorted Key-(Count-Attr) pairs (read at the first run, then []),
   the cost flag (0 or 1), [] or cost(Cost, CostAttr, Matrix) (read at the
   first run, then []), Accum 0 (kept 0: see gcc_cost.cpp). */
enum : int { S_NVARS = 1, S_NVALS = 2, S_XS = 3, S_PAIRS = 4, S_COSTFLAG = 5, S_COSTSPEC = 6, S_ACCUM = 7,
             S_HANDLE = 8, S_STAMP = 9, S_ARITY = 9 };

struct cost_part; /* gcc_cost.cpp */

struct gcc_graph {
  daemon_frame frame; /* gcc_destructor; no daemon */
  VREnv *vrenv;
  long stamp; /* the State's stamp after the last run */
  network net;
  int *mate;      /* the flow in use: mates[0] or mates[1] */
  int *mates[2];  /* the flows (mates[1] only with costs) */
  int nflows;     /* 1, or 2 with costs */
  int *dad;       /* search parents */
  int *visited;   /* levels, visit numbers, VEOL */
  int *low;       /* with next and stack's first half: the component search's frames; count bounds: scratch */
  int *component; /* component numbers */
  int *next;      /* the position in its list the flow search resumes at */
  int *stack;     /* [2 nnodes]: queue or path, then the component stack */
  void *mem;
  cost_part *cost; /* with costs only */
};

void gcc_destructor(void *block);

inline void use_flow(gcc_graph *d, int b) { d->mate = d->mates[b]; }

/* Cancels the unit on the edge k -> x in the flow in use; the flow found. */
int reset_flow(gcc_graph *d, int k, int x);
/* Flow above a count's maximum goes. */
void maintain_capacities(gcc_graph *d);
/* Every value up to its count's minimum; false when impossible. */
bool feasible_flow(gcc_graph *d);
/* A maximum flow; the matched variables. */
int maximum_flow(gcc_graph *d);
/* The counts' bounds from the lists and from each other; *changed when a
   count moved strictly inside what the lists allow or no longer admits
   the amount of some flow.  False when a count empties. */
bool adjust_count_bounds(gcc_graph *d, bool *changed);

/* gcc_cost.cpp. */
/* Whether spec is cost(Cost, Attr, Matrix) with Cost an unbound variable
   or a small integer, Attr its attribute and Matrix nvars proper lists of
   nvals small integers each. */
bool proper_cost_spec(VREnv *env, TAGGED spec, long nvars, long nvals);
/* At the first run, after the network is made: the cost variable's
   references (vertex 0), the second flow and the cost arrays, from the
   cost spec of the State in register 0.  Never collects. */
void cost_make(VREnv *env, worker *w, gcc_graph *d);
void cost_release(VREnv *env, cost_part *c);
/* One run of the cost flavour; its outcome. */
fd_run_outcome cost_run(VREnv *env, worker *w, gcc_graph *d, long stamp, int nvartargets, int nvaltargets);

} // namespace card

#endif
