% GNU Prolog's side of the user-style programs (README.md): the few
% predicates whose names differ between the two systems.  A scalar
% product is written as the sum it stands for, as a user of that system
% writes it.

dom(Vs, Min, Max) :- fd_domain(Vs, Min, Max).
alldiff(Vs) :- fd_all_different(Vs).
scalar(Cs, Xs, Rel, V) :- scalar_sum(Cs, Xs, E), scalar_post(Rel, E, V).
elem(I, L, X) :- fd_element(I, L, X).
sys_lab(Vs) :- fd_labeling(Vs).
sys_lab_ff(Vs) :- fd_labeling(Vs, [variable_method(ff)]).
offset(Q, P, D) :- Q #=# P + D.
counter_set(K, V) :- g_assign(K, V).
counter_get(K, V) :- g_read(K, V).

scalar_sum([C], [X], C*X) :- !.
scalar_sum([C|Cs], [X|Xs], C*X + E) :- scalar_sum(Cs, Xs, E).
scalar_post(#=, E, V) :- E #= V.
scalar_post(#\=, E, V) :- E #\= V.
scalar_post(#<, E, V) :- E #< V.
scalar_post(#=<, E, V) :- E #=< V.
scalar_post(#>, E, V) :- E #> V.
scalar_post(#>=, E, V) :- E #>= V.
% |X - Y| = D kept domain consistent, as the other system keeps it.
absdiff(D, X, Y) :- D #=# dist(X, Y).
