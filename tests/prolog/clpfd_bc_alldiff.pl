% all_different/2 with consistency(bounds) (library(clpfd)), the native
% bc_alldiff/1.  Bounds consistency against an oracle written here: on
% random small instances (2 to 6 variables, holes, negative values, values
% far apart) the bounds after posting and after each of a series of
% narrowings equal the greatest bounds-consistent closure found by brute
% force, failure comes exactly when the closure is empty, backtracking
% restores the domains, and labeling finds exactly the all-different
% assignments.  Then the worked cases (holes that need another pass, fixed
% values inside the others' bounds, variables outside the kernel), the
% regressions (far-apart values, wake-up whatever on/1 says, wide
% variables narrowed into tight values, infinite bounds, states of another
% shape), and 10000 variables.

:- use_module(library(clpfd)).
:- include('shared/fd_test_lists.pl').

replace([_|Xs], 1, Y, [Y|Xs]) :- !.
replace([X|Xs], N, Y, [X|Ys]) :- N1 is N - 1, replace(Xs, N1, Y, Ys).

bc(Xs) :- all_different(Xs, [consistency(bounds)]).

% make(+Ds, -Xs): fresh variables with the domains Ds (lists of values).
make([], []).
make([D|Ds], [X|Xs]) :- list_to_fdset(D, S), X in_set S, make(Ds, Xs).

% ---- The oracle ----

% closure(+Ds0, -Ds): the greatest fixpoint where every variable's
% smallest and largest value has a support: distinct values for all the
% others, each within its own min..max (holes ignored).  Fails when a
% domain becomes empty.
closure(Ds0, Ds) :-
        length(Ds0, N),
        sweep(1, N, Ds0, Ds1),
        (   Ds1 == Ds0 -> Ds = Ds0 ; closure(Ds1, Ds) ).

sweep(I, N, Ds, Ds) :- I > N, !.
sweep(I, N, Ds0, Ds) :-
        nth(I, Ds0, D),
        others(Ds0, 1, I, Ivs0),
        keysort(Ivs0, Ivs1),
        strip(Ivs1, Ivs),
        cut_front(D, Ivs, D1),
        rev(D1, R1), cut_front(R1, Ivs, R2), rev(R2, D2),
        D2 \== [],
        replace(Ds0, I, D2, Ds1),
        I1 is I + 1,
        sweep(I1, N, Ds1, Ds).

% The intervals of the other variables, narrowest first.
others([], _, _, []).
others([D|Ds], J, I, Ivs) :-
        J1 is J + 1,
        (   J =:= I -> Ivs = Ivs1
        ;   D = [L|_], rev(D, [H|_]), W is H - L, Ivs = [W-(L-H)|Ivs1]
        ),
        others(Ds, J1, I, Ivs1).

strip([], []).
strip([_-Iv|Ps], [Iv|Ivs]) :- strip(Ps, Ivs).

cut_front([], _, []).
cut_front([V|Vs], Ivs, D) :-
        (   \+ \+ distinct_in(Ivs, [V]) -> D = [V|Vs] ; cut_front(Vs, Ivs, D) ).

distinct_in([], _).
distinct_in([L-H|Ivs], Used) :-
        count_up(L, H, X), \+ in_list(X, Used),
        distinct_in(Ivs, [X|Used]).

% Every all-different assignment, in the order labeling([], Xs) finds them.
assignments([], _, []).
assignments([D|Ds], Used, [X|Xs]) :-
        mem(X, D), \+ in_list(X, Used), assignments(Ds, [X|Used], Xs).

% ---- Random instances ----

next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.
pick(S0, N, V, S) :- next(S0, S), V is (S >> 8) mod N.

% A domain of width 0 to 7 near 0, or (spread instances) also near 40 or
% -1000, with no, one or two holes strictly inside.
random_dom(Spread, S0, D, S) :-
        pick(S0, 10, L0, S1), pick(S1, 8, W, S2), pick(S2, 3, R, S3),
        pick(S3, 4, H, S4), pick(S4, 64, P, S),
        (   Spread =:= 1 -> R1 is R + 1, nth(R1, [0, 40, -1000], Off) ; Off = 0 ),
        Lo is L0 - 4 + Off, Hi is Lo + W,
        values(Lo, Hi, All),
        (   H =:= 0, W >= 2 -> A is Lo + 1 + P mod (W - 1), del(All, [A], D)
        ;   H =:= 1, W >= 4 -> A is Lo + 1 + P mod (W - 1), B is Lo + 1 + (P // 8) mod (W - 1), del(All, [A, B], D)
        ;   D = All
        ).

del([], _, []).
del([V|Vs], Out, D) :- ( in_list(V, Out) -> D = D1 ; D = [V|D1] ), del(Vs, Out, D1).

random_doms(0, _, S, [], S) :- !.
random_doms(N, Spread, S0, [D|Ds], S) :-
        random_dom(Spread, S0, D, S1), N1 is N - 1, random_doms(N1, Spread, S1, Ds, S).

% A narrowing: which variable, how (0 X #>= V, 1 X #=< V, 2 X #\= V,
% 3 X = V) and which of its current values is V.
random_steps(0, _, S, [], S) :- !.
random_steps(K, N, S0, [step(How, J, R)|Steps], S) :-
        pick(S0, N, J0, S1), J is J0 + 1, pick(S1, 4, How, S2), pick(S2, 1000, R, S3),
        K1 is K - 1, random_steps(K1, N, S3, Steps, S).

% On/1 options after which every move of a bound wakes the constraint.
bound_options([[], [on(dom)], [on(min)], [on(max)], [on(none)], [on(minmax)]]).

random_instance(S0, inst(Ds, Opt, Steps)) :-
        pick(S0, 5, N0, S1), N is N0 + 2,
        pick(S1, 4, Spread0, S2), Spread is min(Spread0, 1),
        random_doms(N, Spread, S2, Ds, S3),
        bound_options(Os), length(Os, NO), pick(S3, NO, O, S4), O1 is O + 1, nth(O1, Os, Opt),
        random_steps(4, N, S4, Steps, _).

restrict(0, D, V, D1) :- findall(X, ( mem(X, D), X >= V ), D1).
restrict(1, D, V, D1) :- findall(X, ( mem(X, D), X =< V ), D1).
restrict(2, D, V, D1) :- findall(X, ( mem(X, D), X =\= V ), D1).
restrict(3, D, V, D1) :- findall(X, ( mem(X, D), X =:= V ), D1).

tell(0, X, V) :- X #>= V.
tell(1, X, V) :- X #=< V.
tell(2, X, V) :- X #\= V.
tell(3, X, V) :- X = V.

differs(What, Seed, Expected, Got) :-
        write(What), write(' of instance '), write(Seed), write(': expected '), writeq(Expected),
        write(', got '), writeq(Got), nl.

% steps(+Steps, +Xs, +Ds, +Seed): each narrowing applied to the posted
% variables and to the oracle's domains Ds; the domains must agree after
% each one.
steps([], _, _, _).
steps([step(How, J, R)|Steps], Xs, Ds, Seed) :-
        nth(J, Ds, D), length(D, L), I is R mod L + 1, nth(I, D, V),
        restrict(How, D, V, D1),
        replace(Ds, J, D1, Ds1),
        (   D1 \== [], closure(Ds1, C) -> true ; C = fail ),
        nth(J, Xs, X),
        (   tell(How, X, V) -> vals(Xs, Got) ; Got = fail ),
        (   Got == C -> true
        ;   differs(after(step(How, J, V)), Seed, C, Got), fail
        ),
        (   C == fail -> true ; steps(Steps, Xs, C, Seed) ).

check(Seed) :-
        S0 is Seed * 7919 + 17,
        random_instance(S0, inst(Ds, Opt, Steps)),
        (   closure(Ds, C) -> true ; C = fail ),
        make(Ds, Xs),
        (   all_different(Xs, [consistency(bounds)|Opt]) -> vals(Xs, Got) ; Got = fail ),
        (   Got == C -> true
        ;   differs(posting(Ds, Opt), Seed, C, Got), fail
        ),
        (   C == fail -> true
        ;   \+ \+ steps(Steps, Xs, C, Seed),
            vals(Xs, Back),
            (   Back == C -> true ; differs(backtracking(Ds, Opt), Seed, C, Back), fail ),
            findall(Xs, labeling([], Xs), Sols),
            findall(A, assignments(Ds, [], A), Expected),
            (   Sols == Expected -> true ; differs(labeling(Ds, Opt), Seed, Expected, Sols), fail )
        ).

test(bc_alldiff_is_bounds_consistent) :-
        \+ ( count_up(1, 300, Seed), \+ check(Seed) ).

% Every on/1 option keeps the solutions, value events (val) included.
test(bc_alldiff_solutions_with_each_option) :-
        \+ ( count_up(1, 60, Seed),
             S0 is Seed * 104729 + 3,
             random_instance(S0, inst(Ds, _, _)),
             mem(Opt, [[on(val)], [on(dom)], [on(none)], [consistency(bound)]]),
             findall(A, assignments(Ds, [], A), Expected),
             findall(Xs, ( make(Ds, Xs), all_different(Xs, [consistency(bounds)|Opt]), labeling([], Xs) ), Sols),
             Sols \== Expected,
             differs(labeling(Ds, Opt), Seed, Expected, Sols) ).

% ---- Worked cases ----

% case(+Name, +Domains, -Result): the domains after posting, or fails.
bc_case(Ranges, R) :-
        length(Ranges, N), length(Xs, N), ins(Xs, Ranges),
        (   bc(Xs) -> doms(Xs, R) ; R = fails ).

expect(bc_alldiff_worked_cases, R,
       ( mem(Ranges, [[1..2, 1..2, 1..3],
                      [1..2, 1..2, 1..2],
                      % W is outside the kernel: 1..3 is tight
                      [1..3, 1..3, 1..3, 2..10],
                      [1..3, 1..3, 1..3, -5..3],
                      % only bounds move: 0 and 4 both stay
                      [1..3, 1..3, 1..3, 0..4],
                      [-2 .. -1, -2 .. -1, -2..0],
                      % Z's new minimum 3 is a hole: Z = 4, and another
                      % pass gives W 3
                      [1..2, 1..2, {1,2,4}, 3..4],
                      % the same for the maximum of a variable outside the
                      % kernel
                      [4..5, 4..5, {2}\/(4..5), 2..3],
                      [3, 1..3, 3..5],
                      [3, 3, 1..9],
                      % two tight blocks side by side
                      [1..2, 1..2, 3..4, 3..4, 1..5],
                      [1..1, 0..2, 1..3]]),
         bc_case(Ranges, R) ),
       [[1..2, 1..2, 3], fails, [1..3, 1..3, 1..3, 4..10], [1..3, 1..3, 1..3, -5..0], [1..3, 1..3, 1..3, 0..4],
        [-2 .. -1, -2 .. -1, 0], [1..2, 1..2, 4, 3], [4..5, 4..5, 2, 3], [3, 1..2, 4..5], fails,
        [1..2, 1..2, 3..4, 3..4, 5], [1, 0..2, 2..3]]).

% A fixed variable whose value lies between the others' bounds still
% bounds them later.
test(bc_alldiff_fixed_value_inside_stays) :-
        X = 2, Y in 1..3, Z in 1..3, bc([X, Y, Z]),
        fd_dom(Y, 1..3), fd_dom(Z, 1..3),
        Y #=< 2, Y == 1, Z == 3.

% A fixed variable outside every unfixed one's bounds is let go; the rest
% still works after backtracking into the older state.
test(bc_alldiff_backtracking_over_runs) :-
        [A, B, C, D] = Xs, domain(Xs, 1, 4), bc(Xs),
        \+ \+ ( A = 1, fd_dom(B, 2..4), B = 4, fd_dom(C, 2..3), C = 2, D == 3 ),
        fd_dom(A, 1..4), fd_dom(D, 1..4),
        \+ \+ ( D = 4, C #=< 2, B #=< 2, A == 3 ).

% ---- Regressions ----

% Values far apart: the value line holds the values the variables can
% reach, not the span between them.
expect(bc_alldiff_far_apart_values, R,
       ( mem(Ranges, [[1..2, 100..101],
                      [1..2, 1..2, 1..3, 100000000..100000001],
                      [-200000000 .. -199999999, 1..2, 1..2, 0..3, 200000000..200000001, 200000000..200000001,
                       199999999..200000002],
                      [1..2, 1..2, 1..200000000, 0..200000000]]),
         bc_case(Ranges, R) ),
       [[1..2, 100..101], [1..2, 1..2, 3, 100000000..100000001],
        [-200000000 .. -199999999, 1..2, 1..2, 0..3, 200000000..200000001, 200000000..200000001,
         199999999..200000002],
        [1..2, 1..2, 3..200000000, 0..200000000]]).

% Every on/1 option lets the constraint run again: when two variables take
% the same value, and (except val, which waits for values) when bounds
% move.
expect(bc_alldiff_runs_again_whatever_on_says, R,
       ( mem(On, [min, max, none, minmax, dom, val, range, value]),
         (   all_different([X, Y], [consistency(bounds), on(On)]), X = 1, Y = 1 -> R0 = succeeds ; R0 = fails ),
         (   [P, Q, Z] = Ws, domain(Ws, 1, 3), all_different(Ws, [consistency(bounds), on(On)]),
             P #=< 2, Q #=< 2, dom(Z, DZ) -> true
         ;   DZ = fails
         ),
         R = On-R0-DZ ),
       [min-fails-3, max-fails-3, none-fails-3, minmax-fails-3, dom-fails-3, val-fails-(1..3), range-fails-3,
        value-fails-(1..3)]).

% A variable too wide for the kernel that is narrowed into the tight
% values moves off them; so does one whose width has come down to the
% number of variables.
test(bc_alldiff_wide_variable_narrowed_into_tight_values) :-
        X in 5..6, Y in 5..6, W in 0..10, bc([X, Y, W]),
        fd_dom(W, 0..10),
        \+ \+ ( W #>= 5, fd_dom(W, 7..10) ),
        \+ \+ ( W #=< 6, fd_dom(W, 0..4) ),
        \+ \+ ( W #\= 7, W #\= 8, W #\= 9, W #\= 10, W #>= 4, W == 4 ),
        A in 1..2, B in 1..2, C in 0..4, bc([A, B, C]),
        fd_dom(C, 0..4),
        C in 1..3, C == 3.

% Infinite bounds are compared, never used as indices.
test(bc_alldiff_infinite_bounds) :-
        X in inf..2, Y in 1..2, Z in 1..2, W in 1..sup, bc([X, Y, Z, W, V]),
        fd_dom(X, inf..0), fd_dom(W, 3..sup), fd_dom(V, inf..sup),
        \+ ( V #>= 1, V #=< 2 ),
        \+ \+ ( V #>= 1, fd_dom(V, 3..sup) ),
        bc([_, _]), bc([_]), bc([]).

% A state of another shape, posted through fd_global/3 under the
% constraint's name, fails the constraint: the run reads nothing it has
% not checked.
test(bc_alldiff_state_of_another_shape) :-
        X in 1..3, clpfd:'$fd_arg_attribute'(X, 0, A),
        \+ ( mem(S, [foo, f(a), f([X-A], 0, minmax, _), g([X-A], 0, minmax, _, 0), f(foo, 0, minmax, _, 0),
                     f([X-foo], 0, minmax, _, 0), f([a-A], 0, minmax, _, 0), f([X-A|foo], 0, minmax, _, 0),
                     f([X-A], x, minmax, _, 0), f([X-A], -1, minmax, _, 0), f([X-A], 2, minmax, _, 0),
                     f([X-A], 0, bogus, _, 0), f([X-A], 0, 7, _, 0), f([X-A], 0, minmax, _, x),
                     f([X-A], 0, minmax, [_|foo], 0), f([X-A], 0, minmax, [_|'$free'(12)], 0)]),
             catch(fd_global(bc_alldiff(_), S, []), _, fail) ),
        fd_global(bc_alldiff(_), f([], 0, minmax, _, 0), []),
        fd_global(bc_alldiff(_), f([X-A], 1, minmax, _, 0), []).

% The handle of another constraint's block is refused too.
test(bc_alldiff_handle_of_another_constraint) :-
        X in 0..1, clpfd:'$fd_arg_attribute'(X, 0, A),
        S = element_rows([X-A], [], [], 1, 1, [], H, 0),
        fd_global(element_rows(_, _), S, []),
        nonvar(H),
        \+ catch(fd_global(bc_alldiff(_), f([], 0, minmax, H, 0), []), _, fail).

% ---- 10000 variables ----

% Domains 1..10000: posted, the first 40 labeled (each pushing up the
% minimum of every other variable), undone, then a value in the middle.
test(bc_alldiff_ten_thousand_variables) :-
        length(Xs, 10000), domain(Xs, 1, 10000), bc(Xs),
        last_of(Xs, L),
        \+ \+ ( prefix(40, Xs, P), labeling([], P), nth(40, Xs, X40), X40 == 40,
                nth(41, Xs, X41), fd_dom(X41, 41..10000), fd_dom(L, 41..10000) ),
        fd_dom(L, 1..10000),
        Xs = [X1|_], X1 = 5000, fd_dom(L, 1..10000),
        nth(2, Xs, X2), X2 #=< 5000, fd_dom(X2, 1..4999).

% 10000 variables of width 9999, 20000 apart: a span of 2*10^8 values.
test(bc_alldiff_ten_thousand_far_apart) :-
        length(Xs, 10000), spaced(Xs, 0), bc(Xs),
        Xs = [X1, X2|_], fd_dom(X1, 0..9999), X1 = 0, fd_dom(X2, 20000..29999),
        last_of(Xs, L), fd_dom(L, 199980000..199989999).

spaced([], _).
spaced([X|Xs], Lo) :- Hi is Lo + 9999, X in Lo..Hi, Lo1 is Lo + 20000, spaced(Xs, Lo1).
