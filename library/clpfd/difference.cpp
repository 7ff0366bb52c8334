/* difference.cpp: the binary difference constraints X =< Y + C, X = Y + C
 * and X \= Y + C as compact native items (see difference.h).
 *
 * A run prunes as the two indexicals of the library's old definitions did,
 * one direction after the other, with their arithmetic: a bound beyond the
 * small integers saturates to inf or sup, and a saturated bound on the
 * open side prunes nothing; an equation's shifted set keeps to the range
 * (fd_lsh), its values moved past it gone, and is an overflow, not a
 * failure, when every value of the other side moved past it.  The run reads the item again from argument register 0
 * after each write-back, since a tell may move the heap; the sides' domains
 * are read afresh then too.  Nothing here allocates on the heap but the
 * tells, posting (whose room is made first) and an overflow's culprit.
 *
 * Posting checks its arguments, reduces >= to =< and = with C 0 to a
 * unification (left to the caller), makes the variables domain variables,
 * builds the item and links it; it opens a propagation context only when
 * there is something to run, so that posting X \= Y + C between two
 * unfixed variables costs the item and its two links and nothing more.
 */
#include "difference.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "bounds.h"
#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fdsets.h"
#include "invariants.h"
#include "post_results.h"
#include "propagation.h"
#include "telling.h"

namespace {

/* Item arguments (1-based); a reified item has X, Y, Status, Ent and C
   where a difference item has them. */
enum { D_X = 1, D_Y = 2, D_STATUS = FD_ITEM_STATUS, D_ENT = FD_ITEM_ENT, D_C = 5, D_SOURCE = 6 };
enum { R_B = 6, R_NEG = 7, R_SOURCE = 8 };
static_assert(D_SOURCE == FD_DIFFERENCE_ITEM_ARITY && R_SOURCE == FD_REIFIED_DIFFERENCE_ITEM_ARITY);

enum op_kind { OP_LE, OP_EQ, OP_NE };

/* Outcomes of the pruning step. */
enum step { STEP_DONE, STEP_ENTAILED, STEP_FAIL, STEP_OVERFLOW };

constexpr TAGGED atom_eq = MakeAtom(atom_equal_enum);

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }

op_kind kind_of(const fd_state *fd, TAGGED item)
{
  const TAGGED f = *TagToSTR(item);
  return f == fd->functor_diff_le ? OP_LE : f == fd->functor_diff_eq ? OP_EQ : OP_NE;
}

inline unsigned status_of(TAGGED item)
{
  return static_cast<unsigned>(GetSmall(fd_mutable_value(arg(item, D_STATUS))));
}

/* b + k for a bound word b: saturated when b is infinite or the sum leaves
   the small integers. */
inline TAGGED shifted(TAGGED b, std::int64_t k)
{
  return IsSmall(b) ? fd_from_order(static_cast<std::int64_t>(GetSmall(b)) + k) : b;
}

/* shifted for a small-integer shift (eliminate's C or -C): the sum of
   two such fits 32 bits. */
inline TAGGED shifted_small(TAGGED b, std::int32_t k)
{
  if (!IsSmall(b))
    return b;
  const std::int32_t v = GetSmall(b) + k;
  return v <= FD_ORDER_INF ? atom_inf : v >= FD_ORDER_SUP ? atom_sup : MakeSmall_checked(v);
}

/* The view of side t (a domain variable or an integer); true for a
   variable, whose changes must be written back. */
bool view(VREnv *env, dvar *dv, TAGGED t)
{
  t = deref(t);
  if (IsVar(t)) {
    const TAGGED attr = fd_var_attribute(env, t);
    if (attr != 0) {
      dvar_init_ix(dv, attr, t);
      return true;
    }
    dvar_init_temp(dv, atom_inf, atom_sup);
    return false;
  }
  dvar_init_temp(dv, t, t);
  return false;
}

inline bool fixed(const dvar &dv) { return dv.min == dv.max; }

/* The domain of side t as an FD set (an integer's on the number stack). */
TAGGED set_of(VREnv *env, worker *w, TAGGED t)
{
  t = deref(t);
  if (!IsVar(t))
    return fd_interval(env, w, t, t);
  return deref(arg(fd_attribute_dom(fd_var_attribute(env, w, t)), FD_DOM_SET));
}

/* The item's Ent, which its own tells do not wake. */
inline TAGGED own_ent(worker *w) { return deref(arg(deref(w->term[0]), D_ENT)); }

/* Writes back a change r (-1 empty) of a variable's view. */
bool written(VREnv *env, worker *w, dvar *dv, bool var, int r)
{
  if (r < 0)
    return false;
  if (r > 0 && var)
    dvar_export_ix(env, w, dv, own_ent(w));
  return true;
}

/* dv within lo..hi as an indexical's interval tell: -2 an overflow. */
int narrow(dvar *dv, TAGGED lo, TAGGED hi)
{
  if (lo == hi && !IsSmall(lo))
    return -2;
  return dvar_fix_interval_t(dv, lo, hi);
}

/* dv within the set s as an indexical's set tell: -2 an overflow. */
int narrow_to_set(VREnv *env, worker *w, dvar *dv, TAGGED s)
{
  if (fd_is_empty(s))
    return -1;
  if (fd_is_empty(fd_rest(s)))
    return narrow(dv, fd_min(s), fd_interval_max(fd_first_interval(s)));
  return dvar_fix_set(env, dv, fd_localize(env, w, s), w);
}

/* fd_member for a finite set (every bound a small integer, as small
   integers the words compare as their values): the intervals ascend, so
   the first that ends at v or later decides. */
inline bool finite_member(TAGGED v, TAGGED d)
{
  const auto key = static_cast<std::int32_t>(v);
  for (; !fd_is_empty(d); d = fd_rest(d)) {
    const TAGGED iv = fd_first_interval(d);
    if (key <= static_cast<std::int32_t>(fd_interval_max(iv)))
      return key >= static_cast<std::int32_t>(fd_interval_min(iv));
  }
  return false;
}

/* The dom/4 words of v, an unbound variable of an item (item_kinds.h). */
[[gnu::always_inline]] inline const TAGGED *var_dom(const fd_state *fd, TAGGED v, TAGGED *attr, TAGGED *dm)
{
  return fd_item_var_dom(fd, v, attr, dm);
}

/* X \= Y + C (x and y dereferenced): once a side is fixed its partner
   loses one value (none beyond the integers).  Each side's domain is read
   once; whether the partner holds the value is told by its bounds, and
   for a finite domain without holes (as many values as its bounds span)
   by them alone; only a value it holds is told, and only on an infinite
   domain through its view. */
[[gnu::always_inline]] inline step eliminate(VREnv *env, worker *w, const fd_state *fd, TAGGED x, TAGGED y, std::int32_t k)
{
  /* X's side is looked at first.  An integer side needs no attribute;
     with the other side an integer, whichever is taken as fixed gives the
     same answer, and taking the integer spares a lookup. */
  TAGGED target, v, attr = 0, dm = 0;
  const TAGGED *dom = nullptr;
  if (!IsVar(x)) {
    target = y;
    v = shifted_small(x, -k);
  } else if (!IsVar(y)) {
    target = x;
    v = shifted_small(y, k);
  } else {
    TAGGED ax, ay, mx, my;
    const TAGGED *dx = var_dom(fd, x, &ax, &mx);
    if (fd_deref_word(dx[FD_DOM_SIZE]) == MakeSmall_checked(1)) {
      target = y;
      v = shifted_small(fd_deref_word(dx[FD_DOM_MIN]), -k);
    } else {
      const TAGGED *dy = var_dom(fd, y, &ay, &my);
      if (fd_deref_word(dy[FD_DOM_SIZE]) != MakeSmall_checked(1))
        return STEP_DONE;
      target = x;
      attr = ax;
      dm = mx;
      dom = dx;
      v = shifted_small(fd_deref_word(dy[FD_DOM_MIN]), k);
    }
  }
  if (!IsSmall(v))
    return STEP_ENTAILED;
  if (!IsVar(target))
    return target == v ? STEP_FAIL : STEP_ENTAILED;
  if (dom == nullptr)
    dom = var_dom(fd, target, &attr, &dm);
  const TAGGED lo = fd_deref_word(dom[FD_DOM_MIN]), hi = fd_deref_word(dom[FD_DOM_MAX]);
  const TAGGED size = fd_deref_word(dom[FD_DOM_SIZE]);
  if (IsSmall(size)) {
    /* Finite: the bounds are small integers. */
    const std::int32_t value = GetSmall(v), l = GetSmall(lo), h = GetSmall(hi);
    if (value < l || value > h || (h - l + 1 != GetSmall(size) && !finite_member(v, fd_deref_word(dom[FD_DOM_SET]))))
      return STEP_ENTAILED;
    if (size == MakeSmall_checked(1))
      return STEP_FAIL;
    /* The common case, told directly: as the view's write-back would,
       with the same change bits, filtering the item's own Ent. */
    w->term[FD_REG_ATTR] = attr;
    w->term[FD_REG_VAR] = target;
    /* The Ent is read after the tell, which may collect. */
    const int why = dm != 0 ? fd_tell_without_in(env, w, dm, v) : fd_tell_without(env, w, v);
    fd_told_own(env, w, why);
    return STEP_ENTAILED;
  }
  /* Beyond the bounds (small integers here) needs no walk of the set. */
  if ((IsSmall(lo) && GetSmall(v) < GetSmall(lo)) || (IsSmall(hi) && GetSmall(v) > GetSmall(hi)) ||
      !fd_member(v, fd_deref_word(dom[FD_DOM_SET])))
    return STEP_ENTAILED;
  w->numstack_end = nullptr;
  dvar d;
  dvar_init_ix(&d, attr, target);
  return written(env, w, &d, true, dvar_prune_interval_t(env, &d, v, v, w)) ? STEP_ENTAILED : STEP_FAIL;
}

