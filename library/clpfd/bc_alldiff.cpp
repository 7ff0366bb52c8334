/* bc_alldiff.cpp: bc_alldiff/1, the bounds-consistent all-different (see
 * bc_alldiff.h).
 *
 * Each variable is seen as the interval of its bounds, so the graph
 * between variables and values is convex.  A run repeats passes until a
 * pass asks for no other:
 *   1. The kernel: the variables whose width (max - min) is below the
 *      number of kernel variables, found by counting the count down from
 *      the active count.  A variable left out has more values than the
 *      kernel and the variables left out after it can take, so any
 *      assignment of the kernel extends to it: only the kernel can make
 *      bounds move, and a variable left out only loses the values that
 *      every assignment of the kernel uses (the tight values).
 *   2. The kernel's value line, as value indices: every value from its
 *      smallest lower to its largest upper bound when that span is at
 *      most twice the kernel; otherwise only the values some kernel
 *      variable covers, and of a stretch covered by the same c variables
 *      its first c values and its last one (any c + 1 of them behave
 *      alike), so the line never has more values than the variables can
 *      reach, however far apart or wide their domains are.
 *   3. Counting sorts by lower and by upper index; the values any maximum
 *      matching uses (a value is free when the variables whose lower
 *      bound it reaches are all matched below it); a matching that gives
 *      each variable, by ascending upper bound, the first unused usable
 *      value at or above its lower bound.
 *   4. The strongly connected components of the value graph (value y to
 *      every value of its mate's interval) by scc.h's convex sweep, with a
 *      stack of open groups; components are closed in an order where every
 *      component it reaches was closed before.
 *   5. Marking: a component whose variables' intervals reach a free value
 *      or a marked component can give up any of its values.
 *   6. Narrowing: a variable keeps the values of its own component, the
 *      free values and the values of marked components; its bounds move
 *      to the nearest such values.  Variables outside the kernel move off
 *      the tight values (matched, unmarked).  A bound that lands beyond
 *      its target (the target was a hole) changes the intervals, so it
 *      asks for another pass.
 * Only bounds change.  After the last pass the changed caches are settled,
 * then written back; fixed variables outside the bounds of every unfixed
 * one are retired behind the active prefix of target (their count,
 * Dropped, travels in the state, so backtracking restores the prefix).
 *
 * The block holds the daemon frame, the global references (attribute,
 * then variable, per variable), target, the caches, and what the daemons
 * read: the stamp, the bounds each variable was left with and the hull of
 * the tight values of the last run.  Everything else lives for one run in
 * memory from the library's allocator, released before the write-back.
 *
 * Callers: the propagation loop (fd_init.cpp's table), the foreign
 * predicate $fd_bc_alldiff/3, the daemons on the variables.
 */
#include "bc_alldiff.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "globals.h"
#include "initial_atoms.h"
#include "propagation.h"
#include "scc.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }
inline std::int32_t ord(TAGGED t) { return fd_order(t); }
inline TAGGED head(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail(TAGGED l) { return deref(TagToLST(l)[1]); }

/* State f(Pairs, Dropped, On, Handle, Stamp). */
enum : int { S_PAIRS = 1, S_DROPPED = 2, S_ON = 3, S_HANDLE = 4, S_STAMP = 5, S_ARITY = 5 };
/* The name of a functor. */

struct bc_data {
  daemon_frame frame;
  VREnv *vrenv;
  VR_globref refbase;
  long stamp; /* the state's stamp after the last run */
  int enqueue_code;
  int nvars;
  /* Hull of the last run's tight values (tight_lo > tight_hi: none). */
  std::int32_t tight_lo, tight_hi;
  int *target;
  /* The bounds each variable was left with by the last run. */
  std::int32_t *last_min, *last_max;
  dvar *dv;
};

void bc_destructor(void *block)
{
  auto *d = static_cast<bc_data *>(block);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free_globrefs(d->refbase);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free(d);
}

void bc_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global);

/* Memory for one run; a size the address space cannot hold is a memory
   fault, as a refused allocation is. */
