% List and domain helpers of the solver's test files (the runtime has no
% member/2, between/3 or nth1/3 of its own in a test file).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

in_list(X, [Y|Ys]) :- ( X =:= Y -> true ; in_list(X, Ys) ).

count_up(L, H, L) :- L =< H.
count_up(L, H, X) :- L < H, L1 is L + 1, count_up(L1, H, X).

values(L, H, Vs) :- findall(V, count_up(L, H, V), Vs).

nth(1, [X|_], X) :- !.
nth(N, [_|Xs], X) :- N > 1, N1 is N - 1, nth(N1, Xs, X).

prefix(0, _, []) :- !.
prefix(N, [X|Xs], [X|Ys]) :- N1 is N - 1, prefix(N1, Xs, Ys).

last_of([X], X) :- !.
last_of([_|Xs], X) :- last_of(Xs, X).

append_([], L, L).
append_([X|Xs], L, [X|R]) :- append_(Xs, L, R).

rev(Xs, Ys) :- rev(Xs, [], Ys).
rev([], Ys, Ys).
rev([X|Xs], Acc, Ys) :- rev(Xs, [X|Acc], Ys).

% dom(?X, -D): X's domain as fd_dom/2 gives it, or the integer X.
dom(X, D) :- ( integer(X) -> D = X ; fd_dom(X, D) ).
doms([], []).
doms([X|Xs], [D|Ds]) :- dom(X, D), doms(Xs, Ds).

% vals(+Xs, -Ds): the domains as ascending lists of values.
vals([], []).
vals([X|Xs], [D|Ds]) :-
        (   integer(X) -> D = [X] ; fd_set(X, S), fdset_to_list(S, D) ),
        vals(Xs, Ds).

% ins(+Xs, +Ranges): each X in its range.
ins([], []).
ins([X|Xs], [R|Rs]) :- X in R, ins(Xs, Rs).
