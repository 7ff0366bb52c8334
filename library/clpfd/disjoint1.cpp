/* disjoint1.cpp: the global constraint disjoint1/1,2 (see disjoint1.h).
 *
 * Each item i becomes one task of the unary-resource filtering per shifted
 * copy of it: shift 0 always, and on a circular axis of period P =
 * RBorder - LBorder also -P and +P, which is enough for every pair of
 * items whose lengths fit in a period (and makes an item longer than the
 * period overlap its own copy).  A task is made only for an item that can
 * still have a positive length: required (enable 2) when its least length
 * is positive, optional (enable 1, its duration the least positive
 * length) otherwise.  The engine calls back through the six task methods
 * below, which write its bounds into the items' views.  Beside it, the
 * margins keep items of given types apart by more than their lengths:
 * item k cannot start where it could neither end a margin before item m
 * nor start a margin after it.  The two run in turn until neither prunes.
 *
 * Items and their state: the items form an active set (active_set.h):
 * the targets (S or D not fixed), then the sources (fixed, but still near
 * enough to a target to matter); items behind the active prefix never
 * matter again along that branch.  A source of a committed State loses its
 * copy of flag 2 (not fixed): it stays fixed for the life of the block.
 *
 * Arithmetic: coordinates are small integers, shifts up to 2^29 and
 * margins up to 2^30 - 1, so every sum is formed in 64 bits; the tasks'
 * fields are clamped to FD_INF_L..FD_SUP_L (a clamp never binds for the
 * domains the front end posts) and every bound written back goes through
 * fd_from_order, which saturates at inf and sup.
 *
 * Heap: the block holds no term word between runs (the item types and
 * margins are small integers, the variables are held by global
 * references); the views of the active items are filled afresh at every
 * run, nothing allocates on the heap before the write-back, and every
 * changed view is settled before the first write-back.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_disjoint1/3.
 */
#include "disjoint1.h"

#include <cstdint>
#include <cstring>

#include "active_set.h"
#include "bounds.h"
#include "discrete.h"
#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_init.h"
#include "globals.h"
#include "initial_atoms.h"
#include "propagation.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline std::int64_t ord(TAGGED t) { return fd_order(t); }
inline bool has_arity(TAGGED t, unsigned n) { return IsStructure(t) && Arity(*TagToSTR(t)) == n; }

/* The State's arguments. */
enum { S_N = 1, S_OPT, S_ITEMS, S_NTARGETS, S_NSOURCES, S_HANDLE, S_STAMP, S_ARITY = S_STAMP };

/* The options' flags (the front end's). */
enum : int { OPT_WRAP = 2, OPT_MARGIN = 4, OPT_GLOBAL = 8 };

/* Limits that keep every size below within 32 bits. */
constexpr long MAX_ITEMS = 1L << 20;
constexpr long MAX_MARGINS = 1L << 20;
/* A large margin amount High-Low is High * 2^24 + Low. */
constexpr int AMOUNT_SHIFT = 24;

/* What active::entry reads of the State. */
constexpr active::state_layout STATE_LAYOUT = {S_ARITY, S_N, S_NTARGETS, S_NSOURCES, MAX_ITEMS};

inline long clamp_l(std::int64_t v) { return v < FD_INF_L ? FD_INF_L : v > FD_SUP_L ? FD_SUP_L : static_cast<long>(v); }

struct disjoint1_data {
  daemon_frame frame; /* disjoint1_destructor; no daemon */
  VREnv *vrenv;
  VR_globref refbase; /* item i: 4i, 4i+1 S's attribute and variable; 4i+2, 4i+3 D's */
  active::set act;     /* the items */
  int nshifted_items; /* n, or 3 n on a circular axis: the engine's nbtotal */
  int nmargs, nmargs_aligned;
  int flags;
  int change;          /* a method or the margins pruned in this pass */
  long lborder, rborder;
  long maxmargin;      /* the largest margin amount (0 without margins) */
  size_mem mem;        /* the engine's scratch, kept between runs */
  int *margtab;        /* [nmargs_aligned] chain heads, -1 empty */
  dvar *origvar;       /* [n] S */
  dvar *durvar;        /* [n] D */
  int *type;           /* [n] the item's type number */
  int *mtype1, *mtype2, *mnext; /* [nmargs] */
  long *mamount;       /* [nmargs] */
  /* This run's shifted items (number stack): the item and the shift. */
  int nshifted;
  int *sh_item;
  long *sh_amount;
};

