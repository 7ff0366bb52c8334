% geost/3 with visavis_init(true) (module clpfd): at the first run, the
% origins that would leave a gap nothing can fill are removed: a gap
% between an sbox and a border of the placement area, the face of the
% shortest sbox at a border (no free room, every shape fixed), and the
% gaps on both sides of an sbox together with the room left above and
% below it (two dimensions, every shape fixed; deeper with longest_hole,
% and with parconflict(true) the pieces that must go above and below are
% also tried as a packing).
%
% Worked cases after posting (the domains as value lists, or failure),
% each beside the same instance without the option; a gap the free room
% can absorb, an object whose shape is not fixed and a long strip (the
% work bound) are left as without the option.  Then every case and a
% table of small instances (perfect and imperfect packings, two-box
% objects, shapes to choose, three dimensions) have the same solutions
% with the option, alone and with longest_hole(true|all, N) and
% parconflict(true), as without it.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

all_in([], _).
all_in([X|Xs], D) :- X in D, all_in(Xs, D).

% The variables of the objects (shape, then origins).
objects_vars([], []).
objects_vars([object(_, S, X)|Os], [S|Vs]) :- append_(X, Vs1, Vs), objects_vars(Os, Vs1).

% case(Name, Objects, Sboxes, Pre): Pre gives the domains.
% Two 2x2 squares and a 3x2 box fill a 7x2 strip: a square one column
% off a border leaves a column no piece is thin enough for, and so does
% the 3x2 box one column off.
case(strip_gaps, [object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 2, [X3, 0])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [3, 2])],
     (X1 in 0..5, X2 in 0..5, X3 in 0..4)).
% The same in three dimensions (a 7x2x2 room).
case(strip_gaps_3d, [object(1, 1, [X1, 0, 0]), object(2, 1, [X2, 0, 0]), object(3, 2, [X3, 0, 0])],
     [sbox(1, [0, 0, 0], [2, 2, 2]), sbox(2, [0, 0, 0], [3, 2, 2])],
     (X1 in 0..5, X2 in 0..5, X3 in 0..4)).
% The strip one column wider (2 free cells): a one-column gap fits in the
% free room and stays.
case(gap_within_slack, [object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 2, [X3, 0])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [3, 2])],
     (X1 in 0..6, X2 in 0..6, X3 in 0..5)).
% A 3x1 bar, a 4x2 box and three unit squares in 5x3 (one free cell): a
% unit in the middle column leaves two-cell gaps beside it that only the
% bar could fill, and the bar cannot be beside it.
case(unit_in_the_middle, [object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 3, [X3, Y3]),
                          object(4, 3, [X4, Y4]), object(5, 3, [X5, Y5])],
     [sbox(1, [0, 0], [3, 1]), sbox(2, [0, 0], [4, 2]), sbox(3, [0, 0], [1, 1])],
     (X1 in 0..2, Y1 in 0..2, X2 in 0..1, Y2 in 0..1, all_in([X3, X4, X5], 0..4), all_in([Y3, Y4, Y5], 0..2))).
% A 1x2 piece and bars (3x1 twice, 2x1 twice) in 6x2, no free cell: at
% either end the 1x2 piece is the only thin piece, and the cells right
% after it can be reached by one 2x1 bar only.
case(shortest_at_border, [object(1, 1, [X1, 0]), object(2, 2, [X2, Y2]), object(3, 2, [X3, Y3]),
                          object(4, 3, [X4, Y4]), object(5, 3, [X5, Y5])],
     [sbox(1, [0, 0], [1, 2]), sbox(2, [0, 0], [3, 1]), sbox(3, [0, 0], [2, 1])],
     (X1 in 0..5, X2 in {0, 3}, X3 in {0, 3}, X4 in {0, 2, 4}, X5 in 0..4, all_in([Y2, Y3, Y4, Y5], 0..1))).
% A 2x2 square and three dominoes in 4x3 (two free cells): a horizontal
% domino in the middle row leaves the square and the upright domino two
% columns beside it, where they do not go together; only the packing
% test of parconflict(true) sees it.
case(room_beside_band, [object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 2, [X3, Y3]), object(4, 3, [X4, Y4])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [2, 1]), sbox(3, [0, 0], [1, 2])],
     (X1 in 0..2, Y1 in 0..1, X2 in 0..2, Y2 in 0..2, X3 in 0..2, Y3 in 0..2, X4 in 0..3, Y4 in 0..1)).
