% all_different/1,2 by value elimination, circuit/1 and pairing/2 (module
% clpfd; pairing/2 has no front end and is posted directly).
%
% all_different against its decomposition into pairwise #\= (which
% propagates exactly the values of fixed variables) on random small
% instances: domains after posting, after each of two series of
% narrowings made one after the other with backtracking in between, after
% undoing them, and the solutions; worked cases; the Dropped count of the
% State inside and after \+ \+; entailment.  circuit posted alone (only
% its own reasoning) and through circuit/1; pairing posted alone: their
% solutions against brute force (Hamiltonian cycles, inverse
% permutations) under several labeling orders, and along every path of a
% tree of narrowings that backtracks into and out of the chains; worked
% cases; values outside 1..n and States of other shapes posted through
% fd_global/3.  The front end's options and errors.

:- use_module(library(clpfd)).
:- include('shared/fd_test_lists.pl').

between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).

range(L, H, []) :- L > H, !.
range(L, H, [L|Xs]) :- L1 is L + 1, range(L1, H, Xs).

% ---- Posting directly, as the front end does, keeping the item ----

% val(X) suspensions and X-Attribute pairs of Xs.
pairs(Xs, Pairs, Susp, Tail) :- clpfd:dvar_list_susp(Xs, Pairs, val, post(Xs), 1, Susp, Tail).

post_all_different(Xs, Global) :-
        pairs(Xs, Pairs, Susp, []),
        clpfd:fd_global_internal(all_different(Xs), state(Pairs, 0, _, 0), Susp, Global, true, 0x20).

% circuit alone: Xs in 1..N, no node its own successor (what circuit/1
% posts besides), and the native circuit without all_different or
% all_distinct beside it.
circuit_alone(Xs) :-
        length(Xs, N), domain(Xs, 1, N), no_self(Xs, 1),
        pairs(Xs, Pairs, Susp, []),
        clpfd:fd_global_internal(circuit(Xs), state(Pairs, 0, _, 0), Susp, _, true, 0x20).

no_self([], _).
no_self([X|Xs], I) :- X #\= I, I1 is I + 1, no_self(Xs, I1).

% pairing alone, Xs and Ys in 1..N first.
pairing(Xs, Ys) :- pairing(Xs, Ys, _).
pairing(Xs, Ys, Global) :-
        length(Xs, N), length(Ys, N), domain(Xs, 1, N), domain(Ys, 1, N),
        pairs(Xs, XPairs, Susp, Susp1), pairs(Ys, YPairs, Susp1, []),
        clpfd:fd_global_internal(pairing(Xs, Ys), state(XPairs, YPairs, 0, _, 0), Susp, Global, true, 0x20).

% The current State of a posted item, and its Dropped count.
state(Global, S) :- arg(1, Global, M), get_mutable(S, M).
dropped(Global, D) :- state(Global, S), functor(S, _, A), I is A - 2, arg(I, S, D).

% ---- Random numbers ----

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, N, V, S) :- next(S0, S), V is (S >> 8) mod N.

% ==== all_different ====

% A domain within -2..3 with holes (a random non-empty subset), or now
% and then an integer.
random_dom(S0, D, S) :-
        pick(S0, 5, K, S1), pick(S1, 63, M, S2),
        (   K =:= 0 -> pick(S2, 6, V, S), D is V - 2
        ;   S = S2, Mask is M + 1, mask_values(Mask, -2, Vs), list_to_fdset(Vs, D)
        ).

mask_values(0, _, []) :- !.
mask_values(M, V, Vs) :-
        V1 is V + 1, M1 is M >> 1,
        (   M /\ 1 =:= 1 -> Vs = [V|Vs1] ; Vs = Vs1 ),
        mask_values(M1, V1, Vs1).

random_doms(0, S, [], S) :- !.
random_doms(N, S0, [D|Ds], S) :- random_dom(S0, D, S1), N1 is N - 1, random_doms(N1, S1, Ds, S).

make([], []).
make([D|Ds], [X|Xs]) :- ( integer(D) -> X = D ; X in_set D ), make(Ds, Xs).

