/* timetable.cpp: the compulsory-part profile of a cumulative resource and
 * the timetable rules that read it (see discrete.h).
 *
 * A required task whose latest start lies before its earliest completion
 * occupies [lct - dur, est + dur) wherever it runs: its compulsory part.
 * The parts add up to a step profile (cp or cp2 of the working record),
 * from {SWEEP_MIN, 0} to the terminator {SWEEP_MAX, 0}, starts strictly
 * ascending, no two neighbours of the same height.  A profile of m parts
 * has at most 2m + 2 steps, so the record's 2n + 2 always hold one; a
 * part is only ever taken out of a profile that holds it, or put into one
 * in place of another, which keeps that bound.
 *
 * The rules compare a task with the profile of the others: where the
 * others leave less than its height free (a step higher than its gap,
 * capacity - height), it cannot run.  Only a required task's duration and
 * height are certain, so an optional task's bounds found here hold only
 * if it runs (its owner narrows its duration by them).  The profile is
 * built once per rule and never refreshed while the rule narrows tasks:
 * the parts only grow, so a stale profile is a smaller one, and weaker
 * but sound.
 *
 * Times of finite domains lie well inside +-2^30; sums of two of them
 * and heights summed over tasks are formed in 64 bits, and what is stored
 * back is clamped to the sweep sentinels.
 *
 * Callers: the engine's entry (discrete.cpp), and the disjunctive pairs
 * and precedence chains (disjunctive.cpp).
 */
#include <algorithm>
#include <cassert>
#include <cstdint>

#include "discrete.h"
#include "fd_qsort.h"

namespace {

using wide = std::int64_t;

inline bool has_part(const task *t) { return t->enable == 2 && task_lst(t) < task_ect(t); }

inline wide end_of(const comppart *cp, int k) { return cp[k + 1].start; }

} // namespace

int comppart_count(const comppart *cp)
{
  int k = 0;
  while (cp[k].start != SWEEP_MAX)
    k++;
  return k;
}

