% cumulatives/2,3 (module clpfd): tasks task(O, D, E, H, M) with
% O + D = E on machines machine(Id, Capacity); on every machine, at every
% point some task covers there, the heights add up to at least the
% capacity (bound(lower)) or at most it (bound(upper)); heights may be
% negative.
%
% Worked cases after posting (a table of the domains, or failure): the
% capacity check under both bounds (compulsory parts that overlap, a
% point covered by one task that reaches the capacity, or does not, loads
% of several tasks), starts pushed by fixed tasks, a task forced to cover
% a point only it can save, heights bounded, machines removed from M
% (by a compulsory part, by generalisation), a start impossible on both
% candidate machines removed only with generalisation, M cut to the
% identifiers (no machine left fails), durations cut to 0..sup,
% O + D = E; a frontier kept clear; values at the top of the small
% integers; prune(next) pruning only the first open task at posting;
% the options' flags (the last of a kind wins, each its own bit); the
% task intervals, as domains after posting without and with them (an
% energy that fails where no compulsory parts meet, starts pushed out of
% an interval, durations bounded and the short ones kept, heights
% bounded, a machine removed, a helper forced onto its machine and into
% an interval, an interval no task reaches, energies past 2^31 and
% height bounds beyond the small integers), and an instance they cut
% keeping its solutions; small
% instances labeled against a brute force written here (both bounds,
% negative heights and capacities, generalisation, prune(next), task
% intervals), with
% variables shared between tasks; entailment; states after backtracking
% (every state equals the one a fresh instance reaches by the same steps);
% the faults fixed (loads past 2^31, duplicate machine identifiers); States
% of other shapes posted directly; the front end's errors.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').
:- include('shared/fd_test_terms.pl').
:- include('shared/bt_scripts.pl').

% ---- Worked cases: the watched variables after posting, or fails ----

% case(Name, Watched, Goal)
case(no_tasks, [], cumulatives([], [machine(1, 5)])).
case(upper_compulsory_parts_overlap,
     [], (O1 in 0..1, O2 in 1..2, cum([task(O1, 3, _, 2, 1), task(O2, 3, _, 2, 1)], [machine(1, 2)], [bound(upper)]))).
case(upper_compulsory_parts_within_capacity, [O1, O2],
     (O1 in 0..1, O2 in 1..2, cum([task(O1, 3, _, 2, 1), task(O2, 3, _, 2, 1)], [machine(1, 4)], [bound(upper)]))).
case(upper_load_of_three, [], cumulatives([task(0, 2, 2, 1, 1), task(1, 2, 3, 1, 1), task(1, 1, 2, 1, 1)], [machine(1, 2)],
                                          [bound(upper)])).
case(lower_load_of_three, [], cumulatives([task(0, 2, 2, 1, 1), task(1, 2, 3, 2, 1), task(1, 1, 2, -1, 1)], [machine(1, 1)])).
case(lower_load_of_three_short, [], cumulatives([task(0, 2, 2, 1, 1), task(1, 2, 3, 2, 1), task(1, 1, 2, -3, 1)], [machine(1, 1)])).

case(upper_start_pushed_past_a_fixed_task, [O, E],
     (O in 0..4, E in 0..9, cumulatives([task(0, 2, 2, 2, 1), task(O, 2, E, 1, 1)], [machine(1, 2)], [bound(upper)]))).
case(upper_negative_height_makes_room, [O],
     (O in 0..4, cum([task(0, 2, 2, 2, 1), task(1, 1, 2, -1, 1), task(O, 2, _, 1, 1)], [machine(1, 2)], [bound(upper)]))).
case(upper_negative_capacity_needs_a_helper, [O],
     (O in 0..6, cum([task(2, 2, 4, 1, 1), task(O, 4, _, -3, 1)], [machine(1, -1)], [bound(upper)]))).
case(upper_height_bounded, [H], (H in 0..9, cumulatives([task(0, 3, 3, 1, 1), task(1, 1, 2, H, 1)], [machine(1, 4)], [bound(upper)]))).
% Task 1 covers 1 or 2 wherever it starts (its frontier): task 2 may not
% cover both, so it starts at 2 at the earliest.
case(upper_frontier_kept_clear, [O1, O2],
     (O1 in 0..2, O2 in 0..6, cum([task(O1, 2, _, 1, 1), task(O2, 3, _, 1, 1)], [machine(1, 1)], [bound(upper)]))).
case(top_of_the_small_integers, [O, E],
     (O in 268435443..268435450, E in 0..268435455,
      cumulatives([task(268435445, 5, 268435450, 2, 1), task(O, 3, E, 1, 1)], [machine(1, 2)], [bound(upper)]))).
case(lower_covered_by_one_reaching_capacity, [], cumulatives([task(0, 3, 3, 2, 1)], [machine(1, 2)])).
case(lower_covered_by_one_below_capacity, [], cumulatives([task(0, 3, 3, 1, 1)], [machine(1, 2)])).
case(lower_uncovered_points_are_free, [], cumulatives([task(0, 1, 1, 3, 1), task(5, 1, 6, 3, 1)], [machine(1, 3)])).
case(lower_height_raised, [H], (H in 0..5, cumulatives([task(0, 3, 3, H, 1)], [machine(1, 2)]))).
case(lower_helper_must_cover, [O, E],
     (O in 0..5, E in 0..9, cumulatives([task(0, 3, 3, 1, 1), task(O, 3, E, 1, 1)], [machine(1, 2)]))).
