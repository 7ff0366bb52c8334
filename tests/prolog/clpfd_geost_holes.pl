% geost/3's hole tests (module clpfd): visavis(true), corners(true),
% polymorphism(true), and visavis(true) with pallet_loading(true).
%
% Worked cases after posting (a table of the domains with and without the
% option): gaps to the border that no other object fits (1-D, 2-D, along
% the third dimension of three, at both ends of the small integers), a
% gap to a ground object, a square whose odd positions leave columns no
% bar fills, interior values removed by the vis-a-vis pre-filter (no
% object can touch the face there), an object of unfixed shape that the
% slack counts (nothing removed), the polymorphic pass narrowing an object
% of two candidate shapes where the fixed-shape problem is left alone.
% Random small packings in two dimensions (slack 0 to 2, shapes of one
% and two sboxes, objects of several candidate shapes, ground objects),
% chosen among seeds where the options prune at posting or while
% labeling, labeled with the options against the same problem without
% them: the options only prune, so the solution sets are equal, and the
% domains after posting are never wider.  Identical rectangles of either
% orientation in small pallets: the same solutions with visavis and
% pallet_loading as without.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

objects_vars([], []).
objects_vars([object(_, S, X)|Os], [S|Vs]) :- append_(X, Vs1, Vs), objects_vars(Os, Vs1).

% ---- Worked cases ----

% case(Name, Objects, Sboxes, Options, Pre): the objects' variables after
% Pre and geost/3 with Options and the option tried.
%
% Three bars of length 3 in 0..8: every other start leaves a gap of one or
% two cells at a border or beside a bar (interior values go through the
% pre-filter: no bar can touch the face there).
case(three_bars_1d, [object(1, 1, [X]), object(2, 1, [Y]), object(3, 1, [Z])], [sbox(1, [0], [3])], [],
     (X in 0..6, Y in 0..6, Z in 0..6)).
% A 9 x 1 strip with a ground cell at x = 2, two bars of length 3 and one
% of length 2: a bar of length 3 at x = 4 leaves one cell beside the
% ground cell, the short bar at 7 leaves the cell right of it.
case(gap_to_ground, [object(1, 1, [A, 0]), object(2, 1, [B, 0]), object(3, 2, [C, 0]), object(4, 3, [2, 0])],
     [sbox(1, [0, 0], [3, 1]), sbox(2, [0, 0], [2, 1]), sbox(3, [0, 0], [1, 1])], [bounding_box([0, 0], [9, 1])],
     (A in 0..7, B in 0..7, C in 0..7)).
% A 2 x 2 square and four 2 x 1 bars fill a 6 x 2 box: at an odd x the
% square leaves a 1 x 2 column that no bar fills.
case(square_and_bars, [object(1, 1, [X, 0]), object(2, 2, [A, B]), object(3, 2, [C, D]), object(4, 2, [E, F]),
                       object(5, 2, [G, H])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [2, 1])], [bounding_box([0, 0], [6, 2])],
     (X in 0..4, A in 0..4, B in 0..1, C in 0..4, D in 0..1, E in 0..4, F in 0..1, G in 0..4, H in 0..1)).
% The same bars as three_bars_1d, one of them with a second candidate
% shape: the slack counts it, so no gap is too large and nothing goes.
case(unfixed_shape, [object(1, S, [X]), object(2, 1, [Y]), object(3, 1, [Z])], [sbox(1, [0], [3]), sbox(2, [0], [3])],
     [], (S in 1..2, X in 0..6, Y in 0..6, Z in 0..6)).
% Two bars of length 2 and one of length 3 or 4 fill 0..6 exactly with
% the least volumes.  polymorphism: the third at 1 leaves cell 0, which
% neither bar reaches; at 2..3 it surely covers 3..4, which takes 4 from
% the bars.
case(polymorphic_bounds, [object(1, 1, [X]), object(2, S, [Y]), object(3, 1, [Z])],
     [sbox(1, [0], [2]), sbox(3, [0], [3]), sbox(7, [0], [4])], [bounding_box([0], [7])],
     (X in 0..5, S in {3, 7}, Y in 1..3, Z in 0..5)).
