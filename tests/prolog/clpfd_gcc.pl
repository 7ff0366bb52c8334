% global_cardinality/2,3 (module clpfd) with consistency global, bound
% and local.
%
% Random small instances (keys with holes and negative values, domains
% that reach beyond the keys, counts free, fixed or within intervals)
% against a brute force written here: after posting and after every step
% of two series of narrowings (the second made after the first was
% undone), every value of a remaining solution is still in its domain, a
% failure leaves no solution, and with consistency global (bound: after
% posting) the domains of the variables are exactly the values of the
% remaining solutions; labeling in three orders finds exactly the
% solutions, each once, with every count fixed.  Worked cases (Hall sets,
% counts that force or fill a value, counts narrowed, keys that leave
% domains, infeasible counts, keys at the ends of the small integers), the
% same under consistency(bound); a variable twice, a count among the
% variables; backtracking past retired values; entailment; States of
% other shapes posted directly; the front end's errors; wake-up options,
% and events that miss a variable's fixing; large instances: 2000
% variables over 10 keys labeled, and 20000 variables over 20000 keys
% with two values each.

:- use_module(library(clpfd)).

:- include('shared/fd_test_terms.pl').

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).

nth(1, [X|_], X) :- !.
nth(N, [_|Xs], X) :- N > 1, N1 is N - 1, nth(N1, Xs, X).

dom(X, D) :- ( integer(X) -> D = X ; fd_dom(X, D) ).

doms([], []).
doms([X|Xs], [D|Ds]) :- dom(X, D), doms(Xs, Ds).

% The values of a domain, ascending; beyond -9..9 none (no instance
% reaches there, and a count not yet posted may be unbounded).
dom_list(X, L) :-
        (   integer(X) -> L = [X]
        ;   fd_set(X, S), fdset_intersection(S, [[-9|9]], S1), fdset_to_list(S1, L)
        ).

dom_lists([], []).
dom_lists([X|Xs], [L|Ls]) :- dom_list(X, L), dom_lists(Xs, Ls).

subset([], _).
subset([X|Xs], Ys) :- mem(X, Ys), !, subset(Xs, Ys).

% pairs(+Keys, +Counts, -Vals)
pairs([], [], []).
pairs([K|Ks], [C|Cs], [K-C|Ps]) :- pairs(Ks, Cs, Ps).

% ---- Brute force ----

% brute(+XLs, +Keys, +CLs, -Sols): every assignment Vs-Ns of values from
% the lists XLs to the variables, all keys, whose counts Ns lie in the
% lists CLs.
brute(XLs, Keys, CLs, Sols) :-
        findall(Vs-Ns, ( choose(XLs, Keys, Vs), counts(Keys, Vs, Ns), within(Ns, CLs) ), Sols).

choose([], _, []).
choose([L|Ls], Keys, [V|Vs]) :- mem(V, L), once(mem(V, Keys)), choose(Ls, Keys, Vs).

counts([], _, []).
counts([K|Ks], Vs, [N|Ns]) :- occurrences(Vs, K, 0, N), counts(Ks, Vs, Ns).

occurrences([], _, N, N).
occurrences([V|Vs], K, N0, N) :- ( V =:= K -> N1 is N0 + 1 ; N1 = N0 ), occurrences(Vs, K, N1, N).

within([], []).
within([N|Ns], [L|Ls]) :- once(mem(N, L)), within(Ns, Ls).

% columns(+Sols, +Side, +Width, -Columns): per position of the variables
% (Side xs) or of the counts (Side ns), the values the solutions give it.
columns(Sols, Side, W, Cols) :- columns(1, W, Sols, Side, Cols).

columns(I, W, _, _, []) :- I > W, !.
columns(I, W, Sols, Side, [C|Cs]) :-
        findall(V, ( mem(Vs-Ns, Sols), ( Side == xs -> nth(I, Vs, V) ; nth(I, Ns, V) ) ), C0),
        sort(C0, C),
        I1 is I + 1,
        columns(I1, W, Sols, Side, Cs).

all_subsets([], []).
all_subsets([A|As], [B|Bs]) :- subset(A, B), all_subsets(As, Bs).

% ---- Random instances ----

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, N, V, S) :- next(S0, S), V is (S >> 8) mod N.

