% The front end of cumulative/1,2.  Part of module clpfd.
%
% cumulative(Tasks, Options): each task is task(S, D, E, H, Id): start S,
% duration D, end E, height H (integers or domain variables with finite
% bounds) and an integer identifier Id.  S + D = E for every task, and at
% every time point T the heights of the tasks with S =< T < E add up to
% at most the limit L.  D, H and L are restricted to 0..sup at posting (a
% negative duration or height has no meaning, and no negative limit holds
% even where no task runs).  Options:
%   limit(L), L an integer or a domain variable with finite bounds (1
%     when absent);
%   precedences(Ps), Ps a list of I-J #= Dist, I and J the identifiers of
%     tasks (each naming exactly one task), Dist an integer or a domain
%     variable: Dist = S(I) - S(J) (a cyclic Ps is a type error on list);
%   bounding_box(B, E), B and E integers or domain variables: B is the
%     least start and E the greatest end of all the tasks;
%   global(Bool): more reasoning on the resource (the engine's task
%     intervals); no change of the solutions.
% Each option sets only its own part of the options (the last of a kind
% wins); anything else, or a bad value, is a domain error on term
% cumulative_option.
%
% The native constraint (cumulative.cpp) wakes when a bound of S, D, E, H
% of a task, of a precedence's Dist, of L or of the bounding box moves; it sees the tasks by
% their positions, the precedences' identifiers resolved here.

% cumulative(+Tasks), cumulative(+Tasks, +Options)
cumulative(Tasks) :-
        cumulative(Tasks, [], cumulative(Tasks)).
cumulative(Tasks, Options) :-
        cumulative(Tasks, Options, cumulative(Tasks, Options)).

% cumulative(+Tasks, +Options, +Goal): Goal is the user's goal the errors
% name.
cumulative(Tasks, Options, Goal) :-
        must_be(Options, proper_list(callable), Goal, 2),
        fold_options(Options, cumulative_option, cumulative_option, Goal, 2,
                     opt(1, [], bounding_box(_, _), 0), opt(L, Ps, bounding_box(B, E), Flags)),
        must_be(Tasks, proper_list(compound), Goal, 1),
        cumulative_tasks(Tasks, Goal),
        cumulative_ids(Tasks, 0, Ids0),
        keysort(Ids0, Ids),
        cumulative_diffs(Ps, Ids, Ps, Goal, Diffs, Susp0, []),
        finite_arg_attribute(L, LA, Goal, 2),
        arg_attribute(B, BA, Goal, 2),
        arg_attribute(E, EA, Goal, 2),
        cumulative_state(Tasks, 0, Goal, TaskTerms, Susp, Susp1),
        on(minmax, L, Susp1, Susp2),
        on(minmax, B, Susp2, Susp3),
        on(minmax, E, Susp3, Susp0),
        '$fd_begin',
        '$fd_in_interval'(L, 0, sup, 0),
        cumulative_nonnegative(Tasks),
        evaluate,
        length(Tasks, N),
        cumulative_var_count(Tasks, [L, B, E|Ps], Vars, NO),
        term_variables(Vars, Vs),
        length(Vs, NV),
        (   NV < NO -> GFlags = 0x20 ; GFlags = 0 ),
        fd_global_internal(cumulative(Tasks, Options),
                           f(N, TaskTerms, Diffs, L-LA, B-BA, E-EA, Flags, N, 0, _, 0),
                           Susp, _, clpfd:Goal, GFlags).

% cumulative_option(+Option, +Opt0, +Goal, -Opt): one option (the options
% go left to right), rewriting its part of opt(Limit, Precedences,
% bounding_box(B, E), Flags).
cumulative_option(limit(L), opt(_, P, BB, F), _, opt(L, P, BB, F)) :-
        cumulative_dvar_term(L).
cumulative_option(precedences(Ps), opt(L, _, BB, F), Goal, opt(L, Ps, BB, F)) :-
        nonvar(Ps),
        (   cyclic_list(Ps) -> illarg(type(list), Goal, 2, Ps) ; true ),
        cumulative_precedence_list(Ps, Goal).
cumulative_option(bounding_box(B, E), opt(L, P, _, F), _, opt(L, P, bounding_box(B, E), F)) :-
        cumulative_dvar_term(B),
        cumulative_dvar_term(E).
cumulative_option(global(Bool), opt(L, P, BB, F0), _, opt(L, P, BB, F)) :-
        bool_option(Bool, C),
        (   C =:= 1 -> F is F0 \/ 2 ; F is F0 /\ \2 ).

cumulative_dvar_term(X) :- ( var(X) -> true ; integer(X) ).

