/* reif.cpp: the reified comparisons, oneof and abs (see reif.h).
 *
 * A run: the block is found or made (which may grow the heap) before the
 * caches are filled from the global references; rules prune the caches,
 * sets built on the way live on the number stack, which every run starts
 * afresh; arith_end writes the changed caches back and releases the block
 * at entailment.  An emptied cache does not stop a rule: the failure
 * surfaces when the cache is written back.  eq_iff attaches its daemons
 * only at its first run and only when it is undecided, so nothing has
 * been pruned when the heap may grow for them.
 */
#include "reif.h"

#include "arith.h"
#include "bounds.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fdsets.h"
#include "globals.h"
#include "post_results.h"
#include "posting.h"
#include "propagation.h"
#include "telling.h"

namespace {

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }
inline std::int32_t ord(TAGGED t) { return fd_order(t); }
inline bool fixed(const dvar *dv) { return dv->min == dv->max; }
inline TAGGED small(long v) { return MakeSmall_checked(static_cast<VR_INTEGER>(v)); }

/* Where the state terms keep their variables (arith.h). */
constexpr arith_shape shape_in_set_iff{2, true, {1, 4, 0}, 3};
constexpr arith_shape shape_binary_iff{3, true, {1, 3, 5}, 0}; /* eq_iff, le_iff, lt_iff, oneof */
constexpr arith_shape shape_abs{2, true, {1, 3, 0}, 0};

/* The relation code of a's domain to b's. */
int relation(VREnv *env, worker *w, Dvar a, Dvar b) { return dvar_compare_set(env, a, dvar_set(env, b, w), w); }

/* Restricts dv to lb..ub; a lower bound sup or an upper bound inf leaves
   no value (a bound beyond the small integers cannot be met). */
int restrict_to(Dvar dv, TAGGED lb, TAGGED ub)
{
  if (lb == atom_sup || ub == atom_inf)
    return -1;
  return dvar_fix_interval_t(dv, lb, ub);
}

/* ---- The rules; each gives the run's outcome ---- */

/* B open: fixed when the comparison is decided, else left waiting. */
fd_run_outcome decide_b(Dvar b, bool surely_false, bool surely_true)
{
  if (!surely_false && !surely_true)
    return FD_RUN_GO_ON;
  const TAGGED v = small(surely_true ? 1 : 0);
  return dvar_fix_interval_t(b, v, v) < 0 ? FD_RUN_FAIL : FD_RUN_EXIT;
}

