% Text streams meeting what their encoding cannot carry: bytes that are
% no character on reading (the error is raised once, then reading goes on
% after the bad bytes) and characters the encoding lacks on writing (the
% error comes from the write or flush that meets the character, and what
% was written before it reaches the file).
%
% Files are made in the current directory (the build directory) under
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
unmappable(flush_meets_it, 'ISO-8859-1', [text(abc), code(0x20AC), flush, text(d)]).
unmappable(close_meets_it, 'ISO-8859-1', [text(abc), code(0x20AC)]).
unmappable(inside_an_atom, 'ISO-8859-1', [text('x\x20AC\y'), flush]).
unmappable(one_error_each, 'ISO-8859-1', [code(0x20AC), code(0x20AC), text(z), flush, flush, flush]).
unmappable(ascii_accent, 'ANSI_X3.4-1968', [text(abc), code(0xE9), flush, text(d)]).
unmappable(latin2_letter, 'ISO-8859-2', [text(ab), code(0xE0), flush]).

expect(unmappable_character_on_writing, Case-Rs-Close-Text,
       (unmappable(Case, Enc, Steps),
        open('coding_test_out', write, S, [encoding(Enc)]),
        steps(S, Steps, Rs),
        catch(( close(S), Close = ok ), error(E, _), Close = err(E)),
        file_bytes('coding_test_out', Bytes),
        atom_codes(Text, Bytes)),
       [flush_meets_it-[ok, ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE')), ok]-ok-abcd,
        close_meets_it-[ok, ok]-err(system_error('VRIO_E_ENCODING_UNMAPPABLE'))-abc,
        inside_an_atom-[ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE'))]-ok-xy,
        one_error_each-[ok, ok, ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE')),
                        err(system_error('VRIO_E_ENCODING_UNMAPPABLE')), ok]-ok-z,
        ascii_accent-[ok, ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE')), ok]-ok-abcd,
        latin2_letter-[ok, ok, err(system_error('VRIO_E_ENCODING_UNMAPPABLE'))]-ok-ab]).

% A stream whose close met a character it cannot write is closed all the
% same: the error is not a reason to keep it open.
test(close_error_still_closes) :-
        open('coding_test_out2', write, S, [encoding('ISO-8859-1')]),
        write(S, abc), put_code(S, 0x20AC),
        catch(close(S), error(system_error(_), _), true),
        \+ catch(stream_property(S, mode(_)), _, fail).

% A buffer's worth of good text before the bad character reaches the
% file whole, and the write that meets it raises.
test(full_buffer_before_unmappable) :-
        open('coding_test_out3', write, S, [encoding('ISO-8859-1')]),
        put_n(20000, S, a),
        put_code(S, 0x20AC),
        catch(( put_n(20000, S, b), R = ok ), error(E, _), R = E),
        catch(close(S), _, true),
        file_bytes('coding_test_out3', Bytes),
        starts_with_as(20000, Bytes),
        R == system_error('VRIO_E_ENCODING_UNMAPPABLE').

put_n(0, _, _) :- !.
put_n(N, S, C) :- put_char(S, C), N1 is N - 1, put_n(N1, S, C).

starts_with_as(0, _) :- !.
starts_with_as(N, [0'a|Bs]) :- N1 is N - 1, starts_with_as(N1, Bs).
