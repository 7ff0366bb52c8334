/* geost_regions.cpp: the region store of geost (geost.h) and the relative
 * forbidden regions (the compulsory parts of the objects).
 *
 * The store is a stack of segments of regions (boxes of origin points,
 * inclusive bounds per dimension): 0, 1, 2 bounding boxes (of the dirty
 * targets, of all targets, scratch), 4 .. end_bb - 1 task-interval boxes,
 * end_bb .. end_relative - 1 the relative regions of all objects,
 * end_relative .. end_absolute - 1 the absolute regions of the object
 * being filtered, top_of_stack and above the temporaries of one test.
 * Producers write a region into the free slot they were given and hand it
 * to a continuation; store_region keeps it (merging it into the previous
 * region of the same segment when the union is a box) and returns the next
 * free slot, which is always below nregions: the store grows first.
 *
 * A relative region [a, b] of an sbox (t', l') of an object O with origin
 * y is a = y.max + t' + 1, b = y.min + t' + l' - 1 per dimension: any
 * sbox (t, l) of another object whose origin x lies in a - t - l .. b - t
 * in every dimension starts before O's sbox ends and ends after it starts,
 * wherever O is.  That needs l >= 1 and l' >= 1: an sbox of length 0
 * somewhere covers nothing, so it neither makes nor receives regions.
 *
 * Arithmetic: region bounds are long; every bound is formed in int64_t
 * and clamped to +-REGION_LIMIT when stored, beyond every coordinate a
 * domain can hold (|v| <= 2^28 + 1) and far from the sentinels, so that
 * later bound + 1 or bound - 1 never wraps.
 *
 * Callers: geost_run.cpp (bounding boxes, relative regions through
 * filter_geost), geost_sweep.cpp, geost_absolute.cpp, geost_intervals.cpp
 * (store growth, cmp_region), geost_volume.cpp.
 */
#include "geost.h"

#include <cstring>

#include "fd_init.h"
#include "fd_qsort.h"

