% Control: the control constructs as predicates (for meta-calls), catch and
% throw, the escape predicates the emulator enters for undefined
% predicates, meta-calls, wake-ups and clean-ups, and halt/abort.
%
% '$choice'(K) (only as the first goal of a clause) saves the cut value of
% the clause's caller, '$cut'(K) cuts back to it: the compiler turns them
% into CHOICE_X/_Y and CUTB_X/CUT_Y in this module.

:- meta_predicate prolog:(','(0, 0)).
:- meta_predicate
        ;(0, 0), ->(0, 0), *->(0, 0), \+(0), once(0), ignore(0),
        forall(0, 0), catch(0, ?, 0), call_cleanup(0, 0), if(0, 0, 0), ^(?, 0).

false :- fail.

X = X.

X \= Y :- \+ X = Y.

% ---- Control constructs called as goals ----

(A , B) :- '$choice'(K), metacall((A , B), prolog, K, (A , B)).
(A ; B) :- '$choice'(K), metacall((A ; B), prolog, K, (A ; B)).
(A -> B) :- '$choice'(K), metacall((A -> B), prolog, K, (A -> B)).
(A *-> B) :- '$choice'(K), metacall((A *-> B), prolog, K, (A *-> B)).
if(C, T, E) :- '$choice'(K), metacall(if(C, T, E), prolog, K, if(C, T, E)).
V^G :- metacall(V^G, prolog, ?, V^G).
\+ G :- \+ call(G).
once(G) :- call(G), !.
ignore(G) :- (call(G) -> true ; true).
forall(C, A) :- \+ (call(C), \+ call(A)).

% repeat/0 succeeds again on every retry.  Its second clause's call is the
% last goal, so a retry replaces the one choicepoint instead of stacking a
% new one: the loop runs in constant space, and a cut after it leaves
% nothing behind.
repeat.
repeat :- repeat.

% metacall(Body, Module, CutValue, Context): a body given to a meta-call
% is checked as a whole before any of it runs: a goal of its control
% constructs that is neither callable nor a variable makes the whole body
% the culprit.  Context is the goal that errors name: a control construct
% called as a goal, call(M:Body) for a body that call/N runs, or the
% database reference of an interpreted clause.
metacall(G, M, K, X) :-
        (   '$bad_body'(G) -> metacall_error(type_error(callable, G), X)
        ;   metacall_pc(G, M, K, X)
        ).

% The culprit is the argument of call(M:Body), or else Context as a whole.
metacall_error(Formal, X) :-
        (   compound(X), X = call(_) -> ArgNo = 1 ; ArgNo = 0 ),
        raise_exception(error(Formal, context(X, ArgNo))).

% '$bad_body'(Body) (native): Body holds a goal that cannot be called.  The
% walk goes through the constructs that metacall_pc/4 runs in the body's
% own context, those control_parts/2 lists (the clause store's walk,
% stored_body/3, uses it and deeper/3 too); \+ and ^ check their goal when
% they run it, as call/1 does.  A body nested deeper than
% 1000 is tested for a cycle first: a cyclic body is left unchecked, to run
% as it is, and the walk ends at the first cycle, as a cyclic body that
% branches has more paths than any walk could follow.

control_parts((A , B), [A, B]).
control_parts((A ; B), [A, B]).
control_parts((A -> B), [A, B]).
control_parts((A *-> B), [A, B]).
control_parts(if(A, B, C), [A, B, C]).
control_parts(_:G, [G]).

deeper(checked, _, checked) :- !.
deeper(D, _, D1) :- D < 1000, !, D1 is D + 1.
deeper(_, G, checked) :- '$acyclic'(G).

% metacall_pc(Body, Module, CutValue, Context): interprets a clause body;
% ! cuts to CutValue (the atom ? where no cut is allowed).
metacall_pc(G, _, _, X) :- var(G), !,
        metacall_error(instantiation_error, X).
metacall_pc(M:G, _, K, X) :- !,
        (   atom(M) -> metacall_pc(G, M, K, X)
        ;   var(M) -> metacall_error(instantiation_error, X)
        ;   metacall_error(type_error(atom, M), X)
        ).
