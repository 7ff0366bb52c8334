% geost/3's fix-all placement, fixall(Fix, Patterns) (module clpfd): with
% Fix = 1 every object that is not ground is placed in one go.
%
% A greedy written here places the same objects: in object order, each
% object that is not ground takes the next pattern (cycling over the
% patterns); its shape becomes the least or greatest value of its domain,
% its origin the first point, in the pattern's order (priorities) and
% directions, that lies in its domains and overlaps no ground object and
% no object placed before (overlap(true): any point).  geost's placement
% must be that one, or both fail, on a table of small instances: one, two
% and three dimensions, several shapes, downward directions, identical
% consecutive objects (the second starts past the first), polymorphic
% objects, holes in domains, patterns cycling over the objects, ground
% objects among the targets, two L-shaped objects whose sboxes meet only
% crosswise.  geost's placement is also checked to overlap nothing.
% Fix bound to 1 after posting (the sweep ran first) places every object
% without overlap; an infeasible instance fails; after backtracking over
% Fix = 1 the objects are free again.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

% ---- The greedy ----

% greedy(+Objects, +Sboxes, +Patterns, +Overlap, -Placement): Placement
% lists Sid-Origin per object, or the atom fails.
greedy(Objects, Sboxes, Patterns, Overlap, Placement) :-
        findall(S-X, ( mem(object(_, S, X), Objects), ground(S-X) ), Fixed),
        (   greedy_(Objects, Sboxes, Patterns, Patterns, Overlap, Fixed, Placement) -> true
        ;   Placement = fails
        ).

greedy_([], _, _, _, _, _, []).
greedy_([object(_, S, X)|Os], Sboxes, Ps0, All, Overlap, Placed, [Sid-Origin|Rest]) :-
        (   ground(S-X) -> Sid = S, Origin = X, Ps = Ps0, Placed1 = Placed
        ;   ( Ps0 = [P|Ps] -> true ; All = [P|Ps] ),
            pattern(P, ShapeDir, Order),
            first_value(ShapeDir, S, Sid),
            domains(X, Doms),
            once(( point(Order, Doms, Origin),
                   (   Overlap == true -> true
                   ;   \+ ( mem(S2-X2, Placed), overlap(Sid-Origin, S2-X2, Sboxes) )
                   ) )),
            Placed1 = [Sid-Origin|Placed]
        ),
        greedy_(Os, Sboxes, Ps, All, Overlap, Placed1, Rest).

% pattern(+Pattern, -ShapeDir, -Order): Order lists Dim-Dir (Dim counted
% from 1), most significant first.
pattern(object(_, SSpec, OSpecs), ShapeDir, Order) :-
        spec(SSpec, ShapeDir, _),
        findall(Pr-(D-Dir), ( numbered(OSpecs, 1, D, Spec), spec(Spec, Dir, Pr) ), Pairs),
        keysort(Pairs, Sorted),
        findall(E, mem(_-E, Sorted), Order).

numbered([X|_], I, I, X).
numbered([_|Xs], I0, I, X) :- I1 is I0 + 1, numbered(Xs, I1, I, X).

spec(min(P), min, P).
spec(max(P), max, P).

first_value(Dir, S, V) :-
        (   integer(S) -> V = S
        ;   fd_set(S, Set), fdset_to_list(Set, L), ( Dir == min -> L = [V|_] ; last_of(L, V) )
        ).

domains([], []).
domains([X|Xs], [L|Ls]) :- ( integer(X) -> L = [X] ; fd_set(X, S), fdset_to_list(S, L) ), domains(Xs, Ls).

% point(+Order, +Doms, -Point): the points of the domains in the order
% (first Dim-Dir most significant), one by one.
point(Order, Doms, Point) :-
        length(Doms, K), length(Point, K),
        point_(Order, Doms, Point).

point_([], _, _).
point_([D-Dir|Order], Doms, Point) :-
        nth(D, Doms, L0),
        ( Dir == min -> L = L0 ; rev(L0, L) ),
        nth(D, Point, V),
        mem(V, L),
        point_(Order, Doms, Point).

