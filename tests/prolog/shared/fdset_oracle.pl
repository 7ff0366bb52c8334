% The FD-set oracle's operations and check, shared by the files
% tools/gen_fdset_oracle.py writes (each includes it; its own instances
% are fs/3 facts).

fset_op(union,           i(A,B,_,_,_,_,_,_,_), R, fdset_union(A, B, R)).
fset_op(intersection,    i(A,B,_,_,_,_,_,_,_), R, fdset_intersection(A, B, R)).
fset_op(subtract_ab,     i(A,B,_,_,_,_,_,_,_), R, fdset_subtract(A, B, R)).
fset_op(subtract_ba,     i(A,B,_,_,_,_,_,_,_), R, fdset_subtract(B, A, R)).
fset_op(union4,          i(A,B,_,_,_,_,_,_,_), U/N, fdset_union(A, B, U, N)).
fset_op(intersection4,   i(A,B,_,_,_,_,_,_,_), I/R, fdset_intersection(A, B, I, R)).
fset_op(union_list,      i(A,B,C,_,_,_,_,_,_), R, fdset_union([A, B, C], R)).
fset_op(intersection_list, i(A,B,C,_,_,_,_,_,_), R, fdset_intersection([A, B, C], R)).
fset_op(complement_a,    i(A,_,_,_,_,_,_,_,_), R, fdset_complement(A, R)).
fset_op(complement_b,    i(_,B,_,_,_,_,_,_,_), R, fdset_complement(B, R)).
fset_op(add_element,     i(A,_,_,V,_,_,_,_,_), R, fdset_add_element(A, V, R)).
fset_op(del_element,     i(A,_,_,V,_,_,_,_,_), R, fdset_del_element(A, V, R)).
fset_op(member,          i(A,_,_,V,_,_,_,_,_), yes, fdset_member(V, A)).
fset_op(subset_ab,       i(A,B,_,_,_,_,_,_,_), yes, fdset_subset(A, B)).
fset_op(subset_ba,       i(A,B,_,_,_,_,_,_,_), yes, fdset_subset(B, A)).
fset_op(disjoint,        i(A,B,_,_,_,_,_,_,_), yes, fdset_disjoint(A, B)).
fset_op(intersect,       i(A,B,_,_,_,_,_,_,_), yes, fdset_intersect(A, B)).
fset_op(eq,              i(A,B,_,_,_,_,_,_,_), yes, fdset_eq(A, B)).
fset_op(min,             i(A,_,_,_,_,_,_,_,_), R, fdset_min(A, R)).
fset_op(max,             i(A,_,_,_,_,_,_,_,_), R, fdset_max(A, R)).
fset_op(size,            i(A,_,_,_,_,_,_,_,_), R, fdset_size(A, R)).
fset_op(to_list,         i(A,_,_,_,_,_,_,_,_), R, fdset_to_list(A, R)).
fset_op(enumerate,       i(A,_,_,_,_,_,_,_,_), R, findall(X, fdset_member(X, A), R)).
fset_op(to_range,        i(A,_,_,_,_,_,_,_,_), R, fdset_to_range(A, R)).
fset_op(range_and_back,  i(A,_,_,_,_,_,_,_,_), R, (fdset_to_range(A, R0), range_to_fdset(R0, R))).
fset_op(range_to_fdset,  i(_,_,_,_,_,_,G,_,_), R, range_to_fdset(G, R)).
fset_op(list_to_fdset,   i(_,_,_,_,_,_,_,L,_), R, list_to_fdset(L, R)).
fset_op(interval_build,  i(_,_,_,_,P,Q,_,_,_), R, fdset_interval(R, P, Q)).
fset_op(interval_read,   i(A,_,_,_,_,_,_,_,_), P-Q, fdset_interval(A, P, Q)).
fset_op(parts_build,     i(_,_,C,_,P,Q,_,_,_), R, fdset_parts(R, P, Q, C)).
fset_op(parts_read,      i(A,_,_,_,_,_,_,_,_), p(P,Q,R), fdset_parts(A, P, Q, R)).
fset_op(singleton_build, i(_,_,_,V,_,_,_,_,_), R, fdset_singleton(R, V)).
fset_op(singleton_read,  i(A,_,_,_,_,_,_,_,_), R, fdset_singleton(A, R)).
fset_op(empty_interval,  i(_,_,_,_,P,Q,_,_,_), yes, empty_interval(P, Q)).
fset_op(empty_fdset,     i(A,_,_,_,_,_,_,_,_), yes, empty_fdset(A)).
fset_op(is_fdset,        i(A,_,_,_,_,_,_,_,_), yes, is_fdset(A)).
fset_op(is_fdset_broken, i(_,_,_,_,_,_,_,_,W), yes, is_fdset(W)).
fset_op(size_broken,     i(_,_,_,_,_,_,_,_,W), R, fdset_size(W, R)).
fset_op(union_broken,    i(A,_,_,_,_,_,_,_,W), R, fdset_union(W, A, R)).
fset_op(subtract_broken, i(A,_,_,_,_,_,_,_,W), R, fdset_subtract(A, W, R)).
fset_op(domain_meet,     i(A,B,_,_,_,_,_,_,_), R, (X in_set A, X in_set B, fd_set(X, R))).
fset_op(domain_without,  i(A,_,_,V,_,_,_,_,_), R, (X in_set A, X #\= V, fd_set(X, R))).

% fset_check(+Id, -Bad): the operations of instance Id whose answers are not
% the model's, each bad(Operation, Expected, Got); Got is the answer, no
% for a failure, err(E) for an error E.
fset_check(Id, Bad) :-
        fs(Id, In, Expected),
        findall(Op, fset_op(Op, _, _, _), Ops),
        fset_each(Ops, In, Expected, Bad).

fset_each([], _, [], []).
fset_each([Op|Ops], In, [E|Es], Bad) :-
        (   E == skip -> Bad = Bad1
        ;   fset_answer(Op, In, Got),
            (   Got == E -> Bad = Bad1 ; Bad = [bad(Op, E, Got)|Bad1] )
        ),
        fset_each(Ops, In, Es, Bad1).

fset_answer(Op, In, Got) :-
        copy_term(In, In1),
        fset_op(Op, In1, R, Goal),
        catch(( call(Goal) -> Got = R ; Got = no ), error(E, _), Got = err(E)).
