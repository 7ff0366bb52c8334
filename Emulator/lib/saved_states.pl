% Saved states: writing the program (or parts of it) to a file that a later
% process restores without compiling anything.
%
% save_program(File) and save_program(File, Goal) write the whole program
% (every module but the system's own code); restore(File) brings it back,
% wiping the program that was there, and then runs the Goal given when it
% was saved (true for save_program/1), once.  save_program/3 (File, Kind,
% Goal) is the general form: Kind 0 a program, 1 the whole system
% including module prolog (what the build writes as the runtime's own
% state).  save_modules/2, save_predicates/2 and save_files/2 write a
% selection (an increment) that restore/1 refuses: restore_increment/1
% adds it to the running program (restore_guts/6, over
% '$restore_increment'/2), which it does not wipe.
%
% The operator table is not part of the state format: a save records the
% operators in '$saved_operator'/3 (a dynamic predicate of this module,
% saved with the program), and restore/1 makes the table that again.  The
% header's "# FR:" lines name the foreign resources the program had
% loaded; restore/1 reads them ('$state_resources'/2) before it restores,
% records them in '$restored_resource'/1 and, once the program is back,
% loads them again and compiles their stubs (reload_foreign_resources/3,
% foreign.pl): stubs hold process addresses and are never saved.

:- dynamic('$saved_operator'/3).
:- dynamic('$restore_goal'/1).
:- dynamic('$restored_resource'/1).

:- meta_predicate save_program(+, 0), save_program(+, +, 0).

save_program(File) :-
        save_program(File, 0, true).
save_program(File, Goal) :-
        save_program(File, 0, Goal).

save_program(File, Kind, Goal) :-
        G = save_program(File, Kind, Goal),
        must_be(File, atom, G, 1),
        must_be(Kind, integer, G, 2),
        record_operators,
        retractall('$restore_goal'(_)),
        assertz('$restore_goal'(Goal)),
        '$save'(File, Kind, G).

% save_modules(Modules, File): the modules (a name or a list of names) in
% full; a restore replaces each of them.
save_modules(Modules, File) :-
        G = save_modules(Modules, File),
        name_list(Modules, Ms, G, 1),
        must_be(File, atom, G, 2),
        '$save_increment'(Ms, [], [], File, G).

% save_predicates(Specs, File): the predicates named by Name/Arity or
% Module:Name/Arity (one or a list).
save_predicates(Specs, File) :-
        G = save_predicates(Specs, File),
        (   Specs = [_|_] -> Ps = Specs ; Specs == [] -> Ps = [] ; Ps = [Specs] ),
        must_be(Ps, list(nonvar), G, 1),
        must_be(File, atom, G, 2),
        '$save_increment'([], [], Ps, File, G).

% save_files(Files, File): the modules and the predicates of user that
% were loaded from the given source files; of a multifile predicate only
% the clauses those files gave.  The writer picks those clauses by the
% file each one records, the loader's absolute name: the filter holds the
% recorded names the modules and predicates were chosen by, not the names
% as given (a relative name, or one without ".pl", would keep none).
save_files(Files, File) :-
        G = save_files(Files, File),
        name_list(Files, Fs, G, 1),
        must_be(File, atom, G, 2),
        findall(M-F, ( '$current_module'(M), M \== prolog, M \== user,
                       '$curmod'(M, F, _), loaded_from(F, Fs) ), MFs),
        findall((user:N/A)-F, ( current_predicate(user:N/A), functor(H, N, A),
                                user_predicate_file(H, F), loaded_from(F, Fs) ), PFs0),
        findall(F, ( '$current_module'(M), M \== prolog,
                     current_predicate(M:N/A), functor(H, N, A),
                     predicate_property(M:H, (multifile)),
                     '$clause_files'(H, M, CFs), member_of(F, CFs), loaded_from(F, Fs) ), CNames),
        split_pairs(MFs, Ms, MNames),
        sort(PFs0, PFs),
        split_pairs(PFs, Ps1, PNames),
        sort(Ps1, Ps),
        append(MNames, PNames, Names0),
        append(Names0, CNames, Names1),
        sort(Names1, Names),
        call_cleanup(( retractall('$save':type(_)),
                       assertz('$save':type(files(Names))),
                       '$save_increment'(Ms, [], Ps, File, G) ),
                     retractall('$save':type(_))).

% The files a predicate of user was loaded from: the one it records, and
% for a multifile one every file that gave it a clause (it records only
% one of them).
user_predicate_file(H, F) :- '$predicate_file'(H, user, F).
user_predicate_file(H, F) :-
        predicate_property(user:H, (multifile)),
        '$clause_files'(H, user, Fs), member_of(F, Fs).

split_pairs([], [], []).
split_pairs([K-V|KVs], [K|Ks], [V|Vs]) :- split_pairs(KVs, Ks, Vs).

name_list(X, L, G, N) :-
        (   atom(X) -> L = [X] ; must_be(X, list(atom), G, N), L = X ).

loaded_from(F, Fs) :- atom(F), member_of(G, Fs), source_name(G, F), !.

% A source file as the loader recorded it (an absolute name): the name
% itself, or one that ends with it (with or without ".pl").
source_name(F, F).
source_name(G, F) :- atom(F), atom_concat(_, G, F).
source_name(G, F) :- atom(F), atom_concat(G, '.pl', G1), atom_concat(_, G1, F).

member_of(X, [X|_]).
member_of(X, [_|T]) :- member_of(X, T).

% restore(File): replaces the program by the one saved in File, then runs
% the goal it was saved with.
restore(File) :-
        G = restore(File),
        must_be(File, atom, G, 1),
        (   '$state_resources'(File, Resources) -> true ; Resources = [] ),
        '$restore'(File, G),
        retractall('$restored_resource'(_)),
        record_resources(Resources),
        reload_foreign_resources(Resources, _, 1),
        replay_operators,
        (   '$restore_goal'(Goal) -> once(Goal) ; true ).

% restore_increment(+File): adds the increment saved in File to the
% running program.  Each module the increment holds in full replaces the
% module of that name, each predicate it holds replaces that predicate (of
% a multifile predicate saved by save_files/2, only the clauses of the
% files it names); the rest of the program stays.  Then the foreign
% resources of its header are loaded for the modules that declare them.
restore_increment(File) :-
        G = restore_increment(File),
        restore_guts(File, _, _, 1, G, 1).

% '$restore_library'(+File, +Files): a library's precompiled form, the
% increment File that save_files/2 wrote of the library's source Files,
% restored as a first load of the library: under the filter of those
% files, so that a multifile predicate of another module that the program
% already has keeps its own clauses and gains the library's.
'$restore_library'(File, Files) :-
        call_cleanup(( retractall('$save':type(_)),
                       assertz('$save':type(files(Files))),
                       restore_increment(File) ),
                     retractall('$save':type(_))).

% restore_guts(+File, -Resources, ?Module, +When, +Goal, +ArgNo): the
% work of restoring an increment.  File must be an atom (else a type
% error for argument ArgNo of Goal); the restore's own errors name
% argument 1 of Goal.  Resources are the names of the header's "# FR:"
% lines: the foreign resources the saving program had loaded.  A resource
% has no part in the state (its predicates are stubs holding process
% addresses), so after the restore each one is loaded, at load phase
% When, for every module that declares it with foreign_resource/2 and does
% not have it loaded yet (only for Module when Module is bound), and the
% stubs of that module's declarations are made.
restore_guts(File, Resources, Module, When, Goal, ArgNo) :-
        must_be(File, atom, Goal, ArgNo),
        (   '$state_resources'(File, Resources) -> true ; Resources = [] ),
        '$restore_increment'(File, Goal),
        load_state_resources(Resources, Module, When, Goal).

load_state_resources([], _, _, _).
load_state_resources([Name|Names], M, When, G) :-
        findall(M, ( '$current_module'(M), M \== prolog,
                     current_predicate(M:foreign_resource/2),
                     once(M:foreign_resource(Name, _)),
                     \+ '$foreign_resource_loaded'(Name, M, _) ), Ms),
        load_state_resource(Ms, Name, When, G),
        load_state_resources(Names, M, When, G).

load_state_resource([], _, _, _).
load_state_resource([M|Ms], Name, When, G) :-
        % The header has only the name: a shared object already open for
        % another module is that one, else the name is looked up as a
        % linked resource or a file.
        (   '$foreign_resource_loaded'(Name, _, Path) -> true
        ;   resource_path(Name, _, Path, G)
        ),
        do_load_foreign_resource(Path, M, When),
        load_state_resource(Ms, Name, When, G).

record_resources([]).
record_resources([R|Rs]) :-
        assertz('$restored_resource'(R)),
        record_resources(Rs).

record_operators :-
        retractall('$saved_operator'(_, _, _)),
        findall(op(P, T, N), current_op(P, T, N), Ops),
        record_operators(Ops).

record_operators([]).
record_operators([op(P, T, N)|Ops]) :-
        assertz('$saved_operator'(P, T, N)),
        record_operators(Ops).

% The table becomes the saved one: operators it lacks are removed (those
% that cannot be, such as ',', stay), then the saved ones it does not hold
% as they are are defined.  The comparisons go through sorted lists: a
% table holds some hundred operators, and a restore compares every one.
replay_operators :-
        findall(op(P, T, N), '$saved_operator'(P, T, N), Saved0),
        (   Saved0 == [] -> true
        ;   findall(T-N, '$saved_operator'(_, T, N), Kept0),
            sort(Kept0, Kept),
            findall(T-N, current_op(_, T, N), Current0),
            sort(Current0, Current),
            saved_ops_subtract(Current, Kept, Extra),
            remove_operators(Extra),
            findall(op(P, T, N), current_op(P, T, N), Now0),
            sort(Now0, Now),
            sort(Saved0, Saved),
            saved_ops_subtract(Saved, Now, Missing),
            define_operators(Missing)
        ).

% saved_ops_subtract(+Xs, +Ys, -Zs): the elements of the sorted list Xs
% that the sorted list Ys lacks.
saved_ops_subtract([], _, []).
saved_ops_subtract([X|Xs], Ys, Zs) :-
        saved_ops_subtract_(Ys, X, Xs, Zs).

saved_ops_subtract_([], X, Xs, [X|Xs]).
saved_ops_subtract_([Y|Ys], X, Xs, Zs) :-
        compare(O, X, Y),
        saved_ops_subtract_(O, X, Xs, Y, Ys, Zs).

saved_ops_subtract_(<, X, Xs, Y, Ys, [X|Zs]) :-
        saved_ops_subtract(Xs, [Y|Ys], Zs).
saved_ops_subtract_(=, _, Xs, _, Ys, Zs) :-
        saved_ops_subtract(Xs, Ys, Zs).
saved_ops_subtract_(>, X, Xs, _, Ys, Zs) :-
        saved_ops_subtract_(Ys, X, Xs, Zs).

% An operator that cannot be defined is left out; only op/3's errors are
% caught, so that a time limit or an interrupt that arrives meanwhile
% still ends the replay.
remove_operators([]).
remove_operators([T-N|Ops]) :-
        catch(op(0, T, N), error(_, _), true),
        remove_operators(Ops).

define_operators([]).
define_operators([op(P, T, N)|Ops]) :-
        catch(op(P, T, N), error(_, _), true),
        define_operators(Ops).

% Escapes of the saved-state code: the foreign resources loaded now, and
% loading and unloading the finite-domain library's native half around a
% save or a restore (its hooks write and read indexicals, and free those
% of the predicates a restore wipes).  Loading opens the resource for
% module clpfd without making stubs (its Prolog half comes with the state
% or with library(clpfd)); unloading closes it only when no module has it
% loaded in the ordinary way (an undefined record, as a wipe leaves it,
% meaning none).  A restore opens it before its wipe and closes it after
% with every other resource (unload_all_foreign_resources).
loaded_resource(Name) :-
        loaded_foreign_resource(Name).
load_clpfd_resource :-
        catch(resource_path(clpfd, _, Path, load_clpfd_resource), _, fail),
        '$load_foreign_resource'(Path, clpfd, 0).
unload_clpfd_resource :-
        (   catch('$foreign_resource_loaded'(clpfd, _, _),
                  error(existence_error(procedure, _), _), fail) -> true
        ;   catch(( resource_path(clpfd, _, Path, unload_clpfd_resource),
                    '$unload_foreign_resource'(Path, clpfd, 0) ), _, true)
        ).

% qshell_read(+Stream, +File): reads the quick-load file open on the
% binary Stream (File names it in the clauses) and runs each goal it
% hands over, once, until the end.  A goal that fails or raises stops the
% load with that outcome.  The caller brackets the load with
% '$push_qlinfo'/0 and '$pop_qlinfo'/0 (qload_file/1 does).
qshell_read(Stream, File) :-
        input_of_kind(binary, Stream, qshell_read(Stream, File), 1, A),
        qshell_read_(A, File).

qshell_read_(A, File) :-
        '$qread'(A, File, Goal),
        (   Goal == -1 -> true
        ;   call(Goal), !,
            qshell_read_(A, File)
        ).

% qload_file(+File): loads a quick-load file in its own slot array.
qload_file(File) :-
        absolute_file_name(File, Abs),
        open(Abs, read, Stream, [type(binary)]),
        '$push_qlinfo',
        call_cleanup(qshell_read(Stream, Abs),
                     ('$pop_qlinfo', close(Stream))).
