/* linsum.cpp: short linear sums as a compact item (see linsum.h).
 *
 * A run reads every term's bounds from its dom/4 word, then narrows the
 * terms in turns: per term, the =< side moves its product's greatest value
 * down to its least plus F = rhs - Σ cmin, the >= side its least value up
 * to its greatest less E = Σ cmax - rhs (cmin and cmax the least and
 * greatest value of Ci*Xi), each bound then moved onto the domain's
 * values where it has holes (a view of the domain, made when the term
 * first narrows).  An =< or >= sum is at its fixpoint after one turn (a
 * narrowing moves only the other side's slack); an equation turns until
 * no bound moves, then checks its divisibility, which may move a bound
 * and start the turns again.  Every bound operation is the linear item's
 * (linear.cpp): narrowing only, so the fixpoint is the same whatever the
 * order.  Then each changed variable is told its new bounds, the item and
 * the variable read again before each tell, since a tell may move the
 * heap; the tells do not wake the item itself.  An equation's turns poll
 * for pending work (propagation.h): a run stopped tells what it has and
 * queues the item again.
 */
#include "linsum.h"
#include "sum3.h"

#include <algorithm>

#include "difference.h"
#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "invariants.h"
#include "linear.h"
#include "propagation.h"
#include "telling.h"

namespace {

/* Item arguments (1-based); Status and Ent where every kind keeps them. */
enum { L_TERMS = 1, L_OP = 2, L_RHS = 5, L_SOURCE = 6, L_UNITS = 7, L_TWICE = 8 };
static_assert(FD_ITEM_STATUS == 3 && FD_ITEM_ENT == 4 && FD_SUM3_ITEM_ARITY == 10);
enum { OP_LE = 1, OP_GE = 2, OP_EQ = 3 };

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }

constexpr TAGGED NEW_STATUS = MakeSmall_checked(FD_STATUS_INDEXICAL | FD_STATUS_LINKED);

constexpr int MAX = static_cast<int>(FD_LINSUM_MAX_TERMS);

/* The terms as a run sees them: coefficient, the variable's bounds (an
   integer's value twice), the product's least and greatest value, and the
   variable's dom/4 words (none for an integer), which stay where they are
   until the first tell. */
struct sums {
  int n;
  long rhs;
  long f, e;      /* rhs - Σ cmin, Σ cmax - rhs */
  long widest;    /* the widest term's cmax - cmin, as read */
  unsigned moved; /* the terms whose bounds moved */
  unsigned viewed; /* the terms narrowed through a view of their domain */
  bool rebound;   /* two terms may be one variable: Twice, or a term's
                     variable bound to another variable */
  unsigned moves; /* the run's moving steps before this fixpoint, for the poll */
  long c[MAX], lo[MAX], hi[MAX], cmin[MAX], cmax[MAX];
  const TAGGED *dom[MAX];
  TAGGED attr[MAX];
  dvar dv[MAX];
};

/* The terms' structure of the item. */
inline const TAGGED *terms_of(TAGGED item) { return TagToSTR(fd_deref_word(arg(item, L_TERMS))); }

/* Reads the item's terms and their bounds. */
void read_sums(const fd_state *fd, TAGGED item, sums *s)
{
  const TAGGED *t = terms_of(item);
  const int n = static_cast<int>(Arity(t[0]) / 2);
  s->n = n;
  s->rhs = GetSmall(arg(item, L_RHS));
  s->moved = s->viewed = 0;
  s->rebound = arg(item, L_TWICE) != MakeSmall_checked(0);
  long low = 0, high = 0, widest = 0;
  for (int i = 0; i < n; i++) {
    const long c = GetSmall(t[2 * i + 1]);
    s->c[i] = c;
    const TAGGED x = fd_deref_word(t[2 * i + 2]);
    long lo, hi;
    if (IsVar(x)) {
      TAGGED dm;
      const TAGGED *dom = fd_item_var_dom(fd, x, &s->attr[i], &dm);
      s->dom[i] = dom;
      s->rebound |= x != t[2 * i + 2];
      lo = GetSmall(fd_deref_word(dom[FD_DOM_MIN]));
      hi = GetSmall(fd_deref_word(dom[FD_DOM_MAX]));
    } else {
      s->dom[i] = nullptr;
      lo = hi = GetSmall(x);
    }
    s->lo[i] = lo;
    s->hi[i] = hi;
    const long cl = c * (c > 0 ? lo : hi), ch = c * (c > 0 ? hi : lo);
    s->cmin[i] = cl;
    s->cmax[i] = ch;
    low += cl;
    high += ch;
    widest = std::max(widest, ch - cl);
  }
  s->widest = widest;
  s->f = s->rhs - low;
  s->e = high - s->rhs;
}

