% An exception that nothing catches, whose term is cyclic: the report on
% standard error writes it unfolded, "..." where it repeats, and ends
% (it wrote for ever).
main :-
        write('before the error'), nl,
        X = f(X),
        atom_length(X, _).
