% disjoint1/1,2 (module clpfd): items S-D of which no two of positive
% length overlap, on a straight axis or a circle (wrap/2), with gaps
% between items of given types (margin/3).
%
% Worked cases after posting (a table of the domains, or failure): items
% of length 0, optional items forced to length 0, lengths narrowed by
% their room, the circle (an item running past the border, an item as
% long as the circle, longer), margins (one way, both ways, sup,
% duplicates of which the largest counts, the same type, types that are
% compound terms, strings or numbers, types with no margin between
% them), items of any compound with the type third, coordinates at the
% ends of the small integers and margins beyond them; small instances
% labeled against a brute force written here, variables shared between
% items among them; options that change no pruning; entailment; the active
% items after backtracking (every state equals the one a fresh instance
% reaches by the same steps); the faults fixed (every length 0: no task
% at all; items of a circle numbered up to 3n-1 for the engine; type terms
% kept as numbers; duplicate margins of which the largest lies inside
% the chain);
% States of other shapes posted directly; the front end's errors.  Random
% instances against brute force are in oracle_disjoint1.pl.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').
:- include('shared/fd_test_terms.pl').
:- include('shared/bt_scripts.pl').

% The origins and lengths of the items (arguments 1 and 2), one list.
item_vars([], []).
item_vars([I|Is], [S, D|Vs]) :- arg(1, I, S), arg(2, I, D), item_vars(Is, Vs).

% ---- Worked cases: the items' S and D after posting, or fails ----

% case(Name, Items, Options, Pre)
case(empty, [], [], true).
case(two_fixed_apart, [f(0, 3), f(3, 2)], [], true).
case(two_fixed_overlap, [f(0, 3), f(2, 2)], [], true).
case(zero_lengths_share_an_origin, [f(3, 0), f(3, 0)], [], true).
case(zero_length_inside_another, [f(0, 5), f(2, 0)], [], true).
case(negative_length_takes_no_part, [f(0, 5), f(2, -3)], [], true).
case(second_pushed_past_the_first, [f(0, 4), f(S, 2)], [], S in 0..9).
case(second_pushed_before_the_first, [f(5, 4), f(S, 2)], [], S in 2..8).
case(optional_forced_to_zero, [f(0, 5), f(S, D)], [], (S in 1..3, D in_set [[0|0], [3|3]])).
case(optional_kept_when_it_fits, [f(0, 5), f(S, D)], [], (S in 1..6, D in_set [[0|0], [3|3]])).
case(length_bounded_by_its_room, [f(0, 2), f(5, 3), f(2, D)], [], D in 0..9).
case(three_in_a_row, [f(A, 2), f(B, 2), f(C, 2)], [], (A in 0..4, B in 0..4, C in 0..4)).
case(overload, [f(A, 2), f(B, 2), f(C, 2)], [], (A in 0..3, B in 0..3, C in 0..3)).
case(any_compound_type_third, [task(S, 3, a, extra), item(0, 3)], [], S in 0..5).
case(wrap_item_past_the_border, [f(8, 4), f(S, 1)], [wrap(0, 10)], S in 0..9).
case(wrap_restricts_origins, [f(S, 1)], [wrap(0, 10)], S in -5..20).
case(wrap_as_long_as_the_circle, [f(3, 10)], [wrap(0, 10)], true).
case(wrap_longer_than_the_circle, [f(3, 11)], [wrap(0, 10)], true).
case(wrap_full_circle_and_another, [f(3, 10), f(S, 1)], [wrap(0, 10)], true).
case(wrap_full_circle_and_zero_length, [f(3, 10), f(S, 0)], [wrap(0, 10)], true).
case(wrap_long_item_shortened, [f(2, 3), f(6, D)], [wrap(0, 10)], D in 0..9).
case(wrap_inf_sup_is_straight, [f(8, 4), f(S, 1)], [wrap(0, 10), wrap(inf, sup)], S in 0..20).
case(margin_after, [f(3, 2, a), f(S, 1, b)], [margin(a, b, 2)], S in 5..20).
case(margin_sup_forbids_the_order, [f(3, 2, a), f(S, 1, b)], [margin(a, b, sup)], S in 0..20).
case(margin_other_way, [f(3, 2, a), f(S, 1, b)], [margin(b, a, 3)], S in 0..20).
case(margin_both_ways, [f(10, 2, a), f(S, 1, b)], [margin(a, b, 2), margin(b, a, 3)], S in 0..13).
case(margin_largest_counts, [f(3, 2, a), f(S, 1, b)], [margin(a, b, 1), margin(a, b, 4), margin(a, b, 2)],
     S in 5..20).
