/* telling.cpp: telling domains and waking (see telling.h).
 *
 * Every tell re-reads the attribute from argument register 3 after any
 * point where the heap may move (heap room is made with the five registers
 * 0..4 live).  A dom/4 term younger than the newest choicepoint is changed
 * in place; an older one is replaced through fd_update_mutable, so one
 * trail entry per choicepoint segment restores the domain.  A one-interval
 * domain keeps its interval in dom's own Min and Max words: the set's only
 * cell points at them.
 *
 * A variable that becomes fixed and carries nothing but the FD attribute
 * is bound here, directly: no wake-up is raised (the change is already
 * told), so the engine never hands the binding to the attribute's
 * unification handler.  Its trail entry goes below the entries of
 * wake-ups still pending (as the engine does for attribute changes), so
 * the engine's wake-up collector, which takes the newest wake_count
 * constrained bindings, still finds exactly the pending ones.
 */
#include "telling.h"

#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fd_errors.h"
#include "fdsets.h"
#include "initial_atoms.h"
#include "item_kinds.h"
#include "propagation.h"

/* Size of lo..hi: a small integer below 2^28, else sup. */
TAGGED fd_interval_size(TAGGED lo, TAGGED hi)
{
  if (!IsSmall(lo) || !IsSmall(hi))
    return atom_sup;
  const std::int64_t n = static_cast<std::int64_t>(GetSmall(hi)) - GetSmall(lo) + 1;
  return n < (std::int64_t{1} << 28) ? MakeSmall_checked(static_cast<VR_INTEGER>(n)) : atom_sup;
}

