% Arithmetic with a constant right operand: the immediate forms
% (BINOP_*_IMM), whose integer state computes the common cases in place.
% Every operator with every constant, compiled in line, against the same
% expression evaluated at run time (the general evaluator), over operands
% at the edges of the small integers (2^27), of 32 bits (2^31), bignums,
% floats, and operands that are no numbers: equal values or equal errors.

% eval(E, X): X is E with E known only at run time.
eval(E, X) :- X is E.

% imm(Op, Constant, A, X): X is A Op Constant, compiled in line.
imm(add, 1, A, X) :- X is A + 1.
imm(add, 10, A, X) :- X is A + 10.
imm(add, (-1), A, X) :- X is A + (-1).
imm(add, (-10), A, X) :- X is A + (-10).
imm(add, 0, A, X) :- X is A + 0.
imm(add, 3, A, X) :- X is A + 3.
imm(add, 268435455, A, X) :- X is A + 268435455.
imm(add, 268435456, A, X) :- X is A + 268435456.
imm(add, (-268435456), A, X) :- X is A + (-268435456).
imm(add, 2147483647, A, X) :- X is A + 2147483647.
imm(add, (-2147483648), A, X) :- X is A + (-2147483648).
imm(sub, 1, A, X) :- X is A - 1.
imm(sub, 10, A, X) :- X is A - 10.
imm(sub, (-1), A, X) :- X is A - (-1).
imm(sub, (-10), A, X) :- X is A - (-10).
imm(sub, 0, A, X) :- X is A - 0.
imm(sub, 3, A, X) :- X is A - 3.
imm(sub, 268435455, A, X) :- X is A - 268435455.
imm(sub, 268435456, A, X) :- X is A - 268435456.
imm(sub, (-268435456), A, X) :- X is A - (-268435456).
imm(sub, 2147483647, A, X) :- X is A - 2147483647.
imm(sub, (-2147483648), A, X) :- X is A - (-2147483648).
imm(mul, 1, A, X) :- X is A * 1.
imm(mul, 10, A, X) :- X is A * 10.
imm(mul, (-1), A, X) :- X is A * (-1).
imm(mul, (-10), A, X) :- X is A * (-10).
imm(mul, 0, A, X) :- X is A * 0.
imm(mul, 3, A, X) :- X is A * 3.
imm(mul, 268435455, A, X) :- X is A * 268435455.
imm(mul, 268435456, A, X) :- X is A * 268435456.
imm(mul, (-268435456), A, X) :- X is A * (-268435456).
imm(mul, 2147483647, A, X) :- X is A * 2147483647.
imm(mul, (-2147483648), A, X) :- X is A * (-2147483648).
imm(idiv, 1, A, X) :- X is A // 1.
imm(idiv, 10, A, X) :- X is A // 10.
imm(idiv, (-1), A, X) :- X is A // (-1).
imm(idiv, (-10), A, X) :- X is A // (-10).
imm(idiv, 0, A, X) :- X is A // 0.
imm(idiv, 3, A, X) :- X is A // 3.
imm(idiv, 268435455, A, X) :- X is A // 268435455.
imm(idiv, 268435456, A, X) :- X is A // 268435456.
imm(idiv, (-268435456), A, X) :- X is A // (-268435456).
imm(idiv, 2147483647, A, X) :- X is A // 2147483647.
imm(idiv, (-2147483648), A, X) :- X is A // (-2147483648).
imm(mod, 1, A, X) :- X is A mod 1.
imm(mod, 10, A, X) :- X is A mod 10.
imm(mod, (-1), A, X) :- X is A mod (-1).
imm(mod, (-10), A, X) :- X is A mod (-10).
imm(mod, 0, A, X) :- X is A mod 0.
imm(mod, 3, A, X) :- X is A mod 3.
imm(mod, 268435455, A, X) :- X is A mod 268435455.
imm(mod, 268435456, A, X) :- X is A mod 268435456.
imm(mod, (-268435456), A, X) :- X is A mod (-268435456).
imm(mod, 2147483647, A, X) :- X is A mod 2147483647.
imm(mod, (-2147483648), A, X) :- X is A mod (-2147483648).
imm(rem, 1, A, X) :- X is A rem 1.
imm(rem, 10, A, X) :- X is A rem 10.
imm(rem, (-1), A, X) :- X is A rem (-1).
imm(rem, (-10), A, X) :- X is A rem (-10).
imm(rem, 0, A, X) :- X is A rem 0.
imm(rem, 3, A, X) :- X is A rem 3.
imm(rem, 268435455, A, X) :- X is A rem 268435455.
imm(rem, 268435456, A, X) :- X is A rem 268435456.
imm(rem, (-268435456), A, X) :- X is A rem (-268435456).
imm(rem, 2147483647, A, X) :- X is A rem 2147483647.
imm(rem, (-2147483648), A, X) :- X is A rem (-2147483648).
imm(and, 1, A, X) :- X is A /\ 1.
imm(and, 10, A, X) :- X is A /\ 10.
imm(and, (-1), A, X) :- X is A /\ (-1).
imm(and, (-10), A, X) :- X is A /\ (-10).
imm(and, 0, A, X) :- X is A /\ 0.
imm(and, 3, A, X) :- X is A /\ 3.
imm(and, 268435455, A, X) :- X is A /\ 268435455.
imm(and, 268435456, A, X) :- X is A /\ 268435456.
imm(and, (-268435456), A, X) :- X is A /\ (-268435456).
imm(and, 2147483647, A, X) :- X is A /\ 2147483647.
imm(and, (-2147483648), A, X) :- X is A /\ (-2147483648).
imm(or, 1, A, X) :- X is A \/ 1.
imm(or, 10, A, X) :- X is A \/ 10.
imm(or, (-1), A, X) :- X is A \/ (-1).
imm(or, (-10), A, X) :- X is A \/ (-10).
imm(or, 0, A, X) :- X is A \/ 0.
imm(or, 3, A, X) :- X is A \/ 3.
imm(or, 268435455, A, X) :- X is A \/ 268435455.
imm(or, 268435456, A, X) :- X is A \/ 268435456.
imm(or, (-268435456), A, X) :- X is A \/ (-268435456).
imm(or, 2147483647, A, X) :- X is A \/ 2147483647.
imm(or, (-2147483648), A, X) :- X is A \/ (-2147483648).
imm(xor, 1, A, X) :- X is A xor 1.
imm(xor, 10, A, X) :- X is A xor 10.
imm(xor, (-1), A, X) :- X is A xor (-1).
imm(xor, (-10), A, X) :- X is A xor (-10).
imm(xor, 0, A, X) :- X is A xor 0.
imm(xor, 3, A, X) :- X is A xor 3.
imm(xor, 268435455, A, X) :- X is A xor 268435455.
imm(xor, 268435456, A, X) :- X is A xor 268435456.
imm(xor, (-268435456), A, X) :- X is A xor (-268435456).
imm(xor, 2147483647, A, X) :- X is A xor 2147483647.
imm(xor, (-2147483648), A, X) :- X is A xor (-2147483648).

