% The rule language of geost/4 and its compiler (module clpfd).
%
% The compiler is run on small rules and its procedures are executed here
% by a model of the native rule machine (floor and ceiling division,
% choices, regions), so the code is checked without the native sweep: every region
% a procedure reports for a point must contain the point and hold only
% points that break the rules whatever the other objects do (a brute
% force over their domains).  Then: constant forbidden intervals become
% domain restrictions at posting, rules true everywhere give no
% procedure, unsatisfiable rules fail, the cardinality cases, and the
% errors of the rule language (a table).

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').
:- include('shared/fd_test_terms.pl').

% ---- A model of the rule machine ----

% fires(+Proc, +Ctx, -Region): the procedure runs to its end at the point
% of Ctx and reports Region (a list of Lo-Hi per dimension).
% Ctx = ctx(Point, Bounds, Shapes, Own): Bounds per object the list of
% Min-Max of its origin, Shapes per object its candidate shapes (lists of
% sbox(T, L)), Own the current shape of the object filtered, I its number.
fires(proc(I, Dest, Nreg, _, Ncode, _, Code, _), Ctx0, Region) :-
        Ctx0 = ctx(P, B, S, Own),
        Ctx = ctx(I, P, B, S, Own),
        C =.. [c|Code],
        length(Regs0, Nreg),
        Regs0 = [-2147483647, 2147483647|_],
        once(exec(0, C, Ncode, Regs0, Ctx, Regs)),
        nth0_(Dest, Regs, Region).

nth0_(N, L, X) :- N1 is N + 1, nth(N1, L, X).

set0(0, [_|Xs], V, [V|Xs]) :- !.
set0(N, [X|Xs], V, [X|Ys]) :- N1 is N - 1, set0(N1, Xs, V, Ys).

w(C, PC, W) :- A is PC + 1, arg(A, C, W).

% Division rounding towards minus infinity (13) and plus infinity (14),
% for every sign.
fdiv(A, C, Q) :- Q is A div C.
cdiv(A, C, Q) :- B is -A, fdiv(B, C, Q0), Q is -Q0.

exec(PC, _, Ncode, Regs, _, Regs) :- PC >= Ncode, !.
exec(PC, C, Ncode, R0, Ctx, R) :-
        w(C, PC, Op),
        step(Op, PC, C, R0, Ctx, R1, PC1),
        exec(PC1, C, Ncode, R1, Ctx, R).

reg(C, R, PC, K, V) :- A is PC + K, w(C, A, X), nth0_(X, R, V).
word(C, PC, K, V) :- A is PC + K, w(C, A, V).

put(C, PC, R0, V, R) :- word(C, PC, 1, D), set0(D, R0, V, R).

obj_box(ctx(_, _, B, _, _), O, Box) :- nth0_(O, B, Box).
own_box(Ctx, Box) :- Ctx = ctx(I, _, _, _, _), obj_box(Ctx, I, Box).

step(0, PC, C, R0, _, R, PC1) :- word(C, PC, 2, V), put(C, PC, R0, V, R), PC1 is PC + 3.
step(1, PC, C, R0, Ctx, R, PC1) :-
        word(C, PC, 2, O), word(C, PC, 3, J), obj_box(Ctx, O, Box), nth0_(J, Box, V-_),
        put(C, PC, R0, V, R), PC1 is PC + 4.
step(2, PC, C, R0, Ctx, R, PC1) :-
        word(C, PC, 2, O), word(C, PC, 3, J), obj_box(Ctx, O, Box), nth0_(J, Box, _-V),
        put(C, PC, R0, V, R), PC1 is PC + 4.
step(3, PC, C, R0, ctx(_, P, _, _, _), R, PC1) :-
        word(C, PC, 2, J), nth0_(J, P, V), put(C, PC, R0, V, R), PC1 is PC + 3.
