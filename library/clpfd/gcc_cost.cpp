/* gcc_cost.cpp: global_cardinality/3 with the option cost(Cost, Matrix),
 * on the network and flows of gcc.cpp (gcc_flow.h), and its companion
 * constraint global_cardinality_helper/2.
 *
 * Cost is the total of Matrix[i][k] over the variables, variable i of Xs
 * taking the k-th key in ascending order.  The block keeps two flows:
 * flow 0 a minimum-cost flow, flow 1 a maximum-cost flow (a minimum-cost
 * flow under negated costs, c_1 = -c_0).  Each flow b has a potential
 * dual[b][v] per vertex; the reduced cost of a residual arc u -> v is
 *   dual[v] - dual[u] + c_b(k, x)   value k -> variable x (no flow on it)
 *   dual[v] - dual[u] - c_b(k, x)   variable x -> its value k
 *   dual[v] - dual[u]               at the source
 * and the flow is of least cost when every residual arc that lies on a
 * cycle has a reduced cost of at least 0 (the sink takes no part: every
 * variable stays matched).  From the two optima come Cost's bounds, and
 * from the shortest residual paths (Dijkstra over reduced costs) each
 * pair's regret: how much the optimum worsens when variable x takes value
 * k'.  A pair goes when its least total cost is above max(Cost), its
 * greatest below min(Cost), or (Cost with holes) the interval between
 * them misses Cost's domain.  At the end of a run the pairs left, and
 * Cost's bounds, are a fixpoint of those rules over the count bounds and
 * domains of that moment.
 *
 * Arithmetic: costs are small integers, but their sums, the potentials,
 * distances, regrets and thresholds are 64-bit; "no path" and "no
 * alternative" are markers that nothing is ever added to; a bound for
 * Cost beyond the small integers saturates, and fails only when it leaves
 * Cost no value (Cost holds small integers only).
 *
 * The cost of the retired variables is not accumulated in the State (its
 * argument 7 stays 0): a retired variable keeps its one value on its list
 * and its unit in both flows, so each optimum is summed over all the
 * variables, retired or not, from the flows themselves.
 *
 * The companion constraint, one per variable of Xs, wakes when its
 * variable is fixed and narrows Cost at once by the regrets of the last
 * run of the main constraint, when that run is still the current one.
 *
 * Callers: gcc.cpp (posting and runs of the cost flavour), the
 * propagation loop through clpfd::pred_table and the foreign predicate
 * $fd_gcc_helper/3 (the companion).
 */
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_init.h"
#include "fdsets.h"
#include "gcc.h"
#include "gcc_flow.h"

namespace card {

struct cost_part {
  std::int32_t *matrix;    /* nvars x nvals: row per variable, column per value vertex - 1 */
  std::int64_t *dual[2];   /* per vertex and flow */
  std::int64_t *regret[2]; /* per pair, indexed like matrix; NO_ALT: no alternative */
  std::int64_t optcost[2]; /* least cost of flow 0; least of the negated costs (minus the greatest) */
  std::int64_t threshold[2]; /* Cost's slack against each optimum */
  std::int64_t min_regret[2], max_regret[2];
  std::int64_t *dist; /* per vertex: the last search's distances */
  int *heap;          /* vertices, a binary min-heap on dist */
  int *vheap;         /* a vertex's heap position; -1 not reached yet, -2 extracted */
  int *order;         /* the vertices the last search extracted, in order */
  unsigned *tmark;    /* marking: targets of the current value */
  unsigned generation;
  void *mem;
};

} // namespace card

namespace {

using card::cost_part;
using card::delta;
using card::gcc_graph;
using card::network;

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }

/* No path (distances); no alternative (regrets: above every threshold,
   which is at most 2^29, so that such a pair always goes). */
constexpr std::int64_t NO_PATH = INT64_MAX;
constexpr std::int64_t NO_ALT = INT64_MAX;

