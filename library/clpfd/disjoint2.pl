% The front end of disjoint2/1,2.  Part of module clpfd.
%
% disjoint2(Rectangles, Options): each rectangle is a compound term whose
% arguments 1 to 4 are its x origin X, x length L, y origin Y and y length
% H (integers or domain variables with finite bounds) and whose fifth,
% when it has one, is its type (any ground term; 0 when absent).  No two
% rectangles overlap: for every pair, one lies wholly left of, right of,
% below or above the other.  A rectangle with a length of 0 or less in
% some dimension occupies nothing and takes no part (unless a margin
% applies between it and another).  Only the origins are pruned.
% Options:
%   wrap(Min1, Max1, Min2, Max2): for x, Min1 < Max1 integers make the
%     axis a circle from Min1 to Max1: every X is restricted to
%     Min1..Max1-1 and a rectangle may run past Max1 into Min1 again (so a
%     rectangle of positive height longer than the circle overlaps
%     itself); wrap(inf, sup, ...) keeps x straight.  The same for y with
%     Min2, Max2;
%   margin(T1, T2, D1, D2): a rectangle of type T1 that lies before one
%     of type T2 along x leaves a gap of at least D1 between them, along y
%     of at least D2 (on a circle each of two rectangles lies before the
%     other); types are ground terms told apart with ==.  D1 and D2 are
%     integers of at least 0 (a negative one is a domain error) or any
%     other bound term for no bound at all; of several margins for one pair of types
%     and one order, the largest counts in each dimension.  Between two
%     types with a margin, rectangles of length 0 are kept apart too;
%   decomposition(Bool), global(Bool), lean(Bool), synchronization(Bool):
%     further reasoning (settled rectangles left out sooner, energy-based
%     edge finding, less work on later calls, tasks of unit parts).
% Each option sets only its own part of the options (the last wrap/4 and
% the last of each Bool option win, margins add up); anything else is a
% domain error on term disjoint2_option.
%
% The native constraint (disjoint2.cpp) wakes when a bound of an origin or
% the least length of a rectangle moves; it sees the type terms as
% numbers, given here (all 0 without margins).

% disjoint2(+Rectangles), disjoint2(+Rectangles, +Options)
disjoint2(Rects) :-
        disjoint2(Rects, [], disjoint2(Rects)).
disjoint2(Rects, Options) :-
        disjoint2(Rects, Options, disjoint2(Rects, Options)).

% disjoint2(+Rectangles, +Options, +Goal): Goal is the user's goal the
% errors name.
disjoint2(Rects, Options, Goal) :-
        must_be(Options, proper_list(callable), Goal, 2),
        fold_options(Options, disjoint2_option, disjoint2_option, Goal, 2,
                     opt(0, inf, sup, inf, sup, []), opt(Flags, L0, R0, L1, R1, Margins0)),
        must_be(Rects, proper_list(compound), Goal, 1),
        disjoint2_rects(Rects, Goal, Raw),
        (   Flags /\ 8 =:= 0 -> Margins = [], disjoint2_no_types(Raw)
        ;   disjoint2_types(Raw, Margins0, Margins)
        ),
        (   Flags /\ 6 =:= 0 -> true
        ;   '$fd_begin',
            disjoint2_wrap(Raw, Flags, L0, R0, L1, R1),
            evaluate
        ),
        disjoint2_state(Raw, Goal, Items, Susp),
        length(Items, N),
        disjoint2_vars(Raw, Vars),
        term_variables(Vars, Vs),
        length(Vs, NV),
        disjoint2_var_count(Vars, 0, NO),
        (   NV < NO -> GFlags = 0x20 ; GFlags = 0 ),
        fd_global_internal(disjoint2(Rects, Options),
                           f(N, opt(Flags, L0, R0, L1, R1, Margins), Items, N, 0, _, 0),
                           Susp, _, clpfd:Goal, GFlags).

% disjoint2_option(+Option, +Opt0, +Goal, -Opt): one option (the options
% go left to right), rewriting its part of opt(Flags, L0, R0, L1, R1,
% Margins).
disjoint2_option(decomposition(B), Opt0, _, Opt) :- disjoint2_bool(B, 1, Opt0, Opt).
disjoint2_option(global(B), Opt0, _, Opt) :- disjoint2_bool(B, 0x10, Opt0, Opt).
disjoint2_option(lean(B), Opt0, _, Opt) :- disjoint2_bool(B, 0x20, Opt0, Opt).
disjoint2_option(synchronization(B), Opt0, _, Opt) :- disjoint2_bool(B, 0x40, Opt0, Opt).
disjoint2_option(wrap(Min1, Max1, Min2, Max2), opt(F0, _, _, _, _, M), Goal, opt(F, Min1, Max1, Min2, Max2, M)) :-
        disjoint2_circle(Min1, Max1, 2, Goal, F0, F1),
        disjoint2_circle(Min2, Max2, 4, Goal, F1, F).
disjoint2_option(margin(T1, T2, D1, D2), opt(F0, L0, R0, L1, R1, M), Goal,
                 opt(F, L0, R0, L1, R1, [margin(T1, T2, D1, D2)|M])) :-
        (   ground(T1), ground(T2), nonvar(D1), nonvar(D2) -> true
        ;   illarg(var, Goal, 2)
        ),
        disjoint2_gap(D1),
        disjoint2_gap(D2),
        F is F0 \/ 8.

% A margin's amount: an integer of at least 0 (a negative one would let
% the rectangles overlap), or any other term for no bound at all.
disjoint2_gap(D) :-
        (   integer(D) -> D >= 0 ; true ).

