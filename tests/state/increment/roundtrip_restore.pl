% Adds the increments roundtrip_save.pl wrote to this program (which has
% its own check/0 and mine/1, a stale color/2 and a stale module shapes)
% and prints the answers again: the increments replace color/2 and module
% shapes whole and leave the rest of the program alone.
:- include(check).

color(stale, 0).
:- assertz(shapes:stale(1)).

main :-
        restore_increment('roundtrip.sav'),
        restore_increment('preds.sav'),
        check.
