/* sorting.cpp: the global constraint sorting/3 by bounds reasoning (see
 * sorting.h).
 *
 * The X's are matched to the Y positions of the active window: X can sit
 * at position p when its bounds meet Y(p)'s.  The Y's being ascending,
 * the positions an X can take form an interval, so the graph is convex:
 * greedy matchings on sorted bounds find a perfect matching or prove
 * there is none, and one stack sweep over the positions finds the
 * components of the matching (the groups within which every X and
 * position can be exchanged).  A run repeats, until nothing changes:
 *   1. normalize: the Y's made ascending; every X's bounds and its P's
 *      tied to the Y's its P can name (repeated to its own fixpoint);
 *   2. match_up (a matching; each Y's upper bound lowered to that of the
 *      X matched to it) and match_down (the mirror image: lower bounds);
 *   3. findscc_xy and narrow_x: each X's bounds narrowed to the Y's of its
 *      component;
 *   4. match_p, findscc_p, narrow_p: the same between the X's and the
 *      positions their P's allow (P value p + 1 names position p).
 * Afterwards the changed views are settled and written back, and the
 * positions settled at both ends of the window leave it, with the X's
 * matched to them (the window and the count of X's left live in the
 * State, so backtracking brings them back).  The passes and the rounds of
 * normalize poll for pending work (propagation.h); a run stopped short of
 * the fixpoint writes back what it pruned and keeps its window.
 *
 * Invariants: positions are numbered within the window (0 .. ntargets-1;
 * position j is absolute yoffset + j); bounds are compared by their order
 * (fd_order: inf below and sup above every integer); every active P lies
 * within the window (the positions outside it belong to settled X's whose
 * P's are fixed to them).  Only the block's references, views, X
 * permutation and stamp persist; everything else is rebuilt in each run,
 * in arrays released before the run returns.  Nothing may collect
 * between the filling of the views and the settling before the first
 * write-back.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_sorting/3.
 */
#include "sorting.h"

#include <cstdint>
#include <cstring>

#include "dvar.h"
#include "fd_checks.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "globals.h"
#include "propagation.h"
#include "scc.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline std::int32_t ord(TAGGED t) { return fd_order(t); }
inline bool fixed(const dvar *v) { return v->min == v->max; }

/* The State's arguments. */
enum { S_XS = 1, S_PS, S_YS, S_N, S_DROPPED, S_YOFFSET, S_HANDLE, S_STAMP, S_ARITY = S_STAMP };

/* The most X's an instance may have: every size below stays well inside
   a 32-bit size_t. */
constexpr long MAX_VARS = 1L << 22;

struct sorting_data {
  daemon_frame frame; /* sorting_destructor; no daemon */
  VREnv *vrenv;
  VR_globref refbase; /* pairs: X's 0..n-1, P's n..2n-1, Y's 2n..3n-1 */
  long stamp;
  int nvars;
  int ntargets; /* active X's, and active positions */
  int yoffset;  /* first active position (absolute) */
  int nscc;
  int prunings;
  int *xtarget; /* [n]: X indices, the active first */
  /* Per run (one allocation, released before the run returns). */
  int *xmate;  /* X -> window position */
  int *ymate;  /* window position -> X */
  int *sortmin, *sortmax, *sorty;
  int *chunk;  /* reach start per X; counters and starts of the counting sorts */
  int *class_; /* next-free-position links; scratch of the counting sorts */
  int *scc;    /* component per window position */
  int *node;   /* the component sweeps' positions waiting for their component */
  scc::convex_group *groups; /* and their open groups */
  dvar *dv; /* [3n]: X's, P's, Y's */
};

void sorting_destructor(void *block)
{
  auto *d = static_cast<sorting_data *>(block);
  auto *api = d->vrenv->dispatch_API_VOSTREL_H;
  api->pVR_free_globrefs(d->refbase);
  api->pVR_free(d);
}

