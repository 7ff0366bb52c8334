% Parts of expressions whose values pass the finite-domain range: the
% operands and results that the front end reads into auxiliaries (abs,
% *, //, min, max, linear operands) hold their values past the range, so
% that a constraint answers exactly the solutions whose variables lie in
% the range, or raises representation_error(max_fd_integer) where an
% assignment of the domains makes a part pass the range; never fewer
% solutions.  Each shape is checked against integer arithmetic over every
% assignment of small sets near both ends of the range:
% - alone and under every connective (B #<=> C, C #<=> B, B #=> C,
%   B #<= C, B #\/ C, B #\ C, #\ C);
% - with the domains set before the formula, after it, and all but one
%   before and that one after (the worked cases fix one variable first);
% - compiled in a clause body and called through call/1;
% and the cases that lost solutions, each as it was met.

:- use_module(library(clpfd)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

in_range(V) :- V >= -268435456, V =< 268435455.

% ---- Worked cases ----

% case(Name, Vars, Goal, Want): labeling Vars after Goal gives Want (in
% labeling's order), or, where a case is listed by overflow_allowed/1 (an
% assignment makes a part pass the range), the overflow; nothing less.
case(abs_sum_ge, [X, Y, B],
     ( X in {-268435456, 1}, Y in 268435454..268435455, B #<=> (abs(X) + Y #>= X) ),
     [[-268435456, 268435454, 1], [-268435456, 268435455, 1], [1, 268435454, 1], [1, 268435455, 1]]).
case(abs_sum_ne, [X, Y, B],
     ( X in {-268435456, 1}, Y in 268435454..268435455, B #<=> (abs(X) + Y #\= X) ),
     [[-268435456, 268435454, 1], [-268435456, 268435455, 1], [1, 268435454, 1], [1, 268435455, 1]]).
case(abs_sum_eq, [X, Y, B],
     ( X in {-268435456, 1}, Y in 268435454..268435455, B #<=> (abs(X) + Y #= X + 268435455) ),
     [[-268435456, 268435454, 0], [-268435456, 268435455, 0], [1, 268435454, 0], [1, 268435455, 1]]).
case(abs_sum_both_ends, [X, Y, B],
     ( X in {-268435456, 268435455}, Y in 268435454..268435455, B #<=> (abs(X) + Y #>= X) ),
     [[-268435456, 268435454, 1], [-268435456, 268435455, 1], [268435455, 268435454, 1], [268435455, 268435455, 1]]).
case(product_of_difference, [X, Y, B],
     ( X in {0, 268435455}, Y in 268435454..268435455, B #<=> (Y*(X-Y) + Y #>= X) ),
     [[0, 268435454, 0], [0, 268435455, 0], [268435455, 268435454, 1], [268435455, 268435455, 1]]).
case(product_fixed_later, [Y],
     ( Y in {-134217728, 10}, 0 #\= Y*Z, Z = -2 ),
     [[-134217728], [10]]).
case(quotient_left, [Y, Z],
     ( Y in {-134217728, 10}, Z in {-134217727, -2}, Z//(3*Z) #\= Y*Z ),
     [[-134217728, -134217727], [-134217728, -2], [10, -134217727], [10, -2]]).
case(quotient_right, [Y, Z],
     ( Y in {-134217728, 10}, Z in {-134217727, -2}, Y*Z #\= Z//(3*Z) ),
     [[-134217728, -134217727], [-134217728, -2], [10, -134217727], [10, -2]]).
case(square_above, [X], ( X in {-268435456, 1}, X*X #> -2 ), [[-268435456], [1]]).
case(min_of_successor_later, [R], ( R #= min(X, X+2), X = 268435454 ), [[268435454]]).
case(min_of_successor_first, [R], ( X = 268435454, R #= min(X, X+2) ), [[268435454]]).
case(max_of_predecessor_later, [R], ( R #= max(X, X-2), X = -268435455 ), [[-268435455]]).
% An auxiliary whose form came within the range after the domains, while
% propagation had made it equal to a variable of its own form: none of
% these has a solution (X = min(X+Y, 5*X) with Y < 0).
case(min_of_sum_holey_domain, [X, Y],
     ( X #= min(X+Y, 5*X), X in {-5,2,3,4}, Y in {-4,-2,-1} ), []).
case(min_of_sum_intervals, [X, Y],
     ( X #= min(X+Y, 5*X), X in 2..4, Y in -4.. -1 ), []).
case(min_of_sum_then_product, [X, Y],
     ( X #= min(X+Y, B), B #= 5*X, X in {2,3,4}, Y in {-4,-2,-1} ), []).
% A product whose auxiliary a neighbour (the divisor of rem, which holds
% no value past the range) cut at the range's end: its factors are not
% narrowed from that end.
case(square_divisor_constraint_first, [X, B],
     ( (268435455 rem (X*X) #\= X) #=> B, X in {-16384,1,2,3}, B in 0..1 ),
     [[-16384, 1], [1, 1], [2, 1], [3, 1]]).
% A quotient or remainder of a variable by itself is known (its divisor
% not 0): the product around it passes the range by no assignment.
case(remainder_by_itself_in_product, [Y, Z],
     ( Y in {-89478486,0,2,134217727}, Z in {134217728,268435454,268435455},
       #\ ((Z mod Z) * (2 * Y) #> Z) ),
     [[-89478486,134217728],[-89478486,268435454],[-89478486,268435455],
      [0,134217728],[0,268435454],[0,268435455],[2,134217728],[2,268435454],[2,268435455],
      [134217727,134217728],[134217727,268435454],[134217727,268435455]]).
case(quotient_by_itself, [Y], ( Y in {-268435456,0,268435455}, Y // Y #=< Y ), [[268435455]]).
% A remainder by a divisor near the range's end whose dividend, closed
% within the range, would have to pass it: no solution, no overflow.
case(remainder_dividend_past_range, [Y], ( Y in {0,16384}, Y rem -268435456 #= 1 ), []).
case(remainder_dividend_past_range_2, [Y], ( Y in {0,16384}, Y rem -268435455 #= 1 ), []).
% A variable of the program holds no value past the range.
case(abs_of_program_variable, [X, Y], ( Y in {-268435456, 3}, X #= abs(Y) ), [[3, 3]]).

overflow_allowed(abs_sum_ge).
overflow_allowed(abs_sum_ne).
overflow_allowed(abs_sum_eq).
overflow_allowed(abs_sum_both_ends).
overflow_allowed(product_of_difference).
overflow_allowed(product_fixed_later).
overflow_allowed(quotient_left).
overflow_allowed(quotient_right).
overflow_allowed(square_above).
overflow_allowed(square_divisor_constraint_first).

test(cases_that_lost_solutions) :-
        findall(Name-Got,
                ( case(Name, Vs, G, Want),
                  catch(findall(Vs, ( G, labeling([], Vs) ), Got), E, Got = error(E)),
                  Got \== Want,
                  \+ ( Got = error(error(representation_error(max_fd_integer), _)), overflow_allowed(Name) ),
                  format(user_error, "~w: expected ~q, got ~q~n", [Name, Want, Got]) ),
                Bad),
        Bad == [].

% ---- Shapes against integer arithmetic ----

% shape(Name, Vars, Comparison, Parts): Comparison over Vars, and the
% expressions the front end reads into auxiliaries (the overflow is
% allowed where an assignment makes one of them pass the range).
shape(abs_sum_ge, [X, Y], abs(X) + Y #>= X, [abs(X), abs(X) + Y]).
shape(abs_sum_ne, [X, Y], abs(X) + Y #\= X, [abs(X), abs(X) + Y]).
shape(abs_sum_eq, [X, Y], abs(X) + Y #= X + 268435455, [abs(X), abs(X) + Y, X + 268435455]).
shape(product_of_difference, [X, Y], Y*(X-Y) + Y #>= X, [X - Y, Y*(X-Y), Y*(X-Y) + Y]).
shape(product_ne_zero, [Y, Z], 0 #\= Y*Z, [Y*Z]).
shape(quotient_left, [Y, Z], Z//(3*Z) #\= Y*Z, [3*Z, Y*Z]).
shape(quotient_right, [Y, Z], Y*Z #\= Z//(3*Z), [3*Z, Y*Z]).
shape(square_above, [X], X*X #> -2, [X*X]).
shape(product_past_top, [X, Y], X*Y #>= 268435456, [X*Y]).
shape(abs_past_top, [X], abs(X) #> 268435455, [abs(X)]).
shape(negated_le, [X, Y], -X #=< Y, [-X]).
shape(quotient_minus_one, [X, Y], X // -1 #>= Y, [X // -1]).
shape(min_apart, [X, Y], min(X, X+2) #= Y, []).
shape(max_of_negated, [X, Y], max(-X, Y) #> 0, [-X]).
shape(doubled_difference, [X, Y], 2*X - Y #= abs(Y), [abs(Y), 2*X, 2*X - Y]).
shape(sum_over_product, [X, Y, Z], X*Y + Z #= 268435461, [X*Y]).
shape(abs_of_sum, [X, Y], abs(X + Y) #>= Y, [X + Y, abs(X + Y)]).
shape(max_of_successor, [X, Y], max(X + 1, Y) #= Y, [X + 1]).
shape(quotient_of_negated, [X, Y], (-X) // Y #< 0, [-X, (-X) // Y]).
shape(remainder_of_doubled, [X, Y], (2*X) rem Y #= X mod 7, [2*X]).

% holds(+Name, +Values): the comparison in integer arithmetic.
holds(abs_sum_ge, [X, Y]) :- abs(X) + Y >= X.
holds(abs_sum_ne, [X, Y]) :- abs(X) + Y =\= X.
holds(abs_sum_eq, [X, Y]) :- abs(X) + Y =:= X + 268435455.
holds(product_of_difference, [X, Y]) :- Y*(X-Y) + Y >= X.
holds(product_ne_zero, [Y, Z]) :- 0 =\= Y*Z.
holds(quotient_left, [Y, Z]) :- Z // (3*Z) =\= Y*Z.
holds(quotient_right, [Y, Z]) :- Y*Z =\= Z // (3*Z).
holds(square_above, [X]) :- X*X > -2.
holds(product_past_top, [X, Y]) :- X*Y >= 268435456.
holds(abs_past_top, [X]) :- abs(X) > 268435455.
holds(negated_le, [X, Y]) :- -X =< Y.
holds(quotient_minus_one, [X, Y]) :- X // -1 >= Y.
holds(min_apart, [X, Y]) :- min(X, X+2) =:= Y.
holds(max_of_negated, [X, Y]) :- max(-X, Y) > 0.
holds(doubled_difference, [X, Y]) :- 2*X - Y =:= abs(Y).
holds(sum_over_product, [X, Y, Z]) :- X*Y + Z =:= 268435461.
holds(abs_of_sum, [X, Y]) :- abs(X + Y) >= Y.
holds(max_of_successor, [X, Y]) :- max(X + 1, Y) =:= Y.
holds(quotient_of_negated, [X, Y]) :- (-X) // Y < 0.
holds(remainder_of_doubled, [X, Y]) :- (2*X) rem Y =:= X mod 7.

% The sets: two values each, drawn in turn from values near both ends
% (the divisor of the quotients never 0).
pool([-268435456, -268435455, -134217728, -134217727, -2, 0, 1, 10, 16384, 134217727, 268435454, 268435455]).

set_pairs(Pairs) :-
        pool(P),
        findall([A, B], ( nth(I, P, A), nth(J, P, B), I < J, (I * 7 + J * 3) mod 5 =:= 0 ), Pairs).

nth(I, L, X) :- nth(L, 1, I, X).
nth([X|_], I, I, X).
nth([_|Xs], I0, I, X) :- I1 is I0 + 1, nth(Xs, I1, I, X).

% formula(+Op, +C, ?B, -F, -Holds): C under the connective Op with the
% 0/1 variable B, and when F holds given the truth T of C.
formula(alone, C, _, C, t).
formula(iff, C, B, (B #<=> C), iff).
formula(iff_right, C, B, (C #<=> B), iff).
formula(implied, C, B, (B #=> C), implied).
formula(implies, C, B, (B #<= C), implies).
formula(or, C, B, (B #\/ C), or).
formula(xor, C, B, (B #\ C), xor).
formula(negated, C, _, (#\ C), negated).

truth(t, T, _) :- T == true.
truth(iff, T, B) :- ( T == true -> B =:= 1 ; B =:= 0 ).
truth(implied, T, B) :- ( B =:= 1 -> T == true ; true ).
truth(implies, T, B) :- ( T == true -> B =:= 1 ; true ).
truth(or, T, B) :- ( B =:= 1 -> true ; T == true ).
truth(xor, T, B) :- ( T == true -> B =:= 0 ; B =:= 1 ).
truth(negated, T, _) :- T == false.

uses_b(alone, no).
uses_b(negated, no).
uses_b(iff, yes).
uses_b(iff_right, yes).
uses_b(implied, yes).
uses_b(implies, yes).
uses_b(or, yes).
uses_b(xor, yes).

% want(+Name, +Kind, +Sets, +UsesB, -Sols): the assignments that satisfy
% the formula, the 0/1 variable last; a quotient by 0 has no value, under
% a connective too.
want(Name, Kind, Sets, UsesB, Sols) :-
        findall(Row,
                ( values(Vals, Sets),
                  catch(( holds(Name, Vals) -> T = true ; T = false ), error(_, _), T = none),
                  T \== none,
                  (   UsesB == yes -> mem(B, [0, 1]), truth(Kind, T, B), append(Vals, [B], Row)
                  ;   truth(Kind, T, _), Row = Vals
                  ) ),
                Sols0),
        msort(Sols0, Sols).

values([], []).
values([X|Xs], [S|Ss]) :- mem(X, S), values(Xs, Ss).

% passes(+Name, +Sets): an assignment of the sets makes a part pass the
% range.
passes(Name, Sets) :-
        shape(Name, Vs, _, Parts),
        \+ \+ ( values(Vs, Sets), mem(P, Parts),
                catch(( V is P, \+ in_range(V) ), error(_, _), fail) ).

% post(+Order, +Way, +Vs, +Sets, +F): the domains before the formula
% (first), after it (last), or all but the last variable's before and
% that one after (one_after: the other way round, abs(X) + Y #< X with X
% open creeps towards the range's end a unit a round, as architecture.md
% says of abs(X) and X); the formula called, or compiled (Way the
% key of its clause below).  Posted on unbounded variables, a part may
% pass the range with any values: the overflow then is allowed
% (unbounded_overflow).
post(first, Way, Vs, Sets, F) :- sets(Vs, Sets), post_formula(Way, F).
post(last, Way, Vs, Sets, F) :-
        catch(post_formula(Way, F), error(representation_error(max_fd_integer), _), throw(unbounded_overflow)),
        sets(Vs, Sets).
post(one_after, Way, Vs, Sets, F) :-
        append(Vs0, [V], Vs), append(Ss0, [S], Sets),
        sets(Vs0, Ss0),
        catch(post_formula(Way, F), error(representation_error(max_fd_integer), _), throw(unbounded_overflow)),
        sets([V], [S]).

sets([], []).
sets([X|Xs], [S|Ss]) :- list_to_fdset(S, F), X in_set F, sets(Xs, Ss).

post_formula(called, F) :- call(F).
post_formula(compiled(Key), F) :- F = f(Vs, B), compiled(Key, Vs, B).

% compiled(Name-Kind, Vars, B): shape Name under connective Kind as a
% clause body, compiled at load time.
compiled(abs_sum_ge-alone, [X, Y], _) :- abs(X) + Y #>= X.
compiled(abs_sum_ge-iff, [X, Y], B) :- B #<=> (abs(X) + Y #>= X).
compiled(abs_sum_ge-implied, [X, Y], B) :- B #=> (abs(X) + Y #>= X).
compiled(abs_sum_ge-negated, [X, Y], _) :- #\ (abs(X) + Y #>= X).
compiled(abs_sum_ne-iff, [X, Y], B) :- B #<=> (abs(X) + Y #\= X).
compiled(abs_sum_eq-iff, [X, Y], B) :- B #<=> (abs(X) + Y #= X + 268435455).
compiled(product_of_difference-iff, [X, Y], B) :- B #<=> (Y*(X-Y) + Y #>= X).
compiled(product_of_difference-alone, [X, Y], _) :- Y*(X-Y) + Y #>= X.
compiled(product_ne_zero-alone, [Y, Z], _) :- 0 #\= Y*Z.
compiled(product_ne_zero-or, [Y, Z], B) :- B #\/ (0 #\= Y*Z).
compiled(quotient_left-alone, [Y, Z], _) :- Z//(3*Z) #\= Y*Z.
compiled(quotient_right-alone, [Y, Z], _) :- Y*Z #\= Z//(3*Z).
compiled(square_above-alone, [X], _) :- X*X #> -2.
compiled(square_above-iff_right, [X], B) :- (X*X #> -2) #<=> B.
compiled(product_past_top-alone, [X, Y], _) :- X*Y #>= 268435456.
compiled(product_past_top-iff, [X, Y], B) :- B #<=> (X*Y #>= 268435456).
compiled(min_apart-alone, [X, Y], _) :- min(X, X+2) #= Y.
compiled(min_apart-xor, [X, Y], B) :- B #\ (min(X, X+2) #= Y).

clause_exists(K) :- compiled_keys(Ks), mem(K, Ks), !.

compiled_keys([abs_sum_ge-alone, abs_sum_ge-iff, abs_sum_ge-implied, abs_sum_ge-negated, abs_sum_ne-iff,
               abs_sum_eq-iff, product_of_difference-iff, product_of_difference-alone, product_ne_zero-alone,
               product_ne_zero-or, quotient_left-alone, quotient_right-alone, square_above-alone,
               square_above-iff_right, product_past_top-alone, product_past_top-iff, min_apart-alone,
               min_apart-xor]).

% One check: the formula's answer against the oracle; an error only where
% a part passes the range.
check(Name, Kind, Order, Way, Sets, Bad) :-
        shape(Name, Vs0, C0, _),
        copy_term(Vs0-C0, Vs-C),
        formula(Kind, C, B, F, Truth),
        uses_b(Kind, UsesB),
        (   Way == called -> P = F
        ;   Way = compiled(Name-Kind), clause_exists(Name-Kind), P = f(Vs, B)
        ),
        want(Name, Truth, Sets, UsesB, Want),
        ( UsesB == yes -> append(Vs, [B], Ls) ; Ls = Vs ),
        catch(findall(Ls, ( post(Order, Way, Vs, Sets, P), labeling([], Ls) ), Got0), E, Got0 = error(E)),
        (   Got0 = error(unbounded_overflow) -> Bad = []
        ;   Got0 = error(error(representation_error(max_fd_integer), _)) ->
            ( passes(Name, Sets) -> Bad = [] ; Bad = [Name-Kind-Order-Way-Sets-Want-Got0] )
        ;   Got0 = error(_) -> Bad = [Name-Kind-Order-Way-Sets-Want-Got0]
        ;   msort(Got0, Got),
            ( Got == Want -> Bad = [] ; Bad = [Name-Kind-Order-Way-Sets-Want-Got] )
        ).

test(shapes_against_integer_arithmetic) :-
        set_pairs(Pairs),
        findall(Bad,
                ( shape(Name, Vs, _, _), length(Vs, N),
                  mem(Kind, [alone, iff, iff_right, implied, implies, or, xor, negated]),
                  mem(Order, [first, last, one_after]), mem(Way, [called, compiled(_)]),
                  draw_sets(N, Name, Kind, Pairs, Sets),
                  check(Name, Kind, Order, Way, Sets, Bad0), mem(Bad, Bad0) ),
                Bads),
        forall(mem(B, Bads), format(user_error, "~q~n", [B])),
        Bads == [].

% draw_sets(+N, +Name, +Kind, +Pairs, -Sets): a few choices of N sets for
% the shape, spread over the pairs (each shape and connective its own).
draw_sets(N, Name, Kind, Pairs, Sets) :-
        length(Pairs, P),
        atom_codes(Name, Cs), atom_codes(Kind, Ks), append(Cs, Ks, All), sum_codes(All, 0, H),
        mem(K, [0, 1, 2, 3, 4, 5]),
        pick(N, H, K, P, Pairs, Sets).

sum_codes([], S, S).
sum_codes([C|Cs], S0, S) :- S1 is (S0 * 31 + C) mod 1000003, sum_codes(Cs, S1, S).

pick(0, _, _, _, _, []) :- !.
pick(N, H, K, P, Pairs, [S|Ss]) :-
        I is (H + K * 7919 + N * 104729) mod P + 1,
        nth(I, Pairs, S),
        N1 is N - 1,
        pick(N1, H, K, P, Pairs, Ss).

% An auxiliary's form fixed past the range is the overflow, in the default
% mode; in mode fail the constraint fails instead, as a native
% propagator's overflow does.
test(auxiliary_overflow_follows_the_mode) :-
        Goals = [ ( abs(X1+Y1) #> 0, Y1 = 5, X1 = 268435455 ),
                  ( _ #<=> (abs(X2+Y2) #> 0), Y2 = 5, X2 = 268435455 ) ],
        forall(mem(G, Goals),
               catch(G, error(representation_error(max_fd_integer), _), true)),
        clpfd:'$fd_overflow'(Old, fail, _),
        call_cleanup(forall(mem(G, Goals), \+ G),
                     clpfd:'$fd_overflow'(_, Old, _)).
