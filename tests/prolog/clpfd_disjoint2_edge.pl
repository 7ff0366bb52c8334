% disjoint2/2 with global(true) (module clpfd): the energy-based edge
% finding that runs once the sweep has nothing more to prune.
%
% Worked cases (the origins' domains after posting without and with
% global(true)): a window filled by two items pushes a third past it (its
% minimum, its maximum, in x and in y, with one unit of the window left
% over, which also orders the items inside the window before the third),
% a full box, a window too full for the least overlap of a target
% (failure), least lengths when lengths vary, items of length 0, margins
% of 0, a circle;
% coordinates and lengths near 2^27, where areas need 64 bits; a sum of
% areas beyond 64 bits.  Then small random packings against a brute force
% written here (the values of every solution stay, after posting and
% along a chain of narrowings; labeling finds exactly the solutions), the
% same with a circle and margins against the constraint without
% global(true), and the squares 1..N packed into the smallest square.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

% The origins and lengths of the rectangles (arguments 1 to 4), one list.
rect_vars([], []).
rect_vars([R|Rs], [X, L, Y, H|Vs]) :- arg(1, R, X), arg(2, R, L), arg(3, R, Y), arg(4, R, H), rect_vars(Rs, Vs).

% ---- Worked cases ----

% edge_case(Name, Rects, Options, Pre): Pre gives the domains.
edge_case(window_full_raises_min, [f(A, 2, 0, 1), f(B, 2, 0, 1), f(C, 2, 0, 1)], [],
          (A in 0..2, B in 0..2, C in 0..10)).
edge_case(window_full_lowers_max, [f(A, 2, 0, 1), f(B, 2, 0, 1), f(C, 2, 0, 1)], [],
          (A in 8..10, B in 8..10, C in 0..10)).
edge_case(one_unit_left_orders_the_window, [f(A, 2, 0, 1), f(B, 2, 0, 1), f(C, 2, 0, 1)], [],
          (A in 0..3, B in 0..3, C in 0..4)).
edge_case(one_unit_left_mirror, [f(A, 2, 0, 1), f(B, 2, 0, 1), f(C, 2, 0, 1)], [],
          (A in 2..5, B in 2..5, C in 0..5)).
edge_case(longer_target_pushed_to_the_end, [f(A, 2, 0, 1), f(B, 2, 0, 1), f(C, 3, 0, 1)], [],
          (A in 0..3, B in 0..3, C in 1..4)).
edge_case(window_in_y, [f(0, A, 2, B), f(0, 1, C, 2), f(0, 1, D, 2), f(0, 1, E, 2)], [],
          (A in 1..2, B in 1..2, C in 0..3, D in 0..3, E in 0..9)).
edge_case(full_box_and_one_more, [f(A, 2, B, 2), f(C, 2, D, 2), f(E, 2, F, 2), f(G, 2, H, 2), f(X, 1, Y, 1)], [],
          (domain([A, B, C, D, E, F, G, H], 0, 2), X in 0..5, Y in 0..3)).
edge_case(full_box_no_room_left, [f(A, 2, B, 2), f(C, 2, D, 2), f(E, 2, F, 2), f(G, 2, H, 2), f(X, 2, Y, 1)], [],
          (domain([A, B, C, D, E, F, G, H], 0, 2), X in 1..3, Y in 0..3)).
edge_case(least_lengths_count, [f(A, LA, 0, 1), f(B, 2, 0, HB), f(C, LC, 0, 1)], [],
          (A in 0..2, LA in 2..4, B in 0..2, HB in 1..3, C in 0..10, LC in 2..3)).
edge_case(zero_lengths_take_no_part, [f(A, 2, 0, 1), f(B, 2, 0, 1), f(C, 2, 0, 1), f(D, 0, 0, 1), f(E, 3, 0, 0)], [],
          (A in 0..2, B in 0..2, C in 0..10, D in 0..10, E in 0..10)).