mask_values(0, _, []) :- !.
mask_values(M, V, Vs) :-
        V1 is V + 1, M1 is M >> 1,
        (   M /\ 1 =:= 1 -> Vs = [V|Vs1] ; Vs = Vs1 ),
        mask_values(M1, V1, Vs1).

% random_instance(+Seed, -inst(Doms, Keys, CDoms)): 2 to 5 variables;
% one to six keys within -2..3; each variable a set of keys (about three
% in four of them), now and then
% with -3 or 4 (no key) too, or now and then an integer; each count free,
% an integer, or an interval within 0..N+2.
random_instance(Seed, inst(Doms, Keys, CDoms)) :-
        S0 is Seed * 7919 + 17,
        pick(S0, 4, N0, S1), N is N0 + 2,
        pick(S1, 63, KM, S2), KM1 is KM + 1, mask_values(KM1, -2, Keys),
        random_doms(N, Keys, S2, Doms, S3),
        length(Keys, NK),
        random_cdoms(NK, N, S3, CDoms, _).

random_doms(0, _, S, [], S) :- !.
random_doms(N, Keys, S0, [D|Ds], S) :-
        length(Keys, NK), Top is (1 << NK) - 1,
        pick(S0, 8, K, S1), pick(S1, Top, M, S2), pick(S2, 6, E, S4), pick(S4, Top, M2, S3),
        (   K =:= 0 -> nth_or(E, [-3|Keys], D)
        ;   M1 is (M + 1) \/ M2, pick_keys(Keys, M1, Vs0),
            (   E =:= 0 -> Vs = [-3|Vs0] ; E =:= 1 -> Vs = [4|Vs0] ; Vs = Vs0 ),
            list_to_fdset(Vs, D)
        ),
        N1 is N - 1,
        random_doms(N1, Keys, S3, Ds, S).

nth_or(E, L, D) :- length(L, Len), I is E mod Len + 1, nth(I, L, D).

pick_keys([], _, []).
pick_keys([K|Ks], M, Vs) :-
        M1 is M >> 1,
        (   M /\ 1 =:= 1 -> Vs = [K|Vs1] ; Vs = Vs1 ),
        pick_keys(Ks, M1, Vs1).

random_cdoms(0, _, S, [], S) :- !.
random_cdoms(K, N, S0, [D|Ds], S) :-
        pick(S0, 10, How, S1),
        pick(S1, 3, A, S2), N1 is N + 1, pick(S2, N1, B, S3),
        (   How < 4 -> D = free
        ;   How =:= 4 -> D = A
        ;   Lo is max(0, A - 1), Hi is Lo + B, D = Lo..Hi
        ),
        K1 is K - 1,
        random_cdoms(K1, N, S3, Ds, S).

make([], []).
make([D|Ds], [X|Xs]) :- ( integer(D) -> X = D ; X in_set D ), make(Ds, Xs).

make_counts([], []).
make_counts([D|Ds], [C|Cs]) :-
        (   D == free -> true ; integer(D) -> C = D ; C in D ),
        make_counts(Ds, Cs).

% Narrowings: step(How, J, V): variable J loses V (How 0) or takes it when
% it can (How 1); count J (taken modulo the keys) at most (How 2) or at
% least (How 3) V.
random_steps(0, _, _, S, [], S) :- !.
random_steps(K, N, NK, S0, [step(How, J, V)|Steps], S) :-
        pick(S0, 4, How, S1),
        (   How < 2 -> pick(S1, N, J0, S2), pick(S2, 6, V0, S3), V is V0 - 2
        ;   pick(S1, NK, J0, S2), pick(S2, 4, V, S3)
        ),
        J is J0 + 1,
        K1 is K - 1,
        random_steps(K1, N, NK, S3, Steps, S).

do_step(step(0, J, V), Xs, _) :- nth(J, Xs, X), X #\= V.
do_step(step(1, J, V), Xs, _) :-
        nth(J, Xs, X),
        (   integer(X) -> true
        ;   fd_set(X, S), fdset_member(V, S) -> X = V
        ;   true
        ).
do_step(step(2, J, V), _, Cs) :- nth(J, Cs, C), C #=< V.
do_step(step(3, J, V), _, Cs) :- nth(J, Cs, C), C #>= V.

