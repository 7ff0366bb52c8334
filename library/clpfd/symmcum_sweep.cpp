/* symmcum_sweep.cpp: the sweep of cumulatives over one interval of time
 * points low..up-1 (see symmcum.h): the check of every machine's load and
 * the prunings it allows.
 *
 * The tasks whose windows meet the interval are taken and turned into
 * events.  Then each machine that one of them may use is swept in date
 * order while `profile` keeps an optimistic load: under bound upper a
 * lower bound of the load at every point of the current stretch (the
 * compulsory parts of the tasks fixed on the machine, plus the least
 * height of every task that may run there and may lower the load), under
 * bound lower an upper bound (the same with the greatest heights).
 * `nconstrained` counts the compulsory parts over the stretch: where it is
 * positive some task surely runs, so the bound must hold.  On every
 * stretch between two event dates, check_resource fails when the
 * optimistic load already breaks the bound there, and prunes the tasks on
 * the prune stack (their windows meet the stretch): a task that alone can
 * keep the bound must cover the stretch; one whose presence breaks it
 * must miss it; one that surely covers it gets its height bounded.
 *
 * A task's own share of the load, e = htask when m_status names the
 * machine, else 0: the share is taken out before the task is reasoned
 * about.  Where m_status says 0 for a counted task (its compulsory part
 * ended before its counting window), each test is only weaker.
 *
 * With generalisation, a pruning that holds on one of several candidate
 * machines of a task is recorded (cd_update) in a tempo, a profile over
 * the variable's values; after each machine its tempos add 1 to the
 * task's per-variable profiles, and a value found impossible on every
 * candidate is removed at the end (prune_generalize).  A machine on which
 * every value of a variable is impossible leaves M at once.
 *
 * Frontiers (bound upper): a task fixed on a machine without compulsory
 * part covers at least one point of min E - 1 .. max O whatever its
 * start.  The least optimistic load over those points tells which other
 * task of the machine may not cover all of them at once.
 *
 * Every pruned task is made O + D = E consistent again and its window as
 * it was when taken (which holds every point where its change can matter)
 * goes back into the queue.  Sums of heights and loads are 64-bit.
 *
 * Callers: symmcum.cpp (the run's loop over the queue).
 */
#include <algorithm>

#include "fd_qsort.h"
#include "fdsets.h"
#include "symmcum.h"

