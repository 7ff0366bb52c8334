% What the scheduling benchmarks share (included after fd_bench.pl by
% tests/bench/fd_disjoint1.pl, tests/bench/fd_cumulative.pl and
% tests/bench/fd_cumulatives.pl): their instances read from files (each
% searched within fd_bench.pl's time limit), the two searches for the
% least makespan, the narrowing the per-propagation problems time, the
% reader of the project-scheduling files (.sm) and the reader of lines of
% numbers.  The including file defines
%   sched_instance(Name, Optimum)  its instances, with their known optima;
%   sched_files(Reader, Ext)       an instance's file is Name + Ext in the
%                                  folder the environment variable
%                                  TRELIX_SCHED_DIR names; Reader is the
%                                  word of the line saying it names none.

:- use_module(library(timeout)).

% each_instance(+Problem, :Solve): measures call(Solve, File, Optimum, Ms,
% Note) as Problem(Name) on every instance (instance_file/3), Ms the
% time limit.
each_instance(Problem, Solve) :-
        limit_ms(Ms),
        \+ ( instance_file(Name, Opt, File),
             P =.. [Problem, Name],
             \+ measure(P, Opt, call(Solve, File, Opt, Ms, Note), Note) ).

% instance_file(-Name, -Optimum, -File), every instance on backtracking.
instance_file(Name, Opt, File) :-
        sched_files(Reader, Ext),
        (   environ('TRELIX_SCHED_DIR', Dir) -> true
        ;   format("~w: TRELIX_SCHED_DIR names no folder~n", [Reader]), fail
        ),
        sched_instance(Name, Opt),
        atom_concat(Dir, '/', D1), atom_concat(D1, Name, D2), atom_concat(D2, Ext, File).

% ---- The least makespan ----

% minimize_makespan(+Makespan, +Starts, +Optimum, +Ms, -Note): branch and
% bound on Makespan, labeling the Starts (the earliest-starting first)
% within Ms.  Note: makespan(M), optimum or above(Optimum), found_at(T)
% the CPU time from the start of the search at which the last improving
% schedule was found (the optimum, once proved), then proved(T) with the
% time of the whole search, or not_proved_within(Ms).
minimize_makespan(Makespan, Starts, Opt, Ms, Note) :-
        minimize_makespan([min, step, up], Makespan, Starts, Opt, Ms, Note).

% minimize_makespan(+Order, +Makespan, +Vars, +Optimum, +Ms, -Note): the
% same, labeling Vars with the labeling options Order.
minimize_makespan(Order, Makespan, Starts, Opt, Ms, [makespan(M), Known, found_at(TBest), Proved]) :-
        statistics(runtime, [T0|_]),
        bb_put(sched_best, none),
        watch_susp(Starts, Susp),
        fd_global(sched_watch(Makespan, Starts, T0), s, [val(Makespan)|Susp]),
        append(Order, [minimize(Makespan), time_out(Ms, Flag)], Options),
        labeling(Options, Starts),
        statistics(runtime, [T1|_]),
        M = Makespan,
        (   bb_get(sched_best, best(M, TBest)) -> true ; TBest = unknown ),
        Proof is T1 - T0,
        (   M =:= Opt -> Known = optimum ; Known = above(Opt) ),
        (   Flag == success -> Proved = proved(Proof) ; Proved = not_proved_within(Ms) ).

watch_susp([], []).
watch_susp([S|Ss], [val(S)|Susp]) :- watch_susp(Ss, Susp).

% The time of every schedule the search finds (all starts and the
% makespan fixed) that is better than the ones before (branch and bound
% finds only better ones; when the time limit stops it, labeling gives
% the best one again, which is not recorded twice).
clpfd:dispatch_global(sched_watch(M, Starts, T0), S, S, Actions) :-
        (   integer(M), ground(Starts) ->
            (   bb_get(sched_best, best(M0, _)), M0 =< M -> true
            ;   statistics(runtime, [T|_]),
                Elapsed is T - T0,
                bb_put(sched_best, best(M, Elapsed))
            ),
            Actions = [exit]
        ;   Actions = []
        ).

% makespan_upwards(+Makespan, +Starts, +Optimum, +Ms, -Note): Makespan
% labeled upwards first from its least value (each value refuted in turn
% by propagation and search under it), then the Starts as above, within
% Ms: the first schedule found is optimal.  Note: lower_bound(LB), then
% makespan(M), optimum or above(Optimum) and proved(T), or
% not_proved_within(Ms).
makespan_upwards(Makespan, Starts, Opt, Ms, [lower_bound(LB)|Note]) :-
        fd_min(Makespan, LB),
        statistics(runtime, [T0|_]),
        time_out(( labeling([leftmost, step, up], [Makespan]),
                   once(labeling([min, step, up], Starts)) ), Ms, Flag),
        statistics(runtime, [T1|_]),
        T is T1 - T0,
        (   Flag == success ->
            (   Makespan =:= Opt -> Known = optimum ; Known = above(Opt) ),
            Note = [makespan(Makespan), Known, proved(T)]
        ;   Note = [not_proved_within(Ms)]
        ).

% ---- One resource ----

% optional_lengths(+Ds, +Kind, +I, -Ls): Ls the lengths Ds, every other
% one (from the second, counting from I) optional, 0 or its own, for
% Kind optional.
optional_lengths([], _, _, []).
optional_lengths([D|Ds], Kind, I, [L|Ls]) :-
        (   Kind == optional, I mod 2 =:= 1 -> list_to_fdset([0, D], Set), L in_set Set ; L = D ),
        I1 is I + 1,
        optional_lengths(Ds, Kind, I1, Ls).

% ---- The .sm reader (project scheduling) ----

% read_sm(+File, -Horizon, -Jobs, -Caps): Jobs a list of job(Id,
% Duration, Demands, Successors) in the file's order, Caps the
% renewable resources' capacities.
read_sm(File, H, Jobs, Caps) :-
        open(File, read, Stream),
        read_lines(Stream, Lines),
        close(Stream),
        after(Lines, "horizon", [HLine|_]),
        numbers_of(HLine, [H|_]),
        after(Lines, "PRECEDENCE RELATIONS:", [_|PLines]),
        section(PLines, PRows),
        after(Lines, "REQUESTS/DURATIONS:", [_, _|RLines]),
        section(RLines, RRows),
        after(Lines, "RESOURCEAVAILABILITIES:", [_, CLine|_]),
        numbers_of(CLine, Caps),
        jobs(PRows, RRows, Jobs).

% after(+Lines, +Prefix, -Rest): Rest starts with the first line that
% begins with Prefix ("horizon") or follows it (a section's title line).
after([L|Ls], Prefix, Rest) :-
        (   append(Prefix, Tail, L) ->
            (   Prefix == "horizon" -> Rest = [Tail|Ls] ; Rest = Ls )
        ;   after(Ls, Prefix, Rest)
        ).

% The rows of numbers up to the next line of stars.
section([L|Ls], Rows) :-
        (   L = [0'*|_] -> Rows = []
        ;   numbers_of(L, Ns), Ns \== [] -> Rows = [Ns|Rows1], section(Ls, Rows1)
        ;   section(Ls, Rows)
        ).

% jobs(+PRows, +RRows, -Jobs): a precedence row is Id, Modes, NSucc,
% Succ...; a request row Id, Mode, Duration, Demand...
jobs([], [], []).
jobs([[Id, _, _|Succs]|Ps], [[Id, _, D|Rs]|Qs], [job(Id, D, Rs, Succs)|Js]) :-
        jobs(Ps, Qs, Js).

% ---- Reading the files ----

% read_lines(+Stream, -Lines): every line, as a list of codes.
read_lines(Stream, Lines) :-
        get_code(Stream, C),
        (   C =:= -1 -> Lines = []
        ;   line_rest(C, Stream, Line, End),
            Lines = [Line|Lines1],
            (   End =:= -1 -> Lines1 = [] ; read_lines(Stream, Lines1) )
        ).

line_rest(C, _, [], C) :- ( C =:= 10 ; C =:= -1 ), !.
line_rest(C, Stream, [C|Cs], End) :- get_code(Stream, C1), line_rest(C1, Stream, Cs, End).

% numbers_of(+Codes, -Ns): the unsigned integers of a line, in order.
numbers_of([], []).
numbers_of([C|Cs], Ns) :-
        (   digit(C) -> digits([C|Cs], Ds, Rest), number_codes(N, Ds), Ns = [N|Ns1], numbers_of(Rest, Ns1)
        ;   numbers_of(Cs, Ns)
        ).

digits([C|Cs], [C|Ds], Rest) :- digit(C), !, digits(Cs, Ds, Rest).
digits(Cs, [], Cs).

digit(C) :- C >= 0'0, C =< 0'9.

% K times the start of the next task (round the list) bounded by half
% its range, from below and from above in turn, and the bound undone:
% one propagation each (the constraint runs to its own fixpoint).
narrow_some(0, _, _, _) :- !.
narrow_some(K, [], All, I) :- !, narrow_some(K, All, All, I).
narrow_some(K, [S|Ss], All, I) :-
        fd_min(S, Min), fd_max(S, Max),
        Mid is (Min + Max) // 2,
        (   I mod 2 =:= 0 -> \+ \+ S #>= Mid ; \+ \+ S #=< Mid ),
        K1 is K - 1, I1 is I + 1,
        narrow_some(K1, Ss, All, I1).