case(lower_helper_too_short, [], (O in 0..5, cum([task(0, 3, 3, 1, 1), task(O, 2, _, 1, 1)], [machine(1, 2)], []))).
case(lower_negative_height_kept_inside, [O],
     (O in 0..4, cum([task(0, 4, 4, 3, 1), task(O, 2, _, -2, 1)], [machine(1, 0)], []))).
case(lower_negative_height_alone, [], (O in 0..4, cum([task(O, 2, _, -2, 1)], [machine(1, -1)], [bound(lower)]))).
case(machine_lost_to_a_compulsory_part, [M],
     (M in 1..2, cumulatives([task(4, 1, 5, 1, 1), task(3, 2, 5, 1, M)], [machine(1, 1), machine(2, 1)], [bound(upper)]))).
case(machine_lost_to_its_height, [M],
     (M in 1..2, cumulatives([task(3, 2, 5, 2, M)], [machine(1, 1), machine(2, 3)], [bound(upper)]))).
case(machine_not_an_identifier, [], cumulatives([task(0, 1, 1, 1, 5)], [machine(1, 0)])).
case(machine_domain_misses_every_identifier, [], (M in 3..4, cumulatives([task(0, 1, 1, 1, M)], [machine(1, 0), machine(5, 0)]))).
case(machine_cut_to_identifiers, [M], (M in 0..9, cumulatives([task(0, 1, 1, 1, M)], [machine(5, 0), machine(2, 0)]))).
case(duration_cut_to_nonnegative, [D, E], (D in -2..2, E in -5..5, cumulatives([task(0, D, E, 0, 1)], [machine(1, 0)]))).
case(negative_fixed_duration, [], cumulatives([task(0, -1, -1, 0, 1)], [machine(1, 0)])).
case(origin_duration_end_consistent, [O, D, E],
     (O in 0..10, D in 2..4, E in 0..7, cumulatives([task(O, D, E, 0, 1)], [machine(1, 0)]))).
% Start 3 is impossible on both candidate machines (each has a task of
% height 1 at 3, capacity 1): only generalisation removes it.
case(start_impossible_on_both_machines_generalized, [O, E, M], gen_start([generalization(true)], O, E, M)).
case(start_impossible_on_both_machines_plain, [O, E, M], gen_start([], O, E, M)).
% Each start is impossible on machine 1, each on another stretch of it:
% only generalisation removes it from M.
case(every_start_impossible_on_one_machine_generalized, [O, M], gen_machine([generalization(true)], O, M)).
case(every_start_impossible_on_one_machine_plain, [O, M], gen_machine([], O, M)).
% prune(next): at posting only the first task not fixed is pruned; the
% options given after it (task_intervals(false)) keep it; prune(all)
% after it clears it.
case(prune_all_prunes_every_task, [O1, O2], prune_next([], O1, O2)).
case(prune_next_prunes_the_first_open_task, [O1, O2], prune_next([prune(next)], O1, O2)).
case(prune_next_kept_by_another_option, [O1, O2], prune_next([prune(next), task_intervals(false)], O1, O2)).
case(prune_next_cleared_by_prune_all, [O1, O2], prune_next([prune(next), prune(all)], O1, O2)).
case(bound_given_twice_the_last_counts, [], cumulatives([task(0, 2, 2, 1, 1)], [machine(1, 2)], [bound(upper), bound(lower)])).
case(bound_lower_then_upper, [], cumulatives([task(0, 2, 2, 1, 1)], [machine(1, 2)], [bound(lower), bound(upper)])).

gen_start(Opts, O, E, M) :-
        O in 3..6, M in 1..2, E in 0..20,
        cumulatives([task(3, 1, 4, 1, 1), task(3, 1, 4, 1, 2), task(O, 1, E, 1, M)], [machine(1, 1), machine(2, 1)],
                    [bound(upper)|Opts]).

gen_machine(Opts, O, M) :-
        O in {3}\/{5}, M in 1..2,
        cum([task(3, 1, 4, 1, 1), task(5, 1, 6, 1, 1), task(O, 1, _, 1, M)], [machine(1, 1), machine(2, 1)],
            [bound(upper)|Opts]).

prune_next(Opts, O1, O2) :-
        O1 in 0..5, O2 in 0..5,
        cum([task(0, 2, 2, 1, 1), task(O1, 2, _, 1, 1), task(O2, 2, _, 1, 1)], [machine(1, 1)], [bound(upper)|Opts]).

% cum(+Tasks, +Machines, +Options): cumulatives/3 with every end not yet
% a domain variable put in -20..20 first.
cum(Tasks, Machines, Options) :-
        bounded_ends(Tasks),
        cumulatives(Tasks, Machines, Options).

bounded_ends([]).
bounded_ends([task(_, _, E, _, _)|Ts]) :-
        (   var(E), \+ fd_var(E) -> E in -20..20 ; true ),
        bounded_ends(Ts).

