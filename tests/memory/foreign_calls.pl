% Running out of memory in a foreign call's own growth of the local stack,
% with the memory source's ceiling set low by the build and no reservation
% of address space (every growth moves the heap-and-local block).  A stub
% whose parameters are all terms grows the local stack for its frame
% itself; a recursion that calls it at every depth reaches the ceiling
% there, which must be resource_error(memory), after which the stub works
% again.  The stubs of tests/foreign/ftest.cpp, from $TRELIX_FOREIGN_DIR;
% the first item loads them.

foreign_resource(ftest, [ft_terms6]).
foreign(ft_terms6, c, ft_terms6(+term, +term, +term, +term, +term, +term)).

test(load) :-
        prolog:'$getenv'('TRELIX_FOREIGN_DIR', Dir),
        atom_concat(Dir, '/ftest.so', Path),
        load_foreign_resource(Path).

terms6(0, L) :- !, L = [].
terms6(N, [X|L]) :-
        ft_terms6(X, 1, 2, 3, 4, f(N)),
        N1 is N - 1,
        terms6(N1, L),
        level(N).

level(_).

ok(L, N) :- length(L, N), L = [f(N)|_].

% Twice: the second exhaustion starts from the stacks the first left.
test(exhausted_in_the_stubs_growth_then_called_again) :-
        forall(between1(1, 2, _),
               (   catch((terms6(100000000, _), Got = finished), error(E, _), Got = E),
                   Got == resource_error(memory),
                   terms6(1000, L), ok(L, 1000)
               )).

between1(L, H, L) :- L =< H.
between1(L, H, X) :- L < H, L1 is L + 1, between1(L1, H, X).