% The same with the shape fixed: the slack is 0, the gaps decide all.
case(fixed_bounds, [object(1, 1, [X]), object(2, 3, [Y]), object(3, 1, [Z])],
     [sbox(1, [0], [2]), sbox(3, [0], [3])], [bounding_box([0], [7])], (X in 0..5, Y in 1..3, Z in 0..5)).

% three_bars_1d near the ends of the small integers, and along the third
% dimension of three.
case(three_bars_far, [object(1, 1, [X]), object(2, 1, [Y]), object(3, 1, [Z])], [sbox(1, [0], [3])], [],
     (X in 268435440..268435446, Y in 268435440..268435446, Z in 268435440..268435446)).
case(three_bars_far_left, [object(1, 1, [X]), object(2, 1, [Y]), object(3, 1, [Z])], [sbox(1, [0], [3])], [],
     (X in -268435455.. -268435449, Y in -268435455.. -268435449, Z in -268435455.. -268435449)).
case(three_bars_3d, [object(1, 1, [0, 0, X]), object(2, 1, [0, 0, Y]), object(3, 1, [0, 0, Z])],
     [sbox(1, [0, 0, 0], [1, 1, 3])], [], (X in 0..6, Y in 0..6, Z in 0..6)).

% domains(Name, Options, R): the domains after posting, or fails.
domains(Name, Options0, R) :-
        case(Name, Objects, Sboxes, Options1, Pre), call(Pre),
        append_(Options1, Options0, Options),
        ( geost(Objects, Sboxes, Options) -> objects_vars(Objects, Vs), doms(Vs, R) ; R = fails ).

expect(geost_holes_plain, Name-R, domains(Name, [], R),
       [three_bars_1d-[1, 0..6, 1, 0..6, 1, 0..6],
        gap_to_ground-[1, {3}\/{6}, 0, 1, {3}\/{6}, 0, 2, {0}\/(3..4)\/(6..7), 0, 3, 2, 0],
        square_and_bars-[1, 0..4, 0, 2, 0..4, 0..1, 2, 0..4, 0..1, 2, 0..4, 0..1, 2, 0..4, 0..1],
        unfixed_shape-[1..2, 0..6, 1, 0..6, 1, 0..6],
        polymorphic_bounds-[1, (0..1)\/(4..5), {3}\/{7}, 1..3, 1, (0..1)\/(4..5)],
        fixed_bounds-[1, (0..1)\/(4..5), 3, 1..3, 1, (0..1)\/(4..5)],
        three_bars_far-[1, 268435440..268435446, 1, 268435440..268435446, 1, 268435440..268435446],
        three_bars_far_left-[1, -268435455.. -268435449, 1, -268435455.. -268435449, 1, -268435455.. -268435449],
        three_bars_3d-[1, 0, 0, 0..6, 1, 0, 0, 0..6, 1, 0, 0, 0..6]]).

expect(geost_holes_visavis, Name-R, domains(Name, [visavis(true)], R),
       [three_bars_1d-[1, {0}\/{3}\/{6}, 1, {0}\/{3}\/{6}, 1, {0}\/{3}\/{6}],
        gap_to_ground-[1, {3}\/{6}, 0, 1, {3}\/{6}, 0, 2, 0, 0, 3, 2, 0],
        square_and_bars-[1, {0}\/{2}\/{4}, 0, 2, {0}\/{2}\/{4}, 0..1, 2, {0}\/{2}\/{4}, 0..1,
                         2, {0}\/{2}\/{4}, 0..1, 2, {0}\/{2}\/{4}, 0..1],
        unfixed_shape-[1..2, 0..6, 1, 0..6, 1, 0..6],
        polymorphic_bounds-[1, (0..1)\/(4..5), {3}\/{7}, 1..3, 1, (0..1)\/(4..5)],
        fixed_bounds-[1, {0}\/{5}, 3, 2, 1, {0}\/{5}],
        three_bars_far-[1, {268435440}\/{268435443}\/{268435446}, 1, {268435440}\/{268435443}\/{268435446},
                        1, {268435440}\/{268435443}\/{268435446}],
        three_bars_far_left-[1, {-268435455}\/{-268435452}\/{-268435449}, 1, {-268435455}\/{-268435452}\/{-268435449},
                             1, {-268435455}\/{-268435452}\/{-268435449}],
        three_bars_3d-[1, 0, 0, {0}\/{3}\/{6}, 1, 0, 0, {0}\/{3}\/{6}, 1, 0, 0, {0}\/{3}\/{6}]]).

