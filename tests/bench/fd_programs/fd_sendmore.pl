% SEND + MORE = MONEY with the finite-domain solver: one linear equation
% and all_different, all solutions; the only one is 9567 + 1085 = 10652,
% or the iteration throws.
:- use_module(library(clpfd)).
:- include('../shared/fd_models.pl').

bench :-
        findall(Ds, sendmore(Ds), Sols),
        (   Sols == [[9,5,6,7,1,0,8,2]] -> true ; throw(wrong_answer(fd_sendmore, Sols)) ),
        fail.
bench.
