/* geost_volume.cpp: volumes of geost (geost.h): shape volumes, the
 * volume option volume(V), the demand accounting of the consistency check
 * and the room checks after the ground compaction.
 *
 * A shape's volume is that of the union of its non-empty sboxes (an sbox
 * with a length 0 counts for nothing).  The front end refuses overlapping
 * sboxes within a shape, so the union is normally the plain sum; a shape
 * whose sboxes overlap (a State posted by hand) is measured on the grid
 * cut by the sbox boundaries.
 *
 * Arithmetic: a volume is an int64_t, exact up to GEOST_VOL_CAP (2^56,
 * above every 2-D volume) and held at the cap beyond; sums of volumes are
 * exact up to GEOST_SUM_CAP (2^62) and held there.  Both caps lie far
 * above every value a volume is compared with (V is at most 2^28 - 1, and
 * a room is used only while it fits 31 bits), so a held value decides
 * every test as the exact one would: a capped term alone exceeds what it
 * is compared with.
 *
 * Callers: geost.cpp (posting: shape_volume, compute_minmax_vol_sid; the
 * daemon: compute_minmax_vol_sid), geost_sweep.cpp (compute_minmax_vol_sid
 * after removing a shape), geost_run.cpp (volume_demand in the consistency
 * check, filter_volume, volume_after_compaction).
 */
#include "geost.h"

#include <algorithm>
#include <cassert>

#include "fd_qsort.h"

