% abort/0 in a directive of a file that this one loads ends both loads
% (status 1, as abort asks); nothing after it runs, no error is reported.
:- write('outer file'), nl.
:- ensure_loaded(abort_in_loaded_file_part).
:- write('outer file after the load'), nl.
main :- write('main ran'), nl.
