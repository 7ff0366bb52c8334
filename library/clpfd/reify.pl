% The reification front end: the connectives #<=>, #=>, #<=, #\/, #\
% (exclusive or), #/\ and the negation #\ over arithmetic comparisons
% (#= #\= #< #=< #> #>= between expressions), memberships X in Range and
% X in_set Set (in_set_iff/3 of reif.pl), 0/1 variables and the integers
% 0 and 1.  Part of module clpfd.
%
% Every subformula is given a 0/1 variable that is 1 exactly when it
% holds: a comparison's through eq_iff/4 or le_iff/4 of reif.pl, both
% sides first reduced to one variable or integer by the arithmetic front
% end (expression_var/3, which posts auxiliary variables for compound
% expressions), or, where such an auxiliary would have a bound past the
% range (2*X with X near an end), through a propagator of the whole
% linear comparison (linear_iff/7); a connective's through bool/4.  The
% formula at the top is then posted true.  Errors name the whole formula:
% an argument that is neither a formula nor an integer is a type error,
% an integer other than 0 or 1 a domain error, as are the errors of the
% expressions and a bound that leaves the solver's integers while the
% formula is posted or later, when a binding narrows the variables of its
% propagators.  A cyclic argument (F = (F #/\ B), or a comparison with a
% cyclic side) is type_error(acyclic_term, Argument), whatever else it
% holds (check_formula/3).  The argument numbers are the formula's own:
% P #=> Q is posted as Q implied by P, its Q still argument 2.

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

% connective(?P, ?Q, +Op, +Goal): Op(P, Q) holds, Op a code of bool/4,
% Goal the formula.  A formula of reified comparisons whose forms are
% differences is posted in one native call ('$fd_post_formula'/2,
% formulas.cpp), which declines, having done nothing, every other one;
% connective_general/4 reads that.
connective(P, Q, Op, Goal) :-
        '$fd_post_formula'(Goal, R),
        connective_answer(R, P, Q, Op, Goal).

connective_answer(post_result(done), _, _, _, _).
connective_answer(post_result(queued), _, _, _, Goal) :-
        formula_evaluate(Goal).
connective_answer(post_result(formula_declined), P, Q, Op, Goal) :-
        connective_general(P, Q, Op, Goal).

% formula_answer(+R, +Goal): after '$fd_post_formula'/1 of a clause
% (expand.pl) answered R for the formula Goal: the propagation it queued
% run, or the front end's reading of Goal when it declined.
formula_answer(post_result(queued), Goal) :-
        formula_evaluate(Goal).
formula_answer(post_result(formula_declined), Goal) :-
        formula_connective(Goal, P, Q, Op),
        connective_general(P, Q, Op, Goal).

formula_connective(P #<=> Q, P, Q, 7).
formula_connective(P #=> Q, Q, P, 4).
formula_connective(P #<= Q, P, Q, 4).
formula_connective(P #\/ Q, P, Q, 3).
formula_connective(P #\ Q, P, Q, 6).

formula_evaluate(Goal) :-
        catch(evaluate, error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).

% connective_general(?P, ?Q, +Op, +Goal): connective/4 by the general
% reading.  The posting under the catch is one predicate's call: a
% conjunction there is made into a goal afresh at every call, which costs
% as much as the rest of a reified comparison's posting.
connective_general(P, Q, Op, Goal) :-
        formula_arg_numbers(Goal, NP, NQ),
        check_formula(P, Goal, NP),
        check_formula(Q, Goal, NQ),
        catch(connective_post(P, Q, Op, Goal, NP, NQ),
              error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).

% formula_arg_numbers(+Goal, -NP, -NQ): the arguments of Goal that
% connective/4's P and Q are.
formula_arg_numbers(_ #<=> _, 1, 2).
formula_arg_numbers(_ #=> _, 2, 1).
formula_arg_numbers(_ #<= _, 1, 2).
formula_arg_numbers(_ #\/ _, 1, 2).
formula_arg_numbers(_ #\ _, 1, 2).
formula_arg_numbers(_ #/\ _, 1, 2).

% The connective's item is posted as bool/4 would post it, less bool/4's
% checks, which check_formula/3 has made (every 0/1 variable kept to
% 0..1); bool/4 itself where the native posting declines.
connective_post(P, Q, 7, _, _, _) :-
        equivalence_of_connective(P, Q, B, Op, L, R), !,
        '$fd_post_bool'(Op, L, R, B, Posted),
        (   Posted =:= post_result(queued) -> evaluate
        ;   bool(Op, L, R, B)
        ).
connective_post(P, Q, 7, Goal, _, _) :-
        equivalence_of_plain(P, Q, B, Rel, L, R, ArgNo), !,
        (   var(B),
            native_comparison(Rel, L, R, B, Kind, C, State, Susp),
            '$fd_post_iff'(C, State, clpfd:Goal, Susp, Kind, Ran) ->
            (   Ran =:= post_result(done) -> true ; evaluate )
        ;   must_be_boolean(B, Goal, ArgNo),
            plain_comparison(Rel, L, R, B, Goal)
        ).
connective_post(P, Q, Op, Goal, NP, NQ) :-
        reify(P, BP, Goal, NP),
        reify(Q, BQ, Goal, NQ),
        bool(Op, BP, BQ, 1).

% equivalence_of_plain(?P, ?Q, -B, -Rel, -L, -R, -ArgNo): P #<=> Q, its
% formulas checked, is B #<=> (L Rel R) or (L Rel R) #<=> B (B argument
% ArgNo), B a variable or 0 or 1, each side a variable or an integer
% within the range, and no two of B, L and R the same variable.  The
% comparison's propagator then takes B as its own 0/1 variable: the
% general reading would give it a fresh one and post the equivalence of
% the two by bool/4, which decides the same values for B, L and R at
% every step.  For a B kept to 0..1 already the item is posted natively
% (native_comparison/8 of expand.pl, $fd_post_iff/6).
equivalence_of_plain(P, Q, B, Rel, L, R, ArgNo) :-
        (   boolean_side(P) -> B = P, F = Q, ArgNo = 1
        ;   boolean_side(Q), B = Q, F = P, ArgNo = 2
        ),
        nonvar(F),
        comparison(F, Rel, L, R),
        plain_side(L), plain_side(R),
        L \== R,
        (   var(B) -> L \== B, R \== B ; true ).

% equivalence_of_connective(?P, ?Q, -B, -Op, -L, -R): P #<=> Q, its
% formulas checked, is B #<=> F or F #<=> B, F the connective Op(L, R)
% of bool/4: a connective between two operands each a variable or an
% integer or the negation of one (two distinct ones where one is
% negated), or a negation #\ L (L xor 1); B a variable or an integer, no
% variable of L or R.  The connective then takes B as its own 0/1
% variable: the general reading would give F (and each negated operand)
% a fresh one and post the equivalence of the two by a second bool/4,
% which fixes each as soon as the other is fixed, so that one item
% decides the same values for B, L and R at every step.
equivalence_of_connective(P, Q, B, Op, L, R) :-
        (   boolean_side(P), nonvar(Q), formula_args(Q, Op0, Args) -> B = P
        ;   boolean_side(Q), nonvar(P), formula_args(P, Op0, Args) -> B = Q
        ),
        (   Op0 == not -> Args = [L], boolean_side(L), R = 1, Op = 6
        ;   Args = [L0, R0],
            negated_operand(L0, L1, NL),
            negated_operand(R0, R1, NR),
            (   NL + NR =:= 0 -> Op = Op0, L = L1, R = R1
            ;   L1 \== R1,
                connective_bits(Op0, Bits0),
                flip_first(NL, Bits0, Bits1),
                flip_second(NR, Bits1, Bits),
                connective_bits(Op, Bits, L1, R1, L, R)
            )
        ),
        (   var(B) -> L \== B, R \== B ; true ).

negated_operand(F, L, N) :-
        (   boolean_side(F) -> L = F, N = 0
        ;   F = (#\ L), boolean_side(L), N = 1
        ).

% connective_bits(?Op, ?Bits): the truth table of connective Op of bool/4,
% bit X*2 + Y set where Op(X, Y) is 1.
connective_bits(0, 8).
connective_bits(1, 4).
connective_bits(2, 7).
connective_bits(3, 14).
connective_bits(4, 13).
connective_bits(5, 1).
connective_bits(6, 6).
connective_bits(7, 9).

% connective_bits(-Op, +Bits, +L, +R, -L1, -R1): Op(L1, R1) has the truth
% table Bits over L and R: a connective of bool/4, its operands swapped
% for the tables of L and not R, and of L or not R, the other way round.
connective_bits(Op, Bits, L, R, L, R) :- connective_bits(Op, Bits), !.
connective_bits(1, 2, L, R, R, L).
connective_bits(4, 11, L, R, R, L).

% flip_first(+N, +Bits0, -Bits), flip_second(+N, +Bits0, -Bits): the
% truth table with the first (second) operand negated when N is 1.
flip_first(0, B, B).
flip_first(1, B0, B) :- B is ((B0 /\ 3) << 2) \/ ((B0 >> 2) /\ 3).
flip_second(0, B, B).
flip_second(1, B0, B) :- B is ((B0 /\ 5) << 1) \/ ((B0 >> 1) /\ 5).

boolean_side(B) :- var(B), !.
boolean_side(B) :- integer(B).

% check_formula(?F, +Goal, +ArgNo): F, argument ArgNo of Goal, is a
% formula, all its parts checked (its 0/1 variables kept to 0..1) before
% anything is posted.  A cyclic F, which this walk and every later one
% would follow for ever, is type_error(acyclic_term, F) (the native
% reading declines it), found as must_be_expression/3 (arith.pl) finds a
% cyclic side: the walk goes at most 256 levels deep first, failing
% there, and an F it has not finished (or whose 0/1 variable holds
% neither 0 nor 1) is asked once whether it has a cycle, then walked
% whole.
check_formula(F, Goal, ArgNo) :- var(F), !, must_be_boolean(F, Goal, ArgNo).
check_formula(F, Goal, ArgNo) :-
        (   formula_within(F, 256, F, Goal, ArgNo) -> true
        ;   must_be_acyclic(F, Goal, ArgNo),
            formula_within(F, 268435455, F, Goal, ArgNo)
        ).

% formula_within(?F, +Depth, +Top, +Goal, +ArgNo): F, a part of Top
% (argument ArgNo of Goal), is a formula at most Depth levels deep (fails
% where it is deeper), its comparisons' sides counted in.  A part of the
% wrong kind is Top's cycle's error if Top has one, else its own.
formula_within(F, _, _, Goal, ArgNo) :- var(F), !, must_be_boolean(F, Goal, ArgNo).
formula_within(F, _, Top, Goal, ArgNo) :- integer(F), !,
        (   F >= 0, F =< 1 -> true
        ;   must_be_acyclic(Top, Goal, ArgNo),
            must_be_boolean(F, Goal, ArgNo)
        ).
formula_within(F, Depth, Top, Goal, ArgNo) :-
        comparison(F, _, L, R), !,
        Depth > 0,
        Depth1 is Depth - 1,
        expression_within(L, Depth1, Top, Goal, ArgNo),
        expression_within(R, Depth1, Top, Goal, ArgNo).
formula_within(F, _, Top, Goal, ArgNo) :-
        membership(F, X, Kind, S), !,
        must_be_acyclic(Top, Goal, ArgNo),
        (   var(X) -> true
        ;   integer(X) -> must_be_fd_integer(X, Goal, ArgNo)
        ;   illarg(type(integer), Goal, ArgNo, X)
        ),
        membership_set(Kind, S, Goal, ArgNo, _).
formula_within(F, Depth, Top, Goal, ArgNo) :-
        formula_args(F, _, Args), !,
        Depth > 0,
        Depth1 is Depth - 1,
        formulas_within(Args, Depth1, Top, Goal, ArgNo).
formula_within(F, _, Top, Goal, ArgNo) :-
        must_be_acyclic(Top, Goal, ArgNo),
        illarg(type(integer), Goal, ArgNo, F).

formulas_within([], _, _, _, _).
formulas_within([F|Fs], Depth, Top, Goal, ArgNo) :-
        formula_within(F, Depth, Top, Goal, ArgNo),
        formulas_within(Fs, Depth, Top, Goal, ArgNo).

% membership(+F, -X, -Kind, -S): F is X in S (Kind range) or X in_set S
% (Kind set), reified by in_set_iff/3 (reif.pl), the reified membership.
membership(X in S, X, range, S).
membership(X in_set S, X, set, S).

% membership_set(+Kind, +S, +Goal, +ArgNo, -Set): the FD set of a
% membership's range or set, its errors those of in/2 and in_set/2
% naming the formula.
membership_set(range, R, Goal, ArgNo, Set) :- range_set(R, Goal, ArgNo, Set).
membership_set(set, S, Goal, ArgNo, S) :-
        (   is_fdset(S) -> true
        ;   var(S) -> illarg(var, Goal, ArgNo)
        ;   bound_beyond(S, I) -> illarg(representation(max_fd_integer), Goal, ArgNo, I)
        ;   illarg(type(fdset), Goal, ArgNo, S)
        ).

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
        membership(F, X, Kind, S), !,
        membership_set(Kind, S, Goal, ArgNo, Set),
        in_set_iff(X, Set, B).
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
        part_beyond(L, R), !,
        rel_kind(Rel, L, R, Kind, XE, YE),
        part_iff(Kind, XE, YE, B, Goal).
reify_comparison(Rel, L, R, B, Goal) :-
        (   lone_sides(L, R) -> Whole = false, Parts = lone
        ;   side_parts(Rel, L, R, Parts),
            parts_pass_range(Parts, Goal, Shared, Whole)
        ),
        (   Whole == true,
            linearize(L, 1, Ts0, Ts1, 0, C1, Goal, Shared),
            linearize(R, -1, Ts1, [], C1, C0, Goal, Shared),
            merge_terms(Ts0, C0, Ts, C) ->
            Rhs0 is -C,
            rel_op(Rel, Rhs0, Op, Rhs),
            (   Ts == [] -> ( compare_op(Op, 0, Rhs) -> B = 1 ; B = 0 )
            ;   Ts = [K*X] -> one_variable_decided(Op, K, X, Rhs, B, Goal)
            ;   linear_iff(Ts, Op, Rhs, B, Goal)
            )
        ;   rel_sides(Rel, L, R, Kind, X, Y, Goal, Shared, Parts),
            (   beyond_decided(Kind, X, Y, B0, Goal, Rel-L-R) -> B = B0
            ;   Kind == eq -> eq_iff(X, Y, B, Goal)
            ;   Kind == ne -> eq_iff(X, Y, NB, Goal), bool(6, NB, 1, B)
            ;   Kind == lt -> lt_iff(X, Y, B, Goal)
            ;   le_iff(X, Y, B, Goal)
            )
        ),
        close_program_variables(Shared, Goal).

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

% rel_sides(+Rel, ?L, ?R, -Kind, -X, -Y, +Goal, ?Shared): L Rel R as X = Y
% (eq), X =\= Y (ne), X =< Y (le) or X < Y (lt), each side one variable
% or integer; Shared the parts already read (linearize/8).
% Parts are side_parts/4's (lone for two sides that are variables or
% integers): sides that shared a variable when the comparison was read
% are compared as their difference, which parts_pass_range/4 found within
% the range, even where reading a part has bound that variable since
% (abs(X) + Y #>= X with X left one value by abs(X)): read apart, a side
% could pass the range although the difference does not.
rel_sides(=, L, R, eq, X, Y, G, S, P) :- sides(L, R, X, Y, G, S, P).
rel_sides(\=, L, R, ne, X, Y, G, S, P) :- sides(L, R, X, Y, G, S, P).
rel_sides(=<, L, R, le, X, Y, G, S, P) :- sides(L, R, X, Y, G, S, P).
rel_sides(>=, L, R, le, X, Y, G, S, P) :- sides(R, L, X, Y, G, S, P).
rel_sides(<, L, R, lt, X, Y, G, S, P) :- sides(L, R, X, Y, G, S, P).
rel_sides(>, L, R, lt, X, Y, G, S, P) :- sides(R, L, X, Y, G, S, P).

% beyond_decided(+Kind, ?X, ?Y, -B, +Goal, +Rel-L-R): a side is an
% integer beyond the domains' range, so the comparison is decided as the
% posted one is: no domain value equals it, every one lies on the same
% side of it.  The other side may be an auxiliary variable (a part of the
% user's expression L Rel R) open towards the constant: its values past
% the range may reach it, and the comparison is decided on the part's
% own values (part_iff/5).
beyond_decided(Kind, X, Y, B, _, _) :-
        integer(X), integer(Y), !,
        (   beyond(X, _) ; beyond(Y, _) ), !,
        (   Kind == eq -> ( X =:= Y -> B = 1 ; B = 0 )
        ;   Kind == ne -> ( X =\= Y -> B = 1 ; B = 0 )
        ;   Kind == lt -> ( X < Y -> B = 1 ; B = 0 )
        ;   X =< Y -> B = 1
        ;   B = 0
        ).
beyond_decided(Kind, X, Y, B, Goal, Rel-L-R) :-
        (   beyond(Y, Side), var(X) -> Lower = 1, V = X
        ;   beyond(X, Side), var(Y) -> Lower = 0, V = Y
        ), !,
        (   term_variables(Goal, Vs), \+ var_memberchk(V, Vs),
            (   Side == above -> fd_max(V, sup) ; fd_min(V, inf) ) ->
            (   ( Rel == (>=) ; Rel == (>) ) -> XE = R, YE = L ; XE = L, YE = R ),
            part_iff(Kind, XE, YE, B, Goal)
        ;   beyond_value(Kind, Side, Lower, B)
        ).

beyond_value(Kind, Side, Lower, B) :-
        (   Kind == eq -> B = 0
        ;   Kind == ne -> B = 1
        ;   Side == above -> B = Lower    % V =< C holds, C =< V does not
        ;   B is 1 - Lower
        ).

% part_beyond(?L, ?R): one side is an integer beyond the range and the
% other an expression with a nonlinear part (X*Y #>= 2^28): its values,
% past the range too, decide the comparison (part_iff/5), and no
% auxiliary is read for it.
part_beyond(L, R) :-
        (   integer(R), \+ small_fd_integer(R) -> E = L
        ;   integer(L), \+ small_fd_integer(L) -> E = R
        ),
        compound(E), \+ plain_linear(E).

% rel_kind(+Rel, ?L, ?R, -Kind, -XE, -YE): L Rel R as XE Kind YE, as
% rel_sides/9 reads it.
rel_kind(=, L, R, eq, L, R).
rel_kind(\=, L, R, ne, L, R).
rel_kind(=<, L, R, le, L, R).
rel_kind(>=, L, R, le, R, L).
rel_kind(<, L, R, lt, L, R).
rel_kind(>, L, R, lt, R, L).

% part_iff(+Kind, ?XE, ?YE, -B, +Goal): B is 1 exactly when XE Kind YE
% (beyond_decided/6's kinds), one side an integer beyond the range and the
% other a part whose auxiliary keeps an open end towards it for its values
% past the range.  Decided on the part's values read from its operands'
% bounds (part_hull/3 of arith.pl, exact once they are fixed), as they
% narrow ('$part_iff', part_iff_run/5); a B fixed first waits for them.
part_iff(Kind, XE, YE, B, Goal) :-
        must_be_boolean(B, Goal, 0),
        (   part_iff_run(Kind, XE, YE, B, Actions), Actions = [exit|Gs] -> action_calls(Gs)
        ;   term_variables(XE-YE, Ws),
            minmax_suspensions([B|Ws], Susp),
            fd_global_internal('$part_iff'(Kind, XE, YE, B), 0, Susp, _, clpfd:Goal, 0)
        ).

action_calls([]).
action_calls([A|As]) :- ( A = call(G) -> call(G) ; call(A) ), action_calls(As).

minmax_suspensions([], []).
minmax_suspensions([V|Vs], [minmax(V)|Susp]) :- minmax_suspensions(Vs, Susp).

part_iff_run(Kind, XE, YE, B, Actions) :-
        (   \+ ( part_hull(XE, _, _), part_hull(YE, _, _) ) ->
            Actions = [call(fail)]      % a quotient by 0: no value
        ;   part_hull(XE, XL, XH),
            part_hull(YE, YL, YH),
            hull_decided(Kind, XL, XH, YL, YH, V) ->
            (   var(B) -> Actions = [exit, B = V]
            ;   B =:= V -> Actions = [exit]
            ;   Actions = [call(fail)]
            )
        ;   Actions = []
        ).

% hull_decided(+Kind, +XL, +XH, +YL, +YH, -V): X Kind Y for every X in
% XL..XH and Y in YL..YH (V = 1), or for none (V = 0).
hull_decided(eq, XL, XH, YL, YH, V) :-
        (   hull_below(XH, YL) -> V = 0
        ;   hull_below(YH, XL) -> V = 0
        ;   integer(XL), XL == XH, YL == XH, YH == XH -> V = 1
        ).
hull_decided(ne, XL, XH, YL, YH, V) :-
        hull_decided(eq, XL, XH, YL, YH, V0),
        V is 1 - V0.
hull_decided(le, XL, XH, YL, YH, V) :-
        (   \+ hull_below(YL, XH) -> V = 1
        ;   hull_below(YH, XL) -> V = 0
        ).
hull_decided(lt, XL, XH, YL, YH, V) :-
        (   hull_below(XH, YL) -> V = 1
        ;   \+ hull_below(XL, YH) -> V = 0
        ).

% ---- Linear comparisons whose sides leave the range ----

% lone_sides(?L, ?R): each side a variable or an integer, the common case
% (B #<=> (X #= 3)): no auxiliary stands for either, so none can pass the
% range, and the bounds below are not worked out at all.
lone_sides(L, R) :-
        ( var(L) ; integer(L) ), !,
        ( var(R) ; integer(R) ), !.

% side_parts(+Rel, ?L, ?R, -Parts): the expressions rel_sides/7 reads
% into a variable each: both sides, or their difference when they share a
% variable (in the order it takes them).
side_parts(Rel, L, R, Parts) :-
        (   ( Rel == (>=) ; Rel == (>) ) -> A = R, Z = L ; A = L, Z = R ),
        term_variables(A, VA),
        term_variables(Z, VZ),
        (   shares(VA, VZ) -> Parts = [A - Z] ; Parts = [A, Z] ).

% parts_pass_range(+Parts, +Goal, ?Shared, -Whole): Whole is true when one
% of the Parts would be an auxiliary variable whose bounds, taken from
% the variables' bounds, are not both within the range: a finite bound
% beyond it (2*X with X near an end, the sum of two such variables) or an
% open one (X + 1 with X unbounded, which may still come to hold its
% greatest value); else false.  The auxiliary's domain would cut off what
% lies past the range, and the user's variables with it, although the
% comparison it is made for is decided by integer arithmetic, exactly;
% so such a comparison is posted on the whole linear form, whatever the
% order in which its variables are narrowed.  A part's nonlinear parts
% (abs(Y) in abs(Y) #< 3*X) are read here, their auxiliaries posted once
% and kept in Shared for whichever reading follows.
parts_pass_range([], _, _, false).
parts_pass_range([E|Es], Goal, Shared, Whole) :-
        linearize(E, 1, Ts0, [], 0, C0, Goal, Shared),
        merge_terms(Ts0, C0, Ts, C),
        (   Ts \== [],
            \+ ( Ts = [K*_], K =:= 1, C =:= 0 ),
            form_bounds(Ts, C, C, Lo, Hi),
            \+ ( integer(Lo), fd_integer(Lo), integer(Hi), fd_integer(Hi) ) ->
            Whole = true
        ;   parts_pass_range(Es, Goal, Shared, Whole)
        ).

% form_bounds(+Ts, +Lo0, +Hi0, -Lo, -Hi): the least and greatest value of
% the sum of the terms K*X plus Lo0 (Hi0), in integer arithmetic, from
% the variables' bounds; inf (sup) when one of them is open on that side.
form_bounds([], Lo, Hi, Lo, Hi).
form_bounds([K*X|Ts], Lo0, Hi0, Lo, Hi) :-
        var_bounds(X, Min, Max),
        (   K > 0 -> add_bound(Lo0, K, Min, inf, Lo1), add_bound(Hi0, K, Max, sup, Hi1)
        ;   add_bound(Lo0, K, Max, inf, Lo1), add_bound(Hi0, K, Min, sup, Hi1)
        ),
        form_bounds(Ts, Lo1, Hi1, Lo, Hi).

% var_bounds(?X, -Min, -Max): the bounds of X (an integer, or a variable
% made a domain variable), read at once.
var_bounds(X, Min, Max) :- fd_dom_term(X, var_bounds(X), 1, dom(_, Min, Max, _)).

add_bound(S0, K, V, Open, S) :-
        (   integer(S0), integer(V) -> S is S0 + K*V ; S = Open ).

% form_decided(+Op, +Lo, +Hi, +Rhs, -B): a sum within Lo..Hi stands in
% relation Op to Rhs always (B = 1) or never (B = 0).
form_decided(=<, Lo, Hi, Rhs, B) :-
        (   integer(Hi), Hi =< Rhs -> B = 1 ; integer(Lo), Lo > Rhs -> B = 0 ).
form_decided(>=, Lo, Hi, Rhs, B) :-
        (   integer(Lo), Lo >= Rhs -> B = 1 ; integer(Hi), Hi < Rhs -> B = 0 ).
form_decided(=, Lo, Hi, Rhs, B) :-
        (   Lo == Hi, Lo =:= Rhs -> B = 1
        ;   integer(Lo), Lo > Rhs -> B = 0
        ;   integer(Hi), Hi < Rhs -> B = 0
        ).
form_decided(\=, Lo, Hi, Rhs, B) :-
        form_decided(=, Lo, Hi, Rhs, B0),
        B is 1 - B0.

% linear_iff(+Ts, +Op, +Rhs, -B, +Goal): B is 1 exactly when the sum of
% the terms Ts stands in relation Op to Rhs, where an auxiliary variable
% cannot hold the sum.  Decided on the sum's bounds now when they decide
% it; else a propagator that decides B on them as they narrow and, once
% B is fixed, posts the linear relation or its negation, exact as every
% linear constraint is, whatever Rhs is: as when it is posted alone, a
% sum of two or more terms against a constant beyond the range is no
% error, whether the sum's bounds are open or not (its variables hold no
% value past the range).
linear_iff(Ts, Op, Rhs, B, Goal) :-
        form_bounds(Ts, 0, 0, Lo, Hi),
        (   form_decided(Op, Lo, Hi, Rhs, B0) ->
            domain_terms(Ts, _, []),
            B = B0
        ;   must_be_boolean(B, Goal, 0),
            domain_terms(Ts, Susp, [minmax(B)]),
            fd_global_internal('$linear_iff'(Ts, Op, Rhs, B, Goal), 0, Susp, _, clpfd:Goal, 0)
        ).

% domain_terms(+Ts, -Susp, ?Tail): each variable of the terms made a
% domain variable, and suspended on for its bounds.
domain_terms([], Tail, Tail).
domain_terms([_*X|Ts], Susp, Tail) :-
        (   var(X) -> propagate_interval(X, inf, sup), Susp = [minmax(X)|Susp1]
        ;   Susp = Susp1
        ),
        domain_terms(Ts, Susp1, Tail).

% library_global(+Constraint, +State, -NewState, -Actions): a run of one of
% the library's propagators written in Prolog; fails for any other.
library_global('$linear_iff'(Ts, Op, Rhs, B, Goal), S, S, Actions) :-
        (   integer(B) ->
            (   B =:= 1 -> Op1 = Op, Rhs1 = Rhs ; negated_relation(Op, Rhs, Op1, Rhs1) ),
            split_terms(Ts, Ks, Xs),
            Actions = [exit, call(post_linear(Ks, Xs, Op1, Rhs1, Goal))]
        ;   form_bounds(Ts, 0, 0, Lo, Hi), form_decided(Op, Lo, Hi, Rhs, V) ->
            Actions = [exit, B = V]
        ;   Actions = []
        ).

library_global('$aux_linear'(L, C, X, Goal), S, S, Actions) :-
        aux_linear_run(L, C, X, Goal, Actions).
library_global('$part_iff'(Kind, XE, YE, B), S, S, Actions) :-
        part_iff_run(Kind, XE, YE, B, Actions).
library_global('$linear_wide'(Ts, Op, Rhs), S, S, Actions) :-
        linear_wide_run(Ts, Op, Rhs, Actions).

negated_relation(=<, Rhs, >=, Rhs1) :- Rhs1 is Rhs + 1.
negated_relation(>=, Rhs, =<, Rhs1) :- Rhs1 is Rhs - 1.
negated_relation(=, Rhs, \=, Rhs).
negated_relation(\=, Rhs, =, Rhs).

% Sides that share a variable are compared as their difference against
% 0, so that the variable cancels where it can (Y + X = Y is X = 0).
sides(L, R, X, Y, G, S, [_ - _]) :- !,
        expression_var(L - R, X, G, S),
        Y = 0.
sides(L, R, X, Y, G, S, [_, _]) :- !,
        expression_var(L, X, G, S), expression_var(R, Y, G, S).
sides(L, R, X, Y, G, S, _) :- sides(L, R, X, Y, G, S).

sides(L, R, X, Y, G, S) :-
        term_variables(L, VL),
        term_variables(R, VR),
        shares(VL, VR), !,
        expression_var(L - R, X, G, S),
        Y = 0.
sides(L, R, X, Y, G, S) :- expression_var(L, X, G, S), expression_var(R, Y, G, S).

shares(VL, VR) :- mem_var(V, VL), mem_var(W, VR), V == W, !.

mem_var(X, [X|_]).
mem_var(X, [_|Xs]) :- mem_var(X, Xs).
