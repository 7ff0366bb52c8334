/* nvalue.cpp: nvalue/2, the number of distinct values (see nvalue.h).
 *
 * The graph is the variable-value network of gcc.h (card::network), its
 * values the union of the domains at the first run, without views: the
 * source, the values ascending, the variables in list order, the sink,
 * each vertex with one list of its out-neighbours then its in-neighbours.
 * The network keeps the active prefixes, brings the lists up to the
 * domains, removes edges, writes the lists back and retires.  The
 * matching is `mate`: a value's variable, a variable's value, -1 when
 * free.
 *
 * A run:
 *  1. brings the lists in line with the domains (incremental runs only
 *     look at variables whose domain shrank) and frees matched pairs whose
 *     value left;
 *  2. completes a maximum matching of the active variables: kernel
 *     variables (those of the largest set of k variables with at most k
 *     values each) first, greedily then by augmenting paths, then the
 *     others by ascending size, each to a free value of its own (there
 *     always is one: fewer variables than its size come before it), else by
 *     an augmenting path.  mu counts the matched variables only;
 *  3. classifies: a value is ground when a variable with one value left
 *     takes it (retired values that still have edges are ground too: g_r);
 *     a variable is marked when it can take a ground value;
 *  4. loops: N lies in g_r + lb .. g_r + mu, lb the active ground values
 *     plus the greedy cover of the unmarked variables' value intervals
 *     (lboi) or plus a greedy independent set of unmarked variables with
 *     pairwise disjoint lists (lbmd); when N is fixed at g_r + mu every
 *     edge outside all maximum matchings goes, at g_r + lbmd or g_r + lboi
 *     every non-ground value that a solution with so few values cannot
 *     use; the loop goes on while edges go.  A pruning that takes a
 *     matched edge makes the next round complete the matching again;
 *  5. writes the lists back as domains, retires settled values and
 *     variables behind the active prefixes, and is entailed when every
 *     variable has one value left.
 *
 * The intersection graph of the independent set is never stored: a
 * variable's neighbours are found through its values' lists.  Finding
 * them all (for the smallest-degree choice) costs the sum over values of
 * (variables on it)^2; beyond a budget the set is taken greedily in the
 * order of smallest values instead, at the cost of the lists' size.
 *
 * Domains with more values in all than MAX_EDGES (or an infinite one, which
 * the front end refuses) get no graph: N is then bounded by the values of
 * fixed variables and their count, sound but weaker.  The network then has
 * no values: it only holds the variables' references and views.
 *
 * Order within a run: everything that may grow the heap (allocating the
 * block; the network is made without growing it) happens before the views
 * are filled; scratch lives on the number stack; every changed view is
 * settled before the first write-back, and nothing but the block's and the
 * network's own arrays is read after it.
 */
#include "nvalue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_qsort.h"
#include "gcc.h"
#include "initial_atoms.h"
#include "matching.h"
#include "scc.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
/* Tagged small integers order as their values when compared as signed words. */
inline bool label_less(TAGGED a, TAGGED b) { return static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b); }

/* State arguments. */
enum : int { S_COUNT = 1, S_PAIRS = 2, S_NVARS = 3, S_NVALS = 4 };
/* The most edges (the sum of the domain sizes at the first run) a graph
   may have; beyond, bounds reasoning only. */
constexpr std::int64_t MAX_EDGES = 1 << 20;
/* The most list steps the degrees of the independent set's candidates may
   cost in one round; beyond, the set is taken in value order. */
constexpr std::int64_t DEGREE_BUDGET = 1 << 18;

/* Marks of the searches. */
constexpr int DEAD = -1;          /* an augmenting search from here failed */
constexpr int FINISHED = 0xffffff; /* a value whose component is known */
constexpr int CANDIDATE = -2;     /* component of a variable the independent set may take */

typedef int VERTEX;

using card::network;

struct nvalue_data {
  daemon_frame frame; /* nvalue_destructor; no daemon */
  VREnv *vrenv;
  VR_globref nref;    /* N: attribute, variable */
  long stamp;         /* input state stamp + 1 of the last run */
  bool wide;  /* no graph: bounds reasoning only */
  dvar nview; /* N */
  network net;
  int *visited;      /* per vertex */
  int *component;    /* per vertex */
  VERTEX *mate;      /* per vertex */
  VERTEX *iset;      /* the independent set's variables, as taken */
  VERTEX *stack;     /* this run's scratch (number stack) */
};

void nvalue_destructor(void *block)
{
  auto *d = static_cast<nvalue_data *>(block);
  auto *api = d->vrenv->dispatch_API_VOSTREL_H;
  card::net_release(d->vrenv, &d->net);
  if (d->nref != nullptr)
    api->pVR_free_globrefs(d->nref);
  api->pVR_free(d);
}

