% findall/3,4, bagof/3 and setof/3: copies of solutions, free variables
% and ^, grouping by witness in the standard order, sorting, nesting,
% exceptions out of the goal, and the ISO errors.

error_of(G, F) :- catch((G, F = none), error(F0, _), F = F0).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

age(peter, 7).
age(ann, 11).
age(pat, 8).
age(tom, 5).
age(mike, 11).

class(a, x). class(b, y). class(c, x). class(d, y). class(e, z).

% ---- findall ----

expect(findall_table, L,
       ( member_(G, [findall(X, member_(X, [c, a, b, a]), L0), findall(X, fail, L0),
                    findall(X-Y, member_(X, [A, B]), L0), findall(X, (X = 1 ; X = 2), [1|L0]),
                    findall(X, member_(X, [1, 2]), L0, [3]), findall(X, member_(X, [1, 2]), L0, T)]),
         call(G), L = L0 ),
       [[c, a, b, a], [], [_-_, _-_], [2], [1, 2, 3], [1, 2|_]]).
test(findall_copies_are_fresh) :-
        findall(X-Y, (member_(X, [A, A]), Y = A), [P-Q, R-S]),
        P == Q, R == S, P \== R, var(P), var(R).
test(findall_unifies_its_list_last) :-
        \+ findall(X, member_(X, [1, 2]), [1]),
        findall(X, member_(X, [1, 2]), [1, Y]), Y == 2.
expect(findall_errors, E,
       ( member_(G, [findall(_, _, _), findall(_, 4, _), findall(X, member_(X, [1]), [a|b]),
                    findall(_, true, 4), findall(_, true, _, _), findall(_, (true, 4), _)]),
         error_of(G, E) ),
       [instantiation_error, type_error(callable, 4), type_error(list, [a|b]),
        type_error(list, 4), none, type_error(callable, (true, 4))]).

% An exception out of the goal (or out of an inner findall) leaves no
% collection behind: the outer ones go on and later ones start afresh.
expect(exception_from_the_goal, X, catch(findall(Y, (member_(Y, [1, 2]), Y == 2, throw(boom(Y))), _), X, true),
       [boom(2)]).
expect(exception_from_an_inner_findall, L,
       findall(X-Y, ( member_(X, [1, 2, 3]),
                      catch(findall(Z, (member_(Z, [a, b]), X == 2, throw(inner)), Y), inner, Y = caught) ),
               L),
       [[1-[], 2-caught, 3-[]]]).
expect(nested_findall, L, findall(X-Ys, (member_(X, [1, 2]), findall(Y, member_(Y-X, [a-1, b-2, c-1]), Ys)), L),
       [[1-[a, c], 2-[b]]]).
test(after_exceptions_findall_is_clean) :-
        catch(findall(X, (member_(X, [1, 2, 3]), X > 1, throw(stop)), _), stop, true),
        findall(X, member_(X, [p, q]), L), L == [p, q].

% ---- bagof ----

expect(bagof_fails_without_solutions, L, bagof(X, fail, L), []).
expect(bagof_free_variables_grouped_in_order, A-L, bagof(N, age(N, A), L),
       [5-[tom], 7-[peter], 8-[pat], 11-[ann, mike]]).
expect(bagof_caret_binds, L, bagof(N, A^age(N, A), L), [[peter, ann, pat, tom, mike]]).
expect(bagof_caret_through_modules, L, bagof(N, user:(A^age(N, A)), L), [[peter, ann, pat, tom, mike]]).
expect(bagof_caret_on_a_term, L, bagof(C, (C, K)^class(C, K), L), [[a, b, c, d, e]]).
expect(bagof_iso_table, R,
       ( member_(G-R, [bagof(X, (X = 1 ; X = 2), S)-S,
                      bagof(X, (X = 1 ; X = 2), X)-X,
                      bagof(X, (X = Y ; X = Z), S)-(S / Y / Z),
                      bagof(1, (Y = 1 ; Y = 2), L)-(L / Y),
                      bagof(f(X, Y), (X = a ; Y = b), L)-L,
                      bagof(X, Y^((X = 1, Y = 1) ; (X = 2, Y = 2)), S)-S,
                      bagof(X, Y^((X = 1 ; Y = 1) ; (X = 2, Y = 2)), S)-S,
                      bagof(X, (Y^(X = 1 ; Y = 2) ; X = 3), S)-(S / Y)]),
         call(G) ),
       [[1, 2], [1, 2], [_, _] / _ / _, [1] / 1, [1] / 2, [f(a, _), f(_, b)], [1, 2], [1, _, 2],
        [1, 3] / _, [_] / 2]).
% Variant witnesses are one witness; their variables become one.
wv(1, f(A), A).
wv(2, f(B), B).
wv(3, g, c).
expect(bagof_variant_witnesses, W-L, bagof(X, wv(X, W, _), L), [g-[3], f(_)-[1, 2]]).
test(bagof_variant_witnesses_are_unified) :-
        bagof(X-Y, wv(X, W, Y), L), W \== g,
        L = [1-P, 2-Q], P == Q, W = f(R), R == P, var(R).
expect(bagof_errors, E,
       ( member_(G, [bagof(_, _, _), bagof(_, _^_, _), bagof(_, 1, _), bagof(X, member_(X, [1]), [a|b]),
                    bagof(_, true, f)]),
         error_of(G, E) ),
       [instantiation_error, instantiation_error, type_error(callable, 1),
        type_error(list, [a|b]), type_error(list, f)]).

