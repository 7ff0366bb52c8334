% Arithmetic errors whose context is built while the heap is collected or
% moved.  The built-ins that build an error's context (the goal decompiled
% from the code, the error term, the stored ball) make heap room part-way,
% and a register they forget to keep then points where nothing is: a
% crash, or a wrong error term.  The sweeps put the heap top at every place
% below the heap's limit when the context is built; the loops are the
% reported programs, which collect now and then while they build contexts.
% Both run plainly and under the collector's torture mode.

% A clause of its own, so that the error is raised in line, not by the
% evaluator.
inline_zero_divisor(X) :- _ is X / 0.

% sweep(Goal, Formal): from the heap's starting size, round after round
% holds eight more live words before Goal's error is caught, until the
% heap had to grow: that round built the context at the heap's limit.
% Every round's error must be error(Formal, _).
sweep(Goal, Formal) :-
        prolog:'$trimcore'(2),
        statistics(ss_global, S0),
        count(0, K),
        Words is 8 * K,
        round(Words, Goal, E),
        (   E = error(Formal, _) -> statistics(ss_global, S), S > S0
        ;   format(user_error, "~q with ~w more live words: ~q~n", [Goal, Words, E])
        ),
        !,
        E = error(Formal, _).

count(K, K).
count(K0, K) :- K1 is K0 + 1, count(K1, K).

round(Words, Goal, E) :-
        N is Words // 2,
        length(Filler, N),
        catch(Goal, E0, true),
        Filler \== [a],
        (   var(E0) -> E = none ; E = E0 ).

% sweep_case(Name, Goal, Formal)
sweep_case(escaped_zero_divisor, _ is 1/0, domain_error(=\=(0), 0)).
sweep_case(escaped_nested, _ is 1 + (2 - 1/0), domain_error(=\=(0), 0)).
sweep_case(escaped_overflow_stored, _ is cot(0), evaluation_error(float_overflow)).
sweep_case(escaped_not_evaluable, _ is foo + 1, type_error(evaluable, foo/0)).
sweep_case(escaped_unbound, _ is _ + 1, instantiation_error).
sweep_case(escaped_comparison, 1 < 2 + a, type_error(evaluable, a/0)).
sweep_case(inline_zero_divisor, inline_zero_divisor(1), domain_error(=\=(0), 0)).
sweep_case(big_operand, (X is 1 << 100000, _ is X + 0.5), evaluation_error(float_overflow)).

test(contexts_at_every_heap_top) :-
        \+ ( sweep_case(Name, Goal, Formal),
             \+ sweep(Goal, Formal),
             format(user_error, "sweep ~w failed~n", [Name]) ).

% The reported programs, as loops.
zero_divisor_loop(0) :- !.
zero_divisor_loop(N) :-
        catch(_ is 1/0, error(F, _), true),
        F == domain_error(=\=(0), 0),
        N1 is N - 1,
        zero_divisor_loop(N1).

cot_loop(0) :- !.
cot_loop(N) :-
        catch(_ is cot(0), error(R, _), true),
        R == evaluation_error(float_overflow),
        N1 is N - 1,
        cot_loop(N1).

test(zero_divisor_in_a_loop) :- zero_divisor_loop(300).
test(float_overflow_in_a_loop) :- cot_loop(300).
test(huge_operand_float_overflow) :-
        X is 1 << 1342177,
        catch(_ is X + 0.5, E, true),
        E = error(evaluation_error(float_overflow), context(_ is _, 2)).
