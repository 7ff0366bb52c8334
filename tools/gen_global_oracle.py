#!/usr/bin/env python3
"""Writes the oracle test file of one family of global constraints: small
random instances whose solutions and expected domains are computed here by
brute force, checked by tests/prolog/shared/oracle_lib.pl.

    tools/gen_global_oracle.py FAMILY > tests/prolog/oracle_FAMILY.pl
    tools/gen_global_oracle.py --list          the families

Deterministic: every family has its fixed seed, and the same run writes the
same file.  The families:

  alldiff   all_different/1,2, all_distinct/1,2 (every consistency and
            on/1 option) and circuit/1 (tests/prolog/oracle_alldiff.pl).

What a generated file holds (the terms oracle_lib.pl reads):

  oracle_variant(Group, v(Label, Xs, Data, Goal, Class, Opts))
      one way of posting the constraint on the variables Xs (and the
      instance's fixed Data): Label is written in messages, Class names the
      expectation the variant is held to, Opts lists the labelings to run
      (lab(Options, Reversed)), seqlab (label again after every narrowing
      sequence) and entail (an entailment the solver reports during a
      propagation must leave pairwise disjoint domains).
  oracle_instance(Id, Group, Data, Doms, Sols, Post, Seqs)
      Doms: the variables' domains (lists of values); Sols: every solution,
      sorted; Post: the expectations after posting; Seqs: narrowing
      sequences, each a list of step(I, Set, Expectations): the I-th
      variable restricted to Set (an FD set), the steps of a sequence
      applied one after the other and undone together before the next.
  Expectations: st(Vectors, [Classes-E, ...]): Vectors are lists of domains
      (lists of values); each class of the list Classes is held to E, fail
      (posting or the step must fail) or w(Up, Low): the domains must lie
      within vector Up (any: no bound) and contain vector Low (none: no
      bound, and failure is allowed when no solution is left); w(K, K) asks
      for exactly vector K.
  Tests: test(oracle_FAMILY_GROUP_ID) :- oracle_run(ID, GROUP).

Whatever the expectations, the library also checks soundness against Sols
(every value of a solution left by the narrowings is still in its domain,
and failure only when no solution is left) and that labeling finds exactly
the solutions.

How the expectations of family alldiff are computed, for the domains D of a
state (the instance's domains cut by the narrowings so far):
  ve   value elimination: the fixpoint of removing every fixed variable's
       value from the others (failure when two fixed variables are equal or
       a domain empties).  all_different/1 is exact at every state.
  dc   domain consistency: the projection of the solutions within D.
       all_distinct/1 (its daemons on dom) is exact at every state.
  bc   bounds consistency: the greatest fixpoint in which each variable's
       min and max are values of its domain with a support, an all-different
       assignment in which every other variable takes any integer between
       its own min and max; each domain keeps its values between the two.
       bc_alldiff, woken by daemons only, has class bc(Ev) below.
  dc(Ev), bc(Ev): the same constraint woken only by daemons on Ev (val,
       minmax, dom, none).  Exact after posting; after a narrowing the
       domains contain dc (bc) and lie within an upper chain: exact again
       when the previous state was exact and the narrowing surely woke the
       constraint (its event fired and the narrowed variable's size (range,
       for bc) is below the number of unfixed variables, which the active
       count of the constraint is at least), else the previous upper domains
       cut by the narrowing (and, for dc, the value elimination that the
       all_different posted beside it performs).
  circ(dc), circ(ve), circ(any): circuit/1 and all_different/2 with
       circuit(true) beside all_distinct, all_different or bc_alldiff: no
       promise of exactness; within the all-different dc (ve, none) of the
       domains cut to 1..N without self-loops.
The scaled and shifted copies (values moved by about 2^27, to the ends of
the domain integers -2^28..2^28-1, or spread by about 2^20) are computed
from scratch like any instance.
"""
import itertools
import random
import sys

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


def vector_text(doms):
    """Domains as lists of values."""
    return "[" + ",".join("[" + ",".join(str(v) for v in d) + "]" for d in doms) + "]"


def sol_text(sol):
    return "[" + ",".join(str(v) for v in sol) + "]"


