% Reading terms nested 100000 deep in every shape the reader nests on:
% compound arguments (first and last), list elements and list tails,
% brackets, curly brackets, chains of right-associative infix operators
% (the comma and another) and of prefix operators.  Each is read from a
% file by read_term/3 with the options that collect variables, and from
% an atom by term_to_atom/2.  Each read must give the term or raise a
% resource error; after either, the next read from the file must give the
% clause that follows.  A reader that recursed per level would overflow
% the machine stack (or stop with a syntax error) long before this depth.

:- use_module(library(timeout)).

depth(100000).

% shape(Shape, Open, Close): the text of a level is Open before the inner
% term and Close after it.
shape(first, "g(", ",b)").
shape(last, "g(b,", ")").
shape(list, "[", "]").
shape(tail, "[a|", "]").
shape(brackets, "(", ")").
shape(curly, "{", "}").
shape(comma, "a,", "").
shape(power, "a^", "").
shape(prefix, "- ", "").

% wrap(Shape, T, W): W is a level of Shape around T.
wrap(first, T, g(T, b)).
wrap(last, T, g(b, T)).
wrap(list, T, [T]).
wrap(tail, T, [a|T]).
wrap(brackets, T, T).
wrap(curly, T, {T}).
wrap(comma, T, (a, T)).
wrap(power, T, a^T).
wrap(prefix, T, -(T)).

% text(Shape, N, Codes): the text of N levels around the variable X.
text(Shape, N, Codes) :-
        shape(Shape, Open, Close),
        repeat_codes(N, Open, Codes, [0'X|Inner]),
        repeat_codes(N, Close, Inner, []).

repeat_codes(0, _, L, L) :- !.
repeat_codes(N, Cs, L0, L) :-
        append(Cs, L1, L0),
        N1 is N - 1,
        repeat_codes(N1, Cs, L1, L).

% term(Shape, N, T): N levels around the atom x.
term(Shape, N, T) :- term(Shape, N, x, T).
term(_, 0, T, T) :- !.
term(Shape, N, T0, T) :- wrap(Shape, T0, T1), N1 is N - 1, term(Shape, N1, T1, T).

% In the working directory: the plain and the torture runs have their own.
tmp_file('deep_read.tmp').

% read_back(Method, Shape, R): R is ok when the term read is the shape's
% term (its one variable bound to x), resource when the read raised a
% resource error (and the read that follows works), else what went wrong.
read_back(file, Shape, R) :-
        depth(N), text(Shape, N, Codes), term(Shape, N, Want),
        tmp_file(F),
        atom_codes(A, Codes),
        open(F, write, W), write(W, A), write(W, '.\nnext.\n'), close(W),
        open(F, read, S),
        catch(( read_term(S, T, [variables(Vs), variable_names(Ns), singletons(Ss)]),
                (   Vs = [V], Ns == ['X'=V], Ss == ['X'=V], V = x, T == Want
                ->  R0 = ok
                ;   R0 = wrong_term
                ) ),
              E, ball_kind(E, R0)),
        catch(read(S, Next), E2, ball_kind(E2, Next)),
        close(S),
        (   Next == next -> R = R0 ; R = R0-next(Next) ).
read_back(term_to_atom, Shape, R) :-
        depth(N), text(Shape, N, Codes), term(Shape, N, Want),
        atom_codes(A, Codes),
        catch(( term_to_atom(T, A),
                (   term_variables(T, [x]), T == Want -> R = ok ; R = wrong_term )
              ),
              E, ball_kind(E, R)).

ball_kind(error(resource_error(_), _), resource) :- !.
ball_kind(error(F, _), error(F)) :- !.
ball_kind(B, ball(B)).

method(file).
method(term_to_atom).

% Either outcome the rule allows is fine; the table lists the ones seen.
allowed(ok).
allowed(resource).

expect(deep_reads_work_or_run_out_of_memory, M-S-R,
       ( method(M), shape(S, _, _), read_back(M, S, R0),
         ( allowed(R0) -> R = fine ; R = R0 ) ),
       [file-first-fine, file-last-fine, file-list-fine, file-tail-fine,
        file-brackets-fine, file-curly-fine, file-comma-fine, file-power-fine,
        file-prefix-fine,
        term_to_atom-first-fine, term_to_atom-last-fine, term_to_atom-list-fine,
        term_to_atom-tail-fine, term_to_atom-brackets-fine,
        term_to_atom-curly-fine, term_to_atom-comma-fine,
        term_to_atom-power-fine, term_to_atom-prefix-fine]).

% A clause of 200,000 distinct variables (a list of them) reads in linear
% time: the reader finds each name in a table, where a walk over the names
% seen so far took some 40 s of CPU here for this clause (and an hour for
% the million that a generator's model file of 8 MB can hold, a read that
% no time limit can stop).  Within 20 s of CPU, with every name.
wide(200000).

wide_text(N, Codes) :- wide_text(0, N, Codes, ".\n").

wide_text(I, N, Codes, Tail) :-
        number_codes(I, Ds),
        (   I =:= 0 -> Codes = [0'[, 0'V|Rest] ; Codes = [0',, 0'V|Rest] ),
        append(Ds, More, Rest),
        I1 is I + 1,
        (   I1 =:= N -> More = [0']|Tail] ; wide_text(I1, N, More, Tail) ).

wide_read(R) :-
        wide(N), wide_text(N, Codes), atom_codes(A, Codes),
        tmp_file(F),
        open(F, write, W), write(W, A), close(W),
        open(F, read, S),
        time_out(read_term(S, T, [variable_names(Ns)]), 20000, R0),
        close(S),
        (   R0 == success, length(T, N), length(Ns, N), Ns = [_ = V|_], T = [V|_] -> R = ok
        ;   R = R0
        ).

expect(many_variables_read_in_time, R, wide_read(R), [ok]).
