% nvalue/2 (module clpfd): N is the number of distinct values of Xs.
%
% Small instances from a fixed table of pseudo-random domains (holes,
% negative values, fixed variables; N free, fixed or a set) against brute
% force: after posting and after narrowings every value some solution
% uses is still there (N's too), labeling finds exactly the solutions with
% N fixed to the count of each, and with N free its upper bound is the
% maximum matching (the most values the variables can take at once).
% Every path of a tree of narrowings, backtracking in and out of retired
% variables and values.  Worked cases, one regression per fault named
% below, entailment, States of other shapes, errors, and many variables.

:- use_module(library(clpfd)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).

nth(1, [X|_], X) :- !.
nth(N, [_|Xs], X) :- N > 1, N1 is N - 1, nth(N1, Xs, X).

dom(X, D) :- ( integer(X) -> D = X ; fd_dom(X, D) ).

doms([], []).
doms([X|Xs], [D|Ds]) :- dom(X, D), doms(Xs, Ds).

has(X, V) :- ( integer(X) -> X =:= V ; fd_set(X, S), fdset_member(V, S) ).

distinct(Vs, C) :- sort(Vs, S), length(S, C).

% ---- Brute force ----

% A solution is Vs-C: one value per domain (lists of integers, ascending)
% and C their distinct count, which NDom (free, or a list) must hold.
% Solutions come in labeling's order (leftmost, ascending).
assign([], []).
assign([D|Ds], [V|Vs]) :- mem(V, D), assign(Ds, Vs).

solutions(Doms, NDom, Sols) :-
        findall(Vs-C, ( assign(Doms, Vs), distinct(Vs, C), n_allows(NDom, C) ), Sols).

n_allows(free, _).
n_allows(L, C) :- L \== free, mem(C, L), !.

% Every value that some solution gives a variable, or N, is still in its
% domain.
sound(Xs, N, Sols) :-
        \+ ( mem(Vs-C, Sols), \+ ( has(N, C), all_have(Xs, Vs) ) ).

all_have([], []).
all_have([X|Xs], [V|Vs]) :- has(X, V), all_have(Xs, Vs).

% The largest number of distinct values the domains allow.
most_values(Doms, M) :-
        findall(C, ( assign(Doms, Vs), distinct(Vs, C) ), Cs),
        max_list(Cs, 0, M).

max_list([], M, M).
max_list([X|Xs], M0, M) :- ( X > M0 -> max_list(Xs, X, M) ; max_list(Xs, M0, M) ).

% ---- Instances ----

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, N, V, S) :- next(S0, S), V is (S >> 8) mod N.

% A domain within -2..3 (a random non-empty subset), or now and then a
% single value.
random_dom(S0, D, S) :-
        pick(S0, 6, K, S1), pick(S1, 63, M, S2),
        (   K =:= 0 -> pick(S2, 6, V0, S), V is V0 - 2, D = [V]
        ;   S = S2, Mask is M + 1, mask_values(Mask, -2, D)
        ).

mask_values(0, _, []) :- !.
mask_values(M, V, Vs) :-
        V1 is V + 1, M1 is M >> 1,
        (   M /\ 1 =:= 1 -> Vs = [V|Vs1] ; Vs = Vs1 ),
        mask_values(M1, V1, Vs1).

random_doms(0, S, [], S) :- !.
random_doms(K, S0, [D|Ds], S) :- random_dom(S0, D, S1), K1 is K - 1, random_doms(K1, S1, Ds, S).

% N: free, one value of 0..5, or a subset of 0..5.
random_ndom(S0, NDom, S) :-
        pick(S0, 5, K, S1),
        (   K < 2 -> NDom = free, S = S1
        ;   K =:= 2 -> pick(S1, 6, V, S), NDom = [V]
        ;   pick(S1, 63, M, S), Mask is M + 1, mask_values(Mask, 0, NDom)
        ).