namespace {

using wide = std::int64_t;

constexpr wide REGION_LIMIT = wide(1) << 30;

inline long clamp_bound(wide v)
{
  return static_cast<long>(v < -REGION_LIMIT ? -REGION_LIMIT : v > REGION_LIMIT ? REGION_LIMIT : v);
}

/* One past the last sbox of the shape whose first sbox is first (the
   sentinel sid[S] stops the walk). */
inline int shape_end(const geost_data *d, int first)
{
  const long sid = d->shape.sid[first];
  int s = first;
  while (d->shape.sid[s] == sid)
    s++;
  return s;
}

/* Calls f(first, end) for every candidate shape of object o, in ascending
   order of shape ids, until f returns true; whether one did.  A fixed
   shape variable is looked up; otherwise the sorted sboxes are walked
   shape by shape (bounded by S, whatever the width of the domain). */
template <typename F> bool for_each_candidate(VREnv *env, const geost_data *d, int o, F f)
{
  const dvar *sv = geost_sdv(d, o);
  if (geost_fixed(sv)) {
    const int first = geost_first_sbox(env, d, geost_vmin(sv));
    return first >= 0 && f(first, shape_end(d, first));
  }
  const long lo = geost_vmin(sv), hi = geost_vmax(sv);
  int s = 0;
  const int S = d->nsboxes_posted;
  while (s < S) {
    const int e = shape_end(d, s);
    const long sid = d->shape.sid[s];
    if (sid > hi)
      break;
    if (sid >= lo && dvar_contains_value_t(const_cast<dvar *>(sv), fd_from_order(sid)) && f(s, e))
      return true;
    s = e;
  }
  return false;
}

/* Writes the relative region of sbox s of an object with origins x into
   slot r; false (slot content undefined) when some dimension cannot
   forbid anything. */
bool put_sbox_relative(const geost_data *d, const dvar *x, int s, int r)
{
  const long *t = geost_t(d, s), *l = geost_l(d, s);
  long *o = geost_fr_origin(d, r), *e = geost_fr_end(d, r);
  for (int j = 0; j < d->kdims; j++) {
    const wide a = wide(geost_vmax(x + j)) + t[j] + 1;
    const wide b = wide(geost_vmin(x + j)) + t[j] + l[j] - 1;
    if (!useful_relative_fr(d, clamp_bound(a), clamp_bound(b), j))
      return false;
    o[j] = clamp_bound(a);
    e[j] = clamp_bound(b);
  }
  return true;
}

bool relative_fr_fixed(VREnv *env, geost_data *d, int object, int first, int end, int *region, geost_cont cont)
{
  const dvar *x = geost_xdv(d, object, 0);
  for (int s = first; s < end; s++) {
    if (geost_sbox_empty(d, s) || !put_sbox_relative(d, x, s, *region))
      continue;
    if (cont(env, d, region))
      return true;
  }
  return false;
}

/* Several candidate shapes, nc of them in shape.min/max/cur: the regions
   common to all (see relative_fr). */
bool relative_fr_poly(VREnv *env, geost_data *d, int object, int nc, int *region, geost_cont cont)
{
  const int k = d->kdims;
  const dvar *x = geost_xdv(d, object, 0);
  int *cmin = d->shape.min, *cmax = d->shape.max;
  char *useful = d->shape.useful;

  /* Intersection: an sbox stays useful when, in every dimension, its
     relative region narrowed by some sbox of every other candidate can
     still forbid something. */
  for (int i = 0; i < nc; i++) {
    for (int j = cmin[i]; j < cmax[i]; j++) {
      bool keep = useful[j] != 0;
      const long *tj = geost_t(d, j), *lj = geost_l(d, j);
      for (int dd = 0; keep && dd < k; dd++) {
        const wide xmin = geost_vmin(x + dd), xmax = geost_vmax(x + dd);
        long a = clamp_bound(xmax + tj[dd] + 1);
        long b = clamp_bound(xmin + tj[dd] + lj[dd] - 1);
        if (!useful_relative_fr(d, a, b, dd)) {
          keep = false;
          break;
        }
        for (int i2 = 0; keep && i2 < nc; i2++) {
          if (i2 == i)
            continue;
          if (cmin[i2] >= cmax[i2]) {
            keep = false;
            break;
          }
          /* The first sbox of i2 whose narrowing keeps the region useful;
             a rejected sbox's narrowing is not carried to the next one
             (else a common part would be lost whenever some sbox of i2
             comes before it in the sbox order). */
          bool found = false;
          for (int j2 = cmin[i2]; j2 < cmax[i2]; j2++) {
            if (!useful[j2])
              continue;
            const long a2 = clamp_bound(xmax + geost_t(d, j2)[dd] + 1);
            const long b2 = clamp_bound(xmin + geost_t(d, j2)[dd] + geost_l(d, j2)[dd] - 1);
            const long na = a2 > a ? a2 : a, nb = b2 < b ? b2 : b;
            if (useful_relative_fr(d, na, nb, dd)) {
              a = na;
              b = nb;
              found = true;
              break;
            }
          }
          if (!found)
            keep = false;
        }
      }
      if (!keep) {
        useful[j] = 0;
        if (j == cmin[i])
          cmin[i] = j + 1;
      }
    }
    if (cmin[i] >= cmax[i])
      return false;
  }

  /* Boundaries: list 2d holds the candidate low faces in dimension d, list
     2d + 1 the high faces.  A common box starts at or after every
     candidate's least offset and ends at or before every candidate's
     greatest end. */
  int *bmin = d->shape.bmin, *bmax = d->shape.bmax, *bcur = d->shape.bcur;
  long *bnd = d->shape.boundaries;
  int pos = 0;
  for (int list = 0; list < 2 * k; list++) {
    const int dd = list / 2;
    const bool low_side = (list & 1) == 0;
    long bound = 0;
    for (int i = 0; i < nc; i++) {
      bool any = false;
      long ext = 0;
      for (int j = cmin[i]; j < cmax[i]; j++) {
        if (!useful[j])
          continue;
        const long v = low_side ? geost_t(d, j)[dd] : geost_t(d, j)[dd] + geost_l(d, j)[dd];
        if (!any || (low_side ? v < ext : v > ext))
          ext = v;
        any = true;
      }
      if (i == 0 || (low_side ? ext > bound : ext < bound))
        bound = ext;
    }
    const int start = pos;
    for (int i = 0; i < nc; i++)
      for (int j = cmin[i]; j < cmax[i]; j++) {
        if (!useful[j])
          continue;
        const long v = low_side ? geost_t(d, j)[dd] : geost_t(d, j)[dd] + geost_l(d, j)[dd];
        if (low_side ? v >= bound : v <= bound)
          bnd[pos++] = v;
      }
    fd_qsort(bnd + start, pos - start, cmp_asc_long);
    int q = start;
    for (int p = start; p < pos; p++)
      if (p == start || bnd[p] != bnd[q - 1])
        bnd[q++] = bnd[p];
    pos = q;
    bmin[list] = start;
    bmax[list] = pos;
    bcur[list] = start;
  }

  /* Enumeration of the boxes lo_d .. hi_d (offset space) spanned by the
     boundaries, like an odometer whose last list turns fastest.  A box
     covered, in every dimension, by one useful sbox of every candidate
     overlaps every placement of the object's sbox whatever its shape. */
  for (;;) {
    bool accepted = true;
    for (int i = 0; accepted && i < nc; i++) {
      bool covered = false;
      for (int j = cmin[i]; !covered && j < cmax[i]; j++) {
        if (!useful[j])
          continue;
        const long *t = geost_t(d, j), *l = geost_l(d, j);
        covered = true;
        for (int dd = 0; dd < k; dd++)
          if (t[dd] > bnd[bcur[2 * dd]] || t[dd] + l[dd] < bnd[bcur[2 * dd + 1]]) {
            covered = false;
            break;
          }
      }
      accepted = covered;
    }
    if (accepted) {
      const int r = *region;
      long *o = geost_fr_origin(d, r), *e = geost_fr_end(d, r);
      for (int dd = 0; dd < k; dd++) {
        const long a = clamp_bound(wide(bnd[bcur[2 * dd]]) + geost_vmax(x + dd) + 1);
        const long b = clamp_bound(wide(bnd[bcur[2 * dd + 1]]) + geost_vmin(x + dd) - 1);
        if (!useful_relative_fr(d, a, b, dd)) {
          accepted = false;
          break;
        }
        o[dd] = a;
        e[dd] = b;
      }
      if (accepted && cont(env, d, region))
        return true;
    }
    int list = 2 * k - 1;
    for (; list >= 0; list--) {
      if (++bcur[list] < bmax[list])
        break;
      bcur[list] = bmin[list];
    }
    if (list < 0)
      return false;
  }
}

} // namespace

