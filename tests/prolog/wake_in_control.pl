% Goals woken by a unification run inside the control construct that ran
% the unification: catch/3 catches their exceptions and the construct
% fails when they fail, also when the unification is the construct's whole
% goal (nothing after it is a call port inside the construct).

:- use_module(library(clpfd)).

% wake(Source, Kind, Y): a goal waits on Y that, once Y is bound to the
% value unify/3 gives, succeeds, fails or throws.
wake(freeze, ok, Y) :- freeze(Y, true).
wake(freeze, fail, Y) :- freeze(Y, fail).
wake(freeze, throw, Y) :- freeze(Y, throw(boom)).
wake(fd, ok, Y) :- Y in 0..268435455.
wake(fd, fail, Y) :- Y in 0..268435455, Y #\= 268435455.
wake(fd, throw, Y) :- _ #= Y * 268435455.

% The unification as a goal of its own, and as a clause head.
unify(eq, Y, Y = 268435455).
unify(head, Y, bind(Y)).
bind(268435455).

construct(catch, U, R) :- catch(U, E, R = caught(E)), ( var(R) -> R = exit ; true ).
construct(call, U, exit) :- call(U).
construct(not, U, exit) :- \+ U.
construct(findall, U, L) :- findall(x, U, L).
construct(ite, U, R) :- ( U -> R = then ; R = else ).
construct(once, U, exit) :- once(U).

% A woken goal put off until after the construct runs at the cut of the
% if-then-else here, so it shows as escaped/1 or failed instead.
outcome(C, S, Kind, Form, R) :-
        catch(( wake(S, Kind, Y), unify(Form, Y, U), construct(C, U, R0) -> R = R0 ; R = failed ),
              E, R = escaped(E)).

% Per construct and source: outcomes for ok, fail, throw, each with the
% unification as a goal and as a head.
outcomes(C, S, Rs) :-
        findall(R, ( one_of(K, [ok, fail, throw]), one_of(F, [eq, head]), outcome(C, S, K, F, R) ), Rs).

one_of(X, [X|_]).
one_of(X, [_|Xs]) :- one_of(X, Xs).

fd_ball(error(representation_error(max_fd_integer), _)).

expect(catch_freeze, Rs, outcomes(catch, freeze, Rs),
       [[exit, exit, failed, failed, caught(boom), caught(boom)]]).
expect(catch_fd, Rs, (outcomes(catch, fd, Rs0), balls(Rs0, Rs)),
       [[exit, exit, failed, failed, caught(fd), caught(fd)]]).
expect(call_freeze, Rs, outcomes(call, freeze, Rs),
       [[exit, exit, failed, failed, escaped(boom), escaped(boom)]]).
expect(call_fd, Rs, (outcomes(call, fd, Rs0), balls(Rs0, Rs)),
       [[exit, exit, failed, failed, escaped(fd), escaped(fd)]]).
expect(not_freeze, Rs, outcomes(not, freeze, Rs),
       [[failed, failed, exit, exit, escaped(boom), escaped(boom)]]).
expect(not_fd, Rs, (outcomes(not, fd, Rs0), balls(Rs0, Rs)),
       [[failed, failed, exit, exit, escaped(fd), escaped(fd)]]).
expect(findall_freeze, Rs, outcomes(findall, freeze, Rs),
       [[[x], [x], [], [], escaped(boom), escaped(boom)]]).
expect(findall_fd, Rs, (outcomes(findall, fd, Rs0), balls(Rs0, Rs)),
       [[[x], [x], [], [], escaped(fd), escaped(fd)]]).
expect(ite_freeze, Rs, outcomes(ite, freeze, Rs),
       [[then, then, else, else, escaped(boom), escaped(boom)]]).
expect(ite_fd, Rs, (outcomes(ite, fd, Rs0), balls(Rs0, Rs)),
       [[then, then, else, else, escaped(fd), escaped(fd)]]).
expect(once_freeze, Rs, outcomes(once, freeze, Rs),
       [[exit, exit, failed, failed, escaped(boom), escaped(boom)]]).
expect(once_fd, Rs, (outcomes(once, fd, Rs0), balls(Rs0, Rs)),
       [[exit, exit, failed, failed, escaped(fd), escaped(fd)]]).

% The solver's overflow error, written fd (its context names variables).
balls([], []).
balls([R0|Rs0], [R|Rs]) :-
        (   R0 =.. [F, B], fd_ball(B) -> R =.. [F, fd] ; R = R0 ),
        balls(Rs0, Rs).

% The reported case, and the exception of a woken goal inside a catch
% whose goal is a conjunction ending in a unification.
expect(reported_case, E, (freeze(Y, throw(boom)), catch(Y = 0, E, true)), [boom]).
expect(conjunction_ending_in_unification, E,
       (freeze(Y, throw(boom)), catch((true, Y = 0), E, true)), [boom]).
