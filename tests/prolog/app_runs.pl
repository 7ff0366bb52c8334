% Runs of the generator's main procedure that cannot succeed: each fails
% (saying why on standard error) and writes neither output file.  The
% end-to-end tests (CTest app.*) run the real trelix with its 30 rows;
% here the rows are fewer, so that a search that finds no covering ends
% in a moment.

:- include('shared/app_sources.pl').

% run_case(Name, Model, MaxRows): problemeRunTime/5 fails on Model (a
% model file's text) with MaxRows rows and writes neither output file.

% Four free features need five rows; every bound says four.
run_case(no_covering_in_4_rows, "[[A,B,C,D], [], [domain([A,B,C,D], -1, 0)]].", 4).
run_case(group_children_not_a_list, "[[A,B], [], [domain([A,B], -1, 0), xor(A, B)]].", 30).
run_case(open_children_list, "[[A,B], [], [domain([A,B], -1, 0), or(A, [B|_])]].", 30).
run_case(one_variable, "[[A], [], [domain([A], -1, 0)]].", 30).
run_case(goal_fails, "[[A,B], [], [domain([A], 0, 0), domain([B], -1, 0), mutex(A, B), require(A, B)]].", 30).
run_case(unknown_goal, "[[A,B], [], [domain([A,B], -1, 0), frobnicate(A, B)]].", 30).
run_case(unbounded_feature, "[[A,B], [], [domain([B], -1, 0)]].", 30).
% Goals that raise, and features that are no variables, before the goals
% and after.
run_case(goal_raises, "[[X,Y], [], [domain([Y], -1, 0), X is foo + 1]].", 30).
run_case(goal_not_callable, "[[A,B], [], [domain([A,B], -1, 0), 3]].", 30).
run_case(feature_not_a_variable, "[[a,B], [], [domain([B], -1, 0)]].", 30).
run_case(aux_not_a_variable, "[[A,B], [c], [domain([A,B], -1, 0)]].", 30).
run_case(aux_outside_its_domain, "[[A,B], [5], [domain([A,B], -1, 0)]].", 30).
run_case(feature_bound_by_a_goal, "[[A,B], [], [A = f(x), domain([B], -1, 0)]].", 30).
run_case(feature_beyond_domains, "[[A,B,268435456], [], [domain([A,B], -1, 0)]].", 30).

test(runs_that_fail_write_nothing) :-
        findall(Name, ( run_case(Name, Text, Rows), \+ fails_cleanly(Text, Rows) ), Wrong),
        (   Wrong == [] -> true ; write(wrong_runs(Wrong)), nl, fail ).

fails_cleanly(Text, Rows) :-
        Model = 'app_runs_model.txt', Out1 = 'app_runs_t1', Out2 = 'app_runs_t2',
        open(Model, write, S), format(S, "~s~n", [Text]), close(S),
        (   problemeRunTime(Model, Rows, Out1, Out2, _) -> Ok = false ; Ok = true ),
        delete_file(Model),
        \+ file_exists(Out1), \+ file_exists(Out2),
        Ok == true.