namespace {

constexpr int NIL = -1;
constexpr int NKINDS = 4;

inline std::int64_t lo_of(const dvar &v) { return sc_ord(v.min); }
inline std::int64_t hi_of(const dvar &v) { return sc_ord(v.max); }

/* Whether a task of height h can never push the load across c. */
inline bool safe(const symmcum_data *d, std::int64_t h, std::int64_t c)
{
  return sc_upper(d) ? h <= 0 && h <= c : h >= 0 && h >= c;
}
/* Whether its presence alone, or with others, can break c. */
inline bool can_harm_on(const symmcum_data *d, std::int64_t h, std::int64_t c)
{
  return sc_upper(d) ? h > 0 || h > c : h < 0 || h < c;
}

dvar *var_of(symmcum_data *d, int t, int kind)
{
  switch (kind) {
  case SC_VAR_O:
    return &d->dvorg[t];
  case SC_VAR_E:
    return &d->dvend[t];
  case SC_VAR_D:
    return &d->dvdur[t];
  default:
    return &d->dvheight[t];
  }
}

/* The interval's arrays, from the block's scratch buffer: per task those
   indexed by task, per active task (an upper bound of the tasks taken)
   the lists, the events (at most five non-compulsory and two compulsory
   ones per task) and the generalisation's records, per machine the list
   heads. */
void interval_alloc(symmcum_data *d, int nactive)
{
  const std::size_t n = static_cast<std::size_t>(d->ntasks), m = static_cast<std::size_t>(d->nmachines);
  const std::size_t k = static_cast<std::size_t>(nactive);
  const std::size_t bytes = n * sizeof(std::int64_t) + n * sizeof(TAGGED) + 2 * NKINDS * n * sizeof(PROFILE) +
                            4 * n * sizeof(long) + 7 * k * sizeof(symmcum_event) +
                            (k + n + k + NKINDS * n + 2 * NKINDS * k + 3 * n + 3 * m) * sizeof(int) + m + n + 8;
  char *p = static_cast<char *>(fd_perm_alloc2(d->vrenv, bytes, &d->scratch));
  d->best_status_frontier = sc_carve<std::int64_t>(&p, n);
  d->msets = sc_carve<TAGGED>(&p, n);
  d->gen_profile = sc_carve<PROFILE>(&p, NKINDS * n);
  d->gen_tempo = sc_carve<PROFILE>(&p, NKINDS * n);
  d->win_lo = sc_carve<long>(&p, n);
  d->win_hi = sc_carve<long>(&p, n);
  d->start_frontier = sc_carve<long>(&p, n);
  d->end_frontier = sc_carve<long>(&p, n);
  d->eventqc = sc_carve<symmcum_event>(&p, 2 * k);
  d->eventqnc = sc_carve<symmcum_event>(&p, 5 * k);
  d->filtered = sc_carve<int>(&p, k);
  d->size_ = sc_carve<int>(&p, n);
  d->stack_prune = sc_carve<int>(&p, k);
  d->gen_stamp = sc_carve<int>(&p, NKINDS * n);
  d->generalize_itask = sc_carve<int>(&p, NKINDS * k);
  d->generalize_dvar = sc_carve<int>(&p, NKINDS * k);
  d->next_sweep_frontier = sc_carve<int>(&p, n);
  d->next_prune_frontier = sc_carve<int>(&p, n);
  d->next_check_frontier = sc_carve<int>(&p, n);
  d->first_sweep_frontier = sc_carve<int>(&p, m);
  d->first_prune_frontier = sc_carve<int>(&p, m);
  d->first_check_frontier = sc_carve<int>(&p, m);
  d->machine_used = sc_carve<char>(&p, m);
  d->init_status_frontier = sc_carve<char>(&p, n);
  d->nfiltered = d->neventqc = d->neventqnc = d->top_prune = d->generalize_nvar = 0;
  for (std::size_t r = 0; r < m; r++) {
    d->machine_used[r] = 0;
    d->first_sweep_frontier[r] = d->first_prune_frontier[r] = d->first_check_frontier[r] = NIL;
  }
}

/* ---- Collection ---- */

/* Marks the machines whose identifiers the FD set s holds. */
void mark_machines(symmcum_data *d, TAGGED s)
{
  for (; !fd_is_empty(s); s = fd_rest(s)) {
    const TAGGED iv = fd_first_interval(s);
    const std::int64_t lo = sc_ord(fd_interval_min(iv)), hi = sc_ord(fd_interval_max(iv));
    for (int r = virtual_machine(d, static_cast<long>(lo)); r < d->nmachines && d->real[r] <= hi; r++)
      d->machine_used[r] = 1;
  }
}

void take(symmcum_data *d, int i, long low, long up)
{
  if (!(d->flags[i] & SC_RELEVANT))
    return;
  const std::int64_t mino = lo_of(d->dvorg[i]), maxe = hi_of(d->dvend[i]);
  if (maxe <= low || mino >= up || hi_of(d->dvdur[i]) <= 0)
    return;
  d->filtered[d->nfiltered++] = i;
  dvar *m = &d->dvmach[i];
  d->msets[i] = dvar_set(d->vrenv, m, d->w);
  mark_machines(d, d->msets[i]);
  d->win_lo[i] = static_cast<long>(mino);
  d->win_hi[i] = static_cast<long>(maxe);
  d->size_[i] = 1;
  if (d->options & SC_GENERALIZE && d->flags[i] & SC_UNFIXED)
    d->size_[i] = static_cast<int>(std::min<long>(dvar_value_count(m), d->nmachines));
  for (int v = 0; v < NKINDS; v++) {
    d->gen_profile[NKINDS * i + v] = fd_empty_profile();
    d->gen_tempo[NKINDS * i + v] = fd_empty_profile();
    d->gen_stamp[NKINDS * i + v] = NIL;
  }
}

void collect(symmcum_data *d, long low, long up)
{
  symmcum_scan(d, low, up, [d, low, up](int i) { take(d, i, low, up); });
}

/* ---- Events ---- */

/* The start event of from..to-1 dated max(low, from), and its end event
   when to < up; nothing when the stretch is empty or misses the
   interval. */
void add_events(symmcum_data *d, bool compulsory, std::int64_t from, std::int64_t to, int task, std::int64_t height,
                int machine, int kind, long low, long up, bool with_end)
{
  const std::int64_t start = std::max<std::int64_t>(low, from);
  if (from >= to || to <= low || start >= up)
    return;
  symmcum_event *q = compulsory ? d->eventqc : d->eventqnc;
  int &n = compulsory ? d->neventqc : d->neventqnc;
  const int f = kind | (compulsory ? EV_COMPULSORY : 0);
  q[n++] = symmcum_event{static_cast<long>(start), static_cast<long>(height), task, machine, EV_START | f};
  if (with_end && to < up)
    q[n++] = symmcum_event{static_cast<long>(to), static_cast<long>(height), task, machine, EV_END | f};
}

void make_events(symmcum_data *d, int t, long low, long up)
{
  const bool upper = sc_upper(d);
  dvar *o = &d->dvorg[t], *e = &d->dvend[t], *dur = &d->dvdur[t], *hv = &d->dvheight[t], *m = &d->dvmach[t];
  const std::int64_t h = upper ? lo_of(*hv) : hi_of(*hv);
  d->m_status[t] = NIL;
  d->htask[t] = static_cast<long>(h);
  const bool mfixed = sc_fixed(m);
  int r = NIL;
  std::int64_t c1, c2;
  if (mfixed) {
    r = virtual_machine(d, static_cast<long>(lo_of(*m)));
    c1 = c2 = d->capacity[r];
  } else if (upper) {
    c1 = d->capacity_max;
    c2 = d->capacity_min;
  } else {
    c1 = d->capacity_min;
    c2 = d->capacity_max;
  }
  const std::int64_t mino = lo_of(*o), maxo = hi_of(*o), mine = lo_of(*e), maxe = hi_of(*e), mind = lo_of(*dur);
  /* The part of the compulsory part (if any) that meets the interval. */
  const bool near = low < mine && maxo < up && mind > 0;
  if (t <= d->last_to_prune && d->flags[t] & SC_UNFIXED)
    add_events(d, false, mino, maxe, t, 0, NIL, EV_PRUNE | EV_ALWAYS, low, up, false);
  if (safe(d, h, c1)) {
    add_events(d, false, mino, maxe, t, h, NIL, EV_COUNT | (mfixed ? EV_ALWAYS : EV_SAFE), low, up, true);
  } else if (mfixed && sc_harms(d, h)) {
    if (upper) {
      d->next_check_frontier[t] = d->first_check_frontier[r];
      d->first_check_frontier[r] = t;
    }
    if (near) {
      if (maxo < mine) {
        add_events(d, true, maxo, mine, t, h, r, EV_COUNT | EV_ALWAYS, low, up, true);
      } else if (upper && d->max_duration >= maxo - mine + 2) {
        d->start_frontier[t] = static_cast<long>(mine - 1);
        d->end_frontier[t] = static_cast<long>(maxo);
        d->init_status_frontier[t] = 0;
        d->next_sweep_frontier[t] = d->first_sweep_frontier[r];
        d->first_sweep_frontier[r] = t;
      }
    }
  }
  if (upper ? h <= 0 && h > c2 : h >= 0 && h < c2) {
    if (mfixed) {
      if (near && maxo < mine)
        add_events(d, true, maxo, mine, t, 0, r, EV_COUNT | EV_ALWAYS, low, up, true);
      add_events(d, false, mino, maxe, t, h, NIL, EV_COUNT | EV_ALWAYS, low, up, true);
    } else {
      add_events(d, false, mino, maxe, t, h, NIL, EV_COUNT | EV_UNSAFE, low, up, true);
    }
  }
}

int cmp_asc_eventc(const symmcum_event &a, const symmcum_event &b)
{
  if (a.machine != b.machine)
    return a.machine < b.machine ? -1 : 1;
  return a.date < b.date ? -1 : a.date > b.date ? 1 : 0;
}

int cmp_asc_eventnc(const symmcum_event &a, const symmcum_event &b)
{
  if (a.date != b.date)
    return a.date < b.date ? -1 : 1;
  return a.flags < b.flags ? -1 : a.flags > b.flags ? 1 : 0;
}

/* Whether an event counts on machine r (the machine's set allows it). */
bool counts(const symmcum_data *d, const symmcum_event &ev, int r)
{
  if (ev.flags & EV_ALWAYS)
    return true;
  const bool s = safe(d, d->htask[ev.task], d->capacity[r]);
  return ev.flags & EV_SAFE ? s : !s;
}

/* ---- Generalisation ---- */

/* Records the values b..e of variable kind of task t as impossible on
   machine r (cut to the variable's bounds). */
void cd_update(symmcum_data *d, int t, int r, int kind, std::int64_t b, std::int64_t e)
{
  const dvar *v = var_of(d, t, kind);
  b = std::max(b, lo_of(*v));
  e = std::min(e, hi_of(*v));
  if (e < b)
    return;
  const int x = NKINDS * t + kind;
  if (d->gen_stamp[x] != r) {
    /* A tempo of an earlier machine went back to the pool after that
       machine's sweep. */
    d->gen_tempo[x] = fd_empty_profile();
    d->gen_stamp[x] = r;
    d->generalize_itask[d->generalize_nvar] = t;
    d->generalize_dvar[d->generalize_nvar] = kind;
    d->generalize_nvar++;
  }
  d->gen_tempo[x] = fd_profile_update(d->vrenv, d->w, d->gen_tempo[x], static_cast<long>(b), static_cast<long>(e + 1), 1);
}

/* Whether the segments of p cover every value of v's domain. */
bool covers_domain(dvar *v, PROFILE p)
{
  DVITER it;
  dviter_init(&it, v);
  while (!dviter_empty(&it)) {
    long lo, hi;
    dviter_next_interval_l(&it, &lo, &hi);
    std::int64_t pos = lo;
    while (pos <= hi) {
      while (p != nullptr && p->end <= pos)
        p = p->next;
      if (p == nullptr || p->begin > pos)
        return false;
      pos = p->end;
    }
  }
  return true;
}

/* After machine r's sweep: its tempos go into the tasks' profiles; a
   machine on which no value of a variable is left leaves M.  false on an
   empty domain. */
bool generalize_machine(symmcum_data *d, int r)
{
  for (int k = 0; k < d->generalize_nvar; k++) {
    const int t = d->generalize_itask[k], x = NKINDS * t + d->generalize_dvar[k];
    dvar *v = var_of(d, t, d->generalize_dvar[k]);
    const bool none_left = covers_domain(v, d->gen_tempo[x]);
    for (PROFILE p = d->gen_tempo[x]; p != nullptr; p = p->next)
      d->gen_profile[x] = fd_profile_update(d->vrenv, d->w, d->gen_profile[x], p->begin, p->end, 1);
    fd_profile_dispose(d->vrenv, d->gen_tempo[x]);
    d->gen_tempo[x] = fd_empty_profile();
    d->gen_stamp[x] = NIL;
    if (none_left && dvar_contains_value_t(&d->dvmach[t], MakeSmall_checked(d->real[r]))) {
      if (!prune_machine_value(d, t, d->real[r]))
        return false;
      symmcum_queue_window(d, d->win_lo[t], d->win_hi[t]);
    }
  }
  d->generalize_nvar = 0;
  return true;
}

/* Applies op to every stretch of p found impossible on all n candidate
   machines; stops at the first failure. */
bool prune_generalize(symmcum_data *d, int t, int n, PROFILE p, symmcum_prune_fn op)
{
  for (; p != nullptr; p = p->next)
    if (p->erg == n && !op(d, t, p->begin, static_cast<std::int64_t>(p->end) - 1))
      return false;
  return true;
}

/* After all machines: the values impossible on every candidate machine
   leave the tasks' variables. */
bool prune_generalized(symmcum_data *d)
{
  static const symmcum_prune_fn ops[NKINDS] = {&prune_origin_interval, &prune_end_interval, &prune_duration_interval,
                                               &prune_height_interval};
  for (int k = 0; k < d->nfiltered; k++) {
    const int t = d->filtered[k], n = d->size_[t];
    if (!(d->flags[t] & SC_UNFIXED) || n < 2)
      continue;
    const std::int64_t before = task_state(d, t);
    for (int v = 0; v < NKINDS; v++)
      if (!prune_generalize(d, t, n, d->gen_profile[NKINDS * t + v], ops[v]))
        return false;
    if (!task_after_pruning(d, t, before))
      return false;
  }
  return true;
}

/* ---- The check of one stretch ---- */

/* The prunings of task t, whose window meets the stretch low..up-1 of
   machine r and whose M allows r.  false on an empty domain. */
bool prune_task(symmcum_data *d, int t, int r, long low, long up)
{
  const bool upper = sc_upper(d);
  const std::int64_t c = d->capacity[r], id = d->real[r];
  const TAGGED tid = MakeSmall_checked(d->real[r]);
  const std::int64_t load = d->profile;
  const std::int64_t h = d->htask[t];
  const std::int64_t e = d->m_status[t] == r ? h : 0; /* t's share of the load */
  dvar *o = &d->dvorg[t], *en = &d->dvend[t], *dur = &d->dvdur[t], *hv = &d->dvheight[t], *m = &d->dvmach[t];
  const std::int64_t before = task_state(d, t);
  /* Covering: without t the stretch, where some task surely runs, breaks
     the bound: t runs on r over all of it. */
  if (sc_helps(d, h) && d->nconstrained > 0 && sc_violates(d, load - e, c)) {
    const std::int64_t maxd = hi_of(*dur);
    if (!fix_machine_value(d, t, static_cast<long>(id)) || !fix_origin_interval(d, t, up - maxd, low) ||
        !fix_end_interval(d, t, up, low + maxd) ||
        !fix_duration_interval(d, t, std::min(lo_of(*en) - low, up - hi_of(*o)), FD_ORDER_SUP))
      return false;
  }
  /* Exclusion: t on r over any point of the stretch breaks the bound. */
  if (dvar_contains_value_t(m, tid) && can_harm_on(d, h, c) && sc_violates(d, load - e + h, c)) {
    const std::int64_t mino = lo_of(*o), maxo = hi_of(*o), mine = lo_of(*en), maxe = hi_of(*en);
    const std::int64_t mind = lo_of(*dur), maxd = hi_of(*dur);
    const std::int64_t dmax = std::max(std::max<std::int64_t>(0, low - mino), maxe - up);
    if (low < mine && maxo < up && mind > 0) {
      if (!prune_machine_value(d, t, static_cast<long>(id)))
        return false;
    } else if (sc_fixed(m)) {
      if (mind > 0 && (!prune_origin_interval(d, t, low - mind + 1, up - 1) ||
                       !prune_end_interval(d, t, low + 1, mind + up - 1)))
        return false;
      if (!fix_duration_interval(d, t, FD_ORDER_INF, dmax))
        return false;
    } else if (d->size_[t] > 1) {
      if (mind > 0) {
        cd_update(d, t, r, SC_VAR_O, low - mind + 1, up - 1);
        cd_update(d, t, r, SC_VAR_E, low + 1, mind + up - 1);
      }
      cd_update(d, t, r, SC_VAR_D, dmax + 1, maxd);
    }
  }
  /* Height: t surely runs on the stretch if on r; its height must keep the
     bound with the others' load. */
  if (dvar_contains_value_t(m, tid) && low < lo_of(*en) && hi_of(*o) < up && lo_of(*dur) > 0) {
    const std::int64_t j = e + c - load;
    if (sc_fixed(m)) {
      if (upper ? j < hi_of(*hv) : lo_of(*hv) < j) {
        if (!(upper ? fix_height_interval(d, t, FD_ORDER_INF, j) : fix_height_interval(d, t, j, FD_ORDER_SUP)))
          return false;
      }
    } else if (d->size_[t] > 1) {
      if (upper)
        cd_update(d, t, r, SC_VAR_H, j + 1, hi_of(*hv));
      else
        cd_update(d, t, r, SC_VAR_H, lo_of(*hv), j - 1);
    }
  }
  return task_after_pruning(d, t, before);
}

/* The stretch low..up-1 of machine r: false when its load breaks the
   bound where some task surely runs, or a pruning empties a domain.  The
   prune stack keeps the tasks that reach beyond up. */
bool check_resource(symmcum_data *d, int r, long low, long up)
{
  if (d->nconstrained > 0 && sc_violates(d, d->profile, d->capacity[r]))
    return false;
  const TAGGED tid = MakeSmall_checked(d->real[r]);
  int keep = 0;
  for (int k = 0; k < d->top_prune; k++) {
    const int t = d->stack_prune[k];
    if (dvar_contains_value_t(&d->dvmach[t], tid) && !prune_task(d, t, r, low, up))
      return false;
    if (hi_of(d->dvend[t]) > up)
      d->stack_prune[keep++] = t;
  }
  d->top_prune = keep;
  return true;
}

/* ---- Frontiers (bound upper) ---- */

/* Whether t, on the sweep list, can leave it for good: even the highest
   least height beside it on its frontier keeps the bound at this load. */
inline bool frontier_harmless(const symmcum_data *d, int t, std::int64_t c, std::int64_t status)
{
  return c >= lo_of(d->dvheight[t]) + d->max_min_height + status;
}

/* The load over low..up-1 of machine r met by the frontiers there: each
   frontier task keeps the least load over its frontier, and moves to the
   prune list once swept past its frontier's end. */
void update_status_of_frontier_tasks(symmcum_data *d, int r, long low, long up, std::int64_t status)
{
  const std::int64_t c = d->capacity[r];
  int prev = NIL;
  for (int t = d->first_sweep_frontier[r]; t != NIL;) {
    const int next = d->next_sweep_frontier[t];
    if (d->start_frontier[t] < up && d->end_frontier[t] >= low) {
      bool leave = false;
      if (!d->init_status_frontier[t]) {
        d->init_status_frontier[t] = 1;
        if (frontier_harmless(d, t, c, status))
          leave = true;
        else
          d->best_status_frontier[t] = status;
      } else if (status < d->best_status_frontier[t]) {
        if (frontier_harmless(d, t, c, status))
          leave = true;
        else
          d->best_status_frontier[t] = status;
      }
      if (leave || d->end_frontier[t] < up) {
        if (prev == NIL)
          d->first_sweep_frontier[r] = next;
        else
          d->next_sweep_frontier[prev] = next;
        if (!leave) {
          d->next_prune_frontier[t] = d->first_prune_frontier[r];
          d->first_prune_frontier[r] = t;
        }
        t = next;
        continue;
      }
    }
    prev = t;
    t = next;
  }
}

/* After machine r's sweep: a task fixed on r that harms may not cover the
   whole frontier sf..ef of another one t when both together there break
   the capacity (t surely covers one of its points).  false on an empty
   domain. */
bool prune_frontiers(symmcum_data *d, int r)
{
  if (!sc_upper(d) || d->first_prune_frontier[r] == NIL)
    return true;
  const std::int64_t c = d->capacity[r];
  std::int64_t q = INT64_MAX, smin = INT64_MAX, smax = INT64_MIN, lmin = INT64_MAX;
  for (int t = d->first_prune_frontier[r]; t != NIL; t = d->next_prune_frontier[t]) {
    q = std::min(q, c - d->best_status_frontier[t] - lo_of(d->dvheight[t]));
    smin = std::min<std::int64_t>(smin, d->start_frontier[t]);
    smax = std::max<std::int64_t>(smax, d->end_frontier[t]);
    lmin = std::min<std::int64_t>(lmin, static_cast<std::int64_t>(d->end_frontier[t]) - d->start_frontier[t] + 1);
  }
  for (int t2 = d->first_check_frontier[r]; t2 != NIL; t2 = d->next_check_frontier[t2]) {
    const dvar *o2 = &d->dvorg[t2], *e2 = &d->dvend[t2], *dur2 = &d->dvdur[t2], *h2 = &d->dvheight[t2];
    if (hi_of(*e2) <= smin || lo_of(*o2) > smax || hi_of(*dur2) < lmin || lo_of(*h2) <= q)
      continue;
    const std::int64_t before = task_state(d, t2);
    for (int t = d->first_prune_frontier[r]; t != NIL; t = d->next_prune_frontier[t]) {
      if (t == t2)
        continue;
      const std::int64_t sf = d->start_frontier[t], ef = d->end_frontier[t];
      const std::int64_t mino2 = lo_of(*o2), maxo2 = hi_of(*o2), mine2 = lo_of(*e2), maxe2 = hi_of(*e2);
      const std::int64_t mind2 = lo_of(*dur2), maxd2 = hi_of(*dur2);
      const std::int64_t hh = lo_of(d->dvheight[t]) + lo_of(*h2);
      const bool meets = maxo2 < mine2 && maxo2 <= ef && mine2 > sf;
      if (!(meets ? d->min_min_height >= 0 && c < hh : c < hh + d->best_status_frontier[t]))
        continue;
      /* t2 may not cover sf..ef. */
      const std::int64_t len = ef + 1 - sf;
      if (mind2 >= len &&
          (!prune_origin_interval(d, t2, ef + 1 - mind2, sf) || !prune_end_interval(d, t2, ef + 1, mind2 + sf)))
        return false;
      if (maxd2 >= len && mino2 <= sf && maxe2 >= ef + 1 &&
          !fix_duration_interval(d, t2, FD_ORDER_INF, std::max({std::int64_t{0}, ef - mino2, maxe2 - sf - 1})))
        return false;
    }
    if (!task_after_pruning(d, t2, before))
      return false;
  }
  return true;
}

/* ---- One machine ---- */

/* Sweeps machine r over low..up-1 (ic: its first compulsory event).
   false when the constraint must fail. */
bool sweep_machine(symmcum_data *d, int r, long low, long up, int ic)
{
  const TAGGED tid = MakeSmall_checked(d->real[r]);
  const symmcum_event *qc = d->eventqc, *qnc = d->eventqnc;
  d->profile = 0;
  d->nconstrained = 0;
  d->top_prune = 0;
  for (int k = 0; k < d->nfiltered; k++)
    d->m_status[d->filtered[k]] = NIL;
  long p = low;
  int inc = 0;
  for (;;) {
    /* The next event: the machine's next compulsory one unless a
       non-compulsory one that counts here comes strictly earlier. */
    while (inc < d->neventqnc && !fd_member(tid, d->msets[qnc[inc].task]))
      inc++;
    const symmcum_event *ce = ic < d->neventqc && qc[ic].machine == r ? &qc[ic] : nullptr;
    const symmcum_event *ne = inc < d->neventqnc ? &qnc[inc] : nullptr;
    const symmcum_event *ev;
    if (ce != nullptr && (ne == nullptr || ce->date <= ne->date)) {
      ev = ce;
      ic++;
    } else if (ne != nullptr) {
      ev = ne;
      inc++;
    } else {
      break;
    }
    if (p < ev->date) {
      if (!check_resource(d, r, p, ev->date))
        return false;
      update_status_of_frontier_tasks(d, r, p, ev->date, d->profile);
      p = ev->date;
    }
    const int t = ev->task;
    if (ev->flags & EV_PRUNE) {
      d->stack_prune[d->top_prune++] = t;
    } else if (counts(d, *ev, r)) {
      const int sign = ev->flags & EV_START ? 1 : -1;
      d->profile += sign * static_cast<std::int64_t>(ev->height);
      if (ev->flags & EV_COMPULSORY)
        d->nconstrained += sign;
      d->m_status[t] = sign > 0 ? r : NIL;
    }
  }
  if (p < up) {
    if (!check_resource(d, r, p, up))
      return false;
    update_status_of_frontier_tasks(d, r, p, up, d->profile);
  }
  return true;
}

} // namespace

