% Cyclic terms given to the writers, the messages and the text built-ins:
% each ends at once.  A write that promises text reading back as the term
% (writeq, write_canonical, quoted write_term, ~q, ~k, term_to_atom)
% raises type_error(acyclic_term, T); every other write writes the term
% unfolded down to the point where it repeats, "..." there.  A cyclic
% list is no list to the text built-ins and to length/2.  Before, every
% case here wrote or walked for ever.

% A case that loops again is stopped after 10 s of CPU time and named:
% looped(Goal) ends its table.

:- use_module(library(codesio)).
:- use_module(library(timeout)).
:- use_module('modules/stderr_text').

bounded(G) :-
        time_out(G, 10000, R),
        (   R == success -> true ; throw(looped(G)) ).

error_of(G, F) :- catch((bounded(G), F = none), error(F0, _), F = F0).
text(G, A) :- with_output_to_codes(bounded(G), Cs), atom_codes(A, Cs).

% cyclic(Name, Term): the fixtures.
cyclic(self, X) :- X = f(X).
cyclic(list, L) :- L = [a, b|L].
cyclic(element, X) :- X = [a, X].
cyclic(shared, X) :- X = f(Y, Y), Y = g(Y).
cyclic(two_lists, T) :- L = [a|L], T = h(L, L).
cyclic(mutual, X) :- X = [a|Y], close_list(Y, X).
close_list(Y, X) :- Y = [b|X].
cyclic(prefix_op, X) :- X = -(X).
cyclic(infix_op, X) :- X = (a = X).
cyclic(conjunction, X) :- X = (X, X).
cyclic(curly, X) :- X = {X}.
cyclic(quoted, X) :- X = f('A b', X).
cyclic(deep, X) :- X = s(s(s(X))).

% The text write/1 gives: the first repetition of a term open on the
% path from the root is "...", a subterm met again beside it (not
% inside it) is written again.
written(self, 'f(...)').
written(list, '[a,b|...]').
written(element, '[a,...]').
written(shared, 'f(g(...),g(...))').
written(two_lists, 'h([a|...],[a|...])').
written(mutual, '[a,b|...]').
written(prefix_op, '- ...').
written(infix_op, 'a= ...').
written(conjunction, '...,...').
written(curly, '{...}').
written(quoted, 'f(A b,...)').
written(deep, 's(s(s(...)))').

expect(write_unfolds, Name-Text,
       ( written(Name, Want), cyclic(Name, X), text(write(X), Text), Text \== Want ), []).

% Writers that write the unfolded term, with what they give for the
% `quoted` fixture.
unfolding(print(X), X, 'f(\'A b\',...)').
unfolding((current_output(S), write(S, X)), X, 'f(A b,...)').
unfolding((current_output(S), print(S, X)), X, 'f(\'A b\',...)').
unfolding(write_term(X, []), X, 'f(A b,...)').
unfolding(write_term(X, [quoted(true), max_depth(5)]), X, 'f(\'A b\',...)').
unfolding(write_term(X, [quoted(true), portray(true)]), X, 'f(\'A b\',...)').
unfolding(write_term(X, [quoted(true), max_depth(1)]), X, 'f(...,...)').
unfolding(write_term(f(X, V), [variable_names(['V' = V])]), X, 'f(f(A b,...),V)').
unfolding(format("~w ~p", [X, X]), X, 'f(A b,...) f(\'A b\',...)').
unfolding(format("~w", X), X, 'f(A b,...)').

expect(unfolding_writers, G-Text,
       ( unfolding(G, X, Want), cyclic(quoted, X), text(G, Text), Text \== Want ), []).

% Writers whose text must read back as the term refuse it, before they
% write anything; the culprit is the term, the context the writer's goal
% and the term's argument.
refusing(writeq(X), X, 1).
refusing((current_output(S), writeq(S, X)), X, 2).
refusing(write_canonical(X), X, 1).
refusing((current_output(S), write_canonical(S, X)), X, 2).
refusing(write_term(X, [quoted(true)]), X, 1).
refusing((current_output(S), write_term(S, X, [quoted(true), ignore_ops(true)])), X, 2).
refusing(format("~q", [X]), X, 2).
refusing(format("ab~k", [X]), X, 2).
refusing((current_output(S), format(S, "ab~w~q", [x, X])), X, 3).
refusing(term_to_atom(X, _), X, 1).

