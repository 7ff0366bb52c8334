% The increment round trip (tests/state/roundtrip.cmake): this program
% prints its answers, then saves two modules in full (roundtrip.sav, by
% save_modules/2: shapes, and the library's timeout, whose foreign
% resource the restore must load again and make the stubs of) and some of
% its own predicates (preds.sav, by save_predicates/2).  roundtrip_restore.pl, a different program, adds
% both increments to itself with restore_increment/1 in a fresh process
% and must print the same answers.
:- use_module(shapes).
:- use_module(library(timeout)).
:- include(check).

color(red, 1). color(green, 2). color(blue, 3). color(f(x), 4).

:- dynamic counter/1.
counter(40).
counter(1000).

:- meta_predicate twice(0).
twice(G) :- call(G), call(G).

:- block waits(-).
waits(X) :- write(woke(X)), nl.

main :-
        check,
        save_modules([shapes, timeout], 'roundtrip.sav'),
        save_predicates([color/2, counter/1, twice/1, waits/1], 'preds.sav'),
        write(saved), nl.
