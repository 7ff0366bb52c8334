/* geost_parallel.cpp: the parallel-conflict test of geost (geost.h), a
 * necessary condition for packing boxes that are each confined to a
 * window, and its two uses in geost: over all objects of fixed shape at
 * the consistency check, and over the sboxes that must overlap a
 * task-interval box.
 *
 * The test (parallel_conflict), on n boxes in k dimensions:
 * - Product test.  For a set of boxes lying in a room of span A_d in each
 *   dimension d, let c_d be the most boxes of the set whose lengths in d
 *   add up to at most A_d (the smallest lengths first).  Giving every box
 *   the length 1/c_d in d keeps every row of side-by-side boxes within
 *   the room, so the boxes could then be packed, and their number is at
 *   most the product of the c_d.  The sets tried are the boxes of
 *   greatest volume: all, all but the smallest, ...; each with the span
 *   of its own windows.  The greedy counts only ever advance (a box that
 *   leaves the set leaves the count), so one pass serves every set.
 *   Heavy check: a box much longer in d than the boxes counted there
 *   stands for several of them side by side: with slice length s at least
 *   the longest counted length, a box of length L beyond the counted ones
 *   weighs L / s in d and the others 1; the sum over the boxes of the
 *   products of their weights is at most the product of the c_d (any
 *   boxes side by side in d weigh at most c_d together).  It costs n^2 k
 *   and runs only when asked and when n^2 k is moderate.
 * - Two-dimensional test (k = 2), once per dimension j, c the other.  In
 *   order of ascending length in j, boxes first .. n-1 lie in the span
 *   avail[first] of their windows in j; if the cnt shortest of them do not
 *   fit side by side there, every line along j crosses at most cnt - 1 of
 *   them, so their lengths in c add up to at most (cnt - 1) times the
 *   span in c.  Boxes so long in j that none fits beside box first (nor
 *   beside each other) each take their rows alone; they are counted apart.
 *
 * Soundness: a conflict is reported only when no packing exists; the
 * test may miss impossible packings.  Boxes of length 0 somewhere cover
 * nothing and are left out.  All sums of lengths and products of counts
 * are int64_t; products saturate at SAT (a saturated count bounds
 * nothing, a saturated weight is at least its true value's bound).
 *
 * Scratch: one block of the caller's size_mem buffer per call, given
 * back before returning; geost gives the test buffers of its own
 * (parconflict.rows and .scratch), so that no reasoning running around it
 * can hold them.
 *
 * Callers: geost_run.cpp (geost_init, option parconflict),
 * geost_intervals.cpp (absolute_fr_gti, option parconflict).
 */
#include "geost.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "fd_init.h"
#include "fd_qsort.h"