fd_run_outcome le_iff_rule(Dvar x, Dvar y, Dvar b)
{
  const TAGGED xmin = x->min, xmax = x->max, ymin = y->min, ymax = y->max;
  const bool surely_false = ord(xmin) > ord(ymax);
  const bool surely_true = ord(xmax) <= ord(ymin);
  if (!fixed(b))
    return decide_b(b, surely_false, surely_true);
  if (b->min == small(1)) {
    if (surely_false)
      return FD_RUN_FAIL;
    if (surely_true)
      return FD_RUN_EXIT;
    if (IsSmall(ymax) && ord(ymax) < ord(xmax) && restrict_to(x, atom_inf, ymax) < 0)
      return FD_RUN_FAIL;
    if (IsSmall(xmin) && ord(xmin) > ord(ymin) && restrict_to(y, xmin, atom_sup) < 0)
      return FD_RUN_FAIL;
    return fixed(x) || fixed(y) || xmin == ymax ? FD_RUN_EXIT : FD_RUN_GO_ON;
  }
  /* B = 0: X > Y. */
  if (surely_false)
    return FD_RUN_EXIT;
  if (surely_true)
    return FD_RUN_FAIL;
  const TAGGED ymin1 = fd_safe_plus(ymin, small(1)), xmax1 = fd_safe_minus(xmax, small(1));
  if (IsSmall(ymin) && ord(xmin) < ord(ymin1) && restrict_to(x, ymin1, atom_sup) < 0)
    return FD_RUN_FAIL;
  if (IsSmall(xmax) && ord(xmax1) < ord(ymax) && restrict_to(y, atom_inf, xmax1) < 0)
    return FD_RUN_FAIL;
  return fixed(x) || fixed(y) || xmax == ymin1 ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* X < Y <=> B.  Read as X + 1 =< Y it would need X + 1 or Y - 1, which
   leave the range at its ends although the comparison is decided there:
   here only B = 1 moves a bound by one, and a bound that then leaves the
   range on a variable open towards it is an overflow (the variable would
   have to hold a value no domain holds), as for X #< Y posted alone. */
fd_run_outcome lt_iff_rule(VREnv *env, Dvar x, Dvar y, Dvar b)
{
  const TAGGED xmin = x->min, xmax = x->max, ymin = y->min, ymax = y->max;
  const bool surely_false = ord(xmin) >= ord(ymax);
  const bool surely_true = ord(xmax) < ord(ymin);
  if (!fixed(b))
    return decide_b(b, surely_false, surely_true);
  if (b->min == small(1)) {
    if (surely_false)
      return FD_RUN_FAIL;
    if (surely_true)
      return FD_RUN_EXIT;
    const TAGGED ymax1 = fd_safe_minus(ymax, small(1)), xmin1 = fd_safe_plus(xmin, small(1));
    if (IsSmall(ymax) && ord(ymax1) < ord(xmax) && arith_fix(env, x, atom_inf, ymax1) < 0)
      return FD_RUN_FAIL;
    if (IsSmall(xmin) && ord(xmin1) > ord(ymin) && arith_fix(env, y, xmin1, atom_sup) < 0)
      return FD_RUN_FAIL;
    return ord(x->max) < ord(y->min) ? FD_RUN_EXIT : FD_RUN_GO_ON;
  }
  /* B = 0: X >= Y. */
  if (surely_false)
    return FD_RUN_EXIT;
  if (surely_true)
    return FD_RUN_FAIL;
  if (IsSmall(ymin) && ord(xmin) < ord(ymin) && restrict_to(x, ymin, atom_sup) < 0)
    return FD_RUN_FAIL;
  if (IsSmall(xmax) && ord(xmax) < ord(ymax) && restrict_to(y, atom_inf, xmax) < 0)
    return FD_RUN_FAIL;
  return ord(x->min) >= ord(y->max) ? FD_RUN_EXIT : FD_RUN_GO_ON;
}

/* X = Y <=> B, steps 1-3 (step 4, the daemons, is the caller's). */
fd_run_outcome eq_iff_rule(VREnv *env, worker *w, Dvar x, Dvar y, Dvar b)
{
  if (fixed(b) && b->min == small(0)) {
    if (fixed(y))
      return dvar_prune_interval_t(env, x, y->min, y->min, w) < 0 ? FD_RUN_FAIL : FD_RUN_EXIT;
    if (fixed(x))
      return dvar_prune_interval_t(env, y, x->min, x->min, w) < 0 ? FD_RUN_FAIL : FD_RUN_EXIT;
    return relation(env, w, x, y) == FD_DISJOINT ? FD_RUN_EXIT : FD_RUN_GO_ON;
  }
  if (fixed(b)) {
    if (fixed(y))
      return dvar_fix_interval_t(x, y->min, y->min) < 0 ? FD_RUN_FAIL : FD_RUN_EXIT;
    if (fixed(x))
      return dvar_fix_interval_t(y, x->min, x->min) < 0 ? FD_RUN_FAIL : FD_RUN_EXIT;
    return tell_eq(env, w, x, y, relation(env, w, x, y));
  }
  TAGGED v;
  if (fixed(x) && fixed(y))
    v = small(x->min == y->min ? 1 : 0);
  else if (relation(env, w, x, y) == FD_DISJOINT)
    v = small(0);
  else
    return FD_RUN_GO_ON;
  return dvar_fix_interval_t(b, v, v) < 0 ? FD_RUN_FAIL : FD_RUN_EXIT;
}

fd_run_outcome in_set_iff_rule(VREnv *env, worker *w, Dvar x, TAGGED set, Dvar b)
{
  const int r = fd_is_empty(set) ? FD_DISJOINT : dvar_compare_set(env, x, set, w);
  const bool inside = r == FD_EQUAL || r == FD_SUBSET;
  if (!fixed(b)) {
    if (inside || r == FD_DISJOINT) {
      const TAGGED v = small(inside ? 1 : 0);
      return dvar_fix_interval_t(b, v, v) < 0 ? FD_RUN_FAIL : FD_RUN_EXIT;
    }
    return FD_RUN_GO_ON;
  }
  const bool want_in = b->min == small(1);
  if (fixed(x))
    return fd_member(x->min, set) == want_in ? FD_RUN_EXIT : FD_RUN_FAIL;
  if (inside)
    return want_in ? FD_RUN_EXIT : FD_RUN_FAIL;
  if (r == FD_DISJOINT)
    return want_in ? FD_RUN_FAIL : FD_RUN_EXIT;
  if (want_in)
    dvar_fix_set(env, x, set, w);
  else
    dvar_prune_set(env, x, set, w);
  return FD_RUN_EXIT;
}

fd_run_outcome oneof_rule(VREnv *env, worker *w, Dvar x, Dvar y, Dvar z)
{
  const TAGGED dx = dvar_set(env, x, w), dy = dvar_set(env, y, w);
  if (dvar_compare_set(env, z, dx, w) == FD_DISJOINT)
    return tell_eq(env, w, y, z, relation(env, w, y, z));
  if (dvar_compare_set(env, z, dy, w) == FD_DISJOINT)
    return tell_eq(env, w, x, z, relation(env, w, x, z));
  const TAGGED u = fd_union(env, w, dx, dy);
  switch (dvar_compare_set(env, z, u, w)) {
  case FD_SUPERSET:
  case FD_INTERSECT:
    dvar_fix_set(env, z, u, w);
    return (fixed(x) ? 0 : 1) + (fixed(y) ? 0 : 1) + (fixed(z) ? 0 : 1) <= 1 ? FD_RUN_EXIT : FD_RUN_GO_ON;
  case FD_DISJOINT:
    return FD_RUN_FAIL;
  default:
    return FD_RUN_GO_ON;
  }
}

/* Y = |X|.  X's and Y's allowed values are both taken from the domains
   found at entry; a failure found on X ends the run before anything is
   written back.  For a wide Y (the auxiliary of abs/1 in an expression)
   |-268435456|, past the range, is a value of Y: Y keeps its open upper
   end for it (from the range's end on, the end standing beside the values
   past it), or it is the overflow where Y is closed at the range's end or
   X holds nothing else (Y cannot take its one value). */
fd_run_outcome abs_rule(VREnv *env, worker *w, Dvar x, Dvar y, bool wide)
{
  const TAGGED zero = small(0);
  if (ord(x->min) >= 0)
    return tell_eq(env, w, x, y, relation(env, w, x, y));
  const TAGGED dx = dvar_set(env, x, w), dy = dvar_set(env, y, w);
  const bool y_signed = ord(y->min) < 0;
  const TAGGED dy0 = y_signed ? fd_intersection_interval(env, w, dy, zero, atom_sup) : dy;
  const TAGGED x_allowed = fd_union(env, w, dy0, negdom(env, w, dy0));
  TAGGED y_allowed = fd_union(env, w, dx, negdom(env, w, dx));
  if (wide && x->min == small(SMALL_MIN)) {
    if (x->max == x->min && (y->max == atom_sup || y->max == small(SMALL_MAX))) {
      fd_state_of(env)->fd_overflow = 1;
      return FD_RUN_FAIL;
    }
    if (y->max == atom_sup) {
      y_allowed = fd_union_interval(env, w, y_allowed, small(SMALL_MAX), atom_sup);
    } else if (y->max == small(SMALL_MAX)) {
      fd_state_of(env)->fd_overflow = 1;
      return FD_RUN_FAIL;
    }
  }
  if (y_signed)
    y_allowed = fd_intersection_interval(env, w, y_allowed, zero, atom_sup);
  switch (dvar_compare_set(env, x, x_allowed, w)) {
  case FD_DISJOINT:
    return FD_RUN_FAIL;
  case FD_INTERSECT:
  case FD_SUPERSET:
    dvar_fix_set(env, x, x_allowed, w);
    break;
  default:
    break;
  }
  switch (dvar_compare_set(env, y, y_allowed, w)) {
  case FD_DISJOINT:
    return FD_RUN_FAIL;
  case FD_INTERSECT: {
    const TAGGED left = fd_intersection(env, w, dy, y_allowed);
    dvar_fix_set(env, y, left, w);
    return fd_singleton(left) ? FD_RUN_EXIT : FD_RUN_GO_ON;
  }
  case FD_SUPERSET:
    dvar_fix_set(env, y, y_allowed, w);
    return fd_singleton(y_allowed) ? FD_RUN_EXIT : FD_RUN_GO_ON;
  default:
    return fd_singleton(y_allowed) ? FD_RUN_EXIT : FD_RUN_GO_ON;
  }
}

/* Heap words the attributes of a posting may take: two made by
   fd_check_argument (for a variable without one, or an integer). */
constexpr long IFF_ATTRIBUTE_ROOM = 2 * 414;
/* And the one a fresh B's 0..1 takes (fresh_domains.cpp's room). */
constexpr long BOOLEAN_ATTRIBUTE_ROOM = 414;

/* B's attribute when B is a domain variable kept to 0..1 already, else 0. */
TAGGED boolean_attribute(VREnv *env, TAGGED b)
{
  TAGGED a = fd_var_attribute(env, b);
  if (a == 0)
    return 0;
  a = deref(a);
  const TAGGED *dom = TagToSTR(fd_attribute_dom(a));
  const TAGGED lo = deref(dom[FD_DOM_MIN]), hi = deref(dom[FD_DOM_MAX]);
  return IsSmall(lo) && IsSmall(hi) && GetSmall(lo) >= 0 && GetSmall(hi) <= 1 ? a : 0;
}

/* The set of a side: its attribute's domain. */
TAGGED side_set(TAGGED attr) { return deref(TagToSTR(fd_attribute_dom(attr))[FD_DOM_SET]); }

} // namespace