void disjoint1_destructor(void *block)
{
  auto *d = static_cast<disjoint1_data *>(block);
  auto *api = d->vrenv->dispatch_API_VOSTREL_H;
  if (d->refbase != nullptr)
    api->pVR_free_globrefs(d->refbase);
  if (d->mem.mem != nullptr)
    api->pVR_free(d->mem.mem);
  api->pVR_free(d);
}

inline disjoint1_data *current(VREnv *env) { return static_cast<disjoint1_data *>(fd_state_of(env)->gdata); }
inline dvar *sview(disjoint1_data *d, int i) { return &d->origvar[i]; }
inline dvar *dview(disjoint1_data *d, int i) { return &d->durvar[i]; }
inline bool fixed(const dvar *v) { return v->min == v->max; }

/* The chain of two type numbers (either order). */
inline int chain_of(const disjoint1_data *d, int t1, int t2)
{
  return static_cast<int>(static_cast<unsigned>(t1 ^ t2) & static_cast<unsigned>(d->nmargs_aligned - 1));
}

/* ---- Reading the State ---- */

/* A margin amount: a small integer of at least 0, or High-Low. */
bool read_amount(TAGGED a, long *out)
{
  a = deref(a);
  if (IsSmall(a)) {
    if (GetSmall(a) < 0)
      return false;
    *out = GetSmall(a);
    return true;
  }
  if (!IsStructure(a) || *TagToSTR(a) != functor_minus2)
    return false;
  const TAGGED hi = deref(arg(a, 1)), lo = deref(arg(a, 2));
  if (!IsSmall(hi) || !IsSmall(lo) || GetSmall(hi) < 0 || GetSmall(lo) < 0 || GetSmall(lo) >= (1L << AMOUNT_SHIFT))
    return false;
  *out = clamp_l((static_cast<std::int64_t>(GetSmall(hi)) << AMOUNT_SHIFT) + GetSmall(lo));
  return true;
}

/* The State at the first run, beyond its arity and its n items (which
   active::entry checks), checked before anything of it is kept; *nmargs
   the number of margins that count (flag 4). */
