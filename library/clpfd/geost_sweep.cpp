/* geost_sweep.cpp: the sweep-point filter of geost (geost.h): narrows
 * the bounds of an object's origins to the nearest points where it fits
 * and removes the candidate shapes that fit nowhere.
 *
 * For one object and one shape, the absolute forbidden regions are
 * produced into the region store (geost_absolute.cpp); a region that
 * covers the object's origin box in all dimensions but one is turned at
 * once into a hole of that dimension's domain.  Then, per dimension d, a
 * point c sweeps the origin box in lexicographic order d, d+1, ..., d-1
 * (d most significant) from the bound's witness: while c lies in a
 * forbidden region (a domain hole counts as one), the jump vector next
 * keeps, per coordinate, the least end + 1 of the regions met since that
 * coordinate last moved, and c advances like an odometer, least
 * significant coordinate first, to next.  The first point that fits is
 * the new bound and its witness; an odometer that overflows in all k
 * coordinates means the object does not fit anywhere.  The greatest
 * bound mirrors this downwards.
 *
 * Invariants the sweep relies on: a witness w of the least bound of d has
 * every point lexicographically (order d) before it infeasible, and every
 * region the sweep jumps by contains c, so next[j] > c[j] (min sweep) and
 * the point strictly advances; a region reported for a domain hole is
 * widened in the other dimensions to hold c even when c lies outside the
 * origin box (an old witness), since every point of it is outside the
 * domain anyway.  Bounds only tighten between a witness's making and its
 * use (the block reloads the stored witnesses after backtracking), so a
 * min witness's coordinate d is at most the bound; one beyond it cannot
 * vouch for the points before it, and the sweep then starts from the
 * corner of the origin box instead.
 *
 * Several candidate shapes: each shape is filtered on a copy of the
 * object in the virtual slot N, whose narrowings are kept apart; the
 * object keeps the union of their bounds, and for every dimension the
 * lexicographically least (greatest) of the copies' bound vectors as its
 * witness (accumulated in slot N + 1).
 *
 * Arithmetic: points and regions are plain longs; anything that adds 1 to
 * a region bound, or a length to an offset, is done in 64 bits and
 * saturated to the sentinels, which lie beyond every domain.  Bounds are
 * written back through fd_from_order.
 *
 * Callers: geost_run.cpp (filter_geost), later the hole and fix-all
 * reasoning (inside_forbidden, valid_witness, point_in_witness,
 * point_in_ground_object).
 */
#include "geost.h"

#include <cstring>

