/* geost_run.cpp: one propagation run of geost (see geost.h).
 *
 * The loop, repeated until a pass changes nothing: the consistency check
 * of the placement space (geost_init: bounding boxes, slack, the demand of
 * the objects), the task-interval boxes, the lexicographic bounds of the
 * chains, the volume filter, the sweep of the targets that may have
 * changed (partition: dirty, near a dirty one, or chained to one), the
 * bounding-box variables.  Any narrowing by the sweep restarts the loop.
 * Then the objects that became ground leave the targets (ground
 * compaction, which keeps the non-ground ones first), and a last check
 * (with the volume accounting of the objects that left) ends the run.
 * Every FD_POLL_DEAR_ROUNDS rounds the loop asks for pending work and,
 * when there is some, the run stops before the compaction with what it
 * has pruned (propagation.h).
 *
 * Only the reasonings this version has run here; the bits of the others
 * are cleared at the first check as usual or simply not looked at.
 *
 * Bounding box: bounding_box(Lower, Upper) means that every sbox of
 * non-zero length starts at or after Lower[j] and ends at or before
 * Upper[j]; Lower and Upper are not forced to the tight box.  So Lower[j]
 * is pruned to at most the latest start any object must reach and Upper[j]
 * to at least the earliest end it must reach; the box of all placements
 * only decides whether the targets are to be swept again.
 *
 * An empty region 1 (no target, or targets made only of sboxes that cover
 * nothing) is no failure: there is nothing to place, the slack is 0.
 *
 * Arithmetic: slacks and volumes in int64_t; the bounding-box volume
 * counts as overflowing (redundant reasoning off, no room bound) at 2^31.
 *
 * Callers: geost.cpp (the entry).
 */
#include "geost.h"

#include <algorithm>

#include "propagation.h"