inline bool is_var(const nvalue_data *d, VERTEX v) { return card::is_var(&d->net, v); }
inline int var_index(const nvalue_data *d, VERTEX x) { return x - d->net.nvals - 1; }
/* A variable's values and a value's variables. */
inline VERTEX *values_of(const nvalue_data *d, VERTEX x) { return card::values_of(&d->net, x); }
inline VERTEX *vars_of(const nvalue_data *d, VERTEX k) { return card::vars_of(&d->net, k); }
inline VERTEX first_value(const nvalue_data *d, VERTEX x) { return values_of(d, x)[0]; }
inline VERTEX last_value(const nvalue_data *d, VERTEX x) { return values_of(d, x)[d->net.in_degree[x] - 1]; }

/* ---- Per-run scratch ---- */

/* Where the component search stands in a value's successors: its mate's
   list of values, from p to end. */
struct value_walk {
  const VERTEX *p, *end;
};
using visit_frame = scc::frame<value_walk>;

struct run {
  VREnv *env;
  worker *w;
  nvalue_data *d;
  VERTEX *queue;        /* [nnodes] */
  VERTEX *aux;          /* [nnodes], per vertex */
  VERTEX *aux2;         /* [nnodes], per vertex */
  VERTEX *merge;        /* [nnodes] */
  unsigned char *ground; /* per vertex: ground value, marked variable */
  const VERTEX *active; /* the active variables, ascending (in the network's activeset) */
  int nactive;
  int *vdeg, *vrank, *vpos, *vseen, *stage_count; /* per variable index */
  card::delta *deltas; /* room for every edge of the active variables after the refresh */
  visit_frame *frames; /* the component search's, made at its first use */
  int search; /* the last augmenting search's mark */
  int nkvars, nkvals;
  int niset;
  int mu;
  bool broken; /* a matched edge went since the matching was completed */
};

void *scratch(run &r, std::size_t words) { return fd_temp_alloc(r.env, r.w, (words == 0 ? 1 : words) * sizeof(int)); }

/* ---- Edges ---- */

inline void unmatch(nvalue_data *d, VERTEX x)
{
  const VERTEX k = d->mate[x];
  if (k >= 0 && d->mate[k] == x)
    d->mate[k] = -1;
  d->mate[x] = -1;
}

/* An edge about to leave the lists at a refresh: a matched pair on it is
   freed. */
void cancel_match(void *ctx, int k, int x)
{
  auto *d = static_cast<nvalue_data *>(ctx);
  if (d->mate[x] == k)
    unmatch(d, x);
}

/* Removes every edge of an active variable whose ends have different
   components: -1 when a variable is left without values, 1 when an edge
   went, else 0. */
int compress_edges(run &r)
{
  nvalue_data *d = r.d;
  const int *component = d->component;
  long nd = 0;
  for (int j = 0; j < r.nactive; j++) {
    const VERTEX x = r.active[j];
    const VERTEX *l = values_of(d, x);
    const int n = d->net.in_degree[x];
    for (int i = 0; i < n; i++) {
      const VERTEX k = l[i];
      if (component[k] == component[x])
        continue;
      r.deltas[nd++] = {x, k};
      if (d->mate[x] == k) {
        unmatch(d, x);
        r.broken = true;
      }
    }
  }
  if (nd == 0)
    return 0;
  card::net_remove(r.env, r.w, &d->net, r.deltas, nd);
  for (int j = 0; j < r.nactive; j++)
    if (d->net.in_degree[r.active[j]] == 0)
      return -1;
  return 1;
}

/* ---- Maximum matching ---- */

/* One breadth-first search for an augmenting path from the free variable
   x; true when the matching grew.  The variables a failed search met can
   reach no free value, now or after later augmentations: they are marked
   DEAD and later searches pass them by. */
/* The matching's view (matching.h): a variable's value list; visited[]
   holds the number of the search that reached a variable, or DEAD. */
struct list_view {
  nvalue_data *d;
  int mark;
  template <typename F> void each_value(VERTEX y, F &&f)
  {
    const VERTEX *l = values_of(d, y);
    const int n = d->net.in_degree[y];
    for (int i = 0; i < n; i++)
      if (!f(l[i]))
        return;
  }
  bool reached(VERTEX y) const { return d->visited[y] == mark || d->visited[y] == DEAD; }
  void reach(VERTEX y) { d->visited[y] = mark; }
};

bool augment_path(run &r, VERTEX x)
{
  list_view g{r.d, ++r.search};
  int searched;
  if (matching::augment_path(g, x, r.d->mate, r.queue, r.aux, &searched))
    return true;
  for (int i = 0; i < searched; i++)
    r.d->visited[r.queue[i]] = DEAD;
  return false;
}

void report_unmatched(VREnv *env)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  VR_stream *out = api->pVR_get_curout();
  if (out != nullptr)
    api->pVR_put_encoded_string(out, "! non-kernel match failed\n", 0);
}

/* Completes a maximum matching of the active variables, keeping what is
   left of the last one; returns its size.  Reorders the active prefix:
   the kernel first, then the other variables by ascending size. */
