/* geost_avoid_holes.cpp: the hole avoidance of geost at the first check
 * (option visavis_init): origins that would leave a gap no object can
 * fill, between an sbox and a border of region 1 or on both sides of an
 * sbox, are removed once, before the first sweep.
 *
 * Three reasonings, in this order (init_avoid_holes):
 *  - gaps at the borders, for every object of fixed shape, every sbox and
 *    dimension: the gap between the sbox and the border must be fillable
 *    by the other fixed-shape objects (visavis_fill) up to the slack, and
 *    with the longest-hole tables its width must admit a strip as long as
 *    the sbox;
 *  - with every shape fixed and no slack, the shortest sbox that can touch
 *    a border must have its far face covered by sboxes that can start
 *    right after it (init_avoid_holes_border);
 *  - with every shape fixed, in two dimensions, an sbox leaving gaps e1
 *    and e2 on both sides (the middle reasoning): its faces must be
 *    covered, the gaps filled, and what cannot enter the gaps must find
 *    room above and below the sbox's band.
 *
 * Invariants.  Every removal is of a value no solution takes: the
 * reasonings count what may fill a space generously (an sbox counted
 * twice, an object in two places) and what must go somewhere sparingly.
 * Step 2 needs the cells of region 1 and the objects in a one-to-one
 * account: it runs only at the first check with every object a target (so
 * region 1 holds every object) and every shape made of pairwise disjoint
 * sboxes (a shape whose sboxes overlap could cover a face from inside the
 * sbox itself, and its sboxes' areas would add up to more than it
 * covers).  A negative slack from a longest-hole lookup (the free area
 * cannot pay for the rest of region 1) is no bound here, never a pruning.
 *
 * Cost.  The walks go over origin values and gap widths (at most the
 * extent of region 1) times the sboxes of all objects; a work budget
 * (AH_BUDGET units: a position or gap width walked, an sbox visited, a
 * table lookup; a visavis_fill call counts as many units as there are
 * sboxes) bounds the whole first-check pass on large regions: when it runs
 * out the reasoning stops, keeping the removals made so far (each of them
 * sound on its own).
 *
 * Arithmetic: coordinates below 2^28 in magnitude, extents and gaps in
 * 64 bits; areas and volumes are int64_t.
 *
 * Callers: geost_run.cpp (geost_init, first check); geost.cpp (the
 * destructor, geost_avoid_holes_free).
 */
#include "geost.h"

#include <algorithm>
#include <cstring>

#include "fd_init.h"

