/* geost_fixall.cpp: the fix-all placement of geost (geost.h): when the
 * Fix variable of fixall(Fix, Patterns) is 1, every target is placed in
 * one go instead of being labeled from Prolog.
 *
 * The targets are placed in ascending object number.  Each non-ground
 * target takes the next pattern (cycling over the patterns): its shape
 * variable is fixed to its least or greatest value (entry 0), then its
 * origin to the first point, in the lexicographic order and directions of
 * the pattern's origin entries (the first entry most significant), that
 * lies in its domains and in no forbidden region.  A ground target takes
 * no pattern: its point is only checked against the others.
 *
 * Regions.  The relative regions (compulsory parts) of the objects ground
 * when the pass starts are built once (none with overlap(true)); the
 * objects placed since are added to them before the absolute regions of a
 * target are built.  The next target reuses those absolute regions when
 * it has the same shape and the same origin bounds; each object placed
 * meanwhile then adds its own regions for that shape directly, for every
 * pair of its sboxes and the next object's sboxes (sbox a at x, sbox b
 * of the next object: origins x + t_a - t_b - l_b + 1 .. x + t_a + l_a -
 * t_b - 1 per dimension), so that the two may meet in no pair.  Regions
 * that depend on the object itself (lex chains, task intervals) and the
 * check of a ground target are never reused.
 *
 * The search is the sweep of geost_sweep.cpp with a direction per
 * coordinate: while the point lies in a region (a hole of a domain counts
 * as one), the jump vector keeps per coordinate the nearest exit over
 * the regions met since that coordinate last moved, and the point moves
 * like an odometer, least significant coordinate first.  Invariant: every
 * point lexicographically between the start and the current point is
 * infeasible, so the first feasible point met is the first one.
 *
 * Start point.  The bound's witness (every point before it is infeasible)
 * when the pattern follows the witness's order and the witness lies in
 * the origin bounds, else the corner of the origin box.  Dominance: an
 * object whose shape is the same as that of the previous object of its
 * pattern (its dominator) and whose origin bounds (intervals) are the
 * same, starts just past where the dominator was placed, unless its own
 * start lies beyond that: every point the dominator skipped is infeasible
 * for it too (the regions only grew since, and the dominator itself now
 * covers its own place).  A dominator of another shape, or with other
 * bounds, gives no start: its infeasible points need not be infeasible
 * for this object, and the first feasible point would be missed.  No
 * dominance with lex chains, rules, task intervals or pallet loading
 * (their regions differ per object) nor with overlap(true).
 *
 * The caller runs the propagation loop once more after a pass that fixed
 * something: every check then sees the objects ground (the second pass
 * only checks each point).
 *
 * Arithmetic: points and region bounds are plain longs within +-2^30;
 * anything that adds a length or 1 is done in int64_t and saturated.
 *
 * Callers: geost_run.cpp (geost_propagate, when Fix is 1), geost.cpp
 * (checking and loading the order, the destructor).
 */
#include "geost.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fd_init.h"

