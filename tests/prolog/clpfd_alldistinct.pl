% all_distinct/1,2 (library(clpfd)): the domain-consistent all-different.
%
% Worked cases (Hall sets, with holes, values of a component taken from
% the variables outside it, failure that only the matching sees, dense
% and sparse value sets); domains far apart, very wide, at the ends of
% the small integers and infinite, where posting must stay small and the
% result sound (exact where the kernel takes the variables); a kernel
% with more values than the graph may hold; backtracking: branches of
% disjunctions, nested choice points, variables retired when fixed and
% given back when the binding is undone, entailment undone, and trees of
% random narrowings checked at every node (after each child too) against
% the supports of the solutions; every on/1 and consistency/1 option
% finds exactly the all-different assignments; one variable listed
% twice; 1000, 2000 and 10000 variables; the front end's errors.

:- use_module(library(clpfd)).
:- include('shared/fd_test_lists.pl').

% make(+Ds, -Xs): fresh variables with the domains Ds (lists of values).
make([], []).
make([D|Ds], [X|Xs]) :- list_to_fdset(D, S), X in_set S, make(Ds, Xs).

% Every all-different assignment of the value lists Ds, in the order
% labeling([], Xs) finds them.
assignments([], _, []).
assignments([D|Ds], Used, [X|Xs]) :-
        mem(X, D), \+ in_list(X, Used), assignments(Ds, [X|Used], Xs).

% supports(+Sols, +N, -Ds): the values each of the N positions takes in
% some solution, ascending.
supports(Sols, N, Ds) :-
        findall(D, ( count_up(1, N, I), findall(V, ( mem(S, Sols), nth(I, S, V) ), Vs0), sort(Vs0, D) ), Ds).

differs(What, Expected, Got) :-
        write(What), write(': expected '), writeq(Expected), write(', got '), writeq(Got), nl.

variant(A, B) :- subsumes_term(A, B), subsumes_term(B, A).

% ---- Worked cases ----

% ad_case(+Ranges, -R): the domains after posting on fresh variables, or
% fails.
ad_case(Ranges, R) :-
        length(Ranges, N), length(Xs, N), ins(Xs, Ranges),
        (   all_distinct(Xs) -> doms(Xs, R) ; R = fails ).

expect(all_distinct_worked_cases, R,
       ( mem(Ranges, [[1..2, 1..2, 1..3],
                      [1..2, 1..2, 1..2],
                      % a Hall set with a hole: 2 is Z's only value
                      [{1,3}, {1,3}, 1..3],
                      % the component {1,2} is taken from Z and W, which
                      % keep their other values
                      [1..2, 1..2, 1..5, 2..6],
                      % a Hall set in the middle of wider domains
                      [{4,7}, {4,7}, 1..10, 3..8],
                      [{1,5}, {1,5}, {1,5,9}, 1..20],
                      % two components side by side, and a variable
                      % outside both
                      [1..2, 1..2, 3..4, 3..4, 1..5],
                      [1..2, 1..2, 1..4, 3..4, 5..6],
                      % the union is exactly the values needed: each one
                      % taken by someone
                      [{10,30}, {10,30}, {10,20,30}, {20,30,40}],
                      [1..2, 2..3, 1..3, 1..4],
                      % values reached from a free value all stay
                      [1..2, 2..3, 1..3, 1..5],
                      [1..3, 1..3, 2..4, 2..4, 1..9],
                      % pigeonholes that value elimination does not see
                      [1..2, 1..2, 1..3, 1..3, 4..100],
                      [{1,3}, {1,3}, {1,3,5}, {3,5}],
                      % negative values; integers in the list
                      [-1..0, -1..0, -1..1],
                      [3, 1..3, 3..5],
                      [3, 3, 1..9],
                      [7]]),
         ad_case(Ranges, R) ),
       [[1..2, 1..2, 3], fails, [{1}\/{3}, {1}\/{3}, 2], [1..2, 1..2, 3..5, 3..6],
        [{4}\/{7}, {4}\/{7}, (1..3)\/(5..6)\/(8..10), {3}\/(5..6)\/{8}],
        [{1}\/{5}, {1}\/{5}, 9, (2..4)\/(6..8)\/(10..20)],
        [1..2, 1..2, 3..4, 3..4, 5], [1..2, 1..2, 3..4, 3..4, 5..6],
        [{10}\/{30}, {10}\/{30}, 20, 40], [1..2, 2..3, 1..3, 4], [1..2, 2..3, 1..3, 4..5],
        [1..3, 1..3, 2..4, 2..4, 5..9], fails, fails, [-1..0, -1..0, 1], [3, 1..2, 4..5], fails, [7]]).

