/* geost.cpp: the global constraint geost (see geost.h): the block built
 * at the first run from the State, what every run prepares and how it
 * ends, the daemon, the destructor, the shape lookup and the variables
 * that several caches hold.
 *
 * State f(K, N, S, M, NTargets, Objects, Sboxes, Fix-FA, Lower-Upper,
 * V-VA, Opt, FixOrder, Chains, MaxBacks, Procs, NHoles, RestVolume,
 * Handle, Stamp), as the front end (geost.pl) builds it: Objects the list
 * of object(Oid, Sid-SA, [X0-A0, ...], MinStore, MaxStore), the stores
 * mutables holding [] or the object's k*k witness coordinates; Sboxes the
 * list of sbox(Sid, T, L, Attrs) in standard order; Lower-Upper two lists
 * of k X-Attr pairs, or []-[] without a bounding box; Procs, read only
 * with the rules bit, the list of proc(Index, Dest, Nreg, Nstack, Ncode,
 * Ndep, Code, Deps) (each checked by geost_rule_code_ok).  The first run checks
 * all of it before anything is kept (a State may come from fd_global/3):
 * a malformed one is a domain error on geost_state.  NTargets and
 * RestVolume (a small integer, or High-Low for High * 2^24 + Low) are
 * written at the end of every run; everything else is read once.
 *
 * Between runs the block keeps the witnesses and the order of the
 * targets; the stamp tells whether the engine backtracked since (then
 * the number of targets and the witnesses are read back from the State
 * and the stores, which the engine restored).  A run that fails leaves a
 * stamp no State holds, so the next call reads everything back.
 *
 * Every run refreshes the caches of all objects (a cache keeps heap words
 * only within a run), restricts V, Lower and Upper to small integers
 * (without a bounding box Lower and Upper are inf..sup scratch caches that
 * bound nothing and are never written back), and
 * on the first run every shape variable to the shape ids and every origin
 * to +-(2^28 - 1).  The end of a run settles every changed cache before
 * the first write-back.
 *
 * Shared variables: a variable held by several caches (two objects, an
 * object and Lower/Upper/V) is found at posting; the caches holding it form
 * a ring (share_next), and geost_sync_cache brings a ring to the
 * intersection of its domains after a pruning.
 *
 * Callers: the propagation loop through clpfd::pred_table, the foreign
 * predicate $fd_geost/3, the daemons of the variables.
 */
#include "geost.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_errors.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "initial_atoms.h"
#include "profile.h"
#include "propagation.h"
#include "sw_on_key.h"

namespace {

using std::int64_t;

/* The State's arguments. */
enum {
  S_K = 1,
  S_N,
  S_S,
  S_M,
  S_NTARGETS,
  S_OBJECTS,
  S_SBOXES,
  S_FIX,
  S_BBOX,
  S_VOLUME,
  S_OPT,
  S_FIXORDER,
  S_CHAINS,
  S_MAXBACKS,
  S_PROCS,
  S_NHOLES,
  S_REST_VOLUME,
  S_HANDLE,
  S_STAMP,
  S_ARITY = S_STAMP
};

constexpr int LIVE = 3;          /* registers 0..2: state, item, Actions accumulator */
constexpr int ITEM_STATUS = 3;   /* the item's StatusMutable */
constexpr long COORD_LIMIT = 268435455; /* 2^28 - 1 */
/* A rest volume beyond the small integers is High-Low. */
constexpr int VOLUME_SHIFT = 24;
/* The block and its arrays stay below this many bytes. */
constexpr std::uint64_t MAX_BLOCK_BYTES = std::uint64_t(1) << 30;

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED head_of(TAGGED l) { return deref(TagToLST(l)[0]); }
inline TAGGED tail_of(TAGGED l) { return deref(TagToLST(l)[1]); }
inline bool has_arity(TAGGED t, unsigned n) { return IsStructure(t) && Arity(*TagToSTR(t)) == n; }
inline bool is_coord(TAGGED t) { return IsSmall(t) && GetSmall(t) >= -COORD_LIMIT && GetSmall(t) <= COORD_LIMIT; }
inline TAGGED small(long v) { return MakeSmall_checked(static_cast<VR_INTEGER>(v)); }

/* ---- Engine services through the support table ---- */

template <typename F> F support(VREnv *env, vr_api_fn DISPATCH_TABLE_STRUCT_SUPPORT_H::*slot)
{
  return reinterpret_cast<F>(env->dispatch_API_SUPPORT_H->*slot);
}

sw_on_key_node *gethash(VREnv *env, sw_on_key *sw, TAGGED key)
{
  return support<sw_on_key_node *(*)(sw_on_key *, TAGGED)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pincore_gethash)(
      sw, key);
}

/* ---- Global references and cache numbers ---- */

/* Object o's pair p (0 the shape variable, 1..k the origins, k + 1 the
   witness stores): attribute (or min store) at +0, variable (or max
   store) at +1. */
inline VR_globref obj_ref(const geost_data *d, int o, int p) { return d->refbase + 2 * (o * (d->kdims + 2) + p); }
/* The pairs after the objects: 0 Fix, 1 V, 2 + j Lower[j], 2 + k + j
   Upper[j]. */
inline VR_globref extra_ref(const geost_data *d, int p)
{
  return d->refbase + 2 * (d->nobjects * (d->kdims + 2) + p);
}
/* Cache numbers of the same: after the N + 2 object slots. */
inline int extra_cache(const geost_data *d, int p) { return (d->nobjects + 2) * (d->kdims + 1) + p; }

/* The global references of cache c, or null for the virtual slots. */
VR_globref cache_ref(const geost_data *d, int c)
{
  const int k1 = d->kdims + 1;
  if (c < d->nobjects * k1)
    return obj_ref(d, c / k1, c % k1);
  if (c < extra_cache(d, 0))
    return nullptr;
  return extra_ref(d, c - extra_cache(d, 0));
}

void refresh_cache(geost_data *d, int c)
{
  const VR_globref r = cache_ref(d, c);
  dvar_init(&d->dvars[c], r, r + 1);
}

void refresh_object(geost_data *d, int o)
{
  const int k1 = d->kdims + 1;
  for (int p = 0; p < k1; p++)
    refresh_cache(d, o * k1 + p);
}

/* ---- Checking the State ---- */

/* A proper list of n small integers within +-(2^28 - 1) (nonneg: >= 0). */
bool coord_list(TAGGED l, long n, bool nonneg)
{
  long i = 0;
  for (l = deref(l); IsList(l); l = tail_of(l), i++) {
    const TAGGED x = head_of(l);
    if (i >= n || !is_coord(x) || (nonneg && GetSmall(x) < 0))
      return false;
  }
  return l == atom_nil && i == n;
}

