% Reduced ordered binary decision diagrams.  A diagram is 0, 1 or a node
% term built by the engine; equal functions are the identical term, so
% equivalence is ==/2.  Variables are small non-negative integers, smaller
% ones nearer the root.  The engine takes the single steps ($bdd_...):
% the terminal cases, the normalisation of the operands and the lookups in
% its caches; the recursion over the cofactors is here.
%
% bdd_var(+Var, -B): B is the function that is true exactly when Var is.
% bdd_ite(+F, +G, +H, -R): R is if F then G else H, (F and G) or (not F and H).
% bdd_subst(+Subst, +B, -R): R is B with every Var of a Var-Value pair of
%   Subst replaced by the diagram Value (0, 1 or any function), all at once.

:- module(bdd, [bdd_var/2, bdd_ite/4, bdd_subst/3]).

bdd_var(Var, B) :-
        must_be(Var, integer(>=(0)), bdd_var(Var, B), 1),
        prolog:'$bdd_build'(Var, 1, 0, B0),
        B = B0.

bdd_ite(F, G, H, R) :-
        prolog:'$bdd_univ_case'(F, G, H, Code, R0, Y, T),
        ite_(Code, R0, Y, T, R1),
        R = R1.

% A miss names, by its code, which of the normalised F, G and H carry the
% smallest top variable: those are split on it, the others stay.
ite_(1, R, _, _, R) :- !.
ite_(Code, F, G, H, R) :-
        split(Code, SF, SG, SH),
        cofactors(SF, F, V, F1, F0),
        cofactors(SG, G, V, G1, G0),
        cofactors(SH, H, V, H1, H0),
        bdd_ite(F1, G1, H1, R1),
        bdd_ite(F0, G0, H0, R0),
        prolog:'$bdd_build'(V, R1, R0, R),
        prolog:'$bdd_store'(F, G, H, R).

split(11, y, n, n).
split(12, n, y, n).
split(13, n, n, y).
split(14, y, y, n).
split(15, y, n, y).
split(16, n, y, y).
split(17, y, y, y).

cofactors(n, X, _, X, X).
cofactors(y, X, V, X1, X0) :- prolog:'$bdd_parts'(X, V, X1, X0).

bdd_subst(Subst, B, R) :-
        must_be(Subst, proper_list, bdd_subst(Subst, B, R), 1),
        keysort(Subst, Sorted),
        prolog:'$bdd_subst_reset',
        subst_(Sorted, B, R0),
        prolog:'$bdd_subst_reset',
        R = R0.

subst_(Subst, B, R) :-
        prolog:'$bdd_subst_case'(Subst, B, Code, Subst1, R0, V, T, E),
        subst_code(Code, Subst1, R0, V, T, E, R).

% Codes: 0 done, 10 split the node on V, 20 the same when its branches
% are complements of each other (one recursion then serves both); one
% more: the result is to be complemented.
subst_code(0, _, R, _, _, _, R) :- !.
subst_code(1, _, R0, _, _, _, R) :- !,
        prolog:'$bdd_negate'(R0, R).
subst_code(Code, Subst, N, V, T, E, R) :-
        Sign is Code mod 10,
        subst_(Subst, T, RT),
        (   Code >= 20 ->
            prolog:'$bdd_negate'(RT, RE)
        ;   subst_(Subst, E, RE)
        ),
        bdd_ite(V, RT, RE, RN),
        prolog:'$bdd_subst_store'(N, RN),
        (   Sign =:= 0 -> R = RN
        ;   prolog:'$bdd_negate'(RN, R)
        ).
