% X + Y #= 1 and X + Y #>= 1 (and the same with both coefficients -1)
% over two 0/1 variables, as a scheduling model writes exactly one and at
% least one of two reified orders: posted as a difference item X \= Y and
% as an at-least-one item instead of the linear item.  Each form of the
% table runs three ways on every setup: compiled in its clause, called
% through call/1, and by the general linear posting (post_linear/4); all
% three must give the same domains after posting, after X is fixed to 0
% and to 1, the same solutions and the same failure or error.

:- use_module(library(clpfd)).

% form(Name, X, Y, Goal).
form(exactly_one, X, Y, X + Y #= 1).
form(exactly_one_negated, X, Y, -X - Y #= -1).
form(exactly_one_swapped, X, Y, 1 #= Y + X).
form(at_least_one, X, Y, X + Y #>= 1).
form(at_least_one_strict, X, Y, X + Y #> 0).
form(at_least_one_negated, X, Y, -X - Y #=< -1).
form(at_most_one, X, Y, X + Y #=< 1).
form(both, X, Y, X + Y #= 2).
form(different, X, Y, X + Y #\= 1).

c(exactly_one, X, Y) :- X + Y #= 1.
c(exactly_one_negated, X, Y) :- -X - Y #= -1.
c(exactly_one_swapped, X, Y) :- 1 #= Y + X.
c(at_least_one, X, Y) :- X + Y #>= 1.
c(at_least_one_strict, X, Y) :- X + Y #> 0.
c(at_least_one_negated, X, Y) :- -X - Y #=< -1.
c(at_most_one, X, Y) :- X + Y #=< 1.
c(both, X, Y) :- X + Y #= 2.
c(different, X, Y) :- X + Y #\= 1.

% setup(Name, X, Y): the bindings the form is posted on.
setup(booleans, X, Y) :- domain([X, Y], 0, 1).
setup(x_fixed_0, X, Y) :- domain([X, Y], 0, 1), X in 0..0.
setup(x_fixed_1, X, Y) :- domain([X, Y], 0, 1), X in 1..1.
setup(x_one_frozen, X, Y) :- domain([X, Y], 0, 1), freeze(X, true).
setup(x_wider, X, Y) :- X in 0..2, Y in 0..1.
setup(x_below, X, Y) :- X in -1..1, Y in 0..1.
setup(y_plain, X, _) :- X in 0..1.
setup(x_integer, 1, Y) :- Y in 0..1.
setup(aliased, X, X) :- X in 0..1.

outcome(Name, Setup, Way, Out) :-
        setup(Setup, X, Y),
        form(Name, X, Y, G),
        (   catch(run(Way, Name, X, Y, G), E, true) ->
            (   var(E) -> observe([X, Y], Out0), Out = posted(Out0) ; Out = error(E) )
        ;   Out = failed
        ).

run(compiled, Name, X, Y, _) :- c(Name, X, Y).
run(called, _, _, _, G) :- call(G).
run(general, _, _, _, G) :- general(G).

% general(+Goal): the sum posted by the general linear posting.
general(G) :-
        G =.. [Rel0, L, R],
        rel_name(Rel0, Rel),
        clpfd:'$fd_linear_form'(L, R, Ts, C, 1),
        clpfd:split_terms(Ts, Ks, Xs),
        Rhs0 is -C,
        clpfd:rel_op(Rel, Rhs0, Op, Rhs),
        clpfd:post_linear(Ks, Xs, Op, Rhs).

rel_name(#=, =).
rel_name(#\=, \=).
rel_name(#<, <).
rel_name(#=<, =<).
rel_name(#>, >).
rel_name(#>=, >=).

% observe(+Vars, -Obs): the domains after posting, after the first
% variable is fixed to 0 and to 1, and every solution.
observe(Vs, obs(Ds, D0, D1, Sols)) :-
        doms(Vs, Ds),
        fixed(Vs, 0, D0),
        fixed(Vs, 1, D1),
        (   finite(Vs) -> findall(Vs, labeling([], Vs), Sols) ; Sols = unlabeled ).

finite([]).
finite([X|Xs]) :- ( integer(X) -> true ; fd_size(X, S), integer(S) ), finite(Xs).

fixed([X|Vs], V, D) :-
        (   var(X) ->
            (   findall(D0, ( X = V, doms([X|Vs], D0) ), [D1]) -> D = D1 ; D = failed )
        ;   D = bound
        ).

doms([], []).
doms([X|Xs], [D|Ds]) :-
        (   integer(X) -> D = X
        ;   fd_var(X) -> fd_dom(X, D)
        ;   D = plain
        ),
        doms(Xs, Ds).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

same(Name, Setup) :-
        findall(O, outcome(Name, Setup, general, O), [General]),
        findall(O, outcome(Name, Setup, called, O), [Called]),
        findall(O, outcome(Name, Setup, compiled, O), [Compiled]),
        (   General == Called, Called == Compiled -> true
        ;   format(user_error, "~w on ~w:~n  general  ~q~n  called   ~q~n  compiled ~q~n",
                   [Name, Setup, General, Called, Compiled]),
            fail
        ).

test(as_the_linear_posting) :-
        \+ ( form(Name, _, _, _), setup(Setup, _, _), \+ same(Name, Setup) ).

% The items it stands for: the sum over two 0/1 variables posts no
% linear item (a global constraint) but one difference or at-least-one
% item, woken as the linear one would be.
test(posts_no_linear_item) :-
        domain([X, Y], 0, 1),
        X + Y #= 1,
        fd_degree(X, 1), fd_degree(Y, 1),
        domain([P, Q], 0, 1),
        P + Q #>= 1,
        fd_degree(P, 1), fd_degree(Q, 1),
        Q = 0, P == 1,
        Y = 1, X == 0.
