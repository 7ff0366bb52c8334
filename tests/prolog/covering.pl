% library(covering): coverings found by the local search, checked
% against the problem they were asked for (every row a configuration of
% the pool, every pair held), on random problems; the same calls giving
% the same rows; a size no covering can have; pairs the pool cannot hold;
% a full pool; the largest set of pairs that exclude each other, against
% a plain search of its own; bad arguments; cyclic lists.

:- use_module(library(covering)).
:- use_module(library(lists)).
:- use_module(library(timeout)).

between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).
member(X, [X|_]).
member(X, [_|T]) :- member(X, T).
memberchk(X, L) :- member(X, L), !.
max_list([X|Xs], M) :- max_list(Xs, X, M).
max_list([], M, M).
max_list([X|Xs], M0, M) :- M1 is max(X, M0), max_list(Xs, M1, M).

% ---- Random problems ----
%
% problem(Seed, NV, Doms, Pool): NV variables, variable K with the values
% 0..D-1 (D from Doms), and the pool: the configurations that a
% pseudo-random rule keeps (about three in four, the rule drawn from
% Seed), so that some pairs are held by few configurations and some by
% none.

problem(Seed, NV, Doms, Pool) :-
        NV is 3 + Seed mod 4,
        doms(NV, Seed, Doms),
        findall(C, (config(Doms, C), kept(Seed, C)), Pool).

doms(0, _, []) :- !.
doms(K, Seed, [D|Ds]) :-
        D is 2 + (Seed * 7 + K * 13) mod 3,
        K1 is K - 1,
        doms(K1, Seed, Ds).

config([], []).
config([D|Ds], [V|Vs]) :- D1 is D - 1, between(0, D1, V), config(Ds, Vs).

kept(Seed, C) :-
        hash(C, Seed, 0, H),
        H mod 4 =\= 0.

hash([], _, H, H).
hash([V|Vs], Seed, H0, H) :-
        H1 is (H0 * 31 + V * 17 + Seed * 101) mod 1009,
        hash(Vs, Seed, H1, H).

% The pairs (flat: I, A, J, B) the pool's configurations hold, each once.
pool_pairs(Pool, Flat) :-
        findall(p(I, A, J, B), (member(C, Pool), held(C, I, A, J, B)), Ps0),
        sort(Ps0, Ps),
        flat(Ps, Flat).

held(C, I, A, J, B) :-
        nth1(I, C, A), nth1(J, C, B), I < J.

flat([], []).
flat([p(I, A, J, B)|Ps], [I, A, J, B|Fs]) :- flat(Ps, Fs).

% covers(+Rows, +Flat): every pair is in some row.
covers(Rows, Flat) :-
        \+ ( pair_in(Flat, I, A, J, B),
             \+ ( member(R, Rows), nth1(I, R, A), nth1(J, R, B) ) ).

% The fewest rows two variables' values need: the product of the two
% largest domains (every pair of their values is held, when the pool has
% each).
least_rows(Flat, Least) :-
        findall(N, ( member(I-J, [1-2, 1-3, 2-3]),
                     findall(A-B, pair_in(Flat, I, A, J, B), L), sort(L, S), length(S, N) ), Ns),
        max_list(Ns, Least).

pair_in([I, A, J, B|_], I, A, J, B).
pair_in([_, _, _, _|Fs], I, A, J, B) :- pair_in(Fs, I, A, J, B).

search_on(Pool, Flat, NV, N, Rows) :-
        cover_begin(NV, Flat, 1000),
        add_all(Pool),
        (   cover_search(N, 2000, Rows) -> cover_end ; cover_end, fail ).

add_all([]).
add_all([C|Cs]) :- cover_add(C, _), add_all(Cs).

% On 40 random problems: a search of as many rows as the pool has
% configurations always succeeds (the pool itself is a covering), and
% what it gives are configurations of the pool that hold every pair; a
% search of fewer rows than two variables' values need fails; a search
% between, when it succeeds, gives a covering too.
test(random_problems_checked) :-
        \+ ( between(1, 40, Seed),
             problem(Seed, NV, _, Pool),
             pool_pairs(Pool, Flat),
             length(Pool, P),
             least_rows(Flat, Least),
             \+ checked(Seed, NV, Pool, Flat, P, Least) ).

