% The propagation kernel under a search that backtracks, cuts, throws and
% collects: suspension lists that lose dead items, status marks, domains
% changed in place.  Random small problems over monotone propagators
% (indexicals, reification, all_different, a global written in Prolog),
% whose domains after a sequence of decisions are the same whatever the
% order of the wake-ups: each node of a random search, reached after
% earlier branches were tried, entailed, cut and undone, must show exactly
% the domains of a fresh posting with the node's decisions applied in one
% go, and a decision that fails or throws must fail or throw there too.
% Labeling must also find exactly the solutions of brute force.

:- use_module(library(clpfd)).

% ---- Random numbers (a fixed generator: the same problems every run) ----

next_seed(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.

% rand(+Seed0, +N, -X, -Seed): X in 0..N-1.
rand(S0, N, X, S) :- next_seed(S0, S), X is (S >> 10) mod N.

% ---- Problems: p(NVars, Max, Constraints), variables 0..Max ----

problem(Seed0, p(NV, Max, Cs), Seed) :-
        rand(Seed0, 2, A, S1), NV is 4 + A,
        Max = 4,
        rand(S1, 4, B, S2), NC is 5 + B,
        constraints(NC, NV, Max, S2, Cs, Seed).

constraints(0, _, _, S, [], S) :- !.
constraints(K, NV, Max, S0, [C|Cs], S) :-
        rand(S0, 8, Kind, S1),
        rand(S1, NV, I, S2),
        rand(S2, NV, J0, S3), J is (I + 1 + J0 mod (NV - 1)) mod NV,
        rand(S3, NV, L, S4),
        rand(S4, 5, C0, S5), Co is C0 - 2,
        constraint(Kind, I, J, L, Co, Max, C),
        K1 is K - 1,
        constraints(K1, NV, Max, S5, Cs, S).

constraint(0, I, J, _, C, _, ne(I, J, C)).
constraint(1, I, J, _, C, _, ne(I, J, C)).
constraint(2, I, J, _, _, _, lt(I, J)).
constraint(3, I, J, _, C, _, eq(I, J, C)).
constraint(4, I, J, L, _, _, sum(I, J, L)).
constraint(5, I, J, _, C, _, iff(I, V, J, W)) :- V is C + 2, W is (C + 4) mod 5.
constraint(6, I, J, L, _, _, alldiff(Is)) :- sort([I, J, L], Is).
constraint(7, I, J, _, C, _, le(I, J, V)) :- V is C + 2.

% post(+Constraint, +Vars)
post(ne(I, J, C), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X #\= Y + C.
post(lt(I, J), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X #< Y.
post(eq(I, J, C), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X #= Y + C.
post(sum(I, J, L), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), nth0(L, Vs, Z), X + Y #= Z.
post(iff(I, V, J, W), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X #= V #<=> Y #\= W.
post(alldiff(Is), Vs) :- nths(Is, Vs, Xs), all_different(Xs).
post(le(I, J, V), Vs) :-
        nth0(I, Vs, X), nth0(J, Vs, Y),
        fd_global(kernel_le(X, Y, V), state, [minmax(X), minmax(Y), dom(X)]).

% holds(+Constraint, +Values): brute force's test.
holds(ne(I, J, C), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X =\= Y + C.
holds(lt(I, J), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X < Y.
holds(eq(I, J, C), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X =:= Y + C.
holds(sum(I, J, L), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), nth0(L, Vs, Z), X + Y =:= Z.
holds(iff(I, V, J, W), Vs) :-
        nth0(I, Vs, X), nth0(J, Vs, Y),
        ( X =:= V -> Y =\= W ; Y =:= W ).
holds(alldiff(Is), Vs) :- nths(Is, Vs, Xs), sort(Xs, S), length(Xs, N), length(S, N).
holds(le(I, J, _), Vs) :- nth0(I, Vs, X), nth0(J, Vs, Y), X =< Y.

% kernel_le(X, Y, V): X =< Y on bounds, written in Prolog; it throws when
% it runs with X fixed to V, so that an exception leaves the propagation
% in the middle of its queues.
clpfd:dispatch_global(kernel_le(X, Y, V), S, S, Actions) :-
        (   integer(X), X =:= V -> throw(kernel_boom)
        ;   true
        ),
        fd_max(Y, MaxY), fd_min(X, MinX),
        fd_max(X, MaxX), fd_min(Y, MinY),
        (   MaxX =< MinY -> Actions = [exit]
        ;   Actions = [X in inf..MaxY, Y in MinX..sup]
        ).

nths([], _, []).
nths([I|Is], Vs, [X|Xs]) :- nth0(I, Vs, X), nths(Is, Vs, Xs).

nth0(0, [X|_], X) :- !.
nth0(I, [_|T], X) :- I > 0, I1 is I - 1, nth0(I1, T, X).

% setup(+Problem, -Vars): posts the problem (which may fail).
setup(p(NV, Max, Cs), Vs) :-
        length(Vs, NV),
        domain(Vs, 0, Max),
        post_all(Cs, Vs).

post_all([], _).
post_all([C|Cs], Vs) :- post(C, Vs), post_all(Cs, Vs).

% ---- Decisions and outcomes ----

% apply(+Decision, +Vars)
apply(eq(I, V), Vs) :- nth0(I, Vs, X), X #= V.
apply(bind(I, V), Vs) :- nth0(I, Vs, X), X = V, woken.
apply(ne(I, V), Vs) :- nth0(I, Vs, X), X #\= V.
apply(le(I, V), Vs) :- nth0(I, Vs, X), X #=< V.

% The goals a unification wakes run at the next call: inside the catch/3
% that applies the decision.
woken.

apply_all([], _).
apply_all([D|Ds], Vs) :- apply(D, Vs), apply_all(Ds, Vs).

domains([], []).
domains([X|Xs], [S|Ss]) :- fd_set(X, S), domains(Xs, Ss).

% fresh(+Problem, +Path, -Outcome): doms(Sets), fail or thrown, with the
% decisions of Path (oldest first) applied to a fresh posting.
fresh(P, Path, Outcome) :-
        findall(O, catch(( setup(P, Vs), apply_all(Path, Vs) -> domains(Vs, Ds), O = doms(Ds)
                         ; O = fail
                         ),
                         kernel_boom, O = thrown),
                [Outcome]).

% An order of wake-ups may meet a failure before the throwing run or the
% other way round: those two outcomes agree.
agree(O, O) :- !.
agree(fail, thrown).
agree(thrown, fail).

% ---- The search ----

% node(+Problem, +Vars, +Path, +Seed, +Depth): checks the node's domains
% against a fresh posting, then tries children.
node(P, Vs, Path, Seed, Depth) :-
        domains(Vs, Ds),
        fresh(P, Path, F),
        (   F == doms(Ds) -> true
        ;   throw(mismatch(P, Path, doms(Ds), F))
        ),
        unfixed(Vs, 0, Is),
        (   Depth =:= 0 -> true
        ;   Is == [] -> true
        ;   rand(Seed, 7, Kind, S1),
            rand(S1, 1000000, S2, S3),
            D1 is Depth - 1,
            child(Kind, P, Vs, Path, Is, S2, D1),
            domains(Vs, Ds1),
            (   Ds1 == Ds -> true
            ;   throw(not_restored(P, Path, Kind, Ds, Ds1))
            ),
            node_again(P, Vs, Path, S3, Depth)
        ).

% A second child of the same node, most of the time.
node_again(P, Vs, Path, Seed, Depth) :-
        rand(Seed, 4, K, S1),
        (   K =:= 0 -> true
        ;   unfixed(Vs, 0, Is),
            rand(S1, 7, Kind, S2),
            D1 is Depth - 1,
            child(Kind, P, Vs, Path, Is, S2, D1)
        ).

unfixed([], _, []).
unfixed([X|Xs], I, Is) :-
        I1 is I + 1,
        (   var(X) -> Is = [I|Is1] ; Is = Is1 ),
        unfixed(Xs, I1, Is1).

% A decision on an unfixed variable, a value of its domain.
decision(Vs, Is, Seed0, D, Seed) :-
        length(Is, N),
        rand(Seed0, N, K, S1), nth0(K, Is, I),
        nth0(I, Vs, X), fd_set(X, Set), fdset_to_list(Set, Vals),
        length(Vals, M),
        rand(S1, M, KV, S2), nth0(KV, Vals, V),
        rand(S2, 4, Kind, Seed),
        decision_kind(Kind, I, V, D).

decision_kind(0, I, V, eq(I, V)).
decision_kind(1, I, V, bind(I, V)).
decision_kind(2, I, V, ne(I, V)).
decision_kind(3, I, V, le(I, V)).

% child(+Kind, ...): each leaves the node's bindings as they were.
% Kinds 0-2: a decision, then the subtree.
child(Kind, P, Vs, Path, Is, Seed, Depth) :-
        Kind =< 2, !,
        decision(Vs, Is, Seed, D, S1),
        decide(P, Vs, Path, D, S1, Depth).
% 3: a labeling of two variables cut after its first solution, then the
% subtree from there.
child(3, P, Vs, Path, Is, Seed, Depth) :- !,
        decision(Vs, Is, Seed, D, S1),
        \+ \+ ( catch(( apply(D, Vs) -> R = ok ; R = fail ), kernel_boom, R = thrown),
                (   R == ok ->
                    unfixed(Vs, 0, Is1),
                    take2(Is1, Ls),
                    nths(Ls, Vs, Xs),
                    append(Path, [D], Path1),
                    catch(( labeling([], Xs) -> L = ok ; L = fail ), kernel_boom, L = thrown),
                    (   L == ok ->
                        binds(Ls, Xs, Bs),
                        append(Path1, Bs, Path2),
                        node(P, Vs, Path2, S1, Depth)
                    ;   true
                    )
                ;   outcome_agrees(P, Path, D, R)
                ) ).
% 4: a collection in the middle.
child(4, P, Vs, Path, Is, Seed, Depth) :- !,
        garbage_collect,
        child(0, P, Vs, Path, Is, Seed, Depth).
% 5: a whole labeling under \+, every solution checked against the
% constraints.
child(5, P, Vs, _, _, _, _) :- !,
        P = p(_, _, Cs),
        \+ ( catch(labeling([ff], Vs), kernel_boom, fail),
             \+ all_hold(Cs, Vs),
             throw(wrong_solution(P, Vs)) ).
% 6: a decision that is undone by an exception thrown after it.
child(6, P, Vs, Path, Is, Seed, Depth) :-
        decision(Vs, Is, Seed, D, S1),
        catch(( apply(D, Vs) -> garbage_collect, throw(undo(S1, Depth)) ; true ), _, true),
        domains(Vs, _),
        decide(P, Vs, Path, D, S1, Depth).

decide(P, Vs, Path, D, Seed, Depth) :-
        \+ \+ ( catch(( apply(D, Vs) -> R = ok ; R = fail ), kernel_boom, R = thrown),
                (   R == ok ->
                    append(Path, [D], Path1),
                    node(P, Vs, Path1, Seed, Depth)
                ;   outcome_agrees(P, Path, D, R)
                ) ).

outcome_agrees(P, Path, D, R) :-
        append(Path, [D], Path1),
        fresh(P, Path1, F),
        (   agree(R, F) -> true
        ;   throw(mismatch(P, Path1, R, F))
        ).

take2([], []).
take2([I], [I]) :- !.
take2([I, J|_], [I, J]).

binds([], [], []).
binds([I|Is], [X|Xs], [bind(I, X)|Bs]) :- binds(Is, Xs, Bs).

all_hold([], _).
all_hold([C|Cs], Vs) :- holds(C, Vs), all_hold(Cs, Vs).

% ---- Brute force ----

brute(p(NV, Max, Cs), Sols) :-
        length(Vs, NV),
        findall(Vs, ( values(Vs, Max), all_hold(Cs, Vs) ), Sols).

values([], _).
values([X|Xs], Max) :- between(0, Max, X), values(Xs, Max).

between(L, H, L) :- L =< H.
between(L, H, X) :- L < H, L1 is L + 1, between(L1, H, X).

labeled(P, Sols) :-
        findall(Vs, catch(( setup(P, Vs), labeling([], Vs) ), kernel_boom, fail), Sols0),
        msort(Sols0, Sols).

% A throwing global makes labeling lose the solutions where it throws:
% brute force is compared on problems without one.
has_thrower(p(_, _, Cs)) :- member(le(_, _, _), Cs), !.

member(X, [X|_]).
member(X, [_|T]) :- member(X, T).

% ---- The runs ----

% run(+N, +Seed, -Bad): the first N problems' faults.
run(0, _, []) :- !.
run(N, Seed0, Bad) :-
        problem(Seed0, P, S1),
        rand(S1, 1000000, S2, S3),
        catch(( \+ \+ ( catch(setup(P, Vs), kernel_boom, fail) -> node(P, Vs, [], S2, 4) ; true ), R = ok ),
              E, R = E),
        (   R == ok -> Bad = Bad1 ; Bad = [R|Bad1] ),
        N1 is N - 1,
        run(N1, S3, Bad1).

brute_run(0, _, []) :- !.
brute_run(N, Seed0, Bad) :-
        problem(Seed0, P, S1),
        (   has_thrower(P) -> Bad = Bad1
        ;   brute(P, B), labeled(P, L),
            (   B == L -> Bad = Bad1 ; Bad = [solutions(P, B, L)|Bad1] )
        ),
        rand(S1, 1000000, _, S3),
        N1 is N - 1,
        brute_run(N1, S3, Bad1).

expect(search_nodes_agree_with_fresh_postings, Bad, run(100, 4711, Bad), [[]]).
expect(search_nodes_agree_with_fresh_postings_2, Bad, run(100, 90210, Bad), [[]]).
expect(labeling_finds_the_brute_force_solutions, Bad, brute_run(30, 4711, Bad), [[]]).
