% halt(3) in an initialization goal: the process ends with status 3 and
% the output before it, the unfinished last line too; the later
% initialization goal and main/0 do not run, and no error is reported.
:- initialization(start).
:- initialization((write('second goal ran'), nl)).
start :- write('initialization ran'), nl, write('without a newline'), halt(3).
main :- write('main ran'), nl.