fd_run_outcome tell_eq(VREnv *env, worker *w, Dvar dvx, Dvar dvy, int rel)
{
  switch (rel) {
  case FD_EQUAL:
    if (fixed(dvx))
      return FD_RUN_EXIT;
    break;
  case FD_SUPERSET:
    if (fixed(dvy))
      return dvar_fix_interval_t(dvx, dvy->min, dvy->min) < 0 ? FD_RUN_FAIL : FD_RUN_EXIT;
    break;
  case FD_SUBSET:
    if (fixed(dvx))
      return dvar_fix_interval_t(dvy, dvx->min, dvx->min) < 0 ? FD_RUN_FAIL : FD_RUN_EXIT;
    break;
  case FD_DISJOINT:
    return FD_RUN_FAIL;
  default: {
    const TAGGED common = fd_intersection(env, w, dvar_set(env, dvx, w), dvar_set(env, dvy, w));
    if (fd_singleton(common)) {
      const TAGGED v = fd_min(common);
      if (!fixed(dvx) && dvar_fix_interval_t(dvx, v, v) < 0)
        return FD_RUN_FAIL;
      if (!fixed(dvy) && dvar_fix_interval_t(dvy, v, v) < 0)
        return FD_RUN_FAIL;
      return FD_RUN_EXIT;
    }
    break;
  }
  }
  /* Unified through the library's equality request: the attribute
     handling of the two variables intersects their domains, and a
     failure of the unification reaches the Actions as fail. */
  dvar_export_equal(env, w, dvx, dvy);
  return FD_RUN_EXIT;
}