namespace {

constexpr int LIVE = 5; /* registers 0..4 are kept across heap growth */
constexpr TAGGED S1 = MakeSmall_checked(1);

inline TAGGED ref_term(worker *w, VR_term_ref r) { return deref(w->fli_stack_start[r].term); }
inline void fail_call(VREnv *env) { env->dispatch_API_VOSTREL_H->pVR_fail(); }
inline bool older_than_choice(const worker *w, const TAGGED *p) { return p < w->node_->global_top; }

/* The last DomMutable of the attribute in register 3. */
[[gnu::always_inline]] inline TAGGED dom_mutable(worker *w)
{
  return fd_last_mutable(TagToSTR(fd_last_attribute(w->term[FD_REG_ATTR]))[FD_ATTR_DOM]);
}
inline TAGGED *dom_of(TAGGED dm) { return TagToSTR(fd_deref_word(TagToSTR(dm)[1])); }

/* Stores the one-interval domain lo..hi into the mutable dm as a new
   7-word block: the set's cell, whose interval is the new dom/4's own Min
   and Max, then dom/4.  The heap room is the caller's. */
void replace_interval_dom(VREnv *env, worker *w, TAGGED dm, TAGGED lo, TAGGED hi, TAGGED size)
{
  TAGGED *h = w->global_top;
  h[0] = MakeLST(h + 4);
  h[1] = atom_nil;
  h[2] = fd_state_of(env)->functor_dom4;
  h[3] = MakeLST(h);
  h[4] = lo;
  h[5] = hi;
  h[6] = size;
  w->global_top = h + 7;
  fd_update_mutable(env, w, MakeSTR(h + 2), dm);
}

/* Stores the domain set/lo/hi/size into the mutable dm: in place when its
   dom/4 term is younger than the newest choicepoint, else as a new dom/4
   (5 words; the heap room is the caller's) stored into the mutable.  In
   line where one value is removed; called elsewhere. */
[[gnu::always_inline]] inline void put_domain(VREnv *env, worker *w, TAGGED dm, TAGGED set, TAGGED lo, TAGGED hi,
                                              TAGGED size)
{
  TAGGED *dom = dom_of(dm);
  if (!older_than_choice(w, dom)) {
    dom[FD_DOM_SET] = set;
    dom[FD_DOM_MIN] = lo;
    dom[FD_DOM_MAX] = hi;
    dom[FD_DOM_SIZE] = size;
    return;
  }
  TAGGED *h = w->global_top;
  h[0] = fd_state_of(env)->functor_dom4;
  h[1] = set;
  h[2] = lo;
  h[3] = hi;
  h[4] = size;
  w->global_top = h + 5;
  fd_update_mutable(env, w, MakeSTR(h), dm);
}

void store_domain(VREnv *env, worker *w, TAGGED dm, TAGGED set, TAGGED lo, TAGGED hi, TAGGED size)
{
  put_domain(env, w, dm, set, lo, hi, size);
}

/* Stores the one-interval domain lo..hi: in place when the dom/4 term and
   its set's first cell are younger than the newest choicepoint, else as a
   new 7-word block (set cell, dom/4) stored into the mutable.  dm is the
   attribute's last DomMutable, which the caller holds.  In line where
   one value is removed; called elsewhere. */
[[gnu::always_inline]] inline void put_interval(VREnv *env, worker *w, TAGGED dm, TAGGED lo, TAGGED hi, TAGGED size)
{
  TAGGED *dom = dom_of(dm);
  const TAGGED set = fd_deref_word(dom[FD_DOM_SET]);
  if (!older_than_choice(w, dom) && IsList(set) && !older_than_choice(w, TagToLST(set)) &&
      TagToLST(set) >= w->heap_start) {
    dom[FD_DOM_MIN] = lo;
    dom[FD_DOM_MAX] = hi;
    dom[FD_DOM_SIZE] = size;
    TagToLST(set)[0] = MakeLST(dom + FD_DOM_MIN);
    TagToLST(set)[1] = atom_nil;
    return;
  }
  fd_heap_room(env, w, 135, LIVE);
  replace_interval_dom(env, w, dom_mutable(w), lo, hi, size);
}

void store_interval(VREnv *env, worker *w, TAGGED dm, TAGGED lo, TAGGED hi, TAGGED size)
{
  put_interval(env, w, dm, lo, hi, size);
}

/* The change code of a new domain with bounds lo..hi against the old. */
int bounds_change(const TAGGED *dom, TAGGED lo, TAGGED hi)
{
  int why = 1;
  if (lo != deref(dom[FD_DOM_MIN]))
    why |= 2 | 8;
  if (hi != deref(dom[FD_DOM_MAX]))
    why |= 4 | 8;
  return why;
}

int tell_set(VREnv *env, worker *w, TAGGED set, bool unsafe)
{
  if (fd_is_empty(set))
    return 0; /* never store an empty domain; callers fail before */
  if (fd_is_empty(fd_rest(set))) {
    const TAGGED lo = fd_min(set), hi = fd_interval_max(fd_first_interval(set));
    return fd_tell_interval(env, w, lo, hi, bounds_change(dom_of(dom_mutable(w)), lo, hi));
  }
  std::int64_t n = 0;
  TAGGED hi = 0;
  for (TAGGED s = set; !fd_is_empty(s); s = fd_rest(s)) {
    const TAGGED iv = fd_first_interval(s);
    const TAGGED b = fd_interval_min(iv), e = fd_interval_max(iv);
    hi = e;
    if (n >= 0)
      n = IsSmall(b) && IsSmall(e) ? n + static_cast<std::int64_t>(GetSmall(e)) - GetSmall(b) + 1 : -1;
  }
  const TAGGED size =
      n < 0 || n >= (std::int64_t{1} << 28) ? atom_sup : MakeSmall_checked(static_cast<VR_INTEGER>(n));
  const TAGGED lo = fd_min(set);
  const bool overflow_before = fd_state_of(env)->fd_overflow != 0;
  fd_state_of(env)->fd_overflow = 0;
  const TAGGED heap_set = unsafe ? fd_globalize_unsafe(env, w, set, 5, LIVE)
                                 : fd_globalize(env, w, fd_localize(env, w, set), 5, LIVE);
  if (fd_state_of(env)->fd_overflow)
    return 0; /* an overflow interval: the domain is left as it was */
  fd_state_of(env)->fd_overflow = overflow_before;
  const TAGGED dm = dom_mutable(w);
  TAGGED *dom = dom_of(dm);
  const int why = bounds_change(dom, lo, hi);
  store_domain(env, w, dm, heap_set, lo, hi, size);
  return why;
}

/* Binds the fixed variable's cell to value; see the file comment. */
[[gnu::always_inline]] inline void bind_fixed(VREnv *env, worker *w, TAGGED var, TAGGED value)
{
  TAGGED *cell = TagToRef(var);
  *cell = value;
  if (!older_than_choice(w, cell))
    return;
  TAGGED *hole = w->trail_top++;
  if (w->heap_warn_soft == nullptr && w->wake_count != 0) {
    std::uint32_t moved = 0;
    TAGGED *p = hole;
    TAGGED *const low = w->trail_start + 1;
    while (moved < w->wake_count && p > low) {
      const TAGGED t = p[-1];
      if (trail_ends_mutable(t) && p - TRAIL_MUTABLE_WORDS >= low) {
        p -= TRAIL_MUTABLE_WORDS;
        continue;
      }
      p--;
      if (trail_is_binding(t) && TagToRef(t) >= w->heap_start && TagToRef(t) < w->global_top &&
          TagToRef(t)[-1] == CVA_MARKER) {
        *hole = t;
        hole = p;
        moved++;
      }
    }
  }
  *hole = var;
  fd_trail_room(env, w);
}

} // namespace

