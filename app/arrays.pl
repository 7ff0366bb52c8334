% Read-only arrays of any length, for tables indexed by a variable's or a
% value's number.
%
% A compound term holds at most 255 arguments (the max_arity flag), and a
% model may have more features than that.  An array of N elements is
% arr(Depth, N, Tree): Tree is a term a(...) of at most 255 arguments,
% each an element (Depth 1) or a subtree of Depth - 1 holding the next
% 255^(Depth - 1) elements.  An element is reached in Depth arg/3 steps.
%
% Callers: app/pairs.pl (the witness store), app/bounds.pl (the value
% sets).

% list_array(+List, -Array): the elements of List, from 1.
list_array(List, arr(Depth, N, Tree)) :-
        length(List, N),
        array_depth(N, 1, 255, Depth),
        array_tree(Depth, List, Tree).

% The fewest levels whose capacity 255^Depth holds N elements.
array_depth(N, D, Cap, Depth) :-
        (   N =< Cap -> Depth = D
        ;   D1 is D + 1, Cap1 is Cap * 255, array_depth(N, D1, Cap1, Depth)
        ).

array_tree(1, List, Tree) :- !,
        Tree =.. [a|List].
array_tree(D, List, Tree) :-
        D1 is D - 1,
        chunk_size(D1, Size),
        array_chunks(List, Size, D1, Subs),
        Tree =.. [a|Subs].

% chunk_size(+D, -Size): the elements of a subtree of depth D, 255^D.
chunk_size(1, 255) :- !.
chunk_size(D, Size) :- D1 is D - 1, chunk_size(D1, S1), Size is S1 * 255.

array_chunks([], _, _, []) :- !.
array_chunks(List, Size, D, [Sub|Subs]) :-
        take(Size, List, Part, Rest),
        array_tree(D, Part, Sub),
        array_chunks(Rest, Size, D, Subs).

take(0, L, [], L) :- !.
take(_, [], [], []) :- !.
take(K, [X|Xs], [X|Ys], Rest) :- K1 is K - 1, take(K1, Xs, Ys, Rest).

% array_arg(+K, +Array, ?X): X is element K (from 1); fails when there is
% none.
array_arg(K, arr(Depth, N, Tree), X) :-
        K >= 1, K =< N,
        K0 is K - 1,
        array_arg_(Depth, K0, Tree, X).

array_arg_(1, K0, Tree, X) :- !,
        K1 is K0 + 1,
        arg(K1, Tree, X).
array_arg_(D, K0, Tree, X) :-
        D1 is D - 1,
        chunk_size(D1, Size),
        I is K0 // Size + 1,
        arg(I, Tree, Sub),
        K1 is K0 mod Size,
        array_arg_(D1, K1, Sub, X).

% array_list(+Array, -List): the elements in order.
array_list(arr(Depth, _, Tree), List) :-
        array_list_(Depth, Tree, List, []).

array_list_(1, Tree, List, Tail) :- !,
        Tree =.. [_|Xs],
        append(Xs, Tail, List).
array_list_(D, Tree, List, Tail) :-
        Tree =.. [_|Subs],
        D1 is D - 1,
        subtrees_list(Subs, D1, List, Tail).

subtrees_list([], _, L, L).
subtrees_list([S|Ss], D, L, Tail) :-
        array_list_(D, S, L, L1),
        subtrees_list(Ss, D, L1, Tail).
