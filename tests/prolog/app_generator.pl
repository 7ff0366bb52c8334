% The generator's Prolog: every solver of the feature-model vocabulary on
% a table of cases (the actions and their order), the constraints posted
% and woken through the solver, the pair enumeration (against every
% configuration's pairs), pairwise and the row constraint on small
% matrices, and a row check nested in a running propagation.

:- include('shared/app_sources.pl').

% ---- Solver cases ----
%
% case(Name, Goal, Acts, Expected): Goal sets the domains up and runs a
% solver, giving Acts; Expected names the actions: abs(X) X absent,
% pres(X) X present, is(X, V) X in_set {V}, not(X, V) X in_set the
% complement of {V}, other actions as they are.

b(Xs) :- domain(Xs, -1, 0).

case(and_child_absent, (b([A,B,C]), B = -1, and_solver(A, [B,C], Acts)), Acts, [exit, abs(A), abs(B), abs(C)]).
case(and_parent_absent, (b([A,B,C]), A = -1, and_solver(A, [B,C], Acts)), Acts, [exit, abs(B), abs(C)]).
case(and_parent_present, (b([A,B,C]), A = 0, and_solver(A, [B,C], Acts)), Acts, [exit, pres(B), pres(C)]).
case(and_child_present, (b([A,B,C]), C = 0, and_solver(A, [B,C], Acts)), Acts, [exit, pres(A), pres(B), pres(C)]).
case(and_undecided, (b([A,B,C]), and_solver(A, [B,C], Acts)), Acts, []).
case(and_no_children_absent, (and_solver(-1, [], Acts)), Acts, [exit]).
case(and_no_children_present, (and_solver(0, [], Acts)), Acts, [exit]).
case(and_no_children_open, (b([A]), and_solver(A, [], Acts)), Acts, []).
case(mand_is_and, (b([A,B]), B = 0, mand_solver(A, [B], Acts)), Acts, [exit, pres(A), pres(B)]).
case(or_parent_absent, (b([A,B,C]), A = -1, or_solver(A, [B,C], _, Acts)), Acts, [exit, abs(B), abs(C)]).
case(or_two_present, (b([A]), A = 0, or_solver(A, [0,0,-1], _, Acts)), Acts, [exit]).
case(or_last_undecided, (b([A,B]), A = 0, or_solver(A, [-1,B], U, Acts)), U-Acts, [B]-[exit, pres(B)]).
case(or_single_child, (b([A,B]), A = 0, or_solver(A, [B], _, Acts)), Acts, [exit, pres(B)]).
case(or_child_present, (b([A,B]), or_solver(A, [0,B], _, Acts)), Acts, [exit, pres(A)]).
case(or_all_absent, (b([A]), or_solver(A, [-1,-1], _, Acts)), Acts, [exit, abs(A)]).
case(or_keeps_undecided, (b([A,B,C]), or_solver(A, [B,-1,C], U, Acts)), U-Acts, [B,C]-[]).
case(xor_parent_absent, (b([A,B]), A = -1, xor_solver(A, [B], _, Acts)), Acts, [exit, abs(B)]).
case(xor_two_present, (b([A]), xor_solver(A, [0,0], _, Acts)), Acts, [fail]).
case(xor_one_present, (b([A,B,C]), xor_solver(A, [B,0,C], _, Acts)), Acts, [exit, abs(B), abs(C), pres(A)]).
case(xor_last_one_left, (b([A,B]), A = 0, xor_solver(A, [-1,B], _, Acts)), Acts, [exit, pres(B), pres(A)]).
case(xor_all_absent, (b([A]), xor_solver(A, [-1,-1], _, Acts)), Acts, [exit, abs(A)]).
case(xor_undecided, (b([A,B,C]), xor_solver(A, [B,C], U, Acts)), U-Acts, [B,C]-[]).
case(opt_child_present, (b([A,B]), opt_solver(A, [B,0], Acts)), Acts, [exit, pres(A)]).
case(opt_parent_absent, (b([A,B]), A = -1, opt_solver(A, [B], Acts)), Acts, [exit, abs(B)]).
case(opt_parent_present, (b([A,B]), A = 0, opt_solver(A, [B], Acts)), Acts, [exit]).
case(opt_undecided, (b([A,B]), opt_solver(A, [B], Acts)), Acts, []).
case(cardinal_min_above_max, (b([P,X]), cardinal_solver(2, 1, P, [X], _, Acts)), Acts, [fail]).
case(cardinal_negative_min, (b([P,X]), cardinal_solver(-1, 1, P, [X], _, Acts)), Acts, [fail]).
case(cardinal_all_absent, (b([P]), cardinal_solver(1, 2, P, [-1,-1], _, Acts)), Acts, [exit, abs(P)]).
case(cardinal_present_parent_fills, (b([X]), cardinal_solver(2, 3, 0, [-1,0,-1,X], L, Acts)), L-Acts,
     [-1,0,-1,X]-[exit, pres(X)]).
case(cardinal_absent_parent, (b([X,Y]), cardinal_solver(1, 2, -1, [X,-1,Y], _, Acts)), Acts, [exit, abs(X), abs(Y)]).
case(cardinal_too_few_left, (b([P,X]), cardinal_solver(2, 2, P, [-1,-1,X], _, Acts)), Acts, [exit, abs(P), abs(X)]).
case(cardinal_max_reached, (b([P,X]), cardinal_solver(1, 1, P, [0,X], _, Acts)), Acts, [exit, pres(P), abs(X)]).
case(cardinal_undecided, (b([P,X,Y]), cardinal_solver(1, 2, P, [X,Y], _, Acts)), Acts, []).
% Mended: more present children than Max allow fail; a present child
% under an absent parent fails; with Min = 0 every child absent leaves
% the parent open, and so does Max = 0.
case(cardinal_more_present_than_max_fails, (b([P]), cardinal_solver(1, 1, P, [0,0], _, Acts)), Acts, [fail]).
case(cardinal_present_child_absent_parent_fails, (b([X]), cardinal_solver(1, 2, -1, [0,X], _, Acts)), Acts, [fail]).
case(cardinal_min0_all_absent_parent_open, (b([P]), cardinal_solver(0, 2, P, [-1,-1], _, Acts)), Acts, []).
case(cardinal_max0_parent_open, (b([P,X]), cardinal_solver(0, 0, P, [X], _, Acts)), Acts, [exit, abs(X)]).
% Mended: too few children left for Min with one present fails (making
% P absent would leave a present child under it); presence is any value
% from 0 (a parent or child of three values).
case(cardinal_too_few_left_one_present_fails, (b([P]), cardinal_solver(2, 2, P, [0,-1], _, Acts)), Acts, [fail]).
case(cardinal_max_reached_wide_parent, (P in -1..2, cardinal_solver(1, 1, P, [0,-1], _, Acts)), Acts, [exit, pres(P)]).
case(require_a_present_wide_b, (B in -1..2, require_solver(1, B, Acts)), Acts, [exit, pres(B)]).
case(require_a_present, (b([B]), require_solver(0, B, Acts)), Acts, [exit, pres(B)]).
case(require_b_absent, (b([A]), require_solver(A, -1, Acts)), Acts, [exit, abs(A)]).
case(require_a_absent, (b([B]), require_solver(-1, B, Acts)), Acts, [exit]).
case(require_b_present, (b([A]), require_solver(A, 0, Acts)), Acts, [exit]).
case(require_undecided, (b([A,B]), require_solver(A, B, Acts)), Acts, []).
case(require4_a_is_va, (B in 0..3, require_solver(2, 2, B, 1, Acts)), Acts, [exit, B = 1]).
case(require4_a_absent, (B in 0..3, require_solver(-1, 2, B, 1, Acts)), Acts, [exit]).
case(require4_b_is_vb, (A in -1..3, require_solver(A, 2, 1, 1, Acts)), Acts, [exit]).
% Mended: B unable to be VB excludes VA alone; a present A with another
% value stands.
case(require4_b_cannot_be_vb, (A in -1..3, B in 2..3, require_solver(A, 2, B, 1, Acts)), Acts, [exit, not(A, 2)]).
case(require4_b_absent, (A in -1..3, require_solver(A, 2, -1, 1, Acts)), Acts, [exit, not(A, 2)]).
case(require4_undecided, (A in -1..3, B in 0..3, require_solver(A, 2, B, 1, Acts)), Acts, []).
case(mutex_a_present, (b([B]), mutex_solver(0, B, Acts)), Acts, [exit, abs(B)]).
case(mutex_b_present, (b([A]), mutex_solver(A, 0, Acts)), Acts, [exit, abs(A)]).
case(mutex_undecided, (b([A,B]), mutex_solver(A, B, Acts)), Acts, []).
case(mutex4_a_is_va, (B in -1..3, mutex_solver(1, 1, B, 2, Acts)), Acts, [exit, abs(B)]).
case(mutex4_b_is_vb, (A in -1..3, mutex_solver(A, 1, 2, 2, Acts)), Acts, [exit, abs(A)]).
case(mutex4_undecided, (A in -1..3, B in -1..3, mutex_solver(A, 1, B, 2, Acts)), Acts, []).
% Mended: with VB = -1, A = VA makes B absent, which is VB and makes A
% absent: A = VA fails.
case(mutex4_vb_absent_fails, (B in -1..3, mutex_solver(0, 0, B, -1, Acts)), Acts, [fail]).
case(mutex4_both_absent_values, (B in -1..3, mutex_solver(-1, -1, B, -1, Acts)), Acts, [exit, abs(B)]).
case(mutex2_a_is_va, (B in -1..3, mutex_solver2(1, 1, B, 2, Acts)), Acts, [exit, not(B, 2)]).
case(mutex2_b_is_vb, (A in -1..3, mutex_solver2(A, 1, 2, 2, Acts)), Acts, [exit, not(A, 1)]).
case(mutex2_a_other_value, (B in -1..3, mutex_solver2(3, 1, B, 2, Acts)), Acts, [exit]).
case(mutex2_b_cannot_be_vb, (A in -1..3, B in 3..4, mutex_solver2(A, 1, B, 2, Acts)), Acts, [exit]).
case(mutex2_undecided, (A in -1..3, B in -1..3, mutex_solver2(A, 1, B, 2, Acts)), Acts, []).

named([], []).
named([X in_set S|As], [N|Ns]) :- !, set_name(X, S, N), named(As, Ns).
named([A|As], [A|Ns]) :- named(As, Ns).

set_name(X, [[-1|-1]], abs(X)) :- !.
set_name(X, [[inf|-2],[0|sup]], pres(X)) :- !.
set_name(X, [[V|V]], is(X, V)) :- !.
set_name(X, [[inf|W],[V|sup]], not(X, U)) :- U is W + 1, V =:= U + 1, !.
set_name(X, S, X in_set S).

% Every case, failures named.
test(solver_cases) :-
        findall(Name, (case(Name, Goal, Out, Expected),
                       \+ ( call(Goal), named_out(Out, Named), Named == Expected )), Failed),
        (   Failed == [] -> true ; write(failed_cases(Failed)), nl, fail ).

named_out(U-Acts, U-Named) :- !, named(Acts, Named).
named_out(Acts, Named) :- named(Acts, Named).

% ---- Posted constraints, woken by the solver ----

% or keeps the undecided children: once two are absent, the parent
% present makes the last one present; undone on backtracking.
test(or_posted_wakes_and_backtracks) :-
        b([A,B,C,D]), or(A, [B,C,D]),
        \+ \+ ( B = -1, C = -1, A = 0, D == 0 ),
        \+ \+ ( B = -1, C = -1, D = -1, A == -1 ),
        fd_dom(D, -1..0).

% xor: one child present makes the others absent and the parent present.
test(xor_posted) :-
        b([A,B,C,D]), xor(A, [B,C,D]),
        C = 0, A == 0, B == -1, D == -1.

test(xor_two_present_fails) :-
        b([A,B,C]), xor(A, [B,C]),
        \+ ( B = 0, C = 0 ).

% The group cardinality of a present parent, posted.
test(cardinal_posted) :-
        b([P,X,Y,Z]), cardinal(1, 2, P, [X,Y,Z]),
        \+ ( X = 0, Y = 0, Z = 0 ),
        \+ ( P = -1, X = 0 ),
        \+ ( P = 0, X = -1, Y = -1, Z = -1 ).

% Every goal of the vocabulary, posted on small domains, has exactly the
% solutions of its meaning in the README's table (meaning/1 below, written
% as plain tests on a complete assignment): every group size up to three
% children, every Min..Max of cardinal/4, features of one, two and three
% values, labeled the parent first and the children first.  The decision
% lists must neither lose a configuration nor let one through:
% cardinal(2, 2, P, [X, Y]) once let X present, Y absent and P absent
% through, and took a present feature as one of value 0.
test(vocabulary_has_its_meaning) :-
        findall(G-Doms, vocabulary_instance(G, Doms), Instances),
        findall(G-Doms-Posted-Meant,
                ( nth1(_, Instances, G-Doms),
                  term_variables(G-Doms, Vs),
                  reversed(Vs, [], Rs),
                  findall(Vs, ( domains_posted(Doms), call(user:G),
                                ( labeling([], Vs) ; labeling([], Rs) ) ), Posted0),
                  findall(Vs, ( domains_posted(Doms), labeling([], Vs), meaning(G) ), Meant0),
                  sort(Posted0, Posted), sort(Meant0, Meant),
                  Posted \== Meant ),
                Wrong),
        (   Wrong == [] -> true ; forall(nth1(_, Wrong, W), (write(W), nl)), length(Wrong, K), throw(vocabulary_meaning(K)) ).

