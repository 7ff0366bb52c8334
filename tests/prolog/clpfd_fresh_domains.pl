% in/2, in_set/2 and domain/3: the native path that gives unconstrained
% variables their first domain must do exactly what the general front end
% does.  Each case of the tables below runs three ways on the same setup
% of its variable: compiled in its clause (the domain worked out when this
% file loads), called through call/1 (the run-time entry, native first),
% and through the general front end alone; all three must give the same
% domains and bindings, the same failure or the same error, and the same
% counts of prunings and failures (backtracks).  Then: which goals the load-time
% compilation takes, that the native path is the one taken where it
% should be, backtracking, and many variables at once (heap growth).

:- use_module(library(clpfd)).
:- use_module('attributes/domain', []).

% ---- The cases ----

% in_case(Name, X, Goal, Mode): Goal on X; with Mode c the clause's body
% runs Goal as compiled here.
in_case(interval, X, X in 1..100, M) :- ( M == c -> X in 1..100 ; true ).
in_case(singleton, X, X in 5..5, M) :- ( M == c -> X in 5..5 ; true ).
in_case(integer, X, X in 7, M) :- ( M == c -> X in 7 ; true ).
in_case(values, X, X in {5,1,3,3}, M) :- ( M == c -> X in {5,1,3,3} ; true ).
in_case(union, X, X in (1..3)\/(7..9), M) :- ( M == c -> X in (1..3)\/(7..9) ; true ).
in_case(hole, X, X in (0..10)/\ \{5}, M) :- ( M == c -> X in (0..10)/\ \{5} ; true ).
in_case(complement, X, X in \(1..3), M) :- ( M == c -> X in \(1..3) ; true ).
in_case(whole, X, X in inf..sup, M) :- ( M == c -> X in inf..sup ; true ).
in_case(below, X, X in inf..10, M) :- ( M == c -> X in inf..10 ; true ).
in_case(above, X, X in 10..sup, M) :- ( M == c -> X in 10..sup ; true ).
in_case(empty, X, X in 3..1, M) :- ( M == c -> X in 3..1 ; true ).
in_case(empty_union, X, X in (3..1)\/(5..4), M) :- ( M == c -> X in (3..1)\/(5..4) ; true ).
in_case(empty_meet, X, X in (1..3)/\(5..7), M) :- ( M == c -> X in (1..3)/\(5..7) ; true ).
in_case(top, X, X in {268435455}, M) :- ( M == c -> X in {268435455} ; true ).
in_case(top_complement, X, X in \{268435455}, M) :- ( M == c -> X in \{268435455} ; true ).
in_case(bottom_complement, X, X in \{-268435456}, M) :- ( M == c -> X in \{-268435456} ; true ).
in_case(ends, X, X in (-268435456)..268435455, M) :- ( M == c -> X in (-268435456)..268435455 ; true ).
in_case(big_bound, X, X in 1..1099511627776, M) :- ( M == c -> X in 1..1099511627776 ; true ).
in_case(big_below, X, X in (-268435457)..0, M) :- ( M == c -> X in (-268435457)..0 ; true ).
in_case(big_value, X, X in {1,1099511627776}, M) :- ( M == c -> X in {1,1099511627776} ; true ).
in_case(big_integer, X, X in 1099511627776, M) :- ( M == c -> X in 1099511627776 ; true ).
in_case(sup_sup, X, X in sup..sup, M) :- ( M == c -> X in sup..sup ; true ).
in_case(inf_inf, X, X in inf..inf, M) :- ( M == c -> X in inf..inf ; true ).
in_case(sup_inf, X, X in sup..inf, M) :- ( M == c -> X in sup..inf ; true ).
in_case(unbound_bound, X, X in 1..B, M) :- ( M == c -> X in 1..B ; true ), B = B.
in_case(unbound_range, X, X in R, M) :- ( M == c -> X in R ; true ), R = R.
in_case(unbound_value, X, X in {1,V}, M) :- ( M == c -> X in {1,V} ; true ), V = V.
in_case(self_bound, X, X in 1..X, M) :- ( M == c -> X in 1..X ; true ).
in_case(atom_range, X, X in foo, M) :- ( M == c -> X in foo ; true ).
in_case(atom_bound, X, X in 1..a, M) :- ( M == c -> X in 1..a ; true ).
in_case(float_bound, X, X in 1..2.5, M) :- ( M == c -> X in 1..2.5 ; true ).
in_case(atom_value, X, X in {1,a}, M) :- ( M == c -> X in {1,a} ; true ).
in_case(empty_braces, X, X in {}, M) :- ( M == c -> X in {} ; true ).
in_case(atom_in_union, X, X in (1..3)\/foo, M) :- ( M == c -> X in (1..3)\/foo ; true ).
in_case(list_range, X, X in [1,2], M) :- ( M == c -> X in [1,2] ; true ).

