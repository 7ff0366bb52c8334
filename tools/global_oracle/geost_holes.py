"""Family geost_holes of the oracle generator: geost/3 with and without the
hole, longest-hole and pallet-loading options on packings and pallets,
the test file tests/prolog/oracle_geost_holes.pl.

Family geost_holes.  Packings in the plane (group geost_holes,
random_gh_instance): a box of 2..6 x 2..5 at a drawn corner (negative
coordinates too) cut by guillotine cuts into 2 to 5 rectangles, two
touching ones now and then joined into one L-shaped object of two sboxes;
then the free room: none most of the time, else a small piece dropped, a
piece shortened by one, or a row or column more in the box.  A rectangle
now and then may also turn (a second shape) or take a shorter shape
(then the room the shapes fix is not the least room); now and then an
object is ground at its place (integers or fixed variables).  The
origins range over windows that keep every shape inside the box (tight)
or only the shortest (loose: most of the time with a bounding box of the
box's corners as fixed variables), now and then cut around the object's
place, now and then with a hole; identical objects chained by lex now
and then.  Two more groups of the same packings: geost_holes_turn (no
free room, every rectangle that is no square free to turn, loose windows
more often: the least volumes fill the box, the shapes are not fixed) and
geost_holes_fixed (a box of up to 7 x 5 cut into 4 to 6 pieces of fixed
shapes, windows cut around the place more often: parts that every
placement covers, for the tables and the floating vis-a-vis).  Pallets (group geost_pallet, random_gp_instance): N identical
rectangles a x b (sides 1..4) in an X x Y pallet of at most 32 cells, N
about the most the area allows (now and then one more), all free to turn
(two shapes, a bounding box of the pallet's corners) or not, most of the
time chained by lex, now and then the first one ground in the corner.
Packings in space (group geost_holes3d, random_gh3_instance): a box of
2..3 x 2..3 x 1..3 cut into 2 to 4 boxes, one now and then dropped or
shortened, a box now and then free to take another orientation as well,
now and then a ground one (the options of the plane only, corners and
longest_hole, have no effect there; the others must keep the solutions
too).  Instances with more than 40 solutions are dropped (pallets:
more than 16), and three in four of those with none.  Every fifth packing and pallet of the plane
comes again (group geost_holes_far, gh_far_copy) with its origins moved
to the top or the bottom of the small integers, or with every
coordinate and length times 7 or times 1000 (the free room and the
extents that size the longest-hole tables and the pallet's tables grow
with it; instances with an object of several shapes are only moved).  Class gsound (front_states).  The variants: geost with
the instance's options (one labeling); with every hole option
(visavis, polymorphism, corners, visavis_init, visavis_floating,
pallet_loading) and longest_hole(true, 100) (four labelings, the walk
of family geost, seqlab, entail_box); with every hole option and
longest_hole(all, 1000) (one labeling, the walk, seqlab); and with each
of the instance's three random option sets (oracle_gh_sets(Id, Sets):
each option in or out, longest_hole(true, N) or longest_hole(all, N)
with N in -1, 0, 3, 100, now and then an option given false then true,
or true then false; one labeling each, the walk, seqlab).  Every one
must keep every solution at every state and node of the walk and find
exactly the solutions: these options only prune.
"""

import itertools
import random

from .core import (FD_MAX, FD_MIN, LABELINGS, add_instance, box_size, front_states, oracle_file_start,
                   oracle_file_text, sampled_instances, solutions_about, transform_narrowing)
from .geost_core import (GE_LIBS, GE_WALK, GeBuilder, GeInstance, ge_data_text, ge_far_copy, ge_front,
                         ge_solutions, ge_volume)


# The groups: random packings (rectangles and L-shaped pieces cut from a
# box, some free to turn or to take a smaller shape, some ground) and
# pallets (identical rectangles, free to turn or not).
GH_GROUPS = ('geost_holes', 'geost_holes_turn', 'geost_holes_fixed', 'geost_pallet', 'geost_holes3d',
             'geost_holes_far')
GH_INSTANCES = {'geost_holes': 44, 'geost_holes_turn': 16, 'geost_holes_fixed': 16, 'geost_pallet': 30,
                'geost_holes3d': 12}


