/* sum_items.h: what the two compact sum items share: the three-term
 * equations' (sum3.h) and the short sums' (linsum.h).  Both are one item
 * run from queue 0, linked into the minmax list of every variable, whose
 * run reads every term's bounds from its dom/4 word, narrows the terms to
 * the fixpoint of sum_bounds.h, tells each changed variable its new
 * bounds once, and decides the entailment.
 *
 * A form describes its item to the run by a layout L:
 *     MAX                  the most terms an item has
 *     N                    the number of terms when fixed, else 0
 *     UNITS                every coefficient is 1 or -1, for every item
 *     n(a), rhs(a)         the number of terms and the right-hand side
 *                          of the item whose arguments a are
 *     base(a)              where the terms are read from
 *     coefficient(b, i), var(b, i)   term i's coefficient (a small
 *                          integer) and argument cell, b the base
 *     units(a)             every coefficient of this item 1 or -1
 *     twice(a)             the posting was given one variable twice
 *     SHARED_BY_VALUE      two terms are told one variable by their
 *                          dereferenced values (else: by a variable
 *                          bound to another since posting)
 *     settle(env, w, s)    an equation's run at its fixpoint, not
 *                          entailed by the bounds: whatever the form does
 *                          more (RUN_DONE for nothing)
 * Every bound is a small integer from posting on and every sum of
 * products fits a word (the posting's condition; bounds only narrow), so
 * the run computes in plain words.
 *
 * Callers: sum3.cpp and linsum.cpp.
 */
#ifndef TRELIX_CLPFD_SUM_ITEMS_H
#define TRELIX_CLPFD_SUM_ITEMS_H

#include <algorithm>

#include "difference.h"
#include "dvar.h"
#include "fd_attribute.h"
#include "fd_state.h"
#include "indexical_interpreter.h"
#include "item_kinds.h"
#include "propagation.h"
#include "sum_bounds.h"
#include "telling.h"

/* The write-back of a compact sum item: tells t, a term of the item in
   register 0 read again after any earlier tell of the run, the bounds
   lo..hi, values of the domain it had when the run read it.  1 when its
   domain moved, 0 when not, -1 when it has no value left there (a
   variable of two terms, the other's tell first).  In line: a call here
   costs the runs a measurable share. */
[[gnu::always_inline]] inline int fd_sum_write_back(VREnv *env, worker *w, TAGGED item, TAGGED t, long lo, long hi)
{
  if (!IsVar(t)) /* bound by an earlier tell: the same variable */
    return GetSmall(t) >= lo && GetSmall(t) <= hi ? 0 : -1;
  TAGGED a, dm;
  const TAGGED *dom = fd_item_var_dom(fd_state_of(env), t, &a, &dm);
  const long min = GetSmall(fd_deref_word(dom[FD_DOM_MIN])), max = GetSmall(fd_deref_word(dom[FD_DOM_MAX]));
  TAGGED l = MakeSmall_checked(lo), h = MakeSmall_checked(hi);
  unsigned moved = (lo > min ? unsigned{DV_MIN} : 0u) | (hi < max ? unsigned{DV_MAX} : 0u);
  if (lo < min || hi > max) {
    /* Another term, the same variable, narrowed it first. */
    dvar d;
    dvar_init_ix(&d, a, t);
    const int r = dvar_fix_interval_t(&d, l, h);
    if (r <= 0)
      return r;
    l = d.min;
    h = d.max;
    moved = static_cast<unsigned>(r);
  }
  if (moved == 0)
    return 0;
  w->term[FD_REG_ATTR] = a;
  w->term[FD_REG_VAR] = t;
  const TAGGED ent = deref(TagToSTR(item)[FD_ITEM_ENT]);
  if (l == h)
    request_tell_value_fast(env, w, l, ent);
  else
    request_tell_interval_fast(env, w, l, h, moved, ent);
  return 1;
}

enum sum_run_outcome { RUN_DONE, RUN_ENTAILED, RUN_FAIL };

/* The terms as a run of an item of layout L under Op sees them:
   coefficient, the variable's bounds (an integer's value twice), the
   product's least and greatest value, and the variable's dom/4 words
   (none for an integer), which stay where they are until the first tell;
   the slacks.  The terms policy of sum_fixpoint. */
