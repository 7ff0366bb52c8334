% Calls of procedures that do not exist, seen by the debugger: while it
% is on, or whenever the unknown flag is trace, such a call gets a box of
% its own (byrd_box/3) and shows at its call port, then fails or raises
% at its fail or exception port as the flag says (trace as error); the
% flag trace switches tracing on first.  The program's hook comes before
% the debugger.  Also: abolishing a spied predicate removes its spypoint.
%
% Runs in a development system (the debugger's built-ins are development-
% system built-ins).  Nothing is leashed, so the debugger asks nothing;
% its port lines go to user_output, which traced/3 reads.

:- use_module(library(codesio)).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

unknown_predicate_handler(hooked(X), _, X = replaced).

% traced(Mode, Flag, Goal, Outcome, Lines): runs Goal once with the
% debugger in Mode (off, trace or debug), nothing leashed, the unknown
% flag at Flag and user_output on a code stream; then the debugger is off
% and the flag error again; user_error goes to the same stream.  Outcome
% is true, failed or the ball; Lines are the port lines of boxes whose
% goal is a call of nope/1 or hooked/1, as "Port: Goal" without the
% invocation and depth numbers, and the warnings ("* ...").
traced(Mode, Flag, G, O, Lines) :-
        output_lines(Mode, Flag, G, O, Ls),
        findall(L, (member_(L0, Ls), port_line(L0, L)), Lines).

% output_lines(Mode, Flag, Goal, Outcome, Lines): the same run; Lines are
% all its output lines, as code lists.
output_lines(Mode, Flag, G, O, Ls) :-
        with_output_to_codes(
            ( current_output(S), S = '$stream'(A),
              prolog:'$stdoutput'(Old, A), prolog:'$stderror'(OldErr, A),
              start(Mode, Flag),
              outcome(G, O),
              nodebug,
              set_prolog_flag(unknown, error),
              prolog:'$stdoutput'(_, Old), prolog:'$stderror'(_, OldErr) ),
            Cs),
        lines(Cs, Ls).

outcome(G, O) :- catch((call(G) -> O = true ; O = failed), B, O = B).

