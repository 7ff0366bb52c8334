/* construction.cpp: the counting behind rows built one at a time (see
 * covering.h: cv_left, cv_seed, cv_values, cv_gain, cv_take,
 * cv_shuffle).
 *
 * The covered set is one flag per pair, with the pairs still open in a
 * list (each one's place kept, so that a pair leaves it in one step and a
 * seed is drawn from it uniformly) and, per (variable, value), the number
 * of its open pairs.  The builder (library(covering) and the generator's
 * construction) asks cv_values for the order in which to try a
 * variable's values, and cv_take once a row is chosen; a row's value
 * scores cost one pass over the variables.
 */
#include <algorithm>
#include <new>
#include <cstdint>
#include <numeric>
#include <vector>

#include "covering.h"
#include "covering_state.h"
#include "fli.h"

namespace covering {

void construction_reset()
{
  construction_from(nullptr);
}

void construction_from(const std::vector<std::uint8_t> *covered)
{
  if (covered)
    local.covered = *covered;
  else
    local.covered.assign(local.npairs, 0);
  local.open.clear();
  local.open_at.assign(local.npairs, -1);
  local.value_number.assign(local.nvars, 0);
  int k = 0;
  for (int v = 0; v < local.nvars; v++) {
    local.value_number[v] = k;
    k += static_cast<int>(local.values[v].size());
  }
  local.open_count.assign(k, 0);
  for (int p = 0; p < local.npairs; p++) {
    if (local.covered[p])
      continue;
    local.open_at[p] = static_cast<int>(local.open.size());
    local.open.push_back(p);
    local.open_count[local.value_number[local.pair_var_i[p]] + local.pair_val_i[p]]++;
    local.open_count[local.value_number[local.pair_var_j[p]] + local.pair_val_j[p]]++;
  }
  if (!covered)
    local.build_random.seed(0x2545f4914f6cdd1dull);
}

} // namespace covering

using namespace covering;

namespace {

void close_pair(int p)
{
  local.covered[p] = 1;
  const int at = local.open_at[p], last = local.open.back();
  local.open[at] = last;
  local.open_at[last] = at;
  local.open.pop_back();
  local.open_count[local.value_number[local.pair_var_i[p]] + local.pair_val_i[p]]--;
  local.open_count[local.value_number[local.pair_var_j[p]] + local.pair_val_j[p]]--;
}

/* A row's cells as value indices: -1 where the cell is open (a variable,
   or past the list's end) or holds a value in no pair, -2 where it holds
   one; false when the row is not a proper list of at most nvars cells,
   each an integer or a variable. */
bool read_row(VR_term_ref row, std::vector<int> &cells, int in_no_pair)
{
  cells.assign(local.nvars, -1);
  const VR_term_ref l = VR_new_term_ref(), h = VR_new_term_ref();
  VR_put_term(l, row);
  for (int v = 0; VR_get_list(l, h, l); v++) {
    long x;
    if (v == local.nvars)
      return false;
    if (VR_is_integer(h) && VR_get_integer(h, &x)) {
      const int a = value_index(v, x);
      cells[v] = a >= 0 ? a : in_no_pair;
    } else if (!VR_is_variable(h)) {
      return false;
    }
  }
  return is_nil(l);
}

/* The open pairs a complete row holds; closed when take. */
long row_pairs(VR_term_ref row, bool take)
{
  if (local.nvars == 0)
    return CV_NO_PROBLEM;
  std::vector<int> cells;
  if (!read_row(row, cells, -1))
    return CV_BAD_LIST;
  long n = 0;
  for (int i = 0; i < local.nvars; i++) {
    if (cells[i] < 0)
      continue;
    for (int j = i + 1; j < local.nvars; j++) {
      if (cells[j] < 0)
        continue;
      const int p = pair_of(i, cells[i], j, cells[j]);
      if (p >= 0 && !local.covered[p]) {
        n++;
        if (take)
          close_pair(p);
      }
    }
  }
  return n;
}

} // namespace

long cv_left(void) { return local.nvars == 0 ? CV_NO_PROBLEM : static_cast<long>(local.open.size()); }

VR_term_ref cv_open_pairs(long most)
{
  if (local.nvars == 0)
    return code_term(CV_NO_PROBLEM);
  std::vector<int> ps(local.open.begin(), local.open.end());
  std::sort(ps.begin(), ps.end());
  if (most >= 0 && static_cast<long>(ps.size()) > most)
    ps.resize(most);
  std::vector<long> flat;
  for (const int p : ps) {
    const int i = local.pair_var_i[p], j = local.pair_var_j[p];
    flat.insert(flat.end(), {i + 1, local.values[i][local.pair_val_i[p]], j + 1, local.values[j][local.pair_val_j[p]]});
  }
  return integer_list(flat);
}

VR_term_ref cv_seed(void)
{
  if (local.nvars == 0)
    return code_term(CV_NO_PROBLEM);
  if (local.open.empty())
    return integer_list({});
  const int p = local.open[local.build_random.below(static_cast<std::uint32_t>(local.open.size()))];
  const int i = local.pair_var_i[p], j = local.pair_var_j[p];
  return integer_list({i + 1, local.values[i][local.pair_val_i[p]], j + 1, local.values[j][local.pair_val_j[p]]});
}

VR_term_ref cv_any_pair(void)
{
  if (local.nvars == 0)
    return code_term(CV_NO_PROBLEM);
  if (local.npairs == 0)
    return integer_list({});
  const int p = static_cast<int>(local.build_random.below(static_cast<std::uint32_t>(local.npairs)));
  const int i = local.pair_var_i[p], j = local.pair_var_j[p];
  return integer_list({i + 1, local.values[i][local.pair_val_i[p]], j + 1, local.values[j][local.pair_val_j[p]]});
}

