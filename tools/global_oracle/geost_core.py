"""What the four geost families of the oracle generator (geost.py,
geost_rules.py, geost_options.py, geost_holes.py) share: the instance and
its vector, the brute force of its solutions, the front end's domains,
the copies moved to the ends of the small integers or spread out, the
instance's data text, and the shared Prolog their test files include."""

from .core import FD_MAX, field_text, ranked_search, transform_narrowing


# Shape ids and object ids the instances draw from (negative ones too).
GE_SIDS = [0, 1, 2, 3, 5, 8, -2]
GE_OIDS = [-4, -1, 0, 1, 2, 3, 7, 12, 100]

# The least coordinate (origins, offsets, Lower, Upper) geost takes:
# -(2^28 - 1), the small integers being symmetric for it.
GE_MIN = -FD_MAX


class GeInstance:
    """A geost instance in k dimensions.  objects: (oid, shape field,
    origin fields), each field ('v', K) (position K of the vector) or
    ('c', V) (the integer V written in the object); sboxes: (sid, t, l) as
    written (in any order, now and then one twice: the front end sorts
    them and drops duplicates); doms: the vector's domains.  Options: lex,
    the chains (lists of object ids, maybe naming no object); volume, the
    field of V or None; bbox, None or (Lowers, Uppers), k fields each;
    overlap: None (not given), True or False; pre: option terms (text)
    that the instance's own options override (the last of a kind wins);
    forms: how each object and sbox is written (with or without its
    attribute list)."""

    def __init__(self, k, objects, sboxes, doms, lex=(), volume=None, bbox=None, overlap=None, pre=(),
                 forms=None):
        self.k = k
        self.objects = objects
        self.sboxes = sboxes
        self.doms = [list(d) for d in doms]
        self.lex = [list(c) for c in lex]
        self.volume = volume
        self.bbox = bbox
        self.overlap = overlap
        self.pre = list(pre)
        self.forms = forms if forms is not None else [0] * (len(objects) + len(sboxes))

    @property
    def n(self):
        return len(self.objects)

    def shapes(self):
        """sid -> the distinct sboxes (t, l) of the shape."""
        out = {}
        for sid, t, l in self.sboxes:
            if (t, l) not in out.setdefault(sid, []):
                out[sid].append((t, l))
        return out

    def lex_pairs(self):
        """The pairs (i, j) of object numbers, i just before j in a chain:
        an identifier that names no object splits its chain."""
        num = {oid: i for i, (oid, _, _) in enumerate(self.objects)}
        pairs = []
        for chain in self.lex:
            prev = None
            for oid in chain:
                cur = num.get(oid)
                if prev is not None and cur is not None:
                    pairs.append((prev, cur))
                prev = cur
        return pairs

    def kinds(self):
        """Per position: 's' (a shape variable), 'o' (an origin), 'b' (a
        Lower or Upper variable) or 'V'."""
        out = ['o'] * len(self.doms)
        for _, sf, ofs in self.objects:
            if sf[0] == 'v':
                out[sf[1]] = 's'
        if self.volume is not None:
            out[self.volume[1]] = 'V'
        if self.bbox is not None:
            for f in self.bbox[0] + self.bbox[1]:
                out[f[1]] = 'b'
        return out

    def object_positions(self, i):
        _, sf, ofs = self.objects[i]
        return sorted({f[1] for f in (sf,) + tuple(ofs) if f[0] == 'v'})

    def shared(self):
        """Some position is held by two fields."""
        seen = []
        for _, sf, ofs in self.objects:
            seen += [f[1] for f in (sf,) + tuple(ofs) if f[0] == 'v']
        return len(seen) != len(set(seen))


def ge_boxes(shape, x):
    """The boxes an object with sboxes shape covers at origin x: per sbox
    of no zero length, its (low corner, high corner), high exclusive."""
    out = []
    for t, l in shape:
        if min(l) > 0:
            out.append((tuple(a + b for a, b in zip(x, t)), tuple(a + b + c for a, b, c in zip(x, t, l))))
    return out


def ge_meet(p, q):
    """Two lists of boxes share a cell."""
    for lo1, hi1 in p:
        for lo2, hi2 in q:
            if all(a < d and c < b for a, b, c, d in zip(lo1, hi1, lo2, hi2)):
                return True
    return False