lines([], []) :- !.
lines(Cs, [L|Ls]) :- line(Cs, L, Rest), lines(Rest, Ls).
line([], [], []).
line([0'\n|Cs], [], Cs) :- !.
line([C|Cs], [C|L], Rest) :- line(Cs, L, Rest).

% "  N D Port: Goal" (or "+ N ..." when spied) -> 'Port: Goal'.
port_line([0'*, 0' |Cs], Line) :- !, atom_codes(Line, [0'*, 0' |Cs]).
port_line([_, 0' |Cs], Line) :-
        digits(Cs, [0' |Cs1]), digits(Cs1, [0' |Text]),
        atom_codes(Line, Text),
        ( sub_atom(Line, _, _, _, ': nope(') ; sub_atom(Line, _, _, _, ': hooked(') ), !.
digits([D|Cs], Rest) :- D >= 0'0, D =< 0'9, digits_(Cs, Rest).
digits_([D|Cs], Rest) :- D >= 0'0, D =< 0'9, !, digits_(Cs, Rest).
digits_(Cs, Cs).

% start(Mode, Flag): the debugger off or in Mode, nothing leashed, the
% unknown flag at Flag.
start(Mode, Flag) :-
        prolog:reset_debugger(off), leash(off),
        set_prolog_flag(unknown, Flag),
        (   Mode == trace -> trace
        ;   Mode == debug -> debug
        ;   true
        ).

% Mode, flag, goal: the outcome and the undefined call's port lines.
% Compiled calls, call/1 (whose built-in hands a missing predicate to the
% debugger directly) and another module's procedure each get one box.
case(trace_error_direct, trace, error, nope(1)).
case(trace_error_meta, trace, error, call(nope(1))).
case(trace_error_module, trace, error, other:nope(1)).
case(trace_fail, trace, fail, nope(1)).
case(trace_warning, trace, warning, nope(1)).
case(flag_trace_off, off, trace, nope(1)).
case(flag_trace_meta, off, trace, call(nope(1))).
case(flag_trace_in_debug, debug, trace, nope(1)).
case(off_error, off, error, nope(1)).
case(debug_error, debug, error, nope(1)).
case(debug_fail, debug, fail, nope(1)).
case(hook_first, trace, trace, hooked(_)).
case(trace_error_in_body, trace, error, call((true, nope(1)))).
case(trace_fail_in_body, trace, fail, call((fail ; nope(1)))).

expect(undefined_call_ports, N-O-Lines,
       ( case(N, Mode, Flag, G), traced(Mode, Flag, G, O0, Lines),
         ( O0 = error(existence_error(procedure, P), P) -> O = error(P) ; O = O0 ) ),
       [trace_error_direct-error(nope/1)-['Call: nope(1)', 'Exception(error(existence_error(procedure,nope/1),nope/1)): nope(1)'],
        trace_error_meta-error(nope/1)-['Call: nope(1)', 'Exception(error(existence_error(procedure,nope/1),nope/1)): nope(1)'],
        trace_error_module-error(other:nope/1)-['Call: nope(1)', 'Exception(error(existence_error(procedure,other:nope/1),other:nope/1)): nope(1)'],
        trace_fail-failed-['Call: nope(1)', 'Fail: nope(1)'],
        trace_warning-failed-['Call: nope(1)', '* Existence error: procedure nope/1 does not exist', 'Fail: nope(1)'],
        flag_trace_off-error(nope/1)-['Call: nope(1)', 'Exception(error(existence_error(procedure,nope/1),nope/1)): nope(1)'],
        flag_trace_meta-error(nope/1)-['Call: nope(1)', 'Exception(error(existence_error(procedure,nope/1),nope/1)): nope(1)'],
        flag_trace_in_debug-error(nope/1)-['Call: nope(1)', 'Exception(error(existence_error(procedure,nope/1),nope/1)): nope(1)'],
        off_error-error(nope/1)-[],
        debug_error-error(nope/1)-[],
        debug_fail-failed-[],
        hook_first-true-[],
        trace_error_in_body-error(nope/1)-['Call: nope(1)', 'Exception(error(existence_error(procedure,nope/1),nope/1)): nope(1)'],
        trace_fail_in_body-failed-['Call: nope(1)', 'Fail: nope(1)']]).

% A goal of a meta-called body shows at its ports as when it is called
% alone, in each control construct; with the debugger off, nothing shows.
traced_fact(1).
expect(body_goal_ports, G-Lines,
       ( member_(G, [traced_fact(1), call((true, traced_fact(1))), call((fail ; traced_fact(1))),
                     call((traced_fact(1) -> true ; true)), call(\+ \+ traced_fact(1))]),
         output_lines(trace, error, G, true, Ls),
         findall(L, (member_(L0, Ls), fact_line(L0, L)), Lines) ),
       [traced_fact(1)-['Call: traced_fact(1)', 'Exit: traced_fact(1)'],
        call((true, traced_fact(1)))-['Call: traced_fact(1)', 'Exit: traced_fact(1)'],
        call((fail ; traced_fact(1)))-['Call: traced_fact(1)', 'Exit: traced_fact(1)'],
        call((traced_fact(1) -> true ; true))-['Call: traced_fact(1)', 'Exit: traced_fact(1)'],
        call(\+ \+ traced_fact(1))-['Call: traced_fact(1)', 'Exit: traced_fact(1)']]).
test(body_goal_no_ports_when_off) :-
        output_lines(off, error, call((true, traced_fact(1))), true, Ls),
        \+ ( member_(L0, Ls), fact_line(L0, _) ).
fact_line([_, 0' |Cs], Line) :-
        digits(Cs, [0' |Cs1]), digits(Cs1, [0' |Text]),
        atom_codes(Line, Text),
        sub_atom(Line, _, _, _, ': traced_fact(').

% The flag trace leaves the debugger tracing, as trace/0 does.
test(flag_trace_turns_tracing_on) :-
        traced(off, trace, (catch(nope(1), _, true), prolog:'$get_aux'(0, M), prolog:'$debugger_global'(G, G)),
               true, _),
        M == trace, G == trace.

% A box that fails or raises leaves nothing behind: the debugger's own
% choicepoints go with it, and so do those of the boxes around it, which
% then exit deterministically; backtracking over the goal redoes no box.
% (Comparing choicepoint handles taken before and after would not do: a
% collection's segment boundary may stay under the later box and move it.)
test(undefined_box_leaves_no_choicepoints) :-
        output_lines(trace, fail, (( nope(1) -> true ; true ), fail ; true), true, Ls1),
        output_lines(trace, error, (catch(nope(1), _, true), fail ; true), true, Ls2),
        \+ ( ( member_(L, Ls1) ; member_(L, Ls2) ), redo_line(L) ).

redo_line(L) :- append_(_, [0'R, 0'e, 0'd, 0'o, 0':|_], L).

append_([], L, L).
append_([X|L1], L2, [X|L3]) :- append_(L1, L2, L3).

% ---- Abolishing a spied predicate ----

:- dynamic(spied/1).
spied(1).

% The spy mark lives in the predicate's record, which abolishing keeps for
% the next definition: abolish takes it away first.
test(abolish_removes_the_spypoint) :-
        prolog:reset_debugger(off),
        spy(spied/1),
        prolog:'$spypoint'(spied(_), user, Before, Before),
        abolish(spied/1),
        assertz(spied(2)),
        prolog:'$spypoint'(spied(_), user, After, After),
        nodebug,
        Before == on, After == off.