void *scratch(VREnv *env, std::uint64_t bytes)
{
  if (bytes > static_cast<std::uint64_t>(INT_MAX)) {
    env->dispatch_API_VOSTREL_H->pvr_memory_fault(0, -1);
    return nullptr;
  }
  return fd_malloc(env, static_cast<std::size_t>(bytes));
}

void release(VREnv *env, void *p)
{
  if (p != nullptr)
    env->dispatch_API_VOSTREL_H->pVR_free(p);
}

/* ---- The state ---- */

/* The daemons' events by On (fd_daemon_events): min, max and none wait
   for bounds too, as the constraint must see every move of a bound, or it
   would miss values the kernel takes. */
constexpr bool BOUNDS_ALIKE = true;

/* Whether the state has the shape the front end gives it (at the first
   run) or this file's runs leave it (later): nothing is read before this
   (a state posted through fd_global/3 may be anything). */
bool proper_state(VREnv *env, TAGGED s)
{
  fd_state *fd = fd_state_of(env);
  if (!IsStructure(s) || *TagToSTR(s) != MakeFunctor(env->dispatch_API_VOSTREL_H->pVR_atom_from_string("f"), S_ARITY) ||
      !IsSmall(deref(arg(s, S_STAMP))) ||
      !IsSmall(deref(arg(s, S_DROPPED))) || GetSmall(deref(arg(s, S_DROPPED))) < 0)
    return false;
  const long dropped = GetSmall(deref(arg(s, S_DROPPED)));
  const TAGGED handle = deref(arg(s, S_HANDLE));
  if (IsVar(handle)) {
    TAGGED list;
    int code;
    return IsAtom(deref(arg(s, S_ON))) && fd_daemon_events(fd, deref(arg(s, S_ON)), BOUNDS_ALIKE, &list, &code) &&
           dropped <= fd_pair_list_length(fd, arg(s, S_PAIRS));
  }
  void *block = fd_perm_data(handle);
  if (block == nullptr || !fd_free_handle_issued(env, block) ||
      static_cast<daemon_frame *>(block)->destructor != &bc_destructor)
    return false;
  return dropped <= static_cast<bc_data *>(block)->nvars;
}

/* The block of a new instance, filled from the state in register 0 (whose
   Pairs become []), with a daemon on every variable.  Null when the
   allocation was refused. */
bc_data *bc_post(VREnv *env, worker *w, TAGGED handle, long n)
{
  const std::uint64_t bytes = sizeof(bc_data) + static_cast<std::uint64_t>(n) * (sizeof(dvar) + sizeof(int) +
                                                                                 2 * sizeof(std::int32_t));
  if (bytes > static_cast<std::uint64_t>(INT_MAX))
    return nullptr;
  auto *d = static_cast<bc_data *>(fd_perm_alloc(env, w, static_cast<std::size_t>(bytes), handle));
  if (d == nullptr)
    return nullptr;
  fd_state *fd = fd_state_of(env);
  d->frame.destructor = &bc_destructor;
  d->frame.daemon = &bc_daemon;
  d->vrenv = env;
  d->nvars = static_cast<int>(n);
  d->stamp = -1;
  d->tight_lo = 1;
  d->tight_hi = 0;
  d->dv = reinterpret_cast<dvar *>(d + 1);
  d->target = reinterpret_cast<int *>(d->dv + n);
  d->last_min = reinterpret_cast<std::int32_t *>(d->target + n);
  d->last_max = d->last_min + n;
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(2 * d->nvars);
  TAGGED s = deref(w->term[0]); /* fd_perm_alloc may have collected */
  TAGGED list_functor = fd->functor_minmax; /* proper_state checked On */
  fd_daemon_events(fd, deref(arg(s, S_ON)), BOUNDS_ALIKE, &list_functor, &d->enqueue_code);
  int k = 0;
  for (TAGGED l = deref(arg(s, S_PAIRS)); IsList(l); l = tail(l), k++) {
    fd_get_var_and_attr(head(l), d->refbase + 2 * k);
    d->target[k] = k;
    d->last_min[k] = FD_ORDER_INF;
    d->last_max[k] = FD_ORDER_SUP;
  }
  TagToSTR(s)[S_PAIRS] = atom_nil;
  for (k = 0; k < d->nvars; k++) {
    dvar *x = &d->dv[k];
    dvar_init(x, d->refbase + 2 * k, d->refbase + 2 * k + 1);
    dvar_attach_daemon(env, w, x, d, w->term[1], list_functor);
  }
  return d;
}

