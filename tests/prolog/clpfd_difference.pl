% The binary difference constraints X - Y Op C (X #=< Y + C, X #= Y + C,
% X #\= Y + C and the comparisons the arithmetic front end reduces to
% them), posted by post_difference/5 as native items: against the
% library's indexical definitions of the same constraints ('t=<u+c',
% 't=u+c', 't\=u+c', still installed) on twin variables, through random
% sequences of postings, prunings, bindings, unifications and
% backtracking, with domains near the ends of the small integers, where
% both must give the same domains after every step, or the same failure,
% or the same error naming the same constraint; then worked cases of the
% errors, overflows, aliasing, entailment and the statistics.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

nth(1, [X|_], X) :- !.
nth(N, [_|Xs], X) :- N1 is N - 1, nth(N1, Xs, X).

% ---- The twins ----

% post(+Twin, +Op, ?X, ?Y, +C, +Goal): X - Y Op C for Goal, by the native
% items (new) or the indexical definitions as the front end posted them
% before (old).
post(new, Op, X, Y, C, G) :- clpfd:post_difference(Op, X, Y, C, G).
post(old, =<, X, Y, C, G) :- clpfd:post_sourced('t=<u+c'(X, Y, C), G).
% (With C the least small integer, -C is none, which the indexical
% definition refused: the posting failed.  It is the linear form then.)
post(old, >=, X, Y, C, G) :-
        C1 is -C,
        (   C1 > 268435455 -> clpfd:post_linear([1, -1], [Y, X], =<, C1, G)
        ;   clpfd:post_sourced('t=<u+c'(Y, X, C1), G)
        ).
post(old, =, X, Y, C, G) :- ( C =:= 0 -> X = Y ; clpfd:post_sourced('t=u+c'(X, Y, C), G) ).
post(old, \=, X, Y, C, G) :- clpfd:post_sourced('t\\=u+c'(X, Y, C), G).

% step(+Twin, +Step, +Vars): one step on the twin's variables.
step(T, post(Op, I, J, C, K), Vs) :- nth(I, Vs, X), nth(J, Vs, Y), post(T, Op, X, Y, C, g(K)).
step(_, within(I, R), Vs) :- nth(I, Vs, X), X in R.
step(_, bind(I, V), Vs) :- nth(I, Vs, X), X = V.
step(_, unify(I, J), Vs) :- nth(I, Vs, X), nth(J, Vs, Y), X = Y.

% outcome(+Twin, +Step, +Vars, -O): true (and the step's bindings kept),
% fails, or error(Formal, Culprit).  A posting with one variable on both
% sides is skipped: the items decide it at once (as the unification of
% two variables of a constraint does), where the indexicals waited.
outcome(_, post(_, I, J, _, _), Vs, skipped) :-
        nth(I, Vs, X), nth(J, Vs, Y), var(X), X == Y, !.
outcome(T, S, Vs, O) :-
        catch(( step(T, S, Vs) -> O = true ; O = fails ), error(F, C), O = error(F, C)).

doms([], []).
doms([X|Xs], [D|Ds]) :- ( integer(X) -> D = X ; fd_set(X, D) ), doms(Xs, Ds).

% Which variables are the same (unified) in each twin.
shares(Vs, Ps) :- findall(I-J, ( nth_var(I, Vs, X), nth_var(J, Vs, Y), I < J, X == Y ), Ps).
nth_var(I, Vs, X) :- nth_var(Vs, 1, I, X).
nth_var([X|_], I, I, X) :- var(X).
nth_var([_|Xs], I0, I, X) :- I1 is I0 + 1, nth_var(Xs, I1, I, X).

state(Vs, s(Ds, Ps)) :- doms(Vs, Ds), shares(Vs, Ps).

% run(+Steps, +New, +Old, +Trace): the steps on both twins; after each,
% the same outcome and the same state; after backtracking over a step,
% the state from before it, in both.
run([], _, _, _).
run([S|Ss], New, Old, Trace) :-
        state(New, Before), state(Old, Before0),
        (   Before == Before0 -> true ; report(Trace, diverged(Before, Before0)) ),
        (   outcome(new, S, New, ON), outcome(old, S, Old, OO),
            (   ON == true, OO == true ->
                state(New, AN), state(Old, AO),
                (   AN == AO -> true ; report([S|Trace], after(AN, AO)) ),
                run(Ss, New, Old, [S|Trace])
            ;   ON = OO -> true
            ;   report([S|Trace], outcomes(ON, OO))
            ),
            fail
        ;   state(New, Back), state(Old, Back0),
            (   Back == Before, Back0 == Before -> true
            ;   report([S|Trace], backtracking(Before, Back, Back0))
            )
        ).

report(Trace, What) :-
        reverse_(Trace, [], T), writeq(T-What), nl,
        retract(reports(N)), N1 is N + 1, assertz(reports(N1)),
        fail.

reverse_([], A, A).
reverse_([X|Xs], A, R) :- reverse_(Xs, [X|A], R).

% ---- Random cases ----

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, N, V, S) :- next(S0, S), V is (S >> 8) mod N.

% Where the values of a case lie: around 0, or at either end of the small
% integers, where sums of a bound and C leave them.
region(0, 0).
region(1, 268435450).
region(2, -268435450).

% A domain of width up to 9 around Base, sometimes with a hole, sometimes
% open on one side.
random_dom(S0, Base, D, S) :-
        pick(S0, 10, A, S1), pick(S1, 10, B, S2), pick(S2, 12, K, S3), pick(S3, 10, H, S),
        Lo is Base + min(A, B) - 5, Hi0 is Base + max(A, B) - 5,
        Hi is min(Hi0, 268435455),
        (   K =:= 0 -> D = inf..Hi
        ;   K =:= 1 -> D = Lo..sup
        ;   K =< 5, Hole is Base + H - 5, Hole > Lo, Hole < Hi -> D = (Lo..Hi) /\ \ {Hole}
        ;   D = Lo..Hi
        ).

% C: small, or what carries one region onto another or past the end.
random_c(S0, C, S) :-
        pick(S0, 12, K, S1), pick(S1, 9, V, S),
        (   K =:= 0 -> C is 268435455 - V
        ;   K =:= 1 -> C is -268435456 + V
        ;   K =:= 2 -> C is 268435450 + V - 4
        ;   K =:= 3 -> C is -268435450 + V - 4
        ;   C is V - 4
        ).

