/* fdset_builtins.cpp: the FD-set built-ins (see fdset_builtins.h).
 *
 * Each call that builds a set restarts the number stack (numstack_end :=
 * null), computes there, moves every heap cell of the result off the heap
 * (fd_localize: the copy to the heap may collect) and copies it to the
 * heap (fd_globalize).  Term words are read from the term references only
 * after the last point where the heap may move.
 */
#include "fdset_builtins.h"

#include "fdsets.h"
#include "overflow.h"

namespace {

// Reads the reference afresh on each call. A TAGGED obtained before a heap collection may point at
// a moved cell, whereas the reference itself stays usable, so callers keep the reference and not
// the word across anything that allocates on the heap.
inline TAGGED ref_term(worker *w, VR_term_ref r) { return deref(w->fli_stack_start[r].term); }

inline void fail_call(VREnv *env) { env->dispatch_API_VOSTREL_H->pVR_fail(); }

/* A bound word that $fd_range/4 accepts. */
inline bool is_bound_word(TAGGED t) { return IsSmall(t) || t == atom_inf || t == atom_sup; }

/* The number-stack result r copied to the heap and unified with out. */
void give_set(VREnv *env, worker *w, TAGGED r, VR_term_ref out)
{
  // fd_localize must finish before fd_globalize starts, because an operation may share spine or
  // interval cells with an operand on the heap. The output reference is read only once the copy is
  // done.
  r = fd_globalize(env, w, fd_localize(env, w, r), 0);
  if (!fd_cunify(env, w, ref_term(w, out), r))
    fail_call(env);
}

/* The common shape: one or two set operands, a set result. */
template <typename Op>
void set_operation(VREnv *env, VR_term_ref a, VR_term_ref b, VR_term_ref out, Op op)
{
  worker *w = fd_current_worker(env);
  // Restart the number stack before the operands are read, not between them: fd_plain_set builds a
  // copy there when a set holds bound variables, and a later restart would give up the first
  // operand's cells.
  w->numstack_end = nullptr;
  const TAGGED d1 = fd_plain_set(env, w, ref_term(w, a));
  const TAGGED d2 = fd_plain_set(env, w, ref_term(w, b));
  // Zero means malformed or unbound. The empty set is a different word and goes on to the
  // operation as a valid operand.
  if (d1 == 0 || d2 == 0)
    return fail_call(env);
  give_set(env, w, op(w, d1, d2), out);
}

/* The common shape with an integer operand. */
template <typename Op>
void value_operation(VREnv *env, VR_term_ref set, VR_term_ref value, VR_term_ref out, Op op)
{
  worker *w = fd_current_worker(env);
  w->numstack_end = nullptr;
  const TAGGED d = fd_plain_set(env, w, ref_term(w, set));
  const TAGGED v = ref_term(w, value);
  if (d == 0 || !IsSmall(v))
    return fail_call(env);
  // v is a small integer, not a pointer, so a heap move cannot make it stale.
  give_set(env, w, op(w, d, v), out);
}

} // namespace

long prolog_fd_size_vrenv_multi_vr(VREnv *env, VR_term_ref set, VR_term_ref size)
{
  worker *w = fd_current_worker(env);
  std::int64_t n;
  bool plain;
  if (!fd_check_set(ref_term(w, set), &n, &plain))
    return 0;
  // fd_check_set reports an infinite set as -1. A finite count above SMALL_MAX has no
  // small-integer form, so both cases yield sup.
  const TAGGED s = n < 0 || n > SMALL_MAX ? atom_sup : MakeSmall_checked(static_cast<VR_INTEGER>(n));
  return fd_cunify(env, w, ref_term(w, size), s) ? 1 : 0;
}

