% Arithmetic constraints whose expressions are built at run time (a sum
% over a list of variables, the usual way a model writes a count): the
% native reading of a linear expression ('$fd_linear_form'/5) gives the
% form the general reading gives (linearize/8 and merge_terms/4), and hands
% over, having done nothing, every expression the general reading must
% see; posted through call/1 and from a compiled clause, each constraint
% ends as the general front end would end it: the same domains, the same
% solutions, the same failure or the same error with its context.

:- use_module(library(clpfd)).

% case(Name, Vars, L, R): L and R over the variables Vars.
case(repeated, [X,Y], X + Y + X, 4) :- true.
case(repeated_right, [X,Y], X + 1, Y + X + X) :- true.
case(cancelling, [X,Y,Z], X + Y - X, Y + Z) :- true.
case(cancelling_all, [X], X - X + 2, 2) :- true.
case(constants_both_sides, [X,Y,Z], X + 3 + Y, 2 + Z + 5) :- true.
case(only_constants, [], 2 + 3, 5) :- true.
case(unary_minus, [X,Y], -(X) + -(-(Y)), -(3)) :- true.
case(scaled_both_orders, [X,Y,Z], 2*X + Y*3 - (1+1)*Z, (2*3)*Y) :- true.
case(zero_factor, [X,Y], 0*X + Y, 2) :- true.
case(zero_factor_repeated, [X,Y], 0*X + Y + 2*X, 3) :- true.
case(nested_factors, [X,Y], 2*(3*(X - Y) + 1), 8) :- true.
case(left_nested, [X,Y,Z], ((X + Y) + Z) + X, 5) :- true.
case(common_factor, [X,Y], 2*X + 4*Y, 6) :- true.
case(no_multiple, [X,Y], 2*X + 4*Y, 5) :- true.
case(single_term, [X], 3*X, 6) :- true.
case(single_term_no_multiple, [X], 3*X, 7) :- true.
case(two_unit_terms, [X,Y], X, Y + 1) :- true.
case(same_variable, [X], X, X) :- true.
case(coefficient_max, [X,Y], 268435455*X + Y, 268435455) :- true.
case(coefficient_min, [X,Y], -268435456*X + Y, 0) :- true.
case(coefficient_past_max, [X,Y], 268435456*X + Y, 0) :- true.
case(coefficient_product_past, [X,Y], (16384*16384)*X + Y, 0) :- true.
case(coefficients_summed_past, [X,Y], 268435455*X + 268435455*X + Y, 0) :- true.
case(constant_past, [X,Y], X + 268435455 + 268435455, Y) :- true.
case(big_integer_leaf, [X,Y], X + 300000000, Y) :- true.
case(huge_factor, [X,Y], 12345678901234567890*X + Y, 0) :- true.
case(overflowing_terms, [X,Y,Z], 268435455*X + 268435455*Y, Z) :- true.
case(product, [X,Y], X*Y + X, 4) :- true.
case(square, [X], X*X, 4) :- true.
case(product_of_cancelled, [X,Y], (X - X)*Y, 0) :- true.
case(division, [X,Y], X // 2 + Y, 3) :- true.
case(abs_part, [X,Y], abs(X) + Y, 3) :- true.
case(min_part, [X,Y], min(X, Y) + X, 3) :- true.
case(atom_leaf, [X], X + a, 3) :- true.
case(atom_right, [X], X, foo) :- true.
case(float_leaf, [X,Y], X + 1.5, Y) :- true.
case(float_factor, [X], 2.0*X, 4) :- true.
case(unknown_operation, [X], X ** 2, 4) :- true.
case(atom_factor, [X], a*X, 4) :- true.

% Forms of three terms or more, the ones posted in one native call where
% the general posting would change nothing in them, and their neighbours
% that it must see (a common factor, numbers at and past the ends of the
% small integers, sums past a word, an unbounded variable).
case(three_terms, [X,Y,Z], X + Y + Z, 4) :- true.
case(three_merged, [X,Y,Z], X + Y + Z + X, 5) :- true.
case(three_after_cancelling, [X,Y,Z,W], X + Y - X + Z, W + 1) :- true.
case(three_constants_both_sides, [X,Y,Z,W], X + 3 + Y + Z, 2 + W + 5) :- true.
case(three_negative, [X,Y,Z], X - Y - Z, 1) :- true.
case(three_scaled_no_factor, [X,Y,Z], 2*X + 3*Y + 4*Z, 9) :- true.
case(three_common_factor, [X,Y,Z], 2*X + 4*Y + 6*Z, 6) :- true.
case(three_common_factor_no_multiple, [X,Y,Z], 2*X + 4*Y + 6*Z, 7) :- true.
case(three_cancel_to_factor, [X,Y,Z], 2*X + 4*Y + Z + 6*Z - Z, 6) :- true.
case(three_coefficient_max, [X,Y,Z], 268435455*X + Y + Z, 268435455) :- true.
case(three_coefficient_min, [X,Y,Z], -268435456*X + Y + Z, -268435455) :- true.
case(three_rhs_max, [X,Y,Z], X + Y + Z, 268435455) :- true.
case(three_rhs_min, [X,Y,Z], X + Y - Z, -268435455) :- true.
case(three_rhs_past_max, [X,Y,Z], X + Y + Z - 268435456, 0) :- true.
case(three_within_a_word, [X,Y,Z], 80000000*X + 80000000*Y + Z, 240000001) :- true.
case(three_past_a_word, [X,Y,Z], 200000000*X + 200000000*Y + Z, 200000001) :- true.
case(three_open_variable, [X,Y], X + Y + _, 2) :- true.
case(three_open_scaled, [X,Y], 2*X + Y + 3*_, 7) :- true.

% A long sum: the merging of repeated variables without a search per term.
case(long_sum, Vs, E, 10) :-
        length(Vs0, 30), Vs0 = [A,B|_],
        app(Vs0, [A,B,A], Ts),
        Vs = Vs0, sum_expression(Ts, E).
case(long_sum_cancelling, Vs, E, F) :-
        length(Vs, 20),
        sum_expression(Vs, E), rev(Vs, [], Rs), Rs = [_|Rs1], sum_expression(Rs1, F).

rev([], Rs, Rs).
rev([X|Xs], Rs0, Rs) :- rev(Xs, [X|Rs0], Rs).

app([], L, L).
app([X|Xs], L, [X|Ys]) :- app(Xs, L, Ys).

sum_expression([X], X) :- !.
sum_expression([X|Xs], X + E) :- sum_expression(Xs, E).

rel(#=). rel(#\=). rel(#<). rel(#=<). rel(#>). rel(#>=).

% general(+Goal): Goal, one of the arithmetic constraints, posted by the
% general reading and the general posting alone.
general(G) :-
        G =.. [Op, L, R],
        rel_name(Op, Rel),
        clpfd:must_be_expression(L, G, 1),
        clpfd:must_be_expression(R, G, 2),
        catch(general_post(Rel, L, R, G),
              error(representation_error(max_fd_integer), Culprit),
              clpfd:arith_overflow(Culprit, G)).

general_post(Rel, L, R, G) :-
        clpfd:linearize(L, 1, Ts0, Ts1, 0, C1, G, Shared),
        clpfd:linearize(R, -1, Ts1, [], C1, C, G, Shared),
        clpfd:merge_terms(Ts0, C, Ts, C2),
        Rhs0 is -C2,
        clpfd:rel_op(Rel, Rhs0, Op, Rhs),
        clpfd:form_post_general(Ts, Op, Rhs, G, Shared).

rel_name(#=, =). rel_name(#\=, \=). rel_name(#<, <).
rel_name(#=<, =<). rel_name(#>, >). rel_name(#>=, >=).

% Compiled: L and R unknown when the clause is loaded, the expansion's
% guard sends them to the front end.
compiled(#=, L, R) :- L #= R.
compiled(#\=, L, R) :- L #\= R.
compiled(#<, L, R) :- L #< R.
compiled(#=<, L, R) :- L #=< R.
compiled(#>, L, R) :- L #> R.
compiled(#>=, L, R) :- L #>= R.

% outcome(+How, +Rel, +Name, -Outcome): the case posted How (general,
% called, compiled) over domains 0..3 (a long sum: 0..1): the domains of
% all its variables, those after each binding on every branch of a search
% and the solutions (but of a long sum), failure, or the error, its
% variables named.
outcome(How, Rel, Name, Outcome) :-
        case(Name, Vs, L, R),
        (   Vs = [_,_,_,_,_|_] -> Max = 1 ; Max = 3 ),
        domain(Vs, 0, Max),
        term_variables(L-R, All),
        G =.. [Rel, L, R],
        catch(( post(How, G) ->
                doms(All, Ds),
                (   Max =:= 3 ->
                    findall(Vs, labeling([], Vs), Sols0),
                    findall(T, bindings(Vs, All, T), Traces),
                    Sols = Sols0-Traces
                ;   Sols = []
                ),
                Outcome = posted(Ds, Sols)
              ; Outcome = failed
              ),
              E, error_text(E, Outcome)).

% bindings(+Vs, +All, -Trace): the domains of All after each binding of
% the next of Vs to a value of its domain, on one branch; a branch that
% fails ends its trace.
bindings([], _, []).
bindings([X|Xs], All, Trace) :-
        fd_dom(X, D), Trace = [X-D|Trace1],
        (   indomain(X), doms(All, Ds) -> Trace1 = [Ds|Trace2], bindings(Xs, All, Trace2)
        ;   Trace1 = [failed]
        ).

post(general, G) :- general(G).
post(called, G) :- call(G).
post(compiled, G) :- G =.. [Rel, L, R], compiled(Rel, L, R).

doms([], []).
doms([X|Xs], [D|Ds]) :- ( integer(X) -> D = X ; fd_dom(X, D) ), doms(Xs, Ds).

error_text(E, error(E1)) :-
        copy_term(E, E1), term_variables(E1, Vs), name_vars(Vs, 0).

name_vars([], _).
name_vars([V|Vs], N) :- V = v(N), N1 is N + 1, name_vars(Vs, N1).

test(same_outcome_as_general_reading) :-
        forall(( case(Name, _, _, _), rel(Rel) ),
               (   outcome(general, Rel, Name, O0),
                   outcome(called, Rel, Name, O1),
                   outcome(compiled, Rel, Name, O2),
                   (   O0 == O1, O0 == O2 -> true
                   ;   format(user_error, '~w ~w: general ~q~n  called ~q~n  compiled ~q~n',
                              [Name, Rel, O0, O1, O2]),
                       fail
                   )
               )).

% The reader's form against the general reading's, on fresh variables;
% Accepted tells which cases it must take.
test(reader_gives_the_general_form) :-
        forall(case(Name, _, L, R),
               (   reading(Name, L, R) -> true
               ;   format(user_error, '~w: reader and general reading differ~n', [Name]), fail
               )).

reading(Name, L, R) :-
        (   clpfd:'$fd_linear_form'(L, R, Ts, C, 1) ->
            accepted(Name),
            clpfd:linearize(L, 1, Ts0, Ts1, 0, C1, L #= R, _),
            clpfd:linearize(R, -1, Ts1, [], C1, C2, L #= R, _),
            clpfd:merge_terms(Ts0, C2, Ts2, C3),
            Ts == Ts2, C == C3
        ;   \+ accepted(Name)
        ).

% The cases the reader takes; every other one is the general reading's.
accepted(Name) :-
        \+ handed_over(Name).

handed_over(coefficient_past_max).
handed_over(coefficient_product_past).
handed_over(coefficients_summed_past).
handed_over(constant_past).
handed_over(big_integer_leaf).
handed_over(huge_factor).
handed_over(product).
handed_over(square).
handed_over(product_of_cancelled).
handed_over(division).
handed_over(abs_part).
handed_over(min_part).
handed_over(atom_leaf).
handed_over(atom_right).
handed_over(float_leaf).
handed_over(float_factor).
handed_over(unknown_operation).
handed_over(atom_factor).
handed_over(three_rhs_past_max).

% The native posting takes exactly the forms the general posting would
% leave as they are, and hands the others over having done nothing.
test(post_takes_the_plain_forms) :-
        forall(post_case(Name, Expected),
               (   post_result(Name, Result0) ->
                   % 2: posted as the three-term equation's item, nothing
                   % to run.
                   (   Result0 == 2 -> Result = 1 ; Result = Result0 ),
                   (   Result == Expected -> true
                   ;   format(user_error, '~w: posted ~w, expected ~w~n', [Name, Result, Expected]),
                       fail
                   )
               ;   format(user_error, '~w: failed~n', [Name]), fail
               )).

% post_case(Name, Result): the case posted as #= (Result 1) or handed
% over (0).
post_case(three_terms, 1).
post_case(three_merged, 1).
post_case(three_after_cancelling, 1).
post_case(three_constants_both_sides, 1).
post_case(three_negative, 1).
post_case(three_scaled_no_factor, 1).
post_case(three_common_factor, 0).
post_case(three_cancel_to_factor, 0).
post_case(three_coefficient_max, 0).      % past a word: the equation's own rules
post_case(three_coefficient_min, 0).
post_case(three_rhs_max, 1).
post_case(three_rhs_min, 1).
post_case(three_within_a_word, 1).
post_case(three_past_a_word, 0).
post_case(three_open_variable, 1).       % the new variable narrowed to the others' range
post_case(three_open_scaled, 1).
post_case(repeated, 0).                   % two terms: the difference items
post_case(long_sum, 1).

post_result(Name, Result) :-
        case(Name, Vs, L, R),
        (   Vs = [_,_,_,_,_|_] -> Max = 1 ; Max = 3 ),
        domain(Vs, 0, Max),
        clpfd:'$fd_linear_form'(L, R, Ts, C, 1),
        Rhs is -C,
        doms(Vs, Ds0),
        clpfd:'$fd_post_linear_form'(Ts, =, 3, Rhs, clpfd:(L #= R), Result),
        (   Result =:= 0 -> doms(Vs, Ds), Ds == Ds0, no_suspensions(Vs)
        ;   Result =:= 2 -> true
        ;   ( clpfd:evaluate -> true ; true )     % its propagation, which may fail
        ).

no_suspensions([]).
no_suspensions([V|Vs]) :- fd_degree(V, 0), no_suspensions(Vs).

% An inequation of the same forms past a word is posted, multi-word: its
% bounds still come out right.
test(inequation_past_a_word) :-
        domain([X,Y], 0, 3),
        200000000*X + 200000000*Y + Z #=< 200000001,
        fd_dom(X, Dx0), Dx0 == (0..3),
        Z #>= 0,
        fd_dom(X, Dx), Dx == (0..1), fd_dom(Y, Dy), Dy == (0..1),
        X = 1, Y == 0, fd_dom(Z, Dz), Dz == (0..1).

% Handing over binds nothing and leaves no constraint behind.
test(hand_over_does_nothing) :-
        X in 0..3,
        \+ clpfd:'$fd_linear_form'(X + a, 1, _, _, 1),
        \+ clpfd:'$fd_linear_form'(Y*X, Y, _, _, 1),
        var(Y), fd_dom(X, D), D == (0..3), fd_degree(X, 0).

% A variable bound to an integer is a constant, one bound to an
% expression is read through.
test(bound_variables_read_through) :-
        X = 2, E = Y + 1, domain([Y, Z], 0, 9),
        Z #= X + E + Y,
        fd_dom(Z, Dz), Dz == (3..9),
        Y = 3, Z == 9.

count(N) :- N > 0.
count(N) :- N > 1, N1 is N - 1, count(N1).

% A long sum posted many times, each time a constraint of its own that
% does its work, backtracked.
test(long_sums_posted_again) :-
        forall(count(50),
               (   length(Bs, 12), domain(Bs, 0, 1), sum_expression(Bs, E),
                   S #= E, S = 12, Bs == [1,1,1,1,1,1,1,1,1,1,1,1]
               )).

% An equation of three unit terms one of whose terms is fixed where it
% leaves the other two U - V = 0: posted compiled or called (the compact
% item) U and V are made one variable (their domains one) in the run that
% finds the pair, whether the fixing moved their bounds or not; the
% general posting's linear item does it only in a run its daemons give it
% (a bound moved past what the others leave), so its domains are the
% item's or wider, never narrower.  Each row: the domains of U and V, the
% second step (after fixing the third term), and after each step whether
% U and V are one and their domains, for the item and for the linear item.
pair_row(equal_bounds, [0,1,3,4,6], [0,2,3,4,6], u_below(6),
         item(one-([0,3,4,6], [0,3,4,6]), one-([0,3,4], [0,3,4])),
         linear(no-([0,1,3,4,6], [0,2,3,4,6]), one-([0,3,4], [0,3,4]))).
pair_row(unequal_bounds, [0,1,3,4,6], [0,2,3,4,6,8], u_below(6),
         item(one-([0,3,4,6], [0,3,4,6]), one-([0,3,4], [0,3,4])),
         linear(one-([0,3,4,6], [0,3,4,6]), one-([0,3,4], [0,3,4]))).
pair_row(hole_only, [0,1,3,4,6], [0,2,3,4,6], u_without(3),
         item(one-([0,3,4,6], [0,3,4,6]), one-([0,4,6], [0,4,6])),
         linear(no-([0,1,3,4,6], [0,2,3,4,6]), no-([0,1,4,6], [0,2,3,4,6]))).

pair_expected(compiled, item(A1, A2), _, A1, A2).
pair_expected(called, item(A1, A2), _, A1, A2).
pair_expected(general, _, linear(A1, A2), A1, A2).

pair_post(compiled, U, V, T) :- U #= V - T.
pair_post(called, U, V, T) :- G = (U #= V - T), call(G).
pair_post(general, U, V, T) :-
        clpfd:form_post_general([1*U, -1*V, 1*T], =, 0, U #= V - T, _).

pair_step(u_below(M), U) :- U #< M.
pair_step(u_without(X), U) :- U #\= X.

pair_state(U, V, S-(DU, DV)) :-
        ( U == V -> S = one ; S = no ),
        fd_set(U, FU), fdset_to_list(FU, DU),
        fd_set(V, FV), fdset_to_list(FV, DV).

test(pair_left_made_one_when_found) :-
        forall(( pair_row(Name, Du, Dv, Step, Item, Linear),
                 one_of(Way, [compiled, called, general]),
                 pair_expected(Way, Item, Linear, After1, After2) ),
               (   list_to_fdset(Du, Su), U in_set Su,
                   list_to_fdset(Dv, Sv), V in_set Sv,
                   T in 0..4,
                   pair_post(Way, U, V, T),
                   T = 0, pair_state(U, V, S1),
                   pair_step(Step, U), pair_state(U, V, S2),
                   (   S1-S2 == After1-After2 -> true
                   ;   format(user_error, "~w ~w: ~q, expected ~q~n", [Name, Way, S1-S2, After1-After2]),
                       fail
                   )
               )).

one_of(X, [Y|Ys]) :- ( X = Y ; one_of(X, Ys) ).

% A new variable an equation closes to the others' range takes that range
% with its size, which past the small integers is sup, as for any domain
% so wide (the posting wrote a wrapped, negative size).
wide_row(2*C #= -A + B + 1, A, [B, C], 0, 100000000).
wide_row(A #= C - B, A, [B, C], 0, 200000000).
wide_row(-A + B + C #= 0, A, [B, C], -150000000, 150000000).

test(new_variable_size_past_a_word) :-
        forall(( wide_row(G0, A0, Vs0, Lo, Hi), one_of(Way, [compiled, called]) ),
               (   copy_term(G0-A0-Vs0, G-A-Vs),
                   domain(Vs, Lo, Hi),
                   wide_post(Way, G),
                   fd_size(A, Size), fd_dom(A, Dom),
                   Dom = (L..H),
                   (   Size == sup, H - L + 1 > 268435455 -> true
                   ;   format(user_error, "~q ~w: ~w size ~q, expected sup~n", [G0, Way, Dom, Size]),
                       fail
                   )
               )).

wide_post(compiled, 2*C #= -A + B + 1) :- !, 2*C #= -A + B + 1.
wide_post(compiled, A #= C - B) :- !, A #= C - B.
wide_post(compiled, -A + B + C #= 0) :- !, -A + B + C #= 0.
wide_post(called, G) :- call(G).

% Short sums (three to ten terms under =<, >= or =, within a word, no
% two terms of opposite coefficients in an equation) are one compact item
% each when posted through the front end: after posting and after each
% step, the domains must be those the general posting's linear item
% leaves.  Each row: the sum's variables and their domains, the sum, the
% steps, and whether the front end posts the compact item.  The steps
% take in a unification of two of the sum's variables after posting
% (one variable in two terms), labeling, a failure by divisibility alone
% over domains too wide for the bounds turns to find it, and sums at and
% past the limit of a word.
short_row(unified_after_posting, [A,B,C,D], [0..9, 0..9, 0..9, 0..40],
          2*A + 3*B + 5*C #= D, [A = B, D #< 12, C #> 0], item).
short_row(unified_then_fixed, [A,B,C], [-3..2, _, 0..2],
          C #= -15*A - B, [A = B], item).
short_row(unified_of_two_signs, [A,B,C], [0..10, 0..10, -5..5],
          3*A - 2*B + C #= 0, [A = B, C #< 5], item).
short_row(unified_le, [A,B,C], [0..9, 0..9, 0..9],
          3*A + 2*B + 4*C #=< 20, [A = C, B #> 1, B #> 3], item).
short_row(unified_ge_negative, [A,B,C,D], [-5..5, -5..5, -5..5, 0..3],
          -3*A + 2*B - 5*C + 7*D #>= 9, [B = C, A #< 0, D = 1], item).
short_row(knapsack_value, [V,X1,X2,X3,X4], [_, 0..4, 0..4, 0..4, 0..4],
          V #= 24*X1 + 13*X2 + 23*X3 + 15*X4, [V #>= 100, X1 = 4, V #< 120], item).
short_row(congruence, [A,B,C], [0..20, 0..20, 0..40],
          6*A + 10*B + C #= 31, [C #< 21, A = 2, C #\= 1], item).
short_row(holes, [A,B,C], [{0,2,5,9}, {1,3,4,8}, (0..3)\/(7..9)],
          2*A + 3*B - 4*C #= 5, [A #\= 5, C #> 0], item).
short_row(labeling, [A,B,C,D,E], [0..3, 0..3, 0..3, 0..3, 0..3],
          2*A + 3*B + 5*C + 7*D + 11*E #= 20, [E #> 0, once(labeling([], [A,B,C,D,E]))], item).
short_row(divisibility_over_wide_domains, [X,Y,Z], [0..10000000, 1..9, 0..5000000],
          7*X + Y - 14*Z #= 13, [Y #< 3], item).
short_row(at_a_word, [A,B,C], [0..30000, 0..30000, 0..10],
          16384*A + 16384*B + C #=< 30000, [A #> 0, B #> 0], item).
short_row(ten_terms, Vs, Ds, S #=< 4, [], item) :-
        length(Vs, 10), findall(0..1, one_of(_, Vs), Ds), sum_expression(Vs, S).
short_row(past_a_word, [A,B,C], [0..40000, 0..40000, 0..10],
          16384*A + 16384*B + C #=< 30000, [A #> 0, B #> 0], linear).
short_row(opposite_pair, [A,B,C,D], [0..9, 0..9, 0..9, 0..3],
          3*A - 3*B + 2*C + 5*D #= 4, [C = 2, D = 0], linear).
short_row(eleven_terms, Vs, Ds, S #=< 10, [], linear) :-
        length(Vs, 11), findall(0..1, one_of(_, Vs), Ds), sum_expression(Vs, S).

% short_walk(+Way, +Row, -Walk, -Kind): the row's sum posted Way
% (called: the front end; general: the general posting), then its steps,
% with the domains after each (failed ends it), and the kind of item on
% the first variable's bounds.
short_walk(Way, Name, Walk, Kind) :-
        short_row(Name, Vs, Ds, G, Steps, _),
        short_domains(Vs, Ds),
        (   post(Way, G) ->
            short_kind(Vs, Kind),
            short_doms(Vs, D0),
            short_steps(Steps, Vs, Walk1),
            Walk = [D0|Walk1]
        ;   Walk = [failed], Kind = none
        ).

short_domains([], []).
short_domains([V|Vs], [D|Ds]) :- ( var(D) -> true ; V in D ), short_domains(Vs, Ds).

short_steps([], _, []).
short_steps([S|Ss], Vs, [D|Ds]) :-
        (   call(S) -> short_doms(Vs, D), short_steps(Ss, Vs, Ds)
        ;   D = failed, Ds = []
        ).

short_doms([], []).
short_doms([V|Vs], [D|Ds]) :- ( integer(V) -> D = V ; fd_dom(V, D) ), short_doms(Vs, Ds).

% short_kind(+Vs, -Kind): item where a variable's bounds list holds a
% short sum's compact item, else linear.
short_kind(Vs, Kind) :-
        (   one_of(V, Vs), var(V),
            clpfd:'$fd_arg_attribute'(V, 0, A),
            clpfd:last_attribute(A, L),
            arg(4, L, M), get_mutable(Lists, M),
            arg(6, Lists, Items),
            one_of(I, Items), functor(I, sum, 10) -> Kind = item
        ;   Kind = linear
        ).

test(short_sums_as_the_linear_item) :-
        forall(short_row(Name, _, _, _, _, Expected),
               (   findall(W-K, short_walk(called, Name, W, K), [Called-Kind]),
                   findall(W, short_walk(general, Name, W, _), [General]),
                   (   Called == General, Kind == Expected -> true
                   ;   format(user_error, "~w: ~w called ~q~n  general ~q~n", [Name, Kind, Called, General]),
                       fail
                   )
               )).

% A form the native posting is given with one variable in two terms (no
% reading merges them there) makes the item too, which then goes round
% until its own tells move nothing: the domains the linear item reaches
% on two variables unified after posting (which reschedules it by its own
% prunings), after posting and after each step.
twice_walk(native, [X, Y], Walk, Kind) :-
        domain([X, Y], -9, 9),
        G = (3*X - 2*X + 5*Y #=< -40),
        clpfd:'$fd_post_linear_form'([3*X, -2*X, 5*Y], =<, 1, -40, clpfd:G, R),
        R =:= 1, clpfd:evaluate,
        short_kind([X, Y], Kind),
        short_doms([X, Y], D0),
        short_steps([Y #> -9, X #> -9, Y #< 0], [X, Y], Ds),
        Walk = [D0|Ds].
twice_walk(general, [X, Y], Walk, linear) :-
        domain([X, X2, Y], -9, 9),
        G = (3*X - 2*X2 + 5*Y #=< -40),
        clpfd:form_post_general([3*X, -2*X2, 5*Y], =<, -40, G, _),
        X = X2,
        short_doms([X, Y], D0),
        short_steps([Y #> -9, X #> -9, Y #< 0], [X, Y], Ds),
        Walk = [D0|Ds].

test(short_form_with_a_variable_twice) :-
        findall(W-K, twice_walk(native, _, W, K), [Native-Kind]),
        findall(W, twice_walk(general, _, W, _), [General]),
        (   Native == General, Kind == item -> true
        ;   format(user_error, "native ~w ~q~n  general ~q~n", [Kind, Native, General]), fail
        ).

% A short sum posted during a search, under each choice of a labeling,
% and undone on backtracking: the item's domains are the linear item's
% under every choice, after posting and after a further step.
search_walk(Way, Walk, Kinds) :-
        Vs = [A, B, C, D], domain(Vs, 0, 6),
        findall((D0-D1)-K,
                ( labeling([], [A]),
                  post(Way, 3*A + 5*B - 2*C + 7*D #= 20),
                  short_kind([B, C, D], K),
                  short_doms(Vs, D0),
                  ( B #> 0 -> short_doms(Vs, D1) ; D1 = failed ) ),
                Pairs),
        split_pairs(Pairs, Walk, Kinds).

split_pairs([], [], []).
split_pairs([W-K|Ps], [W|Ws], [K|Ks]) :- split_pairs(Ps, Ws, Ks).

test(short_sum_posted_during_search) :-
        search_walk(called, Called, Kinds),
        search_walk(general, General, _),
        (   Called == General, Called = [_, _|_], \+ ( one_of(K, Kinds), K \== item ) -> true
        ;   format(user_error, "called ~q ~q~n  general ~q~n", [Kinds, Called, General]), fail
        ).
