/* geost_longest_hole.cpp: the packable-length tables of geost, their
 * lookups, the border check (option corners) and the floating vis-a-vis
 * reasoning (option visavis_floating).  Two dimensions only: geost_init
 * clears these options for any other k.
 *
 * Tables (d->lh, built by lh_create at the first check).  For dimension d
 * (c the other one) a strip runs along d and has a width eps across c; its
 * packable length is how long a strip the objects can fill leaving at most
 * sigma cells empty (packable.h).  Per dimension: nrows rows of maxeps[d]
 * entries (open, closed, the running maximum of the open row over the
 * widths) and nrows rows of max_val_in_lmax entries (the inverse of the
 * running maximum).  Row r is the slack sigma0 + r: one row at the slack
 * with longest_hole(true, _), slack + 1 rows from 0 with
 * longest_hole(all, _).
 *
 * Soundness of the tables.  Every entry is an upper bound of the length a
 * strip inside region 1 (as it was at the first check) can be filled to.
 * The rectangles are every sbox that can lie in region 1: those of the
 * targets of fixed shape, of every candidate shape of the other targets
 * (their shape is not known: all of them is a relaxation), and of the
 * ground objects cut to region 1.  A shape whose sboxes overlap each other
 * breaks the cumulative relaxation, so the tables are not built then.
 * Region 1 only shrinks in later runs and the slack of the first check
 * bounds the empty cells of any part of it in every solution, so a slack
 * above the last row is answered by the last row.  A negative slack (no
 * room: a state with no solution) is answered by the row of slack 0,
 * never used as an index; a width outside 1 .. maxeps has no bound.
 *
 * Sizes: the tables are capped (LH_MAX_ENTRIES entries, LH_MAX_ROWS rows,
 * LH_MAX_WORK entries times rectangles); beyond a cap the options
 * longest_hole and visavis_floating are switched off and the first check
 * goes on without them.
 *
 * Arithmetic: coordinates are below 2^28 in magnitude; extents, gaps and
 * table sizes are formed in 64 bits before they are compared or stored.
 *
 * Callers: geost_run.cpp (geost_init: init_border_check, lh_create; the
 * loop: floating_visavis), geost_holes.cpp and geost_avoid_holes.cpp (the
 * lookups), the resource engine through geost_lh_method.
 */
#include "geost.h"

#include <cstring>

#include "fd_init.h"
#include "fdset_arith.h"
#include "packable.h"

