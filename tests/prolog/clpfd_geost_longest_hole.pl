% geost/3's packable-length reasoning in the plane (module clpfd):
% longest_hole(true, N) and longest_hole(all, N) (the tables of how long a
% strip of each width the objects can fill within the free room, built at
% posting; an instance whose region or whose strip beside a placed box
% cannot be filled fails at once), corners(true) (a gap between a box and
% the border of the targets' box must be a sum of other boxes' lengths)
% and visavis_floating(true) (a gap beside a placed box that no strip of
% its width can fill).
%
% Each behaviour is shown by the domains (or the failure) right after
% posting, next to the same instance without the option; then every
% instance's solution set is the same with each option set as without.
% The tables are capped: a region too long for them switches the
% reasoning off instead of building them (or failing).

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

% ---- Instances ----

% inst(Name, Objects, Sboxes, Pre, Watched): Pre gives the domains,
% Watched the variables whose domains the cases compare.

% Three 3x1 bars and a unit square in a 5x2 box: the area matches, but a
% row holds one bar only (no closed strip of width 2 and length 5).
inst(bars_in_rows, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3]), object(4, 2, [X4, Y4])],
     [sbox(1, [0, 0], [3, 1]), sbox(2, [0, 0], [1, 1])],
     ins([X1, X2, X3, X4, Y1, Y2, Y3, Y4], [0..2, 0..2, 0..2, 0..4, 0..1, 0..1, 0..1, 0..1]), [X1]).
% Two bars and a square fill the box: the tables pass.
inst(bars_fill, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 2, [X3, Y3])],
     [sbox(1, [0, 0], [3, 1]), sbox(2, [0, 0], [2, 1])],
     ins([X1, X2, X3, Y1, Y2, Y3], [0..2, 0..2, 0..3, 0..1, 0..1, 0..1]), [X1, X3]).
% A row 7 long: 2, 2 and 3.  Left of a 2 the gap is a sum of {2, 3}
% (0, 2, 3, 5), left of the 3 one of {2, 2} (0, 2, 4); the same on the
% right.  No compulsory part: the sweep alone keeps every value.
inst(row_of_three, [object(1, 1, [A, 0]), object(2, 1, [B, 0]), object(3, 2, [C, 0])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [3, 1])],
     ins([A, B, C], [0..5, 0..5, 0..4]), [A, B, C]).
% The same row 8 long: one cell free, so a gap may be one short of a sum.
inst(row_with_a_free_cell, [object(1, 1, [A, 0]), object(2, 1, [B, 0]), object(3, 2, [C, 0])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [3, 1])],
     ins([A, B, C], [0..6, 0..6, 0..5]), [A, B, C]).
% A ground 2x2 block at the origin of a 5x4 box, a 2x2 square Q one
% column to its right (x = 3), free in y, and two 3x2 blocks.  No piece is
% one column wide: Q must not face the block (y 0 or 1 leave a column of
% width 1 beside it), so y = 2.
inst(column_beside_block,
     [object(1, 1, [0, 0]), object(2, 1, [3, QY]), object(3, 2, [AX, AY]), object(4, 2, [BX, BY])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [3, 2])],
     ins([QY, AX, AY, BX, BY], [0..2, 0..2, 0..2, 0..2, 0..2]), [QY]).
% The same across: Q beside the ground block in the same rows (y = 0),
% free in x; x = 3 leaves columns of width 1 on both sides (the sweep
% finds that already; the options must keep the solutions).
inst(gap_across_block,
     [object(1, 1, [0, 0]), object(2, 1, [QX, 0]), object(3, 1, [RX, RY]), object(4, 2, [0, WY])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [6, 2])],
     ins([QX, RX, RY, WY], [2..4, 2..4, 0..2, 0..2]), [QX]).
% Across: Q in the rows of the ground block (y = 0), free in x, and four
% 2x2 squares: x = 3 leaves a column of width 1 on each side of Q.  The
% block and Q overlap by 2 along y whatever happens, and no strip of width
% 1 reaches length 2.
inst(squares_beside_block,
     [object(1, 1, [0, 0]), object(2, 1, [QX, 0]), object(3, 1, [AX, AY]), object(4, 1, [BX, BY]),
      object(5, 1, [CX, CY]), object(6, 1, [DX, DY])],
     [sbox(1, [0, 0], [2, 2])],
     ins([QX, AX, AY, BX, BY, CX, CY, DX, DY], [2..4, 0..4, 0..2, 0..4, 0..2, 0..4, 0..2, 0..4, 0..2]), [QX]).
% bars_in_rows with every x-length times 100000: its tables (a width per
% x value) would pass the cap: the reasoning is off and posting succeeds.
inst(bars_in_rows_long,
     [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3]), object(4, 2, [X4, Y4])],
     [sbox(1, [0, 0], [300000, 1]), sbox(2, [0, 0], [100000, 1])],
     ins([X1, X2, X3, X4, Y1, Y2, Y3, Y4], [0..200000, 0..200000, 0..200000, 0..400000, 0..1, 0..1, 0..1, 0..1]),
     [X1]).