# The options that only add pruning (longest_hole/2 apart: gh_option_sets).
GH_FLAGS = ['visavis(true)', 'polymorphism(true)', 'corners(true)', 'visavis_init(true)',
            'visavis_floating(true)', 'pallet_loading(true)']
GH_MAXBACKS = [-1, 0, 3, 100]


# The number of random option sets per instance (variants
# oracle_gh_set(1..GH_NSETS, ...)).
GH_NSETS = 3


def gh_every(how, maxbacks):
    """Every option of GH_FLAGS and longest_hole(how, maxbacks)."""
    return GH_FLAGS + [f"longest_hole({how},{maxbacks})"]


def gh_option_sets(rng, pallet):
    """GH_NSETS random subsets of the options: each flag in with
    probability one half (pallet_loading more often on pallets),
    longest_hole(true, N) or longest_hole(all, N) in two sets of three, now
    and then an option given false before it is given true (the last of a
    kind wins) or true before false."""
    sets = []
    for _ in range(GH_NSETS):
        opts = [o for o in GH_FLAGS if rng.random() < (0.8 if pallet and o.startswith('pallet') else 0.5)]
        r = rng.random()
        if r < 0.35:
            opts.append(f"longest_hole(true,{rng.choice(GH_MAXBACKS)})")
        elif r < 0.7:
            opts.append(f"longest_hole(all,{rng.choice(GH_MAXBACKS)})")
        rng.shuffle(opts)
        if opts and rng.random() < 0.2:
            o = rng.choice(opts)
            if o.endswith('(true)'):
                opts.insert(0, o.replace('(true)', '(false)'))
        if rng.random() < 0.1:
            opts.append(rng.choice(GH_FLAGS).replace('(true)', '(false)'))
        sets.append(opts)
    return sets


def gh_cut(rng, size, n):
    """Guillotine cuts of a box of sides size into at most n pieces
    (low corner, sides); the piece cut is drawn by its volume."""
    k = len(size)
    pieces = [((0,) * k, tuple(size))]
    while len(pieces) < n:
        cand = [p for p in pieces if max(p[1]) > 1]
        if not cand:
            break
        p = rng.choices(cand, weights=[ge_volume([q]) for q in cand])[0]
        corner, sides = p
        j = rng.choice([d for d in range(k) if sides[d] > 1])
        c = rng.randint(1, sides[j] - 1)
        pieces.remove(p)
        pieces.append((corner, sides[:j] + (c,) + sides[j + 1:]))
        pieces.append((corner[:j] + (corner[j] + c,) + corner[j + 1:], sides[:j] + (sides[j] - c,) + sides[j + 1:]))
    return pieces


def gh_l_shape(p, q):
    """Two pieces that touch along a segment of positive length and whose
    union is no rectangle, as (low corner of the union, sboxes relative to
    it); None otherwise."""
    (px, py), (pa, pb) = p
    (qx, qy), (qa, qb) = q
    touch = ((px + pa == qx or qx + qa == px) and min(py + pb, qy + qb) > max(py, qy)) or \
            ((py + pb == qy or qy + qb == py) and min(px + pa, qx + qa) > max(px, qx))
    if not touch:
        return None
    if (px == qx and pa == qa) or (py == qy and pb == qb):
        return None
    lo = (min(px, qx), min(py, qy))
    return lo, [((px - lo[0], py - lo[1]), (pa, pb)), ((qx - lo[0], qy - lo[1]), (qa, qb))]


def gh_extent(shape):
    """The least start and greatest end (exclusive) of a shape per
    dimension."""
    k = len(shape[0][0])
    return ([min(t[j] for t, _ in shape) for j in range(k)],
            [max(t[j] + l[j] for t, l in shape) for j in range(k)])


class GhShapes:
    """The shape ids of an instance: one per distinct shape (sboxes
    sorted), numbered from a drawn first id."""

    def __init__(self, rng):
        self.next = rng.choice([-3, 0, 1, 4])
        self.ids = {}

    def sid(self, shape):
        key = tuple(sorted(shape))
        if key not in self.ids:
            self.ids[key] = self.next
            self.next += rng_step(self.next)
        return self.ids[key]

    def sboxes(self, rng):
        out = [(sid, t, l) for key, sid in self.ids.items() for t, l in key]
        rng.shuffle(out)
        return out


def rng_step(sid):
    """The next shape id: ids skip a value now and then (not every id in
    a range is a shape)."""
    return 2 if sid % 3 == 2 else 1