expect(geost_holes_polymorphism, Name-R,
       ( mem(Name, [polymorphic_bounds, fixed_bounds, unfixed_shape]), domains(Name, [polymorphism(true)], R) ),
       [polymorphic_bounds-[1, (0..1)\/{5}, {3}\/{7}, 2..3, 1, (0..1)\/{5}],
        fixed_bounds-[1, (0..1)\/(4..5), 3, 1..3, 1, (0..1)\/(4..5)],
        unfixed_shape-[1..2, 0..6, 1, 0..6, 1, 0..6]]).

% ---- Random packings: the options keep every solution ----

% A pool of shapes in two dimensions: 1 x 1, 2 x 1, 1 x 2, 2 x 2, 3 x 1,
% 1 x 3, and two Ls of two sboxes each.
pool([sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 1]), sbox(3, [0, 0], [1, 2]), sbox(4, [0, 0], [2, 2]),
      sbox(5, [0, 0], [3, 1]), sbox(6, [0, 0], [1, 3]), sbox(7, [0, 0], [2, 1]), sbox(7, [0, 1], [1, 1]),
      sbox(8, [0, 0], [1, 2]), sbox(8, [1, 1], [1, 1])]).

area(1, 1). area(2, 2). area(3, 2). area(4, 4). area(5, 3). area(6, 3). area(7, 3). area(8, 3).