overlap(S1-X1, S2-X2, Sboxes) :-
        mem(sbox(S1, T1, L1), Sboxes), \+ mem(0, L1),
        mem(sbox(S2, T2, L2), Sboxes), \+ mem(0, L2),
        meets(X1, T1, L1, X2, T2, L2).

meets([], [], [], [], [], []).
meets([X1|X1s], [T1|T1s], [L1|L1s], [X2|X2s], [T2|T2s], [L2|L2s]) :-
        X1 + T1 < X2 + T2 + L2, X2 + T2 < X1 + T1 + L1,
        meets(X1s, T1s, L1s, X2s, T2s, L2s).

% Whether no two objects of a placement overlap.
apart(Placement, Sboxes) :-
        \+ ( append_(_, [P1|Rest], Placement), mem(P2, Rest), overlap(P1, P2, Sboxes) ).

placement([], []).
placement([object(_, S, X)|Os], [S-X|Ps]) :- placement(Os, Ps).

% ---- Instances ----

% inst(Name, Objects, Sboxes, Patterns, Options, Pre): Pre gives the
% domains; every variable without one takes 0..3.
inst(l_shapes_crosswise, [object(1, 1, [_, _]), object(2, 1, [_, _])], l_shape,
     [object(_, min(1), [min(2), min(3)])], [], true).
inst(l_shapes_y_first, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 1, [_, _])], l_shape,
     [object(_, min(1), [min(3), min(2)])], [], true).
inst(l_shapes_downwards, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 1, [_, _])], l_shape,
     [object(_, min(1), [max(2), max(3)])], [], true).
inst(line_1d_min, [object(1, 1, [_]), object(2, 2, [_]), object(3, 1, [_])],
     [sbox(1, [0], [2]), sbox(2, [0], [3])], [object(_, min(1), [min(2)])], [], ds(0..9)).
inst(line_1d_max, [object(1, 1, [_]), object(2, 2, [_]), object(3, 1, [_])],
     [sbox(1, [0], [2]), sbox(2, [0], [3])], [object(_, min(1), [max(2)])], [], ds(0..9)).
inst(line_1d_offsets, [object(1, 1, [_]), object(2, 2, [_]), object(3, 2, [_])],
     [sbox(1, [1], [2]), sbox(2, [-1], [2]), sbox(2, [2], [1])], [object(_, min(1), [min(2)])], [], ds(0..9)).
inst(identical_squares, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 1, [_, _]), object(4, 1, [_, _]),
                         object(5, 1, [_, _])],
     [sbox(1, [0, 0], [2, 2])], [object(_, min(1), [min(2), min(3)])], [], ds(0..4)).
inst(identical_squares_downwards, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 1, [_, _]),
                                   object(4, 1, [_, _])],
     [sbox(1, [0, 0], [2, 2])], [object(_, min(1), [max(3), max(2)])], [], ds(0..4)).
inst(identical_bars_mixed, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 1, [_, _]), object(4, 1, [_, _])],
     [sbox(1, [0, 0], [3, 1])], [object(_, min(1), [max(2), min(3)])], [], ds(0..4)).
% Identical shapes under two ids, then a smaller one: the dominance may
% only skip what the smaller one cannot use either.
inst(same_boxes_two_ids_then_smaller, [object(1, 1, [_, _]), object(2, 2, [_, _]), object(3, 3, [_, _]),
                                       object(4, 3, [_, _])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [2, 1]), sbox(3, [0, 0], [1, 1])],
     [object(_, min(1), [min(3), min(2)])], [], ds(0..2)).
% Same shape, other bounds: no dominance start from the first.
inst(identical_other_bounds, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [_, _])],
     [sbox(1, [0, 0], [2, 2])], [object(_, min(1), [min(2), min(3)])], [],
     (X1 in 0..3, Y1 in 0..1, X2 in 0..3, Y2 in 0..3)).
