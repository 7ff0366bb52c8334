% The front end of geost/2,3,4.  Part of module clpfd.
%
% geost(Objects, Sboxes, Options, Rules): k-dimensional placement.  An
% sbox (shifted box) sbox(Sid, T, L) or sbox(Sid, T, L, Attrs) has a shape
% id Sid (an integer), an offset T and lengths L (lists of k integers, the
% lengths at least 0); k is the length of the first sbox's offset, at
% least 1 and at most 256.  The sboxes with one shape id form a shape;
% two sboxes of one shape must not overlap (a consistency error).  An
% object object(Oid, Sid, Origin) or object(Oid, Sid, Origin, Attrs) has
% an integer id (all ids distinct), a shape variable Sid (its values are
% shape ids) and k origin variables with finite domains.  Placed at origin
% X, the object covers with each sbox of its shape the cells X[j] + T[j]
% .. X[j] + T[j] + L[j] - 1 in every dimension j; no two objects overlap.
% An sbox with a length 0 in some dimension covers nothing (and is left
% out of the overlap check of its shape).  Ids, offsets, lengths and
% coordinates are integers of absolute value at most 2^28 - 1.  Without
% bounding_box/2 the placement space is unbounded (an object may cover
% cells beyond 2^28 - 1).
%
% Options (a later boolean option of the same kind wins):
%   lex(Oids): the origins of the objects Oids are lexicographically
%     non-decreasing in that order; several lex/1 options make several
%     chains, and an id may stand in only one place of them all (a domain
%     error otherwise); an id of no object splits its chain;
%   bounding_box(Lower, Upper): lists of k domain variables or integers:
%     every sbox of non-zero length starts at or after Lower[j] and ends
%     (start plus length) at or before Upper[j].  Lower and Upper are not
%     forced to the tight box of the placement: Lower[j] is only bounded
%     above by the latest start every placement must reach, Upper[j] below
%     by the earliest end it must reach.  Lower and Upper hold small
%     integers, so with this option every sbox starts at or after -2^28
%     and ends (start plus length) at or before 2^28 - 1;
%   volume(V): V is the total volume of the objects' shapes (overlapping
%     sboxes of different objects counted twice with overlap(true));
%   overlap(B): with true the objects may overlap (only the other
%     restrictions apply);
%   task_intervals(B): extra pruning from boxes of the placement space
%     that the objects must fill without overflowing;
%   fixall(F, Patterns): once F is 1, every object that is not ground is
%     placed in one go, in object order, each taking the next pattern in
%     turn: the shape fixed to its least or greatest value, then the
%     origin at the first free point in the pattern's order of priorities
%     and directions;
%   parconflict(B): fail when the boxes cannot all stand side by side in
%     the room their placements span (also inside task_intervals' boxes);
%   cumulative(B), disjunctive(B) (two dimensions): the objects' sboxes,
%     projected on one dimension, as tasks of a cumulative resource whose
%     capacity is the cross-section of the targets' bounding box, or, for
%     sboxes that must overlap in the other dimension, of a unary one;
%   dynamic_programming(B): with cumulative(true), the knapsack reasoning
%     on the columns beside every border, with a memo kept between runs;
%   The hole options below reason about the free room: the cells of the
%   targets' bounding box (region 1) that no object will cover, its
%   volume less the objects' least volumes.  They only prune (never a
%   solution), and overlap(true) turns them all off;
%   visavis(B): a point of an object of fixed shape is rejected when the
%   object placed there leaves a gap, towards the border of the targets'
%   box or a ground object, that the fixed-shape targets cannot fill
%   within the free room (with longest_hole, also a gap longer than the
%   packable length of its width; with pallet_loading, a gap whose side
%   no sum of the rectangles' sides fills; with corners, a box whose
%   sides or corners no neighbour can cover);
%   polymorphism(B): when the least volumes fill the targets' box exactly
%   but some shapes are not fixed, a pass over every target rejects the
%   points at which a shape leaves a cell beside it that no object can
%   cover;
%   corners(B) (two dimensions, every shape fixed): at the first run, the
%   origins whose gap to a border of the targets' box is no sum of the
%   other objects' lengths within the free room are removed; with
%   visavis, the corner test above;
%   longest_hole(B, MaxBacks) (two dimensions, every shape fixed; B true,
%   false or all): tables of the longest strip of each width the objects
%   can fill, at the free room (true) or at every free room up to it
%   (all), computed at the first run with a branch and bound of at most
%   MaxBacks backtracks per width (a negative MaxBacks: the quick bounds
%   only); they serve visavis, visavis_floating and the cumulative
%   reasoning; tables past a few million entries are not built (the
%   option is then off);
%   visavis_init(B): at the first run, the origins that leave an
%   unfillable gap at a border, or between an object and a border, are
%   removed;
%   visavis_floating(B) (with longest_hole): at every run, the positions
%   of a target that leave a gap longer than the packable length beside
%   an object with a compulsory part are removed;
%   pallet_loading(B) (two dimensions): N identical rectangles (each
%   object's every shape one unshifted box of the same sides, up to
%   rotation) in the targets' box, the pallet, are recognised at the
%   first run (else the option is off): the area, the rows, de Bruijn's
%   divisibility and a coloring argument fail a load that cannot fit;
%   with less free area than one rectangle, the cells that may stay
%   empty are worked out (pallets below 2^20 cells), and every run drops
%   those a ground rectangle covers and checks the bounds again on the
%   part of the pallet that is still free;
%   dist(O1, O2, Rel): accepted and checked (Rel #>=(D) or #=<(D), the
%   ids naming objects, else geost fails); it restricts nothing.
% Anything else, a boolean argument other than false/true, or an option
% whose argument is malformed is a domain error on term geost_option.
% Rules: formulas over the objects' attributes (geost_rules.pl holds the
% language and its compiler); a constant forbidden interval of one origin
% is removed at once, every other forbidden set becomes a procedure the
% native sweep runs (the rules flag 0x10000, argument 15).  With rules,
% Objects, Sboxes and Rules must be acyclic terms.
%
% The native constraint (geost.cpp) wakes when a shape variable loses a
% value, an origin's bound moves, Fix becomes fixed, Lower's minimum or
% Upper's maximum moves, or V's bounds move.

