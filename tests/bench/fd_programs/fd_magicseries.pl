% The magic series of length 20 with the finite-domain solver (S_i is
% the number of occurrences of i in S): S_i = sum over j of the reified
% (S_j #= i), with the redundant sums sum(S) = 20 and sum(i * S_i) = 20,
% first solution by leftmost labeling; it must be the known series, or
% the iteration throws.
:- use_module(library(clpfd)).
:- include('../shared/fd_models.pl').

bench :-
        magic_series(20, S),
        (   S == [16,2,1,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0] -> true
        ;   throw(wrong_answer(fd_magicseries, S))
        ),
        fail.
bench.
