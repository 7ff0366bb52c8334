% The reification front end (library(clpfd)): reified comparisons and
% nested formulas of the connectives #<=> #=> #<= #\/ #\ #/\ and the
% negation against generate-and-test, with each variable fixed first,
% before or after posting; propagation through a formula; the errors.

:- use_module(library(clpfd)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

% lab(+Vars): every assignment of Vars, in the order given.
lab([]).
lab([X|Xs]) :- fd_set(X, S), fdset_to_list(S, Vs), mem(X, Vs), lab(Xs).

btw(L, H, L) :- L =< H.
btw(L, H, X) :- L < H, L1 is L + 1, btw(L1, H, X).

nth(1, [X|_], X) :- !.
nth(N, [_|Xs], X) :- N1 is N - 1, nth(N1, Xs, X).

% eval(+F): F holds for integer variables.
eval(L #= R) :- L =:= R.
eval(L #\= R) :- L =\= R.
eval(L #< R) :- L < R.
eval(L #=< R) :- L =< R.
eval(L #> R) :- L > R.
eval(L #>= R) :- L >= R.
eval(P #<=> Q) :- ( eval(P) -> eval(Q) ; \+ eval(Q) ).
eval(P #=> Q) :- ( eval(P) -> eval(Q) ; true ).
eval(P #<= Q) :- ( eval(Q) -> eval(P) ; true ).
eval(P #\/ Q) :- ( eval(P) -> true ; eval(Q) ).
eval(P #/\ Q) :- eval(P), eval(Q).
eval(P #\ Q) :- ( eval(P) -> \+ eval(Q) ; eval(Q) ).
eval(#\ P) :- \+ eval(P).
eval(X in R) :- range_to_fdset(R, S), fdset_member(X, S).
eval(X in_set S) :- fdset_member(X, S).
eval(B) :- integer(B), B =:= 1.

% agree(+Doms, +Vars, +Formula, +Orders): for each order of the
% variables (a list of positions, the first fixed to each value before
% posting), the solutions of Formula posted and searched are those of
% generate-and-test.
agree(Doms, Vars, F) :-
        length(Vars, N),
        numlist1(N, Is),
        forall(mem(First, Is),
               (   copy_term(Vars-F, V1-F1),
                   findall(V1, ( set_doms(V1, Doms), nth(First, V1, X), lab([X]), call(F1), rest_order(First, V1, Ls), lab(Ls) ), S0),
                   copy_term(Vars-F, V2-F2),
                   findall(V2, ( set_doms(V2, Doms), lab(V2), eval(F2) ), T0),
                   msort(S0, S), msort(T0, T),
                   (   S == T -> true
                   ;   writeq(F/First-S), nl, write('   expected '), writeq(T), nl, fail
                   )
               )),
        copy_term(Vars-F, V3-F3),
        findall(V3, ( set_doms(V3, Doms), call(F3), rev(V3, [], R3), lab(R3) ), S3),
        findall(V3, ( set_doms(V3, Doms), lab(V3), eval(F3) ), T3),
        msort(S3, S4), msort(T3, T4),
        (   S4 == T4 -> true ; writeq(F3-after-S4), nl, write('   expected '), writeq(T4), nl, fail ).

rev([], R, R).
rev([X|Xs], R0, R) :- rev(Xs, [X|R0], R).

numlist1(N, L) :- findall(I, btw(1, N, I), L).

set_doms([], []).
set_doms([X|Xs], [D|Ds]) :- X in D, set_doms(Xs, Ds).

% rest_order(+First, +Vs, -Ls): Vs without its First-th element.
rest_order(1, [_|Vs], Vs) :- !.
rest_order(I, [V|Vs], [V|Ls]) :- I1 is I - 1, rest_order(I1, Vs, Ls).

% B #<=> (X Rel Y) with each of B, X, Y fixed first, negative values and
% holes in the domains.
test(reified_comparisons_round_trip) :-
        forall(mem(Rel, [#=, #\=, #<, #=<, #>, #>=]),
               (   C =.. [Rel, X, Y],
                   agree([0..1, -2..2, {-1, 0, 3}], [B, X, Y], B #<=> C)
               )).

% Expressions on both sides are linearised into auxiliary variables.
test(reified_expressions_round_trip) :-
        agree([0..1, -2..2, 0..3], [B, X, Y], B #<=> (X + 2*Y #= 3)),
        agree([0..1, -2..2, 0..3], [B, X, Y], B #<=> (X*Y #< Y - 1)),
        agree([0..1, -2..2, 0..3], [B, X, Y], B #<=> (abs(X) #>= Y)),
        agree([0..1, -2..2], [B, X], B #<=> (X #\= 3)).

% Nested connectives and every connective at the top.
test(nested_connectives_round_trip) :-
        agree([-1..2, 0..2, 0..1], [X, Y, B], (X #= Y #\/ X + Y #> 2) #<=> B),
        agree([-1..2, 0..2, 0..1], [X, Y, B], (X #< Y) #=> (B #/\ Y #\= 2)),
        agree([-1..2, 0..2, 0..1], [X, Y, B], #\ (X #= Y) #<= B),
        agree([-1..2, 0..2, 0..1], [X, Y, B], (X #>= Y) #\ (B #<=> (Y #= 0))),
        agree([-1..2, 0..2, 0..1], [X, Y, B], #\ (X #=< Y #/\ #\ B)),
        agree([0..1, 0..1, 0..1], [A, B, C], A #\/ B #\/ C #<=> (A #/\ B) #\ C).

% Memberships X in Range and X in_set Set reify as comparisons do
% (in_set_iff/3), alone, under every connective, beside comparisons, and
% in a clause the library compiles.
test(reified_memberships_round_trip) :-
        agree([0..1, -2..3], [B, X], B #<=> (X in 1..2)),
        agree([0..1, -2..3], [B, X], (X in {-2, 0} \/ 3) #<=> B),
        agree([0..1, -2..3], [B, X], B #=> (X in inf..0)),
        agree([0..1, -2..3], [B, X], #\ (X in_set [[-1|1]]) #\/ B),
        agree([0..1, -2..3, 0..2], [B, X, Y], (X in 0..1 #/\ X #< Y) #\ B),
        agree([-2..3], [X], #\ (X in 1..sup)),
        findall(X-B, ( X in 0..3, membership_clause(X, B), labeling([], [X, B]) ), L),
        L == [0-0, 1-1, 2-1, 3-0].

membership_clause(X, B) :- B #<=> (X in 1..2).

expect(reified_membership_errors, R,
       (   mem(G, [_ #<=> (_ in foo), _ #<=> (_ in 1..a), _ #<=> (f(_) in 1..2), #\ (_ in_set [a]),
                   _ #<=> (268435456 in 1..2), _ #\/ (_ in _)]),
           catch(( call(G) -> R = succeeds ; R = fails ), error(E, _), R = E)
       ),
       [domain_error(range, foo), type_error(integer, a), type_error(integer, f(_)),
        type_error(fdset, [a]), representation_error(max_fd_integer), instantiation_error]).

% Propagation, not only checking: a decided side fixes the other.
test(reification_propagates) :-
        X in 0..5, Y in 6..9, X #= Y #<=> B, B == 0,
        P in 0..3, Q in 0..3, C #<=> (P #< Q), C = 1, fd_dom(P, 0..2), fd_dom(Q, 1..3),
        U in 0..3, V #<=> (U #= 2), V = 1, U == 2,
        #\ W, W == 0,
        M #\/ N, M = 0, N == 1.

expect(reification_errors, R,
       (   mem(G, [foo #<=> _, _ #\/ 2, (_ #= a) #<=> _, #\ f(x), _ #=> (_ #< 1.5)]),
           catch(( call(G) -> R = succeeds ; R = fails ), error(E, _), R = E)
       ),
       [type_error(integer, foo), domain_error(boolean, 2), type_error(integer, a),
        type_error(integer, f(x)), type_error(integer, 1.5)]).

% X #\= Y between two variables as a side of a disjunction is posted with
% the formula, one item a side and one joining them (C constraints
% counted), at run time and compiled alike; the solutions, under holes in
% the domains, are generate-and-test's.  X #= Y there, whose equation the
% disjunction may tell, is still read by the front end, which unifies X
% and Y once it holds.
disjunct_ne(1, [M, N, S, T], (M #\= N) #\/ (S + 3 #=< T) #\/ (T + 2 #=< S)).
disjunct_ne(2, [X, Y, B], (X #\= Y) #\/ B).
disjunct_ne(3, [X, Y, Z], (Z #\= Y) #\/ (X #\= Y)).
disjunct_ne(4, [X, Y, Z], (X #\= Y) #\/ (Y #\= Z) #\/ (X #\= Z)).

disjunct_ne_compiled(1, [M, N, S, T]) :- (M #\= N) #\/ (S + 3 #=< T) #\/ (T + 2 #=< S).
disjunct_ne_compiled(2, [X, Y, B]) :- (X #\= Y) #\/ B.
disjunct_ne_compiled(3, [X, Y, Z]) :- (Z #\= Y) #\/ (X #\= Y).
disjunct_ne_compiled(4, [X, Y, Z]) :- (X #\= Y) #\/ (Y #\= Z) #\/ (X #\= Z).

disjunct_doms(1, [1..2, {1, 3}, 0..5, 0..5]).
disjunct_doms(2, [{0, 2, 3}, -1..2, 0..1]).
disjunct_doms(3, [{0, 2, 3}, -1..2, {-1, 2}]).
disjunct_doms(4, [{0, 2}, 0..2, {1, 2}]).

expect(disjunction_of_differences_posted, N-How-C,
       (   disjunct_ne(N, Vs, F),
           disjunct_doms(N, Ds),
           set_doms(Vs, Ds),
           fd_statistics(constraints, _),
           (   How = run, call(F)
           ;   How = compiled, disjunct_ne_compiled(N, Vs)
           ),
           fd_statistics(constraints, C)
       ),
       [1-run-4, 1-compiled-4, 2-run-2, 2-compiled-2,
        3-run-3, 3-compiled-3, 4-run-4, 4-compiled-4]).

test(disjunction_of_differences_round_trip) :-
        forall(disjunct_ne(N, Vs, F), ( disjunct_doms(N, Ds), agree(Ds, Vs, F) )),
        X in 0..3, Y in 0..3, (X #= Y) #\/ (X #> 5), X == Y,
        P in 0..3, Q in 0..3, (P #\= Q) #\/ (P #> 5) #\/ (Q #> 5), P = 1,
        fd_dom(Q, DQ), DQ == {0}\/(2..3), var(Q).

% Reified comparisons whose sides are plain, a variable or an integer,
% near the cases the front end reads apart: one variable on both sides,
% two integers, integers at the ends of the range and just past them.
% Each is posted at run time (plain(N, ...), meta-called) and through a
% clause the library compiles (compiled(N, ...)): both give B and X the
% domains the table names, written as B-X.
plain(1, X, B, B #<=> (X #= X)).
plain(2, X, B, (X #< X) #<=> B).
plain(3, X, B, (X in 0..5, B #<=> (X #= 268435455))).
plain(4, X, B, (X in 0..5, (X #=< -268435456) #<=> B)).
plain(5, X, B, (X in 0..5, B #<=> (X #> 268435456))).
plain(6, _, B, B #<=> (3 #< 4)).
plain(7, _, B, (3 #= 3) #<=> B).
plain(8, X, B, (X in 0..5, B #<=> (X #\= 268435455))).
plain(9, X, B, (X in 0..5, (-268435456 #< X) #<=> B)).
plain(10, X, B, (X in 0..5, B = 1, B #<=> (X #>= 4))).
plain(11, X, B, (X in 0..5, B #<=> (X #\= B))).
plain(12, X, B, (X in 0..5, B #<=> (X #= 268435456))).
plain(13, X, B, B #<=> (X #= -268435456)).
plain(14, X, B, (X in 0..5, (X #< 268435455) #<=> B)).
plain(15, X, B, (X in 0..5, (X #>= 3) #<=> B, B = 0)).

compiled(1, X, B) :- B #<=> (X #= X).
compiled(2, X, B) :- (X #< X) #<=> B.
compiled(3, X, B) :- X in 0..5, B #<=> (X #= 268435455).
compiled(4, X, B) :- X in 0..5, (X #=< -268435456) #<=> B.
compiled(5, X, B) :- X in 0..5, B #<=> (X #> 268435456).
compiled(6, _, B) :- B #<=> (3 #< 4).
compiled(7, _, B) :- (3 #= 3) #<=> B.
compiled(8, X, B) :- X in 0..5, B #<=> (X #\= 268435455).
compiled(9, X, B) :- X in 0..5, (-268435456 #< X) #<=> B.
compiled(10, X, B) :- X in 0..5, B = 1, B #<=> (X #>= 4).
compiled(11, X, B) :- X in 0..5, B #<=> (X #\= B).
compiled(12, X, B) :- X in 0..5, B #<=> (X #= 268435456).
compiled(13, X, B) :- B #<=> (X #= -268435456).
compiled(14, X, B) :- X in 0..5, (X #< 268435455) #<=> B.
compiled(15, X, B) :- X in 0..5, (X #>= 3) #<=> B, B = 0.

dom_of(V, D) :- ( var(V) -> fd_dom(V, D) ; D = V ).

expect(plain_sided_comparisons, N-How-DB-DX,
       (   plain(N, X0, B0, G),
           (   How = run, X = X0, B = B0, call(G)
           ;   How = compiled, compiled(N, X, B)
           ),
           dom_of(B, DB), dom_of(X, DX)
       ),
       [1-run-1-(inf..sup), 1-compiled-1-(inf..sup),
        2-run-0-(inf..sup), 2-compiled-0-(inf..sup),
        3-run-0-(0..5), 3-compiled-0-(0..5),
        4-run-0-(0..5), 4-compiled-0-(0..5),
        5-run-0-(0..5), 5-compiled-0-(0..5),
        6-run-1-(inf..sup), 6-compiled-1-(inf..sup),
        7-run-1-(inf..sup), 7-compiled-1-(inf..sup),
        8-run-1-(0..5), 8-compiled-1-(0..5),
        9-run-1-(0..5), 9-compiled-1-(0..5),
        10-run-1-(4..5), 10-compiled-1-(4..5),
        11-run-(0..1)-(0..5), 11-compiled-(0..1)-(0..5),
        12-run-0-(0..5), 12-compiled-0-(0..5),
        13-run-(0..1)-(inf..sup), 13-compiled-(0..1)-(inf..sup),
        14-run-1-(0..5), 14-compiled-1-(0..5),
        15-run-0-(0..2), 15-compiled-0-(0..2)]).

% The 0/1 variable of a reified comparison, given with a domain wider
% than 0..1 or without one, is kept to 0..1 (failing when it holds neither
% value); one that is 0/1 already is left as it is.  Posted at run time
% and through compiled clauses alike: B-X after posting, or fails.
wide(1, X, B, (B in 0..5, B #<=> (X #= 1))).
wide(2, X, B, (B in 2..5, B #<=> (X #= 1))).
wide(3, X, B, (X in 0..3, B in -3..0, (X #= 1) #<=> B)).
wide(4, X, B, (X in 0..3, B in 1..7, B #<=> (X #\= 1))).
wide(5, X, B, (X in 0..3, B in 0..1, B #<=> (X #< 2), B = 0)).

wide_compiled(1, X, B) :- B in 0..5, B #<=> (X #= 1).
wide_compiled(2, X, B) :- B in 2..5, B #<=> (X #= 1).
wide_compiled(3, X, B) :- X in 0..3, B in -3..0, (X #= 1) #<=> B.
wide_compiled(4, X, B) :- X in 0..3, B in 1..7, B #<=> (X #\= 1).
wide_compiled(5, X, B) :- X in 0..3, B in 0..1, B #<=> (X #< 2), B = 0.

expect(boolean_of_reified_comparison, N-How-R,
       (   wide(N, X0, B0, G),
           (   How = run, X = X0, B = B0, G1 = G
           ;   How = compiled, G1 = wide_compiled(N, X, B)
           ),
           (   call(G1) -> dom_of(B, DB), dom_of(X, DX), R = DB-DX ; R = fails )
       ),
       [1-run-((0..1)-(inf..sup)), 1-compiled-((0..1)-(inf..sup)),
        2-run-fails, 2-compiled-fails,
        3-run-(0-({0}\/(2..3))), 3-compiled-(0-({0}\/(2..3))),
        4-run-(1-({0}\/(2..3))), 4-compiled-(1-({0}\/(2..3))),
        5-run-(0-(2..3)), 5-compiled-(0-(2..3))]).
