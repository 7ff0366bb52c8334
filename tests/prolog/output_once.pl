% The output built-ins are deterministic: ( Goal, fail ; true ) runs Goal
% once and writes its text once.  A choicepoint left behind in one of them
% made backtracking write again: format("hello~n", []) wrote for ever, and
% format("~w", [1]) wrote its argument again as a float.

:- use_module(library(codesio)).
:- use_module('modules/stderr_text').

listed(a).

% out(Goal, Text): Goal writes Text (on the current output).
out(write(f('A', "b")), 'f(A,[98])').
out((current_output(S), write(S, x)), 'x').
out(print(f(x)), 'f(x)').
out((current_output(S), print(S, 'a b')), '\'a b\'').
out(writeq('a b'), '\'a b\'').
out((current_output(S), writeq(S, [1])), '[1]').
out(write_canonical(['A'|b]), '[\'A\'|b]').
out((current_output(S), write_canonical(S, 1 + 2)), '+(1,2)').
out(write_term(f(X, 'b c'), [quoted(true), variable_names(['X' = X])]), 'f(X,\'b c\')').
out((current_output(S), write_term(S, [a, b, c, d], [max_depth(2)])), '[a,b|...]').
out(nl, '\n').
out((current_output(S), nl(S)), '\n').
out(put_char(a), 'a').
out((current_output(S), put_char(S, b)), 'b').
out(put_code(0'c), 'c').
out((current_output(S), put_code(S, 0'd)), 'd').
out(flush_output, '').
out(format(hello), 'hello').
out(format("hello~n", []), 'hello\n').
out(format("~w", [a]), 'a').
out(format("~w", [1]), '1').
out(format("~w ~p ~q ~k ~a", [f(x), 'p q', 'q r', 'k l', 'a b']), 'f(x) \'p q\' \'q r\' \'k l\' a b').
out(format("~d ~D ~2d ~8r ~8R ~c ~3c", [42, 1234, 314, 8, 255, 0'x, 0'y]), '42 1,234 3.14 10 377 x yyy').
out(format("~e ~f ~g ~h ~2E ~1F ~G ~H", [1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5]),
    '1.500000e+00 1.500000 1.5 1.5e+00 1.50E+00 1.5 1.5 1.5E+00').
out(format("~s~i~*c~~", ["ab", skipped, 2, 0'z]), 'abzz~').
out(format("~a~t~8|~w~t~4+|", [ab, 1]), 'ab      1   |').
out(format("~`-t~30|~n", []), '------------------------------\n').
out((current_output(S), format(S, "~w", [s])), 's').
out(listing(listed/1), 'listed(a).\n\n').
out(with_output_to_codes(write(inner), _), '').
out(term_to_atom(f(X, 'a b'), _), '').

% err(Goal, Text): Goal writes Text on user_error.
err(print_message(error, format("~w and ~q", [1, 'a b'])), '! 1 and \'a b\'\n').
err(print_message(warning, unknown_thing), '* Unknown message: unknown_thing\n').
err(print_message(error, error(type_error(integer, a), context(foo(a), 1))),
    '! Type error: expected integer, found a\n! in argument 1 of foo/1\n! goal: foo(a)\n').
err(prolog:'$print_uncaught'(ball), '! Unhandled exception: ball\n').

% The solutions of G, up to Max of them (a goal that leaves a choicepoint
% into the same output may have no end of them).
solutions_upto(G, Max, N) :-
        bb_put(output_once_count, 0),
        (   call(G),
            bb_get(output_once_count, C0),
            C is C0 + 1,
            bb_put(output_once_count, C),
            C >= Max
        ->  true
        ;   true
        ),
        bb_get(output_once_count, N).

% The count of solutions and the text; an error is a count of its own.
run_out(G, N, Text) :-
        catch(with_output_to_codes(solutions_upto(G, 3, N), Cs), E, (N = E, Cs = [])),
        atom_codes(Text, Cs).

expect(each_writes_once, G-N-Text,
       ( out(G, Want), run_out(G, N, Text), ( N \== 1 ; Text \== Want ) ), []).
expect(each_message_once, G-N-Text,
       ( err(G, Want), stderr_text(solutions_upto(G, 3, N), Text), ( N \== 1 ; Text \== Want ) ), []).