% geost(+Objects, +Sboxes), geost(+Objects, +Sboxes, +Options),
% geost(+Objects, +Sboxes, +Options, +Rules)
geost(Objects, Sboxes) :-
        geost(Objects, Sboxes, [], [], geost(Objects, Sboxes)).
geost(Objects, Sboxes, Options) :-
        geost(Objects, Sboxes, Options, [], geost(Objects, Sboxes, Options)).
geost(Objects, Sboxes, Options, Rules) :-
        geost(Objects, Sboxes, Options, Rules, geost(Objects, Sboxes, Options, Rules)).

% geost(+Objects, +Sboxes, +Options, +Rules, +Goal): Goal is the user's
% goal the errors name (its arguments 1 to 4 are those of geost/4).
geost(Objects, Sboxes, Options, Rules, Goal) :-
        must_be(Options, proper_list(callable), Goal, 3),
        must_be(Rules, proper_list(callable), Goal, 4),
        must_be(Sboxes, proper_list, Goal, 2),
        must_be(Objects, proper_list, Goal, 1),
        geost_sboxes(Sboxes, Goal, K, Norm),
        sort(Norm, Sorted),
        length(Sorted, S),
        length(Objects, N),
        (   S > 0 -> true
        ;   N > 0 -> illarg(domain(list, non_empty_list), Goal, 2, Sboxes)
        ;   K = 1 % no dimension given: the options are checked as for one
        ),
        geost_shapes(Sorted, Goal, 0, M, Sids),
        list_to_fdset(Sids, SidSet),
        geost_objects(Objects, K, Goal, Raw),
        geost_unique_oids(Raw, Goal),
        geost_rules(Objects, Sboxes, Sorted, Rules, K, Goal, Procs, Restrict),
        geost_dists(Options, Raw, Options1, Dists),
        \+ geost_member(false, Procs),   % the rules hold for no placement
        (   Procs == [] -> RulesFlag = 0, Arg15 = Dists
        ;   RulesFlag = 0x10000, Arg15 = Procs
        ),
        geost_default_order(K, FixOrder0),
        geost_options(Options1, opt(0, RulesFlag, FixOrder0, _, K, [], -1, _), Goal,
                      opt(Fix, Flags, FixOrder, BBox, _, Chains, MaxBacks, V)),
        geost_unique_chains(Chains, Goal),
        geost_bbox(BBox, K, Goal, Lower, Upper),
        geost_restrict(Restrict),
        '$fd_begin',
        geost_domains(Raw, SidSet),
        '$fd_in_interval'(Fix, 0, 1, 0),
        (   Flags /\ 0x40000 =:= 0 -> true
        ;   '$fd_in_interval'(V, 0, sup, 0)
        ),
        evaluate,
        geost_object_terms(Raw, Goal, ObjectTerms),
        arg_attribute(Fix, FixA, Goal, 3),
        geost_pairs(Lower, Goal, LowerPairs),
        geost_pairs(Upper, Goal, UpperPairs),
        (   Flags /\ 0x40000 =:= 0 -> VPair = _-_
        ;   arg_attribute(V, VA, Goal, 3), VPair = V-VA
        ),
        (   N =:= 0 ->
            % Nothing to place: the total volume is 0.
            ( Flags /\ 0x40000 =:= 0 -> true ; V = 0 )
        ;   geost_post(Objects, Sboxes, Options, Rules, Goal, K, N, S, M, ObjectTerms, Sorted, Fix-FixA,
                       LowerPairs-UpperPairs, VPair, Flags, FixOrder, Chains, MaxBacks, Arg15)
        ).

