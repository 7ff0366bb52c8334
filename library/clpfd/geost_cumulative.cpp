/* geost_cumulative.cpp: the cumulative and disjunctive reasoning of geost
 * (geost.h), on the discrete-resource engine (discrete.h).
 *
 * Projected onto dimension n, the objects form a cumulative resource:
 * each sbox taking part (cumulable) is a task whose start is its object's
 * origin plus the sbox's offset, whose duration is its length along n and
 * whose height is its cross-section; the capacity is the cross-section of
 * region 1, the box of all placements of the targets, within which every
 * target sbox lies.  A ground object's sbox is cut to region 1 (only that
 * part competes for it).  In two dimensions, the sboxes whose compulsory
 * parts along one dimension overlap can never overlap along the other: a
 * unary resource there (the disjunctive sweep).  The engine narrows the
 * origins through the six task methods below, which mark what they
 * narrowed as the sweep does (dirty, pruned, the dimension noted, shared
 * variables brought along); the loop then runs again.
 *
 * Soundness of the model: each task is a part of what its object covers
 * (the synthetic sbox of an object with several one-sbox shapes is their
 * common part, with the least cross-section; a ground sbox is cut to the
 * box), and the sboxes of one object taking part are pairwise disjoint
 * (a shape whose sboxes overlap gives only a disjoint subset).  So every
 * placement without overlap is a schedule of the tasks within the
 * capacity, and whatever the engine removes has no such schedule.  A cut
 * task does not start at its origin plus the offset: it has its own
 * methods (a fixed task at its cut start) and no precedence.
 *
 * The knapsack memo (geost_dp_hash_method): its answers hold for one
 * list of task heights under one capacity, so a dimension's table is
 * thrown away when either changes, besides when the relevant sboxes
 * change; each table holds at most DP_MAX_RECORDS records.
 *
 * Arithmetic: coordinates plus offsets and lengths in 64 bits, clamped to
 * the engine's open bounds; heights, capacities and volumes in int64_t.
 *
 * Callers: geost_run.cpp (check_cumulative, in the loop of a run), the
 * engine (the methods), geost.cpp (geost_cumul_free from the destructor).
 */
#include "geost.h"

#include <algorithm>
#include <cstring>

#include "discrete.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "sw_on_key.h"

struct geost_event {
  long key;   /* 2 lst + 1 for a start, 2 ect for an end */
  int object;
  int sbox;
};

namespace {

using std::int64_t;

/* Beyond this many sbox slots (N M) the reasoning is skipped: sound,
   weaker, and no allocation grows without bound. */
constexpr int64_t MAX_SLOTS = 1 << 17;
/* Records one memo table holds at most. */
constexpr int DP_MAX_RECORDS = 1 << 14;
/* The difference variables of the lexicographic precedences. */
constexpr long DIFF_MAX = 268435455;
/* "No bound" of the packable-length callbacks. */
constexpr long NO_LH_BOUND = 0x3fffffff;

template <typename F> F support_fn(VREnv *env, vr_api_fn DISPATCH_TABLE_STRUCT_SUPPORT_H::*slot)
{
  return reinterpret_cast<F>(env->dispatch_API_SUPPORT_H->*slot);
}

inline long clamp_l(int64_t v) { return v < FD_INF_L ? FD_INF_L : v > FD_SUP_L ? FD_SUP_L : static_cast<long>(v); }

int64_t slots_of(const geost_data *d)
{
  return static_cast<int64_t>(std::max(d->nobjects, 1)) * std::max(d->max_nsboxes, 1);
}

/* ---- The memo records ---- */

/* A stored knapsack answer: the slacks, then n 16-bit support words
   after the header. */
struct dp_record {
  dp_record *next;
  std::int32_t lslack, rslack, sslack;
  std::int32_t n;
};

inline std::uint16_t *dp_words(dp_record *r) { return reinterpret_cast<std::uint16_t *>(r + 1); }
inline std::size_t dp_bytes(int n) { return sizeof(dp_record) + 2 * static_cast<std::size_t>(n); }

/* The table's key: any word but 0 (an empty slot); keys that collide
   share a list, whose records are compared in full. */
TAGGED dp_key(std::uint32_t h)
{
  const std::uint32_t k = (h << 3) | (h >> 29);
  return k == 0 ? TAGGED(8) : TAGGED(k);
}

void dispose_table(VREnv *env, geost_data *d, int j)
{
  sw_on_key *sw = d->cumul.dp_hash[j];
  if (sw == nullptr)
    return;
  d->cumul.dp_hash[j] = nullptr;
  d->cumul.dp_records[j] = 0;
  const std::uint32_t slots = sw_slots(sw);
  for (std::uint32_t i = 0; i < slots; i++) {
    if (sw->tab[i].key == 0)
      continue;
    for (auto *r = static_cast<dp_record *>(sw->tab[i].value.any); r != nullptr;) {
      dp_record *next = r->next;
      fd_checkdealloc(env, r, dp_bytes(r->n), 0);
      r = next;
    }
  }
  support_fn<void (*)(sw_on_key *)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pdispose_switch_on_key)(sw);
}

