/* assignment.cpp: assignment/2, inverse permutations kept domain
 * consistent on both lists (see assignment.h).
 *
 * A run first channels the two sides: Xi keeps the value j only while Yj
 * holds i, and the other way round.  Every active variable takes part,
 * fixed ones included: a variable fixed before the run still supports its
 * partner, whether or not pairing/2 has run since (with on(val) this
 * constraint may run first).  Then, without a cost, the value graph (X
 * vertices against Y vertices, all_distinct's block and searches) gets a
 * perfect matching and its strongly connected components; an edge between
 * two components belongs to no solution and leaves both of its ends.
 * With a cost, the cost reasoning of assignment_cost.cpp runs instead,
 * and with the circuit flag its circuit bound takes the place of the
 * single-circuit check (it needs the same strong connectivity).
 *
 * Retiring: a pair Xi = j, Yj = i with both fixed moves behind the active
 * prefixes of vartarget and valtarget (stable), as all_distinct does; the
 * count travels in the State.  The cost of the retired pairs is summed
 * from their views at every run (it may pass the small integers, so the
 * State does not carry it).
 *
 * Order within a run: the block is made (which may collect) before any
 * view is filled; every changed view is settled before the first
 * write-back; the block is disposed of only after the views were last
 * used.
 */
#include "assignment.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "alldistinct.h"
#include "assignment_cost.h"
#include "fd_checks.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "initial_atoms.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline bool fixed(const dvar *x) { return (x->flags & DV_FIXED) != 0; }

/* State arguments. */
enum : int { S_XPAIRS = 1, S_YPAIRS = 2, S_DROPPED = 3, S_FLAGS = 4, S_COST = 5, S_COSTBASE = 6, S_HANDLE = 7 };

/* Whether Matrix is a list of n rows of n small integers.  Each list is
   measured before it is walked: a cyclic one has no length. */
bool proper_matrix(TAGGED m, long n)
{
  if (fd_proper_list_length(m) != n)
    return false;
  for (m = deref(m); IsList(m); m = tail_of(m)) {
    if (fd_proper_list_length(head_of(m)) != n)
      return false;
    for (TAGGED r = head_of(m); IsList(r); r = tail_of(r))
      if (!IsSmall(head_of(r)))
        return false;
  }
  return true;
}

/* Whether the State at the first run has the shape the front end gives
   it; *n the pairs and *flags the Flags. */
bool proper_state(VREnv *env, TAGGED s, long *n, int *flags)
{
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != 8)
    return false;
  fd_state *fd = fd_state_of(env);
  const long nx = fd_pair_list_length(fd, arg(s, S_XPAIRS)), ny = fd_pair_list_length(fd, arg(s, S_YPAIRS));
  const TAGGED f = deref(arg(s, S_FLAGS));
  if (nx < 0 || nx != ny || !IsSmall(f) || GetSmall(f) < 0 || GetSmall(f) > 3 ||
      deref(arg(s, S_DROPPED)) != MakeSmall_checked(0) || deref(arg(s, S_COSTBASE)) != MakeSmall_checked(0))
    return false;
  *n = nx;
  *flags = static_cast<int>(GetSmall(f));
  const TAGGED c = deref(arg(s, S_COST));
  if (!(*flags & 2))
    return c == atom_nil;
  if (!IsStructure(c) || Arity(*TagToSTR(c)) != 3 || !proper_matrix(arg(c, 3), nx))
    return false;
  /* Var-Attribute as a pair would be. */
  const TAGGED v = deref(arg(c, 1));
  return (IsVar(v) || IsSmall(v)) && fd_is_attribute(fd, deref(arg(c, 2)));
}

/* The block of a new instance of n pairs, from the State in register 0,
   whose pair lists and Cost become []. */
