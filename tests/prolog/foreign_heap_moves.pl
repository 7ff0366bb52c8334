% Foreign calls whose stub grows the local stack itself, while the
% heap-and-local block moves at every growth: the build runs this file
% with no reservation of address space (PROLOGRESERVESIZE=0), so a growth
% remaps the block and the heap with it.  A stub whose parameters are all
% terms opens its frame and makes the call in one instruction, and that
% instruction checks the local stack itself; a heap top it kept from before
% such a growth pointed into the block's old place, given back, and the
% heap's next user (a write, the collector's scan) met unmapped memory.
% Each recursion below calls its stub at every depth, one local-stack
% level (at most the stub's frame) deeper each time, so every growth of the
% local stack during the recursion comes inside the stub.  The stubs of
% tests/foreign/ftest.cpp, loaded from $TRELIX_FOREIGN_DIR; the first item
% loads them.

foreign_resource(ftest, [ft_terms6, ft_wrap, ft_add3]).
foreign(ft_terms6, c, ft_terms6(+term, +term, +term, +term, +term, +term)).
foreign(ft_wrap, c, ft_wrap(+term, [-term])).
foreign(ft_add3, c, ft_add3(+integer, +integer, +integer, [-integer])).

test(load) :-
        prolog:'$getenv'('TRELIX_FOREIGN_DIR', Dir),
        atom_concat(Dir, '/ftest.so', Path),
        load_foreign_resource(Path).

% One recursion per way of calling (each compiled, as a program calls a
% stub): all-term parameters (the open and the call in one step), terms
% and a returned term, and parameters converted one by one (a separate
% open).  Each level keeps one variable in its frame past the recursive
% call, so the frames grow the local stack a few words a level.
terms6(0, L) :- !, L = [].
terms6(N, [X|L]) :-
        ft_terms6(X, 1, 2, 3, 4, f(N)),
        N1 is N - 1,
        terms6(N1, L),
        level(N).

wrap(0, L) :- !, L = [].
wrap(N, [X|L]) :-
        ft_wrap(g(N), X),
        N1 is N - 1,
        wrap(N1, L),
        level(N).

add3(0, L) :- !, L = [].
add3(N, [X|L]) :-
        ft_add3(N, 1, 2, X),
        N1 is N - 1,
        add3(N1, L),
        level(N).

level(_).

in(X, [X|_]).
in(X, [_|T]) :- in(X, T).

% The results of levels N down to 1.
expected(terms6, N, [f(N)|L]) :- N > 0, !, N1 is N - 1, expected(terms6, N1, L).
expected(wrap, N, [f(g(N))|L]) :- N > 0, !, N1 is N - 1, expected(wrap, N1, L).
expected(add3, N, [X|L]) :- N > 0, !, X is N + 3, N1 is N - 1, expected(add3, N1, L).
expected(_, 0, []).

% 20,000 levels: the local stack grows from its first size some ten times.
% After each recursion the results are compared and the heap is collected
% whole, which parses every word up to the top that the calls left.
test(stubs_grow_the_local_stack_while_the_heap_moves) :-
        Depth = 20000,
        forall(in(Way, [terms6, wrap, add3]),
               (   prolog:'$trimcore'(2),
                   Goal =.. [Way, Depth, L],
                   call(Goal),
                   expected(Way, Depth, Want),
                   garbage_collect,
                   (   L == Want -> true
                   ;   format(user_error, "~w: the results differ~n", [Way]), fail
                   )
               )).
