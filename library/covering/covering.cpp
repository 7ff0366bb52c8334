/* covering.cpp: a covering array of few rows by local search (see
 * covering.h).
 *
 * `local` is the resource's one state.  Values are kept as their index
 * among the values a variable takes in the pairs, so a configuration is a
 * row of bytes, and the pair of variables I < J with value indices a, b is
 * found in one table: id[base[I * nvars + J] + a * values(J) + b].
 *
 * The search state: rows[r], the pool configuration at row r; count[p],
 * the rows holding pair p; slots[p], the sum of those rows' numbers, so
 * that the one row holding a pair alone is known; alone[r], the pairs row r
 * holds alone; the uncovered pairs in a list with each one's place in it.
 * A move takes an uncovered pair, a row (the one that holds the fewest
 * pairs alone among a few drawn at random) and a few pool configurations
 * that hold the pair (drawn from those that hold the rarer of its two
 * values), and puts the candidate that leaves the fewest pairs uncovered
 * into that row: always when it leaves no more than before, else with
 * probability exp(-worse / temperature).
 */
#include "covering.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "errors.h"
#include "fli.h"

namespace {

struct covering_state {
  int nvars = 0;
  long cap = 0;
  std::vector<std::vector<long>> values; // per variable, its values in ascending order
  std::vector<int> base;                 // nvars * nvars: where a pair of variables starts in id
  std::vector<int> id;                   // pair number, or -1
  std::vector<int> pair_var_i, pair_val_i, pair_var_j, pair_val_j; // per pair, value indices
  int npairs = 0;
  std::vector<std::uint8_t> pool; // configurations, nvars value indices each
  long nconfigs = 0;
  // Where each (variable, value index) occurs in the pool, built when a
  // search starts: holding[holding_at[k]] .. holding[holding_at[k + 1] - 1].
  std::vector<int> holding_at, holding;
  std::vector<int> first; // per variable, its first (variable, value index) number
  long indexed = -1; // the pool size the index was built for
  // The search.
  std::vector<long> rows;
  std::vector<int> count, slots, alone, uncovered, place;
  std::uint64_t random = 0;
};

covering_state local;

constexpr std::uint64_t SEED = 0x9e3779b97f4a7c15ull;

std::uint32_t next_random()
{
  // xorshift64*: the same seed, the same run.
  std::uint64_t x = local.random;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  local.random = x;
  return static_cast<std::uint32_t>((x * 0x2545f4914f6cdd1dull) >> 32);
}

std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>((std::uint64_t{next_random()} * n) >> 32); }

bool get_long(VR_term_ref t, long *v) { return VR_is_integer(t) && VR_get_integer(t, v); }

int value_index(int var, long value)
{
  const std::vector<long> &vs = local.values[var];
  const auto at = std::lower_bound(vs.begin(), vs.end(), value);
  return at != vs.end() && *at == value ? static_cast<int>(at - vs.begin()) : -1;
}

const std::uint8_t *config(long c) { return &local.pool[static_cast<std::size_t>(c) * local.nvars]; }

int pair_of(int i, int j, const std::uint8_t *cfg)
{
  return local.id[local.base[i * local.nvars + j] + cfg[i] * static_cast<int>(local.values[j].size()) + cfg[j]];
}

void raise_type(const char *type, VR_term_ref culprit, const char *name, int arity, int argno)
{
  VR_save_error(TYPE_ERROR, type, culprit);
  VR_raise_error("covering", name, arity, argno);
}

void clear()
{
  local = covering_state();
}

/* ---- Uncovered pairs ---- */

void cover_pair(int p)
{
  const int at = local.place[p];
  const int last = local.uncovered.back();
  local.uncovered[at] = last;
  local.place[last] = at;
  local.uncovered.pop_back();
  local.place[p] = -1;
}

void uncover_pair(int p)
{
  local.place[p] = static_cast<int>(local.uncovered.size());
  local.uncovered.push_back(p);
}

/* ---- Rows in and out ---- */

void take_out(int r)
{
  const std::uint8_t *cfg = config(local.rows[r]);
  for (int i = 0; i < local.nvars; i++)
    for (int j = i + 1; j < local.nvars; j++) {
      const int p = pair_of(i, j, cfg);
      if (p < 0)
        continue;
      const int n = --local.count[p];
      local.slots[p] -= r;
      if (n == 0)
        uncover_pair(p);
      else if (n == 1)
        local.alone[local.slots[p]]++;
    }
  local.alone[r] = 0;
}

