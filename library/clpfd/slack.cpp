/* slack.cpp: the slack filtering of one cumulative resource whose
 * durations and heights are all fixed, step 10 of the engine's entry (see
 * discrete.h).
 *
 * In every schedule the free area of the horizon [est0, lct0) is exactly
 * S = capacity x (lct0 - est0) - the required tasks' energy.  The stages,
 * in order, each returning as soon as one has pruned:
 *   1-2  stairs of the fixed tasks' profile: the area the other tasks can
 *        bring to two steps against what they must fill;
 *   3    the compulsory-part profile cut into one step per event date;
 *   4    parallel conflicts: the tasks without a compulsory part against
 *        the free area (surface) and the free room for side-by-side tasks
 *        (slices) of the profile, by heights;
 *   5    two instants: two unit columns the tasks that must cover one of
 *        them cannot all share;
 *   6    the least and largest loss (free area) of every step;
 *   7    filling each step: its least loss from what the tasks can bring,
 *        the overlaps each task must have or may not exceed, and the same
 *        along chains of equal tasks;
 *   8    the knapsack reasoning on time columns (knapsack.cpp): at each
 *        border, which choices of the tasks (start there, end there, cross
 *        it, avoid it) can fill the two columns beside it closely enough.
 *
 * Every quantity of area (S, losses, energies, what must be filled) is
 * 64-bit: the horizon times the capacity passes 2^31 with ordinary data.
 * The run's arrays come from one block of the scratch record; the tables
 * of a stage are its own (fd_malloc) and freed before it returns.
 *
 * The packable-length callback is read as an upper bound only: an answer
 * of sup, or for a loss beyond 32 bits (which it cannot be asked), is no
 * bound at all.
 *
 * Caller: the engine's entry (discrete.cpp).
 */
#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <limits>

#include "discrete.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "packable.h"

namespace {

using wide = std::int64_t;

/* No bound: larger than any length or area of the engine. */
constexpr wide NO_BOUND = wide{1} << 62;

/* The tasks that take part: those that must run (one that may be left
   out always can be) and use the resource at all. */
inline bool required(const task *t) { return t->enable == 2 && t->dur > 0 && t->res > 0; }
inline bool has_part(const task *t) { return required(t) && task_lst(t) < task_ect(t); }
/* t's compulsory part covers [a, b). */
inline bool part_covers(const task *t, wide a, wide b) { return has_part(t) && task_lst(t) <= a && b <= task_ect(t); }
inline wide ceil_div(wide a, wide b) { return a <= 0 ? a / b : (a + b - 1) / b; }

/* A table of a stage: fd_malloc'd, freed when it goes out of scope. */
template <typename T> struct table {
  VREnv *env;
  T *at;
  table(VREnv *e, std::size_t n)
      : env(e), at(static_cast<T *>(fd_malloc(e, std::max<std::size_t>(n, 1) * sizeof(T))))
  {
  }
  ~table() { env->dispatch_API_VOSTREL_H->pVR_free(at); }
  table(const table &) = delete;
  table &operator=(const table &) = delete;
  T &operator[](std::size_t i) { return at[i]; }
};

/* The packable length as a bound, NO_BOUND for none. */
wide lh_bound(VREnv *env, lh_method *lh, wide loss, wide h, int closed)
{
  if (h <= 0 || loss > std::numeric_limits<long>::max())
    return NO_BOUND;
  /* A negative loss cannot be left: the answer for 0 bounds it. */
  const long r = lh(env, static_cast<long>(std::max<wide>(loss, 0)), static_cast<long>(h), closed);
  return r >= FD_SUP_L ? NO_BOUND : std::max<wide>(r, 0);
}

/* Calls f(u, v) for each interval u..v of t's starts inside its window
   est .. lct - dur, ascending, until f answers false. */
template <typename F> void for_each_window(const task *t, TAGGED set, F f)
{
  const wide lo = t->est, hi = task_lst(t);
  if (hi < lo)
    return;
  if (set == 0) {
    f(lo, hi);
    return;
  }
  FDITER it;
  fditer_init(&it, set);
  while (it.cur != FDITER_END) {
    TAGGED a, b;
    fditer_next_interval(&it, &a, &b);
    const wide u = std::max<wide>(fd_order(a), lo), v = std::min<wide>(fd_order(b), hi);
    if (u > hi)
      break;
    if (u <= v && !f(u, v))
      break;
  }
}

/* Whether t has a start in lo..hi. */
bool has_start(const task *t, TAGGED set, wide lo, wide hi)
{
  bool found = false;
  for_each_window(t, set, [&](wide u, wide v) {
    found = u <= hi && lo <= v;
    return !found && v < hi;
  });
  return found;
}

/* The longest overlap with [a, b) of a task of duration dur started in
   u..v. */
inline wide window_overlap(wide u, wide v, wide dur, wide a, wide b)
{
  return std::max<wide>(0, std::min({b - u, v + dur - a, dur, b - a}));
}

wide max_intersection(const task *t, TAGGED set, wide a, wide b)
{
  const wide most = std::min<wide>(t->dur, b - a);
  wide best = 0;
  for_each_window(t, set, [&](wide u, wide v) {
    best = std::max(best, window_overlap(u, v, t->dur, a, b));
    return best < most;
  });
  return best;
}

/* Removes the starts lo..hi of t (nothing for an empty range). */
int prune_starts(VREnv *env, worker *w, task *t, wide lo, wide hi)
{
  if (hi < lo)
    return 0;
  return unary_prune_interval(env, w, t, sweep_clamp(lo), sweep_clamp(hi));
}

/* The step of the run's profile that holds x (est0 <= x < lct0). */
int step_of(const slack_data *sd, wide x)
{
  int lo = 0, hi = sd->nsteps;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (sd->date[mid] <= x)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}
inline wide height_at(const slack_data *sd, wide x) { return sd->height[step_of(sd, x)]; }

/* A change of height at a time. */
struct rise {
  long time;
  long delta;
};

/* Sorts rises by time. */
void sort_rises(rise *r, int m)
{
  fd_qsort(r, m, [](const rise &a, const rise &b) { return a.time < b.time ? -1 : a.time > b.time ? 1 : 0; });
}

} // namespace

