% The debugger: the box model's ports call, exit, redo, fail and
% exception around every goal that enters it, tracing, spypoints and
% leashing.  A call enters debug_goal/3 when its predicate's entry is a
% breakpoint (every visible predicate while debugging, spied predicates
% always), and byrd_box/3 opens a box for a call of a procedure that does
% not exist (see undefined_goal/3); the native built-ins keep the engine's
% debugger state and the stack of open boxes (see debugger_builtins.h).
%
% Auxiliary variables: 0 the debugging mode (trace, debug, zip, off, or the
% invocation number a skip waits for), 1 the print mode, 2 the command for
% the current port, 3 the current port, 5 the invocation counter, 6 the
% in-box flag, 7 suppresses debugging.  Inside a box (auxiliary 6 on)
% breakpoints pass through, so the debugger's own goals are not traced.
%
% A leashed port prints its line and asks; the answer is read as a line
% from user_input: c or an empty line creeps (trace on), s skips (runs
% the goal without stopping until its own next port), l leaps (runs until
% a spypoint), f fails the goal, a aborts, n switches the debugger off.

% ---- User commands ----
%
% The debugger's built-ins are a development system's (debugger_installed/0):
% in the runtime system the commands that would start debugging or set
% where it stops raise an error that says so; switching the debugger off
% succeeds, since it is off.

trace :-
        needs_debugger(trace),
        '$debugger_global'(_, trace),
        '$put_aux'(0, trace),
        '$sync_debugger'.

debug :-
        needs_debugger(debug),
        '$debugger_global'(_, debug),
        '$put_aux'(0, debug),
        '$sync_debugger'.

notrace :- nodebug.

nodebug :-
        \+ debugger_installed, !.
nodebug :-
        '$debugger_global'(_, off),
        '$put_aux'(0, off),
        '$sync_debugger'.

% leash(Mode): full (every port), half (call and redo), loose (call),
% tight (all but exit), off, or a list of the ports call, exit, redo, fail
% and exception.
leash(Mode) :-
        needs_debugger(leash(Mode)),
        '$leash_bits'(Mode, Bits), !,
        '$leash_mode'(_, Bits).
leash(Mode) :-
        illarg(domain(term, leash_mode), leash(Mode), 1).

'$leash_bits'(Mode, _) :- var(Mode), !, fail.
'$leash_bits'(full, 31).
'$leash_bits'(tight, 27).
'$leash_bits'(half, 10).
'$leash_bits'(loose, 8).
'$leash_bits'(off, 0).
'$leash_bits'([], 0).
'$leash_bits'([P|Ps], Bits) :-
        '$leash_bits'(Ps, Bits0),
        '$leash_port_bit'(P, B),
        Bits is Bits0 \/ B.

'$leash_port_bit'(P, _) :- var(P), !, fail.
'$leash_port_bit'(fail, 1).
'$leash_port_bit'(redo, 2).
'$leash_port_bit'(exit, 4).
'$leash_port_bit'(call, 8).
'$leash_port_bit'(exception, 16).

% spy(Spec), nospy(Spec): Spec is Name, Name/Arity or Module:Spec, or a
% list of them.  A bare name spies every defined arity.
spy(Spec) :- needs_debugger(spy(Spec)), '$spy_all'(Spec, on, user).

nospy(Spec) :- needs_debugger(nospy(Spec)), '$spy_all'(Spec, off, user).

needs_debugger(_) :- debugger_installed, !.
needs_debugger(Goal) :-
        raise_exception(error(system_error('the debugger needs the development system'), context(Goal, 0))).

'$spy_all'(Spec, _, _) :- var(Spec), !,
        illarg(var, spy(Spec), 1).
'$spy_all'([], _, _) :- !.
'$spy_all'([S|Ss], New, M) :- !,
        '$spy_all'(S, New, M),
        '$spy_all'(Ss, New, M).
'$spy_all'(M:S, New, _) :- !,
        '$spy_all'(S, New, M).