/* ---- One pass ---- */

/* Per-run arrays indexed by active position, kernel slot or component
   (at most `active` of each). */
struct var_arrays {
  int *wid;  /* per active position: width, capped at active */
  int *pre;  /* [active + 1]: how many widths are below c */
  int *kern; /* kernel variables, then the others */
  std::int32_t *rlo, *rhi; /* per kernel slot: bounds */
  int *lo, *hi;            /* per kernel slot: bound indices */
  int *mate;               /* per kernel slot: matched value index */
  int *smin, *smax;        /* kernel slots by lower, by upper index */
  int *ord1, *ord2;        /* kernel slots by lower, by upper bound */
  int *bmin, *bmax;        /* smin, smax grouped by their mate's component */
  int *ccount;             /* [active + 1] */
  int *node, *comp_vals;   /* stack of values; the components' values */
  int *comp_start;         /* [active + 1] */
  int *cminlo, *cmaxx;     /* per component: the hull of its variables' intervals */
  scc::convex_group *groups;         /* the sweep's stack of open groups */
};
static_assert(sizeof(scc::convex_group) == 3 * sizeof(int), "a group takes three of the words of a variable");
constexpr int VAR_ARRAYS = 28; /* int-sized words per active variable, and a few */

var_arrays carve_var_arrays(int *p, int a)
{
  var_arrays v;
  int **fields[] = {&v.wid,  &v.kern, &v.lo,   &v.hi,        &v.mate,   &v.smin,  &v.smax,
                    &v.ord1, &v.ord2, &v.bmin, &v.bmax,      &v.node,   &v.comp_vals,
                    &v.cminlo, &v.cmaxx};
  for (int **f : fields) {
    *f = p;
    p += a;
  }
  v.groups = reinterpret_cast<scc::convex_group *>(p);
  p += 4 * a;
  v.rlo = reinterpret_cast<std::int32_t *>(p);
  p += a;
  v.rhi = reinterpret_cast<std::int32_t *>(p);
  p += a;
  v.pre = p;
  p += a + 1;
  v.ccount = p;
  p += a + 1;
  v.comp_start = p;
  return v;
}

/* Per-pass arrays indexed by value index (numbery of them, some with a
   sentinel). */
struct value_arrays {
  std::int32_t *yval; /* the value of each index */
  int *type;          /* 1 usable, 2 in a component, 4 its component reaches a free value */
  int *ymate;         /* matched kernel slot, -1 free */
  int *cls;           /* [Y + 1] next-free-value links: itself when usable and unused */
  int *cnt;           /* [Y + 1] counting-sort counters */
  int *scc;           /* component */
  int *bit;           /* [Y + 1] Fenwick tree of the free and marked values */
  int *up;            /* [Y + 1] the smallest free or marked index at or above */
  int *down;          /* the largest free or marked index at or below, -1 none */
  std::int32_t *fstart, *fend; /* the tight values as intervals */
};
constexpr int VALUE_ARRAYS = 11;

value_arrays carve_value_arrays(int *p, int y)
{
  value_arrays v;
  v.yval = reinterpret_cast<std::int32_t *>(p);
  p += y;
  v.type = p;
  p += y;
  v.ymate = p;
  p += y;
  v.cls = p;
  p += y + 1;
  v.cnt = p;
  p += y + 1;
  v.scc = p;
  p += y;
  v.bit = p;
  p += y + 1;
  v.up = p;
  p += y + 1;
  v.down = p;
  p += y;
  v.fstart = reinterpret_cast<std::int32_t *>(p);
  p += y;
  v.fend = reinterpret_cast<std::int32_t *>(p);
  return v;
}

