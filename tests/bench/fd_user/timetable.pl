% A timetable: twelve events in five slots, no two events of one group
% of students in one slot, at most three events (rooms) in a slot: for
% each event and slot B #<=> (T #= S), the Bs of a slot summed and
% bounded; the sum of the slots minimised (events as early as can be) by
% restarted branch and bound written in Prolog.  timetable(C): C = 30.
timetable(Cost) :- tt_bb(60, none, Cost).

tt_conflicts([1-2, 1-3, 1-7, 2-4, 2-9, 3-5, 3-10, 4-6, 4-11, 5-8, 5-12, 6-7,
              6-9, 7-10, 8-9, 8-11, 9-12, 10-11, 11-12, 2-6, 3-8, 1-12]).

tt_bb(UB, Inc, Res) :-
        (   tt_once(UB, Cost) -> UB1 is Cost - 1, tt_bb(UB1, Cost, Res)
        ;   Res = Inc
        ).

tt_once(UB, Cost) :-
        tt_model(UB, Ts, Cost),
        lab(Ts), !.

tt_model(UB, Ts, Cost) :-
        length(Ts, 12),
        dom(Ts, 1, 5),
        tt_conflicts(Cs),
        tt_apart(Cs, Ts),
        tt_slots(1, 5, Ts),
        tt_sum(Ts, S),
        Cost #= S,
        Cost #=< UB.

tt_apart([], _).
tt_apart([I-J|Cs], Ts) :-
        tt_event(I, Ts, X),
        tt_event(J, Ts, Y),
        X #\= Y,
        tt_apart(Cs, Ts).

tt_event(1, [X|_], X) :- !.
tt_event(I, [_|Ts], X) :- I1 is I - 1, tt_event(I1, Ts, X).

tt_slots(S, N, _) :- S > N, !.
tt_slots(S, N, Ts) :-
        tt_in_slot(Ts, S, Bs),
        tt_sum(Bs, E),
        E #=< 3,
        S1 is S + 1,
        tt_slots(S1, N, Ts).

tt_in_slot([], _, []).
tt_in_slot([T|Ts], S, [B|Bs]) :-
        B #<=> (T #= S),
        tt_in_slot(Ts, S, Bs).

tt_sum([X], X) :- !.
tt_sum([X|Xs], X + S) :- tt_sum(Xs, S).