all_dist_data *assignment_post(VREnv *env, worker *w, TAGGED handle, long n, int flags)
{
  const bool cost = (flags & 2) != 0;
  all_dist_data *d = all_dist::all_dist_alloc(env, w, static_cast<int>(n), n,
                                              static_cast<int>(2 * n + (cost ? 1 : 0)), handle, flags);
  d->density = d->reset_density = 2;
  d->max_vals = n;
  if (cost)
    d->cost = assign::cost_alloc(env, static_cast<int>(n));
  const TAGGED s = deref(w->term[0]); /* the allocation may have collected */
  int k = 0;
  for (TAGGED l = deref(arg(s, S_XPAIRS)); IsList(l); l = tail_of(l), k++)
    fd_get_var_and_attr(head_of(l), d->refbase + 2 * k);
  for (TAGGED l = deref(arg(s, S_YPAIRS)); IsList(l); l = tail_of(l), k++)
    fd_get_var_and_attr(head_of(l), d->refbase + 2 * k);
  if (cost) {
    const TAGGED c = deref(arg(s, S_COST));
    fd_get_var_and_attr(c, d->refbase + 2 * k);
    auto *cd = static_cast<assign::cost_data *>(d->cost);
    std::int64_t *q = cd->matrix;
    for (TAGGED m = deref(arg(c, 3)); IsList(m); m = tail_of(m))
      for (TAGGED r = head_of(m); IsList(r); r = tail_of(r))
        *q++ = GetSmall(head_of(r));
  }
  for (VERTEX x = 0; x < 2 * d->nvars; x++) {
    d->vertex.label[x] = MakeSmall_checked(x % d->nvars + 1);
    d->vertex.mate[x] = -1;
    d->vertex.component[x] = d->vertex.visited[x] = d->vertex.size[x] = 0;
  }
  for (VERTEX x = 0; x < d->nvars; x++) {
    d->vartarget[x] = x;
    d->valtarget[x] = d->nvars + x;
  }
  TagToSTR(s)[S_XPAIRS] = atom_nil;
  TagToSTR(s)[S_YPAIRS] = atom_nil;
  TagToSTR(s)[S_COST] = atom_nil;
  return d;
}

inline void init_view(all_dist_data *d, VERTEX x) { dvar_init(&d->dv[x], d->refbase + 2 * x, d->refbase + 2 * x + 1); }

void sort_by_vertex(VERTEX *a, long k)
{
  fd_qsort(a, k, [](VERTEX x, VERTEX y) { return x < y ? -1 : x > y ? 1 : 0; });
}

/* Each own variable keeps the values j whose partner on the other side
   still holds it; sides 0 (X's from Y's), then 1 (Y's from X's).  False
   when a domain empties. */
bool channel(VREnv *env, worker *w, all_dist_data *d)
{
  const int n = d->nvars;
  auto *active = static_cast<char *>(fd_temp_alloc(env, w, static_cast<std::size_t>(2 * n)));
  auto *start = static_cast<int *>(fd_temp_alloc(env, w, static_cast<std::size_t>(n + 1) * sizeof(int)));
  std::memset(active, 0, static_cast<std::size_t>(2 * n));
  for (int j = 0; j < d->nvartargets; j++)
    active[d->vartarget[j]] = 1;
  for (long j = 0; j < d->nvaltargets; j++)
    active[d->valtarget[j]] = 1;
  int *bucket = nullptr;
  std::size_t bucket_cap = 0;
  for (int side = 0; side < 2; side++) {
    const int own = side * n, other = (1 - side) * n;
    std::fill(start, start + n + 1, 0);
    /* Twice over the other side's domains: count, then fill. */
    for (int pass = 0; pass < 2; pass++) {
      for (int k = 0; k < n; k++) {
        if (!active[other + k])
          continue;
        DVITER it;
        dviter_init(&it, &d->dv[other + k]);
        while (!dviter_empty(&it)) {
          const long t = GetSmall(dviter_next_value_t(&it));
          if (t < 1 || t > n || !active[own + t - 1])
            continue;
          if (pass == 0)
            start[t]++; /* after the sums: start[i] begins bucket i */
          else
            bucket[start[t - 1]++] = k + 1;
        }
      }
      if (pass == 0) {
        for (int i = 0; i < n; i++)
          start[i + 1] += start[i];
        if (static_cast<std::size_t>(start[n]) + 1 > bucket_cap) {
          bucket_cap = static_cast<std::size_t>(start[n]) + 1;
          bucket = static_cast<int *>(fd_temp_alloc(env, w, bucket_cap * sizeof(int)));
        }
      }
    }
    /* Now bucket i runs from start[i-1] (0 for i = 0) to start[i]. */
    for (int i = 0; i < n; i++) {
      if (!active[own + i])
        continue;
      const int lo = i == 0 ? 0 : start[i - 1], hi = start[i];
      if (lo == hi)
        return false;
      FDCONS s;
      fdcons_init(&s);
      for (int b = lo; b < hi; b++)
        fdcons_add(env, &s, w, MakeSmall_checked(bucket[b]));
      const int r = dvar_fix_set(env, &d->dv[own + i], s.head, w);
      if (r < 0)
        return false;
      if (r > 0)
        d->pruned = true;
    }
  }
  return true;
}

