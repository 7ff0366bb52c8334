% halt(3) in a plain directive ends the load there: the directives after
% it, the initialization goal declared before it and main/0 do not run.
:- initialization((write('initialization ran'), nl)).
:- write('before halt'), nl, halt(3).
:- write('after halt'), nl.
main :- write('main ran'), nl.
