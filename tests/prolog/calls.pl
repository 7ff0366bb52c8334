% Meta-calls, exceptions and the control constructs called as goals.

:- use_module(library(timeout)).

p(1). p(2). p(3).
q(X, Y) :- Y is X * 10.
add(X, Y, Z) :- Z is X + Y.


error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

% call/N with extra arguments, built and bound at run time.
expect(call_extra_args, Y, (G = q(2), call(G, Y)), [20]).
expect(call_extra_args_atom, Z, (G = add, call(G, 1, 2, Z)), [3]).
expect(call_closure_partial, Z, (G = add(5), call(G, 6, Z)), [11]).
expect(call_enumerates, X, call(p, X), [1, 2, 3]).
expect(call_qualified, X, (G = user:p(X), call(G)), [1, 2, 3]).
expect(call_qualified_closure, X, (G = user:p, call(G, X)), [1, 2, 3]).
expect(call_conjunction, X, (G = (p(X), X > 1), call(G)), [2, 3]).
expect(call_disjunction, X, (G = (X = a ; X = b), call(G)), [a, b]).
expect(call_if_then_else, X, (G = (p(Y) -> X = Y ; X = none), call(G)), [1]).
expect(call_negation, X, (G = (\+ p(7)), (call(G) -> X = yes ; X = no)), [yes]).

% A cut inside call/1 is local to it.
expect(cut_local_to_call, X, (call((p(X), !)) ; X = after), [1, after]).
expect(cut_in_meta_disjunction, X, (G = (p(X), ! ; X = 9), call(G)), [1]).
expect(cut_in_meta_condition, X, (G = ((p(X), !) -> true ; X = 9), call(G)), [1]).
expect(once, X, once(p(X)), [1]).
expect(ignore, X, (ignore(fail), X = ok), [ok]).
expect(forall_holds, X, (forall(p(A), A > 0) -> X = yes ; X = no), [yes]).
expect(forall_fails, X, (forall(p(A), A > 1) -> X = yes ; X = no), [no]).
expect(soft_cut_solutions, X, (p(Y) *-> X = Y ; X = none), [1, 2, 3]).
expect(soft_cut_else, X, (G = (fail *-> X = then ; X = else), call(G)), [else]).
expect(soft_cut_meta, X, (G = (p(Y) *-> X = Y ; X = none), call(G)), [1, 2, 3]).

% Errors of calls.
% A procedure of user is named as ISO names it; one of another module is
% qualified.
expect(undefined_predicate, F, error_of(no_such_pred(1), F), [existence_error(procedure, no_such_pred/1)]).
expect(undefined_called, F, (G = nope, error_of(call(G, a), F)), [existence_error(procedure, nope/1)]).
expect(undefined_culprit, E, catch(undef_pred, E, true), [error(existence_error(procedure, undef_pred/0), undef_pred/0)]).
expect(undefined_other_module, F, error_of(lists:nope(1), F), [existence_error(procedure, lists:nope/1)]).
expect(undefined_through_call_module, F, error_of(call_module(nope, user, x), F), [existence_error(procedure, nope/0)]).
expect(call_unbound, F, error_of(call(_), F), [instantiation_error]).
expect(call_not_callable, F, error_of(call(3), F), [type_error(callable, 3)]).
expect(call_unbound_module, F, error_of(call(_:p(_)), F), [instantiation_error]).

% catch/3 and throw/1
expect(catch_ball, B, catch(throw(ball), B, true), [ball]).
expect(catch_matching_only, X, catch(catch(throw(b), a, X = inner), b, X = outer), [outer]).
expect(rethrow, X, catch(catch(throw(first), E, throw(again(E))), again(Y), X = Y), [first]).
expect(throw_unbound, F, error_of(throw(_), F), [instantiation_error]).
expect(catch_is_transparent, X, catch(p(X), _, true), [1, 2, 3]).
expect(catch_after_exit_does_not_catch, X,
       catch((catch(p(Y), _, fail), Y >= 2, throw(late(Y))), late(X), true), [2]).
expect(exception_undoes_bindings, X, catch((X = bound, throw(oops)), oops, true), [_]).
expect(error_in_recovery, E, catch(catch(throw(a), a, throw(b)), E, true), [b]).
test(deep_catch) :- catch(deep_throw(2000), bottom, true).
deep_throw(0) :- !, throw(bottom).
deep_throw(N) :- N1 is N - 1, catch(deep_throw(N1), other, true).
expect(deep_catch_reaches, X, catch(deep_throw(500), X, true), [bottom]).