/* ---- Helpers ---- */

std::int64_t get_minloss(VREnv *env, lh_method *lh, std::int64_t len, std::int64_t low, std::int64_t up,
                         std::int64_t eps, std::int64_t sigma, int closed)
{
  return packable_minloss([&](wide x) { return lh_bound(env, lh, x, eps, closed); }, len, low, up,
                          std::max(sigma, up) + 1);
}

long cp_height(const comppart *cp, long x) { return cp[comppart_step(cp, comppart_count(cp), x)].height; }

long task_max_intersection(const task *t, TAGGED set, long a, long b)
{
  return static_cast<long>(max_intersection(t, set, a, b));
}

bool intersects_interval(TAGGED set, long a, long b)
{
  FDITER it;
  fditer_init(&it, set);
  while (it.cur != FDITER_END) {
    TAGGED lo, hi;
    fditer_next_interval(&it, &lo, &hi);
    if (fd_order(lo) > b)
      return false;
    if (fd_order(hi) >= a)
      return true;
  }
  return false;
}

bool task_can_cross_column(const task *t, TAGGED set, long x)
{
  return t->est <= x && x < t->lct && has_start(t, set, wide{x} - t->dur + 1, x);
}

bool task_can_be_included(const task *t, TAGGED set, long a, long b)
{
  return t->dur <= wide{b} - a && has_start(t, set, a, wide{b} - t->dur);
}

int must_overlap_less_than(VREnv *env, worker *w, task *t, long lmax, long a, long b)
{
  if (t->dur < lmax || wide{b} - a < lmax)
    return 0;
  return prune_starts(env, w, t, wide{lmax} + a - t->dur, wide{b} - lmax);
}

bool chain_min_overlap(std::int64_t to_fill, long n, long dur, long res, long gap, long *tasks, long *columns)
{
  const wide k = std::min<wide>(res > 0 ? gap / res : 0, n);
  /* Side by side at most k of them, so the chain splits into k sequences
     of tasks that follow one another: more than n x dur x res is out of
     reach (and would make the counts below meaningless). */
  if (k <= 0 || dur <= 0 || to_fill > wide{res} * n * dur)
    return false;
  const wide full = to_fill / (wide{res} * k) / dur;
  const wide left = n - k * full;
  const wide s = k >= left ? wide{res} * left : wide{res} * k;
  *tasks = static_cast<long>(full);
  *columns = s == 0 ? 0 : static_cast<long>(ceil_div(to_fill - wide{dur} * res * k * full, s));
  return true;
}

/* ---- Stages 1 and 2: stairs of the fixed tasks ---- */

/* Two consecutive steps [s0, s1) and [s1, s2) of the fixed tasks'
   profile, the second lower than the first but not empty, with every other
   task starting at s0 or later: what those tasks can bring to [s0, u) and
   the slack must cover what is free there.  The area asked for is at most
   the free area of [s0, u) (its second part counts a height of at most
   capacity - h0 < capacity - h1), and each task brings at most its
   overlap with [s0, u). */
int consecutive_stairs(slack_data *sd)
{
  unary_data *pdata = sd->pdata;
  const int n = pdata->nbtasks;
  const wide cap = sd->cap, S = sd->slack;
  auto fixed = [](const task *t) { return required(t) && task_ect(t) == t->lct; };

  table<rise> r(sd->env, 2 * static_cast<std::size_t>(n));
  int m = 0;
  for (int i = 0; i < n; i++) {
    const task *t = &pdata->tasks[i];
    if (!fixed(t))
      continue;
    r[m++] = {std::max(t->est, sd->est0), t->res};
    r[m++] = {sweep_clamp(std::min<wide>(task_ect(t), sd->lct0)), -t->res};
  }
  sort_rises(r.at, m);
  /* The steps from est0 to the final one at lct0 (height 0), equal
     neighbours merged. */
  table<long> start(sd->env, static_cast<std::size_t>(m) + 2), h(sd->env, static_cast<std::size_t>(m) + 2);
  int f = 0, k = 0;
  wide cur = 0;
  auto emit = [&](wide at, wide height) {
    if (f > 0 && start[f - 1] == at) {
      h[f - 1] = static_cast<long>(height);
      if (f > 1 && h[f - 2] == h[f - 1])
        f--;
      return;
    }
    if (f > 0 && h[f - 1] == height)
      return;
    start[f] = static_cast<long>(at);
    h[f] = static_cast<long>(height);
    f++;
  };
  emit(sd->est0, 0);
  while (k < m) {
    const wide at = r[k].time;
    while (k < m && r[k].time == at)
      cur += r[k++].delta;
    if (at < sd->lct0)
      emit(std::max<wide>(at, sd->est0), cur);
  }
  /* the final step at lct0, height 0, never merged */
  start[f] = sd->lct0;
  h[f] = 0;

  for (int p = 0; p + 2 <= f; p++) {
    const wide s0 = start[p], s1 = start[p + 1], s2 = start[p + 2];
    const wide h0 = h[p], h1 = h[p + 1];
    if (!(h0 < cap && 0 < h1 && h1 < h0))
      continue;
    bool after = true, straddles = false;
    wide E = NO_BOUND, A = 0;
    for (int i = 0; i < n && after; i++) {
      const task *t = &pdata->tasks[i];
      if (!required(t) || fixed(t))
        continue;
      after = t->est >= s0;
      if (t->est < s1 && s1 < task_ect(t)) {
        straddles = true;
        E = std::min(E, task_ect(t));
      }
      if (task_ect(t) <= s1)
        A += wide{t->dur} * t->res;
    }
    if (!after || !straddles)
      continue;
    const wide M = (A + S) / (s1 - s0);
    if (cap - h0 < M + h0 - h1)
      continue;
    const wide u = std::min(E, s2);
    const wide need = (s1 - s0) * (cap - h0) + (M + h0 - h1) * (u - s1);
    wide bring = S;
    for (int i = 0; i < n && bring < need; i++) {
      const task *t = &pdata->tasks[i];
      if (required(t) && !fixed(t) && t->est < s2)
        bring += std::min({s2 - t->est, wide{t->dur}, u - s0}) * t->res;
    }
    if (bring < need)
      return 2;
  }
  return 0;
}