edge_case(margins_of_zero, [f(A, 2, 0, 1, a), f(B, 2, 0, 1, a), f(C, 2, 0, 1, b)], [margin(a, b, 0, 0)],
          (A in 0..2, B in 0..2, C in 0..10)).
edge_case(on_a_circle, [f(A, 2, 0, 1), f(B, 2, 0, 1), f(C, 2, 0, 1)], [wrap(0, 12, inf, sup)],
          (A in 0..2, B in 0..2, C in 0..10)).
% Lengths 2^26: the box window x strip is 2^27 x (2^26 + 1), two items
% fill all but 2^27 of it, which leaves the third at most 2 of its length
% in the window.
edge_case(areas_beyond_32_bits, [f(A, L, 0, L), f(B, L, 0, L), f(C, L, Y, L)], [],
          (L = 67108864, A in 0..L, B in 0..L, C in 0..200000000, Y in 0..1)).
% A free area of 63 x 2^26 (beyond 2^31) is plenty: no failure.
edge_case(free_area_beyond_32_bits, [f(0, 67108864, 0, 1), f(C, 134217728, Y, 40)], [],
          (C in 0..134217728, Y in 0..24)).

% after(+Rects, +Options, +Pre, -R): the domains of the origins (the
% variables of Rects in order) after posting a copy, or fails.
after(Rects0, Options, Pre0, R) :-
        copy_term(Rects0-Pre0, Rects-Pre),
        call(Pre),
        term_variables(Rects, Vs),
        (   disjoint2(Rects, Options) -> doms(Vs, R) ; R = fails ).

expect(edge_finding_worked_cases, Name-Plain-Global,
       ( edge_case(Name, Rects, Options, Pre),
         after(Rects, Options, Pre, Plain),
         after(Rects, [global(true)|Options], Pre, Global) ),
       [window_full_raises_min-[0..2, 0..2, 0..10]-[0..2, 0..2, 4..10],
        window_full_lowers_max-[8..10, 8..10, 0..10]-[8..10, 8..10, 0..6],
        one_unit_left_orders_the_window-[0..3, 0..3, 0..4]-[0..2, 0..2, 4],
        one_unit_left_mirror-[2..5, 2..5, 0..5]-[2..5, 2..5, 0..1],
        longer_target_pushed_to_the_end-[0..2, 0..2, 2..4]-[0..2, 0..2, 4],
        window_in_y-[1..2, 1..2, 0..3, 0..3, 0..9]-[1..2, 1..2, 0..3, 0..3, 5..9],
        full_box_and_one_more-[0..2, 0..2, 0..2, 0..2, 0..2, 0..2, 0..2, 0..2, 0..5, 0..3]-
            [0..2, 0..2, 0..2, 0..2, 0..2, 0..2, 0..2, 0..2, 4..5, 0..3],
        full_box_no_room_left-[0..2, 0..2, 0..2, 0..2, 0..2, 0..2, 0..2, 0..2, 1..3, 0..3]-fails,
        least_lengths_count-[0..2, 2..4, 0..2, 1..3, 0..10, 2..3]-[0..2, 2..4, 0..2, 1..3, 4..10, 2..3],
        zero_lengths_take_no_part-[0..2, 0..2, 0..10, 0..10, 0..10]-[0..2, 0..2, 4..10, 0..10, 0..10],
        margins_of_zero-[0..2, 0..2, 0..10]-[0..2, 0..2, 4..10],
        on_a_circle-[0..2, 0..2, 0..10]-[0..2, 0..2, 4..10],
        areas_beyond_32_bits-[0..67108864, 0..67108864, 0..200000000, 0..1]-
            [0..67108864, 0..67108864, 134217726..200000000, 0..1],
        free_area_beyond_32_bits-[0..134217728, 0..24]-[0..134217728, 0..24]]).

