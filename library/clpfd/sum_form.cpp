/* sum_form.cpp: the arithmetic front end's reading of a linear constraint
 * whose expression was built at run time (a sum over a list of variables),
 * done in one native call (see sum_form.h).
 *
 * The general reading in Prolog checks the expression, turns the tree of
 * +, - and * into a list of terms and merges the repeated variables: per
 * term it costs some thousands of instructions, the bulk of posting such
 * a sum.  This reading accepts only what it can give exactly as the
 * general one does and hands everything else over untouched, so that
 * errors, nonlinear parts, big integers and their contexts stay the
 * general reading's:
 *     - the leaves are unbound variables and small integers;
 *     - a product has a factor with no variable (evaluated to a constant
 *       here, as the general reading folds it);
 *     - every coefficient and constant met on the way fits 62 bits, and the
 *       merged ones are small integers;
 *     - the side has no cycle (a side whose walk passes
 *       FD_CYCLE_CHECK_STEPS compound cells is asked once, fd_acyclic):
 *       the general reading raises the error of a cyclic one.
 * Terms come out in order of first occurrence, L's before R's, a repeated
 * variable's coefficients summed into its first term and zero terms
 * dropped: the general reading's order.  Repeats are found by sorting the
 * terms' positions by variable address, not by a search per term.
 *
 * Nothing is bound and nothing heap-allocated before the answer is known;
 * the result is built after the room check, and the expression is read
 * again when that check collected (the addresses read before are stale).
 *
 * The merged form is then posted, where it is the plain case, by
 * $fd_post_linear_form: three terms or more on distinct unbound variables,
 * coefficients small with no common factor, a small right-hand side.  The
 * general posting (post_linear_pairs/7 of linear.pl) changes nothing in
 * such a form: it only builds the item's state, a walk per term in
 * Prolog, which cost ten times the reading.  Here the same state is built
 * and the same item posted; only an equation that its bounds would leave
 * multi-word is handed over, for the general posting's narrowing of its
 * one open variable.
 */
#include "sum_form.h"
#include "linsum.h"
#include "sum3.h"
#include "telling.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "bounds.h"
#include "difference.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "fdsets.h"
#include "linear.h"
#include "post_results.h"
#include "posting.h"
#include "propagation.h"