namespace {

using std::int64_t;

constexpr long COORD_LIMIT = 268435455; /* 2^28 - 1 */

/* The split of target[0 .. t-1] in place, the objects for which keep()
   holds first, the walk of the design (one object in hand, the slot at the
   back remembered); the number kept. */
template <typename Keep> int split_targets(geost_data *d, int t, Keep keep)
{
  if (t <= 0)
    return 0;
  int *target = d->target;
  int f = 0, b = t - 1;
  const int remembered = target[t - 1];
  int hand = target[0];
  for (;;) {
    if (keep(hand)) {
      target[f++] = hand;
      hand = f < b ? target[f] : remembered;
    } else {
      target[b--] = hand;
      hand = f < b ? target[b] : remembered;
    }
    if (b < f)
      break;
  }
  return f;
}

bool dirty(const geost_data *d, int o) { return (d->object.flags[o] & GEOST_DIRTY) != 0; }

/* Whether an object of o's chain other than o is dirty. */
bool chain_dirty(const geost_data *d, int o)
{
  int guard = d->nobjects;
  for (int p = d->object.lex_prev[o]; p >= 0 && guard-- > 0; p = d->object.lex_prev[p])
    if (dirty(d, p))
      return true;
  guard = d->nobjects;
  for (int q = d->object.lex_next[o]; q >= 0 && guard-- > 0; q = d->object.lex_next[q])
    if (dirty(d, q))
      return true;
  return false;
}

/* Whether an object some rule procedure of o depends on is dirty. */
bool rule_dep_dirty(const geost_data *d, int o)
{
  for (const geost_proc *p = d->object.proc[o]; p != nullptr; p = p->next)
    for (int i = 0; i < p->ndep; i++)
      if (dirty(d, p->dep[i]))
        return true;
  return false;
}

/* The targets to sweep first; their number. */
int partition(VREnv *env, geost_data *d)
{
  const bool overlap = (d->opt & GEOST_OVERLAP) != 0;
  const bool lex = (d->opt & GEOST_LEX) != 0;
  const bool rules = (d->opt & GEOST_RULES) != 0;
  const bool pallet = (d->opt & GEOST_PALLET_LOADING) != 0;
  return split_targets(d, d->ntargets, [&](int o) {
    return dirty(d, o) || pallet || (!overlap && fr_intersects_object(env, d, 0, o)) || (lex && chain_dirty(d, o)) ||
           (rules && rule_dep_dirty(d, o));
  });
}

/* ---- Lexicographic bounds ---- */

inline bool contains(dvar *v, long x)
{
  return x >= -COORD_LIMIT - 1 && x <= COORD_LIMIT && dvar_contains_value_t(v, MakeSmall_checked(x));
}

/* A bound of member c from the same bound of its neighbour in the chain,
   written once for both directions: Up, the greatest vector of c's
   domains at most u (the up of the next member); else Low, the least at
   least u (the low of the previous member).  False: no such vector. */
template <bool Up> bool bound_from(geost_data *d, int c, const long *u)
{
  const int k = d->kdims;
  long *out = Up ? geost_up(d, c) : geost_low(d, c);
  int q = -1;
  int j = 0;
  for (; j < k; j++) {
    dvar *v = geost_xdv(d, c, j);
    const bool in = contains(v, u[j]);
    if (Up ? geost_vmin(v) < u[j] : u[j] < geost_vmax(v))
      q = j;
    if (!in)
      break;
  }
  if (j == k)
    q = k;
  if (q < 0)
    return false;
  for (j = 0; j < k; j++) {
    dvar *v = geost_xdv(d, c, j);
    if (j < q)
      out[j] = u[j];
    else if (j == q)
      out[j] = Up ? dvar_predecessor_l(v, u[j]) : dvar_successor_l(v, u[j]);
    else
      out[j] = Up ? geost_vmax(v) : geost_vmin(v);
  }
  return true;
}

bool lex_less(const long *a, const long *b, int k)
{
  for (int j = 0; j < k; j++)
    if (a[j] != b[j])
      return a[j] < b[j];
  return false;
}

bool lex_bounds(geost_data *d)
{
  const int n = d->nobjects, k = d->kdims;
  for (int o = 0; o < n; o++)
    d->object.flags[o] &= ~GEOST_CHAIN_MARK;
  for (int i = 0; i < d->ntargets; i++)
    d->object.flags[d->target[i]] |= GEOST_CHAIN_MARK;
  for (int i = 0; i < n; i++) {
    const int head = d->target[i];
    if (d->object.lex_prev[head] != -1 || d->object.lex_next[head] == -1)
      continue;
    int *c = d->byclass;
    int m = 0;
    for (int x = head; x >= 0 && m < n; x = d->object.lex_next[x])
      c[m++] = x;
    m--; /* members c[0 .. m] */
    int a = -1, z = -1;
    for (int p = 0; p <= m; p++)
      if (d->object.flags[c[p]] & GEOST_CHAIN_MARK) {
        if (a < 0)
          a = p;
        z = p;
      }
    if (a < 0)
      continue;
    const int s = std::max(a - 1, 0), e = z < m ? z + 1 : m;
    long *up = geost_up(d, c[e]);
    for (int j = 0; j < k; j++)
      up[j] = geost_xmax(d, c[e], j);
    for (int p = e - 1; p >= s; p--)
      if (!bound_from<true>(d, c[p], geost_up(d, c[p + 1])))
        return false;
    long *low = geost_low(d, c[s]);
    for (int j = 0; j < k; j++)
      low[j] = geost_xmin(d, c[s], j);
    for (int p = s + 1; p <= e; p++)
      if (!bound_from<false>(d, c[p], geost_low(d, c[p - 1])))
        return false;
    for (int p = s; p <= e; p++)
      if (lex_less(geost_up(d, c[p]), geost_low(d, c[p]), k))
        return false;
  }
  return true;
}

/* ---- Bounding-box variables ---- */

/* Lower[j] to at most the latest start, Upper[j] to at least the earliest
   end that every placement of each target reaches (over its candidate
   shapes).  false on failure. */
bool prune_bounding_box(VREnv *env, geost_data *d, worker *w)
{
  const int k = d->kdims;
  /* hi: the least over the targets of their latest start; lo: the
     greatest of their earliest ends. */
  long hi[GEOST_MAX_DIMS], lo[GEOST_MAX_DIMS], hi_o[GEOST_MAX_DIMS], lo_o[GEOST_MAX_DIMS];
  for (int j = 0; j < k; j++) {
    hi[j] = GEOST_PLUS_INF;
    lo[j] = GEOST_MINUS_INF;
  }
  for (int i = 0; i < d->ntargets; i++) {
    const int o = d->target[i];
    for (int j = 0; j < k; j++) {
      hi_o[j] = GEOST_MINUS_INF;
      lo_o[j] = GEOST_PLUS_INF;
    }
    DVITER it;
    dviter_init(&it, geost_sdv(d, o));
    while (!dviter_empty(&it)) {
      const TAGGED v = dviter_next_value_t(&it);
      if (!IsSmall(v))
        break;
      const long sid = GetSmall(v);
      const int first = geost_first_sbox(env, d, sid);
      if (first < 0)
        continue;
      for (int j = 0; j < k; j++) {
        /* A shape that covers nothing reaches nowhere: no bound. */
        long lo_v = GEOST_MINUS_INF, hi_v = GEOST_PLUS_INF;
        for (int s = first; d->shape.sid[s] == sid; s++) {
          if (geost_sbox_empty(d, s))
            continue;
          const long t = geost_t(d, s)[j], l = geost_l(d, s)[j];
          lo_v = std::max(lo_v, t + l + geost_xmin(d, o, j));
          hi_v = std::min(hi_v, t + geost_xmax(d, o, j));
        }
        lo_o[j] = std::min(lo_o[j], lo_v);
        hi_o[j] = std::max(hi_o[j], hi_v);
      }
    }
    for (int j = 0; j < k; j++) {
      if (lo_o[j] != GEOST_PLUS_INF)
        lo[j] = std::max(lo[j], lo_o[j]);
      if (hi_o[j] != GEOST_MINUS_INF)
        hi[j] = std::min(hi[j], hi_o[j]);
    }
  }
  for (int j = 0; j < k; j++) {
    if (hi[j] != GEOST_PLUS_INF && hi[j] != GEOST_MINUS_INF) {
      if (hi[j] < SMALL_MIN)
        return false;
      const int r = dvar_fix_interval_t(&d->lower_dvar[j], atom_inf, MakeSmall_checked(std::min<long>(hi[j], SMALL_MAX)));
      if (r < 0)
        return false;
      if (r > 0 && !geost_sync_cache(env, d, w, static_cast<int>(&d->lower_dvar[j] - d->dvars)))
        return false;
    }
    if (lo[j] != GEOST_MINUS_INF && lo[j] != GEOST_PLUS_INF) {
      if (lo[j] > SMALL_MAX)
        return false;
      const int r = dvar_fix_interval_t(&d->upper_dvar[j], MakeSmall_checked(std::max<long>(lo[j], SMALL_MIN)), atom_sup);
      if (r < 0)
        return false;
      if (r > 0 && !geost_sync_cache(env, d, w, static_cast<int>(&d->upper_dvar[j] - d->dvars)))
        return false;
    }
  }
  return true;
}

/* Whether some placement reaches beyond the least Lower or the greatest
   Upper (region 1 must be the box of all objects). */
bool reaches_beyond_bounds(const geost_data *d)
{
  for (int j = 0; j < d->kdims; j++) {
    const long o = geost_fr_origin(d, 1)[j], e = geost_fr_end(d, 1)[j];
    if (o > e)
      continue;
    if (o < geost_vmin(&d->lower_dvar[j]) || geost_vmax(&d->upper_dvar[j]) < static_cast<int64_t>(e) + 1)
      return true;
  }
  return false;
}

} // namespace

