/* formulas.cpp: reified comparisons whose merged form is a difference, and
 * the connectives between two of them, posted in one native call (see
 * formulas.h).
 *
 * The reification front end reads B #<=> (X + 3 #=< Y) through an
 * auxiliary variable for the side X + 3 (its difference item), a fresh
 * 0/1 variable for the comparison (le_iff), and bool/4 between the two
 * 0/1 variables: some forty thousand instructions of Prolog and three
 * propagators at every search node.  Here the formula is read natively,
 * every condition under which one reified difference item reaches the
 * same fixpoint over the user's variables is checked before anything is
 * done, and then the items are made:
 *     B #<=> C, C #<=> B     C's item with B;
 *     P #<=> Q, P #\ Q       P's and Q's (Q's negated for #\) items
 *                            sharing a new 0/1 variable (the front end's
 *                            bool/4 makes the two equal, or opposite);
 *     B #\ C                 the negation of C's item with B;
 *     P #=> Q, P #<= Q       P's and Q's items with 0/1 variables BP and
 *                            BQ of their own (B where a side is B) and the
 *                            difference item BP =< BQ;
 *     P #\/ Q                P's item with BP, the negation of Q's with
 *                            BN, and BN =< BP (not Q forces P);
 *     P1 #\/ ... #\/ Pn      each Pi's item with Bi, and the item that
 *                            one of the Bi is 1.
 * On 0/1 variables the difference item BP =< BQ propagates exactly as
 * bool/4's implication.  Anything else is declined, having done nothing:
 * the front end then reads it as before, its errors included (a cyclic
 * formula's or side's among them: no reading here follows a cycle).  A
 * comparison is read as the arithmetic front end reads a sum
 * (fd_read_linear_form, sum_form.cpp), both sides on their own and, when
 * they share a variable, their difference, so that the checks see the
 * parts the front end would make auxiliary variables of.
 */
#include "formulas.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "difference.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fdsets.h"
#include "linear.h"
#include "post_results.h"
#include "propagation.h"
#include "sum3.h"
#include "sum_form.h"
#include "telling.h"

