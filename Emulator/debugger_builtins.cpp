/* debugger_builtins.cpp: the debugger's native support (see
 * debugger_builtins.h).  Placeholder bodies: every built-in fails until
 * the debugger lands. */
#include "debugger_builtins.h"

int prolog_debugger_global(worker *) { return 0; }
int prolog_sync_debugger(worker *) { return 0; }
int prolog_prev_mutable(worker *) { return 0; }
int prolog_get_aux(worker *) { return 0; }
int prolog_put_aux(worker *) { return 0; }
int prolog_blocked_goal(worker *) { return 0; }
int prolog_choicepoint_arg(worker *) { return 0; }
int prolog_invalid_choicepoint(worker *) { return 0; }
int prolog_exit_setup(worker *) { return 0; }
int prolog_exit_port_conclusion(worker *) { return 0; }
int prolog_box_setup(worker *) { return 0; }
int prolog_port_setup(worker *) { return 0; }
int prolog_port_debugger_setup(worker *) { return 0; }
int prolog_call_port_conclusion(worker *) { return 0; }
int prolog_port_interaction_setup(worker *) { return 0; }
int prolog_leash_mode(worker *) { return 0; }
int prolog_breaklevel(worker *) { return 0; }
int prolog_spypoint(worker *) { return 0; }
void debugger_trap(void) {}