reversed([], Rs, Rs).
reversed([X|Xs], Rs0, Rs) :- reversed(Xs, [X|Rs0], Rs).

domains_posted([]).
domains_posted([X-(L..H)|Ds]) :- X in L..H, domains_posted(Ds).

% vocabulary_instance(-Goal, -Domains): Goal over fresh features, each of
% Domains X-(Min..Max).
vocabulary_instance(G, Doms) :-
        nth1(_, [0, 1], Hi),
        nth1(_, [0, 1, 2, 3], N),
        length(Cs, N),
        nth1(_, [and, mand, opt, or, xor], Name),
        G =.. [Name, P, Cs],
        feature_domains([P|Cs], Hi, Doms).
vocabulary_instance(cardinal(Min, Max, P, Cs), Doms) :-
        nth1(_, [0, 1], Hi),
        nth1(_, [0, 1, 2, 3], N),
        length(Cs, N),
        nth1(_, [0, 1, 2, 3], Min), nth1(_, [0, 1, 2, 3], Max), Min =< Max,
        feature_domains([P|Cs], Hi, Doms).
vocabulary_instance(G, Doms) :-
        nth1(_, [0, 1], Hi),
        nth1(_, [require, mutex], Name),
        G =.. [Name, A, B],
        feature_domains([A, B], Hi, Doms).