/* ---- Stage 4: parallel conflicts ---- */

namespace {

/* The tables of the stage: the tasks without a compulsory part by
   ascending height (then duration), the free steps' classes by ascending
   free height with their summed lengths, and for each class the stack of
   the tasks from the current position on that fit in it, smallest first. */
struct conflicts {
  slack_data *sd;
  lhs *tt;      /* {dur, res, task index}, m of them */
  int m;
  lhs *cls;     /* {summed length, free height, -}, ncls of them */
  int ncls;
  int *class_of; /* per step: its class, -1 when full */
  wide *most;    /* per task position: the largest area (surface) or duration (slices) up to it */
  int *next;     /* per class: the first task after its stack */
  wide *stacked; /* per class: the stack's summed height */
};

/* The maximal runs of steps below level, as [low, up] with up the last
   point, passed to f until it answers false. */
template <typename F> bool each_stretch(const slack_data *sd, wide level, F f)
{
  for (int s = 0; s < sd->nsteps;) {
    if (sd->height[s] >= level) {
      s++;
      continue;
    }
    int e = s;
    while (e < sd->nsteps && sd->height[e] < level)
      e++;
    if (!f(wide{sd->date[s]}, wide{sd->date[e]} - 1))
      return false;
    s = e;
  }
  return true;
}

/* The tasks before position i, which are no taller than it, against the
   margin left at position i: in mode 1 (surface) a task q that overlapped
   one of the stretches where the tasks from i on can stand by m units
   would take m x res(q) > margin of their area; in mode 2 (slices), where
   q is taller than every class's room left above its stack (minh), each of
   its time units there costs one slice.  Then, in mode 2, the same per
   step for the steps whose own room left is below q's height. */
int parallel_conflict_on_profile_prune(conflicts &c, int mode, int i, wide level, wide minh, wide margin)
{
  slack_data *sd = c.sd;
  task *tasks = sd->pdata->tasks;
  int rc = 0;
  if (i == 0)
    return 0;
  const int j = i - 1;
  if (margin < c.most[j] && minh < c.tt[j].h) {
    for (int q = j; q >= 0 && margin < c.most[q] && minh < c.tt[q].h; q--) {
      task *t = &tasks[c.tt[q].s];
      const wide m = mode == 1 ? margin / t->res + 1 : margin + 1;
      if (t->dur < m)
        continue;
      each_stretch(sd, level, [&](wide low, wide up) {
        if (up - low + 1 >= m)
          rc |= prune_starts(sd->env, sd->w, t, low + m - t->dur, up - m + 1);
        return !(rc & 2);
      });
      if (rc & 2)
        return rc;
    }
  }
  if (mode != 2)
    return rc;
  for (int q = j; q >= 0 && margin < c.most[q]; q--) {
    task *t = &tasks[c.tt[q].s];
    if (t->dur < margin + 1)
      continue;
    for (int s = 0; s < sd->nsteps; s++) {
      const int k = c.class_of[s];
      if (k < 0 || sd->height[s] >= level || c.cls[k].h - c.stacked[k] >= t->res)
        continue;
      if (wide{sd->date[s + 1]} - sd->date[s] < margin + 1)
        continue;
      rc |= prune_starts(sd->env, sd->w, t, sd->date[s] + margin + 1 - t->dur, sd->date[s + 1] - margin - 1);
      if (rc & 2)
        return rc;
    }
  }
  return rc;
}

} // namespace

/* The tasks without a compulsory part can only stand where the profile
   leaves room for them.  Surface: the tasks from a position on (the
   taller ones) need their area inside the steps whose free height is at
   least their least height.  Slices: at a point of free height f, at most
   cnt(f) of the tasks from position i on stand side by side (the smallest
   first); weighting each task 1 when it is among the smallest that fit in
   the largest free height G together, and res / divide otherwise, no set
   that fits in f weighs more than cnt(f), so the weighted durations must
   fit in the summed counts of the steps. */
