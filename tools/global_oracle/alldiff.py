"""Family alldiff of the oracle generator: all_different/1,2, all_distinct/1,2
(every consistency and on/1 option) and circuit/1, the test file
tests/prolog/oracle_alldiff.pl.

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

import random

from .core import (FD_MAX, FD_MIN, State, check_interval_matching, contains, down_2_27, fires, instance_text,
                   interval_matching, is_single_cycle, narrow, narrowing_walk, oracle_file_head,
                   oracle_file_text, projection, random_sequences, spread_2_20, spread_2_21, to_bottom,
                   to_top, transform_narrowing, up_2_27, value_map, variant_labelings, within)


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

    # (The walk's stop at an empty domain cuts nothing: the sequences,
    # drawn on the domains cut to 1..N, end at their first empty one.)
    if all(e == "fail" for _, e in state(doms).refs):
        seqs = []
    return narrowing_walk(doms, seqs, state)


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
    for (group, goal, cls, main, entail), labs in zip(variants, variant_labelings(v[3] for v in variants)):
        opts = [f"labelings([{','.join(labs)}])"]
        if main and group != 'mutant':
            opts.append("seqlab")
        if entail:
            opts.append("entail")
        label = goal.replace("Xs", "'Xs'")
        lines.append(f"oracle_variant({group}, v({label}, Xs, [], {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def gen_alldiff():
    rng = random.Random(20261213)
    check_interval_matching(rng)
    lines = oracle_file_head("alldiff", [
        "% all_different/1,2, all_distinct/1,2 and circuit/1 on small random",
        "% instances against their solutions and expected domains computed by",
        "% brute force (how: the generator's documentation); the checks are",
        "% those of shared/oracle_lib.pl.",
    ]) + [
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
    transforms = [up_2_27, down_2_27, to_top, spread_2_20, to_bottom, spread_2_21]
    work = []
    for k, (doms, sols, seqs) in enumerate(base):
        work.append((doms, seqs))
        if k % 5 == 0:
            f = value_map(transforms, k // 5, [v for d in doms for v in d])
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

    rejects = ["% The harness rejects expectations known to be wrong (checked by the",
               "% pairwise decomposition)."]
    rejects += [t for t in tests if 'rejects' in t or t.startswith('%')]
    runs = [t for t in tests if 'rejects' not in t and not t.startswith('%')]
    return oracle_file_text(lines, instances, runs, rejects, every="each group")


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
