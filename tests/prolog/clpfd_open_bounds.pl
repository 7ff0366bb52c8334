% Constraints posted while a bound is open (inf or sup), against the same
% constraints posted on closed domains:
% - equations whose coefficients share a factor but for one answer at
%   once, however open the other variables are (a bound moved onto a
%   congruence's solutions never walks an open bound value by value);
% - reified and negated comparisons at the ends of the solver's integers
%   (linear ones, ones holding a nonlinear part, and linear constraints
%   whose merged coefficients pass the range) give the same solutions
%   whether the domains or the formula come first (a table, each goal in
%   both orders, against a brute force over the values written beside
%   it);
% - a value whose image under an expression (abs, -, *, //, min, max,
%   mod, rem of values at the ends) passes the range has no solution where
%   the program's variable would hold the image, and stays where only a
%   part of the expression passes (or the overflow comes), in both
%   posting orders, against a brute force;
% - a cyclic range term is a type error wherever a range is read.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

doms([], []).
doms([X|Xs], [D|Ds]) :- ( integer(X) -> D = X ; fd_dom(X, D) ), doms(Xs, Ds).

% ---- Common-factor equations ----

% factor(Name, Vars, Goal, Domains): Goal, posted with a time limit,
% answers at once with Domains; further bindings are checked below.
factor(three_bound_after, [X, Y, Z], (X - 3*Y + 3*Z #= 0, X = 3), [3, inf..sup, inf..sup]).
factor(twelve_in_range, [X, Y, Z], (X - 12*Y - 12*Z #= -10, X in 1..3), [2, inf..sup, inf..sup]).
factor(six_three, [X, Y, Z], (-X - 6*Y - 3*Z #= -4, X in 1..2), [1, inf..sup, inf..sup]).
factor(six_set_after, [X, Y, Z], (2*X - 6*Y + 6*Z #= -12, X in {1,2,3}), [3, inf..sup, inf..sup]).
factor(seven_window, [X, Y, Z], (X - 7*Y + 14*Z #= 3, X in -6..6), [-4..3, inf..sup, inf..sup]).
factor(half_open, [X, Y, Z], (X - 3*Y + 3*Z #= 0, X in 0..sup, Y in 0..sup), [0..sup, 0..sup, inf..sup]).
factor(four_terms, [X, Y, Z, W], (5*X - 3*Y + 3*Z - 12*W #= 1, X = 2), [2, inf..sup, inf..sup, inf..sup]).
factor(at_the_top, [X, Y, Z], (X - 3*Y + 3*Z #= 268435455, X in 268435450..sup),
       [268435450..sup, inf..sup, inf..sup]).

test(common_factor_equations_answer_at_once) :-
        forall(factor(Name, Vs, Goal, Want),
               (   time_out(Goal, 5000, R), R == success, doms(Vs, Got), Got == Want -> true
               ;   format(user_error, "~w: expected ~q at once~n", [Name, Want]), fail
               )).

% No solution: the congruence of the unit term fails before two wide
% terms walk each other's bounds down by a stride a round.
test(common_factor_equations_without_solutions_fail_at_once) :-
        forall(mem(Name-Goal, [
                   open-(7*X1 + Y1 - 7*Z1 #= 13, Y1 in 1..2),
                   half_open-(7*X2 + Y2 - 7*Z2 #= 13, X2 in -6..sup, Y2 in {1,2}),
                   wide-(Y3 in 1..2, X3 in -268435456..268435455, Z3 in -268435456..268435455,
                         7*X3 + Y3 - 7*Z3 #= 13),
                   % two open terms of stride 6, the others' sum 2..4 short of one
                   open_pair-(X4 in {2,3}, Y4 in inf..6, Z4 in {5,6}, 6*W4 - X4 - 6*Y4 + Z4 #= 0),
                   open_pair_24-(X5 in 1..5, Y5 in {-1,0}, Z5 in inf..6, -X5 - 2*Y5 + 24*W5 - 24*Z5 #= -12)]),
               (   time_out(\+ Goal, 5000, success) -> true
               ;   format(user_error, "~w: expected to fail at once~n", [Name]), fail
               )).

% What is left is the equation less its fixed term: Y - Z = 1 and the
% like, so that binding one more variable fixes the last.
test(common_factor_residuals) :-
        forall(mem(Name-Goal-Vs-Want, [
                   three-(X1 - 3*Y1 + 3*Z1 #= 0, X1 = 3, Y1 = 10)-[X1, Y1, Z1]-[3, 10, 9],
                   twelve-(X2 - 12*Y2 - 12*Z2 #= -10, X2 in 1..3, Y2 = 5)-[X2, Y2, Z2]-[2, 5, -4],
                   six-(-X3 - 6*Y3 - 3*Z3 #= -4, X3 in 1..2, Y3 = 2)-[X3, Y3, Z3]-[1, 2, -3],
                   set-(2*X4 - 6*Y4 + 6*Z4 #= -12, X4 in {1,2,3}, Z4 = 0)-[X4, Y4, Z4]-[3, 3, 0]]),
               (   time_out(Goal, 5000, success), Vs == Want -> true
               ;   format(user_error, "~w: expected ~q~n", [Name, Want]), fail
               )).

% ---- Reified and negated comparisons, both posting orders ----

% order(Name, Vars, Sets, Formula, Holds): Formula over Vars, each of
% which takes the values of its set; Holds is the comparison on integers.
order(negated_eq_top, [Z], [[-268435456, -1, 0, 1, 2, 5, 268435455]],
      #\ (Z + 268435454 #= 268435455), Z + 268435454 =\= 268435455).
order(negated_eq_past_top, [Z], [[268435453, 268435454, 268435455]],
      #\ (Z + 1 #= 268435455), Z + 1 =\= 268435455).
order(negated_le_top, [Y], [[0, 268435445, 268435446, 268435455]],
      #\ (Y + 10 #=< 268435455), Y + 10 > 268435455).
order(reified_ge_bottom, [B, Y, Z], [[0, 1], [-268435456, 0], [1, -1]],
      B #<=> (Y - Z #>= -268435456), ( Y - Z >= -268435456 -> B =:= 1 ; B =:= 0 )).
order(reified_ge_two_x, [X, B, Y], [[268435453], [0, 1], [-268435456, -268435450, -268435449, 0]],
      B #<=> (-Y - 2*X #>= -268435456), ( -Y - 2*X >= -268435456 -> B =:= 1 ; B =:= 0 )).
order(reified_ne_sum_top, [B, X, Y], [[0, 1], [1], [268435454, 268435455]],
      B #<=> (X + Y #\= 268435455), ( X + Y =\= 268435455 -> B =:= 1 ; B =:= 0 )).
order(reified_ne_minus_bottom, [B, X], [[0, 1], [-268435456, -268435455]],
      B #<=> (-X #\= 268435455), ( -X =\= 268435455 -> B =:= 1 ; B =:= 0 )).
order(negated_eq_two_x, [X, Z], [[-1], [-268435456, -1, 0, 268435454]],
      #\ (Z + 2*X + 268435454 #= 268435455), Z + 2*X + 268435454 =\= 268435455).
order(equivalence_of_two, [X, Y, Z], [[-2, 1, 2, 134217727], [-2, 3, 268435454, 268435455], [0]],
      (Y + 134217728 #=< 268435455) #<=> (X - Y - Z + 2 #= X + Z),
      ( Y + 134217728 =< 268435455 -> T = 1 ; T = 0 ), ( X - Y - Z + 2 =:= X + Z -> T =:= 1 ; T =:= 0 )).
order(reified_eq_false, [B, X, Y], [[0], [-268435455, -268435454, -2], [0]],
      B #<=> (-2*X + Y + 2 #= 268435455), ( -2*X + Y + 2 =:= 268435455 -> B =:= 1 ; B =:= 0 )).
order(reified_sum_of_tops, [B, X, Y], [[0, 1], [268435455], [268435455]],
      B #<=> (X + Y #>= 0), ( X + Y >= 0 -> B =:= 1 ; B =:= 0 )).
order(reified_eq_past_top, [B, X, Z], [[0, 1], [200000000], [0, 268435455]],
      B #<=> (Z #= X + 100000000), ( Z =:= X + 100000000 -> B =:= 1 ; B =:= 0 )).
order(reified_ne_times_bottom, [B, Y], [[0, 1], [-268435456]],
      B #<=> (-2*Y #\= 5), ( -2*Y =\= 5 -> B =:= 1 ; B =:= 0 )).
order(reified_lt_past_top, [B, X, Y], [[0, 1], [0, 5, 10], [268435455]],
      B #<=> (X #< Y + 5), ( X < Y + 5 -> B =:= 1 ; B =:= 0 )).
order(reified_eq_three_y, [B, Y, Z], [[0, 1], [-268435455], [0]],
      B #<=> (Z #= 3*Y + 5), ( Z =:= 3*Y + 5 -> B =:= 1 ; B =:= 0 )).
order(implication_at_bottom, [B, X, Y], [[0, 1], [-268435456, -268435455], [-1, 0, 1]],
      B #=> (X - Y #< -268435455), ( B =:= 0 -> true ; X - Y < -268435455 )).
order(disjunction_at_top, [X, Y], [[268435454, 268435455], [-1, 0, 1]],
      (X + Y #> 268435455) #\/ (X - Y #= 268435455), ( X + Y > 268435455 -> true ; X - Y =:= 268435455 )).
% A comparison holding a nonlinear part, whose other side (3*X with X
% near 10^8) passes the range: decided on the whole form, as it is
% without the nonlinear part, not through an auxiliary 3*X.
order(reified_abs_three_x, [B, X, Y], [[0, 1], [100000000, 100000001], [0, 1]],
      B #<=> (abs(Y) #< 3*X), ( abs(Y) < 3*X -> B =:= 1 ; B =:= 0 )).
order(reified_max_three_x, [B, X, Y, Z], [[0, 1], [100000000, 100000001], [0, 1], [-1, 2]],
      B #<=> (max(Y, Z) #< 3*X), ( max(Y, Z) < 3*X -> B =:= 1 ; B =:= 0 )).
order(reified_min_three_x, [B, X, Y, Z], [[0, 1], [100000000, 100000001], [0, 1], [-1, 2]],
      B #<=> (min(Y, Z) #< 3*X), ( min(Y, Z) < 3*X -> B =:= 1 ; B =:= 0 )).
order(reified_product_three_x, [B, X, Y, Z], [[0, 1], [100000000, 100000001], [0, 1], [-1, 2]],
      B #<=> (Y*Z #< 3*X), ( Y*Z < 3*X -> B =:= 1 ; B =:= 0 )).
order(reified_mod_three_x, [B, X, Y], [[0, 1], [100000000, 100000001], [0, 1, 5]],
      B #<=> (Y mod 2 #< 3*X), ( Y mod 2 < 3*X -> B =:= 1 ; B =:= 0 )).
order(reified_quotient_three_x, [B, X, Y], [[0, 1], [100000000, 100000001], [-7, 0, 5]],
      B #<=> (Y // 2 #< 3*X), ( Y // 2 < 3*X -> B =:= 1 ; B =:= 0 )).
order(negated_abs_three_x, [X, Y], [[100000000, 100000001], [0, 1]],
      #\ (abs(Y) #>= 3*X), abs(Y) < 3*X).
order(disjunction_abs_three_x, [B, X, Y], [[0, 1], [-100000001, 100000000], [0, 1]],
      (abs(Y) #< 3*X) #\/ B, ( abs(Y) < 3*X -> true ; B =:= 1 )).
order(reified_abs_eq_three_x, [B, X, Y], [[0, 1], [1, 100000000], [-3, 0, 3]],
      B #<=> (abs(Y) #= 3*X), ( abs(Y) =:= 3*X -> B =:= 1 ; B =:= 0 )).
order(reified_abs_sum_x, [B, X, Y], [[0, 1], [100000000, 100000001], [0, 1]],
      B #<=> (abs(Y) #< X + X + X), ( abs(Y) < X + X + X -> B =:= 1 ; B =:= 0 )).
order(reified_abs_three_x_bottom, [B, X, Y], [[0, 1], [-100000001, -100000000], [-1, 0]],
      B #<=> (abs(Y) #> 3*X), ( abs(Y) > 3*X -> B =:= 1 ; B =:= 0 )).
% Sides sharing a variable compared as their difference: its one term
% (-min(2*X, Z) here) is decided on that part alone, not through an
% auxiliary for the side, which would pass the range.
order(reified_shared_difference, [X, B, Z], [[-89478487, -89478486], [0, 1], [-268435456, -268435455]],
      ((min(2*X, Z) + B) #> B) #<=> B, ( min(2*X, Z) + B > B -> B =:= 1 ; B =:= 0 )).
% A variable's coefficients, each within the range, merged past it (and
% past a machine word): the constraint is posted, not an error.
order(merged_lt, [X, Y], [[0, 1], [0, 1]],
      268435455*X + Y + 7*X #< 1, 268435455*X + Y + 7*X < 1).
order(merged_eq, [X, Y], [[0, 1], [0, 1]],
      268435455*X + Y + 2*X #= 268435457, 268435455*X + Y + 2*X =:= 268435457).
order(merged_ne, [X, Y], [[0, 1], [0, 1]],
      268435455*X + Y + 3*X #\= 268435458, 268435455*X + Y + 3*X =\= 268435458).
order(merged_scalar_product, [X, Y], [[0, 1], [0, 1]],
      scalar_product([268435455, 1, 7], [X, Y, X], #<, 1), 268435455*X + Y + 7*X < 1).
order(merged_bottom, [X, Y], [[-1, 0, 1], [0, 1, 2]],
      -268435456*X + Y - 5*X #> -268435460, -268435456*X + Y - 5*X > -268435460).
order(merged_past_a_word, [X, Y], [[-1, 0, 1], [0, 1]],
      scalar_product([268435455, 268435455, 268435455, 268435455, 268435455, 268435455,
                      268435455, 268435455, 268435455, 1], [X, X, X, X, X, X, X, X, X, Y], #=, -2415919094),
      9*268435455*X + Y =:= -2415919094).
order(merged_at_the_ends, [X, Y, Z], [[-1, 0, 1], [0, 1], [-268435456, 5, 268435455]],
      268435455*X + 268435455*X - Z #=< -268435454 + Y, 2*268435455*X - Z =< -268435454 + Y).
order(merged_past_a_word_beside_wide, [X, Y], [[-1, 0, 1], [-1, 0, 1]],
      scalar_product([268435455, 268435455, 268435455, 268435455, 268435455, 268435455,
                      268435455, 268435455, 268435455, 268435454], [X, X, X, X, X, X, X, X, X, Y], #>=, 0),
      9*268435455*X + 268435454*Y >= 0).
order(dominating_coefficient, [X, Y], [[-1, 0, 1], [-268435456, 0, 268435455]],
      12345678901234567890*X + Y #> -5, 12345678901234567890*X + Y > -5).
% A part alone against a constant beyond the range that its operands'
% values reach: the part's values past the range are its own, and the
% comparison is decided on them exactly (16384*16384 reaches 2^28, and
% |-268435456| does not pass it), no error.
order(reified_product_past_top, [B, X, Y], [[0, 1], [16383, 16384], [16384, 16385]],
      B #<=> (X*Y #>= 268435456), ( X*Y >= 268435456 -> B =:= 1 ; B =:= 0 )).
order(negated_abs_past_top, [Y, Z], [[-268435456, -5, 268435455], [0, 1]],
      #\ (abs(Y) + 0*Z #> 268435456), \+ abs(Y) + 0*Z > 268435456).
order(implied_min_past_bottom, [B, X, Y], [[0, 1], [-268435456, 7], [-3, 5]],
      B #=> (min(2*X, Y) #=< -268435457), ( B =:= 1 -> min(2*X, Y) =< -268435457 ; true )).
% Coefficients far past a machine word, where bringing one down to what
% decides alike still leaves it past 64 words: the constraint is posted,
% exact, not an error.
order(wide_coefficient_reaching_rhs, [X, Y], [[0, 1], [0, 1, 2, 3]],
      30000000000000000000 #= 10000000000000000000*Y + X, 30000000000000000000 =:= 10000000000000000000*Y + X).
order(wide_merged_ne, [X, Y], [[0, 1], [-1, 0, 1]],
      scalar_product([268435455, 2147483647, 134217728, 7, 3, -10000000000000000000],
                     [X, Y, Y, Y, X, Y], #\=, 447118855),
      268435458*X + (2281701382 - 10000000000000000000)*Y =\= 447118855).
order(two_wide_coefficients, [X, Y, Z], [[-1, 0, 1], [0, 1], [-268435456, -5, 0, 268435455]],
      10000000000000000000*X - 10000000000000000001*Y + Z #=< -5,
      10000000000000000000*X - 10000000000000000001*Y + Z =< -5).
order(wide_beside_wide_word, [X, Y, Z], [[-1, 0, 1], [-268435456, 0, 268435455], [0, 1]],
      10000000000000000000*X + 2147483647*Y - 268435456*Z #> 576460751766552575,
      10000000000000000000*X + 2147483647*Y - 268435456*Z > 576460751766552575).
order(wide_equation_at_the_ends, [X, Y], [[-268435456, 0, 268435455], [-1, 0, 1]],
      12345678901234567890*Y - 2147483647*X #= 12345678901234567890 - 576460749619068929,
      12345678901234567890*Y - 2147483647*X =:= 12345678901234567890 - 576460749619068929).
% Coefficients split into word-sized terms beside a right-hand side past
% 64 bits, which the native propagator's state cannot hold: an internal
% state error before (domain_error(global_constraint_state, _)).
order(split_beside_wide_rhs_eq, [X0, X1], [[268435452, 268435453], [268435451, 268435454]],
      1099511627777*X1 - 1000000000000*X1 - 4294967296*X0 - 10000000000*X0 #= 22875172674636144635,
      99511627777*X1 - 14294967296*X0 =:= 22875172674636144635).
order(split_beside_wide_rhs_ne, [X0, X1], [[268435452, 268435453], [268435451, 268435454]],
      scalar_product([1099511627777, -1000000000000, -4294967296, -10000000000], [X1, X1, X0, X0], #\=,
                     22875172674636144635),
      99511627777*X1 - 14294967296*X0 =\= 22875172674636144635).
order(split_beside_wide_rhs_ge, [X0, X1], [[268435452, 268435453], [268435451, 268435454]],
      99511627777*X1 - 14294967296*X0 #>= 22875172674636144635,
      99511627777*X1 - 14294967296*X0 >= 22875172674636144635).
order(split_beside_wide_rhs_gcd, [X0, X1], [[268435452, 268435453], [268435451, 268435454]],
      scalar_product([1099511627776, -1000000000000, -4294967296, -10000000000], [X1, X1, X0, X0], #\=,
                     22875172674367709183),
      99511627776*X1 - 14294967296*X0 =\= 22875172674367709183).
order(two_wide_terms_equation, [X, Y], [[-1, 0, 1, 268435455], [-268435456, -1, 0, 1]],
      10000000000000000000*X - 10000000000000000001*Y #= 10000000000000000000,
      10000000000000000000*X - 10000000000000000001*Y =:= 10000000000000000000).
order(reified_wide, [B, X, Y], [[0, 1], [-1, 0, 1], [-268435456, 5, 268435455]],
      B #<=> (10000000000000000000*X + 3000000000*Y #>= 5), ( 10000000000000000000*X + 3000000000*Y >= 5 -> B =:= 1 ; B =:= 0 )).
% Terms within the right-hand side's 64 bits whose bounds add up past
% them at the range's ends (the word-sized parts of 2^36*X times -2^28):
% a run of the native propagator overflowed, an error where the other
% values solve it; the sums too are kept to what 64 bits hold.
order(wide_terms_summed_past_64_bits, [X, Y], [[-268435456, 0, 268435455], [0, 1]],
      68719476735*X + 34359738496*Y #\= 5, 68719476735*X + 34359738496*Y =\= 5).
order(merged_terms_summed_past_64_bits, [X], [[-268435456, -3, 268435455]],
      scalar_product([34359738496, 4294967296, 34359738496], [X, X, X], #\=, -219043332865),
      73014444288*X =\= -219043332865).
order(word_terms_summed_past_64_bits, [X, Y, Z], [[-268435456, 1], [-268435456, 1], [0, 268435455]],
      2147483647*X + 2147483647*Y - 34359738368*Z #=< 0, 2147483647*X + 2147483647*Y - 34359738368*Z =< 0).
% A reified sum of the user's variables against a constant written beyond
% the range is exact, as the sum posted alone is, whichever comes first:
% a variable holds no value past the range, so an open bound is no value
% that reaches the constant.
order(reified_sum_never_reaching_top, [B, X, Y], [[0, 1], [268435450, 268435455], [-1, 268435455]],
      X + Y #< 1099511627776 #<=> B, ( X + Y < 1099511627776 -> B =:= 1 ; B =:= 0 )).
order(reified_sum_reaching_bottom, [B, X, Y], [[0, 1], [-268435456, 0], [0, 268435452]],
      B #<=> (9*X - 8*Y #>= -386289411), ( 9*X - 8*Y >= -386289411 -> B =:= 1 ; B =:= 0 )).
order(reified_sum_equal_past_top, [B, X, Y], [[0, 1], [0, 134217728, 268435455], [1, 134217728]],
      B #<=> (X + Y #= 268435456), ( X + Y =:= 268435456 -> B =:= 1 ; B =:= 0 )).
order(negated_sum_past_bottom, [X, Y, Z], [[-268435456, -1], [-268435456, 0], [0, 1]],
      #\ (X + Y - Z #=< -268435457), \+ X + Y - Z =< -268435457).
order(implied_by_sum_past_top, [B, X, Y], [[0, 1], [268435455, 3], [2, 268435454]],
      B #=> (X + Y #> 536870908), ( B =:= 1 -> X + Y > 536870908 ; true )).

% solutions(+Order, +Vars, +Sets, +Formula, -Sols): the assignments
% labeling finds, the domains set before the formula (first) or after it
% (last), or error(E).
solutions(Order, Vs, Sets, F, Sols) :-
        catch(findall(Vs, ( post(Order, Vs, Sets, F), labeling([], Vs) ), Sols0), E, Sols0 = error(E)),
        ( Sols0 = error(_) -> Sols = Sols0 ; msort(Sols0, Sols) ).

post(first, Vs, Sets, F) :- sets(Vs, Sets), call(F).
post(last, Vs, Sets, F) :- call(F), sets(Vs, Sets).

sets([], []).
sets([X|Xs], [S|Ss]) :- list_to_fdset(S, F), X in_set F, sets(Xs, Ss).

brute(Vs, Sets, Holds, Sols) :-
        findall(Vs, ( values(Vs, Sets), call(Holds) ), Sols0),
        msort(Sols0, Sols).

values([], []).
values([X|Xs], [S|Ss]) :- mem(X, S), values(Xs, Ss).

% Hundreds of terms of small coefficients (and the same as a sum at run
% time and as scalar_product/4) whose sums pass 64 bits at the bottom of
% the range: the native posting, the compiled one and the general one
% each raised where every labeling solves it.
many_word_terms([X1,X2,X3,X4,X5,X6,X7,X8,X9,X10,X11,X12,X13,X14,X15,X16,X17,X18,X19,X20,X21,X22,
                 X23,X24,X25,X26,X27,X28,X29,X30,X31,X32,X33,X34,X35,X36,X37,X38,X39,X40,X41,
                 X42,X43,X44,X45,X46,X47,X48,X49,X50,X51,X52,X53,X54,X55,X56,X57,X58,X59,X60,
                 X61,X62,X63,X64,X65,X66,X67,X68,X69,X70,X71,X72,X73,X74,X75,X76,X77,X78,X79,
                 X80,X81,X82,X83,X84,X85,X86,X87,X88,X89,X90,X91,X92,X93,X94,X95,X96,X97,X98,
                 X99,X100,X101,X102,X103,X104,X105,X106,X107,X108,X109,X110,X111,X112,X113,X114,
                 X115,X116,X117,X118,X119,X120,X121,X122,X123,X124,X125,X126,X127,X128,X129,
                 X130,X131,X132,X133,X134,X135,X136,X137,X138,X139,X140]) :-
        268435455*X1 + 268435454*X2 + 268435455*X3 + 268435454*X4 + 268435455*X5 +
        268435454*X6 + 268435455*X7 + 268435454*X8 + 268435455*X9 + 268435454*X10 +
        268435455*X11 + 268435454*X12 + 268435455*X13 + 268435454*X14 + 268435455*X15 +
        268435454*X16 + 268435455*X17 + 268435454*X18 + 268435455*X19 + 268435454*X20 +
        268435455*X21 + 268435454*X22 + 268435455*X23 + 268435454*X24 + 268435455*X25 +
        268435454*X26 + 268435455*X27 + 268435454*X28 + 268435455*X29 + 268435454*X30 +
        268435455*X31 + 268435454*X32 + 268435455*X33 + 268435454*X34 + 268435455*X35 +
        268435454*X36 + 268435455*X37 + 268435454*X38 + 268435455*X39 + 268435454*X40 +
        268435455*X41 + 268435454*X42 + 268435455*X43 + 268435454*X44 + 268435455*X45 +
        268435454*X46 + 268435455*X47 + 268435454*X48 + 268435455*X49 + 268435454*X50 +
        268435455*X51 + 268435454*X52 + 268435455*X53 + 268435454*X54 + 268435455*X55 +
        268435454*X56 + 268435455*X57 + 268435454*X58 + 268435455*X59 + 268435454*X60 +
        268435455*X61 + 268435454*X62 + 268435455*X63 + 268435454*X64 + 268435455*X65 +
        268435454*X66 + 268435455*X67 + 268435454*X68 + 268435455*X69 + 268435454*X70 +
        268435455*X71 + 268435454*X72 + 268435455*X73 + 268435454*X74 + 268435455*X75 +
        268435454*X76 + 268435455*X77 + 268435454*X78 + 268435455*X79 + 268435454*X80 +
        268435455*X81 + 268435454*X82 + 268435455*X83 + 268435454*X84 + 268435455*X85 +
        268435454*X86 + 268435455*X87 + 268435454*X88 + 268435455*X89 + 268435454*X90 +
        268435455*X91 + 268435454*X92 + 268435455*X93 + 268435454*X94 + 268435455*X95 +
        268435454*X96 + 268435455*X97 + 268435454*X98 + 268435455*X99 + 268435454*X100 +
        268435455*X101 + 268435454*X102 + 268435455*X103 + 268435454*X104 + 268435455*X105 +
        268435454*X106 + 268435455*X107 + 268435454*X108 + 268435455*X109 + 268435454*X110 +
        268435455*X111 + 268435454*X112 + 268435455*X113 + 268435454*X114 + 268435455*X115 +
        268435454*X116 + 268435455*X117 + 268435454*X118 + 268435455*X119 + 268435454*X120 +
        268435455*X121 + 268435454*X122 + 268435455*X123 + 268435454*X124 + 268435455*X125 +
        268435454*X126 + 268435455*X127 + 268435454*X128 + 268435455*X129 + 268435454*X130 +
        268435455*X131 + 268435454*X132 + 268435455*X133 + 268435454*X134 + 268435455*X135 +
        268435454*X136 + 268435455*X137 + 268435454*X138 + 268435455*X139 + 268435454*X140 #\= 5.

many_terms(compiled, L) :- many_word_terms(L).
many_terms(called, L) :- many_sum(L, 0, 0, S), G = (S #\= 5), call(G).
many_terms(scalar, L) :- many_coefficients(L, 0, Cs), scalar_product(Cs, L, #\=, 5).

many_sum([], _, S, S).
many_sum([X|Xs], I, S0, S) :- C is 268435455 - I mod 2, I1 is I + 1, many_sum(Xs, I1, S0 + C*X, S).

many_coefficients([], _, []).
many_coefficients([_|Xs], I, [C|Cs]) :- C is 268435455 - I mod 2, I1 is I + 1, many_coefficients(Xs, I1, Cs).

test(many_word_terms_summed_past_64_bits) :-
        findall(Way-R,
                ( mem(Way, [compiled, called, scalar]),
                  length(L, 140), domain(L, -268435456, -268435455),
                  catch(( many_terms(Way, L), labeling([], L) -> R = L ; R = failed ), error(E, _), R = E),
                  R \= [-268435456|_] ),
                Bad),
        Bad == [].

test(reified_at_the_ends_in_both_orders) :-
        findall(Name-Order,
                ( order(Name, Vs, Sets, F, Holds), mem(Order, [first, last]),
                  brute(Vs, Sets, Holds, Want),
                  solutions(Order, Vs, Sets, F, Got),
                  Got \== Want,
                  format(user_error, "~w posted ~w: expected ~q, got ~q~n", [Name, Order, Want, Got]) ),
                Bad),
        Bad == [].

% ---- Values whose image passes the range ----

% image(Name, X, Vars, Sets, Goal, Labels, Parts, Value): Goal defines X,
% left without a domain, from Vars, each of which takes the values of its
% set; Labels the order labeling takes.  An assignment of Vars is a
% solution when X = Value lies within the range: X is the program's
% variable, which holds no value past it, so a value whose image passes
% it has none.  The expressions of Parts (the operands the front end
% reads into auxiliaries) may pass the range: the answer is then the
% solutions, or the overflow where an assignment of the sets makes a
% part pass it; never fewer solutions.
image(abs_least, X, [Y], [[-268435456, 3]], X #= abs(Y), [X, Y], [], abs(Y)).
image(abs_least_interval, X, [Y], [[-268435456, -268435455, -7, 7]], X #= abs(Y), [X, Y], [], abs(Y)).
image(negated_least, X, [Y], [[-268435456, -5, 3]], X #= -Y, [X, Y], [], -Y).
image(times_minus_one, X, [Y], [[-268435456, 3]], X #= Y * -1, [X, Y], [], -Y).
image(doubled_both_ends, X, [Y], [[-268435456, -134217728, 3, 134217728, 268435455]], X #= 2*Y, [X, Y], [], 2*Y).
image(product_least, X, [Y, Z], [[-268435456, 3], [-1, 1]], X #= Y*Z, [Y, Z, X], [], Y*Z).
image(product_top, X, [Y, Z], [[2, 268435455], [1, 2]], X #= Y*Z, [Y, Z, X], [], Y*Z).
image(square_both_ends, X, [Y], [[-268435456, -16384, 3, 16383, 268435455]], X #= Y*Y, [X, Y], [], Y*Y).
image(quotient_minus_one, X, [Y], [[-268435456, 3]], X #= Y // -1, [X, Y], [], Y // -1).
image(quotient_least, X, [Y, Z], [[-268435456, 7], [-1, 2]], X #= Y // Z, [Y, Z, X], [], Y // Z).
image(sum_top, X, [Y], [[3, 268435451, 268435455]], X #= Y + 5, [X, Y], [], Y + 5).
image(difference_least, X, [Y], [[-268435456, 0]], X #= Y - 1, [X, Y], [], Y - 1).
image(min_of_negated, X, [Y], [[-268435456, 3]], X #= min(-Y, 5), [X, Y], [-Y], min(-Y, 5)).
image(max_of_successor, X, [Y], [[3, 268435455]], X #= max(Y + 1, 5), [X, Y], [Y + 1], max(Y + 1, 5)).
image(min_of_successor, X, [Y], [[3, 268435455]], X #= min(Y + 1, 5), [X, Y], [Y + 1], min(Y + 1, 5)).
image(max_of_negated, X, [Y], [[-268435456, 3]], X #= max(-Y, -5), [X, Y], [-Y], max(-Y, -5)).
image(min_of_doubled, X, [Y, Z], [[-268435456, -3], [-7, 0]], X #= min(2*Y, Z), [Y, Z, X], [2*Y], min(2*Y, Z)).
image(max_of_predecessor, X, [Y], [[-268435456, 0]], X #= max(Y - 1, -5), [X, Y], [Y - 1], max(Y - 1, -5)).
image(mod_of_doubled, X, [Y], [[3, 268435455]], X #= (2*Y) mod 5, [X, Y], [2*Y], (2*Y) mod 5).
image(rem_of_negated, X, [Y], [[-268435456, -9]], X #= (-Y) rem 7, [X, Y], [-Y], (-Y) rem 7).
image(abs_of_sum, X, [Y, Z], [[-268435456, -2], [-1, 1]], X #= abs(Y + Z), [Y, Z, X], [Y + Z], abs(Y + Z)).

in_range(V) :- V >= -268435456, V =< 268435455.

image_brute(X, Vs, Sets, Value, Sols) :-
        findall([X|Vs], ( values(Vs, Sets), X is Value, in_range(X) ), Sols0),
        msort(Sols0, Sols).

% part_passes(+Vs, +Sets, +Parts): an assignment of the sets makes a part
% pass the range.
part_passes(Vs, Sets, Parts) :-
        \+ \+ ( values(Vs, Sets), mem(P, Parts), V is P, \+ in_range(V) ).

image_answer_allowed(Got, Want, Vs, Sets, Parts) :-
        (   Got == Want -> true
        ;   Got = error(error(representation_error(max_fd_integer), _)) -> part_passes(Vs, Sets, Parts)
        ;   fail
        ).

image_solutions(Order, X, Vs, Sets, G, Labels, Sols) :-
        catch(findall([X|Vs], ( post(Order, Vs, Sets, G), labeling([], Labels) ), Sols0), E, Sols0 = error(E)),
        ( Sols0 = error(_) -> Sols = Sols0 ; msort(Sols0, Sols) ).

test(values_whose_image_passes_the_range) :-
        findall(Name-Order,
                ( image(Name, X, Vs, Sets, G, Labels, Parts, Value), mem(Order, [first, last]),
                  image_brute(X, Vs, Sets, Value, Want),
                  image_solutions(Order, X, Vs, Sets, G, Labels, Got),
                  \+ image_answer_allowed(Got, Want, Vs, Sets, Parts),
                  format(user_error, "~w posted ~w: expected ~q, got ~q~n", [Name, Order, Want, Got]) ),
                Bad),
        Bad == [].

% A remainder of one sign leaves the dividend that sign at once: from a
% bound of the other sign, moving it a period a run crept towards 0 for
% minutes.
test(remainder_of_one_sign_moves_the_dividend_at_once) :-
        forall(mem(Name-Goal, [
                   negative-(X1 rem -2 #< 0, -X1 #> Y1, Y1 in {-268435456, 0}),
                   positive-(X2 rem 3 #> 0, -X2 #< Y2, Y2 in {0, 268435455})]),
               (   time_out(Goal, 5000, R), R == success -> true
               ;   format(user_error, "~w: expected to be posted at once~n", [Name]), fail
               )).

% The image's domain itself, with the operand's domain set first: the
% values within the range, closed where they were finite.
test(image_domains_end_within_the_range) :-
        findall(Name-D,
                ( mem(Name-(Goal-V-Want), [
                      abs-((Y1 in {-268435456, 3}, X1 #= abs(Y1))-X1-3),
                      negated-((Y2 in -268435456 .. -268435450, X2 #= -Y2)-X2-(268435450..268435455)),
                      shifted-((Y3 in 268435440..268435455, X3 #= Y3 + 10)-X3-(268435450..268435455)),
                      open_stays_open-((Y4 in 0..sup, X4 #= Y4 + 10)-X4-(10..sup)),
                      doubled-((Y5 in 0..268435455, X5 #= 2*Y5)-Y5-(0..134217727))]),
                  copy_term(Goal-V, G-V1), call(G),
                  ( integer(V1) -> D = V1 ; fd_dom(V1, D) ),
                  D \== Want,
                  format(user_error, "~w: expected ~q, got ~q~n", [Name, Want, D]) ),
                Bad),
        Bad == [].

% The domains left by a formula posted on unbounded variables: what the
% comparison excludes, and no more.
test(reified_on_open_bounds_keep_every_solution) :-
        forall(mem(Name-Goal-V-Want, [
                   ne_top-(#\ (Z1 + 268435454 #= 268435455))-Z1-((inf..0)\/(2..sup)),
                   le_top-(#\ (Y2 + 10 #=< 268435455))-Y2-(268435446..sup),
                   ge_two_x-(X3 = 268435453, B3 #<=> (-Y3 - 2*X3 #>= -268435456), B3 = 0)-Y3-(-268435449..sup)]),
               (   copy_term(Goal-V, G-V1), call(G), fd_dom(V1, D), D == Want -> true
               ;   format(user_error, "~w: expected ~q~n", [Name, Want]), fail
               )).

% ---- Cyclic range terms ----

test(cyclic_ranges_are_type_errors) :-
        forall(mem(Name-Goal, [
                   in_union-(D1 = (D1 \/ (1..3)), _ in D1),
                   in_complement-(D2 = \D2, _ in D2),
                   in_intersection-(D3 = ((1..3) /\ D3), _ in D3),
                   in_values-(D4 = (1, D4), _ in {D4}),
                   range_to_fdset-(D5 = (D5 \/ 1), range_to_fdset(D5, _)),
                   reified_in-(D6 = \D6, clpfd:in_set_iff(_, D6, _)),
                   relation-(D7 = (1 \/ D7), relation(_, [1-D7], _))]),
               (   catch(Goal, error(type_error(range, C), _), true), nonvar(C) -> true
               ;   format(user_error, "~w: expected type_error(range, _)~n", [Name]), fail
               )).

% A cyclic bound of A..B is no integer, as before.
test(cyclic_bound_is_no_integer) :-
        D = f(D),
        catch(_ in 1..D, error(type_error(integer, _), _), true).
