% Cyclic terms given to the arithmetic and reification front ends of
% library(clpfd) (X = 1 + X, A #= X): every reading of such a term, the
% native ones and the general one in Prolog, ends with
% type_error(acyclic_term, T), T the argument it was found in as the user
% gave it (the whole side, or the whole formula) and the context the front
% end gives that argument's other errors, and ends at once.  A reading
% that followed the cycle ran until memory ran out, or without ever
% polling, past any time limit: every case runs under time_out/3, so that
% such a fault fails its case instead of hanging the file.  A cyclic list
% where a list is meant is type_error(list, L), as elsewhere.
%
% Each table gives the number of its cases and those whose outcome is not
% the one expected, as Case-expected(E)-got(O): N-[] passes.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

% outcome(+Goal, -O): how Goal ended, as a term that has no cycle, so that
% it can be written: acyclic(F, N) for type_error(acyclic_term, T) in
% context(G, N), G of name F and T cyclic and G's argument N; list(F, N)
% likewise for type_error(list, L); else what came instead (time_out,
% success, failure, or the error's formal term's name, its context's goal's
% name and argument).
outcome(Goal, O) :-
        catch(( time_out(Goal, 5000, R) -> O0 = R ; O0 = failure ), E, O0 = caught(E)),
        described(O0, O).

described(caught(error(type_error(acyclic_term, T), context(G, N))), acyclic(F, N)) :-
        compound(G), integer(N), arg(N, G, A), A == T, \+ acyclic_term(T), !,
        functor(G, F, _).
described(caught(error(type_error(list, L), context(G, N))), list(F, N)) :-
        compound(G), integer(N), arg(N, G, A), A == L, \+ acyclic_term(L), !,
        functor(G, F, _).
described(caught(error(Formal, Context)), error(Name, In)) :- !,
        ( compound(Formal) -> functor(Formal, Name, _) ; Name = Formal ),
        (   nonvar(Context), Context = context(G, N), compound(G) -> functor(G, F, _), In = F/N
        ;   In = other
        ).
described(caught(Ball), caught(Name)) :- !,
        ( compound(Ball) -> functor(Ball, Name, _) ; Name = Ball ).
described(O, O).

% checked(:Cases, -N, -Bad): Cases enumerates case(Case, Goal, Expected);
% N of them were run, Bad those whose Goal ended otherwise than Expected.
checked(Cases, N, Bad) :-
        findall(x, call(Cases, _, _, _), All),
        length(All, N),
        findall(C-expected(E)-got(O), ( call(Cases, C, G, E), outcome(G, O), O \== E ), Bad).

% ---- Cyclic expressions ----

% cyclic(?Shape, -X): X a cyclic expression of that shape.  The
% native reading folds X*2 until its coefficient passes 62 bits and 1*X
% never; a product, min, max and quotient are the general reading's.
cyclic(one_plus_x, X) :- X = 1 + X.
cyclic(x_plus_one, X) :- X = X + 1.
cyclic(x_minus_one, X) :- X = X - 1.
cyclic(negated, X) :- X = -X.
cyclic(times_two, X) :- X = X * 2.
cyclic(one_times, X) :- X = 1 * X.
cyclic(abs, X) :- X = abs(X).
cyclic(in_a_product, X) :- X = _ * (X + 1).
cyclic(in_a_min, X) :- X = min(_, 2 + X).
cyclic(in_a_max, X) :- X = max(X - 3, _).
cyclic(in_a_quotient, X) :- X = (1 - X) // 2.
% Past the native reading's count of cells before it checks for a cycle.
cyclic(after_a_long_sum, X) :- long_sum(5000, X, X).
cyclic(before_a_long_sum, X) :- long_sum(5000, 1 - X, S), X = S + 1.

% long_sum(+N, ?Tail, -S): S = V1 + (V2 + ... + (VN + Tail)), the Vi new.
long_sum(0, T, T) :- !.
long_sum(N, T, _ + S) :- N1 is N - 1, long_sum(N1, T, S).

% compared(+Kind, ?X): the comparison Kind posted in the clause's body,
% which the loader compiles (its fallback reaches the front end), with X
% on side ArgNo of a goal of name Rel (comparison_kind(Kind, Rel, ArgNo)).
compared(eq_left, X) :- X #= _.
compared(eq_right, X) :- _ #= X.
compared(ne_left, X) :- X #\= _.
compared(ne_right, X) :- _ #\= X.
compared(lt_left, X) :- X #< _.
compared(lt_right, X) :- _ #< X.
compared(le_left, X) :- X #=< _.
compared(le_right, X) :- _ #=< X.
compared(gt_left, X) :- X #> _.
compared(gt_right, X) :- _ #> X.
compared(ge_left, X) :- X #>= _.
compared(ge_right, X) :- _ #>= X.
% X within a longer side: the culprit is that side.
compared(in_a_sum, X) :- A + X #= A.
compared(in_a_scaled_side, X) :- A #\= 3 * X + A.
compared(in_a_difference, X) :- A - 1 #>= A - X.

comparison_kind(eq_left, #=, 1).
comparison_kind(eq_right, #=, 2).
comparison_kind(ne_left, #\=, 1).
comparison_kind(ne_right, #\=, 2).
comparison_kind(lt_left, #<, 1).
comparison_kind(lt_right, #<, 2).
comparison_kind(le_left, #=<, 1).
comparison_kind(le_right, #=<, 2).
comparison_kind(gt_left, #>, 1).
comparison_kind(gt_right, #>, 2).
comparison_kind(ge_left, #>=, 1).
comparison_kind(ge_right, #>=, 2).
comparison_kind(in_a_sum, #=, 1).
comparison_kind(in_a_scaled_side, #\=, 2).
comparison_kind(in_a_difference, #>=, 2).

% called(?Kind, ?X, ?A, -Goal, -Rel, -ArgNo): the same built as a term,
% for call/1.
called(Kind, X, A, Goal, Rel, ArgNo) :-
        mem(Kind-Rel-ArgNo, [eq-(#=)-1, eq-(#=)-2, ne-(#\=)-1, ne-(#\=)-2, lt-(#<)-1, lt-(#<)-2,
                             le-(#=<)-1, le-(#=<)-2, gt-(#>)-1, gt-(#>)-2, ge-(#>=)-1, ge-(#>=)-2]),
        (   ArgNo =:= 1 -> Goal =.. [Rel, X, A] ; Goal =.. [Rel, A, X] ).

comparison_compiled(Shape/Kind, ( cyclic(Shape, X), compared(Kind, X) ), acyclic(Rel, ArgNo)) :-
        cyclic(Shape, _), comparison_kind(Kind, Rel, ArgNo).

comparison_called(Shape/Kind/ArgNo, ( cyclic(Shape, X), called(Kind, X, _, G, Rel, ArgNo), call(G) ),
                  acyclic(Rel, ArgNo)) :-
        cyclic(Shape, _), called(Kind, _, _, _, Rel, ArgNo).

expect(cyclic_sides_of_comparisons_compiled, N-Bad, checked(comparison_compiled, N, Bad), [195-[]]).
expect(cyclic_sides_of_comparisons_called, N-Bad, checked(comparison_called, N, Bad), [156-[]]).

% ---- Cyclic expressions under the connectives ----

% reified(+Kind, ?X): a formula whose comparison has X on a side, posted
% in the clause's body; the culprit is the formula's argument ArgNo, the
% comparison (or the formula) that holds X (reified_kind(Kind, Name,
% ArgNo)).
reified(iff_right, X) :- _ #<=> (_ #= X).
reified(iff_left, X) :- (X #< _) #<=> _.
reified(iff_integer, X) :- 1 #<=> (X #=< 3).
reified(iff_two_comparisons, X) :- (_ #= X) #<=> (_ #= 1).
reified(implies_left, X) :- (_ #\= X) #=> _.
reified(implies_right, X) :- _ #=> (X #>= _).
reified(implied_by, X) :- _ #<= (_ #=< X).
reified(or_left, X) :- (X #> _) #\/ _.
reified(or_of_three, X) :- (_ #= 1) #\/ (_ #= 2) #\/ (_ #= X).
reified(xor, X) :- _ #\ (_ #= X).
reified(and, X) :- (_ #= X) #/\ _.
reified(not, X) :- #\ (_ #\= X).
reified(nested, X) :- _ #<=> ((_ #= 1) #/\ (_ #\/ (X #< 5))).
% A reified count's pair of goals, compiled into one native call.
reified(fresh_boolean_left, X) :- domain([B], 0, 1), B #<=> (X #= _).
reified(fresh_boolean_right, X) :- domain([B], 0, 1), (_ #= X) #<=> B.

reified_kind(iff_right, #<=>, 2).
reified_kind(iff_left, #<=>, 1).
reified_kind(iff_integer, #<=>, 2).
reified_kind(iff_two_comparisons, #<=>, 1).
reified_kind(implies_left, #=>, 1).
reified_kind(implies_right, #=>, 2).
reified_kind(implied_by, #<=, 2).
reified_kind(or_left, #\/, 1).
reified_kind(or_of_three, #\/, 2).
reified_kind(xor, #\, 2).
reified_kind(and, #/\, 1).
reified_kind(not, #\, 1).
reified_kind(nested, #<=>, 2).
reified_kind(fresh_boolean_left, #<=>, 2).
reified_kind(fresh_boolean_right, #<=>, 1).

reified_compiled(Shape/Kind, ( cyclic(Shape, X), reified(Kind, X) ), acyclic(Name, ArgNo)) :-
        mem(Shape, [one_plus_x, x_plus_one, negated, one_times, abs, in_a_min, after_a_long_sum]),
        reified_kind(Kind, Name, ArgNo).

reified_called(Shape/Kind, ( cyclic(Shape, X), call(G) ), acyclic(Name, ArgNo)) :-
        mem(Shape, [one_plus_x, x_plus_one, x_minus_one, times_two, in_a_product]),
        mem(Kind-Name-ArgNo-G-X,
            [iff-(#<=>)-2-(_ #<=> (_ #= X))-X,
             iff_left-(#<=>)-1-((X #> 2) #<=> _)-X,
             implies-(#=>)-2-(_ #=> (_ #= X))-X,
             or-(#\/)-1-((_ #=< X) #\/ (_ #>= 3))-X,
             not-(#\)-1-(#\ (X #= 2))-X]).

expect(cyclic_expressions_in_formulas_compiled, N-Bad, checked(reified_compiled, N, Bad), [105-[]]).
expect(cyclic_expressions_in_formulas_called, N-Bad, checked(reified_called, N, Bad), [25-[]]).

% ---- Cyclic formulas ----

% formula(?Shape, -F): F a cyclic formula of that shape.  The native
% reading of a disjunction recursed on its left side for ever.
formula(and_left, F) :- F = (F #/\ _).
formula(or_left, F) :- F = (F #\/ _).
formula(or_right, F) :- F = (_ #\/ F).
formula(or_with_comparisons, F) :- F = (F #\/ (_ #= 1)).
formula(or_of_comparisons_right, F) :- F = ((_ #= 1) #\/ F).
formula(iff, F) :- F = (F #<=> _).
formula(implies, F) :- F = (_ #=> F).
formula(implied_by, F) :- F = (F #<= _).
formula(xor, F) :- F = (F #\ _).
formula(not, F) :- F = (#\ F).
formula(through_a_comparison, F) :- F = ((_ #= 1) #/\ (F #\/ _)).

% connected(+Kind, ?F): F posted as a side of a connective in the
% clause's body, argument ArgNo of a goal of name Name
% (connected_kind(Kind, Name, ArgNo)).
connected(iff_right, F) :- _ #<=> F.
connected(iff_left, F) :- F #<=> _.
connected(implies_left, F) :- F #=> _.
connected(implies_right, F) :- _ #=> F.
connected(implied_by, F) :- F #<= _.
connected(or, F) :- F #\/ (_ #= 2).
connected(xor, F) :- _ #\ F.
connected(and, F) :- _ #/\ F.
connected(not, F) :- #\ F.

connected_kind(iff_right, #<=>, 2).
connected_kind(iff_left, #<=>, 1).
connected_kind(implies_left, #=>, 1).
connected_kind(implies_right, #=>, 2).
connected_kind(implied_by, #<=, 1).
connected_kind(or, #\/, 1).
connected_kind(xor, #\, 2).
connected_kind(and, #/\, 2).
connected_kind(not, #\, 1).

formula_compiled(Shape/Kind, ( formula(Shape, F), connected(Kind, F) ), acyclic(Name, ArgNo)) :-
        formula(Shape, _), connected_kind(Kind, Name, ArgNo).

% The formula called as a goal itself: the culprit is the argument of its
% own connective that holds the cycle.
formula_called(Shape, ( formula(Shape, F), call(F) ), acyclic(Name, ArgNo)) :-
        mem(Shape-Name-ArgNo, [and_left-(#/\)-1, or_left-(#\/)-1, or_right-(#\/)-2,
                               or_with_comparisons-(#\/)-1, iff-(#<=>)-1, implies-(#=>)-2,
                               implied_by-(#<=)-1, xor-(#\)-1, not-(#\)-1]).

expect(cyclic_formulas_compiled, N-Bad, checked(formula_compiled, N, Bad), [99-[]]).
expect(cyclic_formulas_called, N-Bad, checked(formula_called, N, Bad), [9-[]]).

% ---- Cyclic lists ----

linear_list(Case, G, list(Name, ArgNo)) :-
        mem(Case-Name-ArgNo-G,
            [sum-sum-1-( L = [_|L], sum(L, #=, 3) ),
             sum_of_integers-sum-1-( L = [1, 2|L], sum(L, #>=, 3) ),
             coefficients-scalar_product-1-( L = [1|L], scalar_product(L, [_], #=, 3) ),
             variables-scalar_product-2-( L = [_|L], scalar_product([1, 2], L, #=<, 3) ),
             options-scalar_product-5-( L = [consistency(bounds)|L], scalar_product([1], [_], #=, 3, L) ),
             ac_coefficients-ac_linear-1-( L = [1|L], ac_linear(L, [_], 3) ),
             ac_variables-ac_linear-2-( L = [_|L], ac_linear([1], L, 3) )]).

expect(cyclic_lists_of_the_linear_constraints, N-Bad, checked(linear_list, N, Bad), [7-[]]).

% ---- A cyclic term's other faults ----

% Whatever else a cyclic side or formula holds (a part of the wrong kind
% before its cycle, a 0/1 variable that holds neither 0 nor 1), its error
% is the cycle's.
other_fault(Case, G, acyclic(Name, ArgNo)) :-
        mem(Case-Name-ArgNo-G,
            [atom_before_the_cycle-(#=)-2-( X = a + X, _ #= X ),
             no_expression_at_the_top-(#=<)-1-( X = f(X), X #=< _ ),
             list_at_the_top-(#>)-2-( X = [1|X], _ #> X ),
             atom_in_a_product-(#\=)-1-( X = (b * 2) + X, call(X #\= _) ),
             integer_in_a_formula-(#<=>)-2-( F = (2 #/\ F), _ #<=> F ),
             atom_in_a_formula-(#\/)-1-( F = (foo #\/ F), F #\/ _ ),
             atom_in_a_comparison-(#=>)-2-( F = ((c #= 1) #\/ F), _ #=> F ),
             boolean_without_0_or_1-(#<=>)-1-( B in 5..6, F = (B #/\ F), F #<=> _ ),
             negation-(#\)-1-( F = (#\ (3 #\/ F)), #\ F )]).

expect(a_cyclic_terms_other_faults_give_the_cycles_error, N-Bad, checked(other_fault, N, Bad), [9-[]]).

% ---- What has no cycle is read as before ----

% deep(+N, +Leaf, -E): abs(abs(...abs(Leaf)...)), N levels.
deep(0, L, L) :- !.
deep(N, L, abs(E)) :- N1 is N - 1, deep(N1, L, E).

% deep_formula(+N, ?X, -F): (X #\= 1) #/\ ((X #\= 2) #/\ ... (X #\= N)).
deep_formula(1, X, X #\= 1) :- !.
deep_formula(N, X, F #/\ (X #\= N)) :- N1 is N - 1, deep_formula(N1, X, F).

% Past the general reading's first walk (256 levels), which leaves such a
% term to the cycle's test and the whole walk: read, or faulted, as any.
expect(deep_acyclic_terms, Case-R,
       (   mem(Case, [expression, expression_fault, formula, formula_fault, negation]),
           catch(time_out(deep_acyclic(Case, R), 20000, success), error(E, _), R = E)
       ),
       [expression-(0..3), expression_fault-type_error(integer, a), formula-({0}\/(301..400)),
        formula_fault-domain_error(boolean, 2), negation-((inf..0)\/(2..sup))]).

deep_acyclic(expression, D) :-
        X in -3..3, deep(300, X, E), Y #= E, fd_dom(Y, D).
deep_acyclic(expression_fault, _) :-
        deep(300, a, E), _ #= E.
deep_acyclic(formula, D) :-
        X in 0..400, deep_formula(300, X, F), B #<=> F, B = 1, fd_dom(X, D).
deep_acyclic(formula_fault, _) :-
        deep_formula(300, _, F), _ #<=> (F #/\ 2).
deep_acyclic(negation, D) :-
        negations(301, X #= 1, F), call(F), fd_dom(X, D).

% negations(+N, +F0, -F): #\ #\ ... #\ F0, N times.
negations(0, F, F) :- !.
negations(N, F0, #\ F) :- N1 is N - 1, negations(N1, F0, F).


% Sides past the native reading's check, and a side that holds one long
% sum twice (shared, no cycle): posted and propagated.
expect(long_acyclic_sides, Case-R,
       (   mem(Case, [sum, shared_sum, reified_sum, compiled]),
           time_out(long_acyclic(Case, R), 20000, success)
       ),
       [sum-5000, shared_sum-5000, reified_sum-(1-5000), compiled-5000]).

long_acyclic(sum, M) :-
        long_sum(5000, 0, S), term_variables(S, Vs), domain(Vs, 0, 1),
        call(S #= 5000), sum(Vs, #=, M).
long_acyclic(shared_sum, M) :-
        long_sum(5000, 0, S), term_variables(S, Vs), domain(Vs, 0, 1),
        call(S + S #>= 10000), sum(Vs, #=, M).
long_acyclic(reified_sum, B-M) :-
        long_sum(5000, 0, S), term_variables(S, Vs), domain(Vs, 0, 1),
        call(B #<=> (S #>= 5000)), B = 1, sum(Vs, #=, M).
long_acyclic(compiled, M) :-
        long_sum(5000, 0, S), term_variables(S, Vs), domain(Vs, 0, 1),
        M #= S, M #>= 5000.
