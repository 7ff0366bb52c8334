/* element_rows.cpp: element_rows/2 as a native global constraint (see
 * element_rows.h).
 *
 * Each instance owns one data block (globals.h): the daemon frame, the
 * library's VREnv, a block of global references (attribute, then
 * variable, per variable: the cells column by column, then the indices),
 * the indices' columns and values, and per column the indices that want
 * each value there, grouped by value.  Variables are numbered in the order
 * of their references: cell (row k, column c) is c * R + k - 1 (from 0),
 * index t is R * N + t.
 *
 * After the first run every index holds only rows whose cells can hold
 * its values, and only a change of a cell can break that: the cell's
 * daemon notes it, and the next run looks, for every value its column's
 * indices want that the cell can no longer hold, at those indices alone.
 * An index's daemon (on val) notes it once it is fixed, and the next run
 * gives its row's cells their values.  Notes wait in a circular queue of
 * one slot per variable (noted keeps a variable from being queued twice).
 * The block is not trailed: a note that a failed propagation left behind
 * is looked at again and changes nothing, and none is ever missing, since
 * every change after the last run calls a daemon.
 *
 * Order within a run: everything that may grow the heap (allocating the
 * block, attaching daemons) happens before any cache is filled; a cache is
 * filled at most once a run (seen holds the run's number), and all are
 * settled before the first write-back.
 */
#include "element_rows.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "globals.h"
#include "initial_atoms.h"
#include "propagation.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail(TAGGED l) { return deref(TagToLST(l)[1]); }

/* State arguments. */
enum : int { S_CELLS = 1, S_INDICES = 2, S_SPEC = 3, S_R = 4, S_N = 5, S_LOG = 6 };

/* A mask's key in the choice heap: its number of rows, or past every
   count once one row (or none) is left, which a choice never takes. */
constexpr int KEY_FIXED = 64;

struct rows_data {
  daemon_frame frame;
  VREnv *vrenv;
  VR_globref refbase;
  int r, n, ncells, nidx, nvars;
  /* Index t's columns and values: entries spec_start[t] .. spec_start[t + 1] - 1. */
  bool proper; /* every column and value in range */
  int *spec_start;
  int *spec_col; /* from 0 */
  TAGGED *spec_val;
  /* Column c's groups: col_groups[c] .. col_groups[c + 1] - 1; group g holds
     the value group_val[g] and the indices group_idx[group_start[g]] ..
     group_idx[group_start[g + 1] - 1]. */
  int *col_groups;
  TAGGED *group_val;
  int *group_start;
  int *group_idx;
  /* Notes: a circular queue of variable numbers. */
  int *queue;
  int qhead, qcount;
  unsigned char *noted;
  /* Caches filled in the current run. */
  int run;
  int *seen;
  int *touched;
  int ntouched;
  dvar *dv;
  /* Masks mode (null mask: domains mode): each index's rows as bits
     (row k: bit k - 1), the choice heap over the indices (smallest count,
     then leftmost, as labeling's ff orders them), and the undo log of
     (index, old mask) pairs, whose height backtracking restores in the
     $mutable at logref. */
  std::uint32_t *mask;
  int *heap, *hpos;
  std::uint32_t *log;
  long nlog, caplog;
  VR_globref logref;
};

void rows_destructor(void *block)
{
  auto *d = static_cast<rows_data *>(block);
  std::free(d->mask);
  std::free(d->heap);
  std::free(d->hpos);
  std::free(d->log);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free_globrefs(d->refbase);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free(d);
}

inline void note(rows_data *d, int v)
{
  if (d->noted[v])
    return;
  d->noted[v] = 1;
  d->queue[(d->qhead + d->qcount) % d->nvars] = v;
  d->qcount++;
}

inline int take(rows_data *d)
{
  const int v = d->queue[d->qhead];
  d->qhead = (d->qhead + 1) % d->nvars;
  d->qcount--;
  d->noted[v] = 0;
  return v;
}

/* Variable v's cache, filled from its references once a run. */
dvar *cache(rows_data *d, int v)
{
  dvar *x = &d->dv[v];
  if (d->seen[v] != d->run) {
    d->seen[v] = d->run;
    d->touched[d->ntouched++] = v;
    dvar_init(x, d->refbase + 2 * v, d->refbase + 2 * v + 1);
  }
  return x;
}