step(Op, PC, C, R0, Ctx, R, PC1) :-
        ( Op =:= 4 ; Op =:= 5 ; Op =:= 7 ; Op =:= 8 ), !,
        word(C, PC, 2, O), word(C, PC, 3, A), word(C, PC, 4, J),
        Ctx = ctx(_, _, _, Shapes, _), nth0_(O, Shapes, Cands),
        findall(V, ( mem(Sh, Cands), nth0_(A, Sh, Sb), sbox_val(Op, Sb, J, V) ), Vs),
        (   ( Op =:= 4 ; Op =:= 7 ) -> min_of(Vs, 2147483647, V1) ; max_of(Vs, -2147483647, V1) ),
        put(C, PC, R0, V1, R), PC1 is PC + 5.
step(Op, PC, C, R0, ctx(_, _, _, _, Own), R, PC1) :-
        ( Op =:= 6 ; Op =:= 9 ), !,
        word(C, PC, 2, A), word(C, PC, 3, J), nth0_(A, Own, Sb), sbox_val(Op, Sb, J, V),
        put(C, PC, R0, V, R), PC1 is PC + 4.
step(10, PC, C, R0, _, R, PC1) :- reg(C, R0, PC, 2, A), reg(C, R0, PC, 3, B), V is A + B, put(C, PC, R0, V, R), PC1 is PC + 4.
step(11, PC, C, R0, _, R, PC1) :- reg(C, R0, PC, 2, A), reg(C, R0, PC, 3, B), V is A - B, put(C, PC, R0, V, R), PC1 is PC + 4.
step(12, PC, C, R0, _, R, PC1) :- reg(C, R0, PC, 2, A), word(C, PC, 3, D), V is A * D, put(C, PC, R0, V, R), PC1 is PC + 4.
step(13, PC, C, R0, _, R, PC1) :- reg(C, R0, PC, 2, A), word(C, PC, 3, D), fdiv(A, D, V), put(C, PC, R0, V, R), PC1 is PC + 4.
step(14, PC, C, R0, _, R, PC1) :- reg(C, R0, PC, 2, A), word(C, PC, 3, D), cdiv(A, D, V), put(C, PC, R0, V, R), PC1 is PC + 4.
step(15, PC, C, R0, Ctx, R, PC1) :-
        Ctx = ctx(_, P, _, _, _), own_box(Ctx, Box),
        obox(P, Box, 0, PC, C, R0, Region),
        put(C, PC, R0, Region, R), length(P, K), PC1 is PC + 2 + 2 * K.
step(16, PC, C, R0, Ctx, R, PC1) :- reg(C, R0, PC, 2, A), A < 0, own_box(Ctx, Box), put(C, PC, R0, Box, R), PC1 is PC + 3.
step(17, PC, C, R0, Ctx, R, PC1) :- reg(C, R0, PC, 2, A), A =< 0, own_box(Ctx, Box), put(C, PC, R0, Box, R), PC1 is PC + 3.
step(18, PC, C, R0, _, R, PC1) :-
        reg(C, R0, PC, 2, A), reg(C, R0, PC, 3, B), meet_box(A, B, V), put(C, PC, R0, V, R), PC1 is PC + 4.
step(19, PC, C, R0, _, R0, PC1) :- word(C, PC, 1, L), ( PC1 is PC + 2 ; PC1 = L ).
step(20, PC, C, R0, _, R, PC1) :-
        word(C, PC, 1, L), L1 is L + 1, L2 is L + 2, w(C, L1, D), w(C, L2, S), nth0_(S, R0, V),
        set0(D, R0, V, R), PC1 is L + 4.
step(21, PC, C, R0, _, R, PC1) :- reg(C, R0, PC, 3, V), put(C, PC, R0, V, R), PC1 is PC + 4.

sbox_val(Op, sbox(T, L), J, V) :- ( mem(Op, [4, 5, 6]) -> nth0_(J, L, V) ; nth0_(J, T, V) ).

min_of([], M, M).
min_of([V|Vs], M0, M) :- M1 is min(M0, V), min_of(Vs, M1, M).
max_of([], M, M).
max_of([V|Vs], M0, M) :- M1 is max(M0, V), max_of(Vs, M1, M).

