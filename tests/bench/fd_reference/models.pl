% The eight finite-domain programs whose counts are compared with a
% reference count (docs/performance.md, "The reference programs"):
% queens_all, queens_ff, sendmore, magic4, sudoku, knap_bb, knap_native
% and mseries.  tools/bench_engine.py (section reference) runs each as a
% work file (this file and a main/0 that runs the program some times) and
% a null file (this file and an empty main/0), both whole under
% tools/profile-insns; the program's figure is the difference.  The models
% are kept exactly as the reference counts were made on them.
:- use_module(library(clpfd)).
lab_leftmost(L) :- labeling([leftmost], L).
lab_ff(L) :- labeling([ff], L).
knap_native(V, Xs) :- knap_model(Xs, V, 0), labeling([maximize(V)], Xs).
% ---- the models ----
alldiff([]).
alldiff([X|Xs]) :- outof(X, Xs), alldiff(Xs).
outof(_, []).
outof(X, [Y|Ys]) :- X #\= Y, outof(X, Ys).

sumexpr([X], X) :- !.
sumexpr([X|Xs], X+E) :- sumexpr(Xs, E).

rep(N) :- rep1(1, N).
rep1(I, N) :- I =< N.
rep1(I, N) :- I < N, I1 is I+1, rep1(I1, N).

% N-queens, pairwise constraints
queens(N, Qs) :- length(Qs, N), domain(Qs, 1, N), qsafe(Qs).
qsafe([]).
qsafe([Q|Qs]) :- noatt(Q, Qs, 1), qsafe(Qs).
noatt(_, [], _).
noatt(Q, [Q1|Qs], D) :- Q #\= Q1, Q #\= Q1 + D, Q #\= Q1 - D, D1 is D+1, noatt(Q, Qs, D1).
queens_all(N, C) :- findall(x, (queens(N, Qs), lab_leftmost(Qs)), L), length(L, C).
queens_ff(N, Qs) :- queens(N, Qs), lab_ff(Qs), !.

% SEND+MORE=MONEY
sendmore([S,E,N,D,M,O,R,Y]) :-
    Vs = [S,E,N,D,M,O,R,Y], domain(Vs, 0, 9), S #> 0, M #> 0, alldiff(Vs),
    1000*S + 100*E + 10*N + D + 1000*M + 100*O + 10*R + E #= 10000*M + 1000*O + 100*N + 10*E + Y,
    lab_leftmost(Vs).

% magic square 4x4 (sum 34), symmetry broken (880 solutions in all)
magic4(Sq) :-
    Sq = [A,B,C,D, E,F,G,H, I,J,K,L, M,N,O,P],
    domain(Sq, 1, 16), alldiff(Sq),
    A+B+C+D #= 34, E+F+G+H #= 34, I+J+K+L #= 34, M+N+O+P #= 34,
    A+E+I+M #= 34, B+F+J+N #= 34, C+G+K+O #= 34, D+H+L+P #= 34,
    A+F+K+P #= 34, D+G+J+M #= 34,
    A #< D, A #< M, A #< P, D #< M,
    lab_leftmost(Sq).

% sudoku, pairwise constraints, first-fail labeling, all solutions
sudoku(Rows) :-
    append_all(Rows, Vs), domain(Vs, 1, 9),
    rows_diff(Rows), transpose9(Rows, Cols), rows_diff(Cols), boxes(Rows),
    lab_ff(Vs).
append_all([], []).
append_all([R|Rs], Vs) :- append_all(Rs, V0), app(R, V0, Vs).
app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).
rows_diff([]).
rows_diff([R|Rs]) :- alldiff(R), rows_diff(Rs).
transpose9([[]|_], []) :- !.
transpose9(Rows, [Col|Cols]) :- heads(Rows, Col, Rest), transpose9(Rest, Cols).
heads([], [], []).
heads([[H|T]|Rs], [H|Hs], [T|Ts]) :- heads(Rs, Hs, Ts).
boxes([]).
boxes([A,B,C|Rs]) :- boxes3(A, B, C), boxes(Rs).
boxes3([], [], []).
boxes3([A1,A2,A3|As], [B1,B2,B3|Bs], [C1,C2,C3|Cs]) :- alldiff([A1,A2,A3,B1,B2,B3,C1,C2,C3]), boxes3(As, Bs, Cs).
escargot([[1,_,_,_,_,7,_,9,_],
          [_,3,_,_,2,_,_,_,8],
          [_,_,9,6,_,_,5,_,_],
          [_,_,5,3,_,_,9,_,_],
          [_,1,_,_,8,_,_,_,2],
          [6,_,_,_,_,4,_,_,_],
          [3,_,_,_,_,_,_,1,_],
          [_,4,_,_,_,_,_,_,7],
          [_,_,7,_,_,_,3,_,_]]).
sudoku_all(C, S) :- findall(R, (escargot(R), sudoku(R)), L), length(L, C), L = [S|_].

% knapsack: 8 item kinds, 0..4 of each, capacity 60; maximise the value
knap_model(Xs, V, Lb) :-
    Xs = [X1,X2,X3,X4,X5,X6,X7,X8], domain(Xs, 0, 4),
    12*X1 + 7*X2 + 11*X3 + 8*X4 + 9*X5 + 6*X6 + 13*X7 + 5*X8 #=< 60,
    V #= 24*X1 + 13*X2 + 23*X3 + 15*X4 + 16*X5 + 10*X6 + 27*X7 + 8*X8,
    V #>= Lb.
% restart branch and bound written in Prolog: find a solution with V >= Lb,
% then ask for one with V >= V+1, until there is none
knap_bb(Best, Xs) :- bb(0, none, Best-Xs).
bb(Lb, Inc, Res) :-
    (   knap_once(Lb, V, Xs) -> Lb1 is V + 1, bb(Lb1, V-Xs, Res)
    ;   Res = Inc ).
knap_once(Lb, V, Xs) :- knap_model(Xs, V, Lb), lab_leftmost(Xs), !.

% magic series of length N: S_i = number of occurrences of i in S (reified)
mseries(N, S) :-
    length(S, N), N1 is N - 1, domain(S, 0, N1),
    mcount(S, 0, S),
    sumexpr(S, E), E #= N,
    wsum(S, 0, W), W #= N,
    lab_leftmost(S).
mcount([], _, _).
mcount([Si|Ss], I, S) :- bools(S, I, Bs), sumexpr(Bs, E), Si #= E, I1 is I + 1, mcount(Ss, I1, S).
bools([], _, []).
bools([X|Xs], I, [B|Bs]) :- domain([B], 0, 1), (X #= I) #<=> B, bools(Xs, I, Bs).
wsum([X], I, I*X) :- !.
wsum([X|Xs], I, I*X+E) :- I1 is I + 1, wsum(Xs, I1, E).
mseries_all(N, C, S) :- findall(S0, mseries(N, S0), L), length(L, C), L = [S|_].

