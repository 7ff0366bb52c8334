/* unary_small.cpp: the entry of the unary-resource filtering, and exact
 * closed forms for sets of at most four tasks that are not fixed (see
 * discrete.h).
 *
 * When every duration is fixed and no precedence relation is given, the
 * start domains of up to four non-fixed tasks are filtered as FD sets: a
 * start value goes when the task can be neither first, nor last, nor in
 * any place between the others, given the others' start domains.  That
 * catches holes the interval reasoning of unary.cpp cannot.  Fixed tasks
 * take no part in the forms (other reasoning of the callers handles them);
 * they only widen the reported lst and ect.  Larger sets, sets with
 * precedences and sets whose durations may vary go to
 * unary_filtering_general.
 *
 * The forms work on the worker's number stack and trim it back to the
 * mark they took when they pruned nothing; a pruning keeps it, since the
 * owner's domain may now live there.  The mark is taken after the owners'
 * refresh, which may leave their domains on the stack too: after it, an
 * owner's set method may build on the stack, but must keep nothing it
 * builds there.
 *
 * Callers: disjoint1, and the engine's disjunctive clique.
 */
#include <algorithm>
#include <cstdint>

#include "discrete.h"

namespace {

using wide = std::int64_t;


inline long lst_of(const task *t) { return sweep_clamp(wide{t->lct} - t->dur); }
inline long ect_of(const task *t) { return sweep_clamp(wide{t->est} + t->dur); }
inline bool is_fixed(const task *t) { return wide{t->est} + t->dur == t->lct; }

void trim_numstack(VREnv *env, worker *w, TAGGED *mark)
{
  reinterpret_cast<void (*)(worker *, TAGGED *)>(env->dispatch_API_SUPPORT_H->pnumstack_trim)(w, mark);
}

/* Start values of a form: F, the values the task cannot take, narrowed
   step by step.  Bounds are plain integers; values outside the
   small-integer range stand for nothing a domain holds. */
struct forbidden {
  VREnv *env;
  worker *w;
  TAGGED set = fd_empty_set;

  static TAGGED lower(wide v) { return v < SMALL_MIN ? atom_inf : fd_from_order(v); }
  static TAGGED upper(wide v) { return v > SMALL_MAX ? atom_sup : fd_from_order(v); }