namespace {

using std::int64_t;

constexpr int64_t REGION_LIMIT = int64_t(1) << 30;

inline long clamp_bound(int64_t v)
{
  return static_cast<long>(v < -REGION_LIMIT ? -REGION_LIMIT : v > REGION_LIMIT ? REGION_LIMIT : v);
}

inline long saturate(int64_t v)
{
  return v > GEOST_PLUS_INF ? GEOST_PLUS_INF : v < GEOST_MINUS_INF ? GEOST_MINUS_INF : static_cast<long>(v);
}

/* The pattern of one target, origin entries from the most significant:
   dim[i] the dimension, up[i] whether least values come first. */
struct pattern {
  int dim[GEOST_MAX_DIMS];
  bool up[GEOST_MAX_DIMS];
  bool shape_min;
};

void read_pattern(const geost_data *d, int fixix, pattern *p)
{
  const int *e = d->fixall.order + fixix;
  p->shape_min = e[0] < 0;
  for (int i = 0; i < d->kdims; i++) {
    const int v = e[i + 1];
    p->dim[i] = (v < 0 ? -v : v) - 2;
    p->up[i] = v < 0;
  }
}

/* The first bound (least or greatest) and the last of coordinate i. */
inline long first_of(const geost_data *d, int o, const pattern &p, int i)
{
  return p.up[i] ? geost_xmin(d, o, p.dim[i]) : geost_xmax(d, o, p.dim[i]);
}
inline long last_of(const geost_data *d, int o, const pattern &p, int i)
{
  return p.up[i] ? geost_xmax(d, o, p.dim[i]) : geost_xmin(d, o, p.dim[i]);
}
/* One step beyond the last value of coordinate i. */
inline long past_last(const geost_data *d, int o, const pattern &p, int i)
{
  return saturate(int64_t(last_of(d, o, p, i)) + (p.up[i] ? 1 : -1));
}
inline bool within(const pattern &p, int i, long v, long last) { return p.up[i] ? v <= last : v >= last; }

/* Whether point a comes strictly before point b in the pattern's order. */
bool before(const geost_data *d, const pattern &p, const long *a, const long *b)
{
  for (int i = 0; i < d->kdims; i++) {
    const int j = p.dim[i];
    if (a[j] != b[j])
      return p.up[i] ? a[j] < b[j] : a[j] > b[j];
  }
  return false;
}

/* Moves point c once to its jump vector nx, least significant coordinate
   first, carrying into the more significant ones; false when every
   coordinate wrapped (no point left). */
bool advance(const geost_data *d, int o, const pattern &p, long *c, long *nx)
{
  for (int i = d->kdims - 1; i >= 0; i--) {
    const int j = p.dim[i];
    c[j] = nx[j];
    nx[j] = past_last(d, o, p, i);
    if (within(p, i, c[j], last_of(d, o, p, i)))
      return true;
    c[j] = first_of(d, o, p, i);
  }
  return false;
}

/* The start point (current) and its jump vector (next) of object o. */
void prune_fixall(geost_data *d, int o, int fixix, const pattern &p)
{
  const int k = d->kdims;
  long *c = d->current, *nx = d->next;
  const long *wit = nullptr;
  if (fixall_can_use_witness(d, o, fixix, &wit))
    for (int j = 0; j < k && wit != nullptr; j++)
      if (wit[j] < geost_xmin(d, o, j) || wit[j] > geost_xmax(d, o, j))
        wit = nullptr; /* the bounds moved past it: the corner instead */
  /* A coordinate may jump beyond its row only when every less significant
     coordinate starts at its first value. */
  bool at = true;
  for (int i = k - 1; i >= 0; i--) {
    const int j = p.dim[i];
    const long first = first_of(d, o, p, i);
    c[j] = wit != nullptr ? wit[j] : first;
    nx[j] = at ? past_last(d, o, p, i) : saturate(int64_t(c[j]) + (p.up[i] ? 1 : -1));
    at = at && (p.up[i] ? c[j] <= first : c[j] >= first);
  }
}

/* Whether the object's origin domains are intervals. */
bool interval_domains(const geost_data *d, int o)
{
  for (int j = 0; j < d->kdims; j++) {
    const dvar *x = geost_xdv(d, o, j);
    if (!geost_fixed(x) && dvar_interval_count(const_cast<dvar *>(x)) != 1)
      return false;
  }
  return true;
}

/* The dominance start of object o (see the head of the file); false when
   o cannot be placed at all. */
bool bump_fixall(VREnv *env, geost_data *d, int o, long sid, const pattern &p)
{
  const int k = d->kdims;
  const int dom = d->fixall.dom[o];
  if (dom < 0)
    return true;
  const long dsid = geost_vmin(geost_sdv(d, dom));
  const int first = geost_first_sbox(env, d, sid), dfirst = geost_first_sbox(env, d, dsid);
  if (first < 0 || dfirst < 0)
    return true;
  if (dsid != sid && !(is_shape_included(d, dfirst, first) && is_shape_included(d, first, dfirst)))
    return true;
  const long *dlo = d->fixall.lo + dom * k, *dhi = d->fixall.hi + dom * k;
  for (int j = 0; j < k; j++)
    if (dlo[j] != geost_xmin(d, o, j) || dhi[j] != geost_xmax(d, o, j))
      return true;
  const long *dstart = d->fixall.start + dom * k, *dup = d->fixall.jump + dom * k;
  if (before(d, p, d->current, dstart))
    return true;
  long cand[GEOST_MAX_DIMS], cnext[GEOST_MAX_DIMS];
  const long *td = geost_t(d, dfirst), *ld = geost_l(d, dfirst), *to = geost_t(d, first), *lo = geost_l(d, first);
  for (int i = 0; i < k; i++) {
    const int j = p.dim[i];
    const long xd = geost_xmin(d, dom, j);
    cand[j] = xd;
    if (p.up[i])
      cnext[j] = std::min(dup[j], saturate(int64_t(xd) + td[j] + ld[j] - to[j]));
    else
      cnext[j] = std::max(dup[j], saturate(int64_t(xd) + td[j] - to[j] - lo[j]));
  }
  if (!advance(d, o, p, cand, cnext))
    return false;
  if (before(d, p, cand, d->current)) /* its own start lies beyond */
    return true;
  std::memcpy(d->current, cand, sizeof(long) * k);
  std::memcpy(d->next, cnext, sizeof(long) * k);
  return true;
}

/* The sweep from current: true with current the first feasible point. */
bool sweep_fixall(VREnv *env, geost_data *d, worker *w, int o, long sid, const pattern &p)
{
  const int k = d->kdims;
  long *c = d->current, *nx = d->next;
  int f;
  while (inside_forbidden(env, d, w, c, o, sid, 0, &f)) {
    const long *fo = geost_fr_origin(d, f), *fe = geost_fr_end(d, f);
    for (int i = 0; i < k; i++) {
      const int j = p.dim[i];
      if (p.up[i])
        nx[j] = std::min(nx[j], saturate(int64_t(fe[j]) + 1));
      else
        nx[j] = std::max(nx[j], saturate(int64_t(fo[j]) - 1));
    }
    if (!advance(d, o, p, c, nx))
      return false;
  }
  return true;
}

/* The absolute regions of object o with shape sid from end_relative on,
   after adding the relative regions of the objects placed since the last
   build; false when the task intervals found the shape impossible. */
bool build_regions(VREnv *env, geost_data *d, worker *w, int o, long sid, int *last_placed, int nplaced)
{
  if (!(d->opt & GEOST_OVERLAP))
    for (; *last_placed < nplaced; (*last_placed)++)
      relative_fr(env, d, d->fixall.placed[*last_placed], &d->fr.end_relative, relative_cont);
  *last_placed = nplaced;
  int r = d->fr.end_relative;
  d->fr.end_absolute = d->fr.top_of_stack = d->fr.round_robin = r;
  const bool impossible = absolute_fr(env, d, w, o, sid, &r, absolute_cont);
  d->fr.end_absolute = d->fr.top_of_stack = d->fr.round_robin = r;
  return !impossible;
}

/* Object o was placed with shape sid at its origin: its regions for the
   next object of the same shape and origin bounds lo..hi (every pair of
   sboxes), kept with the absolute regions. */
void add_placed_regions(VREnv *env, geost_data *d, int o, long sid, const long *lo, const long *hi)
{
  const int k = d->kdims;
  const int first = geost_first_sbox(env, d, sid);
  if (first < 0)
    return;
  for (int a = first; d->shape.sid[a] == sid; a++) {
    if (geost_sbox_empty(d, a))
      continue;
    for (int b = first; d->shape.sid[b] == sid; b++) {
      if (geost_sbox_empty(d, b))
        continue;
      const int r = d->fr.end_absolute;
      long *ro = geost_fr_origin(d, r), *re = geost_fr_end(d, r);
      const long *ta = geost_t(d, a), *la = geost_l(d, a), *tb = geost_t(d, b), *lb = geost_l(d, b);
      bool keep = true;
      for (int j = 0; j < k && keep; j++) {
        const int64_t x = geost_xmin(d, o, j);
        ro[j] = std::max(lo[j], clamp_bound(x + ta[j] - tb[j] - lb[j] + 1));
        re[j] = std::min(hi[j], clamp_bound(x + ta[j] + la[j] - tb[j] - 1));
        keep = ro[j] <= re[j];
      }
      if (keep)
        d->fr.end_absolute = store_region(env, d, r, o);
    }
  }
  d->fr.top_of_stack = d->fr.round_robin = d->fr.end_absolute;
}

/* Cache slot (0 the shape, 1 + j origin j) of object o fixed to v: false
   on failure. */
bool fix_slot(VREnv *env, geost_data *d, worker *w, int o, int slot, long v)
{
  dvar *x = geost_dv(d, o) + slot;
  const TAGGED t = fd_from_order(v);
  const int rc = dvar_fix_interval_t(x, t, t);
  if (rc < 0)
    return false;
  if (rc == 0)
    return true;
  d->object.flags[o] |= GEOST_DIRTY | GEOST_PRUNED;
  if (slot == 0)
    d->prunedsid = 1;
  else
    d->pruneddim[slot - 1] = 1;
  return geost_sync_cache(env, d, w, static_cast<int>(x - d->dvars));
}

void alloc_arrays(VREnv *env, geost_data *d)
{
  const std::size_t n = static_cast<std::size_t>(std::max(d->nobjects, 1));
  const std::size_t nk = n * static_cast<std::size_t>(d->kdims);
  const std::size_t bytes = 4 * nk * sizeof(long) + 3 * n * sizeof(int);
  char *p = static_cast<char *>(fd_malloc(env, bytes));
  d->fixall.arrays = p;
  d->fixall.start = reinterpret_cast<long *>(p);
  d->fixall.jump = d->fixall.start + nk;
  d->fixall.lo = d->fixall.jump + nk;
  d->fixall.hi = d->fixall.lo + nk;
  d->fixall.seq = reinterpret_cast<int *>(d->fixall.hi + nk);
  d->fixall.placed = d->fixall.seq + n;
  d->fixall.dom = d->fixall.placed + n;
}

} // namespace

