% A hard sudoku (21 clues) with the finite-domain solver: all_different
% on rows, columns and boxes, all solutions by first-fail; exactly one,
% or the iteration throws.
:- use_module(library(clpfd)).

sudoku(Cells) :-
        length(Cells, 81),
        domain(Cells, 1, 9),
        clues("800000000003600000070090200050007000000045700000100030001000068008500010090000400", Cells),
        rows_of(Cells, Rows),
        transpose(Rows, Cols),
        boxes(Rows, Boxes),
        each_distinct(Rows), each_distinct(Cols), each_distinct(Boxes),
        labeling([ff], Cells).

clues([], []).
clues([C|Cs], [X|Xs]) :- ( C =:= 0'0 -> true ; X is C - 0'0 ), clues(Cs, Xs).

rows_of([], []) :- !.
rows_of(Cells, [Row|Rows]) :-
        length(Row, 9), append(Row, Rest, Cells),
        rows_of(Rest, Rows).

transpose([], []).
transpose([[]|_], []) :- !.
transpose(Rows, [Col|Cols]) :-
        firsts(Rows, Col, Rests),
        transpose(Rests, Cols).

firsts([], [], []).
firsts([[X|Xs]|Rows], [X|Col], [Xs|Rests]) :- firsts(Rows, Col, Rests).

boxes([], []).
boxes([R1, R2, R3|Rs], Boxes) :-
        box_cols(R1, R2, R3, Boxes, Boxes1),
        boxes(Rs, Boxes1).

box_cols([], [], [], Bs, Bs).
box_cols([A,B,C|R1], [D,E,F|R2], [G,H,I|R3], [[A,B,C,D,E,F,G,H,I]|Bs], Tail) :-
        box_cols(R1, R2, R3, Bs, Tail).

each_distinct([]).
each_distinct([U|Us]) :- all_different(U), each_distinct(Us).

bench :-
        findall(Cells, sudoku(Cells), Sols),
        length(Sols, K),
        (   K =:= 1 -> true ; throw(wrong_count(fd_sudoku, K)) ),
        fail.
bench.