/* An X \= Y + C item stands for one constraint X - Y \= C, or, where
   later postings over the same two variables were merged into it
   (merged_ne), for several: their offsets (of X - Y) a list in its last
   argument, which holds [] otherwise (see difference.h). */

/* Whether the offsets list l holds 0. */
bool offsets_hold_zero(TAGGED l)
{
  for (; IsList(l); l = fd_deref_word(TagToLST(l)[1]))
    if (fd_deref_word(TagToLST(l)[0]) == MakeSmall_checked(0))
      return true;
  return false;
}

/* The rest of a run of the item in register 0 whose first offset found a
   side fixed (and was entailed): each further offset eliminated in turn,
   as the item of its own constraint would.  The item is read again from
   the register for each, since a tell may move the heap. */
[[gnu::noinline]] step eliminate_more(VREnv *env, worker *w, const fd_state *fd)
{
  for (int i = 0;; i++) {
    const TAGGED *a = TagToSTR(fd_deref_word(w->term[0]));
    TAGGED l = fd_deref_word(a[D_SOURCE]);
    for (int j = 0; j < i && IsList(l); j++)
      l = fd_deref_word(TagToLST(l)[1]);
    if (!IsList(l))
      return STEP_ENTAILED;
    const std::int32_t k = GetSmall(fd_deref_word(TagToLST(l)[0]));
    if (eliminate(env, w, fd, deref(a[D_X]), deref(a[D_Y]), k) == STEP_FAIL)
      return STEP_FAIL;
  }
}

/* One run of the X \= Y + C item a (the item in register 0). */
[[gnu::always_inline]] inline step ne_step(VREnv *env, worker *w, const fd_state *fd, const TAGGED *a)
{
  const TAGGED x = deref(a[D_X]), y = deref(a[D_Y]);
  const std::int32_t k = GetSmall(fd_deref_word(a[D_C]));
  /* One variable on both sides: the relation holds or not whatever its
     value. */
  if (IsVar(x) && x == y)
    return k != 0 && !offsets_hold_zero(fd_deref_word(a[D_SOURCE])) ? STEP_ENTAILED : STEP_FAIL;
  const step s = eliminate(env, w, fd, x, y, k);
  /* A side fixed (else no offset prunes): the other offsets' turn.  The
     item is read again: a tell may have moved the heap. */
  if (s != STEP_ENTAILED || fd_deref_word(TagToSTR(fd_deref_word(w->term[0]))[D_SOURCE]) == atom_nil)
    return s;
  return eliminate_more(env, w, fd);
}

/* The end of a run of the item in register 0 that succeeded: an
   entailment binds its Ent; the running and queued bits go, unless the
   item is rescheduled by its own prunings (then only the running bit). */
[[gnu::always_inline]] inline void run_ends(VREnv *env, worker *w, fd_state *fd, step s)
{
  const TAGGED item = fd_deref_word(w->term[0]);
  if (s == STEP_ENTAILED) {
    fd->entailments++;
    const TAGGED ent = deref(arg(item, D_ENT));
    if (IsVar(ent))
      fd_bind(env, w, ent, MakeSmall_checked(1));
  }
  const unsigned was = status_of(item);
  const unsigned status =
      was & ((was & FD_STATUS_RESCHEDULE) ? ~FD_STATUS_RUNNING : ~(FD_STATUS_RUNNING | FD_STATUS_QUEUED));
  /* The queued mark needs no clearing: the entry it names is taken. */
  if (status != was)
    fd_update_mutable(env, w, MakeSmall_checked(static_cast<VR_INTEGER>(status)), deref(arg(item, D_STATUS)));
}

/* A run's answer to the loop for step s of the item in register 0: a
   failure, or success with an overflow noted and the run's end made. */
[[gnu::always_inline]] inline ix_result run_result(VREnv *env, worker *w, fd_state *fd, step s)
{
  if (s == STEP_FAIL)
    return IX_FAILED;
  if (s == STEP_OVERFLOW)
    fd->fd_overflow = 1;
  run_ends(env, w, fd, s);
  return IX_SUCCEEDED;
}

/* run_ends for an X \= Y + C item: its status never holds the running or
   queued bit (the loop runs it from queue 0, and no wake sets the bit on
   it), so only an entailment has anything to do. */
[[gnu::always_inline]] inline void ne_run_ends(VREnv *env, worker *w, fd_state *fd, step s)
{
  if (s != STEP_ENTAILED)
    return;
  fd->entailments++;
  /* Read from register 0: a tell may have moved the heap. */
  const TAGGED ent = deref(arg(fd_deref_word(w->term[0]), D_ENT));
  if (!IsVar(ent))
    return;
  /* fd_bind for a heap cell: the Ent is a word of the item, and no heap
     word leads to the local stack.  Older than the newest choicepoint
     when below the heap's unconditional mark. */
  TAGGED *cell = TagToRef(ent);
  *cell = MakeSmall_checked(1);
  if (cell < w->global_uncond)
    fd_trail_push(env, w, ent);
}

/* ---- X = Y + C between two finite domains ----

   A run of X = Y + C narrows X to dom(Y) + C, then Y to dom(X) - C:
   both become I = dom(X) within dom(Y) + C (Y shifted back).  One walk
   over both sets gathers I's intervals in a buffer, and a side with more
   values than I is told them directly, a set with holes built on the heap
   at once (propagate's passes build shifted sets and intersections on the
   number stack and copy the result).  A result of more intervals than
   the buffer holds goes to walks that tell a side losing one value, as
   X \= Y + C tells its partner, or a side whose partner is one interval.
   What the run writes and wakes is what propagate would: the same domain,
   the same change bits, and its own Ent filtered exactly where
   propagate's write-back filters it (a result of one interval or one
   value; a set with holes is told with no filter). */

/* The values of a + ka (sets of small integers) outside b + kb: 0, 1 or
   2 for two or more, the first in *v (in a + ka's terms). */
int count_outside(TAGGED a, std::int32_t ka, TAGGED b, std::int32_t kb, std::int32_t *v)
{
  int n = 0;
  /* b's current interval, shifted; none yet. */
  std::int32_t blo = INT32_MIN, bhi = INT32_MIN;
  for (; !fd_is_empty(a); a = fd_rest(a)) {
    const TAGGED iv = fd_first_interval(a);
    std::int32_t cur = GetSmall(fd_interval_min(iv)) + ka;
    const std::int32_t hi = GetSmall(fd_interval_max(iv)) + ka;
    while (cur <= hi) {
      while (bhi < cur && !fd_is_empty(b)) {
        const TAGGED jv = fd_first_interval(b);
        blo = GetSmall(fd_interval_min(jv)) + kb;
        bhi = GetSmall(fd_interval_max(jv)) + kb;
        b = fd_rest(b);
      }
      /* cur..end lies outside b + kb. */
      const std::int32_t end = bhi < cur ? hi : blo > cur ? std::min(hi, blo - 1) : cur - 1;
      if (end >= cur) {
        if (n == 0)
          *v = cur;
        n += end > cur ? 2 : 1;
        if (n >= 2)
          return 2;
        cur = end + 1;
      } else {
        cur = bhi + 1;
      }
    }
  }
  return n;
}

/* Takes value v out of the domain variable t (attribute attr, last
   DomMutable dm or 0), which holds it and another value at least. */
void equal_without(VREnv *env, worker *w, TAGGED t, TAGGED attr, TAGGED dm, std::int32_t v)
{
  w->term[FD_REG_ATTR] = attr;
  w->term[FD_REG_VAR] = t;
  const TAGGED value = MakeSmall_checked(static_cast<VR_INTEGER>(v));
  const int why = dm != 0 ? fd_tell_without_in(env, w, dm, value) : fd_tell_without(env, w, value);
  const TAGGED *dom = TagToSTR(fd_attribute_dom(w->term[FD_REG_ATTR]));
  const bool one_interval = fd_is_empty(fd_rest(deref(dom[FD_DOM_SET])));
  /* The Ent is read after the tell, which may collect. */
  fd_told(env, w, why, one_interval ? own_ent(w) : 0);
}

/* Target t (attribute at, last DomMutable mt or 0) becomes the source
   set ss (ks values) shifted by k, a subset of it: one value less (n = 1,
   v the one), one value, or one interval are told here; false, having
   done nothing, for a set with holes. */
