/* nvalue.cpp: placeholder until built. */
#include "nvalue.h"

#include "fd_errors.h"

void prolog_fd_nvalue_vrenv_multi_vr(VREnv *env, VR_term_ref, VR_term_ref, VR_term_ref) { fd_raise_unavailable(env, "$fd_nvalue", 3); }