void new_table(VREnv *env, geost_data *d, int j)
{
  dispose_table(env, d, j);
  d->cumul.dp_hash[j] =
      support_fn<sw_on_key *(*)(int, void *)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pnew_switch_on_key)(4, nullptr);
  d->cumul.dp_records[j] = 0;
}

/* ---- Arrays ---- */

template <typename T> T *alloc_array(VREnv *env, int64_t n)
{
  return static_cast<T *>(fd_malloc(env, static_cast<std::size_t>(std::max<int64_t>(n, 1)) * sizeof(T)));
}

/* The arrays, at the first check; false when the block is too large for
   the reasoning. */
bool cumul_ready(VREnv *env, geost_data *d)
{
  if (d->cumul.tasks != nullptr)
    return true;
  const int64_t nm = slots_of(d);
  if (nm > MAX_SLOTS)
    return false;
  const int k = d->kdims;
  auto &c = d->cumul;
  c.tasks = alloc_array<task>(env, nm);
  c.cut = alloc_array<char>(env, nm);
  c.cumulative_sbox = alloc_array<int>(env, std::max(d->max_nsboxes, 1));
  c.check_cumulative_set = alloc_array<int>(env, nm + 1);
  c.check_cumulative_set_count = -1;
  c.dp_hash = alloc_array<sw_on_key *>(env, k);
  c.dp_records = alloc_array<int>(env, k);
  c.dp_sig = alloc_array<long>(env, k * (nm + 2));
  for (int j = 0; j < k; j++) {
    c.dp_hash[j] = nullptr;
    c.dp_records[j] = 0;
    c.dp_sig[j * (nm + 2)] = -1;
  }
  c.events = alloc_array<geost_event>(env, 2 * nm);
  c.active = alloc_array<int>(env, 2 * nm);
  c.dc = alloc_array<diff_constraint>(env, nm);
  c.diffvar = alloc_array<dvar>(env, nm);
  for (size_mem &m : c.mem) {
    m.mem = fd_malloc(env, 64);
    m.size = 64;
  }
  return true;
}

/* ---- The task methods ---- */

struct task_view {
  geost_data *d;
  dvar *x;
  long t, l;
  int o;
};

task_view view_of(VREnv *env, const task *tk)
{
  geost_data *d = geost_current(env);
  const int dim = d->cumul.curdim;
  return {d, geost_xdv(d, tk->id, dim), geost_t(d, tk->part)[dim], geost_l(d, tk->part)[dim], tk->id};
}

/* Origin `dim` of object o was narrowed: as the sweep marks it; false
   when a shared variable's other caches emptied. */
bool note_pruned(VREnv *env, geost_data *d, worker *w, int o, int dim)
{
  d->object.flags[o] |= GEOST_DIRTY | GEOST_PRUNED;
  d->pruneddim[dim] = 1;
  return geost_sync_cache(env, d, w, static_cast<int>(geost_xdv(d, o, dim) - d->dvars));
}

/* The record from the domain, which only tightens; the start set made
   now (see cumulative.cpp: a set built later inside a closed form of the
   engine could go with the number stack it gives back). */
