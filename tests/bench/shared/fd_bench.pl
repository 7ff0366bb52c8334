% The driver the solver's benchmarks share (included by tests/bench/fd_*.pl,
% each of which defines run/1 for its problems), the time limit of those
% that stop a search, and the generator their seeded instances are drawn
% from.

% bench_main(+All): runs the problem the environment variable BENCH names,
% or every problem of All when it is unset.
bench_main(All) :-
        (   environ('BENCH', Name) -> true ; Name = all ),
        (   Name == all -> run_all(All)
        ;   run(Name)
        ).

run_all([]).
run_all([N|Ns]) :- run(N), run_all(Ns).

% measure(+Problem, +Size, :Goal, ?Note): runs Goal once and prints a line;
% Goal may bind Note to a word about its solution.
measure(Problem, Size, Goal, Note) :-
        garbage_collect,
        fd_statistics(backtracks, B0),
        statistics(runtime, [T0|_]),
        (   call(Goal) -> Result = solved ; Result = no_solution ),
        statistics(runtime, [T1|_]),
        fd_statistics(backtracks, B1),
        statistics(memory_used, Mem),
        T is T1 - T0, B is B1 - B0, MB is Mem // 1048576,
        format("~w ~w: ~w", [Problem, Size, Result]),
        (   var(Note) -> true ; format(" (~w)", [Note]) ),
        format(" in ~w ms, ~w backtracks, ~w MB in use~n", [T, B, MB]),
        !.

% The time limit in milliseconds: 600 s, or the number of seconds in the
% environment variable BENCH_LIMIT.
limit_ms(Ms) :-
        (   environ('BENCH_LIMIT', L), atom_codes(L, Cs), number_codes(Secs, Cs) -> true
        ;   Secs = 600
        ),
        Ms is Secs * 1000.

each(_, []).
each(P, [X|Xs]) :- call(P, X), each(P, Xs).

% A linear congruential generator: the same seed, the same instance.
next(S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648.

% seeded(+N, +Seed0, +Max, -Values, -Seed): N values 1..Max by the
% generator.
seeded(0, S, _, [], S) :- !.
seeded(N, S0, Max, [D|Ds], S) :-
        next(S0, S1), D is (S1 >> 8) mod Max + 1,
        N1 is N - 1, seeded(N1, S1, Max, Ds, S).