case(margin_largest_inside_the_chain, [f(3, 2, a), f(S, 1, b)],
     [margin(a, b, 1), margin(a, b, 2), margin(a, b, 6), margin(a, b, 3), margin(a, b, 1)], S in 3..20).
case(margin_largest_other_way, [f(10, 2, a), f(S, 1, b)], [margin(b, a, 1), margin(b, a, 5), margin(b, a, 2)],
     S in 0..9).
case(margin_same_type, [f(0, 2, a), f(S, 2, a)], [margin(a, a, 2)], S in 0..10).
case(margin_unrelated_types, [f(3, 2, a), f(S, 1, b)], [margin(a, c, 5), margin(c, b, 5)], S in 5..20).
case(margin_compound_types, [f(3, 2, g(x, [1])), f(S, 1, "str")], [margin(g(x, [1]), "str", 3)], S in 5..20).
case(margin_types_compare_as_terms, [f(3, 2, 1), f(S, 1, 2)], [margin(1.0, 2, 3), margin(1, 2.0, 3)], S in 5..20).
case(margin_zero_length_item_free, [f(3, 2, a), f(S, D, b)], [margin(a, b, 4)], (S in 0..20, D in 0..1)).
case(margin_on_the_circle, [f(2, 2, a), f(S, 1, b)], [wrap(0, 10), margin(a, b, 1), margin(b, a, 4)],
     S in 0..9).
case(margin_self_on_the_circle, [f(0, 6, a)], [wrap(0, 10), margin(a, a, 5)], true).
case(far_right_end, [f(268435450, 5), f(S, 10)], [], S in 268435430..268435455).
case(far_left_end, [f(-268435456, 5), f(S, 10)], [], S in -268435456.. -268435440).
case(far_wrap, [f(268435452, 4), f(S, 2)], [wrap(268435440, 268435455)], S in 268435440..268435454).
case(margin_beyond_small_integers, [f(0, 1, a), f(S, 1, b)], [margin(a, b, 300000000)],
     S in -268435456..268435455).
case(margin_within_reach, [f(-268435456, 1, a), f(S, 1, b)], [margin(a, b, 536870900)],
     S in -268435456..268435455).
case(margin_last_small_integer, [f(0, 1, a), f(S, 1, b)], [margin(a, b, 268435455)],
     S in -268435456..268435455).
case(margin_first_beyond_small_integers, [f(-2, 1, a), f(268435455, 1, b)], [margin(a, b, 268435456)], true).
case(margin_first_beyond_one_short, [f(-1, 1, a), f(268435455, 1, b)], [margin(a, b, 268435456)], true).