namespace {

constexpr TAGGED functor_plus2 = MakeFunctor(MakeAtom(atom_plus_enum), 2);
constexpr TAGGED functor_minus1 = MakeFunctor(MakeAtom(atom_minus_enum), 1);

/* Past this magnitude a coefficient or constant is handed over: sums and
   products of two such values stay within 64 bits when checked. */
constexpr std::int64_t LIMIT = std::int64_t{1} << 62;

/* Products of constants deeper than this are handed over rather than
   recursed into. */
constexpr int MAX_DEPTH = 200;

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline TAGGED slot_term(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }

struct term {
  TAGGED var;
  std::int64_t k;
  unsigned pos;
};

struct reader {
  worker *w = nullptr;
  TAGGED functor_times = 0;
  std::vector<term> terms;
  std::vector<std::pair<TAGGED, std::int64_t>> todo;
  std::int64_t c = 0;
};

inline bool mul(std::int64_t a, std::int64_t b, std::int64_t *r)
{
  return !__builtin_mul_overflow(a, b, r) && *r > -LIMIT && *r < LIMIT;
}

inline bool add(std::int64_t a, std::int64_t b, std::int64_t *r)
{
  return !__builtin_add_overflow(a, b, r) && *r > -LIMIT && *r < LIMIT;
}

/* The value of t when it is an expression of small integers alone; false
   when it has a variable or anything this reading hands over. */
bool constant_value(const reader &rd, TAGGED t, int depth, std::int64_t *v)
{
  t = deref(t);
  if (IsSmall(t)) {
    *v = GetSmall(t);
    return true;
  }
  if (!IsStructure(t) || depth > MAX_DEPTH)
    return false;
  const TAGGED f = *TagToSTR(t);
  std::int64_t a, b;
  if (f == functor_minus1)
    return constant_value(rd, arg(t, 1), depth + 1, &a) && mul(a, -1, v);
  if (f != functor_plus2 && f != functor_minus2 && f != rd.functor_times)
    return false;
  if (!constant_value(rd, arg(t, 1), depth + 1, &a) || !constant_value(rd, arg(t, 2), depth + 1, &b))
    return false;
  if (f == functor_plus2)
    return add(a, b, v);
  if (f == functor_minus2)
    return mul(b, -1, &b) && add(a, b, v);
  return mul(a, b, v);
}

/* Adds k times t to the form; false for a cyclic t, which the general
   reading refuses (with its error). */
bool read_side(reader &rd, TAGGED t, std::int64_t k)
{
  const TAGGED side = t;
  /* The compound cells left to pass before the side is asked once whether
     it is cyclic: a cycle (X = 1 + X) would keep the walk going for ever,
     the work list growing, with no poll of a time limit on the way.  An
     acyclic side goes on unasked (the count wraps far beyond any real
     sum). */
  std::uint32_t unchecked = FD_CYCLE_CHECK_STEPS;
  rd.todo.clear();
  rd.todo.emplace_back(t, k);
  while (!rd.todo.empty()) {
    t = deref(rd.todo.back().first);
    k = rd.todo.back().second;
    rd.todo.pop_back();
    if (IsVar(t)) {
      /* Only a heap variable may be held by the terms built (one of the
         caller's frame is the general reading's to globalise). */
      const TAGGED *p = TagToPointer(t);
      if (p < rd.w->heap_start || p >= rd.w->global_top)
        return false;
      rd.terms.push_back({t, k, static_cast<unsigned>(rd.terms.size())});
      continue;
    }
    if (IsSmall(t)) {
      std::int64_t v;
      if (!mul(k, GetSmall(t), &v) || !add(rd.c, v, &rd.c))
        return false;
      continue;
    }
    if (!IsStructure(t))
      return false;
    if (--unchecked == 0 && !fd_acyclic(side))
      return false;
    const TAGGED f = *TagToSTR(t);
    /* Pushed right operand first: the left one's terms come first. */
    if (f == functor_plus2) {
      rd.todo.emplace_back(arg(t, 2), k);
      rd.todo.emplace_back(arg(t, 1), k);
    } else if (f == functor_minus2) {
      rd.todo.emplace_back(arg(t, 2), -k);
      rd.todo.emplace_back(arg(t, 1), k);
    } else if (f == functor_minus1) {
      rd.todo.emplace_back(arg(t, 1), -k);
    } else if (f == rd.functor_times) {
      /* The general reading tries the left factor as the constant first;
         with both constant either order gives the same product. */
      std::int64_t v, k1;
      TAGGED other;
      if (constant_value(rd, arg(t, 1), 0, &v))
        other = arg(t, 2);
      else if (constant_value(rd, arg(t, 2), 0, &v))
        other = arg(t, 1);
      else
        return false;
      if (!mul(k, v, &k1))
        return false;
      rd.todo.emplace_back(other, k1);
    } else {
      return false;
    }
  }
  return true;
}

/* Reads L - R and merges the terms: rd.terms keeps, in order of first
   occurrence, each variable once with its summed coefficient (zero ones
   left in, marked by pos == ~0u); false to hand over. */
bool read_form(reader &rd, TAGGED l, TAGGED r, std::size_t *kept)
{
  rd.terms.clear();
  rd.c = 0;
  if (!read_side(rd, l, 1) || !read_side(rd, r, -1))
    return false;
  if (!Int64IsSmall(rd.c))
    return false;
  std::vector<term> &ts = rd.terms;
  const std::size_t n = ts.size();
  if (n > 1) {
    std::vector<unsigned> order(n);
    for (unsigned i = 0; i < n; i++)
      order[i] = i;
    std::sort(order.begin(), order.end(), [&ts](unsigned a, unsigned b) {
      return ts[a].var != ts[b].var ? ts[a].var < ts[b].var : a < b;
    });
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      term &first = ts[order[i]];
      for (; j < n && ts[order[j]].var == first.var; j++) {
        if (!add(first.k, ts[order[j]].k, &first.k))
          return false;
        ts[order[j]].pos = ~0u;
      }
      i = j;
    }
  }
  std::size_t m = 0;
  for (term &t : ts) {
    if (t.pos == ~0u)
      continue;
    if (t.k == 0) {
      t.pos = ~0u;
      continue;
    }
    if (!Int64IsSmall(t.k))
      return false;
    m++;
  }
  *kept = m;
  return true;
}