TAGGED negdom(VREnv *env, worker *w, TAGGED d) { return fd_neg_offset(env, w, d, small(0)); }

namespace {

enum daemon_outcome { ENTAILED, TELL_VALUE, TELL_WITHOUT };

inline const TAGGED *dom_words(TAGGED attr) { return TagToSTR(fd_attribute_dom(attr)); }

/* eq_iff decided by its daemon, as a run would have done it: the block
   disposed of, the item entailed, then var (of attribute attr) told value,
   or told it without value.  Nothing here can fail: the caller has made
   sure that value is a value of var's domain, and for TELL_WITHOUT not its
   only one. */
void decide_in_daemon(VREnv *env, worker *w, TAGGED global, daemon_outcome how, TAGGED attr, TAGGED var,
                      TAGGED value)
{
  fd_state *fd = fd_state_of(env);
  const TAGGED state = deref(fd_mutable_value(deref(arg(global, 1))));
  fd->resumptions++;
  fd_perm_free_handle(env, w, deref(arg(state, static_cast<int>(Arity(*TagToSTR(state))) - 1)));
  fd->entailments++;
  const TAGGED ent = deref(arg(global, 4));
  if (IsVar(ent))
    fd_bind(env, w, ent, small(1));
  if (how == ENTAILED)
    return;
  /* From here the heap may move: the two terms live in the registers the
     tells read, and nothing else is read afterwards. */
  w->term[FD_REG_ATTR] = attr;
  w->term[FD_REG_VAR] = var;
  const int why = how == TELL_VALUE ? fd_tell_value(env, w, value) : fd_tell_without(env, w, value);
  fd_told(env, w, why, 0);
}

} // namespace

