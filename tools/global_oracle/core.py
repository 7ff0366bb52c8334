"""What several families of the oracle generator share: FD set and domain
text, narrowings and the states they lead to, the brute force's helpers,
the draws of narrowing sequences and of sampled instances, and the
assembly of a generated test file.  Every family module imports from
here; nothing here knows a family."""

import itertools

FD_MIN = -2**28
FD_MAX = 2**28 - 1


# ---------------------------------------------------------------- FD sets

def fdset_text(values):
    """An ascending list of distinct integers as an FD set term."""
    parts = []
    vs = sorted(values)
    i = 0
    while i < len(vs):
        j = i
        while j + 1 < len(vs) and vs[j + 1] == vs[j] + 1:
            j += 1
        parts.append(f"[{vs[i]}|{vs[j]}]")
        i = j + 1
    return "[" + ",".join(parts) + "]"


def narrowing_text(nar):
    """A narrowing: ('set', values), ('ge', t) or ('le', t)."""
    kind, arg = nar
    if kind == 'set':
        return fdset_text(arg)
    if kind == 'ge':
        return f"[[{arg}|sup]]"
    return f"[[inf|{arg}]]"


def narrow(dom, nar):
    kind, arg = nar
    if kind == 'set':
        s = set(arg)
        return [v for v in dom if v in s]
    if kind == 'ge':
        return [v for v in dom if v >= arg]
    return [v for v in dom if v <= arg]


def transform_narrowing(nar, f):
    """nar with its values moved by f; values that leave the domain
    integers are dropped."""
    kind, arg = nar
    if kind == 'set':
        return (kind, [f(v) for v in arg if FD_MIN <= f(v) <= FD_MAX])
    return (kind, f(arg))


def vector_text(doms):
    """Domains as lists of values."""
    return "[" + ",".join("[" + ",".join(str(v) for v in d) + "]" for d in doms) + "]"


def sol_text(sol):
    return "[" + ",".join(str(v) for v in sol) + "]"


# ------------------------------------------------------------ brute force

def projection(doms, sols):
    """The values each variable takes in some solution; None without one."""
    if not sols:
        return None
    return [sorted({s[i] for s in sols}) for i in range(len(doms))]


def within(sols, doms):
    sets = [set(d) for d in doms]
    return [s for s in sols if all(v in sets[i] for i, v in enumerate(s))]


def contains(big, small):
    """Every domain of vector small within the one of big."""
    return all(set(s) <= set(b) for b, s in zip(big, small))


def box_size(doms):
    """The number of vectors within the domains (the leaves of a brute
    force's search)."""
    size = 1
    for d in doms:
        size *= len(d)
    return size


def interval_matching(hulls, taken):
    """Whether the intervals (lo, hi) can take pairwise distinct integers,
    none of them in taken: by increasing upper end, each the smallest free
    integer from its lower end."""
    used = set(taken)
    for lo, hi in sorted(hulls, key=lambda h: (h[1], h[0])):
        v = lo
        while v in used:
            v += 1
        if v > hi:
            return False
        used.add(v)
    return True


def interval_matching_brute(hulls, taken):
    ranges = [range(lo, hi + 1) for lo, hi in hulls]
    for combo in itertools.product(*ranges):
        if len(set(combo)) == len(combo) and not set(combo) & set(taken):
            return True
    return False


def check_interval_matching(rng):
    """The greedy interval matching against brute force, on small spans."""
    for _ in range(3000):
        k = rng.randint(1, 4)
        hulls = []
        for _ in range(k):
            a = rng.randint(-3, 3)
            hulls.append((a, a + rng.randint(0, 3)))
        taken = [rng.randint(-3, 6)] if rng.random() < 0.7 else []
        assert interval_matching(hulls, taken) == interval_matching_brute(hulls, taken), (hulls, taken)


def is_single_cycle(succ):
    n = len(succ)
    seen = 0
    node = 0
    while True:
        node = succ[node] - 1
        seen += 1
        if node == 0:
            return seen == n
        if seen > n:
            return False


