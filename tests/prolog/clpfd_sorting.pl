% sorting/3 (module clpfd): Ys is Xs sorted ascending, Ps the permutation
% (Xi = Y(Pi)).
%
% Worked cases after posting (a table: the domains of the three lists, or
% failure); entailment; the window of settled positions leaving and coming
% back on backtracking; variables shared between the lists against a brute
% force; views whose bounds move over domains with holes (the settling
% before write-back); a fixed P that fixes its Y must still fix its X
% before the position settles; States of other shapes posted directly; the
% front end's errors; large instances of 1000 variables posted and
% labeled.  Random instances against brute force are in oracle_sorting.pl.

:- use_module(library(clpfd)).

:- include('shared/fd_test_terms.pl').

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

nth(1, [X|_], X) :- !.
nth(N, [_|Xs], X) :- N > 1, N1 is N - 1, nth(N1, Xs, X).

app([], L, L).
app([X|Xs], L, [X|R]) :- app(Xs, L, R).

between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).

dom(X, D) :- ( integer(X) -> D = X ; fd_dom(X, D) ).

doms([], []).
doms([X|Xs], [D|Ds]) :- dom(X, D), doms(Xs, Ds).

% The domains of the three lists, one list.
doms3(Xs, Ps, Ys, D) :- app(Xs, Ps, L0), app(L0, Ys, L), doms(L, D).

% holds(+Xs, +Ps, +Ys): the relation on integers.
holds(Xs, Ps, Ys) :-
        ascending(Ys),
        length(Xs, N),
        msort(Ps, Sorted),
        numlist(1, N, Sorted),
        \+ ( elem(I, Xs, X), elem(I, Ps, P), nth(P, Ys, Y), X =\= Y ).

% elem(?I, +L, ?X): X is the I-th element of L (every one on backtracking).
elem(I, L, X) :- elem(L, 1, I, X).
elem([X|_], I, I, X).
elem([_|L], I0, I, X) :- I1 is I0 + 1, elem(L, I1, I, X).

ascending([]).
ascending([_]) :- !.
ascending([A, B|L]) :- A =< B, ascending([B|L]).

numlist(L, H, []) :- L > H, !.
numlist(L, H, [L|Ls]) :- L1 is L + 1, numlist(L1, H, Ls).

% ---- Worked cases: the domains of Xs, Ps, Ys after posting, or fails ----

sorting_case(three_integers, [3, 1, 2], Ps, Ys, true).
sorting_case(entailed_when_fixed, [3, 1, 2], [3, 1, 2], [1, 2, 3], true).
sorting_case(fixed_and_wrong, [3, 1, 2], [1, 2, 3], [1, 2, 3], true).
sorting_case(ys_given_out_of_order, [_, _], _, [Y1, Y2], (Y1 in 5..9, Y2 in 1..6)).
sorting_case(equal_values_share_their_positions, [2, 1, 2], _, _, true).
sorting_case(disjoint_ranges_fix_the_ps, [X, Y], _, _, (X in 5..7, Y in 1..3)).
sorting_case(unbounded_domains, [_, _], _, _, true).
sorting_case(empty_lists, [], [], [], true).
sorting_case(lengths_differ_ps, [1, 2], [_], [_, _], true).
sorting_case(lengths_differ_ys, [1], [_], [], true).
sorting_case(p_outside_one_to_n, [1, 2], [3, _], _, true).
sorting_case(two_ps_alike, [1, 2], [1, 1], _, true).
sorting_case(y_with_a_hole_at_the_value, [X, 4], _, [Y, _], (X in 1..3, Y in_set [[1|1], [3|5]])).
sorting_case(ends_of_the_small_integers, [X, 268435455, -268435456], _, _, X in -268435456..268435455).
sorting_case(p_fixed_ties_x_to_its_y, [X, _], [2, _], [_, Y], (X in 0..10, Y in 4..6)).
sorting_case(p_holes_give_bounds_only, [1, 1, 1], [P1, P2, _], _, (P1 in_set [[1|1], [3|3]], P2 in_set [[1|1], [3|3]])).