namespace {

using std::int64_t;

/* The most table entries (all dimensions, the four tables) and rows, and
   the most table entries times rectangles (the bounds of a row cost about
   one step per rectangle and width; the exact search is bounded apart). */
constexpr int64_t LH_MAX_ENTRIES = int64_t(1) << 21;
constexpr int64_t LH_MAX_ROWS = 4096;
constexpr int64_t LH_MAX_WORK = int64_t(1) << 23;

int64_t extent(const geost_data *d, int j)
{
  return int64_t{geost_fr_end(d, 1)[j]} - geost_fr_origin(d, 1)[j] + 1;
}

/* The row holding slack sigma (see the file comment); -1 without tables. */
int lh_row(const geost_data *d, int64_t sigma)
{
  if (d->lh.nrows <= 0)
    return -1;
  if (d->lh.nrows == 1 || sigma <= d->lh.sigma0)
    return 0;
  const int64_t r = sigma - d->lh.sigma0;
  return r >= d->lh.nrows ? d->lh.nrows - 1 : static_cast<int>(r);
}

/* Whether two sboxes of one shape share a cell. */
bool sboxes_meet(const geost_data *d, int a, int b)
{
  const long *ta = geost_t(d, a), *la = geost_l(d, a), *tb = geost_t(d, b), *lb = geost_l(d, b);
  for (int j = 0; j < d->kdims; j++)
    if (int64_t{ta[j]} + la[j] <= tb[j] || int64_t{tb[j]} + lb[j] <= ta[j])
      return false;
  return true;
}

/* Whether the non-empty sboxes of the shape at first sbox s0 are pairwise
   disjoint. */
bool shape_disjoint(const geost_data *d, int s0)
{
  const long sid = d->shape.sid[s0];
  for (int a = s0; d->shape.sid[a] == sid; a++) {
    if (geost_sbox_empty(d, a))
      continue;
    for (int b = a + 1; d->shape.sid[b] == sid; b++)
      if (!geost_sbox_empty(d, b) && sboxes_meet(d, a, b))
        return false;
  }
  return true;
}

/* The rectangles of the tables: one {l along 0, l along 1, kind} per sbox
   (kind 1: the sbox surely exists, the rejection rule applies to it).
   Counts them when out is null.  false when some shape's sboxes overlap. */
struct lh_rect {
  long l[2];
  int sure;
};

bool collect_shape(const geost_data *d, int s0, int sure, const long *cut_lo, const long *cut_hi, lh_rect *out,
                   int *n)
{
  if (s0 < 0)
    return true;
  if (!shape_disjoint(d, s0))
    return false;
  const long sid = d->shape.sid[s0];
  for (int s = s0; d->shape.sid[s] == sid; s++) {
    if (geost_sbox_empty(d, s))
      continue;
    lh_rect r{{geost_l(d, s)[0], geost_l(d, s)[1]}, sure};
    if (cut_lo != nullptr) {
      /* A ground object: its part inside region 1 only. */
      bool inside = true;
      for (int j = 0; j < 2; j++) {
        const int64_t a = int64_t{cut_lo[j]} + geost_t(d, s)[j];
        const int64_t b = a + geost_l(d, s)[j] - 1;
        const int64_t lo = a > geost_fr_origin(d, 1)[j] ? a : geost_fr_origin(d, 1)[j];
        const int64_t hi = b < geost_fr_end(d, 1)[j] ? b : geost_fr_end(d, 1)[j];
        if (hi < lo)
          inside = false;
        else
          r.l[j] = static_cast<long>(hi - lo + 1);
      }
      (void)cut_hi;
      if (!inside)
        continue;
    }
    if (out != nullptr)
      out[*n] = r;
    (*n)++;
  }
  return true;
}

bool collect_rects(VREnv *env, const geost_data *d, lh_rect *out, int *n)
{
  *n = 0;
  for (int i = 0; i < d->nobjects; i++) {
    const int o = d->target[i];
    const dvar *sv = geost_sdv(d, o);
    if (i >= d->ntargets) {
      /* Ground: fixed shape and origins. */
      long x[2] = {geost_xmin(d, o, 0), geost_xmin(d, o, 1)};
      if (!collect_shape(d, geost_first_sbox(env, d, geost_vmin(sv)), 0, x, x, out, n))
        return false;
    } else if (geost_fixed(sv)) {
      if (!collect_shape(d, geost_first_sbox(env, d, geost_vmin(sv)), 1, nullptr, nullptr, out, n))
        return false;
    } else {
      DVITER it;
      dviter_init(&it, const_cast<dvar *>(sv));
      while (!dviter_empty(&it)) {
        const long sid = GetSmall(dviter_next_value_t(&it));
        if (!collect_shape(d, geost_first_sbox(env, d, sid), 0, nullptr, nullptr, out, n))
          return false;
      }
    }
  }
  return true;
}

/* The options that need the tables, off (no failure). */
void lh_switch_off(geost_data *d)
{
  d->opt &= ~(GEOST_LONGEST_HOLE | GEOST_LONGEST_HOLE_ALL | GEOST_VISAVIS_FLOATING);
}

/* The inverse tables: entry i - 1 of row r of inv[dim] is the least width
   less one whose running maximum reaches length i, -1 when none does. */
void lh_create_inv(VREnv *env, geost_data *d)
{
  auto &lh = d->lh;
  const long mv = lh.max_val_in_lmax;
  for (int dim = 0; dim < 2; dim++) {
    const long w = lh.maxeps[dim];
    lh.inv[dim] = static_cast<long *>(fd_malloc(env, sizeof(long) * static_cast<std::size_t>(lh.nrows * mv + 1)));
    for (int r = 0; r < lh.nrows; r++) {
      const long *mx = lh.runmax[dim] + int64_t{r} * w;
      long *inv = lh.inv[dim] + int64_t{r} * mv;
      long e = 0;
      for (long len = 1; len <= mv; len++) {
        while (e < w && mx[e] < len)
          e++;
        inv[len - 1] = e < w ? e : -1;
      }
    }
  }
}

} // namespace

