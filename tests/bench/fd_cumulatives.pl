% Benchmark (not a test): cumulatives/3 on scheduling problems with
% several machines, every capacity an upper limit (bound(upper)).  Each
% problem prints its size, the CPU time, the solver's backtracks and the
% memory in use at the end:
%
%   split    project scheduling on parallel machines, from the instances
%            j3010_1 (optimum 42), j3020_5 (61) and j3030_3 (55) read
%            from the folder that the environment variable
%            TRELIX_SCHED_DIR names (the .sm files there): one resource
%            of capacity C becomes two machines, of capacities ceil(C/2)
%            and floor(C/2) (together C, so every schedule of the split
%            problem is one of the original, whose optimum is a lower
%            bound: "optimum" in the line means the split problem reaches
%            it), and each job using it runs on either machine where its
%            demand fits (on the first alone when the demand is above
%            floor(C/2)); the other resources stay one machine each.
%            The resource split is the one with the most jobs among those
%            whose largest demand fits ceil(C/2) (the first on a tie);
%            j301_1 and j301_2 have none (demands of 10 against
%            capacities of 14 at most) and are left out.  One
%            cumulatives/3 over every resource, a task per job and
%            resource it uses (the job's start and end shared), the
%            precedences as S + D #=< S', the makespan the sink job's
%            start, minimised by labeling([leftmost, step, up,
%            minimize(Makespan), time_out(Ms, Flag)]) over each job's
%            start followed by its machine, jobs in the file's order (a
%            job's successors come after it: a serial schedule).  The
%            line gives the split resource, the makespan, the CPU time at
%            which the last improving schedule was found (the optimum,
%            once proved) and whether the search proved it within the
%            limit: 600 s per instance, or the number of seconds in the
%            environment variable BENCH_LIMIT;
%   splitall the same with generalization(true) and task_intervals(true);
%   machines n = 100 and 500 tasks on 5 machines of capacities 8..12
%            (seeded durations 1..10 and heights 1..5, starts within 0 ..
%            twice the summed energy over the summed capacities): the time
%            to post, then the mean CPU time of one propagation (a run of
%            the constraint to its own fixpoint): the start of one task
%            after another is bounded (alternately from below and from
%            above, by half its range) and the bound undone, max(10,
%            20000 // n) times; each task on any machine (plain), each
%            fixed on machine 1 + (its index mod 5) (fixed), and any
%            machine with generalization(true) (general) or with
%            task_intervals(true) (intervals).
%
% Run one problem with BENCH=Name (all when unset):
%   TRELIX_SCHED_DIR=../shared/sched BENCH=split qemu-i386 build/prolog_main tests/bench/fd_cumulatives.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-cumulatives, which names the folder).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_sched.pl').

main :- bench_main([split, splitall, machines]).

% ---- Project scheduling on parallel machines ----

% sched_instance(Name, Optimum): the optimum of the original instance.
sched_instance(j3010_1, 42).
sched_instance(j3020_5, 61).
sched_instance(j3030_3, 55).

sched_files(split, '.sm').

run(split) :- each_instance(split, split([])).
run(splitall) :- each_instance(splitall, split([generalization(true), task_intervals(true)])).

split(Extra, File, Opt, Ms, [jobs(NJobs), split(R, C1, C2)|Note]) :-
        read_sm(File, H, Jobs, Caps),
        split_resource(Jobs, Caps, R),
        nth1(R, Caps, C),
        C1 is (C + 1) // 2, C2 is C // 2,
        split_model(Jobs, Caps, R, C1, C2, H, Extra, Vars, Makespan),
        minimize_makespan([leftmost, step, up], Makespan, Vars, Opt, Ms, Note),
        length(Jobs, NJobs).

% split_resource(+Jobs, +Caps, -R): the resource whose largest demand is
% at most ceil(C/2) used by the most jobs (the first on a tie); fails
% when there is none.
split_resource(Jobs, Caps, R) :-
        split_candidates(Caps, 1, Jobs, Cands),
        Cands = [_|_],
        split_best(Cands, R).

split_candidates([], _, _, []).
split_candidates([C|Cs], K, Jobs, Cands) :-
        demands(Jobs, K, Ds),
        largest(Ds, 0, Max),
        length(Ds, Users),
        (   Max =< (C + 1) // 2 -> Cands = [Users-K|Cands1] ; Cands = Cands1 ),
        K1 is K + 1,
        split_candidates(Cs, K1, Jobs, Cands1).

split_best([U-K|Cs], R) :- split_best(Cs, U, K, R).
split_best([], _, R, R).
split_best([U-K|Cs], U0, K0, R) :-
        (   U > U0 -> split_best(Cs, U, K, R) ; split_best(Cs, U0, K0, R) ).

largest([], M, M).
largest([X|Xs], M0, M) :- M1 is max(M0, X), largest(Xs, M1, M).

last_of([X], X) :- !.
last_of([_|Xs], X) :- last_of(Xs, X).

% The positive demands on resource K.
demands([], _, []).
demands([job(_, _, Rs, _)|Js], K, Ds) :-
        nth1(K, Rs, R),
        (   R > 0 -> Ds = [R|Ds1] ; Ds = Ds1 ),
        demands(Js, K, Ds1).

% split_model(+Jobs, +Caps, +R, +C1, +C2, +H, +Extra, -Vars, -Makespan):
% resource K is machine K, the split resource R machines R (ceil(C/2))
% and 10 + R (floor(C/2)); Vars each job's start, then its machine
% variable when it uses R, in the file's order.
split_model(Jobs, Caps, R, C1, C2, H, Extra, Vars, Makespan) :-
        split_vars(Jobs, H, JVs),
        split_precedences(Jobs, JVs),
        R2 is 10 + R,
        split_machines(Caps, 1, R, C1, R2, C2, Machines),
        split_tasks(Jobs, JVs, R, R2, C2, Tasks, Vars),
        cumulatives(Tasks, Machines, [bound(upper)|Extra]),
        last_of(JVs, v(_, Makespan, _, _)).

% v(Id, S, E, D) per job.
split_vars([], _, []).
split_vars([job(Id, D, _, _)|Js], H, [v(Id, S, E, D)|Vs]) :-
        Last is H - D,
        S in 0..Last,
        E #= S + D,
        split_vars(Js, H, Vs).

split_precedences([], _).
split_precedences([job(Id, D, _, Succs)|Js], JVs) :-
        job_start(JVs, Id, S),
        split_succs(Succs, S, D, JVs),
        split_precedences(Js, JVs).

split_succs([], _, _, _).
split_succs([J|Js], S, D, JVs) :-
        job_start(JVs, J, SJ),
        S + D #=< SJ,
        split_succs(Js, S, D, JVs).

job_start([v(J, S0, _, _)|Vs], Id, S) :- ( J =:= Id -> S = S0 ; job_start(Vs, Id, S) ).

split_machines([], _, _, _, _, _, []).
split_machines([C|Cs], K, R, C1, R2, C2, Ms) :-
        (   K =:= R -> Ms = [machine(K, C1), machine(R2, C2)|Ms1] ; Ms = [machine(K, C)|Ms1] ),
        K1 is K + 1,
        split_machines(Cs, K1, R, C1, R2, C2, Ms1).

% A task per job and resource it uses; Vars the job's start, then its
% machine on R when it uses R (either half where its demand fits).
split_tasks([], [], _, _, _, [], []).
split_tasks([job(_, D, Rs, _)|Js], [v(_, S, E, _)|Vs], R, R2, C2, Tasks, [S|Vars]) :-
        resource_tasks(Rs, 1, S, D, E, R, R2, C2, Tasks, Tasks1, Vars, Vars1),
        split_tasks(Js, Vs, R, R2, C2, Tasks1, Vars1).

resource_tasks([], _, _, _, _, _, _, _, Ts, Ts, Vs, Vs).
resource_tasks([Dem|Dems], K, S, D, E, R, R2, C2, Ts, Ts0, Vs, Vs0) :-
        (   Dem =:= 0 -> Ts = Ts1, Vs = Vs1
        ;   K =:= R ->
            (   Dem =< C2 -> M in_set [[K|K], [R2|R2]] ; M = K ),
            Ts = [task(S, D, E, Dem, M)|Ts1],
            (   var(M) -> Vs = [M|Vs1] ; Vs = Vs1 )
        ;   Ts = [task(S, D, E, Dem, K)|Ts1], Vs = Vs1
        ),
        K1 is K + 1,
        resource_tasks(Dems, K1, S, D, E, R, R2, C2, Ts1, Ts0, Vs1, Vs0).

% ---- Tasks on five machines ----

run(machines) :-
        each(machines_n, [100, 500]).

machines_n(N) :-
        each(machines_kind(N), [plain, fixed, general, intervals]).

machines_kind(N, Kind) :- measure(machines(Kind), N, machines(N, Kind, Note), Note).

machines(N, Kind, Note) :-
        seeded(N, 4711, 10, Ds, S1),
        seeded(N, S1, 5, Hs, _),
        Caps = [8, 9, 10, 11, 12],
        machine_terms(Caps, 1, Machines),
        energy(Ds, Hs, 0, Energy),
        H is 2 * Energy // 50 + 10,
        length(Ss, N),
        domain(Ss, 0, H),
        machine_tasks(Ss, Ds, Hs, H, Kind, 0, Tasks),
        (   Kind == general -> Opts = [bound(upper), generalization(true)]
        ;   Kind == intervals -> Opts = [bound(upper), task_intervals(true)]
        ;   Opts = [bound(upper)]
        ),
        statistics(runtime, [T0|_]),
        cumulatives(Tasks, Machines, Opts),
        statistics(runtime, [T1|_]),
        K is max(10, 20000 // N),
        narrow_some(K, Ss, Ss, 0),
        statistics(runtime, [T2|_]),
        Post is T1 - T0,
        Per is (T2 - T1) * 1000 // K,
        Note = [post_ms(Post), propagations(K), us_per_propagation(Per)].

machine_terms([], _, []).
machine_terms([C|Cs], K, [machine(K, C)|Ms]) :- K1 is K + 1, machine_terms(Cs, K1, Ms).

energy([], [], E, E).
energy([D|Ds], [H|Hs], E0, E) :- E1 is E0 + D * H, energy(Ds, Hs, E1, E).

% Task I on machine 1 + I mod 5 (fixed), else on any of the five.
machine_tasks([], [], [], _, _, _, []).
machine_tasks([S|Ss], [D|Ds], [Hh|Hs], H, Kind, I, [task(S, D, E, Hh, M)|Ts]) :-
        EH is H + 10,
        E in 0..EH,
        (   Kind == fixed -> M is 1 + I mod 5 ; M in 1..5 ),
        I1 is I + 1,
        machine_tasks(Ss, Ds, Hs, H, Kind, I1, Ts).