/* Heap room for form_list's list of the m terms read from L - R (refs l_
   and r_); the form read again when making room collected.  false when
   that reading hands over. */
bool room_for_list(VREnv *env, worker *w, reader &rd, VR_term_ref l_, VR_term_ref r_, std::size_t *m)
{
  /* K*X (3 words) and a list cell (2) per term. */
  const long words = 5 * static_cast<long>(*m);
  if (w->heap_warn - w->global_top >= words)
    return true;
  fd_heap_room(env, w, words);
  return read_form(rd, deref(slot_term(w, l_)), deref(slot_term(w, r_)), m);
}

/* The list of K*X of the m terms kept in rd, in order. */
TAGGED form_list(worker *w, const reader &rd, std::size_t m)
{
  TAGGED list = atom_nil;
  TAGGED *h = w->global_top;
  w->global_top = h + 5 * static_cast<long>(m);
  /* Built back to front, so that the list comes out in order. */
  for (auto it = rd.terms.rbegin(); it != rd.terms.rend(); ++it) {
    if (it->pos == ~0u)
      continue;
    h[0] = rd.functor_times;
    h[1] = MakeSmall_checked(static_cast<VR_INTEGER>(it->k));
    h[2] = it->var;
    h[3] = MakeSTR(h);
    h[4] = list;
    list = MakeLST(h + 3);
    h += 5;
  }
  return list;
}

} // namespace

bool fd_read_linear_form(VREnv *env, worker *w, TAGGED l, TAGGED r, std::vector<fd_form_term> &terms, std::int64_t *c,
                         std::vector<TAGGED> *read)
{
  static reader rd;
  rd.w = w;
  rd.functor_times = fd_state_of(env)->functor_times;
  std::size_t m;
  if (!read_form(rd, deref(l), deref(r), &m))
    return false;
  terms.clear();
  for (const term &t : rd.terms) {
    if (t.pos != ~0u)
      terms.push_back({t.var, t.k});
    if (read != nullptr)
      read->push_back(t.var);
  }
  *c = rd.c;
  return true;
}

long prolog_fd_linear_form_vrenv_multi_vr(VREnv *env, VR_term_ref l_, VR_term_ref r_, VR_term_ref terms_,
                                          VR_term_ref c_)
{
  worker *w = fd_current_worker(env);
  /* The buffers are kept from call to call: a sum is posted thousands of
     times in a model set up anew at every search, and allocating them
     each time cost as much as the reading. */
  static reader rd;
  rd.w = w;
  rd.functor_times = fd_state_of(env)->functor_times;
  std::size_t m;
  if (!read_form(rd, deref(slot_term(w, l_)), deref(slot_term(w, r_)), &m))
    return 0;
  if (!room_for_list(env, w, rd, l_, r_, &m))
    return 0;
  const TAGGED list = form_list(w, rd, m);
  return fd_cunify(env, w, slot_term(w, terms_), list) &&
                 fd_cunify(env, w, slot_term(w, c_), MakeSmall_checked(static_cast<VR_INTEGER>(rd.c)))
             ? 1
             : 0;
}

