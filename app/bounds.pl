% A lower bound on the number of configurations, from the valid pairs.
%
% Two values Vi = a and Vj = b that form no valid pair can never share a
% row: no valid configuration holds both, and every row must be one.  Two
% values of the same variable never share a row either.  A set of valid
% values no two of which can share a row (a clique of the "no valid pair"
% graph) therefore needs as many rows as it has values: each value is in
% some valid pair, so some row holds it.  The exclusive children of a
% group with more alternatives than the matrix has rows make such a set.
%
% Two such sets A and B give a stronger bound: the valid pairs [a, b]
% with a in A and b in B can share no row either (two of them differ in
% a value of A or in a value of B, and those exclude each other), and
% each pair needs a row.  Two alternative groups of five that can both be
% present need 25 rows, although neither set has more than five values
% (and no two features have more than four pairs).  Without the bound the
% covering search would only find that out after trying every
% assignment.
%
% The pair enumeration (app/pairs.pl) hands over what it confirms for each
% value Vi = a through note_value_pairs/3; value_pairs/3 holds it until
% the driver (app/driver.pl) has taken the bound and calls
% forget_value_pairs/0.
%
% The sets are greedy cliques, one grown from every value (each next
% member the value of the highest degree in the "no valid pair" graph
% that excludes every member so far), and the values of each variable;
% then the pairs of sets whose sizes could beat the best bound so far are
% counted.  Values are numbered by falling degree, so a clique grows by
% taking the smallest number left, and every set of values is an FD set:
% a clique costs one set operation per member, not a pass over the
% values.  Not always the largest bound, but sound.
%
% A third bound comes from the features that no goal links and that have
% two values (free_binary_bound/3): any covering, read on just those
% columns, is a binary covering array of strength two, and the fewest rows
% such an array of k columns has are known exactly (Kleitman and Spencer;
% Katona, 1973): the least N with C(N - 1, ceil(N / 2)) >= k.  Without it
% the local search would spend its last and longest search trying to beat
% an optimum (10 rows for 100 free features, against a bound of 4).
%
% Callers: app/pairs.pl (note_value_pairs/3), app/driver.pl, app/cover.pl
% (free_binary_bound/3).

:- dynamic value_pairs/3.

% note_value_pairs(+I, +A, +Pairs): Pairs, per later variable Vj in order
% (j = I + 1, I + 2, ...), is the list of the confirmed pairs [A, B].
note_value_pairs(I, A, Pairs) :- assertz(value_pairs(I, A, Pairs)).

forget_value_pairs :- retractall(value_pairs(_, _, _)).

% rows_needed(-Size): a number of rows that every covering of the valid
% pairs needs (the larger of the two bounds above); 0 without valid pairs.
rows_needed(Size) :-
        findall(X-Y, pair_edge(X, Y), Edges),
        keysort(Edges, Sorted),
        group_edges(Sorted, Compat0),       % Node-CompatibleNodes, by node
        length(Compat0, M),
        (   M =:= 0 -> Size = 0
        ;   number_nodes(Compat0, Numbers, Compat),
            greedy_cliques(M, Compat, Cliques0),
            variable_sets(Numbers, VarSets),
            append(Cliques0, VarSets, Cliques1),
            sort(Cliques1, Cliques),
            sized(Cliques, Sized0),
            keysort(Sized0, Sized),           % largest first
            largest_clique(Sized, Best0),
            products(Sized, Compat, Best0, Size)
        ).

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

% number_nodes(+Groups, -Numbers, -Compat): the nodes numbered from 0 by falling degree in the "no valid pair" graph (ties in the
% order of the nodes); Numbers holds Node-Number in the order of the
% nodes, and element K + 1 of the array Compat (app/arrays.pl) the FD set
% of the numbers of the nodes compatible with node K.
number_nodes(Groups, Numbers, Compat) :-
        by_degree(Groups, Keyed),
        keysort(Keyed, ByDegree),
        numbered(ByDegree, 0, Numbered),        % Node-K, by degree
        keysort(Numbered, Numbers),             % Node-K, by node
        compat_sets(Groups, Numbers, Keyed0),
        keysort(Keyed0, ByNumber),
        pair_values(ByNumber, Sets),
        list_array(Sets, Compat).

% The key -Degree puts the largest degree first: a node's degree is the
% number of nodes it is not compatible with, so the fewest compatible.
by_degree([], []).
by_degree([X-Ys|Gs], [C-(X-Ys)|Ks]) :-
        length(Ys, C),
        by_degree(Gs, Ks).

numbered([], _, []).
numbered([_-(X-_)|Ns], K, [X-K|Xs]) :- K1 is K + 1, numbered(Ns, K1, Xs).

% compat_sets(+Groups, +Numbers, -Sets): K-Set per node, in the order of
% the nodes; both lists are in that order, so a node's own number is the
% next entry of Numbers.
compat_sets(Groups, Numbers, Sets) :-
        compat_sets(Groups, Numbers, Numbers, Sets).

compat_sets([], _, _, []).
compat_sets([X-Ys|Gs], [X-K|Ns], Numbers, [K-S|Ss]) :-
        node_numbers(Ys, Numbers, Ks),
        list_to_fdset(Ks, S),
        compat_sets(Gs, Ns, Numbers, Ss).

