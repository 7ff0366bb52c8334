% Benchmark (not a test): the cardinality constraints on classic problems.
% Each problem prints its size, the CPU time to its (first or optimal)
% solution, the solver's backtracks and the memory in use at the end:
%
%   magic     magic series of length n (S_i is the number of occurrences
%             of i in S, for i = 0..n-1): one global_cardinality whose
%             counts are the variables themselves, with the redundant
%             sums sum(S) = n and sum(i * S_i) = n; first solution,
%             leftmost labeling upwards, n = 20, 50, 100, 200,
%             each under consistency(global), (bounds) and (local);
%   roster    a week of 7 days for 20 staff, shifts off, early, late and
%             night: per day a global_cardinality bounds each shift's
%             staff; per staff member a global_cardinality on their week
%             keeps at least two days off and at most two nights; a
%             seeded set of unavailabilities fixes days off, and a few
%             staff never work nights or never early; the days off
%             summed by day and by staff member are equal (redundant);
%             first solution by first-fail, under each of the three
%             consistencies;
%   domqueens the fewest queens that attack or occupy every square of an
%             n x n board (the queens domination number: 5 for n = 8 to
%             11, 6 for n = 12), minimised with nvalue/2, n = 8 to 12
%             (the time grows some five to eight times per size: n = 12,
%             which must refute five queens, takes the longest).
%   assigncost staff-to-shift assignment with costs: n staff over m
%             shifts (n = 20, 50, 100; m = 5, 8, 10), staff member i on
%             shift k costing a seeded 0..1000, one in four staff
%             unavailable for one seeded shift, every shift staffed by
%             n // m - 1 to n // m + 2; one global_cardinality with
%             cost(Cost, Matrix), Cost minimised by labeling (first-fail,
%             branch and bound): the time to the optimum and its proof;
%             the optimum is checked against the minimum-cost flow that
%             tools/gcc_cost_optimum.py computes independently (its
%             figures are written below).
%
% The domination model: one variable per square, whose domain is the
% squares from which a queen covers it (its row, its column, its two
% diagonals, itself), numbered r * n + c.  Any assignment names, for each
% square, a queen covering it; the distinct values are a set of queens
% that dominates the board, and nvalue(Q, Squares) counts them.
% Conversely every dominating set gives an assignment whose values lie
% within it (each square takes one of its queens covering it).  So the
% least Q over the solutions is the domination number.  It is found by
% bounding Q by K, for K = 1, 2, ... (from Q's lower bound after posting),
% until a search finds an assignment: the first K that succeeds is the
% least, every smaller one having been refuted.  The search (cover/2) branches on an uncovered
% square (none of its candidates placed yet) with the fewest candidates,
% over its candidates: each is a new queen; squares with a placed queen
% among their candidates take one at the end, which adds no queen.  The
% pruning is nvalue/2's: it refutes a branch once its lower bound on the
% queens needed exceeds K, and once K queens are placed it leaves the
% squares only those.  A candidate whose branch failed is excluded from
% the later branches (a solution using it would have been found in its
% branch).  The square (0, 0) takes a queen of row 0 or of the main
% diagonal (the reflection through that diagonal maps solutions to
% solutions and fixes the square).  No other symmetry is broken.
%
% Run one problem with BENCH=Name (all when unset):
%   BENCH=magic qemu-i386 build/prolog_main tests/bench/fd_gcc.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-gcc).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_lists.pl').

main :- bench_main([magic, roster, domqueens, assigncost]).

% ---- Magic series ----

run(magic) :-
        each(magic_n, [20, 50, 100, 200]).

magic_n(N) :-
        each(magic_c(N), [global, bounds, local]).

magic_c(N, C) :-
        measure(magic(C), N, magic(N, C, Note), Note).

