/* run_determ.cpp: direct calls of native built-ins (see run_determ.h). */
#include "run_determ.h"

#include "datadefs.h"
#include "invariants.h"
#include "predicates.h"
#include "stack_growth.h"
#include "stacks.h"
#include "terms.h"
#include "worker.h"

int run_determ_c(worker *w, TAGGED goal)
{
  goal = deref(goal);
  // Unbound variables, numbers and structures whose first word is no functor fail here, before the
  // lookup.
  if (!IsAtom(goal) && !IsList(goal) && !(IsStructure(goal) && IsFunctor(TagToSTR(goal)[0])))
    return 0;
  definition *def = find_definition(eglobal->prolog_module, goal, &w->structure, 0);
  if (def == nullptr || def->proc.enter_instr != ENTER_C || def->proc.code.cinfo == nullptr)
    return 0;
  // The lookup left w->structure at the arguments: foo(a,b) puts a in term[0] and b in term[1],
  // while an atom, with arity 0, copies nothing.
  for (int i = 0; i < def->proc.arity; i++)
    w->term[i] = w->structure[i];
  // Holds the arity only while the built-in runs; it goes back to -1 on success and failure alike.
  running_native_arity = def->proc.arity;
  const int r = def->proc.code.cinfo(w);
  running_native_arity = -1;
  INVARIANT(w->stack_start - w->global_top >= HEAP_CHECK_THRESHOLD); /* as at ENTER_C */
  return r;
}
