/* knapsack.cpp: the knapsack reasoning on time columns, the last stage of
 * the slack filtering (see discrete.h, "Knapsack reasoning on time
 * columns").
 *
 * At a border b the left column [b-1, b) and the right column [b, b+1)
 * are filled by the tasks that cover them: a task starting at b fills the
 * right one, a task ending at b the left one, a task crossing b both.  The
 * free area of the horizon adds up to the slack S, so each column (and the
 * pair) loses at most S less what the stretches before and after must
 * lose, and at most what the steps of the profile holding it may lose.  A
 * depth-first search over the choices of the tasks that still have more
 * than one finds the choices that take part in some filling within those
 * bounds and within the capacity; every other choice is removed.
 *
 * Soundness rests on the search being exact: a state (next candidate,
 * overload flags, both columns' fill) has one answer, the per-border memo
 * `cache` is a cache of those answers compared on the whole state, and a
 * branch is left out only once its answer is known (after a success, when
 * every later candidate is already supported in every choice).  The
 * owner's memo across calls is keyed by the three slacks and the support
 * words' choices and overload marks, which with the owner's fixed tasks
 * and capacity decide the answer.
 *
 * Overload sets.  A task that cannot start at b or later (lst < b) and
 * covers b-1 in every placement (b <= ect) either crosses b or ends at b,
 * and then it covers [b - dur, lst) beside its compulsory part: when those
 * rectangles of a set of such tasks overload the compulsory-part profile,
 * at least one of them crosses.  On the right, a task that cannot end
 * before b (b < ect) crosses b or starts at some s in b..lst, and then
 * covers [max(lst, ect), b + dur) beside its compulsory part (s <= lst,
 * s + dur >= b + dur); likewise at least one of an overloading set of them
 * crosses.
 *
 * Only the required tasks take part (as everywhere in the slack
 * filtering); the others have support word 0 and are never pruned here.
 * Fills, sums of heights and the slacks are 64-bit: the sum of the
 * candidates' heights passes 2^31 with ordinary capacities.  The arrays of
 * a run are one fd_malloc'd block (the scratch record given to the slack
 * filtering holds its own block meanwhile), freed before the driver
 * returns; the profile's cells go back to the pool.
 *
 * Caller: slack_filtering (slack.cpp), last stage, when the flags ask for
 * knapsack reasoning, the owner gives a memo, nothing was pruned before and
 * S < 2 x capacity.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "discrete.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "profile.h"

namespace {

using wide = std::int64_t;

/* The memo's largest size.  Asked for limit x n x sqrt(limit) buckets,
   50 tasks under a capacity of 10^4 would take 5 x 10^7 (and the product
   overflows 32 bits beyond); as a cache, 65536 buckets hold the states of
   any search this stage can afford. */
constexpr double MAX_BUCKETS = 65536;

inline bool required(const task *t) { return t->enable == 2 && t->dur > 0 && t->res > 0; }

/* Whether t has a start in lo..hi (its window cut to the start set, 0 for
   a start domain without holes). */
bool has_start(const task *t, TAGGED set, wide lo, wide hi)
{
  lo = std::max<wide>(lo, t->est);
  hi = std::min<wide>(hi, task_lst(t));
  if (hi < lo)
    return false;
  return set == 0 || intersects_interval(set, static_cast<long>(lo), static_cast<long>(hi));
}

/* t's choices at border b. */
int choices(const task *t, TAGGED set, wide b)
{
  const wide dur = t->dur;
  int c = 0;
  if (has_start(t, set, b, b))
    c |= KS_START;
  if (has_start(t, set, b - dur, b - dur))
    c |= KS_END;
  if (dur > 1 && t->est < b && b - dur < task_lst(t) && has_start(t, set, b - dur + 1, b - 1))
    c |= KS_CROSS;
  /* from the bounds only: a start too many is no harm */
  if (t->est < b - dur || b < task_lst(t))
    c |= KS_AVOID;
  return c;
}

inline int possible(long word) { return static_cast<int>(word >> 8) & 15; }
inline int supported(long word) { return static_cast<int>(word) & 15; }

/* est raised to lo and lctmax lowered to hi where tighter, then the
   bound-update rule when anything moved. */