namespace {

/* The functors of fd_state::formula_functors, in their order. */
enum formula_op { F_IFF, F_IMPL, F_RIMPL, F_OR, F_XOR, F_EQ, F_NE, F_LT, F_LE, F_GT, F_GE, F_NONE };

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED &slot(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }
inline TAGGED small(std::int64_t v) { return MakeSmall_checked(static_cast<VR_INTEGER>(v)); }
constexpr TAGGED atom_equal = MakeAtom(atom_equal_enum);
constexpr TAGGED functor_plus2 = MakeFunctor(MakeAtom(atom_plus_enum), 2);

formula_op op_of(const fd_state *fd, TAGGED t)
{
  if (!IsStructure(t))
    return F_NONE;
  const TAGGED f = *TagToSTR(t);
  for (int i = 0; i < F_NONE; i++)
    if (fd->formula_functors[i] == f)
      return static_cast<formula_op>(i);
  return F_NONE;
}

/* An operand of a comparison's item: a variable or a small integer as it
   is (as_is), or an auxiliary variable that the posting makes for a side,
   as the front end's expression_var/4 would: A = V + c (shifted: a
   difference item; V's values one interval) or A = the sum of the side's
   terms plus c (sum: a linear item).  lo..hi are the operand's bounds. */
struct operand {
  enum kind_t : char { AS_IS, SHIFTED, SUM } kind;
  TAGGED t; /* as_is: the term; shifted: V */
  std::int64_t c;
  std::int64_t lo, hi;
  int first, count; /* sum: its terms in the formula's pool */
};

/* A comparison read: X =< Y + C (eq false), or X = Y + C negated when
   neg (eq), X and Y operands. */
struct comparison {
  bool eq;
  bool neg;
  operand x;
  operand y;
  std::int64_t c;
  int vfirst, vcount; /* the variables written in it, in written_vars */
};

void negate(comparison &k)
{
  if (k.eq) {
    k.neg = !k.neg;
  } else {
    /* not X =< Y + C: Y =< X - C - 1. */
    std::swap(k.x, k.y);
    k.c = -k.c - 1;
  }
}

/* The terms of the sum operands of the formula being read, and the
   variables written in its comparisons. */
std::vector<fd_form_term> pool;
std::vector<TAGGED> written_vars;

/* Whether the formula being read is a disjunction, each comparison a
   side of it: one that nothing but its own item ever makes false. */
bool reading_disjuncts = false;

/* The most pairs of variables compared to find whether two sides share
   one (beyond, the front end reads the comparison). */
constexpr std::size_t MAX_SHARE_TESTS = 4096;

/* A side of the formula: a 0/1 variable (var not 0) or a comparison. */
struct leaf {
  TAGGED var;
  comparison cmp;
};

/* v's bounds when v is a domain variable whose bounds are small integers. */
bool small_bounds(VREnv *env, worker *w, TAGGED v, std::int64_t *lo, std::int64_t *hi)
{
  const TAGGED a = fd_var_attribute(env, w, v);
  if (a == 0)
    return false;
  const TAGGED *dom = TagToSTR(fd_attribute_dom(a));
  const TAGGED l = deref(dom[FD_DOM_MIN]), h = deref(dom[FD_DOM_MAX]);
  if (!IsSmall(l) || !IsSmall(h))
    return false;
  *lo = GetSmall(l);
  *hi = GetSmall(h);
  return true;
}

/* Whether the part Ts + C (a side, or the difference of two sides that
   share a variable) is read by the front end without its whole-sum
   propagator: a constant or a lone variable is no auxiliary at all; any
   other part's bounds, from its variables' bounds, lie within the range
   (part_may_pass_range/2 of reify.pl does not hold). */
bool part_in_range(VREnv *env, worker *w, const std::vector<fd_form_term> &ts, std::int64_t c)
{
  if (ts.empty() || (ts.size() == 1 && ts[0].k == 1 && c == 0))
    return true;
  /* Each term's bound within 2^56, so that 64 of them sum within 63 bits. */
  if (ts.size() > 64)
    return false;
  std::int64_t lo = c, hi = c;
  for (const fd_form_term &t : ts) {
    std::int64_t l, h;
    if (!small_bounds(env, w, t.var, &l, &h))
      return false;
    lo += t.k > 0 ? t.k * l : t.k * h;
    hi += t.k > 0 ? t.k * h : t.k * l;
  }
  return lo >= SMALL_MIN && hi <= SMALL_MAX;
}

/* The most common sides, read without fd_read_linear_form's walk: a heap
   variable, a small integer, V + K, K + V or V - K (the form in ts and
   c); false for any other side. */
bool quick_side(TAGGED t, std::vector<fd_form_term> &ts, std::int64_t *c)
{
  ts.clear();
  t = deref(t);
  if (IsSmall(t)) {
    *c = GetSmall(t);
    return true;
  }
  TAGGED v = t;
  std::int64_t k = 0;
  if (IsStructure(t)) {
    const TAGGED f = *TagToSTR(t);
    if (f != functor_plus2 && f != functor_minus2)
      return false;
    const TAGGED a = deref(arg(t, 1)), b = deref(arg(t, 2));
    if (f == functor_plus2 && IsVar(a) && IsSmall(b)) {
      v = a;
      k = GetSmall(b);
    } else if (f == functor_plus2 && IsSmall(a) && IsVar(b)) {
      v = b;
      k = GetSmall(a);
    } else if (f == functor_minus2 && IsVar(a) && IsSmall(b)) {
      v = a;
      k = -std::int64_t{GetSmall(b)};
    } else {
      return false;
    }
  }
  if (!IsVar(v))
    return false;
  ts.push_back({v, 1});
  *c = k;
  return true;
}

/* The operand of a part Ts + C of a comparison (a side, or the
   difference of two sides that share a variable), as the front end reads
   it (form_var/4): a constant or a lone variable as it is; a variable of
   coefficient 1 plus a constant through a difference item; a sum of two
   terms or more through a linear item.  false for what the posting does
   not take: another single term, a variable whose bounds are not small
   integers, a variable plus a constant whose values have holes. */
bool operand_of(VREnv *env, worker *w, const std::vector<fd_form_term> &ts, std::int64_t c, operand *out)
{
  if (ts.size() > 64)
    return false;
  if (ts.empty()) {
    *out = {operand::AS_IS, small(c), 0, c, c, 0, 0};
    return true;
  }
  std::int64_t lo, hi;
  if (ts.size() == 1) {
    const TAGGED v = ts[0].var;
    if (ts[0].k != 1 || !small_bounds(env, w, v, &lo, &hi))
      return false;
    if (c == 0) {
      *out = {operand::AS_IS, v, 0, lo, hi, 0, 0};
      return true;
    }
    const TAGGED *dom = TagToSTR(fd_attribute_dom(fd_var_attribute(env, w, v)));
    if (!fd_is_empty(fd_rest(deref(dom[FD_DOM_SET]))))
      return false;
    *out = {operand::SHIFTED, v, c, lo + c, hi + c, 0, 0};
    return true;
  }
  std::int64_t slo = c, shi = c, words = c < 0 ? -c : c;
  const int first = static_cast<int>(pool.size());
  for (const fd_form_term &t : ts) {
    if (!small_bounds(env, w, t.var, &lo, &hi))
      return false;
    slo += t.k > 0 ? t.k * lo : t.k * hi;
    shi += t.k > 0 ? t.k * hi : t.k * lo;
    words += (t.k < 0 ? -t.k : t.k) * std::max(lo < 0 ? -lo : lo, hi < 0 ? -hi : hi);
    pool.push_back(t);
  }
  /* The linear item -A + ... = -C must have a small right-hand side and
     keep its sums within a word, as $fd_post_linear_form takes an
     equation only then (the auxiliary's own term counted). */
  words += std::max(slo < 0 ? -slo : slo, shi < 0 ? -shi : shi);
  if (!Int64IsSmall(-c) || words >= LINEAR_SINGLE_WORD_LIMIT)
    return false;
  *out = {operand::SUM, 0, c, slo, shi, first, static_cast<int>(ts.size())};
  return true;
}

/* The comparison f, L Rel R, read into *out; false where its posting
   would not stand for the front end's reading (formulas.h). */
bool read_comparison(VREnv *env, worker *w, formula_op rel, TAGGED f, comparison *out)
{
  static std::vector<fd_form_term> tl, tr, tw;
  std::int64_t cl, cr, cw;
  const TAGGED zero = small(0);
  /* Sides that share a variable are read as their difference, a
     variable that cancels within a side counted too (term_variables/2 of
     each side, as the front end's side_parts/4 looks).  The variables
     read go to the formula's pool of them. */
  const std::size_t first = written_vars.size();
  bool share = false;
  if (quick_side(arg(f, 1), tl, &cl) && quick_side(arg(f, 2), tr, &cr)) {
    share = !tl.empty() && !tr.empty() && tl[0].var == tr[0].var;
    for (const std::vector<fd_form_term> *ts : {&tl, &tr})
      for (const fd_form_term &t : *ts)
        written_vars.push_back(t.var);
  } else {
    if (!fd_read_linear_form(env, w, arg(f, 1), zero, tl, &cl, &written_vars))
      return false;
    const std::size_t right = written_vars.size();
    if (!fd_read_linear_form(env, w, arg(f, 2), zero, tr, &cr, &written_vars))
      return false;
    if ((right - first) * (written_vars.size() - right) > MAX_SHARE_TESTS)
      return false;
    for (std::size_t i = first; i < right && !share; i++)
      for (std::size_t j = right; j < written_vars.size() && !share; j++)
        share = written_vars[i] == written_vars[j];
  }
  out->vfirst = static_cast<int>(first);
  out->vcount = static_cast<int>(written_vars.size() - first);
  if (share) {
    if (!fd_read_linear_form(env, w, arg(f, 1), arg(f, 2), tw, &cw) || !part_in_range(env, w, tw, cw))
      return false;
  } else {
    if (!part_in_range(env, w, tl, cl) || !part_in_range(env, w, tr, cr))
      return false;
    tw = tl;
    for (const fd_form_term &t : tr)
      tw.push_back({t.var, -t.k});
    cw = cl - cr;
  }
  const bool eq = rel == F_EQ || rel == F_NE;
  /* The merged form P - N + cw Rel 0, P and N variables (or absent): one
     item over P and N.  = and \= keep holes only through auxiliaries of a
     variable plus a constant; two lone variables are unified once the
     equation holds, which the item would only propagate.  X \= Y as a
     side of a disjunction is the exception: its equation is never told
     there (the disjunction only ever makes a side true, and the item
     finds X \= Y false only where X and Y are fixed to one value), so
     the two are never unified. */
  TAGGED p = 0, n = 0;
  bool difference = !tw.empty() && tw.size() <= 2;
  for (const fd_form_term &t : tw) {
    if (t.k == 1 && p == 0)
      p = t.var;
    else if (t.k == -1 && n == 0)
      n = t.var;
    else
      difference = false;
  }
  if (difference && eq &&
      (share || tl.size() > 1 || tr.size() > 1 || (tl.size() == 1 && tl[0].k != 1) || (tr.size() == 1 && tr[0].k != 1)))
    difference = false;
  if (difference && eq && tl.size() == 1 && cl == 0 && tr.size() == 1 && cr == 0 && !(reading_disjuncts && rel == F_NE))
    return false;
  operand x, y;
  std::int64_t k = 0;
  if (difference) {
    std::int64_t lo = 0, hi = 0;
    if (p != 0 && !small_bounds(env, w, p, &lo, &hi))
      return false;
    x = {operand::AS_IS, p != 0 ? p : zero, 0, lo, hi, 0, 0};
    lo = hi = 0;
    if (n != 0 && !small_bounds(env, w, n, &lo, &hi))
      return false;
    y = {operand::AS_IS, n != 0 ? n : zero, 0, lo, hi, 0, 0};
    k = -cw;
  } else if (share) {
    /* (L - R) Rel 0, through an auxiliary for L - R. */
    if (tw.empty() || !operand_of(env, w, tw, cw, &x))
      return false;
    y = {operand::AS_IS, zero, 0, 0, 0, 0, 0};
  } else if (!operand_of(env, w, tl, cl, &x) || !operand_of(env, w, tr, cr, &y)) {
    return false;
  }
  std::int64_t c = k;
  if (rel == F_LT) {
    c = k - 1;
  } else if (rel == F_GE || rel == F_GT) {
    std::swap(x, y);
    c = rel == F_GE ? -k : -k - 1;
  }
  /* Every bound moved by C (or by the negation's -C - 1) stays within the
     range, so that no run computes a bound past it; the constant is then
     a small integer too. */
  const std::int64_t margin = (c < 0 ? -c : c) + 2;
  for (const operand *o : {&x, &y})
    if (o->lo - margin < SMALL_MIN || o->hi + margin > SMALL_MAX)
      return false;
  out->eq = eq;
  out->neg = rel == F_NE;
  out->x = x;
  out->y = y;
  out->c = c;
  return true;
}

/* Whether v may be a formula's 0/1 variable: a plain variable (given 0..1
   at posting, as must_be_boolean/3 would) or a domain variable kept to
   0..1 already. */
bool boolean_leaf(VREnv *env, worker *w, TAGGED v)
{
  const TAGGED a = fd_var_attribute(env, w, v);
  if (a == 0)
    return !fd_is_cva(w, v);
  std::int64_t lo, hi;
  return small_bounds(env, w, v, &lo, &hi) && lo >= 0 && hi <= 1;
}

bool read_leaf(VREnv *env, worker *w, const fd_state *fd, TAGGED t, leaf *out)
{
  t = deref(t);
  out->var = 0;
  if (IsVar(t)) {
    out->var = t;
    return boolean_leaf(env, w, t);
  }
  const formula_op rel = op_of(fd, t);
  return rel >= F_EQ && rel < F_NONE && read_comparison(env, w, rel, t, &out->cmp);
}

/* Whether the variable v is written in the comparison k. */
bool written_in(TAGGED v, const comparison &k)
{
  for (int i = k.vfirst; i < k.vfirst + k.vcount; i++)
    if (written_vars[i] == v)
      return true;
  return false;
}

/* A side written as a variable or a small integer. */
inline bool plain(TAGGED t)
{
  t = deref(t);
  return IsVar(t) || IsSmall(t);
}

/* The most sides a disjunction is read with. */
constexpr int MAX_SIDES = 16;

/* The sides of the disjunction t (#\/ nested either way, depth of them
   above t) appended to sides[*n...].  A disjunction nested MAX_SIDES deep
   has more sides than are read: declined there, so that a cyclic one
   (F = (F #\/ B)) is not recursed into for ever. */
bool read_disjuncts(VREnv *env, worker *w, const fd_state *fd, TAGGED t, leaf *sides, int *n, int depth)
{
  t = deref(t);
  if (op_of(fd, t) == F_OR)
    return depth < MAX_SIDES && read_disjuncts(env, w, fd, arg(t, 1), sides, n, depth + 1) &&
           read_disjuncts(env, w, fd, arg(t, 2), sides, n, depth + 1);
  return *n < MAX_SIDES && read_leaf(env, w, fd, t, &sides[(*n)++]);
}

/* The formula g read: its connective and its sides (two, or those of a
   disjunction), at least one a comparison, each 0/1 variable once and in
   no comparison of the formula.  B #<=> C with both sides of C plain is
   the front end's, which posts C's own propagator with B as its 0/1
   variable. */
bool read_formula(VREnv *env, worker *w, const fd_state *fd, TAGGED g, formula_op *op, leaf *sides, int *n)
{
  g = deref(g);
  *op = op_of(fd, g);
  *n = 0;
  reading_disjuncts = *op == F_OR;
  pool.clear();
  written_vars.clear();
  if (*op > F_XOR)
    return false;
  if (*op == F_OR) {
    if (!read_disjuncts(env, w, fd, g, sides, n, 0))
      return false;
  } else {
    if (*op == F_IFF) {
      const TAGGED l = deref(arg(g, 1)), r = deref(arg(g, 2));
      const TAGGED c = IsVar(l) ? r : IsVar(r) ? l : 0;
      if (c != 0 && IsStructure(c) && Arity(*TagToSTR(c)) == 2 && plain(arg(c, 1)) && plain(arg(c, 2)))
        return false;
    }
    *n = 2;
    if (!read_leaf(env, w, fd, arg(g, 1), &sides[0]) || !read_leaf(env, w, fd, arg(g, 2), &sides[1]))
      return false;
  }
  /* At most one linear item (each opens the propagation it queues in). */
  int linear = 0;
  bool any = false;
  for (int i = 0; i < *n; i++) {
    const TAGGED v = sides[i].var;
    if (v == 0) {
      any = true;
      linear += (sides[i].cmp.x.kind == operand::SUM) + (sides[i].cmp.y.kind == operand::SUM);
      continue;
    }
    for (int j = 0; j < *n; j++)
      if (j != i && (sides[j].var == v || (sides[j].var == 0 && written_in(v, sides[j].cmp))))
        return false;
  }
  return any && linear <= 1;
}

/* Heap words of a posting of n sides: an item, auxiliary and 0/1
   variables (a cell and its attribute each) and a cell of the
   at-least-one item per side, the difference item of two 0/1 variables
   or the at-least-one item, a sum's linear item. */
long formula_room(int n)
{
  /* Two auxiliary variables a side, and the terms of a sum's linear item
     (t/3, a list cell of each list, K*X). */
  return n * (FD_REIFIED_ITEM_ROOM + 3 * (1 + FD_FRESH_ATTRIBUTE_ROOM) + 15 + FD_REIFIED_ITEM_ROOM) +
         15 * static_cast<long>(pool.size() + 1) + FD_REIFIED_ITEM_ROOM + 24 + 128;
}

/* An item side for a term: a small integer as it is, a variable with its
   last attribute (0..1 given to a plain one). */
fd_item_side side_for(VREnv *env, worker *w, TAGGED t)
{
  t = deref(t);
  if (!IsVar(t))
    return {t, 0};
  TAGGED a = fd_var_attribute(env, w, t);
  if (a == 0) {
    a = fd_fresh_attribute(env, w, t, small(0), small(1), small(2));
    fd_state_of(env)->prunings++;
    t = deref(t);
  }
  return {t, fd_last_attribute(a)};
}

/* A new domain variable of lo..hi. */
fd_item_side fresh_variable(VREnv *env, worker *w, std::int64_t lo, std::int64_t hi)
{
  TAGGED *h = w->global_top;
  w->global_top = h + 1;
  h[0] = PointerToTerm(h);
  const TAGGED a = fd_fresh_attribute(env, w, h[0], small(lo), small(hi), fd_interval_size(small(lo), small(hi)));
  return {deref(h[0]), a};
}

/* A new 0/1 variable. */
fd_item_side fresh_boolean(VREnv *env, worker *w) { return fresh_variable(env, w, 0, 1); }

/* The linear item a sum operand's auxiliary variable waits for: A, and
   the operand. */
struct pending_sum {
  fd_item_side a;
  const operand *o;
};

/* The item side of an operand: an auxiliary variable made for a side
   (of exactly the values its item would leave it), its difference item
   posted, its linear item left in *sum to post. */
fd_item_side operand_side(VREnv *env, worker *w, const operand &o, pending_sum *sum)
{
  if (o.kind == operand::AS_IS)
    return side_for(env, w, o.t);
  const fd_item_side a = fresh_variable(env, w, o.lo, o.hi);
  if (o.kind == operand::SHIFTED) {
    fd_make_offset_eq(env, w, a, side_for(env, w, o.t), static_cast<long>(o.c));
    fd_state_of(env)->constraints++;
  } else {
    *sum = {a, &o};
  }
  return a;
}

/* A pending sum A = X + Y + C or with a coefficient -1, its bounds
   within a word, as $fd_post_linear_form would post it: the three-term
   equation's item (sum3.h), with no list of terms and no second read of
   them; *opened as post_sum answers.  False, having done nothing, for any
   other sum. */
bool post_unit_sum(VREnv *env, worker *w, const pending_sum &sum, VR_term_ref source, bool *opened)
{
  const operand &o = *sum.o;
  if (o.count != 2)
    return false;
  TAGGED k[3] = {small(-1), 0, 0}, x[3] = {sum.a.term, 0, 0}, a[3] = {sum.a.attr, 0, 0};
  std::int64_t reach = std::max(o.lo < 0 ? -o.lo : o.lo, o.hi < 0 ? -o.hi : o.hi) + (o.c < 0 ? -o.c : o.c);
  std::int64_t lo = o.c, hi = o.c;
  bool fixed = o.lo == o.hi;
  for (int i = 1; i <= 2; i++) {
    const fd_form_term &t = pool[o.first + i - 1];
    const TAGGED v = deref(t.var);
    const TAGGED attr = IsVar(v) ? fd_var_attribute(env, w, v) : 0;
    if ((t.k != 1 && t.k != -1) || attr == 0)
      return false;
    const TAGGED *dom = TagToSTR(fd_attribute_dom(attr));
    const TAGGED mn = deref(dom[FD_DOM_MIN]), mx = deref(dom[FD_DOM_MAX]);
    if (!IsSmall(mn) || !IsSmall(mx))
      return false;
    const std::int64_t l = GetSmall(mn), h = GetSmall(mx);
    reach += std::max(l < 0 ? -l : l, h < 0 ? -h : h);
    lo += t.k > 0 ? l : -h;
    hi += t.k > 0 ? h : -l;
    fixed |= l == h;
    k[i] = small(t.k);
    x[i] = v;
    a[i] = attr;
  }
  if (reach >= LINEAR_SINGLE_WORD_LIMIT)
    return false;
  /* A made of exactly the range of the others' sum leaves every term
     within what the others leave it. */
  const bool at_fixpoint = !fixed && lo == o.lo && hi == o.hi;
  *opened = fd_post_sum3(env, w, k, x, a, small(-o.c), deref(slot(w, source)), at_fixpoint);
  return true;
}

/* The linear item -A + K1*X1 + ... + Kn*Xn = -C of a pending sum, posted
   for source as the front end posts an auxiliary's definition: true with
   the propagation opened and its first run queued, false where it has
   nothing to run (a three-term equation's item at its fixpoint, sum3.h). */
bool post_sum(VREnv *env, worker *w, const pending_sum &sum, VR_term_ref source)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  const fd_state *fd = fd_state_of(env);
  const operand &o = *sum.o;
  bool opened;
  if (post_unit_sum(env, w, sum, source, &opened)) {
    fd_state_of(env)->constraints++;
    return opened;
  }
  TAGGED *h = w->global_top;
  w->global_top = h + 5 * (o.count + 1);
  TAGGED list = atom_nil;
  for (int i = o.count; i >= 0; i--, h += 5) {
    h[0] = fd->functor_times;
    h[1] = i == 0 ? small(-1) : small(pool[o.first + i - 1].k);
    h[2] = i == 0 ? sum.a.term : pool[o.first + i - 1].var;
    h[3] = MakeSTR(h);
    h[4] = list;
    list = MakeLST(h + 3);
  }
  const VR_term_ref refs = api->pVR_new_term_refs(3);
  slot(w, refs) = list;
  slot(w, refs + 1) = atom_equal;
  slot(w, refs + 2) = small(-o.c);
  opened = prolog_fd_post_linear_form_vrenv_multi_vr(env, refs, refs + 1, 3, refs + 2, source) != 2;
  api->pVR_reset_term_refs(refs);
  fd_state_of(env)->constraints++;
  return opened;
}

