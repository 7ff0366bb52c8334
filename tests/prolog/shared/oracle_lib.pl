% The oracle checks of the native global constraints, included by the test
% files that tools/gen_global_oracle.py writes (oracle_*.pl).  Such a file
% gives oracle_variant(Group, v(Label, Xs, Data, Goal, Class, Opts)) and
% oracle_instance(Id, Group, Data, Doms, Sols, Post, Seqs); their meaning
% is in the generator's documentation.  For an instance and each variant of
% a group:
%   - posting on fresh variables with the instance's domains, then each
%     narrowing sequence, step by step, undone before the next: every state
%     is sound (every value of a solution the narrowings left is still in
%     its domain; failure only when no solution is left), within the
%     expected domains of the variant's class (exactly, where the class
%     promises it) and, with entail, pairwise disjoint once the solver
%     reports an entailment (with entail_box, every point of the domains'
%     box a solution then); with seqlab, labeling at the end of each
%     sequence finds exactly the solutions left;
%   - each labeling of Opts finds exactly the solutions, each once; a
%     labeling lab(Options, Reversed, Part) labels only the variables that
%     call(Part, Data, Xs, Ys) picks, and must leave the rest fixed.
% A difference is written to user_error with the instance, the variant, the
% state, and the expected and actual domains.

% oracle_run(+Id, +Group): every variant of Group passes on instance Id.
oracle_run(Id, Group) :-
        oracle_instance(Id, _, Data, Doms, Sols, Post, Seqs0),
        oracle_sequences_of(Seqs0, Id, Seqs),
        findall(V, oracle_variant(Group, V), Vs),
        Vs \== [],
        oracle_variants(Vs, inst(Id, Data, Doms, Sols, Post, Seqs), true, Ok),
        Ok == true.

% oracle_sequences_of(+Seqs0, +Id, -Seqs): the narrowing sequences of
% instance Id; apart: in the facts oracle_sequence(Id, Seq), in order.
oracle_sequences_of(Seqs0, Id, Seqs) :-
        (   Seqs0 == apart -> findall(Seq, oracle_sequence(Id, Seq), Seqs) ; Seqs = Seqs0 ).

% oracle_rejected(+Id, +Group): some check of Group fails on instance Id
% (whose expectations are wrong on purpose); nothing is written.
oracle_rejected(Id, Group) :-
        bb_put(oracle_quiet, true),
        (   oracle_run(Id, Group) -> Passed = true ; Passed = false ),
        bb_put(oracle_quiet, false),
        Passed == false.

oracle_variants([], _, Ok, Ok).
oracle_variants([V|Vs], I, Ok0, Ok) :-
        (   oracle_variant_ok(V, I) -> Ok1 = Ok0 ; Ok1 = false ),
        oracle_variants(Vs, I, Ok1, Ok).

% The states, then every labeling; each check runs (and reports) even when
% an earlier one failed.  An exception ends the variant.
oracle_variant_ok(V, I) :-
        V = v(_, _, _, _, _, Opts),
        oracle_option(labelings(Labs), Opts, []),
        catch(( oracle_check(oracle_states(V, I), true, Ok0),
                oracle_labelings(Labs, V, I, Ok0, Ok) ),
              E,
              ( oracle_say(V, I, 'raised ~q', [E]), Ok = false )),
        Ok == true.

oracle_labelings([], _, _, Ok, Ok).
oracle_labelings([L|Ls], V, I, Ok0, Ok) :-
        oracle_check(oracle_labeling(L, V, I), Ok0, Ok1),
        oracle_labelings(Ls, V, I, Ok1, Ok).

oracle_check(Goal, Ok0, Ok) :-
        (   \+ \+ call(Goal) -> Ok = Ok0 ; Ok = false ).

% ---- States ----

oracle_states(V, I) :-
        V = v(_, Xs, Data, Goal, _, _),
        I = inst(_, Data, Doms, Sols, Post, Seqs),
        oracle_fresh(Doms, Xs),
        oracle_entailments(_),
        (   call(Goal) -> Out = ok ; Out = failed ),
        oracle_state(Out, V, I, posting, Post, Sols, Xs),
        (   Out == ok -> oracle_sequences(Seqs, 1, V, I, Sols, Xs) ; true ).