void new_run(rows_data *d)
{
  if (d->run == INT_MAX) {
    std::fill(d->seen, d->seen + d->nvars, 0);
    d->run = 0;
  }
  d->run++;
  d->ntouched = 0;
}

/* ---- Masks mode ---- */

inline int key_of(const rows_data *d, int t)
{
  const int k = std::popcount(d->mask[t]);
  return k >= 2 ? k : KEY_FIXED;
}

inline bool before(const rows_data *d, int a, int b)
{
  const int ka = key_of(d, a), kb = key_of(d, b);
  return ka < kb || (ka == kb && a < b);
}

inline void place(rows_data *d, int pos, int t)
{
  d->heap[pos] = t;
  d->hpos[t] = pos;
}

/* Index t's key changed: the heap in order again around it. */
void heap_fix(rows_data *d, int t)
{
  int pos = d->hpos[t];
  while (pos > 0 && before(d, t, d->heap[(pos - 1) / 2])) {
    place(d, pos, d->heap[(pos - 1) / 2]);
    pos = (pos - 1) / 2;
  }
  for (;;) {
    int child = 2 * pos + 1;
    if (child >= d->nidx)
      break;
    if (child + 1 < d->nidx && before(d, d->heap[child + 1], d->heap[child]))
      child++;
    if (!before(d, d->heap[child], t))
      break;
    place(d, pos, d->heap[child]);
    pos = child;
  }
  place(d, pos, t);
}

/* Index t's rows become m; the old ones go to the undo log. */
void set_mask(rows_data *d, int t, std::uint32_t m)
{
  if (d->nlog + 2 > d->caplog) {
    const long cap = d->caplog < 1024 ? 1024 : 2 * d->caplog;
    auto *p = static_cast<std::uint32_t *>(std::realloc(d->log, static_cast<std::size_t>(cap) * sizeof(std::uint32_t)));
    if (p == nullptr)
      d->vrenv->dispatch_API_VOSTREL_H->pvr_memory_fault(0, -1);
    d->log = p;
    d->caplog = cap;
  }
  d->log[d->nlog++] = static_cast<std::uint32_t>(t);
  d->log[d->nlog++] = d->mask[t];
  d->mask[t] = m;
  heap_fix(d, t);
}

inline TAGGED log_mutable(const rows_data *d) { return deref(d->logref->term); }

/* Undoes the log down to the height that backtracking left in the
   mutable: every entry of the masks goes through here first. */
void masks_sync(rows_data *d)
{
  const long height = GetSmall(fd_mutable_value(log_mutable(d)));
  while (d->nlog > height) {
    d->nlog -= 2;
    const int t = static_cast<int>(d->log[d->nlog]);
    d->mask[t] = d->log[d->nlog + 1];
    heap_fix(d, t);
  }
}

/* The log's height into the mutable, trailed, so that backtracking to an
   older choicepoint restores the height it had there. */
void masks_save(VREnv *env, worker *w, rows_data *d)
{
  const TAGGED m = log_mutable(d);
  if (GetSmall(fd_mutable_value(m)) != d->nlog)
    fd_update_mutable(env, w, MakeSmall_checked(static_cast<VR_INTEGER>(d->nlog)), m);
}

inline int lowest_row(std::uint32_t m) { return std::countr_zero(m) + 1; }

/* Whether the state has the shape element_rows/2's front end gives it:
   what a run reads is read only after this (a state posted through
   fd_global/3 may be anything, and is refused with an error). */
bool proper_state(VREnv *env, TAGGED s)
{
  fd_state *fd = fd_state_of(env);
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != 8 || !IsSmall(deref(arg(s, S_R))) ||
      !IsSmall(deref(arg(s, S_N))) || fd_pair_list_length(fd, arg(s, S_CELLS)) < 0 || fd_pair_list_length(fd, arg(s, S_INDICES)) < 0)
    return false;
  if (fd_proper_list_length(arg(s, S_SPEC)) < 0)
    return false;
  TAGGED l = deref(arg(s, S_SPEC));
  for (; IsList(l); l = tail(l))
    if (!IsSmall(head(l)))
      return false;
  if (l != atom_nil)
    return false;
  /* Masks mode: a $mutable holding the log height, and rows that fit. */
  const TAGGED log = deref(arg(s, S_LOG));
  return log == atom_nil ||
         (IsStructure(log) && *TagToSTR(log) == functor_Dmutable && GetSmall(deref(arg(s, S_R))) <= 32);
}

