% The front end of cumulatives/2,3.  Part of module clpfd.
%
% cumulatives(Tasks, Machines, Options): each task is task(O, D, E, H, M):
% origin O, duration D, end E, height H (which may be negative) and
% machine M, all integers or domain variables with finite bounds; each
% machine is machine(Id, Capacity) with integers Id and Capacity, no two
% machines with the same Id.  O + D = E and D >= 0 for every task, M is
% one of the machines' identifiers, and on every machine, at every time
% point T covered by at least one of its tasks (O =< T < E), the heights
% of its tasks covering T add up to at least its capacity (bound(lower),
% the default) or to at most it (bound(upper)).  Options:
%   bound(lower), bound(upper): as above;
%   generalization(Bool): prunings that hold on every machine a task may
%     use are applied before its machine is known;
%   task_intervals(Bool): energy reasoning over time intervals;
%   prune(all), prune(next): in a run at posting or after backtracking,
%     every task is pruned, or only the first in the list not yet fixed.
% Each option sets only its own bit of the flags (the last of a kind
% wins); anything else, or an unbound or bad value, is a domain error on
% term cumulatives_option.  A duration is restricted to 0..sup and M to
% the machines' identifiers before the constraint is posted (which fails
% when M allows none).
%
% The native constraint (symmcum.cpp) wakes when a bound of O, D, E or H
% moves or M's domain changes.

% cumulatives(+Tasks, +Machines), cumulatives(+Tasks, +Machines, +Options)
cumulatives(Tasks, Machines) :-
        cumulatives(Tasks, Machines, [], cumulatives(Tasks, Machines)).
cumulatives(Tasks, Machines, Options) :-
        cumulatives(Tasks, Machines, Options, cumulatives(Tasks, Machines, Options)).

% cumulatives(+Tasks, +Machines, +Options, +Goal): Goal is the user's goal
% the errors name.
cumulatives(Tasks, Machines, Options, Goal) :-
        must_be(Tasks, proper_list(callable), Goal, 1),
        must_be(Machines, proper_list(callable), Goal, 2),
        must_be(Options, proper_list(callable), Goal, 3),
        cumulatives_machines(Machines, Goal, Keyed),
        keysort(Keyed, Sorted),
        cumulatives_unique(Sorted, Goal, Ids, SortedMachines),
        list_to_fdset(Ids, IdSet),
        cumulatives_options(Options, 0, Goal, Flags),
        cumulatives_tasks(Tasks, Goal),
        '$fd_begin',
        cumulatives_domains(Tasks, IdSet),
        evaluate,
        cumulatives_state(Tasks, Goal, TaskTerms, Susp),
        length(Tasks, N),
        length(SortedMachines, NM),
        cumulatives_task_vars(Tasks, Vars),
        term_variables(Vars, Vs),
        length(Vs, NV),
        cumulatives_count_vars(Vars, 0, NO),
        (   NV < NO -> GFlags = 0x20 ; GFlags = 0 ),
        fd_global_internal(cumulatives(Tasks, Machines, Options),
                           f(N, NM, Flags, TaskTerms, SortedMachines, N, 0, _, 0),
                           Susp, _, clpfd:Goal, GFlags).

% cumulatives_machines(+Machines, +Goal, -Keyed): Id-machine(Id, Capacity)
% per machine, Id and Capacity integers a domain can hold.
cumulatives_machines([], _, []).
cumulatives_machines([M|Ms], Goal, [Id-M|Ks]) :-
        (   functor(M, machine, 2) -> true
        ;   illarg(domain(term, cumulatives_machine), Goal, 2, M)
        ),
        M = machine(Id, Capacity),
        cumulatives_integer(Id, Goal),
        cumulatives_integer(Capacity, Goal),
        cumulatives_machines(Ms, Goal, Ks).

cumulatives_integer(X, Goal) :-
        (   var(X) -> illarg(var, Goal, 2)
        ;   integer(X), fd_integer(X) -> true
        ;   not_a_dvar(X, Goal, 2)
        ).

% cumulatives_unique(+Sorted, +Goal, -Ids, -Machines): the identifiers
% and the machines in ascending order of identifier; a machine whose
% identifier another one has already is a domain error (it would never be
% told apart from the other).
cumulatives_unique([], _, [], []).
cumulatives_unique([Id-M|Ks], Goal, [Id|Ids], [M|Ms]) :-
        (   Ks = [Id-M2|_] -> illarg(domain(term, cumulatives_machine), Goal, 2, M2)
        ;   true
        ),
        cumulatives_unique(Ks, Goal, Ids, Ms).