inst(polymorphic, [object(1, S1, [_, _]), object(2, S2, [_, _]), object(3, S3, [_, _])],
     [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 1]), sbox(3, [0, 0], [1, 3]), sbox(3, [1, 2], [1, 1])],
     [object(_, max(1), [min(2), min(3)]), object(_, min(1), [max(3), min(2)])], [],
     (S1 in 1..3, S2 in 2..3, S3 in 1..2)).
inst(patterns_cycle, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 1, [_, _]), object(4, 1, [_, _]),
                      object(5, 1, [_, _])],
     [sbox(1, [0, 0], [1, 2])],
     [object(_, min(1), [min(2), min(3)]), object(_, min(1), [max(2), max(3)]),
      object(_, min(1), [min(3), max(2)])], [], true).
inst(ground_among_them, [object(1, 1, [_, _]), object(2, 1, [1, 1]), object(3, 2, [_, _]), object(4, 1, [_, _])],
     [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 2])], [object(_, min(1), [min(2), min(3)])], [], true).
inst(holes, [object(1, 1, [X1, Y1]), object(2, 1, [X2, _]), object(3, 1, [_, _])],
     [sbox(1, [0, 0], [2, 1])], [object(_, min(1), [min(2), min(3)])], [],
     (X1 in {0, 2, 3}, Y1 in {1, 3}, X2 in {0, 1, 3})).
inst(cube_3d, [object(1, 1, [_, _, _]), object(2, 2, [_, _, _]), object(3, 1, [_, _, _]), object(4, 2, [_, _, _])],
     [sbox(1, [0, 0, 0], [2, 1, 1]), sbox(2, [0, 0, 0], [1, 1, 2]), sbox(2, [0, 1, 0], [1, 1, 1])],
     [object(_, min(1), [min(3), min(4), min(2)]), object(_, min(1), [max(4), min(2), max(3)])], [], ds(0..2)).
inst(cube_3d_identical, [object(1, 1, [_, _, _]), object(2, 1, [_, _, _]), object(3, 1, [_, _, _]),
                         object(4, 1, [_, _, _])],
     [sbox(1, [0, 0, 0], [1, 2, 1]), sbox(1, [0, 0, 1], [1, 1, 1])],
     [object(_, min(1), [min(2), min(3), min(4)])], [], ds(0..2)).
inst(witness_order, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 1, [_, _])],
     [sbox(1, [0, 0], [2, 1])], [object(_, min(1), [min(3), min(2)]), object(_, max(1), [max(2), max(3)])], [], true).
inst(with_overlap, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 2, [_, _])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [1, 1])], [object(_, min(1), [max(2), min(3)])], [overlap(true)], true).
inst(does_not_fit, [object(1, 1, [_]), object(2, 1, [_]), object(3, 1, [_])],
     [sbox(1, [0], [2])], [object(_, min(1), [min(2)])], [], ds(0..3)).
% The first placement blocks the second although a placement of both
% exists: the greedy fails too.
inst(greedy_blocks, [object(1, 1, [X1]), object(2, 2, [X2])], [sbox(1, [0], [3]), sbox(2, [0], [1])],
     [object(_, min(1), [min(2)])], [], (X1 in 0..2, X2 in 1..2)).
% A smaller object after a larger one of the same pattern and bounds: it
% fits in the gap the larger one skipped.
inst(smaller_fits_before_larger, [object(1, 1, [_]), object(2, 2, [_]), object(3, 3, [1])],
     [sbox(1, [0], [2]), sbox(2, [0], [1]), sbox(3, [0], [1])], [object(_, min(1), [min(2)])], [], ds(0..6)).

% Ls: an L of three cells, (0,0), (1,0) and (0,1).
sboxes(Ls, Sboxes) :- ( Ls == l_shape -> Sboxes = [sbox(1, [0, 0], [2, 1]), sbox(1, [0, 1], [1, 1])] ; Sboxes = Ls ).

% ds(R): every free variable takes R (applied by fill_domains).
ds(_).