/* The 0/1 variable of a side: its own, or a new one. */
fd_item_side boolean_of(VREnv *env, worker *w, const leaf &l)
{
  return l.var != 0 ? side_for(env, w, l.var) : fresh_boolean(env, w);
}

/* Posts the comparison k with 0/1 variable b; a run it needs goes into
   queued[*runs], a linear item it needs into *sum. */
void post_item(VREnv *env, worker *w, const comparison &k, fd_item_side b, VR_term_ref queued, int *runs,
               pending_sum *sum)
{
  const fd_item_side x = operand_side(env, w, k.x, sum), y = operand_side(env, w, k.y, sum);
  bool run;
  const TAGGED item =
      fd_make_reified_difference(env, w, k.eq, x, y, static_cast<long>(k.c), k.neg, b, atom_nil, &run);
  fd_state_of(env)->constraints++;
  if (run)
    slot(w, queued + (*runs)++) = item;
}

/* A disjunction of more than two sides posted: each comparison's item
   with a new 0/1 variable, then the item that at least one of the 0/1
   variables is 1: bool/4's nested disjunctions propagate the same (every
   other side false makes the last one true).  A 0/1 variable of the
   formula fixed already makes it run. */
void post_disjunction(VREnv *env, worker *w, leaf *sides, int n, VR_term_ref queued, int *runs, pending_sum *sum)
{
  fd_item_side bs[MAX_SIDES];
  bool fixed = false;
  for (int i = 0; i < n; i++) {
    bs[i] = boolean_of(env, w, sides[i]);
    if (sides[i].var == 0) {
      post_item(env, w, sides[i].cmp, bs[i], queued, runs, sum);
    } else {
      const TAGGED *dom = TagToSTR(fd_attribute_dom(bs[i].attr));
      fixed = fixed || deref(dom[FD_DOM_MIN]) == deref(dom[FD_DOM_MAX]);
    }
  }
  const TAGGED item = fd_make_at_least_one(env, w, bs, n);
  fd_state_of(env)->constraints++;
  if (fixed)
    slot(w, queued + (*runs)++) = item;
}

