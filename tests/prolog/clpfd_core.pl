% The finite-domain solver's core (library(clpfd)): domains restricted,
% queried and restored on backtracking, FD sets from Prolog, argument
% checks, and the unification of domain variables.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

% ---- Domains ----

expect(domain_of_a_list, R, (domain([X, Y], 1, 5), X in 2..9, fd_dom(X, R1), fd_dom(Y, R2), R = R1/R2),
       [(2..5)/(1..5)]).
expect(in_with_holes, R, (X in (1..3) \/ {7, 9}, fd_dom(X, R)), [(1..3)\/{7}\/{9}]).
expect(in_complement, R, (X in \ (0..5), fd_dom(X, R)), [(inf.. -1)\/(6..sup)]).
expect(queries, Q, (X in (2..4) \/ {8}, fd_min(X, Min), fd_max(X, Max), fd_size(X, N), fd_set(X, S),
                    Q = q(Min, Max, N, S)),
       [q(2,8,4,[[2|4],[8|8]])]).
expect(plain_variable_is_unbounded, Q, (fd_min(X, Min), fd_max(X, Max), fd_size(X, N), Q = q(Min, Max, N)),
       [q(inf,sup,sup)]).
expect(integer_is_its_own_domain, Q, (fd_min(3, A), fd_dom(3, D), fd_size(3, N), Q = q(A, D, N)),
       [q(3,{3},1)]).
expect(single_value_binds, X, X in 4..4, [4]).
% fd_var/1 tells domain variables from plain variables and integers.
expect(fd_var_kinds, L, (X in 1..3, findall(K, ( member_(K-T, [dvar-X, plain-_, int-3]), fd_var(T) ), L)),
       [[dvar]]).
expect(empty_domain_fails, no, \+ (X in 5..6, X in 1..4), [no]).
expect(integer_outside_fails, no, \+ 7 in 1..5, [no]).

% Domains narrowed after a choicepoint come back on backtracking; the
% narrowing made before it stays.
test(domains_restored_on_backtracking) :-
        X in 1..10,
        findall(R, ( ( X in 3..5 ; X in 8..20 ; true ), fd_dom(X, R) ), Rs),
        Rs == [3..5, 8..10, 1..10],
        fd_dom(X, 1..10).

expect(bad_range, E, catch(_ in foo, error(E, _), true), [domain_error(range,foo)]).
expect(unbound_range, E, catch(_ in _, error(E, _), true), [instantiation_error]).
expect(non_integer_variable, E, catch(a in 1..2, error(E, _), true), [type_error(integer,a)]).
expect(domain_not_a_list, E, catch(domain(x, 1, 2), error(E, _), true), [type_error(list,x)]).

% ---- Unifying domain variables ----

