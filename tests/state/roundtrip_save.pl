% The round-trip program: predicates of every entry kind this system makes,
% flags, operators, odd atoms, blackboard entries and a module with imports.
% Run by prolog_main, it prints its answers (check/0) and saves itself with
% check/0 as the goal to run after a restore; a fresh process restoring the
% state must print the same answers (tests/state/roundtrip.cmake).
:- use_module(roundtrip_lib).

:- op(700, xfx, ===>).
:- op(200, xfy, ^^).
:- op(0, xfx, =@=).
:- set_prolog_flag(unknown, fail).

% Static, indexed on the first argument and not.
color(red, 1). color(green, 2). color(blue, 3). color([x], 4). color(f(a), 5).
anything(_, first). anything(b, second).
% Control constructs: embedded choice blocks.
classify(X, C) :- ( X > 10 -> C = big ; X > 5 -> C = medium ; C = small ).
either(X) :- ( X = a ; X = b ; X = c ), \+ X = b.
% Boxed numbers in code.
big(123456789012345678901234567890).
flt(3.25).
neg(-98765432109876543210).

% Dynamic, and clauses holding database references.
:- dynamic counter/1, target/1, holder/1, holder_gone/1, gone/1.
counter(41).
:- assertz(target(first), _), assertz(target(second), R), assertz(holder(R)).
:- assertz(gone(1), R), assertz(holder_gone(R)), erase(R).

% Multifile (one clause here, one from roundtrip_lib).
:- multifile mf/1.
mf(from_user).

% Declarations.
:- meta_predicate twice(0).
twice(G) :- call(G), call(G).
:- block waits(-).
waits(X) :- write(woke(X)), nl.

% Odd atoms.
odd('').
odd('hello world').
odd('it''s').
odd('two\nlines').
odd(A) :- atom_codes(A, [252, 0'n, 0'i, 0x20AC, 0x1F600]).
odd(A) :- atom_codes(A, [0'a, 0, 0'b]).
odd(A) :- length(L, 600), fill(L), atom_codes(A, L).
in([X|_], X).
in([_|T], X) :- in(T, X).

