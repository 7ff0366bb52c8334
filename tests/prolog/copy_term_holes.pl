% copy_term/2 keeps the heap up to the last block of the copy that holds a
% variable; a ground block below it stays behind unused.  Its references
% to copied children must not name words past the new top: the next terms
% reuse them, and the collector's checker, which reads every word below
% the top, then met a structure pointer to a variable cell one word before
% a structure.  The loop is the reported program: copies of a goal whose
% ground arithmetic sits between two blocks with variables, each run under
% catch/3 (its error raised and caught), on a heap padded by one more word
% each round.  Its gc_check entry collects at every chance and checks after.

rec(0, _) :- !.
rec(N, G) :- copy_term(G, G1), catch(G1, _, true), !, N1 is N - 1, rec(N1, G).
rec(N, G) :- N1 is N - 1, rec(N1, G).

ran(G) :- catch((call(G) -> R = yes ; R = no), _, true), R == yes.

copies :- rec(50, (X is ((9007199254740992.0 mod (-268435457)) // (0 - 2147483647)), _ = f(X, X))).

pads(0, _) :- !.
pads(N, G) :- \+ \+ (length(Pad, N), G, Pad = Pad), N1 is N - 1, pads(N1, G).

test(copies_of_a_goal_with_ground_arithmetic_on_padded_heaps) :- pads(40, ran(copies)).
