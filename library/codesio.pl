% Code-list I/O: reading terms from a list of character codes, and
% collecting as a list of codes what is written (a term, format/3's text,
% whatever a goal writes).  All of it over the three foreign predicates of
% the codesio resource (library/codesio/codesio.cpp), declared below.
% Every predicate runs once, leaves no choice point, and closes the
% streams it opens however it ends (success, failure or an exception).
% docs/codesio.md describes the predicates and their errors.

:- module(codesio, [open_codes_stream/2, read_from_codes/2, read_term_from_codes/3,
                    with_output_to_codes/2, with_output_to_codes/3, with_output_to_codes/4,
                    write_to_codes/2, write_to_codes/3, write_term_to_codes/3,
                    write_term_to_codes/4, format_to_codes/3, format_to_codes/4,
                    call_to_codes/4]).

% format/3 calls no goals (it has no ~@), so format_to_codes/3,4 need no
% module for their arguments.
:- meta_predicate with_output_to_codes(0, ?), with_output_to_codes(0, ?, ?),
                  with_output_to_codes(0, ?, ?, ?), call_to_codes(1, ?, ?, ?).

foreign_resource(codesio, [codes_to_stream, open_buf_stream, stream_to_codes]).
foreign(codes_to_stream, c, '$codes_to_stream'(+codes, -address('VR_stream'))).
foreign(open_buf_stream, c, '$open_buf_stream'(-address('VR_stream'))).
foreign(stream_to_codes, c, '$stream_to_codes'(+address('VR_stream'), -term, -term)).

:- load_foreign_resource(library(codesio)).

% ---- Input ----

% open_codes_stream(+Codes, -Stream): a text input stream over Codes.
open_codes_stream(Codes, Stream) :-
        G = open_codes_stream(Codes, Stream),
        (   var(Stream) -> input_stream(Codes, G, 1, Stream)
        ;   must_be_codes(Codes, G, 1),
            illarg(uninstantiation, G, 2)
        ).

% read_from_codes(+Codes, -Term), read_term_from_codes(+Codes, -Term,
% +Options): the first term of Codes, as read_term/3 reads it from a
% stream over them; end_of_file when they hold nothing but layout and
% comments.  Text that ends inside its first term (no full stop) is read
% as if a full stop followed it: only then is it read a second time, over
% Codes and "\n. ", and if that fails too the error is the first read's,
% which tells what is wrong with Codes themselves.  The syntax_errors
% option (or the flag) chooses what a syntax error does, as for
% read_term/3; with dec10 the next term of Codes is read after it (with
% its full stop optional too).
read_from_codes(Codes, Term) :-
        read_codes(Codes, Term, [], read_from_codes(Codes, Term), 0).

read_term_from_codes(Codes, Term, Options) :-
        G = read_term_from_codes(Codes, Term, Options),
        read_codes(Codes, Term, Options, G, 3).

read_codes(Codes, Term, Options, G, N) :-
        input_stream(Codes, G, 1, S1),
        closing(S1, read_codes(S1, Codes, Term, Options, G, N)).

read_codes(S1, Codes, Term, Options, G, N) :-
        must_be(Options, list, G, N),
        current_prolog_flag(syntax_errors, Mode0),
        syntax_mode(Options, Mode0, Mode),
        % Errors are caught below and Mode applied to the first one.
        append(Options, [syntax_errors(error)], Opts),
        read_once(S1, Opts, G, N, R1),
        (   R1 = term(T) -> Term = T
        ;   R1 = syntax(E),
            append(Codes, "\n. ", Codes2),
            input_stream(Codes2, G, 1, S2),
            closing(S2, read_again(S2, E, Opts, Mode, Options, Term, G, N))
        ).

% Under dec10 the reading goes on over S2, where the terms after the
% faulty one are read with their full stops optional too.
read_again(S2, E, Opts, Mode, Options, Term, G, N) :-
        read_once(S2, Opts, G, N, R2),
        (   R2 = term(T) -> Term = T
        ;   syntax_error(Mode, E, S2, Options, Term, G, N)
        ).

