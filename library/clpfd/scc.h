/* scc.h: the strongly connected components of a directed graph, for every
 * propagator that prunes by them (all_distinct/1 and assignment/3,
 * nvalue/2, global_cardinality/3, sorting/3).
 *
 * Two routines: Tarjan's search for any graph, and a linear sweep for the
 * convex graphs of a matching (items in an order in which every item's mate
 * reaches an interval: sorting/3 always, all_distinct/1 when no domain has
 * a hole among the values, the bounds-consistent all-different's values).  The search is iterative: its depth is kept in
 * frames the caller provides (one per vertex that can be on the path),
 * never on the C stack, so a graph of any size (a cycle through every
 * vertex of an instance of 10,000 variables) costs no recursion.  The
 * propagators keep their own adjacency (a domain walked value by value, a
 * list of value vertices, a flow network's residual arcs); the search sees
 * it through a graph view G, a small class of the caller's:
 *
 *   G::cursor                 where a walk over one vertex's successors is
 *   void start(int v, cursor &c)  begins the walk over v's successors
 *   int next(int v, cursor &c)    the next successor (>= 0), or -1 when the
 *                                 walk is over; it may skip vertices that are
 *                                 not in the graph, and may repeat one
 *   void close(int v, int c)      v belongs to component c
 *
 * Invariants.  num[v] is 0 for a vertex not yet reached, its visit number
 * (1, 2, ...) while it waits on the stack for its component, and done once
 * its component is known; done lies above every visit number, so a
 * finished vertex never lowers a low link and needs no test of its own.
 * A vertex may be given done before the search (its component known by
 * other means): the search then treats it as finished.  A component gets
 * the number ++k.last when its root finishes, so components are numbered in
 * the order they close: a component only reaches components with smaller
 * numbers (a reverse topological order).  The callers prune component by
 * component in that order, so the numbering is part of their behaviour.
 * Within a component the vertices are closed in the reverse of their visit
 * order.  The counters k carry over from one
 * root to the next: a caller searches from each root not yet reached.
 */
#ifndef TRELIX_CLPFD_SCC_H
#define TRELIX_CLPFD_SCC_H

#include <cstdint>

namespace scc {

/* One level of the search: the vertex, its low link (the smallest visit
   number known to be reachable from its subtree and still on the stack),
   and where the walk over its successors stands. */
template <typename Cursor>
struct frame {
  int v;
  int low;
  Cursor at;
};

/* What a search carries from one root to the next. */
struct counters {
  int visits; /* the last visit number handed out */
  int top;    /* vertices on the component stack */
  int last;   /* the last component number handed out */
};

/* Tarjan's search from root (num[root] == 0): every vertex it reaches is
   closed into its component.  frames and stack hold room for every vertex
   the search can reach. */
template <typename G>
void search(G &g, int root, int *num, int done, frame<typename G::cursor> *frames, int *stack, counters &k)
{
  int depth = 0;
  auto enter = [&](int v) {
    num[v] = ++k.visits;
    stack[k.top++] = v;
    frame<typename G::cursor> &f = frames[depth++];
    f.v = v;
    f.low = num[v];
    g.start(v, f.at);
  };
  enter(root);
  while (depth > 0) {
    /* The top frame's vertex and low link in locals while its walk goes
       on: what the walk writes cannot then make them reload. */
    frame<typename G::cursor> &f = frames[depth - 1];
    const int v = f.v;
    int low = f.low;
    int y;
    while ((y = g.next(v, f.at)) >= 0 && num[y] != 0)
      if (num[y] < low)
        low = num[y];
    if (y >= 0) {
      f.low = low;
      enter(y);
      continue;
    }
    if (low == num[v]) {
      const int c = ++k.last;
      int u;
      do {
        u = stack[--k.top];
        num[u] = done;
        g.close(u, c);
      } while (u != v);
    }
    if (--depth > 0 && low < frames[depth - 1].low)
      frames[depth - 1].low = low;
  }
}

/* ---- Convex graphs ----

   When the matched items can be put in an order (ascending values, or the
   positions of a sorted sequence) in which every item's mate reaches an
   interval of items, the components need no search: one sweep over the
   items in that order keeps the open groups of items known to share a
   component on a stack.  The sweep view S:

     bool skip(int i)              item i takes no part (unmatched, or its
                                   component known)
     int32 lo(int i), hi(int i)    where item i lies in the order (a value:
                                   lo == hi; an interval of possible values)
     int32 from(int i), to(int i)  the interval its mate reaches
     void close(int i, int c)      item i belongs to component c

   A group that cannot reach the next item is a component; an item whose
   mate reaches back to the last item of the group on top merges that group
   (and those below that it also reaches) with its own.  Components are
   numbered ++last in the order they close; as with the search above, a
   component only reaches components with smaller numbers.  node and
   groups hold room for every item. */
struct convex_group {
  int root;           /* its first item's place on the node stack */
  std::int32_t right; /* hi of its last item */
  std::int32_t reach; /* the furthest its mates reach */
};

template <typename S>
int convex_sweep(S &s, int n, int *node, convex_group *groups, int last)
{
  int nodes = 0, ngroups = 0;
  auto close = [&] {
    const int c = ++last;
    const int root = groups[--ngroups].root;
    while (nodes > root)
      s.close(node[--nodes], c);
  };
  for (int i = 0; i < n; i++) {
    if (s.skip(i))
      continue;
    const std::int32_t lo = s.lo(i);
    while (ngroups > 0 && groups[ngroups - 1].reach < lo)
      close();
    node[nodes++] = i;
    convex_group g = {nodes - 1, s.hi(i), s.to(i)};
    const std::int32_t from = s.from(i);
    while (ngroups > 0 && groups[ngroups - 1].right >= from) {
      ngroups--;
      g.root = groups[ngroups].root;
      if (groups[ngroups].reach > g.reach)
        g.reach = groups[ngroups].reach;
    }
    groups[ngroups++] = g;
  }
  while (ngroups > 0)
    close();
  return last;
}

} // namespace scc

#endif
