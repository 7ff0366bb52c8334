% Placing six rectangles in a 7 x 5 box that they fill exactly, no two
% overlapping: for each two, X1 + W1 #=< X2 #\/ X2 + W2 #=< X1 #\/
% Y1 + H1 #=< Y2 #\/ Y2 + H2 #=< Y1 (a disjunction of reified
% comparisons); all placements, the corners labeled leftmost.
% placement(C): C = 96.
placement(C) :-
        findall(x, (place_model(Vs), lab(Vs)), L),
        length(L, C).

place_rects([4-2, 3-3, 3-2, 2-2, 4-1, 2-2]).

place_model(Vs) :-
        place_rects(Rs),
        place_vars(Rs, Ps, Vs),
        place_pairs(Ps).

% place_vars(+Sizes, -Rects, -Vars): r(X, Y, W, H) per rectangle, X and Y
% within the box.
place_vars([], [], []).
place_vars([W-H|Rs], [r(X, Y, W, H)|Ps], [X, Y|Vs]) :-
        XM is 7 - W,
        YM is 5 - H,
        dom([X], 0, XM),
        dom([Y], 0, YM),
        place_vars(Rs, Ps, Vs).

place_pairs([]).
place_pairs([P|Ps]) :- place_apart(Ps, P), place_pairs(Ps).

place_apart([], _).
place_apart([r(X2, Y2, W2, H2)|Ps], r(X1, Y1, W1, H1)) :-
        X1 + W1 #=< X2 #\/ X2 + W2 #=< X1 #\/ Y1 + H1 #=< Y2 #\/ Y2 + H2 #=< Y1,
        place_apart(Ps, r(X1, Y1, W1, H1)).
