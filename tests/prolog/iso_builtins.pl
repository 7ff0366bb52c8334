% The standard's built-in predicates, with its two corrigenda: every one
% exists for a program in module user, and a table of the error terms
% they raise, most of them the standard's own examples.  Then what the
% table alone does not show: repeat/0 in loops and under a cut,
% subsumes_term/2 and acyclic_term/1, and the character conversion table.
%
% Arithmetic, the writers, length/2 and cyclic terms have their own test
% files; their predicates appear here only in the existence table.

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

% ---- Existence ----

iso_builtin(true/0).  iso_builtin(fail/0).  iso_builtin(false/0).
iso_builtin(call/1).  iso_builtin(call/2).  iso_builtin(call/3).  iso_builtin(call/4).
iso_builtin(call/5).  iso_builtin(call/6).  iso_builtin(call/7).  iso_builtin(call/8).
iso_builtin((',')/2). iso_builtin((;)/2).   iso_builtin((->)/2).  iso_builtin(catch/3).
iso_builtin(throw/1). iso_builtin((\+)/1).  iso_builtin(once/1).  iso_builtin(repeat/0).
iso_builtin((=)/2).   iso_builtin((\=)/2).  iso_builtin(unify_with_occurs_check/2).
iso_builtin(subsumes_term/2).
iso_builtin(var/1).   iso_builtin(atom/1).  iso_builtin(integer/1). iso_builtin(float/1).
iso_builtin(atomic/1). iso_builtin(compound/1). iso_builtin(nonvar/1). iso_builtin(number/1).
iso_builtin(callable/1). iso_builtin(ground/1). iso_builtin(acyclic_term/1).
iso_builtin((@=<)/2). iso_builtin((==)/2).  iso_builtin((\==)/2). iso_builtin((@<)/2).
iso_builtin((@>)/2).  iso_builtin((@>=)/2). iso_builtin(compare/3).
iso_builtin(functor/3). iso_builtin(arg/3). iso_builtin((=..)/2). iso_builtin(copy_term/2).
iso_builtin(term_variables/2).
iso_builtin((is)/2).  iso_builtin((=:=)/2). iso_builtin((=\=)/2). iso_builtin((<)/2).
iso_builtin((=<)/2).  iso_builtin((>)/2).   iso_builtin((>=)/2).
iso_builtin(clause/2). iso_builtin(current_predicate/1). iso_builtin(asserta/1).
iso_builtin(assertz/1). iso_builtin(retract/1). iso_builtin(abolish/1). iso_builtin(retractall/1).
iso_builtin(findall/3). iso_builtin(bagof/3). iso_builtin(setof/3).
iso_builtin(current_input/1). iso_builtin(current_output/1). iso_builtin(set_input/1).
iso_builtin(set_output/1). iso_builtin(open/3). iso_builtin(open/4). iso_builtin(close/1).
iso_builtin(close/2). iso_builtin(flush_output/0). iso_builtin(flush_output/1).
iso_builtin(stream_property/2). iso_builtin(at_end_of_stream/0). iso_builtin(at_end_of_stream/1).
iso_builtin(set_stream_position/2).
iso_builtin(get_char/1). iso_builtin(get_char/2). iso_builtin(get_code/1). iso_builtin(get_code/2).
iso_builtin(peek_char/1). iso_builtin(peek_char/2). iso_builtin(peek_code/1). iso_builtin(peek_code/2).
iso_builtin(put_char/1). iso_builtin(put_char/2). iso_builtin(put_code/1). iso_builtin(put_code/2).
iso_builtin(nl/0). iso_builtin(nl/1).
iso_builtin(get_byte/1). iso_builtin(get_byte/2). iso_builtin(peek_byte/1). iso_builtin(peek_byte/2).
iso_builtin(put_byte/1). iso_builtin(put_byte/2).
iso_builtin(read_term/2). iso_builtin(read_term/3). iso_builtin(read/1). iso_builtin(read/2).
iso_builtin(write_term/2). iso_builtin(write_term/3). iso_builtin(write/1). iso_builtin(write/2).
iso_builtin(writeq/1). iso_builtin(writeq/2). iso_builtin(write_canonical/1).
iso_builtin(write_canonical/2). iso_builtin(op/3). iso_builtin(current_op/3).
iso_builtin(char_conversion/2). iso_builtin(current_char_conversion/2).
iso_builtin(halt/0). iso_builtin(halt/1).
iso_builtin(atom_length/2). iso_builtin(atom_concat/3). iso_builtin(sub_atom/5).
iso_builtin(atom_chars/2). iso_builtin(atom_codes/2). iso_builtin(char_code/2).
iso_builtin(number_chars/2). iso_builtin(number_codes/2).
iso_builtin(set_prolog_flag/2). iso_builtin(current_prolog_flag/2).
iso_builtin(keysort/2). iso_builtin(sort/2).