% The lists that hold no two variables: fixed values only, one variable,
% none.
test(all_distinct_short_and_fixed_lists) :-
        all_distinct([]), all_distinct([_]), all_distinct([3, 1, 2]),
        \+ all_distinct([1, 2, 1]),
        X in 1..3, all_distinct([X, 2, 3]), X == 1,
        Y in 1..3, \+ all_distinct([1, Y, 2, 3]).

% ---- Bounds far apart, wide, at the ends of the small integers, infinite ----

expect(all_distinct_far_apart_and_infinite_domains, R,
       ( mem(Ranges, [[1..100000000, 1..100000000, 1..100000000],
                      [1..2, 1..2, 1..100000000, 1..100000000],
                      [1..2, 1..2, 1..3, 1..100000000, 1..100000000],
                      [1..2, 1..2, {3,100000000}, {3,100000000}, 1..100000000],
                      [-100000000 .. -99999999, 1..2, 1..2, 0..3, 100000000..100000001, 100000000..100000001,
                       99999999..100000002],
                      [268435454..268435455, 268435454..268435455, 268435453..268435455],
                      [-268435456 .. -268435455, -268435456 .. -268435455, -268435456..268435455],
                      [{-268435456,268435455}, {-268435456,268435455}, -268435456..268435455],
                      [{-268435456,268435455}, {-268435456,268435455}, {-268435456,0,268435455}],
                      [{-268435456,268435455}, {-268435456,268435455}, {-268435456,268435455}],
                      [0..sup, 0..sup, inf..0],
                      [inf..sup, inf..sup],
                      [0..1, 0..1, inf..sup],
                      [0..1, 0..1, 0..sup, inf..1, inf..sup],
                      [0..2, 0..2, 0..2, 0..sup, inf..2, 1..100000000],
                      [0..1, 0..1, 0..1, 0..sup]]),
         ad_case(Ranges, R) ),
       [[1..100000000, 1..100000000, 1..100000000], [1..2, 1..2, 3..100000000, 3..100000000],
        [1..2, 1..2, 3, 4..100000000, 4..100000000],
        [1..2, 1..2, {3}\/{100000000}, {3}\/{100000000}, 4..99999999],
        [-100000000 .. -99999999, 1..2, 1..2, {0}\/{3}, 100000000..100000001, 100000000..100000001,
         {99999999}\/{100000002}],
        [268435454..268435455, 268435454..268435455, 268435453],
        [-268435456 .. -268435455, -268435456 .. -268435455, -268435454..268435455],
        [{-268435456}\/{268435455}, {-268435456}\/{268435455}, -268435455..268435454],
        [{-268435456}\/{268435455}, {-268435456}\/{268435455}, 0], fails,
        [0..sup, 0..sup, inf..0], [inf..sup, inf..sup], [0..1, 0..1, (inf.. -1)\/(2..sup)],
        [0..1, 0..1, 2..sup, inf.. -1, (inf.. -1)\/(2..sup)],
        [0..2, 0..2, 0..2, 3..sup, inf.. -1, 3..100000000], fails]).