long prolog_fd_range_vrenv_multi_vr(VREnv *env, VR_term_ref a, VR_term_ref b, VR_term_ref set)
{
  worker *w = fd_current_worker(env);
  fd_heap_room(env, w, 4);
  const TAGGED lo = ref_term(w, a), hi = ref_term(w, b);
  if (!is_bound_word(lo) || !is_bound_word(hi))
    return 0;
  TAGGED r = fd_empty_set;
  // Reversed bounds give [] and still succeed: 5..3 is empty, as are inf..inf and sup..sup, while
  // inf..5 becomes [[inf|5]].
  const bool empty = hi == atom_inf || lo == atom_sup ||
                     (IsSmall(lo) && IsSmall(hi) && GetSmall(hi) < GetSmall(lo));
  if (!empty) {
    TAGGED *p = w->global_top;
    w->global_top += 4;
    // Words 0 and 1 are the spine cell (interval, tail), words 2 and 3 the interval cell (min,
    // max).
    p[0] = MakeLST(p + 2);
    p[1] = fd_empty_set;
    p[2] = lo;
    p[3] = hi;
    r = MakeLST(p);
  }
  return fd_cunify(env, w, ref_term(w, set), r) ? 1 : 0;
}

long prolog_fd_cons_vrenv_multi_vr(VREnv *env, VR_term_ref a, VR_term_ref b, VR_term_ref rest, VR_term_ref set)
{
  worker *w = fd_current_worker(env);
  // Room is made before the arguments are read because it may move the heap, and the rest is
  // usually a heap list whose address goes into the new cell.
  fd_heap_room(env, w, 4);
  const TAGGED lo = ref_term(w, a), hi = ref_term(w, b), tail = ref_term(w, rest);
  if (!(IsSmall(lo) || lo == atom_inf) || !(IsSmall(hi) || hi == atom_sup))
    return 0;
  // Unlike $fd_range, reversed bounds fail here, since an empty interval may not appear inside a
  // set.
  if (IsSmall(lo) && IsSmall(hi) && GetSmall(hi) < GetSmall(lo))
    return 0;
  if (tail != fd_empty_set) {
    /* B + 1 must lie below the rest's minimum. */
    if (!IsList(tail) || !IsSmall(hi))
      return 0;
    const TAGGED iv = deref(fd_first_interval(tail));
    if (!IsList(iv))
      return 0;
    const TAGGED next = deref(fd_interval_min(iv));
    // Touching intervals would have to be merged, so a gap of at least one value is required: with
    // B = 4 a rest starting at 5 fails and one starting at 6 is accepted. A rest starting at inf
    // fails too.
    if (!IsSmall(next) || GetSmall(hi) + 1 >= GetSmall(next))
      return 0;
  }
  TAGGED *p = w->global_top;
  w->global_top += 4;
  p[0] = MakeLST(p + 2);
  p[1] = tail;
  p[2] = lo;
  p[3] = hi;
  return fd_cunify(env, w, ref_term(w, set), MakeLST(p)) ? 1 : 0;
}

void prolog_fd_dom_complement_vrenv_multi_vr(VREnv *env, VR_term_ref d1, VR_term_ref d)
{
  worker *w = fd_current_worker(env);
  w->numstack_end = nullptr;
  const TAGGED s = fd_plain_set(env, w, ref_term(w, d1));
  if (s == 0)
    return fail_call(env);
  fd_state *st = fd_state_of(env);
  // fd_globalize only ever sets this flag, so it is cleared first; otherwise an earlier overflow
  // would be taken for one in this call.
  st->fd_overflow = 0;
  /* Three spare words for the goal to blame. */
  const TAGGED r = fd_globalize(env, w, fd_localize(env, w, fd_complement(env, w, s)), 3);
  // The flag is raised when the copied set has an interval starting at sup or ending at inf. The
  // complement of 3..5 is inf..2 and 6..sup and passes; that of a set ending at the largest small
  // integer leaves [sup|sup] and is reported.
  if (st->fd_overflow) {
    const TAGGED name = env->dispatch_API_VOSTREL_H->pVR_atom_from_string("fdset_complement");
    // Builds the goal fdset_complement(_, _) in the three spare words reserved above, so no
    // further heap check is needed. Each argument cell refers to itself, which makes it an unbound
    // variable.
    TAGGED *p = w->global_top;
    w->global_top += 3;
    p[0] = MakeFunctor(name, 2);
    p[1] = PointerToTerm(p + 1);
    p[2] = PointerToTerm(p + 2);
    fd_check_overflow(env, MakeSTR(p));
    return;
  }
  if (!fd_cunify(env, w, ref_term(w, d), r))
    fail_call(env);
}

