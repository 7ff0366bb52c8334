/* geost_holes.cpp: the hole tests of geost at a sweep point and the
 * vis-a-vis pre-filter (see geost.h).
 *
 * A point where the sweep would place an object is rejected when the
 * placement leaves empty space that the free volume of the problem cannot
 * absorb:
 *
 * - point_makes_hole (option visavis): for every sbox P of the object's
 *   fixed shape, the nearest obstacle in each of the 2k directions (the
 *   border of region 1 or a ground sbox facing P) bounds a gap; the
 *   targets of fixed shape that can enter the gap bound the volume that
 *   must stay empty there (visavis_fill).  Refinements by option: the
 *   packable-length tables (longest_hole), the pallet's fillable lengths
 *   (pallet_loading) and the corner test (corners, hole_border_feasible).
 * - point_makes_hole_polymorphic (the polymorphic pass, run only while
 *   every cell of region 1 must be covered): a cell next to the placed
 *   shape that nothing can cover.
 * - visavis_prefilter (option visavis, all shapes counted in the slack):
 *   a face of an sbox whose neighbouring layer is larger than the slack
 *   must touch the border of region 1 or another sbox; the positions where
 *   no sbox can touch it go, and an sbox that is the only possible support
 *   in two dimensions makes the shape impossible.
 *
 * Soundness: every test reasons on a gap that lies inside region 1 and
 * that no ground sbox enters (the nearest obstacle bounds it), so the cells
 * of the gap the fixed-shape targets cannot cover stay empty or are
 * covered by objects of unfixed shape, both counted in slack.  A hole only
 * turns the point into a one-point region; nothing fails here.
 *
 * Scratch regions: T = top_of_stack (the gap), T + 1 (a neighbour's box),
 * T + 2 (the placed sbox); the store grows first when T + 2 reaches
 * nregions.  Coordinates are plain longs (|v| < 2^29 for a point plus an
 * offset); lengths, sums and volumes are computed in 64 bits.
 *
 * Callers: geost_sweep.cpp (point_in_some_fr, filter_object_for_shape),
 * geost_avoid_holes.cpp (visavis_fill).
 */
#include "geost.h"

#include <algorithm>
#include <vector>

