/* symmcum_intervals.cpp: the energy reasoning of cumulatives over time
 * intervals, run with task_intervals(true) whenever the run's queue has
 * run empty (see symmcum.h).
 *
 * For the points low..up-1 and a set S of machines: on a machine m of
 * capacity c, the heights of the tasks on m summed over the points they
 * cover there is the load of m summed over the points some task covers,
 * each of which keeps the bound; so under bound upper that sum is at most
 * c times the number of covered points, under bound lower at least.  The
 * number of covered points lies between the greatest least share of a
 * task fixed on m and the candidates' summed greatest shares (and the
 * interval's length); taking the end that makes c x L loosest gives, over
 * S, the energy A the machines allow (upper) or require (lower).  Every
 * task that may cover a point of the interval on a machine of S (a
 * candidate) contributes its own bound: a task that helps (upper h =< 0,
 * lower h >= 0, h its least height under upper, its greatest under
 * lower) at most h times its greatest share, one that harms at least h
 * times its least share when it is surely on S, else 0.  T, their sum,
 * bounds the summed heights of every solution from the bound's bad side.
 *
 * So: T beyond A fails.  With Ti the others' part and s = |Ti - A|:
 * - a task that harms, surely on S, covers fewer than f = s / |h| + 1
 *   points of the interval (those placements of O, E and D go), and with
 *   a least share l > 0 its height stays within s / l of zero;
 * - a task that harms and may be off S leaves S when even its least share
 *   there breaks the bound;
 * - a task that helps, when the others alone break the bound, must run on
 *   S and cover at least f = ceil(s / |h|) points, with a height of at
 *   least ceil(s / i) in size, i its greatest share (none: fail).
 *
 * Arithmetic: energies, sums and slacks are 64-bit and checked; an
 * interval whose sums would pass 64 bits is skipped (no pruning, no
 * failure).  Bounds go back through the pruning operations, which
 * saturate at inf and sup.
 *
 * The arrays of an interval are carved from the block's scratch buffer,
 * like the sweep's.
 *
 * Callers: symmcum.cpp (the run's loop over the queue).
 */
#include <algorithm>

#include "fdsets.h"
#include "symmcum.h"