def ranked_search(doms, order, done_at, fits, cur, cap=None, whole_ok=None, whole_at=None):
    """The search of d2_solutions and ge_solutions: the positions fixed in
    the given order (all of them), each to the values of its domain in
    turn, in cur; item i checked by fits(i, earlier), earlier the items
    checked before it on the branch, once the position of rank done_at[i]
    is fixed (-1: before the search, and one such item that does not fit
    leaves no solution); whole_ok(), when given, once the position of rank
    whole_at is fixed, or at every leaf when whole_at is None.  Every
    vector found, ascending; with cap, no more than cap of them, in the
    order found."""
    finished = []
    for i in range(len(done_at)):
        if done_at[i] == -1:
            if not fits(i, finished):
                return []
            finished.append(i)
    by_rank = {}
    for i in range(len(done_at)):
        if done_at[i] >= 0:
            by_rank.setdefault(done_at[i], []).append(i)
    out = []

    def rec(k, finished):
        if cap is not None and len(out) >= cap:
            return
        if k == len(order):
            if whole_ok is not None and whole_at is None and not whole_ok():
                return
            out.append(tuple(cur))
            return
        p = order[k]
        for v in doms[p]:
            cur[p] = v
            now = list(finished)
            ok = True
            for i in by_rank.get(k, []):
                if not fits(i, now):
                    ok = False
                    break
                now.append(i)
            if ok and whole_ok is not None and k == whole_at and not whole_ok():
                ok = False
            if ok:
                rec(k + 1, now)
        cur[p] = None

    rec(0, finished)
    return out if cap is not None else sorted(out)


# ----------------------------------------------------------------- states

class State:
    """The expectations of one state: vectors deduplicated, and per class
    fail or (up, low), each a vector, 'any' or 'none'."""

    def __init__(self):
        self.vectors = []
        self.refs = []

    def _ix(self, vec):
        if vec in ('any', 'none'):
            return vec
        key = [list(d) for d in vec]
        for k, v in enumerate(self.vectors):
            if v == key:
                return str(k + 1)
        self.vectors.append(key)
        return str(len(self.vectors))

    def add(self, cls, up, low):
        if up is None:
            e = "fail"
        else:
            e = f"w({self._ix(up)},{self._ix('none' if low is None else low)})"
        for group in self.refs:
            if group[1] == e:
                group[0].append(cls)
                return
        self.refs.append(([cls], e))

    def text(self):
        vecs = ",".join(vector_text(v) for v in self.vectors)
        refs = ",".join(f"[{','.join(cs)}]-{e}" for cs, e in self.refs)
        return f"st([{vecs}],[{refs}])"


def fires(event, before, after):
    if before == after:
        return False
    if event == 'dom':
        return True
    if event == 'minmax':
        return before[0] != after[0] or before[-1] != after[-1]
    if event == 'val':
        return len(after) == 1
    if event == 'min':
        return before[0] != after[0]
    if event == 'max':
        return before[-1] != after[-1]
    return False


def narrowing_walk(doms, seqs, state, together=None, chain=False):
    """The states after posting and after each narrowing of each sequence.
    A narrowing of position i narrows every position of together(i) (the
    positions that hold the same variable; i alone by default); a sequence
    stops at the first empty domain.  chain: each state is made from the
    one before it (an upper chain), state(cur, (i, nar)) after a
    narrowing, the chain started again by state(cur) (not kept) at the
    start of each sequence."""
    post = state(doms)
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        if chain:
            state(cur)
        seq_states = []
        for i, nar in steps:
            for p in (together(i) if together else [i]):
                cur[p] = narrow(cur[p], nar)
            seq_states.append((i, nar, state(cur, (i, nar)) if chain else state(cur)))
            if not cur[i]:
                break
        out.append(seq_states)
    return post, out


def front_states(doms, sols, seqs, cls, front_of):
    """Class cls (one of the sound classes): within the front end's domains
    front_of(cur), containing the projection of the solutions left; exact
    once every variable is fixed."""
    def state(cur):
        st = State()
        front = front_of(cur)
        if any(not d for d in front):
            st.add(cls, None, None)
            return st
        low = projection(cur, within(sols, cur))
        if all(len(d) == 1 for d in front):
            st.add(cls, low, low)
        else:
            st.add(cls, front, low)
        return st

    return narrowing_walk(doms, seqs, state)


# ------------------------------------------------------------- narrowings