# ------------------------------------------------------- all-different model

def alldiff_solutions(doms):
    """Every assignment of pairwise distinct values, in ascending order."""
    n = len(doms)
    out = []
    cur = []

    def rec(i, used):
        if i == n:
            out.append(tuple(cur))
            return
        for v in doms[i]:
            if v not in used:
                cur.append(v)
                used.add(v)
                rec(i + 1, used)
                used.discard(v)
                cur.pop()

    rec(0, set())
    return out


def projection(doms, sols):
    """The values each variable takes in some solution; None without one."""
    if not sols:
        return None
    return [sorted({s[i] for s in sols}) for i in range(len(doms))]


def within(sols, doms):
    sets = [set(d) for d in doms]
    return [s for s in sols if all(v in sets[i] for i, v in enumerate(s))]


def value_elimination(doms):
    doms = [list(d) for d in doms]
    while True:
        if any(not d for d in doms):
            return None
        fixed = [d[0] for d in doms if len(d) == 1]
        if len(set(fixed)) < len(fixed):
            return None
        fs = set(fixed)
        changed = False
        for i, d in enumerate(doms):
            if len(d) > 1:
                nd = [v for v in d if v not in fs]
                if nd != d:
                    doms[i] = nd
                    changed = True
        if not changed:
            return doms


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


def bounds_consistency(doms):
    doms = [list(d) for d in doms]
    n = len(doms)
    while True:
        if any(not d for d in doms):
            return None
        changed = False
        for i in range(n):
            hulls = [(d[0], d[-1]) for d in doms]
            others = hulls[:i] + hulls[i + 1:]
            sup = [v for v in doms[i] if interval_matching(others, [v])]
            if not sup:
                return None
            lo, hi = sup[0], sup[-1]
            nd = [v for v in doms[i] if lo <= v <= hi]
            if nd != doms[i]:
                doms[i] = nd
                changed = True
        if not changed:
            return doms


def contains(big, small):
    """Every domain of vector small within the one of big."""
    return all(set(s) <= set(b) for b, s in zip(big, small))


# --------------------------------------------------------------- states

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
    return False


class WeakChain:
    """The upper chain of a constraint woken only on Event: see the module
    documentation.  measure: 'size' (all_distinct's daemon) or 'range'
    (bc_alldiff's)."""

    def __init__(self, event, measure, companion):
        self.event = event
        self.measure = measure
        self.companion = companion
        self.up = None
        self.exact = False

    def post(self, low):
        self.up = low
        self.exact = low is not None

    def step(self, i, nar, low):
        if self.up is None:
            return
        prev = self.up
        cut = list(prev)
        cut[i] = narrow(prev[i], nar)
        woken = False
        if self.exact and cut[i]:
            unfixed = sum(1 for d in prev if len(d) > 1)
            width = len(cut[i]) if self.measure == 'size' else cut[i][-1] - cut[i][0] + 1
            woken = fires(self.event, prev[i], cut[i]) and width < unfixed
        if woken:
            self.up = low
        elif not cut[i]:
            self.up = None
        else:
            self.up = self.companion(cut)
        self.exact = self.up is not None and self.up == low
        assert self.up is None or low is None or contains(self.up, low)
        assert not (self.up is None and low is not None)


def identity(doms):
    return doms


# ------------------------------------------------------------- the family

def random_domain(rng, n, lo, hi):
    """A domain with holes of up to six values within lo..hi."""
    if rng.random() < 0.1:
        return [rng.randint(lo, hi)]
    size = rng.randint(2, min(n + 2, 6))
    width = min(rng.randint(size, size + 4), hi - lo + 1)
    start = rng.randint(lo, hi - width + 1)
    return sorted(rng.sample(range(start, start + width), size))


