% fd_alldistinct_label with N = 2000 (the environment variable does not
% apply): the heap collector's cost as the search's history doubles.
:- use_module(library(clpfd)).

bench :-
        length(L, 2000),
        domain(L, 1, 2000),
        all_distinct(L),
        (   labeling([], L) -> true ; throw(no_solution(fd_alldistinct_label_2000)) ),
        (   ascending(L, 1) -> true ; throw(wrong_solution(fd_alldistinct_label_2000)) ),
        fail.
bench.

ascending([], _).
ascending([X|Xs], X) :- Y is X + 1, ascending(Xs, Y).
