% Wake-ups of one Boolean connective: N connectives Z #<=> Op(X, Y) over
% fresh 0/1 variables, then R times every X bound to 1 and every Y bound
% to 1, undone by backtracking.  Each binding wakes one connective: with
% X = 1 it decides nothing, with Y = 1 it fixes Z and is done; 2 * N * R
% wake-ups.  boolwake(none, N, R) makes the same variables and bindings
% with no connective: the null run, so that the work less the null over
% 2 * N * R is the cost of a wake-up.  Op: and, or, iff (Z #<=> (X #<=> Y)).
boolwake(Op, N, R) :-
        length(Xs, N), length(Ys, N), length(Zs, N),
        dom(Xs, 0, 1), dom(Ys, 0, 1), dom(Zs, 0, 1),
        bw_post(Op, Xs, Ys, Zs),
        (   rep(R), bw_bind(Xs), bw_bind(Ys), fail
        ;   true
        ).

bw_post(none, _, _, _).
bw_post(and, Xs, Ys, Zs) :- bw_and(Xs, Ys, Zs).
bw_post(or, Xs, Ys, Zs) :- bw_or(Xs, Ys, Zs).
bw_post(iff, Xs, Ys, Zs) :- bw_iff(Xs, Ys, Zs).

bw_and([], [], []).
bw_and([X|Xs], [Y|Ys], [Z|Zs]) :- Z #<=> (X #/\ Y), bw_and(Xs, Ys, Zs).

bw_or([], [], []).
bw_or([X|Xs], [Y|Ys], [Z|Zs]) :- Z #<=> (X #\/ Y), bw_or(Xs, Ys, Zs).

bw_iff([], [], []).
bw_iff([X|Xs], [Y|Ys], [Z|Zs]) :- Z #<=> (X #<=> Y), bw_iff(Xs, Ys, Zs).

bw_bind([]).
bw_bind([X|Xs]) :- X = 1, bw_bind(Xs).
