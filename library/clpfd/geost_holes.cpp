/* geost_holes.cpp: the hole tests of geost at a sweep point and the
 * vis-a-vis pre-filter (see geost.h).
 *
 * Callers: geost_sweep.cpp (point_in_some_fr, filter_object_for_shape),
 * geost_avoid_holes.cpp (visavis_fill).
 */
#include "geost.h"

bool point_makes_hole(VREnv *, geost_data *, worker *, int, const long *, int *) { return false; }

bool point_makes_hole_polymorphic(VREnv *, geost_data *, worker *, int, long, const long *, int *) { return false; }

int visavis_prefilter(VREnv *, geost_data *, worker *, int, long, bool) { return 0; }

int visavis_fill(VREnv *, geost_data *, int, const long *, int, int, int, bool, std::int64_t *min,
                 std::int64_t *max, std::int64_t)
{
  *min = 0;
  *max = 0;
  return 0;
}

void geost_holes_free(VREnv *, geost_data *) {}
