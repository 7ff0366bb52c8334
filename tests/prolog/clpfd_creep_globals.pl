% Propagators whose own fixpoint creeps (global constraints, and the
% compact items of three-term equations and short sums): a run that would
% close in a unit a pass over a range of millions, or walk two domains
% through each other's holes (seconds to minutes under the emulator, in
% one call of the propagator), is ended by a time limit within the limit
% and a margin, since the propagator polls for pending work.  Each case
% is undecided at posting and fails only after the whole creep.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

% creeping(Name, Goal): the table.
creeping(cumulative_precedence_cycle,   % I before J and J before I
         (   S1 in 0..100000000, S2 in 0..100000000, D1 in 1..100000000, D2 in 1..100000000,
             E1 in 0..200000000, E2 in 0..200000000,
             cumulative([task(S1,1,E1,1,1), task(S2,1,E2,1,2)],
                        [limit(2), precedences([1-2 #= D1, 2-1 #= D2])])
         )).
creeping(disjoint1_circle_overfull,     % two items longer together than the circle
         (   A in 0..10000000, B in 0..10000000,
             disjoint1([A-5000001, B-5000001], [wrap(0,10000001)])
         )).
creeping(disjoint1_circle_lengths,      % the same, the lengths known later
         (   L1 in 1..10000000, L2 in 1..10000000, A in 0..10000000, B in 0..10000000,
             disjoint1([A-L1, B-L2], [wrap(0,10000001)]),
             L1 #>= 5000001, L2 #>= 5000001
         )).
creeping(ac_linear_values,              % the walk goes value by value
         (   X in 0..3000000, Y in 0..3000000, Z in 0..3000000,
             ac_linear([2,3,5], [X,Y,Z], 7000001)
         )).
creeping(geost_contradicting_rules,     % each object's rule puts it 2 past the other
         (   X1 in 0..100000000, X2 in 0..100000000,
             geost([object(1, 1, [X1]), object(2, 1, [X2])], [sbox(1, [0], [1])], [],
                   [forall(A, objects([1]), forall(B, objects([2]), A^x(1) #>= B^x(1) + 2)),
                    forall(C, objects([2]), forall(D, objects([1]), C^x(1) #>= D^x(1) + 2))])
         )).
creeping(disjoint2_circle_overfull,     % a compulsory part pushes the other round
         (   A in 0..3000000, B in 0..10000000,
             disjoint2([f(A, 5000001, 0, 1), f(B, 5000001, 0, 1)], [wrap(0, 10000001, inf, sup)])
         )).
creeping(disjoint2_circle_margins,      % the same made overfull by margins
         (   A in 0..3000000, B in 0..10000000,
             disjoint2([f(A, 5000000, 0, 1, a), f(B, 5000000, 0, 1, a)],
                       [wrap(0, 10000001, inf, sup), margin(a, a, 1, 1)])
         )).
creeping(short_sum_rounding,            % 4*(X + Y) in 1..3: X up, Y down a unit a turn
         (   X in -134000000..134000000, Y in -134000000..134000000, U in 0..1, V in -1..0,
             4*X + 4*Y + U + V #= 2
         )).
creeping(three_term_equation_holes,     % X = 3I, Z = 3I + 2: through every hole
         (   thirds(60000, 0, S0), thirds(60000, 2, S2),
             X in_set S0, Z in_set S2, Y in 0..1,
             X + Y #= Z
         )).
creeping(cumulative_precedence_holes,   % S2 = S1 + D through every hole
         (   thirds(60000, 0, S0), thirds(60000, 2, S2), S1 in_set S0, S2v in_set S2, D in 0..1,
             E1 in 0..200000, E2 in 0..200000,
             cumulative([task(S1,1,E1,1,1), task(S2v,1,E2,1,2)], [limit(2), precedences([2-1 #= D])])
         )).
creeping(cumulative_precedence_cycle_holes, % the cycle's rounds each cross a hole or two
         (   thirds(200000, 0, S0), thirds(200000, 2, S2), S1 in_set S0, S2v in_set S2,
             D1 in 1..1000000, D2 in 1..1000000, E1 in 0..1000000, E2 in 0..1000000,
             cumulative([task(S1,1,E1,1,1), task(S2v,1,E2,1,2)],
                        [limit(2), precedences([1-2 #= D1, 2-1 #= D2])])
         )).
creeping(cumulative_task_holes,         % S + D = E through every hole
         (   thirds(40000, 0, S0), thirds(40000, 2, S2), S in_set S0, E in_set S2, D in 0..1,
             cumulative([task(S,D,E,1,1)], [limit(2)])
         )).
creeping(cumulatives_task_holes,        % O + D = E through every hole
         (   thirds(40000, 0, S0), thirds(40000, 2, S2), S in_set S0, E in_set S2, D in 0..1,
             cumulatives([task(S,D,E,1,1)], [machine(1, 2)])
         )).
creeping(sorting_holes,                 % X = Y through every hole
         (   thirds(50000, 0, S0), thirds(50000, 2, S2), X in_set S0, Y in_set S2,
             sorting([X], [_], [Y])
         )).

% thirds(N, R, S): the set of 3*I + R for I in 0..N.
thirds(N, R, S) :- thirds_from(0, N, R, L), list_to_fdset(L, S).

thirds_from(I, N, _, []) :- I > N, !.
thirds_from(I, N, R, [V|Vs]) :- V is 3*I + R, I1 is I + 1, thirds_from(I1, N, R, Vs).

% Outcome and CPU milliseconds of each case under a limit of 300 ms; the
% margin covers the emulator and the poll's interval.
expect(creeping_global_ends_at_time_limit, Name-R,
       (   creeping(Name, Goal),
           statistics(runtime, [T0|_]),
           time_out(Goal, 300, R0),
           statistics(runtime, [T1|_]),
           Ms is T1 - T0,
           (   Ms =< 3000 -> R = R0 ; R = R0-took(Ms) )
       ),
       [cumulative_precedence_cycle-time_out, disjoint1_circle_overfull-time_out,
        disjoint1_circle_lengths-time_out, ac_linear_values-time_out,
        geost_contradicting_rules-time_out, disjoint2_circle_overfull-time_out,
        disjoint2_circle_margins-time_out, short_sum_rounding-time_out,
        three_term_equation_holes-time_out, cumulative_precedence_holes-time_out,
        cumulative_precedence_cycle_holes-time_out, cumulative_task_holes-time_out, cumulatives_task_holes-time_out, sorting_holes-time_out]).

% Stopped and queued again, a run goes on from where it stood: the same
% problems, small enough to end, give the answers they gave whole.
expect(creeping_global_decided, Name-R,
       (   mem(Name-Goal, [
               precedence_cycle-(S1 in 0..2000, S2 in 0..2000, D1 in 1..2000, D2 in 1..2000, E1 in 0..4000, E2 in 0..4000,
                                 cumulative([task(S1,1,E1,1,1), task(S2,1,E2,1,2)],
                                            [limit(2), precedences([1-2 #= D1, 2-1 #= D2])])),
               circle_overfull-(A in 0..2000, B in 0..2000, disjoint1([A-1001, B-1001], [wrap(0,2001)])),
               circle_fits-(A in 0..1999, B in 0..1999, disjoint1([A-1000, B-1000], [wrap(0,2000)]), A = 0,
                            fd_dom(B, D), D == {1000}),
               ac_values-(X in 0..200, Y in 0..200, ac_linear([2,3], [X,Y], 13), fd_dom(X, D), D == {2}\/{5}),
               geost_rules-(X1 in 0..2000, X2 in 0..2000,
                            geost([object(1, 1, [X1]), object(2, 1, [X2])], [sbox(1, [0], [1])], [],
                                  [forall(O1, objects([1]), forall(P1, objects([2]), O1^x(1) #>= P1^x(1) + 2)),
                                   forall(O2, objects([2]), forall(P2, objects([1]), O2^x(1) #>= P2^x(1) + 2))])),
               geost_rules_fit-(X1 in 0..2000, X2 in 0..2000,
                                geost([object(1, 1, [X1]), object(2, 1, [X2])], [sbox(1, [0], [1])], [],
                                      [forall(O1, objects([1]), forall(P1, objects([2]), O1^x(1) #>= P1^x(1) + 2))]),
                                fd_dom(X1, D1), D1 == 2..2000, fd_dom(X2, D2), D2 == 0..1998),
               disjoint2_circle-(A in 0..600, B in 0..2000,
                                 disjoint2([f(A, 1001, 0, 1), f(B, 1001, 0, 1)], [wrap(0, 2001, inf, sup)])),
               short_sum-(X in -2000..2000, Y in -2000..2000, U in 0..1, V in -1..0, 4*X + 4*Y + U + V #= 2),
               short_sum_fits-(X in -2000..2000, Y in -2000..2000, U in 0..1, V in -1..0, 4*X + 4*Y + U + V #= 4,
                               fd_dom(X, D), D == -1999..2000),
               three_term_holes-(thirds(600, 0, S0), thirds(600, 2, S2), X in_set S0, Z in_set S2, Y in 0..1,
                                 X + Y #= Z),
               precedence_holes-(thirds(600, 0, S0), thirds(600, 2, S2), S1 in_set S0, S2v in_set S2, D in 0..1,
                                 E1 in 0..2000, E2 in 0..2000,
                                 cumulative([task(S1,1,E1,1,1), task(S2v,1,E2,1,2)], [limit(2), precedences([2-1 #= D])])),
               precedence_cycle_holes-(thirds(600, 0, S0), thirds(600, 2, S2), S1 in_set S0, S2v in_set S2,
                                       D1 in 1..2000, D2 in 1..2000, E1 in 0..2000, E2 in 0..2000,
                                       cumulative([task(S1,1,E1,1,1), task(S2v,1,E2,1,2)],
                                                  [limit(2), precedences([1-2 #= D1, 2-1 #= D2])])),
               task_holes-(thirds(600, 0, S0), thirds(600, 2, S2), S in_set S0, E in_set S2, D in 0..1,
                           cumulative([task(S,D,E,1,1)], [limit(2)])),
               tasks_holes-(thirds(600, 0, S0), thirds(600, 2, S2), S in_set S0, E in_set S2, D in 0..1,
                            cumulatives([task(S,D,E,1,1)], [machine(1, 2)])),
               sorting_holes-(thirds(600, 0, S0), thirds(600, 2, S2), X in_set S0, Y in_set S2, sorting([X], [_], [Y])),
               sorting_fits-(thirds(600, 0, S0), thirds(600, 1, S1), X in_set S0, Y in_set S1, Z in 1..1799,
                             sorting([X, Z], [_, _], [Y, _]), once(labeling([], [X, Z])))
           ]),
           (   call(Goal) -> R = true ; R = false )
       ),
       [precedence_cycle-false, circle_overfull-false, circle_fits-true, ac_values-true,
        geost_rules-false, geost_rules_fit-true, disjoint2_circle-false, short_sum-false,
        short_sum_fits-true, three_term_holes-false, precedence_holes-false,
        precedence_cycle_holes-false, task_holes-false,
        tasks_holes-false, sorting_holes-false, sorting_fits-true]).
