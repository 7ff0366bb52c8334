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
% A fourth looks at the pairs themselves (pairs_clique_bound/4): two
% pairs exclude each other when a value of the one forms no valid pair
% with a value of the other, and a set of pairs that exclude each other
% two by two needs a row each.  The greedy sets above only see the
% products of two sets of values; a pair that a single configuration
% holds (the one with every feature of a group absent) joins none of
% them.  Where the pairs are few enough, the largest such set is searched
% for exactly (library(covering), cover_clique/5).
%
% Callers: app/pairs.pl (note_value_pairs/3), app/driver.pl, app/cover.pl
% (free_binary_bound/3).

:- use_module(library(timeout)).
:- use_module(library(covering)).

:- dynamic value_pairs/3.

% note_value_pairs(+I, +A, +Pairs): Pairs, per later variable Vj in order
% (j = I + 1, I + 2, ...), is the list of the confirmed pairs [A, B].
note_value_pairs(I, A, Pairs) :- assertz(value_pairs(I, A, Pairs)).

forget_value_pairs :- retractall(value_pairs(_, _, _)).

% rows_needed(-Size): a number of rows that every covering of the valid
% pairs needs (the larger of the two bounds above); 0 without valid pairs.
rows_needed(Size) :-
        compat_graph(M, Numbers, Compat),
        (   M =:= 0 -> Size = 0
        ;   value_sets(M, Numbers, Compat, Sized),
            largest_clique(Sized, Best0),
            products(Sized, Compat, Best0, Size)
        ).

% pairs_clique_bound(+Pairs, +NP, +Floor, -Bound): Floor, or more: the
% most of the NP valid pairs Pairs (PI-[I=A, J=B] each) that exclude each
% other two by two, by an exact search of at most clique_effort/1, when
% they are at most clique_pairs_most/1.  The graph of the pairs that
% exclude each other has a bit per two pairs and its building tests every
% two pairs: 8000 pairs take 0.1 s of CPU and 8 MB, 19,000 pairs 0.6 to
% 1 s and 45 MB.  The effort is some 0.2 s of CPU; a model of twelve
% features whose pairs need 31 rows (two alternative groups of five and
% six under an optional parent) is proved so in a few hundred words of
% work, and GPLmedium's bound rises from 15 to 17, the rows its covering
% has.
pairs_clique_bound(Pairs, NP, Floor, Bound) :-
        clique_pairs_most(Most),
        (   NP =< Most ->
            flat_pairs(Pairs, Flat),
            clique_effort(Effort),
            cover_clique(Flat, Floor, Effort, Set, _),
            length(Set, N),
            Bound is max(Floor, N)
        ;   Bound = Floor
        ).

clique_pairs_most(8000).
clique_effort(500000000).

% every_pair_valid(+Vars, +NP): the NP valid pairs are all the pairs of
% two values of two variables' domains.  No two values then exclude each
% other: the only sets are the domains, whose largest product the driver
% has from the pair enumeration already, and rows_needed/1 is not needed
% (free features: 5 s of 20 for 300 of them).
every_pair_valid(Vars, NP) :-
        domain_sums(Vars, 0, S, 0, Q),
        NP =:= (S * S - Q) // 2.

domain_sums([], S, S, Q, Q).
domain_sums([V|Vs], S0, S, Q0, Q) :-
        fd_size(V, K),
        S1 is S0 + K,
        Q1 is Q0 + K * K,
        domain_sums(Vs, S1, S, Q1, Q).

% compat_graph(-M, -Numbers, -Compat): the M nodes (values) of the pairs
% that value_pairs/3 holds, numbered (number_nodes/3).
compat_graph(M, Numbers, Compat) :-
        findall(X-Y, pair_edge(X, Y), Edges),
        keysort(Edges, Sorted),
        group_edges(Sorted, Compat0),       % Node-CompatibleNodes, by node
        length(Compat0, M),
        (   M =:= 0 -> Numbers = [], Compat = none
        ;   number_nodes(Compat0, Numbers, Compat)
        ).

% value_sets(+M, +Numbers, +Compat, -Sized): the greedy cliques and the
% values of each variable, -Size-(Size-Set) each, the largest first.
value_sets(M, Numbers, Compat, Sized) :-
        greedy_cliques(M, Compat, Cliques0),
        variable_sets(Numbers, VarSets),
        append(Cliques0, VarSets, Cliques1),
        sort(Cliques1, Cliques),
        sized(Cliques, Sized0),
        keysort(Sized0, Sized).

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

