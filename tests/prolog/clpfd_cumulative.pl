% cumulative/1,2 (module clpfd): tasks task(S, D, E, H, Id) with S + D = E
% whose heights add up to at most the limit at every time point, with
% precedences and a bounding box.
%
% Worked cases after posting (a table of the domains, or failure): the
% empty task list, fixed tasks apart and overlapping, starts pushed past
% and before a fixed task, holes punched between two fixed tasks (the
% ends with them), a task higher than the limit forced to duration 0, an
% optional task (duration {0, d}) switched off or kept, S + D = E made
% consistent, durations, heights and the limit cut to 0..sup, the limit
% raised by the compulsory parts and bounding the heights, precedences
% (all three narrowed, repeated until stable, a task before itself), the
% bounding box (bounded by the tasks, bounding them, zero-length tasks in
% it), tasks of length or height 0 taking no part, values at the top of
% the small integers, energies past 2^31; small instances labeled against
% a brute force written here, variables shared between tasks among them;
% global(true) against the plain constraint (also with the packable-length
% tables built); global(true) leaving no overloaded window on random
% instances after random narrowings (a reference check written here);
% global(true) keeping a known schedule of instances cut from a box at
% random; entailment; the active tasks after backtracking (every state
% equals the one a fresh instance reaches by the same steps); the faults
% fixed (energies in 64 bits, a successor flushed right only when the arc
% orders the ends, unknown or ambiguous identifiers in precedences, no
% table sized by the capacity, every changed view settled before the
% write-back, stretches closed at one end only); States of other shapes
% posted directly; the front end's errors.  Random instances
% against brute force are in oracle_cumulative.pl.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').
:- include('shared/fd_test_terms.pl').
:- include('shared/bt_scripts.pl').

% ---- Worked cases: the watched variables after posting, or fails ----

% case(Name, Watched, Goal)
case(empty, [], cumulative([])).
case(empty_with_options, [B, E], cumulative([], [limit(3), bounding_box(B, E), global(true)])).
case(limit_cut_to_nonnegative, [L], (L in -3..5, cumulative([], [limit(L)]))).
case(negative_limit_fails, [], cumulative([], [limit(-1)])).
case(two_fixed_apart, [], cumulative([task(0, 3, 3, 1, 1), task(3, 2, 5, 1, 2)])).
case(two_fixed_overlap, [], cumulative([task(0, 3, 3, 1, 1), task(2, 2, 4, 1, 2)])).
case(two_fixed_overlap_within_limit, [], cumulative([task(0, 3, 3, 1, 1), task(2, 2, 4, 1, 2)], [limit(2)])).
case(pushed_past_a_fixed_task, [S, E], (S in 0..9, E in 0..20, cumulative([task(0, 4, 4, 1, 1), task(S, 2, E, 1, 2)]))).
case(pushed_before_a_fixed_task, [S, E], (S in 2..8, E in 0..20, cumulative([task(5, 4, 9, 1, 1), task(S, 2, E, 1, 2)]))).
case(holes_between_fixed_tasks, [S, E],
     (S in 0..12, E in 0..20, cumulative([task(3, 2, 5, 1, 1), task(8, 2, 10, 1, 2), task(S, 2, E, 1, 3)]))).
case(holes_kept_by_a_variable_duration, [S, D, E],
     (S in 0..12, D in 2..3, E in 0..14,
      cumulative([task(3, 2, 5, 1, 1), task(8, 2, 10, 1, 2), task(S, D, E, 1, 3)]))).
case(higher_than_the_limit_gets_length_0, [S, D, E],
     (S in 0..5, D in 0..5, E in 0..20, cumulative([task(S, D, E, 3, 1)], [limit(2)]))).
case(higher_than_the_limit_and_must_run, [], (S in 0..5, E in 0..20, cumulative([task(S, 1, E, 3, 1)], [limit(2)]))).
case(optional_switched_off, [S, D, E],
     (S in 1..3, D in_set [[0|0], [3|3]], E in 0..10, cumulative([task(0, 5, 5, 1, 1), task(S, D, E, 1, 2)]))).
case(optional_kept_when_it_fits, [S, D, E],
     (S in 1..6, D in_set [[0|0], [3|3]], E in 0..10, cumulative([task(0, 5, 5, 1, 1), task(S, D, E, 1, 2)]))).
case(start_duration_end_consistent, [S, D, E], (S in 0..10, D in 2..4, E in 0..7, cumulative([task(S, D, E, 0, 1)]))).
case(end_from_start_and_duration, [E], (E in -50..50, cumulative([task(3, 4, E, 1, 1)]))).
case(negative_duration_cut, [D, E], (D in -3..2, E in -5..5, cumulative([task(0, D, E, 1, 1)]))).
case(negative_height_cut, [H], (H in -2..1, cumulative([task(0, 2, 2, H, 1)]))).
case(negative_fixed_duration_fails, [], cumulative([task(0, -1, -1, 1, 1)])).
case(limit_raised_by_compulsory_parts, [L],
     (L in 0..10, cumulative([task(0, 4, 4, 3, 1), task(2, 4, 6, 4, 2)], [limit(L)]))).
