"""Family disjoint2 of the oracle generator: disjoint2/1,2 with wrapping,
margins and every option, the test file tests/prolog/oracle_disjoint2.pl.

Family disjoint2.  An instance has 2 to 4 rectangles r(X, L, Y, H) or
r(X, L, Y, H, T) (x origin, x length, y origin, y length, type; written
with the functors r, rect and f in turn): origins over small windows of
each dimension with holes and negative values (fixed, two or three values
within a hull of three, or scattered), lengths fixed 1..3 (mostly), 0,
{0, d}, two adjacent values, {1, 3} or a few values of 0..3; a fixed field
is now and then written as an integer rather than a variable.  A third
wrap in x, in y or in both (wrap(L0, R0, L1, R1), inf and sup for a
dimension that does not; origins reaching one past the borders, which the
front end cuts; every third after a wrap(inf, sup, inf, sup) that it must
override); half have 1 to 3 margins margin(T1, T2, A0, A1), at most one
per ordered pair of types, between typed items (types a, b, c, f(x), 1
and the absent type 0; amounts 0..2 per dimension, now and then sup,
which stands for any amount that is no integer).  Its vector: the
variables among the x origins, then the x lengths, the y origins and the
y lengths; its Data d2(Items, Options, WX, WY, Gaps) (the rectangles with
v(K) for the K-th variable, and the decomposition's view of the options).

A solution (the reading of disjoint2 this family holds the constraint
to): on a dimension that wraps, every origin lies within L..R-1 and every
rectangle has copies at the shifts -P, 0 and P (P = R - L; in both
dimensions at once when both wrap).  Two rectangles i and j, or a
rectangle and one of its own copies (a shift other than 0, 0), meet when
in both dimensions d their intervals, each widened at its far end by the
gap of its order, overlap: o_i + l_i + M(T_i, T_j) > o_j and
o_j + l_j + M(T_j, T_i) > o_i, where M(T1, T2) is the amount in d of the
margin from T1 to T2 (0 without one; sup: the inequality always holds).
When no margin names the pair of types (in either order), a rectangle
with a length of 0 meets nothing, whichever of the two the constraint is
moving, as without margins; so the same full assignment is accepted in
every labeling order.  A margin that names the pair applies to every
length, 0 included.  A solution has no two rectangles that meet.  Of
several margins of one order the largest of each dimension counts (each
margin holds; a hand test checks it).  The generator draws again an
instance on one of two corners this reading leaves open: copies two
periods away would make a difference (the constraint places copies at
-P, 0 and P only), or on a dimension that wraps a rectangle whose type
has a margin with itself could meet its own copy with the margin counted
twice.

Classes, for the domains D of a state and P the projection of the
solutions within D:
  d2sweep  within an upper chain, containing P; P once every variable is
       fixed (failure when that point is no solution).  The upper chain:
       after posting, the greatest fixpoint of the sweep's rule from the
       front end's domains; after a narrowing, the fixpoint from the
       previous upper domains cut by the narrowing when the narrowing
       surely wakes the constraint (woken on both bounds of an origin
       and the least value of a length: the narrowing removes every
       value that can be the domain's least, or for an origin its
       greatest, of a domain within the upper one and containing P),
       else those cut domains (a run of the constraint ends at a
       fixpoint of the rule, which holds every fixpoint below its
       start).  The rule: rectangle t's origin in dimension k is cut to
       the least and the greatest value v of its domain for which some
       value w of its other origin's domain places t at a point of no
       forbidden region: for every other rectangle s and shift, in each
       dimension d the origins max_d(s) + shift + 1 - M(T_t, T_s) - l_d(t)
       .. min_d(s) + shift + l_d(s) - 1 + M(T_s, T_t), with the least
       lengths (none when no margin names the pair and one of the four
       least lengths is 0); failure when a rectangle has no such value or
       its least lengths meet its own copy.  Options that add pruning
       stay within it too.
  d2sound  within the front end's domains (origins cut to the borders of
       a dimension that wraps), containing P; P once every variable is
       fixed.
The variants (group disjoint2, class d2sweep): disjoint2 itself (every
labeling, seqlab, entail_box), with global(true), with lean(true) and
decomposition(true), with synchronization(true), with all four after
the same four false (the last option of a kind wins); and the
decomposition by reified inequalities (class d2sound, a reference).
Every fifth instance comes again (group disjoint2_far) with its origins
and borders moved to either end of the small integers or by 2^27 + 5, or
with everything spread by the largest factor that keeps the values small
integers (areas past 2^31); narrowings moved alike.  Then instances with
shared variables (group d2_shared, its own seed, class d2sound): mostly
tasks of two or three parts that share their time origin and time length
(the structure that synchronization(true) reasons on: every length 1 in
the other dimension, origins over 2 to 4 slots there), beside one-part
tasks and fixed blockers, now and then wrapping or with a margin; else
random rectangles of which a later one reuses an earlier one's variable.
Their variants: with synchronization(true) (every labeling, seqlab,
entail_box), without, with every option, and the decomposition.  The
broken variants (the margins left out, the wrap left out) must be
rejected on an instance where they admit non-solutions.  The hand tests
at the end of the file: the pruning of a few worked cases (a row of three
that edge finding fills, also at areas past 2^31; three synchronised
parts; the wrap; margins of both orders and in y; an amount that is no
integer at both ends of the small integers; several margins of one
order; rectangles of length 0 under margins).
"""

import random

from .core import (FD_MAX, FD_MIN, State, add_instance, box_size, classed_variant_lines, contains, field_text,
                   narrow, narrowing_walk, oracle_file_start, oracle_file_text, projection, random_origin,
                   ranked_search, rejected_tests, sampled_instances, solutions_about, transform_narrowing,
                   with_far_copies, within)


# A margin amount that is no integer (the constraint reads it as sup), as a
# number larger than any two coordinates of the instances can differ.
D2_SUP = 10 ** 12


# Type terms of the items (Prolog text); None: a rectangle of four
# arguments, whose type is 0.
D2_TYPES = ['a', 'b', 'c', 'f(x)', '1']


# The functors the rectangles are written with (any compound is one).
D2_FUNCTORS = ['r', 'rect', 'f']


