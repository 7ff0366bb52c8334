% What the user-style programs share in both systems (README.md): the
% work file's repetition and the counting search of the check files.

rep(N) :- rep1(1, N).
rep1(I, N) :- I =< N.
rep1(I, N) :- I < N, I1 is I + 1, rep1(I1, N).

last_of([X], X) :- !.
last_of([_|Xs], X) :- last_of(Xs, X).

% count_lab(+Vs): leftmost labeling as both systems' own labeling makes
% its choices (X = Min, else X #\= Min and the leftmost unbound variable
% again), written out so that it counts the tries (X = Min) and the
% failed ones.  The same counts in both systems mean that propagation
% left the same domains at every node of the same search tree.
count_lab([]).
count_lab([X|Xs]) :-
        (   integer(X) -> count_lab(Xs)
        ;   fd_min(X, V),
            bump(tries),
            (   X = V
            ;   bump(fails), X #\= V
            ),
            count_lab([X|Xs])
        ).

bump(K) :- counter_get(K, V), V1 is V + 1, counter_set(K, V1).

% check(+Goal, +Answer): runs Goal once with the counting search and
% prints Answer and the counts.
check(Goal, Answer) :-
        counter_set(tries, 0), counter_set(fails, 0),
        (   call(Goal) -> true ; Answer = none ),
        counter_get(tries, T), counter_get(fails, F),
        write(Answer), write(' tries '), write(T), write(' fails '), write(F), nl.

app([], L, L).
app([X|Xs], L, [X|Ys]) :- app(Xs, L, Ys).

% count_lab_ff(+Vs): first-fail labeling as both systems' own makes its
% choices (the unbound variable of the smallest domain, the first of them
% on a tie; then X = Min, else X #\= Min and the same variable again until
% it is bound), written out so that it counts the tries and the failed
% ones as count_lab/1 does.
count_lab_ff(Vs) :-
        (   ff_var(Vs, X) -> count_values(X), count_lab_ff(Vs)
        ;   true
        ).

count_values(X) :-
        (   integer(X) -> true
        ;   fd_min(X, V),
            bump(tries),
            (   X = V
            ;   bump(fails), X #\= V, count_values(X)
            )
        ).

% ff_var(+Vs, -X): the first unbound variable of Vs of the smallest domain;
% fails when every one is bound.
ff_var([V|Vs], X) :-
        (   integer(V) -> ff_var(Vs, X)
        ;   fd_size(V, S), ff_var(Vs, V, S, X)
        ).

ff_var([], X, _, X).
ff_var([V|Vs], X0, S0, X) :-
        (   integer(V) -> ff_var(Vs, X0, S0, X)
        ;   fd_size(V, S), S < S0 -> ff_var(Vs, V, S, X)
        ;   ff_var(Vs, X0, S0, X)
        ).

% first_n(+N, +List, -Prefix): the first N elements of List.
first_n(0, _, []) :- !.
first_n(N, [X|Xs], [X|Ys]) :- N1 is N - 1, first_n(N1, Xs, Ys).

% jobs_horizon(+Jobs, +MaxRelease, +SumDurations, -H): of jobs
% j(Release, Duration, _), the latest release plus every duration,
% by which any order ends.
jobs_horizon([], R, S, H) :- H is R + S.
jobs_horizon([j(R, P, _)|Js], R0, S0, H) :-
        R1 is max(R0, R), S1 is S0 + P,
        jobs_horizon(Js, R1, S1, H).
