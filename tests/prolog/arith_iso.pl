% The evaluable functors of the ISO standard and its corrigenda, with their
% values and errors, in each of the three places arithmetic runs: compiled
% in line, through call/1 (the library's is/2, whose operand escapes to the
% evaluator) and on an operand bound only at run time (the escape from
% compiled code).  All three must agree.  Also: contexts that name the
% operands as written, and cyclic expressions.

% Each value/3 and error/3 case also becomes a clause that computes its
% expression in line, keyed by the case's name.
term_expansion(value(Name, E, V), [value(Name, E, V), (in_line_value(Name, R) :- R is E)]).
term_expansion(error(Name, G, F),
               [error(Name, G, F), (in_line_error(Name, F0) :- error_of(G, F0))]).

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

% Runs X is E with E an operand known only at run time.
evaluated(E, R) :- R is E.
evaluated_goal(_ is E) :- evaluated(E, _).
evaluated_goal(G) :- G \= (_ is _), G =.. [Op, A, B], compare_at_run_time(Op, A, B).

compare_at_run_time(<, A, B) :- A < B.
compare_at_run_time(>, A, B) :- A > B.
compare_at_run_time(=:=, A, B) :- A =:= B.

result_of(G, R) :- catch((call(G) -> R = true ; R = fails), error(F, _), R = error(F)).

