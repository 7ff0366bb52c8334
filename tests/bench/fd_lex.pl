% Benchmark (not a test): the lexicographic chain on classic problems.
% Each problem prints its size, the CPU time to its first solution, the
% solver's backtracks and the memory in use at the end:
%
%   bibd   balanced incomplete block designs (v, b, r, k, lambda) =
%          (7,7,3,3,1), (6,10,5,3,2), (7,14,6,3,2), (9,12,4,3,1): a 0/1
%          matrix of v rows and b columns, every row summing to r, every
%          column to k, any two rows sharing lambda ones (their scalar
%          product, by reified conjunctions); first solution, labeling row
%          by row with 1 before 0; each instance with the rows and the
%          columns ordered by lex_chain (symmetry breaking) and without.
%          The rows and the columns are both taken in non-increasing
%          lexicographic order (lex_chain on the reversed lists): ordering
%          rows and columns the same way keeps at least one matrix of every
%          class of row and column permutations, and the labeling (1 first)
%          meets that order's first solutions early;
%   bibdall the same designs, every solution counted: with lex_chain on
%          rows and columns the whole search is a few dozen backtracks;
%          without it only (7,7,3,3,1) is counted (151200 designs, every
%          row and column permutation of the 30 labeled Fano planes): the
%          others have far more;
%   chain  n vectors of 20 variables over 0..3 in strictly increasing
%          order, labeled leftmost upwards, n = 50, 100, 200: the growth of
%          a run with the chain's length (every labeling step runs the
%          whole chain once).
%
% Run one problem with BENCH=Name (all when unset):
%   BENCH=bibd qemu-i386 build/prolog_main tests/bench/fd_lex.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-lex).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_lists.pl').

main :- bench_main([bibd, bibdall, chain]).

% ---- Balanced incomplete block designs ----

run(bibd) :-
        each(bibd_i, [bibd(7, 7, 3, 3, 1), bibd(6, 10, 5, 3, 2), bibd(7, 14, 6, 3, 2), bibd(9, 12, 4, 3, 1)]).

bibd_i(I) :-
        each(bibd_s(I), [lex, none]).

bibd_s(bibd(V, B, R, K, L), Sym) :-
        measure(bibd(Sym), (V, B, R, K, L), bibd(V, B, R, K, L, Sym, Note), Note).

run(bibdall) :-
        each(bibd_all(lex), [bibd(7, 7, 3, 3, 1), bibd(6, 10, 5, 3, 2), bibd(7, 14, 6, 3, 2), bibd(9, 12, 4, 3, 1)]),
        bibd_all(none, bibd(7, 7, 3, 3, 1)).

% Note: the number of solutions.
bibd_all(Sym, bibd(V, B, R, K, L)) :-
        measure(bibdall(Sym), (V, B, R, K, L),
                ( findall(x, bibd(V, B, R, K, L, Sym, _), Xs), length(Xs, N), Note = solutions(N) ), Note).

% Note: the first row of the design found.
bibd(V, B, R, K, L, Sym, Note) :-
        length(Rows, V),
        rows_of_length(Rows, B),
        transpose(Rows, Cols),
        each(sum_is(R), Rows),
        each(sum_is(K), Cols),
        pairs_share(Rows, L),
        (   Sym == lex ->
            rev(Rows, RevRows), lex_chain(RevRows),
            rev(Cols, RevCols), lex_chain(RevCols)
        ;   true
        ),
        append_all(Rows, Vars),
        labeling([leftmost, down], Vars),
        Rows = [Note|_].

rows_of_length([], _).
rows_of_length([R|Rs], N) :- length(R, N), domain(R, 0, 1), rows_of_length(Rs, N).

sum_is(S, Xs) :- sum(Xs, #=, S).

% Any two rows share L ones.
pairs_share([], _).
pairs_share([R|Rs], L) :-
        each(share(R, L), Rs),
        pairs_share(Rs, L).

share(R1, L, R2) :-
        both(R1, R2, Ps),
        sum(Ps, #=, L).

both([], [], []).
both([A|As], [B|Bs], [P|Ps]) :-
        P #<=> (A #/\ B),
        both(As, Bs, Ps).

% ---- A long chain ----

run(chain) :-
        each(chain_n, [50, 100, 200]).

chain_n(N) :-
        measure(chain, N-20, chain(N, 20), _).

chain(N, M) :-
        length(Vs, N),
        vectors(Vs, M, Vars),
        domain(Vars, 0, 3),
        lex_chain(Vs, [op(#<)]),
        labeling([leftmost, up], Vars).

vectors([], _, []).
vectors([V|Vs], M, Vars) :-
        length(V, M),
        append(V, Rest, Vars),
        vectors(Vs, M, Rest).

% ---- Helpers ----

rev(Xs, Ys) :- rev(Xs, [], Ys).

rev([], Ys, Ys).
rev([X|Xs], Ys0, Ys) :- rev(Xs, [X|Ys0], Ys).
