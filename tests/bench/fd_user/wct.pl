% One machine, jobs with release dates and weights, the weighted sum of
% completion times minimised.  A start S in R..H-P per job (release R,
% duration P, H the horizon); the order of every two jobs through
% B #<=> (S1 + P1 #=< S2), C #<=> (S2 + P2 #=< S1) and B #\/ C; the
% weighted sum of the starts, a scalar product, stands for the objective
% (the weighted durations are a constant).  Restarted branch and bound
% written in Prolog, as in jobshop.pl: a schedule of cost at most UB, then
% one less than the last found, until there is none; each try builds the
% whole network again and labels the Booleans, then the starts and the
% cost.  wct(N, Cost) schedules the first N jobs: the weighted sum of the
% starts Cost = 155 for N = 6, 201 for 7, 259 for 8.
wct(N, Cost) :-
        wc_jobs(N, Js),
        jobs_horizon(Js, 0, 0, H),
        wc_weights(Js, 0, W),
        UB is H * W,
        wc_bb(Js, H, UB, none, Cost).

wc_all([j(2, 4, 3), j(0, 3, 1), j(3, 6, 4), j(1, 2, 2), j(5, 5, 3),
        j(4, 3, 5), j(8, 4, 2), j(6, 2, 4), j(10, 5, 1), j(9, 3, 3)]).

wc_jobs(N, Js) :- wc_all(All), first_n(N, All, Js).

wc_weights([], W, W).
wc_weights([j(_, _, W)|Js], W0, W2) :- W1 is W0 + W, wc_weights(Js, W1, W2).

wc_bb(Js, H, UB, Inc, Res) :-
        (   wc_once(Js, H, UB, C) -> UB1 is C - 1, wc_bb(Js, H, UB1, C, Res)
        ;   Res = Inc
        ).

wc_once(Js, H, UB, C) :-
        wc_model(Js, H, UB, Ss, Bs, C),
        app(Bs, Ss, Vs0),
        app(Vs0, [C], Vs),
        lab(Vs), !.

wc_model(Js, H, UB, Ss, Bs, C) :-
        wc_vars(Js, H, Ss, Ws),
        dom([C], 0, UB),
        scalar(Ws, Ss, #=, C),
        wc_pairs(Js, Ss, Bs, []).

wc_vars([], _, [], []).
wc_vars([j(R, P, W)|Js], H, [S|Ss], [W|Ws]) :-
        L is H - P,
        dom([S], R, L),
        wc_vars(Js, H, Ss, Ws).

% wc_pairs(+Jobs, +Starts, -Bs, ?Tail): one job at a time on the machine.
wc_pairs([], [], Bs, Bs).
wc_pairs([J|Js], [S|Ss], Bs, Bs1) :-
        wc_pairs_with(Js, Ss, J, S, Bs, Bs2),
        wc_pairs(Js, Ss, Bs2, Bs1).

wc_pairs_with([], [], _, _, Bs, Bs).
wc_pairs_with([j(_, P2, _)|Js], [S2|Ss], j(R1, P1, W1), S1, [B|Bs], Bs1) :-
        B #<=> (S1 + P1 #=< S2),
        C #<=> (S2 + P2 #=< S1),
        B #\/ C,
        wc_pairs_with(Js, Ss, j(R1, P1, W1), S1, Bs, Bs1).
