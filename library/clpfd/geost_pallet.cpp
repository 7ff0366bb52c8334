/* geost_pallet.cpp: pallet loading in geost (geost.h): N identical
 * rectangles, each free to turn, placed in region 1 (the pallet).
 *
 * At the first check (pl_post) the instance is recognised (every candidate
 * shape of every object is one unshifted box with the same pair of sides;
 * otherwise the option is only switched off), the counting bounds are
 * checked, and when the free area is smaller than one rectangle the cells
 * that may stay empty are worked out (pl_color): the candidate holes.  At
 * every pass (pl_wake) holes covered by ground targets leave the list and
 * the bounds are checked again on what is still free.  pl_absolute_fr
 * turns the holes into forbidden origins once the list holds exactly the
 * empty cells.
 *
 * Invariants.  Every cell left empty by any placement of the N rectangles
 * in the pallet that extends the current domains is among
 * holes[0 .. nholes-1] (so nholes < pslack means no placement).  Covered
 * holes are only moved within that prefix, never beyond it, so a count
 * read back from an earlier State names again the holes not covered then.
 * The pallet is region 1 at the first check: every placement of every
 * object lies inside it, for good.
 *
 * Arithmetic: areas, counts times areas and costs are int64_t; islin is
 * built only for pallets of at most GEOST_PL_MAX_SIDE cells a side, the
 * coloring only below 2^20 cells; beyond, the option is switched off or
 * the coloring deduces nothing.
 *
 * Callers: geost_run.cpp (pl_post at the first check, pl_wake at every
 * pass), geost_absolute.cpp (pl_absolute_fr), geost_holes.cpp (islin),
 * geost.cpp (nholes in the State; geost_pallet_free).
 */
#include <algorithm>
#include <cstring>

#include "fd_init.h"
#include "fd_qsort.h"
#include "geost.h"
#include "profile.h"