template <typename L, int OP> struct compact_sum {
  static constexpr int MAX = L::MAX;
  VREnv *env;
  worker *w;
  TAGGED item;
  int count;       /* the terms, where the layout has no fixed number */
  int cursor;      /* the next term the turns look at */
  long rhs;
  long f, e;       /* rhs - Σ cmin, Σ cmax - rhs */
  unsigned moved_terms; /* the terms whose bounds moved */
  unsigned viewed; /* the terms narrowed through a view of their domain */
  bool rebound;    /* two terms may be one variable */
  bool units;      /* every coefficient 1 or -1: every gcd is 1 */
  long c[MAX], lo[MAX], hi[MAX], cmin[MAX], cmax[MAX];
  const TAGGED *dom[MAX];
  TAGGED attr[MAX];
  TAGGED var[MAX]; /* the terms' variables (or integers) as read */
  dvar dv[MAX];

  /* Reads the item's terms and their bounds. */
  [[gnu::always_inline]] void read(TAGGED it)
  {
    const fd_state *fd = fd_state_of(env);
    item = it;
    const TAGGED *a = TagToSTR(it);
    count = L::n(a);
    const int n = terms();
    rhs = L::rhs(a);
    cursor = 0;
    moved_terms = viewed = 0;
    units = L::UNITS || L::units(a);
    rebound = L::twice(a);
    const TAGGED *b = L::base(a);
    long low = 0, high = 0;
    for (int i = 0; i < n; i++) {
      const long k = L::coefficient(b, i);
      c[i] = k;
      const TAGGED cell = L::var(b, i);
      const TAGGED x = fd_deref_word(cell);
      if constexpr (L::SHARED_BY_VALUE)
        var[i] = x;
      long l, h;
      if (IsVar(x)) {
        TAGGED dm;
        dom[i] = fd_item_var_dom(fd, x, &attr[i], &dm);
        if constexpr (!L::SHARED_BY_VALUE)
          rebound |= x != cell;
        l = GetSmall(fd_deref_word(dom[i][FD_DOM_MIN]));
        h = GetSmall(fd_deref_word(dom[i][FD_DOM_MAX]));
      } else {
        dom[i] = nullptr;
        l = h = GetSmall(x);
      }
      lo[i] = l;
      hi[i] = h;
      const long cl = product(k, k > 0 ? l : h), ch = product(k, k > 0 ? h : l);
      cmin[i] = cl;
      cmax[i] = ch;
      low += cl;
      high += ch;
    }
    if constexpr (L::SHARED_BY_VALUE) {
      for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
          rebound |= dom[i] != nullptr && var[i] == var[j];
    }
    f = rhs - low;
    e = high - rhs;
  }

  int terms() const
  {
    if constexpr (L::N > 0)
      return L::N;
    return count;
  }
  static long product(long k, long x)
  {
    if constexpr (L::UNITS)
      return k > 0 ? x : -x;
    return k * x;
  }
  static long quotient(long x, long k)
  {
    if constexpr (L::UNITS)
      return k > 0 ? x : -x;
    return x / k;
  }

  /* Term i's variable to within l..h (values, at least as narrow as its
     bounds, one of them narrower), onto its domain's values: false when
     none is left. */
  [[gnu::always_inline]] bool restrict_term(int i, long l, long h)
  {
    const unsigned bit = 1u << i;
    if (viewed & bit || (dom[i] != nullptr && !fd_is_empty(fd_rest(fd_deref_word(dom[i][FD_DOM_SET]))))) {
      dvar *d = &dv[i];
      if (!(viewed & bit)) {
        dvar_init_ix(d, attr[i], deref(L::var(L::base(TagToSTR(item)), i)));
        viewed |= bit;
      }
      if (dvar_fix_interval_t(d, MakeSmall_checked(l), MakeSmall_checked(h)) < 0)
        return false;
      l = GetSmall(d->min);
      h = GetSmall(d->max);
    } else if (l > h) {
      return false;
    }
    const long k = c[i];
    const long cl = product(k, k > 0 ? l : h), ch = product(k, k > 0 ? h : l);
    f -= cl - cmin[i];
    e += ch - cmax[i];
    cmin[i] = cl;
    cmax[i] = ch;
    lo[i] = l;
    hi[i] = h;
    moved_terms |= bit;
    return true;
  }

  bool broken() const { return (OP != SUM_GE && f < 0) || (OP != SUM_LE && e < 0); }
  bool over_f(int j) const { return cmax[j] - cmin[j] > f; }
  bool over_e(int j) const { return cmax[j] - cmin[j] > e; }

  /* The terms in turn from the cursor: =< and >= in one pass (a
     narrowing moves only the other side's slack), = round until none of
     n in a row is wider than a slack. */
  [[gnu::always_inline]] int pick()
  {
    const int n = terms();
    const long slack = OP == SUM_LE ? f : OP == SUM_GE ? e : std::min(f, e);
    const int from = cursor;
    for (int i = from; i < n; i++)
      if (cmax[i] - cmin[i] > slack) {
        cursor = OP == SUM_EQ && i + 1 == n ? 0 : i + 1;
        return i;
      }
    if constexpr (OP != SUM_EQ) {
      cursor = n;
      return -1;
    }
    for (int i = 0; i < from; i++)
      if (cmax[i] - cmin[i] > slack) {
        cursor = i + 1;
        return i;
      }
    return -1;
  }

  /* c*x may rise at most by F and fall at most by E (both 0 or more:
     checked before each step); an equation's term takes both at once, a
     single narrowing of its domain. */
  int narrow_le(int i)
  {
    if constexpr (OP == SUM_EQ)
      return narrow_both(i);
    const bool ok = c[i] > 0 ? restrict_term(i, lo[i], lo[i] + quotient(f, c[i]))
                             : restrict_term(i, hi[i] + quotient(f, c[i]), hi[i]);
    return !ok || broken() ? -1 : 1;
  }
  int narrow_ge(int i)
  {
    if constexpr (OP == SUM_EQ)
      return narrow_both(i);
    const bool ok = c[i] > 0 ? restrict_term(i, hi[i] - quotient(e, c[i]), hi[i])
                             : restrict_term(i, lo[i], lo[i] + quotient(e, -c[i]));
    return !ok || broken() ? -1 : 1;
  }
  int narrow(int i) { return narrow_both(i); }
  [[gnu::always_inline]] int narrow_both(int i)
  {
    const long k = c[i];
    const long l = k > 0 ? std::max(lo[i], hi[i] - quotient(e, k)) : std::max(lo[i], hi[i] + quotient(f, k));
    const long h = k > 0 ? std::min(hi[i], lo[i] + quotient(f, k)) : std::min(hi[i], lo[i] + quotient(e, -k));
    return !restrict_term(i, l, h) || broken() ? -1 : 1;
  }
  void moved() {}
  int start() { return broken() ? -1 : 0; }

  /* An equation's divisibility, as the linear item reasons: -1 when the
     unfixed coefficients' gcd does not divide the right-hand side less
     the fixed terms, or a term has no value left on its congruence; else
     1 when the first term (in order) off the others' gcd narrowed (the
     turns go on after it), 0 for none. */
  int divide()
  {
    const int n = terms();
    int unit_terms = 0, unit = -1;
    long r = rhs, g = 0;
    for (int i = 0; i < n; i++) {
      if (lo[i] == hi[i]) {
        r -= cmin[i];
      } else if (c[i] == 1 || c[i] == -1) {
        unit_terms++;
        unit = i;
      } else if (g != 1) {
        g = fd_gcd(g, magnitude(c[i]));
      }
    }
    /* Two unit terms make every gcd 1.  One: the others' gcd is the
       unit's own, and every other term's is 1. */
    if (unit_terms >= 2)
      return 0;
    if (unit_terms == 1)
      return g <= 1 ? 0 : congruence(unit, r, g, 1);
    if (g == 0)
      return 0;
    const long all = g;
    if (all > 1 && floor_mod(r, all) != 0)
      return -1;
    long before[MAX], others[MAX];
    gcd_of_others(
        n, [](int i) { return i; }, [this](int i) { return magnitude(c[i]); },
        [this](int i) { return lo[i] != hi[i]; }, before, [&others](int i, long m, long) { others[i] = m; });
    for (int i = 0; i < n; i++) {
      if (lo[i] == hi[i] || others[i] <= all)
        continue;
      const int d = congruence(i, r, others[i], all);
      if (d != 0)
        return d;
    }
    return 0;
  }
  /* The congruence step on term j, m the others' gcd, g every unfixed
     coefficient's: -1 when no value is left, else whether a bound
     moved. */
  int congruence(int j, long r, long m, long g)
  {
    long nlo, nhi;
    if (!congruence_bounds(c[j], static_cast<std::uint32_t>(floor_mod(r, m)), m, g, lo[j], hi[j], &nlo, &nhi))
      return -1;
    if (nlo == lo[j] && nhi == hi[j])
      return 0;
    if (!restrict_term(j, nlo, nhi) || broken())
      return -1;
    cursor = j + 1 == terms() ? 0 : j + 1;
    return 1;
  }
  int divisibility()
  {
    if constexpr (L::UNITS)
      return 0;
    return units ? 0 : divide();
  }

  /* Steps through a view of a domain are dear: they poll every
     FD_POLL_DEAR_ROUNDS rounds, the others every FD_POLL_ROUNDS; the
     divisibility every 64, as the linear item has it. */
  int checkpoint(unsigned rounds)
  {
    static_assert(FD_POLL_ROUNDS % 64 == 0 && 64 % FD_POLL_DEAR_ROUNDS == 0);
    if ((viewed != 0 || (rounds & (FD_POLL_ROUNDS - 1)) == 0) && fd_poll_stop_ix(env, w))
      return 0;
    if constexpr (!L::UNITS)
      if ((rounds & 63) == 0 && !units && divide() < 0)
        return -1;
    return 1;
  }

  static long magnitude(long k) { return k < 0 ? -k : k; }
  /* t mod m, 0 =< r < m. */
  static long floor_mod(long t, long m)
  {
    const long r = t % m;
    return r < 0 ? r + m : r;
  }

  /* Whether a first run may prune or decide something: a slack below 0,
     a term wider than a slack, or a term fixed. */
  bool may_act() const
  {
    if (broken())
      return true;
    const long slack = OP == SUM_LE ? f : OP == SUM_GE ? e : std::min(f, e);
    const int n = terms();
    for (int i = 0; i < n; i++)
      if (cmax[i] - cmin[i] > slack || lo[i] == hi[i])
        return true;
    return false;
  }
};

