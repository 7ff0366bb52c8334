% A write error on standard output during the run (the full device): the
% flush raises the error, which nothing catches.
main :-
        write('written to a full device'), nl,
        flush_output,
        write(user_error, 'not reached'), nl(user_error).