bool geost_init(VREnv *env, geost_data *d, worker *w, int entry)
{
  const int k = d->kdims;
  d->fr.end_bb = 4;
  bb_init(d, 0);
  bb_init(d, 1);
  for (int i = 0; i < d->ntargets; i++) {
    const int o = d->target[i];
    bb_add_object(env, d, 1, o);
    if (entry && dirty(d, o))
      bb_add_object(env, d, 0, o);
  }
  bool empty = false;
  for (int j = 0; j < k; j++)
    if (static_cast<int64_t>(geost_fr_end(d, 1)[j]) - geost_fr_origin(d, 1)[j] + 1 <= 0)
      empty = true;
  int64_t total = 0, fixed = 0;
  d->target_avail = 0;
  if (empty) {
    /* Nothing of the targets can cover a cell: no demand, no room. */
    d->exact_slack = d->slack = 0;
  } else {
    if (!d->overflow)
      volume_demand(env, d, &total, &fixed);
    int64_t room = 1;
    for (int j = 0; j < k && !d->overflow; j++) {
      const int64_t wj = static_cast<int64_t>(geost_fr_end(d, 1)[j]) - geost_fr_origin(d, 1)[j] + 1;
      if (room < 2147483643 / wj)
        room *= wj;
      else
        d->overflow = 1;
    }
    if (d->overflow) {
      d->opt &= ~0xfff2;
    } else {
      d->target_avail += room;
      d->slack = room - fixed;
      d->exact_slack = room - total;
      if (!(d->opt & GEOST_OVERLAP) && d->exact_slack < 0)
        return false;
    }
  }
  if (d->tick++ == 0) {
    /* With overlap the volume bound stays (only the room is not used). */
    if (d->opt & GEOST_OVERLAP)
      d->opt &= ~0xfff2;
    if (k != 2)
      d->opt &= ~(GEOST_DISJUNCTIVE | GEOST_CORNERS | GEOST_LONGEST_HOLE | GEOST_LONGEST_HOLE_ALL);
    if ((d->opt & GEOST_CORNERS) && d->slack == d->exact_slack && init_border_check(env, d, w) < 0)
      return false;
    if (d->slack != d->exact_slack)
      d->opt &= ~(GEOST_LONGEST_HOLE | GEOST_LONGEST_HOLE_ALL);
    if (d->opt & GEOST_LONGEST_HOLE) {
      if (!lh_create(env, d, w))
        return false;
    } else {
      d->opt &= ~GEOST_VISAVIS_FLOATING;
    }
    if ((d->opt & GEOST_VISAVIS_INIT) && init_avoid_holes(env, d, w) < 0)
      return false;
    if ((d->opt & GEOST_PALLET_LOADING) && !pl_post(env, d, w))
      return false;
  }
  if ((d->opt & GEOST_PARCONFLICT) && check_wrt_parallel_conflict(env, d, w))
    return false;
  return true;
}

