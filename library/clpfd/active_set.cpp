/* active_set.cpp: the active prefix of a global constraint's elements
 * (see active_set.h).
 *
 * Only the targets' part of `target` is ever permuted, and the counts
 * only shrink within a run, so the prefix an older State names is still a
 * prefix of the same elements when the engine backtracks to it.
 *
 * Callers: cumulative.cpp, disjoint1.cpp.
 */
#include "active_set.h"

namespace active {

bool state_count(TAGGED s, const state_layout &layout, long *n)
{
  if (!IsStructure(s) || Arity(*TagToSTR(s)) != layout.arity)
    return false;
  const TAGGED nt = deref(TagToSTR(s)[layout.n]);
  if (!IsSmall(nt) || GetSmall(nt) < 0 || GetSmall(nt) > layout.max_n)
    return false;
  *n = GetSmall(nt);
  return true;
}

void init(set *a, int *target, int *status, int n)
{
  a->target = target;
  a->status = status;
  a->n = n;
  for (int i = 0; i < n; i++) {
    status[i] = SAVED_RELEVANT | SAVED_UNFIXED;
    target[i] = i;
  }
}

bool resume(set *a, long stamp, int ntargets, int nsources)
{
  a->ntargets = ntargets;
  a->nsources = nsources;
  const bool restored = a->stamp != stamp;
  if (restored) {
    for (int p = 0; p < ntargets; p++) {
      int &st = a->status[a->target[p]];
      st |= st >> 4;
    }
    for (int p = ntargets; p < ntargets + nsources; p++)
      a->status[a->target[p]] |= RELEVANT;
  }
  a->stamp = stamp + 1;
  return restored;
}

void retire(set *a, bool sources_stay_fixed)
{
  int *t = a->target;
  int keep = 0;
  for (int p = 0; p < a->ntargets; p++)
    if (a->status[t[p]] & UNFIXED) {
      const int x = t[p];
      t[p] = t[keep];
      t[keep++] = x;
    }
  a->nsources += a->ntargets - keep;
  a->ntargets = keep;
  while (a->nsources > 0 && !(a->status[t[a->ntargets + a->nsources - 1]] & RELEVANT))
    a->nsources--;
  if (sources_stay_fixed)
    for (int p = a->ntargets; p < a->ntargets + a->nsources; p++)
      a->status[t[p]] &= ~SAVED_UNFIXED;
}

} // namespace active