% halt/0,1 and abort/0 raise the reserved exceptions the launcher decodes;
% no catcher stops them on their way to the query boundary, and clean-ups
% still run on the way.
uncaught(halt_reserved, catch(halt(3), _, true), '$reserved'(772)).
uncaught(halt_passes_catch_all, (catch(halt, _, true), fail), '$reserved'(4)).
uncaught(halt_passes_matching_catcher, catch(halt, '$reserved'(_), true), '$reserved'(4)).
uncaught(abort_reserved, catch(abort, _, true), '$reserved'(3)).
uncaught(abort_passes_nested, catch(catch(abort, E, throw(E)), _, true), '$reserved'(3)).
uncaught(halt_in_meta_call, (G = catch(halt(1), _, true), catch(call(G), _, true)), '$reserved'(260)).
uncaught(halt_runs_cleanup, (log_reset, catch(call_cleanup(halt, log(cleaned)), _, true)), '$reserved'(4)).
expect(halt_ran_cleanup, L, logged(L), [[cleaned]]).

% A cut in the then-branch of a soft cut cuts the clause.
sc(X) :- ( p(X) *-> ! ; X = none ).
sc(4).
expect(soft_cut_then_cut_is_transparent, X, sc(X), [1]).

% The clean-up escape runs its goal once and ignores its failure; the
% goal's bindings stay and its exceptions propagate.
expect(cleanup_goal_runs, Y, prolog:call_cleanup(user:p(Y)), [1]).
expect(cleanup_goal_throws, E, catch(prolog:call_cleanup(user:throw(oops)), E, true), [oops]).
expect(cleanup_goal_fails, X, (prolog:call_cleanup(user:fail), X = ok), [ok]).
expect(cleanup_goal_keeps_pending_exception, E,
       catch((prolog:'$store_exception'(first), prolog:call_cleanup(user:true),
              prolog:'$load_exception'(E0), prolog:'$erase_exception', throw(E0)), E, true),
       [first]).

% call_cleanup/2: the clean-up runs exactly once, as soon as the goal is
% finished, whichever way it finishes.  The log is kept on the blackboard,
% which backtracking does not undo.
log_reset :- prolog:'$bb_put'(user, log, []).
log(X) :- prolog:'$bb_get'(user, log, L), prolog:'$bb_put'(user, log, [X|L]).
logged(L) :- prolog:'$bb_get'(user, log, R), rev(R, [], L).
rev([], L, L).
rev([X|Xs], A, L) :- rev(Xs, [X|A], L).

expect(cleanup_det_exit, L, (log_reset, call_cleanup(log(goal), log(cleanup)), log(after), logged(L)),
       [[goal, cleanup, after]]).
expect(cleanup_det_exit_bindings_stay, X-Y, call_cleanup(X = 1, Y = 2), [1-2]).
expect(cleanup_failure, L, (log_reset, \+ call_cleanup(fail, log(cleanup)), logged(L)), [[cleanup]]).
expect(cleanup_exception, B-L, (log_reset, catch(call_cleanup(throw(ball), log(cleanup)), B, true), logged(L)),
       [ball-[cleanup]]).
expect(cleanup_exception_after_nondet_exit, L,
       (log_reset, catch((call_cleanup(p(_), log(cleanup)), log(exited), throw(late)), late, true), logged(L)),
       [[exited, cleanup]]).
% Backtracking into the goal: the clean-up runs at the deterministic exit
% of its last solution.
expect(cleanup_backtracking, L,
       (log_reset, (call_cleanup(p(X), log(cleanup)), log(X), fail ; true), logged(L)),
       [[1, 2, cleanup, 3]]).
expect(cleanup_backtracking_to_failure, L,
       (log_reset, (call_cleanup((p(X) ; fail), log(cleanup)), log(X), fail ; true), logged(L)),
       [[1, 2, 3, cleanup]]).
% A cut of the goal's choicepoints runs it before the next call, once,
% with the goal's bindings.
expect(cleanup_cut, L, (log_reset, once(call_cleanup(p(X), log(cleanup(X)))), log(after), logged(L)),
       [[cleanup(1), after]]).
expect(cleanup_cut_then_fail, L, (log_reset, (once(call_cleanup(p(_), log(cleanup))), fail ; true), logged(L)),
       [[cleanup]]).
