/* linear.cpp: the linear propagator, Σ Ci*Xi Op Rhs (see linear.h).
 *
 * Both variants run one algorithm, written once over the number type N:
 * long (single-word) or dword (multi-word, dword.h).  Per term j with
 * coefficient c: cmin[j] and cmax[j], the least and greatest value of
 * c*Xj, and interval[j] = cmax[j] - cmin[j] (0 exactly when Xj is
 * fixed).  The slacks F = rhs - Σ cmin and E = Σ cmax - rhs over the terms
 * not yet eliminated say how far the sum may still rise and fall; a term
 * whose interval exceeds F (E) can be narrowed by the =< (>=) side, and
 * when the widest term exceeds neither, no term does: a sum of up to 16
 * terms keeps that term, a longer one a max-heap of terms keyed by
 * interval.
 * Equations also reason about divisibility: the gcd of the unfixed
 * coefficients must divide rhs, and a term whose coefficient is not a
 * multiple of the others' gcd m has its bounds moved onto the solutions
 * of c*x ≡ rhs (mod m); the terms with an open bound sum to a multiple of
 * their own gcd, which the others' sum must then be able to complete.
 * The narrowing loop is sum_fixpoint of sum_bounds.h (shared with the
 * compact sum items) over this file's terms policy, linear_terms; the gcd
 * and congruence steps are that header's too.
 *
 * Block and stamps: the block (globals.h) holds the terms' references
 * (attribute, then variable), the sums and the per-term arrays.  Its
 * stamp is the stamp of the state for which F, E, rhs and the arrays are
 * current; daemons keep them current between runs and advance both
 * stamps together.  A run that finds another stamp (first run,
 * backtracking) rebuilds everything from the state's Rhs and Eliminated
 * and the first ntargets entries of target: only fixed terms are ever
 * moved behind ntargets, so after backtracking that prefix still holds
 * every term the older state had not eliminated.  rhs in the block is
 * always the right-hand side less every fixed term seen so far.
 *
 * Order within a run as in element.cpp: the block and the daemons are
 * made first (they may grow the heap), then the caches are filled, and
 * after dvar_pruning_settle_bounds no cache holds a heap cell.
 */
#include "linear.h"

#include <algorithm>
#include <cstdint>

#include "bounds.h"
#include "dvar.h"
#include "dword.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "globals.h"
#include "invariants.h"
#include "propagation.h"
#include "sum_bounds.h"

long long solve_gcd(long long a, long long b, long long m) { return solve_gcd_in(a, b, m); }

long solve_gcd_small(long a, long b, long m) { return solve_gcd_in(a, b, m); }

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }

enum { OP_LE = SUM_LE, OP_GE = SUM_GE, OP_EQ = SUM_EQ, OP_NE = 4, SINGLE_WORD = 8 };

/* ---- The two number types ----
   Single-word: plain longs; the posting side guarantees they never
   overflow and that every bound is finite.  Multi-word: dwords, whose sums
   set fd_overflow. */

inline void n_add(VREnv *, long *x, long y) { *x += y; }
inline void n_sub(VREnv *, long *x, long y) { *x -= y; }
inline int n_cmp(long x, long y) { return x < y ? -1 : x > y ? 1 : 0; }
inline int n_sign(long x) { return n_cmp(x, 0); }
inline long n_low(long x) { return x; }
inline void n_product(long c, TAGGED bound, long *z) { *z = c * GetSmall(bound); }
inline void n_read(TAGGED t, long *x) { *x = GetSmall(t); }
inline std::uint32_t n_mod(long x, std::uint32_t m)
{
  const long r = x % static_cast<long>(m);
  return static_cast<std::uint32_t>(r < 0 ? r + static_cast<long>(m) : r);
}
/* x / c exactly, when c divides x: the value or, beyond the small
   integers, false. */
inline bool n_quotient_small(VREnv *, long x, long c, long *q)
{
  *q = x / c;
  return *q >= SMALL_MIN && *q <= SMALL_MAX;
}
inline bool n_is_zero(long x) { return x == 0; }

inline void n_add(VREnv *env, dword *x, const dword &y) { add_ddd(env, x, &y, x); }
inline void n_sub(VREnv *env, dword *x, const dword &y) { sub_ddd(env, x, &y, x); }
inline int n_cmp(const dword &x, const dword &y) { return cmp_dd(&x, &y); }
inline int n_sign(const dword &x) { return sign_d(&x); }
inline void n_product(long c, TAGGED bound, dword *z) { mul_ltd(c, bound, z); }
inline void n_read(TAGGED t, dword *x) { add_ztd(t, x); }
inline std::uint32_t n_mod(const dword &x, std::uint32_t m) { return mod_duu(&x, m); }
inline bool n_quotient_small(VREnv *env, const dword &x, long c, dword *q)
{
  div_dldf(env, &x, c, q);
  return fits_small_d(q);
}
inline bool n_is_zero(const dword &x) { return sign_d(&x) == 0; }
inline long n_low(const dword &x) { return low_l(&x); }

template <typename N> struct num_traits;
template <> struct num_traits<long> {
  static constexpr bool multi = false;
};
template <> struct num_traits<dword> {
  static constexpr bool multi = true;
};

/* ---- The block ---- */

/* A term's coefficient: a small integer, or one boxed in a single word.
   A coefficient the posting merged from repeated terms of one variable
   may pass the small integers (268435455*X + 7*X); any within a word
   serves, short of -2^31, whose magnitude is no word: every product,
   gcd and congruence below is worked out in words of that size or
   wider, and the single-word variant's bound on its sums (|C| times a
   bound's magnitude among them) holds whatever C is. */
inline bool is_word_coefficient(TAGGED c)
{
  return IsSmall(c) || (IsStructure(c) && TagToSTR(c)[0] == BOX_INT1 &&
                        static_cast<std::int32_t>(TagToSTR(c)[1]) != INT32_MIN);
}

inline long word_coefficient(TAGGED c)
{
  return IsSmall(c) ? GetSmall(c) : static_cast<long>(static_cast<std::int32_t>(TagToSTR(c)[1]));
}

template <typename N, bool U = false> struct linear_data {
  daemon_frame frame;
  VREnv *vrenv;
  VR_globref refbase; /* 2n: attribute, variable per term */
  int op;
  long stamp;
  int units;    /* unfixed terms with |c| = 1 */
  int nonunits; /* the other unfixed terms */
  long gcdall;
  int gcd_unfixed; /* units + nonunits when gcd and gcdall were made, or -1 */
  int gcd_marked;  /* the one term whose gcd[j] may differ from 1, -1 for none, -2 for any */
  bool off_gcd;    /* with them: some unfixed term's gcd[j] exceeds gcdall */
  bool all_units; /* every coefficient 1 or -1 */
  int nvars;
  int ntargets;
  int overflow; /* a daemon met an overflow (multi-word) */
  int heapsize;
  int top; /* short sums: the widest term, or -1 when to be found again */
  N rhs, bige, bigf;
  unsigned run; /* counts the runs (and rebuilds) */
  int open_steps; /* products of open bounds tightened in this run */
  N *cmin, *cmax, *interval;
  dvar *dv;
  long *coeff, *abscoeff, *gcd;
  int *target, *heap, *vheap;
  unsigned *filled; /* filled[j] == run: dv[j] read from the domain in this run */
  int nfilled;      /* the terms filled in this run */
  int last_filled;  /* the last of them */
};

template <typename N> std::size_t block_bytes(int n)
{
  return sizeof(linear_data<N>) + static_cast<std::size_t>(n) * (3 * sizeof(N) + sizeof(dvar) + 3 * sizeof(long) +
                                                                  3 * sizeof(int) + sizeof(unsigned));
}

template <typename N, bool U> void linear_destructor(void *block)
{
  auto *d = static_cast<linear_data<N, U> *>(block);
  VREnv *env = d->vrenv;
  env->dispatch_API_VOSTREL_H->pVR_free_globrefs(d->refbase);
  env->dispatch_API_VOSTREL_H->pVR_free(d);
}