int maximum_matching(run &r)
{
  nvalue_data *d = r.d;
  VERTEX *mate = d->mate;
  const int *in_degree = d->net.in_degree;
  const int n = d->net.nvartargets;
  VERTEX *vt = d->net.vartarget;
  /* What is left of the last matching must still be an edge both ways. */
  for (int j = 0; j < d->net.nvaltargets; j++) {
    const VERTEX k = d->net.valtarget[j];
    const VERTEX x = mate[k];
    if (x >= 0 && mate[x] != k)
      mate[k] = -1;
  }
  for (int j = 0; j < n; j++) {
    const VERTEX x = vt[j];
    const VERTEX k = mate[x];
    if (k < 0)
      continue;
    const VERTEX *l = values_of(d, x);
    if (mate[k] != x || !std::binary_search(l, l + in_degree[x], k))
      unmatch(d, x);
  }
  /* The kernel: size(x) =< K for the K at which the count of variables of
     at most K values stops falling (from K = n). */
  int *cnt = r.aux;
  std::fill(cnt, cnt + n + 2, 0);
  for (int j = 0; j < n; j++)
    cnt[std::min(in_degree[vt[j]], n + 1)]++;
  for (int s = 1; s <= n + 1; s++)
    cnt[s] += cnt[s - 1]; /* cnt[s]: variables of at most s values */
  int k = n;
  while (k > 0 && cnt[k] != k)
    k = cnt[k];
  /* Stable: the kernel in its order, then the others by size. */
  VERTEX *buf = r.merge;
  int nk = 0;
  for (int j = 0; j < n; j++)
    if (in_degree[vt[j]] <= k)
      buf[nk++] = vt[j];
  for (int s = k; s <= n + 1; s++)
    cnt[s] = 0;
  for (int j = 0; j < n; j++) {
    const int s = std::min(in_degree[vt[j]], n + 1);
    if (s > k)
      cnt[s]++;
  }
  int start = nk;
  for (int s = k + 1; s <= n + 1; s++) {
    const int c = cnt[s];
    cnt[s] = start;
    start += c;
  }
  for (int j = 0; j < n; j++) {
    const int s = std::min(in_degree[vt[j]], n + 1);
    if (s > k)
      buf[cnt[s]++] = vt[j];
  }
  std::copy(buf, buf + n, vt);
  for (int j = nk; j < n; j++)
    unmatch(d, vt[j]);
  for (int j = 0; j < n; j++)
    d->visited[vt[j]] = 0;

  /* Greedy over the kernel: the first free variable tries its smallest
     value, each later one the smallest of its own above the last tried. */
  bool first = true;
  VERTEX last = 0;
  for (int j = 0; j < nk; j++) {
    const VERTEX x = vt[j];
    if (mate[x] >= 0)
      continue;
    const VERTEX *l = values_of(d, x);
    const int len = in_degree[x];
    VERTEX t;
    if (first) {
      t = l[0];
      first = false;
    } else {
      const VERTEX *p = std::upper_bound(l, l + len, last);
      if (p == l + len)
        continue;
      t = *p;
    }
    last = t;
    if (mate[t] < 0) {
      mate[t] = x;
      mate[x] = t;
    }
  }
  for (int j = 0; j < nk; j++)
    if (mate[vt[j]] < 0)
      augment_path(r, vt[j]);
  /* The others: each has more values than the variables before it. */
  for (int j = nk; j < n; j++) {
    const VERTEX x = vt[j];
    const VERTEX *l = values_of(d, x);
    const int len = in_degree[x];
    int i = 0;
    while (i < len && mate[l[i]] >= 0)
      i++;
    if (i < len) {
      mate[l[i]] = x;
      mate[x] = l[i];
    } else if (!augment_path(r, x)) {
      report_unmatched(r.env);
    }
  }
  int mu = 0;
  for (int j = 0; j < n; j++)
    if (mate[vt[j]] >= 0)
      mu++;
  r.broken = false;
  return mu;
}

/* ---- Classification and lower bounds ---- */

/* Stable partition of a[0 .. n): those with keep true first; their count. */
template <typename Keep> int partition_first(VERTEX *a, int n, VERTEX *buf, Keep keep)
{
  int m = 0;
  for (int j = 0; j < n; j++)
    if (keep(a[j]))
      buf[m++] = a[j];
  int o = m;
  for (int j = 0; j < n; j++)
    if (!keep(a[j]))
      buf[o++] = a[j];
  std::copy(buf, buf + n, a);
  return m;
}

/* Ground values (taken by a variable with one value left) and marked
   variables (those that can take one); the unmarked variables and the
   non-ground values come first in their prefixes. */
void classify(run &r)
{
  nvalue_data *d = r.d;
  unsigned char *ground = r.ground;
  for (int j = 0; j < d->net.nvaltargets; j++)
    ground[d->net.valtarget[j]] = 0;
  for (int j = 0; j < d->net.nvartargets; j++)
    ground[d->net.vartarget[j]] = 0;
  for (int j = 0; j < d->net.nvartargets; j++) {
    const VERTEX x = d->net.vartarget[j];
    if (d->net.in_degree[x] == 1)
      ground[first_value(d, x)] = 1;
  }
  for (int j = 0; j < d->net.nvaltargets; j++) {
    const VERTEX k = d->net.valtarget[j];
    if (!ground[k])
      continue;
    const VERTEX *l = vars_of(d, k);
    for (int i = 0; i < d->net.out_degree[k]; i++)
      ground[l[i]] = 1;
  }
  r.nkvars = partition_first(d->net.vartarget, d->net.nvartargets, r.merge, [ground](VERTEX x) { return !ground[x]; });
  r.nkvals = partition_first(d->net.valtarget, d->net.nvaltargets, r.merge, [ground](VERTEX k) { return !ground[k]; });
}