void fixall_load(VREnv *env, geost_data *d, TAGGED t)
{
  const int k = d->kdims, k1 = k + 1;
  std::vector<long> v;
  for (t = deref(t); IsList(t); t = deref(TagToLST(t)[1]))
    v.push_back(GetSmall(deref(TagToLST(t)[0])));
  /* Every pattern: the shape first, then each origin once. */
  bool ok = !v.empty() && v.size() % static_cast<std::size_t>(k1) == 0;
  std::vector<char> seen(static_cast<std::size_t>(k1) + 1);
  for (std::size_t b = 0; ok && b < v.size(); b += static_cast<std::size_t>(k1)) {
    std::fill(seen.begin(), seen.end(), 0);
    for (int i = 0; ok && i < k1; i++) {
      const long e = v[b + static_cast<std::size_t>(i)];
      const long a = e < 0 ? -e : e;
      ok = a >= 1 && a <= k1 && (i == 0) == (a == 1) && !seen[static_cast<std::size_t>(a)]++;
    }
  }
  if (!ok) {
    v.clear();
    for (int i = 1; i <= k1; i++)
      v.push_back(-i);
  }
  const int n = static_cast<int>(v.size());
  d->fixall.norder = n;
  d->fixall.order = static_cast<int *>(fd_malloc(env, static_cast<std::size_t>(n) * sizeof(int)));
  d->fixall.memo = static_cast<int *>(fd_malloc(env, static_cast<std::size_t>(n / k1) * sizeof(int)));
  for (int i = 0; i < n; i++)
    d->fixall.order[i] = static_cast<int>(v[static_cast<std::size_t>(i)]);
  for (int i = 0; i < n / k1; i++)
    d->fixall.memo[i] = -1;
}