long get_longest_hole(VREnv *, const geost_data *d, int dim, std::int64_t sigma, long epsilon, bool closed)
{
  const int r = lh_row(d, sigma);
  if (epsilon <= 0 || r < 0 || dim < 0 || dim > 1 || epsilon > d->lh.maxeps[dim])
    return GEOST_NO_LH_BOUND;
  const long *t = closed ? d->lh.closed[dim] : d->lh.open[dim];
  return t[int64_t{r} * d->lh.maxeps[dim] + epsilon - 1];
}

long get_longest_hole_max(VREnv *, const geost_data *d, int dim, std::int64_t sigma, long epsilon)
{
  const int r = lh_row(d, sigma);
  if (epsilon <= 0 || r < 0 || dim < 0 || dim > 1 || epsilon > d->lh.maxeps[dim])
    return GEOST_NO_LH_BOUND;
  return d->lh.runmax[dim][int64_t{r} * d->lh.maxeps[dim] + epsilon - 1];
}

long get_longest_hole_inv(const geost_data *d, int dim, std::int64_t sigma, long len)
{
  const int r = lh_row(d, sigma);
  if (r < 0 || dim < 0 || dim > 1 || len <= 0 || len > d->lh.max_val_in_lmax || d->lh.inv[dim] == nullptr)
    return -1;
  return d->lh.inv[dim][int64_t{r} * d->lh.max_val_in_lmax + len - 1];
}

std::int64_t geost_get_minloss(VREnv *env, const geost_data *d, long len, std::int64_t low, std::int64_t up, long eps,
                               bool closed, int dim)
{
  return packable_minloss([&](std::int64_t x) { return get_longest_hole(env, d, dim, x, eps, closed); }, len, low, up,
                          up + 1);
}

