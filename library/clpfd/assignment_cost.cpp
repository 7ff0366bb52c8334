/* assignment_cost.cpp: the cost reasoning of assignment/3 and the
 * cost-feedback constraint assignment_helper/2 (see assignment_cost.h).
 *
 * The reduced problem: the active X's in ascending index are the rows,
 * the active Y's in ascending index the columns (column c stands for the
 * value col_var[c] + 1).  Per direction (0: least cost, 1: greatest cost,
 * solved as least of the negated costs) a run finds an optimal matching
 * with duals u, v (u[r] + v[c] <= W[r][c], equal on the matching), the
 * reduced costs rc = W - u - v, and the shortest paths between rows over
 * the edges r -> k of weight rc[k][column of r] (row k takes r's column).
 * Forcing row r onto column c then costs at least rc[r][c] + dist(r, row
 * of c) more, and exactly that much: this is the regret.  The analysis
 * is repeated until the run's own pruning changes nothing more; each
 * round starts from the last optimal duals and matching while the
 * domains have only narrowed since (later rounds, and runs on the same
 * branch), from zero otherwise.
 *
 * With the circuit flag, the rows must also form one circuit: the least
 * regret R whose edges (regret at most R) leave the rows strongly
 * connected raises the least total by R (and likewise lowers the
 * greatest), since a circuit R above the optimum uses only such edges.
 *
 * The per-run arrays sit on the number stack, made once per run (not per
 * round of the fixpoint), and die with the run.
 */
#include "assignment_cost.h"

#include <algorithm>
#include <cstring>

#include "bounds.h"
#include "fd_attribute.h"
#include "fd_init.h"
#include "fd_qsort.h"
#include "globals.h"
#include "initial_atoms.h"