checked(Seed, NV, Pool, Flat, P, Least) :-
        (   search_on(Pool, Flat, NV, P, Rows), rows_of(Rows, Pool, P), covers(Rows, Flat) -> true
        ;   throw(no_covering_with_the_whole_pool(Seed))
        ),
        (   Least > 1, Fewer is Least - 1, search_on(Pool, Flat, NV, Fewer, _) ->
            throw(covering_below_the_bound(Seed, Fewer))
        ;   true
        ),
        Mid is (Least + P) // 2,
        (   search_on(Pool, Flat, NV, Mid, Rows2) ->
            (   rows_of(Rows2, Pool, Mid), covers(Rows2, Flat) -> true
            ;   throw(not_a_covering(Seed, Mid, Rows2))
            )
        ;   true
        ).

rows_of(Rows, Pool, N) :-
        length(Rows, N),
        \+ ( member(R, Rows), \+ memberchk(R, Pool) ).

% The same calls, the same rows; and a second search with a row fewer
% starts from the first one's covering.
test(same_rows_again) :-
        problem(5, NV, _, Pool), pool_pairs(Pool, Flat),
        length(Pool, P), N is P // 2,
        cover_begin(NV, Flat, 1000), add_all(Pool),
        cover_search(N, 5000, Rows1), N1 is N - 1,
        ( cover_search(N1, 5000, Fewer1) -> true ; Fewer1 = none ),
        cover_end,
        cover_begin(NV, Flat, 1000), add_all(Pool),
        cover_search(N, 5000, Rows2),
        ( cover_search(N1, 5000, Fewer2) -> true ; Fewer2 = none ),
        cover_end,
        Rows1 == Rows2, Fewer1 == Fewer2.

% A pair that no configuration of the pool holds: no covering, and the
% search ends after its moves.
test(pair_no_configuration_holds) :-
        cover_begin(3, [1, 0, 2, 0, 1, 1, 2, 1, 2, 0, 3, 0, 2, 1, 3, 0, 1, 0, 3, 1], 10),
        cover_add([0, 0, 0], _), cover_add([1, 1, 0], _),
        \+ cover_search(2, 1000, _),
        \+ cover_search(5, 1000, _),
        cover_end.

% The pool holds at most its cap; configurations that are not one (a
% value in no pair, too short, too long) are not kept.
expect(pool_cap_and_bad_configurations, Counts,
       ( cover_begin(2, [1, 0, 2, 0, 1, 1, 2, 1], 3),
         findall(C, ( member(Cfg, [[0, 0], [9, 0], [0], [0, 0, 0], [], [1, 1], [0, 0], [1, 1]]),
                      catch(cover_add(Cfg, C), error(E, _), C = E) ), Counts),
         cover_end ),
       [[1, domain_error(configuration, [9, 0]), domain_error(configuration, [0]),
         domain_error(configuration, [0, 0, 0]), domain_error(configuration, []), 2, 3, full]]).

% Too many rows asked for the pool: its configurations are repeated, and
% a covering is still found.
test(more_rows_than_the_pool) :-
        cover_begin(2, [1, 0, 2, 0, 1, 1, 2, 1], 10),
        cover_add([0, 0], _), cover_add([1, 1], _),
        cover_search(5, 100, Rows),
        length(Rows, 5),
        memberchk([0, 0], Rows), memberchk([1, 1], Rows),
        cover_end.

% An empty pool, no rows: no covering, no crash.
test(nothing_to_search) :-
        cover_begin(2, [1, 0, 2, 0], 10),
        \+ cover_search(3, 100, _),
        cover_add([0, 0], _),
        \+ cover_search(0, 100, _),
        cover_search(1, 100, [[0, 0]]),
        cover_end.

% Bad arguments raise the errors of the predicate the user called.
expect(bad_arguments, E,
       ( member(G, [cover_begin(2, [1, a, 2, 0], 10), cover_begin(2, [1, 0, 2], 10),
                    cover_begin(2, [2, 0, 1, 0], 10), cover_begin(x, [], 10)]),
         catch((G, E = none), error(E0, _), E = E0),
         cover_end ),
       [type_error(integer, a), type_error(list, [1, 0, 2]), domain_error(pairs, [2, 0, 1, 0]),
        type_error(integer, x)]).

