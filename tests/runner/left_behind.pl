% A test that writes outside its run's own directory: into the directory
% the run was started from, and into /tmp under a name holding the
% process id.  The runner reports each file as left behind
% (runner.left_behind, whose command removes them afterwards).

:- use_module(library(process)).

test(writes_beside_its_own_directory) :-
        process_id(P),
        number_codes(P, Cs),
        atom_codes(A, Cs),
        atom_concat('../left_behind_', A, F0),
        atom_concat(F0, '.txt', F),
        open(F, write, S), close(S),
        atom_concat('/tmp/trelix_left_behind_', A, T0),
        atom_concat(T0, '.txt', T),
        open(T, write, S2), close(S2).