% set_case(Name, X, Goal, Mode), as in_case/4 for in_set/2.
set_case(interval, X, X in_set [[1|100]], M) :- ( M == c -> X in_set [[1|100]] ; true ).
set_case(holes, X, X in_set [[1|3],[7|9],[20|sup]], M) :-
        ( M == c -> X in_set [[1|3],[7|9],[20|sup]] ; true ).
set_case(singleton, X, X in_set [[5|5]], M) :- ( M == c -> X in_set [[5|5]] ; true ).
set_case(whole, X, X in_set [[inf|sup]], M) :- ( M == c -> X in_set [[inf|sup]] ; true ).
set_case(empty, X, X in_set [], M) :- ( M == c -> X in_set [] ; true ).
set_case(reversed, X, X in_set [[3|1]], M) :- ( M == c -> X in_set [[3|1]] ; true ).
set_case(touching, X, X in_set [[1|3],[4|6]], M) :- ( M == c -> X in_set [[1|3],[4|6]] ; true ).
set_case(unordered, X, X in_set [[7|9],[1|3]], M) :- ( M == c -> X in_set [[7|9],[1|3]] ; true ).
set_case(big_bound, X, X in_set [[1|1099511627776]], M) :-
        ( M == c -> X in_set [[1|1099511627776]] ; true ).
set_case(atom, X, X in_set foo, M) :- ( M == c -> X in_set foo ; true ).
set_case(range_term, X, X in_set 1..3, M) :- ( M == c -> X in_set 1..3 ; true ).
set_case(unbound, X, X in_set S, M) :- ( M == c -> X in_set S ; true ), S = S.
set_case(partial, X, X in_set [[1|3]|T], M) :- ( M == c -> X in_set [[1|3]|T] ; true ), T = T.
set_case(unbound_bound, X, X in_set [[1|B]], M) :- ( M == c -> X in_set [[1|B]] ; true ), B = B.

% domain_case(Name, X, Vars, Goal, Mode): as in_case/4 for domain/3; X is
% the element the setup binds, Vars every variable to observe.
domain_case(three, X, [X,Y,Z], domain([X,Y,Z], 1, 100), M) :-
        ( M == c -> domain([X,Y,Z], 1, 100) ; true ).
domain_case(twice, X, [X,Y], domain([X,Y,X], 1, 100), M) :-
        ( M == c -> domain([X,Y,X], 1, 100) ; true ).
domain_case(singleton, X, [X,Y], domain([X,Y], 4, 4), M) :-
        ( M == c -> domain([X,Y], 4, 4) ; true ).
domain_case(singleton_twice, X, [X], domain([X,X], 4, 4), M) :-
        ( M == c -> domain([X,X], 4, 4) ; true ).
domain_case(whole, X, [X,Y], domain([X,Y], inf, sup), M) :-
        ( M == c -> domain([X,Y], inf, sup) ; true ).
domain_case(half, X, [X,Y], domain([X,Y], 0, sup), M) :-
        ( M == c -> domain([X,Y], 0, sup) ; true ).
domain_case(ends, X, [X], domain([X], -268435456, 268435455), M) :-
        ( M == c -> domain([X], -268435456, 268435455) ; true ).
domain_case(empty, X, [X,Y], domain([X,Y], 3, 1), M) :-
        ( M == c -> domain([X,Y], 3, 1) ; true ).
domain_case(none, X, [X], domain([], 1, 5), M) :-
        ( M == c -> domain([], 1, 5) ; true ).
domain_case(with_integer, X, [X,Y], domain([X,3,Y], 1, 5), M) :-
        ( M == c -> domain([X,3,Y], 1, 5) ; true ).
domain_case(integer_outside, X, [X,Y], domain([X,9,Y], 1, 5), M) :-
        ( M == c -> domain([X,9,Y], 1, 5) ; true ).
