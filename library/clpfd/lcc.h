/* lcc.h: the global constraint local_cardinality/2 (placeholder until built). */
#ifndef TRELIX_CLPFD_LCC_H
#define TRELIX_CLPFD_LCC_H

#include "globals.h"

void prolog_fd_lcc_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