imm_key(add, 1).
imm_key(add, 10).
imm_key(add, (-1)).
imm_key(add, (-10)).
imm_key(add, 0).
imm_key(add, 3).
imm_key(add, 268435455).
imm_key(add, 268435456).
imm_key(add, (-268435456)).
imm_key(add, 2147483647).
imm_key(add, (-2147483648)).
imm_key(sub, 1).
imm_key(sub, 10).
imm_key(sub, (-1)).
imm_key(sub, (-10)).
imm_key(sub, 0).
imm_key(sub, 3).
imm_key(sub, 268435455).
imm_key(sub, 268435456).
imm_key(sub, (-268435456)).
imm_key(sub, 2147483647).
imm_key(sub, (-2147483648)).
imm_key(mul, 1).
imm_key(mul, 10).
imm_key(mul, (-1)).
imm_key(mul, (-10)).
imm_key(mul, 0).
imm_key(mul, 3).
imm_key(mul, 268435455).
imm_key(mul, 268435456).
imm_key(mul, (-268435456)).
imm_key(mul, 2147483647).
imm_key(mul, (-2147483648)).
imm_key(idiv, 1).
imm_key(idiv, 10).
imm_key(idiv, (-1)).
imm_key(idiv, (-10)).
imm_key(idiv, 0).
imm_key(idiv, 3).
imm_key(idiv, 268435455).
imm_key(idiv, 268435456).
imm_key(idiv, (-268435456)).
imm_key(idiv, 2147483647).
imm_key(idiv, (-2147483648)).
imm_key(mod, 1).
imm_key(mod, 10).
imm_key(mod, (-1)).
imm_key(mod, (-10)).
imm_key(mod, 0).
imm_key(mod, 3).
imm_key(mod, 268435455).
imm_key(mod, 268435456).
imm_key(mod, (-268435456)).
imm_key(mod, 2147483647).
imm_key(mod, (-2147483648)).
imm_key(rem, 1).
imm_key(rem, 10).
imm_key(rem, (-1)).
imm_key(rem, (-10)).
imm_key(rem, 0).
imm_key(rem, 3).
imm_key(rem, 268435455).
imm_key(rem, 268435456).
imm_key(rem, (-268435456)).
imm_key(rem, 2147483647).
imm_key(rem, (-2147483648)).
imm_key(and, 1).
imm_key(and, 10).
imm_key(and, (-1)).
imm_key(and, (-10)).
imm_key(and, 0).
imm_key(and, 3).
imm_key(and, 268435455).
imm_key(and, 268435456).
imm_key(and, (-268435456)).
imm_key(and, 2147483647).
imm_key(and, (-2147483648)).
imm_key(or, 1).
imm_key(or, 10).
imm_key(or, (-1)).
imm_key(or, (-10)).
imm_key(or, 0).
imm_key(or, 3).
imm_key(or, 268435455).
imm_key(or, 268435456).
imm_key(or, (-268435456)).
imm_key(or, 2147483647).
imm_key(or, (-2147483648)).
imm_key(xor, 1).
imm_key(xor, 10).
imm_key(xor, (-1)).
imm_key(xor, (-10)).
imm_key(xor, 0).
imm_key(xor, 3).
imm_key(xor, 268435455).
imm_key(xor, 268435456).
imm_key(xor, (-268435456)).
imm_key(xor, 2147483647).
imm_key(xor, (-2147483648)).

