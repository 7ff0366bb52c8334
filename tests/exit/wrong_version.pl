% A saved state of another version ends the process: $version/1 prints
% the numbers on standard error and exits with status 1, the output
% written before it kept.
main :-
        prolog:'$version'(1040103),
        write('the right version passes'), nl,
        prolog:'$version'(1040102),
        write('not reached'), nl.