namespace {

/* fd_tell_value and fd_tell_interval for a caller that holds dm, the
   attribute's last DomMutable; inline in each, so that the entry points
   cost no further call. */
[[gnu::always_inline]] inline int tell_value_in(VREnv *env, worker *w, TAGGED dm, TAGGED value)
{
  if (!IsSmall(value)) {
    fd_state_of(env)->fd_overflow = 1;
    return 0;
  }
  const TAGGED *dom = dom_of(dm);
  const bool at_min = fd_deref_word(dom[FD_DOM_MIN]) == value, at_max = fd_deref_word(dom[FD_DOM_MAX]) == value;
  const int why = at_min && at_max ? 25 : at_max ? 27 : at_min ? 29 : 31;
  store_interval(env, w, dm, value, value, S1);
  return why;
}

[[gnu::always_inline]] inline int tell_interval_in(VREnv *env, worker *w, TAGGED dm, TAGGED lo, TAGGED hi, int why)
{
  if (lo == hi)
    return tell_value_in(env, w, dm, lo);
  if (lo == atom_sup || hi == atom_inf) {
    fd_state_of(env)->fd_overflow = 1;
    return 0;
  }
  store_interval(env, w, dm, lo, hi, fd_interval_size(lo, hi));
  return why;
}

} // namespace

int fd_tell_value(VREnv *env, worker *w, TAGGED value)
{
  if (!IsSmall(value)) {
    fd_state_of(env)->fd_overflow = 1;
    return 0;
  }
  return tell_value_in(env, w, dom_mutable(w), value);
}

int fd_tell_interval(VREnv *env, worker *w, TAGGED lo, TAGGED hi, int why)
{
  if (lo == hi)
    return fd_tell_value(env, w, lo);
  if (lo == atom_sup || hi == atom_inf) {
    fd_state_of(env)->fd_overflow = 1;
    return 0;
  }
  return tell_interval_in(env, w, dom_mutable(w), lo, hi, why);
}

int fd_tell_without(VREnv *env, worker *w, TAGGED value) { return fd_tell_without_in(env, w, dom_mutable(w), value); }

