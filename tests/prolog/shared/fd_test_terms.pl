% Comparing terms in the solver's test files: goals and error terms
% against the expected ones, whatever their variables are named.

% variant(+A, +B): the same term up to the names of their (unshared)
% variables.
variant(A, B) :-
        \+ \+ ( term_variables(A, VA), term_variables(B, VB),
                name_vars(VA, 0), name_vars(VB, 0), A == B ).

name_vars([], _).
name_vars([V|Vs], I) :- V = '$v'(I), I1 is I + 1, name_vars(Vs, I1).
