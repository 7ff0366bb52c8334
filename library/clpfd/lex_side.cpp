/* lex_side.cpp: the side constraints of lex_chain/2 (see lex_side.h).
 *
 * Repair.  The chain's bound vectors must meet the side constraints: a
 * vector found by the chain is moved, by the smallest lexicographic step
 * in its direction, to one that does (repair_among).  For among the step
 * is the counting repair (repair_atleast): too few entries in Set (or, by
 * symmetry on the complement, too many) are mended from the rightmost
 * position that can move so that the count can still be reached.  For
 * increasing it is a scan that steps back a position when the entries
 * cannot be completed to an increasing vector.
 *
 * Pruning.  After the chain has pruned a tuple between lb and ub, among
 * prunes with the bounds (prune_among_det) once the prefix is fixed; else
 * the two ways the tuple can follow its bounds (prefix of lb, prefix of
 * ub) are pruned apart on scratch copies and joined.  Increasing keeps
 * every position between its neighbours' bounds and above the smallest
 * value any vector at least lb can put there.
 *
 * Scratch copies of tuples and vectors live on the number stack of the
 * run.  Set is the among spec's FD set as read from the State this run;
 * nothing here outlives the run.
 */
#include "lex_side.h"

#include <algorithm>
#include <cstdint>

#include "globals.h"

using namespace lexc;