void bb_init(geost_data *d, int bb)
{
  long *o = geost_fr_origin(d, bb), *e = geost_fr_end(d, bb);
  for (int j = 0; j < d->kdims; j++) {
    o[j] = GEOST_PLUS_INF;
    e[j] = GEOST_MINUS_INF;
  }
}

void bb_add_object(VREnv *env, geost_data *d, int bb, int object)
{
  const int k = d->kdims;
  const dvar *x = geost_xdv(d, object, 0);
  for_each_candidate(env, d, object, [&](int first, int end) {
    for (int s = first; s < end; s++) {
      if (geost_sbox_empty(d, s))
        continue;
      const long *t = geost_t(d, s), *l = geost_l(d, s);
      long *o = geost_fr_origin(d, bb), *e = geost_fr_end(d, bb);
      for (int j = 0; j < k; j++) {
        wide lo = wide(t[j]) + geost_vmin(x + j);
        wide hi = wide(t[j]) + geost_vmax(x + j) + l[j] - 1;
        /* Lower at inf or Upper at sup bounds nothing. */
        const dvar *lv = d->lower_dvar + j, *uv = d->upper_dvar + j;
        if (IsSmall(lv->min) && lo < geost_vmin(lv))
          lo = geost_vmin(lv);
        if (IsSmall(uv->max) && hi > wide(geost_vmax(uv)) - 1)
          hi = wide(geost_vmax(uv)) - 1;
        const long clo = clamp_bound(lo), chi = clamp_bound(hi);
        if (clo < o[j])
          o[j] = clo;
        if (chi > e[j])
          e[j] = chi;
      }
    }
    return false;
  });
}

bool sbox_intersects_region(const geost_data *d, const dvar *origins, int s, int fr)
{
  if (geost_sbox_empty(d, s))
    return false;
  const long *t = geost_t(d, s), *l = geost_l(d, s);
  const long *o = geost_fr_origin(d, fr), *e = geost_fr_end(d, fr);
  for (int j = 0; j < d->kdims; j++) {
    const wide lo = wide(t[j]) + geost_vmin(origins + j);
    const wide hi = wide(t[j]) + l[j] + geost_vmax(origins + j) - 1;
    if (hi < o[j] || e[j] < lo)
      return false;
  }
  return true;
}

bool fr_intersects_object(VREnv *env, geost_data *d, int fr, int object)
{
  const dvar *x = geost_xdv(d, object, 0);
  return for_each_candidate(env, d, object, [&](int first, int end) {
    for (int s = first; s < end; s++)
      if (sbox_intersects_region(d, x, s, fr))
        return true;
    return false;
  });
}

bool useful_relative_fr(const geost_data *d, long a, long b, int j)
{
  const wide wa = a, wb = b;
  return wb >= wa - d->shape.max_size[j] && wb - d->shape.min_trans[j] >= d->dvar_min[j] &&
         wide(d->dvar_max[j]) >= wa - d->shape.max_trans_size[j];
}