% Packings with free room where the longest-hole tables bound how deep a
% piece can enter a gap beside an upright bar.
case(lh_beside_bar, [object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 3, [X3, Y3]), object(4, 4, [X4, Y4])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 3]), sbox(3, [0, 0], [2, 2]), sbox(4, [0, 0], [5, 1])],
     (X1 in 0..1, Y1 in 0..4, X2 in 0..2, Y2 in 0..2, X3 in 0..1, Y3 in 0..3, X4 in 0..0, Y4 in 0..4)).
case(lh_beside_box, [object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 3, [X3, Y3])],
     [sbox(1, [0, 0], [5, 2]), sbox(2, [0, 0], [2, 1]), sbox(3, [0, 0], [1, 3])],
     (X1 in 0..0, Y1 in 0..3, X2 in 0..1, Y2 in 0..4, X3 in 0..2, Y3 in 0..2)).
% The strip with the 3x2 box's shape to choose (a 1x2 piece may fill a
% column): the free room counts that shape's cells, nothing is removed
% from the unfixed object, and the middle and border reasonings are off.
case(shape_not_fixed, [object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, S, [X3, 0])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [3, 2]), sbox(3, [0, 0], [1, 2])],
     (X1 in 0..5, X2 in 0..5, S in 2..3, X3 in 0..4)).
% Two 3x1 bars and a 5x1 bar in a strip 200005 long: the walks over the
% positions stop at the work bound; nothing is removed.
case(long_strip, [object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 2, [X3, 0])],
     [sbox(1, [0, 0], [3, 1]), sbox(2, [0, 0], [5, 1])],
     (X1 in 0..200000, X2 in 0..200000, X3 in 0..200000)).

