% The covering library's foreign predicates asked for more than the
% memory source's ceiling (set low by the build) holds: each request is
% refused with resource_error(memory) before the native side makes any
% of it.  The refusal once came only after a vector of the whole answer
% (a gigabyte for the largest order), or the search's rows, had been made
% outside the ceiling: seconds of work, and under the sanitizers'
% allocator the end of the process.  What shows that nothing was made is
% the state the library keeps: the random sequence the next shuffle
% reads, the rows of the last search.

:- use_module(library(covering)).

outcome(G, O) :- catch((G -> O = true ; O = false), error(E, _), O = E).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

% from_to(L, H, Xs): the integers L..H.
from_to(L, H, []) :- L > H, !.
from_to(L, H, [L|Xs]) :- L1 is L + 1, from_to(L1, H, Xs).

% flat_pairs(K, N, Pair, Flat): Pair(K..N) made flat, each a list of four.
flat_pairs(K, N, _, []) :- K > N, !.
flat_pairs(K, N, Pair, Flat) :-
        call(Pair, K, [I, A, J, B]),
        Flat = [I, A, J, B|Rest],
        K1 is K + 1,
        flat_pairs(K1, N, Pair, Rest).

repeated(_, [1, 1, 2, 1]).
own_values(K, [1, K, 2, K]).

% A small problem, its random sequences fresh.
problem :- cover_end, cover_begin(2, [1, 1, 2, 1, 1, 2, 2, 2], 4).

% The first order of 40 that a fresh problem draws.
first_order(L) :- problem, cover_shuffle(40, L).

% Orders the ceiling cannot hold (4,000,000 numbers take 32 MB as a list,
% the vector half that; 268435455 is the largest small integer), by the
% checked predicate and by the native one: refused, and the next order is
% the one the problem would have drawn first.
test(shuffle_refused_before_any_work) :-
        first_order(Expected),
        forall(member_(G, [cover_shuffle(4000000, _), covering:'$cover_shuffle'(4000000, _),
                          cover_shuffle(268435455, _), covering:'$cover_shuffle'(268435455, _),
                          covering:'$cover_shuffle'(268435456, _)]),
               (   problem,
                   outcome(G, O),
                   O == resource_error(memory),
                   cover_shuffle(40, Next),
                   Next == Expected
               )),
        cover_shuffle(100000, L),
        msort(L, S), from_to(1, 100000, S),
        cover_end.

% A search of more rows than the ceiling holds as a list: refused before
% its rows are made, so that there are still none to ask for.
test(search_rows_refused_before_any_work) :-
        problem,
        cover_add([1, 1], _), cover_add([2, 2], _),
        forall(member_(N, [10000000, 268435455, 2147483647]),
               (   outcome(cover_search(N, 1, _), O),
                   O == resource_error(memory),
                   outcome(cover_rows(_), R),
                   R == existence_error(covering_rows, none)
               )),
        cover_search(4, 100, Rows),
        length(Rows, 4),
        cover_end.

% The exclusion graph of too many pairs (a pair repeated 50,000 times) or
% of pairs with too many values (33,000 pairs of two values of their
% own): its matrices of bits would pass 256 MB.
test(clique_tables_refused) :-
        flat_pairs(1, 50000, repeated, Repeated),
        flat_pairs(1, 33000, own_values, Distinct),
        forall(member_(Pairs, [Repeated, Distinct]),
               (   outcome(cover_clique(Pairs, 0, 1000, _, _), O),
                   O == resource_error(memory)
               )),
        cover_clique([1, 1, 2, 1, 1, 2, 2, 2], 0, 1000, Set, Proved),
        Set == [1, 2], Proved == true.
