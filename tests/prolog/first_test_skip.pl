% Alternatives whose first head test refuses an argument that is already
% bound are passed by without a choicepoint (TRY).  Each predicate here is
% written twice: compiled (static, try chains) and dynamic (the same
% clauses run one by one, never passed by); every call pattern must give
% the same solutions in the same order, with the same bindings, and a
% frozen goal on an argument must wake exactly as before.

:- dynamic d_len/2, d_pair/3, d_fact4/4, d_shape/3, d_lst/3, d_const/3.

% A list argument: the empty-list clause first (GET_FACT_2 / GET_NIL).
s_len(_, []).
s_len(N, [_|T]) :- s_len(N, T).
d_len(_, []).
d_len(N, [_|T]) :- d_len(N, T).

% Constant facts on two arguments (GET_FACT_3).
s_pair(_, a, 1). s_pair(_, b, 2). s_pair(_, c, 3). s_pair(_, b, 4).
d_pair(_, a, 1). d_pair(_, b, 2). d_pair(_, c, 3). d_pair(_, b, 4).

% Constant facts on three arguments (GET_FACT_4), bignums and floats.
s_fact4(_, x, 1, 100000000000000000000). s_fact4(_, y, 2, 1.5). s_fact4(_, x, 3, z).
d_fact4(_, x, 1, 100000000000000000000). d_fact4(_, y, 2, 1.5). d_fact4(_, x, 3, z).

% Structures, lists, [] and constants as first tests of argument 2.
s_shape(_, f(X), X). s_shape(_, g(X), X). s_shape(_, [X|_], X). s_shape(_, [], nil).
s_shape(_, 7, seven). s_shape(_, f(X, Y), X-Y). s_shape(_, g(X), again(X)).
d_shape(_, f(X), X). d_shape(_, g(X), X). d_shape(_, [X|_], X). d_shape(_, [], nil).
d_shape(_, 7, seven). d_shape(_, f(X, Y), X-Y). d_shape(_, g(X), again(X)).

% A chain chosen by a list first argument, alternatives testing the second.
s_lst([A|_], [], A). s_lst([_|B], [x], B). s_lst([C|_], [y|_], C).
d_lst([A|_], [], A). d_lst([_|B], [x], B). d_lst([C|_], [y|_], C).

% Constants in a body-free clause whose test is not the last head step.
s_const(_, k, V) :- V = first. s_const(_, 1, V) :- V = second. s_const(_, k, third).
d_const(_, k, V) :- V = first. d_const(_, 1, V) :- V = second. d_const(_, k, third).

call_pattern(len, [0, []]). call_pattern(len, [0, [a]]). call_pattern(len, [0, [a, b, c]]).
call_pattern(len, [0, foo]). call_pattern(len, [0, [a|b]]).
call_pattern(pair, [0, a, 1]). call_pattern(pair, [0, b, _]). call_pattern(pair, [0, _, 3]).
call_pattern(pair, [0, _, _]). call_pattern(pair, [0, d, _]). call_pattern(pair, [0, b, 3]).
call_pattern(pair, [0, f(b), _]). call_pattern(pair, [0, b, 2.0]).
call_pattern(fact4, [0, x, _, _]). call_pattern(fact4, [0, _, _, 100000000000000000000]).
call_pattern(fact4, [0, _, _, 1.5]). call_pattern(fact4, [0, x, 2, _]). call_pattern(fact4, [0, y, 2, 1.5]).
call_pattern(fact4, [0, _, 3, z]). call_pattern(fact4, [0, q, _, _]).
call_pattern(shape, [0, f(1), _]). call_pattern(shape, [0, g(2), _]). call_pattern(shape, [0, [3], _]).
call_pattern(shape, [0, [], _]). call_pattern(shape, [0, 7, _]). call_pattern(shape, [0, 7.0, _]).
call_pattern(shape, [0, f(1, 2), _]). call_pattern(shape, [0, h, _]). call_pattern(shape, [0, _, _]).
call_pattern(shape, [0, f(_), 5]). call_pattern(shape, [0, 100000000000000000000, _]).
call_pattern(lst, [[1, 2], [], _]). call_pattern(lst, [[1, 2], [x], _]). call_pattern(lst, [[1, 2], [y, z], _]).
call_pattern(lst, [[1, 2], _, _]). call_pattern(lst, [[1, 2], [z], _]). call_pattern(lst, [[1, 2], foo, _]).
call_pattern(const, [0, k, _]). call_pattern(const, [0, 1, _]). call_pattern(const, [0, _, _]).
call_pattern(const, [0, 2, _]). call_pattern(const, [0, k, third]).

solutions(Prefix, Name, Args, L) :-
        atom_concat(Prefix, Name, P), G =.. [P|Args],
        findall(Args, G, L0), copy_term(L0, L).

% The call patterns where the compiled and the dynamic predicate differ.
differs(Name, Args, S, D) :-
        call_pattern(Name, Args),
        solutions(s_, Name, Args, S), solutions(d_, Name, Args, D),
        \+ same_solutions(S, D).

same_solutions(S, D) :-
        copy_term(S, S1), term_variables(S1, V1), name_vars(V1, 0),
        copy_term(D, D1), term_variables(D1, V2), name_vars(V2, 0), S1 == D1.
name_vars([], _).
name_vars(['$V'(N)|Vs], N) :- N1 is N + 1, name_vars(Vs, N1).

expect(compiled_as_dynamic, L, findall(Name-Args, differs(Name, Args, _, _), L), [[]]).

% A frozen argument is a variable to the test: the clause is tried and
% the binding wakes the goal, once per clause that binds it.
expect(frozen_argument_wakes, L, findall(V-W, (freeze(V, W = woke(V)), s_pair(0, V, 2)), L), [[b-woke(b)]]).
expect(frozen_list_wakes, T-W, (freeze(T, W = woke), once(s_len(0, [a|T]))), [[]-woke]).

% No choicepoint is left when the alternatives past the first are passed by
% and one remains: the call is deterministic.
det(G) :- call_cleanup(G, Det = true), Det == true.
test(one_left_is_deterministic) :- det(s_pair(0, b, 4)), det(s_lst([1, 2], [y, z], _)).
% [] matches the first clause, the second is left to try.
test(a_match_keeps_the_choice) :- \+ det(s_len(0, [a])).
test(two_left_keep_the_choice) :- findall(X, s_pair(0, b, X), [2, 4]).
test(none_left_fails) :- \+ s_shape(0, h, _), \+ s_len(0, foo).