vocabulary_instance(G, Doms) :-
        nth1(_, [require, mutex, mutex2], Name),
        nth1(_, [-1, 0, 1], VA), nth1(_, [-1, 0, 1], VB),
        G =.. [Name, A, VA, B, VB],
        feature_domains([A, B], 1, Doms).

feature_domains([], _, []).
feature_domains([X|Xs], Hi, [X-(-1..Hi)|Ds]) :- feature_domains(Xs, Hi, Ds).

% meaning(+Goal): the README's meaning of Goal on integers (-1 absent,
% 0 or more present).
meaning(G) :- G =.. [Name, P, Cs], nth1(_, [and, mand], Name), !,
        presence(P, Q), all_presence(Cs, Q).
meaning(opt(P, Cs)) :- !, ( P >= 0 -> true ; all_presence(Cs, false) ).
meaning(or(P, Cs)) :- !, present_count(Cs, K), ( P >= 0 -> K > 0 ; K =:= 0 ).
meaning(xor(P, Cs)) :- !, present_count(Cs, K), ( P >= 0 -> K =:= 1 ; K =:= 0 ).
meaning(cardinal(Min, Max, P, Cs)) :- !, present_count(Cs, K), ( P >= 0 -> Min =< K, K =< Max ; K =:= 0 ).
meaning(require(A, B)) :- !, ( A >= 0 -> B >= 0 ; true ).
meaning(mutex(A, B)) :- !, \+ ( A >= 0, B >= 0 ).
meaning(require(A, VA, B, VB)) :- !, ( A =:= VA -> B =:= VB ; true ).
meaning(mutex(A, VA, B, VB)) :- !, \+ ( A =:= VA, B >= 0 ), \+ ( B =:= VB, A >= 0 ).
meaning(mutex2(A, VA, B, VB)) :- \+ ( A =:= VA, B =:= VB ).

