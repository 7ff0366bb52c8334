% Compiled clauses back to clauses.
%
% '$decompile_predicate'(Head, Module, Clauses) gives the clauses of the
% compiled predicate Module:Head as terms Head :- Body, rebuilt from the
% term form of its code ('$disassemble_predicate'/3).  Each clause runs
% symbolically: the argument registers start as the head's arguments,
% the X registers, environment variables, pending structure arguments and
% the two arithmetic accumulators hold terms, and every instruction acts
% on them as it would on values.  In the head (the instructions before the
% first body instruction) a GET_ or UNIFY_ step unifies, which builds the
% head's arguments; in the body the same steps are Term = Term goals
% (unifications compiled in line).  Such a unification matches one level
% of its nested terms per step, each nested term against a fresh register
% that an earlier step filled: a step on a variable met only there and in
% an earlier step of the same run of steps goes back into its place, so
% X = [1-A] comes back whole (dc_join_steps).  The same code comes from
% the unification written in pieces (X = [T], T = 1-A, T met nowhere
% else), which thus comes back joined; a variable that the compiler gave
% its first value in line (V = T, V new) leaves no trace of the =: T
% stands where V stood.  Calls, inline tests, built-ins and
% arithmetic become goals.  The clause's embedded choice blocks are read
% at their call, one goal list per alternative, and then rebuilt as the
% control construct the compiler made them of:
%   [choice K, C, cut K, T]          (C -> T); with a second alternative E
%                                    (C -> T ; E), or \+ C when T is fail
%                                    and E is true;
%   [choice K, C, $soft_cut(K), T]   (C *-> T ; E);
%   [choice K, C..., fail]           with no cut to K (the compiler drops
%                                    what follows fail): \+ C, or
%                                    (C -> fail ; E);
%   [choice K, G] (one alternative)  call(G), each cut to K a ! of G;
%   anything else                    the disjunction of the alternatives.
% A cut to the value the clause saved first is a ! of the clause.  Where
% the code cannot tell two sources apart, the decompiled clause is one of
% them: call((A, !, B)) comes back as (A -> B), (C -> fail ; true) as
% \+ C, a condition with a ! of its own as call/1 of it (as it was
% compiled), V^G and call(G, A...) with G known as call(G+A...), if/3 as
% *->, a variable goal as call/1, (C *-> T) without else as (C, T),
% (X - X mod Y) // Y as X div Y, +X as X.  A value that arithmetic stores
% into a fresh register and the next arithmetic goal reads once as the
% right operand of a compound left operand, or of a comparison, is an
% operand the compiler computed first and goes back into that goal.
% Goals that the clause's module sees as the predicate called, and meta
% arguments qualified with that module, are shown unqualified.
%
% A head that would be a cyclic term (p(X) :- X = f(X)) or that no call
% matches (p(X) :- X = a, X = b) comes back as a head of variables with
% the steps as goals.  A clause whose code holds something that no source
% clause compiles to (foreign-call glue, say) cannot be rebuilt:
% '$decompile_clause'/5 fails for it.

'$decompile_predicate'(H, M, Clauses) :-
        '$disassemble_predicate'(H, M, P),
        P = predicate(DM, N, A, _, _, _, _, _, _, _, Data),
        compound(Data), functor(Data, _, 4), arg(4, Data, Cs),
        dc_clauses(Cs, N, A, DM, Clauses).

dc_clauses([], _, _, _, []).
dc_clauses([C|Cs], N, A, M, [Cl|Cls]) :-
        '$decompile_clause'(C, N, A, M, Cl),
        dc_clauses(Cs, N, A, M, Cls).

% '$decompile_clause'(+ClauseTerm, +Name, +Arity, +Module, -Clause):
% ClauseTerm is a clause/4 of the term form.
'$decompile_clause'(clause(_, Code, _, Insns), N, A, M, (H :- B)) :-
        functor(H, N, A),
        H =.. [_|Args],
        dc_regs(Args, 0, X0),
        D = dc(Insns, M),
        (   dc_unit(Code, head, D, X0, Items0)
        ;   dc_unit(Code, body, D, X0, Items0)
        ),
        dc_finish(H, Items0, B), !.

% The clause's body: the value saved first is the clause's cut.
dc_finish(H, Items00, B) :-
        dc_join_steps(Items00, H, Items0),
        dc_clause_cut(Items0, Items1),
        dc_temps(Items1, H, Items),
        dc_conj(Items, B0),
        dc_bangs(B0, B).

dc_clause_cut([choice(K)|Is], Is) :- !, K = '$dc_bang'.
dc_clause_cut(Is, Is).

dc_regs([], _, []).
dc_regs([A|As], I, [I-A|Rs]) :- I1 is I + 1, dc_regs(As, I1, Rs).

% ---- Running a unit ----

% dc_unit(+Entry, +Context, +D, +XRegs, -Items): the items of the unit of
% code that starts at Entry, with the X registers given.
dc_unit(Entry, Ctx, D, X, Items) :-
        D = dc(Insns, _),
        dc_from(Insns, Entry, Is),
        dc_run(Is, st(X, [], [], none, none, Ctx), D, Items, []).

dc_from([A=I|Is], Entry, [A=I|Is]) :- A =:= Entry, !.
dc_from([_|Is], Entry, Rest) :- dc_from(Is, Entry, Rest).

dc_run([_=I|Is], S0, D, G0, G) :-
        I =.. [Name0|Ops],
        dc_plain(Name0, Name),
        dc_step(Name, Ops, S0, S, D, G0, G1, End),
        (   End == done -> G1 = G
        ;   dc_run(Is, S, D, G1, G)
        ).

% The plain twin of a Q form (its operands are the same), and what a
% fused form stands for (its tail follows it as an instruction of its own).
dc_plain(Q, P) :- atom_concat(P0, 'Q', Q), !, dc_plain(P0, P).
dc_plain(F, P) :- '$fused_insn'(F, P), !.
dc_plain(P, P).

% ---- The symbolic state ----
% st(X, Y, Args, Long0, Long1, Context): X and Y registers (Index-Term
% lists), the structure arguments still to be read or written, the two
% arithmetic operands, and head or body.