int fd_tell_without_in(VREnv *env, worker *w, TAGGED dm, TAGGED value)
{
  const TAGGED *dom = dom_of(dm);
  const TAGGED lo = fd_deref_word(dom[FD_DOM_MIN]), hi = fd_deref_word(dom[FD_DOM_MAX]);
  const TAGGED size = MakeSmall_checked(GetSmall(fd_deref_word(dom[FD_DOM_SIZE])) - 1);
  const VR_INTEGER v = GetSmall(value);
  TAGGED set = fd_deref_word(dom[FD_DOM_SET]);
  /* Two values: the other one is left, and the bound that held the
     value moved (tell_value_in's code, known from lo and hi).  Else two
     values or more are left, so what one interval is left is no single
     value, and its size is size: in one interval a bound moves (or a
     hole splits it, below).  One store, in line, for these cases. */
  int moved = 0;
  TAGGED ilo = lo, ihi = hi;
  if (size == S1) {
    ilo = ihi = value == lo ? hi : lo;
    moved = value == lo ? 3 : 5;
  } else if (fd_is_empty(fd_rest(set)) && (value == lo || value == hi)) {
    if (value == lo)
      ilo = MakeSmall_checked(v + 1);
    else
      ihi = MakeSmall_checked(v - 1);
    moved = value == lo ? 3 : 5;
  }
  if (moved != 0) {
    put_interval(env, w, dm, ilo, ihi, size);
    return moved;
  }
  /* The new set shares the intervals before and the list after the one
     that holds the value; the cells up to it are new. */
  int before = 0;
  for (TAGGED s = set; GetSmall(fd_interval_max(fd_first_interval(s))) < v; s = fd_rest(s))
    before++;
  const long room = 2 * before + 8 + 5 + 128;
  if (w->heap_warn - w->global_top < room) {
    fd_heap_room(env, w, room, LIVE);
    dm = dom_mutable(w);
    set = deref(dom_of(dm)[FD_DOM_SET]);
  }
  TAGGED *h = w->global_top;
  TAGGED head = 0, *tail = &head;
  TAGGED s = set, prev = 0;
  for (int i = 0; i < before; i++, s = fd_rest(s)) {
    prev = fd_first_interval(s);
    h[0] = prev;
    *tail = MakeLST(h);
    tail = &h[1];
    h += 2;
  }
  const TAGGED iv = fd_first_interval(s);
  const VR_INTEGER a = GetSmall(fd_interval_min(iv)), b = GetSmall(fd_interval_max(iv));
  auto add = [&](VR_INTEGER x, VR_INTEGER y) {
    h[0] = MakeSmall_checked(x);
    h[1] = MakeSmall_checked(y);
    h[2] = MakeLST(h);
    *tail = MakeLST(h + 2);
    tail = &h[3];
    h += 4;
  };
  if (a < v)
    add(a, v - 1);
  if (v < b)
    add(v + 1, b);
  *tail = fd_rest(s);
  w->global_top = h;
  /* A bound that went moves onto the next value, which the new set
     starts (ends) with: the maximum's is the value before it in its
     interval, else the end of the interval before (the set's last). */
  TAGGED nlo = lo, nhi = hi;
  if (value == lo)
    nlo = fd_interval_min(fd_first_interval(head));
  if (value == hi)
    nhi = a < v ? MakeSmall_checked(v - 1) : fd_interval_max(prev);
  /* bounds_change against lo..hi, which no collection changes. */
  const int why = 1 | (nlo != lo ? 2 : 0) | (nhi != hi ? 4 : 0);
  if (fd_is_empty(fd_rest(head))) {
    store_interval(env, w, dm, nlo, nhi, size);
    return why;
  }
  put_domain(env, w, dm, head, nlo, nhi, size);
  return why;
}

