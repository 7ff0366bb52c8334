/* disjoint2.cpp: the global constraint disjoint2/1,2 (see disjoint2.h):
 * the data block and its posting, the entry and its propagation loop, the
 * destructor.
 *
 * A run: the active items' views are filled afresh; on a run that
 * continues the last one (equal stamps) each target's bounds and lengths
 * are compared with those the last run ended with, a change resets the
 * witnesses it invalidates, and the box of the changed items' areas
 * limits the work; any other run takes everything as changed.  Then: the
 * check of each item against its own copies on a circle, the targets
 * sorted by decreasing least length in dimension 0, the compulsory-part
 * check, the sweep (disjoint2_sweep.cpp) to a fixpoint, edge finding when
 * the sweep has nothing more, and the decomposition step; the targets that
 * are ground become sources, the trailing sources that no longer matter
 * leave the active prefix (active_set.h), and the pruned views are written
 * back.  The passes to the fixpoint poll for pending work
 * (propagation.h): a run stopped there writes back what it pruned, leaves
 * the statuses as they were, and has the next run take everything as
 * changed.
 *
 * Witnesses, lengths and the bounds of the last run are plain integers
 * kept per item; they are trusted only on a run that continues the last
 * one, and only for what did not change since.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_disjoint2/3.
 */
#include "disjoint2.h"

#include <algorithm>
#include <cstring>

#include "bounds.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "initial_atoms.h"
#include "propagation.h"

