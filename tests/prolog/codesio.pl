% Code-list I/O (library(codesio)): reading a list of codes through a
% stream, terms read from codes (with and without a full stop), what a
% goal, write/1, write_term/2 and format/2 write collected as codes (also
% as difference lists), goals run in the caller's module, the errors, the
% streams closed however a predicate ends, no choicepoint left, and texts
% of a million codes.

:- use_module(library(codesio)).

read_codes(S, Cs) :-
        get_code(S, C),
        (   C =:= -1 -> Cs = [] ; Cs = [C|Cs1], read_codes(S, Cs1) ).

put_codes([]).
put_codes([C|Cs]) :- put_code(C), put_codes(Cs).

test(read_a_code_list) :-
        open_codes_stream("h\xe9\llo\n\x20ac\", S),
        read_codes(S, Cs),
        close(S),
        atom_codes('h\xe9\llo\n\x20ac\', Cs).

test(empty_code_list_is_at_end_at_once) :-
        open_codes_stream([], S),
        get_code(S, -1),
        close(S).

test(the_stream_is_an_input_stream_of_text) :-
        open_codes_stream("x", S),
        stream_property(S, input), stream_property(S, type(text)),
        \+ stream_property(S, output),
        close(S).

expect(output_collected, Cs, with_output_to_codes((put_char(a), nl, put_code(0x20AC)), Cs),
       [[97, 10, 8364]]).

test(output_with_a_tail) :-
        with_output_to_codes(put_char(x), Cs, T),
        Cs = [0'x|T0], T0 == T, var(T).

test(output_goes_to_the_stream_argument) :-
        with_output_to_codes(current_output(S0), S, Cs, []),
        S0 == S, Cs == [].

% 1025 codes are more than a new stream holds at first.
test(many_codes) :-
        length(L, 1025), fill(L),
        with_output_to_codes(put_codes(L), Cs),
        length(Cs, 1025), Cs == L.

fill([]).
fill([0'z|T]) :- fill(T).

test(output_comes_back_after_failure_and_errors) :-
        current_output(O),
        \+ with_output_to_codes(fail, _),
        current_output(O),
        catch(with_output_to_codes(throw(oops), _), oops, true),
        current_output(O).

% A stream that is not a code stream gives no codes.
test(stream_to_codes_of_another_stream) :-
        prolog:'$stream_code'(user_output, A),
        codesio:'$stream_to_codes'(A, H, _),
        H == error.

expect(not_codes, F, catch((open_codes_stream(foo, _), F = none), error(F, _), true), [type_error(list, foo)]).

% ---- Helpers ----

open_streams(N) :- findall(S, stream_property(S, mode(_)), L), length(L, N).

% outcome(Goal, R): R is true, fail, or the exception Goal raised.
outcome(G, R) :- catch((G -> R = true ; R = fail), E, R = E).

% Goal succeeds and leaves no choicepoint: its clean-up runs at its exit.
det(G) :- call_cleanup(G, Done = true), Done == true.

variant(A, B) :- subsumes_term(A, B), subsumes_term(B, A).

% Defined here, in module user, and called by the library through its
% meta-arguments: found only if the goal keeps the caller's module.
local_greeting(X) :- write(hello), write(' '), write(X).
local_writer(X, S) :- format(S, "<~w>", [X]).
write_both(S) :- write(S, in), write(out).
same_output(O, _) :- current_output(O).
two_answers(S) :- ( write(S, one) ; write(S, two) ).
close_own(S) :- close(S).
nothing(_) :- fail.
throws(S) :- write(S, x), throw(ball).
two_writes :- ( write(one) ; write(two) ).

portray(hidden(_)) :- write('<hidden>').

:- op(700, xfx, ===>).
:- op(200, xfy, ^^).

% ---- Round trip: writeq text read back ----

% Terms whose quoted text must read back as the same term (a variant,
% for those with variables): operators and their priorities, quoted
% atoms, signs and negative numbers, big integers, floats, text beyond
% Latin-1, user operators, and text ending in a symbol char (that the
% reader must not glue to a full stop).
round_trip(foo).
round_trip('hello world').
round_trip([]).
round_trip('[]').
round_trip({}).
round_trip({a, b}).
round_trip(f(x, 'Y', "z")).
round_trip(-1).
round_trip(- 1).
round_trip(-(-(1))).
round_trip(1 - -1).
round_trip(1 - (-(1))).
round_trip(- a).
round_trip(-(-(a))).
round_trip(- (1 + 2)).
round_trip(1.5).
round_trip(-0.25).
round_trip(1.0e10).
round_trip(123456789012345678901234567890).
round_trip(-123456789012345678901234567890).
round_trip((a :- b, c ; d -> e)).
round_trip((a, b)).
round_trip(f((a, b), (c :- d))).
round_trip([a|b]).
round_trip(1 + 2 * 3).
round_trip((1 + 2) * 3).
round_trip(2 ** -1).
round_trip(a = (\+ b)).
round_trip(\+ (a, b)).
round_trip(f(;, '|', '[]', [], {})).
round_trip([-, +, *]).
round_trip('don''t').
round_trip('\n\t\\').
round_trip('h\xe9\llo').
round_trip('\x20ac\ and \x65e5\\x672c\').
round_trip(f('\x1F600\')).
round_trip([0'a, 0x20AC, 0x1F600]).
round_trip(x ===> y).
round_trip(===>).
round_trip(a ^^ b ^^ c).
round_trip((a ^^ b) ^^ c).
round_trip(- (===>)).
round_trip(f(X, Y, X, _, Y)).
round_trip([X|X]).
round_trip('/*').
round_trip(a- (-)).

expect(writeq_text_reads_back, T-Back,
       ( round_trip(T),
         write_term_to_codes(T, Cs, [quoted(true)]),
         read_from_codes(Cs, Back0),
         append(Cs, " .", Stopped),
         read_from_codes(Stopped, Back1),
         \+ ( variant(T, Back0), variant(T, Back1) ),
         Back = Back0-Back1
       ), []).

% write_to_codes/2 and write_term_to_codes/3 give exactly what the
% built-ins write to the current output.
expect(texts_are_those_of_the_writers, T-Which,
       ( round_trip(T),
         (   Which = write, write_to_codes(T, A), with_output_to_codes(write(T), B)
         ;   Which = writeq, write_term_to_codes(T, A, [quoted(true)]), with_output_to_codes(writeq(T), B)
         ;   Which = canonical, write_term_to_codes(T, A, [quoted(true), ignore_ops(true)]),
             with_output_to_codes(write_canonical(T), B)
         ),
         A \== B
       ), []).

expect(write_unquoted, Cs, write_to_codes(f('A b', -1, "x", 'h\xe9\'), Cs),
       [[0'f, 0'(, 0'A, 0' , 0'b, 0',, 0'-, 0'1, 0',, 0'[, 0'1, 0'2, 0'0, 0'], 0',, 0'h, 0xe9, 0')]]).

% ---- Reading ----

% read_case(Text, Term): the first term of Text.  A missing full stop is
% supplied at the end of the text, also after a line comment; a dot inside
% a float or a quoted atom is no full stop.
read_case("foo(X, Y).", foo(_, _)).
read_case("foo(X, Y)", foo(_, _)).
read_case("foo(X, Y).\n", foo(_, _)).
read_case("  foo(X, Y)  \n ", foo(_, _)).
read_case("foo % a comment", foo).
read_case("foo /* a comment */", foo).
read_case("1.5", 1.5).
read_case("1.", 1).
read_case("1", 1).
read_case("'a.'", 'a.').
read_case("\"ab\"", [0'a, 0'b]).
read_case("- 1", -(1)).
read_case("-1", -1).
read_case("a :- b, c", (a :- b, c)).
read_case("x ===> y", ===>(x, y)).
read_case("a. b.", a).
read_case("a. ) junk", a).
read_case("f('\x20ac\', '\x1F600\')", f('\x20ac\', '\x1F600\')).
read_case("", end_of_file).
read_case(" \n\t ", end_of_file).
read_case("% nothing but a comment", end_of_file).
read_case("/* nothing */ % but comments\n", end_of_file).
read_case("end_of_file.", end_of_file).

expect(read_from_codes_cases, Text-Got,
       ( read_case(Text0, Want), atom_codes(Text, Text0),
         read_from_codes(Text0, Got), \+ variant(Got, Want) ), []).

expect(the_term_is_unified_after_reading, R,
       ( read_from_codes("f(a)", f(X)) -> R = X ; R = failed ), [a]).
expect(a_term_that_does_not_match_fails, R,
       ( read_from_codes("f(a)", g(_)) -> R = read ; R = failed ), [failed]).

% syntax_case(Text, Message, Line, Column): the error of the text itself,
% not of the text with a full stop added, where it is: the token at which
% the reader stopped, or the end of the text.
syntax_case("foo(", 'unexpected end of file', 1, 5).
syntax_case("foo bar", 'operator expected', 1, 5).
syntax_case("foo bar.", 'operator expected', 1, 5).
syntax_case("\n\nfoo bar", 'operator expected', 3, 5).
syntax_case("  f(a,\n   b c)", 'expected , or )', 2, 6).
syntax_case("'abc", 'end of file inside quotes', 1, 1).
syntax_case("/* abc", 'end of file inside a comment', 1, 1).
syntax_case("0'", 'end of file inside a character code', 1, 1).
syntax_case(")", 'unexpected closing bracket', 1, 1).
syntax_case("f(a,)", 'unexpected closing bracket', 1, 5).
syntax_case(" .", 'unexpected end of clause', 1, 2).

expect(syntax_errors_as_read_raises_them, Text-Got,
       ( syntax_case(Text0, M, L, C), atom_codes(Text, Text0),
         outcome(read_from_codes(Text0, _), Got),
         Got \= error(syntax_error(M), stream('$stream'(_), L, C)) ), []).

expect(read_term_from_codes_syntax_errors, Got,
       ( outcome(read_term_from_codes("a b", _, [variable_names(_)]), Got0),
         Got0 = error(Got, _) ), [syntax_error('operator expected')]).

% ---- read_term_from_codes/3 ----

expect(variable_names, T-Vs, read_term_from_codes("f(X, _Y, X, _)", T, [variable_names(Vs)]),
       [f(A, B, A, _)-['X' = A, '_Y' = B]]).
expect(variable_names_without_full_stop, Vs, read_term_from_codes("X + Y", _, [variable_names(Vs)]),
       [['X' = _, 'Y' = _]]).
expect(variables_and_singletons, Vars-Singles,
       read_term_from_codes("f(X, Y, X, _Z, _)", _, [variables(Vars), singletons(Singles)]),
       [[_, _, _, _]-['Y' = _, '_Z' = _]]).
expect(options_must_match, R,
       ( read_term_from_codes("f(X)", _, [variable_names([])]) -> R = read ; R = failed ), [failed]).
expect(end_of_file_has_no_variables, T-Vs, read_term_from_codes("  ", T, [variable_names(Vs)]),
       [end_of_file-[]]).
expect(quiet_syntax_errors_fail, R,
       ( read_term_from_codes("a b", _, [syntax_errors(quiet)]) -> R = read ; R = failed ), [failed]).
% The last syntax_errors option wins, as in read_term/3.
expect(the_last_syntax_errors_option_wins, R,
       ( read_term_from_codes("a b", _, [syntax_errors(error), syntax_errors(quiet)]) -> R = read
       ; R = failed ), [failed]).
expect(error_mode_raises, F,
       catch(read_term_from_codes("a b", _, [syntax_errors(quiet), syntax_errors(error)]), error(F, _), true),
       [syntax_error('operator expected')]).

% ---- Output to codes ----

expect(write_to_codes_tail, Cs-T, write_to_codes(f(x), Cs, T), [[0'f, 0'(, 0'x, 0')|T]-T]).
expect(write_to_codes_bound_tail, Cs, write_to_codes(ab, Cs, "cd"), [[0'a, 0'b, 0'c, 0'd]]).
expect(write_to_codes_checks_given_codes, R,
       ( write_to_codes(ab, "ab") -> ( write_to_codes(ab, "ba") -> R = both ; R = first ) ; R = none ),
       [first]).
expect(write_term_to_codes_options, Cs,
       ( write_term_to_codes('A'+[b], Cs0, [quoted(true), ignore_ops(true)]), atom_codes(Cs, Cs0) ),
       ['+(\'A\',[b])']).
expect(write_term_to_codes_tail, Cs-T, write_term_to_codes('A', Cs, T, [quoted(true)]),
       [[0'\', 0'A, 0'\'|T]-T]).
expect(write_term_to_codes_portray, Cs,
       ( write_term_to_codes(f(hidden(1)), Cs0, [portray(true)]), atom_codes(Cs, Cs0) ), ['f(<hidden>)']).

expect(format_to_codes_arguments, Cs,
       ( format_to_codes("~w and ~q~n~a: ~d", [a, 'B c', x, 42], Cs0), atom_codes(Cs, Cs0) ),
       ['a and \'B c\'\nx: 42']).
expect(format_to_codes_one_argument, Cs, format_to_codes("<~w>", x, Cs), [[0'<, 0'x, 0'>]]).
expect(format_to_codes_atom_control, Cs, format_to_codes('~a~a', [x, y], Cs), [[0'x, 0'y]]).
% Columns count from the start of the new stream, whatever the current
% output's column.
expect(format_to_codes_columns, Cs,
       ( write(user_output, ''), format_to_codes("~w~t~6|~w", [ab, c], Cs0), atom_codes(Cs, Cs0) ),
       ['ab    c']).
expect(format_to_codes_tail, Cs-T, format_to_codes("~w", [x], Cs, T), [[0'x|T]-T]).
expect(format_to_codes_print_uses_portray, Cs,
       ( format_to_codes("~p ~w", [hidden(1), hidden(2)], Cs0), atom_codes(Cs, Cs0) ),
       ['<hidden> hidden(2)']).

test(a_goal_local_to_the_caller_runs_in_its_module) :-
        with_output_to_codes(local_greeting(x), Cs),
        atom_codes('hello x', Cs),
        call_to_codes(local_writer(y), S, Cs2, []),
        S = '$stream'(_),
        atom_codes('<y>', Cs2),
        with_output_to_codes(print(hidden(3)), Cs3),
        atom_codes('<hidden>', Cs3).

test(with_output_stream_is_bound_before_the_goal) :-
        with_output_to_codes((write(S, x), current_output(O)), S, Cs, []),
        O == S,
        Cs == [0'x].

test(nested_output_goes_to_the_innermost_stream) :-
        with_output_to_codes((write(a), with_output_to_codes(write(b), Inner), write(c)), Outer),
        Inner == [0'b],
        Outer == [0'a, 0'c].

% call_to_codes/4: Goal gets the stream; the current output is left alone.
test(call_to_codes_leaves_the_current_output) :-
        current_output(O0),
        call_to_codes(same_output(O), _, Cs, T),
        O == O0, Cs == T,
        with_output_to_codes(call_to_codes(write_both, _, Inner, []), Outer),
        Inner == [0'i, 0'n],
        Outer == [0'o, 0'u, 0't].

expect(call_to_codes_tail, Cs-T, call_to_codes(local_writer(z), _, Cs, T), [[0'<, 0'z, 0'>|T]-T]).
expect(call_to_codes_runs_once, Cs, call_to_codes(two_answers, _, Cs, []), [[0'o, 0'n, 0'e]]).
expect(with_output_to_codes_runs_once, Cs, with_output_to_codes(((X = 1 ; X = 2), write(X)), Cs), [[0'1]]).

% ---- Failure, exceptions, closed streams ----

% ending(Case, Goal, Outcome): how each predicate ends; an error is given
% as its formal term.
ending(read_ok, read_from_codes("f(x).", _), true).
ending(read_no_stop, read_from_codes("f(x)", _), true).
ending(read_mismatch, read_from_codes("f(x)", g), fail).
ending(read_syntax, read_from_codes("f(", _), syntax_error('unexpected end of file')).
ending(read_bad_codes, read_from_codes([0'a, foo], _), representation_error(character_code)).
ending(read_term_ok, read_term_from_codes("f(X)", _, [variable_names(_)]), true).
ending(read_term_mismatch, read_term_from_codes("f(X)", _, [variable_names([])]), fail).
ending(read_term_quiet, read_term_from_codes("f(", _, [syntax_errors(quiet)]), fail).
ending(read_term_bad_option, read_term_from_codes("f(X)", _, [bad]), domain_error(read_option, bad)).
ending(open_codes_bound_stream, open_codes_stream("a", s), uninstantiation_error(s)).
ending(output_ok, with_output_to_codes(write(x), _), true).
ending(output_fail, with_output_to_codes((write(x), fail), _), fail).
ending(output_throw, with_output_to_codes((write(x), throw(ball)), _), ball).
ending(output_unbound_goal, with_output_to_codes(_, _), instantiation_error).
ending(output_codes_mismatch, with_output_to_codes(write(x), "y"), fail).
ending(output_goal_closes_stream, with_output_to_codes((current_output(S), close_own(S)), _),
       existence_error(stream, '$stream'(_))).
ending(output_bound_stream, with_output_to_codes(true, user_output, _, _), uninstantiation_error(user_output)).
ending(call_ok, call_to_codes(local_writer(x), _, _, _), true).
ending(call_fail, call_to_codes(nothing, _, _, _), fail).
ending(call_throw, call_to_codes(throws, _, _, _), ball).
ending(call_closes_stream, call_to_codes(close_own, _, _, _), existence_error(stream, '$stream'(_))).
ending(call_bound_stream, call_to_codes(local_writer(x), s, _, _), uninstantiation_error(s)).
ending(write_ok, write_to_codes(f(x), _), true).
ending(write_mismatch, write_to_codes(f(x), "g"), fail).
ending(write_term_bad_option, write_term_to_codes(x, _, [bad]), domain_error(write_option, bad)).
ending(format_ok, format_to_codes("~w", [x], _), true).
ending(format_bad_argument, format_to_codes("~d", [x], _), type_error(integer, x)).
ending(format_mismatch, format_to_codes("~w", [x], "y"), fail).

expect(endings, Case-Got,
       ( ending(Case, G, Want),
         open_streams(N0), current_output(O0),
         outcome(G, Got0),
         open_streams(N), current_output(O),
         (   Got0 = error(F, _) -> Got = F ; Got = Got0 ),
         \+ ( Got = Want, N == N0, O == O0 )
       ), []).

% Each predicate is deterministic, whatever its goal leaves.
det_case(open_codes_stream("a", S), close(S)).
det_case(read_from_codes("f(x).", _), true).
det_case(read_from_codes("f(x)", _), true).
det_case(read_from_codes("", _), true).
det_case(read_term_from_codes("f(X)", _, [variable_names(_)]), true).
det_case(read_term_from_codes("a b. c.", _, [syntax_errors(dec10)]), true).
det_case(with_output_to_codes(two_writes, _), true).
det_case(with_output_to_codes(two_writes, _, _), true).
det_case(with_output_to_codes(two_writes, _, _, _), true).
det_case(call_to_codes(two_answers, _, _, _), true).
det_case(write_to_codes(x, _), true).
det_case(write_to_codes(x, _, _), true).
det_case(write_term_to_codes(x, _, []), true).
det_case(write_term_to_codes(x, _, _, []), true).
det_case(format_to_codes("~w", [x], _), true).
det_case(format_to_codes("~w", [x], _, _), true).

expect(deterministic, G, ( det_case(G, After), \+ det(G), call(After) ), []).

test(dec10_reads_the_next_term) :-
        read_term_from_codes("a b. c.", T, [syntax_errors(dec10)]),
        T == c,
        read_term_from_codes("a b. c", T1, [syntax_errors(dec10)]),
        T1 == c,
        read_term_from_codes("a b", T2, [syntax_errors(dec10)]),
        T2 == end_of_file.

% ---- Argument errors ----

% Code lists, as atom_codes/2 takes them: 0x10FFFF, the last character
% code, is the largest.
codes_error(_, instantiation_error).
codes_error([0'a|_], instantiation_error).
codes_error([0'a, _], instantiation_error).
codes_error(foo, type_error(list, foo)).
codes_error([0'a|b], type_error(list, [0'a|b])).
codes_error([0'a, foo], representation_error(character_code)).
codes_error([a], representation_error(character_code)).
codes_error([0'a, -1], representation_error(character_code)).
codes_error([0x110000], representation_error(character_code)).
codes_error([0x80000000], representation_error(character_code)).
codes_error([97.0], representation_error(character_code)).

codes_user(open_codes_stream(Cs, _), Cs).
codes_user(read_from_codes(Cs, _), Cs).
codes_user(read_term_from_codes(Cs, _, []), Cs).

expect(code_list_errors, G-Got,
       ( codes_user(G, Cs), codes_error(Cs, F),
         outcome(G, Got),
         Got \= error(F, context(G, 1)) ), []).

test(cyclic_code_list) :-
        L = [0'a|L],
        catch(read_from_codes(L, _), error(type_error(list, C), context(read_from_codes(_, _), 1)), true),
        C == L.

test(the_largest_code) :-
        open_codes_stream([0x10FFFF, 0], S), get_code(S, C1), get_code(S, C2), get_code(S, C3), close(S),
        C1 == 0x10FFFF, C2 == 0, C3 == -1.

% Options: the culprit is named as the caller wrote it, in its argument.
option_error(read_term_from_codes("a", _, O), O, 3, [
        _ - instantiation_error,
        [variable_names(_)|_] - instantiation_error,
        foo - type_error(list, foo),
        [_] - instantiation_error,
        [bad] - domain_error(read_option, bad),
        [syntax_errors(maybe)] - domain_error(read_option, syntax_errors(maybe))]).
option_error(write_term_to_codes(a, _, O), O, 3, [
        _ - instantiation_error,
        foo - type_error(list, foo),
        [bad] - domain_error(write_option, bad),
        [quoted(maybe)] - domain_error(write_option, quoted(maybe))]).
option_error(write_term_to_codes(a, _, _, O), O, 4, [
        _ - instantiation_error,
        [bad] - domain_error(write_option, bad)]).
option_error(format_to_codes(F, A, _), F-A, 1, [
        _-[] - instantiation_error,
        foo(x)-[] - type_error(text, foo(x)),
        "~y"-[] - format('unknown directive ~y')]).
option_error(format_to_codes(F, A, _), F-A, 2, [
        "~d"-[x] - type_error(integer, x),
        "~w"-[] - format('not enough arguments'),
        "x"-[a] - format('too many arguments')]).
option_error(format_to_codes(F, A, _, _), F-A, 2, [
        "~a"-[f(x)] - type_error(atomic, f(x))]).

expect(option_errors, G-Got,
       ( option_error(G, Arg, N, Cases), member_(Arg-F, Cases),
         outcome(G, Got),
         Got \= error(F, context(G, N)) ), []).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

% ---- A million codes ----

% The sizes keep the file's run under the collector's torture mode (a
% collection every few hundred heap checks, each over every live cell)
% short: its costs grow with the square of a list that a loop walks.

% An atom of 2^K letters, doubled up from one.
long_atom(0, a) :- !.
long_atom(K, A) :- K1 is K - 1, long_atom(K1, B), atom_concat(B, B, A).

% 2^20 codes collected and read back.
test(a_million_codes) :-
        long_atom(20, A),
        atom_codes(A, L),
        write_to_codes(A, Cs), Cs == L,
        with_output_to_codes(write(A), Cs1), Cs1 == L,
        format_to_codes("~a.", [A], Cs2),
        read_from_codes(Cs2, T2), T2 == A,
        open_codes_stream(Cs2, S), read(S, T3), read(S, E), close(S),
        T3 == A, E == end_of_file,
        write_term_to_codes(f(A), Cs4, ".", [quoted(true)]),
        read_term_from_codes(Cs4, T4, []), T4 == f(A).

% Text without a full stop is copied for its second read: 2^16 codes.
test(a_long_text_without_full_stop) :-
        long_atom(16, A),
        write_term_to_codes(f(A), Cs, [quoted(true)]),
        read_from_codes(Cs, T), T == f(A).

numbers(0, []) :- !.
numbers(N, [42|T]) :- N1 is N - 1, numbers(N1, T).

% A term of many parts: "[42,...,42]", 30001 codes.
test(a_long_list_round_trip) :-
        numbers(10000, L),
        write_to_codes(L, Cs),
        length(Cs, 30001),
        read_from_codes(Cs, T1), T1 == L,
        append(Cs, ".", Cs2),
        read_from_codes(Cs2, T2), T2 == L.
