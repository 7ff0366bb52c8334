% The large run of tests/prolog/term_io_random.pl (make round-trip
% N=100000 SEED=...): every generated term whose text does not read back
% as itself, printed with its text and what was read, then the count;
% the exit status is 1 when there is one.
:- include('../tests/prolog/term_io_random.pl').

main :-
        setting('TRELIX_ROUND_TRIP_TERMS', 400, N),
        setting('TRELIX_ROUND_TRIP_SEED', 20240611, Seed),
        report_failures(K),
        format("~d terms from seed ~d, three writers each: ~d failed~n", [N, Seed, K]),
        (   K =:= 0 -> true ; halt(1) ).
