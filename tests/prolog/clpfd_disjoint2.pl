% disjoint2/1,2 (module clpfd): rectangles f(X, L, Y, H) that do not
% overlap in the plane, on a cylinder or a torus (wrap/4), with gaps
% between rectangles of given types (margin/4).
%
% Worked cases after posting (a table of the domains, or failure): fixed
% rectangles that overlap, touch along an edge or at a corner, an origin
% pushed past two squares or between two, the holes of the other origin
% that a rectangle cannot use, lengths of 0 or less, the circle (a copy
% one period away blocking, an item as long as the circle, longer, with
% height 0, a full row, both dimensions), margins (before, after, in y,
% both ways, sup, the largest of several, between types that are compound
% terms, an item of length 0 kept away by a margin), coordinates at the
% ends of the small integers with margins beyond them.  Small instances
% labeled in four orders against a brute force written here (also with the
% options that only add reasoning), variables shared between rectangles;
% entailment; incremental runs and backtracking (every state equals the
% one a fresh instance reaches by the same steps); a table of the faults
% fixed; type terms across a collection; the memory of many runs
% returned; States of other shapes posted directly; the front end's
% errors.  Random instances against brute force are in
% oracle_disjoint2.pl.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').
:- include('shared/fd_test_terms.pl').
:- include('shared/bt_scripts.pl').
:- include('shared/disjoint2_relation.pl').

% The origins and lengths of the rectangles (arguments 1 to 4), one list.

% ---- Worked cases: the rectangles' X, L, Y and H after posting ----

% case(Name, Rects, Options, Pre)
case(empty, [], [], true).
case(two_fixed_overlap, [f(0, 2, 0, 2), f(1, 2, 1, 2)], [], true).
case(two_fixed_same_square, [f(0, 1, 0, 1), f(0, 1, 0, 1)], [], true).
case(touch_along_an_edge, [f(0, 2, 0, 2), f(2, 2, 0, 2)], [], true).
case(touch_at_a_corner, [f(0, 2, 0, 2), f(2, 2, 2, 2)], [], true).
case(pushed_past_two_squares, [f(0, 1, 0, 1), f(1, 1, 0, 1), f(X, 1, 0, 1)], [], X in 0..2).
case(pushed_past_on_both_rows, [f(3, 2, 0, 2), f(X, 2, Y, 2)], [], (X in 2..6, Y in 0..1)).
case(pushed_down_from_above, [f(0, 4, 3, 2), f(X, 2, Y, 2)], [], (X in 1..2, Y in 0..4)).
case(holes_of_the_other_origin, [f(0, 1, 0, 1), f(0, 1, 2, 1), f(X, 1, Y, 1)], [],
     (X in 0..3, Y in_set [[0|0], [2|2]])).
case(gap_in_the_other_dimension, [f(0, 1, 0, 1), f(0, 1, 2, 1), f(X, 1, Y, 1)], [], (X in 0..3, Y in 0..2)).
case(fits_nowhere, [f(0, 2, 0, 2), f(X, 2, Y, 2)], [], (X in 0..1, Y in 0..1)).
case(zero_width_not_pruned, [f(0, 5, 0, 5), f(X, 0, Y, 3)], [], (X in 0..9, Y in 0..9)).
case(zero_height_inside, [f(0, 5, 0, 5), f(2, 3, 2, 0)], [], true).
case(negative_length_takes_no_part, [f(0, 5, 0, 5), f(2, -3, 2, 2)], [], true).
case(length_may_be_zero, [f(0, 5, 0, 5), f(2, L, 2, 2)], [], L in 0..3).
case(wrap_copy_blocks, [f(9, 2, 0, 1), f(X, 1, 0, 1)], [wrap(0, 10, inf, sup)], X in 0..9).
case(wrap_restricts_origins, [f(X, 1, Y, 1)], [wrap(inf, sup, 0, 10)], (X in -5..5, Y in -5..20)).
case(wrap_as_long_as_the_circle, [f(3, 10, 0, 1)], [wrap(0, 10, inf, sup)], true).
case(wrap_longer_than_the_circle, [f(3, 11, 0, 1)], [wrap(0, 10, inf, sup)], true).
case(wrap_longer_but_flat, [f(3, 11, 0, 0)], [wrap(0, 10, inf, sup)], true).
case(wrap_full_row_and_another, [f(3, 10, 0, 1), f(X, 1, Y, 1)], [wrap(0, 10, inf, sup)], (X in 0..9, Y in 0..1)).
case(wrap_torus_corner, [f(9, 2, 9, 2), f(0, 1, Y, 1)], [wrap(0, 10, 0, 10)], Y in 0..9).
case(wrap_torus_corner_free, [f(9, 2, 9, 2), f(X, 1, Y, 1)], [wrap(0, 10, 0, 10)], (X in 0..1, Y in 0..9)).
case(wrap_inf_sup_is_straight, [f(9, 2, 0, 1), f(X, 1, 0, 1)], [wrap(0, 10, inf, sup), wrap(inf, sup, inf, sup)],
     X in 0..20).