presence(X, P) :- ( X >= 0 -> P = true ; P = false ).

all_presence([], _).
all_presence([C|Cs], P) :- presence(C, P), all_presence(Cs, P).

present_count([], 0).
present_count([C|Cs], K) :- present_count(Cs, K0), ( C >= 0 -> K is K0 + 1 ; K = K0 ).

test(require_and_mutex_posted) :-
        b([A,B,C]), require(A, B), mutex(B, C),
        A = 0, B == 0, C == -1.

% ---- Pairs ----

% Two free Boolean variables: four pairs, in the order of the values.
test(pair_enumeration_order) :-
        b([A,B]), columns(2, 4, M), column_bounds(M, [A,B], 1),
        contraintePaire(M, [A,B], PIs, model([A,B], [], Most)),
        length(PIs, 4), Most == 4,
        findall(Row, ( nth1(K, PIs, PI), PI = 1, row(1, M, Row), K > 0 ), Rows),
        Rows == [[-1,-1], [-1,0], [0,-1], [0,0]].

% Three variables, one group: pairs by variable, value, later variable.
test(pair_enumeration_count_and_witness) :-
        domain([P,X,Y,Z], -1, 0), P = 0, cardinal(2, 2, P, [X,Y,Z]),
        columns(3, 5, M), column_bounds(M, [X,Y,Z], 1),
        contraintePaire(M, [X,Y,Z], PIs, model([X,Y,Z], [], Most)),
        length(PIs, 9), Most == 3.