pair_values([], []).
pair_values([_-V|Ps], [V|Vs]) :- pair_values(Ps, Vs).

% Both lists are in standard order of the nodes: one merge.
node_numbers([], _, []).
node_numbers([Y|Ys], [N-K|Ns], Ks) :-
        (   Y == N -> Ks = [K|Ks1], node_numbers(Ys, Ns, Ks1)
        ;   node_numbers([Y|Ys], Ns, Ks)
        ).

% greedy_cliques(+M, +Compat, -Cliques): a clique grown from every node,
% each an ascending list of node numbers.
greedy_cliques(M, Compat, Cliques) :-
        Last is M - 1,
        fdset_interval(All, 0, Last),
        seeds(0, M, All, Compat, Cliques).

seeds(K, M, _, _, []) :- K >= M, !.
seeds(K, M, All, Compat, [Clique|Cliques]) :-
        K1 is K + 1,
        array_arg(K1, Compat, CK),
        fdset_subtract(All, CK, Left0),
        fdset_del_element(Left0, K, Left),
        grow(Left, Compat, Members),
        sort([K|Members], Clique),
        seeds(K1, M, All, Compat, Cliques).

% grow(+Left, +Compat, -Members): the node of the smallest number left
% (the largest degree) joins, and every node compatible with it leaves.
grow([], _, []) :- !.
grow(Left, Compat, [V|Vs]) :-
        fdset_min(Left, V),
        V1 is V + 1,
        array_arg(V1, Compat, CV),
        fdset_subtract(Left, CV, Left1),
        fdset_del_element(Left1, V, Left2),
        grow(Left2, Compat, Vs).

% variable_sets(+Numbers, -Sets): the numbers of each variable's values
% (Numbers is in the order of the nodes, so by variable), ascending.
variable_sets([], []).
variable_sets([(I-_)-K|Ns], [Set|Sets]) :-
        same_variable(Ns, I, Ks, Rest),
        sort([K|Ks], Set),
        variable_sets(Rest, Sets).

same_variable([(I-_)-K|Ns], I, [K|Ks], Rest) :- !, same_variable(Ns, I, Ks, Rest).
same_variable(Rest, _, [], Rest).

% sized(+Cliques, -Keyed): -Size-Clique for each, Clique an FD set.
sized([], []).
sized([C|Cs], [K-(S-Set)|Ks]) :-
        length(C, S),
        K is -S,
        list_to_fdset(C, Set),
        sized(Cs, Ks).

largest_clique([], 0).
largest_clique([_-(S-_)|_], S).

% products(+Sized, +Compat, +Best0, -Best): the most valid pairs between
% two of the sets, or Best0 when no pair of sets has more.  The sets are
% in falling size: once Size(A) * Size(B) cannot beat the best so far,
% no later B can either.
products([], _, Best, Best).
products([_-(SA-A)|Rest], Compat, Best0, Best) :-
        products_with(Rest, SA, A, Compat, Best0, Best1),
        products(Rest, Compat, Best1, Best).

products_with([], _, _, _, Best, Best).
products_with([_-(SB-B)|Rest], SA, A, Compat, Best0, Best) :-
        (   SA * SB =< Best0 -> Best = Best0
        ;   fdset_to_list(A, As),
            cross_pairs(As, B, Compat, 0, N),
            Best1 is max(Best0, N),
            products_with(Rest, SA, A, Compat, Best1, Best)
        ).

cross_pairs([], _, _, N, N).
cross_pairs([X|Xs], B, Compat, N0, N) :-
        X1 is X + 1,
        array_arg(X1, Compat, CX),
        fdset_intersection(CX, B, Common),
        fdset_size(Common, K),
        N1 is N0 + K,
        cross_pairs(Xs, B, Compat, N1, N).

% free_binary_bound(+Vars, +Linked, -N): the fewest rows a covering needs
% for the model variables that no goal links (Linked, per variable, yes or
% no, as model_links/4 of app/local_search.pl gives it) and whose domain
% holds two values; 0 for fewer than two such variables.
free_binary_bound(Vars, Linked, N) :-
        free_binary_count(Vars, Linked, 0, K),
        (   K < 2 -> N = 0
        ;   binary_array_rows(K, 4, N)
        ).

free_binary_count([], [], K, K).
free_binary_count([X|Xs], [F|Fs], K0, K) :-
        (   F == no, var(X), fd_size(X, 2) -> K1 is K0 + 1 ; K1 = K0 ),
        free_binary_count(Xs, Fs, K1, K).

% binary_array_rows(+K, +N0, -N): the least N >= N0 with
% C(N - 1, ceil(N / 2)) >= K.
binary_array_rows(K, N0, N) :-
        Top is N0 - 1,
        Choose is (N0 + 1) // 2,
        binomial(Top, Choose, C),
        (   C >= K -> N = N0
        ;   N1 is N0 + 1,
            binary_array_rows(K, N1, N)
        ).

binomial(N, K, C) :- binomial(N, K, 1, 1, C).

binomial(_, K, I, C, C) :- I > K, !.
binomial(N, K, I, C0, C) :-
        C1 is C0 * (N - K + I) // I,
        I1 is I + 1,
        binomial(N, K, I1, C1, C).