namespace {

inline std::int64_t lo_of(const dvar &v) { return sc_ord(v.min); }
inline std::int64_t hi_of(const dvar &v) { return sc_ord(v.max); }

inline bool add_ok(std::int64_t a, std::int64_t b, std::int64_t *r) { return !__builtin_add_overflow(a, b, r); }
inline bool sub_ok(std::int64_t a, std::int64_t b, std::int64_t *r) { return !__builtin_sub_overflow(a, b, r); }
inline bool mul_ok(std::int64_t a, std::int64_t b, std::int64_t *r) { return !__builtin_mul_overflow(a, b, r); }

/* a / b rounded up, for a >= 0 and b > 0. */
inline std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

/* The interval's arrays: per task those indexed by task, per active task
   the candidates, per machine the least shares. */
void ti_alloc(symmcum_data *d, int nactive)
{
  const std::size_t n = static_cast<std::size_t>(d->ntasks), m = static_cast<std::size_t>(d->nmachines);
  const std::size_t k = static_cast<std::size_t>(nactive);
  const std::size_t bytes = (3 * n + m) * sizeof(std::int64_t) + 3 * n * sizeof(long) + k * sizeof(int) + 2 * n + 8;
  char *p = static_cast<char *>(fd_perm_alloc2(d->vrenv, bytes, &d->scratch));
  d->contribution = sc_carve<std::int64_t>(&p, n);
  d->min_length_inter = sc_carve<std::int64_t>(&p, n);
  d->max_length_inter = sc_carve<std::int64_t>(&p, n);
  d->max_min_length_inter = sc_carve<std::int64_t>(&p, m);
  d->hcontribution = sc_carve<long>(&p, n);
  d->win_lo = sc_carve<long>(&p, n);
  d->win_hi = sc_carve<long>(&p, n);
  d->filtered = sc_carve<int>(&p, k);
  d->try_to_prune = sc_carve<char>(&p, n);
  d->include_in_machines = sc_carve<char>(&p, n);
  d->nfiltered = 0;
  d->sum_max_length_inter = 0;
  std::fill(d->max_min_length_inter, d->max_min_length_inter + m, std::int64_t{0});
}

/* Calls fn(r) for every machine r whose identifier the FD set s holds. */
template <typename F> void each_machine(const symmcum_data *d, TAGGED s, F fn)
{
  for (; !fd_is_empty(s); s = fd_rest(s)) {
    const TAGGED iv = fd_first_interval(s);
    const std::int64_t lo = sc_ord(fd_interval_min(iv)), hi = sc_ord(fd_interval_max(iv));
    for (int r = virtual_machine(d, static_cast<long>(lo)); r < d->nmachines && d->real[r] <= hi; r++)
      fn(r);
  }
}

/* Task i as a candidate of the interval when it may cover one of its
   points on a machine of the set: its shares, whether M lies within the
   set; the machines' least shares and the summed greatest shares. */
void take_candidate(symmcum_data *d, int i, std::int64_t low, std::int64_t up, TAGGED machines)
{
  if (!(d->flags[i] & SC_RELEVANT))
    return;
  dvar *o = &d->dvorg[i], *m = &d->dvmach[i];
  const std::int64_t mino = lo_of(*o), maxe = hi_of(d->dvend[i]), maxd = hi_of(d->dvdur[i]);
  if (maxe <= low || mino >= up || maxd <= 0)
    return;
  const int rel = dvar_compare_set(d->vrenv, m, machines, d->w);
  if (rel == FD_DISJOINT)
    return;
  d->filtered[d->nfiltered++] = i;
  d->include_in_machines[i] = rel == FD_EQUAL || rel == FD_SUBSET;
  d->try_to_prune[i] = (d->flags[i] & SC_UNFIXED) != 0;
  d->win_lo[i] = static_cast<long>(mino);
  d->win_hi[i] = static_cast<long>(maxe);
  const std::int64_t minl = ti_min_length_intersection(d, low, up, i);
  const std::int64_t maxl = ti_max_length_intersection(low, up, o, maxd);
  d->min_length_inter[i] = minl;
  d->max_length_inter[i] = maxl;
  d->sum_max_length_inter += maxl; /* each at most up - low: no overflow */
  if (sc_fixed(m)) {
    const int r = virtual_machine(d, static_cast<long>(lo_of(*m)));
    if (r < d->nmachines && d->real[r] == lo_of(*m))
      d->max_min_length_inter[r] = std::max(d->max_min_length_inter[r], minl);
  }
}

/* The energy the machines of the set allow (upper) or require (lower);
   false when it passes 64 bits. */
bool machine_energy(const symmcum_data *d, std::int64_t low, std::int64_t up, TAGGED machines, std::int64_t *a)
{
  const bool upper = sc_upper(d);
  const std::int64_t most = std::min(d->sum_max_length_inter, up - low);
  bool ok = true;
  std::int64_t sum = 0;
  each_machine(d, machines, [&](int r) {
    const std::int64_t c = d->capacity[r];
    const std::int64_t l = (upper ? c >= 0 : c < 0) ? most : d->max_min_length_inter[r];
    std::int64_t e;
    ok = ok && mul_ok(c, l, &e) && add_ok(sum, e, &sum);
  });
  *a = sum;
  return ok;
}

/* Removes the machines of the set from t's M. */
bool prune_machines(symmcum_data *d, int t, TAGGED machines)
{
  bool ok = true;
  each_machine(d, machines, [&](int r) {
    if (ok && dvar_contains_value_t(&d->dvmach[t], MakeSmall_checked(d->real[r])))
      ok = prune_machine_value(d, t, d->real[r]);
  });
  return ok;
}

/* Task t harms and lies on the set: fewer than f points of the interval,
   and its height bounded by its least share.  s: the room the others
   leave, h its least (upper) or greatest (lower) height. */
bool prune_harming(symmcum_data *d, int t, std::int64_t low, std::int64_t up, std::int64_t s, std::int64_t h)
{
  const std::int64_t f = s / (h < 0 ? -h : h) + 1;
  if (up - low >= f) {
    const std::int64_t mind = lo_of(d->dvdur[t]);
    if (mind >= f &&
        (!prune_origin_interval(d, t, low + f - mind, up - f) || !prune_end_interval(d, t, low + f, up - f + mind)))
      return false;
    /* A duration of f or more with every start in low + f - D .. up - f
       covers f points: the durations above all three bounds go. */
    const std::int64_t mino = lo_of(d->dvorg[t]), maxe = hi_of(d->dvend[t]), maxd = hi_of(d->dvdur[t]);
    if (up - f >= mino && maxe >= low + f && maxd >= f &&
        !fix_duration_interval(d, t, FD_ORDER_INF, std::max({f - 1, f + maxe - up - 1, low + f - mino - 1})))
      return false;
  }
  const std::int64_t l = ti_min_length_intersection(d, low, up, t);
  if (l > 0) {
    const std::int64_t q = s / l;
    if (!(sc_upper(d) ? fix_height_interval(d, t, FD_ORDER_INF, q) : fix_height_interval(d, t, -q, FD_ORDER_SUP)))
      return false;
  }
  return true;
}

/* Task t helps and the others alone break the bound by s: it runs on the
   set and covers at least f points, with a height of at least s / i in
   size. */
bool prune_helping(symmcum_data *d, int t, std::int64_t low, std::int64_t up, TAGGED machines, std::int64_t s,
                   std::int64_t h)
{
  const std::int64_t ah = h < 0 ? -h : h;
  if (ah == 0)
    return false; /* it cannot help: the others are a bound of the whole */
  const std::int64_t f = ceil_div(s, ah);
  const std::int64_t maxd = hi_of(d->dvdur[t]);
  if (!fix_machine_set(d, t, machines) || !fix_origin_interval(d, t, low + f - maxd, up - f) ||
      !fix_end_interval(d, t, low + f, up + maxd - f) || !fix_duration_interval(d, t, f, FD_ORDER_SUP))
    return false;
  const std::int64_t maxo = hi_of(d->dvorg[t]), mine = lo_of(d->dvend[t]);
  if (maxo < low && !fix_duration_interval(d, t, low + f - maxo, FD_ORDER_SUP))
    return false;
  if (mine > up && !fix_duration_interval(d, t, mine + f - up, FD_ORDER_SUP))
    return false;
  const std::int64_t i = ti_max_length_intersection(low, up, &d->dvorg[t], hi_of(d->dvdur[t]));
  if (i <= 0)
    return false;
  const std::int64_t q = ceil_div(s, i);
  return sc_upper(d) ? fix_height_interval(d, t, FD_ORDER_INF, -q) : fix_height_interval(d, t, q, FD_ORDER_SUP);
}

/* The prunings of the candidates; false on an empty domain. */
bool prune_candidates(symmcum_data *d, std::int64_t low, std::int64_t up, TAGGED machines, std::int64_t a,
                      std::int64_t total)
{
  for (int k = 0; k < d->nfiltered; k++) {
    const int t = d->filtered[k];
    if (!d->try_to_prune[t])
      continue;
    const std::int64_t h = d->hcontribution[t];
    /* The others' part, and the room they leave before the bound (below
       0: they break it alone). */
    std::int64_t ti, room;
    if (!sub_ok(total, d->contribution[t], &ti) || !sub_ok(sc_upper(d) ? a : ti, sc_upper(d) ? ti : a, &room) ||
        room == INT64_MIN)
      continue;
    const std::int64_t before = task_state(d, t);
    if (sc_harms(d, h)) {
      /* Its own part is on the bound's bad side: room >= 0. */
      if (d->include_in_machines[t]) {
        if (!prune_harming(d, t, low, up, room, h))
          return false;
      } else {
        std::int64_t e, with_t;
        if (mul_ok(h, d->min_length_inter[t], &e) && add_ok(ti, e, &with_t) && sc_violates(d, with_t, a) &&
            !prune_machines(d, t, machines))
          return false;
      }
    } else if (room < 0) {
      if (!prune_helping(d, t, low, up, machines, -room, h))
        return false;
    }
    if (!task_after_pruning(d, t, before))
      return false;
  }
  return true;
}

/* The intervals a target's change opens to the reasoning: a task that
   can harm somewhere (unless it is fixed on one machine with a compulsory
   part, which the sweep sees) its whole window; any other the stretches
   its window has lost since the table's bounds. */
bool target_intervals(symmcum_data *d, int i)
{
  const dvar *h = &d->dvheight[i];
  const bool can_harm = sc_upper(d) ? lo_of(*h) > 0 || lo_of(*h) > d->capacity_min
                                    : hi_of(*h) < 0 || hi_of(*h) < d->capacity_max;
  const TAGGED machines = dvar_set(d->vrenv, &d->dvmach[i], d->w);
  const std::int64_t mino = lo_of(d->dvorg[i]), maxo = hi_of(d->dvorg[i]);
  const std::int64_t mine = lo_of(d->dvend[i]), maxe = hi_of(d->dvend[i]);
  if (can_harm && !(sc_fixed(&d->dvmach[i]) && maxo < mine))
    return ti_task_interval(d, mino, maxe, machines);
  return ti_task_interval(d, d->table_est[i], mino, machines) &&
         ti_task_interval(d, maxe, d->table_lct[i], machines);
}

} // namespace

