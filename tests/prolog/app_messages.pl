% The generator's messages: the one line a failing run says.  The goals
% of each goal case are posted for real, so that the line compared comes
% from the error the runtime raises; features that are no variables are
% found before the goals or after them; text echoed from the model is cut
% and kept on one line; TRELIX_GENERATOR_LIMIT's values are read as a run
% reads them.  (tests/prolog/app_runs.pl runs such models whole; CTest
% app.* runs the real trelix on some.)

:- include('shared/app_sources.pl').

% ---- Model goals that raise ----

% goal_case(Name, Goals, Line): the model's goals Goals (its text) are
% given up with Line, naming the goal that raised and what went wrong.
goal_case(type_error_arithmetic, "[domain([Y], -1, 0), X is foo + 1]",
          'goal 2 of the model (is/2) raised a type error: foo/0 is not an arithmetic function').
goal_case(type_error_of_the_solver, "[domain([A], a, 3)]",
          'goal 1 of the model (domain/3) raised a type error: a is not an integer').
goal_case(instantiation_error, "[domain([A], -1, 0), atom_length(A, _)]",
          'goal 2 of the model (atom_length/2) raised an instantiation error: an argument is unbound where a value is needed').
goal_case(division_by_zero, "[X is 1 // 0]",
          'goal 1 of the model (is/2) raised a domain error: division by zero').
goal_case(domain_error_below_zero, "[length(L, -1)]",
          'goal 1 of the model (length/2) raised a domain error: -1 is less than zero').
goal_case(domain_error_other, "[domain([A], -1, 0), labeling([sideways], [A])]",
          'goal 2 of the model (labeling/2) raised a domain error: sideways is outside the domain labeling_options').
goal_case(representation_error, "[A in 0..1000000000]",
          'goal 1 of the model (in/2) raised a representation error: a value is beyond the integers a domain can hold').
goal_case(evaluation_error, "[X is log(0)]",
          'goal 1 of the model (is/2) raised an evaluation error: the result is undefined').
goal_case(uninstantiation_error, "[open(f, read, s)]",
          'goal 1 of the model (open/3) raised an uninstantiation error: s should be an unbound variable').
goal_case(syntax_error, "[number_codes(N, \"3x\")]",
          'goal 1 of the model (number_codes/2) raised a syntax error: illegal_number').
goal_case(unknown_inner_predicate, "[domain([A], -1, 0), call(nosuch, A)]",
          'goal 2 of the model (call/2) raised an existence error: nosuch/1 is not a known predicate').
goal_case(no_such_file, "[open('/no/such/folder/f', read, _)]",
          'goal 1 of the model (open/3) raised an existence error: there is no file \'/no/such/folder/f\'').
goal_case(permission_error, "[assertz(atom_length(a, 1))]",
          'goal 1 of the model (assertz/1) raised a permission error: cannot modify the static predicate atom_length/2').
goal_case(error_of_another_class, "[throw(error(my_error(x), here))]",
          'goal 1 of the model (throw/1) raised an error: my_error(x)').
goal_case(ball_that_is_no_error, "[throw(stop)]",
          'goal 1 of the model (throw/1) raised an exception: stop').
% The error of a goal that its retry raises, after a later goal failed,
% is that goal's: goal 2 raises, once goal 1 gives X = a.
goal_case(raised_on_retry, "[(X = 1 ; X = a), Y is X + 1, Y > 5]",
          'goal 2 of the model (is/2) raised a type error: a/0 is not an arithmetic function').
goal_case(not_a_goal, "[domain([A], -1, 0), 3]",
          'goal 2 of the model is not a goal: 3').
goal_case(unbound_goal, "[domain([A], -1, 0), G]",
          'goal 2 of the model is an unbound variable, not a goal').
% A goal that names no predicate keeps its own words.
goal_case(unknown_goal, "[domain([A], -1, 0), frobnicate(A)]",
          'goal 2 of the model (frobnicate/1) is not a known constraint').
% The culprit is cut like any echoed text.
goal_case(long_culprit, "[X is 'a name far too long to be shown whole in a message of one line'(1)]",
          'goal 1 of the model (is/2) raised a type error: \'a name far too long to be shown whole in a message of one l... is not an arithmetic function').

test(goal_errors_in_words) :-
        findall(Name-Got, ( goal_case(Name, Text, Line),
                            \+ ( posted_reason(Text, Reason), reason_line(Reason, Line) ),
                            got_line(Text, Got) ), Wrong),
        (   Wrong == [] -> true ; write(wrong_lines(Wrong)), nl, fail ).

posted_reason(Text, Reason) :-
        read_from_codes(Text, Goals),
        catch(( post_all(Goals), fail ), model_goal(Reason), true).