/* The views. */
inline dvar *xv(sorting_data *d, int x) { return &d->dv[x]; }
inline dvar *pv(sorting_data *d, int x) { return &d->dv[d->nvars + x]; }
inline dvar *yv(sorting_data *d, int j) { return &d->dv[2 * d->nvars + d->yoffset + j]; }
/* The window positions an X's P allows at most and at least. */
inline int plo(sorting_data *d, int x) { return static_cast<int>(GetSmall(pv(d, x)->min)) - d->yoffset - 1; }
inline int phi(sorting_data *d, int x) { return static_cast<int>(GetSmall(pv(d, x)->max)) - d->yoffset - 1; }
/* The P value that names window position j. */
inline TAGGED pvalue(const sorting_data *d, int j) { return MakeSmall_checked(d->yoffset + j + 1); }

/* ---- The sorts of the X's by their bounds ---- */

/* Two X's by lower (upper) bound, as orders of bounds; the run's block is
   fd_state's gdata. */
int cmp_asc_min(VREnv *env, const int *a, const int *b)
{
  auto *d = static_cast<sorting_data *>(fd_state_of(env)->gdata);
  const std::int32_t x = ord(xv(d, *a)->min), y = ord(xv(d, *b)->min);
  return x < y ? -1 : x > y ? 1 : 0;
}

int cmp_asc_max(VREnv *env, const int *a, const int *b)
{
  auto *d = static_cast<sorting_data *>(fd_state_of(env)->gdata);
  const std::int32_t x = ord(xv(d, *a)->max), y = ord(xv(d, *b)->max);
  return x < y ? -1 : x > y ? 1 : 0;
}

void qsort_asc_min(VREnv *env, int *array, long n)
{
  fd_qsort(array, n, [env](const int &a, const int &b) { return cmp_asc_min(env, &a, &b); });
}

void qsort_asc_max(VREnv *env, int *array, long n)
{
  fd_qsort(array, n, [env](const int &a, const int &b) { return cmp_asc_max(env, &a, &b); });
}

/* out[0..m) := in[0..m) sorted stably by key(element), the keys within
   0..nkeys-1; start[c] is then the first index of key c (start has
   nkeys + 1 entries, the last m). */
template <typename Key> void counting_sort(const int *in, int *out, int m, int nkeys, int *start, Key key)
{
  std::memset(start, 0, static_cast<std::size_t>(nkeys + 1) * sizeof(int));
  for (int i = 0; i < m; i++)
    start[key(in[i]) + 1]++;
  for (int c = 0; c < nkeys; c++)
    start[c + 1] += start[c];
  for (int i = 0; i < m; i++)
    out[start[key(in[i])]++] = in[i];
  /* start[c] now ends key c: shift back to the starts. */
  for (int c = nkeys; c > 0; c--)
    start[c] = start[c - 1];
  start[0] = 0;
}

/* ---- Normalisation ---- */

/* One round: -1 failure, 1 another round is needed, 0 stable. */
int normalize_round(VREnv *env, sorting_data *d)
{
  const int m = d->ntargets;
  bool again = false;

  /* a. The Y's ascending. */
  for (int j = 1; j < m; j++)
    if (dvar_fix_interval_t(yv(d, j), yv(d, j - 1)->min, atom_sup) < 0)
      return -1;
  for (int j = m - 2; j >= 0; j--)
    if (dvar_fix_interval_t(yv(d, j), atom_inf, yv(d, j + 1)->max) < 0)
      return -1;

  /* b. Lower bounds, the X's by ascending lower bound: the first position
     whose Y can reach X's lower bound (the Y's upper bounds ascend, so the
     scan never goes back) bounds P from below; the Y that P's new lower
     bound names bounds X from below. */
  qsort_asc_min(env, d->sortmin, m);
  int y = 0;
  std::int32_t prev = 0;
  for (int k = 0; k < m; k++) {
    const int x = d->sortmin[k];
    dvar *X = xv(d, x), *P = pv(d, x);
    const std::int32_t xmin = ord(X->min);
    while (y < m && ord(yv(d, y)->max) < xmin)
      y++;
    if (y == m)
      return -1;
    int r = dvar_fix_interval_t(P, pvalue(d, y), atom_sup);
    if (r < 0)
      return -1;
    if (r > 0 && plo(d, x) > y)
      again = true; /* past a hole of P */
    r = dvar_fix_interval_t(X, yv(d, plo(d, x))->min, atom_sup);
    if (r < 0)
      return -1;
    if (k > 0 && ord(X->min) < prev)
      again = true; /* the order of the lower bounds changed */
    prev = ord(X->min);
  }

  /* c. Upper bounds, the mirror image from the largest; a fixed P ties
     its Y to X's bounds too. */
  qsort_asc_max(env, d->sortmax, m);
  y = m - 1;
  for (int k = m - 1; k >= 0; k--) {
    const int x = d->sortmax[k];
    dvar *X = xv(d, x), *P = pv(d, x);
    const std::int32_t xmax = ord(X->max);
    while (y >= 0 && ord(yv(d, y)->min) > xmax)
      y--;
    if (y < 0)
      return -1;
    int r = dvar_fix_interval_t(P, atom_inf, pvalue(d, y));
    if (r < 0)
      return -1;
    if (r > 0 && phi(d, x) < y)
      again = true;
    const int p = phi(d, x);
    r = dvar_fix_interval_t(X, atom_inf, yv(d, p)->max);
    if (r < 0)
      return -1;
    if (fixed(P)) {
      /* The Y moves: X's bounds and the order of the Y's must be looked
         at again (else X could keep values its Y has lost). */
      r = dvar_fix_interval_t(yv(d, p), X->min, X->max);
      if (r < 0)
        return -1;
      if (r > 0)
        again = true;
    }
    if (k < m - 1 && ord(X->max) > prev)
      again = true;
    prev = ord(X->max);
  }
  return again ? 1 : 0;
}