% cumulatives_options(+Options, +Flags0, +Goal, -Flags): the options, left
% to right, each setting or clearing its own bit.
cumulatives_options([], F, _, F).
cumulatives_options([O|Os], F0, Goal, F) :-
        (   cumulatives_option(O, F0, F1) -> true
        ;   illarg(domain(term, cumulatives_option), Goal, 3, O)
        ),
        cumulatives_options(Os, F1, Goal, F).

cumulatives_option(bound(B), F0, F) :- aux_option(bound, B, C), cumulatives_bit(C, 1, F0, F).
cumulatives_option(generalization(B), F0, F) :- bool_option(B, C), cumulatives_bit(C, 2, F0, F).
cumulatives_option(task_intervals(B), F0, F) :- bool_option(B, C), cumulatives_bit(C, 4, F0, F).
cumulatives_option(prune(P), F0, F) :- aux_option(prune, P, C), cumulatives_bit(C, 8, F0, F).

cumulatives_bit(1, Bit, F0, F) :- F is F0 \/ Bit.
cumulatives_bit(0, Bit, F0, F) :- F is F0 /\ \Bit.

% cumulatives_tasks(+Tasks, +Goal): every task is task(O, D, E, H, M)
% with each a variable or an integer a domain can hold, and O, D, E and H
% of finite bounds.
cumulatives_tasks([], _).
cumulatives_tasks([T|Ts], Goal) :-
        (   functor(T, task, 5) -> true
        ;   illarg(domain(term, cumulatives_task), Goal, 1, T)
        ),
        T = task(O, D, E, H, M),
        cumulatives_dvars([O, D, E, H, M], Goal),
        finite_arg_attribute(O, _, Goal, 1),
        finite_arg_attribute(D, _, Goal, 1),
        finite_arg_attribute(E, _, Goal, 1),
        finite_arg_attribute(H, _, Goal, 1),
        cumulatives_tasks(Ts, Goal).

cumulatives_dvars([], _).
cumulatives_dvars([X|Xs], Goal) :-
        (   var(X) -> true
        ;   integer(X), fd_integer(X) -> true
        ;   not_a_dvar(X, Goal, 1)
        ),
        cumulatives_dvars(Xs, Goal).

% Inside '$fd_begin' ... evaluate: D in 0..sup, M in the identifiers.
cumulatives_domains([], _).
cumulatives_domains([task(_, D, _, _, M)|Ts], IdSet) :-
        '$fd_in_interval'(D, 0, sup, 0),
        '$fd_in_set'(M, IdSet, 0),
        cumulatives_domains(Ts, IdSet).

% cumulatives_state(+Tasks, +Goal, -TaskTerms, -Susp): task(O-OA, D-DA,
% E-EA, H-HA, M-MA) per task (the attributes fetched after the domains
% above were set), and minmax of O, D, E, H and dom of M.
cumulatives_state([], _, [], []).
cumulatives_state([task(O, D, E, H, M)|Ts], Goal, [task(O-OA, D-DA, E-EA, H-HA, M-MA)|Rs], Susp) :-
        finite_arg_attribute(O, OA, Goal, 1),
        finite_arg_attribute(D, DA, Goal, 1),
        finite_arg_attribute(E, EA, Goal, 1),
        finite_arg_attribute(H, HA, Goal, 1),
        finite_arg_attribute(M, MA, Goal, 1),
        on(minmax, O, Susp, Susp1),
        on(minmax, D, Susp1, Susp2),
        on(minmax, E, Susp2, Susp3),
        on(minmax, H, Susp3, Susp4),
        on(dom, M, Susp4, Susp5),
        cumulatives_state(Ts, Goal, Rs, Susp5).

% The variables of all tasks, and the number of variable occurrences among
% them (a variable that occurs twice makes the constraint's own prunings
% reschedule it).
cumulatives_task_vars([], []).
cumulatives_task_vars([task(O, D, E, H, M)|Ts], [O, D, E, H, M|Vs]) :-
        cumulatives_task_vars(Ts, Vs).

cumulatives_count_vars([], N, N).
cumulatives_count_vars([X|Xs], N0, N) :-
        (   var(X) -> N1 is N0 + 1 ; N1 = N0 ),
        cumulatives_count_vars(Xs, N1, N).
