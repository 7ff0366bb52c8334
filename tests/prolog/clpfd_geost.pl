% geost/2,3,4 (module clpfd): objects made of shifted boxes, one of
% several shapes each, placed in k dimensions without overlapping.
%
% Worked cases after posting (a table of the domains, or failure) in one,
% two and three dimensions: pushing past fixed objects, holes, a shape
% that fits nowhere, sboxes of length 0, coordinates at the ends of the
% range; ground objects (entailed at once, or failing); overlap(true);
% bounding_box/2; volume/1; lex/1 chains; the options that only add
% pruning or are accepted without effect.  Small instances labeled in
% several orders against a brute force written here.  The daemon and
% backtracking: every state reached by narrowings equals the one a fresh
% instance reaches by the same narrowings, also after backtracking.
% Variables shared by two objects, or by an object and bounding_box/2.
% States of other shapes posted through fd_global/3 (a domain error, not a
% crash).  The front end's errors (a table), and the regression cases of
% the faults fixed.  Random instances against brute force are in
% oracle_geost.pl.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').
:- include('shared/fd_test_terms.pl').

% ---- A brute force ----

% solution(+Vs, +Objects, +Sboxes, +Options): the variables Vs (those of
% the objects and options) take values of their domains one by one (no
% constraint posted) so that no two
% objects overlap (unless overlap(true)), the lex/1 chains hold, the
% bounding_box/2 bounds hold and V of volume(V) is the total volume.
solution(Vs, Objects, Sboxes, Options) :-
        label_plain(Vs),
        (   mem(overlap(true), Options) -> true ; no_overlap(Objects, Sboxes) ),
        \+ ( mem(lex(Ids), Options), \+ lex_holds(Ids, Objects) ),
        \+ ( mem(bounding_box(Lo, Up), Options), \+ bbox_holds(Objects, Sboxes, Lo, Up) ),
        \+ ( mem(volume(V), Options), \+ ( total_volume(Objects, Sboxes, 0, V0), V = V0 ) ).

label_plain([]).
label_plain([V|Vs]) :- ( integer(V) -> true ; fd_set(V, S), fdset_to_list(S, L), mem(V, L) ), label_plain(Vs).

objects_vars([], []).
objects_vars([object(_, S, X)|Os], [S|Vs]) :- append_(X, Vs1, Vs), objects_vars(Os, Vs1).

% The boxes of an object at its place: b(Start, End) lists, End exclusive;
% boxes of length 0 left out.
placed(object(_, S, X), Sboxes, Boxes) :-
        findall(B, ( mem(sbox(S, T, L), Sboxes), \+ mem(0, L), place(X, T, L, B) ), Boxes).

place([], [], [], []).
place([X|Xs], [T|Ts], [L|Ls], [A-E|Bs]) :- A is X + T, E is A + L, place(Xs, Ts, Ls, Bs).

no_overlap(Objects, Sboxes) :-
        \+ ( append_(_, [O1|Rest], Objects), mem(O2, Rest),
             placed(O1, Sboxes, B1s), placed(O2, Sboxes, B2s),
             mem(B1, B1s), mem(B2, B2s), meet(B1, B2) ).

meet([], []).
meet([A1-E1|B1], [A2-E2|B2]) :- A1 < E2, A2 < E1, meet(B1, B2).

lex_holds(Ids, Objects) :-
        findall(X, ( mem(Id, Ids), mem(object(Id, _, X), Objects) ), Xs),
        ordered(Xs).

ordered([]).
ordered([_]).
ordered([X, Y|Zs]) :- X @=< Y, ordered([Y|Zs]).

bbox_holds(Objects, Sboxes, Lo, Up) :-
        \+ ( mem(O, Objects), placed(O, Sboxes, Bs), mem(B, Bs), \+ within(B, Lo, Up) ).

within([], [], []).
within([A-E|Bs], [L|Ls], [U|Us]) :- A >= L, E =< U, within(Bs, Ls, Us).

total_volume([], _, V, V).
total_volume([object(_, S, _)|Os], Sboxes, V0, V) :-
        findall(C, ( mem(sbox(S, _, L), Sboxes), product(L, 1, C) ), Cs),
        sum_list_(Cs, V0, V1),
        total_volume(Os, Sboxes, V1, V).

product([], P, P).
product([X|Xs], P0, P) :- P1 is P0 * X, product(Xs, P1, P).

sum_list_([], S, S).
sum_list_([X|Xs], S0, S) :- S1 is S0 + X, sum_list_(Xs, S1, S).

% ---- Worked cases: the domains of the objects' variables after posting ----

