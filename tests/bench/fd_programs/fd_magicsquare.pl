% The first 4 x 4 magic square with the finite-domain solver: sum/3 on
% every row, column and diagonal, all_different on the cells, first-fail
% labeling; the square is checked, or the iteration throws.
:- use_module(library(clpfd)).
:- include('../shared/fd_models.pl').

bench :-
        magic_square(4, Rows, Cells),
        once(labeling([ff], Cells)),
        (   magic_check(4, Rows) -> true ; throw(wrong_answer(fd_magicsquare, Rows)) ),
        fail.
bench.