expect(disjoint1_worked_cases, Name-R,
       ( case(Name, Items, Options, Pre), call(Pre),
         ( disjoint1(Items, Options) -> item_vars(Items, Vs), doms(Vs, R) ; R = fails ) ),
       [empty-[],
        two_fixed_apart-[0, 3, 3, 2],
        two_fixed_overlap-fails,
        zero_lengths_share_an_origin-[3, 0, 3, 0],
        zero_length_inside_another-[0, 5, 2, 0],
        negative_length_takes_no_part-[0, 5, 2, -3],
        second_pushed_past_the_first-[0, 4, 4..9, 2],
        second_pushed_before_the_first-[5, 4, 2..3, 2],
        optional_forced_to_zero-[0, 5, 1..3, 0],
        optional_kept_when_it_fits-[0, 5, 1..6, {0}\/{3}],
        length_bounded_by_its_room-[0, 2, 5, 3, 2, 0..3],
        three_in_a_row-[0..4, 2, 0..4, 2, 0..4, 2],
        overload-fails,
        any_compound_type_third-[3..5, 3, 0, 3],
        wrap_item_past_the_border-[8, 4, 2..7, 1],
        wrap_restricts_origins-[0..9, 1],
        wrap_as_long_as_the_circle-[3, 10],
        wrap_longer_than_the_circle-fails,
        wrap_full_circle_and_another-fails,
        wrap_full_circle_and_zero_length-[3, 10, 0..9, 0],
        wrap_long_item_shortened-[2, 3, 6, 0..6],
        wrap_inf_sup_is_straight-[8, 4, 0..20, 1],
        margin_after-[3, 2, 7..20, 1],
        margin_sup_forbids_the_order-[3, 2, 0..2, 1],
        margin_other_way-[3, 2, 5..20, 1],
        margin_both_ways-[10, 2, 0..6, 1],
        margin_largest_counts-[3, 2, 9..20, 1],
        margin_largest_inside_the_chain-[3, 2, 11..20, 1],
        margin_largest_other_way-[10, 2, 0..4, 1],
        margin_same_type-[0, 2, 4..10, 2],
        margin_unrelated_types-[3, 2, 5..20, 1],
        margin_compound_types-[3, 2, 8..20, 1],
        margin_types_compare_as_terms-[3, 2, 5..20, 1],
        margin_zero_length_item_free-[3, 2, 0..20, 0..1],
        margin_on_the_circle-[2, 2, 5..7, 1],
        margin_self_on_the_circle-fails,
        far_right_end-[268435450, 5, 268435430..268435455, 10],
        far_left_end-[-268435456, 5, -268435451.. -268435440, 10],
        far_wrap-[268435452, 4, 268435441..268435450, 2],
        margin_beyond_small_integers-[0, 1, -268435456.. -1, 1],
        margin_within_reach-[-268435456, 1, 268435445..268435455, 1],
        margin_last_small_integer-[0, 1, -268435456.. -1, 1],
        margin_first_beyond_small_integers-[-2, 1, 268435455, 1],
        margin_first_beyond_one_short-fails]).

% ---- Small instances labeled against a brute force ----

% holds(+Items, +Options): the relation on integers: every pair of items
% of positive length, at every shift of a period on a circle, and every
% such item against its own copy one period on, leaves the margins.
holds(Items, Options) :-
        (   mem(wrap(L, R), Options), integer(L) -> P is R - L, Shifts = [-P, 0, P]
        ;   P = none, Shifts = [0]
        ),
        \+ ( P \== none, mem(I, Items), arg(1, I, S), ( S < L ; S >= R ) ),
        \+ ( append_(_, [I|Rest], Items), mem(J, Rest), mem(K, Shifts), \+ apart(I, J, K, Options) ),
        \+ ( P \== none, mem(I, Items), \+ apart(I, I, P, Options) ).

apart(I, J, K, Options) :-
        arg(1, I, S1), arg(2, I, D1), type(I, T1),
        arg(1, J, S2), arg(2, J, D2), type(J, T2),
        (   D1 =< 0 -> true
        ;   D2 =< 0 -> true
        ;   gap(T1, T2, Options, G12), S1 + D1 + G12 =< S2 + K -> true
        ;   gap(T2, T1, Options, G21), S2 + K + D2 + G21 =< S1
        ).

type(I, T) :- ( functor(I, _, A), A >= 3 -> arg(3, I, T) ; T = 0 ).

% The largest margin from T1 to T2 (0 when none; sup as a large number).
gap(T1, T2, Options, G) :-
        findall(A, ( mem(margin(U1, U2, A0), Options), U1 == T1, U2 == T2,
                     ( A0 == sup -> A = 1000000 ; A = A0 ) ), As),
        max_of(As, 0, G).