namespace {

/* a * b for volumes (a, b >= 0), held at the volume cap. */
inline std::int64_t vol_mul(std::int64_t a, std::int64_t b)
{
  if (a == 0 || b == 0)
    return 0;
  if (a > GEOST_VOL_CAP / b)
    return GEOST_VOL_CAP;
  return std::min(a * b, GEOST_VOL_CAP);
}

/* The last sbox of shape first + 1 (the sid sentinel stops the walk). */
int shape_end(const geost_data *d, int first)
{
  int e = first;
  while (d->shape.sid[e] == d->shape.sid[first])
    e++;
  return e;
}

/* Whether two non-empty sboxes of a shape share a cell. */
bool sboxes_overlap(const geost_data *d, int a, int b)
{
  const long *ta = geost_t(d, a), *la = geost_l(d, a), *tb = geost_t(d, b), *lb = geost_l(d, b);
  for (int j = 0; j < d->kdims; j++)
    if (static_cast<std::int64_t>(ta[j]) + la[j] <= tb[j] || static_cast<std::int64_t>(tb[j]) + lb[j] <= ta[j])
      return false;
  return true;
}

/* No two non-empty sboxes of the shape [first, end) share a cell. */
bool shape_disjoint(const geost_data *d, int first, int end)
{
  for (int a = first; a < end; a++) {
    if (geost_sbox_empty(d, a))
      continue;
    for (int b = a + 1; b < end; b++)
      if (!geost_sbox_empty(d, b) && sboxes_overlap(d, a, b))
        return false;
  }
  return true;
}

/* Whether intersection volumes of the shape may be summed sbox by sbox. */
bool shape_sums(const geost_data *d, int first)
{
  const std::int64_t sv = d->shape.svolume[first];
  if (sv != d->shape.tvolume[first])
    return false;
  return sv < GEOST_VOL_CAP || shape_disjoint(d, first, shape_end(d, first));
}

/* The part of sbox s, with its object's origin at xmin (bb >= 0), inside
   region bb; with bb = -1 the sbox's volume. */
std::int64_t clipped_volume(const geost_data *d, int s, int bb, const long *xmin)
{
  if (bb < 0)
    return d->shape.volume[s];
  const long *t = geost_t(d, s), *l = geost_l(d, s);
  const long *bo = geost_fr_origin(d, bb), *be = geost_fr_end(d, bb);
  std::int64_t v = 1;
  for (int j = 0; j < d->kdims; j++) {
    const std::int64_t o = static_cast<std::int64_t>(xmin[j]) + t[j];
    const std::int64_t a = std::max<std::int64_t>(o, bo[j]);
    const std::int64_t b = std::min<std::int64_t>(o + l[j] - 1, be[j]);
    if (a > b)
      return 0;
    v = vol_mul(v, b - a + 1);
  }
  return v;
}

/* The volume of the union of the sboxes [first, end), placed at xmin and
   cut to region bb (bb = -1: the sboxes alone, xmin unused), measured on
   the grid that the sbox boundaries cut the space into: a cell counts when
   some sbox covers its lower corner.  The boundary lists live in
   shape.boundaries (2 Sa entries per dimension). */
std::int64_t grid_volume(const geost_data *d, int first, int end, int bb, const long *xmin)
{
  const int k = d->kdims;
  assert(k <= GEOST_MAX_DIMS); /* the front end and the State check refuse more */
  const int row = 2 * d->nsboxes_allocated;
  int n[GEOST_MAX_DIMS], cur[GEOST_MAX_DIMS];
  for (int j = 0; j < k; j++) {
    long *list = d->shape.boundaries + j * row;
    int c = 0;
    for (int s = first; s < end; s++) {
      if (geost_sbox_empty(d, s))
        continue;
      const long t = geost_t(d, s)[j], l = geost_l(d, s)[j];
      if (bb < 0) {
        list[c++] = t;
        list[c++] = t + l;
        continue;
      }
      const std::int64_t o = static_cast<std::int64_t>(xmin[j]) + t;
      const std::int64_t lo = geost_fr_origin(d, bb)[j], hi = geost_fr_end(d, bb)[j];
      if (o + l - 1 < lo || hi < o)
        continue;
      list[c++] = static_cast<long>(std::max(o, lo));
      list[c++] = static_cast<long>(std::min(o + l, hi + 1));
    }
    if (c == 0)
      return 0;
    fd_qsort_asc_long1(c, list);
    int m = 1;
    for (int i = 1; i < c; i++)
      if (list[i] != list[m - 1])
        list[m++] = list[i];
    if (m < 2)
      return 0;
    n[j] = m;
    cur[j] = 0;
  }
  std::int64_t sum = 0;
  for (;;) {
    /* The cell whose lower corner is boundaries[j][cur[j]]. */
    bool covered = false;
    for (int s = first; s < end && !covered; s++) {
      if (geost_sbox_empty(d, s))
        continue;
      const long *t = geost_t(d, s), *l = geost_l(d, s);
      covered = true;
      for (int j = 0; j < k && covered; j++) {
        std::int64_t c = d->shape.boundaries[j * row + cur[j]];
        if (bb >= 0)
          c -= xmin[j];
        covered = t[j] <= c && c < static_cast<std::int64_t>(t[j]) + l[j];
      }
    }
    if (covered) {
      std::int64_t v = 1;
      for (int j = 0; j < k; j++) {
        const long *list = d->shape.boundaries + j * row;
        v = vol_mul(v, static_cast<std::int64_t>(list[cur[j] + 1]) - list[cur[j]]);
      }
      sum = std::min(geost_vol_add(sum, v), GEOST_VOL_CAP);
    }
    /* The odometer, the last dimension fastest. */
    int j = k - 1;
    while (j >= 0 && ++cur[j] == n[j] - 1) {
      cur[j] = 0;
      j--;
    }
    if (j < 0)
      return sum;
  }
}

/* Calls f(sid, first sbox) for every candidate shape of object o, in
   ascending order of shape id; values of the shape variable that name no
   shape are passed over.  A wide domain is walked through the shapes
   instead of its values. */
template <typename F> void for_each_shape(VREnv *env, const geost_data *d, int o, F f)
{
  dvar *sv = geost_sdv(d, o);
  const long lo = geost_vmin(sv), hi = geost_vmax(sv);
  const int S = d->nsboxes_posted;
  if (static_cast<std::int64_t>(hi) - lo < S) {
    DVITER it;
    dviter_init(&it, sv);
    while (!dviter_empty(&it)) {
      const TAGGED v = dviter_next_value_t(&it);
      if (!IsSmall(v))
        continue;
      const int first = geost_first_sbox(env, d, GetSmall(v));
      if (first >= 0)
        f(static_cast<long>(GetSmall(v)), first);
    }
    return;
  }
  for (int s = 0; s < S; s = shape_end(d, s)) {
    const long sid = d->shape.sid[s];
    if (sid >= lo && sid <= hi && dvar_contains_value_t(sv, MakeSmall_checked(sid)))
      f(sid, s);
  }
}

/* The volume of shape sid; 0 when sid names no shape. */
std::int64_t sid_volume(VREnv *env, const geost_data *d, long sid)
{
  const int first = geost_first_sbox(env, d, sid);
  return first < 0 ? 0 : d->shape.svolume[first];
}

inline std::int64_t min_volume(VREnv *env, const geost_data *d, int o)
{
  return sid_volume(env, d, d->object.min_vol_sid[o]);
}

inline std::int64_t max_volume(VREnv *env, const geost_data *d, int o)
{
  return sid_volume(env, d, d->object.max_vol_sid[o]);
}

/* Removes shape value sid of object o (never its last value); false when
   a variable shared with it became empty. */
bool remove_shape(VREnv *env, geost_data *d, worker *w, int o, long sid)
{
  dvar *sv = geost_sdv(d, o);
  if (dvar_prune_interval_t(env, sv, MakeSmall_checked(sid), MakeSmall_checked(sid), w) < 0)
    return false;
  d->object.flags[o] |= GEOST_DIRTY | GEOST_PRUNED;
  d->prunedsid = 1;
  compute_minmax_vol_sid(env, d, o);
  return geost_sync_cache(env, d, w, static_cast<int>(sv - d->dvars));
}

/* A lower bound of the part of object o (shape fixed, origins maybe not)
   inside region bb over all its placements: per sbox the product of its
   least overlaps with bb, summed when the shape's sboxes are disjoint,
   else the largest. */
std::int64_t least_part_inside(VREnv *env, const geost_data *d, int o, int bb)
{
  const int first = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o)));
  if (first < 0)
    return 0;
  const int end = shape_end(d, first);
  const bool sums = shape_sums(d, first);
  const long *bo = geost_fr_origin(d, bb), *be = geost_fr_end(d, bb);
  std::int64_t total = 0;
  for (int s = first; s < end; s++) {
    if (geost_sbox_empty(d, s))
      continue;
    const long *t = geost_t(d, s), *l = geost_l(d, s);
    std::int64_t v = 1;
    for (int j = 0; j < d->kdims && v > 0; j++) {
      const std::int64_t a = static_cast<std::int64_t>(geost_xmin(d, o, j)) + t[j];
      const std::int64_t b = static_cast<std::int64_t>(geost_xmax(d, o, j)) + t[j] + l[j] - 1;
      v = vol_mul(v, geost_min_overlap(bo[j], be[j], a, b, l[j]));
    }
    total = sums ? std::min(geost_vol_add(total, v), GEOST_VOL_CAP) : std::max(total, v);
  }
  return total;
}

} // namespace

