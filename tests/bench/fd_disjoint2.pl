% Benchmark (not a test): disjoint2/2 on square packing.  Each problem
% prints its size, the CPU time, the solver's backtracks and the memory
% in use at the end:
%
%   squaresN  (N = 10 .. 18) the squares of sides 1..N into the smallest
%            enclosing square.  Its side S is tried upwards from the lower
%            bound max(ceil(sqrt(1^2 + ... + N^2)), 2N - 1) (the area, and
%            the two largest squares, which lie side by side in x or in y),
%            a new model for each S: square K at X in 0..S-K, Y in
%            0..S-K, one disjoint2/2 over all, the largest square's corner
%            in the lower left triangle (X =< (S - N) // 2, Y =< X: a
%            packing turned by one of the eight symmetries of the square
%            has it there).  The search labels the x origins, then the y
%            origins, the largest square first, each at its least free
%            place (labeling([leftmost, up])).  The first side with a
%            packing is the least; the line gives the lower bound, the side
%            found, whether it is the known optimum (21, 24, 27, 30,
%            33, 36, 39, 43, 47 for N = 10 .. 18), the CPU time at which
%            it was found, proved (every smaller side refuted) or
%            not_found_within(Ms) with the first side not refuted, and
%            whether the packing found is one (checked here, apart from
%            the constraint); the limit: 600 s per N, or the number of
%            seconds in the environment variable BENCH_LIMIT;
%   squaresglobalN  the same with global(true);
%   perfect  the 21 squares of sides 50, 42, 37, 35, 33, 29, 27, 25, 24,
%            19, 18, 17, 16, 15, 11, 9, 8, 7, 6, 4, 2 (their areas add up
%            to 112^2; they tile the 112 x 112 square: the smallest simple
%            perfect squared square, of order 21) into 112 x 112, the same
%            model, symmetry breaking and search, within the same limit:
%            the CPU time to the tiling;
%   perfectglobal  the same with global(true).
%
% Placing the x origins first leaves every y origin free until the x
% origins are all placed: no square has a part it covers in both
% dimensions, so the sweep over forbidden regions prunes little there and
% the energy reasoning of global(true) does the work.
%
% Run one problem with BENCH=Name (all when unset):
%   BENCH=squaresglobal14 BENCH_LIMIT=60 qemu-i386 build/prolog_main tests/bench/fd_disjoint2.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-disjoint2).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- use_module(library(timeout)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_packing.pl').

main :- bench_main([squares10, squaresglobal10, squares11, squaresglobal11, squares12, squaresglobal12,
                    squares13, squaresglobal13, squares14, squaresglobal14, squares15, squaresglobal15,
                    squares16, squaresglobal16, squares17, squaresglobal17, squares18, squaresglobal18,
                    perfect, perfectglobal]).

% The drivers (squares_n/3, perfect/2) and the check are in
% shared/fd_packing.pl, which fd_geost.pl shares: only the model differs.
run(perfect) :- !, perfect(perfect, []).
run(perfectglobal) :- !, perfect(perfectglobal, [global(true)]).
run(Name) :-
        (   sized(Name, squaresglobal, N), square_optimum(N, _) -> squares_n(squaresglobal, [global(true)], N)
        ;   sized(Name, squares, N), square_optimum(N, _) -> squares_n(squares, [], N)
        ;   format("~w: no such problem~n", [Name])
        ).

% ---- The model ----

% pack(+Sizes, +S, +Opts, -Xs, -Ys): squares of Sizes (the largest
% first) at Xs, Ys within S x S, placed by the search above.
pack(Sizes, S, Opts, Xs, Ys) :-
        squares(Sizes, S, Xs, Ys, Rects),
        Sizes = [Big|_], Xs = [XB|_], Ys = [YB|_],
        Half is (S - Big) // 2,
        XB #=< Half,
        YB #=< XB,
        disjoint2(Rects, Opts),
        labeling([leftmost, up], Xs),
        labeling([leftmost, up], Ys).

squares([], _, [], [], []).
squares([K|Ks], S, [X|Xs], [Y|Ys], [r(X, K, Y, K)|Rs]) :-
        M is S - K,
        X in 0..M, Y in 0..M,
        squares(Ks, S, Xs, Ys, Rs).
