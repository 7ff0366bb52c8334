% Names below the library directory in a saved state.  Run by a system
% installed at $VR_PATH, it keeps names in the library, beside it and
% elsewhere, prints them (check/0) and saves itself in the working
% directory, the library's parent's parent.  A fresh process restoring the
% state prints the same lines, whether it is installed at the same place or
% elsewhere: a name in the library is printed relative to the restoring
% system's library, the others whole (tests/state/library_roundtrip.cmake).
:- dynamic kept/2.

:- prolog:'$getenv'('VR_LIBRARY_DIR', Lib),
   atom_concat(Work, 'inst/library/', Lib),
   atom_concat(Lib, 'clpfd.pl', InLib),
   atom_concat(Lib, 'sub/x y.pl', InSub),
   atom_concat(Work, 'inst/library', NoSlash),
   atom_concat(Work, 'inst/app.pl', Beside),
   atom_concat('/elsewhere', Lib, Elsewhere),
   assertz(kept(in_library, InLib)),
   assertz(kept(in_subdirectory, InSub)),
   assertz(kept(the_library, Lib)),
   assertz(kept(without_final_slash, NoSlash)),
   assertz(kept(beside, Beside)),
   assertz(kept(elsewhere, Elsewhere)).

% The library directory comes from the installation named by VR_PATH.
check :-
        prolog:'$getenv'('VR_LIBRARY_DIR', Lib),
        prolog:'$getenv'('VR_PATH', Path),
        ( atom_concat(Path, '/library/', Lib) -> writeq(installed_at_vr_path) ; writeq(not_at(Path, Lib)) ), nl,
        forall(kept(Kind, Name), ( describe(Name, Lib, Text), writeq(Kind = Text), nl )).

describe(Name, Lib, library(Rest)) :- atom_concat(Lib, Rest, Name), !.
describe(Name, _, whole(Name)).

main :-
        check,
        save_program('library.sav', check),
        write(saved), nl.
