% geost/3's cumulative(true), disjunctive(true) and dynamic_programming(true)
% (module clpfd): the objects projected onto one dimension as a cumulative
% resource (capacity: the cross-section of the targets' bounding box), and
% in two dimensions the sboxes whose compulsory parts overlap in one
% dimension as a unary resource in the other.
%
% Solution sets: small packings (2-D and 3-D, several shapes, objects with
% several candidate shapes of one sbox each and of several sboxes, lex
% chains, among them consecutive members with different sboxes, ground
% objects cut by the targets' bounding box, a shape whose sboxes overlap)
% labeled with every combination of the options give exactly the
% solutions found without them.  Domains after posting: the options prune
% what the sweep alone leaves (a strip that must be filled first, a
% unary resource, the same shifted near 2^27), an object with several
% candidate shapes takes part through the common part of one-sbox shapes
% and not at all with a shape of several sboxes, a ground object cut by
% the box counts only its part inside it.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

% The option sets compared with plain geost (each after the instance's own
% options), each with the labeling it is compared under.
option_sets([[cumulative(true)]-[leftmost, up], [disjunctive(true)]-[ff, down],
             [cumulative(true), dynamic_programming(true)]-[leftmost, up],
             [cumulative(true), disjunctive(true), dynamic_programming(true)]-[ff, down]]).

% inst(Name, Objects, Sboxes, Options, Pre): every variable without a
% domain from Pre takes 0..2.
% Four unit squares fill the 2x2 box; a fifth goes into the row above.
inst(unit_squares,
     [object(1, 1, [A1, B1]), object(2, 1, [A2, B2]), object(3, 1, [A3, B3]), object(4, 1, [A4, B4]),
      object(5, 1, [A5, _])],
     [sbox(1, [0, 0], [1, 1])], [],
     ins([A1, A2, A3, A4, A5, B1, B2, B3, B4], [0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1])).
% An L of two sboxes, a bar and a square.
inst(shapes_2d, [object(1, 1, [_, _]), object(2, 2, [_, _]), object(3, 3, [_, _])],
     [sbox(1, [0, 0], [2, 1]), sbox(1, [0, 1], [1, 1]), sbox(2, [0, 0], [3, 1]), sbox(3, [0, 0], [1, 1])], [], true).
% Candidate shapes of one sbox each (a common part of 1x1 at offset 0 and
% one of 1x1 at offset [1,0]), and one with a shape of two sboxes.
inst(polymorphic_one_sbox, [object(1, S1, [_, Y1]), object(2, S2, [_, _]), object(3, 3, [X3, Y3])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2]), sbox(3, [0, 0], [1, 1]), sbox(4, [1, 0], [1, 2]),
      sbox(5, [0, 0], [3, 1])],
     [], (S1 in 1..2, S2 in 4..5, X3 in 0..1, Y3 in 0..1, Y1 in 0..1)).
inst(polymorphic_two_sboxes, [object(1, S1, [_, _]), object(2, 3, [X2, _]), object(3, 3, [X3, _])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 1]), sbox(2, [1, 1], [1, 1]), sbox(3, [0, 0], [1, 1])],
     [], (S1 in 1..2, X2 in 0..1, X3 in 0..1)).
% One-sbox shapes without a common part: that object takes no part.
inst(polymorphic_no_common_part, [object(1, S1, [_, Y1]), object(2, 3, [_, _]), object(3, 3, [_, _])],
     [sbox(1, [0, 0], [1, 1]), sbox(2, [2, 0], [1, 1]), sbox(3, [0, 0], [2, 1])], [], (S1 in 1..2, Y1 in 0..1)).
% Lex chains: equal shapes (precedences), and members whose sboxes differ
% (an offset of 1 first: a precedence start(next) >= start(this) would
% cut the solutions where both origins are equal in x).
inst(lex_equal_shapes, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 1, [_, _])],
     [sbox(1, [0, 0], [2, 1])], [lex([1, 2, 3])], true).
inst(lex_different_sboxes, [object(1, 2, [_, _]), object(2, 1, [_, _]), object(3, 1, [_, _])],
     [sbox(1, [0, 0], [1, 1]), sbox(2, [1, 0], [1, 1])], [lex([1, 2, 3])], true).
