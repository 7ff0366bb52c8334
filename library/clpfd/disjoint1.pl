% The front end of disjoint1/1,2.  Part of module clpfd.
%
% disjoint1(Items, Options): each item is a compound term whose first two
% arguments are its origin S and its length D (integers or domain
% variables with finite bounds) and whose third, when it has one, is its
% type (any ground term; 0 when absent).  No two items of positive length
% overlap: S1 + D1 =< S2 or S2 + D2 =< S1.  An item whose length is 0 or
% less occupies nothing and takes no part, so a length that may be 0
% makes an item optional.  Options:
%   wrap(Min, Max), Min < Max integers: the axis is a circle from Min to
%     Max: every S is restricted to Min..Max-1 and an item may run past
%     Max into Min again (so no item of positive length is longer than
%     Max - Min); wrap(inf, sup) (the default) is the straight axis;
%   margin(T1, T2, Amount), T1 and T2 ground terms, Amount an integer of
%     at least 0 or sup: an item of type T1 followed by one of type T2
%     (along the axis; on a circle each follows the other) leaves a gap of
%     at least Amount between them; sup forbids that order.  Margins add
%     up to one per pair of types and direction: the largest counts;
%   global(Bool), decomposition(Bool), lean(Bool): accepted; they change
%     no pruning.
% Each option sets only its own part of the options (the last wrap/2
% wins); anything else is a domain error on term disjoint1_option.
%
% The native constraint (disjoint1.cpp) wakes when a bound of an origin or
% the least length of an item moves; it sees the type terms as numbers
% (equal types alike, ==), given here.

% disjoint1(+Items), disjoint1(+Items, +Options)
disjoint1(Items) :-
        disjoint1(Items, [], disjoint1(Items)).
disjoint1(Items, Options) :-
        disjoint1(Items, Options, disjoint1(Items, Options)).

% disjoint1(+Items, +Options, +Goal): Goal is the user's goal the errors
% name.
disjoint1(Items, Options, Goal) :-
        must_be(Options, proper_list(callable), Goal, 2),
        fold_options(Options, disjoint1_option, disjoint1_option, Goal, 2,
                     opt(0, inf, sup, []), opt(Flags, LB, RB, Margins0)),
        must_be(Items, proper_list(compound), Goal, 1),
        disjoint1_items(Items, Goal, Raw),
        (   Flags /\ 4 =:= 0 -> Margins = [], disjoint1_no_types(Raw)
        ;   disjoint1_types(Raw, Margins0, Margins)
        ),
        (   Flags /\ 2 =:= 0 -> true
        ;   RB1 is RB - 1,
            '$fd_begin',
            disjoint1_wrap(Raw, LB, RB1),
            evaluate
        ),
        disjoint1_state(Raw, Goal, ItemTerms, Susp),
        length(Items, N),
        disjoint1_origins_lengths(Raw, SDs),
        term_variables(SDs, Vs),
        length(Vs, NV),
        disjoint1_var_count(Raw, 0, NO),
        (   NV < NO -> GFlags = 0x20 ; GFlags = 0 ),
        fd_global_internal(disjoint1(Items, Options),
                           f(N, opt(Flags, LB, RB, Margins), ItemTerms, N, 0, _, 0),
                           Susp, _, clpfd:Goal, GFlags).

% disjoint1_option(+Option, +Opt0, +Goal, -Opt): one option (the options
% go left to right), rewriting its part of opt(Flags, LBorder, RBorder,
% Margins).
disjoint1_option(decomposition(B), Opt0, _, Opt) :- disjoint1_bool(B, 1, Opt0, Opt).
disjoint1_option(global(B), Opt0, _, Opt) :- disjoint1_bool(B, 8, Opt0, Opt).
disjoint1_option(lean(B), Opt0, _, Opt) :- disjoint1_bool(B, 32, Opt0, Opt).
disjoint1_option(wrap(Min, Max), opt(F0, _, _, M), Goal, opt(F, Min, Max, M)) :-
        (   var(Min) -> illarg(var, Goal, 2)
        ;   var(Max) -> illarg(var, Goal, 2)
        ;   Min == inf, Max == sup -> F is F0 /\ \2
        ;   small_integer(Min), small_integer(Max), Min < Max -> F is F0 \/ 2
        ).