void put_in(int r, long c)
{
  local.rows[r] = c;
  const std::uint8_t *cfg = config(c);
  for (int i = 0; i < local.nvars; i++)
    for (int j = i + 1; j < local.nvars; j++) {
      const int p = pair_of(i, j, cfg);
      if (p < 0)
        continue;
      const int n = local.count[p]++;
      if (n == 0) {
        cover_pair(p);
        local.alone[r]++;
      } else if (n == 1) {
        local.alone[local.slots[p]]--;
      }
      local.slots[p] += r;
    }
}

/* The pairs row r holds alone (into lonely), for change(). */
void alone_pairs(int r, std::vector<int> &lonely)
{
  lonely.clear();
  const std::uint8_t *cfg = config(local.rows[r]);
  for (int i = 0; i < local.nvars; i++)
    for (int j = i + 1; j < local.nvars; j++) {
      const int p = pair_of(i, j, cfg);
      if (p >= 0 && local.count[p] == 1)
        lonely.push_back(p);
    }
}

bool holds(const std::uint8_t *cfg, int p)
{
  return cfg[local.pair_var_i[p]] == local.pair_val_i[p] && cfg[local.pair_var_j[p]] == local.pair_val_j[p];
}

/* The change in the uncovered pairs if configuration c took the place of
   the row whose lonely pairs are given: those c does not hold too are
   lost, the uncovered ones c holds are won (read from the shorter of the
   uncovered list and c's own pairs). */
int change(const std::vector<int> &lonely, long c)
{
  const std::uint8_t *cfg = config(c);
  int worse = 0;
  for (const int q : lonely)
    if (!holds(cfg, q))
      worse++;
  if (local.uncovered.size() * 2 < static_cast<std::size_t>(local.nvars) * (local.nvars - 1) / 2) {
    for (const int p : local.uncovered)
      if (holds(cfg, p))
        worse--;
  } else {
    for (int i = 0; i < local.nvars; i++)
      for (int j = i + 1; j < local.nvars; j++) {
        const int p = pair_of(i, j, cfg);
        if (p >= 0 && local.count[p] == 0)
          worse--;
      }
  }
  return worse;
}

void build_index()
{
  if (local.indexed == local.nconfigs)
    return;
  std::vector<int> &first = local.first;
  first.assign(local.nvars, 0);
  int k = 0;
  for (int v = 0; v < local.nvars; v++) {
    first[v] = k;
    k += static_cast<int>(local.values[v].size());
  }
  std::vector<int> sizes(k, 0);
  for (long c = 0; c < local.nconfigs; c++)
    for (int v = 0; v < local.nvars; v++)
      sizes[first[v] + config(c)[v]]++;
  local.holding_at.assign(k + 1, 0);
  for (int x = 0; x < k; x++)
    local.holding_at[x + 1] = local.holding_at[x] + sizes[x];
  local.holding.assign(local.holding_at[k], 0);
  std::vector<int> fill(local.holding_at.begin(), local.holding_at.end() - 1);
  for (long c = 0; c < local.nconfigs; c++)
    for (int v = 0; v < local.nvars; v++)
      local.holding[fill[first[v] + config(c)[v]]++] = static_cast<int>(c);
  local.indexed = local.nconfigs;
}

int first_of(int var) { return local.first[var]; }

/* The row to take pair p: of a few drawn at random from the rows that
   hold one of its two values already (all rows when none does), the one
   holding the fewest pairs alone. */
int row_to_replace(int p, std::vector<int> &half)
{
  const int n = static_cast<int>(local.rows.size());
  half.clear();
  for (int r = 0; r < n; r++) {
    const std::uint8_t *row = config(local.rows[r]);
    if (row[local.pair_var_i[p]] == local.pair_val_i[p] || row[local.pair_var_j[p]] == local.pair_val_j[p])
      half.push_back(r);
  }
  const auto draw = [&]() {
    return half.empty() ? static_cast<int>(below(n)) : half[below(static_cast<std::uint32_t>(half.size()))];
  };
  int best = draw();
  for (int k = 0; k < 3; k++) {
    const int r = draw();
    if (local.alone[r] < local.alone[best])
      best = r;
  }
  return best;
}

constexpr int CANDIDATES = 8;
constexpr int SCAN = 256;

} // namespace