inline std::int64_t cmin(const gcc_graph *d, int k) { return fd_order(d->net.dv[k].min); }
inline std::int64_t cmax(const gcc_graph *d, int k) { return fd_order(d->net.dv[k].max); }

inline std::size_t pair_index(const network *g, int k, int x)
{
  return static_cast<std::size_t>(x - g->nvals - 1) * static_cast<std::size_t>(g->nvals) +
         static_cast<std::size_t>(k - 1);
}

/* The signed cost c_b of the edge k - x. */
inline std::int64_t cb(const gcc_graph *d, int b, int k, int x)
{
  const std::int64_t c = d->cost->matrix[pair_index(&d->net, k, x)];
  return b == 0 ? c : -c;
}

/* Reduced costs of the residual arcs (see the file comment). */
inline std::int64_t rc_value_var(const gcc_graph *d, int b, int k, int x)
{
  const std::int64_t *p = d->cost->dual[b];
  return p[x] - p[k] + cb(d, b, k, x);
}
inline std::int64_t rc_var_value(const gcc_graph *d, int b, int x, int k)
{
  const std::int64_t *p = d->cost->dual[b];
  return p[k] - p[x] - cb(d, b, k, x);
}
inline std::int64_t rc_plain(const gcc_graph *d, int b, int u, int v)
{
  const std::int64_t *p = d->cost->dual[b];
  return p[v] - p[u];
}

/* Calls f(v, reduced cost) for every residual arc u -> v of the flow in
   use among the live vertices, the sink aside. */
template <typename F> void for_residual_arcs(const gcc_graph *d, int b, int u, F f)
{
  const network *g = &d->net;
  const int *m = d->mate;
  if (u == 0) {
    for (int i = 0; i < g->nvaltargets; i++) {
      const int k = g->valtarget[i];
      if (m[k] < cmax(d, k))
        f(k, rc_plain(d, b, 0, k));
    }
  } else if (card::is_value(g, u)) {
    if (m[u] > cmin(d, u))
      f(0, rc_plain(d, b, u, 0));
    const int *vars = card::vars_of(g, u);
    for (int j = 0; j < g->out_degree[u]; j++) {
      const int x = vars[j];
      if (g->live[x] && m[x] != u)
        f(x, rc_value_var(d, b, u, x));
    }
  } else if (card::is_var(g, u)) {
    const int k = m[u];
    if (k > 0 && g->live[k])
      f(k, rc_var_value(d, b, u, k));
  }
}

/* ---- The heap of a search ---- */

void heap_up(cost_part *c, int i)
{
  const int v = c->heap[i];
  const std::int64_t key = c->dist[v];
  while (i > 0) {
    const int p = (i - 1) / 2;
    if (c->dist[c->heap[p]] <= key)
      break;
    c->heap[i] = c->heap[p];
    c->vheap[c->heap[i]] = i;
    i = p;
  }
  c->heap[i] = v;
  c->vheap[v] = i;
}

void heap_down(cost_part *c, int n, int i)
{
  const int v = c->heap[i];
  const std::int64_t key = c->dist[v];
  for (;;) {
    int s = 2 * i + 1;
    if (s >= n)
      break;
    if (s + 1 < n && c->dist[c->heap[s + 1]] < c->dist[c->heap[s]])
      s++;
    if (c->dist[c->heap[s]] >= key)
      break;
    c->heap[i] = c->heap[s];
    c->vheap[c->heap[i]] = i;
    i = s;
  }
  c->heap[i] = v;
  c->vheap[v] = i;
}

/* A shortest-path search over the reduced costs (negative ones counted as
   0: after the repair none lies on a cycle, so none lies on a path the
   callers use) from start, in the flow in use.  visit(u) is called as u
   is extracted, before its arcs are relaxed, and stops the search by
   returning false.  With parents, dad[] records the tree.  Returns the
   number of vertices extracted (listed in order[]). */
