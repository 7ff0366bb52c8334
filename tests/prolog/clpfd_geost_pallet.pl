% geost/3 with pallet_loading(true): N identical rectangles, free to turn,
% in a pallet given by bounding_box([0, 0], [W, H]) (module clpfd).
%
% Pallets whose optimum is known: N rectangles placed (a labeling found),
% N + 1 refused at posting, where the same problem without the option is
% still open after posting (area left but not packable; a perfect packing
% whose side divides neither pallet side; the coloring).  The candidate
% holes: the one cell that must stay empty is forbidden at once; holes
% covered by placed rectangles leave the list, and the list is the one of
% the State after backtracking.  Small instances give the same solutions
% with and without the option; an instance that is not one rectangle
% everywhere and a very long pallet only switch the option off.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

% pallet(+N, +A, +B, +W, +H, +Options, -Objects, -Sboxes, -AllOptions, -Vs):
% N objects of shape 1 (A x B) or 2 (B x A), origins in the W x H pallet;
% Vs the variables, object by object (shape, x, y).
pallet(N, A, B, W, H, Options, Objects, [sbox(1, [0, 0], [A, B]), sbox(2, [0, 0], [B, A])],
       [bounding_box([0, 0], [W, H])|Options], Vs) :-
        XM is W - 1, YM is H - 1,
        pallet_objects(1, N, XM, YM, Objects, Vs).

pallet_objects(I, N, _, _, [], []) :- I > N, !.
pallet_objects(I, N, XM, YM, [object(I, S, [X, Y])|Os], [S, X, Y|Vs]) :-
        S in 1..2, X in 0..XM, Y in 0..YM,
        I1 is I + 1,
        pallet_objects(I1, N, XM, YM, Os, Vs).

% Options for geost with the pallet reasoning on or off.
with(on, [pallet_loading(true)]).
with(off, []).

% ---- Pallets whose optimum is known ----

% optimum(Name, A, B, W, H, Max, Placement): at most Max rectangles A x B
% fit in W x H (found by an exhaustive search outside this file), where the
% area would take more (or, for the last two, exactly Max); Placement is
% one packing of Max (shape, x, y per object).
optimum(two_by_four_in_nine_by_five, 2, 4, 9, 5, 4, [1, 0, 0, 1, 2, 0, 1, 4, 0, 1, 6, 0]).
optimum(two_by_five_in_eight_by_eight, 2, 5, 8, 8, 5, [1, 0, 0, 2, 0, 5, 1, 2, 0, 1, 4, 0, 1, 6, 0]).
optimum(one_by_four_in_six_by_six, 1, 4, 6, 6, 8,
        [1, 0, 0, 2, 0, 4, 2, 0, 5, 1, 1, 0, 1, 2, 0, 1, 3, 0, 1, 4, 0, 1, 5, 0]).
optimum(two_by_three_pinwheel, 2, 3, 5, 5, 4, [1, 0, 0, 2, 0, 3, 2, 2, 0, 1, 3, 2]).
optimum(two_by_three_in_seven_by_seven, 2, 3, 7, 7, 8,
        [1, 0, 0, 2, 0, 3, 2, 0, 5, 1, 2, 0, 1, 3, 4, 2, 4, 0, 2, 4, 2, 1, 5, 4]).

% The packing of Max is accepted with the option (the holes and bounds
% refuse no real packing); two of them are also found by labeling.
test(pallet_optimum_accepted) :-
        \+ ( optimum(Name, A, B, W, H, Max, Placement),
             \+ ( pallet(Max, A, B, W, H, [pallet_loading(true)], Os, Sb, Opts, Vs),
                  geost(Os, Sb, Opts), Vs = Placement ),
             write(optimum_refused(Name)), nl ).

test(pallet_optimum_labeled) :-
        \+ ( mem(Name, [two_by_four_in_nine_by_five, two_by_three_pinwheel]),
             optimum(Name, A, B, W, H, Max, _),
             \+ ( pallet(Max, A, B, W, H, [pallet_loading(true)], Os, Sb, Opts, Vs),
                  geost(Os, Sb, Opts), labeling([ff], Vs) ),
             write(optimum_not_labeled(Name)), nl ).

% One more is refused at posting with the option; without it the posting
% alone does not see it (except where the area already says so).
expect(geost_pallet_one_more_refused, Name-On-Off,
       ( optimum(Name, A, B, W, H, Max, _), N is Max + 1,
         posts(N, A, B, W, H, on, On), posts(N, A, B, W, H, off, Off) ),
       [two_by_four_in_nine_by_five-fails-posts,
        two_by_five_in_eight_by_eight-fails-posts,
        one_by_four_in_six_by_six-fails-posts,
        two_by_three_pinwheel-fails-fails,
        two_by_three_in_seven_by_seven-fails-fails]).

posts(N, A, B, W, H, Mode, R) :-
        with(Mode, O),
        (   pallet(N, A, B, W, H, O, Os, Sb, Opts, _), geost(Os, Sb, Opts) -> R = posts ; R = fails ).

