/* abs_difference.cpp: |X - Y + C| = Z as a compact item (see
 * abs_difference.h).
 *
 * A run reads X's and Y's domains into masks from their least values, and
 * walks Z's values within the absolute values of X - Y + C's bounds.  For
 * each z, Y's mask shifted by z - C and by -z - C meets X's where x - y + C
 * is z or -z: z is kept when either meets it, and those x are kept, and
 * X's mask shifted back gives the y kept.  The values kept each have a
 * whole solution, so one pass is the domain-consistent fixpoint.  Then
 * each changed side is told its values, the item and the side read again
 * from argument register 0 before each tell, since a tell may move the
 * heap; the tells do not wake the item itself.
 */
#include "abs_difference.h"

#include <cstdint>

#include "difference.h"
#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fdsets.h"
#include "invariants.h"
#include "item_kinds.h"
#include "post_results.h"
#include "propagation.h"
#include "telling.h"

namespace {

/* Item arguments (1-based); Status and Ent where every kind keeps them. */
enum { A_X = 1, A_Y = 2, A_Z = 5, A_C = 6, A_SOURCE = 10 };
static_assert(FD_ITEM_STATUS == 3 && FD_ITEM_ENT == 4 && A_SOURCE == FD_SUM_ITEM_ARITY);

/* The widest side a mask holds. */
constexpr std::int64_t MASK_BITS = 64;

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }


/* m moved s places up (down for s < 0), the bits moved past either end
   gone. */
template <typename M> [[gnu::always_inline]] inline M shifted(M m, long s)
{
  constexpr long n = 8 * sizeof(M);
  if (s >= n || s <= -n)
    return 0;
  return s >= 0 ? m << s : m >> -s;
}

/* The bits lo..hi (0 <= lo <= hi < 64). */
inline std::uint64_t bits(long lo, long hi) { return (~std::uint64_t{0} >> (63 - (hi - lo))) << lo; }

/* A side as a run reads it: its least value, its values as a mask from
   there (its bounds span at most 64 values), and whether it is a
   variable. */
struct side {
  long base;
  std::uint64_t mask;
  bool var;
};

/* The finite set d (every bound a small integer) as a mask from base. */
std::uint64_t mask_of(TAGGED d, long base)
{
  std::uint64_t m = 0;
  for (; !fd_is_empty(d); d = fd_rest(d)) {
    const TAGGED iv = fd_first_interval(d);
    m |= bits(GetSmall(fd_interval_min(iv)) - base, GetSmall(fd_interval_max(iv)) - base);
  }
  return m;
}

/* Side t (dereferenced) of the item: false where a variable's bounds span
   more than a mask holds, which posting rules out. */
bool read_side(const fd_state *fd, TAGGED t, side *s)
{
  s->var = IsVar(t);
  if (!s->var) {
    s->base = GetSmall(t);
    s->mask = 1;
    return true;
  }
  TAGGED attr, dm;
  const TAGGED *dom = fd_item_var_dom(fd, t, &attr, &dm);
  const TAGGED lo = fd_deref_word(dom[FD_DOM_MIN]), hi = fd_deref_word(dom[FD_DOM_MAX]);
  if (!IsSmall(lo) || !IsSmall(hi) || GetSmall(hi) - GetSmall(lo) >= MASK_BITS)
    return false;
  s->base = GetSmall(lo);
  const TAGGED set = fd_deref_word(dom[FD_DOM_SET]);
  s->mask = fd_is_empty(fd_rest(set)) ? bits(0, GetSmall(hi) - s->base) : mask_of(set, s->base);
  return true;
}

/* Tells side i of the item in register 0 the values of the n masks m
   from base, mask j from base + 64*j (a subset of its domain as the run
   read it, one value at least): false when the variable has none of them
   left (two sides one variable, the other's tell first). */