int narrow(VREnv *env, task *t, wide lo, wide hi)
{
  bool moved = false;
  if (lo > t->est) {
    t->est = sweep_clamp(lo);
    moved = true;
  }
  if (hi < t->lctmax) {
    t->lctmax = sweep_clamp(hi);
    moved = true;
  }
  return moved ? task_bound_update(env, t) : 0;
}

inline int remove(VREnv *env, worker *w, task *t, wide lo, wide hi)
{
  if (hi < lo)
    return 0;
  return unary_prune_interval(env, w, t, sweep_clamp(lo), sweep_clamp(hi));
}

/* Prunes the tasks (all of the run, or the candidates) from their support
   words, stopping at a failure. */
int prune_all(knapsack_data *kd, long b, bool from_array)
{
  slack_data *sd = kd->sd;
  unary_data *pdata = sd->pdata;
  int rc = 0;
  if (from_array) {
    for (int i = 0; i < pdata->nbtasks && rc < 2; i++)
      if (required(&pdata->tasks[i]))
        rc |= prune_from_support(sd->env, sd->w, &pdata->tasks[i], static_cast<int>(kd->support[i]), b);
  } else {
    for (int k = 0; k < kd->nbcand && rc < 2; k++)
      rc |= prune_from_support(sd->env, sd->w, kd->cand[k], kd->cand[k]->support, b);
  }
  return rc;
}

/* The owner's memo, op 1 or 2, on the support array. */
int owner_memo(knapsack_data *kd, int op)
{
  return kd->hasher(kd->sd->env, op, kd->support, kd->sd->pdata->nbtasks, sweep_clamp(kd->lslack),
                    sweep_clamp(kd->rslack), sweep_clamp(kd->sslack));
}

/* The overload set of one side: the candidates meeting `member`, in
   order, added to the profile (each its rectangle [lo, hi) at its height)
   until it passes the capacity; their number then, else 0.  The
   rectangles are taken away again. */
template <typename Member, typename Rect>
int overload_set(knapsack_data *kd, task **set, Member member, Rect rect)
{
  slack_data *sd = kd->sd;
  int m = 0;
  bool over = false;
  for (int k = 0; k < kd->nbcand && !over; k++) {
    task *t = kd->cand[k];
    if (!member(t))
      continue;
    wide lo, hi;
    rect(t, &lo, &hi);
    set[m++] = t;
    if (lo < hi) {
      kd->prof = fd_profile_update(sd->env, sd->w, kd->prof, sweep_clamp(lo), sweep_clamp(hi), t->res);
      over = !fd_profile_at_most(kd->prof, static_cast<long>(sd->cap));
    }
  }
  for (int k = 0; k < m; k++) {
    wide lo, hi;
    rect(set[k], &lo, &hi);
    if (lo < hi)
      kd->prof = fd_profile_update(sd->env, sd->w, kd->prof, sweep_clamp(lo), sweep_clamp(hi), -set[k]->res);
  }
  return over ? m : 0;
}

} // namespace

int knapsack_hashsize(std::int64_t limit, int n)
{
  const double want = static_cast<double>(limit) * n * std::sqrt(static_cast<double>(std::max<wide>(limit, 0)));
  if (!(want >= 1))
    return 1;
  return want >= MAX_BUCKETS ? static_cast<int>(MAX_BUCKETS) : static_cast<int>(want);
}

int prune_from_support(VREnv *env, worker *w, task *t, int support, long border)
{
  const int P = (support >> 8) & 15, S = support & 15;
  if (S == P)
    return 0;
  const wide b = border, dur = t->dur;
  int rc;
  switch (S) {
  case 1:
    return narrow(env, t, b, b + dur);
  case 2:
    return narrow(env, t, b - dur, b);
  case 3:
    rc = narrow(env, t, b - dur, b + dur);
    if (rc < 2 && (P & KS_CROSS))
      rc |= remove(env, w, t, b - dur + 1, b - 1);
    return rc;
  case 4:
    return narrow(env, t, b - dur + 1, b + dur - 1);
  case 5:
    return narrow(env, t, b - dur + 1, b + dur);
  case 6:
    return narrow(env, t, b - dur, b + dur - 1);
  case 7:
    return narrow(env, t, b - dur, b + dur);
  case 8:
    return remove(env, w, t, b - dur, b);
  case 9:
    return remove(env, w, t, b - dur, b - 1);
  case 10:
    return remove(env, w, t, b - dur + 1, b);
  case 11:
    return remove(env, w, t, b - dur + 1, b - 1);
  case 12:
    rc = remove(env, w, t, b, b);
    if (rc < 2)
      rc |= remove(env, w, t, b - dur, b - dur);
    return rc;
  case 13:
    return remove(env, w, t, b - dur, b - dur);
  case 14:
    return remove(env, w, t, b, b);
  default: /* 0: nothing found (the search failed first), 15: all */
    return 0;
  }
}