oracle_sequences([], _, _, _, _, _).
oracle_sequences([Seq|Seqs], K, V, I, Sols, Xs) :-
        \+ \+ oracle_steps(Seq, K, 1, V, I, Sols, Xs),
        K1 is K + 1,
        oracle_sequences(Seqs, K1, V, I, Sols, Xs).

oracle_steps([], K, _, V, I, Sols, Xs) :-
        V = v(_, _, _, _, _, Opts),
        (   oracle_memberchk(seqlab, Opts) ->
            findall(Xs, labeling([leftmost, up], Xs), Found0),
            msort(Found0, Found),
            oracle_same_solutions(Found, Sols, V, I, end_of(K), labeling([leftmost, up]))
        ;   true
        ).
oracle_steps([step(N, Set, St)|Steps], K, J, V, I, Sols0, Xs) :-
        oracle_nth(N, Xs, X),
        oracle_keep(Sols0, N, Set, Sols),
        oracle_entailments(_),
        (   X in_set Set -> Out = ok ; Out = failed ),
        oracle_state(Out, V, I, step(K, J, N, Set), St, Sols, Xs),
        (   Out == ok ->
            J1 is J + 1,
            oracle_steps(Steps, K, J1, V, I, Sols, Xs)
        ;   true
        ).

% oracle_state(+Out, +V, +I, +Where, +Expectations, +Sols, +Xs): the state
% reached (Out: ok or failed) meets the expectations of V's class, and is
% sound with respect to Sols, the solutions left.
oracle_state(Out, V, I, Where, st(Vecs, Refs), Sols, Xs) :-
        V = v(_, _, _, _, Class, Opts),
        (   oracle_member(Classes-E, Refs), oracle_memberchk(Class, Classes) -> true
        ;   oracle_say(V, I, Where, 'no expectation for class ~q', [Class]), fail
        ),
        (   Out == failed ->
            (   Sols == [] -> true
            ;   oracle_first(Sols, 3, Some),
                oracle_say(V, I, Where, 'failed, but solutions are left: ~w', [Some]), fail
            ),
            (   E == fail -> true
            ;   E = w(_, none) -> true
            ;   oracle_expected(E, Vecs, Text),
                oracle_say(V, I, Where, 'failed, expected ~w', [Text]), fail
            )
        ;   oracle_domains(Xs, Act),
            oracle_entailments(Ent),
            oracle_show(Act, ActText),
            (   E == fail ->
                oracle_say(V, I, Where, 'succeeded with ~w, expected failure', [ActText]), fail
            ;   true
            ),
            (   oracle_unsound(Sols, Act, Sol) ->
                oracle_say(V, I, Where, 'pruned a value of the solution ~w: ~w', [Sol, ActText]), fail
            ;   true
            ),
            E = w(U, L),
            (   oracle_within(U, L, Vecs, Act) -> true
            ;   oracle_expected(E, Vecs, Text),
                oracle_say(V, I, Where, 'expected ~w, got ~w', [Text, ActText]), fail
            ),
            (   oracle_memberchk(entail, Opts), Ent > 0, \+ oracle_disjoint(Act) ->
                oracle_say(V, I, Where, 'reported entailed with ~w', [ActText]), fail
            ;   true
            ),
            (   oracle_memberchk(entail_box, Opts), Ent > 0, oracle_box_point(Act, Pt),
                \+ oracle_memberchk(Pt, Sols) ->
                oracle_say(V, I, Where, 'reported entailed with ~w, which holds the non-solution ~w',
                           [ActText, Pt]),
                fail
            ;   true
            )
        ).

% oracle_box_point(+Sets, -Point): a point of the box of the FD sets Sets,
% on backtracking every one in ascending order.  Looking for a non-solution
% among them stops at the first one, so at most |Sols| + 1 points are
% visited however large the box.
oracle_box_point([], []).
oracle_box_point([S|Ss], [X|Xs]) :-
        fdset_to_list(S, L),
        oracle_member(X, L),
        oracle_box_point(Ss, Xs).

