"""Family geost_options of the oracle generator: geost/3 with and without
the options that only add pruning, and fix-all placements against a
greedy, the test file tests/prolog/oracle_geost_options.pl.

Family geost_options.  Instances in one, two and three dimensions
(groups geost_opt1d, geost_opt2d, geost_opt3d; random_go_instance):
tightly packed, 3 to 5 objects on a line, 2 to 4 in the plane, 2 or 3 in
space, each with 1 to 3 candidate shapes of a pool of 1 to 3 (sboxes of
length 0 now and then), origins over small windows with holes or over
intervals (go_origin), now and then a lex chain, a bounding box (Lower
and Upper variables) or both; every sixth comes again moved to the ends
of the small integers or spread out (ge_far_copy).  Class gsound
(front_states).  The variants: geost with the instance's options (every
labeling, the first-fail walk of geost's family, seqlab, entail_box),
then with each set of GO_OPTIONS after them (one labeling each in turn,
the walk, seqlab): parconflict(true), cumulative(true),
disjunctive(true) (two dimensions only), cumulative(true) with
dynamic_programming(true), dynamic_programming(true) alone,
parconflict(true) with task_intervals(true), and combinations: each
must keep every solution at every state and node and find exactly the
solutions.  Then fix-all instances (random_gf_instance; the first the
two L-shaped objects of a fixture): one to three dimensions, 2 to 6
objects with one or two candidate shapes, shapes now and then inside
another's (the same number of sboxes, each inside its counterpart), runs
of identical objects, origin intervals of different extents, now and
then a ground object, one to three patterns object(_, min(1) or max(1),
Origins) of random priorities and directions, now and then with
parconflict(true), cumulative(true) or overlap(false).  geost with
fixall(1, Patterns) must either fail or fix every object, its placement
must overlap nowhere (checked apart from geost), and it must be the
placement of a greedy written in Prolog in the file (oracle_gf_greedy:
objects in order, the patterns taken in turn by the objects that are not
ground, the shape the least or greatest value of its domain, the origin
the first point of the pattern's order and directions within its
domains that meets no object placed before it and no ground object;
failure when some object has none), which must in turn equal the
generator's Python greedy (gf_greedy) written as the instance's
expected placement.  Most origin domains are intervals; now and then
one has holes, which fix-all jumps over like forbidden regions.
"""

import itertools
import random

from .core import (LABELINGS, add_instance, box_size, front_states, oracle_file_start, oracle_file_text,
                   random_origin, sampled_instances, solutions_about)
from .geost_core import (GE_LIBS, GE_OIDS, GE_SIDS, GE_WALK, GeBuilder, GeInstance, ge_boxes, ge_data_text,
                         ge_far_copy, ge_front, ge_list_text, ge_meet, ge_reach, ge_solutions,
                         random_ge_shape)


# The groups of the instances of the options, one per number of
# dimensions (the disjunctive reasoning is for two dimensions only).
GO_GROUPS = {1: 'geost_opt1d', 2: 'geost_opt2d', 3: 'geost_opt3d'}


# The options that only add pruning, alone and together: label, the option
# terms (after the instance's own), the dimensions where they are posted.
GO_OPTIONS = [
    ('parconflict(true)', ['parconflict(true)'], (1, 2, 3)),
    ('cumulative(true)', ['cumulative(true)'], (1, 2, 3)),
    ('disjunctive(true)', ['disjunctive(true)'], (2,)),
    ('cumulative(true), dynamic_programming(true)', ['cumulative(true)', 'dynamic_programming(true)'], (1, 2, 3)),
    ('dynamic_programming(true)', ['dynamic_programming(true)'], (1, 2, 3)),
    ('parconflict(true), task_intervals(true)', ['parconflict(true)', 'task_intervals(true)'], (1, 2, 3)),
    ('disjunctive(true), cumulative(true), dynamic_programming(true)',
     ['disjunctive(true)', 'cumulative(true)', 'dynamic_programming(true)'], (2,)),
    ('every pruning option', ['parconflict(true)', 'cumulative(true)', 'disjunctive(true)',
                              'dynamic_programming(true)', 'task_intervals(true)'], (1, 2, 3)),
]


GO_INSTANCES = {1: 32, 2: 38, 3: 16}


