% Consulted by a directive of load_files.pl: a relative name in a directive
% is found from the directory of the file being loaded.
lf_directive_part(here).
:- lf_count(directive_part).