bool lh_create(VREnv *env, geost_data *d, worker *w)
{
  auto &lh = d->lh;
  geost_lh_free(env, d);
  if (d->kdims != 2 || d->slack < 0 || d->slack != d->exact_slack) {
    lh_switch_off(d);
    return true;
  }
  const int64_t e0 = extent(d, 0), e1 = extent(d, 1);
  if (e0 <= 0 || e1 <= 0) {
    lh_switch_off(d);
    return true;
  }
  const bool all = (d->opt & GEOST_LONGEST_HOLE_ALL) != 0;
  const int64_t nrows = all ? d->slack + 1 : 1;
  /* Three tables per dimension and the inverse ones (at most the longer
     extent per row and dimension). */
  const int64_t longer = e0 > e1 ? e0 : e1;
  if (nrows > LH_MAX_ROWS || 3 * nrows * (e0 + e1) + 2 * nrows * longer > LH_MAX_ENTRIES) {
    lh_switch_off(d);
    return true;
  }
  int n = 0;
  if (!collect_rects(env, d, nullptr, &n) || nrows * (e0 + e1) * (n + 1) > LH_MAX_WORK) {
    lh_switch_off(d);
    return true;
  }
  auto *rects = static_cast<lh_rect *>(fd_malloc(env, sizeof(lh_rect) * static_cast<std::size_t>(n + 1)));
  auto *items = static_cast<lhs *>(fd_malloc(env, sizeof(lhs) * static_cast<std::size_t>(n + 1)));
  collect_rects(env, d, rects, &n);
  lh.nrows = static_cast<int>(nrows);
  lh.sigma0 = all ? 0 : d->slack;
  bool ok = true;
  for (int dim = 0; dim < 2 && ok; dim++) {
    const int c = 1 - dim;
    const long len = static_cast<long>(dim == 0 ? e0 : e1), wid = static_cast<long>(dim == 0 ? e1 : e0);
    lh.bblength[dim] = len;
    lh.maxeps[dim] = wid;
    const int64_t rowsz = nrows * wid;
    lh.open[dim] = static_cast<long *>(fd_malloc(env, sizeof(long) * static_cast<std::size_t>(3 * rowsz)));
    lh.closed[dim] = lh.open[dim] + rowsz;
    lh.runmax[dim] = lh.closed[dim] + rowsz;
    for (int r = 0; r < lh.nrows; r++) {
      /* fd_lh_init sorts its array: a fresh copy per row. */
      for (int i = 0; i < n; i++)
        items[i] = lhs{rects[i].l[dim], rects[i].l[c], rects[i].sure};
      fd_lh_init(env, w, lh.sigma0, r, lh.nrows, len, wid, n, items, lh.open[dim], lh.closed[dim], lh.maxbacks, 2);
    }
    /* The rejection rule, in the row of the slack: region 1 itself is a
       strip closed at both ends; beside a surely placed sbox (across c)
       the rest of the width must be filled over its length. */
    const int64_t last = (nrows - 1) * wid;
    if (lh.closed[dim][last + wid - 1] < len)
      ok = false;
    for (int i = 0; i < n && ok; i++)
      if (rects[i].sure && rects[i].l[c] < wid && lh.open[dim][last + wid - rects[i].l[c] - 1] < rects[i].l[dim])
        ok = false;
    for (int64_t r = 0; r < nrows; r++) {
      long m = 0;
      for (long e = 0; e < wid; e++) {
        const long v = lh.open[dim][r * wid + e];
        m = v > m ? v : m;
        lh.runmax[dim][r * wid + e] = m;
      }
    }
  }
  auto *api = env->dispatch_API_VOSTREL_H;
  api->pVR_free(items);
  api->pVR_free(rects);
  if (!ok) {
    geost_lh_free(env, d);
    return false;
  }
  lh.max_val_in_lmax = 0;
  for (int dim = 0; dim < 2; dim++) {
    const long v = lh.runmax[dim][(nrows - 1) * lh.maxeps[dim] + lh.maxeps[dim] - 1];
    lh.max_val_in_lmax = v > lh.max_val_in_lmax ? v : lh.max_val_in_lmax;
  }
  lh_create_inv(env, d);
  return true;
}