template <typename V> int search(gcc_graph *d, int b, int start, bool parents, V visit)
{
  const network *g = &d->net;
  cost_part *c = d->cost;
  for (int i = 0; i < g->nactive; i++) {
    const int v = g->activeset[i];
    c->dist[v] = NO_PATH;
    c->vheap[v] = -1;
  }
  int n = 0, nout = 0;
  c->dist[start] = 0;
  c->heap[n++] = start;
  c->vheap[start] = 0;
  if (parents)
    d->dad[start] = -1;
  while (n > 0) {
    const int u = c->heap[0];
    c->vheap[u] = -2; /* extracted */
    if (--n > 0) {
      c->heap[0] = c->heap[n];
      heap_down(c, n, 0);
    }
    c->order[nout++] = u;
    if (!visit(u))
      break;
    const std::int64_t du = c->dist[u];
    for_residual_arcs(d, b, u, [&](int v, std::int64_t rc) {
      if (c->vheap[v] == -2)
        return;
      const std::int64_t nd = du + (rc > 0 ? rc : 0);
      if (nd >= c->dist[v])
        return;
      c->dist[v] = nd;
      if (parents)
        d->dad[v] = u;
      if (c->vheap[v] < 0) {
        c->heap[n] = v;
        c->vheap[v] = n;
        n++;
      }
      heap_up(c, c->vheap[v]);
    });
  }
  return nout;
}

/* ---- Least cost ---- */

/* One unit on u -> v.  A variable's old unit may already be gone when its
   new one came first on the cycle. */
void push_unit(gcc_graph *d, int u, int v)
{
  const network *g = &d->net;
  int *m = d->mate;
  if (u == 0)
    m[v]++;
  else if (card::is_value(g, u))
    if (v == 0)
      m[u]--;
    else
      m[v] = u;
  else if (m[u] == v)
    m[u] = -1;
}

struct arc {
  int from, to;
};

bool arc_residual(const gcc_graph *d, const arc &a)
{
  const network *g = &d->net;
  if (a.from == 0)
    return d->mate[a.to] < cmax(d, a.to);
  if (a.to == 0)
    return d->mate[a.from] > cmin(d, a.from);
  return card::is_value(g, a.from) && d->mate[a.to] != a.from;
}

std::int64_t arc_rc(const gcc_graph *d, int b, const arc &a)
{
  if (a.from == 0 || a.to == 0)
    return rc_plain(d, b, a.from, a.to);
  return rc_value_var(d, b, a.from, a.to);
}

/* Brings flow b to least cost: every residual arc with a negative reduced
   cost either gets the potentials moved until it has none, or carries a
   unit around a cycle of negative cost, or lies on no cycle. */
