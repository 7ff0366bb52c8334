% Linear constraints: scalar_product/4,5, sum/3 and post_linear/4, the
% posting of the native global constraint of linear.cpp.  Part of module
% clpfd.
%
% Every linear constraint is posted as Σ Ci*Xi Op Rhs with Op one of =<,
% >=, = and \=, integer terms folded into Rhs, repeated variables merged
% and zero coefficients dropped.  The native side keeps the variables
% through global references and wakes itself through daemons on them, so
% the constraint is posted with no suspensions of its own.  Its own
% prunings do not wake its daemons: a run brings the sums of every term it
% narrows up to date itself, and the posting merges repeated variables.
% Two terms come to share a variable only when variables are unified
% after posting, and that unification reschedules every global constraint
% on the merged variable by its own prunings (status bit 0x20), so that
% its daemons then see a pruning through one term change the other's
% bounds; or when a merged coefficient passes a machine word and is
% posted as several terms (word_pairs/3), rescheduled the same way.  Its
% state is linear(Terms, Flags, Rhs, Eliminated, Handle, Stamp): Terms a
% list of t(C, X, Attribute), C within a word, Flags the relation (1 =<,
% 2 >=, 3 =, 4 \=) plus 8 for the single-word variant.

% scalar_product(+Coeffs, +Xs, +RelOp, ?Value): Σ Coeffs[i]*Xs[i] RelOp
% Value, RelOp one of #=, #\=, #<, #=<, #>, #>=.
scalar_product(Coeffs, Xs, RelOp, Value) :-
        scalar_product_checked(Coeffs, Xs, RelOp, Value, [],
                               scalar_product(Coeffs, Xs, RelOp, Value)).

% scalar_product(+Coeffs, +Xs, +RelOp, ?Value, +Options): the same; the
% only option, consistency(C), is checked and has no further effect (the
% propagator is bounds-consistent).
scalar_product(Coeffs, Xs, RelOp, Value, Options) :-
        scalar_product_checked(Coeffs, Xs, RelOp, Value, Options,
                               scalar_product(Coeffs, Xs, RelOp, Value, Options)).

% sum(+Xs, +RelOp, ?Value): Σ Xs[i] RelOp Value.
sum(Xs, RelOp, Value) :-
        Goal = sum(Xs, RelOp, Value),
        must_be_dvar_list(Xs, Goal, 1),
        unit_coefficients(Xs, Coeffs),
        linear_relop(RelOp, Goal, 2, Op, Shift),
        linear_value(Value, Goal, 3),
        post_scalar(Coeffs, Xs, Op, Shift, Value, Goal).

scalar_product_checked(Coeffs, Xs, RelOp, Value, Options, Goal) :-
        must_be(Coeffs, list, Goal, 1),
        coefficients(Coeffs, Goal, 1),
        must_be_dvar_list(Xs, Goal, 2),
        length(Coeffs, N),
        (   length(Xs, N) -> true
        ;   illarg(domain(list, same_length_as_coefficients), Goal, 2, Xs)
        ),
        linear_relop(RelOp, Goal, 3, Op, Shift),
        linear_value(Value, Goal, 4),
        linear_options(Options, Goal, 5),
        post_scalar(Coeffs, Xs, Op, Shift, Value, Goal).

% coefficients(+Coeffs, +Goal, +ArgNo): every element an integer.
coefficients([], _, _).
coefficients([C|Cs], Goal, ArgNo) :-
        (   integer(C) -> true
        ;   var(C) -> illarg(var, Goal, ArgNo)
        ;   illarg(type(integer), Goal, ArgNo, C)
        ),
        coefficients(Cs, Goal, ArgNo).

unit_coefficients([], []).
unit_coefficients([_|Xs], [1|Cs]) :- unit_coefficients(Xs, Cs).

