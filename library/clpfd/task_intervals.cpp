/* task_intervals.cpp: energy reasoning over windows of a cumulative
 * resource (see discrete.h).
 *
 * For windows [a, b) whose ends are an earliest start and a latest
 * completion of required tasks, the energy the required tasks must spend
 * inside (each placed as far out of the window as its bounds allow, with
 * its least duration and height) is compared with the area the capacity
 * offers: a window overloaded fails the call, and the windows with little
 * room left are kept.  A kept window then shortens the tasks that would put
 * more energy into it than its room plus their own least share: such a
 * task ends early enough to stay out of the window's excess (or starts late
 * enough, the mirror).  With fixed durations and heights the global slack
 * of the whole horizon also tells how much of a window the tasks must
 * fill, and forces each task to overlap it by a least amount.
 *
 * Every deduction takes bounds that later narrowings can only tighten:
 * a window's least energy grows, its largest energy shrinks, so a window
 * measured before some task moved still gives sound (weaker) answers.
 *
 * Arithmetic: times are small integers (within +-2^28), heights at most
 * the capacity; energies, areas and every product are formed in 64 bits.
 * The energies along a window's sweep are kept as running sums of real
 * overlaps, which step 1 of the entry has bounded by the horizon's area,
 * never as slope x length products of partial sums.  A window's slacks
 * are stored in 32-bit fields.  Its room (maxslack) shortens tasks the
 * more the smaller it is, so it is never capped: a window whose room does
 * not fit is not kept (it could only shorten tasks of an energy above
 * 2^31).  The forced-overlap bound (minslack) forces the more the larger
 * it is: one above the range is capped, one below it is marked with
 * SWEEP_MIN, and such a window forces nothing.
 *
 * Callers: the engine's entry (discrete.cpp), step 9.
 */
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>

#include "discrete.h"
#include "fd_qsort.h"

