"""Family geost of the oracle generator: geost/2,3,4 in two and three
dimensions with polymorphic objects, lex, volume, bounding_box and
overlap, the test file tests/prolog/oracle_geost.pl.

Family geost.  An instance has k = 2 or 3 dimensions and 2 to 4 objects
object(Oid, Sid, Origin) (now and then with an attribute list []):
distinct identifiers (negative ones too), the shape variable over 1 to 3
shape ids of a pool of 1 to 4 (negative ones too; now and then a value
that is no shape id, which the front end removes; a fixed one now and then
written as an integer), origins over small windows with holes and
negative values (fixed ones now and then integers).  A shape has 1 to 3
sboxes sbox(Sid, T, L) that share no cell (offsets -1..2, lengths 1..3,
now and then a length 0: such an sbox covers nothing); the sbox list comes
shuffled, now and then with one sbox twice.  Its vector is per object the
shape variable and the origins, then V, then Lower and Upper of each
dimension; its Data gd(Id, Objects, Sboxes, Options) (v(K) for the K-th
variable, Id the instance's number).

A solution: every shape variable a shape id; unless the last overlap
option is overlap(true), no two objects share a cell (an sbox covers the
cells x + t .. x + t + l - 1 of each dimension; one with a length 0 covers
none); with lex(Oids), the origins of consecutive objects of each chain
lexicographically non-decreasing, coordinates in the order 0..k-1 (equal
origins allowed: the lexicographic bounds forbid only the origins smaller
than the predecessor's; an identifier that names no object splits its
chain); with bounding_box(Lower, Upper), every sbox of no zero length
starts at or after Lower[j] and ends (start plus length) at or before
Upper[j] (Lower and Upper need not be the tightest box); with volume(V),
V is the sum of the cells of the shapes taken.  (The room bound on V
follows from the others: objects that share no cell fit in their
bounding box.)

The groups (a kind of instance each): geost (no option), geost_lex (one
or two chains), geost_volume (V over some of the totals the shapes allow,
values none does, a negative one, or an interval), geost_bbox (Lower and
Upper over one to three values around the objects' reach), geost_overlap
(overlap(true) with lex, volume or bounding_box); some instances of each
add an option of another kind, overlap(false), or an option overridden by
a later one of the same kind.  Every fifth instance comes again (group
geost_far from geost and geost_lex, geost_options_far from the others)
with its origins (and Lower and Upper) moved to the top or the bottom of
the small integers (the sboxes reaching the end; without a bounding box
also the origins themselves at the end, the sboxes covering cells past
it), or the sboxes' offsets moved there instead, or everything spread by
the largest factor c that keeps each coordinate a small integer (V
spread by c^k); narrowings moved alike.  Then instances
with shared variables (group geost_shared, its own seed): an object that
reuses an earlier object's origin (of either dimension) or shape
variable, or one object with the same variable in two dimensions; and
instances whose shapes have 2^31 cells and more, with volume(V) (group
geost_big, its own seed: 3-D shapes of 2^32 + 5, 2^32 and 2^31 cells,
whose counts modulo 2^32 are small or negative, 2-D ones of 2^28 - 1 and
2^28 cells, small ones; V over exact totals that are small integers and
the totals modulo 2^32 and 2^31; half with overlap(true)).

Classes, for the domains D of a state and P the projection of the
solutions within D:
  gsound  within the front end's domains (shape variables cut to the
       shape ids, V to 0..sup), containing P; P once every shape and
       origin variable is fixed (failure when no solution is left).
  gsweep  gsound within an upper chain that is exact where the sweep
       promises it: when all objects but one are ground (no V, Lower or
       Upper, no overlap, no shared variable), the free object's shape
       domain is P's and each of its origins lies within P's least and
       greatest value, unless a narrowing of that object's variables may
       have gone unnoticed (it may leave both bounds of the domain, and
       every value of the shape's, as they were) since the object was
       last surely woken.  The chain: after posting the front end's
       domains; after a narrowing the previous upper domains cut by it;
       either cut to P's bounds as said.
The variants: geost itself (geost/2 without options, else geost/3; every
labeling, a first-fail walk that checks every node, seqlab,
entail_box), with task_intervals(true) after the instance's options, with
every option that changes no solution (false before the instance's
options, true after them, through geost/4 with no rules), and the
decomposition by reified inequalities (class gsound, a reference).  The
walk (oracle_ge_ff_walk) labels the variable of least domain first, its
values upwards, and after every choice checks that each solution agreeing
with the choices so far is still within the domains (and that a choice
fails only when none agrees).  The broken variants (lex left out, the
bounding box left out, overlap(true) added) must be rejected on an
instance where they admit non-solutions.  The hand tests at the end of
the file: V of a shape of 2^28 - 1 cells, shapes past 2^31 cells removed
by the volume, the room of a row that a target fixed in x but not in y
must not be counted against, lex with equal origins and a split chain,
and the bounds of bounding_box (not the tightest box, sboxes of length 0
not counted).
"""