% linear_relop(+RelOp, +Goal, +ArgNo, -Op, -Shift): Sum RelOp V is
% Sum Op V + Shift.
linear_relop(R, Goal, ArgNo, _, _) :- var(R), !, illarg(var, Goal, ArgNo).
linear_relop(R, _, _, Op, Shift) :- relop(R, Op, Shift), !.
linear_relop(R, Goal, ArgNo, _, _) :- illarg(domain(term, relop), Goal, ArgNo, R).

relop(#=, =, 0).
relop(#\=, \=, 0).
relop(#=<, =<, 0).
relop(#<, =<, -1).
relop(#>=, >=, 0).
relop(#>, >=, 1).

linear_value(V, _, _) :- var(V), !.
linear_value(V, _, _) :- integer(V), !.
linear_value(V, Goal, ArgNo) :- illarg(type(integer), Goal, ArgNo, V).

linear_options(Options, Goal, ArgNo) :-
        must_be(Options, list, Goal, ArgNo),
        linear_options_(Options, Goal, ArgNo).

linear_options_([], _, _).
linear_options_([O|Os], Goal, ArgNo) :-
        (   var(O) -> illarg(var, Goal, ArgNo)
        ;   O = consistency(C), nonvar(C), consistency_option(C, _, _) -> true
        ;   bad_option(O, scalar_product_option, Goal, ArgNo)
        ),
        linear_options_(Os, Goal, ArgNo).

% post_scalar(+Coeffs, +Xs, +Op, +Shift, ?Value, +Goal): a variable Value
% joins the sum with coefficient -1.
post_scalar(Coeffs, Xs, Op, Shift, Value, Goal) :-
        (   integer(Value) ->
            Rhs is Value + Shift,
            post_linear(Coeffs, Xs, Op, Rhs, Goal)
        ;   Rhs = Shift,
            post_linear([-1|Coeffs], [Value|Xs], Op, Rhs, Goal)
        ).

% post_linear(+Coeffs, +Xs, +Op, +Rhs): the internal entry of the
% arithmetic front end: Σ Coeffs[i]*Xs[i] Op Rhs with Op one of =<, >=, =,
% \=, Rhs an integer, Coeffs integers and Xs integers or domain variables
% (lists of equal length, already checked).
post_linear(Coeffs, Xs, Op, Rhs) :-
        post_linear(Coeffs, Xs, Op, Rhs, post_linear(Coeffs, Xs, Op, Rhs)).

post_linear(Coeffs, Xs, Op, Rhs0, Goal) :-
        linear_pairs(Coeffs, Xs, Rhs0, Rhs1, Pairs0),
        post_linear_pairs(Pairs0, Rhs1, Coeffs, Xs, Op, Rhs0, Goal).

% post_linear(+Coeffs, +Xs, +Op, +Rhs, +Goal, checked): post_linear/5 on
% a form that the load-time compilation (expand.pl) has found to need
% none of its rewriting: Xs distinct unbound variables (the compiled
% clause tests them first), Coeffs small integers other than 0 with no
% common factor, Rhs a small integer.  A sum posted again and again (a
% model set up anew at every restart of a search) spends most of its
% posting there.
post_linear(Coeffs, Xs, Op, Rhs, Goal, checked) :-
        checked_state_terms(Coeffs, Xs, Goal, Terms),
        linear_op_code(Op, Code),
        linear_variant(Terms, Op, Rhs, Variant),
        Flags is Code + Variant,
        fd_global_internal(scalar_product(Coeffs, Xs, Op, Rhs),
                           linear(Terms, Flags, Rhs, 0, _, 0),
                           [], _, clpfd:Goal, 0).

checked_state_terms([], [], _, []).
checked_state_terms([C|Cs], [X|Xs], Goal, [t(C, X, A)|Ts]) :-
        arg_attribute(X, A, Goal, 2),
        checked_state_terms(Cs, Xs, Goal, Ts).

% post_linear_pairs(+Pairs0, +Rhs1, +Coeffs, +Xs, +Op, +Rhs0, +Goal): the
% same from the pairs of Coeffs and Xs, each variable once and no
% coefficient 0, and the right-hand side with the integers of Xs moved
% there; the arithmetic front end, whose forms are merged already, enters
% here.
post_linear_pairs(Pairs0, Rhs1, Coeffs, Xs, Op, Rhs0, Goal) :-
        pair_coefficients(Pairs0, Ks),
        form_gcd(Op, Ks, Rhs1, G, Rhs2),
        divide_pairs(Pairs0, G, Pairs1),
        reachable_rhs(Pairs1, Rhs2, Rhs),
        (   Pairs1 == [] ->
            linear_holds(Op, 0, Rhs)
        ;   word_pairs(Pairs1, Rhs, Goal, Pairs, Status),
            linear_op_code(Op, Code),
            linear_state_terms(Pairs, Goal, Terms),
            linear_variant(Terms, Op, Rhs, Variant),
            Flags is Code + Variant,
            fd_global_internal(scalar_product(Coeffs, Xs, Op, Rhs0),
                               linear(Terms, Flags, Rhs, 0, _, 0),
                               [], _, clpfd:Goal, Status)
        ).

% word_pairs(+Pairs0, +Rhs, +Goal, -Pairs, -Status): the pairs with every
% coefficient within a machine word, as the propagator holds them.  The
% coefficients of one variable merged (268435455*X + 7*X) may pass the
% small integers, which a word holds.  One past a word is first brought
% down to D + 1, D the greatest magnitude Rhs less the other terms may
% take: beyond that, any coefficient of its sign makes every value but 0
% of its variable decide the relation alike (1.0e19*X + Y #= 0 is
% (2^28 + 1)*X + Y #= 0).  One still past a word (nine terms of 2^28 - 1
% beside another wide term) is written as several terms of the same
% variable, each within a word, and the propagator is then rescheduled by
% its own prunings (Status 0x20), as for a variable that occurs twice after
% a unification: each of its terms is narrowed against the others' bounds
% as it read them.  A merged coefficient needs about one such term per
% eight terms the user wrote; one that would need more than 64 was written
% past the range, and cannot be represented.
word_pairs(Pairs0, Rhs, Goal, Pairs, Status) :-
        (   word_coefficients(Pairs0) -> Pairs = Pairs0, Status = 0
        ;   dominated_pairs(Pairs0, [], Rhs, Pairs1),
            (   word_coefficients(Pairs1) -> Pairs = Pairs1, Status = 0
            ;   split_pairs(Pairs1, Goal, Pairs), Status = 0x20
            )
        ).

word_coefficients([]).
word_coefficients([C-_|Ps]) :- word_coefficient(C), word_coefficients(Ps).

word_coefficient(C) :- C >= -2147483647, C =< 2147483647.

% dominated_pairs(+Ps, +Before, +Rhs, -Qs): each coefficient past a word
% brought down to what decides alike, given the others as they stand.
dominated_pairs([], _, _, []).
dominated_pairs([C-X|Ps], Before, Rhs, [C1-X|Qs]) :-
        (   word_coefficient(C) -> C1 = C
        ;   sum_reach(Before, 0, S0),
            sum_reach(Ps, S0, S),
            D is abs(Rhs) + S,
            (   abs(C) > D + 1 -> C1 is sign(C) * (D + 1) ; C1 = C )
        ),
        dominated_pairs(Ps, [C1-X|Before], Rhs, Qs).

split_pairs([], _, []).
split_pairs([C-X|Ps], Goal, Qs) :-
        (   abs(C) > 64 * 2147483647 ->
            raise_exception(error(representation_error(max_fd_integer), Goal))
        ;   word_parts(C, X, Qs, Qs1)
        ),
        split_pairs(Ps, Goal, Qs1).

word_parts(C, X, [C-X|Qs], Qs) :- word_coefficient(C), !.
word_parts(C, X, [W-X|Qs0], Qs) :-
        W is sign(C) * 2147483647,
        C1 is C - W,
        word_parts(C1, X, Qs0, Qs).

linear_op_code(=<, 1).
linear_op_code(>=, 2).
linear_op_code(=, 3).
linear_op_code(\=, 4).

linear_holds(=<, S, R) :- S =< R.
linear_holds(>=, S, R) :- S >= R.
linear_holds(=, S, R) :- S =:= R.
linear_holds(\=, S, R) :- S =\= R.

% linear_pairs(+Coeffs, +Xs, +Rhs0, -Rhs, -Pairs): linear_terms/6 from
% no pairs.  A long sum that names each variable once has the variables'
% own pairs, in order, which needs no search for repeats (quadratic in
% the terms, the bulk of posting a long sum); for a few terms the search
% costs less than the check.
linear_pairs(Coeffs, Xs, Rhs0, Rhs, Pairs) :-
        Xs = [_, _, _, _, _|_],
        term_variables(Xs, Vs),
        variable_elements(Xs, Vs), !,
        plain_pairs(Coeffs, Xs, Rhs0, Rhs, Pairs).
linear_pairs(Coeffs, Xs, Rhs0, Rhs, Pairs) :-
        linear_terms(Coeffs, Xs, Rhs0, Rhs, [], Pairs).

% variable_elements(+Xs, ?Vs): the elements of Xs that are no integers
% are as many as the variables Vs.
variable_elements([], []).
variable_elements([X|Xs], Vs) :-
        (   integer(X) -> variable_elements(Xs, Vs)
        ;   Vs = [_|Vs1], variable_elements(Xs, Vs1)
        ).

plain_pairs([], [], Rhs, Rhs, []).
plain_pairs([C|Cs], [X|Xs], Rhs0, Rhs, Pairs) :-
        (   integer(X) -> Rhs1 is Rhs0 - C*X, Pairs = Pairs1
        ;   C =:= 0 -> Rhs1 = Rhs0, Pairs = Pairs1
        ;   Rhs1 = Rhs0, Pairs = [C-X|Pairs1]
        ),
        plain_pairs(Cs, Xs, Rhs1, Rhs, Pairs1).

% linear_terms(+Coeffs, +Xs, +Rhs0, -Rhs, +Acc, -Pairs): the C-X pairs of
% the variables (in order of first occurrence), a repeated
% variable's coefficients summed, zero ones dropped; integer terms moved
% to the right-hand side.
linear_terms([], [], Rhs, Rhs, Acc, Pairs) :-
        drop_zero_pairs(Acc, Pairs).
linear_terms([C|Cs], [X|Xs], Rhs0, Rhs, Acc0, Pairs) :-
        (   integer(X) ->
            Rhs1 is Rhs0 - C*X, Acc = Acc0
        ;   Rhs1 = Rhs0, add_pair(Acc0, C, X, Acc)
        ),
        linear_terms(Cs, Xs, Rhs1, Rhs, Acc, Pairs).

% form_gcd(+Op, +Ks, +Rhs0, -G, -Rhs): Σ Ki*Xi Op Rhs0 is Σ (Ki/G)*Xi Op
% Rhs, G the greatest common divisor of the coefficients Ks (1 when
% dividing changes nothing).  A sum of multiples of G takes only
% multiples of G, so an equation whose Rhs0 is none has no solution
% (fails), and a bound rounds inwards to the nearest multiple.  Left to
% the propagator, such a relation over wide domains is narrowed by a few
% units a round, towards the ends of the range, before its failure or its
% bounds show (2*X - 2*Y #= 1 on unbounded X and Y would never end); and
% with the common factor gone, 2*X - 2*Y #= 4 is the difference X - Y #= 2.
% A disequation whose Rhs0 is no multiple holds whatever the values: it is
% left as it is, and the propagator finds it entailed at its first run.
form_gcd(Op, Ks, Rhs0, G, Rhs) :-
        coefficients_gcd(Ks, 0, G0),
        (   G0 =< 1 -> G = 1, Rhs = Rhs0
        ;   Rhs0 mod G0 =:= 0 -> G = G0, Rhs is Rhs0 // G0
        ;   Op == (=) -> fail
        ;   Op == (=<) -> G = G0, floor_div(Rhs0, G0, Rhs)
        ;   Op == (>=) -> G = G0, ceiling_div(Rhs0, G0, Rhs)
        ;   G = 1, Rhs = Rhs0
        ).

% Stops at 1, which most forms reach at their first coefficient.
coefficients_gcd([], G, G).
coefficients_gcd([K|Ks], G0, G) :-
        G1 is gcd(G0, K),
        (   G1 =:= 1 -> G = 1 ; coefficients_gcd(Ks, G1, G) ).

pair_coefficients([], []).
pair_coefficients([C-_|Ps], [C|Cs]) :- pair_coefficients(Ps, Cs).

divide_pairs(Ps, 1, Ps) :- !.
divide_pairs([], _, []).
divide_pairs([C-X|Ps], G, [C1-X|Qs]) :-
        C1 is C // G,
        divide_pairs(Ps, G, Qs).

% reachable_rhs(+Pairs, +Rhs0, -Rhs): no sum of the terms is further from
% 0 than S = Σ |C| * 2^28, the largest magnitude of a domain value.  A
% right-hand side beyond S decides the constraint as S + 1 (with its sign)
% does, and S + 1 fits the propagator's two-word right-hand side where a
% larger integer may not.
reachable_rhs([_|_], Rhs0, Rhs) :-
        small_fd_integer(Rhs0), !,      % within S, which is 2^28 at least
        Rhs = Rhs0.
reachable_rhs(Pairs, Rhs0, Rhs) :-
        sum_reach(Pairs, 0, S),
        (   Rhs0 > S -> Rhs is S + 1
        ;   Rhs0 < -S -> Rhs is -S - 1
        ;   Rhs = Rhs0
        ).

sum_reach([], S, S).
sum_reach([C-_|Ps], S0, S) :-
        S1 is S0 + abs(C) * 268435456,
        sum_reach(Ps, S1, S).

add_pair([], C, X, [C-X]).
add_pair([C0-Y|Ps], C, X, Acc) :-
        (   X == Y -> C1 is C0 + C, Acc = [C1-Y|Ps]
        ;   Acc = [C0-Y|Acc1], add_pair(Ps, C, X, Acc1)
        ).

drop_zero_pairs([], []).
drop_zero_pairs([C-X|Ps], Qs) :-
        (   C =:= 0 -> Qs = Qs1 ; Qs = [C-X|Qs1] ),
        drop_zero_pairs(Ps, Qs1).

% linear_state_terms(+Pairs, +Goal, -Terms): t(C, X, Attribute) for each
% pair, C within a word (word_pairs/3).
linear_state_terms([], _, []).
linear_state_terms([C-X|Ps], Goal, [t(C, X, A)|Ts]) :-
        arg_attribute(X, A, Goal, 2),
        linear_state_terms(Ps, Goal, Ts).

small_fd_integer(C) :- C >= -268435456, C =< 268435455.

% linear_variant(+Terms, +Op, +Rhs, -Variant): 8 (single-word) when every
% variable's bounds are finite now and S = |Rhs| + Σ |C|*max(|Min|, |Max|)
% is below 2^30.  Bounds only shrink, so each product, slack (at most S)
% and slack plus product (at most 2S) then fits a signed 32-bit word for
% the constraint's whole life; otherwise 0 (multi-word).  The bounds are
% read from the attributes the state terms hold.  An equation that
% defines one unbounded variable by finite others (V #= 24*X + 13*Y, V
% new) would go multi-word, though its first run gives that variable
% the others' finite range: it gets that range here, first, and is
% single-word when the range is small enough.
%
% The bounds are read natively ('$fd_linear_variant'/6, linear.cpp) where
% the right-hand side and the sums of the bounds are small integers;
% otherwise, here (linear_variant_read/4).
linear_variant(Terms, Op, Rhs, Variant) :-
        '$fd_linear_variant'(Terms, Rhs, Open, Lo, Hi, Code),
        (   Code =:= 8 -> Variant = 8
        ;   Code =:= 0 -> Variant = 0
        ;   Code =:= 1 ->
            (   Op == (=), close_term(Open, Rhs, Lo, Hi),
                '$fd_linear_variant'(Terms, Rhs, _, _, _, 8) ->
                Variant = 8
            ;   Variant = 0
            )
        ;   linear_variant_read(Terms, Op, Rhs, Variant)
        ).

linear_variant_read(Terms, Op, Rhs, Variant) :-
        (   single_word_terms(Terms, Rhs) -> Variant = 8
        ;   Op == (=), close_open_term(Terms, Rhs), single_word_terms(Terms, Rhs) -> Variant = 8
        ;   Variant = 0
        ).

single_word_terms(Terms, Rhs) :-
        S0 is abs(Rhs),
        single_word_bound(Terms, S0, S),
        below_2_30(S).

% close_open_term(+Terms, +Rhs): Σ C*X = Rhs where exactly one term's
% variable has an infinite bound: that variable is restricted to the
% values the others leave it, as the propagator's first run would
% restrict it; fails (restricting nothing) when that range leaves the
% small integers, where the propagator's own rules apply.
close_open_term(Terms, Rhs) :-
        open_term(Terms, none, Open, 0, Lo, 0, Hi),
        close_term(Open, Rhs, Lo, Hi).

% close_term(+Open, +Rhs, +Lo, +Hi): Open, t(C, X, _), the one open term,
% Lo..Hi the range of the others' sum.
close_term(t(C, X, _), Rhs, Lo, Hi) :-
        CLo is Rhs - Hi,
        CHi is Rhs - Lo,
        (   C > 0 -> ceiling_div(CLo, C, XLo), floor_div(CHi, C, XHi)
        ;   ceiling_div(CHi, C, XLo), floor_div(CLo, C, XHi)
        ),
        small_fd_integer(XLo),
        small_fd_integer(XHi),
        propagate_interval(X, XLo, XHi).

% open_term(+Terms, +Open0, -Open, +Lo0, -Lo, +Hi0, -Hi): Open the one
% term with an infinite bound, Lo..Hi the range of the sum of the others.
open_term([], Open, Open, Lo, Lo, Hi, Hi) :-
        Open \== none.
open_term([T|Ts], Open0, Open, Lo0, Lo, Hi0, Hi) :-
        T = t(C, _, A),
        attribute_dom(A, dom(_, Min, Max, _)),
        (   integer(Min), integer(Max) ->
            (   C > 0 -> Lo1 is Lo0 + C*Min, Hi1 is Hi0 + C*Max
            ;   Lo1 is Lo0 + C*Max, Hi1 is Hi0 + C*Min
            ),
            open_term(Ts, Open0, Open, Lo1, Lo, Hi1, Hi)
        ;   Open0 == none,
            open_term(Ts, T, Open, Lo0, Lo, Hi0, Hi)
        ).

single_word_bound([], S, S).
single_word_bound([t(C, _, A)|Ts], S0, S) :-
        attribute_dom(A, dom(_, Min, Max, _)),
        integer(Min), integer(Max),
        S1 is S0 + abs(C) * max(abs(Min), abs(Max)),
        below_2_30(S1),
        single_word_bound(Ts, S1, S).

% below_2_30(+S): S < 2^30, compared with a big integer only when it is
% one itself.
below_2_30(S) :- ( S =< 268435455 -> true ; S < 1073741824 ).