/* One run of the item of layout L in register 0 under Op. */
template <typename L, int OP> sum_run_outcome compact_sum_run(VREnv *env, worker *w)
{
  compact_sum<L, OP> s;
  s.env = env;
  s.w = w;
  unsigned rounds = 0;
  for (;;) {
    s.read(deref(w->term[0]));
    if (sum_fixpoint<OP>(s) == SUM_FAIL)
      return RUN_FAIL;
    bool moved = false;
    for (unsigned m = s.moved_terms; m != 0; m &= m - 1) {
      const int i = __builtin_ctz(m);
      if (s.dom[i] == nullptr)
        continue;
      const TAGGED item = fd_deref_word(w->term[0]);
      const int r =
          fd_sum_write_back(env, w, item, fd_deref_word(L::var(L::base(TagToSTR(item)), i)), s.lo[i], s.hi[i]);
      if (r < 0)
        return RUN_FAIL;
      moved |= r > 0;
    }
    /* Two terms may be one variable: then the run read them apart and
       its tells may have left one term's bounds narrower than the run
       saw, so it goes round until its tells move nothing.  (Not a test
       of the terms after the tells: a tell that fixes the shared
       variable binds it, and the terms no longer show it.)  Going round
       again is dear (a read and tells): it polls as dear rounds do. */
    if (moved && s.rebound) {
      if ((++rounds & (FD_POLL_DEAR_ROUNDS - 1)) == 0 && fd_poll_stop_ix(env, w))
        return RUN_DONE;
      continue;
    }
    if constexpr (OP == SUM_LE)
      return s.e <= 0 ? RUN_ENTAILED : RUN_DONE;
    else if constexpr (OP == SUM_GE)
      return s.f <= 0 ? RUN_ENTAILED : RUN_DONE;
    else if (s.f == 0 && s.e == 0)
      return RUN_ENTAILED;
    else
      return L::settle(env, w, s);
  }
}

/* The entry of the propagation loop for an item of layout L under Op:
   runs the item in register 0 once. */
template <typename L, int OP> ix_result compact_sum_entry(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  fd->resumptions++;
  w->numstack_end = nullptr;
  const sum_run_outcome o = compact_sum_run<L, OP>(env, w);
  return fd_queue0_run_result(env, w, o == RUN_FAIL ? -1 : o == RUN_ENTAILED ? 1 : 0);
}

#endif