namespace {

using wide = std::int64_t;

/* The least energy of t in [a, b): t at its earliest or its latest start,
   whichever overlaps less, with its least duration and height. */
wide min_overlap(const task *t, wide a, wide b)
{
  const wide len = std::min({task_ect(t) - a, b - task_lst(t), wide{t->dur}, b - a});
  return std::max<wide>(0, len) * t->res;
}

/* The largest energy of t in [a, b) with its duration and height fixed. */
wide max_overlap(const task *t, wide a, wide b)
{
  const wide len = std::min({wide{t->lct} - a, b - wide{t->est}, wide{t->dur}, b - a});
  return std::max<wide>(0, len) * t->res;
}

inline wide energy_of(const task *t) { return wide{t->res} * t->dur; }

/* Sorts a[0..n) ascending and drops repeated values; the new count. */
int sort_distinct(long *a, int n)
{
  fd_qsort_asc_long1(n, a);
  int k = 0;
  for (int i = 0; i < n; i++)
    if (k == 0 || a[k - 1] != a[i])
      a[k++] = a[i];
  return k;
}

/* Events of one window sweep lie in five segments of n entries in the
   record's event array, one per kind: 0 a window end to evaluate, 1 and 2
   where a task's least overlap starts and stops growing, 3 and 4 the same
   for its largest overlap.  The kind is the segment; sorting by time, ties
   by address, meets the kinds in that order at one time (the order within a
   time changes no value evaluated there). */
enum : int { EV_END = 0, EV_LEAST_ON, EV_LEAST_OFF, EV_MOST_ON, EV_MOST_OFF };

/* The keys of t on levels 0 to 3 of the index (level 4 is t itself); the
   energy clamped, which only makes a walk visit more tasks. */
void ti_keys(const task *t, int up, long key[4])
{
  const long lst = static_cast<long>(task_lst(t)), ect = static_cast<long>(task_ect(t));
  key[0] = up ? t->est : t->lct;
  key[1] = up ? t->lct : t->est;
  key[2] = up ? lst : ect;
  key[3] = sweep_clamp(energy_of(t));
}

/* up: est ascending, lct descending, latest start ascending; down: lct
   descending, est ascending, earliest end descending; then energy
   descending, then address. */
int cmp_ti(const task *x, const task *y, int up)
{
  long kx[4], ky[4];
  ti_keys(x, up, kx);
  ti_keys(y, up, ky);
  const bool asc[4] = {up != 0, up == 0, up != 0, false};
  for (int l = 0; l < 4; l++)
    if (kx[l] != ky[l])
      return (kx[l] < ky[l]) == asc[l] ? -1 : 1;
  const std::less<const task *> before;
  return before(x, y) ? -1 : before(y, x) ? 1 : 0;
}

int cmp_ti_up(task *const &x, task *const &y) { return cmp_ti(x, y, 1); }
int cmp_ti_down(task *const &x, task *const &y) { return cmp_ti(x, y, 0); }

/* The first entry of a node's sub-list. */
inline ti_index *child(unary_data *pdata, const ti_index *node) { return &pdata->ti_index_[node->val]; }

/* Within the sibling list from head (on the given level), consecutive
   nodes with equal keys become one: the later node's sub-list is linked
   behind the earlier one's.  Then the same one level down, in every
   sub-list.  Each node is walked over once per level. */
void ti_merge(unary_data *pdata, ti_index *head, int level)
{
  for (ti_index *p = head; p != nullptr; p = p->next) {
    ti_index *tail = nullptr;
    while (p->next != nullptr && p->next->key == p->key) {
      ti_index *q = p->next;
      if (tail == nullptr)
        for (tail = child(pdata, p); tail->next != nullptr; tail = tail->next) {
        }
      tail->next = child(pdata, q);
      while (tail->next != nullptr)
        tail = tail->next;
      p->next = q->next;
    }
  }
  if (level + 1 < 4)
    for (ti_index *p = head; p != nullptr; p = p->next)
      ti_merge(pdata, child(pdata, p), level + 1);
}

/* Phases 3 and 4: the others spend at least their least energies in a
   kept window [lb, ub) of room M, so a task t spends at most M + f there
   (f its own least share, counted in M).  When t at its latest start
   would spend more, so would every placement ending after
   lb + (M + f) / res (the overlap between two placements is at least the
   smaller of theirs): up, t ends by then; down, the mirror, t starts from
   ub - (M + f) / res.  The walk visits exactly the tasks that start
   before lb, end after it, may start before ub and have more energy than
   the room (up; mirrored down); each is tested on its current bounds.
   Stops at the first failure. */
int ti_shorten(VREnv *env, unary_data *pdata, int up)
{
  int rc = 0;
  if (pdata->nbti_tasks == 0)
    return 0;
  ti_index *head = &pdata->ti_index_[0];
  for (int k = 0; k < pdata->nbti; k++) {
    const task_interval &win = pdata->task_interval_[k];
    const wide lb = win.a, ub = win.b, room = win.maxslack;
    /* level 0: est < lb (up), ub < lct (down); level 1: lb < lct (up),
       est < ub (down); level 2: lst < ub (up), lb < ect (down); level 3:
       room < energy */
    auto go0 = [&](long key) { return up ? key < lb : ub < key; };
    auto go1 = [&](long key) { return up ? lb < key : key < ub; };
    auto go2 = [&](long key) { return up ? key < ub : lb < key; };
    for (ti_index *p0 = head; p0 != nullptr && go0(p0->key); p0 = p0->next)
      for (ti_index *p1 = child(pdata, p0); p1 != nullptr && go1(p1->key); p1 = p1->next)
        for (ti_index *p2 = child(pdata, p1); p2 != nullptr && go2(p2->key); p2 = p2->next)
          for (ti_index *p3 = child(pdata, p2); p3 != nullptr && room < p3->key; p3 = p3->next)
            for (ti_index *p4 = child(pdata, p3); p4 != nullptr; p4 = p4->next) {
              task *t = pdata->ti_tasks[p4->val];
              const wide res = t->res;
              if (res <= 0)
                continue;
              const wide est = t->est, lct = t->lct, lst = task_lst(t), ect = task_ect(t);
              const wide left = room + min_overlap(t, lb, ub);
              if (up) {
                if (left < res * (std::min(ub, lct) - std::max(lst, lb)) && left < res * (lct - lb)) {
                  t->lctmax = sweep_clamp(lb + left / res);
                  rc |= task_bound_update(env, t);
                }
              } else if (left < res * (std::min(ub, ect) - std::max(est, lb)) && left < res * (ub - est)) {
                t->est = sweep_clamp(ub - left / res);
                rc |= task_bound_update(env, t);
              }
              if (rc & 2)
                return rc;
            }
  }
  return rc;
}

/* Phase 5: the required tasks, their durations and heights fixed, leave
   at most the global slack unused over the horizon, so a window [a, b)
   holds at least max(capacity) x (b - a) - slack of their energy, and so
   at least min(capacity) x (b - a) - slack; all the others together put
   at most their largest energies into it, and t makes up the rest: at
   least its largest energy + minslack - slack. */
int ti_force_overlaps(VREnv *env, unary_data *pdata)
{
  const wide slack = pdata->slack;
  int rc = 0;
  for (int k = 0; k < pdata->nbti; k++) {
    const task_interval &win = pdata->task_interval_[k];
    if (win.minslack == SWEEP_MIN)
      continue; /* below the field's range: unknown */
    for (int i = 0; i < pdata->nbti_tasks; i++) {
      task *t = pdata->ti_tasks[i];
      if (!(win.a < t->lct && t->est < win.b) || t->res <= 0)
        continue;
      const wide delta = max_overlap(t, win.a, win.b) + win.minslack - slack;
      if (delta <= 0)
        continue;
      const wide lmin = (delta + t->res - 1) / t->res;
      rc |= must_overlap_at_least(env, t, static_cast<long>(std::min<wide>(lmin, SWEEP_MAX)), win.a, win.b);
      if (rc & 2)
        return rc;
    }
  }
  return rc;
}

} // namespace