got_line(Text, Line) :-
        (   posted_reason(Text, Reason) -> reason_line(Reason, Line) ; Line = no_ball ).

% ---- Echoed text ----

% shown_case(Name, Arg, Text): shown/2 gives Text for Arg.
shown_case(atom_as_it_is, 'a b', 'a b').
shown_case(term_quoted, q('a b'(x)), '\'a b\'(x)').
shown_case(integer, 42, '42').
shown_case(sixty_characters_whole, A, A) :- long_atom(60, A).
shown_case(sixty_one_cut, A, B) :- long_atom(61, A), long_atom(60, C), atom_concat(C, '...', B).
shown_case(hundred_thousand_cut, A, B) :- long_atom(100000, A), long_atom(60, C), atom_concat(C, '...', B).
% One line: a line end or a tab in a name shows as its escape.
shown_case(line_end_escaped, 'a\nb\tc', 'a\\nb\\tc').
shown_case(quoted_line_end, q('a\nb'), '\'a\\nb\'').
shown_case(control_character_escaped, 'a\1\b', 'a\\x1\\b').
% The cut counts an escape whole: no escape is cut in two.
shown_case(escape_fits_the_cut, A, B) :-
        long_atom(58, C), atom_concat(C, '\n', A), atom_concat(C, '\\n', B).
shown_case(escape_at_the_cut, A, B) :-
        long_atom(59, C), atom_concat(C, '\nz', A), atom_concat(C, '...', B).
shown_case(long_list_cut, q(L), '[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23...') :-
        numlist_to(1000, L).

long_atom(N, A) :-
        length(Cs, N),
        fill(Cs, 0'x),
        atom_codes(A, Cs).

fill([], _).
fill([C|Cs], C) :- fill(Cs, C).

numlist_to(N, L) :- numlist_from(1, N, L).
numlist_from(I, N, []) :- I > N, !.
numlist_from(I, N, [I|Is]) :- I1 is I + 1, numlist_from(I1, N, Is).

test(shown_cut_to_one_short_line) :-
        findall(Name-Got, ( shown_case(Name, Arg, Text), shown(Arg, Got), Got \== Text ), Wrong),
        (   Wrong == [] -> true ; write(wrong_texts(Wrong)), nl, fail ).

% A cyclic term and an integer of hundreds of digits are shown short
% too: the one written unfolded, the other abbreviated, then cut.
test(shown_cyclic_and_huge_terms) :-
        X = f(X),
        shown(q(X), T1), T1 == 'f(...)',
        length(Zeros, 400), fill(Zeros, 0'0), number_codes(Big, [0'1|Zeros]),
        shown(q(Big), T2), atom_length(T2, L2), L2 =< 63,
        shown(Big, T3), atom_length(T3, L3), L3 =< 63.

% Every message that echoes the model cuts what it echoes.
test(messages_cut_what_they_echo) :-
        long_atom(100000, A), long_atom(60, C), atom_concat(C, '...', Cut),
        findall(R-Line, ( echo_reason(A, R), reason_line(R, Line), \+ sub_atom(Line, _, _, _, Cut) ), Wrong),
        findall(R-Line, ( echo_reason(A, R), reason_line(R, Line), atom_length(Line, L), L > 200 ), Long),
        (   Wrong == [], Long == [] -> true ; write(wrong(Wrong, Long)), nl, fail ).

echo_reason(A, unknown_goal(2, A/1)).
echo_reason(A, goal_fails(2, A/1)).
echo_reason(A, not_a_list(2, A/2, 2)).
echo_reason(A, goal_error(2, A/1, error(type_error(integer, A), _))).
echo_reason(A, not_a_goal(2, A)).
echo_reason(A, not_a_variable(1, A)).
echo_reason(A, not_a_variable_aux(1, A)).
echo_reason(A, bound_to(1, [A], f(x))).
echo_reason(A, unbounded(1, [A])).
echo_reason(A, bad_limit(A)).

% ---- Features that are no variables ----

% feature_case(Name, Model, Line): the run on Model (a model file's
% text) is given up, before its goals or after them, with Line.
feature_case(atom_feature, "[[a, B], [], [domain([B], -1, 0)]].",
             'feature 1 of the model is not a variable: a').
feature_case(compound_feature, "[[A, f(b)], [], [domain([A], -1, 0)]].",
             'feature 2 of the model is not a variable: f(b)').
feature_case(float_feature, "[[A, 2.5], [], [domain([A], -1, 0)]].",
             'feature 2 of the model is not a variable: 2.5').
feature_case(integer_beyond_domains, "[[A, B, 268435456], [], [domain([A, B], -1, 0)]].",
             'feature 3 of the model is 268435456, beyond the integers a domain can hold').