% The same step on the lists of values.
step_lists(step(How, J, V), XLs, CLs, XLs1, CLs1) :-
        (   How < 2 -> CLs1 = CLs, map_nth(J, XLs, L, L1, XLs1)
        ;   XLs1 = XLs, map_nth(J, CLs, L, L1, CLs1)
        ),
        step_list(How, V, L, L1).

step_list(0, V, L, L1) :- findall(U, ( mem(U, L), U =\= V ), L1).
step_list(1, V, L, L1) :- ( mem(V, L) -> L1 = [V] ; L1 = L ).
step_list(2, V, L, L1) :- findall(U, ( mem(U, L), U =< V ), L1).
step_list(3, V, L, L1) :- findall(U, ( mem(U, L), U >= V ), L1).

map_nth(1, [X|Xs], X, Y, [Y|Xs]) :- !.
map_nth(N, [X|Xs], E, Y, [X|Ys]) :- N1 is N - 1, map_nth(N1, Xs, E, Y, Ys).

% ---- The checks ----

% state_ok(+Consistency, +Xs, +Keys, +Cs, +Where): the domains now against
% the solutions they hold: exactly with consistency global, and with bound
% after posting (after a narrowing inside the bounds that consistency is
% not woken).
state_ok(Cons, Xs, Keys, Cs, Where) :-
        dom_lists(Xs, XLs), dom_lists(Cs, CLs),
        brute(XLs, Keys, CLs, Sols),
        length(Xs, N), length(Cs, NK),
        columns(Sols, xs, N, XCols), columns(Sols, ns, NK, NCols),
        (   all_subsets(XCols, XLs), all_subsets(NCols, CLs) -> true
        ;   write(unsound(Where, XLs, CLs, XCols, NCols)), nl, fail
        ),
        (   Cons == local -> true
        ;   Cons == bound, Where \= _-posted -> true
        ;   XCols == XLs -> true
        ;   write(not_exact(Where, XLs, XCols)), nl, fail
        ).

% steps_ok(+Steps, +Cons, +Xs, +Keys, +Cs, +Where): each step, then the
% state; a failing step must leave no solution.
steps_ok([], _, _, _, _, _).
steps_ok([S|Ss], Cons, Xs, Keys, Cs, Where) :-
        dom_lists(Xs, XLs), dom_lists(Cs, CLs),
        (   do_step(S, Xs, Cs) ->
            state_ok(Cons, Xs, Keys, Cs, Where-S),
            steps_ok(Ss, Cons, Xs, Keys, Cs, Where)
        ;   step_lists(S, XLs, CLs, XLs1, CLs1),
            brute(XLs1, Keys, CLs1, Sols),
            (   Sols == [] -> true
            ;   write(failed_with_solutions(Where-S, XLs1, CLs1)), nl, fail
            )
        ).

labelings([[], [ff, down], [ffc, bisect]]).

% The solutions of one labeling, each Vs-Ns with every count fixed by then.
labeled(Opts, Xs, Cs, Sols) :-
        findall(Xs-Cs, ( labeling(Opts, Xs), ground(Cs) ), Sols0),
        findall(Xs-Cs, labeling(Opts, Xs), All),
        length(Sols0, L0), length(All, L),
        (   L0 =:= L -> Sols = Sols0 ; Sols = [counts_left_unfixed] ).

% case_ok(+Cons, +Seed): one instance under one consistency.
case_ok(Cons, Seed) :-
        random_instance(Seed, inst(Doms, Keys, CDoms)),
        length(Doms, N), length(Keys, NK),
        S0 is Seed * 104729 + 3,
        random_steps(4, N, NK, S0, Steps1, S1),
        random_steps(4, N, NK, S1, Steps2, _),
        make(Doms, Xs), make_counts(CDoms, Cs),
        dom_lists(Xs, XLs0), dom_lists(Cs, CLs0),
        brute(XLs0, Keys, CLs0, Sols0),
        pairs(Keys, Cs, Vals),
        Where = case(Cons, Seed),
        (   global_cardinality(Xs, Vals, [consistency(Cons)]) ->
            state_ok(Cons, Xs, Keys, Cs, Where-posted),
            doms(Xs, Posted), doms(Cs, PostedC),
            \+ \+ steps_ok(Steps1, Cons, Xs, Keys, Cs, Where-first),
            \+ \+ steps_ok(Steps2, Cons, Xs, Keys, Cs, Where-second),
            (   doms(Xs, Posted), doms(Cs, PostedC) -> true
            ;   write(not_restored(Where)), nl, fail
            ),
            msort(Sols0, Expected),
            labelings(Labs),
            \+ ( mem(Opts, Labs),
                 labeled(Opts, Xs, Cs, Sols), msort(Sols, Got), Got \== Expected,
                 write(labeling_differs(Where, Opts, Expected, Got)), nl )
        ;   Sols0 == [] -> true
        ;   write(failed_with_solutions(Where, Sols0)), nl, fail
        ).

