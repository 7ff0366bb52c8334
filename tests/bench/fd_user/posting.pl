% Posting alone, one constraint kind at a time: posting(Kind, N) posts N
% constraints of Kind, each over fresh X, Y and Z in 0..100 (and fresh
% variables the constraint names besides), in batches of 100 kept in a
% list, so that every one of a batch stays live, each batch undone by
% backtracking (no collection of the heap comes into the count, which
% would depend on where one falls).  The kind none makes the domains
% only: its run is the null file of the others, so that (work - null) / N
% is what a post costs.  Each kind is written in the clause body (compiled
% where the system compiles such goals) and, as Kind_call, built as a
% term and called (the meta-call).
%   ne_offset        X #\= Y + 3
%   reif_le          B #<=> (X + 3 #=< Y)
%   reif_sum         B #<=> (X + Y #= Z)
%   disj             X + 3 #=< Y #\/ Y + 5 #=< X
%   diff3            D #= Y - X
%   alldiff_offsets  U #= X + 1, V #= Y + 2, W #= Z + 3, alldiff([U, V, W])
posting(Kind, N) :-
        Batches is N // 100,
        (   rep(Batches),
            post_loop(100, Kind, [], Ps),
            length(Ps, 100),
            fail
        ;   true
        ).

post_loop(0, _, Ps, Ps) :- !.
post_loop(N, Kind, Ps0, Ps) :-
        dom([X, Y, Z], 0, 100),
        post_one(Kind, X, Y, Z, P),
        N1 is N - 1,
        post_loop(N1, Kind, [P|Ps0], Ps).

post_one(none, X, Y, Z, p(X, Y, Z)).
post_one(ne_offset, X, Y, Z, p(X, Y, Z)) :-
        X #\= Y + 3.
post_one(ne_offset_call, X, Y, Z, p(X, Y, Z)) :-
        G = (X #\= Y + 3), call(G).
post_one(reif_le, X, Y, Z, p(X, Y, Z, B)) :-
        B #<=> (X + 3 #=< Y).
post_one(reif_le_call, X, Y, Z, p(X, Y, Z, B)) :-
        G = (B #<=> (X + 3 #=< Y)), call(G).
post_one(reif_sum, X, Y, Z, p(X, Y, Z, B)) :-
        B #<=> (X + Y #= Z).
post_one(reif_sum_call, X, Y, Z, p(X, Y, Z, B)) :-
        G = (B #<=> (X + Y #= Z)), call(G).
post_one(disj, X, Y, Z, p(X, Y, Z)) :-
        X + 3 #=< Y #\/ Y + 5 #=< X.
post_one(disj_call, X, Y, Z, p(X, Y, Z)) :-
        G = (X + 3 #=< Y #\/ Y + 5 #=< X), call(G).
post_one(diff3, X, Y, Z, p(X, Y, Z, D)) :-
        D #= Y - X.
post_one(diff3_call, X, Y, Z, p(X, Y, Z, D)) :-
        G = (D #= Y - X), call(G).
post_one(alldiff_offsets, X, Y, Z, p(X, Y, Z, U, V, W)) :-
        U #= X + 1, V #= Y + 2, W #= Z + 3,
        alldiff([U, V, W]).
post_one(alldiff_offsets_call, X, Y, Z, p(X, Y, Z, U, V, W)) :-
        G = (U #= X + 1, V #= Y + 2, W #= Z + 3, alldiff([U, V, W])), call(G).