/* Term i's variable to within l..h (values, at least as narrow as its
   bounds, one of them narrower), onto its domain's values: false when
   none is left. */
bool restrict_term(TAGGED item, sums *s, int i, long l, long h)
{
  const unsigned bit = 1u << i;
  if (s->viewed & bit ||
      (s->dom[i] != nullptr && !fd_is_empty(fd_rest(fd_deref_word(s->dom[i][FD_DOM_SET]))))) {
    dvar *dv = &s->dv[i];
    if (!(s->viewed & bit)) {
      dvar_init_ix(dv, s->attr[i], deref(terms_of(item)[2 * i + 2]));
      s->viewed |= bit;
    }
    if (dvar_fix_interval_t(dv, MakeSmall_checked(l), MakeSmall_checked(h)) < 0)
      return false;
    l = GetSmall(dv->min);
    h = GetSmall(dv->max);
  } else if (l > h) {
    return false;
  }
  const long c = s->c[i];
  const long cl = c * (c > 0 ? l : h), ch = c * (c > 0 ? h : l);
  s->f -= cl - s->cmin[i];
  s->e += ch - s->cmax[i];
  s->cmin[i] = cl;
  s->cmax[i] = ch;
  s->lo[i] = l;
  s->hi[i] = h;
  s->moved |= bit;
  return true;
}

/* Whether a slack the sum keeps is below 0: no values are left. */
template <int OP> inline bool broken(const sums *s) { return (OP != OP_GE && s->f < 0) || (OP != OP_LE && s->e < 0); }

/* Term i within the slacks: -1 when it empties or a slack falls below 0,
   else whether a bound moved.  Afterwards the term is within both slacks
   as they then are (a move of one side shifts the other slack and the
   term's width alike). */
template <int OP> inline int step(TAGGED item, sums *s, int i)
{
  const long c = s->c[i];
  int moved = 0;
  if (OP != OP_GE && s->cmax[i] - s->cmin[i] > s->f) {
    /* c*x may rise at most by F (F >= 0: checked before each step). */
    const bool ok = c > 0 ? restrict_term(item, s, i, s->lo[i], s->lo[i] + s->f / c)
                          : restrict_term(item, s, i, s->hi[i] + s->f / c, s->hi[i]);
    if (!ok || broken<OP>(s))
      return -1;
    moved = 1;
  }
  if (OP != OP_LE && s->cmax[i] - s->cmin[i] > s->e) {
    const bool ok = c > 0 ? restrict_term(item, s, i, s->hi[i] - s->e / c, s->hi[i])
                          : restrict_term(item, s, i, s->lo[i], s->lo[i] + s->e / -c);
    if (!ok || broken<OP>(s))
      return -1;
    moved = 1;
  }
  return moved;
}

long gcd2(long a, long b)
{
  while (b != 0) {
    const long r = a % b;
    a = b;
    b = r;
  }
  return a;
}

/* t mod m, 0 =< r < m. */
inline long floor_mod(long t, long m)
{
  const long r = t % m;
  return r < 0 ? r + m : r;
}

inline long magnitude(long c) { return c < 0 ? -c : c; }

/* The congruence step on term j (m the others' gcd, g every unfixed
   coefficient's, m > g): c*x ≡ rhs (mod m), rhs less the fixed terms,
   so x ≡ x0 (mod m/g); the bounds move onto the nearest solutions.  -1
   when none is left, else whether a bound moved. */
