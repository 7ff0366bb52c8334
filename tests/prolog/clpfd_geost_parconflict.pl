% geost/3 with parconflict(true) (module clpfd): the test that counts how
% many objects fit side by side in each dimension of the room their
% windows span.
%
% Worked cases after posting (the domains, or failure), each beside the
% same instance without the option: packings that plain geost leaves to
% the search (three boxes each wider than half the room stacked past its
% height; squares past the product of the counts; a crowded corner of a
% wide room that only the task-interval boxes isolate) fail at once;
% tight, pinwheel and non-fixed-shape instances that do pack are left
% alone.  Small feasible and infeasible instances: the number of
% solutions with the option (alone and with task_intervals(true)) equals
% the number without it.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

all_in([], _).
all_in([X|Xs], D) :- X in D, all_in(Xs, D).

% The variables of the objects (shape, then origins).
objects_vars([], []).
objects_vars([object(_, S, X)|Os], [S|Vs]) :- append_(X, Vs1, Vs), objects_vars(Os, Vs1).

% case(Name, Objects, Sboxes, Pre): Pre gives the domains.
% Three 3x2 boxes in 5x5: no two side by side, 6 rows needed.
case(three_wide, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3])],
     [sbox(1, [0, 0], [3, 2])], (all_in([X1, X2, X3], 0..2), all_in([Y1, Y2, Y3], 0..3))).
% Five 2x2 squares in 5x5 (20 of 25 cells): at most 2 x 2 of them.
case(five_squares, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3]),
                    object(4, 1, [X4, Y4]), object(5, 1, [X5, Y5])],
     [sbox(1, [0, 0], [2, 2])], (all_in([X1, X2, X3, X4, X5, Y1, Y2, Y3, Y4, Y5], 0..3))).
% Three 3x2 boxes crowded into 0..4 x 0..4 of a room 14 wide (a 4x4 box
% may go anywhere in it): the whole room holds them, the corner does not.
case(crowded_corner, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3]), object(4, 2, [X4, Y4])],
     [sbox(1, [0, 0], [3, 2]), sbox(2, [0, 0], [4, 4])],
     (all_in([X1, X2, X3], 0..2), all_in([Y1, Y2, Y3], 0..3), X4 in 0..10, Y4 in 0..1)).
% Packings that exist: four 2x2 in 4x4; four bars around a 3x3 square in
% 5x5 (no straight cut); the wide boxes with one more row.
case(tight, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3]), object(4, 1, [X4, Y4])],
     [sbox(1, [0, 0], [2, 2])], (all_in([X1, X2, X3, X4, Y1, Y2, Y3, Y4], 0..2))).
case(pinwheel, [object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 1, [X3, Y3]), object(4, 2, [X4, Y4]),
                object(5, 3, [X5, Y5])],
     [sbox(1, [0, 0], [4, 1]), sbox(2, [0, 0], [1, 4]), sbox(3, [0, 0], [3, 3])],
     (all_in([X1, X3, Y2, Y4], 0..1), all_in([Y1, Y3, X2, X4], 0..4), all_in([X5, Y5], 0..2))).
case(three_wide_one_more_row, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3])],
     [sbox(1, [0, 0], [3, 2])], (all_in([X1, X2, X3], 0..2), all_in([Y1, Y2, Y3], 0..4))).
% An object whose shape is not fixed takes no part: with the small shape
% the three fit.
case(shape_not_fixed, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, S, [X3, Y3])],
     [sbox(1, [0, 0], [3, 2]), sbox(2, [0, 0], [1, 1])],
     (all_in([X1, X2], 0..2), all_in([Y1, Y2], 0..3), S in 1..2, X3 in 0..4, Y3 in 0..4)).

% R: the domains after posting, or fails; then whether labeling finds a
% solution (only tried when posting succeeded).
outcome(Name, Options, R-L) :-
        case(Name, Objects, Sboxes, Pre), call(Pre), objects_vars(Objects, Vs0), term_variables(Vs0, Vs),
        (   geost(Objects, Sboxes, Options)
        ->  doms(Vs, R), ( labeling([], Vs) -> L = labels ; L = no_labeling )
        ;   R = fails, L = fails
        ).

