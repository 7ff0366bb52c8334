% Benchmark (not a test): geost/2,3 on packing problems.  Each problem
% prints its size, the CPU time, the solver's backtracks and the memory
% in use at the end:
%
%   squaresN  (N = 10 .. 18) the squares of sides 1..N into the smallest
%            enclosing square, the model and search of disjoint2's
%            benchmark (tests/bench/fd_disjoint2.pl) with geost in its
%            place, so the two compare: the side S tried upwards from the
%            lower bound max(ceil(sqrt(1^2 + ... + N^2)), 2N - 1), square
%            K an object with one shape (an sbox of K x K) at X in 0..S-K,
%            Y in 0..S-K, the largest square's corner in the lower left
%            triangle, the x origins labeled before the y origins, the
%            largest square first, each at its least free place.  The
%            line gives the lower bound, the side found, whether it is the
%            known optimum, the CPU time at which it was found, proved or
%            not_found_within(Ms), and whether the packing is one (checked
%            here, apart from the constraint);
%   squaresintervalsN  the same with task_intervals(true);
%   perfect  the 21 squares of the smallest simple perfect squared square
%            into 112 x 112, the same model and search;
%   perfectintervals  the same with task_intervals(true);
%   boxesN   (N = 20, 40, 60) a cube of 10 x 10 x 10 cut into N boxes
%            (guillotine cuts drawn by the seeded generator: the box of
%            most cells cut across its longest side) packed into a
%            container of 10 x 10 x 12 (a fifth more room than the boxes
%            take): each box an object with one shape, origins within the
%            container less the box; the boxes of most cells first, each
%            labeled z, y, x upwards (the lowest free place);
%   boxesrotN  the same, each box free to turn: one shape per distinct
%            orientation (up to six), the origins kept inside by
%            bounding_box([0, 0, 0], [10, 10, 12]); each box's shape
%            labeled before its origin;
%   pentominoes  the twelve pentominoes into 6 x 10: each piece an object
%            whose shapes are its distinct orientations (rotations and
%            reflections: 63 in all, each its cells in runs along x), kept
%            inside by bounding_box([0, 0], [10, 6]), volume(60), the X
%            piece's corner in the lower left quarter (a tiling turned by
%            one of the rectangle's symmetries has it there); the search
%            fills the first empty cell (columns left to right, each
%            bottom to top) with the first cell of a piece not yet placed
%            in one of its orientations: it binds the piece's shape
%            variable and origin and lets geost prune the others; a board of cells
%            kept apart from the constraint marks the cells each placed
%            piece covers (and reports a fault should two pieces share
%            one).  The first tiling, checked here;
%   pentominoesN (N = 3, 4, 5) the same for the 3 x 20, 4 x 15 and 5 x 12
%            rectangles (2, 368 and 1010 tilings against 2339 for 6 x 10:
%            the first is further away);
%   Name_Set  any problem above (squaresN, perfect, boxesN, boxesrotN,
%            pentominoes, pentominoesN) with the option set Set added to
%            geost's options, the same instance and search, so that the
%            time and backtracks of each set compare with the plain run:
%            parconflict (parconflict(true)), cumulative (cumulative(true)),
%            disjunctive (disjunctive(true); it acts in two dimensions
%            only), dp (cumulative(true), dynamic_programming(true)),
%            intervals (task_intervals(true), parconflict(true): the
%            parallel-conflict test inside the task intervals) and all
%            (parconflict, cumulative, disjunctive and dynamic_programming
%            true).  The line names the problem with its set, e.g.
%            squares_dp 12 for squares12_dp.  main's list holds a table of
%            them: every set on squares10 .. 13, perfect, boxes20, boxes40,
%            boxesrot20, pentominoes3 and pentominoes5;
%   palletN  (N = 10, 20, 30, 40) pallet loading: N identical boxes
%            free to turn into a pallet where N is the most that fit
%            (10 of 3 x 4 into 6 x 22, 20 of 3 x 4 into 14 x 18, 30 of
%            2 x 7 into 19 x 23, 40 of 2 x 7 into 23 x 25: one more box
%            would fit by area alone, but a side of the box divides no side
%            of the pallet (the first two) or the row bounds leave too little
%            (the others)); each box an object with the shapes 1 (A x B)
%            and 2 (B x A) at X in 0..W-A, Y in 0..H-A, kept inside by
%            bounding_box([0, 0], [W, H]); the search fills the first empty
%            cell (columns left to right, each bottom to top) with the
%            corner of a box not yet placed (the boxes being alike, only
%            the first is tried) in either orientation, or leaves it empty
%            while the free area allows; the first packing, checked here;
%   palletplusN  the same with one box more (N + 1): no packing exists,
%            and the search must prove it (or stop at the limit);
%   Name_Hole  (squares10 .. 13, perfect, pentominoes3, pentominoes5,
%            palletN, palletplusN) the hole and pallet options on and
%            off: Hole is visavis (visavis(true)), corners (corners(true)),
%            lh (longest_hole(true, 100)), lhall (longest_hole(all, 100)),
%            floating (longest_hole(true, 100), visavis_floating(true)),
%            vinit (visavis_init(true)), poly (polymorphism(true)), pallet
%            (pallet_loading(true)) or holes (all of them, longest_hole(true,
%            100)); the line names the problem with its set as above
%            (pallet_holes 20 for pallet20_holes);
%   Name_fixall  (boxesN, boxesrotN) the boxes placed in one go by
%            fixall(1, Pattern): each box its least shape, the lowest
%            free place (z, then y, then x, upwards); the line tells
%            whether the greedy placement fits the container (checked
%            here) or fails.
% Each problem stops after 600 s, or after the seconds in the environment
% variable BENCH_LIMIT.
%
% Run one problem with BENCH=Name (all when unset):
%   BENCH=squares12 BENCH_LIMIT=60 qemu-i386 build/prolog_main tests/bench/fd_geost.pl
% tools/bench_fd.py runs each in a process of its own and adds the
% process's peak memory (make bench-geost).

