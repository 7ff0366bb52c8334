% Loading files from a running program: load_files/1,2, consult/1 and
% ensure_loaded/1 as goals.  Each item writes its source files into a
% directory of its own run and removes it afterwards; the files' clauses
% go to user (where this file is) unless a module says otherwise, so
% every name they define starts with lf_.
%
% Loads are counted by the files themselves: a directive
% `:- lf_count(Key)` adds one to Key's count, so "not loaded again" is
% seen directly.

:- use_module(library(file_systems)).
:- use_module('os_services/own_directory').
:- use_module('modules/stderr_text').

:- include('shared/file_trees.pl').

:- dynamic lf_loads/2.

lf_count(Key) :-
        (   retract(lf_loads(Key, N0)) -> N is N0 + 1 ; N = 1 ),
        assertz(lf_loads(Key, N)).

loads(Key, N) :- ( lf_loads(Key, N0) -> N = N0 ; N = 0 ).

% Goals in directives of this file, relative to its directory (the tests
% run elsewhere): loaded once, then not again.
:- consult('modules/consulted_part').
:- load_files('modules/consulted_part', [if(not_loaded)]).
:- ensure_loaded('modules/consulted_part.pl').

test(directives_load_relative_to_their_file) :-
        lf_directive_part(here),
        loads(directive_part, 1).

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

% write_source(+Path, +Lines): Path holds Lines, one atom a line.
write_source(Path, Lines) :-
        open(Path, write, S),
        write_lines(Lines, S),
        close(S).

write_lines([], _).
write_lines([L|Ls], S) :- write(S, L), nl(S), write_lines(Ls, S).

% source(+Dir, +Name, +Lines, -Path): file Name of Dir, written with Lines.
source(D, Name, Lines, Path) :-
        in(D, Name, Path),
        write_source(Path, Lines).

scratch(D) :- own_directory('load_test_', D).

sub(Text, Part) :- sub_atom(Text, _, _, _, Part), !.

% ---- Files without a module ----

test(clauses_go_to_the_caller) :-
        scratch(D),
        source(D, 'plain.pl', ['lf_fact(1).', 'lf_fact(2).', 'lf_double(X, Y) :- Y is 2 * X.'], F),
        load_files(F),
        findall(X, lf_fact(X), [1, 2]),
        lf_double(21, 42),
        remove_tree(D).

test(extension_added_when_the_name_is_no_file) :-
        scratch(D),
        source(D, 'ext.pl', ['lf_ext(pl).'], _),
        in(D, ext, Bare),
        consult(Bare),
        lf_ext(pl),
        remove_tree(D).

test(name_as_given_before_the_extension) :-
        scratch(D),
        source(D, 'both', ['lf_both(bare).'], Bare),
        source(D, 'both.pl', ['lf_both(pl).'], _),
        consult(Bare),
        findall(X, lf_both(X), [bare]),
        remove_tree(D).

test(list_of_files_in_order) :-
        scratch(D),
        source(D, 'one.pl', ['lf_order(one).', ':- lf_count(order_one).'], F1),
        source(D, 'two.pl', ['lf_order2(two).', ':- lf_count(order_two).'], F2),
        load_files([F1, F2]),
        lf_order(one), lf_order2(two),
        loads(order_one, 1), loads(order_two, 1),
        load_files([]),
        load_files([], [if(true)]),
        remove_tree(D).

% Reloading replaces the clauses: none of the old version is left over.
test(consult_again_reloads_the_new_version) :-
        scratch(D),
        source(D, 'ver.pl', ['lf_ver(1).', 'lf_ver_only_in_1.'], F),
        consult(F),
        findall(X, lf_ver(X), [1]),
        source(D, 'ver.pl', ['lf_ver(2).', 'lf_ver(3).'], F),
        consult(F),
        findall(X, lf_ver(X), [2, 3]),
        load_files(F),
        findall(X, lf_ver(X), [2, 3]),
        remove_tree(D).

test(ensure_loaded_and_if_options) :-
        scratch(D),
        source(D, 'once.pl', ['lf_once(1).', ':- lf_count(once).'], F),
        ensure_loaded(F),
        loads(once, 1),
        ensure_loaded(F),
        load_files(F, [if(not_loaded)]),
        load_files(F, [if(changed)]),
        loads(once, 1),
        findall(X, lf_once(X), [1]),
        % A changed file: only if(changed) and if(true) load it again.
        source(D, 'once.pl', ['lf_once(2).', 'lf_once(22).', ':- lf_count(once).'], F),
        ensure_loaded(F),
        load_files(F, [if(not_loaded)]),
        findall(X, lf_once(X), [1]),
        load_files(F, [if(changed)]),
        loads(once, 2),
        findall(X, lf_once(X), [2, 22]),
        load_files(F, [if(changed)]),
        loads(once, 2),
        load_files(F, [if(true)]),
        loads(once, 3),
        % The first if/1 of the list counts.
        load_files(F, [if(not_loaded), if(true)]),
        loads(once, 3),
        remove_tree(D).

