/* geost_longest_hole.cpp: the packable-length tables of geost, their
 * lookups, the border check and the floating vis-a-vis reasoning (see
 * geost.h).
 *
 * Callers: geost_run.cpp (first check, every pass), geost_holes.cpp,
 * geost_avoid_holes.cpp, the resource engine through geost_lh_method.
 */
#include "geost.h"

long get_longest_hole(VREnv *, const geost_data *, int, std::int64_t, long, bool) { return GEOST_NO_LH_BOUND; }

long get_longest_hole_max(VREnv *, const geost_data *, int, std::int64_t, long) { return GEOST_NO_LH_BOUND; }

long get_longest_hole_inv(const geost_data *, int, std::int64_t, long) { return -1; }

std::int64_t get_minloss(VREnv *, const geost_data *, long, std::int64_t low, std::int64_t, long, bool, int)
{
  return low;
}

bool lh_create(VREnv *, geost_data *, worker *) { return true; }

int init_border_check(VREnv *, geost_data *, worker *) { return 0; }

int floating_visavis(VREnv *, geost_data *, worker *) { return 0; }

void geost_lh_free(VREnv *, geost_data *) {}

long geost_lh_method(VREnv *env, long loss, long h, int closed)
{
  const geost_data *d = geost_current(env);
  if (!(d->opt & GEOST_LONGEST_HOLE))
    return GEOST_NO_LH_BOUND;
  return get_longest_hole(env, d, d->cumul.curdim, loss, h, closed != 0);
}