oracle_within(U, L, Vecs, Act) :-
        (   L == none -> true ; oracle_vector(L, Vecs, Low), oracle_subsets(Low, Act) ),
        (   U == any -> true ; oracle_vector(U, Vecs, Up), oracle_subsets(Act, Up) ).

% oracle_vector(+K, +Vecs, -Sets): the K-th vector of Vecs as FD sets.
oracle_vector(K, Vecs, Sets) :-
        oracle_nth(K, Vecs, Vec),
        oracle_sets(Vec, Sets).

oracle_expected(fail, _, failure).
oracle_expected(w(U, L), Vecs, Text) :-
        (   U == L -> oracle_bound(U, Vecs, T), Text = exactly(T)
        ;   oracle_bound(U, Vecs, UT), oracle_bound(L, Vecs, LT), Text = within(UT)/containing(LT)
        ).

oracle_bound(K, Vecs, T) :-
        (   integer(K) -> oracle_vector(K, Vecs, D), oracle_show(D, T) ; T = K ).

% oracle_unsound(+Sols, +Doms, -Sol): Sol, a solution, has a value
% outside its domain.
oracle_unsound(Sols, Doms, Sol) :-
        oracle_member(Sol, Sols),
        \+ oracle_values_in(Sol, Doms), !.

oracle_values_in([], []).
oracle_values_in([X|Xs], [S|Ss]) :- fdset_member(X, S), oracle_values_in(Xs, Ss).

oracle_subsets([], []).
oracle_subsets([A|As], [B|Bs]) :- fdset_subset(A, B), oracle_subsets(As, Bs).

oracle_disjoint([]).
oracle_disjoint([S|Ss]) :- oracle_disjoint_from(Ss, S), oracle_disjoint(Ss).

oracle_disjoint_from([], _).
oracle_disjoint_from([T|Ts], S) :- fdset_disjoint(S, T), oracle_disjoint_from(Ts, S).

% ---- Labeling ----

oracle_labeling(lab(Options, Reversed), V, I) :-
        V = v(_, Xs, Data, Goal, _, _),
        I = inst(_, Data, Doms, Sols, _, _),
        findall(Xs,
                ( oracle_fresh(Doms, Xs), call(Goal),
                  ( Reversed == true -> oracle_reverse(Xs, [], Ys) ; Ys = Xs ),
                  labeling(Options, Ys) ),
                Found0),
        msort(Found0, Found),
        (   Reversed == true -> Lab = labeling(Options, reversed) ; Lab = labeling(Options) ),
        oracle_same_solutions(Found, Sols, V, I, posting, Lab).
oracle_labeling(lab(Options, Reversed, Part), V, I) :-
        V = v(_, Xs, Data, Goal, _, _),
        I = inst(_, Data, Doms, Sols, _, _),
        findall(R,
                ( oracle_fresh(Doms, Xs), call(Goal),
                  call(Part, Data, Xs, Ys0),
                  ( Reversed == true -> oracle_reverse(Ys0, [], Ys) ; Ys = Ys0 ),
                  labeling(Options, Ys),
                  (   ground(Xs) -> R = Xs
                  ;   oracle_domains(Xs, Ds), oracle_show(Ds, T), R = unfixed(T)
                  ) ),
                Found0),
        (   Reversed == true -> Lab = labeling(Options, Part, reversed) ; Lab = labeling(Options, Part) ),
        (   oracle_member(unfixed(T), Found0) ->
            oracle_say(V, I, posting, '~q left the domains ~w', [Lab, T]), fail
        ;   msort(Found0, Found),
            oracle_same_solutions(Found, Sols, V, I, posting, Lab)
        ).