cut_below(X) :- p(X), call_cleanup(p(_), log(cleanup)), !.
expect(cleanup_cut_below_its_caller, L, (log_reset, cut_below(X), log(X), logged(L)), [[cleanup, 1]]).
% Its exceptions propagate and its failure is ignored.
expect(cleanup_throws, B, catch(call_cleanup(true, throw(oops)), B, true), [oops]).
expect(cleanup_fails, X, (call_cleanup(X = 1, fail)), [1]).
expect(cleanup_throws_on_failure, B, catch(call_cleanup(fail, throw(oops)), B, true), [oops]).
expect(cleanup_throws_at_cut, B, catch((once(call_cleanup(p(_), throw(oops))), true), B, true), [oops]).
expect(cleanup_fails_at_cut, X, (once(call_cleanup(p(X), fail)), true), [1]).
expect(cleanup_fails_on_failure, R, (call_cleanup(fail, fail) -> R = yes ; R = no), [no]).
% A clean-up written as a control construct or a meta-call runs its goals
% in the caller's module, whichever way the goal finishes (its parts reached
% the clean-up's escape unqualified and ran in module prolog, where log/1
% does not exist).
cleanup_construct((log(a), log(b)), [a, b]).
cleanup_construct((true -> log(then) ; log(else)), [then]).
cleanup_construct((fail ; log(second)), [second]).
cleanup_construct(\+ \+ log(negated), [negated]).
cleanup_construct(once(log(once)), [once]).
cleanup_construct(ignore(log(ignored)), [ignored]).
cleanup_construct(forall(p(X), log(X)), [1, 2, 3]).
cleanup_construct(findall(X, (p(X), log(X)), _), [1, 2, 3]).
test(cleanup_construct_runs_in_callers_module) :-
        \+ ( cleanup_construct(C, Want),
             how_finished(How),
             \+ ( log_reset, finished(How, C), logged(Want) ) ).

how_finished(exit). how_finished(fail). how_finished(throw). how_finished(cut).

finished(exit, C) :- call_cleanup(true, C).
finished(fail, C) :- \+ call_cleanup(fail, C).
finished(throw, C) :- catch(call_cleanup(throw(x), C), x, true).
finished(cut, C) :- once(call_cleanup(p(_), C)).

% A meta predicate reached through Module:Goal by the clean-up escape gets
% its meta arguments qualified by Module, as a call written there would.
expect(nodebug_call_qualifies_meta_arguments, L,
       (log_reset, prolog:'$nodebug_call'(user:once((log(one), log(two))), prolog, 0), logged(L)),
       [[one, two]]).
% An exception pending while the clean-up runs reaches the catcher.
expect(cleanup_keeps_unwinding_exception, B,
       catch(call_cleanup(throw(first), catch(throw(second), _, true)), B, true), [first]).
% Nested clean-ups run innermost first.
expect(cleanup_nested, L,
       (log_reset, once(call_cleanup(call_cleanup(p(_), log(inner)), log(outer))), log(after), logged(L)),
       [[inner, outer, after]]).
% One cut leaving many clean-ups due (every level's goal left a
% choicepoint) runs them innermost first, each once; when one throws, the
% rest run as the ball unwinds, still innermost first, also when a
% collection in the clean-up has tidied the trail first (the untrailing
% owns them then: the clean-up collector once took the outermost first).
nested_cleanups(0, _) :- !, p(_).
nested_cleanups(N, Throw) :- N1 is N - 1, call_cleanup(nested_cleanups(N1, Throw), nested_cleanup(N, Throw)).
nested_cleanup(N, Throw) :-
        log(N),
        (   Throw = at(N, Gc) -> ( Gc == gc -> garbage_collect ; true ), throw(cleanup(N)) ; true ).
expect(cleanup_many_due_at_one_cut, L, (log_reset, once(nested_cleanups(6, none)), log(after), logged(L)),
       [[1, 2, 3, 4, 5, 6, after]]).
expect(cleanup_many_due_one_throws, B-L,
       (   ( Gc = nogc ; Gc = gc ),
           log_reset, catch((nested_cleanups(6, at(3, Gc)), !), B, true), logged(L)
       ),
       [cleanup(3)-[1, 2, 3, 4, 5, 6], cleanup(3)-[1, 2, 3, 4, 5, 6]]).