fill([]).
fill([0'z|T]) :- fill(T).

% Hundreds of atoms longer than the reader's stack buffer, of varying
% lengths and texts: together far more than one buffer of the stream, so
% some straddle a refill, and each must come back whole, not with bytes of
% the one read before it.
:- dynamic long_atom/2.
long_text(I, A) :-
        Len is 260 + (I * 37) mod 500,
        length(Cs, Len), long_codes(Cs, I), atom_codes(A, Cs).
long_codes([], _).
long_codes([C|Cs], I) :- C is 0'a + I mod 26, I1 is I // 3 + 7 * I mod 11, long_codes(Cs, I1).
add_long_atoms(I) :- I > 400, !.
add_long_atoms(I) :- long_text(I, A), assertz(long_atom(I, A)), I1 is I + 1, add_long_atoms(I1).
:- add_long_atoms(1).
long_atoms(N, Wrong) :-
        findall(I, long_atom(I, _), Is), length(Is, N),
        findall(I, ( long_atom(I, A), \+ long_text(I, A) ), Ws), length(Ws, Wrong).

:- bb_put(key1, f(x, [1, 2], "str", 2.5)).
:- bb_put(7, 123456789012345678901234567890).

% First-argument selection through a switch table that grew several times,
% with clauses for every key, lists and numbers between the keyed ones: the
% restored predicate must try the same clauses in the same order and leave
% a choicepoint exactly where the consulted one did (sel_probes/0).
sel(k1, 1). sel(k2, 2). sel(k3, 3). sel(k4, 4). sel(k5, 5). sel(k6, 6). sel(k7, 7). sel(k8, 8). sel(k9, 9). sel(k10, 10). sel(k11, 11). sel(k12, 12).
sel(_, any1).
sel(k3, 33). sel(7, seven). sel(f(_), f1). sel([_|_], l1).
sel(k13, 13). sel(k14, 14). sel(k15, 15). sel(k16, 16). sel(k17, 17). sel(k18, 18). sel(k19, 19). sel(k20, 20). sel(k21, 21). sel(k22, 22). sel(k23, 23). sel(k24, 24).
sel(X, any2) :- atom(X), !.
sel(g(a, b), g). sel(7, seven2). sel([], nil). sel(k1, 11). sel(2.5, flt).
sel(k30, 30) :- !.
sel(k30, never).

% Keyed clauses alone: a bound key finds its clause with no choicepoint.
pick(p1, 1). pick(p2, 2). pick(p3, 3). pick(p4, 4). pick(p5, 5). pick(p6, 6). pick(p7, 7). pick(p8, 8). pick(p9, 9). pick(p10, 10). pick(p11, 11). pick(p12, 12). pick(p13, 13). pick(p14, 14). pick(p15, 15). pick(p16, 16). pick(p17, 17). pick(p18, 18). pick(p19, 19). pick(p20, 20).
pick([_|_], list). pick(p7, again).

sel_probes :-
        sel_probes([k1, k3, k12, k20, k24, k30, k99, 7, 8, f(z), g(a, b), g(b, a), [], [a], 2.5, _]),
        pick_probes([p1, p7, p13, p20, p21, [x], [], 7, _]).

pick_probes([]).
pick_probes([P|Ps]) :-
        findall(V, pick(P, V), All),
        (   call_cleanup(pick(P, V1), Det = true),
            ( Det == true -> D = det ; D = nondet )
        ->  true
        ;   V1 = none, D = none
        ),
        writeq(All/V1/D), nl,
        pick_probes(Ps).

sel_probes([]).
sel_probes([P|Ps]) :-
        findall(V, sel(P, V), All),
        % Whether the first answer left a choicepoint, read before the
        % if-then-else's commit would run the clean-up.
        (   call_cleanup(sel(P, V1), Det = true),
            ( Det == true -> D = det ; D = nondet )
        ->  true
        ;   V1 = none, D = none
        ),
        writeq(All/V1/D), nl,
        sel_probes(Ps).

check :-
        findall(C-N, color(C, N), Colors), writeq(Colors), nl,
        ( color(blue, B) -> writeq(blue(B)) ; write(no_blue) ), nl,
        findall(W, anything(b, W), Ws), writeq(Ws), nl,
        findall(X-K, ( in([1, 7, 12], X), classify(X, K) ), Ks), writeq(Ks), nl,
        findall(E, either(E), Es), writeq(Es), nl,
        big(Big), flt(F), neg(Neg), writeq(Big/F/Neg), nl,
        counter(Ct), writeq(counter(Ct)), nl,
        holder(R), ( clause(target(T), true, R) -> writeq(ref_to(T)) ; write(ref_lost) ), nl,
        holder_gone(RG), ( clause(gone(_), _, RG) -> write(erased_ref_live) ; write(erased_ref_dead) ), nl,
        findall(M, mf(M), Ms), msort(Ms, SMs), writeq(SMs), nl,
        ( predicate_property(twice(_), meta_predicate(Spec)) -> writeq(Spec) ; write(no_meta) ), nl,
        twice(write(t)), nl,
        waits(V), write(suspended), nl, V = go,
        findall(L-A, ( odd(A), atom_length(A, L) ), Odd), writeq(Odd), nl,
        writeq(a ===> b ^^ c), nl,
        ( current_op(P, T2, =@=) -> writeq(op(P, T2)) ; write(no_op) ), nl,
        term_to_atom(Read, 'x ===> y'), writeq(Read), nl,
        current_prolog_flag(unknown, U), writeq(unknown(U)), nl,
        ( undefined_here -> true ; write(undefined_failed) ), nl,
        bb_get(key1, BB1), bb_get(7, BB2), writeq(BB1/BB2), nl,
        double(21, D), nth_double(2, [5, 6, 7], ND), writeq(D/ND), nl,
        ( predicate_property(double(_, _), imported_from(From)) -> writeq(From) ; write(no_import) ), nl,
        dom_put(AV, [1, 2]), dom_get(AV, Dom), writeq(Dom), nl,
        atom_codes(Odd0, [0'a, 0, 0'b]), atom_length(Odd0, OL), writeq(OL), nl,
        long_atoms(NL, WL), writeq(long_atoms(NL, WL)), nl,
        sel_probes.

main :-
        check,
        save_program('roundtrip.sav', check),
        write(saved), nl.
