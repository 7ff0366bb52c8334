% A knapsack of ten item kinds, 0..3 of each, under two capacities
% (weight 60, volume 50), each a scalar product, the value V a third;
% V maximised by restarted branch and bound written in Prolog: a packing
% worth at least Lb, then one worth more than the last found, until there
% is none.  knapsack2(V, _): V = 127.
knapsack2(V, Xs) :- knap2_bb(0, none, V-Xs).

knap2_bb(Lb, Inc, Res) :-
        (   knap2_once(Lb, V, Xs) -> Lb1 is V + 1, knap2_bb(Lb1, V-Xs, Res)
        ;   Res = Inc
        ).

knap2_once(Lb, V, Xs) :-
        knap2_model(Lb, V, Xs),
        lab(Xs), !.

knap2_model(Lb, V, Xs) :-
        Xs = [_, _, _, _, _, _, _, _, _, _],
        dom(Xs, 0, 3),
        scalar([12, 7, 11, 8, 9, 6, 13, 5, 10, 4], Xs, #=<, 60),
        scalar([5, 9, 4, 8, 6, 10, 3, 7, 5, 9], Xs, #=<, 50),
        scalar([24, 13, 23, 15, 16, 10, 27, 8, 20, 9], Xs, #=, V),
        V #>= Lb.