bool equal_shrink(VREnv *env, worker *w, TAGGED t, TAGGED at, TAGGED mt, const TAGGED *dt, int n, std::int32_t v,
                  TAGGED ss, std::int32_t ks, std::int32_t k)
{
  if (n == 1) {
    equal_without(env, w, t, at, mt, v);
    return true;
  }
  if (!fd_is_empty(fd_rest(ss)))
    return false;
  const TAGGED iv = fd_first_interval(ss);
  const TAGGED lo = MakeSmall_checked(static_cast<VR_INTEGER>(GetSmall(fd_interval_min(iv)) + k));
  const TAGGED hi = MakeSmall_checked(static_cast<VR_INTEGER>(GetSmall(fd_interval_max(iv)) + k));
  const int bounds = (lo != fd_deref_word(dt[FD_DOM_MIN]) ? 2 : 0) | (hi != fd_deref_word(dt[FD_DOM_MAX]) ? 4 : 0);
  w->term[FD_REG_ATTR] = at;
  w->term[FD_REG_VAR] = t;
  const int why = ks == 1 ? fd_tell_value(env, w, lo) : fd_tell_interval(env, w, lo, hi, 9 | bounds);
  fd_told(env, w, why & 7, own_ent(w));
  return true;
}

/* Side t (attribute at) of X = Y + C becomes the n intervals lo[i]..hi[i]
   (shifted by k), a non-empty part of its domain, told and woken as
   propagate's write-back of the view does it: one value or one interval
   with the item's own Ent filtered, a set with holes with no filter. */
void equal_tell_part(VREnv *env, worker *w, TAGGED t, TAGGED at, const std::int32_t *lo, const std::int32_t *hi,
                     int n, std::int32_t k)
{
  w->term[FD_REG_ATTR] = at;
  w->term[FD_REG_VAR] = t;
  if (n == 1) {
    const TAGGED l = MakeSmall_checked(static_cast<VR_INTEGER>(lo[0] + k));
    const TAGGED h = MakeSmall_checked(static_cast<VR_INTEGER>(hi[0] + k));
    const TAGGED *dt = TagToSTR(fd_attribute_dom(at));
    const int bounds = (l != fd_deref_word(dt[FD_DOM_MIN]) ? 2 : 0) | (h != fd_deref_word(dt[FD_DOM_MAX]) ? 4 : 0);
    const int why = l == h ? fd_tell_value(env, w, l) : fd_tell_interval(env, w, l, h, 9 | bounds);
    /* The Ent is read after the tell, which may collect. */
    if (why > 0)
      fd_told(env, w, why & 7, own_ent(w));
    return;
  }
  fd_told(env, w, fd_tell_parts(env, w, lo, hi, n, k), 0);
}

/* The parts of the equation's result I = sx within sy + C (finite sets
   whose shifts stay within the small integers): its n intervals
   lo[i]..hi[i] and its size.  false when I has more than MAX_PARTS
   intervals. */
constexpr int MAX_PARTS = 32;

bool intersect_parts(TAGGED sx, TAGGED sy, std::int32_t c, std::int32_t *lo, std::int32_t *hi, int *n,
                     std::int32_t *size)
{
  *n = 0;
  *size = 0;
  TAGGED a = sx, b = sy;
  while (!fd_is_empty(a) && !fd_is_empty(b)) {
    const TAGGED ia = fd_first_interval(a), ib = fd_first_interval(b);
    const std::int32_t ahi = GetSmall(fd_interval_max(ia)), bhi = GetSmall(fd_interval_max(ib)) + c;
    const std::int32_t l = std::max<std::int32_t>(GetSmall(fd_interval_min(ia)), GetSmall(fd_interval_min(ib)) + c);
    const std::int32_t h = std::min(ahi, bhi);
    if (l <= h) {
      if (*n == MAX_PARTS)
        return false;
      lo[*n] = l;
      hi[*n] = h;
      ++*n;
      *size += h - l + 1;
    }
    if (ahi <= bhi)
      a = fd_rest(a);
    if (bhi <= ahi)
      b = fd_rest(b);
  }
  return true;
}

/* X = Y + C for distinct unbound variables (x with attribute ax) whose
   result I (intersect_parts: n intervals, size values) is known: X
   becomes I when that is less than its kx values and Y becomes I - C
   when that is less than its ky, as propagate's passes leave them (no
   value of such sets passes the range, so there is no third), X's side
   told first; the run's outcome. */
step equal_tell(VREnv *env, worker *w, const fd_state *fd, TAGGED x, TAGGED ax, const std::int32_t *lo,
                const std::int32_t *hi, int n, std::int32_t size, std::int32_t kx, std::int32_t ky, std::int32_t c)
{
  if (n == 0)
    return STEP_FAIL;
  if (size < kx)
    equal_tell_part(env, w, x, ax, lo, hi, n, 0);
  if (size < ky) {
    /* The tell may have moved the heap: Y as the item holds it now. */
    const TAGGED y = deref(arg(deref(w->term[0]), D_Y));
    TAGGED ay, my;
    var_dom(fd, y, &ay, &my);
    equal_tell_part(env, w, y, ay, lo, hi, n, -c);
  }
  return size == 1 ? STEP_ENTAILED : STEP_DONE;
}

/* X = Y + C with a side (or both) a small integer: the other side takes
   its one value, as propagate's passes leave it (the integer's side
   first, which only fails or passes).  false, having done nothing, for a
   value beyond the small integers or an infinite domain. */
bool equal_to_integer(VREnv *env, worker *w, const fd_state *fd, TAGGED x, TAGGED y, std::int32_t c, step *s)
{
  /* Every value of a side, shifted to the other, stays a small integer. */
  const auto within = [](std::int32_t v) { return v >= SMALL_MIN && v <= SMALL_MAX; };
  if (!IsVar(x) && !IsVar(y)) {
    if (!within(GetSmall(y) + c) || !within(GetSmall(x) - c))
      return false;
    *s = GetSmall(x) == GetSmall(y) + c ? STEP_ENTAILED : STEP_FAIL;
    return true;
  }
  const TAGGED t = IsVar(x) ? x : y;
  const std::int32_t k = IsVar(x) ? -c : c; /* the shift of t's values to the integer's side */
  const std::int32_t v = IsVar(x) ? GetSmall(y) + c : GetSmall(x) - c;
  TAGGED at, mt;
  const TAGGED *dt = var_dom(fd, t, &at, &mt);
  const TAGGED size = fd_deref_word(dt[FD_DOM_SIZE]);
  if (!within(v) || !IsSmall(size) || !within(GetSmall(fd_deref_word(dt[FD_DOM_MIN])) + k) ||
      !within(GetSmall(fd_deref_word(dt[FD_DOM_MAX])) + k))
    return false;
  const TAGGED value = MakeSmall_checked(static_cast<VR_INTEGER>(v));
  if (!finite_member(value, fd_deref_word(dt[FD_DOM_SET]))) {
    *s = STEP_FAIL;
    return true;
  }
  if (size != MakeSmall_checked(1)) {
    w->term[FD_REG_ATTR] = at;
    w->term[FD_REG_VAR] = t;
    const int why = fd_tell_value(env, w, value);
    fd_told(env, w, why & 7, own_ent(w));
  }
  *s = STEP_ENTAILED;
  return true;
}

/* X = Y + C for x and y distinct unbound variables: true with the run's
   outcome in *s when both domains are finite, C shifts neither past the
   small integers, and the run is one that equal_shrink tells, or one
   where each side loses one value (X's first, as propagate would); false,
   having done nothing, otherwise. */
bool equal_settled(VREnv *env, worker *w, const fd_state *fd, TAGGED x, TAGGED y, std::int32_t c, step *s)
{
  if (!IsVar(x) || !IsVar(y))
    return equal_to_integer(env, w, fd, x, y, c, s);
  TAGGED ax, ay, mx, my;
  const TAGGED *dx = var_dom(fd, x, &ax, &mx), *dy = var_dom(fd, y, &ay, &my);
  const TAGGED nx = fd_deref_word(dx[FD_DOM_SIZE]), ny = fd_deref_word(dy[FD_DOM_SIZE]);
  if (!IsSmall(nx) || !IsSmall(ny))
    return false;
  const std::int32_t ylo = GetSmall(fd_deref_word(dy[FD_DOM_MIN])) + c, yhi = GetSmall(fd_deref_word(dy[FD_DOM_MAX])) + c;
  const std::int32_t xlo = GetSmall(fd_deref_word(dx[FD_DOM_MIN])) - c, xhi = GetSmall(fd_deref_word(dx[FD_DOM_MAX])) - c;
  if (ylo < SMALL_MIN || yhi > SMALL_MAX || xlo < SMALL_MIN || xhi > SMALL_MAX)
    return false;
  const TAGGED sx = fd_deref_word(dx[FD_DOM_SET]), sy = fd_deref_word(dy[FD_DOM_SET]);
  const std::int32_t kx = GetSmall(nx), ky = GetSmall(ny);
  {
    std::int32_t lo[MAX_PARTS], hi[MAX_PARTS], size;
    int n;
    if (intersect_parts(sx, sy, c, lo, hi, &n, &size)) {
      *s = equal_tell(env, w, fd, x, ax, lo, hi, n, size, kx, ky, c);
      return true;
    }
  }
  /* A result of many intervals: the walks below tell a side that loses
     one value, or whose partner is one interval, without building it. */
  std::int32_t vx = 0, vy = 0;
  const int x_out = count_outside(sx, 0, sy, c, &vx); /* X holds vx, which Y + C does not */
  const int y_out = count_outside(sy, c, sx, 0, &vy); /* Y + C holds vy, which X does not */
  if (x_out == 0 && y_out == 0) {
    *s = kx == 1 ? STEP_ENTAILED : STEP_DONE;
    return true;
  }
  if (y_out == 0) {
    if (!equal_shrink(env, w, x, ax, mx, dx, x_out, vx, sy, ky, c))
      return false;
    *s = ky == 1 ? STEP_ENTAILED : STEP_DONE;
    return true;
  }
  if (x_out == 0) {
    if (!equal_shrink(env, w, y, ay, my, dy, y_out, vy - c, sx, kx, -c))
      return false;
    *s = kx == 1 ? STEP_ENTAILED : STEP_DONE;
    return true;
  }
  if (x_out != 1 || y_out != 1 || kx == 1)
    return false;
  /* kx = ky values each, one of them lost (with one value each, none
     would be left: propagate fails). */
  equal_without(env, w, x, ax, mx, vx);
  /* The tell may have moved the heap: Y as the item holds it now. */
  y = deref(arg(deref(w->term[0]), D_Y));
  var_dom(fd, y, &ay, &my);
  equal_without(env, w, y, ay, my, vy - c);
  *s = kx == 2 ? STEP_ENTAILED : STEP_DONE;
  return true;
}