test(dead_value_skipped) :-
        b([A,B,C]), and(A, [B]), mutex(A, B),
        fd_dom(A, -1..0),
        columns(3, 4, M), column_bounds(M, [A,B,C], 1),
        contraintePaire(M, [A,B,C], PIs, model([A,B,C], [], _)),
        length(PIs, 5).

test(one_variable_no_pairs) :-
        b([A]), contraintePaire([[_]], [A], PIs, model([A], [], _)), PIs == [].

test(no_variables_fails) :- \+ contraintePaire([], [], _, model([], [], _)).

% The enumeration's pairs are exactly those of the model's configurations
% (found here by labeling every solution), for models where propagation
% admits pairs that no configuration holds, so that some witness searches
% fail and the witness store must neither miss nor invent a pair.
% brute_model(Name, Vars, Aux, Goal): Goal posts the model; no variable
% of Vars is fixed by it (the root is auxiliary here), so that the cells
% bound in a row are those of the pair put there.
brute_model(cardinal_gap, [X,Y,Z], [], (domain([P,X,Y,Z], -1, 0), P = 0, cardinal(2, 2, P, [X,Y,Z]))).
% A and B together imply C and imply not C (the real models' encoding of
% clauses: T fixed present, NotX an auxiliary with xor(T, [X, NotX])); D
% needs C.  With A present, propagation keeps B = 0, which no
% configuration has.
brute_model(clauses_refute, [A,B,C,D], [R,T,NA,NB,NC],
            (   domain([R,A,B,C,D,T,NA,NB,NC], -1, 0), R = 0, T = 0,
                opt(R, [A,B,C,D]),
                xor(T, [A,NA]), xor(T, [B,NB]), xor(T, [C,NC]),
                or(T, [C,NA,NB]), or(T, [NC,NA,NB]),
                require(D, C) )).
% Free features beside an alternative group that an auxiliary root
% links: the local search combines parts of different configurations.
brute_model(free_beside_group, [F1,X,F2,Y,F3], [R],
            (   domain([R,F1,F2,F3,X,Y], -1, 0), R = 0, xor(R, [X,Y]) )).
% An alternative group under an optional parent, a mutex across groups
% and a require across them.
brute_model(groups_cross, [P,Q,X1,X2,X3,Y1,Y2], [R],
            (   domain([R,P,Q,X1,X2,X3,Y1,Y2], -1, 0), R = 0,
                opt(R, [P,Q]), xor(P, [X1,X2,X3]), or(Q, [Y1,Y2]),
                mutex(X1, Y1), require(X2, Y2) )).