% A ground object reaching beyond the box of the targets (a bar of height
% 3 at x = 0; the targets live in rows 1..2 and may jump over it): only
% its part in the box competes for it.
inst(ground_cut_by_box, [object(9, 6, [0, 0]), object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3])],
     [sbox(1, [0, 0], [1, 1]), sbox(6, [0, 0], [1, 3])], [],
     (X1 in -1..2, X2 in -1..2, X3 in -1..2, X1 #\= 0, X2 #\= 0, X3 #\= 0, Y1 in 1..2, Y2 in 1..2, Y3 in 1..2)).
% A ground object of two sboxes, one of them partly outside the box.
inst(ground_two_sboxes_cut, [object(9, 7, [0, 0]), object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2])],
     [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 1]), sbox(7, [0, 0], [1, 4]), sbox(7, [1, 3], [2, 1])], [],
     (X1 in -1..2, X2 in -1..2, X1 #\= 0, Y1 in 1..3, Y2 in 1..3)).
% Negative offsets.
inst(negative_offsets, [object(1, 1, [_, _]), object(2, 2, [_, Y2]), object(3, 2, [_, Y3])],
     [sbox(1, [-1, 0], [2, 1]), sbox(1, [0, -1], [1, 1]), sbox(2, [0, 0], [1, 1])], [], (Y2 in 0..1, Y3 in 0..1)).
% Bounding-box variables, which the engine's horizon reasoning narrows.
inst(bounding_box_variables, [object(1, 1, [_, _]), object(2, 2, [_, _]), object(3, 2, [_, _])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 1])], [bounding_box([L1, L2], [U1, U2])],
     (L1 in 0..1, L2 in 0..1, U1 in 2..4, U2 in 1..3)).
% Three dimensions: two bars and a cube in 2x2x2.
inst(boxes_3d, [object(1, 1, [X1, Y1, Z1]), object(2, 2, [X2, Y2, Z2]), object(3, 3, [X3, Y3, Z3])],
     [sbox(1, [0, 0, 0], [2, 1, 1]), sbox(2, [0, 0, 0], [1, 2, 1]), sbox(3, [0, 0, 0], [1, 1, 1])], [],
     ins([X1, Y1, Z1, X2, Y2, Z2, X3, Y3, Z3], [0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1])).
% Three dimensions with an object of two one-sbox shapes and a lex chain.
inst(polymorphic_lex_3d, [object(1, S, [X1, Y1, Z1]), object(2, 3, [X2, Y2, Z2]), object(3, 3, [X3, Y3, Z3])],
     [sbox(1, [0, 0, 0], [2, 1, 1]), sbox(2, [0, 0, 0], [1, 1, 2]), sbox(3, [0, 0, 0], [1, 1, 1])],
     [lex([2, 3])],
     ins([S, X1, Y1, Z1, X2, Y2, Z2, X3, Y3, Z3], [1..2, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1])).
% Near the largest small integer: sboxes ending beyond 2^28 - 1 (their
% windows cannot be handed to the engine as they are; cut there, they
% confined the objects and lost solutions).
inst(near_the_largest_integer,
     [object(3, V1, [V2, V3]), object(-4, -2, [V4, V5]), object(12, 3, [V6, V7])],
     [sbox(3, [2, 2], [1, 3]), sbox(-2, [2, 2], [3, 2])], [],
     ( V1 in {-7, -2, 3}, V2 in {268435450, 268435454}, V3 in {268435453, 268435455},
       V4 in {268435448, 268435449, 268435452}, V5 = 268435453, V6 in {268435448, 268435454},
       V7 in {268435451, 268435454} )).

inst_domains([]).
inst_domains([V|Vs]) :- ( var(V), \+ fd_var(V) -> V in 0..2 ; true ), inst_domains(Vs).

inst_vars(Objects, Vs) :- objects_vars(Objects, Vs0), term_variables(Vs0, Vs).

objects_vars([], []).
objects_vars([object(_, S, X)|Os], [S|Vs]) :- append_(X, Vs1, Vs), objects_vars(Os, Vs1).