% A proper list of I-J #= Dist with I and J integers (an unbound part is
% an instantiation error; any other shape makes the option bad).
cumulative_precedence_list(Ps, Goal) :-
        (   var(Ps) -> illarg(var, Goal, 2)
        ;   Ps == [] -> true
        ;   Ps = [P|Ps1],
            (   var(P) -> illarg(var, Goal, 2) ; true ),
            P = (IJ #= Dist),
            (   var(IJ) -> illarg(var, Goal, 2) ; true ),
            IJ = I-J,
            (   var(I) -> illarg(var, Goal, 2) ; true ),
            (   var(J) -> illarg(var, Goal, 2) ; true ),
            integer(I), integer(J),
            cumulative_dvar_term(Dist),
            cumulative_precedence_list(Ps1, Goal)
        ).

% cumulative_tasks(+Tasks, +Goal): every task is task(S, D, E, H, Id)
% with S, D, E, H variables or integers a domain can hold and Id an
% integer.
cumulative_tasks([], _).
cumulative_tasks([T|Ts], Goal) :-
        (   functor(T, task, 5) -> true
        ;   illarg(domain(term, cumulative_task), Goal, 1, T)
        ),
        T = task(S, D, E, H, Id),
        cumulative_dvar(S, Goal),
        cumulative_dvar(D, Goal),
        cumulative_dvar(E, Goal),
        cumulative_dvar(H, Goal),
        (   var(Id) -> illarg(var, Goal, 1)
        ;   integer(Id) -> true
        ;   illarg(type(integer), Goal, 1, Id)
        ),
        cumulative_tasks(Ts, Goal).

cumulative_dvar(X, Goal) :-
        (   var(X) -> true
        ;   integer(X), fd_integer(X) -> true
        ;   not_a_dvar(X, Goal, 1)
        ).

% cumulative_ids(+Tasks, +K, -Pairs): Id-Position per task.
cumulative_ids([], _, []).
cumulative_ids([task(_, _, _, _, Id)|Ts], K, [Id-K|Ps]) :-
        K1 is K + 1,
        cumulative_ids(Ts, K1, Ps).

% cumulative_diffs(+Ps, +Ids, +AllPs, +Goal, -Diffs, -Susp, ?Tail): per
% precedence I-J #= Dist the term f(PI, PJ, Dist-DistA) with PI and PJ
% the positions of the tasks I and J, and minmax(Dist).  An identifier
% that names no task, or more than one, is a domain error.
cumulative_diffs([], _, _, _, [], Susp, Susp).
cumulative_diffs([(I-J #= Dist)|Ps], Ids, All, Goal, [f(PI, PJ, Dist-DA)|Ds], Susp, Tail) :-
        cumulative_position(I, Ids, All, Goal, PI),
        cumulative_position(J, Ids, All, Goal, PJ),
        arg_attribute(Dist, DA, Goal, 2),
        on(minmax, Dist, Susp, Susp1),
        cumulative_diffs(Ps, Ids, All, Goal, Ds, Susp1, Tail).

% The position of the one task whose identifier is Id (Ids sorted by
% identifier).
cumulative_position(Id, Ids, All, Goal, P) :-
        (   cumulative_lookup(Ids, Id, P0, Rest), \+ cumulative_lookup(Rest, Id, _, _) -> P = P0
        ;   illarg(domain(term, cumulative_option), Goal, 2, precedences(All))
        ).

cumulative_lookup([K-P0|Ps], Id, P, Rest) :-
        (   K =:= Id -> P = P0, Rest = Ps
        ;   K < Id -> cumulative_lookup(Ps, Id, P, Rest)
        ).

% cumulative_state(+Tasks, +K, +Goal, -TaskTerms, -Susp, ?Tail):
% task(S-SA, D-DA, E-EA, H-HA, K) per task, K its position, and minmax of
% its four variables.
cumulative_state([], _, _, [], Susp, Susp).
cumulative_state([task(S, D, E, H, _)|Ts], K, Goal, [task(S-SA, D-DA, E-EA, H-HA, K)|Rs], Susp, Tail) :-
        finite_arg_attribute(S, SA, Goal, 1),
        finite_arg_attribute(D, DA, Goal, 1),
        finite_arg_attribute(E, EA, Goal, 1),
        finite_arg_attribute(H, HA, Goal, 1),
        on(minmax, S, Susp, Susp1),
        on(minmax, D, Susp1, Susp2),
        on(minmax, E, Susp2, Susp3),
        on(minmax, H, Susp3, Susp4),
        K1 is K + 1,
        cumulative_state(Ts, K1, Goal, Rs, Susp4, Tail).

cumulative_nonnegative([]).
cumulative_nonnegative([task(_, D, _, H, _)|Ts]) :-
        '$fd_in_interval'(D, 0, sup, 0),
        '$fd_in_interval'(H, 0, sup, 0),
        cumulative_nonnegative(Ts).

% cumulative_var_count(+Tasks, +Others, -Vars, -N): the list of every
% S, D, E, H, L, B, E and precedence term, and the number of variable
% occurrences among them (a variable that occurs twice makes the
% constraint's own prunings reschedule it).
cumulative_var_count(Tasks, Others, Vars, N) :-
        cumulative_task_vars(Tasks, Others, Vars),
        cumulative_count_vars(Vars, 0, N).

cumulative_task_vars([], Vs, Vs).
cumulative_task_vars([task(S, D, E, H, _)|Ts], Vs0, [S, D, E, H|Vs]) :-
        cumulative_task_vars(Ts, Vs0, Vs).

cumulative_count_vars([], N, N).
cumulative_count_vars([X|Xs], N0, N) :-
        (   var(X) -> N1 is N0 + 1
        ;   X = (I-J #= Dist) -> cumulative_count_vars([I, J, Dist], N0, N1)
        ;   N1 = N0
        ),
        cumulative_count_vars(Xs, N1, N).
