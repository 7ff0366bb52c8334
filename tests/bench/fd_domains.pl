% Benchmark (not a test) of making domains: a failure-driven loop that
% gives N fresh variables (N from the environment variable BENCH_N,
% default 2000) a constant domain, by the form the environment variable
% BENCH names; the forms base and call_base are the same loops without the
% domain, so that a form's count minus its base's, over N, is the cost of
% one call.  The forms written in a clause are compiled where this file is
% loaded; the call_* forms reach in/2, in_set/2 and domain/3 through
% call/1, as a goal built at run time does.  tools/domain-cost counts
% every form and prints the per-call figures.  Run one form:
%   BENCH=in_interval qemu-i386 build/prolog_main tests/bench/fd_domains.pl

:- use_module(library(clpfd)).
:- use_module(library(system)).

main :-
        (   environ('BENCH', A) -> true ; A = base ),
        (   environ('BENCH_N', NA), atom_codes(NA, Cs), number_codes(N, Cs) -> true ; N = 2000 ),
        (   form(A, N) -> true ; throw(unknown_form(A)) ).

% form(+Name, +N): N fresh variables given the domain of Name, each
% iteration undone by backtracking (so the heap does not grow).
form(base, N) :- ( upto(N), keep(_), fail ; true ).
form(in_interval, N) :- ( upto(N), X in 1..100, keep(X), fail ; true ).
form(in_holes, N) :- ( upto(N), X in {1,3,5}\/(10..20), keep(X), fail ; true ).
form(in_set, N) :- ( upto(N), X in_set [[1|100]], keep(X), fail ; true ).
form(domain3, N) :- ( upto(N), domain([X,Y,Z], 1, 100), keep(X-Y-Z), fail ; true ).
form(call_base, N) :- ( upto(N), G = true, call(G), keep(_), fail ; true ).
form(call_in_interval, N) :- ( upto(N), G = (X in 1..100), call(G), keep(X), fail ; true ).
form(call_in_set, N) :- ( upto(N), G = (X in_set [[1|100]]), call(G), keep(X), fail ; true ).
form(call_domain3, N) :-
        ( upto(N), G = domain([X,Y,Z], 1, 100), call(G), keep(X-Y-Z), fail ; true ).
% Restricting a domain variable: the path that does not change.
form(again_base, N) :- ( upto(N), X in 1..100, keep(X), fail ; true ).
form(again_in_interval, N) :- ( upto(N), X in 1..100, X in 10..50, keep(X), fail ; true ).

keep(_).

% upto(+N): succeeds N times.
upto(N) :- N > 0.
upto(N) :- N > 1, N1 is N - 1, upto(N1).