disjoint1_option(margin(T1, T2, A), opt(F0, L, R, M), Goal, opt(F, L, R, [margin(T1, T2, A)|M])) :-
        (   ground(T1), ground(T2), nonvar(A) -> true
        ;   illarg(var, Goal, 2)
        ),
        (   A == sup -> true
        ;   integer(A), A >= 0
        ),
        F is F0 \/ 4.

disjoint1_bool(B, Bit, opt(F0, L, R, M), opt(F, L, R, M)) :-
        bool_option(B, C),
        (   C =:= 1 -> F is F0 \/ Bit ; F is F0 /\ \Bit ).

% disjoint1_items(+Items, +Goal, -Raw): r(S, D, Type, Code) per item; S
% and D integers or variables, Type ground, Code its number, unbound.
disjoint1_items([], _, []).
disjoint1_items([I|Is], Goal, [r(S, D, T, _)|Rs]) :-
        functor(I, _, A),
        (   A >= 2 -> true
        ;   illarg(domain(term, disjoint1_item), Goal, 1, I)
        ),
        arg(1, I, S),
        arg(2, I, D),
        (   A >= 3 -> arg(3, I, T) ; T = 0 ),
        disjoint1_dvar(S, Goal),
        disjoint1_dvar(D, Goal),
        (   ground(T) -> true ; illarg(var, Goal, 1) ),
        disjoint1_items(Is, Goal, Rs).

% An origin or a length: a variable or an integer a domain can hold.
disjoint1_dvar(X, Goal) :-
        (   var(X) -> true
        ;   integer(X), fd_integer(X) -> true
        ;   not_a_dvar(X, Goal, 1)
        ).

% disjoint1_types(+Raw, +Margins0, -Margins): the types of Raw and of the
% margins replaced by numbers (equal terms, equal numbers), the margins'
% amounts by their native form: a small integer, or High-Low for High *
% 2^24 + Low (beyond the small integers; sup and every amount above it is
% 2^30 - 1, more than any two coordinates can differ).
disjoint1_types(Raw, Margins0, Margins) :-
        disjoint1_type_pairs(Raw, Pairs, Pairs1),
        disjoint1_margin_pairs(Margins0, Pairs1, Margins),
        keysort(Pairs, Sorted),
        type_numbers(Sorted, _, -1).

disjoint1_type_pairs([], Ps, Ps).
disjoint1_type_pairs([r(_, _, T, C)|Rs], [T-C|Ps], Tail) :-
        disjoint1_type_pairs(Rs, Ps, Tail).

% Without margins the types do not matter: one number for all.
disjoint1_no_types([]).
disjoint1_no_types([r(_, _, _, 0)|Rs]) :- disjoint1_no_types(Rs).

disjoint1_origins_lengths([], []).
disjoint1_origins_lengths([r(S, D, _, _)|Rs], [S, D|SDs]) :- disjoint1_origins_lengths(Rs, SDs).

disjoint1_margin_pairs([], [], []).
disjoint1_margin_pairs([margin(T1, T2, A)|Ms], [T1-C1, T2-C2|Ps], [margin(C1, C2, N)|Ns]) :-
        disjoint1_amount(A, N),
        disjoint1_margin_pairs(Ms, Ps, Ns).

disjoint1_amount(A, N) :-
        (   A == sup -> V = 1073741823
        ;   V is min(A, 1073741823)
        ),
        margin_amount(V, N).

disjoint1_wrap([], _, _).
disjoint1_wrap([r(S, _, _, _)|Rs], Min, Max) :-
        '$fd_in_interval'(S, Min, Max, 0),
        disjoint1_wrap(Rs, Min, Max).

% disjoint1_state(+Raw, +Goal, -Items, -Susp): item(S-SA, D-DA, Type) per
% item, and the suspensions: minmax of every S, min of every D.
disjoint1_state([], _, [], []).
disjoint1_state([r(S, D, _, C)|Rs], Goal, [item(S-SA, D-DA, C)|Is], Susp) :-
        finite_arg_attribute(S, SA, Goal, 1),
        finite_arg_attribute(D, DA, Goal, 1),
        on(minmax, S, Susp, Susp1),
        on(min, D, Susp1, Susp2),
        disjoint1_state(Rs, Goal, Is, Susp2).

disjoint1_var_count([], N, N).
disjoint1_var_count([r(S, D, _, _)|Rs], N0, N) :-
        (   var(S) -> N1 is N0 + 1 ; N1 = N0 ),
        (   var(D) -> N2 is N1 + 1 ; N2 = N1 ),
        disjoint1_var_count(Rs, N2, N).
