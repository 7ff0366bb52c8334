% Valid pairs and the covering constraints.
%
% The matrix is a list of columns, one per model variable, each a list of
% R cells (one per row, that is per configuration).  Every valid pair
% [a, b] of two model variables Vi, Vj (i < j) gets a pair-index variable
% PI, the row that holds it, tied to columns i and j by the solver's
% native element constraints; every row is held to the model by a
% ctrLigne constraint.
%
% A pair is valid when some valid configuration holds it: propagation of
% Vi = a first rules out values cheaply, then a search for a witness
% confirms what propagation admits.  Every witness found is kept (the
% witness store below), so most pairs need no search of their own.  A
% value that propagation rejects outright is in no valid pair and is
% skipped.
%
% The witness store ws(K, Masks) numbers the K witnesses found so far
% from 0; Masks holds one argument per model variable, a list of
% Value-Mask pairs whose Mask has bit k set when witness k gives the
% variable that value.  A pair is witnessed when the masks of its two
% values share a bit: one integer AND, whatever the number of witnesses
% and variables, and a new witness costs one pass over the variables.
%
% p1/1 carries a result out of a double negation (\+ \+), which undoes
% every binding and domain change; it holds no clause between calls.
%
% What is confirmed for each value goes to note_value_pairs/3 of
% app/bounds.pl, which bounds the number of rows from it.
%
% Callers: the driver (app/driver.pl); the hook clause of
% app/feature_model.pl runs ctrLigne_solver/5.

:- use_module(library(clpfd)).

:- op(700, xfx, [in, in_set]).
:- op(550, xfx, ..).
:- use_module(library(lists)).

:- dynamic p1/1.

% ---- Enumeration ----

% contraintePaire(+Matrix, +Vars, -PairIdx, +Model): the pair-index
% variables of every valid pair, in the order: variable i, value of Vi,
% later variable j, value of Vj.  Model is model(Vars, Aux, Most): a
% witness search labels Vars and Aux; Most becomes the largest number of
% valid pairs of two variables.
contraintePaire(Matrix, Vars, PairIdx, model(Vars, Aux, Most)) :-
        Vars = [_|_],
        length(Vars, N),
        functor(Masks, m, N),
        no_masks(N, Masks),
        pairs_from(Matrix, Vars, 1, model(Vars, Aux), ws(0, Masks), PairIdx, [], 0, Most).

no_masks(0, _) :- !.
no_masks(J, Masks) :- arg(J, Masks, []), J1 is J - 1, no_masks(J1, Masks).

pairs_from([_], [_], _, _, _, Ps, Ps, Most, Most) :- !.
pairs_from([Ci|Cs], [Vi|Vs], I, Model, St0, Ps, Tail, Most0, Most) :-
        values_of(Vi, As),
        zeros(Vs, Counts0),
        pairs_of_values(As, Ci, Cs, Vi, Vs, I, Model, St0, St, Ps, Ps1, Counts0, Counts),
        largest(Counts, Most0, Most1),
        I1 is I + 1,
        pairs_from(Cs, Vs, I1, Model, St, Ps1, Tail, Most1, Most).

% values_of(+V, -Values): the values of V's current domain, ascending.
values_of(V, Values) :-
        fd_dom(V, R), range_to_fdset(R, S), fdset_to_list(S, Values).

largest([], M, M).
largest([X|Xs], M0, M) :- M1 is max(X, M0), largest(Xs, M1, M).

zeros([], []).
zeros([_|Xs], [0|Zs]) :- zeros(Xs, Zs).

% Counts: the number of pairs so far with each later variable.  The
% values that propagation leaves to the later variables once Vi = A is
% posted are the candidates; each is confirmed by the store or by a
% witness search made on top of Vi = A.  The pairs and the store with the
% new witnesses leave the double negation through p1/1.
pairs_of_values([], _, _, _, _, _, _, St, St, Ps, Ps, Counts, Counts).
pairs_of_values([A|As], Ci, Cs, Vi, Vs, I, Model, St0, St, Ps, Tail, Counts0, Counts) :-
        retractall(p1(_)),
        (   \+ \+ ( Vi = A,
                    later_values(Vs, Cands),
                    mask_of(St0, I, A, MA),
                    J is I + 1,
                    confirmed_columns(Cands, Vs, J, A, MA, Model, St0, St1, Pairs),
                    assert(p1(St1-Pairs)) )
        ->  p1(St1-Pairs), retractall(p1(_)),
            note_value_pairs(I, A, Pairs),          % for the row bound (app/bounds.pl)
            post_pairs(Cs, Pairs, Ci, Ps, Ps1),
            add_counts(Pairs, Counts0, Counts1)
        ;   St1 = St0, Ps1 = Ps, Counts1 = Counts0      % a dead value: in no valid pair
        ),
        pairs_of_values(As, Ci, Cs, Vi, Vs, I, Model, St1, St, Ps1, Tail, Counts1, Counts).