template <typename I> int congruence(TAGGED item, sums *s, int j, long rhs, long mw, long gw)
{
  const I m = mw, g = gw, v = m / g;
  const long c = s->c[j];
  const I a = magnitude(c) % m;
  I b = floor_mod(rhs, mw);
  if (c < 0)
    b = (m - b) % m;
  I x0;
  if constexpr (sizeof(I) > sizeof(long))
    x0 = solve_gcd(a / g, b / g, v);
  else
    x0 = solve_gcd_small(a / g, b / g, v);
  const I lo = s->lo[j], hi = s->hi[j];
  const I nlo = lo + (((x0 - lo) % v) + v) % v;
  const I nhi = hi - (((hi - x0) % v) + v) % v;
  if (nlo > nhi)
    return -1;
  if (nlo == lo && nhi == hi)
    return 0;
  return restrict_term(item, s, j, static_cast<long>(nlo), static_cast<long>(nhi)) ? 1 : -1;
}

int congruence_on(TAGGED item, sums *s, int j, long rhs, long m, long g)
{
  return m <= SOLVE_GCD_SMALL_M ? congruence<long>(item, s, j, rhs, m, g)
                                : congruence<long long>(item, s, j, rhs, m, g);
}

/* An equation's divisibility, as the linear item reasons: -1 when the
   unfixed coefficients' gcd does not divide the right-hand side less the
   fixed terms, or a term has no value left on its congruence; else the
   first term (in order) off the others' gcd that narrowed, or -2 for
   none. */
int divisibility(TAGGED item, sums *s)
{
  int units = 0, unit = -1;
  long rhs = s->rhs, g = 0;
  for (int i = 0; i < s->n; i++) {
    if (s->lo[i] == s->hi[i]) {
      rhs -= s->cmin[i];
    } else if (s->c[i] == 1 || s->c[i] == -1) {
      units++;
      unit = i;
    } else if (g != 1) {
      g = g == 0 ? magnitude(s->c[i]) : gcd2(g, magnitude(s->c[i]));
    }
  }
  /* Two unit terms make every gcd 1.  One: the others' gcd is the
     unit's own, and every other term's is 1. */
  if (units >= 2)
    return -2;
  if (units == 1) {
    if (g <= 1)
      return -2;
    const int r = congruence_on(item, s, unit, rhs, g, 1);
    return r == 0 ? -2 : r < 0 ? -1 : unit;
  }
  if (g == 0)
    return -2;
  const long gcdall = g;
  if (gcdall > 1 && floor_mod(rhs, gcdall) != 0)
    return -1;
  /* before[i]: the gcd of the unfixed coefficients before term i (0 for
     none); then those after it folded in. */
  long before[MAX], others[MAX];
  g = 0;
  for (int i = 0; i < s->n; i++) {
    before[i] = g;
    if (s->lo[i] != s->hi[i])
      g = g == 0 ? magnitude(s->c[i]) : gcd2(g, magnitude(s->c[i]));
  }
  g = 0;
  for (int i = s->n - 1; i >= 0; i--) {
    others[i] = 0;
    if (s->lo[i] == s->hi[i])
      continue;
    others[i] = before[i] == 0 ? g : g == 0 ? before[i] : gcd2(before[i], g);
    g = g == 0 ? magnitude(s->c[i]) : gcd2(g, magnitude(s->c[i]));
  }
  for (int i = 0; i < s->n; i++) {
    if (s->lo[i] == s->hi[i] || others[i] <= gcdall)
      continue;
    const int r = congruence_on(item, s, i, rhs, others[i], gcdall);
    if (r != 0)
      return r < 0 ? -1 : i;
  }
  return -2;
}

/* The fixpoint of the sums read: false when it is empty.  =< and >=: one
   pass (a narrowing moves only the other side's slack).  =: the terms in
   turn until none of n in a row moves, then the divisibility, which may
   move a term and start the turns again after it.

   The turns of an equation can close in by a few units each for as long
   as the domains are wide: where rounding to the coefficients keeps two
   terms apart and no congruence shows it (4*X - 8*Y + U + V = 2 with U
   in 0..1, V in -1..0: two unit terms leave every gcd 1, and each turn
   moves Y by one and X by two), and where bounds move onto domains'
   values past holes that fit no solution, each step then dearer the
   farther the bound.  So every FD_POLL_ROUNDS moving steps, and every
   FD_POLL_DEAR_ROUNDS once a term narrows through a view of its domain,
   the turns poll
   for pending work, and stop with the bounds as far as they came (true)
   when the item is queued again. */