namespace {

/* ---- The border check ---- */

/* The distinct sbox lengths along one dimension with their counts
   (value: the length, index: how many sboxes have it), ascending. */
struct uniq_sizes {
  value_index *v;
  int n;
  TAGGED *sums; /* [n] set_of_sums of each distinct length */
};

/* Adds the lengths along dim of the shape at first sbox s0 (a ground
   object's cut to region 1, x its origin) to a[*n ..]. */
void add_lengths(const geost_data *d, int s0, int dim, const long *x, value_index *a, int *n)
{
  if (s0 < 0)
    return;
  const long sid = d->shape.sid[s0];
  for (int s = s0; d->shape.sid[s] == sid; s++) {
    if (geost_sbox_empty(d, s))
      continue;
    int64_t len = geost_l(d, s)[dim];
    if (x != nullptr) {
      bool inside = true;
      for (int j = 0; j < 2; j++) {
        const int64_t lo0 = int64_t{x[j]} + geost_t(d, s)[j], hi0 = lo0 + geost_l(d, s)[j] - 1;
        const int64_t lo = lo0 > geost_fr_origin(d, 1)[j] ? lo0 : geost_fr_origin(d, 1)[j];
        const int64_t hi = hi0 < geost_fr_end(d, 1)[j] ? hi0 : geost_fr_end(d, 1)[j];
        if (hi < lo)
          inside = false;
        else if (j == dim)
          len = hi - lo + 1;
      }
      if (!inside)
        continue;
    }
    if (a != nullptr)
      a[*n] = value_index{len, 1};
    (*n)++;
  }
}

/* Every sbox length along dim that can stand in region 1: the targets'
   (every candidate shape of an unfixed one), the ground objects' cut to
   region 1.  Counts them when a is null. */
void all_lengths(VREnv *env, const geost_data *d, int dim, value_index *a, int *n)
{
  *n = 0;
  for (int i = 0; i < d->nobjects; i++) {
    const int o = d->target[i];
    const dvar *sv = geost_sdv(d, o);
    if (i >= d->ntargets) {
      const long x[2] = {geost_xmin(d, o, 0), geost_xmin(d, o, 1)};
      add_lengths(d, geost_first_sbox(env, d, geost_vmin(sv)), dim, x, a, n);
    } else if (geost_fixed(sv)) {
      add_lengths(d, geost_first_sbox(env, d, geost_vmin(sv)), dim, nullptr, a, n);
    } else {
      DVITER it;
      dviter_init(&it, const_cast<dvar *>(sv));
      while (!dviter_empty(&it))
        add_lengths(d, geost_first_sbox(env, d, GetSmall(dviter_next_value_t(&it))), dim, nullptr, a, n);
    }
  }
}

/* The distinct lengths of a (sorted here) with their counts, in place;
   their number. */
int uniqsize(value_index *a, int n)
{
  qsort_value_index(a, n);
  int m = 0;
  for (int i = 0; i < n; i++) {
    if (m > 0 && a[m - 1].value == a[i].value) {
      a[m - 1].index++;
    } else {
      a[m] = value_index{a[i].value, 1};
      m++;
    }
  }
  return m;
}

/* The position of length len in u (bisection); -1 when absent. */
int uniqindex(const uniq_sizes &u, int64_t len)
{
  int lo = 0, hi = u.n - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (u.v[mid].value == len)
      return mid;
    if (u.v[mid].value < len)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

/* The sums c_i v_i (0 <= c_i <= count_i, one sbox of length u.v[j] left
   out) within 0 .. E, and E itself. */
TAGGED set_of_sums(VREnv *env, worker *w, const uniq_sizes &u, int j, int64_t E)
{
  const TAGGED lb = MakeSmall_checked(0), ub = fd_from_order(E);
  TAGGED set = fd_pair(env, w, lb, ub);
  for (int i = 0; i < u.n; i++) {
    const int64_t count = u.v[i].index - (i == j ? 1 : 0), v = u.v[i].value;
    if (count <= 0 || v <= 0 || v > E)
      continue;
    const long c = static_cast<long>(count < E / v ? count : E / v);
    set = fd_plus(env, w, set, fd_multiples(env, w, c, static_cast<long>(v)), lb, ub);
    set = fd_intersection_interval(env, w, set, lb, ub);
  }
  return set;
}

/* Whether set meets a .. b. */
bool meets(TAGGED set, int64_t a, int64_t b)
{
  if (a > b || fd_is_empty(set))
    return false;
  const int r = fd_compare_interval(set, fd_from_order(a), fd_from_order(b));
  return r != FD_DISJOINT;
}

/* The origin `dim` of object o was narrowed. */
bool lh_note_pruned(VREnv *env, geost_data *d, worker *w, int o, int dim)
{
  d->object.flags[o] |= GEOST_DIRTY | GEOST_PRUNED;
  d->pruneddim[dim] = 1;
  return geost_sync_cache(env, d, w, static_cast<int>(geost_xdv(d, o, dim) - d->dvars));
}

/* The border check of sbox s of object o along dim: 0, 1 pruned, -1 a
   domain became empty. */
int border_check_sbox(VREnv *env, geost_data *d, worker *w, const uniq_sizes *u, int o, int s, int dim,
                      const bool *match)
{
  const int c = 1 - dim;
  const int64_t slack = d->slack;
  const int64_t l = geost_l(d, s)[dim], t = geost_t(d, s)[dim];
  const int64_t tol = slack / geost_l(d, s)[c];
  const int ix = uniqindex(u[dim], l);
  if (ix < 0)
    return 0;
  const TAGGED set = u[dim].sums[ix];
  const int64_t org = geost_fr_origin(d, 1)[dim], end = geost_fr_end(d, 1)[dim];
  dvar *x = geost_xdv(d, o, dim);
  DVITER it;
  dviter_init(&it, x);
  int rc = 0;
  int64_t run_lo = 0, run_hi = -1; /* the run of values to remove */
  auto flush = [&]() -> int {
    if (run_hi < run_lo)
      return 0;
    const int r = dvar_prune_interval_t(env, x, fd_from_order(run_lo), fd_from_order(run_hi), w);
    run_hi = run_lo - 1;
    if (r < 0)
      return -1;
    if (r > 0) {
      if (!lh_note_pruned(env, d, w, o, dim))
        return -1;
      return 1;
    }
    return 0;
  };
  while (!dviter_empty(&it)) {
    const int64_t i = fd_order(dviter_next_value_t(&it));
    const int64_t lgap = i + t - org, rgap = end + 1 - (i + t) - l;
    bool bad = false;
    if (lgap >= 0 && rgap >= 0) {
      bad = !meets(set, lgap - tol, lgap) || !meets(set, rgap - tol, rgap);
      if (!bad && !match[c])
        bad = !meets(set, lgap + l - slack, lgap + l) || !meets(set, rgap + l - slack, rgap + l);
    }
    if (bad && run_hi >= run_lo && i == run_hi + 1) {
      run_hi = i;
    } else if (bad) {
      const int r = flush();
      if (r < 0)
        return -1;
      rc |= r;
      run_lo = run_hi = i;
    }
  }
  const int r = flush();
  if (r < 0)
    return -1;
  return rc | r;
}

} // namespace

int init_border_check(VREnv *env, geost_data *d, worker *w)
{
  if (d->kdims != 2 || d->slack < 0)
    return 0;
  for (int j = 0; j < 2; j++)
    if (extent(d, j) <= 0)
      return 0;
  auto *api = env->dispatch_API_VOSTREL_H;
  uniq_sizes u[2] = {};
  for (int dim = 0; dim < 2; dim++) {
    int n = 0;
    all_lengths(env, d, dim, nullptr, &n);
    u[dim].v = static_cast<value_index *>(fd_malloc(env, sizeof(value_index) * static_cast<std::size_t>(n + 1)));
    all_lengths(env, d, dim, u[dim].v, &n);
    u[dim].n = uniqsize(u[dim].v, n);
    u[dim].sums = static_cast<TAGGED *>(fd_malloc(env, sizeof(TAGGED) * static_cast<std::size_t>(u[dim].n + 1)));
    for (int j = 0; j < u[dim].n; j++)
      u[dim].sums[j] = set_of_sums(env, w, u[dim], j, extent(d, dim));
  }
  int rc = 0;
  for (int i = 0; i < d->ntargets && rc >= 0; i++) {
    const int o = d->target[i];
    if (!geost_shape_fixed(d, o))
      continue;
    const int s0 = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o)));
    if (s0 < 0)
      continue;
    const long sid = d->shape.sid[s0];
    for (int s = s0; d->shape.sid[s] == sid && rc >= 0; s++) {
      if (geost_sbox_empty(d, s))
        continue;
      bool match[2];
      for (int j = 0; j < 2; j++) {
        const int64_t len = geost_l(d, s)[j];
        const int ix = uniqindex(u[j], len);
        match[j] = d->slack >= len || ix < 0 || meets(u[j].sums[ix], len - d->slack, len);
      }
      for (int dim = 0; dim < 2 && rc >= 0; dim++) {
        const int r = border_check_sbox(env, d, w, u, o, s, dim, match);
        rc = r < 0 ? r : rc | r;
      }
    }
  }
  for (auto &x : u) {
    api->pVR_free(x.v);
    api->pVR_free(x.sums);
  }
  return rc;
}