def random_alldiff_domains(rng):
    """2 to 6 domains drawn mostly from one pool of values with holes, a
    little smaller to a little larger than the number of variables, often
    with a Hall set; now and then a singleton, or a domain reaching past the
    pool."""
    n = rng.choice([2, 3, 3, 4, 4, 5, 5, 6, 6])
    if rng.random() < 0.25:
        lo, hi = rng.choice([(-8, 8), (-4, 6), (0, 9), (-12, -1), (1, 7)])
        return [random_domain(rng, n, lo, hi) for _ in range(n)]
    size = max(1, n + rng.choice([-1, 0, 0, 1, 1, 2, 3]))
    lo = rng.randint(-10, 6)
    pool = sorted(rng.sample(range(lo, lo + size + rng.randint(0, 3)), size))
    doms = []
    if n > 2 and rng.random() < 0.4:
        # A Hall set: k variables sharing k values of the pool (now and
        # then k - 1: no solution), the others reaching into them.
        k = rng.randint(2, n - 1)
        hall = rng.sample(pool, min(len(pool), k if rng.random() < 0.85 else k - 1))
        for _ in range(k):
            doms.append(sorted(rng.sample(hall, rng.randint(min(2, len(hall)), len(hall)))))
        n -= k
    for _ in range(n):
        r = rng.random()
        if r < 0.1:
            d = {rng.choice(pool)}
        elif r < 0.25:
            d = set(rng.sample(pool, rng.randint(1, len(pool))))
            d |= set(rng.sample(range(lo - 4, lo + size + 6), rng.randint(1, 3)))
        else:
            d = set(rng.sample(pool, rng.randint(min(2, size), min(size, 5))))
        doms.append(sorted(d))
    return doms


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
    seqs = []
    for _ in range(2):
        cur = [list(d) for d in doms]
        steps = []
        for _ in range(rng.randint(1, 3)):
            left = within(sols, cur)
            proj = projection(cur, left)
            cand = [i for i in range(len(cur)) if len(cur[i]) > 1] or list(range(len(cur)))
            i = rng.choice(cand)
            nar = random_narrowing(rng, cur[i], proj[i] if proj else [])
            steps.append((i, nar))
            cur[i] = narrow(cur[i], nar)
            if not cur[i]:
                break
        seqs.append(steps)
    return seqs


def transform_narrowing(nar, f):
    """nar with its values moved by f; values that leave the domain
    integers are dropped."""
    kind, arg = nar
    if kind == 'set':
        return (kind, [f(v) for v in arg if FD_MIN <= f(v) <= FD_MAX])
    return (kind, f(arg))


DC_EVENTS = ['val', 'minmax', 'none']
BC_EVENTS = ['minmax', 'dom', 'val', 'none']


def alldiff_states(doms, sols, seqs):
    """The expectations after posting and after every step of seqs."""
    def consistencies(cur):
        if any(not d for d in cur):
            return {'ve': None, 'dc': None, 'bc': None}
        c = {'ve': value_elimination(cur), 'dc': projection(cur, within(sols, cur)),
             'bc': bounds_consistency(cur)}
        # The three nest, and each keeps every solution.
        if c['dc'] is not None:
            assert c['ve'] is not None and c['bc'] is not None
            assert contains(c['ve'], c['dc']) and contains(c['bc'], c['dc'])
        return c

    def new_chains():
        return ([(f"dc({e})", 'dc', WeakChain(e, 'size', value_elimination)) for e in DC_EVENTS]
                + [(f"bc({e})", 'bc', WeakChain(e, 'range', identity)) for e in BC_EVENTS])

    def state(c, chains):
        st = State()
        st.add('ve', c['ve'], c['ve'])
        st.add('dc', c['dc'], c['dc'])
        for name, k, ch in chains:
            st.add(name, ch.up, c[k])
        return st

    c0 = consistencies(doms)
    chains = new_chains()
    for _, k, ch in chains:
        ch.post(c0[k])
    post = state(c0, chains)
    if c0['ve'] is None and all(ch.up is None for _, _, ch in chains):
        seqs = []
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        chains = new_chains()
        for _, k, ch in chains:
            ch.post(c0[k])
        seq_states = []
        for i, nar in steps:
            cur[i] = narrow(cur[i], nar)
            c = consistencies(cur)
            for _, k, ch in chains:
                ch.step(i, nar, c[k])
            seq_states.append((i, nar, state(c, chains)))
            if c['ve'] is None and all(ch.up is None for _, _, ch in chains):
                break
        out.append(seq_states)
    return post, out