template <typename N, bool U> void linear_daemon_t(VREnv *env, worker *w, linear_data<N, U> *d, VR_globref attr_ref,
                                           TAGGED global);

void linear_daemon_single(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global)
{
  linear_daemon_t(env, w, static_cast<linear_data<long> *>(block), attr_ref, global);
}

void linear_daemon_multi(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global)
{
  linear_daemon_t(env, w, static_cast<linear_data<dword> *>(block), attr_ref, global);
}

void linear_daemon_unit3(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global)
{
  linear_daemon_t(env, w, static_cast<linear_data<long, true> *>(block), attr_ref, global);
}

/* The block of a new instance, from the state in register 0; daemons
   attached to every variable. */
template <typename N, bool U>
linear_data<N, U> *linear_post(VREnv *env, worker *w, TAGGED handle, long stamp, int n, int op)
{
  auto *d = static_cast<linear_data<N, U> *>(fd_perm_alloc(env, w, block_bytes<N>(n), handle));
  d->frame.destructor = &linear_destructor<N, U>;
  d->frame.daemon = num_traits<N>::multi ? &linear_daemon_multi : U ? &linear_daemon_unit3 : &linear_daemon_single;
  d->vrenv = env;
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(2 * n);
  d->op = op;
  d->stamp = stamp - 1;
  d->units = d->nonunits = 0;
  d->gcdall = 1;
  d->gcd_unfixed = -1;
  d->gcd_marked = -1;
  d->nvars = d->ntargets = n;
  d->all_units = true;
  d->overflow = 0;
  d->heapsize = 0;
  d->top = -1;
  char *p = reinterpret_cast<char *>(d + 1);
  d->cmin = reinterpret_cast<N *>(p);
  d->cmax = reinterpret_cast<N *>(p += n * sizeof(N));
  d->interval = reinterpret_cast<N *>(p += n * sizeof(N));
  d->dv = reinterpret_cast<dvar *>(p += n * sizeof(N));
  d->coeff = reinterpret_cast<long *>(p += n * sizeof(dvar));
  d->abscoeff = d->coeff + n;
  d->gcd = d->abscoeff + n;
  d->target = reinterpret_cast<int *>(d->gcd + n);
  d->heap = d->target + n;
  d->vheap = d->heap + n;
  d->filled = reinterpret_cast<unsigned *>(d->vheap + n);
  d->run = 0;
  TAGGED s = deref(w->term[0]);
  TAGGED list = deref(arg(s, 1));
  for (int i = 0; i < n; i++, list = deref(TagToLST(list)[1])) {
    const TAGGED t = deref(TagToLST(list)[0]);
    const long c = word_coefficient(deref(arg(t, 1)));
    d->coeff[i] = c;
    d->abscoeff[i] = c < 0 ? -c : c;
    if (d->abscoeff[i] != 1)
      d->all_units = false;
    d->gcd[i] = 1;
    d->refbase[2 * i + 1].term = deref(arg(t, 2));
    d->refbase[2 * i].term = arg(t, 3);
    d->target[i] = i;
    d->heap[i] = d->vheap[i] = i;
    d->filled[i] = 0;
  }
  /* The block holds the terms now. */
  TagToSTR(s)[1] = atom_nil;
  fd_state *fd = fd_state_of(env);
  const TAGGED list_functor = op == OP_NE ? fd->functor_val : fd->functor_minmax;
  for (int i = 0; i < n; i++) {
    dvar_init(&d->dv[i], d->refbase + 2 * i, d->refbase + 2 * i + 1);
    dvar_attach_daemon(env, w, &d->dv[i], d, w->term[1], list_functor);
  }
  return d;
}

/* ---- The widest term ----
   A long sum keeps a max-heap of its terms keyed by interval.  A short
   one keeps only the widest term, found again by a scan of the targets
   when that term itself narrows: a rebuild after backtracking then builds
   no heap, and a narrowing of any other term costs one comparison.  Any
   widest term serves: the narrowing loops stop only when it exceeds no
   slack, and then no term does. */

constexpr int SCAN_TERMS = 16;

template <typename N, bool U> bool scanned(const linear_data<N, U> *d) { return U || d->nvars <= SCAN_TERMS; }

template <typename N, bool U> void heap_swap(linear_data<N, U> *d, int a, int b)
{
  const int ja = d->heap[a], jb = d->heap[b];
  d->heap[a] = jb;
  d->vheap[jb] = a;
  d->heap[b] = ja;
  d->vheap[ja] = b;
}

template <typename N, bool U> void spheapify(linear_data<N, U> *d, int i)
{
  for (;;) {
    const int l = 2 * i + 1, r = l + 1;
    int top = i;
    if (l < d->heapsize && n_cmp(d->interval[d->heap[l]], d->interval[d->heap[top]]) > 0)
      top = l;
    if (r < d->heapsize && n_cmp(d->interval[d->heap[r]], d->interval[d->heap[top]]) > 0)
      top = r;
    if (top == i)
      return;
    heap_swap(d, i, top);
    i = top;
  }
}

/* Term j's interval changed: restore the heap order around it.  It
   usually shrinks; it grows only where the multi-word variant had taken
   an infinite product down to the exact product of its bound and a later
   change of the variable brings the infinity back. */
template <typename N, bool U> [[gnu::noinline]] void heap_sift(linear_data<N, U> *d, int j)
{
  int i = d->vheap[j];
  while (i > 0) {
    const int up = (i - 1) / 2;
    if (n_cmp(d->interval[d->heap[i]], d->interval[d->heap[up]]) <= 0)
      break;
    heap_swap(d, i, up);
    i = up;
  }
  spheapify(d, i);
}

/* The same for a short sum: the widest term is kept, or found again when
   it narrows itself. */
template <typename N, bool U> [[gnu::always_inline]] inline void heap_update(linear_data<N, U> *d, int j)
{
  if (!scanned(d))
    return heap_sift(d, j);
  if (j == d->top)
    d->top = -1;
  else if (d->top >= 0 && n_cmp(d->interval[j], d->interval[d->top]) > 0)
    d->top = j;
}

/* The widest term, or -1. */
template <typename N, bool U> [[gnu::noinline]] int scan_top(linear_data<N, U> *d)
{
  if (d->ntargets == 0)
    return -1;
  int top = d->target[0];
  for (int i = 1; i < d->ntargets; i++) {
    const int j = d->target[i];
    if (n_cmp(d->interval[j], d->interval[top]) > 0)
      top = j;
  }
  return d->top = top;
}

template <typename N, bool U> inline int heap_top(linear_data<N, U> *d)
{
  if (d->heapsize == 0)
    return -1;
  if (!scanned(d))
    return d->heap[0];
  return d->top >= 0 ? d->top : scan_top(d);
}

/* ---- Per-term quantities ---- */

template <typename N, bool U> void term_bounds(const linear_data<N, U> *d, int j, N *lo, N *hi)
{
  const dvar *x = &d->dv[j];
  const long c = d->coeff[j];
  n_product(c, c > 0 ? x->min : x->max, lo);
  n_product(c, c > 0 ? x->max : x->min, hi);
}

template <typename N, bool U> void count_unfixed(linear_data<N, U> *d, int j, int delta)
{
  if (U || d->abscoeff[j] == 1)
    d->units += delta;
  else
    d->nonunits += delta;
}

/* Plain words: term j's new bounds lo..hi (coefficient applied) into its
   cache, F and E; a term that became fixed leaves the unfixed counts
   (and, with fold, its value leaves rhs). */