later_values([], []).
later_values([V|Vs], [Bs|Bss]) :- values_of(V, Bs), later_values(Vs, Bss).

add_counts([], [], []).
add_counts([Ps|Pss], [C0|Cs0], [C|Cs]) :-
        length(Ps, K), C is C0 + K,
        add_counts(Pss, Cs0, Cs).

% confirmed_columns(+Cands, +Vs, +J, +A, +MA, +Model, +St0, -St, -Pairs):
% with Vi = A posted, per later variable Vj (J on), the candidates [A, B]
% that a witness holds.  MA is the mask of Vi = A in the store St0.
confirmed_columns([], [], _, _, _, _, St, St, []).
confirmed_columns([Bs|Bss], [Vj|Vs], J, A, MA, Model, St0, St, [Ps|Pss]) :-
        confirmed(Bs, Vj, J, A, MA, MA1, Model, St0, St1, Ps),
        J1 is J + 1,
        confirmed_columns(Bss, Vs, J1, A, MA1, Model, St1, St, Pss).

% A candidate that no configuration holds is ruled out for the rest of
% the round (Vj = B leaves the domain, which every configuration with
% Vi = A allows): propagation then removes other candidates that depended
% on it, which need no search, and prunes the searches still to come.
confirmed([], _, _, _, MA, MA, _, St, St, []).
confirmed([B|Bs], Vj, J, A, MA0, MA, Model, St0, St, Ps) :-
        mask_of(St0, J, B, MB),
        (   MA0 /\ MB =\= 0 -> Ps = [[A, B]|Ps1], MA1 = MA0, St1 = St0
        ;   fd_set(Vj, S), fdset_member(B, S),
            witness(Vj, B, Model, W) ->
            add_witness(W, St0, St1, Bit),
            MA1 is MA0 \/ Bit,
            Ps = [[A, B]|Ps1]
        ;   fdset_singleton(SB, B), fdset_complement(SB, NotB),
            Vj in_set NotB,
            Ps = Ps1, MA1 = MA0, St1 = St0
        ),
        confirmed(Bs, Vj, J, A, MA1, MA, Model, St1, St, Ps1).

% witness(+Vj, +B, +Model, -W): W, the values of the model variables in
% the first valid configuration (leftmost labeling) that holds what is
% posted and Vj = B; fails when there is none.
witness(Vj, B, model(Vars, Aux), W) :-
        retractall(p1(_)),
        \+ \+ ( Vj = B,
                append(Vars, Aux, All),
                label_leftmost(All), !,
                assert(p1(Vars)) ),
        p1(W), retractall(p1(_)).

% label_leftmost(+Vars): the first assignment, leftmost variable first,
% smallest value first.
label_leftmost([]).
label_leftmost([X|Xs]) :-
        (   integer(X) -> true
        ;   fd_set(X, S), fdset_to_list(S, Vs), value_of(X, Vs)
        ),
        label_leftmost(Xs).

value_of(X, [X|_]).
value_of(X, [_|Xs]) :- value_of(X, Xs).

% mask_of(+St, +J, +B, -M): the witnesses that give variable J the value B.
mask_of(ws(_, Masks), J, B, M) :-
        arg(J, Masks, E),
        value_mask(E, B, M).

value_mask([], _, 0).
value_mask([V-M0|E], B, M) :-
        (   V =:= B -> M = M0 ; value_mask(E, B, M) ).

% add_witness(+W, +St0, -St, -Bit): the store with witness W as its next
% one, whose bit is Bit.
add_witness(W, ws(K, Masks0), ws(K1, Masks), Bit) :-
        Bit is 1 << K,
        K1 is K + 1,
        Masks0 =.. [m|Es0],
        with_bit(W, Es0, Bit, Es),
        Masks =.. [m|Es].

with_bit([], [], _, []).
with_bit([V|Vs], [E0|Es0], Bit, [E|Es]) :-
        set_bit(E0, V, Bit, E),
        with_bit(Vs, Es0, Bit, Es).

set_bit([], V, Bit, [V-Bit]).
set_bit([V0-M0|E0], V, Bit, E) :-
        (   V0 =:= V -> M is M0 \/ Bit, E = [V0-M|E0]
        ;   E = [V0-M0|E1], set_bit(E0, V, Bit, E1)
        ).

