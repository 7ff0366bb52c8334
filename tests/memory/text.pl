% Running out of memory in the text built-ins, with the memory source's
% ceiling set low by the build: lists made from atoms and numbers (on the
% heap), atoms made from lists and from other atoms (in the atom table),
% bignums read from digits, and terms written to text.  Each case keeps
% every result until memory runs out, checks the error, then checks that
% the same conversion works again.

:- use_module(library(codesio)).

exhausts(G) :- catch(keep(G, []), error(resource_error(memory), _), true).
keep(G, Kept) :- call(G, X), keep(G, [X|Kept]).

% An atom of 2^K times "abcdefgh".
big_atom(K, A) :- big_atom(K, abcdefgh, A).
big_atom(0, A, A) :- !.
big_atom(K, A0, A) :- atom_concat(A0, A0, A1), K1 is K - 1, big_atom(K1, A1, A).

% A fresh number each time, so that every atom made is a new one.
counter(N) :- bb_get(counter, N), N1 is N + 1, bb_put(counter, N1).
:- initialization(bb_put(counter, 1)).

digits(N, Ds) :- length(Ds, N), fill(Ds, 0'7).
fill([], _).
fill([X|Xs], X) :- fill(Xs, X).

% The conversions, each giving one result to keep.
codes_of(A, L) :- atom_codes(A, L).
chars_of(A, L) :- atom_chars(A, L).
atom_of_codes(Cs, A) :- counter(N), atom_codes(A, [N|Cs]).
atom_of_chars(Cs, A) :- counter(N), prefix(N, P), atom_chars(P, Ps), append(Ps, Cs, All), atom_chars(A, All).
concat(A0, A) :- counter(N), prefix(N, P), atom_concat(A0, P, A).
number_of(Ds, N) :- counter(I), prefix(I, P), atom_codes(P, Ps), append(Ps, Ds, All), number_codes(N, All).

% Three digits, 100 to 999, for the I-th result.
prefix(I, P) :- J is 100 + I mod 900, number_codes(J, Cs), atom_codes(P, Cs).
text_of_number(N, Cs) :- number_codes(N, Cs).
text_of_term(T, A) :- counter(N), term_to_atom(N-T, A).
term_of_text(A, T) :- term_to_atom(T, A).
sub(A, S) :- counter(N), L is 30000 + N, sub_atom(A, 5, L, _, S).
output_of(A, Cs) :- with_output_to_codes(write(A), Cs).
written(_, 0) :- !.
written(A, N) :- write(A), N1 is N - 1, written(A, N1).

streams(N) :- findall(S, stream_property(S, mode(_)), L), length(L, N).

test(atom_codes_to_codes) :-
        big_atom(17, A), exhausts(codes_of(A)), atom_codes(A, L), length(L, 1048576).
test(atom_chars_to_chars) :-
        big_atom(17, A), exhausts(chars_of(A)), atom_chars(A, L), length(L, 1048576).
test(atom_codes_to_atom) :-
        big_atom(14, A), atom_codes(A, Cs), exhausts(atom_of_codes(Cs)),
        atom_of_codes(Cs, A2), atom_length(A2, 131073).
test(atom_chars_to_atom) :-
        big_atom(14, A), atom_chars(A, Cs), exhausts(atom_of_chars(Cs)),
        atom_of_chars(Cs, A2), atom_length(A2, 131075).
test(atom_concat) :-
        big_atom(17, A), exhausts(concat(A)), concat(A, A2), atom_length(A2, 1048579).
test(atom_concat_doubling) :-
        catch(big_atom(30, _), error(resource_error(memory), _), true),
        big_atom(3, A), atom_length(A, 64).
test(sub_atom) :-
        big_atom(13, A), exhausts(sub(A)), sub_atom(A, 1, 3, _, bcd).
test(number_codes_to_number) :-
        digits(100000, Ds), exhausts(number_of(Ds)), number_of(Ds, N), N > 0.
% Long enough (18751 digits) that converting it without the work areas
% of divide and conquer would be quadratic.
test(number_codes_to_codes) :-
        X is (1 << 600000) + 1, exhausts(text_of_number(X)),
        number_codes(X, Cs), length(Cs, 180618).
test(term_to_atom_writing) :-
        big_atom(14, A), exhausts(text_of_term(f(A, [x]))),
        term_to_atom(g(A), T), atom_length(T, 131075).
test(term_to_atom_reading) :-
        length(L, 20000), fill(L, f(x)), term_to_atom(L, A), exhausts(term_of_text(A)),
        term_to_atom(T, A), T == L.
test(atom_length_needs_no_memory) :-
        big_atom(17, A), exhausts(codes_of(A)), atom_length(A, 1048576).
% Output to a stream in memory: kept results, and one goal writing more
% than fits (128 MB); the streams are closed either way.
test(with_output_to_codes) :-
        big_atom(14, A), streams(N0),
        exhausts(output_of(A)),
        catch((with_output_to_codes(written(A, 1000), _), fail), error(resource_error(memory), _), true),
        streams(N0),
        with_output_to_codes(write(f(x)), Cs), atom_codes('f(x)', Cs).
