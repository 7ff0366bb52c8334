% The meaning of the solver's comparisons and connectives on integers, to
% check its answers against: holds(F) for a formula whose variables are
% bound, truth(F, T) its truth value as 0 or 1.

truth(F, T) :- ( holds(F) -> T = 1 ; T = 0 ).

holds(L #= R) :- L =:= R.
holds(L #\= R) :- L =\= R.
holds(L #< R) :- L < R.
holds(L #=< R) :- L =< R.
holds(L #> R) :- L > R.
holds(L #>= R) :- L >= R.
holds(#\ P) :- \+ holds(P).
holds(P #\/ Q) :- ( holds(P) -> true ; holds(Q) ).
holds(P #/\ Q) :- holds(P), holds(Q).
holds(P #=> Q) :- truth(P, A), truth(Q, B), A =< B.
holds(P #<=> Q) :- truth(P, T), truth(Q, T).
holds(P #\ Q) :- truth(P, A), truth(Q, B), A =\= B.