expect(geost_parconflict_fails_at_posting, Name-Options-L,
       ( mem(Name, [three_wide, five_squares, crowded_corner]),
         mem(Options, [[], [parconflict(true)], [task_intervals(true)], [task_intervals(true), parconflict(true)]]),
         outcome(Name, Options, R-L0), ( R == fails -> L = fails ; L = L0 ) ),
       [three_wide-[]-no_labeling,
        three_wide-[parconflict(true)]-fails,
        three_wide-[task_intervals(true)]-no_labeling,
        three_wide-[task_intervals(true), parconflict(true)]-fails,
        five_squares-[]-no_labeling,
        five_squares-[parconflict(true)]-fails,
        five_squares-[task_intervals(true)]-no_labeling,
        five_squares-[task_intervals(true), parconflict(true)]-fails,
        % The whole room holds the boxes: only the box of the corner,
        % cut by the task intervals, shows the conflict.
        crowded_corner-[]-no_labeling,
        crowded_corner-[parconflict(true)]-no_labeling,
        crowded_corner-[task_intervals(true)]-no_labeling,
        crowded_corner-[task_intervals(true), parconflict(true)]-fails]).

% Instances that pack: posting with the option leaves the domains of
% posting without it.
test(geost_parconflict_leaves_packable_instances) :-
        \+ ( mem(Name, [tight, pinwheel, three_wide_one_more_row, shape_not_fixed]),
             outcome(Name, [], Plain),
             mem(Options, [[parconflict(true)], [task_intervals(true), parconflict(true)]]),
             outcome(Name, Options, With),
             With \== Plain,
             write(differs(Name, Options, Plain, With)), nl ).

% ---- Small instances: as many solutions with the option as without ----

% small(Name, Objects, Sboxes, Pre).
small(squares_and_bars, [object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 3, [X3, Y3])],
      [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [3, 1]), sbox(3, [0, 0], [1, 3])],
      (all_in([X1, Y1], 0..2), X2 in 0..1, Y2 in 0..3, X3 in 0..3, Y3 in 0..1)).
small(l_shapes, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 2, [X3, Y3])],
      [sbox(1, [0, 0], [2, 1]), sbox(1, [0, 1], [1, 1]), sbox(2, [0, 0], [2, 2])],
      (all_in([X1, Y1, X2, Y2], 0..2), all_in([X3, Y3], 0..2))).
% Three wide boxes in 5 rows (they pack only stacked) and 4 rows (never).
small(wide_stacked, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3])],
      [sbox(1, [0, 0], [3, 1])], (all_in([X1, X2, X3], 0..2), all_in([Y1, Y2, Y3], 0..2))).
small(wide_too_many, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3])],
      [sbox(1, [0, 0], [3, 1])], (all_in([X1, X2, X3], 0..2), all_in([Y1, Y2, Y3], 0..1))).
small(shapes_to_choose, [object(1, S1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3])],
      [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [1, 1])],
      (S1 in 1..2, all_in([X1, Y1, X2, Y2, X3, Y3], 0..2))).
small(cubes_3d, [object(1, 1, [X1, Y1, Z1]), object(2, 2, [X2, Y2, Z2]), object(3, 2, [X3, Y3, Z3])],
      [sbox(1, [0, 0, 0], [2, 2, 1]), sbox(2, [0, 0, 0], [1, 2, 2])],
      (all_in([X1, Y1, Z1, X2, Y2, Z2, X3, Y3, Z3], 0..1))).

% The solutions of an instance under Options, sorted.
solutions(Name, Options, Sols) :-
        small(Name, Objects0, Sboxes, Pre0),
        copy_term(Objects0-Pre0, Objects-Pre), call(Pre),
        objects_vars(Objects, Vs0), term_variables(Vs0, Vs),
        findall(Vs, ( geost(Objects, Sboxes, Options), labeling([], Vs) ), Sols0),
        msort(Sols0, Sols).

option_sets([[], [parconflict(true)], [task_intervals(true)], [task_intervals(true), parconflict(true)]]).

% The number of solutions under each option set (the plain counts, for
% the stacked wide boxes: 3! row orders times 3^3 columns).
expect(geost_parconflict_solution_counts, Name-Counts,
       ( small(Name, _, _, _), option_sets(Os),
         findall(N, ( mem(Options, Os), solutions(Name, Options, Sols), length(Sols, N) ), Counts) ),
       [squares_and_bars-[80, 80, 80, 80],
        l_shapes-[58, 58, 58, 58],
        wide_stacked-[162, 162, 162, 162],
        wide_too_many-[0, 0, 0, 0],
        shapes_to_choose-[174, 174, 174, 174],
        cubes_3d-[48, 48, 48, 48]]).

% Not only as many: the same solutions.
test(geost_parconflict_same_solutions) :-
        \+ ( small(Name, _, _, _), solutions(Name, [], Plain),
             option_sets([_|Os]), mem(Options, Os), solutions(Name, Options, With),
             With \== Plain,
             write(solutions_differ(Name, Options)), nl ).