expect(cumulatives_worked_cases, Name-R,
       ( case(Name, W, G), ( call(G) -> doms(W, R) ; R = fails ) ),
       [no_tasks-[],
        upper_compulsory_parts_overlap-fails,
        upper_compulsory_parts_within_capacity-[0..1, 1..2],
        upper_load_of_three-fails,
        lower_load_of_three-[],
        lower_load_of_three_short-fails,
        upper_start_pushed_past_a_fixed_task-[2..4, 4..6],
        upper_negative_height_makes_room-[1..4],
        upper_negative_capacity_needs_a_helper-[0..2],
        upper_height_bounded-[0..3],
        upper_frontier_kept_clear-[0..2, 2..6],
        top_of_the_small_integers-[268435450, 268435453],
        lower_covered_by_one_reaching_capacity-[],
        lower_covered_by_one_below_capacity-fails,
        lower_uncovered_points_are_free-[],
        lower_height_raised-[2..5],
        lower_helper_must_cover-[0, 3],
        lower_helper_too_short-fails,
        lower_negative_height_kept_inside-[0..2],
        lower_negative_height_alone-fails,
        machine_lost_to_a_compulsory_part-[2],
        machine_lost_to_its_height-[2],
        machine_not_an_identifier-fails,
        machine_domain_misses_every_identifier-fails,
        machine_cut_to_identifiers-[{2}\/{5}],
        duration_cut_to_nonnegative-[0..2, 0..2],
        negative_fixed_duration-fails,
        origin_duration_end_consistent-[0..5, 2..4, 2..7],
        start_impossible_on_both_machines_generalized-[4..6, 5..7, 1..2],
        start_impossible_on_both_machines_plain-[3..6, 4..7, 1..2],
        every_start_impossible_on_one_machine_generalized-[{3}\/{5}, 2],
        every_start_impossible_on_one_machine_plain-[{3}\/{5}, 1..2],
        prune_all_prunes_every_task-[2..5, 2..5],
        prune_next_prunes_the_first_open_task-[2..5, 0..5],
        prune_next_kept_by_another_option-[2..5, 0..5],
        prune_next_cleared_by_prune_all-[2..5, 2..5],
        bound_given_twice_the_last_counts-fails,
        bound_lower_then_upper-[]]).

% The flags word of the State: each option sets or clears its own bit
% (bound(upper) 1, generalization(true) 2, task_intervals(true) 4,
% prune(next) 8), left to right.
expect(options_fold_into_flags, Opts-F,
       ( mem(Opts, [[], [bound(upper)], [bound(upper), bound(lower)], [generalization(true), task_intervals(true)],
                    [prune(next), task_intervals(false)], [prune(next), prune(all), generalization(true)],
                    [task_intervals(true), generalization(false), bound(upper), prune(next), task_intervals(false)]]),
         clpfd:cumulatives_options(Opts, 0, g, F) ),
       [[]-0, [bound(upper)]-1, [bound(upper), bound(lower)]-0, [generalization(true), task_intervals(true)]-6,
        [prune(next), task_intervals(false)]-8, [prune(next), prune(all), generalization(true)]-2,
        [task_intervals(true), generalization(false), bound(upper), prune(next), task_intervals(false)]-9]).

% ---- Task intervals: the domains after posting without and with ----
% ---- task_intervals(true) ----

% ti_case(Name, Watched, Options, Goal): Goal posts with Options (the
% option or nothing) in front of its own.
%
% The two tasks of duration 3 within 0..4 (or 0..5) on capacity 1 have
% compulsory parts that overlap: both fail.  Three of duration 2 within
% 0..4 have none, and only their energy (6 on 5 points) fails them.
ti_case(two_tasks_within_0_4, [O1, O2], Opts,
        ( domain([O1, O2, E1, E2], 0, 4),
          cumulatives([task(O1, 3, E1, 1, 1), task(O2, 3, E2, 1, 1)], [machine(1, 1)], [bound(upper)|Opts]) )).
ti_case(two_tasks_within_0_5, [O1, O2], Opts,
        ( domain([O1, O2, E1, E2], 0, 5),
          cumulatives([task(O1, 3, E1, 1, 1), task(O2, 3, E2, 1, 1)], [machine(1, 1)], [bound(upper)|Opts]) )).
ti_case(three_tasks_without_compulsory_parts, [O1, O2, O3], Opts,
        ( domain([O1, O2, O3], 0, 4), domain([E1, E2, E3], 0, 5),
          cumulatives([task(O1, 2, E1, 1, 1), task(O2, 2, E2, 1, 1), task(O3, 2, E3, 1, 1)], [machine(1, 1)],
                      [bound(upper)|Opts]) )).
% A task that harms and lies on the set: two tasks fill 0..3, so the third
% may cover none of it (f = 1: its starts -1..3 go).
ti_case(harming_start_pushed_out, [O3], Opts,
        ( domain([O1, O2], 0, 2), O3 in 0..6, domain([E1, E2, E3], 0, 9),
          cumulatives([task(O1, 2, E1, 1, 1), task(O2, 2, E2, 1, 1), task(O3, 2, E3, 1, 1)], [machine(1, 1)],
                      [bound(upper)|Opts]) )).
% Room 1 on 0..9 for the last task: it covers fewer than f = 2 points, so
% its duration is at most 1; a duration below f covers fewer than f points
% wherever it starts and stays (D in 1..3 keeps 1: the bound taken without
% f - 1 would be 0 and fail an instance with solutions).
ti_case(harming_short_durations_kept, [O, D, E], Opts,
        ( domain([X1, X2, X3, X4, X5], 0, 8), domain([E1, E2, E3, E4, E5], 0, 20), O in 1..7, D in 1..3, E in 0..9,
          cumulatives([task(X1, 2, E1, 1, 1), task(X2, 2, E2, 1, 1), task(X3, 2, E3, 1, 1), task(X4, 2, E4, 1, 1),
                       task(X5, 1, E5, 1, 1), task(O, D, E, 1, 1)], [machine(1, 1)], [bound(upper)|Opts]) )).
% Energy 6 of three tasks on 0..3 of capacity 2 leaves the fourth, which
% covers 2 points there, a height of at most 1.
ti_case(harming_height_bounded, [H], Opts,
        ( domain([O1, O2, O3, O4], 0, 2), H in 1..5, domain([E1, E2, E3, E4], 0, 9),
          cumulatives([task(O1, 2, E1, 1, 1), task(O2, 2, E2, 1, 1), task(O3, 2, E3, 1, 1), task(O4, 2, E4, H, 1)],
                      [machine(1, 2)], [bound(upper)|Opts]) )).