bool knapsack_column_eval(knapsack_data *kd, int next, int satl, int satr, std::int64_t sofarl, std::int64_t sofarr)
{
  const wide limit = kd->sd->cap;
  if (sofarl > limit || sofarr > limit)
    return false;
  const wide needl = limit - kd->lslack, needr = limit - kd->rslack, needs = 2 * limit - kd->sslack;
  if (next == kd->nbcand)
    return satl && satr && sofarl >= needl && sofarr >= needr && sofarl + sofarr >= needs;
  const wide rest = kd->sumres[next];
  if (sofarl + rest < needl || sofarr + rest < needr || sofarl + sofarr + 2 * rest < needs)
    return false;

  /* Both fills are within 0..limit here, so fit the bucket's words. */
  const std::uint32_t l = static_cast<std::uint32_t>(sofarl), r = static_cast<std::uint32_t>(sofarr);
  const std::uint32_t nextlr = 8u * static_cast<std::uint32_t>(next) + 4u * (satl != 0) + 2u * (satr != 0);
  const std::uint32_t index =
      ((l ^ r ^ nextlr) + ((l ^ r) + 128u * r) * 128u + 4096u) % static_cast<std::uint32_t>(kd->hashsize);
  bucket *bk = &kd->cache[index];
  if (bk->stamp == kd->stamp && (static_cast<std::uint32_t>(bk->nextlr) | 1u) == (nextlr | 1u) &&
      bk->sofarl == static_cast<long>(sofarl) && bk->sofarr == static_cast<long>(sofarr))
    return (bk->nextlr & 1) != 0;

  task *t = kd->cand[next];
  const int P = possible(t->support);
  const wide res = t->res;
  bool ok = false;
  /* after a success, another choice only matters while some candidate
     from here on still lacks a supported choice */
  auto worth = [&](int c) { return (P & c) && (!ok || next < kd->nbrelevant); };
  if (worth(KS_CROSS)) {
    const int nl = satl || (t->support & 0x40), nr = satr || (t->support & 0x10);
    if (knapsack_column_eval(kd, next + 1, nl, nr, sofarl + res, sofarr + res)) {
      t->support |= KS_CROSS;
      ok = true;
    }
  }
  if (worth(KS_START) && knapsack_column_eval(kd, next + 1, satl, satr, sofarl, sofarr + res)) {
    t->support |= KS_START;
    ok = true;
  }
  if (worth(KS_END) && knapsack_column_eval(kd, next + 1, satl, satr, sofarl + res, sofarr)) {
    t->support |= KS_END;
    ok = true;
  }
  if (worth(KS_AVOID) && knapsack_column_eval(kd, next + 1, satl, satr, sofarl, sofarr)) {
    t->support |= KS_AVOID;
    ok = true;
  }
  if (next + 1 == kd->nbrelevant)
    while (kd->nbrelevant > 0 && supported(kd->cand[kd->nbrelevant - 1]->support) ==
                                     possible(kd->cand[kd->nbrelevant - 1]->support))
      kd->nbrelevant--;

  /* the deeper searches may have taken the bucket over */
  bk->stamp = kd->stamp;
  bk->nextlr = static_cast<long>(nextlr | (ok ? 1u : 0u));
  bk->sofarl = static_cast<long>(sofarl);
  bk->sofarr = static_cast<long>(sofarr);
  return ok;
}

