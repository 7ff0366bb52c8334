/* fd_init.h: the foreign resource "clpfd": its entry function, the
 * library's initialisation and shutdown, and its tables.
 *
 * The entry function describes the resource to the loader: its foreign
 * predicates, those of library/clpfd/foreign.pl's foreign/3 facts (three
 * parallel tables ended by a null function, a null name and arity -1), every function taking the resource's VREnv first, and the
 * initialisation and shutdown functions.  Initialisation makes fd_state
 * (the stash), the functors the rest of the library compares against, the
 * dispatch table from a global constraint's functor to its native function
 * (pred_table), and installs the library's hooks in the engine; shutdown
 * undoes it in reverse.
 *
 * Callers: the foreign-resource loader; the tests.
 */
#ifndef TRELIX_CLPFD_FD_INIT_H
#define TRELIX_CLPFD_FD_INIT_H

#include <cstddef>

#include "fd_state.h"
#include "vostrel/vostrel_foreign.h"

/* A global constraint's native function: State, NewState, Actions. */
typedef void (*fd_global_fn)(VREnv *env, VR_term_ref state, VR_term_ref new_state, VR_term_ref actions);

struct pred_spec {
  const char *name;
  int arity;
  fd_global_fn function;
};

/* The number of the resource's predicates: its foreign/3 facts. */
#define FOREIGN(function, name, arity, result, params) +1
constexpr int FD_FOREIGN_ROWS = 0
#include "clpfd_foreign.def"
    ;
#undef FOREIGN
/* The engine has a pred_table of its own: this one lives in namespace
   clpfd, ended by a row of a null name. */
namespace clpfd {
extern const pred_spec pred_table[];
}
extern VR_GlueFun clpfd_funcs[FD_FOREIGN_ROWS + 1];
extern const char *clpfd_prednames[FD_FOREIGN_ROWS + 1];
extern const int clpfd_arities[FD_FOREIGN_ROWS + 1];

extern "C" int vr_main_VRENV_clpfd(VR_MAINFUN_PARAMS *params);
void fd_initialize_vrenv_multi_vr(VREnv *env);
void fd_deinitialize_vrenv_multi_vr(VREnv *env);
void fd_define_predicates(VREnv *env, int install);
/* VR_malloc; a null result reaches the engine's memory fault. */
void *fd_malloc(VREnv *env, std::size_t size);

/* fd_global_function's answers found last, direct-mapped by key (a zero
   key is an empty slot): every run of a global constraint asks for its
   function.  The table does not change between the library's
   initialisation and its end, which empty this. */
struct fd_recent_function {
  TAGGED key;
  fd_global_fn function;
};
extern fd_recent_function fd_recent_functions[16];
fd_global_fn fd_global_function_lookup(VREnv *env, TAGGED constraint);

/* The native function of a global constraint's goal (its functor, or the
   constant itself), or null: found last, in line. */
inline fd_global_fn fd_global_function(VREnv *env, TAGGED constraint)
{
  constraint = deref(constraint);
  const TAGGED key = IsStructure(constraint) ? *TagToSTR(constraint) : constraint;
  const fd_recent_function &recent = fd_recent_functions[(key >> 3) & 15];
  if (recent.key == key && key != 0)
    return recent.function;
  return fd_global_function_lookup(env, constraint);
}

#endif