'$spy_all'(N/A, New, M) :- atom(N), integer(A), !,
        functor(Head, N, A),
        '$spypoint'(Head, M, _, New),
        '$spy_sync'(New).
'$spy_all'(N, New, M) :- atom(N), !,
        (   current_predicate(M:N/A),
            functor(Head, N, A),
            '$spypoint'(Head, M, _, New),
            fail
        ;   true
        ),
        '$spy_sync'(New).
'$spy_all'(S, _, _) :-
        illarg(domain(term, predicate_indicator), spy(S), 1).

% A spypoint stops only while the debugger is on: setting one switches
% debug mode on when the debugger is off.
'$spy_sync'(on) :-
        '$get_aux'(0, off), !,
        debug.
'$spy_sync'(_).

% ---- State named by the start-up ----

% reset_debugger(Mode): a fresh debugger state: no open boxes, counter 0,
% outside any box, leash full; Mode (trace, debug or off) is the mode.
reset_debugger(Mode) :-
        (   atom(Mode), Mode \== zip -> M = Mode ; M = off ),
        '$put_aux'(0, M),
        '$put_aux'(1, silent),
        '$put_aux'(2, proceed),
        '$put_aux'(5, 0),
        '$put_aux'(6, off),
        '$put_aux'(7, off),
        '$put_aux'(1024, off),
        '$put_aux'(1025, off),
        '$debugger_global'(_, M),
        '$leash_mode'(_, 31),
        '$sync_debugger'.

% debugger_invocation: at the start of a query, the worker's mode follows
% the global mode.
debugger_invocation :-
        '$debugger_global'(G, G),
        (   G == trace -> '$put_aux'(0, trace)
        ;   G == debug -> '$put_aux'(0, debug)
        ;   '$put_aux'(0, off)
        ),
        '$put_aux'(6, off),
        '$sync_debugger'.

% adjust_debugger: after a query, the in-box flag is cleared and the
% breakpoints follow the mode.
adjust_debugger :-
        '$put_aux'(6, off),
        '$sync_debugger'.

% ---- The box ----

% debug_goal(Goal, Module, Caller): a call that stops in the debugger.  A
% call of a procedure that does not exist (the call built-ins come here
% for one while debugging) is undefined_goal/3's, which asks the program's
% hook first and then opens its box through byrd_box/3.
debug_goal(G, M, C) :-
        \+ '$debug_defined'(G, M), !,
        undefined_goal(G, M, C).
debug_goal(G, M, _) :-
        '$choice'(K),
        '$debug_invocation'(G, M, [], Inv),
        '$debug_catch'(Inv, '$$catch_hook', Inv, K),
        '$debug_close'(Inv, K).

% byrd_box(Goal, Module, Caller): the box of a call of a procedure that
% does not exist.  The unknown flag trace turns tracing on first, so the
% call port stops whatever the mode was (set as trace/0 sets it, without
% showing a call of trace/0).  Inside the box the call does
% what the flag says (trace as error): it fails, or raises the existence
% error at its exception port.  The box's third setup argument, undefined,
% is what tells the box's run step.
byrd_box(G, M, _) :-
        '$choice'(K),
        (   '$unknown'(trace, trace), \+ '$get_aux'(0, trace) ->
            '$debugger_global'(_, trace),
            '$put_aux'(0, trace),
            '$sync_debugger'
        ;   true
        ),
        '$debug_invocation'(G, M, undefined, Inv),
        '$debug_catch'(Inv, '$$catch_hook', Inv, K),
        '$debug_close'(Inv, K).

'$debug_defined'(G, M) :-
        callable(G), atom(M),
        '$predicate_property'(G, _, _, M, _).

'$debug_invocation'(G, M, Kind, Inv) :-
        '$get_aux'(5, N0),
        (   integer(N0) -> N is N0 + 1 ; N = 1 ),
        '$put_aux'(5, N),
        '$box_setup'(G, M, Kind, _, Inv).

