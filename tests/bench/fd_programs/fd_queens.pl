% All solutions of 8-queens with the finite-domain solver: three #\= per
% pair of queens (row and both diagonals), leftmost labeling; 92
% solutions, or the iteration throws.
:- use_module(library(clpfd)).

queens(N, Qs) :-
        length(Qs, N),
        domain(Qs, 1, N),
        safe(Qs),
        labeling([], Qs).

safe([]).
safe([Q|Qs]) :- no_attack(Qs, Q, 1), safe(Qs).

no_attack([], _, _).
no_attack([Q1|Qs], Q, D) :-
        Q #\= Q1, Q #\= Q1 + D, Q #\= Q1 - D,
        D1 is D + 1,
        no_attack(Qs, Q, D1).

bench :-
        findall(Qs, queens(8, Qs), Sols),
        length(Sols, K),
        (   K =:= 92 -> true ; throw(wrong_count(fd_queens, K)) ),
        fail.
bench.
