% Linear constraints (library(clpfd): scalar_product/4,5, sum/3): pruning
% at posting, divisibility on equations, the variable-pair rewrite, the
% multi-word variant (infinite bounds, products and right-hand sides
% beyond 32 bits, overflow), argument errors; random instances against
% enumeration (nothing of a solution lost, bounds as tight as the
% propagator promises); the same domains after changes and backtracking
% as from a fresh posting; random models of several sums labelled fully
% against enumeration, short ones also with every sum at its fixpoint at
% each node, single- and multi-word.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

% dom(?X, -D): X's domain as a range, an integer itself.
dom(X, D) :- ( integer(X) -> D = X ; fd_dom(X, D) ).

doms([], []).
doms([X|Xs], [D|Ds]) :- dom(X, D), doms(Xs, Ds).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

% post(+Case, -Result): Case is Vars-Domains-Goal; the variables' domains
% after posting, or fails.
post(Vars-Domains-Goal, R) :-
        (   set_domains(Vars, Domains), call(Goal) -> doms(Vars, R)
        ;   R = fails
        ).

set_domains([], []).
set_domains([X|Xs], [D|Ds]) :- X in D, set_domains(Xs, Ds).

% ---- Pruning at posting (expected domains worked out by hand) ----

expect(pruning_at_posting, Name-R,
       (   mem(Name-Case, [
               % both sides pruned by the slack of the other
               le_both-([X,Y]-[0..10,0..10]-scalar_product([1,1],[X,Y],#=<,5)),
               le_one_raised-([X,Y]-[3..10,0..10]-scalar_product([1,1],[X,Y],#=<,5)),
               % >= raises the minimum of a positive term, lowers a negative one's maximum
               ge_mixed_signs-([X,Y]-[0..10,0..10]-scalar_product([1,-2],[X,Y],#>=,4)),
               % #< and #> shift the right-hand side
               lt_strict-([X,Y]-[0..10,0..10]-scalar_product([2,3],[X,Y],#<,6)),
               gt_strict-([X]-[0..10]-scalar_product([3],[X],#>,20)),
               % equation: a value pushed from both sides
               eq_bounds-([X,Y]-[0..10,0..4]-scalar_product([1,2],[X,Y],#=,14)),
               % a hole at the new bound moves it further
               eq_hole_at_bound-([X,Y]-[{0,1,2,5,6},0..3]-scalar_product([1,1],[X,Y],#=,9)),
               % negative coefficients on both sides of the sum
               eq_negative-([X,Y,Z]-[-5..5,-5..5,-5..5]-scalar_product([-2,-3,1],[X,Y,Z],#=,20)),
               % Value a variable
               value_variable-([X,Y,V]-[0..3,0..3,0..100]-scalar_product([1,1],[X,Y],#=,V)),
               sum_le-([X,Y,Z]-[0..9,0..9,0..9]-sum([X,Y,Z],#=<,2)),
               % integers in the list and a repeated variable are folded
               folded_terms-([X,Y]-[0..20,0..20]-scalar_product([1,3,2,-1],[X,2,X,Y],#=,6)),
               repeated_cancels-([X,Y]-[0..5,0..5]-scalar_product([1,1,-1],[X,Y,X],#=<,2)),
               % a zero coefficient drops its variable; an integer repeated is no
               % repeated variable
               zero_coefficient-([X,Y]-[0..5,0..5]-scalar_product([0,1],[X,Y],#=,3)),
               repeated_integers-([X,Y]-[0..9,0..9]-scalar_product([1,2,1,2],[X,3,Y,3],#=,14)),
               arith_zero_and_repeat-([X,Y,Z]-[0..9,0..9,0..9]-(X + 0*Y + Z - X + Z #= 4)),
               infeasible_le-([X,Y]-[4..10,4..10]-scalar_product([1,1],[X,Y],#=<,7)),
               entailed_ge-([X,Y]-[4..10,4..10]-scalar_product([1,1],[X,Y],#>=,8))
           ]),
           post(Case, R)
       ),
       [le_both-[0..5,0..5], le_one_raised-[3..5,0..2], ge_mixed_signs-[4..10,0..3],
        lt_strict-[0..2,0..1], gt_strict-[7..10], eq_bounds-[6..10,2..4],
        eq_hole_at_bound-[6,3], eq_negative-[(-5..0),(-5.. -2),(-5..5)],
        value_variable-[0..3,0..3,0..6], sum_le-[0..2,0..2,0..2], folded_terms-[0..6,0..18],
        repeated_cancels-[0..5,0..2], zero_coefficient-[0..5,3], repeated_integers-[0..2,0..2],
        arith_zero_and_repeat-[0..9,0..9,2], infeasible_le-fails, entailed_ge-[4..10,4..10]]).

% ---- Divisibility on equations ----

expect(divisibility, Name-R,
       (   mem(Name-Case, [
               % gcd 2 does not divide 7
               gcd_fails-([X,Y]-[0..10,0..10]-scalar_product([2,4],[X,Y],#=,7)),
               gcd_three_terms_fails-([X,Y,Z]-[0..9,0..9,0..9]-scalar_product([3,6,-9],[X,Y,Z],#=,2)),
               % the others are even, so x is odd: bounds 0..10 become 1..9
               congruence_unit-([X,Y,Z]-[0..10,0..10,0..10]-scalar_product([1,2,2],[X,Y,Z],#=,11)),
               % a negative coefficient: -x ≡ 2 (mod 4), x in 2..14 step 4
               congruence_negative-([X,Y,Z]-[0..20,0..2,0..2]-scalar_product([-1,4,4],[X,Y,Z],#=,2)),
               % gcdall 2, gcd of the others 4: 2x ≡ 10 (mod 4), x odd
               congruence_common_factor-([X,Y,Z]-[0..10,0..10,0..10]-scalar_product([2,4,4],[X,Y,Z],#=,10)),
               % the bounds allow x in 1..3, but x ≡ 4 (mod 5)
               congruence_empty-([X,Y,Z]-[1..3,0..5,0..5]-scalar_product([1,5,5],[X,Y,Z],#=,9)),
               % \=: 2x can never be 5; 2x \= 6 removes 3
               ne_never_equal-([X]-[0..10]-scalar_product([2],[X],#\=,5)),
               ne_removes_value-([X]-[0..10]-scalar_product([2],[X],#\=,6)),
               ne_two_free-([X,Y]-[0..3,0..3]-scalar_product([1,1],[X,Y],#\=,3))
           ]),
           post(Case, R)
       ),
       [gcd_fails-fails, gcd_three_terms_fails-fails, congruence_unit-[1..9,0..5,0..5],
        congruence_negative-[2..14,0..2,0..2], congruence_common_factor-[1..5,0..2,0..2],
        congruence_empty-fails, ne_never_equal-[0..10], ne_removes_value-[(0..2)\/(4..10)],
        ne_two_free-[0..3,0..3]]).

% A common factor of the coefficients divided out at posting: an equation
% it does not divide fails at once, a bound rounds inwards, and a pair
% with a common factor is a difference (which keeps the domains' holes).
% On unbounded variables the propagator alone would narrow by the factor
% a round, towards the ends of the range, for ever: the time limit turns
% such a regression into a wrong answer instead of a hang.
expect(common_factor_at_posting, Name-R,
       (   mem(Name-Goal-V, [
               eq_odd_rhs-(2*X - 2*Y #= 1)-X,
               scalar_odd_rhs-scalar_product([2,-2],[X,Y],#=,1)-X,
               sum_three_terms-scalar_product([4,6,-10],[X,Y,_],#=,3)-X,
               le_rounds_down-(X in 0..10, 2*X - 2*Y #=< 3, Y = 1)-X,
               ge_rounds_up-(X in -10..10, 4*X - 6*Y #>= 3, Y = 0)-X,
               pair_is_a_difference-(X in {0,4,6}, 2*X - 2*Y #= 4)-Y,
               ne_not_divided_holds-(X in 0..3, Y in 0..3, 2*X - 2*Y #\= 1)-X
           ]),
           (   time_out(Goal, 3000, T) -> ( T == success -> dom(V, R) ; R = T )
           ;   R = fails
           )
       ),
       [eq_odd_rhs-fails, scalar_odd_rhs-fails, sum_three_terms-fails, le_rounds_down-(0..2),
        ge_rounds_up-(1..10), pair_is_a_difference-({-2}\/{2}\/{4}), ne_not_divided_holds-(0..3)]).

% Products beyond 32 bits and bounds near the limits with coefficients
% that have no common factor, so the multi-word variant still runs.
expect(multi_word_coprime, Name-R,
       (   mem(Name-Case, [
               % x in 1..3 by the bounds; 3y = 134217727(x - 1) only for x = 1
               big_products_coprime-([X,Y]-[0..100000000,0..100000000]
                                     -scalar_product([134217727,-3],[X,Y],#=,134217727)),
               near_limit_multi_coprime-([X,Y]-[-268435456..268435455,-268435456..268435455]
                                         -scalar_product([2,3],[X,Y],#=<,-400000000))
           ]),
           post(Case, R)
       ),
       [big_products_coprime-[1,0], near_limit_multi_coprime-[(-268435456..202653184),(-268435456..45623637)]]).

% A propagation that creeps (bounds moved by one a round, undecided at
% posting) is ended by a time limit: between propagators (the loop), and
% within one run of the equation, whose two sides take turns narrowing
% x and y by one each (some 10^8 turns, minutes under the emulator; the
% unit term z keeps the congruence step, which would settle x and y at
% once, out of it).
expect(creeping_propagation_ends_at_time_limit, Name-R,
       (   mem(Name-Goal, [
               equation_turns-(X in 0..100000000, Y in 0..100000000, Z in 0..1,
                               scalar_product([134217727,-134217726,1],[X,Y,Z],#=,134217727)),
               difference_pair-(X in 0..sup, Y in 0..sup, X #> Y, Y #> X),
               difference_cycle-(X in 0..sup, Y in 0..sup, Z in 0..sup, X #< Y, Y #< Z, Z #< X),
               linear_and_difference-(X in 0..sup, Y in 0..sup, Z in 0..sup, X + Y #= Z, Z #< X)
           ]),
           time_out(Goal, 500, R)
       ),
       [equation_turns-time_out, difference_pair-time_out, difference_cycle-time_out,
        linear_and_difference-time_out]).

% The congruence step with the other terms' gcd M on both sides of 46340
% (below it the step's arithmetic fits a word), x over all the small
% integers and the others unbounded, so that only the congruence moves x's
% bounds: they must be the least and the greatest values of the range
% with C*x = R (mod M), found here by a search from each end.
test(congruence_bounds_at_the_word_limit) :-
        \+ ( mem(C-M-R, [3-46339-5, 3-46340-5, 2-46341-5, 5-46342- -100, -3-46340-7,
                          4-46340-8, 4-46344- -8, 7-100000-3, 268435453-46340-1]),
             X in -268435456..268435455,
             ( scalar_product([C, M, M], [X, _, _], #=, R) -> fd_dom(X, D) ; D = fails ),
             ( least_congruent(-268435456, 1, C, M, R, Lo) ->
                 least_congruent(268435455, -1, C, M, R, Hi), E = (Lo..Hi)
             ;   E = fails
             ),
             D \== E,
             writeq(C-M-R), write(': '), writeq(D), write(' expected '), writeq(E), nl
           ).

% The first x from X0 on, by steps of Step, with C*x = R (mod M); none
% within M steps: there is none.
least_congruent(X0, Step, C, M, R, X) :- least_congruent(X0, Step, C, M, R, M, X).
least_congruent(X0, Step, C, M, R, N, X) :-
        N > 0,
        (   (C * X0 - R) mod M =:= 0 -> X = X0
        ;   X1 is X0 + Step, N1 is N - 1, least_congruent(X1, Step, C, M, R, N1, X)
        ).

% The congruence step keeps working as the other terms become fixed.
expect(congruence_after_fixing, R,
       (   ins_([X,Y,Z], 0..10), scalar_product([1,2,2],[X,Y,Z],#=,11),
           Y = 1, Z in 2..3, dom(X, R)
       ),
       [3..5]).

% c*x - c*y = 0 makes the variables one; c*x - c*y = 1 does not.
test(equal_pair_unified) :-
        X in 0..10, Y in 3..20,
        scalar_product([2,-2],[X,Y],#=,0),
        X == Y, fd_dom(X, 3..10).
test(unequal_pair_not_unified) :-
        X in 0..10, Y in 3..20,
        scalar_product([2,-2],[X,Y],#=,2),
        X \== Y, fd_dom(X, 4..10), fd_dom(Y, 3..9).

% ---- The multi-word variant ----

expect(multi_word, Name-R,
       (   mem(Name-Case, [
               % the infinite term is the widest and is narrowed first
               infinite_bound-([X,Y]-[0..10,0..sup]-scalar_product([1,-1],[X,Y],#>=,0)),
               infinite_both-([X,Y]-[inf..sup,inf..5]-scalar_product([1,-1],[X,Y],#=,3)),
               % products beyond 32 bits
               big_products-([X,Y]-[0..100000000,0..100000000]
                             -scalar_product([134217727,-134217727],[X,Y],#=,134217727)),
               % near the small-integer limits (single-word, then multi-word)
               near_limit_single-([X,Y]-[-268435456..268435455,-268435456..268435455]
                                  -scalar_product([1,1],[X,Y],#=<,-400000000)),
               near_limit_multi-([X,Y]-[-268435456..268435455,-268435456..268435455]
                                 -scalar_product([2,2],[X,Y],#=<,-400000000)),
               % a right-hand side of 2^40
               rhs_2_40-([X,Y]-[0..2097152,0..10]
                         -scalar_product([1048576,1],[X,Y],#=,1099511627781))
           ]),
           post(Case, R)
       ),
       [infinite_bound-[0..10,0..10], infinite_both-[(inf..8),(inf..5)],
        big_products-[1..100000000,0..99999999],
        near_limit_single-[(-268435456.. -131564544),(-268435456.. -131564544)],
        near_limit_multi-[(-268435456..68435456),(-268435456..68435456)],
        rhs_2_40-[1048576,5]]).

% An equation defining one unbounded variable by finite others gives it
% the others' range at posting, rounded inwards for its coefficient, and
% keeps narrowing it as the others change; a range beyond the small
% integers is left to the propagator's overflow rules (above).
expect(one_unbounded_defined, Name-R,
       (   mem(Name-Case-Later, [
               value_of_sum-([V,X,Y]-[inf..sup,0..4,0..4]-scalar_product([3,5],[X,Y],#=,V))-true,
               value_fixed_later-([V,X,Y]-[inf..sup,0..4,0..4]-scalar_product([3,5],[X,Y],#=,V))-(X = 2, Y = 3),
               value_bounded_later-([V,X,Y]-[inf..sup,0..4,0..4]-scalar_product([3,5],[X,Y],#=,V))-(V #=< 7),
               % -2v + 3x = 1: 3x - 1 in -1..11, v in 0..5, then x odd
               negative_coefficient-([V,X]-[inf..sup,0..4]-scalar_product([-2,3],[V,X],#=,1))-true,
               upper_open-([V,X,Y]-[5..sup,0..4,0..4]-scalar_product([1,1],[X,Y],#=,V))-true,
               lower_open-([V,X,Y]-[inf..2,0..4,0..4]-scalar_product([1,-1],[X,Y],#=,V))-true,
               range_empty-([V,X,Y]-[9..sup,0..4,0..4]-scalar_product([1,1],[X,Y],#=,V))-true,
               two_open-([V,X,Y]-[inf..sup,0..sup,0..4]-scalar_product([1,1],[X,Y],#=,V))-true
           ]),
           post(Case, R0),
           (   R0 == fails -> R = fails
           ;   Case = Vars-_-_, ( call(Later) -> doms(Vars, R) ; R = fails )
           )
       ),
       [value_of_sum-[0..32,0..4,0..4], value_fixed_later-[21,2,3],
        value_bounded_later-[(0..7),(0..2),(0..1)], negative_coefficient-[1..4,1..3],
        upper_open-[5..8,1..4,1..4], lower_open-[(-4..2),0..4,0..4], range_empty-fails,
        two_open-[(0..sup),(0..sup),0..4]]).

% After backtracking, changes to the variables are checked against a sum
% rebuilt from the state: a change that leaves the constraint at its
% fixpoint is no reason to run, one that makes it prune, fail, unify a
% pair or narrow by divisibility is.  Each case first takes a branch that
% changes the sums and fails, then changes the variables again.
expect(changes_after_backtracking, Name-R,
       (   mem(Name-Vars-Goal, [
               % X #>= 1 leaves the slack at 14 >= 10; X #>= 6 then narrows Y
               quiet_then_narrow-[X,Y]-(X in 0..10, Y in 0..10, X + Y #=< 15,
                                        ( X = 10, fail ; X #>= 1, X #>= 6 )),
               % 5 + 5 + 3 exceeds 12
               le_fails-[X,Y,Z]-(X in 0..10, Y in 0..10, Z in 0..10, X + Y + Z #=< 12,
                                 ( X = 0, fail ; X #>= 5, Y #>= 5, Z #>= 3 )),
               ge_narrows-[X,Y,Z]-(X in 0..10, Y in 0..10, Z in 0..10, X + Y + Z #>= 25,
                                   ( X = 10, fail ; X #=< 6 )),
               % x + 2y = 7 with x odd
               congruence-[X,Y,Z]-(X in 0..10, Y in 0..10, Z in 0..10,
                                   scalar_product([1,2,2],[X,Y,Z],#=,11),
                                   ( Y = 1, fail ; Z = 2 )),
               % 2x - 2y = 0 once z = 0: x and y are one
               pair_unified-[X,Y,Z]-(X in 0..10, Y in 0..10, Z in 0..10,
                                     scalar_product([2,-2,1],[X,Y,Z],#=,0),
                                     ( Z = 2, fail ; Z = 0, ( X == Y -> true ; fail ) )),
               % the value of a sum follows its terms after backtracking
               defined_value-[V,X,Y]-(X in 0..4, Y in 0..4, V #= 3*X + 5*Y,
                                      ( X = 4, fail ; X #=< 1, Y #>= 3 ))
           ]),
           (   call(Goal) -> doms(Vars, R) ; R = fails )
       ),
       [quiet_then_narrow-[6..10,0..9], le_fails-fails, ge_narrows-[5..6,9..10,9..10],
        congruence-[1..7,0..3,2], pair_unified-[0..10,0..10,0], defined_value-[15..23,0..1,3..4]]).

% A residual right-hand side of 2^40 + 3 is written back as a two-digit
% integer and read again when later changes rebuild the sums: the value
% 2^20 of X is then removed.
expect(rhs_written_back, R,
       (   X in 0..2097152, Y in 0..10, Z in 0..10,
           scalar_product([1048576,1,1],[X,Y,Z],#\=,1099511627781),
           Y = 2, Z = 3, dom(X, R)
       ),
       [(0..1048575)\/(1048577..2097152)]).

% A right-hand side beyond what any sum of the terms reaches decides the
% constraint, however many digits it has: 10^19 and 10^20 are beyond the
% propagator's two words.
expect(rhs_beyond_every_sum, Name-R,
       (   mem(Name-Case, [
               le_huge-([X,Y]-[0..10,0..10]-scalar_product([1,-1],[X,Y],#=<,100000000000000000000)),
               le_minus_huge-([X,Y]-[0..10,0..10]-scalar_product([1,-1],[X,Y],#=<,-100000000000000000000)),
               ge_huge-([X,Y]-[0..10,0..10]-scalar_product([1,1],[X,Y],#>=,10000000000000000000)),
               ge_minus_huge-([X,Y]-[0..10,0..10]-scalar_product([1,1],[X,Y],#>=,-10000000000000000000)),
               eq_huge-([X,Y]-[0..10,0..10]-scalar_product([1,1],[X,Y],#=,100000000000000000000)),
               ne_huge-([X,Y,Z]-[0..10,0..10,0..3]-sum([X,Y,Z],#\=,-100000000000000000000)),
               lt_huge_unbounded-([X,Y]-[inf..sup,inf..sup]-scalar_product([3,-2],[X,Y],#<,100000000000000000000))
           ]),
           post(Case, R)
       ),
       [le_huge-[0..10,0..10], le_minus_huge-fails, ge_huge-fails, ge_minus_huge-[0..10,0..10],
        eq_huge-fails, ne_huge-[0..10,0..10,0..3], lt_huge_unbounded-[(inf..sup),(inf..sup)]]).

% The same through the arithmetic front end, with products' auxiliaries
% (which once made the propagator refuse its own state), in a clause
% compiled at load time and called.
huge_rhs_in_clause(W, W2) :- W*W2 #=< 100000000000000000000 + 2*(W*W2).

expect(huge_rhs_through_front_end, R,
       (   mem(G, [huge_rhs_in_clause(W, W2),
                   call(#=<(W*W2, 100000000000000000000 + 2*(W*W2))),
                   call(#>=(W*W2 - W, 100000000000000000000))]),
           W in 0..10, W2 in 0..10,
           ( call(G) -> doms([W,W2], R) ; R = fails )
       ),
       [[0..10,0..10], [0..10,0..10], fails]).

% A bound beyond the small integers on the constraining side.
expect(overflow_is_reported, R,
       (   X in 0..10, Y in inf..sup,
           catch(( scalar_product([1,1],[X,Y],#=,300000000) -> R = ok ; R = failed ),
                 error(E, _), R = E)
       ),
       [representation_error(max_fd_integer)]).

% ---- Argument errors ----

expect(argument_errors, R,
       (   mem(G, [scalar_product(_, [X], #=, 1), scalar_product([1,a], [X,Y], #=, 1),
                   scalar_product([1], [a], #=, 1), scalar_product([1,2], [X], #=, 1),
                   scalar_product([1], [X], _, 1), scalar_product([1], [X], #==, 1),
                   scalar_product([1], [X], #=, a), scalar_product([1], [X], #=, 1, [bad]),
                   scalar_product([1], [X], #=, 1, [consistency(bounds)|_]),
                   sum(_, #=, 1), sum([X,f(Y)], #=, 1)]),
           catch(( call(G) -> R = succeeded ; R = failed ), error(E, _), error_kind(E, R))
       ),
       [instantiation, type(integer), type(integer), domain, instantiation, domain,
        type(integer), domain, instantiation, instantiation, type(integer)]).

error_kind(instantiation_error, instantiation).
error_kind(type_error(T, _), type(T)).
error_kind(domain_error(_, _), domain).

test(consistency_option_accepted) :-
        X in 0..9, Y in 0..9,
        scalar_product([1,1], [X,Y], #=<, 3, [consistency(domain)]),
        fd_dom(X, 0..3).

% ---- Random instances against enumeration ----

% A linear congruential generator: deterministic across runs.
rand(S0, S, N, V) :- S is (S0 * 1103515245 + 12345) mod 2147483648, V is (S >> 8) mod N.

% random_case(+S0, -S, -Case): up to three variables with domains inside
% -4..4 (an interval, sometimes with a hole), coefficients in -3..3 but 0,
% a relation and a right-hand side.
random_case(S0, S, case(Cs, Doms, Rel, Rhs)) :-
        rand(S0, S1, 3, N0), N is N0 + 1,
        random_terms(N, S1, S2, Cs, Doms),
        rand(S2, S3, 4, RI), nth0(RI, [#=<, #>=, #=, #\=], Rel),
        rand(S3, S, 13, R0), Rhs is R0 - 6.

random_terms(0, S, S, [], []) :- !.
random_terms(N, S0, S, [C|Cs], [D|Ds]) :-
        rand(S0, S1, 6, C0), ( C0 < 3 -> C is C0 - 3 ; C is C0 - 2 ),
        rand(S1, S2, 7, L0), rand(S2, S3, 6, W), Lo is L0 - 4, Hi is min(4, Lo + W + 1),
        rand(S3, S4, 3, H),
        (   H =:= 0, Hi - Lo >= 2 -> After is Lo + 2, D = (Lo..Lo) \/ (After..Hi)
        ;   D = Lo..Hi
        ),
        N1 is N - 1,
        random_terms(N1, S4, S, Cs, Ds).

scaled([], []).
scaled([C|Cs], [K|Ks]) :- K is C * 33554432, scaled(Cs, Ks).

nth0(0, [X|_], X) :- !.
nth0(I, [_|Xs], X) :- I1 is I - 1, nth0(I1, Xs, X).

% The solutions by enumeration of the domains.
solutions(case(Cs, Doms, Rel, Rhs), Sols) :-
        length(Doms, N), length(Vs, N),
        findall(Vs, ( values(Vs, Doms), weighted(Cs, Vs, 0, S), holds(Rel, S, Rhs) ), Sols).

values([], []).
values([V|Vs], [D|Ds]) :- X in D, fd_set(X, Set), fdset_to_list(Set, L), mem(V, L), values(Vs, Ds).

weighted([], [], S, S).
weighted([C|Cs], [V|Vs], S0, S) :- S1 is S0 + C * V, weighted(Cs, Vs, S1, S).

holds(#=<, S, R) :- S =< R.
holds(#>=, S, R) :- S >= R.
holds(#=, S, R) :- S =:= R.
holds(#\=, S, R) :- S =\= R.

% check_case(+Case): posted, the constraint fails only without solutions,
% keeps every value of every solution, and (=<, >=, and = over unit
% coefficients and intervals) its new bounds are values of solutions; an
% equation's bounds are a fixpoint of the slack rule; one variable under
% \= keeps exactly the solutions.
check_case(Case) :-
        Case = case(Cs, Doms, Rel, Rhs),
        solutions(Case, Sols),
        length(Doms, N), length(Xs, N),
        (   \+ ( set_domains(Xs, Doms), scalar_product(Cs, Xs, Rel, Rhs) ) ->
            Sols == []
        ;   \+ \+ ( set_domains(Xs, Doms), scalar_product(Cs, Xs, Rel, Rhs),
                    all_kept(Sols, Xs), tight(Case, Xs, Sols) )
        ),
        !.
check_case(Case) :-
        writeq(failed_case(Case)), nl, fail.

all_kept([], _).
all_kept([S|Ss], Xs) :- kept(S, Xs), all_kept(Ss, Xs).

kept([], []).
kept([V|Vs], [X|Xs]) :- ( integer(X) -> X =:= V ; fd_set(X, Set), fdset_member(V, Set) ), kept(Vs, Xs).

tight(case(_, _, Rel, _), Xs, Sols) :-
        ( Rel == #=< ; Rel == #>= ), !,
        supported_bounds(Xs, 1, Sols).
tight(case(Cs, Doms, #=, _), Xs, Sols) :-
        all_units(Cs), all_intervals(Doms), !,
        supported_bounds(Xs, 1, Sols).
tight(case(Cs, _, #=, Rhs), Xs, _) :- !,
        slack_fixpoint(Cs, Xs, Rhs).
tight(case([_], _, #\=, _), [X], Sols) :- !,
        findall(V, mem([V], Sols), Vs),
        ( integer(X) -> Vs == [X] ; fd_set(X, Set), fdset_to_list(Set, Vs) ).
tight(_, _, _).

all_units([]).
all_units([C|Cs]) :- abs(C) =:= 1, all_units(Cs).

all_intervals([]).
all_intervals([_.._|Ds]) :- all_intervals(Ds).

% Each variable's least and greatest value occurs in some solution.
supported_bounds([], _, _).
supported_bounds([X|Xs], I, Sols) :-
        fd_min(X, Min), fd_max(X, Max),
        once(( mem(S, Sols), nth1(I, S, Min) )),
        once(( mem(S2, Sols), nth1(I, S2, Max) )),
        I1 is I + 1,
        supported_bounds(Xs, I1, Sols).

nth1(1, [X|_], X) :- !.
nth1(I, [_|Xs], X) :- I1 is I - 1, nth1(I1, Xs, X).

% No term's range exceeds either slack.
slack_fixpoint(Cs, Xs, Rhs) :-
        ranges(Cs, Xs, Ranges),
        sum_lows(Ranges, 0, Lo), sum_highs(Ranges, 0, Hi),
        F is Rhs - Lo, E is Hi - Rhs,
        \+ ( mem(L-H, Ranges), W is H - L, ( W > F ; W > E ) ).

ranges([], [], []).
ranges([C|Cs], [X|Xs], [L-H|Rs]) :-
        fd_min(X, Min), fd_max(X, Max),
        A is C * Min, B is C * Max, L is min(A, B), H is max(A, B),
        ranges(Cs, Xs, Rs).

sum_lows([], S, S).
sum_lows([L-_|Rs], S0, S) :- S1 is S0 + L, sum_lows(Rs, S1, S).
sum_highs([], S, S).
sum_highs([_-H|Rs], S0, S) :- S1 is S0 + H, sum_highs(Rs, S1, S).

% Each case also scaled by 2^25: the same solutions, but products and
% slacks beyond what the single-word variant may hold.
check_random(0, _) :- !.
check_random(K, S0) :-
        random_case(S0, S, Case),
        check_case(Case),
        Case = case(Cs, Doms, Rel, Rhs),
        scaled(Cs, Scaled), BigRhs is Rhs * 33554432,
        check_case(case(Scaled, Doms, Rel, BigRhs)),
        K1 is K - 1,
        check_random(K1, S).

test(random_instances_against_enumeration) :- check_random(300, 4711).

% ---- Changes and backtracking against fresh postings ----

% For every subset of Steps (restrictions Index-Range, applied in order
% after posting, each undone by backtracking before the next subset), the
% domains equal those of a fresh posting on the restricted domains.
incremental_agrees(Cs, Doms, Rel, Rhs, Steps) :-
        length(Doms, N), length(Xs, N),
        findall(Sub-R,
                (   set_domains(Xs, Doms), scalar_product(Cs, Xs, Rel, Rhs),
                    apply_some(Steps, Xs, Sub), result(Xs, R)
                ),
                Incremental),
        findall(Sub-R,
                (   subset_of(Steps, Sub), length(Ys, N),
                    set_domains(Ys, Doms), apply_all(Sub, Ys),
                    ( scalar_product(Cs, Ys, Rel, Rhs) -> result(Ys, R) ; fail )
                ),
                Fresh0),
        sort(Incremental, I1), sort(Fresh0, F1),
        (   I1 == F1 -> true
        ;   writeq(incremental(I1)), nl, writeq(fresh(F1)), nl, fail
        ).

result(Xs, R) :- doms(Xs, R).

apply_some([], _, []).
apply_some([S|Ss], Xs, Sub) :-
        (   apply_step(S, Xs), Sub = [S|Sub1]
        ;   Sub = Sub1
        ),
        apply_some(Ss, Xs, Sub1).

subset_of([], []).
subset_of([S|Ss], Sub) :- ( Sub = [S|Sub1] ; Sub = Sub1 ), subset_of(Ss, Sub1).

apply_all([], _).
apply_all([S|Ss], Xs) :- apply_step(S, Xs), apply_all(Ss, Xs).

apply_step(I-Range, Xs) :- nth1(I, Xs, X), X in Range.

test(incremental_le) :-
        incremental_agrees([2,3,-1], [0..10,0..10,0..10], #=<, 12,
                           [3-(0..4), 1-(2..10), 2-(1..1), 3-(0..2)]).
test(incremental_eq) :-
        incremental_agrees([1,2,2], [0..20,0..10,0..10], #=, 21,
                           [2-(3..10), 1-(0..12), 3-(0..3), 2-(3..4)]).
test(incremental_eq_units) :-
        incremental_agrees([1,1,-1,1], [0..9,0..9,0..9,0..9], #=, 7,
                           [1-(4..9), 3-(0..2), 2-(1..5), 4-(2..2)]).
test(incremental_ne) :-
        incremental_agrees([3,3], [0..5,0..5], #\=, 9,
                           [1-(1..2), 2-(1..1), 1-(2..2)]).
test(incremental_multi_word) :-
        incremental_agrees([1,-1,100000], [0..10,0..sup,0..3], #>=, 5,
                           [2-(3..sup), 1-(0..7), 3-(0..0), 2-(0..4)]).
% The end of a run writes back the terms it narrowed and moves the fixed
% ones behind the others; a run that narrowed one term with no fixed term
% among the others writes back that one alone.  Random sums under random
% steps (a value or a range of one variable), applied in every
% combination with backtracking in between: runs that narrow one term,
% several or none, with terms fixed by their own step or by a run.
random_steps(0, _, S, S, []) :- !.
random_steps(K, N, S0, S, [I-(Lo..Hi)|Steps]) :-
        rand(S0, S1, N, I0), I is I0 + 1,
        rand(S1, S2, 9, L0), Lo is L0 - 4,
        rand(S2, S3, 3, W0), ( W0 =:= 0 -> Hi = Lo ; Hi is min(4, Lo + W0 + 1) ),
        K1 is K - 1,
        random_steps(K1, N, S3, S, Steps).

check_write_back(0, _) :- !.
check_write_back(K, S0) :-
        random_case(S0, S1, case(Cs, Doms, Rel, Rhs)),
        length(Cs, N),
        random_steps(4, N, S1, S, Steps),
        (   incremental_agrees(Cs, Doms, Rel, Rhs, Steps) -> true
        ;   writeq(write_back(Cs, Doms, Rel, Rhs, Steps)), nl, fail
        ),
        K1 is K - 1,
        check_write_back(K1, S).

test(write_back_after_random_steps) :- check_write_back(150, 9091).

% Bounds beyond the small integers that need no pruning (their new
% bounds lie beyond the small integers too), then changes that bring
% them into reach.
test(incremental_infinite_bounds) :-
        incremental_agrees([1,1,100000000], [0..sup,0..sup,0..10], #=<, 1000000000,
                           [1-(5..sup), 2-(20000000..sup), 3-(8..10)]).
expect(infinite_bounds_come_into_reach, R,
       (   X in 0..sup, Y in 0..sup, Z in 0..10,
           scalar_product([1,1,100000000], [X,Y,Z], #=<, 1000000000),
           X in 5..sup, Y in 20000000..sup, doms([X,Y,Z], R1),
           Z in 8..10, doms([X,Y,Z], R2), R = R1/R2
       ),
       [[5..sup,20000000..sup,0..9]/[5..180000000,20000000..199999995,8..9]]).

% Under labeling: every solution and no other.
test(labeling_agrees_with_enumeration) :-
        Case = case([3,-2,1], [0..4,0..4,0..4], #=, 2),
        solutions(Case, Sols),
        findall([X,Y,Z], ( ins_([X,Y,Z], 0..4), scalar_product([3,-2,1],[X,Y,Z],#=,2),
                           labeling([], [X,Y,Z]) ), Found),
        Found == Sols.

% X ins_ D for a list (the library has domain/3 for intervals).
ins_([], _).
ins_([X|Xs], D) :- X in D, ins_(Xs, D).

% ---- The choice of variant at posting ----

% The native reading of the terms' bounds (linear_variant/4) against the
% Prolog one (linear_variant_read/4), each on fresh variables: the same
% variant, and the same domains after it (an equation's one open term
% closed, or left as it was when closing fails or leaves the single word).
variant_case(all_small, [3,-2,5]-[0..10,(-4)..4,1..9]-(=<)-7).
variant_case(too_wide, [1000,1000]-[0..600000,0..600000]-(=<)-0).
variant_case(wide_rhs, [1,1]-[0..10,0..10]-(=)-1073741800).
variant_case(rhs_past_small, [1,1]-[0..10,0..10]-(=<)-268435456).
variant_case(open_closed, [1,-24,-13]-[inf..sup,0..4,0..4]-(=)-0).
variant_case(open_negative_coefficient, [-3,2,5]-[0..sup,0..10,(-5)..5]-(=)-4).
variant_case(open_half_bounded, [2,1]-[inf..100,0..9]-(=)-7).
variant_case(open_not_equation, [1,-24,-13]-[inf..sup,0..4,0..4]-(=<)-0).
variant_case(open_two, [1,1,1]-[inf..sup,0..sup,0..4]-(=)-0).
variant_case(open_closed_still_wide, [1,-1000,-1000]-[inf..sup,0..300000,0..300000]-(=)-0).
variant_case(open_range_past_small, [1,-100000]-[inf..sup,0..100000]-(=)-0).
variant_case(open_others_past_small, [1,268435455,268435455]-[inf..sup,0..268435455,0..268435455]-(=)-0).
variant_case(open_closing_fails, [1,-1]-[100..sup,0..5]-(=)-0).
variant_case(open_divides, [3,-1]-[inf..sup,0..10]-(=)-1).

variant_outcome(Reader, Cs-Ds-Op-Rhs, Variant-R) :-
        length(Ds, N), length(Xs, N),
        set_domains(Xs, Ds),
        terms(Cs, Xs, Terms),
        (   call(Reader, Terms, Op, Rhs, Variant) -> doms(Xs, R)
        ;   Variant = fails, R = []
        ).

terms([], [], []).
terms([C|Cs], [X|Xs], [t(C, X, A)|Ts]) :-
        clpfd:arg_attribute(X, A, terms, 1),
        terms(Cs, Xs, Ts).

test(variant_native_reading_agrees) :-
        forall(variant_case(Name, Case),
               (   variant_outcome(clpfd:linear_variant, Case, Native),
                   variant_outcome(clpfd:linear_variant_read, Case, Read),
                   (   Native == Read -> true
                   ;   writeq(Name-native(Native)-read(Read)), nl, fail
                   )
               )).

% The variants the cases stand for (so that the table keeps covering
% each way out of the native reading).
expect(variant_cases_as_meant, Name-V,
       (   mem(Name, [all_small, too_wide, open_closed, open_not_equation, open_two,
                      open_closed_still_wide, open_closing_fails, rhs_past_small]),
           variant_case(Name, Case), variant_outcome(clpfd:linear_variant, Case, V-_)
       ),
       [all_small-8, too_wide-0, open_closed-8, open_not_equation-0, open_two-0,
        open_closed_still_wide-0, open_closing_fails-0, rhs_past_small-8]).

% A model's equation defining an unbounded value, posted compiled (the
% checked form) and through call/1 (the run-time reading): the same
% domains, and the same under labeling.
knap_post(V, Xs) :-
        Xs = [X1,X2,X3], domain(Xs, 0, 4),
        V #= 24*X1 + 13*X2 + 23*X3.
knap_post_called(V, Xs) :-
        Xs = [X1,X2,X3], domain(Xs, 0, 4),
        G = (V #= 24*X1 + 13*X2 + 23*X3), call(G).

test(defined_value_compiled_and_called) :-
        knap_post(V1, Xs1), knap_post_called(V2, Xs2),
        fd_dom(V1, D1), fd_dom(V2, D2), D1 == D2, D1 == 0..240,
        findall(V1-Xs1, ( Xs1 = [_, 2|_], labeling([], Xs1) ), L1),
        findall(V2-Xs2, ( Xs2 = [_, 2|_], labeling([], Xs2) ), L2),
        L1 == L2, length(L1, 25).

% ---- Several sums under a search ----

% Random models of two or three sums over three or four variables with
% domains inside -3..3: a variable may occur more than once in a sum,
% coefficients are -3..3 but 0, relations =<, >=, = and \=; in one model
% of three, two variables are unified after posting (two terms of a sum
% may then share a variable, which each run prunes through both).
% Labelled fully, each model gives exactly the solutions an enumeration
% of the domains gives, in the same order: the search backtracks into the
% sums at every level, and each backtrack must find their sums as they
% were there.
random_model(S0, S, model(Doms, Sums, Alias)) :-
        rand(S0, S1, 2, NV0), NV is NV0 + 3,
        random_domains(NV, S1, S2, Doms),
        rand(S2, S3, 2, NS0), NS is NS0 + 2,
        random_sums(NS, NV, S3, S4, Sums),
        rand(S4, S5, 3, A), rand(S5, S6, NV, I0), rand(S6, S, NV, K0),
        (   A =:= 0, I0 =\= K0 -> I is I0 + 1, K is K0 + 1, Alias = I-K
        ;   Alias = none
        ).

random_domains(0, S, S, []) :- !.
random_domains(N, S0, S, [Lo..Hi|Ds]) :-
        rand(S0, S1, 4, L0), rand(S1, S2, 4, W), Lo is L0 - 3, Hi is min(3, Lo + W + 1),
        N1 is N - 1,
        random_domains(N1, S2, S, Ds).

random_sums(0, _, S, S, []) :- !.
random_sums(K, NV, S0, S, [sum(Cs, Is, Rel, Rhs)|Ss]) :-
        rand(S0, S1, 3, NT0), NT is NT0 + 2,
        random_sum_terms(NT, NV, S1, S2, Cs, Is),
        rand(S2, S3, 4, RI), nth0(RI, [#=<, #>=, #=, #\=], Rel),
        rand(S3, S4, 9, R0), Rhs is R0 - 4,
        K1 is K - 1,
        random_sums(K1, NV, S4, S, Ss).

% NT terms C*X_I; I in 1..NV, repeats allowed.
random_sum_terms(0, _, S, S, [], []) :- !.
random_sum_terms(N, NV, S0, S, [C|Cs], [I|Is]) :-
        rand(S0, S1, 6, C0), ( C0 < 3 -> C is C0 - 3 ; C is C0 - 2 ),
        rand(S1, S2, NV, I0), I is I0 + 1,
        N1 is N - 1,
        random_sum_terms(N1, NV, S2, S, Cs, Is).

post_sums([], _).
post_sums([sum(Cs, Is, Rel, Rhs)|Ss], Xs) :-
        picked(Is, Xs, Ys),
        scalar_product(Cs, Ys, Rel, Rhs),
        post_sums(Ss, Xs).

picked([], _, []).
picked([I|Is], Xs, [Y|Ys]) :- nth1(I, Xs, Y), picked(Is, Xs, Ys).

sums_hold([], _).
sums_hold([sum(Cs, Is, Rel, Rhs)|Ss], Vs) :-
        picked(Is, Vs, Ws), weighted(Cs, Ws, 0, S), holds(Rel, S, Rhs),
        sums_hold(Ss, Vs).

check_model(model(Doms, Sums, Alias)) :-
        length(Doms, N),
        findall(Vs, ( length(Vs, N), values(Vs, Doms), aliased(Alias, Vs), sums_hold(Sums, Vs) ), Expected),
        findall(Xs, ( length(Xs, N), set_domains(Xs, Doms), post_sums(Sums, Xs), aliased(Alias, Xs),
                      labeling([], Xs) ),
                Found),
        (   Found == Expected -> true
        ;   writeq(model(Doms, Sums, Alias)-expected(Expected)-found(Found)), nl, fail
        ).

aliased(none, _).
aliased(I-K, Xs) :- nth1(I, Xs, X), nth1(K, Xs, X).

check_models(0, _) :- !.
check_models(K, S0) :-
        random_model(S0, S, Model),
        check_model(Model),
        K1 is K - 1,
        check_models(K1, S).

test(random_models_labelled_against_enumeration) :- check_models(300, 1234).

% The same models with every sum over 17 terms or more, past the length
% up to which a sum keeps only its widest term rather than a heap of its
% terms: each sum gets sixteen more terms over variables of -1..1, which
% are all bound to 0 once every sum is posted, so that the sums then
% narrow as the short ones do.  Each model is also posted with every
% coefficient and right-hand side scaled by 2^25, which takes the
% multi-word variant.  Labelled fully, both give exactly the solutions of
% an enumeration, in order; after the padding is bound and again after
% the first variable's value is chosen, no term of an inequality or
% equation is wider than the slack of its side.
long_sums([], _, _, [], []).
long_sums([sum(Cs, Is, Rel, Rhs)|Ss], Xs, Scale, [p(Rel, Ks, Vs, R)|Ps], Pads) :-
        picked(Is, Xs, Ys),
        padding(16, PadCs, PadVs),
        append(Cs, PadCs, Cs1), append(Ys, PadVs, Vs),
        scaled(Cs1, Scale, Ks),
        R is Rhs * Scale,
        scalar_product(Ks, Vs, Rel, R),
        append(PadVs, Pads1, Pads),
        long_sums(Ss, Xs, Scale, Ps, Pads1).

padding(0, [], []) :- !.
padding(K, [C|Cs], [P|Ps]) :-
        C is (K mod 3 + 1) * (1 - 2 * (K mod 2)),
        P in -1..1,
        K1 is K - 1,
        padding(K1, Cs, Ps).

zeros([]).
zeros([0|Zs]) :- zeros(Zs).

% No term exceeds the slack of a side its relation has.
at_fixpoint([]).
at_fixpoint([p(Rel, Ks, Vs, R)|Ps]) :-
        ranges(Ks, Vs, Ranges),
        sum_lows(Ranges, 0, Lo), sum_highs(Ranges, 0, Hi),
        F is R - Lo, E is Hi - R,
        (   Rel == #=< -> \+ ( mem(L-H, Ranges), H - L > F )
        ;   Rel == #>= -> \+ ( mem(L-H, Ranges), H - L > E )
        ;   Rel == #= -> \+ ( mem(L-H, Ranges), W is H - L, ( W > F ; W > E ) )
        ;   true
        ),
        at_fixpoint(Ps).

scaled([], _, []).
scaled([C|Cs], Scale, [K|Ks]) :- K is C * Scale, scaled(Cs, Scale, Ks).

check_long_model(model(Doms, Sums, Alias)) :-
        length(Doms, N),
        findall(Vs, ( length(Vs, N), values(Vs, Doms), aliased(Alias, Vs), sums_hold(Sums, Vs) ), Expected),
        forall(mem(Scale, [1, 33554432]),
               (   findall(Xs, ( length(Xs, N), set_domains(Xs, Doms),
                                 long_sums(Sums, Xs, Scale, Ps, Pads), aliased(Alias, Xs), zeros(Pads),
                                 at_fixpoint(Ps), Xs = [X|Rest], indomain(X), at_fixpoint(Ps),
                                 labeling([], Rest) ),
                           Found),
                   (   Found == Expected -> true
                   ;   writeq(long(Scale, model(Doms, Sums, Alias))-expected(Expected)-found(Found)), nl, fail
                   )
               )).

check_long_models(0, _) :- !.
check_long_models(K, S0) :-
        random_model(S0, S, Model),
        check_long_model(Model),
        K1 is K - 1,
        check_long_models(K1, S).

test(random_long_models_labelled_against_enumeration) :- check_long_models(300, 1234).

% The same short models (the widest term kept, no heap), posted as they
% are and with every coefficient and right-hand side scaled by 2^25 (the
% multi-word variant), labelled fully with every sum at its fixpoint
% after each choice: at each node after a backtrack the daemons rebuild
% the sums from the state's bounds, and the plain-word rebuild must set
% them as the multi-word one does.  Both give exactly the solutions of an
% enumeration, in order.
scaled_sums([], _, _, []).
scaled_sums([sum(Cs, Is, Rel, Rhs)|Ss], Xs, Scale, [p(Rel, Ks, Ys, R)|Ps]) :-
        picked(Is, Xs, Ys),
        scaled(Cs, Scale, Ks),
        R is Rhs * Scale,
        scalar_product(Ks, Ys, Rel, R),
        scaled_sums(Ss, Xs, Scale, Ps).

labelled_at_fixpoint([], _).
labelled_at_fixpoint([X|Xs], Ps) :-
        indomain(X), at_fixpoint(Ps),
        labelled_at_fixpoint(Xs, Ps).

check_short_model(model(Doms, Sums, Alias)) :-
        length(Doms, N),
        findall(Vs, ( length(Vs, N), values(Vs, Doms), aliased(Alias, Vs), sums_hold(Sums, Vs) ), Expected),
        forall(mem(Scale, [1, 33554432]),
               (   findall(Xs, ( length(Xs, N), set_domains(Xs, Doms), scaled_sums(Sums, Xs, Scale, Ps),
                                 aliased(Alias, Xs), at_fixpoint(Ps), labelled_at_fixpoint(Xs, Ps) ),
                           Found),
                   (   Found == Expected -> true
                   ;   writeq(short(Scale, model(Doms, Sums, Alias))-expected(Expected)-found(Found)), nl, fail
                   )
               )).

check_short_models(0, _) :- !.
check_short_models(K, S0) :-
        random_model(S0, S, Model),
        check_short_model(Model),
        K1 is K - 1,
        check_short_models(K1, S).

test(random_short_models_at_fixpoint_single_and_multi_word) :- check_short_models(300, 2718).

% A sum posted by compiled code and through call/1, then two of its
% variables unified (the run prunes the one variable through two terms,
% and its daemons must hear of it): the same solutions from each, and
% exactly those of an enumeration.
posted_sum(compiled_eq, [X, Y, Z, W]) :- 2*X - Y + 3*Z - W #= 1.
posted_sum(called_eq, [X, Y, Z, W]) :- G = (2*X - Y + 3*Z - W #= 1), call(G).
posted_sum(compiled_le, [X, Y, Z, W]) :- X + 2*Y - Z + W #=< -1.
posted_sum(called_le, [X, Y, Z, W]) :- G = (X + 2*Y - Z + W #=< -1), call(G).
posted_sum(compiled_ge, [X, Y, Z, W]) :- 3*X - 2*Y + Z + W #>= 4.
posted_sum(called_ge, [X, Y, Z, W]) :- G = (3*X - 2*Y + Z + W #>= 4), call(G).

sum_holds(eq, [X, Y, Z, W]) :- 2*X - Y + 3*Z - W =:= 1.
sum_holds(le, [X, Y, Z, W]) :- X + 2*Y - Z + W =< -1.
sum_holds(ge, [X, Y, Z, W]) :- 3*X - 2*Y + Z + W >= 4.

% unify(Which, Vs): the pairs made one after posting.
unify(zy, [_, Y, Y, _]).
unify(wx, [X, _, _, X]).
unify(zx_wy, [X, Y, X, Y]).

test(sums_with_variables_unified_after_posting) :-
        forall(( mem(Rel-Ways, [eq-[compiled_eq, called_eq], le-[compiled_le, called_le],
                                ge-[compiled_ge, called_ge]]),
                 mem(U, [zy, wx, zx_wy]) ),
               (   findall(Vs, ( length(Vs, 4), values(Vs, [-2..2, -2..2, -2..2, -2..2]), unify(U, Vs),
                                 sum_holds(Rel, Vs) ),
                           Expected),
                   forall(mem(Way, Ways),
                          (   findall(Vs, ( length(Vs, 4), domain(Vs, -2, 2), posted_sum(Way, Vs),
                                            unify(U, Vs), labeling([], Vs) ),
                                      Found),
                              (   Found == Expected -> true
                              ;   writeq(Way-U-expected(Expected)-found(Found)), nl, fail
                              )
                          ))
               )).