metacall_pc(true, _, _, _) :- !.
metacall_pc(!, _, K, X) :- !,
        (   K == ? -> metacall_error(context_error(cut), X)
        ;   '$cut'(K)
        ).
metacall_pc((A , B), M, K, X) :- !,
        metacall_pc(A, M, K, X),
        metacall_pc(B, M, K, X).
metacall_pc((C -> T ; E), M, K, X) :- !,
        (   metacall_cond(C, M, X) -> metacall_pc(T, M, K, X)
        ;   metacall_pc(E, M, K, X)
        ).
metacall_pc((C *-> T ; E), M, K, X) :- !,
        soft_cut(C, T, E, M, K, X).
metacall_pc((A ; B), M, K, X) :- !,
        (   metacall_pc(A, M, K, X)
        ;   metacall_pc(B, M, K, X)
        ).
metacall_pc((C -> T), M, K, X) :- !,
        (   metacall_cond(C, M, X) -> metacall_pc(T, M, K, X) ).
metacall_pc((C *-> T), M, K, X) :- !,
        metacall_cond(C, M, X),
        metacall_pc(T, M, K, X).
metacall_pc(if(C, T, E), M, K, X) :- !,
        soft_cut(C, T, E, M, K, X).
metacall_pc(\+ G, M, _, X) :- !,
        \+ metacall_call(G, M, X).
metacall_pc(_^G, M, _, X) :- !,
        metacall_call(G, M, X).
metacall_pc(G, M, _, X) :- callable(G), !,
        '$meta_goal'(G, M, X).

% metacall_goal(Goal, Module, Context): a goal of a body that
% '$meta_goal'/3 does not call directly: one a goal_expansion/5 hook may
% apply to, a meta predicate's, or one that does not exist.
metacall_goal(G, M, X) :-
        (   expand_goal(G, M, G1) -> metacall_call(G1, M, X)
        ;   qualify_meta_args(G, M, G1),
            call_module(G1, M, X)
        ).

% The goal with its meta arguments qualified by the module it is called
% in, as the compiler qualifies them in compiled calls.
qualify_meta_args(G, M, G1) :-
        (   '$meta_declaration'(G, M, Spec) ->
            G =.. [F|As],
            Spec =.. [_|Ss],
            qualify_args(As, Ss, M, Bs),
            G1 =.. [F|Bs]
        ;   G1 = G
        ).

qualify_args([], [], _, []).
qualify_args([A|As], [S|Ss], M, [B|Bs]) :-
        (   S == (:), \+ qualified(A) -> B = M:A
        ;   B = A
        ),
        qualify_args(As, Ss, M, Bs).

qualified(A) :- nonvar(A), A = _:_.
metacall_pc(G, _, _, X) :-
        metacall_error(type_error(callable, G), X).

% A goal whose ! is local to it.
metacall_cond(G, M, X) :- '$choice'(K), metacall_pc(G, M, K, X).

% A goal run as call/1 runs it: checked first, its ! local.
metacall_call(G, M, X) :- '$choice'(K), metacall(G, M, K, X).

% (C *-> T ; E): T for every solution of C, E only when C has none.  A
% mutable that backtracking does not reset is not at hand, so the
% disjunction's own choicepoint is removed once C has succeeded.
soft_cut(C, T, E, M, K, X) :-
        '$choice'(B),
        soft_cut_(C, T, E, M, K, X, B).

soft_cut_(C, T, _, M, K, X, B) :-
        metacall_cond(C, M, X),
        '$soft_cut'(B),
        metacall_pc(T, M, K, X).
soft_cut_(_, _, E, M, K, X, _) :-
        metacall_pc(E, M, K, X).

% meta_colon_pc(Goal, Module, Caller): the goal that the program's
% unknown_predicate_handler/3 gave for an undefined one.  Caller is the call
% site's code address, which errors must not show: they name
% call(Module:Goal), as call/N's own do.
meta_colon_pc(G, M, C) :- '$choice'(B), meta_colon_pc(G, M, C, B).

meta_colon_pc(G, M, C, _) :- callable(G), atom(M), '$fast_goal'(G, M), !,
        call_module(G, M, C).
meta_colon_pc(G, M, _, B) :- nonvar(M), !,
        metacall(G, M, B, call(M:G)).