namespace {

inline TAGGED &slot_ref(worker *w, VR_term_ref r) { return w->fli_stack_start[r].term; }

/* A domain bound's magnitude, or -1 for inf and sup. */
inline std::int64_t magnitude(TAGGED b)
{
  if (!IsSmall(b))
    return -1;
  const std::int64_t v = GetSmall(b);
  return v < 0 ? -v : v;
}

inline TAGGED small_of(std::int64_t v) { return MakeSmall_checked(static_cast<VR_INTEGER>(v)); }

/* Heap words a fresh attribute may take, as $fd_arg_attribute/3 reserves. */
constexpr long ATTRIBUTE_ROOM = 414;

} // namespace

long prolog_fd_post_linear_form_vrenv_multi_vr(VREnv *env, VR_term_ref ts_, VR_term_ref op_, long code,
                                               VR_term_ref rhs_, VR_term_ref source_)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  if (code < 1 || code > 4)
    return 0;
  const TAGGED rhs = deref(slot_ref(w, rhs_));
  if (!IsSmall(rhs))
    return 0;
  /* Checked first, with nothing bound or allocated: the form, its gcd,
     and whether its sums stay within a word for the item's life.  parts
     keeps per term C, X and X's attribute (0: none yet). */
  static std::vector<TAGGED> parts;
  parts.clear();
  std::int64_t sum = magnitude(rhs);
  /* The coefficients' magnitudes added up: the multi-word variant's sums
     stay within 64 bits while |rhs| + reach * 2^28 is below 2^62 (as
     two_word_reach/2 of linear.pl requires); beyond, the general posting
     hands the form to the library's wide propagator. */
  std::int64_t reach = 0;
  long n = 0, fresh = 0, fixed_terms = 0;
  std::uint32_t g = 0;
  /* For an equation with one open term: that term (open), whether its
     variable is plain (no attribute of any module), the other terms' sum
     of magnitudes (rest) and the range of their sum (lo..hi). */
  long open = -1, open_terms = 0;
  bool open_plain = false;
  std::int64_t rest = magnitude(rhs), lo_sum = 0, hi_sum = 0;
  TAGGED l = deref(slot_ref(w, ts_));
  for (; IsList(l); l = deref(TagToLST(l)[1])) {
    const TAGGED t = deref(TagToLST(l)[0]);
    if (!IsStructure(t) || *TagToSTR(t) != fd->functor_times)
      return 0;
    const TAGGED k = deref(arg(t, 1)), x = deref(arg(t, 2));
    if (!IsSmall(k) || GetSmall(k) == 0 || !IsVar(x))
      return 0;
    const std::int64_t c = GetSmall(k) < 0 ? -std::int64_t{GetSmall(k)} : GetSmall(k);
    if (g != 1)
      g = std::gcd(g, static_cast<std::uint32_t>(c));
    reach += c;
    n++;
    const TAGGED a = fd_var_attribute(env, w, x);
    parts.push_back(k);
    parts.push_back(x);
    parts.push_back(a);
    if (a == 0) {
      /* Made a domain variable of inf..sup. */
      fresh++;
      sum = LINEAR_SINGLE_WORD_LIMIT;
      open_terms++;
      open = n - 1;
      open_plain = !fd_is_cva(w, x);
      continue;
    }
    const TAGGED *dom = TagToSTR(fd_attribute_dom(a));
    const TAGGED mn = deref(dom[FD_DOM_MIN]), mx = deref(dom[FD_DOM_MAX]);
    if (!IsSmall(mn) || !IsSmall(mx)) {
      sum = LINEAR_SINGLE_WORD_LIMIT;
      open_terms++;
      continue;
    }
    if (mn == mx)
      fixed_terms++;
    if (rest < LINEAR_SINGLE_WORD_LIMIT) {
      /* Each product is below 2^57: the sums stop growing at 2^30. */
      const std::int64_t kv = GetSmall(k), vlo = GetSmall(mn), vhi = GetSmall(mx);
      rest += c * std::max(magnitude(mn), magnitude(mx));
      lo_sum += kv * (kv > 0 ? vlo : vhi);
      hi_sum += kv * (kv > 0 ? vhi : vlo);
    }
    if (sum < LINEAR_SINGLE_WORD_LIMIT)
      sum += c * std::max(magnitude(mn), magnitude(mx));
  }
  if (l != atom_nil || n < 3 || g != 1)
    return 0;
  bool single = sum < LINEAR_SINGLE_WORD_LIMIT;
  /* An equation whose one open term is a new variable (D #= Y - X, D
     new): that variable is given the values the others leave it, as the
     general posting narrows it before choosing the variant
     (linear_variant/4), and the item is single-word when its sums then
     fit.  Declined where that narrowing fixes the variable, empties it,
     or leaves the small integers. */
  std::int64_t close_lo = 0, close_hi = 0;
  if (!single && code == 3 && open_terms == 1 && open >= 0 && open_plain && rest < LINEAR_SINGLE_WORD_LIMIT) {
    const std::int64_t k = GetSmall(parts[3 * open]), r = GetSmall(rhs);
    const std::int64_t clo = r - hi_sum, chi = r - lo_sum;
    auto floor_div = [](std::int64_t a, std::int64_t b) {
      const std::int64_t q = a / b;
      return q * b != a && (a < 0) != (b < 0) ? q - 1 : q;
    };
    auto ceiling_div = [](std::int64_t a, std::int64_t b) {
      const std::int64_t q = a / b;
      return q * b != a && (a < 0) == (b < 0) ? q + 1 : q;
    };
    if (k == 1 || k == -1) {
      close_lo = k > 0 ? clo : -chi;
      close_hi = k > 0 ? chi : -clo;
    } else {
      close_lo = k > 0 ? ceiling_div(clo, k) : ceiling_div(chi, k);
      close_hi = k > 0 ? floor_div(chi, k) : floor_div(clo, k);
    }
    if (close_lo < close_hi && close_lo >= SMALL_MIN && close_hi <= SMALL_MAX &&
        rest + (k < 0 ? -k : k) * std::max(close_lo < 0 ? -close_lo : close_lo, close_hi < 0 ? -close_hi : close_hi) <
            LINEAR_SINGLE_WORD_LIMIT)
      single = true;
    else
      open = -1;
  } else {
    open = -1;
  }
  if (!single && (code == 3 || reach >= (std::int64_t{1} << 34) - 1))
    return 0;
  /* An equation with two terms of opposite coefficients: not the compact
     item's.  The magnitudes' low bits first, positive and negative
     apart: only terms whose bit is in both may be such a pair. */
  auto opposite_pair = [n] {
    std::uint32_t pos = 0, neg = 0;
    for (long i = 0; i < n; i++) {
      const long k = GetSmall(parts[3 * i]);
      (k > 0 ? pos : neg) |= std::uint32_t{1} << ((k > 0 ? k : -k) & 31);
    }
    const std::uint32_t both = pos & neg;
    if (both == 0)
      return false;
    long k[FD_LINSUM_MAX_TERMS];
    int m = 0;
    for (long i = 0; i < n; i++) {
      const long c = GetSmall(parts[3 * i]);
      if (both & (std::uint32_t{1} << ((c > 0 ? c : -c) & 31)))
        k[m++] = c;
    }
    for (int i = 0; i < m; i++)
      for (int j = i + 1; j < m; j++)
        if (k[i] + k[j] == 0)
          return true;
    return false;
  };
  /* An equation of three unit terms: the compact item (sum3.h). */
  const bool unit3 = code == 3 && n == 3 && reach == 3;
  /* Another short sum within a word, but \= and an equation with two
     terms of opposite coefficients (which the linear item may make one):
     the compact item of linsum.h. */
  const bool short_sum =
      !unit3 && single && code <= 3 && n <= FD_LINSUM_MAX_TERMS && !(code == 3 && opposite_pair());

  /* The attributes, then per term t(C, X, A) and three list cells, then
     scalar_product/4 and linear/6.  A collection moves the terms read
     above: they are read again. */
  const long words = fresh * ATTRIBUTE_ROOM + (unit3       ? FD_SUM3_ROOM
                                               : short_sum ? fd_linsum_room(n)
                                                           : n * 10 + 12);
  if (w->heap_warn - w->global_top < words) {
    fd_heap_room(env, w, words);
    parts.clear();
    for (l = deref(slot_ref(w, ts_)); IsList(l); l = deref(TagToLST(l)[1])) {
      const TAGGED t = deref(TagToLST(l)[0]);
      parts.push_back(deref(arg(t, 1)));
      parts.push_back(deref(arg(t, 2)));
      parts.push_back(0);
    }
  }
  for (long i = 0; i < n; i++)
    if (parts[3 * i + 2] == 0) {
      if (i == open) {
        /* Its domain made at once, as a tell of it to a new variable's
           first attribute leaves it (fresh_domains.cpp). */
        parts[3 * i + 2] = fd_check_argument(env, w, parts[3 * i + 1], small_of(close_lo), small_of(close_hi),
                                             fd_interval_size(small_of(close_lo), small_of(close_hi)));
        fd->prunings++;
      } else {
        parts[3 * i + 2] = fd_check_argument(env, w, parts[3 * i + 1], atom_inf, atom_sup, atom_sup);
      }
      parts[3 * i + 1] = deref(parts[3 * i + 1]);
    }
  if (unit3) {
    const TAGGED k[3] = {parts[0], parts[3], parts[6]}, x[3] = {parts[1], parts[4], parts[7]};
    const TAGGED a[3] = {parts[2], parts[5], parts[8]};
    /* A new variable closed to the others' range leaves every term
       within what the others leave it. */
    const bool at_fixpoint = open >= 0 && fixed_terms == 0;
    return fd_post_sum3(env, w, k, x, a, rhs, deref(slot_ref(w, source_)), at_fixpoint) ? 1 : 2;
  }
  if (short_sum) {
    fd_post_linsum(env, w, n, parts.data(), static_cast<int>(code), rhs, deref(slot_ref(w, source_)));
    return 1;
  }
  TAGGED *h = w->global_top;
  w->global_top = h + n * 10 + 12;
  TAGGED ks = atom_nil, xs = atom_nil, terms = atom_nil;
  for (long i = n - 1; i >= 0; i--) {
    const TAGGED k = parts[3 * i], x = parts[3 * i + 1], a = parts[3 * i + 2];
    h[0] = fd->functor_t3;
    h[1] = k;
    h[2] = x;
    h[3] = a;
    h[4] = MakeSTR(h);
    h[5] = terms;
    terms = MakeLST(h + 4);
    h[6] = k;
    h[7] = ks;
    ks = MakeLST(h + 6);
    h[8] = x;
    h[9] = xs;
    xs = MakeLST(h + 8);
    h += 10;
  }
  h[0] = fd->functor_scalar_product4;
  h[1] = ks;
  h[2] = xs;
  h[3] = deref(slot_ref(w, op_));
  h[4] = rhs;
  h[5] = fd->functor_linear6;
  h[6] = terms;
  h[7] = MakeSmall_checked(static_cast<VR_INTEGER>(code + (single ? 8 : 0)));
  h[8] = rhs;
  h[9] = MakeSmall_checked(0);
  h[10] = PointerToTerm(h + 10);
  h[11] = MakeSmall_checked(0);

  prolog_fd_begin_vrenv_multi_vr(env);
  const VR_term_ref refs = api->pVR_new_term_refs(4);
  const VR_term_ref constraint = refs, state = refs + 1, susp = refs + 2, global = refs + 3;
  slot_ref(w, constraint) = MakeSTR(h);
  slot_ref(w, state) = MakeSTR(h + 5);
  slot_ref(w, susp) = atom_nil;
  api->pVR_put_variable(global);
  prolog_fd_post_global_vrenv_multi_vr(env, constraint, state, 0, source_, susp, global);
  api->pVR_reset_term_refs(refs);
  return 1;
}