expect(unify_intersects, R, (X in 1..5, Y in 3..9, X = Y, fd_dom(Y, R)), [3..5]).
expect(unify_disjoint_fails, no, \+ (X in 1..3, Y in 5..9, X = Y), [no]).
expect(unify_with_plain_variable, R, (X in 1..3, X = Y, fd_dom(Y, R)), [1..3]).
expect(unify_to_single_value_binds, Y, (X in 1..3, Y in 3..9, X = Y), [3]).
expect(bind_inside, X, (X in 1..5, X = 4), [4]).
% A constraint that waits for a value (X #\= Y + C prunes its partner once
% one side is fixed) wakes when its variable is unified with another, but
% that variable is no more fixed than before: nothing may be pruned; the
% two sides made one have no solution (the unification itself fails, see
% clpfd_aliasing.pl).  The unification
% comes from the user or from a propagator (minimum/2 with one candidate
% left makes Y its candidate; min(X, Y) turns X #\= min(...) into X #\= X).
expect(unify_wakes_no_value, D, (A in 0..3, B in 0..3, X in 0..3, A #\= B, A = X, fd_dom(B, D)), [0..3]).
expect(unify_wakes_no_value_offset, D, (A in 0..3, B in 0..3, X in 0..3, A #\= B + 1, X = A, fd_dom(B, D)),
       [0..3]).
expect(unify_sides_of_difference, L, (A in 0..2, B in 0..2, A #\= B, findall(A, (A = B, labeling([], [A])), L)),
       [[]]).
expect(unify_sides_of_difference_bool, L, (A in 0..1, B in 0..1, A #\= B, findall(A, (A = B, labeling([], [A])), L)),
       [[]]).
expect(unify_by_minimum_wakes_no_value, D,
       (X in 0..3, B in 0..3, Y in 3..4, minimum(A, [X, Y]), A #\= B, Y = 4, fd_dom(B, D)), [0..3]).
expect(unify_by_min_expression, L,
       (X in -4..1, Y in 1..3, min(Y, X) #\= X mod Y, findall(X-Y, labeling([ff], [X, Y]), L0), msort(L0, L)),
       [[-4-1,-4-2,-4-3,-3-1,-3-2,-3-3,-2-1,-2-2,-2-3,-1-1,-1-2,-1-3,1-1]]).
expect(bind_outside_fails, no, \+ (X in 1..5, X = 6), [no]).
test(unified_domains_restored_on_backtracking) :-
        X in 1..5, Y in 3..9,
        \+ \+ ( X = Y, fd_dom(X, 3..5) ),
        fd_dom(X, 1..5), fd_dom(Y, 3..9).

% ---- FD sets ----

expect(range_to_set, S, range_to_fdset((1..3) \/ {5, 4} \/ (10..sup), S), [[[1|5],[10|sup]]]).
expect(set_to_list, L, fdset_to_list([[1|3], [6|6]], L), [[1,2,3,6]]).
expect(list_to_set, S, list_to_fdset([5, 1, 2, 2, 9, 3], S), [[[1|3],[5|5],[9|9]]]).
expect(set_algebra, R, (A = [[1|5], [8|10]], B = [[4|8]],
                        fdset_union(A, B, U), fdset_intersection(A, B, I), fdset_subtract(A, B, D),
                        fdset_complement(B, C), R = r(U, I, D, C)),
       [r([[1|10]],[[4|5],[8|8]],[[1|3],[9|10]],[[inf|3],[9|sup]])]).
expect(set_relations, R, (findall(N, ( member_rel(N, S1, S2), call(N, S1, S2) ), R)),
       [[fdset_disjoint,fdset_subset]]).
member_rel(fdset_disjoint, [[1|2]], [[4|5]]).
member_rel(fdset_intersect, [[1|2]], [[4|5]]).
member_rel(fdset_subset, [[2|3]], [[1|5]]).
member_rel(fdset_eq, [[2|3]], [[2|4]]).
% The empty set shares no value with any set, itself included.
expect(empty_set_relations, R,
       findall(N-S, ( member_(S, [[], [[1|2]], [[inf|sup]]]), member_(N, [fdset_disjoint, fdset_intersect]),
                      call(N, [], S), call(N, S, []) ), R),
       [[fdset_disjoint-[], fdset_disjoint-[[1|2]], fdset_disjoint-[[inf|sup]]]]).
expect(singleton_both_ways, R, (fdset_singleton(S, 4), fdset_singleton([[7|7]], V), R = S-V), [[[4|4]]-7]).
expect(set_member_enumerates, L, findall(X, fdset_member(X, [[1|2], [5|5]]), L), [[1,2,5]]).
expect(size_of_sets, L, (fdset_size([[1|3], [7|7]], A), fdset_size([[1|sup]], B), L = A/B), [4/sup]).
expect(malformed_set, E, catch(fdset_size([[3|1]], _), error(E, _), true), [type_error(fdset,[[3|1]])]).
% is_fdset/1, exported: true for well-formed sets only, never an error.
expect(is_fdset_cases, L, findall(S, ( member_(S, [[], [[1|3]], [[inf|-2], [0|0], [5|sup]], [[3|1]], [[1|2], [3|4]],
                                                [[1|2], [2|4]], [[1|sup], [9|9]], [[5|3]|x], [a], foo, _]),
                                       is_fdset(S) ), L),
       [[[],[[1|3]],[[inf|-2],[0|0],[5|sup]]]]).
expect(infinite_set_to_list, E, catch(fdset_to_list([[1|sup]], _), error(E, _), true),
       [domain_error(finite_fdset,[[1|sup]])]).

% Sets at the ends of the range.  Taking an end value (-268435456,
% 268435455) out of a set open at that end leaves beyond it only the
% piece inf..inf or sup..sup, which holds no value: it goes, as it goes
% from a domain.  These differences answered that piece, a list no set
% predicate accepts.  The complement of a set that holds an end value
% keeps reporting the overflow; an open set is not within a closed one.
set_at_an_end(fdset_del_element([[inf|2]], -268435456, S), S, [[-268435455|2]]).
set_at_an_end(fdset_subtract([[inf|2]], [[-268435456| -4]], S), S, [[-3|2]]).
set_at_an_end(fdset_del_element([[0|sup]], 268435455, S), S, [[0|268435454]]).
set_at_an_end(fdset_subtract([[inf|sup]], [[-268435456|0], [268435455|268435455]], S), S, [[1|268435454]]).
set_at_an_end(fdset_subtract([[inf| -268435456]], [[-268435456|5]], S), S, []).
set_at_an_end(fdset_union([[-268435456|0]], [[inf|5]], _, S), S, [[1|5]]).
set_at_an_end(fdset_intersection([[inf|2]], [[-268435456|5]], I, R), I/R, [[-268435456|2]]/[]).
set_at_an_end(fdset_intersection([[0|sup]], [[268435455|268435455]], I, R), I/R,
              [[268435455|268435455]]/[[0|268435454]]).
set_at_an_end(catch(fdset_complement([[-268435456|5]], _), error(E, _), true), E,
              representation_error(max_fd_integer)).
set_at_an_end((fdset_subset([[-268435456|2]], [[inf|2]]), \+ fdset_subset([[inf|2]], [[-268435456|5]])), yes, yes).
expect(sets_at_the_ends, Bad,
       findall(G-Got, ( set_at_an_end(G, R, Expected),
                        ( catch(G, E, true) -> ( var(E) -> Got = R ; Got = error(E) ) ; Got = failed ),
                        \+ ( Got == Expected, ( is_list(Got) -> is_fdset(Got) ; true ) ) ), Bad),
       [[]]).
% The domain route agrees: a value taken from a domain open at an end.
expect(end_value_from_a_domain, L,
       findall(S, ( member_(D-V, [[[inf|2]]-(-268435456), [[0|sup]]-268435455, [[inf|sup]]-268435455]),
                    X in_set D, X #\= V, fd_set(X, S0), fdset_del_element(D, V, S1),
                    ( S0 == S1 -> S = S0 ; S = differ(S0, S1) ) ), L),
       [[[[-268435455|2]], [[0|268435454]], [[inf|268435454]]]]).
% empty_interval/2: Min..Max holds no value.
expect(empty_intervals, L,
       findall(Min..Max, ( member_(Min..Max, [5..3, 3..5, inf..inf, sup..sup, sup..3, 3..inf, inf..sup,
                                               -268435456.. -268435456, 268435455..sup]),
                           empty_interval(Min, Max) ), L),
       [[5..3, inf..inf, sup..sup, sup..3, 3..inf]]).
% The builders and the parts' readers take sets as the other set
% predicates do: a malformed set is a type error, never a part of an
% answer (fdset_parts/4 built [[0|1],[5|3]]).
expect(parts_of_malformed_sets, E,
       ( member_(G, [fdset_parts(_, 0, 1, [[5|3]]), fdset_parts(_, 0, 1, foo), fdset_parts(_, 0, 1, _),
                     fdset_parts([[0|1], [5|3]], _, _, _), fdset_interval([[3|1]], _, _),
                     fdset_singleton([[3|3]|foo], _)]),
         catch((G, E = none), error(E, _), true) ),
       [type_error(fdset, [[5|3]]), type_error(fdset, foo), instantiation_error,
        type_error(fdset, [[0|1], [5|3]]), type_error(fdset, [[3|1]]), type_error(fdset, [[3|3]|foo])]).

% A range of many disjoint parts, as fdset_to_range/2 writes one, and a
% list of many sets are combined in a balanced order: folded from the
% left, each union copied the whole set so far (40000 parts took 16 s,
% growing with the square of their number).  The limit is generous; the
% answer is checked too.
many_parts(N, S) :- many_parts(0, N, L), list_to_fdset(L, S).
many_parts(K, N, []) :- K >= N, !.
many_parts(K, N, [V|Vs]) :- V is -268435456 + 2*K, K1 is K + 1, many_parts(K1, N, Vs).

singletons([], []).
singletons([[A|A]|Is], [[[A|A]]|Ss]) :- singletons(Is, Ss).

expect(many_parts_combined, R,
       ( many_parts(40000, S), fdset_to_range(S, Range), singletons(S, Singles),
         time_out(( range_to_fdset(Range, S1), X in Range, fd_set(X, S2), fdset_union(Singles, S3) ), 8000, T),
         ( T == success, S1 == S, S2 == S, S3 == S -> R = same ; R = T ) ),
       [same]).

% ---- Argument checks and options ----

expect(on_events, L, findall(K, ( member_on(E), clpfd:on(E, X, [S], []), functor(S, K, 1) ), L),
       [[dom,dom,dom,minmax,minmax,minmax,val,val,val,min,max,none]]).
member_on(E) :- member_(E, [dom, domain, global, minmax, range, bound, val, value, local, min, max, none]).
member_(X, [X|_]).
member_(X, [_|Xs]) :- member_(X, Xs).
test(on_bound_adds_nothing) :- clpfd:on(dom, 3, L, T), L == T.
test(on_unknown_event_fails) :- \+ clpfd:on(foo, _, _, _).
expect(finite_arg_attribute_unbounded, E, catch(clpfd:finite_arg_attribute(X, _, g(X), 1), error(E, _), true),
       [instantiation_error]).
expect(arg_attribute_non_integer, E, catch(clpfd:arg_attribute(a, _, g(a), 1), error(E, _), true),
       [type_error(integer,a)]).
% An integer beyond what a domain holds, in a constraint's argument or in a
% list argument, is a representation error for that argument (it once was a
% type error naming the whole list, or an instantiation error).
test(integers_no_domain_holds) :-
        Big = 268435456, Neg = -268435457,
        forall(member_(G-Arg, [all_distinct([1, Big])-1, all_different([Neg])-1, nvalue(_, [_, Big])-2,
                               nvalue(Big, [_])-1, labeling([], [Big])-2]),
               catch((G, fail), error(representation_error(max_fd_integer), context(_, Arg0)), Arg0 == Arg)),
        % The integers at the ends of the domains' range are accepted.
        all_distinct([268435455, -268435456]).

% An option whose one argument is unbound is an instantiation error (it was
% a domain error naming the option); a wrong value stays a domain error.
test(options_with_unbound_values) :-
        forall(member_(G-Arg, [all_distinct([_], [on(_)])-2, all_different([_], [consistency(_)])-2,
                               global_cardinality([_], [1-_], [on(_)])-3, labeling([value(_)], [_])-1,
                               scalar_product([1], [_], #=, 0, [consistency(_)])-5,
                               table([[_]], [[1]], [on(_)])-3]),
               catch((G, fail), error(instantiation_error, context(_, Arg0)), Arg0 == Arg)),
        forall(member_(G-Domain, [all_distinct([_], [on(foo)])-all_diff_option,
                                  global_cardinality([_], [1-_], [on(foo)])-global_cardinality_option,
                                  labeling([foo(1)], [_])-labeling_options]),
               catch((G, fail), error(domain_error(Domain0, _), _), Domain0 == Domain)).
test(options) :-
        clpfd:bool_option(true, 1), clpfd:bool_option(false, 0), \+ clpfd:bool_option(_, _),
        clpfd:boolall_option(all, 3), clpfd:aux_option(bound, upper, 1),
        \+ clpfd:aux_option(prune, _, _), clpfd:consistency_option(domain, global, dom).

% ---- Statistics ----

test(statistics_read_and_reset) :-
        fd_statistics(prunings, _),
        X in 1..10, X in 2..8,
        fd_statistics(prunings, P), P >= 2,
        fd_statistics(prunings, 0).

expect(union_and_intersection_of_lists, R,
       (fdset_union([[[1|2]], [[4|5]], [[3|3]]], U), fdset_intersection([[[1|9]], [[3|12]], [[0|4]]], I), R = U/I),
       [[[1|5]]/[[3|4]]]).

% The four-argument forms also give what the operation changed in S1:
% the values the union adds, the values the intersection removes; checked
% against the three-argument forms on pairs with infinite ends, empty
% sets and a set with itself.
fdset_pair([[1|5], [8|10]], [[4|8]]).
fdset_pair([], [[inf|3], [9|sup]]).
fdset_pair([[inf|0]], [[0|sup]]).
fdset_pair([[2|3]], []).
fdset_pair([[1|1], [3|3], [5|5]], [[1|1], [3|3], [5|5]]).
fdset_pair([[1|2]], [[1|9]]).
test(union_and_intersection_with_the_change) :-
        forall(fdset_pair(A, B),
               (   fdset_union(A, B, U, New), fdset_union(A, B, U3), U == U3,
                   fdset_subtract(B, A, New3), New == New3,
                   fdset_disjoint(A, New), fdset_union(A, New, U4), U4 == U,
                   fdset_intersection(A, B, I, Rest), fdset_intersection(A, B, I3), I == I3,
                   fdset_subtract(A, B, Rest3), Rest == Rest3,
                   fdset_union(I, Rest, A1), A1 == A
               )),
        fdset_union([[1|3]], [[1|3]], _, N0), N0 == [],
        \+ fdset_union([[1|3]], [[5|5]], _, []),
        fdset_intersection([[1|3]], [[2|2]], _, R0), R0 == [[1|1], [3|3]].
expect(union_and_intersection_with_the_change_errors, E,
       ( member_(G, [fdset_union(_, [], _, _), fdset_union([], [[3|1]], _, _),
                     fdset_intersection(foo, [], _, _), fdset_intersection([], _, _, _)]),
         catch((G, E = none), error(E, _), true) ),
       [instantiation_error, type_error(fdset, [[3|1]]), type_error(fdset, foo), instantiation_error]).

% Two constraints written in Prolog, one suspended on X and one on Y (each
% counts its runs): unifying X and Y wakes each of them once.
:- dynamic(ran/1).
clpfd:dispatch_global(count(Name), S, S, []) :- assertz(ran(Name)).

post_counter(Name, X) :-
        clpfd:'$fd_begin',
        clpfd:'$fd_post_global'(count(Name), state, 0, true, [dom(X)], _),
        clpfd:evaluate.

test(unification_wakes_both_sides_once) :-
        retractall(ran(_)),
        X in 1..5, Y in 3..9,
        post_counter(x, X), post_counter(y, Y),
        retractall(ran(_)),
        X = Y,
        findall(N, ran(N), Ns), msort(Ns, [x, y]),
        fd_dom(X, 3..5).
