% The general reading of a reified comparison P #<=> Q and what the
% reified-pair test files (clpfd_reified_plain.pl, clpfd_reified_fresh.pl)
% observe of a posting, so that the paths they test, compiled and through
% call/1, are compared with one reference.  The including file defines
% doms(+Vars, -Doms): what it records of each variable's domain.

% general(+Formula): P #<=> Q read with a 0/1 variable for each side and
% bool/4 for their equivalence, under the front end's checks and catch.
general(P #<=> Q) :-
        Goal = (P #<=> Q),
        clpfd:check_formula(P, Goal, 1),
        clpfd:check_formula(Q, Goal, 2),
        catch(( clpfd:reify(P, BP, Goal, 1),
                clpfd:reify(Q, BQ, Goal, 2),
                clpfd:bool(7, BP, BQ, 1)
              ),
              error(representation_error(max_fd_integer), Culprit),
              clpfd:arith_overflow(Culprit, Goal)).

% observe(+Vars, ?B, -Obs): the domains after posting, after B is fixed
% to 1 and to 0 (failed when that fails), and every solution when the
% domains are small.
observe(Vs, B, obs(Ds, D1, D0, Sols)) :-
        doms(Vs, Ds),
        fixed(Vs, B, 1, D1),
        fixed(Vs, B, 0, D0),
        (   small_space(Vs, 1, 2000) -> findall(Vs, labeling([], Vs), Sols)
        ;   Sols = unlabeled
        ).

fixed(Vs, B, V, D) :-
        (   var(B) ->
            (   catch(findall(D0, ( B = V, doms(Vs, D0) ), [D1]), E, D1 = error(E)) -> D = D1
            ;   D = failed
            )
        ;   D = bound
        ).

small_space([], _, _).
small_space([X|Xs], P0, Max) :-
        (   integer(X) -> X >= -268435456, X =< 268435455, P = P0
        ;   fd_var(X), fd_size(X, S), integer(S), P is P0 * S, P =< Max
        ),
        small_space(Xs, P, Max).

% name_vars(+Vars, +I): the variables left in an outcome named v(I),
% v(I+1), ..., so that outcomes compare with ==.
name_vars([], _).
name_vars([v(I)|Ws], I) :- I1 is I + 1, name_vars(Ws, I1).
