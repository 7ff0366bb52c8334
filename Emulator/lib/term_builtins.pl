% Type tests, term comparison and the inline built-ins as single-
% instruction predicates, and the slow predicates their instructions escape
% to for errors, nondeterminism and heap shortage.

atom(X) :- atom(X).
atomic(X) :- atomic(X).
float(X) :- float(X).
integer(X) :- integer(X).
number(X) :- number(X).
var(X) :- var(X).
nonvar(X) :- nonvar(X).
simple(X) :- simple(X).
compound(X) :- compound(X).
callable(X) :- callable(X).
ground(X) :- ground(X).
mutable(X) :- mutable(X).
db_reference(X) :- db_reference(X).

is_list(X) :- list_end(X, E), E == [].

X == Y :- X == Y.
X \== Y :- X \== Y.
X @< Y :- X @< Y.
X @> Y :- X @> Y.
X @=< Y :- X @=< Y.
X @>= Y :- X @>= Y.
compare(O, X, Y) :- compare(O, X, Y).

% The occurs check judges only the bindings this unification makes: a
% cyclic term among the arguments is no fault in itself.
unify_with_occurs_check(X, Y) :- '$unify_with_occurs_check'(X, Y).

% subsumes_term(General, Specific): General can be made equal to Specific
% by binding only General's variables.  Nothing stays bound.
subsumes_term(G, S) :- \+ \+ '$subsumes'(G, S).

acyclic_term(T) :- '$acyclic'(T).

arg(N, T, A) :- arg(N, T, A).
functor(T, N, A) :- functor(T, N, A).
T =.. L :- T =.. L.
length(L, N) :- length(L, N).
append(A, B, C) :- append(A, B, C).
create_mutable(V, M) :- create_mutable(V, M).
get_mutable(V, M) :- get_mutable(V, M).
update_mutable(V, M) :- update_mutable(V, M).

% ---- Slow predicates ----

slow_arg(N, T, A) :-
        must_be(T, compound, arg(N, T, A), 2),
        must_be(N, integer(>=(0)), arg(N, T, A), 1),
        fail.

% The standard's culprits: Name not atomic is a type error atomic, and so
% is a number with arity above 0 (functor(F, 1.5, 1) names 1.5 as not
% atomic, oddly but in so many words).
slow_functor(T, N, A) :- nonvar(T), !,
        fail.
slow_functor(T, N, A) :-
        G = functor(T, N, A),
        (   var(A) -> illarg(var, G, 3)
        ;   \+ integer(A) -> illarg(type(integer), G, 3)
        ;   A < 0 -> illarg(domain(integer, not_less_than_zero), G, 3)
        ;   A > 255 -> illarg(representation(max_arity), G, 3)
        ;   var(N) -> illarg(var, G, 2)
        ;   \+ atomic(N) -> illarg(type(atomic), G, 2)
        ;   A > 0, \+ atom(N) -> illarg(type(atomic), G, 2)
        ;   fail
        ).

% With Term bound, only a List that is neither a list nor a partial list
% is an error; a list that does not match fails.  With Term unbound the
% culprit of a bad name is the name itself: not an atom before arguments
% (type error atom), compound on its own (type error atomic).
slow_univ(T, L) :- nonvar(T), !,
        (   partial_list(L) -> fail
        ;   must_be(L, list, (T =.. L), 2), fail
        ).
slow_univ(T, L) :-
        G = (T =.. L),
        (   var(L) -> illarg(var, G, 2)
        ;   L = [H|Args] ->
            (   var(H) -> illarg(var, G, 2)
            ;   partial_list(Args) -> illarg(var, G, 2)
            ;   \+ proper_list(Args) -> illarg(type(list), G, 2)
            ;   Args \== [], \+ atom(H) -> illarg(type(atom), G, 2, H)
            ;   Args == [], compound(H) -> illarg(type(atomic), G, 2, H)
            ;   length(Args, N), N > 255 -> illarg(representation(max_arity), G, 2)
            ;   fail
            )
        ;   L == [] -> illarg(domain(list, non_empty_list), G, 2)
        ;   illarg(type(list), G, 2)
        ).

% length/2 comes here for its errors, for enumeration, for a list shorter
% than a wanted length that the heap cannot take at once, and for the
% sharing of a partial list's tail with the length.  The length's errors
% come first; a list that is neither a list nor a partial list (improper or
% cyclic) is a type error whatever the length.  A partial list whose tail
% is the length itself has no solution: that tail becomes a list, the
% length an integer (without this test the enumeration would never end).
slow_length(L, N) :- var(N), !,
        (   list_end(L, E) ->
            (   E == N -> fail
            ;   length_enum(L, 0, N, L)
            )
        ;   illarg(type(list), length(L, N), 1, L)
        ).
slow_length(L, N) :- integer(N), N >= 0, !,
        (   list_end(L, E), ( var(E) ; E == [] ) ->
            length_pairs(L, 0, K),
            (   E == [] -> K =:= N
            ;   M is N - K,
                M >= 0,
                length_open(E, M, length(L, N))
            )
        ;   illarg(type(list), length(L, N), 1, L)
        ).
slow_length(L, N) :-
        must_be(N, integer(>=(0)), length(L, N), 2).

% length_enum(Rest, Counted, Length, List)
length_enum(L, N0, N, _) :- var(L), !, length_grow(L, N0, N).
length_enum([], N, N, _) :- !.
length_enum([_|T], N0, N, L) :- !, N1 is N0 + 1, length_enum(T, N1, N, L).
length_enum(_, _, N, L) :-
        illarg(type(list), length(L, N), 1, L).

length_grow([], N, N).
length_grow([_|T], N0, N) :- N1 is N0 + 1, length_grow(T, N1, N).

% The pairs of a list known to be proper or partial.
length_pairs(L, K, K) :- var(L), !.
length_pairs([], K, K) :- !.
length_pairs([_|T], K0, K) :- K1 is K0 + 1, length_pairs(T, K1, K).

% The unbound tail made a list of M variables: length/2 itself builds it,
% now that the heap has grown; no heap holds as many pairs as a length
% beyond the small integers.
length_open(E, M, G) :-
        (   M =< 268435455 -> length(E, M)
        ;   raise_exception(error(resource_error(memory), context(G, 2)))
        ).

slow_append([], L, L).
slow_append([H|T], L, [H|R]) :- append(T, L, R).

slow_create_mutable(V, M) :-
        must_be(V, nonvar, create_mutable(V, M), 1),
        fail.
slow_get_mutable(V, M) :-
        must_be(M, mutable, get_mutable(V, M), 2),
        fail.
slow_update_mutable(V, M) :-
        must_be(V, nonvar, update_mutable(V, M), 1),
        must_be(M, mutable, update_mutable(V, M), 2),
        fail.