/* Woken when X or Y changes (B open) or B is fixed.  Where the change
   decides the constraint and deciding cannot fail, the daemon does what the
   run would (B told, or X told or rid of Y's value with B fixed, and the
   item entailed) instead of queueing the item for a run; everything else
   goes to the run, which also finds the failures.  Under the debugger every
   decision goes to the run, which the debugger shows. */
void eq_iff_daemon(VREnv *env, worker *w, void *block, VR_globref, TAGGED global)
{
  auto *d = static_cast<arith_data *>(block);
  const VR_globref refs = d->refbase;
  const TAGGED x = deref(refs[1].term), y = deref(refs[3].term), b = deref(refs[5].term);
  const bool x_bound = !IsVar(x), y_bound = !IsVar(y);
  const bool direct = fd_state_of(env)->debugging == 0;
  if (IsVar(b)) {
    bool equal = false;
    if (x_bound && y_bound) {
      equal = x == y;
    } else if (x_bound || y_bound) {
      /* The sets are the exact domains: reading them allocates nothing. */
      if (fd_member(x_bound ? x : y, deref(dom_words(deref(refs[x_bound ? 2 : 0].term))[FD_DOM_SET])))
        return;
    } else if (fd_compare(deref(dom_words(deref(refs[0].term))[FD_DOM_SET]),
                          deref(dom_words(deref(refs[2].term))[FD_DOM_SET])) != FD_DISJOINT) {
      return;
    }
    /* B still holds both values (one left means B waits to be bound,
       where the run's tell would find it fixed). */
    const TAGGED battr = deref(refs[4].term);
    const TAGGED *bd = dom_words(battr);
    if (direct && deref(bd[FD_DOM_MIN]) == small(0) && deref(bd[FD_DOM_MAX]) == small(1))
      return decide_in_daemon(env, w, global, TELL_VALUE, battr, b, small(equal ? 1 : 0));
  } else if (x_bound && y_bound) {
    if (direct && b == small(x == y ? 1 : 0))
      return decide_in_daemon(env, w, global, ENTAILED, 0, 0, 0);
  } else if (x_bound || y_bound) {
    const TAGGED v = x_bound ? x : y, var = x_bound ? y : x;
    const TAGGED attr = deref(refs[x_bound ? 2 : 0].term);
    const TAGGED *dom = dom_words(attr);
    const TAGGED size = deref(dom[FD_DOM_SIZE]);
    const bool in = fd_member(v, deref(dom[FD_DOM_SET]));
    if (direct && b == small(1) && in)
      return decide_in_daemon(env, w, global, size == small(1) ? ENTAILED : TELL_VALUE, attr, var, v);
    if (direct && b == small(0) && !in)
      return decide_in_daemon(env, w, global, ENTAILED, 0, 0, 0);
    if (direct && b == small(0) && IsSmall(size) && GetSmall(size) >= 2)
      return decide_in_daemon(env, w, global, TELL_WITHOUT, attr, var, v);
  } else if (b == small(0)) {
    return; /* X \= Y between two open variables: nothing to do yet */
  }
  fd_enqueue_global(env, w, global, fd_at_front(FD_QUEUE_VAL));
}

void prolog_fd_in_set_iff_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  arith_run run = arith_begin(env, new_state, shape_in_set_iff);
  if (run.d == nullptr)
    return;
  arith_data *d = run.d;
  const TAGGED set = deref(d->refbase[4].term);
  const fd_run_outcome code = in_set_iff_rule(env, run.w, &d->dvar[0], set, &d->dvar[1]);
  arith_end(env, run, 2, code, actions);
}