namespace {

using assign::COST_INF;
using assign::cost_data;

constexpr std::int64_t HALF_INF = COST_INF / 2;
/* Above every finite regret, below COST_INF: the threshold of an open
   bound of Var. */
constexpr std::int64_t OPEN_THRESHOLD = COST_INF / 4;

inline TAGGED arg(TAGGED t, int i) { return TagToSTR(t)[i]; }
inline bool finite_cost(std::int64_t x) { return x < HALF_INF; }

/* The per-run arrays of one direction's analysis, made once per run. */
struct scratch {
  std::int64_t *u, *v, *minv, *dist;
  int *p, *way, *colrow, *rowcol;
  char *used, *done;
};

scratch make_scratch(VREnv *env, worker *w, int m)
{
  const std::size_t m1 = static_cast<std::size_t>(m) + 1;
  scratch k;
  k.u = static_cast<std::int64_t *>(fd_temp_alloc(env, w, m1 * sizeof(std::int64_t)));
  k.v = static_cast<std::int64_t *>(fd_temp_alloc(env, w, m1 * sizeof(std::int64_t)));
  k.minv = static_cast<std::int64_t *>(fd_temp_alloc(env, w, m1 * sizeof(std::int64_t)));
  k.dist = static_cast<std::int64_t *>(fd_temp_alloc(env, w, static_cast<std::size_t>(m) * m * sizeof(std::int64_t)));
  k.p = static_cast<int *>(fd_temp_alloc(env, w, m1 * sizeof(int)));
  k.way = static_cast<int *>(fd_temp_alloc(env, w, m1 * sizeof(int)));
  k.colrow = static_cast<int *>(fd_temp_alloc(env, w, m1 * sizeof(int)));
  k.rowcol = static_cast<int *>(fd_temp_alloc(env, w, m1 * sizeof(int)));
  k.used = static_cast<char *>(fd_temp_alloc(env, w, m1));
  k.done = static_cast<char *>(fd_temp_alloc(env, w, m1));
  return k;
}

/* One direction's analysis over the n' x n' matrix W (COST_INF where the
   value is not in the row's domain): the optimum into *opt and the
   regrets into regret (COST_INF where none).  False when no perfect
   matching exists.  warm: k.u, k.v (1-based) hold duals feasible for W
   and k.p (column -> row, 1-based, 0 free) a matching of tight edges, to
   be completed; otherwise the search starts from zero. */
bool solve_direction(const scratch &k, int m, const std::int64_t *W, std::int64_t *regret, std::int64_t *opt,
                     bool warm)
{
  const std::size_t m1 = static_cast<std::size_t>(m) + 1;
  std::int64_t *u = k.u, *v = k.v, *minv = k.minv;
  int *p = k.p, *way = k.way;
  char *used = k.used, *matched = k.done;
  if (!warm) {
    std::fill(u, u + m1, 0);
    std::fill(v, v + m1, 0);
    std::fill(p, p + m1, 0);
  }
  std::fill(matched, matched + m1, 0);
  for (int j = 1; j <= m; j++)
    matched[p[j]] = 1;
  /* Shortest augmenting paths with potentials: rows 1..m, columns 1..m,
     column 0 the root of each search. */
  for (int i = 1; i <= m; i++) {
    if (matched[i])
      continue;
    p[0] = i;
    int j0 = 0;
    std::fill(minv, minv + m1, 2 * COST_INF);
    std::fill(used, used + m1, 0);
    do {
      used[j0] = 1;
      const int i0 = p[j0];
      std::int64_t delta = 2 * COST_INF;
      int j1 = 0;
      const std::int64_t *row = W + static_cast<std::size_t>(i0 - 1) * m;
      for (int j = 1; j <= m; j++) {
        if (used[j])
          continue;
        if (finite_cost(row[j - 1])) {
          const std::int64_t cur = row[j - 1] - u[i0] - v[j];
          if (cur < minv[j]) {
            minv[j] = cur;
            way[j] = j0;
          }
        }
        if (minv[j] < delta) {
          delta = minv[j];
          j1 = j;
        }
      }
      if (j1 == 0 || delta >= HALF_INF)
        return false;
      for (int j = 0; j <= m; j++) {
        if (used[j]) {
          u[p[j]] += delta;
          v[j] -= delta;
        } else {
          minv[j] -= delta;
        }
      }
      j0 = j1;
    } while (p[j0] != 0);
    do {
      const int j1 = way[j0];
      p[j0] = p[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  int *colrow = k.colrow, *rowcol = k.rowcol; /* 0-based */
  std::int64_t total = 0;
  for (int j = 1; j <= m; j++) {
    colrow[j - 1] = p[j] - 1;
    rowcol[p[j] - 1] = j - 1;
    total += W[static_cast<std::size_t>(p[j] - 1) * m + (j - 1)];
  }
  *opt = total;
  /* Reduced costs, in place in regret. */
  for (int r = 0; r < m; r++)
    for (int c = 0; c < m; c++) {
      const std::int64_t x = W[static_cast<std::size_t>(r) * m + c];
      regret[static_cast<std::size_t>(r) * m + c] = finite_cost(x) ? x - u[r + 1] - v[c + 1] : COST_INF;
    }
  /* Shortest paths from every row: r -> k weighs rc[k][column of r]. */
  std::int64_t *dist = k.dist;
  char *done = k.done;
  for (int s = 0; s < m; s++) {
    std::int64_t *ds = dist + static_cast<std::size_t>(s) * m;
    std::fill(ds, ds + m, COST_INF);
    std::fill(done, done + m, 0);
    ds[s] = 0;
    for (;;) {
      int a = -1;
      for (int k = 0; k < m; k++)
        if (!done[k] && finite_cost(ds[k]) && (a < 0 || ds[k] < ds[a]))
          a = k;
      if (a < 0)
        break;
      done[a] = 1;
      const int c = rowcol[a];
      for (int k = 0; k < m; k++) {
        if (done[k])
          continue;
        const std::int64_t e = regret[static_cast<std::size_t>(k) * m + c];
        if (finite_cost(e) && ds[a] + e < ds[k])
          ds[k] = ds[a] + e;
      }
    }
  }
  for (int r = 0; r < m; r++)
    for (int c = 0; c < m; c++) {
      std::int64_t &x = regret[static_cast<std::size_t>(r) * m + c];
      const std::int64_t dr = dist[static_cast<std::size_t>(r) * m + colrow[c]];
      x = finite_cost(x) && finite_cost(dr) ? x + dr : COST_INF;
    }
  return true;
}

inline std::int64_t clamp_small(std::int64_t x)
{
  return std::clamp<std::int64_t>(x, SMALL_MIN, SMALL_MAX);
}

/* Whether the exact value x lies in dv's domain; beyond the small
   integers, whether the domain is open on that side. */
bool holds(dvar *dv, std::int64_t x)
{
  if (x > SMALL_MAX)
    return dv->max == atom_sup;
  if (x < SMALL_MIN)
    return dv->min == atom_inf;
  return dvar_contains_value_t(dv, MakeSmall_checked(static_cast<VR_INTEGER>(x)));
}

/* Whether some value of dv lies in the exact interval [lo, hi].  Beyond
   the small integers only an open end of the domain can meet it. */
bool meets(VREnv *env, worker *w, dvar *dv, std::int64_t lo, std::int64_t hi)
{
  if (lo > hi)
    return false;
  if (lo > SMALL_MAX)
    return dv->max == atom_sup;
  if (hi < SMALL_MIN)
    return dv->min == atom_inf;
  lo = std::max<std::int64_t>(lo, fd_order(dv->min));
  hi = std::min<std::int64_t>(hi, fd_order(dv->max));
  if (lo > hi)
    return false;
  return dvar_compare_interval_t(env, dv, fd_from_order(lo), fd_from_order(hi), w) != FD_DISJOINT;
}

/* Restricts dv to the exact interval [lo, hi], saturated: -1 when no
   value of the domain is left (a bound beyond the small integers fails
   only against a finite end), else the change flags. */
int restrict_cost(dvar *dv, std::int64_t lo, std::int64_t hi)
{
  if (lo > hi || (IsSmall(dv->max) && lo > GetSmall(dv->max)) || (IsSmall(dv->min) && hi < GetSmall(dv->min)))
    return -1;
  TAGGED tlo, thi;
  assign::cost_bounds(lo, hi, &tlo, &thi);
  return dvar_fix_interval_t(dv, tlo, thi);
}

/* Removes from the variable of view dv the values t whose regrets
   (regret[0], regret[1] at index(t)) leave Var's interval. */
struct prune_ctx {
  VREnv *env;
  worker *w;
  dvar *var;
  std::int64_t opt[2], threshold[2];
  const std::int64_t *regret[2];
  bool has_hole;
};

bool excluded(prune_ctx &p, std::size_t k)
{
  const std::int64_t r0 = p.regret[0][k], r1 = p.regret[1][k];
  if (r0 > p.threshold[0] || r1 > p.threshold[1])
    return true;
  return p.has_hole && r0 + r1 >= 1 && !meets(p.env, p.w, p.var, p.opt[0] + r0, p.opt[1] - r1);
}

/* The circuit bound's working arrays, made once per run. */
struct circuit_scratch {
  int *to;             /* [n'] column -> the row ending the chain from its node */
  int *from;           /* [n'] row -> the column whose chain it ends */
  int *queue;          /* [n'] */
  char *seen;          /* [n'] */
  std::int64_t *vals;  /* [n'*n'] the distinct regrets within the threshold */
};

/* Whether the rows are strongly connected by the edges r -> to[c] for
   every regret[r][c] <= R: every row is reached from row 0, and row 0
   from every row. */
bool cycle_feasible(const circuit_scratch &k, int m, const std::int64_t *regret, std::int64_t R)
{
  for (int back = 0; back < 2; back++) {
    std::fill(k.seen, k.seen + m, 0);
    int head = 0, size = 0;
    k.seen[0] = 1;
    k.queue[size++] = 0;
    while (head < size) {
      const int a = k.queue[head++];
      for (int b = 0; b < m; b++) {
        /* Forward: a takes column b, reaching row to[b].  Backward: row b
           takes the column whose chain a ends. */
        const int next = back ? b : k.to[b];
        const std::int64_t x = back ? regret[static_cast<std::size_t>(b) * m + k.from[a]]
                                    : regret[static_cast<std::size_t>(a) * m + b];
        if (x <= R && !k.seen[next]) {
          k.seen[next] = 1;
          k.queue[size++] = next;
        }
      }
    }
    if (size < m)
      return false;
  }
  return true;
}

/* The least regret R (of one direction, at most threshold) whose edges
   leave the rows strongly connected, which every single circuit needs:
   each edge it uses has a regret no greater than the circuit's distance
   from the optimum.  -1 when there is none. */
std::int64_t circuit_regret(const circuit_scratch &k, int m, const std::int64_t *regret, std::int64_t threshold)
{
  const std::size_t mm = static_cast<std::size_t>(m) * m;
  long nv = 0;
  for (std::size_t i = 0; i < mm; i++)
    if (regret[i] <= threshold)
      k.vals[nv++] = regret[i];
  if (nv == 0)
    return -1;
  fd_qsort(k.vals, nv, [](std::int64_t x, std::int64_t y) { return x < y ? -1 : x > y ? 1 : 0; });
  nv = std::unique(k.vals, k.vals + nv) - k.vals;
  if (!cycle_feasible(k, m, regret, k.vals[nv - 1]))
    return -1;
  long lo = 0, hi = nv - 1; /* vals[hi] feasible; the answer is in lo..hi */
  while (lo < hi) {
    const long mid = lo + (hi - lo) / 2;
    if (cycle_feasible(k, m, regret, k.vals[mid]))
      hi = mid;
    else
      lo = mid + 1;
  }
  return k.vals[hi];
}

/* The column-to-row map of the circuit bound: the fixed successors of the
   retired X's make chains; column c (the node of the value it stands for)
   starts one, which ends at an active X's node.  False when the map is
   not one to one (then the bound is not applied). */
bool circuit_map(all_dist_data *d, const cost_data *c, const circuit_scratch &k, int m)
{
  const int n = d->nvars;
  for (VERTEX i = 0; i < n; i++)
    d->head[i] = d->tail[i] = i;
  for (int j = d->nvartargets; j < n; j++) {
    const VERTEX e = d->vartarget[j];
    const long v = GetSmall(d->dv[e].min);
    if (v < 1 || v > n)
      return false;
    const VERTEX a = d->head[e], b = d->tail[v - 1];
    d->tail[a] = b;
    d->head[b] = a;
  }
  std::fill(k.from, k.from + m, -1);
  for (int col = 0; col < m; col++) {
    const int row = c->row_of[d->tail[c->col_var[col]]];
    if (row < 0 || row >= m || k.from[row] >= 0)
      return false;
    k.to[col] = row;
    k.from[row] = col;
  }
  return true;
}

} // namespace

namespace assign {

void cost_bounds(std::int64_t lo, std::int64_t hi, TAGGED *tlo, TAGGED *thi)
{
  /* A bound beyond the small integers keeps the far side open: Var's
     domain holds small integers only, so the nearest one stands for it. */
  *tlo = lo <= FD_ORDER_INF ? atom_inf : MakeSmall_checked(static_cast<VR_INTEGER>(clamp_small(lo)));
  *thi = hi >= FD_ORDER_SUP ? atom_sup : MakeSmall_checked(static_cast<VR_INTEGER>(clamp_small(hi)));
}

cost_data *cost_alloc(VREnv *env, int n)
{
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  const std::size_t bytes =
      sizeof(cost_data) + (3 * nn + 4 * static_cast<std::size_t>(n)) * sizeof(std::int64_t) +
      6 * static_cast<std::size_t>(n) * sizeof(int);
  auto *c = static_cast<cost_data *>(fd_malloc(env, bytes));
  std::memset(static_cast<void *>(c), 0, sizeof(cost_data));
  auto *q = reinterpret_cast<std::int64_t *>(c + 1);
  c->n = n;
  c->matrix = q;
  c->regret[0] = q + nn;
  c->regret[1] = q + 2 * nn;
  auto *ip = reinterpret_cast<int *>(q + 3 * nn + 4 * static_cast<std::size_t>(n));
  c->row_of = ip;
  c->col_of = ip + n;
  c->row_var = ip + 2 * n;
  c->col_var = ip + 3 * n;
  for (int dir = 0; dir < 2; dir++) {
    c->dual_u[dir] = q + 3 * nn + (2 * dir) * n;
    c->dual_v[dir] = q + 3 * nn + (2 * dir + 1) * n;
    c->match[dir] = ip + (4 + dir) * n;
  }
  return c;
}

bool cost_filter(VREnv *env, all_dist_data *d, worker *w, std::int64_t costbase)
{
  auto *c = static_cast<cost_data *>(d->cost);
  const int n = d->nvars;
  dvar *var = &d->dv[2 * n];
  /* Rows and columns in ascending index. */
  std::fill(c->row_of, c->row_of + n, -1);
  std::fill(c->col_of, c->col_of + n, -1);
  for (int j = 0; j < d->nvartargets; j++)
    c->row_of[d->vartarget[j]] = 0;
  for (long j = 0; j < d->nvaltargets; j++)
    c->col_of[d->valtarget[j] - n] = 0;
  int m = 0, mc = 0;
  for (int i = 0; i < n; i++) {
    if (c->row_of[i] == 0) {
      c->row_var[m] = i;
      c->row_of[i] = m++;
    }
    if (c->col_of[i] == 0) {
      c->col_var[mc] = i;
      c->col_of[i] = mc++;
    }
  }
  c->ntargets = m;
  if (m != mc)
    return false;
  if (m == 0) {
    c->optcost[0] = c->optcost[1] = costbase;
    return restrict_cost(var, costbase, costbase) >= 0;
  }
  const std::size_t mm = static_cast<std::size_t>(m) * m;
  auto *W = static_cast<std::int64_t *>(fd_temp_alloc(env, w, mm * sizeof(std::int64_t)));
  const scratch k = make_scratch(env, w, m);
  circuit_scratch ck{};
  if (d->flags & 1) {
    ck.to = static_cast<int *>(fd_temp_alloc(env, w, static_cast<std::size_t>(m) * sizeof(int)));
    ck.from = static_cast<int *>(fd_temp_alloc(env, w, static_cast<std::size_t>(m) * sizeof(int)));
    ck.queue = static_cast<int *>(fd_temp_alloc(env, w, static_cast<std::size_t>(m) * sizeof(int)));
    ck.seen = static_cast<char *>(fd_temp_alloc(env, w, static_cast<std::size_t>(m)));
    ck.vals = static_cast<std::int64_t *>(fd_temp_alloc(env, w, mm * sizeof(std::int64_t)));
  }
  /* The retired pairs do not change within a run: one map serves every
     round. */
  const bool circuit = (d->flags & 1) && circuit_map(d, c, ck, m);
  /* Warm start from the last analysis while the domains have only
     narrowed since: later rounds of this run, or a run on the same branch
     as the last one. */
  bool warm = d->incremental && c->warm;
  c->warm = false;
  for (;;) {
    std::int64_t opt[2];
    for (int dir = 0; dir < 2; dir++) {
      std::fill(W, W + mm, COST_INF);
      for (int r = 0; r < m; r++) {
        const int x = c->row_var[r];
        DVITER it;
        dviter_init(&it, &d->dv[x]);
        while (!dviter_empty(&it)) {
          const long t = GetSmall(dviter_next_value_t(&it));
          if (t < 1 || t > n || c->col_of[t - 1] < 0)
            continue;
          const std::int64_t k = c->matrix[static_cast<std::size_t>(x) * n + (t - 1)];
          W[static_cast<std::size_t>(r) * m + c->col_of[t - 1]] = dir == 0 ? k : -k;
        }
      }
      if (warm) {
        /* The last analysis's duals stay feasible (edges only went) and
           its matched edges that are left stay tight. */
        std::fill(k.p, k.p + m + 1, 0);
        for (int r = 0; r < m; r++)
          k.u[r + 1] = c->dual_u[dir][c->row_var[r]];
        for (int col = 0; col < m; col++)
          k.v[col + 1] = c->dual_v[dir][c->col_var[col]];
        for (int r = 0; r < m; r++) {
          const int j = c->match[dir][c->row_var[r]];
          const int col = j >= 0 ? c->col_of[j] : -1;
          if (col >= 0 && k.p[col + 1] == 0 && finite_cost(W[static_cast<std::size_t>(r) * m + col]))
            k.p[col + 1] = r + 1;
        }
      }
      if (!solve_direction(k, m, W, c->regret[dir], &opt[dir], warm))
        return false;
      for (int r = 0; r < m; r++) {
        c->dual_u[dir][c->row_var[r]] = k.u[r + 1];
        c->match[dir][c->row_var[r]] = c->col_var[k.rowcol[r]];
      }
      for (int col = 0; col < m; col++)
        c->dual_v[dir][c->col_var[col]] = k.v[col + 1];
    }
    warm = c->warm = true;
    c->optcost[0] = costbase + opt[0];
    c->optcost[1] = costbase - opt[1];
    for (int dir = 0; dir < 2; dir++) {
      std::int64_t least = COST_INF;
      for (std::size_t k = 0; k < mm; k++) {
        const std::int64_t r = c->regret[dir][k];
        if (r > 0 && r < least)
          least = r;
      }
      c->min_regret[dir] = least;
    }
    prune_ctx p{env, w, var, {c->optcost[0], c->optcost[1]}, {0, 0}, {c->regret[0], c->regret[1]},
                dvar_interval_count(var) > 1};
    p.threshold[0] = var->max == atom_sup ? OPEN_THRESHOLD : fd_order(var->max) - c->optcost[0];
    p.threshold[1] = var->min == atom_inf ? OPEN_THRESHOLD : c->optcost[1] - fd_order(var->min);
    if (p.threshold[0] < 0 || p.threshold[1] < 0)
      return false;
    bool change = false;
    /* Values of the X's (rows), then of the Y's (columns). */
    for (int side = 0; side < 2; side++) {
      for (int a = 0; a < m; a++) {
        const int own = side == 0 ? c->row_var[a] : c->col_var[a];
        dvar *dv = &d->dv[side * n + own];
        if (dv->flags & DV_FIXED)
          continue;
        FDCONS gone;
        fdcons_init(&gone);
        DVITER it;
        dviter_init(&it, dv);
        while (!dviter_empty(&it)) {
          const TAGGED t = dviter_next_value_t(&it);
          const long b = GetSmall(t) - 1;
          const int other = b >= 0 && b < n ? (side == 0 ? c->col_of[b] : c->row_of[b]) : -1;
          if (other < 0) {
            fdcons_add(env, &gone, w, t);
            continue;
          }
          const std::size_t k = side == 0 ? static_cast<std::size_t>(a) * m + other
                                          : static_cast<std::size_t>(other) * m + a;
          if (excluded(p, k))
            fdcons_add(env, &gone, w, t);
        }
        if (gone.head != fd_empty_set) {
          const int r = dvar_prune_set(env, dv, gone.head, w);
          if (r < 0)
            return false;
          if (r > 0)
            change = true;
        }
      }
    }
    /* Var's bounds: an optimum outside the domain moves by the least
       positive regret, since every other total is at least that far. */
    std::int64_t lb = c->optcost[0], ub = c->optcost[1];
    /* A single circuit: both optima move by the least regret that lets
       the rows be one circuit (the totals beyond it are no closer). */
    if (circuit) {
      for (int dir = 0; dir < 2; dir++) {
        const std::int64_t R = circuit_regret(ck, m, c->regret[dir], p.threshold[dir]);
        if (R < 0)
          return false;
        if (R > 0) {
          if (dir == 0)
            lb += R;
          else
            ub -= R;
          c->min_regret[dir] = 0;
        }
      }
    }
    if (!holds(var, lb)) {
      if (c->min_regret[0] >= COST_INF)
        return false;
      lb += c->min_regret[0];
    }
    if (!holds(var, ub)) {
      if (c->min_regret[1] >= COST_INF)
        return false;
      ub -= c->min_regret[1];
    }
    const int r = restrict_cost(var, lb, ub);
    if (r < 0)
      return false;
    if (r > 0)
      change = true;
    if (!change)
      return true;
    d->pruned = true;
  }
}

} // namespace assign

/* ---- Cost feedback ---- */

/* State f(I, Xi, M, Handle, Stamp): I the 0-based index of Xi, M the
   mutable holding the assignment's current State f(XPairs, YPairs,
   Dropped, Flags, Cost, CostBase, Handle, Stamp).  The state is used as
   it is (the constraint keeps no block).  When Xi is fixed to v and the
   assignment's last analysis is that of its current State, Var is
   restricted to the totals possible with Xi = v. */
void prolog_fd_assignment_helper_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref new_state, VR_term_ref actions)
{
  worker *w = fd_current_worker(env);
  w->term[2] = atom_nil;
  TAGGED handle;
  int committed;
  const TAGGED s = fd_static_output_state(w, &handle, &committed);
  w->fli_stack_start[new_state].term = s;
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != 5 || !IsSmall(deref(arg(s, 1))) ||
      !(IsVar(deref(arg(s, 2))) || IsSmall(deref(arg(s, 2)))) || !IsStructure(deref(arg(s, 3)))) {
    fd_refuse_state(env, s);
    return;
  }
  const TAGGED ti = deref(arg(s, 1)), xi = deref(arg(s, 2)), mut = deref(arg(s, 3));
  if (IsVar(xi)) {
    dvar_export_done(env, w, actions, FD_RUN_GO_ON);
    return;
  }
  if (!IsSmall(ti) || !IsSmall(xi) || !IsStructure(mut)) {
    dvar_export_done(env, w, actions, FD_RUN_FAIL);
    return;
  }
  const TAGGED as = deref(fd_mutable_value(mut));
  if (!IsStructure(as) || Arity(*TagToSTR(as)) != 8) {
    dvar_export_done(env, w, actions, FD_RUN_EXIT);
    return;
  }
  const TAGGED ah = deref(arg(as, 7)), astamp = deref(arg(as, 8));
  if (IsVar(ah) || ah == MakeSmall_checked(0) || !IsSmall(astamp)) {
    dvar_export_done(env, w, actions, FD_RUN_EXIT);
    return;
  }
  auto *d = static_cast<all_dist_data *>(fd_perm_data(ah));
  auto *c = static_cast<cost_data *>(d->cost);
  const long i = GetSmall(ti), v = GetSmall(xi);
  const int n = d->nvars;
  if (c == nullptr || d->stamp != GetSmall(astamp) || i < 0 || i >= n || d->vertex.visited[i] == -1 || v < 1 ||
      v > n) {
    dvar_export_done(env, w, actions, FD_RUN_EXIT);
    return;
  }
  const int row = c->row_of[i], col = c->col_of[v - 1], m = c->ntargets;
  if (row < 0 || col < 0 || row >= m || col >= m) {
    dvar_export_done(env, w, actions, FD_RUN_EXIT);
    return;
  }
  const std::size_t k = static_cast<std::size_t>(row) * m + col;
  const std::int64_t r0 = c->regret[0][k], r1 = c->regret[1][k];
  if (r0 >= COST_INF || r1 >= COST_INF) {
    dvar_export_done(env, w, actions, FD_RUN_FAIL);
    return;
  }
  dvar var;
  dvar_init(&var, d->refbase + 4 * n, d->refbase + 4 * n + 1);
  const int r = restrict_cost(&var, c->optcost[0] + r0, c->optcost[1] - r1);
  if (r < 0) {
    dvar_export_done(env, w, actions, FD_RUN_FAIL);
    return;
  }
  dvar_pruning_settle(env, w, &var);
  dvar_export_changed(env, w, &var);
  dvar_export_done(env, w, actions, FD_RUN_EXIT);
}