/* The sort of the unmarked variables by their smallest value. */
int cmp_asc_min(const nvalue_data *d, VERTEX a, VERTEX b)
{
  const VERTEX fa = first_value(d, a), fb = first_value(d, b);
  return fa < fb ? -1 : fa > fb ? 1 : 0;
}

void qsort_asc_min(nvalue_data *d, VERTEX *a, int n)
{
  fd_qsort(a, n, [d](VERTEX x, VERTEX y) { return cmp_asc_min(d, x, y); });
}

/* The groups of the sorted unmarked variables: a variable opens a new
   group when the smallest last value of the current group, itself
   included, falls below its first value.  The groups' last members have
   pairwise disjoint intervals, so the unmarked variables take at least as
   many values as there are groups. */
int count_groups(const run &r)
{
  const nvalue_data *d = r.d;
  const VERTEX *a = d->net.vartarget;
  if (r.nkvars == 0)
    return 0;
  int groups = 1;
  VERTEX minlast = last_value(d, a[0]);
  for (int p = 1; p < r.nkvars; p++) {
    const VERTEX f = first_value(d, a[p]), l = last_value(d, a[p]);
    if (std::min(minlast, l) < f) {
      groups++;
      minlast = l;
    } else {
      minlast = std::min(minlast, l);
    }
  }
  return groups;
}

/* The candidates' min-heap by (degree, rank). */
struct degree_heap {
  VERTEX *heap;
  int n;
  const nvalue_data *d;
  const int *deg, *rank;
  int *pos;

