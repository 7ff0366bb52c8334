% The heap collector during deep finite-domain searches: collections in
% the middle of labeling (segment collections that find the search's
% history all live and leave it in place, trail tidying between
% collections that covers only what is new) change no answer.  Each search
% runs with a tiny gc_margin (a collection at nearly every heap overflow)
% and with the collector off; the answers must be equal.  The torture run
% of this file adds a collection at every 250th predicate entry.

:- use_module(library(clpfd)).
:- use_module(library(lists)).
:- use_module(library(system)).

% Runs Goal with collections as Mode says: tiny (margin 1 KB, from a heap
% trimmed to what is in use, so that it overflows soon) or off.
with_gc(tiny, Goal) :-
        current_prolog_flag(gc_margin, Old),
        garbage_collect, prolog:'$trimcore'(2),
        set_prolog_flag(gc_margin, 1),
        statistics(gc_count, C0),
        (   call(Goal) -> R = true ; R = false ),
        statistics(gc_count, C1),
        set_prolog_flag(gc_margin, Old),
        C1 > C0,
        R == true.
with_gc(off, Goal) :-
        current_prolog_flag(gc_mode, Old),
        set_prolog_flag(gc_mode, off),
        (   call(Goal) -> R = true ; R = false ),
        set_prolog_flag(gc_mode, Old),
        R == true.

same_with_and_without(Template, Goal, Answer) :-
        copy_term(Template-Goal, T1-G1),
        copy_term(Template-Goal, T2-G2),
        with_gc(tiny, findall(T1, G1, A1)),
        with_gc(off, findall(T2, G2, A2)),
        (   A1 == A2 -> Answer = A1
        ;   throw(answers_differ(A1, A2))
        ).

ascending([], _).
ascending([X|Xs], X) :- Y is X + 1, ascending(Xs, Y).

% The first solution of all_distinct over N variables by leftmost
% labeling: every step narrows every later domain, behind a choicepoint.
first_alldistinct(N, L) :-
        length(L, N), domain(L, 1, N), all_distinct(L),
        once(labeling([], L)).

% Queens with backtracking: collections between choicepoints that are
% later backtracked into.
queens(N, Qs) :-
        length(Qs, N), domain(Qs, 1, N), safe(Qs),
        label_with_history(Qs).

% Leftmost labeling that leaves a list behind each choice, so that the
% heap overflows in the middle of the search (posting alone no longer
% fills the first heap) and collections meet the domains' history.
label_with_history([]).
label_with_history([Q|Qs]) :-
        indomain(Q),
        length(History, 2000), History = [Q|_],
        label_with_history(Qs).
safe([]).
safe([Q|Qs]) :- no_attack(Qs, Q, 1), safe(Qs).
no_attack([], _, _).
no_attack([Q|Qs], Q0, D) :-
        Q0 #\= Q, Q0 #\= Q + D, Q0 #\= Q - D,
        D1 is D + 1, no_attack(Qs, Q0, D1).

