% SEND + MORE = MONEY with the finite-domain solver: one linear equation
% and all_different, all solutions; the only one is 9567 + 1085 = 10652,
% or the iteration throws.
:- use_module(library(clpfd)).

sendmore([S,E,N,D,M,O,R,Y]) :-
        Ds = [S,E,N,D,M,O,R,Y],
        domain(Ds, 0, 9),
        all_different(Ds),
        S #\= 0, M #\= 0,
        1000*S + 100*E + 10*N + D + 1000*M + 100*O + 10*R + E
            #= 10000*M + 1000*O + 100*N + 10*E + Y,
        labeling([], Ds).

bench :-
        findall(Ds, sendmore(Ds), Sols),
        (   Sols == [[9,5,6,7,1,0,8,2]] -> true ; throw(wrong_answer(fd_sendmore, Sols)) ),
        fail.
bench.