void least_cost(VREnv *env, worker *w, gcc_graph *d, int b)
{
  network *g = &d->net;
  cost_part *c = d->cost;
  std::int64_t *p = c->dual[b];
  /* A variable's unit gets reduced cost 0 (raising its potential to the
     most its unit allows keeps its other arcs' reduced costs up). */
  for (int i = 0; i < g->nactive; i++) {
    const int x = g->activeset[i];
    if (card::is_var(g, x) && d->mate[x] > 0)
      p[x] = p[d->mate[x]] - cb(d, b, d->mate[x], x);
  }
  long room = 0;
  for (int i = 0; i < g->nvaltargets; i++)
    room += g->out_degree[g->valtarget[i]] + 2;
  auto *arcs = static_cast<arc *>(fd_temp_alloc(env, w, static_cast<std::size_t>(room + 1) * sizeof(arc)));
  for (;;) {
    long n = 0;
    for (int i = 0; i < g->nvaltargets; i++) {
      const int k = g->valtarget[i];
      const int *vars = card::vars_of(g, k);
      for (int j = 0; j < g->out_degree[k]; j++) {
        const int x = vars[j];
        if (g->live[x] && d->mate[x] != k && rc_value_var(d, b, k, x) < 0)
          arcs[n++] = {k, x};
      }
      if (d->mate[k] < cmax(d, k) && rc_plain(d, b, 0, k) < 0)
        arcs[n++] = {0, k};
      if (d->mate[k] > cmin(d, k) && rc_plain(d, b, k, 0) < 0)
        arcs[n++] = {k, 0};
    }
    bool progress = false;
    for (long i = 0; i < n; i++) {
      const arc a = arcs[i];
      while (arc_residual(d, a) && arc_rc(d, b, a) < 0) {
        bool reached = false;
        const int nout = search(d, b, a.to, true, [&](int u) { return !(reached = u == a.from); });
        if (!reached)
          break; /* on no cycle */
        const std::int64_t dd = c->dist[a.from];
        for (int j = 0; j < nout; j++) {
          const int v = c->order[j];
          p[v] += dd - c->dist[v];
        }
        progress = true;
        if (arc_rc(d, b, a) >= 0)
          break;
        /* A cycle of negative cost: a.from -> a.to, then the tree path
           from a.to back to a.from. */
        push_unit(d, a.from, a.to);
        for (int v = a.from; v != a.to; v = d->dad[v])
          push_unit(d, d->dad[v], v);
      }
    }
    if (n == 0 || !progress)
      break;
  }
}

/* The total cost of flow b over every variable (retired ones keep their
   unit). */
std::int64_t flow_cost(const gcc_graph *d, int b)
{
  const network *g = &d->net;
  std::int64_t sum = 0;
  for (int x = g->nvals + 1; x <= g->nvals + g->nvars; x++)
    if (d->mate[x] > 0)
      sum += cb(d, b, d->mate[x], x);
  return sum;
}

/* Regrets of flow b (see the file comment): for every active variable x
   with more than one value, matched to k, and every other value k' on
   its list, the least extra cost of moving x to k'; NO_ALT when no
   feasible flow moves it there.  Searches stop at the threshold: a
   regret beyond it is known only to be beyond it. */
void mark_regrets(gcc_graph *d, int b)
{
  const network *g = &d->net;
  cost_part *c = d->cost;
  const std::int64_t *p = c->dual[b];
  std::int64_t *regret = c->regret[b];
  std::int64_t lo = NO_ALT, hi = 0;
  for (int i = 0; i < g->nvaltargets; i++) {
    const int k = g->valtarget[i];
    if (d->mate[k] <= 0)
      continue;
    if (++c->generation == 0) { /* wrapped: old marks could match */
      std::memset(c->tmark, 0, static_cast<std::size_t>(g->nnodes) * sizeof(unsigned));
      c->generation = 1;
    }
    const unsigned gen = c->generation;
    int ntargets = 0;
    const int *vars = card::vars_of(g, k);
    for (int j = 0; j < g->out_degree[k]; j++) {
      const int x = vars[j];
      if (d->mate[x] != k || g->in_degree[x] < 2)
        continue;
      const int *vals = card::values_of(g, x);
      for (int l = 0; l < g->in_degree[x]; l++)
        if (vals[l] != k && c->tmark[vals[l]] != gen) {
          c->tmark[vals[l]] = gen;
          ntargets++;
        }
    }
    if (ntargets == 0)
      continue;
    const std::int64_t limit = c->threshold[b];
    search(d, b, k, false, [&](int u) {
      if (c->dist[u] > limit)
        return false;
      if (c->tmark[u] == gen && --ntargets == 0)
        return false;
      return true;
    });
    for (int j = 0; j < g->out_degree[k]; j++) {
      const int x = vars[j];
      if (d->mate[x] != k)
        continue;
      regret[pair_index(g, k, x)] = 0;
      if (g->in_degree[x] < 2)
        continue;
      const int *vals = card::values_of(g, x);
      for (int l = 0; l < g->in_degree[x]; l++) {
        const int k2 = vals[l];
        if (k2 == k)
          continue;
        std::int64_t r = NO_ALT;
        if (c->dist[k2] != NO_PATH)
          r = c->dist[k2] + p[k] - cb(d, b, k, x) - p[k2] + cb(d, b, k2, x);
        /* Zero regrets count: a second optimum bounds Cost as much as
           the first. */
        regret[pair_index(g, k2, x)] = r;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
      }
    }
  }
  c->min_regret[b] = lo;
  c->max_regret[b] = hi;
}

