/* packable.cpp: packable-length tables (see packable.h): the fast bounds
 * (lh_eval), the branch and bound for one height (clh1) and the row
 * filler (fd_lh_init).
 *
 * Packings are cumulative: a column holds any rectangles whose heights add
 * up to at most eps.  Every quantity that is an area, a slack or a sum of
 * lengths is an int64_t; positions stay within the 32-bit range because
 * they lie between 1 - (the longest rectangle) and the entry being
 * improved, which is at most bblength.
 *
 * lh_eval.  The rectangles of height eps add their length; each lower
 * one becomes an item whose length is cut to the open entry of the
 * height left above it (a column holding the item leaves that height to
 * the others, and the strip above the item can only be filled so far).
 * An item cut that way cannot lie wholly inside a strip: it sticks out
 * at an open end, so of a run of mutually exclusive items (no two in one
 * column) a closed packing (open at one end) uses one and an open one at
 * most two.  The bounds then count columns: when every small item fits
 * beside the tallest of a run of mutually exclusive ones, the columns are
 * taken cheapest first (the easy case); otherwise the least of five
 * bounds (area, exclusive lengths, rounding of heights, exclusive lengths
 * with the table's exclusions, thirds) is added.
 *
 * clh1.  A depth-first search lays the rectangles from the left: at each
 * node delta is the least earliest start of the rectangles not placed;
 * the first of them (in the sorted order) that may start there is placed
 * at delta or delayed to the next position where it fits.  Everything
 * placed starts at or before delta, so the profile P never rises after
 * delta.  Delays that lose nothing: a rectangle that would fit one
 * position earlier, one that could change places with a shorter and lower
 * rectangle placed earlier, and (open) one that would fill column -1 to
 * the top (the strip could then grow to the left for free).  In the open
 * search only packings with a rectangle over column -1 are searched: the
 * others, mirrored, stick out on the right only or nowhere, and are no
 * longer than the closed length, which starts the lower bound.  Dead
 * nodes: the empty area before delta beyond the slack, a column at delta
 * that the rectangles left cannot fill, a hole above delta longer than
 * its height's open entry, a window before the next start that the
 * rectangles cannot fill, and, when the rest form a chain, a bound no
 * better than the best.  After every placement the longest strip the
 * packing achieves is computed exactly (closed: [0, b), whatever sticks
 * out on the right; open: the best window around column 0).
 *
 * Scratch arrays come from fd_malloc and are freed before returning;
 * profile cells come from the number stack and go back to the pool.
 *
 * Callers: cumulative (cumulative.cpp) through fd_lh_init.
 */
#include "packable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fd_init.h"
#include "fd_qsort.h"
#include "profile.h"

