/* alldistinct.cpp: all_distinct/1, the domain-consistent all-different
 * (see alldistinct.h).
 *
 * A run works on the bipartite value graph of its kernel: a maximum
 * matching covering the kernel's variables, the values reachable from
 * free values by alternating paths, and the strongly connected components
 * of the rest.  A value stays in a variable's domain when its edge lies on
 * an alternating path from a free value or inside one component; the
 * others go.  After a run every value left belongs to some solution.
 *
 * Modes.  When the union of the domains at posting is exactly n values
 * (density 1), or 1..n (density 2), the value vertices are made once and
 * retired with the variables; otherwise (sparse) every run rebuilds them
 * from its kernel: the largest set of variables each of which has at most
 * as many values as the set has members (a variable with more values, or
 * an infinite domain, belongs to no Hall set of the others and only loses
 * the values of the kernel's components).  The value vertices thus never
 * outnumber the kernel's values: the graph grows to what a run needs, up
 * to max_vals; a kernel with more values than that is left to value
 * elimination for the run (sound, only weaker).
 *
 * Retiring: fixed variables (and, dense, their values) move behind the
 * active prefixes of vartarget and valtarget, keeping the others' order;
 * the prefix lengths travel in the State, so after backtracking the
 * prefix of the older length holds exactly the entries active then (their
 * order aside: dense runs sort valtarget again when it grew).
 *
 * Order within a run: everything that may grow the heap (allocating the
 * block, attaching daemons) happens before the views are filled; nothing
 * reads a view's set after the first write-back, and every changed view
 * is settled before it.  The searches keep their stacks in the block or
 * on the number stack, never on the C stack.
 */
#include "alldistinct.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "initial_atoms.h"
#include "propagation.h"
#include "matching.h"
#include "scc.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline std::int32_t ord(TAGGED t) { return fd_order(t); }
/* Tagged small integers order as their values when compared as signed words. */
inline bool label_less(TAGGED a, TAGGED b) { return static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b); }

/* State arguments. */
enum : int { S_PAIRS = 1, S_VARS_DROPPED = 2, S_VALS_DROPPED = 3, S_FLAGS = 4, S_ON = 5 };

/* A component search's mark of a finished value: above every visit number. */
constexpr int FINISHED = 0xffffff;

/* The value graph of a sparse kernel may grow to this many values (or four
   per variable, when that is more) before the run gives up the matching. */
constexpr long MAX_SPARSE_VALUES = 1L << 18;

inline bool fixed(const dvar *x) { return (x->flags & DV_FIXED) != 0; }
inline bool finite(const dvar *x) { return x->min != atom_inf && x->max != atom_sup; }

void all_distinct_destructor(void *block)
{
  auto *d = static_cast<all_dist_data *>(block);
  auto *api = d->vrenv->dispatch_API_VOSTREL_H;
  if (d->nrefs > 0)
    api->pVR_free_globrefs(d->refbase);
  if (d->graph != nullptr)
    api->pVR_free(d->graph);
  if (d->cost != nullptr)
    api->pVR_free(d->cost);
  api->pVR_free(d);
}

/* The value side for nvals value vertices, in a fresh allocation: the
   vertex arrays, valtarget and dist_stack. */
void carve_graph(VREnv *env, all_dist_data *d, long nvals)
{
  const std::size_t nv = static_cast<std::size_t>(d->nvars), nl = static_cast<std::size_t>(nvals);
  const std::size_t words = 5 * (nv + nl) + 2 * nl + (nl + 3 * nv);
  auto *p = static_cast<std::int32_t *>(fd_malloc(env, (words == 0 ? 1 : words) * sizeof(std::int32_t)));
  d->graph = p;
  d->nvals = nvals;
  d->vertex.label = reinterpret_cast<TAGGED *>(p);
  p += nv + nl;
  d->vertex.mate = p;
  p += nv + nl;
  d->vertex.component = p;
  p += nv + nl;
  d->vertex.size = p;
  p += nv + nl;
  d->vertex.visited = p;
  p += nv + nl;
  d->valtarget = p;
  p += 2 * nl;
  d->dist_stack = p;
}

/* Room for need value vertices: the variable side of the vertex arrays
   is kept, the value side is the caller's to fill.  False beyond
   max_vals. */
bool reserve_values(VREnv *env, all_dist_data *d, long need)
{
  if (need <= d->nvals)
    return true;
  if (need > d->max_vals)
    return false;
  const long cap = std::max(need, std::min(2 * d->nvals, d->max_vals));
  const all_dist_vertices old = d->vertex;
  void *old_graph = d->graph;
  carve_graph(env, d, cap);
  const std::size_t bytes = static_cast<std::size_t>(d->nvars) * sizeof(std::int32_t);
  std::memcpy(d->vertex.label, old.label, bytes);
  std::memcpy(d->vertex.mate, old.mate, bytes);
  std::memcpy(d->vertex.component, old.component, bytes);
  std::memcpy(d->vertex.size, old.size, bytes);
  std::memcpy(d->vertex.visited, old.visited, bytes);
  env->dispatch_API_VOSTREL_H->pVR_free(old_graph);
  return true;
}

inline void init_dvar(all_dist_data *d, VERTEX x) { dvar_init(&d->dv[x], d->refbase + 2 * x, d->refbase + 2 * x + 1); }

