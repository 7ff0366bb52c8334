% Two identical machines, jobs with release dates and due dates, the total
% (unweighted) tardiness minimised.  Per job a machine M in 1..2, a start
% S in R..H-P (release R, duration P, H the horizon) and a tardiness T
% with S + P #=< Due + T; two jobs on one machine do not overlap:
% (M1 #\= M2) #\/ (S1 + P1 #=< S2) #\/ (S2 + P2 #=< S1).  Restarted branch
% and bound written in Prolog, as in jobshop.pl: each try builds the whole
% network again and labels the machines, the starts, the tardinesses and
% the total.  tardy2(N, Total) schedules the first N jobs: Total = 10 for
% N = 7, 13 for 8, 15 for 9.
tardy2(N, Total) :-
        t2_jobs(N, Js),
        jobs_horizon(Js, 0, 0, H),
        UB is H * N,
        t2_bb(Js, H, UB, none, Total).

t2_all([j(0, 4, 5), j(1, 3, 4), j(3, 6, 9), j(2, 2, 4), j(5, 5, 10),
        j(4, 3, 7), j(8, 4, 12), j(6, 2, 8), j(10, 5, 15), j(9, 3, 12),
        j(2, 5, 7), j(7, 4, 11), j(1, 6, 7), j(5, 3, 8)]).

t2_jobs(N, Js) :- t2_all(All), first_n(N, All, Js).

t2_bb(Js, H, UB, Inc, Res) :-
        (   t2_once(Js, H, UB, T) -> UB1 is T - 1, t2_bb(Js, H, UB1, T, Res)
        ;   Res = Inc
        ).

t2_once(Js, H, UB, T) :-
        t2_model(Js, H, UB, Ms, Ss, Ts, T),
        app(Ms, Ss, Vs0), app(Vs0, Ts, Vs1),
        app(Vs1, [T], Vs),
        lab(Vs), !.

t2_model(Js, H, UB, Ms, Ss, Ts, T) :-
        t2_vars(Js, H, Ms, Ss, Ts),
        dom([T], 0, UB),
        t2_sum(Ts, E),
        E #= T,
        t2_pairs(Js, Ms, Ss).

t2_vars([], _, [], [], []).
t2_vars([j(R, P, D)|Js], H, [M|Ms], [S|Ss], [T|Ts]) :-
        L is H - P,
        dom([M], 1, 2),
        dom([S], R, L),
        dom([T], 0, H),
        S + P #=< D + T,
        t2_vars(Js, H, Ms, Ss, Ts).

t2_sum([X], X) :- !.
t2_sum([X|Xs], X + E) :- t2_sum(Xs, E).

% t2_pairs(+Jobs, +Machines, +Starts): one job at a time on each machine.
t2_pairs([], [], []).
t2_pairs([J|Js], [M|Ms], [S|Ss]) :- t2_pairs_with(Js, Ms, Ss, J, M, S), t2_pairs(Js, Ms, Ss).

t2_pairs_with([], [], [], _, _, _).
t2_pairs_with([j(_, P2, _)|Js], [M2|Ms], [S2|Ss], j(R1, P1, D1), M1, S1) :-
        (M1 #\= M2) #\/ (S1 + P1 #=< S2) #\/ (S2 + P2 #=< S1),
        t2_pairs_with(Js, Ms, Ss, j(R1, P1, D1), M1, S1).