% The domains after posting (value lists; the long strip's as fd_dom),
% or fails.
outcome(Name, Options, R) :-
        case(Name, Objects, Sboxes, Pre), call(Pre), objects_vars(Objects, Vs0), term_variables(Vs0, Vs),
        (   geost(Objects, Sboxes, Options)
        ->  ( Name == long_strip -> doms(Vs, R) ; vals(Vs, R) )
        ;   R = fails
        ).

expect(geost_visavis_init_worked_cases, Name-Options-R,
       ( mem(Name-Options, [strip_gaps-[], strip_gaps-[visavis_init(true)],
                            strip_gaps_3d-[], strip_gaps_3d-[visavis_init(true)],
                            unit_in_the_middle-[], unit_in_the_middle-[visavis_init(true)],
                            shortest_at_border-[], shortest_at_border-[visavis_init(true)],
                            room_beside_band-[visavis_init(true)], room_beside_band-[visavis_init(true), parconflict(true)],
                            lh_beside_bar-[visavis_init(true)], lh_beside_bar-[longest_hole(true, 200)],
                            lh_beside_bar-[visavis_init(true), longest_hole(true, 200)],
                            lh_beside_box-[visavis_init(true)], lh_beside_box-[longest_hole(true, 200)],
                            lh_beside_box-[visavis_init(true), longest_hole(all, 200)]]),
         outcome(Name, Options, R) ),
       [strip_gaps-[]-[[0,1,2,3,4,5],[0,1,2,3,4,5],[0,1,2,3,4]],
        strip_gaps-[visavis_init(true)]-[[0,2,3,5],[0,2,3,5],[0,2,4]],
        strip_gaps_3d-[]-[[0,1,2,3,4,5],[0,1,2,3,4,5],[0,1,2,3,4]],
        strip_gaps_3d-[visavis_init(true)]-[[0,2,3,5],[0,2,3,5],[0,2,4]],
        unit_in_the_middle-[]-[[0,1,2],[0,2],[0,1],[0,1],[0,1,2,3,4],[0,1,2],[0,1,2,3,4],[0,1,2],[0,1,2,3,4],[0,1,2]],
        % Each unit leaves column 2.
        unit_in_the_middle-[visavis_init(true)]-[[0,1,2],[0,2],[0,1],[0,1],[0,1,3,4],[0,1,2],[0,1,3,4],[0,1,2],
                                                 [0,1,3,4],[0,1,2]],
        shortest_at_border-[]-[[0,1,2,3,4,5],[0,3],[0,1],[0,3],[0,1],[0,2,4],[0,1],[0,1,2,3,4],[0,1]],
        % The 1x2 piece leaves both ends (and the columns next to them).
        shortest_at_border-[visavis_init(true)]-[[2,3],[0,3],[0,1],[0,3],[0,1],[0,4],[0,1],[0,4],[0,1]],
        room_beside_band-[visavis_init(true)]-[[0,1,2],[0,1],[0,1,2],[0,1,2],[0,1,2],[0,1,2],[0,1,2,3],[0,1]],
        % The dominoes leave the middle row.
        room_beside_band-[visavis_init(true),parconflict(true)]-[[0,1,2],[0,1],[0,1,2],[0,2],[0,1,2],[0,2],[0,1,2,3],
                                                                 [0,1]],
        lh_beside_bar-[visavis_init(true)]-[[0,1],[0,1,2,3,4],[0,1,2],[0,1,2],[0,1],[0,1,2,3],[0,1,3,4]],
        lh_beside_bar-[longest_hole(true,200)]-[[0,1],[0,1,2,3,4],[0,1,2],[0,1,2],[0,1],[0,1,2,3],[0,1,3,4]],
        % Only both together: the upright bar leaves column 1.
        lh_beside_bar-[visavis_init(true),longest_hole(true,200)]-[[0,1],[0,1,2,3,4],[0,2],[0,1,2],[0,1],[0,1,2,3],
                                                                   [0,1,3,4]],
        lh_beside_box-[visavis_init(true)]-[[0,3],[0,1],[0,1,2,3,4],[0,1,2],[0,2]],
        lh_beside_box-[longest_hole(true,200)]-[[0,3],[0,1],[0,1,2,3,4],[0,1,2],[0,2]],
        lh_beside_box-[visavis_init(true),longest_hole(all,200)]-[[0,3],[0,1],[0,1,2,3,4],[0,2],[0,2]]]).


% Left as without the option.
test(geost_visavis_init_leaves_alone) :-
        \+ ( mem(Name, [gap_within_slack, shape_not_fixed, long_strip]),
             outcome(Name, [], Plain), outcome(Name, [visavis_init(true)], With),
             With \== Plain,
             write(differs(Name, Plain, With)), nl ).

% ---- The same solutions with the option as without it ----

% small(Name, Objects, Sboxes, Pre).
% A perfect packing of 5x4 (no free cell).
small(perfect_5x4, [object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 3, [X3, Y3]), object(4, 3, [X4, Y4])],
      [sbox(1, [0, 0], [2, 4]), sbox(2, [0, 0], [3, 2]), sbox(3, [0, 0], [3, 1])],
      (X1 in 0..3, Y1 in 0..0, X2 in 0..2, Y2 in 0..2, X3 in 0..2, Y3 in 0..3, X4 in 0..2, Y4 in 0..3)).
% Four pieces in 4x4 with three free cells.
small(slack_4x4, [object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 3, [X3, Y3]), object(4, 3, [X4, Y4])],
      [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [1, 3]), sbox(3, [0, 0], [3, 1])],
      (X1 in 0..2, Y1 in 0..2, X2 in 0..3, Y2 in 0..1, X3 in 0..1, Y3 in 0..3, X4 in 0..1, Y4 in 0..3)).
% An object of two boxes (an L) with a square and bars in 4x3.
small(l_and_bars, [object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 3, [X3, Y3]), object(4, 4, [X4, Y4])],
      [sbox(1, [0, 0], [2, 1]), sbox(1, [0, 1], [1, 2]), sbox(2, [0, 0], [2, 2]), sbox(3, [0, 0], [1, 3]),
       sbox(4, [0, 0], [1, 1])],
      (X1 in 0..2, Y1 in 0..0, X2 in 0..2, Y2 in 0..1, X3 in 0..3, Y3 in 0..0, X4 in 0..3, Y4 in 0..2)).