meta_colon_pc(G, M, _, _) :-
        raise_exception(error(instantiation_error, context(call(M:G), 1))).

% call_illarg_pc(call(G, A1, ..., An), Caller)
call_illarg_pc(CallTerm, Caller) :-
        arg(1, CallTerm, G0),
        must_be_callable(G0, G, M, CallTerm, 1),
        CallTerm =.. [_, _|Extra],
        G =.. L0,
        append(L0, Extra, L),
        G1 =.. L,
        undefined_goal(G1, M, Caller).

% metacall(Goal, Module, Context): call/N's goal that the emulator does not
% call directly (a control construct, a meta predicate's goal, one a hook
% may expand, one that does not exist), run as a body in Module; Context is
% call(Module:Goal).
metacall(G, M, X) :- '$choice'(K), metacall(G, M, K, X).

% undefined_goal(Goal, Module, Caller): the emulator's call of a procedure
% that does not exist (Caller is the call site, or the third argument of
% the call built-in that made the call).  In order:
%   - the program's hook user:unknown_predicate_handler(Goal, Module,
%     NewGoal): its first solution replaces the call by NewGoal, called in
%     user as call/1 calls it (so NewGoal may name another module);
%   - the debugger, when it is on or the unknown flag is trace, in a
%     development system (byrd_box/3): the call shows at its ports and
%     fails or raises there as the flag says;
%   - the unknown flag: fail; warning, a warning and failure; error (and
%     trace where there is no debugger) an existence error.
% The procedure is named as ISO names it for a program's own (user)
% procedures and qualified for those of other modules.
undefined_goal(G, M, C) :-
        undefined_goal_checks(G, M),
        (   unknown_predicate_hook(G, M, G1) -> meta_colon_pc(G1, user, C)
        ;   undefined_traced -> byrd_box(G, M, C)
        ;   '$unknown'(U, U),
            unknown_action(U, G, M)
        ).

% Call built-ins hand over whatever they were given.
undefined_goal_checks(G, M) :-
        (   var(M) -> raise_exception(error(instantiation_error, context(M:G, 0)))
        ;   var(G) -> raise_exception(error(instantiation_error, context(M:G, 0)))
        ;   callable(G) -> true
        ;   raise_exception(error(type_error(callable, G), context(M:G, 0)))
        ).

% The hook is asked only when the program defines it (asked otherwise,
% its own absence would come back here).
unknown_predicate_hook(G, M, G1) :-
        '$predicate_property'(unknown_predicate_handler(_, _, _), _, _, user, D),
        D \== prolog,
        user:unknown_predicate_handler(G, M, G1), !.

% The debugger takes the call when it is installed, the call is none of
% its own goals (inside a box breakpoints pass through, auxiliary 6), and
% either the flag says trace or the debugger is on (tracing, debugging,
% or skipping: any mode but off).
undefined_traced :-
        debugger_installed,
        \+ '$get_aux'(6, on),
        (   '$unknown'(trace, trace) -> true
        ;   '$get_aux'(0, Mode), Mode \== off
        ).

% The debugger's built-ins are installed in a development system only
% (setup_dsrt); that, not the system_type flag, says whether there is a
% debugger: the flag says runtime whenever the boot file was the
% runtime's, which is always so here.
debugger_installed :-
        '$predicate_property'('$box_setup'(_, _, _, _, _), _, _, prolog, _).

% unknown_action(Flag, Goal, Module): what a call of an undefined
% procedure does once no hook took it; a value the flag cannot be given
% from Prolog counts as error.
unknown_action(fail, _, _) :- !, fail.
unknown_action(warning, G, M) :- !,
        undefined_procedure(G, M, P),
        print_message(warning, error(existence_error(procedure, P), P)),
        fail.
unknown_action(_, G, M) :-
        undefined_procedure(G, M, P),
        raise_exception(error(existence_error(procedure, P), P)).

undefined_procedure(G, M, P) :-
        functor(G, N, A),
        (   M == user -> P = N/A
        ;   P = M:N/A
        ).

% solve_fd_constraint(Goal, Definition): the engine's call of a predicate
% defined by indexicals (an FD predicate, whose code the finite-domain
% library installed): the library posts it.  Definition is the
% predicate's handle.
solve_fd_constraint(G, D) :- clpfd:solve_fd_constraint(G, D).

