% Term output: write/1,2, print/1,2, writeq/1,2, write_canonical/1,2 and
% write_term/2,3, and op/3 and current_op/3.
%
% The writer walks the term and decides operators, brackets and spacing;
% '$write'/3 writes the principal part of one node (a variable's name, a
% number, an atom quoted or not, a functor's name) and '$display'/2 an
% atom's text as it is.  Both take the stream's address.
%
% Options travel as one term, which '$write'/3 reads too (its arguments
% 1, 8 and 9):
%   '$wopt'(Quoted, IgnoreOps, NumberVars, Portray, MaxDepth, VarNames,
%           Ops, QuotedCharset, float_format(0'H, 3), Mode)
% where Ops is the operator table, fetched once per write, and Mode is
% plain, or message for the terms in messages (print_message/2 and the
% report of an uncaught exception), where an integer of more than 300
% digits is written abbreviated: its first and last ten digits and its
% count of digits, "1234567890...0987654321 (4000000 digits)" (its full
% text could take minutes to make and would fill the screen).
%
% Cyclic terms: a term is tested for cycles before it is written (one walk
% in native code, small beside the writing).  A cyclic term has no finite
% text that reads back as it, so a write that promises such text (quoted,
% without portray hooks and depth limit, outside messages: writeq/1,2,
% write_canonical/1,2, write_term/2,3 with quoted(true), format's ~q and
% ~k) raises type_error(acyclic_term, T).  Every other write writes the
% term unfolded down to the points where it repeats, and "..." in place
% of the subterm met again there: "f(...)" for X = f(X), "[a,b|...]" for
% L = [a,b|L].  The unfolded copy names the repetition points by a
% variable that the variable names show as "...".
%
% Spacing: every token is written with the class of its first and of its
% last character: a (letters, digits, _), d (a number starting with a
% digit), s (symbol characters), q (a quoted atom), o (the opening
% bracket around an operand, which must not follow a prefix operator
% directly), p (other punctuation), and a space goes between two tokens
% that would otherwise read as one (two names, two symbol atoms, two
% quoted atoms).  After a prefix operator a space also goes before a
% bracket (else the operator would read as a functor whose arguments the
% bracket holds: -(1)^2 is not - (1)^2, -(a,b) not - (a,b)), unless the
% bracket holds the whole operand, of priority below 1000 (-(a+b) reads
% as - (a+b)), and before a symbol token (pfy -a: pfy-a reads as an
% infix -); and, after - and +, before a number (else the sign would
% join it).

% ---- The predicates ----

write(T) :- current_output(S), write_(S, T, write(T), 0, write).
write(S, T) :- write_(S, T, write(S, T), 1, write).

writeq(T) :- current_output(S), write_(S, T, writeq(T), 0, writeq).
writeq(S, T) :- write_(S, T, writeq(S, T), 1, writeq).

print(T) :- current_output(S), write_(S, T, print(T), 0, print).
print(S, T) :- write_(S, T, print(S, T), 1, print).

write_canonical(T) :- current_output(S), write_(S, T, write_canonical(T), 0, write_canonical).
write_canonical(S, T) :- write_(S, T, write_canonical(S, T), 1, write_canonical).

write_(S, T, G, N, Kind) :-
        output_of_kind(text, S, G, N, A),
        wr_charset(Cs),
        wr_kind(Kind, Cs, plain, O),
        N1 is N + 1,
        output_text(wr_top(T, A, O, G, N1), A, G, N).

% The options of each writer.
wr_kind(write, Cs, M, '$wopt'(false, false, true, false, 0, [], [], Cs, float_format(0'H, 3), M)).
wr_kind(writeq, Cs, M, '$wopt'(true, false, true, false, 0, [], [], Cs, float_format(0'H, 3), M)).
wr_kind(print, Cs, M, '$wopt'(true, false, true, true, 0, [], [], Cs, float_format(0'H, 3), M)).
wr_kind(write_canonical, Cs, M, '$wopt'(true, true, false, false, 0, [], [], Cs, float_format(0'H, 3), M)).

% wr_message(Kind, Stream, Term): Term as a message writes it (format's
% ~w ~p ~q ~k in messages); Stream is an address.
wr_message(Kind, A, T) :-
        wr_charset(Cs),
        wr_kind(Kind, Cs, message, O),
        wr_top(T, A, O, wr_message(Kind, A, T), 3).

write_term(T, Opts) :-
        current_output(S),
        write_term_(S, T, Opts, write_term(T, Opts), 0).
write_term(S, T, Opts) :-
        write_term_(S, T, Opts, write_term(S, T, Opts), 1).

% The errors in ISO's order: an unbound stream or options list first,
% then the stream, then the options.
write_term_(S, T, Opts, G, N) :-
        N1 is N + 2,
        (   N > 0, var(S) -> illarg(var, G, N) ; true ),
        (   partial_list(Opts) -> illarg(var, G, N1) ; true ),
        output_of_kind(text, S, G, N, A),
        must_be(Opts, list, G, N1),
        wr_charset(Cs),
        wr_options(Opts, G, N1, '$wopt'(false, false, false, false, 0, [], [], Cs, float_format(0'H, 3), plain), O),
        N2 is N + 1,
        output_text(wr_top(T, A, O, G, N2), A, G, N).

wr_charset(Cs) :- '$quoted_charset_flag'(Cs, Cs).

wr_options([], _, _, O, O).
wr_options([X|Xs], G, N, O0, O) :-
        (   var(X) -> illarg(var, G, N)
        ;   wr_option(X, O0, O1) -> wr_options(Xs, G, N, O1, O)
        ;   illarg(domain(_, write_option), G, N, X)
        ).

wr_option(quoted(B), '$wopt'(_, I, V, P, D, N, M, C, F, X), '$wopt'(B, I, V, P, D, N, M, C, F, X)) :- wr_boolean(B).
wr_option(ignore_ops(B), '$wopt'(Q, _, V, P, D, N, M, C, F, X), '$wopt'(Q, B, V, P, D, N, M, C, F, X)) :- wr_boolean(B).
wr_option(numbervars(B), '$wopt'(Q, I, _, P, D, N, M, C, F, X), '$wopt'(Q, I, B, P, D, N, M, C, F, X)) :- wr_boolean(B).
wr_option(portray(B), '$wopt'(Q, I, V, _, D, N, M, C, F, X), '$wopt'(Q, I, V, B, D, N, M, C, F, X)) :- wr_boolean(B).
wr_option(max_depth(D), '$wopt'(Q, I, V, P, _, N, M, C, F, X), '$wopt'(Q, I, V, P, D, N, M, C, F, X)) :-
        integer(D), D >= 0.
wr_option(variable_names(N), '$wopt'(Q, I, V, P, D, _, M, C, F, X), '$wopt'(Q, I, V, P, D, N, M, C, F, X)) :-
        proper_list(N), wr_var_names(N).

wr_boolean(B) :- atom(B), ( B == true ; B == false ), !.

wr_var_names([]).
wr_var_names([E|Es]) :- nonvar(E), E = (Name = _), atom(Name), wr_var_names(Es).

% ---- The walker ----

% wr_top(Term, Stream, Options, Goal, ArgNo): Term is argument ArgNo of
% Goal, for the error of a cyclic term.
wr_top(T, A, O, G, N) :-
        (   '$acyclic'(T) -> wr_tree(T, A, O)
        ;   wr_readable(O) -> illarg(type(acyclic_term), G, N, T)
        ;   '$unfold_cycles'(T, Copy, Mark),
            O = '$wopt'(Q, I, V, P, D, Names, M, C, F, X),
            wr_tree(Copy, A, '$wopt'(Q, I, V, P, D, ['...' = Mark|Names], M, C, F, X))
        ).

% The options promise a text that reads back as the term.
wr_readable('$wopt'(true, _, _, false, 0, _, _, _, _, plain)).

% The operator table is looked up once per write (argument 7).
% A variable is named by its place on the heap, which a collection
% changes: while a term with variables is written, collections wait (the
% deferral ends with the choicepoint of the if-then-else, however the
% write ends).
wr_tree(T, A, O) :-
        (   ground(T) -> wr_tree_(T, A, O)
        ;   '$defer_gc', wr_tree_(T, A, O) -> '$resume_gc'
        ;   wr_failed
        ).

wr_failed :- fail.

wr_tree_(T, A, '$wopt'(Q, I, V, P, D, N, _, C, F, X)) :-
        (   I == true -> Ops = [] ; '$current_ops'(Ops) ),
        wr(T, 1200, 1, '$wopt'(Q, I, V, P, D, N, Ops, C, F, X), A, p, _), !.

% wr(Term, Priority, Depth, Options, Stream, Before, After): Term in a
% context that allows Priority; Before and After are the spacing classes
% of the last token written before and after it.
wr(T, _, _, O, A, P0, P) :- var(T), !, wr_var(T, O, A, P0, P).
wr(_, _, D, O, A, P0, P) :- wr_too_deep(D, O), !, wr_tok(A, '...', s, s, P0, P).
wr(T, _, _, O, A, _, p) :- arg(4, O, true), wr_portray(T, A), !.
wr(T, _, _, O, A, P0, P) :- atomic(T), !, wr_atomic(T, O, A, P0, P).
wr('$VAR'(N), _, _, O, A, P0, P) :- arg(3, O, true), integer(N), N >= 0, !,
        wr_var_name(N, Name),
        wr_tok(A, Name, a, a, P0, P).
wr([H|T], _, D, O, A, P0, P) :- !,
        wr_tok(A, '[', p, p, P0, P1),
        D1 is D + 1,
        wr(H, 999, D1, O, A, P1, P2),
        wr_tail(T, 2, D1, O, A, P2, P3),
        wr_tok(A, ']', p, p, P3, P).
wr({X}, _, D, O, A, P0, P) :- !,
        D1 is D + 1,
        wr_tok(A, '{', p, p, P0, P1),
        wr(X, 1200, D1, O, A, P1, P2),
        wr_tok(A, '}', p, p, P2, P).
wr(T, Prio, D, O, A, P0, P) :- arg(2, O, false), wr_op_term(T, Prio, D, O, A, P0, P), !.
wr(T, _, D, O, A, P0, P) :-
        functor(T, F, N),
        wr_functor(F, O, A, P0),
        wr_tok(A, '(', p, p, fn, P2),
        D1 is D + 1,
        arg(1, T, X),
        wr(X, 999, D1, O, A, P2, P3),
        wr_args(2, N, T, D1, O, A, P3, P4),
        wr_tok(A, ')', p, p, P4, P).

% The name of a compound term in functional notation.  [] and {} are
% atoms written as they are, but before "(" they are brackets that close
% a term, not a name: quoted, '[]'(a) and '{}'(a,b) read back as written.
wr_functor(F, O, A, P0) :-
        arg(1, O, true), ( F == [] ; F == '{}' ), !,
        wr_space(P0, q, A),
        (   F == [] -> '$display'(A, '\'[]\'') ; '$display'(A, '\'{}\'') ).
wr_functor(F, O, A, P0) :- wr_atom(F, O, A, P0, _).

wr_args(I, N, _, _, _, _, P, P) :- I > N, !.
wr_args(I, N, T, D, O, A, P0, P) :-
        wr_tok(A, ',', p, p, P0, P1),
        arg(I, T, X),
        wr(X, 999, D, O, A, P1, P2),
        I1 is I + 1,
        wr_args(I1, N, T, D, O, A, P2, P).

% The tail of a list whose K-th element comes next.
wr_tail(T, _, _, O, A, P0, P) :- var(T), !,
        wr_tok(A, '|', p, p, P0, P1),
        wr_var(T, O, A, P1, P).
wr_tail([], _, _, _, _, P, P) :- !.
wr_tail([H|T], K, D, O, A, P0, P) :- !,
        (   arg(5, O, Max), Max > 0, K > Max ->
            wr_tok(A, '|', p, p, P0, P1),
            wr_tok(A, '...', s, s, P1, P)
        ;   wr_tok(A, ',', p, p, P0, P1),
            wr(H, 999, D, O, A, P1, P2),
            K1 is K + 1,
            wr_tail(T, K1, D, O, A, P2, P)
        ).
wr_tail(T, _, D, O, A, P0, P) :-
        wr_tok(A, '|', p, p, P0, P1),
        wr(T, 999, D, O, A, P1, P).

wr_too_deep(D, O) :- arg(5, O, Max), Max > 0, D > Max.

% A user's portray/1 that succeeds has written the term.
wr_portray(T, A) :-
        '$fast_goal'(portray(_), user),
        current_output(Old),
        S = '$stream'(A),
        set_output(S),
        (   catch(user:portray(T), E, (set_output(Old), throw(E))) ->
            set_output(Old)
        ;   set_output(Old),
            fail
        ).

% ---- Operators ----

wr_op_term(T, Prio, D, O, A, P0, P) :-
        compound(T),
        functor(T, F, N),
        D1 is D + 1,
        arg(7, O, Ops),
        (   N =:= 2, op_lookup_infix(Ops, F, OP, L, R) ->
            arg(1, T, X), arg(2, T, Y),
            wr_open(OP, Prio, A, P0, P1),
            wr_operand(X, L, D1, O, A, P1, P2),
            wr_infix_name(F, O, A, P2, P3),
            wr_operand(Y, R, D1, O, A, P3, P4),
            wr_close(OP, Prio, A, P4, P)
        ;   N =:= 1, op_lookup_prefix(Ops, F, OP, R), F \== '-', F \== '+' ->
            arg(1, T, X),
            wr_open(OP, Prio, A, P0, P1),
            wr_atom(F, O, A, P1, P2),
            wr_prefix_state(X, R, Ops, pre(P2), P2, P3),
            wr_operand(X, R, D1, O, A, P3, P4),
            wr_close(OP, Prio, A, P4, P)
        ;   N =:= 1, op_lookup_prefix(Ops, F, OP, R) ->
            arg(1, T, X),
            wr_open(OP, Prio, A, P0, P1),
            wr_atom(F, O, A, P1, P2),
            wr_prefix_state(X, R, Ops, sign, P2, P3),
            wr_operand(X, R, D1, O, A, P3, P4),
            wr_close(OP, Prio, A, P4, P)
        ;   N =:= 1, op_lookup_postfix(Ops, F, OP, L) ->
            arg(1, T, X),
            wr_open(OP, Prio, A, P0, P1),
            wr_operand(X, L, D1, O, A, P1, P2),
            wr_atom(F, O, A, P2, P3),
            wr_close(OP, Prio, A, P3, P)
        ).

% wr_prefix_state(Operand, R, Ops, Glue, Plain, State): the spacing state
% after a prefix operator whose operand allows priority R.  A bracket
% directly after the operator reads as its argument list: that is the
% same term when the bracket holds the whole operand, of priority below
% 1000 (an operator atom, or an operator term above R), so the state is
% then the operator's own class; otherwise it is Glue, which asks for a
% space before any bracket.
wr_prefix_state(X, R, Ops, _, Plain, Plain) :-
        (   atom(X) -> op_member(op(_, _, X), Ops)
        ;   wr_op_priority(X, Ops, P), P > R, P < 1000
        ), !.
wr_prefix_state(_, _, _, Glue, _, Glue).

% The priority of an operator term as wr_op_term/7 writes it.
wr_op_priority(X, Ops, P) :-
        compound(X), X \= [_|_], X \= {_},
        functor(X, F, N),
        (   N =:= 2, op_lookup_infix(Ops, F, P0, _, _) -> P = P0
        ;   N =:= 1, op_lookup_prefix(Ops, F, P0, _) -> P = P0
        ;   N =:= 1, op_lookup_postfix(Ops, F, P0, _) -> P = P0
        ).

% A bracket directly after a prefix operator would read as the operator's
% argument list: class o asks for a space there (wr_prefix_state/6).
wr_open(OP, Prio, A, P0, P) :- OP > Prio, !,
        wr_tok(A, '(', o, p, P0, P).
wr_open(_, _, _, P, P).

wr_close(OP, Prio, A, P0, P) :- OP > Prio, !, wr_tok(A, ')', p, p, P0, P).
wr_close(_, _, _, P, P).

% An operand that is itself an operator atom is bracketed.
wr_operand(X, _, _, O, A, P0, P) :- atom(X), arg(7, O, Ops), op_member(op(_, _, X), Ops), !,
        wr_tok(A, '(', o, p, P0, P1),
        wr_atom(X, O, A, P1, P2),
        wr_tok(A, ')', p, p, P2, P).
wr_operand(X, Prio, D, O, A, P0, P) :- wr(X, Prio, D, O, A, P0, P).

% The comma operator is written as punctuation, others as atoms.
wr_infix_name(',', _, A, P0, P) :- !, wr_tok(A, ',', p, p, P0, P).
wr_infix_name('|', _, A, P0, P) :- !, wr_tok(A, '|', p, p, P0, P).
wr_infix_name(F, O, A, P0, P) :- wr_atom(F, O, A, P0, P).

op_lookup_infix(Ops, F, P, L, R) :-
        op_member(op(P, T, F), Ops), infix_type(T, P, L, R), !.
op_lookup_prefix(Ops, F, P, R) :-
        op_member(op(P, T, F), Ops), prefix_type(T, P, R), !.
op_lookup_postfix(Ops, F, P, L) :-
        op_member(op(P, T, F), Ops), postfix_type(T, P, L), !.

infix_type(xfx, P, L, R) :- L is P - 1, R is P - 1.
infix_type(xfy, P, L, P) :- L is P - 1.
infix_type(yfx, P, P, R) :- R is P - 1.
prefix_type(fy, P, P).
prefix_type(fx, P, R) :- R is P - 1.
postfix_type(yf, P, P).
postfix_type(xf, P, L) :- L is P - 1.

% '$current_op'(?Priority, ?Type, ?Name): the operator table.
'$current_op'(P, T, N) :-
        '$current_ops'(L),
        op_member(op(P, T, N), L).

op_member(X, [X|_]).
op_member(X, [_|T]) :- op_member(X, T).

% ---- Tokens ----

wr_atomic(T, O, A, P0, P) :- atom(T), !, wr_atom(T, O, A, P0, P).
wr_atomic(T, O, A, P0, P) :-
        arg(10, O, message), integer(T), wr_long_integer(T, Text), !,
        (   T < 0 -> L = s ; L = d ),
        wr_space(P0, L, A),
        '$display'(A, Text),
        P = p.
wr_atomic(T, O, A, P0, P) :-
        '$atom_mode'(T, L0, _),
        (   L0 =:= 2 -> L = s ; L = d ),
        wr_space(P0, L, A),
        wr_number(A, T, O),
        P = a.

% '$write'/3 fails (having written nothing) only when a long integer's
% text gave way to pending events; this call runs them first.
wr_number(A, T, O) :-
        (   '$write'(A, T, O) -> true ; wr_number(A, T, O) ).

wr_atom(T, O, A, P0, P) :-
        '$atom_mode'(T, M, _),
        (   M =:= 1 ->
            (   arg(1, O, true) -> L = q, R = q
            ;   wr_text_classes(T, L, R)
            )
        ;   M =:= 2 -> L = s, R = s
        ;   M =:= 4 -> L = p, R = p
        ;   L = a, R = a
        ),
        wr_space(P0, L, A),
        '$write'(A, T, O),
        (   R == none -> P = P0 ; P = R ).

% The classes of an atom written as it is: its first and last characters.
wr_text_classes(T, L, R) :-
        (   T == '' -> L = none, R = none
        ;   sub_atom(T, 0, 1, _, F), char_code(F, FC), wr_char_class(FC, L),
            sub_atom(T, _, 1, 0, E), char_code(E, EC), wr_char_class(EC, R)
        ).

wr_char_class(C, a) :- C >= 0'a, C =< 0'z, !.
wr_char_class(C, a) :- C >= 0'A, C =< 0'Z, !.
wr_char_class(C, a) :- C >= 0'0, C =< 0'9, !.
wr_char_class(0'_, a) :- !.
wr_char_class(C, a) :- C > 127, !.
wr_char_class(C, s) :- symbol_char(C), !.
wr_char_class(_, p).

symbol_char(0'#). symbol_char(0'$). symbol_char(0'&). symbol_char(0'*).
symbol_char(0'+). symbol_char(0'-). symbol_char(0'.). symbol_char(0'/).
symbol_char(0':). symbol_char(0'<). symbol_char(0'=). symbol_char(0'>).
symbol_char(0'?). symbol_char(0'@). symbol_char(0'^). symbol_char(0'~).
symbol_char(0'\\).

% A name is written as it is; its spacing follows its characters ("..."
% for the repetition point of a cyclic term is a symbol token).
wr_var(V, O, A, P0, P) :-
        arg(6, O, Names),
        (   wr_var_named(Names, V, Name) ->
            wr_text_classes(Name, L, R),
            wr_tok(A, Name, L, R, P0, P)
        ;   wr_space(P0, a, A),
            '$write'(A, V, O),
            P = a
        ).

wr_var_named([N = V0|_], V, N) :- V0 == V, !.
wr_var_named([_|Ns], V, N) :- wr_var_named(Ns, V, N).

% The text of an integer of more than 300 digits in a message, made
% without its full text (whose conversion costs more than linear time):
% its last ten digits exactly, A mod 10^10, and its size and first digits
% from log10(A) = S log10(2) + log10(Top), where Top is A's top 63 bits and
% S the count of the others.  S log10(2) is taken as S 1233/4096 (exact in
% integers) plus S times the rest of log10(2) (a double), so that the
% fraction of log10(A) is known to within 2.0e-13 + S 1.0e-20: the
% rounding of log10(Top) and of the sum, some 3.0e-14 (below 20), and of
% the S term, below S 6.0e-21, with room to spare.  Only what that bound
% decides is shown: the first digits as
% far as both ends of the interval agree on them (ten, fewer next to a
% change of digit), and the count of digits "about" when A is that close
% to a power of ten.
wr_long_integer(T, Text) :-
        A is abs(T),
        A > 268435455,
        B is msb(A),
        B >= 996,
        wr_power(300, 10, P300),
        A >= P300,
        S is B - 62,
        Top is A >> S,
        W is S * 1233,
        F0 is (W mod 4096) / 4096.0 + S * 4.605038981195214e-06 + log(Top) / log(10),
        I0 is floor(F0),
        F is F0 - I0,
        E is W // 4096 + I0,
        Err is 2.0e-13 + S * 1.0e-20,
        (   F - Err >= 0, F + Err < 1 ->
            D is E + 1,
            number_codes(D, Ds0),
            wr_leading(10, F, Err, Lead),
            Ds = Ds0
        ;   D is E + 1 + round(F),
            number_codes(D, Ds1),
            append("about ", Ds1, Ds),
            Lead = []
        ),
        R is A mod 10000000000 + 10000000000,
        number_codes(R, [_|Tail]),
        (   T < 0 -> Sign = "-" ; Sign = "" ),
        append(Tail, " (", T1),
        append(Ds, " digits)", D1),
        append(T1, D1, T2),
        append("...", T2, T3),
        append(Lead, T3, L1),
        append(Sign, L1, Codes),
        atom_codes(Text, Codes).

% The first K digits of 10^F, F known to within Err, or fewer: as many as
% are the same at both ends of the interval.
wr_leading(0, _, _, []) :- !.
wr_leading(K, F, Err, Lead) :-
        Lo is floor(10 ** (F - Err + K - 1)),
        Hi is floor(10 ** (F + Err + K - 1)),
        (   Lo =:= Hi -> number_codes(Lo, Lead)
        ;   K1 is K - 1,
            wr_leading(K1, F, Err, Lead)
        ).

% wr_power(E, B, P): P is B to the power E, by squaring.
wr_power(0, _, 1) :- !.
wr_power(E, B, P) :-
        H is E >> 1,
        wr_power(H, B, Q),
        (   E /\ 1 =:= 0 -> P is Q * Q ; P is Q * Q * B ).

wr_var_name(N, Name) :-
        L is N mod 26 + 0'A,
        K is N // 26,
        (   K =:= 0 -> atom_codes(Name, [L])
        ;   number_codes(K, Ds), atom_codes(Name, [L|Ds])
        ).

% wr_tok(Stream, Text, First, Last, Before, After)
wr_tok(A, Text, L, R, P0, R) :-
        wr_space(P0, L, A),
        '$display'(A, Text).

wr_space(P0, L, A) :- wr_glue(P0, L), !, '$display'(A, ' ').
wr_space(_, _, _).

% wr_glue(Before, First): the two would read as one token.
wr_glue(a, a).
wr_glue(a, d).
wr_glue(a, q).
wr_glue(s, s).
wr_glue(q, q).
wr_glue(pre(_), o).
wr_glue(pre(_), s).
wr_glue(pre(C), L) :- wr_glue(C, L).
wr_glue(sign, d).
wr_glue(sign, s).
wr_glue(sign, o).

% ---- Operators: op/3 and current_op/3 ----

op(P, T, Names) :- '$op'(P, T, Names).

current_op(P, T, N) :-
        G = current_op(P, T, N),
        (   var(P) -> true
        ;   integer(P), P >= 0, P =< 1200 -> true
        ;   illarg(domain(_, operator_priority), G, 1)
        ),
        (   var(T) -> true
        ;   atom(T), op_specifier(T) -> true
        ;   illarg(domain(_, operator_specifier), G, 2)
        ),
        (   var(N) -> true
        ;   atom(N) -> true
        ;   illarg(type(atom), G, 3)
        ),
        '$current_op'(P, T, N).

op_specifier(xfx). op_specifier(xfy). op_specifier(yfx).
op_specifier(fy). op_specifier(fx). op_specifier(xf). op_specifier(yf).