% Wide and infinite domains stay exact as they narrow: each fixed value
% leaves the others, the infinite ones included.
test(all_distinct_wide_and_infinite_domains_narrowed) :-
        Xs = [A, B, C, D, E], A in 1..100000000, B in 1..100000000, C in 0..sup, D in inf..0, E in inf..sup,
        all_distinct(Xs),
        doms(Xs, [1..100000000, 1..100000000, 0..sup, inf..0, inf..sup]),
        A = 50000000, B = 100000000,
        doms([C, D, E], [(0..49999999)\/(50000001..99999999)\/(100000001..sup), inf..0,
                         (inf..49999999)\/(50000001..99999999)\/(100000001..sup)]),
        C #=< 1, D #>= 0,
        doms([C, D, E], [1, 0, (inf.. -1)\/(2..49999999)\/(50000001..99999999)\/(100000001..sup)]),
        \+ E #= 1,
        % No value lies beyond the small integers: an infinite bound next
        % to a Hall set at either end leaves one value, or none.
        F in 268435454..268435455, G in 268435453..sup, H in 268435454..268435455,
        all_distinct([F, G, H]), G == 268435453,
        P in -268435456 .. -268435455, Q in -268435456 .. -268435455, R in inf.. -268435454, W in inf..sup,
        all_distinct([P, Q, R, W]), R == -268435454, fd_dom(W, -268435453..sup),
        \+ ( K in 268435454..sup, all_distinct([K, 268435454, 268435455]) ),
        \+ ( K in inf.. -268435455, all_distinct([-268435456, K, -268435455]) ).

