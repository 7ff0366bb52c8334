% Decision diagrams (library(bdd) over the engine's $bdd_ steps): every
% result is checked against the truth table of the function it should be,
% and compared with == to the diagram built straight from that table, which
% checks canonicity too.  Functions of up to 8 variables, chosen by a
% seeded generator so that a failure repeats.  Nodes must stay canonical
% across heap collections and stack moves, which the engine repairs in its
% tables after each.

:- use_module(library(bdd)).

% ---- truth tables ----
% A function of N variables is the list of its 2^N values; in the index of
% an assignment variable 0 is the most significant bit.

% tt_bdd(Var, Table, B): the diagram of the table over variables Var...
tt_bdd(_, [X], B) :- !, B = X.
tt_bdd(V, T, B) :-
        halves(T, T0, T1), V1 is V + 1,
        tt_bdd(V1, T1, B1), tt_bdd(V1, T0, B0),
        prolog:'$bdd_build'(V, B1, B0, B).

halves(T, A, B) :- length(T, N), H is N // 2, length(A, H), append(A, B, T).

% eval(B, Bits, Value): the value of B where variable I has the I-th bit.
eval(0, _, 0) :- !.
eval(1, _, 1) :- !.
eval(B, Bits, V) :-
        prolog:'$bdd_parts'(B, Var, T, E), nth0(Var, Bits, X),
        ( X =:= 1 -> eval(T, Bits, V) ; eval(E, Bits, V) ).

assignments(0, [[]]) :- !.
assignments(N, As) :-
        N1 is N - 1, assignments(N1, As1),
        findall([X|A], (member(X, [0, 1]), member(A, As1)), As).

bits_index([], I, I).
bits_index([X|Xs], I0, I) :- I1 is 2 * I0 + X, bits_index(Xs, I1, I).

% The table that B really has.
table_of(N, B, T) :- assignments(N, As), findall(V, (member(A, As), eval(B, A, V)), T).

% ---- a seeded generator ----
rand(S0, S, X, M) :- S is (S0 * 1103515245 + 12345) mod 2147483648, X is (S >> 8) mod M.

random_table(0, S, S, []) :- !.
random_table(K, S0, S, [X|T]) :- rand(S0, S1, X, 2), K1 is K - 1, random_table(K1, S1, S, T).

random_fn(N, S0, S, T) :- K is 1 << N, random_table(K, S0, S, T).

% ---- basic steps ----

test(build_same_branches_makes_no_node) :-
        prolog:'$bdd_build'(3, 1, 1, B1), B1 == 1,
        bdd_var(2, X), prolog:'$bdd_build'(1, X, X, B), B == X.
test(building_twice_gives_the_identical_node) :-
        random_fn(6, 11, _, T), tt_bdd(0, T, A), tt_bdd(0, T, B), A == B,
        prolog:'$bdd_parts'(A, V, Th, El), prolog:'$bdd_build'(V, Th, El, C), C == A.
test(negate_twice_is_the_start) :-
        random_fn(5, 7, _, T), tt_bdd(0, T, A),
        prolog:'$bdd_negate'(A, NA), NA \== A, prolog:'$bdd_negate'(NA, A2), A2 == A,
        prolog:'$bdd_antiv'(A, NA), \+ prolog:'$bdd_antiv'(A, A),
        findall(C, (member(X, T), C is 1 - X), NT), tt_bdd(0, NT, NB), NB == NA.
test(negate_constants) :- prolog:'$bdd_negate'(0, X), X == 1, prolog:'$bdd_negate'(1, Y), Y == 0.
test(parts_of_a_constant_fail) :- \+ prolog:'$bdd_parts'(0, _, _, _), \+ prolog:'$bdd_parts'(1, _, _, _).
expect(type_codes, Cs, (bdd_var(0, X), prolog:'$bdd_negate'(X, NX), bdd_var(1, Y),
                        findall(C, (member(A-B, [X-X, 0-1, 0-X, 1-0, 1-X, X-0, X-1, X-NX, X-Y]),
                                    prolog:'$bdd_type'(A, B, C)), Cs)),
       [[-1, 1, 3, 0, 2, 4, 5, 6, 7]]).
test(transv_exchanged_branches) :-
        random_fn(4, 3, S, T0), random_fn(4, S, _, T1),
        append(T0, T1, TA), append(T1, T0, TB),
        tt_bdd(0, TA, A), tt_bdd(0, TB, B),
        ( A == B -> true
        ; prolog:'$bdd_transv'(A, B, C1), C1 == 1,
          prolog:'$bdd_negate'(B, NB), prolog:'$bdd_transv'(A, NB, C2), C2 == -1
        ),
        bdd_var(0, X), bdd_var(1, Y), prolog:'$bdd_transv'(X, Y, 0).
test(vector_size_counts_shared_nodes_once) :-
        random_fn(7, 99, _, T), tt_bdd(0, T, A),
        prolog:'$bdd_vector_size'([A], N), prolog:'$bdd_vector_size'([A, A, 1], N2), N2 == N,
        prolog:'$bdd_negate'(A, NA), prolog:'$bdd_vector_size'([NA], N3), N3 == N,
        tt_bdd(0, T, A2), A2 == A, table_of(7, A, T).
expect(vector_size_small, N, (bdd_var(0, X), bdd_var(1, Y), bdd_ite(X, Y, 0, XY),
                              prolog:'$bdd_vector_size'([XY, Y, 0], N)), [2]).

% ---- if-then-else against truth tables ----

ite_table([], [], [], []).
ite_table([F|Fs], [G|Gs], [H|Hs], [R|Rs]) :-
        ( F =:= 1 -> R = G ; R = H ), ite_table(Fs, Gs, Hs, Rs).

not_table(T, NT) :- findall(C, (member(X, T), C is 1 - X), NT).
lit_table(N, V, Sign, T) :-
        assignments(N, As), findall(X, (member(A, As), nth0(V, A, B), X is (B + Sign) mod 2), T).

% Triples of tables over N variables: random ones and the shapes the
% engine treats specially (constants, equal and complementary operands,
% literals, branches exchanged).
triple(_, TF, TG, TH, TF, TG, TH).
triple(N, TF, TG, _, TF, TG, Z) :- K is 1 << N, length(Z, K), maplist(=(0), Z).
triple(N, TF, TG, _, TF, Z, TG) :- K is 1 << N, length(Z, K), maplist(=(0), Z).
triple(N, TF, TG, _, TF, O, TG) :- K is 1 << N, length(O, K), maplist(=(1), O).
triple(N, TF, TG, _, TF, TG, O) :- K is 1 << N, length(O, K), maplist(=(1), O).
triple(_, TF, TG, _, TF, TF, TG).
triple(_, TF, TG, _, TF, TG, TF).
triple(_, TF, TG, _, TF, NF, TG) :- not_table(TF, NF).
triple(_, TF, TG, _, TF, TG, NF) :- not_table(TF, NF).
triple(_, TF, TG, _, TF, TG, NG) :- not_table(TG, NG).
triple(N, _, TG, TH, L, TG, TH) :- V is N - 1, lit_table(N, V, 0, L).
triple(N, _, TG, TH, L, TG, TH) :- lit_table(N, 0, 1, L).
triple(N, TF, _, TH, TF, L, TH) :- lit_table(N, 0, 0, L).
triple(N, _, TG, _, L, TG, Z) :- lit_table(N, 0, 0, L), K is 1 << N, length(Z, K), maplist(=(0), Z).
triple(N, _, TG, _, L, O, TG) :- V is N // 2, lit_table(N, V, 1, L), K is 1 << N, length(O, K), maplist(=(1), O).
triple(N, TF, _, _, TF, TF2, Z) :-
        N > 1, halves(TF, A, B), append(B, A, TF2), K is 1 << N, length(Z, K), maplist(=(0), Z).
triple(N, TF, _, _, TF, O, TF2) :-
        N > 1, halves(TF, A, B), append(B, A, TF2), K is 1 << N, length(O, K), maplist(=(1), O).

% ite_fault(N, Seed, Fault): Fault is none when every triple made from the
% seed's functions gives the right diagram.
ite_fault(N, S0, Fault) :-
        random_fn(N, S0, S1, TF), random_fn(N, S1, S2, TG), random_fn(N, S2, _, TH),
        (   triple(N, TF, TG, TH, F, G, H),
            tt_bdd(0, F, BF), tt_bdd(0, G, BG), tt_bdd(0, H, BH),
            bdd_ite(BF, BG, BH, R),
            ite_table(F, G, H, TR), tt_bdd(0, TR, E),
            R \== E
        ->  Fault = wrong(N, S0, F, G, H)
        ;   Fault = none
        ).

expect(ite_matches_truth_tables, Faults,
       findall(F, (between(1, 8, N), between(1, 4, K), Seed is 1000 * N + 37 * K,
                   ite_fault(N, Seed, F), F \== none), Faults),
       [[]]).

% Operations composed through the computed table: the parity of 8
% variables built two ways.
xor(A, B, R) :- prolog:'$bdd_negate'(B, NB), bdd_ite(A, NB, B, R).
test(parity_two_ways) :-
        findall(X, (between(0, 7, V), bdd_var(V, X)), Xs),
        foldl_xor(Xs, 0, P1), reverse(Xs, Rs), foldl_xor(Rs, 0, P2), P1 == P2,
        assignments(8, As), findall(P, (member(A, As), sum_list(A, S), P is S mod 2), T),
        tt_bdd(0, T, E), E == P1,
        % one node on top, then both signs of the parity of the rest
        prolog:'$bdd_vector_size'([P1], Size), Size =:= 15.
foldl_xor([], A, A).
foldl_xor([X|Xs], A0, A) :- xor(A0, X, A1), foldl_xor(Xs, A1, A).

% ---- substitution against truth tables ----

% subst_expected(N, TB, Pairs, T): the table of B with each Var-Table pair
% substituted simultaneously.
subst_expected(N, TB, Pairs, T) :-
        assignments(N, As),
        findall(X, (member(A, As), subst_bits(A, 0, A, Pairs, A1),
                     bits_index(A1, 0, I), nth0(I, TB, X)), T).
subst_bits([], _, _, _, []).
subst_bits([B|Bs], V, A, Pairs, [B1|Bs1]) :-
        ( memberchk(V-TV, Pairs) -> bits_index(A, 0, I), nth0(I, TV, B1) ; B1 = B ),
        V1 is V + 1, subst_bits(Bs, V1, A, Pairs, Bs1).

% A random substitution: each variable kept, set to 0 or 1, or replaced by
% a random function or another variable's literal.
random_pairs(N, N, S, S, []) :- !.
random_pairs(V, N, S0, S, Pairs) :-
        rand(S0, S1, C, 5), V1 is V + 1,
        (   C =:= 0 -> Pairs = Pairs1, S2 = S1
        ;   C =:= 1 -> K is 1 << N, length(T, K), maplist(=(0), T), Pairs = [V-T|Pairs1], S2 = S1
        ;   C =:= 2 -> K is 1 << N, length(T, K), maplist(=(1), T), Pairs = [V-T|Pairs1], S2 = S1
        ;   C =:= 3 -> rand(S1, S2, W, N), lit_table(N, W, 0, T), Pairs = [V-T|Pairs1]
        ;   random_fn(N, S1, S2, T), Pairs = [V-T|Pairs1]
        ),
        random_pairs(V1, N, S2, S, Pairs1).

subst_fault(N, S0, Fault) :-
        random_fn(N, S0, S1, TB), random_pairs(0, N, S1, _, Pairs),
        tt_bdd(0, TB, B),
        findall(V-BV, (member(V-TV, Pairs), tt_bdd(0, TV, BV)), Subst0),
        reverse(Subst0, Subst),        % unsorted on purpose
        bdd_subst(Subst, B, R),
        subst_expected(N, TB, Pairs, TR), tt_bdd(0, TR, E),
        ( R == E -> Fault = none ; Fault = wrong(N, S0) ).

expect(subst_matches_truth_tables, Faults,
       findall(F, (between(1, 8, N), between(1, 5, K), Seed is 777 * N + 13 * K,
                   subst_fault(N, Seed, F), F \== none), Faults),
       [[]]).
test(subst_constants_is_evaluation) :-
        random_fn(6, 5, _, T), tt_bdd(0, T, B),
        assignments(6, As), nth0(41, As, A), nth0(41, T, X),
        findall(V-Bit, nth0(V, A, Bit), Subst), bdd_subst(Subst, B, R), R == X.
test(subst_nothing) :- random_fn(5, 8, _, T), tt_bdd(0, T, B), bdd_subst([], B, R), R == B.

% ---- nodes survive collections and stack moves ----

% Kept diagrams interleaved with garbage ones, so that compaction moves them.
mixed(0, _, []) :- !.
mixed(K, S0, [T-B|Bs]) :-
        random_fn(7, S0, S1, Junk), tt_bdd(0, Junk, _),
        random_fn(7, S1, S2, T), tt_bdd(0, T, B),
        K1 is K - 1, mixed(K1, S2, Bs).

still_canonical(Bs) :-
        forall(member(T-B, Bs), (tt_bdd(0, T, B2), B2 == B, table_of(7, B, T))).

test(nodes_survive_collections) :-
        mixed(12, 4242, Bs),
        statistics(gc_count, C0), garbage_collect, statistics(gc_count, C1), C1 > C0,
        still_canonical(Bs),
        mixed(6, 99, Bs2), garbage_collect, still_canonical(Bs), still_canonical(Bs2),
        Bs = [_-F, _-G, _-H|_], bdd_ite(F, G, H, R1), garbage_collect, bdd_ite(F, G, H, R2), R1 == R2.

big_list(0, L, L) :- !.
big_list(N, L0, L) :- N1 is N - 1, big_list(N1, [f(N)|L0], L).

test(nodes_survive_stack_moves) :-
        mixed(10, 555, Bs),
        statistics(ss_global, M0),
        big_list(400000, [], L),
        statistics(ss_global, M1), M1 > M0,
        still_canonical(Bs),
        Bs = [_-F, _-G, _-H|_], bdd_ite(F, G, H, R1),
        length(L, Len), Len =:= 400000,
        big_list(400000, [], L2),
        bdd_ite(F, G, H, R2), R1 == R2, still_canonical(Bs),
        length(L2, _).

% Stored terms come back canonical: a diagram asserted, or put in the
% blackboard, is the same node when read back.
:- dynamic stored/1.
test(stored_diagrams_are_canonical) :-
        random_fn(6, 31337, _, T), tt_bdd(0, T, B),
        retractall(stored(_)), assertz(stored(f(B, [B]))), stored(f(B1, [B2])),
        B1 == B, B2 == B,
        bb_put(bdd_test_key, B), bb_get(bdd_test_key, B3), B3 == B,
        retractall(stored(_)).

% ---- list helpers ----
between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).
member(X, [X|_]).
member(X, [_|T]) :- member(X, T).
memberchk(X, L) :- member(X, L), !.
nth0(I, L, X) :- nth0_(L, 0, I, X).
nth0_([X|_], I, I, X).
nth0_([_|T], I0, I, X) :- I1 is I0 + 1, nth0_(T, I1, I, X).
maplist(_, []).
maplist(G, [X|Xs]) :- call(G, X), maplist(G, Xs).
reverse(L, R) :- reverse_(L, [], R).
reverse_([], R, R).
reverse_([X|Xs], A, R) :- reverse_(Xs, [X|A], R).
sum_list(L, S) :- sum_list_(L, 0, S).
sum_list_([], S, S).
sum_list_([X|Xs], S0, S) :- S1 is S0 + X, sum_list_(Xs, S1, S).
