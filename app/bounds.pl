% A lower bound on the number of configurations, from the valid pairs.
%
% Two values Vi = a and Vj = b that form no valid pair can never share a
% row: no valid configuration holds both, and every row must be one.  Two
% values of the same variable never share a row either.  A set of valid
% values no two of which can share a row (a clique of the "no valid pair"
% graph) therefore needs as many rows as it has values: each value is in
% some valid pair, so some row holds it.  The exclusive children of a
% group with more alternatives than the matrix has rows make such a set;
% without the bound the covering search would only find that out after
% trying every assignment.
%
% The pair enumeration (app/pairs.pl) hands over what it confirms for each
% value Vi = a through note_value_pairs/3; value_pairs/3 holds it until
% the driver (app/driver.pl) has taken the bound and calls
% forget_value_pairs/0.  The clique is greedy, one pass over the values by
% falling degree: not always the largest, but sound, and linear in the
% size of the pair graph.
%
% Callers: app/pairs.pl (note_value_pairs/3), app/driver.pl.

:- dynamic value_pairs/3.

% note_value_pairs(+I, +A, +Pairs): Pairs, per later variable Vj in order
% (j = I + 1, I + 2, ...), is the list of the confirmed pairs [A, B].
note_value_pairs(I, A, Pairs) :- assertz(value_pairs(I, A, Pairs)).

forget_value_pairs :- retractall(value_pairs(_, _, _)).

% rows_needed(-Size): the size of a set of valid values no two of which
% can share a row; 0 without valid pairs.
rows_needed(Size) :-
        findall(X-Y, pair_edge(X, Y), Edges),
        keysort(Edges, Sorted),
        group_edges(Sorted, Compat),       % Node-Compatible, by node
        length(Compat, N),
        by_degree(Compat, N, Keyed),
        keysort(Keyed, ByDegree),
        greedy_clique(ByDegree, [], 0, Size).

% pair_edge(-X, -Y): X and Y (nodes Var-Value) share a valid pair, in
% both directions.
pair_edge(X, Y) :-
        value_pairs(I, A, Pairs),
        J0 is I + 1,
        nth_later(Pairs, J0, J, Bs),
        pair_in([A, B], Bs),
        (   X = I-A, Y = J-B
        ;   X = J-B, Y = I-A
        ).

pair_in(P, [P|_]).
pair_in(P, [_|Ps]) :- pair_in(P, Ps).

nth_later([Bs|_], J, J, Bs).
nth_later([_|Pss], J0, J, Bs) :- J1 is J0 + 1, nth_later(Pss, J1, J, Bs).

% group_edges(+SortedEdges, -Groups): Node-Compatible per node, the
% compatible nodes in standard order.
group_edges([], []).
group_edges([X-Y|Es], [X-Ys|Gs]) :-
        same_key(Es, X, Ys0, Rest),
        sort([Y|Ys0], Ys),
        group_edges(Rest, Gs).

same_key([X-Y|Es], X, [Y|Ys], Rest) :- !, same_key(Es, X, Ys, Rest).
same_key(Rest, _, [], Rest).

% A node's degree in the "no valid pair" graph is every other node but
% the compatible ones; the key -Degree puts the largest first, ties in
% the order of the nodes.
by_degree([], _, []).
by_degree([X-Ys|Gs], N, [K-(X-Ys)|Ks]) :-
        length(Ys, C),
        K is C + 1 - N,
        by_degree(Gs, N, Ks).

% greedy_clique(+Nodes, +Clique, +Size0, -Size): a node joins when it is
% compatible with none of the clique (kept in standard order).
greedy_clique([], _, Size, Size).
greedy_clique([_-(X-Ys)|Ns], Clique, Size0, Size) :-
        (   disjoint_sorted(Clique, Ys) ->
            insert_sorted(Clique, X, Clique1),
            Size1 is Size0 + 1
        ;   Clique1 = Clique, Size1 = Size0
        ),
        greedy_clique(Ns, Clique1, Size1, Size).

disjoint_sorted([], _) :- !.
disjoint_sorted(_, []) :- !.
disjoint_sorted([X|Xs], [Y|Ys]) :-
        compare(O, X, Y),
        disjoint_sorted(O, X, Xs, Y, Ys).

disjoint_sorted(<, _, Xs, Y, Ys) :- disjoint_sorted(Xs, [Y|Ys]).
disjoint_sorted(>, X, Xs, _, Ys) :- disjoint_sorted([X|Xs], Ys).

insert_sorted([], X, [X]).
insert_sorted([Y|Ys], X, L) :-
        (   X @< Y -> L = [X, Y|Ys] ; L = [Y|L1], insert_sorted(Ys, X, L1) ).