template <int OP> bool narrow_to_fixpoint(VREnv *env, worker *w, TAGGED item, sums *s, bool units)
{
  if (broken<OP>(s))
    return false;
  const int n = s->n;
  /* No term wider than a slack: no bound moves (the usual run, woken by
     a bound that left the others their room); every coefficient 1 or -1:
     every gcd is 1. */
  if (s->widest <= (OP == OP_LE ? s->f : OP == OP_GE ? s->e : std::min(s->f, s->e)) &&
      (OP != OP_EQ || units))
    return true;
  if constexpr (OP != OP_EQ) {
    for (int i = 0; i < n; i++)
      if (step<OP>(item, s, i) < 0)
        return false;
    return true;
  }
  /* No term wider than both slacks: straight to the divisibility, which
     also runs every 64 moves, as the linear item has it: where a term's
     values fit no solution of its congruence, the turns would move two
     wide terms against each other a stride a turn (7*X + Y - 14*Z = 13
     with Y in 1..2) for as long as the domains are wide before the
     failure showed. */
  static_assert(FD_POLL_ROUNDS % 64 == 0 && 64 % FD_POLL_DEAR_ROUNDS == 0);
  int i = 0, quiet = s->widest <= std::min(s->f, s->e) ? n : 0;
  unsigned moves = s->moves;
  for (;;) {
    while (quiet < n) {
      const int r = step<OP>(item, s, i);
      if (r < 0)
        return false;
      quiet = r > 0 ? 1 : quiet + 1;
      if (r > 0 && (++moves & (FD_POLL_DEAR_ROUNDS - 1)) == 0) [[unlikely]] {
        /* Steps through a view of a domain are dear. */
        if ((s->viewed != 0 || (moves & (FD_POLL_ROUNDS - 1)) == 0) && fd_poll_stop_ix(env, w))
          return true;
        if ((moves & 63) == 0 && !units) {
          const int d = divisibility(item, s);
          if (d == -1 || (d >= 0 && broken<OP>(s)))
            return false;
          if (d >= 0)
            quiet = 0;
        }
      }
      if (++i == n)
        i = 0;
    }
    s->moves = moves;
    if (units)
      return true;
    const int d = divisibility(item, s);
    if (d == -1)
      return false;
    if (d == -2)
      return true;
    if (broken<OP>(s))
      return false;
    i = d + 1 == n ? 0 : d + 1;
    quiet = 1;
  }
}

/* Tells term i's variable lo..hi, values of the domain it had when the
   run read it: 1 when its domain moved, 0 when not, -1 when it has no
   value left there (a variable of two terms, the other's tell first). */
int write_back(VREnv *env, worker *w, int i, long lo, long hi)
{
  const TAGGED item = fd_deref_word(w->term[0]);
  return fd_sum_write_back(env, w, item, fd_deref_word(terms_of(item)[2 * i + 2]), lo, hi);
}

enum outcome { RUN_DONE, RUN_ENTAILED, RUN_FAIL };

template <int OP> outcome run(VREnv *env, worker *w)
{
  sums s;
  s.moves = 0;
  for (;;) {
    const TAGGED item = deref(w->term[0]);
    read_sums(fd_state_of(env), item, &s);
    if (!narrow_to_fixpoint<OP>(env, w, item, &s, arg(item, L_UNITS) == MakeSmall_checked(1)))
      return RUN_FAIL;
    bool moved = false;
    for (unsigned m = s.moved; m != 0; m &= m - 1) {
      const int i = __builtin_ctz(m);
      if (s.dom[i] == nullptr)
        continue;
      const int r = write_back(env, w, i, s.lo[i], s.hi[i]);
      if (r < 0)
        return RUN_FAIL;
      moved |= r > 0;
    }
    /* Two terms may be one variable (the posting was given one twice, or
       a term's variable was bound to another): then the run read them
       apart and its tells may have left one term's bounds narrower than
       the run saw, so it goes round until its tells move nothing.  (Not
       a test of the terms after the tells: a tell that fixes the shared
       variable binds it, and the terms no longer show it.) */
    /* Going round again (each time dear: a read and tells) counts with
       the moves for the poll; an inequation's pass counts none. */
    if (moved && s.rebound) {
      if ((++s.moves & (FD_POLL_DEAR_ROUNDS - 1)) == 0 && fd_poll_stop_ix(env, w))
        return RUN_DONE;
      continue;
    }
    if (OP == OP_LE)
      return s.e <= 0 ? RUN_ENTAILED : RUN_DONE;
    if (OP == OP_GE)
      return s.f <= 0 ? RUN_ENTAILED : RUN_DONE;
    return s.f == 0 && s.e == 0 ? RUN_ENTAILED : RUN_DONE;
  }
}

} // namespace