/* The rounds to normalisation's fixpoint: 1 reached, -1 failure, 0
   stopped for pending work (propagate).  rounds counts the run's rounds
   and passes. */
int normalize(VREnv *env, worker *w, sorting_data *d, unsigned *rounds)
{
  for (;;) {
    if (fd_poll_stop_dear(env, w, ++*rounds))
      return 0;
    const int r = normalize_round(env, d);
    if (r <= 0)
      return r == 0 ? 1 : -1;
  }
}

/* ---- Matchings ---- */

/* The first free position at or after p (m when none); the links passed
   on the way are shortened. */
int free_up(int *cls, int m, int p)
{
  int q = p;
  while (q < m && cls[q] != q)
    q = cls[q];
  while (p < m && cls[p] != p) {
    const int next = cls[p];
    cls[p] = q;
    p = next;
  }
  return q;
}

/* The last free position at or before p (-1 when none). */
int free_down(int *cls, int p)
{
  int q = p;
  while (q >= 0 && cls[q] != q)
    q = cls[q];
  while (p >= 0 && cls[p] != p) {
    const int next = cls[p];
    cls[p] = q;
    p = next;
  }
  return q;
}

/* Narrows Y (or X) and counts the change; false when it empties. */
inline bool narrow(sorting_data *d, dvar *v, TAGGED lb, TAGGED ub)
{
  const int r = dvar_fix_interval_t(v, lb, ub);
  if (r > 0)
    d->prunings++;
  return r >= 0;
}

/* A greedy matching of the X's onto the window positions (3a and 3b).
   reached(x, j): X can take position j or an earlier one (true from X's
   first position on; sortmin lists the X's in the order they become
   reached); fits(x, p): X can take position p, one at or after its first.
   Each X gets its first position in chunk; then the X's in sortmax order
   (the order in which their last positions come) each take the first
   free position from their first, following the class_ links.  False
   when some position or some X is left without a partner. */
template <typename Reach, typename Fits>
bool greedy_up(sorting_data *d, Reach reached, Fits fits)
{
  const int m = d->ntargets;
  int k = 0;
  for (int j = 0; j < m; j++) {
    while (k < m && reached(d->sortmin[k], j)) {
      d->chunk[d->sortmin[k]] = j;
      k++;
    }
    d->class_[j] = j;
    if (k <= j)
      return false; /* no X left for position j */
  }
  if (k < m)
    return false;
  for (k = 0; k < m; k++) {
    const int x = d->sortmax[k];
    const int p = free_up(d->class_, m, d->chunk[x]);
    if (p >= m || !fits(x, p))
      return false;
    d->ymate[p] = x;
    d->xmate[x] = p;
    d->class_[p] = p + 1;
  }
  return true;
}

/* 3: the matching on the Y's upper bounds; each Y's upper bound lowered
   to that of the X matched to it. */
