/* fresh_domains.cpp: in/2, in_set/2 and domain/3 on unconstrained
 * variables (see fresh_domains.h).
 *
 * The sets are built on the number stack (the range terms parsed by the
 * set builders, as the front end's range_set/4 builds them through the
 * set built-ins, so that both give the same canonical set) and copied onto
 * the heap only for a domain of several intervals; a one-interval domain
 * lives in the attribute's own words, as the telling stores it.  Nothing
 * is written before every check has passed, and the only step that may
 * collect (making heap room) comes after the checks with the variables
 * held in term references.
 */
#include "fresh_domains.h"

#include <algorithm>
#include <cstdint>

#include "fd_attribute.h"
#include "fdsets.h"
#include "initial_atoms.h"
#include "post_results.h"

namespace {

/* Heap words that making one attribute may take: its 26 words and the
   engine's attribute vector and constrained cell (the room the other
   built-ins make before fd_check_argument). */
constexpr long ATTRIBUTE_ROOM = 414;
/* Range terms nested deeper than this take the front end (no deep
   recursion here). */
constexpr int RANGE_DEPTH = 64;

constexpr TAGGED functor_comma2 = MakeFunctor(MakeAtom(atom_comma_enum), 2);

inline TAGGED ref_term(worker *w, VR_term_ref r) { return deref(w->fli_stack_start[r].term); }
inline void fail_call(VREnv *env) { env->dispatch_API_VOSTREL_H->pVR_fail(); }

inline bool is_bound_word(TAGGED t) { return IsSmall(t) || t == atom_inf || t == atom_sup; }

/* An unbound variable with no attribute and no goal. */
inline bool is_plain_var(const worker *w, TAGGED t) { return IsVar(t) && !fd_is_cva(w, t); }

/* The number of values of a set as dom/4 holds it: a small integer below
   2^28, else sup. */
TAGGED set_size(TAGGED d)
{
  std::int64_t n = 0;
  for (TAGGED s = d; !fd_is_empty(s); s = fd_rest(s)) {
    const TAGGED iv = fd_first_interval(s);
    const TAGGED b = fd_interval_min(iv), e = fd_interval_max(iv);
    if (!IsSmall(b) || !IsSmall(e))
      return atom_sup;
    n += static_cast<std::int64_t>(GetSmall(e)) - GetSmall(b) + 1;
  }
  return n < (std::int64_t{1} << 28) ? MakeSmall_checked(static_cast<VR_INTEGER>(n)) : atom_sup;
}

/* The set of the values of the conjunction c ({c}), or 0 when one is not
   a small integer. */
TAGGED value_set(VREnv *env, worker *w, TAGGED c)
{
  /* A conjunction longer than the heap has cells is cyclic. */
  const long most = (w->global_top - w->heap_start) / 3 + 1;
  long n = 1;
  for (TAGGED t = deref(c); IsStructure(t) && *TagToSTR(t) == functor_comma2; t = deref(TagToSTR(t)[2]))
    if (++n > most)
      return 0;
  TAGGED *v = fd_numstack_words(env, w, static_cast<int>(n));
  TAGGED t = deref(c);
  for (long i = 0; i < n; i++) {
    const TAGGED e = i + 1 < n ? deref(TagToSTR(t)[1]) : t;
    if (!IsSmall(e))
      return 0;
    v[i] = e;
    if (i + 1 < n)
      t = deref(TagToSTR(t)[2]);
  }
  std::sort(v, v + n, [](TAGGED a, TAGGED b) { return GetSmall(a) < GetSmall(b); });
  FDCONS cons;
  fdcons_init(&cons);
  for (long i = 0; i < n; i++)
    if (i == 0 || v[i] != v[i - 1])
      fdcons_add(env, &cons, w, v[i]);
  return cons.head;
}

/* The set of the range term r on the number stack, or 0 when r is not a
   range this path takes (the front end then checks it). */
TAGGED range_set(VREnv *env, worker *w, TAGGED r, int depth)
{
  r = deref(r);
  if (IsSmall(r))
    return fd_interval(env, w, r, r);
  if (!IsStructure(r) || depth == 0)
    return 0;
  const fd_state *st = fd_state_of(env);
  const TAGGED f = *TagToSTR(r);
  const TAGGED *a = TagToSTR(r);
  if (f == st->functor_dotdot) {
    const TAGGED lo = deref(a[1]), hi = deref(a[2]);
    if (!is_bound_word(lo) || !is_bound_word(hi) || lo == atom_sup || hi == atom_inf)
      return 0;
    return fd_interval(env, w, lo, hi);
  }
  if (f == st->functor_curly)
    return value_set(env, w, a[1]);
  if (f == st->functor_complement) {
    const TAGGED s = range_set(env, w, a[1], depth - 1);
    return s == 0 ? 0 : fd_complement(env, w, s);
  }
  if (f != st->functor_union && f != st->functor_intersection)
    return 0;
  const TAGGED s1 = range_set(env, w, a[1], depth - 1);
  if (s1 == 0)
    return 0;
  const TAGGED s2 = range_set(env, w, a[2], depth - 1);
  if (s2 == 0)
    return 0;
  return f == st->functor_union ? fd_union(env, w, s1, s2) : fd_intersection(env, w, s1, s2);
}

/* Whether every interval of d holds an integer: complementing at the ends
   of the small integers marks an overflow with [sup|_] or [_|inf]. */
bool holds_integers(TAGGED d)
{
  for (TAGGED s = d; !fd_is_empty(s); s = fd_rest(s)) {
    const TAGGED iv = fd_first_interval(s);
    if (fd_interval_min(iv) == atom_sup || fd_interval_max(iv) == atom_inf)
      return false;
  }
  return true;
}

/* Gives the plain variable in var the domain d (well-formed, not empty,
   plain words), as telling it to the variable's first attribute would:
   one value binds it; one interval lives in dom/4's own words; several are
   copied onto the heap. */
void make_domain(VREnv *env, worker *w, VR_term_ref var, TAGGED d)
{
  fd_state *st = fd_state_of(env);
  const TAGGED lo = fd_min(d), hi = fd_max(d);
  if (lo == hi) {
    fd_cunify(env, w, ref_term(w, var), lo);
    st->prunings++;
    return;
  }
  const bool one = fd_is_empty(fd_rest(d));
  const TAGGED size = set_size(d);
  TAGGED heap_set = 0;
  if (one)
    fd_heap_room(env, w, ATTRIBUTE_ROOM);
  else
    heap_set = fd_globalize(env, w, fd_localize(env, w, d), ATTRIBUTE_ROOM);
  const TAGGED attr = fd_check_argument(env, w, ref_term(w, var), lo, hi, size);
  if (!one)
    TagToSTR(fd_attribute_dom(attr))[FD_DOM_SET] = heap_set;
  if (lo != atom_inf || hi != atom_sup || !one)
    st->prunings++;
}

/* X in d for X a small integer or a plain variable (in x, from var). */
void take(VREnv *env, worker *w, VR_term_ref var, TAGGED x, TAGGED d)
{
  if (IsSmall(x)) {
    if (!fd_member(x, d))
      fail_call(env);
    return;
  }
  make_domain(env, w, var, d);
}

/* Whether X of in/2 or in_set/2 is one this path takes: a small integer
   (checked against the domain) or a plain variable.  When it is, the
   number stack is cleared for the set about to be built (a null end
   makes the next cell start at its first block). */
bool takes_a_domain(worker *w, TAGGED x)
{
  if (!IsSmall(x) && !is_plain_var(w, x))
    return false;
  w->numstack_end = nullptr;
  return true;
}

} // namespace