test(pairs_are_those_of_the_configurations) :-
        forall(brute_model(Name, Vars, Aux, Goal),
               (   enumerated_pairs(Vars, Aux, Goal, Ps, NP, Most),
                   configuration_pairs(Vars, Aux, Goal, Qs, QMost),
                   length(Qs, NQ),
                   (   Ps == Qs, NP == NQ, Most == QMost -> true
                   ;   throw(pairs_differ(Name, Ps, Qs))
                   ) )).

% The pairs [I-A, J-B] of the pair indices, by fixing each to row 1.
enumerated_pairs(Vars, Aux, Goal, Ps, NP, Most) :-
        \+ \+ ( call(Goal),
                length(Vars, N), columns(N, 4, M), column_bounds(M, Vars, 1),
                contraintePaire(M, Vars, PIs, model(Vars, Aux, Most0)),
                length(PIs, NP0),
                findall(P, ( nth1(_, PIs, PI), PI = 1, row(1, M, Row), bound_cells(Row, 1, P) ), Ps0),
                sort(Ps0, Ps1),
                length(Ps1, NP0),                  % no pair twice
                assert(p1(Ps1-NP0-Most0)) ),
        p1(Ps-NP-Most), retractall(p1(_)).

bound_cells([], _, []).
bound_cells([X|Xs], I, P) :-
        I1 is I + 1,
        (   integer(X) -> P = [I-X|P1] ; P = P1 ),
        bound_cells(Xs, I1, P1).

% The pairs of all configurations, and the most pairs of two variables.
configuration_pairs(Vars, Aux, Goal, Qs, Most) :-
        findall(Vars, ( call(Goal), append(Vars, Aux, All), labeling([], All) ), Sols),
        findall([I-A, J-B], ( nth1(_, Sols, S), nth1(I, S, A), nth1(J, S, B), I < J ), Qs0),
        sort(Qs0, Qs),
        findall(K, ( nth1(I, Vars, _), nth1(J, Vars, _), I < J,
                     findall(x, nth1(_, Qs, [I-_, J-_]), L), length(L, K) ), Ks),
        largest(Ks, 0, Most).

% The rows built one at a time (app/construction.pl): each a valid
% configuration, together every pair of the configurations, and the same
% rows when built again.
test(construction_rows_cover_valid_and_repeat) :-
        forall(brute_model(Name, Vars, Aux, Goal),
               (   with_covering(Vars, Aux, Goal, built, Rows),
                   with_covering(Vars, Aux, Goal, built, Again),
                   (   Rows == Again, valid_and_complete(Rows, Vars, Aux, Goal) -> true
                   ;   throw(construction_rows(Name, Rows, Again))
                   ) )).

% valid_and_complete(+Rows, +Vars, +Aux, +Goal): every row is a valid
% configuration of the model Goal posts, and every pair of a valid
% configuration is in some row.
valid_and_complete(Rows, Vars, Aux, Goal) :-
        findall(Vars, ( call(Goal), append(Vars, Aux, All), labeling([], All) ), Sols),
        configuration_pairs(Vars, Aux, Goal, Qs, _),
        findall([I-A, J-B], ( nth1(_, Rows, R), nth1(I, R, A), nth1(J, R, B), I < J ), Cs0),
        sort(Cs0, Cs),
        forall(nth1(_, Rows, R), once(nth1(_, Sols, R))),
        forall(nth1(_, Qs, Q), once(nth1(_, Cs, Q))).

% with_covering(+Vars, +Aux, +Goal, +Steps, -Result): Result of
% call(Steps, Vars, Aux, Goals) on the covering problem of the model Goal
% posts (its goals, Goals, as a list), under a double negation.
with_covering(Vars, Aux, Goal, Steps, Result) :-
        \+ \+ ( call(Goal),
                length(Vars, N), columns(N, 4, M), column_bounds(M, Vars, 1),
                contraintePaire(M, Vars, _, Pairs, model(Vars, Aux, _)),
                flat_pairs(Pairs, Flat),
                cover_begin(N, Flat, 1000),
                conjuncts(Goal, Goals, []),
                call_cleanup(call(Steps, Vars, Aux, Goals, R0), cover_end),
                assert(p1(R0)) ),
        p1(Result), retractall(p1(_)).