def random_go_shape(rng, k):
    """random_ge_shape's shapes; in one dimension one or two sboxes of
    lengths 1..4 (now and then 0), offsets -1..3."""
    if k > 1:
        return random_ge_shape(rng, k)
    boxes = []
    for _ in range(rng.choice([1, 1, 1, 2])):
        for _ in range(20):
            t = (rng.randint(-1, 3),)
            l = (0,) if rng.random() < 0.06 else (rng.randint(1, 4),)
            if (t, l) not in boxes and not ge_meet(ge_boxes([(t, l)], (0,)), ge_boxes(boxes, (0,))):
                boxes.append((t, l))
                break
    return boxes


def go_origin(rng, lo, span, fixed):
    """An origin's domain: random_origin's (holes, compulsory parts), or
    an interval within lo-1 .. lo+span+1 (the redundant reasonings work
    on intervals best)."""
    if rng.random() < 0.45:
        return random_origin(rng, lo, span, fixed)
    a = rng.randint(lo - 1, lo + span)
    return list(range(a, rng.randint(a + 1, lo + span + 1) + 1))


def random_go_instance(rng, k):
    """An instance in k dimensions packed tightly: 3 to 5 objects in one
    dimension, 2 to 4 in two, 2 or 3 in three; each with 1 to 3 candidate
    shapes of a pool of 1 to 3 (polymorphic objects), origins over small
    windows (go_origin); now and then lex chains, a bounding box (Lower
    and Upper variables around the objects' reach), or both."""
    n = {1: rng.choice([3, 4, 4, 5]), 2: rng.choice([2, 3, 3, 4]), 3: rng.choice([2, 3, 3])}[k]
    nshapes = rng.choice([1, 2, 2, 3])
    sids = rng.sample(GE_SIDS, nshapes)
    shapes = {sid: random_go_shape(rng, k) for sid in sids}
    lo = [rng.randint(-4, 3) for _ in range(k)]
    span = [rng.randint(n, 2 * n + 2) if k == 1 else (rng.randint(1, n + 1) if k == 2 else rng.randint(0, 2))
            for _ in range(k)]
    oids = rng.sample(GE_OIDS, n)
    b = GeBuilder(rng)
    objects = []
    for i in range(n):
        cand = sorted(rng.sample(sids, rng.randint(1, min(3, nshapes))))
        sf = b.field(cand)
        ofs = tuple(b.field(go_origin(rng, lo[j], span[j], 0.2 if k < 3 else 0.35)) for j in range(k))
        objects.append((oids[i], sf, ofs))
    sboxes = [(sid, t, l) for sid in sids for t, l in shapes[sid]]
    rng.shuffle(sboxes)
    forms = [rng.randrange(2) for _ in range(n + len(sboxes))]
    inst = GeInstance(k, objects, sboxes, b.doms, forms=forms)
    r = rng.random()
    if r < 0.3 or r > 0.9:
        pool = list(oids)
        rng.shuffle(pool)
        inst.lex = [pool[:rng.randint(2, n)]]
    if r > 0.75:
        rlo, rhi = ge_reach(inst)
        lows, ups = [], []
        for j in range(k):
            a = rlo[j] if rlo[j] is not None else lo[j]
            z = rhi[j] if rhi[j] is not None else lo[j] + span[j]
            lows.append(b.var(sorted(rng.sample(range(a - 1, a + 3), rng.randint(1, 3)))))
            ups.append(b.var(sorted(rng.sample(range(z - 2, z + 2), rng.randint(1, 3)))))
        inst.bbox = (lows, ups)
        inst.doms = b.doms
    if box_size(inst.doms) > 30000:
        return None
    return inst


