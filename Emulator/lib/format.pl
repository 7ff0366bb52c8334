% format/1,2,3.
%
% The control text (an atom, a code list or a character list) is parsed
% into items first and checked against the arguments as a whole, so that
% a bad directive or argument raises its error before anything is
% written.  Directives: ~w ~p ~q ~k ~a ~d ~D ~f ~e ~g ~h (and F E G H)
% ~s ~c ~r ~R ~i ~* ~n ~~, and the column directives ~t (fill point),
% ~N| (column stop at column N) and ~N+ (column stop N columns past the
% previous stop, 8 by default).  A numeric argument is digits, * (taken
% from the arguments) or `c (the code of c).
%
% Errors: a faulty control text is error(format(Message), Context), as is
% a count of arguments that does not match; an argument of the wrong kind
% raises the ISO error for its type.  A control text that is a cyclic list
% is no text.
%
% Without column directives the items are written straight to the
% stream.  With them the text of each item is collected first (through a
% stream in memory), and at each column stop the pending text is padded
% at its fill points (at its end when it has none) up to the stop.

format(F) :- format(F, []).

format(F, Args) :- current_output(S), format_(S, F, Args, format(F, Args), 0, plain).

format(S, F, Args) :- format_(S, F, Args, format(S, F, Args), 1, plain).

% format_message(Stream, Format, Args): format/3 as messages use it: the
% terms of ~w ~p ~q ~k are written as in messages (write.pl: long
% integers abbreviated, cyclic terms unfolded).
format_message(S, F, Args) :- format_(S, F, Args, format(S, F, Args), 1, message).

format_(S, F, Args0, G, N, Mode) :-
        output_of_kind(text, S, G, N, A),
        N1 is N + 1,
        N2 is N + 2,
        fmt_control(F, G, N1, Items),
        (   proper_list(Args0) -> Args = Args0 ; Args = [Args0] ),
        fmt_actions(Items, Args, G, N2, Mode, Actions),
        output_text(fmt_output(Actions, A), A, G, N).

fmt_output(Actions, A) :-
        (   fmt_has_columns(Actions) ->
            stream_counts(A, _, _, Col),
            fmt_columns(Actions, A, Col, Col, [])
        ;   fmt_direct(Actions, A)
        ).

fmt_error(Message, G, N) :-
        raise_exception(error(format(Message), context(G, N))).

% ---- The control text ----

fmt_control(F, G, N, _) :- var(F), !, illarg(var, G, N).
fmt_control(F, G, N, Items) :-
        (   atom(F) -> atom_codes(F, Codes)
        ;   '$acyclic'(F), fmt_codes(F, Codes) -> true
        ;   illarg(type(text), G, N, F)
        ),
        fmt_items(Codes, G, N, Items).

fmt_codes([], []).
fmt_codes([C|Cs], [C|Ds]) :- integer(C), !, C >= 0, fmt_codes(Cs, Ds).
fmt_codes([C|Cs], [D|Ds]) :- atom(C), atom_length(C, 1), char_code(C, D), fmt_codes(Cs, Ds).

% Every predicate of the parse and of the writing below is deterministic:
% format/2,3 runs once, and a clause left open here would write again (or
% write other text) when a caller backtracks into it.
fmt_items([], _, _, []).
fmt_items([C|Cs], G, N, Items) :- fmt_items(C, Cs, G, N, Items).

fmt_items(0'~, Cs, G, N, [Item|Items]) :- !,
        fmt_numeric(Cs, Arg, Cs1),
        (   Cs1 = [L|Cs2] -> true
        ;   fmt_error('incomplete directive at the end', G, N)
        ),
        (   fmt_directive(L, Arg, Item) -> true
        ;   atom_codes(D, [0'~, L]),
            atom_concat('unknown directive ', D, Message),
            fmt_error(Message, G, N)
        ),
        fmt_items(Cs2, G, N, Items).
fmt_items(C, Cs, G, N, [lit([C|Text])|Items]) :-
        fmt_literal(Cs, Text, Rest),
        fmt_items(Rest, G, N, Items).

fmt_literal([], [], []).
fmt_literal([C|Cs], [], [C|Cs]) :- C =:= 0'~, !.
fmt_literal([C|Cs], [C|Ts], Rest) :- fmt_literal(Cs, Ts, Rest).

% The numeric argument: none, N, star (from the arguments) or a code.
fmt_numeric([0'*|Cs], star, Cs) :- !.
fmt_numeric([0'`, C|Cs], C, Cs) :- !.
fmt_numeric([D|Cs], N, Rest) :- D >= 0'0, D =< 0'9, !,
        fmt_digits(Cs, Ds, Rest),
        number_codes(N, [D|Ds]).
