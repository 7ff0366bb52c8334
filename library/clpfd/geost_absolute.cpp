/* geost_absolute.cpp: the absolute forbidden regions of one object of
 * geost (geost.h) with one candidate shape: the bounds of the placement
 * space (bounding_box(Lower, Upper)), the compulsory parts of the other
 * objects (their relative regions, geost_regions.cpp, turned into origin
 * regions of this object), the lexicographic chains, the task
 * intervals (geost_intervals.cpp) and the pallet holes (geost_pallet.cpp).
 *
 * Every region is built in the free slot *region, clipped dimension by
 * dimension to the object's origin bounds and dropped at the first empty
 * dimension; a surviving region goes to the continuation (absolute_cont
 * keeps it in the store), except the compulsory parts of others, which are
 * stored at once under the owner of the relative region.  Bounds are
 * formed in int64_t and clamped (REGION_LIMIT, beyond every domain) before
 * they are written, so the clipping that follows sees exact answers.
 *
 * An sbox with a length 0 somewhere covers nothing: it gets no region.
 * Regions made for an object with this object's id (itself, or the
 * virtual copy that stands for it under several shapes) are not
 * converted: an object does not block itself.
 *
 * Callers: geost_sweep.cpp (filter_object_for_shape), geost_intervals.cpp
 * (the continuations).
 */
#include "geost.h"

namespace {

using wide = std::int64_t;

constexpr wide REGION_LIMIT = wide(1) << 30;

inline long clamp_bound(wide v)
{
  return static_cast<long>(v < -REGION_LIMIT ? -REGION_LIMIT : v > REGION_LIMIT ? REGION_LIMIT : v);
}

/* Slot r := the object's whole origin box. */
void put_origin_box(geost_data *d, const dvar *x, int r)
{
  long *o = geost_fr_origin(d, r), *e = geost_fr_end(d, r);
  for (int j = 0; j < d->kdims; j++) {
    o[j] = geost_vmin(x + j);
    e[j] = geost_vmax(x + j);
  }
}

/* Clips slot r in every dimension; whether it is non-empty in all. */
bool clip_all(geost_data *d, int r, const dvar *x)
{
  for (int j = 0; j < d->kdims; j++)
    if (!useful_absolute_fr(d, r, x, j))
      return false;
  return true;
}

/* The placement space: an sbox must end at or before Upper[i] and start at
   or after Lower[i]. */
bool bounds_fr(VREnv *env, geost_data *d, int object, int first, long sid, int *region, geost_cont cont)
{
  const int k = d->kdims;
  const dvar *x = geost_xdv(d, object, 0);
  for (int i = 0; i < k; i++) {
    if (!IsSmall(d->upper_dvar[i].max))
      continue; /* Upper at sup: no end bound */
    const wide upper = geost_vmax(d->upper_dvar + i);
    for (int s = first; d->shape.sid[s] == sid; s++) {
      if (geost_sbox_empty(d, s))
        continue;
      const int r = *region;
      put_origin_box(d, x, r);
      geost_fr_origin(d, r)[i] = clamp_bound(upper - geost_t(d, s)[i] - geost_l(d, s)[i] + 1);
      if (useful_absolute_fr(d, r, x, i) && cont(env, d, region))
        return true;
    }
  }
  for (int j = 0; j < k; j++) {
    if (!IsSmall(d->lower_dvar[j].min))
      continue; /* Lower at inf: no start bound */
    const wide lower = geost_vmin(d->lower_dvar + j);
    for (int s = first; d->shape.sid[s] == sid; s++) {
      if (geost_sbox_empty(d, s))
        continue;
      const int r = *region;
      put_origin_box(d, x, r);
      geost_fr_end(d, r)[j] = clamp_bound(lower - geost_t(d, s)[j] - 1);
      if (useful_absolute_fr(d, r, x, j) && cont(env, d, region))
        return true;
    }
  }
  return false;
}

/* The relative regions of the other objects, for each sbox of the shape:
   origin(q) - t - l .. end(q) - t. */
void compulsory_fr(VREnv *env, geost_data *d, int object, int first, long sid, int *region)
{
  const int k = d->kdims;
  const dvar *x = geost_xdv(d, object, 0);
  const long self = d->object.oid[object];
  for (int q = d->fr.end_bb; q < d->fr.end_relative; q++) {
    const int owner = d->fr.obj[q];
    if (d->object.oid[owner] == self)
      continue;
    for (int s = first; d->shape.sid[s] == sid; s++) {
      if (geost_sbox_empty(d, s))
        continue;
      /* The store may grow at every region kept: no pointer into it is
         held across store_region. */
      const int r = *region;
      const long *t = geost_t(d, s), *l = geost_l(d, s);
      const long *qo = geost_fr_origin(d, q), *qe = geost_fr_end(d, q);
      long *o = geost_fr_origin(d, r), *e = geost_fr_end(d, r);
      bool keep = true;
      for (int j = 0; j < k; j++) {
        o[j] = clamp_bound(wide(qo[j]) - t[j] - l[j]);
        e[j] = clamp_bound(wide(qe[j]) - t[j]);
        if (!useful_absolute_fr(d, r, x, j)) {
          keep = false;
          break;
        }
      }
      if (keep)
        *region = store_region(env, d, r, owner);
    }
  }
}

} // namespace