def gh_instance(rng, size, lo, objects, sids, lex_runs, bbox_rate):
    """The GeInstance of objects (shapes (a list of sboxes lists, the
    first the shape the piece was cut as), origin window per dimension,
    cut corner, ground) in the box size at lo: a ground object at its cut
    corner; the others over their windows, every shape kept inside the box
    by the window (tight) or only the least extent (loose: then a
    bounding box of the box's corners as fixed variables, most of the
    time).  lex_runs: lists of object numbers to chain."""
    k = len(size)
    b = GeBuilder(rng)
    oids = rng.sample(list(range(-3, 3 * len(objects) + 3)), len(objects))
    out = []
    loose = False
    for i, (shapes, window, corner, ground) in enumerate(objects):
        ids = sorted({sids.sid(s) for s in shapes})
        if ground:
            sf = b.field([sids.sid(shapes[0])])
            ofs = tuple(b.field([lo[j] + corner[j]]) for j in range(k))
        else:
            sf = b.field(ids, 0.0) if len(ids) > 1 else b.field(ids)
            ofs = []
            for j in range(k):
                a, z = window[j]
                dom = list(range(lo[j] + a, lo[j] + z + 1))
                if len(dom) > 3 and rng.random() < 0.12:
                    keep = lo[j] + corner[j]
                    hole = rng.choice([v for v in dom[1:-1] if v != keep] or [None])
                    dom = [v for v in dom if v != hole]
                ofs.append(b.field(dom))
            ofs = tuple(ofs)
            loose = loose or window[k]
        out.append((oids[i], sf, ofs))
    inst = GeInstance(k, out, sids.sboxes(rng), b.doms, forms=[rng.randrange(2) for _ in range(len(out) + 40)])
    inst.lex = [[oids[i] for i in run] for run in lex_runs]
    if loose and rng.random() < bbox_rate or rng.random() < 0.1:
        low = [b.var([lo[j]]) for j in range(k)]
        up = [b.var([lo[j] + size[j]]) for j in range(k)]
        inst.bbox = (low, up)
        inst.doms = b.doms
    inst.forms = inst.forms[:inst.n + len(inst.sboxes)]
    return inst


def gh_window(rng, size, shapes, corner, cut_rate=0.2, loose_rate=0.5):
    """An origin window per dimension (relative to the box) for an object
    of shapes cut at corner: tight (every shape inside the box at every
    origin) or loose (the least extent inside); now and then cut to a
    part around the cut corner.  The third entry tells loose."""
    ext = [gh_extent(s) for s in shapes]
    loose = len(shapes) > 1 and rng.random() < loose_rate
    win = []
    for j in range(len(size)):
        starts = [e[0][j] for e in ext]
        ends = [e[1][j] for e in ext]
        a = -min(starts) if loose else -max(starts)
        z = size[j] - (min(ends) if loose else max(ends))
        a, z = min(a, corner[j]), max(z, corner[j])
        if rng.random() < cut_rate and z > a + 1:
            a = rng.randint(a, corner[j])
            z = rng.randint(corner[j], z)
        win.append((a, z))
    return tuple(win) + (loose,)


