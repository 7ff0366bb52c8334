% Posting global constraints.  Part of module clpfd.
%
% A global constraint is one item global(StateMutable, Constraint,
% StatusMutable, Ent, Source) made by $fd_post_global/6, linked into the
% suspension lists its Suspensions name and queued.  The loop of ixq.pl
% runs it: by its native function when its functor is in the library's
% table of global constraints, else through the multifile hook
% dispatch_global/4, whose Actions it applies.

% fd_global(+Constraint, +State, +Suspensions): posts Constraint (any
% module qualifier dropped) with the initial State, to run at once and
% again whenever one of Suspensions fires: dom(X) any change of X's
% domain, min(X) or max(X) a change of that bound, minmax(X) of either
% bound, val(X) X becoming fixed.  An unbound or non-callable constraint
% (a chain of qualifiers that comes round, G = m:G, is none) is an
% argument error: it would reach whichever hook clause it unifies with.
% So is a Suspensions that is not a proper list of those terms, X a
% variable or an integer: the posting code takes it on trust.
fd_global(Constraint, State, Suspensions) :-
        Culprit = fd_global(Constraint, State, Suspensions),
        strip_module_qualifiers(Constraint, Goal),
        (   var(Goal) -> illarg(var, Culprit, 1)
        ;   Goal = _:_ -> illarg(type(callable), Culprit, 1, Constraint)
        ;   callable(Goal) -> true
        ;   illarg(type(callable), Culprit, 1, Goal)
        ),
        must_be(Suspensions, list, Culprit, 3),
        must_be_suspensions(Suspensions, Culprit),
        fd_global_internal(Goal, State, Suspensions, _, true, 0).

must_be_suspensions([], _).
must_be_suspensions([S|Ss], Culprit) :-
        (   var(S) -> illarg(var, Culprit, 3)
        ;   suspension(S) -> true
        ;   illarg(domain(term, fd_suspension), Culprit, 3, S)
        ),
        must_be_suspensions(Ss, Culprit).

suspension(S) :-
        functor(S, F, 1),
        suspension_event(F), !,
        arg(1, S, X),
        (   var(X) -> true ; integer(X) ).

suspension_event(dom).
suspension_event(min).
suspension_event(max).
suspension_event(minmax).
suspension_event(val).

% fd_global_internal(+Constraint, +State, +Suspensions, -Global, +Source,
% +Flags): the posting primitive under fd_global/3 and the front ends of
% the library's own constraints; Global is the constraint's item (its
% first argument the mutable holding the current state), Source is shown
% in messages, Flags are status bits of the item.
fd_global_internal(Constraint, State, Suspensions, Global, Source, Flags) :-
        '$fd_begin',
        '$fd_post_global'(Constraint, State, Flags, Source, Suspensions, Global),
        evaluate.

% dispatch_global_fast(+Constraint, +State, -NewState, -Actions, +Global):
% one run of the native function of Constraint; fails when there is none.
dispatch_global_fast(Constraint, State, NewState, Actions, Global) :-
        '$fd_dispatch_global_fast'(Constraint, State, NewState, Actions, Global, 1).

% strip_module_qualifiers(+Goal0, -Goal): Goal0 without its module
% qualifiers.  A chain of them that comes round (G = m:G) has no end: it
% is left qualified, as get_module/3 leaves it, and the callers refuse it
% (fd_global/3 as no callable term, labeling/2 as no list).
strip_module_qualifiers(Goal0, Goal) :-
        get_module(Goal0, Goal, _).