namespace {

using std::int64_t;

constexpr int64_t SAT = int64_t(1) << 62;
/* The largest scratch block asked for; beyond it the test finds nothing. */
constexpr std::uint64_t MAX_SCRATCH_BYTES = std::uint64_t(1) << 27;
/* The heavy check runs while n * n * k stays within this. */
constexpr int64_t HEAVY_WORK = int64_t(1) << 22;

/* a * b for 0 <= a, b <= SAT, held at SAT. */
inline int64_t sat_mul(int64_t a, int64_t b)
{
  if (a == 0 || b == 0)
    return 0;
  if (a > SAT / b)
    return SAT;
  return a * b;
}

inline int64_t sat_add(int64_t a, int64_t b) { return a > SAT - b ? SAT : a + b; }

/* Whether a * m < b, for m >= 0, |a|, |b| < 2^62, without overflow. */
bool mul_less(int64_t a, int64_t m, int64_t b)
{
  if (m == 0 || a == 0)
    return 0 < b;
  if (a > 0)
    return a <= (b - 1) / m && b > 0; /* a * m <= b - 1 */
  if (b >= 0)
    return true;
  /* (-a) * m > -b */
  return -a > (-b) / m;
}

/* The working arrays of one call, carved from the scratch block. */
struct pc_work {
  int k, n;               /* n: the boxes kept (no length 0) */
  int nall, rowlen;       /* the caller's boxes, its row length */
  const long *sizes, *earliest, *latest;
  value_index *sort;      /* [k n] per dimension by ascending length; index: the caller's box */
  value_index *vol;       /* [n] by ascending volume */
  int64_t *available;     /* [k n] span of the windows of vol[i .. n-1] */
  int *ipos;              /* [k nall] position of a box in sort[d] */
  int64_t *avail, *sumh;  /* [n], [n + 1]: the two-dimensional test */
  long len(int d, int b) const { return sizes[d * rowlen + b]; }
  long lo(int d, int b) const { return earliest[d * rowlen + b]; }
  long hi(int d, int b) const { return latest[d * rowlen + b]; }
};

void init_parallel_conflict(pc_work &p, const int *keep)
{
  const int k = p.k, n = p.n;
  for (int d = 0; d < k; d++) {
    value_index *s = p.sort + static_cast<std::size_t>(d) * n;
    for (int i = 0; i < n; i++)
      s[i] = value_index{p.len(d, keep[i]), keep[i]};
    qsort_value_index(s, n);
    for (int i = 0; i < n; i++)
      p.ipos[static_cast<std::size_t>(d) * p.nall + s[i].index] = i;
  }
  for (int i = 0; i < n; i++) {
    int64_t v = 1;
    for (int d = 0; d < k; d++)
      v = sat_mul(v, p.len(d, keep[i]));
    p.vol[i] = value_index{v, keep[i]};
  }
  qsort_value_index(p.vol, n);
  for (int d = 0; d < k; d++) {
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    int64_t *a = p.available + static_cast<std::size_t>(d) * n;
    for (int i = n - 1; i >= 0; i--) {
      lo = std::min<int64_t>(lo, p.lo(d, p.vol[i].index));
      hi = std::max<int64_t>(hi, p.hi(d, p.vol[i].index));
      a[i] = hi + 1 - lo;
    }
  }
}

/* The two-dimensional test along dimension j (c the other): true on a
   conflict. */
bool check_parallel_conflict_1d(pc_work &p, int j, int c)
{
  const int n = p.n;
  const value_index *ord = p.sort + static_cast<std::size_t>(j) * n;
  auto width = [&](int i) -> int64_t { return p.len(j, ord[i].index); };
  auto height = [&](int i) -> int64_t { return p.len(c, ord[i].index); };
  int64_t lo = INT64_MAX, hi = INT64_MIN, clo = INT64_MAX, chi = INT64_MIN;
  p.sumh[n] = 0;
  for (int i = n - 1; i >= 0; i--) {
    const int b = ord[i].index;
    p.sumh[i] = height(i) + p.sumh[i + 1];
    lo = std::min<int64_t>(lo, p.lo(j, b));
    hi = std::max<int64_t>(hi, p.hi(j, b));
    p.avail[i] = hi + 1 - lo;
    clo = std::min<int64_t>(clo, p.lo(c, b));
    chi = std::max<int64_t>(chi, p.hi(c, b));
  }
  const int64_t havail = chi + 1 - clo;
  const int64_t *avail = p.avail, *sumh = p.sumh;
  int first = 0, last = 0, jmax = n - 1;
  int64_t cnt = 0, sumw = 0;
  while (first < n) {
    /* The window first .. last - 1 grows while it fits (never empty). */
    while (last < n && (last == first || sumw <= avail[first])) {
      sumw += width(last);
      cnt++;
      last++;
    }
    if (cnt > 1 && sumw > avail[first]) {
      while (jmax >= last && width(first) + width(jmax) > avail[first])
        jmax--;
      int64_t sh = sumh[first], limit = havail;
      if (jmax + 1 < n && width(first) + width(jmax + 1) > avail[first]) {
        /* Boxes jmax + 1 .. n - 1 stand beside no other: their rows are
           theirs alone. */
        sh = sumh[first] - sumh[jmax + 1];
        limit = havail - sumh[jmax + 1];
      }
      if (mul_less(limit, cnt - 1, sh))
        return true;
      /* Without box last - 2 the others still do not fit: at most cnt - 2
         of the rest side by side. */
      if (cnt != 2 && avail[first] < sumw - width(last - 2) && mul_less(limit, cnt - 2, sh - height(last - 2)))
        return true;
    }
    cnt--;
    sumw -= width(first);
    first++;
  }
  return false;
}

/* The product test (with the slices of the heavy check). */
bool product_conflict(pc_work &p, bool heavy)
{
  const int k = p.k, n = p.n;
  int jj[GEOST_MAX_DIMS];
  int64_t counted[GEOST_MAX_DIMS], sum[GEOST_MAX_DIMS], slice[GEOST_MAX_DIMS];
  for (int d = 0; d < k; d++) {
    jj[d] = 0;
    counted[d] = sum[d] = slice[d] = 0;
  }
  for (int i = 0; i < n; i++) {
    int64_t cap = 1;
    for (int d = 0; d < k; d++) {
      value_index *s = p.sort + static_cast<std::size_t>(d) * n;
      const int64_t A = p.available[static_cast<std::size_t>(d) * n + i];
      /* The shortest boxes still in play until they exceed the span (a box
         that left the set has length 0 here and is passed over). */
      while (jj[d] < n && A >= sum[d]) {
        const int64_t L = s[jj[d]].value;
        if (L > 0) {
          sum[d] += L;
          counted[d]++;
        }
        jj[d]++;
      }
      const bool over = sum[d] > A;
      const int64_t fit = std::max<int64_t>(0, counted[d] - (over ? 1 : 0));
      cap = sat_mul(cap, fit);
      slice[d] = 0;
      if (heavy && over) {
        int q = jj[d] - 1;
        while (q >= 0 && s[q].value == 0)
          q--;
        const int64_t lastlen = q >= 0 ? s[q].value : 0;
        slice[d] = std::max(lastlen, sum[d] - A + 1);
      }
    }
    if (cap < n - i)
      return true;
    if (heavy && cap < SAT) {
      int64_t total = 0;
      for (int m = i; m < n; m++) {
        const int b = p.vol[m].index;
        int64_t w = 1;
        for (int d = 0; d < k && w > 0; d++)
          if (slice[d] > 0 && p.ipos[static_cast<std::size_t>(d) * p.nall + b] >= jj[d])
            w = sat_mul(w, p.len(d, b) / slice[d]);
        total = sat_add(total, w);
        if (total > cap)
          return true;
      }
    }
    /* Box vol[i] leaves the set. */
    const int b = p.vol[i].index;
    for (int d = 0; d < k; d++) {
      value_index &e = p.sort[static_cast<std::size_t>(d) * n + p.ipos[static_cast<std::size_t>(d) * p.nall + b]];
      if (p.ipos[static_cast<std::size_t>(d) * p.nall + b] < jj[d] && e.value > 0) {
        counted[d]--;
        sum[d] -= e.value;
      }
      e.value = 0;
    }
  }
  return false;
}

template <typename T> T *carve(char **p, std::size_t count)
{
  T *r = reinterpret_cast<T *>(*p);
  *p += (count * sizeof(T) + 7) / 8 * 8;
  return r;
}

/* A growing buffer of the block, made at the first use. */
size_mem *own_buffer(VREnv *env, size_mem *m)
{
  if (m->mem == nullptr) {
    m->mem = fd_malloc(env, 1024);
    if (m->mem == nullptr)
      return nullptr;
    m->size = 1024;
  }
  return m;
}

/* The sboxes of the shape from first on that a collection takes: all when
   they are pairwise apart (as the front end makes them); else those apart
   from every sbox taken before (boxes of one object that overlap would
   make the packing look harder than it is).  ok[s - first]. */
void apart_sboxes(const geost_data *d, int first, int end, char *ok)
{
  const int k = d->kdims;
  const bool disjoint = d->shape.tvolume[first] > 0 && d->shape.tvolume[first] < GEOST_VOL_CAP &&
                        d->shape.svolume[first] == d->shape.tvolume[first];
  for (int s = first; s < end; s++) {
    ok[s - first] = !geost_sbox_empty(d, s);
    if (!ok[s - first] || disjoint)
      continue;
    const long *ts = geost_t(d, s), *ls = geost_l(d, s);
    for (int r = first; r < s && ok[s - first]; r++) {
      if (!ok[r - first])
        continue;
      const long *tr = geost_t(d, r), *lr = geost_l(d, r);
      bool apart = false;
      for (int j = 0; j < k && !apart; j++)
        apart = static_cast<int64_t>(ts[j]) + ls[j] <= tr[j] || static_cast<int64_t>(tr[j]) + lr[j] <= ts[j];
      if (!apart)
        ok[s - first] = 0;
    }
  }
}

int shape_end(const geost_data *d, int first)
{
  int e = first;
  while (d->shape.sid[e] == d->shape.sid[first])
    e++;
  return e;
}

/* The rows of the boxes handed to parallel_conflict (rowlen boxes of k
   dimensions), plus room for the per-sbox flags; null when too large. */
struct rows_t {
  long *sizes, *earliest, *latest;
  char *ok;
};
bool take_rows(VREnv *env, geost_data *d, int rowlen, rows_t *r)
{
  const std::uint64_t words = 3ull * static_cast<std::uint64_t>(d->kdims) * static_cast<std::uint64_t>(rowlen);
  const std::uint64_t bytes = words * sizeof(long) + static_cast<std::uint64_t>(d->max_nsboxes) + 8;
  if (bytes > MAX_SCRATCH_BYTES || own_buffer(env, &d->parconflict.rows) == nullptr)
    return false;
  char *p = static_cast<char *>(fd_perm_alloc2(env, static_cast<std::size_t>(bytes), &d->parconflict.rows));
  if (p == nullptr)
    return false;
  const std::size_t row = static_cast<std::size_t>(d->kdims) * rowlen;
  r->sizes = reinterpret_cast<long *>(p);
  r->earliest = r->sizes + row;
  r->latest = r->earliest + row;
  r->ok = reinterpret_cast<char *>(r->latest + row);
  return true;
}

/* Runs the test on the c boxes collected, in the block's scratch buffer. */
bool run_test(VREnv *env, geost_data *d, worker *w, int c, bool heavy, const rows_t &r, int rowlen)
{
  if (c < 2 || own_buffer(env, &d->parconflict.scratch) == nullptr)
    return false;
  const int res =
      parallel_conflict(env, w, d->kdims, c, heavy, r.sizes, r.earliest, r.latest, rowlen, &d->parconflict.scratch);
  fd_perm_free2(env, d->parconflict.rows.mem, &d->parconflict.rows);
  return res == 1;
}

} // namespace