% Narrowings: step(How, J, V): variable J loses V (How 0) or takes it when
% it can (How 1).
random_steps(0, _, S, [], S) :- !.
random_steps(K, N, S0, [step(How, J, V)|Steps], S) :-
        pick(S0, N, J0, S1), J is J0 + 1,
        pick(S1, 6, V0, S2), V is V0 - 2,
        pick(S2, 2, How, S3),
        K1 is K - 1,
        random_steps(K1, N, S3, Steps, S).

% The domains after each step; a failing step ends the trace with fail.
apply_steps([], Xs, [end(Ds)]) :- doms(Xs, Ds).
apply_steps([step(How, J, V)|Steps], Xs, [Ds|Trace]) :-
        nth(J, Xs, X),
        (   narrow(How, X, V) -> doms(Xs, Ds), apply_steps(Steps, Xs, Trace)
        ;   Ds = fail, Trace = []
        ).

narrow(0, X, V) :- X #\= V.
narrow(1, X, V) :- ( integer(X) -> true ; fd_set(X, S), fdset_member(V, S) -> X = V ; true ).

pairwise([]).
pairwise([X|Xs]) :- differ(Xs, X), pairwise(Xs).

differ([], _).
differ([Y|Ys], X) :- X #\= Y, differ(Ys, X).

post(all_different, Xs) :- all_different(Xs).
post(pairwise, Xs) :- pairwise(Xs).

% run(+Kind, +Doms, +Steps1, +Steps2, -Result): the domains after posting,
% the traces of two series of steps (the second made after the first was
% undone), the domains once both are undone, and every solution.
run(Kind, Doms, Steps1, Steps2, r(Posted, Trace1, Trace2, Undone, Sols)) :-
        make(Doms, Xs),
        (   post(Kind, Xs) ->
            doms(Xs, Posted),
            findall(T, apply_steps(Steps1, Xs, T), [Trace1]),
            findall(T, apply_steps(Steps2, Xs, T), [Trace2]),
            doms(Xs, Undone),
            findall(Xs, labeling([], Xs), Sols)
        ;   Posted = fails, Trace1 = [], Trace2 = [], Undone = [], Sols = []
        ).

test(all_different_as_pairwise_disequalities) :-
        findall(Seed-Doms-Steps1-Steps2,
                ( between(1, 300, Seed),
                  S0 is Seed * 7919,
                  pick(S0, 4, N0, S1), N is N0 + 2,
                  random_doms(N, S1, Doms, S2),
                  random_steps(4, N, S2, Steps1, S3),
                  random_steps(4, N, S3, Steps2, _) ),
                Cases),
        \+ ( mem(Seed-Doms-Steps1-Steps2, Cases),
             run(all_different, Doms, Steps1, Steps2, A),
             run(pairwise, Doms, Steps1, Steps2, B),
             A \== B,
             write(differs(Seed, Doms, Steps1, Steps2)), nl,
             write(all_different(A)), nl, write(pairwise(B)), nl ).

% Worked cases: the domains after posting (Vars listed), or fails.
ad_case(one_fixed_value_leaves_the_others, [X, Y, Z],
        ( domain([X, Y, Z], 1, 3), X = 1, all_different([X, Y, Z]) )).
ad_case(fixed_values_leave_holes, [X, Y],
        ( X in 1..9, Y in {2, 4, 6}, all_different([X, 4, Y, 7]) )).
ad_case(values_at_both_ends_of_the_small_integers, [X],
        ( X in -268435456..268435455, all_different([268435455, X, 0, -268435456]) )).
ad_case(two_equal_values_at_posting, [],
        ( all_different([1, _, 1]) )).
ad_case(two_equal_values_fixed_by_one_binding, [X, Y, Z],
        ( domain([X, Y, Z], 1, 3), all_different([X, Y, Z]), f(X, Y) = f(2, 2) )).
ad_case(one_variable_twice_then_fixed, [X],
        ( X in 1..3, all_different([X, X]), X = 1 )).
% Several variables fixed by one binding, their values taken together.
ad_case(two_fixed_by_one_binding, [X, Y],
        ( domain([X, Y, Z, W], 1, 4), all_different([X, Y, Z, W]), f(Z, W) = f(1, 3) )).
ad_case(two_fixed_leave_one_no_value, [X],
        ( X in {1, 3}, domain([Y, Z], 1, 5), all_different([X, Y, Z]), f(Y, Z) = f(3, 1) )).