domain_case(atom_element, X, [X], domain([X,foo], 1, 5), M) :-
        ( M == c -> domain([X,foo], 1, 5) ; true ).
domain_case(partial, X, [X], domain([X|T], 1, 5), M) :-
        ( M == c -> domain([X|T], 1, 5) ; true ), T = T.
domain_case(improper, X, [X], domain([X|foo], 1, 5), M) :-
        ( M == c -> domain([X|foo], 1, 5) ; true ).
domain_case(not_list, X, [X], domain(X, 1, 5), M) :-
        ( M == c -> domain(X, 1, 5) ; true ).
domain_case(unbound_min, X, [X], domain([X], L, 5), M) :-
        ( M == c -> domain([X], L, 5) ; true ), L = L.
domain_case(atom_max, X, [X], domain([X], 1, foo), M) :-
        ( M == c -> domain([X], 1, foo) ; true ).
domain_case(big_max, X, [X], domain([X], 1, 1099511627776), M) :-
        ( M == c -> domain([X], 1, 1099511627776) ; true ).
domain_case(sup_min, X, [X], domain([X], sup, sup), M) :-
        ( M == c -> domain([X], sup, sup) ; true ).
domain_case(inf_max, X, [X], domain([X], inf, inf), M) :-
        ( M == c -> domain([X], inf, inf) ; true ).

% setup(Name, X): the variable the case's goal gets.
setup(fresh, _).
setup(constrained, X) :- clpfd:in_checked(X, 0..50).
setup(fixed_by_domain, X) :- clpfd:in_checked(X, 2..2).
setup(frozen, X) :- freeze(X, true).
setup(other_module, X) :- domain:tag(X, k, v).
setup(int_inside, 5).
setup(int_outside, 1000).
setup(int_big, 1099511627776).
setup(atom, foo).
setup(float, 2.5).

% ---- Running a case three ways ----

% outcome(+Table, +Case, +Setup, +Way, -Out): what the case's goal does on
% the setup's variable, run Way (compiled, called, general), as a ground
% term: the variables' domains, or failed, or the error; with the
% prunings and backtracks (failures) counted meanwhile.
outcome(Table, Case, Setup, Way, Out) :-
        case(Table, Case, X, Vs, G, _),
        setup(Setup, X),
        fd_statistics(prunings, _), fd_statistics(backtracks, _),
        (   catch(run(Way, Table, Case, X, Vs, G), E, true) ->
            (   var(E) -> observe(Vs, Obs), Out0 = done(Obs) ; Out0 = error(E) )
        ;   Out0 = failed
        ),
        fd_statistics(prunings, P), fd_statistics(backtracks, F),
        copy_term(Out0-P-F, Out),
        term_variables(Out, Ws),
        name_vars(Ws, 0).

name_vars([], _).
name_vars([v(I)|Ws], I) :- I1 is I + 1, name_vars(Ws, I1).

case(in, Case, X, [X], G, M) :- in_case(Case, X, G, M).
case(in_set, Case, X, [X], G, M) :- set_case(Case, X, G, M).
case(domain, Case, X, Vs, G, M) :- domain_case(Case, X, Vs, G, M).

run(compiled, Table, Case, X, Vs, G) :- case(Table, Case, X, Vs, G, c).
run(called, _, _, _, _, G) :- call(G).
run(general, _, _, _, _, G) :- general(G).

general(X in R) :- clpfd:in_checked(X, R).
general(X in_set S) :- clpfd:in_set_checked(X, S).
general(domain(L, Min, Max)) :- clpfd:domain_checked(L, Min, Max).

