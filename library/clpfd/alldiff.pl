% The all-different family's front end: all_different/1,2,
% all_distinct/1,2 and circuit/1.  Part of module clpfd.
%
% One predicate, all_different/4, checks the arguments, folds the options
% into opt(Consistency, On, Cost, Circuit) and posts the native
% constraints by the consistency asked for:
%   local (value elimination): all_different/1 on the values of Xs;
%   global (domain consistency): all_different/1 and all_distinct/1, the
%     latter woken by its own daemons on On;
%   bound (bounds consistency): bc_alldiff/1, woken by its own daemons.
% circuit(true) also restricts Xs to 1..N without self-loops and posts
% circuit/1, and all_distinct then checks for a single circuit.
%
% all_different/1 and circuit/1 are not idempotent (a value their pruning
% fixes leaves the others only at their next run): they are posted with
% the kernel's status bit 0x20, which runs them again after their own
% prunings.

% all_different(+Xs), all_different(+Xs, +Options)
all_different(Xs) :-
        all_different(Xs, [], opt(local, val, [], false), all_different(Xs)).
all_different(Xs, Options) :-
        all_different(Xs, Options, opt(local, val, [], false), all_different(Xs, Options)).

% all_distinct(+Xs), all_distinct(+Xs, +Options)
all_distinct(Xs) :-
        all_different(Xs, [], opt(global, dom, [], false), all_distinct(Xs)).
all_distinct(Xs, Options) :-
        all_different(Xs, Options, opt(global, dom, [], false), all_distinct(Xs, Options)).

% circuit(+Xs): Xi = j means node j follows node i; the nodes form one
% circuit.
circuit(Xs) :-
        all_different(Xs, [], opt(global, dom, [], true), circuit(Xs)).

% all_different(+Xs, +Options, +Defaults, +Goal): Goal is the user's goal
% the errors name.
all_different(Xs, Options, Defaults, Goal) :-
        must_be(Options, proper_list(callable), Goal, 2),
        all_diff_options(Options, Defaults, Goal, opt(Consistency, On, _Cost, Circuit)),
        must_be_dvar_list(Xs, Goal, 1),
        dvar_list_susp(Xs, Pairs, On, Goal, 1, Susp, []),
        (   Susp = [S|_] -> functor(S, Name, _) ; Name = none ),
        (   Name == val -> ValSusp = Susp ; val_susps(Xs, ValSusp) ),
        (   Circuit == true ->
            length(Xs, N),
            domain(Xs, 1, N),
            not_self(Xs, 1),
            fd_global_internal(circuit(Xs), state(Pairs, 0, _, 0), ValSusp, _, true, 0x20),
            CircuitFlag = 1
        ;   CircuitFlag = 0
        ),
        post_all_different(Consistency, Xs, Pairs, ValSusp, CircuitFlag, Name, Goal).

post_all_different(global, Xs, Pairs, ValSusp, CircuitFlag, Name, Goal) :- !,
        fd_global_internal(all_different(Xs), state(Pairs, 0, _, 0), ValSusp, _, true, 0x20),
        fd_global_internal(all_distinct(Xs), f(Pairs, 0, 0, CircuitFlag, Name, _, 0), [], _, clpfd:Goal, 0).
post_all_different(bound, Xs, Pairs, _, _, Name, Goal) :- !,
        fd_global_internal(bc_alldiff(Xs), f(Pairs, 0, Name, _, 0), [], _, clpfd:Goal, 0).
post_all_different(_, Xs, Pairs, ValSusp, _, _, Goal) :-
        fd_global_internal(all_different(Xs), state(Pairs, 0, _, 0), ValSusp, _, clpfd:Goal, 0x20).

val_susps([], []).
val_susps([X|Xs], Susp) :- on(val, X, Susp, Susp1), val_susps(Xs, Susp1).

% not_self(+Xs, +I): the I-th variable is not I.
not_self([], _).
not_self([X|Xs], I) :-
        't\\=c'(X, I),
        I1 is I + 1,
        not_self(Xs, I1).

% all_diff_options(+Options, +Opt0, +Goal, -Opt): the options, left to
% right, each rewriting opt(Consistency, On, Cost, Circuit).
all_diff_options([], Opt, _, Opt).
all_diff_options([O|Os], Opt0, Goal, Opt) :-
        (   all_diff_option(O, Opt0, Opt1) -> true
        ;   bad_option(O, all_diff_option, Goal, 2)
        ),
        all_diff_options(Os, Opt1, Goal, Opt).

all_diff_option(on(Event), opt(C, _, Cost, Circ), opt(C, Event, Cost, Circ)) :-
        nonvar(Event), on_key(Event, _).
all_diff_option(consistency(Value), opt(_, _, Cost, Circ), opt(C, On, Cost, Circ)) :-
        nonvar(Value), consistency_option(Value, C, On).
all_diff_option(cost(Var, Matrix), opt(C, On, _, Circ), opt(C, On, cost(Var, A, Matrix), Circ)) :-
        '$fd_arg_attribute'(Var, 0, A).
all_diff_option(circuit(B), opt(C, On, Cost, _), opt(C, On, Cost, B)) :-
        bool_option(B, _).