bool symmcum_sweep(symmcum_data *d, long low, long up)
{
  interval_alloc(d, d->act.ntargets + d->act.nsources);
  collect(d, low, up);
  bool ok = true;
  if (d->nfiltered > 0) {
    for (int k = 0; k < d->nfiltered; k++)
      make_events(d, d->filtered[k], low, up);
    fd_qsort(d->eventqc, d->neventqc, cmp_asc_eventc);
    fd_qsort(d->eventqnc, d->neventqnc, cmp_asc_eventnc);
    int ic = 0;
    for (int r = 0; ok && r < d->nmachines; r++) {
      while (ic < d->neventqc && d->eventqc[ic].machine < r)
        ic++;
      if (d->machine_used[r])
        ok = sweep_machine(d, r, low, up, ic) && generalize_machine(d, r) && prune_frontiers(d, r);
    }
    if (ok && d->options & SC_GENERALIZE)
      ok = prune_generalized(d);
    if (ok)
      for (int k = 0; k < d->nfiltered; k++)
        for (int v = 0; v < NKINDS; v++)
          fd_profile_dispose(d->vrenv, d->gen_profile[NKINDS * d->filtered[k] + v]);
  }
  fd_perm_free2(d->vrenv, d->scratch.mem, &d->scratch);
  return ok;
}