% Blocked predicates and the other entry kinds reached through meta-calls:
% a blocked goal suspends however it is called.
:- block bp(-).
bp(x).
state(X, R) :- ( var(X) -> R = suspended ; R = ran(X) ).
expect(block_in_meta_conjunction, R, (G = (true, bp(X)), call(G), state(X, R)), [suspended]).
expect(block_in_meta_disjunction, R, (G = (bp(X) ; fail), call(G), state(X, R)), [suspended]).
expect(block_through_call_module, R, (call_module(bp(X), user, x), state(X, R)), [suspended]).
expect(block_through_colon, R, (M = user, M:bp(X), state(X, R)), [suspended]).
expect(block_through_meta_colon, R, (G = (true, user:bp(X)), call(G), state(X, R)), [suspended]).
expect(block_through_call, R, (G = bp(X), call(G), state(X, R)), [suspended]).
expect(block_woken_after_meta_call, X, (G = (true, bp(X)), call(G), X = x), [x]).
expect(block_woken_fails, R, ((G = (true, bp(X)), call(G), X = y) -> R = yes ; R = no), [no]).
expect(block_bound_runs_through_call_module, R, (call_module(bp(y), user, x) -> R = yes ; R = no), [no]).
% Built-in kinds through call_module/3 and a meta-called conjunction.
expect(call_module_true, X, (call_module(true, user, x), X = ok), [ok]).
expect(call_module_fail, X, (call_module(fail, user, x) -> X = yes ; X = no), [no]).
expect(call_module_native, X, (call_module('$eq'(a, a), prolog, x), X = ok), [ok]).
expect(call_module_compiled, X, call_module(p(X), user, x), [1, 2, 3]).
expect(call_module_colon, X, call_module(user:p(X), prolog, x), [1, 2, 3]).
expect(meta_conjunction_compiled, X, (G = (true, p(X)), call(G)), [1, 2, 3]).
expect(meta_conjunction_inline, X, (G = (true, X is 1 + 2), call(G)), [3]).