int fd_tell_bounds(VREnv *env, worker *w, TAGGED lo, TAGGED hi)
{
  TAGGED dm = dom_mutable(w);
  TAGGED set = fd_deref_word(dom_of(dm)[FD_DOM_SET]);
  const std::int32_t l = fd_order(lo), h = fd_order(hi);
  /* The kept intervals: from the first that ends at l or later (skipped
     before it: `before`) to the last that starts at h or earlier. */
  int before = 0, kept = 1;
  TAGGED first = set;
  while (fd_order(fd_interval_max(fd_first_interval(first))) < l) {
    first = fd_rest(first);
    before++;
  }
  TAGGED last = first;
  while (!fd_is_empty(fd_rest(last)) && fd_order(fd_interval_min(fd_first_interval(fd_rest(last)))) <= h) {
    last = fd_rest(last);
    kept++;
  }
  const TAGGED fb = fd_interval_min(fd_first_interval(first)), le = fd_interval_max(fd_first_interval(last));
  const TAGGED nlo = fd_order(fb) < l ? lo : fb, nhi = fd_order(le) > h ? hi : le;
  if (kept == 1)
    return tell_interval_in(env, w, dm, nlo, nhi, bounds_change(dom_of(dm), nlo, nhi));
  /* Where the set goes on past hi (an interval cut, or more after the
     last kept one), the kept intervals take new spine cells and the cut
     one a new interval cell; else the list after the first kept interval
     is shared.  The first spine cell is new either way, so that no later
     in-place change of the new set's first cell reaches the old set. */
  const bool cut_end = nhi != le || !fd_is_empty(fd_rest(last));
  const long room = 2L * (cut_end ? kept : 1) + 4 + 5 + 128;
  if (w->heap_warn - w->global_top < room) {
    fd_heap_room(env, w, room, LIVE);
    dm = dom_mutable(w);
    set = fd_deref_word(dom_of(dm)[FD_DOM_SET]);
    first = set;
    for (int i = 0; i < before; i++)
      first = fd_rest(first);
  }
  TAGGED *h_ = w->global_top;
  TAGGED head = 0, *tail = &head;
  std::int64_t n = 0;
  bool finite = true;
  TAGGED s = first;
  for (int i = 0; i < kept; i++, s = fd_rest(s)) {
    TAGGED iv = fd_first_interval(s);
    TAGGED b = fd_interval_min(iv), e = fd_interval_max(iv);
    if ((i == 0 && b != nlo) || (i == kept - 1 && e != nhi)) {
      b = i == 0 ? nlo : b;
      e = i == kept - 1 ? nhi : e;
      h_[0] = b;
      h_[1] = e;
      iv = MakeLST(h_);
      h_ += 2;
    }
    if (finite && IsSmall(b) && IsSmall(e))
      n += static_cast<std::int64_t>(GetSmall(e)) - GetSmall(b) + 1;
    else
      finite = false;
    if (i == 0 || cut_end) {
      h_[0] = iv;
      *tail = MakeLST(h_);
      tail = &h_[1];
      h_ += 2;
    }
  }
  *tail = cut_end ? atom_nil : fd_rest(first);
  w->global_top = h_;
  const TAGGED size =
      !finite || n >= (std::int64_t{1} << 28) ? atom_sup : MakeSmall_checked(static_cast<VR_INTEGER>(n));
  const int why = bounds_change(dom_of(dm), nlo, nhi);
  store_domain(env, w, dm, head, nlo, nhi, size);
  return why;
}

int fd_tell_parts(VREnv *env, worker *w, const std::int32_t *lo, const std::int32_t *hi, int n, std::int32_t k)
{
  const long room = 4L * n + 5 + 128;
  if (w->heap_warn - w->global_top < room)
    fd_heap_room(env, w, room, LIVE);
  TAGGED *h = w->global_top;
  TAGGED head = 0, *tail = &head;
  VR_INTEGER size = 0;
  for (int i = 0; i < n; i++) {
    h[0] = MakeSmall_checked(static_cast<VR_INTEGER>(lo[i] + k));
    h[1] = MakeSmall_checked(static_cast<VR_INTEGER>(hi[i] + k));
    h[2] = MakeLST(h);
    *tail = MakeLST(h + 2);
    tail = &h[3];
    h += 4;
    size += hi[i] - lo[i] + 1;
  }
  *tail = atom_nil;
  w->global_top = h;
  const TAGGED dm = dom_mutable(w);
  const TAGGED nlo = MakeSmall_checked(static_cast<VR_INTEGER>(lo[0] + k));
  const TAGGED nhi = MakeSmall_checked(static_cast<VR_INTEGER>(hi[n - 1] + k));
  const int why = bounds_change(dom_of(dm), nlo, nhi);
  store_domain(env, w, dm, head, nlo, nhi, MakeSmall_checked(size));
  return why;
}

