% Restores the library round trip's state; its goal prints the names.
main :- restore('library.sav').