% post_pairs(+Cs, +Pairs, +Ci, -Ps, ?Tail): a pair-index variable and its
% constraints per pair, column by column.
post_pairs([], [], _, Ps, Ps).
post_pairs([Cj|Cs], [Pairs|Pss], Ci, Ps, Tail) :-
        post_column_pairs(Pairs, Ci, Cj, Ps, Ps1),
        post_pairs(Cs, Pss, Ci, Ps1, Tail).

post_column_pairs([], _, _, Ps, Ps).
post_column_pairs([[A, B]|Pairs], Ci, Cj, [PI|Ps], Tail) :-
        pairwise(PI, (Ci, Cj), (A, B)),
        post_column_pairs(Pairs, Ci, Cj, Ps, Tail).

% pairwise(-PI, +(Ci, Cj), +(A, B)): PI is a row where column Ci holds A
% and column Cj holds B.  Two element constraints keep PI to the rows
% whose cell of Ci can hold A and whose cell of Cj can hold B (the rows
% both admit, at their common fixpoint), fail when no row is left, and
% bind both cells once PI is fixed.  They run natively and wake only for
% a cell of a row that PI still has, which a constraint scanning every
% row of both columns on every change of any cell cannot match.
pairwise(PI, (Ci, Cj), (A, B)) :-
        is_list(Ci), is_list(Cj),
        length(Ci, N1), length(Cj, N2),
        N1 == N2,
        PI in 1..N1, !,
        element(PI, Ci, A),
        element(PI, Cj, B).

% ---- Rows ----

% contrainteFD(+Matrix, +Vars, +Aux): a ctrLigne constraint per row, the
% last row first.
contrainteFD(Matrix, Vars, Aux) :-
        Matrix = [C|_],
        length(C, R),
        rows_down(R, Matrix, Vars, Aux).

rows_down(0, _, _, _) :- !.
rows_down(I, Matrix, Vars, Aux) :-
        row(I, Matrix, Row),
        ctrLigne(Row, Aux, Vars),
        I1 is I - 1,
        rows_down(I1, Matrix, Vars, Aux).

% row(+I, +Matrix, -Row): cell I of every column.
row(_, [], []).
row(I, [C|Cs], [X|Xs]) :- nth1(I, C, X), row(I, Cs, Xs).

ctrLigne(Row, X, Vars) :-
        dom_susps(Row, Susp),
        fd_global(user:ctrLigne(Row, X, Vars), state(Row), Susp).

dom_susps([], []).
dom_susps([X|Xs], [dom(X)|S]) :- dom_susps(Xs, S).

% ctrLigne_solver(Row, Row2, Aux, Vars, Acts): every cell of Row keeps
% only what the model allows once the row's domains are the model
% variables' domains, and some valid configuration (with values of the
% auxiliary variables Aux) must still complete the row: propagation alone
% admits rows that no configuration completes, and a search that fills
% such a row would only find out much later.  The model variables are
% narrowed to the cells' domains (rather than unified with the cells,
% which would wake every constraint on the cells) under a double
% negation; the domains come back through p1/1.
ctrLigne_solver(Row, Row, Aux, Vars, Acts) :-
        retractall(p1(_)),
        (   \+ \+ ( narrow_to(Row, Vars),
                    assert(p1(Vars)),
                    append(Vars, Aux, All),
                    label_leftmost(All), ! )
        ->  p1(Copy), retractall(p1(_)),
            row_actions(Row, Copy, Acts0, K),
            (   K =:= 0 -> Acts = [exit|Acts0] ; Acts = Acts0 )
        ;   retractall(p1(_)),
            Acts = [fail]
        ).

% A cell that allows all of its variable's domain narrows nothing: it
% costs no propagation.
narrow_to([], []).
narrow_to([X|Xs], [V|Vs]) :-
        fd_set(X, S), fd_set(V, SV),
        (   S == SV -> true ; fdset_subset(SV, S) -> true ; V in_set S ),
        narrow_to(Xs, Vs).

% Only the cells that the check narrows get an action (an unchanged
% cell's would wake nothing but cost its application).
row_actions([], [], [], 0).
row_actions([X|Xs], [Y|Ys], Acts, K) :-
        fd_set(Y, S), fd_set(X, SX),
        (   S == SX -> Acts = Acts1 ; Acts = [X in_set S|Acts1] ),
        row_actions(Xs, Ys, Acts1, K0),
        (   number(Y) -> K = K0 ; K is K0 + 1 ).
