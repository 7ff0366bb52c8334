% all_different/1 posted in one native call against the same posting's
% steps in Prolog (the list checked, each element's attribute and val
% list, fd_global_internal/6): on every setup of the table both must give
% the same error, failure, or domains, degrees and fd_statistics counters
% after posting, after the first variable is fixed, and the same
% solutions.

:- use_module(library(clpfd)).

:- dynamic setup/2.                     % read by clause/2 for the names

% setup(Name, Xs): the list as the setup makes it.
setup(fresh, [_, _, _]).
setup(domains, [X, Y, Z]) :- domain([X, Y, Z], 1, 3).
setup(pigeons, [X, Y, Z]) :- domain([X, Y, Z], 1, 2).
setup(mixed, [X, 2, Y, _]) :- X in 1..3, Y in {1, 3, 5}.
setup(integers, [1, 2, 3]).
setup(integers_clash, [X, 2, 2]) :- X in 1..4.
setup(fixed_value, [X, Y, 3]) :- domain([X, Y], 2, 4).
setup(repeated, [X, Y, X]) :- domain([X, Y], 0, 5).
setup(frozen, [X, Y]) :- freeze(X, true), Y in 0..1.
setup(empty, []).
setup(one, [X]) :- X in 0..9.
setup(range_ends, [X, Y, 268435455, -268435456]) :- X in 268435454..268435455, Y in -268435456.. -268435455.
setup(bounded_by_others, [X, Y, Z]) :- X in 0..1, Y in 0..1, Z #= X + Y.
setup(partial, [_, _|_]).
setup(not_a_list, foo).
setup(atom_element, [_, a]).
setup(float_element, [_, 1.5]).
setup(big_integer, [_, 268435456]).
setup(big_negative, [_, -1000000000000]).
setup(improper, [_, _|foo]).
setup(long, Xs) :- length(Xs, 40), domain(Xs, 1, 40).

general(Xs) :-
        Goal = all_different(Xs),
        clpfd:must_be_dvar_list(Xs, Goal, 1),
        clpfd:val_pairs(Xs, Goal, Pairs, Susp),
        clpfd:fd_global_internal(all_different(Xs), state(Pairs, 0, _, 0), Susp, _, clpfd:Goal, 0x20).

post(native, Xs) :- all_different(Xs).
post(general, Xs) :- general(Xs).

counters(Cs) :-
        findall(K-V, ( stat_key(K), fd_statistics(K, V) ), Cs).

stat_key(prunings).
stat_key(constraints).
stat_key(resumptions).
stat_key(entailments).

outcome(Way, Name, Out) :-
        setup(Name, Xs),
        (   is_list(Xs) -> term_variables(Xs, Vs) ; Vs = [] ),
        counters(_),
        (   catch(post(Way, Xs), E, true) ->
            (   var(E) -> observe(Vs, O), counters(Cs), Out = posted(O, Cs)
            ;   Out = error(E)
            )
        ;   Out = failed
        ).

observe(Vs, o(Ds, Fixed, Sols)) :-
        doms(Vs, Ds),
        (   Vs = [V|_], fd_min(V, Min), integer(Min) ->
            (   \+ \+ V = Min -> findall(Ds1, ( V = Min, doms(Vs, Ds1) ), [Fixed]) ; Fixed = failed )
        ;   Fixed = none
        ),
        (   small(Vs) -> findall(Vs, labeling([], Vs), Sols) ; Sols = unlabeled ).

doms([], []).
doms([X|Xs], [D|Ds]) :-
        (   integer(X) -> D = X
        ;   fd_var(X) -> fd_dom(X, R), fd_degree(X, N), D = R/N
        ;   D = plain
        ),
        doms(Xs, Ds).

small(Vs) :- length(Vs, N), N =< 6, \+ ( member(V, Vs), \+ ( fd_size(V, S), integer(S) ) ).

member(X, [Y|Ys]) :- ( X = Y ; member(X, Ys) ).

test(native_posting_as_the_general_steps) :-
        forall(setup_name(Name),
               (   findall(O, outcome(native, Name, O), [On]),
                   findall(O, outcome(general, Name, O), [Og]),
                   (   same_term(On, Og) -> true
                   ;   format(user_error, "~w:~n  native  ~q~n  general ~q~n", [Name, On, Og]),
                       fail
                   )
               )).

setup_name(Name) :- clause(setup(Name, _), _).

% same_term(+A, +B): A and B alike up to their variables' names.
same_term(A, B) :-
        \+ \+ ( term_variables(A, Va), name_vars(Va, 0), term_variables(B, Vb), name_vars(Vb, 0), A == B ).

name_vars([], _).
name_vars([v(I)|Vs], I) :- I1 is I + 1, name_vars(Vs, I1).

% The native posting declines every list it does not take, having done
% nothing (no attribute made, nothing bound).
test(native_declines_having_done_nothing) :-
        Cyclic = [_|Cyclic],
        forall(member(Xs-Want, [[X1, a]-0, [_, 1.5]-0, [_, 268435456]-0, [_|_]-0, foo-0, Cyclic-0, [X2, Y2]-1]),
               (   State = state(Pairs, 0, _, 0),
                   clpfd:'$fd_post_all_different'(Xs, State, clpfd:all_different(Xs), R),
                   R == Want,
                   (   R =:= 0 -> var(Pairs), \+ fd_var(X1) ; clpfd:evaluate, fd_var(X2), fd_var(Y2) )
               )).
