/* geost_avoid_holes.cpp: the hole avoidance of geost at the first check
 * (option visavis_init; see geost.h).
 *
 * Callers: geost_run.cpp (geost_init, first check).
 */
#include "geost.h"

int init_avoid_holes(VREnv *, geost_data *, worker *) { return 0; }

void geost_avoid_holes_free(VREnv *, geost_data *) {}
