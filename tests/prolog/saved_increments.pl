% Saved-state increments in one process: save_modules/2 and
% save_predicates/2 write a selection, restore_increment/1 adds it to the
% running program again (replacing what it names, keeping the rest), and
% each restore refuses the other kind of state.
%
% Every item works in a directory of its own run (inc_test_N) and removes
% what it made.

:- use_module(library(file_systems)).
:- use_module('os_services/own_directory').

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

:- include('shared/file_trees.pl').

% A module of this file's, saved in full.
:- dynamic inc_m:size/2.
inc_m:size(small, 1).
inc_m:size(large, 100).
inc_m:twice(X, Y) :- inc_m:size(_, X), Y is 2 * X.

:- dynamic tally/1, label/1.
tally(1). tally(2). tally(3).
label(one). label(two).

% The module's predicates come back after the running program changed
% them, and a predicate the module gained since is gone with the rest of
% the old module.
test(module_increment_replaces_the_module) :-
        own_directory('inc_test_', D), in(D, 'm.sav', F),
        save_modules(inc_m, F),
        retract(inc_m:size(large, _)), assertz(inc_m:size(huge, 1000)),
        assertz(inc_m:extra(1)),
        restore_increment(F),
        findall(K-V, inc_m:size(K, V), KVs), KVs == [small-1, large-100],
        findall(Y, inc_m:twice(_, Y), Ys), Ys == [2, 200],
        \+ current_predicate(inc_m:extra/1),
        remove_tree(D).

% Predicates saved by name come back as they were saved, dynamic ones
% still dynamic; predicates the increment does not name stay.
test(predicate_increment_keeps_the_rest) :-
        own_directory('inc_test_', D), in(D, 'p.sav', F),
        save_predicates([tally/1], F),
        retract(tally(2)), assertz(tally(4)),
        assertz(label(three)),
        restore_increment(F),
        findall(T, tally(T), Ts), Ts == [1, 2, 3],
        assertz(tally(9)), retract(tally(9)),
        findall(L, label(L), Ls), Ls == [one, two, three],
        retract(label(three)),
        remove_tree(D).

