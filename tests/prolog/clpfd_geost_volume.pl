% geost/3's volume reasoning and task intervals (module clpfd).
%
% Worked cases after posting (a table of the domains, or failure): V
% between the least and greatest totals of the shapes (fixed shapes,
% several shapes, the volume of the ground objects), shapes removed
% because V cannot reach or cannot hold them, the room of the targets'
% bounding box bounding V (and not with overlap(true)), rooms and shapes
% of 2^31 cells or more (no false failure, V exact, no overflow error when
% the room passes the small integers), the room check after ground
% objects left the targets with an object fixed in one dimension only;
% task_intervals(true) pruning what the sweep alone leaves.  Small
% instances with volume/1 and with task_intervals(true) labeled in several
% orders against a brute force written here, also after labeling part of
% the variables first.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

% ---- A brute force ----

% solution(+Vs, +Objects, +Sboxes, +Options): the variables Vs take values
% of their domains (nothing posted) so that no two objects overlap
% (unless overlap(true)) and V of volume(V) is the total volume of the
% objects' shapes.
solution(Vs, Objects, Sboxes, Options) :-
        (   mem(volume(V), Options) -> without(Vs, V, Ws) ; Ws = Vs ),
        label_plain(Ws),
        (   mem(overlap(true), Options) -> true ; apart(Objects, Sboxes) ),
        (   mem(volume(V), Options) -> total_volume(Objects, Sboxes, 0, V0), V = V0 ; true ).

% without(+Vs, +V, -Ws): Vs without the variable V (V takes the total
% instead of being labeled).
without([], _, []).
without([X|Xs], V, Ws) :- ( X == V -> Ws = Ws1 ; Ws = [X|Ws1] ), without(Xs, V, Ws1).

label_plain([]).
label_plain([V|Vs]) :- ( integer(V) -> true ; fd_set(V, S), fdset_to_list(S, L), mem(V, L) ), label_plain(Vs).

% The boxes of an object at its place, b(Start, End) per dimension (End
% exclusive), boxes of length 0 left out.
placed(object(_, S, X), Sboxes, Boxes) :-
        findall(B, ( mem(sbox(S, T, L), Sboxes), \+ mem(0, L), place(X, T, L, B) ), Boxes).

place([], [], [], []).
place([X|Xs], [T|Ts], [L|Ls], [A-E|Bs]) :- A is X + T, E is A + L, place(Xs, Ts, Ls, Bs).

apart(Objects, Sboxes) :-
        \+ ( append_(_, [O1|Rest], Objects), mem(O2, Rest),
             placed(O1, Sboxes, B1s), placed(O2, Sboxes, B2s),
             mem(B1, B1s), mem(B2, B2s), meet(B1, B2) ).

meet([], []).
meet([A1-E1|B1], [A2-E2|B2]) :- A1 < E2, A2 < E1, meet(B1, B2).

total_volume([], _, V, V).
total_volume([object(_, S, _)|Os], Sboxes, V0, V) :-
        findall(C, ( mem(sbox(S, _, L), Sboxes), product(L, 1, C) ), Cs),
        sum_(Cs, V0, V1),
        total_volume(Os, Sboxes, V1, V).

product([], P, P).
product([X|Xs], P0, P) :- P1 is P0 * X, product(Xs, P1, P).

sum_([], S, S).
sum_([X|Xs], S0, S) :- S1 is S0 + X, sum_(Xs, S1, S).

% The variables of the objects (shape, then origins), then V.
inst_vars(Objects, Options, Vs) :-
        objects_vars(Objects, Vs0),
        (   mem(volume(V), Options) -> append_(Vs0, [V], Vs1) ; Vs1 = Vs0 ),
        term_variables(Vs1, Vs).

objects_vars([], []).
objects_vars([object(_, S, X)|Os], [S|Vs]) :- append_(X, Vs1, Vs), objects_vars(Os, Vs1).

% ---- Worked cases: the domains after posting ----

% Shapes used below (1-D): 1 of length 1, 2 of length 3, 3 of length 5.
line_shapes([sbox(1, [0], [1]), sbox(2, [0], [3]), sbox(3, [0], [5])]).

