% The all-different family's front end: all_different/1,2,
% all_distinct/1,2, circuit/1, and assignment/2,3 with circuit/2.  Part
% of module clpfd.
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

% all_different(+Xs), all_different(+Xs, +Options).  Without options,
% what all_different/4 does with the defaults (value elimination, woken
% when a variable is fixed), its steps written out: the option walks and
% a meta-call per element cost more than the posting itself.  A list of
% unbound variables and small integers is posted in one native call
% ('$fd_post_all_different'/4, alldiff_posting.cpp: the same item, state
% and suspensions), which leaves the checks' errors to the steps here.
all_different(Xs) :-
        Goal = all_different(Xs),
        State = state(Pairs, 0, _, 0),
        '$fd_post_all_different'(Xs, State, clpfd:Goal, R),
        (   R =:= 1 -> evaluate
        ;   must_be_dvar_list(Xs, Goal, 1),
            val_pairs(Xs, Goal, Pairs, Susp),
            fd_global_internal(all_different(Xs), State, Susp, _, clpfd:Goal, 0x20)
        ).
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
        all_diff_options(Options, Defaults, Goal, 2, opt(Consistency, On, _Cost, Circuit)),
        must_be_dvar_list(Xs, Goal, 1),
        dvar_list_susp(Xs, Pairs, On, Goal, 1, Susp, []),
        (   Susp = [S|_] -> functor(S, Name, _) ; Name = none ),
        (   Name == val -> ValSusp = Susp ; val_susps(Xs, ValSusp) ),
        (   Circuit == true ->
            length(Xs, N),
            domain(Xs, 1, N),
            not_self(Xs, 1),
            fd_global_internal(circuit(Xs), state(Pairs, 0, _, 0), ValSusp, _, clpfd:Goal, 0x20),
            CircuitFlag = 1
        ;   CircuitFlag = 0
        ),
        post_all_different(Consistency, Xs, Pairs, ValSusp, CircuitFlag, Name, Goal).

post_all_different(global, Xs, Pairs, ValSusp, CircuitFlag, Name, Goal) :- !,
        fd_global_internal(all_different(Xs), state(Pairs, 0, _, 0), ValSusp, _, clpfd:Goal, 0x20),
        fd_global_internal(all_distinct(Xs), f(Pairs, 0, 0, CircuitFlag, Name, _, 0), [], _, clpfd:Goal, 0).
post_all_different(bound, Xs, Pairs, _, _, Name, Goal) :- !,
        fd_global_internal(bc_alldiff(Xs), f(Pairs, 0, Name, _, 0), [], _, clpfd:Goal, 0).
post_all_different(_, Xs, Pairs, ValSusp, _, _, Goal) :-
        fd_global_internal(all_different(Xs), state(Pairs, 0, _, 0), ValSusp, _, clpfd:Goal, 0x20).

val_susps(Xs, Susp) :- val_susps(Xs, Susp, []).

% val_pairs(+Xs, +Goal, -Pairs, -Susp): dvar_list_susp/7 on val, of a list
% checked already.
val_pairs([], _, [], []).
val_pairs([X|Xs], Goal, [X-A|Ps], Susp) :-
        arg_attribute(X, A, Goal, 1),
        (   var(X) -> Susp = [val(X)|Susp1] ; Susp = Susp1 ),
        val_pairs(Xs, Goal, Ps, Susp1).

val_susps([], Tail, Tail).
val_susps([X|Xs], Susp, Tail) :- on(val, X, Susp, Susp1), val_susps(Xs, Susp1, Tail).

% not_self(+Xs, +I): the I-th variable is not I.
not_self([], _).
not_self([X|Xs], I) :-
        't\\=c'(X, I),
        I1 is I + 1,
        not_self(Xs, I1).

% all_diff_options(+Options, +Opt0, +Goal, -Opt): the options, left to
% right, each rewriting opt(Consistency, On, Cost, Circuit).
all_diff_options([], Opt, _, _, Opt).
all_diff_options([O|Os], Opt0, Goal, ArgNo, Opt) :-
        (   all_diff_option(O, Opt0, Opt1) -> true
        ;   bad_option(O, all_diff_option, Goal, ArgNo)
        ),
        all_diff_options(Os, Opt1, Goal, ArgNo, Opt).

all_diff_option(on(Event), opt(C, _, Cost, Circ), opt(C, Event, Cost, Circ)) :-
        nonvar(Event), on_key(Event, _).
all_diff_option(consistency(Value), opt(_, _, Cost, Circ), opt(C, On, Cost, Circ)) :-
        nonvar(Value), consistency_option(Value, C, On).
all_diff_option(cost(Var, Matrix), opt(C, On, _, Circ), opt(C, On, cost(Var, A, Matrix), Circ)) :-
        '$fd_arg_attribute'(Var, 0, A).
all_diff_option(circuit(B), opt(C, On, Cost, _), opt(C, On, Cost, B)) :-
        bool_option(B, _).