% Instance Seed: 1 to 5 variables (mostly 3 or 4), their domains, N's.
instance(Seed, Doms, NDom) :-
        S0 is Seed * 7919 + 17,
        pick(S0, 8, K0, S1), K is K0 + 1,
        arg(K, f(1, 2, 3, 3, 4, 4, 5, 2), NV),
        random_doms(NV, S1, Doms, S2),
        random_ndom(S2, NDom, _).

make([], []).
make([D|Ds], [X|Xs]) :- ( D = [V] -> X = V ; list_to_fdset(D, S), X in_set S ), make(Ds, Xs).

make_n(free, _).
make_n(L, N) :- L \== free, list_to_fdset(L, S), N in_set S.

post(Doms, NDom, Xs, N) :- make(Doms, Xs), make_n(NDom, N), nvalue(N, Xs).

% ---- Against brute force ----

% After posting: sound (failing only without solutions); labeling finds
% the solutions, each with N fixed to its count; with N free, N's upper
% bound is the most values the domains allow.
check_instance(Seed) :-
        instance(Seed, Doms, NDom),
        check_doms(Seed, Doms, NDom).

check_doms(Seed, Doms, NDom) :-
        solutions(Doms, NDom, Sols),
        (   post(Doms, NDom, Xs, N) ->
            (   sound(Xs, N, Sols) -> true
            ;   doms(Xs, Ds), dom(N, DN), write(unsound_after_posting(Seed, Doms, NDom, DN, Ds)), nl, fail
            ),
            findall(Xs-N, labeling([], Xs), Found),
            (   Found == Sols -> true
            ;   write(labeling_differs(Seed, Doms, NDom, Found, Sols)), nl, fail
            ),
            (   NDom == free ->
                most_values(Doms, M), fd_max(N, Max),
                (   Max =:= M -> true
                ;   write(upper_bound_differs(Seed, Doms, Max, M)), nl, fail
                )
            ;   true
            )
        ;   Sols == [] -> true
        ;   write(fails_with_solutions(Seed, Doms, NDom)), nl, fail
        ).

test(sound_and_exact_on_assignments_against_brute_force) :-
        \+ ( between(1, 400, Seed), \+ check_instance(Seed) ).

% Narrowings: step(J, How, V): variable J (0 for N) loses V (How 0) or
% takes it when it can (How 1).
random_steps(0, _, S, [], S) :- !.
random_steps(K, NV, S0, [step(J, How, V)|Steps], S) :-
        NV1 is NV + 1,
        pick(S0, NV1, J, S1),
        pick(S1, 6, V0, S2), V is V0 - 2,
        pick(S2, 3, How0, S3), How is min(How0, 1),
        K1 is K - 1,
        random_steps(K1, NV, S3, Steps, S).

target(0, _, N, N) :- !.
target(J, Xs, _, X) :- nth(J, Xs, X).

narrow(0, X, V) :- X #\= V.
narrow(1, X, V) :- ( has(X, V) -> X = V ; true ).

holds(step(J, 0, V), Vs-C) :- ( J =:= 0 -> C =\= V ; nth(J, Vs, W), W =\= V ).

% step(J, 1, V) fixes only when V is still there: the brute force keeps
% the solutions whose value is V then, and all of them otherwise.
keep(Sols, step(J, 1, V), X, Kept) :- !,
        (   has(X, V) -> filter(Sols, J, V, Kept) ; Kept = Sols ).
keep(Sols, Step, _, Kept) :- keep_holding(Sols, Step, Kept).

keep_holding([], _, []).
keep_holding([S|Ss], Step, Ks) :- ( holds(Step, S) -> Ks = [S|Ks1] ; Ks = Ks1 ), keep_holding(Ss, Step, Ks1).

filter([], _, _, []).
filter([Vs-C|Ss], J, V, Ks) :-
        ( J =:= 0 -> W = C ; nth(J, Vs, W) ),
        ( W =:= V -> Ks = [Vs-C|Ks1] ; Ks = Ks1 ),
        filter(Ss, J, V, Ks1).