/* Fenwick tree over value indices 0 .. y - 1 (stored from 1). */
void bit_add(int *bit, int y, int t, int delta)
{
  for (int i = t + 1; i <= y; i += i & -i)
    bit[i] += delta;
}

int bit_prefix(const int *bit, int t) /* the sum over 0 .. t - 1 */
{
  int s = 0;
  for (int i = t; i > 0; i -= i & -i)
    s += bit[i];
  return s;
}

/* The first unused usable value at or above t (y when none), shortening
   the links it follows. */
int next_free(int *cls, int t)
{
  int r = t;
  while (cls[r] != r)
    r = cls[r];
  while (cls[t] != r && t != r) {
    const int next = cls[t];
    cls[t] = r;
    t = next;
  }
  return r;
}

/* Stable counting sort of the k slots by key[] (indices 0 .. y - 1). */
void counting_sort(int *out, const int *key, int k, int *cnt, int y)
{
  std::fill(cnt, cnt + y + 1, 0);
  for (int s = 0; s < k; s++)
    cnt[key[s] + 1]++;
  for (int t = 0; t < y; t++)
    cnt[t + 1] += cnt[t];
  for (int s = 0; s < k; s++)
    out[cnt[key[s]]++] = s;
}

/* The same, of the slots in `in` order, by the component of their mate. */
void group_by_component(int *out, const int *in, int k, const var_arrays &va, const value_arrays &vv, int nscc,
                        int *start)
{
  std::fill(start, start + nscc + 1, 0);
  for (int j = 0; j < k; j++)
    start[vv.scc[va.mate[in[j]]] + 1]++;
  for (int c = 0; c < nscc; c++)
    start[c + 1] += start[c];
  int *fill = va.ccount;
  std::copy(start, start + nscc + 1, fill);
  for (int j = 0; j < k; j++)
    out[fill[vv.scc[va.mate[in[j]]]]++] = in[j];
}

struct pass_result {
  int code;      /* -1 failure, 0 done, 1 another pass */
  std::int32_t tight_lo, tight_hi;
};

/* The kernel's value line (step 2) over the hull kmin .. kmin + span - 1
   of its bounds: the count of its values, and yval and the bound indices
   filled when fill is set. */
std::int64_t value_line(const var_arrays &va, int k, std::int32_t kmin, std::int64_t span, std::int32_t *yval,
                        bool fill)
{
  if (span <= 2 * static_cast<std::int64_t>(k)) {
    if (fill) {
      for (int t = 0; t < span; t++)
        yval[t] = kmin + t;
      for (int s = 0; s < k; s++) {
        va.lo[s] = va.rlo[s] - kmin;
        va.hi[s] = va.rhi[s] - kmin;
      }
    }
    return span;
  }
  /* The points where a kernel interval starts or ends, by ord1 (lower
     bounds ascending) and ord2 (upper bounds ascending). */
  std::int64_t idx = 0;
  int i1 = 0, i2 = 0, cover = 0;
  while (i1 < k || i2 < k) {
    const std::int64_t p1 = i1 < k ? va.rlo[va.ord1[i1]] : INT64_MAX;
    const std::int64_t p2 = i2 < k ? static_cast<std::int64_t>(va.rhi[va.ord2[i2]]) + 1 : INT64_MAX;
    const std::int64_t p = std::min(p1, p2);
    for (; i2 < k && static_cast<std::int64_t>(va.rhi[va.ord2[i2]]) + 1 == p; i2++, cover--)
      if (fill)
        va.hi[va.ord2[i2]] = static_cast<int>(idx - 1);
    for (; i1 < k && va.rlo[va.ord1[i1]] == p; i1++, cover++)
      if (fill)
        va.lo[va.ord1[i1]] = static_cast<int>(idx);
    if (cover == 0)
      continue;
    const std::int64_t q1 = i1 < k ? va.rlo[va.ord1[i1]] : INT64_MAX;
    const std::int64_t q = std::min(q1, static_cast<std::int64_t>(va.rhi[va.ord2[i2]]) + 1);
    const std::int64_t keep = std::min(q - p, static_cast<std::int64_t>(cover) + 1);
    if (fill) {
      for (std::int64_t j = 0; j + 1 < keep; j++)
        yval[idx + j] = static_cast<std::int32_t>(p + j);
      yval[idx + keep - 1] = static_cast<std::int32_t>(q - 1);
    }
    idx += keep;
  }
  return idx;
}

