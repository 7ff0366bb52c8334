/* disjoint2_edge.cpp: two-dimensional edge finding for disjoint2
 * (global(true); see disjoint2.h), run by the propagation loop once the
 * sweep has nothing more to prune.
 *
 * Not built yet: both directions prune nothing, so global(true) changes
 * no result.
 *
 * Callers: the propagation loop of disjoint2.cpp.
 */
#include "disjoint2.h"

bool edge_finding2d_up(disjoint2_data *, int *, int) { return true; }

bool edge_finding2d_down(disjoint2_data *, int *, int) { return true; }
