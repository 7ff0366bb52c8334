% Running propagation to its fixpoint, the actions of propagators written
% in Prolog, and the unification of domain variables.  Part of module
% clpfd.
%
% Telling a variable a smaller domain queues the propagators suspended on
% it in the current propagation context (opened by $fd_begin/0 or by the
% built-ins given the "init" flag); evaluate/0 runs that context's queues
% until they are empty, running in Prolog the global constraints that have
% no native function, and ends the context.

% evaluate: runs the current context to its fixpoint; fails when a
% propagator fails.
evaluate :-
        '$fd_evaluate_indexical'(Global, R),
        evaluate(R, Global).

evaluate(post_result(done), _) :- !.
evaluate(post_result(heap_limit), _) :- !,
        % The heap reached its soft limit: the engine makes room at the
        % next call, and the queues wait as they are.
        evaluate.
evaluate(post_result(hand_over), Global) :-
        run_global(Global),
        evaluate.

% run_global(+Global): one run from Prolog of the global constraint whose
% item is Global = global(StateMutable, Constraint, StatusMutable, Ent,
% Source), by the library's own Prolog propagators (library_global/4),
% else by the hook, or by its native function when the hook has no
% answer (in debugging mode the loop hands native constraints over too);
% its new state is stored and its actions applied.
run_global(Global) :-
        arg(1, Global, StateMutable),
        arg(2, Global, Constraint),
        get_mutable(State, StateMutable),
        (   library_global(Constraint, State, NewState, Actions) -> true
        ;   dispatch_global_any(Constraint, State, NewState, Actions) -> true
        ;   dispatch_global_fast(Constraint, State, NewState, Actions, Global)
        ),
        update_mutable(NewState, StateMutable),
        '$fd_prune_and_enqueue'(Actions, Global).

:- multifile dispatch_global/4.

% One answer of the hook; none makes the run fail.
dispatch_global_any(Constraint, State, NewState, Actions) :-
        dispatch_global(Constraint, State, NewState, Actions), !.

% call_action(+Action): an element of a propagator's Actions list that is
% a goal.  X in R and X in_set S tell into the running context, as the
% native actions do: a context of their own would run the propagators they
% wake to their fixpoint while the constraint still counts as queued, and
% what those prune would never wake it again.
call_action(call(Goal)) :- !, call(Goal).
call_action(X in_set Set) :- !,
        G = (X in_set Set),
        must_be_dvar(X, G, 1),
        must_be_fdset(Set, G, 2),
        '$fd_in_set'(X, Set, 0).
call_action(X in Range) :- !,
        G = (X in Range),
        must_be_dvar(X, G, 1),
        range_set(Range, G, 2, Set), !,
        '$fd_in_set'(X, Set, 0).
call_action(X = Y) :- !, X = Y.
call_action(Goal) :- call(Goal).

% overflow_action(+Goal): raised when a bound computation of Goal's
% propagator left the integers the solver represents, in overflow mode
% error.
overflow_action(Goal) :-
        raise_exception(error(representation_error(max_fd_integer), Goal)).

% ---- Unification of domain variables ----

% verify_attributes(+X, +Value, -Goals): X, a domain variable, is being
% bound to Value.  An integer must lie in X's domain; another variable
% becomes a domain variable holding the intersection of both domains and
% the suspensions of both.  The work is done by the goals, once X is
% bound, in one propagation context.
verify_attributes(X, Value, Goals) :-
        '$get_attributes'(X, A, _),
        A = v(_, _, _, _), !,
        last_attribute(A, LX),
        (   integer(Value) ->
            attribute_dom(LX, dom(Set, _, _, _)),
            '$fd_dom_contains'(Set, Value),
            Goals = [fix_attribute(LX, Value)]
        ;   var(Value) ->
            Goals = [merge_attribute(LX, Value)]
        ;   fail
        ).
verify_attributes(_, _, []).