int parallel_conflicts(slack_data *sd)
{
  unary_data *pdata = sd->pdata;
  const int n = pdata->nbtasks, L = sd->nsteps;
  const wide cap = sd->cap;
  table<lhs> tt(sd->env, n), gaps(sd->env, L), cls(sd->env, L);
  table<int> class_of(sd->env, L), next(sd->env, L);
  table<wide> most(sd->env, n), stacked(sd->env, L);
  auto by_height = [](const lhs &a, const lhs &b) {
    if (a.h != b.h)
      return a.h < b.h ? -1 : 1;
    return a.l < b.l ? -1 : a.l > b.l ? 1 : 0;
  };

  int m = 0;
  for (int i = 0; i < n; i++) {
    const task *t = &pdata->tasks[i];
    if (required(t) && !has_part(t))
      tt[m++] = {t->dur, t->res, i};
  }
  if (m == 0)
    return 0;
  fd_qsort(tt.at, m, by_height);

  int ng = 0;
  for (int s = 0; s < L; s++)
    if (sd->height[s] < cap)
      gaps[ng++] = {sd->date[s + 1] - sd->date[s], static_cast<long>(cap - sd->height[s]), s};
  fd_qsort(gaps.at, ng, by_height);
  int ncls = 0;
  for (int s = 0; s < L; s++)
    class_of[s] = -1;
  for (int g = 0; g < ng; g++) {
    if (ncls == 0 || cls[ncls - 1].h != gaps[g].h)
      cls[ncls++] = {0, gaps[g].h, 0};
    cls[ncls - 1].l += gaps[g].l;
    class_of[gaps[g].s] = ncls - 1;
  }
  conflicts c{sd, tt.at, m, cls.at, ncls, class_of.at, most.at, next.at, stacked.at};

  /* Surface, from the tallest task down. */
  for (int q = 0; q < m; q++)
    most[q] = std::max(q > 0 ? most[q - 1] : 0, wide{tt[q].l} * tt[q].h);
  table<wide> above(sd->env, static_cast<std::size_t>(ncls) + 1);
  above[ncls] = 0;
  for (int k = ncls - 1; k >= 0; k--)
    above[k] = above[k + 1] + wide{cls[k].h} * cls[k].l;
  int rc = 0;
  wide needed = 0;
  int first = ncls; /* the first class as high as the task */
  for (int k = m - 1; k >= 0; k--) {
    needed += wide{tt[k].l} * tt[k].h;
    while (first > 0 && cls[first - 1].h >= tt[k].h)
      first--;
    const wide available = above[first];
    if (needed > available)
      return 2;
    if (first == ncls)
      continue;
    rc |= parallel_conflict_on_profile_prune(c, 1, k, cap - cls[first].h + 1, -1, available - needed);
    if (rc & 2)
      return rc;
  }

  /* Slices. */
  if (ncls == 0)
    return rc;
  const wide G = cls[ncls - 1].h;
  for (int q = 0; q < m; q++)
    most[q] = std::max<wide>(q > 0 ? most[q - 1] : 0, tt[q].l);
  for (int k = 0; k < ncls; k++) {
    next[k] = 0;
    stacked[k] = 0;
  }
  for (int i = 0; i < m; i++) {
    /* needed: the stack of the smallest tasks from i that fit in G. */
    wide hsum = 0, psum = 0;
    int e = i;
    while (e < m && hsum + tt[e].h <= G) {
      hsum += tt[e].h;
      psum += tt[e].l;
      e++;
    }
    if (e == i)
      return 2; /* taller than every free step (the surface pass fails it first) */
    const wide divide = std::max<wide>(tt[e - 1].h, G + 1 - hsum);
    wide slices = psum;
    for (int q = e; q < m; q++)
      slices += wide{tt[q].l} * (tt[q].h / divide);
    /* available: each class's stack moved on to start at i. */
    wide available = 0, minh = -1;
    long nofit = -1;
    for (int k = 0; k < ncls; k++) {
      if (i > 0 && next[k] > i - 1)
        stacked[k] -= tt[i - 1].h;
      if (next[k] < i) {
        next[k] = i;
        stacked[k] = 0;
      }
      while (next[k] < m && stacked[k] + tt[next[k]].h <= cls[k].h)
        stacked[k] += tt[next[k]++].h;
      available += wide{next[k] - i} * cls[k].l;
      minh = std::max(minh, cls[k].h - stacked[k]);
      if (cls[k].h < tt[i].h)
        nofit = cls[k].h;
    }
    if (available < slices)
      return 2;
    const wide level = nofit >= 0 ? cap - nofit : cap;
    rc |= parallel_conflict_on_profile_prune(c, 2, i, level, minh, available - slices);
    if (rc & 2)
      return rc;
  }
  return rc;
}

/* ---- Stage 5: two instants ---- */

/* The unit columns A = inf - 1 and B = sup, with the compulsory parts'
   heights hA and hB there: the free room of the two together is gapsum.
   A task that covers neither by its compulsory part, cannot be placed
   between them and must start by sup and end after inf covers one of them
   (the flow).  Two tall tasks p, q whose compulsory parts lie between the
   columns and that cannot be side by side at the border columns of those
   parts, nor either one wholly between the columns (it would cover both
   border columns, and the other one one of them), cover a column each.
   Of the flow tasks taller than half the smaller room, at most one fits in
   the tighter column, the others go to the looser one.  What the columns
   leave free is lost, and the losses are at most S. */
int compulsory_profile_2instants(slack_data *sd, long inf, long sup)
{
  unary_data *pdata = sd->pdata;
  const int n = pdata->nbtasks;
  const wide cap = sd->cap;
  const wide A = wide{inf} - 1, B = sup;
  const wide hA = height_at(sd, A), hB = height_at(sd, B);
  const wide hmax = std::max(hA, hB), hmin = std::min(hA, hB);
  const wide gapmin = cap - hmax, Lp = cap - hmin, gapsum = Lp + gapmin, half = (gapmin + 2) / 2;

  auto covers = [](const task *t, wide x) { return task_lst(t) <= x && x < task_ect(t); };
  auto included = [&](int i) { return task_can_be_included(&pdata->tasks[i], sd->starts[i], inf, sup); };
  /* Must cover A or B: neither by its compulsory part, not placeable
     between them, and no way to end before A or start after B. */
  auto flow = [&](int i) {
    const task *t = &pdata->tasks[i];
    return !covers(t, A) && !covers(t, B) && task_ect(t) >= inf && task_lst(t) <= sup && !included(i);
  };

  wide flowsum = 0, flowmax = 0, ressum = 0, resmax = 0, resmin = NO_BOUND;
  int p = -1, q = -1;
  for (int i = 0; i < n; i++) {
    const task *t = &pdata->tasks[i];
    if (!required(t))
      continue;
    const TAGGED set = sd->starts[i];
    const bool cA = covers(t, A), cB = covers(t, B);
    if (flow(i)) {
      flowsum += t->res;
      flowmax = std::max<wide>(flowmax, t->res);
      if (t->res >= half) {
        ressum += t->res;
        if (t->res <= gapmin)
          resmax = std::max<wide>(resmax, t->res);
      }
    }
    /* Any task that could put more at the columns than the flow counts:
       a column it may cover without its compulsory part there (a flow
       task's second column included). */
    if ((!cA && task_can_cross_column(t, set, static_cast<long>(A))) ||
        (!cB && task_can_cross_column(t, set, static_cast<long>(B))))
      resmin = std::min<wide>(resmin, t->res);
    if (t->est <= A && A < task_lst(t) && has_part(t) && task_ect(t) <= sup && sup < t->lct && included(i)) {
      if (p < 0 || t->res > pdata->tasks[p].res) {
        q = p;
        p = i;
      } else if (q < 0 || t->res > pdata->tasks[q].res) {
        q = i;
      }
    }
  }
  wide hpq = 0;
  if (q >= 0) {
    const task *tp = &pdata->tasks[p], *tq = &pdata->tasks[q];
    const wide X = std::min(task_lst(tp), task_lst(tq)), Y = std::max(task_ect(tp), task_ect(tq));
    const wide shorter = std::min(tp->dur, tq->dur), both = wide{tp->res} + tq->res;
    if (cap < std::min(height_at(sd, X - 1), height_at(sd, Y)) + both && shorter > sup - X && Y - shorter < inf)
      hpq = both;
  }
  if (gapsum < flowsum + hpq || Lp < ressum - resmax ||
      (gapsum < flowsum + resmin && flowsum + sd->slack < gapsum))
    return 2;

  for (int i = 0; i < n; i++) {
    task *t = &pdata->tasks[i];
    if (!required(t))
      continue;
    const wide c = i == p || i == q ? flowsum : flowsum + hpq;
    const wide res = t->res, dur = t->dur;
    const bool cA = covers(t, A), cB = covers(t, B);
    int rc = 0;
    if (cA && !cB) {
      if (gapsum < c + res)
        rc = prune_starts(sd->env, sd->w, t, B - dur + 1, B);
    } else if (cB && !cA) {
      if (gapsum < c + res)
        rc = prune_starts(sd->env, sd->w, t, A - dur + 1, A);
    } else if (cA && cB) {
      continue;
    } else if (!flow(i)) {
      const bool two_per_column =
          res >= half && (resmax >= res ? Lp < ressum + res - resmax : res <= gapmin && Lp < resmax + ressum - res);
      if (gapsum < c + res || two_per_column) {
        rc = prune_starts(sd->env, sd->w, t, A - dur + 1, A);
        if (!(rc & 2))
          rc |= prune_starts(sd->env, sd->w, t, B - dur + 1, B);
      } else if (dur >= B - A + 1 &&
                 (gapsum < c + 2 * res || (hmax - hmin < c && gapmin - (c + hmin - hmax + 1) / 2 < res) ||
                  Lp - flowmax < res)) {
        rc = prune_starts(sd->env, sd->w, t, B - dur + 1, A);
      }
    } else if (dur >= B - A + 1 && gapsum < c + res) {
      rc = prune_starts(sd->env, sd->w, t, B - dur + 1, A);
    }
    if (rc != 0)
      return rc;
  }
  return 0;
}

