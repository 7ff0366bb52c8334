% copy_term/2 of shapes of ten million (shared/deep_walkers.pl of the
% Prolog tests): a list, and g/2 terms nested in the first and in the last
% argument.  A copy this big lies near the top of the 32-bit address
% space, where the ground analysis once checked its scratch room by a
% pointer sum that wrapped past 2^32, and wrote past the heap.  The copy
% must be made, or raise a resource error.

:- include('../../prolog/shared/deep_walkers.pl').

size(10000000).

copy_ok(S) :- size(N), shape(S, N, T, X), shape(S, N, T2, X2), outcome(copy_term, T, X, T2, X2, ok).

test(copy_term_of_a_list_of_ten_million) :- copy_ok(list).
test(copy_term_of_first_argument_nesting_ten_million_deep) :- copy_ok(first).
test(copy_term_of_last_argument_nesting_ten_million_deep) :- copy_ok(last).