/* Flow b feasible, of least cost, its optimum, threshold and regrets;
   false when the constraint fails. */
bool cost_filter(VREnv *env, worker *w, gcc_graph *d, int b)
{
  card::use_flow(d, b);
  card::maintain_capacities(d);
  if (!card::feasible_flow(d) || card::maximum_flow(d) < d->net.nvars)
    return false;
  least_cost(env, w, d, b);
  cost_part *c = d->cost;
  c->optcost[b] = flow_cost(d, b);
  /* Cost holds small integers only: an open end stands for the last
     one, so that a pair whose every assignment costs more than any small
     integer goes too. */
  const dvar *cv = &d->net.dv[0];
  if (b == 0)
    c->threshold[0] = std::min<std::int64_t>(fd_order(cv->max), SMALL_MAX) - c->optcost[0];
  else
    c->threshold[1] = -std::max<std::int64_t>(fd_order(cv->min), SMALL_MIN) - c->optcost[1];
  if (c->threshold[b] < 0)
    return false;
  mark_regrets(d, b);
  return true;
}

bool in_domain(dvar *dv, std::int64_t v)
{
  return v >= SMALL_MIN && v <= SMALL_MAX && dvar_contains_value_t(dv, MakeSmall_checked(static_cast<VR_INTEGER>(v)));
}

void cancel_both(void *ctx, int k, int x)
{
  auto *d = static_cast<gcc_graph *>(ctx);
  for (int b = 0; b < d->nflows; b++) {
    card::use_flow(d, b);
    card::reset_flow(d, k, x);
  }
}

/* Removes the pairs whose regrets do not fit Cost; -1 when a variable
   loses every value, else whether any went. */
int prune_by_regrets(VREnv *env, worker *w, gcc_graph *d)
{
  network *g = &d->net;
  cost_part *c = d->cost;
  dvar *cv = &g->dv[0];
  const bool holes = dvar_interval_count(cv) > 1;
  if (!holes && c->threshold[0] >= c->max_regret[0] && c->threshold[1] >= c->max_regret[1])
    return 0;
  long room = 0;
  for (int i = 0; i < g->nactive; i++) {
    const int x = g->activeset[i];
    if (card::is_var(g, x) && g->in_degree[x] > 1)
      room += g->in_degree[x];
  }
  auto *deltas = static_cast<delta *>(fd_temp_alloc(env, w, static_cast<std::size_t>(room + 1) * sizeof(delta)));
  long n = 0;
  for (int i = 0; i < g->nactive; i++) {
    const int x = g->activeset[i];
    if (!card::is_var(g, x) || g->in_degree[x] < 2)
      continue;
    const int *vals = card::values_of(g, x);
    long gone = 0;
    for (int l = 0; l < g->in_degree[x]; l++) {
      const int k = vals[l];
      const std::int64_t r0 = c->regret[0][pair_index(g, k, x)], r1 = c->regret[1][pair_index(g, k, x)];
      bool out = r0 > c->threshold[0] || r1 > c->threshold[1];
      if (!out && holes && r0 + r1 >= 1) {
        const std::int64_t lo = c->optcost[0] + r0, hi = -c->optcost[1] - r1;
        out = lo > hi || lo > SMALL_MAX || hi < SMALL_MIN ||
              dvar_compare_interval_t(env, cv, fd_from_order(lo), fd_from_order(hi), w) == FD_DISJOINT;
      }
      if (out) {
        deltas[n++] = {x, k};
        gone++;
      }
    }
    if (gone == g->in_degree[x])
      return -1;
  }
  if (n == 0)
    return 0;
  for (long i = 0; i < n; i++)
    cancel_both(d, deltas[i].val, deltas[i].var);
  card::net_remove(env, w, g, deltas, n);
  return 1;
}