def ge_volume(shape):
    """The number of cells of a shape (its sboxes never share one)."""
    v = 0
    for _, l in shape:
        p = 1
        for x in l:
            p *= x
        v += p
    return v


def ge_solutions(inst, cap=None, use_lex=True, use_bbox=True, use_overlap=True, whole=None):
    """Every vector within the domains meeting the constraint, ascending:
    each shape variable a shape id; unless overlap(true), no two objects
    share a cell (an sbox with a length 0 covers none); every chain's
    consecutive objects with origins lexicographically non-decreasing
    (coordinates in the order 0..k-1); with bounding_box(Lower, Upper),
    every sbox of no zero length starting at or after Lower[j] and ending
    (start plus length) at or before Upper[j]; with volume(V), V the sum
    of the cells of the objects' shapes.  use_*: False for the broken
    variants' views; cap: stop after that many solutions (unsorted
    then); whole: a further test of a whole vector (given the reader of
    a field's value), made at every leaf."""
    shapes = inst.shapes()
    nv = len(inst.doms)
    overlap = bool(inst.overlap) or not use_overlap
    bbox = inst.bbox if use_bbox else None
    pairs = inst.lex_pairs() if use_lex else []
    order = []

    def add(f):
        if f[0] == 'v' and f[1] not in order:
            order.append(f[1])

    if bbox is not None:
        for f in bbox[0] + bbox[1]:
            add(f)
    for _, sf, ofs in inst.objects:
        add(sf)
        for f in ofs:
            add(f)
    if inst.volume is not None:
        add(inst.volume)
    order += [p for p in range(nv) if p not in order]
    rank = {p: r for r, p in enumerate(order)}
    bb_ranks = [rank[f[1]] for f in bbox[0] + bbox[1] if f[0] == 'v'] if bbox is not None else []
    done_at = []
    for i in range(inst.n):
        done_at.append(max([rank[p] for p in inst.object_positions(i)] + bb_ranks + [-1]))
    cur = [None] * nv

    def val(f):
        return f[1] if f[0] == 'c' else cur[f[1]]

    placed = {}

    def fits(i, earlier):
        _, sf, ofs = inst.objects[i]
        sid = val(sf)
        if sid not in shapes:
            return False
        x = tuple(val(f) for f in ofs)
        boxes = ge_boxes(shapes[sid], x)
        if bbox is not None:
            low = [val(f) for f in bbox[0]]
            up = [val(f) for f in bbox[1]]
            for lo, hi in boxes:
                if any(lo[j] < low[j] or hi[j] > up[j] for j in range(inst.k)):
                    return False
        for j in earlier:
            if not overlap and ge_meet(boxes, placed[j][1]):
                return False
        for a, b in pairs:
            if a == i and b in earlier and not x <= placed[b][0]:
                return False
            if b == i and a in earlier and not placed[a][0] <= x:
                return False
        placed[i] = (x, boxes, ge_volume(shapes[sid]))
        return True

    def total_ok():
        if whole is not None and not whole(val):
            return False
        if inst.volume is None:
            return True
        return val(inst.volume) == sum(placed[i][2] for i in range(inst.n))

    vrank = rank[inst.volume[1]] if inst.volume is not None else None
    if vrank is not None and (whole is not None or any(done_at[i] > vrank for i in range(inst.n))):
        vrank = None  # V is not last (shared positions): checked at the leaves
    return ranked_search(inst.doms, order, done_at, fits, cur, cap, total_ok, vrank)


def ge_front(inst, cur):
    """The domains as the front end leaves them: shape variables cut to
    the shape ids, V to 0..sup."""
    sids = set(inst.shapes())
    kinds = inst.kinds()
    out = []
    for p, d in enumerate(cur):
        if kinds[p] == 's':
            d = [v for v in d if v in sids]
        elif kinds[p] == 'V':
            d = [v for v in d if v >= 0]
        out.append(list(d))
    return out