bool tell_masks(VREnv *env, worker *w, int i, long base, const std::uint64_t *m, int n)
{
  const TAGGED t = deref(arg(deref(w->term[0]), i));
  if (!IsVar(t)) {
    const long d = GetSmall(t) - base;
    return d >= 0 && d < n * MASK_BITS && (m[d >> 6] >> (d & 63) & 1) != 0;
  }
  FDCONS cons;
  fdcons_init(&cons);
  long first = 0, last = -1;
  int runs = 0;
  for (int j = 0; j < n; j++)
    for (std::uint64_t r = m[j]; r != 0;) {
      const long a = __builtin_ctzll(r);
      const std::uint64_t up = ~(r >> a); /* zeros where the run of ones goes on */
      const long b = up == 0 ? 63 : a + __builtin_ctzll(up) - 1;
      const long lo = base + 64 * j + a, hi = base + 64 * j + b;
      runs += runs == 0 || lo != last + 1;
      if (runs == 1)
        first = lo;
      last = hi;
      fdcons_add_interval(env, &cons, w, MakeSmall_checked(lo), MakeSmall_checked(hi));
      r &= b >= 63 ? 0 : ~std::uint64_t{0} << (b + 1);
    }
  dvar dv;
  dvar_init_ix(&dv, fd_var_attribute(env, w, t), t);
  const int r = runs == 1 ? dvar_fix_interval_t(&dv, MakeSmall_checked(first), MakeSmall_checked(last))
                          : dvar_fix_set(env, &dv, cons.head, w);
  if (r < 0)
    return false;
  if (r > 0)
    dvar_export_ix(env, w, &dv, deref(arg(deref(w->term[0]), FD_ITEM_ENT)));
  return true;
}

enum outcome { RUN_DONE, RUN_ENTAILED, RUN_FAIL };

/* X and Y one variable: |C| = Z whatever its value. */
outcome same_sides(VREnv *env, worker *w, long c)
{
  const long v = c < 0 ? -c : c;
  const TAGGED z = deref(arg(deref(w->term[0]), A_Z));
  if (!IsVar(z))
    return GetSmall(z) == v ? RUN_ENTAILED : RUN_FAIL;
  dvar dv;
  dvar_init_ix(&dv, fd_var_attribute(env, w, z), z);
  const int r = dvar_fix_interval_t(&dv, MakeSmall_checked(v), MakeSmall_checked(v));
  if (r < 0)
    return RUN_FAIL;
  if (r > 0)
    dvar_export_ix(env, w, &dv, deref(arg(deref(w->term[0]), FD_ITEM_ENT)));
  return RUN_ENTAILED;
}

/* One pass over Z's values within alo..ahi (z's value, or the intervals
   of zset): the x and y kept in *nx and *ny (within X's and Y's masks),
   the z kept in nz from alo; answers how many z are kept. */
template <typename M>
long pass(const side &sx, const side &sy, long c, TAGGED z, TAGGED zset, long alo, long ahi, M *nx, M *ny,
          std::uint64_t *nz)
{
  const M mx = static_cast<M>(sx.mask), my = static_cast<M>(sy.mask);
  /* x = y - C + z puts y's bit at x's for the shift up + z, and the
     shift down - z for x = y - C - z; y = x + C -+ z shifts X's back. */
  const long up = sy.base - c - sx.base, back = sx.base + c - sy.base;
  M kx = 0, ky = 0;
  long kept = 0;
  long lo = 0, hi = -1;
  TAGGED d = zset;
  if (zset == 0) {
    lo = hi = GetSmall(z);
    if (lo < alo || lo > ahi)
      return 0;
  }
  for (;;) {
    for (long zv = lo; zv <= hi; zv++) {
      const M found = (shifted(my, up + zv) | shifted(my, up - zv)) & mx;
      if (found == 0)
        continue;
      kx |= found;
      ky |= shifted(mx, back - zv) | shifted(mx, back + zv);
      nz[(zv - alo) >> 6] |= std::uint64_t{1} << ((zv - alo) & 63);
      kept++;
    }
    if (d == 0 || fd_is_empty(d))
      break;
    const TAGGED iv = fd_first_interval(d);
    d = fd_rest(d);
    const TAGGED l = fd_interval_min(iv), h = fd_interval_max(iv);
    if (IsSmall(l) && GetSmall(l) > ahi)
      break;
    lo = IsSmall(l) && GetSmall(l) > alo ? GetSmall(l) : alo;
    hi = IsSmall(h) && GetSmall(h) < ahi ? GetSmall(h) : ahi;
  }
  *nx = kx;
  *ny = ky & my;
  return kept;
}