bool proper_state(VREnv *env, TAGGED s, long n, long *nmargs)
{
  const TAGGED opt = deref(arg(s, S_OPT));
  if (!has_arity(opt, 4))
    return false;
  const TAGGED flags = deref(arg(opt, 1));
  if (!IsSmall(flags))
    return false;
  if (GetSmall(flags) & OPT_WRAP) {
    const TAGGED lb = deref(arg(opt, 2)), rb = deref(arg(opt, 3));
    if (!IsSmall(lb) || !IsSmall(rb) || GetSmall(lb) >= GetSmall(rb))
      return false;
  }
  *nmargs = 0;
  if (GetSmall(flags) & OPT_MARGIN) {
    TAGGED l = deref(arg(opt, 4));
    for (; IsList(l); l = tail_of(l)) {
      const TAGGED m = head_of(l);
      long amount;
      if (!has_arity(m, 3) || !IsSmall(deref(arg(m, 1))) || !IsSmall(deref(arg(m, 2))) ||
          !read_amount(arg(m, 3), &amount) || ++*nmargs > MAX_MARGINS)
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
    if (k >= n || !has_arity(it, 3) || !fd_is_pair(fd, arg(it, 1)) || !fd_is_pair(fd, arg(it, 2)) ||
        !IsSmall(deref(arg(it, 3))))
      return false;
  }
  return l == atom_nil && k == n;
}

/* The block of a new instance, from the State in register 0 (whose item
   list becomes []). */
disjoint1_data *disjoint1_post(VREnv *env, worker *w, TAGGED handle, int n, int nmargs)
{
  int aligned = 1;
  while (aligned < nmargs)
    aligned <<= 1;
  const std::size_t bytes = sizeof(disjoint1_data) + 2 * static_cast<std::size_t>(n) * sizeof(dvar) +
                            3 * static_cast<std::size_t>(n) * sizeof(int) +
                            static_cast<std::size_t>(aligned) * sizeof(int) +
                            3 * static_cast<std::size_t>(nmargs) * sizeof(int) +
                            static_cast<std::size_t>(nmargs) * sizeof(long);
  auto *d = static_cast<disjoint1_data *>(fd_perm_alloc(env, w, bytes, handle));
  std::memset(static_cast<void *>(d), 0, sizeof(disjoint1_data));
  d->frame.destructor = &disjoint1_destructor;
  d->frame.daemon = nullptr;
  d->vrenv = env;
  d->nmargs = nmargs;
  d->nmargs_aligned = aligned;
  d->origvar = reinterpret_cast<dvar *>(d + 1);
  d->durvar = d->origvar + n;
  int *target = reinterpret_cast<int *>(d->durvar + n);
  d->type = target + n;
  int *status = d->type + n;
  active::init(&d->act, target, status, n);
  d->margtab = status + n;
  d->mtype1 = d->margtab + aligned;
  d->mtype2 = d->mtype1 + nmargs;
  d->mnext = d->mtype2 + nmargs;
  d->mamount = reinterpret_cast<long *>(d->mnext + nmargs);
  /* A kept scratch buffer: the engine grows it as needed. */
  d->mem.mem = fd_malloc(env, 64);
  d->mem.size = 64;
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(4 * n);
  /* The allocations may have moved the heap: the State read afresh. */
  const TAGGED s = deref(w->term[0]);
  const TAGGED opt = deref(arg(s, S_OPT));
  d->flags = static_cast<int>(GetSmall(deref(arg(opt, 1))));
  d->nshifted_items = n;
  if (d->flags & OPT_WRAP) {
    d->lborder = GetSmall(deref(arg(opt, 2)));
    d->rborder = GetSmall(deref(arg(opt, 3)));
    d->nshifted_items = 3 * n;
  }
  for (int c = 0; c < aligned; c++)
    d->margtab[c] = -1;
  if (nmargs > 0) {
    int j = 0;
    for (TAGGED l = deref(arg(opt, 4)); IsList(l); l = tail_of(l), j++) {
      const TAGGED m = head_of(l);
      d->mtype1[j] = static_cast<int>(GetSmall(deref(arg(m, 1))));
      d->mtype2[j] = static_cast<int>(GetSmall(deref(arg(m, 2))));
      read_amount(arg(m, 3), &d->mamount[j]);
      if (d->mamount[j] > d->maxmargin)
        d->maxmargin = d->mamount[j];
    }
    /* Linked from the last to the first: each chain keeps list order. */
    for (j = nmargs - 1; j >= 0; j--) {
      const int c = chain_of(d, d->mtype1[j], d->mtype2[j]);
      d->mnext[j] = d->margtab[c];
      d->margtab[c] = j;
    }
  }
  int i = 0;
  for (TAGGED l = deref(arg(s, S_ITEMS)); IsList(l); l = tail_of(l), i++) {
    const TAGGED it = head_of(l);
    fd_get_var_and_attr(deref(arg(it, 1)), d->refbase + 4 * i);
    fd_get_var_and_attr(deref(arg(it, 2)), d->refbase + 4 * i + 2);
    d->type[i] = static_cast<int>(GetSmall(deref(arg(it, 3))));
  }
  TagToSTR(s)[S_ITEMS] = atom_nil;
  return d;
}

/* ---- The task methods ---- */

/* The view changes of a method: 2 on an empty domain, 1 when a view
   changed (and the block's change set), else 0. */
inline int method_result(disjoint1_data *d, int r1, int r2)
{
  if (r1 < 0 || r2 < 0)
    return 2;
  if (r1 > 0 || r2 > 0) {
    d->change = 1;
    return 1;
  }
  return 0;
}

int disjoint1_propagate_method(VREnv *env, task *t)
{
  disjoint1_data *d = current(env);
  const int i = d->sh_item[t->id];
  const std::int64_t a = d->sh_amount[t->id];
  dvar *s = sview(d, i), *dur = dview(d, i);
  int r1 = 0, r2 = 0;
  switch (t->enable) {
  case 2:
    r1 = dvar_fix_interval_t(s, fd_from_order(t->est - a), fd_from_order(std::int64_t(t->lct) - t->dur - a));
    if (r1 >= 0 && !fixed(dur))
      r2 = dvar_fix_interval_t(dur, atom_inf, fd_from_order(std::int64_t(t->lctmax) - t->est));
    break;
  default:
    /* Optional (present, the item lies within est..lctmax; absent, its
       length is 0 or less) or switched off: only the length can be
       bounded. */
    r2 = dvar_fix_interval_t(dur, atom_inf, fd_from_order(task_max_duration(t)));
    break;
  }
  return method_result(d, r1, r2);
}

/* A set moved by a plain offset of any size (fd_lsh takes a small one). */
TAGGED shift_set(VREnv *env, worker *w, TAGGED set, std::int64_t by)
{
  while (by != 0) {
    const std::int64_t step = by > SMALL_MAX ? SMALL_MAX : by < SMALL_MIN ? SMALL_MIN : by;
    set = fd_lsh(env, w, set, MakeSmall_checked(static_cast<VR_INTEGER>(step)));
    by -= step;
  }
  return set;
}

/* The starts of an item that may be absent are not pruned: absent, it may
   lie anywhere. */
int disjoint1_prune_interval_method(VREnv *env, task *t, long lo, long hi, worker *w)
{
  disjoint1_data *d = current(env);
  if (t->enable != 2)
    return 0;
  const std::int64_t a = d->sh_amount[t->id];
  const int r = dvar_prune_interval_t(env, sview(d, d->sh_item[t->id]), fd_from_order(lo - a),
                                      fd_from_order(std::int64_t(hi) - a), w);
  return method_result(d, r, 0);
}

int disjoint1_prune_set_method(VREnv *env, task *t, TAGGED set, worker *w)
{
  disjoint1_data *d = current(env);
  if (t->enable != 2)
    return 0;
  const int i = d->sh_item[t->id];
  const std::int64_t a = d->sh_amount[t->id];
  dvar *s = sview(d, i);
  const TAGGED min0 = s->min, max0 = s->max;
  const int r = dvar_prune_set(env, s, shift_set(env, w, set, -a), w);
  if (r > 0 && (s->min != min0 || s->max != max0)) {
    /* The bounds copied back into the record, which only tightens. */
    const long est = clamp_l(ord(s->min) + a);
    const long lct = clamp_l(ord(s->max) + a + t->dur);
    const long lctmax = clamp_l(ord(s->max) + a + ord(dview(d, i)->max));
    task_tighten(t, est, lct, lctmax);
  }
  return method_result(d, r, 0);
}

void disjoint1_refresh_method(VREnv *env, task *t, worker *w)
{
  disjoint1_data *d = current(env);
  dvar_set(env, sview(d, d->sh_item[t->id]), w);
}

TAGGED disjoint1_set_method(VREnv *env, task *t, worker *w)
{
  disjoint1_data *d = current(env);
  const TAGGED set = dvar_set(env, sview(d, d->sh_item[t->id]), w);
  return shift_set(env, w, set, d->sh_amount[t->id]);
}

VR_BOOL disjoint1_is_interval_method(VREnv *env, task *t)
{
  disjoint1_data *d = current(env);
  return (sview(d, d->sh_item[t->id])->flags & DV_INTERVAL) != 0;
}

/* ---- A run ---- */

/* The engine's task of shifted item k; false when its item cannot have a
   positive length (no task). */
bool fill_task(disjoint1_data *d, int k, task *t)
{
  const int i = d->sh_item[k];
  const std::int64_t a = d->sh_amount[k];
  dvar *s = sview(d, i), *dur = dview(d, i);
  const std::int64_t maxd = ord(dur->max);
  if (maxd <= 0)
    return false;
  std::int64_t mind = ord(dur->min);
  t->enable = 2;
  if (mind <= 0) {
    /* May be absent: the least positive length stands for it. */
    t->enable = 1;
    mind = dvar_successor_l(dur, 0);
  }
  t->est = clamp_l(ord(s->min) + a);
  t->lctmax = clamp_l(ord(s->max) + maxd + a);
  t->lct = clamp_l(ord(s->max) + mind + a);
  t->dur = clamp_l(mind);
  t->res = 1;
  t->est_rank = t->lct_rank = 0;
  t->diffid = t->id = k;
  t->part = i;
  t->support = 0;
  t->propagate = &disjoint1_propagate_method;
  t->refresh = &disjoint1_refresh_method;
  t->set = &disjoint1_set_method;
  t->prune_interval = &disjoint1_prune_interval_method;
  t->prune_set = &disjoint1_prune_set_method;
  t->is_interval = &disjoint1_is_interval_method;
  return true;
}

/* The largest margins between target item k and shifted item j (of item
   m): *before k ending before m, *after m ending before k; false when no
   margin names the two types (in either order). */
bool margins_of(const disjoint1_data *d, int tk, int tm, std::int64_t *before, std::int64_t *after)
{
  bool found = false;
  *before = *after = 0;
  for (int j = d->margtab[chain_of(d, tk, tm)]; j >= 0; j = d->mnext[j]) {
    if (d->mtype1[j] == tk && d->mtype2[j] == tm) {
      found = true;
      if (d->mamount[j] > *before)
        *before = d->mamount[j];
    }
    if (d->mtype1[j] == tm && d->mtype2[j] == tk) {
      found = true;
      if (d->mamount[j] > *after)
        *after = d->mamount[j];
    }
  }
  return found;
}

/* The margins' pruning of the targets' starts; false on an empty domain.
   An item whose length can still be 0 or less takes no part. */
bool prune_margins(disjoint1_data *d)
{
  for (int p = 0; p < d->act.ntargets; p++) {
    const int k = d->act.target[p];
    dvar *sk = sview(d, k);
    const std::int64_t mindk = ord(dview(d, k)->min);
    if (mindk <= 0)
      continue;
    for (int j = 0; j < d->nshifted; j++) {
      const int m = d->sh_item[j];
      const std::int64_t a = d->sh_amount[j];
      if (m == k && a == 0)
        continue;
      const std::int64_t mindm = ord(dview(d, m)->min);
      std::int64_t before, after;
      if (mindm <= 0 || !margins_of(d, d->type[k], d->type[m], &before, &after))
        continue;
      /* From lo on k cannot end `before` ahead of m; up to hi it cannot
         start `after` behind m. */
      const std::int64_t lo = ord(sview(d, m)->max) + a - mindk + 1 - before;
      const std::int64_t hi = ord(sview(d, m)->min) + mindm + a - 1 + after;
      if (lo > hi)
        continue;
      const std::int64_t mink = ord(sk->min), maxk = ord(sk->max);
      int r = 0;
      if (lo <= mink && mink <= hi)
        r = dvar_fix_interval_t(sk, fd_from_order(hi + 1), atom_sup);
      else if (lo <= maxk && maxk <= hi)
        r = dvar_fix_interval_t(sk, atom_inf, fd_from_order(lo - 1));
      if (r < 0)
        return false;
      if (r > 0)
        d->change = 1;
    }
  }
  return true;
}

/* The shifted items of the active items, on the number stack. */
void list_shifted(VREnv *env, worker *w, disjoint1_data *d, int nactive)
{
  const int per = d->flags & OPT_WRAP ? 3 : 1;
  d->sh_item = static_cast<int *>(fd_temp_alloc(env, w, static_cast<std::size_t>(per * nactive) * sizeof(int)));
  d->sh_amount = static_cast<long *>(fd_temp_alloc(env, w, static_cast<std::size_t>(per * nactive) * sizeof(long)));
  const long period = d->rborder - d->lborder;
  int k = 0;
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    d->sh_item[k] = i;
    d->sh_amount[k++] = 0;
    if (per == 3) {
      d->sh_item[k] = i;
      d->sh_amount[k++] = -period;
      d->sh_item[k] = i;
      d->sh_amount[k++] = period;
    }
  }
  d->nshifted = k;
}

