/* profile.h: resource profiles, the cumulated height of a set of
 * rectangles over one axis (time, or one coordinate of space).
 *
 * A profile is a list of segments, each the half-open stretch
 * begin..end-1 at height erg; points no segment covers have height 0.
 * Every profile fd_profile_update builds keeps: segments in ascending
 * order and pairwise disjoint, no segment of height 0, and two segments
 * that touch (one's end is the other's begin) differ in height.  Heights
 * may be negative while a caller takes away rectangles it added before.
 *
 * Cells live on the worker's number stack and are recycled through a
 * LIFO pool (profile_pool of the solver's state, linked through next).
 * The number stack does not keep its contents from one call of a native
 * predicate to the next, so every constraint entry that uses profiles
 * calls fd_init_profile first: no cell outlives the call that made it.
 * Cells handed to fd_profile_update or fd_profile_dispose belong to the
 * pool afterwards.
 *
 * Callers: the scheduling and placement constraints (the discrete-resource
 * engine, the packable-length tables, cumulatives, disjoint2, geost).
 */
#ifndef TRELIX_CLPFD_PROFILE_H
#define TRELIX_CLPFD_PROFILE_H

#include "fd_state.h"

/* One segment, and the list that starts with it. */
struct profile {
  long begin; /* first point */
  long end;   /* first point after the segment */
  long erg;   /* height */
  profile *next;
};
static_assert(sizeof(profile) == 16, "a profile cell is four words");

typedef profile *PROFILE;

/* Empties the pool and resets the random generator to its seeds. */
void fd_init_profile(VREnv *env);
/* The empty profile (null). */
inline PROFILE fd_empty_profile() { return nullptr; }
/* A new cell: the pool's head, else four words of the number stack. */
PROFILE fd_profile_cons(VREnv *env, worker *w, long begin, long end, long erg, PROFILE next);
/* Gives the whole list p back to the pool. */
void fd_profile_dispose(VREnv *env, PROFILE p);
/* p plus the rectangle of height h over b..e-1 (b < e).  Consumes p: its
   cells are reused for the result, and the segments after the rectangle
   are shared with the result unchanged.  A height that would pass the
   32-bit range saturates at +-2147483647. */
PROFILE fd_profile_update(VREnv *env, worker *w, PROFILE p, long b, long e, long h);
/* A copy of p in fresh cells. */
PROFILE fd_profile_copy(VREnv *env, worker *w, PROFILE p);
/* The height at x. */
long fd_profile_get(PROFILE p, long x);
/* The largest height of the segments that meet b..e-1, never below 0. */
long fd_profile_max(PROFILE p, long b, long e);
/* Whether no segment is higher than limit. */
bool fd_profile_at_most(PROFILE p, long limit);
/* Iterator step: false at the end; else the head's fields. */
bool fd_profile_next(PROFILE p, long *b, long *e, long *h, PROFILE *next);
/* A point of b..e-1 where p is 0, picked at random: a gap (maximal stretch
   of uncovered points) chosen uniformly among the gaps, then a point of it
   uniformly.  False, *wit untouched, when there is none.  The choice
   depends only on p, b, e and the draws since fd_init_profile. */
bool fd_profile_zero_at(PROFILE p, long b, long e, long *wit);
/* The next number in [0, 1) of the Wichmann-Hill generator, whose state
   (three integers) is shared by the whole process. */
double crandom();

#endif