dc_get(Rs, I, T) :- ( dc_lookup(Rs, I, T0) -> T = T0 ; true ).

dc_lookup([J-T0|Rs], I, T) :- ( J =:= I -> T = T0 ; dc_lookup(Rs, I, T) ).

dc_put([], I, T, [I-T]).
dc_put([J-T0|Rs], I, T, Out) :-
        (   J =:= I -> Out = [I-T|Rs]
        ;   Out = [J-T0|Out1], dc_put(Rs, I, T, Out1)
        ).

dc_xget(st(X, _, _, _, _, _), x(I), T) :- dc_get(X, I, T).
dc_yget(st(_, Y, _, _, _, _), y(I), T) :- dc_get(Y, I, T).
dc_xset(st(X0, Y, Q, A, B, C), x(I), T, st(X, Y, Q, A, B, C)) :- dc_put(X0, I, T, X).
dc_yset(st(X, Y0, Q, A, B, C), y(I), T, st(X, Y, Q, A, B, C)) :- dc_put(Y0, I, T, Y).
dc_args(st(X, Y, _, A, B, C), Q, st(X, Y, Q, A, B, C)).
dc_pop(st(X, Y, [T|Q], A, B, C), T, st(X, Y, Q, A, B, C)).
dc_long0(st(_, _, _, A, _, _), A).
dc_long1(st(_, _, _, _, B, _), B).
dc_set_long0(st(X, Y, Q, _, B, C), A, st(X, Y, Q, A, B, C)).
dc_set_long1(st(X, Y, Q, A, _, C), B, st(X, Y, Q, A, B, C)).
dc_body(st(X, Y, Q, A, B, _), st(X, Y, Q, A, B, body)).
% After a call the X registers hold nothing the clause may read.
dc_called(st(_, Y, _, _, _, _), st([], Y, [], none, none, body)).

% A head step unifies; the same step in the body is a goal.  A head that
% would be a cyclic term (X = f(X) compiled in line), or that no call
% matches (X = a, X = b), is rebuilt as a head of variables and the steps
% as body goals ('$decompile_clause'/5 runs the code a second time so).
dc_match(S, T1, T2, G0, G) :-
        arg(6, S, Ctx),
        (   Ctx == head -> unify_with_occurs_check(T1, T2), G0 = G
        ;   G0 = [g(T1 = T2)|G]
        ).

% The same for a step that matches a nested term of a unification (a
% compound term, or a large number in an argument other than the last):
% in the body it is marked step(T1, T2), for dc_join_steps.
dc_match_step(S, T1, T2, G0, G) :-
        arg(6, S, Ctx),
        (   Ctx == head -> unify_with_occurs_check(T1, T2), G0 = G
        ;   G0 = [step(T1, T2)|G]
        ).

% A register matched against a new term with N fresh arguments.
dc_get_compound(S0, R, F/N, S, G0, G) :-
        functor(T, F, N),
        T =.. [_|As],
        dc_xget(S0, R, V),
        dc_match_step(S0, V, T, G0, G),
        dc_args(S0, As, S).

dc_pop_n(S, N, S) :- N =< 0, !.
dc_pop_n(S0, N, S) :- dc_pop(S0, _, S1), N1 is N - 1, dc_pop_n(S1, N1, S).

% ---- Instructions ----
% dc_step(Name, Operands, S0, S, D, Goals0, Goals, End): End is done after
% an instruction that ends the unit.

% Register moves.
dc_step(Name, Ops, S0, S, _, G, G, _) :-
        dc_move(Name, Ops, To, From), !,
        dc_xget(S0, From, T),
        dc_xset(S0, To, T, S).
dc_step('GET_X_VARIABLE', [To, From], S0, S, _, G, G, _) :-
        dc_xget(S0, From, T), dc_xset(S0, To, T, S).
dc_step('GET_XVAR_XVAR', [To1, From1, To2, From2], S0, S, _, G, G, _) :-
        dc_xget(S0, From1, T1), dc_xget(S0, From2, T2),
        dc_xset(S0, To1, T1, S1), dc_xset(S1, To2, T2, S).
dc_step('GET_X_VALUE', [A, B], S, S, _, G0, G, _) :-
        dc_xget(S, A, T1), dc_xget(S, B, T2), dc_match(S, T2, T1, G0, G).
dc_step('GET_X_VALUE_PROCEED', [A, B], S, S, _, G0, G, done) :-
        dc_xget(S, A, T1), dc_xget(S, B, T2), dc_match(S, T2, T1, G0, G).
dc_step(Name, [Y, X], S0, S, _, G, G, _) :-
        dc_y_move(Name), !,
        dc_xget(S0, X, T), dc_yset(S0, Y, T, S).
dc_step(Name, [Pairs], S0, S, _, G, G, _) :-
        ( Name == 'GET_FIRST' ; Name == 'GET' ), !,
        dc_get_pairs(Pairs, S0, S).
dc_step('GET_Y_VALUE', [Y, X], S, S, _, G0, G, _) :-
        dc_xget(S, X, T1), dc_yget(S, Y, T2), dc_match(S, T1, T2, G0, G).
dc_step('GET_Y_VALUE_PROGRESS', [Y, X], S, S, _, G0, G, done) :-
        dc_xget(S, X, T1), dc_yget(S, Y, T2), dc_match(S, T1, T2, G0, G).
% Constants.
dc_step('GET_CONSTANT', [C, X], S, S, _, G0, G, _) :- dc_xget(S, X, T), dc_match(S, T, C, G0, G).
dc_step('GET_CONSTANT_X0', [C], S, S, _, G0, G, _) :- dc_xget(S, x(0), T), dc_match(S, T, C, G0, G).
dc_step('GET_NIL', [X], S, S, _, G0, G, _) :- dc_xget(S, X, T), dc_match(S, T, [], G0, G).
dc_step('GET_NIL_X0', [], S, S, _, G0, G, _) :- dc_xget(S, x(0), T), dc_match(S, T, [], G0, G).
dc_step('GET_LARGE', [C, X], S, S, _, G0, G, _) :- dc_xget(S, X, T), dc_match_step(S, T, C, G0, G).
dc_step('GET_LARGE_X0', [C], S, S, _, G0, G, _) :- dc_xget(S, x(0), T), dc_match_step(S, T, C, G0, G).
dc_step('GET_FACT_2', [C1], S, S, _, G0, G, done) :-
        dc_xget(S, x(1), T1), dc_match(S, T1, C1, G0, G).