/* The block of a new instance, filled from the state in register 0 (whose
   Cells, Indices and Spec become []); null when the state describes no
   proper instance (a column or value out of range), which fails the
   constraint.  Attaches the daemons. */
rows_data *rows_post(VREnv *env, worker *w, TAGGED handle)
{
  TAGGED s = deref(w->term[0]);
  const long r = GetSmall(deref(arg(s, S_R))), n = GetSmall(deref(arg(s, S_N)));
  const long ncells = fd_list_length(deref(arg(s, S_CELLS)));
  const long nidx = fd_list_length(deref(arg(s, S_INDICES)));
  long nentries = 0;
  for (TAGGED l = deref(arg(s, S_SPEC)); IsList(l);) {
    if (!IsSmall(head(l)) || GetSmall(head(l)) < 0)
      return nullptr;
    const long m = GetSmall(head(l));
    nentries += m;
    l = tail(l);
    for (long j = 0; j < 2 * m && IsList(l); j++)
      l = tail(l);
  }
  if (r < 1 || n < 1 || ncells != r * n || nentries > INT_MAX / 4)
    return nullptr;
  const long nvars = ncells + nidx;
  /* Groups: at most one per entry. */
  const std::size_t bytes =
      sizeof(rows_data) + static_cast<std::size_t>(nvars) * sizeof(dvar) +
      static_cast<std::size_t>(nidx + 1 + nentries + n + 1 + nentries + 1 + nentries + 3 * nvars) * sizeof(int) +
      static_cast<std::size_t>(2 * nentries) * sizeof(TAGGED) + static_cast<std::size_t>(nvars);
  auto *d = static_cast<rows_data *>(fd_perm_alloc(env, w, bytes, handle));
  d->frame.destructor = &rows_destructor;
  d->frame.daemon = &element_rows_daemon;
  d->vrenv = env;
  d->r = static_cast<int>(r);
  d->n = static_cast<int>(n);
  d->ncells = static_cast<int>(ncells);
  d->nidx = static_cast<int>(nidx);
  d->nvars = static_cast<int>(nvars);
  d->dv = reinterpret_cast<dvar *>(d + 1);
  d->spec_val = reinterpret_cast<TAGGED *>(d->dv + nvars);
  d->group_val = d->spec_val + nentries;
  d->spec_start = reinterpret_cast<int *>(d->group_val + nentries);
  d->spec_col = d->spec_start + nidx + 1;
  d->col_groups = d->spec_col + nentries;
  d->group_start = d->col_groups + n + 1;
  d->group_idx = d->group_start + nentries + 1;
  d->queue = d->group_idx + nentries;
  d->seen = d->queue + nvars;
  d->touched = d->seen + nvars;
  d->noted = reinterpret_cast<unsigned char *>(d->touched + nvars);
  d->qhead = d->qcount = 0;
  d->run = 0;
  d->ntouched = 0;
  std::fill(d->seen, d->seen + nvars, 0);
  std::fill(d->noted, d->noted + nvars, 0);
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(2 * d->nvars + 1);
  d->mask = nullptr;
  d->heap = d->hpos = nullptr;
  d->log = nullptr;
  d->nlog = d->caplog = 0;
  d->logref = d->refbase + 2 * d->nvars;

  s = deref(w->term[0]); /* fd_perm_alloc may have collected */
  d->logref->term = deref(arg(s, S_LOG));
  if (d->logref->term != atom_nil) {
    d->mask = static_cast<std::uint32_t *>(std::calloc(static_cast<std::size_t>(nidx) + 1, sizeof(std::uint32_t)));
    d->heap = static_cast<int *>(std::malloc((static_cast<std::size_t>(nidx) + 1) * sizeof(int)));
    d->hpos = static_cast<int *>(std::malloc((static_cast<std::size_t>(nidx) + 1) * sizeof(int)));
    if (d->mask == nullptr || d->heap == nullptr || d->hpos == nullptr)
      env->dispatch_API_VOSTREL_H->pvr_memory_fault(0, -1);
    for (int t = 0; t < nidx; t++)
      place(d, t, t);
  }
  int v = 0;
  for (TAGGED l = deref(arg(s, S_CELLS)); IsList(l); l = tail(l), v++)
    fd_get_var_and_attr(head(l), d->refbase + 2 * v);
  for (TAGGED l = deref(arg(s, S_INDICES)); IsList(l); l = tail(l), v++)
    fd_get_var_and_attr(head(l), d->refbase + 2 * v);
  /* The entries, and how many each column has. */
  bool proper = true;
  int e = 0, t = 0;
  std::fill(d->col_groups, d->col_groups + n + 1, 0);
  for (TAGGED l = deref(arg(s, S_SPEC)); IsList(l) && t < d->nidx; t++) {
    const long m = GetSmall(head(l));
    l = tail(l);
    d->spec_start[t] = e;
    for (long j = 0; j < m && IsList(l); j++, e++) {
      const TAGGED c = head(l);
      l = tail(l);
      const TAGGED val = IsList(l) ? head(l) : atom_nil;
      if (IsList(l))
        l = tail(l);
      const long col = IsSmall(c) ? GetSmall(c) : 0;
      if (col < 1 || col > n || !IsSmall(val)) {
        proper = false;
        d->spec_col[e] = 0;
        d->spec_val[e] = MakeSmall_checked(0);
        continue;
      }
      d->spec_col[e] = static_cast<int>(col - 1);
      d->spec_val[e] = val;
      d->col_groups[col - 1]++;
    }
  }
  for (; t <= d->nidx; t++)
    d->spec_start[t] = e;
  /* The entries by column (group_idx holds the index, its value is looked
     up through the entry), then sorted by value and grouped. */
  std::vector<int> entry_of(static_cast<std::size_t>(nentries));
  {
    int start = 0;
    for (int c = 0; c <= d->n; c++) {
      const int count = c < d->n ? d->col_groups[c] : 0;
      d->col_groups[c] = start;
      start += count;
    }
    std::vector<int> fill(d->col_groups, d->col_groups + d->n);
    for (int k = 0; k < d->nidx; k++)
      for (int x = d->spec_start[k]; x < d->spec_start[k + 1]; x++)
        entry_of[fill[d->spec_col[x]]++] = x;
  }
  int ng = 0;
  std::vector<int> col_first(d->n + 1);
  for (int c = 0; c < d->n; c++) {
    const int lo = d->col_groups[c], hi = d->col_groups[c + 1];
    std::sort(entry_of.begin() + lo, entry_of.begin() + hi, [d](int a, int b) {
      return GetSmall(d->spec_val[a]) < GetSmall(d->spec_val[b]) ||
             (GetSmall(d->spec_val[a]) == GetSmall(d->spec_val[b]) && a < b);
    });
    col_first[c] = ng;
    for (int x = lo; x < hi; x++) {
      if (x == lo || d->spec_val[entry_of[x]] != d->spec_val[entry_of[x - 1]]) {
        d->group_val[ng] = d->spec_val[entry_of[x]];
        d->group_start[ng] = x;
        ng++;
      }
    }
  }
  col_first[d->n] = ng;
  d->group_start[ng] = d->col_groups[d->n];
  /* The index of each entry, in the grouped order. */
  {
    std::vector<int> owner(static_cast<std::size_t>(nentries));
    for (int k = 0; k < d->nidx; k++)
      for (int x = d->spec_start[k]; x < d->spec_start[k + 1]; x++)
        owner[x] = k;
    for (int x = 0; x < static_cast<int>(nentries); x++)
      d->group_idx[x] = owner[entry_of[x]];
  }
  std::copy(col_first.begin(), col_first.end(), d->col_groups);

  TagToSTR(s)[S_CELLS] = atom_nil;
  TagToSTR(s)[S_INDICES] = atom_nil;
  TagToSTR(s)[S_SPEC] = atom_nil;
  d->proper = proper;
  if (!proper)
    return d;

  const TAGGED dom = fd_state_of(env)->functor_dom, val = fd_state_of(env)->functor_val;
  for (int x = 0; x < d->nvars; x++) {
    dvar *dv = &d->dv[x];
    dvar_init(dv, d->refbase + 2 * x, d->refbase + 2 * x + 1);
    dvar_attach_daemon(env, w, dv, d, w->term[1], x < d->ncells ? dom : val);
  }
  return d;
}

