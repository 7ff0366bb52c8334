% The graceful labellings of graceful.pl on the ladder of four columns,
% the larger size: graceful(4, C).
:- include(graceful).
