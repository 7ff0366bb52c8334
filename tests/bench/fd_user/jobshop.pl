% A small job shop: six jobs of six tasks (a well-known 6 x 6 instance),
% each task a machine and a duration, the tasks of a job in order, one
% task at a time on each machine.  A start time per task; the order of
% two tasks on one machine through two reified comparisons,
% B #<=> (S1 + D1 #=< S2) and C #<=> (S2 + D2 #=< S1), with B + C #= 1.
% The makespan E minimised by restarted branch and bound written in
% Prolog: a schedule ending by UB, then by one less than the last found,
% until there is none; each step labels the Booleans, then the starts
% and E.  jobshop(E): E = 55.
jobshop(E) :-
        js_jobs(Js),
        js_horizon(Js, 0, H),
        js_bb(Js, H, none, E).

js_jobs([[3-1, 1-3, 2-6, 4-7, 6-3, 5-6],
         [2-8, 3-5, 5-10, 6-10, 1-10, 4-4],
         [3-5, 4-4, 6-8, 1-9, 2-1, 5-7],
         [2-5, 1-5, 3-5, 4-3, 5-8, 6-9],
         [3-9, 2-3, 5-5, 6-4, 1-3, 4-1],
         [2-3, 4-3, 6-9, 1-10, 5-4, 3-1]]).

js_horizon([], H, H).
js_horizon([J|Js], H0, H) :- js_job_length(J, H0, H1), js_horizon(Js, H1, H).

js_job_length([], H, H).
js_job_length([_-D|Ts], H0, H) :- H1 is H0 + D, js_job_length(Ts, H1, H).

js_bb(Js, UB, Inc, Res) :-
        (   js_once(Js, UB, E) -> UB1 is E - 1, js_bb(Js, UB1, E, Res)
        ;   Res = Inc
        ).

js_once(Js, UB, E) :-
        js_model(Js, UB, Ss, Bs, E),
        app(Bs, Ss, Vs0),
        app(Vs0, [E], Vs),
        lab(Vs), !.

js_model(Js, UB, Ss, Bs, E) :-
        js_tasks(Js, Ts, Ss),
        dom([E|Ss], 0, UB),
        js_precedences(Js, Ts, E),
        js_pairs(Ts, Bs, []).

% js_tasks(+Jobs, -Tasks, -Starts): t(Machine, Start, Duration) per task,
% job after job.
js_tasks([], [], []).
js_tasks([J|Js], Ts, Ss) :- js_job_tasks(J, Ts, Ts1, Ss, Ss1), js_tasks(Js, Ts1, Ss1).

js_job_tasks([], Ts, Ts, Ss, Ss).
js_job_tasks([M-D|Ms], [t(M, S, D)|Ts], Ts1, [S|Ss], Ss1) :- js_job_tasks(Ms, Ts, Ts1, Ss, Ss1).

js_precedences([], [], _).
js_precedences([J|Js], [T|Ts], E) :- js_chain(J, [T|Ts], E, Rest), js_precedences(Js, Rest, E).

js_chain([_], [t(_, S, D)|Ts], E, Ts) :- !, S + D #=< E.
js_chain([_|Ms], [t(_, S1, D1), t(M2, S2, D2)|Ts], E, Rest) :-
        S1 + D1 #=< S2,
        js_chain(Ms, [t(M2, S2, D2)|Ts], E, Rest).

% js_pairs(+Tasks, -Bs, ?Tail): the order of every two tasks on one machine.
js_pairs([], Bs, Bs).
js_pairs([T|Ts], Bs, Bs1) :- js_pairs_with(Ts, T, Bs, Bs2), js_pairs(Ts, Bs2, Bs1).

js_pairs_with([], _, Bs, Bs).
js_pairs_with([t(M2, S2, D2)|Ts], t(M1, S1, D1), Bs, Bs1) :-
        (   M1 =:= M2 ->
            B #<=> (S1 + D1 #=< S2),
            C #<=> (S2 + D2 #=< S1),
            B + C #= 1,
            Bs = [B|Bs2]
        ;   Bs = Bs2
        ),
        js_pairs_with(Ts, t(M1, S1, D1), Bs2, Bs1).