% A task that harms and may be off the set: on machine 1 its 3 points of
% height 3 beside the other's point of height 2 pass 3 x 3.
ti_case(harming_task_leaves_the_set, [M], Opts,
        ( M in 1..2, O in 0..1, D in 1..2, E in 0..9,
          cumulatives([task(0, 4, 4, 3, M), task(O, D, E, 2, 1)], [machine(1, 3), machine(2, 3)], [bound(upper)|Opts]) )).
% Bound lower: the second task surely covers one point of 1..2 (no
% compulsory part), where it needs 1 more height: the first task is
% forced onto machine 1 and into the interval; with its height and
% duration free, both are raised to 1.
ti_case(helping_task_forced_in, [O, E, M], Opts,
        ( O in 0..5, E in 0..9, M in 1..2, H in 1..3, P in 1..2, Q in 0..9,
          cumulatives([task(O, 2, E, H, M), task(P, 1, Q, 1, 1)], [machine(1, 2), machine(2, -3)], [bound(lower)|Opts]) )).
ti_case(helping_height_and_duration_raised, [O, D, E, H, M], Opts,
        ( O in 0..5, D in 0..3, E in 0..9, H in 0..3, M in 1..2, P in 1..2, Q in 0..9,
          cumulatives([task(O, D, E, H, M), task(P, 1, Q, 1, 1)], [machine(1, 2), machine(2, -3)], [bound(lower)|Opts]) )).
ti_case(no_candidate_reaches_the_interval, [O1, O2, M], Opts,
        ( O1 in 0..2, O2 in 6..9, M in 1..2, domain([E1, E2], 0, 20),
          cumulatives([task(O1, 2, E1, 1, 1), task(O2, 3, E2, 1, M)], [machine(1, 1), machine(2, 1)], [bound(upper)|Opts]) )).
% 64-bit energies: heights and capacity 10^5, durations 4 x 10^5 within
% 0..10^6: 3 x 4 x 10^10 passes 10^11 (32-bit products wrap and let it
% pass); two leave the third a room of 2 x 10^10, f = 200001 points.
ti_case(energy_past_2_31_fails, [O1], Opts,
        ( domain([O1, O2, O3], 0, 600000), domain([E1, E2, E3], 0, 1000000),
          cumulatives([task(O1, 400000, E1, 100000, 1), task(O2, 400000, E2, 100000, 1), task(O3, 400000, E3, 100000, 1)],
                      [machine(1, 100000)], [bound(upper)|Opts]) )).
ti_case(energy_past_2_31_prunes, [O3], Opts,
        ( domain([O1, O2], 0, 600000), O3 in 0..2000000, domain([E1, E2, E3], 0, 3000000),
          cumulatives([task(O1, 400000, E1, 100000, 1), task(O2, 400000, E2, 100000, 1), task(O3, 400000, E3, 100000, 1)],
                      [machine(1, 100000)], [bound(upper)|Opts]) )).
% A height bound beyond the small integers (room about 1.07 x 10^10 over
% 20 points) leaves the height alone: no overflow, and no bound from a
% wrapped 32-bit energy (which would cut H to 107374179).
ti_case(height_bound_beyond_small_upper, [H], Opts,
        ( O1 in 0..20, O2 in 0..20, H in 1..268435455, domain([E1, E2], 0, 99),
          cumulatives([task(O1, 20, E1, 1, 1), task(O2, 20, E2, H, 1)], [machine(1, 268435455)], [bound(upper)|Opts]) )).
ti_case(height_bound_beyond_small_lower, [H], Opts,
        ( O1 in 0..20, O2 in 0..20, H in -268435456.. -1, domain([E1, E2], 0, 99),
          cumulatives([task(O1, 20, E1, -1, 1), task(O2, 20, E2, H, 1)], [machine(1, -268435456)], [bound(lower)|Opts]) )).

ti_doms(Name, Opts, R) :-
        ( ti_case(Name, W, Opts, G), call(G) -> doms(W, R) ; R = fails ).

expect(task_intervals_cases, Name-Without-With,
       ( ti_case(Name, _, _, _), ti_doms(Name, [], Without), ti_doms(Name, [task_intervals(true)], With) ),
       [two_tasks_within_0_4-fails-fails,
        two_tasks_within_0_5-fails-fails,
        three_tasks_without_compulsory_parts-[0..3, 0..3, 0..3]-fails,
        harming_start_pushed_out-[0..6]-[4..6],
        harming_short_durations_kept-[1..7, 1..3, 2..9]-[1..7, 1, 2..8],
        harming_height_bounded-[1..2]-[1],
        harming_task_leaves_the_set-[1..2]-[2],
        helping_task_forced_in-[0..5, 2..7, 1..2]-[0..2, 2..4, 1],
        helping_height_and_duration_raised-[0..5, 0..3, 0..8, 0..3, 1..2]-[0..2, 1..3, 2..5, 1..3, 1],
        no_candidate_reaches_the_interval-[0..2, 6..9, 1..2]-[0..2, 6..9, 1..2],
        energy_past_2_31_fails-[0..600000]-fails,
        energy_past_2_31_prunes-[0..2000000]-[800000..2000000],
        height_bound_beyond_small_upper-[1..268435455]-[1..268435455],
        height_bound_beyond_small_lower-[-268435456.. -1]-[-268435456.. -1]]).