% A perfect packing needs each side to divide a side of the pallet:
% 2 x 3 rectangles fill 6 x 5 (5 of them), 1 x 4 do not fill 2 x 6.
expect(geost_pallet_perfect_packings, Case-R,
       ( mem(Case, [p(5, 2, 3, 6, 5), p(3, 1, 4, 2, 6), p(6, 2, 2, 6, 4), p(8, 1, 4, 4, 8)]),
         Case = p(N, A, B, W, H),
         ( pallet(N, A, B, W, H, [pallet_loading(true)], Os, Sb, Opts, Vs), geost(Os, Sb, Opts) ->
             ( labeling([ff], Vs) -> R = placed ; R = not_placed )
         ;   R = fails ) ),
       [p(5, 2, 3, 6, 5)-placed, p(3, 1, 4, 2, 6)-fails, p(6, 2, 2, 6, 4)-placed, p(8, 1, 4, 4, 8)-placed]).

% ---- Candidate holes ----

% Four 2 x 3 rectangles in 5 x 5 leave one cell, and it can only be the
% centre: a 2-wide rectangle cannot stand in columns 1..2 or 2..3 (every
% row it may take covers row 2) with the option.
expect(geost_pallet_centre_hole, Mode-D,
       ( mem(Mode, [on, off]), with(Mode, O),
         pallet(4, 2, 3, 5, 5, O, Os, Sb, Opts, [1, X1, Y1|_]),
         geost(Os, Sb, Opts), doms([X1, Y1], D) ),
       [on-[{0}\/{3}, 0..2], off-[0..3, 0..2]]).

% Six 1 x 4 bars in 5 x 5 leave one corner empty (the four corners are the
% candidates).  The first branch covers (0,0), (4,4), (4,0) and fails; the
% second covers (0,4), (4,0), (4,4), so the hole is (0,0).  The count of
% holes not covered comes back from the State on backtracking: taken from
% the first branch, (0,4) would be the only hole left, and covering it
% would fail the second branch.
expect(geost_pallet_holes_after_backtracking, Mode-R,
       ( mem(Mode, [on, off]), with(Mode, O),
         pallet(6, 4, 1, 5, 5, O, Os, Sb, Opts, [S1, X1, Y1, S2, X2, Y2, S3, X3, Y3, S4, X4, Y4|Vs]),
         geost(Os, Sb, Opts),
         (   S1 = 1, X1 = 0, Y1 = 0, S2 = 1, X2 = 1, Y2 = 4, S3 = 2, X3 = 4, Y3 = 0, fail
         ;   S1 = 1, X1 = 0, Y1 = 4, S2 = 1, X2 = 1, Y2 = 0, S3 = 2, X3 = 4, Y3 = 1 ->
             doms([S4, X4, Y4], D),
             ( labeling([ff], [S4, X4, Y4|Vs]) -> R = D-placed ; R = D-not_placed )
         ;   R = second_branch_failed
         ) ),
       [on-([1, 0, 1..3]-placed), off-([1, 0, 1..3]-placed)]).

% ---- The same solutions with and without the option ----

% small(Name, N, A, B, W, H, Fixed): Fixed binds some variables first.
small(pinwheel, 4, 2, 3, 5, 5, _).
small(dominoes_three_by_three, 4, 1, 2, 3, 3, _).
small(dominoes_perfect_one_placed, 5, 1, 2, 5, 2, [1, 0, 0|_]).
small(three_in_four_by_five, 3, 2, 3, 4, 5, _).
small(bars_one_placed, 5, 1, 3, 4, 4, [1, 0, 0|_]).

solutions(Name, Mode, Sols) :-
        small(Name, N, A, B, W, H, Fixed0),
        copy_term(Fixed0, Fixed),
        with(Mode, O),
        findall(Vs, ( pallet(N, A, B, W, H, O, Os, Sb, Opts, Vs), Vs = Fixed,
                      geost(Os, Sb, Opts), labeling([], Vs) ), Sols0),
        msort(Sols0, Sols).

test(pallet_same_solutions) :-
        \+ ( small(Name, _, _, _, _, _, _),
             solutions(Name, on, On), solutions(Name, off, Off),
             ( On \== Off ; On == [] ),
             length(On, NOn), length(Off, NOff),
             write(pallet_solutions_differ(Name, on(NOn), off(NOff))), nl ).

% ---- The option switched off ----

% A rectangle and a square: not one rectangle everywhere; five 1 x 2
% bars in a 2 x 100000000 pallet: too long a side for the tables.  Both
% post and place as without the option.
test(pallet_not_recognised) :-
        \+ ( mem(Mode, [on, off]), with(Mode, O),
             findall(L, mixed(O, L), Ls), length(Ls, N),
             N =\= 16 ).

mixed(O, [S1, X1, Y1, X2, Y2]) :-
        S1 in 1..2, X1 in 0..2, Y1 in 0..2, X2 in 0..2, Y2 in 0..2,
        geost([object(1, S1, [X1, Y1]), object(2, 3, [X2, Y2])],
              [sbox(1, [0, 0], [1, 2]), sbox(2, [0, 0], [2, 1]), sbox(3, [0, 0], [2, 2])],
              [bounding_box([0, 0], [3, 3])|O]),
        labeling([], [S1, X1, Y1, X2, Y2]).

test(pallet_long_side_switched_off) :-
        pallet(5, 1, 2, 100000000, 2, [pallet_loading(true)], Os, Sb, Opts, Vs),
        geost(Os, Sb, Opts),
        labeling([ff], Vs).
