/* matching.h: the augmenting-path step of a maximum matching between
 * variables and values, for the propagators that match (all_distinct/1
 * and assignment/3, nvalue/2).
 *
 * One breadth-first search from a free variable x over alternating paths:
 * from a variable to each of its values, from a matched value to its
 * mate.  The first free value met ends the search, and the path back to x
 * is flipped, so the matching grows by one.  The propagators keep their
 * own adjacency (a domain walked value by value, a list of value
 * vertices) and their own marks of the variables reached; the search sees
 * them through a view G, a small class of the caller's:
 *
 *   template <typename F> void each_value(int y, F &&f)
 *                         calls f(v) for each value vertex v of variable
 *                         y, in order, until f returns false
 *   bool reached(int y)   whether variable y was reached by this search
 *                         (or may not be entered at all)
 *   void reach(int y)     variable y is reached
 *
 * mate[] pairs variables and values both ways (-1: free).  queue holds
 * room for every variable, parent is indexed by value vertex (the two may
 * be one array when variables and values are numbered apart).  On failure
 * *searched is the number of variables the search reached, queue[0 ..
 * *searched).
 */
#ifndef TRELIX_CLPFD_MATCHING_H
#define TRELIX_CLPFD_MATCHING_H

namespace matching {

template <typename G>
bool augment_path(G &g, int x, int *mate, int *queue, int *parent, int *searched)
{
  int head = 0, tail = 0;
  queue[tail++] = x;
  g.reach(x);
  while (head < tail) {
    const int y = queue[head++];
    int free_value = -1;
    g.each_value(y, [&](int v) {
      const int m = mate[v];
      if (m < 0) {
        parent[v] = y;
        free_value = v;
        return false;
      }
      if (!g.reached(m)) {
        g.reach(m);
        parent[v] = y;
        queue[tail++] = m;
      }
      return true;
    });
    if (free_value >= 0) {
      /* Flip the path back to x. */
      for (int v = free_value;;) {
        const int z = parent[v];
        const int next = mate[z];
        mate[z] = v;
        mate[v] = z;
        if (z == x)
          return true;
        v = next;
      }
    }
  }
  *searched = tail;
  return false;
}

} // namespace matching

#endif
