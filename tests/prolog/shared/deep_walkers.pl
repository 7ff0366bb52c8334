% The walkers of terms over big shapes, included by tests/prolog/deep_terms.pl
% (shapes that a walker recursing on the machine stack could not get
% through) and by tests/memory/large/deep_terms_ten_million.pl (ten
% million).  The including file defines size/1.
%
% Shapes: a list of atoms, and g/2 terms nested in the first and
% in the last argument.  Each shape has one variable X at its far end (the
% list's first element, the innermost g/2's nested argument), so that the
% walkers that care about variables meet one only after the whole walk.
% Every walker must work or raise a resource error; any other outcome
% (failure, another error, a crash of the process) is a fault.

shape(list, N, [X|T], X) :- atoms(N, [], T).
shape(first, N, T, X) :- nest_first(N, X, T).
shape(last, N, T, X) :- nest_last(N, X, T).

atoms(0, L, L) :- !.
atoms(N, L0, L) :- N1 is N - 1, atoms(N1, [a|L0], L).
nest_first(N, X, T) :- nest_first(N, X, X, T).
nest_first(0, _, T, T) :- !.
nest_first(N, X, T0, T) :- N1 is N - 1, nest_first(N1, X, g(T0, b), T).
nest_last(N, X, T) :- nest_last(N, X, X, T).
nest_last(0, _, T, T) :- !.
nest_last(N, X, T0, T) :- N1 is N - 1, nest_last(N1, X, g(b, T0), T).

% The walkers, each given the shape T with its variable X and an equal
% shape T2 with X2, built apart.
walker(copy_term).
walker(unify).
walker(unify_fails_at_the_end).
walker(compare).
walker(identical).
walker(msort).
walker(term_variables).
walker(acyclic_term).
walker(ground).
walker(unify_with_occurs_check).
walker(subsumes_term).
walker(term_hash).
walker(assertz).
walker(recordz).
walker(findall).
walker(bb_put).
walker(throw).
walker(write).
walker(writeq).
walker(print).
walker(write_canonical).
walker(term_to_atom).
walker(freeze_then_unify).
walker(copy_term_frozen).
walker(dif).
walker(garbage_collect).

walk(copy_term, T, _, _, _) :- copy_term(T, C), C \== T, C = T.
walk(unify, T, _, T2, _) :- T = T2.
walk(unify_fails_at_the_end, T, X, T2, X2) :- X = a, X2 = b, \+ T = T2.
walk(compare, T, X, T2, X2) :- compare(O, T, T2), O \== (=), X = a, X2 = b, compare(<, T, T2).
walk(identical, T, X, T2, X2) :- T \== T2, X = z, X2 = z, T == T2.
walk(msort, T, X, T2, X2) :- X = a, X2 = b, msort([T2, T, T2], [A, B, _]), A == T, B == T2.
walk(term_variables, T, X, _, _) :- term_variables(T, [Y]), Y == X.
walk(acyclic_term, T, _, _, _) :- acyclic_term(T).
walk(ground, T, X, _, _) :- \+ ground(T), X = z, ground(T).
walk(unify_with_occurs_check, T, _, T2, _) :- unify_with_occurs_check(T, T2).
walk(subsumes_term, T, _, T2, _) :- subsumes_term(T, T2).
walk(term_hash, T, X, T2, X2) :-
        X = z, X2 = z,
        prolog:'$term_hash_4.0.4'(T, -1, 1000, H), prolog:'$term_hash_4.0.4'(T2, -1, 1000, H).
walk(assertz, T, _, _, _) :-
        assertz(deep_fact(T)), deep_fact(C), retract(deep_fact(_)), C \== T, C = T.
walk(recordz, T, _, _, _) :- recordz(deep_key, T, R), recorded(deep_key, C, R), erase(R), C \== T, C = T.
walk(findall, T, _, _, _) :- findall(T, true, [C]), C \== T, C = T.
walk(bb_put, T, _, _, _) :- bb_put(deep_key, T), bb_get(deep_key, C), bb_delete(deep_key, _), C \== T, C = T.
walk(throw, T, _, _, _) :- catch(throw(T), C, true), C \== T, C = T.
walk(write, T, _, _, _) :- open_null_stream(S), write(S, T), close(S).
walk(writeq, T, _, _, _) :- open_null_stream(S), writeq(S, T), close(S).
walk(print, T, _, _, _) :- open_null_stream(S), print(S, T), close(S).
walk(write_canonical, T, _, _, _) :- open_null_stream(S), write_canonical(S, T), close(S).
walk(term_to_atom, T, X, _, _) :- X = z, term_to_atom(T, A), term_to_atom(C, A), C == T.
walk(freeze_then_unify, T, X, T2, _) :- freeze(X, X == z), T = T2, X = z.
walk(copy_term_frozen, T, X, _, _) :- freeze(X, true), copy_term(T, C), C \== T, C = T.
walk(dif, T, X, T2, X2) :- dif(T, T2), X = a, \+ X2 = a.
walk(garbage_collect, T, X, _, _) :- garbage_collect, term_variables(T, [Y]), Y == X.

% ok when the walker worked or ran out of a resource.
outcome(W, T, X, T2, X2, R) :-
        catch(( walk(W, T, X, T2, X2) -> R = ok ; R = failed ), E, ball_kind(E, R)).
ball_kind(error(resource_error(_), _), ok) :- !.
ball_kind(error(F, _), error(N)) :- !, functor(F, N, _).
ball_kind(_, other_ball).

% W-R for every walker W, on a shape of size/1.
walk_all(S, W-R) :-
        size(N), shape(S, N, T, X), shape(S, N, T2, X2),
        walker(W), outcome(W, T, X, T2, X2, R).