disjoint2_bool(B, Bit, opt(F0, L0, R0, L1, R1, M), opt(F, L0, R0, L1, R1, M)) :-
        bool_option(B, C),
        (   C =:= 1 -> F is F0 \/ Bit ; F is F0 /\ \Bit ).

% One dimension of wrap/4: inf and sup keep it straight, else a circle
% between two integers a domain can hold, Min < Max.
disjoint2_circle(Min, Max, Bit, Goal, F0, F) :-
        (   var(Min) -> illarg(var, Goal, 2)
        ;   var(Max) -> illarg(var, Goal, 2)
        ;   Min == inf, Max == sup -> F is F0 /\ \Bit
        ;   small_integer(Min), small_integer(Max), Min < Max -> F is F0 \/ Bit
        ).

% disjoint2_rects(+Rects, +Goal, -Raw): r(X, L, Y, H, Type, Code) per
% rectangle; the four integers or variables, Code the type's number,
% unbound.
disjoint2_rects([], _, []).
disjoint2_rects([R|Rs], Goal, [r(X, L, Y, H, T, _)|Raw]) :-
        functor(R, _, A),
        (   A >= 4 -> true
        ;   illarg(domain(term, disjoint2_rectangle), Goal, 1, R)
        ),
        arg(1, R, X),
        arg(2, R, L),
        arg(3, R, Y),
        arg(4, R, H),
        (   A >= 5 -> arg(5, R, T) ; T = 0 ),
        disjoint2_dvar(X, Goal),
        disjoint2_dvar(L, Goal),
        disjoint2_dvar(Y, Goal),
        disjoint2_dvar(H, Goal),
        (   ground(T) -> true ; illarg(var, Goal, 1) ),
        disjoint2_rects(Rs, Goal, Raw).

% An origin or a length: a variable or an integer a domain can hold.
disjoint2_dvar(X, Goal) :-
        (   var(X) -> true
        ;   integer(X), fd_integer(X) -> true
        ;   not_a_dvar(X, Goal, 1)
        ).

% Without margins the types do not matter: one number for all.
disjoint2_no_types([]).
disjoint2_no_types([r(_, _, _, _, _, 0)|Rs]) :- disjoint2_no_types(Rs).

% disjoint2_types(+Raw, +Margins0, -Margins): the types of Raw and of the
% margins replaced by numbers (equal terms, equal numbers), the margins'
% amounts by their native form.
disjoint2_types(Raw, Margins0, Margins) :-
        disjoint2_type_pairs(Raw, Pairs, Pairs1),
        disjoint2_margin_pairs(Margins0, Pairs1, Margins),
        keysort(Pairs, Sorted),
        type_numbers(Sorted, _, -1).

disjoint2_type_pairs([], Ps, Ps).
disjoint2_type_pairs([r(_, _, _, _, T, C)|Rs], [T-C|Ps], Tail) :-
        disjoint2_type_pairs(Rs, Ps, Tail).

disjoint2_margin_pairs([], [], []).
disjoint2_margin_pairs([margin(T1, T2, D1, D2)|Ms], [T1-C1, T2-C2|Ps], [margin(C1, C2, N1, N2)|Ns]) :-
        disjoint2_amount(D1, N1),
        disjoint2_amount(D2, N2),
        disjoint2_margin_pairs(Ms, Ps, Ns).

% An amount within +-(2^30 - 1), more than any two coordinates can
% differ (margin_amount/2 gives its native form).  Anything but an
% integer is no bound at all: 2^30 - 1.
disjoint2_amount(D, N) :-
        (   integer(D) -> V is max(-1073741823, min(D, 1073741823))
        ;   V = 1073741823
        ),
        margin_amount(V, N).

% Inside '$fd_begin' ... evaluate: the origins of a wrapping dimension on
% its circle.
disjoint2_wrap([], _, _, _, _, _).
disjoint2_wrap([r(X, _, Y, _, _, _)|Rs], Flags, L0, R0, L1, R1) :-
        (   Flags /\ 2 =:= 0 -> true
        ;   RX is R0 - 1, '$fd_in_interval'(X, L0, RX, 0)
        ),
        (   Flags /\ 4 =:= 0 -> true
        ;   RY is R1 - 1, '$fd_in_interval'(Y, L1, RY, 0)
        ),
        disjoint2_wrap(Rs, Flags, L0, R0, L1, R1).

% disjoint2_state(+Raw, +Goal, -Items, -Susp): item(X-XA, L-LA, Y-YA,
% H-HA, Code) per rectangle, and the suspensions: minmax of the origins,
% min of the lengths.
disjoint2_state([], _, [], []).
disjoint2_state([r(X, L, Y, H, _, C)|Rs], Goal, [item(X-XA, L-LA, Y-YA, H-HA, C)|Is], Susp) :-
        finite_arg_attribute(X, XA, Goal, 1),
        finite_arg_attribute(L, LA, Goal, 1),
        finite_arg_attribute(Y, YA, Goal, 1),
        finite_arg_attribute(H, HA, Goal, 1),
        on(minmax, X, Susp, Susp1),
        on(min, L, Susp1, Susp2),
        on(minmax, Y, Susp2, Susp3),
        on(min, H, Susp3, Susp4),
        disjoint2_state(Rs, Goal, Is, Susp4).

disjoint2_vars([], []).
disjoint2_vars([r(X, L, Y, H, _, _)|Rs], [X, L, Y, H|Vs]) :- disjoint2_vars(Rs, Vs).

% The number of variable occurrences (a variable that occurs twice makes
% the constraint's own prunings reschedule it).
disjoint2_var_count([], N, N).
disjoint2_var_count([X|Xs], N0, N) :-
        (   var(X) -> N1 is N0 + 1 ; N1 = N0 ),
        disjoint2_var_count(Xs, N1, N).
