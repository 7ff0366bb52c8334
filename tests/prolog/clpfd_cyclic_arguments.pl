% Cyclic terms handed to the solver's front ends, and to the foreign
% predicates and native constraints they post, in every argument position
% with valid values in the others (so that the call gets as far into its
% walks as a cycle can take it).  Every call ends, in time linear in the
% term: a cyclic list where a list is meant is type_error(list, L); a
% cyclic element gets the error its position gives any term that is not
% what it should be (an integer, an FD set, a range, an option); a term
% the solver walks as a tree (geost's rules and the attributes they read)
% is type_error(acyclic_term, T), T the argument; a foreign predicate
% fails or raises its domain error.  Each case runs under a time limit,
% so that a walk that goes round a cycle fails its case instead of
% hanging the file.
%
% The cases that went round for ever before: a qualified goal or option
% list qualified by itself (fd_global/3, labeling/2), cumulative/2's
% precedences, geost/4's rules and attributes, $fd_dvar_list/2, and the
% states of case/4, assignment/3, global_cardinality/3 with a cost and
% geost/4 posted through fd_global/3 (their native checks walked a cyclic
% list of rows, a cost matrix, a fix-all order, rule code or lex chains).

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

% ---- Fixtures ----

cyc(T) :- T = f(T).
cyc_list(L) :- L = [1|L].
cyc_vlist(L) :- X in 1..3, L = [X|L].
cyc_sum(T) :- T = T + 1.
cyc_union(T) :- T = T \/ 1.

% One object of one sbox, or two, on a line (origins in 0..9).
geost1(Options, Rules) :-
        X in 0..9,
        geost([object(1, 1, [X])], [sbox(1, [0], [1])], Options, Rules).
geost2(Options) :-
        X in 0..9, Y in 0..9,
        geost([object(1, 1, [X]), object(2, 1, [Y])], [sbox(1, [0], [1])], Options).

% Two tasks of length 1 and height 1, identifiers 1 and 2.
tasks2([task(S1, 1, _, 1, 1), task(S2, 1, _, 1, 2)]) :- S1 in 0..9, S2 in 0..9.

% Two items and two rectangles of types T and U, starts in 0..9.
items2(T, U, [f(S1, 1, T), f(S2, 1, U)]) :- S1 in 0..9, S2 in 0..9.
rects2(T, U, [f(S1, 1, 0, 1, T), f(S2, 1, 0, 1, U)]) :- S1 in 0..9, S2 in 0..9.

% The X-Attribute pair the front ends put in a native state.
pair(X, X-A) :- clpfd:arg_attribute(X, A, g, 1).

pairs([], []).
pairs([X|Xs], [P|Ps]) :- pair(X, P), pairs(Xs, Ps).

% States as the front ends build them, one field given.
case_state(Rows, Nodes, case(case(1, 1, 1, Rows, Nodes, [dom], [dom]), 1, _, 0)).

assignment_state(Matrix, f(XPs, YPs, 0, 2, cost(C, CA, Matrix), 0, _, 0)) :-
        Xs = [_, _], Ys = [_, _], domain(Xs, 1, 2), domain(Ys, 1, 2), C in 0..9,
        pairs(Xs, XPs), pairs(Ys, YPs), pair(C, C-CA).

gcc_cost_state(X, K, Matrix, f(1, 1, [X], [1-KP], 1, cost(C, CA, Matrix), 0, _, 0)) :-
        X in 1..2, K in 0..1, C in 0..9, pair(K, KP), pair(C, C-CA).

geost_state(Flags, FixOrder, Chains, Procs, S) :-
        X in 0..9, Sid in 1..1, F in 0..1, pair(X, XP), pair(Sid, SP), pair(F, FP),
        create_mutable([], M1), create_mutable([], M2),
        S = f(1, 1, 1, 1, 1, [object(1, SP, [XP], M1, M2)], [sbox(1, [0], [1], [])], FP, []-[], _-_,
              Flags, FixOrder, Chains, -1, Procs, 0, 0, _, 0).

% Two objects, with the rules flag and the procedures Procs.
geost_rules_state(Procs, S) :-
        X in 0..9, Y in 0..9, Sid1 in 1..1, Sid2 in 1..1, F in 0..1,
        pairs([X, Y, Sid1, Sid2, F], [XP, YP, SP1, SP2, FP]),
        create_mutable([], M1), create_mutable([], M2), create_mutable([], M3), create_mutable([], M4),
        S = f(1, 2, 1, 1, 2, [object(1, SP1, [XP], M1, M2), object(2, SP2, [YP], M3, M4)],
              [sbox(1, [0], [1], [])], FP, []-[], _-_, 0x10000, [-1, -2], [], -1, Procs, 0, 0, _, 0).

% A procedure of object 0 that reads object 1 (the rule compiler's code
% for x(1) of object 1 < x(1) of object 2).
rule_proc(Code, Deps, proc(0, 3, 4, 0, 8, 1, Code, Deps)).
rule_code([2, 2, 1, 0, 15, 3, 2, 1]).

% ---- Outcomes ----

% outcome(+Goal, -Outcome): succeeded, failed, time_out, or the error as
% Formal-ArgNo (ArgNo from the context, when it names one) with the
% culprit left out (it is the cyclic term, or holds it).
outcome(G, O) :-
        catch(( time_out(G, 5000, R) -> ( R == success -> O = succeeded ; O = time_out ) ; O = failed ),
              Ball, ball_outcome(Ball, O)).

ball_outcome(error(E, C), O) :- !,
        formal(E, K),
        (   nonvar(C), C = context(_, N), integer(N) -> O = K-N ; O = K ).
ball_outcome(Ball, thrown(Ball)).

formal(type_error(T, _), type_error(T)) :- !.
formal(domain_error(D, _), domain_error(D)) :- !.
formal(E, F) :- functor(E, F, _).

% ---- The cases: cyclic_case(Family, Name, Outcome, Goal) ----

% Domains, ranges and queries.
cyclic_case(domains, domain_list_element, type_error(integer)-1, (cyc(T), domain([_, T], 1, 3))).
cyclic_case(domains, domain_min, type_error(integer)-2, (cyc(T), domain([_], T, 3))).
cyclic_case(domains, domain_max, type_error(integer)-3, (cyc(T), domain([_], 1, T))).
cyclic_case(domains, domain_list_of_integers, type_error(list)-1, (cyc_list(L), domain(L, 1, 3))).
cyclic_case(domains, domain_list_of_domain_variables, type_error(list)-1, (cyc_vlist(L), domain(L, 1, 3))).
cyclic_case(domains, domain_list_of_variables, type_error(list)-1, (L = [_, _|L], domain(L, 1, 2))).
cyclic_case(domains, domain2_set, type_error(fdset)-2, (S = [[1|2]|S], domain(_, S))).
cyclic_case(domains, domain2_set_bound, type_error(fdset)-2, (cyc(T), domain(_, [[1|T]]))).
cyclic_case(domains, domain2_variable, type_error(integer)-1, (cyc(T), domain(T, [[1|2]]))).
cyclic_case(domains, in_upper_bound, type_error(integer)-2, (cyc_sum(T), _ in 1..T)).
cyclic_case(domains, in_lower_bound, type_error(integer)-2, (cyc_sum(T), _ in T..3)).
cyclic_case(domains, in_union, type_error(range)-2, (cyc_union(T), _ in T)).
cyclic_case(domains, in_union_operand, type_error(range)-2, (cyc_union(T), _ in (1..2) \/ T)).
cyclic_case(domains, in_intersection, type_error(range)-2, (T = T /\ (1..2), _ in T)).
cyclic_case(domains, in_complement, type_error(range)-2, (T = \T, _ in T)).
cyclic_case(domains, in_values, type_error(range)-2, (T = (1, T), _ in {T})).
cyclic_case(domains, in_variable, type_error(integer)-1, (cyc(T), T in 1..3)).
cyclic_case(domains, in_domain_variable_bound, type_error(integer)-2, (cyc(T), X in 1..5, X in 1..T)).
cyclic_case(domains, in_set_list, type_error(fdset)-2, (S = [[1|2]|S], _ in_set S)).
cyclic_case(domains, in_set_list_after_a_prefix, type_error(fdset)-2, (S = [[1|2], [4|5]|S], _ in_set S)).
cyclic_case(domains, in_set_bound, type_error(fdset)-2, (cyc(T), _ in_set [[1|T]])).
cyclic_case(domains, in_set_interval, type_error(fdset)-2, (cyc(T), _ in_set [T])).
cyclic_case(domains, in_set_variable, type_error(integer)-1, (cyc(T), T in_set [[1|2]])).
cyclic_case(domains, in_set_domain_variable, type_error(fdset)-2, (S = [[1|2]|S], X in 1..5, X in_set S)).
cyclic_case(domains, indomain, type_error(integer)-1, (cyc(T), indomain(T))).
cyclic_case(domains, fd_min, type_error(integer)-1, (cyc(T), fd_min(T, _))).
cyclic_case(domains, fd_set, type_error(integer)-1, (cyc(T), fd_set(T, _))).
cyclic_case(domains, fd_dom, type_error(integer)-1, (cyc(T), fd_dom(T, _))).
cyclic_case(domains, fd_degree, type_error(integer)-1, (cyc(T), fd_degree(T, _))).
cyclic_case(domains, fd_var, failed, (cyc(T), fd_var(T))).
cyclic_case(domains, fd_statistics_key, domain_error(fd_statistics_key)-1, (cyc(T), fd_statistics(T, _))).
cyclic_case(domains, empty_interval, type_error(integer)-1, (cyc(T), empty_interval(T, 1))).

% fd_global/3, labeling/2 and the first-fail chooser.
cyclic_case(posting, fd_global_qualified_by_itself, type_error(callable)-1, (C = m:C, fd_global(C, s, []))).
cyclic_case(posting, fd_global_cyclic_constraint_of_no_native, failed, (cyc(C), fd_global(C, s, []))).
cyclic_case(posting, fd_global_native_state, domain_error(global_constraint_state),
            (S = state(S, 0, _, 0), X in 1..3, fd_global(all_different([X]), S, []))).
cyclic_case(posting, fd_global_suspension, domain_error(fd_suspension)-3, (cyc(T), fd_global(foo(_), s, [dom(T)]))).
cyclic_case(posting, labeling_options_qualified_by_themselves, type_error(list)-1,
            (O = m:O, X in 1..3, labeling(O, [X]))).
cyclic_case(posting, labeling_option, domain_error(labeling_options)-1, (T = opt(T), X in 1..3, labeling([T], [X]))).
cyclic_case(posting, labeling_minimize, domain_error(labeling_options)-1, (cyc(T), X in 1..3, labeling([minimize(T)], [X]))).
cyclic_case(posting, labeling_time_out_limit, domain_error(labeling_options)-1,
            (cyc(T), X in 1..3, labeling([time_out(T, _)], [X]))).
cyclic_case(posting, labeling_time_out_flag, failed, (cyc(T), X in 1..3, labeling([time_out(100, T)], [X]))).
cyclic_case(posting, labeling_list_element, type_error(integer)-2, (cyc(T), X in 1..3, labeling([], [X, T]))).
cyclic_case(posting, labeling_list, type_error(list)-2, (cyc_vlist(L), labeling([ff], L))).
cyclic_case(posting, labeling_list_of_variables, type_error(list)-2, (L = [_|L], labeling([], L))).
cyclic_case(posting, ff_chooser_variables, type_error(list)-1, (cyc_vlist(L), ff_chooser(L, [], C), ff_next(C, _))).
cyclic_case(posting, ff_chooser_rows, failed, (cyc(T), ff_chooser([_], T, C), ff_next(C, _))).

% The all-different family.
cyclic_case(alldiff, all_different_element, type_error(integer)-1, (cyc(T), all_different([_, T]))).
cyclic_case(alldiff, all_different_option, domain_error(all_diff_option)-2, (T = opt(T), all_different([_], [T]))).
cyclic_case(alldiff, all_different_on, domain_error(all_diff_option)-2, (cyc(T), all_different([_], [on(T)]))).
cyclic_case(alldiff, all_different_consistency, domain_error(all_diff_option)-2,
            (cyc(T), all_different([_], [consistency(T)]))).
cyclic_case(alldiff, all_different_circuit, domain_error(all_diff_option)-2, (cyc(T), all_different([_], [circuit(T)]))).
cyclic_case(alldiff, all_different_unused_cost, succeeded, (cyc_list(M), all_different([_], [cost(_, M)]))).
cyclic_case(alldiff, all_distinct_element, type_error(integer)-1, (cyc(T), all_distinct([_, T]))).
cyclic_case(alldiff, all_distinct_option, domain_error(all_diff_option)-2, (T = opt(T), all_distinct([_], [T]))).
cyclic_case(alldiff, circuit_element, type_error(integer)-1, (cyc(T), circuit([_, T]))).
cyclic_case(alldiff, circuit2_element, type_error(integer)-2, (cyc(T), circuit([_, _], [_, T]))).
cyclic_case(alldiff, assignment_xs_element, type_error(integer)-1, (cyc(T), assignment([_, T], [_, _]))).
cyclic_case(alldiff, assignment_ys_element, type_error(integer)-2, (cyc(T), assignment([_, _], [_, T]))).
cyclic_case(alldiff, assignment_option, domain_error(all_diff_option)-3, (T = opt(T), assignment([_], [_], [T]))).
cyclic_case(alldiff, assignment_cost_matrix, type_error(list)-3,
            (M = [[1, 2]|M], assignment([_, _], [_, _], [cost(_, M)]))).
cyclic_case(alldiff, assignment_cost_row, type_error(list)-3,
            (R = [1|R], assignment([_, _], [_, _], [cost(_, [R, [1, 2]])]))).
cyclic_case(alldiff, assignment_cost_entry, type_error(integer)-3,
            (cyc(T), assignment([_, _], [_, _], [cost(_, [[1, T], [1, 2]])]))).
cyclic_case(alldiff, assignment_cost_variable, domain_error(all_diff_option)-3,
            (cyc(T), assignment([_, _], [_, _], [cost(T, [[1, 2], [1, 2]])]))).

% global_cardinality/2,3.
cyclic_case(gcc, variables_element, type_error(integer)-1, (cyc(T), global_cardinality([_, T], [1-_]))).
cyclic_case(gcc, count, type_error(integer)-2, (cyc(T), global_cardinality([_], [1-T]))).
cyclic_case(gcc, key, type_error(integer)-2, (cyc(T), global_cardinality([_], [T-1]))).
cyclic_case(gcc, pair, type_error(integer)-2, (T = T-T, global_cardinality([_], [T]))).
cyclic_case(gcc, gcc_option, domain_error(global_cardinality_option)-3, (T = opt(T), global_cardinality([_], [1-_], [T]))).
cyclic_case(gcc, on, domain_error(global_cardinality_option)-3, (cyc(T), global_cardinality([_], [1-_], [on(T)]))).
cyclic_case(gcc, cost_matrix, type_error(list)-3, (M = [[1]|M], global_cardinality([_], [1-_], [cost(_, M)]))).
cyclic_case(gcc, cost_row, type_error(list)-3, (R = [1|R], global_cardinality([_], [1-_], [cost(_, [R])]))).
cyclic_case(gcc, cost_entry, type_error(integer)-3, (cyc(T), global_cardinality([_], [1-_], [cost(_, [[T]])]))).
cyclic_case(gcc, cost_variable, type_error(integer)-3, (cyc(T), global_cardinality([_], [1-_], [cost(T, [[1]])]))).

% nvalue/2, sorting/3, lex_chain/1,2, minimum/2, maximum/2, element/3 and
% element_rows/2,3.
cyclic_case(lists, nvalue_count, type_error(integer)-1, (cyc(T), X in 1..3, nvalue(T, [X]))).
cyclic_case(lists, nvalue_element, type_error(integer)-2, (cyc(T), X in 1..3, nvalue(_, [X, T]))).
cyclic_case(lists, sorting_xs_element, type_error(integer)-1, (cyc(T), sorting([1, T], _, _))).
cyclic_case(lists, sorting_ps_element, type_error(integer)-2, (cyc(T), sorting([1, 2], [_, T], _))).
cyclic_case(lists, sorting_partial_ps_element, type_error(integer)-2, (cyc(T), sorting([1, 2], [T|_], _))).
cyclic_case(lists, sorting_partial_ys_element, type_error(integer)-3, (cyc(T), sorting([1, 2], _, [T|_]))).
cyclic_case(lists, sorting_list_of_variables, type_error(list)-1, (L = [_, _|L], sorting(L, _, _))).
cyclic_case(lists, lex_chain_vector, type_error(list)-1, (cyc(T), X in 1..3, lex_chain([[X], T]))).
cyclic_case(lists, lex_chain_element, type_error(integer)-1, (cyc(T), X in 1..3, lex_chain([[X, T], [1, 2]]))).
cyclic_case(lists, lex_chain_among_values, domain_error(lex_chain_option)-2,
            (cyc_list(L), X in 1..3, lex_chain([[X], [2]], [among(1, 1, L)]))).
cyclic_case(lists, lex_chain_among_count, domain_error(lex_chain_option)-2,
            (cyc(T), X in 1..3, lex_chain([[X], [2]], [among(T, 1, [1])]))).
cyclic_case(lists, lex_chain_op, domain_error(lex_chain_option)-2, (cyc(T), X in 1..3, lex_chain([[X], [2]], [op(T)]))).
cyclic_case(lists, lex_chain_option, domain_error(lex_chain_option)-2, (T = opt(T), X in 1..3, lex_chain([[X], [2]], [T]))).
cyclic_case(lists, minimum_value, type_error(integer)-1, (cyc(T), X in 1..3, minimum(T, [X]))).
cyclic_case(lists, minimum_element, type_error(integer)-2, (cyc(T), X in 1..3, minimum(_, [X, T]))).
cyclic_case(lists, maximum_element, type_error(integer)-2, (cyc(T), X in 1..3, maximum(_, [X, T]))).
cyclic_case(lists, element_index, type_error(integer)-1, (cyc(T), element(T, [1, 2], _))).
cyclic_case(lists, element_list_element, type_error(integer)-2, (cyc(T), element(_, [1, T], _))).
cyclic_case(lists, element_list_element_after_a_variable, type_error(integer)-2,
            (cyc(T), X in 1..3, element(_, [X, T], _))).
cyclic_case(lists, element_value, type_error(integer)-3, (cyc(T), element(_, [1, 2], T))).
cyclic_case(lists, element_list_of_integers, type_error(list)-2, (cyc_list(L), element(_, L, _))).
cyclic_case(lists, element_rows_column, type_error(list)-1, (cyc(T), element_rows([[_], T], [_-[1=1]]))).
cyclic_case(lists, element_rows_columns, type_error(list)-1, (L = [[_]|L], element_rows(L, [_-[1=1]]))).
cyclic_case(lists, element_rows_cell, type_error(integer)-1, (cyc(T), element_rows([[1, T]], [_-[1=1]]))).
cyclic_case(lists, element_rows_column_list, type_error(list)-1, (cyc_list(C), element_rows([C], [_-[1=1]]))).
cyclic_case(lists, element_rows_row, domain_error(index_and_columns)-2, (cyc(T), element_rows([[1, 2]], [T]))).
cyclic_case(lists, element_rows_index, type_error(integer)-2, (cyc(T), element_rows([[1, 2]], [T-[1=1]]))).
cyclic_case(lists, element_rows_column_values, domain_error(index_and_columns)-2,
            (K = [1=1|K], element_rows([[1, 2]], [_-K]))).
cyclic_case(lists, element_rows_value, domain_error(column_and_value)-2, (cyc(T), element_rows([[1, 2]], [_-[1=T]]))).
cyclic_case(lists, element_rows_rows, type_error(list)-2, (R = [_-[1=1]|R], element_rows([[1, 2]], R))).
cyclic_case(lists, element_rows3_column_list, type_error(list)-1, (cyc_list(C), element_rows([C], [_-[1=1]], _))).
cyclic_case(lists, element_rows3_columns, type_error(list)-1, (L = [[1, 2]|L], element_rows(L, [_-[1=1]], _))).
cyclic_case(lists, element_rows3_column_values, domain_error(index_and_columns)-2,
            (K = [1=1|K], element_rows([[1, 2]], [_-K], _))).

% disjoint1/1,2, disjoint2/1,2, cumulative/1,2 and cumulatives/2,3.  A
% type is any ground term told apart with ==, a cyclic one too; a margin
% of disjoint2/2 that is no integer is no bound (two rectangles of one
% type on one row do not fit in 0..9 then).
cyclic_case(scheduling, disjoint1_item, type_error(integer)-1, (T = f(T, 1), disjoint1([T]))).
cyclic_case(scheduling, disjoint1_type, succeeded, (cyc(T), items2(T, a, Is), disjoint1(Is))).
cyclic_case(scheduling, disjoint1_types_with_margins, succeeded,
            (cyc(T), U = g(U), items2(T, U, Is), disjoint1(Is, [margin(a, b, 1)]))).
cyclic_case(scheduling, disjoint1_margin_types, succeeded, (cyc(T), U = g(U), items2(a, a, Is), disjoint1(Is, [margin(T, U, 1)]))).
cyclic_case(scheduling, disjoint1_margin_amount, domain_error(disjoint1_option)-2,
            (cyc(T), items2(a, a, Is), disjoint1(Is, [margin(a, a, T)]))).
cyclic_case(scheduling, disjoint1_wrap, domain_error(disjoint1_option)-2, (cyc(T), items2(a, a, Is), disjoint1(Is, [wrap(T, 3)]))).
cyclic_case(scheduling, disjoint1_option, domain_error(disjoint1_option)-2, (T = opt(T), items2(a, a, Is), disjoint1(Is, [T]))).
cyclic_case(scheduling, disjoint2_rectangle, type_error(integer)-1, (T = f(T, 1, 0, 1), disjoint2([T]))).
cyclic_case(scheduling, disjoint2_type, succeeded, (cyc(T), rects2(T, a, Rs), disjoint2(Rs))).
cyclic_case(scheduling, disjoint2_types_with_margins, succeeded,
            (cyc(T), U = g(U), rects2(T, U, Rs), disjoint2(Rs, [margin(a, b, 1, 1)]))).
cyclic_case(scheduling, disjoint2_margin_types, succeeded,
            (cyc(T), U = g(U), rects2(a, a, Rs), disjoint2(Rs, [margin(T, U, 1, 1)]))).
cyclic_case(scheduling, disjoint2_margin_gap_no_bound, failed,
            (cyc(T), rects2(a, a, Rs), disjoint2(Rs, [margin(a, a, T, 1)]))).
cyclic_case(scheduling, disjoint2_wrap, domain_error(disjoint2_option)-2,
            (cyc(T), rects2(a, a, Rs), disjoint2(Rs, [wrap(T, 3, inf, sup)]))).
cyclic_case(scheduling, disjoint2_option, domain_error(disjoint2_option)-2, (T = opt(T), rects2(a, a, Rs), disjoint2(Rs, [T]))).
cyclic_case(scheduling, cumulative_task, type_error(integer)-1, (T = task(T, 1, _, 1, 1), cumulative([T]))).
cyclic_case(scheduling, cumulative_identifier, type_error(integer)-1, (cyc(T), S in 0..9, cumulative([task(S, 1, _, 1, T)]))).
cyclic_case(scheduling, cumulative_start, type_error(integer)-1, (cyc(T), cumulative([task(T, 1, _, 1, 1)]))).
cyclic_case(scheduling, cumulative_precedences, type_error(list)-2,
            (P = [1-2 #= _|P], tasks2(Ts), cumulative(Ts, [precedences(P)]))).
cyclic_case(scheduling, cumulative_precedences_after_a_prefix, type_error(list)-2,
            (P = [1-2 #= _, 2-1 #= _|P1], P1 = [1-2 #= _|P1], tasks2(Ts), cumulative(Ts, [precedences(P)]))).
cyclic_case(scheduling, cumulative_precedence, domain_error(cumulative_option)-2,
            (cyc(T), tasks2(Ts), cumulative(Ts, [precedences([T])]))).
cyclic_case(scheduling, cumulative_precedence_distance, domain_error(cumulative_option)-2,
            (cyc(T), tasks2(Ts), cumulative(Ts, [precedences([1-2 #= T])]))).
cyclic_case(scheduling, cumulative_limit, domain_error(cumulative_option)-2, (cyc(T), tasks2(Ts), cumulative(Ts, [limit(T)]))).
cyclic_case(scheduling, cumulative_bounding_box, domain_error(cumulative_option)-2,
            (cyc(T), tasks2(Ts), cumulative(Ts, [bounding_box(T, _)]))).
cyclic_case(scheduling, cumulative_option, domain_error(cumulative_option)-2, (T = opt(T), tasks2(Ts), cumulative(Ts, [T]))).
cyclic_case(scheduling, cumulatives_task_start, type_error(integer)-1,
            (cyc(T), cumulatives([task(T, 1, _, 1, 1)], [machine(1, 2)]))).
cyclic_case(scheduling, cumulatives_machine_identifier, type_error(integer)-2,
            (cyc(T), tasks2(Ts), cumulatives(Ts, [machine(T, 2)]))).
cyclic_case(scheduling, cumulatives_machine_capacity, type_error(integer)-2,
            (cyc(T), tasks2(Ts), cumulatives(Ts, [machine(1, T)]))).
cyclic_case(scheduling, cumulatives_machine, type_error(integer)-2, (T = machine(T, 1), tasks2(Ts), cumulatives(Ts, [T]))).
cyclic_case(scheduling, cumulatives_bound, domain_error(cumulatives_option)-3,
            (cyc(T), tasks2(Ts), cumulatives(Ts, [machine(1, 2)], [bound(T)]))).
cyclic_case(scheduling, cumulatives_option, domain_error(cumulatives_option)-3,
            (T = opt(T), tasks2(Ts), cumulatives(Ts, [machine(1, 2)], [T]))).

% geost/2,3,4: objects, sboxes, options and rules.  Attributes are read
% only by rules: a cyclic one is taken as it is without them.
cyclic_case(geost, object, type_error(integer)-1, (T = object(T, 1, [_]), geost([T], [sbox(1, [0], [1])]))).
cyclic_case(geost, object_identifier, type_error(integer)-1, (cyc(T), geost([object(T, 1, [_])], [sbox(1, [0], [1])]))).
cyclic_case(geost, object_shape, type_error(integer)-1, (cyc(T), geost([object(1, T, [_])], [sbox(1, [0], [1])]))).
cyclic_case(geost, object_origin, type_error(list)-1, (cyc_vlist(L), geost([object(1, 1, L)], [sbox(1, [0], [1])]))).
cyclic_case(geost, object_origin_element, type_error(integer)-1, (cyc(T), geost([object(1, 1, [T])], [sbox(1, [0], [1])]))).
cyclic_case(geost, object_attributes, type_error(list)-1,
            (A = [a-1|A], X in 0..9, geost([object(1, 1, [X], A)], [sbox(1, [0], [1])]))).
cyclic_case(geost, object_attribute_unread, succeeded,
            (cyc(T), X in 0..9, geost([object(1, 1, [X], [T])], [sbox(1, [0], [1])]))).
cyclic_case(geost, sbox, type_error(list)-2, (T = sbox(1, [0], [1], T), geost([object(1, 1, [_])], [T]))).
cyclic_case(geost, sbox_shape, type_error(integer)-2, (cyc(T), geost([object(1, 1, [_])], [sbox(T, [0], [1])]))).
cyclic_case(geost, sbox_offset, type_error(list)-2, (cyc_list(L), geost([object(1, 1, [_])], [sbox(1, L, [1])]))).
cyclic_case(geost, sbox_offset_element, type_error(integer)-2, (cyc(T), geost([object(1, 1, [_])], [sbox(1, [T], [1])]))).
cyclic_case(geost, sbox_lengths, type_error(list)-2, (cyc_list(L), geost([object(1, 1, [_])], [sbox(1, [0], L)]))).
cyclic_case(geost, sbox_attributes, type_error(list)-2, (A = [a-1|A], geost([object(1, 1, [_])], [sbox(1, [0], [1], A)]))).
cyclic_case(geost, sbox_attribute_unread, succeeded,
            (cyc(T), X in 0..9, geost([object(1, 1, [X])], [sbox(1, [0], [1], [a-T])]))).
cyclic_case(geost, option, domain_error(geost_option)-3, (T = opt(T), geost1([T], []))).
cyclic_case(geost, lex, domain_error(geost_option)-3, (cyc_list(L), geost1([lex(L)], []))).
cyclic_case(geost, lex_element, domain_error(geost_option)-3, (cyc(T), geost1([lex([1, T])], []))).
cyclic_case(geost, bounding_box_lower, domain_error(geost_option)-3, (cyc_vlist(L), geost1([bounding_box(L, [_])], []))).
cyclic_case(geost, bounding_box_upper_element, domain_error(geost_option)-3, (cyc(T), geost1([bounding_box([_], [T])], []))).
cyclic_case(geost, bounding_box_lower_term, domain_error(geost_option)-3, (cyc(T), geost1([bounding_box(T, [_])], []))).
cyclic_case(geost, volume, domain_error(geost_option)-3, (cyc(T), geost1([volume(T)], []))).
cyclic_case(geost, fixall_flag, domain_error(geost_option)-3, (cyc(T), geost1([fixall(T, [object(_, min(1), [min(2)])])], []))).
cyclic_case(geost, fixall_patterns, domain_error(geost_option)-3,
            (P = [object(_, min(1), [min(2)])|P], geost1([fixall(_, P)], []))).
cyclic_case(geost, fixall_pattern, domain_error(geost_option)-3, (cyc(T), geost1([fixall(_, [T])], []))).
cyclic_case(geost, fixall_origin_orders, domain_error(geost_option)-3,
            (cyc_list(L), geost1([fixall(_, [object(_, min(1), L)])], []))).
cyclic_case(geost, fixall_priority, domain_error(geost_option)-3,
            (cyc(T), geost1([fixall(_, [object(_, min(1), [min(T)])])], []))).
cyclic_case(geost, longest_hole_backtracks, domain_error(geost_option)-3,
            (cyc(T), X in 0..9, Y in 0..9,
             geost([object(1, 1, [X, Y])], [sbox(1, [0, 0], [1, 1])], [longest_hole(true, T)]))).
cyclic_case(geost, dist_relation, failed, (cyc(T), geost2([dist(1, 2, T)]))).
cyclic_case(geost, dist_object, failed, (cyc(T), geost2([dist(T, 2, #>=(1))]))).
cyclic_case(geost, rule, type_error(acyclic_term)-4, (T = (T #/\ true), geost1([], [T]))).
cyclic_case(geost, rule_expression, type_error(acyclic_term)-4, (cyc_sum(T), geost1([], [T #= 1]))).
cyclic_case(geost, rule_collection, type_error(acyclic_term)-4, (cyc_list(L), geost1([], [forall(_, L, true)]))).
cyclic_case(geost, rule_objects, type_error(acyclic_term)-4, (cyc_list(L), geost1([], [forall(_, objects(L), true)]))).
cyclic_case(geost, rule_sboxes, type_error(acyclic_term)-4, (L = [1^sid|L], geost1([], [forall(_, sboxes(L), true)]))).
cyclic_case(geost, rule_macro_body, type_error(acyclic_term)-4, (cyc(T), geost1([], [(h ---> T), h]))).
cyclic_case(geost, rule_macro_head, type_error(acyclic_term)-4, (cyc(T), geost1([], [(T ---> true), f(a)]))).
cyclic_case(geost, rule_cardinality, type_error(acyclic_term)-4, (cyc(T), geost1([], [card(_, [1], T, 1, true)]))).
cyclic_case(geost, rule_attribute_name, type_error(acyclic_term)-4,
            (cyc(T), geost1([], [forall(O, objects([1]), O^T #= 0)]))).
cyclic_case(geost, rule_fold, type_error(acyclic_term)-4, (cyc(T), geost1([], [fold(_, [1], +, T, 1) #= 1]))).
cyclic_case(geost, rule_reads_object_attribute, type_error(acyclic_term)-1,
            (X in 0..9, T = T + 1,
             geost([object(1, 1, [X], [a-T])], [sbox(1, [0], [1])], [], [forall(O, objects([1]), O^a #= 0)]))).
cyclic_case(geost, rule_reads_sbox_attribute, type_error(acyclic_term)-2,
            (X in 0..9, T = T + 1,
             geost([object(1, 1, [X])], [sbox(1, [0], [1], [a-T])], [], [forall(B, sboxes([1^sid]), B^a #= 0)]))).

% case/3,4, table/2,3 and relation/3.  A node identifier is any ground
% term, a cyclic one too; a graph whose edges come round is no layered
% graph.
cyclic_case(tables, case_template, domain_error(distinct_variables)-1, (cyc(T), case(T, [f(1)], [node(0, _, [1])]))).
cyclic_case(tables, case_tuple, type_error(integer)-2, (cyc(T), case(f(X), [T], [node(0, X, [1])]))).
cyclic_case(tables, case_tuple_argument, type_error(integer)-2, (cyc(T), case(f(X), [f(T)], [node(0, X, [1])]))).
cyclic_case(tables, case_node, domain_error(case_node)-3, (T = node(0, _, [T]), case(f(_), [f(1)], [T]))).
cyclic_case(tables, case_node_identifier, succeeded, (cyc(T), case(f(X), [f(1)], [node(T, X, [1])]))).
cyclic_case(tables, case_node_identifiers, succeeded,
            (cyc(T), U = g(U), case(f(X, Y), [f(1, 1)], [node(T, X, [1-U]), node(U, Y, [1])]))).
cyclic_case(tables, case_child_identifier, domain_error(case_node_id)-3,
            (cyc(T), case(f(X, Y), [f(1, 1)], [node(0, X, [1-T]), node(1, Y, [1])]))).
cyclic_case(tables, case_successor, domain_error(case_successor)-3, (cyc(T), case(f(X), [f(1)], [node(0, X, [T])]))).
cyclic_case(tables, case_successors, domain_error(case_node)-3, (cyc_list(L), case(f(X), [f(1)], [node(0, X, L)]))).
cyclic_case(tables, case_interval_bound, domain_error(case_successor)-3, (cyc_sum(T), case(f(X), [f(1)], [node(0, X, [1..T])]))).
cyclic_case(tables, case_edge_to_itself, domain_error(case_node_id)-3, (case(f(X, _), [f(1, 1)], [node(0, X, [1-1])]))).
cyclic_case(tables, case_edge_back, domain_error(layered_graph)-3,
            (case(f(X, Y), [f(1, 1)], [node(0, X, [1-1]), node(1, Y, [1-0])]))).
cyclic_case(tables, case_edge_to_the_root, domain_error(layered_graph)-3, (case(f(X), [f(1)], [node(0, X, [1-0])]))).
cyclic_case(tables, case_option, domain_error(case_option)-4, (T = opt(T), case(f(X), [f(1)], [node(0, X, [1])], [T]))).
cyclic_case(tables, case_option_on, domain_error(case_option)-4, (cyc(T), case(f(X), [f(1)], [node(0, X, [1])], [on(T)]))).
cyclic_case(tables, case_option_variable, domain_error(case_option)-4,
            (cyc(T), case(f(X), [f(1)], [node(0, X, [1])], [on(dom(T))]))).
cyclic_case(tables, table_tuple_element, type_error(integer)-1, (cyc(T), table([[_, T]], [[1, 2]]))).
cyclic_case(tables, table_tuple, type_error(list)-1, (cyc(T), table([T], [[1, 2]]))).
cyclic_case(tables, table_row_element, type_error(integer)-2, (cyc(T), table([[_, _]], [[1, T]]))).
cyclic_case(tables, table_row_range_bound, type_error(integer)-2, (cyc_sum(T), table([[_, _]], [[1, 1..T]]))).
cyclic_case(tables, table_row, domain_error(row_of_length(2))-2, (cyc_list(R), table([[_, _]], [R]))).
cyclic_case(tables, table_rows, type_error(list)-2, (R = [[1, 2]|R], table([[_, _]], R))).
cyclic_case(tables, table_option, domain_error(table_option)-3, (T = opt(T), table([[_]], [[1]], [T]))).
cyclic_case(tables, table_option_on, domain_error(table_option)-3, (cyc(T), table([[_]], [[1]], [on(T)]))).
cyclic_case(tables, relation_x, type_error(integer)-1, (cyc(T), relation(T, [1-1], _))).
cyclic_case(tables, relation_range, type_error(range)-2, (cyc_union(T), relation(_, [1-T], _))).
cyclic_case(tables, relation_range_bound, type_error(integer)-2, (cyc_sum(T), relation(_, [1-(1..T)], _))).
cyclic_case(tables, relation_key, type_error(integer)-2, (cyc(T), relation(_, [T-1], _))).
cyclic_case(tables, relation_pair, domain_error(pair)-2, (cyc(T), relation(_, [T], _))).

% FD sets and ranges.
cyclic_case(sets, is_fdset, failed, (S = [[1|2]|S], is_fdset(S))).
cyclic_case(sets, is_fdset_bound, failed, (cyc(T), is_fdset([[1|T]]))).
cyclic_case(sets, fdset_union_list, type_error(list)-1, (S = [[[1|2]]|S], fdset_union(S, _))).
cyclic_case(sets, fdset_union_set, type_error(fdset)-1, (S = [[1|2]|S], fdset_union(S, [[4|5]], _))).
cyclic_case(sets, fdset_intersection_list, type_error(list)-1, (S = [[[1|2]]|S], fdset_intersection(S, _))).
cyclic_case(sets, list_to_fdset, type_error(list)-1, (cyc_list(L), list_to_fdset(L, _))).
cyclic_case(sets, list_to_fdset_element, type_error(list)-1, (cyc(T), list_to_fdset([1, T], _))).
cyclic_case(sets, fdset_to_list, type_error(fdset)-1, (S = [[1|2]|S], fdset_to_list(S, _))).
cyclic_case(sets, range_to_fdset, type_error(range)-1, (cyc_union(T), range_to_fdset(T, _))).
cyclic_case(sets, range_to_fdset_bound, type_error(integer)-1, (cyc_sum(T), range_to_fdset(1..T, _))).
cyclic_case(sets, fdset_to_range, type_error(fdset)-1, (S = [[1|2]|S], fdset_to_range(S, _))).
cyclic_case(sets, fdset_member_set, type_error(fdset)-2, (S = [[1|2]|S], fdset_member(_, S))).
cyclic_case(sets, fdset_member_value, type_error(integer)-1, (cyc(T), fdset_member(T, [[1|2]]))).
cyclic_case(sets, fdset_complement, type_error(fdset)-1, (S = [[1|2]|S], fdset_complement(S, _))).
cyclic_case(sets, fdset_add_element, type_error(integer)-2, (cyc(T), fdset_add_element([[1|2]], T, _))).
cyclic_case(sets, fdset_singleton, type_error(integer)-2, (cyc(T), fdset_singleton(_, T))).
cyclic_case(sets, fdset_interval, type_error(integer)-2, (cyc(T), fdset_interval(_, T, 2))).
cyclic_case(sets, fdset_parts, type_error(fdset)-4, (S = [[4|5]|S], fdset_parts(_, 1, 2, S))).
cyclic_case(sets, fdset_size, type_error(fdset)-1, (S = [[1|2]|S], fdset_size(S, _))).

% The foreign predicates the front ends call, called directly: they fail
% (the front end then raises the error), or answer that they did nothing.
cyclic_case(native, domain_fresh_list, failed, (cyc_vlist(L), clpfd:'$fd_domain_fresh'(L, 1, 3))).
cyclic_case(native, domain_fresh_list_of_variables, failed, (L = [_|L], clpfd:'$fd_domain_fresh'(L, 1, 3))).
cyclic_case(native, domain_fresh_element, failed, (cyc(T), clpfd:'$fd_domain_fresh'([_, T], 1, 3))).
cyclic_case(native, domain_fresh_bound, failed, (cyc(T), clpfd:'$fd_domain_fresh'([_], T, 3))).
cyclic_case(native, in_range_fresh_bound, failed, (cyc_sum(T), clpfd:'$fd_in_range_fresh'(_, 1..T))).
cyclic_case(native, in_range_fresh_union, failed, (cyc_union(T), clpfd:'$fd_in_range_fresh'(_, T))).
cyclic_case(native, in_range_fresh_union_operand, failed, (cyc_union(T), clpfd:'$fd_in_range_fresh'(_, (1..2) \/ T))).
cyclic_case(native, in_range_fresh_intersection, failed, (T = T /\ (1..2), clpfd:'$fd_in_range_fresh'(_, T))).
cyclic_case(native, in_range_fresh_complement, failed, (T = \T, clpfd:'$fd_in_range_fresh'(_, T))).
cyclic_case(native, in_range_fresh_values, failed, (T = (1, T), clpfd:'$fd_in_range_fresh'(_, {T}))).
cyclic_case(native, in_fresh_set, failed, (S = [[1|2]|S], clpfd:'$fd_in_fresh'(_, S))).
cyclic_case(native, in_fresh_set_after_a_prefix, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_in_fresh'(_, S))).
cyclic_case(native, in_interval_fresh, failed, (cyc(T), clpfd:'$fd_in_interval_fresh'(_, T, 3))).
cyclic_case(native, post_all_different_not_posted, succeeded,
            (cyc_vlist(L), clpfd:'$fd_post_all_different'(L, state(_, 0, _, 0), g, R), R == 0)).
cyclic_case(native, post_all_different_variables_not_posted, succeeded,
            (L = [_|L], clpfd:'$fd_post_all_different'(L, state(_, 0, _, 0), g, R), R == 0)).
cyclic_case(native, size, failed, (S = [[1|2]|S], clpfd:'$fd_size'(S, _, 1))).
cyclic_case(native, size_after_a_prefix, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_size'(S, _, 1))).
cyclic_case(native, union_first, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_dom_union'(S, [[7|8]], _))).
cyclic_case(native, union_second, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_dom_union'([[7|8]], S, _))).
cyclic_case(native, intersection, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_dom_intersection'(S, [[inf|sup]], _))).
cyclic_case(native, subtract, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_dom_subtract'(S, [[100|200]], _))).
cyclic_case(native, complement, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_dom_complement'(S, _))).
cyclic_case(native, contains, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_dom_contains'(S, 100))).
cyclic_case(native, insert, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_dom_insert'(S, 100, _))).
cyclic_case(native, delete, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_dom_delete'(S, 100, _))).
cyclic_case(native, intersect, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_dom_intersect'(S, [[100|200]], _))).
cyclic_case(native, negate, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_negate'(S, 0, _))).
cyclic_case(native, in_set, failed, (S = [[1|2], [4|5]|S], clpfd:'$fd_in_set'(_, S, 1))).
cyclic_case(native, in_set_of_a_domain_variable, failed, (S = [[1|2], [4|5]|S], X in 0..9, clpfd:'$fd_in_set'(X, S, 1))).
cyclic_case(native, in_interval, failed, (cyc(T), clpfd:'$fd_in_interval'(_, T, 3, 1))).
cyclic_case(native, range, failed, (cyc(T), clpfd:'$fd_range'(T, 3, _, 1))).
cyclic_case(native, dvar_list, failed, (cyc_vlist(L), clpfd:'$fd_dvar_list'(L, 1))).
cyclic_case(native, dvar_list_of_integers, failed, (cyc_list(L), clpfd:'$fd_dvar_list'(L, 0))).
cyclic_case(native, dvar_list_after_a_prefix, failed, (L = [1, 2|L1], L1 = [3|L1], clpfd:'$fd_dvar_list'(L, 0))).
cyclic_case(native, arg_attribute, failed, (cyc(T), clpfd:'$fd_arg_attribute'(T, 0, _))).

% Native constraints posted through fd_global/3 with a state as the front
% end builds it but for one cyclic field (each beside the state that
% works): the state check refuses it.
cyclic_case(states, case_as_built, succeeded,
            (X in 1..3, pair(X, P), case_state([[P]], [node(0, 0, 0, [(1..1)-[]])], S),
             fd_global(case(a, b, c, d), S, []), X == 1)).
cyclic_case(states, case_rows, domain_error(case_description),
            (X in 1..3, pair(X, P), R = [[P]|R], case_state(R, [node(0, 0, 0, [(1..1)-[]])], S),
             fd_global(case(a, b, c, d), S, []))).
cyclic_case(states, case_children, domain_error(case_description),
            (X in 1..3, pair(X, P), Cs = [(1..1)-[]|Cs], case_state([[P]], [node(0, 0, 0, Cs)], S),
             fd_global(case(a, b, c, d), S, []))).
cyclic_case(states, assignment_as_built, succeeded,
            (assignment_state([[1, 2], [2, 1]], S), fd_global(assignment(a, b), S, []))).
cyclic_case(states, assignment_matrix, domain_error(global_constraint_state),
            (M = [[1, 2]|M], assignment_state(M, S), fd_global(assignment(a, b), S, []))).
cyclic_case(states, assignment_matrix_row, domain_error(global_constraint_state),
            (R = [1|R], assignment_state([R, [1, 2]], S), fd_global(assignment(a, b), S, []))).
cyclic_case(states, gcc_cost_as_built, succeeded,
            (gcc_cost_state(X, K, [[1]], S), fd_global(global_cardinality([X], [1-K], []), S, []))).
cyclic_case(states, gcc_cost_matrix, domain_error(global_constraint_state),
            (M = [[1]|M], gcc_cost_state(X, K, M, S), fd_global(global_cardinality([X], [1-K], []), S, []))).
cyclic_case(states, gcc_cost_row, domain_error(global_constraint_state),
            (R = [1|R], gcc_cost_state(X, K, [R], S), fd_global(global_cardinality([X], [1-K], []), S, []))).
cyclic_case(states, geost_as_built, succeeded, (geost_state(0, [-1, -2], [], [], S), fd_global(geost(a, b, c, d), S, []))).
cyclic_case(states, geost_fixall_order, domain_error(geost_state),
            (L = [-1|L], geost_state(0, L, [], [], S), fd_global(geost(a, b, c, d), S, []))).
cyclic_case(states, geost_lex_chains, domain_error(geost_state),
            (L = [[1]|L], geost_state(1, [-1, -2], L, [], S), fd_global(geost(a, b, c, d), S, []))).
cyclic_case(states, geost_lex_chain, domain_error(geost_state),
            (L = [1|L], geost_state(1, [-1, -2], [L], [], S), fd_global(geost(a, b, c, d), S, []))).
cyclic_case(states, geost_rules_as_built, succeeded,
            (rule_code(C), rule_proc(C, [1], P), geost_rules_state([P], S), fd_global(geost(a, b, c, d), S, []))).
cyclic_case(states, geost_rule_procedures, domain_error(geost_state),
            (rule_code(C), rule_proc(C, [1], P), Ps = [P|Ps], geost_rules_state(Ps, S), fd_global(geost(a, b, c, d), S, []))).
cyclic_case(states, geost_rule_code, domain_error(geost_state),
            (C = [2|C], rule_proc(C, [1], P), geost_rules_state([P], S), fd_global(geost(a, b, c, d), S, []))).
cyclic_case(states, geost_rule_dependencies, domain_error(geost_state),
            (rule_code(C), D = [1|D], rule_proc(C, D, P), geost_rules_state([P], S), fd_global(geost(a, b, c, d), S, []))).

% ---- The checks ----

% Each family: the cases whose outcome is not the one expected, with what
% they gave.
family_misses(Family, Misses) :-
        findall(Name-Got, ( cyclic_case(Family, Name, Want, G), outcome(G, Got), Got \== Want ), Misses).

expect(domains, M, family_misses(domains, M), [[]]).
expect(posting, M, family_misses(posting, M), [[]]).
expect(alldiff, M, family_misses(alldiff, M), [[]]).
expect(gcc, M, family_misses(gcc, M), [[]]).
expect(lists, M, family_misses(lists, M), [[]]).
expect(scheduling, M, family_misses(scheduling, M), [[]]).
expect(geost, M, family_misses(geost, M), [[]]).
expect(tables, M, family_misses(tables, M), [[]]).
expect(sets, M, family_misses(sets, M), [[]]).
expect(native, M, family_misses(native, M), [[]]).
expect(states, M, family_misses(states, M), [[]]).

% The culprit of the new errors is the argument as the caller gave it (a
% copy, as every ball is: the terms here hold no variable, so that the
% copy is == the term).
test(fd_global_names_the_constraint_given) :-
        C = m:C,
        catch(fd_global(C, s, []), error(type_error(callable, K), context(fd_global(_, _, _), 1)), true),
        K == C.

test(cumulative_names_the_precedence_list) :-
        P = [1-2 #= 0|P], tasks2(Ts),
        catch(cumulative(Ts, [precedences(P)]), error(type_error(list, K), context(cumulative(_, _), 2)), true),
        K == P.

test(geost_names_the_argument_with_the_cycle) :-
        R = (R #/\ true), Rules = [true, R], X in 0..9,
        catch(geost([object(1, 1, [X])], [sbox(1, [0], [1])], [], Rules),
              error(type_error(acyclic_term, K), context(geost(_, _, _, _), 4)), true),
        K == Rules.
