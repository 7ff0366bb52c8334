% Assigning ten workers to ten tasks, one each, at least total cost:
% the task of each worker T, its cost C through element/3 on the
% worker's row of costs, all_different over the tasks, the total a sum
% minimised by restarted branch and bound written in Prolog.
% assignment(C): C = 35.
assignment(Cost) :- asg_bb(1000, none, Cost).

asg_costs([[12, 5, 17, 17, 10, 10, 14, 4, 17, 10],
           [6, 8, 13, 11, 2, 5, 7, 18, 20, 14],
           [11, 19, 2, 8, 18, 7, 9, 18, 15, 9],
           [12, 4, 20, 19, 5, 5, 10, 16, 8, 8],
           [7, 15, 12, 2, 3, 11, 17, 13, 9, 2],
           [17, 7, 20, 10, 8, 9, 19, 2, 7, 16],
           [13, 7, 20, 14, 8, 9, 2, 1, 13, 5],
           [8, 12, 7, 13, 3, 20, 4, 19, 17, 20],
           [9, 6, 18, 17, 14, 14, 20, 4, 5, 17],
           [8, 19, 2, 17, 3, 1, 6, 2, 1, 3]]).

asg_bb(UB, Inc, Res) :-
        (   asg_once(UB, Cost) -> UB1 is Cost - 1, asg_bb(UB1, Cost, Res)
        ;   Res = Inc
        ).

asg_once(UB, Cost) :-
        asg_model(UB, Ts, Cost),
        lab(Ts), !.

asg_model(UB, Ts, Cost) :-
        asg_costs(Rows),
        length(Ts, 10),
        dom(Ts, 1, 10),
        asg_elements(Rows, Ts, Cs),
        alldiff(Ts),
        asg_sum(Cs, S),
        Cost #= S,
        Cost #=< UB.

asg_elements([], [], []).
asg_elements([R|Rs], [T|Ts], [C|Cs]) :- elem(T, R, C), asg_elements(Rs, Ts, Cs).

asg_sum([C], C) :- !.
asg_sum([C|Cs], C + S) :- asg_sum(Cs, S).
