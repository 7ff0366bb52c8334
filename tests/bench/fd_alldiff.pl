% Benchmark (not a test): the all-different family on classic problems.
% Each problem prints its size, the CPU time to its (first or optimal)
% solution, the solver's backtracks and the memory in use at the end:
%
%   sudoku       three hard puzzles of 17 clues, all_distinct on rows,
%                columns and boxes, first-fail labeling;
%   queens       N-queens with all_distinct on the rows and both
%                diagonals (Qi, Qi + i, Qi - i), first solution by ff,
%                N = 8, 50, 100, 200;
%   quasigroup   Latin squares of order 15 to 30 with 40% of the cells
%                open (a seeded shuffle of a cyclic square), all_distinct
%                on rows and columns, ff;
%   langford     Langford's problem L(2, n) (two copies of 1..n, k numbers
%                between the copies of k), all_distinct on the positions,
%                n = 7, 8, 11, 12, 15, 16, 19, 20, 23, 24;
%   tsp          the shortest tour through n cities (seeded distances)
%                with circuit/1, element/3 and sum/3, minimised,
%                n = 6, 8, 10, 12;
%   big          all_distinct on N variables of 1..N: labeled leftmost
%                for N = 1000, 2000, 4000; posted, and solved by a
%                descent without choicepoints, for N = 10000.
%
% Run one problem with BENCH=Name (all when unset):
%   BENCH=sudoku qemu-i386 build/prolog_main tests/bench/fd_alldiff.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory.

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_lists.pl').

main :- bench_main([sudoku, queens, quasigroup, langford, tsp, big]).

% measure(+Problem, +Size, :Goal): runs Goal once and prints a line.
measure(Problem, Size, Goal) :-
        garbage_collect,
        fd_statistics(backtracks, B0),
        statistics(runtime, [T0|_]),
        (   call(Goal) -> Result = solved ; Result = no_solution ),
        statistics(runtime, [T1|_]),
        fd_statistics(backtracks, B1),
        statistics(memory_used, Mem),
        T is T1 - T0, B is B1 - B0, MB is Mem // 1048576,
        format("~w ~w: ~w in ~w ms, ~w backtracks, ~w MB in use~n", [Problem, Size, Result, T, B, MB]),
        !.

% ---- Sudoku ----

run(sudoku) :-
        each(sudoku_puzzle, [1, 2, 3]).

sudoku_puzzle(K) :-
        puzzle(K, Text),
        measure(sudoku, K, \+ \+ sudoku(Text)).

puzzle(1, "000000010400000000020000000000050407008000300001090000300400200050100000000806000").
puzzle(2, "000000012000035000000600070700000300000400800100000000000120000080000040050000600").
puzzle(3, "000000012003600000000007000410020000000500300700000600280000040000300500000000000").

sudoku(Text) :-
        length(Cells, 81),
        domain(Cells, 1, 9),
        clues(Text, Cells),
        rows_of(Cells, 9, Rows),
        transpose(Rows, Cols),
        boxes(Rows, Boxes),
        each(all_distinct, Rows), each(all_distinct, Cols), each(all_distinct, Boxes),
        labeling([ff], Cells).

clues([], []).
clues([C|Cs], [X|Xs]) :- ( C =:= 0'0 -> true ; X is C - 0'0 ), clues(Cs, Xs).

% ---- N-queens ----

run(queens) :-
        each(queens_n, [8, 50, 100, 200]).

queens_n(N) :- measure(queens, N, \+ \+ queens(N)).

queens(N) :-
        length(Qs, N),
        domain(Qs, 1, N),
        diagonals(Qs, 1, Ds, Es),
        all_distinct(Qs), all_distinct(Ds), all_distinct(Es),
        labeling([ff], Qs).

diagonals([], _, [], []).
diagonals([Q|Qs], I, [D|Ds], [E|Es]) :-
        D #= Q + I, E #= Q - I,
        I1 is I + 1,
        diagonals(Qs, I1, Ds, Es).

% ---- Quasigroup completion ----

run(quasigroup) :-
        each(quasigroup_n, [15, 20, 25, 30]).

quasigroup_n(N) :- measure(quasigroup, N, \+ \+ quasigroup(N, 4241)).

% A cyclic Latin square of order N with its rows, columns and symbols
% shuffled, 40% of its cells left open, completed again.
quasigroup(N, Seed) :-
        numbers(0, N, Is),
        shuffle(Is, Seed, RowP, S1),
        shuffle(Is, S1, ColP, S2),
        shuffle(Is, S2, SymP, S3),
        length(Cells, N), rows_of_length(Cells, N),
        fill(RowP, ColP, SymP, N, Cells, S3, _),
        each(all_distinct, Cells),
        transpose(Cells, Cols),
        each(all_distinct, Cols),
        append_all(Cells, Vars),
        labeling([ff], Vars).