% A file first met through if(changed) is loaded.
test(if_changed_loads_a_new_file) :-
        scratch(D),
        source(D, 'fresh.pl', ['lf_fresh(yes).'], F),
        load_files(F, [if(changed)]),
        lf_fresh(yes),
        remove_tree(D).

test(module_qualified_files_go_to_that_module) :-
        scratch(D),
        source(D, 'where.pl', ['lf_where(here).'], F),
        load_files(lf_elsewhere:F),
        lf_elsewhere:lf_where(here),
        \+ current_predicate(user:lf_where/1),
        lf_elsewhere2:consult(F),
        lf_elsewhere2:lf_where(here),
        remove_tree(D).

% ---- Module files ----

test(module_file_exports_to_the_caller) :-
        scratch(D),
        source(D, 'mod.pl', [':- module(lf_mod, [lf_exp/1]).', 'lf_exp(X) :- lf_hidden(X).', 'lf_hidden(a).',
                             ':- user:lf_count(mod).'], F),
        load_files(F),
        lf_exp(a),
        \+ current_predicate(user:lf_hidden/1),
        lf_mod:lf_hidden(a),
        % Another module imports the exports of the file loaded already.
        ensure_loaded(lf_mod_user:F),
        loads(mod, 1),
        lf_mod_user:lf_exp(a),
        % Reloaded: the module's new version, still exported.
        source(D, 'mod.pl', [':- module(lf_mod, [lf_exp/1]).', 'lf_exp(b).', ':- user:lf_count(mod).'], F),
        consult(F),
        loads(mod, 2),
        findall(X, lf_exp(X), [b]),
        findall(X, lf_mod_user:lf_exp(X), [b]),
        remove_tree(D).

test(library_file) :-
        ensure_loaded(library(lists)),
        nth1(2, [a, b, c], b),
        load_files(library(lists), [if(not_loaded)]).

% ---- Relative names from inside a load ----

% A directive's relative name is the loading file's neighbour, whatever
% the current directory; in a module file it loads into that module.
test(relative_names_inside_a_load) :-
        scratch(D),
        in(D, sub, Sub),
        make_directory(Sub),
        source(Sub, 'part.pl', ['lf_part(p).'], _),
        source(Sub, 'outer.pl', [':- module(lf_outer, [lf_outer_get/1]).', ':- consult(part).',
                                 'lf_outer_get(X) :- lf_part(X).'], Outer),
        load_files(Outer),
        lf_outer_get(p),
        lf_outer:lf_part(p),
        \+ current_predicate(user:lf_part/1),
        remove_tree(D).

% A file that consults itself is loaded once, with a warning.
test(file_consulting_itself) :-
        scratch(D),
        source(D, 'self.pl', ['lf_self(1).', ':- consult(self).', 'lf_self(2).', ':- lf_count(self).'], F),
        stderr_text(consult(F), T),
        sub(T, 'being loaded already'),
        loads(self, 1),
        findall(X, lf_self(X), [1, 2]),
        remove_tree(D).

% ---- What a load reports ----

% A syntax error is a warning naming the file and line; the clauses
% before and after it are loaded, and load_files succeeds.
test(syntax_error_is_a_warning_and_the_rest_loads) :-
        scratch(D),
        source(D, 'syn.pl', ['lf_syn(1).', 'lf_syn(2 .', 'lf_syn(3).'], F),
        stderr_text(load_files(F), T),
        findall(X, lf_syn(X), [1, 3]),
        sub(T, 'syn.pl:2: syntax error'),
        sub(T, '* '),
        remove_tree(D).

test(failing_and_raising_directives_are_warnings) :-
        scratch(D),
        source(D, 'dir.pl', ['lf_dir(1).', ':- throw(lf_ball).', 'lf_dir(2).', ':- fail.', 'lf_dir(3).'], F),
        stderr_text(consult(F), T),
        findall(X, lf_dir(X), [1, 2, 3]),
        sub(T, lf_ball),
        sub(T, 'directive failed'),
        remove_tree(D).

test(clean_load_prints_nothing) :-
        scratch(D),
        source(D, 'clean.pl', ['lf_clean.'], F),
        stderr_text(consult(F), ''),
        remove_tree(D).

% ---- The caller's state across the load ----