test(random_instances_against_brute_force) :-
        \+ ( between(1, 120, Seed), mem(Cons, [global, bound, local]),
             \+ case_ok(Cons, Seed) ).

% ---- Worked cases: the domains after posting (Vars listed), or fails ----

gcc_case(hall_set_of_two_values, [X, Y, Z],
         ( X in 1..2, Y in 1..2, Z in 1..3, global_cardinality([X, Y, Z], [1-1, 2-1, 3-1]) )).
gcc_case(count_minimum_takes_every_candidate, [X, Y, Z],
         ( X in 1..2, Y in 1..3, Z in 2..3, global_cardinality([X, Y, Z], [1-2, 2-_, 3-_]) )).
gcc_case(full_count_leaves_the_others, [Y, Z],
         ( Y in 1..2, Z in 1..3, global_cardinality([1, Y, Z], [1-1, 2-_, 3-_]) )).
gcc_case(counts_between_fixed_and_candidates, [C1, C2],
         ( Z in 1..2, global_cardinality([1, 1, Z], [1-C1, 2-C2]) )).
gcc_case(counts_balanced_against_each_other, [C1, C2, C3],
         ( Xs = [_, _, _, _], domain(Xs, 1, 3), C1 in 0..1, C2 in 0..1,
           global_cardinality(Xs, [1-C1, 2-C2, 3-C3]) )).
gcc_case(values_outside_the_keys_leave, [X, Y],
         ( X in 0..5, Y in -9..9, global_cardinality([X, Y], [1-_, 3-_, 4-_]) )).
gcc_case(negative_keys_with_holes, [X, Y],
         ( X in -5..5, Y in -5..0, global_cardinality([X, Y], [-3-1, 0-_, 4-_]) )).