case(margin_before, [f(5, 1, 0, 1, b), f(X, 1, 0, 1, a)], [margin(a, b, 2, 0)], X in 3..10).
case(margin_before_max, [f(5, 1, 0, 1, b), f(X, 1, 0, 1, a)], [margin(a, b, 2, 0)], X in 0..4).
case(margin_after, [f(5, 1, 0, 1, b), f(X, 1, 0, 1, a)], [margin(b, a, 2, 0)], X in 5..10).
case(margin_not_this_way, [f(5, 1, 0, 1, b), f(X, 1, 0, 1, a)], [margin(b, a, 2, 0)], X in 3..10).
case(margin_in_y, [f(0, 1, 5, 1, b), f(0, 1, Y, 1, a)], [margin(a, b, 0, 2)], Y in 3..10).
case(margin_sup, [f(5, 1, 5, 1, b), f(X, 1, 5, 1, a)], [margin(a, b, sup, sup)], X in 0..10).
case(margin_not_integer_is_sup, [f(5, 1, 5, 1, b), f(X, 1, 5, 1, a)], [margin(a, b, far, 1.5)], X in 0..10).
case(margin_largest_of_several, [f(5, 1, 0, 1, b), f(X, 1, 0, 1, a)],
     [margin(a, b, 1, 0), margin(a, b, 3, 0), margin(a, b, 2, 0)], X in 0..4).
case(margin_same_type, [f(0, 2, 0, 1, a), f(X, 2, 0, 1, a)], [margin(a, a, 2, 0)], X in 0..10).
case(margin_compound_types, [f(5, 1, 0, 1, g(x, [1])), f(X, 1, 0, 1, "s")], [margin("s", g(x, [1]), 2, 0)],
     X in 3..10).
case(margin_keeps_a_zero_width_away, [f(0, 3, 0, 3, b), f(X, 0, 1, 1, a)], [margin(a, b, 0, 0)], X in 1..5).
case(margin_unrelated_zero_width_free, [f(0, 3, 0, 3, b), f(X, 0, 1, 1, a)], [margin(c, d, 4, 4)], X in 1..5).
case(margin_on_the_circle, [f(2, 2, 0, 1, a), f(X, 1, 0, 1, b)], [wrap(0, 10, inf, sup), margin(a, b, 1, 0),
                                                                  margin(b, a, 4, 0)], X in 0..9).
case(far_right_end, [f(268435450, 5, 0, 1), f(X, 10, 0, 1)], [], X in 268435430..268435455).
case(far_left_end, [f(-268435456, 5, 0, 1), f(X, 10, 0, 1)], [], X in -268435456.. -268435440).
case(far_torus, [f(268435452, 4, 268435452, 4), f(X, 2, Y, 2)], [wrap(268435440, 268435455, 268435440, 268435455)],
     (X in 268435440..268435454, Y in 268435453..268435454)).
case(margin_beyond_small_integers, [f(0, 1, 0, 1, a), f(X, 1, 0, 1, b)], [margin(a, b, 300000000, 0)],
     X in -268435456..268435455).
case(margin_within_reach, [f(-268435456, 1, 0, 1, a), f(X, 1, 0, 1, b)], [margin(a, b, 536870900, 0)],
     X in -268435456..268435455).
case(margin_last_small_integer, [f(0, 1, 0, 1, a), f(X, 1, 0, 1, b)], [margin(a, b, 268435455, 0)],
     X in -268435456..268435455).
case(margin_first_beyond_small_integers, [f(-2, 1, 0, 1, a), f(268435455, 1, 0, 1, b)], [margin(a, b, 268435456, 0)], true).
case(margin_first_beyond_one_short, [f(-1, 1, 0, 1, a), f(268435455, 1, 0, 1, b)], [margin(a, b, 268435456, 0)], true).