namespace {

using std::int64_t;

/* Units of work allowed for one first check (see above). */
constexpr int64_t AH_BUDGET = int64_t(2) << 20;

/* What every reasoning of the pass shares.  Region 1's bounds are copied:
   the region store may grow (and move) while the scratch slots are used. */
struct ah_ctx {
  VREnv *env;
  geost_data *d;
  worker *w;
  int k;
  int64_t slack;
  bool lh;  /* the longest-hole tables are there (two dimensions) */
  bool pc;  /* option parconflict */
  int64_t budget;
  int *sfirst, *send; /* [N] each object's sboxes, once the arrays are there */
  long r1o[GEOST_MAX_DIMS], r1e[GEOST_MAX_DIMS];
  int64_t ext[GEOST_MAX_DIMS];
};

bool out_of_budget(ah_ctx &c, int64_t cost)
{
  c.budget -= cost;
  return c.budget < 0;
}

inline bool in_domain(const dvar *x, int64_t v)
{
  if (v < geost_vmin(x) || v > geost_vmax(x))
    return false;
  return dvar_contains_value_t(const_cast<dvar *>(x), MakeSmall_checked(static_cast<VR_INTEGER>(v)));
}

/* The first sbox of object o's shape (the shape variable's minimum), -1
   when there is none; *end one past its last.  From the table made with
   the middle reasoning's arrays when there is one; every call counts as
   one unit of work. */
int shape_of(ah_ctx &c, int o, int *end)
{
  const geost_data *d = c.d;
  c.budget--;
  if (c.sfirst != nullptr) {
    *end = c.send[o];
    return c.sfirst[o];
  }
  const int first = geost_first_sbox(c.env, d, geost_vmin(geost_sdv(d, o)));
  int e = first;
  if (first >= 0)
    while (e < d->nsboxes_posted && d->shape.sid[e] == d->shape.sid[first])
      e++;
  *end = e;
  return first;
}

/* The volume of sbox s over its length in dim: its cross-section. */
int64_t cross_section(const geost_data *d, int s, int dim)
{
  const long *l = geost_l(d, s);
  int64_t v = 1;
  for (int j = 0; j < d->kdims; j++)
    if (j != dim)
      v *= l[j];
  return v;
}

/* Removes a .. b from object o's origin in dim: -1 when the domain became
   empty, 1 when something was removed, else 0. */
int prune(ah_ctx &c, int o, int dim, int64_t a, int64_t b)
{
  geost_data *d = c.d;
  const int r = dvar_prune_interval_t(c.env, geost_xdv(d, o, dim), fd_from_order(a), fd_from_order(b), c.w);
  if (r < 0)
    return -1;
  if (r == 0)
    return 0;
  d->object.flags[o] |= GEOST_DIRTY | GEOST_PRUNED;
  d->pruneddim[dim] = 1;
  if (!geost_sync_cache(c.env, d, c.w, static_cast<int>(geost_xdv(d, o, dim) - d->dvars)))
    return -1;
  return 1;
}

/* Removes the two single values v1 and v2; the codes of prune. */
int prune_values(ah_ctx &c, int o, int dim, int64_t v1, int64_t v2)
{
  int code = 0;
  for (const int64_t v : {v1, v2}) {
    const int r = prune(c, o, dim, v, v);
    if (r < 0)
      return r;
    code |= r;
  }
  return code;
}

/* ---- Gaps at the borders (every fixed shape) ---- */

/* Whether the gap in slot vav (extents size, g wide in dim, cross-section
   cs) beside sbox s of object o can be filled: the strip test of the
   longest-hole tables, then visavis_fill against the slack. */
bool border_gap_fillable(ah_ctx &c, int vav, const long *size, int dim, int o, int s, int64_t g, int64_t cs)
{
  geost_data *d = c.d;
  if (c.lh) {
    const int other = dim ^ 1;
    if (get_longest_hole(c.env, d, other, c.slack, static_cast<long>(g), false) < geost_l(d, s)[other])
      return false;
  }
  const int64_t vol = g * cs;
  int64_t mn = 0, mx = 0;
  /* Every object (at the first check they are all targets): an object
     left out could only make the gap look emptier than it is. */
  visavis_fill(c.env, d, vav, size, dim, o, s, true, &mn, &mx, vol);
  return mn <= vol && vol - mx <= c.slack;
}

/* The border walks of sbox s of object o in dim; a pruning code. */
int border_gaps(ah_ctx &c, int o, int s, int dim)
{
  geost_data *d = c.d;
  const int k = c.k;
  const long *t = geost_t(d, s), *l = geost_l(d, s);
  const int64_t cs = cross_section(d, s, dim);
  if (cs <= 0 || l[dim] <= 0)
    return 0;
  /* Gaps below gap_min hold at most slack cells: never tested. */
  const int64_t gap_min = c.slack >= 0 ? (cs == 1 ? c.slack + 1 : c.slack / cs + 1) : (c.slack + 1) / cs;
  const int64_t lo_gap_min = std::max<int64_t>(gap_min, 1);
  const int vav = d->fr.end_bb;
  long size[GEOST_MAX_DIMS];
  for (int j = 0; j < k; j++)
    size[j] = l[j];
  auto set_vav = [&](int64_t from, int64_t to) {
    long *vo = geost_fr_origin(d, vav), *ve = geost_fr_end(d, vav);
    for (int j = 0; j < k; j++) {
      vo[j] = c.r1o[j];
      ve[j] = c.r1e[j];
    }
    vo[dim] = static_cast<long>(from);
    ve[dim] = static_cast<long>(to);
  };
  dvar *x = geost_xdv(d, o, dim);
  int code = 0;
  /* Lower border: the gap r1o .. v + t - 1. */
  const int64_t base = int64_t{c.r1o[dim]} - t[dim];
  for (int64_t v = dvar_successor_l(x, static_cast<long>(base + lo_gap_min - 1)); v < GEOST_PLUS_INF;
       v = dvar_successor_l(x, static_cast<long>(v))) {
    const int64_t g = v - base;
    if (g > c.ext[dim])
      break;
    if (out_of_budget(c, d->nobjects * int64_t{d->max_nsboxes} + 1))
      return code;
    set_vav(c.r1o[dim], c.r1o[dim] + g - 1);
    size[dim] = static_cast<long>(g);
    if (!border_gap_fillable(c, vav, size, dim, o, s, g, cs)) {
      const int r = prune(c, o, dim, v, v);
      if (r < 0)
        return r;
      code |= r;
    }
  }
  /* Upper border: the gap v + t + l .. r1e, ascending v (shrinking gaps). */
  for (int64_t v = dvar_successor_l(x, static_cast<long>(geost_vmin(x) - 1)); v < GEOST_PLUS_INF;
       v = dvar_successor_l(x, static_cast<long>(v))) {
    const int64_t g = int64_t{c.r1e[dim]} - l[dim] - t[dim] - v + 1;
    if (g < lo_gap_min)
      break;
    if (out_of_budget(c, d->nobjects * int64_t{d->max_nsboxes} + 1))
      return code;
    if (g > c.ext[dim])
      continue;
    set_vav(v + t[dim] + l[dim], c.r1e[dim]);
    size[dim] = static_cast<long>(g);
    if (!border_gap_fillable(c, vav, size, dim, o, s, g, cs)) {
      const int r = prune(c, o, dim, v, v);
      if (r < 0)
        return r;
      code |= r;
    }
  }
  return code;
}

/* ---- The shortest sbox at a border (no slack, every shape fixed) ---- */

/* The border leftp (else the upper one) of every dimension: while the
   single shortest sbox that can touch it cannot have its far face covered
   by the sboxes that can start right after it, its border position goes.
   With no slack every cell of region 1 is covered; a cell on that face is
   covered by an sbox starting right after it (anything starting earlier
   would overlap it), whose face lies inside its face (a wider one would
   leave a border cell beside it that only a longer border sbox could
   cover, through it). */
int init_avoid_holes_border(ah_ctx &c, bool leftp)
{
  geost_data *d = c.d;
  const int n = d->nobjects;
  int code = 0;
  for (int dim = 0; dim < c.k; dim++) {
    for (;;) {
      if (out_of_budget(c, int64_t{n} * d->max_nsboxes * 2 + 1))
        return code;
      int64_t lsmall = INT64_MAX;
      int osmall = -1, ssmall = -1, count = 0;
      for (int i = 0; i < n; i++) {
        const int o = d->target[i];
        int end;
        const int first = shape_of(c, o, &end);
        for (int s = first; first >= 0 && s < end; s++) {
          if (geost_sbox_empty(d, s))
            continue;
          const long *t = geost_t(d, s), *l = geost_l(d, s);
          const int64_t at = leftp ? int64_t{c.r1o[dim]} - t[dim] : int64_t{c.r1e[dim]} - l[dim] - t[dim] + 1;
          if (!in_domain(geost_xdv(d, o, dim), at))
            continue;
          if (l[dim] < lsmall) {
            lsmall = l[dim];
            osmall = o;
            ssmall = s;
            count = 1;
          } else if (l[dim] == lsmall) {
            count++;
          }
        }
      }
      if (count != 1 || lsmall >= c.ext[dim])
        break;
      const int64_t hsmall = cross_section(d, ssmall, dim);
      int64_t sum = 0;
      for (int i = 0; i < n && sum < hsmall; i++) {
        const int o = d->target[i];
        int end;
        const int first = shape_of(c, o, &end);
        for (int s = first; first >= 0 && s < end && sum < hsmall; s++) {
          if ((o == osmall && s == ssmall) || geost_sbox_empty(d, s))
            continue;
          const int64_t h = cross_section(d, s, dim);
          if (h > hsmall)
            continue;
          const long *t = geost_t(d, s), *l = geost_l(d, s);
          const int64_t at =
              leftp ? int64_t{c.r1o[dim]} + lsmall - t[dim] : int64_t{c.r1e[dim]} - lsmall - l[dim] - t[dim] + 1;
          if (in_domain(geost_xdv(d, o, dim), at))
            sum += h;
        }
      }
      if (sum >= hsmall)
        break;
      const long *t = geost_t(d, ssmall), *l = geost_l(d, ssmall);
      const int64_t at = leftp ? int64_t{c.r1o[dim]} - t[dim] : int64_t{c.r1e[dim]} - l[dim] - t[dim] + 1;
      const int r = prune(c, osmall, dim, at, at);
      if (r < 0)
        return r;
      code |= r;
      if (r == 0)
        break; /* cannot happen (it was in the domain); never loop */
    }
  }
  return code;
}

/* ---- The middle reasoning (two dimensions, every shape fixed) ---- */

/* One object at a time: sbox s of object o along dim (c the other
   dimension), the room outside its band. */
struct ah_sbox {
  int o, s, dim, cdim;
  int64_t lens, heights;
};

/* The slack left for the gap's strips once the rest of region 1 along dim
   (its extent less the gap e) is packed: slack - the least loss; -1 when
   even the whole slack does not do (no bound is drawn from it then). */
int64_t slack_beside(ah_ctx &c, int dim, int64_t e)
{
  const int cdim = dim ^ 1;
  const int64_t len = c.ext[dim] - e;
  if (len <= 0)
    return c.slack;
  const int64_t loss = geost_get_minloss(c.env, c.d, static_cast<long>(len), 0, c.slack, static_cast<long>(c.ext[cdim]),
                                   false, dim);
  return c.slack - loss;
}

/* The running maximum of the packable lengths across dim ^ 1 for widths up
   to eps with slack sigma; no bound for a negative sigma. */
int64_t lh_max(ah_ctx &c, int dim, int64_t sigma, int64_t eps)
{
  if (sigma < 0 || eps <= 0)
    return GEOST_NO_LH_BOUND;
  const int cdim = dim ^ 1;
  if (eps > c.ext[dim])
    return GEOST_NO_LH_BOUND;
  return get_longest_hole_max(c.env, c.d, cdim, sigma, static_cast<long>(eps));
}

int64_t lh_open(ah_ctx &c, int dim, int64_t sigma, int64_t eps)
{
  if (sigma < 0 || eps <= 0 || eps > c.ext[dim])
    return GEOST_NO_LH_BOUND;
  return get_longest_hole(c.env, c.d, dim ^ 1, sigma, static_cast<long>(eps), false);
}

/* How deep across dim ^ 1 sbox sbox of object (len long along dim) can
   reach into the interval first_val .. last_val (size_interval long) of a
   gap, at most hmax: every placement of the sbox inside the interval
   leaves strips beside it that must be packable as deep. */
int64_t get_max_penetration(ah_ctx &c, int64_t size_interval, int64_t first_val, int64_t last_val, int64_t len,
                            int64_t hmax, int object, int sbox, int dim)
{
  geost_data *d = c.d;
  if (size_interval < len)
    return 0;
  if (!c.lh)
    return hmax;
  const int64_t sp = slack_beside(c, dim, size_interval);
  if (sp < 0)
    return hmax;
  int64_t h = hmax;
  if (len < size_interval)
    h = std::min<int64_t>(h, lh_max(c, dim, sp, int64_t{size_interval} - len));
  const long t = geost_t(d, sbox)[dim];
  dvar *x = geost_xdv(d, object, dim);
  int64_t result = 0;
  for (int64_t v = dvar_successor_l(x, static_cast<long>(int64_t{first_val} - t - 1)); v < GEOST_PLUS_INF && result < h;
       v = dvar_successor_l(x, static_cast<long>(v))) {
    const int64_t start = v + t;
    if (start > int64_t{last_val} - len + 1)
      break;
    if (out_of_budget(c, 1))
      return hmax;
    const int64_t left = start == first_val ? h : lh_open(c, dim, sp, start - first_val);
    const int64_t r = int64_t{size_interval} + first_val - len - start;
    const int64_t right = r > 0 ? lh_open(c, dim, sp, r) : h;
    result = std::max(result, std::min(left, right));
  }
  return std::min(result, h);
}

/* Whether the gap of width e (interval first_val .. last_val, none when
   last_val < first_val) beside sbox b can receive surf_in_gap cells; when
   it cannot, val1 and val2 go from b's object.  Only sboxes as short as e
   enter the gap; those longer than e / 2 that cannot enter whole cross
   the band's edge, one per edge. */
int compute_max_surf_in_gap_before_task(ah_ctx &c, const ah_sbox &b, int64_t first_val, int64_t last_val, int64_t e, int64_t val1,
                    int64_t val2, int64_t surf_in_gap)
{
  geost_data *d = c.d;
  const int n = d->nobjects;
  const bool interval = last_val >= first_val;
  int64_t fill = c.slack, a1 = 0, a2 = 0;
  if (fill >= surf_in_gap)
    return 0;
  int64_t cap = GEOST_NO_LH_BOUND; /* the depth bound of a strip beside an sbox */
  int64_t sp = -1;
  if (!interval && c.lh)
    sp = slack_beside(c, b.dim, e);
  for (int i = 0; i < n; i++) {
    const int o1 = d->avoid.byarea[i];
    int end;
    const int first = shape_of(c, o1, &end);
    for (int s1 = first; first >= 0 && s1 < end; s1++) {
      if ((o1 == b.o && s1 == b.s) || geost_sbox_empty(d, s1))
        continue;
      if (out_of_budget(c, 1))
        return 0;
      const int64_t lens1 = geost_l(d, s1)[b.dim], heights1 = geost_l(d, s1)[b.cdim];
      if (e < lens1)
        continue;
      int64_t depth;
      if (!interval) {
        if (!c.lh) {
          depth = heights1;
        } else {
          cap = e == lens1 ? b.heights : lh_max(c, b.dim, sp, e - lens1);
          depth = std::min(heights1, cap);
        }
      } else {
        depth = get_max_penetration(c, e, first_val, last_val, lens1, std::min(b.heights, heights1), o1, s1, b.dim);
      }
      const int64_t area = lens1 * depth;
      if (2 * lens1 > e && depth < heights1) {
        if (area > a1) {
          a2 = a1;
          a1 = area;
        } else if (area > a2) {
          a2 = area;
        }
      } else {
        fill = geost_vol_add(fill, area);
      }
      if (geost_vol_add(fill, a1 + a2) >= surf_in_gap)
        return 0;
    }
  }
  return prune_values(c, b.o, b.dim, val1, val2);
}

/* The area that must lie outside sbox b's band (rows along cdim) when b
   leaves gaps e1 and e2 beside it: only sboxes as short as a gap can have
   cells in the band; those longer than half the larger gap that cannot
   enter whole cross an edge of a gap, at most four of them.  Against
   surf_on_top, and with parconflict the parts outside against a strip e3
   high.  Intervals: fv1 .. lv1 and fv2 .. lv2 (none when lv1 < fv1). */
int compute_min_surf_used_on_top_of_task(ah_ctx &c, const ah_sbox &b, int64_t fv1, int64_t lv1, int64_t fv2, int64_t lv2, int64_t e1, int64_t e2,
                    int64_t e3, int64_t val1, int64_t val2, int64_t surf_on_top)
{
  geost_data *d = c.d;
  const int n = d->nobjects;
  const bool intervals = lv1 >= fv1;
  const int64_t mx = std::max(e1, e2);
  int64_t sum = 0, s0 = 0, top[4] = {0, 0, 0, 0};
  int64_t sp = -1;
  if (!intervals && c.lh)
    sp = slack_beside(c, b.dim, mx);
  const bool pc = c.pc && e3 > 0 && d->avoid.sizes != nullptr;
  const int rowlen = d->avoid.rowlen;
  int npc = 0;
  for (int i = 0; i < n; i++) {
    const int o1 = d->avoid.byarea[i];
    int end;
    const int first = shape_of(c, o1, &end);
    for (int s1 = first; first >= 0 && s1 < end; s1++) {
      if ((o1 == b.o && s1 == b.s) || geost_sbox_empty(d, s1))
        continue;
      if (out_of_budget(c, 1))
        return 0;
      const int64_t lens1 = geost_l(d, s1)[b.dim], heights1 = geost_l(d, s1)[b.cdim];
      int64_t h;
      if (lens1 > mx) {
        sum = geost_vol_add(sum, lens1 * heights1);
        h = 0;
      } else {
        if (!intervals) {
          if (!c.lh)
            h = heights1;
          else
            h = std::min(heights1, (e1 == lens1 || e2 == lens1) ? b.heights : lh_max(c, b.dim, sp, mx - lens1));
        } else {
          const int64_t hm = std::min(b.heights, heights1);
          const int64_t p1 = get_max_penetration(c, e1, fv1, lv1, lens1, hm, o1, s1, b.dim);
          const int64_t p2 = get_max_penetration(c, e2, fv2, lv2, lens1, hm, o1, s1, b.dim);
          h = std::max(p1, p2);
        }
        if (mx / 2 >= lens1 || h == heights1) {
          sum = geost_vol_add(sum, lens1 * (heights1 - h));
        } else {
          s0 = geost_vol_add(s0, lens1 * heights1);
          int64_t v = lens1 * h;
          for (int64_t &tv : top)
            if (v > tv)
              std::swap(v, tv);
        }
      }
      if (pc && h < heights1 && npc < rowlen) {
        d->avoid.sizes[npc] = static_cast<long>(lens1);
        d->avoid.sizes[rowlen + npc] = static_cast<long>(heights1 - h);
        d->avoid.earliest[npc] = 1;
        d->avoid.earliest[rowlen + npc] = 1;
        d->avoid.latest[npc] = static_cast<long>(c.ext[b.dim]);
        d->avoid.latest[rowlen + npc] = static_cast<long>(e3);
        npc++;
      }
    }
  }
  bool remove = surf_on_top < geost_vol_add(sum, s0) - top[0] - top[1] - top[2] - top[3];
  if (!remove && pc && npc > 1) {
    if (d->avoid.scratch.mem == nullptr) {
      d->avoid.scratch.mem = fd_malloc(c.env, 1024);
      d->avoid.scratch.size = d->avoid.scratch.mem != nullptr ? 1024 : 0;
    }
    if (d->avoid.scratch.mem != nullptr)
      remove = parallel_conflict(c.env, c.w, 2, npc, true, d->avoid.sizes, d->avoid.earliest, d->avoid.latest, rowlen,
                                 &d->avoid.scratch) == 1;
  }
  if (!remove)
    return 0;
  return prune_values(c, b.o, b.dim, val1, val2);
}

/* Side cover: with sbox b at val (gaps on both sides), each face must be
   covered by sboxes ending right before it or starting right after it
   (anything else covering a face cell would overlap b), all but slack
   cells of the two faces together; a sbox that may go to either side
   counts for one of them. */
int init_avoid_holes_middle_mats(ah_ctx &c, const ah_sbox &b, int64_t val)
{
  geost_data *d = c.d;
  if (!in_domain(geost_xdv(d, b.o, b.dim), val))
    return 0;
  const int n = d->nobjects;
  const int64_t p = val + geost_t(d, b.s)[b.dim], big = b.heights;
  int64_t suml = 0, sumr = 0, summ = 0;
  auto covered = [&] {
    return summ >= std::max<int64_t>(0, big - c.slack - suml) + std::max<int64_t>(0, big - c.slack - sumr) &&
           suml + sumr + summ + c.slack >= 2 * big;
  };
  for (int i = 0; i < n; i++) {
    const int o1 = d->avoid.byarea[i];
    int end;
    const int first = shape_of(c, o1, &end);
    const dvar *x1 = geost_xdv(d, o1, b.dim);
    for (int s1 = first; first >= 0 && s1 < end; s1++) {
      if ((o1 == b.o && s1 == b.s) || geost_sbox_empty(d, s1))
        continue;
      if (out_of_budget(c, 1))
        return 0;
      const int64_t t1 = geost_t(d, s1)[b.dim], l1 = geost_l(d, s1)[b.dim], h = geost_l(d, s1)[b.cdim];
      const bool before = in_domain(x1, p - l1 - t1), after = in_domain(x1, p + b.lens - t1);
      if (before && after)
        summ += h;
      else if (before)
        suml += h;
      else if (after)
        sumr += h;
      else
        continue;
      if (covered())
        return 0;
    }
  }
  if (covered())
    return 0;
  return prune(c, b.o, b.dim, val, val);
}

/* The gaps and the room outside the band, position-free: for both val1
   and val2 (each has a gap e1 on one side and e2 on the other). */
int init_avoid_holes_middle_cheap(ah_ctx &c, const ah_sbox &b, int64_t e1, int64_t e2, int64_t e3, int64_t val1,
                                  int64_t val2, int64_t surf_on_top)
{
  const dvar *x = geost_xdv(c.d, b.o, b.dim);
  int code = 0;
  if (in_domain(x, val1) || in_domain(x, val2)) {
    const int r = compute_max_surf_in_gap_before_task(c, b, 1, 0, e1, val1, val2, e1 * b.heights);
    if (r < 0)
      return r;
    code |= r;
  }
  if (in_domain(x, val1) && e2 != e1) {
    const int r = compute_max_surf_in_gap_before_task(c, b, 1, 0, e2, val1, val2, e2 * b.heights);
    if (r < 0)
      return r;
    code |= r;
  }
  if (in_domain(x, val1)) {
    const int r = compute_min_surf_used_on_top_of_task(c, b, 1, 0, 1, 0, e1, e2, e3, val1, val2, surf_on_top);
    if (r < 0)
      return r;
    code |= r;
  }
  return code;
}

/* The same at the gaps' actual places: val1 (gap e1 before b, e2 after),
   then val2 (e2 before, e1 after). */
int init_avoid_holes_middle_heavy(ah_ctx &c, const ah_sbox &b, int64_t e1, int64_t e2, int64_t e3, int64_t val1,
                                  int64_t val2, int64_t surf_on_top)
{
  const dvar *x = geost_xdv(c.d, b.o, b.dim);
  const int64_t org = c.r1o[b.dim];
  int code = 0;
  const int64_t vals[2] = {val1, val2}, before[2] = {e1, e2}, after[2] = {e2, e1};
  for (int i = 0; i < 2; i++) {
    const int64_t v = vals[i], ea = before[i], eb = after[i];
    const int64_t f1 = org, l1 = org + ea - 1, f2 = org + ea + b.lens, l2 = f2 + eb - 1;
    int r = 0;
    if (in_domain(x, v))
      r = compute_max_surf_in_gap_before_task(c, b, f1, l1, ea, v, v, ea * b.heights);
    if (r >= 0 && in_domain(x, v))
      r |= compute_max_surf_in_gap_before_task(c, b, f2, l2, eb, v, v, eb * b.heights);
    if (r >= 0 && in_domain(x, v))
      r |= compute_min_surf_used_on_top_of_task(c, b, f1, l1, f2, l2, ea, eb, e3, v, v, surf_on_top);
    if (r < 0)
      return r;
    code |= r;
  }
  return code;
}

/* Every sbox of every object (byarea order) in each dimension, at every
   position leaving gaps on both sides. */
int init_avoid_holes_middle(ah_ctx &c)
{
  geost_data *d = c.d;
  const int n = d->nobjects;
  int code = 0;
  for (int dim = 0; dim < 2; dim++) {
    const int cdim = dim ^ 1;
    const int64_t size = c.ext[dim];
    for (int i = 0; i < n; i++) {
      const int o = d->avoid.byarea[i];
      int end;
      const int first = shape_of(c, o, &end);
      const dvar *x = geost_xdv(d, o, dim);
      for (int s = first; first >= 0 && s < end; s++) {
        if (geost_sbox_empty(d, s))
          continue;
        const ah_sbox b{o, s, dim, cdim, geost_l(d, s)[dim], geost_l(d, s)[cdim]};
        const int64_t t = geost_t(d, s)[dim];
        const int64_t e3 = c.ext[cdim] - b.heights, surf_on_top = e3 * size;
        for (int64_t e1 = 1; e1 <= (size - b.lens) / 2; e1++) {
          const int64_t e2 = size - b.lens - e1;
          const int64_t val1 = c.r1o[dim] + e1 - t, val2 = c.r1o[dim] + e2 - t;
          if (out_of_budget(c, 1))
            return code;
          if (!in_domain(x, val1) && !in_domain(x, val2))
            continue;
          int r = 0;
          if (b.heights > c.slack) {
            r = init_avoid_holes_middle_mats(c, b, val1);
            if (r >= 0)
              r |= init_avoid_holes_middle_mats(c, b, val2);
          }
          if (r >= 0)
            r |= init_avoid_holes_middle_cheap(c, b, e1, e2, e3, val1, val2, surf_on_top);
          if (r >= 0)
            r |= init_avoid_holes_middle_heavy(c, b, e1, e2, e3, val1, val2, surf_on_top);
          if (r < 0)
            return r;
          code |= r;
        }
      }
    }
  }
  return code;
}

/* Whether step 2's account holds: every object a target of fixed shape
   made of pairwise disjoint sboxes. */
bool all_fixed_and_disjoint(ah_ctx &c)
{
  const geost_data *d = c.d;
  if (d->ntargets != d->nobjects)
    return false;
  for (int o = 0; o < d->nobjects; o++) {
    if (!geost_shape_fixed(d, o))
      return false;
    int end;
    const int first = shape_of(c, o, &end);
    if (first < 0)
      return false;
    const int64_t tv = d->shape.tvolume[first];
    if (tv <= 0 || tv >= GEOST_VOL_CAP || d->shape.svolume[first] != tv)
      return false;
  }
  return true;
}

/* byarea and the parallel-conflict rows, one allocation; false when it
   cannot be had (the middle reasoning is then skipped). */
bool take_arrays(ah_ctx &c)
{
  geost_data *d = c.d;
  const int n = d->nobjects;
  const int64_t rowlen = int64_t{n} * std::max(d->max_nsboxes, 1);
  const bool rows = c.pc && rowlen <= (int64_t(1) << 20);
  const int64_t bytes = 3 * int64_t{n} * static_cast<int64_t>(sizeof(int)) + 8 +
                        (rows ? 6 * rowlen * static_cast<int64_t>(sizeof(long)) : 0);
  if (bytes > (int64_t(1) << 27))
    return false;
  void *mem = fd_malloc(c.env, static_cast<std::size_t>(bytes));
  if (mem == nullptr)
    return false;
  d->avoid.mem = mem;
  char *p = static_cast<char *>(mem);
  if (rows) {
    d->avoid.rowlen = static_cast<int>(rowlen);
    d->avoid.sizes = reinterpret_cast<long *>(p);
    d->avoid.earliest = d->avoid.sizes + 2 * rowlen;
    d->avoid.latest = d->avoid.earliest + 2 * rowlen;
    p = reinterpret_cast<char *>(d->avoid.latest + 2 * rowlen);
  } else {
    d->avoid.rowlen = 0;
    d->avoid.sizes = d->avoid.earliest = d->avoid.latest = nullptr;
  }
  d->avoid.byarea = reinterpret_cast<int *>(p);
  int *sf = d->avoid.byarea + n, *se = sf + n;
  for (int o = 0; o < n; o++)
    sf[o] = shape_of(c, o, &se[o]);
  c.sfirst = sf;
  c.send = se;
  return true;
}

void give_arrays(VREnv *env, geost_data *d)
{
  if (d->avoid.mem != nullptr)
    env->dispatch_API_VOSTREL_H->pVR_free(d->avoid.mem);
  d->avoid.mem = nullptr;
  d->avoid.byarea = nullptr;
  d->avoid.sizes = d->avoid.earliest = d->avoid.latest = nullptr;
  d->avoid.rowlen = 0;
}

/* The objects by decreasing area of their shape (ties: user order). */
void sort_byarea(ah_ctx &c)
{
  geost_data *d = c.d;
  const int n = d->nobjects;
  for (int i = 0; i < n; i++)
    d->avoid.byarea[i] = i;
  auto area = [&](int o) {
    int end;
    const int first = shape_of(c, o, &end);
    return first < 0 ? int64_t{0} : d->shape.svolume[first];
  };
  std::stable_sort(d->avoid.byarea, d->avoid.byarea + n, [&](int a, int b) { return area(a) > area(b); });
}

} // namespace