namespace {

using wide = std::int64_t;

/* The coloring looks at every cell: only below this many. */
constexpr wide COLOR_MAX_CELLS = 0x100000;

void pl_release(VREnv *env, void *p)
{
  if (p != nullptr)
    env->dispatch_API_VOSTREL_H->pVR_free(p);
}

/* The first sbox of the shape after the one starting at s (or S). */
int next_shape(const geost_data *d, int s)
{
  const int S = d->nsboxes_posted;
  const long sid = d->shape.sid[s];
  while (s < S && d->shape.sid[s] == sid)
    s++;
  return s;
}

/* Shape starting at s is one box at offset 0 with sorted sides lo, hi. */
bool single_box(const geost_data *d, int s, long lo, long hi)
{
  if (next_shape(d, s) != s + 1)
    return false;
  const long *t = geost_t(d, s), *l = geost_l(d, s);
  return t[0] == 0 && t[1] == 0 && std::min(l[0], l[1]) == lo && std::max(l[0], l[1]) == hi;
}

/* Every candidate shape of every object is the rectangle, turned or not. */
bool same_rotated_unshifted_single_box(VREnv *env, geost_data *d, long lo, long hi)
{
  const int S = d->nsboxes_posted;
  for (int o = 0; o < d->nobjects; o++) {
    dvar *sv = geost_sdv(d, o);
    const long smin = geost_vmin(sv), smax = geost_vmax(sv);
    for (int s = 0; s < S; s = next_shape(d, s)) {
      const long sid = d->shape.sid[s];
      if (sid < smin || sid > smax || !dvar_contains_value_t(sv, fd_from_order(sid)))
        continue;
      if (!single_box(d, s, lo, hi))
        return false;
    }
    /* Values that name no shape were removed at the first run; a domain
       reaching beyond the shapes is not recognised all the same. */
    if (geost_first_sbox(env, d, smin) < 0 || geost_first_sbox(env, d, smax) < 0)
      return false;
  }
  return true;
}

/* The coloring of step 3 for one pair of divisors (see pl_color). */
long color_filter(geost_lpair *h, long n, long x, long y, long j, long k, wide loss)
{
  const long M = std::max(j, k), d = y % M, e = x % M;
  long kept = 0;
  if (std::min(j, k) == 1 && loss < M && (wide(x) * y) % M > 0) {
    bool f1, f2;
    if ((d == 1 || e == 1) && M == d + e) {
      f1 = f2 = true;
    } else {
      f1 = wide(e) * d < M;
      f2 = wide(M - d) * (M - e) < M && !f1;
    }
    for (long i = 0; i < n; i++) {
      const long c = h[i].x % M, r = h[i].y % M;
      if (c < e ? (r < d && f1) : (r >= d && f2))
        h[kept++] = h[i];
    }
    return kept;
  }
  if (loss == wide(e) * d && M >= e + d) {
    for (long i = 0; i < n; i++) {
      const long c = h[i].x % M, r = h[i].y % M;
      if (c < e ? r < d : (r >= d && M == e + d))
        h[kept++] = h[i];
    }
    return kept;
  }
  return n;
}

/* The border rule of step 4: whether cell (c, r) may stay empty. */
bool border_keeps(long c, long r, long x, long y, long b, wide loss)
{
  const wide f = std::min(c, x - c - 1), g = std::min(r, y - r - 1);
  if (!(f < loss || f >= b))
    return false;
  if (loss <= g && g < b)
    return false;
  if (f < b && loss < (g + 1) * (f + 1) && g < b)
    return false;
  if (loss < b && f * g == 0)
    return false;
  return true;
}

/* The column scans of step 5 on the lines of extent len (the second
   coordinate), then the coordinates swapped and sorted again. */
long reduce_holes2(geost_lpair *h, long n, long len, const char *islin)
{
  n = pl_reduce_holes2a(n, 1, 0, h, islin);
  std::reverse(h, h + n);
  n = pl_reduce_holes2a(n, -1, len - 1, h, islin);
  for (long i = 0; i < n; i++)
    std::swap(h[i].x, h[i].y);
  qsort_asc_pair(h, n);
  return n;
}

/* The pallet's origin and side in dimension j. */
inline long side(const geost_data *d, int j) { return d->pl.bbend[j] - d->pl.bborig[j] + 1; }

/* Object o's rectangle cut to the pallet: false when it misses it; *whole
   when nothing was cut away. */
bool placed_rect(VREnv *env, const geost_data *d, int o, long *lo, long *hi, bool *whole)
{
  const int s = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o)));
  if (s < 0)
    return false;
  *whole = true;
  for (int j = 0; j < 2; j++) {
    const wide a = wide(geost_xmin(d, o, j)) + geost_t(d, s)[j];
    const wide b = a + geost_l(d, s)[j] - 1;
    const wide ca = std::max<wide>(a, d->pl.bborig[j]), cb = std::min<wide>(b, d->pl.bbend[j]);
    if (ca > cb)
      return false;
    if (ca != a || cb != b)
      *whole = false;
    lo[j] = static_cast<long>(ca);
    hi[j] = static_cast<long>(cb);
  }
  return true;
}

/* Step 1 of pl_wake: holes covered by a ground target move behind the
   others, within the first nholes entries. */
void drop_covered_holes(VREnv *env, geost_data *d)
{
  for (int i = 0; i < d->ntargets && d->pl.nholes > 0; i++) {
    const int o = d->target[i];
    if (!object_is_ground(d, o))
      continue;
    long lo[2], hi[2];
    bool whole;
    if (!placed_rect(env, d, o, lo, hi, &whole))
      continue;
    geost_lpair *h = d->pl.holes;
    long n = d->pl.nholes;
    for (long e = 0; e < n;) {
      const long cx = d->pl.bborig[0] + h[e].x, cy = d->pl.bborig[1] + h[e].y;
      if (cx >= lo[0] && cx <= hi[0] && cy >= lo[1] && cy <= hi[1])
        std::swap(h[e], h[--n]);
      else
        e++;
    }
    d->pl.nholes = n;
  }
}

/* Step 2 of pl_wake: the loss of every line across dimension pos, given
   the rectangles already placed; false when it exceeds the free area.
   *count: the rectangles in the pallet (targets, and placed ones not cut);
   *cut: some placed rectangle is cut by the pallet's border. */