% case(Name, Objects, Sboxes, Options, Pre)
case(empty, [], [sbox(1, [0], [1])], [], true).
case(one_dim_pushed, [object(1, 1, [X]), object(2, 2, [0])], [sbox(1, [0], [2]), sbox(2, [0], [3])], [], X in 0..5).
case(one_dim_between, [object(1, 1, [X]), object(2, 1, [1])], [sbox(1, [0], [2])], [], X in 0..3).
case(two_fixed_overlap, [object(1, 1, [0, 0]), object(2, 1, [1, 1])], [sbox(1, [0, 0], [2, 2])], [], true).
case(two_fixed_touch, [object(1, 1, [0, 0]), object(2, 1, [2, 0])], [sbox(1, [0, 0], [2, 2])], [], true).
case(two_dim_row_blocked, [object(1, 1, [X, Y]), object(2, 1, [0, 0]), object(3, 1, [0, 1])],
     [sbox(1, [0, 0], [2, 1])], [], (X in 0..5, Y in 0..1)).
case(two_dim_hole_jumped, [object(1, 1, [X, 0]), object(2, 2, [2, 0])], [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 1])],
     [], X in {0, 1, 2, 3, 5}).
case(three_dim_cube, [object(1, 1, [0, 0, 0]), object(2, 2, [X, 1, 1])],
     [sbox(1, [0, 0, 0], [2, 2, 2]), sbox(2, [0, 0, 0], [1, 1, 1])], [], X in 0..2).
case(three_dim_fits_nowhere, [object(1, 1, [0, 0, 0]), object(2, 1, [X, Y, Z])], [sbox(1, [0, 0, 0], [2, 2, 2])], [],
     (X in 0..1, Y in 0..1, Z in 0..1)).
case(shape_removed, [object(1, S, [X]), object(2, 3, [2])],
     [sbox(1, [0], [3]), sbox(2, [0], [1]), sbox(3, [0], [2])], [], (S in 1..2, X in 0..2)).
case(shape_of_two_boxes, [object(1, 1, [X, 0]), object(2, 2, [1, 1])],
     [sbox(1, [0, 0], [1, 2]), sbox(1, [1, 0], [2, 1]), sbox(2, [0, 0], [1, 1])], [], X in 0..3).
case(zero_length_covers_nothing, [object(1, 1, [X]), object(2, 2, [0])], [sbox(1, [0], [0]), sbox(2, [0], [4])], [],
     X in 0..3).
case(zero_length_beside_a_box, [object(1, 1, [X, 0]), object(2, 2, [0, 0])],
     [sbox(1, [0, 0], [2, 0]), sbox(1, [0, 1], [1, 1]), sbox(2, [0, 0], [3, 2])], [], X in 0..4).
case(only_zero_length_shapes, [object(1, 1, [X]), object(2, 1, [Y])], [sbox(1, [0], [0])], [], (X in 0..2, Y in 0..2)).
case(negative_offsets, [object(1, 1, [X]), object(2, 2, [0])], [sbox(1, [-2], [2]), sbox(2, [0], [2])], [], X in 0..5).
case(far_right_end, [object(1, 1, [X]), object(2, 2, [268435450])], [sbox(1, [0], [3]), sbox(2, [0], [3])], [],
     X in 268435440..268435455).
case(last_cell_free, [object(1, 1, [X])], [sbox(1, [0], [1])], [], X in 268435450..268435455).
case(last_cell_beyond_the_box, [object(1, 1, [X])], [sbox(1, [0], [1])], [bounding_box([L], [U])],
     X in 268435450..268435455).
case(far_left_end, [object(1, 1, [X]), object(2, 2, [-268435455])], [sbox(1, [0], [3]), sbox(2, [0], [3])], [],
     X in -268435455.. -268435440).
case(overlap_allowed, [object(1, 1, [0, 0]), object(2, 1, [1, 1])], [sbox(1, [0, 0], [2, 2])], [overlap(true)], true).
case(overlap_keeps_bbox, [object(1, 1, [X]), object(2, 1, [2])], [sbox(1, [0], [2])],
     [overlap(true), bounding_box([0], [4])], X in 0..10).
case(bbox_prunes_both_ways, [object(1, 1, [X])], [sbox(1, [0], [2])], [bounding_box([L], [U])],
     (X in 0..10, L in 3..8, U in 0..7)).
case(bbox_not_tight, [object(1, 1, [2])], [sbox(1, [0], [2])], [bounding_box([L], [U])], (L in -5..5, U in 0..9)).
case(bbox_skips_zero_length, [object(1, 1, [X])], [sbox(1, [0], [0])], [bounding_box([3], [4])], X in 0..10).
case(volume_of_fixed_shapes, [object(1, 1, [X, 0]), object(2, 2, [Y, 1])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [3, 1])], [volume(V)], (X in 0..3, Y in 0..3, V in 0..100)).
case(volume_chooses_shape, [object(1, S, [X])], [sbox(1, [0], [1]), sbox(2, [0], [3])], [volume(3)],
     (S in 1..2, X in 0..5)).