% case(Name, Objects, Sboxes, Options, Pre); the result lists the
% objects' variables, then V.
case(fixed_shapes, [object(1, 1, [X]), object(2, 2, [Y])], Sb, [volume(V)], (line_shapes(Sb), X in 0..20, Y in 0..20)).
case(fixed_and_ground, [object(1, 3, [0]), object(2, 2, [Y])], Sb, [volume(V)], (line_shapes(Sb), Y in 5..20)).
case(several_shapes, [object(1, S, [X]), object(2, 1, [Y])], Sb, [volume(V)],
     (line_shapes(Sb), S in 1..3, X in 0..20, Y in 0..20)).
% F: V.max leaves room for no more than the least shapes plus 1.
case(v_too_small_for_big_shapes, [object(1, S, [X]), object(2, 1, [Y])], Sb, [volume(V)],
     (line_shapes(Sb), S in 1..3, X in 0..20, Y in 0..20, V in 0..3)).
% E: V.min cannot be reached with the small shapes.
case(v_too_large_for_small_shapes, [object(1, S, [X]), object(2, 1, [Y])], Sb, [volume(V)],
     (line_shapes(Sb), S in 1..3, X in 0..20, Y in 0..20, V in 5..6)).
case(v_between_shape_volumes, [object(1, S, [X])], Sb, [volume(V)], (line_shapes(Sb), S in 1..3, X in 0..20, V in 2..4)).
case(v_beyond_every_total, [object(1, S, [X])], Sb, [volume(V)], (line_shapes(Sb), S in 1..3, X in 0..20, V in 6..9)).
% Equal volumes: neither is removed.
case(equal_volumes_kept, [object(1, S, [X, 0])], [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2])], [volume(V)],
     (S in 1..2, X in 0..3)).
% The room: the targets reach 0..4 (5 cells); shape 2 (4 cells) and the
% other object (2 cells) do not fit in it together.  The sweep sees no
% compulsory part of the object with two shapes.
case(room_removes_shape, [object(1, S, [X]), object(2, 4, [Y])],
     [sbox(1, [0], [1]), sbox(2, [0], [4]), sbox(4, [0], [2])], [volume(V)], (S in 1..2, X in 0..1, Y in 0..3)).
case(room_not_with_overlap, [object(1, S, [X]), object(2, 4, [Y])],
     [sbox(1, [0], [1]), sbox(2, [0], [4]), sbox(4, [0], [2])], [volume(V), overlap(true)],
     (S in 1..2, X in 0..1, Y in 0..3)).
% overlap(true): V is the sum of the volumes, beyond the room.
case(overlap_sums_volumes, [object(1, 2, [X]), object(2, 2, [Y])], Sb, [volume(V), overlap(true)],
     (line_shapes(Sb), X in 0..1, Y in 0..1)).
% Two shapes of one object, one of 2^33 cells: removed by V (at most
% 2^28 - 1), in a room of far more than 2^31 cells (the room bound is not
% applied; V is the exact total of the rest).
case(huge_shape_removed_in_huge_room, [object(1, S, [0, 0, 0]), object(2, 3, [X, Y, Z])],
     [sbox(1, [0, 0, 0], [1, 1, 1]), sbox(2, [0, 0, 0], [65536, 65536, 2]), sbox(3, [0, 0, 0], [2, 1, 1])],
     [volume(V)], (S in 1..2, X in 1..100000, Y in 0..100000, Z in 0..1000)).
% A shape of 2^31 + 2^16 cells only: V cannot be that large.
case(only_huge_shape, [object(1, 1, [0, 0])], [sbox(1, [0, 0], [32769, 65536])], [volume(_)], true).
% A room of 4 * 10^8 cells (beyond the small integers, below 2^31): the
% room bound saturates instead of raising an overflow error.
case(room_beyond_small_integers, [object(1, 1, [X, Y]), object(2, 1, [0, 0])], [sbox(1, [0, 0], [1, 1])], [volume(V)],
     (X in 0..19999, Y in 0..19999)).
% After the ground object left the targets: the objects fixed in x but
% not in y count, in the room check of x, only the part they must put
% into the box of the free object (none here), not their part at y = 0.
case(room_check_with_object_fixed_in_one_dimension,
     [object(1, 1, [X, 0]), object(2, 2, [2, Y2]), object(3, 2, [0, Y3]), object(4, 2, [9, 9])],
     [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 1])], [volume(V)], (X in 0..1, Y2 in 0..5, Y3 in 0..5)).
