% Sorting ten million integers with a sorted copy of them kept: sort/2
% after msort/2 of the same list, the way a program checks one sort
% against another.  No memory ceiling: the heap grows to several hundred
% megabytes, and in this 32-bit address space a block that big may lie
% just below its top, where the room check of the native sort once added
% the list's length to the heap top, wrapped past 2^32 and wrote past the
% heap.  The sort must finish, or raise resource_error(memory); either
% way the runtime goes on.

% descending(N, L): L = [N, N-1, ..., 1].
descending(N, L) :- descending(0, N, [], L).
descending(N, N, L, L) :- !.
descending(I, N, L0, L) :- I1 is I + 1, descending(I1, N, [I1|L0], L).

ascending_from(_, []).
ascending_from(I, [I|T]) :- I1 is I + 1, ascending_from(I1, T).

test(sort_2_after_msort_2_of_ten_million) :-
        descending(10000000, L),
        catch(( msort(L, M), sort(L, S),
                ascending_from(1, S), length(S, 10000000), M == S ),
              error(resource_error(memory), _), true),
        length(L, 10000000),
        sort([c, a, b, a], [a, b, c]).
