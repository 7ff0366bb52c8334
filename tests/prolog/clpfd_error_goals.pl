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
overflow_case(reified_difference, big(X), _ #<=> (_ #= X + 100000000)).
overflow_case(reified_linear, (big(X), big(Y)), _ #<=> (X + Y #= _)).
overflow_case(negated_product, big(X), #\ (_ #= X * 3)).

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
        reified_difference-error(representation_error(max_fd_integer), _ #<=> (_ #= _ + 100000000)),
        reified_linear-error(representation_error(max_fd_integer), _ #<=> (_ + _ #= _)),
        negated_product-error(representation_error(max_fd_integer), #\ (_ #= _ * 3))]).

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
