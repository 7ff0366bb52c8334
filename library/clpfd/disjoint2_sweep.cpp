/* disjoint2_sweep.cpp: disjoint2's main filter (see disjoint2.h): the
 * sweep over forbidden regions, the margins, and the pruning of an origin.
 *
 * The compulsory part of an item s (its origins' maxima up to their minima
 * plus its least lengths) forbids target t every origin in
 * [max_d(s) + 1 - dur_d(t), min_d(s) + dur_d(s) - 1] in both dimensions
 * d: an event per shifted copy of every source.  For the least origin of
 * t in dimension k, a line at k = delta is swept upwards from min_k(t):
 * the events whose k-range holds delta cover stretches of the other
 * dimension o, a profile counts them (together with the holes of t's
 * o-domain), and the first line with an uncovered point of t's o-range
 * is the new minimum; that point is kept as the bound's witness.  The
 * greatest origin mirrors it downwards.
 *
 * Margins widen a source's region for a given target: the start by the
 * largest margin of the target's type before the source's, the end by the
 * largest of the source's type before the target's.  Without a margin
 * between them, an item with a least length of 0 neither forbids nor is
 * forbidden anything (it occupies nothing); with margins on, the check is
 * made for both items of a pair, so that the relation stays symmetric.
 *
 * Incremental runs: a witness that still lies in the domain is checked
 * only against the events of sources that changed since the bound was
 * last confirmed (the touched events); the others cannot have moved into
 * it.  Without wrap and margins, a target whose bound and sizes are
 * covered by a larger target's (dominance) takes that target's witness.
 *
 * Every coordinate here is a 64-bit integer; what goes into a profile is
 * clamped to +-2^30, beyond every point a query asks about.
 *
 * Callers: the propagation loop of disjoint2.cpp; edge finding and the
 * synchronisation prune through prune_item2d.
 */
#include "disjoint2.h"

#include <algorithm>

#include "bounds.h"
#include "fd_qsort.h"

