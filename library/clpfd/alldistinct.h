/* alldistinct.h: the global constraint all_distinct/1, the
 * domain-consistent all-different by matching and strongly connected
 * components of the value graph.
 *
 * State f(Pairs, VarsDropped, ValsDropped, Flags, On, Handle, Stamp):
 * Pairs the X-Attribute list (read at the first run, then []); the dropped
 * counts of variables and values retired behind the block's active
 * prefixes; Flags bit 0 checks for a single circuit (circuit/1), bit 1
 * cost reasoning (assignment with a cost); On the event its daemons wait
 * for (dom, minmax, val; min, max or none attach none).
 *
 * The value graph: vertices 0 .. nvars-1 are the variables, nvars and up
 * the values.  The block, the matching and the component search below are
 * meant to serve assignment/2,3 too; they live in namespace all_dist so
 * that their names stay apart from the like-named helpers of other
 * constraints.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_all_distinct/3, the daemons on the variables.
 */
#ifndef TRELIX_CLPFD_ALLDISTINCT_H
#define TRELIX_CLPFD_ALLDISTINCT_H

#include "dvar.h"
#include "fd_state.h"
#include "globals.h"

void prolog_fd_all_distinct_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state,
                                           VR_term_ref actions);

/* Wakes the constraint of block unless the change cannot make it prune
   (attr_ref: the changed variable's attribute reference). */
void all_distinct_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global);

typedef int VERTEX;

/* Per-vertex arrays, indexed by vertex number (nvars + nvals entries). */
struct all_dist_vertices {
  TAGGED *label;  /* a value vertex's value; a variable vertex's 1-based number (tagged) */
  VERTEX *mate;   /* the matched vertex, or -1 */
  int *component; /* 0 none, 1 reached from a free value, 2 and up a component */
  int *size;      /* a variable's value count where a caller keeps one */
  int *visited;   /* search marks; -1 for a dropped variable */
};

/* The data block of all_distinct (and of assignment).  The block proper
   (fd_perm_alloc) holds the header, the views, vartarget and the circuit
   chains; the value side (valtarget, dist_stack and the vertex arrays)
   sits in a second allocation, `graph`, which all_distinct grows when a
   run needs more value vertices than it has. */
struct all_dist_data {
  daemon_frame frame; /* all_distinct_destructor, all_distinct_daemon */
  VREnv *vrenv;
  VR_globref refbase; /* variable k: 2k its attribute, 2k+1 the variable */
  long stamp;         /* input state stamp + 1 of the last run */
  int density;        /* this run: 0 sparse, 1 dense, 2 dense with values 1..n */
  int reset_density;  /* the mode a run after backtracking starts from */
  bool pruned;
  bool incremental;
  int flags;        /* bit 0: single-circuit check */
  int enqueue_code; /* where the daemons put the item (fd_daemon_events) */
  int nrefs;
  int nvars;
  int nvartargets; /* active variables: vartarget[0 ..] */
  int nvarkernels; /* variables of the current kernel: vartarget[0 ..] */
  long nvals;      /* capacity of value vertices */
  long max_vals;   /* the most value vertices the graph may grow to */
  long nvaltargets;
  long nvalkernels;
  dvar *dv;          /* one view per referenced variable */
  VERTEX *vartarget; /* [2 nvars]: the permutation, then scratch */
  VERTEX *head;      /* [nvars], flag bit 0 only: chains of fixed successors */
  VERTEX *tail;
  VERTEX *valtarget;  /* [2 nvals]: the permutation, then scratch */
  VERTEX *dist_stack; /* [nvals + 3 nvars]: search queue, parent links, component stack */
  all_dist_vertices vertex;
  void *graph;
  void *cost; /* assignment with a cost: its cost analysis (one allocation, freed with the block) */
};

namespace all_dist {

/* The block of a new instance (bound to handle): nvars variable vertices,
   room for nvals value vertices, views and references for nreferenced
   variables; head and tail with flag bit 0.  Fills the header; the
   references are the caller's to fill. */
all_dist_data *all_dist_alloc(VREnv *env, worker *w, int nvars, long nvals, int nreferenced, TAGGED handle,
                              int flags);

/* The vertex at the other end of u's edge for the value t (tagged); -1
   when no kernel value is t.  For a variable u outside the dense modes,
   *cursor is the valtarget position the search starts after (-1 for the
   first value of an ascending walk) and is left at the position found. */
VERTEX neighbor_of(all_dist_data *d, TAGGED t, long *cursor, VERTEX u);

/* Completes the matching of vartarget[0 .. k-1]; false when no matching
   covers them all. */
bool augment(all_dist_data *d, int k);
/* One breadth-first search for an augmenting path from the unmatched
   variable x (search mark stamp); true when the matching grew. */
bool augment_path(all_dist_data *d, VERTEX x, int stamp);

/* Numbers the components of the kernel's value vertices (all matched)
   from c0 + 1, giving each value and its mate one; returns how many. */
int find_sccs(VREnv *env, all_dist_data *d, worker *w, int c0);

/* Restricts the mate of each of the k listed value vertices to the labels
   of its component (components below ncomp); false when a domain
   empties.  Sets d->pruned when something went. */
bool compress_edges(VREnv *env, all_dist_data *d, worker *w, const VERTEX *vertices, long k, int ncomp);

/* Fixed active variables (and, in the dense modes, values whose mate is
   fixed) move behind the active prefixes, keeping the others' order. */
void contract_vars(all_dist_data *d);
void contract_vals(all_dist_data *d);

/* A necessary condition for the active successor variables (values 1..n,
   density 2) to form one Hamiltonian circuit with the chains of the
   dropped ones. */
bool single_circuit_check(VREnv *env, all_dist_data *d, worker *w);

} // namespace all_dist

#endif
