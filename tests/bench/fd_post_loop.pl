% Posting in a recursive loop whose constraints all stay live: N times
% X #\= Y + 3 over fresh X and Y in 1..100, the pairs kept in a list, so
% that the heap only grows and every collection finds most of its new part
% live (some four fifths; the rest is what each post builds and drops)
% (the collector's growth policy at work on a plain forward computation).
% N is 20000, or the environment variable TRELIX_POSTLOOP_N when set; a
% run with N = 0 is the baseline, so that (instructions at N - at 0) / N
% is the cost of a post.  There must be N pairs, and the first and the
% last posted must keep their full domains and one suspension each, or
% the run throws.  The first pair is posted before the loop (by a clause
% compiled as the loop's is), so that the check finds it without walking
% the list: a walk would add its own cost to every post's.
:- use_module(library(clpfd)).
:- use_module(library(system)).

size(N) :-
        (   environ('TRELIX_POSTLOOP_N', A) -> atom_number(A, N)
        ;   N = 20000
        ).

bench :-
        size(N),
        (   N =:= 0 -> Pairs = []
        ;   first_pair(First),
            N1 is N - 1,
            post_loop(N1, [First], Pairs)
        ),
        (   checked(Pairs, N, First) -> true ; throw(wrong_answer(fd_post_loop, N)) ),
        fail.
bench.

first_pair(X-Y) :-
        X in 1..100,
        Y in 1..100,
        X #\= Y + 3.

post_loop(0, Ps, Ps) :- !.
post_loop(N, Ps0, Ps) :-
        X in 1..100,
        Y in 1..100,
        X #\= Y + 3,
        N1 is N - 1,
        post_loop(N1, [X-Y|Ps0], Ps).

checked(Pairs, N, First) :-
        length(Pairs, N),
        (   N =:= 0 -> true
        ;   Pairs = [Last|_],
            pair_intact(Last), pair_intact(First)
        ).

pair_intact(X-Y) :-
        fd_dom(X, 1..100), fd_dom(Y, 1..100),
        fd_degree(X, 1), fd_degree(Y, 1).
