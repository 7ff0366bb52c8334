% listing/0,1 and disassemble_predicate/2.
%
% listing prints the predicates of a module as their clauses (variables
% named A, B, ..., one goal a line): a dynamic predicate's as stored, a
% compiled one's decompiled from the term form of its code (decompile.pl).
% A compiled clause that cannot be decompiled (foreign-call glue, say) is
% shown as its code, one instruction a line in comments.

:- meta_predicate listing(:), disassemble_predicate(:, ?).

listing :-
        '$typein_module'(M, M),
        findall(N/A, visible_predicate(N, A, M), Specs0),
        sort(Specs0, Specs),
        list_specs(Specs, M).

listing(Spec0) :-
        Goal = listing(Spec0),
        get_module(Spec0, Spec, M),
        must_be(M, atom, Goal, 1),
        listing_spec(Spec, M, Goal).

listing_spec(Spec, _, Goal) :-
        var(Spec), !,
        illarg(var, Goal, 1).
listing_spec([], _, _) :- !.
listing_spec([S|Ss], M, Goal) :- !,
        listing_spec(S, M, Goal),
        listing_spec(Ss, M, Goal).
listing_spec(M1:S, _, Goal) :- !,
        must_be(M1, atom, Goal, 1),
        listing_spec(S, M1, Goal).
listing_spec(N/A, M, Goal) :- !,
        must_be(N, atom, Goal, 1),
        must_be(A, integer, Goal, 1),
        (   visible_predicate(N, A, M) -> list_predicate(N, A, M)
        ;   true
        ).
listing_spec(N, M, Goal) :-
        must_be(N, atom, Goal, 1),
        findall(N/A, visible_predicate(N, A, M), Specs0),
        sort(Specs0, Specs),
        list_specs(Specs, M).

list_specs([], _).
list_specs([N/A|Specs], M) :-
        list_predicate(N, A, M),
        list_specs(Specs, M).

list_predicate(N, A, M) :-
        functor(H, N, A),
        (   predicate_property(M:H, (dynamic)) ->
            format(':- dynamic ~q.~n~n', [N/A]),
            (   clause(M:H, B),
                portray_listed_clause((H :- B)),
                fail
            ;   true
            ),
            nl
        ;   disassemble_predicate(M:H, Code) ->
            list_code(Code)
        ;   true
        ).

% ---- Clauses ----

portray_listed_clause(Clause0) :-
        copy_term(Clause0, Clause),
        term_variables(Clause, Vars),
        name_variables(Vars, 0),
        (   Clause = (H :- true) -> listed_term(H)
        ;   Clause = (H :- B) ->
            listed_term(H), write(' :-'),
            listed_body(B, 8, 1000)
        ;   listed_term(Clause)
        ),
        write('.'), nl.

name_variables([], _).
name_variables(['$VAR'(I)|Vs], I) :-
        I1 is I + 1,
        name_variables(Vs, I1).

listed_term(T) :-
        write_term(T, [quoted(true), numbervars(true), max_depth(0)]).

listed_term(T, Priority) :-
        (   operator_above(T, Priority) ->
            write('('), listed_term(T), write(')')
        ;   listed_term(T)
        ).

operator_above(T, Priority) :-
        compound(T),
        functor(T, N, A),
        current_op(P, Type, N),
        P > Priority,
        operator_arity(Type, A), !.

operator_arity(xfx, 2).
operator_arity(xfy, 2).
operator_arity(yfx, 2).
operator_arity(fy, 1).
operator_arity(fx, 1).
operator_arity(xf, 1).
operator_arity(yf, 1).

% Columns: a clause's body goals start at column 8; a control construct
% writes its parenthesis and symbols ('(   ', '->  ', ';   ') at the
% column of the goals around it and its own goals 4 columns further in.
indent(Column) :-
        nl,
        tab_spaces(Column).

tab_spaces(0) :- !.
tab_spaces(N) :- put_char(' '), N1 is N - 1, tab_spaces(N1).

% listed_body(Body, Column, Priority): every goal on its own line.
listed_body((A, B), C, P) :- P >= 1000, !,
        listed_body(A, C, 999), write(','),
        listed_body(B, C, 1000).