/* A witness store: a mutable holding [] or k*k small integers. */
bool proper_store(TAGGED m, long kk)
{
  m = deref(m);
  if (!fd_is_mutable(m))
    return false;
  const TAGGED v = deref(fd_mutable_value(m));
  if (v == atom_nil)
    return true;
  long i = 0;
  for (TAGGED l = v; IsList(l); l = tail_of(l), i++)
    if (i >= kk || !IsSmall(head_of(l)))
      return false;
  return i == kk;
}

/* The rest volume of the State: a small integer or High-Low, >= 0. */
bool read_volume(TAGGED t, int64_t *out)
{
  t = deref(t);
  if (IsSmall(t)) {
    *out = GetSmall(t);
    return *out >= 0;
  }
  if (!IsStructure(t) || *TagToSTR(t) != functor_minus2)
    return false;
  const TAGGED hi = deref(arg(t, 1)), lo = deref(arg(t, 2));
  if (!IsSmall(hi) || !IsSmall(lo) || GetSmall(hi) < 0 || GetSmall(lo) < 0 || GetSmall(lo) >= (1L << VOLUME_SHIFT))
    return false;
  *out = (static_cast<int64_t>(GetSmall(hi)) << VOLUME_SHIFT) + GetSmall(lo);
  return true;
}

/* Whether the State has the shape the front end gives it; *culprit is
   the offending part otherwise. */
/* Whether the sbox at the head of list cell `at` shares a cell with one
   of the sboxes of the cells from `from` up to it (all checked sboxes of
   one shape).  The shapes' volumes and regions rely on the sboxes of one
   shape being disjoint; the front end refuses others, and so must a State
   built by hand. */
bool sbox_meets_earlier(TAGGED from, TAGGED at, long k)
{
  const TAGGED b = head_of(at);
  for (TAGGED l = from; l != at; l = tail_of(l)) {
    const TAGGED a = head_of(l);
    bool meet = true;
    TAGGED ta = deref(arg(a, 2)), la = deref(arg(a, 3)), tb = deref(arg(b, 2)), lb = deref(arg(b, 3));
    for (long j = 0; j < k && meet; j++) {
      const int64_t t1 = GetSmall(deref(head_of(ta))), l1 = GetSmall(deref(head_of(la)));
      const int64_t t2 = GetSmall(deref(head_of(tb))), l2 = GetSmall(deref(head_of(lb)));
      meet = l1 > 0 && l2 > 0 && t1 < t2 + l2 && t2 < t1 + l1;
      ta = deref(tail_of(ta)), la = deref(tail_of(la)), tb = deref(tail_of(tb)), lb = deref(tail_of(lb));
    }
    if (meet)
      return true;
  }
  return false;
}

/* The length of a proper list of small integers, -1 when it is not one
   (measured first: a cyclic list has no length). */
long small_list_length(TAGGED l)
{
  const long n = fd_proper_list_length(l);
  for (l = deref(l); n > 0 && IsList(l); l = tail_of(l))
    if (!IsSmall(head_of(l)))
      return -1;
  return n;
}

/* Argument 15 with the rules bit: a list of proc(Index, Dest, Nreg,
   Nstack, Ncode, Ndep, Code, Deps) whose code is safe to run. */
bool proper_procs(TAGGED l, long k, long n, long m, TAGGED *culprit)
{
  if (fd_proper_list_length(l) < 0)
    return false;
  std::vector<std::int32_t> code;
  for (l = deref(l); IsList(l); l = tail_of(l)) {
    const TAGGED p = head_of(l);
    *culprit = p;
    if (!has_arity(p, 8))
      return false;
    long v[6];
    for (int i = 0; i < 6; i++) {
      const TAGGED a = deref(arg(p, i + 1));
      if (!IsSmall(a))
        return false;
      v[i] = GetSmall(a);
    }
    const long index = v[0], dest = v[1], nreg = v[2], nstack = v[3], ncode = v[4], ndep = v[5];
    if (index < 0 || index >= n || ncode < 0 || ncode > GEOST_RULE_MAX_CODE || ndep < 0 ||
        ndep > GEOST_RULE_MAX_CODE || small_list_length(arg(p, 7)) != ncode || small_list_length(arg(p, 8)) != ndep)
      return false;
    for (TAGGED x = deref(arg(p, 8)); IsList(x); x = tail_of(x))
      if (GetSmall(head_of(x)) < 0 || GetSmall(head_of(x)) >= n)
        return false;
    code.clear();
    for (TAGGED x = deref(arg(p, 7)); IsList(x); x = tail_of(x))
      code.push_back(static_cast<std::int32_t>(GetSmall(head_of(x))));
    if (nreg > GEOST_RULE_MAX_REGS || nstack > GEOST_RULE_MAX_STACK ||
        !geost_rule_code_ok(static_cast<int>(k), static_cast<int>(n), static_cast<int>(m), static_cast<int>(dest),
                            static_cast<int>(nreg), static_cast<int>(nstack), code.data(), static_cast<int>(ncode)))
      return false;
  }
  return l == atom_nil;
}