/* Kernel variables whose visited mark is non-zero move behind the
   others, both groups keeping their order. */
void all_dist_partition_vars(all_dist_data *d)
{
  VERTEX *scratch = d->vartarget + d->nvars;
  int keep = 0, out = 0;
  for (int j = 0; j < d->nvarkernels; j++) {
    const VERTEX x = d->vartarget[j];
    if (d->vertex.visited[x] == 0)
      d->vartarget[keep++] = x;
    else
      scratch[out++] = x;
  }
  std::copy(scratch, scratch + out, d->vartarget + keep);
  d->nvarkernels = keep;
}

/* Kernel values stay only when their mate is a kernel variable (matched
   and unmarked); the others move behind, both groups keeping their order. */
void all_dist_partition_vals(all_dist_data *d)
{
  VERTEX *scratch = d->valtarget + d->nvals;
  long keep = 0, out = 0;
  for (long i = 0; i < d->nvalkernels; i++) {
    const VERTEX v = d->valtarget[i];
    const VERTEX x = d->vertex.mate[v];
    if (x >= 0 && d->vertex.visited[x] == 0)
      d->valtarget[keep++] = v;
    else
      scratch[out++] = v;
  }
  std::copy(scratch, scratch + out, d->valtarget + keep);
  d->nvalkernels = keep;
}

/* ---- Kernels ---- */

/* Dense modes: the kernel is every active variable and value; a variable
   whose mate's value left its domain loses its match. */
void dense_kernel(all_dist_data *d)
{
  VERTEX *mate = d->vertex.mate;
  d->nvarkernels = d->nvartargets;
  d->nvalkernels = d->nvaltargets;
  for (int j = 0; j < d->nvartargets; j++) {
    const VERTEX x = d->vartarget[j];
    const VERTEX m = mate[x];
    if (m < 0)
      continue;
    if (mate[m] != x || !dvar_contains_value_t(&d->dv[x], d->vertex.label[m])) {
      if (mate[m] == x)
        mate[m] = -1;
      mate[x] = -1;
    }
  }
}

/* Sparse mode: the kernel's variables first in vartarget, its values
   numbered afresh in ascending order; false when they are more than the
   graph may hold. */
bool all_dist_kernel(VREnv *env, worker *w, all_dist_data *d)
{
  const int m = d->nvartargets;
  int *size = d->vertex.size;
  /* The kernel is {x : size(x) <= k} for the largest k at which at least k
     variables have at most k values (sizes above m count as m + 1). */
  auto *count = static_cast<int *>(fd_temp_alloc(env, w, static_cast<std::size_t>(m + 2) * sizeof(int)));
  std::fill(count, count + m + 2, 0);
  for (int j = 0; j < m; j++) {
    const VERTEX x = d->vartarget[j];
    const dvar *dx = &d->dv[x];
    long s = m + 1;
    if (finite(dx)) {
      s = dvar_value_count(const_cast<dvar *>(dx));
      if (s > m + 1)
        s = m + 1;
    }
    size[x] = static_cast<int>(s);
    count[s]++;
  }
  int kernel = 0, cum = 0;
  for (int k = 1; k <= m; k++) {
    cum += count[k];
    if (cum >= k)
      kernel = k;
  }
  for (int j = 0; j < m; j++) {
    const VERTEX x = d->vartarget[j];
    d->vertex.visited[x] = size[x] <= kernel ? 0 : 1;
  }
  d->nvarkernels = m;
  all_dist_partition_vars(d);

  /* The union of the kernel's domains, from a list of their intervals. */
  TAGGED list = fd_empty_set;
  for (int j = 0; j < d->nvarkernels; j++) {
    DVITER it;
    dviter_init(&it, &d->dv[d->vartarget[j]]);
    while (!dviter_empty(&it)) {
      TAGGED lo, hi;
      dviter_next_interval_t(&it, &lo, &hi);
      TAGGED *cell = fd_numstack_words(env, w, 4);
      cell[0] = MakeLST(cell + 2);
      cell[1] = list;
      cell[2] = lo;
      cell[3] = hi;
      list = MakeLST(cell);
    }
  }
  const TAGGED u = fd_union_sort(list);
  std::int64_t nvalues = 0;
  for (TAGGED s = u; !fd_is_empty(s); s = fd_rest(s)) {
    const TAGGED iv = fd_first_interval(s);
    nvalues += static_cast<std::int64_t>(ord(fd_interval_max(iv))) - ord(fd_interval_min(iv)) + 1;
  }
  if (!reserve_values(env, d, static_cast<long>(std::min<std::int64_t>(nvalues, LONG_MAX))))
    return false;
  const long k = static_cast<long>(nvalues);
  FDITER fi;
  fditer_init(&fi, u);
  for (long i = 0; i < k; i++) {
    const VERTEX v = d->nvars + static_cast<VERTEX>(i);
    d->vertex.label[v] = fditer_next(&fi);
    d->vertex.mate[v] = -1;
    d->valtarget[i] = v;
  }
  d->nvalkernels = d->nvaltargets = k;
  if (d->nvarkernels == d->nvartargets && k == d->nvartargets)
    d->density = 1;

  /* The old matching, where it still fits the new numbering. */
  VERTEX *mate = d->vertex.mate;
  for (int j = 0; j < d->nvartargets; j++) {
    const VERTEX x = d->vartarget[j];
    const VERTEX v = mate[x];
    if (j < d->nvarkernels && v >= d->nvars && v < d->nvars + k && mate[v] == -1 &&
        dvar_contains_value_t(&d->dv[x], d->vertex.label[v]))
      mate[v] = x;
    else
      mate[x] = -1;
  }
  return true;
}

