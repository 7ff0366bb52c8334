% must_be/4 with the element-typed list and pair types the constraint
% front ends use: the error names the culprit (the whole term, or the
% first element of the wrong type) and the goal and argument given.

mb(T, Type, F) :- catch((must_be(T, Type, goal(T), 2), F = ok), error(F, context(goal(_), 2)), true).

expect(proper_list_ok, F, mb([a, f(x)], proper_list(callable), F), [ok]).
expect(proper_list_empty, F, mb([], proper_list(integer), F), [ok]).
expect(proper_list_unbound, F, mb(_, proper_list(callable), F), [instantiation_error]).
expect(proper_list_partial, F, mb([a|_], proper_list(callable), F), [instantiation_error]).
expect(proper_list_not_a_list, F, mb(foo, proper_list(callable), F), [type_error(list, foo)]).
expect(proper_list_improper, F, mb([a|b], proper_list(callable), F), [type_error(list, [a|b])]).
expect(proper_list_bad_element, F, mb([a, 1, 2], proper_list(callable), F), [type_error(callable, 1)]).
expect(proper_list_unbound_element, F, mb([1, _], proper_list(integer), F), [instantiation_error]).
expect(proper_list_cyclic, F, (L = [a|L], mb(L, proper_list(callable), F)), [type_error(list, [a|...])]).
expect(pair_ok, F, mb(a-1, pair, F), [ok]).
expect(pair_unbound, F, mb(_, pair, F), [instantiation_error]).
expect(pair_wrong, F, mb(f(a, 1), pair, F), [type_error(pair, f(a, 1))]).
expect(pair_list, F, mb([a-1, b-2], proper_list(pair), F), [ok]).
expect(pair_list_bad, F, mb([a-1, b], proper_list(pair), F), [type_error(pair, b)]).
