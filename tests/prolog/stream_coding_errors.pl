% Text streams meeting what their encoding cannot carry: bytes that are
% no character on reading (the error is raised once, then reading goes on
% after the bad bytes) and characters the encoding lacks on writing (the
% error comes from the write that meets the character, nothing of that
% write reaches the file, and what was written before it does).
%
% Files are made in the current directory (the run's own) under
% names that begin with coding_test_.

put_bytes(Name, Bytes) :-
        open(Name, write, S, [type(binary)]),
        forall(member_(B, Bytes), put_byte(S, B)),
        close(S).

:- include('shared/file_bytes.pl').

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

% read_items(S, Max, Items): each get_code/2 gives a code or err(Formal),
% up to the end of the file; at most Max items, so that a stream that
% keeps raising ends the list instead of looping.
read_items(_, 0, [more]) :- !.
read_items(S, Max, Items) :-
        catch(( get_code(S, C), R = C ), error(E, _), R = err(E)),
        (   R == -1 -> Items = []
        ;   Items = [R|Items1], Max1 is Max - 1, read_items(S, Max1, Items1)
        ).

% ---- Reading past bytes that are no character ----

% bad_input(Case, Encoding, Bytes): a file holding bytes that the
% encoding cannot read as characters.
bad_input(utf8_ff_in_the_middle, 'UTF-8', [0'a, 0xFF, 0'b, 0'c]).
bad_input(utf8_ff_first, 'UTF-8', [0xFF, 0'x]).
bad_input(utf8_two_bad_bytes, 'UTF-8', [0'a, 0xFE, 0xFF, 0'b]).
bad_input(utf8_stray_continuation, 'UTF-8', [0'a, 0x80, 0'b]).
% A bad item is as long as its first byte announces: the letter inside
% the two bytes that C3 begins goes with it.
bad_input(utf8_sequence_cut_by_letter, 'UTF-8', [0'a, 0xC3, 0'b, 0'c]).
bad_input(utf8_sequence_cut_by_end, 'UTF-8', [0'a, 0xC3]).
bad_input(utf8_good_after_bad, 'UTF-8', [0xFF, 0xC3, 0xA9, 0'z]).
bad_input(ascii_high_byte, 'ANSI_X3.4-1968', [0'a, 0xE9, 0'b]).
bad_input(utf16_odd_last_byte, 'UTF-16LE', [0'a, 0, 0'b]).

expect(read_goes_on_after_bad_bytes, Case-Items,
       (bad_input(Case, Enc, Bytes),
        put_bytes('coding_test_in', Bytes),
        open('coding_test_in', read, S, [encoding(Enc)]),
        read_items(S, 10, Items),
        close(S)),
       [utf8_ff_in_the_middle-[97, err(system_error('VRIO_E_ENCODING_INVALID')), 98, 99],
        utf8_ff_first-[err(system_error('VRIO_E_ENCODING_INVALID')), 120],
        utf8_two_bad_bytes-[97, err(system_error('VRIO_E_ENCODING_INVALID')),
                            err(system_error('VRIO_E_ENCODING_INVALID')), 98],
        utf8_stray_continuation-[97, err(system_error('VRIO_E_ENCODING_INVALID')), 98],
        utf8_sequence_cut_by_letter-[97, err(system_error('VRIO_E_ENCODING_INVALID')), 99],
        utf8_sequence_cut_by_end-[97, err(system_error('VRIO_E_ENCODING_INVALID'))],
        utf8_good_after_bad-[err(system_error('VRIO_E_ENCODING_INVALID')), 233, 122],
        ascii_high_byte-[97, err(system_error('VRIO_E_ENCODING_INVALID')), 98],
        utf16_odd_last_byte-[97, err(system_error('VRIO_E_ENCODING_INVALID'))]]).

% read/1 after the error reads the next clause whole.
test(read_term_after_bad_byte) :-
        put_bytes('coding_test_terms', [0'a, 0'., 0'\n, 0xFF, 0'\n, 0'b, 0'(, 0'1, 0'), 0'., 0'\n]),
        open('coding_test_terms', read, S, [encoding('UTF-8')]),
        read(S, T1),
        catch(( read(S, _), R = no_error ), error(E, _), R = E),
        read(S, T2),
        read(S, T3),
        close(S),
        T1 == a, R == system_error('VRIO_E_ENCODING_INVALID'), T2 == b(1), T3 == end_of_file.

% ---- Writing characters that the encoding lacks ----

% step(S, Step, Result): text(A) writes the atom, code(C) puts the code,
% flush flushes; each gives ok or err(Formal).
step(S, text(A), R) :- catch(( write(S, A), R = ok ), error(E, _), R = err(E)).
step(S, code(C), R) :- catch(( put_code(S, C), R = ok ), error(E, _), R = err(E)).
step(S, flush, R) :- catch(( flush_output(S), R = ok ), error(E, _), R = err(E)).

steps(_, [], []).
steps(S, [St|Sts], [R|Rs]) :- step(S, St, R), steps(S, Sts, Rs).

% unmappable(Case, Encoding, Steps): output that meets a character the
% encoding cannot hold.
unmappable(put_meets_it, 'ISO-8859-1', [text(abc), code(0x20AC), flush, text(d)]).
unmappable(nothing_left_for_close, 'ISO-8859-1', [text(abc), code(0x20AC)]).
unmappable(inside_an_atom, 'ISO-8859-1', [text('x\x20AC\y'), flush]).
unmappable(one_error_each, 'ISO-8859-1', [code(0x20AC), code(0x20AC), text(z), flush, flush, flush]).
unmappable(ascii_accent, 'ANSI_X3.4-1968', [text(abc), code(0xE9), flush, text(d)]).
unmappable(latin2_letter, 'ISO-8859-2', [text(ab), code(0xE0), flush]).
unmappable(utf8_surrogate, 'UTF-8', [text(ab), code(0xD800), text('c\xE9\')]).

% The write that meets the character raises, and it alone: the flushes
% and the close after it have nothing left to refuse.
expect(unmappable_character_on_writing, Case-Rs-Close-Text,
       (unmappable(Case, Enc, Steps),
        open('coding_test_out', write, S, [encoding(Enc)]),
        steps(S, Steps, Rs),
        catch(( close(S), Close = ok ), error(E, _), Close = err(E)),
        file_bytes('coding_test_out', Bytes),
        atom_codes(Text, Bytes)),
       [put_meets_it-[ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE')), ok, ok]-ok-abcd,
        nothing_left_for_close-[ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE'))]-ok-abc,
        inside_an_atom-[err(system_error('VRIO_E_ENCODING_UNMAPPABLE')), ok]-ok-'',
        one_error_each-[err(system_error('VRIO_E_ENCODING_UNMAPPABLE')),
                        err(system_error('VRIO_E_ENCODING_UNMAPPABLE')), ok, ok, ok, ok]-ok-z,
        ascii_accent-[ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE')), ok, ok]-ok-abcd,
        latin2_letter-[ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE')), ok]-ok-ab,
        utf8_surrogate-[ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE')), ok]-ok-'abc\xC3\\xA9\']).

% A stream whose write refused a character is still open and closes
% without an error.
test(refused_write_then_close) :-
        open('coding_test_out2', write, S, [encoding('ISO-8859-1')]),
        write(S, abc),
        catch(put_code(S, 0x20AC), error(system_error(_), _), true),
        stream_property(S, mode(write)),
        close(S),
        \+ catch(stream_property(S, mode(_)), _, fail).

% A buffer's worth of good text before the bad character reaches the
% file whole, the put that meets the character raises, and what follows
% it is written.
test(full_buffer_before_unmappable) :-
        open('coding_test_out3', write, S, [encoding('ISO-8859-1')]),
        put_n(20000, S, a),
        catch(( put_code(S, 0x20AC), R = ok ), error(E, _), R = E),
        put_n(20000, S, b),
        close(S),
        file_bytes('coding_test_out3', Bytes),
        n_of(20000, 0'a, Bytes, Rest),
        n_of(20000, 0'b, Rest, []),
        R == system_error('VRIO_E_ENCODING_UNMAPPABLE').

put_n(0, _, _) :- !.
put_n(N, S, C) :- put_char(S, C), N1 is N - 1, put_n(N1, S, C).

n_of(0, _, Bs, Bs) :- !.
n_of(N, B, [B|Bs], Rest) :- N1 is N - 1, n_of(N1, B, Bs, Rest).

% writer(Name, S, Goal): each way of writing text, given the Japanese
% character U+65E5 (which no single-byte charset holds) inside an atom,
% a code list or as a character.
writer(writeq, S, writeq(S, t('a\x65E5\b'))).
writer(print, S, print(S, t('a\x65E5\b'))).
writer(write, S, write(S, t('a\x65E5\b'))).
writer(write_canonical, S, write_canonical(S, t('a\x65E5\b'))).
writer(write_term_quoted, S, write_term(S, t('a\x65E5\b'), [quoted(true)])).
writer(write_term_ops, S, write_term(S, - (a + '\x65E5\'), [])).
writer(format_q, S, format(S, "t(~q)", ['a\x65E5\b'])).
writer(format_w, S, format(S, "~w and ~w", [t(a), t('\x65E5\')])).
writer(format_a, S, format(S, "~a~a", [abc, 'a\x65E5\b'])).
writer(format_s, S, format(S, "t(~s)", [[0'a, 0x65E5, 0'b]])).
writer(format_c, S, format(S, "t(~c)", [0x65E5])).
writer(format_text, S, format(S, "t(a\x65E5\b)~n", [])).
writer(format_columns, S, format(S, "~w~t~20|~w", [t('\x65E5\'), x])).
writer(put_char, S, put_char(S, '\x65E5\')).
writer(put_code, S, put_code(S, 0x65E5)).

% Every writer raises the error as it meets the character and leaves
% nothing of its text in the file (which would otherwise hold t('ab'), a
% different term that reads back); the text before and after it arrives,
% and the counters stay as they were before the refused write.  The
% context names the predicate the user called (format's ~q and ~w name
% the writer they call).
expect(refused_write_leaves_nothing, Name-Formal-Context-Counts-Text,
       (writer(Name, S, Goal),
        open('coding_test_out4', write, S, [encoding('ISO-8859-1')]),
        write(S, 'x. y'),
        catch(( call(Goal), Formal = none, Context = none ), error(Formal, context(C, _)),
              ( functor(C, F, _), Context = F )),
        line_count(S, L), line_position(S, P), character_count(S, K),
        Counts = L/P/K,
        write(S, '.'), nl(S),
        close(S),
        file_bytes('coding_test_out4', Bytes),
        atom_codes(Text, Bytes)),
       [writeq-system_error('VRIO_E_ENCODING_UNMAPPABLE')-writeq-0/4/4-'x. y.\n',
        print-system_error('VRIO_E_ENCODING_UNMAPPABLE')-print-0/4/4-'x. y.\n',
        write-system_error('VRIO_E_ENCODING_UNMAPPABLE')-write-0/4/4-'x. y.\n',
        write_canonical-system_error('VRIO_E_ENCODING_UNMAPPABLE')-write_canonical-0/4/4-'x. y.\n',
        write_term_quoted-system_error('VRIO_E_ENCODING_UNMAPPABLE')-write_term-0/4/4-'x. y.\n',
        write_term_ops-system_error('VRIO_E_ENCODING_UNMAPPABLE')-write_term-0/4/4-'x. y.\n',
        format_q-system_error('VRIO_E_ENCODING_UNMAPPABLE')-writeq-0/4/4-'x. y.\n',
        format_w-system_error('VRIO_E_ENCODING_UNMAPPABLE')-write-0/4/4-'x. y.\n',
        format_a-system_error('VRIO_E_ENCODING_UNMAPPABLE')-format-0/4/4-'x. y.\n',
        format_s-system_error('VRIO_E_ENCODING_UNMAPPABLE')-format-0/4/4-'x. y.\n',
        format_c-system_error('VRIO_E_ENCODING_UNMAPPABLE')-format-0/4/4-'x. y.\n',
        format_text-system_error('VRIO_E_ENCODING_UNMAPPABLE')-format-0/4/4-'x. y.\n',
        format_columns-system_error('VRIO_E_ENCODING_UNMAPPABLE')-format-0/4/4-'x. y.\n',
        put_char-system_error('VRIO_E_ENCODING_UNMAPPABLE')-put_char-0/4/4-'x. y.\n',
        put_code-system_error('VRIO_E_ENCODING_UNMAPPABLE')-put_code-0/4/4-'x. y.\n']).

% A write longer than the stream's buffer: the part a full buffer sent
% down before the character stays, the write raises at the character,
% and nothing after it (the z, the closing bracket) reaches the file.
test(long_write_stops_at_the_character) :-
        n_list(20000, a, As),
        open('coding_test_out5', write, S, [encoding('ISO-8859-1')]),
        catch(( writeq(S, f(As, '\x65E5\', z)), R = ok ), error(E, _), R = E),
        close(S),
        file_bytes('coding_test_out5', Bytes),
        R == system_error('VRIO_E_ENCODING_UNMAPPABLE'),
        \+ member_(0'z, Bytes),
        \+ member_(0'), Bytes).

n_list(0, _, []) :- !.
n_list(N, X, [X|Xs]) :- N1 is N - 1, n_list(N1, X, Xs).

% The same text on a stream whose charset holds the character is written
% whole: the check refuses only what the encoding lacks.
test(held_characters_are_written) :-
        open('coding_test_out6', write, S1, [encoding('ISO-8859-15')]),
        writeq(S1, t('a\x20AC\\xE9\b')), put_code(S1, 0x20AC),
        close(S1),
        file_bytes('coding_test_out6', [0't, 0'(, 39, 0'a, 0xA4, 0xE9, 0'b, 39, 0'), 0xA4]),
        open('coding_test_out7', write, S2, [encoding('UTF-8')]),
        writeq(S2, t('\x65E5\')),
        close(S2),
        file_bytes('coding_test_out7', [0't, 0'(, 39, 0xE6, 0x97, 0xA5, 39, 0')]).
