% '$decompile_tokens'/2 where a sequence waits for pending work.  Each
% predicate below binds its first argument in the head (or just before the
% sequence); a goal frozen on that argument is woken before the next
% sequence begins, which is suspended at its first instruction with its
% registers saved, as an escape saves them.  The woken goal reads the
% tokens and records them.  The operand that escapes is an expression
% that evaluate/4 computes, so the sequence then completes with the right
% value.

nop.
nop(_).

% Numbers of the instruction table that the tokens name.
insn(first_x_value, 151).
insn(first_y_value, 152).
insn(later_constant, 154).
insn(later_large, 156).
insn(later_x_value, 157).
insn(later_y_value, 158).
insn(store_x_variable, 163).
insn(store_x_value, 164).
insn(store_y_variable, 166).
insn(store_y_value, 168).
insn(binop_add, 205).
insn(binop_multiply, 207).
insn(binop_add_imm, 226).
insn(binop_idivide_imm, 232).
insn(less_than, 248).
insn(greater_than, 252).
insn(greater_than_imm, 264).

% Token names to numbers, operands as they stand.
tokens([], []).
tokens([N|Ns], [T|Ts]) :-
        (   atom(N), insn(N, T0) -> T = T0 ; T = N ),
        tokens(Ns, Ts).

in(X, [X|_]).
in(X, [_|T]) :- in(X, T).

% The address of the last arithmetic sequence of Head's first clause.
sequence_address(Head, Address) :-
        prolog:'$disassemble_predicate'(Head, user, P),
        arg(11, P, Code), arg(4, Code, [clause(_, _, _, Is)|_]),
        findall(A, (in(A=I, Is), functor(I, Name, _), atom_concat('FIRST_', _, Name)), As),
        last_of(As, Address).
first_sequence_address(Head, Address) :-
        prolog:'$disassemble_predicate'(Head, user, P),
        arg(11, P, Code), arg(4, Code, [clause(_, _, _, Is)|_]),
        in(Address=I, Is), functor(I, Name, _), atom_concat('FIRST_', _, Name), !.

:- dynamic got/1.

record_tokens(Address) :-
        (   prolog:'$decompile_tokens'(Address, Ts) -> assertz(got(Ts))
        ;   assertz(got(failed))
        ).

% Runs Goal with a reader of the tokens at Address frozen on Trigger.
tokens_at_escape(Trigger, Address, Goal, Tokens) :-
        retractall(got(_)),
        freeze(Trigger, record_tokens(Address)),
        call(Goal),
        got(Tokens).

tokens_of(Goal, Tokens) :-
        functor(Goal, Name, Arity), functor(Head, Name, Arity),
        sequence_address(Head, Address),
        arg(1, Goal, Trigger),
        tokens_at_escape(Trigger, Address, Goal, Tokens).

% The same at the clause's first sequence, where goals woken by the
% head's binding run: the sequence waits, suspended at its first
% instruction, with its registers saved as at an escape.
tokens_at_start(Goal, Tokens) :-
        functor(Goal, Name, Arity), functor(Head, Name, Arity),
        first_sequence_address(Head, Address),
        arg(1, Goal, Trigger),
        tokens_at_escape(Trigger, Address, Goal, Tokens).

% Register operands: the escaping operand's value, the other register's
% value, a fresh variable for the result register.
regs(1, A, B, Z) :- Z is A * B.
test(register_operands_carry_their_values) :-
        tokens_of(regs(_, 2*3, 7, Z), Ts),
        tokens([first_x_value, 2*3, later_x_value, 7, binop_multiply, store_x_value, V], Expected),
        Ts = Expected, var(V), Z == 42.

