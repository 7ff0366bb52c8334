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

% A model's goals may only constrain.  Each of these goals (after
% domain([A, B], -1, 0)) is refused before any goal runs, or, where what
% would act is data to a constraint a model may hold (a formula, an
% expression), raises an error there; in no case does the run touch the
% user's file app_runs_victim, make app_runs_made, write an output file
% or end the process.
goals_case(in_a_disjunction, "(fail ; delete_file(app_runs_victim))").
goals_case(in_a_later_branch, "(true ; halt)").
goals_case(under_negation, "\\+ (A = 0, halt)").
goals_case(in_an_else_branch, "(A == B -> true ; open(app_runs_made, write, _))").
goals_case(bound_then_called, "G = delete_file(app_runs_victim), call(G)").
goals_case(bound_then_a_goal, "G = halt, G").
goals_case(bound_in_a_conjunction, "(G = delete_file(app_runs_victim), G)").
goals_case(vocabulary_qualified, "user:xor(A, [B])").
goals_case(caught, "catch(halt, _, true)").
goals_case(for_all, "forall(true, halt)").
goals_case(nested_deep, "(true, (true ; (true -> \\+ \\+ halt)))").
goals_case(in_a_formula, "B #<=> delete_file(app_runs_victim)").
goals_case(in_an_expression, "X is halt").
goals_case(in_a_sum, "sum([A, B], #=, delete_file(app_runs_victim))").

test(model_goals_touch_nothing) :-
        findall(Name, ( goals_case(Name, Goals), \+ goals_refused(Goals) ), Wrong),
        (   Wrong == [] -> true ; write(wrong_goals(Wrong)), nl, fail ).

goals_refused(Goals) :-
        Victim = app_runs_victim,
        open(Victim, write, S), write(S, keep), close(S),
        format_to_codes("[[A, B], [], [domain([A, B], -1, 0), ~s]].", [Goals], Text),
        (   fails_cleanly(Text, 30) -> Ok = true ; Ok = false ),
        (   file_exists(Victim) -> delete_file(Victim), Kept = true ; Kept = false ),
        \+ file_exists(app_runs_made),
        Ok == true, Kept == true.

% What a model may hold runs: unification, comparison, arithmetic, type
% tests and the control constructs over them, beside the solver's
% constraints written with its operators.
test(model_of_allowed_goals_runs) :-
        Model = 'app_runs_model.txt', Out1 = 'app_runs_t1', Out2 = 'app_runs_t2',
        open(Model, write, S),
        write(S, '[[A, B], [], [domain([A, B], -1, 0), A = A, \\+ A == B, (B == B -> true ; fail), X is 1 + 1, X =:= 2, integer(X), compare(O, 1, 2), O = (<), (A @< B ; true), A #>= B #\\/ A #= 0]].'),
        nl(S), close(S),
        (   problemeRunTime(Model, 30, Out1, Out2, _) -> Ok = true ; Ok = false ),
        delete_file(Model),
        file_exists(Out1), file_exists(Out2),
        delete_file(Out1), delete_file(Out2),
        Ok == true.

% The outputs taken back past 2 GB: test1 a file of 3,000,000,000 bytes
% (sparse, made by the cut itself), test2 a full device.  The run gives
% up, and test1 is cut back to its length: a length past a machine word
% was refused, and the whole covering stayed appended.
test(outputs_taken_back_past_two_gigabytes) :-
        Big = 'app_runs_big', Length = 3000000000,
        open(Big, write, S), close(S),
        prolog:'$absolute_path'(Big, '', 0, Path),
        prolog:'$truncate_file'(Path, Length, C0),
        (   outputs_appended([Big-writeStat(m, 2, 0, 1, 4, Big),
                              '/dev/full'-writeStat(m, 2, 0, 1, 4, '/dev/full')])
        ->  Ok = false
        ;   Ok = true
        ),
        file_property(Big, size(Size)),
        delete_file(Big),
        C0 == 0, Ok == true, Size == Length.