random_op_(S0, Op, S) :- pick(S0, 4, K0, S), K is K0 + 1, nth(K, [=<, >=, =, \=], Op).

% Distinct I, J among the N variables.
random_pair(S0, N, I, J, S) :-
        pick(S0, N, I0, S1), pick(S1, N, J0, S),
        I is I0 + 1, J1 is (I0 + 1 + J0 mod (N - 1)) mod N, J is J1 + 1.

random_step(S0, N, Base, K, Step, S) :-
        pick(S0, 10, Kind, S1),
        (   Kind =< 3 ->
            random_op_(S1, Op, S2), random_pair(S2, N, I, J, S3), random_c(S3, C, S),
            Step = post(Op, I, J, C, K)
        ;   Kind =< 6 ->
            pick(S1, N, I0, S2), I is I0 + 1, pick(S2, 10, A, S3), pick(S3, 10, B, S),
            Lo is Base + min(A, B) - 5, Hi is Base + max(A, B) - 5,
            Step = within(I, Lo..Hi)
        ;   Kind =< 8 ->
            pick(S1, N, I0, S2), I is I0 + 1, pick(S2, 10, A, S), V is Base + A - 5,
            Step = bind(I, V)
        ;   random_pair(S1, N, I, J, S), Step = unify(I, J)
        ).

random_steps(0, _, _, _, [], S, S) :- !.
random_steps(M, N, Base, K, [St|Sts], S0, S) :-
        random_step(S0, N, Base, K, St, S1),
        M1 is M - 1, K1 is K + 1,
        random_steps(M1, N, Base, K1, Sts, S1, S).

% One case: 3 variables in random domains of a region, two postings, then
% 6 random steps.
random_case(S0, Doms, Steps, S) :-
        pick(S0, 3, R, S1), region(R, Base),
        random_dom(S1, Base, D1, S2), random_dom(S2, Base, D2, S3), random_dom(S3, Base, D3, S4),
        Doms = [D1, D2, D3],
        random_op_(S4, Op1, S5), random_pair(S5, 3, I1, J1, S6), random_c(S6, C1, S7),
        random_op_(S7, Op2, S8), random_pair(S8, 3, I2, J2, S9), random_c(S9, C2, S10),
        random_steps(6, 3, Base, 3, More, S10, S),
        Steps = [post(Op1, I1, J1, C1, 1), post(Op2, I2, J2, C2, 2)|More].

twins(Doms, New, Old) :- in_doms(Doms, New), in_doms(Doms, Old).
in_doms([], []).
in_doms([D|Ds], [X|Xs]) :- X in D, in_doms(Ds, Xs).

cases(0, _) :- !.
cases(N, S0) :-
        random_case(S0, Doms, Steps, S),
        twins(Doms, New, Old),
        (   run(Steps, New, Old, [Doms]) -> true ; true ),
        N1 is N - 1,
        cases(N1, S).

% A case that reports writes its trace and fails the test.
quiet_cases(N, Seed) :-
        new_report_count,
        cases(N, Seed),
        report_count(0).

:- dynamic reports/1.
new_report_count :- retractall(reports(_)), assertz(reports(0)).
report_count(N) :- reports(N).

test(same_as_the_indexicals_in_error_mode) :- quiet_cases(400, 7).
test(same_as_the_indexicals_in_fail_mode) :-
        clpfd:'$fd_overflow'(Old, fail, _),
        (   quiet_cases(300, 11) -> clpfd:'$fd_overflow'(_, Old, _)
        ;   clpfd:'$fd_overflow'(_, Old, _), fail
        ).

% ---- Worked cases ----

outcome_of(G, R) :-
        (   catch(( call(G) -> R0 = true ; R0 = fails ), error(E, C), R0 = error(E, C)) -> R = R0 ; R = fails ).

