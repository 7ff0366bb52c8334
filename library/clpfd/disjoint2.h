/* disjoint2.h: the global constraint disjoint2/1,2, rectangles in the
 * plane that do not overlap, and what its files share.
 *
 * disjoint2(Rectangles, Options): each rectangle has an origin and a
 * length in dimension 0 (x) and in dimension 1 (y).  No two rectangles
 * overlap; a rectangle with a length of 0 or less in some dimension
 * occupies nothing.  Options close a dimension into a circle (wrap: every
 * item also acts shifted by one period either way), ask for gaps between
 * items of given types (margins), and switch on further reasoning.  Only
 * the origins are pruned: their bounds move to the first and last
 * positions where the item fits beside the compulsory parts of the others.
 *
 * State f(N, opt(Flags, L0, R0, L1, R1, Margins), Items, NTargets,
 * NSources, Handle, Stamp): Items the list of item(X-XA, L-LA, Y-YA,
 * H-HA, Type) (read at the first run, then []), each variable paired with
 * its attribute; Type a small integer (the front end numbers the user's
 * type terms, equal terms alike; all 0 without margins).  Margins the list
 * of margin(T1, T2, D0, D1), T1 and T2 such numbers, each amount a small
 * integer or High-Low for High * 2^24 + Low (amounts beyond the small
 * integers; every amount lies within +-(2^30 - 1), more than any two
 * coordinates can differ).  L0..R0-1 and L1..R1-1 are the circles of a
 * wrapping dimension (small integers, L < R).  NTargets and NSources: the
 * active prefix of the items (active_set.h): targets are not settled,
 * sources are settled but still of use to a target.
 *
 * The files: disjoint2.cpp (the block, the entry and its propagation
 * loop), disjoint2_sweep.cpp (the sweep over forbidden regions, the
 * pruning and the margins), disjoint2_check.cpp (the compulsory-part check
 * and the decomposition step), disjoint2_edge.cpp (edge finding,
 * global(true)), disjoint2_synchro.cpp (tasks made of unit parts,
 * synchronization(true)).
 *
 * Arithmetic: coordinates and lengths are small integers (lengths below 0
 * count as 0), shifts are periods up to 2^29 and margins up to 2^30 - 1,
 * so every region, area and box is formed in 64 bits; what goes into a
 * profile (32-bit) is clamped to +-2^30, beyond every coordinate; bounds
 * written back go through fd_from_order.
 *
 * Heap: the block keeps no term word between runs: variables are held by
 * global references, types as numbers, witnesses as plain integers; the
 * views are filled afresh at every run and settled before the first
 * write-back.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_disjoint2/3.
 */
#ifndef TRELIX_CLPFD_DISJOINT2_H
#define TRELIX_CLPFD_DISJOINT2_H

#include <cstdint>

#include "active_set.h"
#include "dvar.h"
#include "fd_state.h"
#include "globals.h"
#include "profile.h"

void prolog_fd_disjoint2_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

/* The options' flags (the front end's). */
enum : int {
  D2_DECOMPOSITION = 1,
  D2_WRAP0 = 2,
  D2_WRAP1 = 4,
  D2_MARGIN = 8,
  D2_GLOBAL = 0x10,
  D2_LEAN = 0x20,
  D2_SYNCHRO = 0x40
};

/* An item's status bits beyond active::RELEVANT (1: still an obstacle)
   and active::UNFIXED (2: a target): the decomposition step's mark. */
enum : int { D2_MARK = 4 };

/* Plain-integer sentinels: beyond every coordinate, region and box
   (which stay within +-2^31), and never added to. */
constexpr std::int64_t D2_BIG = std::int64_t(1) << 40;
/* A witness that no domain holds (the reset witness). */
constexpr long D2_NO_WITNESS = -2147483647L - 1;
/* A margin amount that is not an integer. */
constexpr std::int64_t D2_MARGIN_SUP = 1073741823;
/* What a profile may hold: every region is clamped to this range, which
   lies beyond every coordinate a query asks about. */
constexpr std::int64_t D2_PROFILE_LIMIT = std::int64_t(1) << 30;

struct synchro_frame;

struct disjoint2_data {
  daemon_frame frame; /* disjoint2_destructor; no daemon */
  VREnv *vrenv;
  worker *w;          /* the running call's worker (valid during a run only) */
  VR_globref refbase; /* item i: 8i + 4d + 0/1 origin attribute/variable, +2/3 length's */
  active::set act;    /* the items: targets, then sources; status bits; the stamp */
  int iteration;      /* the pass of the propagation loop, from 1 */
  int nitems;
  int nshifted_items; /* capacity of the shifted sources: n, x3 per wrapping dimension */
  int nmargs, nmargs_aligned;
  int flags;
  bool incremental;                /* this run continues the last one */
  bool stopped;                    /* the last run stopped short of its fixpoint
                                      for pending work: the next takes
                                      everything as changed */
  long lborder[2], rborder[2];     /* a wrapping dimension's circle lborder..rborder-1 */
  std::int64_t maxmargin[2];       /* the largest margin amount (0 without margins) */
  std::int64_t maxdur[2];          /* the longest least length among the targets */
  std::int64_t bbmin[2], bbmax[2]; /* the box where something changed, half-open */

  /* Margins: chain heads by type numbers, the entries' fields. */
  int *margtab;
  int *mtype1, *mtype2, *mnext;
  std::int64_t *mamount[2];