% observe(+Vars, -Obs): each variable's value, or its domain and size
% and what else waits on it (the other module's attribute, the goals).
observe([], []).
observe([V|Vs], [O|Os]) :- observe_one(V, O), observe(Vs, Os).

observe_one(V, value(V)) :- nonvar(V), !.
observe_one(V, var(D, T, G)) :-
        (   fd_var(V) -> fd_dom(V, R), fd_size(V, S), D = R/S ; D = plain ),
        (   domain:attrs(V, L) -> T = L ; T = none ),
        frozen(V, G).

all_the_same(Table, Case, Setup) :-
        outcome(Table, Case, Setup, general, Want),
        forall(mem(Way, [compiled, called]),
               (   outcome(Table, Case, Setup, Way, Got),
                   (   Got == Want -> true
                   ;   format(user_error, "~w ~w on ~w, ~w: expected ~q, got ~q~n",
                              [Table, Case, Setup, Way, Want, Got]),
                       fail
                   )
               )).

mem(X, [X|_]).
mem(X, [_|Xs]) :- mem(X, Xs).

table_holds(Table) :-
        findall(Case, case(Table, Case, _, _, _, _), Cases),
        \+ ( mem(Case, Cases), setup(Setup, _),
             \+ all_the_same(Table, Case, Setup) ).

test(in_as_the_front_end) :- table_holds(in).
test(in_set_as_the_front_end) :- table_holds(in_set).
test(domain_as_the_front_end) :- table_holds(domain).

% ---- The load-time compilation ----

% A domain written out in the clause is compiled into the native path with
% its set worked out; anything the front end must check at run time (an
% unbound or malformed domain, an empty one, a bound X) is left alone.
:- dynamic compiled/2.
:- forall(mem(G, [X in 1..100, X in {5,1,3,3}, X in (0..10)/\ \{5}, X in 5, X in inf..sup,
                  X in_set [[1|3],[7|9]], domain([X,Y], 1, 9), domain(L, 0, 0),
                  X in 3..1, X in 1..B, X in foo, X in 1..1099511627776, 3 in 1..5, f(X) in 1..2,
                  X in_set [], X in_set [[3|1]], X in_set S, domain(L, 1, B), domain(L, inf, 5),
                  domain(L, 5, 1), domain(L, 1, 1099511627776)]),
          (   clpfd:compiled_goal(G, E) -> assertz(compiled(G, E)) ; true )),
   X = X, Y = Y, B = B, S = S, L = L.

test(compiled_goals) :-
        findall(G, compiled(G, _), Gs),
        length(Gs, 8),
        forall(compiled(G, clpfd:(C -> true ; Else)),
               (   functor(G, Name, _),
                   (   Name == domain -> C = '$fd_domain_fresh'(_, _, _), Else = domain_checked(_, _, _)
                   ;   C = '$fd_in_interval_fresh'(_, Min, Max) -> Else = in_known_set(_, [[Min|Max]], G)
                   ;   C = '$fd_in_fresh'(_, Set), ground(Set), clpfd:is_fdset(Set),
                       Else = in_known_set(_, Set, G)
                   )
               )),
        compiled(_ in 1..100, clpfd:('$fd_in_interval_fresh'(_, 1, 100) -> _ ; _)),
        compiled(_ in 5, clpfd:('$fd_in_interval_fresh'(_, 5, 5) -> _ ; _)),
        compiled(_ in inf..sup, clpfd:('$fd_in_interval_fresh'(_, inf, sup) -> _ ; _)),
        compiled(_ in_set [[1|3],[7|9]], clpfd:('$fd_in_fresh'(_, [[1|3],[7|9]]) -> _ ; _)),
        compiled(_ in {5,1,3,3}, clpfd:('$fd_in_fresh'(_, [[1|1],[3|3],[5|5]]) -> _ ; _)),
        compiled(_ in (0..10)/\ \{5}, clpfd:('$fd_in_fresh'(_, [[0|4],[6|10]]) -> _ ; _)).

% ---- The path taken ----

% Unconstrained variables and complete domains take the native path (the
% front end would give the same; this is what makes it fast), anything
% else the front end.
test(native_path_taken) :-
        clpfd:'$fd_in_range_fresh'(X1, (1..3)\/{7}), fd_dom(X1, (1..3)\/{7}),
        clpfd:'$fd_in_range_fresh'(5, 1..9),
        \+ clpfd:'$fd_in_range_fresh'(0, 1..9),
        clpfd:'$fd_in_fresh'(X2, [[1|2],[4|sup]]), fd_dom(X2, (1..2)\/(4..sup)),
        clpfd:'$fd_domain_fresh'([X3,Y3], 0, 1), fd_dom(X3, 0..1), fd_dom(Y3, 0..1),
        X4 in 1..5, \+ clpfd:'$fd_in_range_fresh'(X4, 1..3), \+ clpfd:'$fd_in_fresh'(X4, [[1|3]]),
        \+ clpfd:'$fd_domain_fresh'([_, X4], 1, 3),
        freeze(X5, true), \+ clpfd:'$fd_in_range_fresh'(X5, 1..3),
        \+ clpfd:'$fd_in_range_fresh'(_, 1..B), var(B),
        \+ clpfd:'$fd_domain_fresh'([_|_], 1, 3),
        L = [_|L], \+ clpfd:'$fd_domain_fresh'(L, 1, 3),
        deep_union(100, R), \+ clpfd:'$fd_in_range_fresh'(_, R),
        X6 in R, fd_dom(X6, 0..100).

% A one-interval domain written in a clause passes its bounds alone: the
% domain, its size and the pruning counted are the front end's, at the
% ends of the small integers and past them too (the size a small integer
% up to 2^28 - 1 values, sup from 2^28); the bindings the native path
% does not take fail having done nothing.
test(interval_path_as_the_front_end) :-
        forall(mem(Min-Max, [1-100, 4-4, inf-sup, inf-0, 0-sup, -268435456-268435455,
                             0-268435455, 1-268435455, -5-(-2), 7-8, -268435456-(-1),
                             -268435456-(-2), -268435455-(-1), 268435454-268435455]),
               (   clpfd:'$fd_in_interval_fresh'(X, Min, Max),
                   G = (Y in Min..Max), fd_statistics(prunings, _), call(G), fd_statistics(prunings, Pf),
                   fd_statistics(prunings, _), clpfd:'$fd_in_interval_fresh'(Z, Min, Max),
                   fd_statistics(prunings, Pn),
                   described(X, Dx), described(Y, Dy), described(Z, Dz),
                   (   Dx == Dy, Dz == Dy, Pn == Pf -> true
                   ;   format(user_error, "~w..~w: native ~q ~q (~w prunings), front end ~q (~w)~n",
                              [Min, Max, Dx, Dz, Pn, Dy, Pf]),
                       fail
                   )
               )),
        clpfd:'$fd_in_interval_fresh'(5, 1, 9),
        \+ clpfd:'$fd_in_interval_fresh'(0, 1, 9),
        X1 in 1..5, \+ clpfd:'$fd_in_interval_fresh'(X1, 1, 3), fd_dom(X1, 1..5),
        freeze(X2, true), \+ clpfd:'$fd_in_interval_fresh'(X2, 1, 3), \+ fd_var(X2),
        \+ clpfd:'$fd_in_interval_fresh'(X3, 3, 1), \+ clpfd:'$fd_in_interval_fresh'(X3, 1, _),
        \+ clpfd:'$fd_in_interval_fresh'(X3, sup, 1), \+ clpfd:'$fd_in_interval_fresh'(X3, 1, inf),
        \+ clpfd:'$fd_in_interval_fresh'(X3, 1, 268435456), \+ clpfd:'$fd_in_interval_fresh'(X3, a, 2),
        var(X3), \+ fd_var(X3).

described(V, D) :-
        (   integer(V) -> D = V
        ;   fd_dom(V, Dom), fd_size(V, S), fd_degree(V, N), D = d(Dom, S, N)
        ).

deep_union(0, 0) :- !.
deep_union(N, R \/ N) :- N1 is N - 1, deep_union(N1, R).

% ---- Backtracking ----

% Whatever the native path did is undone on backtracking, for a variable
% made before the choicepoint as for one made after it.
test(undone_on_backtracking) :-
        X = _, Y = _, Z = _,
        (   X in 1..10, Y in_set [[1|3],[5|6]], domain([Z], 2, 2), fail
        ;   G1 = (X in 1..10), G2 = (Y in_set [[1|3],[5|6]]), G3 = domain([Z], 2, 2),
            call(G1), call(G2), call(G3), fail
        ;   true
        ),
        var(X), var(Y), var(Z), \+ fd_var(X), \+ fd_var(Y),
        findall(X-Y, ( X in 1..2, Y in {3,4}, labeling([], [X,Y]) ), Ps),
        Ps == [1-3, 1-4, 2-3, 2-4].

% The domains made natively take part in propagation as any other.
test(propagates) :-
        X in 1..10, Y in_set [[1|3],[7|9]], domain([Z], 0, 20),
        X #> Y, Z #= X + Y,
        fd_dom(X, 2..10), fd_dom(Z, 3..19),
        Y #>= 7, fd_dom(X, 8..10).

% ---- Many variables ----

% Heap room is made as the domains go (the collector may run between
% two of them): every variable of a long list gets its domain.
test(many_variables) :-
        length(L, 60000),
        domain(L, 1, 9),
        forall(mem(V, L), fd_dom(V, 1..9)),
        length(M, 20000),
        holes(M),
        forall(mem(V, M), fd_dom(V, (1..3)\/(5..7))),
        length(N, 20000),
        in_each(N, {1,3}\/(5..7)),
        forall(mem(V, N), fd_dom(V, {1}\/{3}\/(5..7))),
        last_(L, Last), Last = 9.

holes([]).
holes([V|Vs]) :- V in (1..3)\/(5..7), holes(Vs).

in_each([], _).
in_each([V|Vs], R) :- V in R, in_each(Vs, R).

last_([X], X) :- !.
last_([_|Xs], X) :- last_(Xs, X).

% ---- The clause's dispatch on the native's answer ----

% A one-interval domain and a two-variable difference written in a clause
% leave no if-then-else in it: the native answers and a predicate indexed
% on the answer takes the rest (a domain's goal for the front end built
% only there).  A range written as its bounds and a difference call the
% natives' fallback forms, which go on to that predicate themselves; the
% difference X #\= Y + C hands its posting the atom + for its goal.
:- dynamic lowered/1.
:- (   clpfd:expand_clause((t(X, Y) :- X in 1..100, Y in 7, X #\= Y + 3), user, E)
   ->  assertz(lowered(E))
   ;   true
   ).

test(clause_dispatches_on_the_answer) :-
        lowered((t(X, Y) :- B)),
        B = (clpfd:'$fd_in_interval_status'(X1, 1, 100),
             clpfd:('$fd_in_interval_status'(Y1, 7, 7, S2), in_interval_answer(S2b, Y1b, 7, 7, 7)),
             clpfd:'$fd_post_difference_unbound'(\=, X2, Y2, 3, Source)),
        X1 == X, Y1 == Y, Y1b == Y, S2b == S2,
        X2 == X, Y2 == Y, Source == (+).

% dispatch_case(Name, Vars, Way): the goals compiled (c) or through
% call/1 (i) on Vars, fresh when the case starts: each answer of the
% natives, on bindings made by the clause itself (aliasing, repeated
% variables, integers at and past the ends, a domain there already).
dispatch_case(fresh, [X, Y], c) :- X in 1..100, Y in 7, X #\= Y + 3.
dispatch_case(fresh, [X, Y], i) :- call(X in 1..100), call(Y in 7), call(X #\= Y + 3).
dispatch_case(twice, [X, _], c) :- X in 1..5, X in 3..9.
dispatch_case(twice, [X, _], i) :- call(X in 1..5), call(X in 3..9).
dispatch_case(aliased, [X, Y], c) :- X = Y, X in 1..5, Y in 2..3, X #\= Y + 3.
dispatch_case(aliased, [X, Y], i) :- X = Y, call(X in 1..5), call(Y in 2..3), call(X #\= Y + 3).
dispatch_case(repeated, [X, _], c) :- X in 1..5, X #\= X + 0.
dispatch_case(repeated, [X, _], i) :- call(X in 1..5), call(X #\= X + 0).
dispatch_case(top_end, [X, _], c) :- X = 268435455, X in 1..268435455.
dispatch_case(top_end, [X, _], i) :- X = 268435455, call(X in 1..268435455).
dispatch_case(past_top, [X, _], c) :- X = 268435456, X in 1..268435455.
dispatch_case(past_top, [X, _], i) :- X = 268435456, call(X in 1..268435455).
dispatch_case(past_bound, [X, _], c) :- X = 101, X in 1..100.
dispatch_case(past_bound, [X, _], i) :- X = 101, call(X in 1..100).
dispatch_case(atom, [X, _], c) :- X = a, X in 1..100.
dispatch_case(atom, [X, _], i) :- X = a, call(X in 1..100).
dispatch_case(atom_value, [X, _], c) :- X = a, X in 7.
dispatch_case(atom_value, [X, _], i) :- X = a, call(X in 7).
dispatch_case(queued, [X, Y], c) :- X in 5..9, Y in 1..6, X #< Y.
dispatch_case(queued, [X, Y], i) :- call(X in 5..9), call(Y in 1..6), call(X #< Y).
dispatch_case(unified, [X, Y], c) :- X in 1..5, Y in 3..9, X #= Y.
dispatch_case(unified, [X, Y], i) :- call(X in 1..5), call(Y in 3..9), call(X #= Y).
dispatch_case(integer_side, [X, Y], c) :- X = 4, Y in 1..9, X #\= Y + 3.
dispatch_case(integer_side, [X, Y], i) :- X = 4, call(Y in 1..9), call(X #\= Y + 3).
dispatch_case(empty_after, [X, Y], c) :- X in 1..2, Y in 1..2, X #\= Y + 0, X #\= Y + 1, X #\= Y - 1.
dispatch_case(empty_after, [X, Y], i) :-
        call(X in 1..2), call(Y in 1..2), call(X #\= Y + 0), call(X #\= Y + 1), call(X #\= Y - 1).

dispatch_outcome(Name, Vs, Way, Out) :-
        fd_statistics(prunings, _), fd_statistics(constraints, _),
        (   catch(dispatch_case(Name, Vs, Way), E, true) ->
            (   var(E) -> observe(Vs, Obs), O = done(Obs) ; O = error(E) )
        ;   O = failed
        ),
        fd_statistics(prunings, P), fd_statistics(constraints, C),
        copy_term(O/P/C, Out),
        term_variables(Out, Ws),
        name_vars(Ws, 0).

:- dynamic dispatch_seen/1.

% Each case compiled against the same through call/1, directly and under
% a choicepoint that is then backtracked into, which must leave the
% variables as they were.
test(answers_as_through_call) :-
        forall(mem(Name, [fresh, twice, aliased, repeated, top_end, past_top, past_bound, atom, atom_value,
                          queued, unified, integer_side, empty_after]),
               (   dispatch_outcome(Name, [_, _], i, Want),
                   dispatch_outcome(Name, [_, _], c, Got),
                   Vs3 = [_, _],
                   retractall(dispatch_seen(_)),
                   (   dispatch_outcome(Name, Vs3, c, Seen), assertz(dispatch_seen(Seen)), fail
                   ;   dispatch_seen(Back)
                   ),
                   (   Got == Want, Back == Want, plain_vars(Vs3) -> true
                   ;   format(user_error, "~w: compiled ~q (~q past a choicepoint), through call/1 ~q~n",
                              [Name, Got, Back, Want]),
                       fail
                   )
               )).

plain_vars([]).
plain_vars([V|Vs]) :- var(V), \+ fd_var(V), plain_vars(Vs).

% ---- A variable's first attribute ----

% A plain variable's first domain writes the engine's attribute vector and
% constrained cell in the solver; a variable that carries another module's
% attribute already takes the engine's general put_attributes.  Every way
% of giving a first domain (compiled and through call/1, domain/3, a
% difference over fresh sides), on a heap variable, on one of the caller's
% frame, before and past a choicepoint, must read the same both ways:
% domain, size, degree, its goal, a copy's domain, another module's
% attribute added afterwards, and nothing left once backtracked over.
first_way(compiled, X) :- X in 1..100.
first_way(called, X) :- G = (X in 1..100), call(G).
first_way(domain, X) :- domain([X], 1, 100).
first_way(difference, X) :- X #\= _ + 3.
first_way(difference_called, X) :- G = (X #\= _ + 3), call(G).
first_way(singleton_side, X) :- Y in 1..100, X #\= Y + 3.

% first_seen(Way, General, Where, Seen): the way's reading on a variable
% of the kind Where names, with the other module's attribute first when
% General is yes.
first_seen(Way, General, heap, Seen) :-
        functor(T, f, 1), arg(1, T, X),
        first_given(Way, General, X, Seen).
first_seen(Way, General, frame, Seen) :-
        first_given(Way, General, X, Seen),
        var(X).
first_seen(Way, General, before_choice, Seen) :-
        functor(T, f, 1), arg(1, T, X),
        (   General == yes -> domain:put_a(X, [p]) ; true ),
        retractall(first_kept(_)),
        (   first_given(Way, no, X, Seen0), assertz(first_kept(Seen0)), fail
        ;   first_kept(Seen)
        ),
        var(X), \+ fd_var(X),
        (   General == yes -> domain:attrs(X, [a([p])]) ; \+ domain:attrs(X, [a(_)]) ).
first_seen(Way, General, frame_before_choice, Seen) :-
        plain(X),
        (   General == yes -> domain:put_a(X, [p]) ; true ),
        retractall(first_kept(_)),
        (   first_given(Way, no, X, Seen0), assertz(first_kept(Seen0)), fail
        ;   first_kept(Seen)
        ),
        var(X), \+ fd_var(X).

plain(_).

:- dynamic first_kept/1.

first_given(Way, General, X, s(D, S, N, G, DC, L)) :-
        (   General == yes -> domain:put_a(X, [p]) ; true ),
        first_way(Way, X),
        fd_dom(X, D), fd_size(X, S), fd_degree(X, N),
        clpfd:attribute_goal(X, G0),
        copy_term(X-G0, _-G),
        copy_term(X, C),
        (   fd_var(C) -> fd_dom(C, DC) ; DC = none ),
        domain:put_a(X, [q]), domain:attrs(X, L0),
        msort(L0, L),
        fd_dom(X, D).

test(first_attribute_as_put_attributes) :-
        forall(( mem(Way, [compiled, called, domain, difference, difference_called, singleton_side]),
                 mem(Where, [heap, frame, before_choice, frame_before_choice]) ),
               seen_alike(first_seen, Way, Where, 'with another attribute')).

% seen_alike(Seen, Way, Where, Other): Seen's observation of a variable
% whose first attribute comes from Way at Where is the same, up to
% renaming, with the other attribute put first (yes) as without (no).
seen_alike(Seen, Way, Where, Other) :-
        call(Seen, Way, yes, Where, Want),
        call(Seen, Way, no, Where, Got),
        (   subsumes_term(Got, Want), subsumes_term(Want, Got) -> true
        ;   format(user_error, "~w on ~w: plain ~q, ~w ~q~n", [Way, Where, Got, Other, Want]),
            fail
        ).

% ---- A module that registers after the first domains ----

% The solver writes a plain variable's vector with as many slots as the
% engine's first one for it had; a module that registers later finds such
% a vector a slot short of it, as on any variable made before it
% registered, and the engine gives the variable a longer one when that
% module's attribute comes.  On variables given their first domain after
% the registration, each way (compiled, called, domain/3, a difference),
% on a heap variable, on one of the caller's frame and before a
% choicepoint: the late module's attribute added afterwards reads the same
% as on a variable that had it first (the engine's vector), and so do the
% domain, a copy and the other module's attribute; past a backtrack
% nothing is left.
:- dynamic fresh_test_dir/1.
:- prolog_load_context(directory, D), assertz(fresh_test_dir(D)).

late_seen(Way, LateFirst, Where, Seen) :-
        late_setup(Where, X, T),
        (   LateFirst == yes -> late:put_late(X, [p]) ; true ),
        first_way(Way, X),
        fd_dom(X, D), fd_size(X, S),
        late:put_late(X, [q]), late:late_attrs(X, L),
        domain:put_a(X, [r]), domain:attrs(X, A),
        copy_term(X, C),
        (   fd_var(C) -> fd_dom(C, DC) ; DC = none ),
        clpfd:attribute_goal(X, G0), copy_term(X-G0, _-G),
        fd_dom(X, D1),
        Seen = s(D, S, L, A, DC, G, D1),
        late_done(T).

late_setup(heap, X, T) :- functor(T, f, 1), arg(1, T, X).
late_setup(frame, _, none).

late_done(_).

late_backtracked(Way) :-
        functor(T, f, 1), arg(1, T, X),
        (   late_seen_on(Way, X), fail ; true ),
        var(X), \+ fd_var(X),
        \+ late:late_attrs(X, [l(_)]),
        \+ domain:attrs(X, [a(_)]).

late_seen_on(Way, X) :-
        first_way(Way, X),
        late:put_late(X, [q]),
        domain:put_a(X, [r]).

test(first_attribute_with_a_later_module) :-
        X0 in 1..10, fd_dom(X0, 1..10),
        fresh_test_dir(Dir),
        atom_concat(Dir, '/attributes/late', File),
        load_files(File),
        forall(( mem(Way, [compiled, called, domain, difference, difference_called, singleton_side]),
                 mem(Where, [heap, frame]) ),
               seen_alike(late_seen, Way, Where, 'late module\'s first')),
        forall(mem(Way, [compiled, called, domain, difference, difference_called, singleton_side]),
               late_backtracked(Way)).
