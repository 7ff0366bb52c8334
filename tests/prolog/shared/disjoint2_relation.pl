% The relation disjoint2/2 keeps, on integers, and the brute force that
% labels to its solutions, for the disjoint2 tests (included; needs mem/2,
% rev/2 and count_up/3 of fd_test_lists.pl).

% The variables of rectangles: X, L, Y, H of each in turn.
rect_vars([], []).
rect_vars([R|Rs], [X, L, Y, H|Vs]) :- arg(1, R, X), arg(2, R, L), arg(3, R, Y), arg(4, R, H), rect_vars(Rs, Vs).

% solution(+Rects, +Options): labels the rectangles' variables, one
% rectangle after the other, to every solution of the relation: every
% rectangle of a wrapping dimension has its origin on the circle; none
% meets one placed before it, or itself one period away, at any shift of
% a period on a circle (conflict/5).
solution(Rects, Options) :-
        periods(Options, P0, P1, Circles),
        shifts(P0, S0), shifts(P1, S1),
        place(Rects, [], Options, S0-S1, Circles).

place([], _, _, _, _).
place([R|Rs], Placed, Options, S0-S1, Circles) :-
        rect_vars([R], Vs), label_all(Vs),
        on_circles(R, Circles),
        \+ ( mem(A0, S0), mem(A1, S1), \+ ( A0 =:= 0, A1 =:= 0 ), conflict(R, R, A0, A1, Options) ),
        \+ ( mem(Q, Placed), mem(A0, S0), mem(A1, S1),
             ( conflict(R, Q, A0, A1, Options) ; conflict(Q, R, A0, A1, Options) ) ),
        place(Rs, [R|Placed], Options, S0-S1, Circles).

label_all([]).
label_all([V|Vs]) :- ( integer(V) -> true ; fd_min(V, L), fd_max(V, H), count_up(L, H, V) ), label_all(Vs).

% The last wrap/4 option's periods (0 for a straight dimension) and
% circles.
periods(Options, P0, P1, C0-C1) :-
        (   rev(Options, Rev), mem(wrap(L0, R0, L1, R1), Rev) -> true ; L0 = inf, L1 = inf ),
        (   integer(L0) -> P0 is R0 - L0, C0 = L0-R0 ; P0 = 0, C0 = none ),
        (   integer(L1) -> P1 is R1 - L1, C1 = L1-R1 ; P1 = 0, C1 = none ).

on_circles(R, C0-C1) :- arg(1, R, X), arg(3, R, Y), on_circle(X, C0), on_circle(Y, C1).
on_circle(_, none) :- !.
on_circle(X, L-R) :- X >= L, X < R.

shifts(0, [0]) :- !.
shifts(P, [M, 0, P]) :- M is -P.

% conflict(+RI, +RJ, +A0, +A1, +Options): RI meets RJ shifted by A0, A1:
% in both dimensions RI's origin lies between RJ's start less RI's length
% and the largest margin of RI's type before RJ's, and RJ's end plus the
% largest margin of RJ's type before RI's.  Rectangles of length 0 (or
% less) take part only when some margin lies between their types.
conflict(RI, RJ, A0, A1, Options) :-
        geometry(RI, XI, LI, YI, HI, TI),
        geometry(RJ, XJ, LJ, YJ, HJ, TJ),
        margin(TI, TJ, Options, B0, B1, NB),
        margin(TJ, TI, Options, D0, D1, ND),
        (   NB + ND > 0 -> true ; LI > 0, HI > 0, LJ > 0, HJ > 0 ),
        XJ + A0 + 1 - B0 - LI =< XI, XI =< XJ + A0 + LJ - 1 + D0,
        YJ + A1 + 1 - B1 - HI =< YI, YI =< YJ + A1 + HJ - 1 + D1.

geometry(R, X, L, Y, H, T) :-
        arg(1, R, X), arg(2, R, L0), arg(3, R, Y), arg(4, R, H0),
        L is max(0, L0), H is max(0, H0),
        (   functor(R, _, A), A >= 5 -> arg(5, R, T) ; T = 0 ).

% The largest amounts in each dimension of the margins from T1 to T2, and
% how many there are (0, 0 when none; anything but an integer as a large
% number).
margin(T1, T2, Options, M0, M1, N) :-
        findall(A0-A1, ( mem(margin(U1, U2, B0, B1), Options), U1 == T1, U2 == T2,
                         amount(B0, A0), amount(B1, A1) ), As),
        length(As, N),
        largest(As, M0, M1).

amount(B, A) :- ( integer(B) -> A = B ; A = 1000000 ).

largest([], 0, 0).
largest([A0-A1|As], M0, M1) :- largest_(As, A0, A1, M0, M1).
largest_([], M0, M1, M0, M1).
largest_([A0-A1|As], N0, N1, M0, M1) :- K0 is max(A0, N0), K1 is max(A1, N1), largest_(As, K0, K1, M0, M1).