op_name(add, +). op_name(sub, -). op_name(mul, *). op_name(idiv, //). op_name(mod, mod).
op_name(rem, rem). op_name(and, /\). op_name(or, \/). op_name(xor, xor).

operand(0). operand(1). operand(-1). operand(7). operand(-7). operand(9). operand(-9).
operand(268435455). operand(268435456). operand(-268435456). operand(-268435457).
operand(2147483647). operand(-2147483648). operand(2147483648). operand(-2147483649).
operand(123456789012345678901234567890). operand(-123456789012345678901234567890).
operand(2.5). operand(-2.5). operand(_). operand(foo). operand(f(1)).

outcome(G, X, R) :- catch((G -> R = value(X) ; R = failed), error(E, _), R = error(E)).

% The cases where the compiled form and the evaluator disagree.
mismatch(Op, C, A, R1, R2) :-
        imm_key(Op, C), op_name(Op, F), operand(A),
        outcome(imm(Op, C, A, X1), X1, R1),
        E =.. [F, A, C], outcome(eval(E, X2), X2, R2),
        \+ same(R1, R2).

same(value(X), value(Y)) :- X == Y.
same(failed, failed).
same(error(E1), error(E2)) :- copy_term(E1, C1), copy_term(E2, C2), \+ \+ (term_variables(C1 - C2, Vs), bind_all(Vs), C1 == C2).
bind_all([]).
bind_all([v|Vs]) :- bind_all(Vs).

expect(immediates_agree_with_evaluator, M, (findall(m(Op, C, A, R1, R2), mismatch(Op, C, A, R1, R2), M)), [[]]).

% Worked values: the remainders take the divisor's sign (mod) or the
% dividend's (rem); // truncates; overflow goes to bignums.
expect(worked, L, (imm(mod, 10, -7, A), imm(rem, 10, -7, B), imm(idiv, 10, -7, C), imm(mod, -10, 7, D),
                   imm(add, 2147483647, 1, E), imm(sub, -2147483648, -1, F0), imm(mul, 268435456, 8, G),
                   imm(add, 1, 268435455, H), imm(idiv, -1, -2147483648, I), L = [A, B, C, D, E, F0, G, H, I]),
       [[3, -7, 0, -3, 2147483648, 2147483647, 2147483648, 268435456, 2147483648]]).
expect(zero_divisor, R, outcome(imm(mod, 0, 5, X), X, R), [error(domain_error(=\=(0), 0))]).
expect(unbound_operand, R, outcome(imm(add, 1, _, X), X, R), [error(instantiation_error)]).


% ---- The result stored into a variable that the clause has seen ----

% X arrives in a register; the store binds it (in place when it is a plain
% unbound heap cell and the result a small integer).
store_target(X, A) :- X is A + 1.
% The caller's variable lives in its environment: a local cell.
local_target(R) :- store_target(L, 1), true, R = L.
expect(store_into_heap_variable, X, store_target(X, 1), [2]).
expect(store_box_result, X, store_target(X, 268435455), [268435456]).
expect(store_float_result, X, store_target(X, 1.5), [2.5]).
expect(store_matches_bound, ok, store_target(2, 1), [ok]).
expect(store_refuses_bound, ok, store_target(3, 1), []).
expect(store_refuses_float_target, ok, store_target(2.0, 1), []).
expect(store_into_local_variable, R, local_target(R), [2]).
expect(store_wakes_frozen_goal, W, (freeze(X, W = woke(X)), store_target(X, 1)), [woke(2)]).
% Bound after a choicepoint: backtracking unbinds it.
test(store_binding_is_trailed) :- ( store_target(V, 1), V == 2, fail ; var(V) ).


% ---- Fused forms: two register operands, a register added in, a result
% ---- stored and loaded again at once

% reg(Op, A, B, X): X is A Op B with both operands in registers, loaded by
% FIRST_X_LATER_X (and for + added by LATER_X_ADD, its tail).  The
% reference is imm/4 with B compiled in line, which no fused form runs.
reg(add, A, B, X) :- X is A + B.
reg(sub, A, B, X) :- X is A - B.
reg(mul, A, B, X) :- X is A * B.
reg(idiv, A, B, X) :- X is A // B.
reg(mod, A, B, X) :- X is A mod B.
reg(rem, A, B, X) :- X is A rem B.
reg(and, A, B, X) :- X is A /\ B.
reg(or, A, B, X) :- X is A \/ B.
reg(xor, A, B, X) :- X is A xor B.

reg_mismatch(Op, A, C, R1, R2) :-
        imm_key(Op, C), operand(A),
        outcome(reg(Op, A, C, X1), X1, R1),
        outcome(imm(Op, C, A, X2), X2, R2),
        \+ same(R1, R2).

expect(register_operands_agree_with_immediates, M, findall(m(Op, C, A, R1, R2), reg_mismatch(Op, C, A, R1, R2), M), [[]]).

% The second operand no number, or a reference to a small integer (the
% elements of a list built before they are bound): the same outcome as
% the evaluator.
reg_eval_mismatch(A, B, R1, R2) :-
        operand(A), operand(B), \+ number(B),
        outcome(reg(sub, A, B, X1), X1, R1),
        outcome(eval(A - B, X2), X2, R2),
        \+ same(R1, R2).
expect(second_register_operand_no_number, M, findall(m(A, B, R1, R2), reg_eval_mismatch(A, B, R1, R2), M), [[]]).
bound_late(Op, X) :- L = [A, B], A = 7, B = -3, L = [P, Q], reg(Op, P, Q, X).
expect(references_to_small_integers, [X, Y, Z], (bound_late(add, X), bound_late(mul, Y), bound_late(mod, Z)), [[4, -21, -2]]).

% acc(A, B, C, X): the product in the accumulator, then C added in by
% LATER_X_ADD: in the integer state (a sum that fits, one that
% overflows), in the general state (a float or bignum product), and with C
% no number.  The reference adds C as an immediate.
acc(A, B, C, X) :- X is A * B + C.
acc_ref(A, B, C, X) :- T is A * B, imm(add, C, T, X).
acc_mismatch(A, B, C, R1, R2) :-
        operand(A), ( B = 1 ; B = 3 ), imm_key(add, C),
        outcome(acc(A, B, C, X1), X1, R1),
        outcome(acc_ref(A, B, C, X2), X2, R2),
        \+ same(R1, R2).
expect(added_register_agrees_with_immediate, M, findall(m(A, B, C, R1, R2), acc_mismatch(A, B, C, R1, R2), M), [[]]).
acc_eval_mismatch(A, C, R1, R2) :-
        operand(A), operand(C), \+ number(C),
        outcome(acc(A, 1, C, X1), X1, R1),
        outcome(eval(A * 1 + C, X2), X2, R2),
        \+ same(R1, R2).
expect(added_register_no_number, M, findall(m(A, C, R1, R2), acc_eval_mismatch(A, C, R1, R2), M), [[]]).
expect(added_register_worked, L, (acc(2147483647, 1, 1, A), acc(-2147483648, 1, -1, B), acc(268435455, 1, 1, C),
                                  acc(2.5, 2, 1, D), acc(7, 3, 2+3, E), L = [A, B, C, D, E]),
       [[2147483648, -2147483649, 268435456, 6.0, 26]]).

% sr(A, B, Y): X is A + 1 stored by STORE_X_VARIABLE_FIRST_X and loaded
% at once by the next sequence (its tail FIRST_X_LATER_X, or FIRST_X_VALUE
% before an immediate): small, boxed (2^28 and 2^31 - 1 + 1), float and
% bignum results, and errors in either sequence.
sr(A, B, Y) :- X is A + 1, Y is X * B.
sr_mod(A, Y) :- X is A + 1, Y is X mod 10.
sr_ref(A, B, Y) :- imm(add, 1, A, X), T is X * B, Y = T.
sr_mod_ref(A, Y) :- imm(add, 1, A, X), imm(mod, 10, X, Y).
sr_mismatch(G, R1, R2) :-
        operand(A), ( B = 2 ; B = -1 ),
        (   G = sr(A, B), outcome(sr(A, B, Y1), Y1, R1), outcome(sr_ref(A, B, Y2), Y2, R2)
        ;   B = 2, G = sr_mod(A), outcome(sr_mod(A, Y1), Y1, R1), outcome(sr_mod_ref(A, Y2), Y2, R2)
        ),
        \+ same(R1, R2).
expect(stored_and_reloaded_agrees, M, findall(m(G, R1, R2), sr_mismatch(G, R1, R2), M), [[]]).
expect(stored_and_reloaded_worked, L, (sr(268435455, 2, A), sr(2147483647, -1, B), sr(1.5, 2, C), sr(3, 4, D),
                                       sr_mod(-12, E), sr_mod(2147483647, F), L = [A, B, C, D, E, F]),
       [[536870912, -2147483648, 5.0, 16, 9, 8]]).

% The error terms, contexts included: each names the goal of the sequence
% that raised it (a fused store's next sequence starts at its tail; a
% first sequence whose result only the next one reads is shown inside the
% next one's goal, as X is A + 1, Y is X * B and Y is (A + 1) * B compile
% alike).
caught(G, E) :- catch((G, E = none), E0, E = E0).
error_case(reg(add, 1, _, _)).
error_case(reg(sub, _, 1, _)).
error_case(reg(mul, foo, 2, _)).
error_case(reg(sub, 1, f(1), _)).
error_case(acc(2, 3, _, _)).
error_case(acc(2, 3, foo, _)).
error_case(sr(_, 2, _)).
error_case(sr(1, _, _)).
error_case(sr(1, bar, _)).
error_case(sr_mod(baz, _)).
error_case(reg(mod, 5, 0, _)).
expect(fused_errors, E, (error_case(G), caught(G, E)),
       [error(instantiation_error, context(_ is _ + _, 2)),
        error(instantiation_error, context(_ is _ - _, 2)),
        error(type_error(evaluable, foo/0), context(_ is _ * _, 2)),
        error(type_error(evaluable, f/1), context(_ is _ - _, 2)),
        error(instantiation_error, context(_ is _ * _ + _, 2)),
        error(type_error(evaluable, foo/0), context(_ is _ * _ + _, 2)),
        error(instantiation_error, context(_ is (_ + 1) * _, 2)),
        error(instantiation_error, context(_ is _ * _, 2)),
        error(type_error(evaluable, bar/0), context(_ is _ * _, 2)),
        error(type_error(evaluable, baz/0), context(_ is _ + 1, 2)),
        error(domain_error(=\=(0), 0), context(prolog:'$eval'(prolog:5 mod 0), 1))]).