void after_pruning(VREnv *env, const task_view &v, task *tk, worker *w)
{
  dvar_set(env, v.x, w);
  const int64_t lo = geost_vmin(v.x), hi = geost_vmax(v.x);
  task_tighten(tk, clamp_l(lo + v.t), clamp_l(hi + v.t + v.l), clamp_l(hi + v.t + v.l));
}

int geost_propagate_method(VREnv *env, task *tk)
{
  const task_view v = view_of(env, tk);
  /* The latest start is lct - dur (lct <= lctmax). */
  const int r = dvar_fix_interval_t(v.x, fd_from_order(int64_t{tk->est} - v.t),
                                    fd_from_order(int64_t{tk->lct} - tk->dur - v.t));
  if (r < 0)
    return 2;
  if (r == 0)
    return 0;
  worker *w = fd_current_worker(env);
  if (!note_pruned(env, v.d, w, v.o, v.d->cumul.curdim))
    return 2;
  after_pruning(env, v, tk, w);
  return 1;
}

void geost_refresh_method(VREnv *env, task *tk, worker *w) { dvar_set(env, view_of(env, tk).x, w); }

TAGGED geost_set_method(VREnv *env, task *tk, worker *w)
{
  const task_view v = view_of(env, tk);
  return fd_lsh(env, w, dvar_set(env, v.x, w), MakeSmall_checked(v.t));
}

/* The answer of a removal from x (r as the cache's pruning gave it):
   2 failure, 0 unchanged, else the object is marked and 1. */
int removal_answer(VREnv *env, const task_view &v, task *tk, worker *w, int r)
{
  if (r < 0)
    return 2;
  if (r == 0)
    return 0;
  if (!note_pruned(env, v.d, w, v.o, v.d->cumul.curdim))
    return 2;
  after_pruning(env, v, tk, w);
  return 1;
}

int geost_prune_interval_method(VREnv *env, task *tk, long a, long b, worker *w)
{
  const task_view v = view_of(env, tk);
  return removal_answer(
      env, v, tk, w,
      dvar_prune_interval_t(env, v.x, fd_from_order(int64_t{a} - v.t), fd_from_order(int64_t{b} - v.t), w));
}

int geost_prune_set_method(VREnv *env, task *tk, TAGGED set, worker *w)
{
  const task_view v = view_of(env, tk);
  return removal_answer(env, v, tk, w, dvar_prune_set(env, v.x, fd_lsh(env, w, set, MakeSmall_checked(-v.t)), w));
}

VR_BOOL geost_is_interval_method(VREnv *env, task *tk)
{
  if (int64_t{tk->est} + tk->dur == tk->lctmax)
    return 1;
  return (view_of(env, tk).x->flags & DV_INTERVAL) != 0;
}

/* A ground sbox cut to region 1: a fixed task starting at est, which is
   not its origin plus the offset.  Anything that moves it is a failure. */
int cut_propagate_method(VREnv *, task *tk) { return int64_t{tk->lct} < int64_t{tk->est} + tk->dur ? 2 : 0; }
void cut_refresh_method(VREnv *, task *, worker *) {}
TAGGED cut_set_method(VREnv *env, task *tk, worker *w)
{
  const TAGGED s = fd_from_order(tk->est);
  return fd_interval(env, w, s, s);
}
int cut_prune_interval_method(VREnv *, task *tk, long a, long b, worker *)
{
  return a <= tk->est && tk->est <= b ? 2 : 0;
}
int cut_prune_set_method(VREnv *, task *tk, TAGGED set, worker *)
{
  return fd_member(fd_from_order(tk->est), set) ? 2 : 0;
}
VR_BOOL cut_is_interval_method(VREnv *, task *) { return 1; }

void set_methods(task *tk, bool cut)
{
  if (cut) {
    tk->propagate = &cut_propagate_method;
    tk->refresh = &cut_refresh_method;
    tk->set = &cut_set_method;
    tk->prune_interval = &cut_prune_interval_method;
    tk->prune_set = &cut_prune_set_method;
    tk->is_interval = &cut_is_interval_method;
  } else {
    tk->propagate = &geost_propagate_method;
    tk->refresh = &geost_refresh_method;
    tk->set = &geost_set_method;
    tk->prune_interval = &geost_prune_interval_method;
    tk->prune_set = &geost_prune_set_method;
    tk->is_interval = &geost_is_interval_method;
  }
}

