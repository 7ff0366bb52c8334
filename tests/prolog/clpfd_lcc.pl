% local_cardinality/2 (module clpfd), the counting flavour that
% global_cardinality/3 posts for consistency(local) or consistency(value).
%
% Worked cases of its rules (counts between the variables fixed to a
% value and those that can take it, balanced against each other; a value
% whose count needs every candidate takes them; a full value leaves the
% others), with the domains global consistency gives beside them where
% they differ; a variable left without a value fails at once, at posting
% and in a later run (regression: a run once went on with such a variable
% and could declare the constraint entailed); backtracking past retired
% values; entailment; States of other shapes posted directly.  The
% solutions against a brute force are checked in clpfd_gcc.pl.

:- use_module(library(clpfd)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

dom(X, D) :- ( integer(X) -> D = X ; fd_dom(X, D) ).

doms([], []).
doms([X|Xs], [D|Ds]) :- dom(X, D), doms(Xs, Ds).

lcc(Xs, Vals) :- global_cardinality(Xs, Vals, [consistency(local)]).

% ---- Worked cases: the domains after Goal under consistency local and
% global (Vars listed), or fails ----

lcc_case(one_value_full_leaves_the_others, [Y, Z, C1, C2],
         ( Y in 1..2, Z in 1..2, C1 in 0..1, G = gc([1, Y, Z], [1-C1, 2-C2]) ), G).
lcc_case(count_minimum_takes_every_candidate, [X, Y, Z],
         ( X in 1..2, Y in 1..3, Z in 2..3, G = gc([X, Y, Z], [1-2, 2-_, 3-_]) ), G).
lcc_case(counts_between_fixed_and_candidates, [C1, C2],
         ( Z in 1..2, G = gc([1, 1, Z], [1-C1, 2-C2]) ), G).
lcc_case(counts_balanced_against_each_other, [C1, C2, C3],
         ( Xs = [_, _, _, _], domain(Xs, 1, 3), C1 in 0..1, C2 in 0..1, G = gc(Xs, [1-C1, 2-C2, 3-C3]) ), G).
lcc_case(forcing_chains_through_passes, [X, Y, Z],
         ( X in 1..2, Y in 2..3, Z in 1..3, G = gc([X, Y, Z], [1-0, 2-1, 3-_]) ), G).
lcc_case(values_outside_the_keys_leave, [X],
         ( X in 0..5, G = gc([X], [1-_, 3-_]) ), G).
lcc_case(no_hall_reasoning, [X, Y, Z, W],
         ( X in 1..2, Y in 1..2, Z in 1..3, W in 3..4, G = gc([X, Y, Z, W], [1-1, 2-1, 3-_, 4-_]) ), G).
lcc_case(one_variable_needed_by_two_values, [],
         ( X in 1..2, Y in 3..4, G = gc([X, Y], [1-1, 2-1, 3-_, 4-_]) ), G).
lcc_case(maxima_below_the_variables, [],
         ( domain([X, Y, Z], 1, 2), C1 in 0..1, C2 in 0..1, G = gc([X, Y, Z], [1-C1, 2-C2]) ), G).
% The regression at posting: A and B fill values 1 and 2, X has nothing
% else.
lcc_case(variable_left_without_a_value, [],
         ( X in 1..2, Y in 3..4, W in 3..4, domain([C1, C2], 0, 1), domain([C3, C4], 0, 2),
           G = gc([1, 2, X, Y, W], [1-C1, 2-C2, 3-C3, 4-C4]) ), G).

run_case(Cons, Name, R) :-
        lcc_case(Name, Vars, Setup, gc(Xs, Vals)),
        (   call(Setup), global_cardinality(Xs, Vals, [consistency(Cons)]) -> doms(Vars, R)
        ;   R = fails
        ).

expect(lcc_worked_cases, Name-R-G,
       ( lcc_case(Name, _, _, _), run_case(local, Name, R), run_case(global, Name, G) ),
       [one_value_full_leaves_the_others-[2, 2, 1, 2]-[2, 2, 1, 2],
        count_minimum_takes_every_candidate-[1, 1, 2..3]-[1, 1, 2..3],
        counts_between_fixed_and_candidates-[2..3, 0..1]-[2..3, 0..1],
        counts_balanced_against_each_other-[0..1, 0..1, 2..4]-[0..1, 0..1, 2..4],
        forcing_chains_through_passes-[2, 3, 3]-[2, 3, 3],
        values_outside_the_keys_leave-[{1}\/{3}]-[{1}\/{3}],
        no_hall_reasoning-[1..2, 1..2, 1..3, 3..4]-[1..2, 1..2, 3, 3..4],
        one_variable_needed_by_two_values-fails-fails,
        maxima_below_the_variables-fails-fails,
        variable_left_without_a_value-fails-fails]).

% The regression in a later run: domain/3 fixes A and B in one
% propagation, so one run sees values 1 and 2 full and X without a value.
% The faulty run went on, left X's domain as it was and skipped X in
% later runs (its domain no smaller than its empty list): once Y and W
% were fixed it declared the constraint entailed, and X = 1 went through.
regression_post(Xs, Vals) :-
        Xs = [A, B, X, Y, W],
        A in {1, 4}, B in {2, 4}, X in 1..2, domain([Y, W], 3, 4),
        domain([C1, C2], 0, 1), domain([C3, C4], 0, 2),
        Vals = [1-C1, 2-C2, 3-C3, 4-C4],
        lcc(Xs, Vals).

test(variable_left_without_a_value_in_a_later_run) :-
        regression_post([A, B, X, Y, W], _),
        doms([A, B, X, Y, W], [{1}\/{4}, {2}\/{4}, 1..2, 3..4, 3..4]),
        \+ domain([A, B], 1, 2),
        \+ ( domain([A, B], 1, 2), Y = 3, W = 4, X = 1 ),
        \+ \+ ( A = 1, doms([B, X], [4, 2]) ).

% After backtracking over a run that retired a value, the next run has
% it back with its edges.
test(backtracking_past_retired_values) :-
        Xs = [A, B, C], domain(Xs, 1, 3), C1 in 0..1, C2 in 0..1,
        lcc(Xs, [1-C1, 2-C2, 3-C3]),
        \+ \+ ( A = 1, doms([B, C, C1], [2..3, 2..3, 1]) ),
        doms([A, B, C, C1, C2, C3], [1..3, 1..3, 1..3, 0..1, 0..1, 1..3]),
        \+ \+ ( B = 1, doms([A, C], [2..3, 2..3]), A = 2, C == 3 ),
        \+ \+ ( C1 = 0, C2 = 0, doms([A, B, C, C3], [3, 3, 3, 3]) ),
        C = 1, doms([A, B, C1], [2..3, 2..3, 1]).

% Entailed once every variable is fixed (at posting too).
test(entailment) :-
        fd_statistics(entailments, _),
        lcc([1, 2, 2], [1-A, 2-B]),
        A == 1, B == 2,
        fd_statistics(entailments, 1),
        domain([X, Y, Z], 1, 2),
        lcc([X, Y, Z], [1-_, 2-_]),
        fd_statistics(entailments, 0),
        X = 1, Y = 2,
        fd_statistics(entailments, 0),
        Z = 1,
        fd_statistics(entailments, 1).

% States posted directly through fd_global/3 that the front end does not
% make fail (nothing of them is read before it is checked); the State the
% front end makes is taken.
test(states_of_other_shapes_fail) :-
        X in 1..2, clpfd:'$fd_arg_attribute'(C, 0, CA), clpfd:'$fd_arg_attribute'(D, 0, DA),
        \+ ( mem(S, [foo,
                     f(1, 1, [X], [1-(C-CA)], 0),
                     f(2, 1, [X], [1-(C-CA)], _, 0),
                     f(1, 0, [X], [1-(C-CA)], _, 0),
                     f(x, 1, [X], [1-(C-CA)], _, 0),
                     f(1, 1, [X|_], [1-(C-CA)], _, 0),
                     f(1, 1, [a], [1-(C-CA)], _, 0),
                     f(1, 1, [X], [1-(C-CA)|foo], _, 0),
                     f(1, 2, [X], [2-(C-CA), 1-(D-DA)], _, 0),
                     f(1, 2, [X], [1-(C-CA), 1-(D-DA)], _, 0),
                     f(1, 1, [X], [1-(C-foo)], _, 0),
                     f(1, 1, [X], [x-(C-CA)], _, 0),
                     f(1, 1, [X], [1-C], _, 0),
                     f(1, 1, [X], [1-(a-CA)], _, 0)]),
             catch(fd_global(local_cardinality([X], [1-C]), S, []), _, fail),
             write(state_accepted(S)), nl ),
        fd_dom(X, 1..2), var(C),
        fd_global(local_cardinality([X], [2-D]), f(1, 1, [X], [2-(D-DA)], _, 0), []),
        X == 2, D == 1.