% Each step in turn: sound after it, or failing only without solutions.
run_steps([], _, _, _, _).
run_steps([Step|Steps], Xs, N, Sols, Seed) :-
        Step = step(J, How, V),
        target(J, Xs, N, X),
        keep(Sols, Step, X, Kept),
        (   narrow(How, X, V) ->
            (   sound(Xs, N, Kept) -> run_steps(Steps, Xs, N, Kept, Seed)
            ;   write(unsound_after_steps(Seed, Step)), nl, fail
            )
        ;   Kept == [] -> true
        ;   write(step_fails_with_solutions(Seed, Step)), nl, fail
        ).

test(sound_after_narrowings) :-
        \+ ( between(1, 300, Seed),
             instance(Seed, Doms, NDom),
             length(Doms, NV),
             S0 is Seed * 4001 + 3,
             random_steps(5, NV, S0, Steps, _),
             solutions(Doms, NDom, Sols),
             \+ ( post(Doms, NDom, Xs, N) -> run_steps(Steps, Xs, N, Sols, Seed) ; Sols == [] ) ).

% ---- A tree of narrowings ----

% walk(+Xs, +N, +Steps, +Cands): labeling gives exactly the brute-force
% solutions left; each step is taken (and the walk goes on below it) and,
% after backtracking over it, skipped: the constraint runs incrementally
% inside a branch and from older States after each backtrack.
walk(Xs, N, Steps, Cands, Path) :-
        findall(Xs-N, labeling([], Xs), Sols),
        (   Sols == Cands -> true
        ;   write(walk_differs(Path, Sols, Cands)), nl, fail
        ),
        walk_on(Steps, Xs, N, Cands, Path).

walk_on([], _, _, _, _).
walk_on([S|Ss], Xs, N, Cands, Path) :-
        S = step(J, How, V),
        target(J, Xs, N, X),
        keep(Cands, S, X, Cands1),
        \+ \+ (   narrow(How, X, V) -> walk(Xs, N, Ss, Cands1, [S|Path])
              ;   Cands1 == [] -> true
              ;   write(walk_step_failed([S|Path], Cands1)), nl, fail
              ),
        walk_on(Ss, Xs, N, Cands, Path).

test(every_path_of_a_tree_of_narrowings) :-
        \+ ( between(1, 40, Seed0),
             Seed is Seed0 * 7 + 1000,
             instance(Seed, Doms, NDom),
             length(Doms, NV),
             S0 is Seed * 3001 + 5,
             random_steps(4, NV, S0, Steps, _),
             solutions(Doms, NDom, Sols),
             \+ ( post(Doms, NDom, Xs, N) -> walk(Xs, N, Steps, Sols, [seed(Seed)]) ; Sols == [] ) ).

% ---- Worked cases ----

nv_case(three_fixed_two_values, [N], nvalue(N, [1, 1, 2])).
nv_case(disjoint_domains_two_values, [N, X, Y], ( X in 1..2, Y in 3..4, nvalue(N, [X, Y]) )).
nv_case(one_value_for_two_overlapping, [X, Y], ( X in 1..2, Y in 2..3, nvalue(1, [X, Y]) )).
nv_case(one_value_for_two_disjoint, [X, Y], ( X in 1..2, Y in 3..4, nvalue(1, [X, Y]) )).
nv_case(three_values_from_two, [X, Y, Z], ( domain([X, Y, Z], 1, 2), nvalue(3, [X, Y, Z]) )).
% Domains with holes, pairwise disjoint though their intervals overlap:
% the independent set finds three where the intervals find two.
nv_case(independent_set_beats_intervals, [N], ( X in {1, 5}, Y in {2, 3}, Z in {4, 6}, nvalue(N, [X, Y, Z]) )).
% A fixed value takes in the others when N allows no second value.
nv_case(one_fixed_value_takes_the_others, [Y, Z], ( Y in 1..3, Z in 0..5, nvalue(1, [2, Y, Z]) )).
% N at the matching's size: every variable a value of its own.
nv_case(n_at_the_matching, [X, Y, Z], ( X in 1..2, Y in 1..2, Z in 1..4, nvalue(3, [X, Y, Z]) )).
% Two components of the matching's graph: the values 1 and 2 are all X and
% Y can take, so the edges from Z and W to 2 lie in no maximum matching.
nv_case(two_components_at_the_matching, [X, Y, Z, W],
        ( domain([X, Y], 1, 2), domain([Z, W], 2, 4), nvalue(4, [X, Y, Z, W]) )).