bool match_up(sorting_data *d)
{
  const bool ok = greedy_up(
      d, [d](int x, int j) { return ord(xv(d, x)->min) <= ord(yv(d, j)->max); },
      [d](int x, int p) { return ord(yv(d, p)->min) <= ord(xv(d, x)->max); });
  if (!ok)
    return false;
  for (int j = 0; j < d->ntargets; j++)
    if (!narrow(d, yv(d, j), atom_inf, xv(d, d->ymate[j])->max))
      return false;
  return true;
}

/* 4: the mirror image; each Y's lower bound raised to that of the X
   matched to it. */
bool match_down(sorting_data *d)
{
  const int m = d->ntargets;
  int k = 0;
  for (int j = m - 1; j >= 0; j--) {
    const std::int32_t ymin = ord(yv(d, j)->min);
    while (k < m && ord(xv(d, d->sortmax[m - 1 - k])->max) >= ymin) {
      d->chunk[d->sortmax[m - 1 - k]] = j;
      k++;
    }
    d->class_[j] = j;
    if (k <= m - 1 - j)
      return false;
  }
  if (k < m)
    return false;
  for (k = m - 1; k >= 0; k--) {
    const int x = d->sortmin[k];
    const int p = free_down(d->class_, d->chunk[x]);
    if (p < 0 || ord(yv(d, p)->max) < ord(xv(d, x)->min))
      return false;
    d->ymate[p] = x;
    d->xmate[x] = p;
    d->class_[p] = p - 1;
  }
  for (int j = 0; j < m; j++)
    if (!narrow(d, yv(d, j), xv(d, d->ymate[j])->min, atom_sup))
      return false;
  return true;
}

/* ---- Components ---- */

/* The components of the matching ymate, by one sweep over the positions
   ascending (scc.h); scc gets each position's component, numbered from 0
   in the order they close.  The sweep's order is Y's bounds in the X/Y
   sweep and the positions themselves in the P sweep. */
template <typename Place, typename Reach>
struct position_sweep {
  sorting_data *d;
  Place place; /* place(y, hi): where position y lies, low or high end */
  Reach reach; /* reach(x, hi): how far X reaches back or forward */
  bool skip(int) const { return false; }
  std::int32_t lo(int y) const { return place(y, false); }
  std::int32_t hi(int y) const { return place(y, true); }
  std::int32_t from(int y) const { return reach(d->ymate[y], false); }
  std::int32_t to(int y) const { return reach(d->ymate[y], true); }
  void close(int y, int c) { d->scc[y] = c; }
};

template <typename Place, typename Reach>
int find_components(sorting_data *d, Place place, Reach reach)
{
  position_sweep<Place, Reach> s{d, place, reach};
  return scc::convex_sweep(s, d->ntargets, d->node, d->groups, -1) + 1;
}

/* 5 */
int findscc_xy(sorting_data *d)
{
  return find_components(
      d, [d](int y, bool hi) { return ord(hi ? yv(d, y)->max : yv(d, y)->min); },
      [d](int x, bool hi) { return ord(hi ? xv(d, x)->max : xv(d, x)->min); });
}

/* The positions sorted by component into sorty, sortmin and sortmax
   (stably) by the component of their X's position; chunk[c] the start of
   component c in all three (class_ is the scratch). */
void sort_by_component(sorting_data *d)
{
  const int m = d->ntargets;
  for (int j = 0; j < m; j++)
    d->class_[j] = j;
  counting_sort(d->class_, d->sorty, m, d->nscc, d->chunk, [d](int j) { return d->scc[j]; });
  auto comp = [d](int x) { return d->scc[d->xmate[x]]; };
  std::memcpy(d->class_, d->sortmin, static_cast<std::size_t>(m) * sizeof(int));
  counting_sort(d->class_, d->sortmin, m, d->nscc, d->chunk, comp);
  std::memcpy(d->class_, d->sortmax, static_cast<std::size_t>(m) * sizeof(int));
  counting_sort(d->class_, d->sortmax, m, d->nscc, d->chunk, comp);
}

/* Within each component, two cursors over its positions: for each X in
   ascending lower-bound order (sortmin), the first position it fits
   (fits_low) gives its new lower bound; for each X in descending
   upper-bound order (sortmax), the last one (fits_high) its new upper
   bound. */
