% geost's forbidden regions (module clpfd): what the compulsory parts of
% the objects, the bounds of the placement space and the lexicographic
% chains forbid.
%
% Worked cases after posting (a table of the domains, or failure): the
% part common to every candidate shape of an object forbids its cells to
% the others, also when another sbox of a shape comes first in the sbox
% order; two shapes side by side forbid the places across their seam,
% shapes far apart forbid nothing; an object with several shapes is not
% blocked by its own compulsory part; sboxes of length 0 forbid nothing
% and need no room; bounding_box(Lower, Upper) cuts the origins, an sbox
% of length 0 aside; a lexicographic chain; the same near 2^28.  Small
% instances whose objects have several shapes, labeled against a brute
% force written here, and posting keeps every solution.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').

% ---- Worked cases ----

% case(Name, Vars, Goal): Vars after Goal.
case(common_part, [S, X, Y],
     ( S in 1..2, X in 0..3, Y in 0..3, X #= 0,
       geost([object(1, S, [0, 0]), object(2, 3, [X, Y])],
             [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [2, 2]), sbox(2, [2, 0], [1, 1]), sbox(3, [0, 0], [1, 1])]) )).
% The second shape's first sbox lies elsewhere: its common part is found
% all the same.
case(common_part_after_another_sbox, [S, X, Y],
     ( S in 1..2, X in 0..3, Y in 0..3, X #= 0,
       geost([object(1, S, [0, 0]), object(2, 3, [X, Y])],
             [sbox(1, [0, 0], [2, 2]), sbox(2, [-5, -5], [2, 2]), sbox(2, [0, 0], [2, 2]), sbox(3, [0, 0], [1, 1])]) )).
% A bar of 3 that meets both 0..1 and 2..3 overlaps the object whatever
% its shape: X in 0..1 is forbidden.
case(seam_between_shapes, [S, X],
     ( S in 1..2, X in -5..10,
       geost([object(1, S, [0]), object(2, 3, [X])], [sbox(1, [0], [2]), sbox(2, [2], [2]), sbox(3, [0], [3])]) )).
case(shapes_apart, [S, X],
     ( S in 1..2, X in -5..10,
       geost([object(1, S, [0]), object(2, 3, [X])], [sbox(1, [0], [2]), sbox(2, [5], [2]), sbox(3, [0], [3])]) )).
case(not_blocked_by_itself, [S, X],
     ( S in 1..2, X in 0..1, geost([object(1, S, [X])], [sbox(1, [0], [3]), sbox(2, [0], [3])]) )).
case(not_blocked_by_itself_2d, [S, X, Y],
     ( S in 1..2, X in 0..1, Y in 0..1,
       geost([object(1, S, [X, Y])], [sbox(1, [0, 0], [3, 3]), sbox(2, [0, 0], [3, 3]), sbox(2, [3, 0], [1, 1])]) )).
case(zero_length_source, [X],
     ( X in 0..5, geost([object(1, 1, [2]), object(2, 2, [X])], [sbox(1, [0], [0]), sbox(2, [0], [1])]) )).
case(zero_height_sbox_2d, [X, Y],
     ( X in 0..5, Y in 0..0,
       geost([object(1, 1, [2, 0]), object(2, 2, [X, Y])],
             [sbox(1, [0, 0], [3, 0]), sbox(1, [0, 1], [1, 1]), sbox(2, [0, 0], [1, 1])]) )).
case(zero_length_target, [X],
     ( X in 0..5, geost([object(1, 1, [0]), object(2, 2, [X])], [sbox(1, [0], [6]), sbox(2, [0], [0])]) )).
case(bounding_box_cuts, [X, Y],
     ( X in -5..5, Y in -5..5,
       geost([object(1, 1, [X, Y])], [sbox(1, [-9, -9], [0, 5]), sbox(1, [1, 0], [2, 1])],
             [bounding_box([-2, -20], [6, 1])]) )).
