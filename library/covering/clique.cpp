/* clique.cpp: the largest set of pairs no two of which a row can hold
 * together (cv_clique), a lower bound on the rows of every covering.
 *
 * Two pairs share no row when some value of the one and some value of the
 * other form no valid pair (or are two values of one variable): no valid
 * configuration holds both, and every row is one.  Which values form a
 * valid pair the pairs themselves say: they are all of them.  A set of
 * pairs that exclude each other two by two (a clique of the graph of
 * pairs that cannot share a row) needs a row each.  The greedy bounds of
 * app/bounds.pl only look at the products of two sets of values; a pair
 * that only one configuration holds (the configuration with every
 * feature of a group absent, say) joins no such product, and a model of
 * twelve features that needs 31 rows shows a bound of 30.
 *
 * The search is the branch and bound of Tomita and Seki (MCQ, 2003) over
 * bit sets (San Segundo's BBMC, 2011): the candidates are coloured
 * greedily, no two neighbours one colour, and a branch whose clique
 * plus its number of colours cannot beat the best so far is cut.  It
 * counts its work (words of bit sets passed over) and stops past the
 * effort it is given: it answers
 * the largest clique found then, still a bound, and says whether it was
 * proved the largest.  Deterministic: the same pairs, the same answer.
 * Memory: the compatible values of each value and the graph, one bit per
 * pair of values and per pair of pairs; building the graph tests every
 * pair of pairs twice.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "covering.h"
#include "covering_state.h"
#include "fli.h"

using namespace covering;

namespace {

using word = std::uint32_t;
constexpr int WORD_BITS = 32;

struct bits {
  int words = 0;
  std::vector<word> w;
  explicit bits(int n = 0) : words((n + WORD_BITS - 1) / WORD_BITS), w(static_cast<std::size_t>(words), 0) {}
  void set(int i) { w[i / WORD_BITS] |= word{1} << (i % WORD_BITS); }
  void reset(int i) { w[i / WORD_BITS] &= ~(word{1} << (i % WORD_BITS)); }
  bool test(int i) const { return (w[i / WORD_BITS] >> (i % WORD_BITS)) & 1; }
  bool empty() const
  {
    for (word x : w)
      if (x != 0)
        return false;
    return true;
  }
  int count() const
  {
    int n = 0;
    for (word x : w)
      n += __builtin_popcount(x);
    return n;
  }
};

struct search {
  int n = 0;
  std::vector<bits> adj; // the pairs (renumbered) each one shares no row with
  long effort = 0, work = 0;
  int best = 0;
  bool stopped = false;
  std::vector<int> members, best_members; // the clique of the branch, and the largest found

  // One branch: clique of size depth, candidates p (each a neighbour of
  // every member).  The candidates are coloured in order, each taking
  // the first colour none of its neighbours among them has; they are then
  // tried from the last coloured, as long as depth plus the colour can
  // beat the best.  The work of a branch: a pass over the words of the
  // bit sets per candidate, for its colouring and its children's
  // candidates.
  void expand(int depth, bits &p)
  {
    std::vector<int> order, colour;
    bits uncoloured = p;
    int k = 0;
    while (!uncoloured.empty()) {
      k++;
      bits q = uncoloured;
      for (int i = 0; i < q.words; i++)
        while (q.w[i] != 0) {
          const int v = i * WORD_BITS + __builtin_ctz(q.w[i]);
          q.reset(v);
          uncoloured.reset(v);
          for (int j = i; j < q.words; j++)
            q.w[j] &= ~adj[v].w[j];
          order.push_back(v);
          colour.push_back(k);
        }
    }
    work += static_cast<long>(p.words) * (1 + 2 * static_cast<long>(order.size()));
    if (work > effort) {
      stopped = true;
      return;
    }
    for (int t = static_cast<int>(order.size()) - 1; t >= 0 && !stopped; t--) {
      if (depth + colour[t] <= best)
        return;
      const int v = order[t];
      bits next(n);
      for (int i = 0; i < p.words; i++)
        next.w[i] = p.w[i] & adj[v].w[i];
      members.push_back(v);
      if (next.empty()) {
        if (depth + 1 > best) {
          best = depth + 1;
          best_members = members;
        }
      } else {
        expand(depth + 1, next);
      }
      members.pop_back();
      p.reset(v);
    }
  }
};

} // namespace

VR_term_ref cv_clique(VR_term_ref pairs, long floor, long effort)
{
  std::vector<long> flat;
  if (!read_integers(pairs, flat) || flat.size() % 4 != 0 || effort < 0)
    return code_term(CV_BAD_LIST);
  const int npairs = static_cast<int>(flat.size() / 4);
  // The values (variable, value), numbered.
  std::map<std::pair<long, long>, int> number;
  for (std::size_t k = 0; k < flat.size(); k += 2)
    number.emplace(std::make_pair(flat[k], flat[k + 1]), 0);
  int nvalues = 0;
  for (auto &entry : number)
    entry.second = nvalues++;
  // The two matrices of bits past 2^31 bits (256 MB) in all: more than
  // this address space can be counted on for, and far past any search
  // worth its time.  Refused as memory that cannot be had, before any of
  // it is made.
  if (std::int64_t{nvalues} * nvalues + std::int64_t{npairs} * npairs > (std::int64_t{1} << 31))
    throw std::bad_alloc();
  // compatible[u]: the values some valid configuration holds with u (u
  // itself among them, never another value of its variable).
  std::vector<bits> compatible(nvalues, bits(nvalues));
  std::vector<int> a(npairs), b(npairs);
  for (int p = 0; p < npairs; p++) {
    a[p] = number[{flat[4 * p], flat[4 * p + 1]}];
    b[p] = number[{flat[4 * p + 2], flat[4 * p + 3]}];
    compatible[a[p]].set(b[p]);
    compatible[b[p]].set(a[p]);
  }
  for (int u = 0; u < nvalues; u++)
    compatible[u].set(u);
  // The graph: p and q share no row when a value of q is not compatible
  // with both values of p.  Its edges are found twice, in the given order
  // to count each pair's degree, then to set them in the order of falling
  // degree (in which colouring finds few colours; ties by the given
  // order), so that one matrix of bits is held, not two.
  bits both(nvalues);
  auto edges_from = [&](int p, auto &&edge) {
    for (int i = 0; i < both.words; i++)
      both.w[i] = compatible[a[p]].w[i] & compatible[b[p]].w[i];
    for (int q = p + 1; q < npairs; q++)
      if (!both.test(a[q]) || !both.test(b[q]))
        edge(q);
  };
  std::vector<int> degree(npairs, 0), order(npairs), at(npairs);
  for (int p = 0; p < npairs; p++)
    edges_from(p, [&](int q) {
      degree[p]++;
      degree[q]++;
    });
  for (int p = 0; p < npairs; p++)
    order[p] = p;
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return degree[x] > degree[y]; });
  for (int x = 0; x < npairs; x++)
    at[order[x]] = x;
  search s;
  s.n = npairs;
  s.adj.assign(npairs, bits(npairs));
  for (int p = 0; p < npairs; p++)
    edges_from(p, [&](int q) {
      s.adj[at[p]].set(at[q]);
      s.adj[at[q]].set(at[p]);
    });
  s.effort = effort;
  s.best = static_cast<int>(std::max(0L, floor));
  bits all(npairs);
  for (int p = 0; p < npairs; p++)
    all.set(p);
  if (npairs > 0)
    s.expand(0, all);
  // The members by their places in the list, from 1, ascending.
  std::vector<long> set;
  for (int x : s.best_members)
    set.push_back(order[x] + 1);
  std::sort(set.begin(), set.end());
  const VR_term_ref answer = VR_new_term_ref(), tail = VR_new_term_ref();
  VR_put_term(answer, integer_list({s.stopped ? 0L : 1L, s.work}));
  VR_put_term(tail, integer_list(set));
  VR_cons_list(answer, tail, answer);
  return answer;
}