/* Whether the bounds satisfy X =< Y + C (dx, dy the dom/4 terms), each
   side's bound within the other's shifted one: then a run prunes
   nothing. */
bool le_holds(const TAGGED *dx, const TAGGED *dy, std::int64_t c);

/* Side t's bound a told by the run of X =< Y + C in register 0: the one
   value lo when lo = hi, else lo..hi with the bound moved (why 9 and
   DV_MIN or DV_MAX, as the view's write-back tells an interval), its own
   Ent filtered. */
void le_tell(VREnv *env, worker *w, TAGGED attr, TAGGED t, TAGGED lo, TAGGED hi, int moved)
{
  w->term[FD_REG_ATTR] = attr;
  w->term[FD_REG_VAR] = t;
  const int why = lo == hi ? fd_tell_value(env, w, lo) : fd_tell_interval(env, w, lo, hi, 9 | moved);
  if (why > 0)
    fd_told(env, w, why & 7, own_ent(w));
}

/* X =< Y + C between two variables whose domains are intervals (x and y
   dereferenced, xa and ya their arguments in the item, dx and dy their
   dom/4 terms), where the bounds do not hold already: X's maximum, then
   Y's minimum, told directly, as propagate's two passes over the views
   tell them: the same saturation, overflows, failures, tells, change bits
   and outcome. */
template <int xa, int ya>
step le_intervals(VREnv *env, worker *w, const fd_state *fd, TAGGED x, TAGGED ax, const TAGGED *dx, TAGGED ay,
                  const TAGGED *dy, std::int64_t c)
{
  const TAGGED xmin = fd_deref_word(dx[FD_DOM_MIN]);
  TAGGED xmax = fd_deref_word(dx[FD_DOM_MAX]);
  const TAGGED hi = shifted(fd_deref_word(dy[FD_DOM_MAX]), c);
  if (hi != atom_sup) {
    if (hi == atom_inf)
      return STEP_OVERFLOW;
    if (fd_order(hi) < fd_order(xmax)) {
      if (fd_order(hi) < fd_order(xmin))
        return STEP_FAIL;
      le_tell(env, w, ax, x, xmin, hi, DV_MAX);
      xmax = hi;
    }
  }
  const TAGGED lo = shifted(xmin, -c);
  /* The tell may have moved the heap: Y as the item holds it now. */
  const TAGGED y = deref(arg(deref(w->term[0]), ya));
  TAGGED ym;
  dy = var_dom(fd, y, &ay, &ym);
  TAGGED ymin = fd_deref_word(dy[FD_DOM_MIN]);
  const TAGGED ymax = fd_deref_word(dy[FD_DOM_MAX]);
  if (lo != atom_inf) {
    if (lo == atom_sup)
      return STEP_OVERFLOW;
    if (fd_order(lo) > fd_order(ymin)) {
      if (fd_order(lo) > fd_order(ymax))
        return STEP_FAIL;
      le_tell(env, w, ay, y, lo, ymax, DV_MIN);
      ymin = lo;
    }
  }
  return xmin == xmax || ymin == ymax ? STEP_ENTAILED : STEP_DONE;
}

/* One run over the item in register 0: X's side, then Y's, X and Y its
   arguments xa and ya (a reified item's B = 0 reads them the other way
   round; fixed at compile time, so that the difference items' own runs
   index their arguments as constants). */
template <int xa = D_X, int ya = D_Y>
[[gnu::always_inline]] inline step propagate(VREnv *env, worker *w, op_kind op, std::int64_t c)
{
  TAGGED item = deref(w->term[0]);
  const TAGGED x = deref(arg(item, xa)), y = deref(arg(item, ya));
  if (IsVar(x) && x == y) {
    /* One variable on both sides: the relation holds or not whatever its
       value. */
    const bool holds = op == OP_LE ? c >= 0 : op == OP_EQ ? c == 0 : c != 0;
    return holds ? STEP_ENTAILED : STEP_FAIL;
  }
  if (op == OP_NE)
    return eliminate(env, w, fd_state_of(env), x, y, static_cast<std::int32_t>(c));
  step settled;
  if (op == OP_EQ && (IsVar(x) || IsSmall(x)) && (IsVar(y) || IsSmall(y)) &&
      equal_settled(env, w, fd_state_of(env), x, y, static_cast<std::int32_t>(c), &settled))
    return settled;
  if (op == OP_LE && IsVar(x) && IsVar(y)) {
    /* Most runs of X =< Y + C find both bounds in place already. */
    TAGGED ax, ay, mx, my;
    const TAGGED *dxs = var_dom(fd_state_of(env), x, &ax, &mx), *dys = var_dom(fd_state_of(env), y, &ay, &my);
    if (le_holds(dxs, dys, c))
      return fd_deref_word(dxs[FD_DOM_MIN]) == fd_deref_word(dxs[FD_DOM_MAX]) ||
                     fd_deref_word(dys[FD_DOM_MIN]) == fd_deref_word(dys[FD_DOM_MAX])
                 ? STEP_ENTAILED
                 : STEP_DONE;
    if (fd_is_empty(fd_rest(fd_deref_word(dxs[FD_DOM_SET]))) && fd_is_empty(fd_rest(fd_deref_word(dys[FD_DOM_SET]))))
      return le_intervals<xa, ya>(env, w, fd_state_of(env), x, ax, dxs, ay, dys, c);
  }
  dvar dx, dy;
  bool xvar = view(env, &dx, x);
  bool yvar = view(env, &dy, y);
  switch (op) {
  case OP_NE:
    break;
  case OP_LE:
  case OP_EQ: {
    /* The indexicals ran the one pruning a bound argument first, so with
       Y an integer its side comes first: which of a failure and an
       overflow is found first depends on it. */
    const bool y_first = !IsVar(y);
    /* An equation's second pass may drop values whose image passed the
       range (fd_lsh): the first side's values that had only those for
       partners then go in a third pass, the first's again. */
    int passes = 2;
    for (int pass = 0; pass < passes; pass++) {
      int r;
      if ((pass % 2 == 0) != y_first) {
        /* X =< max(Y) + C, or X within dom(Y) + C. */
        if (op == OP_LE) {
          const TAGGED hi = shifted(dy.max, c);
          if (hi == atom_sup)
            continue;
          r = narrow(&dx, atom_inf, hi);
        } else {
          r = narrow_to_set(env, w, &dx, fd_lsh(env, w, set_of(env, w, arg(item, ya)), MakeSmall_checked(c)));
          if (r > 0 && pass == 1)
            passes = 3;
        }
        if (r == -2)
          return STEP_OVERFLOW;
        if (!written(env, w, &dx, xvar, r))
          return STEP_FAIL;
        item = deref(w->term[0]);
        yvar = view(env, &dy, arg(item, ya));
      } else {
        /* Y >= min(X) - C, or Y within dom(X) - C. */
        if (op == OP_LE) {
          const TAGGED lo = shifted(dx.min, -c);
          if (lo == atom_inf)
            continue;
          r = narrow(&dy, lo, atom_sup);
        } else {
          /* -C is beyond the range when C is its least integer: shifted
             in two steps, the values that come back within it stay. */
          const TAGGED sx = set_of(env, w, arg(item, xa));
          const TAGGED back = c > -SMALL_MAX ? fd_lsh(env, w, sx, MakeSmall_checked(static_cast<VR_INTEGER>(-c)))
                                             : fd_lsh(env, w, fd_lsh(env, w, sx, MakeSmall_checked(SMALL_MAX)),
                                                      MakeSmall_checked(static_cast<VR_INTEGER>(-c - SMALL_MAX)));
          r = narrow_to_set(env, w, &dy, back);
          if (r > 0 && pass == 1)
            passes = 3;
        }
        if (r == -2)
          return STEP_OVERFLOW;
        if (!written(env, w, &dy, yvar, r))
          return STEP_FAIL;
        item = deref(w->term[0]);
        xvar = view(env, &dx, arg(item, xa));
      }
    }
    return fixed(dx) || fixed(dy) ? STEP_ENTAILED : STEP_DONE;
  }
  }
  return STEP_DONE;
}