namespace {

/* A run of eq_iff; undecided: the caller knows the rule to leave the item
   waiting (first_run_alone's case), so that the rule's comparison of the
   two domains is not made again. */
void eq_iff_run(VREnv *env, VR_term_ref new_state, VR_term_ref actions, bool undecided)
{
  arith_run run = arith_begin(env, new_state, shape_binary_iff);
  if (run.d == nullptr)
    return;
  worker *w = run.w;
  arith_data *d = run.d;
  dvar *x = &d->dvar[0], *y = &d->dvar[1], *b = &d->dvar[2];
  const fd_run_outcome code = undecided ? FD_RUN_GO_ON : eq_iff_rule(env, w, x, y, b);
  if (run.made && code == FD_RUN_GO_ON) {
    fd_state *fd = fd_state_of(env);
    d->daemon = &eq_iff_daemon;
    const TAGGED on_xy = fixed(b) ? fd->functor_val : fd->functor_dom;
    dvar_attach_daemon(env, w, x, d, w->term[1], on_xy);
    dvar_attach_daemon(env, w, y, d, w->term[1], on_xy);
    dvar_attach_daemon(env, w, b, d, w->term[1], fd->functor_val);
  }
  arith_end(env, run, 3, code, actions);
}

} // namespace

void prolog_fd_eq_iff_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  eq_iff_run(env, new_state, actions, false);
}

void prolog_fd_le_iff_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  arith_run run = arith_begin(env, new_state, shape_binary_iff);
  if (run.d == nullptr)
    return;
  arith_data *d = run.d;
  const fd_run_outcome code = le_iff_rule(&d->dvar[0], &d->dvar[1], &d->dvar[2]);
  arith_end(env, run, 3, code, actions);
}

void prolog_fd_lt_iff_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  arith_run run = arith_begin(env, new_state, shape_binary_iff);
  if (run.d == nullptr)
    return;
  arith_data *d = run.d;
  const fd_run_outcome code = lt_iff_rule(env, &d->dvar[0], &d->dvar[1], &d->dvar[2]);
  arith_end(env, run, 3, code, actions);
}

void prolog_fd_oneof_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  arith_run run = arith_begin(env, new_state, shape_binary_iff);
  if (run.d == nullptr)
    return;
  arith_data *d = run.d;
  const fd_run_outcome code = oneof_rule(env, run.w, &d->dvar[0], &d->dvar[1], &d->dvar[2]);
  arith_end(env, run, 3, code, actions);
}

void prolog_fd_abs_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  arith_run run = arith_begin(env, new_state, shape_abs);
  if (run.d == nullptr)
    return;
  arith_data *d = run.d;
  const fd_run_outcome code = abs_rule(env, run.w, &d->dvar[0], &d->dvar[1], d->wide);
  arith_end(env, run, 2, code, actions);
}

namespace {

/* Whether a side holds one value: an integer, or a variable whose
   attribute's domain has one value left. */
bool side_fixed(TAGGED side, TAGGED attr)
{
  return !IsVar(side) || deref(TagToSTR(fd_attribute_dom(attr))[FD_DOM_SIZE]) == small(1);
}

/* Whether eq_iff's first run, X and Y not disjoint (the caller's test),
   is sure to prune nothing: B still holds 0 and 1 and the sides are not
   both fixed (fixed and equal, they decide B). */
bool alone_undecided(TAGGED xa, TAGGED ya, TAGGED ba, TAGGED x, TAGGED y)
{
  const TAGGED *bd = TagToSTR(fd_attribute_dom(deref(ba)));
  return deref(bd[FD_DOM_MIN]) == small(0) && deref(bd[FD_DOM_MAX]) == small(1) &&
         !(side_fixed(x, xa) && side_fixed(y, ya));
}

/* The posting of an eq_iff item whose first run prunes nothing (it only
   attaches the daemons), with that run made here as the propagation loop
   would make it from a context holding the item alone, without the
   context: nothing is queued, since the run tells nothing, and the item's
   status ends as the loop leaves it, the global bit alone.  The state
   is the one the caller has built (the run reads it unchecked).  0, the
   run made; an exception, when one is pending, goes to the caller. */
long first_run_alone(VREnv *env, worker *w, VR_term_ref constraint, VR_term_ref state, VR_term_ref source)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  fd_state *fd = fd_state_of(env);
  fd->constraints++;
  fd_heap_room(env, w, FD_GLOBAL_ITEM_WORDS + 128);
  const TAGGED item = fd_make_global_item(w, slot(w, constraint), slot(w, state), 0, slot(w, source));
  fd->resumptions++;
  const VR_term_ref out = api->pVR_new_term_refs(2), actions = out + 1;
  fd->fd_overflow = 0;
  fd_run_starts();
  w->term[0] = deref(slot(w, state));
  w->term[1] = item;
  w->term[2] = atom_nil;
  fd->state_built = 1;
  eq_iff_run(env, out, actions, true);
  fd->state_built = 0;
  /* The new state is the run's state term itself (eq_iff keeps no
     stamp), as the item's mutable holds it already; register 1 holds the
     item, moved by any collection in the run. */
  const TAGGED state_m = deref(arg(deref(w->term[1]), 1));
  if (w->fli_data->excp_flag != 0 && deref(slot(w, out)) != deref(fd_mutable_value(state_m)))
    fd_update_mutable(env, w, deref(slot(w, out)), state_m);
  api->pVR_reset_term_refs(out);
  return 0;
}