% The front end's constraints: the domains after posting, or the
% outcome; an overflow names the user's constraint.
expect(front_end, Name-R,
       (   mem(Name-(Vs^Setup^G), [
               ne_waits-([X, Y]^(X in 1..5, Y in 1..5)^(X #\= Y + 1)),
               ne_fixed_side-([X, Y]^(X in 1..5, Y = 3)^(X #\= Y + 1)),
               ne_removes_from_fixed-([X, Y]^(X in 1..5, Y in 1..5, X #\= Y + 1)^(Y = 2)),
               le_bounds-([X, Y]^(X in 1..10, Y in 0..5)^(X #=< Y + 2)),
               lt_bounds-([X, Y]^(X in 1..10, Y in 0..5)^(X #< Y)),
               ge_bounds-([X, Y]^(X in 1..10, Y in 0..5)^(X #>= Y + 4)),
               eq_keeps_holes-([X, Y]^(X in 1..20, Y in {1, 3, 7})^(X #= Y + 10)),
               eq_both_ways-([X, Y]^(X in {2, 5, 9}, Y in 0..6)^(X #= Y + 3)),
               eq_zero_unifies-([X, Y]^(X in 1..5, Y in 3..9)^(X #= Y)),
               le_fails-([X, Y]^(X in 5..9, Y in 0..2)^(X #=< Y + 2)),
               eq_sum_beyond-([X, Y]^(X in inf..sup, Y in 1..5)^(X #= Y + 268435455)),
               eq_sum_reaching_the_end-([X, Y]^(X in inf..sup, Y in 0..5)^(X #= Y + 268435455)),
               le_bound_below_the_integers-([X, Y]^(X in -5..5, Y in -10.. -1)^(X #=< Y - 268435456)),
               ge_bound_above_the_integers-([X, Y]^(X in 1..5, Y in inf..sup)^(Y #>= X + 268435455)),
               ne_value_beyond-([X, Y]^(X in 1..5, Y = 3)^(X #\= Y + 268435455)),
               % -C is no small integer: the indexical definition refused it
               ge_least_c-([X, Y]^(X in 0..5, Y in 0..10)^(X #>= Y - 268435456))]),
           call(Setup),
           outcome_of(G, O),
           (   O == true -> doms(Vs, R)
           ;   O = error(E, C) -> ( C = G -> R = E/user_goal ; R = E/C )
           ;   R = O
           )
       ),
       [ne_waits-[[[1|5]], [[1|5]]],
        ne_fixed_side-[[[1|3], [5|5]], 3],
        ne_removes_from_fixed-[[[1|2], [4|5]], 2],
        le_bounds-[[[1|7]], [[0|5]]],
        lt_bounds-[[[1|4]], [[2|5]]],
        ge_bounds-[[[4|10]], [[0|5]]],
        eq_keeps_holes-[[[11|11], [13|13], [17|17]], [[1|1], [3|3], [7|7]]],
        eq_both_ways-[[[5|5], [9|9]], [[2|2], [6|6]]],
        eq_zero_unifies-[[[3|5]], [[3|5]]],
        le_fails-fails,
        eq_sum_beyond-representation_error(max_fd_integer)/user_goal,
        eq_sum_reaching_the_end-[268435455, 0],   % 1..5 + 268435455 is past the range: no value
        le_bound_below_the_integers-representation_error(max_fd_integer)/user_goal,
        ge_bound_above_the_integers-representation_error(max_fd_integer)/user_goal,
        ne_value_beyond-[[[1|5]], 3],
        ge_least_c-[[[0|5]], [[0|10]]]]).

% X #= Y + C woken where a side loses several values against holes in the
% other, or both sides lose values: both sides' domains after the
% wake-up, a constraint on a side woken by its change, or the failure.
expect(eq_woken_with_holes, Name-R,
       (   mem(Name-(Vs^Setup^G), [
               one_side_loses_several-([X, Y]^(X in 1..9, Y in 0..8, X #= Y + 1)^(X in {1, 3, 5, 7, 9})),
               other_side_loses_several-([X, Y]^(X in 1..9, Y in 0..8, X #= Y + 1)^(Y in {0, 4, 5, 8})),
               both_sides_lose_several-([X, Y]^(X in 3..8, Y in 1..6, X #= Y + 2,
                                                all_different([X, Y, Z, W]))^(f(Z, W) = f(5, 4))),
               one_value_left-([X, Y]^(X in {5, 6, 7, 9}, Y in {1, 2, 3, 5}, X #= Y + 4,
                                       all_different([X, Y, Z, W]))^(f(Z, W) = f(3, 5))),
               no_value_left-([X, Y]^(X in {5, 6, 7, 9}, Y in {1, 2, 3, 5}, X #= Y + 4,
                                      all_different([X, Y, Z, W, U, V]))^(f(Z, W, U, V) = f(1, 2, 7, 9))),
               wakes_the_other_sides_constraints-([X, Y, V]^(X in 1..9, Y in 0..8, X #= Y + 1,
                                                            V #= Y + 20)^(X in {1, 3, 5, 7, 9}))]),
           call(Setup),
           outcome_of(G, O),
           (   O == true -> doms(Vs, R) ; R = O )
       ),
       [one_side_loses_several-[[[1|1], [3|3], [5|5], [7|7], [9|9]], [[0|0], [2|2], [4|4], [6|6], [8|8]]],
        other_side_loses_several-[[[1|1], [5|6], [9|9]], [[0|0], [4|5], [8|8]]],
        both_sides_lose_several-[[[3|3], [8|8]], [[1|1], [6|6]]],
        one_value_left-[6, 2],
        no_value_left-fails,
        wakes_the_other_sides_constraints-[[[1|1], [3|3], [5|5], [7|7], [9|9]], [[0|0], [2|2], [4|4], [6|6], [8|8]],
                                           [[20|20], [22|22], [24|24], [26|26], [28|28]]]]).

% An overflow found when a later pruning wakes the constraint names it too.
test(overflow_on_wake_names_the_constraint) :-
        X in inf..sup, Y in -5..5,
        G = (X #=< Y - 268435456),
        call(G),
        catch(( Y #=< -1, fail ), error(representation_error(max_fd_integer), C), true),
        C = G.

% A collection between posting and waking: the X \= Y + C item, which
% keeps no goal of its own, still prunes, and an X =< Y + C item's
% overflow still names the goal it keeps.
test(difference_items_across_a_collection) :-
        X in 1..5, Y in 1..5, X #\= Y + 2,
        U in inf..sup, V in -5..5,
        G = (U #=< V - 268435456),
        call(G),
        garbage_collect,
        Y = 3,
        fd_dom(X, 1..4),
        catch(( V #=< -1, fail ), error(representation_error(max_fd_integer), C), true),
        C = G.

% One variable on both sides, after the posting (by unification: the
% merge decides at once) or in it.
expect(aliasing, Name-R,
       (   mem(Name-G, [lt_then_unified-(X #< Y, X = Y),
                        le_with_room_then_unified-(X in 1..5, X #=< Y + 2, X = Y),
                        ne_then_unified-(X in 1..5, X #\= Y, X = Y),
                        ne_offset_then_unified-(X in 1..5, X #\= Y + 1, X = Y),
                        eq_offset_then_unified-(X in 1..5, X #= Y + 1, X = Y),
                        posted_ne_same-(clpfd:post_difference(\=, X, X, 0, g)),
                        posted_ne_offset_same-(clpfd:post_difference(\=, X, X, 3, g)),
                        posted_le_same-(clpfd:post_difference(=<, X, X, -1, g)),
                        posted_ge_same-(clpfd:post_difference(>=, X, X, 0, g)),
                        posted_eq_same-(clpfd:post_difference(=, X, X, 2, g))]),
           outcome_of(G, R)
       ),
       [lt_then_unified-fails, le_with_room_then_unified-true, ne_then_unified-fails,
        ne_offset_then_unified-true, eq_offset_then_unified-fails, posted_ne_same-fails,
        posted_ne_offset_same-true, posted_le_same-fails, posted_ge_same-true, posted_eq_same-fails]).

% post_difference/5 called directly: integer arguments restrict the other
% side; arguments of the wrong kind are errors naming the goal given.
expect(direct_posting, Name-R,
       (   mem(Name-(V^G), [integer_left_le-(Y^(clpfd:post_difference(=<, 3, Y, 1, g))),
                            integer_right_ne-(X^(X in 1..10, clpfd:post_difference(\=, X, 5, 2, g))),
                            integer_right_eq-(X^(clpfd:post_difference(=, X, 5, 2, g))),
                            integers_hold-(_^(clpfd:post_difference(>=, 7, 5, 2, g))),
                            integers_fail-(_^(clpfd:post_difference(\=, 7, 5, 2, g))),
                            ge_least_c-(Y^(Y in 0..10, clpfd:post_difference(>=, 5, Y, -268435456, g))),
                            atom_argument-(Y^(clpfd:post_difference(\=, a, Y, 0, g))),
                            unbound_c-(Y^(clpfd:post_difference(\=, 1, Y, _, g))),
                            float_c-(Y^(clpfd:post_difference(\=, 1, Y, 1.5, g))),
                            big_c-(Y^(clpfd:post_difference(\=, 1, Y, 268435456, g))),
                            unknown_operator-(Y^(clpfd:post_difference(<, 1, Y, 0, g))),
                            unbound_operator-(Y^(clpfd:post_difference(_, 1, Y, 0, g)))]),
           outcome_of(G, O),
           (   O == true -> doms([V], R)
           ;   O = error(E, _) -> R = E
           ;   R = O
           )
       ),
       [integer_left_le-[[[2|sup]]],
        integer_right_ne-[[[1|6], [8|10]]],
        integer_right_eq-[7],
        integers_hold-[[[inf|sup]]],
        integers_fail-fails,
        ge_least_c-[[[0|10]]],
        atom_argument-type_error(integer, a),
        unbound_c-instantiation_error,
        float_c-type_error(integer, 1.5),
        big_c-representation_error(max_fd_integer),
        unknown_operator-domain_error(difference_operator, <),
        unbound_operator-instantiation_error]).

% The counters: a posting between unfixed variables runs nothing; fixing
% a side runs the constraint once and entails it.
% The postings' answers are named in the library's clauses and put in as
% numbers where the library is compiled: the hook replaces a name anywhere
% in a clause, head or body; leaves a clause naming none to the loader's
% other hooks (it fails); and stops at a name not in the list.
test(posting_answers_by_name) :-
        clpfd:term_expansion((f(post_result(done)) :- R =:= post_result(not_unbound), g(R)), C),
        C == (f(0) :- R =:= 5, g(R)),
        \+ clpfd:term_expansion((f(done) :- g(post_result)), _),
        catch(( clpfd:term_expansion(f(post_result(no_such)), _), fail ),
              error(existence_error(post_result, no_such), _), true).

test(statistics) :-
        X in 1..5, Y in 1..5,
        fd_statistics(resumptions, _), fd_statistics(entailments, _), fd_statistics(constraints, _),
        X #\= Y,
        fd_statistics(constraints, 1), fd_statistics(resumptions, 0),
        X = 2,
        fd_statistics(resumptions, 1), fd_statistics(entailments, 1),
        fd_set(Y, S), S == [[1|1], [3|5]].

% One value leaves a domain of each shape when the other side is fixed:
% a bound moves onto the next value, a hole splits an interval, a
% one-value interval goes, two values leave one.  The same whether the
% domain is changed in place (no choicepoint since it was made) or copied
% past a choicepoint; what waits on a bound sees it move (Z #=< X on the
% maximum, X #=< W on the minimum), and backtracking gives the domain
% back.
test(one_value_leaves_each_shape) :-
        findall(Name-R,
                ( mem(Name-(Range-V), [interval_min-((1..5)-1), interval_max-((1..5)-5),
                                       interval_hole-((1..5)-3), negative_hole-((-3..3)-0),
                                       two_values-((1..2)-1), two_apart-((1\/9)-9),
                                       lone_first-((1\/(3..5))-1), lone_middle-(((1..2)\/4\/(6..7))-4),
                                       lone_last-(((1..3)\/5)-5), inner_min-(((1..2)\/(4..6)\/(8..9))-4),
                                       inner_hole-(((1..2)\/(4..6)\/(8..9))-5), last_max-(((1..2)\/(4..6))-6),
                                       absent-(((1..2)\/(4..6))-3)]),
                  removal(young, Range, V, R0), removal(old, Range, V, R1),
                  ( R0 == R1 -> R = R0 ; R = differs(R0, R1) ) ),
                Rs),
        Rs == [interval_min-([[2|5]]/5/2/4), interval_max-([[1|4]]/4/1/4),
               interval_hole-([[1|2], [4|5]]/5/1/4), negative_hole-([[-3| -1], [1|3]]/3/ -3/6),
               two_values-(2/2/2/1), two_apart-(1/1/1/1),
               lone_first-([[3|5]]/5/3/3), lone_middle-([[1|2], [6|7]]/7/1/4),
               lone_last-([[1|3]]/3/1/3), inner_min-([[1|2], [5|6], [8|9]]/9/1/6),
               inner_hole-([[1|2], [4|4], [6|6], [8|9]]/9/1/6), last_max-([[1|2], [4|5]]/5/1/4),
               absent-([[1|2], [4|6]]/6/1/5)].

% removal(+When, +Range, +V, -D/ZMax/WMin/Size): X in Range loses V
% through X #\= Y + 1 as Y becomes V - 1; young: nothing older than the
% domain to come back to; old: a choicepoint after the posting.  Fails
% unless backtracking restores X's domain.
removal(When, Range, V, R) :-
        X in Range, Z in -10..10, W in -10..10, Y in -20..20,
        Z #=< X, X #=< W, X #\= Y + 1,
        fd_set(X, Before),
        Y1 is V - 1,
        findall(D/ZMax/WMin/Size,
                ( ( When == old -> mem(_, [a, b]) ; true ),
                  Y = Y1,
                  ( integer(X) -> D = X ; fd_set(X, D) ),
                  fd_max(Z, ZMax), fd_min(W, WMin), fd_size(X, Size) ),
                [R|_]),
        fd_set(X, After), After == Before.

% The run order is the indexicals': an item woken from its second side
% while queued from its first runs where that side's indexical would
% have, so a failure is found after as much work.  4-queens with the
% first queen in row 1: the second in row 3 leaves the third no row,
% found by the third run, after one domain change, with an item for each
% constraint (each posted after a choicepoint, so that none is merged
% into another); with the three constraints of each pair of queens in
% one item, by its first run.
test(failure_found_in_the_indexicals_order) :-
        failure_counters(apart, R, P),
        R-P == 3-1.

% Posted straight on, the three constraints of a pair are one item, which
% finds the failure in its first run.  A collection between two postings
% ends the merging, so the torture runs leave this one out.
test(failure_found_by_the_merged_item) :-
        failure_counters(merged, R, P),
        R-P == 1-1.

failure_counters(How, R, P) :-
        length(Qs, 4), domain(Qs, 1, 4), Qs = [A, B, _, _],
        no_attacks(How, Qs),
        A = 1,
        fd_statistics(resumptions, _), fd_statistics(prunings, _),
        \+ B = 3,
        fd_statistics(resumptions, R), fd_statistics(prunings, P).

no_attacks(_, []).
no_attacks(How, [Q|Qs]) :- no_attack(How, Qs, Q, 1), no_attacks(How, Qs).

no_attack(_, [], _, _).
no_attack(How, [Q1|Qs], Q, D) :-
        ne_posted(How, Q #\= Q1), ne_posted(How, Q #\= Q1 + D), ne_posted(How, Q #\= Q1 - D),
        D1 is D + 1,
        no_attack(How, Qs, Q, D1).

% ne_posted(+How, +Goal): Goal posted straight on (merged where it can
% be), or after a choicepoint (apart: posting during search merges
% nothing).
ne_posted(merged, G) :- call(G).
ne_posted(apart, G) :- ( true ; fail ), call(G).

% A time limit that passes while the loop runs a long wave of X \= Y + C
% items stops it there: each step the loop takes from queue 0, whichever
% way it takes it, looks at the pending events first.  The chain is
% posted outside the limit; binding its first variable fixes every other
% one, item by item, far past the limit: 300,000 runs against a limit of
% one millisecond.  The wave must outlast the CPU timer's first tick,
% which may come several milliseconds late: natively a run takes some
% tens of nanoseconds, and 60,000 of them ended within the limit.
test(time_limit_stops_a_wave_of_difference_items) :-
        length(Xs, 300000), domain(Xs, 1, 2),
        chain(Xs),
        Xs = [X|_], last_of(Xs, Z),
        time_out(X = 1, 1, T),
        T == time_out,
        var(Z),
        fd_dom(Z, 1..2).

chain([_]).
chain([X, Y|Xs]) :- X #\= Y, chain([Y|Xs]).

last_of([X], X) :- !.
last_of([_|Xs], X) :- last_of(Xs, X).

% ---- X \= Y + C woken by a side fixed ----

% A side fixed wakes the item; when the other side cannot hold the value
% it would lose, the item is entailed there and then, with no run.  Every
% way of posting it (the item directly, a compiled clause, call/1) must
% give what the indexicals give: the same domains, the same failure, one
% entailment, and the item still alive after backtracking.  Each case:
% X in DX, Y in DY, X #\= Y + C, then the steps: x(V) and y(V) bind a
% side, xy unifies the sides, choice leaves a choicepoint behind, redo(Ss)
% runs Ss under a choicepoint and backtracks over them first.
test(woken_by_a_side_fixed) :-
        Cases = [in_range-((1..5)-(1..5)-0-[x(3)]),
                 below_min-((1..5)-(3..5)-0-[x(2)]),
                 at_min-((1..5)-(1..5)-1-[x(2)]),
                 past_min-((1..5)-(1..5)-1-[x(1)]),
                 at_max-((1..6)-(1..5)-1-[x(6)]),
                 past_max-((1..6)-(1..5)-0-[x(6)]),
                 in_a_hole-((1..5)-((1..2)\/(4..5))-0-[x(3)]),
                 in_an_interval-((1..5)-((1..2)\/(4..5))-0-[x(4)]),
                 y_fixed_first-((1..5)-(1..5)-1-[y(3)]),
                 y_fixed_outside-((1..3)-(1..5)-1-[y(3)]),
                 last_value-((3..4)-(1..5)-1-[y(2)]),
                 both_fixed_holds-((1..5)-(1..5)-1-[x(3), y(4)]),
                 both_fixed_fails-((1..5)-(1..5)-1-[x(3), y(2)]),
                 entailed_then_other_side-((1..5)-(3..5)-0-[x(1), y(4)]),
                 past_a_choicepoint-((1..5)-(1..5)-0-[choice, x(2)]),
                 redone_in-((1..5)-(2..5)-0-[redo([x(1)]), x(2)]),
                 redone_out-((1..5)-(2..5)-0-[redo([x(2)]), x(1)]),
                 unified_holds-((1..5)-(1..5)-1-[xy, x(3)]),
                 unified_fails-((1..5)-(1..5)-0-[xy]),
                 infinite_side-((1..5)-(inf..sup)-0-[x(2)]),
                 infinite_side_outside-((1..5)-(10..sup)-0-[x(2)]),
                 beyond_the_integers-((268435450..268435455)-(1..5)-(-268435455)-[x(268435455)]),
                 value_past_sup-((1..5)-(1..5)-268435455-[y(5)])],
        findall(Name-R,
                ( mem(Name-(DX-DY-C-Steps), Cases),
                  findall(T-R0, ( mem(T, [item, compiled, called, old]), woken(T, DX, DY, C, Steps, R0) ), Rs),
                  Rs = [_-R|_],
                  (   mem(_-Other, Rs), Other \== R -> R = differs(Rs) ; true ) ),
                Results),
        Results == [in_range-([3, [[1|2], [4|5]]]/1),
                    below_min-([2, [[3|5]]]/1),
                    at_min-([2, [[2|5]]]/1),
                    past_min-([1, [[1|5]]]/1),
                    at_max-([6, [[1|4]]]/1),
                    past_max-([6, [[1|5]]]/1),
                    in_a_hole-([3, [[1|2], [4|5]]]/1),
                    in_an_interval-([4, [[1|2], [5|5]]]/1),
                    y_fixed_first-([[[1|3], [5|5]], 3]/1),
                    y_fixed_outside-([[[1|3]], 3]/1),
                    last_value-([4, 2]/1),
                    both_fixed_holds-([3, 4]/1),
                    both_fixed_fails-(fails/0),
                    entailed_then_other_side-([1, 4]/1),
                    past_a_choicepoint-([2, [[1|1], [3|5]]]/1),
                    redone_in-([2, [[3|5]]]/1),
                    redone_out-([1, [[2|5]]]/1),
                    unified_holds-([3, 3]/1),
                    unified_fails-(fails/0),
                    infinite_side-([2, [[inf|1], [3|sup]]]/1),
                    infinite_side_outside-([2, [[10|sup]]]/1),
                    beyond_the_integers-([268435455, [[1|5]]]/1),
                    value_past_sup-([[[1|5]], 5]/1)].

% woken(+Twin, +DX, +DY, +C, +Steps, -Doms/Entailments): fails/0 when a
% step fails; the entailments counted from the posting on.
woken(T, DX, DY, C, Steps, R) :-
        X in DX, Y in DY,
        fd_statistics(entailments, _),
        (   post_ne(T, X, Y, C), wake_steps(Steps, X, Y) ->
            fd_statistics(entailments, E), doms([X, Y], Ds), R = Ds/E
        ;   R = fails/0
        ).

post_ne(item, X, Y, C) :- post(new, \=, X, Y, C, g).
post_ne(old, X, Y, C) :- post(old, \=, X, Y, C, g).
post_ne(called, X, Y, C) :- G = (X #\= Y + C), call(G).
post_ne(compiled, X, Y, C) :- compiled_ne(C, X, Y).

compiled_ne(0, X, Y) :- X #\= Y.
compiled_ne(1, X, Y) :- X #\= Y + 1.
compiled_ne(-268435455, X, Y) :- X #\= Y - 268435455.
compiled_ne(268435455, X, Y) :- X #\= Y + 268435455.

wake_steps([], _, _).
wake_steps([S|Ss], X, Y) :- wake_step(S, X, Y), wake_steps(Ss, X, Y).

wake_step(x(V), X, _) :- X = V.
wake_step(y(V), _, Y) :- Y = V.
wake_step(xy, X, Y) :- X = Y.
wake_step(choice, _, _) :- mem(_, [a, b]).
% The steps undone first: their bindings and entailments are given back,
% and the entailments counted under them forgotten.
wake_step(redo(Ss), X, Y) :- \+ \+ wake_steps(Ss, X, Y), fd_statistics(entailments, _).

% Runs of X \= Y + C items follow one another from the front of queue 0
% without the loop's dispatch in between; the steps must stay the loop's,
% in its order: N-queens by the items (posted apart: an item for each
% constraint) and by the indexicals give the same solutions in the same
% order and the same counters, alone, beside a global constraint whose
% daemons come between the runs, and beside X =< Y + C items, which the
% runs stop at.  With the constraints of a pair in one item (posted
% straight on) the solutions, their order and the backtracks are the
% same.
test(runs_of_items_as_the_loop_takes_them) :-
        findall(N-With-Same,
                ( mem(N, [4, 5, 6]), mem(With, [alone, all_different, ordered]),
                  twin_queens(new_apart, N, With, RN), twin_queens(old, N, With, RO),
                  twin_queens(new, N, With, RM),
                  RO = SO/[_, _, _, FO],
                  (   RN == RO, RM = SO/[_, _, _, FO] -> Same = same ; Same = differs(RN, RO, RM) ) ),
                Rs),
        findall(R, ( mem(R, Rs), R \= _-_-same ), []),
        twin_queens(new, 6, alone, Sols/_), length(Sols, 4).

% twin_queens(+Twin, +N, +With, -Solutions/Counters)
twin_queens(T, N, With, Sols/Counts) :-
        counters(_),
        findall(Qs, ( length(Qs, N), domain(Qs, 1, N), twin_safe(T, Qs), with(With, Qs), labeling([], Qs) ), Sols),
        counters(Counts).

counters([R, E, P, F]) :-
        fd_statistics(resumptions, R), fd_statistics(entailments, E),
        fd_statistics(prunings, P), fd_statistics(backtracks, F).

with(alone, _).
with(all_different, Qs) :- all_different(Qs).
with(ordered, [A, B|_]) :- post(new, =<, A, B, 2, g).

twin_safe(_, []).
twin_safe(T, [Q|Qs]) :- twin_apart(T, Qs, Q, 1), twin_safe(T, Qs).

twin_apart(_, [], _, _).
twin_apart(new_apart, [Q1|Qs], Q, D) :- !,
        ne_posted(apart, post(new, \=, Q, Q1, 0, g)), ne_posted(apart, post(new, \=, Q, Q1, D, g)),
        D1 is -D, ne_posted(apart, post(new, \=, Q, Q1, D1, g)),
        D2 is D + 1,
        twin_apart(new_apart, Qs, Q, D2).
twin_apart(T, [Q1|Qs], Q, D) :-
        post(T, \=, Q, Q1, 0, g), post(T, \=, Q, Q1, D, g), D1 is -D, post(T, \=, Q, Q1, D1, g),
        D2 is D + 1,
        twin_apart(T, Qs, Q, D2).

% A side of X #\= Y + C that a unification joins with another variable
% is read through the variable it then dereferences to: a domain
% variable made before the sides (older: the side is bound to it) or
% after them (younger: it is bound to the side), or a variable with a
% goal and no domain; then that variable or the other side is fixed.
% Each way of posting must give what the indexicals give.  Each case:
% Z made (dom(D), or frozen) older or younger than X and Y, X in DX,
% Y in DY, X #\= Y + C, then the steps: as for woken_by_a_side_fixed,
% with xz and yz unifying a side with Z and z(V) binding Z.
test(woken_through_a_side_unified_with_another_variable) :-
        Cases = [older_domain-(older-dom(2..4)-(1..5)-(1..5)-0-[xz, z(3)]),
                 younger_domain-(younger-dom(2..4)-(1..5)-(1..5)-0-[xz, z(3)]),
                 older_domain_other_side_fixed-(older-dom((1..2)\/(4..5))-(1..5)-(1..5)-1-[xz, y(3)]),
                 younger_domain_other_side_fixed-(younger-dom((1..2)\/(4..5))-(1..5)-(1..5)-1-[xz, y(3)]),
                 y_side_joined-(older-dom(1..3)-(1..5)-(1..5)-1-[yz, x(3)]),
                 y_side_joined_hole-(younger-dom((1..2)\/(4..9))-(1..5)-(1..5)-1-[yz, x(3)]),
                 frozen_older-(older-frozen-(1..5)-(1..5)-0-[xz, x(2)]),
                 frozen_younger-(younger-frozen-(1..5)-(1..5)-0-[xz, y(2)]),
                 frozen_older_read-(older-frozen-(1..5)-(1..5)-0-[xz, y(2)]),
                 frozen_older_bound_moves-(older-frozen-(1..5)-((1..2)\/(4..5))-1-[xz, y(4)]),
                 frozen_value_outside-(older-frozen-(1..5)-(3..5)-0-[xz, x(2)]),
                 both_sides_joined_fails-(older-dom(1..5)-(1..5)-(1..5)-0-[xz, yz]),
                 both_sides_joined_holds-(younger-dom(1..5)-(1..5)-(1..5)-1-[xz, yz, z(2)]),
                 fixed_then_joined-(older-dom(2..6)-(1..5)-(1..5)-0-[y(3), xz]),
                 past_a_choicepoint-(older-dom(1..5)-(1..5)-(1..5)-0-[choice, xz, z(3)]),
                 redone_joined-(older-dom(2..5)-(1..5)-(1..5)-0-[redo([xz, z(2)]), xz, z(4)]),
                 redone_other_way-(younger-dom(1..4)-(1..5)-(1..5)-1-[redo([yz, x(2)]), xz, y(3)])],
        findall(Name-R,
                ( mem(Name-(Age-ZK-DX-DY-C-Steps), Cases),
                  findall(T-R0, ( mem(T, [item, compiled, called, old]), joined(T, Age, ZK, DX, DY, C, Steps, R0) ),
                          Rs),
                  Rs = [_-R|_],
                  (   mem(_-Other, Rs), Other \== R -> R = differs(Rs) ; true ) ),
                Results),
        Results == [older_domain-([3, [[1|2], [4|5]]]/1),
                    younger_domain-([3, [[1|2], [4|5]]]/1),
                    older_domain_other_side_fixed-([[[1|2], [5|5]], 3]/1),
                    younger_domain_other_side_fixed-([[[1|2], [5|5]], 3]/1),
                    y_side_joined-([3, [[1|1], [3|3]]]/1),
                    y_side_joined_hole-([3, [[1|1], [4|5]]]/1),
                    frozen_older-([2, [[1|1], [3|5]]]/1),
                    frozen_younger-([[[1|1], [3|5]], 2]/1),
                    frozen_older_read-([[[1|1], [3|5]], 2]/1),
                    frozen_older_bound_moves-([[[1|4]], 4]/1),
                    frozen_value_outside-([2, [[3|5]]]/1),
                    both_sides_joined_fails-(fails/0),
                    both_sides_joined_holds-([2, 2]/1),
                    fixed_then_joined-([[[2|2], [4|5]], 3]/1),
                    past_a_choicepoint-([3, [[1|2], [4|5]]]/1),
                    redone_joined-([4, [[1|3], [5|5]]]/1),
                    redone_other_way-([[[1|3]], 3]/1)].

% joined(+Twin, +Age, +ZKind, +DX, +DY, +C, +Steps, -Doms/Entailments)
joined(T, Age, ZK, DX, DY, C, Steps, R) :-
        (   Age == older -> other_variable(ZK, Z), X in DX, Y in DY
        ;   X in DX, Y in DY, other_variable(ZK, Z)
        ),
        fd_statistics(entailments, _),
        (   post_ne(T, X, Y, C), joined_steps(Steps, X, Y, Z) ->
            fd_statistics(entailments, E), doms([X, Y], Ds), R = Ds/E
        ;   R = fails/0
        ).

other_variable(dom(D), Z) :- Z in D.
other_variable(frozen, Z) :- freeze(Z, true).

joined_steps([], _, _, _).
joined_steps([S|Ss], X, Y, Z) :- joined_step(S, X, Y, Z), joined_steps(Ss, X, Y, Z).

joined_step(xz, X, _, Z) :- !, X = Z.
joined_step(yz, _, Y, Z) :- !, Y = Z.
joined_step(z(V), _, _, Z) :- !, Z = V.
joined_step(redo(Ss), X, Y, Z) :- !, \+ \+ joined_steps(Ss, X, Y, Z), fd_statistics(entailments, _).
joined_step(S, X, Y, _) :- wake_step(S, X, Y).

% ---- X #\= Y + C over one pair, posted one after the other ----

% Postings of X #\= Y + C over the same two variables, in either order,
% one right after the other, may be kept by one item for all of them.
% Each random case posts such a batch over three or four variables in
% small domains around 0 or at either end of the small integers (pairs
% mostly the previous one, either way round; C around 0, repeated, 0
% itself, or carrying a value past the ends), with now and then another
% constraint, a narrowing or a binding between them; then unifies two of
% the variables or binds one, and labels.  The same steps run once posted
% straight on (the batch merged) and once with a choicepoint before each
% step (posting during search: nothing merged): after every step the same
% domains and degrees, or the same failure, the same goals waiting on each variable (frozen/2), and
% the same solutions, which are those brute force finds.

% batch_case(+Seed0, -Doms, -Steps, -Seed)
batch_case(S0, Doms, Steps, S) :-
        pick(S0, 3, R, S1), region(R, Base),
        pick(S1, 2, N0, S2), N is N0 + 3,
        batch_doms(N, S2, Base, Doms, S3),
        pick(S3, 9, M0, S4), M is M0 + 3,
        random_pair(S4, N, I, J, S5),
        batch_steps(M, N, Base, I-J, Steps0, S5, S6),
        pick(S6, 4, E0, S7), random_pair(S7, N, I1, J1, S8), pick(S8, 8, V, S),
        End is Base + V - 4, E is E0 + 1,
        nth(E, [unify(I1, J1), bind(I1, End), none, none], Last),
        append_(Steps0, [Last], Steps).

append_([], L, L).
append_([X|Xs], L, [X|R]) :- append_(Xs, L, R).

% Domains of width up to 6 around Base, sometimes with a hole.
batch_doms(0, S, _, [], S) :- !.
batch_doms(N, S0, Base, [D|Ds], S) :-
        pick(S0, 6, A, S1), pick(S1, 6, B, S2), pick(S2, 3, H, S3),
        Lo is Base + min(A, B) - 3, Hi is Base + max(A, B) - 2,
        (   H =:= 0, Lo + 1 < Hi -> Hole is Lo + 1, D = (Lo..Hi) /\ \ {Hole} ; D = Lo..Hi ),
        N1 is N - 1,
        batch_doms(N1, S3, Base, Ds, S).

batch_steps(0, _, _, _, [], S, S) :- !.
batch_steps(M, N, Base, P0, [St|Sts], S0, S) :-
        pick(S0, 20, K, S1),
        (   K < 12 ->
            P0 = I0-J0,
            pick(S1, 2, Flip, S2),
            (   Flip =:= 0 -> P = I0-J0 ; P = J0-I0 ),
            batch_c(S2, C, S3), P = I-J, St = ne(I, J, C)
        ;   K < 15 ->
            random_pair(S1, N, I, J, S2), batch_c(S2, C, S3), P = I-J, St = ne(I, J, C)
        ;   K < 17 ->
            random_pair(S1, N, I, J, S2), pick(S2, 5, C0, S3), C is C0 - 2, P = P0, St = le(I, J, C)
        ;   K < 19 ->
            pick(S1, N, I0, S2), I is I0 + 1, pick(S2, 6, A, S3), Lo is Base + A - 3, Hi is Lo + 3,
            P = P0, St = within(I, Lo..Hi)
        ;   pick(S1, N, I0, S2), I is I0 + 1, pick(S2, 6, A, S3), V is Base + A - 3,
            P = P0, St = bind(I, V)
        ),
        M1 is M - 1,
        batch_steps(M1, N, Base, P, Sts, S3, S).

batch_c(S0, C, S) :-
        pick(S0, 16, K, S1), pick(S1, 5, V, S),
        (   K =:= 0 -> C is 268435455 - V
        ;   K =:= 1 -> C is -268435456 + V
        ;   K =:= 2 -> C = 0
        ;   C is V - 2
        ).

% batch_run(+How, +Doms, +Steps, -Trace): the steps posted straight on
% (merged) or each after a choicepoint (apart); the trace of domains and
% degrees after each step, then the goals waiting on each variable
% (frozen/2) and the solutions, or fails.  No step is the condition of an
% if-then-else (its choicepoint would leave nothing to merge): the trace
% is kept as it is made.
batch_run(How, Doms, Steps, Trace) :-
        retractall(batch_obs(_)),
        (   in_doms(Doms, Vs), batch_steps_run(Steps, How, Vs) -> true ; assertz(batch_obs(fails)) ),
        findall(O, batch_obs(O), Trace).

:- dynamic batch_obs/1.

batch_steps_run([], _, Vs) :-
        frozen_goals(Vs, Gs0), copy_term(Vs-Gs0, Gs), term_variables(Gs, Ns), name_vars(Ns, 0),
        assertz(batch_obs(goals(Gs))),
        findall(Vs, labeling([], Vs), Sols),
        assertz(batch_obs(solutions(Sols))).
batch_steps_run([S|Ss], How, Vs) :-
        (   How == apart -> ( true ; fail ) ; true ),
        batch_step(S, Vs),
        doms(Vs, Ds), degrees(Vs, Gs),
        assertz(batch_obs(S-Ds-Gs)),
        batch_steps_run(Ss, How, Vs).

batch_step(ne(I, J, C), Vs) :- nth(I, Vs, X), nth(J, Vs, Y), X #\= Y + C.
batch_step(le(I, J, C), Vs) :- nth(I, Vs, X), nth(J, Vs, Y), X #=< Y + C.
batch_step(within(I, R), Vs) :- nth(I, Vs, X), X in R.
batch_step(bind(I, V), Vs) :- nth(I, Vs, X), X = V.
batch_step(unify(I, J), Vs) :- nth(I, Vs, X), nth(J, Vs, Y), X = Y.
batch_step(none, _).

name_vars([], _).
name_vars([v(N)|Vs], N) :- N1 is N + 1, name_vars(Vs, N1).

frozen_goals([], []).
frozen_goals([X|Xs], [G|Gs]) :- frozen(X, G), frozen_goals(Xs, Gs).

degrees([], []).
degrees([X|Xs], [D|Ds]) :- fd_degree(X, D), degrees(Xs, Ds).

% The solutions of the steps by brute force, over the domains' values.
brute(Doms, Steps, Sols) :-
        findall(Vs, ( brute_values(Doms, Vs), \+ ( mem(S, Steps), \+ brute_holds(S, Vs) ) ), Sols).

brute_values([], []).
brute_values([D|Ds], [V|Vs]) :- fdset_of(D, Set), fdset_to_list(Set, L), mem(V, L), brute_values(Ds, Vs).

fdset_of(D, Set) :- X in D, fd_set(X, Set).

brute_holds(ne(I, J, C), Vs) :- nth(I, Vs, X), nth(J, Vs, Y), X - Y =\= C.
brute_holds(le(I, J, C), Vs) :- nth(I, Vs, X), nth(J, Vs, Y), X =< Y + C.
brute_holds(within(I, Lo..Hi), Vs) :- nth(I, Vs, X), X >= Lo, X =< Hi.
brute_holds(bind(I, V), Vs) :- nth(I, Vs, X), X =:= V.
brute_holds(unify(I, J), Vs) :- nth(I, Vs, X), nth(J, Vs, Y), X =:= Y.
brute_holds(none, _).

batch_cases(0, _, Bad, Bad) :- !.
batch_cases(N, S0, Bad0, Bad) :-
        batch_case(S0, Doms, Steps, S),
        findall(T, batch_run(merged, Doms, Steps, T), [TM]),
        findall(T, batch_run(apart, Doms, Steps, T), [TA]),
        brute(Doms, Steps, Brute),
        (   mem(solutions(Sols), TM) -> true ; mem(fails, TM), Sols = [] ),
        (   TM == TA, Sols == Brute -> Bad1 = Bad0
        ;   writeq(differs(Doms, Steps)), nl, Bad1 is Bad0 + 1
        ),
        N1 is N - 1,
        batch_cases(N1, S, Bad1, Bad).

test(ne_batches_as_separate_items_and_brute_force) :- batch_cases(300, 5, 0, Bad), !, Bad == 0.