def random_narrowing(rng, dom, proj):
    """Restricts a variable with domain dom (proj: its values in solutions,
    possibly empty)."""
    r = rng.random()
    base = proj if proj and rng.random() < 0.8 else dom
    if r < 0.3:
        return ('set', [rng.choice(base)])
    if r < 0.5 and len(dom) > 1:
        v = rng.choice(base)
        return ('set', [x for x in dom if x != v])
    if r < 0.65 and len(dom) > 1:
        return ('ge', rng.choice(dom[1:]))
    if r < 0.8 and len(dom) > 1:
        return ('le', rng.choice(dom[:-1]))
    k = rng.randint(1, len(dom))
    vals = set(rng.sample(dom, k))
    if rng.random() < 0.3:
        vals.add(rng.randint(dom[0] - 2, dom[-1] + 2))
    return ('set', sorted(vals))


def random_sequences(rng, doms, sols):
    """Two sequences of one to three narrowings (random_narrowing's)."""
    return random_vector_sequences(rng, doms, sols, [], nseqs=2, longest=3, narrowing=random_narrowing)


def random_var_narrowing(rng, dom, proj):
    """Restricts a variable so as to tell the wake-up events apart: fixes
    it, removes one value from inside its domain (an event of dom alone),
    moves a bound leaving two values or more (minmax, and min or max), or
    keeps a random part."""
    base = proj if proj and rng.random() < 0.8 else dom
    r = rng.random()
    inner = [v for v in base if dom[0] < v < dom[-1]]
    if r < 0.2 or len(dom) == 1:
        return ('set', [rng.choice(base)])
    if r < 0.5 and inner:
        v = rng.choice(inner)
        return ('set', [x for x in dom if x != v])
    if r < 0.65 and len(dom) > 2:
        return ('ge', rng.choice(dom[1:-1]))
    if r < 0.8 and len(dom) > 2:
        return ('le', rng.choice(dom[1:-1]))
    return random_narrowing(rng, dom, proj)


def random_count_narrowing(rng, dom, proj):
    """Restricts a count: fixes it, moves a bound, or (now and then) makes a
    hole inside it."""
    base = proj if proj and rng.random() < 0.8 else dom
    r = rng.random()
    if r < 0.35 or len(dom) == 1:
        return ('set', [rng.choice(base)])
    if r < 0.6:
        return ('ge', rng.choice(dom[1:]))
    if r < 0.85:
        return ('le', rng.choice(dom[:-1]))
    if len(dom) >= 3:
        v = rng.choice(dom[1:-1])
        return ('set', [c for c in dom if c != v])
    return ('set', [rng.choice(base)])


def random_vector_sequences(rng, doms, sols, counts, nseqs=3, longest=4, narrowing=random_var_narrowing):
    """nseqs sequences of one to longest narrowings of the vector doms,
    whose positions in counts are narrowed as counts, the others as
    variables (by narrowing)."""
    seqs = []
    for _ in range(nseqs):
        cur = [list(d) for d in doms]
        steps = []
        for _ in range(rng.randint(1, longest)):
            left = within(sols, cur)
            proj = projection(cur, left)
            cand = [i for i in range(len(cur)) if len(cur[i]) > 1] or list(range(len(cur)))
            i = rng.choice(cand)
            p = proj[i] if proj else []
            if i in counts:
                nar = random_count_narrowing(rng, cur[i], p)
            else:
                nar = narrowing(rng, cur[i], p)
            steps.append((i, nar))
            cur[i] = narrow(cur[i], nar)
            if not cur[i]:
                break
        seqs.append(steps)
    return seqs


def alias_sequences(rng, doms, sols, groups, counts):
    """Narrowing sequences over the variables (one position of each group)."""
    heads = [g[0] for g in groups]
    seqs = []
    for _ in range(2):
        cur = [list(d) for d in doms]
        steps = []
        for _ in range(rng.randint(1, 3)):
            proj = projection(cur, within(sols, cur))
            cand = [i for i in heads if len(cur[i]) > 1] or heads
            i = rng.choice(cand)
            p = proj[i] if proj else []
            nar = random_count_narrowing(rng, cur[i], p) if i in counts else random_var_narrowing(rng, cur[i], p)
            steps.append((i, nar))
            for q in next(g for g in groups if i in g):
                cur[q] = narrow(cur[q], nar)
            if not cur[i]:
                break
        seqs.append(steps)
    return seqs


# -------------------------------------------------------------- instances

# The maps of the copies moved in value, t(v, lo, hi) for an instance whose
# values span lo..hi: to the top or the bottom of the small integers, by
# about 2^27 either way, or spread by about 2^20 or 2^21.
def to_top(v, lo, hi):
    return v + FD_MAX - hi


def to_bottom(v, lo, hi):
    return v + FD_MIN - lo