% A variable of more than 255 values, or more than 4096 variables: no
% pool (and no covering of a few dozen rows could hold their pairs).
test(too_many_values) :-
        \+ cover_begin(4097, [1, 0, 2, 0], 10),
        findall(X, (between(0, 255, V), member(X, [1, 0, 2, V])), Flat),
        \+ cover_begin(2, Flat, 10),
        findall(X, (between(0, 254, V), member(X, [1, 0, 2, V])), Flat2),
        cover_begin(2, Flat2, 10),
        cover_end.

% ---- Components ----
%
% Variables that no link joins take their values independently: a row may
% combine the parts of different configurations, and a variable alone has
% every value of its pairs as a part.

% Three free binary variables: no configuration in the pool at all, yet
% four rows hold their twelve pairs (each row a combination of values).
test(free_variables_need_no_pool) :-
        findall(X, ( member(I-J, [1-2, 1-3, 2-3]), member(A, [0, 1]), member(B, [0, 1]),
                     member(X, [I, A, J, B]) ), Flat),
        cover_begin(3, Flat, 10),
        cover_components([]),
        cover_search(4, 2000, Rows),
        cover_end,
        covers(Rows, Flat).

% Variables 1 and 2 are linked (through node 9, as a goal links them),
% variable 3 is free: rows keep 1 and 2 as some configuration of the pool
% had them, and take 3 from anywhere.
test(linked_part_comes_from_the_pool) :-
        Pool = [[0, 0, 0], [1, 1, 0]],
        findall(X, ( member(I-A-J-B, [1-0-2-0, 1-1-2-1, 1-0-3-0, 1-0-3-1, 1-1-3-0, 1-1-3-1,
                                      2-0-3-0, 2-0-3-1, 2-1-3-0, 2-1-3-1]),
                     member(X, [I, A, J, B]) ), Flat),
        cover_begin(3, Flat, 10),
        cover_components([1, 9, 2, 9]),
        add_all(Pool),
        cover_search(4, 4000, Rows),
        cover_end,
        covers(Rows, Flat),
        \+ ( member([V1, V2, _], Rows), \+ memberchk([V1, V2, _], Pool) ).

% Components are fixed before the pool has configurations.
test(components_after_configurations_refused) :-
        cover_begin(2, [1, 0, 2, 0], 10),
        cover_add([0, 0], _),
        \+ cover_components([1, 2]),
        cover_end.

% ---- Rows built one at a time ----

% cover_values puts first the value that forms the most uncovered pairs
% with the row's integers; cover_take covers a row's pairs, after which
% it gains nothing; the pairs left go down by what was taken.
test(construction_counting) :-
        % Variables 1..3, values 0/1; every pair but 1=1 with 2=1.
        findall(X, ( member(I-J, [1-2, 1-3, 2-3]), member(A, [0, 1]), member(B, [0, 1]),
                     \+ (I-J == 1-2, A-B == 1-1), member(X, [I, A, J, B]) ), Flat),
        cover_begin(3, Flat, 10),
        cover_left(11),
        cover_take([0, 0, 0], 3),
        cover_left(8),
        cover_gain([0, 0, 0], 0),
        % With variable 1 at 0 and variable 3 at 0, variable 2's value 1
        % forms two new pairs, 0 none.
        cover_values(2, [0, _, 0], [1, 0]),
        cover_gain([0, 1, 0], 2),
        cover_take([1, 0, 1], T), T =:= 3,
        cover_left(5),
        cover_seed(Seed), Seed = [_, _, _, _],
        cover_end.

% cover_next names the open variable whose best value forms the most
% uncovered pairs (a tie on those broken by the value's uncovered pairs in
% all), and nothing once every cell is an integer.
test(construction_next_variable) :-
        findall(X, ( member(I-J, [1-2, 1-3, 2-3]), member(A, [0, 1]), member(B, [0, 1]),
                     member(X, [I, A, J, B]) ), Flat),
        cover_begin(3, Flat, 10),
        cover_take([0, 0, 0], _),
        cover_row_begin,
        % 3 = 0 and 3 = 1 both form two new pairs with 1 = 1 and 2 = 1;
        % 3 = 1 has four uncovered pairs in all, 3 = 0 two.
        cover_next([1, 1, _], [3, 1, 0]),
        cover_next([0, 0, _], [3, 1, 0]),
        cover_next([1, 1, 1], []),
        cover_end.