int cmp_value_index(const value_index &a, const value_index &b)
{
  return a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
}

void qsort_value_index(value_index *a, int n) { fd_qsort(a, n, cmp_value_index); }

int parallel_conflict(VREnv *env, worker *, int k, int n, bool heavy_check, const long *sizes, const long *earliest,
                      const long *latest, int sizrowlen, size_mem *mem)
{
  if (n < 1 || k < 1 || k > GEOST_MAX_DIMS)
    return 0;
  const std::uint64_t un = static_cast<std::uint64_t>(n), uk = static_cast<std::uint64_t>(k);
  /* keep [n], then the arrays of the kept boxes (at most n of them). */
  const std::uint64_t bytes = 8 * ((un * 4 + 7) / 8) + uk * un * sizeof(value_index) + un * sizeof(value_index) +
                              uk * un * 8 + 8 * ((uk * un * 4 + 7) / 8) + un * 8 + (un + 1) * 8 + 64;
  if (bytes > MAX_SCRATCH_BYTES)
    return 0;
  char *block = static_cast<char *>(fd_perm_alloc2(env, static_cast<std::size_t>(bytes), mem));
  if (block == nullptr)
    return 0;
  char *p = block;
  p += (8 - reinterpret_cast<std::uintptr_t>(p) % 8) % 8;
  int *keep = carve<int>(&p, un);
  /* Boxes of length 0 (or less) somewhere cover nothing. */
  int m = 0;
  for (int i = 0; i < n; i++) {
    bool covers = true;
    for (int d = 0; d < k && covers; d++)
      covers = sizes[d * sizrowlen + i] > 0;
    if (covers)
      keep[m++] = i;
  }
  pc_work w{k, m, n, sizrowlen, sizes, earliest, latest, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  w.sort = carve<value_index>(&p, uk * un);
  w.vol = carve<value_index>(&p, un);
  w.available = carve<int64_t>(&p, uk * un);
  w.ipos = carve<int>(&p, uk * un);
  w.avail = carve<int64_t>(&p, un);
  w.sumh = carve<int64_t>(&p, un + 1);
  assert(static_cast<std::uint64_t>(p - block) <= bytes);
  int conflict = 0;
  if (m > 0) {
    init_parallel_conflict(w, keep);
    if (k == 2 && (check_parallel_conflict_1d(w, 0, 1) || check_parallel_conflict_1d(w, 1, 0)))
      conflict = 1;
    const bool heavy = heavy_check && static_cast<int64_t>(m) * m * k <= HEAVY_WORK;
    if (!conflict && product_conflict(w, heavy))
      conflict = 1;
  }
  fd_perm_free2(env, block, mem);
  return conflict;
}

bool check_wrt_parallel_conflict(VREnv *env, geost_data *d, worker *w)
{
  const int k = d->kdims, n = d->nobjects;
  const std::int64_t rowlen64 = static_cast<std::int64_t>(n) * std::max(d->max_nsboxes, 1);
  if (k < 1 || k > GEOST_MAX_DIMS || rowlen64 > (1 << 24))
    return false;
  const int rowlen = static_cast<int>(rowlen64);
  rows_t r;
  if (!take_rows(env, d, rowlen, &r))
    return false;
  const long *r1o = geost_fr_origin(d, 1), *r1e = geost_fr_end(d, 1);
  int c = 0;
  for (int o = 0; o < n; o++) {
    if (!geost_shape_fixed(d, o) || !fr_intersects_object(env, d, 1, o))
      continue;
    const int first = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o)));
    if (first < 0)
      continue;
    const int end = shape_end(d, first);
    apart_sboxes(d, first, end, r.ok);
    for (int s = first; s < end && c < rowlen; s++) {
      if (!r.ok[s - first])
        continue;
      const long *t = geost_t(d, s), *l = geost_l(d, s);
      bool empty = false;
      for (int j = 0; j < k && !empty; j++) {
        const int64_t a = std::max<int64_t>(static_cast<int64_t>(geost_xmin(d, o, j)) + t[j], r1o[j]);
        const int64_t b = std::min<int64_t>(static_cast<int64_t>(geost_xmax(d, o, j)) + t[j] + l[j] - 1, r1e[j]);
        empty = a > b;
        if (!empty) {
          r.earliest[j * rowlen + c] = static_cast<long>(a);
          r.latest[j * rowlen + c] = static_cast<long>(b);
          r.sizes[j * rowlen + c] = static_cast<long>(std::min<int64_t>(l[j], b - a + 1));
        }
      }
      if (!empty)
        c++;
    }
  }
  /* The first check (tick became 1 just before) gets the heavy count. */
  return run_test(env, d, w, c, d->tick == 1, r, rowlen);
}