ad_case(two_fixed_leave_one_variable_twice, [X],
        ( X in 1..5, all_different([X, Y, X, Z]), f(Y, Z) = f(2, 4) )).
ad_case(two_fixed_fix_a_third_whose_value_goes_next, [X, Y],
        ( X in 1..3, Y in {3, 4}, all_different([X, Y, Z, W]), f(Z, W) = f(1, 2) )).
ad_case(nine_fixed_by_one_binding, [X],
        ( length(Vs, 9), X in 0..10, all_different([X|Vs]), Vs = [1, 2, 3, 4, 5, 6, 7, 8, 9] )).
% Regressions: values that the constraint's own pruning fixes are taken
% from the others by its next run.
ad_case(own_pruning_fixes_two_to_one_value, [Y, Z],
        ( Y in 1..2, Z in 1..2, all_different([1, Y, Z]) )).
ad_case(own_pruning_fixes_a_chain, [Y, Z, W],
        ( Y in 1..2, Z in 2..3, W in 3..5, all_different([1, Y, Z, W]) )).
ad_case(own_pruning_fixes_one_later, [X, Y, Z],
        ( X in 1..3, Y in 2..3, Z in {2, 3, 5}, all_different([X, Y, Z]), X = 2 )).

expect(all_different_worked_cases, Name-R,
       ( ad_case(Name, Vars, Goal), ( call(Goal) -> doms(Vars, R) ; R = fails ) ),
       [one_fixed_value_leaves_the_others-[1, 2..3, 2..3],
        fixed_values_leave_holes-[(1..3)\/(5..6)\/(8..9), {2}\/{6}],
        values_at_both_ends_of_the_small_integers-[(-268435455 .. -1)\/(1..268435454)],
        two_equal_values_at_posting-fails,
        two_equal_values_fixed_by_one_binding-fails,
        one_variable_twice_then_fixed-fails,
        two_fixed_by_one_binding-[{2}\/{4}, {2}\/{4}],
        two_fixed_leave_one_no_value-fails,
        two_fixed_leave_one_variable_twice-[{1}\/{3}\/{5}],
        two_fixed_fix_a_third_whose_value_goes_next-[3, 4],
        nine_fixed_by_one_binding-[{0}\/{10}],
        own_pruning_fixes_two_to_one_value-fails,
        own_pruning_fixes_a_chain-[2, 3, 4..5],
        own_pruning_fixes_one_later-[2, 3, 5]]).

% Dropped counts the variables fixed and retired; backtracking gives the
% older count and the older domains back, and a different branch then
% retires other variables.
test(all_different_dropped_and_backtracking) :-
        Xs = [A, B, C, D, E], domain(Xs, 1, 5),
        post_all_different(Xs, G),
        dropped(G, 0),
        \+ \+ ( A = 1, dropped(G, 1), doms([B, C, D, E], [2..5, 2..5, 2..5, 2..5]),
                f(C, E) = f(3, 5), dropped(G, 3), doms([B, D], [{2}\/{4}, {2}\/{4}]),
                B = 2, D == 4, state(G, S), S = state([], _, _, _) ),
        dropped(G, 0), doms(Xs, [1..5, 1..5, 1..5, 1..5, 1..5]),
        \+ \+ ( E = 1, dropped(G, 1), doms([A, B, C, D], [2..5, 2..5, 2..5, 2..5]),
                \+ \+ ( C = 2, dropped(G, 2), doms([A, B, D], [3..5, 3..5, 3..5]) ),
                dropped(G, 1), doms([A, B, C, D], [2..5, 2..5, 2..5, 2..5]),
                A = 2, dropped(G, 2), doms([B, C, D], [3..5, 3..5, 3..5]) ),
        dropped(G, 0), doms(Xs, [1..5, 1..5, 1..5, 1..5, 1..5]).

% Entailed once every variable is fixed (at posting too); no block for [].
test(all_different_entailment) :-
        fd_statistics(entailments, _),
        all_different([3, 1, 2]),
        fd_statistics(entailments, 1),
        domain([X, Y, Z], 1, 3),
        all_different([X, Y, Z]),
        fd_statistics(entailments, 0),
        X = 1, Y = 2,
        Z == 3,
        fd_statistics(entailments, 1).