/* ---- Stage 6: least and largest losses ---- */

namespace {

/* The largest sum <= eps of a subset of h[0..k), or eps when the sums to
   track get too many (no bound): the reachable sums as disjoint ascending
   intervals. */
wide best_subset_sum(VREnv *env, const long *h, int k, wide eps)
{
  constexpr int MOST = 512;
  table<wide> lo(env, 2 * MOST + 2), hi(env, 2 * MOST + 2), nlo(env, 2 * MOST + 2), nhi(env, 2 * MOST + 2);
  int cnt = 1;
  lo[0] = hi[0] = 0;
  for (int j = 0; j < k; j++) {
    /* merge the sums with the sums plus h[j], both ascending */
    int a = 0, b = 0, out = 0;
    while (a < cnt || b < cnt) {
      wide l, r;
      if (b >= cnt || (a < cnt && lo[a] <= lo[b] + h[j])) {
        l = lo[a];
        r = hi[a];
        a++;
      } else {
        l = lo[b] + h[j];
        r = hi[b] + h[j];
        b++;
      }
      if (l > eps)
        continue;
      r = std::min(r, eps);
      if (out > 0 && l <= nhi[out - 1] + 1)
        nhi[out - 1] = std::max(nhi[out - 1], r);
      else {
        nlo[out] = l;
        nhi[out] = r;
        out++;
      }
    }
    if (out > MOST)
      return eps;
    for (int x = 0; x < out; x++) {
      lo[x] = nlo[x];
      hi[x] = nhi[x];
    }
    cnt = out;
    if (hi[cnt - 1] == eps)
      return eps;
  }
  return hi[cnt - 1];
}

} // namespace

/* Each step's loss is at least what no task can cover there (the
   coverage: every place a task can be), at least what a strip of its free
   height cannot be filled with (the packable lengths), and with knapsack
   reasoning at least what the heights that can be there leave free in
   every column; it is at most the free area, and at most S less what the
   stretches before and after must lose.  The losses add up to S. */
