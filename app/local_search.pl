% A covering made smaller by local search: library(covering)'s simulated
% annealing over rows made of valid configurations' parts.
%
% The search (library/covering/) keeps N rows and moves one at a time
% towards a pair no row holds; each row stays valid because it is always
% made of parts of configurations that the solver found, one part per
% component of the model (variables that no goal links take their values
% independently: a free feature's part is just one of its values).  This
% file gives it the components (model_links/4), a pool of valid
% configurations drawn across the whole space (fill_pool/4), and the
% schedule (shrink/6): from a covering of K rows, search K - 1 rows, and
% on success one fewer again, down to the lower bound.
%
% Callers: the driver (app/driver.pl), with the covering problem open
% (cover_begin/3) and the construction's configurations in the pool.

:- use_module(library(clpfd)).
:- use_module(library(lists)).
:- use_module(library(covering)).
:- use_module(library(timeout)).

% ---- Components ----

% model_links(+Vars, +Ctrs, -Links, -Linked): Links, the flat list of
% node pairs for cover_components/1: the model variables are the nodes
% 1..N (N = length of Vars), goal G of Ctrs the node N + G; a variable
% and every goal it occurs in are linked, and so are two places of Vars
% that hold the same variable.  Goals that only narrow each of their
% variables' domains (domain/3, in/2, in_set/2) link nothing.  Linked
% holds, per model variable, yes when it has a link, else no.
%
% The occurrences are found by sorting Var-Node pairs on the variable:
% identical variables sort next to each other.
model_links(Vars, Ctrs, Links, Linked) :-
        length(Vars, N),
        var_nodes(Vars, 1, Tagged, Tail),
        goal_nodes(Ctrs, 1, N, Tail, []),
        keysort(Tagged, Sorted),
        group_links(Sorted, Links, []),
        linked_flags(Vars, Sorted, Linked).

var_nodes([], _, T, T).
var_nodes([X|Xs], K, T0, T) :-
        (   var(X) -> T0 = [X-K|T1] ; T0 = T1 ),
        K1 is K + 1,
        var_nodes(Xs, K1, T1, T).

goal_nodes([], _, _, T, T).
goal_nodes([G|Gs], K, N, T0, T) :-
        (   narrows_only(G) -> T0 = T1
        ;   term_variables(G, Vs),
            Node is N + K,
            node_entries(Vs, Node, T0, T1)
        ),
        K1 is K + 1,
        goal_nodes(Gs, K1, N, T1, T).

narrows_only(G) :- var(G), !, fail.
narrows_only(_:G) :- !, narrows_only(G).
narrows_only(domain(_, _, _)).
narrows_only(_ in _).
narrows_only(_ in_set _).

node_entries([], _, T, T).
node_entries([X|Xs], Node, [X-Node|T0], T) :- node_entries(Xs, Node, T0, T).

% group_links(+Sorted, -Links, ?Tail): the first node of each run of one
% variable linked to every other node of the run.
group_links([], L, L).
group_links([X-Node|Es], L0, L) :-
        same_variable(Es, X, Node, L0, L1, Rest),
        group_links(Rest, L1, L).

same_variable([Y-M|Es], X, Node, [Node, M|L0], L, Rest) :- Y == X, !,
        same_variable(Es, X, Node, L0, L, Rest).
same_variable(Rest, _, _, L, L, Rest).

% A model variable is linked when its run holds another node.
linked_flags(Vars, Sorted, Linked) :-
        runs_of_two(Sorted, Twos),
        flags(Vars, Twos, Linked).

runs_of_two([], []).
runs_of_two([X-_|Es], Twos) :-
        skip_same(Es, X, Rest, More),
        (   More == yes -> Twos = [X|Twos1] ; Twos = Twos1 ),
        runs_of_two(Rest, Twos1).

skip_same([Y-_|Es], X, Rest, yes) :- Y == X, !, skip_same(Es, X, Rest, _).
skip_same(Rest, _, Rest, no).

flags([], _, []).
flags([X|Xs], Twos, [F|Fs]) :-
        (   var(X), identical_member(X, Twos) -> F = yes ; F = no ),
        flags(Xs, Twos, Fs).

identical_member(X, [Y|Ys]) :- ( X == Y -> true ; identical_member(X, Ys) ).

% ---- The pool ----

% fill_pool(+Vars, +Aux, +Linked, +Most, +Draws): valid configurations
% into the pool for the components of more than one variable (those of
% one variable have their values as parts already): every configuration
% of the linked variables when there are at most Most of them, else the
% first Most and Draws drawn at random (a labeling with the values of each variable
% in a random order, from the covering resource's seed); the variables
% that no goal links take their first values.  The solver's first
% configurations alone would differ only in the last variables.
fill_pool(Vars, Aux, Linked, Most, Draws) :-
        (   \+ memberchk_yes(Linked) -> true
        ;   split_linked(Vars, Linked, Tied, Free),
            append(Tied, Aux, TiedAll),
            (   enumerate_pool(Vars, TiedAll, Free, Most) -> true
            ;   draw_pool(Draws, Vars, Tied, Aux, Free)
            )
        ).

memberchk_yes([F|Fs]) :- ( F == yes -> true ; memberchk_yes(Fs) ).

split_linked([], [], [], []).
split_linked([X|Xs], [F|Fs], Tied, Free) :-
        (   F == yes -> Tied = [X|Tied1], Free = Free1 ; Tied = Tied1, Free = [X|Free1] ),
        split_linked(Xs, Fs, Tied1, Free1).

% enumerate_pool(+Vars, +TiedAll, +Free, +Most): every valid
% configuration into the pool, in the solver's order; fails (leaving
% those added) when there are more than Most.
enumerate_pool(Vars, TiedAll, Free, Most) :-
        bb_put(pool_enumerated, 0),
        \+ ( labeling([], TiedAll),
             once(label_leftmost(Free)),
             cover_add(Vars, _),
             bb_get(pool_enumerated, K0),
             K is K0 + 1,
             bb_put(pool_enumerated, K),
             K > Most ).

draw_pool(0, _, _, _, _) :- !.
draw_pool(K, Vars, Tied, Aux, Free) :-
        (   random_config(Vars, Tied, Aux, Free, Config) -> cover_add(Config, _) ; true ),
        K1 is K - 1,
        draw_pool(K1, Vars, Tied, Aux, Free).

% random_config(+Vars, +Tied, +Aux, +Free, -Config): a valid
% configuration, each linked variable taking its values in a random order
% (at most backtracks_per_candidate/1 backtracks, as a candidate row of
% the construction; fails past them).
random_config(Vars, Tied, Aux, Free, Config) :-
        retractall(built_row(_)),
        bb_put(construction_backtracks, 0),
        cover_any_pair([I, A, J, B]),
        catch(\+ \+ ( nth1(I, Vars, VI), VI = A,
                      nth1(J, Vars, VJ), VJ = B,
                      label_random(Tied),
                      label_leftmost(Aux),
                      label_leftmost(Free), !,
                      assertz(built_row(Vars)) ),
              construction_backtracks, true),
        retract(built_row(Config)).

label_random([]).
label_random([X|Xs]) :-
        (   integer(X) -> true
        ;   fd_set(X, S), fdset_to_list(S, Values),
            length(Values, L),
            cover_shuffle(L, Keys),
            keyed(Keys, Values, Keyed),
            keysort(Keyed, Sorted),
            unkeyed(Sorted, Shuffled),
            try_values(Shuffled, X)
        ),
        label_random(Xs).

% ---- The schedule ----

% shrink(+Start, +MaxRows, +Needed, +Search, :Found): from the covering
% Start (K configurations), searches of K - 1, K - 2, ... rows down to
% Needed, each starting from the covering before it less its weakest
% row, until one fails; call(Found, Rows) for each covering found.
% Search is search(Moves, Work, Vars, Aux, Until): the moves of a round of
% the annealing and the work they may do (cover_search/5), the model's
% variables for the repairs, and the CPU time (a time on the run's clock,
% from time_point/2 of app/driver.pl; none: no such time) until which a
% search for MaxRows rows from a larger Start goes on: a covering of
% MaxRows rows is worth the wait, one of fewer is not.  That search starts from Start less its weakest rows,
% in up to four rounds from where the last one stopped, each hotter and
% longer (a covering is most often found when the temperature passes
% 0.6) and each with four times the moves and sixteen times the work of a
% round (one long annealing finds what several short ones do not: seven
% alternative groups of four are covered in 30 rows by a round of 200
% moves per pair, and not by four rounds of a quarter of it each), then
% more such rounds until the time: stepping down one row at a
% time from far above MaxRows stalls where the jump does not (seven
% alternative groups of four: 35 rows against 29).
shrink(Start, MaxRows, Needed, Search, Found) :-
        length(Start, K),
        cover_set_rows(Start, _),
        (   K =< MaxRows -> fewer_rows(K, Needed, Search, Found)
        ;   scaled(Search, 4, 16, Longer),
            reached(MaxRows, Longer, Rows) ->
            call(Found, Rows),
            fewer_rows(MaxRows, Needed, Search, Found)
        ;   true
        ).

% scaled(+Search, +MoveFactor, +WorkFactor, -Longer): Search with each
% round's moves and work that many times larger.
scaled(search(Moves, Work, Vars, Aux, Until), FM, FW, search(Moves1, Work1, Vars, Aux, Until)) :-
        Moves1 is Moves * FM,
        Work1 is Work * FW.

% fewer_rows(+K, +Needed, +Search, :Found): the search has a covering of
% K rows.
fewer_rows(K, Needed, Search, Found) :-
        N is K - 1,
        (   N >= Needed, N >= 1, searched([600-1], N, Search, Rows) ->
            call(Found, Rows),
            fewer_rows(N, Needed, Search, Found)
        ;   true
        ).

% reached(+N, +Search, -Rows): a covering of N rows, by the four rounds
% of the annealing and then more of them, again and again, until
% Search's time (the four alone when it has none); fails when none is
% found by then.
reached(N, Search, Rows) :-
        arg(5, Search, Until),
        (   Until == none -> searched([600-1, 1200-2, 2000-4, 2000-4], N, Search, Rows)
        ;   time_left(Until, Left),
            Left > 0,
            time_out(reaching(N, Search, Rows0), Left, success),
            Rows = Rows0
        ).

reaching(N, Search, Rows) :-
        (   searched([600-1, 1200-2, 2000-4, 2000-4], N, Search, Rows0) -> Rows = Rows0
        ;   reaching(N, Search, Rows)
        ).

% searched(+Rounds, +N, +Search, -Rows): a covering of N rows, by rounds
% of the annealing (T0-F: from the temperature T0, F times the moves),
% each after the first going on from where the one before stopped, with
% repairs (repaired/2) after each round that ends with pairs uncovered.
searched([T0-F|Rounds], N, Search, Rows) :-
        Search = search(Moves, Work, _, _, _),
        RoundMoves is Moves * F,
        RoundWork is Work * F,
        (   cover_search(N, RoundMoves, RoundWork, T0, Rows) -> true
        ;   repaired(Search, Rows0) -> Rows = Rows0
        ;   rows_solved_again(Search, Rows0) -> Rows = Rows0
        ;   searched(Rounds, N, Search, Rows)
        ).

% ---- Repairs ----
%
% The annealing only moves rows to configurations of the pool, and a pair
% that no configuration near a row holds can stay uncovered however long
% it runs.  A repair asks the solver instead: for an uncovered pair, and
% for every row, the configuration nearest the row that holds the pair
% (the row's own values where the pair lets them) and one built by the
% construction, seeded with the pair, towards what that row alone or no
% row holds (cover_focus/2).  Every one joins the pool, so that the next
% round can move any row to the pair; the first that holds more of the
% pairs no other row holds than its row did takes the row's place at
% once.  The pairs repaired at a time are bounded (repair_pairs/1), so a
% repair costs at most a few hundred candidates.

repair_pairs(4).

% repaired(+Search, -Rows): the repairs left no pair uncovered; Rows, the
% covering.
repaired(search(_, _, Vars, Aux, _), Rows) :-
        repair_pairs(Most),
        cover_uncovered(Most, Flat),
        repair_each(Flat, Vars, Aux),
        cover_uncovered(1, []),
        cover_rows(Rows).

repair_each([], _, _).
repair_each([I, A, J, B|Flat], Vars, Aux) :-
        cover_rows(Rows),
        (   held([I, A, J, B], Rows) -> true
        ;   cover_alone(Alone),
            keyed_rows(Alone, 1, Keyed),
            keysort(Keyed, ByAlone),
            repair_pair(ByAlone, [I, A, J, B], Rows, Vars, Aux, open)
        ),
        repair_each(Flat, Vars, Aux).

held([I, A, J, B], [Row|Rows]) :-
        (   nth1(I, Row, A), nth1(J, Row, B) -> true ; held([I, A, J, B], Rows) ).

keyed_rows([], _, []).
keyed_rows([N|Ns], R, [N-R|Ks]) :- R1 is R + 1, keyed_rows(Ns, R1, Ks).

% repair_pair(+ByAlone, +Pair, +Rows, +Vars, +Aux, +State): the rows
% (Alone-R, fewest alone first) each give the pool their candidates
% holding Pair; while State is open, the first candidate that improves
% its row takes its place (State then done).
repair_pair([], _, _, _, _, _).
repair_pair([Alone-R|More], Pair, Rows, Vars, Aux, State) :-
        cover_focus(R, _),
        nth1(R, Rows, Row),
        repair_candidates([prefer(Row), best], Pair, Vars, Aux, -1, none, Best, Gain),
        (   State == open, Best \== none, Gain > Alone ->
            cover_replace(R, Best, _),
            State1 = done
        ;   State1 = State
        ),
        repair_pair(More, Pair, Rows, Vars, Aux, State1).

% repair_candidates(+Strategies, +Pair, +Vars, +Aux, +Gain0, +Best0,
% -Best, -Gain): a candidate per strategy, each into the pool; Best, the
% one of the most pairs open in the focus (none if every one was
% dropped).
repair_candidates([], _, _, _, Gain, Best, Best, Gain).
repair_candidates([S|Ss], Pair, Vars, Aux, Gain0, Best0, Best, Gain) :-
        (   candidate_row(Pair, S, Vars, Aux, Row) ->
            cover_add(Row, _),
            cover_gain(Row, G),
            (   G > Gain0 -> Gain1 = G, Best1 = Row ; Gain1 = Gain0, Best1 = Best0 )
        ;   Gain1 = Gain0, Best1 = Best0
        ),
        repair_candidates(Ss, Pair, Vars, Aux, Gain1, Best1, Best, Gain).

% ---- Rows solved again ----
%
% What the annealing and the repairs leave uncovered is often a pair or
% two whose rows are almost fixed by the model's constraints: no single
% row can take it on without dropping a pair only it holds.  Two rows
% together often can, and the covering search itself finds them: the
% pairs that no other row holds (those the two rows hold alone, and the
% uncovered ones) on a matrix of two rows, the pair and row constraints
% posted as for the whole matrix, searched first-fail within a small
% effort (solve_effort/1).  Success makes the two rows new ones and
% leaves nothing uncovered.  The rows tried: one that holds a value of the
% first uncovered pair already (the nearest to it), with one that holds
% few pairs alone, the pairs of rows holding the fewest pairs alone
% together first, at most solve_tries/1 of them.

solve_effort(200).
solve_tries(12).

% rows_solved_again(+Search, -Rows): a pair of rows solved again left
% no pair uncovered; Rows, the covering.
rows_solved_again(search(_, _, Vars, Aux, _), Rows) :-
        cover_uncovered(1, [I, A, J, B]),
        cover_rows(Current),
        cover_alone(Alone),
        keyed_rows(Alone, 1, Keyed),
        keysort(Keyed, ByAlone),
        near_rows(ByAlone, Current, [I, A, J, B], Near0),
        first_rows(6, Near0, Near),
        first_rows(6, ByAlone, Few),
        row_sets(Near, Few, Sets0),
        sort(Sets0, Sets1),
        unkeyed(Sets1, Sets2),
        solve_tries(Tries),
        first_rows(Tries, Sets2, Sets),
        solve_some(Sets, Vars, Aux),
        cover_uncovered(1, []),
        cover_rows(Rows).

% near_rows(+ByAlone, +Rows, +Pair, -Near): the Alone-R of the rows that
% hold one of the pair's values, in the order of ByAlone.
near_rows([], _, _, []).
near_rows([A-R|More], Rows, [I, VI, J, VJ], Near) :-
        nth1(R, Rows, Row),
        (   ( nth1(I, Row, VI) ; nth1(J, Row, VJ) ) -> Near = [A-R|Near1] ; Near = Near1 ),
        near_rows(More, Rows, [I, VI, J, VJ], Near1).

% row_sets(+Near, +Few, -Sets): A-[R1, R2] for R1 of Near and R2 of Few,
% R1 \== R2, each set once, A the pairs they hold alone together.
row_sets([], _, []).
row_sets([A1-R1|Near], Few, Sets) :-
        with_each(Few, A1, R1, Sets, Sets1),
        row_sets(Near, Few, Sets1).

with_each([], _, _, Sets, Sets).
with_each([A2-R2|More], A1, R1, Sets, Tail) :-
        (   R2 =:= R1 -> Sets = Sets1
        ;   A is A1 + A2, Lo is min(R1, R2), Hi is max(R1, R2),
            Sets = [A-[Lo, Hi]|Sets1]
        ),
        with_each(More, A1, R1, Sets1, Tail).

first_rows(0, _, []) :- !.
first_rows(_, [], []) :- !.
first_rows(K, [X|Xs], [X|Ys]) :- K1 is K - 1, first_rows(K1, Xs, Ys).

% solve_some(+Sets, +Vars, +Aux): the first set of rows that the search
% makes again takes their place.
solve_some([Set|Sets], Vars, Aux) :-
        (   solved_rows(Set, Vars, Aux, New) -> replace_rows(Set, New)
        ;   solve_some(Sets, Vars, Aux)
        ).

replace_rows([], []).
replace_rows([R|Rs], [Row|Rows]) :-
        cover_replace(R, Row, _),
        cover_add(Row, _),
        replace_rows(Rs, Rows).

% solved_rows(+Set, +Vars, +Aux, -New): as many valid configurations as
% Set has rows, that together hold every pair no row outside Set holds;
% found under a double negation, out through built_row/1.
solved_rows(Set, Vars, Aux, New) :-
        cover_focus(Set, _),
        cover_open_pairs(-1, Flat),
        length(Set, K),
        length(Vars, N),
        retractall(built_row(_)),
        solve_effort(Effort),
        catch(\+ \+ ( columns(N, K, Matrix),
                      column_bounds(Matrix, Vars, 1),
                      index_rows(Flat, Indexed, PIs),
                      element_rows(Matrix, Indexed),
                      contrainteFD(Matrix, Vars, Aux),
                      bb_put(trelix_backtracks, 0),
                      ff_chooser(PIs, [], Chooser),
                      counted_ff(Chooser, Effort),
                      complete_rows(Matrix, K),
                      rows_list(1, K, Matrix, Rows0), !,
                      assertz(built_row(Rows0)) ),
              effort_spent, true),
        retract(built_row(New)).

index_rows([], [], []).
index_rows([I, A, J, B|Flat], [PI-[I=A, J=B]|Rows], [PI|PIs]) :-
        index_rows(Flat, Rows, PIs).
