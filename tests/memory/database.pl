% Running out of memory while storing terms: assert, record and the
% blackboard, each filled until the memory source's ceiling (set low by
% the build) is reached.  Storing copies the term, and the copier marks
% the source's cells while it runs: the term being stored must come out
% whole when the copy is cut short.  So must the store: every clause or
% record made before the error is complete and can be erased, and once
% they are, their memory serves again, for a stack as for storing as far
% as before.

:- dynamic big/2.

:- include('shared/numbered_list.pl').

% store(Kind, I, L): stores copy number I of L.
store(assert, I, L) :- assertz(big(I, L)).
store(record, I, L) :- recordz(big, I-L, _).
store(bb, I, L) :- bb_put(I, L).

% stored(Kind, I, L): copy number I.
stored(assert, I, L) :- big(I, L).
stored(record, I, L) :- recorded(big, I-L, _).
stored(bb, I, L) :- bb_get(I, L).

erase(assert, I) :- retract(big(I, _)).
erase(record, I) :- recorded(big, I-_, R), erase(R).
erase(bb, I) :- bb_delete(I, _).

% fill(Kind, L, Last): stores copies of L, numbered from 0, until memory
% runs out; Last is the number of the last one stored (kept in the
% blackboard after each store, where it survives the error).
fill(Kind, L, Last) :-
        bb_put(last, -1),
        catch(fill(Kind, L, 0, _), error(resource_error(memory), _), true),
        bb_get(last, Last).
fill(Kind, L, I, _) :-
        store(Kind, I, L),
        bb_put(last, I),
        I1 is I + 1,
        fill(Kind, L, I1, _).

% The newest three go first, to leave room for reading the others back.
fills(Kind) :-
        fs(20000, L),
        fill(Kind, L, Last),
        Last > 10,
        whole(L),
        erase_range(Kind, Last - 2, Last),
        K is Last - 3,
        \+ ( between(0, K, I), \+ ( stored(Kind, I, C), whole(C) ) ),
        erase_range(Kind, 0, K),
        \+ stored(Kind, 0, _),
        % The memory the copies took serves the heap now: a list of half
        % the ceiling is built.
        \+ \+ length(_, 1500000),
        fill(Kind, L, Again),
        Again >= Last - 2,
        erase_range(Kind, 0, Again).

erase_range(Kind, From, To) :- \+ ( between(From, To, I), \+ erase(Kind, I) ).

between(L, H, X) :- L1 is L, H1 is H, between_(L1, H1, X).
between_(L, H, L) :- L =< H.
between_(L, H, X) :- L < H, L1 is L + 1, between_(L1, H, X).

test(assert_until_out_of_memory) :- fills(assert).
test(recordz_until_out_of_memory) :- fills(record).
test(bb_put_until_out_of_memory) :- fills(bb).
