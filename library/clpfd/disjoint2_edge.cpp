/* disjoint2_edge.cpp: two-dimensional edge finding for disjoint2
 * (global(true); see disjoint2.h), run by the propagation loop once the
 * sweep has nothing more to prune.
 *
 * The energy rule, for a target t and a dimension k (o the other one):
 * t lies somewhere in the strip [est_o(t), lct_o(t)) of dimension o.
 * Every other item s (the set Omega) that must put some area into that
 * strip (yo(s) > 0 in o) and some length into a window [lb, ub) of k puts
 * at least (its least overlap with the window) x yo(s) into the box
 * window x strip.  What is left of the box (free) must hold t's part
 * inside the window, which is at least dur_o(t) x its least overlap with
 * the window: else the constraint fails.  When free cannot hold as much
 * as t could put into the window, t's overlap with the window is at most
 * q = floor(free / dur_o(t)); if t cannot lie left of the window with no
 * more than q inside it, it starts at ub - q or later (up), and the items
 * wholly inside the window come before it (they cannot fit after it).
 * The down direction mirrors it: t ends by lb + q, before the items
 * wholly inside the window.
 *
 * Soundness rests on the items' areas being pairwise disjoint: true
 * with or without margins (the front end refuses negative ones, and
 * wrap-around only adds copies: the items themselves, unshifted, must not
 * meet).
 * Only least lengths are used; longer items only take more room.  While
 * one target is handled, the orderings it causes tighten the members'
 * bounds; the area summed before stays a lower bound of the true one, so
 * what follows for that target is still sound (only weaker).  A pruned
 * target always moves (q is below its largest overlap with the window),
 * so a pass that reports a change has narrowed a domain.
 *
 * The windows of one target: for each candidate right end ub (up), the
 * left end starts at the least est_k of Omega and moves right over the
 * members' distinct est_k; the area is computed once per right end and
 * then lowered as the left end passes the members (down: per left end,
 * the right end moves left).  A target is skipped when neither it nor a
 * member of its Omega changed in this run (pruned_at), and when it equals
 * the last target examined without pruning in every quantity used.
 *
 * Arithmetic: coordinates stay within +-2^29, lengths below 2^28, so
 * lengths of windows and strips fit 2^30 and one area 2^60; every area,
 * product and sum is an int64_t.  A sum of the members' areas beyond
 * 2^61 exceeds every box: the failure the free-area test would report.
 *
 * Scratch: sortarr holds four lists of nitems entries: the active items
 * by est_k, by lct_k, the candidate bounds of the current target (values)
 * and yo per item number; next links Omega.  down uses the two orders as
 * up left them for the same k.
 *
 * Callers: the propagation loop of disjoint2.cpp.
 */
#include "disjoint2.h"

#include <algorithm>

#include "fd_qsort.h"

