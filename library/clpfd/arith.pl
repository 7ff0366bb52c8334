% The arithmetic constraints #=, #\=, #<, #=<, #>, #>= over expressions
% of integers and domain variables.  Part of module clpfd.
%
% Both sides are read into one linear form, sum of K*X plus a constant,
% with every nonlinear part replaced by an auxiliary variable bound to it
% by its own propagator: products and squares (post_product/3,
% post_square/2), quotients and remainders (post_quotient/3,
% post_modulo/3, post_remainder/3), min/max (minimum/2, maximum/2) and
% abs (the indexical constraint '|x|=y'; V #= abs(X - Y + C) is one item
% of its own, part_into/5).  The linear form is then
% posted by its shape:
%     no variable          the relation is checked at once;
%     one variable         its domain is restricted directly;
%     X - Y = 0            X and Y unified;
%     X - Y against C      a native difference item (post_difference/5):
%                          the binary cases' best propagators (\= waits
%                          until one side is fixed, = keeps the domains'
%                          holes, =< bounds);
%     anything else        the linear propagator (post_linear/4).
% Errors (naming the constraint): a constant that is not an integer, or a
% term that is no expression, is a type error, and so is a cyclic side
% (type_error(acyclic_term, Side)), which every walk below would follow
% for ever; a variable stands for a domain variable anywhere in an
% expression.  A bound that leaves the
% solver's integers, while the constraint is posted or later, is reported
% against the user's constraint, not against whichever of its auxiliary
% propagators found it: every propagator is posted with that constraint
% as its source.

X #= Y :- arith_rel(=, X, Y, X #= Y).
X #\= Y :- arith_rel(\=, X, Y, X #\= Y).
X #< Y :- arith_rel(<, X, Y, X #< Y).
X #=< Y :- arith_rel(=<, X, Y, X #=< Y).
X #> Y :- arith_rel(>, X, Y, X #> Y).
X #>= Y :- arith_rel(>=, X, Y, X #>= Y).

% arith_rel(+Rel, ?L, ?R, +Goal): L Rel R.  A difference of two
% variables against a constant, or a sum of three terms or more, that the
% native reading takes is read and posted in one call ('$fd_post_arith'/5,
% sum_form.cpp: the items posted below for the same form), which goes on
% to arith_answer/6 unless it is done; else a linear expression of
% variables and small integers (a sum built at run time) is read in one
% native call ('$fd_linear_form'/5, sum_form.cpp), which gives the form
% that linearize/8 and merge_terms/4 would; every other expression,
% errors included, is read here.
arith_rel(Rel, L, R, Goal) :-
        '$fd_post_arith'(Rel, L, R, Goal, clpfd:Goal).

% arith_answer(+Answer, +Rel, ?L, ?R, +Goal, +Source): after
% '$fd_post_arith'/5 answered Answer (post_results.pl): the propagation
% it queued under the front end's catch, or the front end's reading.
arith_answer(post_result(queued), _, _, _, Goal, _) :-
        catch(evaluate, error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).
arith_answer(post_result(arith_declined), Rel, L, R, Goal, _) :-
        arith_rel_read(Rel, L, R, Goal).

arith_rel_read(Rel, L, R, Goal) :-
        (   '$fd_linear_form'(L, R, Ts, C, 1) ->
            Post = form_post(Rel, Ts, C, Goal, _)
        ;   must_be_expression(L, Goal, 1),
            must_be_expression(R, Goal, 2),
            Post = arith_post(Rel, L, R, Goal)
        ),
        catch(Post,
              error(representation_error(max_fd_integer), Culprit),
              arith_overflow(Culprit, Goal)).

arith_post(=, L, R, Goal) :-
        part_side(L, R, V, E), !,
        part_into(E, V, Goal, Shared, Operands),
        close_target(Operands, V, Goal, Shared).
arith_post(Rel, L, R, Goal) :-
        linearize(L, 1, Ts0, Ts1, 0, C1, Goal, Shared),
        linearize(R, -1, Ts1, [], C1, C, Goal, Shared),
        merge_terms(Ts0, C, Ts2, C2),
        form_post(Rel, Ts2, C2, Goal, Shared),
        close_program_variables(Shared, Goal).