namespace {

using std::int64_t;

constexpr int64_t CORNER_MAX = 0x7fffffff; /* a side on the border: nothing to fill */

inline long clamp_l(int64_t v)
{
  return v > GEOST_PLUS_INF ? GEOST_PLUS_INF : v < GEOST_MINUS_INF ? GEOST_MINUS_INF : static_cast<long>(v);
}

/* a * b for non-negative volumes, held at GEOST_VOL_CAP (far above every
   volume of region 1, which fits 31 bits while these options are on). */
inline int64_t vol_mul(int64_t a, int64_t b)
{
  if (a <= 0 || b <= 0)
    return 0;
  if (a > GEOST_VOL_CAP / b)
    return GEOST_VOL_CAP;
  return a * b;
}

/* Whether value v lies in the domain of the cache (v a plain integer). */
inline bool in_domain(const dvar *x, int64_t v)
{
  if (v < geost_vmin(x) || v > geost_vmax(x))
    return false;
  return dvar_contains_value_t(const_cast<dvar *>(x), MakeSmall_checked(static_cast<VR_INTEGER>(v)));
}

/* Whether the domain of the cache meets lo..hi. */
bool domain_meets(const dvar *x, int64_t lo, int64_t hi)
{
  if (lo > hi || hi < geost_vmin(x) || lo > geost_vmax(x))
    return false;
  if (x->flags & DV_INTERVAL)
    return true;
  DVITER it;
  dviter_init(&it, const_cast<dvar *>(x));
  while (!dviter_empty(&it)) {
    long a, b;
    dviter_next_interval_l(&it, &a, &b);
    if (a > hi)
      return false;
    if (b >= lo)
      return true;
  }
  return false;
}

/* The sboxes of shape sid: first .. end - 1 (end = first when no shape). */
void shape_range(VREnv *env, const geost_data *d, long sid, int *first, int *end)
{
  int s = geost_first_sbox(env, d, sid);
  *first = *end = s < 0 ? 0 : s;
  if (s < 0)
    return;
  while (s < d->nsboxes_posted && d->shape.sid[s] == sid)
    s++;
  *end = s;
}

/* Makes sure the scratch slots up to top + 2 exist. */
void ensure_slots(VREnv *env, geost_data *d, int top)
{
  while (top + 2 >= d->nregions)
    expand_regions(env, d);
}

/* Region r := sbox s placed at origin x. */
void place_sbox(geost_data *d, int r, int s, const long *x)
{
  const long *t = geost_t(d, s), *l = geost_l(d, s);
  long *o = geost_fr_origin(d, r), *e = geost_fr_end(d, r);
  for (int j = 0; j < d->kdims; j++) {
    o[j] = clamp_l(static_cast<int64_t>(x[j]) + t[j]);
    e[j] = clamp_l(static_cast<int64_t>(x[j]) + t[j] + l[j] - 1);
  }
}

/* Region r := every placement of sbox s of object o (its enclosing box). */
void enclosing_box(const geost_data *d, int r, int o, int s)
{
  const long *t = geost_t(d, s), *l = geost_l(d, s);
  long *ro = geost_fr_origin(d, r), *re = geost_fr_end(d, r);
  for (int j = 0; j < d->kdims; j++) {
    ro[j] = clamp_l(static_cast<int64_t>(geost_xmin(d, o, j)) + t[j]);
    re[j] = clamp_l(static_cast<int64_t>(geost_xmax(d, o, j)) + t[j] + l[j] - 1);
  }
}

int64_t extent(const geost_data *d, int r, int j)
{
  return static_cast<int64_t>(geost_fr_end(d, r)[j]) - geost_fr_origin(d, r)[j] + 1;
}

/* The product of region r's extents; 0 when it is empty. */
int64_t region_volume(const geost_data *d, int r)
{
  int64_t v = 1;
  for (int j = 0; j < d->kdims; j++) {
    const int64_t e = extent(d, r, j);
    if (e <= 0)
      return 0;
    v = vol_mul(v, e);
  }
  return v;
}

bool regions_meet(const geost_data *d, int a, int b)
{
  for (int j = 0; j < d->kdims; j++)
    if (geost_fr_end(d, a)[j] < geost_fr_origin(d, b)[j] || geost_fr_end(d, b)[j] < geost_fr_origin(d, a)[j])
      return false;
  return true;
}

/* The gap between region r0 and the border of region 1 along dim (dir 1:
   above r0, dir 0: below) into r1, r0's extent elsewhere; its length and
   volume (0 when empty). */
bool vis_a_vis_border(geost_data *d, int r0, int r1, int dim, int dir, int64_t *size, int64_t *vol)
{
  const long *o0 = geost_fr_origin(d, r0), *e0 = geost_fr_end(d, r0);
  long *o1 = geost_fr_origin(d, r1), *e1 = geost_fr_end(d, r1);
  for (int j = 0; j < d->kdims; j++) {
    if (j != dim) {
      o1[j] = o0[j];
      e1[j] = e0[j];
    } else if (dir == 1) {
      o1[j] = clamp_l(static_cast<int64_t>(e0[j]) + 1);
      e1[j] = geost_fr_end(d, 1)[j];
    } else {
      o1[j] = geost_fr_origin(d, 1)[j];
      e1[j] = clamp_l(static_cast<int64_t>(o0[j]) - 1);
    }
  }
  *size = extent(d, r1, dim);
  *vol = *size > 0 ? region_volume(d, r1) : 0;
  return true;
}

/* When regions r0 and r1 are apart in exactly one dimension: the gap
   between them into r2 (their intersection elsewhere), its dimension,
   direction (1: r1 above r0), length and volume. */
bool vis_a_vis(geost_data *d, int r0, int r1, int r2, int *dim, int *dir, int64_t *size, int64_t *vol)
{
  const int k = d->kdims;
  const long *o0 = geost_fr_origin(d, r0), *e0 = geost_fr_end(d, r0);
  const long *o1 = geost_fr_origin(d, r1), *e1 = geost_fr_end(d, r1);
  long *o2 = geost_fr_origin(d, r2), *e2 = geost_fr_end(d, r2);
  *dim = -1;
  int apart = 0, dd = -1, dr = 0;
  for (int j = 0; j < k; j++) {
    if (e0[j] < o1[j]) {
      apart++, dd = j, dr = 1;
    } else if (e1[j] < o0[j]) {
      apart++, dd = j, dr = 0;
    }
  }
  if (apart != 1)
    return false;
  for (int j = 0; j < k; j++) {
    if (j != dd) {
      o2[j] = std::max(o0[j], o1[j]);
      e2[j] = std::min(e0[j], e1[j]);
    } else if (dr == 1) {
      o2[j] = e0[j] + 1;
      e2[j] = o1[j] - 1;
    } else {
      o2[j] = e1[j] + 1;
      e2[j] = o0[j] - 1;
    }
  }
  *dim = dd;
  *dir = dr;
  *size = extent(d, r2, dd);
  *vol = region_volume(d, r2);
  return true;
}

/* The solo flags (see geost.h), made at the first use. */
const char *solo_flags(VREnv *env, geost_data *d)
{
  if (d->holes.solo != nullptr)
    return d->holes.solo;
  const int S = d->nsboxes_posted;
  char *f = static_cast<char *>(fd_malloc(env, static_cast<std::size_t>(std::max(S, 1))));
  for (int a = 0; a < S;) {
    int b = a;
    while (b < S && d->shape.sid[b] == d->shape.sid[a])
      b++;
    for (int s = a; s < b; s++) {
      f[s] = 1;
      const long *ts = geost_t(d, s), *ls = geost_l(d, s);
      for (int u = a; u < b && f[s]; u++) {
        if (u == s || geost_sbox_empty(d, u) || geost_sbox_empty(d, s))
          continue;
        const long *tu = geost_t(d, u), *lu = geost_l(d, u);
        bool meet = true;
        for (int j = 0; j < d->kdims && meet; j++)
          meet = static_cast<int64_t>(ts[j]) < static_cast<int64_t>(tu[j]) + lu[j] &&
                 static_cast<int64_t>(tu[j]) < static_cast<int64_t>(ts[j]) + ls[j];
        if (meet)
          f[s] = 0;
      }
    }
    a = b;
  }
  d->holes.solo = f;
  return f;
}

/* The pallet's longest fillable length up to x, -1 when the pallet's
   table is absent or does not reach x (then the generic test stands).
   Written against the pallet record's fields so that a block without it
   still compiles. */
template <class D>
auto pallet_line(const D *d, int64_t x, int) -> decltype(d->pl.islin[0], d->pl.islin_len, long())
{
  if (d->pl.islin == nullptr || x < 0 || x >= d->pl.islin_len)
    return -1;
  while (x > 0 && !d->pl.islin[x])
    x--;
  return static_cast<long>(x);
}
template <class D>
long pallet_line(const D *, int64_t, long)
{
  return -1;
}

/* Whether object o2 (or, for the virtual object, the object it copies)
   is the object being tested. */
inline bool same_object(const geost_data *d, int object, int o2)
{
  return o2 == object || (object >= d->nobjects && d->object.oid[o2] == d->object.oid[object]);
}

/* The packable length of a strip of width eps along the other dimension
   of dim c (the tables, two dimensions). */
inline long packable(VREnv *env, const geost_data *d, int c, int64_t eps)
{
  if (eps <= 0 || eps > GEOST_PLUS_INF)
    return GEOST_NO_LH_BOUND;
  return get_longest_hole(env, d, c, d->slack, static_cast<long>(eps), false);
}

/* Whether some ground sbox (not a target) meets region r. */
bool ground_sbox_meets(VREnv *env, geost_data *d, int r, int scratch)
{
  for (int i = d->ntargets; i < d->nobjects; i++) {
    const int o = d->target[i];
    int first, end;
    shape_range(env, d, geost_vmin(geost_sdv(d, o)), &first, &end);
    long x[GEOST_MAX_DIMS];
    for (int j = 0; j < d->kdims; j++)
      x[j] = geost_xmin(d, o, j);
    for (int q = first; q < end; q++) {
      if (geost_sbox_empty(d, q))
        continue;
      place_sbox(d, scratch, q, x);
      if (regions_meet(d, scratch, r))
        return true;
    }
  }
  return false;
}

/* ---- The corner test ---- */

/* One row of the answer table: true when every listed condition holds:
   E & any[i] non-zero, (E & all) = all, Q & qnone zero, (Q & qna[i]) !=
   qna[i]. */
struct corner_rule {
  std::initializer_list<int> bvals;
  int any[3];
  int all;
  int qnone;
  int qna[3];
};

struct corner_table {
  signed char row[256]; /* -1: answer true */
  corner_table();
};

const corner_rule corner_rules[] = {
    {{3, 12, 48, 192}, {0xf}, 0, 0, {}},
    {{6, 7, 14, 22, 23, 38, 46, 54, 70, 71, 86, 87, 134, 142, 150, 166, 174, 182, 198, 214}, {1}, 0, 0, {}},
    {{9, 11, 13}, {0xe}, 0, 0, {}},
    {{15}, {0xe, 1}, 0, 0, {0xe}},
    {{18, 19, 50, 82, 83, 146, 178, 210}, {3}, 0, 0, {}},
    {{24, 25, 26, 27, 28, 29, 56, 58, 88, 89, 90, 91, 92, 93, 152, 154, 184, 186, 216, 218}, {2}, 0, 0, {}},
    {{30, 31, 62, 94, 95, 158, 190, 222}, {}, 3, 2, {}},
    {{33, 35, 37, 41, 43, 45, 49, 53}, {0xc}, 0, 0, {}},
    {{36, 44, 52}, {0xd}, 0, 0, {}},
    {{39, 47, 55}, {0xc, 1}, 0, 0, {0xc}},
    {{51}, {0xc, 3}, 0, 0, {0x8ce}},
    {{57, 59, 61}, {0xc, 2}, 0, 0, {0xc0}},
    {{60}, {0xd, 2}, 0, 0, {0xc2}},
    {{63}, {0xc}, 3, 2, {0xc0, 0xc}},
    {{66, 67, 194}, {7}, 0, 0, {}},
    {{72, 73, 74, 75, 76, 77, 200, 202}, {6}, 0, 0, {}},
    {{78, 79, 206}, {6, 1}, 0, 0, {6}},
    {{96, 97, 98, 99, 100, 101, 104, 105, 106, 107, 108, 109, 112, 113, 116, 117, 224, 226, 232, 234},
     {4},
     0,
     0,
     {}},
    {{102, 103, 110, 111, 118, 119, 230, 238, 246}, {}, 5, 4, {}},
    {{114, 115, 242}, {4, 3}, 0, 0, {0x44}},
    {{120, 121, 122, 123, 124, 125, 248, 250}, {}, 6, 0x40, {}},
    {{126, 127, 254}, {}, 7, 0x46, {}},
    {{129, 131, 133, 137, 139, 141, 145, 149, 161, 163, 165, 169, 171, 173, 177, 181, 193, 197, 209, 213},
     {8},
     0,
     0,
     {}},
    {{132, 140, 148, 164, 172, 180, 196, 212}, {9}, 0, 0, {}},
    {{135, 143, 151, 167, 175, 183, 199, 215}, {}, 9, 8, {}},
    {{144, 176, 208}, {0xb}, 0, 0, {}},
    {{147, 179, 211}, {8, 3}, 0, 0, {0x88}},
    {{153, 155, 157, 185, 187, 189, 217, 219, 221}, {}, 0xa, 0x80, {}},
    {{156, 188, 220}, {9, 2}, 0, 0, {0x82}},
    {{159, 191, 223}, {}, 0xb, 0x8a, {}},
    /* Read as its rotations 15, 60 and 240 are: false only when one
       neighbour is the needed one of the left side and of all three
       others (the weaker reading; it loses no solution the stronger
       keeps). */
    {{195}, {7, 8}, 0, 0, {0x888}},
    {{201, 203, 205}, {6, 8}, 0, 0, {0x880}},
    {{204}, {6, 9}, 0, 0, {0x8ce}},
    {{207}, {6}, 9, 8, {0x880, 6}},
    {{225, 227, 229, 233, 235, 237, 241, 245}, {}, 0xc, 0x800, {}},
    {{228, 236, 244}, {4, 9}, 0, 0, {0x804}},
    {{231, 239, 247}, {}, 0xd, 0x80c, {}},
    {{240}, {4, 0xb}, 0, 0, {0x844}},
    {{243}, {3}, 0xc, 0x800, {0x44, 0x88}},
    {{249, 251, 253}, {}, 0xe, 0x8c0, {}},
    {{252}, {4, 9, 2}, 0, 0x40, {0x804, 0x82}},
    {{255}, {}, 0xf, 0x8ce, {}},
};

corner_table::corner_table()
{
  for (auto &r : row)
    r = -1;
  const int n = static_cast<int>(sizeof corner_rules / sizeof corner_rules[0]);
  for (int i = 0; i < n; i++)
    for (int b : corner_rules[i].bvals)
      row[b] = static_cast<signed char>(i);
}

const corner_table corner_rows;

/* Border-contact setup per c = up + 2 right + 4 down + 8 left: the cells
   set to -1 and to 1 (bit masks), and the sides' tofill (-1 unchanged,
   0, or 1 for CORNER_MAX), sides in the order up, right, down, left. */
struct border_case {
  int neg, pos;
  signed char fill[4];
};

constexpr int cells(std::initializer_list<int> l)
{
  int m = 0;
  for (int c : l)
    m |= 1 << c;
  return m;
}

const border_case border_cases[15] = {
    {0, 0, {-1, -1, -1, -1}},
    {cells({1, 2}), cells({0, 3}), {1, -1, -1, -1}},
    {cells({3, 4}), cells({2, 5}), {-1, 1, -1, -1}},
    {cells({1, 4}), cells({0, 2, 3, 5}), {1, 1, -1, -1}},
    {cells({5, 6}), cells({4, 7}), {-1, -1, 1, -1}},
    {cells({1, 2, 5, 6}), cells({0, 3, 4, 7}), {1, -1, 1, -1}},
    {cells({3, 6}), cells({2, 4, 5, 7}), {-1, 1, 1, -1}},
    {cells({1, 6}), cells({0, 2, 3, 4, 5, 7}), {1, 0, 1, -1}},
    {cells({0, 7}), cells({1, 6}), {-1, -1, -1, 1}},
    {cells({2, 7}), cells({0, 1, 3, 6}), {1, -1, -1, 1}},
    {cells({0, 3, 4, 7}), cells({1, 2, 5, 6}), {-1, 1, -1, 1}},
    {cells({4, 7}), cells({0, 1, 2, 3, 5, 6}), {0, 1, -1, 1}},
    {cells({0, 5}), cells({1, 4, 6, 7}), {-1, -1, 1, 1}},
    {cells({2, 5}), cells({0, 1, 3, 4, 6, 7}), {1, -1, 1, 0}},
    {cells({0, 3}), cells({1, 2, 4, 5, 6, 7}), {-1, 1, 0, 1}},
};

} // namespace