/* post_iff_item's Suspensions when they are [] (made only where the
   posting needs them). */
constexpr VR_term_ref NO_SUSPENSIONS = -1;

/* A place of the state (a variable, as the caller builds the state) given
   the attribute attr: a plain variable is bound as the unification would
   bind it, anything else unified. */
bool fill_place(VREnv *env, worker *w, TAGGED place, TAGGED attr)
{
  const TAGGED p = deref(place);
  if (IsVar(p) && !fd_is_cva(w, p)) {
    fd_bind(env, w, p, attr);
    return true;
  }
  return fd_cunify(env, w, p, attr) != 0;
}

/* What $fd_post_iff/6 and $fd_post_eq_iff_fresh/4 share: posts the item
   Constraint of state State as the first describes, B a variable kept to
   0..1 already or, when fresh_b, a plain variable (no attribute, no goal)
   given 0..1 first, as domain/3 would; susp the Suspensions, or
   NO_SUSPENSIONS for [].  -1 when the call is not one this path takes,
   nothing having changed; 0 when the posting has made its own first run;
   1 when the caller runs evaluate/0 next. */
long post_iff_item(VREnv *env, VR_term_ref constraint, VR_term_ref state, VR_term_ref source, VR_term_ref susp,
                   long kind, bool fresh_b)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  worker *w = fd_current_worker(env);
  TAGGED c = deref(slot(w, constraint));
  const TAGGED s = deref(slot(w, state));
  if (kind < 0 || kind > 2 || !IsStructure(c) || Arity(*TagToSTR(c)) != 3 || !IsStructure(s) ||
      Arity(*TagToSTR(s)) != 8)
    return -1;
  TAGGED x = deref(arg(c, 1)), y = deref(arg(c, 2));
  const TAGGED b = deref(arg(c, 3));
  /* The sides plain, B as the caller says and none of the three the same
     variable: else the front end (its checks, restricting B). */
  if (!(IsVar(x) || IsSmall(x)) || !(IsVar(y) || IsSmall(y)) || !IsVar(b) || x == y || b == x || b == y ||
      (fresh_b ? fd_is_cva(w, b) : boolean_attribute(env, b) == 0))
    return -1;
  /* Nothing has changed so far; from here the posting goes through. */
  fd_heap_room(env, w, fresh_b ? IFF_ATTRIBUTE_ROOM + BOOLEAN_ATTRIBUTE_ROOM : IFF_ATTRIBUTE_ROOM);
  c = deref(slot(w, constraint));
  TAGGED ba = 0;
  if (fresh_b) {
    /* domain([B], 0, 1) on the plain variable, the step before the
       comparison's own reading. */
    ba = fd_check_argument(env, w, arg(c, 3), small(0), small(1), small(2));
    fd_state_of(env)->prunings++;
  }
  const TAGGED xa = fd_check_argument(env, w, arg(c, 1), atom_inf, atom_sup, atom_sup);
  const TAGGED ya = fd_check_argument(env, w, arg(c, 2), atom_inf, atom_sup, atom_sup);
  if (!fresh_b)
    ba = boolean_attribute(env, arg(c, 3));
  x = deref(arg(c, 1));
  y = deref(arg(c, 2));
  /* Whether the first run can decide anything: only eq_iff's undecided
     run is known to prune nothing (it attaches its daemons), and such a
     run is made here, where the caller would start it at once: it can
     neither fail nor raise, so the item cannot be left half posted, and
     the caller is spared a second call.  Under the debugger the run goes
     to the caller, whose loop hands it over. */
  long decides = 1;
  if (kind == 0) {
    if (IsVar(x) && IsVar(y))
      decides = fd_compare(side_set(xa), side_set(ya)) == FD_DISJOINT;
    else if (IsVar(x) || IsVar(y))
      decides = !fd_member(IsVar(x) ? y : x, side_set(IsVar(x) ? xa : ya));
  }
  const TAGGED st = deref(slot(w, state));
  /* The state's attribute places are unbound variables of a term the
     caller has just built, so these cannot fail; if a caller broke that,
     the posting stops here, B's domain already made (as domain/3's). */
  if (!fill_place(env, w, arg(st, 2), xa) || !fill_place(env, w, arg(st, 4), ya) ||
      !fill_place(env, w, arg(st, 6), ba)) {
    api->pVR_fail();
    return -2;
  }
  const bool built = deref(arg(st, 1)) == x && deref(arg(st, 3)) == y && deref(arg(st, 5)) == deref(arg(c, 3)) &&
                     deref(arg(st, 2)) == xa && deref(arg(st, 4)) == ya && deref(arg(st, 6)) == ba;
  if (!decides && built && alone_undecided(xa, ya, ba, x, y) && IsVar(deref(arg(st, 7))) &&
      w->fli_data->excp_flag != 0 && fd_state_of(env)->debugging == 0)
    return first_run_alone(env, w, constraint, state, source);
  prolog_fd_begin_vrenv_multi_vr(env);
  const VR_term_ref global = api->pVR_new_term_refs(2), nil_susp = global + 1;
  api->pVR_put_variable(global);
  if (susp == NO_SUSPENSIONS) {
    w->fli_stack_start[nil_susp].term = atom_nil;
    susp = nil_susp;
  }
  prolog_fd_post_global_vrenv_multi_vr(env, constraint, state, kind == 0 ? 0 : 0x20, source, susp, global);
  if (decides || w->fli_data->excp_flag == 0 || fd_state_of(env)->debugging) {
    api->pVR_reset_term_refs(global);
    return 1;
  }
  /* The new context holds this item alone, and eq_iff has a native
     function: the loop ends with its queues empty (0), or with the heap at
     its soft limit (1), when the caller's run goes on from where it is.
     The state is as the run's check wants it when its variables are the
     item's own, each beside the attribute read above (built): the run is
     spared the check. */
  fd_state *fd = fd_state_of(env);
  fd->state_built = built;
  api->pVR_put_variable(global);
  const long r = prolog_fd_evaluate_indexical_vrenv_multi_vr(env, global);
  fd->state_built = 0;
  api->pVR_reset_term_refs(global);
  return r == FD_POST_DONE ? 0 : 1;
}

} // namespace

long prolog_fd_post_iff_vrenv_multi_vr(VREnv *env, VR_term_ref constraint, VR_term_ref state, VR_term_ref source,
                                       VR_term_ref susp, long kind)
{
  /* B a plain variable is given 0..1 first, as must_be_boolean/3 would
     before the posting. */
  worker *w = fd_current_worker(env);
  const TAGGED c = deref(slot(w, constraint));
  const TAGGED b = IsStructure(c) && Arity(*TagToSTR(c)) == 3 ? deref(arg(c, 3)) : 0;
  const bool fresh_b = IsVar(b) && !fd_is_cva(w, b);
  const long r = post_iff_item(env, constraint, state, source, susp, kind, fresh_b);
  if (r == -1)
    env->dispatch_API_VOSTREL_H->pVR_fail();
  return r == 1 ? FD_POST_QUEUED : FD_POST_DONE;
}

long prolog_fd_post_eq_iff_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref constraint, VR_term_ref state,
                                                VR_term_ref source)
{
  const long r = post_iff_item(env, constraint, state, source, NO_SUSPENSIONS, 0, true);
  return r == -1 ? FD_POST_IFF_NOT_FRESH : r == 1 ? FD_POST_IFF_QUEUED : FD_POST_DONE;
}
