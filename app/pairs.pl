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
% from 0; Masks is an array (app/arrays.pl) with one element per model
% variable, a list of Value-Mask pairs whose Mask has bit k set when
% witness k gives the variable that value.  A pair is witnessed when the masks of its two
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
contraintePaire(Matrix, Vars, PairIdx, Model) :-
        contraintePaire(Matrix, Vars, PairIdx, _, Model).

% contraintePaire(+Matrix, +Vars, -PairIdx, -Rows, +Model): also the
% pairs themselves, PI-[I=A, J=B] each, in the same order.
contraintePaire(Matrix, Vars, PairIdx, Rows, Model) :-
        contraintePaire(Matrix, Vars, PairIdx, Rows, Model, domains).

% contraintePaire(+Matrix, +Vars, -PairIdx, -Rows, +Model, ?Search): the
% covering constraint in the solver's masks mode when Search is a
% variable, which becomes its handle for the driver's search (see
% cover_rows/3); domains: the indices' domains follow the rows.
contraintePaire(Matrix, Vars, PairIdx, Rows, model(Vars, Aux, Most), Search) :-
        Vars = [_|_],
        no_masks(Vars, Empty),
        list_array(Empty, Masks),
        pairs_from(Vars, 1, model(Vars, Aux), ws(0, Masks), Rows, [], 0, Most),
        row_indices(Rows, PairIdx),
        cover_rows(Matrix, Rows, Search).

no_masks([], []).
no_masks([_|Vs], [[]|Ms]) :- no_masks(Vs, Ms).

% Rows: PI-[I=A, J=B] per pair [A, B] of Vi and Vj, in that order.
pairs_from([_], _, _, _, Rows, Rows, Most, Most) :- !.
pairs_from([Vi|Vs], I, Model, St0, Rows, Tail, Most0, Most) :-
        values_of(Vi, As),
        zeros(Vs, Counts0),
        pairs_of_values(As, Vi, Vs, I, Model, St0, St, Rows, Rows1, Counts0, Counts),
        largest(Counts, Most0, Most1),
        I1 is I + 1,
        pairs_from(Vs, I1, Model, St, Rows1, Tail, Most1, Most).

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
% witness search made on top of Vi = A.  The pairs and the new witnesses
% leave the double negation through p1/1 (the new witnesses, not the
% store: a copy of every mask at every value would cost the store's whole
% size each time); outside, they join the store again.
pairs_of_values([], _, _, _, _, St, St, Rows, Rows, Counts, Counts).
pairs_of_values([A|As], Vi, Vs, I, Model, St0, St, Rows, Tail, Counts0, Counts) :-
        retractall(p1(_)),
        (   \+ \+ ( Vi = A,
                    later_values(Vs, Cands),
                    mask_of(St0, I, A, MA),
                    J is I + 1,
                    confirmed_columns(Cands, Vs, J, A, MA, Model, St0, _, Pairs, Ws, []),
                    assert(p1(Ws-Pairs)) )
        ->  p1(Ws-Pairs), retractall(p1(_)),
            add_witnesses(Ws, St0, St1),
            note_value_pairs(I, A, Pairs),          % for the row bound (app/bounds.pl)
            J is I + 1,
            pair_rows(Pairs, I, J, Rows, Rows1),
            add_counts(Pairs, Counts0, Counts1)
        ;   St1 = St0, Rows1 = Rows, Counts1 = Counts0  % a dead value: in no valid pair
        ),
        pairs_of_values(As, Vi, Vs, I, Model, St1, St, Rows1, Tail, Counts1, Counts).

later_values([], []).
later_values([V|Vs], [Bs|Bss]) :- values_of(V, Bs), later_values(Vs, Bss).

add_counts([], [], []).
add_counts([Ps|Pss], [C0|Cs0], [C|Cs]) :-
        length(Ps, K), C is C0 + K,
        add_counts(Pss, Cs0, Cs).