/* The answer of the corner table for borderset b, edgeset e and
   eqpreciousset q (exported for the unit tests). */
bool geost_corner_answer(int b, int e, int q)
{
  const int i = corner_rows.row[b & 0xff];
  if (i < 0)
    return true;
  const corner_rule &r = corner_rules[i];
  for (int m : r.any)
    if (m != 0 && (e & m) == 0)
      return false;
  if ((e & r.all) != r.all)
    return false;
  if ((q & r.qnone) != 0)
    return false;
  for (int m : r.qna)
    if (m != 0 && (q & m) == m)
      return false;
  return true;
}

namespace {

/* How much of sbox q of object o can lie inside region r1's extent along
   dim: for a target its length when it fits
   there at some origin, for a ground object the part of it inside region
   1 when that lies within r1's extent. */
long sbox_max_intersection_inside(const geost_data *d, bool is_target, int o, int q, int r1, int dim)
{
  const int64_t t = geost_t(d, q)[dim], l = geost_l(d, q)[dim];
  const int64_t ro = geost_fr_origin(d, r1)[dim], re = geost_fr_end(d, r1)[dim];
  if (is_target) {
    if (re - ro + 1 < l)
      return 0;
    return domain_meets(geost_xdv(d, o, dim), ro - t, re + 1 - t - l) ? static_cast<long>(l) : 0;
  }
  const int64_t x = geost_xmin(d, o, dim);
  const int64_t lo = std::max<int64_t>(geost_fr_origin(d, 1)[dim], x + t);
  const int64_t hi = std::min<int64_t>(geost_fr_end(d, 1)[dim], x + t + l - 1);
  if (lo > hi || lo < ro || hi > re)
    return 0;
  return static_cast<long>(hi - lo + 1);
}

/* The corner test of placed sbox s (region p) of object: false when some
   side of it cannot be covered given its corners (two dimensions, slack
   equal to the exact slack). */
bool hole_border_feasible(VREnv *env, geost_data *d, int object, long sid, int s, int p, int scratch)
{
  const long J = geost_fr_origin(d, p)[0], K = geost_fr_end(d, p)[0];
  const long L = geost_fr_origin(d, p)[1], V = geost_fr_end(d, p)[1];
  const int64_t wdt = static_cast<int64_t>(K) - J + 1, hgt = static_cast<int64_t>(V) - L + 1;
  const int64_t slack = d->slack;
  if (wdt - slack <= 0 && hgt - slack <= 0)
    return true;
  int64_t tofill[4] = {wdt - slack, hgt - slack, wdt - slack, hgt - slack};
  int64_t contrib[4] = {0, 0, 0, 0};
  long precious[4] = {-1, -1, -1, -1};
  int bordervar[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const long *r1o = geost_fr_origin(d, 1), *r1e = geost_fr_end(d, 1);
  const int c = (V == r1e[1] ? 1 : 0) | (K == r1e[0] ? 2 : 0) | (L == r1o[1] ? 4 : 0) | (J == r1o[0] ? 8 : 0);
  if (c == 15)
    return true;
  const border_case &bc = border_cases[c];
  for (int i = 0; i < 8; i++) {
    if (bc.neg & (1 << i))
      bordervar[i] = -1;
    if (bc.pos & (1 << i))
      bordervar[i] = 1;
  }
  for (int i = 0; i < 4; i++)
    if (bc.fill[i] >= 0)
      tofill[i] = bc.fill[i] == 0 ? 0 : CORNER_MAX;

  long stamp = 0;
  const int N = d->nobjects;
  for (int i = 0; i < N; i++) {
    const int o2 = d->target[i];
    const bool self = same_object(d, object, o2);
    const int src = self ? object : o2; /* whose caches */
    const bool is_target = self || i < d->ntargets;
    const dvar *sv = geost_sdv(d, src);
    const bool fixed_shape = geost_fixed(sv);
    /* Every candidate shape can contribute to a side; only a fixed shape
       has compulsory parts that close a corner. */
    DVITER it;
    dviter_init(&it, const_cast<dvar *>(sv));
    while (!dviter_empty(&it)) {
      const long v = self ? sid : fd_order(dviter_next_value_t(&it));
      int first, end;
      shape_range(env, d, v, &first, &end);
      for (int q = first; q < end; q++) {
        if ((self && q == s) || geost_sbox_empty(d, q))
          continue;
        const long hov = sbox_max_intersection_inside(d, is_target, src, q, p, 0);
        const long vov = sbox_max_intersection_inside(d, is_target, src, q, p, 1);
        const long *tq = geost_t(d, q), *lq = geost_l(d, q);
        if (fixed_shape) {
          int64_t lo[2], hi[2];
          for (int j = 0; j < 2; j++) {
            lo[j] = static_cast<int64_t>(geost_xmax(d, src, j)) + tq[j];
            hi[j] = static_cast<int64_t>(geost_xmin(d, src, j)) + tq[j] + lq[j] - 1;
            if (!is_target) {
              lo[j] = std::max<int64_t>(lo[j], r1o[j]);
              hi[j] = std::min<int64_t>(hi[j], r1e[j]);
            }
          }
          {
            long *so = geost_fr_origin(d, scratch), *se = geost_fr_end(d, scratch);
            for (int j = 0; j < 2; j++) {
              so[j] = clamp_l(lo[j]);
              se[j] = clamp_l(hi[j]);
            }
          }
          const int64_t ox = lo[0], ex = hi[0], oy = lo[1], ey = hi[1];
          const bool fy = geost_fixed(geost_xdv(d, src, 1)), fx = geost_fixed(geost_xdv(d, src, 0));
          if (ox <= ex && oy <= ey) {
            /* Cell c of the corner at line a|a+1: -1 when the part spans the
               line, 1 when it surely ends or starts there. */
            auto mark = [&](int c, int64_t o, int64_t e, int64_t at, bool fixed) {
              if (o <= at && e >= at + 1)
                bordervar[c] = -1;
              else if (fixed && (o == at + 1 || e == at))
                bordervar[c] = 1;
            };
            if (ox <= J - 1 && J - 1 <= ex) {
              mark(0, oy, ey, V, fy);
              mark(7, oy, ey, L - 1, fy);
            }
            if (ox <= K + 1 && K + 1 <= ex) {
              mark(3, oy, ey, V, fy);
              mark(4, oy, ey, L - 1, fy);
            }
            if (oy <= V + 1 && V + 1 <= ey) {
              mark(2, ox, ex, K, fx);
              mark(1, ox, ex, J - 1, fx);
            }
            if (oy <= L - 1 && L - 1 <= ey) {
              mark(5, ox, ex, K, fx);
              mark(6, ox, ex, J - 1, fx);
            }
          }
        }
        stamp++;
        /* A side takes contributions until it is covered even without its
           largest one; a side on the border takes none. */
        auto contribute = [&](int side, long ov, const dvar *x, int64_t at) {
          if (tofill[side] == CORNER_MAX || tofill[side] + contrib[side] <= 0)
            return;
          if (!in_domain(x, at))
            return;
          tofill[side] -= ov;
          if (ov > contrib[side]) {
            contrib[side] = ov;
            precious[side] = stamp;
          }
        };
        const dvar *x0 = geost_xdv(d, src, 0), *x1 = geost_xdv(d, src, 1);
        if (hov > 0) {
          contribute(0, hov, x1, static_cast<int64_t>(V) - tq[1] + 1);
          contribute(2, hov, x1, static_cast<int64_t>(L) - lq[1] - tq[1]);
        }
        if (vov > 0) {
          contribute(1, vov, x0, static_cast<int64_t>(K) - tq[0] + 1);
          contribute(3, vov, x0, static_cast<int64_t>(J) - lq[0] - tq[0]);
        }
      }
      if (self)
        break;
    }
  }
  for (int i = 0; i < 8; i += 2) {
    if (bordervar[i] == -1)
      bordervar[i + 1] = 1;
    else if (bordervar[i + 1] == -1)
      bordervar[i] = 1;
  }
  int B = 0, E = 0, Q = 0;
  for (int i = 0; i < 8; i++)
    if (bordervar[i] > 0)
      B |= 1 << i;
  for (int i = 0; i < 4; i++) {
    if (tofill[i] < 1)
      E |= 1 << i;
    if (tofill[i] + contrib[i] < 1)
      precious[i] = -1;
  }
  const long u = precious[0], r = precious[1], dn = precious[2], lf = precious[3];
  if (u != -1) {
    if (u == r)
      Q |= 0x2;
    if (u == dn)
      Q |= 0x4;
    if (u == lf)
      Q |= 0x8;
  }
  if (r != -1) {
    if (r == dn)
      Q |= 0x40;
    if (r == lf)
      Q |= 0x80;
  }
  if (dn != -1 && dn == lf)
    Q |= 0x800;
  return geost_corner_answer(B, E, Q);
}

/* The point becomes a one-point region at top_of_stack. */
bool report_point(VREnv *env, geost_data *d, int object, const long *point, int *region)
{
  while (d->fr.top_of_stack >= d->nregions)
    expand_regions(env, d);
  const int t = d->fr.top_of_stack;
  long *o = geost_fr_origin(d, t), *e = geost_fr_end(d, t);
  for (int j = 0; j < d->kdims; j++)
    o[j] = e[j] = point[j];
  d->fr.obj[t] = object;
  *region = t;
  return true;
}

} // namespace

int visavis_fill(VREnv *env, geost_data *d, int vav, const long *size, int dim, int curobj, int cursbox, bool all,
                 std::int64_t *min, std::int64_t *max, std::int64_t vol)
{
  const int k = d->kdims;
  while (vav + 1 >= d->nregions)
    expand_regions(env, d);
  const char *solo = solo_flags(env, d);
  const int n = all ? d->nobjects : d->ntargets;
  int count = 0;
  int64_t mn = 0, mx = 0, rest = vol;
  for (int i = 0; i < n; i++) {
    const int o = d->target[i];
    if (!geost_shape_fixed(d, o))
      continue;
    int first, end;
    shape_range(env, d, geost_vmin(geost_sdv(d, o)), &first, &end);
    for (int s = first; s < end; s++) {
      if ((o == curobj && s == cursbox) || geost_sbox_empty(d, s))
        continue;
      const long *l = geost_l(d, s);
      if (l[dim] > size[dim])
        continue;
      enclosing_box(d, vav + 1, o, s);
      int64_t pm = 1, pe = 1;
      bool keep = true;
      for (int j = 0; j < k && keep; j++) {
        /* An sbox that meets the gap lies inside it along dim: the gap is
           closed there on both sides over its whole cross-section. */
        long m = min_intersection(d, vav, vav + 1, size, l, j);
        if (j == dim && m > 0)
          m = l[dim];
        const long e = sbox_max_intersection(d, geost_xdv(d, o, 0), s, vav + 1, vav, size, j);
        if (e <= 0 || (j == dim && e < l[dim]))
          keep = false;
        pm = vol_mul(pm, m);
        pe = vol_mul(pe, e);
      }
      if (!keep)
        continue;
      count++;
      /* Sboxes of one shape may overlap: only a solo sbox's least cover
         adds to the others'. */
      if (solo[s])
        mn = geost_vol_add(mn, pm);
      if (rest > 0) {
        mx = geost_vol_add(mx, pe);
        rest -= pe;
      }
    }
  }
  *min = mn;
  *max = mx;
  return count;
}

bool point_makes_hole(VREnv *env, geost_data *d, worker *, int object, const long *point, int *region)
{
  const int k = d->kdims;
  if (!geost_shape_fixed(d, object) || k > GEOST_MAX_DIMS)
    return false;
  const long sid = geost_vmin(geost_sdv(d, object));
  int first, end;
  shape_range(env, d, sid, &first, &end);
  if (first == end)
    return false;
  ensure_slots(env, d, d->fr.top_of_stack);
  const int T = d->fr.top_of_stack, NB = T + 1, P = T + 2;
  const bool two = k == 2;
  const bool lh = two && (d->opt & GEOST_LONGEST_HOLE) && d->slack >= 0;
  int64_t gsize[2 * GEOST_MAX_DIMS], gvol[2 * GEOST_MAX_DIMS];
  int gobj[2 * GEOST_MAX_DIMS], gsbox[2 * GEOST_MAX_DIMS];
  long x[GEOST_MAX_DIMS];
  long X[GEOST_MAX_DIMS];
  for (int s = first; s < end; s++) {
    if (geost_sbox_empty(d, s))
      continue;
    int64_t tothole = 0;
    place_sbox(d, P, s, point);
    for (int n = 0; n < 2 * k; n++) {
      vis_a_vis_border(d, P, T, n / 2, n % 2, &gsize[n], &gvol[n]);
      gobj[n] = gsbox[n] = -1;
    }
    /* Fixed neighbours across a strip the tables say cannot be filled
       over the length they surely face P. */
    if (lh) {
      for (int i = 0; i < d->nobjects; i++) {
        const int o2 = d->target[i];
        if (!geost_shape_fixed(d, o2))
          continue;
        int f2, e2;
        shape_range(env, d, geost_vmin(geost_sdv(d, o2)), &f2, &e2);
        for (int dd = 0; dd < 2; dd++) {
          if (!geost_fixed(geost_xdv(d, o2, dd)))
            continue;
          const int c = 1 - dd;
          for (int q = f2; q < e2; q++) {
            if ((o2 == object && q == s) || geost_sbox_empty(d, q))
              continue;
            enclosing_box(d, NB, o2, q);
            const long *oo = geost_fr_origin(d, NB), *oe = geost_fr_end(d, NB);
            const long *po = geost_fr_origin(d, P), *pe = geost_fr_end(d, P);
            int64_t gap, glo, ghi;
            if (oo[dd] > pe[dd] && oo[dd] <= geost_fr_end(d, 1)[dd]) {
              gap = static_cast<int64_t>(oo[dd]) - pe[dd] - 1;
              glo = static_cast<int64_t>(pe[dd]) + 1;
              ghi = static_cast<int64_t>(oo[dd]) - 1;
            } else if (oe[dd] < po[dd] && oe[dd] >= geost_fr_origin(d, 1)[dd]) {
              gap = static_cast<int64_t>(po[dd]) - oe[dd] - 1;
              glo = static_cast<int64_t>(oe[dd]) + 1;
              ghi = static_cast<int64_t>(po[dd]) - 1;
            } else {
              continue;
            }
            if (gap <= 0)
              continue;
            const long f = min_intersection(d, NB, P, geost_l(d, q), geost_l(d, s), c);
            if (f <= 0 || packable(env, d, c, gap) >= f)
              continue;
            /* The tables know the targets only: a ground sbox inside the
               strip would fill part of it. */
            long *to = geost_fr_origin(d, T), *te = geost_fr_end(d, T);
            to[dd] = clamp_l(glo);
            te[dd] = clamp_l(ghi);
            to[c] = po[c];
            te[c] = pe[c];
            if (ground_sbox_meets(env, d, T, NB))
              continue;
            return report_point(env, d, object, point, region);
          }
        }
      }
    }
    /* The nearest ground obstacle in each direction. */
    for (int i = d->ntargets; i < d->nobjects; i++) {
      const int o2 = d->target[i];
      int f2, e2;
      shape_range(env, d, geost_vmin(geost_sdv(d, o2)), &f2, &e2);
      for (int j = 0; j < k; j++)
        x[j] = geost_xmin(d, o2, j);
      for (int q = f2; q < e2; q++) {
        if (geost_sbox_empty(d, q))
          continue;
        place_sbox(d, NB, q, x);
        if (!regions_meet(d, NB, 1))
          continue;
        int dd, dir;
        int64_t sz, vl;
        if (!vis_a_vis(d, P, NB, T, &dd, &dir, &sz, &vl))
          continue;
        const int n = 2 * dd + dir;
        if (sz < gsize[n] || (sz == gsize[n] && vl > gvol[n])) {
          gsize[n] = sz;
          gvol[n] = vl;
          gobj[n] = o2;
          gsbox[n] = q;
        }
      }
    }
    /* The gaps. */
    for (int n = 0; n < 2 * k; n++) {
      if (gsize[n] <= 0)
        continue;
      const int dd = n / 2, dir = n % 2;
      int64_t vol;
      if (gobj[n] < 0) {
        int64_t sz;
        vis_a_vis_border(d, P, T, dd, dir, &sz, &vol);
      } else {
        for (int j = 0; j < k; j++)
          x[j] = geost_xmin(d, gobj[n], j);
        place_sbox(d, NB, gsbox[n], x);
        int d2, r2;
        int64_t sz;
        if (!vis_a_vis(d, P, NB, T, &d2, &r2, &sz, &vol))
          continue;
      }
      if (vol <= 0)
        continue;
      for (int j = 0; j < k; j++)
        X[j] = static_cast<long>(extent(d, T, j));
      const long line = (d->opt & GEOST_PALLET_LOADING) ? pallet_line(d, X[dd], 0) : -1;
      if (line >= 0) {
        /* Every line of the gap along dd keeps X[dd] - line cells empty. */
        tothole += vol - static_cast<int64_t>(line) * (vol / X[dd]);
        if (tothole > d->exact_slack)
          return report_point(env, d, object, point, region);
      } else {
        int64_t mn, mx;
        visavis_fill(env, d, T, X, dd, object, s, false, &mn, &mx, vol);
        if (mx < vol)
          tothole += vol - mx;
        if (vol < mn || tothole > d->slack)
          return report_point(env, d, object, point, region);
        if (lh && packable(env, d, 1 - dd, X[dd]) < X[1 - dd])
          return report_point(env, d, object, point, region);
      }
    }
    if (two && (d->opt & GEOST_CORNERS) && d->slack == d->exact_slack &&
        !hole_border_feasible(env, d, object, sid, s, P, NB))
      return report_point(env, d, object, point, region);
  }
  return false;
}

namespace {

/* The candidate: shape v of object o2 placed at origin y overlaps no sbox
   of shape sid placed at point. */
bool cand_does_not_overlap_witness(VREnv *env, const geost_data *d, long v, const long *y, long sid,
                                   const long *point)
{
  const int k = d->kdims;
  int f1, e1, f2, e2;
  shape_range(env, d, v, &f1, &e1);
  shape_range(env, d, sid, &f2, &e2);
  for (int a = f1; a < e1; a++) {
    if (geost_sbox_empty(d, a))
      continue;
    for (int b = f2; b < e2; b++) {
      if (geost_sbox_empty(d, b))
        continue;
      bool meet = true;
      for (int j = 0; j < k && meet; j++) {
        const int64_t ao = static_cast<int64_t>(y[j]) + geost_t(d, a)[j], ae = ao + geost_l(d, a)[j];
        const int64_t bo = static_cast<int64_t>(point[j]) + geost_t(d, b)[j], be = bo + geost_l(d, b)[j];
        meet = ao < be && bo < ae;
      }
      if (meet)
        return false;
    }
  }
  return true;
}

/* The candidate (object o2, shape v at y) meets no ground object other
   than itself and the object being tested. */
bool cand_does_not_overlap_placed(VREnv *env, const geost_data *d, int o2, long v, const long *y, int object)
{
  const int k = d->kdims;
  long origin[GEOST_MAX_DIMS];
  for (int i = 0; i < d->nobjects; i++) {
    const int g = d->target[i];
    if (g == o2 || same_object(d, object, g))
      continue;
    if (i < d->ntargets && !object_is_ground(d, g))
      continue;
    for (int j = 0; j < k; j++)
      origin[j] = geost_xmin(d, g, j);
    if (!cand_does_not_overlap_witness(env, d, v, y, geost_vmin(geost_sdv(d, g)), origin))
      return false;
  }
  return true;
}

/* Candidate origins examined per cell before a cell counts as covered
   (an unexamined cell is never called a hole). */
constexpr long CAND_BUDGET = 4096;

/* The next point of the box lo..hi after p, the last coordinate
   fastest; false after the last one. */
bool odometer_next(int k, long *p, const long *lo, const long *hi)
{
  for (int j = k - 1; j >= 0; j--) {
    if (p[j] < hi[j]) {
      p[j]++;
      return true;
    }
    p[j] = lo[j];
  }
  return false;
}

/* Some target other than object can cover cell q without meeting object
   (shape sid at point) or a ground object. */
bool can_place_at_point(VREnv *env, geost_data *d, int object, long sid, const long *point, const long *q)
{
  const int k = d->kdims;
  long budget = CAND_BUDGET;
  long lo[GEOST_MAX_DIMS], hi[GEOST_MAX_DIMS], y[GEOST_MAX_DIMS];
  for (int i = 0; i < d->ntargets; i++) {
    const int o2 = d->target[i];
    if (same_object(d, object, o2) || d->object.oid[o2] == d->object.oid[object])
      continue;
    DVITER it;
    dviter_init(&it, geost_sdv(d, o2));
    while (!dviter_empty(&it)) {
      const long v = fd_order(dviter_next_value_t(&it));
      int f, e;
      shape_range(env, d, v, &f, &e);
      for (int s = f; s < e; s++) {
        if (geost_sbox_empty(d, s))
          continue;
        /* The origins at which s covers q, within the origin bounds. */
        bool any = true;
        for (int j = 0; j < k && any; j++) {
          const int64_t a = std::max<int64_t>(static_cast<int64_t>(q[j]) - geost_t(d, s)[j] - geost_l(d, s)[j] + 1,
                                              geost_xmin(d, o2, j));
          const int64_t b = std::min<int64_t>(static_cast<int64_t>(q[j]) - geost_t(d, s)[j], geost_xmax(d, o2, j));
          lo[j] = static_cast<long>(a);
          hi[j] = static_cast<long>(b);
          any = a <= b;
        }
        if (!any)
          continue;
        for (int j = 0; j < k; j++)
          y[j] = lo[j];
        for (;;) {
          bool ok = true;
          for (int j = 0; j < k && ok; j++)
            ok = in_domain(geost_xdv(d, o2, j), y[j]);
          if (ok && cand_does_not_overlap_witness(env, d, v, y, sid, point) &&
              cand_does_not_overlap_placed(env, d, o2, v, y, object))
            return true;
          if (--budget <= 0)
            return true;
          if (!odometer_next(k, y, lo, hi))
            break;
        }
      }
    }
  }
  return false;
}

/* Cells examined around one placed sbox before the test gives up (no
   hole claimed). */
constexpr long CELL_BUDGET = 20000;

} // namespace

bool point_makes_hole_polymorphic(VREnv *env, geost_data *d, worker *, int object, long sid, const long *point,
                                  int *region)
{
  const int k = d->kdims;
  /* A single empty cell matters only while every cell must be covered. */
  if (d->exact_slack != 0 || k > GEOST_MAX_DIMS || k == 0)
    return false;
  int first, end;
  shape_range(env, d, sid, &first, &end);
  long lo[GEOST_MAX_DIMS], hi[GEOST_MAX_DIMS], q[GEOST_MAX_DIMS];
  const long *r1o = geost_fr_origin(d, 1), *r1e = geost_fr_end(d, 1);
  for (int s = first; s < end; s++) {
    if (geost_sbox_empty(d, s))
      continue;
    bool any = true;
    for (int j = 0; j < k; j++) {
      const int64_t a = static_cast<int64_t>(point[j]) + geost_t(d, s)[j];
      lo[j] = clamp_l(a - 1);
      hi[j] = clamp_l(a + geost_l(d, s)[j]);
      any = any && lo[j] < hi[j];
    }
    if (!any)
      continue;
    for (int j = 0; j < k; j++)
      q[j] = lo[j];
    long budget = CELL_BUDGET;
    for (;;) {
      bool around = false, inside = true;
      for (int j = 0; j < k; j++) {
        if (q[j] == lo[j] || q[j] == hi[j])
          around = true;
        if (q[j] < r1o[j] || q[j] > r1e[j])
          inside = false;
      }
      if (around && inside && !point_in_ground_object(env, d, q, object) &&
          !point_in_witness(env, d, q, sid, point) && !can_place_at_point(env, d, object, sid, point, q))
        return report_point(env, d, object, point, region);
      if (--budget <= 0)
        break;
      /* Inside P in every other dimension: the last coordinate jumps
         over P. */
      bool inner = true;
      for (int j = 0; j < k - 1 && inner; j++)
        inner = q[j] != lo[j] && q[j] != hi[j];
      if (inner && q[k - 1] == lo[k - 1]) {
        q[k - 1] = hi[k - 1];
        continue;
      }
      if (!odometer_next(k, q, lo, hi))
        break;
    }
  }
  return false;
}

namespace {

/* A sorted list of disjoint intervals (64-bit bounds). */
using ivlist = std::vector<std::pair<int64_t, int64_t>>;

/* The intervals of the cache's domain. */
void domain_intervals(const dvar *x, ivlist &out)
{
  out.clear();
  DVITER it;
  dviter_init(&it, const_cast<dvar *>(x));
  while (!dviter_empty(&it)) {
    long a, b;
    dviter_next_interval_l(&it, &a, &b);
    out.emplace_back(a, b);
  }
}

/* u := u minus (domain of y shifted by shift). */
void subtract_shifted(ivlist &u, const dvar *y, int64_t shift, ivlist &tmp, ivlist &ys)
{
  if (u.empty())
    return;
  domain_intervals(y, ys);
  tmp.clear();
  std::size_t b = 0;
  for (auto [lo, hi] : u) {
    int64_t cur = lo;
    while (b < ys.size() && ys[b].second + shift < cur)
      b++;
    std::size_t c = b;
    while (cur <= hi && c < ys.size() && ys[c].first + shift <= hi) {
      const int64_t ylo = ys[c].first + shift, yhi = ys[c].second + shift;
      if (ylo > cur)
        tmp.emplace_back(cur, ylo - 1);
      cur = std::max(cur, yhi + 1);
      if (yhi < hi)
        c++;
      else
        break;
    }
    if (cur <= hi)
      tmp.emplace_back(cur, hi);
  }
  u.swap(tmp);
}

bool sboxes_can_meet(const geost_data *d, int o1, int s1, int o2, int s2, int j)
{
  const int64_t a = static_cast<int64_t>(geost_xmin(d, o1, j)) + geost_t(d, s1)[j];
  const int64_t b = static_cast<int64_t>(geost_xmax(d, o1, j)) + geost_t(d, s1)[j] + geost_l(d, s1)[j] - 1;
  const int64_t c = static_cast<int64_t>(geost_xmin(d, o2, j)) + geost_t(d, s2)[j];
  const int64_t e = static_cast<int64_t>(geost_xmax(d, o2, j)) + geost_t(d, s2)[j] + geost_l(d, s2)[j] - 1;
  return a <= e && c <= b;
}

/* Prunes x of object o by one interval; false when empty. */
int prune_iv(VREnv *env, geost_data *d, worker *w, int o, int j, int64_t lo, int64_t hi)
{
  dvar *x = geost_xdv(d, o, j);
  if (lo > hi || hi < geost_vmin(x) || lo > geost_vmax(x))
    return 0;
  const TAGGED a = lo <= geost_vmin(x) ? atom_inf : fd_from_order(lo);
  const TAGGED b = hi >= geost_vmax(x) ? atom_sup : fd_from_order(hi);
  return dvar_prune_interval_t(env, x, a, b, w);
}

/* Removes the list's values from x_j of object o, keeping keep1 and keep2
   (plain integers); -1 empty, 0 nothing, 1 narrowed. */
int prune_list(VREnv *env, geost_data *d, worker *w, int o, int j, const ivlist &u, int64_t keep1, int64_t keep2)
{
  int result = 0;
  const int64_t k1 = std::min(keep1, keep2), k2 = std::max(keep1, keep2);
  for (auto [lo, hi] : u) {
    /* lo..hi without k1 and k2. */
    int64_t pieces[3][2] = {{lo, std::min(hi, k1 - 1)},
                            {std::max(lo, k1 + 1), std::min(hi, k2 - 1)},
                            {std::max(lo, k2 + 1), hi}};
    for (auto &pc : pieces) {
      if (pc[0] > pc[1])
        continue;
      const int rc = prune_iv(env, d, w, o, j, pc[0], pc[1]);
      if (rc < 0)
        return -1;
      if (rc > 0)
        result = 1;
    }
  }
  return result;
}

} // namespace

int visavis_prefilter(VREnv *env, geost_data *d, worker *w, int object, long sid, bool monomorphic)
{
  const int k = d->kdims;
  if (k > GEOST_MAX_DIMS)
    return 0;
  int first, end;
  shape_range(env, d, sid, &first, &end);
  const int64_t slack = d->slack;
  const long *r1o = geost_fr_origin(d, 1), *r1e = geost_fr_end(d, 1);
  ivlist ulow, uhigh, tmp, ys;
  int result = 0;
  /* Per dimension j the two precious supporters (object, sbox) at 4j. */
  int prec[4 * GEOST_MAX_DIMS];
  for (int s = first; s < end; s++) {
    for (int i = 0; i < 4 * k; i++)
      prec[i] = -1;
    if (geost_sbox_empty(d, s))
      continue;
    const long *ts = geost_t(d, s), *ls = geost_l(d, s);
    const int64_t vol = d->shape.volume[s];
    for (int j = 0; j < k; j++) {
      /* The layer next to a face holds vol / l cells; only when the slack
         cannot leave it all empty must something touch the face. */
      if (slack < 0 || static_cast<int64_t>(ls[j]) * slack >= vol)
        continue;
      dvar *xj = geost_xdv(d, object, j);
      const int64_t border1 = static_cast<int64_t>(r1o[j]) - ts[j];
      const int64_t border2 = static_cast<int64_t>(r1e[j]) - ts[j] - ls[j] + 1;
      domain_intervals(xj, ulow);
      uhigh = ulow;
      int nsup = 0;
      for (int i = 0; i < d->nobjects; i++) {
        if (nsup > 2 && ulow.empty() && uhigh.empty())
          break;
        const int o2 = d->target[i];
        const bool self = same_object(d, object, o2);
        const int src = self ? object : o2;
        if (!self && !fr_intersects_object(env, d, 1, o2))
          continue;
        /* Every candidate shape of a neighbour may support the face. */
        DVITER it;
        dviter_init(&it, geost_sdv(d, src));
        while (!dviter_empty(&it)) {
          const long v = self ? sid : fd_order(dviter_next_value_t(&it));
          int f2, e2;
          shape_range(env, d, v, &f2, &e2);
          for (int s2 = f2; s2 < e2; s2++) {
            if ((self && s2 == s) || geost_sbox_empty(d, s2))
              continue;
            bool meet = true;
            for (int c = 0; c < k && meet; c++)
              meet = c == j || sboxes_can_meet(d, object, s, src, s2, c);
            if (!meet)
              continue;
            nsup++;
            if (nsup <= 2) {
              prec[4 * j + 2 * (nsup - 1)] = src;
              prec[4 * j + 2 * (nsup - 1) + 1] = s2;
            } else {
              prec[4 * j] = prec[4 * j + 1] = prec[4 * j + 2] = prec[4 * j + 3] = -1;
            }
            const long *t2 = geost_t(d, s2), *l2 = geost_l(d, s2);
            if (self) {
              /* A sbox of the same shape covers a cell next to the face
                 (adjacent, or overlapping s and reaching beyond it). */
              if (t2[j] <= ts[j] - 1 && ts[j] - 1 <= static_cast<int64_t>(t2[j]) + l2[j] - 1)
                ulow.clear();
              const int64_t above = static_cast<int64_t>(ts[j]) + ls[j];
              if (t2[j] <= above && above <= static_cast<int64_t>(t2[j]) + l2[j] - 1)
                uhigh.clear();
            } else {
              const dvar *y = geost_xdv(d, o2, j);
              subtract_shifted(ulow, y, static_cast<int64_t>(t2[j]) + l2[j] - ts[j], tmp, ys);
              subtract_shifted(uhigh, y, static_cast<int64_t>(t2[j]) - ts[j] - ls[j], tmp, ys);
            }
          }
          if (self)
            break;
        }
      }
      const bool b1 = border1 >= GEOST_MINUS_INF && in_domain(xj, border1);
      const bool b2 = border2 <= GEOST_PLUS_INF && in_domain(xj, border2);
      int rc;
      ivlist all;
      domain_intervals(xj, all);
      if (nsup == 0) {
        /* Both faces on the border. */
        if (border1 == border2 && b1)
          rc = prune_list(env, d, w, object, j, all, border1, border1);
        else
          rc = -1;
      } else if (nsup == 1) {
        /* One face on the border, the supporter at the other. */
        if (b1 && b2) {
          prec[4 * j] = prec[4 * j + 1] = prec[4 * j + 2] = prec[4 * j + 3] = -1;
          rc = prune_list(env, d, w, object, j, all, border1, border2);
        } else if (b1 || b2) {
          const int64_t b = b1 ? border1 : border2;
          rc = prune_list(env, d, w, object, j, all, b, b);
        } else {
          rc = -1;
        }
      } else {
        if (b1 || b2)
          prec[4 * j] = prec[4 * j + 1] = prec[4 * j + 2] = prec[4 * j + 3] = -1;
        rc = prune_list(env, d, w, object, j, ulow, border1, border1);
        if (rc >= 0) {
          const int rc2 = prune_list(env, d, w, object, j, uhigh, border2, border2);
          rc = rc2 < 0 ? -1 : (rc | rc2);
        }
      }
      if (rc < 0)
        return -1;
      if (rc > 0) {
        result = 1;
        if (monomorphic) {
          d->object.flags[object] |= GEOST_DIRTY | GEOST_PRUNED;
          d->pruneddim[j] = 1;
          if (!geost_sync_cache(env, d, w, static_cast<int>(xj - d->dvars)))
            return -1;
        }
      }
    }
    /* One sbox cannot be the only support along two dimensions. */
    for (int a = 0; a < 2 * k; a++) {
      if (prec[2 * a] < 0)
        continue;
      for (int b = a + 1; b < 2 * k; b++)
        if (prec[2 * b] == prec[2 * a] && prec[2 * b + 1] == prec[2 * a + 1])
          return -1;
    }
  }
  return result;
}

void geost_holes_free(VREnv *env, geost_data *d)
{
  if (d->holes.solo != nullptr)
    env->dispatch_API_VOSTREL_H->pVR_free(d->holes.solo);
  d->holes.solo = nullptr;
}