void fixall_free(VREnv *env, geost_data *d)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  void *a[] = {d->fixall.order, d->fixall.memo, d->fixall.arrays};
  for (void *p : a)
    if (p != nullptr)
      api->pVR_free(p);
  d->fixall.order = d->fixall.memo = nullptr;
  d->fixall.arrays = nullptr;
}

bool fixall_can_use_witness(const geost_data *d, int object, int fixix, const long **witness)
{
  const int k = d->kdims;
  const int *e = d->fixall.order + fixix + 1;
  const int d0 = (e[0] < 0 ? -e[0] : e[0]) - 2;
  for (int i = 1; i < k; i++) {
    const int dim = (e[i] < 0 ? -e[i] : e[i]) - 2;
    if (dim != (d0 + i) % k || (e[i] < 0) != (e[0] < 0))
      return false;
  }
  *witness = e[0] < 0 ? geost_minwit(d, object, d0) : geost_maxwit(d, object, d0);
  return true;
}

bool is_shape_included(const geost_data *d, int domsbox, int objsbox)
{
  const long dsid = d->shape.sid[domsbox], osid = d->shape.sid[objsbox];
  int a = domsbox, b = objsbox;
  for (; d->shape.sid[a] == dsid && d->shape.sid[b] == osid; a++, b++)
    if (!geost_included(d, b, a))
      return false;
  return d->shape.sid[a] != dsid && d->shape.sid[b] != osid;
}