dc_step('GET_FACT_3', [C1, C2], S, S, _, G0, G, done) :-
        dc_xget(S, x(1), T1), dc_xget(S, x(2), T2),
        dc_match(S, T1, C1, G0, G1), dc_match(S, T2, C2, G1, G).
dc_step('GET_FACT_4', [C1, C2, C3], S, S, _, G0, G, done) :-
        dc_xget(S, x(1), T1), dc_xget(S, x(2), T2), dc_xget(S, x(3), T3),
        dc_match(S, T1, C1, G0, G1), dc_match(S, T2, C2, G1, G2), dc_match(S, T3, C3, G2, G).
% Structures and lists.
dc_step('GET_STRUCTURE', [F, X], S0, S, _, G0, G, _) :- dc_get_compound(S0, X, F, S, G0, G).
dc_step('GET_STRUCTURE_X0', [F], S0, S, _, G0, G, _) :- dc_get_compound(S0, x(0), F, S, G0, G).
dc_step('GET_STRUCTURE_XVAR_XVAR', [F, X, D1, D2], S0, S, _, G0, G, _) :-
        dc_get_compound(S0, X, F, S1, G0, G),
        dc_pop(S1, A1, S2), dc_pop(S2, A2, S3),
        dc_xset(S3, D1, A1, S4), dc_xset(S4, D2, A2, S).
dc_step('GET_LIST', [X], S0, S, _, G0, G, _) :- dc_get_compound(S0, X, '.'/2, S, G0, G).
dc_step('GET_LIST_X0', [], S0, S, _, G0, G, _) :- dc_get_compound(S0, x(0), '.'/2, S, G0, G).
dc_step('GET_LIST_XVAR_XVAR', [X, D1, D2], S0, S, _, G0, G, _) :-
        dc_get_compound(S0, X, '.'/2, S1, G0, G),
        dc_pop(S1, A1, S2), dc_pop(S2, A2, S3),
        dc_xset(S3, D1, A1, S4), dc_xset(S4, D2, A2, S).
% Argument steps.
dc_step(Name, Ops, S0, S, _, G, G, _) :-
        dc_void_step(Name, Ops, N), !,
        dc_pop_n(S0, N, S).
dc_step(Name, Ops, S0, S, _, G, G, End) :-
        dc_unify_step(Name, Kind, End0), !,
        ( Kind == nil -> Ops = [], X = [] ; Ops = [X] ),
        End = End0,
        dc_pop(S0, A, S1),
        dc_arg_step(Kind, X, A, S1, S).
dc_step(Name, [Op1, Op2], S0, S, _, G, G, _) :-
        dc_pair_step(Name, K1, K2, Swap), !,
        (   Swap == swap -> A1 = Op2, A2 = Op1 ; A1 = Op1, A2 = Op2 ),
        dc_pair_half(K1, A1, S0, S1),
        dc_pair_half(K2, A2, S1, S).
dc_step('UNIFY_STRUCTURE', [F/N], S0, S, _, G, G, _) :-
        dc_pop(S0, A, S1), functor(A, F, N), A =.. [_|As], dc_args(S1, As, S).
dc_step('UNIFY_LIST', [], S0, S, _, G, G, _) :-
        dc_pop(S0, A, S1), A = [H|T], dc_args(S1, [H, T], S).
% Body: arguments of calls.
dc_step('PUT_X_VOID', [X], S0, S, _, G, G, _) :- dc_body(S0, S1), dc_xset(S1, X, _, S).
dc_step('PUT_X_VARIABLE', [X1, X2], S0, S, _, G, G, _) :-
        dc_body(S0, S1), dc_xset(S1, X1, V, S2), dc_xset(S2, X2, V, S).
dc_step('PUT_X_UNSAFE_VALUE', [From, To], S0, S, _, G, G, _) :-
        dc_body(S0, S1), dc_xget(S1, From, T), dc_xset(S1, To, T, S).
dc_step(Name, [Y, X], S0, S, _, G, G, _) :-
        ( Name == 'PUT_Y_FIRST_VARIABLE' ; Name == 'PUT_Y_VARIABLE' ), !,
        dc_body(S0, S1), dc_yset(S1, Y, V, S2), dc_xset(S2, X, V, S).
dc_step(Name, [Y, X], S0, S, _, G, G, _) :-
        ( Name == 'PUT_Y_VALUE' ; Name == 'PUT_Y_UNSAFE_VALUE' ), !,
        dc_body(S0, S1), dc_yget(S1, Y, T), dc_xset(S1, X, T, S).
dc_step(Name, [C, X], S0, S, _, G, G, _) :-
        ( Name == 'PUT_CONSTANT' ; Name == 'PUT_LARGE' ), !,
        dc_body(S0, S1), dc_xset(S1, X, C, S).
dc_step('PUT_NIL', [X], S0, S, _, G, G, _) :- dc_body(S0, S1), dc_xset(S1, X, [], S).
dc_step('PUT_STRUCTURE', [F/N, X], S0, S, _, G, G, _) :-
        dc_body(S0, S1), functor(T, F, N), T =.. [_|As],
        dc_xset(S1, X, T, S2), dc_args(S2, As, S).
dc_step('PUT_LIST', [X], S0, S, _, G, G, _) :-
        dc_body(S0, S1), dc_xset(S1, X, [H|T], S2), dc_args(S2, [H, T], S).
dc_step(Name, [Z], S0, S, _, G, G, _) :-
        ( Name == 'PUT_FIRST' ; Name == 'PUT' ), !,
        dc_body(S0, S1), dc_load_z(Z, S1, S).
% Calls.
dc_step(Name, [Z, Target|_], S0, S, D, G0, G, End) :-
        dc_call_insn(Name, Last), !,
        dc_body(S0, S1), dc_load_z(Z, S1, S2),
        dc_call(Target, S2, D, G0, G),
        dc_called(S2, S),
        ( Last == last -> End = done ; true ).
