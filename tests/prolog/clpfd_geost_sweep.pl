% geost's sweep-point filter (module clpfd): the cases where the sweep
% itself decides.
%
% Worked cases after posting (a table of the domains, or failure): a
% ground object whose one point is forbidden (only the sweep of its last
% dimension looks at it), holes of an origin domain jumped over on the
% way up and on the way down, a region that covers an object's origin box
% in every dimension but one (its interval leaves the domain, also in the
% middle dimension of three), a candidate shape that fits nowhere (gone,
% the bounds from the others), several shapes whose bounds are united, an
% odometer that runs out in every coordinate, the same at the ends of the
% small integers.  Witnesses after backtracking: every state reached by
% fixing variables, after a branch was taken and undone, equals the state
% a fresh instance reaches.  Small instances in two and three dimensions
% with holes and several shapes, labeled against a brute force written
% here.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').
:- include('shared/bt_scripts.pl').

% ---- Worked cases ----

% case(Name, Objects, Sboxes, Options, Pre): the objects' variables
% after Pre and geost/3.
case(ground_pair_overlaps, [object(1, 1, [0, 0]), object(2, 1, [1, 1])], [sbox(1, [0, 0], [2, 2])], [], true).
case(ground_pair_touches, [object(1, 1, [0, 0]), object(2, 1, [2, 1])], [sbox(1, [0, 0], [2, 2])], [], true).
case(ground_in_a_compulsory_part, [object(1, 1, [X, 0]), object(2, 2, [2, 0])],
     [sbox(1, [0, 0], [3, 1]), sbox(2, [0, 0], [1, 1])], [], X in 0..1).
case(ground_3d_corner_inside, [object(1, 1, [0, 0, 0]), object(2, 2, [1, 1, 1]), object(3, 2, [5, 5, 5])],
     [sbox(1, [0, 0, 0], [2, 2, 2]), sbox(2, [0, 0, 0], [1, 1, 1])], [], true).
case(ground_outside_the_bounding_box, [object(1, 1, [3, 3])], [sbox(1, [0, 0], [2, 2])],
     [bounding_box([0, 0], [4, 4])], true).
% Both rows blocked at x = 0 and 3, the values between them missing: the
% least x jumps from the blocks over the gap 4..5 to 6.
case(hole_jumped_upwards, [object(1, 1, [0, 0]), object(2, 2, [0, 1]), object(3, 3, [X, Y])],
     [sbox(1, [0, 0], [4, 1]), sbox(2, [0, 0], [5, 1]), sbox(3, [0, 0], [1, 1])], [],
     (X in {0, 3} \/ (6..9), Y in 0..1)).
% The mirror: both rows blocked at x = 9, the gap 7..8 jumped downwards.
case(hole_jumped_downwards, [object(1, 1, [9, 0]), object(2, 1, [9, 1]), object(3, 1, [X, Y])],
     [sbox(1, [0, 0], [1, 1])], [], (X in (0..3) \/ {6, 9}, Y in 0..1)).
% The witness of the other dimension lies in the gap of x.
case(hole_in_the_less_significant_coordinate, [object(1, 1, [0, 0]), object(2, 1, [3, 0]), object(3, 1, [X, Y])],
     [sbox(1, [0, 0], [1, 1])], [], (X in {0, 3}, Y in 0..2)).
case(covers_all_but_x, [object(1, 1, [3, 0]), object(2, 2, [X, Y])], [sbox(1, [0, 0], [2, 3]), sbox(2, [0, 0], [1, 1])],
     [], (X in 0..9, Y in 0..2)).
case(covers_all_but_y_of_three, [object(1, 1, [0, 4, 0]), object(2, 2, [X, Y, Z])],
     [sbox(1, [0, 0, 0], [3, 2, 2]), sbox(2, [0, 0, 0], [1, 1, 1])], [], (X in 0..2, Y in 0..9, Z in 0..1)).
case(covers_not_quite_all_but_x, [object(1, 1, [3, 0]), object(2, 2, [X, Y])],
     [sbox(1, [0, 0], [2, 3]), sbox(2, [0, 0], [1, 1])], [], (X in 0..9, Y in 0..3)).
case(covers_the_whole_box, [object(1, 1, [0, 0]), object(2, 2, [X, Y])],
     [sbox(1, [0, 0], [3, 3]), sbox(2, [0, 0], [1, 1])], [], (X in 0..2, Y in 1..2)).
case(one_dimension_regions_become_holes, [object(1, 1, [3]), object(2, 1, [7]), object(3, 2, [X])],
     [sbox(1, [0], [2]), sbox(2, [0], [1])], [], X in 0..9).