/* Heap words a posting may take: the item and a pair, two fresh
   attributes and two links (each may copy a $fdlists/7 term). */
constexpr long POST_ROOM = 13 + 2 * (FD_ATTRIBUTE_WORDS + 12) + 128;

bool le_holds(const TAGGED *dx, const TAGGED *dy, std::int64_t c)
{
  const TAGGED xmin = deref(dx[FD_DOM_MIN]), xmax = deref(dx[FD_DOM_MAX]);
  const TAGGED ymin = deref(dy[FD_DOM_MIN]), ymax = deref(dy[FD_DOM_MAX]);
  return fd_order(xmax) <= fd_order(shifted(ymax, c)) && fd_order(ymin) >= fd_order(shifted(xmin, -c));
}

/* Whether the bounds already satisfy X =< Y + C with neither side fixed
   (dx, dy the dom/4 terms): then a run would neither prune nor entail. */
bool le_settled(const TAGGED *dx, const TAGGED *dy, std::int64_t c)
{
  if (deref(dx[FD_DOM_MIN]) == deref(dx[FD_DOM_MAX]) || deref(dy[FD_DOM_MIN]) == deref(dy[FD_DOM_MAX]))
    return false;
  return le_holds(dx, dy, c);
}

/* The dom/4 term of a last attribute. */
inline const TAGGED *dom_of(TAGGED attr) { return TagToSTR(fd_mutable_value(TagToSTR(attr)[FD_ATTR_DOM])); }

/* A posting's side: the variable's last attribute (0 for an integer)
   and, of a variable, its dom/4 term; the side's term as it reads now (a
   plain variable given its first attribute is bound to its constrained
   cell). */
struct side {
  TAGGED attr;
  const TAGGED *dom;
  TAGGED term;
};

/* The side of term t: of a variable, made a domain variable first when
   needed (the room is made), its last attribute and dom/4 term, the
   DomMutable's value read once; the walks of fd_last_attribute and
   fd_mutable_value are taken only for a value that forwards (a $mutable
   or v/4 term, after unification of two domain variables). */
[[gnu::always_inline]] inline side side_of(VREnv *env, worker *w, const mod_def *m, TAGGED t)
{
  if (!IsVar(t))
    return {0, nullptr, t};
  /* fd_var_attribute for a dereferenced variable (its cell holds itself),
     the module read once for both sides; the slot's attribute comes
     dereferenced. */
  const TAGGED *cell = TagToRef(t);
  TAGGED attr = 0;
  if (m != nullptr && cell > w->heap_start && cell < w->global_top && cell[-1] == CVA_MARKER)
    attr = fd_attribute_in_slot(cell, m->attr_no);
  if (attr == 0) {
    attr = fd_fresh_attribute(env, w, t, atom_inf, atom_sup, atom_sup);
    return {attr, dom_of(attr), deref(t)};
  }
  const TAGGED v = fd_deref_word(TagToSTR(fd_deref_word(TagToSTR(attr)[FD_ATTR_DOM]))[1]);
  if (fd_is_mutable_term(v) || fd_is_v4_term(v)) {
    attr = fd_last_attribute(attr);
    return {attr, dom_of(attr), t};
  }
  return {attr, TagToSTR(v), t};
}

/* The suspension lists' mutable of a last attribute of a variable. */
inline TAGGED lists_of(TAGGED attr) { return deref(TagToSTR(attr)[FD_ATTR_LISTS]); }

/* X \= Y + C with a side an integer (x and y small integers or
   variables, not both variables), as the front end does it: two integers
   are compared; a variable loses the value, told from a context that
   the caller then runs (FD_POST_QUEUED), with no item and no count of a
   constraint.  FD_POST_NOT_UNBOUND, having done nothing, where the front
   end has more to do: a variable with no domain yet or an infinite one,
   a value beyond the small integers. */
long post_ne_integer(VREnv *env, worker *w, TAGGED x, TAGGED y, std::int32_t k)
{
  if (!IsVar(x) && !IsVar(y)) {
    if (static_cast<std::int64_t>(GetSmall(x)) - GetSmall(y) == k)
      env->dispatch_API_VOSTREL_H->pVR_fail();
    return FD_POST_DONE;
  }
  const TAGGED target = IsVar(x) ? x : y;
  const std::int64_t value = IsVar(x) ? static_cast<std::int64_t>(GetSmall(y)) + k
                                      : static_cast<std::int64_t>(GetSmall(x)) - k;
  const TAGGED attr = fd_var_attribute(env, w, target);
  if (!Int64IsSmall(value) || attr == 0)
    return FD_POST_NOT_UNBOUND;
  const TAGGED *dom = TagToSTR(fd_attribute_dom(attr));
  const TAGGED size = deref(dom[FD_DOM_SIZE]);
  if (!IsSmall(size))
    return FD_POST_NOT_UNBOUND;
  const TAGGED v = MakeSmall_checked(static_cast<VR_INTEGER>(value));
  /* A finite domain has small bounds; within them, one interval (as
     many values as the bounds span) holds every value. */
  const TAGGED lo = deref(dom[FD_DOM_MIN]), hi = deref(dom[FD_DOM_MAX]);
  if (value < GetSmall(lo) || value > GetSmall(hi))
    return FD_POST_DONE;
  if (GetSmall(hi) - GetSmall(lo) + 1 != GetSmall(size) && !finite_member(v, deref(dom[FD_DOM_SET])))
    return FD_POST_DONE;
  if (size == MakeSmall_checked(1)) {
    fd_state_of(env)->failures++;
    env->dispatch_API_VOSTREL_H->pVR_fail();
    return FD_POST_DONE;
  }
  prolog_fd_begin_vrenv_multi_vr(env);
  w->term[FD_REG_ATTR] = attr;
  w->term[FD_REG_VAR] = target;
  fd_told(env, w, fd_tell_without(env, w, v), 0);
  return FD_POST_QUEUED;
}

/* The difference item X - Y kind C (source its Source) built and, when
   linked, linked into the lists of x and y, domain variables of last
   attributes ax and ay; the room is the caller's. */
[[gnu::always_inline]] inline TAGGED make_difference(VREnv *env, worker *w, const fd_state *fd, op_kind kind,
                                                     TAGGED x, TAGGED ax, TAGGED y, TAGGED ay, std::int64_t k,
                                                     TAGGED source, bool linked)
{
  TAGGED *h = w->global_top;
  w->global_top = h + 10;
  fd_queue0_item_head(h, kind == OP_LE ? fd->functor_diff_le : kind == OP_EQ ? fd->functor_diff_eq : fd->functor_diff_ne);
  h[4] = x;
  h[5] = y;
  h[6] = MakeSTR(h);
  h[7] = PointerToTerm(h + 7);
  h[8] = MakeSmall_checked(static_cast<VR_INTEGER>(k));
  h[9] = source;
  const TAGGED item = MakeSTR(h + 3);
  INVARIANT(fd_is_difference_item(item) && kind_of(fd, item) == kind && IsSmall(h[3 + D_C]));
  if (linked) {
    if (kind == OP_NE) {
      /* One []-Item pair in both val lists. */
      TAGGED *p = w->global_top;
      w->global_top = p + 3;
      p[0] = functor_minus2;
      p[1] = atom_nil;
      p[2] = item;
      fd_link_element(env, w, lists_of(ax), FD_LISTS_VAL, MakeSTR(p));
      fd_link_element(env, w, lists_of(ay), FD_LISTS_VAL, MakeSTR(p));
    } else {
      fd_link_element(env, w, lists_of(ax), kind == OP_LE ? FD_LISTS_MIN : FD_LISTS_DOM, item);
      fd_link_element(env, w, lists_of(ay), kind == OP_LE ? FD_LISTS_MAX : FD_LISTS_DOM, item);
    }
  }
  return item;
}

/* The $fdlists/7 words of the last attribute attr when they may change in
   place: made since the newest choicepoint (the mark) and not
   forwarding; null otherwise. */
inline TAGGED *lists_in_place(TAGGED attr, const TAGGED *mark)
{
  const TAGGED lm = fd_deref_word(TagToSTR(attr)[FD_ATTR_LISTS]);
  const TAGGED v = fd_deref_word(TagToSTR(lm)[1]);
  if (fd_is_mutable_term(v) || TagToSTR(v) < mark)
    return nullptr;
  return TagToSTR(v);
}

/* X - Y \= K for x and y distinct domain variables (last attributes ax
   and ay), neither fixed, posted as one more offset of the X \= Y + C
   item linked last into both val lists (the same []-Item pair at the
   front of each) when that item is live, over the same two variables in
   either order, and made since the newest choicepoint, so that its words
   change in place with nothing to trail, as its lists' terms do.  The
   item then stands for each constraint merged into it as the items of
   their own would, and each list counts the constraint as a link would
   have (fd_val_element_weight takes it off again).  true, having done so;
   false, having done nothing.  The room (two words) is the caller's. */
