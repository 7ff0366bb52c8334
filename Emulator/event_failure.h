/* event_failure.h: where the failure of an event takes effect, and the
 * calls at whose entry no event runs.
 *
 * Events (fli_events.cpp) run at the next predicate entry or at the check
 * before an inline instruction, wherever that falls: in the program's own
 * code or in the runtime library's (module prolog: built-ins written in
 * Prolog, the plumbing of meta-calls, catch/3, findall/3, the evaluator
 * that arithmetic escapes to).  An event that fails fails the call it
 * interrupted.  Inside the library that call is one of the library's own
 * steps, whose failure the library reads as the answer of a test: a
 * built-in would then give an answer or an error that its arguments do
 * not call for (call(fail) a type error, findall/3 a type error on its
 * list, an evaluation "no evaluable term", catch/3 or throw/1 a failure
 * with the ball still stored).  So:
 *   - where the program made the interrupted call (its call site or the
 *     suspended instruction is the program's code, or the callee is one
 *     of the program's predicates) that call fails, as before;
 *   - inside the library the library's code goes on undisturbed, and the
 *     first continuation by which it returns to the program (a return
 *     point in a clause that is not the library's, a program predicate
 *     waiting to be re-entered, a query's end) is replaced by failcode:
 *     the built-in that the program called fails when it returns.  An
 *     exception it raises meanwhile wins; a built-in that never returns
 *     (a goal of the program it runs for ever) never fails.
 * The library's code is told by address from the clauses of module
 * prolog's predicates: a scan of that module, made only when an event
 * has failed.
 *
 * Some library steps must follow the one before them with no event in
 * between, as an exception there would leave behind what the first step
 * made: a stream in memory before call_cleanup/2 has recorded its
 * clean-up, a clean-up marked as run before it is called, findall/3's
 * store from the goal's last solution (the catch/3 around the goal gives
 * it up by backtracking into its catcher's clause, which loads no
 * exception) to its removal, a due clean-up's escape before it holds the
 * events for the clean-up goal (control.pl's call_cleanup/1).  At the
 * entry of call_cleanup/2, $trail_undo/1, $nodebug_call/3,
 * $load_exception/1, $setof_list_instances/3, $remove_setof_root/1 and
 * $hold_events/0, and at a call that a cut turned into a due clean-up's
 * escape, events wait (the soft limit stays cleared) and run at the next
 * entry or check after it.  Woken goals still run there: they belong to
 * the unification before.  What no wait covers: an event that raises at
 * the first step of a catcher's recovery stops it before it begins, as it
 * stops any goal (findall/3's recovery then leaves its store behind until
 * the worker is initialised again, as an abort does).
 *
 * Engine thread only.  Callers: the emulator's slow path of a call
 * (heap_oflo in wam_control.inc) and $user_event/0 (run_event).
 */
#ifndef VOSTREL_EVENT_FAILURE_H
#define VOSTREL_EVENT_FAILURE_H

#include "termdefs.h"

struct worker;
struct definition;

/* Finds the predicates at whose entry events wait (start-up, once the
   built-ins are installed); 0 when one could not be made. */
int install_event_waits(void);
/* True when events wait at the entry of d (a pointer compare only: d may
   be a choice block's head inside a clause). */
bool events_wait_at(const definition *d);

/* The emulator notes, before it runs pending events, where it was
   interrupted: the code that made the call (the call instruction, the
   suspended instruction for $resume/7; null when not known), the call's
   return point and the callee. */
void note_event_site(const INSN *site, const INSN *next, const definition *callee);
/* The note taken and cleared (run_event reads it first: an event may run
   a query of its own, which notes its own sites). */
void take_event_site(const INSN **site, const INSN **next, const definition **callee);

/* Called by $user_event/0 when an event failed, with the note taken when
   it began: 1 when the failure was moved to the library's return to the
   program (run_event then succeeds), 0 when the interrupted call must
   fail now. */
int fail_on_return(worker *w, const INSN *site, const INSN *next, const definition *callee);

#endif