void fd_post_linsum(VREnv *env, worker *w, long n, const TAGGED *parts, int op, TAGGED rhs, TAGGED source)
{
  fd_state *fd = fd_state_of(env);
  INVARIANT(n >= 1 && n <= FD_LINSUM_MAX_TERMS && op >= OP_LE && op <= OP_EQ);
  fd->constraints++;
  TAGGED *h = w->global_top;
  w->global_top = h + 15 + 2 * n;
  h[0] = functor_Dmutable;
  h[1] = NEW_STATUS;
  h[2] = MakeSmall_checked(0);
  TAGGED *const a = h + 3; /* the item, a[i] its argument i */
  a[0] = fd->functor_linsum;
  for (int i = 1; i <= 10; i++)
    a[i] = MakeSmall_checked(0);
  a[L_TERMS] = MakeSTR(h + 14);
  a[L_OP] = MakeSmall_checked(op);
  a[FD_ITEM_STATUS] = MakeSTR(h);
  a[FD_ITEM_ENT] = PointerToTerm(a + FD_ITEM_ENT);
  a[L_RHS] = rhs;
  a[L_SOURCE] = source;
  bool units = true;
  for (long i = 0; i < n; i++)
    units &= parts[3 * i] == MakeSmall_checked(1) || parts[3 * i] == MakeSmall_checked(-1);
  a[L_UNITS] = MakeSmall_checked(units ? 1 : 0);
  h[14] = (fd->functor_linsum & 0x807fffffu) | (static_cast<TAGGED>(2 * n) << 23);
  for (long i = 0; i < n; i++) {
    h[15 + 2 * i] = parts[3 * i];
    h[16 + 2 * i] = parts[3 * i + 1];
  }
  const TAGGED item = MakeSTR(h + 3);
  INVARIANT(fd_is_sum3_arity(fd_item_arity(item)) && Arity(h[14]) == static_cast<unsigned>(2 * n));
  /* A variable of two terms (a form no reading merged) finds the item at
     the head of its list when linked the second time: Twice then says
     that the runs must go round until their tells move nothing. */
  bool twice = false;
  for (long i = 0; i < n; i++) {
    const TAGGED lm = TagToSTR(fd_last_attribute(parts[3 * i + 2]))[FD_ATTR_LISTS];
    const TAGGED head = fd_deref_word(TagToSTR(fd_mutable_value(lm))[FD_LISTS_MINMAX]);
    twice |= IsList(head) && fd_deref_word(TagToLST(head)[0]) == item;
    fd_link_element(env, w, lm, FD_LISTS_MINMAX, item);
  }
  if (twice)
    a[L_TWICE] = MakeSmall_checked(1);
  w->term[0] = item;
  prolog_fd_begin_vrenv_multi_vr(env);
  fd_enqueue_general(env, w, deref(w->term[0]), fd_at_tail(FD_QUEUE_IX));
}

ix_result fd_run_linsum(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  fd->resumptions++;
  w->numstack_end = nullptr;
  const int op = static_cast<int>(GetSmall(arg(deref(w->term[0]), L_OP)));
  const outcome o = op == OP_LE ? run<OP_LE>(env, w) : op == OP_GE ? run<OP_GE>(env, w) : run<OP_EQ>(env, w);
  return fd_queue0_run_result(env, w, o == RUN_FAIL ? -1 : o == RUN_ENTAILED ? 1 : 0);
}