/* Matching and components of the value graph; an edge between components
   leaves the X and the Y it joins.  False on failure. */
bool match_filter(VREnv *env, worker *w, all_dist_data *d)
{
  const int n = d->nvars;
  VERTEX *mate = d->vertex.mate;
  int *visited = d->vertex.visited;
  for (int j = 0; j < d->nvartargets; j++) {
    const VERTEX x = d->vartarget[j];
    const VERTEX m = mate[x];
    if (m >= 0 && (m < n || visited[m] == -1 || mate[m] != x || !dvar_contains_value_t(&d->dv[x], d->vertex.label[m]))) {
      if (m >= n && mate[m] == x)
        mate[m] = -1;
      mate[x] = -1;
    }
  }
  for (long j = 0; j < d->nvaltargets; j++) {
    const VERTEX y = d->valtarget[j];
    const VERTEX x = mate[y];
    if (x >= 0 && (x >= n || visited[x] == -1 || mate[x] != y))
      mate[y] = -1;
  }
  for (int j = 0; j < d->nvartargets; j++)
    d->vertex.component[d->vartarget[j]] = 0;
  for (long j = 0; j < d->nvaltargets; j++)
    d->vertex.component[d->valtarget[j]] = 0;
  if (!all_dist::augment(d, d->nvarkernels))
    return false;
  for (int j = 0; j < d->nvarkernels; j++)
    visited[d->vartarget[j]] = 0;
  const int nscc = all_dist::find_sccs(env, d, w, 1);
  if (nscc > 1) {
    if (!all_dist::compress_edges(env, d, w, d->vartarget, d->nvarkernels, nscc + 2) ||
        !all_dist::compress_edges(env, d, w, d->valtarget, d->nvalkernels, nscc + 2))
      return false;
  }
  return true;
}

/* Pairs with both ends fixed (to each other) move behind the active
   prefixes, keeping the others' order. */
void retire_pairs(all_dist_data *d)
{
  const int n = d->nvars;
  auto pair_fixed = [d, n](VERTEX x) {
    const dvar *dx = &d->dv[x];
    if (!fixed(dx))
      return false;
    const long v = GetSmall(dx->min);
    if (v < 1 || v > n)
      return false;
    const VERTEX y = (x < n ? n : 0) + static_cast<VERTEX>(v) - 1;
    const dvar *dy = &d->dv[y];
    return d->vertex.visited[y] != -1 && fixed(dy) && GetSmall(dy->min) == x % n + 1;
  };
  /* Marks first (both sides look at the marks of the other). */
  for (int j = 0; j < d->nvartargets; j++)
    d->vertex.component[d->vartarget[j]] = pair_fixed(d->vartarget[j]) ? 1 : 0;
  for (long j = 0; j < d->nvaltargets; j++)
    d->vertex.component[d->valtarget[j]] = pair_fixed(d->valtarget[j]) ? 1 : 0;
  VERTEX *scratch = d->vartarget + n;
  int keep = 0, out = 0;
  for (int j = 0; j < d->nvartargets; j++) {
    const VERTEX x = d->vartarget[j];
    if (d->vertex.component[x]) {
      d->vertex.visited[x] = -1;
      scratch[out++] = x;
    } else {
      d->vartarget[keep++] = x;
    }
  }
  std::copy(scratch, scratch + out, d->vartarget + keep);
  d->nvartargets = keep;
  VERTEX *vscratch = d->valtarget + d->nvals;
  long vkeep = 0, vout = 0;
  for (long j = 0; j < d->nvaltargets; j++) {
    const VERTEX y = d->valtarget[j];
    if (d->vertex.component[y]) {
      d->vertex.visited[y] = -1;
      vscratch[vout++] = y;
    } else {
      d->valtarget[vkeep++] = y;
    }
  }
  std::copy(vscratch, vscratch + vout, d->valtarget + vkeep);
  d->nvaltargets = vkeep;
}

/* The cost of the retired pairs, from their views (fixed on this branch
   since they were retired). */
std::int64_t retired_cost(all_dist_data *d)
{
  auto *c = static_cast<assign::cost_data *>(d->cost);
  const int n = d->nvars;
  std::int64_t sum = 0;
  for (int j = d->nvartargets; j < n; j++) {
    const VERTEX x = d->vartarget[j];
    sum += c->matrix[static_cast<std::size_t>(x) * n + (GetSmall(d->dv[x].min) - 1)];
  }
  return sum;
}