int ti_collect_intervals(unary_data *pdata, long capmin)
{
  const int n = pdata->nbtasks;
  int nobl = 0;
  for (int i = 0; i < n; i++)
    if (pdata->tasks[i].enable == 2)
      pdata->obltasks[nobl++] = &pdata->tasks[i];
  pdata->nbobltasks = nobl;
  pdata->nbti = 0;
  if (nobl < 3)
    return 0;
  /* The running energies below stay within the required tasks' total
     energy; the entry's first step has bounded it by the horizon's area
     (and no height or duration is negative), a direct caller may not
     have. */
  wide total = 0;
  for (int k = 0; k < nobl; k++) {
    const task *t = pdata->obltasks[k];
    if (t->res < 0 || t->dur < 0)
      return 0;
    total += energy_of(t);
    if (total > (wide{1} << 61))
      return 0;
  }
  for (int k = 0; k < nobl; k++) {
    pdata->est[k] = pdata->obltasks[k]->est;
    pdata->lct[k] = pdata->obltasks[k]->lct;
  }
  const int nest = sort_distinct(pdata->est, nobl);
  const int nlct = sort_distinct(pdata->lct, nobl);

  const wide capmax = pdata->limit;
  const bool fixed = (pdata->flags & DISCRETE_FIXED) != 0;
  const wide slack = pdata->slack;
  task_interval *kept = pdata->task_interval_;
  int nbti = 0;
  event *segment[5];
  for (int kind = 0; kind < 5; kind++)
    segment[kind] = pdata->event_ + static_cast<std::ptrdiff_t>(kind) * n;

  for (int ia = 0; ia < nest; ia++) {
    const wide a = pdata->est[ia];
    int count[5] = {0, 0, 0, 0, 0};
    int m = 0;
    /* the latest completions beyond a, in ascending order: all of them,
       the span of all the required tasks too, which the global slack
       covers only when no optional task and no longer duration reaches
       past it */
    for (int jb = 0; jb < nlct; jb++)
      if (pdata->lct[jb] > a) {
        event *e = &segment[EV_END][count[EV_END]++];
        e->key = pdata->lct[jb];
        e->value.t = nullptr;
        pdata->eventp[m++] = e;
      }
    if (m == 0)
      break; /* the later values of a see no completion beyond them either */
    const wide maxb = pdata->lct[nlct - 1];
    /* slope changes at or after the last window end change nothing
       evaluated */
    auto add = [&](int kind, wide time, task *t) {
      if (time >= maxb)
        return;
      event *e = &segment[kind][count[kind]++];
      e->key = static_cast<long>(time);
      e->value.t = t;
      pdata->eventp[m++] = e;
    };

    /* A window is worth keeping only while its room is below the energy of
       some task that could be shortened by it. */
    wide maxarea = 0;
    wide s1 = 0, s2 = 0; /* slopes of the least and the largest energy */
    for (int k = 0; k < nobl; k++) {
      task *t = pdata->obltasks[k];
      const wide res = t->res, dur = t->dur, est = t->est, lct = t->lct;
      const wide lst = lct - dur, ect = est + dur;
      if (ect < lct && a < lct)
        maxarea = std::max(maxarea, energy_of(t));
      /* least overlap with [a, b): 0 up to max(lst, a), then growing by 1
         to at most min(dur, ect - a) */
      if (a < ect) {
        const wide cap = std::min(dur, ect - a);
        if (a < lst) {
          add(EV_LEAST_ON, lst, t);
          add(EV_LEAST_OFF, lst + cap, t);
        } else {
          s1 += res;
          add(EV_LEAST_OFF, a + cap, t);
        }
      }
      /* largest overlap: 0 up to max(est, a), then growing to at most
         min(dur, lct - a) */
      if (a < lct) {
        const wide cap = std::min(dur, lct - a);
        if (a < est) {
          add(EV_MOST_ON, est, t);
          add(EV_MOST_OFF, est + cap, t);
        } else {
          s2 += res;
          add(EV_MOST_OFF, a + cap, t);
        }
      }
    }
    fd_qsort(pdata->eventp, m, [](const event *x, const event *y) {
      if (x->key != y->key)
        return x->key < y->key ? -1 : 1;
      const std::less<const event *> before;
      return before(x, y) ? -1 : before(y, x) ? 1 : 0;
    });

    /* least, most: the energies at the sweep's position pos */
    wide pos = a, least = 0, most = 0;
    for (int k = 0; k < m; k++) {
      const event *e = pdata->eventp[k];
      const wide x = e->key;
      least += s1 * (x - pos);
      most += s2 * (x - pos);
      pos = x;
      const int kind = static_cast<int>((e - pdata->event_) / n);
      if (kind != EV_END) {
        const wide res = e->value.t->res;
        s1 += kind == EV_LEAST_ON ? res : kind == EV_LEAST_OFF ? -res : 0;
        s2 += kind == EV_MOST_ON ? res : kind == EV_MOST_OFF ? -res : 0;
        continue;
      }
      const wide b = x, f = b - a;
      const wide maxslack = capmax * f - least;
      if (maxslack < 0) {
        pdata->nbti = nbti;
        return 2;
      }
      const wide minslack = wide{capmin} * f - most;
      if ((fixed && slack < minslack) || maxslack >= maxarea || maxslack > SWEEP_MAX)
        continue;
      const task_interval win{static_cast<long>(a), static_cast<long>(b), sweep_clamp(minslack),
                              static_cast<long>(maxslack)};
      if (nbti > 0) {
        task_interval &last = kept[nbti - 1];
        const wide g = last.a, h = last.b, mm = last.maxslack;
        /* the same start, a longer window, room grown by at least the
           capacity over the extra length: no tighter */
        if (g == a && b >= h && capmax * ((h - g) - f) >= mm - maxslack)
          continue;
        /* inside the last one, which is no tighter than it: replaces it */
        if (h >= b && capmax * ((b + g) - (a + h)) >= maxslack - mm) {
          last = win;
          continue;
        }
      }
      assert(nbti < n * n);
      kept[nbti++] = win;
    }
  }
  pdata->nbti = nbti;
  return 0;
}