case(shape_fits_nowhere, [object(1, 2, [1, 1]), object(2, S, [X, Y])], [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [1, 1])],
     [], (S in 1..2, X in 0..1, Y in 0..1)).
% The long shape covers 3 wherever it goes; once the short one is left,
% the object is filtered again with it, which cuts the hole at 1.
case(shape_fits_nowhere_then_holes, [object(1, 2, [3]), object(2, 2, [1]), object(3, S, [X])],
     [sbox(1, [0], [5]), sbox(2, [0], [1])], [], (S in 1..2, X in 0..3)).
case(shapes_bounds_united, [object(1, 1, [4]), object(2, S, [X])], [sbox(1, [0], [2]), sbox(2, [0], [3])], [],
     (S in 1..2, X in 0..5)).
% x's bounds come from the tall shape, y's from the wide one.
case(shapes_bounds_united_2d, [object(1, S, [X, Y])], [sbox(1, [0, 0], [3, 1]), sbox(2, [0, 0], [1, 3])],
     [bounding_box([0, 0], [3, 3])], (S in 1..2, X in 0..5, Y in 0..5)).
case(no_shape_fits, [object(1, 3, [1]), object(2, S, [X])], [sbox(1, [0], [2]), sbox(2, [0], [3]), sbox(3, [0], [1])],
     [], (S in 1..2, X in 0..1)).
% A pinwheel of four bars round a square fills the 3 x 3 box, no region
% covers a whole row or column: only the sweep's odometer finds that no
% point is left (x = 5 goes first, to a column of its own).
case(odometer_runs_out, [object(1, 1, [0, 0]), object(2, 2, [2, 0]), object(3, 1, [1, 2]), object(4, 2, [0, 1]),
                         object(5, 3, [1, 1]), object(6, 4, [5, 0]), object(7, 3, [X, Y])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2]), sbox(3, [0, 0], [1, 1]), sbox(4, [0, 0], [1, 3])], [],
     (X in {0, 1, 2, 5}, Y in 0..2)).
case(fits_nowhere_3d, [object(1, 1, [1, 1, 1]), object(2, 2, [X, Y, Z])],
     [sbox(1, [0, 0, 0], [1, 1, 1]), sbox(2, [0, 0, 0], [2, 2, 2])], [], (X in 0..1, Y in 0..1, Z in 0..1)).
case(far_hole_upwards, [object(1, 1, [268435440, 0]), object(2, 1, [268435440, 1]), object(3, 2, [X, Y])],
     [sbox(1, [0, 0], [11, 1]), sbox(2, [0, 0], [1, 1])], [],
     (X in {268435440, 268435450, 268435455}, Y in 0..1)).
case(far_hole_downwards, [object(1, 1, [268435455, 0]), object(2, 1, [268435455, 1]), object(3, 1, [X, Y])],
     [sbox(1, [0, 0], [1, 1])], [], (X in {-268435455, 268435440, 268435455}, Y in 0..1)).
case(far_left_hole, [object(1, 1, [-268435455, 0]), object(2, 1, [-268435455, 1]), object(3, 2, [X, Y])],
     [sbox(1, [0, 0], [5, 1]), sbox(2, [0, 0], [1, 1])], [],
     (X in {-268435455, -268435449, 268435455}, Y in 0..1)).
case(far_offsets, [object(1, 1, [268435455, 0]), object(2, 2, [X, 0])],
     [sbox(1, [-268435455, 0], [3, 1]), sbox(2, [0, 0], [2, 1])], [], X in -5..5).
case(far_covers_all_but_x, [object(1, 1, [268435450, -268435455]), object(2, 2, [X, Y])],
     [sbox(1, [0, 0], [3, 3]), sbox(2, [0, 0], [1, 1])], [], (X in 268435445..268435455, Y in -268435455.. -268435453)).

