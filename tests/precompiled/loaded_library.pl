% What loading library(clpfd) leaves behind, written out so that two loads
% can be compared: the operators, the predicates of the modules it loads
% with their properties, the module files, the foreign resources, the
% user predicates it adds, and a few constraints solved (an indexical
% defined here goes through the library's term expansion).  A clause of
% the program's own for the library's multifile hook, given before the
% load, must stay beside the library's.
:- multifile user:term_expansion/2.
user:term_expansion(own_expansion_probe, own_expanded(kept)).
:- use_module(library(clpfd)).

own_expansion_probe.

le_ix(X, Y) +: X in inf..max(Y), Y in min(X)..sup.

main :-
        (   current_op(P, T, precompiled_probe) -> writeq(probe(P, T)) ; write(no_probe) ), nl,
        findall(op(P1, T1, N1), ( current_op(P1, T1, N1), N1 \== precompiled_probe ), Ops0),
        msort(Ops0, Ops), out(Ops),
        findall(M:PI-Ps, ( lib(M), current_predicate(M:PI), PI = N/A, functor(H, N, A),
                           findall(Q, predicate_property(M:H, Q), Ps0), msort(Ps0, Ps) ), Preds0),
        msort(Preds0, Preds), out(Preds),
        findall(M-F, ( lib(M), prolog:'$curmod'(M, F, _) ), Files), out(Files),
        findall(R-M, prolog:'$foreign_resource_loaded'(R, M, _), Rs0), msort(Rs0, Rs), out(Rs),
        findall(PI, current_predicate(user:PI), Us0), msort(Us0, Us), out(Us),
        X in 1..10, Y in 0..5, le_ix(X, Y), fd_dom(X, DX), writeq(DX), nl,
        length(Qs, 6), domain(Qs, 1, 6), all_different(Qs), sum(Qs, #=, S), labeling([down], Qs),
        writeq(Qs-S), nl,
        Z #= A * B, ins_ok([A, B]), A in 2..4, B in 3..5, Z #> 14, findall(A-B, labeling([], [A, B]), Ls),
        writeq(Ls), nl,
        findall(E, catch(own_expanded(E), _, fail), Es), writeq(own_expansion(Es)), nl.

ins_ok([]).
ins_ok([V|Vs]) :- V in 0..9, ins_ok(Vs).

lib(clpfd). lib(avl). lib(timeout).

out([]).
out([X|Xs]) :- writeq(X), nl, out(Xs).