fill_domains(Vs, Pre) :-
        ( Pre = ds(R) -> true ; R = 0..3 ),
        fill_(Vs, R).
fill_([], _).
fill_([V|Vs], R) :- ( var(V), \+ fd_var(V) -> V in R ; true ), fill_(Vs, R).

objects_vars([], []).
objects_vars([object(_, S, X)|Os], [S|Vs]) :- append_(X, Vs1, Vs), objects_vars(Os, Vs1).

% A fresh copy of an instance with its domains.
inst_copy(Name, Objects, Sboxes, Patterns, Options) :-
        inst(Name, Objects0, Sboxes0, Patterns0, Options, Pre0),
        sboxes(Sboxes0, Sboxes),
        copy_term(Objects0-Patterns0-Pre0, Objects-Patterns-Pre),
        ( Pre = ds(_) -> true ; call(Pre) ),
        objects_vars(Objects, Vs0), term_variables(Vs0, Vs),
        fill_domains(Vs, Pre).

geost_placement(Objects, Sboxes, Options, Placement) :-
        (   geost(Objects, Sboxes, Options) -> placement(Objects, Placement)
        ;   Placement = fails
        ).

overlap_option(Options, O) :- ( mem(overlap(true), Options) -> O = true ; O = false ).

% The greedy's placement of each instance (also a record of what the
% greedy does), and geost's equal to it.
expect(geost_fixall_greedy, Name-R,
       ( inst_copy(Name, Objects, Sboxes, Patterns, Options), overlap_option(Options, Ov),
         greedy(Objects, Sboxes, Patterns, Ov, R) ),
       [l_shapes_crosswise-[1-[0, 0], 1-[0, 2]],
        l_shapes_y_first-[1-[0, 0], 1-[2, 0], 1-[3, 1]],
        l_shapes_downwards-[1-[3, 3], 1-[3, 1], 1-[2, 0]],
        line_1d_min-[1-[0], 2-[2], 1-[5]],
        line_1d_max-[1-[9], 2-[6], 1-[4]],
        line_1d_offsets-[1-[0], 2-[4], 2-[8]],
        identical_squares-[1-[0, 0], 1-[0, 2], 1-[0, 4], 1-[2, 0], 1-[2, 2]],
        identical_squares_downwards-[1-[4, 4], 1-[2, 4], 1-[0, 4], 1-[4, 2]],
        identical_bars_mixed-[1-[4, 0], 1-[4, 1], 1-[4, 2], 1-[4, 3]],
        same_boxes_two_ids_then_smaller-[1-[0, 0], 2-[2, 0], 3-[0, 1], 3-[1, 1]],
        identical_other_bounds-[1-[0, 0], 1-[0, 2], 1-[2, 0]],
        polymorphic-[3-[0, 0], 2-[3, 0], 2-[0, 3]],
        patterns_cycle-[1-[0, 0], 1-[3, 3], 1-[0, 3], 1-[1, 0], 1-[3, 1]],
        ground_among_them-[1-[0, 0], 1-[1, 1], 2-[0, 2], 1-[0, 1]],
        holes-[1-[0, 1], 1-[0, 0], 1-[0, 2]],
        cube_3d-[1-[0, 0, 0], 2-[2, 0, 2], 1-[0, 1, 0], 2-[1, 0, 2]],
        cube_3d_identical-[1-[0, 0, 0], 1-[0, 0, 2], 1-[0, 2, 0], 1-[0, 2, 2]],
        witness_order-[1-[0, 0], 1-[3, 3], 1-[2, 0]],
        with_overlap-[1-[3, 0], 1-[3, 0], 2-[3, 0]],
        does_not_fit-fails,
        greedy_blocks-fails,
        smaller_fits_before_larger-[1-[2], 2-[0], 3-[1]]]).