case(volume_with_overlap, [object(1, 1, [0]), object(2, 1, [0])], [sbox(1, [0], [4])], [overlap(true), volume(V)],
     V in 0..100).
case(lex_chain, [object(1, 1, [X]), object(2, 1, [Y])], [sbox(1, [0], [1])], [lex([1, 2])], (X in 2..3, Y in 0..3)).
case(lex_chain_2d, [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2])], [sbox(1, [0, 0], [1, 1])], [lex([2, 1])],
     (X1 in 0..1, Y1 in 0..1, X2 in 1..2, Y2 in 0..1)).
case(lex_unknown_id_splits, [object(1, 1, [X]), object(2, 1, [Y])], [sbox(1, [0], [1])], [lex([2, 9, 1])],
     (X in 0..3, Y in 0..3)).
case(task_intervals_on, [object(1, 1, [X, Y]), object(2, 1, [Z, W])], [sbox(1, [0, 0], [2, 2])], [task_intervals(true)],
     (X in 0..1, Y in 0..1, Z in 0..2, W in 0..2)).

% The objects' variables, then those of bounding_box/2 and volume/1.
case_vars(Objects, Options, Vs) :-
        objects_vars(Objects, Vs0),
        extra_vals(Options, Vs1),
        append_(Vs0, Vs1, Vs).

extra_vals([], []).
extra_vals([O|Os], Vs) :-
        extra_vals(Os, Vs1),
        (   O = bounding_box(L, U) -> append_(L, U, LU), append_(LU, Vs1, Vs)
        ;   O = volume(V) -> Vs = [V|Vs1]
        ;   Vs = Vs1
        ).

expect(geost_worked_cases, Name-R,
       ( case(Name, Objects, Sboxes, Options, Pre), call(Pre),
         ( geost(Objects, Sboxes, Options) -> case_vars(Objects, Options, Vs), doms(Vs, R) ; R = fails ) ),
       [empty-[],
        one_dim_pushed-[1, 3..5, 2, 0],
        one_dim_between-[1, 3, 1, 1],
        two_fixed_overlap-fails,
        two_fixed_touch-[1, 0, 0, 1, 2, 0],
        two_dim_row_blocked-[1, 2..5, 0..1, 1, 0, 0, 1, 0, 1],
        two_dim_hole_jumped-[1, {0}\/{3}\/{5}, 0, 2, 2, 0],
        three_dim_cube-[1, 0, 0, 0, 2, 2, 1, 1],
        three_dim_fits_nowhere-fails,
        shape_removed-[2, 0..1, 3, 2],
        shape_of_two_boxes-[1, {0}\/(2..3), 0, 2, 1, 1],
        zero_length_covers_nothing-[1, 0..3, 2, 0],
        zero_length_beside_a_box-[1, 3..4, 0, 2, 0, 0],
        only_zero_length_shapes-[1, 0..2, 1, 0..2],
        negative_offsets-[1, {0}\/(4..5), 2, 0],
        far_right_end-[1, (268435440..268435447)\/(268435453..268435455), 2, 268435450],
        last_cell_free-[1, 268435450..268435455],
        last_cell_beyond_the_box-[1, 268435450..268435454, -268435456..268435454, 268435451..268435455],
        far_left_end-[1, -268435452.. -268435440, 2, -268435455],
        overlap_allowed-[1, 0, 0, 1, 1, 1],
        overlap_keeps_bbox-[1, 0..2, 1, 2, 0, 4],
        bbox_prunes_both_ways-[1, 3..5, 3..5, 5..7],
        bbox_not_tight-[1, 2, -5..2, 4..9],
        bbox_skips_zero_length-[1, 0..10, 3, 4],
        volume_of_fixed_shapes-[1, 0..3, 0, 2, 0..3, 1, 5],
        volume_chooses_shape-[2, 0..5, 3],
        volume_with_overlap-[1, 0, 1, 0, 8],
        lex_chain-[1, 2..3, 1, 2..3],
        lex_chain_2d-[1, 1, 0..1, 1, 1, 0..1],
        lex_unknown_id_splits-[1, 0..3, 1, 0..3],
        task_intervals_on-[1, 0..1, 0..1, 1, 0..2, 0..2]]).

% ---- Small instances labeled against the brute force ----

% small(Name, Objects, Sboxes, Options, Pre)
small(plain_2d, [object(1, 1, [_, _]), object(2, 2, [_, _]), object(3, S, [_, 0])],
      [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2]), sbox(3, [0, 0], [1, 1]), sbox(3, [1, 0], [1, 1])],
      [], S in 1..3).
small(holes_and_negatives, [object(1, 1, [A, B]), object(2, 2, [C, _]), object(3, 1, [_, D])],
      [sbox(1, [-1, 0], [2, 1]), sbox(2, [0, -1], [1, 2])], [],
      (A in {-1, 1, 2}, B in 0..2, C in {0, 2}, D in {0, 2})).