int knapsack_column_main(knapsack_data *kd, int s, long border)
{
  slack_data *sd = kd->sd;
  VREnv *env = sd->env;
  unary_data *pdata = sd->pdata;
  const int n = pdata->nbtasks;
  const wide b = border, est = sd->est0, lct = sd->lct0, S = sd->slack, limit = sd->cap;

  /* 1. The slacks: S less the least loss of the stretches beside the
     columns (filled at full height), and within the losses of the steps
     holding the columns. */
  auto m = [&](wide len) { return get_minloss(env, sd->lh, len, 0, S, limit, S, 1); };
  const wide a = m(b - 1 - est), bl = m(b - est), c = m(lct - b), d = m(lct - b - 1);
  kd->lslack = S - a - c;
  kd->rslack = S - bl - d;
  kd->sslack = S - a - d;
  if (s > 0 && b == sd->date[s]) {
    kd->lslack = std::min(kd->lslack, sd->maxloss[s - 1]);
    kd->rslack = std::min(kd->rslack, sd->maxloss[s]);
    kd->sslack = std::min({kd->sslack, sd->maxloss[s - 1] + sd->maxloss[s],
                           sd->minloss[s - 1] + sd->minloss[s] + sd->resslack});
  } else {
    kd->lslack = std::min(kd->lslack, sd->maxloss[s]);
    kd->rslack = std::min(kd->rslack, sd->maxloss[s]);
    kd->sslack = std::min(kd->sslack, sd->maxloss[s]);
  }

  /* 2. Each task's choices, in both bytes (all supported so far). */
  kd->stamp++;
  for (int i = 0; i < n; i++) {
    task *t = &pdata->tasks[i];
    const int cls = required(t) ? choices(t, sd->starts[i], b) : 0;
    t->support = cls * 257;
    kd->support[i] = t->support;
  }

  /* 3. */
  if (kd->hasher != nullptr && owner_memo(kd, 1))
    return prune_all(kd, border, true);

  /* 4. The tasks with one choice fill the columns; the others are the
     candidates, tallest first. */
  wide sofarl = 0, sofarr = 0;
  kd->nbcand = 0;
  for (int i = 0; i < n; i++) {
    task *t = &pdata->tasks[i];
    if (!required(t))
      continue;
    switch (possible(t->support)) {
    case KS_START:
      sofarr += t->res;
      break;
    case KS_END:
      sofarl += t->res;
      break;
    case KS_CROSS:
      sofarl += t->res;
      sofarr += t->res;
      break;
    case KS_AVOID:
      break;
    default:
      t->support &= 0xFFF0;
      kd->cand[kd->nbcand++] = t;
      break;
    }
  }
  fd_qsort(kd->cand, kd->nbcand, [](const task *x, const task *y) {
    if (x->res != y->res)
      return x->res > y->res ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : 0;
  });
  kd->sumres[kd->nbcand] = 0;
  for (int k = kd->nbcand - 1; k >= 0; k--)
    kd->sumres[k] = kd->sumres[k + 1] + kd->cand[k]->res;

  /* 5. The overload sets (see the head of the file): each task with the
     rectangle it covers beside its compulsory part unless it crosses b. */
  kd->nbl = overload_set(
      kd, kd->knapsackl,
      [&](const task *t) {
        return task_lst(t) < b && b <= task_ect(t) && b < t->est + 2 * wide{t->dur} && b < t->lct;
      },
      [&](const task *t, wide *lo, wide *hi) {
        *lo = b - t->dur;
        *hi = std::min(task_lst(t), task_ect(t));
      });
  kd->nbr = overload_set(
      kd, kd->knapsackr,
      [&](const task *t) {
        return b < task_ect(t) && b <= task_lst(t) && task_lst(t) - t->dur < b && t->est < b;
      },
      [&](const task *t, wide *lo, wide *hi) {
        *lo = std::max(task_lst(t), task_ect(t));
        *hi = b + t->dur;
      });
  for (int k = 0; k < kd->nbl; k++)
    kd->knapsackl[k]->support |= k == kd->nbl - 1 ? 0xC0C0 : 0x4040;
  for (int k = 0; k < kd->nbr; k++)
    kd->knapsackr[k]->support |= k == kd->nbr - 1 ? 0x3030 : 0x1010;

  /* 6. Filled already, and no way to overfill them. */
  if (sofarl >= limit - kd->lslack && sofarr >= limit - kd->rslack && sofarl + sofarr >= 2 * limit - kd->sslack &&
      sofarl + sofarr + 2 * kd->sumres[0] <= 2 * limit)
    return 0;

  /* 7. */
  if ((kd->nbl > 0 || kd->nbr > 0) && kd->hasher != nullptr) {
    for (int i = 0; i < n; i++)
      kd->support[i] = pdata->tasks[i].support;
    if (owner_memo(kd, 1))
      return prune_all(kd, border, true);
  }

  /* 8. */
  kd->nbrelevant = kd->nbcand;
  if (!knapsack_column_eval(kd, 0, kd->nbl == 0, kd->nbr == 0, sofarl, sofarr))
    return 2;

  /* 9. */
  const int rc = prune_all(kd, border, false);
  if (rc < 2 && kd->hasher != nullptr) {
    for (int i = 0; i < n; i++)
      kd->support[i] = pdata->tasks[i].support;
    owner_memo(kd, 2);
  }
  return rc;
}

