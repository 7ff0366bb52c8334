/* geost_pallet.cpp: pallet loading in geost (identical rectangles in a
 * rectangle; see geost.h).
 *
 * Callers: geost_run.cpp (first check, every pass).
 */
#include "geost.h"

bool pl_post(VREnv *, geost_data *d, worker *)
{
  d->opt &= ~GEOST_PALLET_LOADING;
  return true;
}

bool pl_wake(VREnv *, geost_data *, worker *) { return true; }

void geost_pallet_free(VREnv *, geost_data *) {}