namespace {

/* The set a rule works with: Set itself or its complement. */
struct side_set {
  TAGGED s;
  bool neg;
  bool has(long v) const { return fd_member(MakeSmall_checked(v), s) != neg; }
};

inline std::int64_t iv_min(TAGGED l) { return fd_order(fd_interval_min(fd_first_interval(l))); }
inline std::int64_t iv_max(TAGGED l) { return fd_order(fd_interval_max(fd_first_interval(l))); }

/* Whether x's domain meets Set, and whether it has a value outside. */
void classify(dvar *x, TAGGED s, bool *any_in, bool *any_out)
{
  *any_in = *any_out = false;
  DVITER it;
  dviter_init(&it, x);
  while (!dviter_empty(&it)) {
    long a, b;
    dviter_next_interval_l(&it, &a, &b);
    std::int64_t covered = 0;
    for (TAGGED l = s; l != fd_empty_set; l = fd_rest(l)) {
      const std::int64_t lo = std::max<std::int64_t>(a, iv_min(l)), hi = std::min<std::int64_t>(b, iv_max(l));
      if (lo <= hi)
        covered += hi - lo + 1;
    }
    if (covered > 0)
      *any_in = true;
    if (covered < static_cast<std::int64_t>(b) - a + 1)
      *any_out = true;
  }
}

inline bool is_in(dvar *x, const side_set &f)
{
  bool in, out;
  classify(x, f.s, &in, &out);
  return f.neg ? !in : !out;
}

inline bool is_out(dvar *x, const side_set &f)
{
  bool in, out;
  classify(x, f.s, &in, &out);
  return f.neg ? !out : !in;
}

inline bool none(long v) { return v == NO_ABOVE || v == NO_BELOW; }

/* The first domain value of x strictly beyond from (up: above, else
   below) that is in f (want) or outside it (!want); NO_ABOVE / NO_BELOW
   when there is none.  Jumps over the stretches of Set that cannot
   qualify. */
long first_beyond(dvar *x, const side_set &f, long from, bool up, bool want)
{
  const bool want_s = want != f.neg; /* the answer lies in Set */
  long v = up ? next_above(x, from) : next_below(x, from);
  while (!none(v)) {
    if (fd_member(MakeSmall_checked(v), f.s) == want_s)
      return v;
    /* Jump to the end of the stretch of Set (or of its gap) holding v. */
    std::int64_t to = v;
    if (want_s) { /* v lies in a gap of Set: the next stretch */
      to = up ? std::int64_t{FD_ORDER_SUP} : std::int64_t{FD_ORDER_INF};
      for (TAGGED l = f.s; l != fd_empty_set; l = fd_rest(l)) {
        if (up && iv_min(l) > v) {
          to = iv_min(l) - 1;
          break;
        }
        if (!up && iv_max(l) < v)
          to = iv_max(l) + 1;
      }
      if (to == FD_ORDER_SUP || to == FD_ORDER_INF)
        return up ? NO_ABOVE : NO_BELOW;
    } else { /* v lies in a stretch of Set: past its end */
      for (TAGGED l = f.s; l != fd_empty_set; l = fd_rest(l))
        if (iv_min(l) <= v && v <= iv_max(l)) {
          to = up ? iv_max(l) : iv_min(l);
          break;
        }
      if (to >= FD_ORDER_SUP || to <= FD_ORDER_INF)
        return up ? NO_ABOVE : NO_BELOW;
    }
    v = up ? next_above(x, static_cast<long>(to)) : next_below(x, static_cast<long>(to));
  }
  return v;
}

/* The first value of x in (or outside) f from its start in direction up. */
inline long first_from_start(dvar *x, const side_set &f, bool up, bool want)
{
  return first_beyond(x, f, up ? static_cast<long>(dmin(x)) - 1 : static_cast<long>(dmax(x)) + 1, up, want);
}

int count_in(const std::int32_t *vec, int from, int to, const side_set &f)
{
  int n = 0;
  for (int k = from; k < to; k++)
    n += f.has(vec[k]) ? 1 : 0;
  return n;
}

/* ---- Repair ---- */

/* At least l and at most u entries of vec in f (countval of them are);
   0 unchanged, 1 changed, 2 impossible. */
int repair_atleast(lexc_data *d, long l, long u, long countval, const side_set &f, int ubp, std::int32_t *vec,
                   dvar *t)
{
  const int nv = d->nvars;
  const bool up = ubp == 0;
  long countvar = 0, before = countval;
  int pivot = -1;
  for (int i = nv - 1; i >= 0; i--) {
    dvar *x = &t[i];
    const bool out = is_out(x, f);
    if (!out)
      countvar++;
    if (f.has(vec[i]))
      before--;
    const bool can_move = up ? vec[i] < dmax(x) : vec[i] > dmin(x);
    if (countvar + before >= l && can_move) {
      if (countvar + before > l || out || !none(first_beyond(x, f, vec[i], up, true))) {
        pivot = i;
        break;
      }
    }
  }
  if (pivot < 0)
    return 2;
  int *after_in = d->stack; /* positions after j whose variable is in */
  int n = 0;
  for (int j = nv - 1; j >= pivot; j--) {
    after_in[j] = n;
    if (is_in(&t[j], f))
      n++;
  }
  long slack = countvar + before - l;
  countval = before;
  bool changed = false;
  for (int k = pivot; k < nv; k++) {
    dvar *x = &t[k];
    const bool out = is_out(x, f);
    long v;
    if (k == pivot) {
      v = (slack > 0 || out) ? (up ? next_above(x, vec[k]) : next_below(x, vec[k])) : first_beyond(x, f, vec[k], up, true);
    } else if (slack > 0 || out) {
      v = countval + after_in[k] >= u ? first_from_start(x, f, up, false) : NO_ABOVE;
      if (none(v))
        v = up ? dmin(x) : dmax(x);
    } else {
      v = first_from_start(x, f, up, true);
      if (none(v))
        v = up ? dmin(x) : dmax(x);
    }
    if (none(v))
      return 2;
    if (f.has(v))
      countval++;
    else if (!out)
      slack--;
    if (v != vec[k])
      changed = true;
    vec[k] = static_cast<std::int32_t>(v);
  }
  return changed ? 1 : 0;
}

/* min_l, max_l: the smallest and the largest increasing vectors of the
   domains; false when there is none. */
bool increasing_extremes(lexc_data *d, dvar *t)
{
  const int nv = d->nvars;
  std::int32_t *mn = d->min_l, *mx = d->max_l;
  long v = dmin(&t[0]);
  mn[0] = static_cast<std::int32_t>(v);
  for (int k = 1; k < nv; k++) {
    v = dmin(&t[k]) > v ? static_cast<long>(dmin(&t[k])) : next_above(&t[k], v);
    if (none(v))
      return false;
    mn[k] = static_cast<std::int32_t>(v);
  }
  v = dmax(&t[nv - 1]);
  mx[nv - 1] = static_cast<std::int32_t>(v);
  for (int k = nv - 2; k >= 0; k--) {
    v = dmax(&t[k]) < v ? static_cast<long>(dmax(&t[k])) : next_below(&t[k], v);
    if (none(v))
      return false;
    mx[k] = static_cast<std::int32_t>(v);
  }
  return true;
}

/* 0 unchanged, 1 changed, 2 impossible. */
int repair_increasing(lexc_data *d, int ubp, std::int32_t *vec, dvar *t)
{
  const int nv = d->nvars;
  if (!increasing_extremes(d, t))
    return 2;
  const std::int32_t *mn = d->min_l, *mx = d->max_l;
  bool changed = false;
  int i = 0;
  while (i < nv) {
    if (ubp) {
      if (i == 0) {
        if (vec[0] < mn[0])
          return 2;
        i++;
        continue;
      }
      if (vec[i] >= mn[i] && vec[i - 1] < vec[i]) {
        i++;
        continue;
      }
      const long v = next_below(&t[i - 1], vec[i - 1]);
      vec[i - 1] = none(v) ? INT32_MIN : static_cast<std::int32_t>(v);
      for (int k = i; k < nv; k++)
        vec[k] = mx[k];
      changed = true;
      i--;
    } else {
      if (i == 0) {
        if (vec[0] > mx[0])
          return 2;
        i++;
        continue;
      }
      if (vec[i - 1] >= vec[i]) {
        const long v = next_above(&t[i], vec[i - 1]);
        vec[i] = none(v) ? INT32_MAX : static_cast<std::int32_t>(v);
        for (int k = i + 1; k < nv; k++)
          vec[k] = mn[k];
        changed = true;
      }
      if (mx[i] >= vec[i]) {
        i++;
        continue;
      }
      const long v = next_above(&t[i - 1], vec[i - 1]);
      vec[i - 1] = none(v) ? INT32_MAX : static_cast<std::int32_t>(v);
      for (int k = i; k < nv; k++)
        vec[k] = mn[k];
      changed = true;
      i--;
    }
  }
  return changed ? 1 : 0;
}

/* ---- Pruning ---- */

/* Restricts x to f united with lo..hi (tagged bounds). */
int restrict_to(VREnv *env, worker *w, dvar *x, const side_set &f, TAGGED lo, TAGGED hi)
{
  TAGGED set;
  if (!f.neg)
    set = fd_union_interval(env, w, f.s, lo, hi);
  else
    set = fd_complement(env, w, fd_subtract_interval(env, w, f.s, lo, hi));
  return dvar_fix_set(env, x, set, w);
}

inline int restrict_to(VREnv *env, worker *w, dvar *x, const side_set &f)
{
  return dvar_fix_set(env, x, f.neg ? fd_complement(env, w, f.s) : f.s, w);
}

/* Restricts every undecided variable from position from on to f: -1 a
   domain became empty, 1 something changed, 0 nothing. */
int prune_among_force(VREnv *env, worker *w, lexc_data *d, int from, const side_set &f, dvar *t, int skip = -1)
{
  int changed = 0;
  for (int k = from; k < d->nvars; k++) {
    if (k == skip || is_in(&t[k], f) || is_out(&t[k], f))
      continue;
    const int r = restrict_to(env, w, &t[k], f);
    if (r < 0)
      return -1;
    if (r > 0)
      changed = 1;
  }
  return changed;
}

/* Among on tuple t with the vectors lbrow .. ubrow, positions before
   limit fixed (to lbrow's values, which ubrow shares).  -1 when a domain
   becomes empty. */
int prune_among_det(VREnv *env, worker *w, lexc_data *d, const std::int32_t *lbrow, const std::int32_t *ubrow,
                    int limit, dvar *t)
{
  const int nv = d->nvars;
  const side_set in_f{d->among_set, false}, out_f{d->among_set, true};
  long sum = 0, total = 0;
  for (int k = 0; k < limit; k++)
    (in_f.has(dmin(&t[k])) ? sum : total)++;
restart:
  long cin = 0, cout = 0;
  for (int k = limit; k < nv; k++) {
    if (is_in(&t[k], in_f))
      cin++;
    else if (is_out(&t[k], in_f))
      cout++;
  }
  if (cin + cout == nv - limit)
    return 0;
  if (total + cout == nv - d->least)
    return prune_among_force(env, w, d, limit, in_f, t) < 0 ? -1 : 0;
  if (d->most == sum + cin)
    return prune_among_force(env, w, d, limit, out_f, t) < 0 ? -1 : 0;
  const bool can_in = total + cout + 1 == nv - d->least;
  const bool can_out = d->most == sum + cin + 1;
  if (!can_in && !can_out)
    return 0;

  /* Rules 0 to 3. */
  for (int rule = 0; rule < 4; rule++) {
    const bool uses_in = rule == 0 || rule == 2;
    if (uses_in ? !can_in : !can_out)
      continue;
    const side_set &f = uses_in ? in_f : out_f;
    const bool upper = rule < 2; /* compare with ubrow by minima */
    const std::int32_t *row = upper ? ubrow : lbrow;
    int found = -1, stop = nv - 1;
    for (int i = limit; i + 1 < nv; i++) {
      dvar *x = &t[i];
      if (is_in(x, f) || is_out(x, f)) {
        if ((upper ? dmin(x) : dmax(x)) != row[i]) {
          stop = i;
          break;
        }
        continue;
      }
      const long e = first_from_start(x, f, upper, true);
      if (e == row[i])
        continue;
      stop = i;
      if (upper ? e > row[i] : e < row[i]) {
        found = i;
        const int r = prune_among_force(env, w, d, i + 1, f, t);
        if (r < 0)
          return -1;
        if (r > 0)
          goto restart;
      }
      break;
    }
    for (int k = limit; k <= stop; k++) {
      dvar *x = &t[k];
      if (is_in(x, f) || is_out(x, f))
        continue;
      const std::int64_t b = static_cast<std::int64_t>(row[k]) + (k < found ? (upper ? -1 : 1) : 0);
      const int r = upper ? restrict_to(env, w, x, f, atom_inf, fd_from_order(b))
                          : restrict_to(env, w, x, f, fd_from_order(b), atom_sup);
      if (r < 0)
        return -1;
      if (r > 0)
        goto restart;
    }
  }

  /* Rule 4: values strictly between ub's and lb's at limit + 1 need a value
     strictly between lb's and ub's at limit. */
  if (limit + 1 < nv && static_cast<std::int64_t>(ubrow[limit + 1]) + 1 < lbrow[limit + 1]) {
    dvar *x = &t[limit], *y = &t[limit + 1];
    if (!is_in(x, in_f) && !is_out(x, in_f) && !is_in(y, in_f) && !is_out(y, in_f)) {
      for (int pass = 0; pass < 2; pass++) {
        if (pass == 0 ? !can_in : !can_out)
          continue;
        const side_set &f = pass == 0 ? in_f : out_f;
        /* x's values in f, found stretch by stretch (value by value the
           walk would take as many steps as x is wide); the bounds'
           values at limit do not count. */
        long v = first_from_start(x, f, true, true);
        while (!none(v) && (v == lbrow[limit] || v == ubrow[limit]))
          v = first_beyond(x, f, v, true, true);
        if (!none(v))
          continue;
        /* Remove the other set's values strictly between there. */
        const TAGGED between = fd_interval(env, w, MakeSmall_checked(ubrow[limit + 1] + 1), MakeSmall_checked(lbrow[limit + 1] - 1));
        const TAGGED s_part = fd_intersection(env, w, d->among_set, between);
        const TAGGED drop = f.neg ? s_part : fd_subtract(env, w, between, s_part);
        const int r = dvar_prune_set(env, y, drop, w);
        if (r < 0)
          return -1;
        if (r > 0)
          goto restart;
      }
    }
  }

  /* Forcing: when the one variable that may still leave f cannot be any
     but the last undecided one, that one too must take f. */
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 0 ? !can_in : !can_out)
      continue;
    const side_set &f = pass == 0 ? in_f : out_f;
    int last = -1;
    for (int k = nv - 1; k >= limit && last < 0; k--)
      if (!is_in(&t[k], in_f) && !is_out(&t[k], in_f))
        last = k;
    if (last < 0)
      continue;
    auto *copy = static_cast<dvar *>(fd_temp_alloc(env, w, static_cast<std::size_t>(nv) * sizeof(dvar)));
    auto *vec = static_cast<std::int32_t *>(fd_temp_alloc(env, w, static_cast<std::size_t>(nv) * sizeof(std::int32_t)));
    bool feasible = true;
    for (int k = 0; k < nv && feasible; k++) {
      dvar_assign(env, &copy[k], &t[k], w);
      if (k < limit)
        feasible = dvar_fix_interval_t(&copy[k], MakeSmall_checked(lbrow[k]), MakeSmall_checked(lbrow[k])) >= 0;
      else if (k != last && !is_in(&t[k], in_f) && !is_out(&t[k], in_f))
        feasible = restrict_to(env, w, &copy[k], f) >= 0;
    }
    if (feasible) {
      const int r = adjust_vector_up(d, 0, d->flags & LEX_INCREASING, lbrow, vec, copy);
      if (r < 0) {
        feasible = false;
      } else {
        for (int k = 0; k < nv; k++)
          if (vec[k] != ubrow[k]) {
            feasible = vec[k] < ubrow[k];
            break;
          }
      }
    }
    if (!feasible) {
      const int r = restrict_to(env, w, &t[last], f);
      if (r < 0)
        return -1;
      if (r > 0)
        goto restart;
    }
  }
  return 0;
}

