% An uncaught ball holding an integer of 30103 digits: the report shows
% its first and last ten digits and its count of digits, not its text.
main :-
        write('before the error'), nl,
        pow(100000, 2, X),
        throw(ball(X)).

pow(0, _, 1) :- !.
pow(E, B, P) :- H is E >> 1, pow(H, B, Q), ( E /\ 1 =:= 0 -> P is Q * Q ; P is Q * Q * B ).
