% Constraints whose arguments share a variable (library(clpfd)): each is
% posted with a variable repeated, or its variables unified after
% posting, and its solutions are compared with generate-and-test over the
% domains, searched by labeling/2 and by binding one variable at a time
% in either order, with each variable fixed before posting too.

:- use_module(library(clpfd)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

nth(1, [X|_], X) :- !.
nth(N, [_|Xs], X) :- N1 is N - 1, nth(N1, Xs, X).

rev([], R, R).
rev([X|Xs], R0, R) :- rev(Xs, [X|R0], R).

% lab(+Vars): every assignment of Vars, bound one by one, left to right;
% a variable already bound meanwhile is kept.
lab([]).
lab([X|Xs]) :-
        (   integer(X) -> true
        ;   fd_set(X, S), fdset_to_list(S, Vs), mem(X, Vs)
        ),
        lab(Xs).

set_doms([], []).
set_doms([X|Xs], [D|Ds]) :- X in D, set_doms(Xs, Ds).

% brute(+Vars, +Doms, +Check, -Sols): the assignments of Vars within Doms
% for which the plain goal Check holds.
brute(Vars, Doms, Check, Sols) :-
        copy_term(Vars-Check, V-C),
        findall(V, ( set_doms(V, Doms), lab(V), once(C) ), S0),
        msort(S0, Sols).

% agree(+Vars, +Doms, +Constraint, +Check): the solutions of Constraint
% posted and searched are those of Check, in every search tried.
agree(Vars, Doms, Constraint, Check) :-
        brute(Vars, Doms, Check, Expected),
        length(Vars, N),
        findall(How, ( mem(How, [labeling, forward, backward]) ; between1(N, How) ), Hows),
        forall(mem(How, Hows),
               (   copy_term(Vars-Constraint, V-G),
                   findall(V, ( set_doms(V, Doms), search(How, V, G) ), S0),
                   msort(S0, S),
                   (   S == Expected -> true
                   ;   writeq(Constraint/How-S), nl, write('   expected '), writeq(Expected), nl, fail
                   )
               )).

between1(N, I) :- N >= 1, b1(1, N, I).
b1(L, _, L).
b1(L, H, I) :- L < H, L1 is L + 1, b1(L1, H, I).

search(labeling, V, G) :- call(G), labeling([], V).
search(forward, V, G) :- call(G), lab(V).
search(backward, V, G) :- call(G), rev(V, [], R), lab(R).
search(I, V, G) :- integer(I), nth(I, V, X), lab([X]), call(G), lab(V).

% ---- The faults first found ----

test(reified_linear_with_a_variable_on_both_sides) :-
        X in -1..1, Y in -1..1,
        \+ ( 1 #<=> (Y + X #= Y), X = 1 ),
        findall([B, P, Q], ( P in -1..1, Q in -1..1, B #<=> (Q + P #= Q), labeling([], [B, P, Q]) ), L),
        length(L, 9),
        \+ mem([1, -1, 0], L), \+ mem([1, 1, 0], L).

test(table_with_a_repeated_variable) :-
        \+ ( table([[M, M]], [[1, 5], [5, 4]]), M = 5 ),
        findall(K, ( table([[K, K]], [[1, 5], [3, 3], [5, 4], [6, 6]]), labeling([], [K]) ), [3, 6]).

test(first_found_combinations) :-
        agree([X, Y, Z], [-2..2, -2..2, -1..1], (3*Z #< abs(X)) #=> #\ (Y #< Y + 0),
              ( 3*Z < abs(X) -> \+ Y < Y + 0 ; true )),
        agree([X], [-1..4], element(X, [3, X, X], X),
              ( nth_el(X, [3, X, X], E), E =:= X )).

nth_el(I, L, E) :- I >= 1, length(L, N), I =< N, nth(I, L, E).

% ---- A variable repeated at posting, by family ----

% case(Vars, Doms, Constraint, Check).
case(lin_eq,       [X, Y],    [-2..2, -3..3],        X + X #= Y + X - Y,          X + X =:= Y + X - Y).
case(lin_eq3,      [X, Y, Z], [-2..2, -2..2, 0..2],  X + Y + X #= Z + Y,          X + Y + X =:= Z + Y).
case(lin_le,       [X, Y],    [-2..2, -2..2],        2*X + Y #=< X - Y + 1,       2*X + Y =< X - Y + 1).
case(lin_lt_self,  [X, Y],    [-2..2, -2..2],        X + Y #< Y + X + 1,          X + Y < Y + X + 1).
case(lin_ne,       [X, Y],    [-2..2, -2..2],        2*X - X #\= Y,               2*X - X =\= Y).
case(lin_ne3,      [X, Y, Z], [-1..1, -1..1, -1..1], X + Y + Z #\= X - Y,         X + Y + Z =\= X - Y).
case(reif_eq,      [B, X, Y], [0..1, -1..1, -1..1],  B #<=> (Y + X #= Y),         iff(B, Y + X =:= Y)).
case(reif_eq2,     [B, X, Y], [0..1, -2..2, -2..2],  B #<=> (X + Y #= 2*X),       iff(B, X + Y =:= 2*X)).
case(reif_le,      [B, X, Y], [0..1, -2..2, -2..2],  B #<=> (X + Y #=< X),        iff(B, X + Y =< X)).
case(reif_lt,      [B, X, Y], [0..1, -2..2, -2..2],  B #<=> (X - Y #< X + Y),     iff(B, X - Y < X + Y)).
case(reif_ne,      [B, X, Y], [0..1, -2..2, -2..2],  B #<=> (X + Y #\= Y),        iff(B, X + Y =\= Y)).
case(reif_self,    [B, X],    [0..1, -2..2],         B #<=> (X #= X),             iff(B, X =:= X)).
case(reif_xx,      [B, X],    [0..1, -2..2],         B #<=> (X #< X),             iff(B, X < X)).
case(reif_b_in,    [B, X],    [0..1, -1..2],         B #<=> (X + B #= 2),         iff(B, X + B =:= 2)).
case(impl,         [X, Y],    [-2..2, -2..2],        (X #= Y) #=> (X + Y #= 2*X + 1), ( X =:= Y -> X + Y =:= 2*X + 1 ; true )).
case(impl2,        [X, Y],    [-2..2, -2..2],        (X + Y #> X) #=> (Y - X #= Y),   ( X + Y > X -> Y - X =:= Y ; true )).
case(disj,         [X, Y],    [-2..2, -2..2],        (X #< X) #\/ (Y #= X + Y),   ( X < X ; Y =:= X + Y )).
case(disj2,        [X, Y],    [-2..2, -2..2],        (X + Y #= X) #\/ (Y + X #= Y), ( X + Y =:= X ; Y + X =:= Y )).
case(neg,          [X, Y],    [-2..2, -2..2],        #\ (X - X #= Y),             \+ X - X =:= Y).
case(xor,          [X, Y],    [-2..2, -2..2],        (X + Y #= Y) #\ (Y #= Y + X), ( X + Y =:= Y -> \+ Y =:= Y + X ; Y =:= Y + X )).
case(conj,         [X, Y],    [-2..2, -2..2],        (X + Y #>= X) #/\ (Y #\= X - Y), ( X + Y >= X, Y =\= X - Y )).
case(square,       [X, Y],    [-3..3, -1..9],        X*X #= Y,                    X*X =:= Y).
case(square_self,  [X],       [-3..3],               X*X #= X,                    X*X =:= X).
case(prod_self,    [X, Y],    [-3..3, -3..3],        X*Y #= X,                    X*Y =:= X).
case(prod_self2,   [X, Y],    [-3..3, -3..3],        X*Y #= Y + X,                X*Y =:= Y + X).
case(prod_reif,    [B, X, Y], [0..1, -2..2, -2..2],  B #<=> (X*Y #= X),           iff(B, X*Y =:= X)).
case(abs_self,     [X],       [-3..3],               abs(X) #= X,                 abs(X) =:= X).
case(abs_neg,      [X],       [-3..3],               abs(X) #= -X,                abs(X) =:= -X).
case(abs_sum,      [X, Y],    [-3..3, -3..3],        abs(X + Y) #= X,             abs(X + Y) =:= X).
case(min_self,     [X, Y],    [-2..2, -2..2],        min(X, Y) #= X,              min(X, Y) =:= X).
case(min_xx,       [X, Y],    [-2..2, -2..2],        min(X, X) #= Y,              min(X, X) =:= Y).
case(max_self,     [X, Y],    [-2..2, -2..2],        max(X, Y) #= Y + 1,          max(X, Y) =:= Y + 1).
case(max_sum,      [X, Y],    [-2..2, -2..2],        max(X, Y) #= X + Y,          max(X, Y) =:= X + Y).
case(mod_self,     [X, Y],    [-3..3, 1..3],         X mod Y #= X,                X mod Y =:= X).
case(mod_xx,       [X],       [1..4],                X mod X #= 0,                X mod X =:= 0).
case(rem_self,     [X, Y],    [-3..3, 1..3],         X rem Y #= X,                X rem Y =:= X).
case(div_self,     [X, Y],    [-4..4, 1..3],         X // Y #= X,                 X // Y =:= X).
case(div_xx,       [X],       [1..3],                X // X #= 1,                 X // X =:= 1).
case(element_idx,  [X],       [-1..4],               element(X, [3, X, X], X),    el(X, [3, X, X], X)).
case(element_iv,   [I, V],    [0..4, 0..4],          element(I, [1, I, 2, V], V), el(I, [1, I, 2, V], V)).
case(element_val,  [I, X],    [1..3, 0..3],          element(I, [X, 2, X], X),    el(I, [X, 2, X], X)).
case(element_rep,  [I, X, V], [1..3, 0..2, 0..2],    element(I, [X, V, X], V),    el(I, [X, V, X], V)).
case(table_mm,     [M],       [0..6],                table([[M, M]], [[1, 5], [5, 4], [3, 3]]), mem([M, M], [[1, 5], [5, 4], [3, 3]])).
case(table_mxm,    [M, X],    [0..6, 0..6],          table([[M, X, M]], [[1, 2, 1], [2, 2, 3], [3, 4, 3], [4, 1, 5]]),
                                                     mem([M, X, M], [[1, 2, 1], [2, 2, 3], [3, 4, 3], [4, 1, 5]])).
case(table_rows,   [M, X],    [0..4, 0..4],          table([[M, X], [X, M]], [[1, 2], [2, 1], [3, 3], [4, 0]]),
                                                     ( mem([M, X], [[1, 2], [2, 1], [3, 3], [4, 0]]), mem([X, M], [[1, 2], [2, 1], [3, 3], [4, 0]]) )).
case(table_range,  [M],       [0..6],                table([[M, M]], [[1..3, 2..5], [4, 0..6]]),
                                                     ( M >= 2, M =< 3 ; M =:= 4 )).
case(relation_xx,  [X],       [0..4],                relation(X, [1-2, 2-(2..3), 3-{1, 3}, 4-{0}], X), mem(X, [2, 3])).
case(case_xx,      [X, Y],    [0..3, 0..3],          case(f(A, B, C), [f(X, Y, X)], [node(0, A, [(0..1)-1, 2-2]), node(1, B, [(0..3)-3]), node(2, B, [2-3]), node(3, C, [1..2])]),
                                                     ( X =< 1, ( X >= 1 ) ; X =:= 2, Y =:= 2 )).
case(sum_rep,      [X, Y],    [-2..2, -2..2],        sum([X, Y, X], #=, Y),       X + Y + X =:= Y).
case(sum_le,       [X, Y],    [-2..2, -2..2],        sum([X, Y, X], #=<, 1),      X + Y + X =< 1).
case(sum_ne,       [X, Y],    [-1..1, -1..1],        sum([X, Y, X], #\=, Y),      X + Y + X =\= Y).
case(scalar_rep,   [X, Y],    [-2..2, -2..2],        scalar_product([1, -1, 2], [X, X, Y], #=<, Y), X - X + 2*Y =< Y).
case(scalar_val,   [X, Y],    [-2..2, -2..2],        scalar_product([1, 2], [X, Y], #=, X), X + 2*Y =:= X).
case(scalar_gt,    [X, Y],    [-2..2, -2..2],        scalar_product([3, 1, -2], [X, Y, X], #>, Y), 3*X + Y - 2*X > Y).
case(gcc_count,    [X, Y],    [1..2, 0..3],          global_cardinality([X, Y, X], [1-Y, 2-1]), gcc_ok([X, Y, X], [1-Y, 2-1])).
case(gcc_rep,      [X, C],    [1..3, 0..3],          global_cardinality([X, X], [1-C, 2-C, 3-0]), gcc_ok([X, X], [1-C, 2-C, 3-0])).
case(nvalue_rep,   [N, X],    [0..3, 1..3],          nvalue(N, [X, N, X]),        nvalue_ok(N, [X, N, X])).
case(in_set_iff,   [B, X],    [0..1, 0..3],          B #<=> (X #= B + 1),         iff(B, X =:= B + 1)).
case(le_iff_rep,   [B, X],    [0..1, -1..2],         B #<=> (X #=< B),            iff(B, X =< B)).
case(alldiff_rep,  [X, Y],    [0..2, 0..2],          all_different([X, Y, X]),    fail).
case(alldist_rep,  [X, Y],    [0..2, 0..2],          all_distinct([X, Y, X]),     fail).
case(lex_rev,      [X, Y],    [0..2, 0..2],          lex_chain([[X, Y], [Y, X]]), lex_le([X, Y], [Y, X])).
case(lex_rev_lt,   [X, Y],    [0..2, 0..2],          lex_chain([[X, Y], [Y, X]], [op(#<)]), lex_lt([X, Y], [Y, X])).
case(lex_same,     [X, Y],    [0..2, 0..2],          lex_chain([[X, X], [Y, X]]), lex_le([X, X], [Y, X])).
case(case_rows_share, [X, Y], [{2, 4, 6}, -3..2],   case(f(A, B), [f(Y, X), f(X, Y)], [node(0, B, [(-2)-2, (2..5)-1]), node(1, A, [-1, 2]), node(2, A, [0..4])]),
                                                     ( dag2(Y, X), dag2(X, Y) )).
case(case_rows_opts, [X],     [0..1],                case(f(T), [f(X), f(X)], [node(0, T, [(-3)..(-1), 1, 4..5])], [prune(max(T)), on(min(T))]),
                                                     X =:= 1).
case(element_iy,   [X],       [0..2],                element(X, [0, 1], X),       el(X, [0, 1], X)).
case(element_iy2,  [X],       [-1..4],               element(X, [2, 5, 1, 4], X), el(X, [2, 5, 1, 4], X)).
case(element_iyl,  [X, Y],    [0..3, 0..3],          element(X, [0, Y, X], X),    el(X, [0, Y, X], X)).

% dag2(A, B): f(A, B) is accepted by the graph of the case_rows cases.
dag2(A, B) :- ( B =:= -2 -> A >= 0, A =< 4 ; B >= 2, B =< 5, ( A =:= -1 ; A =:= 2 ) ).

gcc_ok(Xs, Pairs) :-
        forall(mem(V-C, Pairs), ( count(Xs, V, K), K =:= C )),
        forall(mem(X, Xs), ( mem(V-_, Pairs), V =:= X )).

count([], _, 0).
count([X|Xs], V, C) :- count(Xs, V, C0), ( X =:= V -> C is C0 + 1 ; C = C0 ).

nvalue_ok(N, Xs) :- msort(Xs, S), dedup(S, D), length(D, N).

dedup([], []).
dedup([X], [X]) :- !.
dedup([X, Y|Zs], D) :- ( X == Y -> dedup([Y|Zs], D) ; D = [X|D1], dedup([Y|Zs], D1) ).

iff(B, G) :- ( call(G) -> B =:= 1 ; B =:= 0 ).

el(I, L, V) :- nth_el(I, L, E), E =:= V.

lex_le([], []).
lex_le([X|Xs], [Y|Ys]) :- ( X < Y -> true ; X =:= Y, lex_le(Xs, Ys) ).

lex_lt([X|Xs], [Y|Ys]) :- ( X < Y -> true ; X =:= Y, lex_lt(Xs, Ys) ).

test(repeated_variable_by_family) :-
        findall(Name, ( case(Name, Vars, Doms, C, Check), \+ agree(Vars, Doms, C, Check) ), Failed),
        (   Failed == [] -> true ; write(failed(Failed)), nl, fail ).

% Two rows of case/3 sharing a variable: the rows' caches follow their
% variables through the daemons, so a row must hear of a pruning that the
% other row's evaluation made; a second search on the same posting found
% X = 4 too, as the first one left row 0 believing X had three values.
test(case_rows_sharing_a_variable_searched_twice) :-
        X in {2, 4, 6}, Y in -3..2,
        case(f(A, B), [f(Y, X), f(X, Y)], [node(0, B, [(-2)-2, (2..5)-1]), node(1, A, [-1, 2]), node(2, A, [0..4])]),
        findall(X, labeling([], [X]), L1),
        findall(X, labeling([], [X]), L2),
        L1 == [2], L2 == [2].

% ---- Variables unified after posting ----

% unified(Name, Vars, Doms, Constraint, Unify, Check): Constraint posted
% over distinct variables, Unify then makes two of them one.
unified(lin_eq,    [X, Y, Z], [-2..2, -2..2, -2..2], X + Y #= Z + 1, Z = Y,        X + Y =:= Y + 1).
unified(lin_le,    [X, Y, Z], [-2..2, -2..2, -2..2], X + 2*Y #=< Z,  Z = Y,        X + 2*Y =< Y).
unified(lin_ne,    [X, Y, Z], [-1..1, -1..1, -1..1], X + Y - Z #\= 1, Z = Y,       X + Y - Y =\= 1).
unified(diff_ne,   [Y, Z],    [0..3, 0..3],          Y #\= Z - 2,    Z = Y,        Y =\= Y - 2).
unified(diff_ne_w, [Y, Z, W], [0..3, 0..3, 0..3],    Y #\= Z,        Z = W,        Y =\= W).
unified(reif_eq,   [B, X, Y], [0..1, -1..1, -1..1],  B #<=> (X #= Y), Y = X,       iff(B, X =:= X)).
unified(prod,      [X, Y, Z], [-2..2, -2..2, -4..4], X*Y #= Z,       Z = X,        X*Y =:= X).
unified(element,   [I, X, V], [1..3, 0..3, 0..3],    element(I, [X, 2, V], V), X = V, el(I, [V, 2, V], V)).
unified(case_rows, [X, Y, Z], [-3..2, -3..2, -3..2], case(f(A, B), [f(X, Y), f(Y, Z)], [node(0, B, [(-2)-2, (2..5)-1]), node(1, A, [-1, 2]), node(2, A, [0..4])]), Z = X,
                                                     ( dag2(X, Y), dag2(Y, X) )).
unified(element_iy_late, [I, Y, A], [1..3, 1..3, 0..5], element(I, [3, A, 2], Y), ( I = Y, A = 5 ), el(I, [3, 5, 2], I)).
unified(element_iy, [I, Y],   [0..4, 0..4],          element(I, [0, 1, 4, 2], Y), I = Y, el(I, [0, 1, 4, 2], I)).
unified(element_iy2, [I, Y, A], [0..3, 0..3, 0..3],  element(I, [A, 3, 1], Y), Y = I, el(I, [A, 3, 1], I)).
unified(alldiff,   [X, Y, Z], [0..2, 0..2, 0..2],    all_different([X, Y, Z]), Z = X, fail).
unified(alldist,   [X, Y, Z], [0..2, 0..2, 0..2],    all_distinct([X, Y, Z]), Z = X,  fail).
unified(table,     [X, Y],    [0..6, 0..6],          table([[X, Y]], [[1, 5], [5, 5], [3, 3]]), Y = X, mem([X, X], [[1, 5], [5, 5], [3, 3]])).

test(variables_unified_after_posting) :-
        findall(Name, ( unified(Name, Vars, Doms, C, U, Check), \+ agree(Vars, Doms, ( C, U ), ( U, Check )) ), Failed),
        (   Failed == [] -> true ; write(failed(Failed)), nl, fail ).

% ---- Random formulas over few variables, each used several times ----

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, N, V, S) :- next(S0, S), V is (S >> 8) mod N.

% rexpr(+S0, +Depth, +Vars, -E, -S): a random expression over Vars.
rexpr(S0, D, Vars, E, S) :-
        pick(S0, 8, K, S1),
        (   ( D =:= 0 ; K < 3 ) -> pick(S1, 2, L, S2),
            (   L =:= 0 -> pick(S2, 5, C, S), E is C - 2
            ;   length(Vars, N), pick(S2, N, I, S), I1 is I + 1, nth(I1, Vars, E)
            )
        ;   D1 is D - 1,
            rexpr(S1, D1, Vars, A, S2),
            rexpr(S2, D1, Vars, B, S3),
            pick(S3, 7, Op, S),
            nth_op(Op, A, B, E)
        ).

nth_op(0, A, B, A + B).
nth_op(1, A, B, A - B).
nth_op(2, A, B, A * B).
nth_op(3, A, _, abs(A)).
nth_op(4, A, B, min(A, B)).
nth_op(5, A, B, max(A, B)).
nth_op(6, A, B, A + 2 * B).

rcomp(S0, Vars, C, S) :-
        rexpr(S0, 2, Vars, L, S1),
        rexpr(S1, 2, Vars, R, S2),
        pick(S2, 6, K, S),
        nth_rel(K, L, R, C).

nth_rel(0, L, R, L #= R).
nth_rel(1, L, R, L #\= R).
nth_rel(2, L, R, L #< R).
nth_rel(3, L, R, L #=< R).
nth_rel(4, L, R, L #> R).
nth_rel(5, L, R, L #>= R).

% rformula(+S0, +B, +Vars, -F, -S): a comparison, alone or under a
% connective with another one or with the 0/1 variable B.
rformula(S0, B, Vars, F, S) :-
        rcomp(S0, Vars, C1, S1),
        rcomp(S1, Vars, C2, S2),
        pick(S2, 6, K, S),
        nth_form(K, B, C1, C2, F).

nth_form(0, _, C, _, C).
nth_form(1, B, C, _, B #<=> C).
nth_form(2, _, C1, C2, C1 #=> C2).
nth_form(3, _, C1, C2, C1 #\/ C2).
nth_form(4, _, C1, C2, C1 #\ C2).
nth_form(5, _, C, _, #\ C).

feval(L #= R) :- L =:= R.
feval(L #\= R) :- L =\= R.
feval(L #< R) :- L < R.
feval(L #=< R) :- L =< R.
feval(L #> R) :- L > R.
feval(L #>= R) :- L >= R.
feval(B #<=> P) :- ( feval(P) -> B =:= 1 ; B =:= 0 ).
feval(P #=> Q) :- ( feval(P) -> feval(Q) ; true ).
feval(P #\/ Q) :- ( feval(P) -> true ; feval(Q) ).
feval(P #\ Q) :- ( feval(P) -> \+ feval(Q) ; feval(Q) ).
feval(#\ P) :- \+ feval(P).

random_formulas(_, 0, []) :- !.
random_formulas(S0, K, [F-Bad|Fs]) :-
        Vars = [X, Y],
        rformula(S0, B, Vars, F0, S1),
        F = f([B, X, Y], F0),
        (   agree([B, X, Y], [0..1, -2..2, -1..2], F0, feval(F0)) -> Bad = no ; Bad = yes ),
        K1 is K - 1,
        random_formulas(S1, K1, Fs).

test(random_formulas_with_repeated_variables) :-
        random_formulas(20260214, 60, Fs),
        findall(F, mem(F-yes, Fs), Bad),
        (   Bad == [] -> true ; writeq(Bad), nl, fail ).

% ---- Two variables of one constraint unified ----

% unified(Name, Goal): Goal posts a constraint on two variables (or
% more), then unifies them.  A disequality or strict comparison between
% one variable and itself fails at the unification, with no labeling
% after it, even where the domains are unbounded or wide (a bounds
% propagator would narrow them one step per run); a relation that one
% variable can satisfy stays.
unified(not_equal, (X #\= Y, Y = X)).
unified(not_equal_other_binding, (X #\= Y, X = Y)).
unified(not_equal_finite, (X in 1..5, Y in 1..5, X #\= Y, Y = X)).
unified(less, (X #< Y, X = Y)).
unified(less_wide, (X in 0..100000000, X #< Y, X = Y)).
unified(greater, (X #> Y, X = Y)).
unified(at_most, (X #=< Y, X = Y)).
unified(at_least, (X #>= Y, X = Y)).
unified(at_most_less_one, (X #=< Y - 1, X = Y)).
unified(not_equal_offset, (X #\= Y + 3, X = Y)).
unified(less_offset, (X #< Y + 3, X = Y)).
unified(equal_offset, (X #= Y + 3, X = Y)).
unified(not_equal_scaled, (2*X #\= 2*Y, X = Y)).
unified(less_scaled, (2*X #< 2*Y, X = Y)).
unified(at_most_scaled, (2*X #=< 2*Y, X = Y)).
unified(not_equal_three_unified_in_turn, (X + Y #\= 2*Z, X = Z, Y = Z)).
unified(sum_not_equal, (sum([X, Y], #\=, Z), X = Y, Z = 0, X in -5..5)).
unified(all_different, (all_different([X, Y, Z]), Z = X)).
unified(all_distinct, (all_distinct([X, Y, Z]), Y = Z)).
unified(all_different_bounds, (all_different([X, Y], [consistency(bound)]), X = Y)).
unified(all_different_apart, (all_different([X, Y, _]), X = 1, Y = 2)).

expect(unified_sides, N-O,
       ( unified(N, G), ( call(G) -> O = true ; O = false ) ),
       [not_equal-false, not_equal_other_binding-false, not_equal_finite-false, less-false, less_wide-false,
        greater-false, at_most-true, at_least-true, at_most_less_one-false, not_equal_offset-true,
        less_offset-true, equal_offset-false, not_equal_scaled-false, less_scaled-false, at_most_scaled-true,
        not_equal_three_unified_in_turn-false, sum_not_equal-true, all_different-false, all_distinct-false,
        all_different_bounds-false, all_different_apart-true]).

% A nonlinear part written more than once in one constraint is one
% auxiliary variable, so the copies cancel or add up as the same value.
% Read as three auxiliaries, the first one's bounds were raised a step of
% three at a time towards the integers' end: posting ran for minutes.
% The counts are those of generate-and-test over the finite domains.
repeated_part(abs_cancels_unbounded, [W], (2*(-3 - abs(W)) #> abs(W)*(-3) + abs(W))).
repeated_part(abs_difference, [W], (abs(W) - abs(W) #= 1)).
repeated_part(product_doubled, [X, Y], (X in 0..5, Y in 0..5, X*Y + X*Y #= 6)).
repeated_part(product_against_itself, [X, Y], (X in -3..3, Y in -3..3, X*Y #=< 2*(X*Y) - 4)).
repeated_part(max_on_both_sides, [X, Y], (X in 0..4, Y in 0..4, max(X, Y) #\= max(X, Y))).
repeated_part(quotient_in_both_sides, [X, Y], (X in 0..9, Y in 1..3, X // Y + 1 #= 2 * (X // Y) - 1)).
repeated_part(reified_abs, [B, W], (W in -3..3, B #<=> (abs(W) #= abs(W) + 1))).
repeated_part(huge_rhs_with_product, [X, Y], (X in 0..10, Y in 0..10, X*Y #=< 100000000000000000000 + 2*(X*Y))).

expect(repeated_parts, N-Count,
       (   repeated_part(N, Vs, G),
           findall(Vs, ( call(G), labeling([], Vs) ), Sols),
           length(Sols, Count)
       ),
       [abs_cancels_unbounded-0, abs_difference-0, product_doubled-2, product_against_itself-8,
        max_on_both_sides-0, quotient_in_both_sides-6, reified_abs-7, huge_rhs_with_product-121]).
