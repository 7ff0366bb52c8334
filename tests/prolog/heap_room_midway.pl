% Native built-ins that make heap room part-way through their work, with
% inputs large enough that the room asked for is not there: the heap then
% grows (it moves) or is collected while the built-in runs, and a heap
% address it kept from before (a mark to give the heap back to, a pointer
% into an argument) would point where nothing is.  Each item checks the
% result as well; the file runs plainly and under the collector's torture
% mode.

:- use_module(library(file_systems)).
:- use_module('os_services/own_directory').

:- include('shared/file_trees.pl').

names(0, []) :- !.
names(N, [A|As]) :-
        number_codes(N, Cs),
        atom_codes(A, [0'f, 0'_|Cs]),
        N1 is N - 1,
        names(N1, As).

% save_files/2 hands its file names to the writer as a clause of
% '$save':type/1, which the writer copies to the heap, reads and gives back.
% Round K fills the heap until K/10 words a name are left free and then
% saves (an empty selection, as save_files/2 does it once the clause is
% there): at some round the writer's copy finds the heap short.
test(save_filter_with_little_heap_left) :-
        own_directory('room_test_', D),
        in(D, 's.sav', F),
        names(5000, Names),
        retractall('$save':type(_)),
        assertz('$save':type(files(Names))),
        (   \+ ( count(0, K), ( K > 30 -> !, fail ; true ),
                 \+ save_with_free(K, Names, F),
                 format(user_error, "save with ~w/10 words a name free failed~n", [K]) )
        ->  Ok = true
        ;   Ok = false
        ),
        retractall('$save':type(_)),
        remove_tree(D),
        Ok == true.

count(K, K).
count(K0, K) :- K1 is K0 + 1, count(K1, K).

save_with_free(K, Names, F) :-
        length(Names, N),
        prolog:'$trimcore'(2),
        statistics(global_stack_free, Bytes),
        Fill is max(0, (Bytes // 4 - K * N // 10) // 2),
        length(Filler, Fill),
        prolog:'$save_increment'([], [], [], F, save_files(Names, F)),
        Filler \== [a],
        file_exists(F),
        delete_file(F),
        '$save':type(files(Again)),
        Again == Names.