def random_gh_instance(rng, mode='mixed'):
    """A packing: a box of 2..6 x 2..5 cut into 2 to 5 pieces (gh_cut),
    two touching pieces now and then one L-shaped object; the room left by
    dropping a small piece, shortening a piece, or a row or column more
    in the box (slack 0 more often than not); a rectangle now and then
    free to turn (two shapes) or to take a shorter shape as well; now and
    then a ground object; identical objects now and then chained by lex.
    mode turn: no room left, every rectangle that is no square free to
    turn, the windows loose more often (with a bounding box); mode fixed:
    a box of up to 7 x 5 cut into 4 to 6 pieces, no room or little, no
    shape to choose, the windows cut around the place more often (parts
    that every placement covers)."""
    big = mode == 'fixed'
    size = [rng.randint(3 if big else 2, 7 if big else 6), rng.randint(2, 5)]
    n = rng.choice([4, 5, 5, 6] if big else [2, 3, 3, 4, 4, 5])
    pieces = gh_cut(rng, size, n)
    # (low corner, sboxes relative to it)
    items = [(c, [((0, 0), s)]) for c, s in pieces]
    if len(items) > 2 and rng.random() < 0.3:
        pairs = [(i, j) for i in range(len(pieces)) for j in range(i + 1, len(pieces))
                 if gh_l_shape(pieces[i], pieces[j])]
        if pairs:
            i, j = rng.choice(pairs)
            merged = gh_l_shape(pieces[i], pieces[j])
            items = [it for k, it in enumerate(items) if k not in (i, j)] + [merged]
    r = 1.0 if mode == 'turn' else rng.random()
    if r < 0.15 and len(items) > 2:
        small = min(range(len(items)), key=lambda k: ge_volume(items[k][1]))
        del items[small]
    elif r < 0.35:
        k = rng.randrange(len(items))
        c, shape = items[k]
        if len(shape) == 1 and max(shape[0][1]) > 1:
            a, bb = shape[0][1]
            if a > 1 and (bb == 1 or rng.random() < 0.5):
                items[k] = (c, [((0, 0), (a - 1, bb))])
            else:
                items[k] = (c, [((0, 0), (a, bb - 1))])
    elif r < 0.45:
        size[rng.randrange(2)] += 1
    lo = [rng.randint(-3, 2), rng.randint(-3, 2)]
    sids = GhShapes(rng)
    objects = []
    nground = 0
    for corner, shape in items:
        shapes = [shape]
        if len(shape) == 1:
            a, bb = shape[0][1]
            u = {'mixed': rng.random(), 'turn': 0.0, 'fixed': 1.0}[mode]
            if a != bb and u < 0.4:
                shapes.append([((0, 0), (bb, a))])
            elif u < 0.5 and max(a, bb) > 1:
                shapes.append([((0, 0), (a - 1, bb) if a > 1 else (a, bb - 1))])
        ground = nground + 1 < len(items) and rng.random() < 0.15
        nground += ground
        objects.append((shapes, gh_window(rng, size, shapes, corner, 0.6 if big else 0.2,
                                          0.8 if mode == 'turn' else 0.5), corner, ground))
    rng.shuffle(objects)
    lex_runs = []
    same = {}
    for i, (shapes, window, _, ground) in enumerate(objects):
        if not ground:
            same.setdefault((repr(shapes), window), []).append(i)
    for run in same.values():
        if len(run) > 1 and rng.random() < 0.7:
            lex_runs.append(run)
    inst = gh_instance(rng, size, lo, objects, sids, lex_runs, 0.9 if mode == 'turn' else 0.75)
    if not 8 <= box_size(inst.doms) <= 400000:
        return None
    return inst


def random_gh3_instance(rng):
    """A packing in space: a box of 2..3 x 2..3 x 1..3 cut into 2 to 4
    boxes (gh_cut), now and then one dropped or shortened by one (room
    left); a box now and then free to take another orientation as well;
    now and then a ground one; identical ones now and then chained by
    lex."""
    size = [rng.randint(2, 3), rng.randint(2, 3), rng.randint(1, 3)]
    pieces = gh_cut(rng, size, rng.choice([2, 3, 3, 4]))
    items = [(c, [((0, 0, 0), s)]) for c, s in pieces]
    r = rng.random()
    if r < 0.15 and len(items) > 2:
        del items[rng.randrange(len(items))]
    elif r < 0.3:
        k = rng.randrange(len(items))
        c, shape = items[k]
        sides = list(shape[0][1])
        j = rng.choice([d for d in range(3) if sides[d] > 1] or [None])
        if j is not None:
            sides[j] -= 1
            items[k] = (c, [((0, 0, 0), tuple(sides))])
    lo = [rng.randint(-2, 2) for _ in range(3)]
    sids = GhShapes(rng)
    objects = []
    nground = 0
    for corner, shape in items:
        shapes = [shape]
        turns = sorted(set(itertools.permutations(shape[0][1])) - {shape[0][1]})
        if turns and rng.random() < 0.35:
            shapes.append([((0, 0, 0), rng.choice(turns))])
        ground = nground + 1 < len(items) and rng.random() < 0.15
        nground += ground
        objects.append((shapes, gh_window(rng, size, shapes, corner), corner, ground))
    rng.shuffle(objects)
    same = {}
    for i, (shapes, window, _, ground) in enumerate(objects):
        if not ground:
            same.setdefault((repr(shapes), window), []).append(i)
    lex_runs = [run for run in same.values() if len(run) > 1 and rng.random() < 0.7]
    inst = gh_instance(rng, size, lo, objects, sids, lex_runs, 0.75)
    if not 8 <= box_size(inst.doms) <= 400000:
        return None
    return inst


