% Benchmark (not a test): assignment/3 with a cost, minimised by labeling.
% Each problem prints its size, the CPU time to the optimum and its proof,
% the solver's backtracks and the memory in use at the end:
%
%   rap    random assignment problems, n = 10, 20, 50, 100: costs 0..1000
%          from a seeded generator (Park-Miller, x := x * 16807 mod
%          2147483647, each cost the next x mod 1001, row by row), the
%          total minimised by labeling([ff, minimize(Cost)]); the answer is
%          checked against the optimum that tools/assignment_bench_optima.py
%          computes from the same generator by its own Hungarian method
%          (the facts optimum/4 below are its output);
%   tsp    a small asymmetric travelling salesman (n = 10, 14, 18,
%          distances 1..100 from the same generator, 0 on the diagonal)
%          with circuit(true) and the cost, minimised; then the same model
%          without the cost reasoning (circuit/2, the cost a sum of
%          element/3), whose least tour must be the same (the line
%          tsp_plain).
%
% Run one problem with BENCH=Name (all when unset):
%   BENCH=rap qemu-i386 build/prolog_main tests/bench/fd_assignment.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-assignment).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- include('shared/fd_bench.pl').

% optimum(N, Seed, Least, Greatest): tools/assignment_bench_optima.py
% 10 11 20 12 50 13 100 14.
optimum(10, 11, 1485, 8982).
optimum(20, 12, 1453, 18474).
optimum(50, 13, 1513, 48806).
optimum(100, 14, 1820, 98158).

main :- bench_main([rap, tsp]).

run(rap) :-
        \+ ( optimum(N, Seed, Least, _),
             \+ measure(rap, N, rap(N, Seed, Least, Note), Note) ).
run(tsp) :-
        \+ ( tsp_size(N, Seed),
             \+ ( measure(tsp, N, tsp(N, Seed, Note), Note),
                  measure(tsp_plain, N, tsp_plain(N, Seed, Note2), Note2) ) ).

tsp_size(10, 21).
tsp_size(14, 22).
tsp_size(18, 23).

% rap(+N, +Seed, +Known, -Note): the least total, checked.
rap(N, Seed, Known, Note) :-
        costs(N, Seed, 1001, 0, M),
        length(Xs, N), length(Ys, N),
        assignment(Xs, Ys, [cost(C, M)]),
        labeling([ff, minimize(C)], Xs),
        total(Xs, M, T),
        (   C =:= Known, T =:= C -> Note = optimum(C) ; Note = wrong(C, T, Known) ).

% tsp(+N, +Seed, -Note): the least tour with circuit(true) and the cost.
tsp(N, Seed, Note) :-
        tsp_costs(N, Seed, M),
        length(Xs, N), length(Ys, N),
        assignment(Xs, Ys, [circuit(true), cost(C, M)]),
        labeling([ff, minimize(C)], Xs),
        total(Xs, M, T),
        bb_put(tsp_least, C),
        (   T =:= C -> Note = least(C) ; Note = wrong(C, T) ).

% tsp_plain(+N, +Seed, -Note): the same model without the cost
% reasoning (circuit/2 and the cost as a sum of element/3), which must
% find the same least total.
tsp_plain(N, Seed, Note) :-
        tsp_costs(N, Seed, M),
        plain_tsp(N, M, C),
        bb_get(tsp_least, C0),
        (   C =:= C0 -> Note = same_least(C) ; Note = wrong(C, C0) ).

tsp_costs(N, Seed, M) :-
        costs(N, Seed, 100, 1, M0),
        zero_diagonal(M0, 1, M).

plain_tsp(N, M, C) :-
        length(Xs, N), length(Ys, N),
        circuit(Xs, Ys),
        edge_costs(Xs, M, Cs),
        sum(Cs, #=, C),
        labeling([ff, minimize(C)], Xs).

edge_costs([], [], []).
edge_costs([X|Xs], [Row|Rows], [C|Cs]) :- element(X, Row, C), edge_costs(Xs, Rows, Cs).

zero_diagonal([], _, []).
zero_diagonal([R|Rs], I, [Z|Zs]) :- replace_nth(I, R, 0, Z), I1 is I + 1, zero_diagonal(Rs, I1, Zs).

replace_nth(1, [_|T], V, [V|T]) :- !.
replace_nth(K, [H|T], V, [H|R]) :- K1 is K - 1, replace_nth(K1, T, V, R).

% costs(+N, +Seed, +Mod, +Base, -M): N rows of N costs Base + x mod Mod.
costs(N, Seed, Mod, Base, M) :- rows(N, N, Seed, Mod, Base, _, M).

rows(0, _, X, _, _, X, []) :- !.
rows(K, N, X0, Mod, Base, X, [R|Rs]) :-
        row(N, X0, Mod, Base, X1, R),
        K1 is K - 1,
        rows(K1, N, X1, Mod, Base, X, Rs).

row(0, X, _, _, X, []) :- !.
row(K, X0, Mod, Base, X, [C|Cs]) :-
        X1 is X0 * 16807 mod 2147483647,
        C is Base + X1 mod Mod,
        K1 is K - 1,
        row(K1, X1, Mod, Base, X, Cs).

total([], [], 0).
total([X|Xs], [Row|Rows], T) :- nth(X, Row, C), total(Xs, Rows, T1), T is T1 + C.

nth(1, [X|_], X) :- !.
nth(K, [_|Xs], X) :- K1 is K - 1, nth(K1, Xs, X).