  /* Per item. */
  dvar *origin[2];            /* the origins' views, filled every run */
  long *mindur[2], *maxdur_of[2]; /* the length's bounds (at least 0) */
  long *minwit[2], *maxwit[2]; /* a coordinate in the other dimension that fits
                                  at the origin's minimum, maximum */
  long *last_min[2], *last_max[2]; /* the origin's bounds at the end of the last run */
  long *last_lmin[2], *last_lmax[2]; /* the length's bounds when last read as a target */
  int *type;

  synchro_frame *synchro_table; /* synchronization(true), or null */
  bool synchro_decided;         /* the first run has decided on it */
  size_mem scratch;             /* the per-run arrays' buffer, kept between runs */

  /* Per run, carved from scratch. */
  int *pruned_at[2]; /* -1 unchanged, 0 changed before this run, else the pass that pruned it */
  int *next;         /* links of edge finding's lists */
  int *sortarr;      /* room for four lists of nitems items (edge finding) */
  int first_changed, last_changed, nchanged;
  /* Shifted sources (collect_source2d): item and shift per dimension. */
  int nsources2d;
  int *sh_item;
  std::int64_t *sh_amount[2];
  /* Events (disjoint2_filter; also the boxes of disjoint2_check and
     decompose2d): one per shifted source that can forbid something. */
  int nevents, ntouched;
  int *ev_item;
  std::int64_t *ev_start[2], *ev_end[2];
  std::int64_t *max_end[2], *min_start[2], *max_end_t[2], *min_start_t[2];
  int *start_event[2], *end_event[2], *start_event_t[2], *end_event_t[2];
  char *ev_touched;
};

inline disjoint2_data *disjoint2_current(VREnv *env) { return static_cast<disjoint2_data *>(fd_state_of(env)->gdata); }
inline std::int64_t d2_ord(TAGGED t) { return fd_order(t); }
inline std::int64_t d2_min(const disjoint2_data *d, int k, int i) { return fd_order(d->origin[k][i].min); }
inline std::int64_t d2_max(const disjoint2_data *d, int k, int i) { return fd_order(d->origin[k][i].max); }
inline std::int64_t d2_dur(const disjoint2_data *d, int k, int i) { return d->mindur[k][i]; }
inline bool d2_target(const disjoint2_data *d, int i) { return (d->act.status[i] & active::UNFIXED) != 0; }
inline bool d2_wraps(const disjoint2_data *d, int k) { return (d->flags & (k == 0 ? D2_WRAP0 : D2_WRAP1)) != 0; }
inline std::int64_t d2_period(const disjoint2_data *d, int k)
{
  return static_cast<std::int64_t>(d->rborder[k]) - d->lborder[k];
}
/* The number of items at the active positions. */
inline int d2_active(const disjoint2_data *d) { return d->act.ntargets + d->act.nsources; }
/* Whether an item's origins and lengths are all fixed. */
bool d2_ground(const disjoint2_data *d, int i);
/* Whether the domain of a view holds a plain value. */
bool d2_contains(dvar *v, long value);

/* ---- disjoint2_sweep.cpp ---- */

/* Fills the shifted sources from the active items; their number.  With
   filter, only items whose compulsory part can forbid something to some
   target, and only the copies that can reach the circle. */
int collect_source2d(disjoint2_data *d, bool filter);
/* The margins between target t and source s applied to a forbidden
   region's start and end pairs: the largest amount of each direction
   (target before source widens the start, after it the end); the number
   of directions some margin exists for (0, 1 or 2). */
int extend_forbidden_region2d(const disjoint2_data *d, int t, int s, std::int64_t start[2], std::int64_t end[2]);
/* The sweep of the targets (in decreasing least length in dimension 0)
   against the shifted sources collected; false on failure; *change set
   when it pruned. */
bool disjoint2_filter(disjoint2_data *d, int nsources, const int *targets, int ntargets, bool incremental,
                      int *change);
/* Restricts item i's origin in dimension k to low..high with the
   bookkeeping of a pruning; false on an empty domain. */
bool prune_item2d(disjoint2_data *d, int i, std::int64_t low, std::int64_t high, int k);

/* ---- disjoint2_check.cpp ---- */

/* The compulsory parts of two items overlap: false.  On a run that does
   not continue the last one, the listed targets that are ground stop
   being targets. */
bool disjoint2_check(disjoint2_data *d);
/* Which items still act as obstacles (status bit 1). */
void decompose2d(disjoint2_data *d);

/* ---- disjoint2_edge.cpp: two-dimensional edge finding ---- */

/* Raise the minima (up) or lower the maxima (down) of the targets'
   origins in dimension k; false on failure; *change set when pruned. */
bool edge_finding2d_up(disjoint2_data *d, int *change, int k);
bool edge_finding2d_down(disjoint2_data *d, int *change, int k);

/* ---- disjoint2_synchro.cpp: tasks made of unit parts ---- */

/* The first run: the frame of the synchronisation when the items qualify
   (synchronization(true) without margins), else null. */
synchro_frame *check_if_use_sweep_synchro(disjoint2_data *d);
/* One pass of the synchronisation; false on failure; *change set when
   pruned. */
bool wake_sweep_synchro(disjoint2_data *d, bool incremental, int *change);
/* Frees the frame and everything it owns. */
void disjoint2_synchro_free(VREnv *env, synchro_frame *frame);

#endif