def random_gp_instance(rng):
    """A pallet: N identical rectangles a x b in an X x Y pallet, N about
    the most the area allows (now and then one more); the rectangles free
    to turn (two shapes, the origins kept inside by a bounding box of the
    pallet's corners) or not; most of the time all chained by lex (the
    rectangles are interchangeable); now and then a ground one in a
    corner."""
    for _ in range(100):
        a = rng.randint(1, 3)
        b = rng.randint(max(a, 2), 4)
        x, y = rng.randint(max(b, 3), 7), rng.randint(max(a, 2), 6)
        if x * y > 32:
            continue
        most = x * y // (a * b)
        nb = most - rng.choice([0, 0, 0, 1, 1, 2]) + (1 if rng.random() < 0.15 else 0)
        if 2 <= nb <= 7:
            break
    else:
        return None
    turn = a != b and rng.random() < 0.6
    rect = (a, b) if rng.random() < 0.5 else (b, a)
    if rect[0] > x or rect[1] > y:
        rect = (rect[1], rect[0])
        if rect[0] > x or rect[1] > y:
            return None
    shapes = [[((0, 0), rect)]] + ([[((0, 0), (rect[1], rect[0]))]] if turn else [])
    if turn and (rect[1] > x or rect[0] > y):
        shapes = shapes[:1]
        turn = False
    size = [x, y]
    lo = [rng.randint(-2, 2), rng.randint(-2, 2)]
    sids = GhShapes(rng)
    objects = []
    for i in range(nb):
        ext = [gh_extent(s) for s in shapes]
        win = tuple((0, size[j] - min(e[1][j] for e in ext)) for j in range(2)) + (turn,)
        ground = i == 0 and rng.random() < 0.15
        objects.append((shapes, win, (0, 0), ground))
    lex_runs = [list(range(1 if objects[0][3] else 0, nb))] if rng.random() < 0.85 else []
    if lex_runs and len(lex_runs[0]) < 2:
        lex_runs = []
    inst = gh_instance(rng, size, lo, objects, sids, lex_runs, 1.0)
    if len(ge_solutions(inst, cap=17)) > 16:
        return None  # the rotating pallets of many solutions cost the file most
    return inst


def gh_scaled_copy(inst, seqs, c):
    """inst with every coordinate and length times c (origins, offsets,
    lengths, Lower and Upper): the same solutions, times c; the free room
    grows by c^k and the extents by c.  Narrowings scaled alike."""
    kinds = inst.kinds()
    f = lambda v: v * c
    maps = {'o': f, 'b': f, 's': lambda v: v}
    doms = [[maps[kinds[p]](v) for v in d] for p, d in enumerate(inst.doms)]
    objects = [(oid, sf, tuple(x if x[0] == 'v' else ('c', f(x[1])) for x in ofs)) for oid, sf, ofs in inst.objects]
    sboxes = [(sid, tuple(f(x) for x in t), tuple(f(x) for x in l)) for sid, t, l in inst.sboxes]
    copy = GeInstance(inst.k, objects, sboxes, doms, inst.lex, inst.volume, inst.bbox, inst.overlap, inst.pre,
                      inst.forms)
    assert all(FD_MIN <= v <= FD_MAX for d in doms for v in d)
    mseqs = [[(i, transform_narrowing(nar, maps[kinds[i]])) for i, nar in steps] for steps in seqs]
    return copy, mseqs


def gh_far_copy(j, inst, seqs):
    """The j-th far copy: the origins moved to the top (j mod 4 = 0) or
    the bottom (1) of the small integers (ge_far_copy), or everything
    times 7 (2) or times 1000 (3; the free room past a million cells,
    the pallet past 2^20 cells).  An instance with an object of several
    shapes is only moved (the polymorphic hole test visits every cell
    around a box: scaled, it would cost the file too much)."""
    how = j % 4
    poly = any(sf[0] == 'v' and len(inst.doms[sf[1]]) > 1 for _, sf, _ in inst.objects)
    if how < 2 or poly:
        how = how % 2
        return ge_far_copy(how, inst, seqs)
    return gh_scaled_copy(inst, seqs, 7 if how == 2 else 1000)


