% The module that the increment round trip saves in full (save_modules/2).
:- module(shapes, [area/2, shape/1]).

:- dynamic shape/1.
shape(square).
shape(circle).
shape(N) :- german(N).

area(square(S), A) :- A is S * S.
area(circle(R), A) :- A is R * R * 3.
area(strip(W, L), A) :- helper(W, L, A).

helper(W, L, A) :- A is W * L.

german(N) :- atom_codes(N, [0'w, 252, 0'r, 0'f, 0'e, 0'l]).
