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
% ends of the small integers with margins beyond them; small instances
% labeled in four orders against a brute force written here, variables
% shared between rectangles among them; entailment; incremental runs and
% backtracking (every state equals the one a fresh instance reaches by the
% same steps); the faults fixed; States of other shapes posted directly;
% the front end's errors; options that change no result.  Random
% instances against brute force are in oracle_disjoint2.pl.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').
:- include('shared/fd_test_terms.pl').
:- include('shared/bt_scripts.pl').

% The origins and lengths of the rectangles (arguments 1 to 4), one list.
rect_vars([], []).
rect_vars([R|Rs], [X, L, Y, H|Vs]) :- arg(1, R, X), arg(2, R, L), arg(3, R, Y), arg(4, R, H), rect_vars(Rs, Vs).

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
case(margin_negative_overlap, [f(5, 2, 0, 1, b), f(X, 2, 0, 1, a)], [margin(a, b, -1, 0)], X in 0..5).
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
        margin_negative_overlap-[5, 2, 0, 1, 0..4, 2, 0, 1],
        margin_keeps_a_zero_width_away-[0, 3, 0, 3, 3..5, 0, 1, 1],
        margin_unrelated_zero_width_free-[0, 3, 0, 3, 1..5, 0, 1, 1],
        margin_on_the_circle-[2, 2, 0, 1, 5..7, 1, 0, 1],
        far_right_end-[268435450, 5, 0, 1, 268435430..268435455, 10, 0, 1],
        far_left_end-[-268435456, 5, 0, 1, -268435451.. -268435440, 10, 0, 1],
        far_torus-[268435452, 4, 268435452, 4, 268435441..268435450, 2, 268435453..268435454, 2],
        margin_beyond_small_integers-[0, 1, 0, 1, -268435456.. -1, 1, 0, 1],
        margin_within_reach-[-268435456, 1, 0, 1, 268435445..268435455, 1, 0, 1]]).

% ---- Small instances labeled against a brute force ----

% holds(+Rects, +Options): the relation on integers.  Every rectangle of a
% wrapping dimension has its origin on the circle; no rectangle meets
% another, or itself one period away, at any shift of a period on a
% circle (conflict/5).
holds(Rects, Options) :-
        periods(Options, P0, P1, Circles),
        \+ ( mem(R, Rects), \+ on_circles(R, Circles) ),
        shifts(P0, S0), shifts(P1, S1),
        numbered(Rects, 1, Ns),
        \+ ( mem(I-RI, Ns), mem(J-RJ, Ns), mem(A0, S0), mem(A1, S1),
             \+ ( I =:= J, A0 =:= 0, A1 =:= 0 ),
             conflict(RI, RJ, A0, A1, Options) ).

numbered([], _, []).
numbered([X|Xs], I, [I-X|Ns]) :- I1 is I + 1, numbered(Xs, I1, Ns).

% The last wrap/4 option's periods (0 for a straight dimension) and
% circles.
periods(Options, P0, P1, C0-C1) :-
        (   rev(Options, Rev), mem(wrap(L0, R0, L1, R1), Rev) -> true ; L0 = inf, L1 = inf ),
        (   integer(L0) -> P0 is R0 - L0, C0 = L0-R0 ; P0 = 0, C0 = none ),
        (   integer(L1) -> P1 is R1 - L1, C1 = L1-R1 ; P1 = 0, C1 = none ).

on_circles(R, C0-C1) :- arg(1, R, X), arg(3, R, Y), on_circle(X, C0), on_circle(Y, C1).
on_circle(_, none) :- !.
on_circle(X, L-R) :- X >= L, X < R.

shifts(0, [0]) :- !.
shifts(P, [M, 0, P]) :- M is -P.

% conflict(+RI, +RJ, +A0, +A1, +Options): RI meets RJ shifted by A0, A1:
% in both dimensions RI's origin lies between RJ's start less RI's length
% and the largest margin of RI's type before RJ's, and RJ's end plus the
% largest margin of RJ's type before RI's.  Rectangles of length 0 (or
% less) take part only when some margin lies between their types.
conflict(RI, RJ, A0, A1, Options) :-
        geometry(RI, XI, LI, YI, HI, TI),
        geometry(RJ, XJ, LJ, YJ, HJ, TJ),
        margin(TI, TJ, Options, B0, B1, NB),
        margin(TJ, TI, Options, D0, D1, ND),
        (   NB + ND > 0 -> true ; LI > 0, HI > 0, LJ > 0, HJ > 0 ),
        XJ + A0 + 1 - B0 - LI =< XI, XI =< XJ + A0 + LJ - 1 + D0,
        YJ + A1 + 1 - B1 - HI =< YI, YI =< YJ + A1 + HJ - 1 + D1.

