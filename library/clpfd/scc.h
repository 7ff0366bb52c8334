/* scc.h: the strongly connected components of a directed graph, for every
 * propagator that prunes by them (all_distinct/1 and assignment/3,
 * nvalue/2, global_cardinality/3).
 *
 * One routine, Tarjan's search made iterative: its depth is kept in frames
 * the caller provides (one per vertex that can be on the path), never on
 * the C stack, so a graph of any size (a cycle through every vertex of an
 * instance of 10,000 variables) costs no recursion.  The propagators keep
 * their own adjacency (a domain walked value by value, a list of value
 * vertices, a flow network's residual arcs); the search sees it through a
 * graph view G, a small class of the caller's:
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
 * numbers (a reverse topological order), on which the callers' grouping of
 * values by component relies.  Within a component the vertices are closed
 * in the reverse of their visit order.  The counters k carry over from one
 * root to the next: a caller searches from each root not yet reached.
 */
#ifndef TRELIX_CLPFD_SCC_H
#define TRELIX_CLPFD_SCC_H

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

} // namespace scc

#endif