% 140 squares of side 2^28 - 1 with origins in -2^28..0 (no compulsory
% part, so the sweep sees nothing) and a target beside them: their least
% areas in the target's window add up to more than 2^63, far more than
% the window holds (the sweep alone sees nothing wrong).
test(areas_summing_beyond_64_bits_fail) :-
        S is 268435455,
        \+ \+ ( big_squares(140, S, Rects0),
               X0 in -268435456..268435455, Y0 in -268435456..0,
               disjoint2([f(X0, 134217728, Y0, S)|Rects0]) ),
        big_squares(140, S, Rects),
        X in -268435456..268435455, Y in -268435456..0,
        \+ disjoint2([f(X, 134217728, Y, S)|Rects], [global(true)]).

big_squares(0, _, []) :- !.
big_squares(N, S, [f(X, S, Y, S)|Rs]) :-
        X in -268435456..0, Y in -268435456..0,
        N1 is N - 1,
        big_squares(N1, S, Rs).

% ---- Small random packings against a brute force ----

% A little generator of its own (a linear congruential one), so that the
% instances stay the same.
next_seed(S0, S) :- S is (S0 * 1103 + 12345) mod 65521.
pick(L, H, S0, S, V) :- next_seed(S0, S), V is L + S mod (H - L + 1).

