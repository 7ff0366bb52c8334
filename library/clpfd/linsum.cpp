/* linsum.cpp: short linear sums as a compact item (see linsum.h): its
 * layout for the compact sums' run (sum_items.h), which narrows the terms
 * to the fixpoint of sum_bounds.h (an equation with its divisibility),
 * and its posting.
 */
#include "linsum.h"

#include "fd_checks.h"
#include "invariants.h"
#include "sum_items.h"

namespace {

/* Item arguments (1-based); Status and Ent where every kind keeps them. */
enum { L_TERMS = 1, L_OP = 2, L_RHS = 5, L_SOURCE = 6, L_UNITS = 7, L_TWICE = 8 };
static_assert(FD_ITEM_STATUS == 3 && FD_ITEM_ENT == 4 && FD_SUM_ITEM_ARITY == 10);
static_assert(SUM_LE == 1 && SUM_GE == 2 && SUM_EQ == 3, "Op as the item holds it");


/* The terms' structure of the item. */
inline const TAGGED *terms_of(const TAGGED *a) { return TagToSTR(fd_deref_word(a[L_TERMS])); }

struct linsum_layout {
  static constexpr int MAX = static_cast<int>(FD_LINSUM_MAX_TERMS);
  static constexpr bool UNITS = false;
  static constexpr int N = 0;
  static constexpr bool SHARED_BY_VALUE = false;
  static int n(const TAGGED *a) { return static_cast<int>(Arity(terms_of(a)[0]) / 2); }
  static long rhs(const TAGGED *a) { return GetSmall(a[L_RHS]); }
  static const TAGGED *base(const TAGGED *a) { return terms_of(a); }
  static long coefficient(const TAGGED *t, int i) { return GetSmall(t[2 * i + 1]); }
  static TAGGED var(const TAGGED *t, int i) { return t[2 * i + 2]; }
  static bool units(const TAGGED *a) { return a[L_UNITS] == MakeSmall_checked(1); }
  static bool twice(const TAGGED *a) { return a[L_TWICE] != MakeSmall_checked(0); }
  /* The linear item's other step, making c*X - c*Y = 0 one variable, is
     not this item's: such an equation is never posted as one. */
  template <typename S> static sum_run_outcome settle(VREnv *, worker *, const S &) { return RUN_DONE; }
};

} // namespace

void fd_post_linsum(VREnv *env, worker *w, long n, const TAGGED *parts, int op, TAGGED rhs, TAGGED source)
{
  fd_state *fd = fd_state_of(env);
  INVARIANT(n >= 1 && n <= FD_LINSUM_MAX_TERMS && op >= SUM_LE && op <= SUM_EQ);
  fd->constraints++;
  TAGGED *h = w->global_top;
  w->global_top = h + 15 + 2 * n;
  fd_queue0_item_head(h, fd->functor_linsum);
  TAGGED *const a = h + 3; /* the item, a[i] its argument i */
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
  INVARIANT(fd_is_sum_arity(fd_item_arity(item)) && Arity(h[14]) == static_cast<unsigned>(2 * n));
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
  fd_queue0_first_run(env, w, item);
}

ix_result fd_run_linsum(VREnv *env, worker *w)
{
  const int op = static_cast<int>(GetSmall(TagToSTR(deref(w->term[0]))[L_OP]));
  return op == SUM_LE   ? compact_sum_entry<linsum_layout, SUM_LE>(env, w)
         : op == SUM_GE ? compact_sum_entry<linsum_layout, SUM_GE>(env, w)
                        : compact_sum_entry<linsum_layout, SUM_EQ>(env, w);
}