conjuncts((A, B), Gs, Tail) :- !, conjuncts(A, Gs, Gs1), conjuncts(B, Gs1, Tail).
conjuncts(G, [G|Tail], Tail).

built(Vars, Aux, _, Rows) :- construct_cover(Vars, Aux, Rows, _).

% The local search (app/local_search.pl) from the rows built one at a
% time, down to one row if it can, over the parts of the model's
% components and a pool drawn at random: valid configurations, every pair
% held, no more rows than it started from, the same rows when run again.
test(local_search_valid_complete_and_repeat) :-
        forall(brute_model(Name, Vars, Aux, Goal),
               (   with_covering(Vars, Aux, Goal, shrunk, Built-Rows),
                   with_covering(Vars, Aux, Goal, shrunk, _-Again),
                   length(Built, KB), length(Rows, K),
                   (   Rows == Again, K =< KB, valid_and_complete(Rows, Vars, Aux, Goal) -> true
                   ;   throw(local_rows(Name, Built, Rows, Again))
                   ) )).

:- dynamic smallest_found/1.

shrunk(Vars, Aux, Goals, Built-Rows) :-
        model_links(Vars, Goals, Links, Linked),
        cover_components(Links),
        construct_cover(Vars, Aux, Built, Candidates),
        add_all(Built), add_all(Candidates),
        fill_pool(Vars, Aux, Linked, 1000, 20),
        retractall(smallest_found(_)),
        shrink(Built, 30, 1, search(2000, 0, Vars, Aux, none), keep_smallest),
        (   smallest_found(Rows) -> true ; Rows = Built ).

keep_smallest(Rows) :- retractall(smallest_found(_)), assertz(smallest_found(Rows)).

% pairwise on a 3-row matrix: rows whose cells cannot hold the pair go.
test(pw_prunes_rows) :-
        C1 = [X1,X2,X3], C2 = [Y1,Y2,Y3], domain(C1, -1, 0), domain(C2, -1, 0),
        pairwise(PI, (C1, C2), (0, -1)),
        X1 = -1, fd_dom(PI, 2..3),
        Y3 = 0, PI == 2, X2 == 0, Y2 == -1,
        var(X3), var(Y1).

test(pw_no_row_fails) :-
        C1 = [X1,X2], C2 = [_,_], domain(C1, -1, 0), domain(C2, -1, 0),
        pairwise(_, (C1, C2), (0, 0)),
        \+ ( X1 = -1, X2 = -1 ).

test(pw_fixed_row_binds_cells) :-
        C1 = [_,X2], C2 = [_,Y2], domain(C1, -1, 0), domain(C2, -1, 0),
        pairwise(PI, (C1, C2), (-1, 0)),
        PI = 2, X2 == -1, Y2 == 0.

test(pairwise_unequal_columns_fails) :- \+ pairwise(_, ([_,_], [_]), (0, 0)).

% ctrLigne: a row takes what the model allows and ends once every cell
% is decided; a row the model rejects fails.
test(ctrLigne_row_check) :-
        b([A,B,C]), xor(A, [B,C]), A = 0,
        Row = [R1,R2], domain(Row, -1, 0),
        ctrLigne(Row, [], [B,C]),
        R1 = 0, R2 == -1,
        fd_dom(B, -1..0).

test(ctrLigne_rejects) :-
        b([A,B,C]), xor(A, [B,C]), A = 0,
        Row = [R1,R2], domain(Row, -1, 0),
        ctrLigne(Row, [], [B,C]),
        \+ ( R1 = -1, R2 = -1 ).

% A row check runs the model's propagation inside a running propagation
% (cells woken by a pair index fixing its row); the outer run's results stand and
% backtracking undoes both.
test(row_check_nested_in_propagation) :-
        b([A,B,C]), xor(A, [B,C]), A = 0,
        C1 = [X1,X2], C2 = [Y1,Y2], domain(C1, -1, 0), domain(C2, -1, 0),
        ctrLigne([X1,Y1], [], [B,C]), ctrLigne([X2,Y2], [], [B,C]),
        pairwise(PI, (C1, C2), (0, -1)),
        pairwise(PJ, (C1, C2), (-1, 0)),
        \+ \+ ( PI = 1, X1 == 0, Y1 == -1, PJ == 2, X2 == -1, Y2 == 0 ),
        var(X1), var(PJ), fd_dom(B, -1..0), fd_dom(PI, 1..2).

