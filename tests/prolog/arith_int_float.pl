% An integer compared with a float.  With a float on either side both
% operands are compared as floats, the integer converted the way float/1
% converts it: to the nearest float, ties to the even one, and beyond the
% float range to an infinity.  So 9007199254740993 =:= 9007199254740992.0
% holds (2^53 + 1 rounds to 2^53), and X =:= float(X) for every integer X
% whose float exists.  Each of the six comparisons runs in every place
% arithmetic runs: compiled in line on two registers, with a constant
% operand written in the clause, through call/1 (the library's predicates)
% and on operands that are expressions known only at run time (the escape
% to the evaluator); all must agree with the comparison of float(I) with
% the float.  The standard order of terms keeps its own rule (every float
% before every integer).

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

in(X, [X|_]).
in(X, [_|T]) :- in(X, T).

% ---- float/1: the nearest float, ties to even ----

% to_float(Name, Integer, Float): Float written as the exact value.
to_float(two_53_plus_1_tie_to_even_below, 9007199254740993, 9007199254740992.0).
to_float(two_53_plus_3_tie_to_even_above, 9007199254740995, 9007199254740996.0).
to_float(two_53_plus_2_exact, 9007199254740994, 9007199254740994.0).
to_float(two_63_minus_1, 9223372036854775807, 9223372036854775808.0).
to_float(two_64_minus_1, 18446744073709551615, 18446744073709551616.0).
to_float(two_64_plus_1, 18446744073709551617, 18446744073709551616.0).
to_float(ten_20_plus_1, 100000000000000000001, 1.0e20).
% 2^70 + 1: three digits, the lower ones only a sticky bit.
to_float(two_70_plus_1, 1180591620717411303425, 1180591620717411303424.0).
% 2^94 + 2^41 + 1: the top two digits alone lie on a tie, which the lowest
% digit breaks upward (rounding twice, digit by digit, gave 2^94).
to_float(tie_broken_by_a_low_digit, 19807040628566086597409243137, 19807040628566088796432498688.0).
to_float(tie_in_the_top_digits, 19807040628566086597409243136, 19807040628566084398385987584.0).
% Just below halfway between the largest float and 2^1024.
to_float(below_the_overflow_threshold,
         179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497791,
         1.7976931348623157e308).

float_of_integer(I, F) :- X is float(I), X == F, N is -I, Y is float(N), Z is -F, Y == Z.
% The same conversion in the comparisons: equal to its own float.
equal_to_own_float(I, F) :- I =:= F, F =:= I, \+ I =\= F, -I =:= -F.
% The names of the cases that fail.
expect(float_of_integer, L, findall(N, ( to_float(N, I, F), \+ float_of_integer(I, F) ), L), [[]]).
expect(equal_to_own_float, L, findall(N, ( to_float(N, I, F), \+ equal_to_own_float(I, F) ), L), [[]]).

% From halfway between the largest float and 2^1024 on, float/1
% overflows, and the comparisons see an infinity: above every finite float.
overflows(179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792).
expect(float_overflow_at_the_threshold, F, (overflows(I), error_of(_ is float(I), F)),
       [evaluation_error(float_overflow)]).
test(overflowing_integer_above_every_float) :-
        overflows(I), I > 1.7976931348623157e308, N is -I, N < -1.7976931348623157e308.

% ---- The six comparisons, everywhere ----

% Integers at and around 2^53, 2^63, 2^64, 10^20 and the top of the float
% range, with their negatives.
int(I) :- in(B, [9007199254740991, 9007199254740992, 9007199254740993, 9007199254740994,
                     9007199254740995, 9223372036854775807, 9223372036854775808,
                     9223372036854775809, 18446744073709551615, 18446744073709551616,
                     18446744073709551617, 99999999999999999999, 100000000000000000000,
                     100000000000000000001, 100000000000000016384, 100000000000000016385]),
          ( I = B ; I is -B ).
% Floats beside them: each on its float, and a neighbour on either side.
flt(F) :- in(B, [9007199254740991.0, 9007199254740992.0, 9007199254740994.0, 9007199254740996.0,
                     9223372036854774784.0, 9223372036854775808.0, 9223372036854777856.0,
                     18446744073709549568.0, 18446744073709551616.0, 18446744073709555712.0,
                     99999999999999983616.0, 1.0e20, 100000000000000016384.0, 1.7976931348623157e308]),
          ( F = B ; F is -B ).

op(=:=). op(=\=). op(<). op(>). op(=<). op(>=).

% Compiled in line, both operands in registers.
in_line(=:=, X, Y) :- X =:= Y.
in_line(=\=, X, Y) :- X =\= Y.
in_line(<, X, Y) :- X < Y.
in_line(>, X, Y) :- X > Y.
in_line(=<, X, Y) :- X =< Y.
in_line(>=, X, Y) :- X >= Y.
% Through call/1: the library's predicates.
called(Op, X, Y) :- G =.. [Op, X, Y], call(G).
% Operands that are expressions known only at run time: each escapes to
% the evaluator, which hands its value back to the comparison.
escaped(Op, X, Y) :- G =.. [Op, +(X), +(Y)], call(G).
% Computed in line: the float side comes out of an operation (an integer
% side added to 0 stays the same integer).
computed(=:=, X, Y) :- X + 0 =:= Y * 1.
computed(=\=, X, Y) :- X + 0 =\= Y * 1.
computed(<, X, Y) :- X + 0 < Y * 1.
computed(>, X, Y) :- X + 0 > Y * 1.
computed(=<, X, Y) :- X + 0 =< Y * 1.
computed(>=, X, Y) :- X + 0 >= Y * 1.

form(in_line). form(called). form(escaped). form(computed).

% Float against float: what each integer case must agree with.
as_floats(Op, X, Y) :- XF is float(X), YF is float(Y), called(Op, XF, YF).

% Every case where a form disagrees with the comparison of the floats.
disagreement(m(Form, Op, A, B)) :-
        int(I), flt(F), op(Op), form(Form),
        ( A = I, B = F ; A = F, B = I ),
        ( call(Form, Op, A, B) -> R1 = true ; R1 = false ),
        ( as_floats(Op, A, B) -> R2 = true ; R2 = false ),
        R1 \== R2.
% The overflowing integers compare as infinities.
disagreement(m(Form, Op, A, B)) :-
        overflows(P), ( I = P, Inf = inf ; I is -P, Inf = -inf ),
        flt(F), op(Op), form(Form),
        ( A = I, B = F ; A = F, B = I ),
        ( call(Form, Op, A, B) -> R1 = true ; R1 = false ),
        ( infinity_order(Op, A, B, Inf) -> R2 = true ; R2 = false ),
        R1 \== R2.

% An integer that converts to an infinity stands above (below) every
% finite float.
infinity_order(Op, A, _, Inf) :-
        ( integer(A) -> Side = Inf ; Side = other ),
        side_order(Side, Inf, O),
        order_op(O, Op).
side_order(inf, inf, >).
side_order(-inf, -inf, <).
side_order(other, inf, <).
side_order(other, -inf, >).

order_op(<, <). order_op(<, =<). order_op(<, =\=).
order_op(>, >). order_op(>, >=). order_op(>, =\=).

expect(comparisons_agree_with_floats, L, findall(M, disagreement(M), L), [[]]).

% The cases of the report, each way: compiled, with constants, through
% call/1.
k_equal :- 9007199254740993 =:= 9007199254740992.0.
k_greater :- 9007199254740993 > 9007199254740992.0.
k_equal_20 :- 100000000000000000001 =:= 1.0e20.
k_float_first :- 9007199254740992.0 >= 9007199254740993.
k_int_var(I) :- I =:= 9007199254740992.0.
k_float_var(F) :- 9007199254740993 =:= F.
k_shifted(Y) :- X is (1 << 70) + 1, Y is float(X), X =\= Y.
expect(reported_cases, R,
       ( findall(G-T, ( in(G, [k_equal, k_greater, k_equal_20, k_float_first,
                                   k_int_var(9007199254740993), k_float_var(9007199254740992.0),
                                   k_shifted(_),
                                   9007199254740993 =:= 9007199254740992.0,
                                   call(9007199254740993 > 9007199254740992.0),
                                   ( X is (1 << 70) + 1, Y is float(X), X =\= Y )]),
                        ( call(G) -> T = true ; T = false ) ), L),
         findall(T, in(_-T, L), R) ),
       [[true, false, true, true, true, true, false, true, false, false]]).
% The difference of the report was already 0.0: subtraction converts too.
expect(difference_is_zero, Z, Z is 9007199254740993 - 9007199254740992.0, [0.0]).

% An integer beyond the float range against an infinity and a NaN made
% within the sequence (the computed side first, so that it is not stored,
% which would raise): equal to the infinity of its sign, unordered with
% the NaN.
against_infinity(I, Y) :- Y * 10 =:= I.
above_infinity(I, Y) :- Y * 10 < I.
against_nan(I, Y) :- Y * 10 * 0 =:= I.
not_equal_nan(I, Y) :- Y * 10 * 0 =\= I.
expect(infinity_and_nan, R,
       ( overflows(I), N is -I, Y = 1.0e308, Z = -1.0e308,
         findall(T, ( in(G, [against_infinity(I, Y), against_infinity(N, Z), above_infinity(I, Y),
                             against_infinity(I, Z), against_nan(I, Y), not_equal_nan(I, Y)]),
                      ( call(G) -> T = true ; T = false ) ), R) ),
       [[true, true, false, false, false, true]]).

% ---- The standard order is not the numeric one ----

% Every float stands before every integer, whatever their values; an
% integer and a float are never identical.
expect(standard_order_keeps_floats_first, O,
       ( compare(O1, 9007199254740993, 9007199254740992.0), compare(O2, 9007199254740992, 9007199254740992.0),
         compare(O3, 1.0e20, 100000000000000000001), O = [O1, O2, O3] ),
       [[>, >, <]]).
test(equal_values_not_identical) :-
        9007199254740992 =:= 9007199254740992.0, 9007199254740992 \== 9007199254740992.0.
expect(sorting_keeps_both, S,
       sort([100000000000000000001, 1.0e20, 100000000000000000000, 9007199254740993, 9007199254740992.0], S),
       [[9007199254740992.0, 1.0e20, 9007199254740993, 100000000000000000000, 100000000000000000001]]).
