% The rule compiler of geost/4.  Part of module clpfd; called by the
% front end (geost.pl) once, when the constraint is posted.
%
% geosr_compile(+Objects, +Sorted, +Rules, +K, +Goal, -Procs, -Restrict):
% Objects the user's object terms (already checked), Sorted the sorted
% normalised sboxes, Rules the rule list.  The rules are expanded into a
% quantifier-free formula of linear relations over the origins of the
% objects (x(I, J), I the object number from 0, J the dimension from 1)
% and the offsets and lengths of their sboxes (p(I, S, t|l, J)), folded
% with the bounds the variables have now, and turned, per object, into
% forbidden sets of origin points.  Procs is [] (nothing to check), [false]
% (no placement satisfies the rules) or a list of
% proc(Index, Dest, Nreg, Nstack, Ncode, Ndep, Code, Deps) for the native
% rule interpreter; Restrict is a list of X-Lo-Hi, intervals to remove
% from origin variables at once (forbidden boxes that are constant and
% bound one coordinate).  A rule outside the language raises the errors
% of the rule language; any other failure is left to the caller (bad
% rules).
%
% Invariants of the generated code: registers 0 and 1 hold minus and plus
% infinity, results are numbered from 2 in emission order, and the two
% alternatives of a union number their registers from the union's own
% result register and share no register computed inside the other.  The
% bounds of a coordinate are floor divisions (opcode 13, rounding towards
% minus infinity for every sign), so a negative numerator never widens a
% forbidden box past the points that break the rule.  Every code word is
% a small integer (absolute value below 2^28); a rule needing a larger
% constant is refused (bad rules).

geosr_compile(Objects, Sorted, Rules, K, Goal, Procs, Restrict) :-
        geosr_objects(Objects, 0, Sorted, Obs),
        geosr_defs(Rules, Defs, Cons),
        Env = env(Obs, Sorted, Defs, Goal, K),
        geosr_conj_list(Cons, Env, F0),
        geosr_norm(F0, F1),
        geosr_simplify(F1, Env, F),
        (   F == true -> Procs = [], Restrict = []
        ;   F == false -> Procs = [false], Restrict = []
        ;   geosr_conjuncts(F, Cs, []),
            length(Obs, N),
            N1 is N - 1,
            geosr_per_object(0, N1, Cs, Env, Procs, Restrict)
        ).

% ob(Oid, Index, Sid, Origin, Attrs, Shapes): Shapes the candidate shape
% ids, each as Sid-Sboxes.
geosr_objects([], _, _, []).
geosr_objects([O|Os], I, Sorted, [ob(Oid, I, Sid, Origin, Attrs, Shapes)|Obs]) :-
        (   O = object(Oid, Sid, Origin) -> Attrs = []
        ;   O = object(Oid, Sid, Origin, Attrs)
        ),
        geosr_candidates(Sorted, Sid, Shapes),
        I1 is I + 1,
        geosr_objects(Os, I1, Sorted, Obs).

geosr_candidates(Sorted, Sid, Shapes) :-
        findall(S-Bs, ( geosr_shape_ids(Sorted, Ids), geosr_member(S, Ids),
                        geosr_sid_in(Sid, S),
                        findall(B, ( geosr_member(B, Sorted), B = sbox(S1, _, _, _), S1 =:= S ), Bs) ),
                Shapes).

geosr_shape_ids(Sorted, Ids) :-
        findall(S, geosr_member(sbox(S, _, _, _), Sorted), Ids0),
        sort(Ids0, Ids).

geosr_sid_in(Sid, S) :-
        (   integer(Sid) -> Sid =:= S
        ;   fd_set(Sid, Set), fdset_member(S, Set)
        ).

geosr_member(X, [X|_]).
geosr_member(X, [_|Xs]) :- geosr_member(X, Xs).

% ---- Definitions ----

geosr_defs([], [], []).
geosr_defs([R|Rs], Defs, Cons) :-
        (   nonvar(R), R = '--->'(Head, Body) ->
            Defs = ['--->'(Head, Body)|Defs1], geosr_defs(Rs, Defs1, Cons)
        ;   Cons = [R|Cons1], geosr_defs(Rs, Defs, Cons1)
        ).

% ---- Expansion (rewrite_expr) ----

geosr_conj_list([], _, true).
geosr_conj_list([C|Cs], Env, F) :-
        geosr_rw(C, Env, F1),
        geosr_conj_list(Cs, Env, F2),
        geosr_and(F1, F2, F).

geosr_and(false, _, false) :- !.
geosr_and(_, false, false) :- !.
geosr_and(true, F, F) :- !.
geosr_and(F, true, F) :- !.
geosr_and(F, G, and(F, G)).

geosr_or(true, _, true) :- !.
geosr_or(_, true, true) :- !.
geosr_or(false, F, F) :- !.
geosr_or(F, false, F) :- !.
geosr_or(F, G, or(F, G)).

geosr_not(true, false) :- !.
geosr_not(false, true) :- !.
geosr_not(F, not(F)).

geosr_rw(T, _, _) :- var(T), !, fail.
geosr_rw(T, _, T) :- integer(T), !.
geosr_rw(true, _, true) :- !.
geosr_rw(false, _, false) :- !.
geosr_rw(T, _, T) :- T = object(_, _, _, _), !.
geosr_rw(T, _, T) :- T = sbox(_, _, _, _), !.
geosr_rw(T, _, T) :- T = pbox_ref(_, _), !.
geosr_rw(T ^ A, Env, V) :- !,
        geosr_rw(T, Env, T1),
        geosr_attr(T1, A, Env, V).
