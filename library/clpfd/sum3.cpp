/* sum3.cpp: the equation of three unit terms as a compact item (see
 * sum3.h): its layout for the compact sums' run (sum_items.h), which
 * narrows the three sides to the bounds fixpoint of sum_bounds.h, and its
 * posting.
 */
#include "sum3.h"

#include "fd_checks.h"
#include "invariants.h"
#include "sum_items.h"

namespace {

/* Item arguments (1-based): the three sides, their coefficients, the
   right-hand side; Status and Ent where every kind keeps them. */
enum { S_X = 1, S_Y = 2, S_Z = 5, S_CX = 6, S_RHS = 9, S_SOURCE = 10 };
static_assert(S_SOURCE == FD_SUM_ITEM_ARITY);
constexpr int SIDE[3] = {S_X, S_Y, S_Z};


struct sum3_layout {
  static constexpr int MAX = 3;
  static constexpr bool UNITS = true;
  static constexpr int N = 3;
  static constexpr bool SHARED_BY_VALUE = true;
  static int n(const TAGGED *) { return 3; }
  /* The coefficients and the right-hand side are small integers the
     posting wrote. */
  static long rhs(const TAGGED *a) { return GetSmall(a[S_RHS]); }
  static const TAGGED *base(const TAGGED *a) { return a; }
  static long coefficient(const TAGGED *a, int i) { return GetSmall(a[S_CX + i]); }
  static TAGGED var(const TAGGED *a, int i) { return a[SIDE[i]]; }
  static bool units(const TAGGED *) { return true; }
  static bool twice(const TAGGED *) { return false; }

  /* At the fixpoint, not every term fixed: when one is and what is left
     reads U - V = 0, U and V are made one, and the item is entailed. */
  static sum_run_outcome settle(VREnv *env, worker *w, const compact_sum<sum3_layout, SUM_EQ> &s)
  {
    int open = 0, fixed = -1;
    for (int i = 0; i < 3; i++)
      if (s.lo[i] != s.hi[i])
        open++;
      else
        fixed = i;
    if (open == 2) {
      const int u = fixed == 0 ? 1 : 0, v = fixed == 2 ? 1 : 2;
      if (s.c[u] == -s.c[v] && s.rhs == s.c[fixed] * s.lo[fixed]) {
        const TAGGED it = deref(w->term[0]);
        const TAGGED tu = deref(TagToSTR(it)[SIDE[u]]), tv = deref(TagToSTR(it)[SIDE[v]]);
        if (tu != tv && !fd_cunify(env, w, tu, tv))
          return RUN_FAIL;
        return RUN_ENTAILED;
      }
    }
    return RUN_DONE;
  }
};

/* A new item's first run, when it may prune or decide something: a
   propagation context opened with the item queued (true).  A function of
   its own: the posting's common path, at its fixpoint, makes no room for
   the terms. */
[[gnu::noinline]] bool queue_first_run(VREnv *env, worker *w, TAGGED item)
{
  compact_sum<sum3_layout, SUM_EQ> s;
  s.env = env;
  s.w = w;
  s.read(item);
  if (!s.may_act())
    return false;
  fd_queue0_first_run(env, w, item);
  return true;
}

} // namespace

bool fd_post_sum3(VREnv *env, worker *w, const TAGGED *k, const TAGGED *x, const TAGGED *a, TAGGED rhs,
                  TAGGED source, bool at_fixpoint)
{
  fd_state *fd = fd_state_of(env);
  fd->constraints++;
  TAGGED *h = w->global_top;
  w->global_top = h + 14;
  fd_queue0_item_head(h, fd->functor_sum3);
  h[4] = x[0];
  h[5] = x[1];
  h[6] = MakeSTR(h);
  h[7] = PointerToTerm(h + 7);
  h[8] = x[2];
  h[9] = k[0];
  h[10] = k[1];
  h[11] = k[2];
  h[12] = rhs;
  h[13] = source;
  const TAGGED item = MakeSTR(h + 3);
  INVARIANT(fd_is_sum_arity(fd_item_arity(item)));
  for (int i = 0; i < 3; i++)
    fd_link_element(env, w, TagToSTR(fd_last_attribute(a[i]))[FD_ATTR_LISTS], FD_LISTS_MINMAX, item);
  /* Whether a first run has anything to do: a bound to narrow, or a term
     fixed (an entailment, or two to make one). */
  if (at_fixpoint)
    return false;
  const bool queued = queue_first_run(env, w, item);
  /* Not a tail call: one would copy the arguments on every posting. */
  asm volatile("");
  return queued;
}

ix_result fd_run_sum3(VREnv *env, worker *w)
{
  INVARIANT(fd_is_sum_arity(fd_item_arity(deref(w->term[0]))));
  return compact_sum_entry<sum3_layout, SUM_EQ>(env, w);
}