int geost_propagate(VREnv *env, geost_data *d, worker *w)
{
  const int k = d->kdims;
  if (d->ntargets == 0)
    return 0;
  bool bbox_restarted = false;
  for (unsigned round = 1;; round++) {
    /* Rules that contradict each other (each object's forbidden region
       starting a unit past the other's bound) narrow a unit a round,
       for as long as the domains are wide: the rounds poll, each being a
       whole pass of the filtering (dear).  A round begins with the dirty
       flags saying what is left to sweep, so a run stopped here and
       queued again goes on where it stood. */
    if (fd_poll_stop_dear(env, w, round))
      return 1;
    if (!geost_init(env, d, w, 1))
      return -1;
    if (d->opt & GEOST_TASK_INTERVALS)
      init_relevant_intervals_1(env, d);
    d->fr.end_relative = d->fr.end_absolute = d->fr.top_of_stack = d->fr.round_robin = d->fr.end_bb;
    if ((d->opt & GEOST_LEX) && !lex_bounds(d))
      return -1;
    if ((d->opt & GEOST_PALLET_LOADING) && k == 2 && !pl_wake(env, d, w))
      return -1;
    if ((d->opt & GEOST_VOLUME) && !filter_volume(env, d, w))
      return -1;
    if (geost_vmin(d->fix_dvar) == 1) {
      /* Fix-all: every target placed in turn; after a pass that fixed
         something the loop runs once more, so that every check sees the
         placement (the second pass only checks each object's point). */
      const int placed = fixall_geost(env, d, w);
      if (placed < 0)
        return -1;
      if (placed > 0)
        continue;
    } else {
      const int ntodo = partition(env, d);
      const int code = filter_geost(env, d, w, ntodo, false);
      if (code >= 2)
        return -1;
      if (code == 1)
        continue;
    }
    for (int i = 0; i < d->ntargets; i++)
      d->object.flags[d->target[i]] &= ~GEOST_DIRTY;
    /* The redundant cumulative and disjunctive reasoning, while Fix is
       not 1. */
    if ((d->opt & (GEOST_CUMULATIVE | GEOST_DISJUNCTIVE)) && geost_vmin(d->fix_dvar) == 0) {
      const int rc = check_cumulative(env, d, w);
      if (rc >= 2)
        return -1;
      if (rc == 1)
        continue;
    }
    /* The polymorphic hole pass, when the objects of fixed shape leave
       room but all of them together fill the space exactly. */
    if ((d->opt & GEOST_POLYMORPHISM) && geost_vmin(d->fix_dvar) == 0 && d->slack > 0 && d->exact_slack == 0) {
      const int code = filter_geost(env, d, w, d->ntargets, true);
      if (code >= 2)
        return -1;
      if (code == 1)
        continue;
    }
    if ((d->opt & GEOST_VISAVIS_FLOATING) && geost_vmin(d->fix_dvar) == 0) {
      const int rc = floating_visavis(env, d, w);
      if (rc < 0)
        return -1;
      if (rc > 0)
        continue;
    }
    /* The bounding-box variables (none without bounding_box/2). */
    if (!d->has_bbox)
      break;
    bb_init(d, 1);
    for (int i = 0; i < d->nobjects; i++)
      bb_add_object(env, d, 1, d->target[i]);
    if (!bbox_restarted && reaches_beyond_bounds(d)) {
      bbox_restarted = true;
      for (int i = 0; i < d->ntargets; i++)
        d->object.flags[d->target[i]] |= GEOST_DIRTY;
      continue;
    }
    if (!prune_bounding_box(env, d, w))
      return -1;
    break;
  }
  d->prunedsid = 0;
  for (int j = 0; j < k; j++)
    d->pruneddim[j] = 0;
  const int before = d->ntargets;
  d->ntargets = split_targets(d, before, [d](int o) { return !object_is_ground(d, o); });
  if (d->ntargets == 0)
    return 0;
  if (!geost_init(env, d, w, 0))
    return -1;
  if ((d->opt & GEOST_VOLUME) && !volume_after_compaction(env, d, w, before))
    return -1;
  return 0;
}
