% The solver's foreign predicates, the '$fd_'/N of module clpfd, called by
% a program with arguments they were never meant to get.  Module clpfd
% passes them terms the library made (FD sets, mutables, attributes, queue
% items, handles of FD predicates and indexicals), but any program can
% call them: each call must succeed, fail or raise an error, never crash,
% and the solver must still propagate and label afterwards.  The
% predicates are read from the module itself, so that a new one is tried
% too.  Then the cases with a known answer: the posting of a reified FD
% predicate with unbound attribute arguments, and handles the solver never
% gave out.

:- use_module(library(clpfd)).
:- use_module(library(timeout)).

internal(N/A) :- current_predicate(clpfd:N/A), atom_concat('$fd_', _, N).

% The arguments tried: unbound, of every type, and terms of the library's
% own kinds with the wrong contents.
wrong(unbound, _).
wrong(atom, a).
wrong(zero, 0).
wrong(one, 1).
wrong(negative, -1).
wrong(integer, 123457).                 % not the address of any record
wrong(bignum, 123456789012345678901234567890).
wrong(float, 1.5).
wrong(compound, f(x, y)).
wrong(list, [1, 2]).
wrong(fd_set, [[1|3]]).
wrong(domain_variable, X) :- X in 1..5.
wrong(definition_handle, H) :- clpfd:'$fd_find_definition'('t=<u+c'(_, _, _), clpfd, H).
wrong(set_descending, [[3|1]]).
wrong(set_with_atom, [[1|a]]).
wrong(set_of_atoms, [x]).
wrong(set_improper, [[1|2]|foo]).
wrong(set_overlapping, [[1|3], [2|5]]).
wrong(mutable_of_atom, M) :- create_mutable(foo, M).
wrong(mutable_of_itself, M) :- create_mutable(x, M), update_mutable(M, M).
wrong(mutable_of_domain, M) :- create_mutable(dom([[1|3]], 1, 3, 3), M).
wrong(attribute_of_atoms, v(1, 0, M1, M2)) :- create_mutable(foo, M1), create_mutable(bar, M2).
wrong(global_item_of_atoms, global(M1, foo, M2, _, src)) :- create_mutable(foo, M1), create_mutable(3, M2).
wrong(indexical_item_of_integers, ix(1, 2, 3, _, 5, 6, 7)).
wrong(pairs, [a-b]).
% Cyclic terms: a walk along a list's tails must stop where it comes round.
wrong(cyclic_list, L) :- L = [a|L].
wrong(cyclic_list_of_pairs, L) :- X in 1..3, L = [X-a|L].
wrong(cyclic_term, T) :- T = f(T, a).
% Suspension lists and an attribute whose lists are cyclic, or hold atoms
% where items go.
wrong(lists_cyclic, M) :- L = [a|L], create_mutable('$fdlists'(1, 31, L, L, L, L, L), M).
wrong(lists_of_atoms, M) :- create_mutable('$fdlists'(5, 31, [a], [b], [c], [d], [e]), M).
wrong(attribute_with_cyclic_lists, v(1, 0, D, M)) :-
        create_mutable(dom([[1|3]], 1, 3, 3), D), wrong(lists_cyclic, M).

% Every argument the same wrong kind, then each argument alone (the others
% unbound).
wrong_call(N/A, G) :-
        wrong(K, _),
        functor(G, N, A),
        G =.. [_|Args],
        all_of(Args, K).
wrong_call(N/A, G) :-
        A > 0,
        between_(1, A, I),
        wrong(K, _),
        functor(G, N, A),
        arg(I, G, X),
        wrong(K, X).

all_of([], _).
all_of([X|Xs], K) :- wrong(K, X), all_of(Xs, K).

between_(L, H, L) :- L =< H.
between_(L, H, X) :- L < H, L1 is L + 1, between_(L1, H, X).

% The solver still works.
propagates :-
        X in 1..5, Y in 1..5, X #< Y, Y #=< 3,
        labeling([], [X, Y]), !,
        X == 1, Y == 2.

% The outcome of a call: whatever it is, once.
outcome(G) :- catch((clpfd:G -> true ; true), _, true).

test(the_table_covers_every_internal_predicate) :-
        findall(P, internal(P), Ps),
        length(Ps, N), N >= 75,
        internal('$fd_post_reified'/5), internal('$fd_indexical_data'/3).

test(every_internal_predicate_with_wrong_arguments) :-
        \+ ( internal(P), wrong_call(P, G), outcome(G), \+ propagates ).

% ---- Cases with a known answer ----

formal(G, F) :- catch((clpfd:G, F = none ; F = failed), error(F0, _), F = F0).

% The goal and the attributes as post_fd_constraint/3 makes them.
post_parts(Def, G, Attv, B, BAttr) :-
        clpfd:'$fd_find_definition'('t=<u+c'(_, _, _), clpfd, Def),
        G = 't=<u+c'(X, Y, 0), X in 1..5, Y in 1..5,
        clpfd:'$fd_check_arguments'(G, Attv),
        B in 0..1,
        clpfd:'$fd_arg_attribute'(B, 0, BAttr).