case(compulsory_parts_over_the_limit, [], (L in 0..6, cumulative([task(0, 4, 4, 3, 1), task(2, 4, 6, 4, 2)], [limit(L)]))).
case(limit_bounds_heights, [H, L], (L in 0..3, H in 0..9, cumulative([task(0, 2, 2, H, 1)], [limit(L)]))).
case(precedence_narrows_all_three, [S1, S2, Dist],
     (S1 in 0..6, S2 in 2..10, Dist in 3..10, E1 in 0..20, E2 in 0..20,
      cumulative([task(S1, 1, E1, 1, 1), task(S2, 1, E2, 1, 2)], [limit(2), precedences([1-2 #= Dist])]))).
case(precedence_repeats_until_stable, [SI, SJ, Dist],
     (SI in_set [[2|2], [9|9]], SJ in 0..9, Dist in 5..6, EI in 0..20, EJ in 0..20,
      cumulative([task(SI, 1, EI, 1, 7), task(SJ, 1, EJ, 1, 3)], [limit(2), precedences([7-3 #= Dist])]))).
case(precedence_of_a_task_with_itself, [Dist], (Dist in -5..5, cumulative([task(3, 1, 4, 1, 1)], [precedences([1-1 #= Dist])]))).
case(precedence_between_identifiers_in_any_order, [S1, S2],
     (S1 in 0..9, S2 in 0..9, E1 in 0..20, E2 in 0..20,
      cumulative([task(S2, 2, E2, 1, 20), task(S1, 2, E1, 1, -4)], [limit(2), precedences([20 - -4 #= 3])]))).
case(bounding_box_from_the_tasks, [B, Box],
     (S1 in 2..5, S2 in 4..8, E1 in 0..20, E2 in 0..20,
      cumulative([task(S1, 2, E1, 1, 1), task(S2, 3, E2, 1, 2)], [limit(2), bounding_box(B, Box)]))).
case(bounding_box_bounds_the_tasks, [S1, E1, S2, E2],
     (S1 in 0..10, S2 in 0..10, E1 in 0..20, E2 in 0..20, B in 3..10, Box in 0..9,
      cumulative([task(S1, 2, E1, 1, 1), task(S2, 2, E2, 0, 2)], [limit(2), bounding_box(B, Box)]))).
case(bounding_box_of_fixed_tasks_with_length_0, [B, Box],
     cumulative([task(1, 0, 1, 1, 1), task(5, 2, 7, 1, 2), task(9, 0, 9, 0, 3)], [bounding_box(B, Box)])).
case(bounding_box_given_twice_the_last_counts, [B1, B2],
     cumulative([task(1, 2, 3, 1, 1)], [bounding_box(B1, _), bounding_box(B2, _)])).
case(bounding_box_too_narrow, [], (B in 3..10, cumulative([task(2, 2, 4, 1, 1)], [bounding_box(B, _)]))).
case(length_or_height_0_takes_no_part, [S, E],
     (S in 0..5, E in 0..10, cumulative([task(3, 0, 3, 5, 1), task(S, 3, E, 0, 2), task(0, 5, 5, 1, 3)]))).
case(top_of_the_small_integers, [S, E],
     (S in 268435430..268435445, E in 0..268435455,
      cumulative([task(268435440, 10, 268435450, 1, 1), task(S, 5, E, 1, 2)]))).
case(capacity_and_energies_beyond_2_31, [S],
     (S in 0..20, E in 0..100,
      cumulative([task(0, 10, 10, 200000000, 1), task(S, 10, E, 100000000, 2)], [limit(268435455), global(true)]))).

expect(cumulative_worked_cases, Name-R,
       ( case(Name, W, G), ( call(G) -> doms(W, R) ; R = fails ) ),
       [empty-[],
        empty_with_options-[inf..sup, inf..sup],
        limit_cut_to_nonnegative-[0..5],
        negative_limit_fails-fails,
        two_fixed_apart-[],
        two_fixed_overlap-fails,
        two_fixed_overlap_within_limit-[],
        pushed_past_a_fixed_task-[4..9, 6..11],
        pushed_before_a_fixed_task-[2..3, 4..5],
        holes_between_fixed_tasks-[(0..1)\/(5..6)\/(10..12), (2..3)\/(7..8)\/(12..14)],
        holes_kept_by_a_variable_duration-[(0..1)\/(5..6)\/(10..12), 2..3, 2..14],
        higher_than_the_limit_gets_length_0-[0..5, 0, 0..5],
        higher_than_the_limit_and_must_run-fails,
        optional_switched_off-[1..3, 0, 1..3],
        optional_kept_when_it_fits-[1..6, {0}\/{3}, 1..9],
        start_duration_end_consistent-[0..5, 2..4, 2..7],
        end_from_start_and_duration-[7],
        negative_duration_cut-[0..2, 0..2],
        negative_height_cut-[0..1],
        negative_fixed_duration_fails-fails,
        limit_raised_by_compulsory_parts-[7..10],
        compulsory_parts_over_the_limit-fails,
        limit_bounds_heights-[0..3, 0..3],
        precedence_narrows_all_three-[5..6, 2..3, 3..4],
        precedence_repeats_until_stable-[9, 3..4, 5..6],
        precedence_of_a_task_with_itself-[0],
        precedence_between_identifiers_in_any_order-[0..6, 3..9],
        bounding_box_from_the_tasks-[2..5, 7..11],
        bounding_box_bounds_the_tasks-[3..7, 5..9, 3..7, 5..9],
        bounding_box_of_fixed_tasks_with_length_0-[1, 9],
        bounding_box_given_twice_the_last_counts-[inf..sup, 1],
        bounding_box_too_narrow-fails,
        length_or_height_0_takes_no_part-[0..5, 3..8],
        top_of_the_small_integers-[268435430..268435435, 268435435..268435440],
        capacity_and_energies_beyond_2_31-[10..20]]).

% ---- Small instances labeled against a brute force ----

% holds(+Tasks, +L): S + D = E for every task, and at every time point the
% heights of the tasks running there add up to at most L (0 =< L).
holds(Tasks, L) :-
        L >= 0,
        \+ ( mem(task(S, D, E, _, _), Tasks), E =\= S + D ),
        \+ ( mem(task(S0, D0, _, _, _), Tasks), D0 > 0,
             load_at(Tasks, S0, Load), Load > L ).

% The load at T (enough to look at the tasks' starts).
load_at(Tasks, T, Load) :- load_at(Tasks, T, 0, Load).
load_at([], _, Load, Load).
load_at([task(S, _, E, H, _)|Ts], T, L0, L) :-
        (   S =< T, T < E -> L1 is L0 + H ; L1 = L0 ),
        load_at(Ts, T, L1, L).

task_vars([], []).
task_vars([task(S, D, E, H, _)|Ts], [S, D, E, H|Vs]) :- task_vars(Ts, Vs).

% small(Name, Domains, Limit): per task the domains of S, D and H (E
% within 0..8), and the limit's domain.
small(three_unit_heights, [[0..4, {2}, {1}], [1..5, 0..2, {1}], [0..3, {1}\/{3}, {1}]], 1).
small(heights_and_limit_two, [[0..3, {2}, {1}], [0..3, {0}\/{3}, 1..2], [0..4, 1..2, {2}]], 2).
small(optional_and_zero_height, [[{0}\/{2}\/{5}, {0}\/{2}, {3}], [0..4, {3}, 0..1], [1..5, {2}, {2}]], 3).
small(variable_limit, [[0..3, {2}, 1..3], [0..3, 1..2, {2}]], 0..4).

% small_tasks(+Domains, -Tasks, -Vs): the tasks on fresh variables with
% the domains, and the vector S, D, E, H per task.
small_tasks([], [], [], _).
small_tasks([[SD, DD, HD]|Ds], [task(S, D, E, H, K)|Ts], [S, D, E, H|Vs], K) :-
        S in SD, D in DD, E in 0..8, H in HD,
        K1 is K + 1,
        small_tasks(Ds, Ts, Vs, K1).

% The brute force: S, D, H and L labeled, E computed.
small_brute(Tasks, L) :-
        small_label(Tasks),
        label_all([L]),
        holds(Tasks, L).

small_label([]).
small_label([task(S, D, E, H, _)|Ts]) :-
        label_all([S, D, H]), E0 is S + D, E = E0,
        small_label(Ts).

% Labeling in four orders finds exactly the brute-force solutions.
test(small_instances_against_brute_force) :-
        \+ ( small(Name, Doms, LDom),
             findall(Vs, ( small_tasks(Doms, Tasks, Vs0, 1), append_(Vs0, [L], Vs), L in LDom,
                           small_brute(Tasks, L) ), Expected0),
             msort(Expected0, Expected),
             mem(Lab, [[leftmost, up], [ff, down], [ffc, up], [leftmost, down]]),
             findall(Vs, ( small_tasks(Doms, Tasks, Vs0, 1), append_(Vs0, [L], Vs), L in LDom,
                           cumulative(Tasks, [limit(L)]), labeling(Lab, Vs) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             write(small_instance_differs(Name, Lab, Found, Expected)), nl ).

label_all([]).
label_all([V|Vs]) :- ( integer(V) -> true ; fd_min(V, L), fd_max(V, H), count_up(L, H, V) ), label_all(Vs).

% A variable shared by two tasks (a task starting where another ends, a
% start that is also a height): the constraint is rescheduled by its own
% prunings; labeling finds exactly the solutions.
test(shared_variables) :-
        \+ ( mem(Lab, [[leftmost, up], [ff, down]]),
             Vs = [A, B, C, D],
             Tasks = [task(A, 2, B, 1, 1), task(B, D, C, A, 2), task(0, 1, 1, 1, 3)],
             findall(Vs, ( domain([A, B, C], 0, 6), D in 0..3, label_all(Vs), holds(Tasks, 2) ), Expected0),
             msort(Expected0, Expected),
             findall(Vs, ( domain([A, B, C], 0, 6), D in 0..3,
                           cumulative(Tasks, [limit(2)]), labeling(Lab, Vs) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             write(shared_variables_differ(Lab, Found, Expected)), nl ).

% Precedences and a bounding box, labeled against the brute force.
test(precedences_and_box_against_brute_force) :-
        Vs = [S1, S2, S3, D3, Dist, B, Box],
        Tasks = [task(S1, 2, E1, 1, 1), task(S2, 1, E2, 2, 2), task(S3, D3, E3, 1, 3)],
        Setup = ( domain([S1, S2, S3], 0, 5), D3 in 0..2, Dist in -2..4, domain([B, Box], 0, 9),
                  domain([E1, E2, E3], 0, 9) ),
        findall(Vs, ( Setup, label_all([S1, S2, S3, D3]), E1 is S1 + 2, E2 is S2 + 1, E3 is S3 + D3,
                      holds(Tasks, 2), Dist is S2 - S3, B is min(S1, min(S2, S3)),
                      Box is max(E1, max(E2, E3)) ), Expected0),
        msort(Expected0, Expected),
        Expected \== [],
        \+ ( mem(Lab, [[leftmost, up], [ff, down], [leftmost, down]]),
             findall(Vs, ( Setup,
                           cumulative(Tasks, [limit(2), precedences([2-3 #= Dist]), bounding_box(B, Box)]),
                           labeling(Lab, Vs) ), Found0),
             msort(Found0, Found),
             Found \== Expected,
             write(precedences_and_box_differ(Lab, Found, Expected)), nl ).

% ---- global(true) changes no solution ----

opt_trace(Opts, Trace) :-
        Vs = [A, B, C, D, L], A in 0..6, B in 0..6, C in 0..7, D in 0..3, L in 1..2,
        domain([EA, EB, EC], 0, 12),
        cumulative([task(A, 3, EA, 1, 1), task(B, 2, EB, 1, 2), task(C, D, EC, 1, 3), task(7, 1, 8, 1, 4)],
                   [limit(L)|Opts]),
        doms(Vs, T0),
        A = 0, doms(Vs, T1),
        D #>= 1, doms(Vs, T2),
        L = 1, doms(Vs, T3),
        B = 3, doms(Vs, T4),
        Trace = [T0, T1, T2, T3, T4].

test(global_option_keeps_the_solutions) :-
        opt_trace([], Plain),
        \+ ( mem(Opts, [[global(true)], [global(false)], [global(true), global(false)]]),
             opt_trace(Opts, Other),
             \+ sound_against(Other, Plain),
             write(option_case_differs(Opts, Other, Plain)), nl ),
        findall(Vs, ( Vs = [A, B, C, D], A in 0..6, B in 0..6, C in 0..7, D in 0..3,
                      domain([EA, EB, EC], 0, 12),
                      cumulative([task(A, 3, EA, 1, 1), task(B, 2, EB, 1, 2), task(C, D, EC, 1, 3)], [global(true)]),
                      labeling([], Vs) ), G),
        findall(Vs, ( Vs = [A, B, C, D], A in 0..6, B in 0..6, C in 0..7, D in 0..3,
                      domain([EA, EB, EC], 0, 12),
                      cumulative([task(A, 3, EA, 1, 1), task(B, 2, EB, 1, 2), task(C, D, EC, 1, 3)]),
                      labeling([], Vs) ), P),
        G == P.

% With global(true) the run at posting builds the packable-length tables
% when every task has a fixed duration and height and the capacity is at
% most 1024 (here 3 and 1024; a duration not yet fixed builds none).
% Labeling finds the same solutions as without the option, and
% backtracking over the posting frees the tables.
pack_solutions(Opts, L, D3, Sols) :-
        findall(Vs, ( Vs = [A, B, C], domain(Vs, 0, 5), domain([EA, EB, EC], 0, 9), D3 in 1..2,
                      cumulative([task(A, 2, EA, 2, 1), task(B, 3, EB, 1, 2), task(C, D3, EC, 2, 3),
                                  task(4, 1, 5, 1, 4)], [limit(L)|Opts]),
                      labeling([], [D3|Vs]) ), Sols).

test(packable_tables_keep_the_solutions) :-
        \+ ( mem(L-D3, [3-2, 3-_, 4-1, 1024-2]),
             \+ \+ ( pack_solutions([global(true)], L, D3, G),
                     pack_solutions([], L, D3, P),
                     G \== P,
                     write(packable_tables_change_solutions(L, D3, G, P)), nl ) ).

% global(true) may prune more, never less: every step's domains lie
% within the plain constraint's.
sound_against([], []).
sound_against([T|Ts], [P|Ps]) :- within_doms(T, P), sound_against(Ts, Ps).

within_doms([], []).
within_doms([X|Xs], [Y|Ys]) :-
        range_to_fdset(X, SX), range_to_fdset(Y, SY), fdset_subset(SX, SY),
        within_doms(Xs, Ys).

% ---- Strength with global(true): no overloaded window is left ----

% On random instances posted with global(true), then narrowed a few times
% at random, every state the constraint accepts leaves no overloaded
% window: for every earliest start A and latest end B of required tasks
% (least duration and least height above 0), the energy those tasks must
% spend inside [A, B) is at most max(L) x (B - A).  The check below is
% the plain definition; lct is the latest end of a run of the least
% duration, min(max S + min D, max E) (max E itself when the duration is
% fixed).

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, N, V, S) :- next(S0, S), V is (S >> 8) mod N.

lo(X, V) :- ( integer(X) -> V = X ; fd_min(X, V) ).
hi(X, V) :- ( integer(X) -> V = X ; fd_max(X, V) ).

% overloaded(+Tasks, +L, -Window): Window = w(A, B, Energy, Area), a
% window of required tasks whose least energy exceeds its area.
overloaded(Tasks, L, w(A, B, Energy, Area)) :-
        required(Tasks, Rs),
        hi(L, Cap),
        mem(r(A, _, _, _), Rs),
        mem(r(_, B, _, _), Rs),
        B > A,
        least_energy(Rs, A, B, 0, Energy),
        Area is Cap * (B - A),
        Energy > Area.

% required(+Tasks, -Rs): r(Est, Lct, Dur, Height) per required task.
required([], []).
required([task(S, D, E, H, _)|Ts], Rs) :-
        lo(D, Dur), lo(H, Height),
        (   Dur > 0, Height > 0 ->
            lo(S, Est), hi(S, SMax), hi(E, EMax), Lct is min(SMax + Dur, EMax),
            Rs = [r(Est, Lct, Dur, Height)|Rs1]
        ;   Rs = Rs1
        ),
        required(Ts, Rs1).

% The least overlap of a task with [A, B): pushed left (it ends at
% Est + Dur at the earliest) or right (it starts at Lct - Dur at the
% latest), never more than its duration or the window, times its height.
least_energy([], _, _, En, En).
least_energy([r(Est, Lct, Dur, H)|Rs], A, B, En0, En) :-
        O is max(0, min(min(Est + Dur - A, B - (Lct - Dur)), min(Dur, B - A))),
        En1 is En0 + O * H,
        least_energy(Rs, A, B, En1, En).

% strength_instance(+Seed, -Tasks, -L): 3 to 6 tasks, their sizes
% mostly fixed (a duration else an interval from 1, from 0, or {0, d}; a
% height else an interval from 1).  All but up to one form the core: the
% capacity lets them run about two at a time in a window from 0 of about
% twice their longest duration, and the window is as long as their
% largest energy over the capacity (one unit short, or up to one to
% spare); their starts (most with a hole) keep them in it, now and then a
% unit in from either end.  The other task starts anywhere in a wider
% span, which hides the core's window from the reasoning on the whole
% horizon.  The limit that capacity, or an interval of two values up to
% it.
strength_instance(Seed, Tasks, L) :-
        S0 is Seed * 7919 + 17,
        pick(S0, 4, N0, S1), N is N0 + 3,
        pick(S1, 6, C0, S2), C1 is C0 + 1, nth(C1, [1, 2, 2, 3, 3, 4], HC),
        pick(S2, 5, LK, S3),
        pick(S3, 2, Out0, S4), Out is min(Out0, N - 3), NC is N - Out,
        strength_sizes(NC, HC, S4, Core, S5),
        strength_sizes(Out, HC, S5, Others, S6),
        strength_area(Core, 0, Area),
        max_duration(Core, 1, DMax),
        pick(S6, 2, W0, S7), Width is 2 * DMax + W0,
        Cap is max(HC, (Area + Width - 1) // Width),
        (   LK =:= 0, Cap > 1 -> Cap1 is Cap - 1, L in Cap1..Cap ; L = Cap ),
        pick(S7, 3, Spare, S8), W is max(DMax, (Area + Cap - 1) // Cap + Spare - 1),
        strength_tasks(Core, core(W), 1, S8, Tasks, Tasks1, S9),
        Id is NC + 1,
        strength_tasks(Others, outside(W), Id, S9, Tasks1, [], _).

% sz(DomD, DMin, DMax, DomH, HMax) per task.
strength_sizes(0, _, S, [], S) :- !.
strength_sizes(N, Cap, S0, [sz(DD, DMin, DMax, HD, HMax)|Zs], S) :-
        pick(S0, 10, DK, S1), pick(S1, 3, D0, S2), D is D0 + 1,
        pick(S2, 10, HK, S3), pick(S3, Cap, H0, S4),
        (   HK < 7 -> H is H0 // 2 + 1 ; H is H0 + 1 ),
        (   DK < 6 -> DD = D, DMin = D, DMax = D
        ;   DK < 8 -> D1 is D + 1, DMin = 1, DMax = D1, DD = 1..D1
        ;   DK < 9 -> DD = {0}\/{D}, DMin = 0, DMax = D
        ;   D2 is min(D, 2), DMin = 0, DMax = D2, DD = 0..D2
        ),
        (   HK mod 5 < 4 -> HD = H, HMax = H ; HD = 1..H, HMax = H ),
        N1 is N - 1,
        strength_sizes(N1, Cap, S4, Zs, S).

strength_area([], A, A).
strength_area([sz(_, DMin, DMax, _, HMax)|Zs], A0, A) :-
        (   DMin > 0 -> A1 is A0 + DMax * HMax ; A1 = A0 ),
        strength_area(Zs, A1, A).

max_duration([], M, M).
max_duration([sz(_, _, D, _, _)|Zs], M0, M) :- M1 is max(M0, D), max_duration(Zs, M1, M).

% strength_tasks(+Sizes, +Where, +Id, +S0, -Tasks, ?Tail, -S)
strength_tasks([], _, _, S, Ts, Ts, S).
strength_tasks([sz(DD, DMin, DMax, HD, _)|Zs], Where, Id, S0, [task(St, D, E, H, Id)|Ts], Tail, S) :-
        pick(S0, 4, In, S1), pick(S1, 4, HoleK, S2), pick(S2, 8, HoleAt, S3),
        (   Where = core(W) ->
            First is In // 3, Last is max(First, W - DMax - In mod 2)
        ;   Where = outside(W), First is -1 - In, Last is W + 2 + In
        ),
        St in First..Last,
        (   HoleK > 0, Last - First >= 2 -> Hole is First + 1 + HoleAt mod (Last - First - 1), St #\= Hole
        ;   true
        ),
        D in DD, H in HD,
        ELo is First + DMin, EHi is Last + DMax, E in ELo..EHi,
        Id1 is Id + 1,
        strength_tasks(Zs, Where, Id1, S3, Ts, Tail, S).

% A narrowing of a start, or of a duration not fixed: its least value
% raised, or its greatest lowered, to the next of its values (shrinking
% the window), X #>= V, X #=< V, X #\= V or X = V with V one of its
% values.
strength_step(S0, Tasks, Step, S) :-
        length(Tasks, N),
        pick(S0, N, J0, S1), J is J0 + 1, nth(J, Tasks, task(St, D, _, _, _)),
        pick(S1, 7, How, S2), pick(S2, 1000, R, S),
        (   How =:= 6 -> ( var(D) -> X = D ; X = St ), K = 5 ; X = St, K = How ),
        (   integer(X) -> Step = true
        ;   fd_set(X, Set), fdset_to_list(Set, Vs), length(Vs, NV),
            (   K =:= 0 -> nth(2, Vs, V)
            ;   K =:= 1 -> I is NV - 1, nth(I, Vs, V)
            ;   I is R mod NV + 1, nth(I, Vs, V)
            ),
            strength_goal(K, X, V, Step)
        ).

strength_goal(0, X, V, X #>= V).
strength_goal(1, X, V, X #=< V).
strength_goal(2, X, V, X #>= V).
strength_goal(3, X, V, X #=< V).
strength_goal(4, X, V, X #\= V).
strength_goal(5, X, V, X = V).

% strength_ok(+Seed): posting, then each of up to four narrowings, either
% fails or leaves no overloaded window.
strength_ok(Seed) :-
        \+ \+ ( strength_instance(Seed, Tasks, L),
                (   cumulative(Tasks, [limit(L), global(true)]) ->
                    no_overload(Seed, posting, Tasks, L),
                    S0 is Seed * 31 + 7, pick(S0, 3, K0, S1), K is K0 + 2,
                    strength_steps(K, Seed, S1, Tasks, L)
                ;   true
                ) ).

strength_steps(0, _, _, _, _) :- !.
strength_steps(K, Seed, S0, Tasks, L) :-
        strength_step(S0, Tasks, Step, S1),
        (   call(Step) ->
            no_overload(Seed, Step, Tasks, L),
            K1 is K - 1,
            strength_steps(K1, Seed, S1, Tasks, L)
        ;   true
        ).

no_overload(Seed, Where, Tasks, L) :-
        (   overloaded(Tasks, L, W) ->
            task_doms(Tasks, Ds), dom(L, LD),
            write(overloaded_window(Seed, Where, W, limit(LD), Ds)), nl,
            fail
        ;   true
        ).

task_doms([], []).
task_doms([task(S, D, E, H, Id)|Ts], [task(SD, DD, ED, HD, Id)|Ds]) :-
        dom(S, SD), dom(D, DD), dom(E, ED), dom(H, HD),
        task_doms(Ts, Ds).

test(global_leaves_no_overloaded_window) :-
        \+ ( count_up(1, 1000, Seed), \+ strength_ok(Seed) ).

% The reference check itself: [0, 4) must hold 2 + 2 + 1 units at
% capacity 1 (three tasks within it), and holds 4 once one is optional.
test(overload_reference) :-
        A in 0..2, B in 0..2, C in 0..3, D in 0..1, domain([EA, EB, EC], 0, 9),
        overloaded([task(A, 2, EA, 1, 1), task(B, 2, EB, 1, 2), task(C, 1, EC, 1, 3)], 1, w(0, 4, 5, 4)),
        \+ overloaded([task(A, 2, EA, 1, 1), task(B, 2, EB, 1, 2), task(C, D, EC, 1, 3)], 1, _).

% ---- Instances made from a schedule ----

% A box of width W (5 to 34) and height L (the limit, 2 to 31) cut at
% random into up to N (3 to 14) rectangles, each cut across a rectangle
% picked at random; one time in four one of them is left out (a slack;
% else none, which the reasoning on free area fills in many ways).  Each
% rectangle is a task of its width and height, started where it lies in
% the box (the known schedule) or, seven times in ten, free over the whole
% width.  global(true) must keep the schedule: posting, then fixing the
% starts to it one by one in a random order, never fails nor takes a
% start of the schedule away.  (The fault of the stretches closed at one
% end failed about one instance in a hundred here.)
box_instance(Seed, L, Tasks, Ss, Sched, Order) :-
        S0 is Seed * 7907 + 3,
        pick(S0, 30, L0, S1), L is L0 + 2,
        pick(S1, 30, W0, S2), W is W0 + 5,
        pick(S2, 12, N0, S3), N is N0 + 3,
        cut_box(N, [r(0, W, 0, L)], Rs0, S3, S4),
        pick(S4, 4, Drop, S5), length(Rs0, NR),
        (   Drop =:= 0, NR > 3 -> pick(S5, NR, J0, S6), J is J0 + 1, drop_nth(J, Rs0, Rs) ; Rs = Rs0, S6 = S5 ),
        box_tasks(Rs, W, 1, S6, Tasks, Ss, Sched, S7),
        length(Rs, M), numlist_(1, M, Is),
        shuffle(Is, S7, Order).

cut_box(1, Rs, Rs, S, S) :- !.
cut_box(K, Rs0, Rs, S0, S) :-
        length(Rs0, N), pick(S0, N, I0, S1), I is I0 + 1, nth(I, Rs0, r(X, W, Y, H)),
        pick(S1, 2, Dir, S2), pick(S2, 1000, C0, S3),
        (   Dir =:= 0, W >= 2 -> C is C0 mod (W - 1) + 1, X2 is X + C, W2 is W - C,
            New = [r(X, C, Y, H), r(X2, W2, Y, H)]
        ;   H >= 2 -> C is C0 mod (H - 1) + 1, Y2 is Y + C, H2 is H - C,
            New = [r(X, W, Y, C), r(X, W, Y2, H2)]
        ;   New = [r(X, W, Y, H)]
        ),
        drop_nth(I, Rs0, Rest), append_(New, Rest, Rs1),
        K1 is K - 1,
        cut_box(K1, Rs1, Rs, S3, S).

drop_nth(1, [_|Xs], Xs) :- !.
drop_nth(N, [X|Xs], [X|Ys]) :- N1 is N - 1, drop_nth(N1, Xs, Ys).

box_tasks([], _, _, S, [], [], [], S).
box_tasks([r(X, D, _, H)|Rs], W, K, S0, [task(St, D, E, H, K)|Ts], [St|Ss], [X|Xs], S) :-
        pick(S0, 10, Free, S1),
        (   Free < 3 -> St = X ; Hi is W - D, St in 0..Hi ),
        E #= St + D, K1 is K + 1,
        box_tasks(Rs, W, K1, S1, Ts, Ss, Xs, S).

numlist_(L, H, []) :- L > H, !.
numlist_(L, H, [L|Xs]) :- L1 is L + 1, numlist_(L1, H, Xs).

shuffle([], _, []) :- !.
shuffle(Xs, S0, [X|Ys]) :-
        length(Xs, N), pick(S0, N, I0, S1), I is I0 + 1, nth(I, Xs, X), drop_nth(I, Xs, Rest),
        shuffle(Rest, S1, Ys).

box_ok(Seed) :-
        \+ \+ ( box_instance(Seed, L, Tasks, Ss, Sched, Order),
                (   cumulative(Tasks, [limit(L), global(true)]) -> true
                ;   write(box_fails(Seed)), nl, fail
                ),
                box_steps([0|Order], Ss, Sched, Seed) ).

box_steps([], _, _, _).
box_steps([I|Is], Ss, Sched, Seed) :-
        (   I =:= 0 -> true
        ;   nth(I, Ss, S), nth(I, Sched, V),
            (   S = V -> true ; write(box_fails_fixing(Seed, I)), nl, fail )
        ),
        (   \+ ( nth(J, Ss, SJ), nth(J, Sched, VJ), \+ has_value(SJ, VJ) ) -> true
        ;   write(box_schedule_pruned(Seed, I)), nl, fail
        ),
        box_steps(Is, Ss, Sched, Seed).

test(global_keeps_a_known_schedule) :-
        \+ ( count_up(1, 500, Seed), \+ box_ok(Seed) ).

% ---- Entailment ----

% Entailed once every task and the limit are fixed, at posting or later;
% not before (a limit still open keeps the constraint).
% Narrowing the bounding box after posting wakes the constraint: the tasks'
% starts and ends follow the box at once, and the box follows the tasks.
test(bounding_box_narrowed_later_wakes) :-
        S1 in 0..10, S2 in 0..10, E1 in 0..20, E2 in 0..20,
        cumulative([task(S1, 2, E1, 1, 1), task(S2, 2, E2, 1, 2)], [limit(2), bounding_box(B, Box)]),
        B #>= 3,
        fd_min(S1, 3), fd_min(S2, 3),
        Box #=< 9,
        fd_max(E1, 9), fd_max(E2, 9), fd_max(S1, 7).

test(entailment) :-
        fd_statistics(entailments, _),
        cumulative([task(0, 2, 2, 1, 1), task(2, 3, 5, 1, 2)]),
        fd_statistics(entailments, 1),
        A in 0..10, B in 0..10, EA in 0..20, EB in 0..20,
        cumulative([task(A, 2, EA, 1, 1), task(B, 3, EB, 1, 2)]),
        fd_statistics(entailments, 0),
        A = 0,
        fd_statistics(entailments, 0),
        B = 5,
        fd_statistics(entailments, 1),
        L in 1..3,
        cumulative([task(0, 2, 2, 1, 1)], [limit(L)]),
        fd_statistics(entailments, 0),
        L = 2,
        fd_statistics(entailments, 1),
        cumulative([]),
        fd_statistics(entailments, 1).

% ---- Backtracking ----

% The scripts of shared/bt_scripts.pl: steps I-V fix the I-th variable
% of bt_instance/1 to V.
bt_instance(Vs) :-
        Vs = [S1, S2, S3, S4, D4, L],
        domain([S1, S2, S3, S4], 0, 6), D4 in 0..3, L in 1..2,
        domain([E1, E2, E3, E4], 0, 10),
        cumulative([task(S1, 2, E1, 1, 1), task(S2, 2, E2, 1, 2), task(S3, 2, E3, 1, 3), task(S4, D4, E4, 1, 4)],
                   [limit(L), precedences([2-1 #= Dist])]),
        Dist in 0..5.

bt_script(all_fixed_then_overlap, [6-2, 1-0, 2-3, 3-1, 4-5, 5-1], [6-1, 3-3, 1-3]).
bt_script(some_fixed_then_others, [1-0, 3-4], [6-1, 2-4, 3-4]).
bt_script(optional_dropped_then_needed, [5-0, 1-6], [4-3, 5-3, 1-5]).
bt_script(nested_branches, [1-0, 3-2], [6-2, 2-5, nested([3-6, 1-2], [1-1])]).
bt_script(limit_lowered_after_retirement, [1-0, 2-2, 3-4, 6-2], [1-0, 2-2, 3-4, 4-6, 5-0, 6-1]).

test(backtracking_restores_the_active_tasks) :-
        bt_restores(bt_instance).

% The same branches taken under labeling: all solutions, each once, and
% exactly the brute force's.
test(labeling_through_retirements) :-
        findall(Vs, ( bt_instance(Vs), labeling([ff], Vs) ), Found0),
        length(Found0, N),
        msort(Found0, Found),
        length(Found, N),
        findall([S1, S2, S3, S4, D4, L],
                ( domain([S1, S2, S3, S4], 0, 6), D4 in 0..3, L in 1..2,
                  label_all([S1, S2, S3, S4, D4, L]),
                  Dist is S2 - S1, Dist >= 0, Dist =< 5,
                  E1 is S1 + 2, E2 is S2 + 2, E3 is S3 + 2, E4 is S4 + D4,
                  holds([task(S1, 2, E1, 1, 1), task(S2, 2, E2, 1, 2), task(S3, 2, E3, 1, 3),
                         task(S4, D4, E4, 1, 4)], L) ), Expected0),
        msort(Expected0, Expected),
        Found == Expected.

% ---- The faults fixed ----

% Energies are 64-bit: a horizon of 50000 times a capacity of 50000 is
% 2.5e9, past 2^31; a feasible problem there must not fail, nor one
% whose tasks fill it exactly.
test(energies_past_2_31) :-
        S in 0..49999, E in 0..50000,
        cumulative([task(S, 1, E, 1, 1), task(0, 1, 1, 1, 2), task(49999, 1, 50000, 1, 3)], [limit(50000)]),
        fd_dom(S, 0..49999),
        T in 0..25000, U in 0..50000,
        cumulative([task(0, 25000, 25000, 50000, 1), task(T, 25000, U, 50000, 2)], [limit(50000)]),
        T == 25000, U == 50000.

% A precedence orders the starts only: j may start with i and end before
% it, so i's latest start 25 stays (i and j at 25, k at 29, capacity 2).
test(successor_not_flushed_past_its_start) :-
        Si in 0..25, Sj in 0..29, Ei in 0..30, Ej in 0..30, Dist in 0..sup,
        cumulative([task(Si, 5, Ei, 1, 1), task(Sj, 1, Ej, 1, 2), task(29, 1, 30, 1, 3)],
                   [limit(2), precedences([2-1 #= Dist])]),
        fd_max(Si, 25),
        Si = 25, Sj = 25, Dist == 0.

% An identifier in a precedence must name exactly one task: none, or two,
% is a domain error at posting (no out-of-range read, no silent choice).
test(precedence_identifiers_checked) :-
        G1 = cumulative([task(0, 1, 1, 1, 1), task(1, 1, 2, 1, 2)], [precedences([1-3 #= _])]),
        catch(G1, error(domain_error(cumulative_option, precedences([1-3 #= _])), context(C1, 2)), true),
        variant(C1, G1),
        G2 = cumulative([task(0, 1, 1, 1, 1), task(1, 1, 2, 1, 1)], [precedences([1-2 #= _])]),
        catch(G2, error(domain_error(cumulative_option, _), _), true),
        G3 = cumulative([task(0, 1, 1, 1, 7), task(1, 1, 2, 1, 7), task(4, 1, 5, 1, 2)], [precedences([2-2 #= _])]),
        \+ \+ call(G3).

% No table grows with the capacity: a capacity near 2^28 with global(true)
% and fixed sizes posts and labels at once.
test(capacity_near_2_28_with_global) :-
        Ss = [A, B, C], domain(Ss, 0, 30), domain([EA, EB, EC], 0, 40),
        cumulative([task(A, 10, EA, 134217727, 1), task(B, 10, EB, 134217729, 2), task(C, 5, EC, 268435455, 3)],
                   [limit(268435455), global(true)]),
        labeling([], Ss),
        Ss == [0, 10, 20].

% Holes punched in the starts and ends of several tasks, bounds moved in
% others, in one run: every changed view is settled before the first
% write-back (this file also runs under the collector's torture mode).
% Four tasks, so the clique's unary filtering takes its closed forms; one
% form prunes a task whose start set the renormalisation then leaves to be
% rebuilt, and a later form that prunes nothing gives its scratch memory
% back: the rebuilt set must not be part of it (it was, and the run then
% read a set that had been overwritten: a crash, or a failure with
% schedules left).
test(closed_forms_keep_the_sets_they_read) :-
        Vs = [S1, S2, S3, S4, S5],
        S1 in {2}\/(4..6)\/(8..9), S2 in {2}\/{7}, S3 in 3..4, S4 in 8..10, S5 in 4..6,
        E1 in (3..4)\/(6..7)\/(9..10), E2 in {4}\/{9}, E3 in 7..8, E4 in 9..11, E5 in 8..10,
        All = [task(S1, 1, E1, 1, 1), task(S2, 2, E2, 2, 2), task(S3, 4, E3, 1, 3), task(S4, 1, E4, 2, 4),
               task(S5, 4, E5, 1, 5)],
        \+ \+ ( cumulative(All, [limit(2)]),
                 findall(Vs, labeling([], Vs), Sols), length(Sols, 10),
                 mem([5, 2, 4, 10, 6], Sols) ),
        \+ \+ ( cumulative([task(S1, 1, E1, 1, 1), task(S2, 2, E2, 2, 2), task(S4, 1, E4, 2, 4),
                             task(S5, 4, E5, 1, 5)], [limit(2)]),
                 labeling([], [S1, S2, S4, S5]) ).

test(holes_and_bounds_written_back_together) :-
        Ss = [S1, S2, S4, S5, S6], domain(Ss, 0, 14),
        Es = [E1, E2, E4, E5, E6], domain(Es, 0, 16),
        cumulative([task(3, 2, 5, 1, 1), task(8, 2, 10, 1, 2), task(S1, 2, E1, 1, 3), task(S2, 2, E2, 1, 4),
                    task(S4, 1, E4, 1, 6), task(S5, 3, E5, 0, 7), task(S6, 2, E6, 1, 8)]),
        garbage_collect,
        S4 = 12, S6 = 0,
        garbage_collect,
        \+ ( mem(S-E, [S1-E1, S2-E2]),
             \+ ( fd_set(S, SetS), fdset_to_list(SetS, [5, 6, 10, 13, 14]),
                  fd_set(E, SetE), fdset_to_list(SetE, [7, 8, 12, 15, 16]) ) ),
        E4 == 13, fd_dom(S5, 0..13),
        labeling([], Ss).

% A stretch of the profile that no task can cross at one end (the first
% and the last step, which end at the horizon's ends, or a step that no
% task longer than 1 can straddle at one end) is closed there only: a
% task may run on past its other end.  The packable lengths read for such
% stretches were those of strips closed at both ends (every task inside),
% too short a bound: global(true) failed the first two instances below at
% posting, and took one of the two solutions of the last two away.
% end_stretch(Name, Limit, Tasks), t(Starts, Duration, Height) per task;
% each instance also mirrored.  Labeling with the option finds the
% solutions of the plain constraint.
end_stretch(first_step_fails, 4, [t(0, 7, 2), t(7, 1, 1), t(0..4, 4, 2), t(0..4, 4, 2)]).
end_stretch(last_step_fails, 4, [t(1, 7, 2), t(0, 1, 1), t(0..4, 4, 2), t(0..4, 4, 2)]).
end_stretch(first_step_prunes, 6, [t(1, 3, 1), t(0..2, 2, 2), t(0..2, 2, 3), t(0..2, 2, 5)]).
end_stretch(last_step_prunes, 6, [t(0, 3, 1), t(0..2, 2, 2), t(0..2, 2, 3), t(0..2, 2, 5)]).

end_stretch_tasks([], [], [], _).
end_stretch_tasks([t(Dom, D, H)|Ts], [task(S, D, E, H, K)|Cs], [S|Ss], K) :-
        S in Dom, E #= S + D, K1 is K + 1,
        end_stretch_tasks(Ts, Cs, Ss, K1).

end_stretch_solutions(Name, Opts, Sols) :-
        end_stretch(Name, L, Ts),
        findall(Ss, ( end_stretch_tasks(Ts, Cs, Ss, 1), cumulative(Cs, [limit(L)|Opts]), labeling([], Ss) ), Sols).

test(stretches_at_the_ends_keep_the_solutions) :-
        \+ ( end_stretch(Name, _, _),
             end_stretch_solutions(Name, [], Plain),
             end_stretch_solutions(Name, [global(true)], Global),
             ( Plain == [] ; Global \== Plain ),
             write(end_stretch_differs(Name, Global, Plain)), nl ).

% The same fault on a classic: the 21 squares of the perfect squared
% square of side 112 but the smallest, as tasks under a limit of 112 (a
% slack of 4); twelve of them fixed where the square has them, the other
% eight (sides 19 down to 6) free over the whole width.  Posting failed;
% it must keep the square's starts of the eight, and fixing them there
% must succeed.  (The last step, [88, 112) at a free height of 19, is
% filled by the square of side 19 and by two squares that run into it
% from the left.)
test(squared_square_less_one) :-
        Fixed = [task(0, 50, 50, 50, 1), task(70, 42, 112, 42, 2), task(33, 37, 70, 37, 3),
                 task(50, 35, 85, 35, 4), task(0, 33, 33, 33, 5), task(85, 27, 112, 27, 6),
                 task(29, 25, 54, 25, 7), task(88, 24, 112, 24, 8), task(54, 16, 70, 16, 9),
                 task(50, 15, 65, 15, 10), task(29, 4, 33, 4, 11), task(0, 29, 29, 29, 12)],
        Sides = [19, 18, 17, 11, 9, 8, 7, 6],
        Square = [93, 70, 65, 82, 54, 85, 63, 82],
        squares(Sides, 13, Ss, Free),
        append_(Fixed, Free, All),
        cumulative(All, [limit(112), global(true)]),
        \+ ( nth(I, Ss, S), nth(I, Square, V), \+ has_value(S, V) ),
        Ss = Square.

squares([], _, [], []).
squares([D|Ds], K, [S|Ss], [task(S, D, E, D, K)|Ts]) :-
        M is 112 - D, S in 0..M, E #= S + D, K1 is K + 1,
        squares(Ds, K1, Ss, Ts).

has_value(X, V) :- ( integer(X) -> X =:= V ; fd_set(X, Set), fdset_member(V, Set) ).

% ---- States of other shapes ----

% States posted directly through fd_global/3 that the front end does not
% make fail (nothing of them is read before it is checked); the State the
% front end makes is taken.
test(states_of_other_shapes_fail) :-
        X in 0..5, clpfd:'$fd_arg_attribute'(X, 0, XA),
        clpfd:'$fd_arg_attribute'(2, 0, TA), clpfd:'$fd_arg_attribute'(1, 0, OA),
        E in 0..9, clpfd:'$fd_arg_attribute'(E, 0, EA),
        T = task(X-XA, 2-TA, E-EA, 1-OA, 0),
        B in 0..9, clpfd:'$fd_arg_attribute'(B, 0, BA),
        \+ ( mem(S, [f(1, [T], [], 1-OA, B-BA, B-BA, 0, 1, 0, _),
                     f(2, [T], [], 1-OA, B-BA, B-BA, 0, 2, 0, _, 0),
                     f(1, [T|_], [], 1-OA, B-BA, B-BA, 0, 1, 0, _, 0),
                     f(1, [task(X-XA, 2-TA, E-EA, 1-OA)], [], 1-OA, B-BA, B-BA, 0, 1, 0, _, 0),
                     f(1, [task(X, 2-TA, E-EA, 1-OA, 0)], [], 1-OA, B-BA, B-BA, 0, 1, 0, _, 0),
                     f(1, [task(X-XA, 2-TA, E-EA, 1-OA, a)], [], 1-OA, B-BA, B-BA, 0, 1, 0, _, 0),
                     f(1, [T], [f(0, 1, B-BA)], 1-OA, B-BA, B-BA, 0, 1, 0, _, 0),
                     f(1, [T], [f(-1, 0, B-BA)], 1-OA, B-BA, B-BA, 0, 1, 0, _, 0),
                     f(1, [T], [f(0, 0, B)], 1-OA, B-BA, B-BA, 0, 1, 0, _, 0),
                     f(1, [T], [f(0, 0, B-BA)|x], 1-OA, B-BA, B-BA, 0, 1, 0, _, 0),
                     f(1, [T], [], 1, B-BA, B-BA, 0, 1, 0, _, 0),
                     f(1, [T], [], 1-OA, B-BA, B-BA, a, 1, 0, _, 0),
                     f(1, [T], [], 1-OA, B-BA, B-BA, 0, 2, 0, _, 0),
                     f(1, [T], [], 1-OA, B-BA, B-BA, 0, -1, 0, _, 0),
                     f(1, [T], [], 1-OA, B-BA, B-BA, 0, 1, x, _, 0)]),
             catch(fd_global(cumulative([], []), S, []), _, fail),
             write(state_accepted(S)), nl ),
        fd_dom(X, 0..5),
        clpfd:'$fd_arg_attribute'(0, 0, ZA), clpfd:'$fd_arg_attribute'(3, 0, DA),
        U in 0..9, clpfd:'$fd_arg_attribute'(U, 0, UA),
        fd_global(cumulative([], []),
                  f(2, [T, task(0-ZA, 3-DA, 3-DA, 1-OA, 1)], [], 1-OA, B-BA, U-UA, 0, 2, 0, _, 0), [minmax(X)]),
        fd_dom(X, 3..5).

% ---- The front end's errors ----

err(1, tasks_not_a_list, cumulative(foo), type_error(list, foo)).
err(1, tasks_partial, cumulative([task(0, 1, 1, 1, 1)|_]), instantiation_error).
err(1, task_unbound, cumulative([_]), instantiation_error).
err(1, task_not_compound, cumulative([a]), type_error(compound, a)).
err(1, task_of_another_shape, cumulative([t(0, 1, 1, 1, 1)]), domain_error(cumulative_task, t(0, 1, 1, 1, 1))).
err(1, task_of_four_arguments, cumulative([task(0, 1, 1, 1)]), domain_error(cumulative_task, task(0, 1, 1, 1))).
err(1, start_not_integer, cumulative([task(a, 1, 1, 1, 1)]), type_error(integer, a)).
err(1, duration_float, cumulative([task(0, 2.0, 2, 1, 1)]), type_error(integer, 2.0)).
err(1, end_too_large, cumulative([task(0, 1, 1099511627776, 1, 1)]), representation_error(max_fd_integer)).
err(1, start_unbounded, cumulative([task(_, 1, 1, 1, 1)]), instantiation_error).
err(1, end_unbounded, cumulative([task(0, 1, _, 1, 1)]), instantiation_error).
err(1, height_unbounded, cumulative([task(0, 1, 1, _, 1)]), instantiation_error).
err(1, id_unbound, cumulative([task(0, 1, 1, 1, _)]), instantiation_error).
err(1, id_not_integer, cumulative([task(0, 1, 1, 1, a)]), type_error(integer, a)).
err(2, options_not_a_list, cumulative([], foo), type_error(list, foo)).
err(2, options_partial, cumulative([], [global(true)|_]), instantiation_error).
err(2, option_unbound, cumulative([], [_]), instantiation_error).
err(2, option_not_callable, cumulative([], [1]), type_error(callable, 1)).
err(2, unknown_option, cumulative([], [foo]), domain_error(cumulative_option, foo)).
err(2, bad_bool, cumulative([], [global(yes)]), domain_error(cumulative_option, global(yes))).
err(2, unbound_bool, cumulative([], [global(_)]), instantiation_error).
err(2, limit_not_integer, cumulative([], [limit(a)]), domain_error(cumulative_option, limit(a))).
err(2, limit_float, cumulative([], [limit(1.5)]), domain_error(cumulative_option, limit(1.5))).
err(2, limit_unbounded, cumulative([], [limit(_)]), instantiation_error).
err(2, limit_too_large, cumulative([], [limit(1099511627776)]), representation_error(max_fd_integer)).
err(2, box_not_integer, cumulative([], [bounding_box(a, _)]), domain_error(cumulative_option, bounding_box(a, _))).
err(2, precedences_unbound, cumulative([], [precedences(_)]), instantiation_error).
err(2, precedences_partial, cumulative([], [precedences([1-2 #= 0|_])]), instantiation_error).
err(2, precedences_not_a_list, cumulative([], [precedences(foo)]), domain_error(cumulative_option, precedences(foo))).
err(2, precedence_of_another_shape, cumulative([], [precedences([1-2])]), domain_error(cumulative_option, precedences([1-2]))).
err(2, precedence_unbound, cumulative([], [precedences([_])]), instantiation_error).
err(2, precedence_id_unbound, cumulative([], [precedences([1-_ #= 0])]), instantiation_error).
err(2, precedence_id_not_integer, cumulative([], [precedences([a-1 #= 0])]),
    domain_error(cumulative_option, precedences([a-1 #= 0]))).
err(2, precedence_distance_not_integer, cumulative([], [precedences([1-2 #= a])]),
    domain_error(cumulative_option, precedences([1-2 #= a]))).
err(2, precedence_names_no_task, cumulative([task(0, 1, 1, 1, 1)], [precedences([1-2 #= 0])]),
    domain_error(cumulative_option, precedences([1-2 #= 0]))).
err(2, precedence_names_two_tasks, cumulative([task(0, 1, 1, 1, 1), task(0, 1, 1, 1, 1)], [precedences([1-1 #= 0])]),
    domain_error(cumulative_option, precedences([1-1 #= 0]))).
err(2, bad_after_good, cumulative([], [limit(2), foo]), domain_error(cumulative_option, foo)).
err(2, options_before_tasks, cumulative(foo, [foo]), domain_error(cumulative_option, foo)).

% Each error names the user's goal and the argument.
test(front_end_errors) :-
        \+ ( err(ArgNo, Name, Goal, Formal),
             \+ catch(( call(Goal), fail ), error(F, context(G, A)), ( variant(F, Formal), variant(G, Goal), A == ArgNo )),
             write(error_case_differs(Name)), nl ),
        catch(cumulative([task(a, 1, 1, 1, 1)]),
              error(type_error(integer, a), context(cumulative([task(a, 1, 1, 1, 1)]), 1)), true).