int store_region(VREnv *env, geost_data *d, int new_slot, int object)
{
  const int k = d->kdims;
  d->fr.obj[new_slot] = object;
  if (d->fr.end_relative < new_slot) {
    const long *o1 = geost_fr_origin(d, new_slot), *e1 = geost_fr_end(d, new_slot);
    long *o0 = geost_fr_origin(d, new_slot - 1), *e0 = geost_fr_end(d, new_slot - 1);
    int ndiff = 0, dim = -1;
    for (int j = 0; j < k && ndiff < 2; j++)
      if (o0[j] != o1[j] || e0[j] != e1[j]) {
        ndiff++;
        dim = j;
      }
    if (ndiff == 0)
      return new_slot;
    if (ndiff == 1 && wide(e1[dim]) + 1 >= o0[dim] && wide(e0[dim]) + 1 >= o1[dim]) {
      if (o1[dim] < o0[dim])
        o0[dim] = o1[dim];
      if (e1[dim] > e0[dim])
        e0[dim] = e1[dim];
      return new_slot;
    }
  }
  const int q = new_slot + 1;
  if (q >= d->nregions)
    expand_regions(env, d);
  return q;
}

void expand_regions(VREnv *env, geost_data *d)
{
  const std::size_t r = static_cast<std::size_t>(d->nregions), k = static_cast<std::size_t>(d->kdims);
  const std::size_t r2 = 2 * r;
  auto grow = [&](void *old, std::size_t old_bytes, std::size_t new_bytes) {
    void *p = fd_malloc(env, new_bytes == 0 ? 1 : new_bytes);
    if (old_bytes > 0)
      std::memcpy(p, old, old_bytes);
    if (old != nullptr)
      env->dispatch_API_VOSTREL_H->pVR_free(old);
    return p;
  };
  d->fr.obj = static_cast<int *>(grow(d->fr.obj, r * sizeof(int), r2 * sizeof(int)));
  d->fr.origin = static_cast<long *>(grow(d->fr.origin, r * k * sizeof(long), r2 * k * sizeof(long)));
  d->fr.end = static_cast<long *>(grow(d->fr.end, r * k * sizeof(long), r2 * k * sizeof(long)));
  d->fr.heap = static_cast<long *>(grow(d->fr.heap, 2 * r * sizeof(long), 2 * r2 * sizeof(long)));
  d->nregions = static_cast<int>(r2);
}

bool relative_fr(VREnv *env, geost_data *d, int object, int *region, geost_cont cont)
{
  d->current_object = object;
  int nc = 0;
  int fixed_first = -1, fixed_end = -1;
  for_each_candidate(env, d, object, [&](int first, int end) {
    d->shape.min[nc] = first;
    d->shape.max[nc] = end;
    d->shape.cur[nc] = first;
    for (int s = first; s < end; s++)
      d->shape.useful[s] = geost_sbox_empty(d, s) ? 0 : 1;
    if (nc == 0) {
      fixed_first = first;
      fixed_end = end;
    }
    nc++;
    return false;
  });
  /* A value of the shape variable that names no shape covers nothing:
     then nothing is common (the front end never leaves one). */
  if (nc == 0 || (!geost_shape_fixed(d, object) && dvar_value_count(geost_sdv(d, object)) != nc))
    return false;
  /* One candidate: its own sboxes' regions already contain every box the
     enumeration could find. */
  if (nc == 1)
    return relative_fr_fixed(env, d, object, fixed_first, fixed_end, region, cont);
  return relative_fr_poly(env, d, object, nc, region, cont);
}

bool relative_cont(VREnv *env, geost_data *d, int *region)
{
  *region = store_region(env, d, *region, d->current_object);
  return false;
}

void all_relative_fr(VREnv *env, geost_data *d, bool fixall)
{
  d->fr.end_relative = d->fr.end_bb;
  for (int i = d->nobjects - 1; i >= 0; i--) {
    const int o = d->target[i];
    if (fixall && !object_is_ground(d, o))
      continue;
    if (!fr_intersects_object(env, d, 1, o))
      continue;
    relative_fr(env, d, o, &d->fr.end_relative, relative_cont);
  }
  d->fr.end_absolute = d->fr.top_of_stack = d->fr.round_robin = d->fr.end_relative;
}

int cmp_region(VREnv *env, int a, int b)
{
  const geost_data *d = geost_current(env);
  const long *oa = geost_fr_origin(d, a), *ea = geost_fr_end(d, a);
  const long *ob = geost_fr_origin(d, b), *eb = geost_fr_end(d, b);
  for (int j = 0; j < d->kdims; j++) {
    if (oa[j] != ob[j])
      return oa[j] > ob[j] ? -1 : 1;
    if (ea[j] != eb[j])
      return ea[j] < eb[j] ? -1 : 1;
  }
  return 0;
}