% The instance whose durations the task intervals cut keeps its 384
% solutions.
test(task_intervals_keep_the_solutions) :-
        findall(Vs-Opts, ( mem(Opts, [[], [task_intervals(true)]]), ti_solutions(Opts, Vs) ), All),
        findall(Vs, mem(Vs-[], All), S0), msort(S0, Without),
        findall(Vs, mem(Vs-[task_intervals(true)], All), S1), msort(S1, With),
        length(Without, 384),
        With == Without.

ti_solutions(Opts, Vs) :-
        Vs = [X1, X2, X3, X4, X5, O, D],
        domain([X1, X2, X3, X4, X5], 0, 8), O in 1..7, D in 1..3, E in 0..9,
        cum([task(X1, 2, _, 1, 1), task(X2, 2, _, 1, 1), task(X3, 2, _, 1, 1), task(X4, 2, _, 1, 1), task(X5, 1, _, 1, 1),
             task(O, D, E, 1, 1)], [machine(1, 1)], [bound(upper)|Opts]),
        labeling([ff], Vs).

% ---- Small instances labeled against a brute force ----

% holds(+Tasks, +Machines, +Upper): O + D = E for every task, M one of
% the identifiers, and every point covered on a machine keeps the bound
% (every point: with negative heights the load can rise where a task
% ends).
holds(Tasks, Machines, Upper) :-
        \+ ( mem(task(O, D, E, _, _), Tasks), E =\= O + D ),
        \+ ( mem(task(_, _, _, _, M), Tasks), \+ mem(machine(M, _), Machines) ),
        \+ ( mem(task(O0, _, E0, _, M0), Tasks), E1 is E0 - 1, count_up(O0, E1, T), mem(machine(M0, C), Machines),
             load_at(Tasks, M0, T, 0, Load),
             ( Upper == true -> Load > C ; Load < C ) ).

load_at([], _, _, L, L).
load_at([task(O, _, E, H, M)|Ts], M0, T, L0, L) :-
        (   M == M0, O =< T, T < E -> L1 is L0 + H ; L1 = L0 ),
        load_at(Ts, M0, T, L1, L).

task_vars([], []).
task_vars([task(O, D, E, H, M)|Ts], [O, D, E, H, M|Vs]) :- task_vars(Ts, Vs).

% small(Name, TaskDomains, Machines, Options): per task the domains of O,
% D, H and M (E within 0..9).
small(upper_negative_heights, [[0..3, 1..2, -1..2, 1..2], [1..4, {2}, {2}, {1}], [0..3, 0..2, 1..2, 1..2]],
      [machine(1, 2), machine(2, 1)], [bound(upper)]).
small(upper_negative_capacity, [[0..3, 1..3, -2..0, {3}], [0..4, {2}, {1}\/{-1}, {3}], [0..3, {1}\/{3}, -3..1, {3}]],
      [machine(3, -1)], [bound(upper), generalization(true)]).
small(lower_two_machines_generalized, [[0..3, 1..2, 1..2, 1..2], [0..3, {2}, 0..2, 1..2], [0..2, 1..3, {-1}\/{2}, 1..2]],
      [machine(1, 1), machine(2, 2)], [generalization(true)]).
% With task intervals (which cut these at posting): generalisation on
% three machines under bound upper; a helper forced onto a machine under
% bound lower.
small(upper_task_intervals_three_machines,
      [[{4}, 1..3, -3..0, {-2}\/{1}\/{4}], [{4}, {3}, {3}, {-2}\/{1}\/{4}], [2..3, 2..3, {-1}, {-2}\/{1}\/{4}]],
      [machine(-2, 0), machine(1, -1), machine(4, -1)], [bound(upper), task_intervals(true), generalization(true), prune(next)]).
small(lower_task_intervals_helper,
      [[0..5, {2}, 1..3, {-2}\/{3}], [1..2, {1}, -1..1, {-2}], [3..4, {0}, {-3}, {-2}\/{3}], [4..5, {0}, {-2}, {-2}\/{3}]],
      [machine(3, -3), machine(-2, 2)], [task_intervals(true), generalization(true)]).
% A task whose duration can be 0 (its start then fixed with min O = max
% E) while its machine is still open: after backtracking its committed
% window 3..5 is examined again, so the fixed task covering point 4 there
% stays among the sources (dropped, it left point 4 short under
% labeling [leftmost, up]).
small(lower_zero_duration_keeps_sources,
      [[1..3, {3}, -2..1, {-1}\/{5}], [4..5, {1}, {2}, {5}], [{3}\/{5}, 0..1, {-1}, {-1}\/{5}], [1..2, {2}, 1..2, {-1}\/{5}]],
      [machine(-1, 0), machine(5, 0)], []).
small(lower_negative_capacity_prune_next, [[0..3, 0..2, -2..1, 4..5], [0..3, 1..2, -1..0, {4}], [1..3, {2}, -2..1, 4..5]],
      [machine(4, -1), machine(5, 0)], [prune(next)]).

small_tasks([], [], []).
small_tasks([[OD, DD, HD, MD]|Ds], [task(O, D, E, H, M)|Ts], [O, D, E, H, M|Vs]) :-
        O in OD, D in DD, E in 0..9, H in HD, M in MD,
        small_tasks(Ds, Ts, Vs).

% The brute force: O, D, H, M labeled, E computed.
small_brute(Tasks, Machines, Upper) :-
        small_label(Tasks),
        holds(Tasks, Machines, Upper).

small_label([]).
small_label([task(O, D, E, H, M)|Ts]) :-
        label_all([O, D, H, M]), E0 is O + D, E = E0,
        small_label(Ts).