dc_step('EXECUTE', [Target], S0, S, D, G0, G, done) :-
        dc_body(S0, S1), dc_call(Target, S1, D, G0, G), dc_called(S1, S).
dc_step(Name, [Z, N|_], S0, S, D, [g(Goal)|G], G, End) :-
        dc_meta_call_insn(Name, Last), !,
        dc_body(S0, S1), dc_load_z(Z, S1, S2),
        dc_meta_goal(S2, N, D, Goal),
        dc_called(S2, S),
        ( Last == last -> End = done ; true ).
dc_step('EXECUTE_CALL', [N], S0, S, D, [g(Goal)|G], G, done) :-
        dc_body(S0, S1), dc_meta_goal(S1, N, D, Goal), dc_called(S1, S).
dc_step('PROCEED', [], S, S, _, G, G, done).
dc_step('PROGRESS', [], S, S, _, G, G, done).
dc_step('FAIL', [], S, S, _, [g(fail)|G], G, done).
% Cuts and cut values.
dc_step('CUTB', [], S0, S, _, [g(!)|G], G, _) :- dc_body(S0, S).
dc_step('CUTB_PROCEED', [], S, S, _, [g(!)|G], G, done).
dc_step('CUTB_X', [X], S0, S, _, [cut(K)|G], G, _) :- dc_body(S0, S), dc_xget(S, X, K).
dc_step('CUTB_X_PROCEED', [X], S, S, _, [cut(K)|G], G, done) :- dc_xget(S, X, K).
dc_step('CUT_Y', [Y], S0, S, _, [cut(K)|G], G, _) :- dc_body(S0, S), dc_yget(S, Y, K).
dc_step('CUT_Y_PROGRESS', [Y], S, S, _, [cut(K)|G], G, done) :- dc_yget(S, Y, K).
dc_step('CHOICE_X', [X], S0, S, _, [choice(K)|G], G, _) :- dc_body(S0, S1), dc_xset(S1, X, K, S).
dc_step(Name, [Y], S0, S, _, [choice(K)|G], G, _) :-
        ( Name == 'CHOICE_Y' ; Name == 'CHOICE_YF' ), !,
        dc_body(S0, S1), dc_yset(S1, Y, K, S).
% Arithmetic: the operands.
dc_step(Name, [Op], S0, S, _, G, G, _) :-
        dc_operand_insn(Name, Which, Kind), !,
        dc_body(S0, S1),
        dc_operand(Kind, Op, S1, V0),
        (   Which == first -> dc_set_long0(S1, V0, S)
        ;   Kind == x, var(V0) -> dc_set_long1(S1, '$dc_later'(V0), S)
        ;   dc_set_long1(S1, V0, S)
        ).
dc_step('ANOP_IF', [], S0, S, _, G, G, _) :- dc_body(S0, S1), dc_set_long0(S1, '$dc_cut_value', S).
dc_step('ANOP_INF', [], S0, S, _, G, G, _) :- dc_body(S0, S1), dc_set_long0(S1, inf, S).
dc_step('ANOP_NAN', [], S0, S, _, G, G, _) :- dc_body(S0, S1), dc_set_long0(S1, nan, S).
dc_step('BINOP_SWAP', [], S0, S, _, G, G, _) :-
        dc_long0(S0, A), dc_long1(S0, B0),
        dc_unlater(B0, B),
        dc_set_long0(S0, B, S1), dc_set_long1(S1, A, S).
dc_step(Name, Ops, S0, S, _, G, G, _) :-
        atom_concat(Op, '_IMM', Name),
        atom_concat('BINOP_', _, Op), !,
        Ops = [I],
        '$evaluable_of_insn'(Op, F, 2),
        dc_long0(S0, A),
        dc_binary(F, A, I, E),
        dc_set_long0(S0, E, S).
dc_step(Name, [], S0, S, _, G0, G, _) :-
        '$evaluable_of_insn'(Name, F, N), !,
        dc_long0(S0, A),
        (   N =:= 1 -> E =.. [F, A], G0 = G
        ;   dc_long1(S0, B0),
            (   nonvar(B0), B0 = '$dc_later'(B), compound(A) -> G0 = [later(B)|G]
            ;   dc_unlater(B0, B), G0 = G
            ),
            dc_binary(F, A, B, E)
        ),
        dc_set_long0(S0, E, S).
% Arithmetic: the results.
dc_step('STORE_CONSTANT', [C], S, S, _, [g(C is E)|G], G, _) :- dc_long0(S, E).
dc_step('STORE_LARGE', [C], S, S, _, [g(C is E)|G], G, _) :- dc_long0(S, E).
dc_step('STORE_X_VARIABLE', [X], S0, S, _, [Item|G], G, _) :-
        dc_long0(S0, E),
        (   E == '$dc_cut_value' -> Item = choice(V)
        ;   Item = is_temp(V, E)
        ),
        dc_xset(S0, X, V, S).
dc_step('STORE_X_VALUE', [X], S, S, _, [g(T is E)|G], G, _) :- dc_long0(S, E), dc_xget(S, X, T).
dc_step(Name, [Y], S0, S, _, [Item|G], G, _) :-
        dc_y_store(Name), !,
        dc_long0(S0, E),
        (   E == '$dc_cut_value' -> Item = choice(V)
        ;   Item = g(V is E)
        ),
        dc_yset(S0, Y, V, S).
dc_step('STORE_Y_VALUE', [Y], S, S, _, [g(T is E)|G], G, _) :- dc_long0(S, E), dc_yget(S, Y, T).
dc_step(Name, Ops, S, S, _, G0, G, _) :-
        dc_compare_insn(Name, Rel, TermRel, Imm), !,
        dc_long0(S, A),
        (   Imm == imm ->
            Ops = [I, _],
            G0 = [g(Goal)|G],
            (   nonvar(A), A = '$dc_compare'(L, R), I == 0 -> Goal =.. [TermRel, L, R]
            ;   Goal =.. [Rel, A, I]
            )
        ;   dc_long1(S, B0),
            (   nonvar(B0), B0 = '$dc_later'(B) -> G0 = [later(B), g(Goal)|G]
            ;   B = B0, G0 = [g(Goal)|G]
            ),
            Goal =.. [Rel, A, B]
        ).
