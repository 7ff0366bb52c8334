/* covering.cpp: the covering resource's pairs, pool and components, and
 * its glue (see covering.h; the state is covering_state.h's).
 *
 * cv_begin reads the pairs once into the table of pair numbers; every
 * other entry reads or changes the state that table indexes.  The pool
 * keeps the configurations added, as value indices, and hands each one's
 * parts to the components (local_search.cpp).
 */
#include "covering.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "covering_state.h"
#include "fli.h"

namespace covering {

state local;

int value_index(int var, long value)
{
  const std::vector<long> &vs = local.values[var];
  const auto at = std::lower_bound(vs.begin(), vs.end(), value);
  return at != vs.end() && *at == value ? static_cast<int>(at - vs.begin()) : -1;
}

bool get_long(VR_term_ref t, long *v) { return VR_is_integer(t) && VR_get_integer(t, v); }

/* The integers of a proper list into out; false when it is not one.  A
   cyclic list of integers would fill memory: it is no list. */
bool read_integers(VR_term_ref list, std::vector<long> &out)
{
  if (fli_list_length(list) < 0)
    return false;
  const VR_term_ref l = VR_new_term_ref(), h = VR_new_term_ref();
  VR_put_term(l, list);
  while (VR_get_list(l, h, l)) {
    long v;
    if (!get_long(h, &v))
      return false;
    out.push_back(v);
  }
  return is_nil(l);
}

VR_term_ref code_term(long code)
{
  const VR_term_ref t = VR_new_term_ref();
  VR_put_integer(t, code);
  return t;
}

VR_term_ref integer_list(const std::vector<long> &xs)
{
  const VR_term_ref list = VR_new_term_ref(), cell = VR_new_term_ref();
  VR_put_atom(list, VR_atom_from_string("[]"));
  for (auto x = xs.rbegin(); x != xs.rend(); ++x) {
    VR_put_integer(cell, *x);
    VR_cons_list(list, cell, list);
  }
  return list;
}

bool is_nil(VR_term_ref t)
{
  VR_atom a;
  return VR_get_atom(t, &a) && a == VR_atom_from_string("[]");
}

/* A configuration's value indices: false when it is not one (not a proper
   list of nvars integers, or a value in no pair). */
bool read_config(VR_term_ref cfg, std::vector<std::uint8_t> &row)
{
  row.clear();
  const VR_term_ref l = VR_new_term_ref(), h = VR_new_term_ref();
  VR_put_term(l, cfg);
  while (VR_get_list(l, h, l)) {
    long v;
    if (!get_long(h, &v) || static_cast<int>(row.size()) == local.nvars)
      return false;
    const int a = value_index(static_cast<int>(row.size()), v);
    if (a < 0)
      return false; // a value in no pair: no valid configuration holds it
    row.push_back(static_cast<std::uint8_t>(a));
  }
  return is_nil(l) && static_cast<int>(row.size()) == local.nvars;
}

} // namespace covering

using namespace covering;