test(empty_lists_entailed_without_a_block) :-
        fd_statistics(entailments, _),
        \+ \+ ( clpfd:fd_global_internal(all_different([]), state([], 0, H1, 0), [], _, true, 0x20), var(H1) ),
        \+ \+ ( clpfd:fd_global_internal(circuit([]), state([], 0, H2, 0), [], _, true, 0x20), var(H2) ),
        \+ \+ ( clpfd:fd_global_internal(pairing([], []), state([], [], 0, H3, 0), [], _, true, 0x20), var(H3) ),
        fd_statistics(entailments, 3),
        all_different([]), circuit([]).

% ==== circuit and pairing against brute force ====

perm([], []).
perm(L, [X|P]) :- sel(X, L, R), perm(R, P).

sel(X, [X|T], T).
sel(X, [H|T], [H|R]) :- sel(X, T, R).

% The successor lists of 1..N forming one cycle through every node, no
% node its own successor (so a single node has none), ascending.
hamiltonian(N, Xs) :-
        range(1, N, Ns), perm(Ns, Xs), no_fixed_point(Xs, 1), one_cycle(Xs, 1, N).

no_fixed_point([], _).
no_fixed_point([X|Xs], I) :- X =\= I, I1 is I + 1, no_fixed_point(Xs, I1).

% From node 1, back at 1 after exactly N steps.
one_cycle(Xs, Node, Left) :-
        nth(Node, Xs, Next), Left1 is Left - 1,
        (   Left1 =:= 0 -> Next =:= 1 ; Next =\= 1, one_cycle(Xs, Next, Left1) ).

% Inverse permutations of 1..N as Xs followed by Ys, ascending.
inverse_pair(N, XYs) :-
        range(1, N, Ns), perm(Ns, Xs), length(Ys, N), inverse(Xs, 1, Ys), append(Xs, Ys, XYs).

inverse([], _, _).
inverse([X|Xs], I, Ys) :- nth(X, Ys, I), I1 is I + 1, inverse(Xs, I1, Ys).

% The solutions of Vars under labeling Order: by variable order
% (leftmost or ff) and value order (up or down); sorted.
solutions(Order, Vars, Sols) :-
        (   Order == reversed -> rev(Vars, Ls), Opts = [] ; Ls = Vars, Opts = Order ),
        findall(Vars, labeling(Opts, Ls), Sols0),
        msort(Sols0, Sols).

orders([[], [ff], [down], reversed]).

% Every solution of circuit alone for n = 1..6, in every order, is a
% Hamiltonian cycle and every Hamiltonian cycle is one.
test(circuit_solutions_are_the_hamiltonian_cycles) :-
        orders(Orders),
        \+ ( between(1, 6, N), mem(Order, Orders),
             findall(H, hamiltonian(N, H), Hs),
             length(Xs, N),
             \+ ( ( circuit_alone(Xs) -> solutions(Order, Xs, Sols) ; Sols = [] ), Sols == Hs ),
             write(circuit_differs(N, Order)), nl ).

test(pairing_solutions_are_the_inverse_permutations) :-
        orders(Orders),
        \+ ( between(1, 5, N), mem(Order, Orders),
             findall(P, inverse_pair(N, P), Ps),
             length(Xs, N), length(Ys, N), append(Xs, Ys, XYs),
             \+ ( pairing(Xs, Ys), solutions(Order, XYs, Sols), Sols == Ps ),
             write(pairing_differs(N, Order)), nl ).

% ---- A tree of narrowings ----

% walk(+Vars, +Steps, +Cands): Cands are the brute-force solutions
% consistent with the steps taken so far (ascending); labeling Vars must
% give exactly them.  Each step is then taken (and the walk goes on
% below it) and, after backtracking over it, skipped (and the walk goes
% on with the steps after it): every path of the tree is taken, so the
% constraint is woken in and backtracked out of every combination of
% fixed variables.  A step that fails must leave no candidate.
walk(Vars, Steps, Cands, Path) :-
        findall(Vars, labeling([], Vars), Sols),
        (   Sols == Cands -> true
        ;   write(walk_differs(Path, Sols, Cands)), nl, fail
        ),
        walk_on(Steps, Vars, Cands, Path).

