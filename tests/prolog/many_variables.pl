% Clauses with hundreds of variables, as the load-time expansion of
% constraints writes them: the compiler's tables over a clause's variables
% grow many times over while such a clause is compiled, and every variable
% must keep its own register or environment slot throughout.

% chain_body(I, N, Prev, Vs, Body, Step): Body computes Vi is Prev + 1 for
% I..N, each followed by Step (a call, so each Vi lives in the
% environment, or true, so all are temporaries of one stretch).
chain_body(I, N, _, [], true, _) :- I > N, !.
chain_body(I, N, Prev, [V|Vs], (V is Prev + 1, S, Rest), S) :-
        I1 is I + 1,
        chain_body(I1, N, V, Vs, Rest, S).

rev([], L, L).
rev([X|Xs], A, L) :- rev(Xs, [X|A], L).

upto(N, N, [N]) :- !.
upto(I, N, [I|L]) :- I1 is I + 1, upto(I1, N, L).

id(_).

% Every variable permanent, the list built from them at the end.
term_expansion(chain(Name, N, Step), (H :- B, L = Vs)) :-
        chain_body(1, N, 0, Vs, B, Step),
        H =.. [Name, L].
% The same, the list built in reverse order of the variables.
term_expansion(chain_reversed(Name, N), (H :- B, L = R)) :-
        chain_body(1, N, 0, Vs, B, id(_)),
        rev(Vs, [], R),
        H =.. [Name, L].
% The variables shared with a disjunction: the block is called with each.
term_expansion(chain_shared(Name, N), (H :- B, (fail ; L = Vs))) :-
        chain_body(1, N, 0, Vs, B, id(_)),
        H =.. [Name, L].

chain(perm400, 400, id(_)).
chain(temps300, 300, true).
chain_reversed(reversed400, 400).
chain_shared(shared200, 200).

test(environment_of_400_variables) :- perm400(L), upto(1, 400, L).
test(temporaries_past_the_registers) :- temps300(L), upto(1, 300, L).
test(variables_read_in_reverse) :- reversed400(L), upto(1, 400, R), rev(R, [], L).
test(variables_shared_with_a_block) :- shared200(L), upto(1, 200, L).
