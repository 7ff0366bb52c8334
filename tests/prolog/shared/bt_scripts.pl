% Backtracking scripts of the scheduling constraints' test files
% (clpfd_disjoint1.pl, clpfd_cumulative.pl; after fd_test_lists.pl): a
% branch that fixes variables (retiring items or tasks, or ending the
% constraint) and is undone must leave the constraint as a fresh one.
% The including file defines bt_script(Name, Branch, Then), whose steps
% I-V fix the I-th variable of its instance to V and nested(Branch1,
% Then1) takes Branch1, undoes it and goes on with Then1.

% bt_restores(:Instance): for every script, Branch taken on the
% variables call(Instance, Vs) and undone, the steps Then give the
% domains (or the failure) that Then flattened gives on a fresh
% instance; prints every script where they differ, and fails then.
bt_restores(Instance) :-
        \+ ( bt_script(Name, Branch, Then),
             call(Instance, Vs),
             ( steps(Branch, Vs), fail ; true ),
             ( steps(Then, Vs) -> doms(Vs, Got) ; Got = fails ),
             flat(Then, Flat),
             call(Instance, Vs2),
             ( steps(Flat, Vs2) -> doms(Vs2, Expected) ; Expected = fails ),
             Got \== Expected,
             write(backtracking_differs(Name, Got, Expected)), nl ).

steps([], _).
steps([nested(Branch, Then)|Ss], Vs) :- !,
        ( steps(Branch, Vs), fail ; true ),
        steps(Then, Vs),
        steps(Ss, Vs).
steps([I-V|Ss], Vs) :- nth(I, Vs, X), X = V, steps(Ss, Vs).

% The steps a fresh instance takes for the same outcome: the branches
% left out, what follows them kept.
flat([], []).
flat([nested(_, Then)|Ss], Fs) :- !, flat(Then, F1), flat(Ss, F2), append_(F1, F2, Fs).
flat([S|Ss], [S|Fs]) :- flat(Ss, Fs).
