% library(clpfd)'s load-time compilation leaves the arithmetic constraints of
% a program loaded while the debugger is on as they are written, so that
% the debugger shows them; with the debugger off it compiles them.  Runs
% in a development system (the debugger's built-ins are development-
% system built-ins).

:- use_module(library(clpfd)).

:- dynamic expands/2.

expands(Mode) :-
        (   user:term_expansion((p(X) :- X #= 1), _) -> E = yes ; E = no ),
        assertz(expands(Mode, E)).

:- debug.
:- expands(debug).
:- nodebug.
:- expands(off).

expect(expands_by_mode, M-E, expands(M, E), [debug-no, off-yes]).