/* The fixpoint of the unary filtering and the margins: 1 reached, -1
   failure, 0 stopped for pending work with the item queued again.  On a
   circle two items whose lengths add up to more than it push each
   other's copies round by a unit a pass, so the passes are polled. */
int propagate(VREnv *env, worker *w, disjoint1_data *d)
{
  task *tasks = static_cast<task *>(fd_temp_alloc(env, w, static_cast<std::size_t>(d->nshifted) * sizeof(task)));
  const int engine_flags = d->flags & OPT_GLOBAL ? DISCRETE_TASK_INTERVALS : 0;
  unsigned round = 0;
  do {
    if (fd_poll_stop(env, w, ++round))
      return 0;
    d->change = 0;
    int n = 0;
    for (int k = 0; k < d->nshifted; k++)
      if (fill_task(d, k, &tasks[n]))
        n++;
    long lst, ect;
    if (unary_filtering(env, w, tasks, n, d->nshifted_items, engine_flags, nullptr, nullptr, 0, &lst, &ect,
                        &d->mem) > 1)
      return -1;
    if ((d->flags & OPT_MARGIN) && d->nmargs > 0 && !prune_margins(d))
      return -1;
  } while (d->change);
  return 1;
}

/* After the fixpoint: the targets now fixed, or that can no longer have a
   positive length, lose flag 2; the sources far from every target (its
   shifted copies widened by the largest margin) lose flag 1. */
