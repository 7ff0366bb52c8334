% A hard sudoku (21 clues) with the finite-domain solver: all_different
% on rows, columns and boxes, all solutions by first-fail; exactly one,
% or the iteration throws.
:- use_module(library(clpfd)).
:- include('../shared/fd_models.pl').

bench :-
        findall(Cells, sudoku("800000000003600000070090200050007000000045700000100030001000068008500010090000400",
                              Cells), Sols),
        length(Sols, K),
        (   K =:= 1 -> true ; throw(wrong_count(fd_sudoku, K)) ),
        fail.
bench.
