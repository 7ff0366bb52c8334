% The list the memory tests store and collect: fs/2 builds it, whole/1
% checks that a copy of it came out whole (a memory error part-way through
% a copy must leave no cut-short list behind).  Included by all_solutions
% and database.

% fs(N, L): L = [f(0), ..., f(N-1)].
fs(N, L) :- fs(0, N, L).
fs(N, N, []) :- !.
fs(I, N, [f(I)|T]) :- I1 is I + 1, fs(I1, N, T).

whole(L) :- whole(L, 0, 20000).
whole([], N, N).
whole([f(I)|T], I, N) :- I1 is I + 1, whole(T, I1, N).