bool merged_ne(worker *w, const fd_state *fd, TAGGED x, TAGGED ax, TAGGED y, TAGGED ay, std::int64_t k)
{
  const TAGGED *mark = std::max(w->global_uncond, w->node_->global_top);
  TAGGED *lx = lists_in_place(ax, mark);
  TAGGED *ly = lx != nullptr ? lists_in_place(ay, mark) : nullptr;
  if (ly == nullptr)
    return false;
  const TAGGED hx = fd_deref_word(lx[FD_LISTS_VAL]), hy = fd_deref_word(ly[FD_LISTS_VAL]);
  if (!IsList(hx) || !IsList(hy))
    return false;
  const TAGGED pair = fd_deref_word(TagToLST(hx)[0]);
  if (pair != fd_deref_word(TagToLST(hy)[0]) || !IsStructure(pair) || *TagToSTR(pair) != functor_minus2 ||
      fd_deref_word(TagToSTR(pair)[1]) != atom_nil)
    return false;
  const TAGGED item = fd_deref_word(TagToSTR(pair)[2]);
  if (!IsStructure(item) || *TagToSTR(item) != fd->functor_diff_ne || TagToSTR(item) < mark)
    return false;
  TAGGED *a = TagToSTR(item);
  if (!IsVar(fd_deref_word(a[D_ENT])))
    return false;
  const TAGGED ix = deref(a[D_X]), iy = deref(a[D_Y]);
  /* Y - X \= K is X - Y \= -K. */
  const std::int64_t offset = ix == x && iy == y ? k : ix == y && iy == x ? -k : std::int64_t{SMALL_MAX} + 1;
  if (!Int64IsSmall(offset))
    return false;
  TAGGED *h = w->global_top;
  w->global_top = h + 2;
  h[0] = MakeSmall_checked(static_cast<VR_INTEGER>(offset));
  h[1] = a[D_SOURCE];
  a[D_SOURCE] = MakeLST(h);
  lx[FD_LISTS_COUNT] = MakeSmall_checked(GetSmall(fd_deref_word(lx[FD_LISTS_COUNT])) + 1);
  ly[FD_LISTS_COUNT] = MakeSmall_checked(GetSmall(fd_deref_word(ly[FD_LISTS_COUNT])) + 1);
  return true;
}

/* X - Y Op C (see difference.h).  With unbound_only, nothing is done
   (FD_POST_NOT_UNBOUND) unless X and Y are distinct unbound variables
   and C a small integer, the compiled clauses' guard, or Op is \= with a
   side an integer (post_ne_integer). */
[[gnu::always_inline]] inline long post_difference(VREnv *env, VR_term_ref op_, VR_term_ref x_, VR_term_ref y_,
                                                   VR_term_ref c_, VR_term_ref source_, bool unbound_only)
{
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  const TAGGED op = deref(slot(w, op_)), c = deref(slot(w, c_));
  VR_term_ref xr = x_, yr = y_;
  TAGGED x = deref(slot(w, xr)), y = deref(slot(w, yr));
  if (unbound_only && (!IsVar(x) || !IsVar(y) || x == y || !IsSmall(c))) {
    if (op == fd->atom_ne && IsSmall(c) && (IsVar(x) || IsSmall(x)) && (IsVar(y) || IsSmall(y)) &&
        !(IsVar(x) && IsVar(y)))
      return post_ne_integer(env, w, x, y, GetSmall(c));
    return FD_POST_NOT_UNBOUND;
  }
  if (!IsSmall(c) || !(IsVar(x) || IsSmall(x)) || !(IsVar(y) || IsSmall(y)))
    return FD_POST_BAD_ARGUMENT;
  std::int64_t k = GetSmall(c);
  op_kind kind;
  if (op == fd->atom_ne) {
    kind = OP_NE;
  } else if (op == fd->atom_le) {
    kind = OP_LE;
  } else if (op == fd->atom_ge) {
    if (-k > SMALL_MAX)
      return FD_POST_AS_LINEAR;
    std::swap(xr, yr);
    std::swap(x, y);
    k = -k;
    kind = OP_LE;
  } else if (op == atom_eq) {
    if (k == 0)
      return FD_POST_UNIFY;
    kind = OP_EQ;
  } else {
    return FD_POST_BAD_ARGUMENT;
  }
  fd->constraints++;
  if (IsVar(x) && x == y) {
    const bool holds = kind == OP_LE ? k >= 0 : kind == OP_EQ ? k == 0 : k != 0;
    if (!holds) {
      fd->failures++;
      env->dispatch_API_VOSTREL_H->pVR_fail();
    }
    return FD_POST_DONE;
  }

  if (w->heap_warn - w->global_top < POST_ROOM) {
    fd_heap_room(env, w, POST_ROOM);
    x = deref(slot(w, xr));
    y = deref(slot(w, yr));
  }
  /* Domain variables first: a variable of the caller's frame becomes a
     heap cell, which the item may then hold.  Nothing below collects, so
     the attributes stay where they are; the first side's cell is the
     second's only when they are one variable, which was answered above. */
  const mod_def *m = fd->fd_module;

  const side sx = side_of(env, w, m, x);
  const side sy = side_of(env, w, m, y);
  const TAGGED ax = sx.attr, ay = sy.attr;
  x = sx.term;
  y = sy.term;
  const bool linked = ax != 0 && ay != 0;
  bool run = !linked;
  if (linked) {
    /* The second side's fresh attribute, if it made one, leaves the
       first's dom/4 term where it was. */
    const TAGGED *dx = sx.dom, *dy = sy.dom;
    if (kind == OP_NE)
      run = deref(dx[FD_DOM_SIZE]) == MakeSmall_checked(1) || deref(dy[FD_DOM_SIZE]) == MakeSmall_checked(1);
    else if (kind == OP_LE)
      run = !le_settled(dx, dy, k);
    else
      run = true;
  }

  if (kind == OP_NE && !run) {
    if (((x == fd->ne_last_x && y == fd->ne_last_y) || (x == fd->ne_last_y && y == fd->ne_last_x)) &&
        merged_ne(w, fd, x, ax, y, ay, k))
      return FD_POST_DONE;
    fd->ne_last_x = x;
    fd->ne_last_y = y;
  }

  /* The item as make_difference builds it, written out here: through the
     helper the compiler spends two instructions more a post on the
     queens' X \= Y + C, posted tens of thousands of times.  Only an
     overflow reads the source, and X \= Y + C never overflows: that item
     keeps [], so that the goal the clause built is not kept alive (and
     marked at every collection) as long as the constraint. */
  TAGGED *h = w->global_top;
  w->global_top = h + 10;
  fd_queue0_item_head(h, kind == OP_LE ? fd->functor_diff_le : kind == OP_EQ ? fd->functor_diff_eq : fd->functor_diff_ne);
  h[4] = x;
  h[5] = y;
  h[6] = MakeSTR(h);
  h[7] = PointerToTerm(h + 7);
  h[8] = MakeSmall_checked(static_cast<VR_INTEGER>(k));
  h[9] = kind == OP_NE ? atom_nil : slot(w, source_);
  const TAGGED item = MakeSTR(h + 3);
  INVARIANT(fd_is_difference_item(item) && kind_of(fd, item) == kind && IsSmall(h[3 + D_C]));
  if (linked) {
    if (kind == OP_NE) {
      /* One []-Item pair in both val lists. */
      TAGGED *p = w->global_top;
      w->global_top = p + 3;
      p[0] = functor_minus2;
      p[1] = atom_nil;
      p[2] = item;
      fd_link_element(env, w, lists_of(ax), FD_LISTS_VAL, MakeSTR(p));
      fd_link_element(env, w, lists_of(ay), FD_LISTS_VAL, MakeSTR(p));
    } else {
      fd_link_element(env, w, lists_of(ax), kind == OP_LE ? FD_LISTS_MIN : FD_LISTS_DOM, item);
      fd_link_element(env, w, lists_of(ay), kind == OP_LE ? FD_LISTS_MAX : FD_LISTS_DOM, item);
    }
  }
  if (!run)
    return FD_POST_DONE;
  fd_queue0_first_run(env, w, item);
  return FD_POST_QUEUED;
}

} // namespace

long prolog_fd_post_difference_vrenv_multi_vr(VREnv *env, VR_term_ref op, VR_term_ref x, VR_term_ref y,
                                              VR_term_ref c, VR_term_ref source)
{
  return post_difference(env, op, x, y, c, source, false);
}

long prolog_fd_post_difference_unbound_vrenv_multi_vr(VREnv *env, VR_term_ref op, VR_term_ref x, VR_term_ref y,
                                                      VR_term_ref c, VR_term_ref source)
{
  return post_difference(env, op, x, y, c, source, true);
}

ix_result fd_run_difference(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  fd->resumptions++;
  w->numstack_end = nullptr;
  const TAGGED item = deref(w->term[0]);
  INVARIANT(fd_is_difference_item(item) && IsSmall(deref(arg(item, D_C))));
  const op_kind op = kind_of(fd, item);
  if (op == OP_NE)
    return run_result(env, w, fd, ne_step(env, w, fd, TagToSTR(item)));
  return run_result(env, w, fd, propagate(env, w, op, GetSmall(deref(arg(item, D_C)))));
}

