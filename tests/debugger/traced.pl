% A traced run driven by answers read from user_input (traced.in); the
% port lines it prints are compared with traced.out.

app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).

len([], 0).
len([_|T], N) :- len(T, N0), N is N0 + 1.

q(1).
q(2).
r(X) :- q(X), X > 1.

top(X) :- mid(X).
mid(X) :- leaf(X).
leaf(x).

boom :- throw(oops).

cyc(_).

section(Name) :- write('--- '), write(Name), nl.

cp(C) :- prolog:'$nth_choicepoint'(0, C).

main :-
    prolog:reset_debugger(off),
    leash(full),
    % Creeping through a deterministic goal: call and exit ports with
    % depths; the traced goal leaves no choicepoint behind.
    section(creep),
    cp(C0),
    trace, app([a], [b], L), notrace,
    cp(C1),
    write(L), nl,
    ( C0 == C1 -> write(no_choicepoints_left) ; write(choicepoints_left) ), nl,
    % Backtracking: a nondeterministic exit, redo and fail ports.
    section(redo),
    trace, r(X), notrace,
    write(X), nl,
    % Leashing only the call port: the other ports print without asking.
    section(leash),
    leash([call]),
    trace, len([p], N), notrace,
    write(N), nl,
    leash(full),
    % Skip at the call of mid/1: nothing inside is shown, the exit is.
    section(skip),
    trace, top(Y), notrace,
    write(Y), nl,
    % A spypoint in debug mode: only the spied predicate stops; leap runs
    % on to the next spypoint.
    section(spy),
    spy(leaf/1),
    debug, top(Z), top(_), nodebug,
    nospy(leaf/1),
    write(Z), nl,
    % An exception passes the exception ports of every open box.
    section(exception),
    trace, catch(boom, E, true), notrace,
    write(E), nl,
    % A fail answer at a call port fails the goal.
    section(fail_answer),
    trace, ( q(1) -> W = yes ; W = no ), notrace,
    write(W), nl,
    % A goal with a cyclic argument: its port lines write it unfolded (they
    % wrote for ever).
    section(cyclic),
    T = f(T),
    trace, cyc(T), notrace,
    write(done), nl.
