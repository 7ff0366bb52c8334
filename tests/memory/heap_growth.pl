% The heap growing towards the memory source's ceiling (set low by the
% build) while collections are put off: a list that keeps five of every
% seven words it builds makes each collection give back little, so the
% next waits for the heap to grow, and the extra room growth asks for is
% refused near the ceiling.  Neither may cut the run short: a refused
% growth falls back to what is needed, and where even that is refused the
% collection put off runs after all and gives back what it can.

:- dynamic reached/1.

% Builds the list until memory runs out, noting every 5,000th length.
grow(I, Acc) :-
        (   I mod 5000 =:= 0 -> retractall(reached(_)), assertz(reached(I)) ; true ),
        T = k(I), arg(1, T, J),
        I1 is I + 1,
        grow(I1, [f(J, J)|Acc]).

% Under the build's 24 MB ceiling the list reaches some 655,000 elements
% when the collections that backing off put off run once growth is
% refused; it stopped near 590,000 when the refusal was the end.
test(growth_refused_near_the_ceiling_collects_instead) :-
        garbage_collect, prolog:'$trimcore'(2),
        catch(grow(0, []), error(resource_error(memory), _), true),
        reached(N),
        retractall(reached(_)),
        (   N >= 620000 -> true
        ;   format(user_error, "the list reached ~w elements, expected 620000 or more~n", [N]), fail
        ),
        length(L, 1000), L = [_|_].