template <typename N, bool U> [[gnu::always_inline]] inline void store_term_bounds(linear_data<N, U> *d, int j, long lo, long hi, bool fold)
{
  const bool was_fixed = d->interval[j] == 0;
  d->bigf -= lo - d->cmin[j];
  d->bige += hi - d->cmax[j];
  d->cmin[j] = lo;
  d->cmax[j] = hi;
  d->interval[j] = hi - lo;
  if (!was_fixed && hi == lo) {
    count_unfixed(d, j, -1);
    if (fold)
      d->rhs -= lo;
  }
}

/* Term j's cache changed: cmin, cmax, interval, F and E follow it; a term
   that became fixed leaves the unfixed counts (and, with fold, its value
   leaves rhs). */
template <typename N, bool U> [[gnu::always_inline]] inline void term_update(VREnv *env, linear_data<N, U> *d, int j, bool fold)
{
  if constexpr (!num_traits<N>::multi) {
    /* Plain words, read once: a store into the arrays would otherwise
       make each later use read them again. */
    const dvar *x = &d->dv[j];
    const long c = d->coeff[j];
    const long lo = c * GetSmall(c > 0 ? x->min : x->max), hi = c * GetSmall(c > 0 ? x->max : x->min);
    store_term_bounds(d, j, lo, hi, fold);
    return;
  }
  N lo, hi;
  term_bounds(d, j, &lo, &hi);
  const bool was_fixed = n_is_zero(d->interval[j]);
  N delta = lo;
  n_sub(env, &delta, d->cmin[j]);
  n_sub(env, &d->bigf, delta);
  delta = hi;
  n_sub(env, &delta, d->cmax[j]);
  n_add(env, &d->bige, delta);
  d->cmin[j] = lo;
  d->cmax[j] = hi;
  d->interval[j] = hi;
  n_sub(env, &d->interval[j], lo);
  if (!was_fixed && n_is_zero(d->interval[j])) {
    count_unfixed(d, j, -1);
    if (fold)
      n_sub(env, &d->rhs, lo);
  }
}

/* ---- Initialisation ---- */

/* Term j's cache, read from its domain once per run: a run reads only
   the terms it narrows (the sums already hold every term's bounds), and
   writes back only those it has read. */
template <typename N, bool U> [[gnu::always_inline]] inline void fill_term(linear_data<N, U> *d, int j)
{
  if (d->filled[j] != d->run) {
    dvar_init(&d->dv[j], d->refbase + 2 * j, d->refbase + 2 * j + 1);
    d->filled[j] = d->run;
    d->nfilled++;
    d->last_filled = j;
  }
}

/* scalar_product_init's full pass for plain words, with the sums and the
   arrays' bases held apart from the block (stores into the arrays would
   otherwise make each term read them all again), and its choices made
   once for the pass: Heap, whether the heap order is kept (a short sum's
   is never read); Compact, whether the fixed terms move behind the others
   (positions up to i only, as a run's end moves them); Units, whether
   every coefficient is 1 or -1 (every unfixed term a unit one).  The
   bounds alone are read, as a daemon reads them: most rebuilds (after
   backtracking) narrow no term, and a term that is narrowed reads its
   whole domain then (fill_term).  A short sum's widest term is found in
   the same pass, as scan_top would find it next: the first of the widest
   among the targets as they stand after the pass (none when compaction
   leaves none). */
template <bool Heap, bool Compact, bool Units, bool U> int words_pass(linear_data<long, U> *d)
{
  const long rhs0 = d->rhs;
  long low = 0, high = 0, rhs = rhs0, widest = -1;
  int unfixed = 0, units = 0, live = 0, top = -1;
  const int n = d->ntargets;
  int *const target = d->target;
  long *const cmin = d->cmin, *const cmax = d->cmax, *const interval = d->interval;
  const long *const coeff = d->coeff;
  dvar *const dv = d->dv;
  const VR_globref refbase = d->refbase;
  for (int i = 0; i < n; i++) {
    const int j = target[i];
    const TAGGED *dom = TagToSTR(fd_attribute_dom(deref(refbase[2 * j].term)));
    const TAGGED mn = deref(dom[FD_DOM_MIN]), mx = deref(dom[FD_DOM_MAX]);
    dv[j].min = mn;
    dv[j].max = mx;
    const long c = coeff[j];
    const long lo = c * GetSmall(c > 0 ? mn : mx), hi = c * GetSmall(c > 0 ? mx : mn);
    cmin[j] = lo;
    cmax[j] = hi;
    interval[j] = hi - lo;
    if constexpr (Heap) {
      d->heap[i] = j;
      d->vheap[j] = i;
    } else if (hi - lo > widest) {
      widest = hi - lo;
      top = j;
    }
    low += lo;
    high += hi;
    if (hi == lo) {
      rhs -= lo;
    } else {
      unfixed++;
      if constexpr (!Units)
        units += d->abscoeff[j] == 1;
      if constexpr (Compact) {
        target[i] = target[live];
        target[live++] = j;
      }
    }
  }
  d->bigf = rhs0 - low;
  d->bige = high - rhs0;
  d->rhs = rhs;
  d->units = Units ? unfixed : units;
  d->nonunits = Units ? 0 : unfixed - units;
  d->top = Compact && widest == 0 ? -1 : top;
  return live;
}

template <bool Compact, bool U> int words_pass_for(linear_data<long, U> *d)
{
  if (!scanned(d))
    return words_pass<true, Compact, false>(d);
  if (U || d->all_units)
    return words_pass<false, Compact, true>(d);
  return words_pass<false, Compact, false>(d);
}

/* full: the sums and per-term quantities are made anew from the terms'
   bounds.  compact (with full): the fixed terms are moved behind the
   others in the same pass, as the end of a run moves them. */
template <typename N, bool U> void scalar_product_init(VREnv *env, linear_data<N, U> *d, bool full, bool compact = false)
{
  d->run++;
  d->nfilled = 0;
  if (!full) {
    /* Plain words: the daemons folded every term they saw fixed. */
    if constexpr (!num_traits<N>::multi)
      return;
    for (int i = 0; i < d->ntargets; i++) {
      const int j = d->target[i];
      if (n_is_zero(d->interval[j]))
        n_sub(env, &d->rhs, d->cmin[j]);
    }
    return;
  }
  d->gcd_unfixed = -1;
  int live = 0;
  if constexpr (!num_traits<N>::multi) {
    live = compact ? words_pass_for<true>(d) : words_pass_for<false>(d);
  } else {
    d->bigf = d->rhs;
    d->bige = N{};
    n_sub(env, &d->bige, d->rhs);
    d->units = d->nonunits = 0;
    for (int i = 0; i < d->ntargets; i++) {
      const int j = d->target[i];
      /* The bounds alone, as a daemon reads them: most rebuilds (after
         backtracking) narrow no term, and a term that is narrowed reads its
         whole domain then (fill_term). */
      const TAGGED *dom = TagToSTR(fd_attribute_dom(deref(d->refbase[2 * j].term)));
      d->dv[j].min = deref(dom[FD_DOM_MIN]);
      d->dv[j].max = deref(dom[FD_DOM_MAX]);
      term_bounds(d, j, &d->cmin[j], &d->cmax[j]);
      d->interval[j] = d->cmax[j];
      n_sub(env, &d->interval[j], d->cmin[j]);
      d->heap[i] = j;
      d->vheap[j] = i;
      n_sub(env, &d->bigf, d->cmin[j]);
      n_add(env, &d->bige, d->cmax[j]);
      if (n_is_zero(d->interval[j])) {
        n_sub(env, &d->rhs, d->cmin[j]);
      } else {
        count_unfixed(d, j, 1);
        /* Positions up to i only: target[i] of a later step is still
           unread. */
        if (compact) {
          d->target[i] = d->target[live];
          d->target[live++] = j;
        }
      }
    }
  }
  d->heapsize = d->op == OP_NE ? 0 : d->ntargets;
  if (num_traits<N>::multi)
    d->top = -1;
  if (!scanned(d))
    for (int i = (d->heapsize - 2) / 2; i >= 0; i--)
      spheapify(d, i);
  if (compact)
    d->ntargets = live;
}

