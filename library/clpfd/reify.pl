% The reification front end: the connectives #<=>, #=>, #<=, #\/, #\
% (exclusive or), #/\ and the negation #\ over arithmetic comparisons
% (#= #\= #< #=< #> #>= between expressions), 0/1 variables and the
% integers 0 and 1.  Part of module clpfd.
%
% Every subformula is given a 0/1 variable that is 1 exactly when it
% holds: a comparison's through eq_iff/4 or le_iff/4 of reif.pl, both
% sides first reduced to one variable or integer by the arithmetic front
% end (expression_var/3, which posts auxiliary variables for compound
% expressions); a connective's through bool/4.  The formula at the top
% is then posted true.  Errors name the whole formula: an argument that
% is neither a formula nor an integer is a type error, an integer other
% than 0 or 1 a domain error, as are the errors of the expressions and a
% bound that leaves the solver's integers while the formula is posted or
% later, when a binding narrows the variables of its propagators.

P #<=> Q :- connective(P, Q, 7, P #<=> Q).
P #=> Q :- connective(Q, P, 4, P #=> Q).
P #<= Q :- connective(P, Q, 4, P #<= Q).
P #\/ Q :- connective(P, Q, 3, P #\/ Q).
P #\ Q :- connective(P, Q, 6, P #\ Q).
P #/\ Q :- connective(P, Q, 0, P #/\ Q).
#\ P :-
        Goal = (#\ P),
        check_formula(P, Goal, 1),
        catch(negation_post(P, Goal),
              error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).

negation_post(P, Goal) :-
        reify(P, B, Goal, 1),
        B = 0.

% connective(?P, ?Q, +Op, +Goal): Op(P, Q) holds, Op a code of bool/4.
% The posting under the catch is one predicate's call: a conjunction
% there is made into a goal afresh at every call, which costs as much as
% the rest of a reified comparison's posting.
connective(P, Q, Op, Goal) :-
        check_formula(P, Goal, 1),
        check_formula(Q, Goal, 2),
        catch(connective_post(P, Q, Op, Goal),
              error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).

connective_post(P, Q, Op, Goal) :-
        reify(P, BP, Goal, 1),
        reify(Q, BQ, Goal, 2),
        bool(Op, BP, BQ, 1).

% check_formula(?F, +Goal, +ArgNo): F is a formula, all its parts
% checked before anything is posted.
check_formula(F, Goal, ArgNo) :- var(F), !, must_be_boolean(F, Goal, ArgNo).
check_formula(F, Goal, ArgNo) :- integer(F), !, must_be_boolean(F, Goal, ArgNo).
check_formula(F, Goal, ArgNo) :-
        comparison(F, _, L, R), !,
        must_be_expression(L, Goal, ArgNo),
        must_be_expression(R, Goal, ArgNo).
check_formula(F, Goal, ArgNo) :-
        formula_args(F, _, Args), !,
        check_formulas(Args, Goal, ArgNo).
check_formula(F, Goal, ArgNo) :-
        illarg(type(integer), Goal, ArgNo, F).

check_formulas([], _, _).
check_formulas([F|Fs], Goal, ArgNo) :-
        check_formula(F, Goal, ArgNo),
        check_formulas(Fs, Goal, ArgNo).

comparison(L #= R, =, L, R).
comparison(L #\= R, \=, L, R).
comparison(L #< R, <, L, R).
comparison(L #=< R, =<, L, R).
comparison(L #> R, >, L, R).
comparison(L #>= R, >=, L, R).

% formula_args(+F, -Op, -Args): a connective, its code of bool/4 (not for
% the negation) and its operands in the order bool/4 takes them.
formula_args(P #<=> Q, 7, [P, Q]).
formula_args(P #=> Q, 4, [Q, P]).
formula_args(P #<= Q, 4, [P, Q]).
formula_args(P #\/ Q, 3, [P, Q]).
formula_args(P #\ Q, 6, [P, Q]).
formula_args(P #/\ Q, 0, [P, Q]).
formula_args(#\ P, not, [P]).

% reify(?F, -B, +Goal, +ArgNo): B is 1 exactly when the checked formula F
% holds.
reify(F, B, Goal, ArgNo) :- var(F), !, must_be_boolean(F, Goal, ArgNo), B = F.
reify(F, B, _, _) :- integer(F), !, B = F.
reify(F, B, Goal, _) :-
        comparison(F, Rel, L, R), !,
        reify_comparison(Rel, L, R, B, Goal).
reify(F, B, Goal, ArgNo) :-
        formula_args(F, Op, Args),
        reify_args(Args, Bs, Goal, ArgNo),
        (   Op == not -> Bs = [BP], bool(6, BP, 1, B)
        ;   Bs = [BP, BQ], bool(Op, BP, BQ, B)
        ).

reify_args([], [], _, _).
reify_args([F|Fs], [B|Bs], Goal, ArgNo) :-
        reify(F, B, Goal, ArgNo),
        reify_args(Fs, Bs, Goal, ArgNo).

% reify_comparison(+Rel, ?L, ?R, -B, +Goal): B is 1 exactly when L Rel R,
% posted for the user's formula Goal.  X < Y is posted as it is: read as
% X + 1 =< Y, an auxiliary X + 1 would leave the range where X may hold
% its greatest value although the comparison is decided there.  Two
% sides that are each a variable or an integer within the range, and not
% the same variable, go straight to their propagator: no side is beyond
% the range, none shares a variable with the other, and neither needs an
% auxiliary variable, so the general reading below would come to the
% same propagator.
reify_comparison(Rel, L, R, B, Goal) :-
        plain_side(L), plain_side(R), L \== R, !,
        plain_comparison(Rel, L, R, B, Goal).
reify_comparison(Rel, L, R, B, Goal) :-
        one_variable_beyond(Rel, L, R, Op, Ts, Rhs, Goal), !,
        (   Ts == [] -> ( compare_op(Op, 0, Rhs) -> B = 1 ; B = 0 )
        ;   Ts = [K*X], one_variable_decided(Op, K, X, Rhs, B, Goal)
        ).
reify_comparison(Rel, L, R, B, Goal) :-
        rel_sides(Rel, L, R, Kind, X, Y, Goal),
        (   beyond_decided(Kind, X, Y, L-R, Rel, B0) -> B = B0
        ;   Kind == eq -> eq_iff(X, Y, B, Goal)
        ;   Kind == ne -> eq_iff(X, Y, NB, Goal), bool(6, NB, 1, B)
        ;   Kind == lt -> lt_iff(X, Y, B, Goal)
        ;   le_iff(X, Y, B, Goal)
        ).

plain_side(X) :- var(X), !.
plain_side(X) :- integer(X), small_fd_integer(X).

% plain_comparison(+Rel, ?X, ?Y, -B, +Goal): what the general reading
% posts for X Rel Y, each side a variable or an integer within the range.
plain_comparison(=, X, Y, B, G) :- eq_iff(X, Y, B, G).
plain_comparison(\=, X, Y, B, G) :- eq_iff(X, Y, NB, G), bool(6, NB, 1, B).
plain_comparison(=<, X, Y, B, G) :- le_iff(X, Y, B, G).
plain_comparison(>=, X, Y, B, G) :- le_iff(Y, X, B, G).
plain_comparison(<, X, Y, B, G) :- lt_iff(X, Y, B, G).
plain_comparison(>, X, Y, B, G) :- lt_iff(Y, X, B, G).

% one_variable_beyond(+Rel, ?L, ?R, -Op, -Ts, -Rhs, +Goal): one side is an
% integer beyond the domains' range and L Rel R is Ts Op Rhs with at most
% one term K*X in Ts, so that it is decided exactly on X alone.  Read
% through an auxiliary variable for the other side, it would rest on a
% variable whose open bound cannot stand for the values past the range.
% Nothing is posted.
one_variable_beyond(Rel, L, R, Op, Ts, Rhs, Goal) :-
        (   integer(R), \+ small_fd_integer(R) -> E = L
        ;   integer(L), \+ small_fd_integer(L) -> E = R
        ),
        plain_linear(E),
        linearize(L, 1, Ts0, Ts1, 0, C1, Goal),
        linearize(R, -1, Ts1, [], C1, C0, Goal),
        merge_terms(Ts0, C0, Ts, C),
        ( Ts == [] -> true ; Ts = [_] ),
        Rhs0 is -C,
        rel_op(Rel, Rhs0, Op, Rhs).

% plain_linear(?E): E is linear with integer coefficients, so reading it
% posts no auxiliary propagator.
plain_linear(E) :- var(E), !.
plain_linear(E) :- integer(E), !.
plain_linear(A + B) :- !, plain_linear(A), plain_linear(B).
plain_linear(A - B) :- !, plain_linear(A), plain_linear(B).
plain_linear(-A) :- !, plain_linear(A).
plain_linear(A * B) :-
        (   ground(A) -> plain_linear(A), plain_linear(B)
        ;   ground(B), plain_linear(A), plain_linear(B)
        ).

% one_variable_decided(+Op, +K, ?X, +Rhs, -B, +Goal): B is 1 exactly when
% K*X Op Rhs; a bound past the range decides B at once.
one_variable_decided(=, K, X, Rhs, B, Goal) :-
        (   Rhs mod K =:= 0, V is Rhs // K, fd_integer(V) -> eq_iff(X, V, B, Goal)
        ;   propagate_interval(X, inf, sup), B = 0
        ).
one_variable_decided(\=, K, X, Rhs, B, Goal) :-
        (   Rhs mod K =:= 0, V is Rhs // K, fd_integer(V) ->
            eq_iff(X, V, NB, Goal), bool(6, NB, 1, B)
        ;   propagate_interval(X, inf, sup), B = 1
        ).
one_variable_decided(=<, K, X, Rhs, B, Goal) :-
        (   K > 0 -> floor_div(Rhs, K, M), at_most_iff(X, M, B, Goal)
        ;   ceiling_div(Rhs, K, M), at_least_iff(X, M, B, Goal)
        ).
one_variable_decided(>=, K, X, Rhs, B, Goal) :-
        (   K > 0 -> ceiling_div(Rhs, K, M), at_least_iff(X, M, B, Goal)
        ;   floor_div(Rhs, K, M), at_most_iff(X, M, B, Goal)
        ).

% at_most_iff(?X, +M, -B, +Goal), at_least_iff(?X, +M, -B, +Goal): B is 1
% exactly when X =< M (X >= M).
at_most_iff(X, M, B, Goal) :-
        (   fd_integer(M) -> le_iff(X, M, B, Goal)
        ;   propagate_interval(X, inf, sup), ( M > 0 -> B = 1 ; B = 0 )
        ).

at_least_iff(X, M, B, Goal) :-
        (   fd_integer(M) -> le_iff(M, X, B, Goal)
        ;   propagate_interval(X, inf, sup), ( M < 0 -> B = 1 ; B = 0 )
        ).

% rel_sides(+Rel, ?L, ?R, -Kind, -X, -Y, +Goal): L Rel R as X = Y (eq),
% X =\= Y (ne), X =< Y (le) or X < Y (lt), each side one variable or
% integer.
rel_sides(=, L, R, eq, X, Y, G) :- sides(L, R, X, Y, G).
rel_sides(\=, L, R, ne, X, Y, G) :- sides(L, R, X, Y, G).
rel_sides(=<, L, R, le, X, Y, G) :- sides(L, R, X, Y, G).
rel_sides(>=, L, R, le, X, Y, G) :- sides(R, L, X, Y, G).
rel_sides(<, L, R, lt, X, Y, G) :- sides(L, R, X, Y, G).
rel_sides(>, L, R, lt, X, Y, G) :- sides(R, L, X, Y, G).

% beyond_decided(+Kind, ?X, ?Y, +Sides, +Rel, -B): a side is an integer
% beyond the domains' range, so the comparison is decided as the posted
% one is: no domain value equals it, every one lies on the same side of
% it.  The other side, when it is an auxiliary variable (a product or a
% sum of the user's variables) whose bound is open towards the constant,
% may stand for values beyond the range itself: that is a representation
% error, not an answer.
beyond_decided(Kind, X, Y, _, _, B) :-
        integer(X), integer(Y), !,
        (   beyond(X, _) ; beyond(Y, _) ), !,
        (   Kind == eq -> ( X =:= Y -> B = 1 ; B = 0 )
        ;   Kind == ne -> ( X =\= Y -> B = 1 ; B = 0 )
        ;   Kind == lt -> ( X < Y -> B = 1 ; B = 0 )
        ;   X =< Y -> B = 1
        ;   B = 0
        ).
beyond_decided(Kind, X, Y, Sides, Rel, B) :-
        (   beyond(Y, Side), var(X) -> V = X, C = Y, Lower = 1
        ;   beyond(X, Side), var(Y) -> V = Y, C = X, Lower = 0
        ), !,
        term_variables(Sides, Users),
        (   var_memberchk(V, Users) -> true
        ;   fd_dom_term(V, Rel, 0, dom(_, Min, Max, _)),
            (   Side == above, Max == sup -> Open = true
            ;   Side == below, Min == inf -> Open = true
            ;   Open = false
            ),
            (   Open == true ->
                Sides = L-R, comparison(G, Rel, L, R),
                illarg(representation(max_fd_integer), G, 0, C)
            ;   true
            )
        ),
        (   Kind == eq -> B = 0
        ;   Kind == ne -> B = 1
        ;   Side == above -> B = Lower    % V =< C holds, C =< V does not
        ;   B is 1 - Lower
        ).

% Sides that share a variable are compared as their difference against
% 0, so that the variable cancels where it can (Y + X = Y is X = 0).
sides(L, R, X, Y, G) :-
        term_variables(L, VL),
        term_variables(R, VR),
        shares(VL, VR), !,
        expression_var(L - R, X, G),
        Y = 0.
sides(L, R, X, Y, G) :- expression_var(L, X, G, S), expression_var(R, Y, G, S).

shares(VL, VR) :- mem_var(V, VL), mem_var(W, VR), V == W, !.

mem_var(X, [X|_]).
mem_var(X, [_|Xs]) :- mem_var(X, Xs).