expect(post_reified_refuses, Case-F,
       ( post_parts(Def, G, Attv, B, BAttr),
         member_(Case-Call, [
             all_unbound-'$fd_post_reified'(_, _, _, _, _),
             attributes_unbound-'$fd_post_reified'(Def, G, _, B, _),
             b_attribute_unbound-'$fd_post_reified'(Def, G, Attv, B, _),
             not_a_handle-'$fd_post_reified'(123457, G, Attv, B, BAttr),
             handle_of_atom-'$fd_post_reified'(a, G, Attv, B, BAttr),
             goal_of_another_predicate-'$fd_post_reified'(Def, f(1, 2, 3), Attv, B, BAttr),
             goal_argument_not_integer-'$fd_post_reified'(Def, 't=<u+c'(a, 1, 0), Attv, B, BAttr),
             attributes_of_other_variables-'$fd_post_reified'(Def, 't=<u+c'(_, _, 0), Attv, B, BAttr),
             b_not_boolean-'$fd_post_reified'(Def, G, Attv, 2, BAttr),
             b_attribute_of_atoms-'$fd_post_reified'(Def, G, Attv, B, v(a, b, c, d))
         ]),
         formal(Call, F0), short(F0, F) ),
       [all_unbound-instantiation_error,
        attributes_unbound-instantiation_error,
        b_attribute_unbound-instantiation_error,
        not_a_handle-domain_error(fd_predicate),
        handle_of_atom-domain_error(fd_predicate),
        goal_of_another_predicate-domain_error(fd_predicate_goal),
        goal_argument_not_integer-type_error(integer),
        attributes_of_other_variables-domain_error(fd_argument_attributes),
        b_not_boolean-domain_error(boolean),
        b_attribute_of_atoms-domain_error(fd_attribute)]).

% A status word beyond the small integers (only a program's call passes
% one) is refused: the item keeps its status as a small integer.
expect(post_global_status_beyond_small_integers, S-F,
       ( member_(S, [1073741824, -1073741824, 123456789012345678901234567890]),
         formal('$fd_post_global'(_, _, S, _, _, _), F0), short(F0, F) ),
       [1073741824-domain_error(fd_status), -1073741824-domain_error(fd_status),
        123456789012345678901234567890-domain_error(fd_status)]).

member_(X, [X|_]).
member_(X, [_|T]) :- member_(X, T).

short(domain_error(D, _), domain_error(D)) :- !.
short(type_error(T, _), type_error(T)) :- !.
short(F, F).

% Posted the way module clpfd posts it, as holding (B = 1): X =< Y + 0
% prunes X.
test(post_reified_with_its_own_parts) :-
        B = 1,
        post_parts(Def, G, Attv, B, BAttr),
        clpfd:'$fd_begin',
        clpfd:'$fd_post_reified'(Def, G, Attv, B, BAttr),
        clpfd:evaluate,
        G = 't=<u+c'(X, Y, 0),
        Y #= 2,
        fd_dom(X, D), D == 1..2.

expect(handles_never_given_out, Case-F,
       ( member_(Case-Call, [
             indexical_data_zero-'$fd_indexical_data'(0, _, _),
             indexical_data_integer-'$fd_indexical_data'(123457, _, _),
             indexical_data_unbound-'$fd_indexical_data'(_, _, _)
         ]),
         formal(Call, F0), short(F0, F) ),
       [indexical_data_zero-domain_error(indexical_handle),
        indexical_data_integer-domain_error(indexical_handle),
        indexical_data_unbound-instantiation_error]).

% Terms of the wrong kind where the propagation loop's own terms go.
expect(queue_terms_refused, Case-F,
       ( member_(Case-Call, [
             global_enqueue-'$fd_global_enqueue'(f(x)),
             enqueue_all-'$fd_enqueue_all'(foo),
             prune_and_enqueue-'$fd_prune_and_enqueue'([], 1),
             set_singleton-'$fd_set_singleton'(1, foo),
             set_singleton_unbound-'$fd_set_singleton'(1, _)
         ]),
         formal(Call, F0), short(F0, F) ),
       [global_enqueue-domain_error(global_constraint_item),
        enqueue_all-domain_error(fd_suspension_lists),
        prune_and_enqueue-domain_error(global_constraint_item),
        set_singleton-domain_error(fd_domain_mutable),
        set_singleton_unbound-instantiation_error]).

% A cyclic list where the natives walk a list of variables or
% suspensions, each with the arguments that let the walk begin: the walk
% goes once round (it went on for ever, out of reach of any time limit),
% finding the variable there is or none.
expect(cyclic_lists_walked_once_round, Case-F,
       ( member_(Case-Call, [
             delete_without_a_variable-'$fd_delete'(L, _, 1),
             delete_with_a_variable-'$fd_delete'(LX, _, 2),
             leftmost_without_a_variable-'$fd_label_leftmost'(L, 0, _, _, _),
             leftmost_with_a_variable-'$fd_label_leftmost'(LX, 0, _, _, _),
             heap_step-(labeling_item(L, min, Item), heap_next(Item, _)),
             global_suspensions-('$fd_begin', '$fd_post_global'(c, s, 0, src, LS, _)),
             coreferences-'$fd_coref'(L),
             unify-'$fd_unify'(L, _)
         ]),
         L = [a|L], X in 1..3, LX = [X|LX], LS = [val(X)|LS],
         once(formal(Call, F0)), short(F0, F) ),
       [delete_without_a_variable-failed, delete_with_a_variable-none,
        leftmost_without_a_variable-failed, leftmost_with_a_variable-none,
        heap_step-domain_error(labeling_constraint_state), global_suspensions-none,
        coreferences-failed, unify-none]).