void prolog_fd_in_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref set)
{
  worker *w = fd_current_worker(env);
  const TAGGED x = ref_term(w, var);
  if (!takes_a_domain(w, x))
    return fail_call(env);
  const TAGGED d = fd_plain_set(env, w, ref_term(w, set));
  if (d == 0 || fd_is_empty(d))
    return fail_call(env);
  take(env, w, var, x, d);
}

void prolog_fd_in_range_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref range)
{
  worker *w = fd_current_worker(env);
  const TAGGED x = ref_term(w, var);
  if (!takes_a_domain(w, x))
    return fail_call(env);
  const TAGGED d = range_set(env, w, ref_term(w, range), RANGE_DEPTH);
  if (d == 0 || fd_is_empty(d) || !holds_integers(d))
    return fail_call(env);
  take(env, w, var, x, d);
}

namespace {

/* X in Min..Max on the short path; false, having done nothing, when the
   call is not one it takes.  Inline in both entries: a domain written in
   a clause comes through the status entry at every call. */
[[gnu::always_inline]] inline bool in_interval(VREnv *env, VR_term_ref var, VR_term_ref min, VR_term_ref max)
{
  worker *w = fd_current_worker(env);
  const TAGGED x = ref_term(w, var), lo = ref_term(w, min), hi = ref_term(w, max);
  /* The usual call first: a plain variable given a finite interval of
     several values.  The bounds differ by less than 2^29, so the count
     needs no wide arithmetic. */
  if (IsSmall(lo) && IsSmall(hi) && GetSmall(lo) < GetSmall(hi) && is_plain_var(w, x)) {
    const std::uint32_t n = static_cast<std::uint32_t>(GetSmall(hi) - GetSmall(lo)) + 1;
    const TAGGED size = n < (std::uint32_t{1} << 28) ? MakeSmall_checked(static_cast<VR_INTEGER>(n)) : atom_sup;
    fd_heap_room(env, w, ATTRIBUTE_ROOM);
    /* The variable is plain: its vector and cell written here too. */
    fd_state *st = fd_state_of(env);
    if (fd_fresh_vector_known(st))
      fd_fresh_attribute_plain(env, w, st, ref_term(w, var), lo, hi, size);
    else
      fd_fresh_attribute(env, w, ref_term(w, var), lo, hi, size);
    st->prunings++;
    return true;
  }
  if (!is_bound_word(lo) || !is_bound_word(hi) || lo == atom_sup || hi == atom_inf || fd_order(hi) < fd_order(lo))
    return false;
  if (IsSmall(x))
    return fd_order(x) >= fd_order(lo) && fd_order(x) <= fd_order(hi);
  if (!is_plain_var(w, x))
    return false;
  /* make_domain's steps for a one-interval set, the set never built. */
  fd_state *st = fd_state_of(env);
  if (lo == hi) {
    fd_cunify(env, w, x, lo);
    st->prunings++;
    return true;
  }
  TAGGED size = atom_sup;
  if (IsSmall(lo) && IsSmall(hi)) {
    const std::int64_t n = static_cast<std::int64_t>(GetSmall(hi)) - GetSmall(lo) + 1;
    if (n < (std::int64_t{1} << 28))
      size = MakeSmall_checked(static_cast<VR_INTEGER>(n));
  }
  fd_heap_room(env, w, ATTRIBUTE_ROOM);
  fd_fresh_attribute(env, w, ref_term(w, var), lo, hi, size);
  if (lo != atom_inf || hi != atom_sup)
    st->prunings++;
  return true;
}

} // namespace