expect(sorting_worked_cases, Name-R,
       ( sorting_case(Name, Xs, Ps, Ys, Pre), call(Pre),
         ( sorting(Xs, Ps, Ys) -> doms3(Xs, Ps, Ys, R) ; R = fails ) ),
       [three_integers-[3, 1, 2, 3, 1, 2, 1, 2, 3],
        entailed_when_fixed-[3, 1, 2, 3, 1, 2, 1, 2, 3],
        fixed_and_wrong-fails,
        ys_given_out_of_order-[5..6, 5..6, 1..2, 1..2, 5..6, 5..6],
        equal_values_share_their_positions-[2, 1, 2, 2..3, 1, 2..3, 1, 2, 2],
        disjoint_ranges_fix_the_ps-[5..7, 1..3, 2, 1, 1..3, 5..7],
        unbounded_domains-[inf..sup, inf..sup, 1..2, 1..2, inf..sup, inf..sup],
        empty_lists-[],
        lengths_differ_ps-fails,
        lengths_differ_ys-fails,
        p_outside_one_to_n-fails,
        two_ps_alike-fails,
        y_with_a_hole_at_the_value-[1..3, 4, 1, 2, {1}\/{3}, 4],
        ends_of_the_small_integers-[-268435456..268435455, 268435455, -268435456, 1..3, 2..3, 1..2,
                                    -268435456, -268435456..268435455, 268435455],
        p_fixed_ties_x_to_its_y-[4..6, inf..6, 2, 1, inf..6, 4..6],
        % Bounds reasoning only: P3 could only be 2, but the holes of P1
        % and P2 are not seen.
        p_holes_give_bounds_only-[1, 1, 1, {1}\/{3}, {1}\/{3}, 1..3, 1, 1, 1]]).

% Entailed once every variable is fixed, at posting or later; not before.
test(entailment) :-
        fd_statistics(entailments, _),
        sorting([3, 1, 2], [3, 1, 2], [1, 2, 3]),
        fd_statistics(entailments, 1),
        Xs = [A, B, C], domain(Xs, 1, 9),
        sorting(Xs, Ps, Ys),
        fd_statistics(entailments, 0),
        A = 7, B = 2,
        fd_statistics(entailments, 0),
        C = 5,
        Ps == [3, 1, 2], Ys == [2, 5, 7],
        fd_statistics(entailments, 1).

% ---- The window ----

% Positions settled at the ends leave the window; after backtracking the
% window comes back from the State: every state reached in a branch, and
% after it, equals the one a fresh instance reaches by the same steps.
% The instance: A below B and C, which lie below D, so fixing A (D)
% settles the first (last) position at once.
window_script(left_then_right, [1-1, 4-11], [2-4]).
window_script(right_then_inner, [4-10, 3-7], [3-3, 1-0]).
window_script(all_settled_then_none, [1-2, 2-3, 3-9, 4-12], [4-10]).
window_script(middle_first, [2-5, 3-6], [1-0, 4-12]).

window_instance(Xs, Ps, Ys) :-
        Xs = [A, B, C, D], A in 0..2, B in 3..9, C in 3..9, D in 10..12,
        sorting(Xs, Ps, Ys).

apply_steps([], _).
apply_steps([I-V|Steps], Xs) :- nth(I, Xs, X), X = V, apply_steps(Steps, Xs).

fresh_state(Steps, D) :-
        window_instance(Xs, Ps, Ys),
        apply_steps(Steps, Xs),
        doms3(Xs, Ps, Ys, D).

test(window_settles_and_comes_back) :-
        \+ ( window_script(Name, First, Second),
             \+ window_ok(First, Second),
             write(window_differs(Name)), nl ).