/* One of the two ways tuple t can follow its bounds, on the scratch copy
   c: prefix fixed to row (lb for the lower way, ub for the upper one), the
   position at limit (and the next ones while fixed) on the far side of
   row, the other bound found by a repair, then prune_among_det.  False
   when this way holds no vector. */
bool prune_way(VREnv *env, worker *w, lexc_data *d, dvar *t, dvar *c, const std::int32_t *row, int limit, bool lower)
{
  const int nv = d->nvars;
  auto *vec = static_cast<std::int32_t *>(fd_temp_alloc(env, w, static_cast<std::size_t>(nv) * sizeof(std::int32_t)));
  for (int k = 0; k < nv; k++)
    dvar_assign(env, &c[k], &t[k], w);
  for (int k = 0; k < limit; k++) {
    if (dvar_fix_interval_t(&c[k], MakeSmall_checked(row[k]), MakeSmall_checked(row[k])) < 0)
      return false;
    vec[k] = row[k];
  }
  int k = limit;
  for (; k < nv; k++) {
    const int r = lower ? dvar_fix_interval_t(&c[k], MakeSmall_checked(row[k]), atom_sup)
                        : dvar_fix_interval_t(&c[k], atom_inf, MakeSmall_checked(row[k]));
    if (r < 0)
      return false;
    if (c[k].min != c[k].max)
      break;
  }
  const int free_from = k; /* the first position left free, or nv */
  for (int j = limit; j < nv; j++)
    vec[j] = lower ? dmax(&c[j]) : dmin(&c[j]);
  if (!repair_among(d, d->flags & (LEX_AMONG | LEX_INCREASING), lower ? 1 : 0, vec, c))
    return false;
  const int r = lower ? prune_among_det(env, w, d, row, vec, free_from, c) : prune_among_det(env, w, d, vec, row, free_from, c);
  return r >= 0;
}

