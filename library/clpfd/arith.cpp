/* arith.cpp: what the nonlinear arithmetic propagators share (arith.h):
 * the data block and its destructor, the frame of a run, the divisor's
 * set-up, and arithmetic on extended integers and unions of intervals.
 *
 * Order within a run, as for every native global constraint: the block is
 * allocated (which may grow the heap) before the caches are filled; the
 * caches are refilled from the global references at every run, so nothing
 * the collector moves is read from the block; every pruned cache is done
 * (no heap cells left in it) before the first write-back; the block is
 * disposed of only after its caches were last used.
 */
#include "arith.h"

#include <algorithm>

#include "bounds.h"
#include "fd_checks.h"
#include "fdsets.h"
#include "globals.h"

#include <cstddef>

/* The propagation loop reaches a daemon through the block's first words. */
static_assert(offsetof(arith_data, destructor) == offsetof(daemon_frame, destructor));
static_assert(offsetof(arith_data, daemon) == offsetof(daemon_frame, daemon));

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline bool changed(const dvar *dv) { return (dv->flags & (DV_CHANGED | DV_MIN | DV_MAX)) != 0; }

/* The arity of a state of this shape. */
int state_arity(const arith_shape &shape)
{
  return (shape.flat ? 2 * shape.nvars : shape.nvars) + (shape.extra_pos != 0 ? 1 : 0) + 2;
}

/* The block of a new instance, its references filled from the state in
   register 0 as shape says. */
arith_data *arith_post(VREnv *env, worker *w, TAGGED handle, const arith_shape &shape)
{
  const int nvars = shape.nvars;
  const std::size_t bytes = sizeof(arith_data) + static_cast<std::size_t>(nvars) * sizeof(dvar);
  auto *d = static_cast<arith_data *>(fd_perm_alloc(env, w, bytes, handle));
  d->destructor = &arith_destructor;
  d->daemon = nullptr;
  d->vrenv = env;
  d->nrefs = 2 * nvars + (shape.extra_pos != 0 ? 1 : 0);
  d->dvar = reinterpret_cast<dvar *>(d + 1);
  d->refbase = env->dispatch_API_VOSTREL_H->pVR_alloc_globrefs(d->nrefs);
  const TAGGED s = deref(w->term[0]);
  for (int i = 0; i < nvars; i++) {
    VR_globref refs = d->refbase + 2 * i;
    if (shape.flat) {
      refs[1].term = deref(arg(s, shape.var_pos[i]));
      refs[0].term = arg(s, shape.var_pos[i] + 1);
    } else {
      fd_get_var_and_attr(arg(s, shape.var_pos[i]), refs);
    }
  }
  if (shape.extra_pos != 0)
    d->refbase[2 * nvars].term = deref(arg(s, shape.extra_pos));
  d->wide = static_cast<int>(Arity(*TagToSTR(s))) == state_arity(shape) + 1;
  return d;
}

/* Whether s has the shape the front ends give a state of this shape: the
   variables with their attributes where shape says, an FD set in the
   extra place, the mark 1 of an auxiliary's instance or nothing, then
   Handle and Stamp. */
bool proper_state(VREnv *env, TAGGED s, const arith_shape &shape)
{
  fd_state *fd = fd_state_of(env);
  const int arity = state_arity(shape);
  if (!IsStructure(s))
    return false;
  const int a = static_cast<int>(Arity(*TagToSTR(s)));
  if (a != arity && !(a == arity + 1 && deref(arg(s, arity - 1)) == MakeSmall_checked(1)))
    return false;
  for (int i = 0; i < shape.nvars; i++) {
    const int at = shape.var_pos[i];
    if (shape.flat) {
      const TAGGED x = deref(arg(s, at));
      if (!(IsVar(x) || IsSmall(x)) || !fd_is_attribute(fd, arg(s, at + 1)))
        return false;
    } else if (!fd_is_pair(fd, arg(s, at))) {
      return false;
    }
  }
  std::int64_t size;
  bool plain;
  return shape.extra_pos == 0 || fd_check_set(deref(arg(s, shape.extra_pos)), &size, &plain);
}

} // namespace

void arith_destructor(void *block)
{
  auto *d = static_cast<arith_data *>(block);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free_globrefs(d->refbase);
  d->vrenv->dispatch_API_VOSTREL_H->pVR_free(block);
}

arith_run arith_begin(VREnv *env, VR_term_ref new_state, const arith_shape &shape)
{
  TAGGED handle;
  int committed;
  worker *w = fd_static_run_begin(env, new_state, &handle, &committed);
  const bool made = IsVar(handle);
  fd_state *fd = fd_state_of(env);
  const bool built = fd->state_built != 0;
  fd->state_built = 0;
  if (made && !built && !proper_state(env, deref(w->term[0]), shape)) {
    fd_refuse_state(env, w->term[0]);
    return {w, nullptr, false};
  }
  auto *d = made ? arith_post(env, w, handle, shape) : static_cast<arith_data *>(fd_perm_data(handle));
  fd->gdata = d;
  for (int i = 0; i < shape.nvars; i++)
    dvar_init(&d->dvar[i], d->refbase + 2 * i, d->refbase + 2 * i + 1);
  return {w, d, made};
}