namespace {

using std::int64_t;

inline long clamp_profile(int64_t v)
{
  return static_cast<long>(v < -D2_PROFILE_LIMIT ? -D2_PROFILE_LIMIT : v > D2_PROFILE_LIMIT ? D2_PROFILE_LIMIT : v);
}

/* Height h over the o-stretch of origins that event e forbids target t
   (start[o] - dur_o(t) .. end[o], both included). */
PROFILE add_region(disjoint2_data *d, PROFILE p, int e, int o, int64_t duro, long h)
{
  const long b = clamp_profile(d->ev_start[o][e] - duro);
  const long en = clamp_profile(d->ev_end[o][e] + 1);
  if (b >= en)
    return p;
  return fd_profile_update(d->vrenv, d->w, p, b, en, h);
}

/* Height 1 over every hole of the view's domain. */
PROFILE profile_init_complement(disjoint2_data *d, dvar *v)
{
  if (dvar_interval_count(v) <= 1)
    return fd_empty_profile();
  DVITER it;
  dviter_init(&it, v);
  profile head{0, 0, 0, nullptr};
  profile *last = &head;
  long lo, hi, prev_hi = 0;
  bool first = true;
  while (!dviter_empty(&it)) {
    dviter_next_interval_l(&it, &lo, &hi);
    if (!first && lo > prev_hi + 1) {
      last->next = fd_profile_cons(d->vrenv, d->w, prev_hi + 1, lo, 1, nullptr);
      last = last->next;
    }
    first = false;
    prev_hi = hi;
  }
  return head.next;
}

/* What a sweep of target t in dimension k reads of the target. */
struct target_view {
  int t, k, o;
  int64_t mink, maxk, durk, duro, mino, maxo, lcto;
  /* The bounds the sweep started from: an event qualifies by them, so
     that the same events are added and taken away. */
  int64_t from_min, from_max;
};

target_view view_of(const disjoint2_data *d, int t, int k)
{
  target_view v;
  v.t = t;
  v.k = k;
  v.o = 1 - k;
  v.mink = d2_min(d, k, t);
  v.maxk = d2_max(d, k, t);
  v.durk = d2_dur(d, k, t);
  v.duro = d2_dur(d, v.o, t);
  v.mino = d2_min(d, v.o, t);
  v.maxo = d2_max(d, v.o, t);
  v.lcto = v.maxo + v.duro;
  v.from_min = v.mink;
  v.from_max = v.maxk;
  return v;
}

/* Event e is of another item, forbids something in k, and its o-stretch
   meets t's possible o-origins. */
inline bool relevant(const disjoint2_data *d, const target_view &v, int e)
{
  const int k = v.k, o = v.o;
  return d->ev_item[e] != v.t && d->ev_end[k][e] >= d->ev_start[k][e] - v.durk &&
         d->ev_end[o][e] >= d->ev_start[o][e] - v.duro && d->ev_end[o][e] >= v.mino && d->ev_start[o][e] <= v.lcto;
}

/* ... and its k-stretch meets the sweep's range. */
inline bool qualifies(const disjoint2_data *d, const target_view &v, int e)
{
  return relevant(d, v, e) && d->ev_end[v.k][e] >= v.from_min && d->ev_start[v.k][e] - v.durk <= v.from_max;
}

/* The first position of an order whose running maximum reaches x. */
int first_reaching(const int64_t *running_max, int n, int64_t x)
{
  int l = 0, u = n;
  while (l < u) {
    const int mid = (l + u) / 2;
    if (running_max[mid] < x)
      l = mid + 1;
    else
      u = mid;
  }
  return l;
}

/* The number of positions of an order whose running minimum is at most x. */
int count_not_above(const int64_t *running_min, int n, int64_t x)
{
  int l = 0, u = n;
  while (l < u) {
    const int mid = (l + u) / 2;
    if (running_min[mid] <= x)
      l = mid + 1;
    else
      u = mid;
  }
  return l;
}

/* Whether t placed at (min_k, w) meets no touched event. */
bool minwit_holds(const disjoint2_data *d, const target_view &v, long w)
{
  const int k = v.k, o = v.o;
  const int *order = d->start_event_t[k];
  for (int p = first_reaching(d->max_end_t[k], d->ntouched, v.mink); p < d->ntouched; p++) {
    const int e = order[p];
    if (d->ev_start[k][e] - v.durk > v.mink)
      break;
    if (d->ev_end[k][e] < v.mink || !relevant(d, v, e))
      continue;
    if (d->ev_start[o][e] - v.duro <= w && w <= d->ev_end[o][e])
      return false;
  }
  return true;
}

/* Whether t placed at (max_k, w) meets no touched event. */
bool maxwit_holds(const disjoint2_data *d, const target_view &v, long w)
{
  const int k = v.k, o = v.o;
  const int *order = d->end_event_t[k];
  for (int p = count_not_above(d->min_start_t[k], d->ntouched, v.maxk + v.durk) - 1; p >= 0; p--) {
    const int e = order[p];
    if (d->ev_end[k][e] < v.maxk)
      break;
    if (d->ev_start[k][e] - v.durk > v.maxk || !relevant(d, v, e))
      continue;
    if (d->ev_start[o][e] - v.duro <= w && w <= d->ev_end[o][e])
      return false;
  }
  return true;
}

/* The sweep for the least origin of t in k: false on failure. */
bool sweep_min(disjoint2_data *d, target_view &v, int *change)
{
  const int k = v.k, o = v.o, t = v.t;
  const int ne = d->nevents;
  const int *starts = d->start_event[k], *ends = d->end_event[k];
  PROFILE p = profile_init_complement(d, &d->origin[o][t]);
  int si = first_reaching(d->max_end[k], ne, v.mink);
  int ei = 0;
  /* The next qualifying start and end, or D2_BIG. */
  auto next_start = [&]() -> int64_t {
    for (; si < ne; si++) {
      const int e = starts[si];
      if (d->ev_start[k][e] - v.durk > v.from_max)
        return D2_BIG;
      if (qualifies(d, v, e))
        return d->ev_start[k][e] - v.durk;
    }
    return D2_BIG;
  };
  auto next_end = [&]() -> int64_t {
    for (; ei < ne; ei++)
      if (qualifies(d, v, ends[ei]))
        return d->ev_end[k][ends[ei]];
    return D2_BIG;
  };
  int64_t delta = v.mink;
  long wit = 0;
  for (;;) {
    int64_t s;
    while ((s = next_start()) <= delta) {
      p = add_region(d, p, starts[si], o, v.duro, 1);
      si++;
    }
    const int64_t en = next_end();
    if (en < delta) {
      p = add_region(d, p, ends[ei], o, v.duro, -1);
      ei++;
      continue;
    }
    if (!fd_profile_zero_at(p, static_cast<long>(v.mino), static_cast<long>(v.maxo + 1), &wit)) {
      if (en >= D2_BIG || en + 1 > v.maxk) {
        fd_profile_dispose(d->vrenv, p);
        return false;
      }
      delta = en + 1;
      continue;
    }
    if (delta == v.mink)
      break;
    if (!prune_item2d(d, t, delta, v.maxk, k)) {
      fd_profile_dispose(d->vrenv, p);
      return false;
    }
    *change = 1;
    const int64_t now = d2_min(d, k, t);
    v.mink = now;
    if (now == delta)
      break;
    delta = now; /* a hole in k: go on from the next value */
  }
  fd_profile_dispose(d->vrenv, p);
  d->minwit[k][t] = wit;
  return true;
}

/* The sweep for the greatest origin of t in k: false on failure. */
bool sweep_max(disjoint2_data *d, target_view &v, int *change)
{
  const int k = v.k, o = v.o, t = v.t;
  const int ne = d->nevents;
  const int *starts = d->start_event[k], *ends = d->end_event[k];
  PROFILE p = profile_init_complement(d, &d->origin[o][t]);
  int ei = count_not_above(d->min_start[k], ne, v.maxk + v.durk) - 1;
  int si = ne - 1;
  auto prev_end = [&]() -> int64_t {
    for (; ei >= 0; ei--) {
      const int e = ends[ei];
      if (d->ev_end[k][e] < v.from_min)
        return -D2_BIG;
      if (qualifies(d, v, e))
        return d->ev_end[k][e];
    }
    return -D2_BIG;
  };
  auto prev_start = [&]() -> int64_t {
    for (; si >= 0; si--)
      if (qualifies(d, v, starts[si]))
        return d->ev_start[k][starts[si]] - v.durk;
    return -D2_BIG;
  };
  int64_t delta = v.maxk;
  long wit = 0;
  for (;;) {
    int64_t en;
    while ((en = prev_end()) >= delta) {
      p = add_region(d, p, ends[ei], o, v.duro, 1);
      ei--;
    }
    const int64_t s = prev_start();
    if (s > delta) {
      p = add_region(d, p, starts[si], o, v.duro, -1);
      si--;
      continue;
    }
    if (!fd_profile_zero_at(p, static_cast<long>(v.mino), static_cast<long>(v.maxo + 1), &wit)) {
      if (s <= -D2_BIG || s - 1 < v.mink) {
        fd_profile_dispose(d->vrenv, p);
        return false;
      }
      delta = s - 1;
      continue;
    }
    if (delta == v.maxk)
      break;
    if (!prune_item2d(d, t, v.mink, delta, k)) {
      fd_profile_dispose(d->vrenv, p);
      return false;
    }
    *change = 1;
    const int64_t now = d2_max(d, k, t);
    v.maxk = now;
    if (now == delta)
      break;
    delta = now;
  }
  fd_profile_dispose(d->vrenv, p);
  d->maxwit[k][t] = wit;
  return true;
}

/* Whether reference a's witness on one side of k serves b as well: the
   same bound, b no larger, b's o-domain an interval that holds a's
   o-range, and a's own region does not cut b's line at the bound. */
bool dominates2d(const disjoint2_data *d, int a, int b, bool max_side, int k)
{
  if (a < 0)
    return false;
  const int o = 1 - k;
  const int64_t bound = max_side ? d2_max(d, k, b) : d2_min(d, k, b);
  if (bound != (max_side ? d2_max(d, k, a) : d2_min(d, k, a)))
    return false;
  if (dvar_interval_count(&d->origin[o][b]) != 1)
    return false;
  if (d2_dur(d, k, a) < d2_dur(d, k, b) || d2_dur(d, o, a) < d2_dur(d, o, b))
    return false;
  if (d2_min(d, o, b) > d2_min(d, o, a) || d2_max(d, o, a) > d2_max(d, o, b))
    return false;
  int64_t lo[2], hi[2];
  for (int j = 0; j < 2; j++) {
    lo[j] = d2_max(d, j, a) + 1 - d2_dur(d, j, b);
    hi[j] = d2_min(d, j, a) + d2_dur(d, j, a) - 1;
  }
  if (lo[0] > hi[0] || lo[1] > hi[1])
    return true;
  return !(lo[k] <= bound && bound <= hi[k] && d2_min(d, o, b) <= hi[o] && d2_max(d, o, b) >= lo[o]);
}

/* Whether b makes a better reference than a for one side of k. */
bool less_constrained2d(const disjoint2_data *d, int a, int b, bool max_side, int k)
{
  if (a < 0)
    return true;
  const int o = 1 - k;
  const int64_t ba = max_side ? -d2_max(d, k, a) : d2_min(d, k, a);
  const int64_t bb = max_side ? -d2_max(d, k, b) : d2_min(d, k, b);
  if (bb != ba)
    return bb < ba;
  if (d2_dur(d, k, b) != d2_dur(d, k, a))
    return d2_dur(d, k, b) > d2_dur(d, k, a);
  if (d2_dur(d, o, b) != d2_dur(d, o, a))
    return d2_dur(d, o, b) > d2_dur(d, o, a);
  auto slack = [d](int j, int i) { return d2_max(d, j, i) - d2_min(d, j, i) - d2_dur(d, j, i); };
  if (slack(k, b) != slack(k, a))
    return slack(k, b) > slack(k, a);
  if (slack(o, b) != slack(o, a))
    return slack(o, b) < slack(o, a);
  return false;
}

/* One side of target t in dimension k: dominance, the witness, the
   sweep, the reference; false on failure. */
bool filter_side(disjoint2_data *d, int t, int k, bool max_side, int *ref, bool dominance, int *change)
{
  target_view v = view_of(d, t, k);
  long *wit = max_side ? d->maxwit[k] : d->minwit[k];
  bool pruned = false;
  if (max_side && v.mink == v.maxk) {
    /* Fixed in k: the minimum side has settled it. */
  } else if (dominance && dominates2d(d, *ref, t, max_side, k)) {
    wit[t] = wit[*ref];
  } else if (!(d2_contains(&d->origin[v.o][t], wit[t]) &&
               (max_side ? maxwit_holds(d, v, wit[t]) : minwit_holds(d, v, wit[t])))) {
    const int64_t before = max_side ? v.maxk : v.mink;
    if (!(max_side ? sweep_max(d, v, change) : sweep_min(d, v, change)))
      return false;
    pruned = (max_side ? d2_max(d, k, t) : d2_min(d, k, t)) != before;
  }
  if (dominance && !pruned && less_constrained2d(d, *ref, t, max_side, k)) {
    *ref = t;
    if (!d2_contains(&d->origin[v.o][t], wit[t]))
      wit[t] = D2_NO_WITNESS;
  }
  return true;
}

void sort_events(disjoint2_data *d, int *order, int n, const int64_t *key)
{
  fd_qsort(order, n, [key](const int &a, const int &b) { return key[a] < key[b] ? -1 : key[a] > key[b] ? 1 : 0; });
}

/* The running maximum of end along a start order, the running minimum
   (from the back) of start along an end order. */
void running_extremes(const disjoint2_data *d, int k, const int *starts, const int *ends, int n, int64_t *max_end,
                      int64_t *min_start)
{
  int64_t m = -D2_BIG;
  for (int p = 0; p < n; p++)
    max_end[p] = m = std::max(m, d->ev_end[k][starts[p]]);
  m = D2_BIG;
  for (int p = n - 1; p >= 0; p--)
    min_start[p] = m = std::min(m, d->ev_start[k][ends[p]]);
}

} // namespace

