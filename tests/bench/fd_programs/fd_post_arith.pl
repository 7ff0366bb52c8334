% The cost of posting arithmetic constraints, no search: 20 times the
% 3 * 28 #\= of 8-queens on fresh variables, a chain of 9 X + 1 #=< Y
% and 5 #= of three terms; 1,960 constraints an iteration.  The posted
% constraints must leave the known domains (queen 1 fixed to 1 prunes
% its row and diagonals from the others, the chain fixes every link, the
% sums' bounds), or the iteration throws.
:- use_module(library(clpfd)).
:- include('../shared/fd_models.pl').

bench :-
        rounds(20),
        fail.
bench.

rounds(0) :- !.
rounds(N) :-
        (   post_round, fail ; true ),
        N1 is N - 1,
        rounds(N1).

post_round :-
        queens(8, [Q1, Q2, Q3|_]),
        Q1 = 1,
        fd_dom(Q2, D2), fd_dom(Q3, D3),
        (   D2 == 3..8, D3 == {2}\/(4..8) -> true
        ;   throw(wrong_answer(fd_post_arith, queens(D2, D3)))
        ),
        length(Xs, 10),
        domain(Xs, 0, 9),
        chain(Xs),
        (   Xs == [0,1,2,3,4,5,6,7,8,9] -> true
        ;   throw(wrong_answer(fd_post_arith, chain(Xs)))
        ),
        sums(5, Ss),
        (   Ss == [0..7, 1..8, 2..9, 3..10, 4..11] -> true
        ;   throw(wrong_answer(fd_post_arith, sums(Ss)))
        ).

chain([_]).
chain([X, Y|Xs]) :- X + 1 #=< Y, chain([Y|Xs]).

% sums(+N, -Doms): Z = X + Y + I for I in 0..N-1, X in 0..3, Y in 0..4.
sums(N, Doms) :- sums(0, N, Doms).

sums(N, N, []) :- !.
sums(I, N, [D|Ds]) :-
        X in 0..3, Y in 0..4,
        Z #= X + Y + I,
        fd_dom(Z, D),
        I1 is I + 1,
        sums(I1, N, Ds).