import random

from .core import (FD_MAX, State, add_instance, box_size, classed_variant_lines, contains, narrow,
                   narrowing_walk, oracle_file_start, oracle_file_text, projection, random_origin,
                   rejected_tests, sampled_instances, solutions_about, within)
from .geost_core import (GE_LIBS, GE_OIDS, GE_SIDS, GE_WALK, GeBuilder, GeInstance, ge_data_text, ge_far_copy,
                         ge_front, ge_reach, ge_solutions, ge_volume, random_ge_shape)


# Identifiers that name no object: a chain holding one is split there.
GE_ABSENT_OIDS = [55, -9]


def ge_surely_woken(kind, up, low, nar):
    """The narrowing nar surely wakes the constraint on a variable whose
    domain lies within up and contains low (None: no solution left): for
    a shape variable (woken on any change) it removes a value of low; for
    an origin (woken on either bound) every value that can be the
    domain's least, or every value that can be its greatest."""
    new = narrow(up, nar)
    if not new:
        return True
    if low is None:
        return False
    if kind == 's':
        return any(v not in new for v in low)
    return all(v not in new for v in up if v <= low[0]) or all(v not in new for v in up if v >= low[-1])


def ge_states(inst, sols, seqs):
    """Class gsound: within the front end's domains, containing the
    projection P of the solutions left; P itself once every variable of
    the objects is fixed.  Class gsweep: the same, within an upper chain
    that is exact where the sweep promises it: when all objects but one
    are ground (and the instance has no V, Lower or Upper, no overlap and
    no shared variable), the free object's shape domain is P's and each of
    its origins lies within P's least and greatest value, unless a
    narrowing of that object's variables may have gone unnoticed (it
    could leave both bounds of the domain as they were) since it was last
    surely woken.  The chain: after posting the front end's domains, after
    a narrowing the previous upper domains cut by it; either then cut to
    P's bounds as said."""
    kinds = inst.kinds()
    objpos = [inst.object_positions(i) for i in range(inst.n)]
    all_objpos = sorted({p for ps in objpos for p in ps})
    sweepable = inst.volume is None and inst.bbox is None and not inst.overlap and not inst.shared()
    holder = {}

    def state(cur, step=None):
        st = State()
        front = ge_front(inst, cur)
        left = within(sols, cur)
        low = projection(cur, left)
        ground = all(len(front[p]) == 1 for p in all_objpos)
        if any(not d for d in front):
            st.add('gsound', None, None)
        else:
            st.add('gsound', low if ground else front, low)
        # The upper chain of gsweep.
        if step is None:
            up = None if any(not d for d in front) else front
            holder['stale'] = set()
        else:
            i, nar = step
            prev_up, prev_low = holder['up'], holder['low']
            owners = [o for o in range(inst.n) if i in objpos[o]]
            if prev_up is None:
                up = None
            else:
                up = list(prev_up)
                up[i] = narrow(prev_up[i], nar)
                if not up[i]:
                    up = None
                for o in owners:
                    if ge_surely_woken(kinds[i], prev_up[i], None if prev_low is None else prev_low[i], nar):
                        holder['stale'].discard(o)
                    else:
                        holder['stale'].add(o)
        free = [o for o in range(inst.n) if any(len(front[p]) > 1 for p in objpos[o])]
        if up is not None and (ground or (sweepable and len(free) == 1 and free[0] not in holder['stale'])):
            if low is None:
                up = None
            elif ground:
                up = low
            else:
                up = list(up)
                for p in objpos[free[0]]:
                    if kinds[p] == 's':
                        up[p] = [v for v in up[p] if v in low[p]]
                    else:
                        up[p] = [v for v in up[p] if low[p][0] <= v <= low[p][-1]]
        # Every solution left stays within the chain.
        assert up is not None or low is None, (inst.doms, cur)
        assert low is None or contains(up, low), (inst.doms, cur, up, low)
        holder['up'], holder['low'] = up, low
        st.add('gsweep', up, low)
        return st

    return narrowing_walk(inst.doms, seqs, state, chain=True)


