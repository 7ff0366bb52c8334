% A program without the finite-domain library, saved and then restored
% twice by a process that had the library loaded
% (tests/state/roundtrip.cmake, roundtrip_restore.pl).  A restore wipes
% the library with the rest of the old program, so its native half must
% be closed with it: check/0 prints the foreign resources open now (the
% "# FR:" lines of a state written at that moment) and what the program
% computes; after the second restore they must be what the saving run
% printed.  The program loads library(timeout), which the finite-domain
% library loads too: that resource is open in both runs.
:- use_module(library(file_systems)).
:- use_module(library(timeout)).

open_resources(Rs) :-
        save_program('probe.sav'),
        prolog:'$state_resources'('probe.sav', Rs),
        delete_file('probe.sav').

check :-
        open_resources(Rs), length(Rs, N),
        writeq(open(N, Rs)), nl,
        atom_codes(A, "abc"), atom_length(A, L), writeq(A-L), nl.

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