void ti_build_index(unary_data *pdata, int up)
{
  int m = 0;
  for (int k = 0; k < pdata->nbobltasks; k++) {
    task *t = pdata->obltasks[k];
    if (task_ect(t) < t->lct)
      pdata->ti_tasks[m++] = t;
  }
  pdata->nbti_tasks = m;
  if (m == 0)
    return;
  if (up)
    fd_qsort(pdata->ti_tasks, m, cmp_ti_up);
  else
    fd_qsort(pdata->ti_tasks, m, cmp_ti_down);
  /* Task i owns entries 5i .. 5i + 4, one per level, each the sub-list of
     the one above; the level-0 entries chained in sort order. */
  ti_index *ix = pdata->ti_index_;
  for (int i = 0; i < m; i++) {
    long key[4];
    ti_keys(pdata->ti_tasks[i], up, key);
    for (int l = 0; l < 5; l++) {
      ti_index &e = ix[5 * i + l];
      e.key = l < 4 ? key[l] : i;
      e.val = l < 4 ? 5 * i + l + 1 : i;
      e.next = nullptr;
    }
    if (i + 1 < m)
      ix[5 * i].next = &ix[5 * (i + 1)];
  }
  ti_merge(pdata, &ix[0], 0);
}

int must_overlap_at_least(VREnv *env, task *t, wide lmin, wide a, wide b)
{
  if (lmin <= 0)
    return 0;
  if (t->dur < lmin || b - a < lmin)
    return 2;
  int rc = 0;
  const wide from = a + lmin - t->dur;
  if (t->est < from) {
    t->est = sweep_clamp(from);
    rc |= task_bound_update(env, t);
    if (rc & 2)
      return rc;
  }
  const wide to = b + t->dur - lmin;
  if (to < t->lctmax) {
    t->lctmax = sweep_clamp(to);
    rc |= task_bound_update(env, t);
  }
  return rc;
}

int task_interval_filtering(VREnv *env, unary_data *pdata, long capmin)
{
  int rc = ti_collect_intervals(pdata, capmin);
  if (rc != 0 || pdata->nbti == 0)
    return rc;
  ti_build_index(pdata, 1);
  rc |= ti_shorten(env, pdata, 1);
  if (rc & 2)
    return rc;
  ti_build_index(pdata, 0);
  rc |= ti_shorten(env, pdata, 0);
  if (rc & 2)
    return rc;
  if (pdata->flags & DISCRETE_FIXED)
    rc |= ti_force_overlaps(env, pdata);
  return rc;
}