/* A formula of two sides posted (see formulas.h).  #<= is #=> the other
   way round; a 0/1 variable is the first side of #<=> and #\ and the
   second of #\/. */
void post_two_sides(VREnv *env, worker *w, formula_op op, leaf *sides, VR_term_ref queued, int *runs,
                    pending_sum *sum)
{
  if (op == F_RIMPL) {
    std::swap(sides[0], sides[1]);
    op = F_IMPL;
  }
  if (((op == F_IFF || op == F_XOR) && sides[1].var != 0) || (op == F_OR && sides[0].var != 0))
    std::swap(sides[0], sides[1]);
  leaf &a = sides[0], &b = sides[1];
  /* Each side's 0/1 variable, and the item lo =< hi between two of them
     when the connective needs one. */
  fd_item_side ba{}, bb{}, lo{}, hi{};
  bool le = true;
  switch (op) {
  case F_IFF:
  case F_XOR:
    if (op == F_XOR)
      negate(b.cmp);
    ba = boolean_of(env, w, a);
    bb = ba;
    le = false;
    break;
  case F_IMPL:
    ba = boolean_of(env, w, a);
    bb = boolean_of(env, w, b);
    lo = ba;
    hi = bb;
    break;
  default:
    /* P #\/ B: not P forces B; P #\/ Q: not Q forces P. */
    if (b.var != 0) {
      negate(a.cmp);
      ba = fresh_boolean(env, w);
      bb = side_for(env, w, b.var);
      lo = ba;
      hi = bb;
    } else {
      negate(b.cmp);
      ba = fresh_boolean(env, w);
      bb = fresh_boolean(env, w);
      lo = bb;
      hi = ba;
    }
    break;
  }
  if (a.var == 0)
    post_item(env, w, a.cmp, ba, queued, runs, sum);
  if (b.var == 0)
    post_item(env, w, b.cmp, bb, queued, runs, sum);
  if (le) {
    bool run;
    const TAGGED item = fd_make_boolean_le(env, w, lo, hi, &run);
    fd_state_of(env)->constraints++;
    if (run)
      slot(w, queued + (*runs)++) = item;
  }
}

} // namespace

