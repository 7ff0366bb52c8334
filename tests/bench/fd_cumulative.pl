% Benchmark (not a test): cumulative/2 on scheduling problems.  Each
% problem prints its size, the CPU time, the solver's backtracks and the
% memory in use at the end:
%
%   rcpsp    the project-scheduling instances j301_1 (30 jobs, 4
%            resources, optimum 43), j301_2 (47), j3010_1 (42), j3020_5
%            (61) and j3030_3 (55), read from the folder that the
%            environment variable TRELIX_SCHED_DIR names (the .sm files
%            there: the precedence relations, then per job its duration
%            and its demand on each resource, then the capacities).  One
%            start and one end variable per job within 0 .. the file's
%            horizon, S + duration #=< S' per precedence, one
%            cumulative/2 per resource over the jobs that use it (limit
%            its capacity), the makespan the sink job's start; the
%            makespan minimised by labeling([min, step, up,
%            minimize(Makespan), time_out(Ms, Flag)]) over the starts
%            (branch and bound, the earliest-starting job first).  The
%            line gives the makespan, the CPU time at which the last
%            improving schedule was found (the optimum, once proved) and
%            whether the search proved it within the limit: 600 s per
%            instance, or the number of seconds in the environment
%            variable BENCH_LIMIT;
%   rcpspprec  the same, the precedences also handed to every
%            cumulative/2 (all jobs in each, height 0 where a job does
%            not use the resource; Dist = S(successor) - S(job) at least
%            the job's duration), which lets the resource's reasoning
%            follow the chains;
%   rcpspup  the model of rcpsp, the makespan labeled upwards first from
%            its least value (each value refuted in turn by propagation
%            and search under it), then the starts as above: the first
%            schedule found is optimal, and the time to it is the time to
%            the proof; the same limit;
%   rcpspglobal, rcpspupglobal  rcpsp and rcpspup with global(true) in
%            every cumulative/2 (the energy reasoning: task intervals,
%            and with the sizes fixed the slack filtering on the
%            packable-length tables);
%   resource one cumulative/2 of n = 100, 500, 2000 tasks (seeded
%            durations 1..10 and heights 1..5, limit 10, starts within 0
%            .. twice the summed energy over the limit): the time to post
%            it, then the mean CPU time of one propagation (a run of the
%            constraint to its own fixpoint): the start of one task after
%            another is bounded (alternately from below and from above,
%            by half its range) and the bound undone, max(10, 20000 // n)
%            times; the same with every other task optional (duration 0
%            or its own), and with global(true).
%
% Run one problem with BENCH=Name (all when unset):
%   TRELIX_SCHED_DIR=../shared/sched BENCH=rcpsp qemu-i386 build/prolog_main tests/bench/fd_cumulative.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-cumulative, which names the folder).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_sched.pl').

main :- bench_main([rcpsp, rcpspprec, rcpspup, rcpspglobal, rcpspupglobal, resource]).

% ---- Project scheduling ----

% sched_instance(Name, Optimum)
sched_instance(j301_1, 43).
sched_instance(j301_2, 47).
sched_instance(j3010_1, 42).
sched_instance(j3020_5, 61).
sched_instance(j3030_3, 55).

sched_files(rcpsp, '.sm').

run(rcpsp) :- each_instance(rcpsp, rcpsp(plain)).
run(rcpspprec) :- each_instance(rcpspprec, rcpsp(precedences)).
run(rcpspup) :- each_instance(rcpspup, rcpspup(plain)).
run(rcpspglobal) :- each_instance(rcpspglobal, rcpsp(global)).
run(rcpspupglobal) :- each_instance(rcpspupglobal, rcpspup(global)).

rcpsp(How, File, Opt, Ms, [jobs(NJobs), lower_bound(LB)|Note]) :-
        read_sm(File, H, Jobs, Caps),
        rcpsp_model(Jobs, Caps, H, How, Starts, Makespan),
        fd_min(Makespan, LB),
        minimize_makespan(Makespan, Starts, Opt, Ms, Note),
        length(Jobs, NJobs).

% The makespan upwards from its least value, then the starts.
rcpspup(How, File, Opt, Ms, [jobs(NJobs)|Note]) :-
        read_sm(File, H, Jobs, Caps),
        rcpsp_model(Jobs, Caps, H, How, Starts, Makespan),
        makespan_upwards(Makespan, Starts, Opt, Ms, Note),
        length(Jobs, NJobs).

% rcpsp_model(+Jobs, +Caps, +H, +How, -Starts, -Makespan): Jobs a list of
% job(Id, Duration, Demands, Successors); the last job is the sink.
rcpsp_model(Jobs, Caps, H, How, Starts, Makespan) :-
        job_vars(Jobs, H, Vars),
        precedences(Jobs, Vars, PTerms),
        length(Caps, NR),
        resources(1, NR, Caps, Jobs, Vars, How, PTerms),
        starts(Vars, Starts),
        last_var(Vars, v(_, Makespan, _, _)).

% The start of job Id.
job_var([v(J, S0, _, _)|Vs], Id, S) :- ( J =:= Id -> S = S0 ; job_var(Vs, Id, S) ).

last_var([V], V) :- !.
last_var([_|Vs], V) :- last_var(Vs, V).

% v(Id, S, E, D) per job.
job_vars([], _, []).
job_vars([job(Id, D, _, _)|Js], H, [v(Id, S, E, D)|Vs]) :-
        Last is H - D,
        S in 0..Last,
        E in D..H,
        job_vars(Js, H, Vs).

starts([], []).
starts([v(_, S, _, _)|Vs], [S|Ss]) :- starts(Vs, Ss).

% S(job) + D(job) #=< S(successor) for every precedence, and the
% cumulative's term Succ-Job #= Dist with Dist in D(job)..H.
precedences([], _, []).
precedences([job(Id, D, _, Succs)|Js], Vars, Ps) :-
        job_var(Vars, Id, S),
        succ_prec(Succs, Id, S, D, Vars, Ps, Ps1),
        precedences(Js, Vars, Ps1).

succ_prec([], _, _, _, _, Ps, Ps).
succ_prec([J|Js], Id, S, D, Vars, [J-Id #= Dist|Ps], Ps1) :-
        job_var(Vars, J, SJ),
        S + D #=< SJ,
        Dist #>= D, fd_max(SJ, Max), Dist #=< Max,
        succ_prec(Js, Id, S, D, Vars, Ps, Ps1).

resources(K, N, _, _, _, _, _) :- K > N, !.
resources(K, N, [Cap|Caps], Jobs, Vars, How, PTerms) :-
        resource_tasks(Jobs, Vars, K, How, Tasks),
        (   How == precedences -> Opts = [limit(Cap), precedences(PTerms)]
        ;   How == global -> Opts = [limit(Cap), global(true)]
        ;   Opts = [limit(Cap)]
        ),
        cumulative(Tasks, Opts),
        K1 is K + 1,
        resources(K1, N, Caps, Jobs, Vars, How, PTerms).

% The jobs using resource K (every job with How = precedences, height 0
% where it does not use it).
resource_tasks([], [], _, _, []).
resource_tasks([job(Id, D, Rs, _)|Js], [v(Id, S, E, _)|Vs], K, How, Tasks) :-
        nth1(K, Rs, R),
        (   R > 0 -> Tasks = [task(S, D, E, R, Id)|Tasks1]
        ;   How == precedences -> Tasks = [task(S, D, E, 0, Id)|Tasks1]
        ;   Tasks = Tasks1
        ),
        resource_tasks(Js, Vs, K, How, Tasks1).

% ---- One resource ----

run(resource) :-
        each(resource_n, [100, 500, 2000]).

resource_n(N) :-
        each(resource_kind(N), [plain, optional, global]).

resource_kind(N, Kind) :- measure(resource(Kind), N, resource(N, Kind, Note), Note).

resource(N, Kind, Note) :-
        seeded(N, 4711, 10, Ds, S1),
        seeded(N, S1, 5, Hs, _),
        energy(Ds, Hs, 0, Energy),
        H is 2 * Energy // 10 + 10,
        length(Ss, N),
        domain(Ss, 0, H),
        optional_lengths(Ds, Kind, 0, Ls),
        tasks(Ss, Ls, Hs, H, 1, Tasks),
        statistics(runtime, [T0|_]),
        (   Kind == global -> Opts = [limit(10), global(true)] ; Opts = [limit(10)] ),
        cumulative(Tasks, Opts),
        statistics(runtime, [T1|_]),
        K is max(10, 20000 // N),
        narrow_some(K, Ss, Ss, 0),
        statistics(runtime, [T2|_]),
        Post is T1 - T0,
        Per is (T2 - T1) * 1000 // K,
        Note = [post_ms(Post), propagations(K), us_per_propagation(Per)].

energy([], [], E, E).
energy([D|Ds], [H|Hs], E0, E) :- E1 is E0 + D * H, energy(Ds, Hs, E1, E).

tasks([], [], [], _, _, []).
tasks([S|Ss], [D|Ds], [Hh|Hs], H, Id, [task(S, D, E, Hh, Id)|Ts]) :-
        EH is H + 10,
        E in 0..EH,
        Id1 is Id + 1,
        tasks(Ss, Ds, Hs, H, Id1, Ts).