refused(G, X, ArgNo, Text) :-
        text(catch(G, error(type_error(acyclic_term, C), context(Goal, N)), true), Text),
        C == X, N == ArgNo, nonvar(Goal), functor(Goal, F, _), F \== (',').

expect(refusing_writers, G-Text,
       ( refusing(G, X, N), cyclic(self, X), \+ ( refused(G, X, N, Text), Text == '' ) ), []).

% Messages write cyclic terms unfolded, whatever directive their text
% uses, and so does the report of an uncaught exception.
test(message_unfolds) :-
        cyclic(self, X),
        stderr_text(bounded(print_message(error, format("~q ~k ~w ~p", [X, X, X, X]))), T1),
        T1 == '! f(...) f(...) f(...) f(...)\n',
        error_of(atom_length(X, _), E),
        stderr_text(bounded(print_message(error, error(E, context(atom_length(X, _), 1)))), T2),
        T2 == '! Type error: expected atom, found f(...)\n! in argument 1 of atom_length/2\n! goal: atom_length(f(...),_)\n',
        stderr_text(bounded(prolog:'$print_uncaught'(X)), T3),
        T3 == '! Unhandled exception: f(...)\n',
        stderr_text(bounded(print_message(warning, X)), T4),
        T4 == '* Unknown message: f(...)\n'.

% A context goal whose module qualification is cyclic: the message names
% it without stripping qualifications for ever.
test(message_cyclic_qualification) :-
        G = m:G,
        stderr_text(bounded(print_message(error, error(type_error(atom, 1), context(G, 1)))), Text),
        atom_concat('! Type error: expected atom, found 1\n', _, Text).

% The text built-ins: a cyclic list is neither a list nor a partial list.
text_case(atom_codes(_, L), L, 2, type_error(list, L)).
text_case(atom_chars(_, L), L, 2, type_error(list, L)).
text_case(number_codes(_, L), L, 2, type_error(list, L)).
text_case(number_chars(_, L), L, 2, type_error(list, L)).
text_case(atom_length(L, _), L, 1, type_error(atom, L)).
text_case(char_code(L, _), L, 1, type_error(character, L)).
text_case(sub_atom(L, _, _, _, _), L, 1, type_error(atom, L)).
text_case(atom_concat(L, b, _), L, 1, type_error(atom, L)).
text_case(atom_number(L, _), L, 1, type_error(atom, L)).
text_case(length(L, _), L, 1, type_error(list, L)).
text_case(length(L, 5), L, 1, type_error(list, L)).
text_case(format("~s", [L]), L, 2, type_error(list, L)).
text_case(format("~a", [L]), L, 2, type_error(atomic, L)).
text_case(format(L, []), L, 1, type_error(text, L)).
text_case(term_to_atom(_, L), L, 2, type_error(atom, L)).

fixture_list(codes, L) :- L = [0'a, 0'1|L].
fixture_list(chars, L) :- L = [a, '1'|L].

expect(text_builtins, K-G-F,
       ( fixture_list(K, L), text_case(G, L, N, Want),
         catch((bounded(G), F = none), error(F0, context(_, N0)), F = F0-N0),
         F \= Want-N ), []).

% An atom whose text is compared with a cyclic list: no match; a number's
% text compared with one: the list is no list (as for any other non-list).
test(text_compares) :-
        fixture_list(codes, L),
        \+ bounded(atom_codes(ab, L)),
        error_of(number_codes(11, L), F1), F1 == type_error(list, L),
        fixture_list(chars, C),
        \+ bounded(atom_chars(ab, C)),
        error_of(number_chars(11, C), F2), F2 == type_error(list, C).

% The source-position table of an interpreted clause: a cyclic
% description, or a cyclic path of argument positions to look up, is
% malformed, and the built-in fails at once.  Both walks went on for ever
% before, filling memory.  The same clause's table, made from a
% description that is one and looked up at the clause itself, shows that
% the calls reach the walks.
:- dynamic positioned/0.

test(source_positions_refuse_cyclic_terms) :-
        assertz(positioned, Ref),
        D = [7, D],
        \+ bounded(prolog:'$new_table_interp'(D, Ref, here)),
        P = [1, 2|P],
        \+ bounded(prolog:'$search_table_interp'(P, _, _)),
        Q = [1, 2|T], T = [3|T],
        \+ bounded(prolog:'$search_table_interp'(Q, _, _)),
        bounded(prolog:'$new_table_interp'([7, [8]], Ref, here)),
        bounded(prolog:'$search_table_interp'(Ref, F, Line)),
        F == here, Line == 7,
        erase(Ref).
