% Running out of memory in the term reader, with the memory source's
% ceiling set low by the build: a list, a quoted atom and a number, each
% too big to read into memory, from a file this test writes.  Each case
% checks the error, that the stream can still be closed, and that reading
% goes on.

% write_file(File, Text): File holds Text, then a full stop.
write_file(File, Text) :-
        open(File, write, S),
        call(Text, S),
        write(S, ' .\n'),
        close(S).

% repeat_text(S, N, Chunk): Chunk written N times.
repeat_text(_, 0, _) :- !.
repeat_text(S, N, Chunk) :- write(S, Chunk), N1 is N - 1, repeat_text(S, N1, Chunk).

chunk(Piece, Chunk) :- length(L, 1000), same(L, Piece), atomic_concat(L, Chunk).
same([], _).
same([X|Xs], X) :- same(Xs, X).
atomic_concat([], '').
atomic_concat([A|As], C) :- atomic_concat(As, C0), atom_concat(A, C0, C).

% Four million zeros: 32 MB of list cells.
list_text(S) :- chunk(',0', C), write(S, '[0'), repeat_text(S, 4000, C), write(S, ']').
% Twenty million characters: an atom, or a number's digits.
atom_text(S) :- chunk(a, C), write(S, ''''), repeat_text(S, 20000, C), write(S, '''').
number_text(S) :- chunk('7', C), write(S, '1'), repeat_text(S, 20000, C).

% Reading the big term runs out of memory; the stream closes, and a small
% term reads from a fresh one.
runs_out(File, Text) :-
        write_file(File, Text),
        open(File, read, S),
        catch((read(S, _), fail), error(resource_error(memory), _), true),
        close(S),
        write_file(File, small),
        open(File, read, S2), read(S2, T), close(S2),
        T == f(x, [1, 2], "ab").

small(S) :- writeq(S, f(x, [1, 2], "ab")).

test(a_list_too_long) :- runs_out(memory_reader_list, list_text).
test(an_atom_too_long) :- runs_out(memory_reader_atom, atom_text).
test(a_number_too_long) :- runs_out(memory_reader_number, number_text).