outcome run(VREnv *env, worker *w)
{
  const fd_state *fd = fd_state_of(env);
  const TAGGED item = deref(w->term[0]);
  const TAGGED x = deref(arg(item, A_X)), y = deref(arg(item, A_Y)), z = deref(arg(item, A_Z));
  const long c = GetSmall(arg(item, A_C));
  if (IsVar(x) && x == y)
    return same_sides(env, w, c);
  side sx, sy;
  if (!read_side(fd, x, &sx) || !read_side(fd, y, &sy)) [[unlikely]]
    return RUN_DONE;
  const long xhi = sx.base + 63 - __builtin_clzll(sx.mask), yhi = sy.base + 63 - __builtin_clzll(sy.mask);
  /* x - y + C's bounds, within the range since posting, and the least and
     greatest absolute value between them. */
  const long dlo = sx.base - yhi + c, dhi = xhi - sy.base + c;
  const long alo = dlo > 0 ? dlo : dhi < 0 ? -dhi : 0, ahi = dhi > -dlo ? dhi : -dlo;
  /* Z's values within alo..ahi: an integer's, or a variable's intervals. */
  TAGGED zset;
  long zsize;
  if (IsVar(z)) {
    TAGGED attr, dm;
    const TAGGED *dom = fd_item_var_dom(fd, z, &attr, &dm);
    zset = fd_deref_word(dom[FD_DOM_SET]);
    const TAGGED size = fd_deref_word(dom[FD_DOM_SIZE]);
    zsize = IsSmall(size) ? GetSmall(size) : -1;
  } else {
    zset = 0;
    zsize = 1;
  }
  /* Sides whose bounds span 32 values or fewer (the usual ones) in 32-bit
     masks, whose shifts cost this build one instruction. */
  std::uint64_t nx, ny;
  /* The z kept, as masks from alo (ahi - alo is below 128: x - y spans
     less than 128 values). */
  std::uint64_t nz[2] = {0, 0};
  long kept;
  if ((sx.mask | sy.mask) >> 32 == 0) {
    std::uint32_t nx32, ny32;
    kept = pass<std::uint32_t>(sx, sy, c, z, zset, alo, ahi, &nx32, &ny32, nz);
    nx = nx32;
    ny = ny32;
  } else {
    kept = pass<std::uint64_t>(sx, sy, c, z, zset, alo, ahi, &nx, &ny, nz);
  }
  if (kept == 0)
    return RUN_FAIL;
  if (sx.var && nx != sx.mask && !tell_masks(env, w, A_X, sx.base, &nx, 1))
    return RUN_FAIL;
  if (sy.var && ny != sy.mask && !tell_masks(env, w, A_Y, sy.base, &ny, 1))
    return RUN_FAIL;
  if (zsize != kept && !tell_masks(env, w, A_Z, alo, nz, 2))
    return RUN_FAIL;
  const bool x_fixed = (nx & (nx - 1)) == 0, y_fixed = (ny & (ny - 1)) == 0;
  return x_fixed && y_fixed ? RUN_ENTAILED : RUN_DONE;
}

} // namespace