def random_ge_instance(rng, kind):
    """An instance of the kind plain, lex, volume, bbox or overlap: k = 2
    (mostly) or 3; 2 to 4 objects with distinct identifiers (negative ones
    too), each with 1 to 3 candidate shapes of a pool of 1 to 4 (shape
    ids negative too; now and then a value that is no shape id, which the
    front end removes) and origins over small windows with holes and
    negative values (random_origin).  lex: one or two chains of two to
    four identifiers (now and then one that names no object); volume: V
    over some of the totals the shapes allow, values that none does, a
    negative one, or an interval; bbox: Lower and Upper variables over
    one to three values around the objects' reach (Lower now and then
    fixed at the least reach, Upper at the greatest); overlap: overlap(true)
    with lex, volume or bbox, or both of two.  Some instances of every
    kind give overlap(false), or an option of another kind, or a
    wrong-valued boolean that their own overrides."""
    k = 2 if rng.random() < 0.6 else 3
    n = rng.choice([2, 3, 3, 4]) if k == 2 else rng.choice([2, 2, 3, 3, 4])
    nshapes = rng.choice([1, 2, 2, 3, 3, 4])
    sids = rng.sample(GE_SIDS, nshapes)
    shapes = {sid: random_ge_shape(rng, k) for sid in sids}
    lo = [rng.randint(-5, 3) for _ in range(k)]
    span = [rng.randint(1, n + 1) if k == 2 else rng.randint(0, 2) for _ in range(k)]
    oids = rng.sample(GE_OIDS, n)
    b = GeBuilder(rng)
    objects = []
    for i in range(n):
        cand = sorted(rng.sample(sids, rng.randint(1, min(3, nshapes))))
        if rng.random() < 0.08:
            cand = sorted(set(cand) | {rng.choice([4, 9, -7])})
        sf = b.field(cand)
        ofs = tuple(b.field(random_origin(rng, lo[j], span[j], 0.3 if k == 2 else 0.45)) for j in range(k))
        objects.append((oids[i], sf, ofs))
    sboxes = [(sid, t, l) for sid in sids for t, l in shapes[sid]]
    if rng.random() < 0.15:
        sboxes.append(rng.choice(sboxes))
    rng.shuffle(sboxes)
    forms = [rng.randrange(2) for _ in range(n + len(sboxes))]
    inst = GeInstance(k, objects, sboxes, b.doms, forms=forms)
    kinds = [kind]
    if kind == 'overlap':
        inst.overlap = True
        kinds = rng.choice([['lex'], ['volume'], ['bbox'], ['lex', 'volume'], ['volume', 'bbox'], ['lex', 'bbox']])
    elif kind != 'plain' and rng.random() < 0.2:
        kinds.append(rng.choice([x for x in ['lex', 'volume', 'bbox'] if x != kind]))
    if 'lex' in kinds:
        pool = list(oids)
        rng.shuffle(pool)
        chains = []
        while len(pool) >= 2 and (not chains or rng.random() < 0.4):
            m = rng.randint(2, len(pool))
            chain = pool[:m]
            pool = pool[m:]
            if rng.random() < 0.15:
                chain.insert(rng.randint(0, len(chain)), rng.choice(GE_ABSENT_OIDS))
            chains.append(chain)
        inst.lex = chains
    if 'volume' in kinds:
        totals = {0}
        for _, sf, _ in objects:
            vs = [ge_volume(shapes[s]) for s in ([sf[1]] if sf[0] == 'c' else inst.doms[sf[1]]) if s in shapes]
            totals = {a + v for a in totals for v in vs} if vs else set()
        totals = sorted(totals)
        r = rng.random()
        if not totals or r < 0.15:
            vdom = list(range(0, rng.randint(5, 30)))
        elif r < 0.3:
            a = max(0, totals[0] - rng.randint(0, 2))
            vdom = list(range(a, totals[-1] + rng.randint(0, 2) + 1))
        else:
            vdom = set(rng.sample(totals, rng.randint(1, min(3, len(totals)))))
            if rng.random() < 0.4:
                vdom.add(rng.randint(0, totals[-1] + 3))
            if rng.random() < 0.15:
                vdom.add(-rng.randint(1, 3))
            vdom = sorted(vdom)
        inst.volume = b.var(vdom)
        inst.doms = b.doms
    if 'bbox' in kinds:
        rlo, rhi = ge_reach(inst)
        lows, ups = [], []
        for j in range(k):
            a = rlo[j] if rlo[j] is not None else lo[j]
            z = rhi[j] if rhi[j] is not None else lo[j] + span[j]
            if rng.random() < 0.2:
                lows.append(b.var([a]))
            else:
                lows.append(b.var(sorted(rng.sample(range(a - 2, a + 3), rng.randint(1, 3)))))
            if rng.random() < 0.2:
                ups.append(b.var([z]))
            else:
                ups.append(b.var(sorted(rng.sample(range(z - 2, z + 3), rng.randint(1, 3)))))
        inst.bbox = (lows, ups)
        inst.doms = b.doms
    r = rng.random()
    if r < 0.1 and not inst.overlap:
        inst.overlap = False
        if rng.random() < 0.5:
            inst.pre.append("overlap(true)")
    elif r < 0.15 and inst.overlap:
        inst.pre.append("overlap(false)")
    elif r < 0.2:
        inst.pre.append(rng.choice(["task_intervals(false)", "cumulative(true)", "polymorphism(false)"]))
    if box_size(inst.doms) > 40000:
        return None
    return inst