walk_on([], _, _, _).
walk_on([S|Ss], Vars, Cands, Path) :-
        keep(Cands, S, Cands1),
        \+ \+ (   take(S, Vars) -> walk(Vars, Ss, Cands1, [S|Path])
              ;   Cands1 == [] -> true
              ;   write(walk_step_failed([S|Path], Cands1)), nl, fail
              ),
        walk_on(Ss, Vars, Cands, Path).

take(fix(J, V), Vars) :- nth(J, Vars, X), X = V.
take(del(J, V), Vars) :- nth(J, Vars, X), X #\= V.

holds(fix(J, V), C) :- nth(J, C, V).
holds(del(J, V), C) :- nth(J, C, W), W =\= V.

keep([], _, []).
keep([C|Cs], S, Ks) :- ( holds(S, C) -> Ks = [C|Ks1] ; Ks = Ks1 ), keep(Cs, S, Ks1).

% Steps on NV variables with values 1..N: mostly removals, some fixes.
random_walk_steps(0, _, _, S, [], S) :- !.
random_walk_steps(K, NV, N, S0, [Step|Steps], S) :-
        pick(S0, NV, J0, S1), J is J0 + 1,
        pick(S1, N, V0, S2), V is V0 + 1,
        pick(S2, 3, How, S3),
        (   How =:= 0 -> Step = fix(J, V) ; Step = del(J, V) ),
        K1 is K - 1,
        random_walk_steps(K1, NV, N, S3, Steps, S).

test(circuit_along_trees_of_narrowings) :-
        \+ ( between(1, 24, Seed),
             S0 is Seed * 4099,
             pick(S0, 4, N0, S1), N is N0 + 3,
             random_walk_steps(6, N, N, S1, Steps, _),
             findall(H, hamiltonian(N, H), Hs),
             length(Xs, N),
             \+ ( circuit_alone(Xs), walk(Xs, Steps, Hs, [seed(Seed)]) ) ).

test(pairing_along_trees_of_narrowings) :-
        \+ ( between(1, 24, Seed),
             S0 is Seed * 6151,
             pick(S0, 3, N0, S1), N is N0 + 2,
             NV is 2 * N,
             random_walk_steps(6, NV, N, S1, Steps, _),
             findall(P, inverse_pair(N, P), Ps),
             length(Xs, N), length(Ys, N), append(Xs, Ys, XYs),
             \+ ( pairing(Xs, Ys), walk(XYs, Steps, Ps, [seed(Seed)]) ) ).

% ==== circuit: worked cases ====

% Two fixed edges of three nodes leave one: it closes the circuit.  One
% fixed edge 1 -> 2: node 2 cannot go back to 1 before every node is
% visited.
expect(circuit_worked_cases, Name-R,
       ( mem(Name-Xs-Goal,
             [two_edges_close_the_circuit-[X1, X2, X3]-(X1 = 2, X2 = 3),
              one_edge_keeps_its_end_from_its_start-[X1, X2, X3, X4]-(X1 = 2),
              a_chain_of_three_of_five-[X1, X2, X3, X4, X5]-(X1 = 2, X2 = 3),
              chains_joined_in_the_middle-[X1, X2, X3, X4, X5]-(X4 = 5, X2 = 3, X3 = 4)]),
         circuit_alone(Xs), ( call(Goal) -> doms(Xs, R) ; R = fails ) ),
       [two_edges_close_the_circuit-[2, 3, 1],
        one_edge_keeps_its_end_from_its_start-[2, 3..4, (1..2)\/{4}, 1..3],
        a_chain_of_three_of_five-[2, 3, {2}\/(4..5), (1..3)\/{5}, 1..4],
        chains_joined_in_the_middle-[2..5, 3, 4, 5, {1}\/{3}]]).

% Backtracking out of merged chains and into others: the chains of an
% undone branch leave no trace (fixing X1 = 3 after X1 = 2 was undone).
% circuit alone removes only the edge that would close a chain early.
test(circuit_another_branch_after_backtracking) :-
        Xs = [X1, X2, X3, X4, X5], circuit_alone(Xs),
        Initial = [2..5, {1}\/(3..5), (1..2)\/(4..5), (1..3)\/{5}, 1..4],
        \+ \+ ( X1 = 2, X2 = 3, doms(Xs, [2, 3, {2}\/(4..5), (1..3)\/{5}, 1..4]),
                \+ \+ ( X3 = 4, doms(Xs, [2, 3, 4, (2..3)\/{5}, 1..4]) ),
                X3 = 5, doms(Xs, [2, 3, 5, (1..3)\/{5}, 2..4]) ),
        doms(Xs, Initial),
        \+ \+ ( X1 = 3, doms(Xs, [3, {1}\/(3..5), {2}\/(4..5), (1..3)\/{5}, 1..4]),
                X3 = 2, doms(Xs, [3, 3..5, 2, (1..3)\/{5}, 1..4]) ),
        \+ \+ ( X2 = 1, X1 = 3, X3 = 4, doms(Xs, [3, 1, 4, {1}\/{3}\/{5}, 1..4]),
                X4 = 5, X5 == 2 ),
        doms(Xs, Initial).