% A fresh copy of an instance with its domains, its options followed by
% Extra; Vs its variables.
inst_copy(Name, Extra, Objects, Sboxes, Options, Vs) :-
        inst(Name, Objects0, Sboxes, Options0, Pre0),
        copy_term(Objects0-Options0-Pre0, Objects-Options1-Pre), call(Pre),
        append_(Options1, Extra, Options),
        inst_vars(Objects, Vs), inst_domains(Vs).

solutions(Name, Extra, Lab, Sols) :-
        findall(Vs, ( inst_copy(Name, Extra, Objects, Sboxes, Options, Vs),
                      geost(Objects, Sboxes, Options), labeling(Lab, Vs) ), Sols0),
        msort(Sols0, Sols).

% Every instance has solutions, and the options change none of them.
test(solution_sets_unchanged_by_the_options) :-
        option_sets(Sets),
        \+ ( inst(Name, _, _, _, _),
             solutions(Name, [], [leftmost, up], Plain),
             (   Plain == [] -> write(no_solutions(Name)), nl
             ;   mem(Extra-Lab, Sets),
                 solutions(Name, Extra, Lab, Found),
                 Found \== Plain,
                 length(Found, NF), length(Plain, NP),
                 write(solutions_differ(Name, Extra, Lab, found(NF), expected(NP))), nl
             ) ).

% Part way down the search: after fixing the first variable to each of
% its values, the options keep every value of the plain solutions.
test(sound_after_a_choice) :-
        \+ ( inst(Name, _, _, _, _),
             solutions(Name, [], [leftmost, up], Plain),
             inst_copy(Name, [cumulative(true), disjunctive(true), dynamic_programming(true)], Objects, Sboxes,
                       Options, Vs),
             geost(Objects, Sboxes, Options),
             Vs = [_|Rest], mem(I, [1, 2, 3]), nth(I, Rest, X), \+ integer(X),
             fd_set(X, SX), fdset_to_list(SX, Xs), mem(Val, Xs),
             X = Val,
             mem(Sol, Plain), Sol = [_|SolRest], nth(I, SolRest, Val),
             \+ within_domains(Sol, Vs),
             write(value_lost(Name, I = Val, Sol)), nl ).

within_domains([], []).
within_domains([S|Ss], [V|Vs]) :-
        ( integer(V) -> S =:= V ; fd_set(V, Set), fdset_to_list(Set, L), mem(S, L) ),
        within_domains(Ss, Vs).

% ---- Domains after posting ----

% case(Name, Objects, Sboxes, Options, Pre, Watched)
% Four unit squares fill rows 0..1 of a 2-wide strip wherever they go:
% the fifth square must take row 2.  The sweep sees no compulsory part.
fill(Opts, [C2], G) :-
        G = ( ins([A1, A2, A3, A4, C1, B1, B2, B3, B4, C2], [0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1,
                                                             0..1, 0..2]),
              geost([object(1, 1, [A1, B1]), object(2, 1, [A2, B2]), object(3, 1, [A3, B3]),
                     object(4, 1, [A4, B4]), object(5, 1, [C1, C2])],
                    [sbox(1, [0, 0], [1, 1])], Opts) ).

case(Name, Opts, Watched, Goal) :- case_(Name, Opts, Watched, Goal).

case_(fill_plain, [], W, G) :- fill([], W, G).
case_(fill_cumulative, [], W, G) :- fill([cumulative(true)], W, G).
case_(fill_disjunctive_only, [], W, G) :- fill([disjunctive(true)], W, G).
case_(fill_dynamic_programming, [], W, G) :- fill([cumulative(true), dynamic_programming(true)], W, G).
% The same shifted near 2^27.
case_(fill_shifted, [], [C2], G) :-
        Base = 134217728, Top is Base + 1, Top2 is Base + 2,
        G = ( Xs = [A1, A2, A3, A4, C1], Bs = [B1, B2, B3, B4],
              ins(Xs, [Base..Top, Base..Top, Base..Top, Base..Top, Base..Top]),
              ins(Bs, [Base..Top, Base..Top, Base..Top, Base..Top]), C2 in Base..Top2,
              geost([object(1, 1, [A1, B1]), object(2, 1, [A2, B2]), object(3, 1, [A3, B3]),
                     object(4, 1, [A4, B4]), object(5, 1, [C1, C2])],
                    [sbox(1, [0, 0], [1, 1])], [cumulative(true)]) ).