bool proper_state(VREnv *env, TAGGED s, TAGGED *culprit)
{
  fd_state *fd = fd_state_of(env);
  *culprit = s;
  if (!has_arity(s, S_ARITY))
    return false;
  const TAGGED tk = deref(arg(s, S_K)), tn = deref(arg(s, S_N)), ts = deref(arg(s, S_S)), tm = deref(arg(s, S_M));
  const TAGGED topt = deref(arg(s, S_OPT)), tnt = deref(arg(s, S_NTARGETS));
  if (!IsSmall(tk) || !IsSmall(tn) || !IsSmall(ts) || !IsSmall(tm) || !IsSmall(topt) || !IsSmall(tnt))
    return false;
  const long k = GetSmall(tk), n = GetSmall(tn), ns = GetSmall(ts), m = GetSmall(tm), opt = GetSmall(topt);
  if (k < 1 || k > GEOST_MAX_DIMS || n < 0 || ns < 0 || m < 0 || m > ns || GetSmall(tnt) != n || opt < 0 ||
      opt >= 0x80000)
    return false;
  /* Sboxes: sorted by shape id, M the largest shape. */
  long i = 0, run = 0, best = 0;
  long last_sid = 0;
  TAGGED l = deref(arg(s, S_SBOXES)), run_start = l;
  for (; IsList(l); l = tail_of(l), i++) {
    const TAGGED b = head_of(l);
    *culprit = b;
    if (i >= ns || !has_arity(b, 4) || !is_coord(deref(arg(b, 1))) || !coord_list(arg(b, 2), k, false) ||
        !coord_list(arg(b, 3), k, true))
      return false;
    const long sid = GetSmall(deref(arg(b, 1)));
    if (i > 0 && sid < last_sid)
      return false;
    if (i == 0 || sid != last_sid)
      run_start = l;
    else if (sbox_meets_earlier(run_start, l, k))
      return false; /* two sboxes of one shape overlap */
    run = (i > 0 && sid == last_sid) ? run + 1 : 1;
    best = std::max(best, run);
    last_sid = sid;
  }
  *culprit = s;
  if (l != atom_nil || i != ns || best != m)
    return false;
  /* Objects. */
  i = 0;
  for (l = deref(arg(s, S_OBJECTS)); IsList(l); l = tail_of(l), i++) {
    const TAGGED o = head_of(l);
    *culprit = o;
    if (i >= n || !has_arity(o, 5) || !is_coord(deref(arg(o, 1))) || !fd_is_pair(fd, arg(o, 2)) ||
        fd_pair_list_length(fd, arg(o, 3)) != k || !proper_store(arg(o, 4), k * k) || !proper_store(arg(o, 5), k * k))
      return false;
  }
  *culprit = s;
  if (l != atom_nil || i != n)
    return false;
  const long norder = small_list_length(arg(s, S_FIXORDER));
  if (!fd_is_pair(fd, arg(s, S_FIX)) || norder < 0 || norder > GEOST_FIXALL_MAX_ORDER)
    return false;
  /* The bounding box: []-[] (none), or two lists of k pairs. */
  const TAGGED bbox = deref(arg(s, S_BBOX));
  if (!IsStructure(bbox) || *TagToSTR(bbox) != functor_minus2)
    return false;
  const long nlower = fd_pair_list_length(fd, arg(bbox, 1)), nupper = fd_pair_list_length(fd, arg(bbox, 2));
  if (!((nlower == 0 && nupper == 0) || (nlower == k && nupper == k)))
    return false;
  int64_t rest;
  if ((opt & GEOST_VOLUME) && (!fd_is_pair(fd, arg(s, S_VOLUME)) || !read_volume(arg(s, S_REST_VOLUME), &rest)))
    return false;
  if ((opt & GEOST_RULES) && !proper_procs(arg(s, S_PROCS), k, n, m, culprit))
    return false;
  *culprit = s;
  if (opt & GEOST_LEX) {
    if (fd_proper_list_length(arg(s, S_CHAINS)) < 0)
      return false;
    for (TAGGED c = deref(arg(s, S_CHAINS)); IsList(c); c = tail_of(c))
      if (small_list_length(head_of(c)) < 0)
        return false;
  }
  return true;
}

/* ---- The block ---- */

/* Carves n elements of T from *p (at least one, so that no array is
   null). */
template <typename T> T *carve(char **p, std::size_t n)
{
  T *a = reinterpret_cast<T *>(*p);
  *p += std::max<std::size_t>(n, 1) * sizeof(T);
  return a;
}

struct block_sizes {
  std::size_t n2, k, kk, sa, s, ncaches;
};

std::uint64_t block_bytes(const block_sizes &z, bool with_included)
{
  auto m = [](std::uint64_t n) { return std::max<std::uint64_t>(n, 1); };
  std::uint64_t b = sizeof(geost_data);
  b += 3 * m(z.sa) * sizeof(int64_t);                               /* volume, svolume, tvolume */
  b += m(z.ncaches) * sizeof(dvar) + m(z.ncaches) * sizeof(int);    /* dvars, share_next */
  b += 4 * m(z.k) * sizeof(long) + m(z.k) * sizeof(int);            /* current, next, dvar_min/max, pruneddim */
  b += 2 * m(z.n2) * sizeof(int);                                   /* target, byclass */
  b += 3 * m(z.n2) * sizeof(int) + 3 * m(z.n2) * sizeof(long);      /* flags, lex, oid, vol sids */
  b += 2 * m(z.n2 * z.kk) * sizeof(long) + 2 * m(z.n2 * z.k) * sizeof(long); /* witnesses, low, up */
  b += 3 * m(z.k) * sizeof(long) + m(z.sa) * sizeof(long);          /* max_size..., sid */
  b += 2 * m(z.sa * z.k) * sizeof(long);                            /* translation, size */
  b += 3 * m(z.sa) * sizeof(int) + 3 * m(2 * z.k) * sizeof(int) + m(z.sa); /* min.., bmin.., useful */
  b += m(2 * z.k * z.sa) * sizeof(long);                            /* boundaries */
  b += m(z.n2) * sizeof(geost_proc *);                              /* proc */
  if (with_included)
    b += m(z.s * z.s);
  return b + 64;
}

void geost_free_regions(VREnv *env, geost_data *d)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  void *arrays[] = {d->fr.obj, d->fr.origin, d->fr.end, d->fr.heap};
  for (void *a : arrays)
    if (a != nullptr)
      api->pVR_free(a);
  d->fr.obj = nullptr;
  d->fr.origin = d->fr.end = d->fr.heap = nullptr;
}

/* The region store of a run: max(6, N) regions. */
void alloc_regions(VREnv *env, geost_data *d)
{
  const int r = std::max(6, d->nobjects);
  const std::size_t k = static_cast<std::size_t>(d->kdims), ur = static_cast<std::size_t>(r);
  d->nregions = r;
  d->fr.obj = static_cast<int *>(fd_malloc(env, ur * sizeof(int)));
  d->fr.origin = static_cast<long *>(fd_malloc(env, ur * k * sizeof(long)));
  d->fr.end = static_cast<long *>(fd_malloc(env, ur * k * sizeof(long)));
  d->fr.heap = static_cast<long *>(fd_malloc(env, 2 * ur * sizeof(long)));
  d->fr.end_bb = d->fr.end_relative = d->fr.end_absolute = d->fr.top_of_stack = d->fr.round_robin = 4;
}

/* Finds the variables that several caches hold and links them into
   rings.  No allocation of the heap may happen meanwhile (the variable
   words are compared as addresses). */
void find_shared(VREnv *env, geost_data *d)
{
  const int nc = d->ncaches;
  struct held {
    TAGGED var;
    int cache;
  };
  auto *list = static_cast<held *>(fd_malloc(env, std::max(nc, 1) * sizeof(held)));
  int m = 0;
  for (int c = 0; c < nc; c++) {
    d->share_next[c] = -1;
    const VR_globref r = cache_ref(d, c);
    if (r == nullptr)
      continue;
    const TAGGED v = deref(r[1].term);
    if (IsVar(v))
      list[m++] = {v, c};
  }
  fd_qsort(list, m, [](const held &a, const held &b) {
    return a.var < b.var ? -1 : a.var > b.var ? 1 : a.cache < b.cache ? -1 : a.cache > b.cache ? 1 : 0;
  });
  d->shared = false;
  for (int i = 0; i < m;) {
    int j = i + 1;
    while (j < m && list[j].var == list[i].var)
      j++;
    if (j - i > 1) {
      d->shared = true;
      for (int q = i; q < j; q++)
        d->share_next[list[q].cache] = list[q + 1 < j ? q + 1 : i].cache;
    }
    i = j;
  }
  env->dispatch_API_VOSTREL_H->pVR_free(list);
}

