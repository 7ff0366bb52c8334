/* lcc.cpp: placeholder until built. */
#include "lcc.h"

#include "fd_errors.h"

void prolog_fd_lcc_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref, VR_term_ref) { fd_raise_unavailable(env, "$fd_lcc", 3); }
