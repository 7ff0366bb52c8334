% The magic series of length 20 with the finite-domain solver (S_i is
% the number of occurrences of i in S): S_i = sum over j of the reified
% (S_j #= i), with the redundant sums sum(S) = 20 and sum(i * S_i) = 20,
% first solution by leftmost labeling; it must be the known series, or
% the iteration throws.
:- use_module(library(clpfd)).

magic_series(N, S) :-
        length(S, N),
        N1 is N - 1,
        domain(S, 0, N1),
        occurrences(S, 0, S),
        sum(S, #=, N),
        numbers(0, N, Is),
        scalar_product(Is, S, #=, N),
        labeling([], S).

occurrences([], _, _).
occurrences([C|Cs], I, S) :-
        equal_to(S, I, Bs),
        sum(Bs, #=, C),
        I1 is I + 1,
        occurrences(Cs, I1, S).

equal_to([], _, []).
equal_to([X|Xs], I, [B|Bs]) :-
        B #<=> (X #= I),
        equal_to(Xs, I, Bs).

numbers(N, N, []) :- !.
numbers(I, N, [I|Is]) :- I1 is I + 1, numbers(I1, N, Is).

bench :-
        magic_series(20, S),
        (   S == [16,2,1,0,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0] -> true
        ;   throw(wrong_answer(fd_magicseries, S))
        ),
        fail.
bench.