dc_step('COMPAREOP', [B, A], S0, S, _, G, G, _) :-
        dc_body(S0, S1), dc_xget(S1, A, L), dc_xget(S1, B, R),
        dc_set_long0(S1, '$dc_compare'(L, R), S).
% Inline tests and built-ins.
dc_step(Name, [X, _], S0, S, _, [g(Goal)|G], G, _) :-
        dc_test_insn(Name, P), !,
        dc_body(S0, S), dc_xget(S, X, T), Goal =.. [P, T].
dc_step(Name, [X1, X2, X3], S0, S, _, [g(Goal)|G], G, _) :-
        dc_builtin_insn(Name, P, 3), !,
        dc_body(S0, S), dc_xget(S, X1, T1), dc_xget(S, X2, T2), dc_xget(S, X3, T3),
        Goal =.. [P, T1, T2, T3].
dc_step(Name, [X2, X1], S0, S, _, [g(Goal)|G], G, _) :-
        dc_builtin_insn(Name, P, 2), !,
        dc_body(S0, S), dc_xget(S, X1, T1), dc_xget(S, X2, T2),
        Goal =.. [P, T1, T2].
% Nothing to rebuild.
dc_step(Name, _, S, S, _, G, G, _) :-
        dc_neutral(Name).

dc_move('GET_X0_X1', [], x(0), x(1)).
dc_move('GET_X0_X2', [], x(0), x(2)).
dc_move('GET_X0_X3', [], x(0), x(3)).
dc_move('GET_X0_Xn', [X], x(0), X).
dc_move('GET_X1_X0', [], x(1), x(0)).
dc_move('GET_X1_X2', [], x(1), x(2)).
dc_move('GET_X1_X3', [], x(1), x(3)).
dc_move('GET_X1_Xn', [X], x(1), X).
dc_move('GET_X2_X0', [], x(2), x(0)).
dc_move('GET_X2_X1', [], x(2), x(1)).
dc_move('GET_X2_X3', [], x(2), x(3)).
dc_move('GET_X2_Xn', [X], x(2), X).
dc_move('GET_X3_X0', [], x(3), x(0)).
dc_move('GET_X3_X1', [], x(3), x(1)).
dc_move('GET_X3_X2', [], x(3), x(2)).
dc_move('GET_X3_Xn', [X], x(3), X).
dc_move('GET_Xn_X0', [X], X, x(0)).
dc_move('GET_Xn_X1', [X], X, x(1)).
dc_move('GET_Xn_X2', [X], X, x(2)).
dc_move('GET_Xn_X3', [X], X, x(3)).

dc_y_move('GET_Y_FIRST_VARIABLE').
dc_y_move('GET_Y_VARIABLE').
dc_y_move('GET_Y_UNSAFE_VARIABLE').

dc_get_pairs([], S, S).
dc_get_pairs([Y=X|Ps], S0, S) :-
        dc_xget(S0, X, T), dc_yset(S0, Y, T, S1),
        dc_get_pairs(Ps, S1, S).

dc_void_step('UNIFY_VOID', [N], N).
dc_void_step('UNIFY_VOID_1', [], 1).
dc_void_step('UNIFY_VOID_2', [], 2).
dc_void_step('UNIFY_VOID_3', [], 3).
dc_void_step('UNIFY_VOID_4', [], 4).

% dc_unify_step(Name, Kind, End) for the one-operand argument steps.
dc_unify_step('UNIFY_X_VARIABLE', xvar, _).
dc_unify_step('UNIFY_X_VALUE', xval, _).
dc_unify_step('UNIFY_X_VALUE_PROCEED', xval, done).
dc_unify_step('UNIFY_X_LOCAL_VALUE', xval, _).
dc_unify_step('UNIFY_X_LOCAL_VALUE_PROCEED', xval, done).
dc_unify_step('UNIFY_Y_FIRST_VARIABLE', yvar, _).
dc_unify_step('UNIFY_Y_VARIABLE', yvar, _).
dc_unify_step('UNIFY_Y_UNSAFE_VARIABLE', yvar, _).
dc_unify_step('UNIFY_Y_VALUE', yval, _).
dc_unify_step('UNIFY_Y_VALUE_PROGRESS', yval, done).
dc_unify_step('UNIFY_Y_LOCAL_VALUE', yval, _).
dc_unify_step('UNIFY_Y_LOCAL_VALUE_PROGRESS', yval, done).
dc_unify_step('UNIFY_CONSTANT', const, _).
dc_unify_step('UNIFY_CONSTANT_PROCEED', const, done).
dc_unify_step('UNIFY_CONSTANT_PROGRESS', const, done).
dc_unify_step('UNIFY_LARGE', const, _).

dc_unify_step('UNIFY_NIL', nil, _).
dc_unify_step('UNIFY_NIL_PROCEED', nil, done).
dc_unify_step('UNIFY_NIL_PROGRESS', nil, done).

% One half of a pair: N voids, or one step.
dc_pair_half(void, N, S0, S) :- !, dc_pop_n(S0, N, S).
dc_pair_half(Kind, Op, S0, S) :- dc_pop(S0, T, S1), dc_arg_step(Kind, Op, T, S1, S).

% One argument step on argument A.
dc_arg_step(xvar, X, A, S0, S) :- dc_xset(S0, X, A, S).
dc_arg_step(xval, X, A, S, S) :- dc_xget(S, X, T), unify_with_occurs_check(A, T).
dc_arg_step(yvar, Y, A, S0, S) :- dc_yset(S0, Y, A, S).
dc_arg_step(yval, Y, A, S, S) :- dc_yget(S, Y, T), unify_with_occurs_check(A, T).
dc_arg_step(const, C, A, S, S) :- A = C.
dc_arg_step(nil, _, [], S, S).

