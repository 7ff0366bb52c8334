/* geost_intervals.cpp: generalized task intervals of geost (geost.h):
 * the boxes cut from the placements of the targets, and the regions that
 * keep each box neither overfull nor underfull.
 *
 * A task-interval box B (regions 4 .. end_bb - 1) is the part of the
 * bounding box of the targets (region 1) that one sbox of a target can
 * reach.  Every object whose shape is fixed overlaps B by an amount
 * between the sum of its sboxes' least and greatest overlaps; together
 * they cannot take more than B's volume, and, since region 1 has no more
 * than `slack` free cells beside the fixed-shape objects, they take at
 * least B's volume minus slack.  Either failing ends the object being
 * filtered with a region covering its whole origin domain; otherwise the
 * placements of an sbox s of the object whose overlap with B would be too
 * small (underfull) or too large (overfull) are forbidden.
 *
 * Invariants: the reasoning runs only while the room fits 31 bits
 * (`overflow` clear; the consistency check switches the option off
 * otherwise), so B's volume and every product of overlaps are exact in
 * 64 bits.  Sboxes of length 0 take no part.  The regions of the
 * underfull and overfull splits are produced only up to GTI_MAX_DIMS
 * dimensions (2^k regions per leaf) and for a bounded number of split
 * steps; beyond either the placements are simply not forbidden.  The
 * totals of the fixed-shape objects per box are kept for one pass of the
 * propagation loop (the first scratch buffer), from the domains of their
 * first use in the pass; wider domains only weaken the conclusions.
 *
 * Callers: geost_run.cpp (init_relevant_intervals_1, with the option
 * task_intervals), geost_absolute.cpp (absolute_fr_gti, for an object of
 * fixed shape).
 */
#include "geost.h"

#include <algorithm>
#include <cassert>

#include "fd_qsort.h"