% Regression: a merge onto a node that already has a fixed predecessor
% (two nodes sharing a successor) fails, and the undo brings the chains
% back exactly: after X1 = 2 and the branch X3 = 2 (which must fail), the
% branch X2 = 3, X3 = 1 must fail too on four nodes or more (on five it
% would be two cycles), and every solution is a circuit.  With circuit
% alone only its own reasoning decides; through circuit/1 as well.
shared_successor(Post, N, Sols) :-
        length(Xs, N), Xs = [X1, X2, X3|_],
        call(Post, Xs),
        X1 = 2,
        findall(B-Xs, ( B = first, X3 = 2, labeling([], Xs)
                      ; B = second, X2 = 3, X3 = 1, labeling([], Xs)
                      ; B = all, labeling([], Xs) ),
                Sols0),
        msort(Sols0, Sols).

test(circuit_shared_successor_regression) :-
        \+ ( mem(Post, [circuit_alone, circuit]), mem(N, [3, 4, 5]),
             shared_successor(Post, N, Sols),
             findall(B-H, ( hamiltonian(N, H), H = [2|_],
                            ( B = first, H = [_, _, 2|_] ; B = second, H = [_, 3, 1|_] ; B = all ) ),
                     Expected0),
             msort(Expected0, Expected), Sols \== Expected,
             write(shared_successor(Post, N, Sols, Expected)), nl ).

% The same two nodes sharing a successor, posted on domains circuit's own
% pruning has not reached: through fd_global/3 with no companions at all.
test(circuit_shared_successor_without_companions) :-
        Xs = [X1, X2, X3], domain(Xs, 1, 3),
        pairs(Xs, Pairs, Susp, []),
        fd_global(circuit(Xs), state(Pairs, 0, _, 0), Susp),
        X1 = 2,
        \+ X3 = 2,
        findall(Xs, ( X2 = 3, X3 = 1 ), [[2, 3, 1]]),
        \+ ( labeling([], Xs), \+ hamiltonian(3, Xs) ).

% ==== pairing: worked cases ====

expect(pairing_worked_cases, Name-R,
       ( mem(Name-Goal,
             [x_fixes_its_y_and_leaves_the_xs-(X1 = 2),
              y_fixes_its_x_and_leaves_the_ys-(Y3 = 1),
              two_xs_one_value-(f(X1, X2) = f(2, 2)),
              two_ys_one_value-(f(Y1, Y3) = f(3, 3)),
              fixed_x_contradicts_fixed_y-(Y2 = 3, X1 = 2),
              % Regression: the Xs that X1's value leaves are fixed to one
              % value by that pruning; the next run finds them equal.
              own_pruning_fixes_two_xs_to_one_value-(X2 in 1..2, X3 in 1..2, X1 = 1),
              own_pruning_fixes_the_other_side-(X1 = 2, X2 = 3)]),
         Xs = [X1, X2, X3], Ys = [Y1, Y2, Y3],
         pairing(Xs, Ys), ( call(Goal) -> doms(Xs, DX), doms(Ys, DY), R = DX/DY ; R = fails ) ),
       [x_fixes_its_y_and_leaves_the_xs-[2, {1}\/{3}, {1}\/{3}]/[2..3, 1, 2..3],
        y_fixes_its_x_and_leaves_the_ys-[3, 1..2, 1..2]/[2..3, 2..3, 1],
        two_xs_one_value-fails,
        two_ys_one_value-fails,
        fixed_x_contradicts_fixed_y-fails,
        own_pruning_fixes_two_xs_to_one_value-fails,
        own_pruning_fixes_the_other_side-[2, 3, 1]/[3, 1, 2]]).

