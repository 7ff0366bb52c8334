# The items that the CI sanitizer build (build-asan: `make test-sanitize`)
# leaves out of the plain runs of the Prolog test files, by file, and of
# the torture runs that run there in place of the plain ones
# (SANITIZE_TORTURE_FILES: bdd's truth-table sweeps)
# (TRELIX_TEST_LEAVE_OUT, tests/runner/prolog_runner.cpp).  Under the
# sanitizers and the emulator a file runs ten to twenty times slower than
# in the release build, and most of a solver file's time goes to a few
# items: sweeps of many instances against a brute force written in
# Prolog, and instances of thousands of variables.  Those repeat, many
# times slower, what the release build runs in full; what the sanitizers
# add to them, on the solver's native code, the file's other items (its
# worked cases and small instances) show too.  The items listed took 0.2 s
# or more each in the release build under the emulator (run a file with
# TRELIX_TEST_ITEM_TIMES=1 to see its items' times).  The I/O library's
# files and that of the heap trimmed (trim) run whole.
# `make test-sanitize-full` (build-asan-full) runs every item.
# The release build's torture runs (gc_torture.NAME) leave the same items
# out, for the same reason: there they repeat, with a collection every few
# thousand calls, what the plain run checks in full; gc_torture_full.NAME,
# labelled long, runs the whole file under torture (`make test-long`).
set(SANITIZE_LEAVE_OUT_app_arrays
    arrays_of_every_depth
)
set(SANITIZE_LEAVE_OUT_covering
    excluding_pairs_checked
    random_problems_checked
)
set(SANITIZE_LEAVE_OUT_bdd
    ite_matches_truth_tables
    subst_matches_truth_tables
)
set(SANITIZE_LEAVE_OUT_clpfd_alldifferent
    all_different_as_pairwise_disequalities
    circuit_along_trees_of_narrowings
)
set(SANITIZE_LEAVE_OUT_clpfd_core
    many_parts_combined
)
set(SANITIZE_LEAVE_OUT_clpfd_alldistinct
    all_distinct_trees_of_narrowings
    all_distinct_two_thousand_variables_fail_deep_inside
    all_distinct_ten_thousand_variables
    all_distinct_thousand_variables_labeled
)
set(SANITIZE_LEAVE_OUT_clpfd_arith
    oracle_modulo
    oracle_remainder
)
set(SANITIZE_LEAVE_OUT_clpfd_assignment
    two_hundred_labeled
)
set(SANITIZE_LEAVE_OUT_clpfd_bc_alldiff
    bc_alldiff_is_bounds_consistent
    bc_alldiff_solutions_with_each_option
    bc_alldiff_ten_thousand_variables
)
set(SANITIZE_LEAVE_OUT_clpfd_cumulative
    global_leaves_no_overloaded_window
    global_keeps_a_known_schedule
    labeling_through_retirements
)
set(SANITIZE_LEAVE_OUT_clpfd_cumulatives
    small_instances_against_brute_force
)
set(SANITIZE_LEAVE_OUT_clpfd_disjoint1
    small_instances_against_brute_force
    labeling_through_retirements
)
set(SANITIZE_LEAVE_OUT_clpfd_disjoint2
    small_instances_against_brute_force
    shared_variables
    labeling_through_retirements
    memory_of_the_runs_returned
)
set(SANITIZE_LEAVE_OUT_clpfd_disjoint2_edge
    random_packings_against_brute_force
)
set(SANITIZE_LEAVE_OUT_clpfd_element_rows
    element_rows_as_its_decomposition
    element_rows_masks_search_as_ff_labeling
)
set(SANITIZE_LEAVE_OUT_clpfd_gcc
    random_instances_against_brute_force
    two_thousand_variables_labeled
    many_keys_few_edges
)
set(SANITIZE_LEAVE_OUT_clpfd_geost
    small_instances_against_brute_force
)
set(SANITIZE_LEAVE_OUT_clpfd_geost_avoid_holes
    geost_visavis_init_leaves_alone
    geost_visavis_init_solution_counts
    geost_visavis_init_same_solutions
)
set(SANITIZE_LEAVE_OUT_clpfd_geost_cumulative
    solution_sets_unchanged_by_the_options
    sound_after_a_choice
)
set(SANITIZE_LEAVE_OUT_clpfd_geost_holes
    random_packings_keep_every_solution
)
set(SANITIZE_LEAVE_OUT_clpfd_geost_pallet
    geost_pallet_perfect_packings
    pallet_same_solutions
)
set(SANITIZE_LEAVE_OUT_clpfd_geost_regions
    small_instances_against_brute_force
    posting_keeps_every_solution
)
set(SANITIZE_LEAVE_OUT_clpfd_geost_sweep
    small_instances_against_brute_force
    posting_keeps_every_solution
)
set(SANITIZE_LEAVE_OUT_clpfd_geost_volume
    small_instances_against_brute_force
    small_instances_sound_after_a_choice
)
set(SANITIZE_LEAVE_OUT_clpfd_indexicals
    propagation_keeps_every_solution_value
)
set(SANITIZE_LEAVE_OUT_clpfd_internal_arguments
    every_internal_predicate_with_wrong_arguments
)
set(SANITIZE_LEAVE_OUT_clpfd_labeling
    time_out_gives_the_best_so_far
    time_out_passing_while_an_action_query_closes
)
set(SANITIZE_LEAVE_OUT_clpfd_labeling_options
    random_problems_under_every_option_set
    every_option_set_gives_the_optimum
    every_option_set_gives_the_solutions
    every_option_set_gives_the_solutions_in_order
)
set(SANITIZE_LEAVE_OUT_clpfd_lex_chain
    two_hundred_vectors_of_twenty
)
set(SANITIZE_LEAVE_OUT_clpfd_linear
    random_instances_against_enumeration
    random_models_labelled_against_enumeration
    random_long_models_labelled_against_enumeration
    random_short_models_at_fixpoint_single_and_multi_word
)
set(SANITIZE_LEAVE_OUT_clpfd_nvalue
    sound_and_exact_on_assignments_against_brute_force
    sound_after_narrowings
    every_path_of_a_tree_of_narrowings
    two_thousand_variables_post_and_label
    fifty_thousand_variables
)
set(SANITIZE_LEAVE_OUT_clpfd_optimise
    random_problems_give_the_optimum
)
set(SANITIZE_LEAVE_OUT_clpfd_puzzles
    queens_solution_counts
)
set(SANITIZE_LEAVE_OUT_clpfd_reif
    oracle_le_iff
    oracle_eq_iff
    oracle_oneof
)
set(SANITIZE_LEAVE_OUT_clpfd_sorting
    variables_that_occur_twice
    bounds_moved_over_holes_keep_the_holes
    thousand_integers_sorted
    thousand_variables_labeled
)
set(SANITIZE_LEAVE_OUT_core
    tail_recursion_million_steps
    tail_recursion_with_environment_million_steps
    tail_recursion_through_if_then_else_million_steps
    tail_recursion_through_disjunction_million_steps
    list_walk_million_steps
)
set(SANITIZE_LEAVE_OUT_listing
    round_trip_random_bodies
    round_trip_corpus
)
set(SANITIZE_LEAVE_OUT_messages
    long_integer_in_messages
)
set(SANITIZE_LEAVE_OUT_sorting
    sort_50000_scrambled
)
set(SANITIZE_LEAVE_OUT_clpfd_difference
    same_as_the_indexicals_in_error_mode
    same_as_the_indexicals_in_fail_mode
    time_limit_stops_a_wave_of_difference_items
)
set(SANITIZE_LEAVE_OUT_clpfd_kernel_wakes
    search_nodes_agree_with_fresh_postings_2
    labeling_finds_the_brute_force_solutions
)
# Lists of 50,000 and 100,000 suspended variables, and the room sweep on
# lists of 2,500 (under torture the file's collections over them, some
# 15 s natively).
set(SANITIZE_LEAVE_OUT_coroutine_long_lists
    lengths_up_to_100000_both_ways
    every_heap_room_with_2500_both_ways
)

# The items the CI sanitizer build leaves out of the torture runs of
# SANITIZE_TORTURE_FILES only: the release build's torture run
# (gc_torture.NAME, in `make test`) and its plain run keep them, and the
# full sanitizer build runs them.
#  - gc's nested escapes build lists of 30000 through the slow path of
#    length/2 eight times over, each collection marking the list: about
#    a seventh of the file's torture time under the sanitizers, where the
#    release torture run meets the same collections inside the escapes.
set(SANITIZE_TORTURE_LEAVE_OUT_gc
    nested_escapes_keep_permanent_variable
)
