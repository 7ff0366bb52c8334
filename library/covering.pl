% A covering of the pairs by few configurations, by local search over a
% pool of valid configurations (the foreign resource covering,
% library/covering/).
%
% cover_begin(+NVars, +Pairs, +Cap): a new pool for configurations of
% NVars values that must hold Pairs (a flat list I, A, J, B, ... for the
% pair Vi = A, Vj = B, I < J, the variables numbered from 1), at most Cap
% configurations; fails when a variable has more than 255 values, there
% are more than 4096 variables or the table of their pairs would pass 2^28
% entries (no covering of a few dozen rows holds such pairs).  cover_add(+Config, -Count): Config into the pool;
% Count is the configurations in it after, or full when the pool holds
% Cap already.  cover_search(+N, +Moves, -Rows): N configurations of the
% pool that hold every pair, found within Moves moves (fails when none is
% found then); they start from the rows of the last search (as it left
% them, found or not), less the rows that hold the fewest pairs alone, or
% else the pool's first N.  cover_search(+N, +Moves, +T0, -Rows) is the
% same from the temperature T0 (per mille; cover_search/3 starts from
% 600).
% cover_end: the pool and the search are freed.
%
% The search is simulated annealing: its temperature falls from T0 to
% nothing over the moves, a step at a time (each step one call of the
% foreign search, so that a time limit, which acts between calls, ends
% it).  Its random numbers come from a fixed seed: the same calls give the
% same rows.

:- module(covering, [cover_begin/3, cover_add/2, cover_search/3, cover_search/4, cover_end/0]).

foreign_resource(covering, [cv_begin, cv_add, cv_start, cv_run, cv_rows, cv_end]).
foreign(cv_begin, c, '$cover_begin'(+integer, +term, +integer, [-integer])).
foreign(cv_add, c, '$cover_add'(+term, [-integer])).
foreign(cv_start, c, '$cover_start'(+integer, [-integer])).
foreign(cv_run, c, '$cover_run'(+integer, +integer, [-integer])).
foreign(cv_rows, c, '$cover_rows'([-term])).
foreign(cv_end, c, '$cover_end').

:- load_foreign_resource(library(covering)).

cover_begin(NVars, Pairs, Cap) :-
        Goal = cover_begin(NVars, Pairs, Cap),
        must_be_integer(NVars, Goal, 1),
        (   NVars >= 2 -> true ; throw(error(domain_error(at_least_two, NVars), context(Goal, 1))) ),
        must_be_pairs(Pairs, NVars, Pairs, Goal),
        must_be_integer(Cap, Goal, 3),
        (   Cap >= 1 -> true ; throw(error(domain_error(positive_integer, Cap), context(Goal, 3))) ),
        '$cover_begin'(NVars, Pairs, Cap, Status),
        Status > 0.

cover_add(Config, Count) :-
        '$cover_add'(Config, N),
        (   N < 0 -> Count = full ; Count = N ).

cover_search(N, Moves, Rows) :-
        start_temperature(T0),
        cover_search(N, Moves, T0, Rows).

cover_search(N, Moves, T0, Rows) :-
        '$cover_start'(N, Open),
        Open >= 0,
        steps(Steps),
        Step is max(1, Moves // Steps),
        annealing(Open, 0, Steps, Step, T0, Left),
        Left =:= 0,
        '$cover_rows'(Rows).

cover_end :-
        '$cover_end'.

% The temperature (per mille) the search starts from, and the steps in
% which it falls to nothing.
start_temperature(600).
steps(50).

must_be_integer(X, Goal, N) :-
        (   var(X) -> throw(error(instantiation_error, context(Goal, N)))
        ;   integer(X) -> true
        ;   throw(error(type_error(integer, X), context(Goal, N)))
        ).

% Pairs: a list of I, A, J, B with 1 =< I < J =< NVars, all integers.
must_be_pairs(L, _, _, Goal) :- var(L), !, throw(error(instantiation_error, context(Goal, 2))).
must_be_pairs([], _, _, _) :- !.
must_be_pairs([I, A, J, B|Ps], NVars, All, Goal) :- !,
        must_be_integer(I, Goal, 2), must_be_integer(A, Goal, 2),
        must_be_integer(J, Goal, 2), must_be_integer(B, Goal, 2),
        (   1 =< I, I < J, J =< NVars -> true
        ;   throw(error(domain_error(pairs, All), context(Goal, 2)))
        ),
        must_be_pairs(Ps, NVars, All, Goal).
must_be_pairs(_, _, All, Goal) :-
        throw(error(type_error(list, All), context(Goal, 2))).

annealing(0, _, _, _, _, 0) :- !.
annealing(Open, K, Steps, _, _, Open) :- K >= Steps, !.
annealing(_, K, Steps, Step, T0, Left) :-
        T is T0 * (Steps - K - 1) // Steps,
        '$cover_run'(Step, T, Open),
        K1 is K + 1,
        annealing(Open, K1, Steps, Step, T0, Left).