int prune_among(VREnv *env, worker *w, lexc_data *d, dvar *t, const std::int32_t *lb, const std::int32_t *ub, int limit)
{
  const int nv = d->nvars;
  int l = 0;
  while (l < nv && t[l].min == t[l].max)
    l++;
  if (l >= limit)
    return prune_among_det(env, w, d, lb, ub, l, t);
  if (limit >= nv)
    return 0;
  auto *a = static_cast<dvar *>(fd_temp_alloc(env, w, 2 * static_cast<std::size_t>(nv) * sizeof(dvar)));
  dvar *b = a + nv;
  const bool has_a = prune_way(env, w, d, t, a, lb, limit, true);
  const bool has_b = prune_way(env, w, d, t, b, ub, limit, false);
  for (int k = limit; k < nv; k++) {
    TAGGED set = fd_empty_set;
    if (has_a)
      set = dvar_set(env, &a[k], w);
    if (has_b)
      set = fd_union(env, w, set, dvar_set(env, &b[k], w));
    if (dvar_fix_set(env, &t[k], set, w) < 0)
      return -1;
  }
  return 0;
}

/* -1 empty, 1 changed, 0 nothing. */
int prune_increasing(lexc_data *d, dvar *t, const std::int32_t *lb)
{
  const int nv = d->nvars;
  int changed = 0;
  auto note = [&](int r) {
    if (r > 0)
      changed = 1;
    return r >= 0;
  };
  for (int k = nv - 2; k >= 0; k--)
    if (!note(dvar_fix_interval_t(&t[k], atom_inf, fd_from_order(static_cast<std::int64_t>(dmax(&t[k + 1])) - 1))))
      return -1;
  for (int k = 1; k < nv; k++)
    if (!note(dvar_fix_interval_t(&t[k], fd_from_order(static_cast<std::int64_t>(dmin(&t[k - 1])) + 1), atom_sup)))
      return -1;
  /* c: the smallest value each position takes in a vector at least lb. */
  std::int32_t *c = d->min_l;
  for (int j = 0; j < nv; j++)
    c[j] = lb[j];
  for (int k = 0; k + 1 < nv; k++) {
    if (t[k].min == t[k].max)
      continue;
    for (int j = 0; j < k; j++)
      c[j] = std::min(c[j], dmin(&t[j]));
    long v = next_above(&t[k], dmin(&t[k]));
    for (int j = k; j < nv && !none(v); j++) {
      c[j] = std::min(c[j], static_cast<std::int32_t>(v));
      if (j + 1 < nv)
        v = next_above(&t[j + 1], v);
    }
  }
  for (int k = nv - 1; k >= 1; k--)
    if (!note(dvar_fix_interval_t(&t[k], MakeSmall_checked(c[k]), atom_sup)))
      return -1;
  return changed;
}

} // namespace

