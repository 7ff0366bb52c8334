% The generator's arrays (app/arrays.pl): any length, past the 255
% arguments of one compound term, read back element by element and as a
% list.

:- include('../../app/arrays.pl').

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

numbers(N, N, []) :- !.
numbers(I, N, [I|Is]) :- I1 is I + 1, numbers(I1, N, Is).

% Every element of an array of N, and the list back.
round_trip(N) :-
        numbers(0, N, L),
        list_array(L, A),
        array_list(A, L),
        check_all(1, N, A).

check_all(K, N, _) :- K > N, !.
check_all(K, N, A) :-
        array_arg(K, A, X),
        X =:= K - 1,
        K1 is K + 1,
        check_all(K1, N, A).

test(arrays_of_every_depth) :-
        \+ ( mem(N, [0, 1, 2, 254, 255, 256, 510, 65025, 65026, 70000]), \+ round_trip(N) ).

% The depth grows only when one level is full.
test(arrays_depth) :-
        numbers(0, 255, L1), list_array(L1, arr(1, _, _)),
        numbers(0, 256, L2), list_array(L2, arr(2, _, _)),
        numbers(0, 65025, L3), list_array(L3, arr(2, _, _)),
        numbers(0, 65026, L4), list_array(L4, arr(3, _, _)).

% An element outside the array is no element.
test(arrays_outside) :-
        numbers(0, 300, L), list_array(L, A),
        \+ array_arg(0, A, _),
        \+ array_arg(301, A, _).