bool convex_hull_feasible(VREnv *env, geost_data *d, worker *w, long s, long t, wide *count, bool *cut)
{
  const wide S = wide(s) * t;
  const wide area = wide(side(d, 0)) * side(d, 1);
  wide n = 0;
  *cut = false;
  for (int o = 0; o < d->nobjects; o++) {
    if (!object_is_ground(d, o)) {
      n++; /* a target (objects stop being targets only when ground) */
      continue;
    }
    long lo[2], hi[2];
    bool whole;
    if (!placed_rect(env, d, o, lo, hi, &whole))
      continue;
    if (whole && wide(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) == S)
      n++;
    else
      *cut = true;
  }
  *count = n;
  if (n > area / S)
    return false; /* more rectangles than the area holds */
  if (s <= 1)
    return true;
  for (int pos = 0; pos < 2; pos++) {
    const int other = 1 - pos;
    const long width = side(d, other);
    PROFILE p = fd_empty_profile();
    for (int o = 0; o < d->nobjects; o++) {
      bool placed = object_is_ground(d, o);
      long lo[2], hi[2];
      bool whole;
      if (!placed || !placed_rect(env, d, o, lo, hi, &whole))
        continue;
      p = fd_profile_update(env, w, p, lo[pos], hi[pos] + 1, hi[other] - lo[other] + 1);
    }
    wide cost = 0;
    long at = d->pl.bborig[pos];
    const long stop = d->pl.bbend[pos] + 1;
    bool over = false;
    PROFILE q = p;
    long b, e, h;
    while (fd_profile_next(q, &b, &e, &h, &q)) {
      if (b > at)
        cost += wide(pl_loss(width, d->pl.islin, d->pl.islin_len)) * (b - at);
      if (h > width) {
        over = true; /* more than the line holds: two placed rectangles overlap */
        break;
      }
      cost += wide(pl_loss(width - h, d->pl.islin, d->pl.islin_len)) * (e - b);
      at = e;
    }
    fd_profile_dispose(env, p);
    if (over)
      return false;
    if (stop > at)
      cost += wide(pl_loss(width, d->pl.islin, d->pl.islin_len)) * (stop - at);
    if (area - n * S < cost)
      return false;
  }
  return true;
}

} // namespace

int cmp_asc_pair(const geost_lpair &a, const geost_lpair &b)
{
  if (a.x != b.x)
    return a.x < b.x ? -1 : 1;
  if (a.y != b.y)
    return a.y < b.y ? -1 : 1;
  return 0;
}

void qsort_asc_pair(geost_lpair *a, long n) { fd_qsort(a, n, cmp_asc_pair); }

void pl_fill_islin(char *islin, long len, long s, long t)
{
  for (long v = 0; v < len; v++)
    islin[v] = v == 0 || (v >= s && islin[v - s]) || (v >= t && islin[v - t]);
}

long pl_loss(long x, const char *islin, long len)
{
  if (x <= 0 || islin == nullptr)
    return 0;
  long v = x < len ? x : len - 1;
  while (v > 0 && !islin[v])
    v--;
  return x - v;
}

long pl_reduce_holes2a(long nh, long p, long q, geost_lpair *holes, const char *islin)
{
  long kept = 0;
  bool any = false;
  long column = 0;
  for (long i = 0; i < nh; i++) {
    const geost_lpair h = holes[i];
    if (islin[q + p * h.y] || (any && h.x == column)) {
      holes[kept++] = h;
      any = true;
      column = h.x;
    }
  }
  return kept;
}