/* Cost's bounds from the optima: -1 on failure, else whether they moved. */
int bound_cost(gcc_graph *d)
{
  cost_part *c = d->cost;
  dvar *cv = &d->net.dv[0];
  std::int64_t lb = c->optcost[0];
  if (!in_domain(cv, lb)) {
    if (c->min_regret[0] == NO_ALT)
      return -1;
    lb += c->min_regret[0];
  }
  if (lb > SMALL_MAX)
    return -1; /* no small integer is that large */
  const int r1 = dvar_fix_interval_t(cv, fd_from_order(lb), atom_sup);
  if (r1 < 0)
    return -1;
  std::int64_t ub = -c->optcost[1];
  if (!in_domain(cv, ub)) {
    if (c->min_regret[1] == NO_ALT)
      return -1;
    ub -= c->min_regret[1];
  }
  if (ub < SMALL_MIN)
    return -1;
  const int r2 = dvar_fix_interval_t(cv, atom_inf, fd_from_order(ub));
  if (r2 < 0)
    return -1;
  return r1 > 0 || r2 > 0 ? 1 : 0;
}

} // namespace

/* ==== The cost flavour's parts of the block ==== */

namespace card {

bool proper_cost_spec(VREnv *env, TAGGED spec, long nvars, long nvals)
{
  const TAGGED functor_cost3 = MakeFunctor(env->dispatch_API_VOSTREL_H->pVR_atom_from_string("cost"), 3);
  if (!IsStructure(spec) || *TagToSTR(spec) != functor_cost3)
    return false;
  const TAGGED cost = deref(arg(spec, 1)), attr = deref(arg(spec, 2));
  if (!IsVar(cost) && !IsSmall(cost))
    return false;
  if (!fd_is_attribute(fd_state_of(env), attr))
    return false;
  /* Each list is measured before it is walked: a cyclic one has no
     length. */
  if (fd_proper_list_length(arg(spec, 3)) != nvars)
    return false;
  for (TAGGED l = deref(arg(spec, 3)); IsList(l); l = tail_of(l)) {
    if (fd_proper_list_length(head_of(l)) != nvals)
      return false;
    for (TAGGED r = head_of(l); IsList(r); r = tail_of(r))
      if (!IsSmall(head_of(r)))
        return false;
  }
  return true;
}

void cost_make(VREnv *env, worker *w, gcc_graph *d)
{
  network *g = &d->net;
  const std::size_t nn = static_cast<std::size_t>(g->nnodes);
  const std::size_t npairs = static_cast<std::size_t>(g->nvars) * static_cast<std::size_t>(g->nvals);
  auto *c = static_cast<cost_part *>(fd_malloc(env, sizeof(cost_part)));
  std::memset(static_cast<void *>(c), 0, sizeof(cost_part));
  d->cost = c;
  const std::uint64_t bytes = npairs * (sizeof(std::int32_t) + 2 * sizeof(std::int64_t)) +
                              nn * (3 * sizeof(std::int64_t) + 4 * sizeof(int) + sizeof(unsigned)) + 64;
  if (bytes > SIZE_MAX / 2)
    env->dispatch_API_VOSTREL_H->pvr_memory_fault(0, -1);
  char *p = static_cast<char *>(fd_malloc(env, static_cast<std::size_t>(bytes)));
  c->mem = p;
  c->regret[0] = reinterpret_cast<std::int64_t *>(p);
  c->regret[1] = c->regret[0] + npairs;
  c->dual[0] = c->regret[1] + npairs;
  c->dual[1] = c->dual[0] + nn;
  c->dist = c->dual[1] + nn;
  c->matrix = reinterpret_cast<std::int32_t *>(c->dist + nn);
  c->heap = c->matrix + npairs;
  c->vheap = c->heap + nn;
  c->order = c->vheap + nn;
  int *mate1 = c->order + nn;
  c->tmark = reinterpret_cast<unsigned *>(mate1 + nn);
  std::memset(c->tmark, 0, nn * sizeof(unsigned));

  /* The cost variable is the source's. */
  const TAGGED spec = deref(arg(deref(w->term[0]), S_COSTSPEC));
  g->refbase[0].term = deref(arg(spec, 2));
  g->refbase[1].term = deref(arg(spec, 1));
  std::int32_t lo = 0, hi = 0;
  std::size_t i = 0;
  for (TAGGED l = deref(arg(spec, 3)); IsList(l); l = tail_of(l))
    for (TAGGED r = head_of(l); IsList(r); r = tail_of(r), i++) {
      c->matrix[i] = static_cast<std::int32_t>(GetSmall(head_of(r)));
      if (i == 0 || c->matrix[i] < lo)
        lo = c->matrix[i];
      if (i == 0 || c->matrix[i] > hi)
        hi = c->matrix[i];
    }
  /* Potentials that make every edge's reduced cost non-negative. */
  for (std::size_t v = 0; v < nn; v++)
    c->dual[0][v] = c->dual[1][v] = 0;
  for (int x = g->nvals + 1; x < g->nnodes; x++) {
    c->dual[0][x] = -static_cast<std::int64_t>(lo);
    c->dual[1][x] = hi;
  }
  d->mates[1] = mate1;
  std::copy(d->mates[0], d->mates[0] + nn, mate1);
  d->nflows = 2;
}

void cost_release(VREnv *env, cost_part *c)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  if (c->mem != nullptr)
    api->pVR_free(c->mem);
  api->pVR_free(c);
}