/* ---- Filtering ---- */

/* Marks the kernel variables that free values reach by alternating paths
   (component 1, visited 1) with their mates, whole domains at a time:
   each round, the variables whose domains meet the values reached in the
   round before join, and their mates are the next round's values.
   Returns how many kernel variables were reached. */
int reach_from_free_values(VREnv *env, worker *w, all_dist_data *d)
{
  VERTEX *cand = d->valtarget + d->nvals;
  long ncand = 0;
  FDCONS batch;
  fdcons_init(&batch);
  for (long i = 0; i < d->nvalkernels; i++) {
    const VERTEX v = d->valtarget[i];
    d->vertex.component[v] = 0;
    const VERTEX x = d->vertex.mate[v];
    if (x < 0) {
      d->vertex.component[v] = 1;
      fdcons_add(env, &batch, w, d->vertex.label[v]);
    } else if (!fixed(&d->dv[x])) {
      cand[ncand++] = v;
    }
  }
  int reached = 0;
  while (!fd_is_empty(batch.head)) {
    /* A candidate left out so far meets none of the earlier rounds'
       values: comparing with this round's suffices. */
    const TAGGED r = batch.head;
    fdcons_init(&batch);
    long keep = 0;
    for (long c = 0; c < ncand; c++) {
      const VERTEX v = cand[c];
      const VERTEX x = d->vertex.mate[v];
      if (dvar_compare_set(env, &d->dv[x], r, w) != FD_DISJOINT) {
        d->vertex.component[v] = d->vertex.component[x] = 1;
        d->vertex.visited[x] = 1;
        fdcons_add(env, &batch, w, d->vertex.label[v]);
        reached++;
      } else {
        cand[keep++] = v;
      }
    }
    ncand = keep;
  }
  return reached;
}

/* The matching, the reachable part and the components of the kernel;
   prunes inside the kernel and, outside it, the kernel's component
   values.  False on failure. */
bool all_dist_filter(VREnv *env, worker *w, all_dist_data *d)
{
  const long slack = d->nvalkernels - d->nvarkernels;
  if (slack < 0)
    return false;
  for (int j = 0; j < d->nvarkernels; j++) {
    const VERTEX x = d->vartarget[j];
    d->vertex.visited[x] = d->vertex.component[x] = 0;
  }
  for (long i = 0; i < d->nvalkernels; i++) {
    const VERTEX v = d->valtarget[i];
    d->vertex.visited[v] = d->vertex.component[v] = 0;
  }
  if (!all_dist::augment(d, d->nvarkernels))
    return false;
  for (int j = 0; j < d->nvarkernels; j++)
    d->vertex.visited[d->vartarget[j]] = 0;
  if (slack > 0) {
    if (reach_from_free_values(env, w, d) == d->nvarkernels)
      return true; /* every edge lies on a path from a free value */
    all_dist_partition_vars(d);
    all_dist_partition_vals(d);
  }
  if (d->nvarkernels > 0) {
    const int nscc = all_dist::find_sccs(env, d, w, 1);
    if (nscc > 1 && !all_dist::compress_edges(env, d, w, d->valtarget, d->nvalkernels, nscc + 2))
      return false;
  }
  if (d->nvarkernels < d->nvartargets && d->nvarkernels > 0) {
    /* The kernel's component values form Hall sets: nobody else may take
       them. */
    FDCONS s;
    fdcons_init(&s);
    for (long i = 0; i < d->nvalkernels; i++) {
      const VERTEX v = d->valtarget[i];
      if (d->vertex.component[v] > 1)
        fdcons_add(env, &s, w, d->vertex.label[v]);
    }
    for (int j = d->nvarkernels; j < d->nvartargets; j++) {
      const int r = dvar_prune_set(env, &d->dv[d->vartarget[j]], s.head, w);
      if (r < 0)
        return false;
      if (r > 0)
        d->pruned = true;
    }
  }
  return true;
}

/* A sparse kernel with more values than the graph may hold: the values
   of fixed variables leave the others (two equal ones fail).  False on
   failure. */
bool eliminate_fixed_values(VREnv *env, worker *w, all_dist_data *d)
{
  const int n = d->nvartargets;
  auto *vals = static_cast<TAGGED *>(fd_temp_alloc(env, w, static_cast<std::size_t>(n + 1) * sizeof(TAGGED)));
  int f = 0;
  for (int j = 0; j < n; j++) {
    const dvar *x = &d->dv[d->vartarget[j]];
    if (fixed(x))
      vals[f++] = x->min;
  }
  if (f == 0)
    return true;
  fd_qsort(vals, f, [](TAGGED a, TAGGED b) { return label_less(a, b) ? -1 : label_less(b, a) ? 1 : 0; });
  FDCONS s;
  fdcons_init(&s);
  for (int i = 0; i < f; i++) {
    if (i > 0 && vals[i] == vals[i - 1])
      return false;
    fdcons_add(env, &s, w, vals[i]);
  }
  for (int j = 0; j < n; j++) {
    dvar *x = &d->dv[d->vartarget[j]];
    if (fixed(x))
      continue;
    const int r = dvar_prune_set(env, x, s.head, w);
    if (r < 0)
      return false;
    if (r > 0)
      d->pruned = true;
  }
  return true;
}

