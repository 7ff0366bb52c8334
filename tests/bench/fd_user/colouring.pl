% Colouring a graph of 16 nodes and 44 edges with 3 colours, as few
% edges as can be with both ends one colour: B #<=> (X #= Y) for each
% edge, the cost the sum of the Bs, minimised by restarted branch and
% bound written in Prolog; node 1 takes colour 1.  colouring(C): C = 2.
colouring(Cost) :-
        col_edges(Es),
        length(Es, UB),
        col_bb(Es, UB, none, Cost).

col_edges([1-5, 1-6, 1-11, 1-16, 2-3, 2-4, 2-5, 2-8, 2-10, 2-11, 2-12, 3-5, 3-9,
           3-13, 3-15, 3-16, 4-6, 4-7, 4-10, 4-14, 4-15, 5-10, 5-12, 5-16, 6-9,
           6-12, 6-13, 6-14, 7-8, 7-12, 7-15, 7-16, 8-10, 8-11, 8-14, 8-15, 9-12,
           9-16, 10-11, 10-14, 10-15, 10-16, 11-16, 13-16]).

col_bb(Es, UB, Inc, Res) :-
        (   col_once(Es, UB, Cost) -> UB1 is Cost - 1, col_bb(Es, UB1, Cost, Res)
        ;   Res = Inc
        ).

col_once(Es, UB, Cost) :-
        col_model(Es, UB, Ns, Cost),
        lab(Ns), !.

col_model(Es, UB, Ns, Cost) :-
        length(Ns, 16),
        dom(Ns, 1, 3),
        Ns = [1|_],
        col_conflicts(Es, Ns, Bs),
        col_sum(Bs, S),
        Cost #= S,
        Cost #=< UB.

col_conflicts([], _, []).
col_conflicts([I-J|Es], Ns, [B|Bs]) :-
        col_node(I, Ns, X),
        col_node(J, Ns, Y),
        B #<=> (X #= Y),
        col_conflicts(Es, Ns, Bs).

col_node(1, [X|_], X) :- !.
col_node(I, [_|Ns], X) :- I1 is I - 1, col_node(I1, Ns, X).

col_sum([B], B) :- !.
col_sum([B|Bs], B + S) :- col_sum(Bs, S).