obox([], [], _, _, _, _, []).
obox([X|Xs], [Min-Max|Bs], J, PC, C, R0, [Lo-Hi|Rs]) :-
        K1 is 2 + 2 * J, K2 is K1 + 1,
        reg(C, R0, PC, K1, L), reg(C, R0, PC, K2, H),
        X >= L, X =< H,
        Lo is max(L, Min), Hi is min(H, Max),
        J1 is J + 1,
        obox(Xs, Bs, J1, PC, C, R0, Rs).

meet_box([], [], []).
meet_box([A1-B1|R1], [A2-B2|R2], [A-B|R]) :- A is max(A1, A2), B is min(B1, B2), meet_box(R1, R2, R).

% ---- Soundness of the procedures against a brute force ----

% An instance: objects o(Oid, Origin) of one shape each (Shape 1: the
% sbox list Sb), the rules and Check(Values), Values the flat list of the
% origins' values in object order, true when the rules hold.
sound(Objs, Sb, Rules, Check) :-
        objects_of(Objs, Objects),
        sbox_norm(Sb, Sorted0), sort(Sorted0, Sorted),
        length(Sb, _), Sb = [sbox(_, T0, _)|_], length(T0, K),
        Goal = geost(Objects, Sb, [], Rules),
        clpfd:geosr_compile(Objects, Sorted, Rules, K, Goal, Procs, Restrict),
        \+ mem(false, Procs),
        findall(S, ( mem(sbox(1, T, L), Sb), S = sbox(T, L) ), Shape),
        length(Objs, N),
        % Restrictions are sound: no removed value takes part in a solution.
        \+ ( mem(X-Lo-Hi, Restrict), all_values(Objects, Vs), call(Check, Vs),
             in_removed(X, Vs, Objects, Lo, Hi) ),
        \+ ( count_up(1, N, I1), I is I1 - 1, nth(I1, Objects, object(_, _, Origin)),
             mem(Proc, Procs), Proc = proc(I, _, _, _, _, _, _, _),
             bounds_of(Objects, Bounds), same_shapes(N, Shape, Shapes),
             point_in(Origin, Point),
             fires(Proc, ctx(Point, Bounds, Shapes, Shape), Region),
             \+ forbidden_region(Region, Point, I1, Objects, Check) ).

objects_of([], []).
objects_of([o(Id, O)|Os], [object(Id, 1, O)|Ps]) :- objects_of(Os, Ps).

origins_of([], []).
origins_of([object(_, _, O)|Os], [O|Ps]) :- origins_of(Os, Ps).

sbox_norm([], []).
sbox_norm([sbox(S, T, L)|Bs], [sbox(S, T, L, [])|Ns]) :- sbox_norm(Bs, Ns).

same_shapes(0, _, []) :- !.
same_shapes(N, S, [[S]|Ss]) :- N1 is N - 1, same_shapes(N1, S, Ss).

bounds_of([], []).
bounds_of([object(_, _, O)|Os], [B|Bs]) :- origin_bounds(O, B), bounds_of(Os, Bs).

origin_bounds([], []).
origin_bounds([X|Xs], [Min-Max|Bs]) :- fd_min(X, Min), fd_max(X, Max), origin_bounds(Xs, Bs).

point_in([], []).
point_in([X|Xs], [V|Vs]) :- fd_set(X, S), fdset_to_list(S, L), mem(V, L), point_in(Xs, Vs).

all_values(Objects, Vs) :-
        origins_of(Objects, Os),
        flat(Os, Xs),
        point_in(Xs, Vs).

flat([], []).
flat([L|Ls], Xs) :- flat(Ls, Ys), append_(L, Ys, Xs).

in_removed(X, Vs, Objects, Lo, Hi) :-
        origins_of(Objects, Os), flat(Os, Xs),
        pos_of(Xs, X, Vs, V),
        ( Lo == inf -> true ; Lo = int(L), V >= L ),
        ( Hi == sup -> true ; Hi = int(H), V =< H ).

pos_of([Y|Ys], X, [V|Vs], W) :- ( Y == X -> W = V ; pos_of(Ys, X, Vs, W) ).

% The region contains the point, and every point of it breaks the rules
% for every placement of the other objects.
forbidden_region(Region, Point, I1, Objects, Check) :-
        in_region(Point, Region),
        \+ ( region_point(Region, Q), all_values_with(Objects, I1, Q, Vs), call(Check, Vs) ).