void prolog_fd_dom_subtract_vrenv_multi_vr(VREnv *env, VR_term_ref d1, VR_term_ref d2, VR_term_ref d)
{
  // Removing the largest small integer from 0..sup leaves an extra [sup|sup], which holds no
  // integer. Such end marks are dropped here, so the copy to the heap does not take them for an
  // overflow.
  set_operation(env, d1, d2, d, [env](worker *w, TAGGED x, TAGGED y) {
    return fd_without_unreachable_ends(env, w, fd_subtract(env, w, x, y));
  });
}

void prolog_fd_dom_intersection_vrenv_multi_vr(VREnv *env, VR_term_ref d1, VR_term_ref d2, VR_term_ref d)
{
  set_operation(env, d1, d2, d, [env](worker *w, TAGGED x, TAGGED y) { return fd_intersection(env, w, x, y); });
}

void prolog_fd_dom_union_vrenv_multi_vr(VREnv *env, VR_term_ref d1, VR_term_ref d2, VR_term_ref d)
{
  set_operation(env, d1, d2, d, [env](worker *w, TAGGED x, TAGGED y) { return fd_union(env, w, x, y); });
}

void prolog_fd_dom_contains_vrenv_multi_vr(VREnv *env, VR_term_ref set, VR_term_ref value)
{
  worker *w = fd_current_worker(env);
  w->numstack_end = nullptr;
  const TAGGED d = fd_plain_set(env, w, ref_term(w, set));
  const TAGGED v = ref_term(w, value);
  if (d == 0 || !IsSmall(v) || !fd_member(v, d))
    fail_call(env);
}

void prolog_fd_dom_insert_vrenv_multi_vr(VREnv *env, VR_term_ref d1, VR_term_ref value, VR_term_ref d)
{
  // fd_insert_into takes the value before the set. It returns the set itself when the value is
  // already a member, and otherwise merges it with any interval it touches: 4 into 1..3 gives
  // 1..4.
  value_operation(env, d1, value, d, [env](worker *w, TAGGED s, TAGGED v) { return fd_insert_into(env, w, v, s); });
}

void prolog_fd_dom_delete_vrenv_multi_vr(VREnv *env, VR_term_ref d1, VR_term_ref value, VR_term_ref d)
{
  value_operation(env, d1, value, d, [env](worker *w, TAGGED s, TAGGED v) {
    return fd_without_unreachable_ends(env, w, fd_delete(env, w, s, v));
  });
}

long prolog_fd_dom_intersect_vrenv_multi_vr(VREnv *env, VR_term_ref d1, VR_term_ref d2)
{
  worker *w = fd_current_worker(env);
  w->numstack_end = nullptr;
  const TAGGED s1 = fd_plain_set(env, w, ref_term(w, d1));
  const TAGGED s2 = fd_plain_set(env, w, ref_term(w, d2));
  if (s1 == 0 || s2 == 0) {
    fail_call(env);
    return 0;
  }
  // An empty D1 counts as within D2, even when D2 is empty as well, and gives 2. Partial overlap
  // such as 1..3 with 2..9 gives 3, and so does a D1 that strictly contains a non-empty D2.
  switch (fd_compare(s1, s2)) {
  case FD_DISJOINT:
    return 1;
  case FD_EQUAL:
  case FD_SUBSET:
    return 2;
  case FD_SUPERSET:
    /* A set and the empty set share nothing: disjoint, not intersecting. */
    return fd_is_empty(s2) ? 1 : 3;
  default:
    return 3;
  }
}

void prolog_fd_negate_vrenv_multi_vr(VREnv *env, VR_term_ref set, VR_term_ref offset, VR_term_ref d)
{
  // Negation swaps the ends of each interval: 1..3 with offset 10 becomes 7..9.
  value_operation(env, set, offset, d, [env](worker *w, TAGGED s, TAGGED off) { return fd_neg_offset(env, w, s, off); });
}
