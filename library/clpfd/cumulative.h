/* cumulative.h: the global constraint cumulative/1,2.
 *
 * cumulative(Tasks, Options): each task has a start S, a duration D, an
 * end E = S + D and a height H; at every time point the heights of the
 * tasks running there (S =< t < E) add up to at most the limit L.
 * Options add precedences (Dist = S(I) - S(J) between two tasks named by
 * their identifiers) and a bounding box (B the least start, Ebox the
 * greatest end of all tasks).  The tasks are handed to the
 * discrete-resource engine (discrete.h, fd_discrete_filtering) as one
 * resource of capacity max(L); the engine writes its bounds back through
 * the six task methods of cumulative.cpp, and the entry runs engine,
 * precedences and S + D = E to a common fixpoint.
 *
 * State f(NbTasks, Tasks, Diffs, L-LA, B-BA, Ebox-EboxA, Flags, NTargets,
 * NSources, Handle, Stamp): Tasks the list of task(S-SA, D-DA, E-EA,
 * H-HA, Id) and Diffs the list of f(I, J, Dist-DistA) (both read at the
 * first run, then []); Id the task's position 0..NbTasks-1 (the front end
 * resolves the user's identifiers), I and J such positions; Flags 2 for
 * global(true); NTargets and NSources the sizes of the active prefix of
 * the tasks (targets: not fixed; sources: fixed, still near a target).
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_cumulative/3.
 */
#ifndef TRELIX_CLPFD_CUMULATIVE_H
#define TRELIX_CLPFD_CUMULATIVE_H

#include "fd_state.h"

void prolog_fd_cumulative_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
