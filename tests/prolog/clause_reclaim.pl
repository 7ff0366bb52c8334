% Erased clauses give their memory back, and not before every call that
% can still read them is done.
%
% Emptying a large predicate (retract/1 in a failure-driven loop, the same
% loop under a call that is then cut, retractall/1, abolish/1, erase/1 of
% references collected first), emptying a large record key and churning a
% blackboard value all bring the memory in use back to where it was, and the
% dead-clause statistics count the reclamations.  A smaller round runs
% first, so that what it makes for good does not count.
%
% Clauses erased while a call still enumerates them stay readable until
% that call is done, whatever reclaims meanwhile: retract/1, clause/2 and
% recorded/3 enumerations read every clause of their view after all of
% them are erased and after collections and reclamations in between, and
% the last clause of a call, erased meanwhile, survives the reclamation
% that the call's end runs until it is copied.  The gc_torture run collects at
% predicate entries (each collection may reclaim); the sanitizer build
% runs this file with every block on the system allocator, so that a read
% of a freed clause is caught.

:- dynamic((f/1, p/1, q/1, big/1)).

% 5 * 10^4 clauses keep a round quick under the emulator and the
% sanitizers; they take some five megabytes, far above the slack allowed.
clauses(50000).
slack(300000).

% Memory in use less the stacks' blocks (the 30th bucket), which grow
% with the heap that filling and emptying take and keep their size.
used(M) :-
        statistics(memory_used, T),
        statistics(memory_buckets, B), arg(30, B, S),
        M is T - S.

count(L, H, L) :- L =< H.
count(L, H, X) :- L < H, L1 is L + 1, count(L1, H, X).

fill(_, 0) :- !.
fill(How, N) :- add(How, N), N1 is N - 1, fill(How, N1).

add(records, N) :- !, recordz(reclaim_key, N, _).
add(_, N) :- assertz(f(N)).

% empty(How): every clause (or record) that fill/2 made goes.
empty(retract_loop) :- ( retract(f(_)), fail ; true ).
% The loop runs under a call of f/1 that is then cut: the clauses are
% queued while it is open and go at the collection after it is gone.
empty(under_a_cut_call) :- once((f(_), empty(retract_loop))), garbage_collect.
empty(retractall) :- retractall(f(_)).
empty(abolish) :- abolish(f/1).
empty(erase_references) :-
        findall(R, clause(f(_), true, R), Rs),
        erase_all(Rs).
empty(records) :- ( recorded(reclaim_key, _, R), erase(R), fail ; true ).

erase_all([]).
erase_all([R|Rs]) :- erase(R), erase_all(Rs).

% round(How, N, Grown, Left): fill with N and empty once; the bytes the
% clauses took and those left in use after emptying.
round(How, N, Grown, Left) :-
        used(M0),
        fill(How, N),
        used(M1),
        empty(How),
        used(M2),
        Grown is M1 - M0, Left is M2 - M0.

gives_back(How) :-
        clauses(N), N0 is N // 10,
        round(How, N0, _, _),
        statistics(dcgc_count, C0),
        round(How, N, Grown, Left),
        statistics(dcgc_count, C1),
        Grown > 20 * N,
        slack(S),
        (   Left < S -> true
        ;   print(How-left(Left)), nl, fail
        ),
        % These erase with no enumeration open, so they may free each
        % clause at once and queue none.
        (   may_free_at_once(How) -> true
        ;   C1 > C0
        ).

may_free_at_once(retractall).
may_free_at_once(erase_references).
may_free_at_once(abolish).

test(retract_loop_gives_the_memory_back) :- gives_back(retract_loop).
test(retract_loop_under_a_cut_call_gives_it_back_at_collection) :- gives_back(under_a_cut_call).
test(retractall_gives_the_memory_back) :- gives_back(retractall).
test(abolish_gives_the_memory_back) :- gives_back(abolish).
test(erasing_references_gives_the_memory_back) :- gives_back(erase_references).
test(erasing_records_gives_the_memory_back) :- gives_back(records).

