% The models of the classic finite-domain problems, shared by the
% benchmark suite tests/bench/fd_classic.pl and the counted programs of
% tests/bench/fd_programs (included by both, after library(clpfd) is
% loaded): N-queens (three #\= per pair of queens, no labeling),
% SEND + MORE = MONEY, the N x N magic square, sudoku from a text of 81 digits (0 for a free
% cell), the 0/1 knapsack on the first N of 30 fixed items, the magic
% series of length N; their list helpers are shared/fd_lists.pl's.

queens(N, Qs) :-
        length(Qs, N),
        domain(Qs, 1, N),
        safe(Qs).

safe([]).
safe([Q|Qs]) :- no_attack(Qs, Q, 1), safe(Qs).

no_attack([], _, _).
no_attack([Q1|Qs], Q, D) :-
        Q #\= Q1, Q #\= Q1 + D, Q #\= Q1 - D,
        D1 is D + 1,
        no_attack(Qs, Q, D1).

% placement(+Qs): no two queens of Qs (rows 1..N) attack each other.
placement(Qs) :-
        length(Qs, N),
        \+ ( one_of(Q, Qs), \+ ( integer(Q), Q >= 1, Q =< N ) ),
        placement_rest(Qs).

placement_rest([]).
placement_rest([Q|Qs]) :- attacks_none(Qs, Q, 1), placement_rest(Qs).

attacks_none([], _, _).
attacks_none([Q1|Qs], Q, D) :-
        Q =\= Q1, abs(Q - Q1) =\= D,
        D1 is D + 1,
        attacks_none(Qs, Q, D1).

one_of(X, [Y|Ys]) :- ( X = Y ; one_of(X, Ys) ).

sendmore([S,E,N,D,M,O,R,Y]) :-
        Ds = [S,E,N,D,M,O,R,Y],
        domain(Ds, 0, 9),
        all_different(Ds),
        S #\= 0, M #\= 0,
        1000*S + 100*E + 10*N + D + 1000*M + 100*O + 10*R + E
            #= 10000*M + 1000*O + 100*N + 10*E + Y,
        labeling([], Ds).

sudoku(Text, Cells) :-
        length(Cells, 81),
        domain(Cells, 1, 9),
        clues(Text, Cells),
        sudoku_units(Cells, Units),
        distinct_units(Units),
        labeling([ff], Cells).

sudoku_units(Cells, Units) :-
        rows_of(Cells, 9, Rows),
        transpose(Rows, Cols),
        boxes(Rows, Boxes),
        append_all([Rows, Cols, Boxes], Units).

distinct_units([]).
distinct_units([U|Us]) :- all_different(U), distinct_units(Us).

clues([], []).
clues([C|Cs], [X|Xs]) :- ( C =:= 0'0 -> true ; X is C - 0'0 ), clues(Cs, Xs).

% The first N items' weights and values; the capacity is a third of their
% weights.
knapsack_items(N, Ws, Vs, Cap) :-
        Ws0 = [47, 22, 23, 57, 51, 22, 12, 22, 38, 35, 32, 28, 26, 38, 49,
               36, 28, 47, 16, 10, 41, 23, 40, 58, 14, 38, 45, 52, 34, 52],
        Vs0 = [57, 17, 22, 27, 48, 14, 33, 47, 49, 32, 88, 87, 41, 19, 30,
               35, 67, 26, 26, 26, 39, 13, 43, 42, 22, 71, 74, 85, 44, 85],
        length(Ws, N), append(Ws, _, Ws0),
        length(Vs, N), append(Vs, _, Vs0),
        list_sum(Ws, W),
        Cap is W // 3.

knapsack_model(N, Value, Xs) :-
        knapsack_items(N, Ws, Vs, Cap),
        length(Xs, N),
        domain(Xs, 0, 1),
        scalar_product(Ws, Xs, #=<, Cap),
        scalar_product(Vs, Xs, #=, Value).

knapsack_bb(N, Value, Xs) :-
        knapsack_model(N, Value, Xs),
        labeling([down, maximize(Value)], Xs).

magic_series(N, S) :-
        length(S, N),
        N1 is N - 1,
        domain(S, 0, N1),
        occurrences(S, 0, S),
        sum(S, #=, N),
        numbers(0, N, Is),
        scalar_product(Is, S, #=, N),
        labeling([], S).

% occurrences(+Counts, +I, +S): every count S_I is the number of the
% elements of S equal to I, a reified equality per element.
occurrences([], _, _).
occurrences([C|Cs], I, S) :-
        equal_to(S, I, Bs),
        sum(Bs, #=, C),
        I1 is I + 1,
        occurrences(Cs, I1, S).

equal_to([], _, []).
equal_to([X|Xs], I, [B|Bs]) :-
        B #<=> (X #= I),
        equal_to(Xs, I, Bs).

% magic_square(+N, -Rows, -Cells): an N x N square of 1..N*N, every row,
% column and diagonal summing to N * (N * N + 1) / 2.
magic_square(N, Rows, Cells) :-
        NN is N * N,
        Sum is N * (NN + 1) // 2,
        length(Cells, NN),
        domain(Cells, 1, NN),
        all_different(Cells),
        rows_of(Cells, N, Rows),
        transpose(Rows, Cols),
        diagonal(Rows, 0, Diag),
        rev(Rows, [], Flipped), diagonal(Flipped, 0, Anti),
        sums_are(Sum, [Diag, Anti|Rows]),
        sums_are(Sum, Cols).

sums_are(_, []).
sums_are(Sum, [Xs|Xss]) :- sum(Xs, #=, Sum), sums_are(Sum, Xss).

diagonal([], _, []).
diagonal([Row|Rows], I, [X|Xs]) :-
        nth0(I, Row, X),
        I1 is I + 1,
        diagonal(Rows, I1, Xs).

% magic_check(+N, +Rows): Rows is an N x N magic square.
magic_check(N, Rows) :-
        NN is N * N,
        Sum is N * (NN + 1) // 2,
        append_all(Rows, Cells),
        NN1 is NN + 1, sort(Cells, Sorted), numbers(1, NN1, Sorted), length(Cells, NN),
        transpose(Rows, Cols),
        diagonal(Rows, 0, Diag),
        rev(Rows, [], Flipped), diagonal(Flipped, 0, Anti),
        \+ ( one_of(L, [Diag, Anti|Rows]), \+ list_sum(L, Sum) ),
        \+ ( one_of(L, Cols), \+ list_sum(L, Sum) ).

nth0(0, [X|_], X) :- !.
nth0(K, [_|Xs], X) :- K1 is K - 1, nth0(K1, Xs, X).

rev([], R, R).
rev([X|Xs], R0, R) :- rev(Xs, [X|R0], R).

:- include('fd_lists.pl').

list_sum([], 0).
list_sum([X|Xs], S) :- list_sum(Xs, S1), S is S1 + X.
