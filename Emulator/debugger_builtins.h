/* debugger_builtins.h: the native half of the Prolog debugger: the
 * engine's debugger state (global mode, leash mask, break level, the
 * worker's debugging state), the auxiliary variables, the box the
 * debugger opens around a traced goal and the per-port decisions.
 *
 * Every function here is a row of the development-system built-in table
 * (module prolog); none is installed unless the runtime starts as a
 * development system.
 */
#ifndef VOSTREL_DEBUGGER_BUILTINS_H
#define VOSTREL_DEBUGGER_BUILTINS_H

#include "termdefs.h"

struct worker;

int prolog_debugger_global(worker *w);         /* $debugger_global/2 */
int prolog_sync_debugger(worker *w);           /* $sync_debugger/0 */
int prolog_prev_mutable(worker *w);            /* $prev_mutable/2 */
int prolog_get_aux(worker *w);                 /* $get_aux/2 */
int prolog_put_aux(worker *w);                 /* $put_aux/2 */
int prolog_blocked_goal(worker *w);            /* $blocked_goal/2 */
int prolog_choicepoint_arg(worker *w);         /* $choicepoint_arg/3 */
int prolog_invalid_choicepoint(worker *w);     /* $invalid_choicepoint/1 */
int prolog_exit_setup(worker *w);              /* $exit_setup/3 */
int prolog_exit_port_conclusion(worker *w);    /* $exit_port_conclusion/2 */
int prolog_box_setup(worker *w);               /* $box_setup/5 */
int prolog_port_setup(worker *w);              /* $port_setup/5 */
int prolog_port_debugger_setup(worker *w);     /* $port_debugger_setup/3 */
int prolog_call_port_conclusion(worker *w);    /* $call_port_conclusion/3 */
int prolog_port_interaction_setup(worker *w);  /* $port_interaction_setup/1 */
int prolog_leash_mode(worker *w);              /* $leash_mode/2 */
int prolog_breaklevel(worker *w);              /* $breaklevel/2 */
int prolog_spypoint(worker *w);                /* $spypoint/4 */

/* The auxiliary-variable slots: varno 0..31 are the worker's, 1024..1055
   the process's.  put_var stores an atom or small integer itself, any
   other term as a stored copy (the previous copy is freed; `arity` live
   argument registers are kept if the heap must grow); get_var returns the
   constant, or a fresh heap copy of the stored term (`nlive` registers
   kept).  Other numbers are ignored (put) or read as off (get). */
void put_var(worker *w, int varno, TAGGED value, int arity);
TAGGED get_var(worker *w, int varno, int nlive, int require);

/* How many times breakpointing was switched and predicate entries
   re-derived (for tests). */
int debugger_rederive_count(void);

/* The runtime's reaction to a trace request from outside: trace mode,
   auxiliary 0 := trace, then $sync_debugger. */
void debugger_trap(void);

#endif