fmt_numeric(Cs, none, Cs).

fmt_digits([D|Cs], [D|Ds], Rest) :- D >= 0'0, D =< 0'9, !, fmt_digits(Cs, Ds, Rest).
fmt_digits(Cs, [], Cs).

% fmt_directive(Letter, Arg, Item): dir(Letter, Arg) takes an argument,
% the others do not.
fmt_directive(L, A, dir(L, A)) :- fmt_takes_argument(L), !.
fmt_directive(0'n, A, newlines(A)).
fmt_directive(0'~, _, lit("~")).
fmt_directive(0't, A, fill(A)).
fmt_directive(0'|, A, column(A)).
fmt_directive(0'+, A, column_plus(A)).

fmt_takes_argument(L) :- fmt_letter(L), !.

fmt_letter(0'w). fmt_letter(0'p). fmt_letter(0'q). fmt_letter(0'k).
fmt_letter(0'a). fmt_letter(0'd). fmt_letter(0'D). fmt_letter(0's).
fmt_letter(0'c). fmt_letter(0'r). fmt_letter(0'R). fmt_letter(0'i).
fmt_letter(0'e). fmt_letter(0'E). fmt_letter(0'f). fmt_letter(0'F).
fmt_letter(0'g). fmt_letter(0'G). fmt_letter(0'h). fmt_letter(0'H).

% ---- Items against the arguments ----

% fmt_actions(Items, Args, Goal, ArgNo, Mode, Actions): every argument is
% consumed and checked; Actions say what to write.  Mode is plain, or
% message for format_message/3.
fmt_actions([], [], _, _, _, []) :- !.
fmt_actions([], [_|_], G, N, _, _) :- fmt_error('too many arguments', G, N).
fmt_actions([Item|Items], Args0, G, N, M, Actions) :-
        fmt_star(Item, Args0, G, N, Item1, Args1),
        fmt_action(Item1, Args1, G, N, M, Actions, Actions1, Args2),
        fmt_actions(Items, Args2, G, N, M, Actions1).

fmt_star(dir(L, star), Args0, G, N, dir(L, K), Args) :- !, fmt_count(Args0, G, N, K, Args).
fmt_star(newlines(star), Args0, G, N, newlines(K), Args) :- !, fmt_count(Args0, G, N, K, Args).
fmt_star(fill(star), Args0, G, N, fill(K), Args) :- !, fmt_count(Args0, G, N, K, Args).
fmt_star(column(star), Args0, G, N, column(K), Args) :- !, fmt_count(Args0, G, N, K, Args).
fmt_star(column_plus(star), Args0, G, N, column_plus(K), Args) :- !, fmt_count(Args0, G, N, K, Args).
fmt_star(I, Args, _, _, I, Args).

fmt_count([], G, N, _, _) :- fmt_error('not enough arguments', G, N).
fmt_count([K|Args], G, N, K, Args) :- must_be(K, integer(>=(0)), G, N).

fmt_action(lit(T), Args, _, _, _, [lit(T)|As], As, Args).
fmt_action(newlines(K), Args, _, _, _, [newlines(K1)|As], As, Args) :- fmt_default(K, 1, K1).
fmt_action(fill(C), Args, _, _, _, [fill(C1)|As], As, Args) :- fmt_default(C, 0' , C1).
fmt_action(column(K), Args, _, _, _, [column(K)|As], As, Args).
fmt_action(column_plus(K), Args, _, _, _, [column_plus(K1)|As], As, Args) :- fmt_default(K, 8, K1).
fmt_action(dir(L, K), Args0, G, N, M, As0, As, Args) :-
        (   Args0 = [X|Args] -> true
        ;   fmt_error('not enough arguments', G, N)
        ),
        fmt_argument(L, K, X, G, N, M, As0, As).

fmt_default(none, D, D) :- !.
fmt_default(K, _, K).

% fmt_argument(Letter, Arg, X, Goal, ArgNo, Mode, Actions, Tail)
fmt_argument(0'w, _, X, _, _, M, [A|As], As) :- fmt_term(M, write, X, A).
fmt_argument(0'p, _, X, _, _, M, [A|As], As) :- fmt_term(M, print, X, A).
fmt_argument(0'q, _, X, G, N, M, [A|As], As) :- fmt_readable(M, X, G, N), fmt_term(M, writeq, X, A).
fmt_argument(0'k, _, X, G, N, M, [A|As], As) :- fmt_readable(M, X, G, N), fmt_term(M, write_canonical, X, A).
fmt_argument(0'i, _, _, _, _, _, As, As).
fmt_argument(0'a, _, X, G, N, _, [atom(X)|As], As) :-
        must_be(X, atomic, G, N).
fmt_argument(0'c, K, X, G, N, _, [codes(Cs)|As], As) :-
        must_be(X, integer, G, N),
        (   code_value(X) -> true ; illarg(representation(character_code), G, N, X) ),
        fmt_default(K, 1, K1),
        fmt_repeat(K1, X, Cs).
fmt_argument(0's, _, X, G, N, _, [codes(X)|As], As) :-
        must_be(X, list, G, N),
        text_list(X, codes, G, N).
fmt_argument(0'd, K, X, G, N, _, [A|As], As) :- fmt_integer(0'd, K, X, G, N, A).
fmt_argument(0'D, K, X, G, N, _, [A|As], As) :- fmt_integer(0'D, K, X, G, N, A).
fmt_argument(0'r, K, X, G, N, _, [A|As], As) :- fmt_integer(0'r, K, X, G, N, A).
fmt_argument(0'R, K, X, G, N, _, [A|As], As) :- fmt_integer(0'R, K, X, G, N, A).
fmt_argument(0'e, K, X, G, N, _, [A|As], As) :- fmt_float(0'e, K, X, G, N, A).
fmt_argument(0'E, K, X, G, N, _, [A|As], As) :- fmt_float(0'E, K, X, G, N, A).
fmt_argument(0'f, K, X, G, N, _, [A|As], As) :- fmt_float(0'f, K, X, G, N, A).
fmt_argument(0'F, K, X, G, N, _, [A|As], As) :- fmt_float(0'F, K, X, G, N, A).
fmt_argument(0'g, K, X, G, N, _, [A|As], As) :- fmt_float(0'g, K, X, G, N, A).
fmt_argument(0'G, K, X, G, N, _, [A|As], As) :- fmt_float(0'G, K, X, G, N, A).
fmt_argument(0'h, K, X, G, N, _, [A|As], As) :- fmt_float(0'h, K, X, G, N, A).
fmt_argument(0'H, K, X, G, N, _, [A|As], As) :- fmt_float(0'H, K, X, G, N, A).

fmt_integer(L, K, X, G, N, integer(L, K1, X)) :-
        must_be(X, integer, G, N),
        fmt_digits_arg(K, -1, G, N, K1).

fmt_float(L, K, X, G, N, float(L, K1, F)) :-
        must_be(X, number, G, N),
        (   float(X) -> F = X
        ;   integer(X), X >= -268435456, X =< 268435455 -> F = X
        ;   F is float(X)
        ),
        (   ( L =:= 0'h ; L =:= 0'H ) -> Default = -1 ; Default = 6 ),
        fmt_digits_arg(K, Default, G, N, K1).

fmt_digits_arg(none, D, _, _, D) :- !.
fmt_digits_arg(K, _, G, N, K) :-
        (   K =< 10000 -> true ; fmt_error('numeric argument above 10000', G, N) ).

fmt_repeat(0, _, []) :- !.
fmt_repeat(K, X, [X|Xs]) :- K1 is K - 1, fmt_repeat(K1, X, Xs).

% The action that writes a term; in messages the writer's message mode.
fmt_term(plain, Kind, X, A) :- fmt_plain_term(Kind, X, A).
fmt_term(message, Kind, X, message(Kind, X)).

fmt_plain_term(write, X, write(X)).
fmt_plain_term(print, X, print(X)).
fmt_plain_term(writeq, X, writeq(X)).
fmt_plain_term(write_canonical, X, write_canonical(X)).

% Outside messages a term that ~q or ~k cannot write (a cyclic one) is an
% argument error, raised before anything is written.
fmt_readable(message, _, _, _).
fmt_readable(plain, X, G, N) :-
        (   '$acyclic'(X) -> true ; illarg(type(acyclic_term), G, N, X) ).

fmt_has_columns([A|As]) :-
        (   fmt_column_action(A) -> true ; fmt_has_columns(As) ).

fmt_column_action(fill(_)).
fmt_column_action(column(_)).
fmt_column_action(column_plus(_)).

% ---- Writing ----

fmt_direct([], _).
fmt_direct([Act|Acts], A) :-
        fmt_emit(Act, A),
        fmt_direct(Acts, A).

fmt_emit(lit(Cs), A) :- fmt_put_codes(Cs, A).
fmt_emit(codes(Cs), A) :- fmt_put_codes(Cs, A).
fmt_emit(newlines(K), A) :- fmt_newlines(K, A).
fmt_emit(write(X), A) :- write('$stream'(A), X).
fmt_emit(print(X), A) :- print('$stream'(A), X).
fmt_emit(writeq(X), A) :- writeq('$stream'(A), X).
fmt_emit(write_canonical(X), A) :- write_canonical('$stream'(A), X).
fmt_emit(message(Kind, X), A) :- wr_message(Kind, A, X).
fmt_emit(atom(X), A) :- fmt_display(A, X).
fmt_emit(integer(L, K, X), A) :- fmt_print_integer(L, X, K, A).
fmt_emit(float(L, K, X), A) :- '$format_print_float'(L, X, K, A).

% The arguments are of the right kind here, so '$format_print_integer'/4
% and '$display'/2 (whose argument ~a may make a long integer) fail,
% having written nothing, only when a long integer's text gave way to
% pending events; the call again runs them first.
fmt_print_integer(L, X, K, A) :-
        (   '$format_print_integer'(L, X, K, A) -> true ; fmt_print_integer(L, X, K, A) ).

fmt_display(A, X) :-
        (   '$display'(A, X) -> true ; fmt_display(A, X) ).

fmt_put_codes([], _).
fmt_put_codes([C|Cs], A) :- put_code_(A, C, 0), fmt_put_codes(Cs, A).

fmt_newlines(0, _) :- !.
fmt_newlines(K, A) :- put_code_(A, 10, 0x100), K1 is K - 1, fmt_newlines(K1, A).

% fmt_columns(Actions, Stream, Column, Stop, Pending): Column is where the
% pending text starts, Stop the last column stop; Pending holds, newest
% first, text(Codes) and fill(Code) pieces not yet written.
fmt_columns([], A, _, _, Pending) :- fmt_flush(Pending, A).
fmt_columns([Act|Acts], A, Col, Stop, Pending) :-
        fmt_column_step(Act, A, Col, Stop, Pending, Col1, Stop1, Pending1),
        fmt_columns(Acts, A, Col1, Stop1, Pending1).

fmt_column_step(fill(C), _, Col, Stop, P, Col, Stop, [fill(C)|P]) :- !.
fmt_column_step(column(K), A, Col, Stop, P, Col1, Col1, []) :- !,
        (   K == none -> fmt_width(P, 0, W), Target is Col + W ; Target = K ),
        fmt_stop(Target, A, Col, P, Col1).
fmt_column_step(column_plus(K), A, Col, Stop, P, Col1, Col1, []) :- !,
        Target is Stop + K,
        fmt_stop(Target, A, Col, P, Col1).
fmt_column_step(newlines(K), A, _, _, P, 0, 0, []) :- !,
        fmt_flush(P, A),
        fmt_newlines(K, A).
fmt_column_step(Act, A, Col, Stop, P, Col1, Stop1, P1) :-
        fmt_text(Act, Cs),
        (   fmt_split_line(Cs, Line, Rest) ->
            fmt_flush([text(Line)|P], A),
            P1 = [text(Rest)], Col1 = 0, Stop1 = 0
        ;   P1 = [text(Cs)|P], Col1 = Col, Stop1 = Stop
        ).

% fmt_split_line(Codes, Line, Rest): Line ends with the last newline of
% Codes, Rest is what follows it.
fmt_split_line(Cs, Line, Rest) :-
        fmt_reverse(Cs, [], Rs),
        fmt_after_newline(Rs, [], Rest, RLine),
        fmt_reverse(RLine, [], Line).

fmt_after_newline([10|Rs], Rest, Rest, [10|Rs]) :- !.
fmt_after_newline([C|Rs], Acc, Rest, RLine) :- fmt_after_newline(Rs, [C|Acc], Rest, RLine).

% The text of an action, collected through a stream in memory.
fmt_text(lit(Cs), Cs) :- !.
fmt_text(codes(Cs), Cs) :- !.
fmt_text(atom(X), Cs) :- atom(X), !, atom_codes(X, Cs).
fmt_text(Act, Cs) :- with_output_codes(M, fmt_emit(Act, M), Cs).

fmt_width([], W, W).
fmt_width([text(Cs)|P], W0, W) :- !, length(Cs, L), W1 is W0 + L, fmt_width(P, W1, W).
fmt_width([_|P], W0, W) :- fmt_width(P, W0, W).

% The pending text padded to Target (when it falls short) and written;
% Col1 is the column reached.
fmt_stop(Target, A, Col, P, Col1) :-
        fmt_width(P, 0, W),
        Pad is Target - Col - W,
        (   Pad > 0 ->
            fmt_fills(P, 0, F),
            (   F =:= 0 -> P1 = [fill(0' )|P], F1 = 1 ; P1 = P, F1 = F ),
            fmt_reverse(P1, [], Pieces),
            fmt_write_padded(Pieces, A, Pad, F1),
            Col1 = Target
        ;   fmt_flush(P, A),
            Col1 is Col + W
        ).

fmt_fills([], F, F).
fmt_fills([fill(_)|P], F0, F) :- !, F1 is F0 + 1, fmt_fills(P, F1, F).
fmt_fills([_|P], F0, F) :- fmt_fills(P, F0, F).

% Pad characters are shared out over the fill points, the earlier ones
% taking one more when they do not divide evenly.
fmt_write_padded([], _, _, _).
fmt_write_padded([text(Cs)|Ps], A, Pad, F) :-
        fmt_put_codes(Cs, A),
        fmt_write_padded(Ps, A, Pad, F).
fmt_write_padded([fill(C)|Ps], A, Pad, F) :-
        K is (Pad + F - 1) // F,
        fmt_put_repeated(K, C, A),
        Pad1 is Pad - K,
        F1 is F - 1,
        fmt_write_padded(Ps, A, Pad1, F1).

fmt_put_repeated(0, _, _) :- !.
fmt_put_repeated(K, C, A) :- put_code_(A, C, 0), K1 is K - 1, fmt_put_repeated(K1, C, A).

% Pending text written as it is (fill points count for nothing).
fmt_flush(P, A) :-
        fmt_reverse(P, [], Pieces),
        fmt_write_pieces(Pieces, A).

fmt_write_pieces([], _).
fmt_write_pieces([text(Cs)|Ps], A) :- !, fmt_put_codes(Cs, A), fmt_write_pieces(Ps, A).
fmt_write_pieces([_|Ps], A) :- fmt_write_pieces(Ps, A).

fmt_reverse([], R, R).
fmt_reverse([X|Xs], R0, R) :- fmt_reverse(Xs, [X|R0], R).