class D2Instance:
    """A disjoint2 instance: items, each (fields, type): fields the x
    origin, x length, y origin and y length, each ('v', K) (position K of
    the vector) or ('c', V) (the integer V written in the rectangle); type
    Prolog text or None.  doms: the vector's domains; wrap: per dimension
    None or (L, R) (origins within L..R-1, period R - L); margins:
    (T1, T2, A0, A1), an amount D2_SUP for one that is no integer."""

    def __init__(self, items, doms, wrap, margins, override=False):
        self.items = items
        self.doms = [list(d) for d in doms]
        self.wrap = list(wrap)
        self.margins = margins
        self.override = override  # a wrap(inf, sup, inf, sup) before the instance's own

    @property
    def n(self):
        return len(self.items)

    def kinds(self):
        """Per position: 'o' when some item has it as an origin (woken on
        both bounds), else 'l' (a length: woken on its minimum)."""
        out = ['l'] * len(self.doms)
        for fields, _ in self.items:
            for j in (0, 2):
                if fields[j][0] == 'v':
                    out[fields[j][1]] = 'o'
        return out

    def origin_dims(self):
        """Per position: the dimensions it is an origin of."""
        out = [set() for _ in self.doms]
        for fields, _ in self.items:
            for j in (0, 2):
                if fields[j][0] == 'v':
                    out[fields[j][1]].add(j // 2)
        return out

    def moved(self, fo, fl):
        """The instance with origins (and wrap borders) moved by fo and
        lengths by fl; a finite margin is a length."""
        dims = self.origin_dims()
        doms = [[fo(v) if dims[p] else fl(v) for v in d] for p, d in enumerate(self.doms)]
        items = []
        for fields, t in self.items:
            fs = tuple(f if f[0] == 'v' else ('c', fo(f[1]) if j in (0, 2) else fl(f[1]))
                       for j, f in enumerate(fields))
            items.append((fs, t))
        wrap = [None if w is None else (fo(w[0]), fo(w[1])) for w in self.wrap]
        margins = [(t1, t2, a0 if a0 >= D2_SUP else fl(a0), a1 if a1 >= D2_SUP else fl(a1))
                   for t1, t2, a0, a1 in self.margins]
        return D2Instance(items, doms, wrap, margins, self.override)


def d2_type(t):
    return '0' if t is None else t


def d2_gaps(margins):
    """Per ordered pair of types the largest amount of each dimension."""
    g = {}
    for t1, t2, a0, a1 in margins:
        old = g.get((t1, t2))
        g[(t1, t2)] = (a0, a1) if old is None else (max(old[0], a0), max(old[1], a1))
    return g


def d2_pair_margins(gaps, t1, t2):
    """The gaps an item of type t1 leaves before one of type t2, per
    dimension, the gaps the other way, and whether any margin names the
    pair."""
    m12 = gaps.get((t1, t2))
    m21 = gaps.get((t2, t1))
    return m12 or (0, 0), m21 or (0, 0), m12 is not None or m21 is not None


def d2_shifts(wrap, reach=1):
    """The shifts (x, y) of the copies of an item: multiples -reach..reach
    of the period in a dimension that wraps."""
    per = []
    for w in wrap:
        per.append([0] if w is None else [k * (w[1] - w[0]) for k in range(-reach, reach + 1)])
    return [(a, b) for a in per[0] for b in per[1]]


def d2_conflict(p, q, shift, m12, m21, named):
    """Placements p and q (x, l, y, h) of two items, q moved by shift,
    meet: in each dimension the two intervals, each widened at its far end
    by the gap its item leaves before the other, overlap (strictly);
    without a margin naming the pair, an item with a length of 0 meets
    nothing."""
    if not named and min(p[1], p[3], q[1], q[3]) <= 0:
        return False
    for d in (0, 1):
        a, la = p[2 * d], p[2 * d + 1]
        b, lb = q[2 * d] + shift[d], q[2 * d + 1]
        if not (a + la + m12[d] > b and b + lb + m21[d] > a):
            return False
    return True


def d2_self_conflict(p, shifts, mm, named):
    """Placement p meets one of its own copies (shifts other than (0, 0))."""
    return any(d2_conflict(p, p, s, mm, mm, named) for s in shifts if s != (0, 0))


def d2_field(f, cur):
    return [f[1]] if f[0] == 'c' else cur[f[1]]


def d2_front(inst, cur):
    """The domains as the front end leaves them: on a dimension that
    wraps the origins cut to L..R-1."""
    out = [list(d) for d in cur]
    for fields, _ in inst.items:
        for d in (0, 1):
            w = inst.wrap[d]
            f = fields[2 * d]
            if w is not None and f[0] == 'v':
                out[f[1]] = [v for v in out[f[1]] if w[0] <= v < w[1]]
    return out


def d2_solutions(inst, reach=1, use_margins=True, use_wrap=True, cap=None):
    """Every vector within the domains meeting the constraint, ascending:
    on a dimension that wraps every origin within L..R-1 and copies at the
    shifts of d2_shifts(reach); no two items meet at any shift (with the
    largest margin of each order and dimension), no item meets its own
    copy.  use_margins, use_wrap: False for the broken variants' views;
    cap: stop after that many solutions (unsorted then)."""
    wrap = inst.wrap if use_wrap else [None, None]
    gaps = d2_gaps(inst.margins if use_margins else [])
    shifts = d2_shifts(wrap, reach)
    types = [d2_type(t) for _, t in inst.items]
    nv = len(inst.doms)
    # The search fixes the variables item by item, so that each item is
    # checked as soon as it is placed.
    order = []
    for fields, _ in inst.items:
        for f in fields:
            if f[0] == 'v' and f[1] not in order:
                order.append(f[1])
    order += [p for p in range(nv) if p not in order]
    rank = {p: k for k, p in enumerate(order)}
    done_at = [max([rank[f[1]] for f in fields if f[0] == 'v'] + [-1]) for fields, _ in inst.items]
    cur = [None] * nv

    def place(i):
        return tuple(f[1] if f[0] == 'c' else cur[f[1]] for f in inst.items[i][0])

    def fits(i, earlier):
        p = place(i)
        for d in (0, 1):
            if wrap[d] is not None and not wrap[d][0] <= p[2 * d] < wrap[d][1]:
                return False
        mm, _, named = d2_pair_margins(gaps, types[i], types[i])
        if d2_self_conflict(p, shifts, mm, named):
            return False
        for j in earlier:
            m12, m21, named = d2_pair_margins(gaps, types[i], types[j])
            q = place(j)
            if any(d2_conflict(p, q, s, m12, m21, named) for s in shifts):
                return False
        return True

    return ranked_search(inst.doms, order, done_at, fits, cur, cap)


def d2_sweep(inst, doms):
    """The greatest fixpoint of the sweep's pruning from the domains doms
    (cut by the front end): each item's origin in dimension k bounded by
    the least and the greatest value of its domain at which, for some
    value w of its other origin's domain, the item placed there meets no
    forbidden region of another item (that item's compulsory part, from
    its origins' bounds and least lengths, at every shift, widened by the
    margins: for target t and source s in dimension d the origins
    max_d(s) + 1 - M(t, s) - dur_d(t) .. min_d(s) + dur_d(s) - 1 + M(s, t);
    none when no margin names the pair and one of the four least lengths
    is 0); failure when an item has no such value, or when its least
    lengths meet its own copy.  None on failure."""
    cur = d2_front(inst, doms)
    if any(not d for d in cur):
        return None
    gaps = d2_gaps(inst.margins)
    shifts = d2_shifts(inst.wrap)
    types = [d2_type(t) for _, t in inst.items]
    n = inst.n
    while True:
        changed = False
        for i, (fields, _) in enumerate(inst.items):
            p = (0, d2_field(fields[1], cur)[0], 0, d2_field(fields[3], cur)[0])
            mm, _, named = d2_pair_margins(gaps, types[i], types[i])
            if d2_self_conflict(p, shifts, mm, named):
                return None
        for t in range(n):
            tf = inst.items[t][0]
            lt = (d2_field(tf[1], cur)[0], d2_field(tf[3], cur)[0])
            regions = []
            for s in range(n):
                if s == t:
                    continue
                sf = inst.items[s][0]
                ls = (d2_field(sf[1], cur)[0], d2_field(sf[3], cur)[0])
                mts, mst, named = d2_pair_margins(gaps, types[t], types[s])
                if not named and min(lt + ls) <= 0:
                    continue
                so = (d2_field(sf[0], cur), d2_field(sf[2], cur))
                for sh in shifts:
                    box = []
                    for d in (0, 1):
                        lo = so[d][-1] + sh[d] + 1 - mts[d] - lt[d]
                        hi = so[d][0] + sh[d] + ls[d] - 1 + mst[d]
                        if hi < lo:
                            break
                        box.append((lo, hi))
                    else:
                        regions.append(box)
            for k in (0, 1):
                o = 1 - k
                fk = tf[2 * k]
                dk = d2_field(fk, cur)
                do = d2_field(tf[2 * o], cur)

                def free(v, w):
                    return not any(r[k][0] <= v <= r[k][1] and r[o][0] <= w <= r[o][1] for r in regions)

                feasible = [v for v in dk if any(free(v, w) for w in do)]
                if not feasible:
                    return None
                if fk[0] == 'v':
                    new = [v for v in cur[fk[1]] if feasible[0] <= v <= feasible[-1]]
                    if new != cur[fk[1]]:
                        cur[fk[1]] = new
                        changed = True
        if not changed:
            return cur


def d2_woken(kind, up, low, nar):
    """The narrowing nar surely wakes the constraint on a variable whose
    domain lies within up and contains low (None: no solution left): it
    removes every value that can be the domain's least (for a length,
    woken on its minimum) or, for an origin, every value that can be its
    greatest."""
    new = narrow(up, nar)
    if not new:
        return True
    if low is None:
        return False
    if all(v not in new for v in up if v <= low[0]):
        return True
    return kind == 'o' and all(v not in new for v in up if v >= low[-1])


def d2_states(inst, sols, seqs):
    """Class d2sweep: within an upper chain, containing the projection P of
    the solutions left, P itself once every variable is fixed.  The upper
    chain: after posting the sweep's fixpoint (d2_sweep) of the front
    end's domains; after a narrowing the sweep's fixpoint of the previous
    upper domains cut by the narrowing when it surely wakes the constraint
    (d2_woken: a run ends at a fixpoint of the sweep), else those cut
    domains.  Class d2sound: within the front end's domains, containing
    P, P once every variable is fixed."""
    kinds = inst.kinds()
    holder = {}

    def state(cur, step=None):
        st = State()
        front = d2_front(inst, cur)
        left = within(sols, cur)
        low = projection(cur, left)
        if step is None:
            up = d2_sweep(inst, cur)
        else:
            i, nar = step
            prev_up, prev_low = holder['up'], holder['low']
            if prev_up is None:
                up = None
            else:
                cut = list(prev_up)
                cut[i] = narrow(prev_up[i], nar)
                woken = d2_woken(kinds[i], prev_up[i], None if prev_low is None else prev_low[i], nar)
                up = d2_sweep(inst, cut) if woken else (None if not cut[i] else cut)
        if all(len(d) == 1 for d in front):
            up = low
        # The sweep's fixpoint keeps every solution.
        assert up is not None or low is None, (inst.doms, cur)
        assert low is None or contains(up, low), (inst.doms, cur, up, low)
        holder['up'], holder['low'] = up, low
        if any(not d for d in front):
            st.add('d2sound', None, None)
        else:
            st.add('d2sound', low if all(len(d) == 1 for d in front) else front, low)
        st.add('d2sweep', up, low)
        return st

    return narrowing_walk(inst.doms, seqs, state, chain=True)


def random_d2_length(rng):
    """A length's domain: fixed 1..3 (mostly), 0, {0, d}, two adjacent
    values, {1, 3} or a few values of 0..3."""
    r = rng.random()
    if r < 0.55:
        return [rng.randint(1, 3)]
    if r < 0.63:
        return [0]
    if r < 0.73:
        return [0, rng.randint(1, 3)]
    if r < 0.86:
        a = rng.randint(1, 2)
        return [a, a + 1]
    if r < 0.93:
        return [1, 3]
    return sorted(rng.sample(range(0, 4), rng.randint(2, 3)))


class D2Builder:
    """Lays out the vector: the x origins of the items, then the x lengths,
    the y origins and the y lengths; a fixed length or origin is now and
    then written as an integer rather than a variable."""

    def __init__(self, rng, const_rate=0.5):
        self.rng = rng
        self.const_rate = const_rate

    def build(self, doms4, types, wrap, margins):
        """doms4: per item the four fields' domains."""
        n = len(doms4)
        doms = []
        fields = [[None] * 4 for _ in range(n)]
        for j in (0, 1, 2, 3):
            for i in range(n):
                d = doms4[i][j]
                if len(d) == 1 and self.rng.random() < self.const_rate:
                    fields[i][j] = ('c', d[0])
                else:
                    fields[i][j] = ('v', len(doms))
                    doms.append(list(d))
        items = [(tuple(fields[i]), types[i]) for i in range(n)]
        return D2Instance(items, doms, wrap, margins)


def d2_unambiguous(inst):
    """Whether the instance stays off the corners the design leaves open:
    copies two periods away would change nothing (the constraint uses the
    shifts -P, 0, P only), and an item on a dimension that wraps, whose
    type has a margin with itself, stays clear of its own copy even with
    the margin counted twice.  The generator draws again otherwise."""
    if any(w is not None for w in inst.wrap):
        gaps = d2_gaps(inst.margins)
        for fields, t in inst.items:
            mm = gaps.get((d2_type(t), d2_type(t)))
            if mm is None:
                continue
            for d in (0, 1):
                w = inst.wrap[d]
                if w is not None and d2_field(fields[2 * d + 1], inst.doms)[-1] + 2 * mm[d] > w[1] - w[0]:
                    return False
        if d2_solutions(inst, reach=2) != d2_solutions(inst):
            return False
    return True


def random_d2_instance(rng):
    """2 to 4 items with origins over a window with holes and negative
    values in each dimension (random_origin), lengths of
    random_d2_length; a third of them wrapping in x, in y or in both
    (origins reaching one past the borders, which the front end cuts;
    every third after a wrap(inf, sup, inf, sup) that the instance's own
    wrap must override), half with 1 to 3 margins between typed items
    (both orders, amounts 0..2 per dimension, now and then one that is
    no integer); types a, b, c, f(x), 1, and the absent type 0."""
    n = rng.choice([2, 3, 3, 4, 4])
    kind = rng.choice(['plain', 'plain', 'plain', 'wrap', 'wrap', 'margin', 'margin', 'both'])
    lo = [rng.randint(-6, 4) for _ in range(2)]
    span = [rng.randint(1, n) for _ in range(2)]
    wrap = [None, None]
    if kind in ('wrap', 'both'):
        for d in rng.choice([[0], [1], [0, 1]]):
            left = lo[d] + rng.randint(0, 1)
            wrap[d] = (left, left + rng.randint(3, span[d] + 2))
    doms4 = [[random_origin(rng, lo[0], span[0], 0.3), random_d2_length(rng),
              random_origin(rng, lo[1], span[1], 0.3), random_d2_length(rng)] for _ in range(n)]
    margins = []
    if kind in ('margin', 'both'):
        pool = rng.sample(D2_TYPES, rng.randint(2, 3))
        types = [None if rng.random() < 0.15 else rng.choice(pool) for _ in range(n)]
        pairs = set()
        for _ in range(rng.randint(1, 3)):
            t1 = rng.choice(pool + ['0'] if rng.random() < 0.15 else pool)
            t2 = rng.choice(pool)
            if (t1, t2) in pairs:
                continue
            pairs.add((t1, t2))
            amounts = [D2_SUP if rng.random() < 0.08 else rng.randint(0, 2) for _ in range(2)]
            margins.append((t1, t2, amounts[0], amounts[1]))
    else:
        types = [None if rng.random() < 0.7 else rng.choice(D2_TYPES) for _ in range(n)]
    inst = D2Builder(rng).build(doms4, types, wrap, margins)
    inst.override = wrap != [None, None] and rng.random() < 0.33
    if box_size(inst.doms) > 40000 or not d2_unambiguous(inst):
        return None
    return inst


def random_d2_task_instance(rng):
    """Items with shared variables.  Mostly tasks made of parts (the
    structure of synchronization(true)): in the assignment dimension every
    length 1 and the origins over a few slots (base .. base+3, some
    fixed); a task's parts share its origin variable and its length (an
    integer or one variable) in the time dimension; one task of two or
    three parts, the other items one-part tasks or fixed blockers, now and
    then a second task of two parts, a wrap in either dimension or a
    margin (which switches the synchronisation off).  Else items of
    random_d2_instance's kind in which a later item reuses an earlier
    one's origin or length variable."""
    if rng.random() < 0.25:
        return random_d2_shared_instance(rng)
    adim = rng.choice([0, 1])
    tdim = 1 - adim
    base = rng.randint(-3, 3)
    nslots = rng.randint(2, 4)
    tlo = rng.randint(-4, 4)
    doms = []
    items = []

    def var(d):
        doms.append(list(d))
        return ('v', len(doms) - 1)

    def slot_dom():
        if rng.random() < 0.15:
            return [base + rng.randrange(nslots)]
        return sorted(rng.sample(range(base, base + nslots), rng.randint(2, nslots)))

    def time_dom():
        if rng.random() < 0.2:
            a = rng.randint(tlo, tlo + 4)
            return list(range(a, a + rng.randint(2, 4)))
        return sorted(rng.sample(range(tlo, tlo + 8), rng.randint(2, 4)))

    def task(nparts):
        t = var(time_dom())
        ln = ('c', rng.randint(1, 3)) if rng.random() < 0.7 else var([1, 2] if rng.random() < 0.6 else [1, 3])
        for _ in range(nparts):
            a = var(slot_dom()) if rng.random() < 0.85 else ('c', base + rng.randrange(nslots))
            f = [None] * 4
            f[2 * tdim], f[2 * tdim + 1] = t, ln
            f[2 * adim], f[2 * adim + 1] = a, ('c', 1)
            items.append((tuple(f), None))

    nfirst = rng.choice([2, 2, 3, 3])
    task(nfirst)
    rest = rng.randint(1, 4 - nfirst)
    if rest == 2 and rng.random() < 0.4:
        task(2)
    else:
        for _ in range(rest):
            if rng.random() < 0.5:
                task(1)
            else:
                f = [None] * 4
                t0 = rng.randint(tlo, tlo + 5)
                f[2 * tdim], f[2 * tdim + 1] = ('c', t0), ('c', rng.randint(1, 5))
                f[2 * adim], f[2 * adim + 1] = ('c', base + rng.randrange(nslots)), ('c', 1)
                items.append((tuple(f), None))
    wrap = [None, None]
    r = rng.random()
    if r < 0.15:
        wrap[tdim] = (tlo, tlo + rng.randint(6, 9))
    elif r < 0.25:
        wrap[adim] = (base, base + nslots)
    margins = []
    if rng.random() < 0.1:
        items = [(f, 'a') for f, _ in items]
        margins = [('a', 'a', rng.randint(0, 1), 0)] if adim == 1 else [('a', 'a', 0, rng.randint(0, 1))]
    inst = D2Instance(items, doms, wrap, margins)
    if box_size(inst.doms) > 40000 or not d2_unambiguous(inst):
        return None
    return inst


def random_d2_shared_instance(rng):
    """random_d2_instance's kind of items in which a later item reuses an
    earlier item's variable of the same kind (an origin or a length)."""
    for _ in range(100):
        inst = random_d2_instance(rng)
        if inst is not None:
            break
    else:
        return None
    items = [list(f) for f, _ in inst.items]
    types = [t for _, t in inst.items]
    for _ in range(rng.randint(1, 2)):
        i, j = sorted(rng.sample(range(inst.n), 2))
        k = rng.randrange(4)
        if items[i][k][0] == 'v' and items[j][k][0] == 'v':
            items[j][k] = items[i][k]
    used = sorted({f[1] for fs in items for f in fs if f[0] == 'v'})
    renum = {p: q for q, p in enumerate(used)}
    new_items = [(tuple(f if f[0] == 'c' else ('v', renum[f[1]]) for f in fs), t) for fs, t in zip(items, types)]
    out = D2Instance(new_items, [inst.doms[p] for p in used], inst.wrap, inst.margins, inst.override)
    if box_size(out.doms) > 40000 or not d2_unambiguous(out):
        return None
    return out


def d2_amount_text(a):
    return 'sup' if a >= D2_SUP else str(a)


def d2_options_text(inst):
    opts = []
    if inst.override:
        opts.append("wrap(inf,sup,inf,sup)")
    if inst.wrap != [None, None]:
        ends = []
        for w in inst.wrap:
            ends += ['inf', 'sup'] if w is None else [str(w[0]), str(w[1])]
        opts.append(f"wrap({','.join(ends)})")
    for t1, t2, a0, a1 in inst.margins:
        opts.append(f"margin({t1},{t2},{d2_amount_text(a0)},{d2_amount_text(a1)})")
    return "[" + ",".join(opts) + "]"


def d2_data_text(inst):
    """d2(Items, Options, WX, WY, Gaps): Items the rectangles with v(K)
    for the K-th variable of the vector (written with the functors of
    D2_FUNCTORS in turn), WX and WY w(L, R, P) or none, Gaps the largest
    amount g(T1, T2, A0, A1) per ordered pair of types (sup as sup)."""
    items = []
    for i, (fields, t) in enumerate(inst.items):
        args = [field_text(f) for f in fields]
        if t is not None:
            args.append(t)
        items.append(f"{D2_FUNCTORS[i % len(D2_FUNCTORS)]}({','.join(args)})")
    ws = ["none" if w is None else f"w({w[0]},{w[1]},{w[1] - w[0]})" for w in inst.wrap]
    gaps = ",".join(f"g({t1},{t2},{d2_amount_text(a[0])},{d2_amount_text(a[1])})"
                    for (t1, t2), a in sorted(d2_gaps(inst.margins).items()))
    return f"d2([{','.join(items)}],{d2_options_text(inst)},{ws[0]},{ws[1]},[{gaps}])"


def d2_far_copy(k, inst, seqs):
    """The origins (and wrap borders) moved to either end of the small
    integers or by 2^27 + 5, or everything spread out (origins, lengths,
    borders, finite margins) by the largest factor that keeps them small
    integers, so that areas pass 2^31; narrowings moved alike."""
    dims = inst.origin_dims()
    ovals = [v for p, d in enumerate(inst.doms) if dims[p] for v in d]
    ovals += [f[1] for fs, _ in inst.items for j, f in enumerate(fs) if f[0] == 'c' and j in (0, 2)]
    ovals += [v for w in inst.wrap if w is not None for v in w]
    lvals = [v for p, d in enumerate(inst.doms) if not dims[p] for v in d]
    lvals += [f[1] for fs, _ in inst.items for j, f in enumerate(fs) if f[0] == 'c' and j in (1, 3)]
    lvals += [a for m in inst.margins for a in m[2:] if a < D2_SUP]
    how = k % 4
    if how < 3:
        off = [FD_MAX - max(ovals), FD_MIN - min(ovals), 2 ** 27 + 5][how]
        fo = lambda v: v + off
        fl = lambda v: v
    else:
        c = FD_MAX // max([abs(v) for v in ovals + lvals] + [1])
        fo = fl = lambda v: v * c
    copy = inst.moved(fo, fl)
    mseqs = [[(i, transform_narrowing(nar, fo if dims[i] else fl)) for i, nar in steps] for steps in seqs]
    return copy, mseqs


# Group, label, goal, class, main variant (every labeling, seqlab),
# entail_box.
D2_VARIANTS = [
    ('disjoint2', "disjoint2('Rects', 'Options')", "oracle_disjoint2(Vs, Data)", 'd2sweep', True, True),
    ('disjoint2', "disjoint2('Rects', ['global(true)'|'Options'])",
     "oracle_disjoint2_with([global(true)], Vs, Data)", 'd2sweep', False, True),
    ('disjoint2', "disjoint2('Rects', ['lean(true)', 'decomposition(true)'|'Options'])",
     "oracle_disjoint2_with([lean(true), decomposition(true)], Vs, Data)", 'd2sweep', False, True),
    ('disjoint2', "disjoint2('Rects', ['synchronization(true)'|'Options'])",
     "oracle_disjoint2_with([synchronization(true)], Vs, Data)", 'd2sweep', False, True),
    ('disjoint2', "disjoint2('Rects', every option)", "oracle_disjoint2_all(Vs, Data)", 'd2sweep', False, True),
    ('disjoint2', "oracle_disjoint2_decomposition('Vs', 'Data')", "oracle_disjoint2_decomposition(Vs, Data)",
     'd2sound', False, False),
    ('disjoint2_far', "disjoint2('Rects', 'Options')", "oracle_disjoint2(Vs, Data)", 'd2sweep', True, True),
    ('disjoint2_far', "disjoint2('Rects', every option)", "oracle_disjoint2_all(Vs, Data)", 'd2sweep', False, True),
    ('d2_shared', "disjoint2('Rects', ['synchronization(true)'|'Options'])",
     "oracle_disjoint2_with([synchronization(true)], Vs, Data)", 'd2sound', True, True),
    ('d2_shared', "disjoint2('Rects', 'Options')", "oracle_disjoint2(Vs, Data)", 'd2sound', False, True),
    ('d2_shared', "disjoint2('Rects', every option)", "oracle_disjoint2_all(Vs, Data)", 'd2sound', False, True),
    ('d2_shared', "oracle_disjoint2_decomposition('Vs', 'Data')", "oracle_disjoint2_decomposition(Vs, Data)",
     'd2sound', False, False),
    ('d2_no_margins', "disjoint2('Rects') without the margins", "oracle_disjoint2_no_margins(Vs, Data)",
     'd2sound', False, False),
    ('d2_no_wrap', "disjoint2('Rects') without the wrap", "oracle_disjoint2_no_wrap(Vs, Data)", 'd2sound',
     False, False),
]


D2_INSTANCES = 240
D2_SHARED_INSTANCES = 50


def gen_disjoint2():
    rng = random.Random(20270215)
    lines = oracle_file_start("disjoint2", solutions_about("disjoint2/1,2"), D2_PROLOG,
                             classed_variant_lines(D2_VARIANTS))
    doms_of = lambda inst: inst.doms
    tests = []
    instances = []
    broken = {'d2_no_margins': None, 'd2_no_wrap': None}
    capped = lambda inst: d2_solutions(inst, cap=41)
    base = sampled_instances(rng, D2_INSTANCES, random_d2_instance, capped, doms_of)
    for group, (inst, seqs), (inst0, _) in with_far_copies(base, 'disjoint2', lambda k, b: d2_far_copy(k, *b)):
        sols = d2_solutions(inst)
        if group.endswith('_far'):
            # The moved copy has the moved solutions of the original.
            assert len(sols) == len(d2_solutions(inst0))
        ident = add_instance(instances, tests, group, inst.doms, sols, d2_states(inst, sols, seqs),
                             d2_data_text(inst))
        if group == 'disjoint2' and sols:
            # An instance on which leaving out the margins, or the wrap,
            # admits non-solutions: the broken variants must be rejected
            # there.
            if broken['d2_no_margins'] is None and inst.margins and \
                    d2_solutions(inst, use_margins=False) != sols:
                broken['d2_no_margins'] = ident
            if broken['d2_no_wrap'] is None and inst.wrap != [None, None] and not inst.margins and \
                    d2_solutions(inst, use_wrap=False) != sols:
                broken['d2_no_wrap'] = ident
    shared = sampled_instances(random.Random(20270216), D2_SHARED_INSTANCES, random_d2_task_instance,
                               capped, doms_of)
    for inst, seqs in shared:
        sols = d2_solutions(inst)
        add_instance(instances, tests, 'd2_shared', inst.doms, sols, d2_states(inst, sols, seqs),
                     d2_data_text(inst))
    rejects = rejected_tests(["% The harness rejects a constraint that leaves out the margins, or the",
                              "% wrap, on an instance where they matter."], broken)
    hand = ["", "% The design's own examples and the faults fixed, by hand (above)."] + D2_HAND_TESTS
    return oracle_file_text(lines, instances, tests + hand, rejects, every="its group")


D2_PROLOG = r"""
% Data: d2(Items, Options, WX, WY, Gaps): Items are the rectangles with
% v(K) standing for the K-th variable of the vector Vs (integers as they
% are): x origin, x length, y origin, y length and the type (absent: the
% type 0); Options are disjoint2's; WX and WY describe the same for the
% decomposition: w(L, R, P) for a dimension that wraps from L to R with
% period P (none: the straight line), Gaps g(T1, T2, A0, A1) the largest
% margin per ordered pair of types and dimension (sup: no integer).

% oracle_disjoint2(+Vs, +Data): disjoint2/2 (disjoint2/1 without
% options).
oracle_disjoint2(Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        (   Opts == [] -> disjoint2(Rects) ; disjoint2(Rects, Opts) ).

% oracle_disjoint2_with(+Extra, +Vs, +Data): the options Extra (which
% change no solution) before the instance's.
oracle_disjoint2_with(Extra, Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_append(Extra, Opts, Opts1),
        disjoint2(Rects, Opts1).

% Every option that adds pruning, after the same options false: the last
% option of a kind wins.
oracle_disjoint2_all(Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_append([global(false), lean(false), decomposition(false), synchronization(false)|Opts],
                         [global(true), lean(true), decomposition(true), synchronization(true)], Opts1),
        disjoint2(Rects, Opts1).

% Broken on purpose: the margins, or the wrap, left out.
oracle_disjoint2_no_margins(Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_drop(Opts, margin(_, _, _, _), Opts1),
        disjoint2(Rects, Opts1).

oracle_disjoint2_no_wrap(Vs, d2(Items, Opts, _, _, _)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_drop(Opts, wrap(_, _, _, _), Opts1),
        disjoint2(Rects, Opts1).

oracle_d2_drop([], _, []).
oracle_d2_drop([O|Os], P, Rs) :-
        (   O \= P -> Rs = [O|Rs1] ; Rs = Rs1 ),
        oracle_d2_drop(Os, P, Rs1).

% oracle_d2_rects(+Items, +Vs, -Rects): v(K) replaced by the K-th of Vs.
oracle_d2_rects([], _, []).
oracle_d2_rects([I|Is], Vs, [R|Rs]) :-
        I =.. [F|As],
        oracle_d2_args(As, Vs, Bs),
        R =.. [F|Bs],
        oracle_d2_rects(Is, Vs, Rs).

oracle_d2_args([], _, []).
oracle_d2_args([A|As], Vs, [B|Bs]) :-
        (   A = v(K) -> oracle_nth(K, Vs, B) ; B = A ),
        oracle_d2_args(As, Vs, Bs).

oracle_d2_append([], Ys, Ys).
oracle_d2_append([X|Xs], Ys, [X|Zs]) :- oracle_d2_append(Xs, Ys, Zs).

% oracle_disjoint2_decomposition(+Vs, +Data): every origin within the
% borders of a dimension that wraps, no rectangle meeting one of its own
% copies, and every pair of rectangles apart at every shift (multiples
% -1, 0 and 1 of the period of a dimension that wraps), by reified
% inequalities.  Sound, exact once every variable is fixed: it checks the
% harness and the expectations of class d2sound.
oracle_disjoint2_decomposition(Vs, d2(Items, _, WX, WY, Gaps)) :-
        oracle_d2_rects(Items, Vs, Rects),
        oracle_d2_shifts(WX, SXs),
        oracle_d2_shifts(WY, SYs),
        oracle_d2_borders(Rects, WX, WY),
        oracle_d2_selves(Rects, SXs, SYs, Gaps),
        oracle_d2_pairs(Rects, SXs, SYs, Gaps).

oracle_d2_shifts(none, [0]).
oracle_d2_shifts(w(_, _, P), [M, 0, P]) :- M is -P.

oracle_d2_borders([], _, _).
oracle_d2_borders([R|Rs], WX, WY) :-
        arg(1, R, X), arg(3, R, Y),
        oracle_d2_border(WX, X),
        oracle_d2_border(WY, Y),
        oracle_d2_borders(Rs, WX, WY).

oracle_d2_border(none, _).
oracle_d2_border(w(L, R, _), X) :- R1 is R - 1, X in L..R1.

% A rectangle of lengths L, H and its copy moved by SX, SY (not both 0)
% meet when each length and its margin reach past the shift; without a
% margin of its type with itself, not when a length is 0.
oracle_d2_selves([], _, _, _).
oracle_d2_selves([R|Rs], SXs, SYs, Gaps) :-
        oracle_d2_type(R, T),
        oracle_d2_gaps(T, T, Gaps, M0, M1, _, _, Named),
        arg(2, R, L), arg(4, R, H),
        oracle_d2_self(SXs, SYs, L, H, M0, M1, Named),
        oracle_d2_selves(Rs, SXs, SYs, Gaps).

oracle_d2_self([], _, _, _, _, _, _).
oracle_d2_self([SX|SXs], SYs, L, H, M0, M1, Named) :-
        oracle_d2_self_each(SYs, SX, L, H, M0, M1, Named),
        oracle_d2_self(SXs, SYs, L, H, M0, M1, Named).

oracle_d2_self_each([], _, _, _, _, _, _).
oracle_d2_self_each([SY|SYs], SX, L, H, M0, M1, Named) :-
        (   SX =:= 0, SY =:= 0 -> true
        ;   oracle_d2_within(L, M0, SX, B0),
            oracle_d2_within(H, M1, SY, B1),
            oracle_d2_zero(Named, [L, H], Z),
            Z #\/ B0 #\/ B1
        ),
        oracle_d2_self_each(SYs, SX, L, H, M0, M1, Named).

% B is 1 when the length L with the margin M stays within the shift S.
oracle_d2_within(L, M, S, B) :-
        (   M == sup -> B = 0
        ;   C is abs(S) - M, B #<=> (L #=< C)
        ).

% Z is 1 when no margin names the pair and a length is 0.
oracle_d2_zero(1, _, 0).
oracle_d2_zero(0, Ls, Z) :- oracle_d2_nonpositive(Ls, Z).

oracle_d2_nonpositive([], 0).
oracle_d2_nonpositive([L|Ls], Z) :-
        oracle_d2_nonpositive(Ls, Z1),
        Z #<=> (L #=< 0 #\/ Z1 #= 1).

oracle_d2_pairs([], _, _, _).
oracle_d2_pairs([R|Rs], SXs, SYs, Gaps) :-
        oracle_d2_with(Rs, R, SXs, SYs, Gaps),
        oracle_d2_pairs(Rs, SXs, SYs, Gaps).

oracle_d2_with([], _, _, _, _).
oracle_d2_with([Q|Qs], R, SXs, SYs, Gaps) :-
        oracle_d2_pair(SXs, SYs, R, Q, Gaps),
        oracle_d2_with(Qs, R, SXs, SYs, Gaps).

oracle_d2_pair([], _, _, _, _).
oracle_d2_pair([SX|SXs], SYs, R, Q, Gaps) :-
        oracle_d2_pair_each(SYs, SX, R, Q, Gaps),
        oracle_d2_pair(SXs, SYs, R, Q, Gaps).

oracle_d2_pair_each([], _, _, _, _).
oracle_d2_pair_each([SY|SYs], SX, R, Q, Gaps) :-
        oracle_d2_apart(R, Q, SX, SY, Gaps),
        oracle_d2_pair_each(SYs, SX, R, Q, Gaps).

% Rectangle R and rectangle Q moved by SX, SY: one before the other in x
% or in y, each leaving the gap of its order; or, without a margin
% naming the pair, a length 0.
oracle_d2_apart(R, Q, SX, SY, Gaps) :-
        R =.. [_, X1, L1, Y1, H1|_], Q =.. [_, X2, L2, Y2, H2|_],
        oracle_d2_type(R, T1), oracle_d2_type(Q, T2),
        oracle_d2_gaps(T1, T2, Gaps, A0, A1, B0, B1, Named),
        MX is -SX, MY is -SY,
        oracle_d2_before(X1, L1, A0, X2, SX, Left),
        oracle_d2_before(X2, L2, B0, X1, MX, Right),
        oracle_d2_before(Y1, H1, A1, Y2, SY, Below),
        oracle_d2_before(Y2, H2, B1, Y1, MY, Above),
        oracle_d2_zero(Named, [L1, H1, L2, H2], Z),
        Z #\/ Left #\/ Right #\/ Below #\/ Above.

% B is 1 when S1 + D1 + G =< S2 + K (never, for G sup).
oracle_d2_before(S1, D1, G, S2, K, B) :-
        (   G == sup -> B = 0
        ;   C is K - G, B #<=> (S1 + D1 - S2 #=< C)
        ).

oracle_d2_type(R, T) :- ( functor(R, _, 5) -> arg(5, R, T) ; T = 0 ).

% oracle_d2_gaps(+T1, +T2, +Gaps, -A0, -A1, -B0, -B1, -Named): the gaps
% of T1 before T2 and of T2 before T1 (0 when no margin), Named 1 when a
% margin names the pair in either order.
oracle_d2_gaps(T1, T2, Gaps, A0, A1, B0, B1, Named) :-
        (   oracle_d2_gap(T1, T2, Gaps, A0, A1) -> N1 = 1 ; A0 = 0, A1 = 0, N1 = 0 ),
        (   oracle_d2_gap(T2, T1, Gaps, B0, B1) -> N2 = 1 ; B0 = 0, B1 = 0, N2 = 0 ),
        Named is max(N1, N2).

oracle_d2_gap(T1, T2, Gaps, A0, A1) :-
        oracle_member(g(U1, U2, A0, A1), Gaps), U1 == T1, U2 == T2, !.

% ---- Worked cases by hand ----

% oracle_d2_xs(+Goal, ?X, -Xs): the values of X in the solutions of Goal
% (which posts the constraint), labeled.
oracle_d2_xs(Goal, X, Xs) :-
        findall(X, ( call(Goal), indomain(X) ), Xs).

% oracle_d2_both_ways(+Vs, +Goal, -Sols): the solutions of Goal labeled
% over Vs from the first variable up and from the last down: the same
% set either way.
oracle_d2_both_ways(Vs, Goal, Sols) :-
        findall(Vs, ( call(Goal), labeling([leftmost, up], Vs) ), S1),
        msort(S1, Sols),
        findall(Vs, ( call(Goal), oracle_reverse(Vs, [], Rs), labeling([leftmost, down], Rs) ), S2),
        msort(S2, Sols).

oracle_d2_entailed(Goal) :-
        oracle_entailments(_),
        call(Goal),
        oracle_entailments(N),
        N > 0.

% A margin amount that is no integer is unbounded: an item of type a
% never lies left of one of type b; below it, it leaves 1.  At the top
% and the bottom of the small integers (sums past 2^31 when the amount
% is taken as sup and doubled).
oracle_d2_unbounded_margin(Base, Amount) :-
        X0 is Base, X1 is Base + 10, S is Base + 5, S1 is S + 1,
        X in X0..X1, Y in 0..1,
        disjoint2([r(S, 1, 0, 1, b), r(X, 1, Y, 1, a)], [margin(a, b, Amount, 1)]),
        fd_min(X, X0),
        Y = 0,
        fd_min(X, S1).
"""


# The hand tests (their helpers are in D2_PROLOG).
D2_HAND_TESTS = r"""
test(disjoint2_no_rectangles) :-
        disjoint2([]),
        disjoint2([], [global(true), synchronization(true)]),
        oracle_d2_entailed(disjoint2([])).

% Two unit squares at (0, 0) and (1, 0): a unit square on their row with
% x in 0..2 goes to 2.
test(disjoint2_pushed_past_two_squares) :-
        X in 0..2,
        disjoint2([r(0, 1, 0, 1), r(1, 1, 0, 1), r(X, 1, 0, 1)]),
        X == 2.

test(disjoint2_fixed_rectangles) :-
        \+ disjoint2([r(0, 1, 0, 1), r(0, 1, 0, 1)]),
        \+ disjoint2([r(0, 2, 0, 2), r(1, 2, 1, 2)], [global(true)]),
        oracle_d2_entailed(disjoint2([r(0, 1, 0, 1), r(1, 1, 0, 1), f(0, 2, 1, 3, t)])),
        X1 in 0..1, X2 in 1..2,
        \+ disjoint2([r(X1, 3, 0, 1), r(X2, 3, 0, 1)]).

% Without margins a rectangle with a length 0 meets nothing.
test(disjoint2_zero_lengths) :-
        oracle_d2_xs((X in 0..5, disjoint2([r(2, 1, 0, 1), r(X, 0, 0, 1), r(3, 2, 0, 0)])), X, Xs),
        Xs == [0, 1, 2, 3, 4, 5].

% Three items of length 2 on one row: the two with x in 0..2 fill
% [0, 4), which edge finding sees (the sweep has no compulsory part to
% go by): the third starts at 4 at the earliest.  Again with everything
% 10^5 times larger (areas past 2^31).
test(disjoint2_row_of_three_edge_finding) :-
        X1 in 0..2, X2 in 0..2, X3 in 0..10,
        disjoint2([r(X1, 2, 0, 1), r(X2, 2, 0, 1), r(X3, 2, 0, 1)], [global(true)]),
        fd_min(X3, 4).

test(disjoint2_row_of_three_areas_past_2_31) :-
        X1 in 0..200000, X2 in 0..200000, X3 in 0..1000000,
        disjoint2([r(X1, 200000, 0, 100000), r(X2, 200000, 0, 100000), r(X3, 200000, 0, 100000)],
                  [global(true)]),
        fd_min(X3, 400000).

% Three parts of one task (the same x origin T and x length 1) need three
% distinct rows of 0..2 at the same time; the fixed rectangle holds row 1
% until 5.  Four parts never fit in three rows.
test(disjoint2_synchronised_parts) :-
        T in 0..10, domain([Y1, Y2, Y3], 0, 2),
        disjoint2([r(T, 1, Y1, 1), r(T, 1, Y2, 1), r(T, 1, Y3, 1), r(0, 5, 1, 1)], [synchronization(true)]),
        fd_min(T, 5).

test(disjoint2_parts_without_room) :-
        T in 0..10, domain([Y1, Y2, Y3, Y4], 0, 2),
        \+ disjoint2([r(T, 1, Y1, 1), r(T, 1, Y2, 1), r(T, 1, Y3, 1), r(T, 1, Y4, 1), r(20, 2, 0, 1)],
                     [synchronization(true)]).

% Wrapping: the copy of an item at 9 of length 2 covers 0 of a period 10;
% an item longer than the period meets its own copy (unless it is flat);
% the origins are cut to the borders.  No margins: the wrap test must not
% read any.
test(disjoint2_wrap) :-
        X in 0..5,
        disjoint2([r(9, 2, 0, 1), r(X, 1, 0, 1)], [wrap(0, 10, inf, sup)]),
        fd_min(X, 1),
        \+ ( X5 in 0..3, disjoint2([r(X5, 5, 0, 1)], [wrap(0, 4, inf, sup)]) ),
        X4 in 0..3, disjoint2([r(X4, 4, 0, 1)], [wrap(0, 4, inf, sup)]),
        X6 in 0..3, disjoint2([r(X6, 5, 0, 0)], [wrap(0, 4, inf, sup)]),
        \+ ( Y5 in 0..3, disjoint2([r(0, 1, Y5, 5)], [wrap(inf, sup, 0, 4)]) ),
        A in 0..5, B in -5..20,
        disjoint2([r(A, 1, B, 1)], [wrap(inf, sup, 0, 10)]),
        fd_dom(A, 0..5), fd_dom(B, 0..9).

% margin(a, b, 2, 0): an item of type a ends 2 before one of type b
% starts; after it, it may start at once, unless margin(b, a, 1, 0) also
% holds.  The same in y.
test(disjoint2_margins) :-
        oracle_d2_xs((X in 0..10, disjoint2([r(5, 1, 0, 1, b), r(X, 1, 0, 1, a)], [margin(a, b, 2, 0)])), X, Xs),
        Xs == [0, 1, 2, 6, 7, 8, 9, 10],
        oracle_d2_xs((X2 in 0..10, disjoint2([r(5, 1, 0, 1, b), r(X2, 1, 0, 1, a)],
                                             [margin(a, b, 2, 0), margin(b, a, 1, 0)])), X2, Xs2),
        Xs2 == [0, 1, 2, 7, 8, 9, 10],
        oracle_d2_xs((Y in 0..10, disjoint2([r(0, 1, 5, 1, b), r(0, 1, Y, 1, a)], [margin(a, b, 0, 2)])), Y, Ys),
        Ys == [0, 1, 2, 6, 7, 8, 9, 10].

% Two margins of one order: the larger counts, and the margin of the
% other order still holds.
test(disjoint2_margins_of_one_order) :-
        oracle_d2_xs((X in 0..20, disjoint2([r(10, 1, 0, 1, b), r(X, 1, 0, 1, a)],
                                            [margin(a, b, 1, 0), margin(a, b, 2, 0), margin(b, a, 3, 0)])),
                     X, Xs),
        Xs == [0, 1, 2, 3, 4, 5, 6, 7, 14, 15, 16, 17, 18, 19, 20].

% A margin amount that is no integer (sup, or any other term), near
% either end of the small integers; on a dimension that wraps, an item
% whose type keeps an unbounded margin to itself meets its own copy.
test(disjoint2_unbounded_margins) :-
        oracle_d2_unbounded_margin(0, sup),
        oracle_d2_unbounded_margin(268435440, sup),
        oracle_d2_unbounded_margin(-268435456, none),
        \+ ( X in 0..9, disjoint2([r(X, 1, 0, 1, a)], [wrap(0, 10, inf, sup), margin(a, a, sup, 0)]) ),
        \+ ( Y in 0..9, disjoint2([r(0, 1, Y, 1, a)], [wrap(inf, sup, 0, 10), margin(a, a, 0, sup)]) ).

% With margins given (between other types), an item of length 0 meets
% nothing, whichever of the two the constraint takes as the one to move:
% the same solutions labeled either way.
test(disjoint2_zero_length_under_margins) :-
        X in 4..5,
        disjoint2([r(5, 0, 0, 1), r(X, 2, 0, 1)], [margin(a, a, 1, 1)]),
        fd_min(X, 4),
        oracle_d2_both_ways([X1, X2],
                            ( X1 in 3..6, X2 in 3..6,
                              disjoint2([r(X1, 0, 0, 1), r(X2, 2, 0, 1)], [margin(a, a, 1, 1)]) ),
                            Sols),
        length(Sols, 16).
""".strip("\n").split("\n")