def random_ge_shared_instance(rng):
    """random_ge_instance's kind of instance (plain, lex or volume) in
    which an object reuses a variable of an earlier object (an origin,
    even of another dimension, or its shape variable), or one object
    holds the same variable in two dimensions."""
    for _ in range(100):
        inst = random_ge_instance(rng, rng.choice(['plain', 'plain', 'lex', 'volume']))
        if inst is not None:
            break
    else:
        return None
    objects = [(oid, sf, list(ofs)) for oid, sf, ofs in inst.objects]
    done = False
    for _ in range(rng.randint(1, 2)):
        r = rng.random()
        if r < 0.25:
            i = rng.randrange(inst.n)
            if inst.k >= 2 and objects[i][2][0][0] == 'v' and objects[i][2][1][0] == 'v':
                objects[i][2][1] = objects[i][2][0]
                done = True
            continue
        i, j = sorted(rng.sample(range(inst.n), 2))
        if r < 0.4:
            if objects[i][1][0] == 'v' and objects[j][1][0] == 'v':
                objects[j] = (objects[j][0], objects[i][1], objects[j][2])
                done = True
            continue
        a, c = rng.randrange(inst.k), rng.randrange(inst.k)
        if objects[i][2][a][0] == 'v' and objects[j][2][c][0] == 'v':
            objects[j][2][c] = objects[i][2][a]
            done = True
    if not done:
        return None
    used = sorted({f[1] for _, sf, ofs in objects for f in [sf] + ofs if f[0] == 'v'}
                  | ({inst.volume[1]} if inst.volume else set()))
    renum = {p: q for q, p in enumerate(used)}

    def rn(f):
        return f if f[0] == 'c' else ('v', renum[f[1]])

    new_objects = [(oid, rn(sf), tuple(rn(f) for f in ofs)) for oid, sf, ofs in objects]
    out = GeInstance(inst.k, new_objects, inst.sboxes, [inst.doms[p] for p in used], inst.lex,
                     rn(inst.volume) if inst.volume else None, None, inst.overlap, inst.pre, inst.forms)
    if box_size(out.doms) > 40000:
        return None
    return out


# Shapes of many cells: sid -> sboxes.  2^32 cells (whose count taken
# modulo 2^32 is 0), 2^32 + 5 (5 modulo 2^32), 2^31, 2^28 - 1 (the largest
# small integer), 2^28, and small ones.
GE_BIG_SHAPES = {
    1: [((0, 0, 0), (2048, 2048, 1024))],
    2: [((0, 0, 0), (2048, 2048, 1024)), ((2048, 0, 0), (1, 1, 5))],
    3: [((0, 0, 0), (2048, 2048, 512))],
    4: [((0, 0, 0), (16383, 16385, 1))],
    5: [((0, 0, 0), (16384, 16384, 1))],
    6: [((0, 0, 0), (1, 1, 5))],
    7: [((0, 0, 0), (2, 2, 1)), ((0, 0, 1), (1, 1, 0))],
    8: [((0, 0, 0), (8192, 16384, 1)), ((8192, 0, 0), (1, 3, 1))],
}


