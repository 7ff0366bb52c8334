% Loaded by abort_in_loaded_file.pl.
:- write('loaded file'), nl, abort.
:- write('loaded file after abort'), nl.