inline bool within_fd(int64_t v) { return v >= SMALL_MIN && v <= SMALL_MAX; }

/* The task of sbox s of object o along dim from the origin domains; false
   when its start or end passes the integers a domain holds (2^28 - 1 in
   magnitude): the engine's prunings there would name values no domain
   holds, so the caller leaves the set out. */
bool fill_task(geost_data *d, task *tk, int i, int o, int s, int dim, int64_t res)
{
  const int64_t t = geost_t(d, s)[dim], l = geost_l(d, s)[dim];
  const int64_t est = geost_xmin(d, o, dim) + t, lct = geost_xmax(d, o, dim) + t + l;
  if (!within_fd(est) || !within_fd(lct))
    return false;
  tk->est = clamp_l(est);
  tk->lct = tk->lctmax = clamp_l(lct);
  tk->dur = clamp_l(l);
  tk->res = clamp_l(res);
  tk->est_rank = tk->lct_rank = 0;
  tk->enable = 2;
  tk->diffid = i;
  tk->id = o;
  tk->part = s;
  tk->support = 0;
  set_methods(tk, false);
  d->cumul.cut[i] = 0;
  return true;
}

/* ---- After a call of the engine ---- */

/* The engine may narrow the horizon variables (Lower's max, Upper's min),
   which bound nothing of the objects; only a variable that an object's
   cache holds too must follow, and then the pass runs again (1).  -1
   when that empties a cache.  Without bounding_box/2 they are scratch. */
int horizon_moved(VREnv *env, geost_data *d, worker *w, int j, TAGGED lower_max, TAGGED upper_min)
{
  dvar *lo = &d->lower_dvar[j], *up = &d->upper_dvar[j];
  if (!d->has_bbox || !d->shared || (lo->max == lower_max && up->min == upper_min))
    return 0;
  if (!geost_sync_cache(env, d, w, static_cast<int>(lo - d->dvars)) ||
      !geost_sync_cache(env, d, w, static_cast<int>(up - d->dvars)))
    return -1;
  return 1;
}

int run_engine(VREnv *env, geost_data *d, worker *w, int dim, int n, int flags, dvar *limit, diff_constraint *dc,
               int ndc, lh_method *lh, dp_hash_method *hasher)
{
  d->cumul.curdim = dim;
  const TAGGED lower_max = d->lower_dvar[dim].max, upper_min = d->upper_dvar[dim].min;
  int r = fd_discrete_filtering(env, d->cumul.tasks, n, n, flags, d->cumul.diffvar, limit, &d->lower_dvar[dim],
                                &d->upper_dvar[dim], dc, ndc, lh, hasher, d->cumul.mem, w);
  if (r < 2) {
    const int h = horizon_moved(env, d, w, dim, lower_max, upper_min);
    if (h < 0)
      r |= 2;
    else
      r |= h;
  }
  return r;
}

/* ---- Disjunctive reasoning ---- */

int cmp_geost_event(const geost_event &a, const geost_event &b)
{
  if (a.key != b.key)
    return a.key < b.key ? -1 : 1;
  if (a.object != b.object)
    return a.object < b.object ? -1 : 1;
  return a.sbox < b.sbox ? -1 : a.sbox > b.sbox ? 1 : 0;
}

/* The active sboxes (pairs in active[0 .. 2 nactive)) as a unary
   resource along j. */
int disjunctive_set(VREnv *env, geost_data *d, worker *w, int j, const int *active, int nactive)
{
  for (int i = 0; i < nactive; i++)
    if (!fill_task(d, &d->cumul.tasks[i], i, active[2 * i], active[2 * i + 1], j, 1))
      return 0;
  dvar limit;
  dvar_init_temp(&limit, MakeSmall_checked(1), MakeSmall_checked(1));
  return run_engine(env, d, w, j, nactive, DISCRETE_TASK_INTERVALS, &limit, nullptr, 0, nullptr, nullptr);
}