/* Index t fixed: its row's cells take its values; a cell that changed is
   noted for this run.  -1 on failure. */
int bind_row(rows_data *d, int t)
{
  dvar *i = cache(d, d->ncells + t);
  if (i->min != i->max)
    return 0;
  const long k = GetSmall(i->min);
  if (d->mask != nullptr) {
    const std::uint32_t bit = k >= 1 && k <= d->r ? std::uint32_t{1} << (k - 1) : 0;
    if ((d->mask[t] & bit) == 0)
      return -1;
    if (d->mask[t] != bit)
      set_mask(d, t, bit);
  }
  for (int x = d->spec_start[t]; x < d->spec_start[t + 1]; x++) {
    const int v = d->spec_col[x] * d->r + static_cast<int>(k) - 1;
    const int res = dvar_fix_interval_t(cache(d, v), d->spec_val[x], d->spec_val[x]);
    if (res < 0)
      return -1;
    if (res > 0)
      note(d, v);
  }
  return 0;
}

/* Cell v changed: the indices that want a value it can no longer hold
   lose its row; an index left with one row is noted.  -1 on failure. */
int cell_changed(VREnv *env, worker *w, rows_data *d, int v)
{
  dvar *cell = cache(d, v);
  const int c = v / d->r;
  const TAGGED row = MakeSmall_checked(v % d->r + 1);
  for (int g = d->col_groups[c]; g < d->col_groups[c + 1]; g++) {
    if (dvar_contains_value_t(cell, d->group_val[g]))
      continue;
    for (int x = d->group_start[g]; x < d->group_start[g + 1]; x++) {
      const int t = d->group_idx[x];
      if (d->mask != nullptr) {
        const std::uint32_t bit = std::uint32_t{1} << (v % d->r);
        if ((d->mask[t] & bit) == 0)
          continue;
        const std::uint32_t m = d->mask[t] & ~bit;
        if (m == 0)
          return -1;
        set_mask(d, t, m);
        if ((m & (m - 1)) == 0) {
          /* One row left: the index takes it, as a domain would. */
          const TAGGED k = MakeSmall_checked(lowest_row(m));
          if (dvar_fix_interval_t(cache(d, d->ncells + t), k, k) < 0)
            return -1;
          note(d, d->ncells + t);
        }
        continue;
      }
      dvar *i = cache(d, d->ncells + t);
      if (!dvar_contains_value_t(i, row))
        continue;
      const int res = dvar_prune_interval_t(env, i, row, row, w);
      if (res < 0)
        return -1;
      if (res & DV_FIXED)
        note(d, d->ncells + t);
    }
  }
  return 0;
}

