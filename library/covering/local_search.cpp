/* local_search.cpp: the local search over rows made of the components'
 * parts (see covering.h: cv_start, cv_run; the state is
 * covering_state.h's).
 *
 * A move takes a pair no row holds, a row (the one that holds the fewest
 * pairs alone among a few drawn at random from the rows that hold one of
 * the pair's values already) and changes that row's part of the
 * component(s) of the pair's two variables to parts that hold the pair:
 * of one component, the candidate parts nearest the row's own (the fewest
 * values apart) among some drawn from those that hold the rarer of the
 * two values; of two components, the nearest part holding each value.
 * The change that leaves the fewest pairs uncovered is made always when it
 * leaves no more than before, else with probability exp(-worse /
 * temperature).  Every row stays a choice of one pool part per component,
 * so a valid configuration, without a solver call.
 *
 * A change of a row's cells D costs a pass over the variables per cell of
 * D: the pairs of the old values of D with the row's other cells are
 * lost, those of the new values won (each pair inside D once).  count[p]
 * and slots[p] (the sum of the rows holding p) keep alone[r], the pairs
 * row r holds alone, exact: a row that drops to one holder names it.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "covering.h"
#include "covering_state.h"
#include "fli.h"

namespace covering {

namespace {

std::uint64_t part_hash(const std::uint8_t *cells, int n)
{
  std::uint64_t h = 1469598103934665603ull; // FNV-1a
  for (int k = 0; k < n; k++) {
    h ^= cells[k];
    h *= 1099511628211ull;
  }
  return h;
}

void add_part(component &c, const std::uint8_t *cells)
{
  const int n = c.size();
  const std::uint64_t h = part_hash(cells, n);
  const auto range = c.by_hash.equal_range(h);
  for (auto it = range.first; it != range.second; ++it)
    if (std::equal(cells, cells + n, c.part(it->second)))
      return;
  c.cells.insert(c.cells.end(), cells, cells + n);
  c.by_hash.emplace(h, c.nparts++);
}

} // namespace

void components_reset()
{
  for (component &c : local.comps) {
    c.cells.clear();
    c.nparts = 0;
    c.by_hash.clear();
    c.indexed = -1;
    // A variable alone: each of its values is a valid part (it is in a
    // valid pair, and nothing links the variable to the others).
    if (c.size() == 1) {
      const int nv = static_cast<int>(local.values[c.members[0]].size());
      for (int a = 0; a < nv; a++) {
        const std::uint8_t cell = static_cast<std::uint8_t>(a);
        add_part(c, &cell);
      }
    }
  }
}

void components_add(const std::uint8_t *config)
{
  std::vector<std::uint8_t> cells;
  for (component &c : local.comps) {
    if (c.size() == 1)
      continue;
    cells.resize(c.size());
    for (int k = 0; k < c.size(); k++)
      cells[k] = config[c.members[k]];
    add_part(c, cells.data());
  }
}

} // namespace covering

using namespace covering;

namespace {

constexpr std::uint64_t SEED = 0x9e3779b97f4a7c15ull;
constexpr int CANDIDATES = 8;
constexpr int SCAN = 256, SCAN_LEAST = 32, SCAN_CELLS = 8192;

std::uint8_t *row_of(int r) { return &local.rows[static_cast<std::size_t>(r) * local.nvars]; }

void build_index(component &c)
{
  if (c.indexed == c.nparts)
    return;
  const int n = c.size();
  c.value_base.assign(n, 0);
  int k = 0;
  for (int m = 0; m < n; m++) {
    c.value_base[m] = k;
    k += static_cast<int>(local.values[c.members[m]].size());
  }
  std::vector<int> sizes(k, 0);
  for (int p = 0; p < c.nparts; p++)
    for (int m = 0; m < n; m++)
      sizes[c.value_base[m] + c.part(p)[m]]++;
  c.holding_at.assign(k + 1, 0);
  for (int x = 0; x < k; x++)
    c.holding_at[x + 1] = c.holding_at[x] + sizes[x];
  c.holding.assign(c.holding_at[k], 0);
  std::vector<int> fill(c.holding_at.begin(), c.holding_at.end() - 1);
  for (int p = 0; p < c.nparts; p++)
    for (int m = 0; m < n; m++)
      c.holding[fill[c.value_base[m] + c.part(p)[m]]++] = p;
  c.indexed = c.nparts;
}

/* ---- Pairs in and out of rows ---- */