/* The shape hash: shape id -> 1 + its first sbox, and the largest id +
   1 -> 1 + S. */
void build_shape_hash(VREnv *env, geost_data *d)
{
  const int ns = d->nsboxes_posted;
  int distinct = 0;
  for (int s = 0; s < ns; s++)
    if (s == 0 || d->shape.sid[s] != d->shape.sid[s - 1])
      distinct++;
  const int pop = distinct + 1;
  int size = 4;
  if (pop > 3) {
    int n = 1;
    while (3 * (1 << n) < pop)
      n++;
    size = 4 << n;
  }
  d->shape_hash =
      support<sw_on_key *(*)(int, void *)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pnew_switch_on_key)(size, nullptr);
  auto puthash = support<sw_on_key_node *(*)(sw_on_key **, TAGGED)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pdyn_puthash);
  for (int s = 0; s < ns; s++)
    if (s == 0 || d->shape.sid[s] != d->shape.sid[s - 1])
      puthash(&d->shape_hash, small(d->shape.sid[s]))->value.word = static_cast<TAGGED>(s + 1);
  /* The id after the largest (within the small integers by the checks). */
  const long after = ns > 0 ? d->shape.sid[ns - 1] + 1 : 0;
  puthash(&d->shape_hash, small(after))->value.word = static_cast<TAGGED>(ns + 1);
}

void build_included(geost_data *d)
{
  const int ns = d->nsboxes_posted, k = d->kdims;
  if (d->shape.included == nullptr)
    return;
  for (int a = 0; a < ns; a++)
    for (int b = 0; b < ns; b++) {
      const long *ta = geost_t(d, a), *la = geost_l(d, a), *tb = geost_t(d, b), *lb = geost_l(d, b);
      bool in = true;
      for (int j = 0; j < k && in; j++)
        in = tb[j] <= ta[j] && ta[j] + la[j] <= tb[j] + lb[j];
      d->shape.included[a * ns + b] = in ? 1 : 0;
    }
}

/* Sets the witnesses of object o from its stores, or (a store holding
   []) to the vectors of its origins' minima and maxima, which lie at or
   before (after) every point of the origin box in any order. */
void load_witnesses(geost_data *d, int o)
{
  const int k = d->kdims;
  const VR_globref r = obj_ref(d, o, k + 1);
  for (int side = 0; side < 2; side++) {
    const TAGGED v = deref(fd_mutable_value(deref(r[side].term)));
    for (int dim = 0; dim < k; dim++) {
      long *wit = side == 0 ? geost_minwit(d, o, dim) : geost_maxwit(d, o, dim);
      for (int j = 0; j < k; j++)
        wit[j] = side == 0 ? geost_xmin(d, o, j) : geost_xmax(d, o, j);
    }
    if (!IsList(v))
      continue;
    long *wit = side == 0 ? d->object.minwit : d->object.maxwit;
    wit += static_cast<std::size_t>(o) * k * k;
    int i = 0;
    for (TAGGED l = v; IsList(l) && i < k * k; l = tail_of(l), i++)
      wit[i] = GetSmall(head_of(l));
  }
}

