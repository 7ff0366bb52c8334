% listing/1 and disassemble_predicate/2: the printed clauses read back as
% the clauses they came from, and the term form describes compiled code.

:- use_module(library(codesio)).

:- prolog_load_context(directory, D), assertz(corpus_dir(D)).

% Two terms are the same up to variable names.
variant(A, B) :-
        \+ \+ ( copy_term(A, A1), copy_term(B, B1),
                term_variables(A1, V1), term_variables(B1, V2),
                number_vars(V1, 0), number_vars(V2, 0),
                A1 == B1 ).

number_vars([], _).
number_vars(['$VAR'(I)|Vs], I) :- I1 is I + 1, number_vars(Vs, I1).

listed(Spec, Text) :-
        with_output_to_codes(listing(Spec), Cs),
        atom_codes(Text, Cs).

% Reads every term of the text.
read_all(Codes, Terms) :-
        open_codes_stream(Codes, S),
        read_terms(S, Terms),
        close(S).

read_terms(S, Terms) :-
        read_term(S, T, []),
        (   T == end_of_file -> Terms = []
        ;   Terms = [T|Ts], read_terms(S, Ts)
        ).

% ---- The exact text of a small program ----

:- dynamic lst_fact/2, lst_rule/1, lst_ctl/2.
lst_fact(a, 'B c').
lst_fact([1, 2|_], f(-1, - 1, 1.5)).
lst_rule(X) :- lst_fact(X, Y), \+ Y = [], write(Y), nl.
lst_ctl(X, Y) :- ( X > 0 -> Y = pos ; X < 0 -> Y = neg ; Y = zero ), !.
lst_ctl(X, Y) :- ( X = a ; X = (b :- c) ), Y = (p, q).

test(listing_text_of_facts) :-
        listed(lst_fact/2, T),
        T == ':- dynamic lst_fact/2.\n\nlst_fact(a,\'B c\').\nlst_fact([1,2|A],f(-1,- 1,1.5)).\n\n'.

expect(listing_text_of_rules, T, listed(lst_rule, T),
       [':- dynamic lst_rule/1.\n\nlst_rule(A) :-\n        lst_fact(A,B),\n        \\+B=[],\n        write(B),\n        nl.\n\n']).

expect(listing_text_of_control, T, listed(lst_ctl/2, T),
       [':- dynamic lst_ctl/2.\n\nlst_ctl(A,B) :-\n        (   A>0\n        ->  B=pos\n        ;   A<0\n        ->  B=neg\n        ;   B=zero\n        ),\n        !.\nlst_ctl(A,B) :-\n        (   A=a\n        ;   A=(b:-c)\n        ),\n        B=(p,q).\n\n']).

% A list of predicate indicators lists each; an unknown one prints nothing.
test(listing_of_a_list) :-
        listed([lst_rule/1, no_such_pred/3, lst_fact/2], T),
        listed(lst_rule/1, T1), listed(lst_fact/2, T2),
        atom_concat(T1, T2, T).

uncaught(listing_of_a_variable, listing(_), error(instantiation_error, context(listing(user:_), 1))).

% ---- Round trip over the test corpus ----

corpus_file('random_bodies.pl').
corpus_file('control.pl').
corpus_file('calls.pl').
corpus_file('arith.pl').
corpus_file('order.pl').
corpus_file('database.pl').
corpus_file('sorting.pl').
corpus_file('format.pl').
corpus_file('core.pl').

% The clauses of a file (directives and grammar rules left out).
file_clauses(File, Clauses) :-
        corpus_dir(D),
        atom_concat(D, '/', D1),
        atom_concat(D1, File, Path),
        open(Path, read, S),
        read_terms(S, Terms),
        close(S),
        program_clauses(Terms, Clauses).

program_clauses([], []).
program_clauses([T|Ts], Cs) :-
        (   ( T = (:- _) ; T = (_ --> _) ; T = (_:_ :- _) ; T = _:_ ; \+ callable_head(T) ) ->
            Cs = Cs1
        ;   T = (H :- B) -> Cs = [(H :- B)|Cs1]
        ;   Cs = [(T :- true)|Cs1]
        ),
        program_clauses(Ts, Cs1).

callable_head((H :- _)) :- !, callable(H), \+ control_head(H).
callable_head(H) :- callable(H), \+ control_head(H).

control_head((_, _)).
control_head((_ ; _)).
control_head((_ -> _)).
control_head(_ = _).