void cover_pair(int p)
{
  const int at = local.uncovered_at[p], last = local.uncovered.back();
  local.uncovered[at] = last;
  local.uncovered_at[last] = at;
  local.uncovered.pop_back();
  local.uncovered_at[p] = -1;
}

void uncover_pair(int p)
{
  local.uncovered_at[p] = static_cast<int>(local.uncovered.size());
  local.uncovered.push_back(p);
}

void gain(int p, int r)
{
  const int n = local.count[p]++;
  if (n == 0) {
    cover_pair(p);
    local.alone[r]++;
  } else if (n == 1) {
    local.alone[local.slots[p]]--;
  }
  local.slots[p] += r;
}

void lose(int p, int r)
{
  const int n = --local.count[p];
  local.slots[p] -= r;
  if (n == 0) {
    uncover_pair(p);
    local.alone[r]--;
  } else if (n == 1) {
    local.alone[local.slots[p]]++;
  }
}

void put_row(int r, const std::uint8_t *cfg)
{
  std::uint8_t *row = row_of(r);
  std::copy(cfg, cfg + local.nvars, row);
  for (int i = 0; i < local.nvars; i++)
    for (int j = i + 1; j < local.nvars; j++) {
      const int p = pair_of(i, row[i], j, row[j]);
      if (p >= 0)
        gain(p, r);
    }
}

/* A change of row r: the variables D (changed[]) take the values
   fresh[v].  mark[v] == stamp tells the members of D. */
struct change {
  std::vector<int> changed;
  std::vector<std::uint8_t> fresh;
  std::vector<unsigned> mark;
  unsigned stamp = 0;
};

change pending;

void change_begin()
{
  pending.changed.clear();
  if (pending.mark.size() != static_cast<std::size_t>(local.nvars)) {
    pending.mark.assign(local.nvars, 0);
    pending.fresh.assign(local.nvars, 0);
    pending.stamp = 0;
  }
  if (++pending.stamp == 0) { // wrapped: old marks could pass for new ones
    std::fill(pending.mark.begin(), pending.mark.end(), 0);
    pending.stamp = 1;
  }
}

void change_cell(int r, int v, std::uint8_t a)
{
  if (row_of(r)[v] == a || pending.mark[v] == pending.stamp)
    return;
  pending.mark[v] = pending.stamp;
  pending.fresh[v] = a;
  pending.changed.push_back(v);
}

/* The pairs row `row` holds alone, found when a move first needs them
   (row -1: not yet); any change of a row makes them stale. */
struct lonely_pairs {
  int row = -1;
  std::vector<int> pairs;
};

lonely_pairs lonely;

void lonely_of(int r)
{
  if (lonely.row == r)
    return;
  lonely.pairs.clear();
  const std::uint8_t *row = row_of(r);
  for (int i = 0; i < local.nvars; i++)
    for (int j = i + 1; j < local.nvars; j++) {
      const int p = pair_of(i, row[i], j, row[j]);
      if (p >= 0 && local.count[p] == 1)
        lonely.pairs.push_back(p);
    }
  local.work += static_cast<long>(local.nvars) * (local.nvars - 1) / 2;
  lonely.row = r;
}

/* change_cost from the pairs row r holds alone (those the change loses)
   and the pairs no row holds (those it wins): cheaper than a pass over the
   variables per changed cell once many cells change. */
int change_cost_lonely(int r)
{
  lonely_of(r);
  const std::uint8_t *row = row_of(r);
  const auto value = [&](int v) { return pending.mark[v] == pending.stamp ? pending.fresh[v] : row[v]; };
  const auto holds = [&](int p) {
    return value(local.pair_var_i[p]) == local.pair_val_i[p] && value(local.pair_var_j[p]) == local.pair_val_j[p];
  };
  int worse = 0;
  for (const int q : lonely.pairs)
    worse += !holds(q);
  for (const int p : local.uncovered)
    worse -= holds(p);
  local.work += static_cast<long>(lonely.pairs.size() + local.uncovered.size());
  return worse;
}

/* The change in the number of pairs no row holds if the pending change
   were made to row r. */