geosr_rw(#\ F, Env, V) :- !, geosr_rw(F, Env, F1), geosr_not(F1, V).
geosr_rw(F #/\ G, Env, V) :- !,
        geosr_rw(F, Env, F1), geosr_rw(G, Env, G1), geosr_and(F1, G1, V).
geosr_rw(F #\/ G, Env, V) :- !,
        geosr_rw(F, Env, F1), geosr_rw(G, Env, G1), geosr_or(F1, G1, V).
geosr_rw(F #=> G, Env, V) :- !, geosr_rw(#\ F #\/ G, Env, V).
geosr_rw(F #<=> G, Env, V) :- !, geosr_rw((F #=> G) #/\ (G #=> F), Env, V).
geosr_rw(forall(X, Coll, F), Env, V) :- !,
        geosr_instances(X, Coll, F, Env, Fs), length(Fs, N),
        geosr_card(Fs, N, N, V).
geosr_rw(exists(X, Coll, F), Env, V) :- !,
        geosr_instances(X, Coll, F, Env, Fs), length(Fs, N),
        geosr_card(Fs, 1, N, V).
geosr_rw(card(X, Coll, Lo, Up, F), Env, V) :- !,
        Env = env(_, _, _, Goal, _),
        must_be(Lo, integer, Goal, 4),
        must_be(Up, integer, Goal, 4),
        geosr_instances(X, Coll, F, Env, Fs),
        geosr_card(Fs, Lo, Up, V).
geosr_rw(let(X, V0, F), Env, V) :- !, geosr_rw(exists(X, [V0], F), Env, V).
geosr_rw(fold(X, Coll, Op, Init, E), Env, V) :- !,
        geosr_collection(Coll, Env, Elems),
        geosr_fold(Elems, X, Op, E, Init, T),
        geosr_rw(T, Env, V).
geosr_rw(T, Env, V) :-
        geosr_arith(T, Op, A, B), !,
        geosr_rw(A, Env, A1),
        geosr_rw(B, Env, B1),
        geosr_eval(Op, A1, B1, V).
geosr_rw(-A, Env, V) :- !,
        geosr_rw(A, Env, A1),
        (   integer(A1) -> V is -A1 ; V = neg(A1) ).
geosr_rw(T, Env, V) :-
        geosr_relation(T, Op, A, B), !,
        geosr_rw(A, Env, A1),
        geosr_rw(B, Env, B1),
        (   integer(A1), integer(B1) ->
            ( geosr_holds(Op, A1, B1) -> V = true ; V = false )
        ;   V = rel(Op, A1, B1)
        ).
geosr_rw(T, Env, V) :-
        Env = env(_, _, Defs, Goal, _),
        (   geosr_macro(Defs, T, Body) -> geosr_rw(Body, Env, V)
        ;   illarg(existence(macro, T, 0), Goal, 4)
        ).

geosr_macro(['--->'(H, B)|Ds], T, Body) :-
        (   functor(H, F, N), functor(T, F, N) ->
            copy_term(H-B, T-Body)
        ;   geosr_macro(Ds, T, Body)
        ).

geosr_arith(min(A, B), min, A, B).
geosr_arith(max(A, B), max, A, B).
geosr_arith(A + B, +, A, B).
geosr_arith(A - B, -, A, B).
geosr_arith(A * B, *, A, B).
geosr_arith(A / B, /, A, B).

geosr_relation(A #= B, #=, A, B).
geosr_relation(A #\= B, #\=, A, B).
geosr_relation(A #< B, #<, A, B).
geosr_relation(A #=< B, #=<, A, B).
geosr_relation(A #> B, #>, A, B).
geosr_relation(A #>= B, #>=, A, B).

geosr_holds(#=, A, B) :- A =:= B.
geosr_holds(#\=, A, B) :- A =\= B.
geosr_holds(#<, A, B) :- A < B.
geosr_holds(#=<, A, B) :- A =< B.
geosr_holds(#>, A, B) :- A > B.
geosr_holds(#>=, A, B) :- A >= B.

% Both operands integers: evaluated (a quotient only when exact, else it
% stays a rational quotient of the linear form).
geosr_eval(Op, A, B, V) :-
        (   integer(A), integer(B), geosr_eval_int(Op, A, B, V0) -> V = V0
        ;   V =.. [Op, A, B]
        ).

geosr_eval_int(min, A, B, V) :- V is min(A, B).
geosr_eval_int(max, A, B, V) :- V is max(A, B).
geosr_eval_int(+, A, B, V) :- V is A + B.
geosr_eval_int(-, A, B, V) :- V is A - B.
geosr_eval_int(*, A, B, V) :- V is A * B.
geosr_eval_int(/, A, B, V) :- B =\= 0, A mod B =:= 0, V is A // B.

geosr_fold([], _, _, _, Acc, Acc).
geosr_fold([El|Els], X, Op, E, Acc, T) :-
        copy_term(X-E, El-E1),
        T1 =.. [Op, E1, Acc],
        geosr_fold(Els, X, Op, E, T1, T).

% The rewritten instances of F, one per element of Coll.
geosr_instances(X, Coll, F, Env, Fs) :-
        geosr_collection(Coll, Env, Elems),
        geosr_inst(Elems, X, F, Env, Fs).

geosr_inst([], _, _, _, []).
geosr_inst([El|Els], X, F, Env, [F1|Fs]) :-
        copy_term(X-F, El-F0),
        geosr_rw(F0, Env, F1),
        geosr_inst(Els, X, F, Env, Fs).

geosr_collection(Coll, Env, Elems) :-
        Env = env(Obs, Sorted, _, Goal, _),
        (   nonvar(Coll), Coll = objects(Oids) ->
            must_be(Oids, proper_list, Goal, 4),
            % an identifier named twice fails (bad rules)
            sort(Oids, Distinct), length(Oids, L), length(Distinct, L),
            geosr_objects_of(Oids, Obs, Elems)
        ;   nonvar(Coll), Coll = sboxes(Refs) ->
            must_be(Refs, proper_list, Goal, 4),
            geosr_sboxes_of(Refs, Obs, Sorted, Elems)
        ;   must_be(Coll, proper_list, Goal, 4),
            Elems = Coll
        ).

geosr_objects_of([], _, []).
geosr_objects_of([Oid|Oids], Obs, [object(Oid, Sid, Origin, Attrs)|Es]) :-
        integer(Oid),
        geosr_member(ob(Oid1, _, Sid, Origin, Attrs, _), Obs), Oid1 =:= Oid, !,
        geosr_objects_of(Oids, Obs, Es).

geosr_sboxes_of([], _, _, []).
geosr_sboxes_of([O ^ sid|Refs], Obs, Sorted, Es) :-
        geosr_ob(O, Obs, ob(Oid, _, Sid, _, _, Shapes)),
        (   integer(Sid) ->
            findall(B, ( geosr_member(B, Sorted), B = sbox(S, _, _, _), S =:= Sid ), Bs)
        ;   geosr_least_shape(Shapes, Bs0), length(Bs0, NB),
            findall(object(Oid, Sid, O1, A1) ^ pbox(J),
                    ( geosr_between(1, NB, J), geosr_ob(Oid, Obs, ob(_, _, _, O1, A1, _)) ), Bs)
        ),
        geosr_append(Bs, Es1, Es),
        geosr_sboxes_of(Refs, Obs, Sorted, Es1).

geosr_least_shape([_-Bs|_], Bs).

geosr_ob(O, Obs, Ob) :-
        (   integer(O) -> Oid = O
        ;   nonvar(O), O = object(Oid, _, _, _)
        ),
        geosr_member(Ob, Obs), Ob = ob(Oid1, _, _, _, _, _), Oid1 =:= Oid, !.

geosr_between(L, H, L) :- L =< H.
geosr_between(L, H, X) :- L < H, L1 is L + 1, geosr_between(L1, H, X).

geosr_append([], L, L).
geosr_append([X|Xs], L, [X|Ys]) :- geosr_append(Xs, L, Ys).

% Attributes.
geosr_attr(object(Oid, _, _, _), A, Env, V) :- !,
        Env = env(Obs, _, _, _, _),
        geosr_ob(Oid, Obs, Ob),
        (   nonvar(A), A = pbox(S) -> integer(S), V = pbox_ref(Oid, S)
        ;   geosr_obj_attr(A, Ob, V)
        ).
geosr_attr(pbox_ref(Oid, S), A, Env, V) :- !,
        Env = env(Obs, _, _, _, _),
        geosr_ob(Oid, Obs, Ob),
        geosr_obj_attr(pbox(S) ^ A, Ob, V).
geosr_attr(sbox(Sid, T, L, Attrs), A, _, V) :- !,
        geosr_sbox_attr(A, sbox(Sid, T, L, Attrs), V).

geosr_obj_attr(A, _, _) :- var(A), !, fail.
geosr_obj_attr(oid, ob(Oid, _, _, _, _, _), Oid) :- !.
geosr_obj_attr(sid, ob(_, _, Sid, _, _, _), Sid) :- !, integer(Sid).
geosr_obj_attr(x(J), ob(_, I, _, Origin, _, _), V) :- !,
        integer(J), geosr_nth1(J, Origin, X),
        (   integer(X) -> V = X ; V = x(I, J) ).
geosr_obj_attr(pbox(S) ^ A, ob(_, I, _, _, _, Shapes), V) :- !,
        integer(S),
        findall(W, ( geosr_member(_-Bs, Shapes), geosr_nth1(S, Bs, B), geosr_sbox_attr(A, B, W) ), Ws),
        Ws = [W0|_],
        (   geosr_all_equal(Ws, W0) -> V = W0
        ;   nonvar(A), ( A = t(J) -> P = t ; A = l(J), P = l ),
            V = p(I, S, P, J)
        ).
geosr_obj_attr(Key, ob(_, _, _, _, Attrs, _), V) :-
        geosr_key(Attrs, Key, V).

geosr_sbox_attr(A, _, _) :- var(A), !, fail.
geosr_sbox_attr(sid, sbox(Sid, _, _, _), Sid) :- !.
geosr_sbox_attr(t(J), sbox(_, T, _, _), V) :- !, integer(J), geosr_nth1(J, T, V).
geosr_sbox_attr(l(J), sbox(_, _, L, _), V) :- !, integer(J), geosr_nth1(J, L, V).
geosr_sbox_attr(Key, sbox(_, _, _, Attrs), V) :- geosr_key(Attrs, Key, V).

geosr_key([K-V0|Ps], Key, V) :-
        (   K == Key -> V = V0 ; geosr_key(Ps, Key, V) ).

geosr_all_equal([], _).
geosr_all_equal([W|Ws], W0) :- integer(W), W =:= W0, geosr_all_equal(Ws, W0).

geosr_nth1(1, [X|_], X) :- !.
geosr_nth1(N, [_|Xs], X) :- N > 1, N1 is N - 1, geosr_nth1(N1, Xs, X).

% Cardinality: between Lo and Up of the formulas hold.
geosr_card(Fs0, Lo0, Up0, V) :-
        geosr_drop_const(Fs0, Fs, Lo0, Lo1, Up0, Up1),
        length(Fs, N),
        Lo is max(Lo1, 0), Up is min(Up1, N),
        geosr_card_case(Fs, N, Lo, Up, V).

geosr_drop_const([], [], Lo, Lo, Up, Up).
geosr_drop_const([F|Fs], Rest, Lo0, Lo, Up0, Up) :-
        (   F == true -> Lo1 is Lo0 - 1, Up1 is Up0 - 1, geosr_drop_const(Fs, Rest, Lo1, Lo, Up1, Up)
        ;   F == false -> geosr_drop_const(Fs, Rest, Lo0, Lo, Up0, Up)
        ;   Rest = [F|Rest1], geosr_drop_const(Fs, Rest1, Lo0, Lo, Up0, Up)
        ).

geosr_card_case(Fs, N, Lo, Up, V) :-
        (   Lo > Up -> V = false
        ;   Lo =:= 0, Up =:= N -> V = true
        ;   Lo =:= 1, Up =:= N -> geosr_disj(Fs, V)
        ;   Lo =:= N, Up =:= N -> geosr_conj(Fs, V)
        ;   Lo =:= 0, Up =:= 0 -> geosr_disj(Fs, D), geosr_not(D, V)
        ;   Lo =:= 0, Up =:= N - 1 -> geosr_conj(Fs, C), geosr_not(C, V)
        ;   Fs = [F|Rest],
            N1 is N - 1, Lo1 is Lo - 1, Up1 is Up - 1,
            geosr_card_case1(Rest, N1, Lo1, Up1, A),
            geosr_card_case1(Rest, N1, Lo, Up, B),
            geosr_and(F, A, FA), geosr_not(F, NF), geosr_and(NF, B, NFB),
            geosr_or(FA, NFB, V)
        ).

geosr_card_case1(Fs, N, Lo0, Up0, V) :-
        Lo is max(Lo0, 0), Up is min(Up0, N),
        geosr_card_case(Fs, N, Lo, Up, V).

geosr_disj([], false).
geosr_disj([F|Fs], V) :- geosr_disj(Fs, V1), geosr_or(F, V1, V).
geosr_conj([], true).
geosr_conj([F|Fs], V) :- geosr_conj(Fs, V1), geosr_and(F, V1, V).

% ---- Normalisation ----
% geosr_norm(+F, -G): negations pushed to the relations, relations turned
% into linear relations lin(Pairs, Kc) (sum of A*T over Pairs at least Kc)
% joined by and/or.

geosr_norm(true, true) :- !.
geosr_norm(false, false) :- !.
geosr_norm(and(F, G), V) :- !, geosr_norm(F, F1), geosr_norm(G, G1), geosr_and(F1, G1, V).
geosr_norm(or(F, G), V) :- !, geosr_norm(F, F1), geosr_norm(G, G1), geosr_or(F1, G1, V).
geosr_norm(not(F), V) :- !, geosr_neg(F, F1), geosr_norm(F1, V).
geosr_norm(rel(Op, A, B), V) :- !, geosr_norm_rel(Op, A, B, V).

geosr_neg(true, false).
geosr_neg(false, true).
geosr_neg(and(F, G), or(not(F), not(G))).
geosr_neg(or(F, G), and(not(F), not(G))).
geosr_neg(not(F), F).
geosr_neg(rel(Op, A, B), rel(Op1, A, B)) :- geosr_complement(Op, Op1).

geosr_complement(#=, #\=).
geosr_complement(#\=, #=).
geosr_complement(#<, #>=).
geosr_complement(#>=, #<).
geosr_complement(#=<, #>).
geosr_complement(#>, #=<).

% A relation used as a number inside its operands is split first:
% (R and the relation with 1) or (not R and it with 0).
geosr_norm_rel(Op, A, B, V) :-
        (   geosr_inner_formula(A-B, R) ->
            geosr_replace(A-B, R, 1, A1-B1),
            geosr_replace(A-B, R, 0, A0-B0),
            geosr_norm(or(and(R, rel(Op, A1, B1)), and(not(R), rel(Op, A0, B0))), V)
        ;   geosr_rel_ge(Op, A, B, V)
        ).

geosr_inner_formula(T, _) :- var(T), !, fail.
geosr_inner_formula(T, T) :- geosr_formula(T), !.
geosr_inner_formula(T, R) :-
        compound(T), \+ T = x(_, _), \+ T = p(_, _, _, _),
        T =.. [_|Args], geosr_member(A, Args), geosr_inner_formula(A, R), !.

geosr_formula(rel(_, _, _)).
geosr_formula(and(_, _)).
geosr_formula(or(_, _)).
geosr_formula(not(_)).
geosr_formula(true).
geosr_formula(false).

geosr_replace(T, R, V, V) :- T == R, !.
geosr_replace(T, R, V, T1) :-
        compound(T), \+ T = x(_, _), \+ T = p(_, _, _, _), !,
        T =.. [F|Args], geosr_replace_list(Args, R, V, Args1), T1 =.. [F|Args1].
geosr_replace(T, _, _, T).

geosr_replace_list([], _, _, []).
geosr_replace_list([A|As], R, V, [B|Bs]) :- geosr_replace(A, R, V, B), geosr_replace_list(As, R, V, Bs).

geosr_rel_ge(#=, A, B, V) :- geosr_ge(A - B, 0, F), geosr_ge(B - A, 0, G), geosr_and(F, G, V).
geosr_rel_ge(#\=, A, B, V) :- geosr_ge(A - B, 1, F), geosr_ge(B - A, 1, G), geosr_or(F, G, V).
geosr_rel_ge(#<, A, B, V) :- geosr_ge(B - A, 1, V).
geosr_rel_ge(#>, A, B, V) :- geosr_ge(A - B, 1, V).
geosr_rel_ge(#=<, A, B, V) :- geosr_ge(B - A, 0, V).
geosr_rel_ge(#>=, A, B, V) :- geosr_ge(A - B, 0, V).

% geosr_ge(+E, +Min, -F): E >= 0 (Min = 0) or E > 0 (Min = 1).
geosr_ge(E, Min, F) :-
        geosr_lin(E, T),
        geosr_tree_ge(T, Min, F).

geosr_tree_ge(mn(A, B), Min, F) :- !,
        geosr_tree_ge(A, Min, FA), geosr_tree_ge(B, Min, FB), geosr_and(FA, FB, F).
geosr_tree_ge(mx(A, B), Min, F) :- !,
        geosr_tree_ge(A, Min, FA), geosr_tree_ge(B, Min, FB), geosr_or(FA, FB, F).
geosr_tree_ge(l(Ps0, C, _), Min, F) :-
        % (sum + C) / D >= 0 with D > 0; > 0 is >= 1 over the integers.
        Kc is Min - C,
        geosr_merge(Ps0, Ps),
        (   Ps == [] -> ( 0 >= Kc -> F = true ; F = false )
        ;   F = lin(Ps, Kc)
        ).

% Like terms added, zero coefficients dropped.
geosr_merge(Ps0, Ps) :-
        geosr_swap(Ps0, Ts0), keysort(Ts0, Ts), geosr_sum_like(Ts, Ps).

geosr_swap([], []).
geosr_swap([A-T|Ps], [T-A|Ts]) :- geosr_swap(Ps, Ts).

geosr_sum_like([], []).
geosr_sum_like([T-A|Ts], Ps) :- geosr_sum_like(Ts, T, A, Ps).
geosr_sum_like([], T, A, Ps) :- ( A =:= 0 -> Ps = [] ; Ps = [A-T] ).
geosr_sum_like([T1-A1|Ts], T, A, Ps) :-
        (   T1 == T -> A2 is A + A1, geosr_sum_like(Ts, T, A2, Ps)
        ;   ( A =:= 0 -> Ps = Ps1 ; Ps = [A-T|Ps1] ),
            geosr_sum_like(Ts, T1, A1, Ps1)
        ).

% geosr_lin(+E, -Tree): E as a min/max tree over linear forms
% l(Pairs, C, D), the value (sum of A*T + C) / D, D > 0.
geosr_lin(E, _) :- var(E), !, fail.
geosr_lin(E, l([], E, 1)) :- integer(E), !.
geosr_lin(x(I, J), l([1-x(I, J)], 0, 1)) :- !.
geosr_lin(p(I, S, P, J), l([1-p(I, S, P, J)], 0, 1)) :- !.
geosr_lin(neg(A), T) :- !, geosr_lin(A, TA), geosr_scale(TA, -1, 1, T).
geosr_lin(A + B, T) :- !, geosr_lin(A, TA), geosr_lin(B, TB), geosr_add(TA, TB, T).
geosr_lin(A - B, T) :- !,
        geosr_lin(A, TA), geosr_lin(B, TB0), geosr_scale(TB0, -1, 1, TB), geosr_add(TA, TB, T).
geosr_lin(A * B, T) :- !,
        geosr_lin(A, TA), geosr_lin(B, TB),
        (   TB = l([], N, D) -> geosr_scale(TA, N, D, T)
        ;   TA = l([], N, D) -> geosr_scale(TB, N, D, T)
        ).
geosr_lin(A / B, T) :- !,
        geosr_lin(A, TA), geosr_lin(B, l([], N, D)),
        N =\= 0, geosr_scale(TA, D, N, T).
geosr_lin(min(A, B), mn(TA, TB)) :- !, geosr_lin(A, TA), geosr_lin(B, TB).
geosr_lin(max(A, B), mx(TA, TB)) :- !, geosr_lin(A, TA), geosr_lin(B, TB).

% Tree times N/D (D =\= 0): a negative factor swaps min and max.
geosr_scale(mn(A, B), N, D, T) :- !,
        geosr_scale(A, N, D, A1), geosr_scale(B, N, D, B1),
        (   N * D < 0 -> T = mx(A1, B1) ; T = mn(A1, B1) ).
geosr_scale(mx(A, B), N, D, T) :- !,
        geosr_scale(A, N, D, A1), geosr_scale(B, N, D, B1),
        (   N * D < 0 -> T = mn(A1, B1) ; T = mx(A1, B1) ).
geosr_scale(l(Ps, C, D0), N0, D1, l(Ps1, C1, D)) :-
        (   D1 < 0 -> N is -N0, DD is -D1 ; N = N0, DD = D1 ),
        geosr_mul_pairs(Ps, N, Ps1),
        C1 is C * N,
        D is D0 * DD.

geosr_mul_pairs([], _, []).
geosr_mul_pairs([A-T|Ps], N, [B-T|Qs]) :- B is A * N, geosr_mul_pairs(Ps, N, Qs).

geosr_add(mn(A, B), T, mn(A1, B1)) :- !, geosr_add(A, T, A1), geosr_add(B, T, B1).
geosr_add(mx(A, B), T, mx(A1, B1)) :- !, geosr_add(A, T, A1), geosr_add(B, T, B1).
geosr_add(L, mn(A, B), mn(A1, B1)) :- !, geosr_add(L, A, A1), geosr_add(L, B, B1).
geosr_add(L, mx(A, B), mx(A1, B1)) :- !, geosr_add(L, A, A1), geosr_add(L, B, B1).
geosr_add(l(P1, C1, D1), l(P2, C2, D2), l(P, C, D)) :-
        geosr_mul_pairs(P1, D2, Q1), geosr_mul_pairs(P2, D1, Q2),
        geosr_append(Q1, Q2, P),
        C is C1 * D2 + C2 * D1,
        D is D1 * D2.

% ---- Simplification with the bounds at posting ----

geosr_simplify(true, _, true).
geosr_simplify(false, _, false).
geosr_simplify(and(F, G), Env, V) :-
        geosr_simplify(F, Env, F1),
        (   F1 == false -> V = false
        ;   geosr_simplify(G, Env, G1), geosr_and(F1, G1, V)
        ).
geosr_simplify(or(F, G), Env, V) :-
        geosr_simplify(F, Env, F1),
        (   F1 == true -> V = true
        ;   geosr_simplify(G, Env, G1), geosr_or(F1, G1, V)
        ).
geosr_simplify(lin(Ps, Kc), Env, V) :-
        geosr_sum_bounds(Ps, Env, 0, Lo, 0, Hi),
        (   Lo >= Kc -> V = true
        ;   Hi < Kc -> V = false
        ;   V = lin(Ps, Kc)
        ).

geosr_sum_bounds([], _, Lo, Lo, Hi, Hi).
geosr_sum_bounds([A-T|Ps], Env, Lo0, Lo, Hi0, Hi) :-
        geosr_term_bounds(T, Env, Min, Max),
        (   A > 0 -> Lo1 is Lo0 + A * Min, Hi1 is Hi0 + A * Max
        ;   Lo1 is Lo0 + A * Max, Hi1 is Hi0 + A * Min
        ),
        geosr_sum_bounds(Ps, Env, Lo1, Lo, Hi1, Hi).

geosr_term_bounds(x(I, J), env(Obs, _, _, _, _), Min, Max) :-
        geosr_member(ob(_, I1, _, Origin, _, _), Obs), I1 =:= I, !,
        geosr_nth1(J, Origin, X),
        fd_min(X, Min), fd_max(X, Max).
geosr_term_bounds(p(I, S, P, J), env(Obs, _, _, _, _), Min, Max) :-
        geosr_member(ob(_, I1, _, _, _, Shapes), Obs), I1 =:= I, !,
        A =.. [P, J],
        findall(W, ( geosr_member(_-Bs, Shapes), geosr_nth1(S, Bs, B), geosr_sbox_attr(A, B, W) ), Ws),
        Ws = [W0|Ws1],
        geosr_min_max(Ws1, W0, Min, W0, Max).

geosr_min_max([], Min, Min, Max, Max).
geosr_min_max([W|Ws], Min0, Min, Max0, Max) :-
        Min1 is min(Min0, W), Max1 is max(Max0, W),
        geosr_min_max(Ws, Min1, Min, Max1, Max).

% ---- Forbidden sets per object ----

geosr_conjuncts(and(F, G), Cs0, Cs) :- !, geosr_conjuncts(F, Cs0, Cs1), geosr_conjuncts(G, Cs1, Cs).
geosr_conjuncts(F, [F|Cs], Cs).

geosr_mentions(lin(Ps, _), I) :- geosr_member(_-T, Ps), arg(1, T, I1), I1 =:= I, !.
geosr_mentions(and(F, G), I) :- ( geosr_mentions(F, I) -> true ; geosr_mentions(G, I) ).
geosr_mentions(or(F, G), I) :- ( geosr_mentions(F, I) -> true ; geosr_mentions(G, I) ).

geosr_per_object(I, N1, _, _, [], []) :- I > N1, !.
geosr_per_object(I, N1, Cs, Env, Procs, Restrict) :-
        findall(C, ( geosr_member(C, Cs), geosr_mentions(C, I) ), Mine),
        geosr_forbidden_list(Mine, I, Env, Sets),
        geosr_union_members(Sets, Members, []),
        geosr_compile_members(Members, I, Env, Procs, Procs1, Restrict, Restrict1),
        I1 is I + 1,
        geosr_per_object(I1, N1, Cs, Env, Procs1, Restrict1).

geosr_forbidden_list([], _, _, []).
geosr_forbidden_list([C|Cs], I, Env, [S|Ss]) :-
        geosr_forbidden(C, I, Env, S),
        geosr_forbidden_list(Cs, I, Env, Ss).

geosr_union_members([], Ms, Ms).
geosr_union_members([S|Ss], Ms0, Ms) :- geosr_union_flat(S, Ms0, Ms1), geosr_union_members(Ss, Ms1, Ms).

geosr_union_flat(union(A, B), Ms0, Ms) :- !, geosr_union_flat(A, Ms0, Ms1), geosr_union_flat(B, Ms1, Ms).
geosr_union_flat(S, [S|Ms], Ms).

% geosr_forbidden(+F, +I, +Env, -Set): the origin points of object I at
% which F is certainly violated, given the bounds of everything else.
geosr_forbidden(or(F, G), I, Env, intersection(A, B)) :-
        geosr_forbidden(F, I, Env, A), geosr_forbidden(G, I, Env, B).
geosr_forbidden(and(F, G), I, Env, union(A, B)) :-
        geosr_forbidden(F, I, Env, A), geosr_forbidden(G, I, Env, B).
geosr_forbidden(lin(Ps, Kc), I, Env, Set) :-
        Env = env(_, _, _, _, K),
        findall(A-J, geosr_member(A-x(I, J), Ps), Own),
        (   Own == [] ->
            geosr_max_rest(Ps, none, I, MaxR),
            Set = ltz(minus(MaxR, int(Kc)))
        ;   geosr_own_boxes(Own, Ps, Kc, I, K, Set)
        ).

geosr_own_boxes([A-J], Ps, Kc, I, K, Box) :- !, geosr_own_box(A, J, Ps, Kc, I, K, Box).
geosr_own_boxes([A-J|Own], Ps, Kc, I, K, union(Box, Rest)) :-
        geosr_own_box(A, J, Ps, Kc, I, K, Box),
        geosr_own_boxes(Own, Ps, Kc, I, K, Rest).

% a*x_J + maxR < Kc: x_J =< floor((Kc - 1 - maxR) / a) when a > 0,
% x_J >= ceiling((maxR - Kc + 1) / -a) = floor((maxR - Kc - a) / -a)
% when a < 0.
geosr_own_box(A, J, Ps, Kc, I, K, obox(Box)) :-
        geosr_max_rest(Ps, x(I, J), I, MaxR),
        (   A > 0 ->
            K1 is Kc - 1,
            geosr_fdiv(minus(int(K1), MaxR), A, Hi), Lo = inf
        ;   B is -A, K1 is Kc + A,
            geosr_fdiv(minus(MaxR, int(K1)), B, Lo), Hi = sup
        ),
        K2 is K + 1,
        geosr_box(1, K2, J, Lo, Hi, Box).

geosr_box(D, K2, J, Lo, Hi, Box) :-
        (   D > K2 -> Box = []
        ;   ( D =:= J -> Box = [Lo-Hi|Box1] ; Box = [inf-sup|Box1] ),
            D1 is D + 1,
            geosr_box(D1, K2, J, Lo, Hi, Box1)
        ).

geosr_fdiv(E, 1, E) :- !.
geosr_fdiv(E, C, floor(E, C)).

% The greatest value of the sum without the term Skip, as an expression.
geosr_max_rest(Ps, Skip, I, E) :-
        geosr_max_rest(Ps, Skip, I, int(0), E).
geosr_max_rest([], _, _, E, E).
geosr_max_rest([A-T|Ps], Skip, I, E0, E) :-
        (   T == Skip -> E1 = E0
        ;   geosr_bound_expr(T, A, I, B), E1 = plus(E0, mul(B, A))
        ),
        geosr_max_rest(Ps, Skip, I, E1, E).

geosr_bound_expr(x(I1, J), A, _, E) :- ( A > 0 -> E = xmax(I1, J) ; E = xmin(I1, J) ).
geosr_bound_expr(p(I1, S, P, J), A, I, E) :-
        (   I1 =:= I -> E = pget(S, P, J)
        ;   A > 0 -> E = pmax(I1, S, P, J)
        ;   E = pmin(I1, S, P, J)
        ).

% ---- Members of an object's forbidden union ----

geosr_compile_members([], _, _, P, P, R, R).
geosr_compile_members([M|Ms], I, Env, P0, P, R0, R) :-
        geosr_fold_set(M, M1),
        (   M1 == empty -> P0 = P1, R0 = R1
        ;   M1 = obox(Box), geosr_one_bounded(Box, 1, J, Lo, Hi) ->
            Env = env(Obs, _, _, _, _),
            geosr_member(ob(_, I1, _, Origin, _, _), Obs), I1 =:= I, !,
            geosr_nth1(J, Origin, X),
            R0 = [X-Lo-Hi|R1], P0 = P1
        ;   M1 = ltz(int(V)) -> ( V < 0 -> P0 = [false|P1] ; P0 = P1 ), R0 = R1
        ;   geosr_procedure(M1, I, Proc), P0 = [Proc|P1], R0 = R1
        ),
        geosr_compile_members(Ms, I, Env, P1, P, R1, R).

% A constant box bounded in one dimension only (the extra last interval
% is inf..sup).
geosr_one_bounded([Lo-Hi|Box], D, J, L, H) :-
        geosr_const_end(Lo), geosr_const_end(Hi),
        (   Lo == inf, Hi == sup -> D1 is D + 1, geosr_one_bounded(Box, D1, J, L, H)
        ;   J = D, L = Lo, H = Hi, geosr_unbounded(Box)
        ).

geosr_const_end(inf) :- !.
geosr_const_end(sup) :- !.
geosr_const_end(int(_)).

geosr_unbounded([]).
geosr_unbounded([inf-sup|B]) :- geosr_unbounded(B).

% Constant folding of the expressions of a set.
geosr_fold_set(obox(Box), obox(Box1)) :- !, geosr_fold_box(Box, Box1).
geosr_fold_set(ltz(E), ltz(E1)) :- !, geosr_fold_expr(E, E1).
geosr_fold_set(union(A, B), S) :- !,
        geosr_fold_set(A, A1), geosr_fold_set(B, B1),
        (   A1 == empty -> S = B1
        ;   B1 == empty -> S = A1
        ;   S = union(A1, B1)
        ).
geosr_fold_set(intersection(A, B), S) :-
        geosr_fold_set(A, A1), geosr_fold_set(B, B1),
        (   ( A1 == empty ; B1 == empty ) -> S = empty
        ;   A1 = obox(X), B1 = obox(Y), geosr_const_box(X), geosr_const_box(Y) ->
            geosr_meet(X, Y, Z),
            ( geosr_empty_box(Z) -> S = empty ; S = obox(Z) )
        ;   S = intersection(A1, B1)
        ).

% Boxes whose ends are all constants meet at posting.
geosr_const_box([]).
geosr_const_box([L-H|B]) :- geosr_const_end(L), geosr_const_end(H), geosr_const_box(B).

geosr_meet([], [], []).
geosr_meet([L1-H1|B1], [L2-H2|B2], [L-H|B]) :-
        (   L1 == inf -> L = L2 ; L2 == inf -> L = L1
        ;   L1 = int(X), L2 = int(Y), Z is max(X, Y), L = int(Z)
        ),
        (   H1 == sup -> H = H2 ; H2 == sup -> H = H1
        ;   H1 = int(X1), H2 = int(Y1), Z1 is min(X1, Y1), H = int(Z1)
        ),
        geosr_meet(B1, B2, B).

geosr_empty_box([L-H|B]) :-
        (   L = int(X), H = int(Y), X > Y -> true
        ;   geosr_empty_box(B)
        ).

geosr_fold_box([], []).
geosr_fold_box([L-H|B], [L1-H1|B1]) :- geosr_fold_end(L, L1), geosr_fold_end(H, H1), geosr_fold_box(B, B1).

geosr_fold_end(inf, inf) :- !.
geosr_fold_end(sup, sup) :- !.
geosr_fold_end(E, E1) :- geosr_fold_expr(E, E1).

geosr_fold_expr(int(N), int(N)) :- !.
geosr_fold_expr(plus(A, B), E) :- !,
        geosr_fold_expr(A, A1), geosr_fold_expr(B, B1),
        (   A1 = int(X), B1 = int(Y) -> Z is X + Y, E = int(Z)
        ;   A1 == int(0) -> E = B1
        ;   B1 == int(0) -> E = A1
        ;   E = plus(A1, B1)
        ).
geosr_fold_expr(minus(A, B), E) :- !,
        geosr_fold_expr(A, A1), geosr_fold_expr(B, B1),
        (   A1 = int(X), B1 = int(Y) -> Z is X - Y, E = int(Z)
        ;   B1 == int(0) -> E = A1
        ;   E = minus(A1, B1)
        ).
geosr_fold_expr(mul(A, C), E) :- !,
        geosr_fold_expr(A, A1),
        (   A1 = int(X) -> Z is X * C, E = int(Z)
        ;   C =:= 1 -> E = A1
        ;   E = mul(A1, C)
        ).
geosr_fold_expr(floor(A, C), E) :- !,
        geosr_fold_expr(A, A1),
        (   A1 = int(X) -> Z is X div C, E = int(Z)
        ;   E = floor(A1, C)
        ).
geosr_fold_expr(E, E).

% ---- Procedures ----

% geosr_procedure(+Set, +I, -Proc)
geosr_procedure(Set, I, proc(I, Dest, Nreg, Nstack, Ncode, Ndep, Code, Deps)) :-
        geosr_gen_set(Set, [], _, 2, _, 2, Nreg, Dest, Instrs, [], 0, Nstack, DepL, []),
        sort(DepL, Deps),
        length(Deps, Ndep),
        geosr_assemble(Instrs, 0, Code, []),
        geosr_small_words(Code),
        length(Code, Ncode).

geosr_small_words([]).
geosr_small_words([W|Ws]) :- W >= -268435455, W =< 268435455, geosr_small_words(Ws).

% geosr_gen_set(+Set, +Memo0, -Memo, +Next0, -Next, +Max0, -Max, -Reg,
%               -Instrs, ?Tail, +Nu0, -Nu, -Deps, ?DepsTail)
geosr_gen_set(union(A, B), Memo0, Memo0, N0, N, Max0, Max, N0, [u(N0, CA, RA, CB, RB)|T], T, Nu0, Nu, D0, D) :- !,
        Nu1 is Nu0 + 1,
        geosr_gen_set(A, Memo0, _, N0, NA, Max0, Max1, RA, CA, [], Nu1, Nu2, D0, D1),
        geosr_gen_set(B, Memo0, _, N0, NB, Max1, Max2, RB, CB, [], Nu2, Nu, D1, D),
        N is N0 + 1,
        Max is max(Max2, max(N, max(NA, NB))).
geosr_gen_set(intersection(A, B), Memo0, Memo, N0, N, Max0, Max, R, I0, I, Nu0, Nu, D0, D) :- !,
        geosr_gen_set(A, Memo0, Memo1, N0, N1, Max0, Max1, RA, I0, I1, Nu0, Nu1, D0, D1),
        geosr_gen_set(B, Memo1, Memo, N1, N2, Max1, Max2, RB, I1, [i(18, R, [RA, RB])|I], Nu1, Nu, D1, D),
        R = N2, N is N2 + 1, Max is max(Max2, N).
geosr_gen_set(obox(Box), Memo0, Memo, N0, N, Max0, Max, R, I0, I, Nu, Nu, D0, D) :- !,
        geosr_box_regs(Box, Memo0, Memo, N0, N1, Regs, I0, [i(15, R, Regs)|I], D0, D),
        R = N1, N is N1 + 1, Max is max(Max0, N).
geosr_gen_set(ltz(E), Memo0, Memo, N0, N, Max0, Max, R, I0, I, Nu, Nu, D0, D) :-
        geosr_gen_expr(E, Memo0, Memo, N0, N1, RE, I0, [i(16, R, [RE])|I], D0, D),
        R = N1, N is N1 + 1, Max is max(Max0, N).

% The box's intervals but the last.
geosr_box_regs([_], Memo, Memo, N, N, [], I, I, D, D) :- !.
geosr_box_regs([L-H|Box], Memo0, Memo, N0, N, [RL, RH|Regs], I0, I, D0, D) :-
        geosr_gen_expr(L, Memo0, Memo1, N0, N1, RL, I0, I1, D0, D1),
        geosr_gen_expr(H, Memo1, Memo2, N1, N2, RH, I1, I2, D1, D2),
        geosr_box_regs(Box, Memo2, Memo, N2, N, Regs, I2, I, D2, D).

geosr_gen_expr(inf, Memo, Memo, N, N, 0, I, I, D, D) :- !.
geosr_gen_expr(sup, Memo, Memo, N, N, 1, I, I, D, D) :- !.
geosr_gen_expr(E, Memo, Memo, N, N, R, I, I, D, D) :-
        geosr_memo(Memo, E, R), !.
geosr_gen_expr(E, Memo0, [E-R|Memo], N0, N, R, I0, I, D0, D) :-
        geosr_expr_instr(E, Memo0, Memo1, N0, N1, R, I0, I, D0, D),
        Memo = Memo1, % operands' entries kept
        N is N1 + 1.

geosr_memo([E1-R1|Ms], E, R) :- ( E1 == E -> R = R1 ; geosr_memo(Ms, E, R) ).

% The operands first, then the instruction writing register R = the next
% free number at that point.
geosr_expr_instr(int(V), M, M, N, N, N, [i(0, N, [V])|I], I, D, D).
geosr_expr_instr(xmin(O, J), M, M, N, N, N, [i(1, N, [O, J1])|I], I, [O|D], D) :- J1 is J - 1.
geosr_expr_instr(xmax(O, J), M, M, N, N, N, [i(2, N, [O, J1])|I], I, [O|D], D) :- J1 is J - 1.
geosr_expr_instr(pmin(O, S, P, J), M, M, N, N, N, [i(Op, N, [O, S1, J1])|I], I, [O|D], D) :-
        S1 is S - 1, J1 is J - 1, ( P == l -> Op = 4 ; Op = 7 ).
geosr_expr_instr(pmax(O, S, P, J), M, M, N, N, N, [i(Op, N, [O, S1, J1])|I], I, [O|D], D) :-
        S1 is S - 1, J1 is J - 1, ( P == l -> Op = 5 ; Op = 8 ).
geosr_expr_instr(pget(S, P, J), M, M, N, N, N, [i(Op, N, [S1, J1])|I], I, D, D) :-
        S1 is S - 1, J1 is J - 1, ( P == l -> Op = 6 ; Op = 9 ).
geosr_expr_instr(plus(A, B), M0, M, N0, N, N, I0, I, D0, D) :-
        geosr_gen_expr(A, M0, M1, N0, N1, RA, I0, I1, D0, D1),
        geosr_gen_expr(B, M1, M, N1, N, RB, I1, [i(10, N, [RA, RB])|I], D1, D).
geosr_expr_instr(minus(A, B), M0, M, N0, N, N, I0, I, D0, D) :-
        geosr_gen_expr(A, M0, M1, N0, N1, RA, I0, I1, D0, D1),
        geosr_gen_expr(B, M1, M, N1, N, RB, I1, [i(11, N, [RA, RB])|I], D1, D).
geosr_expr_instr(mul(A, C), M0, M, N0, N, N, I0, I, D0, D) :-
        geosr_gen_expr(A, M0, M, N0, N, RA, I0, [i(12, N, [RA, C])|I], D0, D).
% Floor division by C > 0 (the machine's division rounds towards minus
% infinity for every sign of the operand).
geosr_expr_instr(floor(A, C), M0, M, N0, N, N, I0, I, D0, D) :-
        geosr_gen_expr(A, M0, M, N0, N, RA, I0, [i(13, N, [RA, C])|I], D0, D).

% ---- Assembly ----

geosr_assemble([], _, C, C).
geosr_assemble([i(Op, Dest, Args)|Is], A0, [Op, Dest|C0], C) :- !,
        geosr_append(Args, C1, C0),
        length(Args, L), A1 is A0 + 2 + L,
        geosr_assemble(Is, A1, C1, C).
geosr_assemble([u(Dest, CA, RA, CB, RB)|Is], A0, [19, Lb|C0], C) :-
        A1 is A0 + 2,
        geosr_assemble(CA, A1, C0, [20, Lj|C1]),
        geosr_code_size(CA, SA), Lb is A1 + SA + 2,
        geosr_assemble(CB, Lb, C1, [21, Dest, RA, RB|C2]),
        geosr_code_size(CB, SB), Lj is Lb + SB,
        A2 is Lj + 4,
        geosr_assemble(Is, A2, C2, C).

geosr_code_size([], 0).
geosr_code_size([i(_, _, Args)|Is], S) :- !, length(Args, L), geosr_code_size(Is, S1), S is S1 + 2 + L.
geosr_code_size([u(_, CA, _, CB, _)|Is], S) :-
        geosr_code_size(CA, SA), geosr_code_size(CB, SB), geosr_code_size(Is, S1),
        S is S1 + SA + SB + 8.
