% library(clpfd)'s load-time compilation of the arithmetic constraints:
% which goals it compiles and into which postings, which clauses its
% term_expansion/2 hook rewrites, that it answers only while a file is
% loaded (a meta-call goes to the run-time front end), and that the
% compiled clauses of this file give what the front end gives on the
% bindings the expansion cannot see.  tests/prolog/clpfd_expand_random.pl
% compares the two paths on random constraints.

:- use_module(library(clpfd)).
:- use_module('attributes/domain', []).

:- dynamic expanded/2.

% Placeholders: the table's variables are the goals' own.
true(_).
true(_, _).
true(_, _, _).
true(_, _, _, _).

% shape(Name, Goal, Posts): Goal expands into a choice of the postings
% Posts (tried in turn, then the front end), or is left alone (none).
shape(difference, X #= Y, ['$fd_post_difference_unbound']) :- true(X, Y).
shape(queens_offset, Q #\= Q1 + D, ['$fd_post_difference_unbound', '$fd_post_linear_form']) :- true(Q, Q1, D).
shape(offset_minus, Q #\= Q1 - D, ['$fd_post_difference_unbound', '$fd_post_linear_form']) :- true(Q, Q1, D).
shape(less_offset, X + 1 #=< Y, ['$fd_post_difference_unbound']) :- true(X, Y).
shape(strict, X #< Y, ['$fd_post_difference_unbound']) :- true(X, Y).
% Three variables, one of them cancelled: a guard tests all three, then
% the posting that takes any binding.
shape(cancelled_third, X - Z #< Y - Z, ['$fd_post_difference']) :- true(X, Y, Z).
shape(one_var, X #\= 0, [post_one]) :- true(X).
shape(one_var_scaled, 3*X #>= 7, [post_one]) :- true(X).
shape(linear, 2*X + 3*Y #=< Z, ['$fd_post_linear_form']) :- true(X, Y, Z).
shape(ground_factor, (1+2)*X #= Y - X, [post_linear]) :- true(X, Y).
shape(cancelled, X - X #= 0, [true]) :- true(X).
shape(no_vars_false, 2 #< 1, [fail]).
shape(sendmore, 1000*S + 100*E + 10*N + D + 1000*M + 100*O + 10*R + E
                    #= 10000*M + 1000*O + 100*N + 10*E + Y, ['$fd_post_linear_form']) :-
        true(S, E, N, D), true(M, O, R, Y).
shape(product, X #= Y*Z, none) :- true(X, Y, Z).
% The absolute value of a difference: its item's posting, which tests the
% bindings itself; a plain abs(X) is the front end's.
shape(abs_difference, D #= abs(X - Y), ['$fd_post_abs_difference']) :- true(D, X, Y).
shape(abs_offset_left, abs(X - 3 - Y) #= D, ['$fd_post_abs_difference']) :- true(D, X, Y).
shape(abs_plain, D #= abs(X), none) :- true(D, X).
shape(abs_product, D #= abs(X * Y), none) :- true(D, X, Y).
shape(var_coefficient, K*X #= Y, none) :- true(K, X, Y).
shape(quotient, X #= Y // 2, none) :- true(X, Y).
shape(not_expression, X #= foo, none) :- true(X).
shape(float, X #= 2.5, none) :- true(X).
shape(reified_eq, B #<=> (X #= I), [eq_iff]) :- true(B, X, I).
shape(reified_ne, B #<=> (X #\= 3), [eq_iff]) :- true(B, X).
shape(reified_same, B #<=> (B #= 3), none) :- true(B).
shape(reified_less, B #<=> (X #< Y), [lt_iff]) :- true(B, X, Y).
shape(reified_at_least, B #<=> (X #>= 0), [le_iff]) :- true(B, X).
shape(reified_swapped, (X #= Y) #<=> B, [eq_iff]) :- true(X, Y, B).
shape(reified_swapped_ne, (X #\= 3) #<=> B, [eq_iff]) :- true(X, B).
shape(reified_both_formulas, (X #= 1) #<=> (Y #= 2), ['$fd_post_formula']) :- true(X, Y).
shape(reified_beyond, B #<=> (X #= 268435456), none) :- true(B, X).
shape(reified_expression, B #<=> (X #= Y + 1), ['$fd_post_formula']) :- true(B, X, Y).
shape(reified_offset, B #<=> (X + 3 #=< Y), ['$fd_post_formula']) :- true(B, X, Y).
shape(disjunction, X + 3 #=< Y #\/ Y + 5 #=< X, ['$fd_post_formula']) :- true(X, Y).
shape(implication, X #< Y #=> B, ['$fd_post_formula']) :- true(X, Y, B).
shape(disjunction_of_booleans, B #\/ C, none) :- true(B, C).
shape(nested, B #<=> (X #< Y #\/ Y #< X), none) :- true(B, X, Y).

% The expansion of each goal of the table, asked while this file loads.
:- forall(shape(Name, G, _),
          (   clpfd:compiled_goal(G, E) -> assertz(expanded(Name, E))
          ;   true
          )).


% posts(+Exp, -Names): the postings of an expansion, in the order tried.
% A difference over the source's two variables has no guard: its posting
% tests the bindings itself and then runs the front end when they are not
% its own.
posts(clpfd:('$fd_post_difference_unbound'(_, _, _, _, G, R), Rest), ['$fd_post_difference_unbound']) :- !,
        Rest = ( R0 =:= 0 -> true ; R5 =:= 5 -> arith_rel(_, _, _, G5) ; _ ),
        R0 == R, R5 == R, G5 == G.
posts(clpfd:'$fd_post_formula'(_), ['$fd_post_formula']) :- !.
posts(clpfd:('$fd_post_abs_difference'(_, _, _, _, G, R), abs_difference_answer(R1, G1)),
      ['$fd_post_abs_difference']) :- !,
        R1 == R, G1 == G.
posts(clpfd:(Guard -> Post ; Else), [P|Ps]) :- !,
        Guard \== fail,
        posting(Post, P),
        (   Else = (_ -> _ ; _) -> posts(clpfd:Else, Ps) ; Ps = [] ).

posting(('$fd_post_iff'(C, _, _, _, _, _) -> _ ; _), P) :- !, functor(C, P, _).
posting(true, true) :- !.
posting(fail, fail) :- !.
posting((_ in _, P0), P) :- !, posting(P0, P).
posting((_ = _, P0), P) :- !, posting(P0, P).
posting((must_be_boolean(_, _, _), P0), P) :- !, posting(P0, P).
posting(equivalence_post(_, Rel, _, _, _, _), P) :- !, comparison_iff(Rel, P).
posting(catch(P0, _, _), P) :- !, posting(P0, P).
posting((P0, _), P) :- !, posting(P0, P).
posting(G, P) :- functor(G, P, _).

% The propagator a reified comparison of two plain sides posts.
comparison_iff(=, eq_iff).
comparison_iff(\=, eq_iff).
comparison_iff(<, lt_iff).
comparison_iff(>, lt_iff).
comparison_iff(=<, le_iff).
comparison_iff(>=, le_iff).

test(expansion_shapes) :-
        forall(shape(Name, _, Want),
               (   (   expanded(Name, E) -> ( posts(E, Got) -> true ; Got = bad(E) ) ; Got = none ),
                   (   Got == Want -> true
                   ;   format(user_error, "~w: expected ~q, got ~q~n", [Name, Want, Got]), fail
                   )
               )).

% At run time the hook declines: call/1, findall/3 and the other
% meta-calls reach the front end.
test(no_expansion_at_run_time) :-
        \+ clpfd:compiled_goal(_ #= _, _),
        \+ clpfd:compiled_goal(_ #\= _ + 1, _),
        \+ clpfd:compiled_goal(_ #<=> (_ #= 1), _),
        \+ user:term_expansion((p(X) :- X #= 1), _).

% clause(Name, Clause, Expanded): what the hook makes of Clause while this
% file loads: a body's constraints compiled through the control
% constructs, in the module the body runs in; other terms left alone
% (none).
:- dynamic hooked/2.

clause_case(conjunction, (p(X, Y) :- X #= Y + 1, q(Y)), (p(X, Y) :- clpfd:_, q(Y))).
clause_case(if_then_else, (p(X) :- ( X #> 0 -> q(X) ; \+ X #< 0 )),
            (p(X) :- ( clpfd:_ -> q(X) ; \+ clpfd:_ ))).
clause_case(call, (p(X) :- call(X #\= 2)), (p(X) :- call(clpfd:_))).
clause_case(qualified, (p(X) :- clpfd:(X #\= 2)), (p(X) :- clpfd:clpfd:_)).
clause_case(other_module, (p(X) :- lists:(X #\= 2)), none).
clause_case(not_linear, (p(X, Y) :- X #= Y*Y), none).
clause_case(meta_argument, (p(X, L) :- findall(X, X #= 1, L)), none).
clause_case(variable_goal, (p(G) :- G), none).
clause_case(fact, p(1), none).
clause_case(directive, (:- X #= 1), none) :- true(X).
clause_case(grammar_rule, (p --> { X #= 1 }), none) :- true(X).

:- forall(clause_case(Name, C, _),
          (   user:term_expansion(C, E) -> assertz(hooked(Name, E)) ; true )).

test(hooked_clauses) :-
        forall(clause_case(Name, _, Want),
               (   (   hooked(Name, E) -> Got = E ; Got = none ),
                   (   Got = Want -> true
                   ;   format(user_error, "~w: expected ~q, got ~q~n", [Name, Want, Got]), fail
                   )
               )).

% scan_case(Name, Clause, Scan): whether the scan that turns plain
% clauses down before the expansion proper passes Clause on (yes) or not
% (no).  Every clause that expand_clause/3 changes must pass: asked of
% each case while this file loads, against the expansion itself.
scan_case(plain, (p(X) :- q(X), r(X)), no).
scan_case(fact, p(1), no).
scan_case(variable_body, (p(G) :- G), no).
scan_case(variable_head, (_ :- X #= 1), no) :- true(X).
scan_case(variable_clause, _, no).
scan_case(meta_argument, (p(X, L) :- findall(X, X #= 1, L)), no).
scan_case(constraint_argument, (p(X) :- q(X #= 1)), no).
scan_case(variable_module, (p(M, X) :- M:(X #= 1)), no).
scan_case(variable_module_clause, M:(p(X) :- X #= 1), no) :- true(M).
scan_case(grammar_rule, (p --> { X #= 1 }), no) :- true(X).
scan_case(deep_conjunction, (p(X) :- q, (r ; s -> t), u, X #= 1), yes).
scan_case(first_goal, (p(X) :- X #\= 1, q), yes).
scan_case(disjunction_right, (p(X) :- ( q ; X #< 1 )), yes).
scan_case(condition, (p(X) :- ( X #> 0 -> q ; r )), yes).
scan_case(soft_cut, (p(X) :- ( q *-> X in 1..3 ; r )), yes).
scan_case(if_else, (p(X) :- if(q, r, X #>= 2)), yes).
scan_case(if_then, (p(X) :- if(q, X #=< 2, r)), yes).
scan_case(negation, (p(X) :- \+ X #= 1), yes).
scan_case(call, (p(X) :- call(X #\= 2)), yes).
scan_case(qualified_goal, (p(X) :- clpfd:(X #\= 2)), yes).
scan_case(qualified_clause, user:(p(X) :- X #= 1), yes).
scan_case(domain, (p(L) :- domain(L, 1, 9)), yes).
scan_case(in_set, (p(X) :- X in_set [[1|3]]), yes).
scan_case(reified_count, (p(X, B) :- domain([B], 0, 1), B #<=> (X #= 3)), yes).
% Passed on, then left alone by the expansion.
scan_case(other_module, (p(X) :- lists:(X #\= 2)), yes).
scan_case(not_linear, (p(X, Y) :- X #= Y*Y), yes).

:- dynamic scanned/3.
:- forall(scan_case(Name, C, _),
          (   ( clpfd:expand_clause(C) -> S = yes ; S = no ),
              ( clpfd:expand_clause(C, user, _) -> E = yes ; E = no ),
              assertz(scanned(Name, S, E))
          )).

test(plain_clause_scan) :-
        forall(scan_case(Name, _, Want),
               (   scanned(Name, S, E),
                   (   S == Want, ( E == yes -> S == yes ; true ) -> true
                   ;   format(user_error, "~w: scan ~w (expected ~w), expansion ~w~n", [Name, S, Want, E]), fail
                   )
               )).

% A user's own hooks beside the library's: term_expansion/2 still gets
% the terms the library's hook turns down (a fact, a plain clause), and
% goal_expansion/5 the goals of a clause whose constraints the library
% compiled.
:- multifile user:term_expansion/2.
user:term_expansion(user_hooked_fact(X), [user_hooked_a(X), user_hooked_b(X)]).
user:term_expansion((user_hooked_rule(X) :- old_goal(X)), (user_hooked_rule(X) :- new_goal(X))).
user:goal_expansion(old_call(X), _, _, new_call(X), _).

old_goal(_) :- fail.
new_goal(ok).
old_call(_) :- fail.
new_call(X) :- X == 2.

user_hooked_fact(1).
user_hooked_rule(X) :- old_goal(X).
:- dynamic user_goal_hooked/1.  % for clause/2
user_goal_hooked(X) :- X #= 2, old_call(X).

test(user_hooks_beside_the_library) :-
        user_hooked_a(1), user_hooked_b(1),
        \+ catch(user_hooked_fact(_), _, fail),
        user_hooked_rule(R), R == ok,
        clause(user_goal_hooked(X), (C, G)),
        G == new_call(X), C = clpfd:_,
        user_goal_hooked(Y), Y == 2.

% Compiled in this file, run on bindings the expansion cannot see.
offset(Q, Q1, D) :- Q #\= Q1 + D.
sum3(X, Y, Z) :- X + Y #= Z.
eq_b(B, X, I) :- B #<=> (X #= I).

test(offset_all_variables) :-
        Q in 1..3, Q1 in 1..3, D in 0..1,
        offset(Q, Q1, D),
        Q = 1, Q1 = 1, D == 1.
test(offset_integer_offset) :-
        Q in 1..3, Q1 in 1..3,
        offset(Q, Q1, 1),
        Q1 = 2, fd_dom(Q, Dq), Dq == (1..2).
test(offset_aliased) :-
        offset(Q, Q, D), D in -2..2, fd_dom(D, Dd), Dd == ((-2)..(-1))\/(1..2), var(Q).
test(offset_integer_side) :-
        Q1 in 1..5, offset(3, Q1, 1), fd_dom(Q1, Dq), Dq == {1}\/(3..5).
test(offset_expression_bound) :-
        X in 0..5, offset(Q, X * 2, 1), Q = 1, fd_dom(X, Dx), Dx == (1..5).
test(offset_type_error) :-
        catch(offset(_, _, foo), error(E, Context), true),
        E == type_error(integer, foo),
        Context = context(Culprit, 2), Culprit = (A #\= B + foo), var(A), var(B).
test(offset_float) :-
        catch(offset(_, _, 1.0), error(E, _), true), E == type_error(integer, 1.0).
test(sum_aliased) :-
        sum3(X, X, 6), X == 3.
test(sum_folded) :-
        sum3(2, Y, 5), Y == 3.
test(reified_integer) :-
        X in 0..3, eq_b(B, X, 2), fd_dom(B, Db), Db == (0..1), X = 2, B == 1.
test(reified_variable) :-
        X in 0..3, I in 4..5, eq_b(B, X, I), B == 0.
test(reified_aliased) :-
        eq_b(B, B, 1), fd_dom(B, Db), Db == (0..1), B = 1.
test(reified_not_boolean) :-
        catch(eq_b(2, _, 1), error(E, _), true), E == domain_error(boolean, 2).

% A difference over the source's two variables, compiled with no guard of
% its own (the native posting tests the bindings and hands the others to
% the front end): on every kind of binding, the same outcome as the front
% end's (call/1 is not expanded), the domains and the suspension counts
% alike.
ne3(X, Y) :- X #\= Y + 3.
le2(X, Y) :- X #=< Y + 2.
ge0(X, Y) :- X #>= Y.
lt0(X, Y) :- X #< Y.
gt0(X, Y) :- X #> Y.
eq0(X, Y) :- X #= Y.
ne0(X, Y) :- X #\= Y.

binding_case(free, _, _).
binding_case(domains, X, Y) :- X in 1..9, Y in 1..9.
binding_case(x_integer, X, Y) :- X = 5, Y in 1..9.
binding_case(y_integer, X, Y) :- X in 1..9, Y = 4.
binding_case(both_integers, 7, 4).
binding_case(aliased, X, X) :- X in 1..9.
binding_case(aliased_free, X, X).
binding_case(x_expression, X, Y) :- Z in 1..4, X = Z * 2, Y in 0..9.
binding_case(y_expression, X, Y) :- Z in 1..4, X in 1..9, Y = Z + 1.
binding_case(x_atom, foo, _).
binding_case(y_float, _, 2.5).
binding_case(x_beyond_small, 268435456, _).
binding_case(x_frozen, X, Y) :- freeze(X, true), Y in 1..9.
binding_case(y_integer_frozen_x, X, 4) :- freeze(X, true).
binding_case(y_integer_free_x, _, 4).
binding_case(x_integer_free_y, 4, _).
binding_case(y_top_end, X, 268435455) :- X in 0..sup.
binding_case(y_bottom_end, X, -268435456) :- X in inf..0.
binding_case(x_top_end, 268435455, Y) :- Y in 0..sup.
binding_case(x_bottom_end, -268435456, Y) :- Y in inf..0.
binding_case(y_beyond_small, X, -268435457) :- X in inf..0.

run_binding(Path, Name, Pred, Out) :-
        binding_case(Name, X, Y),
        (   catch(( posted(Path, Pred, X, Y) -> O = true ; O = fails ), error(E, _), O = error(E)) ->
            (   O == true -> described([X, Y], Out) ; Out = O )
        ;   Out = fails
        ).

posted(compiled, ne3, X, Y) :- ne3(X, Y).
posted(compiled, le2, X, Y) :- le2(X, Y).
posted(called, ne3, X, Y) :- G = (X #\= Y + 3), call(G).
posted(called, le2, X, Y) :- G = (X #=< Y + 2), call(G).
posted(compiled, ge0, X, Y) :- ge0(X, Y).
posted(compiled, lt0, X, Y) :- lt0(X, Y).
posted(compiled, gt0, X, Y) :- gt0(X, Y).
posted(compiled, eq0, X, Y) :- eq0(X, Y).
posted(compiled, ne0, X, Y) :- ne0(X, Y).
posted(called, ge0, X, Y) :- G = (X #>= Y), call(G).
posted(called, lt0, X, Y) :- G = (X #< Y), call(G).
posted(called, gt0, X, Y) :- G = (X #> Y), call(G).
posted(called, eq0, X, Y) :- G = (X #= Y), call(G).
posted(called, ne0, X, Y) :- G = (X #\= Y), call(G).

described([], []).
described([V|Vs], [D|Ds]) :-
        (   fd_var(V) -> fd_dom(V, Dom), fd_degree(V, N), D = Dom/N
        ;   var(V) -> D = free
        ;   compound(V) -> term_variables(V, Ws), described(Ws, Dw), D = expression(Dw)
        ;   D = V
        ),
        described(Vs, Ds).

test(two_variable_difference_bindings) :-
        forall(( binding_case(Name, _, _), mem(Pred, [ne3, le2, ge0, lt0, gt0, eq0, ne0]) ),
               (   run_binding(compiled, Name, Pred, Got),
                   run_binding(called, Name, Pred, Want),
                   (   Got == Want -> true
                   ;   format(user_error, "~w ~w: compiled ~q, front end ~q~n", [Pred, Name, Got, Want]), fail
                   )
               )).

% X #\= Y + C with one side an integer at run time (a given of a puzzle):
% the compiled posting removes the value itself, or compares two
% integers; through call/1 the front end does it.  On every kind of
% domain, value and offset, each side the integer, both must give the
% same outcome, domains, suspensions and statistics, waking what the
% value's removal concerns (a variable fixed, a failure further on, a
% variable with a goal of its own), and past a choicepoint of the
% caller's backtracking must restore the state from before.
ne_offset(X, Y, C) :- X #\= Y + C.
ne_plain(X, Y) :- X #\= Y.

% target_case(Name, Vars): Vars, the first the one that loses a value.
target_case(interval, [Y]) :- Y in 1..9.
target_case(holes, [Y]) :- Y in (1..3) \/ (5..9).
target_case(two_values, [Y]) :- Y in {4, 6}.
target_case(wakes, [Y, Z]) :- Y in {4, 6}, Z in {6, 7}, Y #\= Z.
target_case(fails_later, [Y, Z, W]) :-
        Y in {4, 6}, Z in {6, 7}, W in {6, 7}, Y #\= Z, Y #\= W, Z #\= W.
target_case(frozen, [Y]) :- Y in {4, 6}, freeze(Y, true).
target_case(top_end, [Y]) :- Y in 268435450..268435455.
target_case(bottom_end, [Y]) :- Y in -268435456..(-268435450).
target_case(infinite, [Y]) :- Y in 0..sup.
target_case(free, [_]).

removed_value(V) :- mem(V, [0, 1, 4, 6, 9, 10, 268435455, 268435456, -268435456, -268435457]).
offset_value(C) :- mem(C, [0, 3, -1]).

% side_integer(+Side, +R, +C, -I): the integer I on Side that makes the
% other side lose R.
side_integer(x, R, C, I) :- I is R + C.
side_integer(y, R, C, I) :- I is R - C.

ne_posted(compiled, x, I, Y, C) :- ne_offset(I, Y, C).
ne_posted(compiled, y, I, Y, C) :- ne_offset(Y, I, C).
ne_posted(plain, x, I, Y, 0) :- ne_plain(I, Y).
ne_posted(plain, y, I, Y, 0) :- ne_plain(Y, I).
ne_posted(called, x, I, Y, C) :- G = (I #\= Y + C), call(G).
ne_posted(called, y, I, Y, C) :- G = (Y #\= I + C), call(G).

fd_counts(S) :-
        findall(K = V, ( mem(K, [resumptions, entailments, prunings, backtracks, constraints]),
                         fd_statistics(K, V) ), S).

ne_attempt(Path, Side, I, Vs, C, Out) :-
        Vs = [Y|_],
        fd_counts(_),
        catch(( ne_posted(Path, Side, I, Y, C) -> described(Vs, D), O = true(D) ; O = fails ),
              error(E, _), O = error(E)),
        fd_counts(S),
        Out = O/S.

:- dynamic ne_seen/1.

% ne_side_run(+Mode, +Path, +Case, +Side, +R, +C, -Out): the posting on
% fresh variables of Case, directly (plain) or under a choicepoint that
% is then backtracked into (choice), which must leave Vars as before.
ne_side_run(plain, Path, Case, Side, R, C, Out) :-
        target_case(Case, Vs), side_integer(Side, R, C, I),
        ne_attempt(Path, Side, I, Vs, C, Out).
ne_side_run(choice, Path, Case, Side, R, C, Out) :-
        target_case(Case, Vs), side_integer(Side, R, C, I),
        described(Vs, Before),
        retractall(ne_seen(_)),
        (   ne_attempt(Path, Side, I, Vs, C, O), assertz(ne_seen(O)), fail
        ;   true
        ),
        ne_seen(O),
        described(Vs, After),
        (   After == Before -> Out = O ; Out = not_restored(After) ).

test(ne_integer_side_against_front_end) :-
        forall(( target_case(Case, _), mem(Side, [x, y]), removed_value(R), offset_value(C),
                 mem(Mode, [plain, choice]), mem(Path, [compiled, plain]),
                 ( Path == plain -> C =:= 0 ; true ) ),
               (   ne_side_run(Mode, Path, Case, Side, R, C, Got),
                   ne_side_run(Mode, called, Case, Side, R, C, Want),
                   (   Got == Want -> true
                   ;   format(user_error, "~w ~w ~w ~w ~w ~w: ~q, front end ~q~n",
                              [Mode, Path, Case, Side, R, C, Got, Want]),
                       fail
                   )
               )).

% Two integers: compared, as the front end compares them (and neither
% counts a constraint or a failure).
test(ne_two_integers_against_front_end) :-
        forall(mem(X-Y-C, [7-4-3, 7-4-2, 0-0-0, 268435455-(-268435456)-1, (-268435456)-268435455-(-1),
                           268435456-0-268435456, 5-5-0, 5-4-0]),
               (   ne_attempt(compiled, x, X, [Y], C, Got),
                   ne_attempt(called, x, X, [Y], C, Want),
                   (   Got == Want -> true
                   ;   format(user_error, "~w ~w ~w: ~q, front end ~q~n", [X, Y, C, Got, Want]), fail
                   )
               )).

% The compiled posting's own test: on a binding it does not take it
% answers 5 and leaves everything as it was (no domain variable made, no
% constraint counted).
test(unbound_posting_declines) :-
        forall(mem(Case, [int_x, int_y, same, big_c, atom_c, compound_x]),
               (   declined(Case, X, Y, C),
                   fd_statistics(constraints, _),
                   clpfd:'$fd_post_difference_unbound'(\=, X, Y, C, g, R),
                   fd_statistics(constraints, N),
                   (   R == 5, N == 0, \+ fd_var(X), \+ fd_var(Y) -> true
                   ;   format(user_error, "~w: answered ~q, ~w constraints~n", [Case, R, N]), fail
                   )
               )).

declined(int_x, 3, _, 1).
declined(int_y, _, 3, 1).
declined(same, X, X, 1).
declined(big_c, _, _, 268435456).
declined(atom_c, _, _, a).
declined(compound_x, f(_), _, 1).

% The compiled X #\= Y + C and X #\= Y hand their native posting an atom
% for the goal, which the fallback makes into the goal again; a form the
% atom cannot stand for (C + Y) hands the goal itself.  On each binding
% the native posting does not take, the outcome and the whole error term
% (the goal its context names) are the front end's, up to renaming.
ne_swapped(X, Y) :- X #\= 3 + Y.

% source_case(Name, Shown, Kind): Shown, a dynamic copy of Name's clause
% (for clause/2), hands its posting a source of Kind.
source_case(ne3, shown_ne3(_, _), atom).
source_case(ne_offset, shown_offset(_, _, _), atom).
source_case(ne_plain, shown_plain(_, _), atom).
source_case(ne_swapped, shown_swapped(_, _), goal).

:- dynamic shown_ne3/2, shown_offset/3, shown_plain/2, shown_swapped/2.
shown_ne3(X, Y) :- X #\= Y + 3.
shown_offset(X, Y, C) :- X #\= Y + C.
shown_plain(X, Y) :- X #\= Y.
shown_swapped(X, Y) :- X #\= 3 + Y.

source_call(compiled, ne3, X, Y, _) :- ne3(X, Y).
source_call(compiled, ne_offset, X, Y, C) :- ne_offset(X, Y, C).
source_call(compiled, ne_plain, X, Y, _) :- ne_plain(X, Y).
source_call(compiled, ne_swapped, X, Y, _) :- ne_swapped(X, Y).
source_call(called, ne3, X, Y, _) :- G = (X #\= Y + 3), call(G).
source_call(called, ne_offset, X, Y, C) :- G = (X #\= Y + C), call(G).
source_call(called, ne_plain, X, Y, _) :- G = (X #\= Y), call(G).
source_call(called, ne_swapped, X, Y, _) :- G = (X #\= 3 + Y), call(G).

% fallback_binding(Name, X, Y, C)
fallback_binding(x_atom, foo, _, 1).
fallback_binding(y_float, _, 2.5, 1).
fallback_binding(x_compound, f(_), _, 1).
fallback_binding(x_integer, 5, Y, 2) :- Y in 1..9.
fallback_binding(y_integer, X, 2, 3) :- X in 1..9.
fallback_binding(both_integers, 7, 4, 3).
fallback_binding(both_equal, 7, 4, 0).
fallback_binding(aliased, X, X, 0) :- X in 1..9.
fallback_binding(aliased_free, X, X, 3).
fallback_binding(x_beyond_small, 268435456, _, 1).
fallback_binding(x_expression, X, Y, 1) :- Z in 1..4, X = Z * 2, Y in 0..9.
fallback_binding(x_other_module, X, Y, 1) :- domain:tag(X, k, v), Y in 1..9.
fallback_binding(x_frozen, X, Y, 1) :- freeze(X, true), Y in 1..9.
fallback_binding(c_beyond_small, _, _, 268435456).
fallback_binding(c_atom, _, _, foo).
fallback_binding(c_float, _, _, 1.5).
fallback_binding(c_unbound, _, _, _).
fallback_binding(fails, 4, 1, 3).

source_outcome(Path, Pred, Name, Out) :-
        fallback_binding(Name, X, Y, C),
        catch(( source_call(Path, Pred, X, Y, C) -> described([X, Y, C], D), O = true(D) ; O = fails ),
              Ball, O = caught(Ball)),
        Out = O.

% The kind of source of the native posting in clause body B.
posting_source(clpfd:P, Kind) :- !, posting_source(P, Kind).
posting_source((_ -> P ; _), Kind) :- !, posting_source(P, Kind).
posting_source('$fd_post_difference_unbound'(_, _, _, _, S), Kind) :-
        (   atom(S) -> Kind = atom ; compound(S) -> Kind = goal ).

test(difference_source_as_front_end) :-
        forall(source_case(Pred, Shown, Kind),
               (   clause(Shown, B), posting_source(B, K), K == Kind -> true
               ;   format(user_error, "~w: the posting's source is not ~w~n", [Pred, Kind]), fail
               )),
        forall(( source_case(Pred, _, _), fallback_binding(Name, _, _, _) ),
               (   source_outcome(compiled, Pred, Name, Got),
                   source_outcome(called, Pred, Name, Want),
                   (   subsumes_term(Got, Want), subsumes_term(Want, Got) -> true
                   ;   format(user_error, "~w ~w: compiled ~q, front end ~q~n", [Pred, Name, Got, Want]), fail
                   )
               )).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

% Posting between variables made before: the item, its val pair, a list
% cell on each side and the clause's own goal term, 23 words; a posting
% under a choicepoint of its own making would copy both variables'
% suspension lists and trail them (16 words more, 39).
test(posting_heap_words) :-
        X in 1..100, Y in 1..100,
        garbage_collect,
        statistics(global_stack_used, H0),
        posts(50, X, Y),
        statistics(global_stack_used, H1),
        Words is (H1 - H0) // 4 // 50,
        fd_degree(X, 50),
        (   Words < 30 -> true
        ;   format(user_error, "~w heap words a posting~n", [Words]), fail
        ).

posts(0, _, _) :- !.
posts(N, X, Y) :- ne3(X, Y), N1 is N - 1, posts(N1, X, Y).

% A sum of five variables or more has one native guard for all of them
% ($fd_distinct_unbound/1): on every kind of binding of its variables,
% the compiled clause must give what the front end gives (call/1 is not
% expanded): the outcome, the domains and the suspension counts.
sum5(A, B, C, D, E) :- 2*A + B + 3*C - D + E #=< 9.
sum6(A, B, C, D, E, F) :- A + B + C + D + E #= 4*F.

sum_binding(free, _).
sum_binding(domains, Vs) :- sum_domains(Vs).
sum_binding(first_integer, [1|Vs]) :- sum_domains(Vs).
sum_binding(last_integer, Vs) :- sum_domains(Vs), last_(Vs, 2).
sum_binding(first_and_last_aliased, [X|Vs]) :- sum_domains([X|Vs]), last_(Vs, X).
sum_binding(middle_aliased, [A, B, B|Vs]) :- sum_domains([A, B|Vs]).
sum_binding(aliased_free, [X, _, _, X|_]).
sum_binding(expression, [X|Vs]) :- sum_domains(Vs), Z in 0..2, X = Z + 1.
sum_binding(atom, [_, foo|_]).
sum_binding(frozen, [X|Vs]) :- sum_domains(Vs), freeze(X, true).
sum_binding(fails, [9|Vs]) :- sum_domains(Vs).

sum_domains([]).
sum_domains([V|Vs]) :- ( var(V) -> V in 0..3 ; true ), sum_domains(Vs).

last_([X], X) :- !.
last_([_|Xs], X) :- last_(Xs, X).

sum_posted(compiled, sum5, [A, B, C, D, E]) :- sum5(A, B, C, D, E).
sum_posted(compiled, sum6, [A, B, C, D, E, F]) :- sum6(A, B, C, D, E, F).
sum_posted(called, sum5, [A, B, C, D, E]) :- G = (2*A + B + 3*C - D + E #=< 9), call(G).
sum_posted(called, sum6, [A, B, C, D, E, F]) :- G = (A + B + C + D + E #= 4*F), call(G).

sum_outcome(Path, Pred, Name, Out) :-
        ( Pred == sum5 -> length(Vs, 5) ; length(Vs, 6) ),
        sum_binding(Name, Vs),
        (   catch(( sum_posted(Path, Pred, Vs) -> O = true ; O = fails ), error(E, _), O = error(E)) ->
            (   O == true -> described(Vs, Out) ; Out = O )
        ;   Out = fails
        ).

test(long_sum_guard_bindings) :-
        forall(( mem(Name, [free, domains, first_integer, last_integer, first_and_last_aliased, middle_aliased,
                            aliased_free, expression, atom, frozen, fails]),
                 ( Pred = sum5 ; Pred = sum6 ) ),
               (   sum_outcome(compiled, Pred, Name, Got),
                   sum_outcome(called, Pred, Name, Want),
                   (   Got == Want -> true
                   ;   format(user_error, "~w ~w: compiled ~q, front end ~q~n", [Pred, Name, Got, Want]), fail
                   )
               )).

% $fd_distinct_unbound(List) on made-up arguments: it succeeds exactly
% for a proper list of unbound variables, no two the same, whatever the
% length (a scan of those before for the first 32, a set past them), and
% ends on partial and cyclic lists.
distinct_case([], yes).
distinct_case([_], yes).
distinct_case([X, Y], yes) :- X in 1..3, freeze(Y, true).
distinct_case([X, X], no).
distinct_case([_, X, _, X], no).
distinct_case([_, 1], no).
distinct_case([_, f(_)], no).
distinct_case([_|_], no).
distinct_case(foo, no).
distinct_case(_, no).
distinct_case(L, no) :- L = [_, _|L].
distinct_case(L, yes) :- length(L, 40).
distinct_case(L, no) :- length(L0, 39), L0 = [X|_], append_(L0, [X], L).
distinct_case(L, no) :- length(L0, 39), last_(L0, X), append_(L0, [X], L).
distinct_case(L, no) :- length(L0, 35), L0 = [_, X|_], append_(L0, [Y, X], L), Y in 0..1.
distinct_case(L, no) :- length(L0, 50), append_(L0, [a], L).
distinct_case(L, no) :- length(L, 300), L = [_|T], last_(T, X), nth_(200, L, X).

append_([], L, L).
append_([X|Xs], L, [X|Ys]) :- append_(Xs, L, Ys).

nth_(1, [X|_], X) :- !.
nth_(N, [_|Xs], X) :- N1 is N - 1, nth_(N1, Xs, X).

test(distinct_unbound_guard) :-
        forall(distinct_case(L, Want),
               (   ( clpfd:'$fd_distinct_unbound'(L) -> Got = yes ; Got = no ),
                   (   Got == Want -> true
                   ;   format(user_error, "~w: got ~w, want ~w~n", [Want, Got, Want]), fail
                   ) )).

% The absolute value of a difference, compiled here, on bindings the
% expansion cannot see, against the same goal called (the front end):
% the same domains, the same failure, the same error.
abs_offset(D, X, Y) :- D #= abs(X - Y + 2).

abs_binding(variables, D, X, Y, (X in 0..5, Y in 0..5, D in 0..3)).
abs_binding(aliased, D, X, Y, (X = Y, X in 0..5)) :- true(D).
abs_binding(result_aliased, D, X, Y, (D = X, X in 0..5, Y in 0..5)).
abs_binding(integer_side, D, X, Y, (X = 4, Y in 0..9)) :- true(D).
abs_binding(negative_result, D, X, Y, (D = -1, X in 0..5, Y in 0..5)).
abs_binding(open_sides, D, X, Y, (D in 0..3)) :- true(X, Y).
abs_binding(wide_sides, D, X, Y, (X in 0..100, Y in 50..200, D in 0..1)).
abs_binding(expression_side, D, X, Y, (X = Z * 2, Z in 0..3, Y in 0..5, D = 0)).
abs_binding(non_integer, D, X, Y, (X = a)) :- true(D, Y).
abs_binding(past_the_range, D, X, Y, (X = 268435455, Y = -268435456)) :- true(D).

abs_outcome(Goal, Vs, R) :-
        catch(( call(Goal) -> abs_doms(Vs, R) ; R = fails ), error(E, _), R = error(E)).

abs_doms([], []).
abs_doms([V|Vs], [D|Ds]) :-
        (   var(V) -> fd_dom(V, D) ; integer(V) -> D = V ; D = expression ),
        abs_doms(Vs, Ds).

test(abs_difference_compiled_as_called) :-
        forall(abs_binding(Name, D, X, Y, Bind),
               (   abs_outcome((Bind, abs_offset(D, X, Y)), [D, X, Y], Compiled),
                   abs_binding(Name, D1, X1, Y1, Bind1),
                   G = (D1 #= abs(X1 - Y1 + 2)),
                   abs_outcome((Bind1, call(G)), [D1, X1, Y1], Called),
                   (   Compiled == Called -> true
                   ;   format(user_error, "~w: compiled ~q, called ~q~n", [Name, Compiled, Called]), fail
                   )
               )).