% close_program_variables(?Shared, +Goal): after a constraint Goal that
% read the parts Shared (Part-Auxiliary, linearize/8) into auxiliaries,
% some of them open: the variables of Goal that are no operand of a part
% (Z in Z #= X*Y + W, and W) and have an open end are closed at the
% range's ends.  An auxiliary keeps its end open for its part's values
% past the range, and such a variable, bounded by it, would take that
% open end although it holds no value past the range; closed, it stays
% finite as the clipped auxiliary left it, as labeling wants, whichever
% is posted first.  An operand's own bounds are the program's and stay;
% so does everything where every auxiliary is closed (the common case,
% domains set first: the parts' values lie within the range for good).
close_program_variables(Shared, _) :- var(Shared), !.
close_program_variables(Shared, _) :- closed_auxiliaries(Shared), !.
close_program_variables(Shared, Goal) :-
        term_variables(Goal, Vs),
        shared_parts(Shared, Ps),
        term_variables(Ps, Operands),
        '$fd_minint_maxint'(MinInt, MaxInt),
        close_open(Vs, Operands, MinInt, MaxInt).

% closed_auxiliaries(?Shared): every auxiliary read is an integer or has
% both bounds finite.
closed_auxiliaries(S) :- var(S), !.
closed_auxiliaries([_-Z|S]) :-
        (   integer(Z) -> true
        ;   var_bounds(Z, Min, Max), integer(Min), integer(Max)
        ),
        closed_auxiliaries(S).

shared_parts(S, []) :- var(S), !.
shared_parts([P-_|S], [P|Ps]) :- shared_parts(S, Ps).

close_open([], _, _, _).
close_open([V|Vs], Operands, MinInt, MaxInt) :-
        (   var(V), \+ var_memberchk(V, Operands),
            fd_min(V, Min), fd_max(V, Max), ( Min == inf ; Max == sup ) ->
            propagate_interval(V, MinInt, MaxInt)
        ;   true
        ),
        close_open(Vs, Operands, MinInt, MaxInt).

% part_side(?L, ?R, -V, -E): L = R is V = E, V a variable of the program
% that E does not hold, or an integer within the range, and E a product,
% quotient or absolute value, the parts whose values may pass the range.
% V then takes E's value itself: it holds only values within the range,
% so E's values past it go (in X #= abs(Y), Y = -268435456 goes), where
% an auxiliary for E would keep them.
part_side(L, R, V, E) :-
        (   plain_value(L), compound(R) -> V = L, E = R
        ;   plain_value(R), compound(L) -> V = R, E = L
        ),
        part_term(E),
        (   var(V) -> term_variables(E, Vs), \+ var_memberchk(V, Vs) ; true ).

plain_value(V) :- var(V), !.
plain_value(V) :- integer(V), fd_integer(V).

part_term(A * B) :- \+ ground(A), \+ ground(B).
part_term(_ // _).
part_term(abs(_)).

% part_into(+E, ?V, +Goal, ?Shared, -Operands): V = E, E's propagator
% posted with V as its result; Shared the parts of its operands read
% (linearize/8), Operands the variables or integers the propagator takes.
part_into(A * B, V, G, S, Os) :-
        linearize(A, 1, La, [], 0, Ca, G, S),
        linearize(B, 1, Lb, [], 0, Cb, G, S),
        (   La == [] -> K is -Ca, linearize_form(Lb, Cb, K, Ts, [], 0, C), part_form(Ts, C, V, G, S), Os = []
        ;   Lb == [] -> K is -Cb, linearize_form(La, Ca, K, Ts, [], 0, C), part_form(Ts, C, V, G, S), Os = []
        ;   form_var(La, Ca, X, G),
            form_var(Lb, Cb, Y, G),
            Os = [X, Y],
            (   X == Y -> post_square(X, V, G) ; post_product(X, Y, V, G) )
        ).
part_into(A // B, V, G, S, [X, Y]) :-
        operands(A, B, X, Y, G, S),
        divmod(X, Y, //, Z, G, narrow(V)),
        (   var(Z) -> true ; post_one(=, 1, V, Z) ).
part_into(abs(A), V, G, S, Os) :-
        (   abs_difference(A, X, Y, C, G) ->
            '$fd_post_abs_difference'(X, Y, C, V, G, R)
        ;   R = post_result(abs_declined)
        ),
        abs_posted(R, A, V, G, S, Os).

% abs_posted(+R, ?A, ?V, +Goal, ?Shared, -Operands): after
% '$fd_post_abs_difference'/6 answered R for V = abs(A) (or was not
% asked): its first run, or the general network, an auxiliary for A and
% '|x|=y'.
abs_posted(post_result(queued), _, _, _, _, []) :- evaluate.
abs_posted(post_result(abs_declined), A, V, G, S, [X]) :-
        expression_var(A, X, G, S),
        (   integer(X) -> Z is abs(X), post_one(=, 1, V, Z)
        ;   post_abs(X, V, G, narrow)
        ).

% abs_difference(?A, -X, -Y, -C, +Goal): the linear expression A is
% X - Y + C, X and Y distinct variables, or one of them a variable and
% the other 0 with C not 0 (abs(X - 3)), C an integer.  A plain abs(X) is
% left to '|x|=y'.
abs_difference(A, X, Y, C, G) :-
        compound(A),
        plain_linear(A),
        linearize(A, 1, Ts0, [], 0, C0, G),
        merge_terms(Ts0, C0, Ts, C),
        (   Ts = [K1*V1, K2*V2] ->
            K1 =:= -K2,
            (   K1 =:= 1 -> X = V1, Y = V2
            ;   K1 =:= -1 -> X = V2, Y = V1
            )
        ;   Ts = [K*V], C =\= 0 ->
            (   K =:= 1 -> X = V, Y = 0
            ;   K =:= -1 -> X = 0, Y = V
            )
        ).

% close_target(+Operands, ?V, +Goal, ?Shared): V, the program's variable
% that took a part's value, closed at the range's ends where an operand
% is an auxiliary (a part or a linear form, not the program's variable)
% left open: V would take its open end (close_program_variables/2).
close_target(Os, V, Goal, _) :-
        var(V),
        open_operands(Os, Opens), Opens \== [],
        term_variables(Goal, Vs),
        mem_auxiliary(Opens, Vs), !,
        '$fd_minint_maxint'(MinInt, MaxInt),
        close_open([V], [], MinInt, MaxInt).
close_target(_, _, _, _).

open_operands([], []).
open_operands([X|Xs], Os) :-
        (   var(X), var_bounds(X, Min, Max), ( Min == inf ; Max == sup ) -> Os = [X|Os1]
        ;   Os = Os1
        ),
        open_operands(Xs, Os1).

mem_auxiliary([X|Xs], Vs) :-
        (   \+ var_memberchk(X, Vs) -> true ; mem_auxiliary(Xs, Vs) ).

part_form(Ts, C, V, G, S) :-
        merge_terms([1*V|Ts], C, Ts2, C2),
        form_post(=, Ts2, C2, G, S).

% form_post(+Rel, +Ts2, +C2, +Goal, ?Shared): the merged form Ts2 + C2
% Rel 0 posted.  A form of three terms or more that the general posting
% would leave as it is (no common factor, every number small) is posted in
% one native call ('$fd_post_linear_form'/6, sum_form.cpp): the same item
% with the same state, without the walks over its terms.
form_post(Rel, Ts2, C2, Goal, Shared) :-
        Rhs0 is -C2,
        rel_op(Rel, Rhs0, Op, Rhs1),
        (   Ts2 = [_, _, _|_] ->
            % Called outside the condition: a posting under a choicepoint
            % copies each suspension list it extends and trails the copy.
            linear_op_code(Op, Code),
            '$fd_post_linear_form'(Ts2, Op, Code, Rhs1, clpfd:Goal, R),
            (   R =:= 1 -> evaluate
            ;   R =:= 2 -> true
            ;   form_post_general(Ts2, Op, Rhs1, Goal, Shared)
            )
        ;   form_post_general(Ts2, Op, Rhs1, Goal, Shared)
        ).

% form_post_general(+Ts2, +Op, +Rhs1, +Goal, ?Shared): the form Ts2 Op
% Rhs1 posted, its common factor divided out, by its shape.
form_post_general(Ts2, Op, Rhs1, Goal, Shared) :-
        gcd_terms(Ts2, Op, Rhs1, Ts, Rhs),
        (   abs_form(Ts, Shared, X, Kz, Kx) ->
            abs_relation(X, Kz, Kx, Op, Rhs)
        ;   auxiliary_in_reach(Ts, Op, Rhs, Goal, Shared),
            post_linear_form(Ts, Op, Rhs, Goal)
        ).

% arith_overflow(+Culprit, +Goal): an overflow found by one of the
% propagators an arithmetic constraint or formula is made of is Goal's; any other
% (a constraint posted earlier, woken by this one) keeps its own culprit.
arith_overflow(Culprit, Goal) :-
        (   arith_internal(Culprit) -> Culprit1 = Goal ; Culprit1 = Culprit ),
        raise_exception(error(representation_error(max_fd_integer), Culprit1)).

arith_internal(post_linear(_, _, _, _)).
arith_internal('t=<u+c'(_, _, _)).
arith_internal('t=u+c'(_, _, _)).
arith_internal('t\\=u+c'(_, _, _)).
arith_internal('|x|=y'(_, _)).
arith_internal('x*y=z'(_, _, _)).
arith_internal('x*x=y'(_, _)).
arith_internal('x/y=z'(_, _, _)).
arith_internal('x mod y=z'(_, _, _)).
arith_internal('x rem y=z'(_, _, _)).
arith_internal(eq_iff(_, _, _)).
arith_internal(le_iff(_, _, _)).
arith_internal(lt_iff(_, _, _)).

% auxiliary_in_reach(+Ts, +Op, +Rhs, +Goal, ?Shared): when the whole form
% is one auxiliary variable (the value of a product, square or other
% nonlinear part the user wrote, such as X*Y #>= C), a bound beyond the
% small integers that the part's values reach is a representation error:
% the auxiliary holds only the values within the range, its part's
% values beyond them are too large to hold, and failing would lose the
% user's solutions (16384*16384 #= 268435456).  The part's values are
% read from its operands' bounds (part_hull/3), whatever the auxiliary's
% own domain keeps; a part read before (not in Shared) by its domain's
% open end.  A bound on the user's own variable keeps its plain meaning:
% no domain value reaches it.
auxiliary_in_reach([K*Z], Op, Rhs, Goal, Shared) :-
        var(Z),
        term_variables(Goal, Vs), \+ var_memberchk(Z, Vs),
        one_bounds(Op, K, Rhs, Lo, Hi),
        '$fd_minint_maxint'(MinInt, MaxInt),
        (   shared_variable(Shared, Z, Part) -> part_hull(Part, ZMin, ZMax)
        ;   fd_dom_term(Z, Goal, 0, dom(_, ZMin, ZMax, _))
        ),
        (   integer(Lo), Lo > MaxInt, hull_at_least(ZMax, Lo) -> B = Lo
        ;   integer(Hi), Hi < MinInt, hull_at_most(ZMin, Hi) -> B = Hi
        ), !,
        illarg(representation(max_fd_integer), Goal, 0, B).
auxiliary_in_reach(_, _, _, _, _).

% shared_variable(?Shared, +Z, -Part): Part is the part whose auxiliary
% variable Z is (linearize/8).
shared_variable(S, _, _) :- var(S), !, fail.
shared_variable([P-Z0|S], Z, Part) :-
        (   Z0 == Z -> Part = P ; shared_variable(S, Z, Part) ).

% hull_at_least(+H, +B), hull_at_most(+L, +B): a hull's upper end H
% reaches B or beyond (sup does), its lower end L reaches B or below.
hull_at_least(H, B) :- ( H == sup -> true ; integer(H), H >= B ).
hull_at_most(L, B) :- ( L == inf -> true ; integer(L), L =< B ).

% part_hull(+E, -Lo, -Hi): bounds on the values of the expression E, from
% its variables' bounds, in integer arithmetic with inf and sup for an
% open end: exact for sums, products, abs, min and max of the operands'
% hulls, wider for a quotient (within its dividend's magnitude) and a
% remainder (within its divisor's); the value itself once every operand
% is fixed (a zero divisor fails: the part has none).  Its parts' values
% may lie past the range, where their auxiliaries cannot follow them.
part_hull(E, Lo, Hi) :- var(E), !, fd_min(E, Lo), fd_max(E, Hi).
part_hull(E, E, E) :- integer(E), !.
part_hull(E, V, V) :- ground(E), !, catch(V is E, error(evaluation_error(_), _), fail).
part_hull(A + B, Lo, Hi) :- !,
        part_hull(A, L1, H1), part_hull(B, L2, H2),
        hull_add(L1, L2, Lo), hull_add(H1, H2, Hi).
part_hull(A - B, Lo, Hi) :- !,
        part_hull(A, L1, H1), part_hull(B, L2, H2),
        hull_neg(H2, NL2), hull_neg(L2, NH2),
        hull_add(L1, NL2, Lo), hull_add(H1, NH2, Hi).
part_hull(-A, Lo, Hi) :- !,
        part_hull(A, L, H), hull_neg(H, Lo), hull_neg(L, Hi).
part_hull(A * B, Lo, Hi) :- !,
        part_hull(A, L1, H1), part_hull(B, L2, H2),
        hull_mul(L1, L2, P1), hull_mul(L1, H2, P2), hull_mul(H1, L2, P3), hull_mul(H1, H2, P4),
        hull_least([P1, P2, P3, P4], Lo), hull_greatest([P1, P2, P3, P4], Hi).
part_hull(abs(A), Lo, Hi) :- !,
        part_hull(A, L, H), hull_neg(L, NL), hull_neg(H, NH),
        hull_greatest([NL, H], Hi),
        (   hull_at_least(L, 0) -> Lo = L
        ;   hull_at_most(H, 0) -> Lo = NH
        ;   Lo = 0
        ).
part_hull(min(A, B), Lo, Hi) :- !,
        part_hull(A, L1, H1), part_hull(B, L2, H2),
        hull_least([L1, L2], Lo), hull_least([H1, H2], Hi).
part_hull(max(A, B), Lo, Hi) :- !,
        part_hull(A, L1, H1), part_hull(B, L2, H2),
        hull_greatest([L1, L2], Lo), hull_greatest([H1, H2], Hi).
part_hull(A // _, Lo, Hi) :- !, part_hull(abs(A), _, Hi), hull_neg(Hi, Lo).
part_hull(E, Lo, Hi) :-                 % mod, rem
        arg(2, E, B),
        part_hull(abs(B), _, Hi), hull_neg(Hi, Lo).

hull_add(A, B, S) :-
        (   integer(A), integer(B) -> S is A + B
        ;   integer(A) -> S = B
        ;   S = A
        ).

hull_neg(inf, sup) :- !.
hull_neg(sup, inf) :- !.
hull_neg(A, N) :- N is -A.

hull_mul(A, B, P) :-
        (   integer(A), integer(B) -> P is A * B
        ;   ( A == 0 ; B == 0 ) -> P = 0
        ;   hull_sign(A, SA), hull_sign(B, SB), SA * SB > 0 -> P = sup
        ;   P = inf
        ).

hull_sign(inf, -1) :- !.
hull_sign(sup, 1) :- !.
hull_sign(A, S) :- S is sign(A).

hull_least([A|As], M) :- hull_least(As, A, M).
hull_least([], M, M).
hull_least([A|As], M0, M) :- ( hull_below(A, M0) -> hull_least(As, A, M) ; hull_least(As, M0, M) ).

hull_greatest([A|As], M) :- hull_greatest(As, A, M).
hull_greatest([], M, M).
hull_greatest([A|As], M0, M) :- ( hull_below(M0, A) -> hull_greatest(As, A, M) ; hull_greatest(As, M0, M) ).

% hull_below(+A, +B): A < B, inf below every integer and sup above.
hull_below(A, B) :-
        (   A == inf -> B \== inf
        ;   B == sup -> A \== sup
        ;   integer(A), integer(B), A < B
        ).

% one_bounds(+Op, +K, +Rhs, -Lo, -Hi): the bounds K*X Op Rhs puts on X
% (none, an unbound variable, on the side it leaves open).
one_bounds(=, K, Rhs, V, V) :- Rhs mod K =:= 0, V is Rhs // K.
one_bounds(=<, K, Rhs, Lo, Hi) :-
        (   K > 0 -> floor_div(Rhs, K, Hi) ; ceiling_div(Rhs, K, Lo) ).
one_bounds(>=, K, Rhs, Lo, Hi) :-
        (   K > 0 -> ceiling_div(Rhs, K, Lo) ; floor_div(Rhs, K, Hi) ).

% abs_form(+Ts, ?Shared, -X, -Kz, -Kx): the form is Kz*Z + Kx*X, Z the
% auxiliary variable of abs(X) in the same constraint.
abs_form([K1*V1, K2*V2], S, X, Kz, Kx) :-
        (   abs_part(S, V1, V2) -> X = V2, Kz = K1, Kx = K2
        ;   abs_part(S, V2, V1) -> X = V1, Kz = K2, Kx = K1
        ).

abs_part(S, _, _) :- var(S), !, fail.
abs_part([P-Z0|S], Z, X) :-
        (   Z0 == Z, P = abs(A), A == X -> true ; abs_part(S, Z, X) ).

% abs_relation(?X, +Kz, +Kx, +Op, +Rhs): Kz*|X| + Kx*X Op Rhs, decided on
% X alone: X keeps its values x >= 0 with (Kz + Kx)*x Op Rhs and x < 0
% with (Kx - Kz)*x Op Rhs.  Every value left satisfies the relation, and
% the auxiliary follows X through its own propagator, so nothing more is
% posted.  Bounds reasoning over the auxiliary and X cannot see that
% |X| >= X: on abs(X) #< X it raises both by a unit a round, towards the
% end of the range, for minutes.
abs_relation(X, Kz, Kx, Op, Rhs) :-
        '$fd_minint_maxint'(MinInt, MaxInt),
        Kn is Kx - Kz,
        Kp is Kz + Kx,
        half_intervals(Op, Kn, Rhs, MinInt, -1, Neg),
        half_intervals(Op, Kp, Rhs, 0, MaxInt, Pos),
        append_intervals(Neg, Pos, Is),
        Is = [I|Is1],
        intervals_range(Is1, I, MinInt, MaxInt, R),
        X in R.

% half_intervals(+Op, +K, +Rhs, +Lo, +Hi, -Is): the x in Lo..Hi with
% K*x Op Rhs, as intervals L-H in ascending order.
half_intervals(Op, K, Rhs, Lo, Hi, Is) :-
        K =:= 0, !,
        (   compare_op(Op, 0, Rhs) -> Is = [Lo-Hi] ; Is = [] ).
half_intervals(=, K, Rhs, Lo, Hi, Is) :-
        (   Rhs mod K =:= 0, V is Rhs // K, V >= Lo, V =< Hi -> Is = [V-V] ; Is = [] ).
half_intervals(\=, K, Rhs, Lo, Hi, Is) :-
        (   Rhs mod K =:= 0, V is Rhs // K, V >= Lo, V =< Hi ->
            V1 is V - 1, V2 is V + 1,
            nonempty_intervals([Lo-V1, V2-Hi], Is)
        ;   Is = [Lo-Hi]
        ).
half_intervals(=<, K, Rhs, Lo, Hi, Is) :-
        (   K > 0 -> floor_div(Rhs, K, M), H is min(Hi, M), nonempty_intervals([Lo-H], Is)
        ;   ceiling_div(Rhs, K, M), L is max(Lo, M), nonempty_intervals([L-Hi], Is)
        ).
half_intervals(>=, K, Rhs, Lo, Hi, Is) :-
        (   K > 0 -> ceiling_div(Rhs, K, M), L is max(Lo, M), nonempty_intervals([L-Hi], Is)
        ;   floor_div(Rhs, K, M), H is min(Hi, M), nonempty_intervals([Lo-H], Is)
        ).

nonempty_intervals([], []).
nonempty_intervals([L-H|Is], Js) :-
        (   L =< H -> Js = [L-H|Js1] ; Js = Js1 ),
        nonempty_intervals(Is, Js1).

append_intervals([], Is, Is).
append_intervals([I|Is], Js, [I|Ks]) :- append_intervals(Is, Js, Ks).

% intervals_range(+Is, +I, +MinInt, +MaxInt, -R): the union of I and Is
% as a range, the ends of the integers a domain holds written inf and
% sup, so that an unbounded side stays unbounded.
intervals_range([], I, MinInt, MaxInt, R) :- interval_range(I, MinInt, MaxInt, R).
intervals_range([J|Is], I, MinInt, MaxInt, R0 \/ R) :-
        interval_range(I, MinInt, MaxInt, R0),
        intervals_range(Is, J, MinInt, MaxInt, R).

interval_range(L0-H0, MinInt, MaxInt, L..H) :-
        (   L0 =:= MinInt -> L = inf ; L = L0 ),
        (   H0 =:= MaxInt -> H = sup ; H = H0 ).

% gcd_terms(+Ts0, +Op, +Rhs0, -Ts, -Rhs): a form of two terms or more
% with its coefficients' common factor divided out (form_gcd/5 in
% linear.pl); fails where that shows the relation false.  A single term
% is left as it is: post_one/4 divides it exactly.
gcd_terms(Ts0, Op, Rhs0, Ts, Rhs) :-
        Ts0 = [K*_, _|_], abs(K) =\= 1, !,
        split_terms(Ts0, Ks, Xs),
        form_gcd(Op, Ks, Rhs0, G, Rhs),
        (   G =:= 1 -> Ts = Ts0 ; divide_terms(Ks, Xs, G, Ts) ).
gcd_terms(Ts, _, Rhs, Ts, Rhs).

divide_terms([], [], _, []).
divide_terms([K|Ks], [X|Xs], G, [K1*X|Ts]) :-
        K1 is K // G,
        divide_terms(Ks, Xs, G, Ts).

% rel_op(+Rel, +Rhs0, -Op, -Rhs): sum Rel Rhs0 as sum Op Rhs with Op one
% of =, \=, =<, >=.
rel_op(=, R, =, R).
rel_op(\=, R, \=, R).
rel_op(=<, R, =<, R).
rel_op(>=, R, >=, R).
rel_op(<, R0, =<, R) :- R is R0 - 1.
rel_op(>, R0, >=, R) :- R is R0 + 1.

% must_be_expression(+E, +Goal, +ArgNo): E, argument ArgNo of Goal, is an
% expression: every leaf a variable or an integer, every inner node an
% operation of the language.  A cyclic E, which this walk and every later
% one would follow for ever, is type_error(acyclic_term, E) (the native
% readings decline it).  The walk goes at most 256 levels deep first,
% failing there; an E it has not finished is asked once whether it has a
% cycle, then walked whole.  '$acyclic'/1 costs more than the whole walk
% of a short expression (some 700 instructions for X*Y), the depth's
% count a few instructions a level.
must_be_expression(E, _, _) :- var(E), !.
must_be_expression(E, _, _) :- integer(E), !.
must_be_expression(E, Goal, ArgNo) :-
        (   expression_within(E, 256, E, Goal, ArgNo) -> true
        ;   must_be_acyclic(E, Goal, ArgNo),
            expression_within(E, 268435455, E, Goal, ArgNo)
        ).

% must_be_acyclic(+T, +Goal, +ArgNo): T, argument ArgNo of Goal as the user
% gave it (a side, or a formula of reify.pl), has no cycle.
must_be_acyclic(T, Goal, ArgNo) :-
        (   prolog:'$acyclic'(T) -> true
        ;   illarg(type(acyclic_term), Goal, ArgNo, T)
        ).

% expression_within(+E, +Depth, +Top, +Goal, +ArgNo): E, a part of Top
% (argument ArgNo of Goal), is an expression at most Depth levels deep
% (fails where it is deeper).  A part that is no expression is Top's
% cycle's error if Top has one (a cyclic side raises that error whatever
% else it holds), else its own.
expression_within(E, _, _, _, _) :- var(E), !.
expression_within(E, _, _, _, _) :- integer(E), !.
expression_within(E, Depth, Top, Goal, ArgNo) :-
        expression_args(E, Args), !,
        Depth > 0,
        Depth1 is Depth - 1,
        expressions_within(Args, Depth1, Top, Goal, ArgNo).
expression_within(E, _, Top, Goal, ArgNo) :-
        must_be_acyclic(Top, Goal, ArgNo),
        illarg(type(integer), Goal, ArgNo, E).

expressions_within([], _, _, _, _).
expressions_within([E|Es], Depth, Top, Goal, ArgNo) :-
        expression_within(E, Depth, Top, Goal, ArgNo),
        expressions_within(Es, Depth, Top, Goal, ArgNo).

expression_args(A + B, [A, B]).
expression_args(A - B, [A, B]).
expression_args(-A, [A]).
expression_args(A * B, [A, B]).
expression_args(A // B, [A, B]).
expression_args(A mod B, [A, B]).
expression_args(A rem B, [A, B]).
expression_args(min(A, B), [A, B]).
expression_args(max(A, B), [A, B]).
expression_args(abs(A), [A]).

% linearize(+E, +K, -Ts, ?Tail, +C0, -C, +Goal): K*E as the terms K1*X1,
% ... in front of Tail and the constant C - C0; the propagators of its
% auxiliary variables are posted for Goal, the user's constraint, which
% their overflows name.
linearize(E, K, Ts0, Ts, C0, C, G) :- linearize(E, K, Ts0, Ts, C0, C, G, _).

% linearize(+E, +K, -Ts, ?Tail, +C0, -C, +Goal, ?Shared): the same, where
% a nonlinear part written more than once has one auxiliary variable.
% Shared is an open list of Part-Variable, the parts (compared with ==)
% read so far: abs(W) written three times is then one variable, and
% 2*abs(W) - 3*abs(W) + abs(W) cancels instead of leaving three
% auxiliaries whose bounds only each other's slow steps would close.
linearize(E, K, [K*E|Ts], Ts, C, C, _, _) :- var(E), !.
linearize(E, K, Ts, Ts, C0, C, _, _) :- integer(E), !, C is C0 + K*E.
linearize(A + B, K, Ts0, Ts, C0, C, G, S) :- !,
        linearize(A, K, Ts0, Ts1, C0, C1, G, S),
        linearize(B, K, Ts1, Ts, C1, C, G, S).
linearize(A - B, K, Ts0, Ts, C0, C, G, S) :- !,
        K1 is -K,
        linearize(A, K, Ts0, Ts1, C0, C1, G, S),
        linearize(B, K1, Ts1, Ts, C1, C, G, S).
linearize(-A, K, Ts0, Ts, C0, C, G, S) :- !,
        K1 is -K,
        linearize(A, K1, Ts0, Ts, C0, C, G, S).
linearize(E, K, Ts0, Ts, C0, C, _, S) :-
        shared_part(S, E, Z), !,
        Ts0 = [K*Z|Ts], C = C0.
linearize(A * B, K, Ts0, Ts, C0, C, G, S) :- !,
        linearize(A, 1, La, [], 0, Ca, G, S),
        linearize(B, 1, Lb, [], 0, Cb, G, S),
        (   La == [] -> K1 is K*Ca, linearize_form(Lb, Cb, K1, Ts0, Ts, C0, C)
        ;   Lb == [] -> K1 is K*Cb, linearize_form(La, Ca, K1, Ts0, Ts, C0, C)
        ;   form_var(La, Ca, X, G),
            form_var(Lb, Cb, Y, G),
            (   X == Y -> post_square(X, Z, G, wide) ; post_product(X, Y, Z, G, wide) ),
            add_shared(S, A * B, Z),
            Ts0 = [K*Z|Ts], C = C0
        ).
linearize(E, K, Ts0, Ts, C0, C, G, S) :-
        nonlinear(E, Z, G, S),
        (   integer(Z) -> Ts0 = Ts, C is C0 + K*Z
        ;   add_shared(S, E, Z),
            Ts0 = [K*Z|Ts], C = C0
        ).

% shared_part(?Shared, +E, -Z): Z is the auxiliary variable of the part
% E read before (a variable still, or bound by propagation since).
shared_part(S, _, _) :- var(S), !, fail.
shared_part([P-Z0|S], E, Z) :-
        (   P == E -> Z = Z0 ; shared_part(S, E, Z) ).

% add_shared(?Shared, +E, +Z): E's auxiliary Z recorded at the end of
% Shared.
add_shared(S, E, Z) :- var(S), !, S = [E-Z|_].
add_shared([_|S], E, Z) :- add_shared(S, E, Z).

% linearize_form(+L, +C1, +K, -Ts, ?Tail, +C0, -C): K times the form
% L + C1 added.
linearize_form([], C1, K, Ts, Ts, C0, C) :- C is C0 + K*C1.
linearize_form([K0*X|L], C1, K, [K2*X|Ts0], Ts, C0, C) :-
        K2 is K*K0,
        linearize_form(L, C1, K, Ts0, Ts, C0, C).

% nonlinear(+E, -Z, +Goal, ?Shared): Z a variable (or integer) equal to
% E, an operation that is not linear.
nonlinear(A // B, Z, G, S) :- operands(A, B, X, Y, G, S), divmod(X, Y, //, Z, G).
nonlinear(A mod B, Z, G, S) :- operands(A, B, X, Y, G, S), divmod(X, Y, mod, Z, G).
nonlinear(A rem B, Z, G, S) :- operands(A, B, X, Y, G, S), divmod(X, Y, rem, Z, G).
nonlinear(min(A, B), Z, G, S) :-
        constant_apart(A, B, D, G, S), !,
        (   D >= 0 -> expression_var(A, Z, G, S) ; expression_var(B, Z, G, S) ).
nonlinear(max(A, B), Z, G, S) :-
        constant_apart(A, B, D, G, S), !,
        (   D >= 0 -> expression_var(B, Z, G, S) ; expression_var(A, Z, G, S) ).
nonlinear(min(A, B), Z, G, S) :-
        operands(A, B, X, Y, G, S),
        (   integer(X), integer(Y) -> Z is min(X, Y)
        ;   beyond(X, Side) -> ( Side == above -> Z = Y ; Z = X )
        ;   beyond(Y, Side) -> ( Side == above -> Z = X ; Z = Y )
        ;   minimum(Z, [X, Y])
        ).
nonlinear(max(A, B), Z, G, S) :-
        operands(A, B, X, Y, G, S),
        (   integer(X), integer(Y) -> Z is max(X, Y)
        ;   beyond(X, Side) -> ( Side == below -> Z = Y ; Z = X )
        ;   beyond(Y, Side) -> ( Side == below -> Z = X ; Z = Y )
        ;   maximum(Z, [X, Y])
        ).
nonlinear(abs(A), Z, G, S) :-
        expression_var(A, X, G, S),
        (   integer(X) -> Z is abs(X) ; post_abs(X, Z, G, wide) ).

% constant_apart(?A, ?B, -D, +Goal, ?Shared): the linear expressions A
% and B differ by the integer D = B - A (min(X, X + 2) is X whatever X
% is, and reads no auxiliary for X + 2, which may pass the range where X
% does not).
constant_apart(A, B, D, G, S) :-
        plain_linear(A), plain_linear(B),
        \+ ground(A - B),
        linearize(B - A, 1, Ts0, [], 0, C0, G, S),
        merge_terms(Ts0, C0, [], D).

operands(A, B, X, Y, G, S) :- expression_var(A, X, G, S), expression_var(B, Y, G, S).

% divmod(?X, ?Y, +Op, -Z, +Goal): Z = X Op Y; two integers are computed
% (a zero divisor has no solution).
divmod(X, Y, Op, Z, G) :- divmod(X, Y, Op, Z, G, wide).

% divmod(?X, ?Y, +Op, -Z, +Goal, +Into): the same, Into wide for a
% quotient read into an auxiliary Z, narrow(V) for one whose value is the
% program's variable V (Z then V, or the integer computed).
divmod(X, Y, Op, Z, _, _) :-
        integer(X), integer(Y), !,
        Y =\= 0,
        E =.. [Op, X, Y],
        Z is E.
divmod(X, Y, Op, Z, _, _) :-
        var(X), X == Y, !,
        post_one(\=, 1, X, 0),
        same_operands(Op, Z).
divmod(X, Y, Op, _, _, _) :-
        ( beyond(X, _) -> C = X ; beyond(Y, _) -> C = Y ), !,
        E =.. [Op, X, Y],
        illarg(representation(max_fd_integer), E, 0, C).
divmod(X, Y, //, Z, G, wide) :- post_quotient(X, Y, Z, G, wide).
divmod(X, Y, //, V, G, narrow(V)) :- post_quotient(X, Y, V, G).
divmod(X, Y, mod, Z, G, _) :- post_modulo(X, Y, Z, G).
divmod(X, Y, rem, Z, G, _) :- post_remainder(X, Y, Z, G).

% same_operands(+Op, -Z): X Op X for every X but 0 (a quotient of a
% variable by itself reads no auxiliary, whose bounds would take the two
% operands apart: X mod X is 0, not some value below X).
same_operands(//, 1).
same_operands(mod, 0).
same_operands(rem, 0).

% fd_integer(+N): N lies within the integers a domain holds.
% beyond(+N, -Side): N is an integer above (Side = above) or below (below)
% them: a domain variable is always below (above) it.
fd_integer(N) :-
        '$fd_minint_maxint'(MinInt, MaxInt),
        N >= MinInt, N =< MaxInt.

beyond(N, Side) :-
        integer(N),
        '$fd_minint_maxint'(MinInt, MaxInt),
        (   N > MaxInt -> Side = above ; N < MinInt -> Side = below ).

% expression_var(+E, -X, +Goal): a variable or an integer equal to E,
% its auxiliary propagators posted for Goal.
expression_var(E, X, G) :- expression_var(E, X, G, _).

expression_var(E, E, _, _) :- var(E), !.
expression_var(E, E, _, _) :- integer(E), !.
expression_var(E, X, G, S) :-
        linearize(E, 1, L, [], 0, C, G, S),
        form_var(L, C, X, G).

% form_var(+L, +C, -X, +Goal): a variable (or integer) equal to the form
% L + C, posted for Goal.
%
% X is an auxiliary: the form's values past the range are its own.  Where
% the form's bounds, from its variables' bounds, lie within the range
% (they only narrow), it is posted as an equation; else by '$aux_linear'
% (aux_linear_run/5), which narrows X alone, keeping its ends open for
% the values past the range, until the form's bounds come within it.
form_var(L0, C0, X, G) :-
        merge_terms(L0, C0, L, C),
        (   L == [] -> X = C
        ;   L = [1*V], C =:= 0 -> X = V
        ;   ( var(G) ; form_bounds(L, C, C, Lo, Hi), in_range_bounds(Lo, Hi) ) ->
            Rhs is -C,
            post_linear_form([-1*X|L], =, Rhs, G)
        ;   domain_terms(L, Susp, [minmax(X)]),
            propagate_interval(X, inf, sup),
            fd_global_internal('$aux_linear'(L, C, X, G), 0, Susp, _, clpfd:G, 0)
        ).

% in_range_bounds(+Lo, +Hi): two bounds, both integers within the range.
in_range_bounds(Lo, Hi) :-
        integer(Lo), integer(Hi),
        '$fd_minint_maxint'(MinInt, MaxInt),
        Lo >= MinInt, Hi =< MaxInt.

% aux_linear_run(+L, +C, ?X, +Goal, -Actions): one run of '$aux_linear',
% X = L + C for an auxiliary X.  Once the form's bounds lie within the
% range, the equation is posted in its place.  Before, X gets the form's
% bounds that lie within the range; an end past it leaves X's end open (a
% form wholly past the range leaves X the range's end and the open end
% beyond it), or, where X is closed there at the range's end (a neighbour
% cut it off at the end), it is the overflow, the part's value being past
% the range.  X's variables are not narrowed from X meanwhile.
aux_linear_run(L, C, X, Goal, Actions) :-
        form_bounds(L, C, C, Lo, Hi),
        (   in_range_bounds(Lo, Hi) ->
            % X may stand in L by now (a neighbour unified them), and L's
            % variables may be fixed: the equation is merged first.
            merge_terms([-1*X|L], C, Ts, C1),
            Rhs is -C1,
            Actions = [exit, call(post_linear_form(Ts, =, Rhs, Goal))]
        ;   '$fd_minint_maxint'(MinInt, MaxInt),
            fd_min(X, XMin), fd_max(X, XMax),
            (   integer(Lo), integer(Hi), Lo =:= Hi, \+ fd_integer(Lo) ->
                (   ( Lo > MaxInt -> XMax == sup ; XMin == inf ) -> Actions = [call(aux_overflow(Goal))]
                ;   ( Lo > MaxInt -> XMax =:= MaxInt ; XMin =:= MinInt ) -> Actions = [call(aux_overflow(Goal))]
                ;   Actions = [call(fail)]
                )
            ;   integer(Lo), Lo > MaxInt ->
                (   XMax == sup -> Actions = [X in MaxInt..sup]
                ;   XMax =:= MaxInt -> Actions = [call(aux_overflow(Goal))]
                ;   Actions = [call(fail)]
                )
            ;   integer(Hi), Hi < MinInt ->
                (   XMin == inf -> Actions = [X in inf..MinInt]
                ;   XMin =:= MinInt -> Actions = [call(aux_overflow(Goal))]
                ;   Actions = [call(fail)]
                )
            ;   wide_end(Lo, XMin, MinInt, inf, Min),
                wide_end(Hi, XMax, MaxInt, sup, Max),
                (   ( Min == overflow ; Max == overflow ) -> Actions = [call(aux_overflow(Goal))]
                ;   Actions = [X in Min..Max]
                )
            )
        ).

% wide_end(+B, +XEnd, +RangeEnd, +Open, -End): X's new end on one side
% for the form's bound B there (an open B, a variable of the form still
% unbounded, passes the range with no value known to lie past it).
wide_end(B, XEnd, RangeEnd, Open, End) :-
        (   integer(B), fd_integer(B) -> End = B
        ;   XEnd == Open -> End = Open
        ;   integer(B), XEnd =:= RangeEnd -> End = overflow
        ;   End = XEnd
        ).

aux_overflow(_) :-
        '$fd_overflow'(Mode, Mode, _), Mode == fail, !,
        fail.
aux_overflow(Goal) :-
        raise_exception(error(representation_error(max_fd_integer), Goal)).

% merge_terms(+Ts0, +C0, -Ts, -C): the terms with each variable once,
% zero coefficients dropped, and variables bound meanwhile folded into
% the constant.  A long form that names each variable once keeps its
% terms in order, which needs no search for repeats (quadratic in the
% terms, the bulk of posting a long sum); for a few terms the search
% costs less than the check.
merge_terms(Ts0, C0, Ts, C) :-
        (   Ts0 = [_, _, _, _, _|_],
            term_variables(Ts0, Vs),
            variable_terms(Ts0, Vs) ->
            fold_terms(Ts0, C0, Ts, C)
        ;   merge_terms(Ts0, [], C0, Ts, C)
        ).

% variable_terms(+Ts, ?Vs): the terms K*X whose X is no integer are as
% many as the variables Vs.
variable_terms([], []).
variable_terms([_*X|Ts], Vs) :-
        (   integer(X) -> variable_terms(Ts, Vs)
        ;   Vs = [_|Vs1], variable_terms(Ts, Vs1)
        ).

fold_terms([], C, [], C).
fold_terms([K*X|Ts0], C0, Ts, C) :-
        (   integer(X) -> C1 is C0 + K*X, fold_terms(Ts0, C1, Ts, C)
        ;   K =:= 0 -> fold_terms(Ts0, C0, Ts, C)
        ;   Ts = [K*X|Ts1], fold_terms(Ts0, C0, Ts1, C)
        ).

merge_terms([], Acc, C, Ts, C) :- nonzero(Acc, Ts).
merge_terms([K*X|Ts0], Acc, C0, Ts, C) :-
        (   integer(X) -> C1 is C0 + K*X, merge_terms(Ts0, Acc, C1, Ts, C)
        ;   add_term(Acc, K, X, Acc1), merge_terms(Ts0, Acc1, C0, Ts, C)
        ).

add_term([], K, X, [K*X]).
add_term([K0*Y|Ts], K, X, Out) :-
        (   X == Y -> K1 is K0 + K, Out = [K1*Y|Ts]
        ;   Out = [K0*Y|Out1], add_term(Ts, K, X, Out1)
        ).

nonzero([], []).
nonzero([K*X|Ts0], Ts) :-
        (   K =:= 0 -> Ts = Ts1 ; Ts = [K*X|Ts1] ),
        nonzero(Ts0, Ts1).

% post_linear_form(+Ts, +Op, +Rhs, ?Goal): sum of Ts Op Rhs, Op one of =,
% \=, =<, >=; Goal the user's constraint it is or whose auxiliary
% variable it defines (unbound: an internal definition).
post_linear_form([], Op, Rhs, _) :- !, compare_op(Op, 0, Rhs).
post_linear_form([K*X], Op, Rhs, _) :- !, post_one(Op, K, X, Rhs).
post_linear_form([K1*X, K2*Y], Op, Rhs, Goal) :-
        K1 =:= -K2, abs(K1) =:= 1, fd_integer(Rhs), !,
        (   K1 =:= 1 -> post_difference(Op, X, Y, Rhs, Goal)
        ;   post_difference(Op, Y, X, Rhs, Goal)
        ).
post_linear_form([K1*X, K2*Y], Op, Rhs, _) :-
        K1 =:= K2, abs(K1) =:= 1, integer(Rhs),
        boolean_sum_form(K1, Op, Rhs, Op1, Rhs1),
        '$fd_post_boolean_sum'(Op1, X, Y, Rhs1, R),
        R =\= post_result(not_boolean), !,
        (   R =:= post_result(done) -> true ; evaluate ).
post_linear_form(Ts, Op, Rhs, Goal) :-
        merged_pairs(Ts, Ks, Xs, Pairs),
        (   var(Goal) -> Source = post_linear(Ks, Xs, Op, Rhs) ; Source = Goal ),
        post_linear_pairs(Pairs, Rhs, Ks, Xs, Op, Rhs, Source).

% boolean_sum_form(+K, +Op, +Rhs, -Op1, -Rhs1): K*X + K*Y Op Rhs (K 1 or
% -1) as X + Y Op1 Rhs1, which $fd_post_boolean_sum/5 takes (as the
% items that stand for it when X and Y are 0/1 variables).
boolean_sum_form(1, Op, Rhs, Op, Rhs) :- !.
boolean_sum_form(_, Op, Rhs, Op1, Rhs1) :-
        negated_side(Op, Op1),
        Rhs1 is -Rhs.

negated_side(=, =).
negated_side(\=, \=).
negated_side(=<, >=).
negated_side(>=, =<).

% merged_pairs(+Ts, -Ks, -Xs, -Pairs): the coefficients, the variables
% and the C-X pairs of a form merged by merge_terms/4, which post_linear/5
% would otherwise search again for repeats.
merged_pairs([], [], [], []).
merged_pairs([K*X|Ts], [K|Ks], [X|Xs], [K-X|Ps]) :- merged_pairs(Ts, Ks, Xs, Ps).

split_terms([], [], []).
split_terms([K*X|Ts], [K|Ks], [X|Xs]) :- split_terms(Ts, Ks, Xs).

compare_op(=, A, B) :- A =:= B.
compare_op(\=, A, B) :- A =\= B.
compare_op(=<, A, B) :- A =< B.
compare_op(>=, A, B) :- A >= B.

% post_one(+Op, +K, ?X, +Rhs): K*X Op Rhs.
post_one(=, K, X, Rhs) :-
        Rhs mod K =:= 0,
        V is Rhs // K,
        (   fd_integer(V) -> X = V
        ;   illarg(representation(max_fd_integer), K*X #= Rhs, 0, V)
        ).
post_one(\=, K, X, Rhs) :-
        (   Rhs mod K =:= 0, V is Rhs // K, fd_integer(V) -> 't\\=c'(X, V)
        ;   arg_attribute(X, _, K*X #\= Rhs, 1)
        ).
post_one(=<, K, X, Rhs) :-
        (   K > 0 -> floor_div(Rhs, K, Max), at_most(X, Max)
        ;   ceiling_div(Rhs, K, Min), at_least(X, Min)
        ).
post_one(>=, K, X, Rhs) :-
        (   K > 0 -> ceiling_div(Rhs, K, Min), at_least(X, Min)
        ;   floor_div(Rhs, K, Max), at_most(X, Max)
        ).

% at_most(?X, +Max), at_least(?X, +Min): a bound beyond the integers a
% domain holds restricts nothing on its side (X only becomes a domain
% variable).
at_most(X, Max) :-
        '$fd_minint_maxint'(_, MaxInt),
        (   Max > MaxInt -> propagate_interval(X, inf, sup) ; propagate_interval(X, inf, Max) ).

at_least(X, Min) :-
        '$fd_minint_maxint'(MinInt, _),
        (   Min < MinInt -> propagate_interval(X, inf, sup) ; propagate_interval(X, Min, sup) ).

% floor_div(+A, +B, -Q), ceiling_div(+A, +B, -Q): A / B rounded down, up
% (// truncates).
floor_div(A, B, Q) :-
        Q0 is A // B,
        (   Q0 * B =\= A, A * B < 0 -> Q is Q0 - 1 ; Q = Q0 ).

ceiling_div(A, B, Q) :-
        Q0 is A // B,
        (   Q0 * B =\= A, A * B > 0 -> Q is Q0 + 1 ; Q = Q0 ).

% post_difference(+Op, ?X, ?Y, +C, ?Goal): X - Y Op C (Op one of =<, >=,
% =, \=) for Goal, by the native difference items (difference.cpp):
% posting between two unfixed variables runs nothing.  The compiler's
% expansion of the arithmetic constraints calls it directly.
post_difference(Op, X, Y, C, G) :-
        '$fd_post_difference'(Op, X, Y, C, G, R),
        difference_posted(R, Op, X, Y, C, G).

% difference_posted(+R, +Op, ?X, ?Y, +C, +Goal): what is left to do after
% '$fd_post_difference'/6 answered R (post_results.pl; done: the item is
% linked and nothing is to run).
difference_posted(R, Op, X, Y, C, G) :-
        (   R =:= post_result(done) -> true
        ;   R =:= post_result(queued) -> evaluate
        ;   R =:= post_result(unify) -> X = Y
        ;   R =:= post_result(as_linear) -> C1 is -C, post_linear([1, -1], [Y, X], =<, C1, G)
        ;   difference_error(Op, X, Y, C, G)
        ).

% difference_error(+Op, ?X, ?Y, ?C, ?Goal): the error of an argument of
% the wrong kind, naming Goal.
difference_error(Op, X, Y, C, G) :-
        (   var(Op) -> illarg(var, G, 0)
        ;   \+ difference_op(Op) -> illarg(domain(atom, difference_operator), G, 0, Op)
        ;   not_integer(X) -> illarg(type(integer), G, 0, X)
        ;   not_integer(Y) -> illarg(type(integer), G, 0, Y)
        ;   var(C) -> illarg(var, G, 0)
        ;   not_integer(C) -> illarg(type(integer), G, 0, C)
        ;   integer(X), \+ fd_integer(X) -> illarg(representation(max_fd_integer), G, 0, X)
        ;   integer(Y), \+ fd_integer(Y) -> illarg(representation(max_fd_integer), G, 0, Y)
        ;   illarg(representation(max_fd_integer), G, 0, C)
        ).

difference_op(=<).
difference_op(>=).
difference_op(=).
difference_op(\=).

not_integer(A) :- nonvar(A), \+ integer(A).
