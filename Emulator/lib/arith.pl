% Arithmetic: is/2 and the comparisons as single-instruction predicates,
% and the evaluator that the inline arithmetic escapes to when an operand
% is not a number.

X is Y :- X is Y.
X =:= Y :- X =:= Y.
X =\= Y :- X =\= Y.
X < Y :- X < Y.
X > Y :- X > Y.
X =< Y :- X =< Y.
X >= Y :- X >= Y.

% evaluate(Expr, Value, Caller, OpNo): Expr is the operand that was not a
% number; Caller locates the source goal for error messages, OpNo is 1 for
% the left and 2 for the right operand of the instruction that escaped.
% evaluate1/2 fails exactly when Expr is no evaluable term (an atom other
% than inf and nan, a compound term of another name or arity, a list of
% other than one element): that is type_error(evaluable, Name/Arity).
% A cyclic term is no expression either: it is refused before anything is
% evaluated, once for the whole expression, since evaluate1/2 evaluates
% the operands itself (eval_operand/2) and never escapes again.
evaluate(Expr, Value, Caller, OpNo) :-
        prolog_catch(evaluate_acyclic(Expr, V), E, propagate_exception(E, Caller, OpNo)), !,
        Value = V.
evaluate(Expr, _, Caller, OpNo) :-
        goal_and_argno(Caller, OpNo, Goal, ArgNo),
        functor(Expr, Name, Arity),
        illarg(type(evaluable), Goal, ArgNo, Name/Arity).

evaluate_acyclic(Expr, _) :- compound(Expr), \+ '$acyclic'(Expr), !, fail.
evaluate_acyclic(Expr, V) :- evaluate1(Expr, V).

% The source goal of the sequence at Caller and the argument the faulty
% operand belongs to.
goal_and_argno(Caller, OpNo, Goal, ArgNo) :-
        (   '$decompile_arith'(Caller, G, Side) -> Goal = G
        ;   Goal = unknown, Side = 0
        ),
        (   Side > 0 -> ArgNo = Side
        ;   arith_goal_argno(Goal, OpNo, ArgNo)
        ).

arith_goal_argno(_ is _, _, 2) :- !.
arith_goal_argno(_, OpNo, OpNo).

% The source goal of the sequence at Caller, with the argument number of
% errors raised inside the evaluation.
propagate_exception(error(Formal, context(_, _)), Caller, OpNo) :-
        argument_error(Formal), !,
        goal_and_argno(Caller, OpNo, Goal, ArgNo),
        raise_exception(error(Formal, context(Goal, ArgNo))).
propagate_exception(E, _, _) :-
        raise_exception(E).

argument_error(instantiation_error).
argument_error(type_error(_, _)).
argument_error(domain_error(_, _)).
argument_error(representation_error(_)).
argument_error(existence_error(_, _)).
argument_error(evaluation_error(_)).

% The goal is rebuilt natively by '$decompile_arith'/3, not from the flat
% tokens of '$decompile_tokens'/2: those end at the sequence's store, so
% they cannot show that the sequence only computed an operand of the goal
% that follows it, and they carry the operands' values where error
% contexts show the goal as written.
decompile_goal(Caller, Goal) :- goal_and_argno(Caller, 1, Goal, _).

% eval_operand(Expr, Value): an operand of an evaluable functor.
eval_operand(X, V) :- number(X), !, V = X.
eval_operand(X, V) :- evaluate1(X, V0), !, V = V0.
eval_operand(X, _) :-
        functor(X, Name, Arity),
        raise_exception(error(type_error(evaluable, Name/Arity), context(evaluate1(X, _), 1))).

% One clause per evaluable functor: its operands evaluated, then the
% functor's own instruction.
evaluate1(X, _) :- var(X), !,
        raise_exception(error(instantiation_error, context(evaluate1(X, _), 1))).