/* ---- Component search ---- */

/* Where the component search stands in a value vertex's successors: the
   walk over its mate's domain, and the position in valtarget of the last
   value found. */
struct domain_walk {
  long cursor;
  DVITER it;
};
using visit_frame = scc::frame<domain_walk>;

/* The value graph as the component search sees it (scc.h): an edge leads
   from a value through its mate to each other value of the mate's domain.
   A component numbers its values and their mates; its values get the mark
   FINISHED.  The search's depth is bounded by the kernel's values. */
struct value_view {
  using cursor = domain_walk;
  all_dist_data *d;
  const VERTEX *mate;
  int *component;
  void start(VERTEX x, domain_walk &c)
  {
    c.cursor = -1;
    dviter_init(&c.it, &d->dv[mate[x]]);
  }
  VERTEX next(VERTEX x, domain_walk &c)
  {
    const VERTEX m = mate[x];
    while (!dviter_empty(&c.it)) {
      const VERTEX y = all_dist::neighbor_of(d, dviter_next_value_t(&c.it), &c.cursor, m);
      if (y >= 0 && y != x)
        return y;
    }
    return -1;
  }
  void close(VERTEX v, int c)
  {
    component[v] = c;
    component[mate[v]] = c;
  }
};

/* The components when no unfixed mate has a hole among the unfixed values
   V: each mate reaches an interval of V, so one sweep over the values in
   ascending order finds them (scc.h).  A component numbers its values and
   their mates. */
struct ascending_values {
  all_dist_data *d;
  VERTEX value(int i) const { return d->valtarget[i]; }
  const dvar *mate_of(int i) const { return &d->dv[d->vertex.mate[value(i)]]; }
  bool skip(int i) const { return d->vertex.mate[value(i)] < 0 || d->vertex.visited[value(i)] == FINISHED; }
  std::int32_t lo(int i) const { return ord(d->vertex.label[value(i)]); }
  std::int32_t hi(int i) const { return lo(i); }
  std::int32_t from(int i) const { return ord(mate_of(i)->min); }
  std::int32_t to(int i) const { return ord(mate_of(i)->max); }
  void close(int i, int c)
  {
    d->vertex.component[value(i)] = c;
    d->vertex.component[d->vertex.mate[value(i)]] = c;
  }
};

int fast_find_sccs(VREnv *env, worker *w, all_dist_data *d, int c)
{
  const int n = static_cast<int>(d->nvalkernels);
  auto *groups = static_cast<scc::convex_group *>(
      fd_temp_alloc(env, w, static_cast<std::size_t>(n + 1) * sizeof(scc::convex_group)));
  ascending_values s{d};
  return scc::convex_sweep(s, n, d->dist_stack, groups, c);
}

/* Whether the unfixed values V (u of them, from the smallest) form one
   component, by a greedy chain: from a value, on through its mate to the
   smallest value of V not yet taken.  A value whose mate reaches back into
   P (values known to share the first one's component) joins P; when the
   chain takes all of V and its last value reaches back into P, the whole
   chain lies on one cycle.  False: not known (the full search decides). */
bool single_scc(VREnv *env, worker *w, all_dist_data *d, TAGGED v_set, long u)
{
  if (u < 2)
    return false;
  TAGGED rest = v_set;
  const TAGGED first = fd_min(rest);
  rest = fd_delete(env, w, rest, first);
  TAGGED p = fd_interval(env, w, first, first);
  long cursor = -1;
  const VERTEX vfirst = all_dist::neighbor_of(d, first, &cursor, 0);
  if (vfirst < 0)
    return false;
  VERTEX cur = d->vertex.mate[vfirst];
  bool back = true;
  while (!fd_is_empty(rest)) {
    const TAGGED z = fd_intersection_min(dvar_set(env, &d->dv[cur], w), rest);
    if (z == 0)
      return false;
    rest = fd_delete(env, w, rest, z);
    cursor = -1;
    const VERTEX vz = all_dist::neighbor_of(d, z, &cursor, 0);
    if (vz < 0)
      return false;
    cur = d->vertex.mate[vz];
    back = dvar_compare_set(env, &d->dv[cur], p, w) != FD_DISJOINT;
    if (back)
      p = fd_insert_into(env, w, z, p);
  }
  return back;
}

/* ---- The daemon's filter and the run ---- */

/* Whether the state has the shape the front end gives it at posting: what
   a run reads is read only after this (a state posted through
   fd_global/3 may be anything). */
bool proper_state(VREnv *env, TAGGED s)
{
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != 7)
    return false;
  return deref(arg(s, S_VARS_DROPPED)) == MakeSmall_checked(0) &&
         deref(arg(s, S_VALS_DROPPED)) == MakeSmall_checked(0) && IsSmall(deref(arg(s, S_FLAGS))) &&
         IsAtom(deref(arg(s, S_ON))) && fd_pair_list_length(fd_state_of(env), arg(s, S_PAIRS)) >= 0;
}