% Suspension lists built by a program, woken as the unification of two
% domain variables wakes theirs: the walks read only lists that are
% proper and hold items of the kinds they read (a cyclic list was walked
% for ever, an atom where an item goes was read as one); anything else is
% refused.  Each under a time limit, so that a walk that goes round ends.
fdlists(M, Dom, Val) :- create_mutable('$fdlists'(1, 31, Dom, [], [], [], Val), M).

% A live item of the solver's own: the first on X's lists.
solver_item(X, Item) :-
        X in 1..9, Y in 1..9, X #=< Y,
        clpfd:'$fd_arg_attribute'(X, 0, A), arg(4, A, LM), get_mutable(Lists, LM),
        member_(K, [3, 4, 5, 6]), arg(K, Lists, [Item|_]), !.

expect(self_built_suspension_lists, Case-P-F,
       ( member_(Case-Build, [
             cyclic_dom-(L = [a|L], fdlists(M, L, [])),
             cyclic_dom_of_an_item-(solver_item(_, I), L = [I|L], fdlists(M, L, [])),
             cyclic_val-(L = [[]-a|L], fdlists(M, [], L)),
             cyclic_val_vars-(solver_item(_, I), Vs = [_|Vs], fdlists(M, [], [Vs-I])),
             atom_for_an_item-fdlists(M, [a], []),
             improper_dom-(solver_item(_, I), fdlists(M, [I|foo], [])),
             item_status_not_an_integer-(create_mutable(foo, S), fdlists(M, [f(1, 2, S, _, 5, 6)], [])),
             item_status_of_itself-(create_mutable(x, S), update_mutable(S, S), fdlists(M, [f(1, 2, S, _, 5, 6)], [])),
             val_pair_of_an_atom-fdlists(M, [], [[]-a]),
             val_iff_of_an_atom-(fdlists(M, [], [[]-iff(a, 1, 1, _)])),
             empty-fdlists(M, [], []),
             solver_lists-(X in 1..9, Y in 1..9, X #< Y,
                           clpfd:'$fd_arg_attribute'(X, 0, A), arg(4, A, M))
         ]),
         member_(P, ['$fd_enqueue_all', '$fd_enqueue_unfixed']),
         Build, G =.. [P, M],
         time_out(formal(G, F0), 2000, R),
         ( R == time_out -> F = time_out ; short(F0, F) ) ),
       [cyclic_dom-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        cyclic_dom-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        cyclic_dom_of_an_item-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        cyclic_dom_of_an_item-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        cyclic_val-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        cyclic_val-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        cyclic_val_vars-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        cyclic_val_vars-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        atom_for_an_item-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        atom_for_an_item-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        improper_dom-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        improper_dom-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        item_status_not_an_integer-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        item_status_not_an_integer-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        item_status_of_itself-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        item_status_of_itself-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        val_pair_of_an_atom-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        val_pair_of_an_atom-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        val_iff_of_an_atom-'$fd_enqueue_all'-domain_error(fd_suspension_lists),
        val_iff_of_an_atom-'$fd_enqueue_unfixed'-domain_error(fd_suspension_lists),
        empty-'$fd_enqueue_all'-none, empty-'$fd_enqueue_unfixed'-none,
        solver_lists-'$fd_enqueue_all'-none, solver_lists-'$fd_enqueue_unfixed'-none]).

% The actions a global constraint's run answers, applied by
% $fd_prune_and_enqueue (a program's propagator may answer any list): a
% cyclic one is applied once round, its actions taking effect.
expect(cyclic_actions_applied_once_round, Case-F-R,
       ( member_(Case-Build-Check, [
             entailments-(L = [exit|L])-(Ent == 1),
             prunings-(L = [X in 2..8|L])-(fd_dom(X, 2..8)),
             prunings_after_a_prefix-(L = [X in 1..8, X in 2..9|L1], L1 = [X in 3..9|L1])-(fd_dom(X, 3..8))
         ]),
         X in 1..9, create_mutable(s, SM), create_mutable(0, StM),
         Global = global(SM, c, StM, Ent, src),
         Build,
         time_out(formal('$fd_prune_and_enqueue'(L, Global), F0), 2000, T),
         ( T == time_out -> F = time_out ; short(F0, F) ),
         ( Check -> R = true ; R = false ) ),
       [entailments-none-true, prunings-none-true, prunings_after_a_prefix-none-true]).

% A number is no goal whose arguments could be checked.
test(check_arguments_of_a_number_fails) :-
        \+ clpfd:'$fd_check_arguments'(1.5, _),
        \+ clpfd:'$fd_check_arguments'(123456789012345678901234567890, _).
