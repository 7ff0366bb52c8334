/* sum3.cpp: the equation of three unit terms as a compact item (see
 * sum3.h).
 *
 * A run reads the three sides from the item in argument register 0 into
 * views, narrows the views to the bounds fixpoint (each term within the
 * right-hand side less the others' widest and narrowest sums, each view's
 * bounds kept on its domain's values), then tells each changed variable
 * its new bounds, reading the item and that variable again before each
 * tell, since a tell may move the heap.  Its tells do not wake the item
 * itself: one run reaches the constraint's own fixpoint, but where two
 * sides are one variable, and then the run goes round again.  The
 * narrowings poll for pending work (propagation.h): a run stopped tells
 * what it has and queues the item again.
 */
#include "sum3.h"

#include <algorithm>
#include <cstdint>

#include "difference.h"
#include "dvar.h"
#include "fd_attribute.h"
#include "fd_checks.h"
#include "invariants.h"
#include "propagation.h"
#include "telling.h"

namespace {

/* Item arguments (1-based): the three sides, their coefficients, the
   right-hand side; Status and Ent where every kind keeps them. */
enum { S_X = 1, S_Y = 2, S_Z = 5, S_CX = 6, S_RHS = 9, S_SOURCE = 10 };
static_assert(S_SOURCE == FD_SUM3_ITEM_ARITY);
constexpr int SIDE[3] = {S_X, S_Y, S_Z};

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }

/* A new item's status: a queue-0 item, linked. */
constexpr TAGGED NEW_STATUS = MakeSmall_checked(FD_STATUS_INDEXICAL | FD_STATUS_LINKED);

/* The three sides' bounds (values, small integers from posting on) and
   the right-hand side: each term's reach, their sums, and whether one
   must narrow.  A side with holes narrows through a view of its domain
   (made when it first narrows), which keeps its bounds on its values. */
struct sums {
  long c[3], lo[3], hi[3];
  long rhs;
  long sum_lo, sum_hi;
  TAGGED attr[3]; /* 0: an integer */
  bool holes[3];
  bool viewed[3];
  dvar dv[3];
  unsigned dear; /* the run's narrowings through views after a side's first */

  void add_up()
  {
    sum_lo = sum_hi = 0;
    for (int i = 0; i < 3; i++) {
      sum_lo += c[i] > 0 ? lo[i] : -hi[i];
      sum_hi += c[i] > 0 ? hi[i] : -lo[i];
    }
  }
  /* Whether the sums cannot meet rhs. */
  bool apart() const { return sum_lo > rhs || sum_hi < rhs; }
  /* Side i's values that the others leave it, within its own; false when
     they are all of its own. */
  bool narrowed(int i, long *l, long *h) const
  {
    const long tl = c[i] > 0 ? lo[i] : -hi[i], th = c[i] > 0 ? hi[i] : -lo[i];
    const long nl = std::max(tl, rhs - (sum_hi - th)), nh = std::min(th, rhs - (sum_lo - tl));
    if (nl == tl && nh == th)
      return false;
    *l = c[i] > 0 ? nl : -nh;
    *h = c[i] > 0 ? nh : -nl;
    return true;
  }
  bool must_narrow() const
  {
    long l, h;
    return narrowed(0, &l, &h) || narrowed(1, &l, &h) || narrowed(2, &l, &h);
  }
};

/* Reads the item's coefficients, right-hand side and the sides' bounds
   from their dom/4 words. */
void read_sums(const fd_state *fd, TAGGED item, sums *s)
{
  /* The coefficients and the right-hand side are small integers the
     posting wrote. */
  const TAGGED *a = TagToSTR(item);
  for (int i = 0; i < 3; i++) {
    s->c[i] = GetSmall(a[S_CX + i]);
    s->viewed[i] = false;
    const TAGGED t = fd_deref_word(a[SIDE[i]]);
    if (IsVar(t)) {
      TAGGED dm;
      const TAGGED *dom = fd_item_var_dom(fd, t, &s->attr[i], &dm);
      s->lo[i] = GetSmall(fd_deref_word(dom[FD_DOM_MIN]));
      s->hi[i] = GetSmall(fd_deref_word(dom[FD_DOM_MAX]));
      s->holes[i] = !fd_is_empty(fd_rest(fd_deref_word(dom[FD_DOM_SET])));
    } else {
      s->attr[i] = 0;
      s->lo[i] = s->hi[i] = GetSmall(t);
      s->holes[i] = false;
    }
  }
  s->rhs = GetSmall(a[S_RHS]);
  s->add_up();
}

/* Narrows the sides until no term moves: false when a side empties or
   the sums cannot meet rhs.  Over intervals the sides meet their
   fixpoint within a few narrowings (a side narrowed to what the others
   leave it moves one slack only, and once the other side's), but a side
   narrowed onto its domain's values moves past a hole, and sides whose
   holes fit no solution (X = 3*I, Z = 3*I + 2, Y in 0..1 in X + Y = Z)
   walk each other through every hole, each narrowing dearer the farther
   the bound: the narrowings of a side with holes after its first poll,
   and stop with the bounds as far as they came (true) when the item is
   queued again. */