namespace {

using std::int64_t;

inline long saturate(int64_t v)
{
  return v > GEOST_PLUS_INF ? GEOST_PLUS_INF : v < GEOST_MINUS_INF ? GEOST_MINUS_INF : static_cast<long>(v);
}

/* Whether value v lies in the domain of the cache. */
inline bool in_domain(const dvar *x, long v)
{
  if (v < geost_vmin(x) || v > geost_vmax(x))
    return false;
  return dvar_contains_value_t(const_cast<dvar *>(x), MakeSmall_checked(static_cast<VR_INTEGER>(v)));
}

inline bool region_contains(const geost_data *d, int r, const long *p)
{
  const long *o = geost_fr_origin(d, r), *e = geost_fr_end(d, r);
  for (int j = 0; j < d->kdims; j++)
    if (p[j] < o[j] || p[j] > e[j])
      return false;
  return true;
}

/* Cache slot (0 the shape, 1 + j origin j) of real object o was narrowed:
   mark it and bring the other caches of a shared variable along; false
   when that empties a domain. */
bool note_narrowed(VREnv *env, geost_data *d, worker *w, int o, int slot)
{
  d->object.flags[o] |= GEOST_DIRTY | GEOST_PRUNED;
  if (slot > 0)
    d->pruneddim[slot - 1] = 1;
  return geost_sync_cache(env, d, w, static_cast<int>(geost_dv(d, o) + slot - d->dvars));
}

/* Stores point c as a witness, marking the coordinates that changed. */
void store_witness(geost_data *d, int o, long *wit, const long *c, bool mono)
{
  for (int j = 0; j < d->kdims; j++)
    if (wit[j] != c[j]) {
      wit[j] = c[j];
      if (mono) {
        d->pruneddim[j] = 1;
        d->object.flags[o] |= GEOST_DIRTY | GEOST_PRUNED;
      }
    }
}

/* Coordinate number i of the odometer of dimension dim, least significant
   first: dim - 1, dim - 2, ..., dim + 1, dim. */
inline int digit(int k, int dim, int i)
{
  int j = dim - 1 - i;
  return j < 0 ? j + k : j;
}

/* The sweep of object o with shape sid for the least (max_side false) or
   greatest origin in dimension dim: -1 no point fits, 0 the bound holds,
   1 it was narrowed. */
int sweep(VREnv *env, geost_data *d, worker *w, int o, long sid, int flag, int dim, bool max_side, bool mono)
{
  const int k = d->kdims;
  long *c = d->current, *nx = d->next;
  long *wit = max_side ? geost_maxwit(d, o, dim) : geost_minwit(d, o, dim);
  dvar *xd = geost_xdv(d, o, dim);
  /* A witness beyond the bound cannot stand for the points before it
     (the block lost track of the domain): restart from the corner. */
  const bool stale = max_side ? wit[dim] < geost_vmax(xd) : wit[dim] > geost_vmin(xd);
  for (int j = 0; j < k; j++)
    c[j] = stale ? (max_side ? geost_xmax(d, o, j) : geost_xmin(d, o, j)) : wit[j];
  /* The initial jumps: a coordinate may jump beyond its row only when
     every less significant coordinate of c starts its own row. */
  bool at = true;
  for (int i = 0; i < k; i++) {
    const int j = digit(k, dim, i);
    const long lo = geost_xmin(d, o, j), hi = geost_xmax(d, o, j);
    if (!max_side) {
      nx[j] = at ? hi + 1 : saturate(static_cast<int64_t>(c[j]) + 1);
      at = at && c[j] <= lo;
    } else {
      nx[j] = at ? lo - 1 : saturate(static_cast<int64_t>(c[j]) - 1);
      at = at && c[j] >= hi;
    }
  }
  int f;
  while (inside_forbidden(env, d, w, c, o, sid, flag, &f)) {
    const long *fo = geost_fr_origin(d, f), *fe = geost_fr_end(d, f);
    for (int j = 0; j < k; j++) {
      if (!max_side) {
        const long e = saturate(static_cast<int64_t>(fe[j]) + 1);
        if (e < nx[j])
          nx[j] = e;
      } else {
        const long b = saturate(static_cast<int64_t>(fo[j]) - 1);
        if (b > nx[j])
          nx[j] = b;
      }
    }
    int i = 0;
    for (; i < k; i++) {
      const int j = digit(k, dim, i);
      const long lo = geost_xmin(d, o, j), hi = geost_xmax(d, o, j);
      c[j] = nx[j];
      if (!max_side) {
        nx[j] = hi + 1;
        if (c[j] <= hi)
          break;
        c[j] = lo;
      } else {
        nx[j] = lo - 1;
        if (c[j] >= lo)
          break;
        c[j] = hi;
      }
    }
    if (i == k)
      return -1;
  }
  store_witness(d, o, wit, c, mono);
  const TAGGED b = fd_from_order(c[dim]);
  const int rc = max_side ? dvar_fix_interval_t(xd, atom_inf, b) : dvar_fix_interval_t(xd, b, atom_sup);
  if (rc < 0)
    return -1;
  if (rc == 0)
    return 0;
  if (mono && !note_narrowed(env, d, w, o, 1 + dim))
    return -1;
  return 1;
}

/* Object o becomes the virtual object v with its shape fixed to c. */
void copy_to_virtual(VREnv *, geost_data *d, int o, int v, TAGGED c)
{
  const int k = d->kdims;
  d->object.flags[v] = d->object.flags[o];
  d->object.oid[v] = d->object.oid[o];
  d->object.proc[v] = d->object.proc[o]; /* borrowed, never freed through v */
  std::memcpy(geost_dv(d, v), geost_dv(d, o), sizeof(dvar) * (k + 1));
  std::memcpy(d->object.minwit + v * k * k, d->object.minwit + o * k * k, sizeof(long) * k * k);
  std::memcpy(d->object.maxwit + v * k * k, d->object.maxwit + o * k * k, sizeof(long) * k * k);
  if (d->opt & GEOST_LEX) {
    d->object.lex_prev[v] = d->object.lex_prev[o];
    d->object.lex_next[v] = d->object.lex_next[o];
    if (d->object.lex_prev[o] != -1 || d->object.lex_next[o] != -1) {
      std::memcpy(geost_low(d, v), geost_low(d, o), sizeof(long) * k);
      std::memcpy(geost_up(d, v), geost_up(d, o), sizeof(long) * k);
    }
  }
  dvar_fix_interval_t(geost_sdv(d, v), c, c);
}

/* Object o with several candidate shapes: 0 nothing, 1 narrowed, 2 (or
   3) failure. */
int filter_polymorphic(VREnv *env, geost_data *d, worker *w, int o, bool ehp)
{
  const int k = d->kdims, v = d->nobjects, acc = d->nobjects + 1;
  dvar *s = geost_sdv(d, o);
  TAGGED dom = dvar_set(env, s, w);
  int code = 0;
  for (int dim = 0; dim < k; dim++) {
    long *amin = geost_minwit(d, acc, dim), *amax = geost_maxwit(d, acc, dim);
    for (int j = 0; j < k; j++) {
      amin[j] = GEOST_PLUS_INF;
      amax[j] = GEOST_MINUS_INF;
    }
  }
  long vmin[GEOST_MAX_DIMS], vmax[GEOST_MAX_DIMS];
  DVITER it;
  dviter_init(&it, s);
  while (!dviter_empty(&it)) {
    const TAGGED c = dviter_next_value_t(&it);
    const long sid = fd_order(c);
    copy_to_virtual(env, d, o, v, c);
    if (filter_object_for_shape(env, d, w, v, sid, ehp, false) < 0) {
      dom = fd_delete(env, w, dom, c);
      code |= 1;
      continue;
    }
    for (int j = 0; j < k; j++) {
      vmin[j] = geost_xmin(d, v, j);
      vmax[j] = geost_xmax(d, v, j);
    }
    for (int dim = 0; dim < k; dim++) {
      long *amin = geost_minwit(d, acc, dim), *amax = geost_maxwit(d, acc, dim);
      if (lex_le(k, vmin, amin, 0, 0, dim))
        std::memcpy(amin, vmin, sizeof(long) * k);
      if (lex_le(k, amax, vmax, 0, 0, dim))
        std::memcpy(amax, vmax, sizeof(long) * k);
    }
  }
  if (fd_is_empty(dom))
    return code | 2;
  const int rc = dvar_fix_set(env, s, dom, w);
  if (rc < 0)
    return code | 2;
  if (rc > 0) {
    if (!note_narrowed(env, d, w, o, 0))
      return code | 2;
    if (d->opt & GEOST_VOLUME)
      compute_minmax_vol_sid(env, d, o);
    code |= 1;
  }
  for (int dim = 0; dim < k; dim++) {
    const long *amin = geost_minwit(d, acc, dim), *amax = geost_maxwit(d, acc, dim);
    store_witness(d, o, geost_minwit(d, o, dim), amin, true);
    store_witness(d, o, geost_maxwit(d, o, dim), amax, true);
    const int r = dvar_fix_interval_t(geost_xdv(d, o, dim), fd_from_order(amin[dim]), fd_from_order(amax[dim]));
    if (r < 0)
      return code | 2;
    if (r > 0) {
      code |= 1;
      if (!note_narrowed(env, d, w, o, 1 + dim))
        return code | 2;
    }
  }
  return code;
}

/* Copies region f into slot q. */
void move_region(geost_data *d, int f, int q)
{
  const int k = d->kdims;
  d->fr.obj[q] = d->fr.obj[f];
  std::memmove(geost_fr_origin(d, q), geost_fr_origin(d, f), sizeof(long) * k);
  std::memmove(geost_fr_end(d, q), geost_fr_end(d, f), sizeof(long) * k);
}

/* The regions that cover o's origin box in every dimension but one cut
   their interval out of that dimension's domain and leave the store; a
   region covering the whole box means o cannot take this shape.  -1 on
   failure, else 0 or 1 (narrowed). */
int presweep(VREnv *env, geost_data *d, worker *w, int o, bool mono)
{
  const int k = d->kdims;
  int result = 0;
  bool failed = false;
  int q = d->fr.end_relative;
  for (int f = d->fr.end_relative; f < d->fr.end_absolute; f++) {
    const long *fo = geost_fr_origin(d, f), *fe = geost_fr_end(d, f);
    int inside = 0, open = -1;
    for (int j = 0; j < k; j++) {
      if (fo[j] <= geost_xmin(d, o, j) && geost_xmax(d, o, j) <= fe[j])
        inside++;
      else
        open = j;
    }
    if (inside == k) {
      failed = true;
      break;
    }
    if (inside == k - 1) {
      const int rc =
          dvar_prune_interval_t(env, geost_xdv(d, o, open), fd_from_order(fo[open]), fd_from_order(fe[open]), w);
      if (rc < 0) {
        failed = true;
        break;
      }
      if (rc > 0) {
        result = 1;
        if (mono && !note_narrowed(env, d, w, o, 1 + open)) {
          failed = true;
          break;
        }
      }
      continue;
    }
    if (q != f)
      move_region(d, f, q);
    q++;
  }
  d->fr.end_absolute = d->fr.top_of_stack = d->fr.round_robin = q;
  return failed ? -1 : result;
}

} // namespace