bool gti_parallel_conflict(VREnv *env, geost_data *d, worker *w, int object, long sid, int bb)
{
  const int k = d->kdims, n = d->nobjects;
  const std::int64_t rowlen64 = (static_cast<std::int64_t>(n) + 1) * std::max(d->max_nsboxes, 1);
  if (k < 1 || k > GEOST_MAX_DIMS || rowlen64 > (1 << 24))
    return false;
  const int self_first = geost_first_sbox(env, d, sid);
  if (self_first < 0)
    return false;
  const int rowlen = static_cast<int>(rowlen64);
  rows_t r;
  if (!take_rows(env, d, rowlen, &r))
    return false;
  const long *bo = geost_fr_origin(d, bb), *be = geost_fr_end(d, bb);
  /* The object of the same id as object is represented by object itself. */
  int self_index = object < n ? object : -1;
  for (int o = 0; self_index < 0 && o < n; o++)
    if (d->object.oid[o] == d->object.oid[object])
      self_index = o;
  int c = 0;
  /* Each sbox's least overlap with bb per dimension, in the part of bb it
     can reach: the sboxes that must overlap bb, cut to it. */
  auto collect = [&](const dvar *dv, int first) {
    const int end = shape_end(d, first);
    apart_sboxes(d, first, end, r.ok);
    for (int s = first; s < end && c < rowlen; s++) {
      if (!r.ok[s - first])
        continue;
      const long *t = geost_t(d, s), *l = geost_l(d, s);
      bool must = true;
      for (int j = 0; j < k && must; j++) {
        const int64_t a = static_cast<int64_t>(geost_vmin(dv + j)) + t[j];
        const int64_t b = static_cast<int64_t>(geost_vmax(dv + j)) + t[j] + l[j] - 1;
        const int64_t m = geost_min_overlap(bo[j], be[j], a, b, l[j]);
        must = m > 0;
        if (must) {
          r.sizes[j * rowlen + c] = static_cast<long>(m);
          r.earliest[j * rowlen + c] = static_cast<long>(std::max<int64_t>(bo[j], a));
          r.latest[j * rowlen + c] = static_cast<long>(std::min<int64_t>(be[j], b));
        }
      }
      if (must)
        c++;
    }
  };
  for (int o = 0; o < n; o++) {
    if (o == self_index || !geost_shape_fixed(d, o))
      continue;
    const int first = geost_first_sbox(env, d, geost_vmin(geost_sdv(d, o)));
    if (first >= 0)
      collect(geost_xdv(d, o, 0), first);
  }
  collect(geost_xdv(d, object, 0), self_first);
  return run_test(env, d, w, c, false, r, rowlen);
}

void geost_parallel_free(VREnv *env, geost_data *d)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  for (size_mem *m : {&d->parconflict.rows, &d->parconflict.scratch})
    if (m->mem != nullptr) {
      api->pVR_free(m->mem);
      m->mem = nullptr;
      m->size = 0;
    }
}
