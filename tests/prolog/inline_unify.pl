% X = Y in clause bodies, compiled in line: a variable met first takes
% the other side's value, anything else is unified by the head's
% instructions.  The answers must be those of =/2.

c(1). c(2). c(3).
free(_).
deep(0) :- !.
deep(N) :- N1 is N - 1, deep(N1), true.

% A new variable becomes a term, built or put.
mk(X, Y) :- Y = f(X, Z), Z = g(X).
consts(A, B, C, D) :- A = [], B = abc, C = 1.5, D = 123456789012345678901234567890.
new_new(A, B) :- X = Y, X = 1, A = X, B = Y.
new_single :- _ = f(_), X = g(Y), Y = 1, X == g(1).
new_to_void(X) :- Y = _, Y = 1, X = Y.
new_to_perm(R) :- c(A), B = A, c(C), C > B, R = B-C.
% Against a value: head argument, earlier body variable, nested terms.
head_struct(X) :- X = f(a, Y), Y = b.
head_list(L, T) :- L = [a, b|T].
nested(X, T) :- X = f(g(h(Y)), [Y, 1.5, 123456789012345678901234567890|T], T), T = [].
head_big(X) :- X = 123456789012345678901234567890.
term_var(X, Y) :- f(1, Y) = X.
both_bound(X, Y) :- f(a, X) = f(Y, b).
same_var(X) :- X = X.
two_values(X, Y) :- X = Y.
% Cyclic terms: no occurs check, as =/2.
cyclic(X) :- X = f(X).
cyclic2(X, Y) :- X = f(Y), Y = g(X).
cyclic_new(X) :- Y = f(Y), X = Y.
% Permanent variables: first met in =, unsafe values from the
% environment, a copy that outlives the variable it came from.
perm_first(R) :- X = f(Y), c(Y), R = X.
perm_unsafe(R) :- free(X), X = Y, deep(50), Y = done, R = Y.
perm_unsafe_last(Y) :- free(X), X = Y.
perm_unsafe_first(Y) :- free(X), Y = X.
perm_copy(R) :- free(X), Z = X, deep(50), c(Z), R = Z.
perm_into_term(R) :- free(X), c(W), Z = g(X, W), deep(50), X = 7, R = Z.
perm_pair(R) :- free(X), free(Y), X = Y, deep(30), Y = 5, R = X.
% Control constructs.
disj(X, R) :- ( X = a, R = 1 ; X = b, R = 2 ; R = 3 ).
ite(X, R) :- ( X = f(Y) -> R = Y ; R = none ).
neg(X) :- \+ X = a.
cut_after(X, R) :- ( X = a, !, R = yes ; R = no ).
% Arithmetic around =.
arith(X, Y) :- Z = 3, Y is X + Z.
arith_after(X, Y) :- X = s(N), M is N * 2, Y = t(M).
% Coroutines: a binding made by = wakes the goal before the next call.
woken(Y) :- freeze(X, Y = woke), X = 1, c(_), !.
dif_cut(R) :- ( dif(X, a), X = a, !, R = wrong ; R = right ).
% Two variables with goals bound before the goals run: the first one's goal
% binds the second, whose own binding then fails.
two(0, 0).
two_woken(X, Y) :- freeze(X, Y = 1), freeze(Y, true), \+ ( X = 0, Y = 0 ).
two_woken_head(X, Y) :- freeze(X, Y = 1), freeze(Y, true), \+ two(X, Y).
% A body's first goal unifying the first argument, after a heap check.
first_goal(T) :-
        T = f([0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,
               0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,
               0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,
               0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,
               0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,
               0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,
               0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9,0,1,2,3,4,5,6,7,8,9]).
first_goal(g).

expect(new_var_built, mk(1, Y), [mk(1, f(1, g(1)))]).
expect(new_var_constants, consts(A, B, C, D), [consts([], abc, 1.5, 123456789012345678901234567890)]).
expect(new_var_to_new_var, new_new(A, B), [new_new(1, 1)]).
test(singleton_side) :- new_single.
expect(new_var_to_singleton, new_to_void(X), [new_to_void(1)]).
expect(new_var_to_perm, new_to_perm(R), [new_to_perm(1-2), new_to_perm(1-3), new_to_perm(2-3)]).
expect(head_struct_unbound, head_struct(X), [head_struct(f(a, b))]).
expect(head_struct_bound, head_struct(f(a, b)), [head_struct(f(a, b))]).
expect(head_struct_partial, head_struct(f(A, B)), [head_struct(f(a, b))]).
expect(head_struct_mismatch, head_struct(f(c, _)), []).
expect(head_struct_atom, head_struct(a), []).
expect(head_list_open, head_list(L, [c]), [head_list([a, b, c], [c])]).
expect(head_list_closed, head_list([a, b, c], T), [head_list([a, b, c], [c])]).
expect(head_list_short, head_list([a], T), []).
expect(nested_unbound, nested(X, T),
       [nested(f(g(h(Y)), [Y, 1.5, 123456789012345678901234567890], []), [])]).