  /* F = lo..hi, lo <= FD_INF_L an open lower end, hi >= FD_SUP_L an open
     upper end. */
  bool start(wide lo, wide hi)
  {
    if (lo > SMALL_MAX || hi < SMALL_MIN || hi < lo)
      return false;
    set = fd_interval(env, w, lo <= FD_INF_L ? atom_inf : lower(lo), hi >= FD_SUP_L ? atom_sup : upper(hi));
    return true;
  }
  /* F = F minus a..b (F ∩ ((inf..a-1) ∪ (b+1..sup))); false once F is
     empty. */
  bool keep_outside(wide a, wide b)
  {
    if (!(b < a || a > SMALL_MAX || b < SMALL_MIN))
      set = fd_subtract_interval(env, w, set, lower(a), upper(b));
    return !fd_is_empty(set);
  }
};

/* The latest start of the pair {x, y} in either order (FD_INF_L when
   neither fits), and its earliest end (FD_SUP_L when neither fits). */
long pair_lst(VREnv *env, worker *w, task *x, task *y)
{
  return std::max(limited_lst(env, w, x, lst_of(y)), limited_lst(env, w, y, lst_of(x)));
}
long pair_ect(VREnv *env, worker *w, task *x, task *y)
{
  return std::min(limited_ect(env, w, y, ect_of(x)), limited_ect(env, w, x, ect_of(y)));
}

/* Prunes F from t, or trims the number stack back to mark when F is
   empty or nothing changed. */
int finish_form(VREnv *env, worker *w, task *t, forbidden &f, bool some, TAGGED *mark)
{
  const int rc = some ? unary_prune_set(env, w, t, f.set) : 0;
  if (rc == 0)
    trim_numstack(env, w, mark);
  return rc;
}

/* t1 against the pair t2, t3: t1 first needs the pair to start after it
   (P: the pair's latest start), last needs it to end before (Q: its
   earliest end), and between them in either order needs room after the
   one and before the other. */
int three_task_form(VREnv *env, worker *w, task *t1, task *t2, task *t3)
{
  TAGGED *const mark = w->numstack_top;
  forbidden f{env, w};
  const wide p = pair_lst(env, w, t2, t3);
  const wide q = pair_ect(env, w, t2, t3);
  const wide d1 = t1->dur;
  bool some = f.start(p <= FD_INF_L ? wide{FD_INF_L} : p - d1 + 1, q >= FD_SUP_L ? wide{FD_SUP_L} : q - 1);
  some = some && f.keep_outside(ect_of(t2), wide{lst_of(t3)} - d1);
  some = some && f.keep_outside(ect_of(t3), wide{lst_of(t2)} - d1);
  return finish_form(env, w, t1, f, some, mark);
}

/* t1 against the three others: first, second (one of them before, the
   other two as a pair after), third (a pair before, one after) or last. */
int four_task_form(VREnv *env, worker *w, task *t1, task *t2, task *t3, task *t4)
{
  TAGGED *const mark = w->numstack_top;
  forbidden f{env, w};
  task *const o[3] = {t2, t3, t4};
  static constexpr int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  wide p = FD_INF_L, q = FD_SUP_L;
  for (const auto &ord : orders) {
    task *x = o[ord[0]], *y = o[ord[1]], *z = o[ord[2]];
    p = std::max(p, wide{limited_lst(env, w, x, limited_lst(env, w, y, lst_of(z)))});
    q = std::min(q, wide{limited_ect(env, w, z, limited_ect(env, w, y, ect_of(x)))});
  }
  const wide d1 = t1->dur;
  bool some = f.start(p <= FD_INF_L ? wide{FD_INF_L} : p - d1 + 1, q >= FD_SUP_L ? wide{FD_SUP_L} : q - 1);
  /* second: x first, the other two after t1 */
  for (int k = 0; k < 3 && some; k++) {
    task *x = o[k], *y = o[(k + 1) % 3], *z = o[(k + 2) % 3];
    some = f.keep_outside(ect_of(x), wide{pair_lst(env, w, y, z)} - d1);
  }
  /* third: the other two before t1, x after */
  for (int k = 0; k < 3 && some; k++) {
    task *x = o[k], *y = o[(k + 1) % 3], *z = o[(k + 2) % 3];
    some = f.keep_outside(pair_ect(env, w, y, z), wide{lst_of(x)} - d1);
  }
  return finish_form(env, w, t1, f, some, mark);
}

/* Two tasks: a may not start where it would end after b's latest start
   and begin before b's earliest end. */
int two_task_form(VREnv *env, worker *w, task *a, task *b)
{
  return unary_prune_interval(env, w, a, sweep_clamp(wide{lst_of(b)} - a->dur + 1), sweep_clamp(wide{ect_of(b)} - 1));
}

} // namespace

long limited_lst(VREnv *env, worker *w, task *t, long deadline)
{
  if (deadline <= FD_INF_L)
    return FD_INF_L;
  if (is_fixed(t))
    return wide{deadline} >= wide{t->est} + t->dur ? t->est : FD_INF_L;
  /* The largest start in the domain and the window that ends by the
     deadline. */
  const wide last = std::min(wide{deadline}, wide{t->lct}) - t->dur;
  if (last < t->est || last < SMALL_MIN)
    return FD_INF_L;
  const TAGGED v = fd_predecessor(t->set(env, t, w), last >= SMALL_MAX ? atom_sup : fd_from_order(last + 1));
  if (!IsSmall(v) || GetSmall(v) < t->est)
    return FD_INF_L;
  return GetSmall(v);
}

long limited_ect(VREnv *env, worker *w, task *t, long release)
{
  if (release >= FD_SUP_L)
    return FD_SUP_L;
  if (is_fixed(t))
    return t->est >= release ? sweep_clamp(wide{t->est} + t->dur) : FD_SUP_L;
  const wide first = std::max(wide{release}, wide{t->est});
  const wide latest = wide{t->lct} - t->dur;
  if (first > latest || first > SMALL_MAX)
    return FD_SUP_L;
  const TAGGED v = fd_successor(t->set(env, t, w), first <= SMALL_MIN ? atom_inf : fd_from_order(first - 1));
  if (!IsSmall(v) || GetSmall(v) > latest)
    return FD_SUP_L;
  return std::min(wide{GetSmall(v)} + t->dur, wide{FD_SUP_L});
}