% post(Name, Options, R): the watched domains after posting, or fails.
post(Name, Options, R) :-
        inst(Name, Objects, Sboxes, Pre, Watched),
        (   call(Pre), geost(Objects, Sboxes, Options) -> doms(Watched, R) ; R = fails ).

% ---- Domains after posting ----

case(tables, bars_in_rows, []).
case(tables, bars_in_rows, [longest_hole(true, 100)]).
case(tables, bars_in_rows, [longest_hole(all, 100)]).
case(tables, bars_fill, [longest_hole(true, 100)]).
case(tables, bars_fill, [longest_hole(all, 100)]).
case(tables, bars_in_rows_long, []).
case(tables, bars_in_rows_long, [longest_hole(true, 100)]).
case(tables, bars_in_rows_long, [longest_hole(all, 100), visavis_floating(true)]).

expect(tables_reject_an_unpackable_instance, Name-Options-R, ( case(tables, Name, Options), post(Name, Options, R) ),
       [bars_in_rows-[]-[0..2],
        bars_in_rows-[longest_hole(true, 100)]-fails,
        bars_in_rows-[longest_hole(all, 100)]-fails,
        bars_fill-[longest_hole(true, 100)]-[0..2, 0..3],
        bars_fill-[longest_hole(all, 100)]-[0..2, 0..3],
        bars_in_rows_long-[]-[0..200000],
        bars_in_rows_long-[longest_hole(true, 100)]-[0..200000],
        bars_in_rows_long-[longest_hole(all, 100), visavis_floating(true)]-[0..200000]]).

case(corners, row_of_three, []).
case(corners, row_of_three, [corners(true)]).
case(corners, row_with_a_free_cell, []).
case(corners, row_with_a_free_cell, [corners(true)]).

expect(border_gaps_are_sums_of_lengths, Name-Options-R, ( case(corners, Name, Options), post(Name, Options, R) ),
       [row_of_three-[]-[0..5, 0..5, 0..4],
        row_of_three-[corners(true)]-[{0}\/(2..3)\/{5}, {0}\/(2..3)\/{5}, {0}\/{2}\/{4}],
        row_with_a_free_cell-[]-[0..6, 0..6, 0..5],
        row_with_a_free_cell-[corners(true)]-[0..6, 0..6, 0..5]]).

case(floating, column_beside_block, [longest_hole(true, 100)]).
case(floating, column_beside_block, [longest_hole(true, 100), visavis_floating(true)]).
case(floating, column_beside_block, [longest_hole(all, 100), visavis_floating(true)]).
% Without the tables the option is off.
case(floating, column_beside_block, [visavis_floating(true)]).
case(floating, squares_beside_block, []).
case(floating, squares_beside_block, [longest_hole(true, 100)]).
case(floating, squares_beside_block, [longest_hole(true, 100), visavis_floating(true)]).
case(floating, squares_beside_block, [longest_hole(all, 100), visavis_floating(true)]).

expect(floating_visavis_prunes_a_facing_gap, Name-Options-R, ( case(floating, Name, Options), post(Name, Options, R) ),
       [column_beside_block-[longest_hole(true, 100)]-[0..2],
        column_beside_block-[longest_hole(true, 100), visavis_floating(true)]-[2],
        column_beside_block-[longest_hole(all, 100), visavis_floating(true)]-[2],
        column_beside_block-[visavis_floating(true)]-[0..2],
        squares_beside_block-[]-[2..4],
        squares_beside_block-[longest_hole(true, 100)]-[2..4],
        squares_beside_block-[longest_hole(true, 100), visavis_floating(true)]-[{2}\/{4}],
        squares_beside_block-[longest_hole(all, 100), visavis_floating(true)]-[{2}\/{4}]]).

% ---- The same solutions ----

option_sets([[longest_hole(true, 100)], [longest_hole(all, 100)], [longest_hole(true, -1)],
             [corners(true)], [longest_hole(true, 100), visavis_floating(true)],
             [longest_hole(all, 3), visavis_floating(true), corners(true)],
             % The resource reasoning reads the tables as its packable lengths.
             [cumulative(true), longest_hole(all, 100)]]).

small(Name) :- inst(Name, _, _, _, _), Name \== bars_in_rows_long.

solutions(Name, Options, Sols) :-
        findall(Vs, ( inst(Name, Objects, Sboxes, Pre, _), term_variables(Objects, Vs), call(Pre),
                      geost(Objects, Sboxes, Options), labeling([], Vs) ), Sols0),
        msort(Sols0, Sols).

test(solution_sets_unchanged_by_the_options) :-
        option_sets(Sets),
        \+ ( small(Name),
             solutions(Name, [], Plain),
             mem(Options, Sets),
             solutions(Name, Options, Found),
             Found \== Plain,
             length(Found, NF), length(Plain, NP),
             write(solutions_differ(Name, Options, found(NF), expected(NP))), nl ).

% The instances that must have solutions have them (the others none).
expect(solution_counts, Name-N, ( small(Name), solutions(Name, [], S), length(S, N) ),
       [bars_in_rows-0, bars_fill-24, row_of_three-6, row_with_a_free_cell-24, column_beside_block-2,
        gap_across_block-2, squares_beside_block-48]).