long cv_begin(long nvars, VR_term_ref pairs, long cap)
{
  clear();
  if (nvars < 2 || nvars > 4096 || cap < 1) // the table of variable pairs is nvars squared
    return -1;
  local.nvars = static_cast<int>(nvars);
  local.cap = cap;
  local.values.assign(nvars, {});
  std::vector<long> flat;
  const VR_term_ref l = VR_new_term_ref(), h = VR_new_term_ref();
  VR_put_term(l, pairs);
  while (VR_get_list(l, h, l)) {
    long v;
    if (!get_long(h, &v)) {
      raise_type("integer", h, "$cover_begin", 3, 2);
      clear();
      return 0;
    }
    flat.push_back(v);
  }
  if (flat.size() % 4 != 0) {
    raise_type("list", pairs, "$cover_begin", 3, 2);
    clear();
    return 0;
  }
  for (std::size_t k = 0; k < flat.size(); k += 4) {
    const long i = flat[k] - 1, j = flat[k + 2] - 1;
    if (i < 0 || j <= i || j >= nvars) {
      raise_type("integer", pairs, "$cover_begin", 3, 2);
      clear();
      return 0;
    }
    local.values[i].push_back(flat[k + 1]);
    local.values[j].push_back(flat[k + 3]);
  }
  for (auto &vs : local.values) {
    std::sort(vs.begin(), vs.end());
    vs.erase(std::unique(vs.begin(), vs.end()), vs.end());
    if (vs.size() > 255) { // more than a byte holds
      clear();
      return -1;
    }
  }
  local.base.assign(static_cast<std::size_t>(nvars) * nvars, 0);
  std::int64_t size = 0;
  for (int i = 0; i < nvars; i++)
    for (int j = i + 1; j < nvars; j++) {
      local.base[i * nvars + j] = static_cast<int>(size);
      size += static_cast<std::int64_t>(local.values[i].size() * local.values[j].size());
      if (size > (std::int64_t{1} << 28)) { // a table past 1 GB: beyond any covering of a few dozen rows
        clear();
        return -1;
      }
    }
  local.id.assign(static_cast<std::size_t>(size), -1);
  for (std::size_t k = 0; k < flat.size(); k += 4) {
    const int i = static_cast<int>(flat[k] - 1), j = static_cast<int>(flat[k + 2] - 1);
    const int a = value_index(i, flat[k + 1]), b = value_index(j, flat[k + 3]);
    int &slot = local.id[local.base[i * nvars + j] + a * static_cast<int>(local.values[j].size()) + b];
    if (slot >= 0)
      continue;
    slot = local.npairs++;
    local.pair_var_i.push_back(i);
    local.pair_val_i.push_back(a);
    local.pair_var_j.push_back(j);
    local.pair_val_j.push_back(b);
  }
  return 1;
}

long cv_add(VR_term_ref cfg)
{
  if (local.nvars == 0)
    return -1;
  if (local.nconfigs >= local.cap)
    return -1;
  std::vector<std::uint8_t> row;
  row.reserve(local.nvars);
  const VR_term_ref l = VR_new_term_ref(), h = VR_new_term_ref();
  VR_put_term(l, cfg);
  while (VR_get_list(l, h, l)) {
    long v;
    if (!get_long(h, &v)) {
      raise_type("integer", h, "$cover_add", 2, 1);
      return 0;
    }
    if (static_cast<int>(row.size()) == local.nvars)
      return local.nconfigs; // a longer list than the variables: not a configuration
    const int a = value_index(static_cast<int>(row.size()), v);
    if (a < 0)
      return local.nconfigs; // a value in no pair: no valid configuration holds it
    row.push_back(static_cast<std::uint8_t>(a));
  }
  if (static_cast<int>(row.size()) != local.nvars)
    return local.nconfigs;
  local.pool.insert(local.pool.end(), row.begin(), row.end());
  return ++local.nconfigs;
}

long cv_start(long n)
{
  if (local.nconfigs == 0 || n < 1)
    return -1;
  build_index();
  std::vector<long> keep;
  if (!local.rows.empty()) {
    // The last search's rows, less those that hold the fewest pairs alone.
    keep = local.rows;
    while (static_cast<long>(keep.size()) > n) {
      int worst = 0;
      for (int r = 1; r < static_cast<int>(keep.size()); r++)
        if (local.alone[r] < local.alone[worst])
          worst = r;
      keep.erase(keep.begin() + worst);
      local.alone.erase(local.alone.begin() + worst);
    }
  }
  for (long r = static_cast<long>(keep.size()); r < n; r++)
    keep.push_back(r % local.nconfigs);
  local.rows.assign(n, 0);
  local.count.assign(local.npairs, 0);
  local.slots.assign(local.npairs, 0);
  local.alone.assign(n, 0);
  local.uncovered.clear();
  local.place.assign(local.npairs, -1);
  for (int p = 0; p < local.npairs; p++)
    uncover_pair(p);
  for (int r = 0; r < n; r++)
    put_in(r, keep[r]);
  local.random = SEED;
  return static_cast<long>(local.uncovered.size());
}