:- use_module(library(clpfd)).
:- use_module(library(system)).
:- use_module(library(lists)).
:- use_module(library(timeout)).
:- include('shared/fd_bench.pl').
:- include('shared/fd_packing.pl').

main :-
        problems(All),
        bench_main(All).

% problems(-Names): every problem, in the order they run when BENCH is unset.
problems([squares10, squaresintervals10, squares11, squaresintervals11, squares12, squaresintervals12,
          squares13, squaresintervals13, squares14, squaresintervals14, squares15,
          squaresintervals15, squares16, squaresintervals16, squares17, squaresintervals17,
          squares18, squaresintervals18, perfect, perfectintervals,
          boxes20, boxes40, boxes60, boxesrot20, boxesrot40, boxesrot60,
          pentominoes3, pentominoes4, pentominoes5, pentominoes,
          pallet10, pallet20, pallet30, pallet40, palletplus10, palletplus20, palletplus30, palletplus40|Sets]) :-
        findall(Name, ( one_of(Base, [squares10, squares11, squares12, squares13, perfect, boxes20, boxes40,
                                      boxesrot20, pentominoes3, pentominoes5]),
                        option_set(Set, _), \+ hole_set(Set),
                        atom_concat(Base, '_', B1), atom_concat(B1, Set, Name) ), Sets0),
        findall(Name, ( one_of(Base, [squares10, squares11, squares12, squares13, perfect, pentominoes3,
                                      pentominoes5, pallet10, pallet20, pallet30, pallet40, palletplus10,
                                      palletplus20, palletplus30, palletplus40]),
                        hole_set(Set),
                        atom_concat(Base, '_', B1), atom_concat(B1, Set, Name) ), Holes),
        findall(Name, ( one_of(Base, [boxes20, boxes40, boxes60, boxesrot20, boxesrot40, boxesrot60]),
                        atom_concat(Base, '_fixall', Name) ), Fix),
        append(Sets0, Holes, Sets1),
        append(Sets1, Fix, Sets).

% option_set(Set, Options): the option sets a problem is run with, each
% added after the problem's own options.
option_set(parconflict, [parconflict(true)]).
option_set(cumulative, [cumulative(true)]).
option_set(disjunctive, [disjunctive(true)]).
option_set(dp, [cumulative(true), dynamic_programming(true)]).
option_set(intervals, [task_intervals(true), parconflict(true)]).
option_set(all, [parconflict(true), cumulative(true), disjunctive(true), dynamic_programming(true)]).
option_set(visavis, [visavis(true)]).
option_set(corners, [corners(true)]).
option_set(lh, [longest_hole(true, 100)]).
option_set(lhall, [longest_hole(all, 100)]).
option_set(floating, [longest_hole(true, 100), visavis_floating(true)]).
option_set(vinit, [visavis_init(true)]).
option_set(poly, [polymorphism(true)]).
option_set(pallet, [pallet_loading(true)]).
option_set(holes, [visavis(true), corners(true), longest_hole(true, 100), visavis_floating(true),
                   visavis_init(true), polymorphism(true), pallet_loading(true)]).

