% The list helpers of the solver's benchmarks (included by
% tests/bench/shared/fd_models.pl and tests/bench/fd_*.pl, after
% library(lists)): a sudoku grid's boxes, a flat list cut into rows, the
% columns of a list of rows, one list from a list of lists, and a range of
% integers.

% boxes(+Rows, -Boxes): the 3 x 3 boxes of the rows of a 9 x 9 grid.
boxes([], []).
boxes([R1, R2, R3|Rs], Boxes) :-
        box_cols(R1, R2, R3, Boxes, Boxes1),
        boxes(Rs, Boxes1).

box_cols([], [], [], Bs, Bs).
box_cols([A,B,C|R1], [D,E,F|R2], [G,H,I|R3], [[A,B,C,D,E,F,G,H,I]|Bs], Tail) :-
        box_cols(R1, R2, R3, Bs, Tail).

rows_of([], _, []) :- !.
rows_of(Cells, N, [Row|Rows]) :-
        length(Row, N), append(Row, Rest, Cells),
        rows_of(Rest, N, Rows).

transpose([], []).
transpose([[]|_], []) :- !.
transpose(Rows, [Col|Cols]) :-
        firsts(Rows, Col, Rests),
        transpose(Rests, Cols).

firsts([], [], []).
firsts([[X|Xs]|Rows], [X|Col], [Xs|Rests]) :- firsts(Rows, Col, Rests).

append_all([], []).
append_all([L|Ls], All) :- append(L, Rest, All), append_all(Ls, Rest).

% numbers(+I, +N, -Is): I, I + 1, ..., N - 1.
numbers(N, N, []) :- !.
numbers(I, N, [I|Is]) :- I1 is I + 1, numbers(I1, N, Is).
