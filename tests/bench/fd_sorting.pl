% Benchmark (not a test): sorting/3 on growing lists.  Each problem prints
% per size the CPU time to post the constraint, the CPU time to label, the
% solver's backtracks during labeling and the memory in use at the end:
%
%   sort     n integers (value K * 7919 mod 1009 for K = 1..n, so values
%            repeat once n passes 1009) with Ps and Ys free: posting fixes
%            the Ys and the Ps of the values that occur once; labeling the
%            Ps (leftmost, upwards) orders the ties;
%   assign   n variables, the K-th within its scrambled value +- 5 (the
%            ranges overlap), Ps and Ys free: labeling the Xs then the Ps,
%            leftmost upwards, every fixing waking the constraint;
%   fixedys  n variables within 1..n onto fixed Ys (each value of
%            1..n/2 twice): labeling the Xs first-fail, then the Ps.
%
% Sizes 100, 1000, 2000 and 4000 show how the time grows.
%
% Run one problem with BENCH=Name (all when unset):
%   BENCH=sort qemu-i386 build/prolog_main tests/bench/fd_sorting.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-sorting).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- include('shared/fd_bench.pl').

main :- bench_main([sort, assign, fixedys]).

sizes([100, 1000, 2000, 4000]).

run(Problem) :-
        sizes(Sizes),
        each(measure(Problem), Sizes).

% measure(+Problem, +N): builds the instance, posts it, labels it, and
% prints a line.
measure(Problem, N) :-
        garbage_collect,
        statistics(runtime, [T0|_]),
        (   post(Problem, N, Vars) ->
            statistics(runtime, [T1|_]),
            fd_statistics(backtracks, B0),
            (   label(Problem, Vars) -> Result = solved ; Result = no_solution )
        ;   statistics(runtime, [T1|_]),
            fd_statistics(backtracks, B0),
            Result = failed_at_posting
        ),
        statistics(runtime, [T2|_]),
        fd_statistics(backtracks, B1),
        statistics(memory_used, Mem),
        TP is T1 - T0, TL is T2 - T1, B is B1 - B0, MB is Mem // 1048576,
        format("~w ~w: ~w, post ~w ms, label ~w ms, ~w backtracks, ~w MB in use~n",
               [Problem, N, Result, TP, TL, B, MB]),
        !.

% post(+Problem, +N, -Vars): the instance posted; Vars what label/2 takes.
post(sort, N, Ps) :-
        scrambled(1, N, Xs),
        sorting(Xs, Ps, _).
post(assign, N, Xs-Ps) :-
        scrambled(1, N, Vs),
        around(Vs, Xs),
        sorting(Xs, Ps, _).
post(fixedys, N, Xs-Ps) :-
        length(Xs, N), domain(Xs, 1, N),
        H is N // 2,
        twice(1, H, Ys),
        sorting(Xs, Ps, Ys).

label(sort, Ps) :- labeling([leftmost, up], Ps).
label(assign, Xs-Ps) :- labeling([leftmost, up], Xs), labeling([leftmost, up], Ps).
label(fixedys, Xs-Ps) :- labeling([ff], Xs), labeling([leftmost, up], Ps).

scrambled(K, N, []) :- K > N, !.
scrambled(K, N, [X|Xs]) :- X is K * 7919 mod 1009, K1 is K + 1, scrambled(K1, N, Xs).

around([], []).
around([V|Vs], [X|Xs]) :- L is V - 5, H is V + 5, X in L..H, around(Vs, Xs).

twice(K, N, []) :- K > N, !.
twice(K, N, [K, K|Ys]) :- K1 is K + 1, twice(K1, N, Ys).