% The clause as assert stores it: a variable goal becomes call/1.
stored((H :- B0), (H :- B)) :- stored_body(B0, B).

stored_body(G, call(G)) :- var(G), !.
stored_body((A, B), (A1, B1)) :- !, stored_body(A, A1), stored_body(B, B1).
stored_body((A ; B), (A1 ; B1)) :- !, stored_body(A, A1), stored_body(B, B1).
stored_body((A -> B), (A1 -> B1)) :- !, stored_body(A, A1), stored_body(B, B1).
stored_body((A *-> B), (A1 *-> B1)) :- !, stored_body(A, A1), stored_body(B, B1).
stored_body(\+ A, \+ A) :- \+ in_line(A), !.
stored_body(\+ A, \+ A1) :- !, stored_body(A, A1).
stored_body(G, G).

% \+ G is compiled in line, its variable goals called, only when G is one
% variable or every part of its control constructs is bound and callable;
% otherwise it is a call of \+/1 with G as it stands.
in_line(G) :- var(G), !.
in_line(G) :- parts_callable(G).

parts_callable(G) :- var(G), !, fail.
parts_callable((A, B)) :- !, parts_callable(A), parts_callable(B).
parts_callable((A ; B)) :- !, parts_callable(A), parts_callable(B).
parts_callable((A -> B)) :- !, parts_callable(A), parts_callable(B).
parts_callable((A *-> B)) :- !, parts_callable(A), parts_callable(B).
parts_callable(M:G) :- atom(M), !, parts_callable(G).
parts_callable(G) :- callable(G).

% Asserts the clauses into a fresh module, lists it and reads the text
% back: the same clauses in the same order, up to variable names.
round_trip(File, Bad) :-
        file_clauses(File, Clauses),
        Clauses \== [],
        retract_corpus,
        forall(member_(C, Clauses), assertz(lcorpus:C)),
        findall(N/A, (member_((H :- _), Clauses), functor(H, N, A)), Specs0),
        sort(Specs0, Specs),
        with_output_to_codes(listing(lcorpus:Specs), Codes),
        read_all(Codes, Terms),
        program_clauses(Terms, Listed),
        ordered_by_predicate(Clauses, Specs, Expected0),
        stored_all(Expected0, Expected),
        compare_clauses(Expected, Listed, Bad).

retract_corpus :-
        forall(current_predicate(lcorpus:N/A),
               ( functor(H, N, A), retractall(lcorpus:H) )).

member_(X, [X|_]).
member_(X, [_|Xs]) :- member_(X, Xs).

ordered_by_predicate(Clauses, Specs, Ordered) :-
        findall(C, ( member_(N/A, Specs), member_(C, Clauses),
                     C = (H :- _), functor(H, N, A) ), Ordered).

stored_all([], []).
stored_all([C|Cs], [S|Ss]) :- stored(C, S), stored_all(Cs, Ss).

compare_clauses([], [], []) :- !.
compare_clauses([E|Es], [L|Ls], Bad) :- !,
        (   variant(E, L) -> Bad = Bad1 ; Bad = [E-L|Bad1] ),
        compare_clauses(Es, Ls, Bad1).
compare_clauses(Es, Ls, [left_over(Es, Ls)]).

expect(round_trip_random_bodies, B, round_trip('random_bodies.pl', B), [[]]).
expect(round_trip_corpus, F-B, (corpus_file(F), F \== 'random_bodies.pl', round_trip(F, B)),
       ['control.pl'-[], 'calls.pl'-[], 'arith.pl'-[], 'order.pl'-[], 'database.pl'-[], 'sorting.pl'-[],
        'format.pl'-[], 'core.pl'-[]]).

% ---- Compiled predicates are listed as clauses ----

% The clauses come back from the code, in the form they were written in.
lst_cmp(X, [Y|Z]) :- X > 0, !, lst_callee(Y), ( Z == [] -> true ; \+ Y = Z ).
lst_cmp(_, f(1.5, 12345678901234567890123)).
lst_cmp(X, Y) :- Y is X div 2 + 1, ( X @< Y ; call(X, Y), lst_callee(_) ), findall(Z, lst_callee(Z), _).

