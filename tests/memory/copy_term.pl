% Running out of memory in copy_term/2, with the memory source's ceiling
% set low by the build.  The copier forwards each source cell it has
% copied (the old word kept on the value trail) and binds each source
% variable to its copy until the copy is done; a copy cut short by the
% error must leave the source as it was, variables unbound, and copying
% must go on.

exhausts(G) :- catch(keep(G, []), error(resource_error(memory), _), true).
keep(G, Kept) :- call(G, X), keep(G, [X|Kept]).

% fs(N, L): L = [f(0, _), ..., f(N-1, _)], each with a variable of its own.
fs(N, L) :- fs(0, N, L).
fs(N, N, []) :- !.
fs(I, N, [f(I, _)|T]) :- I1 is I + 1, fs(I1, N, T).

whole(L, N) :- whole(L, 0, N).
whole([], N, N).
whole([f(I, V)|T], I, N) :- var(V), I1 is I + 1, whole(T, I1, N).

copy(T, C) :- copy_term(T, C).

test(copies_kept) :-
        fs(20000, L), exhausts(copy(L)), whole(L, 20000),
        copy_term(L, C), whole(C, 20000).
% One copy that does not fit beside its source.
test(a_copy_too_big) :-
        fs(300000, L),
        catch((copy_term(L-L, _), fail), error(resource_error(memory), _), true),
        whole(L, 300000),
        fs(3, L3), copy_term(L3, C3), whole(C3, 3).