/* The block of a new instance, from the state in register 0 (whose Pairs
   becomes []), with the value vertices of the dense modes and the
   daemons attached; null when the state is of another shape. */
all_dist_data *all_distinct_post(VREnv *env, worker *w, TAGGED handle, long n)
{
  fd_state *fd = fd_state_of(env);
  TAGGED s = deref(w->term[0]);
  /* The union of the domains decides the mode.  It is moved off the heap:
     the allocations below may collect. */
  TAGGED u = fd_empty_set;
  for (TAGGED l = deref(arg(s, S_PAIRS)); IsList(l); l = tail_of(l)) {
    const TAGGED dom = fd_attribute_dom(deref(arg(head_of(l), 2)));
    u = fd_merge_into(env, w, deref(TagToSTR(dom)[FD_DOM_SET]), u);
  }
  u = fd_localize(env, w, u);
  int density = 0;
  if (fd_compare_interval(u, MakeSmall_checked(1), MakeSmall_checked(n)) == FD_EQUAL)
    density = 2;
  else if (fd_min(u) != atom_inf && fd_max(u) != atom_sup && fd_size(u) == n)
    density = 1;
  const int flags = static_cast<int>(GetSmall(deref(arg(s, S_FLAGS)))) & 1;

  all_dist_data *d = all_dist::all_dist_alloc(env, w, static_cast<int>(n), density > 0 ? n : 0,
                                              static_cast<int>(n), handle, flags);
  d->max_vals = density > 0 ? n : std::max(MAX_SPARSE_VALUES, 4 * n);
  d->reset_density = density;
  s = deref(w->term[0]); /* the allocation may have collected */
  /* Daemons only for an On of val, minmax or dom. */
  TAGGED on_functor = 0;
  const bool daemons = fd_daemon_events(fd, deref(arg(s, S_ON)), false, &on_functor, &d->enqueue_code);
  int k = 0;
  for (TAGGED l = deref(arg(s, S_PAIRS)); IsList(l); l = tail_of(l), k++)
    fd_get_var_and_attr(head_of(l), d->refbase + 2 * k);
  for (VERTEX x = 0; x < d->nvars; x++) {
    d->vertex.label[x] = MakeSmall_checked(x + 1);
    d->vertex.mate[x] = -1;
    d->vertex.component[x] = d->vertex.visited[x] = d->vertex.size[x] = 0;
    d->vartarget[x] = x;
  }
  if (density > 0) {
    FDITER it;
    fditer_init(&it, u);
    for (long i = 0; i < n; i++) {
      const VERTEX v = d->nvars + static_cast<VERTEX>(i);
      d->vertex.label[v] = fditer_next(&it);
      d->vertex.mate[v] = -1;
      d->vertex.component[v] = d->vertex.visited[v] = d->vertex.size[v] = 0;
      d->valtarget[i] = v;
    }
  }
  if (daemons) {
    for (VERTEX x = 0; x < d->nvars; x++) {
      init_dvar(d, x);
      dvar_attach_daemon(env, w, &d->dv[x], d, w->term[1], on_functor);
    }
  }
  s = deref(w->term[0]);
  TagToSTR(s)[S_PAIRS] = atom_nil;
  return d;
}

/* One run; its outcome. */
fd_run_outcome all_distinct_run(VREnv *env, worker *w, all_dist_data *d, long stamp, long vars_dropped, long vals_dropped)
{
  d->pruned = false;
  d->incremental = d->stamp == stamp;
  if (!d->incremental) {
    d->density = d->reset_density;
    d->nvartargets = d->nvars - static_cast<int>(vars_dropped);
    if (d->density > 0) {
      const long active = d->nvals - vals_dropped;
      if (active > d->nvaltargets) {
        /* Values given back by backtracking follow the others: the
           searches bisect valtarget by label. */
        const TAGGED *label = d->vertex.label;
        fd_qsort(d->valtarget, active, [label](VERTEX a, VERTEX b) {
          return label_less(label[a], label[b]) ? -1 : label_less(label[b], label[a]) ? 1 : 0;
        });
      }
      d->nvaltargets = active;
    }
  }
  for (int j = 0; j < d->nvartargets; j++)
    init_dvar(d, d->vartarget[j]);
  d->stamp = stamp + 1;

  bool ok;
  if (d->density > 0) {
    dense_kernel(d);
    ok = all_dist_filter(env, w, d);
  } else if (all_dist_kernel(env, w, d)) {
    ok = all_dist_filter(env, w, d);
  } else {
    ok = eliminate_fixed_values(env, w, d);
  }
  if (ok && (d->flags & 1) && d->density == 2 && d->nvartargets > 4)
    ok = all_dist::single_circuit_check(env, d, w);
  if (!ok)
    return FD_RUN_FAIL;
  if (d->pruned) {
    for (int j = 0; j < d->nvartargets; j++)
      dvar_pruning_settle(env, w, &d->dv[d->vartarget[j]]);
    for (int j = 0; j < d->nvartargets; j++)
      dvar_export_changed(env, w, &d->dv[d->vartarget[j]]);
  }
  all_dist::contract_vars(d);
  if (d->density > 0)
    all_dist::contract_vals(d);
  return d->nvartargets <= 1 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

} // namespace

/* ---- The shared pieces ---- */