/* The block of a new instance from the State in register 0 (checked). */
geost_data *geost_post(VREnv *env, worker *w, TAGGED handle)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  TAGGED s = deref(w->term[0]);
  const int k = static_cast<int>(GetSmall(deref(arg(s, S_K))));
  const int n = static_cast<int>(GetSmall(deref(arg(s, S_N))));
  const int ns = static_cast<int>(GetSmall(deref(arg(s, S_S))));
  const int m = static_cast<int>(GetSmall(deref(arg(s, S_M))));
  const int sa = std::max(ns + std::max(n, 1), 2 * k);
  block_sizes z;
  z.n2 = static_cast<std::size_t>(n) + 2;
  z.k = static_cast<std::size_t>(k);
  z.kk = z.k * z.k;
  z.sa = static_cast<std::size_t>(sa);
  z.s = static_cast<std::size_t>(ns);
  z.ncaches = z.n2 * (z.k + 1) + 2 + 2 * z.k;
  const bool with_included = ns <= GEOST_MAX_INCLUDED;
  const std::uint64_t bytes = block_bytes(z, with_included);
  if (bytes > MAX_BLOCK_BYTES)
    return nullptr;
  auto *d = static_cast<geost_data *>(fd_perm_alloc(env, w, static_cast<std::size_t>(bytes), handle));
  std::memset(static_cast<void *>(d), 0, static_cast<std::size_t>(bytes));
  d->frame.destructor = &geost_destructor;
  d->frame.daemon = &geost_daemon;
  d->vrenv = env;
  d->kdims = k;
  d->nobjects = n;
  d->ntargets = n;
  d->nsboxes_posted = ns;
  d->nsboxes_allocated = sa;
  d->max_nsboxes = m;
  d->ncaches = static_cast<int>(z.ncaches);
  d->prunedsid = 1;
  d->stamp = -1;

  char *p = reinterpret_cast<char *>(d + 1);
  p += (8 - reinterpret_cast<std::uintptr_t>(p) % 8) % 8;
  d->shape.volume = carve<int64_t>(&p, z.sa);
  d->shape.svolume = carve<int64_t>(&p, z.sa);
  d->shape.tvolume = carve<int64_t>(&p, z.sa);
  d->dvars = carve<dvar>(&p, z.ncaches);
  d->share_next = carve<int>(&p, z.ncaches);
  d->current = carve<long>(&p, z.k);
  d->next = carve<long>(&p, z.k);
  d->dvar_min = carve<long>(&p, z.k);
  d->dvar_max = carve<long>(&p, z.k);
  d->pruneddim = carve<int>(&p, z.k);
  d->target = carve<int>(&p, z.n2);
  d->byclass = carve<int>(&p, z.n2);
  d->object.flags = carve<int>(&p, z.n2);
  d->object.lex_prev = carve<int>(&p, z.n2);
  d->object.lex_next = carve<int>(&p, z.n2);
  d->object.oid = carve<long>(&p, z.n2);
  d->object.min_vol_sid = carve<long>(&p, z.n2);
  d->object.max_vol_sid = carve<long>(&p, z.n2);
  d->object.minwit = carve<long>(&p, z.n2 * z.kk);
  d->object.maxwit = carve<long>(&p, z.n2 * z.kk);
  d->object.low = carve<long>(&p, z.n2 * z.k);
  d->object.up = carve<long>(&p, z.n2 * z.k);
  d->object.proc = carve<geost_proc *>(&p, z.n2);
  d->shape.max_size = carve<long>(&p, z.k);
  d->shape.max_trans_size = carve<long>(&p, z.k);
  d->shape.min_trans = carve<long>(&p, z.k);
  d->shape.sid = carve<long>(&p, z.sa);
  d->shape.translation = carve<long>(&p, z.sa * z.k);
  d->shape.size = carve<long>(&p, z.sa * z.k);
  d->shape.min = carve<int>(&p, z.sa);
  d->shape.max = carve<int>(&p, z.sa);
  d->shape.cur = carve<int>(&p, z.sa);
  d->shape.bmin = carve<int>(&p, 2 * z.k);
  d->shape.bmax = carve<int>(&p, 2 * z.k);
  d->shape.bcur = carve<int>(&p, 2 * z.k);
  d->shape.boundaries = carve<long>(&p, 2 * z.k * z.sa);
  d->shape.useful = carve<char>(&p, z.sa);
  d->shape.included = with_included ? carve<char>(&p, z.s * z.s) : nullptr;

  d->fix_dvar = d->dvars + extra_cache(d, 0);
  d->volume_dvar = d->dvars + extra_cache(d, 1);
  d->lower_dvar = d->dvars + extra_cache(d, 2);
  d->upper_dvar = d->dvars + extra_cache(d, 2 + k);
  for (int j = 0; j < k; j++)
    d->pruneddim[j] = 1;
  for (int o = 0; o < n + 2; o++) {
    d->object.flags[o] = GEOST_DIRTY | GEOST_PRUNED;
    d->object.lex_prev[o] = d->object.lex_next[o] = -1;
  }
  for (int i = 0; i < n; i++)
    d->target[i] = i;
  for (int i = 0; i < 3; i++) {
    d->mem[i].mem = fd_malloc(env, 1024);
    d->mem[i].size = 1024;
  }
  d->nrefs = (2 * k + 4) * n + 4 * k + 4;
  d->refbase = api->pVR_alloc_globrefs(d->nrefs);

  /* The allocations may have moved the heap: the State read afresh. */
  s = deref(w->term[0]);
  d->opt = static_cast<int>(GetSmall(deref(arg(s, S_OPT))));
  int o = 0;
  for (TAGGED l = deref(arg(s, S_OBJECTS)); IsList(l); l = tail_of(l), o++) {
    const TAGGED ob = head_of(l);
    d->object.oid[o] = GetSmall(deref(arg(ob, 1)));
    fd_get_var_and_attr(deref(arg(ob, 2)), obj_ref(d, o, 0));
    int j = 1;
    for (TAGGED x = deref(arg(ob, 3)); IsList(x); x = tail_of(x), j++)
      fd_get_var_and_attr(head_of(x), obj_ref(d, o, j));
    obj_ref(d, o, k + 1)[0].term = deref(arg(ob, 4));
    obj_ref(d, o, k + 1)[1].term = deref(arg(ob, 5));
  }
  for (int j = 0; j < k; j++) {
    d->shape.max_size[j] = GEOST_MINUS_INF;
    d->shape.max_trans_size[j] = GEOST_MINUS_INF;
    d->shape.min_trans[j] = GEOST_PLUS_INF;
  }
  int sb = 0;
  for (TAGGED l = deref(arg(s, S_SBOXES)); IsList(l); l = tail_of(l), sb++) {
    const TAGGED b = head_of(l);
    d->shape.sid[sb] = GetSmall(deref(arg(b, 1)));
    long *t = geost_t(d, sb), *len = geost_l(d, sb);
    int j = 0;
    for (TAGGED x = deref(arg(b, 2)); IsList(x); x = tail_of(x), j++)
      t[j] = GetSmall(head_of(x));
    j = 0;
    for (TAGGED x = deref(arg(b, 3)); IsList(x); x = tail_of(x), j++)
      len[j] = GetSmall(head_of(x));
    for (j = 0; j < k; j++) {
      d->shape.max_size[j] = std::max(d->shape.max_size[j], len[j]);
      d->shape.max_trans_size[j] = std::max(d->shape.max_trans_size[j], t[j] + len[j]);
      d->shape.min_trans[j] = std::min(d->shape.min_trans[j], t[j]);
    }
  }
  d->shape.sid[ns] = GEOST_PLUS_INF;
  fd_get_var_and_attr(deref(arg(s, S_FIX)), extra_ref(d, 0));
  if (d->opt & GEOST_VOLUME) {
    fd_get_var_and_attr(deref(arg(s, S_VOLUME)), extra_ref(d, 1));
  } else {
    /* No volume variable: the reference pair holds a fixed 0. */
    extra_ref(d, 1)[0].term = atom_nil;
    extra_ref(d, 1)[1].term = small(0);
  }
  const TAGGED bbox = deref(arg(s, S_BBOX));
  d->has_bbox = IsList(deref(arg(bbox, 1)));
  for (int p = 2; p < 2 + 2 * k; p++) {
    /* Without a bounding box the references hold no variable. */
    extra_ref(d, p)[0].term = atom_nil;
    extra_ref(d, p)[1].term = small(0);
  }
  for (int side = 0; side < 2 && d->has_bbox; side++) {
    int j = 0;
    for (TAGGED x = deref(arg(bbox, side + 1)); IsList(x); x = tail_of(x), j++)
      fd_get_var_and_attr(head_of(x), extra_ref(d, 2 + side * k + j));
  }
  /* Lexicographic chains: an id of no object splits its chain; an object
     in two places of the chains is refused (it would close a cycle). */
  bool chains_ok = true;
  if (d->opt & GEOST_LEX) {
    int *seen = d->byclass;
    for (int i = 0; i < n; i++)
      seen[i] = 0;
    for (TAGGED c = deref(arg(s, S_CHAINS)); IsList(c) && chains_ok; c = tail_of(c)) {
      int prev = -1;
      for (TAGGED e = head_of(c); IsList(e); e = tail_of(e)) {
        const long id = GetSmall(head_of(e));
        int member = -1;
        for (int i = 0; i < n && member < 0; i++)
          if (d->object.oid[i] == id)
            member = i;
        if (member >= 0 && seen[member]++) {
          chains_ok = false;
          break;
        }
        if (member >= 0 && prev >= 0) {
          d->object.lex_next[prev] = member;
          d->object.lex_prev[member] = prev;
        }
        prev = member;
      }
    }
  }
  /* Rule procedures, each put in front of its object's list. */
  if (d->opt & GEOST_RULES)
    for (TAGGED l = deref(arg(s, S_PROCS)); IsList(l); l = tail_of(l)) {
      const TAGGED t = head_of(l);
      int v[6];
      for (int i = 0; i < 6; i++)
        v[i] = static_cast<int>(GetSmall(deref(arg(t, i + 1))));
      const std::size_t bytes = sizeof(geost_proc) + static_cast<std::size_t>(v[4]) * sizeof(std::int32_t) +
                                static_cast<std::size_t>(v[5]) * sizeof(int);
      auto *pr = static_cast<geost_proc *>(fd_malloc(env, bytes));
      pr->self = v[0];
      pr->dest = v[1];
      pr->nreg = v[2];
      pr->nstack = v[3];
      pr->ncode = v[4];
      pr->ndep = v[5];
      pr->code = reinterpret_cast<std::int32_t *>(pr + 1);
      pr->dep = reinterpret_cast<int *>(pr->code + pr->ncode);
      int i = 0;
      for (TAGGED x = deref(arg(t, 7)); IsList(x); x = tail_of(x))
        pr->code[i++] = static_cast<std::int32_t>(GetSmall(head_of(x)));
      i = 0;
      for (TAGGED x = deref(arg(t, 8)); IsList(x); x = tail_of(x))
        pr->dep[i++] = static_cast<int>(GetSmall(head_of(x)));
      pr->next = d->object.proc[pr->self];
      d->object.proc[pr->self] = pr;
    }
  fixall_load(env, d, deref(arg(deref(w->term[0]), S_FIXORDER)));
  {
    /* The longest-hole tables' search budget (-1: bounds only). */
    const TAGGED mb = deref(arg(deref(w->term[0]), S_MAXBACKS));
    d->lh.maxbacks = IsSmall(mb) && GetSmall(mb) >= -1 ? GetSmall(mb) : -1;
  }
  find_shared(env, d);
  build_shape_hash(env, d);
  build_included(d);
  for (int b = 0; b < ns; b++)
    if (b == 0 || d->shape.sid[b] != d->shape.sid[b - 1])
      shape_volume(env, d, b);
  if (!chains_ok)
    return nullptr;
  return d;
}

