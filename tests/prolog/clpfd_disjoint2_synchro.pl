% disjoint2/2 with synchronization(true): tasks made of unit parts.
% Rectangles of length 1 in one dimension (the slots) that share the very
% same origin and length variables in the other (the time) form one task
% whose parts must take different slots; the task's time origin is bounded
% by the first and the last date at which its parts can all have a slot
% that no fixed part of another task surely takes then.
%
% Worked cases after posting, with and without the option (the time origin
% raised, lowered, on both sides, not holed; staggered windows, holes of
% the slot domains, a length variable, a blocker that may move, one whose
% slot is free, separate tasks, integer origins, a task that cannot fit,
% margins (the option stands aside), circles in either dimension, time in
% y, both dimensions of unit length, too many slots); the faults fixed;
% random instances of this shape (two or three parts, fixed blockers,
% sometimes a circle or margins) against the brute force of
% shared/disjoint2_relation.pl, with the solution sets equal to those
% without the option; backtracking
% (every state equals the one a fresh instance reaches by the same steps);
% entailment; the memory of the frame given back.

:- use_module(library(clpfd)).

:- include('shared/fd_test_lists.pl').
:- include('shared/bt_scripts.pl').
:- include('shared/disjoint2_relation.pl').

% The origins and lengths of the rectangles (arguments 1 to 4), one list.

% ---- Worked cases: the domains of Watch after posting, with the option
% ---- and without ----

% case(Name, Rects, Options, Pre, Watch)
case(three_parts, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(0, 5, 1, 1)], [],
     (T in 0..10, domain([A, B, C], 0, 2)), [T]).
case(latest_start, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(6, 5, 1, 1)], [],
     (T in 0..10, domain([A, B, C], 0, 2)), [T]).
case(both_ends, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(0, 3, 1, 1), f(8, 3, 1, 1)], [],
     (T in 0..10, domain([A, B, C], 0, 2)), [T]).
case(window_inside_makes_no_hole, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(4, 2, 1, 1)], [],
     (T in 0..10, domain([A, B, C], 0, 2)), [T]).
case(staggered_windows, [f(T, 1, A, 1), f(T, 1, B, 1), f(0, 5, 0, 1), f(0, 3, 1, 1)], [],
     (T in 0..10, domain([A, B], 0, 2)), [T, A, B]).
case(holes_in_slot_domains, [f(T, 1, A, 1), f(T, 1, B, 1), f(0, 5, 2, 1)], [],
     (T in 0..10, A in {0}\/{2}, B in {0}\/{2}), [T]).
case(shared_length_variable, [f(T, D, A, 1), f(T, D, B, 1), f(0, 4, 0, 1)], [],
     (T in 0..10, D in 2..3, domain([A, B], 0, 1)), [T, D]).
case(moving_blocker, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(X, 4, 1, 1)], [],
     (T in 1..10, X in 0..1, domain([A, B, C], 0, 2)), [T, X]).
case(blocker_slot_not_fixed, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(0, 5, Y, 1)], [],
     (T in 0..10, Y in 1..2, domain([A, B, C], 0, 2)), [T, Y]).
case(different_origins, [f(T, 1, A, 1), f(U, 1, B, 1), f(W, 1, C, 1), f(0, 5, 1, 1)], [],
     (domain([T, U, W], 0, 10), domain([A, B, C], 0, 2)), [T, U, W]).
case(different_lengths, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, L, C, 1), f(0, 5, 1, 1)], [],
     (T in 0..10, L in 1..2, domain([A, B, C], 0, 2)), [T]).
case(integer_origins_one_task, [f(3, 2, A, 1), f(3, 2, B, 1), f(3, 2, C, 1), f(0, 5, 1, 1)], [],
     domain([A, B, C], 0, 2), [A, B, C]).
case(too_many_parts, [f(T, 2, A, 1), f(T, 2, B, 1), f(T, 2, C, 1)], [],
     (T in 0..10, domain([A, B, C], 0, 1)), [T]).
case(margins_stand_aside, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(0, 5, 1, 1)], [margin(c, d, 1, 1)],
     (T in 0..10, domain([A, B, C], 0, 2)), [T]).