namespace all_dist {

all_dist_data *all_dist_alloc(VREnv *env, worker *w, int nvars, long nvals, int nreferenced, TAGGED handle,
                              int flags)
{
  const std::size_t nv = static_cast<std::size_t>(nvars);
  const std::size_t bytes = sizeof(all_dist_data) + static_cast<std::size_t>(nreferenced) * sizeof(dvar) +
                            (2 * nv + ((flags & 1) ? 2 * nv : 0)) * sizeof(VERTEX);
  auto *d = static_cast<all_dist_data *>(fd_perm_alloc(env, w, bytes, handle));
  std::memset(static_cast<void *>(d), 0, sizeof(all_dist_data));
  d->frame.destructor = &all_distinct_destructor;
  d->frame.daemon = &all_distinct_daemon;
  d->vrenv = env;
  d->flags = flags;
  d->nvars = d->nvartargets = nvars;
  d->max_vals = nvals;
  d->dv = reinterpret_cast<dvar *>(d + 1);
  d->vartarget = reinterpret_cast<VERTEX *>(d->dv + nreferenced);
  if (flags & 1) {
    d->head = d->vartarget + 2 * nv;
    d->tail = d->head + nv;
  }
  carve_graph(env, d, nvals);
  d->nvaltargets = nvals;
  d->nrefs = 2 * nreferenced;
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(d->nrefs);
  return d;
}

VERTEX neighbor_of(all_dist_data *d, TAGGED t, long *cursor, VERTEX u)
{
  if (u >= d->nvars)
    return static_cast<VERTEX>(GetSmall(t) - 1);
  if (d->density == 2) {
    *cursor = GetSmall(t) - 1;
    return d->nvars + static_cast<VERTEX>(GetSmall(t) - 1);
  }
  long lo = *cursor + 1, hi = d->nvalkernels;
  while (lo < hi) {
    const long mid = lo + (hi - lo) / 2;
    if (label_less(d->vertex.label[d->valtarget[mid]], t))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < d->nvalkernels && d->vertex.label[d->valtarget[lo]] == t) {
    *cursor = lo;
    return d->valtarget[lo];
  }
  *cursor = lo - 1;
  return -1;
}

/* The matching's view (matching.h): a variable's values are its domain's,
   walked value by value; visited[] holds the stamp of the search that
   reached a variable. */
struct domain_view {
  all_dist_data *d;
  int stamp;
  template <typename F> void each_value(VERTEX y, F &&f)
  {
    long cursor = -1;
    DVITER it;
    dviter_init(&it, &d->dv[y]);
    while (!dviter_empty(&it)) {
      const VERTEX v = neighbor_of(d, dviter_next_value_t(&it), &cursor, y);
      if (v >= 0 && !f(v))
        return;
    }
  }
  bool reached(VERTEX y) const { return d->vertex.visited[y] == stamp; }
  void reach(VERTEX y) { d->vertex.visited[y] = stamp; }
};

bool augment_path(all_dist_data *d, VERTEX x, int stamp)
{
  /* One array: the queue holds variables, [0 .. nvars), the parents sit
     at value vertices. */
  domain_view g{d, stamp};
  int searched;
  return matching::augment_path(g, x, d->vertex.mate, d->dist_stack, d->dist_stack, &searched);
}

bool augment(all_dist_data *d, int k)
{
  VERTEX *mate = d->vertex.mate;
  /* Greedy: each unmatched variable tries the smallest value of its
     domain above the one the previous one tried. */
  int first = -1;
  TAGGED seed = 0;
  for (int j = 0; j < k; j++) {
    const VERTEX x = d->vartarget[j];
    if (mate[x] >= 0)
      continue;
    dvar *dx = &d->dv[x];
    TAGGED t;
    if (first < 0) {
      first = j;
      t = dx->min;
    } else {
      t = dvar_successor_t(dx, seed);
      if (t == atom_sup)
        continue;
    }
    seed = t;
    long cursor = -1;
    const VERTEX v = neighbor_of(d, t, &cursor, x);
    if (v >= 0 && mate[v] < 0) {
      mate[v] = x;
      mate[x] = v;
    }
  }
  if (first < 0)
    return true;
  for (int j = first; j < k; j++) {
    const VERTEX x = d->vartarget[j];
    if (mate[x] < 0 && !augment_path(d, x, j + 1))
      return false;
  }
  return true;
}

int find_sccs(VREnv *env, all_dist_data *d, worker *w, int c0)
{
  int c = c0;
  VERTEX *mate = d->vertex.mate;
  FDCONS unfixed, fixed_values;
  fdcons_init(&unfixed);
  fdcons_init(&fixed_values);
  long u = 0;
  for (long i = 0; i < d->nvalkernels; i++) {
    const VERTEX v = d->valtarget[i];
    const VERTEX x = mate[v];
    if (x < 0)
      continue;
    if (fixed(&d->dv[x])) {
      d->vertex.component[v] = d->vertex.component[x] = ++c;
      d->vertex.visited[v] = FINISHED;
      fdcons_add(env, &fixed_values, w, d->vertex.label[v]);
    } else {
      fdcons_add(env, &unfixed, w, d->vertex.label[v]);
      u++;
    }
  }
  if (u == 0)
    return c - c0;
  const TAGGED vset = unfixed.head;
  /* Every unfixed variable holding all of V makes V one component.  (Its
     domain size alone does not tell: the value of a variable fixed since
     the last run may still be in it.) */
  bool one = true, holes = false;
  for (int j = 0; j < d->nvarkernels; j++) {
    const VERTEX x = d->vartarget[j];
    dvar *dx = &d->dv[x];
    if (fixed(dx))
      continue;
    if (one) {
      if (dvar_value_count(dx) < u)
        one = false;
      else {
        const int rel = dvar_compare_set(env, dx, vset, w);
        one = rel == FD_EQUAL || rel == FD_SUPERSET;
      }
    }
    if (!holes && !(dx->flags & DV_INTERVAL)) {
      const TAGGED gaps = fd_interval_subtract(env, w, dx->min, dx->max, dvar_set(env, dx, w));
      holes = !fd_is_empty(gaps) && fd_compare(gaps, vset) != FD_DISJOINT;
    }
  }
  if (!one && !holes) {
    return fast_find_sccs(env, w, d, c) - c0;
  }
  if (!one && !single_scc(env, w, d, vset, u)) {
    auto *frames = static_cast<visit_frame *>(fd_temp_alloc(env, w, static_cast<std::size_t>(u) * sizeof(visit_frame)));
    value_view view{d, mate, d->vertex.component};
    scc::counters k{0, 0, c};
    for (int j = 0; j < d->nvarkernels; j++) {
      const VERTEX m = mate[d->vartarget[j]];
      if (m >= 0 && d->vertex.visited[m] == 0)
        scc::search(view, m, d->vertex.visited, FINISHED, frames, d->dist_stack, k);
    }
    return k.last - c0;
  }
  c++;
  for (int j = 0; j < d->nvarkernels; j++) {
    const VERTEX x = d->vartarget[j];
    if (d->vertex.component[x] == 0 && mate[x] >= 0)
      d->vertex.component[x] = d->vertex.component[mate[x]] = c;
  }
  return c - c0;
}

bool compress_edges(VREnv *env, all_dist_data *d, worker *w, const VERTEX *vertices, long k, int ncomp)
{
  auto *start = static_cast<long *>(fd_temp_alloc(env, w, static_cast<std::size_t>(ncomp + 1) * sizeof(long)));
  auto *sorted = static_cast<VERTEX *>(fd_temp_alloc(env, w, static_cast<std::size_t>(k + 1) * sizeof(VERTEX)));
  std::fill(start, start + ncomp + 1, 0L);
  for (long i = 0; i < k; i++)
    start[d->vertex.component[vertices[i]] + 1]++;
  for (int c = 0; c < ncomp; c++)
    start[c + 1] += start[c];
  for (long i = 0; i < k; i++)
    sorted[start[d->vertex.component[vertices[i]]]++] = vertices[i];
  /* start[c] is now the end of group c. */
  long lo = 0;
  for (int c = 0; c < ncomp; c++) {
    const long hi = start[c];
    if (hi == lo)
      continue;
    FDCONS s;
    fdcons_init(&s);
    for (long i = lo; i < hi; i++)
      fdcons_add(env, &s, w, d->vertex.label[sorted[i]]);
    for (long i = lo; i < hi; i++) {
      const VERTEX x = d->vertex.mate[sorted[i]];
      if (x < 0)
        continue;
      const int r = dvar_fix_set(env, &d->dv[x], s.head, w);
      if (r < 0)
        return false;
      if (r > 0)
        d->pruned = true;
    }
    lo = hi;
  }
  return true;
}

void contract_vars(all_dist_data *d)
{
  VERTEX *scratch = d->vartarget + d->nvars;
  int keep = 0, out = 0;
  for (int j = 0; j < d->nvartargets; j++) {
    const VERTEX x = d->vartarget[j];
    if (fixed(&d->dv[x])) {
      d->vertex.visited[x] = -1;
      scratch[out++] = x;
    } else {
      d->vartarget[keep++] = x;
    }
  }
  std::copy(scratch, scratch + out, d->vartarget + keep);
  d->nvartargets = keep;
}

void contract_vals(all_dist_data *d)
{
  VERTEX *scratch = d->valtarget + d->nvals;
  long keep = 0, out = 0;
  for (long i = 0; i < d->nvaltargets; i++) {
    const VERTEX v = d->valtarget[i];
    const VERTEX x = d->vertex.mate[v];
    if (x >= 0 && fixed(&d->dv[x]))
      scratch[out++] = v;
    else
      d->valtarget[keep++] = v;
  }
  std::copy(scratch, scratch + out, d->valtarget + keep);
  d->nvaltargets = keep;
}

bool single_circuit_check(VREnv *env, all_dist_data *d, worker *w)
{
  const int active = d->nvartargets;
  int *num = d->vertex.visited;
  long mindeg = LONG_MAX, best = -1;
  VERTEX root = -1;
  for (int j = active - 1; j >= 0; j--) {
    const VERTEX x = d->vartarget[j];
    num[x] = 0;
    const long c = dvar_value_count(&d->dv[x]);
    mindeg = std::min(mindeg, c);
    if (c > best) {
      best = c;
      root = x;
    }
  }
  if (root < 0 || mindeg >= (active + 1) / 2)
    return true;
  /* The chains of the dropped (fixed) successors: head[e] starts the
     chain that ends at e, tail[a] ends the one that starts at a. */
  for (VERTEX i = 0; i < d->nvars; i++)
    d->head[i] = d->tail[i] = i;
  for (int j = d->nvartargets; j < d->nvars; j++) {
    const VERTEX e = d->vartarget[j];
    const VERTEX a = d->head[e], b = d->tail[GetSmall(d->dv[e].min) - 1];
    d->tail[a] = b;
    d->head[b] = a;
  }
  /* Depth-first search over the chains' ends with Tarjan's low links: a
     node other than the root that closes a component, or a root subtree
     with no edge into the one before it, leaves no single circuit. */
  struct frame {
    VERTEX v;
    int low;
    DVITER it;
  };
  auto *frames = static_cast<frame *>(fd_temp_alloc(env, w, static_cast<std::size_t>(active + 1) * sizeof(frame)));
  int depth = 0, counter = 0;
  int range_first = 0, range_last = 0, subtree_first = 0;
  bool subtree_edge = false;
  auto enter = [&](VERTEX v) {
    num[v] = ++counter;
    frame &f = frames[depth++];
    f.v = v;
    f.low = num[v];
    dviter_init(&f.it, &d->dv[v]);
  };
  enter(root);
  while (depth > 0) {
    frame &f = frames[depth - 1];
    if (!dviter_empty(&f.it)) {
      const TAGGED t = dviter_next_value_t(&f.it);
      const long node = GetSmall(t) - 1;
      if (node < 0 || node >= d->nvars)
        continue;
      const VERTEX next = d->tail[node];
      if (next == f.v || num[next] < 0)
        continue;
      if (num[next] == 0) {
        if (f.v == root) {
          subtree_first = counter + 1;
          subtree_edge = false;
        }
        enter(next);
        continue;
      }
      f.low = std::min(f.low, num[next]);
      if (f.v != root && range_first > 0 && num[next] >= range_first && num[next] <= range_last)
        subtree_edge = true;
      continue;
    }
    if (f.v == root) {
      depth--;
      continue;
    }
    if (f.low == num[f.v])
      return false;
    const int low = f.low;
    depth--;
    frame &p = frames[depth - 1];
    p.low = std::min(p.low, low);
    if (p.v == root) {
      if (range_first > 0 && !subtree_edge)
        return false;
      range_first = subtree_first;
      range_last = counter;
    }
  }
  return counter == d->nvarkernels;
}

} // namespace all_dist