std::int64_t ti_min_length_intersection(const symmcum_data *d, std::int64_t low, std::int64_t up, int t)
{
  const std::int64_t mind = lo_of(d->dvdur[t]), mine = lo_of(d->dvend[t]), maxo = hi_of(d->dvorg[t]);
  return std::max<std::int64_t>(0, std::min({mind, mine - low, up - low, up - maxo}));
}

std::int64_t ti_max_length_intersection(std::int64_t low, std::int64_t up, dvar *o, std::int64_t maxd)
{
  const std::int64_t mino = lo_of(*o), maxo = hi_of(*o);
  if (maxd < 1 || up <= low || maxo < low - maxd + 1 || mino >= up)
    return 0;
  /* A start in l..up-d covers d points; every step beyond loses one. */
  std::int64_t d = maxd, l = low;
  if (maxd >= up - low) {
    l = up - maxd;
    d = up - low;
  }
  if (maxo < l)
    return d + maxo - l;
  if (mino > up - d)
    return up - mino;
  const std::int64_t lo = std::max(l, mino), hi = std::min(maxo, up - d);
  const std::int64_t in = sc_ord(dvar_successor_t(o, fd_from_order(lo - 1)));
  if (in <= hi)
    return d;
  /* Holes over l..up-d: the nearest starts on either side. */
  const std::int64_t below = sc_ord(dvar_predecessor_t(o, fd_from_order(l)));
  const std::int64_t above = sc_ord(dvar_successor_t(o, fd_from_order(up - d)));
  std::int64_t best = 0;
  if (below >= mino && below < l)
    best = std::max(best, d - (l - below));
  if (above <= maxo && above > up - d)
    best = std::max(best, d - (above - (up - d)));
  return best;
}