/* Along j, the sets of sboxes whose compulsory parts along the other
   dimension all overlap, each as large as it gets. */
int disjunctive(VREnv *env, geost_data *d, worker *w, int j)
{
  const int c = 1 - j;
  geost_event *ev = d->cumul.events;
  int nev = 0;
  for (int o = 0; o < d->nobjects; o++) {
    const int cnt = cumulable(env, d, o, 1, j);
    for (int i = 0; i < cnt; i++) {
      const int s = d->cumul.cumulative_sbox[i];
      const int64_t tc = geost_t(d, s)[c], lc = geost_l(d, s)[c];
      const int64_t lst = geost_xmax(d, o, c) + tc, ect = geost_xmin(d, o, c) + tc + lc;
      if (lst >= ect)
        continue;
      ev[nev++] = {static_cast<long>(2 * lst + 1), o, s};
      ev[nev++] = {static_cast<long>(2 * ect), o, s};
    }
  }
  fd_qsort(ev, nev, [](const geost_event &a, const geost_event &b) { return cmp_geost_event(a, b); });
  int *active = d->cumul.active;
  int nactive = 0, result = 0;
  bool grown = false; /* a start since the last end: the set is maximal */
  for (int e = 0; e < nev && result < 2; e++) {
    if (ev[e].key & 1) {
      active[2 * nactive] = ev[e].object;
      active[2 * nactive + 1] = ev[e].sbox;
      nactive++;
      grown = true;
      continue;
    }
    if (grown && nactive > 1)
      result |= disjunctive_set(env, d, w, j, active, nactive);
    grown = false;
    int kept = 0;
    for (int i = 0; i < nactive; i++)
      if (active[2 * i] != ev[e].object || active[2 * i + 1] != ev[e].sbox) {
        active[2 * kept] = active[2 * i];
        active[2 * kept + 1] = active[2 * i + 1];
        kept++;
      }
    nactive = kept;
  }
  return result;
}

/* ---- Cumulative reasoning ---- */

/* The memo of dimension n holds for the heights and the capacity it was
   made for: a new table when they differ from the last call's. */
void check_memo_signature(VREnv *env, geost_data *d, int dim, int n, int64_t cap)
{
  const int64_t nm = slots_of(d);
  long *sig = d->cumul.dp_sig + dim * (nm + 2);
  bool same = sig[0] == n && sig[1] == cap;
  for (int i = 0; same && i < n; i++)
    same = sig[2 + i] == d->cumul.tasks[i].res;
  if (same && d->cumul.dp_hash[dim] != nullptr)
    return;
  new_table(env, d, dim);
  sig[0] = n;
  sig[1] = static_cast<long>(cap);
  for (int i = 0; i < n; i++)
    sig[2 + i] = d->cumul.tasks[i].res;
}

/* Object o's origins are fixed and equal to object p's in every
   dimension before dim. */
bool equal_before(const geost_data *d, int o, int p, int dim)
{
  for (int m = 0; m < dim; m++) {
    const dvar *a = geost_xdv(d, o, m), *b = geost_xdv(d, p, m);
    if (!geost_fixed(a) || !geost_fixed(b) || a->min != b->min)
      return false;
  }
  return true;
}