% pairing([X1, X2], [Y1, Y2]) with X1 = 2: Y2 = 1 and X2 loses 2, which
% fixes the rest.
test(pairing_two_pairs) :-
        pairing([X1, X2], [Y1, Y2], G),
        \+ \+ ( X1 = 2, X2 == 1, Y1 == 2, Y2 == 1 ),
        dropped(G, 0),
        \+ \+ ( Y1 = 1, dropped(G, D), D >= 1, X1 == 1, X2 == 2, Y2 == 2 ).

% ==== Values outside 1..n and States of other shapes ====

% Posted through fd_global/3 on variables not restricted to 1..n: a fixed
% value outside is no circuit and no pairing (the arrays are never
% indexed by it); a node its own successor is no circuit of two or more.
test(values_outside_one_to_n_fail) :-
        \+ ( mem(V, [0, -1, 4, 7, 268435455, -268435456]),
             Xs = [X1, _, _], pairs(Xs, Pairs, Susp, []),
             fd_global(circuit(Xs), state(Pairs, 0, _, 0), Susp),
             X1 = V ),
        \+ ( mem(V, [0, -1, 3, 268435455]), mem(Side, [x, y]),
             Xs = [X1, _], Ys = [Y1, _],
             pairs(Xs, XPairs, Susp, Susp1), pairs(Ys, YPairs, Susp1, []),
             fd_global(pairing(Xs, Ys), state(XPairs, YPairs, 0, _, 0), Susp),
             ( Side == x -> X1 = V ; Y1 = V ) ),
        \+ ( mem(N-J, [2-1, 2-2, 3-2, 4-4]),
             length(Xs, N), pairs(Xs, Pairs, Susp, []),
             fd_global(circuit(Xs), state(Pairs, 0, _, 0), Susp),
             nth(J, Xs, J) ),
        % Values outside 1..n of variables not yet fixed do no harm.
        Zs = [Z1, Z2], Z1 in -5..5, Z2 in 0..9, pairs(Zs, ZPairs, ZSusp, []),
        fd_global(circuit(Zs), state(ZPairs, 0, _, 0), ZSusp),
        Z1 = 2, Z2 = 1.

test(states_of_other_shapes_fail) :-
        pairs([A, B], Pairs, _, []),
        pairs([C], Pairs1, _, []),
        \+ ( mem(C0-S, [all_different(_)-foo,
                        all_different(_)-state(a, 0, _, 0),
                        all_different(_)-state([x], 0, _, 0),
                        all_different(_)-state([A-foo], 0, _, 0),
                        all_different(_)-state([a-A], 0, _, 0),
                        all_different(_)-state([_-_|foo], 0, _, 0),
                        all_different(_)-state(Pairs, 1, _, 0),
                        all_different(_)-state(Pairs, x, _, 0),
                        all_different(_)-state(Pairs, [], 0, _, 0),
                        circuit(_)-state(Pairs, -1, _, 0),
                        circuit(_)-state(Pairs),
                        circuit(_)-state(Pairs, Pairs, 0, _, 0),
                        pairing(_, _)-state(Pairs, 0, _, 0),
                        pairing(_, _)-state(Pairs, Pairs1, 0, _, 0),
                        pairing(_, _)-state(Pairs, foo, 0, _, 0),
                        pairing(_, _)-state(Pairs, Pairs, 2, _, 0)]),
             catch(fd_global(C0, S, []), _, fail),
             write(accepted(C0, S)), nl ),
        var(A), var(B), var(C).

% ==== The front end: options and errors ====

opts_error(unknown_option, [foo], domain_error(all_diff_option, foo)).
opts_error(not_a_list, foo, type_error(list, foo)).
opts_error(partial_list, [on(val)|_], instantiation_error).
opts_error(unbound_element, [_], instantiation_error).
opts_error(non_callable_element, [1], type_error(callable, 1)).
opts_error(bad_on_value, [on(foo)], domain_error(all_diff_option, on(foo))).
opts_error(bad_consistency, [consistency(foo)], domain_error(all_diff_option, consistency(foo))).
opts_error(bad_circuit_flag, [circuit(maybe)], domain_error(all_diff_option, circuit(maybe))).
opts_error(bad_after_good, [on(val), foo], domain_error(all_diff_option, foo)).