void update_status(disjoint1_data *d, int nactive)
{
  for (int p = 0; p < d->act.ntargets; p++) {
    const int i = d->act.target[p];
    const dvar *s = sview(d, i), *dur = dview(d, i);
    if ((fixed(s) && fixed(dur)) || ord(dur->max) <= 0)
      d->act.status[i] &= ~active::UNFIXED;
  }
  std::int64_t wmin = INT64_MAX, wmax = INT64_MIN;
  for (int k = 0; k < d->nshifted; k++) {
    const int i = d->sh_item[k];
    if (!(d->act.status[i] & active::UNFIXED))
      continue;
    const std::int64_t lo = ord(sview(d, i)->min) + d->sh_amount[k];
    const std::int64_t hi = ord(sview(d, i)->max) + ord(dview(d, i)->max) + d->sh_amount[k];
    if (lo < wmin)
      wmin = lo;
    if (hi > wmax)
      wmax = hi;
  }
  if (wmin > wmax)
    return; /* no target left: the constraint is entailed */
  wmin -= d->maxmargin;
  wmax += d->maxmargin;
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    if (d->act.status[i] & active::UNFIXED)
      continue;
    const std::int64_t end = ord(sview(d, i)->max) + ord(dview(d, i)->max);
    if (end <= wmin || ord(sview(d, i)->min) >= wmax)
      d->act.status[i] &= ~active::RELEVANT;
  }
}