bool absolute_fr(VREnv *env, geost_data *d, worker *w, int object, long sid, int *region, geost_cont cont)
{
  d->current_object = object;
  d->current_sid = sid;
  const int first = geost_first_sbox(env, d, sid);
  if (first < 0)
    return false;
  if (bounds_fr(env, d, object, first, sid, region, cont))
    return true;
  compulsory_fr(env, d, object, first, sid, region);
  if ((d->opt & GEOST_LEX) != 0 && (d->object.lex_prev[object] != -1 || d->object.lex_next[object] != -1) &&
      absolute_lex_chain_fr(env, d, object, region, cont))
    return true;
  if ((d->opt & GEOST_TASK_INTERVALS) != 0 && geost_shape_fixed(d, object) &&
      absolute_fr_gti(env, d, w, object, sid, region, cont))
    return true;
  if ((d->opt & GEOST_PALLET_LOADING) != 0 && pl_absolute_fr(env, d, object, first, region, cont))
    return true;
  return false;
}

/* The origins lexicographically below the object's low vector and above
   its up vector: for each i, the points equal to the vector before i and
   beyond it at i. */
bool absolute_lex_chain_fr(VREnv *env, geost_data *d, int object, int *region, geost_cont cont)
{
  const int k = d->kdims;
  const dvar *x = geost_xdv(d, object, 0);
  for (int side = 0; side < 2; side++) {
    const long *v = side == 0 ? geost_low(d, object) : geost_up(d, object);
    for (int i = 0; i < k; i++) {
      const int r = *region;
      put_origin_box(d, x, r);
      long *o = geost_fr_origin(d, r), *e = geost_fr_end(d, r);
      for (int j = 0; j < i; j++)
        o[j] = e[j] = v[j];
      if (side == 0)
        e[i] = clamp_bound(wide(v[i]) - 1);
      else
        o[i] = clamp_bound(wide(v[i]) + 1);
      if (clip_all(d, r, x) && cont(env, d, region))
        return true;
    }
  }
  return false;
}

bool absolute_cont(VREnv *env, geost_data *d, int *region)
{
  *region = store_region(env, d, *region, d->current_object);
  return false;
}

bool inside_forbidden_cont(VREnv *, geost_data *, int *) { return false; }

bool useful_absolute_fr(geost_data *d, int fr, const dvar *origins, int j)
{
  long *o = geost_fr_origin(d, fr) + j, *e = geost_fr_end(d, fr) + j;
  const long lo = geost_vmin(origins + j), hi = geost_vmax(origins + j);
  if (*o < lo)
    *o = lo;
  if (*e > hi)
    *e = hi;
  return *e >= *o;
}

bool decomposable(const geost_data *d, int o) { return geost_shape_fixed(d, o); }