/* Attaches the daemons (which may collect: nothing is kept across). */
void attach_daemons(VREnv *env, worker *w, geost_data *d)
{
  fd_state *fd = fd_state_of(env);
  const int k = d->kdims, n = d->nobjects;
  dvar tmp;
  auto attach = [&](int c, TAGGED functor) {
    const VR_globref r = cache_ref(d, c);
    dvar_init(&tmp, r, r + 1);
    dvar_attach_daemon(env, w, &tmp, d, w->term[1], functor);
  };
  attach(extra_cache(d, 0), fd->functor_val);
  if (d->opt & GEOST_VOLUME)
    attach(extra_cache(d, 1), fd->functor_minmax);
  for (int j = 0; j < k && d->has_bbox; j++) {
    attach(extra_cache(d, 2 + j), fd->functor_min);
    attach(extra_cache(d, 2 + k + j), fd->functor_max);
  }
  for (int o = 0; o < n; o++) {
    attach(o * (k + 1), fd->functor_dom);
    for (int j = 1; j <= k; j++)
      attach(o * (k + 1) + j, fd->functor_minmax);
  }
}

/* Marks what a narrowing of cache c means: its object dirty and pruned
   (with its dimension or shape noted); a constraint-wide variable makes
   every target dirty. */
void note_narrowed(geost_data *d, int c)
{
  const int k1 = d->kdims + 1;
  if (c < d->nobjects * k1) {
    const int o = c / k1, p = c % k1;
    d->object.flags[o] |= GEOST_DIRTY | GEOST_PRUNED;
    if (p == 0)
      d->prunedsid = 1;
    else
      d->pruneddim[p - 1] = 1;
  } else if (c >= extra_cache(d, 0)) {
    for (int i = 0; i < d->ntargets; i++)
      d->object.flags[d->target[i]] |= GEOST_DIRTY;
  }
}

/* After backtracking: the number of targets, the caches and the
   witnesses of the State s, nothing dirty.  false when the State's
   number of targets is not one the block can hold. */
bool reload(VREnv *env, geost_data *d, TAGGED s)
{
  const TAGGED nt = deref(arg(s, S_NTARGETS));
  if (!IsSmall(nt) || GetSmall(nt) < 0 || GetSmall(nt) > d->nobjects)
    return false;
  d->ntargets = static_cast<int>(GetSmall(nt));
  for (int i = 0; i < d->ntargets; i++) {
    const int o = d->target[i];
    refresh_object(d, o);
    d->object.flags[o] &= ~(GEOST_DIRTY | GEOST_PRUNED);
    load_witnesses(d, o);
    if (d->opt & GEOST_VOLUME)
      compute_minmax_vol_sid(env, d, o);
  }
  d->prunedsid = 0;
  for (int j = 0; j < d->kdims; j++)
    d->pruneddim[j] = 0;
  return true;
}

/* Whether the witness store (a mutable) holds other than these n
   integers. */
bool witness_differs(const long *witness, TAGGED store, int n)
{
  TAGGED l = deref(fd_mutable_value(deref(store)));
  for (int i = 0; i < n; i++, l = tail_of(l))
    if (!IsList(l) || head_of(l) != small(witness[i]))
      return true;
  return false;
}

/* Where to write a new witness list of n integers: the store's own cells
   when they are younger than the newest choicepoint, else a fresh list
   stored into the mutable (trailed).  The list's first cell. */
TAGGED witness_target(VREnv *env, worker *w, VR_globref store, int n)
{
  TAGGED l = deref(fd_mutable_value(deref(store->term)));
  bool reuse = true;
  int i = 0;
  for (TAGGED c = l; i < n; i++, c = tail_of(c))
    if (!IsList(c) || TagToLST(c) < w->global_uncond || TagToLST(c) >= w->global_top) {
      reuse = false;
      break;
    }
  if (reuse)
    return l;
  fd_heap_room(env, w, 2 * n + 128, LIVE);
  TAGGED *h = w->global_top;
  for (i = 0; i < n; i++) {
    h[2 * i] = small(0);
    h[2 * i + 1] = i + 1 < n ? MakeLST(h + 2 * i + 2) : atom_nil;
  }
  w->global_top = h + 2 * n;
  l = MakeLST(h);
  fd_update_mutable(env, w, l, deref(store->term));
  return l;
}

void store_witness(VREnv *env, worker *w, VR_globref store, const long *witness, int n)
{
  if (!witness_differs(witness, store->term, n))
    return;
  TAGGED l = witness_target(env, w, store, n);
  for (int i = 0; i < n; i++, l = deref(TagToLST(l)[1]))
    TagToLST(l)[0] = small(witness[i]);
}