case(bounding_box_variables, [X, L, U],
     ( X in 0..9, L in 3..5, U in 0..8,
       geost([object(1, 1, [X])], [sbox(1, [1], [2])], [bounding_box([L], [U])]) )).
case(lex_chain, [X1, Y1, X2, Y2],
     ( X1 in 0..3, Y1 in 0..3, X2 in 0..3, Y2 in 0..3,
       geost([object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2])], [sbox(1, [0, 0], [1, 1])], [lex([1, 2])]), X2 #= 0 )).
case(far_common_part, [S, X],
     ( S in 1..2, X in 268435440..268435454,
       geost([object(1, S, [268435450]), object(2, 3, [X])],
             [sbox(1, [0], [3]), sbox(2, [-268435455], [1]), sbox(2, [0], [3]), sbox(3, [0], [1])]) )).
case(far_offsets_polymorphic, [S, X],
     ( S in 1..2, X in -10..10,
       geost([object(1, S, [-268435455]), object(2, 3, [X])],
             [sbox(1, [268435455], [2]), sbox(2, [268435453], [4]), sbox(3, [0], [1])]) )).

expect(geost_region_worked_cases, Name-R,
       ( case(Name, Vs, Goal), ( call(Goal) -> doms(Vs, R) ; R = fails ) ),
       [common_part-[1..2, 0, 2..3],
        common_part_after_another_sbox-[1..2, 0, 2..3],
        seam_between_shapes-[1..2, (-5.. -1)\/(2..10)],
        shapes_apart-[1..2, -5..10],
        not_blocked_by_itself-[1..2, 0..1],
        not_blocked_by_itself_2d-[1..2, 0..1, 0..1],
        zero_length_source-[0..5],
        zero_height_sbox_2d-[0..5, 0],
        zero_length_target-[0..5],
        bounding_box_cuts-[-3..3, -5..0],
        bounding_box_variables-[2..5, 3..5, 5..8],
        lex_chain-[0, 0..3, 0, 0..3],
        far_common_part-[1..2, (268435440..268435449)\/(268435453..268435454)],
        far_offsets_polymorphic-[1..2, (-10.. -1)\/(2..10)]]).

% ---- Small instances against a brute force ----

% small(Name, Objects, Sboxes, Domains): Domains for the variables of
% objects_vars/2 (shape, then origins, per object).
small(common_parts_1d, [object(1, _, [_]), object(2, _, [_]), object(3, 4, [_])],
      [sbox(1, [0], [2]), sbox(2, [0], [1]), sbox(2, [1], [2]), sbox(3, [-1], [3]), sbox(4, [0], [1])],
      [1..3, 0..2, 1..2, 1..4, 4, 0..5]).
small(common_parts_2d, [object(1, _, [_, _]), object(2, _, [_, _]), object(3, 4, [_, _])],
      [sbox(1, [0, 0], [2, 2]), sbox(2, [0, 0], [2, 1]), sbox(2, [0, 1], [1, 1]), sbox(3, [0, 0], [1, 2]),
       sbox(3, [1, 1], [1, 1]), sbox(4, [0, 0], [1, 1])],
      [1..3, 0..1, 0..1, 2..3, 1..2, 0..2, 4, 0..3, 0..2]).
small(seams_2d, [object(1, _, [1, 1]), object(2, 3, [_, _]), object(3, 3, [_, _])],
      [sbox(1, [0, 0], [1, 2]), sbox(2, [1, 0], [1, 2]), sbox(3, [0, 0], [2, 1])],
      [1..2, 1, 1, 3, 0..2, 0..3, 3, 0..2, 0..3]).
small(zero_lengths, [object(1, _, [_, _]), object(2, _, [_, _])],
      [sbox(1, [0, 0], [2, 0]), sbox(2, [0, 0], [2, 1]), sbox(3, [0, 0], [1, 1]), sbox(3, [1, 0], [0, 3])],
      [1..3, 0..2, 0..1, 2..3, 0..2, 0..1]).