VR_term_ref cv_values(long k, VR_term_ref row)
{
  if (local.nvars == 0)
    return code_term(CV_NO_PROBLEM);
  if (k < 1 || k > local.nvars)
    return integer_list({});
  const int var = static_cast<int>(k - 1);
  std::vector<int> cells;
  if (!read_row(row, cells, -1))
    return code_term(CV_BAD_LIST);
  const int nv = static_cast<int>(local.values[var].size());
  std::vector<int> score(nv, 0);
  for (int l = 0; l < local.nvars; l++) {
    if (l == var || cells[l] < 0)
      continue;
    for (int a = 0; a < nv; a++) {
      const int p = pair_of(var, a, l, cells[l]);
      if (p >= 0 && !local.covered[p])
        score[a]++;
    }
  }
  // Most new pairs first; then the value with the most open pairs in all
  // (it is the likelier to form new pairs with the cells still open);
  // then a random order.
  std::vector<std::uint32_t> tie(nv);
  for (auto &t : tie)
    t = local.build_random.next();
  std::vector<int> order(nv);
  std::iota(order.begin(), order.end(), 0);
  const int *open_count = &local.open_count[local.value_number[var]];
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (score[a] != score[b])
      return score[a] > score[b];
    if (open_count[a] != open_count[b])
      return open_count[a] > open_count[b];
    return tie[a] < tie[b];
  });
  std::vector<long> out(nv);
  for (int a = 0; a < nv; a++)
    out[a] = local.values[var][order[a]];
  return integer_list(out);
}

void cv_row_begin(void)
{
  local.build_cells.assign(local.nvars, -1);
  local.build_score.assign(local.open_count.size(), 0);
}

VR_term_ref cv_next(VR_term_ref row)
{
  if (local.nvars == 0)
    return code_term(CV_NO_PROBLEM);
  std::vector<int> now;
  if (!read_row(row, now, -2))
    return code_term(CV_BAD_LIST);
  if (static_cast<int>(local.build_cells.size()) != local.nvars)
    return integer_list({});
  // The cells that changed since the last call move the scores: a cell
  // that took a value adds that value's open pairs to every other
  // variable's values, one that lost it takes them back.
  for (int l = 0; l < local.nvars; l++) {
    if (now[l] == local.build_cells[l])
      continue;
    for (int pass = 0; pass < 2; pass++) {
      const int b = pass == 0 ? local.build_cells[l] : now[l];
      if (b < 0)
        continue;
      const int sign = pass == 0 ? -1 : 1;
      for (int k = 0; k < local.nvars; k++) {
        if (k == l)
          continue;
        const int nk = static_cast<int>(local.values[k].size());
        int *score = &local.build_score[local.value_number[k]];
        for (int a = 0; a < nk; a++) {
          const int p = pair_of(k, a, l, b);
          if (p >= 0 && !local.covered[p])
            score[a] += sign;
        }
      }
    }
    local.build_cells[l] = now[l];
  }
  // The open variable with the best value.
  int best_var = -1, best_score = 0, best_open = 0;
  std::uint32_t best_tie = 0;
  for (int k = 0; k < local.nvars; k++) {
    if (now[k] != -1)
      continue;
    const int nk = static_cast<int>(local.values[k].size());
    const int first = local.value_number[k];
    for (int a = 0; a < nk; a++) {
      const int sc = local.build_score[first + a], open = local.open_count[first + a];
      const std::uint32_t tie = local.build_random.next();
      if (best_var < 0 || sc > best_score || (sc == best_score && (open > best_open ||
                                                                    (open == best_open && tie < best_tie)))) {
        best_var = k;
        best_score = sc;
        best_open = open;
        best_tie = tie;
      }
    }
  }
  if (best_var < 0)
    return integer_list({});
  const int nk = static_cast<int>(local.values[best_var].size());
  const int first = local.value_number[best_var];
  std::vector<std::uint32_t> tie(nk);
  for (auto &t : tie)
    t = local.build_random.next();
  std::vector<int> order(nk);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const int sa = local.build_score[first + a], sb = local.build_score[first + b];
    if (sa != sb)
      return sa > sb;
    const int oa = local.open_count[first + a], ob = local.open_count[first + b];
    if (oa != ob)
      return oa > ob;
    return tie[a] < tie[b];
  });
  std::vector<long> out;
  out.push_back(best_var + 1);
  for (const int a : order)
    out.push_back(local.values[best_var][a]);
  return integer_list(out);
}

long cv_gain(VR_term_ref row) { return row_pairs(row, false); }

long cv_take(VR_term_ref row) { return row_pairs(row, true); }

VR_term_ref cv_shuffle(long n)
{
  /* 1..n as a list takes 2n heap words (and a box for the one number
     past the small integers, 2^28).  That room is made first, so that an
     order the memory limit cannot hold is refused at once, before the
     vector (half the list's size) is made and shuffled outside the limit;
     a refused order draws no random numbers.  Past 2^28 numbers no 32-bit
     heap holds it (and the vector would pass its own size limit with an
     exception that is no want of memory).  Below 1, the order is empty. */
  if (n > (1L << 28))
    throw std::bad_alloc();
  const long count = n > 0 ? n : 0;
  fli_heap_room(2 * std::int64_t{count} + 4);
  std::vector<long> xs(count);
  std::iota(xs.begin(), xs.end(), 1L);
  for (long i = count - 1; i > 0; i--)
    std::swap(xs[i], xs[local.build_random.below(static_cast<std::uint32_t>(i + 1))]);
  return integer_list(xs);
}
