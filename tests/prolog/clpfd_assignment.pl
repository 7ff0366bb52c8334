% assignment/2,3 and circuit/2 (module clpfd): Xs and Ys are inverse
% permutations of 1..N; with cost(C, M), C is the sum of M[i][Xi].
%
% Worked cases after posting (a table); variables fixed before a run still
% support their partners; costs whose sums pass 2^31; the cost-feedback
% constraints' states; circuit/2; the circuit bound of the cost; one
% variable in both lists; the front end's errors; large instances posted
% and labeled.  Random instances against brute force are in
% oracle_assignment.pl.

:- use_module(library(clpfd)).

dom(X, D) :- ( integer(X) -> D = X ; fd_dom(X, D) ).

doms([], []).
doms([X|Xs], [D|Ds]) :- dom(X, D), doms(Xs, Ds).

app([], L, L).
app([X|Xs], L, [X|R]) :- app(Xs, L, R).

nth(1, [X|_], X) :- !.
nth(N, [_|Xs], X) :- N > 1, N1 is N - 1, nth(N1, Xs, X).

upto(L, H, []) :- L > H, !.
upto(L, H, [L|T]) :- L1 is L + 1, upto(L1, H, T).

% inverse(+Xs, +Ys): Xi = j exactly when Yj = i.
inverse(Xs, Ys) :- inverse(Xs, 1, Ys).
inverse([], _, _).
inverse([X|Xs], I, Ys) :- nth(X, Ys, I), I1 is I + 1, inverse(Xs, I1, Ys).

