% The front end of sorting/3.  Part of module clpfd.
%
% sorting(Xs, Ps, Ys): Ys is Xs sorted in ascending order and Ps the
% permutation that does it: Xi = Y(Pi), Ps a permutation of 1..N and
% Y1 =< ... =< YN.  The three lists are checked (errors name the user's
% goal and the argument), must have the same length (else the call
% fails), and Ps is restricted to 1..N.  One proper list gives the
% length; the others may be partial (sorting([3,1,2], Ps, Ys) gives Ps
% and Ys).  The native constraint (sorting.cpp) reasons on bounds only
% and is woken when a bound of any variable of the three lists moves.
%
% The native constraint sees each occurrence of a variable through a
% view of its own; when a variable occurs twice among the three lists
% the views of one run can disagree, so the constraint is then posted
% with the kernel's "rescheduled by own prunings" bit (0x20) and runs
% again after its own prunings.

% sorting(?Xs, ?Ps, ?Ys): at least one of the lists is a proper list, and
% gives the length N; the others may be partial lists (an unbound Ps or
% Ys, say), completed to N elements of fresh variables.
sorting(Xs, Ps, Ys) :-
        Goal = sorting(Xs, Ps, Ys),
        Lists = [Xs-1, Ps-2, Ys-3],
        sorting_shapes(Lists, Goal),
        (   sorting_member(L-_, Lists), sorting_proper(L) -> length(L, N)
        ;   must_be_dvar_list(Xs, Goal, 1)      % an instantiation error
        ),
        sorting_lengths(Lists, N),
        '$fd_begin',
        sorting_positions(Ps, N),
        evaluate,
        dvar_list_susp(Xs, XPairs, minmax, Goal, 1, Susp, Susp1),
        dvar_list_susp(Ps, PPairs, minmax, Goal, 2, Susp1, Susp2),
        dvar_list_susp(Ys, YPairs, minmax, Goal, 3, Susp2, []),
        repeat_flags([Xs, Ps, Ys], Flags),
        fd_global_internal(sorting(Xs, Ps, Ys), f(XPairs, PPairs, YPairs, N, 0, 0, _, 0),
                           Susp, _, clpfd:Goal, Flags).

% Each list a partial list or a proper list, of domain variables (else the
% error of must_be_dvar_list/3), checked before any list is completed.  A
% cyclic list is never one of them: it goes straight to the check, whose
% list test stops on a cycle where sorting_partial/1 would not.
sorting_shapes([], _).
sorting_shapes([L-A|Ls], Goal) :-
        (   cyclic_list(L) -> must_be_dvar_list(L, Goal, A)
        ;   sorting_partial(L) -> sorting_prefix(L, Goal, A)
        ;   must_be_dvar_list(L, Goal, A)
        ),
        sorting_shapes(Ls, Goal).

sorting_prefix(L, _, _) :- var(L), !.
sorting_prefix([X|L], Goal, A) :-
        (   var(X) -> true
        ;   integer(X) -> true
        ;   illarg(type(integer), Goal, A, X)
        ),
        sorting_prefix(L, Goal, A).

% Each list N long (a partial list completed; a shorter or longer one
% fails).
sorting_lengths([], _).
sorting_lengths([L-_|Ls], N) :-
        length(L, N),
        sorting_lengths(Ls, N).

sorting_partial(L) :- var(L), !.
sorting_partial([_|L]) :- sorting_partial(L).

sorting_proper(L) :- nonvar(L), ( L == [] -> true ; L = [_|T], sorting_proper(T) ).

sorting_member(X, [X|_]).
sorting_member(X, [_|Xs]) :- sorting_member(X, Xs).

sorting_positions([], _).
sorting_positions([P|Ps], N) :- '$fd_in_interval'(P, 1, N, 0), sorting_positions(Ps, N).