namespace {

using std::int64_t;

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline bool has_arity(TAGGED t, unsigned n) { return IsStructure(t) && Arity(*TagToSTR(t)) == n; }

/* The State's arguments. */
enum { S_N = 1, S_OPT, S_ITEMS, S_NTARGETS, S_NSOURCES, S_HANDLE, S_STAMP, S_ARITY = S_STAMP };

/* Limits that keep every size below within 32 bits. */
constexpr long MAX_ITEMS = 1L << 20;
constexpr long MAX_MARGINS = 1L << 20;
/* A large margin amount High-Low is High * 2^24 + Low. */
constexpr int AMOUNT_SHIFT = 24;

constexpr active::state_layout STATE_LAYOUT = {S_ARITY, S_N, S_NTARGETS, S_NSOURCES, MAX_ITEMS};

/* Global references per item: (attribute, variable) of x, its length, y,
   its length. */
constexpr int REFS_PER_ITEM = 8;

void disjoint2_destructor(void *block)
{
  auto *d = static_cast<disjoint2_data *>(block);
  auto *api = d->vrenv->dispatch_API_VOSTREL_H;
  if (d->synchro_table != nullptr)
    disjoint2_synchro_free(d->vrenv, d->synchro_table);
  if (d->refbase != nullptr)
    api->pVR_free_globrefs(d->refbase);
  if (d->scratch.mem != nullptr)
    api->pVR_free(d->scratch.mem);
  api->pVR_free(d);
}

/* ---- Reading the State ---- */

/* A margin amount: a small integer, or High-Low; within +-(2^30 - 1). */
bool read_amount(TAGGED a, int64_t *out)
{
  a = deref(a);
  int64_t v;
  if (IsSmall(a)) {
    v = GetSmall(a);
  } else {
    if (!IsStructure(a) || *TagToSTR(a) != functor_minus2)
      return false;
    const TAGGED hi = deref(arg(a, 1)), lo = deref(arg(a, 2));
    if (!IsSmall(hi) || !IsSmall(lo) || GetSmall(lo) < 0 || GetSmall(lo) >= (1L << AMOUNT_SHIFT))
      return false;
    v = static_cast<int64_t>(GetSmall(hi)) * (int64_t(1) << AMOUNT_SHIFT) + GetSmall(lo);
  }
  if (v > D2_MARGIN_SUP || v < -D2_MARGIN_SUP)
    return false;
  *out = v;
  return true;
}

/* The wrap borders of one dimension: small integers, L < R. */
bool proper_borders(TAGGED opt, int at)
{
  const TAGGED l = deref(arg(opt, at)), r = deref(arg(opt, at + 1));
  return IsSmall(l) && IsSmall(r) && GetSmall(l) < GetSmall(r);
}

/* The State at the first run, beyond its arity and its n items (which
   active::entry checks), checked before anything of it is kept; *nmargs:
   the number of margins (with flag 8). */
bool proper_state(VREnv *env, TAGGED s, long n, long *nmargs)
{
  const TAGGED opt = deref(arg(s, S_OPT));
  if (!has_arity(opt, 6) || !IsSmall(deref(arg(opt, 1))))
    return false;
  const long flags = GetSmall(deref(arg(opt, 1)));
  if ((flags & D2_WRAP0 && !proper_borders(opt, 2)) || (flags & D2_WRAP1 && !proper_borders(opt, 4)))
    return false;
  *nmargs = 0;
  if (flags & D2_MARGIN) {
    TAGGED l = deref(arg(opt, 6));
    for (; IsList(l); l = tail_of(l)) {
      const TAGGED m = head_of(l);
      int64_t amount;
      if (!has_arity(m, 4) || !IsSmall(deref(arg(m, 1))) || !IsSmall(deref(arg(m, 2))) ||
          !read_amount(arg(m, 3), &amount) || !read_amount(arg(m, 4), &amount) || ++*nmargs > MAX_MARGINS)
        return false;
    }
    if (l != atom_nil)
      return false;
  }
  fd_state *fd = fd_state_of(env);
  long k = 0;
  TAGGED l = deref(arg(s, S_ITEMS));
  for (; IsList(l); l = tail_of(l), k++) {
    const TAGGED it = head_of(l);
    if (k >= n || !has_arity(it, 5) || !IsSmall(deref(arg(it, 5))))
      return false;
    for (int a = 1; a <= 4; a++)
      if (!fd_is_pair(fd, arg(it, a)))
        return false;
  }
  return l == atom_nil && k == n;
}

/* Carves n elements of T from a buffer at *p. */
template <typename T> T *carve(char **p, std::size_t n)
{
  T *a = reinterpret_cast<T *>(*p);
  *p += n * sizeof(T);
  return a;
}

/* The block of a new instance, from the State in register 0 (whose item
   list becomes []). */
disjoint2_data *disjoint2_post(VREnv *env, worker *w, TAGGED handle, int n, int nmargs)
{
  int aligned = 1;
  while (aligned < nmargs)
    aligned <<= 1;
  const std::size_t un = static_cast<std::size_t>(n), um = static_cast<std::size_t>(nmargs);
  const std::size_t bytes = sizeof(disjoint2_data) + 2 * um * sizeof(int64_t) + 2 * un * sizeof(dvar) +
                            12 * un * sizeof(long) + 3 * un * sizeof(int) + static_cast<std::size_t>(aligned) * sizeof(int) +
                            3 * um * sizeof(int);
  auto *d = static_cast<disjoint2_data *>(fd_perm_alloc(env, w, bytes, handle));
  std::memset(static_cast<void *>(d), 0, bytes);
  d->frame.destructor = &disjoint2_destructor;
  d->frame.daemon = nullptr;
  d->vrenv = env;
  d->nitems = n;
  d->nmargs = nmargs;
  d->nmargs_aligned = aligned;
  char *p = reinterpret_cast<char *>(d + 1);
  for (int k = 0; k < 2; k++)
    d->mamount[k] = carve<int64_t>(&p, um);
  for (int k = 0; k < 2; k++)
    d->origin[k] = carve<dvar>(&p, un);
  for (int k = 0; k < 2; k++) {
    d->mindur[k] = carve<long>(&p, un);
    d->maxdur_of[k] = carve<long>(&p, un);
    d->minwit[k] = carve<long>(&p, un);
    d->maxwit[k] = carve<long>(&p, un);
    d->last_min[k] = carve<long>(&p, un);
    d->last_max[k] = carve<long>(&p, un);
  }
  int *target = carve<int>(&p, un);
  int *status = carve<int>(&p, un);
  d->type = carve<int>(&p, un);
  d->margtab = carve<int>(&p, static_cast<std::size_t>(aligned));
  d->mtype1 = carve<int>(&p, um);
  d->mtype2 = carve<int>(&p, um);
  d->mnext = carve<int>(&p, um);
  active::init(&d->act, target, status, n);
  /* A kept buffer (a size of 0 would make every run allocate afresh). */
  d->scratch.mem = fd_malloc(env, 64);
  d->scratch.size = 64;
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(REFS_PER_ITEM * n);
  /* The allocations may have moved the heap: the State read afresh. */
  const TAGGED s = deref(w->term[0]);
  const TAGGED opt = deref(arg(s, S_OPT));
  d->flags = static_cast<int>(GetSmall(deref(arg(opt, 1))));
  int copies = 1;
  for (int k = 0; k < 2; k++)
    if (d2_wraps(d, k)) {
      d->lborder[k] = GetSmall(deref(arg(opt, 2 + 2 * k)));
      d->rborder[k] = GetSmall(deref(arg(opt, 3 + 2 * k)));
      copies *= 3;
    }
  d->nshifted_items = copies * n;
  for (int c = 0; c < aligned; c++)
    d->margtab[c] = -1;
  if (nmargs > 0) {
    int j = 0;
    for (TAGGED l = deref(arg(opt, 6)); IsList(l); l = tail_of(l), j++) {
      const TAGGED m = head_of(l);
      d->mtype1[j] = static_cast<int>(GetSmall(deref(arg(m, 1))));
      d->mtype2[j] = static_cast<int>(GetSmall(deref(arg(m, 2))));
      for (int k = 0; k < 2; k++) {
        read_amount(arg(m, 3 + k), &d->mamount[k][j]);
        d->maxmargin[k] = std::max(d->maxmargin[k], d->mamount[k][j]);
      }
    }
    for (j = nmargs - 1; j >= 0; j--) {
      const int c = static_cast<int>(static_cast<unsigned>(d->mtype1[j] ^ d->mtype2[j]) &
                                     static_cast<unsigned>(aligned - 1));
      d->mnext[j] = d->margtab[c];
      d->margtab[c] = j;
    }
  }
  int i = 0;
  for (TAGGED l = deref(arg(s, S_ITEMS)); IsList(l); l = tail_of(l), i++) {
    const TAGGED it = head_of(l);
    for (int a = 0; a < 4; a++)
      fd_get_var_and_attr(deref(arg(it, a + 1)), d->refbase + REFS_PER_ITEM * i + 2 * a);
    d->type[i] = static_cast<int>(GetSmall(deref(arg(it, 5))));
    for (int k = 0; k < 2; k++)
      d->minwit[k][i] = d->maxwit[k][i] = 1;
  }
  TagToSTR(s)[S_ITEMS] = atom_nil;
  return d;
}

/* The per-run arrays, for the block's capacity. */
void carve_scratch(disjoint2_data *d)
{
  const std::size_t un = static_cast<std::size_t>(d->nitems);
  const std::size_t ns = static_cast<std::size_t>(d->nshifted_items);
  const std::size_t bytes = 14 * ns * sizeof(int64_t) + 10 * ns * sizeof(int) + 7 * un * sizeof(int) + ns;
  char *p = static_cast<char *>(fd_perm_alloc2(d->vrenv, bytes, &d->scratch));
  for (int k = 0; k < 2; k++) {
    d->sh_amount[k] = carve<int64_t>(&p, ns);
    d->ev_start[k] = carve<int64_t>(&p, ns);
    d->ev_end[k] = carve<int64_t>(&p, ns);
    d->max_end[k] = carve<int64_t>(&p, ns);
    d->min_start[k] = carve<int64_t>(&p, ns);
    d->max_end_t[k] = carve<int64_t>(&p, ns);
    d->min_start_t[k] = carve<int64_t>(&p, ns);
  }
  for (int k = 0; k < 2; k++) {
    d->start_event[k] = carve<int>(&p, ns);
    d->end_event[k] = carve<int>(&p, ns);
    d->start_event_t[k] = carve<int>(&p, ns);
    d->end_event_t[k] = carve<int>(&p, ns);
    d->pruned_at[k] = carve<int>(&p, un);
  }
  d->sh_item = carve<int>(&p, ns);
  d->ev_item = carve<int>(&p, ns);
  d->next = carve<int>(&p, un);
  d->sortarr = carve<int>(&p, 4 * un);
  d->ev_touched = carve<char>(&p, ns);
}

/* ---- A run ---- */

inline long plain(TAGGED t) { return static_cast<long>(fd_order(t)); }

/* Item i's origin views, filled afresh; its lengths into lmin/lmax
   (below 0 counts as 0). */
void load_item(disjoint2_data *d, int i, long lmin[2], long lmax[2])
{
  const VR_globref r = d->refbase + REFS_PER_ITEM * i;
  for (int k = 0; k < 2; k++) {
    dvar_init(&d->origin[k][i], r + 4 * k, r + 4 * k + 1);
    dvar len;
    dvar_init(&len, r + 4 * k + 2, r + 4 * k + 3);
    lmin[k] = std::max(0L, plain(len.min));
    lmax[k] = std::max(0L, plain(len.max));
  }
}

/* The box of a changed item's area. */
void grow_box(disjoint2_data *d, int i)
{
  for (int k = 0; k < 2; k++) {
    d->bbmin[k] = std::min(d->bbmin[k], d2_min(d, k, i));
    d->bbmax[k] = std::max(d->bbmax[k], d2_max(d, k, i) + d2_dur(d, k, i));
  }
}

void note_changed(disjoint2_data *d, int i)
{
  if (d->nchanged++ == 0)
    d->first_changed = i;
  d->last_changed = i;
  grow_box(d, i);
}

/* A run that continues the last one: what changed since, for the
   targets. */
void compare_targets(disjoint2_data *d)
{
  for (int k = 0; k < 2; k++) {
    if (d2_wraps(d, k)) {
      d->bbmin[k] = -D2_BIG;
      d->bbmax[k] = D2_BIG;
    } else {
      d->bbmin[k] = D2_BIG;
      d->bbmax[k] = -D2_BIG;
    }
  }
  const int nt = d->act.ntargets, n = d2_active(d);
  for (int p = 0; p < n; p++) {
    const int i = d->act.target[p];
    long lmin[2], lmax[2];
    load_item(d, i, lmin, lmax);
    if (p >= nt || !d2_target(d, i)) {
      for (int k = 0; k < 2; k++) {
        d->mindur[k][i] = lmin[k];
        d->maxdur_of[k][i] = lmax[k];
      }
      continue;
    }
    bool changed[2] = {false, false};
    for (int k = 0; k < 2; k++) {
      dvar *v = &d->origin[k][i];
      if (plain(v->min) != d->last_min[k][i]) {
        d->minwit[k][i] = D2_NO_WITNESS;
        changed[k] = true;
      }
      if (plain(v->max) != d->last_max[k][i]) {
        d->maxwit[k][i] = D2_NO_WITNESS;
        changed[k] = true;
      }
      /* A hole at a witness of the other dimension's bounds (which are
         coordinates in this one). */
      if (!changed[k] && dvar_interval_count(v) > 1 &&
          (!d2_contains(v, d->minwit[1 - k][i]) || !d2_contains(v, d->maxwit[1 - k][i])))
        changed[k] = true;
    }
    for (int k = 0; k < 2; k++)
      if (lmin[k] != d->mindur[k][i] || lmax[k] != d->maxdur_of[k][i]) {
        for (int j = 0; j < 2; j++) {
          d->mindur[j][i] = lmin[j];
          d->maxdur_of[j][i] = lmax[j];
          d->minwit[j][i] = d->maxwit[j][i] = D2_NO_WITNESS;
        }
        changed[0] = changed[1] = true;
      }
    for (int k = 0; k < 2; k++)
      d->pruned_at[k][i] = changed[k] ? 0 : -1;
    if (changed[0] || changed[1])
      note_changed(d, i);
  }
  if (d->flags & D2_MARGIN)
    for (int k = 0; k < 2; k++)
      if (d->bbmin[k] <= d->bbmax[k] && d->bbmax[k] < D2_BIG) {
        d->bbmin[k] -= 2 * d->maxmargin[k];
        d->bbmax[k] += 2 * d->maxmargin[k];
      }
}

/* Any other run: everything counts as changed. */
void load_all(disjoint2_data *d)
{
  for (int k = 0; k < 2; k++) {
    d->bbmin[k] = -D2_BIG;
    d->bbmax[k] = D2_BIG;
  }
  const int nt = d->act.ntargets, n = d2_active(d);
  for (int p = 0; p < n; p++) {
    const int i = d->act.target[p];
    long lmin[2], lmax[2];
    load_item(d, i, lmin, lmax);
    for (int k = 0; k < 2; k++) {
      d->mindur[k][i] = lmin[k];
      d->maxdur_of[k][i] = lmax[k];
      d->pruned_at[k][i] = p < nt && d2_target(d, i) ? 0 : -1;
    }
    if (p < nt && d2_target(d, i))
      d->nchanged++;
  }
}

/* Whether item i overlaps one of its own copies a period away on a
   circle: exactly the test the sweep makes between two items, with the
   item as both. */
bool overlaps_own_copy(const disjoint2_data *d, int i)
{
  const bool empty = d2_dur(d, 0, i) == 0 || d2_dur(d, 1, i) == 0;
  for (int m0 = -1; m0 <= 1; m0++)
    for (int m1 = -1; m1 <= 1; m1++) {
      const int m[2] = {m0, m1};
      if ((m0 == 0 && m1 == 0) || (m0 != 0 && !d2_wraps(d, 0)) || (m1 != 0 && !d2_wraps(d, 1)))
        continue;
      int64_t s[2], e[2];
      for (int k = 0; k < 2; k++) {
        s[k] = m[k] * d2_period(d, k) + 1;
        e[k] = m[k] * d2_period(d, k) + d2_dur(d, k, i) - 1;
      }
      const int hits = (d->flags & D2_MARGIN) ? extend_forbidden_region2d(d, i, i, s, e) : 0;
      if (hits == 0 && empty)
        continue;
      if (s[0] - d2_dur(d, 0, i) <= 0 && 0 <= e[0] && s[1] - d2_dur(d, 1, i) <= 0 && 0 <= e[1])
        return true;
    }
  return false;
}

/* The targets in decreasing order of least length in dimension 0. */
void sort_targets(disjoint2_data *d)
{
  const long *dur = d->mindur[0];
  fd_qsort(d->act.target, d->act.ntargets,
           [dur](const int &a, const int &b) { return dur[a] > dur[b] ? -1 : dur[a] < dur[b] ? 1 : 0; });
}

/* The single-change shortcut: the targets that the forbidden region of
   the one changed item c can reach, and c; a sweep of them.  false on
   failure. */
bool sweep_around(disjoint2_data *d, int c, int *change)
{
  int64_t s[2], e[2], need[2];
  for (int k = 0; k < 2; k++) {
    s[k] = d2_max(d, k, c) + 1;
    e[k] = d2_min(d, k, c) + d2_dur(d, k, c) - 1;
    need[k] = std::max<int64_t>(1, s[k] - e[k]);
  }
  int *list = d->sortarr;
  int m = 0;
  for (int p = 0; p < d->act.ntargets; p++) {
    const int i = d->act.target[p];
    bool reach = i == c;
    if (!reach && d2_target(d, i)) {
      reach = true;
      for (int k = 0; k < 2; k++)
        reach = reach && d2_dur(d, k, i) >= need[k] && d2_min(d, k, i) <= e[k] &&
                s[k] - d2_dur(d, k, i) <= d2_max(d, k, i);
    }
    if (reach)
      list[m++] = i;
  }
  *change = 0;
  if (m > 0) {
    const int nsrc = collect_source2d(d, true);
    if (nsrc > 0 && !disjoint2_filter(d, nsrc, list, m, true, change))
      return false;
  }
  d->iteration++;
  return true;
}

/* Whether item i's area meets the box of the changed area. */
bool meets_box(const disjoint2_data *d, int i)
{
  for (int k = 0; k < 2; k++)
    if (!(d2_min(d, k, i) < d->bbmax[k] && d->bbmin[k] < d2_max(d, k, i) + d2_dur(d, k, i)))
      return false;
  return true;
}

/* The fixpoint of the sweep (and of edge finding and the
   synchronisation): 1 reached, -1 failure, 0 stopped for pending work
   with the item queued again.  On a circle two items whose lengths add
   up to more than it push each other's copies round by a unit a pass
   (so do margins that leave them no room), so the passes poll, each
   being dear. */
int propagate(VREnv *env, disjoint2_data *d, int change)
{
  const int nt = d->act.ntargets;
  for (unsigned round = 1; change; round++) {
    if (fd_poll_stop_dear(env, d->w, round))
      return 0;
    change = 0;
    const bool incremental = d->incremental || d->iteration >= 2;
    if (!(d->flags & D2_MARGIN)) {
      const int nsrc = collect_source2d(d, true);
      if (nsrc > 0 && !disjoint2_filter(d, nsrc, d->act.target, nt, incremental, &change))
        return -1;
      if (d->synchro_table != nullptr && !wake_sweep_synchro(d, incremental, &change))
        return -1;
    } else {
      for (int p = 0; p < nt; p++) {
        const int i = d->act.target[p];
        const bool changed = d->pruned_at[0][i] >= 0 || d->pruned_at[1][i] >= 0;
        if (!d2_target(d, i) || !(meets_box(d, i) || changed))
          continue;
        const int nsrc = collect_source2d(d, true);
        if (nsrc > 0 && !disjoint2_filter(d, nsrc, &d->act.target[p], 1, incremental, &change))
          return -1;
      }
    }
    if (!change && (!d->incremental || !(d->flags & D2_LEAN)) && (d->flags & D2_GLOBAL))
      for (int k = 0; k < 2; k++)
        if (!edge_finding2d_up(d, &change, k) || !edge_finding2d_down(d, &change, k))
          return -1;
    d->iteration++;
  }
  return 1;
}

fd_run_outcome disjoint2_run(VREnv *env, worker *w, disjoint2_data *d, long stamp, int committed, int ntargets, int nsources)
{
  d->w = w;
  /* A run that stopped short of its fixpoint kept no record of what its
     passes had still to look at: the next one takes everything as
     changed. */
  const bool restored = active::resume(&d->act, stamp, ntargets, nsources) || d->stopped;
  d->stopped = false;
  d->incremental = !restored;
  carve_scratch(d);
  const int nt = d->act.ntargets, n = d2_active(d);
  d->nchanged = 0;
  d->first_changed = d->last_changed = -1;
  for (int p = 0; p < n; p++)
    d->pruned_at[0][d->act.target[p]] = d->pruned_at[1][d->act.target[p]] = -1;
  if (restored)
    load_all(d);
  else
    compare_targets(d);
  if (!d->synchro_decided) {
    d->synchro_decided = true;
    d->synchro_table = check_if_use_sweep_synchro(d);
  }
  fd_run_outcome code = FD_RUN_FAIL;
  do {
    /* Items longer than a circle (with the margins they keep from
       themselves) meet their own copies. */
    if (d->flags & (D2_WRAP0 | D2_WRAP1)) {
      bool own = false;
      for (int p = 0; p < nt && !own; p++)
        own = d2_target(d, d->act.target[p]) && overlaps_own_copy(d, d->act.target[p]);
      if (own)
        break;
    }
    sort_targets(d);
    if ((!d->incremental || !(d->flags & D2_LEAN)) && !(d->flags & (D2_WRAP0 | D2_WRAP1 | D2_MARGIN)) &&
        !disjoint2_check(d))
      break;
    d->maxdur[0] = d->maxdur[1] = 0;
    for (int p = 0; p < nt; p++) {
      const int i = d->act.target[p];
      if (d2_target(d, i))
        for (int k = 0; k < 2; k++)
          d->maxdur[k] = std::max<int64_t>(d->maxdur[k], d->mindur[k][i]);
    }
    d->iteration = 1;
    int change = d->nchanged > 0;
    /* A wake-up that moved no bound may still be a unification that
       merges two tasks of unit parts. */
    if (!change && d->synchro_table != nullptr && !wake_sweep_synchro(d, d->incremental, &change))
      break;
    if (change && d->incremental && d->nchanged == 1 && d->synchro_table == nullptr &&
        !(d->flags & (D2_WRAP0 | D2_WRAP1 | D2_MARGIN | D2_GLOBAL))) {
      if (!sweep_around(d, d->first_changed, &change))
        break;
    }
    const int reached = propagate(env, d, change);
    if (reached < 0)
      break;
    /* Stopped short of the fixpoint, the statuses stay as they were: a
       target fixed in this run is not yet known to fit beside the
       others. */
    if (reached == 0) {
      d->stopped = true;
      code = FD_RUN_GO_ON;
      break;
    }
    /* Every ground target has been shown to fit by now (a target whose
       least lengths no region can reach never comes to the sweep). */
    for (int p = 0; p < nt; p++) {
      const int i = d->act.target[p];
      if (d2_target(d, i) && d2_ground(d, i))
        d->act.status[i] &= ~active::UNFIXED;
    }
    decompose2d(d);
    code = FD_RUN_EXIT;
    for (int p = 0; p < nt && code == FD_RUN_EXIT; p++)
      if (d2_target(d, d->act.target[p]))
        code = FD_RUN_GO_ON;
  } while (false);
  if (code == FD_RUN_FAIL)
    return FD_RUN_FAIL;
  for (int p = 0; p < n; p++) {
    const int i = d->act.target[p];
    for (int k = 0; k < 2; k++) {
      dvar_pruning_settle(env, w, &d->origin[k][i]);
      d->last_min[k][i] = plain(d->origin[k][i].min);
      d->last_max[k][i] = plain(d->origin[k][i].max);
    }
  }
  for (int p = 0; p < n; p++)
    for (int k = 0; k < 2; k++)
      dvar_export_changed(env, w, &d->origin[k][d->act.target[p]]);
  if (code == FD_RUN_GO_ON && !d->stopped)
    active::retire(&d->act, committed != 0);
  return code;
}

} // namespace

bool d2_ground(const disjoint2_data *d, int i)
{
  for (int k = 0; k < 2; k++)
    if (d->origin[k][i].min != d->origin[k][i].max || d->mindur[k][i] != d->maxdur_of[k][i])
      return false;
  return true;
}

void prolog_fd_disjoint2_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  fd_init_profile(env);
  active::entry(env, new_state, actions, STATE_LAYOUT, &proper_state, &disjoint2_post, &disjoint2_run);
}