expect(geost_sweep_worked_cases, Name-R,
       ( case(Name, Objects, Sboxes, Options, Pre), call(Pre),
         ( geost(Objects, Sboxes, Options) -> objects_vars(Objects, Vs), doms(Vs, R) ; R = fails ) ),
       [ground_pair_overlaps-fails,
        ground_pair_touches-[1, 0, 0, 1, 2, 1],
        ground_in_a_compulsory_part-fails,
        ground_3d_corner_inside-fails,
        ground_outside_the_bounding_box-fails,
        hole_jumped_upwards-[1, 0, 0, 2, 0, 1, 3, 6..9, 0..1],
        hole_jumped_downwards-[1, 9, 0, 1, 9, 1, 1, (0..3)\/{6}, 0..1],
        hole_in_the_less_significant_coordinate-[1, 0, 0, 1, 3, 0, 1, {0}\/{3}, 1..2],
        covers_all_but_x-[1, 3, 0, 2, (0..2)\/(5..9), 0..2],
        covers_all_but_y_of_three-[1, 0, 4, 0, 2, 0..2, (0..3)\/(6..9), 0..1],
        covers_not_quite_all_but_x-[1, 3, 0, 2, 0..9, 0..3],
        covers_the_whole_box-fails,
        one_dimension_regions_become_holes-[1, 3, 1, 7, 2, (0..2)\/(5..6)\/{9}],
        shape_fits_nowhere-[2, 1, 1, 2, 0..1, 0..1],
        shape_fits_nowhere_then_holes-[2, 3, 2, 1, 2, {0}\/{2}],
        shapes_bounds_united-[1, 4, 1..2, 0..2],
        shapes_bounds_united_2d-[1..2, 0..2, 0..2],
        no_shape_fits-fails,
        odometer_runs_out-fails,
        fits_nowhere_3d-fails,
        far_hole_upwards-[1, 268435440, 0, 1, 268435440, 1, 2, 268435455, 0..1],
        far_hole_downwards-[1, 268435455, 0, 1, 268435455, 1, 1, {-268435455}\/{268435440}, 0..1],
        far_left_hole-[1, -268435455, 0, 1, -268435455, 1, 2, {-268435449}\/{268435455}, 0..1],
        far_offsets-[1, 268435455, 0, 2, (-5.. -2)\/(3..5), 0],
        far_covers_all_but_x-[1, 268435450, -268435455, 2, (268435445..268435449)\/(268435453..268435455),
                              -268435455.. -268435453]]).

objects_vars([], []).
objects_vars([object(_, S, X)|Os], [S|Vs]) :- append_(X, Vs1, Vs), objects_vars(Os, Vs1).

% ---- Witnesses after backtracking ----

% Three movable squares and a fixed bar in a 5 x 3 box: the variables
% are the origins X1, Y1, X2, Y2, X3, Y3.
instance([X1, Y1, X2, Y2, X3, Y3]) :-
        X1 in 0..3, X2 in 0..3, X3 in 0..4, Y1 in 0..2, Y2 in 0..2, Y3 in 0..2,
        geost([object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 2, [X3, Y3]), object(4, 3, [0, 1])],
              [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 1]), sbox(3, [0, 0], [2, 1])]).

bt_script(fix_then_other_branch, [1-2, 2-0], [1-0, 2-0]).
bt_script(witness_moved_then_undone, [5-2, 6-0, 3-0], [3-2, 4-2]).
bt_script(nested_undo, [nested([1-2], [2-2]), 3-0], [nested([5-0, 6-0], [1-2]), 4-0]).
bt_script(deep_then_shallow, [1-3, 2-0, 3-0, 4-2, 5-4], [5-4, 6-2]).
bt_script(fail_inside, [1-0, 2-0, 3-0, 4-0], [6-1, 5-2]).

test(witnesses_after_backtracking) :- bt_restores(instance).

% ---- Small instances against a brute force ----

% small(Name, Objects, Sboxes, Domains): Domains for the variables of
% objects_vars/2.
small(holes_2d, [object(1, 1, [_, _]), object(2, 2, [_, _]), object(3, 1, [_, _])],
      [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2]), sbox(2, [1, 1], [1, 1])],
      [1, {0, 2, 3}, 0..2, 2, 0..3, {0, 2}, 1, 0..3, {1, 2}]).
small(shapes_2d, [object(1, _, [_, _]), object(2, _, [_, _]), object(3, 3, [1, 1])],
      [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2]), sbox(3, [0, 0], [1, 1])],
      [1..2, 0..2, 0..2, {1, 3}, 0..2, {0, 2}, 3, 1, 1]).
small(holes_3d, [object(1, 1, [_, _, _]), object(2, 2, [_, _, _]), object(3, 2, [0, 0, 0])],
      [sbox(1, [0, 0, 0], [2, 1, 1]), sbox(2, [0, 0, 0], [1, 1, 2])],
      [1, {0, 1, 3}, 0..1, 0..1, 2, 0..2, {0, 2}, 0..1, 2, 0, 0, 0]).