% fd_unify(+Vars, +Values): the engine's short cut for the wake-up of a
% unification that bound only domain variables with no other attribute
% and no goals, each to an integer.  The engine has undone those
% bindings and calls this instead of unify_cva/2 for each: Vars lists the
% variables, Values their values, newest binding first.  '$fd_unify'/2
% binds them again, fixes each domain to its value (failing for a value
% outside it) and queues what is suspended on them, all in one new
% propagation context; evaluate/0 then runs that context as fix_attribute/2
% does, once for all of them.  (When the bindings no longer qualify,
% '$fd_unify'/2 only opens the context and leaves the bindings to the
% engine's general wake-up, which runs before evaluate/0 is entered.)
% With nothing to bind no context is opened, and evaluate/0 would run the
% enclosing one, in the middle of its own run.
fd_unify([], []) :- !.
fd_unify(Vars, Values) :-
        '$fd_unify'(Vars, Values),
        evaluate.

% fix_attribute(+A, +V): the domain of attribute A became the value V:
% wake everything suspended on it.
fix_attribute(A, V) :-
        arg(3, A, DomMutable),
        '$fd_set_singleton'(V, DomMutable),
        arg(4, A, ListsMutable),
        '$fd_enqueue_all'(ListsMutable),
        evaluate.

% merge_attribute(+AX, ?Y): X (whose last attribute is AX) is now Y: Y's
% domain becomes the intersection, Y's suspension lists take X's, X's
% attribute forwards to Y's, and everything suspended on either wakes,
% but for what waits for the variable to be fixed while it is not.  A
% constraint that the unification leaves with one variable on both sides
% of a disequality or strict comparison fails here: its propagator would
% notice only once the variable is fixed, or would narrow a bound by one
% step per run.
merge_attribute(AX, Y) :-
        (   integer(Y) -> fix_attribute(AX, Y)
        ;   '$fd_arg_attribute'(Y, 0, AY0),
            last_attribute(AY0, AY),
            (   AX == AY -> true
            ;   attribute_dom(AX, dom(SX, MinX, MaxX, _)),
                '$fd_range'(MinX, MaxX, RX, 1),
                '$fd_dom_intersection'(SX, RX, DX),
                arg(4, AX, ListsX), get_mutable(LX, ListsX),
                \+ aliased_violation(LX),
                arg(4, AY, ListsY), get_mutable(LY, ListsY),
                merged_lists(LX, LY, L),
                update_mutable(L, ListsY),
                arg(3, AX, DomX),
                update_mutable(AY, DomX),
                attribute_dom(AY, dom(SY, _, _, _)),
                '$fd_dom_intersection'(DX, SY, D),
                (   D = [[V|V]] -> '$fd_enqueue_all'(ListsY)
                ;   '$fd_enqueue_unfixed'(ListsY)
                ),
                '$fd_in_set'(Y, DX, 0),
                evaluate
            )
        ).

% aliased_violation(+Lists): a live constraint in the suspension lists
% Lists of the variable just unified is false whatever value that
% variable takes.
aliased_violation('$fdlists'(_, _, D, Mi, Ma, MM, V)) :-
        (   E = D ; E = Mi ; E = Ma ; E = MM ; E = V ),
        lists_member(E, Entry),
        (   Entry = _-Item -> true ; Item = Entry ),
        live_constraint(Item, C),
        aliased_false(C), !.

lists_member([X|_], X).
lists_member([_|Xs], X) :- lists_member(Xs, X).

live_constraint(ix(_, C, _, Ent, _, _, _), C) :- var(Ent).
live_constraint(global(_, C, _, Ent, _), C) :- var(Ent).
live_constraint(daemon(Global, _, _, _, _), C) :- live_constraint(Global, C).
live_constraint(Item, C) :-
        functor(Item, N, 6),
        arg(4, Item, Ent), var(Ent),
        arg(1, Item, T), arg(2, Item, U),
        item_offset(N, Item, K),
        functor(C, N, 3),
        arg(1, C, T), arg(2, C, U), arg(3, C, K).

% item_offset(+Name, +Item, -K): an offset of the difference item Item of
% functor Name/6; an X #\= Y + C item may stand for several constraints
% over its pair, the offsets of those merged into it a list in its last
% argument.
item_offset(_, Item, K) :- arg(5, Item, K).
item_offset('t\\=u+c', Item, K) :-
        arg(6, Item, Ks),
        lists_member(Ks, K).

% aliased_false(+Constraint): Constraint, the same variable on both sides
% of a relation between two terms, cannot hold.
aliased_false('t\\=u+c'(T, U, C)) :- T == U, C == 0.
aliased_false('t=<u+c'(T, U, C)) :- T == U, integer(C), C < 0.
aliased_false('t=u+c'(T, U, C)) :- T == U, integer(C), C =\= 0.
% A linear relation holds or not whatever the value once the terms of
% each variable cancel: linear_terms/6 leaves no pair, and the integer
% terms have moved to the right-hand side.
aliased_false(scalar_product(Cs, Xs, Op, Rhs)) :-
        integer(Rhs), is_list(Cs), is_list(Xs),
        linear_terms(Cs, Xs, Rhs, Rhs1, [], []),
        \+ linear_holds(Op, 0, Rhs1).
aliased_false(all_different(Xs)) :- repeated_variable(Xs).
aliased_false(all_distinct(Xs)) :- repeated_variable(Xs).
aliased_false(bc_alldiff(Xs)) :- repeated_variable(Xs).

repeated_variable(Xs) :-
        is_list(Xs),
        repeat_flags([Xs], 0x20).

merged_lists('$fdlists'(C1, M1, D1, Mi1, Ma1, MM1, V1),
             '$fdlists'(C2, M2, D2, Mi2, Ma2, MM2, V2),
             '$fdlists'(C, M, D, Mi, Ma, MM, V)) :-
        C is C1 + C2,
        M is M1 \/ M2,
        append(D1, D2, D), append(Mi1, Mi2, Mi), append(Ma1, Ma2, Ma),
        append(MM1, MM2, MM), append(V1, V2, V).

% attribute_goal(+X, -Goal): X's domain as a goal, for answers and
% copy_term/3.
attribute_goal(X, clpfd:(X in R)) :-
        fd_var(X),
        fd_dom(X, R).
