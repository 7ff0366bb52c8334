% What the packing benchmarks share (included after fd_bench.pl by
% tests/bench/fd_disjoint2.pl and tests/bench/fd_geost.pl, so that the two
% constraints run the same problems with the same search and compare):
% the squares 1..N into the smallest enclosing square, its side tried
% upwards; the perfect squared square of order 21; a goal run within the
% time limit; and the check of a packing apart from the constraint.  The
% including file defines
%   pack(+Sizes, +S, +Opts, -Xs, -Ys)  the squares of Sizes (the largest
%                                      first) at Xs, Ys within S x S: its
%                                      constraint, given Opts, and the
%                                      search.

% square_optimum(N, Side): the least square holding the squares 1..N.
square_optimum(10, 21).
square_optimum(11, 24).
square_optimum(12, 27).
square_optimum(13, 30).
square_optimum(14, 33).
square_optimum(15, 36).
square_optimum(16, 39).
square_optimum(17, 43).
square_optimum(18, 47).

% sized(+Name, +Prefix, -N): Name is Prefix followed by the digits of N.
sized(Name, Prefix, N) :-
        atom_concat(Prefix, Digits, Name),
        atom_codes(Digits, Cs),
        Cs = [C|_], C >= 0'0, C =< 0'9,
        number_codes(N, Cs).

% limited(+Goal, -Note): Goal within the time limit; Note found_at(Ms),
% not_found_within(Ms) or no_solution.
limited(Goal, Note) :-
        limit_ms(Ms),
        statistics(runtime, [T0|_]),
        (   time_out(Goal, Ms, Flag) ->
            statistics(runtime, [T1|_]),
            At is T1 - T0,
            (   Flag == success -> Note = found_at(At) ; Note = not_found_within(Ms) )
        ;   Note = no_solution
        ).

% ---- The squares 1..N ----

squares_n(Problem, Opts, N) :-
        limit_ms(Ms),
        square_optimum(N, Opt),
        measure(Problem, N, smallest_square(N, Opts, Ms, Opt, Note), Note).

% smallest_square(+N, +Opts, +Ms, +Optimum, -Note)
smallest_square(N, Opts, Ms, Opt, [lower_bound(LB)|Note]) :-
        numlist_down(N, Sizes),
        area(Sizes, 0, Area),
        LB is max(2 * N - 1, integer(ceiling(sqrt(Area)))),
        statistics(runtime, [T0|_]),
        side_upwards(LB, Sizes, Opts, T0, Ms, Opt, Note).

% side_upwards(+S, +Sizes, +Opts, +T0, +Ms, +Optimum, -Note): the sides
% S, S + 1, ... in turn, each refuted by a complete search or packed,
% while the time since T0 stays below Ms.
side_upwards(S, Sizes, Opts, T0, Ms, Opt, Note) :-
        statistics(runtime, [T|_]),
        Left is Ms - (T - T0),
        (   Left =< 0 -> Note = [not_found_within(Ms), first_not_refuted(S)]
        ;   time_out(pack(Sizes, S, Opts, Xs, Ys), Left, Flag) ->
            (   Flag == success ->
                statistics(runtime, [T1|_]),
                At is T1 - T0,
                (   S =:= Opt -> Known = optimum ; S < Opt -> Known = below(Opt) ; Known = above(Opt) ),
                checked(Sizes, Xs, Ys, S, Check),
                Note = [side(S), Known, found_at(At), proved, Check]
            ;   Note = [not_found_within(Ms), first_not_refuted(S)]
            )
        ;   S1 is S + 1,
            side_upwards(S1, Sizes, Opts, T0, Ms, Opt, Note)
        ).

numlist_down(0, []) :- !.
numlist_down(N, [N|Ns]) :- N1 is N - 1, numlist_down(N1, Ns).

area([], A, A).
area([K|Ks], A0, A) :- A1 is A0 + K * K, area(Ks, A1, A).

% ---- The perfect squared square ----

% The 21 squares of the smallest simple perfect squared square: their
% areas add up to 112^2 and they tile 112 x 112.
perfect(Problem, Opts) :-
        Sizes = [50, 42, 37, 35, 33, 29, 27, 25, 24, 19, 18, 17, 16, 15, 11, 9, 8, 7, 6, 4, 2],
        measure(Problem, 21, tiling(Sizes, 112, Opts, Note), Note).

tiling(Sizes, S, Opts, Note) :-
        limited(pack(Sizes, S, Opts, Xs, Ys), Note0),
        (   Note0 = found_at(_) -> checked(Sizes, Xs, Ys, S, Check), Note = [side(S), Note0, Check]
        ;   Note = [Note0]
        ).

% ---- Checks apart from the constraint ----

% checked(+Sizes, +Xs, +Ys, +S, -Check): checked when every square lies
% within S x S and no two overlap, else overlap.
checked(Sizes, Xs, Ys, S, Check) :-
        placed(Sizes, Xs, Ys, Bs),
        (   inside(Bs, [S, S]), apart(Bs) -> Check = checked ; Check = overlap ).

placed([], [], [], []).
placed([K|Ks], [X|Xs], [Y|Ys], [box([X, Y], [K, K])|Bs]) :- placed(Ks, Xs, Ys, Bs).

% inside(+Boxes, +Container): every box(Origin, Sides) within 0 ..
% Container in every dimension.
inside([], _).
inside([box(O, L)|Bs], C) :- within_all(O, L, C), inside(Bs, C).

within_all([], [], []).
within_all([O|Os], [L|Ls], [C|Cs]) :- O >= 0, O + L =< C, within_all(Os, Ls, Cs).

% apart(+Boxes): no two boxes share a cell.
apart([]).
apart([B|Bs]) :- apart_from(Bs, B), apart(Bs).

apart_from([], _).
apart_from([box(O2, L2)|Bs], box(O1, L1)) :-
        \+ meet(O1, L1, O2, L2),
        apart_from(Bs, box(O1, L1)).

meet([], [], [], []).
meet([A|As], [LA|LAs], [B|Bs], [LB|LBs]) :- A < B + LB, B < A + LA, meet(As, LAs, Bs, LBs).