% S_i = the number of occurrences of i in S; Note: the non-zero entries.
magic(N, C, Note) :-
        length(S, N),
        N1 is N - 1,
        domain(S, 0, N1),
        key_pairs(S, 0, Pairs),
        global_cardinality(S, Pairs, [consistency(C)]),
        sum(S, #=, N),
        numbers(0, N, Ws),
        scalar_product(Ws, S, #=, N),
        labeling([leftmost, up], S),
        nonzero(S, 0, Note).

key_pairs([], _, []).
key_pairs([X|Xs], I, [I-X|Ps]) :- I1 is I + 1, key_pairs(Xs, I1, Ps).

nonzero([], _, []).
nonzero([X|Xs], I, Nz) :-
        I1 is I + 1,
        (   X =:= 0 -> Nz = Nz1 ; Nz = [I=X|Nz1] ),
        nonzero(Xs, I1, Nz1).

% ---- Rostering ----

run(roster) :-
        each(roster_c, [global, bounds, local]).

roster_c(C) :- measure(roster(C), '7x20', roster(7, 20, 2718, C, Note), Note).

% Shifts: 0 off, 1 early, 2 late, 3 night.  Days are rows of Staff
% variables; weeks are their columns.
roster(Days, Staff, Seed, C, Note) :-
        length(Rows, Days),
        rows_of_length(Rows, Staff),
        transpose(Rows, Weeks),
        unavailable(25, Days, Staff, Seed, Rows, S1),
        restricted(Weeks, S1, _),
        day_demands(Rows, 1, C, DayOffs),
        staff_weeks(Weeks, C, StaffOffs),
        % Redundant: the days off counted by day and by staff member are
        % the same; without it the search thrashes, the gap between the
        % shifts needed and the staff's capacity being seen nowhere else.
        sum(DayOffs, #=, Off),
        sum(StaffOffs, #=, Off),
        append_all(Rows, Vars),
        labeling([ff], Vars),
        nonzero(Vars, 0, Worked),
        length(Worked, W),
        Note = worked(W).

rows_of_length([], _).
rows_of_length([R|Rs], N) :- length(R, N), domain(R, 0, 3), rows_of_length(Rs, N).

% Per day: early 5..6, late 5..6, night 4 (weekends, days 6 and 7: early
% 4..5, late 4..5, night 3); the rest off.  At least 92 shifts in the
% week, of the 97 the staff can work: tight enough for a search.
day_demands([], _, _, []).
day_demands([Row|Rows], D, C, [Off|Offs]) :-
        (   D >= 6 -> E = 4..5, L = 4..5, N = 3 ; E = 5..6, L = 5..6, N = 4 ),
        Off in 0..20, Early in E, Late in L, Night in N,
        global_cardinality(Row, [0-Off, 1-Early, 2-Late, 3-Night], [consistency(C)]),
        D1 is D + 1,
        day_demands(Rows, D1, C, Offs).

% Per staff member: at least two days off (at most five worked), at most
% two nights.
staff_weeks([], _, []).
staff_weeks([Week|Weeks], C, [Off|Offs]) :-
        Off in 2..7, Early in 0..7, Late in 0..7, Night in 0..2,
        global_cardinality(Week, [0-Off, 1-Early, 2-Late, 3-Night], [consistency(C)]),
        staff_weeks(Weeks, C, Offs).

% unavailable(+K, +Days, +Staff, +S0, +Rows, -S): K seeded (day, staff)
% pairs off (a pair drawn twice counts once).
unavailable(0, _, _, S, _, S) :- !.
unavailable(K, Days, Staff, S0, Rows, S) :-
        next(S0, S1), next(S1, S2),
        D is (S1 >> 8) mod Days, P is (S2 >> 8) mod Staff,
        nth0(D, Rows, Row), nth0(P, Row, X),
        X = 0,
        K1 is K - 1,
        unavailable(K1, Days, Staff, S2, Rows, S).

% restricted(+Weeks, +S0, -S): every seventh staff member never works
% nights, every ninth never early (by a seeded offset).
restricted(Weeks, S0, S) :-
        next(S0, S),
        Off is (S >> 8) mod 7,
        restrict_staff(Weeks, 0, Off).

restrict_staff([], _, _).
restrict_staff([W|Ws], I, Off) :-
        (   (I + Off) mod 7 =:= 0 -> each(no_shift(3), W) ; true ),
        (   (I + Off) mod 9 =:= 4 -> each(no_shift(1), W) ; true ),
        I1 is I + 1,
        restrict_staff(Ws, I1, Off).

no_shift(V, X) :- X #\= V.

% ---- Queens domination ----

run(domqueens) :-
        each(domqueens_n, [8, 9, 10, 11, 12]).

domqueens_n(N) :- measure(domqueens, N, domqueens(N, Note), Note).

domqueens(N, Note) :-
        Cells is N * N,
        numbers(0, Cells, Squares),
        cover_vars(Squares, N, Vs),
        Vs = [V00|_],
        upper_triangle(0, N, Upper0),
        sort(Upper0, Upper),
        list_to_fdset(Upper, UpperSet),
        V00 in_set UpperSet,
        nvalue(Q, Vs),
        fd_min(Q, Lo),
        deepen(Lo, Q, Vs),
        sort(Vs, Queens),
        dominates(Squares, N, Queens),
        length(Queens, Q),
        Note = queens(Q).

% deepen(+K, ?Q, +Vs): the least bound K on the number of queens Q, from K
% upwards, under which cover/2 finds an assignment.
deepen(K, Q, Vs) :-
        (   Q #=< K, cover(Vs, []) -> true
        ;   fd_max(Q, Max), K < Max,
            K1 is K + 1,
            deepen(K1, Q, Vs)
        ).

% cover(+Vs, +Excluded): a square whose candidates hold no queen placed yet
% (the values of the bound squares) is uncovered; the uncovered square
% with the fewest candidates outside Excluded (an FD set) takes each of
% them in turn, a new queen.  Once none is uncovered, every square takes a
% queen already placed, which adds none.
cover(Vs, Excluded) :-
        placed(Vs, Placed0),
        sort(Placed0, Placed),
        list_to_fdset(Placed, PlacedSet),
        (   uncovered(Vs, PlacedSet, Excluded, none, X) ->
            fd_set(X, S),
            fdset_subtract(S, Excluded, S1),
            fdset_to_list(S1, Candidates),
            place(Candidates, X, Vs, Excluded)
        ;   take_placed(Vs, PlacedSet)
        ).

% place(+Candidates, ?X, +Vs, +Excluded): X takes a candidate queen T; when
% that fails, T joins the excluded queens for the next candidates.  No
% solution left uses T then: in one that did, X could take T too (T covers
% X's square) without adding a queen, and that one was looked for in the
% branch X = T.
place([T|Ts], X, Vs, Excluded) :-
        (   X = T,
            cover(Vs, Excluded)
        ;   Ts \== [],
            fdset_add_element(Excluded, T, Excluded1),
            place(Ts, X, Vs, Excluded1)
        ).

placed([], []).
placed([V|Vs], Ps) :- ( integer(V) -> Ps = [V|Ps1] ; Ps = Ps1 ), placed(Vs, Ps1).

% uncovered(+Vs, +Placed, +Excluded, +Best0, -X): the unbound square
% without a placed queen among its candidates that has the fewest
% candidates outside Excluded (the first of them); fails when there is
% none.  A square left no candidate is taken at once (its branch fails).
uncovered([], _, _, Best, X) :- Best = best(_, X).
uncovered([V|Vs], Placed, Excluded, Best0, X) :-
        (   var(V), fd_set(V, S), fdset_disjoint(S, Placed),
            fdset_subtract(S, Excluded, S1), fdset_size(S1, Size),
            (   Best0 = best(Size0, _) -> Size < Size0 ; true )
        ->  (   Size =:= 0 -> X = V
            ;   uncovered(Vs, Placed, Excluded, best(Size, V), X)
            )
        ;   uncovered(Vs, Placed, Excluded, Best0, X)
        ).

take_placed([], _).
take_placed([V|Vs], Placed) :-
        (   integer(V) -> true
        ;   fd_set(V, S), fdset_intersection(S, Placed, I), fdset_min(I, V)
        ),
        take_placed(Vs, Placed).

% cover_vars(+Squares, +N, -Vs): per square, a variable over the squares
% from which a queen covers it.
cover_vars([], _, []).
cover_vars([S|Ss], N, [V|Vs]) :-
        findall(T, covers(T, S, N), Ts),
        list_to_fdset(Ts, Set),
        V in_set Set,
        cover_vars(Ss, N, Vs).

% covers(-T, +S, +N): a queen on square T covers square S.
covers(T, S, N) :-
        R is S // N, C is S mod N,
        upto(0, N, R2), upto(0, N, C2),
        (   R2 =:= R -> true
        ;   C2 =:= C -> true
        ;   R2 - C2 =:= R - C -> true
        ;   R2 + C2 =:= R + C
        ),
        T is R2 * N + C2.

% The squares (r, c) with r =< c covering (0, 0): row 0 and the diagonal.
upper_triangle(I, N, []) :- I >= N, !.
upper_triangle(I, N, [S, D|Ts]) :-
        S = I,
        D is I * N + I,
        I1 is I + 1,
        upper_triangle(I1, N, Ts).

% dominates(+Squares, +N, +Queens): the check of a solution.
dominates([], _, _).
dominates([S|Ss], N, Queens) :-
        one_of(Queens, T), covers(T, S, N), !,
        dominates(Ss, N, Queens).

% ---- Staff to shifts, with costs ----

run(assigncost) :-
        each(assigncost_n, [20-5, 50-8, 100-10]).

assigncost_n(N-M) :-
        measure(assigncost(shifts(M)), N, assigncost(N, M, Note), Note).

% The optima computed by tools/gcc_cost_optimum.py.
assigncost_optimum(20, 3250).
assigncost_optimum(50, 5303).
assigncost_optimum(100, 9121).

assigncost(N, M, Note) :-
        length(Xs, N), domain(Xs, 1, M),
        cost_rows(N, M, 4242, Rows, S1),
        unavailable_shifts(Xs, M, S1),
        Lo is max(0, N // M - 1), Hi is N // M + 2,
        M1 is M + 1, numbers(1, M1, Keys),
        shift_pairs(Keys, Lo, Hi, Vals),
        global_cardinality(Xs, Vals, [cost(Cost, Rows)]),
        fd_min(Cost, Bound),
        labeling([ff, minimize(Cost)], Xs),
        assigncost_optimum(N, Expected),
        (   Cost =:= Expected -> Check = as_the_flow ; Check = differs_from(Expected) ),
        Note = optimum(Cost, posted_bound(Bound), Check).

cost_rows(0, _, S, [], S) :- !.
cost_rows(N, M, S0, [Row|Rows], S) :-
        cost_row(M, S0, Row, S1),
        N1 is N - 1,
        cost_rows(N1, M, S1, Rows, S).

cost_row(0, S, [], S) :- !.
cost_row(K, S0, [C|Cs], S) :-
        next(S0, S1), C is (S1 >> 8) mod 1001,
        K1 is K - 1,
        cost_row(K1, S1, Cs, S).

unavailable_shifts([], _, _).
unavailable_shifts([X|Xs], M, S0) :-
        next(S0, S1),
        (   (S1 >> 8) mod 4 =:= 0 ->
            next(S1, S2), V is (S2 >> 8) mod M + 1, X #\= V
        ;   S2 = S1
        ),
        unavailable_shifts(Xs, M, S2).

shift_pairs([], _, _, []).
shift_pairs([K|Ks], Lo, Hi, [K-C|Ps]) :- C in Lo..Hi, shift_pairs(Ks, Lo, Hi, Ps).

% ---- Helpers ----

one_of([X|_], X).
one_of([_|Xs], X) :- one_of(Xs, X).

% upto(+I, +N, -X): X = I, I + 1, ..., N - 1 on backtracking.
upto(I, N, I) :- I < N.
upto(I, N, X) :- I1 is I + 1, I1 < N, upto(I1, N, X).

nth0(0, [X|_], X) :- !.
nth0(K, [_|Xs], X) :- K1 is K - 1, nth0(K1, Xs, X).