% A blackboard value replaced again and again leaves one stored copy.
churn(0) :- !.
churn(N) :- bb_put(reclaim_bb, value(N, [N, N, N])), N1 is N - 1, churn(N1).

test(a_churning_blackboard_value_stays_one_copy) :-
        churn(1000), used(M0),
        churn(20000), used(M1),
        M1 - M0 < 1024.

% ---- Erased clauses an open call still reaches ----

set_p(N) :- retractall(p(_)), fill_p(1, N).
fill_p(I, N) :- I > N, !.
fill_p(I, N) :- assertz(p(I)), I1 is I + 1, fill_p(I1, N).

% Everything reclaims that can in the middle of an enumeration: a
% collection (with the full reclamation), a trim, a call of a dynamic
% predicate (the calls' reclamation) and one that ends (the end of an
% enumeration).
reclaim_all :-
        garbage_collect, prolog:'$trimcore'(0),
        ( q(_), fail ; true ), once(( q(_) ; true )).

expect(a_running_call_sees_every_clause_after_all_are_retracted, L,
       ( set_p(5),
         findall(X, (p(X), (X =:= 1 -> ( retract(p(_)), fail ; true ) ; true), reclaim_all), L1),
         findall(Y, p(Y), L2), L = L1 / L2 ),
       [[1, 2, 3, 4, 5] / []]).
expect(clause_enumeration_survives_retracting_each_clause, L,
       ( set_p(5),
         findall(X-B, (clause(p(X), B), retract(p(X)), reclaim_all), L1),
         findall(Y, p(Y), L2), L = L1 / L2 ),
       [[1-true, 2-true, 3-true, 4-true, 5-true] / []]).
% retract/1 itself is the enumeration: its later solutions come from
% clauses that another retraction erased meanwhile, and only the clauses
% it erases itself count as its solutions.
expect(retract_enumeration_survives_a_retractall_inside, L,
       ( set_p(5), assertz(q(0)),
         findall(X, (retract(p(X)), (X =:= 2 -> retractall(p(_)), retractall(q(_)) ; true), reclaim_all), L1),
         findall(Y, p(Y), L2), L = L1 / L2 ),
       [[1, 2, 3, 4, 5] / []]).
expect(recorded_enumeration_survives_erasing_every_record, L,
       ( ( count(1, 5, I), recordz(reclaim_view, I, _), fail ; true ),
         findall(T, ( recorded(reclaim_view, T, _),
                      ( T =:= 1 -> ( recorded(reclaim_view, _, R), erase(R), fail ; true ) ; true ),
                      reclaim_all ), L1),
         findall(U, recorded(reclaim_view, U, _), L2), L = L1 / L2 ),
       [[1, 2, 3, 4, 5] / []]).
% Nested enumerations of the same predicate: the inner ones end (and may
% reclaim) while the outer one still needs the erased clauses.
expect(inner_calls_that_end_do_not_free_what_an_outer_call_needs, L,
       ( set_p(4),
         findall(X-N, ( p(X), (X =:= 1 -> retractall(p(_)), assertz(p(9)) ; true),
                        findall(Y, p(Y), Ys), length(Ys, N), reclaim_all ), L) ),
       [[1-1, 2-1, 3-1, 4-1]]).

% The last clause of a call, erased while the call was open, is handed out
% by its last redo, which also reclaims (no other enumeration is open) and
% frees every other queued clause: that one must survive until the
% emulator has copied it.  Its image is large, so that the copy grows the
% heap, and the copy must be whole.
long_list(0, []) :- !.
long_list(N, [N|T]) :- N1 is N - 1, long_list(N1, T).

test(the_last_clause_of_a_call_survives_its_copy) :-
        retractall(big(_)),
        Len = 100000,
        \+ \+ ( long_list(Len, L), assertz(big(L)) ),
        asserta(big(small)), asserta(big(gone)),
        findall(N, ( big(X),
                     (   X == gone -> retract(big(small)), retract(big([_|_])), N = 0
                     ;   X == small -> N = 1
                     ;   length(X, N), X = [Len|_]
                     ) ), Ns),
        Ns == [0, 1, Len],
        findall(Y, big(Y), [gone]).