small(lex_and_box, [object(1, 1, [_, _]), object(2, _, [_, _]), object(3, 1, [_, _])],
      [sbox(1, [0, 0], [1, 1]), sbox(2, [0, 0], [2, 1]), sbox(2, [0, 1], [1, 1])],
      [1, 0..2, 0..2, 1..2, 0..2, 0..2, 1, 0..2, 0..2]).

options(lex_and_box, [lex([1, 3]), bounding_box([0, 0], [3, 3])]) :- !.
options(_, []).

test(small_instances_against_brute_force) :-
        \+ ( small(Name, Objects0, Sboxes, Doms), options(Name, Opts),
             copy_term(Objects0, Objects), objects_vars(Objects, Vs), ins(Vs, Doms),
             findall(Vs, ( label_plain(Vs), solution(Objects, Sboxes, Opts) ), Expected0),
             msort(Expected0, Expected),
             mem(Lab, [[leftmost, up], [ff, down]]),
             findall(Vs2, ( copy_term(Objects0, Objects2), objects_vars(Objects2, Vs2), ins(Vs2, Doms),
                            geost(Objects2, Sboxes, Opts), labeling(Lab, Vs2) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             length(Found, NF), length(Expected, NE),
             write(small_instance_differs(Name, Lab, found(NF), expected(NE))), nl ).

test(posting_keeps_every_solution) :-
        \+ ( small(Name, Objects0, Sboxes, Doms), options(Name, Opts),
             copy_term(Objects0, Objects), objects_vars(Objects, Vs), ins(Vs, Doms),
             findall(Vs, ( label_plain(Vs), solution(Objects, Sboxes, Opts) ), Sols),
             copy_term(Objects0, Objects2), objects_vars(Objects2, Vs2), ins(Vs2, Doms),
             ( geost(Objects2, Sboxes, Opts) -> true ; Vs2 = none ),
             mem(Sol, Sols),
             \+ Vs2 = Sol,
             write(solution_lost(Name, Sol, Vs2)), nl ).

% ---- The brute force ----

objects_vars([], []).
objects_vars([object(_, S, X)|Os], [S|Vs]) :- append_(X, Vs1, Vs), objects_vars(Os, Vs1).

label_plain([]).
label_plain([V|Vs]) :- ( integer(V) -> true ; fd_set(V, S), fdset_to_list(S, L), mem(V, L) ), label_plain(Vs).

% The cells of a ground object: one Cell list per covered cell.
cells(object(_, S, X), Sboxes, Cells) :-
        findall(C, ( mem(sbox(S, T, L), Sboxes), box_cell(X, T, L, C) ), Cells).

box_cell([], [], [], []).
box_cell([X|Xs], [T|Ts], [L|Ls], [C|Cs]) :-
        L > 0, H is X + T + L - 1, Lo is X + T, count_up(Lo, H, C), box_cell(Xs, Ts, Ls, Cs).

solution(Objects, Sboxes, Opts) :-
        findall(Cs, ( mem(O, Objects), cells(O, Sboxes, Cs) ), Css),
        disjoint_all(Css),
        \+ ( mem(lex(Ids), Opts), \+ lex_ok(Ids, Objects) ),
        \+ ( mem(bounding_box(Lo, Up), Opts), mem(O, Objects), O = object(_, S, X),
             mem(sbox(S, T, L), Sboxes), \+ zero_length(L), \+ inside(X, T, L, Lo, Up) ).

zero_length(L) :- mem(0, L).

inside([], [], [], [], []).
inside([X|Xs], [T|Ts], [L|Ls], [Lo|Los], [Up|Ups]) :-
        X + T >= Lo, X + T + L =< Up, inside(Xs, Ts, Ls, Los, Ups).

disjoint_all([]).
disjoint_all([Cs|Css]) :- \+ ( mem(Ds, Css), mem(C, Cs), mem(C, Ds) ), disjoint_all(Css).

lex_ok([_], _) :- !.
lex_ok([A, B|Ids], Objects) :-
        mem(object(A, _, XA), Objects), mem(object(B, _, XB), Objects), !,
        XA @=< XB, lex_ok([B|Ids], Objects).