/* Writes the rest volume into the State (register 0). */
void write_rest_volume(VREnv *env, worker *w, int64_t v)
{
  if (Int64IsSmall(v)) {
    TagToSTR(deref(w->term[0]))[S_REST_VOLUME] = small(static_cast<long>(v));
    return;
  }
  fd_heap_room(env, w, 3 + 128, LIVE);
  TAGGED *h = w->global_top;
  h[0] = functor_minus2;
  h[1] = small(static_cast<long>(v >> VOLUME_SHIFT));
  h[2] = small(static_cast<long>(v & ((1L << VOLUME_SHIFT) - 1)));
  w->global_top = h + 3;
  TagToSTR(deref(w->term[0]))[S_REST_VOLUME] = MakeSTR(h);
}

/* The first run's restrictions: shape variables to the shape ids, origins
   to +-(2^28 - 1).  false on an empty domain. */
bool first_restrictions(VREnv *env, worker *w, geost_data *d)
{
  TAGGED ids = fd_empty_set;
  for (int s = 0; s < d->nsboxes_posted; s++)
    if (s == 0 || d->shape.sid[s] != d->shape.sid[s - 1])
      ids = fd_union_interval(env, w, ids, small(d->shape.sid[s]), small(d->shape.sid[s]));
  for (int o = 0; o < d->nobjects; o++) {
    int r = dvar_fix_set(env, geost_sdv(d, o), ids, w);
    if (r < 0)
      return false;
    for (int j = 0; j < d->kdims && r >= 0; j++)
      r = dvar_fix_interval_t(geost_xdv(d, o, j), small(-COORD_LIMIT), small(COORD_LIMIT));
    if (r < 0)
      return false;
  }
  return true;
}

/* Every run before the propagation: the region store, the caches, the
   bounds of the targets' origins.  false on an empty domain. */
bool prepare_run(VREnv *env, worker *w, geost_data *d)
{
  const int k = d->kdims;
  alloc_regions(env, d);
  for (int j = 0; j < k; j++) {
    d->dvar_min[j] = GEOST_PLUS_INF;
    d->dvar_max[j] = GEOST_MINUS_INF;
  }
  for (int o = 0; o < d->nobjects; o++)
    refresh_object(d, o);
  for (int i = 0; i < d->ntargets; i++) {
    const int o = d->target[i];
    for (int j = 0; j < k; j++) {
      d->dvar_min[j] = std::min(d->dvar_min[j], geost_xmin(d, o, j));
      d->dvar_max[j] = std::max(d->dvar_max[j], geost_xmax(d, o, j));
    }
  }
  refresh_cache(d, extra_cache(d, 0));
  if (d->opt & GEOST_VOLUME) {
    refresh_cache(d, extra_cache(d, 1));
    if (dvar_fix_interval_t(d->volume_dvar, atom_inf, small(COORD_LIMIT)) < 0)
      return false;
  } else {
    dvar_init_temp(d->volume_dvar, small(0), small(0));
  }
  for (int j = 0; j < 2 * k; j++) {
    if (!d->has_bbox) {
      dvar_init_temp(&d->lower_dvar[j], atom_inf, atom_sup);
      continue;
    }
    refresh_cache(d, extra_cache(d, 2 + j));
    if (dvar_fix_interval_t(&d->lower_dvar[j], small(SMALL_MIN), small(SMALL_MAX)) < 0)
      return false;
  }
  return true;
}

/* The end of a run that did not fail: write-back, witnesses, the State;
   its outcome.  A run stopped short of the fixpoint keeps its objects'
   dirty flags for the run it queued. */
fd_run_outcome finish_run(VREnv *env, worker *w, geost_data *d, int old_ntargets, bool stopped)
{
  const int k = d->kdims;
  const int new_ntargets = d->ntargets;
  dvar *extras = d->fix_dvar;
  const int nextras = d->has_bbox ? 2 + 2 * k : 2;
  for (int i = 0; i < old_ntargets; i++) {
    const int o = d->target[i];
    if (d->object.flags[o] & GEOST_PRUNED)
      for (int j = 0; j <= k; j++)
        dvar_pruning_settle(env, w, geost_dv(d, o) + j);
  }
  for (int e = 0; e < nextras; e++)
    if (e != 1 || (d->opt & GEOST_VOLUME))
      dvar_pruning_settle(env, w, extras + e);
  for (int i = 0; i < old_ntargets; i++) {
    const int o = d->target[i];
    if (d->object.flags[o] & GEOST_PRUNED) {
      for (int j = 0; j <= k; j++)
        dvar_export_changed(env, w, geost_dv(d, o) + j);
      if (i < new_ntargets) {
        const VR_globref r = obj_ref(d, o, k + 1);
        store_witness(env, w, r, d->object.minwit + static_cast<std::size_t>(o) * k * k, k * k);
        store_witness(env, w, r + 1, d->object.maxwit + static_cast<std::size_t>(o) * k * k, k * k);
      }
    }
    d->object.flags[o] &= stopped ? ~GEOST_PRUNED : ~(GEOST_DIRTY | GEOST_PRUNED);
  }
  for (int e = 0; e < nextras; e++)
    if (e != 1 || (d->opt & GEOST_VOLUME))
      dvar_export_changed(env, w, extras + e);
  TagToSTR(deref(w->term[0]))[S_NTARGETS] = small(new_ntargets);
  if (d->opt & GEOST_VOLUME)
    write_rest_volume(env, w, d->rest_volume);
  if (d->opt & GEOST_PALLET_LOADING)
    TagToSTR(deref(w->term[0]))[S_NHOLES] = small(d->pl.nholes);
  return new_ntargets == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

} // namespace

/* ---- Shared variables ---- */

bool geost_sync_cache(VREnv *env, geost_data *d, worker *w, int c)
{
  if (!d->shared || c < 0 || c >= d->ncaches || d->share_next[c] < 0)
    return true;
  dvar *dv = d->dvars;
  bool narrowed_c = false;
  for (int m = d->share_next[c]; m != c; m = d->share_next[m]) {
    const int r = dvar_fix_set(env, &dv[c], dvar_set(env, &dv[m], w), w);
    if (r < 0)
      return false;
    narrowed_c = narrowed_c || r > 0;
  }
  for (int m = d->share_next[c]; m != c; m = d->share_next[m]) {
    const int r = dvar_fix_set(env, &dv[m], dvar_set(env, &dv[c], w), w);
    if (r < 0)
      return false;
    if (r > 0)
      note_narrowed(d, m);
  }
  if (narrowed_c)
    note_narrowed(d, c);
  return true;
}

bool geost_sync_object(VREnv *env, geost_data *d, worker *w, int o)
{
  if (!d->shared || o < 0 || o >= d->nobjects)
    return true;
  const int k1 = d->kdims + 1;
  for (int p = 0; p < k1; p++)
    if (!geost_sync_cache(env, d, w, o * k1 + p))
      return false;
  return true;
}

/* ---- Shape lookup ---- */