def circuit_restrict(doms):
    n = len(doms)
    return [[v for v in d if 1 <= v <= n and v != i + 1] for i, d in enumerate(doms)]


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


def circuit_states(doms, sols, seqs):
    def state(cur):
        st = State()
        r = circuit_restrict(cur)
        if any(not d for d in r):
            for c in ('circ(dc)', 'circ(ve)', 'circ(any)'):
                st.add(c, None, None)
            return st
        st.add('circ(dc)', projection(r, alldiff_solutions(r)), None)
        st.add('circ(ve)', value_elimination(r), None)
        st.add('circ(any)', r, None)
        return st

    post = state(doms)
    if all(e == "fail" for _, e in post.refs):
        seqs = []
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        seq_states = []
        for i, nar in steps:
            cur[i] = narrow(cur[i], nar)
            seq_states.append((i, nar, state(cur)))
        out.append(seq_states)
    return post, out


def instance_text(ident, group, doms, sols, post, seqs):
    seq_text = []
    for seq in seqs:
        steps = [f"step({i + 1},{narrowing_text(nar)},{st.text()})" for i, nar, st in seq]
        seq_text.append("[" + ",\n    ".join(steps) + "]")
    sols_text = "[" + ",".join(sol_text(s) for s in sols) + "]"
    return (f"oracle_instance({ident}, {group}, [], {vector_text(doms)},\n  {sols_text},\n"
            f"  {post.text()},\n  [" + ",\n   ".join(seq_text) + "]).")


LABELINGS = ["lab([leftmost,up],false)", "lab([ff,down],false)", "lab([leftmost,down],true)",
             "lab([ff,up],false)", "lab([leftmost,up],true)", "lab([leftmost,down],false)"]

# Group, label, goal, class, main variant (every labeling, seqlab), entail.
ALLDIFF_VARIANTS = [
    ('local', "all_different(Xs)", 've', True, True),
    ('local', "all_different(Xs, [consistency(local)])", 've', False, True),
    ('local', "all_different(Xs, [on(dom), consistency(value)])", 've', False, True),
    ('local', "all_different(Xs, [on(minmax), circuit(false)])", 've', False, True),
    ('local', "oracle_pairwise_neq(Xs)", 've', False, False),
    ('global', "all_distinct(Xs)", 'dc', True, True),
    ('global', "all_distinct(Xs, [consistency(domain)])", 'dc', False, True),
    ('global', "all_different(Xs, [consistency(global)])", 'dc', False, True),
    ('global', "all_distinct(Xs, [on(global)])", 'dc', False, True),
    ('global', "all_distinct(Xs, [on(val)])", 'dc(val)', False, True),
    ('global', "all_distinct(Xs, [on(range)])", 'dc(minmax)', False, True),
    ('global', "all_distinct(Xs, [on(none)])", 'dc(none)', False, True),
    ('global', "all_distinct(Xs, [on(min)])", 'dc(none)', False, True),
    ('bounds', "all_different(Xs, [consistency(bounds)])", 'bc(minmax)', True, True),
    ('bounds', "all_different(Xs, [consistency(bound)])", 'bc(minmax)', False, True),
    ('bounds', "all_distinct(Xs, [consistency(bounds)])", 'bc(minmax)', False, True),
    ('bounds', "all_different(Xs, [on(none), consistency(bounds)])", 'bc(minmax)', False, True),
    ('bounds', "all_different(Xs, [consistency(bounds), on(dom)])", 'bc(dom)', False, True),
    ('bounds', "all_different(Xs, [consistency(bounds), on(val)])", 'bc(val)', False, True),
    ('bounds', "all_different(Xs, [consistency(bounds), on(max)])", 'bc(none)', False, True),
    ('circuit', "circuit(Xs)", 'circ(dc)', True, False),
    ('circuit', "all_distinct(Xs, [circuit(true)])", 'circ(dc)', False, False),
    ('circuit', "all_different(Xs, [circuit(true)])", 'circ(ve)', False, False),
    ('circuit', "all_different(Xs, [consistency(bounds), circuit(true)])", 'circ(any)', False, False),
    ('mutant', "oracle_pairwise_neq(Xs)", 've', True, False),
]


