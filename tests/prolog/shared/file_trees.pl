% Scratch folders for the tests that write files: in/3 names an entry of a
% folder, remove_tree/1 removes a folder with everything in it.  Included
% by the test files that need them (library(file_systems) loaded there).

in(Dir, Name, Path) :- atom_concat(Dir, '/', D1), atom_concat(D1, Name, Path).

remove_tree(Dir) :-
        directory_files(Dir, Names),
        remove_entries(Names, Dir),
        delete_directory(Dir).

remove_entries([], _).
remove_entries([N|Ns], Dir) :-
        in(Dir, N, P),
        (   directory_exists(P) -> remove_tree(P) ; delete_file(P) ),
        remove_entries(Ns, Dir).