case(slots_on_a_circle, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(0, 5, 1, 1)], [wrap(inf, sup, 0, 3)],
     (T in 0..10, domain([A, B, C], 0, 2)), [T]).
case(time_on_a_circle, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(10, 4, 1, 1)], [wrap(0, 12, inf, sup)],
     (T in 0..11, domain([A, B, C], 0, 2)), [T]).
case(time_in_y, [f(A, 1, T, 1), f(B, 1, T, 1), f(C, 1, T, 1), f(1, 1, 0, 5)], [],
     (T in 0..10, domain([A, B, C], 0, 2)), [T]).
case(both_dimensions_unit, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(0, 1, 1, 1), f(1, 1, 1, 1),
                            f(2, 1, 1, 1), f(3, 1, 1, 1), f(4, 1, 1, 1)], [],
     (T in 0..10, domain([A, B, C], 0, 2)), [T]).
case(slot_range_too_wide, [f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(0, 5, 1, 1), f(20, 1, 100, 1)], [],
     (T in 0..10, domain([A, B, C], 0, 2)), [T]).

posted(Name, Sync, R) :-
        case(Name, Rects, Options, Pre, Watch),
        call(Pre),
        (   disjoint2(Rects, [synchronization(Sync)|Options]) -> doms(Watch, R) ; R = fails ).

% Three parts in slots 0..2 beside a fixed part in slot 1: while it runs,
% two slots are left, so the task starts after it (or ends before it, or
% both); a window inside leaves both bounds (holes are not made).  The
% sweep alone prunes none of them.  Each task needs different slots at
% one time: three parts of integer origins beside the blocker, or three
% parts in two slots, fail.  A part that may move blocks only by where it
% surely is; a blocker of several slots blocks nothing; rectangles with
% different time origin or length variables are separate tasks.  The x
% dimension takes the slots when both dimensions have unit lengths (the
% tasks are then grouped by their y origins: none here).  More than
% 5n + 10 slot values, or margins, switch the synchronisation off.
expect(synchro_worked_cases, Name-With-Without,
       ( case(Name, _, _, _, _), posted(Name, true, With), posted(Name, false, Without) ),
       [three_parts-[5..10]-[0..10],
        latest_start-[0..5]-[0..10],
        both_ends-[3..7]-[0..10],
        window_inside_makes_no_hole-[0..10]-[0..10],
        staggered_windows-[3..10, 0..2, 0..2]-[0..10, 0..2, 0..2],
        holes_in_slot_domains-[5..10]-[0..10],
        shared_length_variable-[4..10, 2..3]-[0..10, 2..3],
        moving_blocker-[4..10, 0..1]-[1..10, 0..1],
        blocker_slot_not_fixed-[0..10, 1..2]-[0..10, 1..2],
        different_origins-[0..10, 0..10, 0..10]-[0..10, 0..10, 0..10],
        different_lengths-[0..10]-[0..10],
        integer_origins_one_task-fails-[0..2, 0..2, 0..2],
        too_many_parts-fails-[0..10],
        margins_stand_aside-[0..10]-[0..10],
        slots_on_a_circle-[5..10]-[0..10],
        time_on_a_circle-[2..9]-[0..11],
        time_in_y-[5..10]-[0..10],
        both_dimensions_unit-[0..10]-[0..10],
        slot_range_too_wide-[0..10]-[0..10]]).

% The design's example labeled: the solutions are those without the option
% (T from 5 on, the three parts in three slots).
test(three_parts_labeled) :-
        findall(Sync-Sols,
                ( mem(Sync, [true, false]),
                  findall([T, A, B, C], ( T in 0..10, domain([A, B, C], 0, 2),
                                          disjoint2([f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(0, 5, 1, 1)],
                                                    [synchronization(Sync)]),
                                          labeling([], [T, A, B, C]) ), Sols) ),
                [true-S1, false-S2]),
        S1 == S2,
        length(S1, 36).

% ---- Faults fixed ----