long prolog_fd_post_formula_vrenv_multi_vr(VREnv *env, VR_term_ref formula)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  formula_op op;
  leaf sides[MAX_SIDES];
  int n;
  if (!read_formula(env, w, fd, slot(w, formula), &op, sides, &n))
    return FD_POST_FORMULA_DECLINED;
  if (w->heap_warn - w->global_top < formula_room(n)) {
    /* A collection moves what was read: read again. */
    fd_heap_room(env, w, formula_room(n));
    if (!read_formula(env, w, fd, slot(w, formula), &op, sides, &n))
      return FD_POST_FORMULA_DECLINED;
  }
  /* From here nothing collects and the posting goes through. */
  const VR_term_ref queued = api->pVR_new_term_refs(MAX_SIDES + 1);
  int runs = 0;
  pending_sum sum{};
  if (op == F_OR && n > 2)
    post_disjunction(env, w, sides, n, queued, &runs, &sum);
  else
    post_two_sides(env, w, op, sides, queued, &runs, &sum);
  const bool opened = sum.o != nullptr && post_sum(env, w, sum, formula);
  if (!opened && runs == 0) {
    api->pVR_reset_term_refs(queued);
    return FD_POST_DONE;
  }
  if (!opened)
    prolog_fd_begin_vrenv_multi_vr(env);
  for (int i = 0; i < runs; i++)
    fd_enqueue_general(env, w, deref(slot(w, queued + i)), fd_at_tail(FD_QUEUE_IX));
  api->pVR_reset_term_refs(queued);
  return FD_POST_QUEUED;
}