bool pl_color(VREnv *env, wide nb_item, long x, long y, long a, long b, const char *islin, geost_data *data)
{
  const wide cells = wide(x) * y, ab = wide(a) * b;
  /* No rectangle to place: nothing to deduce (the rules below would call
     a pallet smaller than one rectangle unable to hold none). */
  if (nb_item <= 0 || x <= 0 || y <= 0 || a <= 0 || b <= 0)
    return false;
  if (nb_item >= cells / ab + 1 || nb_item * ab >= cells || cells >= COLOR_MAX_CELLS)
    return false;
  const wide loss = cells - nb_item * ab;
  if (loss >= ab)
    return false;
  auto *h = static_cast<geost_lpair *>(fd_malloc(env, static_cast<std::size_t>(cells) * sizeof(geost_lpair)));
  long n = 0;
  for (long c = 0; c < x; c++)
    for (long r = 0; r < y; r++)
      h[n++] = geost_lpair{c, r};
  for (long j = 1; j <= a; j++)
    if (a % j == 0)
      for (long k = 1; k <= b; k++)
        if (b % k == 0)
          n = color_filter(h, n, x, y, j, k, loss);
  if (b >= 2 && n >= loss) {
    long kept = 0;
    for (long i = 0; i < n; i++)
      if (border_keeps(h[i].x, h[i].y, x, y, b, loss))
        h[kept++] = h[i];
    n = kept;
  }
  if (n >= loss) {
    n = reduce_holes2(h, n, y, islin);
    n = reduce_holes2(h, n, x, islin);
  }
  const bool impossible = n < loss;
  if (!impossible && data != nullptr) {
    pl_release(env, data->pl.holes);
    data->pl.holes = static_cast<geost_lpair *>(fd_malloc(env, static_cast<std::size_t>(n + 1) * sizeof(geost_lpair)));
    std::copy(h, h + n, data->pl.holes);
    data->pl.nholes = data->pl.nholes_total = n;
    data->pl.pslack = static_cast<long>(loss);
  }
  pl_release(env, h);
  return impossible;
}

bool pl_check_bounds(wide n, long e0, long e1, long s, long t)
{
  const wide A = wide(e0) * e1;
  if (A / (wide(s) * t) < n)
    return false;
  if (wide(e0 / s) * (e1 / s) < n)
    return false;
  const wide r0 = e0 % t, r1 = e1 % t;
  const wide p1 = t < r0 + r1 ? (A - (t - r0) * (t - r1)) / t : (A - r0 * r1) / t;
  if (p1 / s < n)
    return false;
  const wide q0 = e0 % s, q1 = e1 % s;
  const wide p2 = s < q0 + q1 ? (A - (s - q0) * (s - q1)) / s : (A - q0 * q1) / s;
  return p2 / t >= n;
}

bool pl_check_debruijn(long e0, long e1, long s, long t)
{
  return (e0 % s == 0 || e1 % s == 0) && (e0 % t == 0 || e1 % t == 0);
}

bool pl_is_feasible(VREnv *env, wide count, long big, long small, long s, long t, const char *islin, long len)
{
  const wide S = wide(s) * t;
  const long D = big - pl_loss(big, islin, len), Y = small - pl_loss(small, islin, len);
  if (count > wide(D) * Y / S)
    return false;
  /* From here count S <= D Y < 2^42, and so is every product below. */
  const wide R = wide(D) * Y - count * S;
  if (R == 0 && ((D % t != 0 && Y % t != 0) || (D % s != 0 && Y % s != 0)))
    return false;
  if (s > 1) {
    /* At least c2 rectangles lie with t along D, c3 with t along Y. */
    const wide c2 = count - wide(Y / t) * (D / s), c3 = count - wide(D / t) * (Y / s);
    if (wide(D / t) * (Y / s) < c2)
      return false;
    /* Each line holding a rectangle of one orientation wastes what its
       rest cannot fill; lines across D and across Y are counted apart. */
    const wide T1 = c2 >= 1 ? pl_loss(D - t, islin, len) * wide(s) * ((c2 - 1) / (D / t) + 1) : 0;
    const wide T2 = c2 >= 1 ? pl_loss(Y - s, islin, len) * wide(t) * ((c2 - 1) / (Y / s) + 1) : 0;
    const wide T3 = c3 >= 1 ? pl_loss(Y - t, islin, len) * wide(s) * ((c3 - 1) / (Y / t) + 1) : 0;
    const wide T4 = c3 >= 1 ? pl_loss(D - s, islin, len) * wide(t) * ((c3 - 1) / (D / s) + 1) : 0;
    if (R < std::max(std::max(T3, T2), std::max(T4, T1)))
      return false;
  }
  if (R > 0 && !pl_check_bounds(count, std::min(D, Y), std::max(D, Y), s, t))
    return false;
  return !pl_color(env, count, D, Y, t, s, islin, nullptr);
}