namespace {

/* ---- Floating vis-a-vis ---- */

/* Sbox s of object o reaches region 1 in every dimension. */
bool sbox_connects_region(const geost_data *d, int o, int s)
{
  for (int j = 0; j < d->kdims; j++) {
    const int64_t t = geost_t(d, s)[j], l = geost_l(d, s)[j];
    if (geost_xmax(d, o, j) + t + l < geost_fr_origin(d, 1)[j] || geost_xmin(d, o, j) + t > int64_t{geost_fr_end(d, 1)[j]} + 1)
      return false;
  }
  return true;
}

/* Removes lo .. hi from origin dim of object o: -1 empty, 0 nothing, 1
   pruned. */
int prune_origin(VREnv *env, geost_data *d, worker *w, int o, int dim, int64_t lo, int64_t hi)
{
  if (lo > hi)
    return 0;
  dvar *x = geost_xdv(d, o, dim);
  if (hi < geost_vmin(x) || lo > geost_vmax(x))
    return 0;
  const int r = dvar_prune_interval_t(env, x, fd_from_order(lo), fd_from_order(hi), w);
  if (r < 0)
    return -1;
  if (r == 0)
    return 0;
  return lh_note_pruned(env, d, w, o, dim) ? 1 : -1;
}

/* Sbox s1 of o1 (a compulsory part in every dimension) against sbox s2
   of o2 along dim: -1 failure, 0 nothing, 1 pruned. */
int floating_visavis_prune(VREnv *env, geost_data *d, worker *w, int o1, int s1, int o2, int s2, int dim)
{
  const int c = 1 - dim;
  const int64_t slack = d->slack;
  const int64_t t1 = geost_t(d, s1)[dim], l1 = geost_l(d, s1)[dim], t2 = geost_t(d, s2)[dim],
                l2 = geost_l(d, s2)[dim];
  const int64_t x1min = geost_xmin(d, o1, dim), x1max = geost_xmax(d, o1, dim);
  const int64_t x2min = geost_xmin(d, o2, dim), x2max = geost_xmax(d, o2, dim);
  const int64_t t1c = geost_t(d, s1)[c], l1c = geost_l(d, s1)[c], t2c = geost_t(d, s2)[c],
                l2c = geost_l(d, s2)[c];
  const int64_t y1min = geost_xmin(d, o1, c), y1max = geost_xmax(d, o1, c);
  int rc = 0;
  /* 1-2: apart along dim by 1 .. eps: the strip between them, as long as
     they face each other along c, must be filled.  The gap must be at
     least 1 wherever they are: sboxes that may touch leave no strip. */
  int64_t eps = 0;
  if (x1max + t1 + l1 < x2min + t2)
    eps = x2max + t2 - x1min - t1 - l1;
  else if (x2max + t2 + l2 < x1min + t1)
    eps = x1max + t1 - x2min - t2 - l2;
  if (eps > 0 && eps <= GEOST_NO_LH_BOUND) {
    const int64_t H = get_longest_hole_max(env, d, c, slack, static_cast<long>(eps));
    if (H < l1c && H < l2c) {
      const int r = prune_origin(env, d, w, o2, c, y1max + t1c - t2c - l2c + 1 + H, y1min + t1c + l1c - t2c - 1 - H);
      if (r < 0)
        return -1;
      rc |= r;
    }
  }
  /* 3: overlapping by f along dim for sure: a gap of 1 .. e across c
     beside sbox1 cannot be filled over that length. */
  auto overlap = [&](int64_t delta) { /* sbox2's start minus sbox1's */
    const int64_t hi = l1 < delta + l2 ? l1 : delta + l2;
    const int64_t lo = delta > 0 ? delta : 0;
    return hi - lo;
  };
  const int64_t oa = overlap(x2min + t2 - x1max - t1), ob = overlap(x2max + t2 - x1min - t1);
  const int64_t f = oa < ob ? oa : ob;
  if (f > 0 && f <= d->lh.max_val_in_lmax) {
    const int64_t e = get_longest_hole_inv(d, dim, slack, static_cast<long>(f));
    if (e > 0) {
      int r = prune_origin(env, d, w, o2, c, t1c + y1max - l2c - t2c - e, y1min + t1c - l2c - t2c - 1);
      if (r < 0)
        return -1;
      rc |= r;
      r = prune_origin(env, d, w, o2, c, l1c + t1c + y1max - t2c + 1, t1c + y1min + l1c + e - t2c);
      if (r < 0)
        return -1;
      rc |= r;
    }
  }
  return rc;
}

} // namespace