namespace {

/* ---- Reified difference items ---- */

/* With B open: 1 or 0 when the domains (views dx and dy of x and y) decide
   X =< Y + C (le) or X = Y + C (eq, negated when neg), -1 when they do
   not.  The bounds are small integers (the posting's condition; they only
   narrow). */
int reified_decided(VREnv *env, worker *w, bool eq, TAGGED x, const dvar &dx, TAGGED y, const dvar &dy,
                    std::int64_t c, bool neg)
{
  const std::int64_t xl = GetSmall(dx.min), xh = GetSmall(dx.max);
  const std::int64_t yl = GetSmall(dy.min) + c, yh = GetSmall(dy.max) + c;
  if (!eq)
    return xh <= yl ? 1 : xl > yh ? 0 : -1;
  int r = -1;
  if (xl == xh && yl == yh) {
    r = xl == yl;
  } else if (xh < yl || yh < xl) {
    r = 0;
  } else if (xl == xh || yl == yh) {
    /* One side fixed: whether the other holds its value. */
    const bool fx = xl == xh;
    const TAGGED v = MakeSmall_checked(static_cast<VR_INTEGER>(fx ? xl - c : yl));
    if (!fd_member(v, set_of(env, w, fx ? y : x)))
      r = 0;
  } else if (!(dx.flags & dy.flags & DV_INTERVAL)) {
    /* Overlapping bounds with a hole on a side: the sets tell. */
    const TAGGED sy = fd_lsh(env, w, set_of(env, w, y), MakeSmall_checked(static_cast<VR_INTEGER>(c)));
    if (fd_compare(set_of(env, w, x), sy) == FD_DISJOINT)
      r = 0;
  }
  return r < 0 ? r : neg ? 1 - r : r;
}

/* A side of a reified item as its run reads it: a small integer, or a
   domain variable whose bounds are small integers (the posting's
   condition, and bounds only narrow), read from its dom/4 words. */
struct side_bounds {
  TAGGED attr; /* 0 for an integer */
  std::int32_t lo, hi;
  bool interval; /* one interval of values */
};

[[gnu::always_inline]] inline side_bounds bounds_of(const fd_state *fd, TAGGED t)
{
  if (!IsVar(t))
    return {0, GetSmall(t), GetSmall(t), true};
  TAGGED attr, dm;
  const TAGGED *dom = var_dom(fd, t, &attr, &dm);
  return {attr, GetSmall(fd_deref_word(dom[FD_DOM_MIN])), GetSmall(fd_deref_word(dom[FD_DOM_MAX])),
          fd_is_empty(fd_rest(fd_deref_word(dom[FD_DOM_SET])))};
}

/* Tells the variable var (attribute attr, one interval of values) the
   interval lo..hi within it, why the change bits of the bound that
   moves, and wakes what the change concerns but the item in register 0.
   A tell may collect: the caller reads the item again. */
void tell_bounds(VREnv *env, worker *w, TAGGED attr, TAGGED var, std::int32_t lo, std::int32_t hi, int why)
{
  w->term[FD_REG_ATTR] = attr;
  w->term[FD_REG_VAR] = var;
  const int r = fd_tell_interval(env, w, MakeSmall_checked(static_cast<VR_INTEGER>(lo)),
                                 MakeSmall_checked(static_cast<VR_INTEGER>(hi)), why);
  fd_told(env, w, r, own_ent(w));
}

/* Tells the 0/1 variable b (attribute attr, both values left) the value
   v, as tell_bounds does. */
void tell_boolean(VREnv *env, worker *w, TAGGED attr, TAGGED b, int v)
{
  w->term[FD_REG_ATTR] = attr;
  w->term[FD_REG_VAR] = b;
  const int why = fd_tell_value(env, w, MakeSmall_checked(v));
  fd_told(env, w, why, own_ent(w));
}

/* X =< Y + C over arguments xa and ya of the reified item in register 0,
   as propagate runs it, read from the bounds and told as intervals; a
   side with holes to narrow goes the general way.  Nothing overflows:
   every bound moved by C stays within the range. */
template <int xa, int ya> step le_run(VREnv *env, worker *w, const fd_state *fd, std::int32_t c)
{
  TAGGED item = deref(w->term[0]);
  TAGGED x = deref(arg(item, xa)), y = deref(arg(item, ya));
  if (IsVar(x) && x == y)
    return c >= 0 ? STEP_ENTAILED : STEP_FAIL;
  side_bounds bx = bounds_of(fd, x), by = bounds_of(fd, y);
  if (bx.hi <= by.lo + c)
    return STEP_ENTAILED;
  if (bx.lo > by.hi + c)
    return STEP_FAIL;
  if (bx.hi > by.hi + c) {
    if (!bx.interval)
      return propagate<xa, ya>(env, w, OP_LE, c);
    /* X's least value stays: it is at most Y's greatest plus C. */
    tell_bounds(env, w, bx.attr, x, bx.lo, by.hi + c, 13);
    item = deref(w->term[0]);
    y = deref(arg(item, ya));
    by = bounds_of(fd, y);
  }
  if (by.lo < bx.lo - c) {
    if (!by.interval)
      return propagate<xa, ya>(env, w, OP_LE, c);
    tell_bounds(env, w, by.attr, y, bx.lo - c, by.hi, 11);
    item = deref(w->term[0]);
  }
  bx = bounds_of(fd, deref(arg(item, xa)));
  by = bounds_of(fd, deref(arg(item, ya)));
  return bx.hi <= by.lo + c ? STEP_ENTAILED : STEP_DONE;
}

/* One run of the reified item in register 0: with B fixed, the relation
   or its negation as the difference items run them; with B open, B
   decided when the domains decide the relation. */
step reified_propagate(VREnv *env, worker *w, fd_state *fd)
{
  const TAGGED item = deref(w->term[0]);
  const bool eq = *TagToSTR(item) == fd->functor_iff_eq;
  /* Every bound moved by C, or by -C - 1, is a small integer. */
  const std::int32_t c = GetSmall(deref(arg(item, D_C)));
  const TAGGED b = deref(arg(item, R_B));
  const side_bounds bb = bounds_of(fd, b);
  if (!eq) {
    if (bb.lo == bb.hi)
      return bb.lo == 1 ? le_run<D_X, D_Y>(env, w, fd, c) : le_run<D_Y, D_X>(env, w, fd, -c - 1);
    const side_bounds bx = bounds_of(fd, deref(arg(item, D_X))), by = bounds_of(fd, deref(arg(item, D_Y)));
    const int r = bx.hi <= by.lo + c ? 1 : bx.lo > by.hi + c ? 0 : -1;
    if (r < 0)
      return STEP_DONE;
    tell_boolean(env, w, bb.attr, b, r);
    return STEP_ENTAILED;
  }
  const bool neg = deref(arg(item, R_NEG)) != MakeSmall_checked(0);
  if (bb.lo == bb.hi) {
    if ((bb.lo == 1) != neg)
      return propagate(env, w, OP_EQ, c);
    return eliminate(env, w, fd, deref(arg(item, D_X)), deref(arg(item, D_Y)), c);
  }
  const TAGGED x = deref(arg(item, D_X)), y = deref(arg(item, D_Y));
  dvar dx, dy;
  view(env, &dx, x);
  view(env, &dy, y);
  const int r = reified_decided(env, w, eq, x, dx, y, dy, c, neg);
  if (r < 0)
    return STEP_DONE;
  tell_boolean(env, w, bb.attr, b, r);
  return STEP_ENTAILED;
}

} // namespace

TAGGED fd_make_reified_difference(VREnv *env, worker *w, bool eq, fd_item_side x, fd_item_side y, long c, bool neg,
                                  fd_item_side b, TAGGED source, bool *run)
{
  const fd_state *fd = fd_state_of(env);
  TAGGED *h = w->global_top;
  w->global_top = h + 12;
  fd_queue0_item_head(h, eq ? fd->functor_iff_eq : fd->functor_iff_le);
  h[4] = x.term;
  h[5] = y.term;
  h[6] = MakeSTR(h);
  h[7] = PointerToTerm(h + 7);
  h[8] = MakeSmall_checked(static_cast<VR_INTEGER>(c));
  h[9] = b.term;
  h[10] = MakeSmall_checked(neg ? 1 : 0);
  h[11] = source;
  const TAGGED item = MakeSTR(h + 3);
  INVARIANT(fd_is_reified_difference_item(item));
  const int list = eq ? FD_LISTS_DOM : FD_LISTS_MINMAX;
  if (x.attr != 0)
    fd_link_element(env, w, lists_of(x.attr), list, item);
  if (y.attr != 0)
    fd_link_element(env, w, lists_of(y.attr), list, item);
  if (b.attr != 0)
    fd_link_element(env, w, lists_of(b.attr), FD_LISTS_MINMAX, item);
  dvar dx, dy, db;
  view(env, &db, b.term);
  if (fixed(db)) {
    *run = true;
  } else {
    view(env, &dx, x.term);
    view(env, &dy, y.term);
    *run = reified_decided(env, w, eq, x.term, dx, y.term, dy, c, neg) >= 0;
  }
  return item;
}