window_ok(First, Second) :-
        window_instance(Xs, Ps, Ys),
        doms3(Xs, Ps, Ys, D0),
        \+ \+ ( apply_steps(First, Xs), doms3(Xs, Ps, Ys, D1), fresh_state(First, D1) ),
        doms3(Xs, Ps, Ys, D0),
        apply_steps(Second, Xs),
        doms3(Xs, Ps, Ys, D2),
        fresh_state(Second, D2),
        app(First, Second, Both),
        (   apply_steps(First, Xs) -> doms3(Xs, Ps, Ys, D3), fresh_state(Both, D3)
        ;   \+ fresh_state(Both, _)
        ).

% ---- Shared variables ----

% The same variable in Xs and Ys, twice in Xs, in Ps and Xs: the solutions
% of a labeling are exactly those of a brute force over the variables.
alias_case(y_is_an_x, [X, Y], [Y, X]).
alias_case(x_twice, [X, X, Y], [_, _, _]).
alias_case(sorted_onto_itself, [A, B, C], [A, B, C]).
alias_case(x_twice_and_a_y, [X, X, Y], [Y, _, _]).

test(variables_that_occur_twice) :-
        \+ ( alias_case(Name, Xs, Ys), mem(Dir, [up, down]),
             same_length(Xs, Ps),
             term_variables(Xs-Ps-Ys, All),
             findall(All, ( domain(All, 0, 2), sorting(Xs, Ps, Ys), labeling([Dir], All) ), Got0),
             findall(All, ( domain(All, 0, 2), labeling([Dir], All), holds(Xs, Ps, Ys) ), Want0),
             msort(Got0, Got), msort(Want0, Want),
             Got \== Want,
             write(alias_differs(Name, Dir, Got, Want)), nl ).

% A P that is an X: Xi's own position is its value.
test(a_p_that_is_an_x) :-
        findall(Xs-Ys, ( Xs = [A, B, C], domain(Xs, 1, 3), sorting(Xs, [A, B, C], Ys),
                         labeling([], Xs), ground(Ys) ), Got),
        findall(Xs-Ys, ( Xs = [A, B, C], domain(Xs, 1, 3), labeling([], Xs), msort(Xs, Ys),
                         holds(Xs, Xs, Ys) ), Want),
        Got == Want.

same_length([], []).
same_length([_|Xs], [_|Ys]) :- same_length(Xs, Ys).

% ---- Regressions ----