% A change of one item must wake the synchronisation: the single-change
% shortcut of the sweep used to end the run when the sweep found nothing.
% Here the blocker's slot becomes 1 while it runs at y 2..3: the two parts
% (x slots 0..1) then only fit at y = 0.
test(one_change_wakes_the_synchronisation) :-
        V1 in 0..3, domain([V2, V3, V4], 0, 1),
        disjoint2([f(V2, 1, V1, 2), f(V3, 1, V1, 2), f(V4, 1, 2, 2)], [synchronization(true)]),
        fd_dom(V1, 0..3),
        V4 = 1,
        V1 == 0.

% Two tasks whose time origins are unified after posting become one: the
% unification (which here changes no bound) regroups the tasks.
test(unification_merges_tasks) :-
        domain([T1, T2], 0, 10), domain([A, B, C], 0, 2),
        disjoint2([f(T1, 1, A, 1), f(T1, 1, B, 1), f(T2, 1, C, 1), f(0, 5, 1, 1)], [synchronization(true)]),
        fd_dom(T1, 0..10),
        T1 = T2,
        fd_dom(T1, 5..10).

% Each search for an augmenting path starts with no slot marked: with the
% marks of an earlier successful search left, the last part (slot 0 only,
% taken by the first part in the first search's tree) found no path and the
% posting failed although T = 0 has the slots 2, 3, 1, 0.  Every order of
% the parts.
test(every_search_starts_unmarked) :-
        \+ ( T in 0..5, A in {0}\/{2}, C in 0..1,
             perm([f(T, 2, A, 1), f(T, 2, 3, 1), f(T, 2, C, 1), f(T, 2, 0, 1)], Rects),
             \+ ( disjoint2(Rects, [synchronization(true)]), fd_dom(T, 0..5), fd_dom(A, {0}\/{2}) ),
             write(posting_failed(Rects)), nl ).

perm([], []).
perm(L, [X|P]) :- sel(X, L, R), perm(R, P).
sel(X, [X|T], T).
sel(X, [H|T], [H|R]) :- sel(X, T, R).

% An augmenting path from a slot that became free ends at the first part
% that holds no visible slot, which is then matched; it used to be the
% failed search's root that left the list of unmatched parts, even when a
% part on the path had lost its slot since, and the next search looped for
% ever.  Labeling this instance (two tasks, a circle of 6 in x) in the
% default order came there; it finds exactly the solutions without the
% option, 18.
test(augmenting_path_ends_at_the_unmatched_part) :-
        \+ ( mem(Lab, [[leftmost], [ff, down], [ffc, bisect]]),
             findall(Sync-Sols,
                     ( mem(Sync, [true, false]),
                       findall(Vs, ( path_instance(Rects, Vs, Sync), labeling(Lab, Vs) ), Sols0),
                       msort(Sols0, Sols) ),
                     [true-S1, false-S2]),
             \+ ( S1 == S2, length(S1, 18) ),
             write(path_instance_differs(Lab)), nl ).

path_instance(Rects, Vs, Sync) :-
        Vs = [V1, V2, V3, V4, V5, V6, V7, V8],
        V1 in 0..3, V2 in 1..2, domain([V3, V4, V8], 0, 1), V5 in {0}\/{2}, V6 in 0..3, V7 in 1..2,
        Rects = [f(V1, V2, V3, 1), f(V1, V2, V4, 1), f(V5, 3, V6, 1), f(V5, 3, V7, 1), f(3, 3, 2, 1), f(2, 1, V8, 1),
                 f(1, 1, 3, 1)],
        disjoint2(Rects, [wrap(0, 6, inf, sup), synchronization(Sync)]).

% ---- Random instances against a brute force ----


% rnd(+N, -X): the next number of a linear congruential sequence, X in
% 0..N-1.
rnd(N, X) :-
        bb_get(synchro_rnd, S0),
        S is (S0 * 69069 + 1) mod 16777216,
        bb_put(synchro_rnd, S),
        X is (S >> 8) mod N.

rnd_between(L, H, X) :- N is H - L + 1, rnd(N, R), X is L + R.

% random_instance(-Inst): inst(Rects, VarDoms, Options): one or two tasks
% of two or three parts (time origin over a few values, time length an
% integer or a variable shared by the parts, slot variables or integers of
% 0..NS-1), one to three blockers (mostly fixed, length 1 to 3 in time,
% sometimes 0; sometimes two slots long), in x or y; sometimes a circle in
% time or in the slots, sometimes margins between the parts' type and the
% blockers'.
random_instance(inst(Rects, VDs, Options)) :-
        rnd(2, TD), rnd_between(2, 3, NS), rnd_between(3, 6, TM),
        rnd(10, M), ( M =:= 0 -> Margins = true ; Margins = false ),
        rnd_between(1, 2, NT),
        tasks(NT, TD, NS, TM, Rects, Rects1, [], VDs1),
        rnd_between(1, 3, NB),
        blockers(NB, TD, NS, TM, Margins, Rects1, [], VDs1, VDs),
        rnd(8, W),
        (   W =:= 0 -> P is TM + 2, circle(TD, P, Wrap), Options0 = [Wrap]
        ;   W =:= 1 -> SD is 1 - TD, circle(SD, NS, Wrap), Options0 = [Wrap]
        ;   Options0 = []
        ),
        (   Margins == true -> rnd(2, D), Options = [margin(p, b, 1, D)|Options0] ; Options = Options0 ).

circle(0, P, wrap(0, P, inf, sup)).
circle(1, P, wrap(inf, sup, 0, P)).

% A rectangle from its time origin and length and its slot origin and
% length.
rect(0, T, L, S, SL, Type, f(T, L, S, SL, Type)).
rect(1, T, L, S, SL, Type, f(S, SL, T, L, Type)).

% tasks(+K, +TD, +NS, +TM, -Rects, ?Tail, +VDs0, -VDs): K tasks before
% Tail; their variables with their domains put before VDs0 (the last
% made first).
tasks(0, _, _, _, Rs, Rs, VDs, VDs) :- !.
tasks(K, TD, NS, TM, Rs0, Rs, VDs0, VDs) :-
        rnd_between(0, 2, L), rnd_between(2, TM, H),
        rnd(3, LK),
        (   LK =:= 0 -> rnd_between(1, 2, Len), VDs1 = [T-(L..H)|VDs0]
        ;   LK =:= 1 -> VDs1 = [Len-(1..2), T-(L..H)|VDs0]
        ;   VDs1 = [Len-(0..2), T-(L..H)|VDs0]
        ),
        rnd_between(2, 3, NP),
        parts(NP, TD, NS, T, Len, Rs0, Rs1, VDs1, VDs2),
        K1 is K - 1,
        tasks(K1, TD, NS, TM, Rs1, Rs, VDs2, VDs).

parts(0, _, _, _, _, Rs, Rs, VDs, VDs) :- !.
parts(K, TD, NS, T, Len, [R|Rs0], Rs, VDs0, VDs) :-
        rnd(5, F),
        (   F =:= 0 -> rnd(NS, S), VDs1 = VDs0
        ;   F =:= 1, NS >= 3 -> VDs1 = [S-({0}\/{2})|VDs0]
        ;   Top is NS - 1, VDs1 = [S-(0..Top)|VDs0]
        ),
        rect(TD, T, Len, S, 1, p, R),
        K1 is K - 1,
        parts(K1, TD, NS, T, Len, Rs0, Rs, VDs1, VDs).

blockers(0, _, _, _, _, Rs, Rs, VDs, VDs) :- !.
blockers(K, TD, NS, TM, Margins, [R|Rs0], Rs, VDs0, VDs) :-
        rnd(4, F),
        (   F =:= 0 -> rnd_between(0, TM, L), H is L + 1, VDs1 = [T-(L..H)|VDs0]
        ;   rnd_between(0, TM, T), VDs1 = VDs0
        ),
        rnd(8, G), ( G =:= 0 -> Len = 0 ; rnd_between(1, 3, Len) ),
        rnd(8, E), ( E =:= 0 -> SL = 2 ; SL = 1 ),
        rnd(NS, S),
        ( Margins == true -> Type = b ; Type = p ),
        rect(TD, T, Len, S, SL, Type, R),
        K1 is K - 1,
        blockers(K1, TD, NS, TM, Margins, Rs0, Rs, VDs1, VDs).

% fresh(+Inst, -Rects, -Vs, -Options): a copy of the instance with its
% variables in their domains, time origins first.
fresh(Inst, Rects, Vs, Options) :-
        copy_term(Inst, inst(Rects, VDs, Options)),
        rev(VDs, VDs1),
        domains_of(VDs1, Vs).

domains_of([], []).
domains_of([V-D|VDs], [V|Vs]) :- V in D, domains_of(VDs, Vs).

% sound(+Vs, +Sols): every value of a solution is in its domain.
sound(Vs, Sols) :-
        \+ ( mem(S, Sols), \+ within(Vs, S) ).

within([], []).
within([V|Vs], [X|Xs]) :- ( integer(V) -> V =:= X ; fd_set(V, S), fdset_member(X, S) ), within(Vs, Xs).

% For each random instance: after posting with the option the domains are
% sound (failure only without solutions) and within those without it; so
% after one more narrowing (a variable fixed to a value of its domain);
% labeling in two orders finds exactly the brute force's solutions, each
% once.  Some instances are pruned further than without the option.
test(random_tasks_against_brute_force) :-
        bb_put(synchro_rnd, 4242),
        bb_put(synchro_stronger, 0),
        \+ ( count_up(1, 60, K),
             random_instance(Inst),
             \+ random_instance_ok(Inst),
             write(random_instance_differs(K, Inst)), nl ),
        bb_get(synchro_stronger, N),
        N >= 5.

random_instance_ok(Inst) :-
        fresh(Inst, Rects0, Vs0, Options),
        findall(Vs0, solution(Rects0, Options), Sols0),
        msort(Sols0, Sols),
        length(Sols, NSols), length(Sols0, NSols),
        fresh(Inst, Rects, Vs, Options),
        (   disjoint2(Rects, [synchronization(true)|Options]) -> doms(Vs, With), sound(Vs, Sols) ; With = fails, Sols == [] ),
        fresh(Inst, Rects1, Vs1, Options),
        (   disjoint2(Rects1, [synchronization(false)|Options]) -> doms(Vs1, Without) ; Without = fails ),
        (   With \== Without ->
            Without \== fails,
            bb_get(synchro_stronger, S0), S1 is S0 + 1, bb_put(synchro_stronger, S1)
        ;   true
        ),
        \+ ( mem(Lab, [[leftmost], [ff, down]]),
             fresh(Inst, Rects2, Vs2, Options),
             findall(Vs2, ( disjoint2(Rects2, [synchronization(true)|Options]), labeling(Lab, Vs2) ), Found0),
             msort(Found0, Found),
             length(Found0, NSols),
             Found \== Sols ),
        rnd(1000, Pick),
        length(Vs, NV), I is Pick mod NV + 1,
        fresh(Inst, Rects3, Vs3, Options),
        nth(I, Vs3, X), fd_min(X, XL), fd_max(X, XH), Value is XL + Pick mod (XH - XL + 1),
        findall(S, ( mem(S, Sols), nth(I, S, Value) ), Left),
        (   disjoint2(Rects3, [synchronization(true)|Options]), X = Value -> sound(Vs3, Left) ; Left == [] ).

% ---- Backtracking ----

% The scripts of shared/bt_scripts.pl: steps I-V fix the I-th of the
% variables (X1, L1, Y1, H1, X2, ...) to V.  After every script the
% domains equal those of a fresh instance taken through the same steps:
% the grouping into tasks, the matching kept between searches and the
% runs that continue the last one lose nothing.  Two tasks (time origins
% T at 1 and U at 13, the second with a length variable D at 14 and 18),
% their slots (3, 7, 11; 15, 19), a blocker moving in time (21) and one
% moving in both (25 in time, 27 the slot).
bt_instance(Rects) :-
        Rects = [f(T, 2, A, 1), f(T, 2, B, 1), f(T, 2, C, 1), f(U, D, E, 1), f(U, D, F, 1), f(G, 3, 1, 1), f(H, 1, I, 1)],
        domain([T, U, G, H], 0, 8), domain([A, B, C, E, F, I], 0, 3), D in 1..2,
        disjoint2(Rects, [synchronization(true)]).

bt_script(blockers_then_task, [21-0, 25-0, 27-0], [21-1, 25-2, 27-3, 3-0]).
bt_script(task_then_blockers, [1-0, 3-0, 7-2], [21-0, 25-0, 27-2, 13-1]).
bt_script(slots_narrowed, [3-1, 7-2, 11-3, 21-2], [21-0, 27-0, 25-1]).
bt_script(nested_branches, [21-0], [25-0, nested([27-0, 13-0], [27-2, 14-2]), 1-3]).
bt_script(all_fixed_then_other, [1-0, 3-0, 7-2, 11-3, 13-3, 14-1, 15-0, 19-2, 21-5, 25-7, 27-0],
          [1-4, 21-0, 25-0, 27-2]).
bt_script(length_then_origin, [14-2, 13-0], [14-1, 13-2, 21-3]).

bt_vars(Vs) :- bt_instance(Rects), rect_vars(Rects, Vs).

test(backtracking_restores_the_tasks) :-
        bt_restores(bt_vars).

% The same on a circle in time (every blocker also acts a period away).
bt_instance_circle(Rects) :-
        Rects = [f(T, 2, A, 1), f(T, 2, B, 1), f(T, 2, C, 1), f(U, D, E, 1), f(U, D, F, 1), f(G, 3, 1, 1), f(H, 1, I, 1)],
        domain([T, U, G, H], 0, 8), domain([A, B, C, E, F, I], 0, 3), D in 1..2,
        disjoint2(Rects, [wrap(0, 9, inf, sup), synchronization(true)]).

bt_vars_circle(Vs) :- bt_instance_circle(Rects), rect_vars(Rects, Vs).

test(backtracking_on_a_circle) :-
        bt_restores(bt_vars_circle).

% Under labeling: all solutions, each once, as without the option.
test(labeling_through_retirements) :-
        findall(Sync-Sols,
                ( mem(Sync, [true, false]),
                  findall(Vs, ( Rects = [f(T, 2, A, 1), f(T, 2, B, 1), f(U, D, E, 1), f(U, D, F, 1), f(G, 3, 1, 1)],
                                rect_vars(Rects, Vs),
                                domain([T, U, G], 0, 4), domain([A, B, E, F], 0, 2), D in 1..2,
                                disjoint2(Rects, [synchronization(Sync)]),
                                labeling([ff], Vs) ), Sols0),
                  length(Sols0, N), msort(Sols0, Sols), length(Sols, N) ),
                [true-S1, false-S2]),
        S1 == S2,
        S1 \== [].

% ---- Entailment ----

% Entailed once every rectangle is fixed (here the last slot by the
% constraint itself), not before; the tasks' frame goes with the block.
test(entailment) :-
        fd_statistics(entailments, _),
        T in 0..10, domain([A, B, C], 0, 2),
        disjoint2([f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(0, 5, 1, 1)], [synchronization(true)]),
        fd_statistics(entailments, 0),
        T = 6, A = 0,
        fd_statistics(entailments, 0),
        B = 1,
        C == 2,
        fd_statistics(entailments, 1).

% ---- Memory ----

% The tasks' frame and the matching of every run go with the instance:
% two thousand instances posted, labeled (entailed) and undone leave the
% memory in use as it was (one array of the frame left behind would take
% some 60 kilobytes here).
used(M) :-
        statistics(memory_used, T),
        statistics(memory_buckets, B), arg(30, B, S),
        M is T - S.

rounds(N) :-
        \+ ( count_up(1, N, _),
             T in 0..10, domain([A, B, C, D, E], 0, 4),
             disjoint2([f(T, 1, A, 1), f(T, 1, B, 1), f(T, 1, C, 1), f(T, 1, D, 1), f(T, 1, E, 1), f(0, 5, 1, 1)],
                       [synchronization(true)]),
             once(labeling([], [T, A, B, C, D, E])),
             fail ).

test(frame_freed) :-
        rounds(50),
        garbage_collect, used(M0),
        rounds(2000),
        garbage_collect, used(M1),
        M1 - M0 < 16000.