def random_ge_shape(rng, k):
    """1 to 3 sboxes that share no cell: offsets -1..2, lengths 1..3, now
    and then a length 0 (such an sbox covers nothing, and may lie
    anywhere)."""
    boxes = []
    for _ in range(rng.choice([1, 1, 2, 2, 3])):
        for _ in range(20):
            t = tuple(rng.randint(-1, 2) for _ in range(k))
            l = [rng.randint(1, 3) if k == 2 else rng.randint(1, 2) for _ in range(k)]
            if rng.random() < 0.12:
                l[rng.randrange(k)] = 0
            l = tuple(l)
            cells = ge_boxes([(t, l)], (0,) * k)
            if (t, l) not in boxes and not ge_meet(cells, ge_boxes(boxes, (0,) * k)):
                boxes.append((t, l))
                break
    return boxes


class GeBuilder:
    """Lays out the vector: per object its shape variable and its origins,
    then V, the Lowers and the Uppers; a fixed shape or origin is now and
    then written as an integer rather than a variable."""

    def __init__(self, rng):
        self.rng = rng
        self.doms = []

    def field(self, dom, const_rate=0.4):
        if len(dom) == 1 and self.rng.random() < const_rate:
            return ('c', dom[0])
        self.doms.append(list(dom))
        return ('v', len(self.doms) - 1)

    def var(self, dom):
        return self.field(dom, 0.0)


def ge_reach(inst):
    """The least start and the greatest end of any sbox of no zero length
    at any origin of the domains, per dimension (None when no object
    covers anything)."""
    shapes = inst.shapes()
    lo = [None] * inst.k
    hi = [None] * inst.k
    for _, sf, ofs in inst.objects:
        sids = [sf[1]] if sf[0] == 'c' else inst.doms[sf[1]]
        for sid in sids:
            for t, l in shapes.get(sid, []):
                if min(l) == 0:
                    continue
                for j, f in enumerate(ofs):
                    d = [f[1]] if f[0] == 'c' else inst.doms[f[1]]
                    a, b = d[0] + t[j], d[-1] + t[j] + l[j]
                    lo[j] = a if lo[j] is None else min(lo[j], a)
                    hi[j] = b if hi[j] is None else max(hi[j], b)
    return lo, hi


def ge_root(a, k):
    """The greatest integer whose k-th power is at most a (a >= 0)."""
    r = int(round(a ** (1.0 / k)))
    while r ** k > a:
        r -= 1
    while (r + 1) ** k <= a:
        r += 1
    return max(r, 1)