/* The first run: every index within 1..R and to the rows whose cells can
   hold its values.  -1 on failure. */
int rows_first(VREnv *env, worker *w, rows_data *d)
{
  for (int t = 0; t < d->nidx; t++) {
    dvar *i = cache(d, d->ncells + t);
    if (dvar_fix_interval_t(i, MakeSmall_checked(1), MakeSmall_checked(d->r)) < 0)
      return -1;
    FDCONS unsupported;
    fdcons_init(&unsupported);
    DVITER it;
    dviter_init(&it, i);
    while (!dviter_empty(&it)) {
      const TAGGED kt = dviter_next_value_t(&it);
      const long k = GetSmall(kt);
      for (int x = d->spec_start[t]; x < d->spec_start[t + 1]; x++)
        if (!dvar_contains_value_t(cache(d, d->spec_col[x] * d->r + static_cast<int>(k) - 1), d->spec_val[x])) {
          fdcons_add(env, &unsupported, w, kt);
          break;
        }
    }
    if (!fd_is_empty(unsupported.head) && dvar_prune_set(env, i, unsupported.head, w) < 0)
      return -1;
    if (d->mask != nullptr) {
      /* The rows the domain keeps; from now on the mask alone follows
         the cells. */
      std::uint32_t m = 0;
      DVITER it2;
      dviter_init(&it2, i);
      while (!dviter_empty(&it2))
        m |= std::uint32_t{1} << (GetSmall(dviter_next_value_t(&it2)) - 1);
      set_mask(d, t, m);
    }
    if (i->min == i->max)
      note(d, d->ncells + t);
  }
  return 0;
}

/* The notes, until none is left.  -1 on failure. */
int rows_notes(VREnv *env, worker *w, rows_data *d)
{
  while (d->qcount > 0) {
    const int v = take(d);
    const int res = v < d->ncells ? cell_changed(env, w, d, v) : bind_row(d, v - d->ncells);
    if (res < 0)
      return -1;
  }
  return 0;
}

} // namespace

