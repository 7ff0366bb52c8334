% A 0/1 knapsack of 15 items with the finite-domain solver, maximised by
% branch and bound (labeling's maximize option, items labeled 1 before
% 0); the optimum is 353 (a dynamic program over the capacities), or the
% iteration throws.
:- use_module(library(clpfd)).

knapsack(Value, Xs) :-
        Ws = [47, 22, 23, 57, 51, 22, 12, 22, 38, 35, 32, 28, 26, 38, 49],
        Vs = [57, 17, 22, 27, 48, 14, 33, 47, 49, 32, 88, 87, 41, 19, 30],
        length(Xs, 15),
        domain(Xs, 0, 1),
        scalar_product(Ws, Xs, #=<, 167),
        scalar_product(Vs, Xs, #=, Value),
        labeling([down, maximize(Value)], Xs).

bench :-
        knapsack(Value, _),
        (   Value =:= 353 -> true ; throw(wrong_answer(fd_knapsack, Value)) ),
        fail.
bench.
