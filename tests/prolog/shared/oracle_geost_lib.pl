% The Prolog that the geost families' test files share, included after
% oracle_lib.pl by the files that tools/gen_global_oracle.py writes for
% them (oracle_geost.pl, oracle_geost_rules.pl, oracle_geost_options.pl,
% oracle_geost_holes.pl): how their variants post geost on an instance's
% data, the broken variants, the first-fail walk that checks soundness at
% every node, and the decomposition by reified inequalities that checks
% the harness and the expectations of class gsound.

% Data: gd(Id, Objects, Sboxes, Options): the instance's number, and
% geost's arguments with v(K) standing for the K-th variable of the
% vector Vs (integers as they are).

% oracle_geost(+Vs, +Data): geost/2 (without options), else geost/3.
oracle_geost(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        (   Opts == [] -> geost(Os, Ss) ; geost(Os, Ss, Opts) ).

% oracle_geost_with(+Extra, +Vs, +Data): the options Extra after the
% instance's.
oracle_geost_with(Extra, Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_append(Opts, Extra, Opts1),
        geost(Os, Ss, Opts1).

% Every option that changes no solution, false before the instance's
% options and true after them (the last option of a kind wins), through
% geost/4 with no rules.
oracle_geost_all(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_flags(false, Fs),
        oracle_ge_flags(true, Ts),
        oracle_ge_append(Fs, Opts, Opts1),
        oracle_ge_append(Opts1, [longest_hole(all, 100)|Ts], Opts2),
        geost(Os, Ss, Opts2, []).

oracle_ge_flags(B, [task_intervals(B), cumulative(B), disjunctive(B), polymorphism(B), parconflict(B),
                    visavis_init(B), visavis(B), corners(B), dynamic_programming(B), visavis_floating(B),
                    pallet_loading(B)]).

% Broken on purpose: lex or the bounding box left out.
oracle_geost_no_lex(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_drop(Opts, lex(_), Opts1),
        geost(Os, Ss, Opts1).

oracle_geost_no_bbox(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_drop(Opts, bounding_box(_, _), Opts1),
        geost(Os, Ss, Opts1).

oracle_ge_drop([], _, []).
oracle_ge_drop([O|Os], P, Rs) :-
        (   O \= P -> Rs = [O|Rs1] ; Rs = Rs1 ),
        oracle_ge_drop(Os, P, Rs1).

oracle_ge_append([], Ys, Ys).
oracle_ge_append([X|Xs], Ys, [X|Zs]) :- oracle_ge_append(Xs, Ys, Zs).

% oracle_ge_subst(+T0, +Vs, -T): v(K) replaced by the K-th of Vs.
oracle_ge_subst(T0, Vs, T) :-
        (   compound(T0), T0 = v(K), integer(K) -> oracle_nth(K, Vs, T)
        ;   compound(T0) ->
            T0 =.. [F|As0],
            oracle_ge_substs(As0, Vs, As),
            T =.. [F|As]
        ;   T = T0
        ).

oracle_ge_substs([], _, []).
oracle_ge_substs([A0|As0], Vs, [A|As]) :-
        oracle_ge_subst(A0, Vs, A),
        oracle_ge_substs(As0, Vs, As).

% oracle_ge_ff_walk(+Data, +Xs, -Ys): a first-fail search over Xs (the
% variable of least domain, leftmost among equals, its values upwards),
% on backtracking every solution it reaches; Ys = [] for the harness's
% labeling.  At every node, after the constraint has run on the choices
% so far, every solution of the instance that agrees with those choices
% must lie within the domains, and a choice may fail only when no
% solution agrees with it; else it raises oracle_ge_unsound(Choices,
% Solution, Domains) (the harness reports the exception).
oracle_ge_ff_walk(gd(Id, _, _, _), Xs, []) :-
        oracle_instance(Id, _, _, _, Sols, _, _),
        oracle_ge_walk(Xs, Sols, []).

oracle_ge_walk(Xs, Sols, Cs) :-
        oracle_ge_pick(Xs, 1, none, Pick),
        (   Pick == none -> true
        ;   Pick = I-X,
            fd_set(X, Set), fdset_to_list(Set, Vals),
            oracle_member(V, Vals),
            Cs1 = [I-V|Cs],
            (   X = V ->
                oracle_ge_node(Xs, Sols, Cs1),
                oracle_ge_walk(Xs, Sols, Cs1)
            ;   oracle_ge_agrees(Sols, Cs1, Sol) ->
                throw(oracle_ge_unsound(failed, Cs1, Sol))
            ;   fail
            )
        ).

% oracle_ge_pick(+Xs, +I, +Best, -Pick): I-X for the unbound X of least
% domain size (the first of them), none when every X is bound.
oracle_ge_pick([], _, Best, Pick) :-
        (   Best = b(_, I, X) -> Pick = I-X ; Pick = none ).
oracle_ge_pick([X|Xs], I, Best0, Pick) :-
        (   var(X) ->
            fd_size(X, S),
            (   Best0 = b(S0, _, _), S0 =< S -> Best = Best0 ; Best = b(S, I, X) )
        ;   Best = Best0
        ),
        I1 is I + 1,
        oracle_ge_pick(Xs, I1, Best, Pick).

oracle_ge_node(Xs, Sols, Cs) :-
        oracle_domains(Xs, Ds),
        (   oracle_member(Sol, Sols), oracle_ge_agree(Cs, Sol), \+ oracle_values_in(Sol, Ds) ->
            oracle_show(Ds, T),
            throw(oracle_ge_unsound(pruned, Cs, Sol, T))
        ;   true
        ).

oracle_ge_agrees(Sols, Cs, Sol) :-
        oracle_member(Sol, Sols), oracle_ge_agree(Cs, Sol), !.

oracle_ge_agree([], _).
oracle_ge_agree([I-V|Cs], Sol) :- oracle_nth(I, Sol, W), W =:= V, oracle_ge_agree(Cs, Sol).

% oracle_geost_decomposition(+Vs, +Data): the same constraint by reified
% inequalities: every shape variable a shape id; unless the last overlap
% option is overlap(true), for every two objects and every two shapes
% they may take, every two sboxes of no zero length apart in some
% dimension; each chain's consecutive objects (an identifier of no object
% splits the chain) lexicographically ordered; with the bounding box,
% every sbox of no zero length of the shape taken within Lower .. Upper;
% V the sum of the volumes of the shapes taken.  Sound, exact once every
% variable is fixed: it checks the harness and the expectations of class
% gsound.
oracle_geost_decomposition(Vs, gd(_, Os0, Ss, Opts0)) :-
        oracle_ge_subst(Os0-Opts0, Vs, Os-Opts),
        oracle_ge_shapes(Ss, Shapes),
        oracle_ge_keys(Shapes, Sids),
        list_to_fdset(Sids, SidSet),
        oracle_ge_objects(Os, SidSet, Objs),
        (   oracle_ge_last_overlap(Opts, false, true) -> true ; oracle_ge_apart_pairs(Objs, Shapes) ),
        oracle_ge_chains(Opts, Objs),
        (   oracle_memberchk(bounding_box(Low, Up), Opts) -> oracle_ge_within(Objs, Shapes, Low, Up) ; true ),
        (   oracle_memberchk(volume(V), Opts) -> oracle_ge_volumes(Objs, Shapes, 0, V) ; true ).

% oracle_ge_shapes(+Sboxes, -Shapes): Sid-Boxes per shape, ascending,
% each box b(T, L) once.
oracle_ge_shapes(Ss, Shapes) :-
        oracle_ge_sbox_pairs(Ss, Ps0),
        sort(Ps0, Ps),
        oracle_ge_group(Ps, Shapes).

oracle_ge_sbox_pairs([], []).
oracle_ge_sbox_pairs([S|Ss], [Sid-b(T, L)|Ps]) :-
        arg(1, S, Sid), arg(2, S, T), arg(3, S, L),
        oracle_ge_sbox_pairs(Ss, Ps).

oracle_ge_group([], []).
oracle_ge_group([Sid-B|Ps], [Sid-[B|Bs]|Gs]) :-
        oracle_ge_same(Ps, Sid, Bs, Rest),
        oracle_ge_group(Rest, Gs).

oracle_ge_same([], _, [], []).
oracle_ge_same([S-B|Ps], Sid, Bs, Rest) :-
        (   S == Sid -> Bs = [B|Bs1], oracle_ge_same(Ps, Sid, Bs1, Rest) ; Bs = [], Rest = [S-B|Ps] ).

oracle_ge_keys([], []).
oracle_ge_keys([K-_|Ps], [K|Ks]) :- oracle_ge_keys(Ps, Ks).

oracle_ge_objects([], _, []).
oracle_ge_objects([O|Os], SidSet, [o(Oid, S, X)|Objs]) :-
        arg(1, O, Oid), arg(2, O, S), arg(3, O, X),
        S in_set SidSet,
        oracle_ge_objects(Os, SidSet, Objs).

oracle_ge_last_overlap([], B, B).
oracle_ge_last_overlap([O|Os], B0, B) :-
        (   O = overlap(B1) -> oracle_ge_last_overlap(Os, B1, B) ; oracle_ge_last_overlap(Os, B0, B) ).

% A box counts when none of its lengths is 0.
oracle_ge_counts(b(_, L)) :- \+ oracle_member(0, L).

oracle_ge_apart_pairs([], _).
oracle_ge_apart_pairs([O|Os], Shapes) :-
        oracle_ge_apart_each(Os, O, Shapes),
        oracle_ge_apart_pairs(Os, Shapes).

oracle_ge_apart_each([], _, _).
oracle_ge_apart_each([Q|Qs], O, Shapes) :-
        oracle_ge_apart_shapes(Shapes, O, Q, Shapes),
        oracle_ge_apart_each(Qs, O, Shapes).

oracle_ge_apart_shapes([], _, _, _).
oracle_ge_apart_shapes([S1-B1s|Gs], O, Q, Shapes) :-
        oracle_ge_apart_with(Shapes, S1, B1s, O, Q),
        oracle_ge_apart_shapes(Gs, O, Q, Shapes).

oracle_ge_apart_with([], _, _, _, _).
oracle_ge_apart_with([S2-B2s|Gs], S1, B1s, O, Q) :-
        O = o(_, SO, XO), Q = o(_, SQ, XQ),
        oracle_ge_box_pairs(B1s, B2s, XO, XQ, Aparts),
        oracle_ge_all(Aparts, All),
        (SO #= S1 #/\ SQ #= S2) #=> All,
        oracle_ge_apart_with(Gs, S1, B1s, O, Q).

oracle_ge_box_pairs([], _, _, _, []).
oracle_ge_box_pairs([B1|B1s], B2s, X1, X2, As) :-
        oracle_ge_box_with(B2s, B1, X1, X2, As, As1),
        oracle_ge_box_pairs(B1s, B2s, X1, X2, As1).

oracle_ge_box_with([], _, _, _, As, As).
oracle_ge_box_with([B2|B2s], B1, X1, X2, As0, As) :-
        (   oracle_ge_counts(B1), oracle_ge_counts(B2) ->
            B1 = b(T1, L1), B2 = b(T2, L2),
            oracle_ge_sides(X1, T1, L1, X2, T2, L2, Sides),
            oracle_ge_any(Sides, A),
            As0 = [A|As1]
        ;   As0 = As1
        ),
        oracle_ge_box_with(B2s, B1, X1, X2, As1, As).

% Per dimension: box 1 ends before box 2 starts, or the other way.
oracle_ge_sides([], [], [], [], [], [], []).
oracle_ge_sides([A|As], [T1|T1s], [L1|L1s], [B|Bs], [T2|T2s], [L2|L2s], [P, Q|Ss]) :-
        C1 is T2 - T1 - L1, C2 is T1 - T2 - L2,
        P #<=> (A - B #=< C1),
        Q #<=> (B - A #=< C2),
        oracle_ge_sides(As, T1s, L1s, Bs, T2s, L2s, Ss).

oracle_ge_any([], 0).
oracle_ge_any([B|Bs], A) :- oracle_ge_any(Bs, A1), A #<=> (B #\/ A1).

oracle_ge_all([], 1).
oracle_ge_all([B|Bs], A) :- oracle_ge_all(Bs, A1), A #<=> (B #/\ A1).

% The chains: consecutive objects (by identifier) non-decreasing.
oracle_ge_chains([], _).
oracle_ge_chains([O|Os], Objs) :-
        (   O = lex(Ids) -> oracle_ge_chain(Ids, none, Objs) ; true ),
        oracle_ge_chains(Os, Objs).

oracle_ge_chain([], _, _).
oracle_ge_chain([Id|Ids], Prev, Objs) :-
        (   oracle_member(o(Oid, _, X), Objs), Oid =:= Id ->
            (   Prev = some(P) -> oracle_ge_lex_le(P, X, B), B #= 1 ; true ),
            oracle_ge_chain(Ids, some(X), Objs)
        ;   oracle_ge_chain(Ids, none, Objs)
        ).

% B is 1 when vector Xs is lexicographically at most Ys.
oracle_ge_lex_le([], [], 1).
oracle_ge_lex_le([X|Xs], [Y|Ys], B) :-
        oracle_ge_lex_le(Xs, Ys, B1),
        B #<=> (X #< Y #\/ (X #= Y #/\ B1)).

oracle_ge_within([], _, _, _).
oracle_ge_within([o(_, S, X)|Objs], Shapes, Low, Up) :-
        oracle_ge_within_shapes(Shapes, S, X, Low, Up),
        oracle_ge_within(Objs, Shapes, Low, Up).

oracle_ge_within_shapes([], _, _, _, _).
oracle_ge_within_shapes([Sid-Bs|Gs], S, X, Low, Up) :-
        oracle_ge_within_boxes(Bs, X, Low, Up, Ins),
        oracle_ge_all(Ins, All),
        (S #= Sid) #=> All,
        oracle_ge_within_shapes(Gs, S, X, Low, Up).

oracle_ge_within_boxes([], _, _, _, []).
oracle_ge_within_boxes([B|Bs], X, Low, Up, Ins) :-
        (   oracle_ge_counts(B) ->
            B = b(T, L),
            oracle_ge_inside(X, T, L, Low, Up, In),
            Ins = [In|Ins1]
        ;   Ins = Ins1
        ),
        oracle_ge_within_boxes(Bs, X, Low, Up, Ins1).

oracle_ge_inside([], [], [], [], [], 1).
oracle_ge_inside([X|Xs], [T|Ts], [L|Ls], [Lo|Los], [Hi|His], In) :-
        oracle_ge_inside(Xs, Ts, Ls, Los, His, In1),
        C is T + L,
        In #<=> (X + T #>= Lo #/\ X + C #=< Hi #/\ In1).

% V is the sum of each object's volume: that of the shape it takes.
oracle_ge_volumes([], _, Sum, V) :- V #= Sum.
oracle_ge_volumes([o(_, S, _)|Objs], Shapes, Sum0, V) :-
        oracle_ge_shape_volume(Shapes, S, 0, Vol),
        oracle_ge_volumes(Objs, Shapes, Sum0 + Vol, V).

oracle_ge_shape_volume([], _, Vol0, Vol) :- Vol #= Vol0.
oracle_ge_shape_volume([Sid-Bs|Gs], S, Vol0, Vol) :-
        oracle_ge_cells(Bs, 0, C),
        B #<=> (S #= Sid),
        oracle_ge_shape_volume(Gs, S, Vol0 + C * B, Vol).

oracle_ge_cells([], C, C).
oracle_ge_cells([b(_, L)|Bs], C0, C) :-
        oracle_ge_product(L, 1, P),
        C1 is C0 + P,
        oracle_ge_cells(Bs, C1, C).

oracle_ge_product([], P, P).
oracle_ge_product([X|Xs], P0, P) :- P1 is P0 * X, oracle_ge_product(Xs, P1, P).