void prolog_fd_element_rows_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  TAGGED handle;
  int committed;
  worker *w = fd_static_run_begin(env, new_state, &handle, &committed);
  const TAGGED s = deref(w->term[0]);
  const bool first = IsVar(handle);
  if (first && !proper_state(env, s)) {
    fd_refuse_state(env, s);
    return;
  }
  rows_data *d = first ? rows_post(env, w, handle) : static_cast<rows_data *>(fd_perm_data(handle));
  if (d == nullptr) {
    dvar_export_done(env, w, actions, FD_RUN_FAIL);
    return;
  }
  fd_state_of(env)->gdata = d;
  if (d->mask != nullptr)
    masks_sync(d);
  new_run(d);
  fd_run_outcome code = d->proper ? FD_RUN_GO_ON : FD_RUN_FAIL;
  if (code == FD_RUN_GO_ON && first && rows_first(env, w, d) < 0)
    code = FD_RUN_FAIL;
  if (code == FD_RUN_GO_ON && rows_notes(env, w, d) < 0)
    code = FD_RUN_FAIL;
  if (code == FD_RUN_GO_ON) {
    for (int j = 0; j < d->ntouched; j++)
      dvar_pruning_settle(env, w, &d->dv[d->touched[j]]);
    for (int j = 0; j < d->ntouched; j++)
      dvar_export_changed(env, w, &d->dv[d->touched[j]]);
    if (d->mask != nullptr)
      masks_save(env, w, d);
  }
  dvar_export_done(env, w, actions, code);
}

void element_rows_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global)
{
  auto *d = static_cast<rows_data *>(block);
  const long v = (attr_ref - d->refbase) / 2;
  if (v < 0 || v >= d->nvars)
    return;
  if (v >= d->ncells) {
    /* An index matters once it is fixed. */
    dvar i;
    dvar_init(&i, d->refbase + 2 * v, d->refbase + 2 * v + 1);
    if (i.min != i.max)
      return;
  }
  note(d, static_cast<int>(v));
  fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_DOM));
}

/* ---- The search's choices in masks mode ---- */

namespace {

inline TAGGED &ref_slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }

/* The instance of a handle, in masks mode and synced; null otherwise. */
rows_data *masks_instance(VREnv *env, worker *w, VR_term_ref handle)
{
  (void)w;
  const TAGGED h = deref(ref_slot(fd_current_worker(env), handle));
  if (!IsList(h))
    return nullptr;
  auto *d = static_cast<rows_data *>(fd_perm_data(h));
  if (d == nullptr || d->frame.daemon != &element_rows_daemon || d->mask == nullptr)
    return nullptr;
  masks_sync(d);
  return d;
}

} // namespace

void prolog_fd_rows_next_vrenv_multi_vr(VREnv *env, VR_term_ref handle, VR_term_ref index, VR_term_ref var,
                                        VR_term_ref row)
{
  worker *w = fd_current_worker(env);
  auto *api = env->dispatch_API_VOSTREL_H;
  rows_data *d = masks_instance(env, w, handle);
  if (d == nullptr) {
    api->pVR_fail();
    return;
  }
  const int t = d->nidx > 0 ? d->heap[0] : 0;
  if (d->nidx == 0 || key_of(d, t) == KEY_FIXED) {
    if (!fd_cunify(env, w, deref(ref_slot(w, index)), MakeSmall_checked(0)))
      api->pVR_fail();
    return;
  }
  const TAGGED x = deref(d->refbase[2 * (d->ncells + t) + 1].term);
  if (!fd_cunify(env, w, deref(ref_slot(w, index)), MakeSmall_checked(t + 1)) ||
      !fd_cunify(env, w, deref(ref_slot(w, var)), x) ||
      !fd_cunify(env, w, deref(ref_slot(w, row)), MakeSmall_checked(lowest_row(d->mask[t]))))
    api->pVR_fail();
}

long prolog_fd_rows_exclude_vrenv_multi_vr(VREnv *env, VR_term_ref handle, long index, long row)
{
  worker *w = fd_current_worker(env);
  auto *api = env->dispatch_API_VOSTREL_H;
  rows_data *d = masks_instance(env, w, handle);
  if (d == nullptr || index < 1 || index > d->nidx || row < 1 || row > d->r) {
    api->pVR_fail();
    return 0;
  }
  const int t = static_cast<int>(index - 1);
  const std::uint32_t m = d->mask[t] & ~(std::uint32_t{1} << (row - 1));
  if (m == 0) {
    api->pVR_fail();
    return 0;
  }
  if (m != d->mask[t]) {
    set_mask(d, t, m);
    masks_save(env, w, d);
  }
  return (m & (m - 1)) == 0 ? lowest_row(m) : 0;
}
