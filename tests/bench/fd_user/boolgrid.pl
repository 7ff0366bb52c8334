% A square 0/1 grid with K ones in every row and every column, its
% neighbouring cells tied by Boolean connectives: H #<=> (A #/\ B) for each
% two side by side, V #<=> (A #/\ B) for each two one above the other, and
% O #<=> (A #\/ B) for each two side by side; P pairs of neighbours both 1
% and Q pairs side by side not both 0.  All grids, the cells labeled
% leftmost row by row.  boolgrid(N, K, P, Q, C): C the number of grids.
boolgrid(N, K, P, Q, C) :-
        findall(x, (bg_model(N, K, P, Q, Cs), lab(Cs)), L),
        length(L, C).

bg_model(N, K, P, Q, Cells) :-
        bg_rows(N, N, Rows),
        app_all(Rows, Cells),
        dom(Cells, 0, 1),
        bg_sums(Rows, K),
        bg_columns(Rows, Cols),
        bg_sums(Cols, K),
        bg_pairs(Rows, and, Hs, []),
        bg_pairs(Cols, and, Vs, []),
        bg_pairs(Rows, or, Os, []),
        app(Hs, Vs, Bs),
        bg_sum(Bs, P),
        bg_sum(Os, Q).

bg_rows(0, _, []) :- !.
bg_rows(I, N, [R|Rs]) :- length(R, N), I1 is I - 1, bg_rows(I1, N, Rs).

app_all([], []).
app_all([R|Rs], L) :- app_all(Rs, L1), app(R, L1, L).

bg_sums([], _).
bg_sums([R|Rs], K) :- bg_sum(R, K), bg_sums(Rs, K).

bg_sum(Xs, K) :- bg_expr(Xs, E), E #= K.

bg_expr([X], X) :- !.
bg_expr([X|Xs], X + E) :- bg_expr(Xs, E).

bg_columns([[]|_], []) :- !.
bg_columns(Rows, [C|Cs]) :- bg_heads(Rows, C, Rest), bg_columns(Rest, Cs).

bg_heads([], [], []).
bg_heads([[X|Xs]|Rs], [X|C], [Xs|Rest]) :- bg_heads(Rs, C, Rest).

% bg_pairs(+Lines, +Op, -Bs, ?Tail): a 0/1 variable for each two
% neighbours in a line, tied to them by Op.
bg_pairs([], _, Bs, Bs).
bg_pairs([L|Ls], Op, Bs, Tail) :- bg_line(L, Op, Bs, Bs1), bg_pairs(Ls, Op, Bs1, Tail).

bg_line([_], _, Bs, Bs) :- !.
bg_line([X, Y|Xs], Op, [B|Bs], Tail) :- bg_tie(Op, B, X, Y), bg_line([Y|Xs], Op, Bs, Tail).

bg_tie(and, B, X, Y) :- B #<=> (X #/\ Y).
bg_tie(or, B, X, Y) :- B #<=> (X #\/ Y).
