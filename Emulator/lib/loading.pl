% Loading source files from a running program: load_files/1,2, consult/1
% and ensure_loaded/1 as goals (the embedding interface's VR_load calls
% load_files/1).
%
% The loading itself is the native loader's, the one that loads the
% program and carries out use_module/ensure_loaded directives
% ('$load_file'/4, compiler/consult.cpp): clauses go to the calling
% module, or to the module a module/2 directive declares, whose exports
% the caller then imports.  Here the arguments are checked, all of them
% before anything is loaded, and names resolved: a relative name against
% the directory of the file being loaded, when the call comes from a load,
% else against the current directory (as absolute_file_name/2 does);
% library(Name) in the library directories.  ".pl" is added when the
% name as given is no file.
%
% The load's own errors (syntax errors, clauses refused, directives that
% failed or raised) do not stop it: each is printed as a warning and the
% load goes on, as the loader does for the program; the call succeeds.
% A file that does not exist is an existence error, halt/0,1 or abort/0 in
% a directive of the file ends the load and passes on.

:- meta_predicate load_files(:), load_files(:, +), consult(:), ensure_loaded(:).

% load_files(:Files), load_files(:Files, +Options): Files is a file or a
% list of files.  Options: if(true) loads each file again when it was
% loaded before (the default), if(changed) when it changed since (its
% modification time or size), if(not_loaded) only when it was not loaded
% yet.  Of several if/1 options the first counts.
load_files(Files) :-
        load_files_(Files, true, load_files(Files)).

load_files(Files, Options) :-
        G = load_files(Files, Options),
        must_be(Options, list, G, 2),
        load_options(Options, G),
        (   load_option_if(Options, If) -> true ; If = true ),
        load_files_(Files, If, G).

% consult(:Files): every file loaded again.
consult(Files) :-
        load_files_(Files, true, consult(Files)).

% ensure_loaded(:Files): each file loaded unless it was loaded before.
ensure_loaded(Files) :-
        load_files_(Files, not_loaded, ensure_loaded(Files)).

load_files_(Files0, If, G) :-
        get_module(Files0, Files, M),
        must_be(M, atom, G, 1),
        must_be(Files, nonvar, G, 1),
        (   Files = [_|_] -> must_be(Files, list, G, 1), Specs = Files
        ;   Files == [] -> Specs = []
        ;   Specs = [Files]
        ),
        load_specs_ok(Specs, G),
        load_specs(Specs, M, If, G).

load_options([], _).
load_options([O|Os], G) :-
        must_be(O, nonvar, G, 2),
        (   O = if(V) ->
            must_be(V, nonvar, G, 2),
            (   load_if(V) -> true ; illarg(domain(_, load_files_option), G, 2, O) )
        ;   illarg(domain(_, load_files_option), G, 2, O)
        ),
        load_options(Os, G).

load_if(true).
load_if(changed).
load_if(not_loaded).

load_option_if([if(V)|_], If) :- !, If = V.
load_option_if([_|Os], If) :- load_option_if(Os, If).

% A file is an atom or library(Name), Name an atom.
load_specs_ok([], _).
load_specs_ok([S|Ss], G) :-
        must_be(S, nonvar, G, 1),
        (   atom(S) -> true
        ;   S = library(N) -> must_be(N, atom, G, 1)
        ;   compound(S) -> illarg(domain(_, source_sink), G, 1, S)
        ;   illarg(type(atom), G, 1, S)
        ),
        load_specs_ok(Ss, G).

load_specs([], _, _, _).
load_specs([S|Ss], M, If, G) :-
        load_spec(S, M, If, G),
        load_specs(Ss, M, If, G).

load_spec(Spec, M, If, G) :-
        spec_file(Spec, File),
        (   File \== '', '$load_file'(File, M, If, Outcome) -> true
        ;   illarg(existence(source_sink, _), G, 1, Spec)
        ),
        load_outcome(Outcome, Spec, G).

spec_file(library(N), library(N)) :- !.
spec_file(Name, File) :-
        (   prolog_load_context(file, Loading) -> RelTo = Loading ; RelTo = '' ),
        '$absolute_path'(Name, RelTo, 0, File).

load_outcome(ok(Errors), _, _) :-
        load_warnings(Errors).
load_outcome(unreadable, Spec, G) :-
        illarg(permission(open, source_sink, _), G, 1, Spec).
load_outcome(halted, _, _) :-
        '$load_exception'(E),
        '$erase_exception',
        raise_exception(E).

load_warnings([]).
load_warnings([E|Es]) :-
        print_message(warning, format('~a', [E])),
        load_warnings(Es).