% The load runs queries of its own (directives, the clauses of a dynamic
% predicate, expansion hooks) and here collects the heap: the caller's
% data, variables, choicepoints and continuation are intact.  An
% expect item, so that a load that lost the caller's continuation (and so
% ended the query early) shows as a missing answer.
expect(caller_intact_across_a_collecting_load, R, caller_intact(R), [intact(200010000, [a, b], 3, [d])]).
expect(continues_after_a_load_as_last_call, R, ( scratch(D), load_last(D), remove_tree(D), R = done ), [done]).

caller_intact(R) :-
        scratch(D),
        source(D, 'gc.pl', [':- garbage_collect.', 'lf_gc(X) :- length(X, 3).', ':- dynamic lf_gc_dyn/1.',
                            'lf_gc_dyn(d).', ':- garbage_collect.'], F),
        numlist_(1, 20000, L),
        held(L, V, T),
        findall(K, ( member_(K, [a, b]), load_files(F) ), Ks),
        V = bound,
        T = t(L2, bound),
        sum_(L2, 0, S),
        lf_gc(G),
        length(G, N),
        findall(X, lf_gc_dyn(X), Dyn),
        remove_tree(D),
        R = intact(S, Ks, N, Dyn).

% A term the caller holds on the heap across the load (built by a call,
% not in line, so that the clause keeps T as a variable of its own).
held(L, V, t(L, V)).

% The clause that asks for the load is redefined by it while it runs: its
% old code stays until nothing runs it, and the clause goes on to its end.
expect(reloading_the_running_clause, R, rerun_own_file(R), [[h, h, h]]).

rerun_own_file(R) :-
        scratch(D),
        source(D, 'rerun.pl', ['lf_rerun(F, X) :- consult(F), garbage_collect, lf_rerun_helper(X).',
                               'lf_rerun_helper(h).'], F),
        consult(F),
        findall(X, ( member_(_, [1, 2, 3]), lf_rerun(F, X) ), R),
        remove_tree(D).

load_last(D) :-
        source(D, 'last_call.pl', [':- dynamic lf_last_call/0.', 'lf_last_call.'], F),
        load_files(F).

% A term_expansion/2 hook of the module a file declares rewrites that
% file's later terms.
test(expansion_hooks_of_a_loaded_file) :-
        scratch(D),
        source(D, 'te.pl', [':- module(lf_te, [lf_te_fact/1]).', 'term_expansion(lf_te_raw(X), lf_te_fact(X)).',
                            'lf_te_raw(1).'], F),
        load_files(F),
        findall(X, lf_te_fact(X), [1]),
        remove_tree(D).

% user:term_expansion/2 as the program writes it: a clause's cut stays in
% the hook (the next hook clause is not tried), and a hook that raises is
% a warning naming the ball, the term it was given is not loaded, and
% the rest of the file is.
test(user_term_expansion_cuts_and_errors) :-
        scratch(D),
        source(D, 'ux.pl', [':- multifile user:term_expansion/2.',
                            'user:term_expansion(lf_ux_bad(_), _) :- throw(lf_ux_ball).',
                            'user:term_expansion(lf_ux_cut(X), lf_ux_done(X)) :- !.',
                            'user:term_expansion(lf_ux_cut(_), lf_ux_wrong).',
                            'lf_ux_bad(1).', 'lf_ux_cut(2).', 'lf_ux_keep(3).'], F),
        stderr_text(consult(F), T),
        sub(T, 'expansion raised an exception'),
        sub(T, lf_ux_ball),
        findall(X, lf_ux_done(X), [2]),
        findall(X, lf_ux_keep(X), [3]),
        \+ current_predicate(lf_ux_bad/1),
        \+ current_predicate(lf_ux_wrong/0),
        remove_tree(D).

numlist_(I, N, []) :- I > N, !.
numlist_(I, N, [I|Is]) :- I1 is I + 1, numlist_(I1, N, Is).

sum_([], S, S).
sum_([X|Xs], S0, S) :- S1 is S0 + X, sum_(Xs, S1, S).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

% ---- Errors ----

% Missing files, with the culprit as given.
test(missing_files) :-
        error_of(load_files('/no/such/dir/lf_missing'), E1),
        E1 == existence_error(source_sink, '/no/such/dir/lf_missing'),
        error_of(consult(lf_no_such_file_here), E2),
        E2 == existence_error(source_sink, lf_no_such_file_here),
        error_of(ensure_loaded(library(lf_no_such_library)), E3),
        E3 == existence_error(source_sink, library(lf_no_such_library)),
        error_of(load_files(''), E4),
        E4 == existence_error(source_sink, ''),
        scratch(D),
        error_of(load_files(D), E5),
        E5 == existence_error(source_sink, D),
        remove_tree(D).