/* ---- Narrowing one term ---- */

/* Restricts term j's variable to lb..ub (plain integers; an end beyond
   the small integers leaves that side open) and brings its quantities up
   to date.  -1 on an empty domain. */
template <typename N, bool U> int restrict_term(VREnv *env, linear_data<N, U> *d, int j, long long lb, long long ub)
{
  const TAGGED lo = lb < SMALL_MIN ? atom_inf : lb > SMALL_MAX ? atom_sup : MakeSmall_checked(static_cast<long>(lb));
  const TAGGED hi = ub > SMALL_MAX ? atom_sup : ub < SMALL_MIN ? atom_inf : MakeSmall_checked(static_cast<long>(ub));
  if (lb > SMALL_MAX || ub < SMALL_MIN || lb > ub)
    return -1;
  fill_term(d, j);
  const int r = dvar_fix_interval_t(&d->dv[j], lo, hi);
  if (r < 0)
    return -1;
  if (r > 0) {
    term_update(env, d, j, true);
    heap_update(d, j);
  }
  return r;
}

/* The =< side on term j: c*x may rise at most by F. */
template <bool U> int scalar_product_le(VREnv *env, linear_data<long, U> *d, int j)
{
  if (d->bigf < 0)
    return -1;
  fill_term(d, j);
  const long c = d->coeff[j];
  const dvar *x = &d->dv[j];
  if (c > 0)
    return restrict_term(env, d, j, SMALL_MIN - 1LL, static_cast<long long>(GetSmall(x->min)) + d->bigf / c);
  return restrict_term(env, d, j, static_cast<long long>(GetSmall(x->max)) + d->bigf / c, SMALL_MAX + 1LL);
}

/* The >= side on term j: c*x may fall at most by E. */
template <bool U> int scalar_product_ge(VREnv *env, linear_data<long, U> *d, int j)
{
  if (d->bige < 0)
    return -1;
  fill_term(d, j);
  const long c = d->coeff[j];
  const dvar *x = &d->dv[j];
  if (c > 0)
    return restrict_term(env, d, j, static_cast<long long>(GetSmall(x->max)) - d->bige / c, SMALL_MAX + 1LL);
  return restrict_term(env, d, j, SMALL_MIN - 1LL, static_cast<long long>(GetSmall(x->min)) + d->bige / -c);
}

/* t mod m, 0 =< r < m, over all three words of t (mod_duu reads the low
   two). */
std::uint32_t floor_mod(const dword *t, std::uint32_t m)
{
  if (m == 1)
    return 0;
  const std::uint64_t low = dword_low64(t) % m;
  const std::uint64_t two64 = (UINT64_MAX % m + 1) % m;
  const std::int64_t top = t->infw % static_cast<std::int64_t>(m);
  const std::uint64_t high = static_cast<std::uint64_t>(top < 0 ? top + m : top);
  return static_cast<std::uint32_t>((high * two64 % m + low) % m);
}

/* Multi-word: the new bound q = (slack + own product) / c, rounded
   inwards.  Beyond the small integers on the side the domain satisfies
   anyway (an infinite bound), an equation whose other terms' bounds on
   that side are finite (t finite) has no value of x past the range: x
   ends at the range's end, and a value of another variable whose only
   partners lay past it loses its support (X #= -Y with Y in
   {-268435456, 3} is X = -3, Y = 3).  Otherwise the domain stays and the
   product becomes the exact product of q (never looser than before).  On
   the other side no small integer is left: overflow. */
int multi_narrow(VREnv *env, linear_data<dword> *d, int j, bool le)
{
  const dword &slack = le ? d->bigf : d->bige;
  if (sign_d(&slack) < 0)
    return -1;
  const long c = d->coeff[j];
  dword t, q;
  if (le)
    add_ddd(env, &slack, &d->cmin[j], &t); /* c*x =< F + cmin */
  else
    sub_ddd(env, &d->cmax[j], &slack, &t); /* c*x >= cmax - E */
  if (fd_state_of(env)->fd_overflow)
    return -1;
  /* An upper bound on x when (le and c > 0) or (ge and c < 0). */
  const bool upper = le == (c > 0);
  if (upper)
    div_dldf(env, &t, c, &q);
  else
    div_dldc(env, &t, c, &q);
  if (fits_small_d(&q)) {
    const long v = low_l(&q);
    return upper ? restrict_term(env, d, j, SMALL_MIN - 1LL, v) : restrict_term(env, d, j, v, SMALL_MAX + 1LL);
  }
  if (upper ? sign_d(&q) < 0 : sign_d(&q) > 0) {
    fd_state_of(env)->fd_overflow = 1;
    return -1;
  }
  if (d->op == OP_EQ && finite_d(&t)) {
    /* Unless the other side's bound passes the same end: then x has no
       value within the range at all, an overflow. */
    dword t2, q2;
    if (le)
      sub_ddd(env, &d->cmax[j], &d->bige, &t2); /* c*x >= cmax - E */
    else
      add_ddd(env, &d->bigf, &d->cmin[j], &t2); /* c*x =< F + cmin */
    if (!upper)
      div_dldf(env, &t2, c, &q2);
    else
      div_dldc(env, &t2, c, &q2);
    if (fd_state_of(env)->fd_overflow)
      return -1;
    if (finite_d(&t2) && !fits_small_d(&q2) && (upper ? sign_d(&q2) > 0 : sign_d(&q2) < 0)) {
      fd_state_of(env)->fd_overflow = 1;
      return -1;
    }
    return upper ? restrict_term(env, d, j, SMALL_MIN - 1LL, SMALL_MAX) : restrict_term(env, d, j, SMALL_MIN, SMALL_MAX + 1LL);
  }
  /* c*q: the multiple of c nearest t on the slack's side.  The
     remainder is t's own: the term's product on the other side may be an
     open bound's stand-in (2^64), no multiple of c, and a remainder
     taken from the slack would then leave a bound that is no multiple
     either, which the next round moves again by a unit or two, walking
     an open bound value by value. */
  const std::uint32_t m = static_cast<std::uint32_t>(d->abscoeff[j]);
  const std::uint32_t r = floor_mod(&t, m);
  dword exact;
  if (le)
    sub_dud(&t, r, &exact);
  else
    add_dud(&t, r == 0 ? 0 : m - r, &exact);
  dword &bound = le ? d->cmax[j] : d->cmin[j];
  if (le ? cmp_dd(&exact, &bound) >= 0 : cmp_dd(&exact, &bound) <= 0)
    return 0;
  /* The domain keeps its open bound; only the product beyond the range
     tightens, which lets the other terms narrow.  But two open terms
     whose strides do not fit the right-hand side (7*X + Y - 7*Z = 13
     with Y in 1..2) move each other's products by a stride a round, from
     the open bound's stand-in down: a walk without end.  So a run takes
     at most twice as many such steps as it has terms, then leaves the
     products as they are (sound: only pruning is lost; open_stride and
     the congruences see such an equation for what it is). */
  if (d->open_steps >= 2 * d->nvars)
    return 0;
  d->open_steps++;
  dword delta;
  if (le) {
    sub_ddd(env, &bound, &exact, &delta);
    sub_ddd(env, &d->bige, &delta, &d->bige);
  } else {
    sub_ddd(env, &exact, &bound, &delta);
    sub_ddd(env, &d->bigf, &delta, &d->bigf);
  }
  bound = exact;
  sub_ddd(env, &d->interval[j], &delta, &d->interval[j]);
  heap_update(d, j);
  return fd_state_of(env)->fd_overflow ? -1 : 1;
}

int scalar_product_le(VREnv *env, linear_data<dword> *d, int j) { return multi_narrow(env, d, j, true); }
int scalar_product_ge(VREnv *env, linear_data<dword> *d, int j) { return multi_narrow(env, d, j, false); }

/* ---- Divisibility ---- */