gcc_case(maxima_below_the_variables, [],
         ( domain([X, Y, Z], 1, 2), global_cardinality([X, Y, Z], [1-C1, 2-C2]), C1 #=< 1, C2 #=< 1 )).
gcc_case(minimum_beyond_the_candidates, [],
         ( X in 1..2, Y in 2..3, global_cardinality([X, Y, 3], [1-2, 2-_, 3-_]) )).
gcc_case(count_minimum_raised_later, [X, Y, Z],
         ( domain([X, Y, Z], 1, 3), global_cardinality([X, Y, Z], [1-C1, 2-_, 3-_]), Z in 2..3, C1 #>= 2 )).
gcc_case(no_keys, [],
         ( global_cardinality([_], []) )).
gcc_case(no_variables, [C1, C2],
         ( global_cardinality([], [1-C1, 2-C2]) )).
gcc_case(fixed_and_consistent, [C1, C2],
         ( global_cardinality([2, 1, 2], [1-C1, 2-C2]) )).
gcc_case(fixed_and_inconsistent, [],
         ( global_cardinality([2, 1, 2], [1-2, 2-_]) )).
gcc_case(count_fixed_by_a_binding, [X, Y, Z],
         ( domain([X, Y, Z], 1, 3), global_cardinality([X, Y, Z], [1-C1, 2-C2, 3-_]), C1 = 0, C2 = 0 )).
gcc_case(keys_at_the_ends_of_the_small_integers, [X, Y],
         ( X in -268435456..268435455, Y in 0..268435455,
           global_cardinality([X, Y], [-268435456-_, 268435455-1]) )).

expect(gcc_worked_cases, Name-R,
       ( gcc_case(Name, Vars, Goal), ( call(Goal) -> doms(Vars, R) ; R = fails ) ),
       [hall_set_of_two_values-[1..2, 1..2, 3],
        count_minimum_takes_every_candidate-[1, 1, 2..3],
        full_count_leaves_the_others-[2, 2..3],
        counts_between_fixed_and_candidates-[2..3, 0..1],
        counts_balanced_against_each_other-[0..1, 0..1, 2..4],
        values_outside_the_keys_leave-[{1}\/(3..4), {1}\/(3..4)],
        negative_keys_with_holes-[{-3}\/{0}\/{4}, {-3}\/{0}],
        maxima_below_the_variables-fails,
        minimum_beyond_the_candidates-fails,
        count_minimum_raised_later-[1, 1, 2..3],
        no_keys-fails,
        no_variables-[0, 0],
        fixed_and_consistent-[1, 2],
        fixed_and_inconsistent-fails,
        count_fixed_by_a_binding-[3, 3, 3],
        keys_at_the_ends_of_the_small_integers-[-268435456, 268435455]]).

% The same worked cases under consistency(bound) give the same domains.
test(bound_consistency_filters_as_global) :-
        \+ ( gcc_case(Name, _, _),
             \+ same_under_bound(Name),
             write(bound_differs(Name)), nl ).

same_under_bound(Name) :-
        gcc_case(Name, Vars, Goal),
        (   call(Goal) -> doms(Vars, R1) ; R1 = fails ),
        gcc_case(Name, Vars2, Goal2),
        add_option(Goal2, consistency(bound), Goal3),
        (   call(Goal3) -> doms(Vars2, R2) ; R2 = fails ),
        R1 == R2.

% add_option(+Goal, +Option, -Goal1): the global_cardinality call of a
% conjunction given the option.
add_option((A, B), O, (A1, B1)) :- !, add_option(A, O, A1), add_option(B, O, B1).
add_option(global_cardinality(Xs, Vals), O, global_cardinality(Xs, Vals, [O])) :- !.
add_option(G, _, G).

% A variable twice among Xs, a count among Xs: the solutions are right
% (the views of one variable may disagree within a run).
alias_case(twice_then_once, [X, X, Y], [1-2, 2-1], [X, Y]).
alias_case(twice_both_values, [X, X], [1-1, 2-1], [X]).
alias_case(count_among_the_variables, [C, Y], [0-_, 1-C, 2-_], [C, Y]).
alias_case(two_keys_one_count, [X, Y, Z], [1-C, 2-C], [X, Y, Z]).

test(variables_that_occur_twice) :-
        \+ ( alias_case(Name, Xs, Vals, Vars), mem(Cons, [global, local]),
             term_variables(Xs-Vals, All),
             findall(Vars, ( domain(All, 0, 3), global_cardinality(Xs, Vals, [consistency(Cons)]),
                             labeling([], All) ), Got),
             findall(Vars, ( domain(All, 0, 3), labeling([], All), alias_holds(Xs, Vals) ), Want),
             Got \== Want,
             write(alias_differs(Name, Cons, Got, Want)), nl ).

alias_holds(Xs, Vals) :-
        \+ ( mem(X, Xs), \+ mem(X-_, Vals) ),
        \+ ( mem(K-C, Vals), occurrences(Xs, K, 0, N), N =\= C ).

% After backtracking over a run that retired a value, the next run has
% it back with its edges.
test(backtracking_past_retired_values) :-
        Xs = [A, B, C], domain(Xs, 1, 3), C1 in 0..1, C2 in 0..1,
        global_cardinality(Xs, [1-C1, 2-C2, 3-C3]),
        \+ \+ ( A = 1, doms([B, C, C1], [2..3, 2..3, 1]) ),
        doms([A, B, C, C1, C2, C3], [1..3, 1..3, 1..3, 0..1, 0..1, 1..3]),
        \+ \+ ( B = 1, doms([A, C], [2..3, 2..3]), A = 2, C == 3 ),
        \+ \+ ( C1 = 0, doms(Xs, [2..3, 2..3, 2..3]), dom(C3, 2..3) ),
        C = 1, doms([A, B], [2..3, 2..3]).

% Entailed once every variable is fixed (at posting too).
test(entailment) :-
        fd_statistics(entailments, _),
        global_cardinality([1, 2, 2], [1-A, 2-B]),
        A == 1, B == 2,
        fd_statistics(entailments, 1),
        domain([X, Y, Z], 1, 2),
        global_cardinality([X, Y, Z], [1-_, 2-_]),
        fd_statistics(entailments, 0),
        X = 1, Y = 2,
        fd_statistics(entailments, 0),
        Z = 1,
        fd_statistics(entailments, 1).

% States posted directly through fd_global/3 that the front end does not
% make fail (nothing of them is read before it is checked; a State asking
% for costs among them); the State the front end makes is taken.
test(states_of_other_shapes_fail) :-
        X in 1..2, clpfd:'$fd_arg_attribute'(C, 0, CA),
        \+ ( mem(S, [f(1, 1, [X], [2-(C-CA)], 0, [], _, 0),
                     f(1, 1, [X], [2-(C-CA)], 1, [], 0, _, 0),
                     f(1, 1, [X], [2-(C-CA)], 0, cost(_, _, []), 0, _, 0),
                     f(1, 1, [X], [2-(C-CA)], 0, [], x, _, 0),
                     f(2, 1, [X], [2-(C-CA)], 0, [], 0, _, 0),
                     f(1, 1, [X], [2-C], 0, [], 0, _, 0),
                     f(1, 1, [X|_], [2-(C-CA)], 0, [], 0, _, 0)]),
             catch(fd_global(global_cardinality([X], [2-C], []), S, []), _, fail),
             write(state_accepted(S)), nl ),
        fd_dom(X, 1..2), var(C),
        fd_global(global_cardinality([X], [2-C], []), f(1, 1, [X], [2-(C-CA)], 0, [], 0, _, 0), []),
        X == 2, C == 1.

% ---- The front end's errors ----

err(1, xs_not_a_list, global_cardinality(foo, [1-_]), type_error(list, foo)).
err(1, xs_partial, global_cardinality([_|_], [1-_]), instantiation_error).
err(1, xs_element_not_integer, global_cardinality([a], [1-_]), type_error(integer, a)).
err(2, vals_not_a_list, global_cardinality([_], foo), type_error(list, foo)).
err(2, vals_partial, global_cardinality([_], [1-_|_]), instantiation_error).
err(2, vals_element_unbound, global_cardinality([_], [_]), instantiation_error).
err(2, vals_element_not_a_pair, global_cardinality([_], [1]), type_error(pair, 1)).
err(2, key_unbound, global_cardinality([_], [_-_]), instantiation_error).
err(2, key_not_integer, global_cardinality([_], [a-_]), type_error(integer, a)).
err(2, key_float, global_cardinality([_], [1.0-_]), type_error(integer, 1.0)).
err(2, key_too_large, global_cardinality([_], [1099511627776-_]), representation_error(max_fd_integer)).
err(2, count_not_integer, global_cardinality([_], [1-a]), type_error(integer, a)).
err(2, count_too_large, global_cardinality([_], [1-1099511627776]), representation_error(max_fd_integer)).
err(2, key_just_above_the_small_integers, global_cardinality([_], [268435456-_]), representation_error(max_fd_integer)).
err(2, key_just_below_the_small_integers, global_cardinality([_], [-268435457-_]), representation_error(max_fd_integer)).
err(2, count_just_above_the_small_integers, global_cardinality([_], [1-268435456]), representation_error(max_fd_integer)).
err(2, duplicate_keys, global_cardinality([_], [1-_, 2-_, 1-_]), domain_error(unique_keys, [1-_, 2-_, 1-_])).
err(3, options_not_a_list, global_cardinality([_], [1-_], foo), type_error(list, foo)).
err(3, options_partial, global_cardinality([_], [1-_], [on(dom)|_]), instantiation_error).
err(3, option_unbound, global_cardinality([_], [1-_], [_]), instantiation_error).
err(3, option_not_callable, global_cardinality([_], [1-_], [1]), type_error(callable, 1)).
err(3, unknown_option, global_cardinality([_], [1-_], [foo]), domain_error(global_cardinality_option, foo)).
err(3, bad_consistency, global_cardinality([_], [1-_], [consistency(foo)]),
    domain_error(global_cardinality_option, consistency(foo))).
err(3, unbound_consistency, global_cardinality([_], [1-_], [consistency(_)]), instantiation_error).
err(3, bad_on, global_cardinality([_], [1-_], [on(foo)]), domain_error(global_cardinality_option, on(foo))).
err(3, bad_after_good, global_cardinality([_], [1-_], [on(val), foo]), domain_error(global_cardinality_option, foo)).
err(3, cost_matrix_without_rows, global_cardinality([_], [1-_], [cost(_, [])]),
    domain_error(cost_matrix_rows(1), [])).
err(3, cost_not_a_domain_variable, global_cardinality([_], [1-_], [cost(a, [[1]])]), type_error(integer, a)).
err(3, cost_entry_just_above_the_small_integers, global_cardinality([_], [1-_], [cost(_, [[268435456]])]),
    representation_error(max_fd_integer)).

% Each error names the user's goal and the argument.
test(front_end_errors) :-
        \+ ( err(ArgNo, Name, Goal, Formal),
             \+ catch(( call(Goal), fail ), error(F, context(G, A)), ( variant(F, Formal), variant(G, Goal), A == ArgNo )),
             write(error_case_differs(Name)), nl ),
        catch(global_cardinality(foo, [a]), error(type_error(pair, a), context(global_cardinality(foo, [a]), 2)), true).

% Cost entries at both ends of the small integers are taken (one beyond
% them is the representation error above).
test(cost_entries_at_the_ends_of_the_small_integers) :-
        global_cardinality([X], [1-_], [cost(C, [[268435455]])]), X == 1, C == 268435455,
        global_cardinality([Y], [1-_], [cost(D, [[-268435456]])]), Y == 1, D == -268435456.

% Options that only change the wake-up: the same domains after posting
% and after a narrowing that each of them wakes on.
test(wake_up_options_keep_the_filtering) :-
        \+ ( mem(Opts, [[], [on(dom)], [on(minmax)], [on(val)], [on(min)], [consistency(bounds), on(domain)],
                        [consistency(domain)], [consistency(local), consistency(global)]]),
             \+ ( X in 1..2, Y in 1..2, Z in 1..4, W in 1..4,
                  global_cardinality([X, Y, Z, W], [1-1, 2-1, 3-1, 4-1], Opts),
                  doms([Z, W], [3..4, 3..4]),
                  Z = 4, W == 3 ),
             write(option_case_differs(Opts)), nl ).

% Events that need not come when a variable is fixed (on(min), on(max),
% on(none)) still let the constraint see every fixed variable: labeling
% finds exactly the solutions (regression: with them alone, assignments
% that break the constraint went through).
test(events_that_miss_fixing_still_check_assignments) :-
        \+ ( mem(On, [none, min, max]), mem(Cons, [global, local]), mem(Dir, [up, down]),
             findall(Xs, ( Xs = [_, _, _], domain(Xs, 1, 2),
                           global_cardinality(Xs, [1-1, 2-2], [consistency(Cons), on(On)]),
                           labeling([Dir], Xs) ), Sols),
             msort(Sols, Sorted),
             Sorted \== [[1, 2, 2], [2, 1, 2], [2, 2, 1]],
             write(wrong_solutions(On, Cons, Dir, Sols)), nl ).

% ---- Large instances ----

% 2000 variables over the keys 1..10, each count within 150..250: posts
% and labels first-fail; the counts of the solution are right.
test(two_thousand_variables_labeled) :-
        length(Xs, 2000), domain(Xs, 1, 10),
        keys_counts(1, 10, Vals, Cs), domain(Cs, 150, 250),
        global_cardinality(Xs, Vals),
        labeling([ff], Xs),
        ground(Cs),
        \+ ( mem(K-C, Vals), occurrences(Xs, K, 0, N), N =\= C ).

keys_counts(K, N, [], []) :- K > N, !.
keys_counts(K, N, [K-C|Vals], [C|Cs]) :- K1 is K + 1, keys_counts(K1, N, Vals, Cs).

% 20000 variables over 20000 keys, variable I in {I, I+1} (the last in
% {20000, 1}), every count 1: two solutions; fixing the first variable
% fixes them all.  The network holds the 40000 edges only.
test(many_keys_few_edges) :-
        N = 20000,
        ring(1, N, Xs, Vals),
        global_cardinality(Xs, Vals),
        Xs = [X1|_],
        X1 = 2,
        \+ ( nth(N, Xs, XN), XN =\= 1 ),
        Xs = [_, X2|_], X2 == 3.

ring(I, N, [], []) :- I > N, !.
ring(I, N, [X|Xs], [I-1|Vals]) :-
        J is I mod N + 1,
        (   I < J -> X in I..J ; X in_set [[J|J], [I|I]] ),
        I1 is I + 1,
        ring(I1, N, Xs, Vals).