namespace {

/* The largest k for which the split regions are produced. */
constexpr int GTI_MAX_DIMS = 16;
/* Split steps per call of gti_underfull_frs / gti_overfull_frs. */
constexpr int GTI_SPLIT_BUDGET = 4096;
/* A box volume beyond this one is not reasoned on (the room fits 31 bits,
   so only a damaged state could get here). */
constexpr std::int64_t GTI_MAX_VOLUME = std::int64_t(1) << 40;

inline long clamp_long(std::int64_t v)
{
  constexpr std::int64_t lim = std::int64_t(1) << 30;
  return static_cast<long>(v < -lim ? -lim : v > lim ? lim : v);
}

/* The enclosing box of sbox s of an object with origins dv into slot r. */
void write_enclosing(geost_data *d, const dvar *dv, int s, int r)
{
  const long *t = geost_t(d, s), *l = geost_l(d, s);
  long *o = geost_fr_origin(d, r), *e = geost_fr_end(d, r);
  for (int j = 0; j < d->kdims; j++) {
    o[j] = clamp_long(static_cast<std::int64_t>(geost_vmin(dv + j)) + t[j]);
    e[j] = clamp_long(static_cast<std::int64_t>(geost_vmax(dv + j)) + t[j] + l[j] - 1);
  }
}

/* The least and greatest overlaps per dimension of sbox s (origins dv)
   with box bb, through the scratch slot r; their products. */
void sbox_overlaps(const geost_data *d, const dvar *dv, int s, int bb, int r, const long *size1, long *minov,
                   long *maxov, std::int64_t *pmin, std::int64_t *pmax)
{
  write_enclosing(const_cast<geost_data *>(d), dv, s, r);
  const long *l = geost_l(d, s);
  std::int64_t a = 1, b = 1;
  for (int j = 0; j < d->kdims; j++) {
    minov[j] = min_intersection(d, bb, r, size1, l, j);
    maxov[j] = geost_fixed(dv + j) ? minov[j] : sbox_max_intersection(d, dv, s, r, bb, size1, j);
    a *= minov[j];
    b *= maxov[j];
  }
  *pmin = a;
  *pmax = b;
}

std::int64_t product(const long *v, int k)
{
  std::int64_t p = 1;
  for (int j = 0; j < k; j++)
    p *= v[j];
  return p;
}

/* What the split regions need besides the overlap bounds. */
struct gti_ctx {
  VREnv *env;
  geost_data *d;
  int bb;
  const dvar *dv;
  int s;
  std::int64_t limit;
  int *region;
  geost_cont cont;
  int budget;
};

/* Region in slot *region: dimension j from lo[j] to hi[j] clipped to the
   origin domain; false when it is empty somewhere. */
bool put_region(const gti_ctx &c, const std::int64_t *lo, const std::int64_t *hi)
{
  geost_data *d = c.d;
  long *o = geost_fr_origin(d, *c.region), *e = geost_fr_end(d, *c.region);
  for (int j = 0; j < d->kdims; j++) {
    const std::int64_t a = std::max<std::int64_t>(lo[j], geost_vmin(c.dv + j));
    const std::int64_t b = std::min<std::int64_t>(hi[j], geost_vmax(c.dv + j));
    if (a > b)
      return false;
    o[j] = static_cast<long>(a);
    e[j] = static_cast<long>(b);
  }
  return true;
}

/* Forbids every placement of s whose overlap with B is at most maxov[j] in
   every dimension j: per dimension the sbox sticks out of B at the lower
   side (clear bit) or the upper side (set bit) far enough. */
bool underfull_leaf(gti_ctx &c, const long *maxov)
{
  geost_data *d = c.d;
  const int k = d->kdims;
  const long *t = geost_t(d, c.s), *l = geost_l(d, c.s);
  std::int64_t lo[GTI_MAX_DIMS], hi[GTI_MAX_DIMS];
  for (unsigned mask = 0; mask < (1u << k); mask++) {
    bool skip = false;
    for (int j = 0; j < k && !skip; j++) {
      const std::int64_t bo = geost_fr_origin(d, c.bb)[j], be = geost_fr_end(d, c.bb)[j];
      if (mask & (1u << j)) {
        if (maxov[j] >= l[j]) {
          skip = true; /* the clear bit already takes the whole domain */
          break;
        }
        lo[j] = be - maxov[j] - t[j] + 1;
        hi[j] = geost_vmax(c.dv + j);
      } else {
        lo[j] = geost_vmin(c.dv + j);
        hi[j] = maxov[j] < l[j] ? maxov[j] + bo - l[j] - t[j] : static_cast<std::int64_t>(geost_vmax(c.dv + j));
      }
    }
    if (skip || !put_region(c, lo, hi))
      continue;
    if (c.cont(c.env, d, c.region))
      return true;
  }
  return false;
}

/* The split of gti_underfull_frs on copies of the bounds: the first
   branch fixes a dimension (its depth is at most k), the second lowers
   the upper bound and goes round the loop. */
bool underfull(gti_ctx &c, const long *minov_in, const long *maxov_in)
{
  const int k = c.d->kdims;
  long minov[GTI_MAX_DIMS], maxov[GTI_MAX_DIMS];
  std::copy(minov_in, minov_in + k, minov);
  std::copy(maxov_in, maxov_in + k, maxov);
  for (;;) {
    if (--c.budget < 0)
      return false;
    if (product(minov, k) >= c.limit)
      return false;
    if (product(maxov, k) < c.limit)
      return underfull_leaf(c, maxov);
    int j = 0;
    while (j < k && minov[j] >= maxov[j])
      j++;
    if (j == k)
      return false;
    const long save = minov[j];
    minov[j] = maxov[j];
    if (underfull(c, minov, maxov))
      return true;
    minov[j] = save;
    maxov[j]--;
  }
}

/* Mirror image: forbids the placements whose overlap with B is at least
   minov[j] in every dimension, once that alone is too much. */
bool overfull(gti_ctx &c, const long *minov_in, const long *maxov_in)
{
  geost_data *d = c.d;
  const int k = d->kdims;
  long minov[GTI_MAX_DIMS], maxov[GTI_MAX_DIMS];
  std::copy(minov_in, minov_in + k, minov);
  std::copy(maxov_in, maxov_in + k, maxov);
  for (;;) {
    if (--c.budget < 0)
      return false;
    if (c.limit >= product(maxov, k))
      return false;
    if (c.limit < product(minov, k)) {
      const long *t = geost_t(d, c.s), *l = geost_l(d, c.s);
      std::int64_t lo[GTI_MAX_DIMS], hi[GTI_MAX_DIMS];
      for (int j = 0; j < k; j++) {
        lo[j] = static_cast<std::int64_t>(minov[j]) + geost_fr_origin(d, c.bb)[j] - l[j] - t[j];
        hi[j] = static_cast<std::int64_t>(geost_fr_end(d, c.bb)[j]) - minov[j] - t[j] + 1;
      }
      if (!put_region(c, lo, hi))
        return false;
      return c.cont(c.env, d, c.region);
    }
    int j = 0;
    while (j < k && minov[j] >= maxov[j])
      j++;
    if (j == k)
      return false;
    const long save = maxov[j];
    maxov[j] = minov[j];
    if (overfull(c, minov, maxov))
      return true;
    maxov[j] = save;
    minov[j]++;
  }
}

/* Whether the enclosing box of sbox s (origins dv) meets region bb in
   every dimension without lying inside it in every dimension. */
bool box_concerns(const geost_data *d, const dvar *dv, int s, int bb)
{
  const long *t = geost_t(d, s), *l = geost_l(d, s);
  const long *bo = geost_fr_origin(d, bb), *be = geost_fr_end(d, bb);
  bool inside = true;
  for (int j = 0; j < d->kdims; j++) {
    const std::int64_t a = static_cast<std::int64_t>(geost_vmin(dv + j)) + t[j];
    const std::int64_t b = static_cast<std::int64_t>(geost_vmax(dv + j)) + t[j] + l[j] - 1;
    if (b < bo[j] || be[j] < a)
      return false;
    if (a < bo[j] || be[j] < b)
      inside = false;
  }
  return !inside;
}

/* What object o (origins dv, shape from its first sbox ofirst) must and
   may put into box bb: the sums over its sboxes of the products of their
   least and greatest overlaps.  Slot r is scratch. */
void object_overlaps(const geost_data *d, const dvar *dv, int ofirst, int bb, int r, const long *size1,
                     std::int64_t *omin, std::int64_t *omax)
{
  long minov[GEOST_MAX_DIMS], maxov[GEOST_MAX_DIMS];
  const long *bo = geost_fr_origin(d, bb), *be = geost_fr_end(d, bb);
  std::int64_t a = 0, b = 0;
  for (int q = ofirst; d->shape.sid[q] == d->shape.sid[ofirst]; q++) {
    if (geost_sbox_empty(d, q))
      continue;
    /* An sbox that cannot reach the box puts nothing into it. */
    const long *t = geost_t(d, q), *l = geost_l(d, q);
    bool misses = false;
    for (int j = 0; j < d->kdims && !misses; j++)
      misses = static_cast<std::int64_t>(geost_vmax(dv + j)) + t[j] + l[j] - 1 < bo[j] ||
               be[j] < static_cast<std::int64_t>(geost_vmin(dv + j)) + t[j];
    if (misses)
      continue;
    std::int64_t pmin, pmax;
    sbox_overlaps(d, dv, q, bb, r, size1, minov, maxov, &pmin, &pmax);
    a += pmin;
    b += pmax;
  }
  *omin = a;
  *omax = b;
}

/* The totals of the fixed-shape objects per task-interval box, kept for
   one pass of the propagation loop in the first scratch buffer: made
   empty by init_relevant_intervals_1, filled for a box at its first use.
   An entry taken earlier in the pass rests on wider domains, so its least
   overlaps are no larger and its greatest no smaller than now; and the
   objects of fixed shape then include those of the consistency check that
   computed slack.  Both keep every conclusion below sound (they can only
   weaken it).  Layout: the header, then per box its totals, then per box
   and object that object's part (zero when its shape was not fixed). */
struct gti_cache_header {
  int nboxes; /* end_bb - 4 when the cache serves, else 0 */
  int nobjects;
};
struct gti_box_totals {
  std::int64_t tmin, tmax;
  int ready;
};
/* Boxes times objects beyond which the totals are computed afresh at each
   use instead. */
constexpr long GTI_CACHE_MAX = 1L << 16;

/* The last sbox of shape first + 1. */
int shape_end(const geost_data *d, int first)
{
  int e = first;
  while (d->shape.sid[e] == d->shape.sid[first])
    e++;
  return e;
}

} // namespace