evaluate1(X, V) :- number(X), !, V = X.
evaluate1([X|T], V) :- !, T == [], eval_operand(X, V).
evaluate1(inf, V) :- !, V is inf + 0.
evaluate1(nan, V) :- !, V is nan + 0.
evaluate1(-X, V) :- !, eval_operand(X, A), V is -A.
evaluate1(+X, V) :- !, eval_operand(X, A), V is +A.
evaluate1(integer(X), V) :- !, eval_operand(X, A), V is integer(A).
evaluate1(float(X), V) :- !, eval_operand(X, A), V is float(A).
evaluate1(\X, V) :- !, eval_operand(X, A), V is \A.
evaluate1(sin(X), V) :- !, eval_operand(X, A), V is sin(A).
evaluate1(cos(X), V) :- !, eval_operand(X, A), V is cos(A).
evaluate1(tan(X), V) :- !, eval_operand(X, A), V is tan(A).
evaluate1(cot(X), V) :- !, eval_operand(X, A), V is cot(A).
evaluate1(sinh(X), V) :- !, eval_operand(X, A), V is sinh(A).
evaluate1(cosh(X), V) :- !, eval_operand(X, A), V is cosh(A).
evaluate1(tanh(X), V) :- !, eval_operand(X, A), V is tanh(A).
evaluate1(coth(X), V) :- !, eval_operand(X, A), V is coth(A).
evaluate1(asin(X), V) :- !, eval_operand(X, A), V is asin(A).
evaluate1(acos(X), V) :- !, eval_operand(X, A), V is acos(A).
evaluate1(atan(X), V) :- !, eval_operand(X, A), V is atan(A).
evaluate1(acot(X), V) :- !, eval_operand(X, A), V is acot(A).
evaluate1(asinh(X), V) :- !, eval_operand(X, A), V is asinh(A).
evaluate1(acosh(X), V) :- !, eval_operand(X, A), V is acosh(A).
evaluate1(atanh(X), V) :- !, eval_operand(X, A), V is atanh(A).
evaluate1(acoth(X), V) :- !, eval_operand(X, A), V is acoth(A).
evaluate1(sqrt(X), V) :- !, eval_operand(X, A), V is sqrt(A).
evaluate1(log(X), V) :- !, eval_operand(X, A), V is log(A).
evaluate1(exp(X), V) :- !, eval_operand(X, A), V is exp(A).
evaluate1(abs(X), V) :- !, eval_operand(X, A), V is abs(A).
evaluate1(msb(X), V) :- !, eval_operand(X, A), V is msb(A).
evaluate1(round(X), V) :- !, eval_operand(X, A), V is round(A).
evaluate1(truncate(X), V) :- !, eval_operand(X, A), V is truncate(A).
evaluate1(floor(X), V) :- !, eval_operand(X, A), V is floor(A).
evaluate1(ceiling(X), V) :- !, eval_operand(X, A), V is ceiling(A).
evaluate1(sign(X), V) :- !, eval_operand(X, A), V is sign(A).
evaluate1(float_integer_part(X), V) :- !, eval_operand(X, A), V is float_integer_part(A).
evaluate1(float_fractional_part(X), V) :- !, eval_operand(X, A), V is float_fractional_part(A).
evaluate1(X+Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A+B.
evaluate1(X-Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A-B.
evaluate1(X*Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A*B.
evaluate1(X/Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A/B.
evaluate1(X//Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A//B.
evaluate1(X div Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A div B.
evaluate1(X mod Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A mod B.
evaluate1(X rem Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A rem B.
evaluate1(X/\Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A/\B.
evaluate1(X\/Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A\/B.
evaluate1(X<<Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A<<B.
evaluate1(X>>Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A>>B.
evaluate1(X**Y, V) :- !, eval_operand(X, A), eval_operand(Y, B), V is A**B.
evaluate1(max(X, Y), V) :- !, eval_operand(X, A), eval_operand(Y, B), V is max(A, B).
evaluate1(min(X, Y), V) :- !, eval_operand(X, A), eval_operand(Y, B), V is min(A, B).
evaluate1(\(X, Y), V) :- !, eval_operand(X, A), eval_operand(Y, B), V is \(A, B).
evaluate1(atan2(X, Y), V) :- !, eval_operand(X, A), eval_operand(Y, B), V is atan2(A, B).
evaluate1(acot2(X, Y), V) :- !, eval_operand(X, A), eval_operand(Y, B), V is acot2(A, B).
evaluate1(log(X, Y), V) :- !, eval_operand(X, A), eval_operand(Y, B), V is log(A, B).
evaluate1(exp(X, Y), V) :- !, eval_operand(X, A), eval_operand(Y, B), V is exp(A, B).
evaluate1(gcd(X, Y), V) :- !, eval_operand(X, A), eval_operand(Y, B), V is gcd(A, B).