def up_2_27(v, lo, hi):
    return v + 2**27 + 5


def down_2_27(v, lo, hi):
    return v - 2**27 - 3


def spread_2_20(v, lo, hi):
    return v * 1048583


def spread_2_21(v, lo, hi):
    return v * 2**21 + 2**27


def value_map(transforms, k, values):
    """The k-th of transforms (taken in turn) as a map of one value, for an
    instance whose values are values."""
    t = transforms[k % len(transforms)]
    lo, hi = min(values), max(values)
    return lambda v: t(v, lo, hi)


def random_length(rng, zero_below, pair_below, pair_past, first_max):
    """The domain of a length (of an item or a task), r uniform in 0..1:
    fixed d in 1..3 (r below 0.35), 0 (below zero_below), {0, d +
    pair_past} (below pair_below), an interval of two or three values from
    0..first_max (below 0.75), {1, 3}, {-1, d}, or two or three values of
    0..4."""
    r = rng.random()
    d = rng.randint(1, 3)
    if r < 0.35:
        return [d]
    if r < zero_below:
        return [0]
    if r < pair_below:
        return [0, d + pair_past]
    if r < 0.75:
        a = rng.randint(0, first_max)
        return list(range(a, a + rng.randint(1, 2) + 1))
    if r < 0.85:
        return [1, 3]
    if r < 0.92:
        return [-1, d]
    return sorted(rng.sample(range(0, 5), rng.randint(2, 3)))


def random_cu_duration(rng):
    """A task's duration (cumulative's and cumulatives')."""
    return random_length(rng, 0.45, 0.6, 0, 1)


def random_origin(rng, lo, span, fixed):
    """An origin's domain within lo-1 .. lo+span+1 (disjoint2's and geost's):
    fixed (at the rate fixed), two or three values within a hull of three
    (a compulsory part for a length of 3) at the rate 0.25, else two or
    three values with holes."""
    r = rng.random()
    if r < fixed:
        return [rng.randint(lo, lo + span)]
    if r < fixed + 0.25:
        a = rng.randint(lo - 1, lo + span - 1)
        return [a, a + 1] if rng.random() < 0.4 else ([a, a + 2] if rng.random() < 0.5 else [a, a + 1, a + 2])
    return sorted(rng.sample(range(lo - 1, lo + span + 2), rng.choice([2, 2, 3])))


def sampled_instances(rng, count, draw, solve, doms_of):
    """count pairs (instance, narrowing sequences): draw(rng) gives an
    instance or None (not wanted), solve(instance) its solutions.  Those
    with over 40 solutions are dropped, and three in four of those with
    none."""
    base = []
    while len(base) < count:
        inst = draw(rng)
        if inst is None:
            continue
        sols = solve(inst)
        if len(sols) > 40 or (not sols and rng.random() < 0.75):
            continue
        seqs = random_vector_sequences(rng, doms_of(inst), sols, [], nseqs=3, longest=4)
        base.append((inst, seqs))
    return base