int filter_geost(VREnv *env, geost_data *d, worker *w, int ntodo, bool enable_hole_polymorphic)
{
  if (!(d->opt & GEOST_OVERLAP))
    all_relative_fr(env, d, false);
  if (ntodo <= 0)
    return 0;
  int code = 0;
  for (int i = 0; i < ntodo && code <= 1; i++) {
    const int o = d->target[i];
    if (geost_shape_fixed(d, o)) {
      const int rc =
          filter_object_for_shape(env, d, w, o, geost_vmin(geost_sdv(d, o)), enable_hole_polymorphic, true);
      code |= rc < 0 ? 2 : rc;
    } else {
      code |= filter_polymorphic(env, d, w, o, enable_hole_polymorphic);
    }
  }
  return code;
}

int filter_object_for_shape(VREnv *env, geost_data *d, worker *w, int object, long sid, bool enable_hole_polymorphic,
                            bool monomorphic)
{
  const int k = d->kdims;
  if (geost_first_sbox(env, d, sid) < 0)
    return -1;
  int result = 0;
  if ((d->opt & GEOST_VISAVIS) && d->slack == d->exact_slack) {
    result = visavis_prefilter(env, d, w, object, sid, monomorphic);
    if (result < 0)
      return -1;
  }
  int r = d->fr.end_relative;
  d->fr.end_absolute = r;
  /* true: the task-interval reasoning found the shape impossible here
     (it also stored a region over the whole origin box). */
  const bool impossible = absolute_fr(env, d, w, object, sid, &r, absolute_cont);
  d->fr.end_absolute = d->fr.top_of_stack = d->fr.round_robin = r;
  if (impossible)
    return -1;
  const int pre = presweep(env, d, w, object, monomorphic);
  if (pre < 0)
    return -1;
  result |= pre;
  bool valid = true;
  for (int dim = 0; dim < k && valid; dim++)
    valid = valid_witness(env, d, w, object, sid, enable_hole_polymorphic, geost_minwit(d, object, dim)) &&
            valid_witness(env, d, w, object, sid, enable_hole_polymorphic, geost_maxwit(d, object, dim));
  if (valid)
    return result;
  const int flag = enable_hole_polymorphic ? 1 : 0;
  bool swept = false;
  for (int dim = 0; dim < k; dim++) {
    dvar *x = geost_xdv(d, object, dim);
    if (geost_fixed(x)) {
      /* A fixed object is still checked once, at its one point. */
      if (swept || dim != k - 1)
        continue;
      const int rc = sweep(env, d, w, object, sid, flag, dim, true, monomorphic);
      if (rc < 0)
        return -1;
      result |= rc;
    } else {
      int rc = sweep(env, d, w, object, sid, flag, dim, false, monomorphic);
      if (rc < 0)
        return -1;
      result |= rc;
      if (!geost_fixed(x)) {
        rc = sweep(env, d, w, object, sid, flag, dim, true, monomorphic);
        if (rc < 0)
          return -1;
        result |= rc;
      }
    }
    swept = true;
  }
  return result;
}