int knapsack_filtering(slack_data *sd, dp_hash_method *hasher)
{
  VREnv *env = sd->env;
  const int n = sd->pdata->nbtasks;
  const std::size_t un = static_cast<std::size_t>(std::max(n, 0));
  knapsack_data kd{};
  kd.sd = sd;
  kd.hasher = hasher;
  kd.hashsize = knapsack_hashsize(sd->cap, n);

  /* One block: the buckets, the sums, then the words and the three lists
     of tasks (alignment descending). */
  const std::size_t bytes = static_cast<std::size_t>(kd.hashsize) * sizeof(bucket) + (un + 1) * sizeof(wide) +
                            un * sizeof(long) + 3 * un * sizeof(task *);
  char *block = static_cast<char *>(fd_malloc(env, bytes));
  kd.cache = reinterpret_cast<bucket *>(block);
  kd.sumres = reinterpret_cast<wide *>(kd.cache + kd.hashsize);
  kd.support = reinterpret_cast<long *>(kd.sumres + un + 1);
  kd.cand = reinterpret_cast<task **>(kd.support + un);
  kd.knapsackl = kd.cand + un;
  kd.knapsackr = kd.knapsackl + un;
  for (int k = 0; k < kd.hashsize; k++)
    kd.cache[k].stamp = 0;
  kd.stamp = 0;

  kd.prof = fd_empty_profile();
  for (int k = 0; k < sd->nsteps; k++)
    if (sd->height[k] != 0 && sd->date[k] < sd->date[k + 1])
      kd.prof = fd_profile_update(env, sd->w, kd.prof, sd->date[k], sd->date[k + 1], sd->height[k]);

  /* The borders, from the end of the horizon down: where some task can
     start or end at the earliest or the latest, and at both ends of every
     step: at most 4n + 2 x steps of them.  Each border's pruning is sound
     on its own, so one left out only loses what it would have removed.
     Walking every unit of the horizon instead makes the cost grow with
     the coordinates' size (minutes on ordinary domains of 10^7). */
  std::vector<wide> borders;
  borders.reserve(4 * un + 2 * static_cast<std::size_t>(sd->nsteps));
  for (int i = 0; i < n; i++) {
    const task &t = sd->pdata->tasks[i];
    for (wide b : {wide{t.est}, wide{t.est} + t.dur, wide{t.lctmax} - t.dur, wide{t.lctmax}})
      borders.push_back(b);
  }
  for (int k = 0; k < sd->nsteps; k++) {
    borders.push_back(sd->date[k]);
    borders.push_back(wide{sd->date[k + 1]} - 1);
  }
  std::sort(borders.begin(), borders.end(), std::greater<wide>());
  borders.erase(std::unique(borders.begin(), borders.end()), borders.end());
  int rc = 0;
  int s = sd->nsteps - 1;
  for (const wide b : borders) {
    if (rc >= 2 || b <= sd->est0)
      break;
    while (s >= 0 && b < sd->date[s])
      s--;
    if (s < 0)
      break;
    if (b < wide{sd->date[s + 1]})
      rc |= knapsack_column_main(&kd, s, static_cast<long>(b));
  }

  fd_profile_dispose(env, kd.prof);
  env->dispatch_API_VOSTREL_H->pVR_free(block);
  return rc;
}