namespace lexc {

bool repair_among(lexc_data *d, int side, int ubp, std::int32_t *vec, dvar *t)
{
  const int nv = d->nvars;
  const bool both = (side & LEX_AMONG) && (side & LEX_INCREASING);
  for (;;) {
    bool changed = false;
    if (side & LEX_AMONG) {
      const side_set in_f{d->among_set, false}, out_f{d->among_set, true};
      const long count = count_in(vec, 0, nv, in_f);
      int r = 0;
      if (count < d->least)
        r = repair_atleast(d, d->least, d->most, count, in_f, ubp, vec, t);
      else if (count > d->most)
        r = repair_atleast(d, nv - d->most, nv - d->least, nv - count, out_f, ubp, vec, t);
      if (r == 2)
        return false;
      changed = r == 1;
    }
    if (side & LEX_INCREASING) {
      const int r = repair_increasing(d, ubp, vec, t);
      if (r == 2)
        return false;
      changed = changed || r == 1;
    }
    if (!(changed && both))
      return true;
  }
}

int prune_side(VREnv *env, worker *w, lexc_data *d, dvar *t, const std::int32_t *lb, const std::int32_t *ub,
               int limit)
{
  const bool both = (d->flags & LEX_AMONG) && (d->flags & LEX_INCREASING);
  for (;;) {
    if ((d->flags & LEX_AMONG) && prune_among(env, w, d, t, lb, ub, limit) < 0)
      return -1;
    int r = 0;
    if (d->flags & LEX_INCREASING) {
      r = prune_increasing(d, t, lb);
      if (r < 0)
        return -1;
    }
    if (!(r > 0 && both))
      return 0;
  }
}

bool entailed_among(VREnv *, worker *, lexc_data *d, dvar *t)
{
  const int nv = d->nvars;
  if (d->flags & LEX_AMONG) {
    const side_set in_f{d->among_set, false};
    long in = 0, out = 0;
    for (int k = 0; k < nv; k++) {
      if (is_in(&t[k], in_f))
        in++;
      else if (is_out(&t[k], in_f))
        out++;
    }
    if (in < d->least || nv - out > d->most)
      return false;
  }
  if (d->flags & LEX_INCREASING)
    for (int k = 0; k + 1 < nv; k++)
      if (dmax(&t[k]) >= dmin(&t[k + 1]))
        return false;
  return true;
}

bool prunable_among(VREnv *, worker *, lexc_data *d, int i, dvar *t)
{
  const int nv = d->nvars;
  if (d->flags & LEX_AMONG) {
    int l = 0;
    while (l < nv && t[l].min == t[l].max)
      l++;
    if (l < d->limit[i])
      return true;
    /* Counted over the whole tuple (at least what the suffix alone gives):
       queueing too often costs a run, too rarely a pruning. */
    const side_set in_f{d->among_set, false};
    long in = 0, out = 0;
    for (int k = 0; k < nv; k++) {
      if (is_in(&t[k], in_f))
        in++;
      else if (is_out(&t[k], in_f))
        out++;
    }
    if (out >= nv - d->least - 1 || in >= d->most - 1)
      return true;
  }
  if (d->flags & LEX_INCREASING)
    for (int k = 0; k + 1 < nv; k++)
      if (dmin(&t[k]) >= dmin(&t[k + 1]) || dmax(&t[k]) >= dmax(&t[k + 1]))
        return true;
  return false;
}

} // namespace lexc
