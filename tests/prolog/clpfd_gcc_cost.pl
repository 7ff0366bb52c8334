% global_cardinality/3 with the option cost(Cost, Matrix) (module
% clpfd): worked cases of Cost's bounds and of the values that no
% assignment within Cost's bounds uses; the matrix's columns follow the
% keys in ascending order; a second optimum (a zero regret) bounds Cost
% like the first; Cost with a hole at the least total; the companion
% constraint narrowing Cost when a variable is fixed, before and after
% backtracking; entailment; costs up to 2^28-1 whose sums pass 2^31 (and
% the small integers), failing only when no cost is left; States of other
% shapes posted directly, for the constraint and its companion; the front
% end's errors; a larger instance labeled to its optimum.

:- use_module(library(clpfd)).

:- include('shared/fd_test_terms.pl').

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

doms([], []).
doms([X|Xs], [D|Ds]) :- ( integer(X) -> D = X ; fd_dom(X, D) ), doms(Xs, Ds).

% The three variables of the worked cases: A cheap on 1, C cheap on 3, B
% the same on every key; totals 4 to 20.
three(Xs, Cost, Opts) :-
        Xs = [_, _, _], domain(Xs, 1, 3),
        global_cardinality(Xs, [1-_, 2-_, 3-_], [cost(Cost, [[1, 5, 9], [2, 2, 2], [9, 5, 1]])|Opts]).