int comppart_step(const comppart *cp, int count, wide x)
{
  /* cp[0] starts at SWEEP_MIN, so the answer is in 0 .. count - 1. */
  int lo = 0, hi = count;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (cp[mid].start <= x)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

int compulsory_parts(unary_data *pdata, task *except, long start, long end, Dvar limitvar)
{
  /* Events carry the time itself as their key: every event of a date is
     applied before the date's step is recorded, so their order within a
     date does not matter. */
  int m = 0;
  for (int i = 0; i < pdata->nbtasks; i++) {
    task *t = &pdata->tasks[i];
    if (t == except || !has_part(t))
      continue;
    const wide lst = task_lst(t), ect = task_ect(t);
    if (!(lst < end && start < ect))
      continue;
    event *e = &pdata->event_[m];
    e[0].key = sweep_clamp(std::max<wide>(start, lst));
    e[0].value.delta = t->res;
    e[1].key = sweep_clamp(std::min<wide>(ect, end));
    e[1].value.delta = -t->res;
    pdata->eventp[m] = &e[0];
    pdata->eventp[m + 1] = &e[1];
    m += 2;
  }
  fd_qsort(pdata->eventp, m, [](const event *a, const event *b) { return a->key < b->key ? -1 : a->key > b->key; });

  comppart *cp = pdata->cp;
  int count = 0;
  wide date = SWEEP_MIN, height = 0;
  /* The step {date, height}, unless the height is the last one's; every
     height recorded is a lower bound of the capacity. */
  auto record = [&]() {
    const long h = sweep_clamp(height);
    if (count > 0 && cp[count - 1].height == h)
      return true;
    if (dvar_fix_interval_t(limitvar, fd_from_order(height), atom_sup) < 0)
      return false;
    cp[count].start = sweep_clamp(date);
    cp[count].height = h;
    count++;
    return true;
  };
  for (int k = 0; k < m; k++) {
    const event *e = pdata->eventp[k];
    if (e->key > date) {
      if (!record())
        return 0;
      date = e->key;
    }
    height += e->value.delta;
  }
  if (!record())
    return 0;
  cp[count].start = SWEEP_MAX;
  cp[count].height = 0;
  assert(count + 1 <= 2 * pdata->nbtasks + 2);
  return 1;
}

int comppart_emit(long start, long height, comppart *cp, int count)
{
  if (count > 0 && cp[count - 1].start == start) {
    cp[count - 1].height = height;
    /* the overwritten step may now repeat the one before it */
    if (count > 1 && cp[count - 2].height == height)
      count--;
    return count;
  }
  if (count > 0 && cp[count - 1].height == height)
    return count;
  cp[count].start = start;
  cp[count].height = height;
  return count + 1;
}

void compulsory_part_delete(unary_data *pdata, long start, long end, long delta)
{
  const comppart *cp = pdata->cp;
  comppart *out = pdata->cp2;
  int k = 0;
  for (int i = 0; cp[i].start != SWEEP_MAX; i++) {
    const long s = cp[i].start, h = cp[i].height;
    const wide e = end_of(cp, i);
    if (start >= end || e <= start || s >= end) {
      k = comppart_emit(s, h, out, k);
      continue;
    }
    const long inside = sweep_clamp(wide{h} - delta);
    if (s < start) {
      k = comppart_emit(s, h, out, k);
      k = comppart_emit(start, inside, out, k);
    } else {
      k = comppart_emit(s, inside, out, k);
    }
    if (end < e)
      k = comppart_emit(end, h, out, k);
  }
  out[k].start = SWEEP_MAX;
  out[k].height = 0;
  assert(k + 1 <= 2 * pdata->nbtasks + 2);
}

void compulsory_part_copy(unary_data *pdata)
{
  int k = 0;
  do {
    pdata->cp[k] = pdata->cp2[k];
  } while (pdata->cp2[k++].start != SWEEP_MAX);
}

bool can_place(const task *t, const comppart *cp, long gap)
{
  const wide last = task_lst(t);
  wide s = t->est;
  int k = comppart_step(cp, comppart_count(cp), s);
  /* Each step too high under the span moves the span past it. */
  while (s <= last && cp[k].start != SWEEP_MAX && cp[k].start < s + t->dur) {
    if (cp[k].height > gap)
      s = end_of(cp, k);
    k++;
  }
  return s <= last;
}

int cp_task_profile(VREnv *env, worker *w, unary_data *pdata, Dvar limitvar)
{
  if (!compulsory_parts(pdata, nullptr, SWEEP_MIN, SWEEP_MAX, limitvar))
    return 2;
  const wide cap = pdata->limit;
  int rc = 0;
  for (int i = 0; i < pdata->nbtasks && !(rc & 2); i++) {
    task *t = &pdata->tasks[i];
    /* A required task whose window is its duration is fixed: its part is
       in the profile, which has been checked against the capacity.  An
       optional one has no part there, and may fit nowhere: it is checked
       like the others. */
    if (t->enable == 0 || (t->enable == 2 && task_ect(t) == t->lctmax))
      continue;
    /* A required task whose end is its start plus its least duration: each
       start value can be checked on its own. */
    const bool exact = t->enable == 2 && t->lct == t->lctmax;
    const comppart *prof = pdata->cp;
    if (has_part(t)) {
      compulsory_part_delete(pdata, sweep_clamp(task_lst(t)), sweep_clamp(task_ect(t)), t->res);
      prof = pdata->cp2;
    }
    const wide gap = cap - t->res, dur = t->dur, last = task_lst(t);
    wide est = t->est, lctmax = t->lctmax;
    TAGGED forbidden = fd_empty_set;

    /* Forward: the span from est cannot meet a step that is too high, and
       such steps push est on, one after the other.  An exact task also
       loses every start whose span meets one. */
    for (int k = comppart_step(prof, comppart_count(prof), est); prof[k].start != SWEEP_MAX && prof[k].start < lctmax; k++) {
      if (prof[k].height <= gap)
        continue;
      const wide s = prof[k].start, e = end_of(prof, k);
      if (s < est + dur && e > est)
        est = e;
      if (exact && e > est) {
        const wide lo = std::max(s - dur + 1, est), hi = std::min(e - 1, last);
        if (lo <= hi)
          forbidden = fd_union_interval(env, w, forbidden, fd_from_order(lo), fd_from_order(hi));
      }
    }
    /* Backward: the span ending at lctmax likewise. */
    for (int k = comppart_step(prof, comppart_count(prof), lctmax - 1); k >= 0 && end_of(prof, k) > est; k--)
      if (prof[k].height > gap && end_of(prof, k) > lctmax - dur)
        lctmax = std::min<wide>(lctmax, prof[k].start);

    if (est > t->est || lctmax < t->lctmax) {
      t->est = sweep_clamp(est);
      t->lctmax = sweep_clamp(lctmax);
      rc |= task_bound_update(env, t);
    }
    if (!(rc & 2) && !fd_is_empty(forbidden))
      rc |= unary_prune_set(env, w, t, forbidden);
  }
  return rc;
}

/* Steps 5 and 6 share their frame: for each task t that is not fixed, the
   profile of the other required tasks clipped to t's end (start) window,
   then each required u whose compulsory span meets that window.  When t
   and u cannot overlap at all, t ends before u starts (starts after u
   ends).  Otherwise, when u has no compulsory part and cannot be placed
   beside the window's parts without a point where the parts, t and u
   exceed the capacity: t covers all of its window up to its end (from its
   start), so such a point must lie beyond t's end (before its start), and
   u, which starts by its latest start (ends after its earliest end), then
   meets t at a point of any too-high step that t's span touches; so t ends
   by that step's start, or by u's latest start (mirror: starts at its end,
   or at u's earliest end). */

namespace {

/* Step 5's side: t's end window lst..lct; apart from u, t ends by u's
   latest start; past the too-high steps its span touches, t ends by the
   step's start, or by u's latest start.  apart: true when t narrowed. */
struct end_side {
  static wide lo(const task *t) { return task_lst(t); }
  static wide hi(const task *t) { return t->lct; }
  static bool apart(task *t, wide ulst, wide)
  {
    if (ulst >= t->lctmax)
      return false;
    t->lctmax = sweep_clamp(ulst);
    return true;
  }
  static void past_steps(task *t, const comppart *cp, wide g, wide ulst, wide)
  {
    wide lctmax = t->lctmax;
    for (int k = comppart_step(cp, comppart_count(cp), lctmax - 1); k >= 0; k--) {
      const wide e = end_of(cp, k);
      if (!(e > lctmax - t->dur && e > ulst))
        break;
      if (cp[k].height > g)
        lctmax = std::min(lctmax, std::max<wide>(cp[k].start, ulst));
    }
    t->lctmax = sweep_clamp(lctmax);
  }
};

/* Step 6's side, the mirror: t's start window est..ect; t starts at or
   after u's earliest end, or at a too-high step's end. */
struct start_side {
  static wide lo(const task *t) { return t->est; }
  static wide hi(const task *t) { return task_ect(t); }
  static bool apart(task *t, wide, wide uect)
  {
    if (uect <= t->est)
      return false;
    t->est = sweep_clamp(uect);
    return true;
  }
  static void past_steps(task *t, const comppart *cp, wide g, wide, wide uect)
  {
    wide est = t->est;
    for (int k = comppart_step(cp, comppart_count(cp), est); cp[k].start != SWEEP_MAX; k++) {
      const wide s = cp[k].start;
      if (!(s < est + t->dur && s < uect))
        break;
      if (cp[k].height > g)
        est = std::max(est, std::min(end_of(cp, k), uect));
    }
    t->est = sweep_clamp(est);
  }
};

/* The frame of steps 5 and 6 (see above), on the side Side. */
template <typename Side>
int cp_window_rule(VREnv *env, unary_data *pdata, Dvar limitvar)
{
  const wide cap = pdata->limit;
  const comppart *cp = pdata->cp;
  int rc = 0;
  for (int i = 0; i < pdata->nbtasks; i++) {
    task *t = &pdata->tasks[i];
    if (t->enable == 0 || task_ect(t) == t->lct)
      continue;
    if (!compulsory_parts(pdata, t, sweep_clamp(Side::lo(t)), sweep_clamp(Side::hi(t)), limitvar))
      return rc | 2;
    /* After the first task narrowed, the others only check their
       profile. */
    for (int j = 0; j < pdata->nbtasks && rc == 0; j++) {
      task *u = &pdata->tasks[j];
      if (u == t || u->enable != 2)
        continue;
      const wide ulst = task_lst(u), uect = task_ect(u);
      if (!(Side::lo(t) < uect && ulst < Side::hi(t)))
        continue;
      const wide g = cap - t->res - u->res;
      if (g < 0) {
        if (Side::apart(t, ulst, uect))
          rc |= task_bound_update(env, t);
        continue;
      }
      if (ulst < uect || can_place(u, cp, sweep_clamp(g)))
        continue;
      Side::past_steps(t, cp, g, ulst, uect);
      rc |= task_bound_update(env, t);
    }
  }
  return rc;
}

} // namespace

int dr_cp_ends(VREnv *env, unary_data *pdata, Dvar limitvar)
{
  return cp_window_rule<end_side>(env, pdata, limitvar);
}

int dr_cp_starts(VREnv *env, unary_data *pdata, Dvar limitvar)
{
  return cp_window_rule<start_side>(env, pdata, limitvar);
}
