% The development system's start-up: what its set-up goals call beyond
% the debugger.
%
% reboot2(+Options) re-enters the top level's initial state after the
% boot state is loaded; this runtime has no top-level state to rebuild
% (no banner, no initialisation file is consulted here), so it only checks
% that Options is a list.

reboot2(Options) :-
        must_be(Options, list, reboot2(Options), 1).