namespace {

/* X = Y + C (x and y distinct unbound variables, c a small integer) where
   one side is a new plain variable and the other a domain variable of one
   interval of two values or more: the new one made a domain variable of
   the other's values shifted, and the item linked, as post_difference/5
   and the item's first run leave them (that run tells the new variable
   and nothing else: a resumption and a pruning counted), so that nothing
   is left to run.  false, having done nothing, for anything else. */
bool post_fresh_offset(VREnv *env, worker *w, TAGGED x, TAGGED y, TAGGED c, TAGGED source)
{
  if (!IsVar(x) || !IsVar(y) || x == y || !IsSmall(c) || c == MakeSmall_checked(0))
    return false;
  const TAGGED ax = fd_var_attribute(env, w, x), ay = fd_var_attribute(env, w, y);
  if ((ax == 0) == (ay == 0))
    return false;
  const bool fresh_x = ax == 0;
  const TAGGED v = fresh_x ? y : x, fresh = fresh_x ? x : y;
  if (fd_is_cva(w, fresh))
    return false;
  const TAGGED *dom = TagToSTR(fd_attribute_dom(fresh_x ? ay : ax));
  const TAGGED lo = deref(dom[FD_DOM_MIN]), hi = deref(dom[FD_DOM_MAX]);
  if (!IsSmall(lo) || !IsSmall(hi) || lo == hi || !fd_is_empty(fd_rest(deref(dom[FD_DOM_SET]))))
    return false;
  /* x = y + c: the new x takes y's values plus c, the new y x's less c. */
  const std::int64_t k = fresh_x ? GetSmall(c) : -std::int64_t{GetSmall(c)};
  const std::int64_t flo = GetSmall(lo) + k, fhi = GetSmall(hi) + k;
  if (flo < SMALL_MIN || fhi > SMALL_MAX)
    return false;
  (void)v;
  const long room = FD_FRESH_ATTRIBUTE_ROOM + FD_REIFIED_ITEM_ROOM;
  if (w->heap_warn - w->global_top < room) {
    /* The terms read would move: the general posting's turn. */
    return false;
  }
  fd_state *fd = fd_state_of(env);
  fd->constraints++;
  const TAGGED fa = fd_fresh_attribute(env, w, fresh, small_of(flo), small_of(fhi), small_of(fhi - flo + 1));
  fd->resumptions++;
  fd->prunings++;
  const fd_item_side sf{deref(fresh), fd_last_attribute(fa)};
  const fd_item_side sv{v, fd_last_attribute(fresh_x ? ay : ax)};
  fd_make_offset_eq(env, w, fresh_x ? sf : sv, fresh_x ? sv : sf, GetSmall(c), source);
  return true;
}

} // namespace

