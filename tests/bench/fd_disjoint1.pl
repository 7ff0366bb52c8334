% Benchmark (not a test): disjoint1/2 on scheduling problems.  Each
% problem prints its size, the CPU time, the solver's backtracks and the
% memory in use at the end:
%
%   jobshop  the job-shop instances ft06 (6 jobs x 6 machines, optimum 55)
%            and la01 .. la05 (10 x 5; 666, 655, 597, 590, 593), read from
%            the folder that the environment variable TRELIX_SCHED_DIR
%            names (the .jss files there: comment lines starting with #,
%            a line "jobs machines", then per job its operations as
%            "machine duration" pairs in processing order).  One start
%            variable per operation within 0 .. the sum of all durations,
%            each job's operations chained by #=<, one disjoint1/1 per
%            machine over its operations, the makespan at least every
%            job's end; the makespan minimised by labeling([min, step, up,
%            minimize(Makespan), time_out(Ms, Flag)]) over the starts
%            (branch and bound, the earliest-starting operation first).
%            The line gives the makespan, the CPU time at which the last
%            improving schedule was found (the optimum, once proved) and
%            whether the search proved it within the limit: 600 s per
%            instance, or the number of seconds in the environment
%            variable BENCH_LIMIT;
%   jobshopup  the same instances and model, the makespan labeled
%            upwards first from its least value (each value refuted in
%            turn by propagation and search under it), then the starts
%            as above: the first schedule found is optimal, and the time
%            to it is the time to the proof; the same limit;
%   unary    one disjoint1/1 of n = 50, 100, 200 tasks (seeded durations
%            1..10, origins within 0 .. twice the summed durations):
%            the time to post it, then the mean CPU time of one
%            propagation (a run of the constraint to its own fixpoint):
%            for each task in turn its origin is bounded (alternately
%            from below and from above, by half its range) and the bound
%            undone, 4000 // n rounds over the tasks; the same with every
%            other task optional (length 0 or its duration) and on a
%            circle (three tasks per item).
%
% Run one problem with BENCH=Name (all when unset):
%   TRELIX_SCHED_DIR=../shared/sched BENCH=jobshop qemu-i386 build/prolog_main tests/bench/fd_disjoint1.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-disjoint1, which names the folder).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_sched.pl').
:- include('shared/fd_jobshop.pl').

main :- bench_main([jobshop, jobshopup, unary]).

% ---- Job shop ----

% sched_instance(Name, Optimum)
sched_instance(ft06, 55).
sched_instance(la01, 666).
sched_instance(la02, 655).
sched_instance(la03, 597).
sched_instance(la04, 590).
sched_instance(la05, 593).

sched_files(jobshop, '.jss').

run(jobshop) :- each_instance(jobshop, jobshop).
run(jobshopup) :- each_instance(jobshopup, jobshopup).

jobshop(File, Opt, Ms, [jobs(NJobs), machines(NMachines)|Note]) :-
        read_jss(File, NJobs, NMachines, Jobs),
        jobshop_model(Jobs, NMachines, Starts, Makespan),
        minimize_makespan(Makespan, Starts, Opt, Ms, Note).

% The makespan upwards from its least value, then the starts.
jobshopup(File, Opt, Ms, [jobs(NJobs), machines(NMachines)|Note]) :-
        read_jss(File, NJobs, NMachines, Jobs),
        jobshop_model(Jobs, NMachines, Starts, Makespan),
        makespan_upwards(Makespan, Starts, Opt, Ms, Note).

% jobshop_model(+Jobs, +NMachines, -Starts, -Makespan): Jobs a list of
% jobs, each a list of Machine-Duration.
jobshop_model(Jobs, NMachines, Starts, Makespan) :-
        total_duration(Jobs, 0, H),
        Makespan in 0..H,
        jobs_vars(Jobs, H, Makespan, Ops, Starts),
        NM1 is NMachines - 1,
        machines(0, NM1, Ops).

machines(K, N, _) :- K > N, !.
machines(K, N, Ops) :-
        machine_items(Ops, K, Items),
        disjoint1(Items),
        K1 is K + 1,
        machines(K1, N, Ops).

machine_items([], _, []).
machine_items([op(M, S, D)|Ops], K, Items) :-
        (   M =:= K -> Items = [f(S, D)|Items1] ; Items = Items1 ),
        machine_items(Ops, K, Items1).

% ---- A unary resource ----

run(unary) :-
        each(unary_n, [50, 100, 200]).

unary_n(N) :-
        each(unary_kind(N), [plain, optional, circle]).

unary_kind(N, Kind) :- measure(unary(Kind), N, unary(N, Kind, Note), Note).

unary(N, Kind, Note) :-
        seeded(N, 4711, 10, Ds, _),
        sum_list(Ds, Sum),
        H is 2 * Sum,
        length(Ss, N),
        domain(Ss, 0, H),
        optional_lengths(Ds, Kind, 0, Ls),
        items(Ss, Ls, Items),
        (   Kind == circle -> H1 is H + 1, Options = [wrap(0, H1)] ; Options = [] ),
        statistics(runtime, [T0|_]),
        disjoint1(Items, Options),
        statistics(runtime, [T1|_]),
        Rounds is max(1, 4000 // N),
        rounds(Rounds, Ss, 0, K),
        statistics(runtime, [T2|_]),
        Post is T1 - T0,
        Per is (T2 - T1) * 1000 // K,
        Note = [post_ms(Post), propagations(K), us_per_propagation(Per)].

items([], [], []).
items([S|Ss], [L|Ls], [f(S, L)|Is]) :- items(Ss, Ls, Is).

rounds(0, _, K, K) :- !.
rounds(R, Ss, K0, K) :-
        narrow_each(Ss, K0, K1),
        R1 is R - 1,
        rounds(R1, Ss, K1, K).

% Each origin bounded by half its range, from below for the even tasks
% and from above for the odd ones, and the bound undone: one propagation
% each (the constraint runs to its own fixpoint).
narrow_each([], K, K).
narrow_each([S|Ss], K0, K) :-
        fd_min(S, Min), fd_max(S, Max),
        Mid is (Min + Max) // 2,
        (   K0 mod 2 =:= 0 -> \+ \+ S #>= Mid ; \+ \+ S #=< Mid ),
        K1 is K0 + 1,
        narrow_each(Ss, K1, K).

sum_list([], 0).
sum_list([X|Xs], S) :- sum_list(Xs, S0), S is S0 + X.