std::int64_t intersection_volume(VREnv *env, geost_data *d, int bb, int object, long sid)
{
  const int first = geost_first_sbox(env, d, sid);
  if (first < 0)
    return 0;
  if (d->kdims == 0)
    return 1;
  if (bb < 0)
    return d->shape.svolume[first];
  const int end = shape_end(d, first);
  assert(d->kdims <= GEOST_MAX_DIMS);
  long xmin[GEOST_MAX_DIMS];
  for (int j = 0; j < d->kdims; j++)
    xmin[j] = geost_xmin(d, object, j);
  if (!shape_sums(d, first))
    return grid_volume(d, first, end, bb, xmin);
  std::int64_t v = 0;
  for (int s = first; s < end; s++)
    if (!geost_sbox_empty(d, s))
      v = std::min(geost_vol_add(v, clipped_volume(d, s, bb, xmin)), GEOST_VOL_CAP);
  return v;
}

void shape_volume(VREnv *, geost_data *d, int ix)
{
  const int end = shape_end(d, ix);
  std::int64_t total = 0;
  for (int s = ix; s < end; s++) {
    std::int64_t v = geost_sbox_empty(d, s) ? 0 : 1;
    for (int j = 0; j < d->kdims && v > 0; j++)
      v = vol_mul(v, geost_l(d, s)[j]);
    d->shape.volume[s] = v;
    total = std::min(geost_vol_add(total, v), GEOST_VOL_CAP);
  }
  d->shape.tvolume[ix] = total;
  if (d->kdims == 0)
    d->shape.svolume[ix] = 1;
  else if (shape_disjoint(d, ix, end))
    d->shape.svolume[ix] = total;
  else
    d->shape.svolume[ix] = grid_volume(d, ix, end, -1, nullptr);
}