void arith_end(VREnv *env, arith_run &r, int nvars, fd_run_outcome code, VR_term_ref actions)
{
  worker *w = r.w;
  if (code != FD_RUN_FAIL) {
    for (int i = 0; i < nvars; i++) {
      dvar *dv = &r.d->dvar[i];
      if (changed(dv)) {
        dvar_pruning_done(env, w, dv);
        if (!(dv->flags & (DV_INTERVAL | DV_CHANGED)))
          dv->set = fd_localize(env, w, dvar_set(env, dv, w));
      }
    }
    for (int i = 0; i < nvars; i++)
      if (changed(&r.d->dvar[i]))
        dvar_export_do(env, w, &r.d->dvar[i]);
  }
  fd_global_done(env, w, actions, code);
}

bool plan_divmodrem(VREnv *env, arith_data *pdata, worker *w)
{
  for (int i = 0; i < 3; i++)
    dvar_init(&pdata->dvar[i], pdata->refbase + 2 * i, pdata->refbase + 2 * i + 1);
  const TAGGED zero = MakeSmall_checked(0);
  return dvar_prune_interval_t(env, &pdata->dvar[1], zero, zero, w) >= 0;
}

/* ---- Extended integers ---- */

ext arith_ext(TAGGED bound)
{
  if (IsSmall(bound))
    return GetSmall(bound);
  return bound == atom_inf ? -ARITH_INFINITY : ARITH_INFINITY;
}

TAGGED arith_bound(ext v) { return fd_from_order(std::clamp<ext>(v, FD_ORDER_INF, FD_ORDER_SUP)); }

ext arith_clip(ext lo, bool lo_open, ext hi, bool hi_open, bool low)
{
  if (lo > SMALL_MAX || hi < SMALL_MIN)
    return low ? lo : hi;
  if (low)
    return !lo_open && lo < SMALL_MIN ? SMALL_MIN : lo;
  return !hi_open && hi > SMALL_MAX ? SMALL_MAX : hi;
}

ext mag_mul(ext a, ext b)
{
  if (a == 0 || b == 0)
    return 0;
  if (a >= ARITH_INFINITY || b >= ARITH_INFINITY)
    return ARITH_INFINITY;
  return std::min(a * b, ARITH_INFINITY);
}

ext mag_add(ext a, ext b) { return std::min(a + b, ARITH_INFINITY); }

ext mag_div(ext a, ext b)
{
  if (a >= ARITH_INFINITY)
    return ARITH_INFINITY;
  if (b >= ARITH_INFINITY)
    return 0;
  return a / b;
}

arith_side arith_positive(Dvar dv)
{
  const ext lo = arith_ext(dv->min), hi = arith_ext(dv->max);
  if (hi < 1)
    return {false, 0, 0};
  return {true, std::max<ext>(lo, 1), hi};
}

arith_side arith_negative(Dvar dv)
{
  const ext lo = arith_ext(dv->min), hi = arith_ext(dv->max);
  if (lo > -1)
    return {false, 0, 0};
  return {true, std::max<ext>(-hi, 1), -lo};
}

bool arith_has_zero(Dvar dv) { return dvar_contains_value_t(dv, MakeSmall_checked(0)); }

/* ---- Restricting a variable ---- */

int arith_fix(VREnv *env, Dvar dv, TAGGED lo, TAGGED hi)
{
  if (lo == atom_sup || hi == atom_inf) {
    fd_state_of(env)->fd_overflow = 1;
    return -1;
  }
  return dvar_fix_interval_t(dv, lo, hi);
}

bool arith_wide_bounds(VREnv *env, Dvar dv, ext &lo, bool &lo_open, ext &hi, bool &hi_open)
{
  if (lo > SMALL_MAX || hi < SMALL_MIN) {
    const bool above = lo > SMALL_MAX;
    const TAGGED end = above ? dv->max : dv->min;
    if (end == (above ? atom_sup : atom_inf) && !(lo == hi && !lo_open && !hi_open)) {
      lo = above ? SMALL_MAX : -ARITH_INFINITY;
      hi = above ? ARITH_INFINITY : SMALL_MIN;
      (above ? hi_open : lo_open) = true;
      return true;
    }
    /* One value past the range (the operands fixed), or dv closed at
       the range's end: the overflow; closed within it: no value of dv is
       the part's. */
    if (end == (above ? atom_sup : atom_inf) || end == MakeSmall_checked(above ? SMALL_MAX : SMALL_MIN))
      fd_state_of(env)->fd_overflow = 1;
    return false;
  }
  if (!hi_open && hi > SMALL_MAX) {
    if (dv->max == atom_sup) {
      hi = ARITH_INFINITY;
      hi_open = true;
    } else if (dv->max == MakeSmall_checked(SMALL_MAX)) {
      fd_state_of(env)->fd_overflow = 1;
      return false;
    }
  }
  if (!lo_open && lo < SMALL_MIN) {
    if (dv->min == atom_inf) {
      lo = -ARITH_INFINITY;
      lo_open = true;
    } else if (dv->min == MakeSmall_checked(SMALL_MIN)) {
      fd_state_of(env)->fd_overflow = 1;
      return false;
    }
  }
  return true;
}

