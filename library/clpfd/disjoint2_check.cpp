/* disjoint2_check.cpp: the two sweeps of disjoint2 (see disjoint2.h) that
 * look at whole rectangles: the compulsory-part check before the
 * propagation loop and the decomposition step after it.  Both sweep boxes
 * (half-open in both dimensions) along dimension 0 with a profile over
 * dimension 1; at one coordinate, ends are taken before starts, so boxes
 * that only touch never meet.  The boxes live in the run's event arrays.
 *
 * disjoint2_check fails when the compulsory parts of two items overlap
 * and, on a run that does not continue the last one, retires the targets
 * that are ground (their compulsory parts are the items themselves, and
 * none met another).  decompose2d decides which items still act as
 * obstacles: one that can no longer meet the hull of the targets' possible
 * areas, or, with decomposition(true), the possible area of any other
 * obstacle, loses status bit 1 and may be cut from the end of the active
 * items.
 *
 * Callers: the propagation loop of disjoint2.cpp.
 */
#include "disjoint2.h"

#include <algorithm>

#include "fd_qsort.h"

namespace {

using std::int64_t;

inline long clamp_profile(int64_t v)
{
  return static_cast<long>(v < -D2_PROFILE_LIMIT ? -D2_PROFILE_LIMIT : v > D2_PROFILE_LIMIT ? D2_PROFILE_LIMIT : v);
}

/* The boxes 0..n-1 of the event arrays in ascending order of start[0]
   (start_event[0]) and of end[0] (end_event[0]). */
void order_boxes(disjoint2_data *d, int n)
{
  int *se = d->start_event[0], *ee = d->end_event[0];
  for (int e = 0; e < n; e++)
    se[e] = ee[e] = e;
  const int64_t *s = d->ev_start[0], *en = d->ev_end[0];
  fd_qsort(se, n, [s](const int &a, const int &b) { return s[a] < s[b] ? -1 : s[a] > s[b] ? 1 : 0; });
  fd_qsort(ee, n, [en](const int &a, const int &b) { return en[a] < en[b] ? -1 : en[a] > en[b] ? 1 : 0; });
}

/* The next step of a sweep over the ordered boxes: a start (true) when
   its start[0] is strictly below the next end's end[0], else an end. */
struct box_sweep {
  const disjoint2_data *d;
  int n, si = 0, ei = 0;
  bool done() const { return ei >= n; }
  bool next_is_start() const
  {
    return si < n && d->ev_start[0][d->start_event[0][si]] < d->ev_end[0][d->end_event[0][ei]];
  }
};

/* The profile of the run (the solver state's one profile word while it
   is in use). */
PROFILE &run_profile(disjoint2_data *d) { return fd_state_of(d->vrenv)->profile_; }

long profile_max(disjoint2_data *d, int e)
{
  return fd_profile_max(run_profile(d), clamp_profile(d->ev_start[1][e]), clamp_profile(d->ev_end[1][e]));
}

void profile_add(disjoint2_data *d, int e, long h)
{
  const long b = clamp_profile(d->ev_start[1][e]), en = clamp_profile(d->ev_end[1][e]);
  if (b < en)
    run_profile(d) = fd_profile_update(d->vrenv, d->w, run_profile(d), b, en, h);
}

void profile_release(disjoint2_data *d)
{
  fd_profile_dispose(d->vrenv, run_profile(d));
  run_profile(d) = fd_empty_profile();
}

} // namespace

bool disjoint2_check(disjoint2_data *d)
{
  const int n = d2_active(d);
  int nb = 0;
  for (int p = 0; p < n; p++) {
    const int i = d->act.target[p];
    bool listed = true;
    for (int k = 0; k < 2 && listed; k++) {
      const int64_t mn = d2_min(d, k, i), mx = d2_max(d, k, i), du = d2_dur(d, k, i);
      listed = mx - mn < du && mn < d->bbmax[k] && d->bbmin[k] < mx + du;
    }
    if (!listed)
      continue;
    d->ev_item[nb] = i;
    for (int k = 0; k < 2; k++) {
      d->ev_start[k][nb] = d2_max(d, k, i);
      d->ev_end[k][nb] = d2_min(d, k, i) + d2_dur(d, k, i);
    }
    nb++;
  }
  order_boxes(d, nb);
  run_profile(d) = fd_empty_profile();
  for (box_sweep sw{d, nb}; !sw.done();) {
    if (sw.next_is_start()) {
      const int e = d->start_event[0][sw.si++];
      if (profile_max(d, e) > 0) {
        profile_release(d);
        return false;
      }
      profile_add(d, e, 1);
    } else {
      profile_add(d, d->end_event[0][sw.ei++], -1);
    }
  }
  profile_release(d);
  if (!d->incremental)
    for (int e = 0; e < nb; e++) {
      const int i = d->ev_item[e];
      if (d2_target(d, i) && d2_ground(d, i))
        d->act.status[i] &= ~active::UNFIXED;
    }
  return true;
}