expect(disjoint2_worked_cases, Name-R,
       ( case(Name, Rects, Options, Pre), call(Pre),
         ( disjoint2(Rects, Options) -> rect_vars(Rects, Vs), doms(Vs, R) ; R = fails ) ),
       [empty-[],
        two_fixed_overlap-fails,
        two_fixed_same_square-fails,
        touch_along_an_edge-[0, 2, 0, 2, 2, 2, 0, 2],
        touch_at_a_corner-[0, 2, 0, 2, 2, 2, 2, 2],
        pushed_past_two_squares-[0, 1, 0, 1, 1, 1, 0, 1, 2, 1, 0, 1],
        pushed_past_on_both_rows-[3, 2, 0, 2, 5..6, 2, 0..1, 2],
        pushed_down_from_above-[0, 4, 3, 2, 1..2, 2, 0..1, 2],
        holes_of_the_other_origin-[0, 1, 0, 1, 0, 1, 2, 1, 1..3, 1, {0}\/{2}, 1],
        gap_in_the_other_dimension-[0, 1, 0, 1, 0, 1, 2, 1, 0..3, 1, 0..2, 1],
        fits_nowhere-fails,
        zero_width_not_pruned-[0, 5, 0, 5, 0..9, 0, 0..9, 3],
        zero_height_inside-[0, 5, 0, 5, 2, 3, 2, 0],
        negative_length_takes_no_part-[0, 5, 0, 5, 2, -3, 2, 2],
        length_may_be_zero-[0, 5, 0, 5, 2, 0..3, 2, 2],
        wrap_copy_blocks-[9, 2, 0, 1, 1..8, 1, 0, 1],
        wrap_restricts_origins-[-5..5, 1, 0..9, 1],
        wrap_as_long_as_the_circle-[3, 10, 0, 1],
        wrap_longer_than_the_circle-fails,
        wrap_longer_but_flat-[3, 11, 0, 0],
        wrap_full_row_and_another-[3, 10, 0, 1, 0..9, 1, 1, 1],
        wrap_torus_corner-[9, 2, 9, 2, 0, 1, 1..8, 1],
        wrap_torus_corner_free-[9, 2, 9, 2, 0..1, 1, 0..9, 1],
        wrap_inf_sup_is_straight-[9, 2, 0, 1, 0..20, 1, 0, 1],
        margin_before-[5, 1, 0, 1, 6..10, 1, 0, 1],
        margin_before_max-[5, 1, 0, 1, 0..2, 1, 0, 1],
        margin_after-[5, 1, 0, 1, 8..10, 1, 0, 1],
        margin_not_this_way-[5, 1, 0, 1, 3..10, 1, 0, 1],
        margin_in_y-[0, 1, 5, 1, 0, 1, 6..10, 1],
        margin_sup-[5, 1, 5, 1, 6..10, 1, 5, 1],
        margin_not_integer_is_sup-[5, 1, 5, 1, 6..10, 1, 5, 1],
        margin_largest_of_several-[5, 1, 0, 1, 0..1, 1, 0, 1],
        margin_same_type-[0, 2, 0, 1, 4..10, 2, 0, 1],
        margin_compound_types-[5, 1, 0, 1, 6..10, 1, 0, 1],
        margin_keeps_a_zero_width_away-[0, 3, 0, 3, 3..5, 0, 1, 1],
        margin_unrelated_zero_width_free-[0, 3, 0, 3, 1..5, 0, 1, 1],
        margin_on_the_circle-[2, 2, 0, 1, 5..7, 1, 0, 1],
        far_right_end-[268435450, 5, 0, 1, 268435430..268435455, 10, 0, 1],
        far_left_end-[-268435456, 5, 0, 1, -268435451.. -268435440, 10, 0, 1],
        far_torus-[268435452, 4, 268435452, 4, 268435441..268435450, 2, 268435453..268435454, 2],
        margin_beyond_small_integers-[0, 1, 0, 1, -268435456.. -1, 1, 0, 1],
        margin_within_reach-[-268435456, 1, 0, 1, 268435445..268435455, 1, 0, 1],
        margin_last_small_integer-[0, 1, 0, 1, -268435456.. -1, 1, 0, 1],
        margin_first_beyond_small_integers-[-2, 1, 0, 1, 268435455, 1, 0, 1],
        margin_first_beyond_one_short-fails]).

% ---- Small instances labeled against a brute force ----


% small(Name, Rects, Domains, Options): the variables' domains, in the
% order of rect_vars/2.
small(plain, [f(_, 2, _, 1), f(_, 1, _, 2), f(_, _, 0, 1)], [0..3, 2, 0..1, 1, 0..3, 1, 0..1, 2, 0..3, 1..2, 0, 1], []).
small(holes_and_zero_lengths, [f(_, _, _, 1), f(_, 1, _, _), f(1, 2, 1, 1)],
      [{0}\/(2..3), 0..2, -1..1, 1, 0..3, 1, {0}\/{2}, {0}\/{2}, 1, 2, 1, 1], []).
small(negative_lengths, [f(_, _, 0, 2), f(_, 2, _, _)], [0..3, -1..2, 0, 2, 0..3, 2, -1..1, {-1}\/{2}], []).
small(wrap_x, [f(_, 3, _, 1), f(_, 2, _, 1), f(_, _, 0, 1)], [0..4, 3, 0..1, 1, 0..4, 2, 0..1, 1, 0..4, 1..2, 0, 1],
      [wrap(0, 5, inf, sup)]).
small(torus, [f(_, 2, _, 2), f(_, 1, _, 2), f(_, 2, _, 1)], [0..3, 2, 0..2, 2, 0..3, 1, 0..2, 2, 0..3, 2, 0..2, 1],
      [wrap(0, 4, 0, 3)]).
small(margins_both_ways, [f(_, 1, 0, 1, a), f(_, 2, _, 1, b), f(_, 1, _, _, a)],
      [0..5, 1, 0, 1, 0..5, 2, 0..1, 1, 0..5, 1, 0..1, 0..1],
      [margin(a, b, 1, 0), margin(b, a, 2, 1), margin(a, a, 0, 1)]).
small(margins_on_a_torus, [f(_, 2, _, 1, a), f(_, 1, _, 1, b), f(_, _, _, 1, c)],
      [0..5, 2, 0..1, 1, 0..5, 1, 0..1, 1, 0..5, 0..1, 0..1, 1],
      [wrap(0, 6, 0, 2), margin(a, b, 1, 0), margin(c, a, sup, 0), margin(b, b, 3, 3)]).
small(options_on, [f(_, 2, _, 2), f(_, 2, _, 1), f(_, 1, _, 2)], [0..3, 2, 0..2, 2, 0..3, 2, 0..2, 1, 0..3, 1, 0..2, 2],
      [decomposition(true), global(true), lean(true), synchronization(true)]).
