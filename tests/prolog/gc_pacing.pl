% The pacing of collections in a heap that holds only live data: each
% collection gives back nothing, and the next waits until the heap is
% eight times what it left.  A file of its own, so that the heap it starts
% from is the runner's (another file's earlier items leave a segment whose
% first collection gives back a little, and counts one more).

:- include('shared/gc_margin.pl').

% After a first list (the runner's start-up leaves a heap whose first
% collection gives back a little), from a heap trimmed and a margin of
% 1000 KB, 1,500,000 cells (12 MB) took two collections when the wait grew
% 2x then 4x, one now.  (Torture collects at its own pace: its runs leave
% this item out.)
keep_all(N, N, L, L) :- !.
keep_all(I, N, Acc, L) :- I1 is I + 1, keep_all(I1, N, [I|Acc], L).

test(collections_that_give_back_nothing_come_eight_times_apart) :-
        keep_all(0, 500000, [], _),
        small_margin(collections(keep_all(0, 1500000, [], L), N)),
        length(L, 1500000),
        (   N =:= 1 -> true
        ;   format(user_error, "~w collections, expected 1~n", [N]), fail
        ).