void decompose2d(disjoint2_data *d)
{
  const int n = d2_active(d);
  int *status = d->act.status;
  const int *target = d->act.target;
  /* 1. Every shifted copy's possible area, widened by the largest
     margins; the empty ones dropped.  With margins an item of length 0
     still keeps others away: its area reaches one point further, so that
     it is never empty. */
  const int nsh = collect_source2d(d, false);
  const int64_t reach = (d->flags & D2_MARGIN) ? 1 : 0;
  int na = 0;
  for (int j = 0; j < nsh; j++) {
    const int i = d->sh_item[j];
    int64_t lo[2], hi[2];
    bool empty = false;
    for (int k = 0; k < 2; k++) {
      lo[k] = d2_min(d, k, i) - d->maxmargin[k] + d->sh_amount[k][j];
      hi[k] = d2_max(d, k, i) + d->maxmargin[k] + d->sh_amount[k][j] + d->maxdur_of[k][i] + reach;
      empty = empty || hi[k] <= lo[k];
    }
    if (empty)
      continue;
    d->ev_item[na] = i;
    for (int k = 0; k < 2; k++) {
      d->ev_start[k][na] = lo[k];
      d->ev_end[k][na] = hi[k];
    }
    na++;
  }
  /* 2. The hull of the targets' areas. */
  int64_t tlo[2] = {D2_BIG, D2_BIG}, thi[2] = {-D2_BIG, -D2_BIG};
  for (int e = 0; e < na; e++) {
    const int i = d->ev_item[e];
    if ((status[i] & (active::RELEVANT | active::UNFIXED)) != (active::RELEVANT | active::UNFIXED))
      continue;
    for (int k = 0; k < 2; k++) {
      tlo[k] = std::min(tlo[k], d->ev_start[k][e]);
      thi[k] = std::max(thi[k], d->ev_end[k][e]);
    }
  }
  /* 3. Items that are not targets and miss the hull are settled; the
     others are marked now, or left to the full test. */
  const bool full =
      (d->flags & D2_DECOMPOSITION) != 0 && (!d->incremental || (d->flags & D2_LEAN) == 0);
  int open = n;
  for (int p = 0; p < n; p++) {
    const int i = target[p];
    status[i] &= ~D2_MARK;
    if (!(status[i] & active::UNFIXED)) {
      bool meets = true;
      for (int k = 0; k < 2; k++)
        meets = meets && tlo[k] < d2_max(d, k, i) + d->maxdur_of[k][i] && d2_min(d, k, i) < thi[k];
      if (!meets) {
        status[i] &= ~active::RELEVANT;
        open--;
        continue;
      }
    }
    if (!full)
      status[i] |= D2_MARK;
  }
  if (full && open > 0) {
    /* 4. The areas of the items still relevant; an item is marked when
       one of its areas overlaps another's. */
    int nb = 0;
    for (int e = 0; e < na; e++) {
      const int i = d->ev_item[e];
      if (!(status[i] & active::RELEVANT))
        continue;
      d->ev_item[nb] = i;
      for (int k = 0; k < 2; k++) {
        d->ev_start[k][nb] = d->ev_start[k][e];
        d->ev_end[k][nb] = d->ev_end[k][e];
      }
      nb++;
    }
    order_boxes(d, nb);
    auto mark = [&](int i) {
      if (!(status[i] & D2_MARK)) {
        status[i] |= D2_MARK;
        open--;
      }
    };
    /* First sweep: an area that starts over another, or that another
       started over before it ends. */
    run_profile(d) = fd_empty_profile();
    for (box_sweep sw{d, nb}; !sw.done() && open > 0;) {
      if (sw.next_is_start()) {
        const int e = d->start_event[0][sw.si++];
        if (!(status[d->ev_item[e]] & D2_MARK) && profile_max(d, e) > 0)
          mark(d->ev_item[e]);
        profile_add(d, e, 1);
      } else {
        const int e = d->end_event[0][sw.ei++];
        profile_add(d, e, -1);
        if (!(status[d->ev_item[e]] & D2_MARK) && profile_max(d, e) > 0)
          mark(d->ev_item[e]);
      }
    }
    profile_release(d);
    /* Second sweep: an area that opened and closed inside the life of
       a marked one (whose start found the open unmarked areas). */
    if (open > 0) {
      int *list = d->start_event_t[1];  /* the open areas of unmarked items */
      int *where = d->start_event_t[0]; /* an area's place in list, or -1 */
      int nlist = 0;
      for (int e = 0; e < nb; e++)
        where[e] = -1;
      auto unlist = [&](int e) {
        const int at = where[e];
        list[at] = list[--nlist];
        where[list[at]] = at;
        where[e] = -1;
      };
      for (box_sweep sw{d, nb}; !sw.done() && open > 0;) {
        if (sw.next_is_start()) {
          const int e = d->start_event[0][sw.si++];
          if (status[d->ev_item[e]] & D2_MARK) {
            for (int q = 0; q < nlist;) {
              const int f = list[q];
              if (d->ev_start[1][f] < d->ev_end[1][e] && d->ev_start[1][e] < d->ev_end[1][f]) {
                unlist(f);
                mark(d->ev_item[f]);
              } else {
                q++;
              }
            }
          } else {
            where[e] = nlist;
            list[nlist++] = e;
          }
        } else {
          const int e = d->end_event[0][sw.ei++];
          if (where[e] >= 0)
            unlist(e);
        }
      }
    }
  }
  /* 5. Marked items stay obstacles. */
  for (int p = 0; p < n; p++) {
    const int i = target[p];
    if (status[i] & D2_MARK)
      status[i] = (status[i] & ~D2_MARK) | active::RELEVANT;
    else
      status[i] &= ~active::RELEVANT;
  }
}
