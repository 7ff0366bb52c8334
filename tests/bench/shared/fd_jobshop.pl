% The job shops of the scheduling benchmarks (included after fd_sched.pl
% by tests/bench/fd_disjoint1.pl and tests/bench/fd_optimise.pl): the
% reader of the .jss files and the model's variables, one start per
% operation within 0 .. the sum of all durations, each job's operations
% in order, the makespan after every job's last.  The including file
% puts the operations of each machine on its resource.

% read_jss(+File, -NJobs, -NMachines, -Jobs): the lines that are not
% comments: "NJobs NMachines", then one per job.
read_jss(File, NJobs, NMachines, Jobs) :-
        open(File, read, Stream),
        read_lines(Stream, Lines),
        close(Stream),
        data_lines(Lines, [[NJobs, NMachines]|Rows]),
        length(Rows0, NJobs),
        append(Rows0, _, Rows),
        rows_jobs(Rows0, Jobs).

% The numbers of every line that is neither a comment nor blank.
data_lines([], []).
data_lines([L|Ls], Rows) :-
        (   L = [0'#|_] -> Rows = Rows1
        ;   numbers_of(L, Ns), Ns \== [] -> Rows = [Ns|Rows1]
        ;   Rows = Rows1
        ),
        data_lines(Ls, Rows1).

rows_jobs([], []).
rows_jobs([R|Rs], [J|Js]) :- pairs(R, J), rows_jobs(Rs, Js).

pairs([], []).
pairs([M, D|Ns], [M-D|Ps]) :- pairs(Ns, Ps).

% total_duration(+Jobs, +H0, -H): H0 plus every duration.
total_duration([], H, H).
total_duration([J|Js], H0, H) :- job_sum(J, H0, H1), total_duration(Js, H1, H).

job_sum([], H, H).
job_sum([_-D|Os], H0, H) :- H1 is H0 + D, job_sum(Os, H1, H).

% Ops: op(Machine, Start, Duration) for every operation.
jobs_vars([], _, _, [], []).
jobs_vars([J|Js], H, M, Ops, Starts) :-
        job_vars(J, H, M, none, Ops, Ops1, Starts, Starts1),
        jobs_vars(Js, H, M, Ops1, Starts1).

job_vars([], _, M, Prev, Ops, Ops, Starts, Starts) :-
        (   Prev = S-D -> S + D #=< M ; true ).
job_vars([Mach-D|Os], H, M, Prev, [op(Mach, S, D)|Ops], Ops1, [S|Starts], Starts1) :-
        Last is H - D,
        S in 0..Last,
        (   Prev = PS-PD -> PS + PD #=< S ; true ),
        job_vars(Os, H, M, S-D, Ops, Ops1, Starts, Starts1).