expect(nested_partial, Y, nested(f(g(h(Y)), [k|_], _), _), [k]).
expect(nested_wrong_big, nested(f(_, [_, _, 1|_], _), _), []).
expect(head_big_match, head_big(123456789012345678901234567890), [head_big(123456789012345678901234567890)]).
expect(head_big_other, head_big(123456789012345678901234567891), []).
expect(head_big_small, head_big(1), []).
expect(term_on_left, term_var(X, Y), [term_var(f(1, Y), Y)]).
expect(term_on_left_bound, term_var(f(1, 2), Y), [term_var(f(1, 2), 2)]).
expect(both_sides_terms, both_bound(X, Y), [both_bound(b, a)]).
expect(both_sides_clash, both_bound(c, Y), []).
expect(same_variable, same_var(X), [same_var(X)]).
expect(two_values_alias, [X, Y], (two_values(X, Y), X = 1), [[1, 1]]).
expect(two_values_clash, two_values(1, 2), []).
test(cyclic_term) :- cyclic(X), arg(1, X, Y), Y == X.
test(cyclic_through_two) :- cyclic2(X, Y), arg(1, X, Y1), Y1 == Y, arg(1, Y, X1), X1 == X.
test(cyclic_bound_caller) :- X = f(_), cyclic(X), arg(1, X, A), A == X.
test(cyclic_new_variable) :- cyclic_new(X), arg(1, X, A), A == X.
expect(perm_first_occurrence, perm_first(R), [perm_first(f(1)), perm_first(f(2)), perm_first(f(3))]).
expect(perm_unsafe_value, perm_unsafe(R), [perm_unsafe(done)]).
expect(perm_unsafe_last_goal, R, (perm_unsafe_last(Y), deep(50), Y = 3, R = Y), [3]).
expect(perm_unsafe_first_goal, R, (perm_unsafe_first(Y), deep(50), Y = 4, R = Y), [4]).
expect(perm_copy_survives, perm_copy(R), [perm_copy(1), perm_copy(2), perm_copy(3)]).
expect(perm_into_term, perm_into_term(R), [perm_into_term(g(7, 1)), perm_into_term(g(7, 2)), perm_into_term(g(7, 3))]).
expect(perm_pair, perm_pair(R), [perm_pair(5)]).
expect(disjunction, disj(X, R), [disj(a, 1), disj(b, 2), disj(X, 3)]).
expect(disjunction_bound, disj(b, R), [disj(b, 2), disj(b, 3)]).
expect(if_then_else_match, ite(f(1), R), [ite(f(1), 1)]).
expect(if_then_else_unbound, ite(X, R), [ite(f(Y), Y)]).
expect(if_then_else_else, ite(g(1), R), [ite(g(1), none)]).
expect(negation_bound, neg(b), [neg(b)]).
expect(negation_unbound, neg(X), []).
expect(cut_after_unify, cut_after(X, R), [cut_after(a, yes)]).
expect(cut_after_unify_other, cut_after(b, R), [cut_after(b, no)]).
expect(arith_with_new_var, arith(4, Y), [arith(4, 7)]).
expect(arith_after_unify, arith_after(s(5), Y), [arith_after(s(5), t(10))]).
expect(wakes_before_next_call, woken(Y), [woken(woke)]).
expect(dif_wakes_before_cut, dif_cut(R), [dif_cut(right)]).
expect(two_bindings_woken_in_turn, two_woken(X, Y), [two_woken(X, Y)]).
expect(two_head_bindings_woken_in_turn, two_woken_head(X, Y), [two_woken_head(X, Y)]).
expect(first_goal_keyed, [N, G], (first_goal(T), functor(T, N, _), (N == g -> G = T ; G = x)), [[f, x], [g, g]]).
expect(first_goal_other_key, first_goal(g), [first_goal(g)]).
expect(first_goal_no_match, first_goal(h), []).