int compulsory_profile_minloss(slack_data *sd)
{
  unary_data *pdata = sd->pdata;
  const int n = pdata->nbtasks, L = sd->nsteps;
  const wide cap = sd->cap, S = sd->slack;
  for (int i = 0; i < L; i++) {
    sd->minloss[i] = 0;
    sd->maxloss[i] = sd->resslack;
  }
  if (sd->resslack <= 0)
    return 0;

  /* The coverage: each task's windows [u, v + dur), merged per task. */
  int windows = 0;
  for (int i = 0; i < n; i++)
    if (required(&pdata->tasks[i]))
      for_each_window(&pdata->tasks[i], sd->starts[i], [&](wide, wide) { return ++windows, true; });
  table<rise> r(sd->env, 2 * static_cast<std::size_t>(windows));
  int m = 0;
  for (int i = 0; i < n; i++) {
    const task *t = &pdata->tasks[i];
    if (!required(t))
      continue;
    wide last = SWEEP_MIN;
    for_each_window(t, sd->starts[i], [&](wide u, wide v) {
      const wide b = std::max(u, last), e = v + t->dur;
      if (b < e) {
        r[m++] = {sweep_clamp(b), t->res};
        r[m++] = {sweep_clamp(e), -t->res};
        last = e;
      }
      return true;
    });
  }
  sort_rises(r.at, m);
  {
    /* The coverage is constant on [x, next): spread over the steps. */
    wide cov = 0, x = sd->est0;
    int k = 0, s = 0;
    while (k < m && r[k].time <= x)
      cov += r[k++].delta;
    while (x < sd->lct0) {
      const wide next = std::min<wide>(k < m ? r[k].time : sd->lct0, sd->lct0);
      while (x < next) {
        while (sd->date[s + 1] <= x)
          s++;
        const wide e = std::min<wide>(next, sd->date[s + 1]);
        if (cov < cap)
          sd->minloss[s] += (cap - cov) * (e - x);
        x = e;
      }
      while (k < m && r[k].time <= x)
        cov += r[k++].delta;
    }
  }
  wide summin = 0;
  for (int i = 0; i < L; i++)
    summin += sd->minloss[i];
  if (sd->resslack - summin < 0)
    return 2;

  /* The packable lengths: of the step's strip, of the stretches before
     and after it at full height. */
  for (int i = 0; i < L; i++) {
    const wide len = wide{sd->date[i + 1]} - sd->date[i], eps = cap - sd->height[i];
    const int closed = i == 0 || i == L - 1;
    const wide least = get_minloss(sd->env, sd->lh, len, sd->minloss[i], sd->maxloss[i], eps, S, closed);
    if (least > sd->maxloss[i])
      return 2;
    sd->minloss[i] = std::max(sd->minloss[i], least);
    const wide before = i == 0 ? 0 : get_minloss(sd->env, sd->lh, wide{sd->date[i]} - sd->est0, 0, S, cap, S, 1);
    const wide after = i == L - 1 ? 0 : get_minloss(sd->env, sd->lh, wide{sd->lct0} - sd->date[i + 1], 0, S, cap, S, 1);
    sd->maxloss[i] = std::min({sd->maxloss[i], eps * len, S - before - after});
    if (sd->maxloss[i] < sd->minloss[i])
      return 2;
  }

  /* Heights that can share a column of the step (knapsack reasoning):
     the tasks that can be in the step outside their compulsory parts. */
  if (sd->flags & DISCRETE_KNAPSACK) {
    table<long> h(sd->env, n);
    for (int i = 0; i < L; i++) {
      const wide eps = cap - sd->height[i];
      const wide a = sd->date[i], b = sd->date[i + 1];
      if (eps <= 0)
        continue;
      int k = 0;
      for (int j = 0; j < n; j++) {
        const task *t = &pdata->tasks[j];
        if (required(t) && t->res <= eps && !part_covers(t, a, b) && max_intersection(t, sd->starts[j], a, b) > 0)
          h[k++] = t->res;
      }
      const wide best = best_subset_sum(sd->env, h.at, k, eps);
      sd->minloss[i] = std::max(sd->minloss[i], (eps - best) * (b - a));
      if (sd->maxloss[i] < sd->minloss[i])
        return 2;
    }
  }

  /* The losses add up to resslack: each one at most what the others'
     least losses leave, at least what their largest leave. */
  summin = 0;
  wide summax = 0;
  for (int i = 0; i < L; i++) {
    summin += sd->minloss[i];
    summax += sd->maxloss[i];
  }
  if (sd->resslack - summin < 0 || sd->resslack > summax)
    return 2;
  summax = 0;
  for (int i = 0; i < L; i++) {
    sd->maxloss[i] = std::min(sd->maxloss[i], sd->resslack - summin + sd->minloss[i]);
    summax += sd->maxloss[i];
  }
  summin = 0;
  for (int i = 0; i < L; i++) {
    sd->minloss[i] = std::max(sd->minloss[i], sd->maxloss[i] - (summax - sd->resslack));
    summin += sd->minloss[i];
  }
  sd->resslack -= summin;
  return sd->resslack < 0 ? 2 : 0;
}

/* ---- Stage 7: filling the steps ---- */

namespace {

/* Whether t, when longer than 1, can straddle the time x. */
inline bool straddles(const task *t, wide x) { return required(t) && t->dur > 1 && t->est < x && x < t->lct; }

/* How many tasks can straddle the time x (0: the side x is closed). */
int straddling(const slack_data *sd, wide x)
{
  int k = 0;
  for (int i = 0; i < sd->pdata->nbtasks; i++)
    k += straddles(&sd->pdata->tasks[i], x);
  return k;
}

/* A task that can bring area to a step's strip: its position, the most
   it can overlap the step, that times its height. */
struct contributor {
  int i;
  wide overlap;
  wide amount;
};

/* The most area the tasks taller than half the gap bring: no two of them
   stand side by side in the strip, so together they fill at most its
   length, the tallest first.  skip: one to leave out (-1 none). */
wide disjoint_amount(const contributor *d, int nd, const task *tasks, wide len, int skip)
{
  wide room = len, area = 0;
  for (int x = 0; x < nd && room > 0; x++) {
    if (x == skip)
      continue;
    const wide l = std::min(d[x].overlap, room);
    area += l * tasks[d[x].i].res;
    room -= l;
  }
  return area;
}

/* Step p as a strip: its dates, its length, its free height (the capacity
   above the compulsory parts) and its largest loss. */
struct strip {
  wide inf, sup, len, g, M;
};

strip step_strip(const slack_data *sd, int p)
{
  const wide inf = sd->date[p], sup = sd->date[p + 1];
  return {inf, sup, sup - inf, sd->cap - sd->height[p], sd->maxloss[p]};
}

} // namespace

/* The strip of step p (free height g over [inf, sup)) loses at most M =
   maxloss[p]: the tasks must fill g x len - M of it.  Each task can bring
   its longest overlap with the step, and no more than the packable length
   of the strip above it, times its height; what they all can bring bounds
   the step's least loss, and what the others cannot bring each one must.
   A task as high as the gap fills its own span: when no other task can
   straddle either end of the step, its span and the step (overlapping,
   or side by side) form one closed stretch the packable length bounds.  A
   lower task at a closed end of the step leaves a closed strip above
   it. */
