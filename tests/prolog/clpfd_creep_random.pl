% Random small systems of arithmetic constraints on half-open and
% unbounded domains, the kind whose bounds propagation may close in a unit
% a round for up to 2^28 rounds, each posted under time_out/3 with a
% short limit: every one must end within its limit and a margin (by
% success, failure, time_out or the range's error), never run on.  The
% problems come from a fixed seed; TRELIX_CREEP_ROUNDS in the environment
% asks for more of them (the default is what CI affords under the
% emulator).

:- use_module(library(clpfd)).
:- use_module(library(timeout)).
:- use_module(library(system)).

rounds(N) :-
        (   environ('TRELIX_CREEP_ROUNDS', A) -> atom_number(A, N)
        ;   N = 120
        ).

% A linear congruential sequence: next(S0, S), and a value in L..H.
next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, S, L, H, X) :- next(S0, S), X is L + (S >> 8) mod (H - L + 1).

pick_of(S0, S, List, X) :-
        length(List, N),
        pick(S0, S, 1, N, I),
        nth(I, List, X).

nth(1, [X|_], X) :- !.
nth(I, [_|Xs], X) :- I1 is I - 1, nth(I1, Xs, X).

coefficient(S0, S, C) :-
        pick_of(S0, S, [-3, -2, -1, 1, 2, 3, 134217727, -134217726], C).

domain(S0, S, D) :- pick_of(S0, S, [inf..sup, 0..sup, inf..0, 1..sup, 0..100000000], D).

relation(S0, S, R) :- pick_of(S0, S, [#=, #<, #=<, #>, #>=, #\=], R).

% One constraint over the variables Vs.
constraint(S0, S, Vs, C) :-
        pick(S0, S1, 1, 5, K),
        constraint(K, S1, S, Vs, C).

constraint(1, S0, S, Vs, C) :-                  % a X + b Y rel k
        pick_of(S0, S1, Vs, X), pick_of(S1, S2, Vs, Y),
        coefficient(S2, S3, A), coefficient(S3, S4, B),
        relation(S4, S5, R), pick(S5, S, -3, 3, K),
        C =.. [R, A*X + B*Y, K].
constraint(2, S0, S, Vs, C) :-                  % X rel Y + k
        pick_of(S0, S1, Vs, X), pick_of(S1, S2, Vs, Y),
        relation(S2, S3, R), pick(S3, S, -2, 2, K),
        C =.. [R, X, Y + K].
constraint(3, S0, S, Vs, C) :-                  % abs(X) rel Y
        pick_of(S0, S1, Vs, X), pick_of(S1, S2, Vs, Y),
        relation(S2, S, R),
        C =.. [R, abs(X), Y].
constraint(4, S0, S, Vs, C) :-                  % X + Y rel Z
        pick_of(S0, S1, Vs, X), pick_of(S1, S2, Vs, Y), pick_of(S2, S3, Vs, Z),
        relation(S3, S, R),
        C =.. [R, X + Y, Z].
constraint(5, S0, S, Vs, C) :-                  % a X rel b Y, with a common factor
        pick_of(S0, S1, Vs, X), pick_of(S1, S2, Vs, Y),
        pick(S2, S3, 2, 4, F), coefficient(S3, S4, A),
        relation(S4, S5, R), pick(S5, S, -5, 5, K),
        FA is F * A, C =.. [R, FA*X - F*Y, K].

constraints(0, S, S, _, []) :- !.
constraints(N, S0, S, Vs, [C|Cs]) :-
        constraint(S0, S1, Vs, C),
        N1 is N - 1,
        constraints(N1, S1, S, Vs, Cs).

domains([], S, S, []).
domains([V|Vs], S0, S, [V-D|Ds]) :- domain(S0, S1, D), domains(Vs, S1, S, Ds).

% problem(+Seed, -Goal): two or three variables, their domains, two or
% three constraints, as one goal.
problem(Seed, Goal) :-
        next(Seed, S0),
        pick(S0, S1, 2, 3, NV),
        length(Vs, NV),
        domains(Vs, S1, S2, Ds),
        pick(S2, S3, 2, 3, NC),
        constraints(NC, S3, _, Vs, Cs),
        Goal = post(Ds, Cs).

post([], Cs) :- post_all(Cs).
post([V-D|Ds], Cs) :- V in D, post(Ds, Cs).

post_all([]).
post_all([C|Cs]) :- call(C), post_all(Cs).

% outcome(+Goal, +Limit, -Outcome, -Ms): Goal under Limit ms of CPU time.
outcome(Goal, Limit, Outcome, Ms) :-
        statistics(runtime, [T0|_]),
        (   catch(time_out(Goal, Limit, R), error(E, _), R = error(E)) -> Outcome = R
        ;   Outcome = failure
        ),
        statistics(runtime, [T1|_]),
        Ms is T1 - T0.

% Every problem ends within its limit and a margin, with one of the four
% outcomes; the errors are the range's only.  The list holds the problems
% that did not.
expect(every_problem_ends_within_its_limit, Bad,
       (   rounds(N),
           findall(Seed-Outcome-Ms,
                   ( between(1, N, Seed),
                     problem(Seed, Goal),
                     outcome(Goal, 200, Outcome, Ms),
                     \+ ( Ms =< 2000, allowed(Outcome) ) ),
                   Bad)
       ),
       [[]]).

allowed(success).
allowed(failure).
allowed(time_out).
allowed(error(representation_error(max_fd_integer))).
allowed(error(representation_error(min_fd_integer))).

between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).