def go_variant_lines(k):
    """The variants of the group of k dimensions: geost with the instance's
    options alone (every labeling, the first-fail walk, seqlab,
    entail_box), then with each set of GO_OPTIONS posted in k dimensions
    (one labeling each in turn, the walk, seqlab): every one of class
    gsound, so each must find exactly the solutions."""
    group = GO_GROUPS[k]
    lines = [f"oracle_variant({group}, v('geost(Objects, Sboxes, Options)', Vs, Data, oracle_geost(Vs, Data), "
             f"gsound, [labelings([{','.join(LABELINGS + [GE_WALK])}]),seqlab,entail_box]))."]
    j = 0
    for label, opts, dims in GO_OPTIONS:
        if k not in dims:
            continue
        lab = LABELINGS[j % len(LABELINGS)]
        j += 1
        lines.append(f"oracle_variant({group}, v('geost(Objects, Sboxes, [Options|{label}])', Vs, Data, "
                     f"oracle_geost_with([{','.join(opts)}], Vs, Data), gsound, "
                     f"[labelings([{lab},{GE_WALK}]),seqlab]))."
                     )
    return lines


# ---- fix-all placement

GF_INSTANCES = 150


def go_included(rng, shape):
    """A shape of as many sboxes, each inside the one at the same position
    of shape (the sboxes sorted as the front end sorts them): lengths cut,
    offsets moved within."""
    out = []
    for t, l in sorted(shape):
        nl = tuple(rng.randint(min(1, x), x) for x in l)
        nt = tuple(a + rng.randint(0, x - y) for a, x, y in zip(t, l, nl))
        out.append((nt, nl))
    return out


def gf_first_point(k, shape, odoms, pattern, obstacles):
    """The first origin, in the pattern's order and directions, within
    the domains odoms (lists of values) at which shape meets none of the
    boxes obstacles; None when there is none."""
    _, entries = pattern
    dims = sorted(range(k), key=lambda j: entries[j][0])
    ranges = []
    for j in dims:
        ranges.append(odoms[j] if entries[j][1] == 'min' else odoms[j][::-1])
    for pt in itertools.product(*ranges):
        x = [0] * k
        for j, v in zip(dims, pt):
            x[j] = v
        if not ge_meet(ge_boxes(shape, x), obstacles):
            return tuple(x)
    return None


def gf_greedy(inst):
    """The placement fix-all must give: objects in order, the patterns
    taken in turn (cyclically) by the objects that are not ground (a
    ground object takes none: whether it is still among the targets
    depends on when Fix becomes 1): the shape the least (min) or greatest
    (max) value of its domain, the origin the first point of the
    pattern's order and directions within its domains that meets no
    object placed before it and no ground object (a ground object must
    meet none either).  None when some object has no such point."""
    shapes = {}
    for sid, t, l in inst['sboxes']:
        shapes.setdefault(sid, []).append((t, l))
    objs = inst['objects']
    ground = [len(sd) == 1 and all(len(d) == 1 for d in od) for _, sd, od in objs]
    placed = []
    out = []
    turn = 0
    for i, (_, sdom, odoms) in enumerate(objs):
        pat = inst['patterns'][turn % len(inst['patterns'])]
        turn += 0 if ground[i] else 1
        sid = sdom[0] if pat[0] == 'min' else sdom[-1]
        obstacles = [bx for s, x in placed for bx in ge_boxes(shapes[s], x)]
        for j in range(i + 1, len(objs)):
            if ground[j]:
                obstacles += ge_boxes(shapes[objs[j][1][0]], tuple(d[0] for d in objs[j][2]))
        x = gf_first_point(inst['k'], shapes[sid], odoms, pat, obstacles)
        if x is None:
            return None
        placed.append((sid, x))
        out.append((sid, x))
    return out