% The pairs: their two steps, and whether the listing shows the two
% operands the other way round (two registers are shown second first).
dc_pair_step('U2_VOID_XVAR', void, xvar, keep).
dc_pair_step('U2_VOID_XVAL', void, xval, keep).
dc_pair_step('U2_VOID_XLVAL', void, xval, keep).
dc_pair_step('U2_XVAR_VOID', xvar, void, keep).
dc_pair_step('U2_XVAR_XVAR', xvar, xvar, swap).
dc_pair_step('U2_XVAR_XVAL', xvar, xval, swap).
dc_pair_step('U2_XVAR_XLVAL', xvar, xval, swap).
dc_pair_step('U2_XVAL_VOID', xval, void, keep).
dc_pair_step('U2_XLVAL_VOID', xval, void, keep).
dc_pair_step('U2_XVAL_XVAR', xval, xvar, swap).
dc_pair_step('U2_XLVAL_XVAR', xval, xvar, swap).
dc_pair_step('U2_XVAL_XVAL', xval, xval, swap).
dc_pair_step('U2_XLVAL_XVAL', xval, xval, swap).
dc_pair_step('U2_XVAL_XLVAL', xval, xval, swap).
dc_pair_step('U2_XLVAL_XLVAL', xval, xval, swap).

dc_call_insn('INITCALL', more).
dc_call_insn('FIRSTCALL', more).
dc_call_insn('CALL', more).
dc_call_insn('LASTCALL', last).

dc_meta_call_insn('INITCALL_CALL', more).
dc_meta_call_insn('FIRSTCALL_CALL', more).
dc_meta_call_insn('CALL_CALL', more).
dc_meta_call_insn('LASTCALL_CALL', last).

dc_operand_insn('FIRST_CONSTANT', first, const).
dc_operand_insn('FIRST_LARGE', first, const).
dc_operand_insn('FIRST_X_VALUE', first, x).
dc_operand_insn('FIRST_Y_VALUE', first, y).
dc_operand_insn('LATER_CONSTANT', later, const).
dc_operand_insn('LATER_LARGE', later, const).
dc_operand_insn('LATER_X_VALUE', later, x).
dc_operand_insn('LATER_Y_VALUE', later, y).

dc_unlater(B0, B) :- ( nonvar(B0), B0 = '$dc_later'(B1) -> B = B1 ; B = B0 ).

dc_operand(const, C, _, C).
dc_operand(x, X, S, T) :- dc_xget(S, X, T).
dc_operand(y, Y, S, T) :- dc_yget(S, Y, T).

dc_y_store('STORE_Y_FIRST_VARIABLE').
dc_y_store('STORE_Y_VARIABLE').
dc_y_store('STORE_Y_UNSAFE_VARIABLE').

