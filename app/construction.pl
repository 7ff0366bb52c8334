% A covering built one row at a time, each row a valid configuration
% found by the solver.
%
% construct_cover(+Vars, +Aux, -Rows, -Built): Rows, valid configurations
% (the values of Vars, in order) that together hold every pair of the
% open covering problem (library(covering): cover_begin/3 has been
% called with the valid pairs); Built, every configuration the
% construction made on the way (the candidates of every row, Rows among
% them), for the local search's pool.
%
% The rows are those of the one-row-at-a-time greedy of the covering-array
% literature, each the best of several candidates (the most pairs no
% earlier row holds; the earlier candidate on a tie).  A candidate starts
% from a pair no row holds yet, drawn at random, and takes the model
% variables one at a time, each with the value that forms the most
% still-uncovered pairs with the values the row has so far (the counting
% is the covering resource's; ties: the value with more uncovered pairs in
% all, then at random).  The candidates differ in the order of the
% variables (candidate_strategy/2): the last to the first (a model lists a
% feature's children after it, and a child's value fixes its parent's
% through propagation, so the choice is made where the uncovered pairs
% are), random orders, and at each step the open variable whose best value
% forms the most uncovered pairs (cover_next/2).  A value is posted and
% propagated at once: one that fails is passed over, and a candidate that
% reaches a variable with no value left backtracks into the values it
% chose (at most backtracks_per_candidate/1 times; past that the candidate
% is dropped).  So every candidate is a valid configuration found by the
% solver.  Should every candidate of a row be dropped, the row is the
% first valid configuration that holds its first seed.  Each row covers
% its seed, so the rows end.  The random choices come from the covering
% resource's fixed seed: the same model gives the same rows.
%
% candidate_row/5 also serves the local search's repairs
% (app/local_search.pl), with the covering resource's counting focused on
% what one row of a covering holds alone.
%
% Callers: the driver's covering (app/cover.pl), app/local_search.pl.

:- use_module(library(clpfd)).
:- use_module(library(lists)).
:- use_module(library(covering)).

:- dynamic built_row/1.

% The candidates of a row, and the order of the variables each takes:
% more candidates find smaller coverings, and cost a row's construction
% each.
candidates_per_row(8).

candidate_strategy(1, leaves) :- !.
candidate_strategy(K, best) :- K mod 4 =:= 2, !.
candidate_strategy(_, random).

backtracks_per_candidate(100).

construct_cover(Vars, Aux, Rows, Built) :-
        numbered_vars(Vars, 1, Numbered),
        construct_rows(Numbered, Vars, Aux, Rows, Built, []).

numbered_vars([], _, []).
numbered_vars([X|Xs], K, [K-X|Ns]) :- K1 is K + 1, numbered_vars(Xs, K1, Ns).

reverse_list([], R, R).
reverse_list([X|Xs], R0, R) :- reverse_list(Xs, [X|R0], R).

construct_rows(Numbered, Vars, Aux, Rows, Built, Tail) :-
        cover_left(Left),
        (   Left =:= 0 -> Rows = [], Built = Tail
        ;   candidates_per_row(C),
            row_candidates(1, C, Numbered, Vars, Aux, -1, none, Row0, Seeds, Built, Built1),
            (   Row0 \== none -> Row = Row0, Built1 = Built2
            ;   Seeds = [Seed|_],
                seed_witness(Seed, Vars, Aux, Row),
                Built1 = [Row|Built2]
            ),
            cover_take(Row, _),
            Rows = [Row|Rows1],
            construct_rows(Numbered, Vars, Aux, Rows1, Built2, Tail)
        ).

% row_candidates(+K, +C, +Numbered, +Vars, +Aux, +Gain0, +Best0, -Best,
% -Seeds, -Built, ?Tail): candidates K..C of a row; Best, the one holding
% the most uncovered pairs (the earlier on a tie; none when every
% candidate was dropped); Seeds, their seeds; Built, the candidates made.
row_candidates(K, C, _, _, _, _, Best, Best, [], Built, Built) :- K > C, !.
row_candidates(K, C, Numbered, Vars, Aux, Gain0, Best0, Best, [Seed|Seeds], Built, Tail) :-
        cover_seed(Seed),
        candidate_strategy(K, Strategy0),
        strategy_order(Strategy0, Numbered, Strategy),
        (   candidate_row(Seed, Strategy, Vars, Aux, Row) ->
            cover_gain(Row, Gain),
            Built = [Row|Built1],
            (   Gain > Gain0 -> Gain1 = Gain, Best1 = Row ; Gain1 = Gain0, Best1 = Best0 )
        ;   Built = Built1, Gain1 = Gain0, Best1 = Best0
        ),
        K1 is K + 1,
        row_candidates(K1, C, Numbered, Vars, Aux, Gain1, Best1, Best, Seeds, Built1, Tail).