rows_of_length([], _).
rows_of_length([R|Rs], N) :- length(R, N), domain(R, 1, N), rows_of_length(Rs, N).

fill([], _, _, _, [], S, S).
fill([I|Is], ColP, SymP, N, [Row|Rows], S0, S) :-
        fill_row(ColP, I, SymP, N, Row, S0, S1),
        fill(Is, ColP, SymP, N, Rows, S1, S).

fill_row([], _, _, _, [], S, S).
fill_row([J|Js], I, SymP, N, [X|Xs], S0, S) :-
        next(S0, S1),
        (   S1 mod 100 >= 40 ->
            K is (I + J) mod N, nth0(K, SymP, V), X is V + 1
        ;   true
        ),
        fill_row(Js, I, SymP, N, Xs, S1, S).

% ---- Langford ----

run(langford) :-
        each(langford_n, [7, 8, 11, 12, 15, 16, 19, 20, 23, 24]).

langford_n(N) :- measure(langford, N, \+ \+ langford(N)).

langford(N) :-
        M is 2 * N,
        positions(1, N, M, Ps, Qs),
        append(Ps, Qs, All),
        all_distinct(All),
        labeling([ff], Ps).

positions(K, N, _, [], []) :- K > N, !.
positions(K, N, M, [P|Ps], [Q|Qs]) :-
        Hi is M - K - 1,
        P in 1..Hi,
        Q #= P + K + 1,
        K1 is K + 1,
        positions(K1, N, M, Ps, Qs).

% ---- Travelling salesman ----

run(tsp) :-
        each(tsp_n, [6, 8, 10, 12]).

tsp_n(N) :- measure(tsp, N, \+ \+ tsp(N, 977)).

tsp(N, Seed) :-
        distances(N, N, Seed, Rows),
        length(Succ, N),
        circuit(Succ),
        legs(Succ, Rows, Costs),
        sum(Costs, #=, Cost),
        labeling([ff, minimize(Cost)], Succ).

% distances: N rows of N distances 1..99 (0 on the diagonal; never taken,
% circuit/1 forbids self-loops).
distances(0, _, _, []) :- !.
distances(I, N, S0, [Row|Rows]) :-
        row_distances(N, I, N, S0, Row, S1),
        I1 is I - 1,
        distances(I1, N, S1, Rows).

row_distances(0, _, _, S, [], S) :- !.
row_distances(J, I, N, S0, [D|Ds], S) :-
        next(S0, S1),
        (   I =:= N - J + 1 -> D = 0 ; D is S1 mod 99 + 1 ),
        J1 is J - 1,
        row_distances(J1, I, N, S1, Ds, S).

legs([], [], []).
legs([X|Xs], [Row|Rows], [C|Cs]) :-
        element(X, Row, C),
        legs(Xs, Rows, Cs).

% ---- A large instance ----

% all_distinct on N variables of 1..N.  labeling/2 keeps a choicepoint
% per variable, so every value removed from every domain is kept for
% backtracking: N*N/2 domain changes, some 50 bytes each; it runs for
% N = 1000, 2000, 4000.  The first solution by a descent that leaves no
% choicepoint (each variable bound to its smallest value) needs no such
% history and runs for N = 10000.
run(big) :-
        each(big_labeling, [1000, 2000, 4000]),
        measure(big_post, 10000, \+ \+ big_post(10000)),
        measure(big_descent, 10000, \+ \+ big_descent(10000)).

big_labeling(N) :- measure(big_labeling, N, \+ \+ big(N)).

big(N) :-
        length(Xs, N),
        domain(Xs, 1, N),
        all_distinct(Xs),
        labeling([], Xs).

big_post(N) :-
        length(Xs, N),
        domain(Xs, 1, N),
        all_distinct(Xs).

big_descent(N) :-
        length(Xs, N),
        domain(Xs, 1, N),
        all_distinct(Xs),
        descend(Xs).

descend([]).
descend([X|Xs]) :- fd_min(X, V), X = V, descend(Xs).

% ---- Helpers ----

nth0(0, [X|_], X) :- !.
nth0(K, [_|Xs], X) :- K1 is K - 1, nth0(K1, Xs, X).

% shuffle(+List, +Seed0, -Shuffled, -Seed): Fisher-Yates by the generator.
shuffle(L, S0, Shuffled, S) :-
        length(L, N),
        shuffle(N, L, S0, Shuffled, S).

shuffle(0, _, S, [], S) :- !.
shuffle(N, L, S0, [X|Xs], S) :-
        next(S0, S1),
        K is (S1 >> 8) mod N,
        take_nth(K, L, X, Rest),
        N1 is N - 1,
        shuffle(N1, Rest, S1, Xs, S).

take_nth(0, [X|Xs], X, Xs) :- !.
take_nth(K, [Y|Ys], X, [Y|Rest]) :- K1 is K - 1, take_nth(K1, Ys, X, Rest).