template <typename FitsLow, typename RaiseTo, typename FitsHigh, typename LowerTo>
bool narrow_by_components(sorting_data *d, FitsLow fits_low, RaiseTo raise_to, FitsHigh fits_high, LowerTo lower_to)
{
  sort_by_component(d);
  for (int c = 0; c < d->nscc; c++) {
    const int begin = d->chunk[c], end = d->chunk[c + 1];
    int cur = begin;
    for (int t = begin; t < end; t++) {
      const int x = d->sortmin[t];
      while (cur < end && !fits_low(x, d->sorty[cur]))
        cur++;
      /* Never past the end: X's matched position is in its component. */
      if (cur < end && !raise_to(x, d->sorty[cur]))
        return false;
    }
    cur = end - 1;
    for (int t = end - 1; t >= begin; t--) {
      const int x = d->sortmax[t];
      while (cur >= begin && !fits_high(x, d->sorty[cur]))
        cur--;
      if (cur >= begin && !lower_to(x, d->sorty[cur]))
        return false;
    }
  }
  return true;
}

/* 6 */
bool narrow_x(sorting_data *d)
{
  if (d->nscc == 1)
    return true;
  return narrow_by_components(
      d, [d](int x, int p) { return ord(yv(d, p)->max) >= ord(xv(d, x)->min); },
      [d](int x, int p) { return narrow(d, xv(d, x), yv(d, p)->min, atom_sup); },
      [d](int x, int p) { return ord(yv(d, p)->min) <= ord(xv(d, x)->max); },
      [d](int x, int p) { return narrow(d, xv(d, x), atom_inf, yv(d, p)->max); });
}

/* 7a: the matching of the X's to the positions their P's allow. */
bool match_p(sorting_data *d)
{
  const int m = d->ntargets;
  counting_sort(d->xtarget, d->sortmin, m, m, d->chunk, [d](int x) { return plo(d, x); });
  counting_sort(d->xtarget, d->sortmax, m, m, d->chunk, [d](int x) { return phi(d, x); });
  return greedy_up(
      d, [d](int x, int j) { return plo(d, x) <= j; }, [d](int x, int p) { return p <= phi(d, x); });
}

/* 7b */
int findscc_p(sorting_data *d)
{
  return find_components(
      d, [](int y, bool) { return static_cast<std::int32_t>(y); },
      [d](int x, bool hi) { return static_cast<std::int32_t>(hi ? phi(d, x) : plo(d, x)); });
}

/* 7c */
bool narrow_p(sorting_data *d)
{
  if (d->nscc == 1)
    return true;
  return narrow_by_components(
      d, [d](int x, int p) { return p >= plo(d, x); },
      [d](int x, int p) { return narrow(d, pv(d, x), pvalue(d, p), atom_sup); },
      [d](int x, int p) { return p <= phi(d, x); },
      [d](int x, int p) { return narrow(d, pv(d, x), atom_inf, pvalue(d, p)); });
}

/* ---- A run ---- */

/* The passes to the fixpoint: 1 reached, -1 failure, 0 stopped for
   pending work with the item queued again.  Over intervals the passes
   settle within a few, but views keep their bounds on their domains'
   values, and an X and the Y it must equal whose holes fit no common
   value (X even, Y odd) walk each other through every hole, a pass or a
   round of normalisation each, every one dearer the farther the bound:
   so the rounds and passes poll. */
int propagate(VREnv *env, worker *w, sorting_data *d)
{
  for (unsigned rounds = 0;;) {
    if (fd_poll_stop_dear(env, w, ++rounds))
      return 0;
    const int r = normalize(env, w, d, &rounds);
    if (r <= 0)
      return r;
    d->prunings = 0;
    if (!match_up(d) || !match_down(d))
      return -1;
    d->nscc = findscc_xy(d);
    if (!narrow_x(d) || !match_p(d))
      return -1;
    d->nscc = findscc_p(d);
    if (!narrow_p(d))
      return -1;
    if (d->prunings == 0)
      return 1;
  }
}

/* Window position j is settled: its Y, the X the P matching put there and
   that X's P are fixed, and Y's value lies strictly between its
   neighbours' bounds. */