/* gcdall: the gcd of the unfixed coefficients; gcd[j]: that of the
   unfixed coefficients other than j's (1 wherever a unit coefficient
   makes every such gcd 1).  They depend on the set of unfixed terms
   alone, which only shrinks between two full rebuilds (a term once fixed
   stays so): the same count of unfixed terms is the same set, and the
   gcds made for it still hold. */
template <typename N, bool U> void compute_gcd(linear_data<N, U> *d);

template <typename N, bool U> void refresh_gcd(linear_data<N, U> *d)
{
  const int unfixed = d->units + d->nonunits;
  if (d->gcd_unfixed == unfixed)
    return;
  compute_gcd(d);
  d->gcd_unfixed = unfixed;
}

template <typename N, bool U> void compute_gcd(linear_data<N, U> *d)
{
  /* Every gcd[j] 1 first: gcd_marked says which may not be (a term's
     entry outside the targets is read only once it is a target again,
     after a rebuild, which makes the gcds anew before they count). */
  if (d->gcd_marked == -2)
    std::fill(d->gcd, d->gcd + d->nvars, 1L);
  else if (d->gcd_marked >= 0)
    d->gcd[d->gcd_marked] = 1;
  d->gcd_marked = -1;
  d->gcdall = 1;
  d->off_gcd = false;
  /* The counts are those of the unfixed targets. */
  if (invariant_checking) {
    int units = 0, nonunits = 0;
    for (int i = 0; i < d->ntargets; i++)
      if (!n_is_zero(d->interval[d->target[i]]))
        (d->abscoeff[d->target[i]] == 1 ? units : nonunits)++;
    INVARIANT((U ? units + nonunits : units) == d->units && (U ? 0 : nonunits) == d->nonunits);
  }
  if (d->nonunits == 0 || d->units >= 2)
    return;
  if (d->units == 1) {
    /* The gcd of the others, which is the unit's own: the walk ends once
       it is 1 and the unit is found.  From the last target: the unit
       term of V #= Σ Ci*Xi is the last one. */
    int unit = -1;
    long others = 0;
    for (int i = d->ntargets - 1; i >= 0 && (unit < 0 || others != 1); i--) {
      const int j = d->target[i];
      if (n_is_zero(d->interval[j]))
        continue;
      if (d->abscoeff[j] == 1)
        unit = j;
      else if (others != 1)
        others = fd_gcd(others, d->abscoeff[j]);
    }
    d->gcd[unit] = others;
    d->off_gcd = others > 1;
    if (others != 1)
      d->gcd_marked = unit;
    return;
  }
  d->gcd_marked = -2;
  /* gcd[j] holds the gcd of the coefficients before j until the others'
     is known; 1 for a term alone. */
  d->gcdall = gcd_of_others(
      d->ntargets, [d](int i) { return d->target[i]; }, [d](int j) { return d->abscoeff[j]; },
      [d](int j) { return !n_is_zero(d->interval[j]); }, d->gcd, [d](int j, long m, long all) {
        d->gcd[j] = m == 0 ? 1 : m;
        if (m > all)
          d->off_gcd = true;
      });
}

template <typename N, bool U> bool gcd_divides_rhs(const linear_data<N, U> *d)
{
  return d->gcdall <= 1 || n_mod(d->rhs, static_cast<std::uint32_t>(d->gcdall)) == 0;
}

/* The congruence step on term j (finite bounds, m = gcd[j] > gcdall):
   the bounds move onto the nearest solutions of c*x ≡ rhs (mod m); -1
   when none is left, else the narrowing result. */
template <typename N, bool U> int congruence(VREnv *env, linear_data<N, U> *d, int j)
{
  const long m = d->gcd[j];
  fill_term(d, j);
  long nlo, nhi;
  if (!congruence_bounds(d->coeff[j], n_mod(d->rhs, static_cast<std::uint32_t>(m)), m, d->gcdall,
                         GetSmall(d->dv[j].min), GetSmall(d->dv[j].max), &nlo, &nhi))
    return -1;
  return restrict_term(env, d, j, nlo, nhi);
}

/* The congruence step on the first unfixed term with finite bounds whose
   coefficient is no multiple of the others' gcd: -1 when it fails, 1
   when it narrowed, 0 when no term narrows (gcd and gcdall current). */
template <typename N, bool U> int congruences(VREnv *env, linear_data<N, U> *d)
{
  /* No unfixed term is off the others' gcd (the usual case: a unit
     term among coefficients of gcd 1): no term to look at. */
  if (d->units > 1 || !d->off_gcd)
    return 0;
  for (int i = 0; i < d->ntargets; i++) {
    const int k = d->target[i];
    if (d->gcd[k] <= d->gcdall || n_is_zero(d->interval[k]))
      continue;
    fill_term(d, k);
    const dvar *x = &d->dv[k];
    if (!IsSmall(x->min) || !IsSmall(x->max))
      continue;
    const int r = congruence(env, d, k);
    if (r != 0)
      return r < 0 ? -1 : 1;
  }
  return 0;
}

/* The open terms' stride (multi-word only: open bounds need it).  The
   terms with an open bound (W) and their coefficients' gcd g: their sum u
   is a multiple of g, and u = rhs less the other terms' sum, within
   [Σ_W cmax - E, F + Σ_W cmin] (the open products cancel out, exactly).
   When that interval holds no multiple of g there is no solution, and
   the bounds turns would only walk the open terms' bounds towards the
   range's end a stride a round (6*X - Y - 6*Z + W = 0 with X unbounded,
   Z in inf..6, Y in 2..3, W in 5..6).  -1 then, else 0. */
int open_stride(VREnv *env, linear_data<dword> *d)
{
  long g = 0;
  dword lo = d->bige, hi = d->bigf;
  sub_zdd(&lo, &lo); /* -E */
  for (int i = 0; i < d->ntargets; i++) {
    const int j = d->target[i];
    if (n_is_zero(d->interval[j]))
      continue;
    fill_term(d, j);
    if (IsSmall(d->dv[j].min) && IsSmall(d->dv[j].max))
      continue;
    g = fd_gcd(g, d->abscoeff[j]);
    add_ddd(env, &lo, &d->cmax[j], &lo);
    add_ddd(env, &hi, &d->cmin[j], &hi);
  }
  if (g <= 1 || fd_state_of(env)->fd_overflow)
    return 0;
  const std::uint32_t r = floor_mod(&lo, static_cast<std::uint32_t>(g));
  dword first;
  add_dud(&lo, r == 0 ? 0 : static_cast<std::uint32_t>(g) - r, &first);
  return cmp_dd(&first, &hi) > 0 ? -1 : 0;
}

template <typename N, bool U> int open_stride(VREnv *, linear_data<N, U> *) { return 0; }

/* ---- One run ---- */

/* Every 64 rounds of an equation's turns: the poll for pending work (0:
   stop, requeued) and the divisibility again (-1: no solution); else 1. */
template <typename N, bool U> [[gnu::noinline]] int eq_checkpoint(VREnv *env, worker *w, linear_data<N, U> *d)
{
  if (fd_events_pending(w) && fd_requeue_running(env, w))
    return 0;
  if (open_stride(env, d) < 0)
    return -1;
  if (!U && d->units <= 1 && d->nonunits > 0) {
    refresh_gcd(d);
    if (!gcd_divides_rhs(d) || congruences(env, d) < 0)
      return -1;
  }
  return 1;
}

/* The block as the terms policy of sum_fixpoint (sum_bounds.h): the
   widest term is the one to narrow (no term is wider than a slack once
   it is not), the narrowings are the variant's, and the divisibility
   looks at the gcds only when a narrowing has changed what they read. */