% A box whose goal exited deterministically leaves nothing behind: its
% catch frame goes too.
'$debug_close'(Inv, K) :-
        arg(9, Inv, Det),
        (   Det == det -> '$cut'(K) ; true ).

% The box's catch frame: its saved arguments are the record (not []), the
% catch hook, and the record again (the current record once a child box
% has closed).
'$debug_catch'(Inv, _, _, K) :-
        '$debug_box'(Inv, K).
'$debug_catch'(Inv, _, _, _) :-
        '$put_aux'(6, on),
        '$sync_debugger',
        '$load_exception'(E0),
        (   E0 = '$reserved'(_) -> '$unwind_stack'
        ;   '$erase_exception',
            iso_ball(E0, E),
            '$debug_port'(exception(E), Inv, Answer),
            (   Answer == fail -> '$debug_leave'
            ;   '$store_exception'(E),
                '$debug_off_box',
                '$unwind_stack'
            )
        ).

'$debug_box'(Inv, K) :-
        '$choice'(CP),
        arg(6, Inv, CP),
        '$debug_port'(call, Inv, Answer),
        (   Answer == fail -> '$debug_port'(fail, Inv, _), '$cut'(K), '$debug_leave'
        ;   Answer == silent -> Port = flit
        ;   Port = call
        ),
        '$call_port_conclusion'(Port, Inv, Result),
        '$debug_body'(Result, Inv, K).

'$debug_body'(flit, Inv, _) :- !,
        '$debug_call'(Inv).
'$debug_body'(flit_call, Inv, _) :- !,
        '$debug_call'(Inv).
'$debug_body'(Result, Inv, K) :-
        '$debug_fail_point'(Inv, K),
        '$debug_run'(Result, Inv),
        '$exit_setup'(Det, Inv, _),
        arg(9, Inv, Det),
        '$debug_port'(Det, Inv, Answer),
        '$exit_port_conclusion'(Det, Inv),
        '$debug_redo_point'(Det, Inv).

'$debug_run'(proceed, Inv) :-
        '$debug_call'(Inv).
'$debug_run'(call, Inv) :-
        '$debug_call'(Inv).

% The goal of a box, run past the breakpoints; a procedure that does not
% exist does what the unknown flag says instead (calling it would come
% back to undefined_goal/3), as the debugger's own work: the warning and
% the raise are no boxes of their own.  The action never succeeds, and
% the box's fail or exception port comes next, which sets auxiliary 6
% again anyway.
'$debug_call'(Inv) :-
        arg(3, Inv, G), arg(4, Inv, M),
        (   arg(5, Inv, undefined) ->
            '$put_aux'(6, on),
            '$sync_debugger',
            '$unknown'(U, U),
            unknown_action(U, G, M)
        ;   '$nodebug_call'(G, M, _)
        ).

% The debugger's choicepoint: backtracking into it is the fail port, which
% also removes the box's catch frame (K is the choicepoint before the box).
% It is dropped when the goal exits deterministically.
'$debug_fail_point'(_, _).
'$debug_fail_point'(Inv, K) :-
        '$debug_port'(fail, Inv, _),
        '$cut'(K),
        '$debug_leave'.

'$debug_redo_point'(det, _).
'$debug_redo_point'(nondet, _).
'$debug_redo_point'(nondet, Inv) :-
        '$debug_port'(redo, Inv, _),
        '$debug_leave'.

% Back into the goal after a non-call port: the in-box flag is cleared.
'$debug_leave' :-
        '$debug_off_box',
        fail.

'$debug_off_box' :-
        '$put_aux'(6, off),
        '$sync_debugger'.

% ---- Ports ----

% '$debug_port'(Port, Inv, Answer): decides whether the port prints and
% asks; Answer is silent (nothing printed), proceed (printed), or the
% user's command: creep, skip, leap, fail.
'$debug_port'(Port, Inv, Answer) :-
        '$debug_spied'(Port, Inv),
        '$port_setup'(Port, Inv, G, M, _Mode),
        '$port_interaction_setup'(X),
        (   X == off -> Answer = silent
        ;   '$debug_interact'(Port, Inv, G, M, A0) -> Answer = A0
        ;   Answer = proceed
        ).