fd_run_outcome cost_run(VREnv *env, worker *w, gcc_graph *d, long stamp, int nvartargets, int nvaltargets)
{
  network *g = &d->net;
  const bool incremental = d->stamp == stamp;
  card::net_begin_run(g, incremental, nvartargets, nvaltargets);
  dvar_init(&g->dv[0], g->refbase, g->refbase + 1);
  if (!card::net_refresh(env, w, g, incremental, &cancel_both, d))
    return FD_RUN_FAIL;
  d->stamp = stamp + 1;
  for (;;) {
    bool changed = false;
    if (!cost_filter(env, w, d, 0) || !cost_filter(env, w, d, 1))
      return FD_RUN_FAIL;
    const int pruned = prune_by_regrets(env, w, d);
    if (pruned < 0)
      return FD_RUN_FAIL;
    changed |= pruned > 0;
    const int moved = bound_cost(d);
    if (moved < 0)
      return FD_RUN_FAIL;
    changed |= moved > 0;
    if (!card::adjust_count_bounds(d, &changed))
      return FD_RUN_FAIL;
    if (!changed)
      break;
  }
  card::use_flow(d, 0);
  bool entailed;
  if (!card::net_write_back(env, w, g, &entailed))
    return FD_RUN_FAIL;
  card::net_export(env, w, g, &g->dv[0]);
  card::net_retire(g);
  return entailed ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

} // namespace card

/* ==== global_cardinality_helper(X, Cost) ==== */

