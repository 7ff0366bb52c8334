% Running out of memory in the sorting built-ins.  This file runs with the
% memory source's ceiling (PROLOGMAXSIZE) set low by the build, so that
% keeping every result of a sort fills memory within seconds; each case
% checks that exhaustion is error(resource_error(memory), _) raised in the
% query, that the list sorted is whole afterwards, and that sorting goes
% on.  The elements are compound, so the comparisons overwrite cells for
% the time of a walk (as unification and copying do).

% exhausts(:G): calls G(Out) again and again, keeping every Out, until
% memory runs out; true when that ends in the resource error.
exhausts(G) :- catch(keep(G, []), error(resource_error(memory), _), true).
keep(G, Kept) :- call(G, X), keep(G, [X|Kept]).

% fs(N, L): L = [f(N-1), ..., f(0)], descending so that every sort works.
fs(N, L) :- fs(0, N, [], L).
fs(N, N, L, L) :- !.
fs(I, N, L0, L) :- I1 is I + 1, fs(I1, N, [f(I)|L0], L).

% whole(L, N): L is still [f(N-1), ..., f(0)].
whole(L, N) :- whole_(L, N).
whole_([], 0).
whole_([f(I)|T], N) :- I =:= N - 1, whole_(T, I).

ascending([]).
ascending([_]).
ascending([A, B|T]) :- A @< B, ascending([B|T]).

by_arg(O, f(A), f(B)) :- compare(O, A, B).

sorted(sort, L, S) :- sort(L, S).
sorted(msort, L, S) :- msort(L, S).
sorted(keysort, L, S) :- pairs(L, P), keysort(P, S).
sorted(sort4, L, S) :- sort(1, @>=, L, S).
sorted(predsort, L, S) :- predsort(by_arg, L, S).

pairs([], []).
pairs([X|Xs], [X-x|Ps]) :- pairs(Xs, Ps).

% Each sort, out of memory, then again on the same list and on a small one.
sorts_on(Kind) :-
        fs(20000, L),
        exhausts(sorted(Kind, L)),
        whole(L, 20000),
        sorted(Kind, L, S), length(S, 20000),
        fs(5, L5), sorted(Kind, L5, S5), length(S5, 5).

test(sort_2_out_of_memory) :- sorts_on(sort).
test(msort_2_out_of_memory) :- sorts_on(msort).
test(keysort_2_out_of_memory) :- sorts_on(keysort).
test(sort_4_out_of_memory) :- sorts_on(sort4).
test(predsort_3_out_of_memory) :- sorts_on(predsort).