int compulsory_profile_fill(slack_data *sd, int p)
{
  unary_data *pdata = sd->pdata;
  task *tasks = pdata->tasks;
  const int n = pdata->nbtasks;
  const auto [inf, sup, len, g, M] = step_strip(sd, p);
  const int across_inf = straddling(sd, inf), across_sup = straddling(sd, sup);
  const bool left = across_inf == 0, right = across_sup == 0;
  const wide lm = lh_bound(sd->env, sd->lh, M, g, left || right);
  if (g >= 1 && lm < len)
    return 2;

  int rc = 0;
  table<contributor> c(sd->env, n);
  int nc = 0;
  for (int i = 0; i < n; i++) {
    task *t = &tasks[i];
    if (!required(t) || part_covers(t, inf, sup))
      continue;
    if (t->res > g) {
      rc |= must_overlap_less_than(sd->env, sd->w, t, 1, static_cast<long>(inf), static_cast<long>(sup));
      if (rc & 2)
        return rc;
      continue;
    }
    const wide most = max_intersection(t, sd->starts[i], inf, sup);
    if (most <= 0)
      continue;
    const wide overlap = std::min(most, lh_bound(sd->env, sd->lh, M, g - t->res, 0));
    c[nc++] = {i, overlap, overlap * t->res};
  }
  /* The tall ones (twice their height above the gap) first, tallest
     first. */
  fd_qsort(c.at, nc, [&](const contributor &a, const contributor &b) {
    const bool ta = 2 * wide{tasks[a.i].res} > g, tb = 2 * wide{tasks[b.i].res} > g;
    if (ta != tb)
      return ta ? -1 : 1;
    if (tasks[a.i].res != tasks[b.i].res)
      return tasks[a.i].res > tasks[b.i].res ? -1 : 1;
    return a.i - b.i;
  });
  int nd = 0;
  while (nd < nc && 2 * wide{tasks[c[nd].i].res} > g)
    nd++;
  wide low = 0;
  for (int x = nd; x < nc; x++)
    low += c[x].amount;
  const wide all = low + disjoint_amount(c.at, nd, tasks, len, -1);
  const wide must = g * len - M;

  const wide least = g * len - all;
  if (least > M)
    return rc | 2;
  if (least > sd->minloss[p]) {
    sd->resslack -= least - sd->minloss[p];
    sd->minloss[p] = least;
    if (sd->resslack < 0)
      return rc | 2;
  }

  for (int x = 0; x < nc; x++) {
    task *t = &tasks[c[x].i];
    const wide others = x < nd ? low + disjoint_amount(c.at, nd, tasks, len, x) : all - c[x].amount;
    const wide lacking = must - others;
    if (lacking > 0)
      rc |= must_overlap_at_least(sd->env, t, ceil_div(lacking, t->res), inf, sup);
    if (rc & 2)
      return rc;
    if (t->res == g) {
      /* Another task cut by an end of the step would be cut inside the
         stretch, which the packable lengths do not allow for. */
      if (across_inf - straddles(t, inf) == 0 && across_sup - straddles(t, sup) == 0) {
        const wide lc = lh_bound(sd->env, sd->lh, M, g, 1);
        if (lc < NO_BOUND && lc - t->dur < len)
          rc |= must_overlap_at_least(sd->env, t, len + t->dur - lc, inf, sup);
      }
    } else {
      const wide above = g - t->res;
      if ((left || right) && lh_bound(sd->env, sd->lh, M, above, 1) < std::min<wide>(t->dur, len)) {
        if (left)
          rc |= prune_starts(sd->env, sd->w, t, inf, inf);
        if (right && !(rc & 2))
          rc |= prune_starts(sd->env, sd->w, t, sup - t->dur, sup - t->dur);
      }
      const wide most = std::min((others + M) / above, lh_bound(sd->env, sd->lh, M, above, 0));
      if (!(rc & 2) && most < std::min<wide>(t->dur, len))
        rc |= must_overlap_less_than(sd->env, sd->w, t, static_cast<long>(most + 1), static_cast<long>(inf),
                                     static_cast<long>(sup));
    }
    if (rc & 2)
      return rc;
  }
  return rc;
}

/* Along a chain of the precedence graph whose tasks all have the same
   duration and height (each starts no earlier than the one before), the
   tasks before a task v can bring to step p only as much as fits before
   v's start plus its duration, at most gap / res of them side by side;
   when the step needs that much from them (the others cannot bring it),
   v starts late enough.  Likewise the tasks after v, which start no
   earlier than v. */
int compulsory_profile_fill_lex_chain(slack_data *sd, int p)
{
  unary_data *pdata = sd->pdata;
  task *tasks = pdata->tasks;
  const int n = pdata->nbtasks;
  const auto [inf, sup, len, g, M] = step_strip(sd, p);

  /* What a task can bring to the step's strip. */
  table<wide> brings(sd->env, n);
  wide area = 0;
  for (int i = 0; i < n; i++) {
    const task *t = &tasks[i];
    brings[i] = 0;
    if (required(t) && t->res <= g && !part_covers(t, inf, sup))
      brings[i] = max_intersection(t, sd->starts[i], inf, sup) * t->res;
    area += brings[i];
  }
  const wide base = area - (g * len - M); /* what the tasks can bring beyond the need */
  if (base < 0)
    return 2;

  table<int> chain(sd->env, n);
  table<wide> before(sd->env, n);
  int rc = 0;
  for (int end = 0; end < n; end++) {
    if (pdata->pred[end] < 0 || pdata->succ[end] >= 0)
      continue;
    /* The chain from its head, cut at a task of other sizes or one that
       may be left out (a task that repeats would be a cycle). */
    int k = 0;
    for (long v = end; v >= 0 && k < n; v = pdata->pred[v])
      chain[k++] = static_cast<int>(v);
    std::reverse(chain.at, chain.at + k);
    int from = k - 1;
    while (from > 0) {
      const task *a = &tasks[chain[from - 1]], *b = &tasks[chain[k - 1]];
      if (!required(a) || a->dur != b->dur || a->res != b->res)
        break;
      from--;
    }
    if (!required(&tasks[chain[k - 1]]) || k - from < 2)
      continue;
    const int *lex = chain.at + from;
    const int len_chain = k - from;
    const long dur = tasks[lex[0]].dur, res = tasks[lex[0]].res;
    before[0] = 0;
    for (int x = 1; x < len_chain; x++)
      before[x] = before[x - 1] + brings[lex[x - 1]];
    const wide total = before[len_chain - 1] + brings[lex[len_chain - 1]];
    for (int x = 0; x < len_chain; x++) {
      task *t = &tasks[lex[x]];
      long full, columns;
      const wide from_head = before[x] - base;
      if (x > 0 && from_head > 0) {
        if (!chain_min_overlap(from_head, x, dur, res, static_cast<long>(g), &full, &columns))
          return rc | 2;
        const wide est = inf + columns + (wide{full} - 1) * dur;
        if (est > t->est) {
          t->est = sweep_clamp(est);
          rc |= task_bound_update(sd->env, t);
          if (rc & 2)
            return rc;
        }
      }
      const wide from_tail = total - before[x] - brings[lex[x]] - base;
      if (x < len_chain - 1 && from_tail > 0) {
        if (!chain_min_overlap(from_tail, len_chain - 1 - x, dur, res, static_cast<long>(g), &full, &columns))
          return rc | 2;
        const wide lctmax = sup - (columns + wide{dur} * full) + dur;
        if (lctmax < t->lctmax) {
          t->lctmax = sweep_clamp(lctmax);
          rc |= task_bound_update(sd->env, t);
          if (rc & 2)
            return rc;
        }
      }
    }
  }
  return rc;
}