geost_post(Objects, Sboxes, Options, Rules, Goal, K, N, S, M, ObjectTerms, Sorted, FixPair, BoxPairs, VPair,
           Flags, FixOrder, Chains, MaxBacks, Arg15) :-
        fd_global_internal(geost(Objects, Sboxes, Options, Rules),
                           f(K, N, S, M, N, ObjectTerms, Sorted, FixPair, BoxPairs, VPair,
                             Flags, FixOrder, Chains, MaxBacks, Arg15, 0, 0, _, 0),
                           [], _, clpfd:Goal, 0).

% ---- Rules ----

% geost_rules(+Objects, +Sboxes, +Sorted, +Rules, +K, +Goal, -Procs,
% -Restrict): the compiled rules (geost_rules.pl): Procs the procedure
% terms of argument 15 ([] without rules, [false] among them when no
% placement satisfies the rules), Restrict the intervals to remove from
% origin variables.  A compilation that fails is a consistency error.
% The compiler walks the rules, and the objects and sboxes whose
% attributes they read, as trees: a cyclic one (a rule R = (R #/\ true),
% an attribute a-T with T = T+1) would be expanded for ever, and is a
% type error on acyclic_term naming that argument.
geost_rules(Objects, Sboxes, Sorted, Rules, K, Goal, Procs, Restrict) :-
        (   Rules == [] -> Procs = [], Restrict = []
        ;   geost_acyclic(Objects, Goal, 1),
            geost_acyclic(Sboxes, Goal, 2),
            geost_acyclic(Rules, Goal, 4),
            (   geosr_compile(Objects, Sorted, Rules, K, Goal, Procs0, Restrict0) ->
                Procs = Procs0, Restrict = Restrict0
            ;   illarg(consistency(geost(Objects, Sboxes), Rules, 'bad rules'), Goal, 4)
            )
        ).

geost_acyclic(T, Goal, ArgNo) :-
        (   acyclic_term(T) -> true
        ;   illarg(type(acyclic_term), Goal, ArgNo, T)
        ).

geost_member(X, [Y|Ys]) :- ( X == Y -> true ; geost_member(X, Ys) ).

% Each X-Lo-Hi removes Lo..Hi (int(N), inf or sup ends) from X.
geost_restrict([]).
geost_restrict([X-Lo-Hi|Rs]) :-
        (   Lo == inf -> Set = Set1
        ;   Lo = int(L), L1 is L - 1, Set = [[inf|L1]|Set1]
        ),
        (   Hi == sup -> Set1 = []
        ;   Hi = int(H), H1 is H + 1, Set1 = [[H1|sup]]
        ),
        in_set_aux_rt(X, Set),
        geost_restrict(Rs).

% An integer of absolute value at most 2^28 - 1.
geost_small(X) :-
        integer(X), X >= -268435455, X =< 268435455.

% geost_int(+X, +Goal, +ArgNo): X such an integer.
geost_int(X, Goal, ArgNo) :-
        must_be(X, integer, Goal, ArgNo),
        (   geost_small(X) -> true
        ;   illarg(representation(max_fd_integer), Goal, ArgNo, X)
        ).

% ---- Sboxes ----

% geost_sboxes(+Sboxes, +Goal, -K, -Norm): sbox(Sid, T, L, Attrs) per
% sbox; K from the first one.
geost_sboxes([], _, _, []).
geost_sboxes([B|Bs], Goal, K, [sbox(Sid, T, L, Attrs)|Ns]) :-
        (   nonvar(B), ( B = sbox(Sid, T, L) -> Attrs = [] ; B = sbox(Sid, T, L, Attrs) ) -> true
        ;   var(B) -> illarg(var, Goal, 2)
        ;   illarg(domain(term, geost_sbox), Goal, 2, B)
        ),
        geost_int(Sid, Goal, 2),
        must_be(T, proper_list(integer), Goal, 2),
        (   var(K) ->
            length(T, K),
            (   K >= 1, K =< 256 -> true
            ;   illarg(domain(term, geost_sbox), Goal, 2, B)
            )
        ;   length(T, K) -> true
        ;   illarg(domain(term, geost_sbox), Goal, 2, B)
        ),
        geost_ints(T, Goal, 2),
        must_be(L, proper_list(integer(>=(0))), Goal, 2),
        (   length(L, K) -> true
        ;   illarg(domain(term, geost_sbox), Goal, 2, B)
        ),
        geost_ints(L, Goal, 2),
        must_be(Attrs, proper_list(callable), Goal, 2),
        geost_sboxes(Bs, Goal, K, Ns).

geost_ints([], _, _).
geost_ints([X|Xs], Goal, ArgNo) :- geost_int(X, Goal, ArgNo), geost_ints(Xs, Goal, ArgNo).

% geost_shapes(+Sorted, +Goal, +M0, -M, -Sids): the shapes (runs of one
% Sid in the sorted sboxes) checked for overlapping sboxes; M the size of
% the largest, Sids their ids.
geost_shapes([], _, M, M, []).
geost_shapes([sbox(Sid, T, L, A)|Bs], Goal, M0, M, [Sid|Sids]) :-
        geost_shape_run(Bs, Sid, Run, Rest),
        Shape = [sbox(Sid, T, L, A)|Run],
        geost_disjoint_shape(Shape, Goal),
        length(Shape, Size),
        M1 is max(M0, Size),
        geost_shapes(Rest, Goal, M1, M, Sids).

geost_shape_run([], _, [], []).
geost_shape_run([B|Bs], Sid, Run, Rest) :-
        (   B = sbox(Sid, _, _, _) -> Run = [B|Run1], geost_shape_run(Bs, Sid, Run1, Rest)
        ;   Run = [], Rest = [B|Bs]
        ).

geost_disjoint_shape([], _).
geost_disjoint_shape([B|Bs], Goal) :-
        geost_disjoint_with(Bs, B, Goal),
        geost_disjoint_shape(Bs, Goal).

geost_disjoint_with([], _, _).
geost_disjoint_with([B2|Bs], B1, Goal) :-
        B1 = sbox(_, T1, L1, _),
        B2 = sbox(_, T2, L2, _),
        (   ( geost_empty_box(L1) ; geost_empty_box(L2) ; geost_apart(T1, L1, T2, L2) ) -> true
        ;   illarg(consistency(B1, B2, 'overlapping sboxes'), Goal, 2)
        ),
        geost_disjoint_with(Bs, B1, Goal).

% A length 0 somewhere: the sbox covers nothing.
geost_empty_box([L|Ls]) :- ( L =:= 0 -> true ; geost_empty_box(Ls) ).

% Apart in some dimension.
geost_apart([T1|_], [L1|_], [T2|_], [L2|_]) :-
        ( T1 + L1 =< T2 ; T2 + L2 =< T1 ), !.
geost_apart([_|T1s], [_|L1s], [_|T2s], [_|L2s]) :-
        geost_apart(T1s, L1s, T2s, L2s).

% ---- Objects ----

% geost_objects(+Objects, +K, +Goal, -Raw): o(Oid, Sid, Origin) per
% object, checked.
geost_objects([], _, _, []).
geost_objects([O|Os], K, Goal, [o(Oid, Sid, Origin)|Raw]) :-
        (   nonvar(O), ( O = object(Oid, Sid, Origin) -> Attrs = [] ; O = object(Oid, Sid, Origin, Attrs) ) -> true
        ;   var(O) -> illarg(var, Goal, 1)
        ;   illarg(domain(term, geost_object), Goal, 1, O)
        ),
        geost_int(Oid, Goal, 1),
        geost_dvar(Sid, Goal),
        must_be(Attrs, proper_list(callable), Goal, 1),
        must_be(Origin, proper_list, Goal, 1),
        (   length(Origin, K) -> true
        ;   illarg(domain(term, geost_object), Goal, 1, O)
        ),
        geost_dvars(Origin, Goal),
        geost_objects(Os, K, Goal, Raw).

% A shape or origin variable: a variable or an integer of the range.
geost_dvar(X, Goal) :-
        (   var(X) -> true
        ;   geost_small(X) -> true
        ;   not_a_dvar(X, Goal, 1)
        ).

geost_dvars([], _).
geost_dvars([X|Xs], Goal) :- geost_dvar(X, Goal), geost_dvars(Xs, Goal).

% Two objects with one id are a domain error.
geost_unique_oids(Raw, Goal) :-
        geost_oid_keys(Raw, Keys),
        msort(Keys, Sorted),
        (   geost_repeated(Sorted, Oid) -> illarg(domain(integer, distinct_object_ids), Goal, 1, Oid)
        ;   true
        ).

geost_oid_keys([], []).
geost_oid_keys([o(Oid, _, _)|Rs], [Oid|Ks]) :- geost_oid_keys(Rs, Ks).

geost_repeated([X, Y|_], X) :- X == Y, !.
geost_repeated([_|Xs], X) :- geost_repeated(Xs, X).

% Inside '$fd_begin' ... evaluate: the shape variables in the shape ids.
geost_domains([], _).
geost_domains([o(_, Sid, _)|Rs], SidSet) :-
        '$fd_in_set'(Sid, SidSet, 0),
        geost_domains(Rs, SidSet).

% object(Oid, Sid-SA, [X-XA, ...], MinStore, MaxStore) per object.
geost_object_terms([], _, []).
geost_object_terms([o(Oid, Sid, Origin)|Rs], Goal, [object(Oid, Sid-SA, Pairs, MinStore, MaxStore)|Ts]) :-
        finite_arg_attribute(Sid, SA, Goal, 1),
        geost_finite_pairs(Origin, Goal, Pairs),
        create_mutable([], MinStore),
        create_mutable([], MaxStore),
        geost_object_terms(Rs, Goal, Ts).

geost_finite_pairs([], _, []).
geost_finite_pairs([X|Xs], Goal, [X-A|Ps]) :-
        finite_arg_attribute(X, A, Goal, 1),
        geost_finite_pairs(Xs, Goal, Ps).

% The variables of bounding_box/2 (any domain).
geost_pairs([], _, []).
geost_pairs([X|Xs], Goal, [X-A|Ps]) :-
        arg_attribute(X, A, Goal, 3),
        geost_pairs(Xs, Goal, Ps).

% ---- Options ----

% geost_dists(+Options, +Raw, -Rest, -Dists): the dist/3 options taken
% out, each as dist(I1, I2, Code) with I1, I2 object numbers (0-based) and
% Code D for #>= D, -1 - D for #=< D; an id of no object or another
% relation fails.
geost_dists([], _, [], []).
geost_dists([O|Os], Raw, Rest, Dists) :-
        (   O = dist(O1, O2, Rel) ->
            geost_object_number(Raw, O1, 0, I1),
            geost_object_number(Raw, O2, 0, I2),
            nonvar(Rel),
            (   Rel = #>=(D), integer(D) -> Code = D
            ;   Rel = #=<(D), integer(D) -> Code is -1 - D
            ),
            Dists = [dist(I1, I2, Code)|Dists1],
            geost_dists(Os, Raw, Rest, Dists1)
        ;   Rest = [O|Rest1],
            geost_dists(Os, Raw, Rest1, Dists)
        ).

geost_object_number([o(Oid, _, _)|Rs], Id, I0, I) :-
        (   Oid == Id -> I = I0
        ;   I1 is I0 + 1, geost_object_number(Rs, Id, I1, I)
        ).

% [-1, -2, ..., -(K + 1)]: the default fix-all pattern (the least shape,
% then the least origins, dimension 0 first).
geost_default_order(K, Order) :- K1 is K + 1, geost_default_order(1, K1, Order).
geost_default_order(I, K, Order) :-
        (   I > K -> Order = []
        ;   N is -I, Order = [N|Order1], I1 is I + 1, geost_default_order(I1, K, Order1)
        ).

% geost_options(+Options, +Opt0, +Goal, -Opt): the options, left to right,
% each turning opt(Fix, Flags, FixOrder, BBox, K, Chains, MaxBacks,
% Volume) into the next.
geost_options([], Opt, _, Opt).
geost_options([O|Os], Opt0, Goal, Opt) :-
        (   catch(geost_option(O, Opt0, Opt1), error(_, _), fail) -> true
        ;   illarg(domain(term, geost_option), Goal, 3, O)
        ),
        geost_options(Os, Opt1, Goal, Opt).

geost_option(lex(Oids), opt(X, F0, FO, BB, K, Cs, MB, V), opt(X, F, FO, BB, K, [Oids|Cs], MB, V)) :-
        must_be(Oids, proper_list(integer), lex(Oids), 1),
        geost_small_list(Oids),
        F is F0 \/ 0x1.
geost_option(disjunctive(B), Opt0, Opt) :- geost_bit(B, 0x2, Opt0, Opt).
geost_option(cumulative(B), Opt0, Opt) :- geost_bit(B, 0x10, Opt0, Opt).
geost_option(polymorphism(B), Opt0, Opt) :- geost_bit(B, 0x20, Opt0, Opt).
geost_option(parconflict(B), Opt0, Opt) :- geost_bit(B, 0x40, Opt0, Opt).
geost_option(visavis_init(B), Opt0, Opt) :- geost_bit(B, 0x80, Opt0, Opt).
geost_option(visavis(B), Opt0, Opt) :- geost_bit(B, 0x100, Opt0, Opt).
geost_option(corners(B), Opt0, Opt) :- geost_bit(B, 0x200, Opt0, Opt).
geost_option(task_intervals(B), Opt0, Opt) :- geost_bit(B, 0x400, Opt0, Opt).
geost_option(dynamic_programming(B), Opt0, Opt) :- geost_bit(B, 0x800, Opt0, Opt).
geost_option(visavis_floating(B), Opt0, Opt) :- geost_bit(B, 0x4000, Opt0, Opt).
geost_option(pallet_loading(B), Opt0, Opt) :- geost_bit(B, 0x8000, Opt0, Opt).
geost_option(overlap(B), Opt0, Opt) :- geost_bit(B, 0x20000, Opt0, Opt).
geost_option(longest_hole(B, MaxBacks), opt(X, F0, FO, BB, K, Cs, _, V), opt(X, F, FO, BB, K, Cs, MaxBacks, V)) :-
        boolall_option(B, C),
        must_be(MaxBacks, integer, longest_hole(B, MaxBacks), 2),
        geost_small(MaxBacks),
        F is (F0 /\ \0x3000) \/ (C << 12).
geost_option(volume(V), opt(X, F0, FO, BB, K, Cs, MB, _), opt(X, F, FO, BB, K, Cs, MB, V)) :-
        ( var(V) -> true ; integer(V), V >= 0 ),
        F is F0 \/ 0x40000.
geost_option(bounding_box(Lower, Upper), opt(X, F, FO, _, K, Cs, MB, V),
             opt(X, F, FO, bounding_box(Lower, Upper), K, Cs, MB, V)).
geost_option(fixall(Fix, Patterns), opt(_, F, _, BB, K, Cs, MB, V), opt(Fix, F, FO, BB, K, Cs, MB, V)) :-
        ( var(Fix) -> true ; Fix == 0 -> true ; Fix == 1 ),
        must_be(Patterns, proper_list, fixall(Fix, Patterns), 2),
        Patterns \== [],
        geost_fixall(Patterns, K, FO).

geost_small_list([]).
geost_small_list([X|Xs]) :- geost_small(X), geost_small_list(Xs).

geost_bit(B, Bit, opt(X, F0, FO, BB, K, Cs, MB, V), opt(X, F, FO, BB, K, Cs, MB, V)) :-
        bool_option(B, C),
        F is (F0 /\ \Bit) \/ (C * Bit).

% The fix-all order of the patterns: per pattern, the signed numbers of
% its k + 1 entries min(P) or max(P) (-n for min, n for max; n = 1 the shape,
% 2.. the origins) in the order of their priorities P, which must be
% 1, 2, ..., k + 1 with the shape's first.
geost_fixall([], _, []).
geost_fixall([P|Ps], K, Order) :-
        nonvar(P),
        (   P = object(_, SidOrder, OriginOrders) -> true
        ;   P = object(_, SidOrder, OriginOrders, _)
        ),
        must_be(OriginOrders, proper_list, P, 3),
        length(OriginOrders, K),
        geost_fixall_pairs([SidOrder|OriginOrders], 1, Pairs),
        Pairs = [1-_|_],
        keysort(Pairs, Sorted),
        K1 is K + 1,
        geost_priorities(Sorted, 1, K1, Numbers),
        append(Numbers, Order1, Order),
        geost_fixall(Ps, K, Order1).

geost_fixall_pairs([], _, []).
geost_fixall_pairs([Order|Orders], N, [P-C|Pairs]) :-
        nonvar(Order),
        (   Order = min(P) -> C is -N
        ;   Order = max(P) -> C = N
        ),
        integer(P),
        N1 is N + 1,
        geost_fixall_pairs(Orders, N1, Pairs).

geost_priorities([], I, Last, []) :- I =:= Last + 1.
geost_priorities([P-C|Ps], I, Last, [C|Cs]) :-
        P =:= I,
        I1 is I + 1,
        geost_priorities(Ps, I1, Last, Cs).

% An id in two places of the chains is a domain error on the lex/1 option
% where it comes again.
geost_unique_chains(Chains, Goal) :-
        geost_reverse(Chains, [], InOrder),
        geost_chain_ids(InOrder, [], Goal).

geost_reverse([], R, R).
geost_reverse([X|Xs], R0, R) :- geost_reverse(Xs, [X|R0], R).

geost_chain_ids([], _, _).
geost_chain_ids([C|Cs], Seen0, Goal) :-
        geost_chain_seen(C, Seen0, Seen, C, Goal),
        geost_chain_ids(Cs, Seen, Goal).

geost_chain_seen([], Seen, Seen, _, _).
geost_chain_seen([Id|Ids], Seen0, Seen, Chain, Goal) :-
        (   geost_seen(Seen0, Id) -> illarg(domain(term, geost_option), Goal, 3, lex(Chain))
        ;   geost_chain_seen(Ids, [Id|Seen0], Seen, Chain, Goal)
        ).

geost_seen([X|Xs], Id) :- ( X =:= Id -> true ; geost_seen(Xs, Id) ).

% The bounding box's variables: none ([] and []) when the option was not
% given (the placement space is then unbounded), else lists of k domain
% variables or integers.
geost_bbox(BBox, K, Goal, Lower, Upper) :-
        (   var(BBox) -> Lower = [], Upper = []
        ;   BBox = bounding_box(Lower, Upper),
            (   catch(( must_be(Lower, proper_list, BBox, 1), must_be(Upper, proper_list, BBox, 2) ), error(_, _), fail),
                length(Lower, K), length(Upper, K),
                geost_bbox_vars(Lower), geost_bbox_vars(Upper) -> true
            ;   illarg(domain(term, geost_option), Goal, 3, BBox)
            )
        ).

geost_bbox_vars([]).
geost_bbox_vars([X|Xs]) :- ( var(X) -> true ; geost_small(X) ), geost_bbox_vars(Xs).