bool ti_task_interval(symmcum_data *d, std::int64_t low, std::int64_t up, TAGGED machines)
{
  if (low >= up)
    return true;
  ti_alloc(d, d->act.ntargets + d->act.nsources);
  symmcum_scan(d, low, up, [&](int i) { take_candidate(d, i, low, up, machines); });
  bool ok = true;
  std::int64_t a, total = 0;
  if (d->nfiltered > 0 && machine_energy(d, low, up, machines, &a)) {
    const bool upper = sc_upper(d);
    bool fits = true;
    for (int k = 0; k < d->nfiltered; k++) {
      const int t = d->filtered[k];
      const std::int64_t h = upper ? lo_of(d->dvheight[t]) : hi_of(d->dvheight[t]);
      d->hcontribution[t] = static_cast<long>(h);
      std::int64_t e = 0;
      if (sc_helps(d, h))
        e = h * d->max_length_inter[t]; /* a small integer times at most up - low */
      else if (d->include_in_machines[t])
        e = h * d->min_length_inter[t];
      d->contribution[t] = e;
      fits = fits && add_ok(total, e, &total);
    }
    if (fits) {
      if (upper ? a < total : total < a)
        ok = false;
      else
        ok = prune_candidates(d, low, up, machines, a, total);
    }
  }
  fd_perm_free2(d->vrenv, d->scratch.mem, &d->scratch);
  return ok;
}

bool symmcum_task_intervals(symmcum_data *d)
{
  for (int p = 0; p < d->act.ntargets; p++)
    if (!target_intervals(d, d->act.target[p]))
      return false;
  return true;
}
