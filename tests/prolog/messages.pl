% Messages: print_message/2 texts on user_error for every kind of ISO
% error and context, the message kinds, the unknown flag's warning, and
% statistics/0's report.

:- use_module(library(codesio)).
:- use_module('modules/stderr_text').

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

msg(error(instantiation_error, context(atom_length(_, _), 1)),
    '! Instantiation error\n! in argument 1 of atom_length/2\n! goal: atom_length(_,_)\n').
msg(error(type_error(atom, 1), context(atom_length(1, 3), 1)),
    '! Type error: expected atom, found 1\n! in argument 1 of atom_length/2\n! goal: atom_length(1,3)\n').
msg(error(domain_error(not_less_than_zero, -1), context(length(_, -1), 2)),
    '! Domain error: expected not_less_than_zero, found -1\n! in argument 2 of length/2\n! goal: length(_,-1)\n').
msg(error(existence_error(procedure, foo/0), foo/0),
    '! Existence error: procedure foo/0 does not exist\n').
msg(error(permission_error(modify, flag, bounded), context(set_prolog_flag(bounded, true), 1)),
    '! Permission error: cannot modify flag bounded\n! in argument 1 of set_prolog_flag/2\n! goal: set_prolog_flag(bounded,true)\n').
msg(error(representation_error(max_arity), context(functor(_, f, 300), 3)),
    '! Representation error: max_arity\n! in argument 3 of functor/3\n! goal: functor(_,f,300)\n').
msg(error(evaluation_error(zero_divisor), context((_ is 1/0), 2)),
    '! Evaluation error: zero_divisor\n! in argument 2 of (is)/2\n! goal: _ is 1/0\n').
msg(error(resource_error(memory), _), '! Resource error: not enough memory\n').
msg(error(system_error('disk on fire'), _), '! System error: disk on fire\n').
msg(error(syntax_error('operator expected'), context(term_to_atom(_, 'a b'), 2)),
    '! Syntax error: operator expected\n! in argument 2 of term_to_atom/2\n! goal: term_to_atom(_,\'a b\')\n').
msg(error(type_error(integer, a), context(halt(a), 0)),
    '! Type error: expected integer, found a\n! in halt/1\n! goal: halt(a)\n').
msg(error(uninstantiation_error(s), context(open(f, read, s), 3)),
    '! Uninstantiation error: expected an unbound variable, found s\n! in argument 3 of open/3\n! goal: open(f,read,s)\n').
msg(error(system_error(x), context(prolog:'$writeq'(1, a), 1)),
    '! System error: x\n! in argument 1 of \'$writeq\'/2\n! goal: prolog:\'$writeq\'(1,a)\n').
msg(error(foo, bar), '! Error: foo\n').
msg(format("value ~w and ~a", [1, b]), '! value 1 and b\n').
msg(unhandled_exception(my_ball), '! Unhandled exception: my_ball\n').
msg(something(else), '! Unknown message: something(else)\n').

expect(error_texts, M-Got, ( msg(M, Want), stderr_text(print_message(error, M), Got), Got \== Want ), []).

% The syntax error of a read names the line and column of the stream.
test(syntax_error_line) :-
        open_codes_stream("a.\nb.\nc d.\n", S),
        read(S, _), read(S, _),
        catch(read(S, _), E, true),
        close(S),
        stderr_text(print_message(error, E), Text),
        atom_concat('! Syntax error: operator expected\n! in line 3, column 3 of ', _, Text).

kind(warning, '* careful\n').
kind(help, 'careful\n').
kind(silent, '').
expect(kinds, K-Got, ( kind(K, Want), stderr_text(print_message(K, format(careful, [])), Got), Got \== Want ), []).

test(informational_follows_the_flag) :-
        current_prolog_flag(informational, Old),
        set_prolog_flag(informational, off),
        stderr_text(print_message(informational, format(note, [])), Off),
        set_prolog_flag(informational, on),
        stderr_text(print_message(informational, format(note, [])), On),
        set_prolog_flag(informational, Old),
        Off == '', On == '% note\n'.

expect(kind_errors, F, ( member_(G, [print_message(_, x), print_message(loud, x)]), error_of(G, F) ),
       [instantiation_error, domain_error(message_kind, loud)]).
member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

% The unknown flag at warning: a warning, then failure.
test(unknown_warning) :-
        set_prolog_flag(unknown, warning),
        stderr_text(( no_such_predicate(1) -> R = succeeded ; R = failed ), Text),
        set_prolog_flag(unknown, error),
        R == failed,
        Text == '* Existence error: procedure no_such_predicate/1 does not exist\n'.

