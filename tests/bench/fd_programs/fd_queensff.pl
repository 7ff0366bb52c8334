% The first solution of 40-queens with the finite-domain solver: three
% #\= per pair of queens, first-fail labeling; the answer must be a
% placement, or the iteration throws.  Mostly posting: 2,340 constraints
% for a search that hardly backtracks.
:- use_module(library(clpfd)).
:- include('../shared/fd_models.pl').

bench :-
        queens(40, Qs),
        once(labeling([ff], Qs)),
        (   placement(Qs) -> true ; throw(wrong_answer(fd_queensff, Qs)) ),
        fail.
bench.