oracle_same_solutions(Found, Sols, V, I, Where, Lab) :-
        (   Found == Sols -> true
        ;   length(Found, NF), length(Sols, NS),
            oracle_minus(Sols, Found, Missing0), oracle_first(Missing0, 3, Missing),
            oracle_minus(Found, Sols, Extra0), oracle_first(Extra0, 3, Extra),
            oracle_say(V, I, Where, '~q found ~d solutions, expected ~d; missing ~w, extra ~w',
                       [Lab, NF, NS, Missing, Extra]),
            fail
        ).

% ---- Reports ----

oracle_say(V, I, Fmt, Args) :-
        oracle_say(V, I, posting, Fmt, Args).
oracle_say(v(Label, _, _, _, Class, _), inst(Id, _, Doms, _, _, _), Where, Fmt, Args) :-
        (   catch(bb_get(oracle_quiet, Q), _, fail), Q == true -> true
        ;   oracle_sets(Doms, Sets),
            oracle_show(Sets, DomsText),
            format(user_error, "oracle #~w ~q (~w) ", [Id, Label, Class]),
            oracle_where(Where),
            format(user_error, ": ", []),
            format(user_error, Fmt, Args),
            format(user_error, "~n    instance domains ~w~n", [DomsText])
        ).

oracle_where(posting) :- format(user_error, "after posting", []).
oracle_where(end_of(K)) :- format(user_error, "at the end of sequence ~d", [K]).
oracle_where(step(K, J, N, Set)) :-
        fdset_to_range(Set, R),
        format(user_error, "after step ~d of sequence ~d (X~d in ~w)", [J, K, N, R]).

% oracle_show(+Sets, -Ranges): FD sets as range expressions.
oracle_show([], []).
oracle_show([S|Ss], [R|Rs]) :- fdset_to_range(S, R), oracle_show(Ss, Rs).

% ---- Small helpers ----

% oracle_fresh(+Doms, -Xs): Xs new variables with the domains Doms (lists
% of values).
oracle_fresh([], []).
oracle_fresh([D|Ds], [X|Xs]) :-
        list_to_fdset(D, S),
        X in_set S,
        oracle_fresh(Ds, Xs).

oracle_sets([], []).
oracle_sets([D|Ds], [S|Ss]) :- list_to_fdset(D, S), oracle_sets(Ds, Ss).

oracle_domains([], []).
oracle_domains([X|Xs], [S|Ss]) :-
        (   integer(X) -> S = [[X|X]] ; fd_set(X, S) ),
        oracle_domains(Xs, Ss).

% oracle_entailments(-N): the entailments since the last call.
oracle_entailments(N) :- fd_statistics(entailments, N).

% oracle_keep(+Sols0, +N, +Set, -Sols): the solutions whose N-th value is
% in Set.
oracle_keep([], _, _, []).
oracle_keep([S|Ss], N, Set, Keep) :-
        oracle_nth(N, S, V),
        (   fdset_member(V, Set) -> Keep = [S|Keep1] ; Keep = Keep1 ),
        oracle_keep(Ss, N, Set, Keep1).

oracle_nth(1, [X|_], X) :- !.
oracle_nth(N, [_|Xs], X) :- N > 1, N1 is N - 1, oracle_nth(N1, Xs, X).

oracle_memberchk(X, Xs) :- oracle_member(X, Xs), !.

oracle_member(X, [X|_]).
oracle_member(X, [_|Xs]) :- oracle_member(X, Xs).

oracle_option(O, Opts, Default) :-
        (   oracle_memberchk(O, Opts) -> true ; O =.. [_, Default] ).

oracle_reverse([], Ys, Ys).
oracle_reverse([X|Xs], Ys0, Ys) :- oracle_reverse(Xs, [X|Ys0], Ys).

oracle_first(Xs, N, Ys) :-
        (   N =:= 0 -> Ys = []
        ;   Xs = [] -> Ys = []
        ;   Xs = [X|Xs1], Ys = [X|Ys1], N1 is N - 1, oracle_first(Xs1, N1, Ys1)
        ).

oracle_minus([], _, []).
oracle_minus([X|Xs], Ys, Zs) :-
        (   oracle_memberchk(X, Ys) -> Zs = Zs1 ; Zs = [X|Zs1] ),
        oracle_minus(Xs, Ys, Zs1).