% N between the bounds: nothing to prune.
nv_case(n_between_the_bounds, [N, X, Y, Z], ( domain([X, Y, Z], 1, 4), N in {0, 2}, nvalue(N, [X, Y, Z]) )).
nv_case(no_variables, [N], nvalue(N, [])).
nv_case(no_variables_n_positive, [], nvalue(1, [])).
% N among Xs, a variable twice.
nv_case(n_among_the_variables, [N, X], ( X in 1..3, N in 0..5, nvalue(N, [N, X]), N #\= 1 )).
nv_case(one_variable_twice, [N, X], ( X in 1..3, Y in 1..3, nvalue(N, [X, Y, X]), Y = 2, N #= 1 )).

expect(nvalue_worked_cases, Name-R,
       ( nv_case(Name, Vars, Goal), ( call(Goal) -> doms(Vars, R) ; R = fails ) ),
       [three_fixed_two_values-[2],
        disjoint_domains_two_values-[2, 1..2, 3..4],
        one_value_for_two_overlapping-[2, 2],
        one_value_for_two_disjoint-fails,
        three_values_from_two-fails,
        independent_set_beats_intervals-[3],
        one_fixed_value_takes_the_others-[2, 2],
        n_at_the_matching-[1..2, 1..2, 3..4],
        two_components_at_the_matching-[1..2, 1..2, 3..4, 3..4],
        n_between_the_bounds-[2, 1..4, 1..4, 1..4],
        no_variables-[0],
        no_variables_n_positive-fails,
        n_among_the_variables-[2, {1}\/{3}],
        one_variable_twice-[1, 2]]).

% ---- Regressions ----

% The matching counts only matched variables.  Kernel {X1}; X2, X3 (four
% values) and X4, X5 (six) are not in it.  Taking first free values in the
% order X4, X5, X2, X3 leaves X3 without one although a matching of all
% five exists; counting X3 anyway, or pruning from that matching at N = 5,
% loses values of solutions (X4 = 2 with X2, X3 in {3, 4}, say).  In
% every order of the list, the domains at N = 5 are exactly the values of
% the solutions.
test(matching_counts_only_matched_variables) :-
        Doms = [[1], [1, 2, 3, 4], [1, 2, 3, 4], [2, 3, 4, 10, 11, 12], [2, 3, 4, 10, 11, 12]],
        \+ ( mem(Order, [[1, 2, 3, 4, 5], [4, 5, 2, 3, 1], [5, 3, 4, 2, 1], [2, 4, 1, 5, 3]]),
             pick_order(Order, Doms, Ds),
             solutions(Ds, [5], Sols),
             projections(Ds, Sols, Expected),
             \+ ( make(Ds, Xs), nvalue(5, Xs), doms(Xs, Got), Got == Expected ),
             write(matching_case_differs(Order)), nl ).

pick_order([], _, []).
pick_order([I|Is], Doms, [D|Ds]) :- nth(I, Doms, D), pick_order(Is, Doms, Ds).

% The domain of each variable over the solutions, as doms/2 writes it.
projections(Doms, Sols, Ds) :-
        length(Doms, NV),
        findall(D, ( between(1, NV, J),
                     findall(V, ( mem(Vs-_, Sols), nth(J, Vs, V) ), Vs0),
                     sort(Vs0, Values), values_dom(Values, D) ),
                Ds).

values_dom([V], V) :- !.
values_dom(Values, D) :- list_to_fdset(Values, S), X in_set S, fd_dom(X, D).

% N fixed at the ordered intervals' bound where the greedy independent
% set (smallest degree first) comes out one short: the intervals' pruning
% (a group's new value lies between the largest first value of its
% members no later group covers and its smallest last value) against
% brute force, in both list orders.
test(ordered_intervals_beyond_the_independent_set) :-
        \+ ( mem(Doms, [[[1, 2, 3, 4], [5, 6], [3, 4, 5], [7, 8], [2, 4], [4, 5, 7], [6, 8]],
                        [[2, 5, 6], [4, 7, 8], [8, 9], [6, 7], [2, 3, 4], [8, 9], [7, 8], [7, 8]],
                        [[7, 9], [6, 7, 8], [4, 5], [7, 8, 9], [1, 2, 4], [3, 6, 7], [5, 6, 7], [2, 3]],
                        [[6, 7], [3, 4], [6, 7, 9], [7, 8], [5, 6], [4, 6, 7], [2, 3, 5]]]),
             ( Ds = Doms ; reverse(Doms, Ds) ),
             \+ check_doms(ordered_intervals, Ds, [3]) ).

reverse(Xs, Ys) :- reverse(Xs, [], Ys).
reverse([], Ys, Ys).
reverse([X|Xs], Acc, Ys) :- reverse(Xs, [X|Acc], Ys).

% With N free its upper bound is the maximum matching, also when the
% greedy start takes values that an augmenting path must move.
test(upper_bound_is_the_maximum_matching) :-
        \+ ( mem(Doms-M, [[[1, 2], [1], [2, 3], [3, 4]]-4,
                          [[1, 2, 3], [1], [1], [2]]-3,
                          [[5, 6, 7, 8, 9], [1, 2], [1, 2], [1, 2], [1, 2]]-3,
                          [[1, 2], [2, 3], [3, 1], [1, 2, 3]]-3]),
             \+ ( make(Doms, Xs), nvalue(N, Xs), fd_max(N, M) ),
             write(upper_bound_case_differs(Doms)), nl ).

% Entailment: once every variable is fixed, N is their count and the
% constraint is gone.
test(entailment_fixes_n_to_the_count) :-
        fd_statistics(entailments, _),
        Xs = [A, B, C], domain(Xs, 1, 3), nvalue(N, Xs),
        fd_statistics(entailments, 0),
        A = 2, B = 3,
        fd_statistics(entailments, 0), dom(N, 2..3),
        C = 2,
        N == 2,
        fd_statistics(entailments, E), E >= 1.

% Backtracking into older States: variables and values retired in one
% branch are active again in the next, with their edges back.
test(backtracking_restores_retired_variables_and_values) :-
        Xs = [A, B, C, D], domain(Xs, 1, 4), N in 1..4, nvalue(N, Xs),
        \+ \+ ( A = 1, B = 1, C = 2, doms([N, D], [2..3, 1..4]),
                N = 2, doms([D], [1..2]) ),
        doms([N|Xs], [1..4, 1..4, 1..4, 1..4, 1..4]),
        \+ \+ ( N = 1, A = 3, doms(Xs, [3, 3, 3, 3]) ),
        \+ \+ ( N = 4, A = 4, B = 3, doms([C, D], [1..2, 1..2]),
                \+ \+ ( C = 2, D == 1 ),
                C = 1, D == 2 ),
        \+ \+ ( A = 4, N = 1, doms(Xs, [4, 4, 4, 4]) ),
        doms([N|Xs], [1..4, 1..4, 1..4, 1..4, 1..4]).

% States of other shapes posted through fd_global/3 fail.
test(states_of_other_shapes_fail) :-
        X in 1..3,
        clpfd:dvar_list_susp([X], Pairs, dom, t, 1, _, []),
        clpfd:arg_attribute(N, NA, t, 1),
        \+ ( mem(S, [f(foo, Pairs, 0, 0, _, 0),
                     f(N-NA, foo, 0, 0, _, 0),
                     f(N-NA, [x], 0, 0, _, 0),
                     f(N-NA, [X-foo], 0, 0, _, 0),
                     f(N-NA, Pairs, a, 0, _, 0),
                     f(N-NA, Pairs, 0, 0, 0),
                     f(a-NA, Pairs, 0, 0, _, 0)]),
             catch(fd_global(nvalue(N, [X]), S, []), _, fail),
             write(accepted(S)), nl ),
        fd_dom(X, 1..3).

% ---- Errors ----

test(nvalue_errors) :-
        \+ ( mem(N-Xs-Formal-ArgNo,
                 [_-foo-type_error(list, foo)-2,
                  _-[a]-type_error(integer, a)-2,
                  _-[1.5]-type_error(integer, 1.5)-2,
                  _-[_|_]-instantiation_error-2,
                  _-_-instantiation_error-2,
                  _-[1, _]-instantiation_error-2,
                  a-[1]-type_error(integer, a)-1,
                  1.5-[1]-type_error(integer, 1.5)-1,
                  f(_)-[1]-type_error(integer, f(_))-1]),
             \+ catch(nvalue(N, Xs), error(Formal, context(nvalue(_, _), ArgNo)), true),
             write(error_case_differs(N, Xs)), nl ),
        X in 1..sup,
        catch(nvalue(_, [1, X]), error(instantiation_error, context(nvalue(_, [1, X]), 2)), true).

% ---- Many variables ----

% 2000 variables post and label: N between 3 and 4 ends with 4 values
% once four are fixed, every later variable taking one of them.
test(two_thousand_variables_post_and_label) :-
        length(Xs, 2000), domain(Xs, 1, 20), N in 3..4,
        nvalue(N, Xs),
        Xs = [A, B, C, D|_], A = 1, B = 5, C = 9, D = 13,
        N == 4,
        last(Xs, L), fd_dom(L, {1}\/{5}\/{9}\/{13}),
        labeling([], Xs),
        distinct(Xs, 4).

% 1500 variables in three blocks over {1, 2}, {3, 4} and {5, 6}: too many
% list steps for the degrees, so the independent set is taken in value
% order.  At N = 3 a value fixed in a block takes the whole block, and the
% other blocks keep both values.
test(independent_set_in_value_order) :-
        length(As, 500), length(Bs, 500), length(Cs, 500),
        domain(As, 1, 2), domain(Bs, 3, 4), domain(Cs, 5, 6),
        append(As, Bs, ABs), append(ABs, Cs, Xs),
        nvalue(N, Xs), fd_dom(N, 3..6),
        N = 3,
        As = [1|_], last(As, A), A == 1,
        last(Bs, B), fd_dom(B, 3..4), last(Cs, C), fd_dom(C, 5..6),
        Cs = [_, 6|_], C == 6, fd_dom(B, 3..4),
        labeling([], Bs), distinct(Xs, 3).

% Domains of a million values each: no graph (it would hold three million
% edges); N is bounded by the fixed variables' values, and at their count
% the others take one of them.  An infinite domain (through fd_global/3;
% the front end refuses it) likewise.
test(wide_domains_without_a_graph) :-
        Xs = [X, Y, Z], domain(Xs, 1, 1000000), nvalue(N, Xs),
        fd_dom(N, 1..3),
        \+ \+ ( N = 1, X = 5, Xs == [5, 5, 5] ),
        \+ \+ ( X = 1, Y = 1, fd_dom(N, 1..2), Z = 2, N == 2 ),
        \+ \+ ( X = 1, Y = 2, N = 2, fd_dom(Z, 1..2), \+ Z = 3 ),
        \+ \+ ( X = 1, Y = 2, Z = 3, N == 3 ),
        U in 1..sup, V in 1..9,
        clpfd:dvar_list_susp([U, V], Pairs, dom, t, 1, Susp, [minmax(M)]),
        clpfd:arg_attribute(M, MA, t, 1),
        fd_global(nvalue(M, [U, V]), f(M-MA, Pairs, 0, 0, _, 0), Susp),
        fd_dom(M, 1..2),
        \+ \+ ( M = 1, V = 4, U == 4 ),
        U = 7, V = 7, M == 1.

last([X], X) :- !.
last([_|Xs], X) :- last(Xs, X).

% 50000 variables (a byte per pair of them would be 2.5 GB): one fixed
% value and N = 1 take every other variable.
test(fifty_thousand_variables) :-
        length(Xs, 50000), domain(Xs, 1, 3),
        nvalue(N, Xs), fd_dom(N, 1..3),
        N = 1,
        Xs = [X|_], X = 2,
        last(Xs, L), L == 2.
