% Many very short CPU-time limits in a row (1 to 5 ms), each around a goal
% far too long to finish within it: a Prolog loop, a failure-driven loop,
% a loop of native sorts, a finite-domain search.  Every one must end with
% time_out; one whose interrupt is lost would run on, so each goal carries
% a bound of its own and reports lost(...) when it passes it instead of
% hanging: the loops read the clock and give up 3 s of CPU time past
% their start, and the search is one that ends (it has no solution) well
% past any of the limits.  The labeling's own time_out option is driven
% the same way, by branch and bound over constraints written in Prolog,
% whose actions run as queries of their own: its flag must come back
% time_out, never the exception, and no incumbent may be left behind.
% Rounds: TRELIX_TIMEOUT_ROUNDS in the
% environment (the long test runs a thousand of each), else a number CI
% can afford under the emulator.

:- use_module(library(timeout)).
:- use_module(library(system)).
:- use_module(library(clpfd)).

:- include('shared/labeling_constraints.pl').

rounds(N) :-
        (   environ('TRELIX_TIMEOUT_ROUNDS', A) -> atom_number(A, N)
        ;   N = 60
        ).

limit_of(I, T) :- T is 1 + I mod 5.

% Give-up point: 3 s of CPU time from now, as the library's clock counts.
give_up_at(End) :-
        timeout:'$timer_now'(T0),
        End is T0 + 3000.

past(End) :-
        timeout:'$timer_now'(T),
        T >= End.

% A pure Prolog loop, with a look at the clock every 2000 steps.
prolog_loop(End) :- prolog_loop(End, 0).
prolog_loop(End, N) :-
        (   N >= 2000 -> ( past(End) -> throw(lost(prolog_loop)) ; prolog_loop(End, 0) )
        ;   N1 is N + 1, prolog_loop(End, N1)
        ).

% Backtracking: each step fails back into the generator's choicepoint.
backtrack_loop(End) :-
        repeat,
        spin(2000),
        past(End), !,
        throw(lost(backtrack_loop)).

% Some steps that end by failing back, however many are asked for.
spin(N) :- between_(1, N, I), I < 0.
spin(_).

between_(L, H, L) :- L =< H.
between_(L, H, X) :- L < H, L1 is L + 1, between_(L1, H, X).

% Most of the time inside the native sort: the limit can only be seen
% between two sorts.
sort_loop(End, L) :-
        msort(L, _),
        (   past(End) -> throw(lost(sort_loop)) ; sort_loop(End, L) ).

% Nine variables in 1..8, all different: no solution, and a search that
% takes far longer than 5 ms; it fails once exhausted, so a lost limit
% shows as a failure, not a hang.
pigeons(Vs) :- length(Vs, 9), domain(Vs, 1, 8), all_different(Vs).

down_from(0, []) :- !.
down_from(N, [N|L]) :- N1 is N - 1, down_from(N1, L).

goal_of(prolog_loop, prolog_loop(End), End).
goal_of(backtrack_loop, backtrack_loop(End), End).
goal_of(sort_loop, sort_loop(End, L), End) :-
        down_from(3000, L).
goal_of(labeling, labeling([], Vs), _) :-
        pigeons(Vs).

% Rounds of one kind of goal; the first round not ending with time_out
% is the answer, else none.
first_not_stopped(Kind, Rounds, Bad) :-
        first_not_stopped(Kind, 1, Rounds, Bad).
first_not_stopped(_, I, Rounds, none) :- I > Rounds, !.
first_not_stopped(Kind, I, Rounds, Bad) :-
        limit_of(I, T),
        give_up_at(End),
        goal_of(Kind, Goal, End),
        (   catch(time_out(Goal, T, R), lost(_), R = lost) -> true
        ;   R = failed
        ),
        (   R == time_out -> I1 is I + 1, first_not_stopped(Kind, I1, Rounds, Bad)
        ;   Bad = round(I, T, R)
        ).

% After each kind, no timer is left armed.
disarmed :- timeout:'$stop_timer_a'(off).

expect(prolog_loop_always_stopped, B,
       ( rounds(N), first_not_stopped(prolog_loop, N, B), disarmed ), [none]).
expect(backtracking_loop_always_stopped, B,
       ( rounds(N), first_not_stopped(backtrack_loop, N, B), disarmed ), [none]).
expect(native_sort_loop_always_stopped, B,
       ( rounds(N), first_not_stopped(sort_loop, N, B), disarmed ), [none]).
expect(labeling_always_stopped, B,
       ( rounds(N), first_not_stopped(labeling, N, B), disarmed ), [none]).

% Branch and bound over eleven variables: far longer than 5 ms.  A
% time_out that escapes the option (raised outside the catch that turns
% it into the flag) is caught here and reported as escaped.
option_round(I, R) :-
        limit_of(I, T),
        length(Vs, 11), domain(Vs, 1, 11), all_neq(Vs),
        wsum([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], Vs, S),
        catch(( labeling([time_out(T, F), maximize(S)], Vs) -> R = F ; R = failed ),
              E, R = escaped(E)).

first_option_not_stopped(Rounds, Bad) :-
        first_option_not_stopped(1, Rounds, Bad).

first_option_not_stopped(I, Rounds, none) :- I > Rounds, !.
first_option_not_stopped(I, Rounds, Bad) :-
        (   option_round(I, R) -> true ; R = failed ),
        (   recorded('$fd_incumbent', _, _) -> Bad = round(I, incumbent_left)
        ;   R == time_out -> I1 is I + 1, first_option_not_stopped(I1, Rounds, Bad)
        ;   Bad = round(I, R)
        ).

expect(labeling_option_always_stopped, B,
       ( rounds(N), first_option_not_stopped(N, B), disarmed ), [none]).