def gh_variant_lines(group):
    """The variants of a group, all of class gsound: geost with the
    instance's options (one labeling); with every option and
    longest_hole(true, 100) (four labelings, the first-fail walk, seqlab,
    entail_box); with every option and longest_hole(all, 1000) (one
    labeling, the walk, seqlab); the instance's random option sets (one
    labeling each, the walk, seqlab)."""
    lines = [f"oracle_variant({group}, v('geost(Objects, Sboxes, Options)', Vs, Data, oracle_geost(Vs, Data), "
             f"gsound, [labelings([{LABELINGS[0]}])]))."]
    lines.append(f"oracle_variant({group}, v('geost(Objects, Sboxes, [Options|every hole option, "
                 f"longest_hole(true, 100)])', Vs, Data, oracle_geost_with([{','.join(gh_every('true', 100))}], "
                 f"Vs, Data), gsound, [labelings([{','.join(LABELINGS[:4] + [GE_WALK])}]),seqlab,entail_box])).")
    lines.append(f"oracle_variant({group}, v('geost(Objects, Sboxes, [Options|every hole option, "
                 f"longest_hole(all, 1000)])', Vs, Data, oracle_geost_with([{','.join(gh_every('all', 1000))}], "
                 f"Vs, Data), gsound, [labelings([{LABELINGS[1]},{GE_WALK}]),seqlab])).")
    for k in range(1, GH_NSETS + 1):
        lab = LABELINGS[(k + 1) % len(LABELINGS)]
        lines.append(f"oracle_variant({group}, v('geost(Objects, Sboxes, [Options|option set {k}])', Vs, Data, "
                     f"oracle_gh_set({k}, Vs, Data), gsound, [labelings([{lab},{GE_WALK}]),seqlab])).")
    return lines


GH_PROLOG = r"""
% oracle_gh_set(+K, +Vs, +Data): geost with the K-th option set of the
% instance (oracle_gh_sets(Id, Sets)) after the instance's options.
oracle_gh_set(K, Vs, Data) :-
        Data = gd(Id, _, _, _),
        oracle_gh_sets(Id, Sets),
        oracle_nth(K, Sets, Set),
        oracle_geost_with(Set, Vs, Data).
"""


def gen_geost_holes():
    rng = random.Random(20270601)
    lines = oracle_file_start("geost_holes",
                              solutions_about("geost/3 with and without its hole and pallet options"),
                              GH_PROLOG, [ln for g in GH_GROUPS for ln in gh_variant_lines(g)], GE_LIBS)
    doms_of = lambda inst: inst.doms
    capped = lambda inst: ge_solutions(inst, cap=41)
    draws = {'geost_holes': random_gh_instance, 'geost_pallet': random_gp_instance,
             'geost_holes3d': random_gh3_instance,
             'geost_holes_turn': lambda r: random_gh_instance(r, 'turn'),
             'geost_holes_fixed': lambda r: random_gh_instance(r, 'fixed')}
    tests = []
    instances = []
    sets = []
    far = 0
    for group in GH_GROUPS[:-1]:
        for j, (inst, seqs) in enumerate(sampled_instances(rng, GH_INSTANCES[group], draws[group], capped,
                                                           doms_of)):
            todo = [(group, inst, seqs)]
            if group != 'geost_holes3d' and j % 5 == 4:
                copy, mseqs = gh_far_copy(far, inst, seqs)
                far += 1
                if all(copy.doms):
                    todo.append(('geost_holes_far', copy, mseqs))
            for g, one, oseqs in todo:
                sols = ge_solutions(one)
                ident = add_instance(instances, tests, g, one.doms, sols,
                                     front_states(one.doms, sols, oseqs, 'gsound',
                                                  lambda cur, one=one: ge_front(one, cur)),
                                     ge_data_text(len(instances) + 1, one))
                opts = gh_option_sets(rng, group == 'geost_pallet')
                sets.append(f"oracle_gh_sets({ident}, [{','.join('[' + ','.join(s) + ']' for s in opts)}]).")
    lines += ["% ---- Option sets ----", "", "% oracle_gh_sets(Id, Sets): the random option sets of instance Id.",
              ""] + sets + [""]
    return oracle_file_text(lines, instances, tests, every="its group")