long min_intersection(const geost_data *d, int r1, int r2, const long *size1, const long *size2, int dim)
{
  const std::int64_t o1 = geost_fr_origin(d, r1)[dim], o2 = geost_fr_origin(d, r2)[dim];
  const std::int64_t e1 = geost_fr_end(d, r1)[dim], e2 = geost_fr_end(d, r2)[dim];
  const std::int64_t s1 = size1[dim], s2 = size2[dim];
  std::int64_t m = std::min(s1, s2);
  m = std::min(m, o1 + s2 + s1 - e2 - 1);
  m = std::min(m, s2 + s1 + o2 - e1 - 1);
  return static_cast<long>(std::max<std::int64_t>(m, 0));
}

long max_intersection(const geost_data *d, int r1, int r2, const long *size1, const long *size2, int dim)
{
  const std::int64_t o1 = geost_fr_origin(d, r1)[dim], o2 = geost_fr_origin(d, r2)[dim];
  const std::int64_t e1 = geost_fr_end(d, r1)[dim], e2 = geost_fr_end(d, r2)[dim];
  const std::int64_t c = std::min(e2 - o1 + 1, e1 - o2 + 1);
  if (c <= 0)
    return 0;
  return static_cast<long>(std::min<std::int64_t>({c, size1[dim], size2[dim]}));
}