namespace {

void clear() { local = state(); }

int find_root(std::vector<int> &parent, int x)
{
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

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
  // library(covering) has checked the pairs; this only keeps the table sound.
  if (!read_integers(pairs, flat) || flat.size() % 4 != 0) {
    clear();
    return CV_BAD_LIST;
  }
  for (std::size_t k = 0; k < flat.size(); k += 4) {
    const long i = flat[k] - 1, j = flat[k + 2] - 1;
    if (i < 0 || j <= i || j >= nvars) {
      clear();
      return CV_BAD_LIST;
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
  local.id.assign(static_cast<std::size_t>(size), NO_PAIR);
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
  // One component of every variable until the caller says otherwise.
  local.comp.assign(nvars, 0);
  local.place.resize(nvars);
  std::iota(local.place.begin(), local.place.end(), 0);
  local.comps.assign(1, component());
  local.comps[0].members.resize(nvars);
  std::iota(local.comps[0].members.begin(), local.comps[0].members.end(), 0);
  components_reset();
  construction_reset();
  return 1;
}

long cv_components(VR_term_ref links)
{
  if (local.nvars == 0)
    return CV_NO_PROBLEM;
  if (local.nconfigs > 0)
    return CV_FAILED;
  std::vector<long> flat;
  if (!read_integers(links, flat) || flat.size() % 2 != 0)
    return CV_BAD_LIST;
  // Nodes beyond the variables are numbered densely as they come.
  std::vector<long> others;
  for (const long x : flat) {
    if (x < 1)
      return CV_BAD_LIST;
    if (x > local.nvars)
      others.push_back(x);
  }
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  const auto node = [&](long x) {
    return x <= local.nvars ? static_cast<int>(x - 1)
                            : local.nvars + static_cast<int>(std::lower_bound(others.begin(), others.end(), x) -
                                                             others.begin());
  };
  std::vector<int> parent(local.nvars + others.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t k = 0; k < flat.size(); k += 2) {
    const int a = find_root(parent, node(flat[k])), b = find_root(parent, node(flat[k + 1]));
    if (a != b)
      parent[std::max(a, b)] = std::min(a, b);
  }
  // Components numbered by their first variable.
  std::vector<int> number(parent.size(), -1);
  local.comps.clear();
  for (int v = 0; v < local.nvars; v++) {
    const int r = find_root(parent, v);
    if (number[r] < 0) {
      number[r] = static_cast<int>(local.comps.size());
      local.comps.emplace_back();
    }
    component &c = local.comps[number[r]];
    local.comp[v] = number[r];
    local.place[v] = c.size();
    c.members.push_back(v);
  }
  components_reset();
  return static_cast<long>(local.comps.size());
}

long cv_add(VR_term_ref cfg)
{
  if (local.nvars == 0)
    return CV_NO_PROBLEM;
  if (local.nconfigs >= local.cap)
    return CV_FAILED;
  std::vector<std::uint8_t> row;
  if (!read_config(cfg, row))
    return CV_NOT_CONFIGURATION;
  local.pool.insert(local.pool.end(), row.begin(), row.end());
  components_add(row.data());
  return ++local.nconfigs;
}

VR_term_ref cv_rows(void)
{
  const VR_term_ref list = VR_new_term_ref(), row = VR_new_term_ref(), cell = VR_new_term_ref();
  if (local.nrows == 0) {
    VR_put_integer(list, local.nvars == 0 ? CV_NO_PROBLEM : CV_NO_ROWS);
    return list;
  }
  VR_put_atom(list, VR_atom_from_string("[]"));
  for (int r = local.nrows - 1; r >= 0; r--) {
    VR_put_atom(row, VR_atom_from_string("[]"));
    const std::uint8_t *cfg = &local.rows[static_cast<std::size_t>(r) * local.nvars];
    for (int v = local.nvars - 1; v >= 0; v--) {
      VR_put_integer(cell, local.values[v][cfg[v]]);
      VR_cons_list(row, cell, row);
    }
    VR_cons_list(list, row, list);
  }
  return list;
}

long cv_check(VR_term_ref config)
{
  std::vector<std::uint8_t> row;
  return local.nvars > 0 && read_config(config, row) ? 1 : 0;
}

void cv_end(void) { clear(); }

void cv_init(int) { clear(); }

void cv_deinit(int) { clear(); }

/* ---- The resource ---- */

/* The resource's functions as library(covering)'s foreign/3 facts call
   them: a definition that differs stops the build. */
#define FOREIGN(function, name, arity, result, params) result function params;
#include "covering_foreign.def"
#undef FOREIGN

namespace {

/* The foreign predicates, one entry each: the function, the name
   library(covering) declares it under and its arity there (the result
   counts), from its foreign/3 facts (covering_foreign.def, written by the
   build). */
struct glue_entry {
  VR_GlueFun fun;
  const char *name;
  int arity;
};

template <typename F> VR_GlueFun glue(F *f) { return reinterpret_cast<VR_GlueFun>(f); }

const glue_entry cv_table[] = {
#define FOREIGN(function, name, arity, result, params) {glue(&function), name, arity},
#include "covering_foreign.def"
#undef FOREIGN
};
constexpr int CV_COUNT = sizeof cv_table / sizeof cv_table[0];

// The three null-terminated lists the resource's entry hands over, filled
// from the table.
VR_GlueFun cv_funcs[CV_COUNT + 1];
const char *cv_prednames[CV_COUNT + 1];
int cv_arities[CV_COUNT + 1];

} // namespace

extern "C" int vr_main_VRENV_covering(VR_MAINFUN_PARAMS *p)
{
  if (const int rc = vr_mainfun_check(p))
    return rc;
  for (int k = 0; k < CV_COUNT; k++) {
    cv_funcs[k] = cv_table[k].fun;
    cv_prednames[k] = cv_table[k].name;
    cv_arities[k] = cv_table[k].arity;
  }
  p->flags += VR_MAINFUN_WHEN_ONLY;
  p->funcs = cv_funcs;
  p->prednames = cv_prednames;
  p->arities = cv_arities;
  p->init_fun = reinterpret_cast<VR_GlueFun>(&cv_init);
  p->deinit_fun = reinterpret_cast<VR_GlueFun>(&cv_deinit);
  return 0;
}
