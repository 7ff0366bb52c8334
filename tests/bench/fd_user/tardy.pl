% One machine, jobs with release dates and due dates, the total
% (unweighted) tardiness minimised.  A start S in R..H-P per job (release
% R, duration P, H the horizon), a tardiness T with S + P #=< Due + T, the
% order of every two jobs through (S1 + P1 #=< S2) #\/ (S2 + P2 #=< S1).
% Restarted branch and bound written in Prolog, as in jobshop.pl: a
% schedule of total tardiness at most UB, then one less than the last
% found, until there is none; each try builds the whole network again and
% labels the starts, then the tardinesses and the total.  tardy(N, Total)
% schedules the first N jobs: Total = 15 for N = 6, 26 for 8, 41 for 10.
tardy(N, Total) :-
        td_jobs(N, Js),
        jobs_horizon(Js, 0, 0, H),
        UB is H * N,
        td_bb(Js, H, UB, none, Total).

td_all([j(0, 4, 6), j(1, 3, 5), j(3, 6, 13), j(2, 2, 8), j(5, 5, 16),
        j(4, 3, 11), j(8, 4, 20), j(6, 2, 15), j(10, 5, 27), j(9, 3, 23)]).

td_jobs(N, Js) :- td_all(All), first_n(N, All, Js).

td_bb(Js, H, UB, Inc, Res) :-
        (   td_once(Js, H, UB, T) -> UB1 is T - 1, td_bb(Js, H, UB1, T, Res)
        ;   Res = Inc
        ).

td_once(Js, H, UB, T) :-
        td_model(Js, H, UB, Ss, Ts, T),
        app(Ss, Ts, Vs0),
        app(Vs0, [T], Vs),
        lab(Vs), !.

td_model(Js, H, UB, Ss, Ts, T) :-
        td_vars(Js, H, Ss, Ts),
        dom([T], 0, UB),
        td_sum(Ts, E),
        E #= T,
        td_pairs(Js, Ss).

td_vars([], _, [], []).
td_vars([j(R, P, D)|Js], H, [S|Ss], [T|Ts]) :-
        L is H - P,
        dom([S], R, L),
        dom([T], 0, H),
        S + P #=< D + T,
        td_vars(Js, H, Ss, Ts).

td_sum([X], X) :- !.
td_sum([X|Xs], X + E) :- td_sum(Xs, E).

% td_pairs(+Jobs, +Starts): one job at a time on the machine.
td_pairs([], []).
td_pairs([J|Js], [S|Ss]) :- td_pairs_with(Js, Ss, J, S), td_pairs(Js, Ss).

td_pairs_with([], [], _, _).
td_pairs_with([j(_, P2, _)|Js], [S2|Ss], j(R1, P1, D1), S1) :-
        (S1 + P1 #=< S2) #\/ (S2 + P2 #=< S1),
        td_pairs_with(Js, Ss, j(R1, P1, D1), S1).