expect(listing_text_of_compiled, T, listed(lst_cmp/2, T),
       ['lst_cmp(A,[B|C]) :-\n        A>0,\n        !,\n        lst_callee(B),\n        (   C==[]\n        ->  true\n        ;   \\+B=C\n        ).\n\
lst_cmp(A,f(1.5,12345678901234567890123)).\n\
lst_cmp(A,B) :-\n        B is A div 2+1,\n        (   A@<B\n        ;   call(A,B),\n            lst_callee(C)\n        ),\n        findall(D,lst_callee(D),E).\n\n']).

% The listing of a compiled predicate reads back as its clauses.
test(listing_of_compiled_reads_back) :-
        listed(lst_cmp/2, T),
        atom_codes(T, Cs),
        read_all(Cs, Terms0),
        program_clauses(Terms0, Terms),
        findall((lst_cmp(A, B) :- Body), clause_of_lst_cmp(A, B, Body), Expected),
        compare_clauses(Expected, Terms, []).

clause_of_lst_cmp(X, [Y|Z], (X > 0, !, lst_callee(Y), ( Z == [] -> true ; \+ Y = Z ))).
clause_of_lst_cmp(_, f(1.5, 12345678901234567890123), true).
clause_of_lst_cmp(X, Y, (Y is X div 2 + 1, ( X @< Y ; call(X, Y), lst_callee(_) ), findall(Z, lst_callee(Z), _))).

% The decompiled clauses as terms; clause/2 still refuses a static predicate.
test(decompiled_clauses_as_terms) :-
        prolog:'$decompile_predicate'(lst_cmp(_, _), user, [C1, C2, C3]),
        clause_of_lst_cmp(A, B, Body), !,
        variant(C1, (lst_cmp(A, B) :- Body)),
        C2 = (lst_cmp(_, f(F, N)) :- true), F == 1.5, N =:= 12345678901234567890123,
        C3 = (lst_cmp(_, _) :- (_ is _, _)),
        catch(clause(lst_cmp(_, _), _), error(permission_error(access, private_procedure, _), _), true).

uncaught(no_clause_of_a_static_predicate, clause(lst_cmp(_, _), _),
         error(permission_error(access,private_procedure,lst_cmp/2),context(clause(user:lst_cmp(_,_),_),0))).

% ---- The term form of compiled code ----

% A bignum of more than two digits is shown as the number it is.
lst_big(12345678901234567890123, -98765432109876543210987654321).

test(term_form_of_large_bignums) :-
        disassemble_predicate(lst_big/2, P),
        arg(11, P, Data), arg(4, Data, [clause(_, _, _, Is)]),
        findall(N, ( member_(_=I, Is), I =.. [_|Ops], member_(N, Ops), integer(N), abs(N) > 1 << 64 ), Ns),
        msort(Ns, [-98765432109876543210987654321, 12345678901234567890123]).

% The first-argument switch keys of boxed numbers: the table keys a
% number by its box header, which all integers of one width share, and
% the term form gives each key as the number of the clause that put it
% there, one case per number, with the code that number enters.  The
% whole term can be written by every writer.
lst_keys(12345678901234567890123, wide).
lst_keys(12345678901234567890124, wide_too).   % the same width: one slot
lst_keys(-98765432109876543210987654321, wider).
lst_keys(2.5, float).
lst_keys(a, atom).
lst_keys(f(x), compound).
lst_keys(7, small).

test(term_form_switch_keys_are_terms) :-
        disassemble_predicate(lst_keys/2, P),
        arg(11, P, Data), arg(3, Data, othercase(switch(Cases, _))),
        findall(K, member_(K=_, Cases), Ks0), msort(Ks0, Ks),
        Ks == [2.5, -98765432109876543210987654321, 7, 12345678901234567890123,
               12345678901234567890124, a, f/1],
        member_(12345678901234567890123=C1, Cases), member_(12345678901234567890124=C2, Cases), !,
        C1 == C2, C1 = [_, _],
        \+ ( member_(Case, Cases), Case \= (_ = _) ),
        with_output_to_codes(( writeq(P), print(P), write_canonical(P),
                               write_term(P, [quoted(true), max_depth(0)]), format("~w~q~p~k", [P, P, P, P]) ),
                             Cs),
        Cs \== [],
        term_to_atom(P, Text), term_to_atom(Back, Text), Back == P.