bool narrow_to_fixpoint(VREnv *env, worker *w, TAGGED item, sums *s)
{
  for (;;) {
    if (s->apart())
      return false;
    long l, h;
    int i = 0;
    while (i < 3 && !s->narrowed(i, &l, &h))
      i++;
    if (i == 3)
      return true;
    if (s->holes[i]) {
      dvar *dv = &s->dv[i];
      if (!s->viewed[i]) {
        dvar_init_ix(dv, s->attr[i], deref(arg(item, SIDE[i])));
        s->viewed[i] = true;
      } else if ((++s->dear & (FD_POLL_DEAR_ROUNDS - 1)) == 0 && fd_poll_stop_ix(env, w)) [[unlikely]] {
        return true;
      }
      if (dvar_fix_interval_t(dv, MakeSmall_checked(l), MakeSmall_checked(h)) < 0)
        return false;
      l = GetSmall(dv->min);
      h = GetSmall(dv->max);
    } else if (l > h) {
      return false;
    }
    s->lo[i] = l;
    s->hi[i] = h;
    s->add_up();
  }
}

enum outcome { RUN_DONE, RUN_ENTAILED, RUN_FAIL };

/* Tells side i of the item in register 0 the bounds lo..hi, values of
   the domain it had when the run read it: 1 when its domain moved, 0 when
   not, -1 when it has no value left there (two sides one variable, the
   other's tell first). */
int write_back(VREnv *env, worker *w, int i, long lo, long hi)
{
  const TAGGED item = fd_deref_word(w->term[0]);
  return fd_sum_write_back(env, w, item, fd_deref_word(arg(item, SIDE[i])), lo, hi);
}

/* At the fixpoint s: entailed when every term is fixed, or when one is
   and what is left reads U - V = 0, which makes U and V one. */
outcome settled(VREnv *env, worker *w, const sums &s)
{
  int open = 0, fixed = -1;
  for (int i = 0; i < 3; i++)
    if (s.lo[i] != s.hi[i])
      open++;
    else
      fixed = i;
  if (open == 0)
    return RUN_ENTAILED;
  if (open == 2) {
    const int u = fixed == 0 ? 1 : 0, v = fixed == 2 ? 1 : 2;
    if (s.c[u] == -s.c[v] && s.rhs == s.c[fixed] * s.lo[fixed]) {
      const TAGGED it = deref(w->term[0]);
      const TAGGED tu = deref(arg(it, SIDE[u])), tv = deref(arg(it, SIDE[v]));
      if (tu != tv && !fd_cunify(env, w, tu, tv))
        return RUN_FAIL;
      return RUN_ENTAILED;
    }
  }
  return RUN_DONE;
}

outcome run(VREnv *env, worker *w)
{
  sums s;
  s.dear = 0;
  for (;;) {
    const TAGGED item = deref(w->term[0]);
    read_sums(fd_state_of(env), item, &s);
    long lo[3], hi[3];
    for (int i = 0; i < 3; i++) {
      lo[i] = s.lo[i];
      hi[i] = s.hi[i];
    }
    if (!narrow_to_fixpoint(env, w, item, &s))
      return RUN_FAIL;
    const TAGGED x = deref(arg(item, S_X)), y = deref(arg(item, S_Y)), z = deref(arg(item, S_Z));
    const bool shared = (IsVar(x) && (x == y || x == z)) || (IsVar(y) && y == z);
    bool moved = false;
    for (int i = 0; i < 3; i++) {
      if (s.attr[i] == 0 || (s.lo[i] == lo[i] && s.hi[i] == hi[i]))
        continue;
      const int r = write_back(env, w, i, s.lo[i], s.hi[i]);
      if (r < 0)
        return RUN_FAIL;
      moved |= r > 0;
    }
    if (!(shared && moved))
      return settled(env, w, s);
    /* Going round again (each time dear, its narrowings each a side's
       first) counts with the narrowings for the poll. */
    if ((++s.dear & (FD_POLL_DEAR_ROUNDS - 1)) == 0 && fd_poll_stop_ix(env, w))
      return RUN_DONE;
  }
}

} // namespace

bool fd_post_sum3(VREnv *env, worker *w, const TAGGED *k, const TAGGED *x, const TAGGED *a, TAGGED rhs,
                  TAGGED source, bool at_fixpoint)
{
  fd_state *fd = fd_state_of(env);
  fd->constraints++;
  TAGGED *h = w->global_top;
  w->global_top = h + 14;
  h[0] = functor_Dmutable;
  h[1] = NEW_STATUS;
  h[2] = MakeSmall_checked(0);
  h[3] = fd->functor_sum3;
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
  INVARIANT(fd_is_sum3_arity(fd_item_arity(item)));
  for (int i = 0; i < 3; i++)
    fd_link_element(env, w, TagToSTR(fd_last_attribute(a[i]))[FD_ATTR_LISTS], FD_LISTS_MINMAX, item);
  /* Whether a first run has anything to do: a bound to narrow, or a term
     fixed (an entailment, or two to make one). */
  if (at_fixpoint)
    return false;
  sums s;
  read_sums(fd_state_of(env), item, &s);
  bool act = s.apart() || s.must_narrow();
  for (int i = 0; i < 3; i++)
    act |= s.lo[i] == s.hi[i];
  if (!act)
    return false;
  w->term[0] = item;
  prolog_fd_begin_vrenv_multi_vr(env);
  fd_enqueue_general(env, w, deref(w->term[0]), fd_at_tail(FD_QUEUE_IX));
  return true;
}

ix_result fd_run_sum3(VREnv *env, worker *w)
{
  fd_state *fd = fd_state_of(env);
  fd->resumptions++;
  w->numstack_end = nullptr;
  INVARIANT(fd_is_sum3_arity(fd_item_arity(deref(w->term[0]))));
  const outcome o = run(env, w);
  return fd_queue0_run_result(env, w, o == RUN_FAIL ? -1 : o == RUN_ENTAILED ? 1 : 0);
}