% ---- The bound before the pairs ----
%
% The pair enumeration confirms every pair by a witness, which takes
% minutes on a model of some hundreds of features; a model that needs
% more rows than the matrix has would only be refused after it.
% early_bound/5 tries to prove that first, from what propagation alone
% says: Vi = a posted, a value b that propagation removes from a later
% Vj forms no valid pair with it (propagation removes nothing that a
% solution holds).  The cliques of the "no pair" graph built so are
% cliques of the true one, so the greedy cliques and their products
% above apply, with one difference: propagation admits values and pairs
% that no configuration holds, so each value of a clique and each pair
% counted between two sets is confirmed by a witness (a valid
% configuration that holds it) before it counts.
%
% A propagation costs as much as the enumeration's own (on a model of
% 400 features and 640 cross-tree clauses, all its values took 17 s of
% the enumeration's 30), so the pass looks only where sets of many
% values that exclude each other come from: the features of the groups
% whose children exclude each other (xor/2, cardinal/4), the graph
% among their values.  A clique of a part of the graph is one of the
% whole.  The witnesses are searched for the largest candidates only, at
% most early_witness_budget/1 of them, and a candidate is left once what
% is left of it cannot pass MaxRows.

:- dynamic early_found/1.

% early_bound(+Vars, +Aux, +Ctrs, +MaxRows, -Bound): a number of rows
% above MaxRows that every covering of the model (goals Ctrs) needs,
% proved before the pairs are enumerated, or 0 when none is proved so.
early_bound(Vars, Aux, Ctrs, MaxRows, Bound) :-
        forget_value_pairs,
        time_left(limit, Left),
        early_share(Share),
        Box is max(200, Left // Share),
        (   time_out(early_proof(Vars, Aux, Ctrs, MaxRows, Bound0), Box, success) -> Bound = Bound0
        ;   Bound = 0
        ),
        forget_value_pairs.

early_proof(Vars, Aux, Ctrs, MaxRows, Bound) :-
        group_places(Vars, Ctrs, Places0),
        (   Places0 = [_, _|_] ->
            places_vars(Places0, Vars, Places, Sub),
            admitted_pairs(Sub, 1),
            compat_graph(M, Numbers, Compat),
            (   M =:= 0 -> Bound = 0
            ;   value_sets(M, Numbers, Compat, Sized),
                node_array(Numbers, Nodes),
                list_array(Places, PlaceArray),
                early_witness_budget(Budget),
                Proof = proof(Compat, Nodes, PlaceArray, Vars, Aux, MaxRows),
                proved_rows(Sized, Proof, Budget, Bound)
            )
        ;   Bound = 0
        ).

% The most witness searches the pass makes, the most pairs of sets whose
% pairs it tries to confirm, and the largest sets it pairs: every pair of
% the thousand sets of a model of 400 features took two minutes.  The
% pass has at most a fiftieth of the CPU time left (and 200 ms): it
% pays where the enumeration's witnesses cost far more than its
% propagations, and on a model of 400 features and 640 cross-tree
% clauses whose bound is 7 its propagations and witnesses took 12 s
% where the enumeration takes 30; a model refused so (400 features, at
% least 54 rows) took 1 s.  The limit is the only thing that may change
% its outcome from machine to machine: a pass cut by it proves nothing,
% and the bound after the pairs refuses the model all the same.
early_witness_budget(100).
early_share(50).
early_candidates(8).
early_sets(64).

% group_places(+Vars, +Ctrs, -Places): the places in Vars (from 1,
% ascending) of the variables of the groups whose children exclude each
% other: xor/2, and cardinal/4 with at most one child present.  The
% occurrences are found by sorting Var-Mark pairs on the variable, as
% model_links/4 of app/local_search.pl does.
group_places(Vars, Ctrs, Places) :-
        group_marks(Ctrs, Marks, []),
        (   Marks == [] -> Places = []
        ;   place_marks(Vars, 1, Keyed, Marks),
            keysort(Keyed, Sorted),
            marked_places(Sorted, Places0),
            sort(Places0, Places)
        ).

group_marks([], Ms, Ms).
group_marks([G|Gs], Ms, Tail) :-
        (   nonvar(G), exclusive_group(G, P, Cs), is_list(Cs) ->
            var_marks([P], parent, Ms, Ms0),
            var_marks(Cs, child, Ms0, Ms1)
        ;   Ms = Ms1
        ),
        group_marks(Gs, Ms1, Tail).

exclusive_group(xor(P, Cs), P, Cs).
exclusive_group(cardinal(_, Max, P, Cs), P, Cs) :- integer(Max), Max =< 1.

var_marks([], _, Ms, Ms).
var_marks([V|Vs], Role, Ms, Tail) :-
        (   var(V) -> Ms = [V-Role|Ms1] ; Ms = Ms1 ),
        var_marks(Vs, Role, Ms1, Tail).

place_marks([], _, Tail, Tail).
place_marks([V|Vs], K, Keyed, Tail) :-
        (   var(V) -> Keyed = [V-place(K)|Keyed1] ; Keyed = Keyed1 ),
        K1 is K + 1,
        place_marks(Vs, K1, Keyed1, Tail).

% marked_places(+Sorted, -Places): K-Role for each place K whose
% variable, among the run of equal keys it sorts into, has a group's
% mark: Role parent, child or both.
marked_places([], []).
marked_places([V-M|Ps], Places) :-
        same_var(Ps, V, Ms, Rest),
        run_role([M|Ms], none, Role),
        (   Role == none -> Places = Places1
        ;   run_places([M|Ms], Role, Places, Places1)
        ),
        marked_places(Rest, Places1).

same_var([W-M|Ps], V, [M|Ms], Rest) :- W == V, !, same_var(Ps, V, Ms, Rest).
same_var(Rest, _, [], Rest).

run_role([], R, R).
run_role([M|Ms], R0, R) :-
        (   M == parent -> role_with(R0, parent, R1)
        ;   M == child -> role_with(R0, child, R1)
        ;   R1 = R0
        ),
        run_role(Ms, R1, R).

role_with(none, R, R) :- !.
role_with(R, R, R) :- !.
role_with(_, _, both).

run_places([], _, Ps, Ps).
run_places([M|Ms], Role, Ps, Tail) :-
        (   M = place(K) -> Ps = [K-Role|Ps1] ; Ps = Ps1 ),
        run_places(Ms, Role, Ps1, Tail).

places_vars([], _, [], []).
places_vars([K-Role|Ks], Vars, [K|Places], [V-Role|Vs]) :-
        nth1(K, Vars, V),
        places_vars(Ks, Vars, Places, Vs).

% admitted_pairs(+Vars, +I): value_pairs/3 for the values of each
% variable Vi-Role of Vars from I on that exclude others in a group (a
% child's present values, a parent's absence -1), with the later values
% that propagation admits.  The other values have no pairs listed: the
% graph takes them as forming a pair with every value, so no clique
% holds them.
admitted_pairs([], _).
admitted_pairs([Vi-Role|Vs], I) :-
        values_of(Vi, As0),
        role_values(Role, As0, As),
        later_vars(Vs, Later),
        later_values(Later, All),
        admitted_values(As0, As, Vi, Later, All, I),
        I1 is I + 1,
        admitted_pairs(Vs, I1).

role_values(both, As, As).
role_values(parent, As0, As) :- ( memberchk_value(-1, As0) -> As = [-1] ; As = [] ).
role_values(child, As0, As) :- without_value(As0, -1, As).

memberchk_value(X, [Y|Ys]) :- ( X =:= Y -> true ; memberchk_value(X, Ys) ).

without_value([], _, []).
without_value([Y|Ys], X, Zs) :-
        (   X =:= Y -> Zs = Zs1 ; Zs = [Y|Zs1] ),
        without_value(Ys, X, Zs1).

later_vars([], []).
later_vars([V-_|Vs], [V|Ws]) :- later_vars(Vs, Ws).

% admitted_values(+As0, +As, +Vi, +Later, +All, +I): the pairs of each
% value of As0 with the later values: for a value of As those that
% propagation admits once it is posted, for any other value all of them
% (All, the later domains).
admitted_values([], _, _, _, _, _).
admitted_values([A|As0], As, Vi, Vs, All, I) :-
        (   memberchk_value(A, As) ->
            retractall(early_found(_)),
            (   \+ \+ ( Vi = A, later_values(Vs, Cands), assertz(early_found(Cands)) ) ->
                retract(early_found(Cands)),
                later_pairs(Cands, A, Pairs),
                note_value_pairs(I, A, Pairs)
            ;   true
            )
        ;   later_pairs(All, A, Pairs),
            note_value_pairs(I, A, Pairs)
        ),
        admitted_values(As0, As, Vi, Vs, All, I).

later_pairs([], _, []).
later_pairs([Bs|Bss], A, [Ps|Pss]) :- value_pairs_of(Bs, A, Ps), later_pairs(Bss, A, Pss).

value_pairs_of([], _, []).
value_pairs_of([B|Bs], A, [[A, B]|Ps]) :- value_pairs_of(Bs, A, Ps).

% node_array(+Numbers, -Nodes): element K + 1 is the node numbered K.
node_array(Numbers, Nodes) :-
        by_number(Numbers, Keyed),
        keysort(Keyed, Sorted),
        pair_values(Sorted, List),
        list_array(List, Nodes).

by_number([], []).
by_number([Node-K|Ns], [K-Node|Ks]) :- by_number(Ns, Ks).

% proved_rows(+Sized, +Proof, +Budget, -Bound): the first of the proofs
% below that gives more than MaxRows rows: the largest clique, if it has
% more than MaxRows values, each held by a witness; then the pairs
% between two sets, each held by a witness.
proved_rows(Sized, Proof, Budget, Bound) :-
        Proof = proof(_, _, _, _, _, MaxRows),
        (   Sized = [_-(S-Set)|_], S > MaxRows ->
            fdset_to_list(Set, Members),
            nodes_of(Members, Proof, Items),
            confirmed_count(Items, Proof, [], _, Budget, Budget1, 0, N)
        ;   Budget1 = Budget, N = 0
        ),
        (   N > MaxRows -> Bound = N
        ;   candidate_products(Sized, Proof, Candidates),
            proved_product(Candidates, Proof, Budget1, Bound)
        ).

% candidate_products(+Sized, +Proof, -Candidates): the pairs of sets with
% the most pairs between them in the graph, more than MaxRows, the most
% first, at most early_candidates/1 of them, each Count-(A-B).  As in
% products/4, the sets come largest first, so once Size(A) * Size(B)
% cannot beat the candidates kept, no later B can either.
candidate_products(Sized, Proof, Candidates) :-
        Proof = proof(Compat, _, _, _, _, MaxRows),
        early_candidates(Most),
        early_sets(Sets),
        take(Sets, Sized, Largest, _),
        candidates_from(Largest, Compat, MaxRows, Most, [], Candidates).

candidates_from([], _, _, _, Cs, Cs).
candidates_from([_-(SA-A)|Rest], Compat, MaxRows, Most, Cs0, Cs) :-
        candidates_with(Rest, SA, A, Compat, MaxRows, Most, Cs0, Cs1),
        candidates_from(Rest, Compat, MaxRows, Most, Cs1, Cs).

candidates_with([], _, _, _, _, _, Cs, Cs).
candidates_with([_-(SB-B)|Rest], SA, A, Compat, MaxRows, Most, Cs0, Cs) :-
        kept_floor(Cs0, MaxRows, Most, Floor),
        (   SA * SB =< Floor -> Cs = Cs0
        ;   fdset_to_list(A, As),
            cross_pairs(As, B, Compat, 0, N),
            (   N > Floor -> kept_insert(Cs0, N-(A-B), Most, Cs1) ; Cs1 = Cs0 ),
            candidates_with(Rest, SA, A, Compat, MaxRows, Most, Cs1, Cs)
        ).

% kept_floor(+Kept, +MaxRows, +Most, -Floor): what a new candidate must
% pass: MaxRows, or the last kept once Most are kept (Kept: the most
% first).
kept_floor(Kept, MaxRows, Most, Floor) :-
        length(Kept, L),
        (   L < Most -> Floor = MaxRows
        ;   append(_, [N-_], Kept), Floor = N
        ).

kept_insert(Kept, C, Most, New) :-
        insert_falling(Kept, C, All),
        take(Most, All, New, _).

insert_falling([], C, [C]).
insert_falling([K-X|Ks], N-Y, All) :-
        (   N > K -> All = [N-Y, K-X|Ks]
        ;   All = [K-X|All1], insert_falling(Ks, N-Y, All1)
        ).

proved_product([], _, _, 0).
proved_product([_-(A-B)|Cs], Proof, Budget, Bound) :-
        Proof = proof(Compat, _, _, _, _, MaxRows),
        fdset_to_list(A, As),
        cross_items(As, B, Compat, Proof, Items),
        confirmed_count(Items, Proof, [], _, Budget, Budget1, 0, N),
        (   N > MaxRows -> Bound = N
        ;   Budget1 =< 0 -> Bound = 0
        ;   proved_product(Cs, Proof, Budget1, Bound)
        ).

% cross_items(+As, +B, +Compat, +Proof, -Items): the pairs of the graph
% between a node of As and one of B, each [I-X, J-Y].
cross_items([], _, _, _, []).
cross_items([X|Xs], B, Compat, Proof, Items) :-
        X1 is X + 1,
        array_arg(X1, Compat, CX),
        fdset_intersection(CX, B, Common),
        fdset_to_list(Common, Ys),
        node_of(X, Proof, NX),
        pair_items(Ys, NX, Proof, Items, Items1),
        cross_items(Xs, B, Compat, Proof, Items1).

pair_items([], _, _, Items, Items).
pair_items([Y|Ys], NX, Proof, [[NX, NY]|Items], Tail) :-
        node_of(Y, Proof, NY),
        pair_items(Ys, NX, Proof, Items, Tail).

nodes_of([], _, []).
nodes_of([K|Ks], Proof, [[N]|Ns]) :- node_of(K, Proof, N), nodes_of(Ks, Proof, Ns).

% node_of(+K, +Proof, -Node): node K as Place-Value, Place the variable's
% place in the model's Vars.
node_of(K, proof(_, Nodes, Places, _, _, _), P-A) :-
        K1 is K + 1,
        array_arg(K1, Nodes, I-A),
        array_arg(I, Places, P).

% confirmed_count(+Items, +Proof, +Ws0, -Ws, +Budget0, -Budget, +N0, -N):
% N0 plus the Items (lists of I-A to hold together) that a witness holds:
% one of Ws0 (arrays of the model variables' values) or a new one, while
% witness searches are left in the budget.
confirmed_count(Items, Proof, Ws0, Ws, B0, B, N0, N) :-
        Proof = proof(_, _, _, _, _, MaxRows),
        length(Items, Left),
        confirmed_count(Items, Left, Proof, MaxRows, Ws0, Ws, B0, B, N0, N).

% Left: the items from here on; once N0 + Left cannot pass MaxRows, the
% rest are not searched.
confirmed_count([], _, _, _, Ws, Ws, B, B, N, N).
confirmed_count([Item|Items], Left, Proof, MaxRows, Ws0, Ws, B0, B, N0, N) :-
        (   N0 + Left =< MaxRows -> Ws = Ws0, B = B0, N = N0
        ;   (   held_by(Ws0, Item) -> N1 is N0 + 1, Ws1 = Ws0, B1 = B0
            ;   B0 =< 0 -> N1 = N0, Ws1 = Ws0, B1 = B0
            ;   B1 is B0 - 1,
                Proof = proof(_, _, _, Vars, Aux, _),
                (   item_witness(Item, Vars, Aux, W) -> N1 is N0 + 1, Ws1 = [W|Ws0]
                ;   N1 = N0, Ws1 = Ws0
                )
            ),
            Left1 is Left - 1,
            confirmed_count(Items, Left1, Proof, MaxRows, Ws1, Ws, B1, B, N1, N)
        ).

held_by([W|Ws], Item) :-
        (   holds_all(Item, W) -> true ; held_by(Ws, Item) ).

holds_all([], _).
holds_all([I-A|Xs], W) :- array_arg(I, W, V), V =:= A, holds_all(Xs, W).

% item_witness(+Item, +Vars, +Aux, -W): the first valid configuration
% (leftmost variable first, smallest value first) that gives each I-A of
% Item, its values as an array; fails when there is none.
item_witness(Item, Vars, Aux, W) :-
        retractall(early_found(_)),
        \+ \+ ( item_posted(Item, Vars),
                label_leftmost(Vars),
                label_leftmost(Aux), !,
                assertz(early_found(Vars)) ),
        retract(early_found(Values)),
        list_array(Values, W).

item_posted([], _).
item_posted([I-A|Xs], Vars) :- nth1(I, Vars, V), V = A, item_posted(Xs, Vars).