bool d2_contains(dvar *v, long value)
{
  if (value < SMALL_MIN || value > SMALL_MAX)
    return false;
  return dvar_contains_value_t(v, MakeSmall_checked(value));
}

int collect_source2d(disjoint2_data *d, bool filter)
{
  const int n = d2_active(d);
  const bool margins = (d->flags & D2_MARGIN) != 0;
  int count = 0;
  for (int p = 0; p < n; p++) {
    const int i = d->act.target[p];
    if (filter) {
      bool useful = margins || (d2_dur(d, 0, i) > 0 && d2_dur(d, 1, i) > 0);
      for (int k = 0; k < 2 && useful; k++)
        useful = d2_max(d, k, i) - d2_min(d, k, i) - d2_dur(d, k, i) + 2 <= 2 * d->maxmargin[k] + d->maxdur[k];
      if (!useful)
        continue;
    }
    int lo[2], hi[2];
    for (int k = 0; k < 2; k++) {
      lo[k] = d2_wraps(d, k) ? -1 : 0;
      hi[k] = -lo[k];
      if (filter && lo[k] < 0 &&
          !(d->rborder[k] - d->maxmargin[k] < d2_min(d, k, i) + d2_dur(d, k, i)))
        lo[k] = 0;
      if (filter && hi[k] > 0 && !(d2_max(d, k, i) < d->lborder[k] + d->maxdur[k] + d->maxmargin[k]))
        hi[k] = 0;
    }
    for (int m0 = -1; m0 <= 1; m0++)
      for (int m1 = -1; m1 <= 1; m1++) {
        /* A copy -1 dropped by the filter while +1 stays: skip only it. */
        if (m0 < lo[0] || m0 > hi[0] || m1 < lo[1] || m1 > hi[1])
          continue;
        d->sh_item[count] = i;
        d->sh_amount[0][count] = m0 * d2_period(d, 0);
        d->sh_amount[1][count] = m1 * d2_period(d, 1);
        count++;
      }
  }
  d->nsources2d = count;
  return count;
}

