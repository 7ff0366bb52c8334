% The solver's entries refuse malformed input with an error: a native
% constraint posted through fd_global/3 with a state of another shape or
% holding another instance's data block, fd_global/3's suspension list,
% and the global constraints' front ends given a cyclic list.  None may
% crash, hang or succeed.

:- use_module(library(clpfd)).

member(X, [X|_]).
member(X, [_|T]) :- member(X, T).

% ---- Native constraints with states of another shape ----

% The names fd_global/3 runs natively, with their arities.
native(in_set_iff, 3).
native(eq_iff, 3).
native(le_iff, 3).
native(lt_iff, 3).
native(oneof, 3).
native(abs, 2).
native('x*x=y', 2).
native('x*y=z', 3).
native('x/y=z', 3).
native('x mod y=z', 3).
native('x rem y=z', 3).
native(scalar_product, 4).
native(ac_linear, 3).
native(all_different, 1).
native(all_distinct, 1).
native(bc_alldiff, 1).
native(pairing, 2).
native(sorting, 3).
native(assignment, 2).
native(assignment_helper, 2).
native(circuit, 1).
native(element, 3).
native(relation, 3).
native(bool, 4).
native(cumulative, 2).
native(disjoint1, 2).
native(disjoint2, 2).
native(case, 4).
native(cumulatives, 3).
native(global_cardinality, 3).
native(global_cardinality_helper, 2).
native(local_cardinality, 2).
native(lex_chain, 2).
native(minimum, 2).
native(maximum, 2).
native(nvalue, 2).
native(geost, 4).
native(element_rows, 2).

% Malformed states: other shapes, and every arity from 3 to 10 with
% fields of the wrong types (atoms, floats, unbound, improper and cyclic
% lists, of integers or of variables) before Handle and Stamp.
bad_state(foo(a, _, 0), foo(a, _, 0)).
bad_state(state([a], 0, _, 0), state([a], 0, _, 0)).
bad_state(state(a), state(a)).
bad_state(foo, foo).
bad_state([a, b], [a, b]).
bad_state(7, 7).
bad_state(s(Field, N), S) :-
        member(Field, [a, 1.5, _, [a|b], [_|_], cyclic, cyclic_vars, [1-a], x-y]),
        member(N, [1, 2, 3, 4, 5, 6, 7, 8]),
        length(Fs0, N),
        fill(Fs0, Field),
        append(Fs0, [_, 0], Fs),
        S =.. [s|Fs].

fill([], _).
fill([F|Fs], Field) :-
        (   Field == cyclic -> L = [1|L], F = L
        ;   Field == cyclic_vars -> L = [_, _|L], F = L
        ;   copy_term(Field, F)
        ),
        fill(Fs, Field).

% Outcome of posting a native constraint: domain_error(D) or the error's
% name (a culprit may be cyclic), or succeeded / failed.
post_outcome(Name, Arity, State, Outcome) :-
        functor(C, Name, Arity),
        catch(( fd_global(C, State, []) -> Outcome = succeeded ; Outcome = failed ),
              error(E, _), summary(E, Outcome)).

summary(E, O) :-
        (   E = domain_error(D, _) -> O = domain_error(D)
        ;   E = type_error(T, _) -> O = type_error(T)
        ;   functor(E, O, _)
        ).