int fixall_geost(VREnv *env, geost_data *d, worker *w)
{
  const int k = d->kdims, k1 = k + 1;
  if (d->fixall.order == nullptr || d->fixall.norder < k1)
    return -1; /* never: the order is loaded when posted */
  if (d->fixall.arrays == nullptr)
    alloc_arrays(env, d);
  const bool overlap = (d->opt & GEOST_OVERLAP) != 0;
  const bool memo = (d->opt & (GEOST_LEX | GEOST_PALLET_LOADING | GEOST_RULES | GEOST_TASK_INTERVALS)) == 0 && !overlap;
  /* Regions of a build that depend on the object itself are not reused. */
  const bool reusable = (d->opt & (GEOST_LEX | GEOST_TASK_INTERVALS)) == 0;
  const int npatterns = d->fixall.norder / k1;
  if (memo)
    for (int i = 0; i < npatterns; i++)
      d->fixall.memo[i] = -1;
  if (!overlap)
    all_relative_fr(env, d, true);
  else
    d->fr.end_relative = d->fr.end_absolute = d->fr.top_of_stack = d->fr.round_robin = d->fr.end_bb;

  const int nt = d->ntargets;
  int *seq = d->fixall.seq;
  std::memcpy(seq, d->target, sizeof(int) * static_cast<std::size_t>(nt));
  std::sort(seq, seq + nt);

  long dommin[GEOST_MAX_DIMS], dommax[GEOST_MAX_DIMS];
  long last_sid = GEOST_MINUS_INF;
  bool built = false; /* the absolute regions may serve the next target */
  int fixix = 0, nplaced = 0, last_placed = 0;
  bool changed = false;
  pattern p;
  for (int i = 0; i < nt; i++) {
    const int o = seq[i];
    d->object.flags[o] |= GEOST_DIRTY | GEOST_PRUNED;
    const bool ground = object_is_ground(d, o);
    long sid;
    if (ground) {
      sid = geost_vmin(geost_sdv(d, o));
    } else {
      read_pattern(d, fixix, &p);
      const dvar *sv = geost_sdv(d, o);
      sid = p.shape_min ? geost_vmin(sv) : geost_vmax(sv);
      if (!fix_slot(env, d, w, o, 0, sid))
        return -1;
      if (d->opt & GEOST_VOLUME)
        compute_minmax_vol_sid(env, d, o);
    }
    if (geost_first_sbox(env, d, sid) < 0)
      return -1;

    bool reuse = built && !ground && reusable && sid == last_sid;
    for (int j = 0; j < k && reuse; j++)
      reuse = geost_xmin(d, o, j) == dommin[j] && geost_xmax(d, o, j) == dommax[j];
    if (!reuse) {
      if (!build_regions(env, d, w, o, sid, &last_placed, nplaced))
        return -1;
      for (int j = 0; j < k; j++) {
        dommin[j] = geost_xmin(d, o, j);
        dommax[j] = geost_xmax(d, o, j);
      }
      last_sid = sid;
      /* A ground object's build misses its own regions. */
      built = !ground;
    }

    if (ground) {
      for (int j = 0; j < k; j++)
        d->current[j] = geost_xmin(d, o, j);
      int f;
      if (inside_forbidden(env, d, w, d->current, o, sid, 0, &f))
        return -1;
      continue;
    }

    prune_fixall(d, o, fixix, p);
    const bool memoize = memo && interval_domains(d, o);
    long *lo = d->fixall.lo + o * k, *hi = d->fixall.hi + o * k;
    for (int j = 0; j < k; j++) {
      lo[j] = geost_xmin(d, o, j);
      hi[j] = geost_xmax(d, o, j);
    }
    const int pat = fixix / k1;
    if (memoize) {
      d->fixall.dom[o] = d->fixall.memo[pat];
      d->fixall.memo[pat] = o;
      std::memcpy(d->fixall.start + o * k, d->current, sizeof(long) * k);
      if (!bump_fixall(env, d, o, sid, p))
        return -1;
    } else if (memo) {
      d->fixall.memo[pat] = -1;
    }
    if (!sweep_fixall(env, d, w, o, sid, p))
      return -1;
    if (memoize)
      std::memcpy(d->fixall.jump + o * k, d->next, sizeof(long) * k);
    for (int j = 0; j < k; j++) {
      const long v = d->current[j]; /* a fixing may move the point's store */
      if (!fix_slot(env, d, w, o, 1 + j, v))
        return -1;
    }
    changed = true;
    d->fixall.placed[nplaced++] = o;
    if (built && reusable && !overlap)
      add_placed_regions(env, d, o, sid, dommin, dommax);
    fixix += k1;
    if (fixix >= d->fixall.norder)
      fixix = 0;
  }
  if ((d->opt & GEOST_VOLUME) && !filter_volume(env, d, w))
    return -1;
  return changed ? 1 : 0;
}