int extend_forbidden_region2d(const disjoint2_data *d, int t, int s, int64_t start[2], int64_t end[2])
{
  if (d->nmargs == 0)
    return 0;
  const int tt = d->type[t], ts = d->type[s];
  const int chain = static_cast<int>(static_cast<unsigned>(tt ^ ts) & static_cast<unsigned>(d->nmargs_aligned - 1));
  bool before = false, after = false;
  int64_t b[2] = {0, 0}, a[2] = {0, 0};
  for (int m = d->margtab[chain]; m >= 0; m = d->mnext[m]) {
    if (d->mtype1[m] == tt && d->mtype2[m] == ts) {
      for (int k = 0; k < 2; k++)
        b[k] = before ? std::max(b[k], d->mamount[k][m]) : d->mamount[k][m];
      before = true;
    }
    if (d->mtype1[m] == ts && d->mtype2[m] == tt) {
      for (int k = 0; k < 2; k++)
        a[k] = after ? std::max(a[k], d->mamount[k][m]) : d->mamount[k][m];
      after = true;
    }
  }
  for (int k = 0; k < 2; k++) {
    start[k] -= b[k];
    end[k] += a[k];
  }
  return (before ? 1 : 0) + (after ? 1 : 0);
}

bool prune_item2d(disjoint2_data *d, int i, int64_t low, int64_t high, int k)
{
  dvar *v = &d->origin[k][i];
  const int64_t min0 = d2_min(d, k, i), max0 = d2_max(d, k, i);
  const int r = dvar_fix_interval_t(v, fd_from_order(low), fd_from_order(high));
  if (r < 0)
    return false;
  if (r == 0)
    return true;
  d->pruned_at[k][i] = d->iteration;
  if (d2_min(d, k, i) != min0)
    d->minwit[k][i] = D2_NO_WITNESS;
  if (d2_max(d, k, i) != max0)
    d->maxwit[k][i] = D2_NO_WITNESS;
  for (int j = 0; j < 2; j++) {
    d->bbmin[j] = std::min(d->bbmin[j], d2_min(d, j, i));
    d->bbmax[j] = std::max(d->bbmax[j], d2_max(d, j, i) + d2_dur(d, j, i));
  }
  return true;
}