test(print_uncaught_error_and_ball) :-
        stderr_text(prolog:'$print_uncaught'(error(type_error(atom, 1), _)), T1),
        T1 == '! Type error: expected atom, found 1\n',
        stderr_text(prolog:'$print_uncaught'(oops), T2),
        T2 == '! Unhandled exception: oops\n'.

% statistics/0 reports on user_error.
test(statistics_report) :-
        stderr_text(statistics, Text),
        atom_concat('Memory: ', _, Text),
        sub_atom(Text, _, _, _, '\nAtoms: '),
        sub_atom(Text, _, _, _, '\nGarbage collections: '),
        sub_atom(Text, _, _, 0, ' s\n'),
        sub_atom(Text, _, _, _, '\nElapsed time: ').

% An integer of more than 300 digits in a message is written as its first
% and last ten digits and its count of digits; made in full, its text took
% a minute for one of four million digits.  write/1 and format/2 outside
% messages write it in full.
pow(0, _, 1) :- !.
pow(E, B, P) :- H is E >> 1, pow(H, B, Q), ( E /\ 1 =:= 0 -> P is Q * Q ; P is Q * Q * B ).

abbreviated(X, Text) :-
        number_codes(X, Cs),
        (   Cs = [0'-|Ds] -> Sign = "-" ; Ds = Cs, Sign = "" ),
        length(Ds, D),
        length(Lead, 10), append_(Lead, _, Ds),
        K is D - 10, length(Skip, K), append_(Skip, Last, Ds),
        number_codes(D, DCs),
        append_(Lead, "...", P1), append_(P1, Last, P2), append_(P2, " (", P3),
        append_(P3, DCs, P4), append_(P4, " digits)", P5), append_(Sign, P5, All),
        atom_codes(Text, All).
append_([], L, L).
append_([X|Xs], L, [X|Ys]) :- append_(Xs, L, Ys).

test(long_integer_in_messages) :-
        pow(60000, 7, X),
        abbreviated(X, A),
        atom_length(A, Len), Len < 40,
        atom_concat('! Unknown message: foo(', A, T0), atom_concat(T0, ')\n', Want1),
        stderr_text(print_message(error, foo(X)), Want1),
        Y is -X,
        abbreviated(Y, B),
        atom_concat('! Unhandled exception: f(', B, T1), atom_concat(T1, ')\n', Want2),
        stderr_text(prolog:'$print_uncaught'(f(Y)), Want2),
        atomic_list_concat_(['! Type error: expected atom, found ', A,
                             '\n! in argument 1 of atom_length/2\n! goal: atom_length(', A, ',_)\n'], Want3),
        stderr_text(print_message(error, error(type_error(atom, X), context(atom_length(X, _), 1))), Want3),
        stderr_text(print_message(error, format("~q ~w ~p", [X, X, X])), T4),
        atomic_list_concat_(['! ', A, ' ', A, ' ', A, '\n'], T4),
        with_output_to_codes(write(X), Cs1), number_codes(X, Cs1),
        with_output_to_codes(format("~w", [X]), Cs2), number_codes(X, Cs2).

atomic_list_concat_([], '').
atomic_list_concat_([A|As], T) :- atomic_list_concat_(As, T0), atom_concat(A, T0, T).

% Where the bound on log10 does not decide the first digits (next to a
% change of digit) fewer are shown, none and the count "about" next to a
% power of ten; up to 300 digits the integer is written in full.
long(P300m1, Text) :- pow(300, 10, P), P300m1 is P - 1, number_codes(P300m1, Cs), atom_codes(Text, Cs).
long(P300, '...0000000000 (about 301 digits)') :- pow(300, 10, P300).
long(X, '-...9999999999 (about 1001 digits)') :- pow(1000, 10, P), X is 1 - P.
long(X, '...0000000000 (5001 digits)') :- pow(5000, 10, P), X is 2 * P.
long(X, '3...0000000001 (1001 digits)') :- pow(999, 10, P), X is 35 * P + 1.

expect(long_integer_edges, Text-Got,
       ( long(X, Text), stderr_text(print_message(error, format("~w", [X])), Got0),
         atom_concat('! ', Text, T1), atom_concat(T1, '\n', Want), Got0 \== Want, Got = Got0 ), []).

% An exception other than an error, raised while a message is written (by
% a portray hook here), is the caller's; an error falls back to the term.
portray(thrower) :- throw(from_portray).
portray(failer) :- X is foo + 1, write(X).
test(message_passes_other_exceptions) :-
        catch(stderr_text(print_message(error, format("~p", [thrower])), _), B, true),
        B == from_portray,
        stderr_text(print_message(error, format('~p', [failer])), T),
        T == '! [\'~p\'-[failer]]\n'.