int arith_restrict(VREnv *env, worker *w, Dvar dv, arith_pieces &p, bool wide)
{
  /* An auxiliary's pieces past the range (one may stand beside others
     within it) are values its part has: they keep dv's open end open (a
     piece from the range's end to the infinity, which holds the end
     itself too), or are the overflow where dv was closed at the range's
     end (arith_wide_bounds). */
  if (wide) {
    bool above = false, below = false;
    /* One value, past the range: the overflow (arith_wide_bounds). */
    if (p.n == 1 && p.lo[0] == p.hi[0] && (p.lo[0] > SMALL_MAX || p.lo[0] < SMALL_MIN)) {
      ext lo = p.lo[0], hi = p.hi[0];
      bool lo_open = false, hi_open = false;
      arith_wide_bounds(env, dv, lo, lo_open, hi, hi_open);
      return -1;
    }
    for (int i = 0; i < p.n; i++) {
      if (p.lo[i] > p.hi[i])
        continue;
      if (p.hi[i] > SMALL_MAX && p.hi[i] < ARITH_INFINITY)
        above = true;
      if (p.lo[i] < SMALL_MIN && p.lo[i] > -ARITH_INFINITY)
        below = true;
    }
    if ((above || below) && p.n < 15) {
      ext lo = below ? SMALL_MIN - 1 : 0, hi = above ? SMALL_MAX + 1 : 0;
      bool lo_open = false, hi_open = false;
      if (!arith_wide_bounds(env, dv, lo, lo_open, hi, hi_open))
        return -1;
      if (hi_open)
        p.add(SMALL_MAX, ARITH_INFINITY);
      if (lo_open)
        p.add(-ARITH_INFINITY, SMALL_MIN);
      /* A piece past an end where dv is closed within the range holds
         none of dv's values: not the overflow below. */
      for (int i = 0; i < p.n; i++)
        if (p.hi[i] < ARITH_INFINITY && p.lo[i] > -ARITH_INFINITY && (p.lo[i] > SMALL_MAX || p.hi[i] < SMALL_MIN))
          p.hi[i] = p.lo[i] - 1;
    }
  }
  /* Sorted by lower end, empty pieces dropped, overlapping or adjacent
     ones merged.  A piece wholly past the range holds no value a domain
     holds and goes; a finite end past it is the range's end (only an
     infinite end is open).  When every piece goes, the values were there
     and cannot be represented: an overflow. */
  int idx[16], n = 0;
  bool past = false;
  for (int i = 0; i < p.n; i++) {
    if (p.lo[i] > p.hi[i])
      continue;
    if (p.lo[i] > SMALL_MAX || p.hi[i] < SMALL_MIN) {
      past = true;
      continue;
    }
    p.lo[i] = arith_clip(p.lo[i], p.lo[i] <= -ARITH_INFINITY, p.hi[i], p.hi[i] >= ARITH_INFINITY, true);
    p.hi[i] = arith_clip(p.lo[i], p.lo[i] <= -ARITH_INFINITY, p.hi[i], p.hi[i] >= ARITH_INFINITY, false);
    idx[n++] = i;
  }
  if (n == 0) {
    if (past)
      fd_state_of(env)->fd_overflow = 1;
    return -1;
  }
  std::sort(idx, idx + n, [&p](int a, int b) { return p.lo[a] < p.lo[b]; });
  ext lo[16], hi[16];
  int m = 0;
  for (int k = 0; k < n; k++) {
    const int i = idx[k];
    if (m > 0 && p.lo[i] <= hi[m - 1] + 1) {
      hi[m - 1] = std::max(hi[m - 1], p.hi[i]);
    } else {
      lo[m] = p.lo[i];
      hi[m] = p.hi[i];
      m++;
    }
  }
  int result = arith_fix(env, dv, arith_bound(lo[0]), arith_bound(hi[m - 1]));
  if (result < 0)
    return -1;
  for (int k = 0; k + 1 < m; k++) {
    const ext glo = std::max<ext>(hi[k] + 1, SMALL_MIN), ghi = std::min<ext>(lo[k + 1] - 1, SMALL_MAX);
    if (glo > ghi)
      continue;
    const int r = dvar_prune_interval_t(env, dv, MakeSmall_checked(static_cast<VR_INTEGER>(glo)),
                                        MakeSmall_checked(static_cast<VR_INTEGER>(ghi)), w);
    if (r < 0)
      return -1;
    result |= r;
  }
  return result;
}
