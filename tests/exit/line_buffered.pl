% Run on a terminal by line_buffered.py: each case writes one line its own
% way and then waits, with the line unflushed unless the standard output
% is line-buffered, until the test has seen it (file goN).

:- use_module(library(file_systems)).

main :-
        step(1, write('one by write/1\n')),
        step(2, (write(two), write(' by write/1 and nl/1'), nl)),
        step(3, (put_char(t), put_char(h), put_char(r), put_char(e), put_char(e), put_char('\n'))),
        step(4, format('four by format/2\n', [])),
        step(5, (write('five after a line '), write('and part of one\nsix '), write(x))),
        write(' ends at exit'), nl.

step(K, Goal) :-
        call(Goal),
        number_codes(K, Cs), atom_codes(F, [0'g, 0'o|Cs]),
        wait_for(F).

wait_for(F) :- ( file_exists(F) -> true ; wait_for(F) ).
