# The items that the CI sanitizer build (build-asan: `make test-sanitize`)
# leaves out of the plain runs of the Prolog test files, by file
# (TRELIX_TEST_LEAVE_OUT, tests/runner/prolog_runner.cpp).  Under the
# sanitizers and the emulator a file runs ten to twenty times slower than
# in the release build, and most of a solver file's time goes to a few
# items: sweeps of many instances against a brute force written in
# Prolog, and instances of thousands of variables.  Those repeat, many
# times slower, what the release build runs in full; what the sanitizers
# add to them, on the solver's native code, the file's other items (its
# worked cases and small instances) show too.  The items listed took 0.3 s
# or more each in the release build under the emulator (run a file with
# TRELIX_TEST_ITEM_TIMES=1 to see its items' times).  The I/O library's
# files and that of the heap trimmed (trim) run whole.
# `make test-sanitize-full` (build-asan-full) runs every item.
set(SANITIZE_LEAVE_OUT_app_arrays
    arrays_of_every_depth
)
set(SANITIZE_LEAVE_OUT_clpfd_alldifferent
    circuit_along_trees_of_narrowings
)
set(SANITIZE_LEAVE_OUT_clpfd_alldistinct
    all_distinct_trees_of_narrowings
    all_distinct_two_thousand_variables_fail_deep_inside
    all_distinct_ten_thousand_variables
    all_distinct_thousand_variables_labeled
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
    labeling_through_retirements
    memory_of_the_runs_returned
)
set(SANITIZE_LEAVE_OUT_clpfd_disjoint2_edge
    random_packings_against_brute_force
)
set(SANITIZE_LEAVE_OUT_clpfd_element_rows
    element_rows_as_its_decomposition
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
set(SANITIZE_LEAVE_OUT_clpfd_lex_chain
    two_hundred_vectors_of_twenty
)
set(SANITIZE_LEAVE_OUT_clpfd_linear
    random_instances_against_enumeration
)
set(SANITIZE_LEAVE_OUT_clpfd_nvalue
    sound_and_exact_on_assignments_against_brute_force
    sound_after_narrowings
    two_thousand_variables_post_and_label
    fifty_thousand_variables
)
set(SANITIZE_LEAVE_OUT_clpfd_puzzles
    queens_solution_counts
)
set(SANITIZE_LEAVE_OUT_clpfd_reif
    oracle_oneof
)
set(SANITIZE_LEAVE_OUT_clpfd_sorting
    variables_that_occur_twice
    bounds_moved_over_holes_keep_the_holes
    thousand_variables_labeled
)
set(SANITIZE_LEAVE_OUT_core
    tail_recursion_million_steps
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
