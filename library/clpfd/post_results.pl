% The answers of the native postings and of the propagation loop, by name: the one list that the
% Prolog callers (through the expansion below, when the library is
% compiled) and the natives (difference.cpp and fresh_domains.cpp, through
% post_results.def, which the build writes from this file with
% cmake/post_results.cmake) both read.  Part of module clpfd.
%
%   post_result(Name, Number)
%
% One fact a line, as the build reads them; the comment after each says
% which natives answer it and what their caller then does.  A name is
% written post_result(Name) where its number is meant, in a clause head or
% body: term_expansion/2 below puts the number there as the clause is
% compiled, so that a test of an answer costs what a test of a number
% costs.

post_result(done, 0).            % every posting: done, nothing left for the caller
post_result(queued, 1).          % $fd_post_difference*, $fd_post_iff, $fd_post_formula, $fd_post_arith, $fd_post_bool: work queued in a new context, the caller runs evaluate/0
post_result(unify, 2).           % $fd_post_difference*: X = Y + 0, the caller unifies X and Y
post_result(bad_argument, 3).    % $fd_post_difference*: an argument of the wrong kind, the caller raises the error
post_result(as_linear, 4).       % $fd_post_difference*: >= with -C no small integer, the caller posts the linear form
post_result(not_unbound, 5).     % $fd_post_difference_unbound: nothing done (a side bound, or C not small), the front end's turn
post_result(not_fresh, 1).       % $fd_in_interval_status: nothing done (the variable constrained already), the front end's turn
post_result(iff_not_fresh, 1).   % $fd_post_eq_iff_fresh: nothing done, the caller runs both goals the general way
post_result(iff_queued, 2).      % $fd_post_eq_iff_fresh: posted, the caller makes the first run (evaluate/0 under its catch)
post_result(formula_declined, 2). % $fd_post_formula: nothing done, the front end's turn
post_result(arith_declined, 2).  % $fd_post_arith: nothing done, the front end's turn
post_result(not_boolean, 2).     % $fd_post_boolean_sum, $fd_post_bool: nothing done (a side no 0/1 variable), the general posting's turn
post_result(heap_limit, 1).      % $fd_evaluate_indexical, $fd_label_tell: the heap reached its soft limit, the caller calls again (room is made at the call)
post_result(hand_over, 2).       % $fd_evaluate_indexical, $fd_label_tell: a global constraint's run for Prolog (its item bound to the caller's variable), then the loop again
post_result(no_variable, 1).     % $fd_label_leftmost: no unbound variable left in the list, the call fails (the step's search is over)
post_result(not_distinct, 1).    % $fd_distinct_unbound: an element no unbound variable, or two the same, the call fails (the guard's other branch)
post_result(abs_declined, 2).    % $fd_post_abs_difference: nothing done (a side unbounded or too wide), the front end's general network

post_results_named(T0, T, Seen0, Seen) :-
        (   compound(T0) ->
            (   T0 = post_result(Name) ->
                (   atom(Name), post_result(Name, T) -> Seen = true
                ;   throw(error(existence_error(post_result, Name), term_expansion/2))
                )
            ;   T0 =.. [F|As0],
                post_results_named_list(As0, As, Seen0, Seen),
                T =.. [F|As]
            )
        ;   T = T0, Seen = Seen0
        ).

post_results_named_list([], [], Seen, Seen).
post_results_named_list([A0|As0], [A|As], Seen0, Seen) :-
        post_results_named(A0, A, Seen0, Seen1),
        post_results_named_list(As0, As, Seen1, Seen).

% term_expansion(+Clause0, -Clause): Clause0 with each post_result(Name)
% in it replaced by Name's number; fails for a clause that names none, so
% that the loader's other hooks see it as read.  A name not in the list
% stops the load.  Defined last: the loader hands it every term read from
% here on, this file's own included.
term_expansion(C0, C) :-
        post_results_named(C0, C, false, true).