% call_internal(Goal): the entry of a query.
call_internal(G) :- call(G).

% call_user_def(Goal, Module): Goal called in Module when Module defines
% its predicate (or imports it); fails otherwise.
call_user_def(Goal, M) :-
        '$predicate_property'(Goal, _, _, M, _),
        M:Goal.

% retract_exception(Pattern): the exception that ended a query run from
% native code (the interface's VR_exception_term asks with a variable),
% taken out of the store when it matches Pattern; one that does not
% match stays stored.
retract_exception(E) :-
        '$load_exception'(E0),
        matching_exception(E0, E, _),
        '$erase_exception'.

% matching_exception(Stored, Pattern, Ball): Ball is the stored exception
% as catchers see it, and Pattern unifies with it.
matching_exception(E0, Pattern, Ball) :-
        iso_ball(E0, Ball),
        Pattern = Ball.

% The interrupt key and break requests of the interface.  A runtime
% without the development system has no break level: the interrupt key
% aborts the running query, a break request does nothing.
control_c_handler :- abort.
control_break_handler.

% call_cleanup(Goal, Cleanup): Goal as call/1; Cleanup runs once, as
% soon as Goal is finished: at its deterministic exit, its failure, an
% exception out of it, or the cut of the choicepoints it left.  Cleanup's
% failure is ignored; its bindings stay and its exceptions propagate.
%
% The clean-up record [Flag|Cleanup] on the trail does the rest.  Flag
% unbound: Goal is running or can still be backtracked into (backtracking
% over the record runs Cleanup).  Flag = 1, bound at a nondeterministic
% exit and undone by backtracking into Goal: Cleanup is due when the
% choicepoints are cut, and the cut finds it because the choicepoints
% under Goal's are marked then.  Flag = 0, bound for good at a
% deterministic exit, by '$cleanup_done'/1 without a trail entry: Cleanup
% has run.  Nothing is due while Flag is
% unbound, so the record goes on unmarked ($trail_undo/1, not
% $trail_cleanup/1): a mark would only make the next call scan the trail.
call_cleanup(Goal, Cleanup) :-
        '$trail_undo'([Flag|Cleanup]),
        '$nth_choicepoint'(0, C0),
        call(Goal),
        '$nth_choicepoint'(0, C),
        (   C == C0 ->
            run_cleanup(Flag, Cleanup)
        ;   Flag = 1,
            '$undo_cleanup'(C)
        ).

% call_cleanup(Goal): the escape the emulator calls with a clean-up goal
% that is due; a pending exception (the clean-up runs while an exception
% unwinds) is kept for the catcher.  The goal's record is off the trail
% by now, so nothing may stop the escape before the goal has run: events
% wait at the entry of '$hold_events'/0, the first step, and are held
% from there to the end of the clean-up (hold_record/1).  The second
% clause is never taken: its choicepoint keeps the one whose cut made
% this goal due from being the newest while the escape runs, where any
% slow entry (an event held, the collector's torture mode) would take the
% next due clean-up, an older one, and run it first.
call_cleanup(G) :-
        '$hold_events',
        hold_record(Held),
        (   '$load_exception'(E) ->
            '$erase_exception',
            run_cleanup(G),
            '$store_exception'(E)
        ;   run_cleanup(G)
        ),
        release_held(Held),
        !.
call_cleanup(_) :-
        fail.

% run_cleanup(Flag, Cleanup): the record's Flag marked as run, then
% Cleanup called with events held.  An event at this call's entry finds
% the record still due, and the exception it raises runs Cleanup as it
% unwinds; from '$hold_events'/0 on (events wait at its entry) none runs
% until Cleanup is over.
run_cleanup(Flag, G) :-
        '$hold_events',
        hold_record(Held),
        (   '$cleanup_done'(Flag) -> run_cleanup(G)
        ;   true
        ),
        release_held(Held).

% Events are held during a clean-up goal so that a time limit passing
% meanwhile (its own goal's, which has just ended) cannot stop it half
% done, when nothing would run it again; they come at the next call after
% it, as they do after a clean-up run when native code closes a query
% (VR_close_query).  hold_record(Held), right after the hold, pushes the
% record that gives the hold back if the clean-up raises (its exception
% unwinds over the record); release_held(Held) gives it back at the end
% and retires the record.  A clean-up that never ends holds the events
% for ever.
hold_record(Held) :-
        '$trail_undo'([Held|'$release_events']).

release_held(Held) :-
        '$cleanup_done'(Held),
        '$release_events'.

% run_cleanup(Cleanup): Cleanup called once, its failure ignored.
run_cleanup(G) :-
        (   '$nodebug_call'(G, prolog, 0) -> true
        ;   true
        ).


% ---- Exceptions ----

throw(Ball) :- raise_exception(Ball).

raise_exception(Ball) :- var(Ball), !,
        raise_exception(error(instantiation_error, context(throw(Ball), 1))).
raise_exception(Ball) :-
        '$store_exception'(Ball),
        '$unwind_stack'.

% catch(Goal, Catcher, Recovery).  The choicepoint of '$catch'/4 carries
% '$$catch_hook' in its second argument, which is how the unwinder knows
% it; it belongs to catch/3's own environment, so it catches only while
% Goal runs.  Goals woken by Goal's last unifications run at the next call
% port: '$catch_wake' is one inside that environment (a call that is not
% the clause's last), so they still run under this catch.
catch(G, C, R) :-
        '$catch'(G, '$$catch_hook', C, R),
        '$catch_wake',
        '$catch_exit'.

'$catch'(G, _, _, _) :- call(G).
'$catch'(_, _, C, R) :-
        '$load_exception'(E0),
        (   E0 = '$reserved'(_) -> '$unwind_stack'
        ;   '$erase_exception',
            iso_ball(E0, E),
            (   C = E -> call(R)
            ;   raise_exception(E)
            )
        ).

'$catch_wake'.
'$catch_exit'.

% A memory fault's ball, error(resource_error(memory), _) (preallocated,
% the same term a catcher gets), first gives back the memory the exhausted
% goal left behind, where the catcher can use it (the unwinding has
% dropped the goal's data by now): the atoms it made and dropped are
% collected, and the stacks it grew are cut back to what is in use, since
% whatever the catcher does next, growing a stack or making an atom, may
% need memory that the other holds.
iso_ball(E, E) :-
        nonvar(E), E = error(F, _), nonvar(F), F = resource_error(R), R == memory, !,
        garbage_collect_atoms,
        '$trimcore'(2).
iso_ball(E, E).

% prolog_catch(Goal, Catcher, Recovery): the runtime's own catch.
prolog_catch(G, C, R) :- catch(G, C, R).

% ---- Leaving ----

% The reserved exception '$reserved'(N) asks whoever runs the query to end
% the process: kind N /\ 255 = 4 exits with status N >> 8, kind 3 (an
% abort) with status 1.  No catcher stops it ('$catch'/4 passes it on),
% so that a catch-all cannot swallow halt/0,1 or abort/0.  Whatever ends the
% process afterwards, everything written to an output stream has reached
% its device first.
halt :- halt(0).
halt(Code) :- var(Code), !,
        raise_exception(error(instantiation_error, context(halt(Code), 1))).
halt(Code) :- integer(Code), !,
        N is (Code << 8) \/ 4,
        flush_all_output,
        raise_exception('$reserved'(N)).
halt(Code) :-
        raise_exception(error(type_error(integer, Code), context(halt(Code), 1))).
abort :- raise_exception('$reserved'(3)).

% main/0: the entry that a launcher runs once its application is restored.
% It runs user:runtime_entry(start) and then halt/0, committing to the
% first solution.  halt and abort pass every catcher and end the query
% with their reserved exception, from which the launcher takes the exit
% status; an exception is reported with the uncaught-exception report and
% a failure with a warning, and main/0 then fails (status 1).
main :-
        catch(main_run(Outcome), Ball, Outcome = exception(Ball)),
        main_outcome(Outcome).

main_run(Outcome) :-
        (   user:runtime_entry(start) -> Outcome = true
        ;   Outcome = failed
        ).

main_outcome(true) :- halt.
main_outcome(failed) :-
        print_message(warning, failed(user:runtime_entry(start))),
        fail.
main_outcome(exception(Ball)) :-
        '$print_uncaught'(Ball),
        fail.
