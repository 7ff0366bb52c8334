% A directive that runs out of memory (run with the memory source's
% ceiling set low) and that nothing catches: its report is the ISO error's,
% as a catcher would see the ball, and the load counts as failed.
grow(L) :- grow([x|L]).

:- write(loaded), nl.
:- grow([]).
main :- write('main ran'), nl.