in_region([], []).
in_region([X|Xs], [L-H|Rs]) :- X >= L, X =< H, in_region(Xs, Rs).

region_point([], []).
region_point([L-H|Rs], [V|Vs]) :- count_up(L, H, V), region_point(Rs, Vs).

all_values_with(Objects, I1, Q, Vs) :-
        origins_of(Objects, Os0), point_lists(Os0, Os),
        replace_nth(I1, Os, Q, Os1),
        flat(Os1, Xs), point_in(Xs, Vs).

% The origins with their domains' values as lists (the point replaces
% one of them).
point_lists([], []).
point_lists([O|Os], [O|Ps]) :- point_lists(Os, Ps).

replace_nth(1, [_|Xs], Y, [Y|Xs]) :- !.
replace_nth(N, [X|Xs], Y, [X|Ys]) :- N1 is N - 1, replace_nth(N1, Xs, Y, Ys).

o12(R, forall(A, objects([1]), forall(B, objects([2]), R1))) :- copy_term(R, r(A, B, R1)).

% Checks of two objects of one dimension (Values [X1, X2]).
ge2(Vs) :- Vs = [X1, X2], 2 * X1 >= X2.
ge2m(Vs) :- Vs = [X1, X2], -3 * X1 + 2 * X2 >= 1.
half(Vs) :- Vs = [X1, X2], 2 * X1 >= X2 + 3.
near(Vs) :- Vs = [X1, X2], X1 - X2 =< 2, X2 - X1 =< 2.
apart(Vs) :- Vs = [X1, X2], ( X1 + 2 =< X2 ; X2 + 2 =< X1 ).
mx(Vs) :- Vs = [X1, X2], max(X1, X2) =< 4.
mn(Vs) :- Vs = [X1, X2], min(X1, X2) >= -1.
div3(Vs) :- Vs = [X1, X2], 3 * X1 >= 2 * X2 - 1.
% Two objects in two dimensions (Values [X1, Y1, X2, Y2]).
left_or_below(Vs) :- Vs = [X1, Y1, X2, Y2], ( X1 + 1 =< X2 ; Y1 + 1 =< Y2 ).
sum_ge(Vs) :- Vs = [X1, Y1, X2, _], X1 + Y1 >= X2 + 2.
nested(Vs) :- Vs = [X1, Y1, X2, Y2], ( X1 + 1 =< X2, Y1 =< Y2 ; Y1 >= Y2 + 2 ).

