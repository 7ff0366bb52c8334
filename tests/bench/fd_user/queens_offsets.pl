% N-queens, all solutions, the diagonals as offset variables: U #= Q + I
% and V #= Q + K (K = N - I, so that no value is negative: the other
% system's domains start at 0) for the queen of column I, all_different
% over the queens, over the Us and over the Vs; leftmost labeling.
% queens_offsets(9, C): C = 352.
queens_offsets(N, C) :-
        findall(x, (queens_offsets_model(N, Qs), lab(Qs)), L),
        length(L, C).

queens_offsets_model(N, Qs) :-
        length(Qs, N),
        dom(Qs, 1, N),
        offsets(Qs, N, 1, Us, Vs),
        alldiff(Qs),
        alldiff(Us),
        alldiff(Vs).

offsets([], _, _, [], []).
offsets([Q|Qs], N, I, [U|Us], [V|Vs]) :-
        K is N - I,
        U #= Q + I,
        V #= Q + K,
        I1 is I + 1,
        offsets(Qs, N, I1, Us, Vs).
