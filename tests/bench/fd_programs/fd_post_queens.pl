% Posting alone: the 3 * 28 #\= of 8-queens (fd_models.pl's model), no
% labeling, so that an iteration's instructions divided by 84 are the cost
% of posting one Q #\= Q1 + D between two unfixed variables.  Every queen
% keeps the domain 1..8 and carries 21 suspensions (7 partners, 3
% constraints each), or the iteration throws.
:- use_module(library(clpfd)).
:- include('../shared/fd_models.pl').

bench :-
        queens(8, Qs),
        (   posted(Qs) -> true ; throw(wrong_answer(fd_post_queens, Qs)) ),
        fail.
bench.

posted([]).
posted([Q|Qs]) :-
        fd_dom(Q, 1..8),
        fd_degree(Q, 21),
        posted(Qs).