% Each one is a built-in that user sees; none is missing.
expect(iso_builtins_exist, P,
       (iso_builtin(P), P = N/A, functor(G, N, A), \+ predicate_property(user:G, built_in)), []).

% The cut, the one control construct that is no predicate, as a goal.
test(cut_called) :- call(!), G = !, call(G).

% ---- Error terms ----

% iso_error(Goal, Formal): Goal raises error(Formal, _).  A dynamic
% predicate for the database cases:
:- dynamic(iso_dyn/1).

% Control and terms.
iso_error(call(_), instantiation_error).
iso_error(call(1), type_error(callable, 1)).
iso_error(call((fail, 1)), type_error(callable, (fail, 1))).
iso_error(call((write(3), 1)), type_error(callable, (write(3), 1))).
iso_error(call((1 ; true)), type_error(callable, (1 ; true))).
iso_error(once(4), type_error(callable, 4)).
iso_error(\+ 3, type_error(callable, 3)).
iso_error(throw(_), instantiation_error).
iso_error(functor(_, _, 3), instantiation_error).
iso_error(functor(_, foo, _), instantiation_error).
iso_error(functor(_, foo, a), type_error(integer, a)).
iso_error(functor(_, 1.5, 1), type_error(atomic, 1.5)).
iso_error(functor(_, foo(a), 1), type_error(atomic, foo(a))).
iso_error(functor(_, foo, 256), representation_error(max_arity)).
iso_error(functor(_, foo, -1), domain_error(not_less_than_zero, -1)).
iso_error(arg(_, foo(a, b), a), instantiation_error).
iso_error(arg(x, foo(a, b), _), type_error(integer, x)).
iso_error(arg(1, _, _), instantiation_error).
iso_error(arg(0, atom, _), type_error(compound, atom)).
iso_error(arg(0, 3, _), type_error(compound, 3)).
iso_error(_ =.. _, instantiation_error).
iso_error(_ =.. [foo, a|_], instantiation_error).
iso_error(_ =.. [foo|bar], type_error(list, [foo|bar])).
iso_error(_ =.. [_, bar], instantiation_error).
iso_error(_ =.. [3, 1], type_error(atom, 3)).
iso_error(_ =.. [1.1, foo], type_error(atom, 1.1)).
iso_error(_ =.. [a(b), 1], type_error(atom, a(b))).
iso_error(_ =.. 4, type_error(list, 4)).
iso_error(_ =.. [f(a)], type_error(atomic, f(a))).
iso_error(_ =.. [], domain_error(non_empty_list, [])).
iso_error(f(a) =.. [f|b], type_error(list, [f|b])).
iso_error(term_variables(t, [a|b]), type_error(list, [a|b])).
iso_error(copy_term(_, _), none).
% Atoms and their text.
iso_error(atom_length(_, 4), instantiation_error).
iso_error(atom_length(123, _), type_error(atom, 123)).
iso_error(atom_length(atom, '4'), type_error(integer, '4')).
iso_error(atom_length(atom, -1), domain_error(not_less_than_zero, -1)).
iso_error(atom_concat(_, _, _), instantiation_error).
iso_error(atom_concat(a, _, _), instantiation_error).
iso_error(atom_concat(1, b, _), type_error(atom, 1)).
iso_error(atom_concat(_, _, 3), type_error(atom, 3)).
iso_error(sub_atom(_, _, _, _, _), instantiation_error).
iso_error(sub_atom(f(a), _, _, _, _), type_error(atom, f(a))).
iso_error(sub_atom(abc, a, _, _, _), type_error(integer, a)).
iso_error(sub_atom(abc, _, _, _, 1), type_error(atom, 1)).
iso_error(atom_chars(_, _), instantiation_error).
iso_error(atom_chars(_, [a|_]), instantiation_error).
iso_error(atom_chars(_, [a, _]), instantiation_error).
iso_error(atom_chars(_, [a, f(b)]), type_error(character, f(b))).
iso_error(atom_chars(f(a), _), type_error(atom, f(a))).
iso_error(atom_codes(_, _), instantiation_error).
iso_error(atom_codes(f(a), _), type_error(atom, f(a))).
iso_error(atom_codes(_, [0'a, -1]), representation_error(character_code)).
iso_error(char_code(_, _), instantiation_error).
iso_error(char_code(ab, _), type_error(character, ab)).
iso_error(char_code(_, a), type_error(integer, a)).
iso_error(char_code(_, -2), representation_error(character_code)).
iso_error(number_chars(_, _), instantiation_error).
iso_error(number_chars(a, _), type_error(number, a)).
iso_error(number_chars(_, ['1'|_]), instantiation_error).
iso_error(number_chars(_, [a|_]), instantiation_error).
iso_error(number_chars(_, [f(a)]), type_error(character, f(a))).
iso_error(number_chars(_, ['3', ' ']), syntax_error(_)).
iso_error(number_chars(_, ['0', x]), syntax_error(_)).
iso_error(number_chars(_, ['3', '.']), syntax_error(_)).
iso_error(number_codes(_, _), instantiation_error).
iso_error(number_codes(a, _), type_error(number, a)).
iso_error(number_codes(_, [0'1, -1]), representation_error(character_code)).
iso_error(number_codes(_, [0'a]), syntax_error(_)).
% The database and all solutions.
iso_error(clause(_, _), instantiation_error).
iso_error(clause(4, _), type_error(callable, 4)).
iso_error(clause(f(_), 5), type_error(callable, 5)).
iso_error(clause(atom(_), _), permission_error(access, private_procedure, atom/1)).
iso_error(asserta(_), instantiation_error).
iso_error(asserta(4), type_error(callable, 4)).
iso_error(asserta((foo :- 4)), type_error(callable, 4)).
iso_error(asserta((atom(_) :- true)), permission_error(modify, static_procedure, atom/1)).
iso_error(assertz((foo :- 4)), type_error(callable, 4)).
iso_error(retract(_), instantiation_error).
iso_error(retract((4 :- true)), type_error(callable, 4)).
iso_error(retract((atom(_) :- true)), permission_error(modify, static_procedure, atom/1)).
iso_error(abolish(foo/_), instantiation_error).
iso_error(abolish(foo), type_error(predicate_indicator, foo)).
iso_error(abolish(foo(_)), type_error(predicate_indicator, foo(_))).
iso_error(abolish(abolish/1), permission_error(modify, static_procedure, abolish/1)).
iso_error(abolish(foo/a), type_error(integer, a)).
iso_error(abolish(foo/(-1)), domain_error(not_less_than_zero, -1)).
iso_error(abolish(5/2), type_error(atom, 5)).
iso_error(abolish(foo/256), representation_error(max_arity)).
iso_error(retractall(_), instantiation_error).
iso_error(retractall(3), type_error(callable, 3)).
iso_error(retractall(atom(_)), permission_error(modify, static_procedure, atom/1)).
iso_error(retractall(iso_dyn(_)), none).
iso_error(current_predicate(4), type_error(predicate_indicator, 4)).
iso_error(current_predicate(dog), type_error(predicate_indicator, dog)).
iso_error(current_predicate(0/dog), type_error(predicate_indicator, 0/dog)).
iso_error(findall(_, _, _), instantiation_error).
iso_error(findall(_, 4, _), type_error(callable, 4)).
iso_error(findall(_, true, [a|b]), type_error(list, [a|b])).
iso_error(bagof(_, _^_, _), instantiation_error).
iso_error(bagof(_, 1, _), type_error(callable, 1)).
iso_error(setof(_, foo^1, _), type_error(callable, 1)).
% Streams and flags (culprits that are no streams: the stream layer's own
% file holds the rest).
iso_error(current_input(foo), domain_error(stream, foo)).
iso_error(current_output(1), domain_error(stream, 1)).
iso_error(set_input(_), instantiation_error).
iso_error(set_output(user_input), permission_error(output, stream, user_input)).
iso_error(set_input(user_output), permission_error(input, stream, user_output)).
iso_error(open(_, read, _), instantiation_error).
iso_error(open(f, _, _), instantiation_error).
iso_error(open(f, read, s), uninstantiation_error(s)).
iso_error(open(f, read, _, foo), type_error(list, foo)).
iso_error(open(f, bad, _), domain_error(io_mode, bad)).
iso_error(open(f(x), read, _), domain_error(source_sink, f(x))).
iso_error(open(f, read, _, [bad]), domain_error(stream_option, bad)).
iso_error(open('/nonexistent/iso_builtins', read, _), existence_error(source_sink, '/nonexistent/iso_builtins')).
iso_error(close(_), instantiation_error).
iso_error(close(user_input, [force(x)]), domain_error(close_option, force(x))).
iso_error(flush_output(user_input), permission_error(output, stream, user_input)).
iso_error(stream_property(foo, _), domain_error(stream, foo)).
iso_error(stream_property(_, foo), domain_error(stream_property, foo)).
iso_error(set_stream_position(user_input, _), instantiation_error).
iso_error(set_stream_position(user_input, foo), domain_error(stream_position, foo)).
iso_error(get_char(user_input, 1), type_error(in_character, 1)).
iso_error(get_code(user_input, -2), representation_error(in_character_code)).
iso_error(get_byte(user_input, _), permission_error(input, text_stream, user_input)).
iso_error(put_char(_), instantiation_error).
iso_error(put_char(ab), type_error(character, ab)).
iso_error(put_code(a), type_error(integer, a)).
iso_error(put_code(-1), representation_error(character_code)).
iso_error(nl(user_input), permission_error(output, stream, user_input)).
iso_error(read_term(user_output, _, []), permission_error(input, stream, user_output)).
iso_error(read_term(user_input, _, foo), type_error(list, foo)).
iso_error(read_term(user_input, _, [foo]), domain_error(read_option, foo)).
iso_error(op(1201, xfx, foo), domain_error(operator_priority, 1201)).
iso_error(op(_, xfx, foo), instantiation_error).
iso_error(op(200, yfy, foo), domain_error(operator_specifier, yfy)).
iso_error(op(30, xfy, 0), type_error(list, 0)).
iso_error(op(200, xfx, [a, 1]), type_error(atom, 1)).
iso_error(op(1000, xfy, ','), permission_error(modify, operator, ',')).
iso_error(op(200, xfx, '|'), permission_error(create, operator, '|')).
iso_error(op(200, fy, {}), permission_error(create, operator, {})).
iso_error(current_op(1201, _, _), domain_error(operator_priority, 1201)).
iso_error(current_op(_, foo, _), domain_error(operator_specifier, foo)).
iso_error(current_op(_, _, 1), type_error(atom, 1)).
iso_error(char_conversion(_, a), instantiation_error).
iso_error(char_conversion(a, _), instantiation_error).
iso_error(char_conversion(ab, a), representation_error(character)).
iso_error(char_conversion(a, 1), representation_error(character)).
iso_error(current_char_conversion(ab, _), representation_error(character)).
iso_error(current_char_conversion(_, f(x)), representation_error(character)).
iso_error(halt(_), instantiation_error).
iso_error(halt(a), type_error(integer, a)).
iso_error(set_prolog_flag(_, a), instantiation_error).
iso_error(set_prolog_flag(1, a), type_error(atom, 1)).
iso_error(set_prolog_flag(date, 'July 1999'), domain_error(prolog_flag, date)).
iso_error(set_prolog_flag(debug, trace), domain_error(flag_value, debug+trace)).
iso_error(set_prolog_flag(bounded, false), permission_error(modify, flag, bounded)).
iso_error(current_prolog_flag(1, _), type_error(atom, 1)).
iso_error(current_prolog_flag(foo, _), domain_error(prolog_flag, foo)).
% Sorting.
iso_error(keysort(_, _), instantiation_error).
iso_error(keysort([a|_], _), instantiation_error).
iso_error(keysort([a], _), type_error(pair, a)).
iso_error(keysort([a-1|b], _), type_error(list, [a-1|b])).
iso_error(keysort([], [a|b]), type_error(list, [a|b])).
iso_error(keysort([], [a]), type_error(pair, a)).
iso_error(sort(_, _), instantiation_error).
iso_error(sort([a|b], _), type_error(list, [a|b])).
iso_error(sort([], [a|b]), type_error(list, [a|b])).
iso_error(sort([], a), type_error(list, a)).

% Every case gives its error; listed are those that give another.
expect(iso_error_table, G-Got,
       (iso_error(G, Want), error_of(G, Got), \+ subsumes_term(Want, Got)), []).

% What the table's cases must not do instead: leave a failure for an
% error, or succeed.  (f(a) =.. [g|_] and friends are plain failures.)
expect(univ_bound_term_fails, G, (member_(G, [f(a) =.. [g|_], f(a) =.. [f, b], 1 =.. [2]]), \+ G),
       [f(a) =.. [g|_], f(a) =.. [f, b], 1 =.. [2]]).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

% ---- repeat/0 ----

% A failure-driven loop runs until its condition holds, and its count is
% kept outside the backtracking.
test(repeat_loops_until_the_cut) :-
        bb_put(iso_count, 0),
        repeat,
        bb_get(iso_count, N0), N is N0 + 1, bb_put(iso_count, N),
        N >= 7, !,
        N == 7.

% Cut after repeat leaves no choicepoint: the clean-up of a goal that ends
% deterministically runs at its exit; without the cut it runs only when
% the choicepoint is cut.
test(repeat_then_cut_is_deterministic) :-
        call_cleanup((repeat, !), Done = yes),
        Done == yes,
        call_cleanup(repeat, Left = yes),
        var(Left), !,
        Left == yes.

% Each retry replaces the one choicepoint: a long loop uses the stacks
% its first rounds used.
test(repeat_runs_in_constant_space) :-
        bb_put(iso_count, 0),
        repeat,
        bb_get(iso_count, N0), N is N0 + 1, bb_put(iso_count, N),
        (   N =:= 10 -> statistics(choice_used, C10), statistics(local_stack_used, L10),
            bb_put(iso_used, C10-L10)
        ;   true
        ),
        N >= 20000, !,
        statistics(choice_used, C), statistics(local_stack_used, L),
        bb_get(iso_used, C10-L10),
        C =< C10, L =< L10.

expect(repeat_called, X, (call(repeat), X = r, !), [r]).
expect(repeat_in_findall_with_limit, L,
       ( bb_put(iso_count, 0),
         findall(N, (repeat, bb_get(iso_count, N0), N is N0 + 1, bb_put(iso_count, N),
                     (N >= 3 -> ! ; true)), L) ),
       [[1, 2, 3]]).

% ---- subsumes_term/2 and acyclic_term/1 ----

expect(subsumes_term_cases, G, (sub_case(G, Want), (call(G) -> Got = true ; Got = false), Got \== Want), []).

sub_case(subsumes_term(a, a), true).
sub_case(subsumes_term(f(_, _), f(Z, Z)), true).
sub_case(subsumes_term(f(Z, Z), f(_, _)), false).
sub_case(subsumes_term(g(X), g(f(X))), false).
sub_case(subsumes_term(X, f(X)), false).
sub_case((subsumes_term(X, Y), subsumes_term(Y, f(X))), true).
sub_case(subsumes_term(f(_, b), f(a, _)), false).
sub_case(subsumes_term(f(X, Y), f(Y, X)), false).

% Nothing stays bound.
test(subsumes_term_binds_nothing) :- subsumes_term(f(X, Y), f(a, b)), var(X), var(Y).

test(acyclic_term_cases) :-
        acyclic_term(a), acyclic_term(f(X, g(X), [1, X])), acyclic_term(_),
        Y = f(Y), \+ acyclic_term(Y).

% ---- Character conversion ----

% The table is the process's: each test leaves it as it found it.  The
% characters converted occur in this file only inside quotes, where the
% reader never converts, so a pair left behind could not change how the
% runner reads the file's other items either.
with_conversion(In, Out, G) :-
        call_cleanup((char_conversion(In, Out), once(G)), char_conversion(In, In)).

test(char_conversion_enters_and_removes_a_pair) :-
        \+ current_char_conversion('&', _),
        with_conversion('&', '+', (current_char_conversion('&', X), X == '+',
                                   findall(I-O, current_char_conversion(I, O), L), L == ['&'-'+'])),
        \+ current_char_conversion('&', _),
        \+ current_char_conversion(_, '+').

% A later pair for the same character replaces the first.
test(char_conversion_replaces_a_pair) :-
        with_conversion('&', '+', (char_conversion('&', '-'),
                                   findall(O, current_char_conversion('&', O), L), L == ['-'])).

% The reader converts outside quotes, and only while the flag is on.
test(char_conversion_reader) :-
        with_conversion('&', '+', (term_to_atom(T1, '1&2'), term_to_atom(T2, '[\'&\']'),
                                   set_prolog_flag(char_conversion, off),
                                   call_cleanup(term_to_atom(T3, '[&]'),
                                                set_prolog_flag(char_conversion, on)))),
        T1 == 1+2, T2 == ['&'], T3 == ['&'].

test(char_conversion_flag_default) :- current_prolog_flag(char_conversion, on).

% A character converted into one that is itself converted is not
% converted again.
test(char_conversion_does_not_chain) :-
        with_conversion('&', '#', with_conversion('#', '+', term_to_atom(T, '[&]'))),
        T == ['#'].