def random_ge_big_instance(rng):
    """Objects whose shapes have 2^31 cells and more (GE_BIG_SHAPES), with
    volume(V): 2 or 3 objects in 3 dimensions, each with 1 to 3 of the
    shapes, x origins among multiples of 20000 (so that the large shapes
    can lie apart), y and z origins 0 or 0..1; V over a few values: totals
    that are small integers, the totals modulo 2^32 and 2^31, the largest
    small integer, small values.  Half with overlap(true)."""
    k = 3
    n = rng.choice([2, 2, 3])
    b = GeBuilder(rng)
    oids = rng.sample(GE_OIDS, n)
    objects = []
    used = set()
    for i in range(n):
        cand = sorted(rng.sample(sorted(GE_BIG_SHAPES), rng.randint(1, 3)))
        used |= set(cand)
        sf = b.field(cand)
        xs = sorted(rng.sample([0, 20000, 40000, 60000], rng.randint(1, 3)))
        ofs = (b.field(xs), b.field([0] if rng.random() < 0.6 else [0, 1]), b.field([0]))
        objects.append((oids[i], sf, ofs))
    sboxes = [(sid, t, l) for sid in sorted(used) for t, l in GE_BIG_SHAPES[sid]]
    rng.shuffle(sboxes)
    totals = {0}
    for _, sf, _ in objects:
        vs = [ge_volume(GE_BIG_SHAPES[s]) for s in ([sf[1]] if sf[0] == 'c' else b.doms[sf[1]])]
        totals = {a + v for a in totals for v in vs}
    cands = {t for t in totals if t <= FD_MAX} | {t % 2 ** 32 for t in totals} | {t % 2 ** 31 for t in totals}
    cands = sorted(c for c in cands if 0 <= c <= FD_MAX)
    vdom = set(rng.sample(cands, min(len(cands), rng.randint(2, 5))))
    vdom |= {FD_MAX} if rng.random() < 0.3 else set()
    inst = GeInstance(k, objects, sboxes, b.doms)
    inst.volume = b.var(sorted(vdom))
    inst.doms = b.doms
    inst.overlap = True if rng.random() < 0.5 else None
    if box_size(inst.doms) > 5000:
        return None
    return inst