bool settled(sorting_data *d, int j)
{
  const dvar *y = yv(d, j);
  const int x = d->ymate[j];
  if (!fixed(y) || !fixed(pv(d, x)) || !fixed(xv(d, x)))
    return false;
  if (j > 0 && ord(y->min) <= ord(yv(d, j - 1)->max))
    return false;
  if (j < d->ntargets - 1 && ord(y->min) >= ord(yv(d, j + 1)->min))
    return false;
  return true;
}

/* The window shrinks to the span of the unsettled positions; the X's
   matched outside it move behind the active ones (only within the old
   prefix, so an older count still names the X's active then). */
void retire(sorting_data *d)
{
  const int m = d->ntargets;
  int first = 0;
  while (first < m && settled(d, first))
    first++;
  int last = m - 1;
  while (last > first && settled(d, last))
    last--;
  if (first == m) {
    d->ntargets = 0;
    d->yoffset += m;
    return;
  }
  for (int j = 0; j < m; j++)
    if (j < first || j > last)
      d->xmate[d->ymate[j]] = -1;
  int i = 0, k = m - 1;
  for (;;) {
    while (i <= k && d->xmate[d->xtarget[i]] >= 0)
      i++;
    while (i <= k && d->xmate[d->xtarget[k]] < 0)
      k--;
    if (i >= k)
      break;
    const int t = d->xtarget[i];
    d->xtarget[i] = d->xtarget[k];
    d->xtarget[k] = t;
  }
  d->ntargets = last - first + 1;
  d->yoffset += first;
}

/* One run on the window of the State; its outcome. */
fd_run_outcome sorting_run(VREnv *env, worker *w, sorting_data *d, int dropped, int yoffset)
{
  const int n = d->nvars;
  d->ntargets = n - dropped;
  d->yoffset = yoffset;
  const int m = d->ntargets;
  if (m == 0)
    return FD_RUN_EXIT;

  /* The per-run arrays: nine of n + 1 entries, and as many open groups
     of three words. */
  const std::size_t words = static_cast<std::size_t>(n) + 1;
  auto *mem = static_cast<int *>(fd_malloc(env, 12 * words * sizeof(int)));
  int **arrays[] = {&d->xmate, &d->ymate, &d->sortmin, &d->sortmax, &d->sorty,
                    &d->chunk, &d->class_, &d->scc,    &d->node};
  for (int a = 0; a < 9; a++)
    *arrays[a] = mem + a * words;
  static_assert(sizeof(scc::convex_group) == 3 * sizeof(int));
  d->groups = reinterpret_cast<scc::convex_group *>(mem + 9 * words);

  for (int i = 0; i < m; i++) {
    const int x = d->xtarget[i];
    dvar_init(xv(d, x), d->refbase + 2 * x, d->refbase + 2 * x + 1);
    dvar_init(pv(d, x), d->refbase + 2 * (n + x), d->refbase + 2 * (n + x) + 1);
    const int p = 2 * n + yoffset + i;
    dvar_init(&d->dv[p], d->refbase + 2 * p, d->refbase + 2 * p + 1);
    d->sortmin[i] = d->sortmax[i] = x;
  }
  /* Every active P names a window position: the positions outside it
     belong to settled X's, whose P's are fixed to them. */
  bool ok = true;
  for (int i = 0; i < m && ok; i++)
    ok = dvar_fix_interval_t(pv(d, d->xtarget[i]), pvalue(d, 0), pvalue(d, m - 1)) >= 0;
  const int reached = ok ? propagate(env, w, d) : -1;

  fd_run_outcome code = FD_RUN_FAIL;
  if (reached >= 0) {
    /* Every changed view settled before the first write-back (only bounds
       moved, but a set view still points at heap cells that a write-back
       may move), then the window retired (reading bounds only), then the
       write-backs. */
    const int old_yoffset = d->yoffset;
    for (int i = 0; i < m; i++) {
      const int x = d->xtarget[i];
      dvar_pruning_settle(env, w, xv(d, x));
      dvar_pruning_settle(env, w, pv(d, x));
      dvar_pruning_settle(env, w, &d->dv[2 * n + old_yoffset + i]);
    }
    /* Stopped short of the fixpoint, the window stays: a position that
       looks settled need not be. */
    if (reached > 0)
      retire(d);
    for (int i = 0; i < m; i++) {
      const int x = d->xtarget[i];
      dvar_export_changed(env, w, xv(d, x));
      dvar_export_changed(env, w, pv(d, x));
      dvar_export_changed(env, w, &d->dv[2 * n + old_yoffset + i]);
    }
    code = d->ntargets == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
  }
  env->dispatch_API_VOSTREL_H->pVR_free(mem);
  return code;
}