long prolog_fd_post_abs_difference_vrenv_multi_vr(VREnv *env, VR_term_ref x_, VR_term_ref y_, VR_term_ref c_,
                                                  VR_term_ref z_, VR_term_ref source_)
{
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  TAGGED x = deref(slot(w, x_)), y = deref(slot(w, y_)), z = deref(slot(w, z_));
  const TAGGED c = deref(slot(w, c_));
  if (!IsSmall(c) || !(IsVar(x) || IsSmall(x)) || !(IsVar(y) || IsSmall(y)) || !(IsVar(z) || IsSmall(z)) ||
      (IsVar(x) && (x == y || x == z)) || (IsVar(y) && y == z) || (!IsVar(x) && !IsVar(y)))
    return FD_POST_ABS_DECLINED;
  /* X's and Y's bounds: finite, each within a mask's span. */
  long lo[2], hi[2];
  const TAGGED sides[2] = {x, y};
  for (int i = 0; i < 2; i++) {
    const TAGGED t = sides[i];
    if (IsSmall(t)) {
      lo[i] = hi[i] = GetSmall(t);
      continue;
    }
    const TAGGED attr = fd_var_attribute(env, w, t);
    if (attr == 0)
      return FD_POST_ABS_DECLINED;
    const TAGGED *dom = TagToSTR(fd_attribute_dom(attr));
    const TAGGED l = deref(dom[FD_DOM_MIN]), h = deref(dom[FD_DOM_MAX]);
    if (!IsSmall(l) || !IsSmall(h) || GetSmall(h) - GetSmall(l) >= MASK_BITS)
      return FD_POST_ABS_DECLINED;
    lo[i] = GetSmall(l);
    hi[i] = GetSmall(h);
  }
  /* X - Y + C and its absolute value within the range. */
  const std::int64_t dlo = std::int64_t{lo[0]} - hi[1] + GetSmall(c), dhi = std::int64_t{hi[0]} - lo[1] + GetSmall(c);
  if (dlo < -std::int64_t{SMALL_MAX} || dhi > SMALL_MAX)
    return FD_POST_ABS_DECLINED;
  const long alo = dlo > 0 ? dlo : dhi < 0 ? -dhi : 0, ahi = dhi > -dlo ? dhi : -dlo;
  if (IsSmall(z) && GetSmall(z) < 0)
    return FD_POST_ABS_DECLINED;

  constexpr long ROOM = 14 + 3 * 13 + FD_FRESH_ATTRIBUTE_ROOM;
  if (w->heap_warn - w->global_top < ROOM) {
    fd_heap_room(env, w, ROOM);
    x = deref(slot(w, x_));
    y = deref(slot(w, y_));
    z = deref(slot(w, z_));
  }
  /* A new Z takes the absolute values' bounds at once. */
  TAGGED az = 0;
  if (IsVar(z)) {
    az = fd_check_argument(env, w, z, MakeSmall_checked(alo), MakeSmall_checked(ahi),
                           fd_interval_size(MakeSmall_checked(alo), MakeSmall_checked(ahi)));
    z = deref(slot(w, z_));
  }
  fd->constraints++;
  TAGGED *h = w->global_top;
  w->global_top = h + 14;
  fd_queue0_item_head(h, fd->functor_abs_difference);
  h[4] = x;
  h[5] = y;
  h[6] = MakeSTR(h);
  h[7] = PointerToTerm(h + 7);
  h[8] = z;
  h[9] = c;
  h[10] = MakeSmall_checked(0);
  h[11] = MakeSmall_checked(0);
  h[12] = MakeSmall_checked(0);
  h[13] = deref(slot(w, source_));
  const TAGGED item = MakeSTR(h + 3);
  INVARIANT(fd_is_sum_arity(fd_item_arity(item)));
  const TAGGED attrs[3] = {IsVar(x) ? fd_var_attribute(env, w, x) : 0, IsVar(y) ? fd_var_attribute(env, w, y) : 0,
                           az};
  for (const TAGGED a : attrs)
    if (a != 0)
      fd_link_element(env, w, TagToSTR(fd_last_attribute(a))[FD_ATTR_LISTS], FD_LISTS_DOM, item);
  fd_queue0_first_run(env, w, item);
  return FD_POST_QUEUED;
}

ix_result fd_run_abs_difference(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  fd->resumptions++;
  w->numstack_end = nullptr;
  const outcome o = run(env, w);
  return fd_queue0_run_result(env, w, o == RUN_FAIL ? -1 : o == RUN_ENTAILED ? 1 : 0);
}
