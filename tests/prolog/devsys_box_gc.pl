% The debugger's boxes and the garbage collector: a box whose goal exits
% deterministically closes and leaves no choicepoint, whenever a
% collection runs inside it.  A collection leaves its segment boundary, a
% temporary choicepoint, on whatever choicepoint is newest; one made while
% a box's call port is shown lies between the box's catch frame and its
% fail point, and the box must not take it for a choicepoint of its goal
% (it would exit nondeterministically and stay open behind a redo point).
%
% Each case runs many boxes, every one after a different number of padding
% calls, so that under the collector's torture mode (the gc_torture run of
% this file) collections fall at every point of a box; the plain run sees
% only the collections the heap asks for.  Runs in a development system
% (the debugger's built-ins are development-system built-ins); nothing is
% leashed, and the port lines go to a code stream.

:- use_module(library(codesio)).

p(_).

% pad(N): N calls, each building a term (the torture mode counts calls
% made after the heap has grown).
pad(0) :- !.
pad(N) :- _ = f(N), N1 is N - 1, pad(N1).

% rounds(I, K, X, Goal): for I..K, pad(I) then Goal with I for X.
rounds(I, K, _, _) :- I > K, !.
rounds(I, K, X, G) :-
        pad(I),
        copy_term(X-G, I-G1), call(G1),
        I1 is I + 1,
        rounds(I1, K, X, G).

% boxes(Mode, Flag, X, Goal, K, C0, C1): K rounds of Goal with the
% debugger in Mode (debug with p/1 spied, or trace) and the unknown flag
% at Flag; C0 and C1 name the newest choicepoint before the debugger is
% switched on and after it is off again.
boxes(Mode, Flag, X, G, K, C0, C1) :-
        with_output_to_codes(
            ( current_output(S), S = '$stream'(A),
              prolog:'$stdoutput'(Old, A),
              prolog:reset_debugger(off), leash(off),
              set_prolog_flag(unknown, Flag),
              prolog:'$nth_choicepoint'(0, C0),
              (   Mode == spied -> spy(p/1) ; trace ),
              rounds(1, K, X, G),
              nospy(p/1), nodebug,
              prolog:'$nth_choicepoint'(0, C1),
              set_prolog_flag(unknown, error),
              prolog:'$stdoutput'(_, Old) ),
            _).
boxes(_, _, _, _, _, _, _) :-
        nospy(p/1), nodebug,
        set_prolog_flag(unknown, error),
        fail.

% Mode, unknown flag, argument, goal: a spied call, a traced call, and
% the boxes of a call of a procedure that does not exist (it fails, or
% raises and the catch/3 box around it exits).
case(spied, error, X, p(X)).
case(trace, error, X, p(X)).
case(trace, fail, X, (nope(X) -> true ; true)).
case(trace, error, X, catch(nope(X), _, true)).

expect(boxes_close_whenever_the_collector_runs, Mode-G-Same,
       ( case(Mode, Flag, X, G),
         boxes(Mode, Flag, X, G, 40, C0, C1),
         ( C0 == C1 -> Same = same ; Same = C0/C1 ) ),
       [spied-p(_)-same, trace-p(_)-same, trace-(nope(_) -> true ; true)-same,
        trace-catch(nope(_), _, true)-same]).