small(shapes_3d, [object(1, _, [_, _, _]), object(2, 1, [_, _, _])],
      [sbox(1, [0, 0, 0], [1, 1, 1]), sbox(2, [0, 0, 0], [2, 2, 1]), sbox(2, [0, 0, 1], [1, 1, 1])],
      [1..2, 0..1, 0..1, 0..1, 1, 0..1, 0..1, 0..2]).
% Eight cells of a 3 x 3 square filled by two bars, a post and one of
% either kind.
small(tight_2d, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 2, [_, _]), object(4, _, [_, _])],
      [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2])],
      [1, 0..1, 0..2, 1, 0..1, 0..2, 2, 0..2, 0..1, 1..2, 0..1, 0..1]).
% Bars of three orientations in a 2 x 2 x 2 cube walled in by fixed
% slabs, one corner taken.
small(tight_3d, [object(1, _, [_, _, _]), object(2, _, [_, _, _]), object(3, 7, [_, _, _]), object(4, 7, [1, 1, 1]),
                 object(5, 4, [2, 0, 0]), object(6, 5, [0, 2, 0]), object(7, 6, [0, 0, 2])],
      [sbox(1, [0, 0, 0], [2, 1, 1]), sbox(2, [0, 0, 0], [1, 2, 1]), sbox(3, [0, 0, 0], [1, 1, 2]),
       sbox(4, [0, 0, 0], [1, 2, 2]), sbox(5, [0, 0, 0], [2, 1, 2]), sbox(6, [0, 0, 0], [2, 2, 1]),
       sbox(7, [0, 0, 0], [1, 1, 1])],
      [1..3, 0..1, 0..1, 0..1, 1..3, 0..1, 0..1, 0..1, 7, 0..1, 0..1, 0..1, 7, 1, 1, 1,
       4, 2, 0, 0, 5, 0, 2, 0, 6, 0, 0, 2]).
small(negative_offsets, [object(1, 1, [_, _]), object(2, 2, [_, _])],
      [sbox(1, [-1, 0], [2, 1]), sbox(2, [0, -1], [1, 2])], [1, -1..2, 0..1, 2, -1..2, 0..2]).

test(small_instances_against_brute_force) :-
        \+ ( small(Name, Objects0, Sboxes, Doms),
             copy_term(Objects0, Objects), objects_vars(Objects, Vs), ins(Vs, Doms),
             findall(Vs, ( label_plain(Vs), no_overlap(Objects, Sboxes) ), Expected0),
             msort(Expected0, Expected),
             mem(Lab, [[leftmost, up], [ff, down], [leftmost, down]]),
             findall(Vs2, ( copy_term(Objects0, Objects2), objects_vars(Objects2, Vs2), ins(Vs2, Doms),
                            geost(Objects2, Sboxes), labeling(Lab, Vs2) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             length(Found, NF), length(Expected, NE),
             write(small_instance_differs(Name, Lab, found(NF), expected(NE))), nl ).

% After posting, every value some solution uses is still there (the
% filter never removes a supported value).
test(posting_keeps_every_solution) :-
        \+ ( small(Name, Objects0, Sboxes, Doms),
             copy_term(Objects0, Objects), objects_vars(Objects, Vs), ins(Vs, Doms),
             findall(Vs, ( label_plain(Vs), no_overlap(Objects, Sboxes) ), Sols),
             copy_term(Objects0, Objects2), objects_vars(Objects2, Vs2), ins(Vs2, Doms),
             ( geost(Objects2, Sboxes) -> true ; Vs2 = none ),
             mem(Sol, Sols),
             \+ Vs2 = Sol,
             write(solution_lost(Name, Sol, Vs2)), nl ).

label_plain([]).
label_plain([V|Vs]) :- ( integer(V) -> true ; fd_set(V, S), fdset_to_list(S, L), mem(V, L) ), label_plain(Vs).

no_overlap(Objects, Sboxes) :-
        \+ ( append_(_, [O1|Rest], Objects), mem(O2, Rest),
             placed(O1, Sboxes, B1), placed(O2, Sboxes, B2), meet(B1, B2) ).

% A cell of each object's boxes that the other covers too.
placed(object(_, S, X), Sboxes, Box) :- mem(sbox(S, T, L), Sboxes), place(X, T, L, Box).

place([], [], [], []).
place([X|Xs], [T|Ts], [L|Ls], [A-E|Bs]) :- A is X + T, E is A + L, place(Xs, Ts, Ls, Bs).

meet([], []).
meet([A1-E1|B1], [A2-E2|B2]) :- A1 < E2, A2 < E1, meet(B1, B2).