int init_avoid_holes(VREnv *env, geost_data *d, worker *w)
{
  const int k = d->kdims;
  if (k < 1 || k > GEOST_MAX_DIMS || d->overflow)
    return 0;
  ah_ctx c;
  c.env = env;
  c.d = d;
  c.w = w;
  c.k = k;
  c.slack = d->slack;
  c.lh = k == 2 && (d->opt & GEOST_LONGEST_HOLE) != 0;
  c.pc = (d->opt & GEOST_PARCONFLICT) != 0;
  c.budget = AH_BUDGET;
  c.sfirst = c.send = nullptr;
  for (int j = 0; j < k; j++) {
    c.r1o[j] = geost_fr_origin(d, 1)[j];
    c.r1e[j] = geost_fr_end(d, 1)[j];
    c.ext[j] = int64_t{c.r1e[j]} - c.r1o[j] + 1;
    if (c.ext[j] <= 0)
      return 0;
  }
  /* Slots end_bb (the gap) and end_bb + 1 (visavis_fill's scratch). */
  while (d->fr.end_bb + 2 >= d->nregions)
    expand_regions(env, d);
  int code = 0;
  for (int i = 0; i < d->ntargets; i++) {
    const int o = d->target[i];
    if (!geost_shape_fixed(d, o))
      continue;
    int end;
    const int first = shape_of(c, o, &end);
    for (int s = first; first >= 0 && s < end; s++) {
      if (geost_sbox_empty(d, s))
        continue;
      for (int dim = 0; dim < k; dim++) {
        const int r = border_gaps(c, o, s, dim);
        if (r < 0)
          return r;
        code |= r;
      }
    }
  }
  if (!all_fixed_and_disjoint(c))
    return code;
  if (c.slack == 0) {
    for (const bool leftp : {true, false}) {
      const int r = init_avoid_holes_border(c, leftp);
      if (r < 0)
        return r;
      code |= r;
    }
  }
  if (k != 2 || !take_arrays(c))
    return code;
  sort_byarea(c);
  const int r = init_avoid_holes_middle(c);
  c.sfirst = c.send = nullptr;
  give_arrays(env, d);
  return r < 0 ? r : (code | r);
}

void geost_avoid_holes_free(VREnv *env, geost_data *d)
{
  give_arrays(env, d);
  if (d->avoid.scratch.mem != nullptr)
    env->dispatch_API_VOSTREL_H->pVR_free(d->avoid.scratch.mem);
  d->avoid.scratch.mem = nullptr;
  d->avoid.scratch.size = 0;
}