% Fused forms (FIRST_X_LATER_X, LATER_X_ADD, STORE_X_VARIABLE_FIRST_X)
% give the tokens of what they stand for, each followed by its tail's: a
% sum whose right operand escapes, and the sequence that ends in a fused
% store, read where it waits for the woken goal (its tokens end at the
% store: the tail begins the next sequence).  An error in the sequence
% after the fused store names that sequence alone.
added(1, A, B, Z) :- Z is A + B.
reloaded(1, A, B, C, Z) :- X is A + B, Z is X * C.
test(fused_forms_give_the_tokens_they_stand_for) :-
        tokens_of(added(_, 2, 2*3, Z1), Ts1),
        tokens([first_x_value, 2, later_x_value, 2*3, binop_add, store_x_value, V1], E1),
        Ts1 = E1, var(V1), Z1 == 8,
        tokens_at_start(reloaded(_, 2, 3, 2*3, Z2), Ts2),
        tokens([first_x_value, 2, later_x_value, 3, binop_add, store_x_variable, V2], E2),
        Ts2 = E2, var(V2), Z2 == 30,
        catch(reloaded(_, 2, 3, foo, _), error(_, context(G, 2)), true),
        G = (_ is X * Y), var(X), var(Y).

% A result unified with a list element before the next sequence loads it
% (STORE_X_VALUE_FIRST_X), read where the first sequence waits, and a
% quotient by a constant stored into a register
% (IDIVIDE_IMM_STORE_X_VARIABLE) at its escape: each fused form gives the
% tokens of what it stands for.
unified(1, A, [D], B, Z) :- D is A + 1, Z is D * B.
quotient(1, A, Y) :- X is A // 10, Y = f(X).
test(fused_store_and_quotient_give_the_tokens_they_stand_for) :-
        tokens_at_start(unified(_, 2, [D], 2*3, Z1), Ts1),
        tokens([first_x_value, 2, binop_add_imm, 1, store_x_value, V1], E1),
        Ts1 = E1, var(V1), D == 3, Z1 == 18,
        tokens_of(quotient(_, 5*5, Y), Ts2),
        tokens([first_x_value, 5*5, binop_idivide_imm, 10, store_x_variable, V2], E2),
        Ts2 = E2, var(V2), Y == f(2).

% A product with a register added in (MULTIPLY_LATER_X_ADD) whose added
% operand escapes: the product's token, then its tail's, the register
% load and the sum, as the plain code has them.
product_sum(1, A, B, C, Z) :- Z is A * B + C.
test(product_with_a_register_added_in_gives_the_tokens_it_stands_for) :-
        tokens_of(product_sum(_, 2, 3, 2*3, Z), Ts),
        tokens([first_x_value, 2, later_x_value, 3, binop_multiply,
                later_x_value, 2*3, binop_add, store_x_value, V], Expected),
        Ts = Expected, var(V), Z == 12.

% Environment operands, with an integer that needs two digits and a float
% copied out of the code.
env(T, Y) :- nop, T = 1, Z is Y * 4294967296 + 2.5, nop(Z), nop(Y).
test(environment_operands_and_inline_numbers) :-
        tokens_of(env(_, 2*3), Ts),
        tokens([first_y_value, 2*3, later_large, 4294967296, binop_multiply,
                later_large, 2.5, binop_add, store_x_variable, V], Expected),
        Ts = Expected, var(V).

% A comparison with an immediate operand: LATER_CONSTANT's token and the
% constant, then the comparison's token; or, where the compiler fuses the
% two, the fused comparison's token followed by the immediate.
positive(1, Y) :- Y > 0.
test(comparison_with_an_immediate) :-
        tokens_of(positive(_, 2*3), Ts),
        Ts = [First, E|Rest],
        insn(first_x_value, First), E == 2*3,
        (   tokens([later_constant, 0, greater_than], Rest) -> true
        ;   tokens([greater_than_imm, 0], Rest)
        ).

% A first store into an environment variable has STORE_Y_VARIABLE's token;
% a store into one that holds a value carries that value.
first_y(1, Y) :- Z is Y * Y, nop, nop(Z).
value_y(T, Y, Z) :- nop, T = 1, Z is Y * Y, nop, nop(Z).
test(stores_into_environment_variables) :-
        tokens_of(first_y(_, 2*3), Ts1),
        tokens([first_x_value, 2*3, later_x_value, 2*3, binop_multiply, store_y_variable, V1], E1),
        Ts1 = E1, var(V1),
        tokens_of(value_y(_, 2*3, 36), Ts2),
        tokens([first_y_value, 2*3, later_y_value, 2*3, binop_multiply, store_y_value, 36], E2),
        Ts2 = E2.