/* The State at the first run: three proper lists of pairs of length N. */
bool proper_state(VREnv *env, TAGGED s)
{
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != S_ARITY)
    return false;
  fd_state *fd = fd_state_of(env);
  const TAGGED nt = deref(arg(s, S_N));
  if (!IsSmall(nt) || GetSmall(nt) < 0 || GetSmall(nt) > MAX_VARS)
    return false;
  const long n = GetSmall(nt);
  return fd_pair_list_length(fd, arg(s, S_XS)) == n && fd_pair_list_length(fd, arg(s, S_PS)) == n &&
         fd_pair_list_length(fd, arg(s, S_YS)) == n;
}

/* The block of a new instance, from the State in register 0 (whose pair
   lists become []). */
sorting_data *sorting_post(VREnv *env, worker *w, TAGGED handle, int n)
{
  const std::size_t bytes = sizeof(sorting_data) + 3 * static_cast<std::size_t>(n) * sizeof(dvar) +
                            static_cast<std::size_t>(n) * sizeof(int);
  auto *d = static_cast<sorting_data *>(fd_perm_alloc(env, w, bytes, handle));
  std::memset(static_cast<void *>(d), 0, sizeof(sorting_data));
  d->frame.destructor = &sorting_destructor;
  d->frame.daemon = nullptr;
  d->vrenv = env;
  d->nvars = n;
  d->dv = reinterpret_cast<dvar *>(d + 1);
  d->xtarget = reinterpret_cast<int *>(d->dv + 3 * n);
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(6 * n);
  /* The block may have moved the heap: the State read afresh. */
  const TAGGED s = deref(w->term[0]);
  int r = 0;
  for (int a = S_XS; a <= S_YS; a++)
    for (TAGGED l = deref(arg(s, a)); IsList(l); l = tail_of(l), r++)
      fd_get_var_and_attr(head_of(l), d->refbase + 2 * r);
  for (int i = 0; i < n; i++)
    d->xtarget[i] = i;
  TagToSTR(s)[S_XS] = atom_nil;
  TagToSTR(s)[S_PS] = atom_nil;
  TagToSTR(s)[S_YS] = atom_nil;
  return d;
}

} // namespace

void prolog_fd_sorting_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  TAGGED handle;
  long stamp;
  int committed;
  worker *w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  TAGGED s = deref(w->term[0]);
  sorting_data *d;
  if (IsVar(handle)) {
    if (!proper_state(env, s)) {
      fd_refuse_state(env, s);
      return;
    }
    const int n = static_cast<int>(GetSmall(deref(arg(s, S_N))));
    if (n == 0) {
      dvar_export_done(env, w, actions, FD_RUN_EXIT);
      return;
    }
    d = sorting_post(env, w, handle, n);
  } else {
    d = static_cast<sorting_data *>(fd_perm_data(handle));
  }
  fd_state_of(env)->gdata = d;
  d->stamp = stamp + 1;
  s = deref(w->term[0]);
  const TAGGED dt = deref(arg(s, S_DROPPED)), ot = deref(arg(s, S_YOFFSET));
  fd_run_outcome code = FD_RUN_FAIL;
  if (IsSmall(dt) && IsSmall(ot)) {
    const long dropped = GetSmall(dt), yoffset = GetSmall(ot);
    if (dropped >= 0 && dropped <= d->nvars && yoffset >= 0 && yoffset + (d->nvars - dropped) <= d->nvars)
      code = sorting_run(env, w, d, static_cast<int>(dropped), static_cast<int>(yoffset));
  }
  if (code != FD_RUN_FAIL) {
    s = deref(w->term[0]); /* the write-backs may have collected */
    TagToSTR(s)[S_DROPPED] = MakeSmall_checked(d->nvars - d->ntargets);
    TagToSTR(s)[S_YOFFSET] = MakeSmall_checked(d->yoffset);
  }
  fd_global_done(env, w, actions, code);
}