int change_cost(int r)
{
  const long direct = static_cast<long>(pending.changed.size()) * local.nvars;
  const long by_lonely = (lonely.row == r ? 0 : static_cast<long>(local.nvars) * (local.nvars - 1) / 2) +
                         local.alone[r] + static_cast<long>(local.uncovered.size());
  if (by_lonely < direct)
    return change_cost_lonely(r);
  const std::uint8_t *row = row_of(r);
  int worse = 0;
  local.work += direct;
  for (const int x : pending.changed) {
    const int old_x = row[x], new_x = pending.fresh[x];
    for (int y = 0; y < local.nvars; y++) {
      if (y == x)
        continue;
      int old_y = row[y], new_y = row[y];
      if (pending.mark[y] == pending.stamp) {
        if (y < x)
          continue; // the pair inside D, counted from its first variable
        new_y = pending.fresh[y];
      }
      const int lost = pair_of(x, old_x, y, old_y);
      if (lost >= 0 && local.count[lost] == 1)
        worse++;
      const int won = pair_of(x, new_x, y, new_y);
      if (won >= 0 && local.count[won] == 0)
        worse--;
    }
  }
  return worse;
}

void change_make(int r)
{
  std::uint8_t *row = row_of(r);
  lonely.row = -1;
  // Every pair lost first, then every pair won: a pair is never both (its
  // two variables' values differ in one of them).
  for (int pass = 0; pass < 2; pass++)
    for (const int x : pending.changed) {
      const int vx = pass == 0 ? row[x] : pending.fresh[x];
      for (int y = 0; y < local.nvars; y++) {
        if (y == x)
          continue;
        int vy = row[y];
        if (pending.mark[y] == pending.stamp) {
          if (y < x)
            continue;
          vy = pass == 0 ? row[y] : pending.fresh[y];
        }
        const int p = pair_of(x, vx, y, vy);
        if (p >= 0) {
          if (pass == 0)
            lose(p, r);
          else
            gain(p, r);
        }
      }
    }
  for (const int x : pending.changed)
    row[x] = pending.fresh[x];
}

/* The row to take pair p: of a few drawn at random from the rows that
   hold one of its two values already (all rows when none does), the one
   holding the fewest pairs alone. */
int row_to_replace(int p, std::vector<int> &half)
{
  const int n = local.nrows;
  half.clear();
  for (int r = 0; r < n; r++) {
    const std::uint8_t *row = row_of(r);
    if (row[local.pair_var_i[p]] == local.pair_val_i[p] || row[local.pair_var_j[p]] == local.pair_val_j[p])
      half.push_back(r);
  }
  const auto draw = [&]() {
    return half.empty() ? static_cast<int>(local.search_random.below(n))
                        : half[local.search_random.below(static_cast<std::uint32_t>(half.size()))];
  };
  int best = draw();
  for (int k = 0; k < 3; k++) {
    const int r = draw();
    if (local.alone[r] < local.alone[best])
      best = r;
  }
  return best;
}

/* Up to CANDIDATES parts of component c that give variable v the value
   index a (and variable w the value index b, when w >= 0), the nearest to
   row's own part first, scanned from a random place among those that hold
   the rarer of the two. */
int nearest_parts(component &c, const std::uint8_t *row, int v, int a, int w, int b, int *out)
{
  int x = c.value_base[local.place[v]] + a;
  int other = -1, want = 0;
  if (w >= 0) {
    const int y = c.value_base[local.place[w]] + b;
    const int sx = c.holding_at[x + 1] - c.holding_at[x], sy = c.holding_at[y + 1] - c.holding_at[y];
    if (sy < sx) {
      x = y;
      other = local.place[v];
      want = a;
    } else {
      other = local.place[w];
      want = b;
    }
  }
  const int from = c.holding_at[x], size = c.holding_at[x + 1] - from;
  if (size == 0)
    return 0;
  int found = 0;
  int distance[CANDIDATES];
  int at = static_cast<int>(local.search_random.below(static_cast<std::uint32_t>(size)));
  // Fewer parts looked at in a larger component: a move costs about the
  // same whatever the component's size.
  const int scan = std::max(SCAN_LEAST, std::min(SCAN, SCAN_CELLS / c.size()));
  for (int k = 0; k < scan && k < size; k++) {
    const int part = c.holding[from + at];
    if (++at == size)
      at = 0;
    const std::uint8_t *cells = c.part(part);
    local.work++;
    if (other >= 0 && cells[other] != want)
      continue;
    int d = 0;
    for (int m = 0; m < c.size(); m++)
      d += cells[m] != row[c.members[m]];
    local.work += c.size();
    if (found == CANDIDATES && d >= distance[found - 1])
      continue;
    int slot = found < CANDIDATES ? found++ : found - 1;
    while (slot > 0 && distance[slot - 1] > d) {
      distance[slot] = distance[slot - 1];
      out[slot] = out[slot - 1];
      slot--;
    }
    distance[slot] = d;
    out[slot] = part;
  }
  return found;
}