/* Raises x's minimum to target (lowers its maximum, when upper): -1 on
   failure, 1 when the bound went beyond the target (a hole), else 0. */
int move_bound(dvar *x, std::int32_t target, bool upper)
{
  /* Past an end of the small integers there is no value. */
  if (upper ? target < SMALL_MIN : target > SMALL_MAX)
    return -1;
  const int r = upper ? dvar_fix_interval_t(x, atom_inf, fd_from_order(target))
                      : dvar_fix_interval_t(x, fd_from_order(target), atom_sup);
  if (r < 0)
    return -1;
  return (upper ? ord(x->max) : ord(x->min)) != target ? 1 : 0;
}

/* Steps 3 to 6 over the kernel's k slots and its y values; the
   non-kernel variables are va.kern[k .. a - 1]. */
pass_result kernel_pass(bc_data *d, const var_arrays &va, const value_arrays &vv, int a, int k, int y)
{
  pass_result res{0, 1, 0};
  /* Counting sorts; the values any maximum matching uses. */
  counting_sort(va.smin, va.lo, k, vv.cnt, y);
  counting_sort(va.smax, va.hi, k, vv.cnt, y);
  int reached = 0, usable = 0;
  for (int t = 0; t < y; t++) {
    while (reached < k && va.lo[va.smin[reached]] <= t)
      reached++;
    vv.ymate[t] = -1;
    if (reached == usable) {
      vv.type[t] = 0;
      vv.cls[t] = reached < k ? va.lo[va.smin[reached]] : t + 1;
    } else {
      vv.type[t] = 1;
      vv.cls[t] = t;
      usable++;
    }
  }
  if (usable != k) {
    res.code = -1;
    return res;
  }
  vv.cls[y] = y;
  for (int j = 0; j < k; j++) {
    const int s = va.smax[j];
    const int v = next_free(vv.cls, va.lo[s]);
    if (v > va.hi[s]) {
      res.code = -1;
      return res;
    }
    va.mate[s] = v;
    vv.ymate[v] = s;
    vv.cls[v] = v + 1;
  }

  /* Components: the matched values in order, each reaching the interval
     of its mate, are a convex graph (scc.h's sweep), numbered from 0 in
     the order they close.  Each component's values are listed in
     ascending order, with the hull of its variables' intervals. */
  struct sweep_view {
    const var_arrays &va;
    const value_arrays &vv;
    int ncv = 0;
    bool skip(int t) const { return vv.ymate[t] < 0; }
    std::int32_t lo(int t) const { return t; }
    std::int32_t hi(int t) const { return t; }
    std::int32_t from(int t) const { return va.lo[vv.ymate[t]]; }
    std::int32_t to(int t) const { return va.hi[vv.ymate[t]]; }
    void close(int t, int c)
    {
      const int s = vv.ymate[t];
      if (ncv == 0 || vv.scc[va.comp_vals[ncv - 1]] != c) {
        va.comp_start[c] = ncv;
        va.cminlo[c] = va.lo[s];
        va.cmaxx[c] = va.hi[s];
      } else {
        va.cminlo[c] = std::min(va.cminlo[c], va.lo[s]);
        va.cmaxx[c] = std::max(va.cmaxx[c], va.hi[s]);
      }
      va.comp_vals[ncv++] = t;
      vv.scc[t] = c;
    }
  } sweep{va, vv};
  const int nscc = scc::convex_sweep(sweep, y, va.node, va.groups, -1) + 1;
  va.comp_start[nscc] = sweep.ncv;
  /* The sweep closes a component's values from the last down. */
  for (int c = 0; c < nscc; c++)
    std::reverse(va.comp_vals + va.comp_start[c], va.comp_vals + va.comp_start[c + 1]);

  /* Marking, in closing order: every component a component reaches was
     closed before it, and every value within the hull of its variables'
     intervals is reached directly. */
  std::fill(vv.bit, vv.bit + y + 1, 0);
  for (int t = 0; t < y; t++) {
    if (vv.type[t] == 0)
      vv.bit[t + 1]++;
    const int parent = (t + 1) + ((t + 1) & -(t + 1));
    if (parent <= y)
      vv.bit[parent] += vv.bit[t + 1];
  }
  for (int c = 0; c < nscc; c++) {
    const bool marked = bit_prefix(vv.bit, va.cmaxx[c] + 1) - bit_prefix(vv.bit, va.cminlo[c]) > 0;
    for (int i = va.comp_start[c]; i < va.comp_start[c + 1]; i++) {
      const int v = va.comp_vals[i];
      vv.type[v] |= marked ? 6 : 2;
      if (marked)
        bit_add(vv.bit, y, v, 1);
    }
  }

  /* Narrowing the kernel: a variable keeps the values of its own
     component, the free values and those of marked components.  With one
     component every value an interval holds is one of those. */
  if (nscc > 1) {
    vv.up[y] = y;
    for (int t = y - 1; t >= 0; t--)
      vv.up[t] = (vv.type[t] == 0 || (vv.type[t] & 4)) ? t : vv.up[t + 1];
    for (int t = 0; t < y; t++)
      vv.down[t] = (vv.type[t] == 0 || (vv.type[t] & 4)) ? t : t > 0 ? vv.down[t - 1] : -1;
    group_by_component(va.bmin, va.smin, k, va, vv, nscc, va.pre);
    for (int c = 0; c < nscc; c++) {
      int j = va.comp_start[c];
      for (int i = va.pre[c]; i < va.pre[c + 1]; i++) {
        const int s = va.bmin[i];
        while (va.comp_vals[j] < va.lo[s])
          j++;
        const int target = std::min(va.comp_vals[j], vv.up[va.lo[s]]);
        if (target > va.lo[s]) {
          const int r = move_bound(&d->dv[va.kern[s]], vv.yval[target], false);
          if (r < 0) {
            res.code = -1;
            return res;
          }
          res.code |= r;
        }
      }
    }
    group_by_component(va.bmax, va.smax, k, va, vv, nscc, va.pre);
    for (int c = 0; c < nscc; c++) {
      int j = va.comp_start[c + 1] - 1;
      for (int i = va.pre[c + 1] - 1; i >= va.pre[c]; i--) {
        const int s = va.bmax[i];
        while (va.comp_vals[j] > va.hi[s])
          j--;
        const int target = std::max(va.comp_vals[j], vv.down[va.hi[s]]);
        if (target < va.hi[s]) {
          const int r = move_bound(&d->dv[va.kern[s]], vv.yval[target], true);
          if (r < 0) {
            res.code = -1;
            return res;
          }
          res.code |= r;
        }
      }
    }
  }

  /* The tight values, as intervals of values. */
  int nf = 0;
  for (int t = 0; t < y; t++) {
    if (vv.type[t] != 3)
      continue;
    if (nf > 0 && vv.fend[nf - 1] + 1 == vv.yval[t]) {
      vv.fend[nf - 1] = vv.yval[t];
    } else {
      vv.fstart[nf] = vv.fend[nf] = vv.yval[t];
      nf++;
    }
  }
  if (nf > 0) {
    res.tight_lo = vv.fstart[0];
    res.tight_hi = vv.fend[nf - 1];
  }
  /* Variables outside the kernel move off them.  (Their bounds may be
     infinite: only compared, never used as indices.) */
  for (int i = k; i < a && nf > 0; i++) {
    dvar *x = &d->dv[va.kern[i]];
    for (int side = 0; side < 2; side++) {
      const std::int32_t b = side == 0 ? ord(x->min) : ord(x->max);
      const int f = static_cast<int>(std::upper_bound(vv.fstart, vv.fstart + nf, b) - vv.fstart) - 1;
      if (f < 0 || vv.fend[f] < b)
        continue;
      const int r = side == 0 ? move_bound(x, vv.fend[f] + 1, false) : move_bound(x, vv.fstart[f] - 1, true);
      if (r < 0) {
        res.code = -1;
        return res;
      }
      res.code |= r;
    }
  }
  return res;
}

