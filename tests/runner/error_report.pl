% The runner's report of an uncaught error whose term holds the term form
% of compiled code: a predicate whose first argument is a long integer, so
% that the index's switch table has that number's key.  The one item ends
% with type_error(integer, nan), its context holding the whole term; the
% runner writes it and goes on (see runner.error_report in CMakeLists.txt).

lst_big(12345678901234567890123, -98765432109876543210987654321).
lst_big(2.5, a).

test(error_term_holds_term_form_of_code) :-
        disassemble_predicate(lst_big/2, P),
        arg(nan, P, _).