void pend_part(int r, const component &c, int part)
{
  const std::uint8_t *cells = c.part(part);
  for (int m = 0; m < c.size(); m++)
    change_cell(r, c.members[m], cells[m]);
}

/* The best change of row r to one of the candidate parts of c, on top of
   the parts already pending (first pending entries kept); its cost, or
   false when there is no candidate. */
bool best_part(int r, component &c, const int *cands, int found, int *cost, int *chosen)
{
  if (found == 0)
    return false;
  const std::size_t kept = pending.changed.size();
  for (int k = 0; k < found; k++) {
    // Back to the kept change, then this candidate on top of it.
    for (std::size_t i = kept; i < pending.changed.size(); i++)
      pending.mark[pending.changed[i]] = 0;
    pending.changed.resize(kept);
    pend_part(r, c, cands[k]);
    const int d = change_cost(r);
    if (k == 0 || d < *cost) {
      *cost = d;
      *chosen = cands[k];
    }
  }
  for (std::size_t i = kept; i < pending.changed.size(); i++)
    pending.mark[pending.changed[i]] = 0;
  pending.changed.resize(kept);
  pend_part(r, c, *chosen);
  return true;
}

/* exp(-x) for x >= 0, from +, * and / alone, so that it comes out to the
   same bits in every build and on every machine (the platform's exp may
   differ in the last bit, which would change which worse moves are
   taken, and so the rows): e^-x = (e^-(x / 2^k))^(2^k), the inner one by
   its series. */
double negative_exp(double x)
{
  if (x > 64.0)
    return 0.0;
  int k = 0;
  while (x > 0.5) {
    x /= 2.0;
    k++;
  }
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 12; n++) {
    term *= -x / n;
    sum += term;
  }
  while (k-- > 0)
    sum *= sum;
  return sum;
}

/* One move towards the uncovered pair p; false when no part can hold it. */
bool move(int p, double temperature, std::vector<int> &half)
{
  const int vi = local.pair_var_i[p], ai = local.pair_val_i[p];
  const int vj = local.pair_var_j[p], bj = local.pair_val_j[p];
  const int r = row_to_replace(p, half);
  const std::uint8_t *row = row_of(r);
  component &ci = local.comps[local.comp[vi]];
  component &cj = local.comps[local.comp[vj]];
  int cands[CANDIDATES];
  int cost = 0, chosen = -1;
  change_begin();
  if (&ci == &cj) {
    const int found = nearest_parts(ci, row, vi, ai, vj, bj, cands);
    if (!best_part(r, ci, cands, found, &cost, &chosen))
      return false;
  } else {
    // Each value from its own component; a value the row has already
    // stays.
    if (row[vi] != ai) {
      const int found = nearest_parts(ci, row, vi, ai, -1, 0, cands);
      if (!best_part(r, ci, cands, found, &cost, &chosen))
        return false;
    }
    if (row[vj] != bj) {
      const int found = nearest_parts(cj, row, vj, bj, -1, 0, cands);
      if (!best_part(r, cj, cands, found, &cost, &chosen))
        return false;
    }
  }
  if (cost > 0) {
    const double chance = temperature > 0 ? negative_exp(cost / temperature) : 0.0;
    if (local.search_random.next() >= chance * 4294967296.0)
      return true;
  }
  change_make(r);
  return true;
}

/* The search's rows are the n configurations of cells, and the counts
   theirs. */
void start_rows(int n, const std::vector<std::uint8_t> &cells)
{
  lonely.row = -1;
  local.nrows = n;
  local.rows.assign(static_cast<std::size_t>(n) * local.nvars, 0);
  local.count.assign(local.npairs, 0);
  local.slots.assign(local.npairs, 0);
  local.alone.assign(n, 0);
  local.uncovered.clear();
  local.uncovered_at.assign(local.npairs, -1);
  for (int p = 0; p < local.npairs; p++)
    uncover_pair(p);
  for (int r = 0; r < n; r++)
    put_row(r, &cells[static_cast<std::size_t>(r) * local.nvars]);
}

bool can_start()
{
  if (local.nconfigs > 0)
    return true;
  for (const component &c : local.comps)
    if (c.nparts == 0)
      return false;
  return !local.comps.empty();
}

} // namespace