int cumulative(VREnv *env, geost_data *d, worker *w, int dim, const int64_t *extent)
{
  const int k = d->kdims;
  int64_t cap = 1;
  for (int j = 0; j < k; j++)
    if (j != dim)
      cap *= extent[j];
  if (cap > SMALL_MAX)
    return 0; /* a capacity no variable can hold: this dimension is left out */
  const long *origin1 = geost_fr_origin(d, 1), *end1 = geost_fr_end(d, 1);
  task *tasks = d->cumul.tasks;
  lh_method *lh = &geost_lh_method;
  int n = 0;
  for (int o = 0; o < d->nobjects; o++) {
    const int cnt = cumulable(env, d, o, 1, dim);
    const bool ground = object_is_ground(d, o);
    for (int i = 0; i < cnt; i++) {
      const int s = d->cumul.cumulative_sbox[i];
      const long *t = geost_t(d, s), *l = geost_l(d, s);
      task *tk = &tasks[n];
      if (!ground) {
        const int64_t res = l[dim] > 0 ? d->shape.volume[s] / l[dim] : 0;
        if (!fill_task(d, tk, n, o, s, dim, std::min(res, cap + 1)))
          return 0;
        n++;
        continue;
      }
      /* The sbox cut to region 1. */
      int64_t res = 1, a = 0, e = 0;
      bool empty = false;
      for (int j = 0; j < k; j++) {
        const int64_t lo = std::max<int64_t>(geost_xmin(d, o, j) + int64_t{t[j]}, origin1[j]);
        const int64_t hi = std::min<int64_t>(geost_xmin(d, o, j) + int64_t{t[j]} + l[j], int64_t{end1[j]} + 1);
        if (hi <= lo) {
          empty = true;
          break;
        }
        if (j == dim) {
          a = lo;
          e = hi;
        } else {
          res *= hi - lo;
        }
      }
      if (empty)
        continue;
      if (!fill_task(d, tk, n, o, s, dim, res) || !within_fd(a) || !within_fd(e))
        return 0;
      const bool cut = res * (e - a) < d->shape.volume[s];
      if (cut) {
        tk->est = clamp_l(a);
        tk->lct = tk->lctmax = clamp_l(e);
        tk->dur = clamp_l(e - a);
        set_methods(tk, true);
        d->cumul.cut[n] = 1;
        lh = &geost_lh_dummy;
      }
      n++;
    }
  }
  if (n == 0)
    return 0;
  /* Precedences along a lexicographic chain: the next object of the
     chain, through the same sbox, starts no earlier. */
  int ndc = 0;
  if (d->opt & GEOST_LEX) {
    for (int i = 0; i < n; i++) {
      const int next = d->object.lex_next[tasks[i].id];
      if (next < 0 || d->cumul.cut[i])
        continue;
      for (int j = 0; j < n; j++) {
        if (j == i || tasks[j].id != next || tasks[j].part != tasks[i].part)
          continue;
        if (!d->cumul.cut[j] && (dim == 0 || equal_before(d, tasks[i].id, next, dim))) {
          d->cumul.dc[ndc].si = i;
          d->cumul.dc[ndc].sj = j;
          dvar_init_temp(&d->cumul.diffvar[ndc], MakeSmall_checked(0), MakeSmall_checked(DIFF_MAX));
          ndc++;
        }
        break;
      }
    }
  }
  dvar limit;
  dvar_init_temp(&limit, MakeSmall_checked(static_cast<long>(cap)), MakeSmall_checked(static_cast<long>(cap)));
  const bool dp = (d->opt & GEOST_DYNAMIC_PROGRAMMING) != 0;
  if (dp)
    check_memo_signature(env, d, dim, n, cap);
  const int flags = DISCRETE_TASK_INTERVALS | DISCRETE_FIXED | (dp ? DISCRETE_KNAPSACK : 0);
  return run_engine(env, d, w, dim, n, flags, &limit, d->cumul.dc, ndc, lh, &geost_dp_hash_method);
}

} // namespace

/* ---- Entries ---- */