/* ---- The entry ---- */

int slack_filtering(VREnv *env, unary_data *pdata, worker *w, Dvar limitvar, long est0, long lct0, long durmax,
                    lh_method *lh, int flags, dp_hash_method *hasher, size_mem *sm, int nbdiffs)
{
  const int n = pdata->nbtasks;
  const wide cap = pdata->limit;
  if (lct0 <= est0 || cap <= 0)
    return 0;
  /* S in 64 bits (the record's 32-bit slack is clamped). */
  wide energy = 0;
  for (int i = 0; i < n; i++)
    if (required(&pdata->tasks[i]))
      energy += wide{pdata->tasks[i].dur} * pdata->tasks[i].res;
  const wide S = cap * (wide{lct0} - est0) - energy;
  if (S < 0)
    return 2;
  pdata->resslack = sweep_clamp(S);

  /* One block: the start sets, then the steps (at most 2n + 2 dates:
     est0, lct0 and two per compulsory part), then the losses. */
  const std::size_t steps = 2 * static_cast<std::size_t>(n) + 3;
  const std::size_t bytes =
      steps * 2 * sizeof(wide) + steps * 2 * sizeof(long) + static_cast<std::size_t>(n) * sizeof(TAGGED);
  char *block = static_cast<char *>(fd_perm_alloc2(env, bytes, sm));
  slack_data sd{};
  sd.env = env;
  sd.w = w;
  sd.pdata = pdata;
  sd.limitvar = limitvar;
  sd.lh = lh;
  sd.flags = flags;
  sd.nbdiffs = nbdiffs;
  /* step 7 of the entry ran (and found nothing) exactly then */
  sd.chains = nbdiffs > 0 && n > 1 && pdata->edge != nullptr;
  sd.est0 = est0;
  sd.lct0 = lct0;
  sd.durmax = durmax;
  sd.cap = cap;
  sd.slack = S;
  sd.resslack = S;
  sd.minloss = reinterpret_cast<wide *>(block);
  sd.maxloss = sd.minloss + steps;
  sd.date = reinterpret_cast<long *>(sd.maxloss + steps);
  sd.height = sd.date + steps;
  sd.starts = reinterpret_cast<TAGGED *>(sd.height + steps);
  for (int i = 0; i < n; i++) {
    task *t = &pdata->tasks[i];
    sd.starts[i] = required(t) && !t->is_interval(env, t) ? t->set(env, t, w) : 0;
  }
  auto done = [&](int result) {
    pdata->resslack = sweep_clamp(sd.resslack);
    fd_perm_free2(env, block, sm);
    return result;
  };

  /* 1, 2. */
  int rc = consecutive_stairs(&sd);
  if (rc != 0)
    return done(rc);

  /* 3. The compulsory parts (min(limitvar) raised as in the timetable,
     which already found them within the capacity), one step per event
     date. */
  if (!compulsory_parts(pdata, nullptr, SWEEP_MIN, SWEEP_MAX, limitvar))
    return done(2);
  int nd = 0;
  sd.date[nd++] = est0;
  sd.date[nd++] = lct0;
  for (int i = 0; i < n; i++) {
    const task *t = &pdata->tasks[i];
    if (!has_part(t))
      continue;
    for (const wide x : {task_lst(t), task_ect(t)})
      if (est0 < x && x < lct0)
        sd.date[nd++] = static_cast<long>(x);
  }
  fd_qsort_asc_long(env, sd.date, nd);
  int L = 0;
  for (int k = 0; k < nd; k++)
    if (L == 0 || sd.date[L - 1] != sd.date[k])
      sd.date[L++] = sd.date[k];
  sd.nsteps = L - 1;
  for (int k = 0; k < sd.nsteps; k++) {
    sd.height[k] = cp_height(pdata->cp, sd.date[k]);
    if (sd.height[k] > cap)
      return done(2);
  }
  sd.height[sd.nsteps] = 0;

  /* 4. */
  rc |= parallel_conflicts(&sd);
  if (rc != 0)
    return done(rc);

  /* 5. Pairs of dates closer than the longest task. */
  for (int a = 1; a < sd.nsteps && rc == 0; a++)
    for (int b = a + 1; b < sd.nsteps && rc == 0 && wide{sd.date[b]} < wide{sd.date[a]} + durmax; b++)
      rc |= compulsory_profile_2instants(&sd, sd.date[a], sd.date[b]);
  if (rc != 0)
    return done(rc);

  /* 6. */
  rc |= compulsory_profile_minloss(&sd);
  if (rc != 0)
    return done(rc);

  /* 7. */
  for (int p = 0; p < sd.nsteps && rc == 0; p++) {
    const strip st = step_strip(&sd, p);
    if (!(wide{lct0} - est0 > st.len && st.g * st.len > st.M))
      continue;
    rc |= compulsory_profile_fill(&sd, p);
    if (rc == 0 && nbdiffs > 0 && sd.chains)
      rc |= compulsory_profile_fill_lex_chain(&sd, p);
  }
  if (rc != 0)
    return done(rc);

  /* 8. The knapsack reasoning on time columns (knapsack.cpp), on the
     losses found, when the flags ask for it, the owner gives its memo and
     S is below twice the capacity (the columns' bounds are tight enough to
     be worth a search). */
  if ((flags & DISCRETE_KNAPSACK) && hasher != nullptr && S < 2 * cap)
    rc |= knapsack_filtering(&sd, hasher);
  return done(rc);
}
