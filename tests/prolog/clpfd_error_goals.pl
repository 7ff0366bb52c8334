% Errors of the front ends that post their constraint through another
% predicate or through auxiliary propagators (sum/3 through
% scalar_product/4, the arithmetic comparisons and formulas through the
% linear, binary-difference and product propagators, all_distinct/1 and
% circuit/1 through all_different/1): each error names the goal the user
% called, with that goal's argument numbers, never an internal one.

:- use_module(library(clpfd)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

% outcome(+Goal, -O): the error Goal raises, or true / false.
outcome(G, O) :- catch(( call(G) -> O = true ; O = false ), E, O = E).

big(X) :- X in 200000000..sup.

% ---- Argument errors ----

arg_case(sum(foo, #=, 3)).
arg_case(sum([a], #=, 3)).
arg_case(sum([1.5], #=, 3)).
arg_case(sum([_|_], #=, 3)).
arg_case(sum([_], foo, 3)).
arg_case(sum([_], _, 3)).
arg_case(sum([_], #=, a)).
arg_case(scalar_product([1], [_], foo, 3)).
arg_case(all_distinct(foo)).
arg_case(all_distinct([_], [foo])).
arg_case(circuit([a])).
arg_case(assignment(foo, [])).
arg_case(_ #= a).
arg_case(_ #<=> (_ #= a)).

expect(argument_errors_name_the_called_goal, O,
       ( arg_case(G), outcome(G, O) ),
       [error(type_error(list, foo), context(sum(foo, #=, 3), 1)),
        error(type_error(integer, a), context(sum([a], #=, 3), 1)),
        error(type_error(integer, 1.5), context(sum([1.5], #=, 3), 1)),
        error(instantiation_error, context(sum([_|_], #=, 3), 1)),
        error(domain_error(relop, foo), context(sum([_], foo, 3), 2)),
        error(instantiation_error, context(sum([_], _, 3), 2)),
        error(type_error(integer, a), context(sum([_], #=, a), 3)),
        error(domain_error(relop, foo), context(scalar_product([1], [_], foo, 3), 3)),
        error(type_error(list, foo), context(all_distinct(foo), 1)),
        error(domain_error(all_diff_option, foo), context(all_distinct([_], [foo]), 2)),
        error(type_error(integer, a), context(circuit([a]), 1)),
        error(type_error(list, foo), context(assignment(foo, []), 1)),
        error(type_error(integer, a), context(_ #= a, 2)),
        error(type_error(integer, a), context(_ #<=> (_ #= a), 2))]).

% A connective's argument errors carry the number of the argument in the
% formula as the user wrote it: P #=> Q, read as Q implied by P, still
% names Q argument 2 (its errors were numbered the other way round).
expect(connective_errors_name_their_own_argument, C-O,
       (   mem(C-G, [iff_1-((_ #= a) #<=> _), iff_2-(_ #<=> (_ #= a)),
                     implies_1-((_ #= a) #=> _), implies_2-(_ #=> (_ #= a)),
                     implied_by_1-((_ #= a) #<= _), implied_by_2-(_ #<= (_ #= a)),
                     or_1-((_ #= a) #\/ _), or_2-(_ #\/ (_ #= a)),
                     xor_1-((_ #= a) #\ _), xor_2-(_ #\ (_ #= a)),
                     and_1-((_ #= a) #/\ _), and_2-(_ #/\ (_ #= a)),
                     implies_boolean_1-(2 #=> (_ #= 1)), implies_boolean_2-((_ #= 1) #=> 2),
                     implies_formula_2-(_ #=> f)]),
           outcome(G, O)
       ),
       [iff_1-error(type_error(integer, a), context((_ #= a) #<=> _, 1)),
        iff_2-error(type_error(integer, a), context(_ #<=> (_ #= a), 2)),
        implies_1-error(type_error(integer, a), context((_ #= a) #=> _, 1)),
        implies_2-error(type_error(integer, a), context(_ #=> (_ #= a), 2)),
        implied_by_1-error(type_error(integer, a), context((_ #= a) #<= _, 1)),
        implied_by_2-error(type_error(integer, a), context(_ #<= (_ #= a), 2)),
        or_1-error(type_error(integer, a), context((_ #= a) #\/ _, 1)),
        or_2-error(type_error(integer, a), context(_ #\/ (_ #= a), 2)),
        xor_1-error(type_error(integer, a), context((_ #= a) #\ _, 1)),
        xor_2-error(type_error(integer, a), context(_ #\ (_ #= a), 2)),
        and_1-error(type_error(integer, a), context((_ #= a) #/\ _, 1)),
        and_2-error(type_error(integer, a), context(_ #/\ (_ #= a), 2)),
        implies_boolean_1-error(domain_error(boolean, 2), context(2 #=> (_ #= 1), 1)),
        implies_boolean_2-error(domain_error(boolean, 2), context((_ #= 1) #=> 2, 2)),
        implies_formula_2-error(type_error(integer, f), context(_ #=> f, 2))]).

% ---- Bounds beyond the solver's integers ----

% overflow_case(Name, Setup, Goal): Setup, then Goal overflows while it is
% posted.
overflow_case(sum_equal, (big(X), big(Y)), sum([X, Y], #=, _)).
overflow_case(sum_at_most, (big(X), big(Y)), sum([X, Y], #=<, _)).
overflow_case(scalar_product_with_a_variable_value, (big(X), big(Y)), scalar_product([1, 1], [X, Y], #=, _)).
overflow_case(linear_equation, (big(X), big(Y)), X + Y #= _).
overflow_case(linear_equation_reversed, (big(X), big(Y)), _ #= X + Y).
overflow_case(linear_with_coefficients, (big(X), big(Y)), 2*X + 3*Y #= _).
overflow_case(difference_equation, big(X), _ #= X + 100000000).
overflow_case(difference_inequation, big(X), X #=< _ - 100000000).
overflow_case(product, (big(X), big(Y)), X*Y #= _).
overflow_case(scaled_variable, big(X), _ #= X * 2).
% Reified, the comparison overflows once it must hold: its sum is past
% the range and the other side open towards it.
overflow_case(reified_difference, big(X), 1 #<=> (_ #= X + 100000000)).
overflow_case(reified_linear, (big(X), big(Y)), 1 #<=> (X + Y #= _)).
overflow_case(negated_product, (big(X), big(Y)), #\ (_ #= X * Y)).

expect(overflow_while_posting_names_the_called_goal, N-O,
       ( overflow_case(N, Setup, G), call(Setup), outcome(G, O) ),
       [sum_equal-error(representation_error(max_fd_integer), sum([_, _], #=, _)),
        sum_at_most-error(representation_error(max_fd_integer), sum([_, _], #=<, _)),
        scalar_product_with_a_variable_value-error(representation_error(max_fd_integer),
                                                   scalar_product([1, 1], [_, _], #=, _)),
        linear_equation-error(representation_error(max_fd_integer), _ + _ #= _),
        linear_equation_reversed-error(representation_error(max_fd_integer), _ #= _ + _),
        linear_with_coefficients-error(representation_error(max_fd_integer), 2*_ + 3*_ #= _),
        difference_equation-error(representation_error(max_fd_integer), _ #= _ + 100000000),
        difference_inequation-error(representation_error(max_fd_integer), _ #=< _ - 100000000),
        product-error(representation_error(max_fd_integer), _*_ #= _),
        scaled_variable-error(representation_error(max_fd_integer), _ #= _ * 2),
        reified_difference-error(representation_error(max_fd_integer), 1 #<=> (_ #= _ + 100000000)),
        reified_linear-error(representation_error(max_fd_integer), 1 #<=> (_ + _ #= _)),
        negated_product-true]).   % the product, past the range, differs from every value

% A constraint posted quietly overflows when a later goal narrows its
% variables: the error names the constraint as the user posted it.
late_case(sum, [X, Y], sum([X, Y], #=, _)).
late_case(scalar_product, [X, Y], scalar_product([2, 1], [X, Y], #=, _)).
late_case(linear_equation, [X, Y], 2*X + 3*Y #= _).

expect(overflow_after_posting_names_the_posted_goal, N-O,
       ( late_case(N, [X, Y], G), call(G), outcome(( big(X), big(Y) ), O) ),
       [sum-error(representation_error(max_fd_integer), sum([_, _], #=, _)),
        scalar_product-error(representation_error(max_fd_integer), scalar_product([2, 1], [_, _], #=, _)),
        linear_equation-error(representation_error(max_fd_integer), 2*_ + 3*_ #= _)]).

% An overflow of a constraint posted earlier, woken by a new one (a
% domain or an arithmetic constraint), keeps naming the earlier one.
expect(earlier_constraint_keeps_its_name, O,
       ( mem(G, [( Y #= Z + 100, big(Z) ), Y #>= 200000000]),
         sum([X, Y], #=, _), big(X), outcome(G, O) ),
       [error(representation_error(max_fd_integer), sum([_, _], #=, _)),
        error(representation_error(max_fd_integer), sum([_, _], #=, _))]).

% An arithmetic constraint or formula made of difference indexicals,
% products, quotients, absolute values or reified comparisons, posted
% quietly: a later binding drives one of them past the solver's integers,
% and the error names the constraint as the user posted it.
part_case(difference_equation, _ #= X + 100000000, X = 200000000).
part_case(difference_equation_reversed, X + 100000000 #= _, X = 200000000).
part_case(difference_at_most, _ #>= X + 100000000, X = 200000000).
part_case(difference_below, _ #=< X - 100000000, X = -200000000).
part_case(product, X*Y #= _, ( X = 20000, Y = 20000 )).
part_case(square, X*X #= _, X = 20000).
part_case(quotient, X // Y #= _, ( Y = -1, X = -268435456 )).
part_case(absolute_value, abs(X) #= _, X = -268435456).
part_case(product_in_a_sum, X*Y + 1 #= _, ( X = 20000, Y = 20000 )).
part_case(reified_difference, _ #<=> (_ #= X + 100000000), X = 200000000).
part_case(reified_at_most, _ #<=> (X + 100000000 #=< _), X = 200000000).
part_case(reified_product, _ #<=> (X*Y #= _), ( X = 20000, Y = 20000 )).
part_case(negated_product, #\ (X*Y #= 7), ( X = 20000, Y = 20000 )).
part_case(reified_less_than, B #<=> (_ #< Y), ( B = 1, Y = -268435456 )).
part_case(reified_greater_than, B #<=> (_ #> Y), ( B = 1, Y = 268435455 )).
part_case(reified_equal, B #<=> (_ #= Y + 1), ( B = 1, Y = 268435455 )).

expect(overflow_of_a_part_names_the_posted_goal, N-O,
       ( part_case(N, G, Bind), call(G), outcome(Bind, O) ),
       [difference_equation-error(representation_error(max_fd_integer), _ #= 200000000 + 100000000),
        difference_equation_reversed-error(representation_error(max_fd_integer), 200000000 + 100000000 #= _),
        difference_at_most-error(representation_error(max_fd_integer), _ #>= 200000000 + 100000000),
        difference_below-error(representation_error(max_fd_integer), _ #=< -200000000 - 100000000),
        product-error(representation_error(max_fd_integer), 20000*20000 #= _),
        square-error(representation_error(max_fd_integer), 20000*20000 #= _),
        quotient-error(representation_error(max_fd_integer), -268435456 // -1 #= _),
        absolute_value-error(representation_error(max_fd_integer), abs(-268435456) #= _),
        product_in_a_sum-false,    % its sum is the program's, within the range: no solution
        reified_difference-true,   % the whole sum waits for B or for the other side's bounds
        reified_at_most-true,
        reified_product-error(representation_error(max_fd_integer), _ #<=> (20000*20000 #= _)),
        negated_product-error(representation_error(max_fd_integer), #\ (20000*20000 #= 7)),
        reified_less_than-error(representation_error(max_fd_integer), 1 #<=> (_ #< -268435456)),
        reified_greater_than-error(representation_error(max_fd_integer), 1 #<=> (_ #> 268435455)),
        reified_equal-error(representation_error(max_fd_integer), 1 #<=> (_ #= 268435455 + 1))]).

% The same parts given a domain with values on both sides of the bound
% at which they leave the range: those past it have no solution and go
% before labeling gets there, which finds the greatest value within it.
expect(overflow_found_by_labeling_names_the_posted_goal, O,
       ( mem(G, [_ #= X + 100000000, X*X #= _]), call(G), X in 0..200000000,
         outcome(once(labeling([down], [X])), O0), O = O0-X ),
       [true-168435455, true-16383]).

% ---- A reified comparison against a constant beyond the range ----

% K*X + C against a constant past the solver's integers is decided on X
% alone, exactly: B is fixed as soon as X's domain decides the comparison
% (at once when every value agrees) and waits otherwise, whichever values
% X may still take.
beyond_form(X + 1, 268435456).
beyond_form(268435456, X + 1).
beyond_form(2*X, 268435456).
beyond_form(X - 1, -268435457).
beyond_form(-X, -268435457).
beyond_form(X, 268435456).
beyond_form(3*X + 2, -805306370).

beyond_rel(#=, =:=).
beyond_rel(#\=, =\=).
beyond_rel(#<, <).
beyond_rel(#=<, =<).
beyond_rel(#>, >).
beyond_rel(#>=, >=).

% The domains tried: small ones at both ends of the range and at its
% middle, and the unbounded one, whose values are stood for by the points
% where some form above changes its truth and their neighbours.  A finite
% domain on which every value agrees fixes B; an unbounded one may leave
% B open at the edge of the range, as X #=< 268435455 #<=> B does, since
% its bounds are not values (open: B need not be fixed).
beyond_domain(top, 268435450..268435455, Vs, fixed) :- numlist_(268435450, 268435455, Vs).
beyond_domain(bottom, (-268435456)..(-268435451), Vs, fixed) :- numlist_(-268435456, -268435451, Vs).
beyond_domain(middle, 134217727..134217729, [134217727, 134217728, 134217729], fixed).
beyond_domain(whole, inf..sup,
              [-268435456, -268435455, -268435454, -1, 0, 134217727, 134217728,
               134217729, 268435454, 268435455], open).

numlist_(L, H, []) :- L > H, !.
numlist_(L, H, [L|Ls]) :- L1 is L + 1, numlist_(L1, H, Ls).

% holds(+PRel, +L, +R, +X, +V): L PRel R with X = V, in plain arithmetic.
holds(PRel, L, R, X, V) :-
        copy_term(X-(L, R), V-(L1, R1)),
        A is L1, B is R1,
        G =.. [PRel, A, B], call(G).

% beyond_mismatch(-M): a case whose B is not what the values decide.
beyond_mismatch(M) :-
        beyond_form(L, R), beyond_rel(Rel, PRel), beyond_domain(D, Dom, Vs, Fixing),
        term_variables(L-R, [X]),
        findall(T, ( mem(V, Vs), ( holds(PRel, L, R, X, V) -> T = 1 ; T = 0 ) ), Ts),
        ( Ts = [T0|Rest], \+ ( mem(T1, Rest), T1 \== T0 ) -> Expected = T0 ; Expected = open ),
        C =.. [Rel, L, R],
        catch(( X in Dom, C #<=> B ), E, true),
        (   nonvar(E) -> M = D-C-E
        ;   var(B), Expected \== open, Fixing == fixed -> M = D-C-open_for(Expected)
        ;   nonvar(B), B \== Expected -> M = D-C-decided(B)
        ;   mem(V, Vs), nth_truth(V, Vs, Ts, T),
            \+ catch(( X = V, B == T ), _, fail) -> M = D-C-at(V)
        ).

nth_truth(V, [V|_], [T|_], T) :- !.
nth_truth(V, [_|Vs], [_|Ts], T) :- nth_truth(V, Vs, Ts, T).

expect(comparison_beyond_the_range_decided_by_the_variable, M, beyond_mismatch(M), []).