int fd_tell(VREnv *env, worker *w, TAGGED set) { return tell_set(env, w, set, false); }

int fd_tell_unsafe(VREnv *env, worker *w, TAGGED set) { return tell_set(env, w, set, true); }

namespace {

/* fd_told's body.  own: the filter is the Ent of the item in register 0,
   read only when something is to be woken, before anything here can
   collect (where a caller would have read it). */
template <bool own> [[gnu::always_inline]] inline void told(VREnv *env, worker *w, int why, TAGGED filter)
{
  fd_state *st = fd_state_of(env);
  if (why & 6)
    why |= 8;
  /* fd_last_attribute and its DomMutable's value, read once. */
  TAGGED attr = fd_deref_word(w->term[FD_REG_ATTR]);
  TAGGED d = fd_mutable_value(TagToSTR(attr)[FD_ATTR_DOM]);
  if (__builtin_expect(fd_is_v4_term(d), 0)) {
    attr = fd_last_attribute_chained(d);
    d = fd_mutable_value(TagToSTR(attr)[FD_ATTR_DOM]);
  }
  const TAGGED *dom = TagToSTR(d);
  const TAGGED value = fd_deref_word(dom[FD_DOM_MIN]);
  if (fd_deref_word(dom[FD_DOM_SIZE]) == S1)
    why |= 16;
  st->prunings++;
  TAGGED lm = fd_deref_word(TagToSTR(attr)[FD_ATTR_LISTS]);
  if (!IsStructure(lm))
    return; /* an integer's pseudo-attribute */
  int bits = why & static_cast<int>(GetSmall(fd_deref_word(TagToSTR(fd_mutable_value(lm))[FD_LISTS_MASK])));
  if (own) {
    if (!(why & 16) && !(bits & 0x1f))
      return;
    filter = deref(TagToSTR(deref(w->term[0]))[FD_ITEM_ENT]);
  }
  if (why & 16) {
    const TAGGED var = deref(w->term[FD_REG_VAR]);
    if (IsVar(var)) {
      if (fd_single_attribute(w, var, st->fd_module)) {
        bind_fixed(env, w, var, value);
      } else {
        /* The room may collect: the filter (an item's Ent on the heap)
           is carried across it in a term reference, so that the wake-up
           below still tells the telling item from the others. */
        auto *api = env->dispatch_API_VOSTREL_H;
        const VR_term_ref r = api->pVR_new_term_refs(1);
        w->fli_stack_start[r].term = filter == 0 ? atom_nil : filter;
        fd_heap_room(env, w, 131, LIVE);
        filter = filter == 0 ? 0 : w->fli_stack_start[r].term;
        api->pVR_reset_term_refs(r);
        TAGGED *h = w->global_top;
        h[0] = functor_minus2;
        h[1] = deref(w->term[FD_REG_VAR]);
        h[2] = value;
        w->global_top = h + 3;
        fd_enqueue_general(env, w, MakeSTR(h), fd_at_tail(FD_QUEUE_BIND));
        /* The room may have moved the heap. */
        lm = deref(TagToSTR(fd_last_attribute(w->term[FD_REG_ATTR]))[FD_ATTR_LISTS]);
      }
    }
    bits |= FD_WAKE_FAST;
  }
  /* A variable fixed wakes every list it has (the fast path ORs the
     lists' mask in), whichever bound moved: something suspended on the
     minimum alone must see X fixed by its maximum going down. */
  /* The wake-up may collect; the tells' callers (a global constraint's
     run: state, item, Actions) rely on registers 0 to 4, which the
     collection keeps. */
  if (bits & (0x1f | FD_WAKE_FAST))
    fd_enqueue_all(env, w, bits, filter, lm, LIVE);
}

} // namespace

void fd_told(VREnv *env, worker *w, int why, TAGGED filter) { told<false>(env, w, why, filter); }

void fd_told_own(VREnv *env, worker *w, int why) { told<true>(env, w, why, 0); }

