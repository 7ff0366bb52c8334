% Every evaluable functor of the system with its values and its errors, in
% each of the three places arithmetic runs: compiled in line, through
% call/1 (the library's is/2, whose operand escapes to the evaluator) and
% on an operand bound only at run time (the escape from compiled code).
% All three must agree.  The errors are those of the error-type table in
% Emulator/eval_functions.cpp; the names that are no evaluable functors
% (pi, xor/2, atan/2, ^/2) are refused as any other.  Also: contexts that
% name the operands as written, and cyclic and deep expressions.

% Each value/3, approx/3 and error/3 case also becomes a clause that runs
% its expression or goal in line, keyed by the case's name.
term_expansion(value(Name, E, V), [value(Name, E, V), (in_line_value(Name, R) :- R is E)]).
term_expansion(approx(Name, E, V), [approx(Name, E, V), (in_line_value(Name, R) :- R is E)]).
term_expansion(error(Name, G, F), [error(Name, G, F), (in_line_goal(Name) :- G)]).

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

% Runs X is E with E an operand known only at run time.
evaluated(E, R) :- R is E.
evaluated_goal(_ is E) :- evaluated(E, _).
evaluated_goal(G) :- G \= (_ is _), G =.. [Op, A, B], compare_at_run_time(Op, A, B).

compare_at_run_time(<, A, B) :- A < B.
compare_at_run_time(>, A, B) :- A > B.
compare_at_run_time(=:=, A, B) :- A =:= B.

result_of(G, R) :- catch((call(G) -> R = true ; R = fails), error(F, _), R = error(F)).

% value(Name, Expr, Value): Expr evaluates to Value exactly, of Value's
% type.  One case at least for each evaluable functor.
value(minus, - (3), -3).
value(minus_of_the_smallest_int, - (-2147483648), 2147483648).
value(plus, + 3, 3).
value(one_element_list, [3], 3).
value(integer_truncates, integer(-2.7), -2).
value(integer_big, integer(1.0e20), 100000000000000000000).
value(integer_of_an_integer, integer(5), 5).
value(float, float(3), 3.0).
value(complement, \ 5, -6).
value(complement_big, \ (1 << 100), -1267650600228229401496703205377).
value(sin, sin(0), 0.0).
value(cos, cos(0), 1.0).
value(tan, tan(0), 0.0).
value(sinh, sinh(0), 0.0).
value(cosh, cosh(0), 1.0).
value(tanh, tanh(0), 0.0).
value(asin, asin(1), 1.5707963267948966).
value(acos, acos(1), 0.0).
value(atan, atan(1), 0.7853981633974483).
value(acot_of_zero, acot(0), 1.5707963267948966).
value(asinh, asinh(0), 0.0).
value(acosh, acosh(1), 0.0).
value(atanh, atanh(0), 0.0).
value(sqrt, sqrt(4), 2.0).
value(sqrt_of_minus_zero, sqrt(-0.0), -0.0).
value(log, log(1), 0.0).
value(exp, exp(0), 1.0).
value(abs_int, abs(-3), 3).
value(abs_float, abs(-2.5), 2.5).
value(abs_of_the_smallest_int, abs(-2147483648), 2147483648).
value(msb, msb(1024), 10).
value(msb_big, msb(1 << 100), 100).
value(round_half_up, round(2.5), 3).
value(round_negative_half, round(-2.5), -2).
value(round_negative, round(-2.6), -3).
value(round_of_an_integer, round(3), 3).
value(truncate, truncate(-2.5), -2).
value(floor, floor(-0.5), -1).
value(ceiling, ceiling(-0.5), 0).
value(sign_int, sign(-3), -1).
value(sign_float, sign(-5.0), -1.0).
value(float_integer_part, float_integer_part(-2.5), -2.0).
value(float_fractional_part, float_fractional_part(-2.5), -0.5).
value(add, 2147483647 + 1, 2147483648).
value(subtract_float, 1 - 2.0, -1.0).
value(multiply, 46341 * 46341, 2147488281).
value(divide_ints, 7 / 2, 3.5).
value(divide_exact_is_float, 4 / 2, 2.0).
value(int_quotient_truncates, -7 // 2, -3).
value(int_quotient_of_the_smallest_int, -2147483648 // -1, 2147483648).
value(div_floors, -7 div 2, -4).
value(mod_divisor_sign, 7 mod -2, -1).
value(rem_dividend_sign, -7 rem 2, -1).
% max and min: two integers give one of them; a float on either side
% makes the result a float, on a tie the right operand's value.
value(max_ints, max(2, -3), 2).
value(min_big, min(-4294967296, 2), -4294967296).
value(max_float_wins, max(1, 2.0), 2.0).
value(max_int_wins_as_a_float, max(3, 2.0), 3.0).
value(min_int_wins_as_a_float, min(1, 2.0), 1.0).
value(max_tie_int_right, max(1.0, 1), 1.0).
value(max_big_against_float, max(1 << 100, 1.0e30), 1.2676506002282294e30).
value(xor, \(5, 3), 6).
value(xor_negative, \(-1, 255), -256).
value(and, 12 /\ 10, 8).
value(or, 12 \/ 10, 14).
value(left_shift, 1 << 70, 1180591620717411303424).
value(left_shift_negative_count, 1 << -1, 0).
value(right_shift, -16 >> 2, -4).
value(right_shift_far, -1 >> 100, -1).
value(right_shift_by_two_words, 1 >> 4294967296, 0).
value(right_shift_big_by_two_words, (1 << 100) >> (1 << 40), 0).
value(right_shift_negative_by_two_words, -5 >> (1 << 40), -1).
value(left_shift_by_negative_two_words, 7 << -(1 << 40), 0).
value(left_shift_of_zero_by_two_words, 0 << 4294967296, 0).
value(atan2, atan2(1, 0), 1.5707963267948966).
value(atan2_of_the_origin, atan2(0, 0), 0.0).
value(atan2_of_the_origin_left, atan2(0.0, -0.0), 3.141592653589793).
value(log_base, log(2, 8), 3.0).
value(exp_two_args, exp(2, 3), 8.0).
value(float_power_of_ints, 2 ** 3, 8.0).
value(float_power_negative_base, (-8) ** 3.0, -512.0).
value(float_power_negative_exponent, 2 ** -1, 0.5).
value(float_power_zero_zero, 0 ** 0, 1.0).
value(gcd, gcd(-12, 18), 6).
value(gcd_with_zero, gcd(0, -5), 5).
value(gcd_big, gcd(2147483648, 0), 2147483648).

% approx(Name, Expr, Value): Expr evaluates to a float within a few units
% in the last place of Value (the formulas' last bits are the maths
% library's).
approx(cot, cot(1.0), 0.6420926159343306).
approx(coth, coth(1.0), 1.3130352854993312).
approx(acot_negative, acot(-1), 2.356194490192345).
approx(asinh_one, asinh(1.0), 0.881373587019543).
approx(acosh_two, acosh(2.0), 1.3169578969248166).
approx(atanh_half, atanh(0.5), 0.5493061443340549).
approx(acoth_two, acoth(2.0), 0.5493061443340549).
approx(acot2, acot2(1, 1), 0.7853981633974483).
% With the first operand negative the angle moves by pi: up when the
% second is not negative.
approx(acot2_left_up, acot2(-1, 1), 5.497787143782138).
approx(acot2_left_down, acot2(-1, -1), -2.356194490192345).

close_to(R, V) :- float(R), abs(R - V) =< 1.0e-15 * abs(V).

test(values_agree_in_every_place) :-
        \+ ( ( value(Name, E, V), Same = (==) ; approx(Name, E, V), Same = close_to ),
             result_of(in_line_value(Name, R1), O1),
             result_of(R2 is E, O2),
             result_of(evaluated(E, R3), O3),
             \+ ( O1 == true, O2 == true, O3 == true,
                  call(Same, R1, V), call(Same, R2, V), call(Same, R3, V) ),
             format(user_error, "~w: in line ~q ~q, called ~q ~q, evaluated ~q ~q; expected ~q~n",
                    [Name, O1, R1, O2, R2, O3, R3, V]) ).

% error(Name, Goal, Formal): Goal raises error(Formal, _).  The culprit of
% a function's error is its operand as written: 1 / 0 names the integer 0.
error(zero_divisor_divide, _ is 1 / 0, domain_error(=\=(0), 0)).
error(zero_divisor_float_by_int_zero, _ is 1.0 / 0, domain_error(=\=(0), 0)).
error(zero_divisor_float_zero, _ is 1 / 0.0, domain_error(=\=(0), 0.0)).
error(zero_divisor_minus_zero, _ is 1 / -0.0, domain_error(=\=(0), -0.0)).
error(zero_divisor_zero_by_zero, _ is 0 / 0, domain_error(=\=(0), 0)).
error(zero_divisor_int_quotient, _ is 7 // 0, domain_error(=\=(0), 0)).
error(zero_divisor_big_quotient, _ is (1 << 100) // 0, domain_error(=\=(0), 0)).
error(zero_divisor_mod, _ is 7 mod 0, domain_error(=\=(0), 0)).
error(zero_divisor_rem, _ is 7 rem 0, domain_error(=\=(0), 0)).
error(zero_divisor_div, _ is 7 div 0, domain_error(=\=(0), 0)).
error(zero_divisor_in_a_comparison, 1 < 2 / 0, domain_error(=\=(0), 0)).
error(sqrt_negative, _ is sqrt(-4), domain_error(ge(0.0), -4)).
error(sqrt_negative_float, _ is sqrt(-1.0), domain_error(ge(0.0), -1.0)).
error(log_zero, _ is log(0), evaluation_error(undefined)).
error(log_negative, _ is log(-1), domain_error(ge(0.0), -1)).
error(log_negative_float, _ is log(-1.0), domain_error(ge(0.0), -1.0)).
error(log_base_zero, _ is log(0, 8), domain_error(gt(0.0), 0)).
error(log_base_negative, _ is log(-2.0, 8), domain_error(gt(0.0), -2.0)).
error(log_base_of_negative, _ is log(2, -1), domain_error(ge(0.0), -1)).
error(log_base_of_zero, _ is log(2, 0), evaluation_error(undefined)).
error(asin_above, _ is asin(2), domain_error(between(-1.0, 1.0), 2)).
error(acos_below, _ is acos(-1.5), domain_error(between(-1.0, 1.0), -1.5)).
error(atanh_above, _ is atanh(1.5), domain_error(between(-1.0, 1.0), 1.5)).
error(acosh_below_one, _ is acosh(0.5), domain_error(ge(1.0), 0.5)).
error(acoth_inside, _ is acoth(0.5), domain_error(abs_ge(1.0), 0.5)).
error(atanh_of_minus_one_stored, _ is atanh(-1), evaluation_error(float_overflow)).
error(float_power_negative_base, _ is (-8) ** 0.5, domain_error(ge(0.0), -8)).
error(float_power_negative_float_base, _ is (-8.0) ** (1 / 3), domain_error(ge(0.0), -8.0)).
error(exp_negative_base, _ is exp(-2, 0.5), domain_error(ge(0.0), -2)).
error(float_power_zero_negative, _ is 0 ** -1, evaluation_error(undefined)).
error(float_power_float_zero_negative, _ is 0.0 ** -0.5, evaluation_error(undefined)).
error(exp_zero_negative, _ is exp(0, -1), evaluation_error(undefined)).
error(msb_zero, _ is msb(0), domain_error(>(0), 0)).
error(msb_negative, _ is msb(-4), domain_error(>(0), -4)).
error(msb_of_float, _ is msb(4.0), type_error(integer, 4.0)).
error(complement_of_float, _ is \ 1.0, type_error(integer, 1.0)).
error(int_quotient_of_float, _ is 1.5 // 2, type_error(integer, 1.5)).
error(int_quotient_floats_name_the_first, _ is 7.0 // 2.0, type_error(integer, 7.0)).
error(mod_of_float, _ is 7 mod 2.0, type_error(integer, 2.0)).
error(rem_of_float, _ is 7.0 rem 2, type_error(integer, 7.0)).
error(xor_of_float, _ is \(1.0, 1), type_error(integer, 1.0)).
error(and_of_float, _ is 1 /\ 2.0, type_error(integer, 2.0)).
error(or_of_float, _ is 1.0 \/ 2, type_error(integer, 1.0)).
error(shift_of_float, _ is 2.0 << 1, type_error(integer, 2.0)).
error(shift_by_float, _ is 2 >> 1.0, type_error(integer, 1.0)).
error(shift_count_too_long, _ is 1 << 4294967296, representation_error(max_integer)).
error(gcd_of_float, _ is gcd(2.0, 4), type_error(integer, 2.0)).
error(float_integer_part_of_int, _ is float_integer_part(3), type_error(float, 3)).
error(float_fractional_part_of_int, _ is float_fractional_part(3), type_error(float, 3)).
error(float_overflow_stored, _ is 10.0 ** 400, evaluation_error(float_overflow)).
error(float_overflow_exp, _ is exp(1000), evaluation_error(float_overflow)).
error(inf_is_no_expression, _ is inf + 1, domain_error(expression, inf)).
error(nan_is_no_expression, _ is nan, domain_error(expression, nan)).
error(pi_is_not_evaluable, _ is pi, type_error(evaluable, pi/0)).
error(pi_in_an_expression, _ is 2 * pi, type_error(evaluable, pi/0)).
error(e_is_not_evaluable, _ is e + 1, type_error(evaluable, e/0)).
error(xor_is_not_evaluable, _ is 5 xor 3, type_error(evaluable, (xor)/2)).
error(atan_of_two_is_not_evaluable, _ is atan(1, 1), type_error(evaluable, atan/2)).
error(caret_is_not_evaluable, _ is 2 ^ 3, type_error(evaluable, (^)/2)).
error(caret_in_a_comparison, 8 =:= 2 ^ 3, type_error(evaluable, (^)/2)).
error(foo_is_not_evaluable, _ is foo(1) + 1, type_error(evaluable, foo/1)).
error(longer_list_is_not_evaluable, _ is [1, 2], type_error(evaluable, '.'/2)).
error(unbound, _ is _ + 1, instantiation_error).

test(errors_agree_in_every_place) :-
        \+ ( error(Name, G, F),
             error_of(in_line_goal(Name), F1),
             error_of(G, F2),
             error_of(evaluated_goal(G), F3),
             \+ ( F1 == F, F2 == F, F3 == F ),
             format(user_error, "~w: in line ~q, called ~q, evaluated ~q; expected ~q~n",
                    [Name, F1, F2, F3, F]) ).

% An infinite float reaches a function only inside one inline sequence:
% the evaluator stores each sub-result, which refuses the infinity first.
truncate_infinity(_) :- _ is truncate(1.0e308 * 10).
round_nan(_) :- _ is round(1.0e308 * 10 * 0).
integer_infinity(_) :- _ is integer(-1.0e308 * 10).
expect(infinity_to_integer_in_line, F,
       ( ( G = truncate_infinity(_) ; G = round_nan(_) ; G = integer_infinity(_) ), error_of(G, F) ),
       [representation_error(nan_or_inf_to_integer), representation_error(nan_or_inf_to_integer),
        representation_error(nan_or_inf_to_integer)]).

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
expect(evaluated_context_names_the_goal, C, context_of(evaluated(sqrt(-1), _), C), [context(_ is _, 2)]).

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
% A shared subexpression is no cycle.
test(shared_subexpression) :-
        A = 1 + 2, B = A * A, C = B + B,
        X is C, X =:= 18.