% Bars whose orientation is to choose, in 4x3.
small(bars_to_turn, [object(1, S1, [X1, Y1]), object(2, S2, [X2, Y2]), object(3, 3, [X3, Y3])],
      [sbox(1, [0, 0], [3, 1]), sbox(2, [0, 0], [1, 3]), sbox(3, [0, 0], [2, 2])],
      (S1 in 1..2, S2 in 1..2, all_in([X1, X2], 0..3), all_in([Y1, Y2], 0..2), X3 in 0..2, Y3 in 0..1)).
% A 2x2x2 room with a free cell, and a 3x2x2 one with none.
small(cubes_3d, [object(1, 1, [X1, Y1, Z1]), object(2, 2, [X2, Y2, Z2]), object(3, 2, [X3, Y3, Z3])],
      [sbox(1, [0, 0, 0], [2, 2, 1]), sbox(2, [0, 0, 0], [1, 2, 1])],
      (all_in([X1, Y1, Z1], 0..1), all_in([X2, X3], 0..1), all_in([Y2, Y3], 0..0), all_in([Z2, Z3], 0..1))).
small(bricks_3d, [object(1, 1, [X1, Y1, Z1]), object(2, 2, [X2, Y2, Z2]), object(3, 2, [X3, Y3, Z3])],
      [sbox(1, [0, 0, 0], [2, 2, 2]), sbox(2, [0, 0, 0], [1, 2, 1])],
      (X1 in 0..1, Y1 in 0..0, Z1 in 0..0, all_in([X2, X3], 0..2), all_in([Y2, Y3], 0..0), all_in([Z2, Z3], 0..1))).

instance(Name, Objects, Sboxes, Pre) :- case(Name, Objects, Sboxes, Pre), Name \== long_strip.
instance(Name, Objects, Sboxes, Pre) :- small(Name, Objects, Sboxes, Pre).

% The solutions of an instance under Options, sorted.
solutions(Name, Options, Sols) :-
        instance(Name, Objects0, Sboxes, Pre0),
        copy_term(Objects0-Pre0, Objects-Pre), call(Pre),
        objects_vars(Objects, Vs0), term_variables(Vs0, Vs),
        findall(Vs, ( geost(Objects, Sboxes, Options), labeling([], Vs) ), Sols0),
        msort(Sols0, Sols).

option_sets([[], [visavis_init(true)], [visavis_init(true), longest_hole(true, 200)],
             [visavis_init(true), longest_hole(all, 200)], [visavis_init(true), parconflict(true)],
             [visavis_init(true), longest_hole(true, 200), parconflict(true)]]).

expect(geost_visavis_init_solution_counts, Name-Counts,
       ( instance(Name, _, _, _), option_sets(Os),
         findall(N, ( mem(Options, Os), solutions(Name, Options, Sols), length(Sols, N) ), Counts) ),
       [strip_gaps-[6,6,6,6,6,6],
        strip_gaps_3d-[6,6,6,6,6,6],
        gap_within_slack-[24,24,24,24,24,24],
        unit_in_the_middle-[288,288,288,288,288,288],
        shortest_at_border-[8,8,8,8,8,8],
        room_beside_band-[48,48,48,48,48,48],
        lh_beside_bar-[88,88,88,88,88,88],
        lh_beside_box-[12,12,12,12,12,12],
        shape_not_fixed-[48,48,48,48,48,48],
        perfect_5x4-[12,12,12,12,12,12],
        slack_4x4-[80,80,80,80,80,80],
        l_and_bars-[2,2,2,2,2,2],
        bars_to_turn-[622,622,622,622,622,622],
        cubes_3d-[32,32,32,32,32,32],
        bricks_3d-[4,4,4,4,4,4]]).


% Not only as many: the same solutions.
test(geost_visavis_init_same_solutions) :-
        \+ ( instance(Name, _, _, _), solutions(Name, [], Plain),
             option_sets([_|Os]), mem(Options, Os), solutions(Name, Options, With),
             With \== Plain,
             write(solutions_differ(Name, Options)), nl ).