test(missing_file_error_term) :-
        catch(load_files(lf_no_such_file_here), Ball, true),
        Ball = error(existence_error(source_sink, lf_no_such_file_here), context(load_files(_:lf_no_such_file_here), 1)),
        catch(load_files(lf_no_such_file_here, []), Ball2, true),
        Ball2 = error(existence_error(source_sink, lf_no_such_file_here),
                      context(load_files(_:lf_no_such_file_here, []), 1)).

% The files before a missing one are loaded; nothing after it.
test(list_stops_at_a_missing_file) :-
        scratch(D),
        source(D, 'first.pl', [':- lf_count(first).'], F1),
        source(D, 'last.pl', [':- lf_count(last).'], F2),
        error_of(load_files([F1, lf_no_such_file_here, F2]), E),
        E == existence_error(source_sink, lf_no_such_file_here),
        loads(first, 1), loads(last, 0),
        remove_tree(D).

% Bad arguments: every file and option is checked before anything loads.
bad_files(_, instantiation_error).
bad_files([lf_a|_], instantiation_error).
bad_files([_], instantiation_error).
bad_files([lf_a, _], instantiation_error).
bad_files(library(_), instantiation_error).
bad_files(_:lf_a, instantiation_error).
bad_files(42, type_error(atom, 42)).
bad_files(1.5, type_error(atom, 1.5)).
bad_files([lf_a, 7], type_error(atom, 7)).
bad_files(library(7), type_error(atom, 7)).
bad_files(library(f(x)), type_error(atom, f(x))).
bad_files(3:lf_a, type_error(atom, 3)).
bad_files([lf_a|lf_b], type_error(list, [lf_a|lf_b])).
bad_files(foo(bar), domain_error(source_sink, foo(bar))).
bad_files(library(a, b), domain_error(source_sink, library(a, b))).
bad_files([[lf_a]], domain_error(source_sink, [lf_a])).

test(bad_files) :-
        scratch(D),
        source(D, 'good.pl', [':- lf_count(good).'], Good),
        forall(bad_files(Fs0, Expected),
               ( copy_term(Fs0, Fs),
                 Goals = [load_files(Fs), load_files(Fs, []), consult(Fs), ensure_loaded(Fs)],
                 forall(member_(G, Goals), ( error_of(G, E), E == Expected )) )),
        % A bad file after a good one: the good one is not loaded either.
        error_of(load_files([Good, 7]), E1), E1 == type_error(atom, 7),
        error_of(load_files([Good, _]), E2), E2 == instantiation_error,
        error_of(load_files([Good|foo]), E3), E3 == type_error(list, [Good|foo]),
        error_of(load_files([Good, foo(x)]), E4), E4 == domain_error(source_sink, foo(x)),
        loads(good, 0),
        remove_tree(D).

bad_options(_, instantiation_error).
bad_options([if(true)|_], instantiation_error).
bad_options([_], instantiation_error).
bad_options([if(_)], instantiation_error).
bad_options(foo, type_error(list, foo)).
bad_options([if(true)|foo], type_error(list, [if(true)|foo])).
bad_options([if(maybe)], domain_error(load_files_option, if(maybe))).
bad_options([if(true), if(1)], domain_error(load_files_option, if(1))).
bad_options([imports(all)], domain_error(load_files_option, imports(all))).
bad_options([bogus], domain_error(load_files_option, bogus)).
bad_options([if(true), 3], domain_error(load_files_option, 3)).
bad_options([if(true, false)], domain_error(load_files_option, if(true, false))).

test(bad_options) :-
        scratch(D),
        source(D, 'good.pl', [':- lf_count(good_opt).'], Good),
        forall(bad_options(Os0, Expected),
               ( copy_term(Os0, Os),
                 error_of(load_files(Good, Os), E), E == Expected,
                 catch(load_files(Good, Os), error(_, context(C, N)), true),
                 C = load_files(_, _), N == 2 )),
        loads(good_opt, 0),
        remove_tree(D).

% ---- halt and abort ----

% halt in a directive of the file ends the load and passes on; the loader
% is usable again afterwards.
uncaught(halt_in_a_loaded_file_passes_on,
         ( scratch(D), assertz(lf_halt_dir(D)),
           source(D, 'halt.pl', ['lf_before_halt.', ':- halt(3).', 'lf_after_halt.'], F),
           catch(load_files(F), _, true) ),
         '$reserved'(772)).

:- dynamic lf_halt_dir/1.

test(loads_after_a_halted_load) :-
        lf_halt_dir(D),
        lf_before_halt,
        \+ current_predicate(user:lf_after_halt/0),
        source(D, 'after.pl', ['lf_after(ok).'], F),
        consult(F),
        lf_after(ok),
        remove_tree(D).