% A deterministic loop whose clauses cut after each post (an
% if-then-else, the last clause's own cut), each level binding a variable
% made by the level before (and so before any collection since) to a
% term built after its post: collections in the middle of the loop must
% carry their segment boundary across those cuts, and every binding of
% an older variable must reach the next collection.
linked_posts(N, Summary) :-
        linked_posts(N, V, _),
        summary(V, Summary).
linked_posts(0, V, []) :- !, V = end.
linked_posts(N, V, [X-Y|Ps]) :-
        X in 1..100, Y in 1..100,
        X #\= Y + 3,
        length(Junk, 20), Junk = [_|_],
        (   N mod 2 =:= 0 -> V = even(N, X-Y, W) ; V = odd(N, X-Y, W) ),
        N1 is N - 1,
        linked_posts(N1, W, Ps).

summary(end, []).
summary(V, [K-N-S-D|Ss]) :-
        V =.. [K, N, X-Y, W],
        fd_size(X, SX), fd_size(Y, SY), S is SX + SY,
        fd_degree(X, DX), fd_degree(Y, DY), D is DX + DY,
        summary(W, Ss).

% Mutables updated at every level of a deep search, read back after
% backtracking: each level's values must come back whatever collections
% ran above it.
mutable_search(Depth, Trace) :-
        length(Ms, 20),
        make_mutables(Ms),
        levels(1, Depth, Ms, Trace).
make_mutables([]).
make_mutables([M|Ms]) :- create_mutable(v(0, []), M), make_mutables(Ms).
levels(D, Depth, Ms, []) :- D > Depth, !, read_all(Ms, _).
levels(D, Depth, Ms, [D-Vs|T]) :-
        read_all(Ms, Vs),
        choice(Choice),
        update_all(Ms, D, Choice),
        D1 is D + 1,
        once(levels(D1, Depth, Ms, T0)),
        (   Choice == a, D mod 7 =:= 0 -> fail ; T = T0 ).
choice(a).
choice(b).

read_all([], []).
read_all([M|Ms], [V|Vs]) :- get_mutable(V, M), read_all(Ms, Vs).
update_all([], _, _).
update_all([M|Ms], D, C) :-
        get_mutable(v(_, Old), M),
        length(Junk, 30),
        update_mutable(v(D-C, [D|Old]), M),
        Junk = [_|_],
        update_all(Ms, D, C).

% Each step narrows a later domain behind a choicepoint that once/1 cuts
% at once: the entries made behind it fall into the step's own segment
% beside older entries of the same domains, and tidying drops some of
% them (holes too few to squeeze out stay in place, the chains linked
% past them); backtracking over every solution must restore every domain.
narrow_behind_cuts(N, L) :-
        length(L, N), domain(L, 1, N), all_distinct(L),
        steps(L).
steps([]).
steps([X|Xs]) :-
        indomain(X),
        once(( one_of(Xs, Y), fd_size(Y, S), S > 2, Y #\= 1 ; true )),
        length(H, 3000), H = [X|_],
        steps(Xs).
one_of([X|_], X).
one_of([_|Xs], X) :- one_of(Xs, X).

test(alldistinct_first_solution_under_collections) :-
        same_with_and_without(L, first_alldistinct(150, L), [L1]),
        ascending(L1, 1).

test(queens_all_solutions_under_collections) :-
        same_with_and_without(Qs, queens(7, Qs), Sols),
        length(Sols, 40).

% A first search whose history is dropped, then a search that backtracks
% over a choice made before its labeling.
two_searches(D-Max) :-
        (   first_alldistinct(60, _), fail
        ;   length(L, 60), domain(L, 1, 60), all_distinct(L),
            nth1(30, L, X),
            ( X #> 40 ; X #< 20 ),
            once(labeling([], L)),
            nth1(30, L, D), fd_max(X, Max)
        ).

test(domains_come_back_after_backtracking_over_collections) :-
        same_with_and_without(A, two_searches(A), [41-41, 19-19]).

test(deterministic_cuts_keep_bindings_of_older_variables) :-
        same_with_and_without(S, linked_posts(3000, S), [S1]),
        length(S1, 3000),
        S1 = [even-3000-200-2|_],
        append(_, [odd-1-200-2], S1).

% Six variables (360 solutions); five (72) in a torture run, where the
% collections at every few calls over 360 solutions took half a minute.
test(domains_come_back_after_cuts_over_a_tidied_trail) :-
        (   environ('TRELIX_GC_TORTURE', _) -> N-K = 5-72 ; N-K = 6-360 ),
        same_with_and_without(L, narrow_behind_cuts(N, L), Sols),
        length(Sols, K).

test(mutables_restored_in_deep_search_under_collections) :-
        same_with_and_without(T, once(mutable_search(40, T)), [T1]),
        length(T1, 40).