% value(Name, Expr, Value): Expr evaluates to Value, of Value's type.
value(pi, pi, 3.141592653589793).
value(pi_in_an_expression, 2 * pi, 6.283185307179586).
value(xor, 5 xor 3, 6).
value(xor_negative, -1 xor 255, -256).
value(xor_big, (1 << 100) xor 1, 1267650600228229401496703205377).
value(atan_two_args, atan(1, 1), 0.7853981633974483).
value(atan_two_args_left_half, atan(0, -1), 3.141592653589793).
value(atan2, atan2(1, 0), 1.5707963267948966).
value(power_int, 2 ^ 10, 1024).
value(power_big, 2 ^ 100, 1267650600228229401496703205376).
value(power_of_a_power_of_two, (-8) ^ 5, -32768).
value(power_of_three, 3 ^ 40, 12157665459056928801).
value(power_negative_base, (-2) ^ 3, -8).
value(power_one_negative_exponent, 1 ^ (-5), 1).
value(power_minus_one_odd, (-1) ^ (-3), -1).
value(power_minus_one_even, (-1) ^ (-4), 1).
value(power_minus_one_big_exponent, (-1) ^ (1 << 100), 1).
value(power_zero_zero, 0 ^ 0, 1).
value(power_zero_positive, 0 ^ 7, 0).
value(power_float_base, 2.0 ^ 3, 8.0).
value(power_float_exponent, 2 ^ (-1.0), 0.5).
value(power_root, 4 ^ 0.5, 2.0).
value(power_float_zero_zero, 0.0 ^ 0, 1.0).
value(power_of_expression, (1 + 2) ^ (1 + 1), 9).
value(float_power_of_ints, 2 ** 3, 8.0).
value(float_power_negative_exponent, 2 ** -1, 0.5).
value(float_power_zero_zero, 0 ** 0, 1.0).
value(max_int_wins, max(2, 1.0), 2).
value(max_float_wins, max(1, 2.0), 2.0).
value(min_float_wins, min(2, 1.0), 1.0).
value(min_int_wins, min(1, 2.0), 1).
value(max_tie_right_operand, max(1, 1.0), 1.0).
value(max_big_against_float, max(1 << 100, 1.0e30), 1267650600228229401496703205376).
value(min_big_against_float, min(1 << 100, 1.0e30), 1.0e30).
value(int_quotient_truncates, 7 // -2, -3).
value(div_floors, -7 div 2, -4).
value(mod_divisor_sign, 7 mod -2, -1).
value(rem_dividend_sign, -7 rem 2, -1).
value(divide_ints, 7 / 2, 3.5).
value(divide_exact_is_float, 4 / 2, 2.0).
value(sign_float, sign(-2.5), -1.0).
value(abs_int, abs(-3), 3).
value(float_integer_part, float_integer_part(-2.5), -2.0).
value(float_fractional_part, float_fractional_part(2.75), 0.75).
value(truncate, truncate(-2.5), -2).
value(round_half_up, round(2.5), 3).
value(round_negative_half, round(-2.5), -2).
value(ceiling, ceiling(-0.5), 0).
value(floor, floor(-0.5), -1).
value(sqrt, sqrt(4), 2.0).
value(sin, sin(0), 0.0).
value(cos, cos(0), 1.0).
value(tan, tan(0), 0.0).
value(asin, asin(1), 1.5707963267948966).
value(acos, acos(1), 0.0).
value(atan, atan(1), 0.7853981633974483).
value(exp, exp(0), 1.0).
value(log, log(1), 0.0).
value(left_shift, 1 << 70, 1180591620717411303424).
value(right_shift, -16 >> 2, -4).
value(and, 12 /\ 10, 8).
value(or, 12 \/ 10, 14).
value(complement, \ 5, -6).
value(float, float(3), 3.0).
value(minus, - (3), -3).
value(plus, + 3, 3).

test(values_agree_in_every_place) :-
        \+ ( value(Name, E, V),
             result_of(in_line_value(Name, R1), O1),
             result_of(R2 is E, O2),
             result_of(evaluated(E, R3), O3),
             \+ ( O1 == true, O2 == true, O3 == true, R1 == V, R2 == V, R3 == V ),
             format(user_error, "~w: in line ~q ~q, called ~q ~q, evaluated ~q ~q; expected ~q~n",
                    [Name, O1, R1, O2, R2, O3, R3, V]) ).

% error(Name, Goal, Formal): Goal raises error(Formal, _).
error(zero_divisor_int_divide, _ is 1 / 0, evaluation_error(zero_divisor)).
error(zero_divisor_float_divide, _ is 1.0 / 0, evaluation_error(zero_divisor)).
error(zero_divisor_float_zero, _ is 1 / 0.0, evaluation_error(zero_divisor)).
error(zero_divisor_zero_by_zero, _ is 0 / 0, evaluation_error(zero_divisor)).
error(zero_divisor_int_quotient, _ is 1 // 0, evaluation_error(zero_divisor)).
error(zero_divisor_big_quotient, _ is (1 << 100) // 0, evaluation_error(zero_divisor)).
error(zero_divisor_mod, _ is 1 mod 0, evaluation_error(zero_divisor)).
error(zero_divisor_rem, _ is 1 rem 0, evaluation_error(zero_divisor)).
error(zero_divisor_div, _ is 1 div 0, evaluation_error(zero_divisor)).
error(zero_divisor_float_power, _ is 0 ** -1, evaluation_error(zero_divisor)).
error(zero_divisor_float_power_float, _ is 0.0 ** -0.5, evaluation_error(zero_divisor)).
error(zero_divisor_power, _ is 0 ^ -1, evaluation_error(zero_divisor)).
error(zero_divisor_power_big_exponent, _ is 0 ^ (-(1 << 100)), evaluation_error(zero_divisor)).
error(zero_divisor_in_a_comparison, 1 < 2 / 0, evaluation_error(zero_divisor)).
error(undefined_sqrt, _ is sqrt(-1), evaluation_error(undefined)).
error(undefined_log_zero, _ is log(0), evaluation_error(undefined)).
error(undefined_log_negative, _ is log(-1.0), evaluation_error(undefined)).
error(undefined_asin, _ is asin(2), evaluation_error(undefined)).
error(undefined_acos, _ is acos(-1.5), evaluation_error(undefined)).
error(undefined_negative_float_power, _ is (-8) ** 0.5, evaluation_error(undefined)).
error(undefined_negative_power, _ is (-8.0) ^ 0.5, evaluation_error(undefined)).
error(undefined_atan2_origin, _ is atan2(0, 0), evaluation_error(undefined)).
error(undefined_atan_origin, _ is atan(0.0, 0), evaluation_error(undefined)).
error(power_needs_a_float, _ is 2 ^ -1, type_error(float, 2)).
error(power_needs_a_float_negative_base, _ is (-2) ^ (-1), type_error(float, -2)).
error(power_too_big, _ is 7 ^ (10 ^ 12), representation_error(max_integer)).
error(integer_quotient_of_float, _ is 1.5 // 2, type_error(integer, 1.5)).
error(mod_of_float, _ is 7 mod 2.0, type_error(integer, 2.0)).
error(xor_of_float, _ is 1.0 xor 1, type_error(integer, 1.0)).
error(shift_of_float, _ is 2.0 << 1, type_error(integer, 2.0)).
error(e_is_not_evaluable, _ is e + 1, type_error(evaluable, e/0)).
error(foo_is_not_evaluable, _ is foo(1) + 1, type_error(evaluable, foo/1)).
error(power_operand_not_evaluable, _ is 2 ^ a, type_error(evaluable, a/0)).
error(unbound, _ is _ + 1, instantiation_error).
error(unbound_power_operand, _ is 2 ^ _, instantiation_error).
error(float_overflow_stored, _ is 10.0 ** 400, evaluation_error(float_overflow)).
error(float_overflow_exp, _ is exp(1000), evaluation_error(float_overflow)).

test(errors_agree_in_every_place) :-
        \+ ( error(Name, G, F),
             in_line_error(Name, F1),
             error_of(G, F2),
             error_of(evaluated_goal(G), F3),
             \+ ( F1 == F, F2 == F, F3 == F ),
             format(user_error, "~w: in line ~q, called ~q, evaluated ~q; expected ~q~n",
                    [Name, F1, F2, F3, F]) ).

% The context names the operands as the program gave them: integers stay
% integers (1/0 is not shown as 1.0/0.0).
zero_divisor_in_line(_) :- _ is 1 / 0.
zero_divisor_of_register(X) :- _ is 2 / X.
zero_power_in_line(_) :- _ is 0 ** -1.
sqrt_in_line(_) :- _ is sqrt(-4).
context_of(G, C) :- catch((G, C = none), error(_, C0), C = C0).
expect(contexts_name_operands_as_given, C,
       ( ( G = zero_divisor_in_line(_) ; G = zero_divisor_of_register(0)
         ; G = zero_power_in_line(_) ; G = sqrt_in_line(_) ),
         context_of(G, C) ),
       [context(prolog:'$eval'(prolog:1/0), 1), context(prolog:'$eval'(prolog:2/0), 1),
        context(prolog:'$eval'(prolog:(0 ** -1)), 1), context(prolog:'$eval'(prolog:sqrt(-4)), 1)]).
expect(evaluated_context_names_the_goal, C, context_of(evaluated(2 ^ -1, _), C), [context(_ is _, 2)]).

% A cyclic expression is refused at once, before anything is evaluated;
% the culprit is the principal functor of the operand that escaped to the
% evaluator (in a clause, the right operand of 3 + V).
cyclic_right_operand(V) :- _ is 3 + V.
expect(cyclic_expressions, F,
       ( ( X = X + 1, G = (_ is X) ; Y = f(Y), G = (_ is Y) ; Z = [Z], G = (_ is Z)
         ; W = 1 + W, G = (W > 0) ; V = 2 * (1 - V), G = cyclic_right_operand(V) ),
         error_of(G, F) ),
       [type_error(evaluable, (+)/2), type_error(evaluable, f/1), type_error(evaluable, '.'/2),
        type_error(evaluable, (+)/2), type_error(evaluable, (*)/2)]).
test(cyclic_expression_in_a_loop) :- cyclic_loop(200).
cyclic_loop(0) :- !.
cyclic_loop(N) :-
        X = X - 1,
        error_of(_ is X, F), F == type_error(evaluable, (-)/2),
        N1 is N - 1,
        cyclic_loop(N1).

% A deep expression built at run time is evaluated, each operand once.
sum_expression(0, 0) :- !.
sum_expression(N, N + E) :- N1 is N - 1, sum_expression(N1, E).
test(deep_expression) :-
        sum_expression(20000, E),
        X is E, X =:= 200010000,
        Y is E * 2 - E, Y =:= X.
% A power of two to a large exponent takes no longer than the shift.
test(large_power_of_two) :- X is 2 ^ 10000000, msb(X) =:= 10000000, Y is (-2) ^ 99, Y =:= -(1 << 99).
% A shared subexpression is no cycle.
test(shared_subexpression) :-
        A = 1 + 2, B = A * A, C = B + B,
        X is C, X =:= 18.
