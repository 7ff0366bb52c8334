// The solver's strongly-connected-components search (scc.h) against a
// brute-force reachability check: random graphs of many sizes and
// densities with self-loops, isolated vertices and repeated edges, some
// vertices finished before the search (as the propagators mark values whose
// component they know); the search's own promises (components numbered
// in the order they close, so an edge never leads to a later component;
// every vertex marked done; the stack empty); the long shapes, a cycle and
// a path through 10,000 vertices, which a recursive search would not
// survive; and the sweep for convex graphs against the same check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scc.h"

namespace scc_test {

namespace {

constexpr int DONE = 0xffffff;

/* An adjacency-list view, with a count of the walks' steps. */
struct list_view {
  using cursor = int;
  const std::vector<std::vector<int>> &adj;
  std::vector<int> &comp;
  void start(int, int &pos) { pos = 0; }
  int next(int v, int &pos) { return pos < static_cast<int>(adj[v].size()) ? adj[v][pos++] : -1; }
  void close(int v, int c) { comp[v] = c; }
};

struct result {
  std::vector<int> comp;
  int ncomp;
};

/* The components of the vertices not in pre (marked done beforehand),
   searching from every vertex in ascending order, numbers from 1. */
result components(const std::vector<std::vector<int>> &adj, const std::vector<bool> &pre)
{
  const int n = static_cast<int>(adj.size());
  result r{std::vector<int>(n, 0), 0};
  std::vector<int> num(n, 0), stack(n);
  std::vector<scc::frame<int>> frames(n);
  for (int v = 0; v < n; v++)
    if (pre[v])
      num[v] = DONE;
  list_view g{adj, r.comp};
  scc::counters k{0, 0, 0};
  for (int v = 0; v < n; v++)
    if (num[v] == 0)
      scc::search(g, v, num.data(), DONE, frames.data(), stack.data(), k);
  for (int v = 0; v < n; v++)
    EXPECT_EQ(num[v], DONE) << "vertex " << v << " left unfinished";
  EXPECT_EQ(k.top, 0) << "vertices left on the stack";
  r.ncomp = k.last;
  return r;
}

/* reach[u][v]: v is reachable from u without passing a vertex of pre. */
std::vector<std::vector<bool>> reachability(const std::vector<std::vector<int>> &adj, const std::vector<bool> &pre)
{
  const int n = static_cast<int>(adj.size());
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  for (int s = 0; s < n; s++) {
    if (pre[s])
      continue;
    std::vector<int> todo{s};
    reach[s][s] = true;
    while (!todo.empty()) {
      const int u = todo.back();
      todo.pop_back();
      for (int v : adj[u])
        if (!pre[v] && !reach[s][v]) {
          reach[s][v] = true;
          todo.push_back(v);
        }
    }
  }
  return reach;
}

void expect_agrees(const std::vector<std::vector<int>> &adj, const std::vector<bool> &pre, const std::string &what)
{
  const int n = static_cast<int>(adj.size());
  const result r = components(adj, pre);
  const auto reach = reachability(adj, pre);
  std::vector<bool> used(static_cast<std::size_t>(r.ncomp) + 1, false);
  for (int u = 0; u < n; u++) {
    if (pre[u]) {
      EXPECT_EQ(r.comp[u], 0) << what << ": vertex " << u << " was finished beforehand";
      continue;
    }
    ASSERT_GE(r.comp[u], 1) << what << ": vertex " << u;
    ASSERT_LE(r.comp[u], r.ncomp) << what << ": vertex " << u;
    used[r.comp[u]] = true;
    for (int v = 0; v < n; v++) {
      if (pre[v])
        continue;
      const bool same = reach[u][v] && reach[v][u];
      EXPECT_EQ(r.comp[u] == r.comp[v], same)
          << what << ": vertices " << u << " and " << v << " (components " << r.comp[u] << ", " << r.comp[v] << ")";
    }
    for (int v : adj[u]) {
      if (!pre[v]) {
        EXPECT_GE(r.comp[u], r.comp[v]) << what << ": edge " << u << " -> " << v << " leads to a later component";
      }
    }
  }
  for (int c = 1; c <= r.ncomp; c++)
    EXPECT_TRUE(used[c]) << what << ": component " << c << " has no vertex";
}

TEST(Scc, RandomGraphsAgreeWithReachability)
{
  std::mt19937 rng(88);
  struct shape {
    int n;
    double edges_per_vertex;
    double self_loops, repeats, pre;
  };
  const shape shapes[] = {
      {1, 0, 0, 0, 0},       // one vertex, no edge
      {1, 1, 1, 0, 0},       // one vertex on its own loop
      {2, 1, 0, 0.5, 0},     // two vertices, repeated edges
      {8, 0.5, 0.2, 0, 0},   // sparse: mostly isolated vertices and chains
      {8, 3, 0.2, 0.3, 0},   // dense: a few large components
      {30, 1, 0.1, 0.1, 0},  // near the threshold of a giant component
      {30, 1.5, 0, 0, 0.2},  // some vertices finished beforehand
      {60, 0.8, 0.3, 0.3, 0.1},
      {60, 4, 0.1, 0.2, 0.3},
      {200, 1.2, 0.05, 0.05, 0.05},
  };
  for (const shape &s : shapes) {
    for (int round = 0; round < 40; round++) {
      std::vector<std::vector<int>> adj(s.n);
      std::uniform_int_distribution<int> pick(0, s.n - 1);
      std::uniform_real_distribution<double> coin(0, 1);
      const int m = static_cast<int>(s.edges_per_vertex * s.n);
      for (int e = 0; e < m; e++) {
        const int u = pick(rng);
        const int v = coin(rng) < s.self_loops ? u : pick(rng);
        adj[u].push_back(v);
        if (coin(rng) < s.repeats)
          adj[u].push_back(v);
      }
      std::vector<bool> pre(s.n, false);
      for (int v = 0; v < s.n; v++)
        pre[v] = coin(rng) < s.pre;
      expect_agrees(adj, pre, "n=" + std::to_string(s.n) + " round " + std::to_string(round));
      if (HasFailure())
        return;
    }
  }
}

TEST(Scc, LongCycleIsOneComponent)
{
  const int n = 10000;
  std::vector<std::vector<int>> adj(n);
  for (int v = 0; v < n; v++)
    adj[v] = {(v + 1) % n, v}; // a self-loop on every vertex besides
  const result r = components(adj, std::vector<bool>(n, false));
  EXPECT_EQ(r.ncomp, 1);
  for (int v = 0; v < n; v++)
    ASSERT_EQ(r.comp[v], 1) << "vertex " << v;
}

TEST(Scc, LongPathClosesFromItsEnd)
{
  const int n = 10000;
  std::vector<std::vector<int>> adj(n);
  for (int v = 0; v + 1 < n; v++)
    adj[v] = {v + 1, v + 1}; // each edge twice
  const result r = components(adj, std::vector<bool>(n, false));
  EXPECT_EQ(r.ncomp, n);
  for (int v = 0; v < n; v++)
    ASSERT_EQ(r.comp[v], n - v) << "vertex " << v;
}

/* A convex graph: items 0 .. n-1 in order, each matched to a mate that
   reaches the items from[i] .. to[i] (around i itself); skipped items take
   no part.  An edge leads from an item through its mate to every other
   item the mate reaches. */
TEST(Scc, ConvexSweepAgreesWithReachability)
{
  std::mt19937 rng(880);
  for (int n : {1, 2, 5, 12, 40}) {
    for (int round = 0; round < 200; round++) {
      std::uniform_int_distribution<int> width(0, n < 4 ? 1 : n / 4);
      std::uniform_real_distribution<double> coin(0, 1);
      std::vector<int> from(n), to(n);
      std::vector<bool> skipped(n);
      for (int i = 0; i < n; i++) {
        from[i] = std::max(0, i - width(rng));
        to[i] = std::min(n - 1, i + width(rng));
        skipped[i] = coin(rng) < 0.15;
      }
      std::vector<std::vector<int>> adj(n);
      for (int i = 0; i < n; i++)
        for (int j = from[i]; j <= to[i]; j++)
          if (j != i && !skipped[i] && !skipped[j])
            adj[i].push_back(j);
      const auto reach = reachability(adj, skipped);
      std::vector<int> comp(n, 0), node(n);
      std::vector<scc::convex_group> groups(n);
      struct sweep {
        const std::vector<int> &f, &t;
        const std::vector<bool> &skipped;
        std::vector<int> &comp;
        bool skip(int i) const { return skipped[i]; }
        std::int32_t lo(int i) const { return i; }
        std::int32_t hi(int i) const { return i; }
        std::int32_t from(int i) const { return f[i]; }
        std::int32_t to(int i) const { return t[i]; }
        void close(int i, int c) { comp[i] = c; }
      } s{from, to, skipped, comp};
      const int last = scc::convex_sweep(s, n, node.data(), groups.data(), 0);
      const std::string what = "n=" + std::to_string(n) + " round " + std::to_string(round);
      std::vector<bool> used(static_cast<std::size_t>(last) + 1, false);
      for (int i = 0; i < n; i++) {
        if (skipped[i]) {
          EXPECT_EQ(comp[i], 0) << what << ": skipped item " << i;
          continue;
        }
        ASSERT_GE(comp[i], 1) << what << ": item " << i;
        ASSERT_LE(comp[i], last) << what << ": item " << i;
        used[comp[i]] = true;
        for (int j = i + 1; j < n; j++) {
          if (skipped[j])
            continue;
          EXPECT_EQ(comp[i] == comp[j], reach[i][j] && reach[j][i]) << what << ": items " << i << " and " << j;
        }
      }
      for (int i = 0; i < n; i++) {
        for (int j : adj[i])
          EXPECT_GE(comp[i], comp[j]) << what << ": edge " << i << " -> " << j << " leads to a later component";
      }
      for (int c = 1; c <= last; c++)
        EXPECT_TRUE(used[c]) << what << ": component " << c << " has no item";
      if (HasFailure())
        return;
    }
  }
}

} // namespace

} // namespace scc_test
