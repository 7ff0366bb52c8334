% The covering built one row at a time, for when the covering search runs
% out of effort.
%
% greedy_cover(+Pairs, +Vars, +Aux, -Configs): Configs, a list of valid
% configurations (the values of Vars, in order) that together hold every
% pair of Pairs (PI-[I=A, J=B] each, as app/pairs.pl lists them).  Each
% row is the best of a few candidates (the most pairs no earlier row
% holds; ties: the earlier candidate).  A candidate starts from one pair
% no row holds yet (candidates() of them, spread evenly over the pairs
% still uncovered, in the order of Pairs), then takes the model variables
% from the last to the first, each with the value that forms the most
% still-uncovered pairs with the values fixed so far (ties: the smaller
% value).  Last to first: a model lists a feature's children after it,
% and a child's value fixes its parent's through propagation, so the
% choice is made where the uncovered pairs are (the leaves); a parent
% chosen first takes the value whose pairs with the leaves are still
% open, often an absent group, which fixes all its leaves and wastes the
% row.  A value is taken only when some valid configuration still
% completes the row (a labeling under a double negation), so a candidate
% never reaches a dead end and never backtracks; every candidate holds
% its first pair, so the rows end.  No random choice: the same model gives
% the same rows.
%
% The pairs not yet held are facts uncovered/4 (indexed on the first
% variable), removed as rows take them.
%
% Callers: the driver (app/driver.pl), when the covering search gives up.

:- use_module(library(clpfd)).
:- use_module(library(lists)).
:- use_module(library(covering)).

:- dynamic uncovered/4.
:- dynamic greedy_row/1.

greedy_cover(Pairs, Vars, Aux, Configs) :-
        retractall(uncovered(_, _, _, _)),
        assert_pairs(Pairs),
        greedy_rows(Vars, Aux, Configs),
        retractall(uncovered(_, _, _, _)).

assert_pairs([]).
assert_pairs([_-[I=A, J=B]|Ps]) :-
        assertz(uncovered(I, A, J, B)),
        assert_pairs(Ps).

% The candidates of a row: more find smaller coverings (on an or-group
% of five alternative groups of four: 48 rows with one, 39 with eight)
% and cost a row's construction each.
candidates(8).

greedy_rows(Vars, Aux, Configs) :-
        findall(p(I, A, J, B), uncovered(I, A, J, B), Us),
        (   Us = [_|_] ->
            candidates(M),
            length(Us, Len),
            row_seeds(0, M, Len, Us, Seeds),
            numbered_vars(Vars, 1, Numbered),
            reverse_list(Numbered, [], Order),
            best_row(Seeds, Order, Vars, Aux, -1, none, Row),
            take_pairs(Row),
            Configs = [Row|Configs1],
            greedy_rows(Vars, Aux, Configs1)
        ;   Configs = []
        ).

% row_seeds(+K, +M, +Len, +Us, -Seeds): the elements (K * Len) // M of Us
% for K < M, or all of Us when it has no more than M.
row_seeds(_, M, Len, Us, Us) :- Len =< M, !.
row_seeds(K, M, _, _, []) :- K >= M, !.
row_seeds(K, M, Len, Us, [S|Ss]) :-
        At is (K * Len) // M + 1,
        nth1(At, Us, S),
        K1 is K + 1,
        row_seeds(K1, M, Len, Us, Ss).

numbered_vars([], _, []).
numbered_vars([X|Xs], K, [K-X|Ns]) :- K1 is K + 1, numbered_vars(Xs, K1, Ns).

reverse_list([], R, R).
reverse_list([X|Xs], R0, R) :- reverse_list(Xs, [X|R0], R).

best_row([], _, _, _, _, Row, Row).
best_row([Seed|Seeds], Order, Vars, Aux, Gain0, Row0, Row) :-
        build_row(Seed, Order, Vars, Aux, Cand),
        row_gain(Cand, Gain),
        (   Gain > Gain0 -> best_row(Seeds, Order, Vars, Aux, Gain, Cand, Row)
        ;   best_row(Seeds, Order, Vars, Aux, Gain0, Row0, Row)
        ).

% row_gain(+Row, -N): the pairs of Row that no row holds yet.
row_gain(Row, N) :- row_gain(Row, 1, 0, N).

row_gain([], _, N, N).
row_gain([A|Bs], I, N0, N) :-
        J is I + 1,
        gain_with(Bs, J, I, A, N0, N1),
        row_gain(Bs, J, N1, N).

gain_with([], _, _, _, N, N).
gain_with([B|Bs], J, I, A, N0, N) :-
        (   uncovered(I, A, J, B) -> N1 is N0 + 1 ; N1 = N0 ),
        J1 is J + 1,
        gain_with(Bs, J1, I, A, N1, N).

% build_row(+Seed, +Vars, +Aux, -Row): the values, out of a double
% negation (greedy_row/1 carries them).
build_row(p(I, A, J, B), Order, Vars, Aux, Row) :-
        retractall(greedy_row(_)),
        \+ \+ ( nth1(I, Vars, VI), VI = A,
                nth1(J, Vars, VJ), VJ = B,
                choose_values(Order, Vars, Aux),
                assertz(greedy_row(Vars)) ),
        greedy_row(Row),
        retractall(greedy_row(_)).