% Atom texts of every length come back whole: short ones, ones at the
% edge of the reader's buffer for short texts and ones past it.
:- dynamic text_of/2.
qs(0, []) :- !.
qs(N, [0'q|Cs]) :- N1 is N - 1, qs(N1, Cs).
text_lengths([0, 1, 254, 255, 256, 257, 1000]).
in_list(X, [X|_]).
in_list(X, [_|Xs]) :- in_list(X, Xs).

test(atom_texts_of_every_length) :-
        own_directory('inc_test_', D), in(D, 'a.sav', F),
        text_lengths(Ns),
        forall(in_list(N, Ns), (qs(N, Cs), atom_codes(A, Cs), assertz(text_of(N, A)))),
        assertz(text_of(utf8, 'ünïcödé')),
        save_predicates([text_of/2], F),
        retractall(text_of(_, _)),
        restore_increment(F),
        findall(N-L, (text_of(N, A), atom_length(A, L)), Pairs),
        Pairs == [0-0, 1-1, 254-254, 255-255, 256-256, 257-257, 1000-1000, utf8-7],
        forall((in_list(N, Ns), text_of(N, A)), (qs(N, Cs), atom_codes(A, Cs))),
        text_of(utf8, U), U == 'ünïcödé',
        retractall(text_of(_, _)),
        remove_tree(D).

% The atoms a restore has made stay while the collector runs during it:
% a dynamic predicate whose clauses each name two atoms nothing else
% holds, saved, its clauses and atoms collected, then restored with a
% margin that makes the collector run every eight atoms made, so that
% some runs fall between a clause's two atoms, before the clause that
% names them is read.
:- dynamic fresh_of/3.
fresh_atoms(N, N) :- !.
fresh_atoms(I, N) :-
        number_codes(I, Ds), atom_codes(A, [0'a, 0'_|Ds]), atom_codes(B, [0'b, 0'_|Ds]),
        assertz(fresh_of(I, A, B)),
        I1 is I + 1, fresh_atoms(I1, N).

test(atoms_kept_while_collected_during_a_restore) :-
        own_directory('inc_test_', D), in(D, 'g.sav', F),
        fresh_atoms(0, 60),
        save_predicates([fresh_of/3], F),
        retractall(fresh_of(_, _, _)),
        % the first reclaims the erased clauses, the second their atoms
        garbage_collect, garbage_collect_atoms, garbage_collect_atoms,
        statistics(agc_count, Before),
        prolog:'$agc_margin'(Old, 8),
        call_cleanup(restore_increment(F), prolog:'$agc_margin'(_, Old)),
        statistics(agc_count, After), After - Before >= 7,
        garbage_collect_atoms,
        findall(I-A-B, fresh_of(I, A, B), Triples), length(Triples, 60),
        forall(in_list(I-A-B, Triples),
               ( number_codes(I, Ds), atom_codes(A, As), atom_codes(B, Bs),
                 As == [0'a, 0'_|Ds], Bs == [0'b, 0'_|Ds] )),
        retractall(fresh_of(_, _, _)),
        remove_tree(D).

% The same increment restored twice gives the same program once.
test(restoring_twice_adds_nothing) :-
        own_directory('inc_test_', D), in(D, 't.sav', F),
        save_predicates([tally/1], F),
        restore_increment(F), restore_increment(F),
        findall(T, tally(T), Ts), Ts == [1, 2, 3],
        remove_tree(D).

% Each restore takes only its own kind of state, and a refused state
% changes nothing.
test(each_restore_refuses_the_other_kind) :-
        own_directory('inc_test_', D), in(D, 'k.sav', F), in(D, 'prog.sav', P),
        save_predicates([tally/1], F),
        error_of(restore(F), E1),
        E1 == system_error('type 32-bit,BDD,GAUGE,SELECTED, saved state, type 32-bit,BDD,GAUGE,ALL_BUT_PROLOG, emulator'),
        findall(T, tally(T), Ts), Ts == [1, 2, 3],
        save_program(P),
        error_of(restore_increment(P), E2),
        E2 == system_error('type 32-bit,BDD,GAUGE,ALL_BUT_PROLOG, saved state, type 32-bit,BDD,GAUGE, emulator'),
        remove_tree(D).

% save_files/2 keeps of a multifile predicate only the named file's
% clauses, and a restore run under the same filter merges them back.
% Where the running program's record of that name imports the predicate,
% its code is the exporter's (shared with every importer): the file's
% clauses come back as the module's own, and the exporter keeps all of
% its clauses, also one the saved file once gave it.
test(file_selection_leaves_an_exporters_code_alone) :-
        own_directory('inc_test_', D),
        absolute_file_name(D, AD),
        in(AD, 'exp.pl', Exp), in(AD, 'other.pl', Other), in(AD, 'sel.pl', Sel), in(AD, 'imp.pl', Imp),
        in(AD, 's.sav', F),
        write_text(Exp, [':- module(inc_exp, [mf_hook/1]).', ':- multifile mf_hook/1.', 'mf_hook(e1).']),
        write_text(Other, [':- module(inc_other, [other_hooks/1]).', ':- use_module(exp).',
                           'other_hooks(L) :- findall(X, mf_hook(X), L).']),
        write_text(Sel, [':- multifile mf_hook/1.', 'mf_hook(s1).', 'mf_hook(s2).',
                         ':- multifile inc_exp:mf_hook/1.', 'inc_exp:mf_hook(s3).']),
        write_text(Imp, [':- use_module(exp).']),
        consult(Other),
        consult(Sel),
        save_files([Sel], F),
        abolish(user:mf_hook/1, [force(true)]),
        consult(Imp),
        hooks(Before), Before == hooks([e1, s3], [e1, s3], [e1, s3]),
        restore_files(Sel, F),
        hooks(Once), Once == hooks([e1, s3], [e1, s3], [s1, s2]),
        restore_files(Sel, F),
        hooks(Twice), Twice == hooks([e1, s3], [e1, s3], [s1, s2]),
        abolish(user:mf_hook/1, [force(true)]),
        remove_tree(D).

% save_files/2 takes a file by the name it was consulted under, relative
% to the working directory, with or without its extension: the increment
% holds every clause the file gave, of its multifile predicates (static
% and dynamic) as of the others.
test(file_selection_by_relative_name) :-
        forall(relative_selection(Ext), relative_selection_restores(Ext)).

relative_selection('.pl').
relative_selection('').

relative_selection_restores(Ext) :-
        own_directory('inc_test_', D),
        in(D, 'rel.pl', Rel), in(D, 'r.sav', F),
        write_text(Rel, [':- multifile rel_mf/1.', 'rel_mf(a).', 'rel_mf(b).',
                         ':- multifile rel_dmf/1.', ':- dynamic rel_dmf/1.', 'rel_dmf(c).',
                         'rel_plain(d).', 'rel_plain(e).']),
        consult(Rel),
        atom_concat(D, '/rel', Base), atom_concat(Base, Ext, Name),
        save_files([Name], F),
        abolish(user:rel_mf/1, [force(true)]), abolish(user:rel_dmf/1, [force(true)]),
        abolish(user:rel_plain/1, [force(true)]),
        restore_increment(F),
        findall(X, rel_mf(X), Ms), findall(X, rel_dmf(X), Ds), findall(X, rel_plain(X), Ps),
        abolish(user:rel_mf/1, [force(true)]), abolish(user:rel_dmf/1, [force(true)]),
        abolish(user:rel_plain/1, [force(true)]),
        remove_tree(D),
        (   [Ms, Ds, Ps] == [[a, b], [c], [d, e]] -> true
        ;   writeq(Ext-[Ms, Ds, Ps]), nl, fail
        ).

% A library whose module file includes two files that each add a clause
% to a multifile predicate of another module (user) and to one of the
% library's own module: save_files/2 of every file the load read, as the
% build writes a library's precompiled form, keeps every file's clauses,
% and a restore without a filter (as a precompiled load runs it) brings
% them all back in load order.  A multifile predicate records one file of
% its own only, so picking clauses by that name kept one file's.  The
% files are named as the build names them (absolute, ".pl") and as a
% user may (relative, no extension).
test(file_selection_keeps_every_files_multifile_clauses) :-
        own_directory('inc_test_', D),
        absolute_file_name(D, AD),
        in(AD, 'mflib.pl', Lib), in(AD, 'part1.pl', P1), in(AD, 'part2.pl', P2),
        write_text(Lib, [':- module(inc_mflib, [inc_mflib_p/1]).', ':- multifile own_hook/1.',
                         ':- include(part1).', ':- include(part2).', 'inc_mflib_p(1).']),
        write_text(P1, [':- multifile user:inc_mf_hook/1.', 'user:inc_mf_hook(p1).', 'own_hook(p1).']),
        write_text(P2, [':- multifile user:inc_mf_hook/1.', 'user:inc_mf_hook(p2).', 'own_hook(p2).']),
        consult(Lib),
        forall(library_selection(AD, Names), library_selection_restores(AD, Names)),
        abolish(user:inc_mf_hook/1, [force(true)]),
        remove_tree(D).

library_selection(AD, [Lib, P1, P2]) :-
        in(AD, 'mflib.pl', Lib), in(AD, 'part1.pl', P1), in(AD, 'part2.pl', P2).
library_selection(AD, [Lib, P1, P2]) :-
        in(AD, 'mflib', Lib), in(AD, 'part1', P1), in(AD, 'part2', P2).
library_selection(AD, [P2, P1, Lib]) :-
        in(AD, 'mflib.pl', Lib), in(AD, 'part1.pl', P1), in(AD, 'part2.pl', P2).

library_selection_restores(AD, Names) :-
        in(AD, 'lib.sav', F),
        save_files(Names, F),
        abolish(user:inc_mf_hook/1, [force(true)]),
        restore_increment(F),
        findall(X, user:inc_mf_hook(X), Us),
        findall(X, inc_mflib:own_hook(X), Os),
        (   [Us, Os] == [[p1, p2], [p1, p2]] -> true
        ;   writeq(Names-[Us, Os]), nl, fail
        ).

restore_files(Sel, F) :-
        call_cleanup(( assertz('$save':type(files([Sel]))), restore_increment(F) ),
                     retractall('$save':type(_))).

hooks(hooks(E, O, U)) :-
        findall(X, inc_exp:mf_hook(X), E),
        inc_other:other_hooks(O),
        findall(X, user:mf_hook(X), U).

write_text(File, Lines) :-
        open(File, write, S),
        write_lines(Lines, S),
        close(S).

write_lines([], _).
write_lines([L|Ls], S) :- write(S, L), nl(S), write_lines(Ls, S).

test(errors) :-
        error_of(restore_increment(_), E1), E1 = instantiation_error,
        error_of(restore_increment(f(x)), E2), E2 = type_error(atom, f(x)),
        own_directory('inc_test_', D), in(D, 'none.sav', Missing),
        error_of(restore_increment(Missing), E3), E3 == existence_error(source_sink, Missing),
        in(D, 'text.sav', Text),
        open(Text, write, S), write(S, 'not a state'), nl(S), close(S),
        error_of(restore_increment(Text), E4), E4 == system_error('bad saved state'),
        remove_tree(D).