namespace {

using i64 = std::int64_t;

constexpr i64 NO_BOUND = INT64_MAX;
/* The largest divisor m tried by the rounding bound: more only costs. */
constexpr long ROUND_MAX = 64;
/* Pair tests of the exclusive set of bound (4), per item. */
constexpr i64 EXCL_TESTS_PER_ITEM = 32;

/* The work left to one fd_lh_init call; the public entries run without
   a limit. */
struct lh_work {
  i64 left;
};
constexpr i64 UNLIMITED = INT64_MAX / 4;

/* A scratch array of n elements from fd_malloc, freed on scope exit. */
template <typename T> struct scratch {
  VREnv *env;
  T *p;
  scratch(VREnv *e, std::size_t n) : env(e), p(static_cast<T *>(fd_malloc(e, (n > 0 ? n : 1) * sizeof(T)))) {}
  ~scratch() { env->dispatch_API_VOSTREL_H->pVR_free(p); }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  T &operator[](std::size_t i) { return p[i]; }
};

/* Decreasing height, ties by decreasing length. */
int lhs_decr(const lhs &a, const lhs &b)
{
  if (a.h != b.h)
    return a.h > b.h ? -1 : 1;
  return a.l > b.l ? -1 : a.l < b.l ? 1 : 0;
}
/* Increasing length. */
int lhs_incr(const lhs &a, const lhs &b) { return a.l < b.l ? -1 : a.l > b.l ? 1 : 0; }

void qsort_lhs_decr(lhs *a, int n) { fd_qsort(a, n, lhs_decr); }
void qsort_lhs_incr(lhs *a, int n) { fd_qsort(a, n, lhs_incr); }

inline i64 area(const lhs &r) { return i64{r.l} * r.h; }

/* ---- lh_eval ---- */

/* The end of the leading run of items none of which can stand on its
   predecessor: items[0..end) are pairwise exclusive. */
int exclusive_run(const lhs *it, int k, long eps)
{
  int e = 1;
  while (e < k && i64{it[e - 1].h} + it[e].h > eps)
    e++;
  return e;
}

/* Easy case: singles it[0..ns), the exclusive run it[ns..ns+nd), small
   items the rest, all of which fit beside the tallest of the run.  The
   columns are taken cheapest first: the run laid end to end with the
   small items stacked from the start over it (the empty height only grows
   along the way), the singles merged in by their empty height. */
i64 lh_easy_case(VREnv *env, long eps, i64 sigma, const lhs *it, int k, int ns, int nd)
{
  i64 total = 0;
  for (int i = 0; i < k; i++)
    total += it[i].l;
  const i64 sent = (sigma + eps - 1) / eps + total;
  const int nsmall = k - ns - nd;
  scratch<lhs> small(env, static_cast<std::size_t>(nsmall));
  i64 hs = 0;
  for (int i = 0; i < nsmall; i++) {
    small[i] = it[ns + nd + i];
    hs += small[i].h;
  }
  qsort_lhs_incr(small.p, nsmall);
  i64 slack = sigma, x = 0, placed = 0;
  int di = 0, si = 0, gi = 0;
  i64 dend = nd > 0 ? it[ns].l : sent;
  for (;;) {
    while (si < nsmall && small[si].l <= x)
      hs -= small[si++].h;
    const i64 hd = di < nd ? it[ns + di].h : 0;
    const i64 empty = eps - hd - hs;
    i64 end = dend;
    if (si < nsmall && small[si].l < end)
      end = small[si].l;
    while (gi < ns && eps - it[gi].h < empty) {
      const i64 ge = eps - it[gi].h;
      const i64 c = it[gi].l * ge;
      if (c > slack)
        return x + placed + slack / ge;
      slack -= c;
      placed += it[gi++].l;
    }
    const i64 c = (end - x) * empty;
    if (c > slack)
      return x + placed + slack / empty;
    slack -= c;
    x = end;
    if (x == dend) {
      if (di >= nd) /* past the sentinel: only empty columns are left */
        return x + placed + slack / eps;
      di++;
      dend += di < nd ? it[ns + di].l : sent;
    }
  }
}

/* (1) Area: the cut items of the leading exclusive run count only with
   the largest area (two in the open pass). */
i64 bound_area(long eps, i64 sigma, const lhs *it, int k, int pass)
{
  const int re = exclusive_run(it, k, eps);
  i64 a = sigma, b1 = 0, b2 = 0;
  for (int i = 0; i < k; i++) {
    const i64 s = area(it[i]);
    if (i < re && it[i].s) {
      if (s > b1) {
        b2 = b1;
        b1 = s;
      } else if (s > b2) {
        b2 = s;
      }
    } else {
      a += s;
    }
  }
  a += b1 + (pass == 0 ? b2 : 0);
  return a / eps;
}

/* Columns of the exclusive items in[] taken cheapest first (tallest
   first), each paying its empty height from the area fill; then empty
   columns. */
i64 exclusive_columns(long eps, i64 fill, const lhs *it, int k, const char *take)
{
  i64 len = 0;
  for (int i = 0; i < k; i++) {
    if (!take[i])
      continue;
    const i64 ge = eps - it[i].h;
    const i64 c = it[i].l * ge;
    if (fill < c)
      return len + fill / ge;
    len += it[i].l;
    fill -= c;
  }
  return len + fill / eps;
}

/* (2) Lengths of the exclusive items: with at least three cut ones in the
   leading run, only the first two of them can be used (a cut item sticks
   out of the strip), provided no later cut one is longer than the shorter
   of those two. */
i64 bound_exclusive(VREnv *env, long eps, i64 sigma, const lhs *it, int k)
{
  const int re = exclusive_run(it, k, eps);
  int ncut = 0;
  i64 shorter = 0;
  for (int i = 0; i < re; i++) {
    if (!it[i].s)
      continue;
    ncut++;
    if (ncut == 1)
      shorter = it[i].l;
    else if (ncut == 2)
      shorter = std::min<i64>(shorter, it[i].l);
    else if (it[i].l > shorter)
      return NO_BOUND;
  }
  if (ncut < 3)
    return NO_BOUND;
  scratch<char> take(env, static_cast<std::size_t>(k));
  i64 fill = sigma;
  ncut = 0;
  for (int i = 0; i < k; i++) {
    take[i] = 0;
    if (i >= re)
      fill += area(it[i]);
    else if (!it[i].s || ++ncut <= 2)
      take[i] = 1;
  }
  return exclusive_columns(eps, fill, it, k, take.p);
}

/* (3) Rounding: every height counted in units of m, at most eps div m
   units to a column. */
i64 bound_rounding(long eps, i64 sigma, const lhs *it, int k, lh_work &bw)
{
  const long maxh = std::min(it[0].h, ROUND_MAX);
  i64 best = NO_BOUND;
  for (long m = 2; m <= maxh; m++) {
    i64 q = 0, r = 0;
    for (int i = 0; i < k; i++) {
      q += i64{it[i].l} * (it[i].h / m);
      r += i64{it[i].l} * (it[i].h % m);
    }
    bw.left -= k;
    const i64 e = eps / m, rr = eps % m;
    i64 len = q / e;
    if (rr > 0) {
      if (len * rr < sigma + r)
        len += (m * (q % e) + sigma + r - len * rr) / eps;
      else
        len = (sigma + r) / rr;
    } else {
      len += (m * (q % e) + sigma + r) / eps;
    }
    best = std::min(best, len);
  }
  return best;
}

/* (4) Exclusive lengths, with exclusion also when the height left
   between two items has the entry 0 (nothing can fill it).  The exclusive
   set is grown greedily in the sorted order. */
i64 bound_excl_table(VREnv *env, long eps, i64 sigma, const lhs *it, int k, const long *row, lh_work &bw)
{
  scratch<char> take(env, static_cast<std::size_t>(k));
  scratch<int> set(env, static_cast<std::size_t>(k));
  int nset = 0;
  i64 tests = EXCL_TESTS_PER_ITEM * k;
  i64 fill = sigma;
  for (int i = 0; i < k; i++) {
    bool excl = tests > 0;
    for (int j = 0; excl && j < nset; j++) {
      const i64 hs = i64{it[i].h} + it[set[j]].h;
      if (hs == eps || (hs < eps && row[eps - hs - 1] > 0))
        excl = false;
      tests--;
    }
    take[i] = excl;
    if (excl)
      set[nset++] = i;
    else
      fill += area(it[i]);
  }
  bw.left -= EXCL_TESTS_PER_ITEM * k - tests;
  return exclusive_columns(eps, fill, it, k, take.p);
}

/* (5) Thirds: with N = eps div 3 and eps < 4N, heights counted in units
   of N. */
i64 bound_thirds(long eps, i64 sigma, const lhs *it, int k)
{
  const i64 n = eps / 3;
  if (n <= 1 || eps >= 4 * n)
    return NO_BOUND;
  i64 l1 = 0, l2 = 0, l3 = 0, r = 0;
  for (int i = 0; i < k; i++) {
    const i64 c = it[i].h / n;
    if (c == 1)
      l1 += it[i].l;
    else if (c == 2)
      l2 += it[i].l;
    else if (c >= 3)
      l3 += it[i].l;
    r += i64{it[i].l} * (it[i].h % n);
  }
  i64 len = l2 < l1 ? l2 + l3 + (l1 - l2) / 3 : l1 + l3;
  const i64 rr = eps % n;
  const i64 room = sigma + r;
  if (rr > 0) {
    if (len * rr < room) {
      const i64 o = room - len * rr;
      if (l2 < l1)
        len += (o + ((l1 - l2) % 3) * n) / eps;
      else if ((l2 - l1) * (rr + n) < o)
        len += ((l2 - l1) * 2 * n + o) / eps;
      else
        len += o / (rr + n);
    } else {
      len = room / rr;
    }
  } else {
    if (l2 < l1)
      len += (room + ((l1 - l2) % 3) * n) / eps;
    else if (n * (l2 - l1) < room)
      len += ((l2 - l1) * 2 * n + room) / eps;
    else
      len += room / n;
  }
  return len;
}

/* What pass 0 (open) or 1 (closed) adds for the items it[0..k). */
i64 lh_pass(VREnv *env, long eps, i64 sigma, const lhs *it, int k, const long *row, int pass, lh_work &bw)
{
  int ns = 0;
  i64 hsingle = 0;
  if (pass == 0) {
    while (ns < k && i64{it[ns].h} + it[k - 1].h > eps)
      ns++;
    hsingle = ns > 0 ? it[0].h : 0;
  }
  int nd = 0;
  i64 hdisj = 0;
  if (ns < k) {
    nd = 1;
    while (ns + nd < k && i64{it[ns + nd - 1].h} + it[ns + nd].h > eps)
      nd++;
    hdisj = it[ns].h;
    for (int j = ns + nd; j < k && hdisj <= eps; j++)
      hdisj += it[j].h;
  }
  if (sigma + hdisj < eps && sigma + hsingle < eps)
    return 0;
  if (hdisj <= eps)
    return lh_easy_case(env, eps, sigma, it, k, ns, nd);
  i64 b = bound_area(eps, sigma, it, k, pass);
  b = std::min(b, bound_exclusive(env, eps, sigma, it, k));
  b = std::min(b, bound_rounding(eps, sigma, it, k, bw));
  b = std::min(b, bound_excl_table(env, eps, sigma, it, k, row, bw));
  b = std::min(b, bound_thirds(eps, sigma, it, k));
  return b;
}

void lh_eval_w(VREnv *env, worker *w, lh_work &bw, long eps, i64 sigma, int s, int n, const lhs *r, const long *row,
               i64 out[2])
{
  out[0] = out[1] = 0;
  if (sigma < 0)
    return; /* not even the empty strip of length 0 qualifies; 0 bounds it */
  const i64 base = sigma / eps;
  bool any = false, lower = false;
  i64 full = 0;
  for (int i = 0; i < n; i++) {
    if (i == s || r[i].h > eps)
      continue;
    any = true;
    if (r[i].h == eps)
      full += r[i].l;
    else
      lower = true;
  }
  bw.left -= n;
  if (!any || !lower) {
    out[0] = out[1] = full + base;
    return;
  }
  scratch<lhs> items(env, static_cast<std::size_t>(n));
  int k = 0;
  bool cut = false;
  for (int i = 0; i < n; i++) {
    if (i == s || r[i].h >= eps)
      continue;
    i64 v;
    if (s < 0 && 2 * i64{r[i].h} == eps && bw.left > 0) {
      /* The strip above this item has its own height: the rectangle
         itself cannot be in it. */
      i64 o[2];
      lh_eval_w(env, w, bw, eps - r[i].h, sigma, i, n, r, row, o);
      v = o[0];
    } else {
      v = row[eps - r[i].h - 1];
    }
    if (v <= 0)
      continue; /* a column holding it would waste more than sigma */
    items[k].h = r[i].h;
    items[k].l = r[i].l <= v ? r[i].l : static_cast<long>(v);
    items[k].s = r[i].l > v;
    cut |= r[i].l > v;
    k++;
  }
  if (cut)
    qsort_lhs_decr(items.p, k);
  if (k == 0) {
    out[0] = out[1] = full + base;
    return;
  }
  out[0] = full + lh_pass(env, eps, sigma, items.p, k, row, 0, bw);
  out[1] = full + lh_pass(env, eps, sigma, items.p, k, row, 1, bw);
}

/* ---- clh1 ---- */

/* One piece of a walk over the profile: len columns that each leave cost
   empty. */
struct piece {
  i64 len;
  i64 cost;
};

struct clh {
  int m;        /* rectangles taking part */
  int top;      /* depth of the choice stack */
  long eps;
  i64 est;      /* the least earliest start of any rectangle */
  i64 umax;     /* the bound being improved (without sum_len_eps) */
  i64 sum_len_eps;
  i64 sum_surf;
  int nchoice;  /* room in the choice stack */
  long *L, *H;
  char *U;      /* not placed */
  i64 *E;       /* earliest start still possible */
  i64 *X;       /* start of a placed rectangle */
  PROFILE P;
  PROFILE PP;   /* the saved profile while clh_poly_bound lays out */
  int *S;
  char *B;      /* 1 placed, 2 delayed */
  i64 *F;       /* the rectangle's earliest start before the choice */
  /* the search's context */
  VREnv *env;
  worker *w;
  bool closed;
  i64 sigma;
  piece *left, *right; /* walk scratch */
  int npieces;         /* room in left and right */
};

long level(const clh &c, i64 x) { return fd_profile_get(c.P, static_cast<long>(x)); }

/* Calls f(begin, end, level) over consecutive pieces covering [a, b)
   (uncovered stretches at level 0) until f answers false. */
template <typename Fn> void for_pieces(PROFILE p, i64 a, i64 b, Fn f)
{
  i64 x = a;
  for (; p != nullptr && x < b; p = p->next) {
    if (p->end <= x)
      continue;
    if (p->begin > x) {
      const i64 e = std::min<i64>(b, p->begin);
      if (!f(x, e, 0))
        return;
      x = e;
      if (x >= b)
        return;
    }
    const i64 e = std::min<i64>(b, p->end);
    if (!f(x, e, p->erg))
      return;
    x = e;
  }
  if (x < b)
    f(x, b, 0);
}

/* The summed level over [a, b). */
i64 profile_area(const clh &c, i64 a, i64 b)
{
  i64 s = 0;
  if (a < b)
    for_pieces(c.P, a, b, [&](i64 x, i64 e, long v) {
      s += (e - x) * v;
      return true;
    });
  return s;
}

/* The first position in [from, umax) where a rectangle of height h fits
   (umax when none).  P never rises after delta, so fitting at a position
   means fitting over any length from there. */
i64 next_fit(const clh &c, i64 from, long h)
{
  i64 found = c.umax;
  if (from < c.umax)
    for_pieces(c.P, from, c.umax, [&](i64 x, i64, long v) {
      if (v + i64{h} <= c.eps) {
        found = x;
        return false;
      }
      return true;
    });
  return found;
}

/* The end of the stretch at the level of position x (at most umax). */
i64 run_end(const clh &c, i64 x)
{
  i64 r = c.umax;
  for_pieces(c.P, x, c.umax, [&](i64, i64 e, long) {
    r = e;
    return false;
  });
  return r;
}

/* The pieces of [a, b), in order, into out; their number.  A range holds
   at most 2 x (segments) + 1 pieces and a profile of m rectangles at most
   2m segments, so npieces = 4m + 8 always suffices (a piece left out
   would make the walks below stop short). */
int collect(const clh &c, i64 a, i64 b, piece *out)
{
  int n = 0;
  if (a < b)
    for_pieces(c.P, a, b, [&](i64 x, i64 e, long v) {
      out[n++] = piece{e - x, c.eps - v};
      return n < c.npieces;
    });
  return n;
}

/* How many leading columns of the pieces the budget pays for. */
i64 affordable(const piece *p, int n, i64 budget)
{
  i64 cols = 0;
  for (int i = 0; i < n; i++) {
    if (p[i].cost <= 0 || p[i].len * p[i].cost <= budget) {
      cols += p[i].len;
      budget -= std::max<i64>(p[i].cost, 0) * p[i].len;
      continue;
    }
    return cols + budget / p[i].cost;
  }
  return cols;
}

/* The longest strip the current profile achieves with `slack` to spend
   from max(delta, 0) on (the columns before are paid).  Closed: the strip
   [0, b) (rectangles may run on past b).  Open: the best window [a, b)
   with est <= a <= 0 and b >= max(delta, 0).
   Its best lies where one side stops at a piece's border: with costs c
   on the left and c' on the right, moving a column from the dearer side
   to the cheaper keeps the cost and the width. */
i64 clh_delta_slack(clh &c, i64 delta, i64 slack)
{
  const i64 r0 = std::max<i64>(delta, 0);
  const int nr = collect(c, r0, c.umax, c.right);
  if (c.closed)
    return r0 + affordable(c.right, nr, slack);
  int nl = 0;
  if (c.est < 0) {
    nl = collect(c, c.est, 0, c.left);
    std::reverse(c.left, c.left + nl);
  }
  i64 best = 0;
  i64 k = 0, cost = 0;
  for (int j = 0; j <= nl && cost <= slack; j++) {
    best = std::max(best, k + r0 + affordable(c.right, nr, slack - cost));
    if (j < nl) {
      k += c.left[j].len;
      cost += c.left[j].len * c.left[j].cost;
    }
  }
  k = 0;
  cost = 0;
  for (int j = 0; j <= nr && cost <= slack; j++) {
    best = std::max(best, k + r0 + affordable(c.left, nl, slack - cost));
    if (j < nr) {
      k += c.right[j].len;
      cost += c.right[j].len * c.right[j].cost;
    }
  }
  return best;
}

void place(clh &c, int t, i64 at, long h)
{
  const i64 end = std::min<i64>(c.umax, at + c.L[t]);
  if (at < end)
    c.P = fd_profile_update(c.env, c.w, c.P, static_cast<long>(at), static_cast<long>(end), h);
}

/* The rest as a chain, laid out from `from` on a copy of P: the leading
   mutually exclusive rectangles end to end (exclusive even where P is at
   its lowest, P(umax - 1)), the others stacked at `from`.  No completion
   puts more area into any prefix after `from`, so the result bounds every
   completion.  Gives false when the layout would overflow a column (the
   rest do not fit beside the tallest).  *ub the bound; *exact when the
   layout itself is a packing that reaches it (every rectangle free to
   start at `from`). */
bool clh_poly_bound(clh &c, i64 from, i64 delta, i64 slack, bool root, i64 *ub, bool *exact)
{
  int first = -1, last_disj = -1;
  i64 hsum = 0;
  const long low = c.umax > 0 ? level(c, c.umax - 1) : 0;
  int prev = -1;
  bool starts_free = true;
  for (int i = 0; i < c.m; i++) {
    if (!c.U[i])
      continue;
    if (c.E[i] > from)
      starts_free = false;
    if (first < 0) {
      first = last_disj = prev = i;
      continue;
    }
    if (last_disj == prev && i64{c.H[i]} + c.H[prev] + low > c.eps)
      last_disj = i;
    else
      hsum += c.H[i];
    prev = i;
  }
  if (first < 0)
    return false;
  if (i64{level(c, from)} + c.H[first] + hsum > c.eps)
    return false;
  c.PP = c.P;
  c.P = fd_profile_copy(c.env, c.w, c.PP);
  i64 pos = from;
  for (int i = first; i < c.m; i++) {
    if (!c.U[i])
      continue;
    const i64 at = i <= last_disj ? pos : from;
    if (at < c.umax)
      place(c, i, at, c.H[i]);
    if (i <= last_disj)
      pos += c.L[i];
  }
  *ub = clh_delta_slack(c, delta, slack);
  *exact = root || starts_free;
  fd_profile_dispose(c.env, c.P);
  c.P = c.PP;
  c.PP = nullptr;
  return true;
}

/* Where a rectangle not placed at delta may start next. */
i64 delayed_start(const clh &c, int t, i64 delta)
{
  i64 nx = next_fit(c, delta + 1, c.H[t]);
  if (!c.closed && nx < 0 && level(c, -1) + i64{c.H[t]} == c.eps)
    nx = next_fit(c, 0, c.H[t]);
  return nx;
}

/* Grows the choice stack by half (a rectangle may be delayed many times
   along one branch, so the depth is not bounded by m). */
void grow_stack(clh &c)
{
  const int cap = c.nchoice + c.nchoice / 2 + 8;
  auto *api = c.env->dispatch_API_VOSTREL_H;
  int *s = static_cast<int *>(fd_malloc(c.env, static_cast<std::size_t>(cap) * sizeof(int)));
  char *b = static_cast<char *>(fd_malloc(c.env, static_cast<std::size_t>(cap)));
  i64 *f = static_cast<i64 *>(fd_malloc(c.env, static_cast<std::size_t>(cap) * sizeof(i64)));
  if (c.top > 0) {
    std::memcpy(s, c.S, static_cast<std::size_t>(c.top) * sizeof(int));
    std::memcpy(b, c.B, static_cast<std::size_t>(c.top));
    std::memcpy(f, c.F, static_cast<std::size_t>(c.top) * sizeof(i64));
  }
  if (c.S != nullptr) {
    api->pVR_free(c.S);
    api->pVR_free(c.B);
    api->pVR_free(c.F);
  }
  c.S = s;
  c.B = b;
  c.F = f;
  c.nchoice = cap;
}

void push(clh &c, int t, char kind, i64 e)
{
  if (c.top == c.nchoice)
    grow_stack(c);
  c.S[c.top] = t;
  c.B[c.top] = kind;
  c.F[c.top] = e;
  c.top++;
}

/* Undoes choices down to the last placement, which becomes a delay.
   False when none is left. */
bool clh_backtrack(clh &c)
{
  while (c.top > 0) {
    const int k = --c.top;
    const int t = c.S[k];
    if (c.B[k] == 2) {
      c.E[t] = c.F[k];
      continue;
    }
    place(c, t, c.X[t], -c.H[t]);
    c.U[t] = 1;
    const i64 at = c.X[t];
    c.E[t] = delayed_start(c, t, at);
    c.B[k] = 2;
    c.F[k] = at;
    c.top++;
    return true;
  }
  return false;
}

/* Whether t, about to be placed at delta, is better delayed: a placement
   that another one dominates. */
bool better_delayed(const clh &c, int t, i64 delta, long pd)
{
  const i64 h = c.H[t];
  if (pd + h > c.eps)
    return true;
  if (delta >= 1 && level(c, delta - 1) + h <= c.eps)
    return true; /* shifted one to the left it is as good */
  if (!c.closed && delta < 0 && level(c, -1) + h == c.eps)
    return true; /* column -1 full: the strip could grow to the left */
  for (int k = t + 1; k < c.m; k++) {
    if (c.U[k] || c.L[k] > c.L[t])
      continue;
    const i64 b = c.X[k];
    /* Not when k sticks out on the left (b < 0): t there would lose more
       of its area outside the strip than k does. */
    if (b < 0 || b + c.L[t] > delta)
      continue;
    /* t at b and k at delta: the earlier columns get fuller, the later
       ones emptier. */
    if (fd_profile_max(c.P, static_cast<long>(b), static_cast<long>(b + c.L[k])) - c.H[k] + h > c.eps)
      continue;
    if (c.L[k] < c.L[t] &&
        fd_profile_max(c.P, static_cast<long>(b + c.L[k]), static_cast<long>(b + c.L[t])) + h > c.eps)
      continue;
    return true;
  }
  return false;
}

/* The search; false when the budget or the work ran out. */
bool clh_search(clh &c, i64 *best, long *budget, lh_work &bw, int enable, const long *open_tab, int row,
                long bbheight)
{
  for (;;) {
    if (bw.left < 0)
      return false;
    bw.left -= c.m + 1;
    i64 delta = c.umax;
    for (int i = 0; i < c.m; i++)
      if (c.U[i] && c.E[i] < delta)
        delta = c.E[i];
    bool dead = delta >= c.umax; /* nothing can be placed any more */
    i64 slack = c.sigma;
    if (!dead && delta > 0) {
      const i64 waste = c.eps * delta - profile_area(c, 0, delta);
      if (waste > c.sigma)
        dead = true;
      slack -= waste;
    }
    if (!dead && !c.closed && c.est < 0 && delta >= 0 && level(c, -1) < 1)
      dead = true;
    long pd = 0;
    if (!dead) {
      pd = level(c, delta);
      if (delta >= 0) {
        i64 gap = c.eps - pd;
        for (int i = 0; i < c.m; i++)
          if (c.U[i] && c.E[i] == delta && pd + i64{c.H[i]} <= c.eps)
            gap -= c.H[i];
        if (gap > slack)
          dead = true;
      }
    }
    if (!dead) {
      int t = 0;
      while (!(c.U[t] && c.E[t] == delta))
        t++;
      if (better_delayed(c, t, delta, pd)) {
        push(c, t, 2, c.E[t]);
        c.E[t] = delayed_start(c, t, delta);
        continue;
      }
      push(c, t, 1, c.E[t]);
      c.U[t] = 0;
      c.X[t] = delta;
      place(c, t, delta, c.H[t]);
      bool closed_node = false;
      if (enable & 1) {
        i64 ub;
        bool exact;
        if (clh_poly_bound(c, delta, delta, slack, false, &ub, &exact)) {
          if (exact) {
            *best = std::max(*best, ub);
            closed_node = true;
          } else if (ub <= *best) {
            closed_node = true;
          }
        }
      }
      if (!closed_node && (enable & 2) && delta >= 0) {
        pd = level(c, delta);
        if (pd < c.eps) {
          /* The hole above delta, filled only by rectangles starting at
             delta or later: no longer than its height's open entry. */
          const i64 r = run_end(c, delta);
          const i64 g = c.eps - pd;
          const i64 sigma0 = c.sigma - row;
          const i64 rr = row == 0 ? 0 : std::clamp<i64>(slack - sigma0, 0, row);
          const i64 tl = open_tab[rr * bbheight + g - 1];
          if (tl < r - delta && *best >= delta + tl)
            dead = true;
        }
        if (!dead) {
          /* The window up to the next start after delta + 1 gets only the
             rectangles that may start before it. */
          i64 e = INT64_MAX;
          for (int i = 0; i < c.m; i++)
            if (c.U[i] && c.E[i] > delta + 1 && c.E[i] < e)
              e = c.E[i];
          if (e <= c.umax && *best >= e) {
            i64 have = slack + profile_area(c, delta, e);
            const long pe = level(c, e - 1);
            for (int i = 0; i < c.m; i++)
              if (c.U[i] && c.E[i] < e && pe + i64{c.H[i]} <= c.eps)
                have += c.H[i] * std::min<i64>(c.L[i], e - delta);
            if (have < c.eps * (e - delta))
              dead = true;
          }
        }
      }
      if (!closed_node && !dead)
        *best = std::max(*best, clh_delta_slack(c, delta, slack));
      if (*best >= c.umax)
        return true;
      if (!closed_node && !dead)
        continue;
    }
    if (--*budget < 0)
      return false;
    if (!clh_backtrack(c))
      return true;
  }
}

long clh1_w(VREnv *env, lh_work &bw, long eps, i64 sigma, long *budget, int ntask, const lhs *r,
            const long *lh_table, const long *lch_table, int row, long bbheight, int closed, int enable, worker *w)
{
  const long *open_row = lh_table + static_cast<i64>(row) * bbheight;
  const long *closed_row = lch_table + static_cast<i64>(row) * bbheight;
  const long cur = (closed ? closed_row : open_row)[eps - 1];
  if (sigma < 0)
    return cur;
  const int n = ntask;
  scratch<long> L(env, n), H(env, n);
  scratch<char> U(env, n);
  scratch<i64> E(env, n), X(env, n);
  const int npieces = 4 * n + 8;
  scratch<piece> left(env, npieces), right(env, npieces);
  clh c{};
  c.eps = eps;
  c.closed = closed != 0;
  c.sigma = sigma;
  c.env = env;
  c.w = w;
  c.L = L.p;
  c.H = H.p;
  c.U = U.p;
  c.E = E.p;
  c.X = X.p;
  c.left = left.p;
  c.right = right.p;
  c.npieces = npieces;
  c.P = fd_empty_profile();
  c.est = 0;
  for (int i = 0; i < n; i++) {
    if (r[i].h > eps)
      continue;
    if (c.closed && r[i].h == eps) {
      c.sum_len_eps += r[i].l;
      continue;
    }
    if (r[i].h < eps && open_row[eps - r[i].h - 1] <= 0)
      continue;
    const int k = c.m++;
    c.L[k] = r[i].l;
    c.H[k] = r[i].h;
    c.U[k] = 1;
    c.E[k] = c.closed ? 0 : 1 - i64{r[i].l};
    c.X[k] = 0;
    c.est = std::min(c.est, c.E[k]);
    c.sum_surf += area(r[i]);
  }
  c.umax = cur - c.sum_len_eps;
  i64 best = sigma / eps;
  if (row > 0)
    best = std::max(best, i64{(closed ? closed_row : open_row)[eps - 1 - bbheight]} - c.sum_len_eps);
  if (!closed)
    best = std::max(best, i64{closed_row[eps - 1]});
  if (best >= c.umax || c.m == 0)
    return static_cast<long>(std::min(c.umax, best) + c.sum_len_eps);
  /* At the root, a chain is laid out from 0: exact, or a better bound. */
  i64 ub;
  bool exact;
  if ((enable & 1) && clh_poly_bound(c, 0, 0, sigma, true, &ub, &exact)) {
    if (exact)
      return static_cast<long>(std::max(best, std::min(c.umax, ub)) + c.sum_len_eps);
    c.umax = std::min(c.umax, ub);
    if (best >= c.umax)
      return static_cast<long>(c.umax + c.sum_len_eps);
  }
  const bool done = clh_search(c, &best, budget, bw, enable, lh_table, row, bbheight);
  fd_profile_dispose(env, c.P);
  if (c.S != nullptr) {
    env->dispatch_API_VOSTREL_H->pVR_free(c.S);
    env->dispatch_API_VOSTREL_H->pVR_free(c.B);
    env->dispatch_API_VOSTREL_H->pVR_free(c.F);
  }
  if (!done) {
    if (*budget >= 0)
      *budget = -1; /* the work ran out: the caller counts it as the budget */
    return cur;
  }
  return static_cast<long>(std::min(c.umax, best) + c.sum_len_eps);
}

} // namespace

