% The foreign predicates of the resource clpfd (library/clpfd/*.cpp), as
% module clpfd calls them.  Every function takes the resource's interface
% structure first (the loader passes it) and a term reference per term
% argument; a function gives its results by unifying them with the
% caller's arguments, so every term argument is passed in (+term).  Part
% of module clpfd.

% The foreign/3 facts below are the one list of the resource's predicates:
% the loader reads them, and the build writes the native table from them
% (clpfd_foreign.def, by cmake/foreign_table.cmake), in their order: the
% native table's, whose positions stay as they are.  The resource's
% function list (foreign_resource/2, at the end) is derived from them.

foreign(prolog_fd_size_vrenv_multi_vr, c, '$fd_size'(+term, +term, [-integer])).
foreign(prolog_fd_range_vrenv_multi_vr, c, '$fd_range'(+term, +term, +term, [-integer])).
foreign(prolog_fd_cons_vrenv_multi_vr, c, '$fd_cons'(+term, +term, +term, +term, [-integer])).
foreign(prolog_fd_dom_complement_vrenv_multi_vr, c, '$fd_dom_complement'(+term, +term)).
foreign(prolog_fd_dom_subtract_vrenv_multi_vr, c, '$fd_dom_subtract'(+term, +term, +term)).
foreign(prolog_fd_dom_intersection_vrenv_multi_vr, c, '$fd_dom_intersection'(+term, +term, +term)).
foreign(prolog_fd_dom_union_vrenv_multi_vr, c, '$fd_dom_union'(+term, +term, +term)).
foreign(prolog_fd_dom_contains_vrenv_multi_vr, c, '$fd_dom_contains'(+term, +term)).
foreign(prolog_fd_dom_insert_vrenv_multi_vr, c, '$fd_dom_insert'(+term, +term, +term)).
foreign(prolog_fd_dom_delete_vrenv_multi_vr, c, '$fd_dom_delete'(+term, +term, +term)).
foreign(prolog_fd_dom_intersect_vrenv_multi_vr, c, '$fd_dom_intersect'(+term, +term, [-integer])).
foreign(prolog_fd_negate_vrenv_multi_vr, c, '$fd_negate'(+term, +term, +term)).
foreign(prolog_fd_arg_attribute_vrenv_multi_vr, c, '$fd_arg_attribute'(+term, +integer, +term)).
foreign(prolog_fd_dvar_list_vrenv_multi_vr, c, '$fd_dvar_list'(+term, +integer)).
foreign(prolog_fd_coref_vrenv_multi_vr, c, '$fd_coref'(+term)).
foreign(prolog_fd_begin_vrenv_multi_vr, c, '$fd_begin').
foreign(prolog_fd_tell_vrenv_multi_vr, c, '$fd_tell'(+term, +term, [-integer])).
foreign(prolog_fd_check_arguments_vrenv_multi_vr, c, '$fd_check_arguments'(+term, +term)).
foreign(prolog_fd_install_vrenv_multi_vr, c, '$fd_install'(+term, +term, +term, +term, +term)).
foreign(prolog_fd_post_reified_vrenv_multi_vr, c,
        '$fd_post_reified'(+term, +term, +term, +term, +term)).
foreign(prolog_fd_post_global_vrenv_multi_vr, c,
        '$fd_post_global'(+term, +term, +integer, +term, +term, +term)).
foreign(prolog_fd_prune_and_enqueue_vrenv_multi_vr, c, '$fd_prune_and_enqueue'(+term, +term)).
foreign(prolog_fd_find_definition_vrenv_multi_vr, c, '$fd_find_definition'(+term, +term, +term)).
foreign(prolog_fd_indexical_data_vrenv_multi_vr, c, '$fd_indexical_data'(+term, +term, +term)).
foreign(prolog_fd_global_enqueue_vrenv_multi_vr, c, '$fd_global_enqueue'(+term)).
foreign(prolog_fd_statistics_vrenv_multi_vr, c, '$fd_statistics'(+integer, [-integer])).
foreign(prolog_fd_debug_vrenv_multi_vr, c, '$fd_debug'(+term, +term, [-integer])).
foreign(prolog_fd_overflow_vrenv_multi_vr, c, '$fd_overflow'(+term, +term, [-integer])).
foreign(prolog_fd_set_singleton_vrenv_multi_vr, c, '$fd_set_singleton'(+term, +term)).
foreign(prolog_fd_unify_vrenv_multi_vr, c, '$fd_unify'(+term, +term)).
foreign(prolog_fd_in_set_vrenv_multi_vr, c, '$fd_in_set'(+term, +term, +integer)).
foreign(prolog_fd_in_interval_vrenv_multi_vr, c, '$fd_in_interval'(+term, +term, +term, +integer)).
foreign(prolog_fd_evaluate_indexical_vrenv_multi_vr, c, '$fd_evaluate_indexical'(+term, [-integer])).
foreign(prolog_fd_enqueue_all_vrenv_multi_vr, c, '$fd_enqueue_all'(+term)).
foreign(prolog_fd_update_incumbent_vrenv_multi_vr, c, '$fd_update_incumbent'(+term, +term, +term)).
foreign(prolog_fd_incumbent_bound_vrenv_multi_vr, c, '$fd_incumbent_bound'(+term, +term)).
foreign(prolog_fd_minint_maxint_vrenv_multi_vr, c, '$fd_minint_maxint'(+term, +term)).
foreign(prolog_fd_dispatch_global_fast_vrenv_multi_vr, c,
        '$fd_dispatch_global_fast'(+term, +term, +term, +term, +term, [-integer])).
% The global constraints' native entries (State, NewState, Actions): the
% propagation loop runs them with the constraint's item in hand; called
% from Prolog they have none and raise a domain error.
foreign(prolog_fd_linear_vrenv_multi_vr, c, '$fd_linear'(+term, +term, +term)).
foreign(prolog_fd_square_vrenv_multi_vr, c, '$fd_square'(+term, +term, +term)).
foreign(prolog_fd_product_vrenv_multi_vr, c, '$fd_product'(+term, +term, +term)).
foreign(prolog_fd_quotient_vrenv_multi_vr, c, '$fd_quotient'(+term, +term, +term)).
foreign(prolog_fd_modulo_vrenv_multi_vr, c, '$fd_modulo'(+term, +term, +term)).
foreign(prolog_fd_remainder_vrenv_multi_vr, c, '$fd_remainder'(+term, +term, +term)).
foreign(prolog_fd_cumulative_vrenv_multi_vr, c, '$fd_cumulative'(+term, +term, +term)).
foreign(prolog_fd_all_different_vrenv_multi_vr, c, '$fd_all_different'(+term, +term, +term)).
foreign(prolog_fd_all_distinct_vrenv_multi_vr, c, '$fd_all_distinct'(+term, +term, +term)).
foreign(prolog_fd_bc_alldiff_vrenv_multi_vr, c, '$fd_bc_alldiff'(+term, +term, +term)).
foreign(prolog_fd_pairing_vrenv_multi_vr, c, '$fd_pairing'(+term, +term, +term)).
foreign(prolog_fd_sorting_vrenv_multi_vr, c, '$fd_sorting'(+term, +term, +term)).
foreign(prolog_fd_assignment_vrenv_multi_vr, c, '$fd_assignment'(+term, +term, +term)).
foreign(prolog_fd_assignment_helper_vrenv_multi_vr, c, '$fd_assignment_helper'(+term, +term, +term)).
foreign(prolog_fd_circuit_vrenv_multi_vr, c, '$fd_circuit'(+term, +term, +term)).
foreign(prolog_fd_relation_vrenv_multi_vr, c, '$fd_relation'(+term, +term, +term)).
foreign(prolog_fd_element_vrenv_multi_vr, c, '$fd_element'(+term, +term, +term)).
foreign(prolog_fd_minmax_vrenv_multi_vr, c, '$fd_minmax'(+term, +term, +term)).
foreign(prolog_fd_nvalue_vrenv_multi_vr, c, '$fd_nvalue'(+term, +term, +term)).
foreign(prolog_fd_geost_vrenv_multi_vr, c, '$fd_geost'(+term, +term, +term)).
foreign(prolog_fd_in_set_iff_vrenv_multi_vr, c, '$fd_in_set_iff'(+term, +term, +term)).
foreign(prolog_fd_eq_iff_vrenv_multi_vr, c, '$fd_eq_iff'(+term, +term, +term)).
foreign(prolog_fd_le_iff_vrenv_multi_vr, c, '$fd_le_iff'(+term, +term, +term)).
foreign(prolog_fd_oneof_vrenv_multi_vr, c, '$fd_oneof'(+term, +term, +term)).
foreign(prolog_fd_abs_vrenv_multi_vr, c, '$fd_abs'(+term, +term, +term)).
foreign(prolog_fd_bool_vrenv_multi_vr, c, '$fd_bool'(+term, +term, +term)).
foreign(prolog_fd_disjoint1_vrenv_multi_vr, c, '$fd_disjoint1'(+term, +term, +term)).
foreign(prolog_fd_disjoint2_vrenv_multi_vr, c, '$fd_disjoint2'(+term, +term, +term)).
foreign(prolog_fd_case_vrenv_multi_vr, c, '$fd_case'(+term, +term, +term)).
foreign(prolog_fd_cumulatives_vrenv_multi_vr, c, '$fd_cumulatives'(+term, +term, +term)).
foreign(prolog_fd_gcc_vrenv_multi_vr, c, '$fd_gcc'(+term, +term, +term)).
foreign(prolog_fd_gcc_helper_vrenv_multi_vr, c, '$fd_gcc_helper'(+term, +term, +term)).
foreign(prolog_fd_lcc_vrenv_multi_vr, c, '$fd_lcc'(+term, +term, +term)).
foreign(prolog_fd_lex_chain_vrenv_multi_vr, c, '$fd_lex_chain'(+term, +term, +term)).
foreign(prolog_fd_ac_linear_vrenv_multi_vr, c, '$fd_ac_linear'(+term, +term, +term)).
foreign(prolog_fd_labeling_vrenv_multi_vr, c, '$fd_labeling'(+term, +term, +term, +term)).
foreign(prolog_fd_delete_vrenv_multi_vr, c, '$fd_delete'(+term, +term, +integer)).
foreign(prolog_fd_element_rows_vrenv_multi_vr, c, '$fd_element_rows'(+term, +term, +term)).
foreign(prolog_fd_enqueue_unfixed_vrenv_multi_vr, c, '$fd_enqueue_unfixed'(+term)).
foreign(prolog_fd_post_sourced_vrenv_multi_vr, c,
        '$fd_post_reified'(+term, +term, +term, +term, +term, +term)).
foreign(prolog_fd_rows_next_vrenv_multi_vr, c, '$fd_rows_next'(+term, +term, +term, +term)).
foreign(prolog_fd_rows_exclude_vrenv_multi_vr, c, '$fd_rows_exclude'(+term, +integer, +integer, [-integer])).
foreign(prolog_fd_post_difference_vrenv_multi_vr, c,
        '$fd_post_difference'(+term, +term, +term, +term, +term, [-integer])).
foreign(prolog_fd_lt_iff_vrenv_multi_vr, c, '$fd_lt_iff'(+term, +term, +term)).
% The short path of in/2, in_set/2 and domain/3 (fresh_domains.cpp): the
% whole call on unconstrained variables and a domain given in full, or a
% failure having done nothing.
foreign(prolog_fd_in_fresh_vrenv_multi_vr, c, '$fd_in_fresh'(+term, +term)).
foreign(prolog_fd_in_range_fresh_vrenv_multi_vr, c, '$fd_in_range_fresh'(+term, +term)).
foreign(prolog_fd_domain_fresh_vrenv_multi_vr, c, '$fd_domain_fresh'(+term, +term, +term)).
foreign(prolog_fd_post_iff_vrenv_multi_vr, c,
        '$fd_post_iff'(+term, +term, +term, +term, +integer, [-integer])).
% The arithmetic front end's reading of a linear expression (sum_form.cpp).
foreign(prolog_fd_linear_form_vrenv_multi_vr, c,
        '$fd_linear_form'(+term, +term, +term, +term, [-integer])).
foreign(prolog_fd_post_linear_form_vrenv_multi_vr, c,
        '$fd_post_linear_form'(+term, +term, +integer, +term, +term, [-integer])).
foreign(prolog_fd_linear_variant_vrenv_multi_vr, c,
        '$fd_linear_variant'(+term, +term, +term, +term, +term, [-integer])).
% '$fd_post_difference'/6 for the compiled clauses: distinct unbound X and
% Y and a small C, or nothing done and the answer 5.
foreign(prolog_fd_post_difference_unbound_vrenv_multi_vr, c,
        '$fd_post_difference_unbound'(+term, +term, +term, +term, +term, [-integer])).
foreign(prolog_fd_in_interval_fresh_vrenv_multi_vr, c, '$fd_in_interval_fresh'(+term, +term, +term)).
% The answer done succeeds; no_variable goes on to label_leftmost_answer/6
% (enum.pl), which fails.
foreign(prolog_fd_label_leftmost_vrenv_multi_vr, c,
        fallback('$fd_label_leftmost'(+term, +term, +term, +term, +term), label_leftmost_answer)).
foreign(prolog_fd_label_bound_vrenv_multi_vr, c, '$fd_label_bound'(+term, +integer, +term)).
foreign(prolog_fd_label_tell_vrenv_multi_vr, c, '$fd_label_tell'(+term, +term, +term, +term, [-integer])).
% The same for labeling's steps: the answer done succeeds, any other goes
% on to label_tell_answer/5 (enum.pl).
foreign(prolog_fd_label_tell_vrenv_multi_vr, c,
        fallback('$fd_label_tell'(+term, +term, +term, +term), label_tell_answer)).
% '$fd_in_interval_fresh'/3 answering 0 (done) or 1 (nothing done) for a
% clause to dispatch on.
foreign(prolog_fd_in_interval_status_vrenv_multi_vr, c,
        '$fd_in_interval_status'(+term, +term, +term, [-integer])).
% The same for a clause: the answer 1 goes on to in_interval_answer/4.
foreign(prolog_fd_in_interval_status_vrenv_multi_vr, c,
        fallback('$fd_in_interval_status'(+term, +term, +term), in_interval_answer)).
% '$fd_post_difference_unbound'/6 for a clause: the answer 0 succeeds, any
% other goes on to difference_answer/6 (expand.pl).
foreign(prolog_fd_post_difference_unbound_vrenv_multi_vr, c,
        fallback('$fd_post_difference_unbound'(+term, +term, +term, +term, +term), difference_answer)).
foreign(prolog_fd_post_eq_iff_fresh_vrenv_multi_vr, c,
        '$fd_post_eq_iff_fresh'(+term, +term, +term, [-integer])).
% A reified comparison whose form is a difference, or a connective of two
% (formulas.cpp): for connective/4, and for a clause, where the answer 0
% succeeds and any other goes on to formula_answer/2 (reify.pl).
foreign(prolog_fd_post_formula_vrenv_multi_vr, c, '$fd_post_formula'(+term, [-integer])).
foreign(prolog_fd_post_formula_vrenv_multi_vr, c, fallback('$fd_post_formula'(+term), formula_answer)).
% X + Y Op 1 over two 0/1 variables (difference.cpp).
foreign(prolog_fd_post_boolean_sum_vrenv_multi_vr, c,
        '$fd_post_boolean_sum'(+term, +term, +term, +term, [-integer])).

% An arithmetic constraint read and posted in one call (sum_form.cpp): for
% arith_rel/4, the answer 0 succeeds and any other goes on to
% arith_answer/6 (arith.pl).
foreign(prolog_fd_post_arith_vrenv_multi_vr, c,
        fallback('$fd_post_arith'(+term, +term, +term, +term, +term), arith_answer)).

% The guard of a compiled arithmetic constraint (posting.cpp): the answer
% done succeeds, not_distinct goes on to distinct_answer/2 (expand.pl),
% which fails.
foreign(prolog_fd_distinct_unbound_vrenv_multi_vr, c,
        fallback('$fd_distinct_unbound'(+term), distinct_answer)).

% '$fd_post_difference_unbound'/5 for X #= Y + C in a clause, a new X or Y
% given its domain at once (sum_form.cpp).
foreign(prolog_fd_post_offset_unbound_vrenv_multi_vr, c,
        fallback('$fd_post_offset_unbound'(+term, +term, +term, +term, +term), difference_answer)).
% all_different/1 without options in one call (alldiff_posting.cpp).
foreign(prolog_fd_post_all_different_vrenv_multi_vr, c,
        '$fd_post_all_different'(+term, +term, +term, [-integer])).
% Z = Op(X, Y) over 0/1 variables as the compact item (bool.cpp).
foreign(prolog_fd_post_bool_vrenv_multi_vr, c, '$fd_post_bool'(+term, +term, +term, +term, [-integer])).

% |X - Y + C| = Z as one item (abs_difference.cpp), or nothing done.
foreign(prolog_fd_post_abs_difference_vrenv_multi_vr, c,
        '$fd_post_abs_difference'(+term, +term, +term, +term, +term, [-integer])).

% The resource's functions: those of the facts above, each once (sorted).
% Written out when the library is compiled, as a plain fact, so that a
% start-up, which reloads the resource, reads one clause.
term_expansion(foreign_resource(clpfd, from_foreign_facts), foreign_resource(clpfd, Functions)) :-
        findall(F, foreign(F, _, _), Fs),
        sort(Fs, Functions).

foreign_resource(clpfd, from_foreign_facts).

:- load_foreign_resource(library(clpfd)).