long sbox_max_intersection(const geost_data *d, const dvar *origins, int sbox, int r0, int r1, const long *size1,
                           int dim)
{
  const dvar *dv = origins + dim;
  const long t = geost_t(d, sbox)[dim];
  const long *l = geost_l(d, sbox);
  long *o = geost_fr_origin(d, r0) + dim, *e = geost_fr_end(d, r0) + dim;
  if (dv->flags & DV_INTERVAL) {
    *o = clamp_long(static_cast<std::int64_t>(geost_vmin(dv)) + t);
    *e = clamp_long(static_cast<std::int64_t>(geost_vmax(dv)) + t + l[dim] - 1);
    return max_intersection(d, r0, r1, l, size1, dim);
  }
  const long limit = std::min(size1[dim], l[dim]);
  if (limit <= 0)
    return 0;
  long best = 0;
  DVITER it;
  dviter_init(&it, const_cast<dvar *>(dv));
  while (!dviter_empty(&it) && best < limit) {
    TAGGED lo, hi;
    dviter_next_interval_t(&it, &lo, &hi);
    *o = clamp_long(static_cast<std::int64_t>(fd_order(lo)) + t);
    *e = clamp_long(static_cast<std::int64_t>(fd_order(hi)) + t + l[dim] - 1);
    best = std::max(best, max_intersection(d, r0, r1, l, size1, dim));
  }
  return best;
}

bool gti_underfull_frs(VREnv *env, geost_data *d, int bbfr, const dvar *origins, int s, std::int64_t limit,
                       long *minov, long *maxov, int *region, geost_cont cont)
{
  if (d->kdims > GTI_MAX_DIMS)
    return false;
  gti_ctx c{env, d, bbfr, origins, s, limit, region, cont, GTI_SPLIT_BUDGET};
  return underfull(c, minov, maxov);
}

bool gti_overfull_frs(VREnv *env, geost_data *d, int bbfr, const dvar *origins, int s, std::int64_t limit,
                      long *minov, long *maxov, int *region, geost_cont cont)
{
  if (d->kdims > GTI_MAX_DIMS)
    return false;
  gti_ctx c{env, d, bbfr, origins, s, limit, region, cont, GTI_SPLIT_BUDGET};
  return overfull(c, minov, maxov);
}

bool gti_fail(VREnv *env, geost_data *d, int object, int *region, geost_cont cont)
{
  long *o = geost_fr_origin(d, *region), *e = geost_fr_end(d, *region);
  for (int j = 0; j < d->kdims; j++) {
    o[j] = geost_xmin(d, object, j);
    e[j] = geost_xmax(d, object, j);
  }
  cont(env, d, region);
  return true;
}