std::int64_t min_intersection_volume(VREnv *env, geost_data *d, int bb, int object)
{
  std::int64_t best = GEOST_VOL_CAP;
  for_each_shape(env, d, object, [&](long sid, int first) {
    const std::int64_t v = bb < 0 ? d->shape.svolume[first] : intersection_volume(env, d, bb, object, sid);
    best = std::min(best, v);
  });
  return best;
}

void compute_minmax_vol_sid(VREnv *env, geost_data *d, int object)
{
  dvar *sv = geost_sdv(d, object);
  if (geost_fixed(sv)) {
    d->object.min_vol_sid[object] = d->object.max_vol_sid[object] = geost_vmin(sv);
    return;
  }
  long lo_sid = geost_vmin(sv), hi_sid = lo_sid;
  std::int64_t lo = -1, hi = -1;
  for_each_shape(env, d, object, [&](long sid, int first) {
    const std::int64_t v = d->shape.svolume[first];
    if (lo < 0 || v < lo) {
      lo = v;
      lo_sid = sid;
    }
    if (v > hi) {
      hi = v;
      hi_sid = sid;
    }
  });
  d->object.min_vol_sid[object] = lo_sid;
  d->object.max_vol_sid[object] = hi_sid;
}

/* V between rest_volume plus the least and plus the greatest total of the
   targets' shape volumes, and below the room unless objects may overlap;
   shapes whose volume cannot fit between V's bounds are removed. */
bool filter_volume(VREnv *env, geost_data *d, worker *w)
{
  dvar *vdv = d->volume_dvar;
  const int vc = static_cast<int>(vdv - d->dvars);
  /* The filters may have removed shapes since the extremes were taken. */
  for (int i = 0; i < d->ntargets; i++)
    compute_minmax_vol_sid(env, d, d->target[i]);
  /* The room bound holds only while the room is known exactly and objects
     do not overlap. */
  if (!(d->opt & GEOST_OVERLAP) && !d->overflow) {
    const int r = dvar_fix_interval_t(vdv, atom_inf, fd_from_order(d->target_avail + d->rest_volume));
    if (r < 0)
      return false;
    if (r > 0 && !geost_sync_cache(env, d, w, vc))
      return false;
  }
  std::int64_t slo = 0, shi = 0;
  for (int i = 0; i < d->ntargets; i++) {
    const int o = d->target[i];
    slo = geost_vol_add(slo, min_volume(env, d, o));
    shi = geost_vol_add(shi, max_volume(env, d, o));
  }
  std::int64_t vmin = geost_vmin(vdv), vmax = geost_vmax(vdv);
  /* F: the room between V's largest value and the least total; E: between
     the greatest total and V's least value. */
  std::int64_t F = vmax - d->rest_volume - slo;
  std::int64_t E = geost_vol_add(d->rest_volume, shi) - vmin;
  while (E >= 0 && F >= 0) {
    bool changed = false;
    if (!geost_fixed(vdv)) {
      const std::int64_t width = vmax - vmin;
      if (F < width) {
        if (dvar_fix_interval_t(vdv, fd_from_order(vmax - F), atom_sup) < 0 || !geost_sync_cache(env, d, w, vc))
          return false;
        E -= geost_vmin(vdv) - vmin;
        vmin = geost_vmin(vdv);
        vmax = geost_vmax(vdv);
        changed = true;
      } else if (E < width) {
        if (dvar_fix_interval_t(vdv, atom_inf, fd_from_order(vmin + E)) < 0 || !geost_sync_cache(env, d, w, vc))
          return false;
        F -= vmax - geost_vmax(vdv);
        vmin = geost_vmin(vdv);
        vmax = geost_vmax(vdv);
        changed = true;
      }
    }
    for (int i = 0; i < d->ntargets && E >= 0 && F >= 0; i++) {
      const int o = d->target[i];
      if (geost_shape_fixed(d, o))
        continue;
      const std::int64_t lo = min_volume(env, d, o), hi = max_volume(env, d, o);
      if (F < hi - lo) {
        /* The largest shape would take V beyond its largest value. */
        if (!remove_shape(env, d, w, o, d->object.max_vol_sid[o]))
          return false;
        E -= hi - max_volume(env, d, o);
        changed = true;
      } else if (E < hi - lo) {
        /* The smallest shape would leave V short of its least value. */
        if (!remove_shape(env, d, w, o, d->object.min_vol_sid[o]))
          return false;
        F -= min_volume(env, d, o) - lo;
        changed = true;
      }
    }
    if (!changed)
      return true;
    /* A shared variable may have moved V's bounds. */
    vmin = geost_vmin(vdv);
    vmax = geost_vmax(vdv);
  }
  return false;
}

