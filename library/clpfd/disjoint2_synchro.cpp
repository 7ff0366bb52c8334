/* disjoint2_synchro.cpp: the synchronisation of tasks made of unit parts
 * for disjoint2 (synchronization(true); see disjoint2.h).
 *
 * Not built yet: no instance uses it (no frame is made), so
 * synchronization(true) changes no result.
 *
 * Callers: the entry and the propagation loop of disjoint2.cpp; the
 * destructor frees the frame.
 */
#include "disjoint2.h"

synchro_frame *check_if_use_sweep_synchro(disjoint2_data *) { return nullptr; }

bool wake_sweep_synchro(disjoint2_data *, bool, int *) { return true; }

void disjoint2_synchro_free(VREnv *, synchro_frame *) {}