% Bounds moved on views whose domains have holes: every changed view is
% settled before the first write-back, so a collection during one
% write-back leaves the views still to be written intact (run under the
% collector's torture mode, every write-back may collect).  Each X loses
% its one large value and keeps the even values below 600.
test(bounds_moved_over_holes_keep_the_holes) :-
        N = 300,
        length(Xs, N), length(Ys, N),
        holed(Xs, 0), domain(Ys, 0, 600),
        sorting(Xs, _, Ys),
        evens(0, 598, Evens),
        list_to_fdset(Evens, Want),
        \+ ( mem(X, Xs), fd_set(X, S), S \== Want ),
        Ys = [Y|_], fd_dom(Y, 0..598).

% Variable I in {0, 2, 4, ..., 598} \/ {I + 10000}.
holed([], _).
holed([X|Xs], I) :-
        V is I + 10000,
        evens(0, 598, E),
        list_to_fdset([V|E], S),
        X in_set S,
        I1 is I + 1,
        holed(Xs, I1).

evens(L, H, []) :- L > H, !.
evens(L, H, [L|Es]) :- L2 is L + 2, evens(L2, H, Es).

% A fixed P ties its Y to its X's bounds; when that fixes the Y, the X
% must follow before the position can count as settled (else the
% constraint ended with X still open and let it take any value).
test(y_fixed_through_a_fixed_p_fixes_its_x) :-
        X in 1..5, Y in_set [[3|3], [7|7]],
        sorting([X], [1], [Y]),
        X == 3, Y == 3,
        \+ ( X2 in 1..5, Y2 in_set [[3|3], [7|7]], sorting([X2], [1], [Y2]), X2 = 4 ).

% States posted directly through fd_global/3 that the front end does not
% make fail before anything of them is read; the State it makes is taken.
test(states_of_other_shapes_fail) :-
        X in 1..2, clpfd:'$fd_arg_attribute'(X, 0, XA),
        clpfd:'$fd_arg_attribute'(P, 0, PA), clpfd:'$fd_arg_attribute'(Y, 0, YA),
        \+ ( mem(S, [f([X-XA], [P-PA], [Y-YA], 2, 0, 0, _, 0),
                     f([X-XA], [P-PA], [Y-YA], 1, 0, 0, _),
                     f([X-XA], [P-PA], [Y], 1, 0, 0, _, 0),
                     f([X-XA], [P-PA|_], [Y-YA], 1, 0, 0, _, 0),
                     f([X-XA], [P-PA], [Y-YA], 1, 2, 0, _, 0),
                     f([X-XA], [P-PA], [Y-YA], 1, 0, 1, _, 0),
                     f([X-XA], [P-PA], [Y-YA], x, 0, 0, _, 0)]),
             catch(fd_global(sorting([X], [P], [Y]), S, []), _, fail),
             write(state_accepted(S)), nl ),
        fd_dom(X, 1..2), var(P),
        fd_global(sorting([X], [P], [Y]), f([X-XA], [P-PA], [Y-YA], 1, 0, 0, _, 0), []),
        P == 1, fd_dom(Y, 1..2).

% ---- The front end's errors ----

err(1, xs_not_a_list, sorting(foo, [_], [_]), type_error(list, foo)).
err(1, no_proper_list, sorting(_, _, _), instantiation_error).
err(1, xs_element_not_integer, sorting([a], [_], [_]), type_error(integer, a)).
err(1, xs_element_float, sorting([1.0], _, _), type_error(integer, 1.0)).
err(2, ps_not_a_list, sorting([1], foo, [_]), type_error(list, foo)).
err(2, ps_element_not_integer, sorting([1], [p], _), type_error(integer, p)).
err(2, ps_partial_with_a_bad_element, sorting([1, 2], [p|_], _), type_error(integer, p)).
err(3, ys_not_a_list, sorting([1], _, bar), type_error(list, bar)).
err(3, ys_element_not_integer, sorting([1], [_], [1.5]), type_error(integer, 1.5)).

% Each error names the user's goal and the argument.
test(front_end_errors) :-
        \+ ( err(ArgNo, Name, Goal, Formal),
             \+ catch(( call(Goal), fail ), error(F, context(G, A)),
                      ( variant(F, Formal), variant(G, Goal), A == ArgNo )),
             write(error_case_differs(Name)), nl ).

% ---- Large instances ----

% 1000 integers (repeats among them) posted with Ps and Ys free: the Ys
% are the integers sorted, and the Ps of the values that occur once are
% fixed; labeling the Ps gives a permutation that sorts them.
test(thousand_integers_sorted) :-
        scrambled(1000, Xs),
        sorting(Xs, Ps, Ys),
        msort(Xs, Sorted),
        Ys == Sorted,
        labeling([], Ps),
        holds(Xs, Ps, Ys).

% Value K * 7919 mod 1009 for K = 1..N.
scrambled(N, Xs) :- scrambled(1, N, Xs).
scrambled(K, N, []) :- K > N, !.
scrambled(K, N, [X|Xs]) :- X is K * 7919 mod 1009, K1 is K + 1, scrambled(K1, N, Xs).

% 1000 X's in 1..1000 onto fixed Ys (each value of 1..500 twice):
% labeling the X's first-fail finds a solution, whose Ps then follow.
test(thousand_variables_labeled) :-
        length(Xs, 1000), domain(Xs, 1, 1000),
        twice(1, 500, Ys),
        sorting(Xs, Ps, Ys),
        Xs = [X1|_], fd_dom(X1, 1..500),
        labeling([ff], Xs),
        labeling([], Ps),
        holds(Xs, Ps, Ys).

twice(K, N, []) :- K > N, !.
twice(K, N, [K, K|Ys]) :- K1 is K + 1, twice(K1, N, Ys).
