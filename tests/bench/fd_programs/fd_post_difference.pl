% Posting alone, as the compiler's expansion of X #\= Y + C posts: the
% 3 * 28 constraints of 8-queens by post_difference/5 directly, no
% labeling, so that an iteration's instructions divided by 84 are the
% native posting path's share of a Q #\= Q1 + D.  Every queen keeps the
% domain 1..8 and carries 21 suspensions, or the iteration throws.
:- use_module(library(clpfd)).

bench :-
        length(Qs, 8),
        domain(Qs, 1, 8),
        safe(Qs),
        (   posted(Qs) -> true ; throw(wrong_answer(fd_post_difference, Qs)) ),
        fail.
bench.

safe([]).
safe([Q|Qs]) :- no_attack(Qs, Q, 1), safe(Qs).

no_attack([], _, _).
no_attack([Q1|Qs], Q, D) :-
        clpfd:post_difference(\=, Q, Q1, 0, Q #\= Q1),
        clpfd:post_difference(\=, Q, Q1, D, Q #\= Q1 + D),
        D0 is -D,
        clpfd:post_difference(\=, Q, Q1, D0, Q #\= Q1 - D),
        D1 is D + 1,
        no_attack(Qs, Q, D1).

posted([]).
posted([Q|Qs]) :-
        fd_dom(Q, 1..8),
        fd_degree(Q, 21),
        posted(Qs).