% hole_set(Set): the sets of the hole and pallet options (run on the
% two-dimensional problems only).
hole_set(visavis).
hole_set(corners).
hole_set(lh).
hole_set(lhall).
hole_set(floating).
hole_set(vinit).
hole_set(poly).
hole_set(pallet).
hole_set(holes).

run(perfect) :- !, perfect(perfect, []).
run(perfectintervals) :- !, perfect(perfectintervals, [task_intervals(true)]).
run(pentominoes) :- !, pentominoes(pentominoes, 10, 6, []).
run(pentominoes3) :- !, pentominoes(pentominoes3, 20, 3, []).
run(pentominoes4) :- !, pentominoes(pentominoes4, 15, 4, []).
run(pentominoes5) :- !, pentominoes(pentominoes5, 12, 5, []).
run(Name) :-
        atom_concat(Base, '_fixall', Name), !,
        (   sized(Base, boxesrot, N) -> boxes_fixall(boxesrot_fixall, rotate, N)
        ;   sized(Base, boxes, N) -> boxes_fixall(boxes_fixall, fixed, N)
        ;   format("~w: no such problem~n", [Name])
        ).
run(Name) :-
        option_set(Set, Opts),
        atom_concat('_', Set, Suffix),
        atom_concat(Base, Suffix, Name), !,
        with_set(Base, Set, Opts).
run(Name) :-
        (   sized(Name, squaresintervals, N), square_optimum(N, _) ->
            squares_n(squaresintervals, [task_intervals(true)], N)
        ;   sized(Name, squares, N), square_optimum(N, _) -> squares_n(squares, [], N)
        ;   sized(Name, boxesrot, N) -> boxes_n(boxesrot, rotate, N, [])
        ;   sized(Name, boxes, N) -> boxes_n(boxes, fixed, N, [])
        ;   sized(Name, palletplus, N), pallet_instance(N, _, _, _, _) -> pallet_n(palletplus, N, 1, [])
        ;   sized(Name, pallet, N), pallet_instance(N, _, _, _, _) -> pallet_n(pallet, N, 0, [])
        ;   format("~w: no such problem~n", [Name])
        ).

% with_set(+Base, +Set, +Opts): problem Base with the options Opts added,
% printed as its kind joined to Set (squares_dp for squares12_dp).
with_set(Base, Set, Opts) :-
        (   Base == perfect -> Kind = perfect
        ;   Base == pentominoes -> Kind = pentominoes, W = 10, H = 6
        ;   sized(Base, pentominoes, N), pentomino_board(N, W, H) -> Kind = pentominoes
        ;   sized(Base, squares, N), square_optimum(N, _) -> Kind = squares
        ;   sized(Base, boxesrot, N) -> Kind = boxesrot
        ;   sized(Base, boxes, N) -> Kind = boxes
        ;   sized(Base, palletplus, N), pallet_instance(N, _, _, _, _) -> Kind = palletplus
        ;   sized(Base, pallet, N), pallet_instance(N, _, _, _, _) -> Kind = pallet
        ;   Kind = none
        ),
        atom_concat(Kind, '_', K1), atom_concat(K1, Set, Problem),
        (   Kind == perfect -> perfect(Problem, Opts)
        ;   Kind == pentominoes -> pentominoes(Problem, W, H, Opts)
        ;   Kind == squares -> squares_n(Problem, Opts, N)
        ;   Kind == boxesrot -> boxes_n(Problem, rotate, N, Opts)
        ;   Kind == boxes -> boxes_n(Problem, fixed, N, Opts)
        ;   Kind == pallet -> pallet_n(Problem, N, 0, Opts)
        ;   Kind == palletplus -> pallet_n(Problem, N, 1, Opts)
        ;   format("~w_~w: no such problem~n", [Base, Set])
        ).

pentomino_board(3, 20, 3).
pentomino_board(4, 15, 4).
pentomino_board(5, 12, 5).