% Cost's bounds are the least and greatest totals; a bound on Cost removes
% the values all of whose assignments leave it, and its other bound
% follows the assignments left.
test(worked_bounds_and_pruning) :-
        \+ \+ ( three(Xs, Cost, []), doms(Xs, [1..3, 1..3, 1..3]), fd_dom(Cost, 4..20) ),
        \+ \+ ( three(Xs, Cost, []), Cost #=< 4, doms(Xs, [1, 1..3, 3]), Cost == 4 ),
        \+ \+ ( three(Xs, Cost, []), Cost #>= 19, doms(Xs, [3, 1..3, 1]), Cost == 20 ),
        \+ \+ ( three(Xs, Cost, []), Cost #=< 8, doms(Xs, [1..2, 1..3, 2..3]), fd_dom(Cost, 4..8) ),
        \+ ( three(_, Cost, []), Cost #< 4 ),
        findall(Xs-Cost, ( three(Xs, Cost, []), Cost #>= 12, Cost #=< 13, labeling([], Xs) ), Sols),
        Sols == [[1, 1, 1]-12, [1, 2, 1]-12, [1, 3, 1]-12, [2, 1, 2]-12, [2, 2, 2]-12, [2, 3, 2]-12,
                [3, 1, 3]-12, [3, 2, 3]-12, [3, 3, 3]-12].

% Column K of the matrix belongs to the K-th key in ascending order, in
% whatever order Vals lists the keys; each count stays tied to its key.
test(columns_follow_ascending_keys) :-
        Xs = [A, B], domain(Xs, 1, 3),
        global_cardinality(Xs, [3-C3, 1-C1, 2-C2], [cost(Cost, [[0, 7, 9], [9, 7, 0]])]),
        Cost #=< 0,
        A == 1, B == 3, C1 == 1, C2 == 0, C3 == 1.

% The counts bind the assignments the costs range over: two variables
% taking each key once cost 10 whichever way; with a key taken twice
% the cheap key cannot take both.
test(costs_under_counts) :-
        global_cardinality([X, Y], [1-1, 2-1], [cost(C, [[0, 10], [0, 10]])]),
        C == 10, doms([X, Y], [1..2, 1..2]),
        Zs = [_, _, _], domain(Zs, 1, 2),
        global_cardinality(Zs, [1-1, 2-2], [cost(D, [[0, 5], [0, 6], [0, 7]])]),
        fd_dom(D, 11..13),
        D #=< 11, doms(Zs, [2, 2, 1]).

% A pair of a second least-cost assignment has regret 0 and must count:
% with the least total 3 excluded, the bound is the next total, 4 (two
% zero-regret pairs together), not 3 plus the least positive regret, 5
% (regression: that rule failed this instance, which has a solution).
test(zero_regrets_count) :-
        Xs = [X1, X2], domain(Xs, 1, 3),
        Vals = [1-C1, 2-C2, 3-C3], C1 in 0..2, C2 in 1..2, C3 in 0..1,
        Cost #\= 3,
        global_cardinality(Xs, Vals, [cost(Cost, [[1, 2, 4], [1, 2, 3]])]),
        fd_min(Cost, 4),
        findall(Xs-Cost, labeling([], Xs), Sols),
        Sols == [[2, 2]-4, [2, 3]-5, [3, 2]-6],
        Cost #=< 4, X1 == 2, X2 == 2.

% Cost with a hole at the least total: its lower bound moves to the
% second least total (the least regret added; then up to Cost's next
% value, a bound that is not itself a total); the values that no
% assignment uses go.
test(hole_at_the_least_total) :-
        Xs = [X1, X2], domain(Xs, 1, 3), Cost in 0..20, Cost #\= 3,
        global_cardinality(Xs, [1-C1, 2-C2, 3-C3], [cost(Cost, [[0, 3, 7], [0, 5, 9]])]),
        domain([C1, C2, C3], 0, 1),
        fd_dom(Cost, 5..12), doms(Xs, [1..3, 1..3]),
        Cost #\= 5, fd_min(Cost, 6), doms(Xs, [1..3, 1..3]),
        Cost #=< 8, X1 == 3, X2 == 1, Cost == 7,
        Ys = [Y1, Y2], Y1 in 1..2, Y2 in 1..3,
        global_cardinality(Ys, [1-_, 2-_, 3-0], [cost(_, [[1, 2, 3], [4, 5, 6]])]),
        doms(Ys, [1..2, 1..2]).

% A fixed variable narrows Cost at once to the least and greatest totals
% with its value; after backtracking over the fixing the next one narrows
% from the restored state.
test(fixed_variable_narrows_cost) :-
        three([A, B, C], Cost, []),
        (   A = 2, fd_dom(Cost, 8..16), B = 3, fd_dom(Cost, 8..16), C = 1, Cost == 16, fail
        ;   true
        ),
        fd_dom(Cost, 4..20),
        C = 3, fd_dom(Cost, 4..12),
        A = 1, Cost == 4, var(B).

% Entailed once every variable is fixed: Cost is the total, and the
% companions report entailment too.
test(entailment) :-
        global_cardinality([1, 2], [1-A, 2-B], [cost(C, [[1, 2], [3, 4]])]),
        A == 1, B == 1, C == 5,
        fd_statistics(entailments, _),
        three([X, Y, Z], Cost, []),
        X = 1, Y = 2, Z = 3, Cost == 4,
        fd_statistics(entailments, E), E >= 4.

% ---- Large costs ----

% M = 2^28 - 1, the largest small integer.  Totals beyond the small
% integers leave Cost open at that end (no error); a value whose every
% assignment costs more than any small integer goes; the optimum and the
% regrets are exact where the sums pass 2^31.
test(large_costs) :-
        M is (1 << 28) - 1,
        \+ \+ ( Xs = [_, _, _], domain(Xs, 1, 2),
                global_cardinality(Xs, [1-_, 2-_], [cost(Cost, [[0, M], [0, M], [0, M]])]),
                fd_dom(Cost, 0..sup), doms(Xs, [1..2, 1..2, 1..2]),
                Cost #=< 10, doms(Xs, [1, 1, 1]), Cost == 0 ),
        \+ \+ ( global_cardinality([X1, X2], [1-1, 2-1], [cost(C2, [[0, M], [M, 0]])]),
                X1 == 1, X2 == 2, C2 == 0 ),
        M1 is M - 1,
        \+ \+ ( Ys = [Y1, Y2, Y3], domain(Ys, 1, 3),
                global_cardinality(Ys, [1-1, 2-1, 3-1], [cost(C3, [[M, M1, 0], [0, M, M1], [M1, 0, M]])]),
                Y1 == 3, Y2 == 1, Y3 == 2, C3 == 0 ),
        N is -M,
        \+ \+ ( Zs = [_, _], domain(Zs, 1, 2),
                global_cardinality(Zs, [1-_, 2-_], [cost(C4, [[N, 0], [N, 0]])]),
                fd_dom(C4, N..0),
                findall(Zs-C4, labeling([], Zs), Sols),
                Sols == [[1, 2]-N, [2, 1]-N, [2, 2]-0] ),
        Big is M >> 1, Top is 2 * Big,
        \+ \+ ( Ws = [W1, W2], domain(Ws, 1, 2),
                global_cardinality(Ws, [1-_, 2-_], [cost(C5, [[Big, 0], [Big, 1]])]),
                fd_dom(C5, 1..Top),
                C5 #>= Top,
                W1 == 1, W2 == 1, C5 == Top ).

% No small integer can be the cost: posting fails, without an error, when
% every total is beyond them (ten variables of at least 2^28 - 2 each:
% sums past 2^31), when the one total left is, and when the next total
% after an excluded least one is (Cost open above).
test(totals_beyond_the_small_integers_fail) :-
        M is (1 << 28) - 1, M1 is M - 1,
        length(Xs, 10), domain(Xs, 1, 2),
        rows(10, [M1, M], Rows),
        \+ catch(global_cardinality(Xs, [1-_, 2-_], [cost(_, Rows)]), E, (write(E), nl)),
        \+ catch(( global_cardinality([A, B], [1-1, 2-1], [cost(C, [[0, M], [M, 0]])]), C #>= 1 ), E2,
                 (write(E2), nl)),
        var(A), var(B),
        \+ catch(( C6 #>= 0, C6 #\= 0, global_cardinality([_, _], [1-1, 2-1], [cost(C6, [[0, M], [M, 0]])]) ),
                 E3, (write(E3), nl)).

rows(0, _, []) :- !.
rows(N, R, [R|Rs]) :- N1 is N - 1, rows(N1, R, Rs).

% ---- States posted directly ----

% States that the front end does not make fail: a cost spec whose matrix
% has the wrong shape or a bad entry, a cost flag without a spec.  The
% companion constraint refuses a state of another shape (its state ends
% with Handle and Stamp); given its main constraint's State, it alone
% narrows Cost when its variable is fixed (the main constraint does not
% wake on X here) by that variable's regrets.
test(states_of_other_shapes) :-
        X in 1..2, Y in 1..2,
        clpfd:'$fd_arg_attribute'(K, 0, KA), clpfd:'$fd_arg_attribute'(L, 0, LA),
        clpfd:'$fd_arg_attribute'(Cost, 0, CostA),
        Pairs = [1-(K-KA), 2-(L-LA)],
        \+ ( mem(Spec, [cost(Cost, CostA, [[1, 2]]), cost(Cost, CostA, [[1, 2], [3]]),
                        cost(Cost, CostA, [[1, 2], [3, a]]), cost(Cost, CostA, [[1, 2], [3, 4]|_]),
                        cost(Cost, CostA, [[1, 2], [3, 1099511627776]]), cost(Cost, x, [[1, 2], [3, 4]]),
                        cost(f(Cost), CostA, [[1, 2], [3, 4]]), [], costs(Cost, CostA, [[1, 2], [3, 4]])]),
             catch(fd_global(global_cardinality([X, Y], [1-K, 2-L], []), f(2, 2, [X, Y], Pairs, 1, Spec, 0, _, 0), []),
                   _, fail),
             write(state_accepted(Spec)), nl ),
        fd_dom(X, 1..2), var(Cost),
        clpfd:fd_global_internal(global_cardinality([X, Y], [1-K, 2-L], []),
                                 f(2, 2, [X, Y], Pairs, 1, cost(Cost, CostA, [[1, 5], [2, 9]]), 0, _, 0),
                                 [dom(Y), minmax(K), minmax(L), dom(Cost)], Global, true, 0),
        fd_dom(Cost, 3..14),
        arg(1, Global, M),
        \+ ( mem(S, [f(0, X, M), f(0, X, M, _), f(0, X, foo, _, 0), f(a, X, M, _, 0), f(5, X, M, _, 0)]),
             \+ \+ ( X = 1,
                     catch(fd_global(global_cardinality_helper(X, Cost), S, []), _, fail),
                     write(helper_state_accepted(S)), nl ) ),
        fd_global(global_cardinality_helper(X, Cost), f(0, X, M, _, 0), [val(X)]),
        fd_dom(Cost, 3..14),
        X = 2, fd_dom(Cost, 7..14),
        Y = 1, Cost == 7.

% ---- The front end's errors ----

err(cost_not_a_domain_variable, global_cardinality([_], [1-_], [cost(a, [[1]])]), type_error(integer, a)).
err(matrix_unbound, global_cardinality([_], [1-_], [cost(_, _)]), instantiation_error).
err(matrix_not_a_list, global_cardinality([_], [1-_], [cost(_, foo)]), type_error(list, foo)).
err(matrix_partial, global_cardinality([_], [1-_], [cost(_, [[1]|_])]), instantiation_error).
err(row_not_a_list, global_cardinality([_], [1-_], [cost(_, [foo])]), type_error(list, foo)).
err(row_partial, global_cardinality([_], [1-_], [cost(_, [[1|_]])]), instantiation_error).
err(too_few_rows, global_cardinality([_, _], [1-_], [cost(_, [[1]])]),
    domain_error(cost_matrix_rows(2), [[1]])).
err(too_many_rows, global_cardinality([_], [1-_], [cost(_, [[1], [2]])]),
    domain_error(cost_matrix_rows(1), [[1], [2]])).
err(short_row, global_cardinality([_], [1-_, 2-_], [cost(_, [[1]])]), domain_error(cost_matrix_columns(2), [1])).
err(long_row, global_cardinality([_], [1-_], [cost(_, [[1, 2]])]), domain_error(cost_matrix_columns(1), [1, 2])).
err(entry_unbound, global_cardinality([_], [1-_], [cost(_, [[_]])]), instantiation_error).
err(entry_not_integer, global_cardinality([_], [1-_], [cost(_, [[a]])]), type_error(integer, a)).
err(entry_float, global_cardinality([_], [1-_], [cost(_, [[1.0]])]), type_error(integer, 1.0)).
err(entry_too_large, global_cardinality([_], [1-_], [cost(_, [[1099511627776]])]),
    representation_error(max_fd_integer)).
err(entry_too_small, global_cardinality([_], [1-_], [cost(_, [[-1099511627776]])]),
    representation_error(max_fd_integer)).

% Each error names the user's goal and argument 3.
test(front_end_errors) :-
        \+ ( err(Name, Goal, Formal),
             \+ catch(( call(Goal), fail ), error(F, context(G, A)), ( variant(F, Formal), variant(G, Goal), A == 3 )),
             write(error_case_differs(Name)), nl ).

% ---- A larger instance ----

% 30 variables over 6 keys, each count within 3..7, costs (I * 7 + K * 13)
% mod 23: labeled to its least cost by minimize; the optimum equals the
% least total the posting gave Cost as its lower bound (the flow bound is
% exact without side constraints).
test(thirty_variables_minimized) :-
        length(Xs, 30), domain(Xs, 1, 6),
        keys(1, 6, Vals, Cs), domain(Cs, 3, 7),
        matrix(1, 30, 6, Rows),
        global_cardinality(Xs, Vals, [cost(Cost, Rows)]),
        fd_min(Cost, Least),
        labeling([ff, minimize(Cost)], Xs),
        Cost == Least.

keys(K, N, [], []) :- K > N, !.
keys(K, N, [K-C|Vals], [C|Cs]) :- K1 is K + 1, keys(K1, N, Vals, Cs).

matrix(I, N, _, []) :- I > N, !.
matrix(I, N, W, [Row|Rows]) :- row(I, 1, W, Row), I1 is I + 1, matrix(I1, N, W, Rows).

row(_, K, W, []) :- K > W, !.
row(I, K, W, [C|Cs]) :- C is (I * 7 + K * 13) mod 23, K1 is K + 1, row(I, K1, W, Cs).