template <int OP, typename N, bool U> struct linear_terms {
  VREnv *env;
  worker *w;
  linear_data<N, U> *d;
  bool gcd_fresh; /* gcd and gcdall checked since the last narrowing */

  bool broken() const
  {
    return (OP != OP_GE && n_sign(d->bigf) < 0) || (OP != OP_LE && n_sign(d->bige) < 0);
  }
  int pick() { return heap_top(d); }
  bool over_f(int j) const { return n_cmp(d->interval[j], d->bigf) > 0; }
  bool over_e(int j) const { return n_cmp(d->interval[j], d->bige) > 0; }
  int narrow_le(int j) { return scalar_product_le(env, d, j); }
  int narrow_ge(int j) { return scalar_product_ge(env, d, j); }
  /* The =< side first; the >= side when that moved nothing. */
  [[gnu::always_inline]] int narrow(int j)
  {
    int r = 0;
    if (over_f(j))
      r = narrow_le(j);
    if (r == 0 && over_e(j))
      r = narrow_ge(j);
    return r;
  }
  void moved() { gcd_fresh = false; }
  /* An equation's divisibility first: it needs no fixpoint, and the
     bounds turns would otherwise run to theirs before the failure
     shows. */
  int start()
  {
    gcd_fresh = false;
    if constexpr (OP == OP_EQ) {
      if (!U && d->units <= 1 && d->nonunits > 0) {
        refresh_gcd(d);
        if (!gcd_divides_rhs(d))
          return -1;
        gcd_fresh = true;
      }
      if (open_stride(env, d) < 0)
        return -1;
    }
    return 0;
  }
  int divisibility()
  {
    /* Unit coefficients: the gcds are 1, and no term is off its
       congruence. */
    if constexpr (U)
      return 0;
    /* Unchanged since the check above when nothing was narrowed. */
    if (!gcd_fresh) {
      refresh_gcd(d);
      if (!gcd_divides_rhs(d))
        return -1;
    }
    gcd_fresh = false;
    return d->units <= 1 ? congruences(env, d) : 0;
  }
  int checkpoint(unsigned rounds) { return (rounds & 63) != 0 ? 1 : eq_checkpoint(env, w, d); }
};

/* The narrowings of block d under Op to their fixpoint; the run's
   outcome. */