/* One pass over the `a` active variables (caches filled): steps 1 and 2,
   then kernel_pass. */
pass_result bc_pass(VREnv *env, bc_data *d, const var_arrays &va, int a)
{
  /* The kernel: widths below c, for the largest c that counts exactly c
     of them (from c = a down). */
  std::fill(va.pre, va.pre + a + 1, 0);
  for (int i = 0; i < a; i++) {
    const dvar *x = &d->dv[d->target[i]];
    std::int64_t width = a;
    if (IsSmall(x->min) && IsSmall(x->max))
      width = static_cast<std::int64_t>(ord(x->max)) - ord(x->min);
    va.wid[i] = static_cast<int>(std::min<std::int64_t>(width, a));
    if (va.wid[i] < a)
      va.pre[va.wid[i] + 1]++;
  }
  /* pre[c]: the widths below c. */
  for (int c = 0; c < a; c++)
    va.pre[c + 1] += va.pre[c];
  int k = a;
  while (va.pre[k] != k)
    k = va.pre[k];
  int in = 0, out = k;
  for (int i = 0; i < a; i++) {
    const int v = d->target[i];
    if (va.wid[i] < k) {
      va.kern[in] = v;
      va.rlo[in] = ord(d->dv[v].min);
      va.rhi[in] = ord(d->dv[v].max);
      in++;
    } else {
      va.kern[out++] = v;
    }
  }
  pass_result res{0, 1, 0};
  if (k == 0)
    return res;

  /* The value line, then the per-pass arrays sized by it. */
  std::int32_t kmin = va.rlo[0], kmax = va.rhi[0];
  for (int s = 1; s < k; s++) {
    kmin = std::min(kmin, va.rlo[s]);
    kmax = std::max(kmax, va.rhi[s]);
  }
  const std::int64_t span = static_cast<std::int64_t>(kmax) - kmin + 1;
  if (span > 2 * static_cast<std::int64_t>(k)) {
    for (int s = 0; s < k; s++)
      va.ord1[s] = va.ord2[s] = s;
    std::sort(va.ord1, va.ord1 + k, [&va](int p, int q) { return va.rlo[p] < va.rlo[q] || (va.rlo[p] == va.rlo[q] && p < q); });
    std::sort(va.ord2, va.ord2 + k, [&va](int p, int q) { return va.rhi[p] < va.rhi[q] || (va.rhi[p] == va.rhi[q] && p < q); });
  }
  const std::int64_t y64 = value_line(va, k, kmin, span, nullptr, false);
  if (y64 < k) { /* more kernel variables than values */
    res.code = -1;
    return res;
  }
  int *mem = static_cast<int *>(scratch(env, (static_cast<std::uint64_t>(y64) * VALUE_ARRAYS + 8) * sizeof(int)));
  if (mem == nullptr) {
    res.code = -1;
    return res;
  }
  const int y = static_cast<int>(y64);
  const value_arrays vv = carve_value_arrays(mem, y);
  value_line(va, k, kmin, span, vv.yval, true);
  res = kernel_pass(d, va, vv, a, k, y);
  release(env, mem);
  return res;
}

