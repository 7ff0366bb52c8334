% This system's side of the user-style programs (README.md): the library
% and the few predicates whose names differ between the two systems.
:- use_module(library(clpfd)).

dom(Vs, Min, Max) :- domain(Vs, Min, Max).
alldiff(Vs) :- all_different(Vs).
scalar(Cs, Xs, Rel, V) :- scalar_product(Cs, Xs, Rel, V).
elem(I, L, X) :- element(I, L, X).
sys_lab(Vs) :- labeling([leftmost], Vs).
sys_lab_ff(Vs) :- labeling([ff], Vs).
offset(Q, P, D) :- Q #= P + D.
counter_set(K, V) :- bb_put(K, V).
counter_get(K, V) :- bb_get(K, V).
% D = |X - Y| as a user of this system writes it.
absdiff(D, X, Y) :- D #= abs(X - Y).