% read_once(+S, +Opts, +G, +N, -R): R is term(T) or syntax(Error); fails
% when the term or an option's value does not match.
read_once(S, Opts, G, N, R) :-
        catch(( own_errors(read_term(S, T, Opts), [3-N], G), R = term(T) ),
              error(syntax_error(M), Where), R = syntax(error(syntax_error(M), Where))).

syntax_error(error, E, _, _, _, _, _) :- throw(E).
syntax_error(fail, E, _, _, _, _, _) :- print_message(error, E), fail.
syntax_error(quiet, _, _, _, _, _, _) :- fail.
syntax_error(dec10, E, S, Options, Term, G, N) :-
        print_message(error, E),
        own_errors(read_term(S, Term, Options), [3-N], G).

% The last syntax_errors option wins, as in read_term/3 (which checks the
% options, this only looks).
syntax_mode([], M, M).
syntax_mode([O|Os], M0, M) :-
        (   nonvar(O), O = syntax_errors(M1), atom(M1) -> syntax_mode(Os, M1, M)
        ;   syntax_mode(Os, M0, M)
        ).

% ---- Output ----

% with_output_to_codes(:Goal, -Stream, ?Codes, ?Tail): Goal runs once with
% the current output on Stream, a new output code stream, bound before
% Goal runs; Codes-Tail is what it wrote.  The current output comes back
% however Goal ends.
with_output_to_codes(Goal, Codes) :-
        to_codes(Goal, _, Codes, [], with_output_to_codes(Goal, Codes)).

with_output_to_codes(Goal, Codes, Tail) :-
        to_codes(Goal, _, Codes, Tail, with_output_to_codes(Goal, Codes, Tail)).

with_output_to_codes(Goal, Stream, Codes, Tail) :-
        G = with_output_to_codes(Goal, Stream, Codes, Tail),
        (   var(Stream) -> true ; illarg(uninstantiation, G, 2) ),
        to_codes(Goal, Stream, Codes, Tail, G).

to_codes(Goal, S, Codes, Tail, G) :-
        current_output(Old),
        codes_of(S, redirected(Goal, S, Old), Codes, Tail, G).

redirected(Goal, S, Old) :-
        set_output(S),
        (   catch(Goal, E, (set_output(Old), throw(E))) -> set_output(Old)
        ;   set_output(Old), fail
        ).

% call_to_codes(:Goal, -Stream, ?Codes, ?Tail): call(Goal, Stream) once,
% with Stream a new output code stream (bound before the call); Codes-Tail
% is what Goal wrote to it.  The current output is left alone: Goal names
% the stream it writes to.
call_to_codes(Goal, Stream, Codes, Tail) :-
        G = call_to_codes(Goal, Stream, Codes, Tail),
        (   var(Stream) -> true ; illarg(uninstantiation, G, 2) ),
        codes_of(Stream, call(Goal, Stream), Codes, Tail, G).

% write_to_codes(+Term, -Codes), write_to_codes(+Term, -Codes, ?Tail):
% the text of write/1.
write_to_codes(Term, Codes) :-
        codes_of(S, write(S, Term), Codes, [], write_to_codes(Term, Codes)).

write_to_codes(Term, Codes, Tail) :-
        codes_of(S, write(S, Term), Codes, Tail, write_to_codes(Term, Codes, Tail)).

% write_term_to_codes(+Term, -Codes, +Options),
% write_term_to_codes(+Term, -Codes, ?Tail, +Options): the text of
% write_term/2 with Options.
write_term_to_codes(Term, Codes, Options) :-
        G = write_term_to_codes(Term, Codes, Options),
        codes_of(S, own_errors(write_term(S, Term, Options), [3-3], G), Codes, [], G).

write_term_to_codes(Term, Codes, Tail, Options) :-
        G = write_term_to_codes(Term, Codes, Tail, Options),
        codes_of(S, own_errors(write_term(S, Term, Options), [3-4], G), Codes, Tail, G).

% format_to_codes(+Format, +Arguments, -Codes),
% format_to_codes(+Format, +Arguments, -Codes, ?Tail): the text of
% format/2.
format_to_codes(Format, Args, Codes) :-
        G = format_to_codes(Format, Args, Codes),
        codes_of(S, own_errors(format(S, Format, Args), [2-1, 3-2], G), Codes, [], G).