% Goals of each kind inside a called body: dynamic clauses, meta
% predicates (their goals run in the caller's module), another module's
% predicate, call/N, built-ins, a goal left with alternatives and a cut
% after it; each gives the answers the same body gives compiled.
:- dynamic(dyn/1).
dyn(1). dyn(2).
kinds_compiled(1, X) :- true, dyn(X).
kinds_compiled(2, L) :- findall(Y, p(Y), L), true.
kinds_compiled(3, X) :- true, forall(p(Y), Y > 0), X = all.
kinds_compiled(4, X) :- true, lists:append(X, [c], [a, b, c]).
kinds_compiled(5, X) :- call(q, 3, Z), Z =:= 30, call(p, X), X > 1.
kinds_compiled(6, X) :- p(X), !, true.
kinds_compiled(7, X) :- atom_length(abc, X), X > 2.
kinds_called(1, X, (true, dyn(X))).
kinds_called(2, L, (findall(Y, p(Y), L), true)).
kinds_called(3, X, (true, forall(p(Y), Y > 0), X = all)).
kinds_called(4, X, (true, lists:append(X, [c], [a, b, c]))).
kinds_called(5, X, (call(q, 3, Z), Z =:= 30, call(p, X), X > 1)).
kinds_called(6, X, (p(X), !, true)).
kinds_called(7, X, (atom_length(abc, X), X > 2)).
expect(body_goal_kinds_as_compiled, K-Same,
       ( kinds_called(K, X, G), findall(X, call(G), L1), findall(Y, kinds_compiled(K, Y), L2),
         ( L1 == L2, L1 \== [] -> Same = same ; Same = L1-L2 ) ),
       [1-same, 2-same, 3-same, 4-same, 5-same, 6-same, 7-same]).
% An undefined goal in the middle of a body: the goals before it have run.
expect(body_undefined_in_the_middle, L-E,
       ( log_reset, catch(call((log(a), no_such_goal(1), log(b))), E, true), logged(L) ),
       [[a]-error(existence_error(procedure, no_such_goal/1), no_such_goal/1)]).

% ^/2 and if/3, compiled and meta-called alike.
expect(caret_compiled, X, Y^p(X), [1, 2, 3]).
expect(caret_meta, X, (G = Y^p(X), call(G)), [1, 2, 3]).
expect(caret_meta_nested, X, (G = (true, Y^Z^p(X)), call(G)), [1, 2, 3]).
expect(caret_cut_local, X, (_^(p(X), !) ; X = 9), [1, 9]).
expect(caret_cut_local_meta, X, (G = (_^(p(X), !) ; X = 9), call(G)), [1, 9]).
expect(if_compiled_then, X, if(p(Y), X = Y, X = none), [1, 2, 3]).
expect(if_compiled_else, X, if(fail, X = then, X = else), [else]).
expect(if_meta_then, X, (G = if(p(Y), X = Y, X = none), call(G)), [1, 2, 3]).
expect(if_meta_else, X, (G = if(fail, X = then, X = else), call(G)), [else]).
if_cut(X) :- if(p(X), !, X = none).
if_cut(4).
expect(if_then_cut_is_transparent, X, if_cut(X), [1]).
% By name, as a call of the predicates (a compiled call qualifies their
% goals).
expect(if_called_by_name, X, call_module(if(user:p(Y), X = Y, X = none), user, x), [1, 2, 3]).
expect(caret_called_by_name, X, call_module(_^(user:p(X)), user, x), [1, 2, 3]).

% A meta-called body is checked as a whole before anything runs; the
% culprit is the whole body.
expect(body_fail_first, F, (G = (fail, 1), error_of(call(G), F)), [type_error(callable, (fail, 1))]).
expect(body_nothing_runs, L,
       (log_reset, G = (log(ran), 1), error_of(call(G), _), logged(L)), [[]]).
expect(body_disjunction, F, (G = (1 ; true), error_of(call(G), F)), [type_error(callable, (1 ; true))]).
expect(body_if_then_else, F, (G = (true -> fail ; 3), error_of(call(G), F)), [type_error(callable, (true -> fail ; 3))]).
expect(body_soft_cut, F, (G = (fail *-> true ; 3.0), error_of(call(G), F)), [type_error(callable, (fail *-> true ; 3.0))]).
expect(body_if3, F, (G = if(fail, 1, true), error_of(call(G), F)), [type_error(callable, if(fail, 1, true))]).
expect(body_qualified, F, (G = (fail, user:1), error_of(call(G), F)), [type_error(callable, (fail, user:1))]).
expect(body_once, F, (G = (fail, 1), error_of(once(G), F)), [type_error(callable, (fail, 1))]).
expect(body_negation, F, (G = (fail, 1), error_of(\+ G, F)), [type_error(callable, (fail, 1))]).
expect(body_catch, F, (G = (fail, 1), error_of(catch(G, nothing, true), F)), [type_error(callable, (fail, 1))]).
expect(body_call_module, F, (error_of(call_module((fail, 1), user, x), F)), [type_error(callable, (fail, 1))]).
% \+ and ^ run their goal as call/1 does: the goal is the culprit when
% they are reached, and not before.
expect(body_inner_negation, F, (G = (true, \+ 1), error_of(call(G), F)), [type_error(callable, 1)]).
expect(body_inner_negation_not_reached, R, (G = (fail, \+ 1), (call(G) -> R = yes ; R = no)), [no]).
expect(body_variable_goal, R, (G = (fail, _), (call(G) -> R = yes ; R = no)), [no]).
test(body_deep_checked) :-
        deep_body(2000, B), G = (fail, B),
        catch(call(G), error(type_error(callable, C), _), true), C == G.
test(body_cyclic_runs) :- G = (fail, G), \+ call(G).
% A cyclic body that branches: the check stops at the first cycle it
% meets, rather than walking every path of the unfolded tree.
test(body_cyclic_branches_runs) :-
        G = (fail, (G, G)),
        time_out(\+ call(G), 20000, R), R == success.
% A goal qualified by itself without end: the emulator's reading of the
% qualifications must not spin where no time limit can stop it; the call
% runs as long as it is let (here until the limit) or raises an error.
test(cyclic_qualification_interruptible) :-
        forall(( member_(Q, [user:Q, m:(n:Q)]), member_(G, [call(Q), call(Q, a), call(Q, a, b)]) ),
               (   catch(time_out(G, 200, R), error(_, _), R = error),
                   ( R == time_out ; R == error ) )).
deep_body(0, 1) :- !.
deep_body(N, (true, B)) :- N1 is N - 1, deep_body(N1, B).

% The check of a whole body against a walk written out here over the
% library's own parts and depth steps (those of the clause store's walk):
% depth first, left to right, the first goal that cannot be called makes
% the body bad, a cycle met first (tested below depth 1000) leaves it
% unchecked.
ref_bad(G) :- ref_walk(G, 0, R), R == bad.
ref_walk(G, _, _) :- var(G), !, fail.
ref_walk(G, D, R) :- prolog:control_parts(G, Gs), !,
        (   prolog:deeper(D, G, D1) -> ref_walk_parts(Gs, D1, R)
        ;   R = cyclic
        ).