small(default_type_in_margins, [f(_, 1, _, 1), f(_, 2, _, _, a), f(_, _, 0, 1, 0)],
      [0..4, 1, 0..1, 1, 0..4, 2, 0..1, 0..1, 0..4, 0..2, 0, 1],
      [margin(0, a, 1, 1), margin(a, 0, 0, 2)]).
small(far_on_a_torus_with_margins, [f(_, 2, _, 1, a), f(_, 1, _, 2, b), f(_, 3, 268435454, 1, a)],
      [268435449..268435454, 2, 268435452..268435454, 1, 268435449..268435454, 1, 268435452..268435454, 2,
       268435449..268435454, 3, 268435454, 1],
      [wrap(268435449, 268435455, 268435452, 268435455), margin(a, b, 1, 0), margin(a, a, 0, 1)]).
small(far_left_with_sup_margin, [f(_, 2, _, 1, a), f(_, 1, _, 1, b), f(-268435456, 1, _, 2, c)],
      [-268435456.. -268435452, 2, 0..1, 1, -268435456.. -268435452, 1, 0..1, 1, -268435456, 1, 0..1, 2],
      [margin(a, b, sup, 0), margin(c, a, 1, 536870000)]).

% Labeling in four orders finds exactly the brute-force solutions, also
% with every option that only adds reasoning switched on.
test(small_instances_against_brute_force) :-
        \+ ( small(Name, Rects0, Doms, Options0),
             copy_term(Rects0, Rects), rect_vars(Rects, Vs), in_doms(Vs, Doms),
             findall(Vs, solution(Rects, Options0), Expected0),
             msort(Expected0, Expected),
             Expected \== [],
             mem(Extra, [[], [decomposition(true), global(true), lean(true)]]),
             append_(Options0, Extra, Options),
             mem(Lab, [[leftmost, up], [ff, down], [ffc, up], [leftmost, down]]),
             findall(Vs2, ( copy_term(Rects0, Rects2), rect_vars(Rects2, Vs2), in_doms(Vs2, Doms),
                            disjoint2(Rects2, Options), labeling(Lab, Vs2) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             length(Found, NF), length(Expected, NE),
             write(small_instance_differs(Name, Extra, Lab, found(NF), expected(NE))), nl ).

% A variable shared by two rectangles (the constraint is then rescheduled
% by its own prunings), an origin of one the length of another: labeling
% finds exactly the solutions.
test(shared_variables) :-
        \+ ( A in 0..5, disjoint2([f(A, 2, 0, 1), f(A, 2, 0, 1)]), labeling([], [A]) ),
        \+ ( mem(Lab, [[leftmost, up], [ff, down]]),
             Vs = [A1, B1, C1, D1],
             Rects = [f(A1, D1, 0, 1), f(B1, D1, 0, 1), f(C1, 2, A1, 1), f(A1, 1, B1, 2)],
             findall(Vs, ( domain([A1, B1, C1], 0, 4), D1 in 0..3, solution(Rects, []) ), Expected0),
             msort(Expected0, Expected),
             findall(Vs, ( domain([A1, B1, C1], 0, 4), D1 in 0..3, disjoint2(Rects), labeling(Lab, Vs) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             length(Found, NF), length(Expected, NE),
             write(shared_variables_differ(Lab, found(NF), expected(NE))), nl ).

in_doms([], []).
in_doms([V|Vs], [D|Ds]) :- V in D, in_doms(Vs, Ds).


% ---- Entailment ----

% Entailed once every rectangle is fixed (lengths of 0 included), at
% posting or later; not before.
test(entailment) :-
        fd_statistics(entailments, _),
        disjoint2([]),
        fd_statistics(entailments, 1),
        disjoint2([f(0, 2, 0, 2), f(2, 3, 0, 1)]),
        fd_statistics(entailments, 1),
        A in 0..10, B in 0..10,
        disjoint2([f(A, 2, 0, 2), f(B, 3, 0, 2)]),
        fd_statistics(entailments, 0),
        A = 0,
        fd_statistics(entailments, 0),
        B = 5,
        fd_statistics(entailments, 1),
        C in 0..10, D in 0..10,
        disjoint2([f(0, 4, 0, 4), f(C, 0, D, 0), f(5, 1, D, 1)]),
        fd_statistics(entailments, 0),
        C = 1, D = 2,
        fd_statistics(entailments, 1),
        E in 0..9, F in 0..9, G in 0..1,
        disjoint2([f(E, 2, G, 1, a), f(F, 2, 0, 1, b)], [wrap(0, 10, 0, 2), margin(a, b, 1, 0)]),
        fd_statistics(entailments, 0),
        E = 3, G = 0, F = 6,
        fd_statistics(entailments, 1).

% ---- Incremental runs and backtracking ----

% The scripts of shared/bt_scripts.pl: steps I-V fix the I-th of the
% variables (X1, L1, Y1, H1, X2, ...) to V.  After every script the
% domains equal those of a fresh instance taken through the same steps:
% the runs that continue the last one (witnesses, the box of the changed
% area, the single-change shortcut, the active items) lose nothing.
bt_rects([f(A, 2, B, 2), f(C, 2, E, 1), f(F, 1, G, 2), f(I, J, K, 1)], XMax, YMax) :-
        domain([A, C, F, I], 0, XMax), domain([B, E, G, K], 0, YMax), J in 0..2.

bt_instance(Rects) :-
        bt_rects(Rects, 5, 3),
        disjoint2(Rects).

bt_script(all_fixed_then_overlap, [1-0, 3-0, 5-2, 7-0, 9-4, 11-0, 13-0, 14-2, 15-3], [5-0, 7-2]).
bt_script(some_fixed_then_others, [1-0, 3-0], [5-0, 7-2, 9-2]).
bt_script(zero_length_then_needed, [14-0, 13-1], [14-2, 13-3, 15-0]).
bt_script(nested_branches, [1-2, 3-1], [5-0, nested([9-4, 11-0], [9-0, 11-2])]).
bt_script(one_change_after_many, [1-0, 3-0, 5-2, 7-0], [9-5, 11-2, 13-4, 14-1]).

bt_vars(Vs) :- bt_instance(Rects), rect_vars(Rects, Vs).

test(backtracking_restores_the_active_items) :-
        bt_restores(bt_vars).

% The same with a circle and margins (every run sweeps each target on its
% own, with the margins its type has).
bt_instance_margins(Rects) :-
        Rects = [f(A, 2, B, 2, a), f(C, 2, E, 1, b), f(F, 1, G, 2, a), f(I, J, K, 1, c)],
        domain([A, C, F, I], 0, 5), domain([B, E, G, K], 0, 3), J in 0..2,
        disjoint2(Rects, [wrap(0, 6, inf, sup), margin(a, b, 1, 0), margin(c, a, 0, 1), margin(a, a, 1, 1)]).

bt_vars_margins(Vs) :- bt_instance_margins(Rects), rect_vars(Rects, Vs).

test(backtracking_with_a_circle_and_margins) :-
        bt_restores(bt_vars_margins).

% The same with the options that cut sources off sooner and skip work on
% later runs (a fixed rectangle far from the others leaves the active
% items at the first run; those retired in a branch come back when it is
% undone).
bt_instance_lean(Rects) :-
        bt_rects(Rects0, 5, 3),
        append_(Rects0, [f(20, 1, 20, 1)], Rects),
        disjoint2(Rects, [decomposition(true), lean(true), global(true)]).

bt_vars_lean(Vs) :- bt_instance_lean(Rects), rect_vars(Rects, Vs).

test(backtracking_with_decomposition_and_lean) :-
        bt_restores(bt_vars_lean).

% Under labeling: all solutions, each once, as the brute force has them.
test(labeling_through_retirements) :-
        findall(Vs, ( bt_rects(Rects, 3, 2), disjoint2(Rects), rect_vars(Rects, Vs), labeling([ff], Vs) ), Found0),
        length(Found0, N),
        msort(Found0, Found),
        length(Found, N),
        findall(Vs, ( bt_rects(Rects, 3, 2), rect_vars(Rects, Vs), solution(Rects, []) ), Expected0),
        msort(Expected0, Expected),
        Found == Expected.

% ---- The faults fixed ----

% fault(Name, Goal): Goal succeeds.
%   reset_witness_is_no_coordinate: a witness that a moved bound makes
%     stale must lie in no domain (the smallest small integer does): here
%     the other origin's domain holds it, and the moved minimum and
%     maximum are blocked at both rows by rectangles that did not change.
%   duplicate_margins_largest_each_way: of two margins of one order the
%     largest counts (not their sum), and the margin of the other order
%     still counts.
%   flat_items_retired: rectangles of length 0 are retired once fixed, so
%     the constraint is entailed.
%   changed_flat_target_swept: a target of length 0 that changed has an
%     empty area, which misses the box of the changed area; with a margin
%     it still has to move away.
%   flat_source_forbids_nothing: with margins on but none between the
%     two types, a source of length 0 forbids nothing (also for a longer
%     target, whose region against it would not be empty).
%   own_margin_counts_once_on_a_circle: on a circle a rectangle meets its
%     copy one period away when its length plus its margin with its own
%     type exceeds the period (not its length plus twice the margin).
%   flat_item_kept_as_source_with_margins: a rectangle of height 0 that
%     keeps others away by a margin must stay among the sources after the
%     first run (its area is not empty).
%   wrap_without_margins: on a circle without margins, rectangles with
%     types of their own (never looked up: there is no margin table).
%   sup_margin_on_a_circle: a margin that is no integer on a circle, for
%     an item and its own copies (the length plus the margin stays exact;
%     of height 0, the item meets its copies only with a margin in y).
%   sup_margin_box: a margin that is no integer widens the box of the
%     changed area by twice itself, past 2^31: the unchanged target must
%     still be looked at.
fault(reset_witness_is_no_coordinate,
      ( Lo = -268435456, Hi = -268435450,
        X in 0..5, Y in_set [[Lo|Lo], [Hi|Hi]],
        disjoint2([f(2, 1, Lo, 1), f(2, 1, Hi, 1), f(4, 1, Lo, 1), f(4, 1, Hi, 1), f(X, 1, Y, 1)]),
        fd_dom(X, 0..5),
        X #>= 2, fd_dom(X, 3..5),
        X #=< 4, X == 3 )).
fault(duplicate_margins_largest_each_way,
      ( Ms = [margin(a, b, 1, 0), margin(a, b, 3, 0), margin(b, a, 2, 0)],
        X in 0..7,
        disjoint2([f(5, 1, 0, 1, b), f(X, 1, 0, 1, a)], Ms),
        fd_dom(X, 0..1),
        Z in 2..10,
        disjoint2([f(5, 1, 0, 1, b), f(Z, 1, 0, 1, a)], Ms),
        fd_dom(Z, 8..10) )).
fault(flat_items_retired,
      ( A in 0..3, B in 0..3, fd_statistics(entailments, _),
        disjoint2([f(0, 2, 0, 2), f(A, 0, 1, 0), f(1, B, 3, 0)]),
        A = 1, fd_statistics(entailments, 0),
        B = 3, fd_statistics(entailments, 1) )).
fault(changed_flat_target_swept,
      ( X in_set [[0|0], [2|2]], Y in 0..5,
        disjoint2([f(0, 3, 0, 3, b), f(X, 0, Y, 1, a)], [margin(a, b, 0, 0)]),
        fd_dom(Y, 0..5),
        X = 2, fd_dom(Y, 3..5) )).
fault(flat_source_forbids_nothing,
      ( X in -1..5, Y in -1..5,
        disjoint2([f(1, 0, 0, 3, a), f(X, 3, 0, 1, b), f(0, 3, 1, 0, a), f(0, 1, Y, 3, b)], [margin(c, d, 4, 4)]),
        fd_dom(X, -1..5), fd_dom(Y, -1..5) )).
fault(own_margin_counts_once_on_a_circle,
      ( X in 0..9,
        disjoint2([f(X, 7, 0, 1, a)], [wrap(0, 10, inf, sup), margin(a, a, 3, 0)]),
        \+ disjoint2([f(_, 8, 0, 1, a)], [wrap(0, 10, inf, sup), margin(a, a, 3, 0)]),
        disjoint2([f(_, 8, 0, 1, a)], [wrap(0, 10, inf, sup), margin(a, a, 2, 0)]),
        \+ disjoint2([f(0, 1, _, 4, a)], [wrap(inf, sup, 0, 10), margin(a, a, 0, 7)]) )).
fault(flat_item_kept_as_source_with_margins,
      ( H in 1..2,
        disjoint2([r(-2, 3, -1, 2, c), r(1, 3, 2, -1, b), r(2, -1, 1, H, c)], [margin(c, b, 0, 0), margin(b, b, 0, 2)]),
        \+ H = 2,
        G in 1..2,
        disjoint2([r(1, 3, 2, 0, b), r(2, 0, 1, G, c)], [margin(c, b, 0, 0)]),
        \+ G = 2 )).
fault(wrap_without_margins,
      ( X in 0..9,
        disjoint2([f(9, 2, 0, 1, g(t)), f(X, 1, 0, 1, h)], [wrap(0, 10, inf, sup)]),
        fd_dom(X, 1..8),
        \+ disjoint2([f(3, 11, 0, 1, g(t))], [wrap(0, 10, inf, sup)]),
        disjoint2([f(3, 10, 0, 1, g(t))], [wrap(0, 10, 0, 5)]) )).
fault(sup_margin_on_a_circle,
      ( \+ disjoint2([f(_, 1, 0, 1, a)], [wrap(0, 10, inf, sup), margin(a, a, sup, 0)]),
        \+ disjoint2([f(_, 1, 0, 0, a)], [wrap(0, 10, inf, sup), margin(a, a, sup, 1)]),
        disjoint2([f(_, 1, 0, 0, a)], [wrap(0, 10, inf, sup), margin(a, a, sup, 0)]),
        X in 0..9,
        disjoint2([f(X, 1, 0, 1, a)], [wrap(0, 10, inf, sup), margin(a, a, 0, sup)]),
        fd_dom(X, 0..9) )).
fault(sup_margin_box,
      ( X in 0..10, Y in 0..5, YB in 0..20,
        disjoint2([f(5, 1, YB, 1, b), f(X, 1, Y, 1, a)], [margin(a, b, sup, sup)]),
        fd_dom(X, 0..10),
        YB = 5, fd_dom(X, 6..10) )).

test(faults_fixed) :-
        \+ ( fault(Name, Goal), \+ call(Goal), write(fault_back(Name)), nl ).

% Type terms are kept as numbers: a collection between posting and a
% wake-up must leave the margins working (with the terms themselves kept
% in the data block their words would be stale).
test(types_survive_a_collection) :-
        T1 = g(x, [1, 2, 3], "a string"), T2 = h(1.5, 12345678901234567890),
        X in 0..20, P in 0..20, R in 0..30,
        disjoint2([f(P, 2, 0, 1, T1), f(X, 1, 0, 1, T2), f(R, 1, 0, 1, T1)], [margin(T1, T2, 3, 0), margin(T2, T1, 4, 0)]),
        garbage_collect,
        P = 10,
        fd_dom(X, 0..20),
        X #>= 6,
        fd_dom(X, 15..20),
        garbage_collect,
        R = 14,
        fd_dom(X, 18..20).

% The per-run arrays are kept in the block between runs and freed with
% it: many runs (a labeling that backtracks into every solution) leave the
% memory in use as it was.
used(M) :-
        statistics(memory_used, T),
        statistics(memory_buckets, B), arg(30, B, S),
        M is T - S.

test(memory_of_the_runs_returned) :-
        ( bt_rects(Rects, 3, 2), disjoint2(Rects), rect_vars(Rects, Vs), labeling([], Vs), fail ; true ),
        garbage_collect,
        used(M0),
        ( count_up(1, 3, _), bt_rects(Rects, 3, 2), disjoint2(Rects), rect_vars(Rects, Vs), labeling([], Vs), fail
        ; true
        ),
        garbage_collect,
        used(M1),
        D is M1 - M0,
        (   D < 200000 -> true ; write(memory_grew_by(D)), nl, fail ).

% ---- States of other shapes ----

% States posted directly through fd_global/3 that the front end does not
% make fail (nothing of them is read before it is checked); the State the
% front end makes is taken.
test(states_of_other_shapes_fail) :-
        X in 0..5, clpfd:'$fd_arg_attribute'(X, 0, XA), clpfd:'$fd_arg_attribute'(2, 0, TA),
        clpfd:'$fd_arg_attribute'(0, 0, ZA), clpfd:'$fd_arg_attribute'(1, 0, OA),
        I = item(X-XA, 2-TA, 0-ZA, 1-OA, 0),
        O = opt(0, inf, sup, inf, sup, []),
        \+ ( mem(S, [f(1, O, [I], 1, 0, _),
                     f(2, O, [I], 2, 0, _, 0),
                     f(1, O, [I|_], 1, 0, _, 0),
                     f(1, O, [I, I], 1, 0, _, 0),
                     f(a, O, [I], 1, 0, _, 0),
                     f(1, opt(a, inf, sup, inf, sup, []), [I], 1, 0, _, 0),
                     f(1, opt(0, inf, sup, inf, sup), [I], 1, 0, _, 0),
                     f(1, opt(2, inf, sup, inf, sup, []), [I], 1, 0, _, 0),
                     f(1, opt(4, inf, sup, 5, 5, []), [I], 1, 0, _, 0),
                     f(1, opt(2, 0, 1099511627776, inf, sup, []), [I], 1, 0, _, 0),
                     f(1, opt(8, inf, sup, inf, sup, [margin(a, 0, 1, 1)]), [I], 1, 0, _, 0),
                     f(1, opt(8, inf, sup, inf, sup, [margin(0, 0, x, 1)]), [I], 1, 0, _, 0),
                     f(1, opt(8, inf, sup, inf, sup, [margin(0, 0, 1, 1-(-1))]), [I], 1, 0, _, 0),
                     f(1, opt(8, inf, sup, inf, sup, [margin(0, 0, 1, 64-0)]), [I], 1, 0, _, 0),
                     f(1, opt(8, inf, sup, inf, sup, [margin(0, 0, 1)]), [I], 1, 0, _, 0),
                     f(1, opt(8, inf, sup, inf, sup, [margin(0, 0, 1, 1)|foo]), [I], 1, 0, _, 0),
                     f(1, O, [item(X, 2-TA, 0-ZA, 1-OA, 0)], 1, 0, _, 0),
                     f(1, O, [item(X-XA, 2-TA, 0-ZA, 1-OA, t)], 1, 0, _, 0),
                     f(1, O, [item(X-XA, 2-TA, 0-ZA, 1-OA)], 1, 0, _, 0),
                     f(1, O, [I], 2, 0, _, 0),
                     f(1, O, [I], -1, 0, _, 0),
                     f(1, O, [I], 1, x, _, 0)]),
             catch(fd_global(disjoint2([f(X, 2, 0, 1)], []), S, []), _, fail),
             write(state_accepted(S)), nl ),
        fd_dom(X, 0..5),
        clpfd:'$fd_arg_attribute'(3, 0, DA),
        fd_global(disjoint2([f(X, 2, 0, 1), f(0, 3, 0, 1)], []),
                  f(2, O, [I, item(0-ZA, 3-DA, 0-ZA, 1-OA, 0)], 2, 0, _, 0), [minmax(X)]),
        fd_dom(X, 3..5),
        % Margins given as High-Low (High * 2^24 + Low), and flag 8 with no
        % margin at all.
        V in 0..5, clpfd:'$fd_arg_attribute'(V, 0, VA),
        fd_global(disjoint2([], []),
                  f(2, opt(8, inf, sup, inf, sup, [margin(0, 1, 0-2, 0)]),
                    [item(V-VA, 1-OA, 0-ZA, 1-OA, 1), item(0-ZA, 1-OA, 0-ZA, 1-OA, 0)], 2, 0, _, 0), [minmax(V)]),
        fd_dom(V, 3..5),
        W in 0..5, clpfd:'$fd_arg_attribute'(W, 0, WA),
        fd_global(disjoint2([], []),
                  f(2, opt(8, inf, sup, inf, sup, []),
                    [item(W-WA, 1-OA, 0-ZA, 1-OA, 1), item(0-ZA, 1-OA, 0-ZA, 1-OA, 0)], 2, 0, _, 0), [minmax(W)]),
        fd_dom(W, 1..5).

% ---- The front end ----

% Rectangles of four and of more arguments: the fifth is the type, 0
% when there is none.
test(rectangle_shapes) :-
        X in 0..3,
        disjoint2([f(X, 2, 0, 3), g(2, 2, 0, 3, machine, extra)]),
        X == 0,
        Y in 0..5,
        disjoint2([f(Y, 2, 0, 3), g(2, 2, 0, 3, machine)], [margin(0, machine, 1, 0)]),
        fd_dom(Y, 4..5).

err(1, rects_not_a_list, disjoint2(foo), type_error(list, foo)).
err(1, rects_partial, disjoint2([f(0, 1, 0, 1)|_]), instantiation_error).
err(1, rect_unbound, disjoint2([_]), instantiation_error).
err(1, rect_not_compound, disjoint2([a]), type_error(compound, a)).
err(1, rect_of_three_arguments, disjoint2([f(0, 1, 0)]), domain_error(disjoint2_rectangle, f(0, 1, 0))).
err(1, origin_not_integer, disjoint2([f(a, 1, 0, 1)]), type_error(integer, a)).
err(1, length_float, disjoint2([f(0, 1.5, 0, 1)]), type_error(integer, 1.5)).
err(1, y_too_large, disjoint2([f(0, 1, 1099511627776, 1)]), representation_error(max_fd_integer)).
err(1, height_not_integer, disjoint2([f(0, 1, 0, h)], []), type_error(integer, h)).
err(1, origin_unbounded, disjoint2([f(_, 1, 0, 1)]), instantiation_error).
err(1, height_unbounded, disjoint2([f(0, 1, 0, _)]), instantiation_error).
err(1, y_unbounded_second, disjoint2([f(0, 1, 0, 1), f(0, 1, _, 1)], []), instantiation_error).
err(1, length_unbounded_on_a_circle, disjoint2([f(0, _, 0, 1)], [wrap(0, 5, inf, sup)]), instantiation_error).
err(1, type_not_ground, disjoint2([f(0, 1, 0, 1, g(_))]), instantiation_error).
err(2, options_not_a_list, disjoint2([], foo), type_error(list, foo)).
err(2, options_partial, disjoint2([], [global(true)|_]), instantiation_error).
err(2, option_unbound, disjoint2([], [_]), instantiation_error).
err(2, option_not_callable, disjoint2([], [1]), type_error(callable, 1)).
err(2, unknown_option, disjoint2([], [foo]), domain_error(disjoint2_option, foo)).
err(2, bad_bool, disjoint2([], [global(yes)]), domain_error(disjoint2_option, global(yes))).
err(2, bad_bool_synchronization, disjoint2([], [synchronization(1)]), domain_error(disjoint2_option, synchronization(1))).
err(2, unbound_bool, disjoint2([], [lean(_)]), instantiation_error).
err(2, wrap_unbound, disjoint2([], [wrap(0, _, inf, sup)]), instantiation_error).
err(2, wrap_empty, disjoint2([], [wrap(0, 0, inf, sup)]), domain_error(disjoint2_option, wrap(0, 0, inf, sup))).
err(2, wrap_y_reversed, disjoint2([], [wrap(inf, sup, 5, 2)]), domain_error(disjoint2_option, wrap(inf, sup, 5, 2))).
err(2, wrap_half_open, disjoint2([], [wrap(0, sup, inf, sup)]), domain_error(disjoint2_option, wrap(0, sup, inf, sup))).
err(2, wrap_beyond_small_integers, disjoint2([], [wrap(0, 1099511627776, inf, sup)]),
    domain_error(disjoint2_option, wrap(0, 1099511627776, inf, sup))).
err(2, wrap_of_two_arguments, disjoint2([], [wrap(0, 10)]), domain_error(disjoint2_option, wrap(0, 10))).
err(2, margin_type_unbound, disjoint2([], [margin(_, b, 1, 1)]), instantiation_error).
err(2, margin_type_partial, disjoint2([], [margin(a, f(_), 1, 1)]), instantiation_error).
err(2, margin_amount_unbound, disjoint2([], [margin(a, b, 1, _)]), instantiation_error).
err(2, margin_of_three_arguments, disjoint2([], [margin(a, b, 1)]), domain_error(disjoint2_option, margin(a, b, 1))).
% A negative margin would let the rectangles overlap.
err(2, margin_negative_x, disjoint2([], [margin(a, b, -1, 0)]), domain_error(disjoint2_option, margin(a, b, -1, 0))).
err(2, margin_negative_y, disjoint2([], [margin(a, b, sup, -268435456)]),
    domain_error(disjoint2_option, margin(a, b, sup, -268435456))).
err(2, bad_after_good, disjoint2([], [wrap(0, 5, inf, sup), foo]), domain_error(disjoint2_option, foo)).
err(2, options_before_rects, disjoint2(foo, [foo]), domain_error(disjoint2_option, foo)).

% Each error names the user's goal (disjoint2/1 or /2) and the argument.
test(front_end_errors) :-
        \+ ( err(ArgNo, Name, Goal, Formal),
             \+ catch(( call(Goal), fail ), error(F, context(G, A)), ( variant(F, Formal), variant(G, Goal), A == ArgNo )),
             write(error_case_differs(Name)), nl ).
