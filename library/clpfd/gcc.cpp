/* gcc.cpp: placeholder until built. */
#include "gcc.h"

#include "fd_errors.h"

void prolog_fd_gcc_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref, VR_term_ref) { fd_raise_unavailable(env, "$fd_gcc", 3); }
