% Integers beyond the domains' range (-268435456..268435455) in every
% front end of the solver: a value a variable would have to hold, or a
% value or bound given to be matched against variables, raises
% representation_error(max_fd_integer); linear comparisons with such a
% constant are decided exactly; problems right at the ends of the range
% keep every solution.

:- use_module(library(clpfd)).

mem(X, [X|_]).
mem(X, [_|T]) :- mem(X, T).

% Just above, just below, and a long integer.
beyond(268435456).
beyond(-268435457).
beyond(1099511627776).

% outcome(+Goal, -O): succeeded, failed, or the error's formal term with
% its culprit dropped.
outcome(G, O) :-
        catch(( call(G) -> O = succeeded ; O = failed ), error(E, _), kind(E, O)).

kind(type_error(T, _), type_error(T)) :- !.
kind(domain_error(D, _), domain_error(D)) :- !.
kind(E, E).

% ---- A value beyond the range, given to each front end ----

% front(Name, B, Goal): Goal hands the constraint the integer B where a
% domain value or bound belongs.
front(in_upper_bound,       B, X^(X in 0..B)).
front(in_lower_bound,       B, X^(X in B..sup)).
front(in_single_value,      B, X^(X in B)).
front(in_value_set,         B, X^(X in {1, B})).
front(in_union,             B, X^(X in (0..3) \/ (B..B))).
front(in_on_an_integer,     B, _^(B in 0..10)).
front(in_set_bound,         B, X^(X in_set [[0|B]])).
front(domain_set,           B, X^domain(X, [[0|B]])).
front(domain_bound,         B, X^domain([X], 0, B)).
front(eq_constant,          B, X^(X #= B)).
front(eq_constant_left,     B, X^(B #= X)).
front(eq_scaled,            B, X^(2 * X #= 2 * B)).
front(eq_product,           B, X^(Y in 1..100000, X in 1..100000, X * Y #= B)).
front(eq_square,            B, X^(X in 1..100000, X * X #= B)).
front(divisor_constant,     B, X^(X #= _ // B)).
front(element_list,         B, X^element(_, [1, B], X)).
front(element_value,        B, _^element(_, [1, 2], B)).
front(element_index,        B, X^element(B, [1, 2], X)).
front(table_value,          B, X^table([[X]], [[B]])).
front(table_range,          B, X^table([[X]], [[0..B]])).
front(table_tuple,          B, _^table([[B]], [[1]])).
front(relation_key,         B, X^relation(X, [B-0], _)).
front(relation_image,       B, X^relation(X, [0-B], _)).
front(case_value,           B, X^case(f(A), [f(X)], [node(0, A, [B])])).
front(case_range,           B, X^case(f(A), [f(X)], [node(0, A, [(0..B)-1])])).
front(gcc_key,              B, X^global_cardinality([X], [B-_])).
front(gcc_count,            B, X^global_cardinality([X], [1-B])).
front(lex_chain_among_value, B, _^lex_chain([[0]], [among(0, 1, [B])])).
front(lex_chain_among_count, B, _^lex_chain([[0]], [among(0, B, [0])])).
front(lex_chain_vector,     B, _^lex_chain([[B]])).
front(sum_variable,         B, X^sum([B], #=, X)).
front(scalar_product_var,   B, X^scalar_product([1], [B], #=, X)).
front(minimum_list,         B, X^minimum(X, [B])).
front(maximum_value,        B, X^maximum(B, [X])).
front(all_different,        B, X^all_different([X, B])).
front(all_distinct,         B, X^all_distinct([X, B])).
front(nvalue,               B, X^nvalue(X, [B])).
front(circuit,              B, _^circuit([B, 1])).
front(assignment,           B, _^assignment([B], [_])).
front(sorting,              B, _^sorting([B], [_], [_])).
front(bool,                 B, X^bool(0, B, X, _)).
front(cumulative_duration,  B, _^cumulative([task(0, B, _, 1, 1)])).
front(cumulative_limit,     B, _^cumulative([task(0, 1, _, 1, 1)], [limit(B)])).
front(cumulatives_capacity, B, _^cumulatives([task(0, 1, _, 1, 1)], [machine(1, B)])).
front(disjoint1_origin,     B, _^disjoint1([f(B, 1)])).
front(disjoint2_origin,     B, _^disjoint2([f(B, 1, 0, 1)])).
front(ac_linear_rhs,        B, X^(X in 0..9, ac_linear([1], [X], B))).
front(labeling,             B, _^labeling([], [B])).
front(fd_min,               B, _^fd_min(B, _)).
front(assignment_cost,      B, _^assignment([_, _], [_, _], [cost(_, [[B, 1], [1, 1]])])).
front(gcc_cost,             B, X^global_cardinality([X], [1-_], [cost(_, [[B]])])).
% The FD-set builders: a set never holds such a value.
front(list_to_fdset,        B, _^list_to_fdset([1, B], _)).
front(fdset_singleton,      B, _^fdset_singleton(_, B)).
front(fdset_interval,       B, _^fdset_interval(_, 0, B)).
front(fdset_parts,          B, _^fdset_parts(_, 0, B, [])).
front(fdset_add_element,    B, _^fdset_add_element([[0|0]], B, _)).
front(range_to_fdset,       B, _^range_to_fdset(0..B, _)).

% Every front end raises the one error, for values just beyond either end
% and far beyond; before this, table/2 raised a type error, case/3 a
% domain error, lex_chain/2's among/3 failed, X #= C bound X to C and a
% product equal to 2^28 failed (losing 16384*16384), fd_min/2 raised a
% type error, assignment/3's costs another representation error,
% list_to_fdset/2 and fdset_singleton/2 built sets no set operation
% accepts, fdset_add_element/3 and fdset_parts/4 failed.
expect(values_beyond_the_range_raise, Name/B/O,
       (   front(Name, B, _^G), beyond(B),
           outcome(G, O),
           O \== representation_error(max_fd_integer)
       ),
       []).

% The error is raised before anything is posted.
expect(nothing_posted_before_the_error, D,
       (   X in 1..9, mem(G, [X in 0..268435456, table([[X]], [[268435456]]), X #= 1099511627776]),
           catch(G, error(representation_error(max_fd_integer), _), true),
           fd_dom(X, D)
       ),
       [1..9, 1..9, 1..9]).

% Removing or looking up such a value is exact: no set holds it.
expect(set_queries_exact, O,
       (   beyond(B), mem(G, [fdset_del_element([[0|3]], B, S), fdset_member(B, [[0|3]])]),
           outcome(G, O0), O = O0/S
       ),
       [succeeded/[[0|3]], failed/_, succeeded/[[0|3]], failed/_, succeeded/[[0|3]], failed/_]).

% ---- Products that would have to hold a value beyond the range ----

% A product open upwards (its bound overflowed) asked to reach a value
% beyond the range raises; one whose bounds are known simply fails.
expect(product_bounds, Name-O,
       (   mem(Name-G, [open_product_at_least-( X in 1..100000, Y in 1..100000, X * Y #>= 268435456 ),
                         open_product_equal-( X in 1..100000, Y in 1..100000, X * Y #= 268435456 ),
                         open_negative_product-( X in -100000.. -1, Y in 1..100000, X * Y #=< -268435457 ),
                         bounded_product_at_least-( X in 1..10, Y in 1..10, X * Y #>= 268435456 ),
                         bounded_product_below-( X in 1..10, Y in 1..10, X * Y #=< -268435457 )]),
           outcome(G, O)
       ),
       [open_product_at_least-representation_error(max_fd_integer),
        open_product_equal-representation_error(max_fd_integer),
        open_negative_product-representation_error(max_fd_integer),
        bounded_product_at_least-failed,
        bounded_product_below-failed]).

% A sum with an auxiliary product: the product's values past the range
% (X*Y = 2^28 with Z = 5) are solutions too.  The sum's bound for the
% product passes the range, where the product's domain ends: the
% overflow, not a search that skips them.
expect(sum_over_a_product, O,
       outcome(( X in 1..100000, Y in 1..100000, Z in 0..10,
                 X * Y + Z #= 268435461, labeling([], [X, Y, Z]) ), O),
       [representation_error(max_fd_integer)]).

% ---- Linear comparisons with a constant beyond the range ----

% Decided exactly over the values domains hold: no error.
expect(linear_comparisons_exact, G-O,
       (   domain([X, Y], -9, 9),
           mem(G, [X #< 268435456, X #\= 1099511627776, X #=< 1099511627776, X #>= 1099511627776,
                   X #> -268435457, X #= Y + 1099511627776, X - Y #< 536870912,
                   sum([X, Y], #>=, 268435456), scalar_product([1, 1], [X, Y], #=<, 1099511627776),
                   X #= min(Y, 1099511627776), X #= 1099511627776 * 0]),
           outcome(G, O)
       ),
       [(_ #< 268435456)-succeeded, (_ #\= 1099511627776)-succeeded, (_ #=< 1099511627776)-succeeded,
        (_ #>= 1099511627776)-failed, (_ #> -268435457)-succeeded, (_ #= _ + 1099511627776)-failed,
        (_ - _ #< 536870912)-succeeded, sum([_, _], #>=, 268435456)-failed,
        scalar_product([1, 1], [_, _], #=<, 1099511627776)-succeeded,
        (_ #= min(_, 1099511627776))-succeeded, (0 #= 1099511627776 * 0)-succeeded]).

% ---- In-range problems at the ends of the range keep every solution ----

% The ends themselves as bounds and values.
expect(ends_as_domains, D,
       (   mem(G-X, [( X1 in 0..268435455 )-X1, ( X2 in -268435456..0 )-X2,
                     ( X3 in {268435455, -268435456} )-X3, ( X4 in_set [[268435455|268435455]] )-X4,
                     ( domain([X5], -268435456, 268435455) )-X5, ( X6 #= 268435455 )-X6,
                     ( X7 #= -268435456 )-X7, ( table([[X8]], [[268435455]]) )-X8,
                     ( element(2, [268435455, -268435456], X9) )-X9,
                     ( relation(X10, [268435455-0], _) )-X10]),
           call(G), ( integer(X) -> D = X ; fd_dom(X, D) )
       ),
       [0..268435455, -268435456..0, {-268435456}\/{268435455}, 268435455, -268435456..268435455,
        268435455, -268435456, 268435455, -268435456, 268435455]).

% divisor_pairs(+N, +Max, -Pairs): every A-B with A*B = N, both in
% 1..Max, by trying each A.
divisor_pairs(N, Max, Pairs) :- divisor_pairs(1, N, Max, Pairs).

divisor_pairs(A, _, Max, []) :- A > Max, !.
divisor_pairs(A, N, Max, Pairs) :-
        (   N mod A =:= 0, B is N // A, B =< Max -> Pairs = [A-B|Pairs1] ; Pairs = Pairs1 ),
        A1 is A + 1,
        divisor_pairs(A1, N, Max, Pairs1).

% A product equal to the largest value a domain holds, 2^28 - 1, and to
% 16384*16383: labeling finds exactly the divisor pairs.
expect(products_at_the_end, ok,
       (   mem(N, [268435455, 268419072]),
           divisor_pairs(N, 100000, Want),
           findall(A-B, ( A in 1..100000, B in 1..100000, A * B #= N, labeling([], [A, B]) ), Got),
           (   Got == Want -> true
           ;   format(user_error, "~w: expected ~w, got ~w~n", [N, Want, Got]), fail
           )
       ),
       [ok, ok]).

% Squares and sums at the end.
expect(squares_and_sums_at_the_end, S,
       (   mem(G-V, [( X1 in (-17000 .. -16000) \/ (16000..17000), X1 * X1 #= 268402689 )-X1,
                     ( X2 in 0..10, Y2 in 0..sup, X2 + Y2 #= 268435455 )-Y2,
                     ( X3 in 0..10, X3 + 268435450 #>= 268435455 )-X3,
                     ( X4 in -10..0, X4 - 268435450 #=< -268435456 )-X4]),
           findall(V, ( call(G), indomain(V) ), S0),
           msort(S0, S)
       ),
       [[-16383, 16383], [268435445, 268435446, 268435447, 268435448, 268435449, 268435450, 268435451,
                          268435452, 268435453, 268435454, 268435455],
        [5, 6, 7, 8, 9, 10], [-10, -9, -8, -7, -6]]).

% Values at the ends through the other operations: what lies within the
% range is found, and a value whose result a variable of the program
% would hold (-(-2^28) for X, -2^28 // -1) has no solution and goes, where
% others are left.  A part keeps its value past the range: |-2^28| #> 5
% holds, and labeling Y to -2^28 fixes the part there, the overflow.
expect(operations_at_the_ends, Name-R,
       (   mem(Name-(G-V), [abs_of_least-(( Y in -268435456 .. -268435450, abs(Y) #> 5, labeling([], [Y]) )-Y),
                            negated_least-(( Y in -268435456 .. -268435455, X #= -Y, labeling([], [Y]) )-X),
                            negated_compared-(( Y in -268435456 .. -268435455, -Y #> 0, labeling([], [Y]) )-Y),
                            least_by_minus_one-(( Y in -268435456 .. -268435455, X #= Y // -1, labeling([], [Y]) )-X),
                            mod_of_least-(( Y in -268435456 .. -268435454, X #= Y mod 268435455, labeling([], [Y]) )-X),
                            widest_difference-(( domain([X, Y], -268435456, 268435455), X - Y #= 536870911 )-(X-Y)),
                            coefficients_at_the_end-(( domain([X, Y], 0, 10),
                                                       scalar_product([268435455, 268435455], [X, Y], #=, 536870910),
                                                       labeling([], [X, Y]) )-(X-Y)),
                            reified_at_the_end-(( X in 268435453..268435455, X #= 268435455 #<=> B,
                                                  labeling([], [X]) )-(X-B))]),
           catch(( findall(V, G, R0) -> R = R0 ), error(E, _), R = E)
       ),
       [abs_of_least-representation_error(max_fd_integer),
        negated_least-[268435455],
        negated_compared-[-268435456, -268435455],
        least_by_minus_one-[268435455],
        mod_of_least-[268435454, 0, 1],
        widest_difference-[268435455- -268435456],
        coefficients_at_the_end-[0-2, 1-1, 2-0],
        reified_at_the_end-[268435453-0, 268435454-0, 268435455-1]]).

% Reified comparisons with a constant beyond the range are decided as the
% posted ones are (they raised for every such constant), an auxiliary
% side whose operands reach the constant too: on the part's own values,
% those past the range among them.
expect(reified_comparisons, G-R,
       (   mem(G-R, [( X #< 268435456 #<=> R )-R, ( X #= 268435456 #<=> R )-R,
                     ( X #\= 1099511627776 #<=> R )-R, ( X #>= 1099511627776 #<=> R )-R,
                     ( 268435456 #=< X #<=> R )-R, ( -268435457 #>= X #<=> R )-R,
                     ( X + Y #= 1099511627776 #<=> R )-R, ( X * Y #>= 268435456 #<=> R )-R,
                     ( 1099511627776 #= 5 #<=> R )-R, ( X #= 268435456 #\/ X #= 3 )-X]),
           domain([X, Y], 0, 10),
           call(G)
       ),
       [(_ #< 268435456 #<=> 1)-1, (_ #= 268435456 #<=> 0)-0, (_ #\= 1099511627776 #<=> 1)-1,
        (_ #>= 1099511627776 #<=> 0)-0, (268435456 #=< _ #<=> 0)-0, (-268435457 #>= _ #<=> 0)-0,
        (_ + _ #= 1099511627776 #<=> 0)-0, (_ * _ #>= 268435456 #<=> 0)-0,
        (1099511627776 #= 5 #<=> 0)-0, (3 #= 268435456 #\/ 3 #= 3)-3]).

% The product's values past the range are its own: B tells them apart
% exactly, in both orders (16384*16384 is 2^28).
expect(reified_open_auxiliary, L,
       ( mem(Order, [first, last]),
         (   Order == first ->
             X in {16383, 16384}, Y in {16384, 16385}, X * Y #>= 268435456 #<=> B
         ;   X * Y #>= 268435456 #<=> B, X in {16383, 16384}, Y in {16384, 16385}
         ),
         findall(X-Y-B, labeling([], [X, Y, B]), L) ),
       [[16383-16384-0, 16383-16385-0, 16384-16384-1, 16384-16385-1],
        [16383-16384-0, 16383-16385-0, 16384-16384-1, 16384-16385-1]]).

% ---- Answers within the range, found near its ends ----

% near_end(Name, Goal, Vars, Want): labeling Vars after Goal gives the
% solutions Want in order ([] when Goal has none), or raises Want's error:
% only where a variable open towards an end would have to pass it.
near_end(shifted_hole_domain,
         ( X #= Y - 5, X in {268435450, 268435455}, Y in 0..268435455 ), [X, Y],
         [[268435450, 268435455]]).
near_end(shifted_hole_domain_negative,
         ( X #= Y + 5, X in {-268435451, -268435456}, Y in -268435456..0 ), [X, Y],
         [[-268435451, -268435456]]).
near_end(shifted_hole_domain_open_partner,
         ( X #= Y - 5, X in {268435450, 268435455}, X #< 268435455 ), [X, Y],
         [[268435450, 268435455]]).

% A strict comparison under a connective is decided on its sides' bounds
% at both ends of the range, in both directions: Y < X with Y at the
% greatest value is false for every X, with no Y + 1 to hold.  B = 1
% that pushes an open variable's bound past an end is reported, as for
% the comparison posted alone; against a closed domain it fails.
near_end(strict_reified_false_at_top,
         ( X in 268435453..268435455, Y in 268435454..268435455, B #<=> (Y #< X), Y = 268435455 ),
         [X, B], [[268435453, 0], [268435454, 0], [268435455, 0]]).
near_end(strict_reified_greater_false_at_top,
         ( X in 268435453..268435455, Y in 268435454..268435455, B #<=> (X #> Y), Y = 268435455 ),
         [X, B], [[268435453, 0], [268435454, 0], [268435455, 0]]).
near_end(strict_reified_bound_later_at_top,
         ( X in 268435453..268435455, Y in 268435454..268435455, B #<=> (Y #< X) ), [X, Y, B],
         [[268435453, 268435454, 0], [268435453, 268435455, 0], [268435454, 268435454, 0],
          [268435454, 268435455, 0], [268435455, 268435454, 1], [268435455, 268435455, 0]]).
near_end(strict_reified_true_at_top,
         ( X in 268435453..268435455, B #<=> (Y #< X), B = 1, Y = 268435454 ), [X], [[268435455]]).
near_end(strict_reified_true_closed_at_top,
         ( X in 268435453..268435455, B #<=> (Y #< X), B = 1, Y = 268435455 ), [X], []).
near_end(strict_reified_true_open_at_top,
         ( B #<=> (Y #< X), B = 1, Y = 268435455 ), [X], representation_error(max_fd_integer)).
near_end(strict_reified_false_at_bottom,
         ( X in -268435456 .. -268435454, Y in -268435456 .. -268435455, B #<=> (X #< Y),
           Y = -268435456 ),
         [X, B], [[-268435456, 0], [-268435455, 0], [-268435454, 0]]).
near_end(strict_reified_greater_false_at_bottom,
         ( X in -268435456 .. -268435454, Y in -268435456 .. -268435455, B #<=> (Y #> X),
           Y = -268435456 ),
         [X, B], [[-268435456, 0], [-268435455, 0], [-268435454, 0]]).
near_end(strict_reified_true_closed_at_bottom,
         ( X in -268435456 .. -268435454, B #<=> (X #< Y), B = 1, Y = -268435456 ), [X], []).
near_end(strict_reified_true_open_at_bottom,
         ( B #<=> (Y #> X), B = 1, Y = -268435456 ), [X], representation_error(max_fd_integer)).
near_end(strict_reified_false_sum_at_top,
         ( X in 268435453..268435455, Z in 0..1, B #<=> (268435454 + Z #< X), Z = 1 ), [X, B],
         [[268435453, 0], [268435454, 0], [268435455, 0]]).
near_end(strict_implied_at_top,
         ( X in 268435453..268435455, Y in 268435454..268435455, (Y #< X) #=> (X #= 0),
           Y = 268435455 ),
         [X], [[268435453], [268435454], [268435455]]).
near_end(strict_implying_at_top,
         ( X in 268435453..268435455, Y in 268435454..268435455, (X #= 0) #<= (Y #< X),
           Y = 268435455 ),
         [X], [[268435453], [268435454], [268435455]]).
near_end(strict_disjunct_at_top,
         ( X in 268435453..268435455, Y in 268435454..268435455, (X #> Y) #\/ (X #= 268435454),
           Y = 268435455 ),
         [X], [[268435454]]).
near_end(strict_exclusive_at_top,
         ( X in 268435453..268435455, Y in 268435454..268435455, (Y #< X) #\ (X #\= 268435455),
           Y = 268435455 ),
         [X], [[268435453], [268435454]]).
near_end(strict_conjunct_at_top,
         ( X in 268435453..268435455, Y in 268435454..268435455, B #<=> ((Y #< X) #/\ (X #> 0)),
           Y = 268435455 ),
         [X, B], [[268435453, 0], [268435454, 0], [268435455, 0]]).
near_end(strict_negated_at_top,
         ( X in 268435453..268435455, Y in 268435454..268435455, #\ (Y #< X), Y = 268435455 ),
         [X], [[268435453], [268435454], [268435455]]).
near_end(strict_negated_at_bottom,
         ( X in -268435456 .. -268435454, Y in -268435456 .. -268435455, #\ (X #< Y),
           Y = -268435456 ),
         [X], [[-268435456], [-268435455], [-268435454]]).

% X - Y = C with C the least integer of the range: every value is within
% it, and the constraint is exact (the partner's domain shifted by -C
% passes the top on the way, in a clause compiled or posted, and as the
% auxiliary a reified comparison of sides sharing a variable is read
% through).
least_difference(X, Y) :- X - Y #= -268435456.

near_end(difference_of_the_least,
         ( X in -268435456 .. -268435454, Y in 0..2, X - Y #= -268435456 ), [X, Y],
         [[-268435456, 0], [-268435455, 1], [-268435454, 2]]).
near_end(difference_of_the_least_compiled,
         ( X in -268435456 .. -268435454, Y in 0..2, least_difference(X, Y) ), [X, Y],
         [[-268435456, 0], [-268435455, 1], [-268435454, 2]]).
near_end(difference_of_the_least_by_indexicals,
         ( X in -268435456 .. -268435454, Y in 0..2, clpfd:'t=u+c'(X, Y, -268435456) ), [X, Y],
         [[-268435456, 0], [-268435455, 1], [-268435454, 2]]).
near_end(shifted_by_the_least,
         ( X in -268435456 .. -268435454, Y in {0, 2}, X #= Y - 268435456 ), [X, Y],
         [[-268435456, 0], [-268435454, 2]]).
near_end(shared_sides_with_a_product_at_the_bottom,
         ( X = -268435456, Y = 0, B #<=> (X #> X*Y) ), [B], [[0]]).
near_end(shared_sides_read_as_a_difference,
         ( X in {-268435455, -268435451}, B #<=> (min(-268435456, X) #>= X) ), [X, B],
         [[-268435455, 0], [-268435451, 0]]).
% The least integer as a coefficient: moved to the other side it is 2^28,
% past the small integers; the relation is posted from the side where it
% is -2^28.
near_end(least_coefficient_across,
         ( X in -268435456 .. -268435455, Y in 0..1, -X #>= -268435456*Y ), [Y, X],
         [[0, -268435456], [0, -268435455], [1, -268435456], [1, -268435455]]).
near_end(least_coefficient_times_a_boolean,
         ( Y in 0..1, X #= -268435456*Y ), [Y, X],
         [[0, 0], [1, -268435456]]).
near_end(least_coefficient_below_zero,
         ( X in -268435456 .. -268435455, Y in 0..1, 268435456*Y - X #=< 268435456 ), [Y, X],
         [[0, -268435456], [0, -268435455]]).

% Before, the shifted hole raised where its interval hull did not.
expect(near_the_ends, Name-Got-Want,
       (   near_end(Name, G, Vs, Want),
           catch(findall(Vs, ( G, labeling([], Vs) ), Got), error(E, _), Got = E),
           Got \== Want
       ),
       []).

% With the partner's domain open, the hole domain and its interval hull
% leave the same: the partner's values within the range, those whose
% partner lies past it gone.
expect(shifted_hole_as_its_hull, Dom-DY,
       (   mem(Dom, [{268435450, 268435455}, 268435450..268435455]),
           X #= Y - 5, X in Dom, fd_dom(Y, DY)
       ),
       [{268435450, 268435455}-{268435455}, (268435450..268435455)-{268435455}]).

% ---- Reified linear comparisons whose sums pass an end ----

% The sum a reified comparison is about may lie beyond the range (2*X, X +
% Y, X - X' with X near an end) where the comparison itself is decided by
% integer arithmetic: no domain need hold the sum.  Each case's solutions
% under B #<=> F, labeled B first (B then posts the comparison or its
% negation) and B last (the sum's bounds decide B), must be the brute
% force's; a comparison F is also posted alone.

bottom([-268435455, -268435453, -268435452]).
top([268435453, 268435454, 268435455]).
small([-3, -2, -1]).

% reif_sum(Name, Vars-Ends, F): each variable's domain is the values of
% its end (bottom or top, or small ones); the brute force evaluates F
% with is/2.
reif_sum(negated_self_at_bottom,       [X]-[bottom],       X #>= -1*X).
reif_sum(scaled_at_bottom,             [X]-[bottom],       2*X #>= 0).
reif_sum(scaled_at_top,                [X]-[top],          2*X #< 536870909).
reif_sum(pair_sum_at_bottom,           [X, Y]-[bottom, bottom], X + Y #>= 0).
reif_sum(pair_sum_at_top,              [X, Y]-[top, top],  X + Y #=< 536870905).
reif_sum(pair_sum_undecided,           [X, Y]-[bottom, bottom], X + Y #= -536870907).
reif_sum(pair_sum_not_equal,           [X, Y]-[top, top],  X + Y #\= 536870908).
reif_sum(pair_sum_strict_at_top,       [X, Y]-[top, top],  X + Y #> 536870907).
reif_sum(difference_across_the_ends,   [X, Y]-[top, bottom], X - Y #>= 536870908).
reif_sum(difference_under_the_least,   [X, Y]-[bottom, top], X - Y #< -536870907).
reif_sum(coefficients_at_top,          [X, Y]-[top, top],  2*X - Y #=< 268435453).
reif_sum(shared_sides_cancel_to_double, [X, Y]-[bottom, bottom], X - Y #= X + Y).
reif_sum(shared_sides_within_range,    [X, Y]-[top, top],  3*X #> 2*Y + X).
reif_sum(three_at_bottom,              [X, Y, Z]-[bottom, bottom, bottom], X + Y + Z #=< -805306362).
reif_sum(negation,                     [X, Y]-[bottom, bottom], #\ (X + Y #=< -536870908)).
reif_sum(disjunction,                  [X, Y]-[bottom, bottom], (X + Y #>= 0) #\/ (X #= -268435452)).
reif_sum(implication,                  [X, Y]-[bottom, bottom], (2*X #< Y) #=> (Y #= -268435452)).
reif_sum(conjunction,                  [X, Y]-[top, bottom], (X - Y #> 536870906) #/\ (Y #\= -268435453)).
reif_sum(exclusive_or,                 [X, Y]-[top, top], (X + Y #>= 536870909) #\ (X #= 268435455)).
reif_sum(equivalence,                  [X, Y]-[bottom, top], (X - Y #=< -536870908) #<=> (2*Y #> 536870908)).
% The least integer as a constant of sides that share a variable: their
% difference's sum is within the range, its constant is not.
reif_sum(least_constant_shared_sides,  [X, Y]-[small, small], -268435456 - Y #> Y + X).

% truth/2 and holds/1: the formulas' meaning on integers.
:- include('shared/fd_holds.pl').

values([], []).
values([X|Xs], [E|Es]) :- call(E, D), mem(X, D), values(Xs, Es).

end_domains([], []).
end_domains([X|Xs], [E|Es]) :- call(E, D), list_to_fdset(D, S), X in_set S, end_domains(Xs, Es).

comparison_alone(F) :- functor(F, Op, 2), mem(Op, [#=, #\=, #<, #=<, #>, #>=]), !.

% reif_sum_check(+Name, -Way, -Got, -Want): one way of posting the case
% whose solutions differ from the brute force's (or that raises).
reif_sum_check(Name, Way, Got, Want) :-
        reif_sum(Name, Vs-Es, F),
        mem(Way, [b_first, b_last, alone]),
        (   Way == alone -> comparison_alone(F), Sol = Vs ; Sol = [B|Vs] ),
        findall(Sol, ( values(Vs, Es), truth(F, B), ( Way == alone -> B =:= 1 ; true ) ), Want0),
        msort(Want0, Want),
        (   Way == b_first -> Post = (B #<=> F), Order = [B|Vs]
        ;   Way == b_last -> Post = (B #<=> F), append(Vs, [B], Order)
        ;   Post = F, Order = Vs
        ),
        catch(findall(Sol, ( end_domains(Vs, Es), call(Post), labeling([], Order) ), Got0),
              error(E, _), Got0 = E),
        ( is_list(Got0) -> msort(Got0, Got) ; Got = Got0 ),
        Got \== Want.

expect(reified_sums_past_the_ends, Name-Way-Got-Want,
       reif_sum_check(Name, Way, Got, Want),
       []).

% The sum's bounds decide the comparison when it is posted.  A sum past
% the range against an open side leaves B to the search: B = 1 raises as
% the comparison posted alone does, B = 0 holds (and so does the
% negation).  A constant beyond the range towards which a sum of the
% user's variables is open is no error, as for the sum posted alone (its
% variables hold no value past the range): B is left to the search too.
expect(reified_sums_decided_at_posting, Name-R,
       (   mem(Name-(G-V), [
               negated_self-(( X in -268435455 .. -268435452, B #<=> (X #>= -1*X) )-B),
               negated_self_negated-(( X in -268435455 .. -268435452, #\ (X #>= -1*X) )-X),
               unified_partner-(( X1 in {-268435455, -268435453, -268435452},
                                  X2 in {-268435455, -268435453, -268435452},
                                  ( (X2 #> 268435455) #\/ (#\ (X1 * 1 #\= X2)) ),
                                  ( (-1 #< X2) #/\ (#\ (X2 #>= (-1)*X1)) ) )-X1),
               sum_past_the_top-(( domain([X, Y], 268435450, 268435455), B #<=> (X + Y #> 268435455) )-B),
               later_narrowing-(( X in -268435455 .. 10, B #<=> (2*X #>= 0), X #=< -268435452 )-B),
               open_towards_the_constant-(( X in 134217728..sup, Y in 134217728..sup,
                                            B #<=> (X + Y #>= 1099511627776) )-B),
               open_partner_left_to_b-(( X in 200000000..sup, B #<=> (_ #= X + 100000000) )-B),
               open_partner_negated-(( X in 200000000..sup, #\ (_ #= X * 3) )-posted)]),
           catch(( call(G) -> ( var(V) -> fd_dom(V, R) ; R = V ) ; R = failed ), error(E, _), R = E)
       ),
       [negated_self-0, negated_self_negated-(-268435455 .. -268435452), unified_partner-failed,
        sum_past_the_top-1, later_narrowing-0, open_towards_the_constant-(0..1),
        open_partner_left_to_b-(0..1), open_partner_negated-posted]).