% A linear congruential generator: next(S0, S), rnd(S0, N, R, S) R in 0..N-1.
next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
rnd(S0, N, R, S) :- next(S0, S), R is (S // 65536) mod N.

% instance(Seed, W, H, Objects): objects in a W x H box whose areas add up
% to W H less a slack of 0 .. 2 (or stop at 5 objects).
instance(S0, W, H, Objects, S) :-
        rnd(S0, 3, A, S1), W is A + 3,
        rnd(S1, 2, B, S2), H is B + 2,
        rnd(S2, 3, Slack, S3),
        Target is W * H - Slack,
        objects(1, S3, W, H, Target, Objects, S).

objects(I, S0, W, H, Left, [O|Os], S) :-
        Left > 0, I =< 5, !,
        rnd(S0, 8, K0, S1), Sh is K0 + 1, area(Sh, Ar),
        (   Ar =< Left -> Left1 is Left - Ar ; Left1 is Left - 1 ),
        rnd(S1, 6, Kind, S2),
        object(Kind, I, Sh, W, H, S2, O, S3),
        I1 is I + 1,
        objects(I1, S3, W, H, Left1, Os, S).
objects(_, S, _, _, _, [], S).

% Kind 0: ground at a random cell; 1: several candidate shapes; else a
% fixed shape.  o(Oid, Shape, X, Y): each an integer or a domain.
object(0, I, Sh, W, H, S0, o(I, Sh, X, Y), S) :- !,
        rnd(S0, W, X, S1), rnd(S1, H, Y, S).
object(1, I, Sh, W, H, S0, o(I, {Sh, Sh2}, 0..W1, 0..H1), S) :- !,
        rnd(S0, 8, K, S), Sh2 is K + 1, W1 is W - 1, H1 is H - 1.
object(_, I, Sh, W, H, S, o(I, Sh, 0..W1, 0..H1), S) :-
        W1 is W - 1, H1 is H - 1.

% Fresh objects for the descriptions, their variables in object order.
make_objects([], [], []).
make_objects([o(I, S, X, Y)|Ds], [object(I, S1, [X1, Y1])|Os], Vs) :-
        var_in(S, S1), var_in(X, X1), var_in(Y, Y1),
        term_variables([S1, X1, Y1], Vs0), append_(Vs0, Vs1, Vs),
        make_objects(Ds, Os, Vs1).

var_in(D, V) :- ( integer(D) -> V = D ; V in D ).

% The options tried on every instance.
option_set([visavis(true), corners(true), polymorphism(true)]).
option_set([visavis(true), corners(true), polymorphism(true), longest_hole(all, 200)]).

% Seeds whose instances the options prune at posting or while labeling
% (found by a wider run), and a few others.
seed(S) :- mem(S, [7, 54, 58, 86, 94, 102, 132, 182, 208, 218, 235, 280, 292, 341, 343, 517]).

solutions(Descs, W, H, Options, Sols) :-
        pool(Sboxes),
        findall(Vs, ( make_objects(Descs, Objects, Vs),
                      geost(Objects, Sboxes, [bounding_box([0, 0], [W, H])|Options]),
                      labeling([], Vs) ),
                Sols0),
        msort(Sols0, Sols).

% For each seed, the plain solutions against each option set.
test(random_packings_keep_every_solution) :-
        \+ ( seed(Seed),
             instance(Seed, W, H, Objects, _),
             solutions(Objects, W, H, [], Plain),
             option_set(Opts),
             solutions(Objects, W, H, Opts, Found),
             Found \== Plain,
             length(Plain, NP), length(Found, NF),
             write(solutions_differ(Seed, Opts, plain(NP), found(NF))), nl ).

% The same instances: posting with the options never leaves more values
% than posting without them (they only add pruning).
test(random_packings_only_prune) :-
        \+ ( seed(Seed),
             instance(Seed, W, H, Objects0, _),
             pool(Sboxes),
             make_objects(Objects0, O1, V1),
             ( geost(O1, Sboxes, [bounding_box([0, 0], [W, H])]) -> doms(V1, D1) ; D1 = fails ),
             option_set(Opts),
             make_objects(Objects0, O2, V2),
             ( geost(O2, Sboxes, [bounding_box([0, 0], [W, H])|Opts]) -> doms(V2, D2) ; D2 = fails ),
             \+ narrower(D2, D1),
             write(options_widened(Seed, Opts, D1, D2)), nl ).

narrower(fails, _) :- !.
narrower(_, fails) :- !, fail.
narrower([], []).
narrower([A|As], [B|Bs]) :- X in A, fd_set(X, SA), Y in B, fd_set(Y, SB), fdset_subtract(SA, SB, []), narrower(As, Bs).

% ---- Identical rectangles: visavis with pallet_loading ----

% pallet(W, H, A, B, N): N rectangles A x B, each of either orientation,
% in a W x H pallet (the gap test then works on the lengths the sides can
% fill).
pallet(7, 2, 2, 3, 2).
pallet(5, 5, 2, 3, 4).

pallet_objects(0, _, _, []) :- !.
pallet_objects(N, W, H, [object(N, S, [X, Y])|Os]) :-
        S in 1..2, W1 is W - 1, H1 is H - 1, X in 0..W1, Y in 0..H1,
        N1 is N - 1, pallet_objects(N1, W, H, Os).

pallet_solutions(W, H, A, B, N, Options, Sols) :-
        findall(Vs, ( pallet_objects(N, W, H, Os), term_variables(Os, Vs),
                      geost(Os, [sbox(1, [0, 0], [A, B]), sbox(2, [0, 0], [B, A])],
                            [bounding_box([0, 0], [W, H])|Options]),
                      labeling([], Vs) ),
                Sols0),
        msort(Sols0, Sols).

test(pallet_packings_keep_every_solution) :-
        \+ ( pallet(W, H, A, B, N),
             pallet_solutions(W, H, A, B, N, [], Plain),
             pallet_solutions(W, H, A, B, N, [visavis(true), pallet_loading(true)], Found),
             Found \== Plain,
             length(Plain, NP), length(Found, NF),
             write(pallet_solutions_differ(W, H, A, B, N, plain(NP), found(NF))), nl ).
