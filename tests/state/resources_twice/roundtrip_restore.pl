% Opens every foreign resource the system ships (the finite-domain library
% loads the timeout library) and leaves a code-list stream open, then
% restores the saved program, whose goal restores it a second time
% (tests/state/resources_twice/roundtrip_save.pl).
:- use_module(library(clpfd)).
:- use_module(library(codesio)).

main :-
        open_codes_stream("left open", _),
        restore('roundtrip.sav').