% Table: objects, rule (over A, B, the objects 1 and 2), check.
rule_case([o(1, X1-(-3..5)), o(2, X2-(2..9))], r(A, B, 2 * A^x(1) #>= B^x(1)), ge2).
rule_case([o(1, X1-(-4..6)), o(2, X2-(-5..7))], r(A, B, 2 * A^x(1) #>= B^x(1)), ge2).
rule_case([o(1, X1-(-6..4)), o(2, X2-(-7..3))], r(A, B, -3 * A^x(1) + 2 * B^x(1) #>= 1), ge2m).
rule_case([o(1, X1-(-6..4)), o(2, X2-(-7..4))], r(A, B, -3 * A^x(1) + 2 * B^x(1) #>= 1), ge2m).
rule_case([o(1, X1-(-6..4)), o(2, X2-(-7..5))], r(A, B, -3 * A^x(1) + 2 * B^x(1) #>= 1), ge2m).
rule_case([o(1, X1-(-5..5)), o(2, X2-(-5..5))], r(A, B, 2 * A^x(1) #>= B^x(1) + 3), half).
rule_case([o(1, X1-(-5..5)), o(2, X2-(-5..5))], r(A, B, A^x(1) / 2 * 3 #>= B^x(1) - 1 / 2), div3).
rule_case([o(1, X1-(0..6)), o(2, X2-(1..3))], r(A, B, abs_le(A^x(1) - B^x(1))), near).
rule_case([o(1, X1-(-3..5)), o(2, X2-(0..2))], r(A, B, A^x(1) + 2 #=< B^x(1) #\/ B^x(1) + 2 #=< A^x(1)), apart).
rule_case([o(1, X1-(0..6)), o(2, X2-(2..7))], r(A, B, max(A^x(1), B^x(1)) #=< 4), mx).
rule_case([o(1, X1-(-3..3)), o(2, X2-(-2..2))], r(A, B, #\ (min(A^x(1), B^x(1)) #< -1)), mn).

sound_case(Objs, R, Check) :-
        rule_case(Objs0, R, Check),
        objs_post(Objs0, Objs).

objs_post([], []).
objs_post([o(Id, X-D)|Os], [o(Id, [X])|Ps]) :- X in D, objs_post(Os, Ps).

test(procedures_sound_one_dimension) :-
        Sb = [sbox(1, [0], [1])],
        Defs = ['--->'(abs_le(E), (E #=< 2 #/\ E #>= -2))],
        \+ ( sound_case(Objs, R, Check), o12(R, Rule),
             \+ sound(Objs, Sb, [Rule|Defs], Check) ).

test(procedures_sound_two_dimensions) :-
        Sb = [sbox(1, [0, 0], [1, 1])],
        X1 in 0..3, Y1 in 1..4, X2 in 0..2, Y2 in 0..3,
        o12(r(A, B, A^x(1) + 1 #=< B^x(1) #\/ A^x(2) + 1 #=< B^x(2)), Rule),
        sound([o(1, [X1, Y1]), o(2, [X2, Y2])], Sb, [Rule], left_or_below),
        % Unions: a relation with two coordinates of one object, and a
        % conjunction under a disjunction (choices, commit and join).
        o12(r(C, D, C^x(1) + C^x(2) #>= D^x(1) + 2), Rule2),
        sound([o(1, [X1, Y1]), o(2, [X2, Y2])], Sb, [Rule2], sum_ge),
        o12(r(E, F, (E^x(1) + 1 #=< F^x(1) #/\ E^x(2) #=< F^x(2)) #\/ E^x(2) #>= F^x(2) + 2), Rule3),
        sound([o(1, [X1, Y1]), o(2, [X2, Y2])], Sb, [Rule3], nested),
        clpfd:geosr_compile([object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2])], [sbox(1, [0, 0], [1, 1], [])],
                            [Rule3], 2, g, Procs, _),
        mem(proc(_, _, _, NS, _, _, Code, _), Procs), NS > 0, mem(19, Code), !.

% The floor of a negative quotient: with 2*x1 >= x2 and x2 in 2..9, the
% procedure of object 1 fires for x1 = 0 but never for x1 = 1 (x1 = 1,
% x2 = 2 is a solution).
test(floor_division_every_sign) :-
        X1 in -3..5, X2 in 2..9,
        Objects = [object(1, 1, [X1]), object(2, 1, [X2])],
        o12(r(A, B, 2 * A^x(1) #>= B^x(1)), Rule),
        clpfd:geosr_compile(Objects, [sbox(1, [0], [1], [])], [Rule], 1, g, Procs, []),
        mem(P, Procs), P = proc(0, _, _, _, _, _, _, _), !,
        Ctx1 = ctx([1], [[-3-5], [2-9]], [[[sbox([0], [1])]], [[sbox([0], [1])]]], [sbox([0], [1])]),
        \+ fires(P, Ctx1, _),
        Ctx0 = ctx([0], [[-3-5], [2-9]], [[[sbox([0], [1])]], [[sbox([0], [1])]]], [sbox([0], [1])]),
        fires(P, Ctx0, [-3-0]).

% ---- Compilation results ----

% The shape of the compiled code for small rules: registers, unions,
% dependencies and the layout of a union.
test(procedure_layout) :-
        X1 in 0..9, Y1 in 0..9, X2 in 0..9, Y2 in 0..9,
        Objects = [object(1, 1, [X1, Y1]), object(2, 1, [X2, Y2])],
        Sorted = [sbox(1, [0, 0], [1, 1], [])],
        o12(r(A, B, A^x(1) #< B^x(1) #\/ A^x(2) #< B^x(2)), Rule),
        clpfd:geosr_compile(Objects, Sorted, [Rule], 2, g, Procs, Restrict),
        Restrict == [],
        mem(proc(0, D0, NR0, NS0, NC0, ND0, Code0, Deps0), Procs),
        % x1 >= max(x2) and y1 >= max(y2): the intersection of two boxes.
        Deps0 == [1], ND0 =:= 1, NS0 =:= 0, length(Code0, NC0),
        last_of_code(Code0, 18, D0), NR0 =:= D0 + 1,
        % Object 2 (number 1): x2 =< min(x1) or y2 =< min(y1), checked with
        % a union of two boxes laid out as choice, commit and join.
        mem(proc(1, D1, NR1, NS1, NC1, _, Code1, Deps1), Procs),
        Deps1 == [0], NS1 =:= 0, length(Code1, NC1), NR1 > D1,
        (   Procs = [_, _] -> true
        ;   Procs = [_, _, _, _]
        ).

last_of_code(Code, Op, Dest) :- append_(_, [Op, Dest, _, _], Code), !.

% Constant forbidden intervals of one coordinate are removed at once.
test(constant_boxes_restrict_domains) :-
        X in 0..9, Y in 0..9,
        geost([object(1, 1, [X, Y])], [sbox(1, [0, 0], [1, 1])], [],
              [forall(O, objects([1]), O^x(1) #>= 3 #/\ O^x(2) * 2 #=< 9 #/\ O^x(1) #\= 5)]),
        % (x =< 5 and x >= 5 meet in the constant box 5..5.)
        fd_dom(X, D), D == (3..4)\/(6..9), fd_dom(Y, 0..4).

% Rules true everywhere give no procedure (and no rules flag); rules false
% everywhere fail.
test(true_and_false_rules) :-
        X in 0..5,
        Sb = [sbox(1, [0], [1])],
        clpfd:geosr_compile([object(1, 1, [X])], [sbox(1, [0], [1], [])],
                            [forall(O, objects([1]), O^x(1) #>= -1)], 1, g, P1, R1),
        P1 == [], R1 == [],
        geost([object(1, 1, [X])], Sb, [], [forall(O2, objects([1]), O2^x(1) #>= -1)]), fd_dom(X, 0..5),
        \+ geost([object(1, 1, [X])], Sb, [], [forall(O3, objects([1]), O3^x(1) #> 5)]),
        \+ geost([object(1, 1, [X])], Sb, [], [false]),
        geost([object(1, 1, [X])], Sb, [], [true, 1 #< 2]).

% Cardinality: between Lo and Up of the formulas hold, for every truth
% assignment of the non-constant members (constant members only lower the
% count; card 0..0 is the negated disjunction).
test(cardinality) :-
        \+ ( mem(Fs, [[a, b, c], [a, false, b], [true, a, b, false], [a, b, c, d], [false], [true, a]]),
             length(Fs, N), count_up(-1, N, Lo), count_up(-1, N, Up),
             clpfd:geosr_card(Fs, Lo, Up, F),
             assignment([a, b, c, d], As),
             \+ card_agrees(F, Fs, As, Lo, Up) ),
        X in 0..9,
        geost([object(1, 1, [X])], [sbox(1, [0], [1])], [],
              [card(V, [3, 6], 0, 0, forall(O, objects([1]), O^x(1) #>= V))]),
        fd_dom(X, 0..2).

assignment([], []).
assignment([A|As], [A-V|Vs]) :- mem(V, [true, false]), assignment(As, Vs).

card_agrees(F, Fs, As, Lo, Up) :-
        findall(x, ( mem(G, Fs), truth(G, As, true) ), Ts), length(Ts, C),
        truth(F, As, T),
        ( C >= Lo, C =< Up -> T == true ; T == false ).

truth(true, _, true) :- !.
truth(false, _, false) :- !.
truth(and(F, G), As, T) :- !, truth(F, As, A), truth(G, As, B), ( A == true, B == true -> T = true ; T = false ).
truth(or(F, G), As, T) :- !, truth(F, As, A), truth(G, As, B), ( ( A == true ; B == true ) -> T = true ; T = false ).
truth(not(F), As, T) :- !, truth(F, As, A), ( A == true -> T = false ; T = true ).
truth(X, As, T) :- mem(Y-T, As), Y == X, !.

% ---- Errors ----

test(rule_errors) :-
        Sb = [sbox(1, [0], [1])],
        X in 0..3,
        Os = [object(1, 1, [X])],
        catch(( geost(Os, Sb, [], [foo]), fail ), error(existence_error(macro, _), _), true),
        catch(( geost(Os, Sb, [], [card(_, [1], a, 1, true)]), fail ), error(type_error(integer, _), _), true),
        catch(( geost(Os, Sb, [], [forall(_, [1|a], true)]), fail ), error(type_error(_, _), _), true),
        % A product of two variables is outside the language: bad rules.
        catch(( geost(Os, Sb, [], [forall(O, objects([1]), O^x(1) * O^x(1) #>= 2)]), fail ),
              error(consistency_error(_, _, 'bad rules'), _), true),
        % An identifier of no object, or one named twice: bad rules.
        catch(( geost(Os, Sb, [], [forall(O5, objects([1, 1]), O5^x(1) #>= 2)]), fail ),
              error(consistency_error(_, _, 'bad rules'), _), true),
        catch(( geost(Os, Sb, [], [forall(O2, objects([7]), O2^x(1) #>= 2)]), fail ),
              error(consistency_error(_, _, _), _), true),
        % A macro is expanded with its arguments (written with the operator).
        geost(Os, Sb, [], [at_least(O3, N) ---> O3^x(1) #>= N, forall(O4, objects([1]), at_least(O4, 2))]),
        fd_dom(X, 2..3).

% ---- Shapes and sboxes in rules ----

% Attributes of sboxes: fixed shapes give integers at once (a rule true
% everywhere), a shape variable gives the least and greatest value over
% its candidates, and the object's own shape is read as it is placed.
test(sbox_attributes) :-
        X in 0..5, S in 1..2,
        Sorted = [sbox(1, [0], [2], []), sbox(2, [0], [4], [])],
        clpfd:geosr_compile([object(1, 1, [X])], Sorted,
                            [forall(O, objects([1]), forall(B, sboxes([O^sid]), B^l(1) #>= 2))], 1, g, P1, _),
        P1 == [],
        clpfd:geosr_compile([object(1, S, [X])], Sorted,
                            [forall(O2, objects([1]), forall(B2, sboxes([O2^sid]), B2^l(1) #=< 3))], 1, g, P2, R2),
        R2 == [],
        P2 = [Proc],
        Proc = proc(0, _, _, _, _, 0, Code, []),
        % The length of the own shape's first sbox (opcode 6) against 3.
        Code = [6|_],
        Ctx = ctx([0], [[0-5]], [[[sbox([0], [2])], [sbox([0], [4])]]], [sbox([0], [4])]),
        fires(Proc, Ctx, [0-5]),
        \+ fires(Proc, ctx([0], [[0-5]], [[[sbox([0], [2])], [sbox([0], [4])]]], [sbox([0], [2])]), _).

% ---- Solutions with the native sweep ----

% All solutions of small one-dimensional instances (objects of length 1,
% rules over two of three objects) against a brute force.  The second
% case needs the floor of a negative quotient: x1 = 1, x2 = 2 is a
% solution.
test(solutions_against_brute_force) :-
        \+ ( e2e_case(Ds, Rule, Check),
             \+ e2e_agrees(Ds, Rule, Check) ).

e2e_case([0..6, 0..6, 0..6], r(A, B, 2 * A^x(1) #>= B^x(1)), ge2).
e2e_case([-3..5, 2..9, 0..3], r(A, B, 2 * A^x(1) #>= B^x(1)), ge2).
e2e_case([-3..4, 1..7, 0..5], r(A, B, 2 * A^x(1) #>= B^x(1) + 3), half).
e2e_case([0..6, 0..6, 0..4], r(A, B, abs_le(A^x(1) - B^x(1))), near).
e2e_case([-2..5, -2..5, 0..3], r(A, B, max(A^x(1), B^x(1)) #=< 4), mx).
e2e_case([-4..4, -4..4, -4..4], r(A, B, -3 * A^x(1) + 2 * B^x(1) #>= 1), ge2m).

e2e_agrees([D1, D2, D3], R, Check) :-
        Defs = ['--->'(abs_le(E), (E #=< 2 #/\ E #>= -2))],
        o12(R, Rule),
        Sb = [sbox(1, [0], [1])],
        findall([X1, X2, X3],
                ( X1 in D1, X2 in D2, X3 in D3,
                  geost([object(1, 1, [X1]), object(2, 1, [X2]), object(3, 1, [X3])], Sb, [], [Rule|Defs]),
                  labeling([], [X1, X2, X3]) ),
                Got),
        findall([X1, X2, X3],
                ( X1 in D1, X2 in D2, X3 in D3, labeling([], [X1, X2, X3]),
                  apart1([X1, X2, X3]), call(Check, [X1, X2]) ),
                Want),
        Got == Want.

apart1([]).
apart1([X|Xs]) :- \+ ( mem(Y, Xs), X =:= Y ), apart1(Xs).

% The constructs of the language on one object, each ending in a domain
% restriction at posting: fold, let, exists (a disjunction whose
% forbidden boxes meet), user attributes of objects and sboxes,
% implication and equivalence with constant sides, arithmetic folded at
% once (o below stands for the object).
test(language_constructs) :-
        Sb = [sbox(1, [0], [1], [w-2])],
        \+ ( lang_case(R1, Want),
             X in 0..20,
             replace_o(R1, P, R2),
             \+ ( geost([object(1, 1, [X], [size-3])], Sb, [], [forall(P, objects([1]), R2)]),
                  fd_dom(X, Want) ) ).

lang_case(o^x(1) #>= fold(V, [1, 2, 3], +, 0, V), 6..20).
lang_case(let(V, 2, #\ (o^x(1) #> V * 2)), 0..4).
lang_case(exists(V, [30, 3], o^x(1) #>= V), 3..20).
lang_case(o^x(1) #>= o^size, 3..20).
lang_case(forall(B, sboxes([o^sid]), o^x(1) #=< B^w + 1), 0..3).
lang_case((true #=> o^x(1) #=< 7), 0..7).
lang_case(((1 #< 2) #<=> o^x(1) #>= 9), 9..20).
lang_case(o^x(1) #>= max(2, 5) - min(1, -1) * 2, 7..20).
lang_case(card(V, [1, 5, 30], 2, 3, o^x(1) #>= V), 5..20).

replace_o(T, P, R) :- T == o, !, R = P.
replace_o(T, P, R) :-
        compound(T), !,
        T =.. [F|As], replace_os(As, P, Bs), R =.. [F|Bs].
replace_o(T, _, T).

replace_os([], _, []).
replace_os([A|As], P, [B|Bs]) :- replace_o(A, P, B), replace_os(As, P, Bs).

% Two shapes (lengths 1 and 2): a rule on the length of the own shape's
% sbox and on another object's, through the native sweep, against a brute
% force; a dist/3 option beside rules has no effect.
test(polymorphic_solutions) :-
        Sb = [sbox(1, [0], [1]), sbox(2, [0], [2])],
        Rules = [forall(O, objects([1]), O^x(1) + O^pbox(1)^l(1) #=< 4),
                 forall(A, objects([2]), forall(B, objects([1]), A^x(1) #>= B^x(1) + B^pbox(1)^l(1) - 1))],
        findall([S1, X1, S2, X2],
                ( S1 in 1..2, S2 in 1..2, X1 in 0..5, X2 in 0..5,
                  geost([object(1, S1, [X1]), object(2, S2, [X2])], Sb, [dist(1, 2, #>=(0))], Rules),
                  labeling([], [S1, X1, S2, X2]) ),
                Got),
        findall([S1, X1, S2, X2],
                ( mem(S1, [1, 2]), count_up(0, 5, X1), mem(S2, [1, 2]), count_up(0, 5, X2),
                  ( X1 + S1 =< X2 ; X2 + S2 =< X1 ),
                  X1 + S1 =< 4, X2 >= X1 + S1 - 1 ),
                Want),
        Got == Want.
