% Benchmark (not a test): branch and bound, labeling/2 with
% minimize(Makespan), on scheduling instances read from the folder that
% the environment variable TRELIX_SCHED_DIR names.  Each problem prints
% per instance the CPU time, the solver's backtracks, the makespan found,
% whether it is the known optimum, the CPU time at which the last
% improving schedule was found and whether the search proved it within
% the limit (600 s per instance, or the number of seconds in the
% environment variable BENCH_LIMIT):
%
%   jobshop      the job shops ft06 (optimum 55), la01 (666), la03 (597)
%                and la05 (593) (the .jss files: comment lines starting
%                with #, a line "jobs machines", then per job its
%                operations as "machine duration" pairs in processing
%                order): one start variable per operation within 0 .. the
%                sum of all durations, each job's operations chained by
%                #=<, every machine a cumulative/2 of limit 1 over its
%                operations, the makespan at least every job's end; the
%                starts labeled by [min, step, up] (the earliest-starting
%                operation first);
%   jobshopenum  the same, labeled by [min, enum, up]: every choice tries
%                the values of a start in turn, so a bound that refutes
%                the choice's node must cut all of them at once;
%   jobshopdefault  the same with no option but minimize (the leftmost
%                start, step up);
%   rcpsp        the project-scheduling instances j301_1 (43), j301_2
%                (47), j3010_1 (42), j3020_5 (61) and j3030_3 (55) (the
%                .sm files): per job a start and an end, S + duration #=<
%                S' per precedence, a cumulative/2 per resource over the
%                jobs using it, the makespan the sink's start; [min, step,
%                up];
%   rcpspenum    the same with [min, enum, up].
%
% Run one problem with BENCH=Name (all when unset):
%   TRELIX_SCHED_DIR=../shared/sched BENCH=jobshop qemu-i386 build/prolog_main tests/bench/fd_optimise.pl
% make bench-optimise runs every problem, a process each, through
% tools/bench_fd.py (which also runs an older build first when
% BENCH_BEFORE names its prolog_main).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_sched.pl').
:- include('shared/fd_jobshop.pl').

main :- bench_main([jobshop, jobshopenum, jobshopdefault, rcpsp, rcpspenum]).

% instance(Kind, Name, Optimum)
instance(jss, ft06, 55).
instance(jss, la01, 666).
instance(jss, la03, 597).
instance(jss, la05, 593).
instance(sm, j301_1, 43).
instance(sm, j301_2, 47).
instance(sm, j3010_1, 42).
instance(sm, j3020_5, 61).
instance(sm, j3030_3, 55).

run(jobshop) :- each_of(jss, jobshop, jobshop([min, step, up])).
run(jobshopenum) :- each_of(jss, jobshopenum, jobshop([min, enum, up])).
run(jobshopdefault) :- each_of(jss, jobshopdefault, jobshop([])).
run(rcpsp) :- each_of(sm, rcpsp, rcpsp([min, step, up])).
run(rcpspenum) :- each_of(sm, rcpspenum, rcpsp([min, enum, up])).

% each_of(+Kind, +Problem, :Solve): measures call(Solve, File, Optimum,
% Ms, Note) as Problem(Name) on every instance of Kind.
each_of(Kind, Problem, Solve) :-
        limit_ms(Ms),
        (   environ('TRELIX_SCHED_DIR', Dir) -> true
        ;   format("~w: TRELIX_SCHED_DIR names no folder~n", [Problem]), fail
        ),
        \+ ( instance(Kind, Name, Opt),
             atom_concat(Dir, '/', D1), atom_concat(D1, Name, D2),
             atom_concat('.', Kind, Ext), atom_concat(D2, Ext, File),
             P =.. [Problem, Name],
             \+ measure(P, Opt, call(Solve, File, Opt, Ms, Note), Note) ).

% ---- Job shop ----

jobshop(Order, File, Opt, Ms, Note) :-
        read_jss(File, _, NMachines, Jobs),
        total_duration(Jobs, 0, H),
        Makespan in 0..H,
        jobs_vars(Jobs, H, Makespan, Ops, Starts),
        NM1 is NMachines - 1,
        machines(0, NM1, Ops),
        minimize_makespan(Order, Makespan, Starts, Opt, Ms, Note).

machines(K, N, _) :- K > N, !.
machines(K, N, Ops) :-
        machine_tasks(Ops, K, 1, Tasks),
        cumulative(Tasks, [limit(1)]),
        K1 is K + 1,
        machines(K1, N, Ops).

machine_tasks([], _, _, []).
machine_tasks([op(M, S, D)|Ops], K, Id, Tasks) :-
        Id1 is Id + 1,
        (   M =:= K -> E #= S + D, Tasks = [task(S, D, E, 1, Id)|Tasks1] ; Tasks = Tasks1 ),
        machine_tasks(Ops, K, Id1, Tasks1).

% ---- Project scheduling ----

rcpsp(Order, File, Opt, Ms, Note) :-
        read_sm(File, H, Jobs, Caps),
        job_starts(Jobs, H, Vars),
        precedences(Jobs, Vars),
        resources(Caps, 1, Jobs, Vars),
        starts(Vars, Starts),
        last_(Vars, Id-_),
        job_start(Vars, Id, Makespan),
        minimize_makespan(Order, Makespan, Starts, Opt, Ms, Note).

% Id-S per job, S within 0 .. H - its duration.
job_starts([], _, []).
job_starts([job(Id, D, _, _)|Js], H, [Id-S|Vs]) :-
        Last is H - D,
        S in 0..Last,
        job_starts(Js, H, Vs).

job_start([J-S0|Vs], Id, S) :- ( J =:= Id -> S = S0 ; job_start(Vs, Id, S) ).

starts([], []).
starts([_-S|Vs], [S|Ss]) :- starts(Vs, Ss).

precedences([], _).
precedences([job(Id, D, _, Succs)|Js], Vars) :-
        job_start(Vars, Id, S),
        successors(Succs, S, D, Vars),
        precedences(Js, Vars).

successors([], _, _, _).
successors([J|Js], S, D, Vars) :-
        job_start(Vars, J, SJ),
        S + D #=< SJ,
        successors(Js, S, D, Vars).

resources([], _, _, _).
resources([Cap|Caps], K, Jobs, Vars) :-
        resource_tasks(Jobs, Vars, K, Tasks),
        cumulative(Tasks, [limit(Cap)]),
        K1 is K + 1,
        resources(Caps, K1, Jobs, Vars).

resource_tasks([], [], _, []).
resource_tasks([job(Id, D, Rs, _)|Js], [_-S|Vs], K, Tasks) :-
        nth1(K, Rs, R),
        (   R > 0 -> E #= S + D, Tasks = [task(S, D, E, R, Id)|Tasks1] ; Tasks = Tasks1 ),
        resource_tasks(Js, Vs, K, Tasks1).

last_([X], X) :- !.
last_([_|Xs], X) :- last_(Xs, X).