% ---- setof ----

expect(setof_sorts_and_removes_duplicates, L, setof(X, member_(X, [c, a, b, a, 2, 1.0, f(x)]), L),
       [[1.0, 2, a, b, c, f(x)]]).
expect(setof_groups, K-L, setof(C, class(C, K), L), [x-[a, c], y-[b, d], z-[e]]).
expect(setof_caret, L, setof(A-N, age(N, A), L),
       [[5-tom, 7-peter, 8-pat, 11-ann, 11-mike]]).
expect(setof_nested, L, setof(K-Cs, setof(C, class(C, K), Cs), L),
       [[x-[a, c], y-[b, d], z-[e]]]).
expect(setof_inside_bagof, L, bagof(A-Ns, setof(N, age(N, A), Ns), L),
       [[5-[tom], 7-[peter], 8-[pat], 11-[ann, mike]]]).
expect(setof_iso_table, R,
       ( member_(G-R, [setof(X, member_(X, [f(U, b), f(V, c)]), L)-(L / U / V),
                      setof(X, (X = Y ; X = Z ; Y = 1), S)-(S / Y),
                      setof(X, fail, S)-S]),
         call(G) ),
       [[f(_, b), f(_, c)] / _ / _, [_, _] / _, [_] / 1]).
test(setof_of_variables_keeps_them_apart) :-
        setof(X, member_(X, [V, U, V]), L),
        L = [P, Q], P \== Q.
expect(setof_errors, E,
       ( member_(G, [setof(_, _, _), setof(_, 4, _), setof(X, member_(X, [1]), [a|b])]), error_of(G, E) ),
       [instantiation_error, type_error(callable, 4), type_error(list, [a|b])]).

% ---- The store of solutions ----

upto(L, H, X) :- L =< H, ( X = L ; L1 is L + 1, upto(L1, H, X) ).

% Every kind of solution, many of each (across the store's blocks, past
% their largest size), comes back in its order: constants, boxed numbers,
% compound terms, fresh variables (distinct ones), and a solution bigger
% than a block.
item(I, T) :- K is I mod 6, item(K, I, T).
item(0, I, I).
item(1, I, A) :- number_codes(I, Cs), atom_codes(A, [0'a|Cs]).
item(2, I, F) :- F is I + 0.5.
item(3, I, B) :- B is I * 1000000000000.
item(4, I, f(I, _, [I|g])).
item(5, _, _).
items_ok([], _).
items_ok([T|Ts], I) :-
        item(I, E),
        (   I mod 6 =:= 5 -> var(T)
        ;   I mod 6 =:= 4 -> T = f(A, V, R), E = f(A, _, R), var(V)
        ;   T == E
        ),
        I1 is I + 1,
        items_ok(Ts, I1).
test(store_keeps_every_kind_in_order) :-
        findall(T, (upto(1, 30000, I), item(I, T)), Ts),
        length(Ts, 30000), items_ok(Ts, 1),
        term_variables(Ts, Vs), length(Vs, 10000).
test(store_takes_a_solution_bigger_than_a_block) :-
        findall(L, (upto(1, 3, N), M is N * 20000, findall(I-x, upto(1, M, I), L)), [A, B, C]),
        length(A, 20000), length(B, 40000), length(C, 60000),
        last_(C, 60000-x), A = [1-x|_].
last_([X], X) :- !.
last_([_|T], X) :- last_(T, X).
test(findall4_and_bagof_share_the_store) :-
        findall(X, upto(1, 20000, X), L, [end]), length(L, 20001), last_(L, end),
        bagof(X-Y, upto(1, 20000, X), L2), length(L2, 20000), L2 = [1-V|_], var(V),
        setof(X, upto(1, 20000, X), L3), length(L3, 20000).
% Atoms held only inside stored compound solutions survive atom collection.
test(atoms_inside_stored_solutions_survive_collection) :-
        findall(g(A, [A]), ( upto(1, 2000, I), item(1, I, A0), atom_codes(A0, Cs),
                             append("store ", Cs, Cs1), atom_codes(A, Cs1)
                           ; garbage_collect_atoms, fail ), L),
        length(L, 2000),
        L = [g(F, [F])|_], atom_codes(F, "store a1"),
        last_(L, g(Z, [Z])), atom_codes(Z, "store a2000").
% A pair whose tail variable also occurs in its head keeps the head as the
% element, and the list does not run through it.
test(stored_pair_sharing_its_tail) :-
        prolog:'$add_setof_root'(R),
        prolog:'$setof_inserta'(R, [f(T)|T], _), prolog:'$setof_inserta'(R, [g(U, a)|U], _),
        prolog:'$setof_list_instances'(R, L, []),
        prolog:'$remove_setof_root'(R),
        L = [f(X), g(Y, a)], var(X), var(Y).
% The store costs a word per constant solution, not a stored record each:
% 10^5 integers take well under a megabyte while they are collected.
test(store_of_constants_is_compact) :-
        statistics(memory_used, M0),
        findall(X, ( upto(1, 100000, X)
                   ; statistics(memory_used, M1), D is M1 - M0, bb_put(store_growth, D), fail ), L),
        length(L, 100000),
        bb_get(store_growth, D), D < 1000000.