max_of([], M, M).
max_of([X|Xs], M0, M) :- ( X > M0 -> max_of(Xs, X, M) ; max_of(Xs, M0, M) ).

% small(Name, Items, Domains, Options): the origins' and lengths'
% domains, in the order of item_vars/2.
small(plain, [f(_, _), f(_, _), f(_, _)], [0..4, {2}, 1..5, 0..2, 0..3, {1}\/{3}], []).
small(optional_lengths, [f(_, _), f(_, _), f(_, _)], [0..3, {0}\/{3}, 0..3, 0..2, {1}\/{3}, 1..2], []).
small(negative_origins, [f(_, _), f(_, _), f(_, _)], [-4.. -1, 2..3, {-3}\/{0}, -1..1, -2..0, {2}], []).
small(wrap, [f(_, _), f(_, _), f(_, _)], [6..9, 3..4, 0..9, {2}, 0..9, 0..2], [wrap(0, 10)]).
small(margins, [f(_, _, a), f(_, _, b), f(_, _, a)], [0..6, {2}, 0..6, 1..2, 0..6, 0..1],
      [margin(a, b, 1), margin(b, a, 2), margin(a, a, 1)]).
small(margins_on_a_circle, [f(_, _, a), f(_, _, b), f(_, _, c)], [0..7, {2}, 0..7, 1..2, 0..7, {0}\/{1}],
      [wrap(0, 8), margin(a, b, 1), margin(c, a, sup), margin(b, b, 3)]).

