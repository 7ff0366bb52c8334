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

% Copies of a growing term, each of every variable the term has, until one
% does not fit: the trail then grows in the middle of a copy, and its
% refusal must not leave a source variable bound to a cell of the copy
% being abandoned.  Which of the heap and the trail is refused first
% depends on the sizes, so several are tried.
fvs(0, []) :- !.
fvs(K, [F|T]) :- functor(F, f, 100), K1 is K - 1, fvs(K1, T).

unbound(X) :- var(X), !.
unbound([]) :- !.
unbound([X|T]) :- !, unbound(X), unbound(T).
unbound(F) :- F =.. [f|As], unbound(As).

% After the refusal the free heap is filled with lists of codes, so that a
% variable left bound into the abandoned copy would no longer read as
% unbound.  Each list of the fill is made in one step (atom_codes/2 of an
% atom of 1000 x's): built a cell at a time in Prolog the fill takes
% seconds a size under the sanitizers.
doubling(T) :-
        catch(copy_term(T, C), error(resource_error(memory), _), true),
        (   var(C) -> exhausts(xs), unbound(T)
        ;   doubling([C|T])
        ).

xs(L) :- bb_get(xs, A), atom_codes(A, L).
:- initialization(( length(Cs, 1000), all_x(Cs), atom_codes(A, Cs), bb_put(xs, A) )).
all_x([]).
all_x([0'x|T]) :- all_x(T).

test(variables_free_when_the_trail_runs_out) :-
        \+ ( sizes(K), fvs(K, T), doubling(T), \+ unbound(T) ).

sizes(10).
sizes(20).
sizes(30).
sizes(50).
