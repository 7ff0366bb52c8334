% All solutions of 8-queens with the finite-domain solver: three #\= per
% pair of queens (row and both diagonals), leftmost labeling; 92
% solutions, or the iteration throws.
:- use_module(library(clpfd)).
:- include('../shared/fd_models.pl').

bench :-
        findall(Qs, (queens(8, Qs), labeling([], Qs)), Sols),
        length(Sols, K),
        (   K =:= 92 -> true ; throw(wrong_count(fd_queens, K)) ),
        fail.
bench.