format_to_codes(Format, Args, Codes, Tail) :-
        G = format_to_codes(Format, Args, Codes, Tail),
        codes_of(S, own_errors(format(S, Format, Args), [2-1, 3-2], G), Codes, Tail, G).

% ---- Streams ----

% codes_of(-S, +Goal, ?Codes, ?Tail, +G): Goal runs once with S bound to a
% new output code stream; Codes-Tail is what went to it.  S is closed
% however Goal ends: forced when Goal or the codes fail or raise (its
% text is dropped then, and a close that cannot flush it, for want of
% memory, say, must not leave the stream open).  The stream's id tells
% whether Goal closed it (another stream may have its address since).
codes_of(S, Goal, Codes, Tail, G) :-
        '$open_buf_stream'(A),
        (   A =\= 0 -> true ; no_memory(G) ),
        S = '$stream'(A),
        prolog:'$stream_id'(A, Id),
        (   catch(Goal, E, (discard(A, Id), throw(E))) -> true
        ;   discard(A, Id), fail
        ),
        (   prolog:'$stream_id'(A, Id) -> true
        ;   illarg(existence(stream, _), G, 0, S)
        ),
        % catch/3 keeps its choicepoint after a deterministic exit: the
        % if-then-else cuts it.
        (   catch('$stream_to_codes'(A, Codes0, Tail0), E2, (discard(A, Id), throw(E2))) -> true
        ;   discard(A, Id), fail
        ),
        (   Codes0 == error -> discard(A, Id), no_memory(G)
        ;   close(S)
        ),
        Codes = Codes0,
        Tail = Tail0.

discard(A, Id) :-
        (   prolog:'$stream_id'(A, Id) -> close('$stream'(A), [force(true)]) ; true ).

% input_stream(+Codes, +G, +N, -S): S reads Codes, argument N of G.  The
% foreign predicate checks Codes as it copies them, and refuses them with
% an error of its own; only then are they looked at here, for the error
% that names what is wrong.  Otherwise it fails only for want of memory.
input_stream(Codes, G, N, S) :-
        (   catch('$codes_to_stream'(Codes, A), error(F, C), true) -> true ; A = 0 ),
        (   nonvar(F) -> must_be_codes(Codes, G, N), throw(error(F, C))
        ;   A =\= 0 -> S = '$stream'(A)
        ;   no_memory(G)
        ).

% closing(+S, +Goal): Goal once; the input stream S closed however it ends.
closing(S, Goal) :-
        (   catch(Goal, E, (close(S, [force(true)]), throw(E))) -> close(S)
        ;   close(S, [force(true)]), fail
        ).

no_memory(G) :- throw(error(resource_error(memory), context(G, 0))).

% ---- Arguments ----

% A list of character codes, as atom_codes/2 takes them: a partial list or
% an unbound element is an instantiation error, anything but a list a type
% error, an element that is no code a representation error.
must_be_codes(Codes, G, N) :-
        must_be(Codes, list, G, N),
        (   non_code(Codes, C) ->
            (   var(C) -> illarg(var, G, N) ; illarg(representation(character_code), G, N) )
        ;   true
        ).

non_code([C|Cs], X) :-
        (   integer(C), C >= 0, C =< 0x10FFFF -> non_code(Cs, X) ; X = C ).

% own_errors(+Goal, +Map, +G): Goal is a built-in called on a stream
% opened here; an error that it raises about its argument I is raised
% about the caller's argument O instead, for each I-O in Map, since the
% caller never wrote Goal.  Errors of other goals (a portray hook's) pass
% unchanged.
own_errors(Goal, Map, G) :-
        catch(Goal, error(F, context(C, I)), caller_error(F, C, I, Goal, Map, G)).

caller_error(F, C, I, Goal, Map, G) :-
        (   nonvar(C), functor(Goal, Name, Arity), functor(C, Name, Arity),
            arg(1, C, S), arg(1, Goal, S0), S == S0,
            arg_number(Map, I, O) ->
            throw(error(F, context(G, O)))
        ;   throw(error(F, context(C, I)))
        ).

arg_number([I0-O0|Map], I, O) :-
        (   I0 == I -> O = O0 ; arg_number(Map, I, O) ).