bool pl_post(VREnv *env, geost_data *d, worker *)
{
  d->pl.pslack = -1;
  d->pl.nholes = d->pl.nholes_total = 0;
  bool recognised = d->kdims == 2 && d->nobjects > 0;
  long s = 0, t = 0;
  if (recognised) {
    const int s0 = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, 0)));
    recognised = s0 >= 0;
    if (recognised) {
      const long *l = geost_l(d, s0);
      s = std::min(l[0], l[1]);
      t = std::max(l[0], l[1]);
      d->pl.sbox = s0;
      recognised = s >= 1 && same_rotated_unshifted_single_box(env, d, s, t);
    }
  }
  long e[2] = {0, 0};
  for (int j = 0; recognised && j < 2; j++) {
    d->pl.bborig[j] = geost_fr_origin(d, 1)[j];
    d->pl.bbend[j] = geost_fr_end(d, 1)[j];
    e[j] = side(d, j);
    recognised = e[j] >= 1 && e[j] <= GEOST_PL_MAX_SIDE;
  }
  if (!recognised) {
    d->opt &= ~GEOST_PALLET_LOADING;
    return true;
  }
  const long E0 = std::min(e[0], e[1]), E1 = std::max(e[0], e[1]);
  const wide A = wide(E0) * E1, N = d->nobjects, S = wide(s) * t;
  pl_release(env, d->pl.islin);
  d->pl.islin_len = E1 + 1;
  d->pl.islin = static_cast<char *>(fd_malloc(env, static_cast<std::size_t>(d->pl.islin_len)));
  pl_fill_islin(d->pl.islin, d->pl.islin_len, s, t);
  if (N > A / S)
    return false;
  if (N * S == A)
    return pl_check_debruijn(E0, E1, s, t);
  if (!pl_check_bounds(N, E0, E1, s, t))
    return false;
  if (pl_color(env, N, E1, E0, t, s, d->pl.islin, d))
    return false;
  if (d->pl.pslack >= 0 && e[0] != E1) {
    /* The coloring took dimension 1 as its columns: back to (dim 0, dim 1). */
    for (long i = 0; i < d->pl.nholes_total; i++)
      std::swap(d->pl.holes[i].x, d->pl.holes[i].y);
    qsort_asc_pair(d->pl.holes, d->pl.nholes_total);
  }
  return true;
}

bool pl_wake(VREnv *env, geost_data *d, worker *w)
{
  if (d->pl.pslack >= 0) {
    drop_covered_holes(env, d);
    if (d->pl.nholes < d->pl.pslack)
      return false; /* fewer cells may stay empty than must */
  }
  const long s = std::min(geost_l(d, d->pl.sbox)[0], geost_l(d, d->pl.sbox)[1]);
  const long t = std::max(geost_l(d, d->pl.sbox)[0], geost_l(d, d->pl.sbox)[1]);
  wide count;
  bool cut;
  if (!convex_hull_feasible(env, d, w, s, t, &count, &cut))
    return false;
  if (cut)
    return true;
  const long m = std::min(side(d, 0), side(d, 1)), M = std::max(side(d, 0), side(d, 1));
  return pl_is_feasible(env, count, M, m, s, t, d->pl.islin, d->pl.islin_len);
}

bool pl_absolute_fr(VREnv *env, geost_data *d, int object, int first, int *region, geost_cont cont)
{
  if (d->pl.pslack < 0 || d->pl.nholes != d->pl.pslack || d->kdims != 2)
    return false;
  const dvar *x = geost_xdv(d, object, 0);
  const long *l = geost_l(d, first);
  for (long h = 0; h < d->pl.nholes; h++) {
    const int r = *region;
    long *o = geost_fr_origin(d, r), *e = geost_fr_end(d, r);
    const long cell[2] = {d->pl.bborig[0] + d->pl.holes[h].x, d->pl.bborig[1] + d->pl.holes[h].y};
    bool keep = true;
    for (int j = 0; j < 2 && keep; j++) {
      o[j] = cell[j] - l[j] + 1;
      e[j] = cell[j];
      keep = useful_absolute_fr(d, r, x, j);
    }
    if (keep && cont(env, d, region))
      return true;
  }
  return false;
}

void geost_pallet_free(VREnv *env, geost_data *d)
{
  pl_release(env, d->pl.islin);
  pl_release(env, d->pl.holes);
  d->pl.islin = nullptr;
  d->pl.holes = nullptr;
  d->pl.islin_len = d->pl.nholes = d->pl.nholes_total = 0;
}