long cv_set_rows(VR_term_ref rows)
{
  if (local.nvars == 0)
    return CV_NO_PROBLEM;
  // A cyclic list of configurations would fill memory.
  if (fli_list_length(rows) < 0)
    return CV_BAD_LIST;
  std::vector<std::uint8_t> all, row;
  const VR_term_ref l = VR_new_term_ref(), h = VR_new_term_ref();
  VR_put_term(l, rows);
  int n = 0;
  while (VR_get_list(l, h, l)) {
    if (!read_config(h, row))
      return CV_NOT_CONFIGURATION;
    all.insert(all.end(), row.begin(), row.end());
    n++;
  }
  if (!is_nil(l))
    return CV_BAD_LIST;
  if (n == 0)
    return CV_FAILED;
  start_rows(n, all);
  return static_cast<long>(local.uncovered.size());
}

long cv_start(long n)
{
  if (local.nvars == 0)
    return CV_NO_PROBLEM;
  if (n < 1 || !can_start())
    return CV_FAILED;
  /* The rows are answered as a list (cv_rows): n lists of nvars numbers.
     Room for it is made before the rows are, so that a count the memory
     limit cannot hold is refused at once, with the last search's rows
     left as they were. */
  fli_heap_room(static_cast<std::int64_t>(n) * (2 * local.nvars + 2));
  for (component &c : local.comps)
    build_index(c);
  const int nv = local.nvars;
  std::vector<std::uint8_t> keep;
  std::vector<int> alone;
  if (local.nrows > 0) {
    // The last search's rows, less those that hold the fewest pairs alone.
    keep = local.rows;
    alone = local.alone;
    while (static_cast<long>(alone.size()) > n) {
      const int worst = static_cast<int>(std::min_element(alone.begin(), alone.end()) - alone.begin());
      keep.erase(keep.begin() + static_cast<std::ptrdiff_t>(worst) * nv,
                 keep.begin() + static_cast<std::ptrdiff_t>(worst + 1) * nv);
      alone.erase(alone.begin() + worst);
    }
  }
  // Each search draws from its own sequence (the same ones in every run):
  // the rounds of one search would repeat themselves otherwise.
  local.search_random.seed(SEED + 0x2545f4914f6cdd1dull * static_cast<std::uint64_t>(++local.starts));
  // Then the pool's first configurations, or, with none, a part of each
  // component at random.
  for (long r = static_cast<long>(keep.size()) / nv; r < n; r++) {
    if (local.nconfigs > 0) {
      const std::uint8_t *cfg = &local.pool[static_cast<std::size_t>(r % local.nconfigs) * nv];
      keep.insert(keep.end(), cfg, cfg + nv);
    } else {
      std::vector<std::uint8_t> cfg(nv);
      for (const component &c : local.comps) {
        const std::uint8_t *cells = c.part(static_cast<int>(local.search_random.below(c.nparts)));
        for (int m = 0; m < c.size(); m++)
          cfg[c.members[m]] = cells[m];
      }
      keep.insert(keep.end(), cfg.begin(), cfg.end());
    }
  }
  start_rows(static_cast<int>(n), keep);
  return static_cast<long>(local.uncovered.size());
}

VR_term_ref cv_uncovered(long most)
{
  if (local.nrows == 0)
    return code_term(local.nvars == 0 ? CV_NO_PROBLEM : CV_NO_ROWS);
  const VR_term_ref list = VR_new_term_ref(), cell = VR_new_term_ref();
  VR_put_atom(list, VR_atom_from_string("[]"));
  const long n = most < 0 ? static_cast<long>(local.uncovered.size())
                          : std::min(most, static_cast<long>(local.uncovered.size()));
  // The pairs in number order (the list's own order changes with every
  // move), the first n of them.
  std::vector<int> ps(local.uncovered.begin(), local.uncovered.end());
  std::sort(ps.begin(), ps.end());
  for (long k = n - 1; k >= 0; k--) {
    const int p = ps[k];
    const int i = local.pair_var_i[p], j = local.pair_var_j[p];
    const long cells[4] = {i + 1, local.values[i][local.pair_val_i[p]], j + 1, local.values[j][local.pair_val_j[p]]};
    for (int c = 3; c >= 0; c--) {
      VR_put_integer(cell, cells[c]);
      VR_cons_list(list, cell, list);
    }
  }
  return list;
}

