/* active_set.h: the active set of a global constraint over n elements
 * (cumulative's tasks, disjoint1's items) that retires its settled
 * elements behind an active prefix, and the foreign entry that keeps the
 * prefix's counts in the State.
 *
 * `target` is a permutation of the elements whose first ntargets +
 * nsources entries are active: the targets (not fixed), then the sources
 * (fixed, but still of use to a target).  A run only permutes the targets
 * among themselves (the newly fixed ones move behind the others and become
 * the first sources), so an older State's counts name exactly the elements
 * that were targets and sources then.  Status words: RELEVANT and UNFIXED,
 * and their saved copies four bits up; the bits between are the
 * constraint's own.  A run that does not continue the previous one (the
 * stamps differ: backtracking happened) restores RELEVANT and UNFIXED of
 * its targets from the copies and makes its sources relevant.
 *
 * Callers: cumulative.cpp, disjoint1.cpp.
 */
#ifndef TRELIX_CLPFD_ACTIVE_SET_H
#define TRELIX_CLPFD_ACTIVE_SET_H

#include "dvar.h"
#include "fd_state.h"
#include "globals.h"

namespace active {

/* Status flags of an element. */
enum : int { RELEVANT = 1, UNFIXED = 2, SAVED_RELEVANT = 0x10, SAVED_UNFIXED = 0x20 };

struct set {
  int *target; /* [n] */
  int *status; /* [n], or more where the constraint keeps other statuses behind */
  int n;
  int ntargets, nsources;
  long stamp; /* the State's stamp this block is up to date with */
};

/* Every element a target, its statuses saved as relevant and not fixed. */
void init(set *a, int *target, int *status, int n);

/* A run's opening with the State's counts and stamp: the statuses come
   back from their copies when the run does not continue the last one;
   true then. */
bool resume(set *a, long stamp, int ntargets, int nsources);

/* The targets still not fixed first; the others become the first
   sources; trailing irrelevant sources leave the active prefix.  With
   sources_stay_fixed (a committed State, and whatever else the constraint
   asks), the sources lose their saved copy of UNFIXED: they stay fixed
   for the life of the block. */
void retire(set *a, bool sources_stay_fixed);

/* Where a constraint's State keeps what the entry reads: its arity, the
   positions of the element count and of the two active counts, and the
   most elements a block may hold. */
struct state_layout {
  unsigned arity;
  int n, ntargets, nsources;
  long max_n;
};

/* The element count of a State at the first run: false unless the State
   has the layout's arity and a count of 0 to max_n. */
bool state_count(TAGGED s, const state_layout &layout, long *n);

/* One propagation of a constraint whose block (Block) holds an active set
   `act`: on the first run the State is checked (its arity and element
   count here, the rest by proper, which also counts what post needs
   beside the elements; a State of another shape is a domain error) and
   the block made (post), unless there are no
   elements (entailed at once); a run with active counts that do not fit
   the block fails; the counts left active go back into the State;
   entailment frees the block. */
template <typename Block>
void entry(VREnv *env, VR_term_ref new_state, VR_term_ref actions, const state_layout &layout,
           bool (*proper)(VREnv *env, TAGGED s, long n, long *extra),
           Block *(*post)(VREnv *env, worker *w, TAGGED handle, int n, int extra),
           fd_run_outcome (*run)(VREnv *env, worker *w, Block *d, long stamp, int committed, int ntargets, int nsources))
{
  TAGGED handle;
  long stamp;
  int committed;
  worker *w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  TAGGED s = deref(w->term[0]);
  Block *d;
  if (IsVar(handle)) {
    long n, extra;
    if (!state_count(s, layout, &n) || !proper(env, s, n, &extra)) {
      fd_refuse_state(env, s);
      return;
    }
    if (n == 0) {
      dvar_export_done(env, w, actions, FD_RUN_EXIT);
      return;
    }
    d = post(env, w, handle, static_cast<int>(n), static_cast<int>(extra));
    d->act.stamp = stamp - 1; /* the first run is never incremental */
  } else {
    d = static_cast<Block *>(fd_perm_data(handle));
  }
  fd_state_of(env)->gdata = d;
  s = deref(w->term[0]);
  const TAGGED nt = deref(TagToSTR(s)[layout.ntargets]), ns = deref(TagToSTR(s)[layout.nsources]);
  fd_run_outcome code = FD_RUN_FAIL;
  if (IsSmall(nt) && IsSmall(ns) && GetSmall(nt) >= 0 && GetSmall(ns) >= 0 &&
      GetSmall(nt) + GetSmall(ns) <= d->act.n)
    code = run(env, w, d, stamp, committed, static_cast<int>(GetSmall(nt)), static_cast<int>(GetSmall(ns)));
  if (code != FD_RUN_FAIL) {
    s = deref(w->term[0]); /* the write-backs may have collected */
    TagToSTR(s)[layout.ntargets] = MakeSmall_checked(d->act.ntargets);
    TagToSTR(s)[layout.nsources] = MakeSmall_checked(d->act.nsources);
  }
  fd_global_done(env, w, actions, code);
}

} // namespace active

#endif
