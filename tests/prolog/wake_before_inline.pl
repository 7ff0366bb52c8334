% Goals woken by a unification run before an inline instruction that
% comes right after it, as they run before a call: the instruction must
% not read its operands, raise, escape to the evaluator or fail while they
% wait.  Each goal below is a clause of its own, so its unification and
% its instruction are compiled in line (tools/random_wake_inline.py makes
% the random comparison with a call between them).

:- use_module(library(clpfd)).
:- use_module(library(codesio)).

% A woken goal fails: the clause fails, whatever the instruction would do.
fails_freeze_compare :- freeze(X, fail), X = 1, _ > 1.
fails_fd_compound_compare :- X in 1..3, X = f(Y), Y > 1.
fails_fd_out_of_domain :- X in 1..3, X = 5, _ > 1.
fails_fd_compound_is(Z) :- X in 1..3, X = f(Y), Z is Y + 1.
fails_freeze_evaluable(Z) :- freeze(X, fail), X = 1, Z is foo + 1.
fails_freeze_zero_divisor(Z) :- freeze(X, fail), X = 1, Z is 1 // 0.
fails_freeze_term_compare(O) :- freeze(X, fail), X = 1, compare(O, a, b).
fails_freeze_arg(A) :- freeze(X, fail), X = 1, arg(_, f(a), A).
fails_in_condition(R) :- freeze(X, fail), X = 1, ( _ > 1 -> R = then ; R = else ).
fails_dif(Z) :- dif(X, 1), X = 1, Z is foo + 1.

% A woken goal succeeds: the instruction runs after it, on what it bound.
raises_instantiation :- freeze(X, true), X = 1, _ > 1.
raises_evaluable(Z) :- freeze(X, true), X = 1, Z is foo + 1.
woken_then_zero_divisor(Z) :- freeze(X, (write(woken), nl)), X = 1, Z is 1 // 0.
woken_binds_operand(Z) :- freeze(X, Y = 2), X = 1, Z is Y * 3.
woken_binds_compared(R) :- freeze(X, Y = 5), X = 1, ( Y > 1 -> R = then ; R = else ).
fd_binds_operand(Z) :- X in 1..3, Y #= X + 1, X = 2, Z is Y * 10.
% The binding made by an arithmetic store, the next sequence fused to it.
store_wakes_next(Z) :- freeze(V, throw(woken)), V is 1 + 1, Z is V // 0.
store_binds_next(Z) :- freeze(V, Y = 4), V is 1 + 1, Z is Y + V.

% A woken goal raises: its exception comes first.
throws_before_zero_divisor(Z) :- freeze(X, throw(woken)), X = 1, Z is 1 // 0.
throws_before_failing_compare :- freeze(X, throw(woken)), X = 1, 1 > 3.
throws_before_functor(T) :- when(nonvar(X), throw(woken)), X = a, functor(T, _, 1).

% outcome(+Goal, -O): fail, caught(E) or exit(T) for the first solution
% of call(Goal, T), with what it wrote.
outcome(Goal, O-Text) :-
        with_output_to_codes(
            (   catch(call(Goal, T), E, true) -> ( var(E) -> O = exit(T) ; O = caught(E) )
            ;   O = fail
            ),
            Codes),
        atom_codes(Text, Codes).

% The ball's formal part, or the ball itself.
formal(caught(error(F, _)), caught(F)) :- !.
formal(O, O).

case(Goal, O-Text) :- outcome(Goal, O0-Text), formal(O0, O).

no_arg(G, _) :- call(G).

expect(woken_goal_fails, G-O,
       ( one_of(G, [fails_freeze_compare, fails_fd_compound_compare, fails_fd_out_of_domain]),
         case(no_arg(G), O) ),
       [fails_freeze_compare-(fail-''), fails_fd_compound_compare-(fail-''),
        fails_fd_out_of_domain-(fail-'')]).
expect(woken_goal_fails_before_the_instruction, G-O,
       ( one_of(G, [fails_fd_compound_is, fails_freeze_evaluable, fails_freeze_zero_divisor,
                    fails_freeze_term_compare, fails_freeze_arg, fails_in_condition, fails_dif]),
         case(G, O) ),
       [fails_fd_compound_is-(fail-''), fails_freeze_evaluable-(fail-''),
        fails_freeze_zero_divisor-(fail-''), fails_freeze_term_compare-(fail-''),
        fails_freeze_arg-(fail-''), fails_in_condition-(fail-''), fails_dif-(fail-'')]).
expect(instruction_after_woken_goal, G-O,
       ( one_of(G, [raises_evaluable, woken_then_zero_divisor, woken_binds_operand,
                    woken_binds_compared, fd_binds_operand, store_wakes_next, store_binds_next,
                    throws_before_zero_divisor, throws_before_functor]),
         case(G, O) ),
       [raises_evaluable-(caught(type_error(evaluable, foo/0))-''),
        woken_then_zero_divisor-(caught(domain_error(=\=(0), 0))-'woken\n'),
        woken_binds_operand-(exit(6)-''), woken_binds_compared-(exit(then)-''),
        fd_binds_operand-(exit(30)-''), store_wakes_next-(caught(woken)-''),
        store_binds_next-(exit(6)-''), throws_before_zero_divisor-(caught(woken)-''),
        throws_before_functor-(caught(woken)-'')]).
expect(instruction_raises_after_woken_goal, O, case(no_arg(raises_instantiation), O),
       [caught(instantiation_error)-'']).
expect(woken_goal_raises_before_a_false_comparison, O,
       case(no_arg(throws_before_failing_compare), O), [caught(woken)-'']).

one_of(X, [X|_]).
one_of(X, [_|Xs]) :- one_of(X, Xs).
