/* covering_state.h: the covering resource's one state, shared by its
 * files (covering.cpp: the pairs, the pool and the glue; construction.cpp:
 * the rows built one at a time; local_search.cpp: the search over the
 * pool; clique.cpp, which keeps no state, shares the glue's helpers).
 * Internal to the resource; covering.h is its contract.
 *
 * Values are kept as their index among the values a variable takes in the
 * pairs (at most 255, so a configuration is a row of bytes), and the pair
 * of variables I < J with value indices a, b is found in one table:
 * id[base[I * nvars + J] + a * values(J) + b], -1 when it is no pair.
 *
 * Components: variables that no constraint links (as the caller says,
 * cover_components) can take their values independently, so a valid
 * configuration is any choice of one valid part per component.  Each
 * component keeps its own pool of parts (the values of its variables in
 * one valid configuration), taken from the configurations added; a
 * component of one variable has every value of that variable as a part.
 * Without a call of cover_components all variables form one component,
 * and the parts are the configurations themselves.
 */
#ifndef TRELIX_COVERING_STATE_H
#define TRELIX_COVERING_STATE_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vostrel/vostrel_foreign.h"

namespace covering {

/* A deterministic generator (xorshift64*): the same seed, the same run. */
struct random_source {
  std::uint64_t state = 0;
  void seed(std::uint64_t s) { state = s; }
  std::uint32_t next()
  {
    std::uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state = x;
    return static_cast<std::uint32_t>((x * 0x2545f4914f6cdd1dull) >> 32);
  }
  /* Uniform in 0..n-1 (n > 0). */
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>((std::uint64_t{next()} * n) >> 32); }
};

/* One component's pool of parts: part k is cells[k * size .. k * size +
   size - 1], the value indices of the component's variables in the order
   of `members`.  holding lists, per (member, value index), the parts that
   give that member that value (built when a search starts). */
struct component {
  std::vector<int> members;          // the variables, ascending
  std::vector<std::uint8_t> cells;   // the parts, size() bytes each
  int nparts = 0;
  std::unordered_multimap<std::uint64_t, int> by_hash; // to keep each part once
  std::vector<int> holding_at, holding;                // the index of the parts
  std::vector<int> value_base;                          // per member, its first (member, value) number
  int indexed = -1;                                     // nparts when the index was built
  int size() const { return static_cast<int>(members.size()); }
  const std::uint8_t *part(int k) const { return &cells[static_cast<std::size_t>(k) * members.size()]; }
};

struct state {
  int nvars = 0;
  long cap = 0;
  std::vector<std::vector<long>> values; // per variable, its values in ascending order
  std::vector<int> base;                 // nvars * nvars: where a pair of variables starts in id
  std::vector<int> id;                   // pair number, or -1
  std::vector<int> pair_var_i, pair_val_i, pair_var_j, pair_val_j; // per pair, value indices
  int npairs = 0;

  // The configurations added, in order (the first rows of a search that
  // has no earlier one), at most cap of them.
  std::vector<std::uint8_t> pool;
  long nconfigs = 0;

  // Components: per variable its component and its place in it.
  std::vector<int> comp, place;
  std::vector<component> comps;

  // The rows built one at a time: which pairs a row holds already.
  std::vector<std::uint8_t> covered; // per pair
  std::vector<int> open, open_at;    // the pairs not covered, each one's place in the list
  std::vector<int> open_count;       // per (variable, value index) number: its pairs not covered
  std::vector<int> value_number;     // per variable, its first (variable, value index) number
  random_source build_random;
  // The row being built (cv_row_begin, cv_next): its cells as last seen
  // (value index, -1 open, -2 a value in no pair) and, per (variable,
  // value index) number, the open pairs that value forms with them.
  std::vector<int> build_cells, build_score;

  // The search: rows[r * nvars ..], the configuration at row r; count[p],
  // the rows holding pair p; slots[p], the sum of those rows' numbers, so
  // that the one row holding a pair alone is known; alone[r], the pairs
  // row r holds alone; the pairs no row holds in a list with each one's
  // place in it.
  int nrows = 0;
  std::vector<std::uint8_t> rows;
  std::vector<int> count, slots, alone, uncovered, uncovered_at;
  random_source search_random;
  long work = 0;   // the cells compared and pairs looked up by cv_run's moves so far
  long starts = 0; // the searches started (cv_start) on this problem
};

extern state local;

constexpr int NO_PAIR = -1;

inline int pair_of(int i, int a, int j, int b)
{
  if (i > j) {
    const int t = i;
    i = j;
    j = t;
    const int u = a;
    a = b;
    b = u;
  }
  return local.id[local.base[i * local.nvars + j] + a * static_cast<int>(local.values[j].size()) + b];
}

/* The index of value among var's values, -1 when it is in no pair. */
int value_index(int var, long value);
/* A configuration's value indices into row: false when it is not one (not
   a proper list of nvars integers, or a value in no pair). */
bool read_config(VR_term_ref cfg, std::vector<std::uint8_t> &row);
bool get_long(VR_term_ref t, long *v);
bool is_nil(VR_term_ref t);
/* The integers of a proper list into out; false when it is not one. */
bool read_integers(VR_term_ref list, std::vector<long> &out);
/* An integer code in place of a list: what went wrong (library(covering)
   raises the error, naming the predicate its user called). */
VR_term_ref code_term(long code);
/* The list of the integers xs. */
VR_term_ref integer_list(const std::vector<long> &xs);

/* Resets the covered set: every pair open (construction.cpp); or the
   pairs flagged in covered covered, the others open. */
void construction_reset();
void construction_from(const std::vector<std::uint8_t> *covered);
/* The components' parts index and defaults after the pairs are known
   (local_search.cpp). */
void components_reset();
/* A configuration's parts into the components' pools (local_search.cpp). */
void components_add(const std::uint8_t *config);

} // namespace covering

#endif
