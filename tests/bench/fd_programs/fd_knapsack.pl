% A 0/1 knapsack of 15 items with the finite-domain solver, maximised by
% branch and bound (labeling's maximize option, items labeled 1 before
% 0); the optimum is 353 (a dynamic program over the capacities), or the
% iteration throws.
:- use_module(library(clpfd)).
:- include('../shared/fd_models.pl').

bench :-
        knapsack_bb(15, Value, _),
        (   Value =:= 353 -> true ; throw(wrong_answer(fd_knapsack, Value)) ),
        fail.
bench.