namespace {

/* The main constraint's block behind the State held by the mutable m,
   when that State is the one its last run made and the block is in use;
   null otherwise.  *shaped: m holds a State of the main constraint at all
   (with a cost flavoured block when it has one). */
gcc_graph *current_block(VREnv *env, TAGGED m, bool *shaped)
{
  *shaped = false;
  if (!fd_is_mutable(m))
    return nullptr;
  const TAGGED s = deref(fd_mutable_value(m));
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != card::S_ARITY)
    return nullptr;
  const TAGGED handle = deref(arg(s, card::S_HANDLE)), stamp = deref(arg(s, card::S_STAMP));
  if (IsVar(handle) || handle == MakeSmall_checked(0)) {
    *shaped = true; /* not run yet, or entailed */
    return nullptr;
  }
  if (!IsList(handle))
    return nullptr;
  if (!IsVar(deref(TagToLST(handle)[0]))) {
    *shaped = true; /* entailed: the block is gone or going */
    return nullptr;
  }
  auto *d = static_cast<gcc_graph *>(fd_perm_data(handle));
  if (d == nullptr || !fd_free_handle_issued(env, d) || d->frame.destructor != &card::gcc_destructor ||
      d->cost == nullptr || !IsSmall(stamp))
    return nullptr;
  *shaped = true;
  if (d->stamp != GetSmall(stamp))
    return nullptr; /* backtracked since its last run */
  return d;
}

fd_run_outcome helper_run(VREnv *env, worker *w)
{
  const TAGGED s = deref(w->term[0]);
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != 5)
    return FD_RUN_FAIL;
  const TAGGED i = deref(arg(s, 1)), x = deref(arg(s, 2));
  if (!IsSmall(i))
    return FD_RUN_FAIL;
  if (IsVar(x))
    return FD_RUN_GO_ON;
  if (!IsSmall(x))
    return FD_RUN_FAIL;
  bool shaped;
  gcc_graph *d = current_block(env, deref(arg(s, 3)), &shaped);
  if (d == nullptr)
    return shaped ? FD_RUN_EXIT : FD_RUN_FAIL;
  network *g = &d->net;
  if (GetSmall(i) < 0 || GetSmall(i) >= g->nvars)
    return FD_RUN_FAIL;
  const int xv = g->nvals + 1 + static_cast<int>(GetSmall(i));
  if (deref(g->refbase[2 * xv + 1].term) != x || g->in_degree[xv] < 2)
    return FD_RUN_EXIT; /* nothing the main constraint has not seen */
  const int *vals = card::values_of(g, xv);
  int k = -1;
  for (int l = 0; l < g->in_degree[xv]; l++)
    if (g->val[vals[l]] == GetSmall(x))
      k = vals[l];
  if (k < 0)
    return FD_RUN_EXIT;
  const cost_part *c = d->cost;
  const std::int64_t r0 = c->regret[0][pair_index(g, k, xv)], r1 = c->regret[1][pair_index(g, k, xv)];
  if (r0 == NO_ALT || r1 == NO_ALT)
    return FD_RUN_FAIL;
  const std::int64_t lo = c->optcost[0] + r0, hi = -c->optcost[1] - r1;
  if (lo > SMALL_MAX || hi < SMALL_MIN || lo > hi)
    return FD_RUN_FAIL;
  dvar cv;
  dvar_init(&cv, g->refbase, g->refbase + 1);
  if (dvar_fix_interval_t(&cv, fd_from_order(lo), fd_from_order(hi)) < 0)
    return FD_RUN_FAIL;
  dvar_pruning_settle(env, w, &cv);
  dvar_export_changed(env, w, &cv);
  return FD_RUN_EXIT;
}

} // namespace

void prolog_fd_gcc_helper_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  TAGGED handle;
  int committed;
  worker *w = fd_static_run_begin(env, new_state, &handle, &committed);
  const TAGGED s = deref(w->term[0]);
  /* The shape global_cardinality's front end gives a helper:
     f(I, X, M, Handle, Stamp). */
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != 5 || !IsSmall(deref(arg(s, 1))) ||
      !(IsVar(deref(arg(s, 2))) || IsSmall(deref(arg(s, 2))))) {
    fd_refuse_state(env, s);
    return;
  }
  dvar_export_done(env, w, actions, helper_run(env, w));
}
