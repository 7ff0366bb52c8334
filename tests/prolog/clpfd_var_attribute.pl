% Domain variables that carry more than their domain.  The solver reads a
% variable's domain attribute straight from its attribute vector; these
% cases give the variables other attributes and goals, put on before or
% after the domain, and check that every constraint kind finds the same
% domains as on plain domain variables, that a variable whose vector holds
% only another module's attribute counts as no domain variable until it is
% given one, and that the other attribute stays readable.

:- use_module(library(clpfd)).
:- use_module('attributes/domain', [tag/3, raw/3]).

% dress(+Shape, ?X): X given something besides its domain, in this shape.
dress(plain, _).
dress(goal, X) :- freeze(X, true).
dress(other_attribute, X) :- tag(X, k, v).
dress(both, X) :- freeze(X, true), tag(X, k, v).

shape(plain).
shape(goal).
shape(other_attribute).
shape(both).

% model(+Shape, +Order, -Result): a small model over two variables, each
% dressed before (first) or after (last) its domain is given; Result holds
% the domains after a posting of each kind and a binding.
model(Shape, Order, r(DX, DY, DZ, V)) :-
        (   Order == first -> dress(Shape, X), dress(Shape, Y), X in 1..6, Y in 1..6
        ;   X in 1..6, Y in 1..6, dress(Shape, X), dress(Shape, Y)
        ),
        Z in 0..20,
        X #\= Y + 1,
        X #=< Y + 2,
        X + Y #= Z,
        Y #\= 4,
        X = 3,
        fd_dom(X, DX), fd_dom(Y, DY), fd_dom(Z, DZ),
        findall(Y, indomain(Y), V).

test(every_shape_gives_the_plain_domains) :-
        model(plain, first, Want),
        forall(( shape(S), ( O = first ; O = last ) ),
               (   model(S, O, Got) -> Got == Want
               ;   format("~w ~w: failed~n", [S, O]), fail
               )).

% A variable that has only another module's attribute is no domain
% variable; given a domain, it is one, and the other attribute is kept.
test(other_attribute_alone_is_no_domain) :-
        tag(X, k, v),
        \+ fd_var(X),
        X in 2..4,
        fd_var(X),
        fd_dom(X, 2..4),
        raw(X, A, _), A \== [].

% Labeling and the failure it meets are the same whatever the shape.
test(labeling_same_in_every_shape) :-
        forall(shape(S),
               (   findall(L, (length(L, 4), dress_all(S, L), domain(L, 1, 4), queens(L), labeling([], L)), Ls),
                   Ls == [[2,4,1,3], [3,1,4,2]]
               )).

dress_all(_, []).
dress_all(S, [X|Xs]) :- dress(S, X), dress_all(S, Xs).

queens([]).
queens([Q|Qs]) :- safe(Qs, Q, 1), queens(Qs).

safe([], _, _).
safe([Q1|Qs], Q, D) :-
        Q #\= Q1, Q #\= Q1 + D, Q #\= Q1 - D,
        D1 is D + 1,
        safe(Qs, Q, D1).