bool inside_forbidden(VREnv *env, geost_data *d, worker *w, const long *point, int object, long sid, int flag,
                      int *region)
{
  const int k = d->kdims;
  for (int j = 0; j < k; j++) {
    dvar *x = geost_xdv(d, object, j);
    if (in_domain(x, point[j]))
      continue;
    /* The gap of x_j's domain around the point, everything else. */
    if (d->fr.top_of_stack >= d->nregions)
      expand_regions(env, d);
    const int t = d->fr.top_of_stack;
    long *fo = geost_fr_origin(d, t), *fe = geost_fr_end(d, t);
    for (int i = 0; i < k; i++) {
      const long lo = geost_xmin(d, object, i), hi = geost_xmax(d, object, i);
      fo[i] = point[i] < lo ? point[i] : lo;
      fe[i] = point[i] > hi ? point[i] : hi;
    }
    /* No value below (above): the predecessor (successor) is reported as
       -2^31 + 1 (2^31 - 1), so the gap starts at GEOST_HOLE_LO (ends at
       GEOST_HOLE_HI). */
    fo[j] = saturate(static_cast<int64_t>(dvar_predecessor_l(x, point[j])) + 1);
    fe[j] = saturate(static_cast<int64_t>(dvar_successor_l(x, point[j])) - 1);
    d->fr.obj[t] = object;
    *region = t;
    return true;
  }
  return point_in_some_fr(env, d, w, object, sid, flag, point, region);
}

