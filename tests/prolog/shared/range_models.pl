% The range-models oracle's check, shared by the files
% tools/gen_range_models.py writes (each includes it; its own instances
% are rm/9 facts).

% Indexicals over sets, whose images may pass the range.
rm_shift(X, Y, C) +: Y in dom(X) + C, X in dom(Y) - C.
rm_negated(X, Y, C) +: Y in C - dom(X), X in C - dom(Y).
rm_apart(X, Y, C) +: X in \{Y + C}, Y in \{X - C}.
rm_sum(X, Y, Z) +: Z in dom(X) + dom(Y), X in dom(Z) - dom(Y), Y in dom(Z) - dom(X).

% rm_check(+Id, -Bad): the postings and labelings of instance Id whose
% answers are not the expected ones: bad(Where, What).  An instance,
% rm(Id, Vs-Doms-Free/Defined, GoalsA, OpenB, FiniteB, Labelings, Opt,
% Solutions, Overflow), gives the model's solutions (its parts worked out
% exactly, the variables it defines within the range) and whether some
% assignment of the domains makes a part pass the range (Overflow is
% may_overflow, else exact).  Each posting must answer the solutions
% (every labeling, the domains after posting holding them, an optimum
% over them), or representation_error(max_fd_integer) where Overflow is
% may_overflow; the constraints posted first may raise it before any
% domain is given, or before the last is (a part of an unbounded
% variable passes the range).
% A model without solutions may raise it too: propagation that leaves a
% variable no value within the range is the overflow (in the default
% overflow mode).
% Documented faults are given apart (rm_check/3's third argument): the
% overflow of ac_linear/3, whose walk holds partial sums within the
% range; and a time limit that one posting order reaches where the other
% ends (propagators creeping towards the end of the range a unit a round
% on a variable still open: every one with the constraints first, a
% defined one with the domains first).
rm_check(Id, Bad) :- rm_check(Id, Bad, _).

rm_check(Id, Bad, Known) :-
        rm(Id, Vs-Doms-Order, GoalsA, OpenB, FiniteB, Labs, Opt, Sols, Overflow0),
        (   Sols == [] -> Overflow = may_overflow ; Overflow = Overflow0 ),
        findall(B, rm_posting(Vs-Doms-Order, GoalsA, OpenB, FiniteB, Labs, Opt, Sols, Overflow, B), All),
        rm_split(All, All, Bad, Known).

rm_split([], _, [], []).
rm_split([B|Bs], All, Bad, Known) :-
        (   rm_known(B, All) -> Known = [B|Ks], rm_split(Bs, All, Bad, Ks)
        ;   Bad = [B|Bad1], rm_split(Bs, All, Bad1, Known)
        ).

rm_known(bad(_, error(error(representation_error(max_fd_integer), ac_linear(_, _, _)))), _).
rm_known(bad(Post, time_out), All) :-
        rm_other(Post, Other),
        \+ rm_member(bad(Other, time_out), All).

rm_other(domains_first, constraints_first).
rm_other(constraints_first, domains_first).

rm_posting(Problem, GoalsA, OpenB, FiniteB, Labs, Opt, Sols, Overflow, bad(Post, What)) :-
        (   Post = domains_first ; Post = constraints_first ),
        copy_term(Problem-GoalsA-OpenB-FiniteB, (Vs-Doms-Order)-GA-OB-FB),
        (   Post == domains_first -> Setup = (rm_domains(Vs, Doms), GA)
        ;   Setup = (rm_unbounded(OB), rm_domains_after(Vs, Doms), FB)
        ),
        rm_outcome(Setup, Vs, Order, Labs, Opt, Sols, Overflow, What).

rm_domains([], []).
rm_domains([V|Vs], [D|Ds]) :- V in D, rm_domains(Vs, Ds).

% rm_domains_after(+Vs, +Doms): the domains given after the constraints;
% an overflow raised before the last is given (a variable still
% unbounded then) is accepted, as rm_unbounded/1's.
rm_domains_after([], []).
rm_domains_after([V], [D]) :- !, V in D.
rm_domains_after([V|Vs], [D|Ds]) :-
        rm_unbounded(V in D),
        rm_domains_after(Vs, Ds).

% rm_unbounded(+Goals): Goals posted on variables without domains; the
% overflow they raise (a part may pass the range then) is accepted.
rm_unbounded(Goals) :-
        catch(Goals, error(representation_error(max_fd_integer), _), throw(rm_unbounded_overflow)).

rm_outcome(Setup, Vs, Order, Labs, Opt, Sols, Overflow, What) :-
        catch(time_out(findall(R, rm_run(Setup, Vs, Order, Labs, Opt, R), Rs), 4000, T), E, true),
        (   nonvar(E) -> rm_error(E, Overflow, What)
        ;   T \== success -> What = time_out
        ;   Rs == [] -> Sols \== [], What = failed_at_posting
        ;   rm_member(R, Rs), rm_wrong(R, Sols, Overflow, What)
        ).

% rm_error(+E, +Overflow, -What): the error E is a disagreement What.
rm_error(rm_unbounded_overflow, _, _) :- !, fail.
rm_error(error(representation_error(max_fd_integer), _), may_overflow, _) :- !, fail.
rm_error(E, _, error(E)).

% One posting: the domains after it, then each labeling twice.
rm_run(Setup, Vs, Order, Labs, Opt, R) :-
        call(Setup),
        (   R = domains(Sets), rm_sets(Vs, Sets)
        ;   rm_member(L, Labs),
            catch(( findall(Vs, rm_label(L, Order), S1), msort(S1, M1),
                    findall(Vs, rm_label(L, Order), S2), msort(S2, M2),
                    R = labeled(L, M1, M2) ),
                  error(E0, C), R = labeling_error(L, error(E0, C)))
        ;   Opt = opt(Dir, K, L), rm_nth(K, Vs, V), T =.. [Dir, V],
            Order = Free/Defined,
            catch(( findall(Vs, ( labeling([T|L], Free), labeling([], Defined) ), S),
                    R = optimum(Dir, K, S) ),
                  error(E0, C), R = labeling_error([T|L], error(E0, C)))
        ).

% rm_label(+Options, +Free/Defined): the variables given domains labeled
% with Options; those they define must be fixed then (but for a
% disagreement, labeled).
rm_label(L, Free/Defined) :- labeling(L, Free), labeling([], Defined).

rm_sets([], []).
rm_sets([V|Vs], [S|Ss]) :- ( integer(V) -> S = [[V|V]] ; fd_set(V, S) ), rm_sets(Vs, Ss).

% rm_wrong(+R, +Sols, +Overflow, -What): R disagrees.
rm_wrong(domains(Sets), Sols, _, What) :-
        (   rm_member(S, Sets), \+ is_fdset(S) -> What = malformed_set(Sets)
        ;   rm_member(Sol, Sols), \+ rm_within(Sol, Sets) -> What = solution_pruned(Sol, Sets)
        ;   Sols \== [], rm_member(S, Sets), rm_open(S) -> What = open_domain(Sets)
        ).
rm_wrong(labeling_error(L, E), _, Overflow, labeling_error(L, E)) :-
        rm_error(E, Overflow, _).
rm_wrong(labeled(L, M1, M2), Sols, _, What) :-
        (   M1 \== M2 -> What = second_search(L, M1, M2)
        ;   M1 == Sols -> fail
        ;   What = labeling(L, M1)
        ).
rm_wrong(optimum(Dir, K, S), Sols, _, What) :-
        (   S == [], Sols == [] -> fail
        ;   S = [Sol], rm_memberchk(Sol, Sols),
            rm_best(Dir, K, Sols, Best), rm_nth(K, Sol, Best) -> fail
        ;   What = optimum(Dir, K, S)
        ).

rm_within([], []).
rm_within([V|Vs], [S|Ss]) :- fdset_member(V, S), rm_within(Vs, Ss).

rm_open(S) :- ( fdset_min(S, inf) ; fdset_max(S, sup) ), !.

rm_best(Dir, K, Sols, Best) :-
        findall(V, ( rm_member(S, Sols), rm_nth(K, S, V) ), Vals),
        msort(Vals, Sorted),
        (   Dir == minimize -> Sorted = [Best|_] ; rm_last(Sorted, Best) ).

rm_member(X, [X|_]).
rm_member(X, [_|T]) :- rm_member(X, T).

rm_memberchk(X, L) :- rm_member(Y, L), Y == X, !.

rm_nth(1, [X|_], X) :- !.
rm_nth(K, [_|T], X) :- K1 is K - 1, rm_nth(K1, T, X).

rm_last([X], X) :- !.
rm_last([_|T], X) :- rm_last(T, X).