% assignment(+Xs, +Ys), assignment(+Xs, +Ys, +Options): Xs and Ys, values
% 1..N, are inverse permutations: Xi = j exactly when Yj = i.  Options as
% for all_different/2; cost(Var, Matrix) also states Var = the sum of
% Matrix[i][Xi] (Matrix: N rows of N small integers).
assignment(Xs, Ys) :-
        assignment(Xs, Ys, [], opt(global, dom, [], false), assignment(Xs, Ys)).
assignment(Xs, Ys, Options) :-
        assignment(Xs, Ys, Options, opt(global, dom, [], false), assignment(Xs, Ys, Options)).

% circuit(+Xs, +Ys): Xs the successors and Ys the predecessors of one
% circuit through the nodes 1..N.
circuit(Xs, Ys) :-
        assignment(Xs, Ys, [], opt(global, dom, [], true), circuit(Xs, Ys)).

% assignment(+Xs, +Ys, +Options, +Defaults, +Goal): posts pairing/2 (value
% channelling), with circuit(true) circuit/1 on both lists, and unless
% the consistency is local or a cost is given, assignment/2 (domain
% consistency on both lists); with a cost, assignment/2 with the cost
% reasoning and one cost-feedback constraint assignment_helper/2 per Xi.
assignment(Xs, Ys, Options, Defaults, Goal) :-
        must_be(Options, proper_list(callable), Goal, 3),
        all_diff_options(Options, Defaults, Goal, 3, opt(Consistency, On, Cost, Circuit)),
        must_be_dvar_list(Xs, Goal, 1),
        must_be_dvar_list(Ys, Goal, 2),
        length(Xs, N),
        length(Ys, N),
        assignment_cost(Cost, N, Goal, CostFlag, CostSusp),
        domain(Xs, 1, N),
        domain(Ys, 1, N),
        dvar_list_susp(Xs, XPairs, On, Goal, 1, Susp, YSusp),
        dvar_list_susp(Ys, YPairs, On, Goal, 2, YSusp, CostSusp),
        val_susps(Xs, XVal),
        val_susps(Ys, YVal),
        val_susps(Xs, ValSusp, YVal1),
        val_susps(Ys, YVal1, []),
        fd_global_internal(pairing(Xs, Ys), state(XPairs, YPairs, 0, _, 0), ValSusp, _, clpfd:Goal, 0x20),
        (   Circuit == true ->
            not_self(Xs, 1),
            not_self(Ys, 1),
            fd_global_internal(circuit(Xs), state(XPairs, 0, _, 0), XVal, _, clpfd:Goal, 0x20),
            fd_global_internal(circuit(Ys), state(YPairs, 0, _, 0), YVal, _, clpfd:Goal, 0x20),
            Flags is CostFlag + 1
        ;   Flags = CostFlag
        ),
        (   CostFlag =:= 2 ->
            Cost = cost(Var, _, _),
            fd_global_internal(assignment(Xs, Ys), f(XPairs, YPairs, 0, Flags, Cost, 0, _, 0),
                               Susp, Global, clpfd:Goal, 0),
            arg(1, Global, M),
            assignment_helpers(Xs, 0, Var, M)
        ;   Consistency == local -> true
        ;   fd_global_internal(assignment(Xs, Ys), f(XPairs, YPairs, 0, Flags, [], 0, _, 0),
                               Susp, _, clpfd:Goal, 0)
        ).

% assignment_cost(+Cost, +N, +Goal, -CostFlag, -Susp): the cost option
% checked (N rows of N small integers), its flag and its suspension.
assignment_cost([], _, _, 0, []).
assignment_cost(cost(Var, _, Matrix), N, Goal, 2, Susp) :-
        must_be(Matrix, proper_list(list), Goal, 3),
        must_be_rows(Matrix, Goal),
        (   length(Matrix, N), square_rows(Matrix, N) -> true
        ;   illarg(domain(list, square_matrix), Goal, 3, Matrix)
        ),
        (   small_entries(Matrix, Bad) -> illarg(representation(max_fd_integer), Goal, 3, Bad)
        ;   true
        ),
        (   N =:= 0 -> Var #= 0 ; true ),
        on(dom, Var, Susp, []).

must_be_rows([], _).
must_be_rows([R|Rs], Goal) :- must_be(R, proper_list(integer), Goal, 3), must_be_rows(Rs, Goal).

square_rows([], _).
square_rows([R|Rs], N) :- length(R, N), square_rows(Rs, N).

% small_entries(+Matrix, -Bad): Bad is an entry no domain can hold.
small_entries([Row|Rows], Bad) :-
        (   small_entry(Row, Bad) -> true ; small_entries(Rows, Bad) ).

small_entry([E|Es], Bad) :-
        (   E >= -268435456, E =< 268435455 -> small_entry(Es, Bad) ; Bad = E ).

% assignment_helpers(+Xs, +I, +Var, +M): the cost feedback of each Xi (I
% from 0), reading the assignment's State through the mutable M.
assignment_helpers([], _, _, _).
assignment_helpers([X|Xs], I, Var, M) :-
        on(val, X, Susp, []),
        fd_global_internal(assignment_helper(X, Var), f(I, X, M, _, 0), Susp, _, true, 0),
        I1 is I + 1,
        assignment_helpers(Xs, I1, Var, M).
