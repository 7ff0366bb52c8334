% Output to a standard output that was closed when the process started:
% the program succeeds, but what it wrote goes nowhere, so the process
% must not end as a success.
main :-
        write('written to a closed standard output'), nl.
