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

main :- bench_main([squares10, squaresglobal10, squares11, squaresglobal11, squares12, squaresglobal12,
                    squares13, squaresglobal13, squares14, squaresglobal14, squares15, squaresglobal15,
                    squares16, squaresglobal16, squares17, squaresglobal17, squares18, squaresglobal18,
                    perfect, perfectglobal]).

% square_optimum(N, Side): the least square holding the squares 1..N.
square_optimum(10, 21).
square_optimum(11, 24).
square_optimum(12, 27).
square_optimum(13, 30).
square_optimum(14, 33).
square_optimum(15, 36).
square_optimum(16, 39).
square_optimum(17, 43).
square_optimum(18, 47).

run(perfect) :- !, perfect(perfect, []).
run(perfectglobal) :- !, perfect(perfectglobal, [global(true)]).
run(Name) :-
        (   sized(Name, squaresglobal, N) -> squares_n(squaresglobal, [global(true)], N)
        ;   sized(Name, squares, N) -> squares_n(squares, [], N)
        ;   format("~w: no such problem~n", [Name])
        ).

% sized(+Name, +Prefix, -N): Name is Prefix followed by the digits of a
% size N that has a known optimum.
sized(Name, Prefix, N) :-
        atom_concat(Prefix, Digits, Name),
        atom_codes(Digits, Cs),
        Cs = [C|_], C >= 0'0, C =< 0'9,
        number_codes(N, Cs),
        square_optimum(N, _).

% The time limit in milliseconds: 600 s, or the number of seconds in the
% environment variable BENCH_LIMIT.
limit_ms(Ms) :-
        (   environ('BENCH_LIMIT', L), atom_codes(L, Cs), number_codes(Secs, Cs) -> true
        ;   Secs = 600
        ),
        Ms is Secs * 1000.

% ---- The squares 1..N ----

squares_n(Problem, Opts, N) :-
        limit_ms(Ms),
        square_optimum(N, Opt),
        measure(Problem, N, smallest_square(N, Opts, Ms, Opt, Note), Note).

% smallest_square(+N, +Opts, +Ms, +Optimum, -Note)
smallest_square(N, Opts, Ms, Opt, [lower_bound(LB)|Note]) :-
        numlist_down(N, Sizes),
        area(Sizes, 0, Area),
        LB is max(2 * N - 1, integer(ceiling(sqrt(Area)))),
        statistics(runtime, [T0|_]),
        side_upwards(LB, Sizes, Opts, T0, Ms, Opt, Note).

% side_upwards(+S, +Sizes, +Opts, +T0, +Ms, +Optimum, -Note): the sides
% S, S + 1, ... in turn, each refuted by a complete search or packed,
% while the time since T0 stays below Ms.
side_upwards(S, Sizes, Opts, T0, Ms, Opt, Note) :-
        statistics(runtime, [T|_]),
        Left is Ms - (T - T0),
        (   Left =< 0 -> Note = [not_found_within(Ms), first_not_refuted(S)]
        ;   time_out(pack(Sizes, S, Opts, Xs, Ys), Left, Flag) ->
            (   Flag == success ->
                statistics(runtime, [T1|_]),
                At is T1 - T0,
                (   S =:= Opt -> Known = optimum ; S < Opt -> Known = below(Opt) ; Known = above(Opt) ),
                checked(Sizes, Xs, Ys, S, Check),
                Note = [side(S), Known, found_at(At), proved, Check]
            ;   Note = [not_found_within(Ms), first_not_refuted(S)]
            )
        ;   S1 is S + 1,
            side_upwards(S1, Sizes, Opts, T0, Ms, Opt, Note)
        ).

% ---- The perfect squared square ----

perfect(Problem, Opts) :-
        limit_ms(Ms),
        Sizes = [50, 42, 37, 35, 33, 29, 27, 25, 24, 19, 18, 17, 16, 15, 11, 9, 8, 7, 6, 4, 2],
        measure(Problem, 21, tiling(Sizes, 112, Opts, Ms, Note), Note).

tiling(Sizes, S, Opts, Ms, Note) :-
        statistics(runtime, [T0|_]),
        (   time_out(pack(Sizes, S, Opts, Xs, Ys), Ms, Flag) ->
            statistics(runtime, [T1|_]),
            At is T1 - T0,
            (   Flag == success ->
                checked(Sizes, Xs, Ys, S, Check),
                Note = [side(S), found_at(At), Check]
            ;   Note = [not_found_within(Ms)]
            )
        ;   Note = [no_tiling_found]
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

% checked(+Sizes, +Xs, +Ys, +S, -Check): checked when every square lies
% within S x S and no two overlap, else overlap.
checked(Sizes, Xs, Ys, S, Check) :-
        placed(Sizes, Xs, Ys, Ps),
        (   inside(Ps, S), apart(Ps) -> Check = checked ; Check = overlap ).

placed([], [], [], []).
placed([K|Ks], [X|Xs], [Y|Ys], [p(X, Y, K)|Ps]) :- placed(Ks, Xs, Ys, Ps).

inside([], _).
inside([p(X, Y, K)|Ps], S) :- X >= 0, Y >= 0, X + K =< S, Y + K =< S, inside(Ps, S).

apart([]).
apart([P|Ps]) :- apart_from(Ps, P), apart(Ps).

apart_from([], _).
apart_from([p(X2, Y2, K2)|Ps], p(X1, Y1, K1)) :-
        (   X1 + K1 =< X2 ; X2 + K2 =< X1 ; Y1 + K1 =< Y2 ; Y2 + K2 =< Y1 ), !,
        apart_from(Ps, p(X1, Y1, K1)).

numlist_down(0, []) :- !.
numlist_down(N, [N|Ns]) :- N1 is N - 1, numlist_down(N1, Ns).

area([], A, A).
area([K|Ks], A0, A) :- A1 is A0 + K * K, area(Ks, A1, A).