small(polymorphic, [object(1, S1, [_, _]), object(2, S2, [_, _])],
      [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [3, 1]), sbox(3, [0, 0], [1, 3]), sbox(3, [1, 2], [1, 1])], [],
      (S1 in 1..3, S2 in 2..3)).
small(three_dim, [object(1, 1, [_, _, _]), object(2, 2, [_, _, 0]), object(3, 1, [1, _, _])],
      [sbox(1, [0, 0, 0], [2, 1, 1]), sbox(2, [0, 0, 0], [1, 1, 2])], [], true).
small(lex_and_bbox, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 2, [_, _])],
      [sbox(1, [0, 0], [1, 2]), sbox(2, [0, 0], [2, 1])], [lex([1, 2]), bounding_box([0, 0], [3, U])], U in 2..3).
small(volume_and_shapes, [object(1, S1, [_]), object(2, S2, [_])],
      [sbox(1, [0], [1]), sbox(2, [0], [2]), sbox(3, [0], [0])], [volume(V)], (S1 in 1..3, S2 in 1..3, V in 1..3)).
small(task_intervals, [object(1, 1, [_, _]), object(2, 1, [_, _]), object(3, 2, [_, _])],
      [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 1])], [task_intervals(true)], true).
small(overlap, [object(1, 1, [_]), object(2, 1, [_])], [sbox(1, [0], [2])], [overlap(true), bounding_box([0], [3])], true).

% The variables of a small instance in a fixed order (the options' ones
% last), every origin in 0..3 unless Pre says otherwise.
small_vars(Objects, Options, Vs) :- case_vars(Objects, Options, Vs0), term_variables(Vs0, Vs).

small_domains([]).
small_domains([V|Vs]) :- ( var(V), \+ fd_var(V) -> V in 0..3 ; true ), small_domains(Vs).

test(small_instances_against_brute_force) :-
        \+ ( small(Name, Objects0, Sboxes, Options0, Pre0),
             copy_term(Objects0-Options0-Pre0, Objects-Options-Pre), call(Pre), small_vars(Objects, Options, Vs),
             small_domains(Vs),
             findall(Vs, solution(Vs, Objects, Sboxes, Options), Expected0),
             msort(Expected0, Expected),
             mem(Lab, [[leftmost, up], [ff, down], [ffc, up], [leftmost, down]]),
             findall(Vs2, ( copy_term(Objects0-Options0-Pre0, Objects2-Options2-Pre2), call(Pre2),
                            small_vars(Objects2, Options2, Vs2), small_domains(Vs2),
                            geost(Objects2, Sboxes, Options2), labeling(Lab, Vs2) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             length(Found, NF), length(Expected, NE),
             write(small_instance_differs(Name, Lab, found(NF), expected(NE))), nl ).

% ---- Daemon and backtracking ----

% Narrowing steps applied one after the other inside a choice, undone,
% then applied again on the same instance: every state equals the one a
% fresh instance reaches by the same steps (the block read back from the
% State and the witness stores after backtracking).
bt_instance([object(1, 1, [X1, Y1]), object(2, 2, [X2, Y2]), object(3, 1, [X3, Y3])],
            [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2])], [X1, Y1, X2, Y2, X3, Y3]) :-
        domain([X1, X2, X3], 0, 4), domain([Y1, Y2, Y3], 0, 2).

