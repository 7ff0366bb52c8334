/* nvalue.h: the global constraint nvalue/2 (placeholder until built). */
#ifndef TRELIX_CLPFD_NVALUE_H
#define TRELIX_CLPFD_NVALUE_H

#include "globals.h"

void prolog_fd_nvalue_vrenv_multi_vr(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

#endif