def ge_far_copy(k, inst, seqs):
    """The coordinates moved to the top or the bottom of the small
    integers: the origins (with Lower and Upper) so that the sboxes reach
    the end, or the sboxes' offsets instead (the origins stay; Lower and
    Upper move); or everything spread by the largest factor c that keeps
    every coordinate (and V, which grows by c^k) a small integer; or,
    without a bounding box, the origins so that the greatest (least) is
    the end itself, the sboxes covering cells beyond it.  Narrowings moved
    alike."""
    kinds = inst.kinds()
    shapes = inst.shapes()
    ovals = [v for p, d in enumerate(inst.doms) if kinds[p] == 'o' for v in d]
    ovals += [f[1] for _, _, ofs in inst.objects for f in ofs if f[0] == 'c']
    bvals = [v for p, d in enumerate(inst.doms) if kinds[p] == 'b' for v in d]
    ts = [t[j] for _, t, _ in inst.sboxes for j in range(inst.k)]
    ends = [t[j] + l[j] for _, t, l in inst.sboxes for j in range(inst.k)]
    hi = max([max(ovals) + max(ends)] + bvals)
    lo = min([min(ovals) + min(ts)] + bvals)
    how = k % 7
    if how >= 5 and inst.bbox is not None:
        how -= 5
    fo = fb = fv = lambda v: v
    ft = lambda t: t
    fl = lambda l: l
    if how == 0:
        off = FD_MAX - hi
        fo = fb = lambda v: v + off
    elif how == 1:
        off = GE_MIN - lo
        fo = fb = lambda v: v + off
    elif how >= 5:
        # The origins themselves at the end: the sboxes reach past it.
        off = FD_MAX - max(ovals) if how == 5 else GE_MIN - min(ovals)
        fo = lambda v: v + off
    elif how in (2, 3):
        if how == 2:
            off = min(FD_MAX - hi, FD_MAX - max(ends))
        else:
            off = max(GE_MIN - lo, -FD_MAX - min(ts))
        fb = lambda v: v + off
        ft = lambda t: t + off
    else:
        c = FD_MAX // max([abs(lo), abs(hi), 1] + [abs(t) for t in ts] + [abs(e) for e in ends])
        if inst.volume is not None:
            vmax = max(max(inst.doms[inst.volume[1]]), 1)
            c = min(c, ge_root(FD_MAX // vmax, inst.k))
        fo = fb = ft = fl = lambda v: v * c
        fv = lambda v: v * c ** inst.k
    maps = {'o': fo, 'b': fb, 'V': fv, 's': lambda v: v}
    doms = [[maps[kinds[p]](v) for v in d] for p, d in enumerate(inst.doms)]
    doms = [[v for v in d if GE_MIN <= v <= FD_MAX] for d in doms]
    objects = [(oid, sf, tuple(f if f[0] == 'v' else ('c', fo(f[1])) for f in ofs))
               for oid, sf, ofs in inst.objects]
    sboxes = [(sid, tuple(ft(x) for x in t), tuple(fl(x) for x in l)) for sid, t, l in inst.sboxes]
    copy = GeInstance(inst.k, objects, sboxes, doms, inst.lex, inst.volume, inst.bbox, inst.overlap, inst.pre,
                      inst.forms)
    for _, t, l in sboxes:
        assert all(abs(x) <= FD_MAX for x in t) and all(0 <= x <= FD_MAX for x in l), (t, l)
    for _, sf, ofs in objects:
        for j, f in enumerate(ofs):
            d = [f[1]] if f[0] == 'c' else doms[f[1]]
            assert GE_MIN <= d[0] and d[-1] <= FD_MAX
            for sid in ([sf[1]] if sf[0] == 'c' else doms[sf[1]]):
                for t, l in copy.shapes().get(sid, []):
                    assert how >= 5 or GE_MIN <= d[0] + t[j] and d[-1] + t[j] + l[j] <= FD_MAX
    mseqs = [[(i, transform_narrowing(nar, maps[kinds[i]])) for i, nar in steps] for steps in seqs]
    return copy, mseqs


def ge_list_text(xs):
    return "[" + ",".join(str(x) for x in xs) + "]"


def ge_options_text(inst):
    """The instance's options: the overridden ones first, then lex,
    volume, bounding_box and overlap."""
    opts = list(inst.pre)
    for chain in inst.lex:
        opts.append(f"lex({ge_list_text(chain)})")
    if inst.volume is not None:
        opts.append(f"volume({field_text(inst.volume)})")
    if inst.bbox is not None:
        lows = ",".join(field_text(f) for f in inst.bbox[0])
        ups = ",".join(field_text(f) for f in inst.bbox[1])
        opts.append(f"bounding_box([{lows}],[{ups}])")
    if inst.overlap is not None:
        opts.append(f"overlap({'true' if inst.overlap else 'false'})")
    return "[" + ",".join(opts) + "]"


def ge_data_text(ident, inst):
    """gd(Id, Objects, Sboxes, Options): the objects and options with v(K)
    for the K-th variable of the vector, each object and sbox written with
    or without its (empty) attribute list; Id the instance's."""
    objs = []
    for i, (oid, sf, ofs) in enumerate(inst.objects):
        origin = "[" + ",".join(field_text(f) for f in ofs) + "]"
        attrs = ",[]" if inst.forms[i] else ""
        objs.append(f"object({oid},{field_text(sf)},{origin}{attrs})")
    sbs = []
    for j, (sid, t, l) in enumerate(inst.sboxes):
        attrs = ",[]" if inst.forms[inst.n + j] else ""
        sbs.append(f"sbox({sid},{ge_list_text(t)},{ge_list_text(l)}{attrs})")
    return f"gd({ident},[{','.join(objs)}],[{','.join(sbs)}],{ge_options_text(inst)})"


# The labeling of the main variants that checks soundness at every node
# of a first-fail search (oracle_ge_ff_walk in GE_LIBS).
GE_WALK = "lab([ff],false,oracle_ge_ff_walk)"

# The Prolog every geost family's file includes after oracle_lib.pl (from
# tests/prolog/shared/): how the variants post, the walk above and the
# decomposition.
GE_LIBS = ('oracle_geost_lib.pl',)