namespace {

using std::int64_t;

/* A sum of areas above this exceeds every window x strip (both sides
   below 2^30). */
constexpr int64_t AREA_LIMIT = int64_t(1) << 61;

inline int64_t est_of(const disjoint2_data *d, int k, int i) { return d2_min(d, k, i); }
inline int64_t lct_of(const disjoint2_data *d, int k, int i) { return d2_max(d, k, i) + d2_dur(d, k, i); }

inline int cmp3(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int cmp_asc_est2d0(const disjoint2_data *d, int a, int b) { return cmp3(est_of(d, 0, a), est_of(d, 0, b)); }
int cmp_asc_est2d1(const disjoint2_data *d, int a, int b) { return cmp3(est_of(d, 1, a), est_of(d, 1, b)); }
int cmp_asc_lct2d0(const disjoint2_data *d, int a, int b) { return cmp3(lct_of(d, 0, a), lct_of(d, 0, b)); }
int cmp_asc_lct2d1(const disjoint2_data *d, int a, int b) { return cmp3(lct_of(d, 1, a), lct_of(d, 1, b)); }

void qsort_asc_est2d0(const disjoint2_data *d, int *a, int n)
{
  fd_qsort(a, n, [d](const int &x, const int &y) { return cmp_asc_est2d0(d, x, y); });
}
void qsort_asc_est2d1(const disjoint2_data *d, int *a, int n)
{
  fd_qsort(a, n, [d](const int &x, const int &y) { return cmp_asc_est2d1(d, x, y); });
}
void qsort_asc_lct2d0(const disjoint2_data *d, int *a, int n)
{
  fd_qsort(a, n, [d](const int &x, const int &y) { return cmp_asc_lct2d0(d, x, y); });
}
void qsort_asc_lct2d1(const disjoint2_data *d, int *a, int n)
{
  fd_qsort(a, n, [d](const int &x, const int &y) { return cmp_asc_lct2d1(d, x, y); });
}

/* The four lists carved from sortarr. */
struct ef_lists {
  int *est;  /* the active items by est_k ascending */
  int *lct;  /* the same by lct_k ascending */
  int *cand; /* the current target's candidate window ends (values) */
  int *yo;   /* per item number: its least overlap with the target's o-strip */
  int n;
};

ef_lists lists_of(disjoint2_data *d)
{
  const int m = d->nitems;
  return ef_lists{d->sortarr, d->sortarr + m, d->sortarr + 2 * m, d->sortarr + 3 * m, d2_active(d)};
}

void sort_lists(const disjoint2_data *d, ef_lists &l, int k)
{
  if (k == 0) {
    qsort_asc_est2d0(d, l.est, l.n);
    qsort_asc_lct2d0(d, l.lct, l.n);
  } else {
    qsort_asc_est2d1(d, l.est, l.n);
    qsort_asc_lct2d1(d, l.lct, l.n);
  }
}

void fill_lists(disjoint2_data *d, ef_lists &l, int k)
{
  for (int p = 0; p < l.n; p++)
    l.est[p] = l.lct[p] = d->act.target[p];
  sort_lists(d, l, k);
}

/* The least overlap of an interval of length dur placed anywhere in
   est..lct with [lb, ub). */
int64_t min_overlap_interval(int64_t est, int64_t lct, int64_t dur, int64_t lb, int64_t ub)
{
  const int64_t left = est + dur - lb, right = ub - (lct - dur);
  if (left <= 0 || right <= 0)
    return 0;
  return std::max<int64_t>(0, std::min({left, right, dur, ub - lb}));
}

/* The greatest such overlap. */
int64_t max_overlap_interval(int64_t est, int64_t lct, int64_t dur, int64_t lb, int64_t ub)
{
  return std::max<int64_t>(0, std::min({ub - est, lct - lb, dur, ub - lb}));
}

inline int64_t min_overlap_item(const disjoint2_data *d, int k, int i, int64_t lb, int64_t ub)
{
  return min_overlap_interval(est_of(d, k, i), lct_of(d, k, i), d2_dur(d, k, i), lb, ub);
}

inline int64_t max_overlap_item(const disjoint2_data *d, int k, int i, int64_t lb, int64_t ub)
{
  return max_overlap_interval(est_of(d, k, i), lct_of(d, k, i), d2_dur(d, k, i), lb, ub);
}

/* a / b rounded toward minus infinity (b > 0). */
inline int64_t floor_div(int64_t a, int64_t b)
{
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

/* Puts t1 before t2 in dimension k unless they can be apart in the
   other dimension: t1 must end by t2's greatest origin, t2 start after
   t1's least end.  false on an empty domain. */
bool prune_before2d(disjoint2_data *d, int t1, int t2, int k)
{
  const int o = 1 - k;
  if (d2_max(d, o, t2) >= d2_min(d, o, t1) + d2_dur(d, o, t1) ||
      d2_max(d, o, t1) >= d2_min(d, o, t2) + d2_dur(d, o, t2))
    return true; /* one can lie wholly above the other */
  if (d2_min(d, k, t2) >= d2_max(d, k, t1) + d2_dur(d, k, t1))
    return true; /* already in that order */
  if (!prune_item2d(d, t1, d2_min(d, k, t1), d2_max(d, k, t2) - d2_dur(d, k, t1), k))
    return false;
  return prune_item2d(d, t2, d2_min(d, k, t1) + d2_dur(d, k, t1), d2_max(d, k, t2), k);
}

/* A target the rule can prune: not settled, positive least lengths. */
inline bool examinable(const disjoint2_data *d, int t)
{
  return d2_target(d, t) && d2_dur(d, 0, t) > 0 && d2_dur(d, 1, t) > 0;
}

/* Whether p and t agree in every quantity the rule uses. */
bool same_as(const disjoint2_data *d, int p, int t)
{
  for (int k = 0; k < 2; k++)
    if (est_of(d, k, p) != est_of(d, k, t) || lct_of(d, k, p) != lct_of(d, k, t) ||
        d2_dur(d, k, p) != d2_dur(d, k, t))
      return false;
  return true;
}

inline bool changed_in_run(const disjoint2_data *d, int i)
{
  return d->pruned_at[0][i] + d->pruned_at[1][i] + 2 != 0;
}

/* Item s's least overlap with target t's o-strip, or 0 when s is not a
   member of t's Omega. */
inline int64_t strip_overlap(const disjoint2_data *d, int s, int t, int o)
{
  return min_overlap_interval(est_of(d, o, s), lct_of(d, o, s), d2_dur(d, o, s), est_of(d, o, t), lct_of(d, o, t));
}

/* The area Omega must put into [lb, ub) x the strip; false when it
   exceeds every box (then the target's test fails). */
bool omega_area(const disjoint2_data *d, const ef_lists &l, int head, int k, int64_t lb, int64_t ub, int64_t *area)
{
  int64_t a = 0;
  for (int s = head; s >= 0; s = d->next[s]) {
    a += min_overlap_item(d, k, s, lb, ub) * l.yo[s];
    if (a > AREA_LIMIT)
      return false;
  }
  *area = a;
  return true;
}

/* What Omega's area loses when the left end of [est0, ub) moves to e2
   (up's windows; Omega in ascending est_k).  Members that can lie wholly
   left of est0 add nothing now or later: *lead passes them.  Members from
   e2 on keep their share. */
int64_t min_overlap_delta_est(const disjoint2_data *d, const ef_lists &l, int *lead, int k, int64_t est0, int64_t e2,
                              int64_t ub)
{
  int s = *lead;
  while (s >= 0 && est_of(d, k, s) + d2_dur(d, k, s) <= est0)
    s = d->next[s];
  *lead = s;
  int64_t delta = 0;
  for (; s >= 0 && est_of(d, k, s) < e2; s = d->next[s])
    delta += l.yo[s] * (min_overlap_item(d, k, s, est0, ub) - min_overlap_item(d, k, s, e2, ub));
  return delta;
}

/* The mirror: the right end of [lb, ub) moves to u2 (down's windows;
   Omega in descending lct_k).  Members that can lie wholly right of ub
   add nothing; members that end by u2 keep their share. */
int64_t min_overlap_delta_lct(const disjoint2_data *d, const ef_lists &l, int *lead, int k, int64_t lb, int64_t ub,
                              int64_t u2)
{
  int s = *lead;
  while (s >= 0 && d2_max(d, k, s) >= ub)
    s = d->next[s];
  *lead = s;
  int64_t delta = 0;
  for (; s >= 0 && lct_of(d, k, s) > u2; s = d->next[s])
    delta += l.yo[s] * (min_overlap_item(d, k, s, lb, ub) - min_overlap_item(d, k, s, lb, u2));
  return delta;
}

/* The windows of target t with right end ub (up): the left end moves
   right over Omega's est_k; false on failure; *pruned set when t moved. */
bool windows_up(disjoint2_data *d, const ef_lists &l, int t, int head, int k, int64_t ub, bool *pruned)
{
  const int o = 1 - k;
  const int64_t durk = d2_dur(d, k, t), duro = d2_dur(d, o, t);
  const int64_t height = lct_of(d, o, t) - est_of(d, o, t);
  int start = head; /* the first member with est_k = est0 */
  int lead = head;  /* members before it add nothing at any left end from here */
  int64_t est0 = est_of(d, k, head);
  int64_t area;
  if (!omega_area(d, l, head, k, est0, ub, &area))
    return false;
  while (start >= 0 && est0 < ub) {
    const int64_t free = (ub - est0) * height - area;
    if (free < durk * duro) {
      if (free < duro * min_overlap_item(d, k, t, est0, ub))
        return false;
      if (free < duro * max_overlap_item(d, k, t, est0, ub)) {
        const int64_t q = floor_div(free, duro);
        const int64_t estt = est_of(d, k, t);
        if (est0 - durk + q < estt) {
          /* t cannot lie left of the window with at most q inside it. */
          if (!prune_item2d(d, t, ub - q, d2_max(d, k, t), k))
            return false;
          for (int s = start; s >= 0; s = d->next[s]) {
            const int64_t lcts = lct_of(d, k, s);
            if (estt < lcts && lcts <= ub && !prune_before2d(d, s, t, k))
              return false;
          }
          *pruned = true;
        }
      }
    }
    int nx = start;
    while (nx >= 0 && est_of(d, k, nx) == est0)
      nx = d->next[nx];
    if (nx < 0 || est_of(d, k, nx) >= ub)
      break;
    const int64_t e2 = est_of(d, k, nx);
    area -= min_overlap_delta_est(d, l, &lead, k, est0, e2, ub);
    est0 = e2;
    start = nx;
  }
  return true;
}

/* The mirror: the windows of t with left end lb, the right end moving
   left over Omega's lct_k. */
bool windows_down(disjoint2_data *d, const ef_lists &l, int t, int head, int k, int64_t lb, bool *pruned)
{
  const int o = 1 - k;
  const int64_t durk = d2_dur(d, k, t), duro = d2_dur(d, o, t);
  const int64_t height = lct_of(d, o, t) - est_of(d, o, t);
  int end = head;  /* the first member with lct_k = ub */
  int lead = head; /* members before it add nothing at any right end from here */
  int64_t ub = lct_of(d, k, head);
  int64_t area;
  if (!omega_area(d, l, head, k, lb, ub, &area))
    return false;
  while (end >= 0 && lb < ub) {
    const int64_t free = (ub - lb) * height - area;
    if (free < durk * duro) {
      if (free < duro * min_overlap_item(d, k, t, lb, ub))
        return false;
      if (free < duro * max_overlap_item(d, k, t, lb, ub)) {
        const int64_t q = floor_div(free, duro);
        const int64_t lctt = lct_of(d, k, t);
        if (lctt < ub + durk - q) {
          /* t cannot lie right of the window with at most q inside it. */
          if (!prune_item2d(d, t, d2_min(d, k, t), lb + q - durk, k))
            return false;
          for (int s = end; s >= 0; s = d->next[s]) {
            const int64_t ests = est_of(d, k, s);
            if (lb <= ests && ests < lctt && !prune_before2d(d, t, s, k))
              return false;
          }
          *pruned = true;
        }
      }
    }
    int nx = end;
    while (nx >= 0 && lct_of(d, k, nx) == ub)
      nx = d->next[nx];
    if (nx < 0 || lct_of(d, k, nx) <= lb)
      break;
    const int64_t u2 = lct_of(d, k, nx);
    area -= min_overlap_delta_lct(d, l, &lead, k, lb, ub, u2);
    ub = u2;
    end = nx;
  }
  return true;
}

/* The first position of a sorted list whose key exceeds x. */
template <typename Key> int first_above(const int *list, int n, int64_t x, Key key)
{
  int lo = 0, hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (key(list[mid]) > x)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

/* One direction for every target; up raises minima, down lowers
   maxima. */
bool edge_finding2d(disjoint2_data *d, int *change, int k, bool up)
{
  const int o = 1 - k;
  ef_lists l = lists_of(d);
  if (up)
    fill_lists(d, l, k);
  int p = -1; /* the last target examined without pruning */
  for (int pos = 0; pos < d->act.ntargets; pos++) {
    const int t = d->act.target[pos];
    if (!examinable(d, t) || (p >= 0 && same_as(d, p, t)))
      continue;
    /* Omega, linked through next: ascending est_k (up), descending lct_k
       (down). */
    const int64_t estt = est_of(d, k, t), lctt = lct_of(d, k, t);
    bool touched = changed_in_run(d, t);
    int head = -1;
    for (int j = 0; j < l.n; j++) {
      const int s = up ? l.est[l.n - 1 - j] : l.lct[j];
      int64_t y = 0;
      if (s != t && d2_dur(d, k, s) > 0 && (up ? est_of(d, k, s) < lctt : lct_of(d, k, s) > estt))
        y = strip_overlap(d, s, t, o);
      l.yo[s] = static_cast<int>(y);
      if (y > 0) {
        d->next[s] = head;
        head = s;
        touched = touched || changed_in_run(d, s);
      }
    }
    if (!touched)
      continue;
    /* Candidate window ends strictly between est_k(t) and lct_k(t), from
       the members' ends (up) or starts (down), distinct, ascending. */
    int nc = 0;
    int64_t last = estt;
    if (up) {
      for (int j = first_above(l.lct, l.n, estt, [d, k](int i) { return lct_of(d, k, i); }); j < l.n; j++) {
        const int s = l.lct[j];
        const int64_t v = lct_of(d, k, s);
        if (v >= lctt)
          break;
        if (v > last && l.yo[s] > 0)
          l.cand[nc++] = static_cast<int>(last = v);
      }
    } else {
      for (int j = first_above(l.est, l.n, estt, [d, k](int i) { return est_of(d, k, i); }); j < l.n; j++) {
        const int s = l.est[j];
        const int64_t v = est_of(d, k, s);
        if (v >= lctt)
          break;
        if (v > last && l.yo[s] > 0)
          l.cand[nc++] = static_cast<int>(last = v);
      }
    }
    bool pruned = false;
    if (up) {
      for (int c = nc - 1; c >= 0; c--)
        if (!windows_up(d, l, t, head, k, l.cand[c], &pruned))
          return false;
    } else {
      for (int c = 0; c < nc; c++)
        if (!windows_down(d, l, t, head, k, l.cand[c], &pruned))
          return false;
    }
    if (pruned) {
      *change = 1;
      sort_lists(d, l, k);
    } else {
      p = t;
    }
  }
  return true;
}

} // namespace

bool edge_finding2d_up(disjoint2_data *d, int *change, int k) { return edge_finding2d(d, change, k, true); }

bool edge_finding2d_down(disjoint2_data *d, int *change, int k) { return edge_finding2d(d, change, k, false); }