# Group, label, goal, class, main variant (every labeling, the walk,
# seqlab), entail_box.
GE_VARIANTS = [
    ('geost', "geost('Objects', 'Sboxes')", "oracle_geost(Vs, Data)", 'gsweep', True, True),
    ('geost', "geost('Objects', 'Sboxes', ['task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsweep', False, True),
    ('geost', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsweep', False, True),
    ('geost_lex', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsweep', True, True),
    ('geost_lex', "geost('Objects', 'Sboxes', ['Options'|'task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsweep', False, True),
    ('geost_lex', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsweep', False, True),
    ('geost_volume', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_volume', "geost('Objects', 'Sboxes', ['Options'|'task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsound', False, True),
    ('geost_volume', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsound',
     False, True),
    ('geost_bbox', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_bbox', "geost('Objects', 'Sboxes', ['Options'|'task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsound', False, True),
    ('geost_bbox', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsound',
     False, True),
    ('geost_overlap', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_overlap', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsound',
     False, True),
    ('geost_far', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsweep', True, True),
    ('geost_far', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsweep',
     False, True),
    ('geost_options_far', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True,
     True),
    ('geost_options_far', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)",
     'gsound', False, True),
    ('geost_shared', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_shared', "geost('Objects', 'Sboxes', every option, [])", "oracle_geost_all(Vs, Data)", 'gsound',
     False, True),
    ('geost_big', "geost('Objects', 'Sboxes', 'Options')", "oracle_geost(Vs, Data)", 'gsound', True, True),
    ('geost_big', "geost('Objects', 'Sboxes', ['Options'|'task_intervals(true)'])",
     "oracle_geost_with([task_intervals(true)], Vs, Data)", 'gsound', False, True),
    ('geost', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)", 'gsound',
     False, False),
    ('geost_lex', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)", 'gsound',
     False, False),
    ('geost_volume', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)",
     'gsound', False, False),
    ('geost_bbox', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)",
     'gsound', False, False),
    ('geost_overlap', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)",
     'gsound', False, False),
    ('geost_shared', "oracle_geost_decomposition('Vs', 'Data')", "oracle_geost_decomposition(Vs, Data)",
     'gsound', False, False),
    ('ge_no_lex', "geost('Objects', 'Sboxes', 'Options') without lex", "oracle_geost_no_lex(Vs, Data)", 'gsound',
     False, False),
    ('ge_no_bbox', "geost('Objects', 'Sboxes', 'Options') without bounding_box",
     "oracle_geost_no_bbox(Vs, Data)", 'gsound', False, False),
    ('ge_overlapping', "geost('Objects', 'Sboxes', ['Options'|'overlap(true)'])",
     "oracle_geost_with([overlap(true)], Vs, Data)", 'gsound', False, False),
]


GE_INSTANCES = [('geost', 'plain', 90), ('geost_lex', 'lex', 50), ('geost_volume', 'volume', 45),
                ('geost_bbox', 'bbox', 45), ('geost_overlap', 'overlap', 35)]
GE_SHARED_INSTANCES = 35
GE_BIG_INSTANCES = 12


def gen_geost():
    rng = random.Random(20270301)
    lines = oracle_file_start("geost", solutions_about("geost/2,3,4"), GE_HAND_PROLOG,
                             classed_variant_lines(GE_VARIANTS, [GE_WALK]), GE_LIBS)
    doms_of = lambda inst: inst.doms
    capped = lambda inst: ge_solutions(inst, cap=41)
    tests = []
    instances = []
    broken = {'ge_no_lex': None, 'ge_no_bbox': None, 'ge_overlapping': None}

    def add(group, inst, seqs):
        sols = ge_solutions(inst)
        ident = len(instances) + 1
        add_instance(instances, tests, group, inst.doms, sols, ge_states(inst, sols, seqs),
                     ge_data_text(ident, inst))
        return ident, sols

    far_k = 0
    for group, kind, count in GE_INSTANCES:
        base = sampled_instances(rng, count, lambda r: random_ge_instance(r, kind), capped, doms_of)
        for j, (inst, seqs) in enumerate(base):
            ident, sols = add(group, inst, seqs)
            if sols:
                # Instances on which leaving out lex or the bounding box,
                # or allowing overlaps, admits non-solutions: the broken
                # variants must be rejected there.
                if broken['ge_no_lex'] is None and inst.lex and not inst.overlap and \
                        ge_solutions(inst, use_lex=False) != sols:
                    broken['ge_no_lex'] = ident
                if broken['ge_no_bbox'] is None and inst.bbox and ge_solutions(inst, use_bbox=False) != sols:
                    broken['ge_no_bbox'] = ident
                if broken['ge_overlapping'] is None and not inst.overlap and \
                        ge_solutions(inst, use_overlap=False) != sols:
                    broken['ge_overlapping'] = ident
            if j % 5 == 0:
                copy, mseqs = ge_far_copy(far_k, inst, seqs)
                if any(not d for d in copy.doms):
                    copy, mseqs = ge_far_copy(0, inst, seqs)
                far_k += 1
                _, fsols = add('geost_far' if group in ('geost', 'geost_lex') else 'geost_options_far', copy, mseqs)
                # The moved copy has the moved solutions of the original.
                assert len(fsols) == len(sols)
    shared = sampled_instances(random.Random(20270302), GE_SHARED_INSTANCES, random_ge_shared_instance,
                               capped, doms_of)
    for inst, seqs in shared:
        add('geost_shared', inst, seqs)
    big = sampled_instances(random.Random(20270303), GE_BIG_INSTANCES, random_ge_big_instance, capped, doms_of)
    for inst, seqs in big:
        add('geost_big', inst, seqs)
    rejects = rejected_tests(["% The harness rejects a constraint that leaves out lex or the bounding",
                              "% box, or allows overlaps, on an instance where they matter."], broken)
    hand = ["", "% Worked cases by hand (helpers above)."] + GE_HAND_TESTS
    return oracle_file_text(lines, instances, tests + hand, rejects, every="its group")


# The hand tests' helper, written before the variants: only this family's
# file uses it, so it stays out of the shared GE_LIBS.
GE_HAND_PROLOG = r"""
% ---- Worked cases by hand ----

% oracle_ge_count(+Vs, +Goal, -N): the number of solutions of Goal
% labeled over Vs.
oracle_ge_count(Vs, Goal, N) :-
        findall(Vs, ( call(Goal), labeling([], Vs) ), Sols),
        length(Sols, N).
"""

# The hand tests (their helper is GE_HAND_PROLOG's).
GE_HAND_TESTS = r"""
% A shape of 16383 x 16385 cells: exactly the largest small integer.
test(geost_volume_largest_small_integer) :-
        geost([object(1, 1, [0, 0])], [sbox(1, [0, 0], [16383, 16385])], [volume(V)]),
        V == 268435455,
        \+ geost([object(1, 1, [0, 0]), object(2, 1, [20000, 0])], [sbox(1, [0, 0], [16383, 16385])],
                 [volume(_)]).

% Shapes of 2^32 + 5 and 2^31 cells (5 and 2^31 modulo 2^32; the second
% negative in 32 bits) beside one of 5: V is no small integer with either
% large one, so only the small shape is left.
test(geost_volume_past_2_31) :-
        S in 1..3,
        geost([object(1, S, [0, 0, 0])],
              [sbox(1, [0, 0, 0], [2048, 2048, 1024]), sbox(1, [2048, 0, 0], [1, 1, 5]),
               sbox(2, [0, 0, 0], [2048, 2048, 512]), sbox(3, [0, 0, 0], [1, 1, 5])],
              [volume(V)]),
        S == 3, V == 5,
        T in 1..2, W in 0..10,
        \+ geost([object(1, T, [0, 0, 0])],
                 [sbox(1, [0, 0, 0], [2048, 2048, 1024]), sbox(1, [2048, 0, 0], [1, 1, 5]),
                  sbox(2, [0, 0, 0], [2048, 2048, 512])],
                 [volume(W), overlap(true)]).

% Object 1 (two cells in a row) at x 0 or 2 on row 0 has no compulsory
% part; object 2 (three cells in a row) at x 0 lies on a row 1..5 in every
% solution.  Object 2 is fixed in x but not in y: the volume of object 2
% placed at its least origin must not be counted against the room of
% object 1's row.
test(geost_volume_room_of_a_row) :-
        X in {0, 2}, Y in 0..5,
        geost([object(1, 1, [X, 0]), object(2, 2, [0, Y])], [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [3, 1])],
              [volume(V)]),
        V == 5,
        oracle_ge_count([X, Y], true, 10).

% lex: origins non-decreasing, equal ones allowed (shapes of no cell, or
% overlap(true)); an identifier that names no object splits the chain.
test(geost_lex_non_strict) :-
        oracle_ge_count([X, Y], ( X in 0..2, Y in 0..2,
                                  geost([object(1, 1, [X, 0]), object(2, 1, [Y, 0])], [sbox(1, [0, 0], [0, 1])],
                                        [lex([1, 2])]) ), 6),
        oracle_ge_count([A, B], ( A in 0..2, B in 0..2,
                                  geost([object(1, 1, [0, A]), object(2, 1, [0, B])], [sbox(1, [0, 0], [1, 1])],
                                        [lex([1, 2]), overlap(true)]) ), 6),
        oracle_ge_count([C, D, E], ( C in 0..2, D in 0..2, E in 0..2,
                                     geost([object(1, 1, [C, 9]), object(2, 1, [D, 8]), object(3, 1, [E, 7])],
                                           [sbox(1, [0, 0], [1, 1])], [lex([1, 2, 55, 3])]) ), 9).

% bounding_box(Lower, Upper): every cell of an sbox within Lower .. Upper
% - 1; Lower and Upper are not the tightest box (Lower keeps every value
% up to the least start, Upper from the greatest end); an sbox of length
% 0 counts for nothing.
test(geost_bounding_box_bounds) :-
        L in -2..3, U in 1..5, LY in -1..1, UY in 0..2,
        geost([object(1, 1, [1, 0]), object(2, 2, [9, 9])], [sbox(1, [0, 0], [2, 1]), sbox(2, [0, 0], [0, 5])],
              [bounding_box([L, LY], [U, UY])]),
        fd_dom(L, -2..1), fd_dom(U, 3..5), fd_dom(LY, -1..0), fd_dom(UY, 1..2),
        X in 0..9,
        geost([object(1, 1, [X, 0])], [sbox(1, [0, 0], [2, 1])], [bounding_box([2, 0], [7, 1])]),
        fd_dom(X, 2..5).
""".strip("\n").split("\n")