/* One run over the first *active entries of target; its outcome,
   and in *active the entries that stay. */
fd_run_outcome bc_run(VREnv *env, worker *w, bc_data *d, int *active)
{
  const int a = *active;
  for (int i = 0; i < a; i++) {
    const int v = d->target[i];
    dvar_init(&d->dv[v], d->refbase + 2 * v, d->refbase + 2 * v + 1);
  }
  int *mem = static_cast<int *>(scratch(env, (static_cast<std::uint64_t>(a) * VAR_ARRAYS + 8) * sizeof(int)));
  if (mem == nullptr)
    return FD_RUN_FAIL;
  const var_arrays va = carve_var_arrays(mem, a);
  pass_result res;
  do
    res = bc_pass(env, d, va, a);
  while (res.code == 1);
  release(env, mem);
  if (res.code < 0)
    return FD_RUN_FAIL;
  d->tight_lo = res.tight_lo;
  d->tight_hi = res.tight_hi;

  for (int i = 0; i < a; i++)
    dvar_pruning_settle(env, w, &d->dv[d->target[i]]);
  for (int i = 0; i < a; i++)
    dvar_export_changed(env, w, &d->dv[d->target[i]]);

  /* Contraction: a fixed variable outside the bounds of every unfixed one
     no longer matters. */
  std::int32_t lo = FD_ORDER_SUP, hi = FD_ORDER_INF;
  for (int i = 0; i < a; i++) {
    const int v = d->target[i];
    const dvar *x = &d->dv[v];
    d->last_min[v] = ord(x->min);
    d->last_max[v] = ord(x->max);
    if (x->min != x->max) {
      lo = std::min(lo, ord(x->min));
      hi = std::max(hi, ord(x->max));
    }
  }
  int stay = 0;
  for (int i = 0; i < a; i++) {
    const int v = d->target[i];
    const dvar *x = &d->dv[v];
    if (x->min == x->max && (ord(x->min) < lo || ord(x->min) > hi))
      continue;
    d->target[i] = d->target[stay];
    d->target[stay++] = v;
  }
  *active = stay;
  return stay < 2 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* A change of variable v matters unless the last run left it so (the run
   reached its own fixpoint), or it is too wide to join the kernel and
   neither of its bounds lies among the tight values.  After backtracking
   (another stamp) nothing the block remembers holds. */
void bc_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global)
{
  auto *d = static_cast<bc_data *>(block);
  const long v = (attr_ref - d->refbase) / 2;
  if (v < 0 || v >= d->nvars)
    return;
  const TAGGED s = deref(fd_mutable_value(deref(arg(global, 1))));
  const long active = d->nvars - GetSmall(deref(arg(s, S_DROPPED)));
  if (active < 2)
    return;
  if (GetSmall(deref(arg(s, S_STAMP))) == d->stamp) {
    dvar x;
    dvar_init(&x, d->refbase + 2 * v, d->refbase + 2 * v + 1);
    const std::int32_t lo = ord(x.min), hi = ord(x.max);
    if (lo == d->last_min[v] && hi == d->last_max[v])
      return;
    const bool tight = (lo >= d->tight_lo && lo <= d->tight_hi) || (hi >= d->tight_lo && hi <= d->tight_hi);
    if (static_cast<std::int64_t>(hi) - lo >= active && !tight)
      return;
  }
  fd_enqueue_global(env, w, global, d->enqueue_code);
}

} // namespace