% Labeling in four orders finds exactly the brute-force solutions.
test(small_instances_against_brute_force) :-
        \+ ( small(Name, Items0, Doms, Options),
             copy_term(Items0, Items), item_vars(Items, Vs), in_doms(Vs, Doms),
             findall(Vs, ( label_all(Vs), holds(Items, Options) ), Expected0),
             msort(Expected0, Expected),
             mem(Lab, [[leftmost, up], [ff, down], [ffc, up], [leftmost, down]]),
             findall(Vs2, ( copy_term(Items0, Items2), item_vars(Items2, Vs2), in_doms(Vs2, Doms),
                            disjoint1(Items2, Options), labeling(Lab, Vs2) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             write(small_instance_differs(Name, Lab, Found, Expected)), nl ).

% A variable shared by two items (the constraint is then rescheduled by
% its own prunings): labeling finds exactly the solutions.
test(shared_variables) :-
        \+ ( S0 in 0..5, disjoint1([f(S0, 2), f(S0, 2)]), labeling([], [S0]) ),
        S1 in 0..5, disjoint1([f(S1, 0), f(S1, 0)]), var(S1),
        \+ ( mem(Lab, [[leftmost, up], [ff, down]]),
             Vs = [A, B, C, D],
             findall(Vs, ( domain([A, B, C], 0, 5), D in 0..3, label_all(Vs),
                           holds([f(A, D), f(B, D), f(C, 2), f(A, 1)], []) ), Expected0),
             msort(Expected0, Expected),
             findall(Vs, ( domain([A, B, C], 0, 5), D in 0..3,
                           disjoint1([f(A, D), f(B, D), f(C, 2), f(A, 1)]), labeling(Lab, Vs) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             write(shared_variables_differ(Lab, Found, Expected)), nl ).

in_doms([], []).
in_doms([V|Vs], [D|Ds]) :- V in D, in_doms(Vs, Ds).

label_all([]).
label_all([V|Vs]) :- ( integer(V) -> true ; fd_min(V, L), fd_max(V, H), count_up(L, H, V) ), label_all(Vs).

% ---- Entailment ----

% Entailed once every item is fixed or can no longer have a positive
% length, at posting or later; not before.
test(entailment) :-
        fd_statistics(entailments, _),
        disjoint1([f(0, 2), f(2, 3)]),
        fd_statistics(entailments, 1),
        A in 0..10, B in 0..10,
        disjoint1([f(A, 2), f(B, 3)]),
        fd_statistics(entailments, 0),
        A = 0,
        fd_statistics(entailments, 0),
        B = 5,
        fd_statistics(entailments, 1),
        C in 0..10,
        disjoint1([f(0, 4), f(C, 0)]),
        fd_statistics(entailments, 1),
        E in 1..3, F in_set [[0|0], [3|3]],
        disjoint1([f(0, 5), f(E, F)]),
        F == 0, var(E),
        fd_statistics(entailments, 1),
        G in 0..10, H in 0..10,
        disjoint1([f(G, 2, a), f(H, 2, b)], [wrap(0, 12), margin(a, b, 1)]),
        fd_statistics(entailments, 0),
        G = 3, H = 6,
        fd_statistics(entailments, 1).

% ---- Backtracking ----

% The scripts of shared/bt_scripts.pl: steps I-V fix the I-th of the
% origins and lengths (S1, D1, S2, ...) to V.
bt_instance(Items) :-
        Items = [f(A, 2), f(B, 2), f(C, 2), f(E, F, b)],
        domain([A, B, C, E], 0, 10), F in 0..3,
        disjoint1(Items, [margin(b, 0, 1)]).

bt_script(all_fixed_then_overlap, [1-0, 3-3, 5-6, 7-9, 8-1], [3-3, 1-3]).
bt_script(some_fixed_then_others, [1-0, 3-4], [5-4, 3-4]).
bt_script(optional_dropped_then_needed, [8-0, 1-8], [7-3, 8-3, 1-6]).
bt_script(nested_branches, [1-0, 3-2], [5-5, nested([3-7, 1-2], [1-1])]).
bt_script(margin_item_fixed_then_moved, [7-0, 8-2, 1-3], [7-4, 8-2, 1-2]).

bt_vars(Vs) :- bt_instance(Items), item_vars(Items, Vs).

test(backtracking_restores_the_active_items) :-
        bt_restores(bt_vars).

% The same branch taken under labeling: all solutions, each once.
test(labeling_through_retirements) :-
        findall(Vs, ( bt_instance(Items), item_vars(Items, Vs), labeling([ff], Vs) ), Found0),
        length(Found0, N),
        msort(Found0, Found),
        length(Found, N),
        findall(Vs, ( Items = [f(_, 2), f(_, 2), f(_, 2), f(_, _, b)], item_vars(Items, Vs),
                      Vs = [A, 2, B, 2, C, 2, E, F], domain([A, B, C, E], 0, 10), F in 0..3,
                      label_all(Vs), holds(Items, [margin(b, 0, 1)]) ), Expected0),
        msort(Expected0, Expected),
        Found == Expected.

% ---- The faults fixed ----

% Every length 0: the engine gets no task at all (and must not look at
% any); the constraint ends at once and the origins stay as they were.
test(no_task_at_all) :-
        A in 0..5, B in 0..5, C in -3..3, D in -2..0,
        fd_statistics(entailments, _),
        disjoint1([f(A, 0), f(B, 0), f(C, D)], [wrap(-3, 6)]),
        fd_dom(A, 0..5), fd_dom(B, 0..5), fd_dom(C, -3..3), fd_dom(D, -2..0),
        E in 0..5, F in 0..5,
        disjoint1([f(E, 0), f(F, 0)]),
        fd_dom(E, 0..5), fd_dom(F, 0..5),
        fd_statistics(entailments, 2).

% On a circle the engine numbers 3n tasks: with four items the twelve
% copies fill the circle exactly, the last placed item settling at once.
test(circle_of_copies) :-
        Items = [f(A, 3), f(B, 3), f(C, 2), f(E, 2)],
        domain([A, B, C, E], 0, 9),
        disjoint1(Items, [wrap(0, 10)]),
        A = 0, B = 3, C = 6,
        E == 8.

% Type terms are kept as numbers: a collection between posting and a
% wake-up must leave the margins working (with the terms themselves kept
% in the data block their words would be stale).
test(types_survive_a_collection) :-
        T1 = g(x, [1, 2, 3], "a string"), T2 = h(1.5, 12345678901234567890),
        S in 6..20, P in 0..20, R in 0..30,
        disjoint1([f(P, 2, T1), f(S, 1, T2), f(R, 1, T1)], [margin(T1, T2, 3), margin(T2, T1, 4)]),
        garbage_collect,
        P = 10,
        fd_dom(S, 15..20),
        garbage_collect,
        R = 14,
        fd_dom(S, 18..20).

% Three margins of one order with the largest in the middle of the chain:
% the largest counts (neither the first two nor their sum).
test(largest_margin_in_the_chain) :-
        \+ \+ ( S in 3..20,
                disjoint1([f(3, 2, a), f(S, 1, b)],
                          [margin(a, b, 2), margin(a, b, 1), margin(a, b, 7), margin(a, b, 2), margin(a, b, 1)]),
                fd_dom(S, 12..20) ).

% ---- States of other shapes ----

% States posted directly through fd_global/3 that the front end does not
% make fail (nothing of them is read before it is checked); the State the
% front end makes is taken.
test(states_of_other_shapes_fail) :-
        X in 0..5, clpfd:'$fd_arg_attribute'(X, 0, XA), clpfd:'$fd_arg_attribute'(2, 0, TA),
        I = item(X-XA, 2-TA, 0),
        \+ ( mem(S, [f(1, opt(0, inf, sup, []), [I], 1, 0, _),
                     f(2, opt(0, inf, sup, []), [I], 2, 0, _, 0),
                     f(1, opt(0, inf, sup, []), [I|_], 1, 0, _, 0),
                     f(1, opt(a, inf, sup, []), [I], 1, 0, _, 0),
                     f(1, opt(0, inf, sup), [I], 1, 0, _, 0),
                     f(1, opt(2, inf, sup, []), [I], 1, 0, _, 0),
                     f(1, opt(2, 5, 5, []), [I], 1, 0, _, 0),
                     f(1, opt(4, inf, sup, [margin(0, 0, -1)]), [I], 1, 0, _, 0),
                     f(1, opt(4, inf, sup, [margin(0, 0, 1-(-1))]), [I], 1, 0, _, 0),
                     f(1, opt(4, inf, sup, [margin(a, 0, 1)]), [I], 1, 0, _, 0),
                     f(1, opt(4, inf, sup, [margin(0, 0, 1)|foo]), [I], 1, 0, _, 0),
                     f(1, opt(0, inf, sup, []), [item(X, 2-TA, 0)], 1, 0, _, 0),
                     f(1, opt(0, inf, sup, []), [item(X-XA, 2-TA, t)], 1, 0, _, 0),
                     f(1, opt(0, inf, sup, []), [item(X-XA, 2-TA)], 1, 0, _, 0),
                     f(1, opt(0, inf, sup, []), [I], 2, 0, _, 0),
                     f(1, opt(0, inf, sup, []), [I], -1, 0, _, 0),
                     f(1, opt(0, inf, sup, []), [I], 1, x, _, 0)]),
             catch(fd_global(disjoint1([f(X, 2)], []), S, []), _, fail),
             write(state_accepted(S)), nl ),
        fd_dom(X, 0..5),
        clpfd:'$fd_arg_attribute'(0, 0, ZA), clpfd:'$fd_arg_attribute'(3, 0, DA),
        fd_global(disjoint1([f(X, 2), f(0, 3)], []),
                  f(2, opt(0, inf, sup, []), [I, item(0-ZA, 3-DA, 0)], 2, 0, _, 0), [minmax(X)]),
        fd_dom(X, 3..5).

% ---- The front end's errors ----

err(1, items_not_a_list, disjoint1(foo), type_error(list, foo)).
err(1, items_partial, disjoint1([f(1, 2)|_]), instantiation_error).
err(1, item_unbound, disjoint1([_]), instantiation_error).
err(1, item_not_compound, disjoint1([a]), type_error(compound, a)).
err(1, item_of_one_argument, disjoint1([f(1)]), domain_error(disjoint1_item, f(1))).
err(1, origin_not_integer, disjoint1([f(a, 1)]), type_error(integer, a)).
err(1, length_float, disjoint1([f(1, 2.0)]), type_error(integer, 2.0)).
err(1, origin_too_large, disjoint1([f(1099511627776, 1)]), representation_error(max_fd_integer)).
err(1, origin_unbounded, disjoint1([f(_, 1)]), instantiation_error).
err(1, length_unbounded, disjoint1([f(0, _)], [wrap(0, 5)]), instantiation_error).
err(1, type_not_ground, disjoint1([f(1, 1, g(_))]), instantiation_error).
err(2, options_not_a_list, disjoint1([], foo), type_error(list, foo)).
err(2, options_partial, disjoint1([], [global(true)|_]), instantiation_error).
err(2, option_unbound, disjoint1([], [_]), instantiation_error).
err(2, option_not_callable, disjoint1([], [1]), type_error(callable, 1)).
err(2, unknown_option, disjoint1([], [foo]), domain_error(disjoint1_option, foo)).
err(2, bad_bool, disjoint1([], [global(yes)]), domain_error(disjoint1_option, global(yes))).
err(2, unbound_bool, disjoint1([], [lean(_)]), instantiation_error).
err(2, wrap_unbound, disjoint1([], [wrap(0, _)]), instantiation_error).
err(2, wrap_empty, disjoint1([], [wrap(3, 3)]), domain_error(disjoint1_option, wrap(3, 3))).
err(2, wrap_half_open, disjoint1([], [wrap(0, sup)]), domain_error(disjoint1_option, wrap(0, sup))).
err(2, wrap_beyond_small_integers, disjoint1([], [wrap(0, 1099511627776)]),
    domain_error(disjoint1_option, wrap(0, 1099511627776))).
err(2, margin_negative, disjoint1([], [margin(a, b, -1)]), domain_error(disjoint1_option, margin(a, b, -1))).
err(2, margin_amount_inf, disjoint1([], [margin(a, b, inf)]), domain_error(disjoint1_option, margin(a, b, inf))).
err(2, margin_type_unbound, disjoint1([], [margin(_, b, 1)]), instantiation_error).
err(2, margin_type_partial, disjoint1([], [margin(a, f(_), 1)]), instantiation_error).
err(2, margin_amount_unbound, disjoint1([], [margin(a, b, _)]), instantiation_error).
err(2, bad_after_good, disjoint1([], [wrap(0, 5), foo]), domain_error(disjoint1_option, foo)).
err(2, options_before_items, disjoint1(foo, [foo]), domain_error(disjoint1_option, foo)).

% Each error names the user's goal and the argument.
test(front_end_errors) :-
        \+ ( err(ArgNo, Name, Goal, Formal),
             \+ catch(( call(Goal), fail ), error(F, context(G, A)), ( variant(F, Formal), variant(G, Goal), A == ArgNo )),
             write(error_case_differs(Name)), nl ),
        catch(disjoint1([f(a, 1)], []), error(type_error(integer, a), context(disjoint1([f(a, 1)], []), 1)), true).

% Options that change no pruning (global, decomposition, lean, each on
% and off, and repeated) give the domains of the plain constraint after
% posting and after each step.
opt_trace(Opts, Trace) :-
        Vs = [A, B, C, D], A in 0..6, B in 0..6, C in 0..7, D in 0..3,
        disjoint1([f(A, 3), f(B, 2), f(C, D), f(7, 1)], Opts),
        doms(Vs, T0),
        A = 0, doms(Vs, T1),
        D #>= 1, doms(Vs, T2),
        B = 3, doms(Vs, T3),
        Trace = [T0, T1, T2, T3].

test(options_that_change_no_pruning) :-
        opt_trace([], Plain),
        Plain = [_, _, _, [0, 3, 5..6, 1..2]],
        \+ ( mem(Opts, [[global(true)], [global(false)], [decomposition(true), lean(true)],
                        [lean(false), decomposition(false), global(true), global(false)]]),
             \+ opt_trace(Opts, Plain),
             write(option_case_differs(Opts)), nl ).