% case(Name, Goal on Xs, Ys, C, Expected domains of Xs, Ys and C, or fail).
case(y2_loses_1, [_,_], [_,Y2], _,
     Y2 #\= 1, [1,2,1,2]).
case(hall_pair, [X1,X2,_], _, _,
     ( X1 in 1..2, X2 in 1..2 ), [1..2,1..2,3,1..2,1..2,3]).
case(y_side_hall_pair, _, [Y1,Y2,_], _,
     ( Y1 in 2..3, Y2 in 2..3 ), [3,1..2,1..2,2..3,2..3,1]).
case(pigeonhole, [X1,X2,X3], _, _,
     ( X1 in 1..2, X2 in 1..2, X3 in 1..2 ), fail).
case(y_supports_one_value, [X1,X2,_], [_,_,Y3], _,
     ( X1 in {1,3}, X2 in {1,3}, Y3 #\= 1 ), [1,3,2,1,3,2]).
case(y_without_support, [X1,X2,_], [_,_,Y3], _,
     ( X1 in {1,3}, X2 in {1,3}, Y3 #\= 1, Y3 #\= 2 ), fail).
% Each pair of costs: Total 2..20 (the least and greatest totals).
case(cost_bounds, [_,_], _, T,
     true, [1..2,1..2,1..2,1..2,2..20]).
% Total =< 5: the values of regret 18 leave.
case(cost_threshold, [_,_], _, T,
     T #=< 5, [1,2,1,2,2]).
% A hole at the optimum moves the bound by the least positive regret.
case(cost_hole_at_optimum, [_,_], _, T,
     T in 3..20, [2,1,2,1,20]).
case(cost_excludes_all, [_,_], _, T,
     T in 3..19, fail).

cost_case(cost_bounds).
cost_case(cost_threshold).
cost_case(cost_hole_at_optimum).
cost_case(cost_excludes_all).

test(worked_cases) :-
        \+ ( case(Name, Xs, Ys, T, Goal, Expected),
             \+ case_ok(Name, Xs, Ys, T, Goal, Expected) ).

case_ok(Name, Xs, Ys, T, Goal, Expected) :-
        once(( length(Xs, N), length(Ys, N) )),
        (   cost_case(Name) -> Opts = [cost(T, [[1,10],[10,1]])], Tail = [T]
        ;   Opts = [], Tail = []
        ),
        app(Ys, Tail, YT), app(Xs, YT, All),
        (   assignment(Xs, Ys, Opts), Goal -> doms(All, Ds) ; Ds = fail ),
        (   Ds == Expected -> true
        ;   format(user_error, "~w: got ~w, expected ~w~n", [Name, Ds, Expected]), fail
        ).

% Lists of different lengths fail (no error); empty lists succeed, and an
% empty cost is 0.
test(lengths) :-
        \+ assignment([_, _], [_]),
        \+ assignment([_], [_, _, _]),
        assignment([], []),
        assignment([], [], [cost(C, [])]), C == 0.

% A variable fixed before a run still supports its partner on the other
% side: X1 = 1 leaves X2 = 2 (its only value then) and X3 = 3, whether
% pairing or assignment runs first.
test(fixed_variables_keep_supporting) :-
        \+ ( opts_fixed(Opts),
             \+ ( Xs = [X1,X2,_], Ys = [_,_,_],
                  assignment(Xs, Ys, Opts), X2 #=< 2, X1 = 1,
                  findall(Xs-Ys, labeling([], Xs), L),
                  L == [[1,2,3]-[1,2,3]] ) ),
        % assignment/2 alone, with no pairing to fix the partners first.
        Xs1 = [U1,U2,_], Ys1 = [_,_,_],
        native_assignment(Xs1, Ys1), U2 #=< 2, U1 = 1,
        findall(Xs1-Ys1, labeling([], Xs1), L1),
        L1 == [[1,2,3]-[1,2,3]],
        % The same from the Y side, and with a Y fixed before posting.
        Ys2 = [Y1,_,_], assignment([A,B,C], Ys2), Y1 = 2,
        B == 1, [A,C] = [_,_], \+ A == 2,
        assignment([P,Q], [2,R]), [P,Q,R] == [2,1,1].

% native_assignment(+Xs, +Ys): the native constraint assignment/2 posted
% by itself, woken on every domain change.
native_assignment(Xs, Ys) :-
        length(Xs, N), length(Ys, N), domain(Xs, 1, N), domain(Ys, 1, N),
        G = native_assignment(Xs, Ys),
        clpfd:dvar_list_susp(Xs, XP, dom, G, 1, Susp, YSusp),
        clpfd:dvar_list_susp(Ys, YP, dom, G, 2, YSusp, []),
        fd_global(assignment(Xs, Ys), f(XP, YP, 0, 0, [], 0, _, 0), Susp).

opts_fixed([]).
opts_fixed([on(val)]).
opts_fixed([on(minmax)]).
opts_fixed([consistency(local)]).
opts_fixed([cost(_, [[1,2,3],[4,5,6],[7,8,9]])]).

% Costs whose sums pass 2^31: 1 on the diagonal, 260000000 off it.  The
% greatest total (2340000000) is beyond the small integers: the upper
% bound stays open and C =< 100 leaves exactly the identity.
test(large_costs) :-
        large_matrix(9, 1, 260000000, M),
        length(Xs, 9), length(Ys, 9),
        assignment(Xs, Ys, [cost(C, M)]),
        fd_min(C, 9), fd_max(C, sup),
        C #=< 100,
        upto(1, 9, I), Xs == I, Ys == I, C == 9.

% The greatest total fits, the least does not: C free keeps an open upper
% end; a bound below every total fails; the greatest total is found.
test(large_costs_both_sides) :-
        large_matrix(9, 260000000, 1, M),
        length(Xs, 9), length(Ys, 9),
        assignment(Xs, Ys, [cost(C, M)]),
        fd_min(C, Min), Min >= 8,
        \+ ( C #=< 268435455, C #< 8 ),
        C #=< 100,
        fd_max(C, 9), fd_min(C, 9),
        \+ ( length(Zs, 9), length(Ws, 9), assignment(Zs, Ws, [cost(D, M)]), D #< 9 ).

% Every total beyond the small integers: C keeps its open upper end (the
% least small integer that bounds it below), and a finite C fails.
test(large_costs_beyond_small_integers) :-
        large_matrix(9, 260000000, 260000000, M),
        length(Xs, 9), length(Ys, 9),
        assignment(Xs, Ys, [cost(C, M)]),
        fd_min(C, 268435455), fd_max(C, sup),
        \+ ( C in 0..1000000, length(Zs, 9), length(Ws, 9), assignment(Zs, Ws, [cost(C, M)]) ),
        labeling([], Xs), inverse(Xs, Ys).

% Regrets near the ends of the small integers: fixing one X moves C's
% bounds to the totals possible with it (the greatest, 3 x 268435455,
% beyond the small integers: the upper end stays open).
test(cost_feedback_when_fixed) :-
        M = [[268435455,0,0],[0,268435455,0],[0,0,268435455]],
        Xs = [X1,_,_], assignment(Xs, [_,_,_], [cost(C, M)]),
        fd_min(C, 0), fd_max(C, sup),
        X1 = 1,
        fd_min(C, 268435455),
        findall(Min-Max-Xs, ( labeling([], Xs), fd_min(C, Min), fd_max(C, Max) ), L),
        L == [268435455-sup-[1,2,3], 268435455-268435455-[1,3,2]],
        % C finite: the total beyond it goes, without labeling.
        Zs = [Z1,Z2,Z3], assignment(Zs, [_,_,_], [cost(D, M)]), D #=< 268435455,
        Z1 = 1, Z2 == 3, Z3 == 2, D == 268435455.

% Every solution of a 4 x 4 cost instance, with its cost, under labeling
% with minimize: the optimum, and every solution enumerated once.
test(cost_all_solutions) :-
        M = [[7,3,9,2],[4,8,1,6],[5,2,7,3],[9,4,3,8]],
        findall(C-Xs, ( length(Xs, 4), length(Ys, 4), assignment(Xs, Ys, [cost(C, M)]),
                        labeling([], Xs) ), L),
        length(L, 24),
        findall(Cost, ( length(Ps, 4), all_perm(Ps, 4), total(Ps, M, Cost) ), Costs),
        msort(Costs, S1), findall(Cost, member_pair(Cost, L), Cs), msort(Cs, S2), S1 == S2,
        length(Xs, 4), length(Ys, 4), assignment(Xs, Ys, [cost(C, M)]),
        labeling([minimize(C)], Xs),
        S1 = [Best|_], C == Best.

member_pair(C, [C-_|_]).
member_pair(C, [_|L]) :- member_pair(C, L).

all_perm(Ps, N) :- domain(Ps, 1, N), all_distinct(Ps), labeling([], Ps).

total([], _, 0).
total([P|Ps], [Row|Rows], C) :- nth(P, Row, C0), total(Ps, Rows, C1), C is C0 + C1.

% States of other shapes, posted directly, fail: assignment's own (no
% Handle and Stamp, lists of different lengths, a matrix of another size,
% unknown flags) and the cost-feedback constraint's without its Handle and
% Stamp.
test(states_of_other_shapes_fail) :-
        X in 1..2, Y in 1..2,
        refused(fd_global(assignment([X], [Y]), f([X-_], [Y-_], 0, 0, [], 0), [])),
        refused(fd_global(assignment([X], [Y]), f([], [Y-_], 0, 0, [], 0, _, 0), [])),
        refused(fd_global(assignment([X], [Y]), f(foo, [], 0, 0, [], 0, _, 0), [])),
        refused(fd_global(assignment([X], [Y]), f([], [], 0, 9, [], 0, _, 0), [])),
        refused(fd_global(assignment([X], [Y]), f([X-_], [Y-_], 0, 2, cost(C, _, [[1]]), 0, _, 0), [])),
        clpfd:dvar_list_susp([X], XP, dom, g, 1, _, []),
        clpfd:dvar_list_susp([Y], YP, dom, g, 2, _, []),
        clpfd:dvar_list_susp([C], [C-A], dom, g, 3, _, []),
        refused(fd_global(assignment([X], [Y]), f(XP, YP, 0, 2, cost(C, foo, [[1]]), 0, _, 0), [])),
        refused(fd_global(assignment([X], [Y]), f(XP, YP, 0, 2, cost(C, A, [[1,2]]), 0, _, 0), [])),
        refused(fd_global(assignment_helper(X, C), f(0, X, _), [])),
        refused(fd_global(assignment_helper(X, C), f(a, 1, _, _, 0), [])),
        fd_dom(X, 1..2), fd_dom(Y, 1..2).

% refused(+Goal): Goal fails or raises an error (the kernel's own check
% of a state's last two arguments).
refused(G) :- \+ catch(G, error(_, _), fail).

% circuit/2: successors and predecessors of one circuit.
test(circuit_two_lists) :-
        Xs = [X1,X2,X3], Ys = [Y1,Y2,Y3],
        circuit(Xs, Ys),
        doms(Xs, D), D = [2..3,{1}\/{3},1..2], doms(Ys, D),
        X1 = 2, [X2,X3,Y1,Y2,Y3] == [3,1,3,1,2],
        findall(Zs, ( length(Zs, 5), length(Ws, 5), circuit(Zs, Ws), labeling([], Zs),
                      inverse(Zs, Ws) ), L),
        length(L, 24),
        % Two circuits of two nodes each are no circuit.
        \+ ( length(As, 4), length(Bs, 4), circuit(As, Bs), As = [2,1|_] ).

% A small asymmetric travelling salesman: the least tour.
test(circuit_with_cost) :-
        M = [[0,3,9,4,8],[6,0,2,9,7],[8,5,0,3,9],[2,9,7,0,4],[5,8,6,7,0]],
        length(Xs, 5), length(Ys, 5),
        assignment(Xs, Ys, [circuit(true), cost(C, M)]),
        labeling([minimize(C)], Xs),
        findall(K, ( length(Ps, 5), length(Qs, 5), circuit(Ps, Qs), labeling([], Ps),
                     total(Ps, M, K) ), Ks),
        msort(Ks, [Best|_]),
        C == Best.

% The least total of one circuit, from the regrets: the cheapest
% assignment (0) is two circuits of two nodes; joining them needs edges of
% regret 11 (X2 = 3, X4 = 1), and the least tour costs 11.  Likewise the
% greatest total moves from 36 to the greatest tour, 32.  Without the
% circuit the bounds stay at the assignment's optima.
test(circuit_bound_from_regrets) :-
        M = [[0,0,9,8],[0,0,6,9],[9,8,0,0],[5,9,0,0]],
        findall(K, ( length(Ps, 4), length(Qs, 4), circuit(Ps, Qs), labeling([], Ps),
                     total(Ps, M, K) ), Ks),
        msort(Ks, Sorted), Sorted = [11|_], last_of(Sorted, 32),
        length(Xs, 4), length(Ys, 4),
        assignment(Xs, Ys, [circuit(true), cost(C, M)]),
        fd_min(C, 11), fd_max(C, 32),
        doms(Xs, [2..4,{1}\/(3..4),(1..2)\/{4},1..3]),
        length(Zs, 4), length(Ws, 4), no_fixed_point(Zs, 1),
        assignment(Zs, Ws, [cost(D, M)]),
        fd_min(D, 0), fd_max(D, 36),
        % Within 11: the edges of regret above 11 go, which leaves the tour.
        length(As, 4), length(Bs, 4),
        assignment(As, Bs, [circuit(true), cost(E, M)]), E #=< 11,
        As == [2,3,4,1], E == 11,
        % Below 11 no circuit is left, without labeling.
        \+ ( length(Fs, 4), length(Gs, 4), assignment(Fs, Gs, [circuit(true), cost(F, M)]), F #=< 10 ),
        % With X1 fixed its pair leaves the reduced problem: the chain
        % through it still joins the rest, and the bound stays.
        length(Hs, 4), length(Is, 4),
        assignment(Hs, Is, [circuit(true), cost(H, M)]),
        Hs = [2|_], fd_min(H, 11), H #=< 11,
        Hs == [2,3,4,1], H == 11.

no_fixed_point([], _).
no_fixed_point([X|Xs], I) :- X #\= I, I1 is I + 1, no_fixed_point(Xs, I1).

last_of([X], X) :- !.
last_of([_|Xs], X) :- last_of(Xs, X).

% One variable in both lists (Xi and Yj the same): the solutions labeled
% are exactly the permutations P with P[i] = Q[j] (Q the inverse), found
% by brute force; with a circuit, those of one circuit; with a cost
% bound, those within it.  Case: N, the links I-J, circuit, cost bound.
test(shared_variables) :-
        \+ ( shared_case(N, Links, Circ, Max), \+ shared_agrees(N, Links, Circ, Max) ).

shared_case(3, [1-1], false, none).
shared_case(3, [1-2], false, none).
shared_case(4, [1-2,3-4], false, none).
shared_case(4, [2-2,4-1], false, none).
shared_case(5, [1-3,2-1,5-5], false, none).
shared_case(4, [1-2], true, none).
shared_case(5, [2-4,3-3], true, none).
shared_case(4, [1-2,3-4], false, 14).
shared_case(5, [1-3,4-2], false, 12).
shared_case(5, [2-4], true, 20).

shared_matrix([[7,3,9,2,5],[4,8,1,6,3],[5,2,7,3,8],[9,4,3,8,1],[2,6,5,1,7]]).

shared_agrees(N, Links, Circ, Max) :-
        shared_matrix(M0), cut_matrix(M0, N, M),
        length(Xs, N), length(Ys, N), link_lists(Links, Xs, Ys),
        ( Max == none -> Opts = [circuit(Circ)] ; Opts = [circuit(Circ), cost(C, M)], C #=< Max ),
        findall(Xs, ( assignment(Xs, Ys, Opts), app(Xs, Ys, Vs), labeling([], Vs) ), L1),
        msort(L1, S1),
        findall(Ps, ( length(Ps, N), all_perm(Ps, N), inverse_of(Ps, Qs), links_hold(Links, Ps, Qs),
                      ( Circ == true -> one_cycle(Ps) ; true ),
                      ( Max == none -> true ; total(Ps, M, T), T =< Max ) ), L2),
        msort(L2, S2),
        S1 == S2.

cut_matrix([], _, []).
cut_matrix([R|Rs], N, M) :-
        length(Rs, K),
        ( K >= N -> M = M1 ; length(R1, N), app(R1, _, R), M = [R1|M1] ),
        cut_matrix(Rs, N, M1).

link_lists([], _, _).
link_lists([I-J|Ls], Xs, Ys) :- nth(I, Xs, V), nth(J, Ys, V), link_lists(Ls, Xs, Ys).

links_hold([], _, _).
links_hold([I-J|Ls], Ps, Qs) :- nth(I, Ps, V), nth(J, Qs, V), links_hold(Ls, Ps, Qs).

inverse_of(Ps, Qs) :- length(Ps, N), upto(1, N, Js), inverse_values(Js, Ps, Qs).
inverse_values([], _, []).
inverse_values([J|Js], Ps, [Q|Qs]) :- position(Ps, J, 1, Q), inverse_values(Js, Ps, Qs).
position([P|Ps], J, I, Q) :- ( P =:= J -> Q = I ; I1 is I + 1, position(Ps, J, I1, Q) ).

% one_cycle(+Ps): following the successors from 1 visits every node.
one_cycle(Ps) :- length(Ps, N), nth(1, Ps, S), cycle_steps(S, Ps, 1, K), K =:= N.
cycle_steps(1, _, K, K) :- !.
cycle_steps(S, Ps, K0, K) :- nth(S, Ps, S1), K1 is K0 + 1, cycle_steps(S1, Ps, K1, K).

% The front end's errors name the user's goal.
test(front_end_errors) :-
        \+ ( error_case(G, E), \+ catch(G, error(E, _), true) ).

error_case(assignment(foo, [_]), type_error(list, foo)).
error_case(assignment([a], [_]), type_error(_, a)).
error_case(assignment([_], [_], foo), type_error(_, foo)).
error_case(assignment([_], [_], [bad]), domain_error(_, bad)).
error_case(assignment([_], [_], [on(_)]), instantiation_error).
error_case(assignment([_], [_], [circuit(maybe)]), domain_error(_, circuit(maybe))).
error_case(assignment([_,_], [_,_], [cost(_, foo)]), type_error(_, foo)).
error_case(assignment([_,_], [_,_], [cost(_, [[1,2],[3]])]), domain_error(_, [[1,2],[3]])).
error_case(assignment([_,_], [_,_], [cost(_, [[1,2]])]), domain_error(_, [[1,2]])).
error_case(assignment([_,_], [_,_], [cost(_, [[1,a],[1,1]])]), type_error(integer, a)).
error_case(assignment([_,_], [_,_], [cost(_, [[1,1],foo])]), type_error(list, foo)).
error_case(assignment([_,_], [_,_], [cost(_, [[1,268435456],[1,1]])]), representation_error(_)).
error_case(assignment([_,_], [_,_], [cost(foo, [[1,1],[1,1]])]), domain_error(_, _)).
error_case(circuit(foo, [_]), type_error(list, foo)).

% 200 pairs posted and labeled, with holes: every X loses one value.
test(two_hundred_labeled) :-
        N = 200, length(Xs, N), length(Ys, N),
        assignment(Xs, Ys),
        holes(Xs, 1, N),
        labeling([ff], Xs),
        inverse(Xs, Ys).

holes([], _, _).
holes([X|Xs], I, N) :- V is (I * 37) mod N + 1, X #\= V, I1 is I + 1, holes(Xs, I1, N).

large_matrix(N, Diag, Off, M) :- upto(1, N, Is), large_rows(Is, Is, Diag, Off, M).
large_rows([], _, _, _, []).
large_rows([I|Is], Js, D, O, [R|Rs]) :- large_row(Js, I, D, O, R), large_rows(Is, Js, D, O, Rs).
large_row([], _, _, _, []).
large_row([J|Js], I, D, O, [C|Cs]) :- ( I =:= J -> C = D ; C = O ), large_row(Js, I, D, O, Cs).