% Each native constraint with each malformed state raises a domain error
% (global_constraint_state, or the constraint's own state domain).
expect(native_constraints_refuse_malformed_states, Bad,
       findall(Name/Id/O,
               ( native(Name, Arity), bad_state(Id, S),
                 post_outcome(Name, Arity, S, O),
                 O \= domain_error(_) ),
               Bad),
       [[]]).

% The reported families, each a shape that reached the native before.
expect(reported_states_raise, Bad,
       findall(Name/S/O,
               ( member(Name/A, [in_set_iff/3, eq_iff/3, le_iff/3, lt_iff/3, oneof/3, abs/2, 'x*x=y'/2, 'x*y=z'/3,
                                 'x/y=z'/3, 'x mod y=z'/3, 'x rem y=z'/3, element/3, bool/4, relation/3]),
                 member(S, [foo(a, _, 0), state([a], 0, _, 0)]),
                 post_outcome(Name, A, S, O),
                 O \== domain_error(global_constraint_state) ),
               Bad),
       [[]]).

% States of the front ends' own shapes but a field of the wrong type.
expect(front_end_shapes_with_a_wrong_field, O,
       (member(C-S, [abs(X, Y)-abs(X, foo, Y, _, _, 0),
                     'x*y=z'(X, Y, Z)-product(X, a, Y, b, Z, c, _, 0),
                     'x/y=z'(X, Y, Z)-divmod(X-a, Y, Z, _, 0),
                     in_set_iff(X, [[1|2]], B)-in_set_iff(X, _, not_a_set, B, _, _, 0),
                     bool(0, X, Y, Z)-bool(X-a, Y-b, Z-c, 0, _, 0),
                     element(I, [1, 2], Y)-element(I-a, Y-b, [1, 2], 2, 1, _, 0),
                     relation(X, [], Y)-relation(foo, 0, [], 1, _, 0)]),
        catch(( fd_global(C, S, []) -> O = succeeded ; O = failed ), error(E, _), summary(E, O))),
       [domain_error(global_constraint_state), domain_error(global_constraint_state),
        domain_error(global_constraint_state), domain_error(global_constraint_state),
        domain_error(global_constraint_state), domain_error(global_constraint_state),
        domain_error(global_constraint_state)]).

% A bool state of the right shape whose operator is out of range.
expect(bool_operator_out_of_range, O,
       (B1 in 0..1, B2 in 0..1, B3 in 0..1,
        clpfd:arg_attribute(B1, A1, g, 1), clpfd:arg_attribute(B2, A2, g, 1), clpfd:arg_attribute(B3, A3, g, 1),
        member(Op, [8, -1, x]),
        catch(( fd_global(bool(Op, B1, B2, B3), bool(B1-A1, B2-A2, B3-A3, Op, _, 0), []) -> O = succeeded
              ; O = failed ), error(E, _), summary(E, O))),
       [domain_error(global_constraint_state), domain_error(global_constraint_state),
        domain_error(global_constraint_state)]).

% A cyclic list of proper X-Attribute pairs where the front ends put a
% pair list: the shape check stops on the cycle.
expect(cyclic_pair_lists_refused, O,
       (X in 1..3, clpfd:arg_attribute(X, XA, g, 1), L = [X-XA|L],
        member(C-S, [all_different(_)-state(L, 0, _, 0), circuit(_)-state(L, 0, _, 0),
                     pairing(_, _)-state(L, L, 0, _, 0), all_distinct(_)-f(L, 0, 0, 0, n, _, 0),
                     minimum(_, _)-minmax(X-XA, L, 1, 0, _, 0),
                     element(_, _, _)-element(X-XA, X-XA, L, 1, 0, _, 0)]),
        catch(( fd_global(C, S, []) -> O = succeeded ; O = failed ), error(E, _), summary(E, O))),
       [domain_error(global_constraint_state), domain_error(global_constraint_state),
        domain_error(global_constraint_state), domain_error(global_constraint_state),
        domain_error(global_constraint_state), domain_error(global_constraint_state)]).

% ---- fd_global/3's suspension list ----

susp_outcome(Susp, O) :-
        catch(( fd_global(le_dummy, state, Susp) -> O = succeeded ; O = failed ), error(E, _), summary(E, O)).

clpfd:dispatch_global(le_dummy, S, S, []).

expect(suspension_list_checked, O,
       (X in 1..3,
        member(Susp, [_, [dom(X)|_], [bogus(X)], [dom(1.5)], foo, cyclic, [_], [dom(a)], [dom(X, X)], [dom]]),
        (   Susp == cyclic -> L = [dom(X)|L], S = L ; S = Susp ),
        susp_outcome(S, O)),
       [instantiation_error, instantiation_error, domain_error(fd_suspension), domain_error(fd_suspension),
        type_error(list), type_error(list), instantiation_error, domain_error(fd_suspension),
        domain_error(fd_suspension), domain_error(fd_suspension)]).

expect(proper_suspension_lists_accepted, O,
       (X in 1..3,
        member(Susp, [[], [dom(X)], [min(X), max(X)], [minmax(X), val(X)], [dom(3)], [val(_)]]),
        susp_outcome(Susp, O)),
       [succeeded, succeeded, succeeded, succeeded, succeeded, succeeded]).

% ---- Front ends given a cyclic list ----

% cyclic_goal(Name, L, Goal): Goal has the cyclic list L in one argument.
cyclic_goal(all_different, L, all_different(L)).
cyclic_goal(all_different_options, L, all_different([_], L)).
cyclic_goal(all_distinct, L, all_distinct(L)).
cyclic_goal(all_distinct_options, L, all_distinct([_], L)).
cyclic_goal(element, L, element(_, L, _)).
cyclic_goal(minimum, L, minimum(_, L)).
cyclic_goal(maximum, L, maximum(_, L)).
cyclic_goal(sum, L, sum(L, #=, 3)).
cyclic_goal(scalar_product_coeffs, L, scalar_product(L, [_, _], #=, 3)).
cyclic_goal(scalar_product_vars, L, scalar_product([1, 2], L, #=, 3)).
cyclic_goal(lex_chain, L, lex_chain(L)).
cyclic_goal(lex_chain_vector, L, lex_chain([L, [_]])).
cyclic_goal(lex_chain_options, L, lex_chain([[_], [_]], L)).
cyclic_goal(global_cardinality_vars, L, global_cardinality(L, [1-_])).
cyclic_goal(global_cardinality_vals, L, global_cardinality([_], L)).
cyclic_goal(global_cardinality_options, L, global_cardinality([_], [1-_], L)).
cyclic_goal(cumulative, L, cumulative(L)).
cyclic_goal(cumulative_options, L, cumulative([task(0, 1, 1, 1, 1)], L)).
cyclic_goal(cumulatives_tasks, L, cumulatives(L, [machine(1, 2)])).
cyclic_goal(cumulatives_machines, L, cumulatives([task(0, 1, 1, 1, 1)], L)).
cyclic_goal(disjoint1, L, disjoint1(L)).
cyclic_goal(disjoint1_options, L, disjoint1([_-1], L)).
cyclic_goal(disjoint2, L, disjoint2(L)).
cyclic_goal(disjoint2_options, L, disjoint2([f(0, 1, 0, 1)], L)).
cyclic_goal(assignment_xs, L, assignment(L, [_, _])).
cyclic_goal(assignment_ys, L, assignment([_, _], L)).
cyclic_goal(assignment_options, L, assignment([_], [_], L)).
cyclic_goal(nvalue, L, nvalue(_, L)).
cyclic_goal(circuit, L, circuit(L)).
cyclic_goal(circuit_options, L, circuit([_], L)).
cyclic_goal(table_tuples, L, table(L, [[1]])).
cyclic_goal(table_tuple, L, table([L], [[1]])).
cyclic_goal(table_extension, L, table([[_]], L)).
cyclic_goal(table_options, L, table([[_]], [[1]], L)).
cyclic_goal(relation, L, relation(_, L, _)).
cyclic_goal(case_tuples, L, case(f(X), L, [node(0, X, [1])])).
cyclic_goal(case_dag, L, case(f(X), [f(_)], L)).
cyclic_goal(case_options, L, case(f(X), [f(_)], [node(0, X, [1])], L)).
cyclic_goal(sorting_xs, L, sorting(L, [_, _], [_, _])).
cyclic_goal(sorting_ps, L, sorting([_, _], L, [_, _])).
cyclic_goal(sorting_ys, L, sorting([_, _], [_, _], L)).
cyclic_goal(sorting_all, L, sorting(L, L, L)).
cyclic_goal(ac_linear, L, ac_linear(L, [_], 0)).
cyclic_goal(domain, L, domain(L, 1, 3)).
cyclic_goal(labeling_vars, L, labeling([], L)).
cyclic_goal(labeling_options, L, labeling(L, [_])).
cyclic_goal(geost_objects, L, geost(L, [sbox(1, [0], [1])])).
cyclic_goal(geost_sboxes, L, geost([object(1, 1, [0])], L)).

% The list is cyclic at once and after a prefix; each goal raises
% type_error(list, _) (the cyclic list or the argument holding it).
cyclic_expected(_, type_error(list)).
cyclic_outcome(Name, Tail, O) :-
        cyclic_goal(Name, L, G),
        (   Tail == 0 -> L = [X|L] ; L = [X, _|L1], L1 = [_|L1] ),
        X in 1..2,
        catch(( call(G) -> O = succeeded ; O = failed ), error(E, _), summary(E, O)).

expect(cyclic_lists_raise_type_errors, Bad,
       findall(Name/Tail/O,
               ( cyclic_goal(Name, _, _), member(Tail, [0, 1]),
                 cyclic_outcome(Name, Tail, O), \+ cyclic_expected(Name, O) ),
               Bad),
       [[]]).

% ---- States holding another instance's block ----

pairs([], []).
pairs([X|Xs], [X-A|Ps]) :- clpfd:arg_attribute(X, A, g, 1), pairs(Xs, Ps).

vars(N, Xs, Ps) :- length(Xs, N), domain(Xs, 1, 9), pairs(Xs, Ps).

% donor(Name, Handle): a constraint posted through fd_global/3 whose
% first run bound Handle to its block.
donor(all_different, H) :- vars(3, Xs, Ps), fd_global(all_different(Xs), state(Ps, 0, H, 0), []).
donor(minimum, H) :-
        vars(2, Xs, Ps), M in 1..9, clpfd:arg_attribute(M, MA, g, 1),
        fd_global(minimum(M, Xs), minmax(M-MA, Ps, 2, 0, H, 0), []).
donor(nvalue, H) :-
        vars(2, Xs, Ps), N in 1..9, clpfd:arg_attribute(N, NA, g, 1),
        fd_global(nvalue(N, Xs), f(N-NA, Ps, 0, 0, H, 0), []).

% taker(Name, Handle, Goal): a constraint of the same or another kind,
% over more variables, posted with that Handle, then searched.
taker(circuit, H, (fd_global(circuit(Xs), state(Ps, 0, H, 0), []), labeling([], Xs))) :- vars(4, Xs, Ps).
taker(pairing, H, (fd_global(pairing(Xs, Ys), state(Ps, Qs, 0, H, 0), []), labeling([], Xs))) :-
        vars(4, Xs, Ps), vars(4, Ys, Qs).
taker(all_distinct, H, (fd_global(all_distinct(Xs), f(Ps, 0, 0, 0, n, H, 0), []), labeling([], Xs))) :-
        vars(7, Xs, Ps).
taker(minimum, H, (fd_global(minimum(M, Xs), minmax(M-MA, Ps, 7, 0, H, 0), []), labeling([], [M|Xs]))) :-
        vars(7, Xs, Ps), M in 1..9, clpfd:arg_attribute(M, MA, g, 1).
taker(nvalue, H, (fd_global(nvalue(N, Xs), f(N-NA, Ps, 0, 0, H, 0), []), labeling([], [N|Xs]))) :-
        vars(7, Xs, Ps), N in 1..9, clpfd:arg_attribute(N, NA, g, 1).
taker(scalar_product, H, (fd_global(scalar_product([1, 1], [X, Y], =<, 9), linear([t(1, X, XA), t(1, Y, YA)], 1, 9, 0, H, 0), []),
                          labeling([], [X, Y]))) :-
        vars(2, [X, Y], [X-XA, Y-YA]).

% Each taker with each donor's handle (another kind, or the same kind
% with other sizes, whose block has other lengths) is refused, never run
% on the block: such runs crashed or lost solutions.
expect(borrowed_handles_refused, Bad,
       findall(D/T/O,
               ( donor(D, _), taker(T, _, _),
                 donor(D, H), taker(T, H, G),
                 catch(( G -> O = succeeded ; O = failed ), error(E, _), summary(E, O)),
                 O \== domain_error(global_constraint_state) ),
               Bad),
       [[]]).

% A run of a proper item on a state whose Handle is a block of another
% kind (the item's own constraint, the state borrowed) is refused too.
expect(run_on_a_block_of_another_kind, O,
       ( member(D, [minimum, nvalue, all_different]), donor(D, H),
         vars(3, Xs, Ps),
         clpfd:fd_global_internal(circuit(Xs), state(Ps, 0, _, 0), [], G, true, 0x20),
         catch(( clpfd:dispatch_global_fast(circuit(Xs), state(Ps, 0, H, 1), _, _, G), labeling([], Xs) -> O = succeeded
               ; O = failed ), error(E, _), summary(E, O)) ),
       [domain_error(global_constraint_state), domain_error(global_constraint_state),
        domain_error(global_constraint_state)]).

% Every run looks up the owner of its state's block, through a few
% entries kept in front of the owners' table.  With a hundred other
% blocks alive (the table past the size at which it drops the entries of
% freed blocks, and many of those dropped on each case's first posting)
% and addresses reused from case to case by blocks of other kinds, a
% borrowed handle is still refused, and a constraint given a fresh one
% still runs on its own block to the same solutions.
donors(0) :- !.
donors(N) :- donor(all_different, _), N1 is N - 1, donors(N1).

expect(owners_told_apart_as_blocks_come_and_go, Bad,
       findall(D/T/O,
               ( donor(D, _), taker(T, _, _),
                 donors(100),
                 donor(D, H), taker(T, H, G),
                 catch(( G -> O = succeeded ; O = failed ), error(E, _), summary(E, O)),
                 O \== domain_error(global_constraint_state) ),
               Bad),
       [[]]).

expect(own_block_runs_among_many, N,
       ( findall(X-Y,
                 ( donors(100), vars(2, [X, Y], [X-XA, Y-YA]),
                   fd_global(scalar_product([1, 1], [X, Y], =<, 9),
                             linear([t(1, X, XA), t(1, Y, YA)], 1, 9, 0, _, 0), []),
                   labeling([], [X, Y]) ),
                 L),
         length(L, N) ),
       [36]).