label_all([]).
label_all([V|Vs]) :- ( integer(V) -> true ; fd_min(V, L), fd_max(V, H), count_up(L, H, V) ), label_all(Vs).

upper_of(Opts, U) :- ( mem(bound(upper), Opts) -> U = true ; U = false ).

% Labeling in four orders finds exactly the brute-force solutions.
test(small_instances_against_brute_force) :-
        \+ ( small(Name, Doms, Ms, Opts),
             upper_of(Opts, U),
             findall(Vs, ( small_tasks(Doms, Tasks, Vs), small_brute(Tasks, Ms, U) ), Expected0),
             msort(Expected0, Expected),
             mem(Lab, [[leftmost, up], [ff, down], [ffc, up], [leftmost, down]]),
             findall(Vs, ( small_tasks(Doms, Tasks, Vs), cumulatives(Tasks, Ms, Opts), labeling(Lab, Vs) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             differs(small_instance_differs(Name, Lab), Found, Expected) ),
        \+ ( small(Name, Doms, Ms, Opts), upper_of(Opts, U),
             \+ ( small_tasks(Doms, Tasks, _), small_brute(Tasks, Ms, U) ),
             write(small_instance_without_solutions(Name)), nl ).

% A variable shared by two tasks (a task starting where another ends, a
% machine that is also a height): the constraint is rescheduled by its own
% prunings; labeling finds exactly the solutions.
test(shared_variables) :-
        Ms = [machine(1, 2), machine(2, 1)],
        \+ ( mem(Lab, [[leftmost, up], [ff, down]]),
             Vs = [A, B, C, M],
             Tasks = [task(A, 2, B, 1, 1), task(B, 1, C, M, M), task(0, 1, 1, 1, 2)],
             findall(Vs, ( domain([A, B, C], 0, 5), M in 1..2, label_all(Vs), holds(Tasks, Ms, true) ), Expected0),
             msort(Expected0, Expected),
             findall(Vs, ( domain([A, B, C], 0, 5), M in 1..2,
                           cumulatives(Tasks, Ms, [bound(upper)]), labeling(Lab, Vs) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             differs(shared_variables_differ(Lab), Found, Expected) ).

% Prints the solutions found but not expected and those missing.
differs(What, Found, Expected) :-
        findall(S, ( mem(S, Found), \+ mem(S, Expected) ), Extra),
        findall(S, ( mem(S, Expected), \+ mem(S, Found) ), Missing),
        write(What-extra(Extra)-missing(Missing)), nl.

% ---- Entailment ----

% Entailed once every task is fixed, at posting or later; not before.
test(entailment) :-
        fd_statistics(entailments, _),
        cumulatives([task(0, 2, 2, 1, 1), task(2, 3, 5, -1, 2)], [machine(1, 1), machine(2, -1)]),
        fd_statistics(entailments, 1),
        O in 0..4, M in 1..2, E in 0..9,
        cumulatives([task(O, 2, E, 1, M), task(0, 2, 2, 1, 1)], [machine(1, 1), machine(2, 1)], [bound(upper)]),
        fd_statistics(entailments, 0),
        O = 3,
        fd_statistics(entailments, 0),
        M = 1,
        fd_statistics(entailments, 1),
        P in 0..4, N in 1..2,
        cum([task(P, 2, _, 1, N), task(0, 2, 2, 1, 1)], [machine(1, 1), machine(2, 1)], [bound(upper)]),
        P = 0,
        fd_statistics(entailments, 1),
        N == 2,
        cumulatives([], [machine(1, 0)]),
        fd_statistics(entailments, 1).

% ---- Backtracking ----

% The scripts of shared/bt_scripts.pl: steps I-V fix the I-th variable
% of bt_instance/1 to V.
bt_instance(Vs) :-
        Vs = [O1, O2, O3, M1, M2, H3],
        domain([O1, O2, O3], 0, 5), domain([M1, M2], 1, 2), H3 in -1..2,
        cum([task(O1, 2, _, 1, M1), task(O2, 2, _, 1, M2), task(O3, 2, _, H3, 1), task(2, 1, 3, 1, 2)],
            [machine(1, 1), machine(2, 1)], [bound(upper), generalization(true)]).

% The same shape under bound(lower) and prune(next): after backtracking
% only the first task not fixed is pruned.
bt_instance_next(Vs) :-
        Vs = [O1, O2, O3, M1, M2, H3],
        domain([O1, O2, O3], 0, 5), domain([M1, M2], 1, 2), H3 in -1..2,
        cum([task(O1, 2, _, 1, M1), task(O2, 2, _, 1, M2), task(O3, 2, _, H3, 1), task(2, 1, 3, 1, 2)],
            [machine(1, 1), machine(2, 0)], [prune(next)]).

bt_script(fix_then_other_machine, [4-1, 1-0, 6-1], [4-2, 1-0, 3-2]).
bt_script(retire_then_undo, [1-0, 4-1, 2-4, 5-2, 3-2, 6-1], [3-0, 6-1, 1-2]).
bt_script(helper_height_then_overlap, [6-(-1)], [6-1, 4-1, 1-0, 3-0]).
bt_script(nested_branches, [4-1, 1-3], [5-1, nested([2-0, 3-4], [2-3]), 6-0]).

test(backtracking_restores_the_state) :-
        bt_restores(bt_instance),
        bt_restores(bt_instance_next).

% The same branches taken under labeling: all solutions, each once, and
% exactly the brute force's.
test(labeling_through_retirements) :-
        findall(Vs, ( bt_instance(Vs), labeling([ff], Vs) ), Found0),
        length(Found0, N),
        msort(Found0, Found),
        length(Found, N),
        Ms = [machine(1, 1), machine(2, 1)],
        findall([O1, O2, O3, M1, M2, H3],
                ( domain([O1, O2, O3], 0, 5), domain([M1, M2], 1, 2), H3 in -1..2,
                  label_all([O1, O2, O3, M1, M2, H3]),
                  E1 is O1 + 2, E2 is O2 + 2, E3 is O3 + 2,
                  holds([task(O1, 2, E1, 1, M1), task(O2, 2, E2, 1, M2), task(O3, 2, E3, H3, 1), task(2, 1, 3, 1, 2)],
                        Ms, true) ), Expected0),
        msort(Expected0, Expected),
        Found == Expected.

% ---- The faults fixed ----

% Loads are 64-bit: nine tasks of height 2^28 - 1 on one point load it
% with 2415919095, past 2^31 (a 32-bit load wraps to a negative one:
% bound(lower) at 0 would fail, bound(upper) at 2^28 - 1 would hold).
% With nine of -2^28 beside them and a height H from -2^28 up, the load
% left for H is -9 (a load saturated at 2^31 - 1 on the way leaves H
% unbounded); and a height whose room is beyond the small integers is
% left alone, not turned into an overflow.
test(loads_past_2_31) :-
        Big = 268435455, Neg = -268435456,
        findall(task(0, 1, 1, Big, 1), count_up(1, 9, _), Bigs),
        findall(task(0, 1, 1, Neg, 1), count_up(1, 9, _), Negs),
        \+ \+ cumulatives(Bigs, [machine(1, 0)]),
        \+ cumulatives(Bigs, [machine(1, Big)], [bound(upper)]),
        H in Neg..Big,
        append_(Bigs, [task(0, 1, 1, H, 1)|Negs], Ts),
        cumulatives(Ts, [machine(1, 0)], [bound(upper)]),
        fd_dom(H, Neg..9),
        G in 0..Big,
        cumulatives([task(0, 1, 1, G, 1), task(0, 1, 1, Neg, 1), task(0, 1, 1, Neg, 1)], [machine(1, Big)],
                    [bound(upper)]),
        fd_dom(G, 0..Big).

% Two machines with the same identifier would both be kept and only one
% ever found: a domain error naming the second one.
test(duplicate_machine_identifiers) :-
        G = cumulatives([task(0, 1, 1, 1, 1)], [machine(1, 5), machine(2, 0), machine(1, 0)]),
        catch(G, error(domain_error(cumulatives_machine, machine(1, 0)), context(C, 2)), true),
        C == G,
        catch(cumulatives([], [machine(3, 1), machine(3, 1)]), error(domain_error(cumulatives_machine, machine(3, 1)), _),
              true).

% ---- States of other shapes ----

% States posted directly through fd_global/3 that the front end does not
% make fail (nothing of them is read before it is checked); the State the
% front end makes is taken, and M is cut to the identifiers by the
% constraint itself.
test(states_of_other_shapes_fail) :-
        X in 0..5, clpfd:'$fd_arg_attribute'(X, 0, XA),
        clpfd:'$fd_arg_attribute'(2, 0, TA), clpfd:'$fd_arg_attribute'(1, 0, OA),
        E in 0..9, clpfd:'$fd_arg_attribute'(E, 0, EA),
        clpfd:'$fd_arg_attribute'(0, 0, ZA),
        T = task(X-XA, 2-TA, E-EA, 1-OA, 1-OA),
        \+ ( mem(S, [f(1, 1, 0, [T], [machine(1, 1)], 1, 0, _),
                     f(2, 1, 0, [T], [machine(1, 1)], 2, 0, _, 0),
                     f(1, 1, 0, [T|_], [machine(1, 1)], 1, 0, _, 0),
                     f(1, 1, 0, [task(X-XA, 2-TA, E-EA, 1-OA)], [machine(1, 1)], 1, 0, _, 0),
                     f(1, 1, 0, [task(X, 2-TA, E-EA, 1-OA, 1-OA)], [machine(1, 1)], 1, 0, _, 0),
                     f(1, 2, 0, [T], [machine(1, 1)], 1, 0, _, 0),
                     f(1, 1, 0, [T], [machine(1, 1)|x], 1, 0, _, 0),
                     f(1, 1, 0, [T], [machine(a, 1)], 1, 0, _, 0),
                     f(1, 2, 0, [T], [machine(2, 1), machine(1, 1)], 1, 0, _, 0),
                     f(1, 2, 0, [T], [machine(1, 1), machine(1, 2)], 1, 0, _, 0),
                     f(1, 1, a, [T], [machine(1, 1)], 1, 0, _, 0),
                     f(1, 1, 0, [T], [machine(1, 1)], 2, 0, _, 0),
                     f(1, 1, 0, [T], [machine(1, 1)], -1, 0, _, 0),
                     f(1, 1, 0, [T], [machine(1, 1)], 1, x, _, 0)]),
             catch(fd_global(cumulatives([], [], []), S, []), _, fail),
             write(state_accepted(S)), nl ),
        fd_dom(X, 0..5),
        M in 0..3, clpfd:'$fd_arg_attribute'(M, 0, MA),
        fd_global(cumulatives([], [], []),
                  f(2, 2, 1, [T, task(0-ZA, 2-TA, 2-TA, 1-OA, M-MA)], [machine(1, 1), machine(3, 1)], 2, 0, _, 0),
                  [minmax(X), dom(M)]),
        fd_dom(X, 0..5), fd_dom(M, {1}\/{3}),
        M = 1, fd_dom(X, 2..5),
        % A State whose active prefix leaves a task out: that task is not
        % read (its machine variable keeps its domain).
        N in 0..9, clpfd:'$fd_arg_attribute'(N, 0, NA),
        fd_global(cumulatives([], [], []),
                  f(2, 1, 0, [task(0-ZA, 2-TA, 2-TA, 1-OA, 1-OA), task(0-ZA, 2-TA, 2-TA, 1-OA, N-NA)],
                    [machine(1, 1)], 1, 0, _, 0), [dom(N)]),
        fd_dom(N, 0..9).

% ---- The front end's errors ----

err(1, tasks_not_a_list, cumulatives(foo, []), type_error(list, foo)).
err(1, tasks_partial, cumulatives([task(0, 1, 1, 1, 1)|_], []), instantiation_error).
err(1, task_unbound, cumulatives([_], []), instantiation_error).
err(1, task_not_callable, cumulatives([1], []), type_error(callable, 1)).
err(1, task_of_another_shape, cumulatives([t(0, 1, 1, 1, 1)], [machine(1, 1)]), domain_error(cumulatives_task, t(0, 1, 1, 1, 1))).
err(1, task_of_four_arguments, cumulatives([task(0, 1, 1, 1)], [machine(1, 1)]), domain_error(cumulatives_task, task(0, 1, 1, 1))).
err(1, origin_not_integer, cumulatives([task(a, 1, 1, 1, 1)], [machine(1, 1)]), type_error(integer, a)).
err(1, duration_float, cumulatives([task(0, 2.0, 2, 1, 1)], [machine(1, 1)]), type_error(integer, 2.0)).
err(1, end_too_large, cumulatives([task(0, 1, 1099511627776, 1, 1)], [machine(1, 1)]), representation_error(max_fd_integer)).
err(1, machine_var_not_integer, cumulatives([task(0, 1, 1, 1, m)], [machine(1, 1)]), type_error(integer, m)).
err(1, origin_unbounded, cumulatives([task(_, 1, 1, 1, 1)], [machine(1, 1)]), instantiation_error).
err(1, end_unbounded, cumulatives([task(0, 1, _, 1, 1)], [machine(1, 1)]), instantiation_error).
err(1, height_unbounded, cumulatives([task(0, 1, 1, _, 1)], [machine(1, 1)]), instantiation_error).
err(1, duration_unbounded_second_task, cumulatives([task(0, 1, 1, 1, 1), task(0, _, 1, 1, 1)], [machine(1, 1)]),
    instantiation_error).
err(2, machines_not_a_list, cumulatives([], foo), type_error(list, foo)).
err(2, machines_partial, cumulatives([], [machine(1, 1)|_]), instantiation_error).
err(2, machine_unbound, cumulatives([], [_]), instantiation_error).
err(2, machine_not_callable, cumulatives([], [3]), type_error(callable, 3)).
err(2, machine_of_another_shape, cumulatives([], [m(1, 1)]), domain_error(cumulatives_machine, m(1, 1))).
err(2, machine_of_three_arguments, cumulatives([], [machine(1, 1, 1)]), domain_error(cumulatives_machine, machine(1, 1, 1))).
err(2, machine_id_unbound, cumulatives([], [machine(_, 1)]), instantiation_error).
err(2, machine_id_not_integer, cumulatives([], [machine(a, 1)]), type_error(integer, a)).
err(2, capacity_unbound, cumulatives([], [machine(1, _)]), instantiation_error).
err(2, capacity_float, cumulatives([], [machine(1, 1.5)]), type_error(integer, 1.5)).
err(2, capacity_too_large, cumulatives([], [machine(1, 1099511627776)]), representation_error(max_fd_integer)).
err(2, machine_ids_repeated, cumulatives([], [machine(2, 1), machine(2, 3)]), domain_error(cumulatives_machine, machine(2, 3))).
err(3, options_not_a_list, cumulatives([], [], foo), type_error(list, foo)).
err(3, options_partial, cumulatives([], [], [bound(upper)|_]), instantiation_error).
err(3, option_unbound, cumulatives([], [], [_]), instantiation_error).
err(3, option_not_callable, cumulatives([], [], [1]), type_error(callable, 1)).
err(3, unknown_option, cumulatives([], [], [foo]), domain_error(cumulatives_option, foo)).
err(3, bad_bound, cumulatives([], [], [bound(both)]), domain_error(cumulatives_option, bound(both))).
err(3, unbound_bound, cumulatives([], [], [bound(_)]), domain_error(cumulatives_option, bound(_))).
err(3, bad_generalization, cumulatives([], [], [generalization(yes)]), domain_error(cumulatives_option, generalization(yes))).
err(3, unbound_task_intervals, cumulatives([], [], [task_intervals(_)]), domain_error(cumulatives_option, task_intervals(_))).
err(3, bad_prune, cumulatives([], [], [prune(some)]), domain_error(cumulatives_option, prune(some))).
err(3, bad_after_good, cumulatives([], [], [bound(upper), foo]), domain_error(cumulatives_option, foo)).
err(3, option_of_two_arguments, cumulatives([], [], [bound(upper, lower)]), domain_error(cumulatives_option, bound(upper, lower))).
err(3, options_before_tasks, cumulatives([a], [], [foo]), domain_error(cumulatives_option, foo)).

% Each error names the user's goal as called (cumulatives/2 or /3) and
% the argument.
test(front_end_errors) :-
        \+ ( err(ArgNo, Name, Goal, Formal),
             \+ catch(( call(Goal), fail ), error(F, context(G, A)), ( variant(F, Formal), variant(G, Goal), A == ArgNo )),
             write(error_case_differs(Name)), nl ).