% ---- The search's rows checked ----

% After any changes of rows, the counts the search keeps are those a
% fresh start from the same rows finds: the pairs each row holds alone
% and the pairs no row holds; cover_first_rows names a row that holds
% each pair, or fails when some pair is in none.
test(kept_counts_match_a_fresh_start) :-
        \+ ( between(1, 30, Seed),
             problem(Seed, NV, _, Pool),
             pool_pairs(Pool, Flat),
             length(Pool, P), P >= 2,
             \+ counts_agree(Seed, NV, Pool, Flat) ).

counts_agree(Seed, NV, Pool, Flat) :-
        cover_begin(NV, Flat, 1000),
        add_all(Pool),
        length(Pool, P),
        N is min(3, P),
        (   cover_search(N, 50, _) -> true ; true ),
        replace_some(Seed, 6, Pool, N),
        cover_rows(Rows),
        cover_alone(Alone),
        cover_uncovered(100000, Open),
        cover_set_rows(Rows, _),
        cover_alone(Alone1),
        cover_uncovered(100000, Open1),
        (   cover_first_rows(Rows, First) -> first_rows_right(Flat, Rows, First)
        ;   Open1 \== []
        ),
        cover_end,
        Alone == Alone1, Open == Open1.

replace_some(_, 0, _, _) :- !.
replace_some(Seed, K, Pool, N) :-
        length(Pool, P),
        R is 1 + (Seed * 7 + K * 3) mod N,
        C is 1 + (Seed * 5 + K * 11) mod P,
        nth1(C, Pool, Config),
        cover_replace(R, Config, _),
        K1 is K - 1,
        replace_some(Seed, K1, Pool, N).

first_rows_right([], _, []).
first_rows_right([I, A, J, B|Flat], Rows, [R|First]) :-
        nth1(R, Rows, Row), nth1(I, Row, A), nth1(J, Row, B),
        \+ ( nth1(R0, Rows, Row0), R0 < R, nth1(I, Row0, A), nth1(J, Row0, B) ),
        first_rows_right(Flat, Rows, First).

% cover_focus on a row: the construction's open pairs are those that row
% alone holds and those no row holds.
test(focus_opens_what_a_row_alone_holds) :-
        problem(7, NV, _, Pool), pool_pairs(Pool, Flat),
        cover_begin(NV, Flat, 1000), add_all(Pool),
        ( cover_search(2, 100, _) -> true ; true ),
        cover_rows([R1, R2]),
        cover_focus(1, Open),
        cover_open_pairs(-1, Pairs),
        cover_end,
        findall(p(I, A, J, B), ( pair_in(Flat, I, A, J, B),
                                 \+ ( nth1(I, R2, A), nth1(J, R2, B) ) ), Want),
        length(Want, Open),
        flat(Want, Pairs),
        R1 = R1.