bool absolute_fr_gti(VREnv *env, geost_data *d, worker *w, int object, long sid, int *region, geost_cont cont)
{
  const int k = d->kdims;
  assert(k <= GEOST_MAX_DIMS);
  if (!(d->opt & GEOST_TASK_INTERVALS) || d->overflow || d->fr.end_bb <= 4)
    return false;
  const int first = geost_first_sbox(env, d, sid);
  if (first < 0)
    return false;
  const int end = shape_end(d, first);
  const dvar *xo = geost_xdv(d, object, 0);
  long size1[GEOST_MAX_DIMS], minov[GEOST_MAX_DIMS], maxov[GEOST_MAX_DIMS], auxov[GEOST_MAX_DIMS];
  /* The object of the same id (the object itself, or the one a virtual
     object stands for): its part comes from its current domains. */
  int self_index = object < d->nobjects ? object : -1;
  for (int o = 0; self_index < 0 && o < d->nobjects; o++)
    if (d->object.oid[o] == d->object.oid[object])
      self_index = o;
  gti_cache_header *cache = static_cast<gti_cache_header *>(d->mem[0].mem);
  if (cache != nullptr && (cache->nboxes != d->fr.end_bb - 4 || cache->nobjects != d->nobjects))
    cache = nullptr;
  /* The boxes outside, the sboxes of the shape inside: the totals of a box
     do not depend on the sbox. */
  for (int bb = 4; bb < d->fr.end_bb; bb++) {
    bool concerned = false;
    for (int s = first; s < end && !concerned; s++)
      concerned = !geost_sbox_empty(d, s) && box_concerns(d, xo, s, bb);
    if (!concerned)
      continue;
    std::int64_t V = 1;
    for (int j = 0; j < k; j++) {
      size1[j] = geost_fr_end(d, bb)[j] - geost_fr_origin(d, bb)[j] + 1;
      V *= size1[j];
      if (V > GTI_MAX_VOLUME)
        break;
    }
    if (V > GTI_MAX_VOLUME)
      continue;
    /* What the fixed-shape objects must and may put into B: the others
       (a virtual object stands for the object of the same id), then the
       object itself with shape sid. */
    std::int64_t total_min = 0, total_max = 0;
    if (cache != nullptr) {
      gti_box_totals *bt = reinterpret_cast<gti_box_totals *>(cache + 1) + (bb - 4);
      std::int64_t *part = reinterpret_cast<std::int64_t *>(reinterpret_cast<gti_box_totals *>(cache + 1) +
                                                             cache->nboxes) +
                           2 * static_cast<std::size_t>(bb - 4) * d->nobjects;
      if (!bt->ready) {
        bt->tmin = bt->tmax = 0;
        for (int o = 0; o < d->nobjects; o++) {
          part[2 * o] = part[2 * o + 1] = 0;
          const int ofirst =
              geost_shape_fixed(d, o) ? geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o))) : -1;
          if (ofirst >= 0)
            object_overlaps(d, geost_xdv(d, o, 0), ofirst, bb, *region, size1, &part[2 * o], &part[2 * o + 1]);
          bt->tmin += part[2 * o];
          bt->tmax += part[2 * o + 1];
        }
        bt->ready = 1;
      }
      total_min = bt->tmin;
      total_max = bt->tmax;
      if (self_index >= 0) {
        total_min -= part[2 * self_index];
        total_max -= part[2 * self_index + 1];
      }
    } else {
      for (int o = 0; o < d->nobjects; o++) {
        if (o == self_index || !geost_shape_fixed(d, o))
          continue;
        const int ofirst = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o)));
        if (ofirst < 0)
          continue;
        std::int64_t omin, omax;
        object_overlaps(d, geost_xdv(d, o, 0), ofirst, bb, *region, size1, &omin, &omax);
        total_min += omin;
        total_max += omax;
        if (total_min > V)
          return gti_fail(env, d, object, region, cont);
      }
    }
    {
      std::int64_t omin, omax;
      object_overlaps(d, xo, first, bb, *region, size1, &omin, &omax);
      total_min += omin;
      total_max += omax;
    }
    if (total_min > V)
      return gti_fail(env, d, object, region, cont);
    if (total_max + d->slack < V)
      return gti_fail(env, d, object, region, cont);
    if ((d->opt & GEOST_PARCONFLICT) && gti_parallel_conflict(env, d, w, object, sid, bb))
      return gti_fail(env, d, object, region, cont);
    for (int s = first; s < end; s++) {
      if (geost_sbox_empty(d, s) || !box_concerns(d, xo, s, bb))
        continue;
      std::int64_t smin, smax;
      sbox_overlaps(d, xo, s, bb, *region, size1, minov, maxov, &smin, &smax);
      int zeros = 0, z = -1;
      for (int j = 0; j < k; j++)
        if (minov[j] == 0) {
          zeros++;
          z = j;
        }
      /* Underfull: the others cover at most total_max - smax of B. */
      std::int64_t limit = V - d->slack - total_max + smax;
      if (smin < limit) {
        for (int j = 0; j < k; j++) {
          if (zeros == 0)
            auxov[j] = static_cast<long>(std::min<std::int64_t>(maxov[j], (limit - 1) / (smin / minov[j])));
          else if (zeros == 1 && j == z)
            auxov[j] = static_cast<long>(std::min<std::int64_t>(maxov[j], (limit - 1) / [&] {
              std::int64_t p = 1;
              for (int i = 0; i < k; i++)
                if (i != z)
                  p *= minov[i];
              return p;
            }()));
          else
            auxov[j] = maxov[j];
        }
        if (gti_underfull_frs(env, d, bb, xo, s, limit, minov, auxov, region, cont))
          return true;
      }
      /* Overfull: the others cover at least total_min - smin of B. */
      limit = V - total_min + smin;
      if (smax > limit) {
        for (int j = 0; j < k; j++)
          auxov[j] = static_cast<long>(std::max<std::int64_t>(minov[j], limit / (smax / maxov[j]) + 1));
        if (gti_overfull_frs(env, d, bb, xo, s, limit, auxov, maxov, region, cont))
          return true;
      }
    }
  }
  return false;
}

