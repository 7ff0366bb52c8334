% Binding domain variables to integers.  When every variable a unification
% woke is a domain variable with no other attribute and no goals, and each
% was bound to an integer, the engine hands them all at once to
% clpfd:fd_unify/2; any other wake-up goes through the attribute modules'
% verify_attributes/3, one variable at a time.  Each case below runs three
% ways and all three must give the same answers: fast (plain domain
% variables), general (each variable also carries a freeze/2 goal) and
% mixed (only the first one does, which sends the whole unification down
% the general path).

:- use_module(library(clpfd)).
:- use_module('attributes/domain', [domain_of/2]).

% The escape is defined once the library is loaded.
test(fd_unify_defined) :-
        current_predicate(clpfd:fd_unify/2),
        predicate_property(clpfd:fd_unify(_, _), defined).

% ---- The cases ----

% mark(+Way, +Vars): the goals that choose the wake-up path.
mark(fast, _).
mark(general, Vs) :- mark_all(Vs).
mark(mixed, [V|_]) :- freeze(V, true).

mark_all([]).
mark_all([V|Vs]) :- freeze(V, true), mark_all(Vs).

% case(Name, Way, Template, Goal).
% Indexicals: inside and outside the domain, one and several at once.
case(inside, W, Y, (X in 1..5, Y in 1..5, X #< Y, mark(W, [X, Y]), X = 4)).
case(outside, W, X, (X in 1..5, mark(W, [X]), X = 7)).
case(in_a_hole, W, X, (X in (1..3) \/ (5..7), mark(W, [X]), X = 4)).
case(two_at_once, W, Z, (domain([X, Y, Z], 0, 9), X + Y #= Z, mark(W, [X, Y]), [X, Y] = [2, 3])).
case(two_at_once_conflict, W, X-Y, (domain([X, Y], 1, 3), X #\= Y, mark(W, [X, Y]), f(X, Y) = f(2, 2))).
case(second_outside, W, X-Y, (domain([X, Y], 1, 3), mark(W, [X, Y]), [X, Y] = [1, 4])).
case(three_propagating, W, D-E, (domain([X, Y, Z, V, U], 0, 20), X + Y + Z + V #= U, U #=< 10,
                                 mark(W, [X, Y, Z]), [X, Y, Z] = [1, 2, 3], fd_dom(U, D), fd_dom(V, E))).
% Two domain variables made one through a plain variable, then that one
% bound.
case(through_shared, W, D-V, (X in 1..5, Y in 3..9, mark(W, [X, Y]), f(X, Y) = f(A, A),
                              fd_dom(A, D), A = 4, V = X/Y)).
case(shared_outside, W, X, (X in 1..5, Y in 3..9, mark(W, [X, Y]), f(X, Y) = f(A, A), A = 2)).
% A domain variable and a plain one bound together, and an integer and a
% variable in one unification (the variable-to-variable binding takes the
% general path).
case(with_plain, W, X-D-P, (domain([X, Y], 1, 5), X #< Y, mark(W, [X, Y]), [X, P] = [3, 8], fd_dom(Y, D))).
case(int_and_var, W, D-E, (domain([X, Y], 1, 5), Z in 4..9, X #< Y, mark(W, [X, Y]), [X, Y] = [3, Z],
                           fd_dom(Z, D), fd_dom(Y, E))).
% Bound by a clause head.
case(head_unification, W, Z, (domain([X, Y, Z], 0, 9), X * Y #= Z, mark(W, [X, Y]), pair(X, Y))).
% Global constraints written natively.
case(all_different, W, D, (domain([X, Y, Z], 1, 3), all_different([X, Y, Z]), mark(W, [X]), X = 2,
                           fd_dom(Y, D))).
case(all_distinct, W, Z, (domain([X, Y, Z], 1, 3), all_distinct([X, Y, Z]), mark(W, [X, Y]), [X, Y] = [3, 1])).
case(all_distinct_clash, W, X, (domain([X, Y, Z], 1, 3), all_distinct([X, Y, Z]), mark(W, [X, Y, Z]),
                                [X, Y, Z] = [1, 2, 1])).
case(element, W, V, (element(I, [10, 20, 30], V), mark(W, [I]), I = 2)).
case(element_back, W, I, (element(I, [10, 20, 30], V), mark(W, [V]), V = 30)).
case(cumulative, W, D, (domain([S1, S2], 0, 10), E1 #= S1 + 3, E2 #= S2 + 3,
                        cumulative([task(S1, 3, E1, 1, 1), task(S2, 3, E2, 1, 2)], [limit(1)]),
                        S2 #< 8, mark(W, [S1]), S1 = 2, fd_dom(S2, D))).
case(cumulative_forced, W, S2, (domain([S1, S2], 0, 10), E1 #= S1 + 3, E2 #= S2 + 3,
                               cumulative([task(S1, 3, E1, 1, 1), task(S2, 3, E2, 1, 2)], [limit(1)]),
                               S2 #< 5, mark(W, [S1]), S1 = 3)).
% Reified constraints.
case(reified_true, W, B, (domain([X, Y], 1, 3), B #<=> (X #= Y), mark(W, [X, Y]), [X, Y] = [2, 2])).
case(reified_false, W, B, (domain([X, Y], 1, 3), B #<=> (X #= Y), mark(W, [X, Y]), [X, Y] = [1, 2])).
case(reified_decided, W, Y, (domain([X, Y], 1, 3), B #<=> (X #= Y), mark(W, [B, X]), [B, X] = [1, 3])).
case(disjunction, W, Y, (domain([X, Y], 0, 9), X #= 1 #\/ Y #= 5, mark(W, [X]), X = 4)).
% A constraint written in Prolog whose action binds a variable: the
% binding is woken inside the propagation the first binding started.
case(copy_chain, W, Z, (domain([X, Y, Z], 0, 9), copy(X, Y), copy(Y, Z), mark(W, [X, Y, Z]), X = 6)).
case(copy_chain_fails, W, Z, (domain([X, Y, Z], 0, 9), Z #< 5, copy(X, Y), copy(Y, Z), mark(W, [X, Y, Z]), X = 6)).
% Labeling: every solution, in order.
case(labeling, W, Vs, (Vs = [X, Y, Z], domain(Vs, 1, 4), all_different(Vs), X #< Y, Y + Z #= 6,
                       mark(W, Vs), labeling([], Vs))).
case(labeling_ff_down, W, Vs, (Vs = [X, Y, Z], domain(Vs, 0, 3), X + Y #= Z, B #<=> (X #> Y),
                               mark(W, [B|Vs]), labeling([ff, down], [B|Vs]))).
case(queens, W, Qs, (queens(5, Qs, W))).
% Backtracking over bindings: the domains come back.
case(backtracking, W, D, (domain([X, Y], 1, 5), Y #= X + 1, mark(W, [X]),
                          ( member_(V, [2, 7, 5, 4]), X = V ; true ), fd_dom(Y, D))).
% Many variables bound by one unification.
case(many_at_once, W, S, (length(Vs, 40), domain(Vs, 1, 50), sum(Vs, #=, S), mark(W, Vs),
                          numlist_(1, 40, Ns), Vs = Ns)).
case(many_at_once_conflict, W, S, (length(Vs, 40), domain(Vs, 1, 50), sum(Vs, #=, S), S #< 800, mark(W, Vs),
                                   numlist_(1, 40, Ns), Vs = Ns)).

pair(3, 3).

copy(X, Y) :- fd_global(copy(X, Y), s, [val(X)]).
clpfd:dispatch_global(copy(X, Y), S, S, Actions) :-
        (   integer(X) -> Actions = [Y = X, exit] ; Actions = [] ).

queens(N, Qs, W) :-
        length(Qs, N), domain(Qs, 1, N), safe(Qs), mark(W, Qs), labeling([ff], Qs).

safe([]).
safe([Q|Qs]) :- no_attack(Qs, Q, 1), safe(Qs).

no_attack([], _, _).
no_attack([Q|Qs], Q0, D) :-
        Q0 #\= Q, Q0 #\= Q + D, Q0 #\= Q - D,
        D1 is D + 1,
        no_attack(Qs, Q0, D1).

member_(X, [X|_]).
member_(X, [_|Xs]) :- member_(X, Xs).

numlist_(L, H, []) :- L > H, !.
numlist_(L, H, [L|Ns]) :- L1 is L + 1, numlist_(L1, H, Ns).

% ways(+Name, -Answers): the case's answers, the same three ways, or
% differ(Fast, General, Mixed).
ways(Name, Answers) :-
        findall(T, ( case(Name, fast, T, G), call(G) ), Fast),
        findall(T, ( case(Name, general, T, G), call(G) ), General),
        findall(T, ( case(Name, mixed, T, G), call(G) ), Mixed),
        (   Fast == General, Fast == Mixed -> Answers = Fast
        ;   Answers = differ(Fast, General, Mixed)
        ).

expect(inside, A, ways(inside, A), [[5]]).
expect(outside, A, ways(outside, A), [[]]).
expect(in_a_hole, A, ways(in_a_hole, A), [[]]).
expect(two_at_once, A, ways(two_at_once, A), [[5]]).
expect(two_at_once_conflict, A, ways(two_at_once_conflict, A), [[]]).
expect(second_outside, A, ways(second_outside, A), [[]]).
expect(three_propagating, A, ways(three_propagating, A), [[(6..10)-(0..4)]]).
expect(through_shared, A, ways(through_shared, A), [[(3..5)-4/4]]).
expect(shared_outside, A, ways(shared_outside, A), [[]]).
expect(with_plain, A, ways(with_plain, A), [[3-(4..5)-8]]).
expect(int_and_var, A, ways(int_and_var, A), [[(4..5)-(4..5)]]).
expect(head_unification, A, ways(head_unification, A), [[9]]).
expect(all_different, A, ways(all_different, A), [[{1}\/{3}]]).
expect(all_distinct, A, ways(all_distinct, A), [[2]]).
expect(all_distinct_clash, A, ways(all_distinct_clash, A), [[]]).
expect(element, A, ways(element, A), [[20]]).
expect(element_back, A, ways(element_back, A), [[3]]).
expect(cumulative, A, ways(cumulative, A), [[5..7]]).
expect(cumulative_forced, A, ways(cumulative_forced, A), [[0]]).
expect(reified_true, A, ways(reified_true, A), [[1]]).
expect(reified_false, A, ways(reified_false, A), [[0]]).
expect(reified_decided, A, ways(reified_decided, A), [[3]]).
expect(disjunction, A, ways(disjunction, A), [[5]]).
expect(copy_chain, A, ways(copy_chain, A), [[6]]).
expect(copy_chain_fails, A, ways(copy_chain_fails, A), [[]]).
expect(labeling, A, ways(labeling, A), [[[1,2,4],[1,4,2],[3,4,2]]]).
expect(backtracking, A, ways(backtracking, A), [[{3},{5},2..5]]).
expect(many_at_once, A, ways(many_at_once, A), [[820]]).
expect(many_at_once_conflict, A, ways(many_at_once_conflict, A), [[]]).
expect(queens, A, ways(queens, A), [[[1,3,5,2,4],[1,4,2,5,3],[2,4,1,3,5],[2,5,3,1,4],[3,1,4,2,5],
                                     [3,5,2,4,1],[4,1,3,5,2],[4,2,5,3,1],[5,2,4,1,3],[5,3,1,4,2]]]).
test(labeling_ff_down) :-
        ways(labeling_ff_down, A),
        A = [_|_].

% ---- Other attributes ----

% A variable with an attribute of another module as well: that module's
% verify_attributes/3 must see the binding (it rejects 3 here, which the
% domain accepts), so the whole unification takes the general path.
expect(other_module_rejects, R, (X in 1..5, domain:domain(X, [1, 2]), ( X = 3 -> R = bound ; R = rejected )),
       [rejected]).
expect(other_module_on_the_second, R, (domain([X, Y], 1, 5), domain:domain(Y, [1, 2]),
                                       ( [X, Y] = [2, 3] -> R = bound ; R = rejected )),
       [rejected]).
expect(other_module_accepts, R, (X in 1..5, domain:domain(X, [1, 2]), Y #= X + 1, X = 2, R = Y), [3]).
% dif/2 between domain variables.
expect(dif_with_domains, R, (domain([X, Y], 1, 3), dif(X, Y),
                             findall(P, ( member_(P, [1-1, 1-2, 3-3, 2-1]), P = X-Y ), R)),
       [[1-2, 2-1]]).
% A plain variable with a goal bound by the same unification as a domain
% variable: the goal runs, and sees the domain variable's propagation.
expect(frozen_plain_alongside, R, (domain([X, Y], 1, 5), X #< Y, freeze(F, R = F/Y), f(X, F) = f(4, go)),
       [go/5]).
% freeze/2 goals run after the domain's propagation.
expect(freeze_sees_propagation, R, (domain([X, Y], 1, 5), X #< Y, freeze(X, R = Y-Z), Y #= Z + 2, X = 4, Z = Z),
       [5-3]).

% ---- Errors ----

% An overflow while propagating a binding is raised the same both ways.
overflow(W, E) :-
        domain([X, Y], 0, sup), Z #= X * Y, mark(W, [X, Y]),
        catch(( [X, Y] = [100000000, 100000000], E = none(Z) ), error(E0, _), E = E0).
expect(overflow_same_both_ways, E-E1, (overflow(fast, E), overflow(general, E1)),
       [representation_error(max_fd_integer)-representation_error(max_fd_integer)]).