% A fixed value that takes the last small integer from an infinite domain
% empties it, as K #\= V does: the constraint fails (it raises nothing).
test(all_distinct_last_small_integer_taken_from_an_infinite_domain) :-
        \+ ( K in 268435455..sup, K #\= 268435455 ),
        \+ ( K in 268435455..sup, all_distinct([K, 268435455]) ),
        \+ ( K in inf.. -268435456, all_distinct([K, -268435456]) ),
        \+ ( K in inf.. -268435456, all_distinct([K, -268435456], [on(none)]) ),
        \+ ( K in inf.. -268435455, L in -268435456 .. -268435455, all_distinct([K, L, -268435455]) ).

% More kernel values than the graph may hold (602 variables of 600
% values or less, 360000 values): the run falls back to taking the fixed
% values from the others, which keeps every solution.  The pigeonholes it
% then leaves are caught once the values are fixed.  With 402 variables
% and 160000 values the graph holds them and the Hall set is exact.
test(all_distinct_kernel_beyond_the_graph) :-
        length(Zs, 400), spaced(Zs, 0, 400), U in 0..1, V in 0..1,
        all_distinct([U, V|Zs]),
        Zs = [Z1|_], fd_dom(Z1, 2..399), last_of(Zs, ZL), fd_dom(ZL, 159600..159999),
        length(Ys, 600), spaced(Ys, 0, 600),
        X in 0..1, Y in 0..1,
        Xs = [X, Y|Ys], all_distinct(Xs),
        Ys = [Y1, Y2|_], last_of(Ys, YL),
        fd_dom(YL, 359400..359999),
        vals([Y1], [L1]), ( L1 = [0, 1|L1b] -> true ; L1 = L1b ), values(2, 599, L1b),
        X = 0, Y = 1, fd_dom(Y1, 2..599),
        Y2 = 600, fd_dom(Y1, 2..599),
        Y1 = 5,
        \+ YL = 5, YL = 359999.

% spaced(?Xs, +Lo, +W): consecutive intervals of W values from Lo.
spaced([], _, _).
spaced([X|Xs], Lo, W) :- Hi is Lo + W - 1, X in Lo..Hi, Lo1 is Lo + W, spaced(Xs, Lo1, W).

% ---- Backtracking ----

% Dense values {10, 20, 30, 40}: a value that only one variable still
% holds is that variable's; each branch of a disjunction sees its own
% domains, and backtracking gives the posting state back to the next
% branch.
test(all_distinct_branches_of_a_disjunction) :-
        Xs = [A, B, C, D], V = {10, 20, 30, 40}, ins(Xs, [V, V, V, V]), all_distinct(Xs),
        findall(Ds, ( ( A = 10 ; A = 20 ; B = 40, A = 30 ; true ), vals(Xs, Ds) ), Found),
        Found == [[[10], [20, 30, 40], [20, 30, 40], [20, 30, 40]],
                   [[20], [10, 30, 40], [10, 30, 40], [10, 30, 40]],
                   [[30], [40], [10, 20], [10, 20]],
                   [[10, 20, 30, 40], [10, 20, 30, 40], [10, 20, 30, 40], [10, 20, 30, 40]]],
        \+ \+ ( A = 10, B #\= 20, C #\= 20, D == 20, vals([B, C], [[30, 40], [30, 40]]) ),
        \+ \+ ( B = 40,
                \+ \+ ( C = 10, vals([A, D], [[20, 30], [20, 30]]) ),
                \+ \+ ( C = 20, vals([A, D], [[10, 30], [10, 30]]) ),
                vals([A, C, D], [[10, 20, 30], [10, 20, 30], [10, 20, 30]]),
                A #\= 10, D #\= 10, C == 10, vals([A, D], [[20, 30], [20, 30]]) ),
        vals(Xs, [[10, 20, 30, 40], [10, 20, 30, 40], [10, 20, 30, 40], [10, 20, 30, 40]]).

% Variables fixed in a branch are retired; once the binding is undone they
% take part again (here in a Hall set), dense (values 1..5) and sparse
% (values 1..8); nested choice points retire and give back in turn.
test(all_distinct_retired_variables_come_back) :-
        \+ ( mem(Hi, [5, 8]),
             \+ ( Xs = [A, B, C, D, E], domain(Xs, 1, Hi), all_distinct(Xs),
                  \+ \+ ( A = 1, B = 2, C = 3, D #=< 4, D == 4, E #=< 5, E == 5 ),
                  \+ \+ ( A #=< 2, B #=< 2, vals([C, D, E], [Rest, Rest, Rest]), values(3, Hi, Rest) ),
                  \+ \+ ( E = 5,
                          \+ \+ ( D = 4, C = 3, vals([A, B], [Ab1, Ab1]),
                                  findall(V, ( count_up(1, Hi, V), \+ in_list(V, [3, 4, 5]) ), Ab1) ),
                          C #=< 2, D #=< 2,
                          vals([A, B], [Ab, Ab]), findall(V, ( count_up(3, Hi, V), V =\= 5 ), Ab),
                          A = 3, vals([B], [[4|_]]) ),
                  vals(Xs, [All, All, All, All, All]), values(1, Hi, All) ),
             write(retired_variables_case_differs(Hi)), nl ).

% Entailed at every solution (the last variable fixed by the constraint
% itself); after each the constraint is there again and still prunes.
test(all_distinct_entailment_undone) :-
        Xs = [A, B, C], domain(Xs, 1, 3), all_distinct(Xs),
        findall(Xs, labeling([], Xs), Sols),
        Sols == [[1, 2, 3], [1, 3, 2], [2, 1, 3], [2, 3, 1], [3, 1, 2], [3, 2, 1]],
        findall(Xs, ( A = 2, B = 3 ; B = 1, C = 2 ; C = 1 ), Part),
        Part = [[2, 3, 1], [3, 1, 2], [X, Y, 1]], var(X), var(Y),
        \+ \+ ( A #\= 1, B #\= 1, C == 1 ),
        \+ \+ ( A #>= 2, B #>= 2, C == 1, A #\= 2, A == 3, B == 2 ),
        vals(Xs, [[1, 2, 3], [1, 2, 3], [1, 2, 3]]).

% ---- Random trees of narrowings ----

% On random instances (3 to 6 variables, domains with holes; the union of
% the domains exactly n values (1..n among them) or a few more; values
% near 0, far apart or at either end of the small integers) a tree of
% narrowings (X #\= V, X = V, X #>= V, X #=< V), two
% children a node and three levels deep, each child explored and undone
% before the next: at every node, before the children and after each
% one, the domains are exactly the values the node's solutions take.

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, N, V, S) :- next(S0, S), V is (S >> 8) mod N.

random_subset([], S, [], S).
random_subset([V|Vs], S0, Sub, S) :-
        pick(S0, 3, K, S1),
        (   K > 0 -> Sub = [V|Sub1] ; Sub = Sub1 ),
        random_subset(Vs, S1, Sub1, S).

random_doms(0, _, S, [], S) :- !.
random_doms(N, Pool, S0, [D|Ds], S) :-
        random_subset(Pool, S0, D0, S1),
        (   D0 == [] -> length(Pool, L), pick(S1, L, I, S2), I1 is I + 1, nth(I1, Pool, V), D = [V]
        ;   D = D0, S2 = S1
        ),
        N1 is N - 1,
        random_doms(N1, Pool, S2, Ds, S).

% cover(+Pool, +I, +N, +Ds0, -Ds): each value of the pool that no domain
% holds goes to domain I mod N + 1.
cover([], _, _, Ds, Ds).
cover([V|Vs], I, N, Ds0, Ds) :-
        (   mem(D, Ds0), in_list(V, D) -> Ds1 = Ds0
        ;   J is I mod N + 1, add_to(Ds0, J, V, Ds1)
        ),
        I1 is I + 1,
        cover(Vs, I1, N, Ds1, Ds).

add_to([D|Ds], 1, V, [D1|Ds]) :- !, msort([V|D], D1).
add_to([D|Ds], J, V, [D|Ds1]) :- J1 is J - 1, add_to(Ds, J1, V, Ds1).

pool_value(0, _, K, V) :- V is K - 2.
pool_value(1, Step, K, V) :- V is 1000 + Step * K.
pool_value(2, Step, K, V) :- V is 268435455 - Step * K.
pool_value(3, Step, K, V) :- V is -268435456 + Step * K.
pool_value(4, _, K, V) :- V is K + 1.

random_instance(S0, Ds, S) :-
        pick(S0, 4, N0, S1), N is N0 + 3,
        pick(S1, 2, Dense, S2),
        (   Dense =:= 1 -> P = N, S3 = S2 ; N =< 5, pick(S2, 2, E, S3), P is N + 1 + E ),
        pick(S3, 5, Where, S4), pick(S4, 3, Step0, S5), Step is Step0 * 3 + 1,
        P1 is P - 1,
        findall(V, ( count_up(0, P1, K), pool_value(Where, Step, K, V) ), Pool0), msort(Pool0, Pool),
        random_doms(N, Pool, S5, Ds0, S6),
        (   Dense =:= 1 -> cover(Pool, 0, N, Ds0, Ds) ; Ds = Ds0 ),
        S = S6.
random_instance(S0, Ds, S) :-
        % 6 variables only dense: fewer solutions to enumerate
        next(S0, S1), random_instance(S1, Ds, S).

holds(0, X, V) :- X =\= V.
holds(1, X, V) :- X =:= V.
holds(2, X, V) :- X >= V.
holds(3, X, V) :- X =< V.

tell(0, X, V) :- X #\= V.
tell(1, X, V) :- X = V.
tell(2, X, V) :- X #>= V.
tell(3, X, V) :- X #=< V.

check_node(Xs, Sols, Where) :-
        length(Xs, N), supports(Sols, N, Expected), vals(Xs, Got),
        (   Got == Expected -> true ; differs(Where, Expected, Got), fail ).

% node(+Xs, +Ds, +Sols, +Depth, +Seed, +Path)
node(Xs, Ds, Sols, Depth, Seed, Path) :-
        check_node(Xs, Sols, at(Path)),
        (   Depth =:= 0 -> true
        ;   child(1, Xs, Ds, Sols, Depth, Seed, Path),
            child(2, Xs, Ds, Sols, Depth, Seed, Path)
        ).

child(K, Xs, Ds, Sols, Depth, Seed, Path) :-
        S0 is Seed * 31 + K * 7 + Depth,
        length(Xs, N), pick(S0, N, J0, S1), J is J0 + 1,
        pick(S1, 4, How, S2),
        append_all(Ds, Pool0), msort(Pool0, Pool), length(Pool, L), pick(S2, L, I0, S3), I is I0 + 1, nth(I, Pool, V),
        findall(S, ( mem(S, Sols), nth(J, S, X), holds(How, X, V) ), Sols1),
        Step = step(How, J, V), Path1 = [Step|Path],
        nth(J, Xs, Y), D1 is Depth - 1,
        \+ \+ (   tell(How, Y, V) ->
                  (   Sols1 == [] -> differs(at(Path1), fails, succeeds), fail
                  ;   node(Xs, Ds, Sols1, D1, S3, Path1)
                  )
              ;   Sols1 == [] -> true
              ;   differs(at(Path1), Sols1, fails), fail
              ),
        check_node(Xs, Sols, back_at(Path)).

append_all([], []).
append_all([D|Ds], Vs) :- append_all(Ds, Vs1), app(D, Vs1, Vs).

app([], Ys, Ys).
app([X|Xs], Ys, [X|Zs]) :- app(Xs, Ys, Zs).

% all_distinct/1, or (Alone = true) the native constraint posted as the
% front end posts it but without the value elimination beside it, so
% that nothing else prunes.
tree_ok(Seed, Alone) :-
        S0 is Seed * 7919 + 101,
        once(random_instance(S0, Ds, S1)),
        findall(A, assignments(Ds, [], A), Sols),
        make(Ds, Xs),
        Where = posting(Seed, Alone, Ds),
        (   post_all_distinct(Alone, Xs) ->
            (   Sols == [] -> differs(Where, fails, succeeds), fail
            ;   node(Xs, Ds, Sols, 3, S1, [Where])
            )
        ;   Sols == [] -> true
        ;   differs(Where, Sols, fails), fail
        ).

post_all_distinct(false, Xs) :- all_distinct(Xs).
post_all_distinct(true, Xs) :-
        clpfd:dvar_list_susp(Xs, Pairs, dom, all_distinct(Xs), 1, _, []),
        clpfd:fd_global_internal(all_distinct(Xs), f(Pairs, 0, 0, 0, dom, _, 0), [], _, true, 0).

test(all_distinct_trees_of_narrowings) :-
        \+ ( count_up(1, 80, Seed), \+ tree_ok(Seed, false) ),
        \+ ( count_up(81, 140, Seed), \+ tree_ok(Seed, true) ).

% ---- Options ----

% Whatever the constraint waits for (on/1) and consistency(global) or
% consistency(domain), labeling finds exactly the all-different
% assignments, in either variable order, after a narrowing too.
opt_instance([[1, 2, 4], [1, 2], [2, 3, 4, 6], [1, 4, 6], [3, 6]]).
opt_instance([[1, 2], [1, 2, 3], [2, 3, 4], [1, 4]]).
opt_instance([[-5, 0, 100], [0, 100], [-5, 100, 7], [7, -5], [0, 7, 100, 268435455]]).
opt_instance([[1, 2], [1, 2], [1, 2, 3], [1, 3]]).
opt_instance([[1, 2, 3, 4, 5], [1, 2, 3, 4, 5], [1, 2, 3, 4, 5], [1, 2, 3, 4, 5], [1, 2, 3, 4, 5]]).

test(all_distinct_options_find_every_solution) :-
        \+ ( opt_instance(Ds),
             findall(A, assignments(Ds, [], A), Expected),
             msort(Expected, ExpectedSorted),
             Ds = [D1|_], last_of(D1, Max1),
             findall(A, ( assignments(Ds, [], A), A = [A1|_], A1 =\= Max1 ), ExpectedNarrowed),
             mem(Opts, [[], [on(dom)], [on(min)], [on(max)], [on(minmax)], [on(val)], [on(none)],
                        [consistency(global)], [consistency(domain)], [on(none), consistency(domain)],
                        [consistency(bounds), consistency(global), on(val)]]),
             (   findall(Xs, ( make(Ds, Xs), all_distinct(Xs, Opts), labeling([], Xs) ), Sols),
                 Sols \== Expected
             ->  differs(labeling(Ds, Opts), Expected, Sols)
             ;   findall(Xs, ( make(Ds, Xs), all_distinct(Xs, Opts), labeling([ff, down], Xs) ), Sols0),
                 sort(Sols0, Sols1), length(Sols0, L0), length(Sols1, L1),
                 ( Sols1 \== ExpectedSorted ; L0 =\= L1 )
             ->  differs(labeling_ff_down(Ds, Opts), ExpectedSorted, Sols0)
             ;   findall(Xs, ( make(Ds, Xs), all_distinct(Xs, Opts), Xs = [X1|_], X1 #\= Max1,
                               labeling([], Xs) ), Sols2),
                 Sols2 \== ExpectedNarrowed
             ->  differs(labeling_narrowed(Ds, Opts), ExpectedNarrowed, Sols2)
             ) ).

% ---- One variable twice ----

% A list holding one variable twice (or two unified after posting) has
% no solution: labeling finds none.
test(all_distinct_one_variable_twice_has_no_solution) :-
        \+ ( X in 1..3, all_distinct([X, X]), labeling([], [X]) ),
        \+ ( X in 1..3, Y in 1..3, all_distinct([X, Y, X]), labeling([], [X, Y]) ),
        \+ ( X in 1..3, Y in 1..3, all_distinct([X, Y]), X = Y, labeling([], [X]) ),
        \+ ( X in 1..4, Y in 1..4, Z in 1..4, all_distinct([X, Y, Z], [on(val)]), X = Z, labeling([ff], [X, Y]) ),
        \+ ( X in 1..2, Y in 1..2, all_distinct([X, Y, X]) ).

% ---- 2000 and 10000 variables ----

% 2000 variables of 1..2000, the first 500 labeled: three variables deep
% in the rest narrowed into two values fail (the first two make a Hall
% set that every other variable leaves); 200 variables narrowed into 199
% values fail, into 200 values they leave the others.  After each
% failure the older state is whole.
test(all_distinct_two_thousand_variables_fail_deep_inside) :-
        length(Xs, 2000), domain(Xs, 1, 2000), all_distinct(Xs),
        Xs = [X1|_], last_of(Xs, L), nth(1500, Xs, A), nth(1600, Xs, B), nth(1700, Xs, C),
        nth(1800, Xs, D), nth(1900, Xs, E),
        \+ \+ ( fd_statistics(backtracks, _), prefix(500, Xs, P), once(labeling([], P)), fd_statistics(backtracks, 0),
                nth(500, Xs, X500), X500 == 500, fd_dom(L, 501..2000),
                A #>= 1999, B #>= 1999,
                fd_dom(C, 501..1998), fd_dom(L, 501..1998),
                \+ C #>= 1999,
                \+ domain([C, D, E], 501, 502),
                C #=< 501, C == 501, fd_dom(L, 502..1998), fd_dom(D, 502..1998) ),
        fd_dom(X1, 1..2000), fd_dom(C, 1..2000), fd_dom(L, 1..2000),
        evens(Xs, Evens), prefix(200, Evens, E200),
        \+ domain(E200, 1801, 1999),
        \+ \+ ( domain(E200, 1801, 2000), fd_dom(X1, 1..1800), fd_dom(L, 1..1800) ),
        fd_dom(X1, 1..2000), fd_dom(L, 1..2000).

evens([], []).
evens([_], []).
evens([_, X|Xs], [X|Es]) :- evens(Xs, Es).

% 10000 variables of 1..10000: posted; 50 labeled first-fail, 50 more
% leftmost from the end downwards, each value leaving the others; a Hall
% set deep in the list found; all undone each time.
test(all_distinct_ten_thousand_variables) :-
        length(Xs, 10000), domain(Xs, 1, 10000), all_distinct(Xs),
        Xs = [X1|_], last_of(Xs, L), nth(5000, Xs, A), nth(6000, Xs, B), nth(7000, Xs, C),
        fd_dom(L, 1..10000),
        fd_statistics(backtracks, _),
        \+ \+ ( prefix(50, Xs, P), once(labeling([ff], P)), values(1, 50, P), fd_dom(L, 51..10000) ),
        \+ \+ ( rev(Xs, Rs), prefix(50, Rs, P), once(labeling([down], P)), rev(P, Q), values(9951, 10000, Q),
                fd_dom(X1, 1..9950), fd_dom(A, 1..9950) ),
        fd_statistics(backtracks, 0),
        \+ \+ ( A in 1..2, B in 1..2, fd_dom(X1, 3..10000), fd_dom(L, 3..10000), \+ C #=< 2,
                C #=< 3, C == 3, fd_dom(L, 4..10000) ),
        fd_dom(X1, 1..10000), fd_dom(A, 1..10000), fd_dom(L, 1..10000),
        \+ ( A = 77, L = 77 ).

% 1000 variables labeled to the end, first-fail: over 1..1000 they take
% a permutation; over 1..1200, from the top down, the 1000 largest
% values.  Every value left has a solution, so no choice ever fails.
test(all_distinct_thousand_variables_labeled) :-
        fd_statistics(backtracks, _),
        \+ \+ ( length(Xs, 1000), domain(Xs, 1, 1000), all_distinct(Xs),
                once(labeling([ff], Xs)), msort(Xs, S), values(1, 1000, S) ),
        \+ \+ ( length(Xs, 1000), domain(Xs, 1, 1200), all_distinct(Xs),
                once(labeling([ff, down], Xs)), msort(Xs, S), values(201, 1200, S) ),
        fd_statistics(backtracks, 0).

% ---- The front end's errors ----

% The error terms, naming the user's goal and the argument at fault
% (options are checked first).
error_case(all_distinct(foo), type_error(list, foo), 1).
error_case(all_distinct([a]), type_error(integer, a), 1).
error_case(all_distinct([1, 1.5]), type_error(integer, 1.5), 1).
error_case(all_distinct([X, f(X)]), type_error(integer, f(X)), 1).
error_case(all_distinct(_), instantiation_error, 1).
error_case(all_distinct([_|_]), instantiation_error, 1).
error_case(all_distinct([1, _|_]), instantiation_error, 1).
error_case(all_distinct([X|foo]), type_error(list, [X|foo]), 1).
error_case(all_distinct([_], [bad]), domain_error(all_diff_option, bad), 2).
error_case(all_distinct([_], [on(foo)]), domain_error(all_diff_option, on(foo)), 2).
error_case(all_distinct([_], [consistency(foo)]), domain_error(all_diff_option, consistency(foo)), 2).
error_case(all_distinct([_], [on(val), 1]), type_error(callable, 1), 2).
error_case(all_distinct([_], _), instantiation_error, 2).
error_case(all_distinct([_], [_]), instantiation_error, 2).
error_case(all_distinct([_], [on(val)|_]), instantiation_error, 2).
error_case(all_distinct([_], foo), type_error(list, foo), 2).
error_case(all_distinct([_], [on(val)|foo]), type_error(list, [on(val)|foo]), 2).
error_case(all_distinct(_, foo), type_error(list, foo), 2).
error_case(all_distinct([_|_], foo), type_error(list, foo), 2).
error_case(all_distinct([a], foo), type_error(list, foo), 2).
error_case(all_distinct(foo, [bad]), domain_error(all_diff_option, bad), 2).

test(all_distinct_errors) :-
        \+ ( error_case(Goal, Formal, ArgNo),
             Expected = error(Formal, context(Goal, ArgNo)),
             catch(( call(Goal) -> Got = succeeded ; Got = failed ), E, Got = E),
             \+ variant(Got, Expected),
             differs(Goal, Expected, Got) ).

% A failed check leaves nothing behind: the variables are free to take
% equal values afterwards.
test(all_distinct_errors_post_nothing) :-
        X in 1..2, Y in 1..2,
        catch(all_distinct([X, Y, a]), error(type_error(_, _), _), true),
        catch(all_distinct([X, Y], [on(val), foo]), error(domain_error(_, _), _), true),
        X = 1, Y = 1.
