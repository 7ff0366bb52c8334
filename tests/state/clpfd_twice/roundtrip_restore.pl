% Loads the finite-domain library (its native half opens), then restores
% the saved program, whose goal restores it a second time
% (tests/state/clpfd_twice/roundtrip_save.pl).
:- use_module(library(clpfd)).

main :- restore('roundtrip.sav').
