% dif/2, when/2 and '$mgu_variables'/3 on lists of thousands of
% variables.  dif(A, B) on two lists of N fresh variables waits on all 2N
% of them: '$disjunctive_geler'/2 makes the heap room for that many
% suspensions first, and a room counted short lets it write past the heap
% into the local stack.  Whether that happens depends on the room left when
% it runs, so besides the plain lengths the room sweeps below leave every
% room (in steps of a quarter word per element) from well above what the
% goal needs down to nothing.
%
% Each length is checked both ways: the lists bound equal (dif fails,
% when's goal runs) and different (dif holds, when's goal runs).
%
% TRELIX_LONG_LISTS in the environment asks for every length up to a
% bound (`make long-lists`: 5,000); else a sample runs.

:- use_module(library(system)).

% ---- One length, each built-in, both ways ----

% Binds two lists of fresh variables equal in one unification, which
% wakes the waiting goal once.
equal(A, B) :- A = B.

% Binds them different: the last elements to 1 and 2, then the others
% pairwise equal in one unification.
different(A, B) :-
        append(A0, [1], A), append(B0, [2], B),
        A0 = B0.

lists(N, A, B) :- length(A, N), length(B, N).

% '$mgu_variables'/3 reads the trail above the newest choicepoint: it is
% called as the first goal of the first of two clauses, as dif/2 does.
mgu(X, Y, Vars) :- prolog:'$mgu_variables'(X, Y, Vars), !.
mgu(_, _, none).

dif_equal(A, B) :- \+ ( dif(A, B), equal(A, B) ).
dif_different(A, B) :- \+ \+ ( dif(A, B), different(A, B) ).
when_equal(A, B) :- \+ \+ ( when(?=(A, B), G = ran), var(G), equal(A, B), G == ran ).
when_different(A, B) :- \+ \+ ( when(?=(A, B), G = ran), var(G), different(A, B), G == ran ).
% Every variable of both lists once, and none of them bound afterwards.
mgu_lists(A, B) :-
        \+ \+ ( mgu(A, B, Vs),
                length(A, N), length(Vs, M), M =:= 2 * N,
                sort(Vs, S), length(S, M),
                term_variables(A-B, Vs0), sort(Vs0, S) ).

check(dif_equal).
check(dif_different).
check(when_equal).
check(when_different).
check(mgu_lists).

% length_ok(N): every check passes on lists of N; reports each that fails.
length_ok(N) :-
        lists(N, A0, B0),
        \+ ( check(C),
             \+ ( copy_term(A0-B0, A-B), call(C, A, B) ),
             format(user_error, "~w on lists of ~w failed~n", [C, N]) ).

% ---- Room sweeps ----

% room_sweep(N, C): round K gives the heap back (trimcore), grows it again
% by the same list of Big elements and gives that list up, so that every
% round starts with the same room; it then holds K * Step live words
% before check C runs on fresh lists of N.  The rounds put the room left
% at every place from some 24 words per element down to nothing, Step
% words apart, where C's suspensions take 12 words per pair.  The lists
% of codes are built by atom_codes/2 in one call: under the collector's
% torture mode a list built a predicate call per element would be
% collected over hundreds of times a round.
room_sweep(N, C) :-
        Big is 12 * N + 2000,
        Step is max(8, N // 4),
        Rounds is 2 * Big // Step,
        length(Cs, Big), codes(Cs),
        atom_codes(Text, Cs),
        \+ ( upto(0, Rounds, K),
             Words is Step * K,
             prolog:'$trimcore'(2),
             \+ \+ atom_codes(Text, _),
             \+ round(Text, Words, N, C),
             format(user_error, "~w on lists of ~w with ~w more live words failed~n", [C, N, Words]) ).

codes([]).
codes([0'a|Cs]) :- codes(Cs).

% Holds a list of Words / 2 elements (up to Big) while C runs.
round(Text, Words, N, C) :-
        lists(N, A, B),
        Half is Words // 2,
        (   sub_atom(Text, 0, Half, _, Part) -> true ; Part = Text ),
        atom_codes(Part, Filler),
        call(C, A, B),
        Filler \== [a].

sweep_ok(N) :-
        \+ ( check(C), \+ room_sweep(N, C) ).

% ---- The lengths ----

% TRELIX_LONG_LISTS=Max[,Every]: every length up to Max, a room sweep at
% every Every-th (97 when not given).
long_lists(Max, Every) :-
        environ('TRELIX_LONG_LISTS', A),
        atom_codes(A, Cs),
        (   append(C1, [0',|C2], Cs) -> number_codes(Max, C1), number_codes(Every, C2)
        ;   number_codes(Max, Cs), Every = 97
        ).

in_list(X, [X|_]).
in_list(X, [_|T]) :- in_list(X, T).

upto(I, N, I) :- I =< N.
upto(I, N, K) :- I < N, I1 is I + 1, upto(I1, N, K).

% The lengths reported to crash (980-1015, 12,000, 20,000), their
% neighbours and small ones; every length up to Max in the long tests.
test(lengths_up_to_20000_both_ways) :-
        \+ ( length_to_check(N), \+ length_ok(N) ).

length_to_check(N) :-
        (   long_lists(Max, _) -> upto(1, Max, N)
        ;   upto(1, 12, N)
        ;   upto(570, 590, N)
        ;   upto(978, 1017, N)
        ;   in_list(N, [2000, 4999, 5000])
        ).
length_to_check(N) :- in_list(N, [12000, 20000]).

% Collections over lists this long are dear under the collector's torture
% mode: its run in the default test set leaves this item out (as the
% sanitizer build's plain run does), gc_torture_full runs it.
test(lengths_up_to_100000_both_ways) :-
        \+ ( in_list(N, [50000, 100000]), \+ length_ok(N) ).

% Lengths whose suspensions (12 words a pair of variables) pass the
% heap's margin beyond its limit, nearly twice and many times over.
test(every_heap_room_both_ways) :-
        (   long_lists(Max, Every) -> findall(N, (upto(1, Max, N), N mod Every =:= 0), Ns)
        ;   Ns = [1000]
        ),
        \+ ( in_list(N, Ns), \+ sweep_ok(N) ).

% Left out as the one above (four times the sweep of 1,000).
test(every_heap_room_with_2500_both_ways) :-
        sweep_ok(2500).

% A dif/2 on long lists that bindings one pair at a time decide: the goal
% is woken at every binding and waits again on what is left, until the
% last pair decides it.
pairs_equal([], []).
pairs_equal([X|Xs], [X|Ys]) :- pairs_equal(Xs, Ys).

test(dif_decided_by_the_last_pair) :-
        lists(1000, A, B),
        dif(A, B),
        append(A0, [X], A), append(B0, [Y], B),
        pairs_equal(A0, B0),
        \+ X = Y,
        X = 1, Y = 2.