bool disjoint2_filter(disjoint2_data *d, int nsources, const int *targets, int ntargets, bool incremental,
                      int *change)
{
  if (ntargets == 0)
    return true;
  const bool margins = (d->flags & D2_MARGIN) != 0;
  const bool dominance = (d->flags & (D2_WRAP0 | D2_WRAP1 | D2_MARGIN)) == 0;
  const int t0 = targets[0];
  const bool t0_empty = d2_dur(d, 0, t0) == 0 || d2_dur(d, 1, t0) == 0;
  int64_t g[2] = {D2_BIG, D2_BIG};
  int ne = 0, nt = 0;
  for (int j = 0; j < nsources; j++) {
    const int i = d->sh_item[j];
    int64_t s[2], e[2];
    for (int k = 0; k < 2; k++) {
      s[k] = d2_max(d, k, i) + d->sh_amount[k][j] + 1;
      e[k] = d2_min(d, k, i) + d->sh_amount[k][j] + d2_dur(d, k, i) - 1;
    }
    if (margins && extend_forbidden_region2d(d, t0, i, s, e) == 0 &&
        (t0_empty || d2_dur(d, 0, i) == 0 || d2_dur(d, 1, i) == 0))
      continue; /* two items with nothing between them, one of them empty */
    d->ev_item[ne] = i;
    for (int k = 0; k < 2; k++) {
      d->ev_start[k][ne] = s[k];
      d->ev_end[k][ne] = e[k];
      g[k] = std::min(g[k], s[k] - e[k]);
    }
    const bool touched = !incremental || margins ||
                         (d2_target(d, i) && d->pruned_at[0][i] + d->pruned_at[1][i] >= -1);
    d->ev_touched[ne] = touched;
    if (touched)
      nt++;
    ne++;
  }
  d->nevents = ne;
  d->ntouched = nt;
  if (ne == 0)
    return true;
  if (!margins)
    for (int k = 0; k < 2; k++)
      g[k] = std::max<int64_t>(g[k], 1);
  for (int k = 0; k < 2; k++) {
    int *se = d->start_event[k], *ee = d->end_event[k], *st = d->start_event_t[k], *et = d->end_event_t[k];
    int q = 0;
    for (int e = 0; e < ne; e++) {
      se[e] = ee[e] = e;
      if (d->ev_touched[e]) {
        st[q] = et[q] = e;
        q++;
      }
    }
    sort_events(d, se, ne, d->ev_start[k]);
    sort_events(d, ee, ne, d->ev_end[k]);
    sort_events(d, st, nt, d->ev_start[k]);
    sort_events(d, et, nt, d->ev_end[k]);
    running_extremes(d, k, se, ee, ne, d->max_end[k], d->min_start[k]);
    running_extremes(d, k, st, et, nt, d->max_end_t[k], d->min_start_t[k]);
  }
  int refmin[2] = {-1, -1}, refmax[2] = {-1, -1};
  for (int q = 0; q < ntargets; q++) {
    const int t = targets[q];
    if (d2_dur(d, 0, t) < g[0])
      break;
    if (d2_dur(d, 1, t) < g[1] || !d2_target(d, t))
      continue;
    /* Outside the box where something changed nothing can have moved
       into t's way; t itself changed is looked at wherever it lies. */
    const bool changed = d->pruned_at[0][t] >= 0 || d->pruned_at[1][t] >= 0;
    bool meets = true;
    for (int k = 0; k < 2; k++)
      meets = meets && d2_min(d, k, t) < d->bbmax[k] && d->bbmin[k] < d2_max(d, k, t) + d2_dur(d, k, t);
    if (!meets && !changed)
      continue;
    if (d2_ground(d, t))
      d->act.status[t] &= ~active::UNFIXED;
    for (int k = 0; k < 2; k++) {
      if (!filter_side(d, t, k, false, &refmin[k], dominance, change))
        return false;
      if (!filter_side(d, t, k, true, &refmax[k], dominance, change))
        return false;
    }
  }
  return true;
}