void lh_eval(VREnv *env, worker *w, long eps, std::int64_t sigma, int s, int ntask, const lhs *lhs_array,
             const long *lh_row, std::int64_t out[2])
{
  lh_work bw{UNLIMITED};
  lh_eval_w(env, w, bw, eps, sigma, s, ntask, lhs_array, lh_row, out);
}

long clh1(VREnv *env, long eps, std::int64_t sigma, long *budget, int ntask, const lhs *lhs_array,
          const long *lh_table, const long *lch_table, int row, long bbheight, int closed, int enable, worker *w)
{
  lh_work bw{UNLIMITED};
  return clh1_w(env, bw, eps, sigma, budget, ntask, lhs_array, lh_table, lch_table, row, bbheight, closed, enable,
                w);
}

void fd_lh_init(VREnv *env, worker *w, std::int64_t sigma0, int row, int, long bblength, long bbheight, int ntask,
                lhs *lhs_array, long *lh_table, long *lch_table, long maxbacks, long maxfails)
{
  qsort_lhs_decr(lhs_array, ntask);
  if (bbheight <= 0)
    return;
  const i64 sigma = sigma0 + row;
  long *open_row = lh_table + static_cast<i64>(row) * bbheight;
  long *closed_row = lch_table + static_cast<i64>(row) * bbheight;
  const auto cap = [&](i64 v) { return static_cast<long>(std::clamp<i64>(v, 0, bblength > 0 ? bblength : 0)); };
  lh_work bw{LH_WORK_LIMIT};
  long fails_closed = maxfails, fails_open = maxfails;
  int low = ntask; /* lhs_array[low..) are the rectangles not higher than eps */
  i64 low_area = 0;
  for (long eps = 1; eps <= bbheight; eps++) {
    while (low > 0 && lhs_array[low - 1].h <= eps) {
      low--;
      low_area += area(lhs_array[low]);
    }
    if (bw.left < 0 || sigma < 0) {
      const i64 v = sigma < 0 ? 0 : (sigma + low_area) / eps;
      open_row[eps - 1] = closed_row[eps - 1] = cap(v);
      continue;
    }
    i64 out[2];
    lh_eval_w(env, w, bw, eps, sigma, -1, ntask, lhs_array, open_row, out);
    open_row[eps - 1] = cap(out[0]);
    closed_row[eps - 1] = std::min(cap(out[1]), open_row[eps - 1]);
    if (maxbacks < 0)
      continue;
    if (fails_closed > 0) {
      long budget = maxbacks;
      closed_row[eps - 1] = cap(clh1_w(env, bw, eps, sigma, &budget, ntask, lhs_array, lh_table, lch_table, row,
                                       bbheight, 1, 3, w));
      fails_closed = budget < 0 ? fails_closed - 1 : maxfails;
    }
    if (fails_open > 0) {
      long budget = maxbacks;
      open_row[eps - 1] = cap(clh1_w(env, bw, eps, sigma, &budget, ntask, lhs_array, lh_table, lch_table, row,
                                     bbheight, 0, 3, w));
      fails_open = budget < 0 ? fails_open - 1 : maxfails;
    }
    closed_row[eps - 1] = std::min(closed_row[eps - 1], open_row[eps - 1]);
  }
}