% A work bound stops a search long before its moves: the same rows as a
% search of that few moves would not promise, but no more pairs covered
% than the unbounded search in the end, and the same again when run again.
test(work_bound_is_deterministic) :-
        problem(11, NV, _, Pool), pool_pairs(Pool, Flat),
        length(Pool, P), N is max(1, P // 2),
        cover_begin(NV, Flat, 1000), add_all(Pool),
        ( cover_search(N, 100000, 5000, 600, R1) -> true ; cover_rows(R1) ),
        cover_end,
        cover_begin(NV, Flat, 1000), add_all(Pool),
        ( cover_search(N, 100000, 5000, 600, R2) -> true ; cover_rows(R2) ),
        cover_end,
        R1 == R2.

% ---- Pairs that exclude each other ----
%
% Two pairs exclude each other when a value of the one and a value of the
% other are two values of one variable, or two values of two variables
% that no pair of the list holds.  excluding_max(Flat, Size): the most
% pairs that exclude each other two by two, by trying every pair as the
% next member (each set once: members in the list's order), a branch
% left when all its candidates could not make it larger than the best.

excluding_max(Flat, Size) :-
        findall(p(I, A, J, B), pair_in(Flat, I, A, J, B), Ps),
        largest_from(Ps, 0, Flat, 0, Size).

largest_from([], Depth, _, Best0, Best) :- !, Best is max(Best0, Depth).
largest_from(Ps, Depth, _, Best, Best) :-
        length(Ps, N), Depth + N =< Best, !.
largest_from([P|Ps], Depth, Flat, Best0, Best) :-
        findall(Q, ( member(Q, Ps), excludes(P, Q, Flat) ), Qs),
        Depth1 is Depth + 1,
        largest_from(Qs, Depth1, Flat, Best0, Best1),
        largest_from(Ps, Depth, Flat, Best1, Best).

excludes(p(I, A, J, B), p(K, C, L, D), Flat) :-
        member(U, [I-A, J-B]), member(V, [K-C, L-D]),
        \+ together(U, V, Flat), !.

together(I-A, J-B, Flat) :-
        (   I =:= J -> A =:= B
        ;   I < J -> pair_in(Flat, I, A, J, B)
        ;   pair_in(Flat, J, B, I, A)
        ).

% Random problems: 3 to 6 variables of 2 or 3 values, a half to a fifth
% of their configurations kept, so that many pairs are held by one
% configuration or none.  The set found has more pairs than the floor
% and its pairs exclude each other two by two (else the bound would be
% no bound), and where the pairs are few, it is as large as the plain
% search finds, proved; above the most, the answer is no set; with no
% effort at all, no set, not proved.
% Besides, groups of 2 or 3 alternatives under an optional parent, a
% configuration of them in four left out.
test(excluding_pairs_checked) :-
        \+ ( between(1, 200, Seed),
             NV is 3 + Seed mod 4,
             doms(NV, Seed, Doms),
             Keep is 2 + Seed mod 4,
             findall(C, ( config(Doms, C), hash(C, Seed, 0, H), H mod Keep =:= 0 ), Pool),
             pool_pairs(Pool, Flat),
             \+ excluding_checked(Seed, Flat) ),
        \+ ( between(1, 40, Seed),
             GA is 2 + Seed mod 2, GB is 2 + Seed // 2 mod 2,
             findall(C, ( groups_config(GA, GB, C), hash(C, Seed, 0, H), H mod 4 =\= 0 ), Pool),
             pool_pairs(Pool, Flat),
             \+ excluding_checked(Seed, Flat) ).

% groups_config(+GA, +GB, -C): R, then GA and GB alternatives under R.
groups_config(GA, GB, C) :-
        length(As, GA), length(Bs, GB),
        (   absent_all([-1|As]), absent_all(Bs), C0 = [-1|As]
        ;   one_present(As), one_present(Bs), C0 = [0|As]
        ),
        append(C0, Bs, C).

absent_all([]).
absent_all([-1|Xs]) :- absent_all(Xs).

one_present([0|Xs]) :- absent_all(Xs).
one_present([-1|Xs]) :- one_present(Xs).

excluding_checked(Seed, Flat) :-
        findall(p(I, A, J, B), pair_in(Flat, I, A, J, B), Ps),
        cover_clique(Flat, 0, 100000000, Set, Proved),
        (   Proved == true -> true ; throw(not_proved(Seed)) ),
        (   Ps \== [], Set == [] -> throw(no_set(Seed)) ; true ),
        (   member(K, Set), member(L, Set), K < L,
            nth1(K, Ps, P), nth1(L, Ps, Q), \+ excludes(P, Q, Flat) ->
            throw(not_excluding(Seed, P, Q))
        ;   true
        ),
        length(Set, N),
        length(Ps, NP),
        (   NP =< 36 ->
            excluding_max(Flat, Max),
            (   N =:= Max -> true ; throw(other_size(Seed, N, Max)) )
        ;   true
        ),
        (   cover_clique(Flat, N, 100000000, [], true) -> true ; throw(above_the_most(Seed)) ),
        (   cover_clique(Flat, 0, 0, [], false) -> true ; throw(no_effort(Seed)) ).

% Two alternative groups of two and three under an optional parent R
% (variables R, A1, A2, B1, B2, B3): the six pairs of a present child of
% each, and R absent with A1 absent, which only the configuration with
% every feature absent holds, exclude each other: seven.
test(excluding_pairs_of_optional_groups) :-
        findall(C, optional_groups_config(C), Configs),
        findall(p(I, A, J, B), ( member(C, Configs), held(C, I, A, J, B) ), Ps0),
        sort(Ps0, Ps),
        flat(Ps, Flat),
        cover_clique(Flat, 0, 100000000, Set, true),
        length(Set, 7),
        cover_clique(Flat, 6, 100000000, Set, true).

optional_groups_config([-1, -1, -1, -1, -1, -1]).
optional_groups_config([0|C]) :-
        member(As, [[0, -1], [-1, 0]]),
        member(Bs, [[0, -1, -1], [-1, 0, -1], [-1, -1, 0]]),
        append(As, Bs, C).

% ---- Bad calls ----
%
% Every predicate raises its error as the goal the user called, with no
% problem open, with bad arguments, and before any search has rows; a
% problem of two variables with the values 0 and 1, a pool of two.

bad_call(no_problem, cover_add([0, 0], _), existence_error(covering_problem, none)).
bad_call(no_problem, cover_search(1, 10, _), existence_error(covering_problem, none)).
bad_call(no_problem, cover_search(1, 10, 600, _), existence_error(covering_problem, none)).
bad_call(no_problem, cover_left(_), existence_error(covering_problem, none)).
bad_call(no_problem, cover_seed(_), existence_error(covering_problem, none)).
bad_call(no_problem, cover_next([_, _], _), existence_error(covering_problem, none)).
bad_call(no_problem, cover_gain([0, 0], _), existence_error(covering_problem, none)).
bad_call(no_problem, cover_components([]), existence_error(covering_problem, none)).
bad_call(no_problem, cover_set_rows([[0, 0]], _), existence_error(covering_problem, none)).
bad_call(no_problem, cover_rows(_), existence_error(covering_problem, none)).
bad_call(no_problem, cover_clique(foo, 0, 10, _, _), type_error(list, foo)).
bad_call(no_problem, cover_clique([2, 0, 1, 0], 0, 10, _, _), domain_error(pairs, [2, 0, 1, 0])).
bad_call(no_problem, cover_clique([1, 0, 2, 0], -1, 10, _, _), domain_error(not_less_than_zero, -1)).
bad_call(no_problem, cover_clique([1, 0, 2, 0], 0, x, _, _), type_error(integer, x)).
bad_call(open, cover_add(foo, _), type_error(list, foo)).
bad_call(open, cover_add(_, _), instantiation_error).
bad_call(open, cover_add([0, _], _), instantiation_error).
bad_call(open, cover_add([0, a], _), type_error(integer, a)).
bad_call(open, cover_add([0, 1|foo], _), type_error(list, [0, 1|foo])).
bad_call(open, cover_add([0, 7], _), domain_error(configuration, [0, 7])).
bad_call(open, cover_set_rows([[0, 0], [1]], _), domain_error(configuration, [1])).
bad_call(open, cover_set_rows([[0, 0]|x], _), type_error(list, [[0, 0]|x])).
bad_call(open, cover_first_rows([[0, 0], [1, x]], _), type_error(integer, x)).
bad_call(open, cover_search(-1, 10, _), domain_error(not_less_than_zero, -1)).
bad_call(open, cover_search(1, a, _), type_error(integer, a)).
bad_call(open, cover_search(1, 10, -600, _), domain_error(not_less_than_zero, -600)).
bad_call(open, cover_search(1, 10, -5, 600, _), domain_error(not_less_than_zero, -5)).
bad_call(open, cover_search(_, 10, _), instantiation_error).
bad_call(open, cover_components([1, x]), type_error(integer, x)).
bad_call(open, cover_components([1, 2, 3]), domain_error(links, [1, 2, 3])).
bad_call(open, cover_next([0, 0, 0], _), domain_error(row, [0, 0, 0])).
bad_call(open, cover_next([0, foo], _), type_error(integer, foo)).
bad_call(open, cover_gain(foo, _), type_error(list, foo)).
bad_call(open, cover_values(x, [_, _], _), type_error(integer, x)).
bad_call(open, cover_shuffle(-2, _), domain_error(not_less_than_zero, -2)).
bad_call(open, cover_rows(_), existence_error(covering_rows, none)).
bad_call(open, cover_replace(1, [0, 0], _), existence_error(covering_rows, none)).
bad_call(open, cover_uncovered(5, _), existence_error(covering_rows, none)).
bad_call(searched, cover_replace(3, [0, 0], _), domain_error(row_number, 3)).
bad_call(searched, cover_replace(1, [0, 5], _), domain_error(configuration, [0, 5])).
bad_call(searched, cover_replace(x, [0, 0], _), type_error(integer, x)).
bad_call(searched, cover_focus(9, _), domain_error(row_number, 9)).
bad_call(searched, cover_focus([1, b], _), type_error(integer, b)).

bad_call_state(no_problem) :- cover_end.
bad_call_state(open) :- cover_begin(2, [1, 0, 2, 0, 1, 1, 2, 1], 2).
bad_call_state(searched) :-
        bad_call_state(open),
        cover_add([0, 0], _), cover_add([1, 1], _),
        cover_search(2, 100, _).

% Each goal raises its error with its own goal (not the foreign
% predicate's) as the context.
expect(bad_calls_raise_the_users_goal, Wrong,
       findall(G-E, ( bad_call(State, G, E),
                      bad_call_state(State),
                      catch((G, Got = none), error(Got0, context(C, _)),
                            ( subsumes_term(G, C), subsumes_term(C, G) -> Got = Got0 ; Got = context(C) )),
                      cover_end,
                      Got \== E ), Wrong),
       [[]]).

% ---- Cyclic lists ----
%
% A cyclic list is no list: each call raises type_error(list, L) with its
% own goal, at once.  The foreign reading of pairs, links, row numbers and
% lists of configurations went round such a list for ever (filling
% memory), and so did the library's walks that look for the fault in a
% list or configuration the foreign call refused.  cyclic_call(State, G,
% L): G's list L is made cyclic.

cyclic_call(no_problem, cover_begin(2, L, 10), L) :- L = [1, 0, 2, 0|L].
cyclic_call(no_problem, cover_clique(L, 0, 10, _, _), L) :- L = [1, 0, 2, 1|L].
cyclic_call(open, cover_components(L), L) :- L = [1, 2|L].
cyclic_call(open, cover_add(L, _), L) :- L = [0|L].
cyclic_call(open, cover_set_rows(L, _), L) :- L = [[0, 0]|L].
cyclic_call(open, cover_first_rows(L, _), L) :- L = [[0, 0], [1, 1]|L].
cyclic_call(open, cover_gain(L, _), L) :- L = [0|L].
cyclic_call(open, cover_next(L, _), L) :- L = [0|L].
cyclic_call(open, cover_values(1, L, _), L) :- L = [_|L].
cyclic_call(searched, cover_focus(L, _), L) :- L = [1|L].
cyclic_call(searched, cover_replace(1, L, _), L) :- L = [1, 1|L].

expect(cyclic_lists_are_no_lists, G-Got,
       ( cyclic_call(State, G, L),
         bad_call_state(State),
         catch(( time_out(G, 10000, R), Got = R ), error(Got0, context(C, _)),
               ( subsumes_term(G, C), subsumes_term(C, G) -> Got = Got0 ; Got = context(C) )),
         cover_end,
         \+ ( Got = type_error(list, Culprit), subsumes_term(L, Culprit), subsumes_term(Culprit, L) ) ),
       []).

% The foreign calls themselves, as any program may call them: the code
% of a list that is not one, not a walk without end.
test(foreign_calls_refuse_cyclic_lists) :-
        L = [1, 0, 2, 0|L],
        covering:'$cover_begin'(3, L, 3, S1), S1 =:= -4,
        covering:'$cover_clique'(L, 0, 10, S2), S2 =:= -4,
        covering:'$cover_begin'(2, [1, 0, 2, 0, 1, 1, 2, 1], 2, 1),
        R = [[0, 0]|R],
        covering:'$cover_set_rows'(R, S3), S3 =:= -4,
        covering:'$cover_first_rows'(R, S4), S4 =:= -4,
        K = [1, 2|K],
        covering:'$cover_components'(K, S5), S5 =:= -4,
        cover_end.