/* One run; its outcome. */
fd_run_outcome assignment_run(VREnv *env, worker *w, all_dist_data *d, long stamp, long dropped)
{
  const int n = d->nvars;
  const bool cost = d->cost != nullptr;
  d->pruned = false;
  d->incremental = d->stamp == stamp;
  if (!d->incremental) {
    const int active = n - static_cast<int>(dropped);
    if (active != d->nvartargets) {
      /* Pairs given back by backtracking follow the others: the component
         search and compress_edges want ascending labels. */
      d->nvartargets = active;
      d->nvaltargets = active;
      sort_by_vertex(d->vartarget, active);
      sort_by_vertex(d->valtarget, active);
    }
  }
  for (int j = 0; j < d->nvartargets; j++) {
    init_view(d, d->vartarget[j]);
    d->vertex.visited[d->vartarget[j]] = 0;
  }
  for (long j = 0; j < d->nvaltargets; j++) {
    init_view(d, d->valtarget[j]);
    d->vertex.visited[d->valtarget[j]] = 0;
  }
  if (cost)
    init_view(d, 2 * n);
  d->stamp = stamp + 1;
  d->nvarkernels = d->nvartargets;
  d->nvalkernels = d->nvaltargets;

  bool ok = channel(env, w, d);
  if (ok)
    ok = cost ? assign::cost_filter(env, d, w, retired_cost(d)) : match_filter(env, w, d);
  if (ok && !cost && (d->flags & 1) && d->nvartargets > 5) {
    d->nvarkernels = d->nvartargets;
    ok = all_dist::single_circuit_check(env, d, w);
  }
  if (!ok)
    return FD_RUN_FAIL;
  for (int j = 0; j < d->nvartargets; j++)
    d->vertex.size[d->vartarget[j]] = static_cast<int>(dvar_value_count(&d->dv[d->vartarget[j]]));
  if (d->pruned) {
    for (int j = 0; j < d->nvartargets; j++)
      dvar_pruning_settle(env, w, &d->dv[d->vartarget[j]]);
    for (long j = 0; j < d->nvaltargets; j++)
      dvar_pruning_settle(env, w, &d->dv[d->valtarget[j]]);
    if (cost)
      dvar_pruning_settle(env, w, &d->dv[2 * n]);
    for (int j = 0; j < d->nvartargets; j++)
      dvar_export_changed(env, w, &d->dv[d->vartarget[j]]);
    for (long j = 0; j < d->nvaltargets; j++)
      dvar_export_changed(env, w, &d->dv[d->valtarget[j]]);
    if (cost)
      dvar_export_changed(env, w, &d->dv[2 * n]);
  }
  retire_pairs(d);
  return d->nvartargets <= 1 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

} // namespace

void prolog_fd_assignment_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  TAGGED handle;
  long stamp;
  int committed;
  worker *w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  TAGGED s = deref(w->term[0]);
  all_dist_data *d;
  if (IsVar(handle)) {
    long n;
    int flags;
    if (!proper_state(env, s, &n, &flags)) {
      fd_refuse_state(env, s);
      return;
    }
    if (n == 0) {
      TagToSTR(s)[S_HANDLE] = MakeSmall_checked(0);
      dvar_export_done(env, w, actions, FD_RUN_EXIT);
      return;
    }
    d = assignment_post(env, w, handle, n, flags);
    d->stamp = stamp - 1; /* the first run is never incremental */
  } else if (handle == MakeSmall_checked(0)) {
    dvar_export_done(env, w, actions, FD_RUN_EXIT);
    return;
  } else {
    d = static_cast<all_dist_data *>(fd_perm_data(handle));
  }
  fd_state_of(env)->gdata = d;
  s = deref(w->term[0]);
  const TAGGED dt = deref(arg(s, S_DROPPED));
  fd_run_outcome code = FD_RUN_FAIL;
  if (IsSmall(dt) && GetSmall(dt) >= 0 && GetSmall(dt) <= d->nvars)
    code = assignment_run(env, w, d, stamp, GetSmall(dt));
  if (code != FD_RUN_FAIL) {
    s = deref(w->term[0]); /* the write-backs may have collected */
    TagToSTR(s)[S_DROPPED] = MakeSmall_checked(d->nvars - d->nvartargets);
  }
  if (code == FD_RUN_EXIT) {
    fd_perm_free(env, w);
    TagToSTR(deref(w->term[0]))[S_HANDLE] = MakeSmall_checked(0);
  }
  dvar_export_done(env, w, actions, code);
}