choose_values([], _, _).
choose_values([K-X|Xs], Vars, Aux) :-
        (   integer(X) -> true
        ;   fd_set(X, S), fdset_to_list(S, Values),
            scored(Values, K, Vars, Scored),
            keysort(Scored, Sorted),
            pairs_values(Sorted, Order),
            value_of(X, Order),
            completes(Vars, Aux), !
        ),
        choose_values(Xs, Vars, Aux).

% A key that sorts the most new pairs first, then the smaller value.
scored([], _, _, []).
scored([V|Vs], K, Vars, [Key-V|Rest]) :-
        new_pairs(Vars, 1, K, V, 0, N),
        Key is -N,
        scored(Vs, K, Vars, Rest).

new_pairs([], _, _, _, N, N).
new_pairs([Y|Ys], L, K, V, N0, N) :-
        (   integer(Y), L =\= K,
            (   L < K -> uncovered(L, Y, K, V) ; uncovered(K, V, L, Y) ) ->
            N1 is N0 + 1
        ;   N1 = N0
        ),
        L1 is L + 1,
        new_pairs(Ys, L1, K, V, N1, N).

pairs_values([], []).
pairs_values([_-V|Ps], [V|Vs]) :- pairs_values(Ps, Vs).

% Some valid configuration holds what the row has so far.
completes(Vars, Aux) :-
        \+ \+ ( append(Vars, Aux, All), labeling([], All) ).

% take_pairs(+Row): the pairs of Row are covered.
take_pairs(Row) :- take_pairs(Row, 1).

take_pairs([], _).
take_pairs([A|Bs], I) :-
        J is I + 1,
        take_with(Bs, J, I, A),
        take_pairs(Bs, J).

take_with([], _, _, _).
take_with([B|Bs], J, I, A) :-
        retractall(uncovered(I, A, J, B)),
        J1 is J + 1,
        take_with(Bs, J1, I, A).

% local_cover(+Pairs, +Vars, +Aux, +Rows, +MaxRows, +Needed, -Configs):
% at most MaxRows valid configurations that hold every pair of Pairs, by
% the local search of library(covering), started from Rows (the rows
% built one at a time, too many).  Its pool holds Rows and then the
% model's valid configurations in the solver's order, at most
% pool_cap/1 of them: on a model with no more configurations than that
% (an or-group of up to seven alternative groups of four) the pool holds
% every one, so the search is over all valid configurations.  A search of
% MaxRows rows comes first, from the first MaxRows of Rows (those that
% took the most pairs); each covering found is tried again with a row
% fewer, down to Needed, and the smallest found is kept.  Each search
% makes moves_per_pair/1 moves per pair at most: the same model, the
% same rows.  Fails when no search of MaxRows rows succeeds.
local_cover(Pairs, Vars, Aux, Rows, MaxRows, Needed, Configs) :-
        length(Vars, NV),
        flat_pairs(Pairs, Flat),
        pool_cap(Cap),
        cover_begin(NV, Flat, Cap),
        call_cleanup(local_cover_(Pairs, Vars, Aux, Rows, MaxRows, Needed, Configs), cover_end).

local_cover_(Pairs, Vars, Aux, Rows, MaxRows, Needed, Configs) :-
        add_rows(Rows),
        append(Vars, Aux, All),
        % The pool is filled under a double negation: a pool that fills up
        % ends the labeling with the model variables bound to its last
        % configuration, which every row would then have to be.
        \+ \+ ( labeling([], All), cover_add(Vars, full) -> true ; true ),
        length(Pairs, NP),
        moves_per_pair(PerPair),
        Moves is PerPair * NP,
        fewer_rows(MaxRows, Needed, Moves, none, Configs),
        Configs \== none.

% The pool's size at most, and the moves of a search per pair.
pool_cap(100000).
moves_per_pair(200).

fewer_rows(N, Needed, Moves, Best0, Best) :-
        (   N >= Needed, N >= 1, rounds(Best0, Rounds), searched(Rounds, N, Moves, Rows) ->
            N1 is N - 1,
            fewer_rows(N1, Needed, Moves, Rows, Best)
        ;   Best = Best0
        ).

% The first search (MaxRows rows) goes on from where it stopped for a few
% rounds, each with the temperature from its start again, and hotter and
% longer each time (Moves times the factor): the rows built one at a time
% are far from a covering of MaxRows; most models are covered in the
% first round, and the hard ones (an or-group of seven alternative groups
% of four) only after many worse moves taken (a covering is most often
% found when the temperature passes 0.6).  The searches with fewer rows
% start from a covering, and get the first round.
rounds(none, [600-1, 1200-2, 2000-4, 2000-4]) :- !.
rounds(_, [600-1]).

searched([T0-F|Rounds], N, Moves, Rows) :-
        RoundMoves is Moves * F,
        (   cover_search(N, RoundMoves, T0, Rows) -> true
        ;   searched(Rounds, N, Moves, Rows)
        ).

add_rows([]).
add_rows([R|Rs]) :- cover_add(R, _), add_rows(Rs).

flat_pairs([], []).
flat_pairs([_-[I=A, J=B]|Ps], [I, A, J, B|Fs]) :- flat_pairs(Ps, Fs).