int set_singleton(VREnv *env, worker *w, TAGGED value, TAGGED dom_mutable_)
{
  TAGGED dm = deref(dom_mutable_);
  for (TAGGED v = deref(TagToSTR(dm)[1]); IsStructure(v) && *TagToSTR(v) == functor_Dmutable;
       v = deref(TagToSTR(v)[1]))
    dm = v;
  TAGGED *dom = dom_of(dm);
  value = deref(value);
  if (!IsSmall(value) || !fd_member(value, deref(dom[FD_DOM_SET])))
    return 0;
  if (older_than_choice(w, dom)) {
    replace_interval_dom(env, w, dm, value, value, S1);
    return 1;
  }
  TAGGED *h = w->global_top;
  h[0] = MakeLST(dom + FD_DOM_MIN);
  h[1] = atom_nil;
  w->global_top = h + 2;
  dom[FD_DOM_SET] = MakeLST(h);
  dom[FD_DOM_MIN] = value;
  dom[FD_DOM_MAX] = value;
  dom[FD_DOM_SIZE] = S1;
  return 1;
}

/* ---- Built-ins ---- */

namespace {

/* Fills a cache from Var (making it a domain variable), loads registers
   1 with the attribute; null attribute for a term that can be none. */
bool init_cache(VREnv *env, worker *w, VR_term_ref var, dvar *dv)
{
  fd_heap_room(env, w, 414);
  const TAGGED attr = fd_check_argument(env, w, ref_term(w, var), atom_inf, atom_sup, atom_sup);
  if (attr == 0)
    return false;
  w->term[1] = attr;
  dvar_init_ix(dv, attr, ref_term(w, var));
  return true;
}

/* Ends a restricting built-in: a failure counts, and so does nothing
   else; a positive change is written back. */
void finish(VREnv *env, worker *w, dvar *dv, int result)
{
  if (result < 0) {
    fd_state_of(env)->failures++;
    return fail_call(env);
  }
  if (result > 0)
    dvar_export_ix(env, w, dv, 0);
}

inline bool is_bound_word(TAGGED t) { return IsSmall(t) || t == atom_inf || t == atom_sup; }

/* in_interval's path for Var in V..V (V a small integer, as labeling
   tells it) on a domain variable v (dereferenced): what the view's fix
   and write-back do, without the view.  The same outcome (nothing when v
   is V already, a failure counted when V is not in the domain), the same
   tell and change bits, no filter.  False when v is no domain variable:
   the general path then makes it one. */
bool told_value(VREnv *env, worker *w, fd_state *st, TAGGED v, TAGGED value)
{
  const TAGGED attr = fd_var_attribute(env, w, v);
  if (attr == 0)
    return false;
  const TAGGED *dom = TagToSTR(fd_attribute_dom(attr));
  const TAGGED lo = fd_deref_word(dom[FD_DOM_MIN]), hi = fd_deref_word(dom[FD_DOM_MAX]);
  if (lo == value && hi == value)
    return true;
  if (fd_order(value) < fd_order(lo) || fd_order(value) > fd_order(hi) ||
      !fd_member(value, fd_deref_word(dom[FD_DOM_SET]))) {
    st->failures++;
    fail_call(env);
    return true;
  }
  w->term[1] = attr;
  w->term[FD_REG_ATTR] = attr;
  w->term[FD_REG_VAR] = v;
  const int why = fd_tell_value(env, w, value);
  if (why > 0)
    fd_told(env, w, why & 7, 0);
  return true;
}

} // namespace