/* One run over the active prefix given by the State; the entailment
   code. */
fd_run_outcome disjoint1_run(VREnv *env, worker *w, disjoint1_data *d, long stamp, int committed, int ntargets, int nsources)
{
  active::resume(&d->act, stamp, ntargets, nsources);
  const int nactive = ntargets + nsources;
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    dvar_init(sview(d, i), d->refbase + 4 * i, d->refbase + 4 * i + 1);
    dvar_init(dview(d, i), d->refbase + 4 * i + 2, d->refbase + 4 * i + 3);
  }
  list_shifted(env, w, d, nactive);
  const int reached = propagate(env, w, d);
  if (reached < 0)
    return FD_RUN_FAIL;
  /* Stopped short of the fixpoint, the statuses stay as they were: an
     item fixed in this run is not yet known to fit beside the others. */
  if (reached > 0)
    update_status(d, nactive);
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    dvar_pruning_settle(env, w, sview(d, i));
    dvar_pruning_settle(env, w, dview(d, i));
  }
  active::retire(&d->act, committed);
  for (int p = 0; p < nactive; p++) {
    const int i = d->act.target[p];
    dvar_export_changed(env, w, sview(d, i));
    dvar_export_changed(env, w, dview(d, i));
  }
  return reached > 0 && d->act.ntargets == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

} // namespace

void prolog_fd_disjoint1_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  active::entry(env, new_state, actions, STATE_LAYOUT, &proper_state, &disjoint1_post, &disjoint1_run);
}