def random_gf_instance(rng):
    """k = 1 to 3; 2 to 6 objects (fewer in more dimensions), each with one
    or two candidate shapes of a pool of one to three, shapes now and then
    included in another (fix-all's dominance), runs of identical objects
    (the same shapes and origin intervals: the stored regions reused),
    origin intervals of different extents, now and then a ground object
    (integers), now and then holes in a domain; one to three patterns of
    random priorities and directions."""
    k = rng.choice([1, 2, 2, 2, 3])
    n = {1: rng.randint(2, 6), 2: rng.randint(2, 5), 3: rng.randint(2, 4)}[k]
    sids = rng.sample(GE_SIDS, rng.choice([1, 2, 2, 3]))
    shapes = {}
    for sid in sids:
        if shapes and rng.random() < 0.5:
            shapes[sid] = go_included(rng, shapes[rng.choice(sorted(shapes))])
            if not any(min(l) > 0 for _, l in shapes[sid]):
                shapes[sid] = random_go_shape(rng, k)
        else:
            shapes[sid] = random_go_shape(rng, k)
    lo = [rng.randint(-3, 2) for _ in range(k)]
    span = [rng.randint(n, 2 * n + 3) if k == 1 else rng.randint(2, 5 if k == 2 else 3) for _ in range(k)]
    objects = []
    oids = rng.sample(GE_OIDS, n)
    for i in range(n):
        if objects and rng.random() < 0.35:
            _, sd, od = objects[-1]
            if not (len(sd) == 1 and all(len(d) == 1 for d in od)):
                objects.append((oids[i], sd, od))
                continue
        if rng.random() < 0.12:
            sd = [rng.choice(sids)]
            od = []
            for j in range(k):
                od.append([rng.randint(lo[j], lo[j] + span[j])])
        else:
            sd = sorted(rng.sample(sids, rng.randint(1, min(2, len(sids)))))
            od = []
            for j in range(k):
                a = rng.randint(lo[j] - 1, lo[j] + span[j] // 2)
                d = list(range(a, rng.randint(a, lo[j] + span[j]) + 1))
                if len(d) > 2 and rng.random() < 0.2:
                    # A hole or two: fix-all must jump over them.
                    d = [d[0]] + sorted(rng.sample(d[1:-1], rng.randint(0, len(d) - 3))) + [d[-1]]
                od.append(d)
        objects.append((oids[i], sd, od))
    patterns = []
    for _ in range(rng.choice([1, 1, 2, 3])):
        prios = list(range(2, k + 2))
        rng.shuffle(prios)
        patterns.append((rng.choice(['min', 'max']), [(p, rng.choice(['min', 'max'])) for p in prios]))
    sboxes = [(sid, t, l) for sid in sids for t, l in shapes[sid]]
    rng.shuffle(sboxes)
    extra = rng.choice([[]] * 6 + [['parconflict(true)'], ['cumulative(true)'], ['overlap(false)']])
    return {'k': k, 'objects': objects, 'sboxes': sboxes, 'patterns': patterns, 'options': extra}


def gf_fixture():
    """Two L-shaped objects in 0..3 x 0..3 under the pattern min: the
    second must not be placed over the first (the regions of every pair
    of sboxes of two different shapes' positions count, not only those of
    equal sboxes)."""
    return {'k': 2, 'objects': [(1, [1], [[0, 1, 2, 3], [0, 1, 2, 3]]), (2, [1], [[0, 1, 2, 3], [0, 1, 2, 3]])],
            'sboxes': [(1, (0, 0), (2, 1)), (1, (0, 1), (1, 1))],
            'patterns': [('min', [(2, 'min'), (3, 'min')])], 'options': []}


def gf_text(ident, inst):
    """oracle_gf_instance(Id, Objects, Sboxes, Patterns, Options, Expected):
    object(Oid, Sids, Origin) with Sids the shape domain (a list; a ground
    object's shape an integer) and Origin's entries Lo..Hi, a list of
    values (a domain with holes) or an integer (fixed); Expected the
    greedy's placement, a list p(Sid, Origin) per object, or fail."""
    objs = []
    for oid, sd, od in inst['objects']:
        s = str(sd[0]) if len(sd) == 1 and all(len(d) == 1 for d in od) else ge_list_text(sd)
        orig = ",".join(str(d[0]) if len(d) == 1 else
                        (f"{d[0]}..{d[-1] if d[-1] >= 0 else f'({d[-1]})'}" if d[-1] - d[0] + 1 == len(d)
                         else ge_list_text(d)) for d in od)
        objs.append(f"object({oid},{s},[{orig}])")
    sbs = [f"sbox({sid},{ge_list_text(t)},{ge_list_text(l)})" for sid, t, l in inst['sboxes']]
    pats = []
    for i, (sdir, entries) in enumerate(inst['patterns']):
        tail = ",_" if i % 2 else ""
        pats.append(f"object(_,{sdir}(1),[{','.join(f'{d}({p})' for p, d in entries)}]{tail})")
    exp = gf_greedy(inst)
    et = "fail" if exp is None else "[" + ",".join(f"p({s},{ge_list_text(x)})" for s, x in exp) + "]"
    return (f"oracle_gf_instance({ident},\n  [{','.join(objs)}],\n  [{','.join(sbs)}],\n"
            f"  [{','.join(pats)}], [{','.join(inst['options'])}],\n  {et}).")


def gen_geost_options():
    rng = random.Random(20270501)
    lines = oracle_file_start("geost_options", solutions_about("geost/3 with and without its pruning options"),
                              GF_PROLOG, [ln for k in (1, 2, 3) for ln in go_variant_lines(k)], GE_LIBS)
    doms_of = lambda inst: inst.doms
    capped = lambda inst: ge_solutions(inst, cap=41)
    tests = []
    instances = []
    far_k = 0
    for k in (1, 2, 3):
        group = GO_GROUPS[k]
        base = sampled_instances(rng, GO_INSTANCES[k], lambda r: random_go_instance(r, k), capped, doms_of)
        for j, (inst, seqs) in enumerate(base):
            todo = [(inst, seqs)]
            if j % 6 == 5:
                copy, mseqs = ge_far_copy(far_k, inst, seqs)
                far_k += 1
                if all(copy.doms):
                    todo.append((copy, mseqs))
            for one, oseqs in todo:
                sols = ge_solutions(one)
                add_instance(instances, tests, group, one.doms, sols,
                             front_states(one.doms, sols, oseqs, 'gsound', lambda cur, one=one: ge_front(one, cur)),
                             ge_data_text(len(instances) + 1, one))
    frng = random.Random(20270502)
    fix = [gf_fixture()]
    outcomes = [0, 0]
    while len(fix) < GF_INSTANCES:
        inst = random_gf_instance(frng)
        placed = gf_greedy(inst) is not None
        # About a quarter of them with no greedy placement.
        if not placed and outcomes[0] * 3 > outcomes[1] + 3:
            continue
        outcomes[placed] += 1
        fix.append(inst)
    fix_lines = ["% ---- Fix-all placements ----", ""] + [gf_text(i + 1, inst) for i, inst in enumerate(fix)] + [""]
    fix_tests = ["", "% Fix-all places every object where the greedy does (or both fail), never",
                 "% over another."] + [f"test(oracle_geost_fixall_{i + 1}) :- oracle_gf_run({i + 1})."
                                      for i in range(len(fix))]
    return oracle_file_text(lines + fix_lines, instances, tests + fix_tests, every="its group")


GF_PROLOG = r"""
% ---- Fix-all placement ----

% oracle_gf_run(+Id): geost with fixall(1, Patterns) (and the instance's
% options) on fresh variables of fix-all instance Id either fails or fixes
% every object; its placement overlaps nowhere, and it is the greedy's
% below (which must agree with the generator's Expected), failure
% included.
oracle_gf_run(Id) :-
        oracle_gf_instance(Id, Os0, Ss, Ps, Opts, Expected),
        oracle_gf_greedy(Os0, Ss, Ps, Greedy),
        (   Greedy == Expected -> true
        ;   format(user_error, "fix-all ~w: the greedy gives ~q, the generator ~q~n", [Id, Greedy, Expected]),
            fail
        ),
        oracle_gf_fresh(Os0, Os),
        (   geost(Os, Ss, [fixall(1, Ps)|Opts]) -> oracle_gf_placement(Os, Got) ; Got = fail ),
        oracle_ge_shapes(Ss, Shapes),
        (   Got \== fail, Got \= [_|_] ->
            format(user_error, "fix-all ~w: some object is not fixed: ~q~n", [Id, Got]), fail
        ;   Got \== fail, \+ oracle_gf_apart(Got, Shapes) ->
            format(user_error, "fix-all ~w: the placement ~q overlaps~n", [Id, Got]), fail
        ;   Got \== Greedy ->
            format(user_error, "fix-all ~w: geost gives ~q, the greedy ~q~n", [Id, Got, Greedy]), fail
        ;   true
        ).

% oracle_gf_fresh(+Objects0, -Objects): object(Oid, S, Xs) with S over
% the shape list (an integer stays) and each Lo..Hi or list of values a
% fresh variable over it.
oracle_gf_fresh([], []).
oracle_gf_fresh([object(Oid, Sids, Xs0)|Os0], [object(Oid, S, Xs)|Os]) :-
        (   integer(Sids) -> S = Sids ; list_to_fdset(Sids, Set), S in_set Set ),
        oracle_gf_fresh_origin(Xs0, Xs),
        oracle_gf_fresh(Os0, Os).

oracle_gf_fresh_origin([], []).
oracle_gf_fresh_origin([D|Ds], [X|Xs]) :-
        (   integer(D) -> X = D
        ;   D = [_|_] -> list_to_fdset(D, Set), X in_set Set
        ;   X in D
        ),
        oracle_gf_fresh_origin(Ds, Xs).

% The placement p(Sid, Origin) of each object, or unfixed(Objects).
oracle_gf_placement(Os, Ps) :-
        (   oracle_gf_ground(Os, Ps0) -> Ps = Ps0 ; Ps = unfixed(Os) ).

oracle_gf_ground([], []).
oracle_gf_ground([object(_, S, Xs)|Os], [p(S, Xs)|Ps]) :-
        integer(S), oracle_gf_integers(Xs),
        oracle_gf_ground(Os, Ps).

oracle_gf_integers([]).
oracle_gf_integers([X|Xs]) :- integer(X), oracle_gf_integers(Xs).

% No two placed objects share a cell.
oracle_gf_apart([], _).
oracle_gf_apart([P|Ps], Shapes) :-
        oracle_gf_cover(P, Shapes, Bs),
        oracle_gf_apart_from(Ps, Bs, Shapes),
        oracle_gf_apart(Ps, Shapes).

oracle_gf_apart_from([], _, _).
oracle_gf_apart_from([P|Ps], Bs, Shapes) :-
        oracle_gf_cover(P, Shapes, Cs),
        \+ oracle_gf_meet(Bs, Cs),
        oracle_gf_apart_from(Ps, Bs, Shapes).

% oracle_gf_cover(+p(Sid, X), +Shapes, -Boxes): the boxes B(Lo, Hi) (Hi
% exclusive) of the sboxes of no zero length of shape Sid at X.
oracle_gf_cover(p(S, X), Shapes, Bs) :-
        oracle_memberchk(S-Sbs, Shapes),
        oracle_gf_boxes(Sbs, X, Bs).

oracle_gf_boxes([], _, []).
oracle_gf_boxes([b(T, L)|Sbs], X, Bs) :-
        (   oracle_ge_counts(b(T, L)) ->
            oracle_gf_corners(X, T, L, Lo, Hi),
            Bs = [box(Lo, Hi)|Bs1]
        ;   Bs = Bs1
        ),
        oracle_gf_boxes(Sbs, X, Bs1).

oracle_gf_corners([], [], [], [], []).
oracle_gf_corners([X|Xs], [T|Ts], [L|Ls], [A|As], [B|Bs]) :-
        A is X + T, B is A + L,
        oracle_gf_corners(Xs, Ts, Ls, As, Bs).

oracle_gf_meet(Bs, Cs) :-
        oracle_member(box(Lo1, Hi1), Bs), oracle_member(box(Lo2, Hi2), Cs),
        oracle_gf_overlaps(Lo1, Hi1, Lo2, Hi2), !.

oracle_gf_overlaps([], [], [], []).
oracle_gf_overlaps([A|As], [B|Bs], [C|Cs], [D|Ds]) :-
        A < D, C < B,
        oracle_gf_overlaps(As, Bs, Cs, Ds).

% oracle_gf_greedy(+Objects0, +Sboxes, +Patterns, -Placement): objects in
% order, the patterns taken in turn (cyclically) by the objects that are
% not ground (a ground object takes none): the shape the least (min) or
% greatest (max) of its list, the origin the first point, in the
% pattern's priority order and directions, within its domains whose
% cells meet no object placed before it and no ground object (a ground
% object stays where it is and must meet none either); fail (the atom)
% when some object has no such point.
oracle_gf_greedy(Os, Ss, Ps, Placement) :-
        oracle_ge_shapes(Ss, Shapes),
        length(Ps, NP),
        oracle_gf_place(Os, 0, NP, Ps, Shapes, [], Placement).

oracle_gf_place([], _, _, _, _, Placed, Placement) :-
        oracle_gf_reverse(Placed, [], Placement).
oracle_gf_place([object(_, Sids, Ds)|Os], I, NP, Ps, Shapes, Placed, Placement) :-
        J is I mod NP + 1,
        oracle_nth(J, Ps, Pattern),
        arg(2, Pattern, SidEntry), arg(3, Pattern, Entries),
        oracle_gf_shape(SidEntry, Sids, S),
        oracle_gf_obstacles(Placed, Os, Shapes, Obstacles),
        oracle_memberchk(S-Sbs, Shapes),
        (   oracle_gf_first(Entries, Ds, Sbs, Obstacles, X) ->
            (   integer(Sids), oracle_gf_integers(Ds) -> I1 = I ; I1 is I + 1 ),
            oracle_gf_place(Os, I1, NP, Ps, Shapes, [p(S, X)|Placed], Placement)
        ;   Placement = fail
        ).

oracle_gf_shape(_, S, S) :- integer(S), !.
oracle_gf_shape(min(_), [S|_], S).
oracle_gf_shape(max(_), Sids, S) :- oracle_gf_last(Sids, S).

oracle_gf_last([S], S) :- !.
oracle_gf_last([_|Ss], S) :- oracle_gf_last(Ss, S).

% The boxes of the objects placed so far and of the ground objects after.
oracle_gf_obstacles(Placed, Later, Shapes, Bs) :-
        oracle_gf_ground_later(Later, Ground),
        oracle_ge_append(Placed, Ground, All),
        oracle_gf_all_boxes(All, Shapes, Bs).

oracle_gf_ground_later([], []).
oracle_gf_ground_later([object(_, S, Ds)|Os], Gs) :-
        (   integer(S), oracle_gf_integers(Ds) -> Gs = [p(S, Ds)|Gs1] ; Gs = Gs1 ),
        oracle_gf_ground_later(Os, Gs1).

oracle_gf_all_boxes([], _, []).
oracle_gf_all_boxes([P|Ps], Shapes, Bs) :-
        oracle_gf_cover(P, Shapes, Bs1),
        oracle_gf_all_boxes(Ps, Shapes, Bs2),
        oracle_ge_append(Bs1, Bs2, Bs).

% oracle_gf_first(+Entries, +Domains, +Sboxes, +Obstacles, -X): the first
% point of the order that fits (once).
oracle_gf_first(Entries, Ds, Sbs, Obstacles, X) :-
        oracle_gf_keyed(Entries, Ds, 0, Keyed0),
        keysort(Keyed0, Keyed),
        length(Ds, K), length(X, K),
        oracle_gf_enumerate(Keyed, X),
        oracle_gf_boxes(Sbs, X, Bs),
        \+ oracle_gf_meet(Bs, Obstacles), !.

% Per dimension P-d(J, Dir, Vals): P the priority, Vals the domain's
% values in the entry's direction.
oracle_gf_keyed([], [], _, []).
oracle_gf_keyed([Entry|Entries], [D|Ds], J, [P-d(J, Dir, Vals)|Ks]) :-
        functor(Entry, Dir, 1), arg(1, Entry, P),
        (   integer(D) -> Up = [D]
        ;   D = [_|_] -> Up = D
        ;   D = Lo..Hi, oracle_gf_upto(Lo, Hi, Up)
        ),
        (   Dir == min -> Vals = Up ; oracle_gf_reverse(Up, [], Vals) ),
        J1 is J + 1,
        oracle_gf_keyed(Entries, Ds, J1, Ks).

% The most significant dimension first: backtracking gives the points in
% the lexicographic order of the priorities.
oracle_gf_enumerate([], _).
oracle_gf_enumerate([_-d(J, _, Vals)|Ks], X) :-
        oracle_member(V, Vals),
        J1 is J + 1,
        oracle_nth(J1, X, V),
        oracle_gf_enumerate(Ks, X).

oracle_gf_upto(Lo, Hi, Vs) :- ( Lo > Hi -> Vs = [] ; Vs = [Lo|Vs1], Lo1 is Lo + 1, oracle_gf_upto(Lo1, Hi, Vs1) ).

oracle_gf_reverse([], Ys, Ys).
oracle_gf_reverse([X|Xs], Ys, Zs) :- oracle_gf_reverse(Xs, [X|Ys], Zs).
"""
