/* gcc.h: the global constraint global_cardinality/3 (placeholder until built). */
#ifndef TRELIX_CLPFD_GCC_H
#define TRELIX_CLPFD_GCC_H

#include "globals.h"

void prolog_fd_gcc_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