def with_far_copies(base, group, far_copy):
    """(group, instance, original) for each instance of base, every fifth
    followed by (group_far, its far copy, itself): far_copy(k, instance)
    for the k-th copy."""
    for k, inst in enumerate(base):
        yield group, inst, inst
        if k % 5 == 0:
            yield group + '_far', far_copy(k // 5, inst), inst


def field_text(f):
    """A field as the data write it (disjoint2's and geost's): v(K) for
    the K-th variable of the vector, from 1, else the integer."""
    return f"v({f[1] + 1})" if f[0] == 'v' else str(f[1])


def instance_text(ident, group, doms, sols, post, seqs, data="[]", apart=False):
    """The instance's fact; with apart, its sequences follow in facts of
    their own (oracle_sequence/2), which keeps each clause small enough
    to compile."""
    seq_text = []
    for seq in seqs:
        steps = [f"step({i + 1},{narrowing_text(nar)},{st.text()})" for i, nar, st in seq]
        seq_text.append("[" + ",\n    ".join(steps) + "]")
    sols_text = "[" + ",".join(sol_text(s) for s in sols) + "]"
    head = f"oracle_instance({ident}, {group}, {data}, {vector_text(doms)},\n  {sols_text},\n  {post.text()},\n  "
    if not apart:
        return head + "[" + ",\n   ".join(seq_text) + "])."
    return "\n".join([head + "apart)."] + [f"oracle_sequence({ident},\n   {t})." for t in seq_text])


def add_instance(instances, tests, group, doms, sols, post_states, data):
    """Appends instance len(instances) + 1 of group (its sequences apart)
    and its test; returns its identifier.  post_states: the expectations
    after posting and the narrowing sequences with theirs."""
    ident = len(instances) + 1
    assert all(FD_MIN <= v <= FD_MAX for d in doms for v in d)
    post, states = post_states
    instances.append(instance_text(ident, group, doms, sols, post, states, data=data, apart=True))
    tests.append(f"test(oracle_{group}_{ident}) :- oracle_run({ident}, {group}).")
    return ident


# --------------------------------------------------------------- variants

LABELINGS = ["lab([leftmost,up],false)", "lab([ff,down],false)", "lab([leftmost,down],true)",
             "lab([ff,up],false)", "lab([leftmost,up],true)", "lab([leftmost,down],false)"]


def variant_labelings(mains):
    """The labelings of each variant, given whether each is a main one:
    every labeling for a main variant, one each in turn for the others."""
    out = []
    k = 0
    for main in mains:
        if main:
            out.append(LABELINGS)
        else:
            out.append([LABELINGS[k % len(LABELINGS)]])
            k += 1
    return out


def classed_variant_lines(variants, main_extra=()):
    """The oracle_variant facts of variants (group, label, goal, class,
    main, entail_box), each held to its class, on the vector Vs and the
    instance's Data: a main variant runs every labeling, then the
    labelings main_extra, and seqlab, the others one labeling each in
    turn."""
    lines = []
    for (group, label, goal, cls, main, entail), labs in zip(variants, variant_labelings(v[4] for v in variants)):
        if main:
            labs = labs + list(main_extra)
        opts = [f"labelings([{','.join(labs)}])"]
        if main:
            opts.append("seqlab")
        if entail:
            opts.append("entail_box")
        qlabel = "'" + label.replace("'", "") + "'"
        lines.append(f"oracle_variant({group}, v({qlabel}, Vs, Data, {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def sound_variant_lines(variants, cls):
    """The oracle_variant facts of variants (group, label, goal, main,
    entail_box) held to class cls: classed_variant_lines'."""
    return classed_variant_lines([(group, label, goal, cls, main, entail)
                                  for group, label, goal, main, entail in variants])


# ------------------------------------------------------------------ files

def oracle_file_head(family, about, libs=()):
    """The first lines of a generated test file: who wrote it, the comment
    lines `about` it, library(clpfd), the shared checks and after them the
    files libs of tests/prolog/shared/ (Prolog that several generated files
    use)."""
    includes = [f":- include('shared/{lib}')." for lib in ('oracle_lib.pl',) + tuple(libs)]
    return (["% Generated by tools/gen_global_oracle.py " + family + ": do not edit by hand."] + about +
            ["", ":- use_module(library(clpfd)).", ""] + includes + [""])


def solutions_about(constraints):
    """The comment lines about a family whose instances are checked against
    their solutions alone."""
    return [f"% {constraints} on small random instances against their solutions",
            "% computed by brute force (how: the generator's documentation); the",
            "% checks are those of shared/oracle_lib.pl."]


def oracle_file_start(family, about, prolog, variants, libs=()):
    """The lines of a generated test file up to its instances: its head
    (with the shared files libs), the family's Prolog text and the lines of
    its variants."""
    return oracle_file_head(family, about, libs) + prolog.strip("\n").split("\n") + [""] + variants + [""]


def rejected_tests(about, broken):
    """The tests that the harness rejects each broken variant (group) on
    the instance broken[group], after the comment lines `about` them."""
    lines = list(about)
    for group, ident in sorted(broken.items()):
        assert ident is not None, group
        lines.append(f"test(oracle_{group}_rejected) :- oracle_rejected({ident}, {group}).")
    return lines


def oracle_file_text(lines, instances, tests, rejects=(), every=None):
    """The text of a generated test file: its lines up to the instances
    (head, Prolog, variants), the instances, then the tests: the
    rejections first (when any), then the tests of the instances, under
    the line "Every instance, under every variant of `every`" when
    given."""
    lines = lines + ["% ---- Instances ----", ""] + instances + ["", "% ---- Tests ----", ""]
    if rejects:
        lines += list(rejects) + [""]
    if every is not None:
        lines.append(f"% Every instance, under every variant of {every}.")
    lines += tests
    return "\n".join(lines) + "\n"