bt_steps([[1-(#>=(2)), 2-(#=<(1))], [3-(#=(0)), 4-(#=(0))], [5-(#>=(1)), 6-(#=(1))], [1-(#=(0)), 5-(#=(2))]]).

apply_steps([], _).
apply_steps([I-C|Ss], Vs) :- nth(I, Vs, V), C =.. [Op, A], G =.. [Op, V, A], call(G), apply_steps(Ss, Vs).

fresh_after(Steps, R) :-
        bt_instance(Os, Sb, Vs), geost(Os, Sb),
        ( apply_steps(Steps, Vs) -> doms(Vs, R) ; R = fails ).

test(states_after_backtracking) :-
        bt_steps(All),
        bt_instance(Os, Sb, Vs), geost(Os, Sb),
        doms(Vs, R0),
        \+ ( mem(Steps, All),
             \+ ( ( apply_steps(Steps, Vs) -> doms(Vs, R) ; R = fails ),
                  fresh_after(Steps, R),
                  fail
                ; doms(Vs, R0) ) ),
        % A deeper sequence: each step inside the previous one's choice.
        \+ ( mem(S1, All), mem(S2, All), append_(S1, S2, S12),
             ( apply_steps(S1, Vs) ->
               \+ ( ( apply_steps(S2, Vs) -> doms(Vs, R2) ; R2 = fails ), fresh_after(S12, R2) ),
               true
             ; fail ) ),
        doms(Vs, R0).

% A change of a bounding-box variable wakes the constraint and is felt by
% every object.
test(bbox_variable_change_wakes) :-
        X in 0..10, Y in 0..10, U in 0..20,
        geost([object(1, 1, [X]), object(2, 1, [Y])], [sbox(1, [0], [3])], [bounding_box([0], [U])]),
        fd_dom(X, 0..10),
        U #=< 6,
        fd_dom(X, {0}\/{3}), fd_dom(Y, {0}\/{3}), fd_dom(U, 3..6).

% Labeling leaves no target: the constraint is entailed and frees its
% block; labeling all solutions twice gives the same answers.
test(labeling_twice_same_answers) :-
        bt_instance(Os, Sb, Vs), geost(Os, Sb),
        findall(Vs, labeling([ff], Vs), L1),
        findall(Vs, labeling([leftmost, down], Vs), L2),
        msort(L1, M1), msort(L2, M2), M1 == M2,
        length(M1, N), N > 0.

% ---- Shared variables ----

test(shared_variables) :-
        % One origin for two objects that cannot share a place.
        \+ ( A in 0..5, geost([object(1, 1, [A]), object(2, 1, [A])], [sbox(1, [0], [2])]), labeling([], [A]) ),
        % The same variable in two objects in different dimensions, and in
        % bounding_box/2: labeling finds exactly the brute-force solutions.
        \+ ( mem(Lab, [[leftmost, up], [ff, down]]),
             Objects = [object(1, 1, [P, Q]), object(2, 1, [Q, R]), object(3, 2, [R, P])],
             Sboxes = [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 1])],
             Vs = [P, Q, R],
             findall(Vs, ( domain(Vs, 0, 3), solution(Vs, Objects, Sboxes, []) ), E0), msort(E0, E),
             findall(Vs, ( domain(Vs, 0, 3), geost(Objects, Sboxes), labeling(Lab, Vs) ), F0), msort(F0, F),
             F \== E,
             write(shared_differs(Lab, F, E)), nl ),
        % An origin that is also the lower bound of the box.
        X in 0..5, Y in 0..5,
        geost([object(1, 1, [X]), object(2, 1, [Y])], [sbox(1, [0], [2])], [bounding_box([X], [6])]),
        fd_dom(Y, 0..4),
        X #>= 1,
        fd_dom(Y, 1..4).

% ---- States posted through fd_global/3 ----

test(other_states_refused) :-
        X in 0..5, clpfd:'$fd_arg_attribute'(X, 0, XA),
        clpfd:'$fd_arg_attribute'(1, 0, OA),
        clpfd:'$fd_arg_attribute'(0, 0, ZA),
        create_mutable([], M1), create_mutable([], M2), create_mutable([], M3), create_mutable([], M4),
        Obj = object(1, 1-OA, [X-XA], M1, M2),
        F = 0-ZA,
        BB = [L-LA]-[U-UA],
        clpfd:'$fd_arg_attribute'(L, 0, LA), clpfd:'$fd_arg_attribute'(U, 0, UA),
        \+ ( mem(St, [f(0, 1, 1, 1, 1, [Obj], [sbox(1, [0], [2], [])], F, [], _, 0, [], [], -1, [], 0, 0, _, 0),
                      f(1, 1, 1, 1, 1, [Obj], [sbox(1, [0, 0], [2], [])], F, BB, _, 0, [], [], -1, [], 0, 0, _, 0),
                      f(1, 1, 2, 1, 1, [Obj], [sbox(2, [0], [2], []), sbox(1, [0], [1], [])], F, BB, _, 0, [], [], -1,
                        [], 0, 0, _, 0),
                      f(1, 1, 1, 1, 1, [Obj], [sbox(1, [0], [-1], [])], F, BB, _, 0, [], [], -1, [], 0, 0, _, 0),
                      f(1, 1, 1, 2, 1, [Obj], [sbox(1, [0], [2], [])], F, BB, _, 0, [], [], -1, [], 0, 0, _, 0),
                      f(1, 2, 1, 1, 2, [Obj], [sbox(1, [0], [2], [])], F, BB, _, 0, [], [], -1, [], 0, 0, _, 0),
                      f(1, 1, 1, 1, 1, [object(1, 1-OA, [X-XA], M1, foo)], [sbox(1, [0], [2], [])], F, BB, _, 0, [], [],
                        -1, [], 0, 0, _, 0),
                      f(1, 1, 1, 1, 1, [Obj], [sbox(1, [0], [2], [])], F, BB, _, 0x10000, [], [], -1, foo, 0, 0, _, 0),
                      f(1, 1, 1, 1, 1, [Obj], [sbox(1, [0], [268435456], [])], F, BB, _, 0, [], [], -1, [], 0, 0, _, 0),
                      f(1, 1, 1, 1, 1, [Obj], [sbox(1, [0], [2], [])], F, BB, _, 1, [], [[1, 1]], -1, [], 0, 0, _, 0),
                      f(1, 1, 1, 1, 1, [Obj], [sbox(1, [0], [2], [])], F, BB, _, 0x40000, [], [], -1, [], 0, foo, _,
                        0),
                      f(1, 1, 1, 1, 1, [Obj], [sbox(1, [0], [2], [])], F, []-[U-UA], _, 0, [], [], -1, [], 0, 0, _, 0),
                      % two sboxes of one shape sharing cells (the volumes and regions assume they do not)
                      f(1, 1, 2, 2, 1, [Obj], [sbox(1, [0], [2], []), sbox(1, [1], [2], [])], F, BB, _, 0, [], [], -1,
                        [], 0, 0, _, 0)]),
             \+ catch(fd_global(geost(a, b, c, d), St, []), error(domain_error(geost_state, _), _), true),
             write(state_accepted(St)), nl ),
        % A proper one works.
        fd_global(geost(a, b, c, d),
                  f(1, 2, 2, 1, 2, [Obj, object(2, 2-OA, [0-ZA], M3, M4)], [sbox(1, [0], [2], []), sbox(2, [0], [2], [])],
                    F, []-[], _, 0, [], [], -1, [], 0, 0, _, 0), []),
        fd_dom(X, 2..5),
        Y in 0..9, clpfd:'$fd_arg_attribute'(Y, 0, YA), create_mutable([], M5), create_mutable([], M6),
        fd_global(geost(a, b, c, d),
                  f(1, 1, 1, 1, 1, [object(1, 1-OA, [Y-YA], M5, M6)], [sbox(1, [0], [2], [])], F, BB, _, 0, [], [],
                    -1, [], 0, 0, _, 0), []),
        U #=< 6, fd_dom(Y, 0..4).

% ---- The front end ----

% err(ArgNo, Name, Goal, Formal)
err(3, options_not_a_list, geost([], [sbox(1, [0], [1])], foo), type_error(list, foo)).
err(3, option_unbound, geost([], [sbox(1, [0], [1])], [_]), instantiation_error).
err(3, option_not_callable, geost([], [sbox(1, [0], [1])], [1]), type_error(callable, 1)).
err(3, unknown_option, geost([], [sbox(1, [0], [1])], [foo]), domain_error(geost_option, foo)).
err(3, bad_bool, geost([], [sbox(1, [0], [1])], [overlap(yes)]), domain_error(geost_option, overlap(yes))).
err(3, unbound_bool, geost([], [sbox(1, [0], [1])], [task_intervals(_)]), domain_error(geost_option, task_intervals(_))).
err(3, lex_not_integers, geost([], [sbox(1, [0], [1])], [lex([a])]), domain_error(geost_option, lex([a]))).
err(3, lex_id_too_large, geost([], [sbox(1, [0], [1])], [lex([1, 268435456])]),
    domain_error(geost_option, lex([1, 268435456]))).
err(3, lex_partial, geost([], [sbox(1, [0], [1])], [lex([1|_])]), domain_error(geost_option, lex([1|_]))).
err(3, lex_repeated_within, geost([], [sbox(1, [0], [1])], [lex([1, 2, 1])]), domain_error(geost_option, lex([1, 2, 1]))).
err(3, lex_repeated_across, geost([], [sbox(1, [0], [1])], [lex([1, 2]), lex([3, 2])]),
    domain_error(geost_option, lex([3, 2]))).
err(3, longest_hole_bad, geost([], [sbox(1, [0], [1])], [longest_hole(maybe, 1)]),
    domain_error(geost_option, longest_hole(maybe, 1))).
err(3, longest_hole_backs, geost([], [sbox(1, [0], [1])], [longest_hole(all, x)]),
    domain_error(geost_option, longest_hole(all, x))).
err(3, fixall_empty, geost([], [sbox(1, [0], [1])], [fixall(1, [])]), domain_error(geost_option, fixall(1, []))).
err(3, fixall_priorities, geost([], [sbox(1, [0], [1])], [fixall(1, [object(_, min(2), [max(1)])])]),
    domain_error(geost_option, fixall(1, [object(_, min(2), [max(1)])]))).
err(3, fixall_gap, geost([], [sbox(1, [0, 0], [1, 1])], [fixall(1, [object(_, min(1), [max(2), min(4)])])]),
    domain_error(geost_option, fixall(1, [object(_, min(1), [max(2), min(4)])]))).
err(3, fixall_length, geost([], [sbox(1, [0], [1])], [fixall(1, [object(_, min(1), [])])]),
    domain_error(geost_option, fixall(1, [object(_, min(1), [])]))).
err(3, fixall_fix, geost([], [sbox(1, [0], [1])], [fixall(2, [object(_, min(1), [min(2)])])]),
    domain_error(geost_option, fixall(2, [object(_, min(1), [min(2)])]))).
err(3, volume_not_integer, geost([], [sbox(1, [0], [1])], [volume(a)]), domain_error(geost_option, volume(a))).
err(3, volume_negative, geost([], [sbox(1, [0], [1])], [volume(-1)]), domain_error(geost_option, volume(-1))).
err(3, bbox_length, geost([], [sbox(1, [0, 0], [1, 1])], [bounding_box([0], [1, 2])]),
    domain_error(geost_option, bounding_box([0], [1, 2]))).
err(3, bbox_not_integer, geost([], [sbox(1, [0], [1])], [bounding_box([a], [1])]),
    domain_error(geost_option, bounding_box([a], [1]))).
err(4, rules_not_a_list, geost([], [sbox(1, [0], [1])], [], foo), type_error(list, foo)).
err(2, sboxes_not_a_list, geost([], foo), type_error(list, foo)).
err(2, sbox_partial_list, geost([], [sbox(1, [0], [1])|_]), instantiation_error).
err(2, sbox_unbound, geost([], [_]), instantiation_error).
err(2, sbox_bad_term, geost([], [box(1)]), domain_error(geost_sbox, box(1))).
err(2, sid_not_integer, geost([], [sbox(a, [0], [1])]), type_error(integer, a)).
err(2, sid_too_large, geost([], [sbox(268435456, [0], [1])]), representation_error(max_fd_integer)).
err(2, offset_not_integer, geost([], [sbox(1, [a], [1])]), type_error(integer, a)).
err(2, offset_too_large, geost([], [sbox(1, [-268435456], [1])]), representation_error(max_fd_integer)).
err(2, length_negative, geost([], [sbox(1, [0], [-1])]), domain_error(not_less_than_zero, -1)).
err(2, length_too_large, geost([], [sbox(1, [0], [268435456])]), representation_error(max_fd_integer)).
err(2, length_list_short, geost([], [sbox(1, [0, 0], [1])]), domain_error(geost_sbox, sbox(1, [0, 0], [1]))).
err(2, dimensions_differ, geost([], [sbox(1, [0], [1]), sbox(2, [0, 0], [1, 1])]),
    domain_error(geost_sbox, sbox(2, [0, 0], [1, 1]))).
err(2, no_dimension, geost([], [sbox(1, [], [])]), domain_error(geost_sbox, sbox(1, [], []))).
err(2, sbox_attrs, geost([], [sbox(1, [0], [1], foo)]), type_error(list, foo)).
err(2, overlapping_sboxes, geost([], [sbox(1, [0], [2]), sbox(1, [1], [2])]),
    consistency_error(sbox(1, [0], [2], []), sbox(1, [1], [2], []), 'overlapping sboxes')).
err(2, no_sboxes, geost([object(1, 1, [0])], []), domain_error(non_empty_list, [])).
err(1, objects_not_a_list, geost(foo, [sbox(1, [0], [1])]), type_error(list, foo)).
err(1, object_bad_term, geost([foo], [sbox(1, [0], [1])]), domain_error(geost_object, foo)).
err(1, oid_not_integer, geost([object(a, 1, [0])], [sbox(1, [0], [1])]), type_error(integer, a)).
err(1, oid_duplicate, geost([object(1, 1, [0]), object(2, 1, [3]), object(1, 1, [6])], [sbox(1, [0], [1])]),
    domain_error(distinct_object_ids, 1)).
err(1, sid_var_not_integer, geost([object(1, a, [0])], [sbox(1, [0], [1])]), type_error(integer, a)).
err(1, origin_length, geost([object(1, 1, [0, 0])], [sbox(1, [0], [1])]), domain_error(geost_object, object(1, 1, [0, 0]))).
err(1, origin_unbounded, geost([object(1, 1, [_])], [sbox(1, [0], [1])]), instantiation_error).
err(1, origin_not_integer, geost([object(1, 1, [a])], [sbox(1, [0], [1])]), type_error(integer, a)).
err(1, origin_too_large, geost([object(1, 1, [268435456])], [sbox(1, [0], [1])]), representation_error(max_fd_integer)).
err(1, object_attrs, geost([object(1, 1, [0], foo)], [sbox(1, [0], [1])]), type_error(list, foo)).

% Each error names the user's goal (geost/2, /3 or /4) and the argument.
test(front_end_errors) :-
        \+ ( err(ArgNo, Name, Goal, Formal),
             \+ catch(( call(Goal), fail ), error(F, context(G, A)), ( variant(F, Formal), variant(G, Goal), A == ArgNo )),
             write(error_case_differs(Name)), nl ).

% A k beyond 256 is refused.
test(too_many_dimensions) :-
        length(T, 257), zeros(T),
        catch(( geost([], [sbox(1, T, T)]), fail ), error(domain_error(geost_sbox, _), _), true).

zeros([]).
zeros([0|Zs]) :- zeros(Zs).

% Rules (clpfd_geost_rules.pl has their language): a term that is no
% construct of the language and no definition is an existence error of a
% macro; [] is geost/3.
test(rules_not_yet_available) :-
        catch(( geost([], [sbox(1, [0], [1])], [], [foo]), fail ),
              error(existence_error(macro, _), _), true),
        X in 0..5,
        geost([object(1, 1, [X]), object(2, 1, [0])], [sbox(1, [0], [2])], [], []),
        fd_dom(X, 2..5).

% geost/2 and /3 are geost/4 with [] for what is missing; identical sboxes
% count once; options apply left to right (the later boolean wins, every
% lex/1 adds a chain).
test(arities_and_option_order) :-
        X in 0..5, geost([object(1, 1, [X]), object(2, 1, [0])], [sbox(1, [0], [2]), sbox(1, [0], [2])]),
        fd_dom(X, 2..5),
        geost([object(1, 1, [0]), object(2, 1, [1])], [sbox(1, [0], [2])], [overlap(false), overlap(true)]),
        \+ geost([object(1, 1, [0]), object(2, 1, [1])], [sbox(1, [0], [2])], [overlap(true), overlap(false)]),
        A in 2..3, B in 0..3, C in 0..3,
        geost([object(1, 1, [A]), object(2, 1, [B]), object(3, 1, [C])], [sbox(1, [0], [1])], [lex([1, 2]), lex([3])]),
        fd_dom(B, 2..3), fd_dom(C, 0..3),
        B1 in 0..3, geost([object(1, 1, [2]), object(2, 1, [B1])], [sbox(1, [0], [1])], [lex([2]), lex([1])]),
        fd_dom(B1, (0..1)\/{3}).

% Options that this version accepts without effect leave the domains as
% they are without them.
test(options_without_effect) :-
        Opts = [disjunctive(true), cumulative(true), polymorphism(true), parconflict(true), visavis_init(true),
                visavis(true), corners(true), dynamic_programming(true), longest_hole(all, 5), visavis_floating(true),
                pallet_loading(true), fixall(0, [object(_, min(1), [max(3), min(2)])]), dist(1, 2, #>=(1)),
                dist(2, 1, #=<(4)), task_intervals(false)],
        Sb = [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2])],
        X in 0..4, Y in 0..2, geost([object(1, 1, [X, Y]), object(2, 2, [1, 0])], Sb, Opts),
        P in 0..4, Q in 0..2, geost([object(1, 1, [P, Q]), object(2, 2, [1, 0])], Sb),
        fd_dom(X, DX), fd_dom(P, DX), fd_dom(Y, DY), fd_dom(Q, DY),
        % A dist/3 on an id of no object fails.
        \+ geost([object(1, 1, [0, 0])], Sb, [dist(1, 7, #>=(0))]).

% ---- Regression cases of the faults fixed ----

test(fixed_faults) :-
        % geost([], Sboxes) and objects whose shapes cover nothing: the
        % empty placement space is no failure.
        geost([], [sbox(1, [0, 0], [1, 1])]),
        geost([], []), geost([], [], [volume(V00)]), V00 == 0,
        geost([], [sbox(1, [0], [2])], [volume(V01), lex([1, 2])]), V01 == 0,
        geost([object(1, 1, [0]), object(2, 1, [0])], [sbox(1, [0], [0])]),
        X in 0..3, geost([object(1, 1, [X, 0])], [sbox(1, [0, 0], [0, 5])], [volume(V0)]), V0 == 0,
        % All objects ground and apart: entailed at the posting.
        geost([object(1, 1, [0]), object(2, 1, [2])], [sbox(1, [0], [2])]),
        % overlap(true) keeps the volume: V is the sum of both volumes.
        geost([object(1, 1, [0]), object(2, 1, [0])], [sbox(1, [0], [3])], [overlap(true), volume(V1)]), V1 == 6,
        % A volume beyond 2^31 cells: the room bound is skipped, V keeps its
        % link to the shape's volume (here too large for V's domain: fails).
        \+ geost([object(1, 1, [0, 0, 0])], [sbox(1, [0, 0, 0], [65536, 65536, 2])], [volume(_)]),
        geost([object(1, 1, [0, 0])], [sbox(1, [0, 0], [16383, 16384])], [volume(V2)]), V2 == 268419072,
        % A bounding box of 2^31 cells or more (the overflow of the room):
        % the objects are still kept apart.
        A in 0..1,
        geost([object(1, 1, [A, 0, 0]), object(2, 2, [0, 0, 0])],
              [sbox(1, [0, 0, 0], [1, 65536, 65536]), sbox(2, [0, 0, 0], [1, 1, 1])], [volume(V3)]),
        A == 1, V3 == 4294967297 -> fail ; true.