TAGGED fd_make_offset_eq(VREnv *env, worker *w, fd_item_side a, fd_item_side v, long c, TAGGED source)
{
  return make_difference(env, w, fd_state_of(env), OP_EQ, a.term, a.attr, v.term, v.attr, c, source, true);
}

TAGGED fd_make_boolean_le(VREnv *env, worker *w, fd_item_side x, fd_item_side y, bool *run)
{
  const TAGGED *dx = dom_of(x.attr), *dy = dom_of(y.attr);
  *run = !le_settled(dx, dy, 0);
  return make_difference(env, w, fd_state_of(env), OP_LE, x.term, x.attr, y.term, y.attr, 0, atom_nil, true);
}

ix_result fd_run_reified_difference(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  fd->resumptions++;
  w->numstack_end = nullptr;
  INVARIANT(fd_is_reified_difference_item(deref(w->term[0])));
  return run_result(env, w, fd, reified_propagate(env, w, fd));
}

namespace {

/* fd_run_difference_ne's body, inline in the run of a front. */
[[gnu::always_inline]] inline ix_result run_ne(VREnv *env, worker *w, fd_state *fd, TAGGED item)
{
  fd->resumptions++;
  INVARIANT(*TagToSTR(item) == fd->functor_diff_ne && IsSmall(fd_deref_word(TagToSTR(item)[D_C])));
  const step s = ne_step(env, w, fd, TagToSTR(item));
  if (s == STEP_FAIL)
    return IX_FAILED;
  ne_run_ends(env, w, fd, s);
  return IX_SUCCEEDED;
}

} // namespace

ix_result fd_run_difference_ne(VREnv *env, worker *w, TAGGED item)
{
  return run_ne(env, w, fd_state_of(env), item);
}

ix_result fd_run_difference_ne_front(VREnv *env, worker *w, TAGGED item, int taken_from)
{
  fd_state *fd = fd_state_of(env);
  for (;;) {
    propagator *p = fd->current_propagator;
    fd->fd_overflow = 0;
    p->running = taken_from + 1;
    const ix_result ran = run_ne(env, w, fd, item);
    p->running = 0;
    /* The loop reports an overflow of the item in register 0. */
    if (ran != IX_SUCCEEDED || w->fli_data->excp_flag == 0 || fd->fd_overflow)
      return ran;
    /* The loop's inline step, for the next item when it is another
       X \= Y + C item: the same tests, in the same order. */
    for (;;) {
      p = fd->current_propagator;
      if (p == nullptr || p->hint != FD_QUEUE_IX)
        return IX_SUCCEEDED;
      /* The loop runs the daemons first. */
      prop_queue *q = &p->queue[FD_QUEUE_IX];
      if (q->first == q->last || p->queue[FD_QUEUE_DAEMON].first != p->queue[FD_QUEUE_DAEMON].last ||
          heap_soft_limit_reached(w, w->global_top))
        return IX_SUCCEEDED;
      item = fd_deref_word(q->items[q->first].term);
      if (*TagToSTR(item) != fd->functor_diff_ne)
        return IX_SUCCEEDED;
      taken_from = q->first;
      q->first = (q->first + 1) & (q->size - 1);
      if (q->first == q->last)
        p->hint = FD_QUEUE_IX + 1;
      if (IsVar(fd_deref_word(TagToSTR(item)[D_ENT]))) {
        w->term[0] = item;
        break;
      }
    }
  }
}

/* ---- At least one of some 0/1 variables ---- */

TAGGED fd_make_at_least_one(VREnv *env, worker *w, const fd_item_side *bs, int n)
{
  const fd_state *fd = fd_state_of(env);
  TAGGED *h = w->global_top;
  w->global_top = h + 13 + 2 * n;
  TAGGED list = atom_nil;
  TAGGED *cells = h + 13;
  for (int i = n - 1; i >= 0; i--) {
    cells[2 * i] = bs[i].term;
    cells[2 * i + 1] = list;
    list = MakeLST(cells + 2 * i);
  }
  fd_queue0_item_head(h, fd->functor_at_least_one);
  h[4] = list;
  h[5] = MakeSmall_checked(0);
  h[6] = MakeSTR(h);
  h[7] = PointerToTerm(h + 7);
  for (int i = 8; i < 13; i++)
    h[i] = i == 12 ? atom_nil : MakeSmall_checked(0);
  const TAGGED item = MakeSTR(h + 3);
  INVARIANT(fd_is_at_least_one_arity(fd_item_arity(item)));
  for (int i = 0; i < n; i++)
    if (bs[i].attr != 0)
      fd_link_element(env, w, lists_of(bs[i].attr), FD_LISTS_MINMAX, item);
  return item;
}

ix_result fd_run_at_least_one(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  fd->resumptions++;
  const TAGGED item = deref(w->term[0]);
  TAGGED open = 0;
  side_bounds ob{};
  step s = STEP_FAIL;
  for (TAGGED l = deref(arg(item, 1)); IsList(l); l = deref(TagToLST(l)[1])) {
    const TAGGED b = deref(TagToLST(l)[0]);
    const side_bounds bb = bounds_of(fd, b);
    if (bb.lo == 1) {
      s = STEP_ENTAILED;
      break;
    }
    if (bb.hi == 0)
      continue;
    if (open != 0) {
      s = STEP_DONE;
      break;
    }
    open = b;
    ob = bb;
  }
  if (s == STEP_FAIL && open != 0) {
    /* The one side left must hold. */
    tell_boolean(env, w, ob.attr, open, 1);
    s = STEP_ENTAILED;
  }
  return run_result(env, w, fd, s);
}

/* ---- Sums of two 0/1 variables ---- */

long prolog_fd_post_boolean_sum_vrenv_multi_vr(VREnv *env, VR_term_ref op_, VR_term_ref x_, VR_term_ref y_,
                                               VR_term_ref rhs_)
{
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  const TAGGED op = deref(slot(w, op_)), rhs = deref(slot(w, rhs_));
  TAGGED x = deref(slot(w, x_)), y = deref(slot(w, y_));
  if (rhs != MakeSmall_checked(1) || (op != atom_eq && op != fd->atom_ge) || !IsVar(x) || !IsVar(y) || x == y)
    return FD_POST_NOT_BOOLEAN;
  const mod_def *m = fd->fd_module;
  for (const TAGGED v : {x, y}) {
    const TAGGED *cell = TagToRef(v);
    const TAGGED a = m != nullptr && fd_is_cva(w, v) ? fd_attribute_in_slot(cell, m->attr_no) : 0;
    if (a == 0)
      return FD_POST_NOT_BOOLEAN;
    const TAGGED *dom = TagToSTR(fd_attribute_dom(a));
    const TAGGED lo = deref(dom[FD_DOM_MIN]), hi = deref(dom[FD_DOM_MAX]);
    if (!IsSmall(lo) || !IsSmall(hi) || GetSmall(lo) < 0 || GetSmall(hi) > 1)
      return FD_POST_NOT_BOOLEAN;
  }
  fd_heap_room(env, w, FD_REIFIED_ITEM_ROOM + 128);
  x = deref(slot(w, x_));
  y = deref(slot(w, y_));
  fd->constraints++;
  const side sx = side_of(env, w, m, x), sy = side_of(env, w, m, y);
  const bool fixed = deref(sx.dom[FD_DOM_MIN]) == deref(sx.dom[FD_DOM_MAX]) ||
                     deref(sy.dom[FD_DOM_MIN]) == deref(sy.dom[FD_DOM_MAX]);
  TAGGED item;
  if (op == atom_eq) {
    item = make_difference(env, w, fd, OP_NE, sx.term, sx.attr, sy.term, sy.attr, 0, atom_nil, true);
  } else {
    const fd_item_side bs[2] = {{sx.term, sx.attr}, {sy.term, sy.attr}};
    item = fd_make_at_least_one(env, w, bs, 2);
  }
  if (!fixed)
    return FD_POST_DONE;
  fd_queue0_first_run(env, w, item);
  return FD_POST_QUEUED;
}

TAGGED fd_difference_culprit(VREnv *env, worker *w)
{
  const TAGGED it = deref(w->term[0]);
  const TAGGED source = deref(arg(it, fd_is_reified_difference_item(it) ? int{R_SOURCE} : int{D_SOURCE}));
  if (IsStructure(source))
    return source;
  fd_heap_room(env, w, 4 + 128, 1);
  fd_state *fd = fd_state_of(env);
  const TAGGED item = deref(w->term[0]);
  const op_kind op = kind_of(fd, item);
  TAGGED *h = w->global_top;
  w->global_top = h + 4;
  h[0] = op == OP_LE ? fd->functor_leqc : op == OP_EQ ? fd->functor_eqc : fd->functor_nec;
  h[1] = arg(item, D_X);
  h[2] = arg(item, D_Y);
  h[3] = arg(item, D_C);
  return MakeSTR(h);
}

ix_result fd_queue0_run_result(VREnv *env, worker *w, int outcome)
{
  return run_result(env, w, fd_state_of(env), outcome < 0 ? STEP_FAIL : outcome > 0 ? STEP_ENTAILED : STEP_DONE);
}