test(all_different_option_errors) :-
        \+ ( opts_error(Name, Opts, Formal),
             Xs = [_, _],
             \+ catch(all_different(Xs, Opts), error(Formal, context(all_different(Xs, Opts), 2)), true),
             write(option_error_case_differs(Name)), nl ).

test(all_different_list_errors) :-
        \+ ( mem(Xs-Formal, [foo-type_error(list, foo), [a]-type_error(integer, a),
                             [1.5]-type_error(integer, 1.5), [_|_]-instantiation_error, _-instantiation_error]),
             \+ catch(all_different(Xs, []), error(Formal, context(all_different(_, []), 1)), true),
             write(list_error_case_differs(Xs)), nl ).

% consistency(bounds) and consistency(bound) post the bounds-consistent
% all-different: a Hall interval moves the bounds of the others.
test(all_different_bounds_option) :-
        \+ ( mem(C, [bounds, bound]),
             \+ ( domain([X, Y], 1, 2), Z in 1..3, W in 1..5,
                  all_different([X, Y, Z, W], [consistency(C)]),
                  Z == 3, doms([W], [4..5]) ),
             write(bounds_option_differs(C)), nl ).

% The last consistency wins; on/1 does not change what value elimination
% does: three variables over two values stay (no Hall reasoning) until a
% fixed value leaves the others one value each; fixed values leave the
% others.
test(all_different_options_that_keep_value_elimination) :-
        \+ ( mem(Opts, [[consistency(bounds), consistency(local)], [on(dom)], [on(minmax)], [on(none)],
                        [consistency(value)], [on(val), circuit(false)]]),
             \+ ( Xs = [X, Y, Z], domain(Xs, 1, 2), all_different(Xs, Opts),
                  doms(Xs, [1..2, 1..2, 1..2]), \+ X = 1,
                  W in 1..3, V in 1..3, all_different([W, 3, V], Opts), doms([W, V], [1..2, 1..2]) ),
             write(option_case_differs(Opts)), nl ).

% The tell X t\=c I at the ends of the small integers (and inside): the
% value leaves the domain, nothing else does, and no value beyond the
% ends is asked for.
test(not_equal_tell_at_the_ends) :-
        prolog:'$tagged_integer_range'(Min, Max),
        Max1 is Max - 1, Max5 is Max - 5, Min1 is Min + 1, Min5 is Min + 5,
        \+ ( mem(L-H-I-Expected, [Max5-Max-Max-(Max5..Max1), Min-Min5-Min-(Min1..Min5),
                                  1-3-2-({1}\/{3}), 1-2-5-(1..2), Max-Max-Max-fail]),
             \+ ( X in L..H,
                  (   clpfd:'t\\=c'(X, I) -> dom(X, D), D == Expected
                  ;   Expected == fail
                  ) ),
             write(not_equal_tell_differs(I)), nl ),
        X = 7, clpfd:'t\\=c'(X, 8), \+ clpfd:'t\\=c'(X, 7).

% Next to an end of the small integers, a domain reaching inf or sup has
% no value beyond it: taking the last values leaves the values before
% them, or none (failure, not an overflow error), whatever the
% consistency.  (The bounds-consistent one leaves an infinite bound of a
% variable too wide for its kernel alone until the bound is finite.)
test(all_different_family_at_the_ends_of_the_small_integers) :-
        prolog:'$tagged_integer_range'(Min, Max),
        Max1 is Max - 1, Max2 is Max - 2, Min1 is Min + 1, Min2 is Min + 2,
        \+ ( mem(C, [local, global, bounds]),
             \+ ( \+ ( K in Max..sup, all_different([K, Max], [consistency(C)]) ),
                  \+ ( K in inf..Min, all_different([K, Min], [consistency(C)]) ),
                  \+ ( K in Max1..sup, all_different([K, Max, Max1], [consistency(C)]) ),
                  (   C == local -> true
                  ;   F in Max1..Max, H in Max1..Max, G in Max2..sup,
                      all_different([F, G, H], [consistency(C)]), G #=< Max, G == Max2,
                      P in Min..Min1, Q in Min..Min1, R in inf..Min2,
                      all_different([P, Q, R], [consistency(C)]), R #>= Min, R == Min2
                  ) ),
             write(ends_differ(C)), nl ).
