% Posting alone: the 12 * 12 reified counts (X #= I) #<=> B of the magic
% series of length 12, each B a fresh 0/1 variable, no sums and no
% labeling, so that an iteration's instructions divided by 144 are the
% cost of posting one.  Every X keeps the domain 0..11 and carries 12
% suspensions, or the iteration throws.
:- use_module(library(clpfd)).

bench :-
        length(S, 12), domain(S, 0, 11),
        counts(S, 0, S),
        (   posted(S) -> true ; throw(wrong_answer(fd_post_reif, S)) ),
        fail.
bench.

counts([], _, _).
counts([_|Ss], I, S) :- bools(S, I, _), I1 is I + 1, counts(Ss, I1, S).

bools([], _, []).
bools([X|Xs], I, [B|Bs]) :- domain([B], 0, 1), (X #= I) #<=> B, bools(Xs, I, Bs).

posted([]).
posted([X|Xs]) :-
        fd_dom(X, 0..11),
        fd_degree(X, 12),
        posted(Xs).