% ---- The bound on the rows ----
%
% bound_case(Name, Vars, Goal, Expected): with Goal posted, the pair
% enumeration over Vars hands over the pairs, and rows_needed/1 finds
% that every covering needs Expected rows: a set of values no two of
% which a valid row holds, or the valid pairs between two such sets.

% The values of two variables are two such sets: the four pairs.
bound_case(two_free, [A,B], b([A,B]), 4).
% The exclusive children of a group are alternatives of one row each.
bound_case(xor_children, [R|Cs], (length(Cs, 6), b(Cs), domain([R], 0, 0), xor(R, Cs)), 6).
% An optional parent's absence is one more: no child is present with it.
bound_case(optional_xor, [R,P|Cs],
           (length(Cs, 5), b([P|Cs]), domain([R], 0, 0), opt(R, [P]), xor(P, Cs)), 6).
% mutex ties values that the pairs of two features alone do not show.
bound_case(mutex_triangle, [A,B,C], (b([A,B,C]), mutex(A, B), mutex(B, C), mutex(A, C)), 3).
% Two groups of three alternatives under an or: four exclusive values in
% each, and 4 * 4 - 1 valid pairs across (P and Q are not both absent).
bound_case(two_groups_across, [R,P,Q|Cs],
           (Cs = [P1,P2,P3,Q1,Q2,Q3], b([P,Q|Cs]), domain([R], 0, 0), or(R, [P, Q]),
            xor(P, [P1,P2,P3]), xor(Q, [Q1,Q2,Q3])), 15).
% The same groups under an xor: the six alternatives exclude each other
% and make one set; no pairs across two sets are more.
bound_case(two_groups_exclusive, [R,P,Q|Cs],
           (Cs = [P1,P2,P3,Q1,Q2,Q3], b([P,Q|Cs]), domain([R], 0, 0), xor(R, [P, Q]),
            xor(P, [P1,P2,P3]), xor(Q, [Q1,Q2,Q3])), 6).
% No valid configuration: no pairs, no bound.
bound_case(no_configuration, [A,B,C],
           (b([A,B,C]), mutex2(A, 0, B, 0), mutex2(A, -1, B, -1), mutex2(B, 0, C, 0),
            mutex2(B, -1, C, -1), mutex2(A, 0, C, 0), mutex2(A, -1, C, -1)), 0).

bound_of(Vars, Goal, Size) :-
        call(Goal),
        length(Vars, N), columns(N, 2, M), column_bounds(M, Vars, 1),
        forget_value_pairs,
        contraintePaire(M, Vars, _, model(Vars, [], _)),
        rows_needed(Size),
        forget_value_pairs.

test(row_bound_cases) :-
        findall(Name-Size, ( bound_case(Name, Vars, Goal, Expected),
                             \+ ( bound_of(Vars, Goal, Size0), Size0 == Expected ),
                             ( bound_of(Vars, Goal, Size) -> true ; Size = failed ) ), Wrong),
        (   Wrong == [] -> true ; write(wrong_bounds(Wrong)), nl, fail ).

% The rows free Boolean features need: the least N with C(N - 1, ceil(N /
% 2)) >= k (binary covering arrays of strength two), at each k where N
% steps up; features that a goal links, fixed ones and wider ones do not
% count.
test(free_binary_bound_steps) :-
        \+ ( nth1(_, [2-4, 3-4, 4-5, 5-6, 10-6, 11-7, 15-7, 16-8, 35-8, 36-9, 56-9, 57-10,
                          126-10, 127-11, 210-11, 211-12], K-N),
             \+ binary_array_rows(K, 4, N) ).

test(free_binary_bound_counts_free_features_only) :-
        length(Free, 5), domain(Free, -1, 0),
        domain([L1, L2], -1, 0), W in 0..2,
        append(Free, [L1, L2, W, 0], Vars),
        model_links(Vars, [domain(Free, -1, 0), mutex(L1, L2), W in 0..2], _, Linked),
        free_binary_bound(Vars, Linked, N),
        N == 6.