int cumulable(VREnv *env, geost_data *d, int object, int bb, int dim)
{
  const int k = d->kdims;
  int *out = d->cumul.cumulative_sbox;
  if (out == nullptr)
    return 0;
  const dvar *sv = geost_sdv(d, object);
  if (geost_fixed(sv)) {
    const long sid = geost_vmin(sv);
    const int first = geost_first_sbox(env, d, sid);
    if (first < 0)
      return 0;
    const int S = d->nsboxes_posted;
    /* A shape whose sboxes overlap would count a cell twice. */
    const bool overlapping = d->shape.svolume[first] != d->shape.tvolume[first] ||
                             d->shape.tvolume[first] >= GEOST_VOL_CAP;
    const dvar *origins = geost_xdv(d, object, 0);
    int n = 0;
    for (int s = first; s < S && d->shape.sid[s] == sid && n < d->max_nsboxes; s++) {
      if (!sbox_intersects_region(d, origins, s, bb))
        continue;
      bool meets = false;
      for (int i = 0; overlapping && i < n && !meets; i++) {
        const long *ta = geost_t(d, s), *la = geost_l(d, s), *tb = geost_t(d, out[i]), *lb = geost_l(d, out[i]);
        meets = true;
        for (int j = 0; j < k && meets; j++)
          meets = int64_t{ta[j]} < int64_t{tb[j]} + lb[j] && int64_t{tb[j]} < int64_t{ta[j]} + la[j];
      }
      if (!meets)
        out[n++] = s;
    }
    return n;
  }
  /* Several candidate shapes: each of one sbox, with a common part. */
  const int syn = d->nsboxes_posted + object;
  if (syn >= d->nsboxes_allocated || k > GEOST_MAX_DIMS)
    return 0;
  int64_t lo[GEOST_MAX_DIMS], hi[GEOST_MAX_DIMS];
  for (int j = 0; j < k; j++) {
    lo[j] = 0;
    hi[j] = 0x7fffffff;
  }
  int64_t cross = INT64_MAX;
  int candidates = 0;
  DVITER it;
  dviter_init(&it, const_cast<dvar *>(sv));
  while (!dviter_empty(&it)) {
    const TAGGED v = dviter_next_value_t(&it);
    if (!IsSmall(v))
      return 0;
    const long sid = GetSmall(v);
    const int first = geost_first_sbox(env, d, sid);
    if (first < 0)
      continue;
    if (first + 1 < d->nsboxes_posted && d->shape.sid[first + 1] == sid)
      return 0;
    const long *t = geost_t(d, first), *l = geost_l(d, first);
    int64_t cs = 1;
    for (int j = 0; j < k; j++) {
      lo[j] = std::max<int64_t>(lo[j], t[j]);
      hi[j] = std::min<int64_t>(hi[j], int64_t{t[j]} + l[j]);
      if (j != dim)
        cs *= std::max<long>(l[j], 0);
    }
    cross = std::min(cross, cs);
    candidates++;
  }
  if (candidates == 0)
    return 0;
  for (int j = 0; j < k; j++)
    if (hi[j] <= lo[j])
      return 0;
  long *t = geost_t(d, syn), *l = geost_l(d, syn);
  for (int j = 0; j < k; j++) {
    t[j] = static_cast<long>(lo[j]);
    l[j] = static_cast<long>(hi[j] - lo[j]);
  }
  d->shape.volume[syn] = std::min(cross * (hi[dim] - lo[dim]), GEOST_VOL_CAP);
  out[0] = syn;
  return 1;
}

int check_cumulative(VREnv *env, geost_data *d, worker *w)
{
  const int k = d->kdims;
  if (k < 1 || k > GEOST_MAX_DIMS || !cumul_ready(env, d))
    return 0;
  auto &c = d->cumul;
  /* 1. The relevant sboxes; the memo is kept while they stay the same. */
  const int S = d->nsboxes_posted;
  int total = 0;
  bool keep = true;
  for (int o = 0; o < d->nobjects; o++) {
    const int cnt = cumulable(env, d, o, 1, 0);
    for (int i = 0; i < cnt; i++) {
      const int s = c.cumulative_sbox[i];
      if (s >= S || total >= c.check_cumulative_set_count || c.check_cumulative_set[total] != s)
        keep = false;
      c.check_cumulative_set[total++] = s;
    }
  }
  if (total != c.check_cumulative_set_count)
    keep = false;
  c.check_cumulative_set_count = total;
  if (!keep) {
    dispose_dp_hash(env, d);
    if (d->opt & GEOST_DYNAMIC_PROGRAMMING)
      for (int j = 0; j < k; j++)
        new_table(env, d, j);
  }
  /* 2. */
  int64_t extent[GEOST_MAX_DIMS];
  for (int j = 0; j < k; j++) {
    extent[j] = int64_t{geost_fr_end(d, 1)[j]} - geost_fr_origin(d, 1)[j] + 1;
    if (extent[j] <= 0)
      return 0;
  }
  if (total <= 1)
    return 0;
  int result = 0;
  /* 3. */
  if ((d->opt & GEOST_DISJUNCTIVE) && k == 2)
    for (int j = 0; j < 2 && result < 2; j++)
      if (d->prunedsid || d->pruneddim[j])
        result |= disjunctive(env, d, w, j);
  /* 4. */
  if (d->opt & GEOST_CUMULATIVE)
    for (int n = 0; n < k && result <= 1; n++)
      if (d->prunedsid || d->pruneddim[n])
        result |= cumulative(env, d, w, n, extent);
  return result;
}

