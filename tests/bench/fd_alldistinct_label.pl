% Leftmost labeling of all_distinct over N variables of domain 1..N: no
% backtracking, but each step narrows every later domain, so the search
% keeps a growing history of domain changes behind its choicepoints (the
% heap collector's worst case: collections during a deep search).  N is
% 1000, or the environment variable TRELIX_ALLDISTINCT_N when set (for
% measuring how the cost grows); the first solution must be 1..N, or the
% iteration throws.
:- use_module(library(clpfd)).
:- use_module(library(system)).

size(N) :-
        (   environ('TRELIX_ALLDISTINCT_N', A) -> atom_number(A, N)
        ;   N = 1000
        ).

bench :-
        size(N),
        alldistinct_label(N).

alldistinct_label(N) :-
        length(L, N),
        domain(L, 1, N),
        all_distinct(L),
        (   labeling([], L) -> true ; throw(no_solution(fd_alldistinct_label, N)) ),
        (   ascending(L, 1) -> true ; throw(wrong_solution(fd_alldistinct_label, N)) ),
        fail.
alldistinct_label(_).

ascending([], _).
ascending([X|Xs], X) :- Y is X + 1, ascending(Xs, Y).