/* ---- Entry and daemon ---- */

void prolog_fd_all_distinct_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  TAGGED handle;
  long stamp;
  int committed;
  worker *w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  TAGGED s = deref(w->term[0]);
  all_dist_data *d;
  if (IsVar(handle)) {
    if (!proper_state(env, s)) {
      fd_refuse_state(env, s);
      return;
    }
    const long n = fd_list_length(deref(arg(s, S_PAIRS)));
    if (n == 0) {
      dvar_export_done(env, w, actions, FD_RUN_EXIT);
      return;
    }
    d = all_distinct_post(env, w, handle, n);
    d->stamp = stamp - 1; /* the first run is never incremental */
  } else {
    d = static_cast<all_dist_data *>(fd_perm_data(handle));
  }
  fd_state_of(env)->gdata = d;
  s = deref(w->term[0]);
  const TAGGED vd = deref(arg(s, S_VARS_DROPPED)), ld = deref(arg(s, S_VALS_DROPPED));
  const long vars_dropped = IsSmall(vd) ? GetSmall(vd) : -1, vals_dropped = IsSmall(ld) ? GetSmall(ld) : -1;
  fd_run_outcome code = FD_RUN_FAIL;
  if (vars_dropped >= 0 && vars_dropped <= d->nvars && vals_dropped >= 0 && vals_dropped <= d->nvals)
    code = all_distinct_run(env, w, d, stamp, vars_dropped, vals_dropped);
  if (code != FD_RUN_FAIL) {
    s = deref(w->term[0]); /* the write-backs may have collected */
    TagToSTR(s)[S_VARS_DROPPED] = MakeSmall_checked(d->nvars - d->nvartargets);
    if (d->density > 0)
      TagToSTR(s)[S_VALS_DROPPED] = MakeSmall_checked(d->nvals - d->nvaltargets);
  }
  fd_global_done(env, w, actions, code);
}

/* With every domain at least as large as the active count, a change
   cannot make the constraint prune: whatever the other active variables
   take, the changed one keeps a value of its own, so the supports of the
   last run stand.  The circuit check has no such bound. */
void all_distinct_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global)
{
  auto *d = static_cast<all_dist_data *>(block);
  if (d->flags != 0) {
    fd_enqueue_global(env, w, global, d->enqueue_code);
    return;
  }
  const TAGGED s = deref(fd_mutable_value(deref(arg(global, 1))));
  const TAGGED dropped = deref(arg(s, S_VARS_DROPPED));
  const long active = d->nvars - (IsSmall(dropped) ? GetSmall(dropped) : 0);
  const TAGGED dom = fd_attribute_dom(deref(attr_ref->term));
  const TAGGED size = deref(TagToSTR(dom)[FD_DOM_SIZE]);
  if (IsSmall(size) && GetSmall(size) < active)
    fd_enqueue_global(env, w, global, d->enqueue_code);
}
