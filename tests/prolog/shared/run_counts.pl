% The driver of tests/prolog/clpfd_run_counts.pl, which tools/gen_run_counts.py
% also runs to take the records it stores there: the cases are rc/3 facts
% of the including file.

% run_counts(+Id, -Records): case Id's records: after the posting and after
% each step, step(Outcome, Domains, Counts, Log); Outcome true, fail (the
% case ends there) or error(E), E the error's formal term; Domains each
% variable's fd_dom/2 (or its value); Counts c(Runs, Prunings,
% Entailments, Backtracks) since the last record; Log the runs of the
% spies, I-Domain for variable I in the order they ran.  A spy is a
% constraint of its own on each variable, woken by any change of its
% domain, that prunes nothing and logs what it sees: the order of the
% spies' runs is the order in which the domains were told.
run_counts(Id, Records) :-
        rc(Id, Problem, Steps),
        copy_term(Problem-Steps, Vs-Doms-Goal-Steps1),
        rc_domains(Vs, Doms),
        rc_spies(Vs, 0),
        rc_counts(_),
        rc_log(_),
        rc_step(Goal, Vs, R0, Go),
        (   Go == true -> rc_steps(Steps1, Vs, Rs) ; Rs = [] ),
        Records = [R0|Rs].

rc_steps([], _, []).
rc_steps([S|Ss], Vs, [R|Rs]) :-
        rc_step(S, Vs, R, Go),
        (   Go == true -> rc_steps(Ss, Vs, Rs) ; Rs = [] ).

rc_step(G, Vs, step(O, Ds, C, L), Go) :-
        catch(( call(G) -> O = true ; O = fail ), error(E, _), O = error(E)),
        rc_counts(C),
        rc_log(L),
        (   O == true -> rc_doms(Vs, Ds) ; Ds = [] ),
        Go = O.

rc_counts(c(R, P, E, F)) :-
        fd_statistics(resumptions, R), fd_statistics(prunings, P),
        fd_statistics(entailments, E), fd_statistics(backtracks, F).

:- dynamic rc_event/1.

rc_log(L) :- findall(E, retract(rc_event(E)), L).

rc_spies([], _).
rc_spies([V|Vs], I) :-
        fd_global(rc_spy(I, V), s, [dom(V)]),
        I1 is I + 1,
        rc_spies(Vs, I1).

:- multifile clpfd:dispatch_global/4.
clpfd:dispatch_global(rc_spy(I, V), S, S, []) :-
        (   integer(V) -> D = V ; fd_dom(V, D) ),
        assertz(rc_event(I-D)).

rc_domains([], []).
rc_domains([V|Vs], [D|Ds]) :- V in D, rc_domains(Vs, Ds).

rc_doms([], []).
rc_doms([V|Vs], [D|Ds]) :- ( integer(V) -> D = V ; fd_dom(V, D) ), rc_doms(Vs, Ds).