% confirmed_columns(+Cands, +Vs, +J, +A, +MA, +Model, +St0, -St, -Pairs,
% -Ws, ?WsTail): with Vi = A posted, per later variable Vj (J on), the
% candidates [A, B] that a witness holds.  MA is the mask of Vi = A in
% the store St0; Ws lists the witnesses found, in order.
confirmed_columns([], [], _, _, _, _, St, St, [], Ws, Ws).
confirmed_columns([Bs|Bss], [Vj|Vs], J, A, MA, Model, St0, St, [Ps|Pss], Ws, WsTail) :-
        confirmed(Bs, Bss, Vj, J, A, MA, MA1, Model, St0, St1, Ps, Ws, Ws1),
        J1 is J + 1,
        confirmed_columns(Bss, Vs, J1, A, MA1, Model, St1, St, Pss, Ws1, WsTail).

% A candidate that no configuration holds is ruled out for the rest of
% the round (Vj = B leaves the domain, which every configuration with
% Vi = A allows): propagation then removes other candidates that depended
% on it, which need no search, and prunes the searches still to come.
% Later holds the candidates of the variables after Vj: a search prefers
% for each of them a candidate that no witness holds yet, so that one
% witness confirms as many of the round's pairs as it can.
confirmed([], _, _, _, _, MA, MA, _, St, St, [], Ws, Ws).
confirmed([B|Bs], Later, Vj, J, A, MA0, MA, Model, St0, St, Ps, Ws, WsTail) :-
        mask_of(St0, J, B, MB),
        (   MA0 /\ MB =\= 0 -> Ps = [[A, B]|Ps1], MA1 = MA0, St1 = St0, Ws1 = Ws
        ;   fd_set(Vj, S), fdset_member(B, S),
            preferences(J, Later, MA0, St0, Prefs),
            witness(Vj, B, Prefs, Model, W) ->
            add_witness(W, St0, St1, Bit),
            MA1 is MA0 \/ Bit,
            Ps = [[A, B]|Ps1], Ws = [W|Ws1]
        ;   fdset_singleton(SB, B), fdset_complement(SB, NotB),
            Vj in_set NotB,
            Ps = Ps1, MA1 = MA0, St1 = St0, Ws1 = Ws
        ),
        confirmed(Bs, Later, Vj, J, A, MA1, MA, Model, St1, St, Ps1, Ws1, WsTail).

% preferences(+J, +Later, +MA, +St, -Prefs): per model variable, the value
% a witness search tries first: none up to variable J, then, for each
% later variable K, its first candidate that no witness of the store
% holds together with Vi = A (MA), or none.
preferences(J, Later, MA, St, Prefs) :-
        nones(J, Prefs, Prefs1),
        K is J + 1,
        later_preferences(Later, K, MA, St, Prefs1).

nones(0, Ps, Ps) :- !.
nones(J, [none|Ps], Tail) :- J1 is J - 1, nones(J1, Ps, Tail).

later_preferences([], _, _, _, []).
later_preferences([Bs|Bss], K, MA, St, [P|Ps]) :-
        unwitnessed(Bs, K, MA, St, P),
        K1 is K + 1,
        later_preferences(Bss, K1, MA, St, Ps).

unwitnessed([], _, _, _, none).
unwitnessed([B|Bs], K, MA, St, P) :-
        mask_of(St, K, B, MB),
        (   MA /\ MB =:= 0 -> P = B ; unwitnessed(Bs, K, MA, St, P) ).

% witness(+Vj, +B, +Prefs, +Model, -W): W, the values of the model
% variables in the first valid configuration that holds what is posted
% and Vj = B, the model variables labeled in order, each with its
% preferred value first (Prefs) and then its other values ascending, the
% auxiliary variables after them leftmost; fails when there is none.
witness(Vj, B, Prefs, model(Vars, Aux), W) :-
        retractall(p1(_)),
        \+ \+ ( Vj = B,
                label_preferring(Vars, Prefs),
                label_leftmost(Aux), !,
                assert(p1(Vars)) ),
        p1(W), retractall(p1(_)).