test(placement_equals_the_greedy) :-
        \+ ( inst(Name, _, _, _, _, _),
             inst_copy(Name, Objects, Sboxes, Patterns, Options), overlap_option(Options, Ov),
             greedy(Objects, Sboxes, Patterns, Ov, Expected),
             inst_copy(Name, Objects2, Sboxes2, Patterns2, Options2),
             geost_placement(Objects2, Sboxes2, [fixall(1, Patterns2)|Options2], Found),
             Found \== Expected,
             write(placement_differs(Name, found(Found), greedy(Expected))), nl ).

% Without overlap(true) a placement never overlaps.
test(placement_never_overlaps) :-
        \+ ( inst(Name, _, _, _, Options, _), \+ mem(overlap(true), Options),
             inst_copy(Name, Objects, Sboxes, Patterns, Options),
             geost(Objects, Sboxes, [fixall(1, Patterns)|Options]),
             placement(Objects, P),
             \+ ( ground(P), apart(P, Sboxes) ),
             write(overlapping_placement(Name, P)), nl ).

% Fix bound after posting: the sweep narrowed the domains first, then
% every object is placed, apart, within the domains it had.
test(fix_bound_later_places_all_apart) :-
        \+ ( inst(Name, _, _, _, Options, _), \+ mem(overlap(true), Options),
             inst_copy(Name, Objects, Sboxes, Patterns, Options),
             objects_vars(Objects, Vs), domains(Vs, Doms),
             geost(Objects, Sboxes, [fixall(F, Patterns)|Options]),
             F = 1,
             placement(Objects, P),
             \+ ( ground(P), apart(P, Sboxes), vals_within(Vs, Doms) ),
             write(bad_placement_after_posting(Name, P)), nl ).

vals_within([], []).
vals_within([V|Vs], [D|Ds]) :- mem(V, D), !, vals_within(Vs, Ds).

% Backtracking over Fix = 1 gives the objects back; fixing them by hand
% then still propagates.
test(backtracking_over_fix) :-
        Objects = [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2])],
        domain([X1, Y1, X2, Y2], 0, 1),
        geost(Objects, [sbox(1, [0, 0], [1, 1])], [fixall(F, [object(_, min(1), [min(2), min(3)])])]),
        ( F = 1, [X1, Y1, X2, Y2] == [0, 0, 0, 1], fail ; true ),
        var(F), var(X1), var(X2),
        X1 = 0, Y1 = 0, X2 = 0,
        Y2 == 1.

% fixall(0, _) leaves the labeling to Prolog.
test(fix_zero_places_nothing) :-
        Objects = [object(1, 1, [X1]), object(2, 1, [X2])],
        domain([X1, X2], 0, 3),
        geost(Objects, [sbox(1, [0], [1])], [fixall(0, [object(_, min(1), [min(2)])])]),
        var(X1), var(X2).

% With lex/1 the placement either keeps the chain in lexicographic order
% (and overlaps nothing) or fails: the chain's bounds were computed before
% the objects were placed, so the placement is checked once they are.
test(lex_chain_kept_or_failure) :-
        \+ ( mem(Ps, [[object(_, min(1), [max(2), max(3)])], [object(_, min(1), [min(2), min(3)])],
                      [object(_, min(1), [min(3), max(2)])]]),
             mem(N, [2, 3]),
             length(Xs, N), length(Ys, N), domain(Xs, 0, 2), domain(Ys, 0, 2),
             lex_objects(Xs, Ys, 1, Objects, Ids),
             Sboxes = [sbox(1, [0, 0], [1, 1])],
             geost(Objects, Sboxes, [lex(Ids), fixall(1, Ps)]),
             placement(Objects, P),
             \+ ( ground(P), apart(P, Sboxes), lex_ordered(P) ),
             write(lex_chain_broken(Ps, P)), nl ).

lex_objects([], [], _, [], []).
lex_objects([X|Xs], [Y|Ys], I, [object(I, 1, [X, Y])|Os], [I|Is]) :- I1 is I + 1, lex_objects(Xs, Ys, I1, Os, Is).

lex_ordered([_]) :- !.
lex_ordered([_-A, S-B|Ps]) :- A @=< B, lex_ordered([S-B|Ps]).