% Printing and asking leave no choicepoint inside the box.
'$debug_interact'(Port, Inv, G, M, Answer) :-
        '$get_aux'(1, print),
        '$debug_print'(Port, Inv, G, M),
        (   '$get_aux'(2, ask) -> '$debug_ask'(Inv, Answer)
        ;   nl(user_output), Answer = proceed
        ).

% A spied predicate's call port stops in leap (debug) mode: it turns
% tracing back on.
'$debug_spied'(call, Inv) :-
        '$get_aux'(0, debug),
        arg(3, Inv, G), arg(4, Inv, M),
        '$spypoint'(G, M, on, on), !,
        '$put_aux'(0, trace).
'$debug_spied'(_, _).

% The goal is written as messages write terms (quoted, '$VAR' terms as
% names): a cyclic goal unfolded, a long integer abbreviated.
'$debug_print'(Port, Inv, G, M) :-
        arg(1, Inv, N),
        arg(2, Inv, D),
        '$debug_port_name'(Port, Name),
        (   '$spypoint'(G, M, on, on) -> Mark = '+' ; Mark = ' ' ),
        copy_term(G, G1),
        term_variables(G1, Vs),
        '$debug_name_vars'(Vs, 0),
        format(user_output, "~w ~w ~w ~w: ", [Mark, N, D, Name]),
        format_message(user_output, "~q", [G1]).

'$debug_name_vars'([], _).
'$debug_name_vars'(['$VAR'(N)|Vs], N) :-
        N1 is N + 1,
        '$debug_name_vars'(Vs, N1).

'$debug_port_name'(call, 'Call') :- !.
'$debug_port_name'(det, 'Exit') :- !.
'$debug_port_name'(nondet, 'Exit') :- !.
'$debug_port_name'(redo, 'Redo') :- !.
'$debug_port_name'(fail, 'Fail') :- !.
'$debug_port_name'(exception(E), Name) :- !,
        Name = 'Exception'(E).
'$debug_port_name'(P, P).

'$debug_ask'(Inv, Answer) :-
        write(user_output, ' ? '),
        flush_output(user_output),
        '$debug_read_line'(Cs),
        (   '$debug_command'(Cs, Answer0) -> true
        ;   Answer0 = creep
        ),
        nl(user_output),
        '$debug_answer'(Answer0, Inv, Answer).

'$debug_read_line'(Cs) :-
        get_code(user_input, C),
        (   C =:= -1 -> Cs = []
        ;   C =:= 0'\n -> Cs = []
        ;   Cs = [C|Cs1], '$debug_read_line'(Cs1)
        ).

'$debug_command'([], creep).
'$debug_command'([0'c|_], creep).
'$debug_command'([0's|_], skip).
'$debug_command'([0'l|_], leap).
'$debug_command'([0'f|_], fail).
'$debug_command'([0'a|_], abort).
'$debug_command'([0'n|_], nodebug).
'$debug_command'([0' |Cs], A) :- '$debug_command'(Cs, A).

'$debug_answer'(creep, _, creep) :-
        '$put_aux'(0, trace),
        '$put_aux'(2, proceed).
'$debug_answer'(skip, Inv, skip) :-
        arg(1, Inv, N),
        '$put_aux'(0, N),
        '$put_aux'(2, proceed).
'$debug_answer'(leap, _, leap) :-
        '$put_aux'(0, debug),
        '$put_aux'(2, proceed).
'$debug_answer'(fail, _, fail).
'$debug_answer'(abort, _, _) :-
        nodebug,
        abort.
'$debug_answer'(nodebug, _, nodebug) :-
        '$debugger_global'(_, off),
        '$put_aux'(0, off),
        '$put_aux'(2, proceed).