long cv_run(long moves, long temperature_permille)
{
  if (local.rows.empty())
    return -1;
  const double temperature = temperature_permille / 1000.0;
  long candidates[CANDIDATES];
  std::vector<int> lonely, half;
  for (long m = 0; m < moves && !local.uncovered.empty(); m++) {
    const int p = local.uncovered[below(static_cast<std::uint32_t>(local.uncovered.size()))];
    const int vi = local.pair_var_i[p], ai = local.pair_val_i[p];
    const int vj = local.pair_var_j[p], bj = local.pair_val_j[p];
    // The configurations holding the pair, from the list of the rarer of
    // its two values, from a place drawn at random.
    const int xi = first_of(vi) + ai, xj = first_of(vj) + bj;
    const int si = local.holding_at[xi + 1] - local.holding_at[xi];
    const int sj = local.holding_at[xj + 1] - local.holding_at[xj];
    const int x = si <= sj ? xi : xj;
    const int other = si <= sj ? vj : vi, want = si <= sj ? bj : ai;
    const int from = local.holding_at[x], size = local.holding_at[x + 1] - from;
    const int r = row_to_replace(p, half);
    const std::uint8_t *row = config(local.rows[r]);
    // Of those scanned, the ones nearest the row (the fewest values apart):
    // a move that changes little of a row keeps most of what it holds.
    int found = 0;
    int distance[CANDIDATES];
    if (size > 0) {
      int at = static_cast<int>(below(static_cast<std::uint32_t>(size)));
      for (int k = 0; k < SCAN && k < size; k++) {
        const long c = local.holding[from + at];
        if (++at == size)
          at = 0;
        const std::uint8_t *cfg = config(c);
        if (cfg[other] != want)
          continue;
        int d = 0;
        for (int v = 0; v < local.nvars; v++)
          d += cfg[v] != row[v];
        if (found == CANDIDATES && d >= distance[found - 1])
          continue;
        int slot = found < CANDIDATES ? found++ : found - 1;
        while (slot > 0 && distance[slot - 1] > d) {
          distance[slot] = distance[slot - 1];
          candidates[slot] = candidates[slot - 1];
          slot--;
        }
        distance[slot] = d;
        candidates[slot] = c;
      }
    }
    if (found == 0)
      continue; // no configuration of the pool holds the pair
    alone_pairs(r, lonely);
    long best = -1;
    int best_change = 0;
    for (int k = 0; k < found; k++) {
      const int d = change(lonely, candidates[k]);
      if (best < 0 || d < best_change) {
        best = candidates[k];
        best_change = d;
      }
    }
    if (best_change > 0) {
      const double chance = temperature > 0 ? std::exp(-best_change / temperature) : 0.0;
      if (next_random() >= chance * 4294967296.0)
        continue;
    }
    take_out(r);
    put_in(r, best);
  }
  return static_cast<long>(local.uncovered.size());
}

VR_term_ref cv_rows(void)
{
  const VR_term_ref list = VR_new_term_ref(), row = VR_new_term_ref(), cell = VR_new_term_ref();
  VR_put_atom(list, VR_atom_from_string("[]"));
  for (auto r = local.rows.rbegin(); r != local.rows.rend(); ++r) {
    VR_put_atom(row, VR_atom_from_string("[]"));
    const std::uint8_t *cfg = config(*r);
    for (int v = local.nvars - 1; v >= 0; v--) {
      VR_put_integer(cell, local.values[v][cfg[v]]);
      VR_cons_list(row, cell, row);
    }
    VR_cons_list(list, row, list);
  }
  return list;
}

void cv_end(void) { clear(); }

void cv_init(int) { clear(); }

void cv_deinit(int) { clear(); }

/* ---- The resource ---- */

namespace {

VR_GlueFun cv_funcs[] = {reinterpret_cast<VR_GlueFun>(&cv_begin), reinterpret_cast<VR_GlueFun>(&cv_add),
                         reinterpret_cast<VR_GlueFun>(&cv_start), reinterpret_cast<VR_GlueFun>(&cv_run),
                         reinterpret_cast<VR_GlueFun>(&cv_rows),  reinterpret_cast<VR_GlueFun>(&cv_end),
                         nullptr};
const char *cv_prednames[] = {"$cover_begin", "$cover_add", "$cover_start", "$cover_run",
                              "$cover_rows",  "$cover_end", nullptr};
const int cv_arities[] = {4, 2, 2, 3, 1, 0, 0};

} // namespace

extern "C" int vr_main_VRENV_covering(VR_MAINFUN_PARAMS *p)
{
  if (const int rc = vr_mainfun_check(p))
    return rc;
  p->flags += VR_MAINFUN_WHEN_ONLY;
  p->funcs = cv_funcs;
  p->prednames = cv_prednames;
  p->arities = cv_arities;
  p->init_fun = reinterpret_cast<VR_GlueFun>(&cv_init);
  p->deinit_fun = reinterpret_cast<VR_GlueFun>(&cv_deinit);
  return 0;
}
