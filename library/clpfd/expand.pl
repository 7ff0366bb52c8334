% The arithmetic constraints and the domains compiled where the program
% is loaded.  Part of module clpfd (included last, so the library's own
% clauses are not expanded).
%
% Every clause loaded after the library goes through the library's
% user:term_expansion/2 clause (expand_loaded_clause/2), which compiles each goal L #= R
% (#\=, #<, #=<, #>, #>=, and the domains below) of its body that calls this module's
% constraint (the clause's module imports it from here), through the
% control constructs the compiler opens (',', ';', '->', '*->', \+,
% if/3, call/1, Module:Goal).  When both sides are linear (integers,
% variables, +, -, and products with one factor free of variables), the
% front end's reading of the constraint (arith.pl: linearize/7,
% merge_terms/4, rel_op/4) is done here, once, and the clause calls the
% posting that the front end would choose for that form: post_one/4,
% post_difference/5 or post_linear/5, with the coefficients and the
% constant already worked out.
%
% That form holds only for the bindings the expansion assumed, so each
% posting is guarded by cheap tests, and every other binding goes to
% arith_rel/4, the unchanged front end:
%     every variable of the source unbound and no two of them the same
%         variable: the form as read here (a variable bound to an integer
%         would be folded into the constant, one bound to an expression
%         would add terms, two aliased would merge);
%     for a form with a coefficient 1 and a coefficient -1 among three or
%         four terms, also: those two variables unbound and distinct, the
%         others integers (Q #\= Q1 + D with D an integer at run time):
%         X - Y against a constant computed at run time.
% Either way the posting runs under the front end's catch, so that an
% overflow names the same constraint.
%
% B #<=> (X Rel Y) and (X Rel Y) #<=> B, Rel one of #=, #\=, #<, #=<, #>,
% #>=, with B and X variables and Y a variable or an integer of the
% source are compiled the same way into what the reification front end
% (reify.pl) posts for them when B and X are distinct unbound variables
% and Y is one too, distinct from both, or an integer within the domains'
% range: B made a 0/1 variable, the comparison's own 0/1 variable by
% eq_iff/4, le_iff/4 or lt_iff/4 (and its negation by bool/4 for #\=),
% and the equivalence of the two by bool/4.
%
% X in R, X in_set S and domain(L, Min, Max) with the domain written out
% in the clause (R a ground range, S a ground FD set, Min and Max
% integers) are compiled into the native path of fresh_domains.cpp, which
% does the whole call when the variables are unconstrained, with the set
% of R worked out once, here; other bindings go to the front end (lib.pl).
%
% Goals built at run time (call/1 of a variable, findall/3, other
% meta-calls) are not expanded and reach the front end.  The library
% defines no goal_expansion/5 for these constraints: the meta-call
% interpreter would then take every meta-called constraint the slow way,
% through the interpreter and an expansion that could not apply.  Nor is
% anything expanded while the debugger is on, so that a program loaded
% for debugging shows its constraints as it wrote them.  Grammar rules
% and directives are left alone.

% compiled_goal(+Goal, -Exp): Goal, an arithmetic constraint of this
% module, compiled (fails when it is not one the expansion handles, or
% no load is in progress, or the debugger is on).
compiled_goal(G, Exp) :-
        expanding,
        constraint_expansion(G, Exp).

constraint_expansion(L #= R, Exp) :- arith_expansion(=, L, R, L #= R, Exp).
constraint_expansion(L #\= R, Exp) :- arith_expansion(\=, L, R, L #\= R, Exp).
constraint_expansion(L #< R, Exp) :- arith_expansion(<, L, R, L #< R, Exp).
constraint_expansion(L #=< R, Exp) :- arith_expansion(=<, L, R, L #=< R, Exp).
constraint_expansion(L #> R, Exp) :- arith_expansion(>, L, R, L #> R, Exp).
constraint_expansion(L #>= R, Exp) :- arith_expansion(>=, L, R, L #>= R, Exp).
constraint_expansion(P #<=> Q, Exp) :-
        (   var(P) -> reified_expansion(P, Q, left, P #<=> Q, Exp)
        ;   reified_expansion(Q, P, right, P #<=> Q, Exp)
        ).
constraint_expansion(X in R, Exp) :- in_expansion(X, R, Exp).
constraint_expansion(X in_set S, Exp) :- in_set_expansion(X, S, Exp).
constraint_expansion(domain(L, Min, Max), Exp) :- domain_expansion(L, Min, Max, Exp).

% expanding: a load is in progress and the debugger is off.
expanding :-
        prolog:'$load_context'(module, _),
        \+ debugger_on.

debugger_on :-
        prolog:'$predicate_property'('$box_setup'(_, _, _, _, _), _, _, prolog, _),
        prolog:'$debugger_global'(Mode, Mode),
        Mode \== off.

% expand_clause(+Clause, +Module, -Expanded): Clause, loaded into Module,
% with its constraints compiled; fails when none is.
expand_clause(C, _, _) :- var(C), !, fail.
expand_clause(M:C, _, M:C1) :- !,
        atom(M),
        expand_clause(C, M, C1).
expand_clause((H :- B), M, (H :- B1)) :-
        nonvar(H),
        expand_body(B, M, B1, no, yes).

% expand_body(+Body, +Module, -Body1, +Changed0, -Changed)
expand_body(G, _, G1, C0, C) :- var(G), !, G1 = G, C = C0.
expand_body(M:G, _, M:G1, C0, C) :- atom(M), !,
        expand_body(G, M, G1, C0, C).
expand_body((A , B), M, (A1 , B1), C0, C) :- !,
        expand_body(A, M, A1, C0, C1), expand_body(B, M, B1, C1, C).
expand_body((A ; B), M, (A1 ; B1), C0, C) :- !,
        expand_body(A, M, A1, C0, C1), expand_body(B, M, B1, C1, C).
expand_body((A -> B), M, (A1 -> B1), C0, C) :- !,
        expand_body(A, M, A1, C0, C1), expand_body(B, M, B1, C1, C).
expand_body((A *-> B), M, (A1 *-> B1), C0, C) :- !,
        expand_body(A, M, A1, C0, C1), expand_body(B, M, B1, C1, C).
expand_body(if(A, B, D), M, if(A1, B1, D1), C0, C) :- !,
        expand_body(A, M, A1, C0, C1), expand_body(B, M, B1, C1, C2),
        expand_body(D, M, D1, C2, C).
expand_body(\+ A, M, \+ A1, C0, C) :- !,
        expand_body(A, M, A1, C0, C).
expand_body(call(A), M, call(A1), C0, C) :- !,
        expand_body(A, M, A1, C0, C).
expand_body(G, M, G1, C0, C) :-
        (   constraint_goal(G),
            atom(M),
            (   M == clpfd -> true ; prolog:'$imported'(G, M, clpfd) ),
            constraint_expansion(G, G1) ->
            C = yes
        ;   G1 = G, C = C0
        ).

constraint_goal(_ #= _).
constraint_goal(_ #\= _).
constraint_goal(_ #< _).
constraint_goal(_ #=< _).
constraint_goal(_ #> _).
constraint_goal(_ #>= _).
constraint_goal(_ #<=> _).
constraint_goal(_ in _).
constraint_goal(_ in_set _).
constraint_goal(domain(_, _, _)).

% arith_expansion(+Rel, ?L, ?R, +Goal, -Exp): Goal, L Rel R, compiled.
arith_expansion(Rel, L, R, Goal, clpfd:Exp) :-
        plain_linear(L), plain_linear(R),
        linearize(L, 1, Ts0, Ts1, 0, C1, Goal),
        linearize(R, -1, Ts1, [], C1, C0, Goal),
        merge_terms(Ts0, C0, Ts, C),
        term_variables(L-R, Vs),
        Fallback = arith_rel(Rel, L, R, Goal),
        all_unbound(Ts, C, Rel, Vs, Goal, Guard1, Post1),
        (   difference_with_integers(Ts, C, Rel, Vs, Goal, Guard2, Post2) ->
            Exp = ( Guard1 -> Post1 ; Guard2 -> Post2 ; Fallback )
        ;   Exp = ( Guard1 -> Post1 ; Fallback )
        ).

% all_unbound(+Ts, +C, +Rel, +Vs, +Goal, -Guard, -Post): the form Ts + C
% Rel 0 as it stands, every variable Vs unbound and distinct.
all_unbound(Ts0, C, Rel, Vs, Goal, Guard, Post) :-
        Rhs0 is -C,
        rel_op(Rel, Rhs0, Op, Rhs1),
        distinct_unbound(Vs, true, Guard),
        (   gcd_terms(Ts0, Op, Rhs1, Ts, Rhs) -> form_posting(Ts, Op, Rhs, Goal, Post)
        ;   Post = fail
        ).

% form_posting(+Ts, +Op, +Rhs, +Goal, -Post): what post_linear_form/4
% does with the form, under arith_rel/4's catch.
form_posting([], Op, Rhs, _, Post) :- !,
        (   compare_op(Op, 0, Rhs) -> Post = true ; Post = fail ).
form_posting([K*X], Op, Rhs, Goal, Post) :- !,
        caught(post_one(Op, K, X, Rhs), Goal, Post).
form_posting([K1*X, K2*Y], Op, Rhs, Goal, Post) :-
        K1 =:= -K2, abs(K1) =:= 1, fd_integer(Rhs), !,
        (   K1 =:= 1 -> difference_posting(Op, X, Y, Rhs, Goal, Post)
        ;   difference_posting(Op, Y, X, Rhs, Goal, Post)
        ).
form_posting(Ts, Op, Rhs, Goal, Post) :-
        split_terms(Ts, Ks, Xs),
        caught(post_linear(Ks, Xs, Op, Rhs, Goal), Goal, Post).

caught(P, Goal, catch(P, error(representation_error(max_fd_integer), Culprit),
                      arith_overflow(Culprit, Goal))).

% difference_posting(+Op, ?X, ?Y, ?Rhs, +Goal, -Post): post_difference/5
% with the native posting outside the catch: a posting that links its
% item and has nothing to run (X #\= Y + C between unfixed variables, the
% queens' case) can raise no overflow, and the catch's call of its goal
% cost as much as the posting itself.
difference_posting(Op, X, Y, Rhs, Goal, Post) :-
        caught(difference_posted(R, Op, X, Y, Rhs, Goal), Goal, Rest),
        Post = ( '$fd_post_difference'(Op, X, Y, Rhs, Goal, R),
                 ( R =:= 0 -> true ; Rest )
               ).

% difference_with_integers(+Ts, +C, +Rel, +Vs, +Goal, -Guard, -Post): the
% form holds X with coefficient 1, Y with -1 and at least one other
% term; with the others integers it is X - Y Op Rhs, Rhs computed from
% them at run time.
difference_with_integers(Ts, C, Rel, Vs, Goal, Guard, Post) :-
        first_term(Ts, 1, X), first_term(Ts, -1, Y),
        others(Ts, X, Y, Ds), Ds = [_|Ds1], ( Ds1 = [] ; Ds1 = [_] ), !,
        rel_op(Rel, 0, _, Adjust),
        Base is Adjust - C,
        rhs_expression(Ds, Base, E),
        '$fd_minint_maxint'(MinInt, MaxInt),
        rel_op(Rel, 0, Op, _),
        form_vars(Ds, DVs),
        subtract_vars(Vs, [X, Y|DVs], Zs),
        distinct_unbound([X, Y|Zs], true, G0),
        integers(DVs, G0, G1),
        (   var(E) -> Rhs = E, G2 = G1 ; G2 = (G1, Rhs is E) ),
        Guard = (G2, Rhs >= MinInt, Rhs =< MaxInt),
        difference_posting(Op, X, Y, Rhs, Goal, Post).

first_term([K*X|Ts], K0, V) :- ( K =:= K0 -> V = X ; first_term(Ts, K0, V) ).

others([], _, _, []).
others([K*V|Ts], X, Y, Ds) :-
        (   ( V == X ; V == Y ) -> Ds = Ds1 ; Ds = [K*V|Ds1] ),
        others(Ts, X, Y, Ds1).

form_vars([], []).
form_vars([_*V|Ts], [V|Vs]) :- form_vars(Ts, Vs).

% subtract_vars(+Vs, +Ws, -Zs): the variables of Vs not in Ws.
subtract_vars([], _, []).
subtract_vars([V|Vs], Ws, Zs) :-
        (   var_memberchk(V, Ws) -> Zs = Zs1 ; Zs = [V|Zs1] ),
        subtract_vars(Vs, Ws, Zs1).

% rhs_expression(+Ds, +Base, -E): Base minus the sum of the terms Ds
% (their variables integers at run time), as an expression for is/2, or
% a plain variable when that is all it is.
rhs_expression([], Base, Base).
rhs_expression([K*D|Ds], Base, E) :-
        (   K =:= -1 -> T = D ; K =:= 1 -> T = -D ; K1 is -K, T = K1*D ),
        (   Base == 0 -> E0 = T ; E0 = Base + T ),
        rhs_sum(Ds, E0, E).

rhs_sum([], E, E).
rhs_sum([K*D|Ds], E0, E) :-
        (   K =:= -1 -> E1 = E0 + D ; K =:= 1 -> E1 = E0 - D ; K1 is -K, E1 = E0 + K1*D ),
        rhs_sum(Ds, E1, E).

% distinct_unbound(+Vs, +G0, -G): G0 and the tests that the variables
% Vs are unbound and pairwise distinct.
distinct_unbound([], G, G).
distinct_unbound([V|Vs], G0, G) :-
        conj(G0, var(V), G1),
        not_among(Vs, V, G1, G2),
        distinct_unbound(Vs, G2, G).

not_among([], _, G, G).
not_among([W|Ws], V, G0, G) :-
        conj(G0, V \== W, G1),
        not_among(Ws, V, G1, G).

integers([], G, G).
integers([D|Ds], G0, G) :-
        conj(G0, integer(D), G1),
        integers(Ds, G1, G).

conj(true, G, G) :- !.
conj(G0, G, (G0, G)).

% reified_expansion(?B, ?F, +Side, +Goal, -Exp): Goal, B #<=> F (Side
% left) or F #<=> B (Side right), compiled.
reified_expansion(B, F, Side, Goal, clpfd:Exp) :-
        var(B), nonvar(F),
        comparison(F, Rel, X, Y),
        var(X), X \== B,
        '$fd_minint_maxint'(MinInt, MaxInt),
        (   var(Y), Y \== X, Y \== B ->
            YTest = ( integer(Y) -> Y >= MinInt, Y =< MaxInt ; var(Y), Y \== X, Y \== B ),
            Guard = (var(B), var(X), B \== X, YTest)
        ;   integer(Y), fd_integer(Y) ->
            Guard = (var(B), var(X), B \== X)
        ),
        caught(equivalence_post(Side, Rel, X, Y, B, Goal), Goal, Post),
        (   Side == left -> Fallback = connective(B, F, 7, Goal)
        ;   Fallback = connective(F, B, 7, Goal)
        ),
        Exp = ( Guard -> must_be_boolean(B, Goal, 1), Post ; Fallback ).

% equivalence_post(+Side, +Rel, ?X, ?Y, ?B, +Goal): what connective/4
% posts for B #<=> (X Rel Y) (Side left) or (X Rel Y) #<=> B (right), B
% a 0/1 variable, X and Y variables or integers within the range, not
% the same variable: the comparison's own 0/1 variable, as
% reify_comparison/5 gives it, and the equivalence of the two by bool/4,
% their operands in the order the connective has them.
equivalence_post(left, Rel, X, Y, B, Goal) :-
        plain_comparison(Rel, X, Y, BQ, Goal),
        bool(7, B, BQ, 1).
equivalence_post(right, Rel, X, Y, B, Goal) :-
        plain_comparison(Rel, X, Y, BQ, Goal),
        bool(7, BQ, B, 1).

% ---- Domains written in the clause ----

% in_expansion(?X, ?R, -Exp): X in R, R a range written out in the
% clause, its set worked out here once.  At run time the native path
% takes an unconstrained X (or an integer in the set); any other X goes
% through the front end's check of X and its telling, the range already
% read.  A range the front end refuses (its error) or finds empty (a
% failure, after X's check) is left to the front end.
in_expansion(X, R, clpfd:( '$fd_in_fresh'(X, Set) -> true ; in_known_set(X, Set, X in R) )) :-
        var(X), ground(R),
        catch(range_set(R, X in R, 2, Set), error(_, _), fail), !,
        Set \== [].

% in_set_expansion(?X, ?S, -Exp): X in_set S, S a set written out in the
% clause, the same way.
in_set_expansion(X, S, clpfd:( '$fd_in_fresh'(X, S) -> true ; in_known_set(X, S, X in_set S) )) :-
        var(X), ground(S),
        is_fdset(S), S \== [].

% domain_expansion(?L, ?Min, ?Max, -Exp): domain(L, Min, Max) with Min
% and Max integers of the clause, Min =< Max: the native path, else the
% front end.
domain_expansion(L, Min, Max, clpfd:( '$fd_domain_fresh'(L, Min, Max) -> true
                                    ; domain_checked(L, Min, Max) )) :-
        integer(Min), integer(Max),
        fd_integer(Min), fd_integer(Max),
        Min =< Max.

% ---- The loader's hook ----

% expand_loaded_clause(+Clause, -Expanded): what the library's
% user:term_expansion/2 clause asks (written in ixcompiler.pl beside the
% indexical compiler's, and idle until this predicate, the last of the
% library, is defined).
expand_loaded_clause(Clause, Expanded) :-
        prolog_load_context(module, M),
        expanding,
        expand_clause(Clause, M, Expanded).