% The result register refers to an unbound variable of the caller's
% environment: the token list holds a heap variable bound to it instead.
% Variables stand in the standard order by address and the local stack
% lies above the heap, so that variable is older than a heap variable made
% after it, where one in the local stack would be younger.  (The list's
% last cell is compared whole: unifying its element with a new variable
% would bind a local variable to the new one.)
local_result(T, Z) :- regs(T, 2*3, 7, Y), nop(Y), Z = Y.
result_cell_order(Address) :-
        prolog:'$decompile_tokens'(Address, Ts),
        Ts = [_, _, _, _, _, _|Last],
        functor(F, f, 1), arg(1, F, Later),
        compare(Order, Last, [Later]),
        assertz(got(Order)).
test(no_pointer_into_the_local_stack) :-
        sequence_address(regs(_, _, _, _), Address),
        retractall(got(_)),
        freeze(T, result_cell_order(Address)),
        local_result(T, Z),
        got(<), Z == 42.

last_of([X], X) :- !.
last_of([_|Xs], X) :- last_of(Xs, X).

% A sequence whose tokens need more heap than is free: the heap grows and
% the escape's frames are found again.  The reader keeps every list it
% reads, twelve lists of 31265 words (most of it the inline number), more
% than the heap has free, so one of the reads finds less room than it
% needs (the test checks that the heap did run short meanwhile).  The
% first sequence binds the trigger, which wakes the reader at the escape
% of the second (the head's binding would wake it at the heap check that
% the compiler puts before so large a number).
term_expansion(big_compare(Bits), (big_compare(T, Y) :- T is 1, Y < Big)) :-
        Big is 1 << Bits.
big_compare(1000000).

read_tokens(0, _, []) :- !.
read_tokens(K, Address, [Ts|Tss]) :-
        prolog:'$decompile_tokens'(Address, Ts),
        K1 is K - 1,
        read_tokens(K1, Address, Tss).

same_tokens([], _).
same_tokens([Ts|Tss], Ts0) :- Ts == Ts0, same_tokens(Tss, Ts0).

record_many(Address) :-
        statistics(ss_global, S0), statistics(gc_count, G0),
        read_tokens(12, Address, [Ts|Tss]),
        statistics(ss_global, S1), statistics(gc_count, G1),
        (   S1 + G1 > S0 + G0, same_tokens(Tss, Ts) -> assertz(got(Ts))
        ;   assertz(got(failed))
        ).

test(tokens_bigger_than_the_free_heap) :-
        sequence_address(big_compare(_, _), Address),
        retractall(got(_)),
        freeze(T, record_many(Address)),
        big_compare(T, 1+0),
        got(Ts),
        tokens([first_x_value, 1+0, later_large, Big, less_than], Expected),
        Ts = Expected, msb(Big) =:= 1000000.

% Direct calls: only the culprit of an escape in progress is read.
test(addresses_that_are_no_escape_fail) :-
        sequence_address(regs(_, _, _, _), Address),
        Odd is Address + 1,
        \+ prolog:'$decompile_tokens'(Address, _),
        \+ prolog:'$decompile_tokens'(Odd, _),
        \+ prolog:'$decompile_tokens'(0, _),
        \+ prolog:'$decompile_tokens'(16, _),
        \+ prolog:'$decompile_tokens'(-8, _),
        \+ prolog:'$decompile_tokens'(0x7ffffff8, _),
        \+ prolog:'$decompile_tokens'(0xfffffff0, _),
        \+ prolog:'$decompile_tokens'(0x1000000010, _),
        \+ prolog:'$decompile_tokens'(1.0e3, _),
        \+ prolog:'$decompile_tokens'(foo, _),
        \+ prolog:'$decompile_tokens'(_, _).

% During an escape, another address of the same sequence is no culprit,
% nor is an integer whose low 32 bits are the culprit's.
refuse_all(Addresses) :-
        (   in(A, Addresses), prolog:'$decompile_tokens'(A, _) -> assertz(got(read(A)))
        ;   assertz(got(refused))
        ).
test(only_the_culprit_of_the_escape) :-
        sequence_address(regs(_, _, _, _), Address),
        Next is Address + 4,
        Wide is Address + (1 << 32),
        retractall(got(_)),
        freeze(T, refuse_all([Next, Wide])),
        regs(T, 2*3, 7, Z),
        got(refused), Z == 42.