long prolog_fd_post_offset_unbound_vrenv_multi_vr(VREnv *env, VR_term_ref op_, VR_term_ref x_, VR_term_ref y_,
                                                  VR_term_ref c_, VR_term_ref source_)
{
  worker *w = fd_current_worker(env);
  if (deref(slot_term(w, op_)) == MakeAtom(atom_equal_enum) &&
      post_fresh_offset(env, w, deref(slot_term(w, x_)), deref(slot_term(w, y_)), deref(slot_term(w, c_)),
                        slot_term(w, source_)))
    return FD_POST_DONE;
  return prolog_fd_post_difference_unbound_vrenv_multi_vr(env, op_, x_, y_, c_, source_);
}

long prolog_fd_post_arith_vrenv_multi_vr(VREnv *env, VR_term_ref rel_, VR_term_ref l_, VR_term_ref r_,
                                         VR_term_ref goal_, VR_term_ref source_)
{
  auto *api = env->dispatch_API_VOSTREL_H;
  worker *w = fd_current_worker(env);
  fd_state *fd = fd_state_of(env);
  /* Scratch of the engine thread, a plain static (thread-local storage
     is scarce in the instance libraries: iface.instance_static_tls). */
  static reader rd;
  rd.w = w;
  rd.functor_times = fd->functor_times;
  std::size_t m;
  if (!read_form(rd, deref(slot_term(w, l_)), deref(slot_term(w, r_)), &m) || m < 2)
    return FD_POST_ARITH_DECLINED;
  /* rel_op/4: L - R + C Rel 0 as the sum Op Rhs. */
  const TAGGED rel = deref(slot_term(w, rel_));
  std::int64_t rhs = -rd.c;
  TAGGED op = rel;
  if (rel == MakeAtom(atom_lt_enum)) {
    op = fd->atom_le;
    rhs--;
  } else if (rel == MakeAtom(atom_gt_enum)) {
    op = fd->atom_ge;
    rhs++;
  } else if (rel != MakeAtom(atom_equal_enum) && rel != fd->atom_ne && rel != fd->atom_le && rel != fd->atom_ge) {
    return FD_POST_ARITH_DECLINED;
  }
  if (!Int64IsSmall(rhs))
    return FD_POST_ARITH_DECLINED;
  const VR_term_ref refs = api->pVR_new_term_refs(5);
  long answer = FD_POST_ARITH_DECLINED;
  if (m == 2) {
    /* X - Y Op Rhs: the difference item, as post_linear_form/4 posts it
       (post_difference/5), where its answer leaves nothing to do but the
       propagation: not X = Y, not >= past the range's end. */
    const term *p = nullptr, *n = nullptr;
    for (const term &t : rd.terms)
      if (t.pos != ~0u)
        (t.k > 0 ? p : n) = &t;
    if (p != nullptr && n != nullptr && p->k == 1 && n->k == -1 && !(op == MakeAtom(atom_equal_enum) && rhs == 0) &&
        !(op == fd->atom_ge && -rhs > SMALL_MAX)) {
      slot_ref(w, refs) = op;
      slot_ref(w, refs + 1) = p->var;
      slot_ref(w, refs + 2) = n->var;
      slot_ref(w, refs + 3) = MakeSmall_checked(static_cast<VR_INTEGER>(rhs));
      slot_ref(w, refs + 4) = slot_term(w, goal_);
      answer = op == MakeAtom(atom_equal_enum) &&
                       post_fresh_offset(env, w, p->var, n->var, slot_term(w, refs + 3), slot_term(w, goal_))
                   ? FD_POST_DONE
                   : prolog_fd_post_difference_vrenv_multi_vr(env, refs, refs + 1, refs + 2, refs + 3, refs + 4);
    }
  } else if (room_for_list(env, w, rd, l_, r_, &m)) {
    /* Three terms or more: form_post/5's native posting. */
    slot_ref(w, refs) = form_list(w, rd, m);
    slot_ref(w, refs + 1) = op;
    slot_ref(w, refs + 2) = MakeSmall_checked(static_cast<VR_INTEGER>(rhs));
    const long code = op == fd->atom_le ? 1 : op == fd->atom_ge ? 2 : op == fd->atom_ne ? 4 : 3;
    const long posted = prolog_fd_post_linear_form_vrenv_multi_vr(env, refs, refs + 1, code, refs + 2, source_);
    if (posted != 0)
      answer = posted == 1 ? FD_POST_QUEUED : FD_POST_DONE;
  }
  api->pVR_reset_term_refs(refs);
  return answer;
}