def variant_lines(variants):
    lines = []
    k = 0
    for group, goal, cls, main, entail in variants:
        if main:
            labs = LABELINGS
        else:
            labs = [LABELINGS[k % len(LABELINGS)]]
            k += 1
        opts = [f"labelings([{','.join(labs)}])"]
        if main and group != 'mutant':
            opts.append("seqlab")
        if entail:
            opts.append("entail")
        label = goal.replace("Xs", "'Xs'")
        lines.append(f"oracle_variant({group}, v({label}, Xs, [], {goal}, {cls}, [{','.join(opts)}])).")
    return lines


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


def gen_alldiff():
    rng = random.Random(20261213)
    check_interval_matching(rng)
    lines = [
        "% Generated by tools/gen_global_oracle.py alldiff: do not edit by hand.",
        "% all_different/1,2, all_distinct/1,2 and circuit/1 on small random",
        "% instances against their solutions and expected domains computed by",
        "% brute force (how: the generator's documentation); the checks are",
        "% those of shared/oracle_lib.pl.",
        "",
        ":- use_module(library(clpfd)).",
        "",
        ":- include('shared/oracle_lib.pl').",
        "",
        "% oracle_pairwise_neq(+Xs): the pairwise decomposition, which prunes by",
        "% value elimination exactly; run beside all_different/1 it checks the",
        "% harness and the expectations of class ve themselves.",
        "oracle_pairwise_neq([]).",
        "oracle_pairwise_neq([X|Xs]) :- oracle_neq_each(Xs, X), oracle_pairwise_neq(Xs).",
        "",
        "oracle_neq_each([], _).",
        "oracle_neq_each([Y|Ys], X) :- X #\\= Y, oracle_neq_each(Ys, X).",
        "",
    ]
    lines += variant_lines(ALLDIFF_VARIANTS)
    lines.append("")

    tests = []
    instances = []
    base = []
    ident = 0
    # All-different instances: 2 to 6 variables, holes, negative values,
    # singletons; few enough solutions to list.
    while len(base) < 200:
        doms = random_alldiff_domains(rng)
        sols = alldiff_solutions(doms)
        if len(sols) > 60:
            continue
        base.append((doms, sols, random_sequences(rng, doms, sols)))
    # Copies of every fifth instance, moved by about 2^27, spread by about
    # 2^20 or 2^21, or pushed to either end of the domain integers.
    transforms = [
        lambda v, lo, hi: v + 2**27 + 5,
        lambda v, lo, hi: v - 2**27 - 3,
        lambda v, lo, hi: v + FD_MAX - hi,
        lambda v, lo, hi: v * 1048583,
        lambda v, lo, hi: v + FD_MIN - lo,
        lambda v, lo, hi: v * 2**21 + 2**27,
    ]
    work = []
    for k, (doms, sols, seqs) in enumerate(base):
        work.append((doms, seqs))
        if k % 5 == 0:
            t = transforms[(k // 5) % len(transforms)]
            lo = min(d[0] for d in doms)
            hi = max(d[-1] for d in doms)
            f = lambda v, t=t, lo=lo, hi=hi: t(v, lo, hi)
            work.append(([[f(v) for v in d] for d in doms],
                         [[(i, transform_narrowing(nar, f)) for i, nar in steps] for steps in seqs]))
    for doms, seqs in work:
        ident += 1
        sols = alldiff_solutions(doms)
        assert all(FD_MIN <= v <= FD_MAX for d in doms for v in d)
        post, states = alldiff_states(doms, sols, seqs)
        for group in ('local', 'global', 'bounds'):
            tests.append(f"test(oracle_alldiff_{group}_{ident}) :- oracle_run({ident}, {group}).")
        instances.append(instance_text(ident, 'alldiff', doms, sols, post, states))

    # Circuit instances: successor domains within 1..N, now and then with a
    # self-loop or a value outside.
    made = 0
    while made < 60:
        n = rng.choice([2, 3, 3, 4, 4, 5, 5, 6, 6])
        doms = []
        for i in range(n):
            size = rng.randint(1, n)
            d = set(rng.sample(range(1, n + 1), size))
            if rng.random() < 0.2:
                d.add(rng.choice([0, -1, n + 1, n + 3]))
            doms.append(sorted(d))
        r = circuit_restrict(doms)
        cand = alldiff_solutions(r) if all(r) else []
        sols = [s for s in cand if is_single_cycle(s)]
        if len(sols) > 60 or (not sols and rng.random() < 0.7):
            continue
        made += 1
        ident += 1
        seqs = random_sequences(rng, r if all(r) else doms, sols)
        post, states = circuit_states(doms, sols, seqs)
        tests.append(f"test(oracle_alldiff_circuit_{ident}) :- oracle_run({ident}, circuit).")
        instances.append(instance_text(ident, 'circuit', doms, sols, post, states))

    # Deliberately wrong expectations: the checks must reject each.
    mutants = alldiff_mutants(rng, base)
    for k, (what, doms, sols, post, states) in enumerate(mutants, 1):
        ident += 1
        instances.append(instance_text(ident, 'mutant', doms, sols, post, states))
        tests.append(f"% {what}")
        tests.append(f"test(oracle_alldiff_rejects_{k}) :- oracle_rejected({ident}, mutant).")

    lines.append("% ---- Instances ----")
    lines.append("")
    lines += instances
    lines.append("")
    lines.append("% ---- Tests ----")
    lines.append("")
    lines.append("% The harness rejects expectations known to be wrong (checked by the")
    lines.append("% pairwise decomposition).")
    lines += [t for t in tests if 'rejects' in t or t.startswith('%')]
    lines.append("")
    lines.append("% Every instance, under every variant of each group.")
    lines += [t for t in tests if 'rejects' not in t and not t.startswith('%')]
    return "\n".join(lines) + "\n"


def alldiff_mutants(rng, base):
    """Copies of feasible instances with one expectation made wrong."""
    feasible = [b for b in base if len(b[1]) >= 2 and any(len(d) > 1 for d in b[0])]
    out = []
    kinds = ['drop_value', 'add_value', 'missing_solution', 'extra_solution',
             'expect_failure', 'wrong_step']
    for k, kind in enumerate(kinds):
        doms, sols, seqs = feasible[k * 7 % len(feasible)]
        post, states = alldiff_states(doms, sols, seqs)
        ve = value_elimination(doms)
        i = next(j for j, d in enumerate(ve) if len(d) > 1)
        st = State()
        if kind == 'drop_value':
            wrong = [list(d) for d in ve]
            wrong[i] = wrong[i][1:]
            st.add('ve', wrong, wrong)
            post = st
            what = "a value missing from an exact expectation"
        elif kind == 'add_value':
            wrong = [list(d) for d in ve]
            wrong[i] = sorted(set(wrong[i]) | {max(max(d) for d in doms) + 1})
            st.add('ve', wrong, wrong)
            post = st
            what = "a value too many in an exact expectation"
        elif kind == 'missing_solution':
            sols = sols[1:]
            what = "a solution missing"
        elif kind == 'extra_solution':
            extra = tuple(d[0] for d in doms)
            sols = sorted(sols + [extra if extra not in sols else sols[0]])
            what = "a solution too many"
        elif kind == 'expect_failure':
            st.add('ve', None, None)
            post = st
            what = "failure expected of a consistent posting"
        else:
            # Fixing an unfixed variable, expected to change nothing.
            states = [[(i, ('set', [ve[i][0]]), post)]]
            what = "a narrowing step expected to change nothing"
        out.append((what, doms, sols, post, states))
    return out


FAMILIES = {
    'alldiff': gen_alldiff,
}


def main():
    if len(sys.argv) != 2 or (sys.argv[1] not in FAMILIES and sys.argv[1] != '--list'):
        sys.exit(f"usage: {sys.argv[0]} FAMILY|--list   (families: {', '.join(FAMILIES)})")
    if sys.argv[1] == '--list':
        print("\n".join(FAMILIES))
        return
    sys.stdout.write(FAMILIES[sys.argv[1]]())


if __name__ == '__main__':
    main()