void volume_demand(VREnv *env, geost_data *d, std::int64_t *total, std::int64_t *fixed)
{
  *total = 0;
  *fixed = 0;
  d->target_avail = 0;
  if (d->overflow)
    return;
  for (int i = 0; i < d->nobjects; i++) {
    const int o = d->target[i];
    if (!fr_intersects_object(env, d, 1, o))
      continue;
    std::int64_t demand;
    if (i < d->ntargets) {
      /* A target lies inside region 1 with one of its shapes. */
      demand = min_intersection_volume(env, d, -1, o);
    } else {
      /* A ground object takes its part inside region 1 from the targets. */
      demand = min_intersection_volume(env, d, 1, o);
      d->target_avail -= demand;
    }
    *total = geost_vol_add(*total, demand);
    if (geost_shape_fixed(d, o))
      *fixed = geost_vol_add(*fixed, demand);
  }
}

bool volume_after_compaction(VREnv *env, geost_data *d, worker *, int old_ntargets)
{
  if (!(d->opt & GEOST_VOLUME))
    return true;
  for (int i = d->ntargets; i < old_ntargets; i++) {
    const int o = d->target[i];
    compute_minmax_vol_sid(env, d, o);
    d->rest_volume = geost_vol_add(d->rest_volume, min_volume(env, d, o));
  }
  /* V is at least the volume of the objects placed; this also keeps
     rest_volume, which the State carries, a small integer. */
  if (d->rest_volume > geost_vmax(d->volume_dvar))
    return false;
  if (d->opt & GEOST_OVERLAP)
    return true;
  const int k = d->kdims;
  for (int i = 0; i < d->ntargets; i++)
    compute_minmax_vol_sid(env, d, d->target[i]);
  for (int dim = 0; dim < k; dim++) {
    /* The targets still free in dim fill region 2, their bounding box,
       beside the parts of everything else inside it. */
    bb_init(d, 2);
    std::int64_t demand = 0;
    for (int i = 0; i < d->ntargets; i++) {
      const int o = d->target[i];
      if (geost_shape_fixed(d, o) && geost_fixed(geost_xdv(d, o, dim)))
        continue;
      bb_add_object(env, d, 2, o);
      demand = geost_vol_add(demand, min_volume(env, d, o));
    }
    if (demand <= 0)
      continue;
    std::int64_t room = 1;
    for (int j = 0; j < k; j++) {
      const std::int64_t width =
          static_cast<std::int64_t>(geost_fr_end(d, 2)[j]) - geost_fr_origin(d, 2)[j] + 1;
      if (width <= 0) {
        room = 0;
        break;
      }
      room = room > GEOST_SUM_CAP / width ? GEOST_SUM_CAP : room * width;
    }
    if (room >= GEOST_SUM_CAP)
      continue; /* beyond every demand */
    std::int64_t taken = demand;
    for (int i = 0; i < d->nobjects && taken <= room; i++) {
      const int o = d->target[i];
      if (i < d->ntargets && !(geost_shape_fixed(d, o) && geost_fixed(geost_xdv(d, o, dim))))
        continue;
      /* At its origin minima an object that is not ground might cover more
         of region 2 than where it ends up: take its least part instead. */
      const std::int64_t part = object_is_ground(d, o) ? min_intersection_volume(env, d, 2, o)
                                                       : least_part_inside(env, d, o, 2);
      taken = geost_vol_add(taken, part);
    }
    if (taken > room)
      return false;
  }
  return true;
}