% $disassemble/1 prints code only from an address where an instruction of
% a known clause begins (or one of the engine's own code stubs): any other
% address is a domain error and nothing is read there.
disassemble_error(A, E) :- catch((prolog:'$disassemble'(A), E = none), error(E, _), true).

test(disassemble_refuses_addresses_outside_code) :-
        disassemble_predicate(lst_compiled/2, P),
        arg(11, P, Data), arg(4, Data, [clause(Clause, Code, _, [_, Second=_|_])|_]),
        prolog:'$disassemble'(Code), prolog:'$disassemble'(Second),
        Inside is Code + 2, Record is Clause + 4,
        \+ ( member_(A, [12345, 1, 0, -2, 4294967294, Inside, Clause, Record]),
             \+ disassemble_error(A, domain_error(code_address, A)) ),
        disassemble_error(foo, E1), E1 == type_error(integer, foo),
        disassemble_error(_, E2), E2 == instantiation_error.

lst_compiled(a, X) :- lst_callee(X).
lst_compiled(f(Y), Y).
lst_callee(_).

test(term_form_of_a_compiled_predicate) :-
        disassemble_predicate(lst_compiled/2, P),
        P = predicate(user, lst_compiled, 2, Def, user:lst_compiled/2, user, File, Props, Kind, Info, Data),
        integer(Def), integer(Info), atom(File), Props == [],
        functor(Data, Kind, 4),
        arg(1, Data, varcase(_)), arg(2, Data, lstcase(_)), arg(3, Data, othercase(_)),
        arg(4, Data, [clause(C1, Code1, File, I1), clause(_, _, File, I2)]),
        integer(C1), Code1 =:= C1 + 16,
        I1 = [Code1=_|_],
        % the call names its target as Module:Name/Arity
        member_(_=Call, I1), Call =.. [_|CallArgs], member_(user:lst_callee/1, CallArgs), !,
        % the second clause reads its first argument as the functor f/1
        member_(_=Get, I2), Get =.. [_|GetArgs], member_(f/1, GetArgs), !.

test(term_form_of_a_dynamic_predicate) :-
        disassemble_predicate(lst_fact(_, _), P),
        arg(8, P, Props), Props == [dynamic],
        arg(11, P, Data), Data == [].

test(term_form_of_an_unknown_predicate) :-
        \+ disassemble_predicate(no_such_pred/7, _),
        \+ disassemble_predicate(no_such_module:lst_fact/2, _),
        \+ current_predicate(no_such_pred/7).

% Inline numbers come out whole, however many digits they have.
lst_numbers(X) :- X is 4294967296 * 18446744073709551616 - 1.5.
test(term_form_of_inline_numbers) :-
        disassemble_predicate(lst_numbers/1, P),
        arg(11, P, Data), arg(4, Data, [clause(_, _, _, Is)]),
        findall(N, ( member_(_=I, Is), I =.. [_|Args], member_(N, Args), number(N) ), Ns),
        Ns == [4294967296, 18446744073709551616, 1.5].

% The printed dumps go to standard error and always succeed.
test(printed_dumps) :-
        prolog:'$predinfo'(lst_compiled(_, _), user),
        \+ prolog:'$predinfo'(no_such_pred, user),
        disassemble_predicate(lst_compiled/2, P),
        arg(11, P, Data), arg(4, Data, [clause(_, Code, _, _)|_]),
        prolog:'$disassemble'(Code).

% The instructions of each clause, operands in listing order, and the
% index: a try chain over both clauses for an unbound first argument, a
% switch on a and f/1 into the code after each clause's first-argument
% test, nothing for a list.
insns_only([], []).
insns_only([_=I|Is], [I|Os]) :- insns_only(Is, Os).

test(term_form_instructions_and_index) :-
        disassemble_predicate(user:lst_compiled(_, _), P),
        arg(11, P, Data),
        Data =.. [_, varcase(Var), lstcase(Lst), othercase(switch(Cases, Default)), Clauses],
        Clauses = [clause(_, Code1, _, I1), clause(_, Code2, _, I2)],
        insns_only(I1, O1), insns_only(I2, O2),
        % The compiler's specialised forms: a register move without
        % operands, the last unification fused with the return.
        O1 == ['GET_CONSTANT_X0Q'(a), 'GET_X0_X1', 'EXECUTE'(user:lst_callee/1)],
        O2 == ['GET_STRUCTURE_X0Q'(f/1), 'UNIFY_X_VARIABLE'(x(2)), 'GET_X_VALUE_PROCEED'(x(2), x(1))],
        Var == [Code1, Code2],
        Lst == failcode, Default == failcode,
        I1 = [_, After1=_|_], I2 = [_, After2=_|_],
        msort(Cases, Sorted), Sorted == [a=After1, f/1=After2].