void init_relevant_intervals_1(VREnv *env, geost_data *d)
{
  const int k = d->kdims;
  assert(k <= GEOST_MAX_DIMS);
  for (int i = 0; i < d->ntargets; i++) {
    const int o = d->target[i];
    if (object_is_ground(d, o) || !fr_intersects_object(env, d, 1, o))
      continue;
    const int first = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o)));
    if (first < 0)
      continue;
    for (int s = first; d->shape.sid[s] == d->shape.sid[first]; s++) {
      if (geost_sbox_empty(d, s))
        continue;
      /* The sbox's reach, cut to region 1, into the next free slot. */
      const int f = d->fr.end_bb;
      const long *t = geost_t(d, s), *l = geost_l(d, s);
      long *fo = geost_fr_origin(d, f), *fe = geost_fr_end(d, f);
      const long *r1o = geost_fr_origin(d, 1), *r1e = geost_fr_end(d, 1);
      bool keep = true, whole = true;
      for (int j = 0; j < k && keep; j++) {
        const std::int64_t a = std::max<std::int64_t>(static_cast<std::int64_t>(geost_xmin(d, o, j)) + t[j], r1o[j]);
        const std::int64_t b =
            std::min<std::int64_t>(static_cast<std::int64_t>(geost_xmax(d, o, j)) + t[j] + l[j] - 1, r1e[j]);
        keep = a <= b;
        whole = whole && a == r1o[j] && b == r1e[j];
        fo[j] = static_cast<long>(a);
        fe[j] = static_cast<long>(b);
      }
      if (!keep || whole)
        continue;
      d->fr.obj[f] = f;
      d->fr.end_bb = f + 1;
      if (d->fr.end_bb + 1 >= d->nregions)
        expand_regions(env, d);
    }
  }
  /* Sorted by cmp_region, duplicates dropped. */
  int *slots = d->fr.obj + 4;
  const int n = d->fr.end_bb - 4;
  fd_qsort(slots, n, [env](const int &a, const int &b) { return cmp_region(env, a, b); });
  int m = 0;
  for (int i = 0; i < n; i++)
    if (i + 1 == n || cmp_region(env, slots[i], slots[i + 1]) != 0)
      slots[m++] = slots[i];
  /* The boxes moved into that order, one coordinate row at a time. */
  long *heap = d->fr.heap;
  for (long *row : {d->fr.origin, d->fr.end})
    for (int j = 0; j < k; j++) {
      for (int i = 0; i < m; i++)
        heap[i] = row[slots[i] * k + j];
      for (int i = 0; i < m; i++)
        row[(4 + i) * k + j] = heap[i];
    }
  for (int i = 0; i < m; i++)
    slots[i] = 4 + i;
  d->fr.end_bb = 4 + m;
  d->fr.end_relative = d->fr.end_absolute = d->fr.top_of_stack = d->fr.end_bb;
  /* A fresh cache of the boxes' totals for this pass. */
  gti_cache_header h{0, d->nobjects};
  if (m > 0 && static_cast<long>(m) * d->nobjects <= GTI_CACHE_MAX) {
    const std::size_t bytes = sizeof(gti_cache_header) + m * sizeof(gti_box_totals) +
                              2 * sizeof(std::int64_t) * static_cast<std::size_t>(m) * d->nobjects;
    if (fd_perm_alloc2(env, bytes, &d->mem[0]) != nullptr)
      h.nboxes = m;
  }
  if (d->mem[0].mem != nullptr) {
    auto *cache = static_cast<gti_cache_header *>(d->mem[0].mem);
    *cache = h;
    auto *boxes = reinterpret_cast<gti_box_totals *>(cache + 1);
    for (int i = 0; i < h.nboxes; i++)
      boxes[i].ready = 0;
  }
}
