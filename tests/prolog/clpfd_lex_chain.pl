% lex_chain/1,2 (module clpfd): worked cases (the empty chain, fixed
% vectors, a pair that hinges on one position, vectors of different
% lengths, the side constraints), empty vectors, variables that occur more
% than once (inside a vector and across vectors) against a brute force
% written here, entailment, narrowings that move the end of the prefix a
% tuple shares with its bounds, a pair whose bounds move on domains with
% holes (write-back after settling, under the collector's torture run),
% States of other shapes, the front end's errors, and a chain of 200
% vectors of 20 variables labeled.  The random instances against brute
% force are in oracle_lex.pl.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

:- include('shared/fd_test_terms.pl').

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

dom(X, D) :- ( integer(X) -> D = X ; fd_dom(X, D) ).

doms([], []).
doms([X|Xs], [D|Ds]) :- dom(X, D), doms(Xs, Ds).

% ---- Brute force ----

% lex_ok(+Vectors, +Options): ground vectors in order, each meeting the
% side constraints.
lex_ok(Vs, Opts) :-
        (   mem(op(#<), Opts) -> Strict = true ; Strict = false ),
        lex_pairs_ok(Vs, Strict),
        \+ ( mem(V, Vs), \+ side_ok(V, Opts) ).

lex_pairs_ok([], _).
lex_pairs_ok([_], _) :- !.
lex_pairs_ok([A, B|Vs], Strict) :-
        compare(O, A, B),
        (   O == (<) -> true ; O == (=), Strict == false ),
        lex_pairs_ok([B|Vs], Strict).

side_ok(V, Opts) :-
        (   mem(increasing, Opts) -> increasing(V) ; true ),
        (   mem(among(L, M, Vals), Opts) ->
            count_in(V, Vals, 0, C), C >= L, C =< M
        ;   true
        ).

increasing([]).
increasing([_]) :- !.
increasing([A, B|Xs]) :- A < B, increasing([B|Xs]).

count_in([], _, C, C).
count_in([X|Xs], Vals, C0, C) :-
        (   mem(X, Vals) -> C1 is C0 + 1 ; C1 = C0 ),
        count_in(Xs, Vals, C1, C).

% same_solutions(+Vectors, +Options, +Vars): labeling Vars with the
% constraint posted finds exactly the assignments of the domains that the
% brute force accepts, in two orders.
same_solutions(Vs, Opts, Vars) :-
        findall(Vars, ( labeling([], Vars), lex_ok(Vs, Opts) ), Expected0),
        msort(Expected0, Expected),
        \+ ( mem(Order, [[leftmost, up], [ff, down]]),
             findall(Vars, ( lex_chain(Vs, Opts), labeling(Order, Vars) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             write(differs(Vs, Opts, Order, expected(Expected), found(Found))), nl ).

% ---- Worked cases ----

lex_case(empty_chain, [],
         ( lex_chain([]) )).
lex_case(fixed_equal_strict, [],
         ( lex_chain([[1, 2], [1, 2]], [op(#<)]) )).
lex_case(fixed_equal, [],
         ( lex_chain([[1, 2], [1, 2]]) )).
lex_case(fixed_in_order, [],
         ( lex_chain([[1, 2, 3], [1, 3, 0], [2, 0, 0]], [op(#<)]) )).
lex_case(fixed_out_of_order, [],
         ( lex_chain([[1, 3], [1, 2]]) )).
lex_case(prefix_fixed_equal_hinges_on_last, [X, Y],
         ( X in 0..5, Y in 0..5, lex_chain([[1, 2, X], [1, 2, Y]]), Y #=< 3 )).
lex_case(prefix_fixed_equal_hinges_on_last_strict, [X, Y],
         ( X in 0..5, Y in 0..5, lex_chain([[1, 2, X], [1, 2, Y]], [op(#<)]) )).
lex_case(different_lengths, [],
         ( lex_chain([[1, 2], [1]]) )).
lex_case(different_lengths_later, [X],
         ( X in 0..5, lex_chain([[X], [2], [3, 4]]) )).
lex_case(first_position_decides, [X, Y],
         ( X in 0..3, Y in 0..3, lex_chain([[X, 5], [Y, 1]]) )).
lex_case(greater_first_positions_fixed_equal, [X, Y],
         ( X in 2..4, Y in 0..2, lex_chain([[X, 7], [Y, 3]]) )).
lex_case(chain_of_three_squeezes_the_middle, [X, Y],
         ( X in 0..9, Y in 0..9, lex_chain([[3, 4], [X, Y], [3, 6]]) )).
lex_case(chain_of_three_strict_fails, [X],
         ( X in 0..9, lex_chain([[3, 4], [3, X], [3, 5]], [op(#<)]) )).
lex_case(among_lower_bound_vector, [A, B, C, Z],
         ( domain([A, B, C, Z], 1, 5), lex_chain([[A, B, C], [1, 1, Z]], [among(1, 1, [5])]) )).
lex_case(increasing_squeezes, [A, B, C],
         ( domain([A, B, C], 1, 3), lex_chain([[A, B, C]], [increasing]) )).
lex_case(among_unsatisfiable, [],
         ( domain([A, B, C], 1, 5), lex_chain([[A, B, C]], [among(2, 3, [7])]) )).
lex_case(among_too_many_fixed, [],
         ( lex_chain([[5, 5, 1]], [among(0, 1, [5])]) )).
lex_case(among_forces_the_rest_out, [A, B],
         ( domain([A, B], 1, 5), lex_chain([[5, A, B]], [among(1, 1, [5, 4])]) )).
lex_case(increasing_and_among, [A, B, C],
         ( domain([A, B, C], 1, 4), lex_chain([[A, B, C], [2, 3, 4]], [increasing, among(2, 2, [1, 3, 4])]) )).
% Between its bounds [0, 1000] and [1000, 2], Y may lie strictly between
% 2 and 1000 only if X takes a value strictly between 0 and 1000; X must
% then hold 1000, not among them, so Y keeps only 0..2 and the value of
% Set.
lex_case(among_middle_values_need_a_middle_value, [X, Y],
         ( X in 0..1000, Y in 0..1000, lex_chain([[0, 1000], [X, Y], [1000, 2]], [among(1, 1, [1000])]) )).

expect(lex_worked_cases, Name-R,
       ( lex_case(Name, Vars, Goal), ( call(Goal) -> doms(Vars, R) ; R = fails ) ),
       [empty_chain-[],
        fixed_equal_strict-fails,
        fixed_equal-[],
        fixed_in_order-[],
        fixed_out_of_order-fails,
        prefix_fixed_equal_hinges_on_last-[0..3, 0..3],
        prefix_fixed_equal_hinges_on_last_strict-[0..4, 1..5],
        different_lengths-fails,
        different_lengths_later-fails,
        first_position_decides-[0..2, 1..3],
        greater_first_positions_fixed_equal-fails,
        chain_of_three_squeezes_the_middle-[3, 4..6],
        chain_of_three_strict_fails-fails,
        among_lower_bound_vector-[1, 1, 5, 5],
        increasing_squeezes-[1, 2, 3],
        among_unsatisfiable-fails,
        among_too_many_fixed-fails,
        among_forces_the_rest_out-[1..3, 1..3],
        increasing_and_among-[1..2, 2..3, 3..4],
        among_middle_values_need_a_middle_value-[0..1000, (0..2)\/{1000}]]).

% The same over 200000000 values: the values of X in Set are found
% stretch by stretch, not one by one (which took seconds, past the
% limit, under the emulator).
expect(among_middle_values_of_a_wide_domain, R-D,
       (   N = 200000000, X in 0..N, Y in 0..N,
           time_out(lex_chain([[0, N], [X, Y], [N, 2]], [among(1, 1, [N])]), 1000, R),
           fd_dom(Y, D)
       ),
       [success-((0..2)\/{200000000})]).

% A pair whose first positions are fixed equal reduces to one posted
% X =< Y (X =< Y - 1 when strict): the chain constraint ends at once and
% the arithmetic constraint goes on working.
test(pair_hands_over_to_one_arithmetic_constraint) :-
        \+ ( mem(Op-C, [(#=<)-0, (#<)-1]),
             \+ ( X in 0..9, Y in 0..9,
                  fd_statistics(entailments, _),
                  lex_chain([[4, X], [4, Y]], [op(Op)]),
                  fd_statistics(entailments, E),
                  E >= 1,
                  Y = 5,
                  Max is 5 - C,
                  fd_max(X, Max) ) ).

% ---- Empty vectors ----

expect(empty_vectors, Opts-R,
       ( mem(Vs-Opts, [[[], []]-[], [[], []]-[op(#<)], [[]]-[op(#<)], [[], [], []]-[op(#=<)],
                       [[], []]-[among(0, 1, [3])], [[], []]-[among(1, 2, [3])], [[]]-[increasing]]),
         ( lex_chain(Vs, Opts) -> R = true ; R = fails ) ),
       [[]-true, [op(#<)]-fails, [op(#<)]-true, [op(#=<)]-true,
        [among(0, 1, [3])]-true, [among(1, 2, [3])]-fails, [increasing]-true]).

% ---- Variables that occur more than once ----

% Inside one vector and across vectors, under each option set: exactly the
% brute force's solutions.
test(repeated_variables) :-
        \+ ( mem(Shape, [s1, s2, s3, s4, s5]),
             mem(Opts, [[], [op(#<)], [increasing], [among(1, 2, [1, 3])], [op(#<), increasing]]),
             \+ repeated_ok(Shape, Opts) ).

repeated_ok(Shape, Opts) :-
        repeated_shape(Shape, Vs, Vars),
        domain(Vars, 1, 3),
        same_solutions(Vs, Opts, Vars).

repeated_shape(s1, [[X, X], [Y, X]], [X, Y]).
repeated_shape(s2, [[X, Y], [Y, X]], [X, Y]).
repeated_shape(s3, [[X, Y, Z], [Y, Z, X], [Z, X, Y]], [X, Y, Z]).
repeated_shape(s4, [[X, 2, Y], [X, Y, 2], [2, X, X]], [X, Y]).
repeated_shape(s5, [[X, Y], [X, Y], [Z, Z]], [X, Y, Z]).

% The same variable at one position of both vectors of a pair is equal to
% itself: the pair goes on to the next position.
expect(same_variable_at_one_position, R,
       ( X in 1..3, Y in 0..9, Z in 0..9, lex_chain([[X, Y], [X, Z]], [op(#<)]), doms([Y, Z], R) ),
       [[0..8, 1..9]]).

% ---- Entailment ----

% Entailed when every pair is decided; a pair still open keeps the chain.
expect(entailment, Name-E,
       ( mem(Name-Goal, [decided-( X in 0..2, Y in 5..7, lex_chain([[X, 9], [Y, 0]]) ),
                         open-( X in 0..5, Y in 0..5, Z in 0..5, lex_chain([[X, Z], [Y, 1]]) ),
                         decided_chain-( domain([A, B], 0, 2), C in 5..6, lex_chain([[A, 0], [5, 1], [9, B], [9, C]], [op(#=<)]) ),
                         decided_on_the_bounds-( X in 0..3, Y in 3..5, lex_chain([[X, 1], [Y, 2], [7, 0]]) ),
                         decided_with_side-( domain([A, B], 1, 2), lex_chain([[A, 3], [4, 5]], [increasing]) ),
                         side_open-( domain([A, B], 1, 5), lex_chain([[A, B], [8, 9]], [increasing]) )]),
         fd_statistics(entailments, _),
         call(Goal),
         fd_statistics(entailments, N),
         ( N > 0 -> E = entailed ; E = suspended ) ),
       [decided-entailed, open-suspended, decided_chain-entailed, decided_on_the_bounds-entailed,
        decided_with_side-entailed, side_open-suspended]).

% ---- Narrowings that move the end of a tuple's shared prefix ----

% The middle vector lies between [1,5] and [3,2].  While X can be 2, Y is
% free; once 2 goes, X = 1 asks Y >= 5 and X = 3 asks Y =< 2, although
% neither bound vector lost a value.
expect(prefix_end_moves, R,
       ( X in 1..3, Y in 0..9, lex_chain([[1, 5], [X, Y], [3, 2]]),
         dom(Y, R0), X #\= 2, dom(Y, R1), R = R0/R1 ),
       [(0..9)/((0..2)\/(5..9))]).
% Further: Y holds exactly ub's and lb's values, so the prefix goes on to
% Z, which then loses what lies strictly between them.
expect(prefix_end_moves_further, R,
       ( X in 1..3, Y in {2}\/{7}, Z in 0..9,
         lex_chain([[1, 7, 4], [X, Y, Z], [3, 2, 2]]),
         dom(Z, R0), X #\= 2, dom(Z, R1), R = R0/R1 ),
       [(0..9)/((0..2)\/(4..9))]).

% ---- Write-back of bounds moved on domains with holes ----

% Views whose bounds alone moved still point at the domains' cells on the
% heap, and a write-back may collect: every changed view is settled before
% the first write-back.  These cases run that write-back many times over,
% on fresh heap above some garbage (a collection there moves the domains),
% and check the domains it leaves.  A collection inside the write-back
% itself comes only when the heap reaches its limit there, which a test
% cannot arrange: they guard the path and its results, and run under the
% collector's torture mode with the rest of the file.
%
% A pair whose first two positions are forced equal (bounds moving on sets
% with holes) and whose last position is handed over to X3 =< Y3.
test(bounds_moved_on_sets_with_holes) :-
        \+ ( between(1, 300, _),
             \+ ( garbage,
                  X1 in {1}\/{3}\/{5}, Y1 in {0}\/{1},
                  X2 in {2}\/{4}\/{8}, Y2 in {-3}\/{0}\/{2},
                  X3 in {0}\/{2}\/{4}\/{6}, Y3 in {1}\/{3}\/{5},
                  lex_chain([[X1, X2, X3], [Y1, Y2, Y3]]),
                  doms([X1, Y1, X2, Y2, X3, Y3], R),
                  R == [1, 1, 2, 2, {0}\/{2}\/{4}, {1}\/{3}\/{5}],
                  Y3 = 3, fd_dom(X3, D), D == {0}\/{2} ) ).

% V in an isolated pair (the automaton moves its bound) and in a run of
% three (pruned between bound vectors): the second write-back of V meets a
% domain the first one changed, and reads its view's set to reconcile.
test(one_variable_written_back_twice) :-
        \+ ( between(1, 300, _),
             \+ ( garbage,
                  V in {0}\/{2}\/{4}\/{6}\/{8}, U in {1}\/{3}\/{5}\/{7}\/{9}, X in 0..9,
                  lex_chain([[V, 5], [U, 1], [20, X], [20, V], [20, U]], [op(#<)]),
                  doms([V, U, X], R0),
                  R0 == [{2}\/{4}\/{6}\/{8}, {3}\/{5}\/{7}\/{9}, 0..7],
                  U #\= 9,
                  doms([V, U, X], R),
                  R == [{2}\/{4}\/{6}, {3}\/{5}\/{7}, 0..5] ) ).

garbage :- length(L, 100), L = [_|_].

between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).

% ---- States of other shapes ----

test(states_of_other_shapes_fail) :-
        X in 0..3, Y in 0..3,
        \+ ( mem(S, [foo, state([[X-_], [Y-_]], 2, 1, 0, [], [_, _], _, 0),
                     state([], 1, 1, 0, [], [_], _, 0),
                     state([[1-a], [2-b]], 2, 1, 0, [], [_, _], _, 0),
                     state([[X-A], [Y-B]], 2, 2, 0, [], [_, _], _, 0),
                     state([[X-A], [Y-B]], 2, 1, 9, [], [_, _], _, 0),
                     state([[X-A], [Y-B]], 2, 1, 2, foo, [_, _], _, 0),
                     state([[X-A], [Y-B]], 2, 1, 0, [], [_], _, 0)]),
             clpfd:'$fd_arg_attribute'(X, 0, A), clpfd:'$fd_arg_attribute'(Y, 0, B),
             catch(fd_global(lex_chain([[X], [Y]], []), S, [dom(X), dom(Y)]), _, fail),
             write(state_accepted(S)), nl ),
        % the proper shape works through fd_global/3 too
        clpfd:'$fd_arg_attribute'(X, 0, A1), clpfd:'$fd_arg_attribute'(Y, 0, B1),
        fd_global(lex_chain([[X], [Y]], []), state([[X-A1], [Y-B1]], 2, 1, 1, [], [_, _], _, 0), []),
        fd_dom(X, DX), DX == 0..2.

% ---- Errors ----

err(1, vectors_unbound, lex_chain(_), instantiation_error).
err(1, vectors_partial, lex_chain([[1]|_]), instantiation_error).
err(1, vectors_not_a_list, lex_chain(foo), type_error(list, foo)).
err(1, vector_not_a_list, lex_chain([[1], foo]), type_error(list, foo)).
err(1, element_not_an_integer, lex_chain([[1], [a]]), type_error(integer, a)).
err(1, element_unbounded, lex_chain([[1], [_]]), instantiation_error).
err(2, options_unbound, lex_chain([[1]], _), instantiation_error).
err(2, options_not_a_list, lex_chain([[1]], foo), type_error(list, foo)).
err(2, option_not_callable, lex_chain([[1]], [1]), type_error(callable, 1)).
err(2, unknown_option, lex_chain([[1]], [foo]), domain_error(lex_chain_option, foo)).
err(2, unknown_op, lex_chain([[1]], [op(#>)]), domain_error(lex_chain_option, op(#>))).
err(2, op_unbound, lex_chain([[1]], [op(_)]), instantiation_error).
err(2, among_values_not_integers, lex_chain([[1]], [among(0, 1, [a])]), domain_error(lex_chain_option, among(0, 1, [a]))).
err(2, among_least_unbound, lex_chain([[1]], [among(_, 1, [1])]), domain_error(lex_chain_option, among(_, 1, [1]))).
err(2, among_empty_values, lex_chain([[1]], [among(0, 1, [])]), consistency_error([among(0, 1, [])], [among(0, 1, [])], '')).
err(2, among_least_above_most, lex_chain([[1]], [among(2, 1, [1])]), consistency_error([among(2, 1, [1])], [among(2, 1, [1])], '')).

% Each error names the user's goal and the argument.
test(front_end_errors) :-
        \+ ( err(ArgNo, Name, Goal, Formal),
             \+ catch(( call(Goal), fail ), error(F, context(G, A)), ( variant(F, Formal), variant(G, Goal), A == ArgNo )),
             write(error_case_differs(Name)), nl ),
        catch(lex_chain([[1]], [foo]), error(_, context(lex_chain([[1]], [foo]), 2)), true),
        catch(lex_chain(foo), error(_, context(lex_chain(foo), 1)), true).

% ---- A large chain ----

% 200 vectors of 20 variables over 0..3, strictly increasing: posted and
% labeled; the labeling gives the smallest chain (the numbers 0..199 in
% base 4, each written in 20 digits).
test(two_hundred_vectors_of_twenty) :-
        length(Vs, 200),
        vectors(Vs, 20, Vars),
        domain(Vars, 0, 3),
        lex_chain(Vs, [op(#<)]),
        labeling([leftmost, up], Vars),
        Vs = [First|_], last(Vs, Last),
        First == [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
        Last == [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 3],
        lex_pairs_ok(Vs, true).

vectors([], _, []).
vectors([V|Vs], N, Vars) :-
        length(V, N),
        append(V, Rest, Vars),
        vectors(Vs, N, Rest).

last([X], X) :- !.
last([_|Xs], X) :- last(Xs, X).