int floating_visavis(VREnv *env, geost_data *d, worker *w)
{
  if (d->kdims != 2 || d->lh.nrows <= 0 || !(d->opt & GEOST_LONGEST_HOLE))
    return 0;
  int rc = 0;
  for (int i1 = 0; i1 < d->nobjects; i1++) {
    const int o1 = d->target[i1];
    /* Only a known shape has sure sboxes (the least candidate may not be
       the one taken); the same holds for the object pruned below. */
    if (!geost_shape_fixed(d, o1))
      continue;
    const int f1 = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o1)));
    if (f1 < 0)
      continue;
    const long sid1 = d->shape.sid[f1];
    for (int s1 = f1; d->shape.sid[s1] == sid1; s1++) {
      if (geost_sbox_empty(d, s1))
        continue;
      bool compulsory = true;
      for (int j = 0; j < 2; j++)
        if (int64_t{geost_xmax(d, o1, j)} >= int64_t{geost_xmin(d, o1, j)} + geost_l(d, s1)[j])
          compulsory = false;
      if (!compulsory || !sbox_connects_region(d, o1, s1))
        continue;
      for (int i2 = 0; i2 < d->ntargets; i2++) {
        const int o2 = d->target[i2];
        if (object_is_ground(d, o2) || !geost_shape_fixed(d, o2))
          continue;
        const int f2 = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o2)));
        if (f2 < 0)
          continue;
        const long sid2 = d->shape.sid[f2];
        for (int s2 = f2; d->shape.sid[s2] == sid2; s2++) {
          if ((o2 == o1 && s2 == s1) || geost_sbox_empty(d, s2))
            continue;
          for (int dim = 0; dim < 2; dim++) {
            const int r = floating_visavis_prune(env, d, w, o1, s1, o2, s2, dim);
            if (r < 0)
              return -1;
            rc |= r;
          }
        }
      }
    }
  }
  return rc;
}

void geost_lh_free(VREnv *env, geost_data *d)
{
  auto &lh = d->lh;
  auto *api = env->dispatch_API_VOSTREL_H;
  for (int dim = 0; dim < 2; dim++) {
    if (lh.open[dim] != nullptr)
      api->pVR_free(lh.open[dim]);
    if (lh.inv[dim] != nullptr)
      api->pVR_free(lh.inv[dim]);
    lh.open[dim] = lh.closed[dim] = lh.runmax[dim] = lh.inv[dim] = nullptr;
    lh.maxeps[dim] = lh.bblength[dim] = 0;
  }
  lh.nrows = 0;
  lh.max_val_in_lmax = 0;
}

long geost_lh_method(VREnv *env, long loss, long h, int closed)
{
  const geost_data *d = geost_current(env);
  if (!(d->opt & GEOST_LONGEST_HOLE))
    return GEOST_NO_LH_BOUND;
  return get_longest_hole(env, d, d->cumul.curdim, loss, h, closed != 0);
}
