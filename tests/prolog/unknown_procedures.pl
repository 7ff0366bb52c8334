% Calls of procedures that do not exist: the program's hook
% unknown_predicate_handler/3 in user, which may replace the call, and
% otherwise the unknown flag (error, warning, fail, and trace, which in a
% runtime without the debugger is an error).  Every way of making such a
% call is tried: a compiled call, call/1, call/N, a qualified goal and
% call_module/3.  The debugger's part is devsys_unknown.pl's.

:- use_module('modules/stderr_text').

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

% The hook answers only for the goals of hook_rule/3, so that every other
% undefined call of this file goes on to the flag.
unknown_predicate_handler(G, M, New) :- hook_rule(G, M, New).

hook_rule(hk_rep(X), _, member_(X, [1, 2])).
hook_rule(hk_mod(X), M, X = M).
hook_rule(hk_first(X), _, X = a).
hook_rule(hk_first(X), _, X = b).
hook_rule(hk_user, other, in_user_only).
hook_rule(hk_cut(X), _, (member_(X, [1, 2, 3]), !)).
hook_rule(hk_chain, _, hk_missing).
hook_rule(hk_raise, _, _) :- throw(hooked).
hook_rule(hk_var, _, _).
hook_rule(hk_args(A, B, R), M, R = M/A/B).

in_user_only.

% Outcome of a goal, its bindings kept: the term written, failed, or the
% formal part of its error (any other ball as it is).
outcome(G, O) :-
        catch(( G -> O = true ; O = failed ), B, ( B = error(F, _) -> O = F ; O = B )).

% ---- The hook ----

% The replacement runs where the call was, with all its solutions, in
% user; the hook's own solutions after the first are not asked for.
expect(hook_replaces_the_call, o(G, O),
       ( member_(G, [findall(X, hk_rep(X), _), hk_mod(_), other:hk_mod(_), findall(X, hk_first(X), _),
                    other:hk_user, findall(X, hk_cut(X), _), findall(Y-X, (member_(Y, [a, b]), hk_cut(X)), _)]),
         outcome(G, O) ),
       [o(findall(_, hk_rep(_), [1, 2]), true), o(hk_mod(user), true), o(other:hk_mod(other), true),
        o(findall(_, hk_first(_), [a]), true), o(other:hk_user, true), o(findall(_, hk_cut(_), [1]), true),
        o(findall(_-_, (member_(_, [a, b]), hk_cut(_)), [a-1, b-1]), true)]).

% Every route to an undefined procedure asks the hook with the goal as it
% would have been called (call/N adds its arguments first) and the module
% it was looked for in.
expect(hook_on_every_route, G,
       ( member_(G, [hk_args(1, 2, _), call(hk_args(1, 2, _)), call(hk_args(1), 2, _), call(hk_args, 1, 2, _),
                    other:hk_args(1, 2, _), call(other:hk_args(1), 2, _), call_module(hk_args(1, 2, _), m3, x)]),
         call(G) ),
       [hk_args(1, 2, user/1/2), call(hk_args(1, 2, user/1/2)), call(hk_args(1), 2, user/1/2),
        call(hk_args, 1, 2, user/1/2), other:hk_args(1, 2, other/1/2), call(other:hk_args(1), 2, other/1/2),
        call_module(hk_args(1, 2, m3/1/2), m3, x)]).

% What the replacement does is what the call does: a replacement that is
% itself undefined and unhandled is that procedure's error; the hook's
% exception passes through; an unbound replacement is an instantiation
% error.
expect(hook_failures, o(G, O),
       ( member_(G, [hk_chain, hk_raise, hk_var, call(hk_chain), hk_none]), outcome(G, O) ),
       [o(hk_chain, existence_error(procedure, hk_missing/0)), o(hk_raise, hooked),
        o(hk_var, instantiation_error), o(call(hk_chain), existence_error(procedure, hk_missing/0)),
        o(hk_none, existence_error(procedure, hk_none/0))]).

% The hook comes before the flag: with the flag at fail it still replaces.
expect(hook_before_the_flag, F-O,
       ( member_(F, [fail, warning, error, trace]),
         set_prolog_flag(unknown, F), outcome(findall(X, hk_rep(X), _), O), set_prolog_flag(unknown, error) ),
       [fail-true, warning-true, error-true, trace-true]).

% ---- The unknown flag ----

% Without a hook, each flag value on each route; only warning writes
% anything (the warning's text is messages.pl's).  trace names the
% debugger, which a runtime does not have: it is an error there.
route(nope0, nope0/0).
route(call(nope1(1)), nope1/1).
route(call(nope2(1), 2), nope2/2).
route(other:nope0, other:nope0/0).
route(call_module(nope0, user, x), nope0/0).
route(call(other:nope1, a), other:nope1/1).

flag_outcome(error, P, existence_error(procedure, P)).
flag_outcome(trace, P, existence_error(procedure, P)).
flag_outcome(fail, _, failed).
flag_outcome(warning, _, failed).

expect(flag_on_every_route, F-G-O-Text,
       ( member_(F, [error, trace, fail, warning]), route(G, P), flag_outcome(F, P, Want),
         set_prolog_flag(unknown, F), stderr_text(outcome(G, O), Text), set_prolog_flag(unknown, error),
         ( O \== Want ; F == warning, Text == '' ; F \== warning, Text \== '' ) ),
       []).
% The error's context names the procedure, as written for user's.
expect(existence_error_term, E, catch(other:nope0, E, true),
       [error(existence_error(procedure, other:nope0/0), other:nope0/0)]).
expect(trace_flag_value, V,
       ( set_prolog_flag(unknown, trace), current_prolog_flag(unknown, V), set_prolog_flag(unknown, error) ),
       [trace]).

% ---- What the call built-ins hand over ----

% The escape checks its goal and module itself: a call built-in may give
% it anything.
expect(escape_checks_its_arguments, O,
       ( member_(G, [prolog:'$nodebug_call'(3, user, 0), prolog:'$nodebug_call'(foo, _, 0),
                    prolog:'$nodebug_call'(_, user, 0), prolog:undefined_goal(f(x), _, 0)]),
         outcome(G, O) ),
       [type_error(callable, 3), instantiation_error, instantiation_error, instantiation_error]).