% X div Y is compiled as (X - X mod Y) // Y.
dc_binary(//, A, B, E) :-
        nonvar(A), A = (X - M), nonvar(M), M = (X1 mod Y),
        X1 == X, Y == B, !,
        E = (X div B).
dc_binary(F, A, B, E) :- E =.. [F, A, B].

% dc_compare_insn(Name, Arithmetic, Term, imm or reg).
dc_compare_insn('EQUAL_TO', =:=, ==, reg).
dc_compare_insn('NOT_EQUAL_TO', =\=, \==, reg).
dc_compare_insn('LESS_THAN', <, @<, reg).
dc_compare_insn('NOT_LESS_THAN', >=, @>=, reg).
dc_compare_insn('GREATER_THAN', >, @>, reg).
dc_compare_insn('NOT_GREATER_THAN', =<, @=<, reg).
dc_compare_insn('EQUAL_TO_IMM', =:=, ==, imm).
dc_compare_insn('NOT_EQUAL_TO_IMM', =\=, \==, imm).
dc_compare_insn('LESS_THAN_IMM', <, @<, imm).
dc_compare_insn('NOT_LESS_THAN_IMM', >=, @>=, imm).
dc_compare_insn('GREATER_THAN_IMM', >, @>, imm).
dc_compare_insn('NOT_GREATER_THAN_IMM', =<, @=<, imm).

dc_test_insn('ATOM', atom).
dc_test_insn('ATOMIC', atomic).
dc_test_insn('FLOAT', float).
dc_test_insn('INTEGER', integer).
dc_test_insn('NUMBER', number).
dc_test_insn('VAR', var).
dc_test_insn('NONVAR', nonvar).
dc_test_insn('SIMPLE', simple).
dc_test_insn('COMPOUND', compound).
dc_test_insn('CALLABLE', callable).
dc_test_insn('GROUND', ground).
dc_test_insn('MUTABLE', mutable).
dc_test_insn('DB_REFERENCE', db_reference).

dc_builtin_insn('ARG', arg, 3).
dc_builtin_insn('FUNCTOR', functor, 3).
dc_builtin_insn('APPEND', append, 3).
dc_builtin_insn('COMPARE', compare, 3).
dc_builtin_insn('UNIV', =.., 2).
dc_builtin_insn('LENGTH', length, 2).
dc_builtin_insn('CREATE_MUTABLE', create_mutable, 2).
dc_builtin_insn('GET_MUTABLE', get_mutable, 2).
dc_builtin_insn('UPDATE_MUTABLE', update_mutable, 2).

dc_neutral('CHECK_HEAP').
dc_neutral('BUMP_COUNTER').
dc_neutral('BUMP_ENTRY').
dc_neutral('NOP').

% A Z list: argument registers loaded from environment variables.
dc_load_z([], S, S).
dc_load_z([X=E|Es], S0, S) :-
        dc_load_entry(E, X, S0, S1),
        dc_load_z(Es, S1, S).

dc_load_entry(variable(J), X, S0, S) :- dc_yset(S0, y(J), V, S1), dc_xset(S1, X, V, S).
dc_load_entry(value(J), X, S0, S) :- dc_yget(S0, y(J), T), dc_xset(S0, X, T, S).
dc_load_entry(unsafe_value(J), X, S0, S) :- dc_yget(S0, y(J), T), dc_xset(S0, X, T, S).
dc_load_entry(void, X, S0, S) :- dc_xset(S0, X, _, S).

% call/N in line: the goal in X0, its extra arguments in X1...
dc_meta_goal(S, N, D, Goal) :-
        N1 is N - 1,
        dc_xargs(S, 0, N1, [G|As]),
        D = dc(_, M),
        Goal0 =.. [call, G|As],
        dc_strip_meta_args(Goal0, M, prolog, Goal).

dc_xargs(_, I, Last, []) :- I > Last, !.
dc_xargs(S, I, Last, [T|Ts]) :- dc_xget(S, x(I), T), I1 is I + 1, dc_xargs(S, I1, Last, Ts).

% A call: a predicate, or an embedded choice block of the clause.
dc_call(Block/Arity, S, D, [block(Alts)|G], G) :-
        integer(Block), !,
        A1 is Arity - 1,
        dc_xargs(S, 0, A1, Args),
        dc_regs(Args, 0, X),
        D = dc(Insns, _),
        dc_from(Insns, Block, [_='ENTER_INTERNAL'(_, Tries)|_]),
        dc_alternatives(Tries, X, D, Alts).
dc_call(TM:N/A, S, D, [Item|G], G) :-
        A1 is A - 1,
        dc_xargs(S, 0, A1, Args),
        Goal0 =.. [N|Args],
        D = dc(_, M),
        (   TM == prolog, Goal0 = '$soft_cut'(K) -> Item = soft_cut(K)
        ;   dc_strip_meta_args(Goal0, M, TM, Goal1),
            dc_qualify(Goal1, M, TM, Goal),
            Item = g(Goal)
        ).

dc_alternatives([], _, _, []).
dc_alternatives([try(_, Entry, _, _)|Ts], X, D, [Items|Alts]) :-
        dc_unit(Entry, body, D, X, Items),
        dc_alternatives(Ts, X, D, Alts).

% Meta arguments the compiler qualified with the clause's module.
dc_strip_meta_args(G0, M, TM, G) :-
        functor(G0, N, A),
        functor(Spec0, N, A),
        (   '$predicate_property'(Spec0, _, _, TM, _),
            predicate_property(TM:Spec0, meta_predicate(Spec)) ->
            G0 =.. [N|As0], Spec =.. [_|Ms],
            dc_strip_args(As0, Ms, M, As),
            G =.. [N|As]
        ;   G = G0
        ).

dc_strip_args([], [], _, []).
dc_strip_args([A0|As0], [S|Ss], M, [A|As]) :-
        (   ( S == (:) ; integer(S) ), nonvar(A0), A0 = M1:A1, M1 == M -> A = A1
        ;   A = A0
        ),
        dc_strip_args(As0, Ss, M, As).

% A goal the clause's module sees as the predicate called is unqualified.
dc_qualify(G, M, TM, G) :- TM == M, !.
dc_qualify(G, M, TM, G) :- '$predicate_property'(G, _, _, M, D), D == TM, !.
dc_qualify(G, _, TM, TM:G).

% ---- Temporaries of arithmetic ----

% A value stored into a fresh register and read once, by the goal that
% follows, as the right operand of an operation whose left operand is
% compound, or of a comparison, is an operand that the compiler computed
% first: it goes back into that goal.  (The read is marked later(V) just
% before that goal; T is E, A + B < T cannot be told from A + B < E.)
dc_temps(Items0, Head, Items) :-
        dc_single_use(Items0, Items0-Head, Once),
        dc_once_marks(Items0, Once, Items1),
        dc_temps_(Items1, Items2),
        dc_no_later(Items2, Items).

% Each stored value marked with whether it is read once, decided before
% any goes back: one that goes back into a copy (T is V, from +V) makes T
% and V one variable, and V is not read once for that.
dc_once_marks([], _, []).
dc_once_marks([is_temp(T, E)|Is0], Once, [is_temp(T, E, M)|Is]) :- !,
        ( dc_var_in(T, Once) -> M = once ; M = more ),
        dc_once_marks(Is0, Once, Is).
dc_once_marks([I|Is0], Once, [I|Is]) :- dc_once_marks(Is0, Once, Is).

% The stored values read once (stored, marked, read: three occurrences).
dc_single_use([], _, []).
dc_single_use([is_temp(T, _)|Is], All, Once) :-
        dc_occurrences(All, T, 3), !,
        Once = [T|Once1],
        dc_single_use(Is, All, Once1).
dc_single_use([_|Is], All, Once) :- dc_single_use(Is, All, Once).

dc_temps_([], []).
dc_temps_([is_temp(T, E, M)|Is0], Out) :- !,
        dc_temps_(Is0, Is),
        (   M == once,
            dc_next_arith(Is, T, G),
            dc_occurrences(G, T, 1) ->
            T = E, Out = Is
        ;   Out = [g(T is E)|Is]
        ).
dc_temps_([I|Is], [I|Out]) :- dc_temps_(Is, Out).

dc_next_arith(Is, T, G) :-
        dc_later_marks(Is, T, Marked, Rest),
        Marked == yes,
        Rest = [g(G)|_], dc_arith_goal(G).

dc_later_marks([later(V)|Is], T, Marked, Rest) :- !,
        ( V == T -> Marked = yes ; true ),
        dc_later_marks(Is, T, Marked, Rest).
dc_later_marks(Is, _, _, Is).

dc_no_later([], []).
dc_no_later([later(_)|Is], Out) :- !, dc_no_later(Is, Out).
dc_no_later([I|Is], [I|Out]) :- dc_no_later(Is, Out).

dc_arith_goal(G) :-
        functor(G, N, 2),
        ( N == is ; N == =:= ; N == =\= ; N == < ; N == > ; N == =< ; N == >= ), !.

dc_occurrences(T, V, N) :- dc_count(T, V, 0, N).

dc_count(T, V, N0, N) :- var(T), !, ( T == V -> N is N0 + 1 ; N = N0 ).
dc_count(T, V, N0, N) :- compound(T), !, T =.. [_|As], dc_count_list(As, V, N0, N).
dc_count(_, _, N, N).

dc_count_list([], _, N, N).
dc_count_list([A|As], V, N0, N) :- dc_count(A, V, N0, N1), dc_count_list(As, V, N1, N).

% ---- Unifications compiled in line ----

% A unification in the body matches one level of its nested terms per
% step: X = [1-A] is X = [T], T = 1-A, each nested term matched against a
% fresh register that the step before filled.  In a run of such steps (no
% other goal between), a step on a variable that occurs in an earlier step
% of the run and nowhere else in the clause (its fresh register) is put
% back into its place.  (The same code comes from X = [T], T = 1-A
% written so in the source, with T met nowhere else.)  The other steps
% are goals T1 = T2.
dc_join_steps(Items0, Head, Items) :-
        dc_step_vars(Items0, Vs0, []),
        dc_twice(Vs0, Items0-Head, Twice),
        dc_join_items(Items0, Twice, [], Items).

% The variables matched by the steps, in blocks too.
dc_step_vars([], L, L).
dc_step_vars([I|Is], L0, L) :-
        (   I = step(V, _), var(V) -> L0 = [V|L1]
        ;   I = block(Alts) -> dc_step_vars_alts(Alts, L0, L1)
        ;   L0 = L1
        ),
        dc_step_vars(Is, L1, L).

dc_step_vars_alts([], L, L).
dc_step_vars_alts([A|As], L0, L) :- dc_step_vars(A, L0, L1), dc_step_vars_alts(As, L1, L).

dc_twice([], _, []).
dc_twice([V|Vs], All, Tw) :-
        (   dc_occurrences(All, V, 2) -> Tw = [V|Tw1] ; Tw = Tw1 ),
        dc_twice(Vs, All, Tw1).

% dc_join_items(Items0, Twice, Run, Items): Run holds the steps of the
% current run so far.
dc_join_items([], _, _, []).
dc_join_items([step(V, T)|Is], Tw, Run, Out) :- !,
        (   var(V), dc_var_in(V, Tw), dc_occurs_in(V, Run), \+ dc_occurs_in(V, T) ->
            V = T, Out = Out1, Run1 = Run
        ;   Out = [g(V = T)|Out1], Run1 = [V = T|Run]
        ),
        dc_join_items(Is, Tw, Run1, Out1).
dc_join_items([block(Alts0)|Is], Tw, _, [block(Alts)|Out]) :- !,
        dc_join_alts(Alts0, Tw, Alts),
        dc_join_items(Is, Tw, [], Out).
dc_join_items([I|Is], Tw, _, [I|Out]) :- dc_join_items(Is, Tw, [], Out).

dc_join_alts([], _, []).
dc_join_alts([A0|As0], Tw, [A|As]) :- dc_join_items(A0, Tw, [], A), dc_join_alts(As0, Tw, As).

dc_occurs_in(V, T) :- term_variables(T, Vs), dc_var_in(V, Vs).

% ---- Control constructs ----

dc_conj([], true).
dc_conj([I], G) :- !, dc_item(I, G).
dc_conj([I|Is], (G, Gs)) :- dc_item(I, G), dc_conj(Is, Gs).

dc_item(g(G), G).
dc_item(cut(K), '$dc_cut'(K)).
dc_item(soft_cut(K), '$soft_cut'(K)).
dc_item(choice(K), '$choice'(K)).
dc_item(is_temp(T, E), T is E).
dc_item(block(Alts), G) :- dc_block(Alts, G).

dc_block([[choice(K)|R]], G) :- !,
        (   dc_split(R, cut(K), C, T), dc_not_in(K, C-T) ->
            dc_cond(C, C1), dc_unit_body(T, T1), G = (C1 -> T1)
        ;   dc_unit_body(R, B), K = '$dc_bang', G = call(B)
        ).
dc_block([[choice(K)|R], E], G) :-
        dc_split(R, soft_cut(K), C, T), dc_not_in(K, C-T), !,
        dc_cond(C, C1), dc_unit_body(T, T1), dc_unit_body(E, E1),
        G = (C1 *-> T1 ; E1).
dc_block([[choice(K)|R], E], G) :-
        dc_split(R, cut(K), C, T), dc_not_in(K, C-T), !,
        dc_cond(C, C1),
        (   T == [g(fail)], E == [] -> G = (\+ C1)
        ;   dc_unit_body(T, T1), dc_unit_body(E, E1), G = (C1 -> T1 ; E1)
        ).
% A condition ending in fail: no cut follows the fail.
dc_block([[choice(K)|R], E], G) :-
        dc_last(R, g(fail)), dc_not_in(K, R), !,
        dc_cond(R, C),
        (   E == [] -> G = (\+ C)
        ;   dc_unit_body(E, E1), G = (C -> fail ; E1)
        ).
dc_block([A], G) :- !, dc_unit_body(A, G).
dc_block([A|As], (G ; Gs)) :-
        dc_unit_body(A, G),
        dc_block(As, Gs).

dc_unit_body(Items0, B) :-
        dc_temps(Items0, [], Items),
        dc_conj(Items, B).

% A condition with a ! of its own was compiled as call/1 of it, and so
% comes back.
dc_cond(C0, C) :-
        dc_unit_body(C0, C).

dc_last([I], L) :- !, L = I.
dc_last([_|Is], L) :- dc_last(Is, L).

dc_split([I|Is], Mark, [], Is) :- I == Mark, !.
dc_split([I|Is], Mark, [I|C], T) :- dc_split(Is, Mark, C, T).

dc_not_in(K, T) :- term_variables(T, Vs), \+ dc_var_in(K, Vs).

dc_var_in(K, [V|Vs]) :- ( K == V -> true ; dc_var_in(K, Vs) ).

% Cuts to the clause's or a call's own cut value are !.
dc_bangs(G, G) :- var(G), !.
dc_bangs('$dc_cut'(K), G) :- !, ( K == '$dc_bang' -> G = ! ; G = '$cut'(K) ).
dc_bangs(G0, G) :-
        dc_control(G0, G, As0, As), !,
        dc_bangs_list(As0, As).
dc_bangs(G, G).

dc_bangs_list([], []).
dc_bangs_list([A0|As0], [A|As]) :- dc_bangs(A0, A), dc_bangs_list(As0, As).

dc_control((A, B), (A1, B1), [A, B], [A1, B1]).
dc_control((A ; B), (A1 ; B1), [A, B], [A1, B1]).
dc_control((A -> B), (A1 -> B1), [A, B], [A1, B1]).
dc_control((A *-> B), (A1 *-> B1), [A, B], [A1, B1]).
dc_control(\+ A, \+ A1, [A], [A1]).
dc_control(call(A), call(A1), [A], [A1]).