geometry(R, X, L, Y, H, T) :-
        arg(1, R, X), arg(2, R, L0), arg(3, R, Y), arg(4, R, H0),
        L is max(0, L0), H is max(0, H0),
        (   functor(R, _, A), A >= 5 -> arg(5, R, T) ; T = 0 ).

% The largest amounts in each dimension of the margins from T1 to T2, and
% how many there are (0, 0 when none; anything but an integer as a large
% number).
margin(T1, T2, Options, M0, M1, N) :-
        findall(A0-A1, ( mem(margin(U1, U2, B0, B1), Options), U1 == T1, U2 == T2,
                         amount(B0, A0), amount(B1, A1) ), As),
        length(As, N),
        largest(As, M0, M1).

amount(B, A) :- ( integer(B) -> A = B ; A = 1000000 ).

largest([], 0, 0).
largest([A0-A1|As], M0, M1) :- largest_(As, A0, A1, M0, M1).
largest_([], M0, M1, M0, M1).
largest_([A0-A1|As], N0, N1, M0, M1) :- K0 is max(A0, N0), K1 is max(A1, N1), largest_(As, K0, K1, M0, M1).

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

% Labeling in four orders finds exactly the brute-force solutions.
test(small_instances_against_brute_force) :-
        \+ ( small(Name, Rects0, Doms, Options),
             copy_term(Rects0, Rects), rect_vars(Rects, Vs), in_doms(Vs, Doms),
             findall(Vs, ( label_all(Vs), holds(Rects, Options) ), Expected0),
             msort(Expected0, Expected),
             Expected \== [],
             mem(Lab, [[leftmost, up], [ff, down], [ffc, up], [leftmost, down]]),
             findall(Vs2, ( copy_term(Rects0, Rects2), rect_vars(Rects2, Vs2), in_doms(Vs2, Doms),
                            disjoint2(Rects2, Options), labeling(Lab, Vs2) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             length(Found, NF), length(Expected, NE),
             write(small_instance_differs(Name, Lab, found(NF), expected(NE))), nl ).

% A variable shared by two rectangles (the constraint is then rescheduled
% by its own prunings), an origin of one the length of another: labeling
% finds exactly the solutions.
test(shared_variables) :-
        \+ ( A in 0..5, disjoint2([f(A, 2, 0, 1), f(A, 2, 0, 1)]), labeling([], [A]) ),
        \+ ( mem(Lab, [[leftmost, up], [ff, down]]),
             Vs = [A1, B1, C1, D1],
             Rects = [f(A1, D1, 0, 1), f(B1, D1, 0, 1), f(C1, 2, A1, 1), f(A1, 1, B1, 2)],
             findall(Vs, ( domain([A1, B1, C1], 0, 4), D1 in 0..3, label_all(Vs), holds(Rects, []) ), Expected0),
             msort(Expected0, Expected),
             findall(Vs, ( domain([A1, B1, C1], 0, 4), D1 in 0..3, disjoint2(Rects), labeling(Lab, Vs) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             length(Found, NF), length(Expected, NE),
             write(shared_variables_differ(Lab, found(NF), expected(NE))), nl ).

in_doms([], []).
in_doms([V|Vs], [D|Ds]) :- V in D, in_doms(Vs, Ds).

label_all([]).
label_all([V|Vs]) :- ( integer(V) -> true ; fd_min(V, L), fd_max(V, H), count_up(L, H, V) ), label_all(Vs).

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
bt_instance(Rects) :-
        Rects = [f(A, 2, B, 2), f(C, 2, E, 1), f(F, 1, G, 2), f(I, J, K, 1)],
        domain([A, C, F, I], 0, 5), domain([B, E, G, K], 0, 3), J in 0..2,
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

% Under labeling: all solutions, each once, as the brute force has them.
test(labeling_through_retirements) :-
        findall(Vs, ( bt_instance(Rects), rect_vars(Rects, Vs), labeling([ff], Vs) ), Found0),
        length(Found0, N),
        msort(Found0, Found),
        length(Found, N),
        findall(Vs, ( Rects = [f(A, 2, B, 2), f(C, 2, E, 1), f(F, 1, G, 2), f(I, J, K, 1)],
                      rect_vars(Rects, Vs),
                      domain([A, C, F, I], 0, 5), domain([B, E, G, K], 0, 3), J in 0..2,
                      label_all(Vs), holds(Rects, []) ), Expected0),
        msort(Expected0, Expected),
        Found == Expected.
