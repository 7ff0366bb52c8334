% The large run of tests/prolog/term_io_random.pl: every generated term
% that does not read back, printed (make round-trip N=100000 SEED=...).
:- include('../tests/prolog/term_io_random.pl').

main :- report_failures.
