% The answers both runs of the increment round trip print (included by
% roundtrip_save.pl and roundtrip_restore.pl).  It changes nothing that
% the saving run saves afterwards.
check :-
        findall(C-N, color(C, N), Colors), writeq(Colors), nl,
        ( color(blue, B) -> writeq(blue(B)) ; write(no_blue) ), nl,
        findall(X, counter(X), Xs), writeq(Xs), nl,
        assertz(counter(new)), retract(counter(new)),
        twice(write(t)), nl,
        waits(W), write(before), nl, W = go,
        shapes:area(square(3), A1), shapes:area(strip(2, 5), A2), writeq(A1/A2), nl,
        findall(P, shapes:shape(P), Ps), writeq(Ps), nl,
        assertz(shapes:shape(hexagon)), findall(P, shapes:shape(P), Ps2), writeq(Ps2), nl,
        retract(shapes:shape(hexagon)),
        ( current_predicate(shapes:stale/1) -> write(stale) ; write(wiped) ), nl,
        findall(M, mine(M), Ms), writeq(Ms), nl,
        timeout:time_out(true, 1000, R), writeq(R), nl.

% The restoring program's own predicate: an increment adds to a program,
% it does not replace it.
mine(kept).
