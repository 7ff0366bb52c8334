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
 *       merged ones are small integers.
 * Terms come out in order of first occurrence, L's before R's, a repeated
 * variable's coefficients summed into its first term and zero terms
 * dropped: the general reading's order.  Repeats are found by sorting the
 * terms' positions by variable address, not by a search per term.
 *
 * Nothing is bound and nothing heap-allocated before the answer is known;
 * the result is built after the room check, and the expression is read
 * again when that check collected (the addresses read before are stale).
 */
#include "sum_form.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fd_attribute.h"

namespace {

constexpr TAGGED functor_plus2 = MakeFunctor(MakeAtom(atom_plus_enum), 2);
constexpr TAGGED functor_minus2 = MakeFunctor(MakeAtom(atom_minus_enum), 2);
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

/* Adds k times t to the form. */
bool read_side(reader &rd, TAGGED t, std::int64_t k)
{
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

} // namespace

long prolog_fd_linear_form_vrenv_multi_vr(VREnv *env, VR_term_ref l_, VR_term_ref r_, VR_term_ref terms_,
                                          VR_term_ref c_)
{
  worker *w = fd_current_worker(env);
  /* The buffers are kept from call to call: a sum is posted thousands of
     times in a model set up anew at every search, and allocating them
     each time cost as much as the reading. */
  static thread_local reader rd;
  rd.w = w;
  rd.functor_times = fd_state_of(env)->functor_times;
  std::size_t m;
  if (!read_form(rd, deref(slot_term(w, l_)), deref(slot_term(w, r_)), &m))
    return 0;
  /* K*X (3 words) and a list cell (2) per term. */
  const long words = 5 * static_cast<long>(m);
  if (w->heap_warn - w->global_top < words) {
    fd_heap_room(env, w, words);
    if (!read_form(rd, deref(slot_term(w, l_)), deref(slot_term(w, r_)), &m))
      return 0;
  }
  TAGGED list = atom_nil;
  TAGGED *h = w->global_top;
  w->global_top = h + words;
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
  return fd_cunify(env, w, slot_term(w, terms_), list) &&
                 fd_cunify(env, w, slot_term(w, c_), MakeSmall_checked(static_cast<VR_INTEGER>(rd.c)))
             ? 1
             : 0;
}