void prolog_fd_in_set_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref set, long init)
{
  worker *w = fd_current_worker(env);
  fd_state *st = fd_state_of(env);
  w->numstack_end = nullptr;
  TAGGED d = fd_plain_set(env, w, ref_term(w, set));
  if (d == 0 || fd_is_empty(d)) {
    st->failures++;
    return fail_call(env);
  }
  if (init)
    prolog_fd_begin_vrenv_multi_vr(env);
  const TAGGED v = ref_term(w, var);
  if (IsSmall(v)) {
    if (!fd_member(v, d)) {
      st->failures++;
      fail_call(env);
    }
    return;
  }
  fd_sync(env, w);
  dvar dv;
  if (!init_cache(env, w, var, &dv)) {
    st->failures++;
    return fail_call(env);
  }
  w->numstack_end = nullptr;
  d = fd_localize(env, w, fd_plain_set(env, w, ref_term(w, set)));
  const int r = fd_is_empty(fd_rest(d)) ? dvar_fix_interval_t(&dv, fd_min(d), fd_interval_max(fd_first_interval(d)))
                                        : dvar_fix_set(env, &dv, d, w);
  finish(env, w, &dv, r);
}

void prolog_fd_in_interval_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref min, VR_term_ref max, long init)
{
  worker *w = fd_current_worker(env);
  fd_state *st = fd_state_of(env);
  if (init)
    prolog_fd_begin_vrenv_multi_vr(env);
  const TAGGED lo = ref_term(w, min), hi = ref_term(w, max), v = ref_term(w, var);
  if (!is_bound_word(lo) || !is_bound_word(hi) || fd_order(lo) > fd_order(hi)) {
    st->failures++;
    return fail_call(env);
  }
  if (IsSmall(v)) {
    if (fd_order(v) < fd_order(lo) || fd_order(v) > fd_order(hi)) {
      st->failures++;
      fail_call(env);
    }
    return;
  }
  fd_sync(env, w);
  w->numstack_end = nullptr;
  if (lo == hi && IsSmall(lo) && told_value(env, w, st, v, lo))
    return;
  dvar dv;
  if (!init_cache(env, w, var, &dv)) {
    st->failures++;
    return fail_call(env);
  }
  finish(env, w, &dv, dvar_fix_interval_t(&dv, ref_term(w, min), ref_term(w, max)));
}

long prolog_fd_tell_vrenv_multi_vr(VREnv *env, VR_term_ref var, VR_term_ref set)
{
  worker *w = fd_current_worker(env);
  w->numstack_end = nullptr;
  TAGGED d = fd_plain_set(env, w, ref_term(w, set));
  if (d == 0 || fd_is_empty(d)) {
    fail_call(env);
    return 0;
  }
  const TAGGED v = ref_term(w, var);
  if (IsSmall(v)) {
    if (!fd_member(v, d))
      fail_call(env);
    return 0;
  }
  fd_heap_room(env, w, 414);
  const TAGGED attr = fd_check_argument(env, w, ref_term(w, var), atom_inf, atom_sup, atom_sup);
  if (attr == 0) {
    fail_call(env);
    return 0;
  }
  w->term[FD_REG_ATTR] = attr;
  w->term[FD_REG_VAR] = ref_term(w, var);
  w->numstack_end = nullptr;
  d = fd_plain_set(env, w, ref_term(w, set));
  const TAGGED cur = deref(TagToSTR(fd_attribute_dom(attr))[FD_DOM_SET]);
  switch (fd_compare(cur, d)) {
  case FD_DISJOINT:
    fail_call(env);
    return 0;
  case FD_SUPERSET:
    return fd_tell_unsafe(env, w, d) & 7;
  case FD_INTERSECT:
    return fd_tell_unsafe(env, w, fd_intersection(env, w, cur, d)) & 7;
  default:
    return 0;
  }
}

void prolog_fd_set_singleton_vrenv_multi_vr(VREnv *env, VR_term_ref value, VR_term_ref dom_mutable_)
{
  worker *w = fd_current_worker(env);
  const TAGGED dm = ref_term(w, dom_mutable_);
  if (!fd_is_dom_mutable(fd_state_of(env), dm)) {
    if (IsVar(dm))
      fd_raise_instantiation_error(env, "$fd_set_singleton", 2);
    else
      fd_raise_domain_error(env, "fd_domain_mutable", dm, "$fd_set_singleton", 2);
    return;
  }
  fd_heap_room(env, w, 16);
  if (!set_singleton(env, w, ref_term(w, value), ref_term(w, dom_mutable_)))
    fail_call(env);
}
