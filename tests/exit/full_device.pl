% Output to a standard output that cannot take it (the full device):
% the program succeeds, but what it wrote cannot be delivered at exit, so
% the process must not end as a success.
main :-
        write('written to a full device'), nl.