bool point_in_some_fr(VREnv *env, geost_data *d, worker *w, int object, long sid, int flag, const long *point,
                      int *region)
{
  const int lo = d->fr.end_relative, hi = d->fr.end_absolute;
  const int n = hi - lo;
  if (n > 0) {
    int r = d->fr.round_robin;
    if (r < lo || r >= hi)
      r = lo;
    for (int i = 0; i < n; i++) {
      d->query_count++;
      if (region_contains(d, r, point)) {
        *region = r;
        d->fr.round_robin = r;
        return true;
      }
      if (++r == hi)
        r = lo;
    }
  }
  /* A point that would leave a hole nothing can fill. */
  if ((d->opt & GEOST_VISAVIS) && point_makes_hole(env, d, w, object, point, region))
    return true;
  if ((flag & 1) && geost_first_sbox(env, d, sid) >= 0 &&
      point_makes_hole_polymorphic(env, d, w, object, sid, point, region))
    return true;
  /* The rules: the first procedure that fires gives the region. */
  if (d->opt & GEOST_RULES)
    for (const geost_proc *p = d->object.proc[object]; p != nullptr; p = p->next)
      if (emulate_rule(env, d, p, object, sid, point, region))
        return true;
  return false;
}

bool valid_witness(VREnv *env, geost_data *d, worker *w, int object, long sid, bool enable_hole_polymorphic,
                   const long *point)
{
  for (int j = 0; j < d->kdims; j++)
    if (!in_domain(geost_xdv(d, object, j), point[j]))
      return false;
  int r;
  return !point_in_some_fr(env, d, w, object, sid, enable_hole_polymorphic ? 1 : 0, point, &r);
}

bool lex_le(int k, const long *u, const long *w, int tie1, int tie2, int d)
{
  for (int i = 0; i < k; i++) {
    int j = d + i;
    if (j >= k)
      j -= k;
    if (u[j] != w[j])
      return u[j] < w[j];
  }
  return tie2 >= tie1;
}

bool point_in_witness(VREnv *env, geost_data *d, const long *p, long sid, const long *origin)
{
  const int k = d->kdims;
  int s = geost_first_sbox(env, d, sid);
  if (s < 0)
    return false;
  for (; s < d->nsboxes_posted && d->shape.sid[s] == sid; s++) {
    const long *t = geost_t(d, s), *l = geost_l(d, s);
    int j = 0;
    for (; j < k; j++) {
      const int64_t lo = static_cast<int64_t>(origin[j]) + t[j];
      if (p[j] < lo || p[j] > lo + l[j] - 1)
        break;
    }
    if (j == k)
      return true;
  }
  return false;
}

bool point_in_ground_object(VREnv *env, geost_data *d, const long *p, int exception)
{
  const int k = d->kdims, n = d->nobjects;
  /* The virtual object stands for the object it copies. */
  const bool virt = exception >= n && exception < n + 2;
  long origin[GEOST_MAX_DIMS];
  for (int i = 0; i < n; i++) {
    const int o = d->target[i];
    if (o == exception || (virt && d->object.oid[o] == d->object.oid[exception]))
      continue;
    if (i < d->ntargets && !object_is_ground(d, o))
      continue;
    for (int j = 0; j < k; j++)
      origin[j] = geost_xmin(d, o, j);
    if (point_in_witness(env, d, p, geost_vmin(geost_sdv(d, o)), origin))
      return true;
  }
  return false;
}