listed_body(G, C, P) :-
        ( control(G) ; G = (_, _), P < 1000 ), !,
        indent(C), write('(   '),
        listed_control(G, C),
        indent(C), write(')').
listed_body(G, C, P) :-
        indent(C),
        listed_term(G, P).

% A conjunction on the left of another is a group of its own.
control((_ ; _)).
control((_ -> _)).
control((_ *-> _)).

% listed_control(Construct, Column): the construct's symbols at Column,
% after the opening parenthesis written there.
listed_control((C -> T ; E), Col) :- !,
        listed_inline(C, Col), indent(Col), write('->  '),
        listed_inline(T, Col), indent(Col), write(';   '),
        listed_else(E, Col).
listed_control((C *-> T ; E), Col) :- !,
        listed_inline(C, Col), indent(Col), write('*-> '),
        listed_inline(T, Col), indent(Col), write(';   '),
        listed_else(E, Col).
listed_control((A ; B), Col) :- !,
        listed_inline(A, Col), indent(Col), write(';   '),
        listed_else(B, Col).
listed_control((C -> T), Col) :- !,
        listed_inline(C, Col), indent(Col), write('->  '),
        listed_inline(T, Col).
listed_control((C *-> T), Col) :- !,
        listed_inline(C, Col), indent(Col), write('*-> '),
        listed_inline(T, Col).
listed_control((A, B), Col) :-
        listed_inline((A, B), Col).

listed_else(E, Col) :-
        (   E = (_ ; _), \+ E = (_ -> _ ; _), \+ E = (_ *-> _ ; _) ->
            listed_control(E, Col)
        ;   E = (_ -> _ ; _) -> listed_control(E, Col)
        ;   E = (_ *-> _ ; _) -> listed_control(E, Col)
        ;   listed_inline(E, Col)
        ).

% A goal after an opening parenthesis or a control symbol at Col: the
% first goal stays on that line, the others line up under it.
listed_inline(G, Col) :-
        C1 is Col + 4,
        listed_first(G, C1).

listed_first((A, B), C) :- !,
        listed_left(A, C), write(','),
        listed_body(B, C, 1000).
listed_first(G, C) :-
        control(G), !,
        write('(   '),
        listed_control(G, C),
        indent(C), write(')').
listed_first(G, _) :-
        listed_term(G, 999).

listed_left(A, C) :-
        (   A = (_, _) ->
            write('(   '),
            listed_control(A, C),
            indent(C), write(')')
        ;   listed_first(A, C)
        ).

% ---- Compiled code ----

list_code(predicate(M, N, A, _, _, _, _, _, Kind, _, Data)) :-
        (   compound(Data), functor(Data, _, 4), arg(4, Data, Clauses) ->
            list_clauses(Clauses, N, A, M, 1)
        ;   format('% ~q:~q/~w (~w)~n', [M, N, A, Kind])
        ),
        nl.

list_clauses([], _, _, _, _).
list_clauses([C|Cs], N, A, M, I) :-
        (   '$decompile_clause'(C, N, A, M, Clause) ->
            portray_listed_clause(Clause)
        ;   C = clause(_, _, _, Insns),
            format('% ~q:~q/~w clause ~w~n', [M, N, A, I]),
            list_insns(Insns)
        ),
        I1 is I + 1,
        list_clauses(Cs, N, A, M, I1).

list_insns([]).
list_insns([Addr=Insn|Is]) :-
        format('%   ~w: ~q~n', [Addr, Insn]),
        list_insns(Is).

% ---- The term form ----

% disassemble_predicate(Pred, Code): Pred is Head, Name/Arity, or either
% with a module.
disassemble_predicate(Pred0, Code) :-
        Goal = disassemble_predicate(Pred0, Code),
        get_module(Pred0, Pred, M),
        must_be(M, atom, Goal, 1),
        (   Pred = N/A, atom(N), integer(A) -> functor(H, N, A)
        ;   must_be(Pred, callable, Goal, 1), H = Pred
        ),
        '$disassemble_predicate'(H, M, Code).