feature_case(atom_aux, "[[A, B], [c], [domain([A, B], -1, 0)]].",
             'auxiliary feature 1 of the model is not a variable: c').
feature_case(aux_outside_its_domain, "[[A, B], [C, 5], [domain([A, B], -1, 0)]].",
             'the model has no valid configuration: its auxiliary feature 2 is 5, outside -1..0').
feature_case(bound_by_a_goal, "[[A, B], [], [A = f(x), domain([B], -1, 0)]].",
             'feature 1 of the model (A) is bound to f(x) by its goals, not to an integer').
% Two names stand for f(x): neither is given.
feature_case(bound_alike, "[[A, B, C], [], [A = f(x), B = f(x), domain([C], -1, 0)]].",
             'feature 1 of the model is bound to f(x) by its goals, not to an integer').
feature_case(bound_beyond_domains, "[[A, B], [], [A = 268435456, domain([B], -1, 0)]].",
             'feature 1 of the model is 268435456, beyond the integers a domain can hold').

test(features_that_are_no_variables) :-
        findall(Name-Got, ( feature_case(Name, Text, Line), feature_line(Text, Got), Got \== Line ), Wrong),
        (   Wrong == [] -> true ; write(wrong_lines(Wrong)), nl, fail ).

% The line of the first reason found by the steps of a run up to its
% columns, none when there is none.
feature_line(Text, Line) :-
        read_term_from_codes(Text, [Vars, Aux, Ctrs], [variable_names(Names)]),
        (   odd_feature(Vars, Aux, Reason) -> true
        ;   domain(Aux, -1, 0),
            post_all(Ctrs),
            nth1(Pos, Vars, V),
            bound_feature(V, Pos, Names, Reason) -> true
        ;   Reason = none
        ),
        (   Reason == none -> Line = none ; reason_line(Reason, Line) ).

% Integers stay features of fixed value, -1 and 0 auxiliary ones.
test(integer_features_stay) :-
        read_from_codes("[[A, B, 3], [0, -1, C], [domain([A, B], -1, 0)]].", [Vars, Aux, _]),
        \+ odd_feature(Vars, Aux, _).

% ---- TRELIX_GENERATOR_LIMIT ----

% limit_case(Text, Value): limit_value/2 reads the variable's Text so.
limit_case('', default).
limit_case('   ', default).
limit_case('180', seconds(180)).
limit_case(' 7 ', seconds(7)).
limit_case('\t7\n', seconds(7)).
limit_case('007', seconds(7)).
limit_case('0000000000001', seconds(1)).
limit_case('2147483', seconds(2147483)).
% Beyond what the CPU timer counts: as good as no limit, and capped there.
limit_case('2147484', seconds(2147483)).
limit_case('99999999999999999999999999', seconds(2147483)).
limit_case(abc, invalid(abc)).
limit_case('0', invalid('0')).
limit_case('000', invalid('000')).
limit_case('-5', invalid('-5')).
limit_case('+5', invalid('+5')).
limit_case('2.5', invalid('2.5')).
limit_case('1.0e3', invalid('1.0e3')).
limit_case('0x10', invalid('0x10')).
limit_case(' 5 s ', invalid('5 s')).

test(limit_values) :-
        findall(Text-Got, ( limit_case(Text, Value), limit_value(Text, Got), Got \== Value ), Wrong),
        (   Wrong == [] -> true ; write(wrong_limits(Wrong)), nl, fail ).

% A hundred thousand digits are not read into a number, and the line
% that refuses a long value cuts it.
test(limit_long_texts) :-
        long_atom(100000, X),
        length(Ns, 100000), fill(Ns, 0'9), atom_codes(Nines, Ns),
        limit_value(Nines, seconds(2147483)),
        limit_value(X, invalid(X)),
        reason_line(bad_limit(X), Line),
        atom_length(Line, L), L < 150.

% ---- The limit's clock ----

% The steps read the time they have on the clock the limit's timer
% counts, collections included: read without them (statistics(runtime)),
% a step's own stop came after the run's limit, which then threw away the
% covering the step had found.
test(limit_clock_counts_collections) :-
        live_terms(200000, Live),
        cpu_now(C0), statistics(gc_time, G0),
        garbage_collect, garbage_collect, garbage_collect, garbage_collect,
        cpu_now(C1), statistics(gc_time, G1),
        length(Live, 200000),
        Collecting is G1 - G0,
        Counted is C1 - C0,
        (   Counted >= Collecting - 1 -> true
        ;   write(collections_not_counted(Collecting, Counted)), nl, fail
        ).

live_terms(0, []) :- !.
live_terms(N, [N-f(N)|Ts]) :- N1 is N - 1, live_terms(N1, Ts).
