% Langford's problem L(K, N): K copies of each of 1..N in a row of K * N
% places, each two neighbouring copies of I with I numbers between them.
% The place of each copy is a variable in 1..K*N, the copies of I tied by
% offsets Q #= P + I + 1 (offset/3, propagated on every value in both
% systems), one alldiff over all the places; first-fail labeling
% (lab_ff/1) over the places, number by number.
% langford(2, 7, C): C = 52; langford(3, 9, C): C = 6.
langford(K, N, C) :-
        findall(x, (langford_model(K, N, Ps), lab_ff(Ps)), L),
        length(L, C).

% langford_first(K, N, Ps): the places of the first solution.
langford_first(K, N, Ps) :-
        (   langford_model(K, N, Ps), lab_ff(Ps) -> true
        ;   Ps = none
        ).

langford_model(K, N, Ps) :-
        M is K * N,
        length(Ps, M),
        dom(Ps, 1, M),
        langford_offsets(1, N, K, Ps),
        alldiff(Ps).

% langford_offsets(+I, +N, +K, +Ps): the copies of I to N, K places each
% in Ps, each D = I + 1 places after the one before.
langford_offsets(I, N, _, _) :-
        I > N, !.
langford_offsets(I, N, K, [P|Ps0]) :-
        D is I + 1,
        langford_copies(K, P, D, Ps0, Ps),
        I1 is I + 1,
        langford_offsets(I1, N, K, Ps).

% langford_copies(+K, +P, +D, +Ps0, -Ps): the K - 1 copies after the one
% at P at the front of Ps0, Ps what follows them.
langford_copies(1, _, _, Ps, Ps) :- !.
langford_copies(K, P, D, [Q|Ps0], Ps) :-
        offset(Q, P, D),
        K1 is K - 1,
        langford_copies(K1, Q, D, Ps0, Ps).

% langford_suite(-A): all solutions of L(2, 7) and of L(3, 9), and the
% first of L(3, 10); A = 52-6-Ps.
langford_suite(C2-C3-Ps) :-
        langford(2, 7, C2),
        langford(3, 9, C3),
        langford_first(3, 10, Ps).