long geost_lh_dummy(VREnv *, long, long, int) { return NO_LH_BOUND; }

int geost_dp_hash_method(VREnv *env, int op, long *support, int n, long lslack, long rslack, long sslack)
{
  geost_data *d = geost_current(env);
  const int dim = d->cumul.curdim;
  if (d->cumul.dp_hash == nullptr || dim < 0 || dim >= d->kdims || d->cumul.dp_hash[dim] == nullptr || n < 0 ||
      n > MAX_SLOTS)
    return 0;
  std::uint32_t s[3] = {static_cast<std::uint32_t>(lslack), static_cast<std::uint32_t>(rslack),
                        static_cast<std::uint32_t>(sslack)};
  for (int i = 0; i < n; i++)
    s[i % 3] += static_cast<std::uint32_t>(support[i] >> 8);
  const std::uint32_t x = s[2] ^ s[1];
  const TAGGED key = dp_key((x + 128u * s[2]) * 128u + (x ^ s[0]));
  sw_on_key **table = &d->cumul.dp_hash[dim];
  if (op == 1) {
    const sw_on_key_node *node =
        support_fn<sw_on_key_node *(*)(sw_on_key *, TAGGED)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pincore_gethash)(
            *table, key);
    if (node->key != key)
      return 0;
    for (auto *r = static_cast<dp_record *>(node->value.any); r != nullptr; r = r->next) {
      /* Only a record of as many words: its words belong to the same tasks. */
      if (r->lslack != lslack || r->rslack != rslack || r->sslack != sslack || r->n != n)
        continue;
      const std::uint16_t *wd = dp_words(r);
      bool same = true;
      for (int i = 0; i < n && same; i++)
        same = ((wd[i] >> 8) & 0xff) == support[i] >> 8;
      if (!same)
        continue;
      for (int i = 0; i < n; i++)
        support[i] = wd[i];
      return 1;
    }
    return 0;
  }
  if (op == 2) {
    if (d->cumul.dp_records[dim] >= DP_MAX_RECORDS)
      return 0;
    auto *r = static_cast<dp_record *>(fd_checkalloc(env, dp_bytes(n), 0));
    r->lslack = lslack;
    r->rslack = rslack;
    r->sslack = sslack;
    r->n = n;
    std::uint16_t *wd = dp_words(r);
    for (int i = 0; i < n; i++)
      wd[i] = static_cast<std::uint16_t>(support[i]);
    sw_on_key_node *node =
        support_fn<sw_on_key_node *(*)(sw_on_key **, TAGGED)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pdyn_puthash)(
            table, key);
    r->next = node->key == key ? static_cast<dp_record *>(node->value.any) : nullptr;
    node->value.any = r;
    d->cumul.dp_records[dim]++;
  }
  return 0;
}

void dispose_dp_hash(VREnv *env, geost_data *d)
{
  if (d->cumul.dp_hash == nullptr)
    return;
  for (int j = 0; j < d->kdims; j++)
    dispose_table(env, d, j);
}

void geost_cumul_free(VREnv *env, geost_data *d)
{
  auto &c = d->cumul;
  if (c.tasks == nullptr)
    return;
  dispose_dp_hash(env, d);
  auto *api = env->dispatch_API_VOSTREL_H;
  void *arrays[] = {c.tasks, c.cut,    c.cumulative_sbox, c.check_cumulative_set, c.dp_hash, c.dp_records,
                    c.dp_sig, c.events, c.active,          c.dc,                   c.diffvar};
  for (void *a : arrays)
    if (a != nullptr)
      api->pVR_free(a);
  for (size_mem &m : c.mem)
    if (m.mem != nullptr)
      api->pVR_free(m.mem);
  std::memset(static_cast<void *>(&c), 0, sizeof c);
}