% strategy_order(+Name, +Numbered, -Strategy): the strategy of
% candidate_row/5 for a candidate strategy's name.
strategy_order(leaves, Numbered, order(Leaves)) :- reverse_list(Numbered, [], Leaves).
strategy_order(random, Numbered, order(Order)) :- shuffled(Numbered, Order).
strategy_order(best, _, best).

% shuffled(+Numbered, -Order): the K-X pairs in a random order.
shuffled(Numbered, Order) :-
        length(Numbered, N),
        cover_shuffle(N, Keys),
        keyed(Keys, Numbered, Keyed),
        keysort(Keyed, Sorted),
        unkeyed(Sorted, Order).

keyed([], [], []).
keyed([K|Ks], [X|Xs], [K-X|KXs]) :- keyed(Ks, Xs, KXs).

unkeyed([], []).
unkeyed([_-X|KXs], [X|Xs]) :- unkeyed(KXs, Xs).

% candidate_row(+Seed, +Strategy, +Vars, +Aux, -Row): a valid
% configuration holding the pair Seed ([I, A, J, B]), the other variables
% taken by Strategy: order(Order), the K-X pairs of Order in turn, each
% with its values best first (cover_values/3); best, the open variable
% with the best value first at each step (cover_next/2); prefer(Values),
% each variable in turn with its value in the list Values first (a row
% kept as it was where the seed lets it), then the others ascending.
% Fails when the candidate is dropped.  Built under a double negation;
% the row comes out through built_row/1.  (label_leftmost/1 and
% label_preferring/2 are app/pairs.pl's.)
candidate_row([I, A, J, B], Strategy, Vars, Aux, Row) :-
        retractall(built_row(_)),
        bb_put(construction_backtracks, 0),
        catch(\+ \+ ( nth1(I, Vars, VI), VI = A,
                      nth1(J, Vars, VJ), VJ = B,
                      strategy_values(Strategy, Vars),
                      label_leftmost(Aux), !,
                      assertz(built_row(Vars)) ),
              construction_backtracks, true),
        retract(built_row(Row)).

strategy_values(order(Order), Vars) :- greedy_values(Order, Vars).
strategy_values(best, Vars) :- cover_row_begin, best_values(Vars).
strategy_values(prefer(Prefs), Vars) :- preferred_values(Vars, Prefs).

greedy_values([], _).
greedy_values([K-X|Ks], Vars) :-
        (   integer(X) -> true
        ;   cover_values(K, Vars, Values),
            fd_set(X, S),
            in_set(Values, S, Vs),
            try_values(Vs, X)
        ),
        greedy_values(Ks, Vars).

best_values(Vars) :-
        cover_next(Vars, Next),
        (   Next == [] -> true
        ;   Next = [K|Values],
            nth1(K, Vars, X),
            fd_set(X, S),
            in_set(Values, S, Vs),
            try_values(Vs, X),
            best_values(Vars)
        ).

preferred_values([], []).
preferred_values([X|Xs], [P|Ps]) :-
        (   integer(X) -> true
        ;   fd_set(X, S), fdset_to_list(S, Values),
            (   fdset_member(P, S) -> fdset_del_element(S, P, Others), fdset_to_list(Others, Os), Vs = [P|Os]
            ;   Vs = Values
            ),
            try_values(Vs, X)
        ),
        preferred_values(Xs, Ps).

in_set([], _, []).
in_set([V|Vs], S, Ws) :-
        (   fdset_member(V, S) -> Ws = [V|Ws1] ; Ws = Ws1 ),
        in_set(Vs, S, Ws1).

% try_values(+Values, ?X): X takes each value in turn; every value after
% the first is a backtrack of the candidate, counted.
try_values([V|Vs], X) :-
        (   X = V
        ;   Vs \== [],
            bb_get(construction_backtracks, N0),
            N is N0 + 1,
            backtracks_per_candidate(Most),
            (   N > Most -> throw(construction_backtracks) ; true ),
            bb_put(construction_backtracks, N),
            try_values(Vs, X)
        ).

% seed_witness(+Seed, +Vars, +Aux, -Row): the first valid configuration
% holding the pair Seed (one exists: the pair is valid).
seed_witness([I, A, J, B], Vars, Aux, Row) :-
        retractall(built_row(_)),
        \+ \+ ( nth1(I, Vars, VI), VI = A,
                nth1(J, Vars, VJ), VJ = B,
                label_leftmost(Vars), label_leftmost(Aux), !,
                assertz(built_row(Vars)) ),
        retract(built_row(Row)).