template <int OP, typename N, bool U>
[[gnu::always_inline]] inline fd_run_outcome prune(VREnv *env, worker *w, linear_data<N, U> *d)
{
  linear_terms<OP, N, U> t{env, w, d, false};
  const sum_fixpoint_result r = sum_fixpoint<OP>(t);
  if (r != SUM_DONE)
    return r == SUM_FAIL ? FD_RUN_FAIL : FD_RUN_GO_ON;
  if constexpr (OP == OP_LE)
    return n_sign(d->bige) <= 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
  else if constexpr (OP == OP_GE)
    return n_sign(d->bigf) <= 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
  else
    return n_sign(d->bigf) == 0 && n_sign(d->bige) == 0 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

template <typename N, bool U> fd_run_outcome prune_ne(VREnv *env, worker *w, linear_data<N, U> *d)
{
  const int unfixed = d->units + d->nonunits;
  if (unfixed == 0)
    return n_is_zero(d->rhs) ? FD_RUN_FAIL : FD_RUN_EXIT;
  refresh_gcd(d);
  if (!gcd_divides_rhs(d))
    return FD_RUN_EXIT;
  if (unfixed > 1)
    return FD_RUN_GO_ON;
  for (int i = 0; i < d->ntargets; i++) {
    const int j = d->target[i];
    if (n_is_zero(d->interval[j]))
      continue;
    N q;
    if (n_mod(d->rhs, static_cast<std::uint32_t>(d->abscoeff[j])) == 0 &&
        n_quotient_small(env, d->rhs, d->coeff[j], &q)) {
      const TAGGED v = MakeSmall_checked(static_cast<long>(n_low(q)));
      fill_term(d, j);
      if (dvar_prune_interval_t(env, &d->dv[j], v, v, w) < 0)
        return FD_RUN_FAIL;
    }
    return FD_RUN_EXIT;
  }
  return FD_RUN_EXIT;
}

/* ---- Compaction and write-back ---- */

/* A boxed integer of `digits` 32-bit digits (least significant first) on
   the heap; the first three argument registers are kept. */
TAGGED make_box(VREnv *env, worker *w, const std::uint32_t *digit, int digits)
{
  fd_heap_room(env, w, digits + 2, 3);
  TAGGED *p = w->global_top;
  const TAGGED header = digits == 1 ? BOX_INT1 : BOX_INT2;
  p[0] = header;
  for (int i = 0; i < digits; i++)
    p[1 + i] = digit[i];
  p[1 + digits] = header;
  w->global_top = p + digits + 2;
  return MakeSTR(p);
}

/* The residual right-hand side as an integer term, or 0 beyond 64 bits. */
[[gnu::always_inline]] inline TAGGED rhs_term(VREnv *env, worker *w, long rhs)
{
  if (rhs >= SMALL_MIN && rhs <= SMALL_MAX)
    return MakeSmall_checked(rhs);
  const std::uint32_t digit = static_cast<std::uint32_t>(rhs);
  return make_box(env, w, &digit, 1);
}

TAGGED rhs_term(VREnv *env, worker *w, const dword &rhs)
{
  if (fits_small_d(&rhs))
    return MakeSmall_checked(low_l(&rhs));
  const std::int32_t lsw = static_cast<std::int32_t>(rhs.lsw), msw = static_cast<std::int32_t>(rhs.msw);
  const std::int32_t lsw_sign = lsw < 0 ? -1 : 0, msw_sign = msw < 0 ? -1 : 0;
  const std::uint32_t digits[2] = {rhs.lsw, rhs.msw};
  if (rhs.infw == lsw_sign && msw == lsw_sign)
    return make_box(env, w, digits, 1);
  if (rhs.infw == msw_sign)
    return make_box(env, w, digits, 2);
  return 0;
}

/* The right-hand side from the state: the multi-word variant reads up to
   two digits; anything longer is an overflow. */
bool read_rhs(VREnv *env, TAGGED t, long *rhs)
{
  (void)env;
  *rhs = IsSmall(t) ? GetSmall(t) : static_cast<std::int32_t>(TagToSTR(t)[1]);
  return true;
}

bool read_rhs(VREnv *env, TAGGED t, dword *rhs)
{
  if (!IsSmall(t) && TagToSTR(t)[0] != BOX_INT1 && TagToSTR(t)[0] != BOX_INT2) {
    fd_state_of(env)->fd_overflow = 1;
    return false;
  }
  add_ztd(t, rhs);
  return true;
}

/* One run of the block d (variant N, shape U) on the state in register 0;
   its outcome. */
template <typename N, bool U>
[[gnu::always_inline]] inline fd_run_outcome linear_run(VREnv *env, worker *w, linear_data<N, U> *d, long stamp, int op)
{
  TAGGED s;
  fd_state_of(env)->gdata = d;
  if (d->overflow) {
    fd_state_of(env)->fd_overflow = 1;
    return FD_RUN_FAIL;
  }
  s = deref(w->term[0]);
  if (op == OP_NE || d->stamp != stamp) {
    if (!read_rhs(env, deref(arg(s, 3)), &d->rhs))
      return FD_RUN_FAIL;
    d->ntargets = d->nvars - static_cast<int>(GetSmall(deref(arg(s, 4))));
    scalar_product_init(env, d, true);
  } else {
    scalar_product_init(env, d, false);
  }
  d->stamp = stamp + 1;
  if (fd_state_of(env)->fd_overflow)
    return FD_RUN_FAIL;
  fd_run_outcome code;
  if constexpr (num_traits<N>::multi)
    d->open_steps = 0;
  switch (op) {
  case OP_LE: code = prune<OP_LE>(env, w, d); break;
  case OP_GE: code = prune<OP_GE>(env, w, d); break;
  case OP_EQ: code = prune<OP_EQ>(env, w, d); break;
  default: code = prune_ne(env, w, d); break;
  }
  if (code == FD_RUN_FAIL || fd_state_of(env)->fd_overflow)
    return FD_RUN_FAIL;
  /* Compaction: write back the changed domains, move the fixed terms
     behind the others (in the pass that exports: a move writes only
     positions up to i, which the pass has read, so it exports in the
     order of the targets as they were).  With no fixed term among the
     targets (the unfixed counts cover them all) nothing moves, and a run
     that filled at most one term writes back that one alone: a term
     filled from outside the targets is a fixed one, unchanged (a change
     would have emptied it and failed the run), so it writes nothing. */
  int live = d->ntargets;
  if (d->nfilled <= 1 && d->units + d->nonunits == d->ntargets) {
    if (d->nfilled == 1) {
      dvar_pruning_settle_bounds(env, w, &d->dv[d->last_filled]);
      dvar_export_changed(env, w, &d->dv[d->last_filled]);
    }
  } else {
    for (int i = 0; i < d->ntargets; i++)
      if (d->filled[d->target[i]] == d->run)
        dvar_pruning_settle_bounds(env, w, &d->dv[d->target[i]]);
    live = 0;
    for (int i = 0; i < d->ntargets; i++) {
      const int j = d->target[i];
      if (d->filled[j] == d->run)
        dvar_export_changed(env, w, &d->dv[j]);
      if (!n_is_zero(d->interval[j])) {
        d->target[i] = d->target[live];
        d->target[live++] = j;
      }
    }
    d->ntargets = live;
  }
  /* c*x - c*y = 0: the two variables are one. */
  if (op == OP_EQ && code == FD_RUN_GO_ON && live == 2 && n_is_zero(d->rhs) && d->coeff[d->target[0]] == -d->coeff[d->target[1]]) {
    dvar_export_equal(env, w, &d->dv[d->target[0]], &d->dv[d->target[1]]);
    code = FD_RUN_EXIT;
  }
  const TAGGED rhs = rhs_term(env, w, d->rhs);
  if (rhs == 0) {
    fd_state_of(env)->fd_overflow = 1;
    return FD_RUN_FAIL;
  }
  s = deref(w->term[0]);
  TagToSTR(s)[3] = rhs;
  TagToSTR(s)[4] = MakeSmall_checked(d->nvars - d->ntargets);
  return code;
}

/* Whether the terms t(C, X, A) of the list are three, each C 1 or -1. */
bool unit3_terms(TAGGED list)
{
  int n = 0;
  for (; IsList(list); list = deref(TagToLST(list)[1]), n++) {
    const TAGGED c = deref(arg(deref(TagToLST(list)[0]), 1));
    if (n == 3 || (c != MakeSmall_checked(1) && c != MakeSmall_checked(-1)))
      return false;
  }
  return n == 3;
}

/* linear_run of a three-unit block, a function of its own: the general
   runs keep linear_run inline, and their prunings with it. */
[[gnu::noinline]] fd_run_outcome unit3_run(VREnv *env, worker *w, void *block, long stamp, int op)
{
  return linear_run(env, w, static_cast<linear_data<long, true> *>(block), stamp, op);
}

/* One run of variant N on the state in register 0; its outcome.  A
   single-word sum of three terms with unit coefficients, other than \=,
   runs as the shape unit3 (see linear_data), which its block keeps. */
template <typename N>
[[gnu::always_inline]] inline fd_run_outcome fd_linear_filter(VREnv *env, worker *w, TAGGED handle, long stamp)
{
  const TAGGED s = deref(w->term[0]);
  const int op = static_cast<int>(GetSmall(deref(arg(s, 2))) & 7);
  if (op < OP_LE || op > OP_NE)
    return FD_RUN_FAIL;
  if (IsVar(handle)) {
    const long n = fd_list_length(deref(arg(s, 1)));
    if (n <= 0)
      return FD_RUN_FAIL; /* the posting side never posts an empty sum */
    if constexpr (!num_traits<N>::multi)
      if (op != OP_NE && unit3_terms(deref(arg(s, 1))))
        return unit3_run(env, w, linear_post<N, true>(env, w, handle, stamp, 3, op), stamp, op);
    return linear_run(env, w, linear_post<N, false>(env, w, handle, stamp, static_cast<int>(n), op), stamp, op);
  }
  void *block = fd_perm_data(handle);
  if constexpr (!num_traits<N>::multi)
    if (static_cast<daemon_frame *>(block)->daemon == &linear_daemon_unit3)
      return unit3_run(env, w, block, stamp, op);
  return linear_run(env, w, static_cast<linear_data<N, false> *>(block), stamp, op);
}

/* Whether a run on the block as it stands (the sums, heap and counts
   current) could do anything: narrow a bound (a term wider than a
   slack, or a slack below 0), narrow by divisibility or fail by it, make
   a pair of variables one, or find the constraint decided. */
template <typename N, bool U> bool run_may_act(linear_data<N, U> *d)
{
  const int unfixed = d->units + d->nonunits;
  if (unfixed == 0)
    return true;
  const int top = heap_top(d);
  if (d->op != OP_GE && ((top >= 0 && n_cmp(d->interval[top], d->bigf) > 0) || n_sign(d->bigf) < 0 ||
                         (d->op == OP_LE && n_sign(d->bige) <= 0)))
    return true;
  if (d->op != OP_LE && ((top >= 0 && n_cmp(d->interval[top], d->bige) > 0) || n_sign(d->bige) < 0 ||
                         (d->op == OP_GE && n_sign(d->bigf) <= 0)))
    return true;
  if (d->op != OP_EQ)
    return false;
  if (unfixed <= 2)
    return true;
  if (!U && d->units <= 1 && d->nonunits > 0) {
    refresh_gcd(d);
    if (!gcd_divides_rhs(d))
      return true;
    if (d->off_gcd)
      for (int i = 0; i < d->ntargets; i++)
        if (d->gcd[d->target[i]] > d->gcdall)
          return true;
  }
  return false;
}

/* A daemon that finds the block behind the state (backtracking took the
   state back past the block's last update) rebuilds the block from the
   state, as a run would, and queues the constraint only when a run could
   act on it: after backtracking, most changes leave the constraint at its
   fixpoint.  The fixed terms are folded into rhs and moved behind the
   others but the state keeps its Rhs and Eliminated: a rebuild from it
   folds the same terms again, and the prefix of target that it reads
   holds the same terms.  Single-word blocks only (no overflow to
   report); \= always runs in full anyway. */
template <typename N, bool U> bool daemon_rebuild(VREnv *env, worker *w, linear_data<N, U> *d, TAGGED *global)
{
  if (num_traits<N>::multi || d->op == OP_NE)
    return false;
  const TAGGED s = fd_daemon_copy_state(env, w, global);
  d->stamp = GetSmall(deref(arg(s, 6)));
  read_rhs(env, deref(arg(s, 3)), &d->rhs);
  d->ntargets = d->nvars - static_cast<int>(GetSmall(deref(arg(s, 4))));
  scalar_product_init(env, d, true, true);
  if (run_may_act(d))
    fd_enqueue_global(env, w, *global, fd_at_tail(FD_QUEUE_MINMAX));
  return true;
}

/* The daemon: brings term j's quantities up to date and queues the
   constraint only when a pruning may now be possible. */
template <typename N, bool U> void linear_daemon_t(VREnv *env, worker *w, linear_data<N, U> *d, VR_globref attr_ref,
                                           TAGGED global)
{
  const TAGGED s = deref(fd_mutable_value(deref(arg(global, 1))));
  if (GetSmall(deref(arg(s, 6))) != d->stamp || d->overflow) {
    if (d->overflow || !daemon_rebuild(env, w, d, &global))
      fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_MINMAX));
    return;
  }
  const int j = static_cast<int>((attr_ref - d->refbase) / 2);
  /* Only the bounds are read: the next run reads the whole domain of a
     term it narrows (fill_term). */
  const TAGGED *dom = TagToSTR(fd_attribute_dom(deref(attr_ref->term)));
  d->dv[j].min = deref(dom[FD_DOM_MIN]);
  d->dv[j].max = deref(dom[FD_DOM_MAX]);
  N lo, hi;
  term_bounds(d, j, &lo, &hi);
  if (n_cmp(lo, d->cmin[j]) == 0 && n_cmp(hi, d->cmax[j]) == 0)
    return;
  /* The Stamp advances: in place when the state is younger than the
     newest choicepoint (fd_daemon_copy_state's test; two of three daemon
     calls that change a block here), else on a copy of the state. */
  if (TagToSTR(s) >= w->global_uncond) {
    d->stamp++;
    TagToSTR(s)[6] = MakeSmall_checked(d->stamp);
  } else {
    const TAGGED s2 = fd_daemon_copy_state(env, w, &global);
    d->stamp = GetSmall(deref(arg(s2, 6)));
  }
  if constexpr (num_traits<N>::multi) {
    fd_state *fd = fd_state_of(env);
    const VR_BOOL saved = fd->fd_overflow;
    fd->fd_overflow = 0;
    term_update(env, d, j, false);
    if (fd->fd_overflow) {
      d->overflow = 1;
      fd->fd_overflow = saved;
      fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_MINMAX));
      return;
    }
    fd->fd_overflow = saved;
  } else {
    /* term_update's, with lo and hi at hand: plain words never
       overflow.  A term fixed here leaves rhs at once, as the next run
       would fold it. */
    store_term_bounds(d, j, lo, hi, true);
  }
  const int unfixed = d->units + d->nonunits;
  bool wake = unfixed == 0;
  /* An equation's divisibility reasoning may also apply where no slack
     is exceeded: when j's own bounds may now lie off its congruence
     (gcd[j] from the last run: the unfixed terms are the same), or when
     j became fixed, which changes rhs and the others' gcds. */
  if (!U && d->op == OP_EQ && d->units <= 1 && d->nonunits > 0 &&
      (d->gcd[j] > d->gcdall || n_is_zero(d->interval[j])))
    wake = true;
  if (d->op == OP_NE) {
    wake = unfixed <= 1;
  } else {
    heap_update(d, j);
    const int top = heap_top(d);
    if (top >= 0 && d->op != OP_GE && n_cmp(d->interval[top], d->bigf) > 0)
      wake = true;
    if (top >= 0 && d->op != OP_LE && n_cmp(d->interval[top], d->bige) > 0)
      wake = true;
  }
  if (wake)
    fd_enqueue_global(env, w, global, fd_at_tail(FD_QUEUE_MINMAX));
}