% task_intervals(true): A and B fill 0..3 wherever they go, so C is at 4.
case(task_intervals_fill, [object(1, 2, [X]), object(2, 2, [Y]), object(3, 1, [Z])],
     [sbox(1, [0], [1]), sbox(2, [0], [2])], [task_intervals(true)], (X in 0..2, Y in 0..2, Z in 0..4)).
case(sweep_alone_leaves_it, [object(1, 2, [X]), object(2, 2, [Y]), object(3, 1, [Z])],
     [sbox(1, [0], [1]), sbox(2, [0], [2])], [], (X in 0..2, Y in 0..2, Z in 0..4)).
% The same in two dimensions: two 2x2 squares fill the strip 0..3 x 0..1
% wherever they go; a unit square goes beside it, and two unit squares in
% row 0 cannot both do so.
case(task_intervals_2d_fill, [object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 2, [X3, Y3])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [1, 1])], [task_intervals(true)],
     (X1 in 0..2, X2 in 0..2, X3 in 0..4, Y3 in 0..1)).
case(sweep_alone_leaves_it_2d, [object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 2, [X3, Y3])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [1, 1])], [],
     (X1 in 0..2, X2 in 0..2, X3 in 0..4, Y3 in 0..1)).
case(task_intervals_2d_two_units,
     [object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 2, [X3, 0]), object(4, 2, [X4, 0])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [1, 1])], [task_intervals(true)],
     (X1 in 0..2, X2 in 0..2, X3 in 0..4, X4 in 0..4)).
case(sweep_alone_two_units,
     [object(1, 1, [X1, 0]), object(2, 1, [X2, 0]), object(3, 2, [X3, 0]), object(4, 2, [X4, 0])],
     [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [1, 1])], [],
     (X1 in 0..2, X2 in 0..2, X3 in 0..4, X4 in 0..4)).

expect(geost_volume_worked_cases, Name-R,
       ( case(Name, Objects, Sboxes, Options, Pre), call(Pre), inst_vars(Objects, Options, Vs),
         ( geost(Objects, Sboxes, Options) -> doms(Vs, R) ; R = fails ) ),
       [fixed_shapes-[0..20, 0..20, 4],
        fixed_and_ground-[5..20, 8],
        several_shapes-[1..3, 0..20, 0..20, 2..6],
        v_too_small_for_big_shapes-[1, 0..20, 0..20, 2],
        v_too_large_for_small_shapes-[3, 0..20, 0..20, 6],
        v_between_shape_volumes-[2, 0..20, 3],
        v_beyond_every_total-fails,
        equal_volumes_kept-[1..2, 0..3, 2],
        room_removes_shape-[1, 0..1, 1..3, 3],
        room_not_with_overlap-[1..2, 0..1, 0..3, 3..6],
        overlap_sums_volumes-[0..1, 0..1, 6],
        huge_shape_removed_in_huge_room-[1, 1..100000, 0..100000, 0..1000, 3],
        only_huge_shape-fails,
        room_beyond_small_integers-[0..19999, 0..19999, 2],
        room_check_with_object_fixed_in_one_dimension-[0..1, 0..5, 0..5, 5],
        task_intervals_fill-[{0}\/{2}, {0}\/{2}, 4],
        sweep_alone_leaves_it-[{0}\/{2}, {0}\/{2}, 0..4],
        task_intervals_2d_fill-[{0}\/{2}, {0}\/{2}, 4, 0..1],
        sweep_alone_leaves_it_2d-[{0}\/{2}, {0}\/{2}, 0..4, 0..1],
        task_intervals_2d_two_units-fails,
        sweep_alone_two_units-[{0}\/{2}, {0}\/{2}, 0..4, 0..4]]).

% ---- Small instances labeled against the brute force ----

% small(Name, Objects, Sboxes, Options, Pre): every variable without a
% domain from Pre takes 0..3.
small(volume_shapes_1d, [object(1, S1, [_]), object(2, S2, [_]), object(3, 1, [_])],
      [sbox(1, [0], [1]), sbox(2, [0], [2]), sbox(3, [0], [3])], [volume(V)],
      (S1 in 1..3, S2 in 2..3, V in 0..9)).