  int idx(VERTEX x) const { return var_index(d, x); }
  bool less(VERTEX a, VERTEX b) const
  {
    const int ia = idx(a), ib = idx(b);
    return deg[ia] < deg[ib] || (deg[ia] == deg[ib] && rank[ia] < rank[ib]);
  }
  void place(int i, VERTEX x)
  {
    heap[i] = x;
    pos[idx(x)] = i;
  }
  void up(int i)
  {
    const VERTEX x = heap[i];
    while (i > 0 && less(x, heap[(i - 1) / 2])) {
      place(i, heap[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
    place(i, x);
  }
  void down(int i)
  {
    const VERTEX x = heap[i];
    for (;;) {
      int c = 2 * i + 1;
      if (c >= n)
        break;
      if (c + 1 < n && less(heap[c + 1], heap[c]))
        c++;
      if (!less(heap[c], x))
        break;
      place(i, heap[c]);
      i = c;
    }
    place(i, x);
  }
  void remove(VERTEX x)
  {
    const int i = pos[idx(x)];
    if (i < 0)
      return;
    pos[idx(x)] = -1;
    n--;
    if (i == n)
      return;
    const VERTEX moved = heap[n];
    place(i, moved);
    up(i);
    down(pos[idx(moved)]);
  }
};

/* A greedy independent set of the unmarked variables (pairwise disjoint
   lists): stage after stage, the candidate of smallest degree (the first
   in sorted order on ties; in sorted order alone beyond the budget) is
   taken, it and every candidate sharing a value with it leave, and they
   go to iset with component = the stage, visited = 1 for the taken one and
   0 for the others.  The number of stages. */
int independent_set(run &r)
{
  nvalue_data *d = r.d;
  const VERTEX *a = d->net.vartarget;
  const int nk = r.nkvars;
  int *component = d->component, *visited = d->visited;
  const int *out_degree = d->net.out_degree, *in_degree = d->net.in_degree;
  r.niset = 0;
  if (nk == 0)
    return 0;
  for (int j = 0; j < d->net.nvartargets; j++)
    component[d->net.vartarget[j]] = 0;
  std::int64_t work = 0;
  for (int p = 0; p < nk; p++) {
    const VERTEX x = a[p];
    component[x] = CANDIDATE;
    r.vrank[var_index(d, x)] = p;
    const VERTEX *l = values_of(d, x);
    for (int i = 0; i < in_degree[x]; i++)
      work += out_degree[l[i]];
  }
  const bool by_degree = work <= DEGREE_BUDGET;
  int seen = 0;
  degree_heap h{r.merge, 0, d, r.vdeg, r.vrank, r.vpos};
  /* f(y) once for every candidate y other than x that shares a value with x. */
  auto neighbours = [&](VERTEX x, auto &&f) {
    seen++;
    const VERTEX *l = values_of(d, x);
    for (int i = 0; i < in_degree[x]; i++) {
      const VERTEX *vs = vars_of(d, l[i]);
      for (int j = 0; j < out_degree[l[i]]; j++) {
        const VERTEX y = vs[j];
        if (y != x && component[y] == CANDIDATE && r.vseen[var_index(d, y)] != seen) {
          r.vseen[var_index(d, y)] = seen;
          f(y);
        }
      }
    }
  };
  for (int p = 0; p < nk; p++)
    r.vseen[var_index(d, a[p])] = 0;
  if (by_degree) {
    for (int p = 0; p < nk; p++) {
      int deg = 0;
      neighbours(a[p], [&](VERTEX) { deg++; });
      r.vdeg[var_index(d, a[p])] = deg;
    }
    for (int p = 0; p < nk; p++)
      h.place(h.n++, a[p]);
    for (int i = h.n / 2 - 1; i >= 0; i--)
      h.down(i);
  }
  int stages = 0, next = 0;
  for (;;) {
    VERTEX t;
    if (by_degree) {
      if (h.n == 0)
        break;
      t = h.heap[0];
    } else {
      while (next < nk && component[a[next]] != CANDIDATE)
        next++;
      if (next == nk)
        break;
      t = a[next];
    }
    stages++;
    const int from = r.niset;
    auto take = [&](VERTEX y, int how) {
      component[y] = stages;
      visited[y] = how;
      d->iset[r.niset++] = y;
      if (by_degree)
        h.remove(y);
    };
    take(t, 1);
    neighbours(t, [&](VERTEX y) { take(y, 0); });
    if (by_degree) {
      for (int i = from; i < r.niset; i++)
        neighbours(d->iset[i], [&](VERTEX z) {
          r.vdeg[var_index(d, z)]--;
          h.up(r.vpos[var_index(d, z)]);
        });
    }
  }
  return stages;
}

/* ---- Pruning ---- */

/* The graph of the values not reached by alternating paths, as the
   component search sees it (scc.h): from a value through its mate to
   every other such value of the mate's list.  A component numbers its
   values and their mates. */
struct value_view {
  using cursor = value_walk;
  const nvalue_data *d;
  const VERTEX *mate;
  int *component;
  void start(VERTEX v, value_walk &c)
  {
    const VERTEX x = mate[v];
    c.p = values_of(d, x);
    c.end = c.p + d->net.in_degree[x];
  }
  VERTEX next(VERTEX v, value_walk &c)
  {
    while (c.p != c.end) {
      const VERTEX u = *c.p++;
      if (u != v && component[u] == 0)
        return u;
    }
    return -1;
  }
  void close(VERTEX v, int c)
  {
    component[v] = c;
    component[mate[v]] = c;
  }
};

/* N must take as many values as the matching has edges: every edge that
   lies in no maximum matching goes.  Reached from a free variable by
   alternating paths: component 1; reaching a free value: 2; the rest by
   strongly connected components. */
int matching_prune(run &r)
{
  nvalue_data *d = r.d;
  int *component = d->component, *visited = d->visited;
  const VERTEX *mate = d->mate;
  VERTEX *queue = r.queue;
  int head = 0, tail = 0;
  for (int j = 0; j < d->net.nvartargets; j++) {
    const VERTEX x = d->net.vartarget[j];
    component[x] = 0;
    if (mate[x] < 0) {
      component[x] = 1;
      queue[tail++] = x;
    }
  }
  for (int j = 0; j < d->net.nvaltargets; j++) {
    const VERTEX k = d->net.valtarget[j];
    component[k] = 0;
    visited[k] = 0;
    if (mate[k] < 0) {
      component[k] = 2;
      queue[tail++] = k;
    }
  }
  while (head < tail) {
    const VERTEX u = queue[head++];
    if (is_var(d, u)) {
      const VERTEX *l = values_of(d, u);
      for (int i = 0; i < d->net.in_degree[u]; i++) {
        const VERTEX v = l[i];
        if (component[v] != 0)
          continue;
        component[v] = 1;
        const VERTEX m = mate[v];
        if (m >= 0 && component[m] == 0) {
          component[m] = 1;
          queue[tail++] = m;
        }
      }
    } else {
      const VERTEX *l = vars_of(d, u);
      for (int i = 0; i < d->net.out_degree[u]; i++) {
        const VERTEX y = l[i];
        if (component[y] != 0)
          continue;
        component[y] = 2;
        const VERTEX m = mate[y];
        if (m >= 0 && component[m] == 0) {
          component[m] = 2;
          queue[tail++] = m;
        }
      }
    }
  }
  int c = 2, unreached = 0;
  for (int j = 0; j < d->net.nvaltargets; j++) {
    const VERTEX k = d->net.valtarget[j];
    if (component[k] != 0)
      continue;
    const VERTEX m = mate[k];
    if (d->net.in_degree[m] == 1) {
      component[k] = component[m] = ++c;
      visited[k] = FINISHED;
    } else {
      unreached++;
    }
  }
  if (unreached > 0) {
    if (r.frames == nullptr)
      r.frames = static_cast<visit_frame *>(
          scratch(r, (static_cast<std::size_t>(d->net.nvals) + 1) * (sizeof(visit_frame) / sizeof(int))));
    value_view view{d, mate, component};
    scc::counters k{0, 0, c};
    for (int j = 0; j < d->net.nvaltargets; j++) {
      const VERTEX v = d->net.valtarget[j];
      if (component[v] == 0 && visited[v] == 0)
        scc::search(view, v, visited, FINISHED, r.frames, r.queue, k);
    }
  }
  return compress_edges(r);
}

/* N must take no more values than the ground ones and one per stage of the
   independent set: each stage's value lies in the lists of its taken
   variable and of every member that shares no value with another stage's
   taken one; every variable keeps only ground values and those. */
int independent_set_prune(run &r, int stages)
{
  nvalue_data *d = r.d;
  int *component = d->component;
  const int *visited = d->visited, *in_degree = d->net.in_degree;
  int *owner = r.aux, *hits = r.aux2;
  for (int j = 0; j < d->net.nvaltargets; j++) {
    owner[d->net.valtarget[j]] = 0;
    hits[d->net.valtarget[j]] = 0;
  }
  std::fill(r.stage_count, r.stage_count + stages + 1, 0);
  for (int i = 0; i < r.niset; i++) {
    const VERTEX y = d->iset[i];
    if (visited[y] != 1)
      continue;
    const VERTEX *l = values_of(d, y);
    for (int k = 0; k < in_degree[y]; k++)
      owner[l[k]] = component[y];
  }
  for (int i = 0; i < r.niset; i++) {
    const VERTEX y = d->iset[i];
    const int s = component[y];
    const VERTEX *l = values_of(d, y);
    bool considered = visited[y] == 1;
    if (!considered) {
      considered = true;
      for (int k = 0; k < in_degree[y] && considered; k++)
        considered = owner[l[k]] == 0 || owner[l[k]] == s;
    }
    if (!considered)
      continue;
    r.stage_count[s]++;
    for (int k = 0; k < in_degree[y]; k++)
      if (owner[l[k]] == s)
        hits[l[k]]++;
  }
  for (int j = 0; j < d->net.nvaltargets; j++) {
    const VERTEX k = d->net.valtarget[j];
    const bool kept = owner[k] > 0 && hits[k] == r.stage_count[owner[k]];
    component[k] = r.ground[k] || kept ? 1 : 2;
  }
  for (int j = 0; j < d->net.nvartargets; j++)
    component[d->net.vartarget[j]] = 1;
  return compress_edges(r);
}

/* N must take no more values than the ground ones and one per group of
   the ordered intervals: the j-th new value lies between the largest first
   value of the group's members that no later group can cover (all
   members, for the last group) and the group's smallest last value. */
int ordered_intervals_prune(run &r)
{
  nvalue_data *d = r.d;
  const int nk = r.nkvars;
  if (nk == 0)
    return 0;
  const VERTEX *a = d->net.vartarget;
  int *inside = r.aux;
  for (int k = 0; k <= d->net.nvals; k++)
    inside[k] = 0;
  auto cover = [&](VERTEX lo, VERTEX hi) {
    for (VERTEX k = lo; k <= hi; k++)
      inside[k] = 1;
  };
  int gs = 0;
  VERTEX maxfirst = first_value(d, a[0]), minlast = last_value(d, a[0]);
  for (int p = 1; p < nk; p++) {
    const VERTEX f = first_value(d, a[p]), l = last_value(d, a[p]);
    if (std::min(minlast, l) < f) {
      VERTEX lo = 0;
      for (int q = gs; q < p; q++)
        if (last_value(d, a[q]) < f)
          lo = std::max(lo, first_value(d, a[q]));
      cover(lo, minlast);
      gs = p;
      maxfirst = f;
      minlast = l;
    } else {
      maxfirst = f;
      minlast = std::min(minlast, l);
    }
  }
  cover(maxfirst, minlast);
  int *component = d->component;
  for (int j = 0; j < d->net.nvaltargets; j++) {
    const VERTEX k = d->net.valtarget[j];
    component[k] = r.ground[k] || inside[k] ? 1 : 2;
  }
  for (int j = 0; j < d->net.nvartargets; j++)
    component[d->net.vartarget[j]] = 1;
  return compress_edges(r);
}

/* ---- The run ---- */

/* The unmarked variables first again (a new matching reorders them). */
void unmarked_first(run &r)
{
  const unsigned char *ground = r.ground;
  partition_first(r.d->net.vartarget, r.d->net.nvartargets, r.merge, [ground](VERTEX x) { return !ground[x]; });
}

/* One run with the graph; its outcome. */
fd_run_outcome nvalue_run(VREnv *env, worker *w, nvalue_data *d, long stamp, int nvars_active, int nvals_active)
{
  network *g = &d->net;
  const bool incremental = d->stamp == stamp;
  d->stamp = stamp + 1;
  run r{};
  r.env = env;
  r.w = w;
  r.d = d;
  const std::size_t nn = static_cast<std::size_t>(g->nnodes), nv = static_cast<std::size_t>(g->nvars);
  r.queue = static_cast<VERTEX *>(scratch(r, nn));
  r.aux = static_cast<VERTEX *>(scratch(r, nn));
  r.aux2 = static_cast<VERTEX *>(scratch(r, nn));
  r.merge = static_cast<VERTEX *>(scratch(r, nn));
  d->stack = r.queue;
  r.ground = static_cast<unsigned char *>(scratch(r, (nn + 3) / 4));
  r.vdeg = static_cast<int *>(scratch(r, nv));
  r.vrank = static_cast<int *>(scratch(r, nv));
  r.vpos = static_cast<int *>(scratch(r, nv));
  r.vseen = static_cast<int *>(scratch(r, nv));
  r.stage_count = static_cast<int *>(scratch(r, nv + 1));

  dvar *n_view = &d->nview;
  dvar_init(n_view, d->nref, d->nref + 1);
  card::net_begin_run(g, incremental, nvars_active, nvals_active);
  r.active = g->activeset + 1 + g->nvaltargets;
  r.nactive = g->nvartargets;
  if (!card::net_refresh(env, w, g, incremental, &cancel_match, d))
    return FD_RUN_FAIL;
  /* Room for the deltas of this run: the edges only go from here on. */
  std::size_t room = 1;
  for (int j = 0; j < r.nactive; j++)
    room += static_cast<std::size_t>(g->in_degree[r.active[j]]);
  r.deltas = static_cast<card::delta *>(fd_temp_alloc(env, w, room * sizeof(card::delta)));

  int g_r = 0;
  for (int j = g->nvaltargets; j < g->nvals; j++)
    if (g->out_degree[g->valtarget[j]] > 0)
      g_r++;
  r.mu = maximum_matching(r);
  classify(r);
  const int g_a = g->nvaltargets - r.nkvals;

  for (;;) {
    if (r.broken) {
      r.mu = maximum_matching(r);
      unmarked_first(r);
    }
    qsort_asc_min(d, g->vartarget, r.nkvars);
    const int lboi = g_a + count_groups(r);
    const int stages = independent_set(r);
    const int lbmd = g_a + stages;
    const int mu = r.mu;
    if (dvar_fix_interval_t(n_view, MakeSmall_checked(g_r + lboi), MakeSmall_checked(g_r + mu)) < 0 ||
        dvar_fix_interval_t(n_view, MakeSmall_checked(g_r + lbmd), MakeSmall_checked(g_r + mu)) < 0)
      return FD_RUN_FAIL;
    if (mu <= lboi || mu <= lbmd || n_view->min != n_view->max)
      break;
    const long n_fixed = GetSmall(n_view->min);
    int pruned;
    if (n_fixed == g_r + mu)
      pruned = matching_prune(r);
    else if (n_fixed == g_r + lbmd)
      pruned = independent_set_prune(r, stages);
    else if (n_fixed == g_r + lboi)
      pruned = ordered_intervals_prune(r);
    else
      break;
    if (pruned < 0)
      return FD_RUN_FAIL;
    if (pruned == 0)
      break;
  }

  bool entailed;
  if (!card::net_write_back(env, w, g, &entailed))
    return FD_RUN_FAIL;
  card::net_export(env, w, g, n_view);
  card::net_retire(g);
  return entailed ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* One run without the graph: N lies between the count of the fixed
   variables' values (at least 1 with variables) and that count plus the
   unfixed variables; at the count itself every variable takes one of
   those values.  The network has no values: variable i is vertex i. */
fd_run_outcome wide_run(VREnv *env, worker *w, nvalue_data *d)
{
  network *g = &d->net;
  dvar *n_view = &d->nview;
  dvar_init(n_view, d->nref, d->nref + 1);
  card::net_begin_run(g, false, g->nvars, 0);
  const int n = g->nvars;
  auto *vals = static_cast<TAGGED *>(fd_temp_alloc(env, w, static_cast<std::size_t>(n + 1) * sizeof(TAGGED)));
  int f = 0, unfixed = 0;
  for (int i = 1; i <= n; i++) {
    dvar *dx = &g->dv[i];
    if (dx->min == dx->max)
      vals[f++] = dx->min;
    else
      unfixed++;
  }
  fd_qsort(vals, f, [](TAGGED a, TAGGED b) { return label_less(a, b) ? -1 : label_less(b, a) ? 1 : 0; });
  int distinct = 0;
  for (int i = 0; i < f; i++)
    if (i == 0 || vals[i] != vals[i - 1])
      vals[distinct++] = vals[i];
  const int lb = distinct > 0 ? distinct : (unfixed > 0 ? 1 : 0);
  if (dvar_fix_interval_t(n_view, MakeSmall_checked(lb), MakeSmall_checked(distinct + unfixed)) < 0)
    return FD_RUN_FAIL;
  if (unfixed > 0 && distinct > 0 && n_view->max == MakeSmall_checked(distinct)) {
    FDCONS s;
    fdcons_init(&s);
    for (int i = 0; i < distinct; i++)
      fdcons_add(env, &s, w, vals[i]);
    for (int i = 1; i <= n; i++) {
      dvar *dx = &g->dv[i];
      if (dx->min != dx->max && dvar_fix_set(env, dx, s.head, w) < 0)
        return FD_RUN_FAIL;
    }
  }
  card::net_export(env, w, g, n_view);
  return unfixed == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* ---- Posting ---- */

/* Whether the state has the shape the front end gives it. */
bool proper_state(VREnv *env, TAGGED s)
{
  fd_state *fd = fd_state_of(env);
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != 6)
    return false;
  return fd_is_pair(fd, arg(s, S_COUNT)) && fd_pair_list_length(fd, arg(s, S_PAIRS)) >= 0 &&
         IsSmall(deref(arg(s, S_NVARS))) && IsSmall(deref(arg(s, S_NVALS)));
}

/* The block of a new instance, from the state in register 0 (whose Pairs
   becomes [] and whose counts become the block's). */
nvalue_data *nvalue_post(VREnv *env, worker *w, TAGGED handle, long stamp)
{
  TAGGED s = deref(w->term[0]);
  const long n = fd_list_length(deref(arg(s, S_PAIRS)));
  /* The union of the domains and the number of edges.  The union is moved
     off the heap: the allocation below may collect. */
  TAGGED u = fd_empty_set;
  std::int64_t edges = 0;
  bool finite = true;
  for (TAGGED l = deref(arg(s, S_PAIRS)); IsList(l) && finite; l = tail_of(l)) {
    const TAGGED dom = fd_attribute_dom(deref(arg(head_of(l), 2)));
    const TAGGED size = deref(TagToSTR(dom)[FD_DOM_SIZE]);
    if (!IsSmall(size)) {
      finite = false;
      break;
    }
    edges += GetSmall(size);
    if (edges > MAX_EDGES)
      break;
    u = fd_merge_into(env, w, deref(TagToSTR(dom)[FD_DOM_SET]), u);
  }
  const bool wide = !finite || edges > MAX_EDGES;
  long nvals = 0;
  if (wide) {
    u = fd_empty_set;
  } else {
    u = fd_localize(env, w, u);
    nvals = fd_is_empty(u) ? 0 : fd_size(u);
  }
  const int nvars = static_cast<int>(n);
  const std::size_t nn = wide ? 0 : static_cast<std::size_t>(nvals) + static_cast<std::size_t>(nvars) + 2;
  const std::size_t words = wide ? 0 : nn * 3 + static_cast<std::size_t>(nvars);
  const std::size_t bytes = sizeof(nvalue_data) + words * sizeof(std::int32_t);
  auto *d = static_cast<nvalue_data *>(fd_perm_alloc(env, w, bytes, handle));
  std::memset(static_cast<void *>(d), 0, sizeof(nvalue_data));
  d->frame.destructor = &nvalue_destructor;
  d->vrenv = env;
  d->wide = wide;
  d->nref = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(2);
  s = deref(w->term[0]); /* the allocation may have collected */
  fd_get_var_and_attr(deref(arg(s, S_COUNT)), d->nref);
  card::net_make_values(env, w, &d->net, nvars, S_PAIRS, u);
  d->stamp = stamp - 1; /* the first run is never incremental */

  if (!wide) {
    auto *p = reinterpret_cast<std::int32_t *>(d + 1);
    d->visited = p;
    p += nn;
    d->component = p;
    p += nn;
    d->mate = p;
    p += nn;
    d->iset = p;
    std::fill(d->visited, d->visited + nn, 0);
    std::fill(d->component, d->component + nn, 0);
    std::fill(d->mate, d->mate + nn, -1);
  }
  s = deref(w->term[0]);
  TagToSTR(s)[S_PAIRS] = atom_nil;
  TagToSTR(s)[S_NVARS] = MakeSmall_checked(d->net.nvartargets);
  TagToSTR(s)[S_NVALS] = MakeSmall_checked(d->net.nvaltargets);
  return d;
}

} // namespace

void prolog_fd_nvalue_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  TAGGED handle;
  long stamp;
  int committed;
  worker *w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  TAGGED s = deref(w->term[0]);
  nvalue_data *d;
  if (IsVar(handle)) {
    if (!proper_state(env, s)) {
      fd_refuse_state(env, s);
      return;
    }
    d = nvalue_post(env, w, handle, stamp);
  } else {
    d = static_cast<nvalue_data *>(fd_perm_data(handle));
  }
  fd_state_of(env)->gdata = d;
  fd_run_outcome code = FD_RUN_FAIL;
  if (d->wide) {
    code = wide_run(env, w, d);
  } else {
    s = deref(w->term[0]);
    const TAGGED a = deref(arg(s, S_NVARS)), b = deref(arg(s, S_NVALS));
    const long nvars_active = IsSmall(a) ? GetSmall(a) : -1, nvals_active = IsSmall(b) ? GetSmall(b) : -1;
    if (nvars_active >= 0 && nvars_active <= d->net.nvars && nvals_active >= 0 && nvals_active <= d->net.nvals)
      code = nvalue_run(env, w, d, stamp, static_cast<int>(nvars_active), static_cast<int>(nvals_active));
    if (code != FD_RUN_FAIL) {
      s = deref(w->term[0]); /* the write-backs may have collected */
      TagToSTR(s)[S_NVARS] = MakeSmall_checked(d->net.nvartargets);
      TagToSTR(s)[S_NVALS] = MakeSmall_checked(d->net.nvaltargets);
    }
  }
  fd_global_done(env, w, actions, code);
}