/* Whether s has the shape the arithmetic front end gives it:
   linear(Terms, Flags, Rhs, Fixed, Handle, Stamp), Terms t(C, X, XA) with
   C an integer of one word, Rhs an integer of at most two digits. */
bool proper_state(VREnv *env, TAGGED s)
{
  fd_state *fd = fd_state_of(env);
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != 6 || !IsSmall(deref(arg(s, 2))) || !IsSmall(deref(arg(s, 4))) ||
      fd_proper_list_length(arg(s, 1)) < 0)
    return false;
  const TAGGED rhs = deref(arg(s, 3));
  if (!IsSmall(rhs) && !(IsStructure(rhs) && (TagToSTR(rhs)[0] == BOX_INT1 || TagToSTR(rhs)[0] == BOX_INT2)))
    return false;
  for (TAGGED l = deref(arg(s, 1)); IsList(l); l = deref(TagToLST(l)[1])) {
    const TAGGED t = deref(TagToLST(l)[0]);
    if (!IsStructure(t) || Arity(*TagToSTR(t)) != 3 || !is_word_coefficient(deref(arg(t, 1))))
      return false;
    const TAGGED x = deref(arg(t, 2));
    if (!(IsVar(x) || IsSmall(x)) || !fd_is_attribute(fd, arg(t, 3)))
      return false;
  }
  return true;
}

} // namespace

void prolog_fd_linear_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  TAGGED handle;
  long stamp;
  int committed;
  worker *w = fd_run_begin(env, new_state, &handle, &stamp, &committed);
  if (IsVar(handle) && !proper_state(env, deref(w->term[0]))) {
    fd_refuse_state(env, w->term[0]);
    return;
  }
  const long flags = GetSmall(deref(arg(deref(w->term[0]), 2)));
  const fd_run_outcome code = (flags & SINGLE_WORD) ? fd_linear_filter<long>(env, w, handle, stamp)
                                                    : fd_linear_filter<dword>(env, w, handle, stamp);
  fd_global_done(env, w, actions, code);
}

void linear_daemon(VREnv *env, worker *w, void *block, VR_globref attr_ref, TAGGED global)
{
  /* Both variants' blocks start alike up to the daemon: the daemon slot
     itself says which variant the block is. */
  static_cast<daemon_frame *>(block)->daemon(env, w, block, attr_ref, global);
}

/* ---- The posting side's choice of variant ----
   The posting side reads every term's bounds to choose the variant and,
   for an equation with one open term, again once that term is closed: in
   one call here, not a walk over the terms in Prolog, on every posting of
   a model set up anew at each restart of a search. */

namespace {

bool add_checked(long long *acc, long long x) { return !__builtin_add_overflow(*acc, x, acc); }

} // namespace

long prolog_fd_linear_variant_vrenv_multi_vr(VREnv *env, VR_term_ref terms_, VR_term_ref rhs_, VR_term_ref open_,
                                             VR_term_ref lo_, VR_term_ref hi_)
{
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  const TAGGED rt = deref(slot(w, rhs_));
  if (!IsSmall(rt))
    return -1;
  const long long rhs = GetSmall(rt);
  long long s = rhs < 0 ? -rhs : rhs;
  bool single = true;
  int open_terms = 0;
  TAGGED open = 0;
  long long lo = 0, hi = 0;
  TAGGED l = deref(slot(w, terms_));
  for (; IsList(l); l = deref(TagToLST(l)[1])) {
    const TAGGED t = deref(TagToLST(l)[0]);
    if (!IsStructure(t) || Arity(*TagToSTR(t)) != 3 || !IsSmall(deref(arg(t, 1))) || !fd_is_attribute(fd, arg(t, 3)))
      return -1;
    const long long c = GetSmall(deref(arg(t, 1)));
    const TAGGED *dom = TagToSTR(fd_attribute_dom(deref(arg(t, 3))));
    const TAGGED mn = deref(dom[FD_DOM_MIN]), mx = deref(dom[FD_DOM_MAX]);
    if (!IsSmall(mn) || !IsSmall(mx)) {
      single = false;
      open_terms++;
      open = t;
      continue;
    }
    const long long a = GetSmall(mn), b = GetSmall(mx);
    if (single) {
      /* Each product is below 2^57: the sum stops growing at 2^30. */
      const long long m = std::max(a < 0 ? -a : a, b < 0 ? -b : b);
      s += (c < 0 ? -c : c) * m;
      single = s < LINEAR_SINGLE_WORD_LIMIT;
    }
    if (!add_checked(&lo, c * (c > 0 ? a : b)) || !add_checked(&hi, c * (c > 0 ? b : a)))
      return -1;
  }
  if (l != atom_nil)
    return -1;
  if (single)
    return 8;
  if (open_terms != 1)
    return 0;
  /* One open term: the others' range, for the caller to close it with. */
  if (lo < SMALL_MIN || lo > SMALL_MAX || hi < SMALL_MIN || hi > SMALL_MAX)
    return -1;
  if (!fd_cunify(env, w, slot(w, open_), open) ||
      !fd_cunify(env, w, slot(w, lo_), MakeSmall_checked(static_cast<VR_INTEGER>(lo))) ||
      !fd_cunify(env, w, slot(w, hi_), MakeSmall_checked(static_cast<VR_INTEGER>(hi))))
    return -1;
  return 1;
}
