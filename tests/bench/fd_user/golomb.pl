% Golomb ruler: N marks 0 = M1 < M2 < ... < MN whose differences
% Mj - Mi (i < j) are all distinct, the last mark as small as can be.
% Each difference is a variable of its own, D #= Mj - Mi, all_different
% over them; the first difference below the last breaks the mirror
% symmetry.  Restarted branch and bound written in Prolog, the same in
% both systems: a ruler no longer than UB, then one shorter than the last
% found, until there is none.  golomb(7, L, _): L = 25.
golomb(N, Len, Ms) :-
        UB is N * N,
        golomb_bb(N, UB, none, Len-Ms).

golomb_bb(N, UB, Inc, Res) :-
        (   golomb_once(N, UB, Len, Ms) -> UB1 is Len - 1, golomb_bb(N, UB1, Len-Ms, Res)
        ;   Res = Inc
        ).

golomb_once(N, UB, Len, Ms) :-
        golomb_model(N, UB, Len, Ms),
        lab(Ms), !.

golomb_model(N, UB, Len, Ms) :-
        length(Ms, N),
        Ms = [0|_],
        dom(Ms, 0, UB),
        last_of(Ms, Len),
        increasing(Ms),
        differences(Ms, Ds),
        alldiff(Ds),
        Ds = [D1|_],
        last_of(Ds, DL),
        D1 #< DL.

increasing([_]).
increasing([X, Y|Ms]) :- X #< Y, increasing([Y|Ms]).

differences([], []).
differences([M|Ms], Ds) :-
        differences_from(Ms, M, Ds, Ds1),
        differences(Ms, Ds1).

differences_from([], _, Ds, Ds).
differences_from([Mj|Ms], Mi, [D|Ds], Ds1) :-
        D #= Mj - Mi,
        differences_from(Ms, Mi, Ds, Ds1).
