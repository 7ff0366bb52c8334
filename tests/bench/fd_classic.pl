% Benchmark (not a test): the solver's engine on the classic small
% problems, where the time goes to posting, waking and undoing many small
% constraints rather than to one global.  Each problem prints its size,
% the CPU time of its search, the solver's backtracks and the memory in
% use at the end, and checks its answer after the clock stops:
%
%   queens       all solutions of N-queens, N = 8, 9, 10, three #\= per
%                pair of queens (row and both diagonals), leftmost
%                labeling; 92, 352 and 724 solutions, each one checked;
%   queensff     the first solution of 40-queens, the same model,
%                first-fail labeling; checked to be a placement;
%   sendmore     SEND + MORE = MONEY as one linear equation with
%                all_different, all solutions, run 1 and 200 times: the
%                only one is 9567 + 1085 = 10652;
%   magicsquare  the 3 x 3 magic squares of 1..9, all solutions (8),
%                leftmost, and the first 4 x 4 and 5 x 5 squares by
%                first-fail; rows, columns and both diagonals summed with
%                sum/3, all_different on the cells; each square checked;
%   magicsquareall  the 4 x 4 magic squares, all solutions by
%                first-fail (7040, each checked; some 40 s under the
%                emulator);
%   sudoku       one hard puzzle (21 clues, a single solution) with
%                all_different on rows, columns and boxes, all
%                solutions by first-fail; checked against the rules and
%                the clues, and to be the only one;
%   knapsack     0/1 knapsacks of 15, 20 and 25 items (fixed weights
%                10..60 and values 10..90, the capacity a third of the
%                weights) maximised by branch and bound (labeling's
%                maximize option) and by restarts (a first solution,
%                then a new search for a better one, until none is
%                left), the items labeled 1 before 0; the optima, 353,
%                464 and 529, are those of a dynamic program over the
%                capacities (30 items, optimum 704, do not finish in
%                100 s: the bound on the value is that of the sum's
%                bounds, much weaker than a relaxation's);
%   magicseries  magic series of length n (S_i is the number of
%                occurrences of i in S): S_i = sum over j of the
%                reified (S_j #= i), with the redundant sums sum(S) = n
%                and sum(i * S_i) = n, first solution by leftmost
%                labeling, n = 20, 30, 50; the series property checked.
%
% A wrong answer prints CHECK FAILED on the problem's line and makes
% main/0 fail (exit status 1) once every problem has run.  A search that
% runs past 600 s, or the seconds in the environment variable
% BENCH_LIMIT, is stopped and reported as such.
%
% Run one problem with BENCH=Name (all when unset):
%   BENCH=queens qemu-i386 build/prolog_main tests/bench/fd_classic.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-fd-classic).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(timeout)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_models.pl').

main :-
        bb_put(classic_wrong, 0),
        bench_main([queens, queensff, sendmore, magicsquare, magicsquareall, sudoku, knapsack,
                    magicseries]),
        bb_get(classic_wrong, 0).

% checked(+Problem, +Size, :Goal, ?Answer, :Check): runs Goal once within
% the time limit and prints a line with Answer; Check, run after the
% clock stops, must succeed for the answer to count as right.  The
% measured part is that of measure/4 (fd_bench.pl).
checked(Problem, Size, Goal, Answer, Check) :-
        limit_ms(Ms),
        garbage_collect,
        fd_statistics(backtracks, B0),
        statistics(runtime, [T0|_]),
        (   time_out(Goal, Ms, Flag) -> true ; Flag = failed ),
        statistics(runtime, [T1|_]),
        fd_statistics(backtracks, B1),
        statistics(memory_used, Mem),
        T is T1 - T0, B is B1 - B0, MB is Mem // 1048576,
        format("~w ~w: ", [Problem, Size]),
        (   Flag == time_out -> format("stopped at the limit (~w ms)", [Ms])
        ;   Flag == success, call(Check) -> format("~w, checked", [Answer])
        ;   Flag == failed -> format("CHECK FAILED: no solution", []), wrong
        ;   format("CHECK FAILED, the answer ~w is wrong", [Answer]), wrong
        ),
        format(" in ~w ms, ~w backtracks, ~w MB in use~n", [T, B, MB]),
        !.

wrong :- bb_get(classic_wrong, K), K1 is K + 1, bb_put(classic_wrong, K1).

% all_solutions(?Template, :Goal, -Sols, -Count): Count for the line even
% when the check fails (a check's bindings are undone then).
all_solutions(T, Goal, Sols, Count) :-
        findall(T, Goal, Sols),
        length(Sols, Count).

% ---- N-queens ----

run(queens) :-
        each(queens_all, [8-92, 9-352, 10-724]).

queens_all(N-Count) :-
        checked(queens, N, all_solutions(Qs, (queens(N, Qs), labeling([], Qs)), Sols, Got),
                solutions(Got), queens_check(Sols, Count, Got)).

queens_check(Sols, Count, Got) :-
        Got =:= Count,
        sort(Sols, Distinct), length(Distinct, Count),
        \+ ( one_of(Qs, Sols), \+ placement(Qs) ).

run(queensff) :-
        checked(queensff, 40, (queens(40, Qs), labeling([ff], Qs)), first_solution, placement(Qs)).

% ---- SEND + MORE = MONEY ----

run(sendmore) :-
        each(sendmore_n, [1, 200]).

% Size: how many times the whole problem (posting and all solutions) runs.
sendmore_n(K) :-
        checked(sendmore, K, sendmore_times(K, Sols), Sols, sendmore_check(Sols)).

sendmore_times(K, Sols) :-
        findall(Ds, sendmore(Ds), Sols),
        (   K > 1 -> K1 is K - 1, sendmore_times(K1, _) ; true ).

sendmore_check([[S,E,N,D,M,O,R,Y]]) :-
        Send is 1000*S + 100*E + 10*N + D,
        More is 1000*M + 100*O + 10*R + E,
        Money is 10000*M + 1000*O + 100*N + 10*E + Y,
        Send =:= 9567, More =:= 1085, Money =:= 10652.

% ---- Magic squares ----

run(magicsquare) :-
        checked(magicsquare, 3,
                all_solutions(Rows, (magic_square(3, Rows, Cells), labeling([], Cells)), Sols, Got),
                solutions(Got), magic_all_check(3, Sols, 8, Got)),
        each(magic_first, [4, 5]).
run(magicsquareall) :-
        checked(magicsquareall, 4,
                all_solutions(Rows, (magic_square(4, Rows, Cells), labeling([ff], Cells)), Sols, Got),
                solutions(Got), magic_all_check(4, Sols, 7040, Got)).

magic_first(N) :-
        checked(magicsquare, N, (magic_square(N, Rows, Cells), labeling([ff], Cells)),
                Rows, magic_check(N, Rows)).

magic_all_check(N, Sols, Count, Got) :-
        Got =:= Count,
        sort(Sols, Distinct), length(Distinct, Count),
        \+ ( one_of(Rows, Sols), \+ magic_check(N, Rows) ).

% ---- Sudoku ----

% A puzzle of 21 clues with a single solution, hard for pencil and paper.
run(sudoku) :-
        Text = "800000000003600000070090200050007000000045700000100030001000068008500010090000400",
        checked(sudoku, 1, all_solutions(Cells, sudoku(Text, Cells), Sols, Got), solutions(Got),
                sudoku_check(Text, Sols, Got)).

sudoku_check(Text, [Cells], _) :-
        clues(Text, Cells),
        sudoku_units(Cells, Units),
        \+ ( one_of(U, Units), \+ sort(U, [1,2,3,4,5,6,7,8,9]) ).

% ---- Knapsack ----

run(knapsack) :-
        each(knapsack_n, [15-353, 20-464, 25-529]).

knapsack_n(N-Opt) :-
        checked(knapsack_bb, N, knapsack_bb(N, Value, Xs), value(Value), knapsack_check(N, Opt, Value, Xs)),
        checked(knapsack_restart, N, knapsack_restart(N, Value1, Xs1), value(Value1),
                knapsack_check(N, Opt, Value1, Xs1)).

% Restarts: each round searches afresh for a solution better than the
% last one found (the model posted anew under Value #> Best), until a
% round finds none; the last solution is then optimal.
knapsack_restart(N, Value, Xs) :-
        better(N, -1, none, Value, Xs).

better(N, Best, Incumbent, Value, Xs) :-
        (   knapsack_model(N, V, Ys), V #> Best, labeling([down], Ys) ->
            better(N, V, Ys, Value, Xs)
        ;   Incumbent \== none, Value = Best, Xs = Incumbent
        ).

knapsack_check(N, Opt, Value, Xs) :-
        Value =:= Opt,
        knapsack_items(N, Ws, Vs, Cap),
        scalar(Ws, Xs, W), W =< Cap,
        scalar(Vs, Xs, Value).

scalar([], [], 0).
scalar([A|As], [X|Xs], S) :- scalar(As, Xs, S1), S is S1 + A * X.

% ---- Magic series ----

run(magicseries) :-
        each(magicseries_n, [20, 30, 50]).

magicseries_n(N) :-
        checked(magicseries, N, magic_series(N, S), S, series_check(S)).

series_check(S) :-
        length(S, N),
        numbers(0, N, Is),
        \+ ( one_of(I, Is), nth0(I, S, C), \+ count_of(S, I, C) ).

count_of(S, I, C) :-
        findall(x, one_of(I, S), Xs),
        length(Xs, C).