ref_walk(G, _, bad) :- \+ callable(G).
ref_walk_parts([G|Gs], D, R) :- ( ref_walk(G, D, R) -> true ; ref_walk_parts(Gs, D, R) ).

% Bodies: every construct over callable goals, variables, numbers and
% other non-callable terms, \+ and ^ (not entered), qualified parts, long
% chains nested on the left (the walk's own stack) and on the right, past
% depth 1000, and cycles before and after a bad goal.
body_case(B) :- member_(B, [true, 1, "s", 2.5, _, (a, b), (a, 1), (1 ; a), (a -> b ; 3), (a *-> 1),
                            if(a, b, 1), if(a, b, c), m:1, _:(a, 1), 1:a, (\+ 1, a), (_^1, a),
                            [a], (a, [b|c]), 'f'(1), (f(1), g(2) ; h)]).
body_case(B) :- member_(N, [63, 64, 65, 200, 999, 1000, 1001, 1100, 3000]),
        member_(Leaf, [z, 7]), member_(Side, [left, right]),
        chain(Side, N, Leaf, B).
body_case(B) :- B = (fail, 1, B).
body_case(B) :- B = (fail, B, 1).
body_case(B) :- B0 = (fail, B0), B = (B0 ; 1).
body_case(B) :- B0 = (fail, B0), chain(left, 1200, B0, B1), B = (B1, 1).
body_case(B) :- B0 = (fail, B0), chain(right, 1200, 1, B1), B = (B0 ; B1).
body_case(B) :- B0 = (fail, B0), member_(N, [998, 999, 1000, 1001]), member_(Side, [left, right]),
        chain(Side, N, (1, B0), B).
body_case(B) :- seeds(Ss), member_(S, Ss), random_body(S, 6, _, B).

chain(_, 0, Leaf, Leaf) :- !.
chain(left, N, Leaf, (B, true)) :- N1 is N - 1, chain(left, N1, Leaf, B).
chain(right, N, Leaf, (true, B)) :- N1 is N - 1, chain(right, N1, Leaf, B).

seeds(Ss) :- seeds_(200, 11, Ss).
seeds_(0, _, []) :- !.
seeds_(N, S, [S|Ss]) :- S1 is (S * 1103515245 + 12345) mod 2147483648, N1 is N - 1, seeds_(N1, S1, Ss).

% random_body(Seed0, Depth, Seed, Body)
random_body(S0, D, S, B) :-
        S1 is (S0 * 1103515245 + 12345) mod 2147483648,
        K is (S1 >> 16) mod 10,
        (   ( D =:= 0 ; K < 4 ) -> L is (S1 >> 20) mod 6, leaf(L, B), S = S1
        ;   D1 is D - 1,
            random_body(S1, D1, S2, A),
            random_body(S2, D1, S3, C),
            construct(K, A, C, B, S3, S)
        ).
leaf(0, p(_)).
leaf(1, _).
leaf(2, 1).
leaf(3, true).
leaf(4, 1.5).
leaf(5, q).
construct(4, A, C, (A , C), S, S).
construct(5, A, C, (A ; C), S, S).
construct(6, A, C, (A -> C), S, S).
construct(7, A, C, (A *-> C), S, S).
construct(8, A, C, if(A, C, E), S0, S) :- random_body(S0, 0, S, E).
construct(9, A, C, (m:A , \+ C), S, S).

test(body_check_as_the_walk) :-
        \+ ( body_case(B),
             \+ ( prolog:'$bad_body'(B) -> ref_bad(B) ; \+ ref_bad(B) ) ).
% A long body, nested either way, leaves on the stacks what a short one
% leaves: no frame and no choicepoint.
test(long_bodies_in_constant_space) :-
        \+ ( member_(Side, [left, right]),
             stack_growth(Side, 1000, D0), stack_growth(Side, 100000, D),
             \+ D == D0 ).
stack_growth(Side, N, L-C) :-
        long_body(Side, N, one(_), B),
        call((used(L0, C0), B, used(L1, C1))),
        L is L1 - L0, C is C1 - C0.
used(L, C) :- statistics(local_stack_used, L), statistics(choice_used, C).
one(_).
long_body(_, 1, B, B) :- !.
long_body(left, N, B0, B) :- N1 is N - 1, long_body(left, N1, (B0, one(_)), B).
long_body(right, N, B0, B) :- N1 is N - 1, long_body(right, N1, (one(_), B0), B).

% call/1 raises for the bad bodies, naming the whole body (a copy, as
% every ball), and for no other (their goals may raise errors of their
% own when they run).  A qualified body is left out: call/1 takes its
% module off first.
test(body_check_by_call) :-
        \+ ( body_case(B), acyclic_term(B), \+ B = _:_,
             catch(( call(B), fail ; true ), E, true),
             \+ ( ref_bad(B) -> nonvar(E), E = error(type_error(callable, C), _), same(C, B)
                 ; \+ ( nonvar(E), E = error(type_error(callable, C), _), same(C, B) ) ) ).
same(A, B) :- subsumes_term(A, B), subsumes_term(B, A).

% The same goals written in clauses, where the compiler may run a bound
% call/1 or \+ in line: the clauses load, and each raises as the meta-call
% would, before any part of the goal runs.
clause_call :- call((fail, 1)).
clause_call_late :- X = 1, call((fail, X)).
clause_call_qualified :- call(user:(fail, 1)).
clause_call_disjunction :- call((fail ; 1)).
clause_call_if :- call((true -> fail ; 3)).
clause_call_logged :- call((log(ran), 1)).
clause_negation :- \+ 1.
clause_negation_late :- X = 1, \+ (fail, X).
clause_negation_conj :- \+ (fail, 1).
clause_caret :- _^(fail, 1).
% Goals that keep their in-line code: every part bound and callable, or
% one variable whose call checks it whole.
clause_call_fine(X) :- call((p(X), X > 1)).
clause_call_var(G) :- call(G).
clause_negation_fine(X) :- \+ (p(X), X > 2).
expect(clause_meta_call_errors, G-F,
       ( member_(G, [clause_call, clause_call_late, clause_call_qualified, clause_call_disjunction,
                     clause_call_if, clause_negation, clause_negation_late, clause_negation_conj,
                     clause_caret]),
         error_of(G, F) ),
       [clause_call-type_error(callable, (fail, 1)), clause_call_late-type_error(callable, (fail, 1)),
        clause_call_qualified-type_error(callable, (fail, 1)),
        clause_call_disjunction-type_error(callable, (fail ; 1)),
        clause_call_if-type_error(callable, (true -> fail ; 3)),
        clause_negation-type_error(callable, 1), clause_negation_late-type_error(callable, (fail, 1)),
        clause_negation_conj-type_error(callable, (fail, 1)), clause_caret-type_error(callable, (fail, 1))]).
expect(clause_meta_call_nothing_runs, L, (log_reset, error_of(clause_call_logged, _), logged(L)), [[]]).
expect(clause_meta_calls_in_line, X, clause_call_fine(X), [2, 3]).
expect(clause_var_goal_error, F, error_of(clause_call_var((fail, 1)), F), [type_error(callable, (fail, 1))]).
expect(clause_negation_in_line, R, ((clause_negation_fine(1) -> R = yes ; R = no)), [yes]).

member_(X, [X|_]).
member_(X, [_|Xs]) :- member_(X, Xs).

% The context of a body's error names the goal that call/N ran, as
% call/N's own errors do (call(user:1) for call(1)), never the call
% site's code address.
context_of(G, C) :- catch((G, C = none), error(_, C0), C = C0).
expect(body_error_contexts, C,
       ( B = (fail, 1),
         ( G = call(B) ; G = call(foo:(a, 1)) ; G = call(',', fail, 1) ; G = once(B)
         ; G = findall(x, B, _) ; G = call(user:(true, _:p(_))) ; G = call(1) ),
         context_of(G, C) ),
       [context(call(user:(fail, 1)), 1), context(call(foo:(a, 1)), 1),
        context(call(user:(fail, 1)), 1), context(call(user:(fail, 1)), 1),
        context(call(user:(fail, 1)), 1), context(call(user:(true, _:p(_))), 1),
        context(call(user:1), 1)]).
