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
%   mod, rem of values at the ends) passes the range has no solution and
%   goes, in both posting orders, against a brute force;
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
% solution when each expression of Parts (the operands the front end
% reads into auxiliaries) and X = Value lie within the range: a domain
% holds no value past it, so a value whose image passes it has none.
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

image_brute(X, Vs, Sets, Parts, Value, Sols) :-
        findall([X|Vs], ( values(Vs, Sets), \+ ( mem(P, Parts), \+ ( V is P, in_range(V) ) ),
                          X is Value, in_range(X) ), Sols0),
        msort(Sols0, Sols).

image_solutions(Order, X, Vs, Sets, G, Labels, Sols) :-
        catch(findall([X|Vs], ( post(Order, Vs, Sets, G), labeling([], Labels) ), Sols0), E, Sols0 = error(E)),
        ( Sols0 = error(_) -> Sols = Sols0 ; msort(Sols0, Sols) ).

test(values_whose_image_passes_the_range_have_none) :-
        findall(Name-Order,
                ( image(Name, X, Vs, Sets, G, Labels, Parts, Value), mem(Order, [first, last]),
                  image_brute(X, Vs, Sets, Parts, Value, Want),
                  image_solutions(Order, X, Vs, Sets, G, Labels, Got),
                  Got \== Want,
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