% One of the four is an object with two candidate shapes of one sbox each,
% both a unit square: their common part counts, and the fifth is pushed up.
case_(fill_polymorphic_one_sbox, [], [C2], G) :-
        G = ( ins([A1, A2, A3, A4, C1, B1, B2, B3, B4, C2, S], [0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1,
                                                                0..1, 0..2, 1..2]),
              geost([object(1, 1, [A1, B1]), object(2, 1, [A2, B2]), object(3, 1, [A3, B3]),
                     object(4, S, [A4, B4]), object(5, 1, [C1, C2])],
                    [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [1, 1])], [cumulative(true)]) ).
% The same unit square written as two sboxes (one of length 0): that
% object takes no part, and nothing is pushed.
case_(fill_polymorphic_two_sboxes, [], [C2], G) :-
        G = ( ins([A1, A2, A3, A4, C1, B1, B2, B3, B4, C2, S], [0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1, 0..1,
                                                                0..1, 0..2, 1..2]),
              geost([object(1, 1, [A1, B1]), object(2, 1, [A2, B2]), object(3, 1, [A3, B3]),
                     object(4, S, [A4, B4]), object(5, 1, [C1, C2])],
                    [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [1, 1]), sbox(2, [0, 0], [0, 1])],
                    [cumulative(true)]) ).
% Three 1x3 bars whose rows overlap in 1..2 whatever they do: a unary
% resource in x; two of them share x 0..1, so the third is at x = 2.
case_(bars_disjunctive, [], [X3], G) :- bars([disjunctive(true)], X3, G).
case_(bars_plain, [], [X3], G) :- bars([], X3, G).
% A ground bar of height 3 at x = 0 reaching below the targets' rows 1..2;
% the targets may go to x = -1 or 1 (after the first run, when the bar is
% no target any more), so the box holds column 0: the bar's
% part in the box has the height of the box (the capacity along x).
% Counted whole (height 3) it would overflow the capacity and fail.
case_(ground_bar_cut, [], [X1, X2], G) :-
        G = ( ins([X1, X2, Y1, Y2], [-1..2, -1..2, 1..2, 1..2]), X1 #\= 0, X2 #\= 0,
              geost([object(9, 6, [0, 0]), object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2])],
                    [sbox(1, [0, 0], [1, 1]), sbox(6, [0, 0], [1, 3])], [cumulative(true), disjunctive(true)]),
              X1 #=< 1, X2 #=< 1 ).
% Four squares fill columns 0..1 of a strip of height 2, one of them an
% object that may also be a vertical domino (at y = 0): the common part of
% its shapes counts with the least cross-section, 1; the fifth square goes
% to x = 2.  Counted with the domino's height the strip would overflow.
case_(fill_polymorphic_least_cross_section, [], [C1, S], G) :-
        G = ( ins([A1, A2, A3, A4, C1, B1, B2, B3, C2, S], [0..1, 0..1, 0..1, 0..1, 0..2, 0..1, 0..1, 0..1,
                                                            0..1, 1..2]),
              geost([object(1, 1, [A1, B1]), object(2, 1, [A2, B2]), object(3, 1, [A3, B3]),
                     object(4, S, [A4, 0]), object(5, 1, [C1, C2])],
                    [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [1, 2])], [cumulative(true)]) ).

bars(Opts, X3, G) :-
        G = ( ins([X1, X2, X3, Y1, Y2, Y3], [0..1, 0..1, 0..2, 0..1, 0..1, 0..1]),
              geost([object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2]), object(3, 1, [X3, Y3])],
                    [sbox(1, [0, 0], [1, 3])], Opts) ).

expect(domains_after_posting, Name-R,
       ( case(Name, _, Watched, Goal), ( call(Goal) -> doms(Watched, R) ; R = fails ) ),
       [fill_plain-[0..2],
        fill_cumulative-[2],
        fill_disjunctive_only-[0..2],
        fill_dynamic_programming-[2],
        fill_shifted-[134217730],
        fill_polymorphic_one_sbox-[2],
        fill_polymorphic_two_sboxes-[0..2],
        bars_disjunctive-[2],
        bars_plain-[0..2],
        ground_bar_cut-[{-1}\/{1}, {-1}\/{1}],
        fill_polymorphic_least_cross_section-[2, 1..2]]).