VR_term_ref cv_alone(void)
{
  if (local.nrows == 0)
    return code_term(local.nvars == 0 ? CV_NO_PROBLEM : CV_NO_ROWS);
  const VR_term_ref list = VR_new_term_ref(), cell = VR_new_term_ref();
  VR_put_atom(list, VR_atom_from_string("[]"));
  for (int r = local.nrows - 1; r >= 0; r--) {
    VR_put_integer(cell, local.alone[r]);
    VR_cons_list(list, cell, list);
  }
  return list;
}

long cv_focus(VR_term_ref which)
{
  if (local.nrows == 0)
    return local.nvars == 0 ? CV_NO_PROBLEM : CV_NO_ROWS;
  // The rows left out: an integer (0: none) or a list of them.
  std::vector<long> out;
  long r;
  if (get_long(which, &r)) {
    if (r != 0)
      out.push_back(r);
  } else if (!read_integers(which, out)) {
    return CV_BAD_LIST;
  }
  std::vector<int> left_out(local.nrows, 0);
  for (const long x : out) {
    if (x < 1 || x > local.nrows)
      return CV_NO_SUCH_ROW;
    left_out[x - 1] = 1;
  }
  // The pairs that the rows kept hold: count[p] less the rows left out
  // that hold p.
  std::vector<int> held(local.count.begin(), local.count.end());
  for (int k = 0; k < local.nrows; k++) {
    if (!left_out[k])
      continue;
    const std::uint8_t *row = row_of(k);
    for (int i = 0; i < local.nvars; i++)
      for (int j = i + 1; j < local.nvars; j++) {
        const int p = pair_of(i, row[i], j, row[j]);
        if (p >= 0)
          held[p]--;
      }
  }
  std::vector<std::uint8_t> covered(local.npairs);
  for (int p = 0; p < local.npairs; p++)
    covered[p] = held[p] > 0;
  construction_from(&covered);
  return static_cast<long>(local.open.size());
}

long cv_replace(long r, VR_term_ref config)
{
  if (local.nrows == 0)
    return local.nvars == 0 ? CV_NO_PROBLEM : CV_NO_ROWS;
  if (r < 1 || r > local.nrows)
    return CV_NO_SUCH_ROW;
  std::vector<std::uint8_t> cells;
  if (!read_config(config, cells))
    return CV_NOT_CONFIGURATION;
  const int row = static_cast<int>(r - 1);
  change_begin();
  for (int v = 0; v < local.nvars; v++)
    change_cell(row, v, cells[v]);
  change_make(row);
  return static_cast<long>(local.uncovered.size());
}

VR_term_ref cv_first_rows(VR_term_ref rows)
{
  const VR_term_ref list = VR_new_term_ref(), cell = VR_new_term_ref();
  VR_put_atom(list, VR_atom_from_string("[]"));
  if (local.nvars == 0)
    return code_term(CV_NO_PROBLEM);
  // A cyclic list of configurations would be walked for ever.
  if (fli_list_length(rows) < 0)
    return code_term(CV_BAD_LIST);
  std::vector<int> first(local.npairs, 0);
  std::vector<std::uint8_t> row;
  const VR_term_ref l = VR_new_term_ref(), h = VR_new_term_ref();
  VR_put_term(l, rows);
  for (int r = 1; VR_get_list(l, h, l); r++) {
    if (!read_config(h, row))
      return code_term(CV_NOT_CONFIGURATION);
    for (int i = 0; i < local.nvars; i++)
      for (int j = i + 1; j < local.nvars; j++) {
        const int p = pair_of(i, row[i], j, row[j]);
        if (p >= 0 && first[p] == 0)
          first[p] = r;
      }
  }
  if (!is_nil(l))
    return code_term(CV_BAD_LIST);
  for (int p = local.npairs - 1; p >= 0; p--) {
    if (first[p] == 0) { // not a covering
      VR_put_atom(list, VR_atom_from_string("[]"));
      return list;
    }
    VR_put_integer(cell, first[p]);
    VR_cons_list(list, cell, list);
  }
  return list;
}

long cv_run(long moves, long work, long temperature_permille)
{
  if (local.nrows == 0)
    return local.nvars == 0 ? CV_NO_PROBLEM : CV_NO_ROWS;
  const double temperature = temperature_permille / 1000.0;
  std::vector<int> half;
  local.work = 0;
  for (long m = 0; m < moves && !local.uncovered.empty() && (work <= 0 || local.work < work); m++) {
    const int p = local.uncovered[local.search_random.below(static_cast<std::uint32_t>(local.uncovered.size()))];
    move(p, temperature, half);
  }
  return static_cast<long>(local.uncovered.size());
}
