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
%         four terms, also (and tried first): those two variables unbound
%         and distinct, the others integers (Q #\= Q1 + D with D an
%         integer at run time): X - Y against a constant computed at run
%         time.
% Either way the posting runs under the front end's catch, so that an
% overflow names the same constraint.  A difference X - Y against a
% constant has no guard goals of its own: its native posting tests that
% X and Y are distinct unbound variables and the constant a small
% integer, and answers so having done nothing otherwise (then the front
% end runs); for X #\= Y + C with a side an integer (a given of a puzzle)
% it does what the front end does, with no reading of the sum.  It runs
% outside any if-then-else's condition, as every
% posting here does: a posting under a choicepoint of its own making
% would copy each suspension list it extends and trail the copy.
%
% B #<=> (X Rel Y) and (X Rel Y) #<=> B, Rel one of #=, #\=, #<, #=<, #>,
% #>=, with B and X variables and Y a variable or an integer of the
% source are compiled the same way into what the reification front end
% (reify.pl) posts for them when B and X are distinct unbound variables
% and Y is one too, distinct from both, or an integer within the domains'
% range: B made a 0/1 variable and given to the comparison's propagator
% as its 0/1 variable, eq_iff/4, le_iff/4 or lt_iff/4 (for #\=, eq_iff/4's
% and its negation by bool/4).
% Any other reified formula whose sides are comparisons or variables (B #<=> C
% with C's sides expressions, C1 #<=> C2, #\, #=>, #<= and #\/ over
% comparisons) is compiled into one call of the native posting of reified
% difference items ($fd_post_formula/1, formulas.cpp), which takes every
% binding its items stand for and hands any other, having done nothing,
% to formula_answer/2 (reify.pl), the front end.
% A reified count, domain([B], 0, 1) and then B #<=> (X #= Y) or
% (X #= Y) #<=> B, is compiled as one native call that does both for a
% plain B (fresh_boolean_iff/5).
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
% no load is in progress, or the debugger is on).  Exp says what runs in
% the terms of the front end; the clause holds it as clause_form/2 gives
% it.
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
        (   var(P), reified_expansion(P, Q, left, P #<=> Q, Exp0) -> Exp = Exp0
        ;   var(Q), reified_expansion(Q, P, right, P #<=> Q, Exp0) -> Exp = Exp0
        ;   formula_expansion(P #<=> Q, Exp)
        ).
constraint_expansion(P #=> Q, Exp) :- formula_expansion(P #=> Q, Exp).
constraint_expansion(P #<= Q, Exp) :- formula_expansion(P #<= Q, Exp).
constraint_expansion(P #\/ Q, Exp) :- formula_expansion(P #\/ Q, Exp).
constraint_expansion(P #\ Q, Exp) :- formula_expansion(P #\ Q, Exp).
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
expand_body((A , B), M, G, C0, C) :- !,
        (   fresh_boolean_iff(A, B, M, Fused, Rest) ->
            (   Rest = rest(R) -> G = (Fused , R1), expand_body(R, M, R1, yes, C)
            ;   G = Fused, C = yes
            )
        ;   G = (A1 , B1),
            expand_body(A, M, A1, C0, C1), expand_body(B, M, B1, C1, C)
        ).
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
            constraint_expansion(G, E) ->
            clause_form(E, G1),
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
constraint_goal(_ #=> _).
constraint_goal(_ #<= _).
constraint_goal(_ #\/ _).
constraint_goal(_ #\ _).
constraint_goal(_ in _).
constraint_goal(_ in_set _).
constraint_goal(domain(_, _, _)).

% arith_expansion(+Rel, ?L, ?R, +Goal, -Exp): Goal, L Rel R, compiled.
% V #= abs(X - Y + C) (either side, part_side/4 and abs_difference/5 of
% arith.pl reading it as the front end does) is the native posting of
% its item, which tests the bindings itself and declines, having done
% nothing, where they are not its own: the front end then.
arith_expansion(=, L, R, Goal, clpfd:Exp) :-
        part_side(L, R, V, abs(A)),
        abs_difference(A, X, Y, C, Goal), !,
        Exp = ( '$fd_post_abs_difference'(X, Y, C, V, Goal, Res), abs_difference_answer(Res, Goal) ).
arith_expansion(Rel, L, R, Goal, clpfd:Exp) :-
        plain_linear(L), plain_linear(R),
        linearize(L, 1, Ts0, Ts1, 0, C1, Goal),
        linearize(R, -1, Ts1, [], C1, C0, Goal),
        merge_terms(Ts0, C0, Ts, C),
        term_variables(L-R, Vs),
        Fallback = arith_rel(Rel, L, R, Goal),
        all_unbound(Ts, C, Rel, Vs, Goal, Fallback, Guard1, Post1),
        (   Guard1 == whole -> Exp = Post1
        ;   difference_with_integers(Ts, C, Rel, Vs, Goal, Fallback, Guard2, Post2) ->
            % The guards exclude each other (Guard2 wants the other terms'
            % variables integers, Guard1 unbound): the integer case first,
            % the usual one (Q #\= Q1 + D in a loop over D).
            Exp = ( Guard2 -> Post2 ; Guard1 -> Post1 ; Fallback )
        ;   Exp = ( Guard1 -> Post1 ; Fallback )
        ).

% all_unbound(+Ts, +C, +Rel, +Vs, +Goal, +Fallback, -Guard, -Post): the
% form Ts + C Rel 0 as it stands, every variable Vs unbound and distinct;
% Guard the atom whole when Post is the whole expansion, testing the
% bindings itself (a difference over the two variables of the source).
all_unbound(Ts0, C, Rel, Vs, Goal, Fallback, Guard, Post) :-
        Rhs0 is -C,
        rel_op(Rel, Rhs0, Op, Rhs1),
        (   gcd_terms(Ts0, Op, Rhs1, Ts, Rhs) ->
            (   two_variable_difference(Ts, Op, Rhs, Vs, Goal, Fallback, Post) -> Guard = whole
            ;   distinct_unbound(Vs, true, Guard),
                form_posting(Ts, Op, Rhs, Goal, Post)
            )
        ;   distinct_unbound(Vs, true, Guard),
            Post = fail
        ).

% two_variable_difference(+Ts, +Op, +Rhs, +Vs, +Goal, +Fallback, -Post):
% the form is X - Y Op Rhs and X and Y are all the variables Vs of the
% source: the native posting tests the bindings itself.
two_variable_difference([K1*X, K2*Y], Op, Rhs, [V1, V2], Goal, Fallback, Post) :-
        K1 =:= -K2, abs(K1) =:= 1, fd_integer(Rhs),
        (   V1 == X, V2 == Y -> true ; V1 == Y, V2 == X ),
        (   K1 =:= 1 -> unbound_difference(Op, X, Y, Rhs, Goal, Fallback, Post)
        ;   unbound_difference(Op, Y, X, Rhs, Goal, Fallback, Post)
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
form_posting([K1*X, K2*Y], Op, Rhs, Goal, Post) :-
        K1 =:= K2, abs(K1) =:= 1, integer(Rhs), !,
        % Two 0/1 variables first (their sum against 1 has items of its
        % own), else the linear item.
        boolean_sum_form(K1, Op, Rhs, Op1, Rhs1),
        general_posting([K1*X, K2*Y], Op, Rhs, Goal, General),
        caught(evaluate, Goal, Run),
        Post = ( '$fd_post_boolean_sum'(Op1, X, Y, Rhs1, R),
                 (   R =:= post_result(done) -> true
                 ;   R =:= post_result(queued) -> Run
                 ;   General
                 ) ).
form_posting(Ts, Op, Rhs, Goal, Post) :-
        general_posting(Ts, Op, Rhs, Goal, Post).

general_posting(Ts, Op, Rhs, Goal, Post) :-
        split_terms(Ts, Ks, Xs),
        (   checked_form(Ks, Rhs) ->
            (   Ts = [_, _, _|_] ->
                % The same item in one native call (sum_form.cpp), which
                % also narrows a new variable defined by the others
                % (D #= Y - X); the Prolog posting where it declines.
                % What follows the call is a predicate's, not the
                % clause's: a model of many sums compiles in less.
                % The terms and the goal built once for both calls.
                linear_op_code(Op, Code),
                Post = ( Ts1 = Ts, G1 = Goal,
                         '$fd_post_linear_form'(Ts1, Op, Code, Rhs, clpfd:G1, R),
                         sum_posted(R, Ts1, Op, Rhs, G1) )
            ;   caught(post_linear(Ks, Xs, Op, Rhs, Goal, checked), Goal, Post)
            )
        ;   caught(post_linear(Ks, Xs, Op, Rhs, Goal), Goal, Post)
        ).

% abs_difference_answer(+R, +Goal): after '$fd_post_abs_difference'/6
% answered R for the compiled Goal, L #= R: the item's first run under
% the front end's catch, or the front end.
abs_difference_answer(post_result(queued), Goal) :-
        catch(evaluate, error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).
abs_difference_answer(post_result(abs_declined), L #= R) :-
        arith_rel(=, L, R, L #= R).

% sum_posted(+R, +Ts, +Op, +Rhs, +Goal): after '$fd_post_linear_form'/6
% answered R for the compiled form Ts Op Rhs of Goal: its first run (1),
% nothing (2: posted at its fixpoint), or the posting in Prolog (0), under
% the front end's catch.
sum_posted(2, _, _, _, _).
sum_posted(1, _, _, _, Goal) :-
        catch(evaluate, error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).
sum_posted(0, Ts, Op, Rhs, Goal) :-
        split_terms(Ts, Ks, Xs),
        catch(post_linear(Ks, Xs, Op, Rhs, Goal, checked), error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).

% checked_form(+Ks, +Rhs): post_linear/5 would leave the form as it is
% (under the guard, its variables are distinct and unbound): small
% coefficients other than 0 with no common factor, a small right-hand
% side, sums within 64 bits (two_word_reach/2: hundreds of such terms may
% pass them).  Its posting then skips those steps (post_linear/6).
checked_form(Ks, Rhs) :-
        integer(Rhs), small_fd_integer(Rhs),
        nonzero_small(Ks, 0, A),
        two_word_reach(A, Rhs),
        coefficients_gcd(Ks, 0, 1).

% nonzero_small(+Ks, +A0, -A): Ks small integers other than 0, A0 plus
% their magnitudes A.
nonzero_small([], A, A).
nonzero_small([K|Ks], A0, A) :-
        integer(K), K =\= 0, small_fd_integer(K),
        A1 is A0 + abs(K),
        nonzero_small(Ks, A1, A).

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
                 ( R =:= post_result(done) -> true ; Rest )
               ).

% unbound_difference(+Op, ?X, ?Y, ?Rhs, +Goal, +Fallback, -Post): the same
% posting where X and Y must be distinct unbound variables and Rhs a
% small integer: '$fd_post_difference_unbound'/6 tests that itself and
% answers not_unbound having done nothing otherwise, so that the guard
% costs no goals of its own; Fallback then runs.
unbound_difference(Op, X, Y, Rhs, Goal, Fallback, Post) :-
        caught(difference_posted(R, Op, X, Y, Rhs, Goal), Goal, Rest),
        Post = ( '$fd_post_difference_unbound'(Op, X, Y, Rhs, Goal, R),
                 ( R =:= post_result(done) -> true ; R =:= post_result(not_unbound) -> Fallback ; Rest )
               ).

% difference_with_integers(+Ts, +C, +Rel, +Vs, +Goal, +Fallback, -Guard, -Post): the
% form holds X with coefficient 1, Y with -1 and at least one other
% term; with the others integers it is X - Y Op Rhs, Rhs computed from
% them at run time.
difference_with_integers(Ts, C, Rel, Vs, Goal, Fallback, Guard, Post) :-
        first_term(Ts, 1, X), first_term(Ts, -1, Y),
        others(Ts, X, Y, Ds), Ds = [_|Ds1], ( Ds1 = [] ; Ds1 = [_] ), !,
        rel_op(Rel, 0, _, Adjust),
        Base is Adjust - C,
        rhs_expression(Ds, Base, E),
        '$fd_minint_maxint'(MinInt, MaxInt),
        rel_op(Rel, 0, Op, _),
        form_vars(Ds, DVs),
        subtract_vars(Vs, [X, Y|DVs], Zs),
        (   Zs == [] ->
            integers(DVs, true, G1),
            (   var(E) -> Rhs = E, Guard = G1 ; Guard = (G1, Rhs is E) ),
            unbound_difference(Op, X, Y, Rhs, Goal, Fallback, Post)
        ;   distinct_unbound([X, Y|Zs], true, G0),
            integers(DVs, G0, G1),
            (   var(E) -> Rhs = E, G2 = G1 ; G2 = (G1, Rhs is E) ),
            Guard = (G2, Rhs >= MinInt, Rhs =< MaxInt),
            difference_posting(Op, X, Y, Rhs, Goal, Post)
        ).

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
% Vs are unbound and pairwise distinct, the var/1 tests first: they are
% the cheap ones, and the ones that fail when a variable of the source is
% an integer at run time (Q #\= Q1 + D's D).
distinct_unbound(Vs, G0, G) :-
        length(Vs, N),
        (   N >= 5 ->
            conj(G0, '$fd_distinct_unbound'(Vs), G)
        ;   unbound(Vs, G0, G1),
            pairwise_distinct(Vs, G1, G)
        ).

% distinct_answer(+R, +List): after $fd_distinct_unbound/1 answered R
% other than done: not_distinct, and the guard fails.
distinct_answer(post_result(not_distinct), _) :- fail.

unbound([], G, G).
unbound([V|Vs], G0, G) :-
        conj(G0, var(V), G1),
        unbound(Vs, G1, G).

pairwise_distinct([], G, G).
pairwise_distinct([V|Vs], G0, G) :-
        not_among(Vs, V, G0, G1),
        pairwise_distinct(Vs, G1, G).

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

% formula_expansion(+Goal, -Exp): Goal, a connective (#<=>, #=>, #<=,
% #\/, #\) whose sides are comparisons or variables, at least one a
% comparison, compiled into the native posting of reified difference items
% ($fd_post_formula/1, formulas.cpp), which takes every binding whose
% posting stands for the front end's and hands any other, having done
% nothing, to formula_answer/2 (reify.pl), the front end.
% B #<=> C with C's sides a variable or an integer each is left to
% reified_expansion/5 and the front end, as is a 0/1 variable that the
% other side holds: the native posting declines both.
formula_expansion(Goal, clpfd:'$fd_post_formula'(Goal)) :-
        arg(1, Goal, P), arg(2, Goal, Q),
        formula_side(P), formula_side(Q),
        (   var(P) -> nonvar(Q), \+ occurs_in(P, Q), \+ plain_iff(Goal, Q)
        ;   var(Q) -> \+ occurs_in(Q, P), \+ plain_iff(Goal, P)
        ;   true
        ).

formula_side(F) :- var(F), !.
formula_side(F) :- comparison(F, _, _, _).

plain_iff(_ #<=> F, F) :-
        comparison(F, _, X, Y),
        ( var(X) ; integer(X) ), !,
        ( var(Y) ; integer(Y) ), !.

occurs_in(V, T) :- term_variables(T, Vs), var_memberchk(V, Vs).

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
        caught(equivalence_post(Side, Rel, X, Y, B, Goal), Goal, Post0),
        (   Side == left -> Fallback = connective(B, F, 7, Goal)
        ;   Fallback = connective(F, B, 7, Goal)
        ),
        (   native_iff(Rel, X, Y, B, Goal, Native) ->
            Post = ( Native ; must_be_boolean(B, Goal, 1), Post0 )
        ;   Post = ( must_be_boolean(B, Goal, 1), Post0 )
        ),
        Exp = ( Guard -> Post ; Fallback ).

% native_iff(+Rel, ?X, ?Y, ?B, +Goal, -Native): the short posting of
% reif.cpp ($fd_post_iff/6) of the comparison's propagator with B as its
% 0/1 variable, as eq_iff/4, le_iff/4 or lt_iff/4 post it, for B a 0/1
% variable already (else it fails having done nothing, and the front
% end's check of B runs).  A posting known to prune nothing has run its
% propagation itself (R done); else the propagation it opens runs under
% the catch, as connective/4 runs it.
native_iff(Rel, X, Y, B, Goal, Native) :-
        native_comparison(Rel, X, Y, B, Kind, C, State, Susp),
        caught(evaluate, Goal, Run),
        Native = ( '$fd_post_iff'(C, State, clpfd:Goal, Susp, Kind, R) ->
                   ( R =:= post_result(done) -> true ; Run )
                 ).

% native_comparison(+Rel, ?X, ?Y, ?B, -Kind, -Constraint, -State, -Susp):
% the constraint, its state term and suspensions as eq_iff/4, le_iff/4 and
% lt_iff/4 post them (reif.pl), with the kind $fd_post_iff/6 reads.
native_comparison(=, X, Y, B, 0, eq_iff(X, Y, B), eq_iff(X, _, Y, _, B, _, _, 0), []).
native_comparison(=<, X, Y, B, 1, le_iff(X, Y, B), le_iff(X, _, Y, _, B, _, _, 0),
                  [minmax(X), minmax(Y), minmax(B)]).
native_comparison(>=, X, Y, B, 1, le_iff(Y, X, B), le_iff(Y, _, X, _, B, _, _, 0),
                  [minmax(Y), minmax(X), minmax(B)]).
native_comparison(<, X, Y, B, 2, lt_iff(X, Y, B), lt_iff(X, _, Y, _, B, _, _, 0),
                  [minmax(X), minmax(Y), minmax(B)]).
native_comparison(>, X, Y, B, 2, lt_iff(Y, X, B), lt_iff(Y, _, X, _, B, _, _, 0),
                  [minmax(Y), minmax(X), minmax(B)]).

% equivalence_post(+Side, +Rel, ?X, ?Y, ?B, +Goal): what connective/4
% posts for B #<=> (X Rel Y) (Side left) or (X Rel Y) #<=> B (right), B
% a 0/1 variable, X and Y variables or integers within the range, not
% the same variable and neither of them B: the comparison's propagator
% with B as its own 0/1 variable (see connective_post/6).
equivalence_post(_, Rel, X, Y, B, Goal) :-
        plain_comparison(Rel, X, Y, B, Goal).

% fresh_boolean_iff(+A, +B, +Module, -Fused, -Rest): the conjunction
% (A, B) begins with domain([V], 0, 1) and V #<=> (X #= Y) (or
% (X #= Y) #<=> V), both this module's, as a reified count writes them
% (V a new 0/1 variable), compiled as reified_expansion/5 would for =:
% Fused makes V's domain and posts the item in one native call
% ($fd_post_eq_iff_fresh/4) when V is a plain variable at run time and X
% and Y are as the compiled reified comparison takes them; any other
% binding runs the two goals the general way (fresh_iff_answer/3).  Rest
% is rest(G) for the goals G that follow in B, none when nothing does.
fresh_boolean_iff(A, B, M, Fused, Rest) :-
        nonvar(A), A = domain(L, Min, Max),
        Min == 0, Max == 1,
        nonvar(L), L = [V|T], T == [], var(V),
        nonvar(B),
        (   B = (R , Rest0) -> Rest = rest(Rest0) ; R = B, Rest = none ),
        nonvar(R), R = (P #<=> Q),
        (   var(P) -> V == P, F = Q ; V == Q, F = P ),
        nonvar(F), F = (X #= Y),
        var(X), X \== V,
        (   var(Y) -> Y \== X, Y \== V
        ;   integer(Y), fd_integer(Y)
        ),
        atom(M),
        (   M == clpfd -> true
        ;   prolog:'$imported'(A, M, clpfd), prolog:'$imported'(R, M, clpfd)
        ),
        native_comparison(=, X, Y, V, 0, C, State, []),
        Fused = clpfd:( Source = clpfd:R,
                        '$fd_post_eq_iff_fresh'(C, State, Source, S),
                        fresh_iff_answer(S, V, Source) ).

% fresh_iff_answer(+S, ?B, +Source): after $fd_post_eq_iff_fresh/4
% answered S for domain([B], 0, 1) and Source (post_results.pl): nothing
% more on done; the first run under the front end's catch on iff_queued;
% both goals the general way on iff_not_fresh.
fresh_iff_answer(post_result(done), _, _).
fresh_iff_answer(post_result(iff_not_fresh), B, _:Goal) :-
        domain([B], 0, 1),
        Goal = (P #<=> Q),
        connective(P, Q, 7, Goal).
fresh_iff_answer(post_result(iff_queued), _, _:Goal) :-
        catch(evaluate, error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).

% ---- Domains written in the clause ----

% in_expansion(?X, ?R, -Exp): X in R, R a range written out in the
% clause, its set worked out here once.  At run time the native path
% takes an unconstrained X (or an integer in the set); any other X goes
% through the front end's check of X and its telling, the range already
% read.  A range the front end refuses (its error) or finds empty (a
% failure, after X's check) is left to the front end.  A one-interval set
% is passed as its two bounds, so that the clause builds no set term and
% the native path has none to check.
in_expansion(X, R, clpfd:( Fresh -> true ; in_known_set(X, Set, X in R) )) :-
        var(X), ground(R),
        catch(range_set(R, X in R, 2, Set), error(_, _), fail), !,
        Set \== [],
        (   Set = [[Min|Max]] -> Fresh = '$fd_in_interval_fresh'(X, Min, Max)
        ;   Fresh = '$fd_in_fresh'(X, Set)
        ).

% clause_form(+Exp, -Body): an expansion as the clause holds it.  A
% domain's native path written as Native -> true ; FrontEnd costs a
% choicepoint and its cut on every call; the clause instead takes the
% native's answer (done, or not_fresh: nothing done) and a predicate
% indexed on it runs the front end on not_fresh, the goal it names built
% only then.
% The same holds for the answer of $fd_post_difference_unbound/6.  For a
% range written as its bounds and for a difference, the clause calls the
% natives' fallback forms ($fd_in_interval_status/3,
% $fd_post_difference_unbound/5, foreign.pl), which succeed on the
% answer done (0) and otherwise go on to the answer's predicate themselves: the
% clause then holds no answer variable and makes no second call.
% The walk opens a conjunction or a disjunction only after the one form
% it could be, and leaves an if-then-else's condition as it is: a
% condition holds tests only (the guards, a native's call, its answer's
% test), never one of the two forms.  The guards of a long sum are most
% of an expansion, and walking them cost more than the rest of the
% expansion's compilation.
clause_form(clpfd:E0, clpfd:E) :- !,
        clause_body(E0, E).
clause_form(E, E).

clause_body(E0, E) :- var(E0), !, E = E0.
clause_body((A0 , B0), E) :- !,
        (   difference_form((A0 , B0), Op, X, Y, Rhs, G) ->
            % The source: an atom when G is X #\= Y + Rhs (+) or X #\= Y
            % with Rhs 0 (#\=), which the fallback makes into the same
            % term again (difference_answer/5), so that the clause builds
            % no goal at every call (the item of X \= Y + C keeps none);
            % G itself otherwise.  No predicate of its own: each name is
            % an atom more in the library.
            (   Op == (\=), G == (X #\= Y + Rhs) -> S = (+)
            ;   Op == (\=), Rhs == 0, G == (X #\= Y) -> S = (#\=)
            ;   S = G
            ),
            (   Op == (=) -> E = '$fd_post_offset_unbound'(Op, X, Y, Rhs, S)
            ;   E = '$fd_post_difference_unbound'(Op, X, Y, Rhs, S)
            )
        ;   E = (A , B), clause_body(A0, A), clause_body(B0, B)
        ).
clause_body((A0 ; B0), E) :- !,
        (   interval_form((A0 ; B0), X, Min, Max, R) ->
            (   R == Min..Max -> E = '$fd_in_interval_status'(X, Min, Max)
            ;   E = ('$fd_in_interval_status'(X, Min, Max, S), in_interval_answer(S, X, Min, Max, R))
            )
        ;   E = (A ; B), clause_body(A0, A), clause_body(B0, B)
        ).
clause_body((A0 -> B0), (A0 -> B)) :- !, clause_body(B0, B).
clause_body(E, E).

% interval_form(+E, -X, -Min, -Max, -R): E is in_expansion/3's
% one-interval form for X in R.  The matching below takes E apart a
% level at a time, each unification a pattern of new variables against
% a bound term, so that nothing of E is bound.
interval_form(E, X, Min, Max, R) :-
        nonvar(E), E = (C ; K),
        nonvar(C), C = (F -> T), T == true,
        nonvar(F), F = '$fd_in_interval_fresh'(X, Min, Max),
        nonvar(K), K = in_known_set(X1, _, G), X1 == X,
        nonvar(G), G = (X2 in R), X2 == X.

% difference_form(+E, -Op, -X, -Y, -Rhs, -G): E is unbound_difference/7's
% posting of G, its fallback the front end's arith_rel/4 on G.
difference_form(E, Op, X, Y, Rhs, G) :-
        nonvar(E), E = (P, Ite),
        nonvar(P), P = '$fd_post_difference_unbound'(Op, X, Y, Rhs, G, R), var(R),
        nonvar(Ite), Ite = (Done ; Else),
        Done == (R =:= post_result(done) -> true),
        nonvar(Else), Else = (Declined ; Rest),
        nonvar(Declined), Declined = (T5 -> Fallback), T5 == (R =:= post_result(not_unbound)),
        nonvar(Fallback), Fallback = arith_rel(Rel, L, Rt, G5), G5 == G,
        nonvar(G), goal_rel(G, Rel1, L1, Rt1), Rel1 == Rel, L1 == L, Rt1 == Rt,
        nonvar(Rest), Rest = catch(Posted, Ball, Handler),
        Posted == difference_posted(R, Op, X, Y, Rhs, G),
        nonvar(Ball), Ball = error(Err, Culprit), var(Culprit),
        Err == representation_error(max_fd_integer),
        Handler == arith_overflow(Culprit, G).

% in_interval_answer(+S, ?X, +Min, +Max[, +R]): after
% $fd_in_interval_status/4 answered S for X in R (R Min..Max when not
% given; post_results.pl): nothing more on done, the front end's X in R
% on not_fresh.  The first is also $fd_in_interval_status/3's fallback.
in_interval_answer(post_result(done), _, _, _).
in_interval_answer(post_result(not_fresh), X, Min, Max) :-
        in_known_set(X, [[Min|Max]], X in Min..Max).

in_interval_answer(post_result(done), _, _, _, _).
in_interval_answer(post_result(not_fresh), X, Min, Max, R) :-
        in_known_set(X, [[Min|Max]], X in R).

% difference_answer(+R, +Op, ?X, ?Y, ?C, +Source): after
% $fd_post_difference_unbound/6 answered R for Goal (Source, or the goal
% that clause_body/2's atom Source stands for; post_results.pl): nothing
% more on done, the front end's Goal on not_unbound (the bindings not its
% own), else what
% post_difference/5 does after its answer, overflow named as arith_rel/4
% names it.  One clause an answer, so that no call leaves a choicepoint.
% It is also $fd_post_difference_unbound/5's fallback.  A propagation
% to run (queued, a side an integer) needs the goal only for an overflow.
difference_answer(post_result(done), _, _, _, _, _).
difference_answer(post_result(queued), _, X, Y, C, S) :-
        catch(evaluate, error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, S, X, Y, C)).
difference_answer(post_result(unify), Op, X, Y, C, S) :-
        difference_caught(post_result(unify), Op, X, Y, C, S).
difference_answer(post_result(bad_argument), Op, X, Y, C, S) :-
        difference_caught(post_result(bad_argument), Op, X, Y, C, S).
difference_answer(post_result(as_linear), Op, X, Y, C, S) :-
        difference_caught(post_result(as_linear), Op, X, Y, C, S).
difference_answer(post_result(not_unbound), _, X, Y, C, S) :-
        difference_answer(S, X, Y, C, G),
        goal_rel(G, Rel, L, R),
        % A variable against a small integer (V #>= Lb with Lb given at
        % run time): what the front end posts for the form K*V Rel Rhs0
        % that its reading gives (L - R as K*V - Rhs0; form_post/5 to
        % post_one/4: no common factor to take out, V a variable of the
        % goal).
        (   var(L), integer(R), small_fd_integer(R) ->
            rel_op(Rel, R, Op, Rhs),
            catch(post_one(Op, 1, L, Rhs), error(representation_error(max_fd_integer), Culprit),
                  arith_overflow(Culprit, G))
        ;   var(R), integer(L), small_fd_integer(L) ->
            Rhs0 is -L,
            rel_op(Rel, Rhs0, Op, Rhs),
            catch(post_one(Op, -1, R, Rhs), error(representation_error(max_fd_integer), Culprit),
                  arith_overflow(Culprit, G))
        ;   arith_rel(Rel, L, R, G)
        ).

% difference_answer(+S, ?X, ?Y, ?C, -G): the goal G that the source S
% of the clause's posting stands for.
difference_answer(+, X, Y, C, X #\= Y + C) :- !.
difference_answer(#\=, X, Y, _, X #\= Y) :- !.
difference_answer(G, _, _, _, G).

arith_overflow(Culprit, S, X, Y, C) :-
        difference_answer(S, X, Y, C, G),
        arith_overflow(Culprit, G).

difference_caught(R, Op, X, Y, C, S) :-
        difference_answer(S, X, Y, C, G),
        catch(difference_posted(R, Op, X, Y, C, G), error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, G)).

goal_rel(L #= R, =, L, R).
goal_rel(L #\= R, \=, L, R).
goal_rel(L #< R, <, L, R).
goal_rel(L #=< R, =<, L, R).
goal_rel(L #> R, >, L, R).
goal_rel(L #>= R, >=, L, R).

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

% expand_clause(+Clause): a goal of Clause's body, reached through the
% constructs expand_body/5 opens, is a constraint_goal/1.  Most clauses
% of a program hold none: this walk, which builds nothing, turns them
% down before the load context, the debugger and expand_clause/3's copy
% of the body are looked at.  It succeeds for every clause that
% expand_clause/3 would change (and for some it leaves alone: a
% constraint of another module, or one it cannot compile).  It and
% expand_body/1 take the names of the predicates they screen for: a name
% of their own would be an atom more in the library, and every atom a
% program makes would be numbered one further on (its predicates'
% switch tables list their keys in another order).
expand_clause(C) :- var(C), !, fail.
expand_clause(M:C) :- !,
        atom(M),
        expand_clause(C).
expand_clause((H :- B)) :-
        nonvar(H),
        expand_body(B).

expand_body(G) :- var(G), !, fail.
expand_body(M:G) :- !,
        atom(M),
        expand_body(G).
expand_body((A , B)) :- !,
        (   expand_body(A) -> true ; expand_body(B) ).
expand_body((A ; B)) :- !,
        (   expand_body(A) -> true ; expand_body(B) ).
expand_body((A -> B)) :- !,
        (   expand_body(A) -> true ; expand_body(B) ).
expand_body((A *-> B)) :- !,
        (   expand_body(A) -> true ; expand_body(B) ).
expand_body(if(A, B, D)) :- !,
        (   expand_body(A) -> true
        ;   expand_body(B) -> true
        ;   expand_body(D)
        ).
expand_body(\+ A) :- !,
        expand_body(A).
expand_body(call(A)) :- !,
        expand_body(A).
expand_body(G) :-
        constraint_goal(G).

% ---- The loader's hook ----

% expand_loaded_clause(+Clause, -Expanded): what the library's
% user:term_expansion/2 clause asks (written in ixcompiler.pl beside the
% indexical compiler's, and idle until this predicate, the last of the
% library, is defined).
expand_loaded_clause(Clause, Expanded) :-
        expand_clause(Clause),
        prolog_load_context(module, M),
        expanding,
        expand_clause(Clause, M, Expanded).