small(volume_shapes_2d, [object(1, S1, [_, _]), object(2, S2, [_, 0])],
      [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 1]), sbox(2, [0, 1], [1, 1]), sbox(3, [0, 0], [3, 2])],
      [volume(V)], (S1 in 1..3, S2 in 1..3, V in 2..8)).
small(volume_with_overlap, [object(1, S1, [_]), object(2, S2, [_])], [sbox(1, [0], [2]), sbox(2, [0], [4])],
      [volume(V), overlap(true)], (S1 in 1..2, S2 in 1..2, V in 0..7)).
small(task_intervals_1d, [object(1, 2, [_]), object(2, 2, [_]), object(3, 1, [_]), object(4, 1, [_])],
      [sbox(1, [0], [1]), sbox(2, [0], [2])], [task_intervals(true)], true).
small(task_intervals_2d, [object(1, 1, [_, _]), object(2, 2, [_, _]), object(3, 3, [_, 0])],
      [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [1, 2]), sbox(2, [1, 1], [1, 1]), sbox(3, [0, 0], [2, 1])],
      [task_intervals(true)], true).
small(task_intervals_shapes, [object(1, S1, [_, _]), object(2, 1, [_, _]), object(3, 2, [_, _])],
      [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [1, 2]), sbox(3, [0, 0], [3, 1])],
      [task_intervals(true), volume(V)], (S1 in 1..3, V in 0..12)).
small(task_intervals_holes, [object(1, 1, [A, B]), object(2, 1, [C, _]), object(3, 2, [_, D])],
      [sbox(1, [0, 0], [2, 1]), sbox(2, [0, -1], [1, 2])], [task_intervals(true)],
      (A in {0, 2, 3}, B in {0, 2}, C in {0, 1, 3}, D in 1..3)).

small_domains([]).
small_domains([V|Vs]) :- ( var(V), \+ fd_var(V) -> V in 0..3 ; true ), small_domains(Vs).

% A fresh copy of a small instance with its domains; Vs its variables.
small_copy(Name, Objects, Sboxes, Options, Vs) :-
        small(Name, Objects0, Sboxes, Options0, Pre0),
        copy_term(Objects0-Options0-Pre0, Objects-Options-Pre), call(Pre),
        inst_vars(Objects, Options, Vs), small_domains(Vs).

test(small_instances_against_brute_force) :-
        \+ ( small(Name, _, _, _, _),
             small_copy(Name, Objects, Sboxes, Options, Vs),
             findall(Vs, solution(Vs, Objects, Sboxes, Options), Expected0), msort(Expected0, Expected),
             mem(Lab, [[leftmost, up], [ff, down], [ffc, up], [leftmost, down]]),
             findall(Vs2, ( small_copy(Name, Objects2, Sboxes2, Options2, Vs2),
                            geost(Objects2, Sboxes2, Options2), labeling(Lab, Vs2) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             length(Found, NF), length(Expected, NE),
             write(small_instance_differs(Name, Lab, found(NF), expected(NE))), nl ).

% Soundness part way: after posting and fixing one variable to each of
% its values, every value some remaining solution uses is still in its
% domain.
test(small_instances_sound_after_a_choice) :-
        \+ ( small(Name, _, _, _, _),
             small_copy(Name, Objects, Sboxes, Options, Vs),
             findall(Vs, solution(Vs, Objects, Sboxes, Options), Sols),
             small_copy(Name, Objects2, Sboxes2, Options2, Vs2),
             geost(Objects2, Sboxes2, Options2),
             nth(I, [1, 2, 3], I), nth(I, Vs2, X), \+ integer(X),
             fd_set(X, SX), fdset_to_list(SX, Xs), mem(Val, Xs),
             X = Val,
             mem(Sol, Sols), nth(I, Sol, Val),
             \+ within_domains(Sol, Vs2),
             write(value_lost(Name, I = Val, Sol)), nl ).

within_domains([], []).
within_domains([S|Ss], [V|Vs]) :- ( integer(V) -> S =:= V ; fd_set(V, Set), fdset_to_list(Set, L), mem(S, L) ),
        within_domains(Ss, Vs).