% instance(+Seed0, -Seed, -Rects, -Doms): 3 to 5 rectangles of sides 1 to
% 3 by 1 to 2 in a box of width 3..6 and the least height that holds
% their area (tight packings, often with no solution: the rule has work
% there); some x origins cut short.
instance(S0, S, Rects, Doms) :-
        pick(3, 5, S0, S1, N),
        sides(N, S1, S2, Sides),
        pick(3, 6, S2, S3, W),
        area_of(Sides, W, 0, 0, A, K),
        H is max(K, (A + W - 1) // W),
        rects(Sides, W, H, S3, S, Rects, Doms).

sides(0, S, S, []) :- !.
sides(N, S0, S, [L-K|Ls]) :-
        pick(1, 3, S0, S1, L), pick(1, 2, S1, S2, K),
        N1 is N - 1,
        sides(N1, S2, S, Ls).

% The area (lengths cut to the width) and the greatest height.
area_of([], _, A, K, A, K).
area_of([L0-K|Ls], W, A0, K0, A, Kmax) :-
        A1 is A0 + min(L0, W) * K, K1 is max(K0, K),
        area_of(Ls, W, A1, K1, A, Kmax).

rects([], _, _, S, S, [], []).
rects([L0-K|Ls], W, H, S0, S, [f(X, L, Y, K)|Rs], [X-DX, Y-(0..MY)|Ds]) :-
        L is min(L0, W), MX is W - L, MY is H - K,
        pick(0, MX, S0, S1, XL), pick(XL, MX, S1, S2, XH),
        pick(0, 3, S2, S3, Cut),
        (   Cut =:= 0 -> DX = XL..XH ; DX = 0..MX ),
        rects(Ls, W, H, S3, S, Rs, Ds).

in_pairs([]).
in_pairs([V-D|Ds]) :- V in D, in_pairs(Ds).

% The solutions by placing the rectangles one by one, each clear of those
% placed before (no margins, no circle; all lengths are positive here).
brute(Rects, Vs, Sols) :-
        findall(Vs, place(Rects, []), Sols0),
        msort(Sols0, Sols).

place([], _).
place([R|Rs], Placed) :-
        R = f(X, L, Y, H),
        label_one(X), label_one(Y),
        \+ ( mem(f(X1, L1, Y1, H1), Placed), X < X1 + L1, X1 < X + L, Y < Y1 + H1, Y1 < Y + H ),
        place(Rs, [R|Placed]).

label_one(V) :- ( integer(V) -> true ; fd_min(V, L), fd_max(V, H), count_up(L, H, V) ).

% fits(+Vs, +Sol): every value of Sol still in the domain of its variable.
fits([], []).
fits([V|Vs], [X|Xs]) :- ( integer(V) -> V =:= X ; fd_set(V, S), fdset_member(X, S) ), fits(Vs, Xs).

all_fit(Vs, Sols) :- \+ ( mem(S, Sols), \+ fits(Vs, S) ).

% 60 instances: after posting with global(true), and after each step of
% a chain of narrowings (a bound moved, a value removed, a variable
% fixed), every solution that remains possible keeps its values; labeling
% in two orders finds exactly the brute-force solutions.  Some instances
% are narrowed further than without global(true): the rule prunes.
test(random_packings_against_brute_force) :-
        random_checks(60, 7, 0, Stronger),
        Stronger > 0.

random_checks(0, _, K, K) :- !.
random_checks(N, S0, K0, K) :-
        instance(S0, S, Rects0, Doms0),
        copy_term(Rects0-Doms0, Rects-Doms), rect_vars(Rects, Vs), in_pairs(Doms),
        brute(Rects, Vs, Sols),
        check_instance(N, Rects0, Doms0, Sols),
        (   stronger(Rects0, Doms0) -> K1 is K0 + 1 ; K1 = K0 ),
        N1 is N - 1,
        random_checks(N1, S, K1, K).

check_instance(N, Rects0, Doms0, Sols) :-
        copy_term(Rects0-Doms0, Rects-Doms), rect_vars(Rects, Vs), in_pairs(Doms),
        (   disjoint2(Rects, [global(true)]) ->
            (   all_fit(Vs, Sols) -> true ; write(unsound_after_posting(N)), nl, fail ),
            (   narrow_chain(Vs, Sols, N, 0) -> true ; write(unsound_narrowing(N)), nl, fail )
        ;   Sols == [] -> true
        ;   write(failed_with_solutions(N)), nl, fail
        ),
        \+ ( mem(Lab, [[leftmost, up], [ff, down]]),
             copy_term(Rects0-Doms0, Rects2-Doms2), rect_vars(Rects2, Vs2), in_pairs(Doms2),
             findall(Vs2, ( disjoint2(Rects2, [global(true)]), labeling(Lab, Vs2) ), Found0),
             msort(Found0, Found),
             Found \== Sols,
             length(Found, NF), length(Sols, NS),
             write(labeling_differs(N, Lab, found(NF), expected(NS))), nl ).

% narrow_chain(+Vs, +Sols, +N, +Step): one narrowing after another until
% every variable is fixed or the constraint fails; after each, the
% solutions left keep their values.  Fails when one does not.
narrow_chain(Vs, Sols, N, Step) :-
        term_variables(Vs, Free),
        (   Free == [] -> true
        ;   length(Free, M),
            P is (N * 7 + Step * 5) mod M + 1,
            nth(P, Free, V),
            fd_min(V, Min), fd_max(V, Max),
            Way is (N + Step) mod 3,
            (   narrow(Way, V, Min, Max) ->
                keep_fitting(Vs, Sols, Sols1),
                all_fit(Vs, Sols1),
                Step1 is Step + 1,
                narrow_chain(Vs, Sols1, N, Step1)
            ;   true
            )
        ).

narrow(0, V, Min, Max) :- Mid is (Min + Max) // 2, V #=< Mid.
narrow(1, V, Min, _) :- V #\= Min.
narrow(2, V, _, Max) :- V = Max.

keep_fitting(_, [], []).
keep_fitting(Vs, [S|Ss], Out) :- ( fits(Vs, S) -> Out = [S|Out1] ; Out = Out1 ), keep_fitting(Vs, Ss, Out1).

% Whether global(true) leaves narrower domains (or fails) where the sweep
% alone does not.
stronger(Rects0, Doms0) :-
        copy_term(Rects0-Doms0, Rects-Doms), rect_vars(Rects, Vs), in_pairs(Doms),
        (   disjoint2(Rects, []) -> doms(Vs, Plain) ; Plain = fails ),
        copy_term(Rects0-Doms0, Rects1-Doms1), rect_vars(Rects1, Vs1), in_pairs(Doms1),
        (   disjoint2(Rects1, [global(true)]) -> doms(Vs1, Global) ; Global = fails ),
        Plain \== Global.

% Circles and margins: labeling finds the same solutions with and without
% global(true) (the sweep alone is checked against a brute force in
% clpfd_disjoint2.pl).
options_case([wrap(0, 5, inf, sup)], [f(_, 2, _, 1), f(_, 2, _, 1), f(_, 3, _, 1), f(_, 1, _, 2)],
             [0..4, 0..1, 0..4, 0..1, 0..4, 0..1, 0..4, 0..1]).
options_case([wrap(0, 4, 0, 3)], [f(_, 2, _, 2), f(_, 2, _, 1), f(_, 1, _, 2), f(_, 3, _, 1)],
             [0..3, 0..2, 0..3, 0..2, 0..3, 0..2, 0..3, 0..2]).
options_case([margin(a, b, 1, 0), margin(b, a, 0, 1)], [f(_, 2, _, 1, a), f(_, 2, _, 1, b), f(_, 1, _, 2, a)],
             [0..4, 0..2, 0..4, 0..2, 0..5, 0..1]).
options_case([margin(a, a, 1, 0), margin(a, b, 1, 1)], [f(_, 2, _, 1, a), f(_, 2, _, 1, a), f(_, 2, _, 2, b)],
             [0..3, 0..1, 0..3, 0..1, 0..4, 0..1]).
options_case([wrap(0, 6, inf, sup), margin(a, a, 0, 0)], [f(_, 2, 0, 1, a), f(_, 3, 0, 1, a), f(_, 1, _, 1, a)],
             [0..5, 0..5, 0..5, 0..1]).

test(circles_and_margins_same_solutions) :-
        \+ ( options_case(Options, Rects0, Doms),
             solutions(Rects0, Doms, Options, Plain),
             solutions(Rects0, Doms, [global(true)|Options], Global),
             Plain \== Global,
             length(Plain, NP), length(Global, NG),
             write(options_differ(Options, plain(NP), global(NG))), nl ).

solutions(Rects0, Doms, Options, Sols) :-
        findall(Vs, ( copy_term(Rects0, Rects), term_variables(Rects, Vs), in_doms(Vs, Doms),
                      disjoint2(Rects, Options), labeling([ff], Vs) ), Sols0),
        msort(Sols0, Sols).

in_doms([], []).
in_doms([V|Vs], [D|Ds]) :- V in D, in_doms(Vs, Ds).

% ---- The squares 1..N in the smallest square ----

% pack(+N, +S, +Options, -Xs, -Ys): the squares of sides N, N-1, .., 1 in
% the square S x S, the x origins labeled, then the y origins.
pack(N, S, Options, Xs, Ys) :-
        squares(N, S, Xs, Ys, Rects),
        disjoint2(Rects, Options),
        labeling([leftmost, up], Xs),
        labeling([leftmost, up], Ys).

squares(0, _, [], [], []) :- !.
squares(K, S, [X|Xs], [Y|Ys], [f(X, K, Y, K)|Rs]) :-
        M is S - K, X in 0..M, Y in 0..M,
        K1 is K - 1,
        squares(K1, S, Xs, Ys, Rs).

% The least side, tried upwards from N; the backtracks spent.
least_side(N, Options, S, B) :-
        fd_statistics(backtracks, _),
        count_up(N, 100, S),
        pack(N, S, Options, _, _), !,
        fd_statistics(backtracks, B).

% The least sides (1, 3, 5, 7, 9 for N = 1..5) are found with and without
% global(true), with fewer backtracks from N = 3 on; the packings of
% 1..3 into 5 x 5 are the same with and without.
test(squares_in_the_least_square) :-
        \+ ( mem(N-Side, [1-1, 2-3, 3-5, 4-7, 5-9]),
             least_side(N, [], S0, B0),
             least_side(N, [global(true)], S1, B1),
             \+ ( S0 =:= Side, S1 =:= Side, ( N < 3 -> B1 =< B0 ; B1 < B0 ) ),
             write(least_side(N, plain(S0, B0), global(S1, B1))), nl ),
        findall(Xs-Ys, pack(3, 5, [], Xs, Ys), P0), msort(P0, P),
        findall(Xs-Ys, pack(3, 5, [global(true)], Xs, Ys), G0), msort(G0, G),
        length(P, 528),
        G == P.
