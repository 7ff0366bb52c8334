% A program with the timeout library, saved and then restored twice by a
% process that had every foreign resource the system ships open, and a
% stream of one of them (tests/state/roundtrip.cmake,
% roundtrip_restore.pl).  A restore wipes the program that loaded them, so
% it must shut each of them down (its deinit function closes what it
% keeps open) and close it; the state opens again the ones it lists.
% check/0 prints the resources open now (the "# FR:" lines of a state
% written at that moment) and the streams open; after the second restore
% they must be what the saving run printed.
:- use_module(library(file_systems)).
:- use_module(library(timeout)).

open_resources(Rs) :-
        save_program('probe.sav'),
        prolog:'$state_resources'('probe.sav', Rs),
        delete_file('probe.sav').

check :-
        open_resources(Rs), length(Rs, N),
        writeq(open(N, Rs)), nl,
        findall(S, current_stream(_, _, S), Ss), length(Ss, K),
        writeq(streams(K)), nl,
        time_out(true, 1000, R), writeq(R), nl.

% The goal the state runs after a restore: the first restore restores it
% once more (a file marks that it has), the second prints the answers.
again :-
        (   file_exists('restored_once') -> check
        ;   open('restored_once', write, S), close(S),
            restore('roundtrip.sav')
        ).

main :-
        check,
        save_program('roundtrip.sav', again),
        write(saved), nl.