label_preferring([], []).
label_preferring([X|Xs], [P|Ps]) :-
        (   integer(X) -> true
        ;   fd_set(X, S),
            (   P \== none, fdset_member(P, S) ->
                fdset_del_element(S, P, Others),
                fdset_to_list(Others, Vs),
                value_of(X, [P|Vs])
            ;   fdset_to_list(S, Vs),
                value_of(X, Vs)
            )
        ),
        label_preferring(Xs, Ps).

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
        array_arg(J, Masks, E),
        value_mask(E, B, M).

value_mask([], _, 0).
value_mask([V-M0|E], B, M) :-
        (   V =:= B -> M = M0 ; value_mask(E, B, M) ).

add_witnesses([], St, St).
add_witnesses([W|Ws], St0, St) :-
        add_witness(W, St0, St1, _),
        add_witnesses(Ws, St1, St).

% add_witness(+W, +St0, -St, -Bit): the store with witness W as its next
% one, whose bit is Bit.
add_witness(W, ws(K, Masks0), ws(K1, Masks), Bit) :-
        Bit is 1 << K,
        K1 is K + 1,
        array_list(Masks0, Es0),
        with_bit(W, Es0, Bit, Es),
        list_array(Es, Masks).

with_bit([], [], _, []).
with_bit([V|Vs], [E0|Es0], Bit, [E|Es]) :-
        set_bit(E0, V, Bit, E),
        with_bit(Vs, Es0, Bit, Es).

set_bit([], V, Bit, [V-Bit]).
set_bit([V0-M0|E0], V, Bit, E) :-
        (   V0 =:= V -> M is M0 \/ Bit, E = [V0-M|E0]
        ;   E = [V0-M0|E1], set_bit(E0, V, Bit, E1)
        ).

% pair_rows(+Pairs, +I, +J, -Rows, ?Tail): a fresh pair-index variable
% PI and PI-[I=A, J=B] per pair [A, B], later variable by later variable
% (J from I + 1).
pair_rows([], _, _, Rows, Rows).
pair_rows([Ps|Pss], I, J, Rows, Tail) :-
        column_rows(Ps, I, J, Rows, Rows1),
        J1 is J + 1,
        pair_rows(Pss, I, J1, Rows1, Tail).

column_rows([], _, _, Rows, Rows).
column_rows([[A, B]|Ps], I, J, [_-[I=A, J=B]|Rows], Tail) :-
        column_rows(Ps, I, J, Rows, Tail).

row_indices([], []).
row_indices([PI-_|Rows], [PI|PIs]) :- row_indices(Rows, PIs).

% cover_rows(+Matrix, +Rows): every pair index PI of Rows is a row of the
% matrix whose column I holds A and column J holds B.  One native
% constraint for all the pairs (element_rows/2 of the solver) keeps each
% PI to the rows whose two cells can hold its values, fails when no row
% is left, and binds both cells once PI is fixed; a cell's change reaches
% only the pairs that wanted another value there, so the work follows
% what changed, not the number of pairs.
%
% With Search unbound the constraint keeps each index's rows as a bit mask
% with its own undo log (element_rows/3 of the solver) and Search becomes
% its handle ([] when there is none): a first-fail search over the indices
% takes each row from some hundred thousand indices under a choicepoint,
% and as domains every such change was a new domain record on the heap and
% a trail entry that the search kept to its end (300 optional features:
% 265 MB of the run's 510).
cover_rows(_, [], Search) :- !,
        (   Search == domains -> true ; Search = [] ).
cover_rows(Matrix, Rows, Search) :-
        (   Search == domains -> element_rows(Matrix, Rows)
        ;   element_rows(Matrix, Rows, Search)
        ).

% pairwise(-PI, +(Ci, Cj), +(A, B)): PI is a row where column Ci holds A
% and column Cj holds B, as cover_rows/2 posts it for one pair.
pairwise(PI, (Ci, Cj), (A, B)) :-
        is_list(Ci), is_list(Cj),
        length(Ci, N1), length(Cj, N2),
        N1 == N2,
        PI in 1..N1, !,
        element_rows([Ci, Cj], [PI-[1=A, 2=B]]).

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