int geost_first_sbox(VREnv *env, const geost_data *d, long sid)
{
  if (sid < -COORD_LIMIT || sid > COORD_LIMIT)
    return -1;
  if (d->shape_hash == nullptr) {
    /* A block made without the table (a test's): the sorted ids. */
    const long *ids = d->shape.sid;
    const int s = static_cast<int>(std::lower_bound(ids, ids + d->nsboxes_posted, sid) - ids);
    return s < d->nsboxes_posted && ids[s] == sid ? s : -1;
  }
  const TAGGED key = small(sid);
  const sw_on_key_node *node = gethash(env, d->shape_hash, key);
  if (node->key != key || node->value.word == 0)
    return -1;
  const int s = static_cast<int>(node->value.word) - 1;
  return s < d->nsboxes_posted && d->shape.sid[s] == sid ? s : -1;
}

/* ---- Destructor, daemon, entry ---- */

void geost_destructor(void *block)
{
  auto *d = static_cast<geost_data *>(block);
  VREnv *env = d->vrenv;
  auto *api = env->dispatch_API_VOSTREL_H;
  for (size_mem &m : d->mem)
    if (m.mem != nullptr)
      api->pVR_free(m.mem);
  geost_parallel_free(env, d);
  if (d->shape_hash != nullptr)
    support<void (*)(sw_on_key *)>(env, &DISPATCH_TABLE_STRUCT_SUPPORT_H::pdispose_switch_on_key)(d->shape_hash);
  geost_free_regions(env, d);
  fixall_free(env, d);
  geost_cumul_free(env, d);
  geost_holes_free(env, d);
  geost_lh_free(env, d);
  geost_avoid_holes_free(env, d);
  geost_pallet_free(env, d);
  /* Slots N and N + 1 only borrow an object's list. */
  if (d->object.proc != nullptr)
    for (int o = 0; o < d->nobjects; o++)
      for (geost_proc *p = d->object.proc[o], *next; p != nullptr; p = next) {
        next = p->next;
        api->pVR_free(p);
      }
  if (d->refbase != nullptr)
    api->pVR_free_globrefs(d->refbase);
  api->pVR_free(d);
}

void geost_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global)
{
  auto *d = static_cast<geost_data *>(block);
  const int k = d->kdims, n = d->nobjects;
  global = deref(global);
  const TAGGED s = deref(fd_mutable_value(deref(arg(global, 1))));
  const long stamp = GetSmall(deref(arg(s, S_STAMP)));
  const bool same = stamp == d->stamp;
  if (!same) {
    if (!reload(env, d, s))
      return;
    d->stamp = stamp;
  }
  const long r = attr_ref - d->refbase;
  const int o = static_cast<int>(r / (2 * k + 4));
  const int slot = static_cast<int>(r % (2 * k + 4) / 2);
  if (o < n) {
    if (slot == 0) {
      d->prunedsid = 1;
      if (same && (d->opt & GEOST_VOLUME)) {
        refresh_cache(d, o * (k + 1));
        compute_minmax_vol_sid(env, d, o);
      }
    } else if (slot <= k) {
      d->pruneddim[slot - 1] = 1;
    }
    d->object.flags[o] |= GEOST_DIRTY;
  } else {
    for (int i = 0; i < d->ntargets; i++)
      d->object.flags[d->target[i]] |= GEOST_DIRTY;
  }
  const TAGGED status = deref(fd_mutable_value(deref(arg(global, ITEM_STATUS))));
  if (IsSmall(status) && (GetSmall(status) & FD_STATUS_QUEUED))
    return;
  fd_daemon_copy_state(env, w, &global);
  d->stamp++;
  fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_MINMAX));
}

void prolog_fd_geost_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  fd_init_profile(env);
  TAGGED handle;
  long stamp;
  int committed;
  worker *w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  TAGGED s = deref(w->term[0]);
  geost_data *d;
  bool first = false;
  if (IsVar(handle)) {
    TAGGED culprit;
    if (!proper_state(env, s, &culprit)) {
      fd_raise_domain_error(env, "geost_state", culprit, "geost", 4);
      return;
    }
    if (GetSmall(deref(arg(s, S_N))) == 0) {
      dvar_export_done(env, w, actions, FD_RUN_EXIT);
      return;
    }
    d = geost_post(env, w, handle);
    if (d == nullptr) {
      s = deref(w->term[0]);
      fd_raise_domain_error(env, "geost_state", s, "geost", 4);
      return;
    }
    fd_state_of(env)->gdata = d;
    attach_daemons(env, w, d);
    first = true;
  } else {
    d = static_cast<geost_data *>(fd_perm_data(handle));
    fd_state_of(env)->gdata = d;
  }
  s = deref(w->term[0]);
  /* A run that does not continue the block's last state (backtracking,
     or a failed run): everything read back, everything dirty. */
  if (!first && stamp != d->stamp) {
    if (!reload(env, d, s)) {
      dvar_export_done(env, w, actions, FD_RUN_FAIL);
      return;
    }
    for (int i = 0; i < d->ntargets; i++)
      d->object.flags[d->target[i]] |= GEOST_DIRTY;
    d->prunedsid = 1;
    for (int j = 0; j < d->kdims; j++)
      d->pruneddim[j] = 1;
  }
  if (d->opt & GEOST_VOLUME) {
    int64_t rest = 0;
    read_volume(arg(s, S_REST_VOLUME), &rest);
    d->rest_volume = rest;
  }
  if (!first && (d->opt & GEOST_PALLET_LOADING)) {
    /* The holes not covered in this State: a prefix of the list. */
    const TAGGED nh = deref(arg(s, S_NHOLES));
    const long v = IsSmall(nh) ? GetSmall(nh) : 0;
    d->pl.nholes = v < 0 ? 0 : v > d->pl.nholes_total ? d->pl.nholes_total : v;
  }
  const int old_ntargets = d->ntargets;
  bool ok = prepare_run(env, w, d);
  if (ok && first) {
    ok = first_restrictions(env, w, d);
    for (int o = 0; ok && o < d->nobjects; o++) {
      for (int dim = 0; dim < d->kdims; dim++)
        for (int j = 0; j < d->kdims; j++) {
          geost_minwit(d, o, dim)[j] = geost_xmin(d, o, j);
          geost_maxwit(d, o, dim)[j] = geost_xmax(d, o, j);
        }
      if (d->opt & GEOST_VOLUME)
        compute_minmax_vol_sid(env, d, o);
    }
  }
  fd_run_outcome code = FD_RUN_FAIL;
  const int reached = ok ? geost_propagate(env, d, w) : -1;
  if (reached >= 0)
    code = finish_run(env, w, d, old_ntargets, reached > 0);
  geost_free_regions(env, d);
  /* A failed run leaves no stamp that a State holds. */
  d->stamp = code == FD_RUN_FAIL ? -1 : stamp + 1;
  fd_global_done(env, w, actions, code);
}