void prolog_fd_in_interval_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref min, VR_term_ref max)
{
  if (!in_interval(env, var, min, max))
    fail_call(env);
}

long prolog_fd_in_interval_status_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref min, VR_term_ref max)
{
  return in_interval(env, var, min, max) ? FD_POST_DONE : FD_POST_NOT_FRESH;
}

void prolog_fd_domain_fresh_vrenv_multi_vr(VREnv *env, VR_term_ref vars, VR_term_ref min, VR_term_ref max)
{
  worker *w = fd_current_worker(env);
  fd_state *st = fd_state_of(env);
  const TAGGED lo = ref_term(w, min), hi = ref_term(w, max);
  if (!is_bound_word(lo) || !is_bound_word(hi) || lo == atom_sup || hi == atom_inf ||
      fd_order(hi) < fd_order(lo))
    return fail_call(env);
  /* Every element a plain variable and the list proper; the slow walker
     meets the fast one on a cyclic list. */
  TAGGED slow = ref_term(w, vars), fast = slow;
  for (int step = 0; fast != atom_nil; step++) {
    if (!IsList(fast) || !is_plain_var(w, deref(TagToLST(fast)[0])))
      return fail_call(env);
    fast = deref(TagToLST(fast)[1]);
    if (step & 1) {
      slow = deref(TagToLST(slow)[1]);
      if (slow == fast)
        return fail_call(env);
    }
  }
  /* From here nothing fails.  An element met again (the same variable
     twice) already has the domain. */
  DISPATCH_TABLE_STRUCT_VOSTREL_H *api = env->dispatch_API_VOSTREL_H;
  const VR_term_ref rest = api->pVR_new_term_ref();
  w->fli_stack_start[rest].term = ref_term(w, vars);
  w->numstack_end = nullptr;
  const TAGGED size = set_size(fd_interval(env, w, lo, hi));
  const bool whole = lo == atom_inf && hi == atom_sup;
  for (TAGGED l = ref_term(w, rest); IsList(l); l = ref_term(w, rest)) {
    if (is_plain_var(w, deref(TagToLST(l)[0]))) {
      if (lo == hi) {
        fd_cunify(env, w, deref(TagToLST(l)[0]), lo);
      } else {
        fd_heap_room(env, w, ATTRIBUTE_ROOM);
        fd_check_argument(env, w, TagToLST(ref_term(w, rest))[0], lo, hi, size);
      }
      if (!whole)
        st->prunings++;
    }
    w->fli_stack_start[rest].term = TagToLST(ref_term(w, rest))[1];
  }
  api->pVR_reset_term_refs(rest);
}