void prolog_fd_bc_alldiff_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  worker *w = fd_current_worker(env);
  const TAGGED s0 = deref(w->term[0]);
  if (!proper_state(env, s0)) {
    fd_refuse_state(env, s0);
    return;
  }
  TAGGED handle;
  long stamp;
  int committed;
  w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  TAGGED s = deref(w->term[0]);
  bc_data *d;
  if (IsVar(handle)) {
    const long n = fd_list_length(deref(arg(s, S_PAIRS)));
    if (n == 0) {
      dvar_export_done(env, w, actions, FD_RUN_EXIT);
      return;
    }
    d = bc_post(env, w, handle, n);
    if (d == nullptr) {
      dvar_export_done(env, w, actions, FD_RUN_FAIL);
      return;
    }
    s = deref(w->term[0]);
  } else {
    d = static_cast<bc_data *>(fd_perm_data(handle));
  }
  fd_state_of(env)->gdata = d;
  d->stamp = stamp + 1;
  int active = d->nvars - static_cast<int>(GetSmall(deref(arg(s, S_DROPPED))));
  const fd_run_outcome code = bc_run(env, w, d, &active);
  if (code != FD_RUN_FAIL) {
    s = deref(w->term[0]); /* the write-back may have collected */
    TagToSTR(s)[S_DROPPED] = MakeSmall_checked(d->nvars - active);
  }
  fd_global_done(env, w, actions, code);
}