void unary_lst_ect(task **array, int n, long *lst, long *ect)
{
  *lst = FD_SUP_L;
  *ect = FD_INF_L;
  if (n <= 0)
    return;
  /* ect: the largest est(i) + the durations of i and all later tasks by
     ascending est. */
  for (int i = 1; i < n; i++)
    for (int j = i; j > 0 && array[j - 1]->est > array[j]->est; j--)
      std::swap(array[j - 1], array[j]);
  wide sum = 0, best = FD_INF_L;
  for (int i = n - 1; i >= 0; i--) {
    sum += array[i]->dur;
    best = std::max(best, wide{array[i]->est} + sum);
  }
  *ect = sweep_clamp(std::min(best, wide{FD_SUP_L}));
  /* lst: the smallest lct(i) - the durations of i and all later tasks by
     descending lct. */
  for (int i = 1; i < n; i++)
    for (int j = i; j > 0 && array[j - 1]->lct < array[j]->lct; j--)
      std::swap(array[j - 1], array[j]);
  sum = 0;
  best = FD_SUP_L;
  for (int i = n - 1; i >= 0; i--) {
    sum += array[i]->dur;
    best = std::min(best, wide{array[i]->lct} - sum);
  }
  *lst = sweep_clamp(std::max(best, wide{FD_INF_L}));
}

int unary_filtering(VREnv *env, worker *w, task *tasks, int n, int nbtotal, int flags, Dvar diffvar,
                    diff_constraint *dc, int nbdiffs, long *lst, long *ect, size_mem *mem)
{
  *lst = FD_SUP_L;
  *ect = FD_INF_L;
  if (n <= 0)
    return 0;
  if (!(flags & DISCRETE_FIXED) || nbdiffs > 0)
    return unary_filtering_general(env, w, tasks, n, nbtotal, flags, diffvar, dc, nbdiffs, lst, ect, mem);

  /* The non-fixed tasks, the newest in the first slot; the fixed ones
     only give the bounds of the set. */
  long fixedmin = FD_SUP_L, fixedmax = FD_INF_L;
  task *slot[4] = {};
  int k = 0;
  for (int i = 0; i < n; i++) {
    task *t = &tasks[i];
    if (t->enable != 2) {
      /* an optional task has no fixed duration: the forms do not apply */
      k = 5;
      break;
    }
    if (is_fixed(t)) {
      fixedmin = std::min(fixedmin, t->est);
      fixedmax = std::max(fixedmax, t->lct);
      continue;
    }
    slot[3] = slot[2];
    slot[2] = slot[1];
    slot[1] = slot[0];
    slot[0] = t;
    k++;
  }

  int rc = 0;
  switch (k) {
  case 0:
    break;
  case 1:
    unary_lst_ect(slot, 1, lst, ect);
    break;
  case 2: {
    for (int i = 0; i < 2; i++)
      slot[i]->refresh(env, slot[i], w);
    TAGGED *const mark = w->numstack_top;
    rc = two_task_form(env, w, slot[0], slot[1]);
    if (rc < 2)
      rc |= two_task_form(env, w, slot[1], slot[0]);
    if (rc == 0)
      trim_numstack(env, w, mark);
    unary_lst_ect(slot, 2, lst, ect);
    break;
  }
  case 3:
    for (int i = 0; i < 3; i++)
      slot[i]->refresh(env, slot[i], w);
    rc = three_task_form(env, w, slot[0], slot[1], slot[2]);
    if (rc < 2)
      rc |= three_task_form(env, w, slot[1], slot[2], slot[0]);
    if (rc < 2)
      rc |= three_task_form(env, w, slot[2], slot[0], slot[1]);
    unary_lst_ect(slot, 3, lst, ect);
    break;
  case 4:
    for (int i = 0; i < 4; i++)
      slot[i]->refresh(env, slot[i], w);
    rc = four_task_form(env, w, slot[0], slot[1], slot[2], slot[3]);
    if (rc < 2)
      rc |= four_task_form(env, w, slot[1], slot[2], slot[3], slot[0]);
    if (rc < 2)
      rc |= four_task_form(env, w, slot[2], slot[3], slot[0], slot[1]);
    if (rc < 2)
      rc |= four_task_form(env, w, slot[3], slot[0], slot[1], slot[2]);
    unary_lst_ect(slot, 4, lst, ect);
    break;
  default:
    rc = unary_filtering_general(env, w, tasks, n, nbtotal, flags, diffvar, dc, nbdiffs, lst, ect, mem);
    break;
  }
  *lst = std::min(*lst, fixedmin);
  *ect = std::max(*ect, fixedmax);
  return rc;
}