% ---- The squares 1..N (disjoint2's benchmark with geost) ----

% The drivers (squares_n/3, perfect/2) and the check are in
% shared/fd_packing.pl, which fd_disjoint2.pl shares: only the model differs.

% pack(+Sizes, +S, +Opts, -Xs, -Ys): squares of Sizes (the largest
% first) at Xs, Ys within S x S, placed by the search above.
pack(Sizes, S, Opts, Xs, Ys) :-
        squares(Sizes, S, 1, Xs, Ys, Objects, Sboxes),
        Sizes = [Big|_], Xs = [XB|_], Ys = [YB|_],
        Half is (S - Big) // 2,
        XB #=< Half,
        YB #=< XB,
        geost(Objects, Sboxes, Opts),
        labeling([leftmost, up], Xs),
        labeling([leftmost, up], Ys).

% Square number I is object I with shape I: one sbox of K x K.
squares([], _, _, [], [], [], []).
squares([K|Ks], S, I, [X|Xs], [Y|Ys], [object(I, I, [X, Y])|Os], [sbox(I, [0, 0], [K, K])|Bs]) :-
        M is S - K,
        X in 0..M, Y in 0..M,
        I1 is I + 1,
        squares(Ks, S, I1, Xs, Ys, Os, Bs).

% ---- Boxes cut from a cube and packed back ----

boxes_n(Problem, How, N, Extra) :-
        measure(Problem, N, boxes(How, N, Extra, Note), Note).

boxes(How, N, Extra, Note) :-
        cut_boxes(N, [10, 10, 10], Sizes),
        Dims = [10, 10, 12],
        box_objects(How, Sizes, Dims, 1, Objects, Sboxes, Pieces, Vars),
        (   How == rotate -> Opts0 = [bounding_box([0, 0, 0], Dims)] ; Opts0 = [] ),
        append(Opts0, Extra, Opts),
        limited(( geost(Objects, Sboxes, Opts), labeling([leftmost, up], Vars) ), Note0),
        (   Note0 = found_at(_) ->
            placements(Pieces, Bs),
            (   inside(Bs, Dims), apart(Bs) -> Check = checked ; Check = overlap ),
            Note = [container(Dims), Note0, Check]
        ;   Note = [container(Dims), Note0]
        ).

% boxes_fixall(+Problem, +How, +N): the boxes of boxes/4 placed by
% fix-all in one propagation: each its least shape, origins lowest z
% first, then y, then x; no search.
boxes_fixall(Problem, How, N) :-
        measure(Problem, N, boxes_fixed_all(How, N, Note), Note).

boxes_fixed_all(How, N, Note) :-
        cut_boxes(N, [10, 10, 10], Sizes),
        Dims = [10, 10, 12],
        box_objects(How, Sizes, Dims, 1, Objects, Sboxes, Pieces, _),
        (   How == rotate -> Opts = [bounding_box([0, 0, 0], Dims)] ; Opts = [] ),
        Pattern = object(_, min(1), [min(4), min(3), min(2)]),
        (   geost(Objects, Sboxes, [fixall(1, [Pattern])|Opts]) ->
            (   ground(Pieces) ->
                placements(Pieces, Bs),
                (   inside(Bs, Dims), apart(Bs) -> Check = checked ; Check = overlap ),
                Note = [container(Dims), placed, Check]
            ;   Note = [container(Dims), not_all_fixed]
            )
        ;   Note = [container(Dims), no_greedy_placement]
        ).

% cut_boxes(+N, +Container, -Sizes): N boxes (their three sides) that
% fill Container, the box of most cells cut across its longest side at a
% place the generator draws, until there are N; the most cells first.
cut_boxes(N, Container, Sizes) :-
        cuts(N, [Container], 20260601, Boxes),
        by_volume(Boxes, Sizes).

cuts(N, Boxes, _, Boxes) :- length(Boxes, N), !.
cuts(N, Boxes, S0, Out) :-
        by_volume(Boxes, [Big|Rest]),
        longest_side(Big, J, L),
        next(S0, S1),
        C is 1 + (S1 >> 8) mod (L - 1),
        C2 is L - C,
        set_nth(J, Big, C, B1),
        set_nth(J, Big, C2, B2),
        cuts(N, [B1, B2|Rest], S1, Out).

longest_side([A, B, C], J, L) :-
        (   A >= B, A >= C -> J = 1, L = A ; B >= C -> J = 2, L = B ; J = 3, L = C ).

set_nth(1, [_|Xs], V, [V|Xs]).
set_nth(J, [X|Xs], V, [X|Ys]) :- J > 1, J1 is J - 1, set_nth(J1, Xs, V, Ys).

% by_volume(+Boxes, -Sorted): the most cells first (ties: the larger
% sides first, standard order).
by_volume(Boxes, Sorted) :-
        keyed(Boxes, Keyed),
        keysort(Keyed, Ks),
        values(Ks, Sorted0),
        reversed(Sorted0, [], Sorted).

keyed([], []).
keyed([[A, B, C]|Bs], [V-[A, B, C]|Ks]) :- V is A * B * C, keyed(Bs, Ks).

values([], []).
values([_-V|Ks], [V|Vs]) :- values(Ks, Vs).

% box_objects(+How, +Sizes, +Dims, +I, -Objects, -Sboxes, -Pieces, -Vars):
% box I is object I; fixed: one shape I, origins within the container
% less the box; rotate: one shape per distinct orientation (ids 10I + 1,
% ...), origins within the container.  Pieces: per box p(S, Origin, Ors),
% Ors the Sid-Cells of each shape it may take (its cells relative to the
% origin); Vars: per box its shape (rotate), z, y and x.
box_objects(_, [], _, _, [], [], [], []).
box_objects(How, [Sz|Szs], Dims, I, [object(I, S, [X, Y, Z])|Os], Sboxes, [p(S, [X, Y, Z], Ors)|Ps], Vars) :-
        Dims = [W, H, D],
        (   How == fixed ->
            S = I, Ors = [I-Cells],
            box_cells(Sz, Cells),
            Sz = [A, B, C],
            MX is W - A, MY is H - B, MZ is D - C,
            X in 0..MX, Y in 0..MY, Z in 0..MZ,
            Sboxes = [sbox(I, [0, 0, 0], Sz)|Sboxes1],
            Vars = [Z, Y, X|Vars1]
        ;   orientations(Sz, Turns),
            oriented_boxes(Turns, I, 1, Ors, Sboxes, Sboxes1, Sids),
            list_to_fdset(Sids, SidSet), S in_set SidSet,
            MX is W - 1, MY is H - 1, MZ is D - 1,
            X in 0..MX, Y in 0..MY, Z in 0..MZ,
            Vars = [S, Z, Y, X|Vars1]
        ),
        I1 is I + 1,
        box_objects(How, Szs, Dims, I1, Os, Sboxes1, Ps, Vars1).

orientations([A, B, C], Turns) :-
        sort([[A, B, C], [A, C, B], [B, A, C], [B, C, A], [C, A, B], [C, B, A]], Turns).

oriented_boxes([], _, _, [], Bs, Bs, []).
oriented_boxes([T|Ts], I, J, [Sid-Cells|Ors], [sbox(Sid, [0, 0, 0], T)|Bs0], Bs, [Sid|Sids]) :-
        Sid is 10 * I + J,
        box_cells(T, Cells),
        J1 is J + 1,
        oriented_boxes(Ts, I, J1, Ors, Bs0, Bs, Sids).

% box_cells(+Sides, -Cells): the cells [X, Y, Z] of a box at the origin.
box_cells([A, B, C], Cells) :-
        A1 is A - 1, B1 is B - 1, C1 is C - 1,
        findall([X, Y, Z], ( upto(0, C1, Z), upto(0, B1, Y), upto(0, A1, X) ), Cells).

upto(L, H, L) :- L =< H.
upto(L, H, X) :- L < H, L1 is L + 1, upto(L1, H, X).

% ---- Pallet loading ----

% pallet_instance(N, A, B, W, H): N boxes of A x B (A < B) fit into a
% pallet of W x H, and N + 1 do not (although their area would).
pallet_instance(10, 3, 4, 6, 22).
pallet_instance(20, 3, 4, 14, 18).
pallet_instance(30, 2, 7, 19, 23).
pallet_instance(40, 2, 7, 23, 25).

% pallet_n(+Problem, +N, +More, +Extra): the boxes of instance N, More
% boxes more, with the options Extra.
pallet_n(Problem, N, More, Extra) :-
        pallet_instance(N, A, B, W, H),
        M is N + More,
        measure(Problem, M, pallet(M, A, B, W, H, Extra, Note), Note).

pallet(N, A, B, W, H, Extra, Note) :-
        Dims = [W, H],
        pallet_objects(N, A, B, Dims, 1, Objects, Pieces),
        Sboxes = [sbox(1, [0, 0], [A, B]), sbox(2, [0, 0], [B, A])],
        board(Dims, Board),
        Free is W * H - N * A * B,
        limited(( geost(Objects, Sboxes, [bounding_box([0, 0], Dims)|Extra]),
                  fill_holes(1, Dims, Board, Free, Pieces) ), Note0),
        (   Note0 = found_at(_) ->
            placements(Pieces, Bs),
            (   inside(Bs, Dims), apart(Bs) -> Check = checked ; Check = overlap ),
            Note = [pallet(W, H), box(A, B), Note0, Check]
        ;   Note = [pallet(W, H), box(A, B), Note0]
        ).

% pallet_objects(+N, +A, +B, +Dims, +I, -Objects, -Pieces): box I is
% object I with the shapes 1 and 2; Pieces as piece_objects/7 gives them.
pallet_objects(N, _, _, _, I, [], []) :- I > N, !.
pallet_objects(N, A, B, [W, H], I, [object(I, S, [X, Y])|Os], [p(S, [X, Y], [1-C1, 2-C2])|Ps]) :-
        S in 1..2,
        MX is W - A, MY is H - A,
        X in 0..MX, Y in 0..MY,
        rect_cells(A, B, C1),
        rect_cells(B, A, C2),
        I1 is I + 1,
        pallet_objects(N, A, B, [W, H], I1, Os, Ps).

% rect_cells(+A, +B, -Cells): the cells [X, Y] of an A x B rectangle at
% the origin, by x, then y.
rect_cells(A, B, Cells) :-
        A1 is A - 1, B1 is B - 1,
        findall([X, Y], ( upto(0, A1, X), upto(0, B1, Y) ), Cells).

% fill_holes(+K0, +Dims, +Board, +Free, +Pieces): fill/4 where a cell may
% also stay empty (marked hole) while Free cells may: the first empty
% cell gets the corner of a piece, else stays empty.  A piece placed over
% a cell left empty fails here (geost does not know of the board's holes);
% over a cell of another piece it is a fault, raised.
fill_holes(_, _, _, _, []) :- !.
fill_holes(K0, Dims, board(Dims, Cells), Free, Pieces) :-
        Dims = [W, H],
        first_empty(K0, Cells, K),
        K =< W * H,
        index_cell(Dims, K, Cell),
        K1 is K + 1,
        (   pick(Pieces, [], p(S, Origin, Ors), Rest),
            one_of(Sid-[First|Offsets], Ors),
            S = Sid,
            minus(Cell, First, Origin),
            no_hole_under([First|Offsets], Origin, Dims, Cells),
            mark([First|Offsets], Origin, Dims, Cells, Sid),
            fill_holes(K1, Dims, board(Dims, Cells), Free, Rest)
        ;   Free > 0,
            cell(K, Cells, hole),
            Free1 is Free - 1,
            fill_holes(K1, Dims, board(Dims, Cells), Free1, Pieces)
        ).

no_hole_under([], _, _, _).
no_hole_under([Off|Offs], Origin, Dims, Cells) :-
        plus_all(Origin, Off, Cell),
        (   cell_index(Dims, Cell, K), cell(K, Cells, C), C == hole -> fail ; true ),
        no_hole_under(Offs, Origin, Dims, Cells).

% ---- The search: the first empty cell filled ----

% board(+Dims, -Board): a term with a free argument per cell of a W x H
% rectangle; cell [X, Y] is argument X * H + Y + 1 (columns left to
% right, each bottom to top), the arguments kept 100 to a block (a
% term's arity is bounded).
board(Dims, board(Dims, Cells)) :-
        Dims = [W, H],
        M is (W * H + 99) // 100,
        functor(Cells, cells, M),
        blocks(M, Cells).

blocks(0, _) :- !.
blocks(I, Cells) :-
        arg(I, Cells, B),
        functor(B, block, 100),
        I1 is I - 1,
        blocks(I1, Cells).

% cell(+K, +Cells, -C): the argument of cell K (from 1); fails past the
% last block.
cell(K, Cells, C) :-
        K1 is K - 1, I is K1 // 100 + 1, J is K1 mod 100 + 1,
        arg(I, Cells, B),
        arg(J, B, C).

cell_index([W, H], [X, Y], K) :- X >= 0, X < W, Y >= 0, Y < H, K is X * H + Y + 1.

index_cell([_, H], K, [X, Y]) :- K1 is K - 1, X is K1 // H, Y is K1 mod H.

% fill(+K0, +Dims, +Board, +Pieces): places every piece p(S, Origin,
% Ors): the first cell of the board from K0 on that no piece covers gets
% the first cell of a piece in one of its orientations (the shape
% variable bound, then the origin: geost prunes or fails), the piece's
% cells marked on the board.
fill(_, _, _, []) :- !.
fill(K0, Dims, board(Dims, Cells), Pieces) :-
        first_empty(K0, Cells, K),
        index_cell(Dims, K, Cell),
        pick(Pieces, [], p(S, Origin, Ors), Rest),
        one_of(Sid-[First|Offsets], Ors),
        S = Sid,
        minus(Cell, First, Origin),
        mark([First|Offsets], Origin, Dims, Cells, Sid),
        K1 is K + 1,
        fill(K1, Dims, board(Dims, Cells), Rest).

first_empty(K0, Cells, K) :-
        cell(K0, Cells, C),
        (   var(C) -> K = K0 ; K1 is K0 + 1, first_empty(K1, Cells, K) ).

% pick(+Pieces, +Tried, -Piece, -Rest): a piece and the others; a piece
% whose orientations are those of one tried before it here is skipped:
% it would fail the same way.
pick([P|Ps], Tried, Q, Rest) :-
        P = p(_, _, Ors),
        sides_of(Ors, Key),
        (   one_of(Key, Tried) -> Rest = [P|Rs], pick(Ps, Tried, Q, Rs)
        ;   (   Q = P, Rest = Ps
            ;   Rest = [P|Rs], pick(Ps, [Key|Tried], Q, Rs)
            )
        ).

sides_of([], []).
sides_of([_-Cells|Ors], [Cells|Ks]) :- sides_of(Ors, Ks).

minus([], [], []).
minus([A|As], [B|Bs], [C|Cs]) :- C is A - B, minus(As, Bs, Cs).

% mark(+Offsets, +Origin, +Dims, +Cells, +Sid): the cells of the piece
% placed at Origin marked; a cell outside the board or marked already
% means that geost let two pieces meet or a piece out: a fault, raised.
mark([], _, _, _, _).
mark([Off|Offs], Origin, Dims, Cells, Sid) :-
        plus_all(Origin, Off, Cell),
        (   cell_index(Dims, Cell, K), cell(K, Cells, C), var(C) -> C = Sid
        ;   throw(geost_fault(placed(Sid, Origin), Cell))
        ),
        mark(Offs, Origin, Dims, Cells, Sid).

plus_all([], [], []).
plus_all([A|As], [B|Bs], [C|Cs]) :- C is A + B, plus_all(As, Bs, Cs).

% placements(+Pieces, -Boxes): every cell of every placed piece as a unit
% box, for the check.
placements([], []).
placements([p(S, Origin, Ors)|Ps], Bs) :-
        shape_of(Ors, S, Cs),
        cell_boxes(Cs, Origin, Bs, Bs1),
        placements(Ps, Bs1).

shape_of([K-V|Ps], K0, V0) :- ( K == K0 -> V0 = V ; shape_of(Ps, K0, V0) ).

cell_boxes([], _, Bs, Bs).
cell_boxes([C|Cs], Origin, [box(P, Ones)|Bs0], Bs) :-
        plus_all(Origin, C, P),
        ones(C, Ones),
        cell_boxes(Cs, Origin, Bs0, Bs).

ones([], []).
ones([_|Xs], [1|Os]) :- ones(Xs, Os).

% ---- Pentominoes ----

% piece(Name, Cells): a pentomino, cells as [X, Y].
piece(f, [[1, 0], [2, 0], [0, 1], [1, 1], [1, 2]]).
piece(i, [[0, 0], [0, 1], [0, 2], [0, 3], [0, 4]]).
piece(l, [[0, 0], [0, 1], [0, 2], [0, 3], [1, 3]]).
piece(n, [[1, 0], [1, 1], [1, 2], [0, 2], [0, 3]]).
piece(p, [[0, 0], [1, 0], [0, 1], [1, 1], [0, 2]]).
piece(t, [[0, 0], [1, 0], [2, 0], [1, 1], [1, 2]]).
piece(u, [[0, 0], [2, 0], [0, 1], [1, 1], [2, 1]]).
piece(v, [[0, 0], [0, 1], [0, 2], [1, 2], [2, 2]]).
piece(w, [[0, 0], [0, 1], [1, 1], [1, 2], [2, 2]]).
piece(x, [[1, 0], [0, 1], [1, 1], [2, 1], [1, 2]]).
piece(y, [[1, 0], [0, 1], [1, 1], [1, 2], [1, 3]]).
piece(z, [[0, 0], [1, 0], [1, 1], [1, 2], [2, 2]]).

pentominoes(Problem, W, H, Extra) :-
        measure(Problem, W*H, pentomino_tiling(W, H, Extra, Note), Note).

pentomino_tiling(W, H, Extra, Note) :-
        findall(N-Cs, piece(N, Cs), Named),
        piece_objects(Named, 1, W, H, Objects, Sboxes, Pieces),
        % The X piece (the tenth) in the lower left quarter.
        nth1(10, Objects, object(_, _, [XX, XY])),
        QX is (W - 3) // 2, QY is (H - 3) // 2,
        XX #=< QX, XY #=< QY,
        Area is W * H,
        Dims = [W, H],
        board(Dims, Board),
        limited(( geost(Objects, Sboxes, [bounding_box([0, 0], Dims), volume(Area)|Extra]),
                  fill(1, Dims, Board, Pieces) ), Note0),
        (   Note0 = found_at(_) ->
            placements(Pieces, Bs),
            (   inside(Bs, Dims), apart(Bs) -> Check = checked ; Check = overlap ),
            Note = [Note0, Check]
        ;   Note = [Note0]
        ).

% piece_objects(+Named, +I, +W, +H, -Objects, -Sboxes, -Pieces): piece I
% is object I with the shapes 100I + 1, ... (its distinct orientations,
% each its cells in runs along x); Pieces: per piece p(S, Origin, Ors),
% Ors the Sid-Cells of each orientation, its cells in the board's order
% (by x, then y).
piece_objects([], _, _, _, [], [], []).
piece_objects([_-Cs|Ps], I, W, H, [object(I, S, [X, Y])|Os], Sboxes, [p(S, [X, Y], Ors)|Pieces]) :-
        findall(N, ( one_of(K, [0, 1, 2, 3, 4, 5, 6, 7]), oriented(K, Cs, N) ), Ns0),
        sort(Ns0, Ns),
        piece_shapes(Ns, I, 1, Ors, Sboxes, Sboxes1, Sids),
        list_to_fdset(Sids, SidSet), S in_set SidSet,
        MX is W - 1, MY is H - 1,
        X in 0..MX, Y in 0..MY,
        I1 is I + 1,
        piece_objects(Ps, I1, W, H, Os, Sboxes1, Pieces).

% oriented(+K, +Cells, -Normal): the cells turned by a quarter K mod 4
% times, mirrored when K >= 4, moved to the least x and y 0, as [Y, X]
% sorted.
oriented(K, Cs, N) :-
        turned(Cs, K, Ts),
        least(Ts, MX, MY),
        moved(Ts, MX, MY, Ms),
        sort(Ms, N).

turned([], _, []).
turned([[X, Y]|Cs], K, [[X2, Y2]|Ts]) :-
        (   K >= 4 -> X0 is -X ; X0 = X ),
        R is K mod 4,
        quarter(R, X0, Y, X2, Y2),
        turned(Cs, K, Ts).

quarter(0, X, Y, X, Y).
quarter(1, X, Y, X1, X) :- X1 is -Y.
quarter(2, X, Y, X1, Y1) :- X1 is -X, Y1 is -Y.
quarter(3, X, Y, Y, Y1) :- Y1 is -X.

least([[X, Y]|Cs], MX, MY) :- least_(Cs, X, Y, MX, MY).
least_([], X, Y, X, Y).
least_([[X, Y]|Cs], X0, Y0, MX, MY) :-
        X1 is min(X, X0), Y1 is min(Y, Y0), least_(Cs, X1, Y1, MX, MY).

moved([], _, _, []).
moved([[X, Y]|Cs], MX, MY, [[Y1, X1]|Ms]) :-
        X1 is X - MX, Y1 is Y - MY,
        moved(Cs, MX, MY, Ms).

% Each orientation's cells come sorted by [Y, X]: each run of cells next
% to each other in x on one row becomes an sbox; the cells are kept as
% [X, Y] sorted by x then y (the board's order).
piece_shapes([], _, _, [], Bs, Bs, []).
piece_shapes([N|Ns], I, J, [Sid-Cells|Ors], Bs0, Bs, [Sid|Sids]) :-
        Sid is 100 * I + J,
        swap_all(N, Cells0),
        sort(Cells0, Cells),
        runs(N, Sid, Bs0, Bs1),
        J1 is J + 1,
        piece_shapes(Ns, I, J1, Ors, Bs1, Bs, Sids).

swap_all([], []).
swap_all([[Y, X]|Cs], [[X, Y]|Ds]) :- swap_all(Cs, Ds).

runs([], _, Bs, Bs).
runs([[Y, X]|Cs], Sid, [sbox(Sid, [X, Y], [L, 1])|Bs0], Bs) :-
        run_length(Cs, Y, X, 1, L, Rest),
        runs(Rest, Sid, Bs0, Bs).

run_length([[Y, X1]|Cs], Y, X, L0, L, Rest) :-
        X1 =:= X + L0, !,
        L1 is L0 + 1,
        run_length(Cs, Y, X, L1, L, Rest).
run_length(Cs, _, _, L, L, Cs).

% ---- Lists ----

one_of(X, [X|_]).
one_of(X, [_|Xs]) :- one_of(X, Xs).

reversed([], Ys, Ys).
reversed([X|Xs], Ys0, Ys) :- reversed(Xs, [X|Ys0], Ys).
