"""Family gcc of the oracle generator: global_cardinality/2,3 (every
consistency, on/1 options) and nvalue/2, with the instances of shared
variables (groups alias and nvalue_alias), the test file
tests/prolog/oracle_gcc.pl.

Family gcc.  A global_cardinality instance has 2 to 5 variables Xs, 1 to 4
keys (values of the Xs' domains outside them too) and a count per key,
fixed or an interval (from 0, or past the number of variables n); its
Data is the list of keys and its vector Xs followed by the counts, in the
order of the keys.  A solution is an assignment of the Xs to keys whose
tallies lie in the counts' domains.  The narrowings cut the Xs (fixing, a
value removed from inside, a bound moved) and the counts (fixing, a bound
moved, now and then a hole); of several draws of sequences the generator
keeps the one whose states tell the most wake-up events apart.  For the
domains D of a state, F(D) is D with the Xs cut to the keys and the counts
to 0..n (as the front end posts them), and P the projection of the
solutions within D:
  gsound  within F(D), containing P: consistency(local), which promises
       soundness, and exactness once every X is fixed (then P, or failure).
  gdc(Ev) consistency(global) and (bounds), which filter the Xs to domain
       consistency against the counts' intervals, the counts soundly (the
       flow network's count bounds), woken by the Xs on Ev (dom, val,
       minmax, min, max, none) and by the counts on their bounds.  The
       upper domains R(D): the Xs' values of the assignments of F(D) whose
       tallies lie within the hulls of the counts, the counts F(D); R(D)
       equals P on the Xs while the counts are intervals, and contains it
       otherwise.  The constraint is at its fixpoint after posting; a
       narrowing of a count keeps it there (woken when its bounds move,
       and the filtering reads nothing else of it); a narrowing of an X
       keeps it there when it leaves the X as it was, when it surely wakes
       the constraint (the X's domain was known exactly, lower and upper
       domains being equal, and its event fired; or the event is dom, or
       val and the X is fixed, and the narrowing removed a value of P),
       and loses it otherwise, until the Xs' upper domains meet P.  At the
       fixpoint the domains lie within R(D) cut by the previous upper
       domains (failure when R(D) is empty), else within the previous upper
       domains cut by the narrowing; they always contain P.
The labelings run over the Xs and the counts, and over the Xs alone, which
must fix the counts.  The references: a table of the assignments that the
file enumerates in Prolog (domain-consistent at every state: held to
gdc(dom)) and the decomposition by reified equalities (gsound).

An nvalue instance has N and 2 to 5 variables Xs over a small pool of
values (holes, negative values, singletons), N fixed, an interval from 0
to past n, an interval with a hole, or 0..n+1; its vector is [N|Xs] and a
solution has N distinct values among the Xs.  Class nsound: within D,
containing P (soundness, failure only without solutions); P once every X
is fixed (or failure).  Each instance
is also posted with N fresh (oracle_nvalue_free, its Data nv(M, Counts):
the size M of a maximum matching of the Xs to values, by augmenting
paths and checked against brute force, and every number of distinct values
the Xs can take): the Xs keep their domains, N keeps every number of
Counts and its maximum is M, and an entailment fixes N to the one number
of Counts.  Entailments are checked by entail_box; the Xs labeled alone
must fix N.  References: a table as above and a decomposition by reified
disjunctions per value.

Instances with shared variables (groups alias and nvalue_alias): counts
that are Xs themselves (Data alias(Keys, Links), as in a magic series),
and N the first of the Xs.  Held to gsound and nsound, the positions of
one variable cut alike; solutions have equal values there.  No entailment
check: the box of the positions is not the box of the variables.

Mutants (wrong expectations, and broken variants: counts or N left unfixed,
an entailment reported too early, N bounded by the number of values rather
than the matching) must be rejected.
"""

import itertools
import random

from .core import (FD_MAX, FD_MIN, State, alias_sequences, box_size, check_interval_matching, contains, fires,
                   instance_text, narrow, narrowing_walk, oracle_file_head, oracle_file_text, projection,
                   random_vector_sequences, sol_text, spread_2_20, to_bottom, to_top, transform_narrowing,
                   up_2_27, value_map, variant_labelings)


def gcc_tally(xs, keys):
    return tuple(xs.count(k) for k in keys)


def gcc_solutions(xdoms, keys, cdoms):
    """Every assignment of the Xs to keys whose tally of each key lies in
    its count's domain, as tuples Xs then counts (in the order of keys),
    ascending."""
    keyset = set(keys)
    csets = [set(d) for d in cdoms]
    out = []
    for xs in itertools.product(*[[v for v in d if v in keyset] for d in xdoms]):
        counts = gcc_tally(xs, keys)
        if all(c in cs for c, cs in zip(counts, csets)):
            out.append(xs + counts)
    return sorted(out)


def gcc_front(xdoms, keys, cdoms):
    """The domains as the front end leaves them before the first run: each
    X within the keys, each count within 0..n."""
    n = len(xdoms)
    keyset = set(keys)
    return ([[v for v in d if v in keyset] for d in xdoms]
            + [[c for c in d if 0 <= c <= n] for d in cdoms])


def gcc_relaxed_upper(xdoms, keys, cdoms):
    """The domains a filtering that is domain-consistent on the Xs against
    the counts' intervals leaves at most: the Xs' values of the assignments
    whose tallies lie within the hulls of the counts (each cut to 0..n); the
    counts' domains unchanged (cut to 0..n).  None when no such assignment
    exists or a domain is empty."""
    n = len(xdoms)
    front = gcc_front(xdoms, keys, cdoms)
    if any(not d for d in front):
        return None
    hulls = [[c for c in range(d[0], d[-1] + 1)] for d in front[n:]]
    relaxed = gcc_solutions(front[:n], keys, hulls)
    if not relaxed:
        return None
    return [sorted({s[i] for s in relaxed}) for i in range(n)] + front[n:]


class GccChain:
    """The upper chain of global_cardinality woken on Event by the Xs (and
    on minmax by the counts): see the module documentation.  fix: the
    constraint is at its fixpoint, every value left in an X has a support
    within the counts' current intervals."""

    def __init__(self, event, n):
        self.event = event
        self.n = n
        self.up = None
        self.low = None
        self.fix = False

    def post(self, up, low):
        self.up, self.low, self.fix = up, low, up is not None

    def step(self, i, nar, st_up, low):
        if self.up is None:
            return
        prev, prev_low = self.up, self.low
        cut = list(prev)
        cut[i] = narrow(prev[i], nar)
        if not cut[i]:
            self.up, self.low, self.fix = None, low, False
            return
        sure_change = prev_low is not None and not set(prev_low[i]) <= set(cut[i])
        known = prev_low is not None and prev_low[i] == prev[i]
        if i >= self.n or cut[i] == prev[i]:
            # A count wakes the constraint whenever its interval moves, and
            # the filtering reads nothing but the intervals.
            fix = self.fix
        elif known:
            fix = fires(self.event, prev[i], cut[i])
        elif self.event == 'dom' or (self.event == 'val' and len(cut[i]) == 1):
            fix = self.fix or sure_change
        else:
            fix = False
        if fix:
            up = None if st_up is None else [sorted(set(a) & set(b)) for a, b in zip(st_up, cut)]
        else:
            up = cut
        if not fix and low is not None and up[:self.n] == low[:self.n]:
            fix = True
        assert up is None or low is None or contains(up, low)
        assert not (up is None and low is not None)
        self.up, self.low, self.fix = up, low, fix


GCC_EVENTS = ['dom', 'val', 'minmax', 'min', 'max', 'none']


def gcc_states(xdoms, keys, cdoms, seqs):
    """The expectations after posting and after every step of seqs (steps
    over the vector Xs then counts)."""
    n = len(xdoms)

    def consistencies(cur):
        front = gcc_front(cur[:n], keys, cur[n:])
        if any(not d for d in front):
            return None, None, None
        sols = gcc_solutions(front[:n], keys, front[n:])
        low = projection(front, sols)
        up = gcc_relaxed_upper(cur[:n], keys, cur[n:])
        if low is not None:
            assert up is not None and contains(up, low) and contains(front, up)
            if all(d == list(range(d[0], d[-1] + 1)) for d in front[n:]):
                assert up[:n] == low[:n]
        return front, up, low

    def state(front, low, chains):
        st = State()
        if front is not None and all(len(d) == 1 for d in front[:n]):
            # Exact once every X is fixed: the counts take the tallies, or
            # the constraint fails.
            st.add('gsound', low, low)
        else:
            st.add('gsound', front, low)
        for ev, ch in chains:
            st.add(f"gdc({ev})", ch.up, ch.low)
        return st

    doms = xdoms + cdoms
    front, up0, low0 = consistencies(doms)
    chains = [(ev, GccChain(ev, n)) for ev in GCC_EVENTS]
    for _, ch in chains:
        ch.post(up0, low0)
    post = state(front, low0, chains)
    if front is None or up0 is None:
        return post, []
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        chains = [(ev, GccChain(ev, n)) for ev in GCC_EVENTS]
        for _, ch in chains:
            ch.post(up0, low0)
        seq_states = []
        for i, nar in steps:
            cur[i] = narrow(cur[i], nar)
            front, up, low = consistencies(cur)
            for _, ch in chains:
                ch.step(i, nar, up, low)
            seq_states.append((i, nar, state(front, low, chains)))
            if front is None or all(ch.up is None for _, ch in chains):
                break
        out.append(seq_states)
    return post, out


def gcc_event_spread(xdoms, keys, cdoms, seqs):
    """How many pairs of wake-up events have different expectations, summed
    over the states of seqs."""
    _, states = gcc_states(xdoms, keys, cdoms, seqs)
    spread = 0
    for seq in states:
        for _, _, st in seq:
            expect = {}
            for classes, e in st.refs:
                for c in classes:
                    expect[c] = e
            # The rare differences count most: an event of dom alone (a value
            # removed from inside a domain), of minmax without val.
            e = {ev: expect[f"gdc({ev})"] for ev in GCC_EVENTS}
            spread += sum(1 for a, b in itertools.combinations(GCC_EVENTS, 2) if e[a] != e[b])
            spread += 10 * (e['dom'] != e['minmax']) + 10 * (e['minmax'] != e['val'])
    return spread


def random_gcc_instance(rng):
    """2 to 5 variables over a window of values around 1 to 4 keys, with
    holes, negative values and values outside the keys (now and then a
    variable without any key).  Per key a fixed count or an interval:
    loose ones, often from 0 and now and then reaching past the number of
    variables, or tight ones around the tallies of a hidden assignment
    (which then fixes or nearly fixes most counts, so that a narrowing
    sets off a chain of prunings)."""
    n = rng.choice([2, 3, 3, 4, 4, 5, 5])
    nkeys = rng.choice([1, 2, 3, 3, 4, 4, 4])
    lo = rng.randint(-9, 5)
    window = list(range(lo, lo + nkeys + rng.randint(1, 4)))
    keys = rng.sample(window, nkeys)
    others = [v for v in range(lo - 3, lo + len(window) + 3) if v not in keys]
    tight = rng.random() < 0.4
    hidden = [rng.choice(keys) for _ in range(n)]
    xdoms = []
    for j in range(n):
        r = rng.random()
        if r < 0.08:
            d = {rng.choice(keys if rng.random() < 0.8 else others)}
        else:
            d = set(rng.sample(keys, rng.randint(1 if r < 0.95 else 0, nkeys)))
            if tight:
                d |= {hidden[j]} | set(rng.sample(keys, min(nkeys, 2)))
            if rng.random() < (0.3 if tight else 0.6):
                d |= set(rng.sample(others, rng.randint(1, 2)))
            if not d:
                d = {rng.choice(others)}
        xdoms.append(sorted(d))
    cdoms = []
    for k in keys:
        r = rng.random()
        if tight:
            t = hidden.count(k)
            if r < 0.5:
                cdoms.append([t])
            else:
                a = max(0, t - rng.randint(0, 1))
                cdoms.append(list(range(a, t + rng.randint(0 if a < t else 1, 1) + 1)))
        elif r < 0.25:
            c = rng.randint(0, min(n, 3))
            cdoms.append([c])
        else:
            a = 0 if rng.random() < 0.5 else rng.randint(0, n - 1)
            b = rng.randint(a + 1, n + (2 if rng.random() < 0.2 else 0))
            cdoms.append(list(range(a, b + 1)))
    return xdoms, keys, cdoms


# Group, label, goal, class, main variant (every labeling, seqlab),
# entailment checked.  Vs is the vector Xs then the counts; Keys the keys.
GCC_VARIANTS = [
    ('global', "global_cardinality('Xs', 'Pairs')", "oracle_gcc(Vs, Keys, none)", 'gdc(dom)', True, True),
    ('global', "global_cardinality('Xs', 'Pairs', [consistency(global)])",
     "oracle_gcc(Vs, Keys, [consistency(global)])", 'gdc(dom)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [consistency(domain)])",
     "oracle_gcc(Vs, Keys, [consistency(domain)])", 'gdc(dom)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [on(dom)])",
     "oracle_gcc(Vs, Keys, [on(dom)])", 'gdc(dom)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [on(val)])",
     "oracle_gcc(Vs, Keys, [on(val)])", 'gdc(val)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [consistency(global), on(minmax)])",
     "oracle_gcc(Vs, Keys, [consistency(global), on(minmax)])", 'gdc(minmax)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [on(min)])",
     "oracle_gcc(Vs, Keys, [on(min)])", 'gdc(min)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [consistency(domain), on(max)])",
     "oracle_gcc(Vs, Keys, [consistency(domain), on(max)])", 'gdc(max)', False, True),
    ('global', "global_cardinality('Xs', 'Pairs', [on(none)])",
     "oracle_gcc(Vs, Keys, [on(none)])", 'gdc(none)', False, True),
    ('global', "oracle_gcc_table('Vs', 'Keys')", "oracle_gcc_table(Vs, Keys)", 'gdc(dom)', False, False),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bounds)])",
     "oracle_gcc(Vs, Keys, [consistency(bounds)])", 'gdc(minmax)', True, True),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bound)])",
     "oracle_gcc(Vs, Keys, [consistency(bound)])", 'gdc(minmax)', False, True),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bounds), on(dom)])",
     "oracle_gcc(Vs, Keys, [consistency(bounds), on(dom)])", 'gdc(dom)', False, True),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bounds), on(val)])",
     "oracle_gcc(Vs, Keys, [consistency(bounds), on(val)])", 'gdc(val)', False, True),
    ('bounds', "global_cardinality('Xs', 'Pairs', [consistency(bound), on(none)])",
     "oracle_gcc(Vs, Keys, [consistency(bound), on(none)])", 'gdc(none)', False, True),
    # Which of the two options wins is not promised: held to the weaker.
    ('bounds', "global_cardinality('Xs', 'Pairs', [on(none), consistency(bounds)])",
     "oracle_gcc(Vs, Keys, [on(none), consistency(bounds)])", 'gdc(none)', False, True),
    ('local', "global_cardinality('Xs', 'Pairs', [consistency(local)])",
     "oracle_gcc(Vs, Keys, [consistency(local)])", 'gsound', True, True),
    ('local', "global_cardinality('Xs', 'Pairs', [consistency(value)])",
     "oracle_gcc(Vs, Keys, [consistency(value)])", 'gsound', False, True),
    ('local', "global_cardinality('Xs', 'Pairs', [consistency(local), on(dom)])",
     "oracle_gcc(Vs, Keys, [consistency(local), on(dom)])", 'gsound', False, True),
    ('local', "global_cardinality('Xs', 'Pairs', [consistency(value), on(minmax)])",
     "oracle_gcc(Vs, Keys, [consistency(value), on(minmax)])", 'gsound', False, True),
    ('local', "oracle_gcc_decomposition('Vs', 'Keys')", "oracle_gcc_decomposition(Vs, Keys)", 'gsound', False, False),
    ('mutant', "oracle_gcc_decomposition('Vs', 'Keys')", "oracle_gcc_decomposition(Vs, Keys)", 'gsound', True, False),
]


# Variants that break one check each on purpose (the harness must reject
# them on a sound instance): a constraint that leaves the counts unfixed
# after the Xs are labeled, and one whose posting reports an entailment
# while non-solutions are left.
GCC_BROKEN = [
    ('gcc_unfixed', "oracle_gcc_keys_only('Vs', 'Keys')", "Vs", "Keys", "oracle_gcc_keys_only(Vs, Keys)",
     'gsound', "[labelings([lab([leftmost,up],false,oracle_gcc_xs)])]"),
    ('gcc_entailed', "with_entailed(oracle_gcc_decomposition('Vs', 'Keys'))", "Vs", "Keys",
     "(oracle_gcc_decomposition(Vs, Keys), oracle_entailed_noise)", 'gsound',
     "[labelings([]),entail_box]"),
    ('nvalue_unfixed', "oracle_nvalue_domains_only('N', 'Xs')", "[N|Xs]", "_",
     "oracle_nvalue_domains_only(N, Xs)", 'nsound', "[labelings([lab([ff,up],false,oracle_nvalue_xs)])]"),
    ('nvalue_entailed', "with_entailed(oracle_nvalue_decomposition('N', 'Xs'))", "[N|Xs]", "_",
     "(oracle_nvalue_decomposition(N, Xs), oracle_entailed_noise)", 'nsound',
     "[labelings([]),entail_box]"),
]


NVALUE_VARIANTS = [
    ('nvalue', "nvalue('N', 'Xs')", "nvalue(N, Xs)", 'nsound', True, True),
    ('nvalue', "oracle_nvalue_table('N', 'Xs')", "oracle_nvalue_table(N, Xs)", 'nsound', False, False),
    ('nvalue', "oracle_nvalue_decomposition('N', 'Xs')", "oracle_nvalue_decomposition(N, Xs)", 'nsound', False, False),
    ('nvalue_mutant', "oracle_nvalue_decomposition('N', 'Xs')", "oracle_nvalue_decomposition(N, Xs)",
     'nsound', True, False),
]


def card_variant_lines(variants, vector, data, part):
    """The variants of a family whose vector is not Xs itself: vector and
    data are the variable terms of the goals; part names the predicate
    that picks the Xs out of the vector (labeled alone by the main
    variants, which must fix the rest)."""
    lines = []
    for (group, label, goal, cls, main, entail), labs in zip(variants, variant_labelings(v[4] for v in variants)):
        if main and not group.endswith('mutant'):
            labs = labs + [f"lab([ff,down],false,{part})", f"lab([leftmost,up],true,{part})"]
        opts = [f"labelings([{','.join(labs)}])"]
        if main and not group.endswith('mutant'):
            opts.append("seqlab")
        if entail:
            opts.append("entail_box")
        lines.append(f"oracle_variant({group}, v({label}, {vector}, {data}, {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def nvalue_solutions(ndom, xdoms):
    """Every (N, X1, ..., Xn) with N the number of distinct values among
    the Xs, within the domains, ascending."""
    nset = set(ndom)
    out = []
    for xs in itertools.product(*xdoms):
        d = len(set(xs))
        if d in nset:
            out.append((d,) + xs)
    return sorted(out)


def max_matching(doms):
    """The size of a maximum matching of variables to values (augmenting
    paths)."""
    mate = {}

    def augment(i, seen):
        for v in doms[i]:
            if v not in seen:
                seen.add(v)
                if v not in mate or augment(mate[v], seen):
                    mate[v] = i
                    return True
        return False

    return sum(1 for i in range(len(doms)) if augment(i, set()))


def distinct_counts(xdoms):
    return sorted({len(set(xs)) for xs in itertools.product(*xdoms)})


def check_max_matching(rng):
    """The matching size against the largest number of distinct values of
    an assignment, by brute force."""
    for _ in range(2000):
        n = rng.randint(1, 5)
        doms = [sorted(rng.sample(range(-2, 4), rng.randint(1, 4))) for _ in range(n)]
        assert max_matching(doms) == distinct_counts(doms)[-1], doms


def nvalue_states(ndom, xdoms, seqs):
    """Soundness only: the domains within the state's (the constraint only
    removes values) and containing the projection of the solutions left."""
    def state(cur):
        st = State()
        if any(not d for d in cur):
            st.add('nsound', None, None)
            return st
        sols = nvalue_solutions(cur[0], cur[1:])
        low = projection(cur, sols)
        # Exact once every X is fixed: N takes the number of distinct
        # values, or the constraint fails.
        st.add('nsound', low if all(len(d) == 1 for d in cur[1:]) else cur, low)
        return st

    doms = [ndom] + xdoms
    return narrowing_walk(doms, seqs, state)


def random_nvalue_instance(rng):
    """2 to 5 variables drawing from a small pool of values (with holes and
    negative values; a singleton now and then), and N fixed, an interval
    (from 0 to past n), an interval with a hole, or 0..n+1 (no restriction)."""
    n = rng.choice([2, 3, 3, 4, 4, 5, 5])
    lo = rng.randint(-7, 4)
    pool = sorted(rng.sample(range(lo, lo + 8), rng.randint(2, 6)))
    xdoms = []
    for _ in range(n):
        if rng.random() < 0.12:
            xdoms.append([rng.choice(pool)])
        else:
            xdoms.append(sorted(rng.sample(pool, rng.randint(1, min(len(pool), 4 if n < 5 else 3)))))
    r = rng.random()
    if r < 0.25:
        ndom = [rng.randint(1, n)]
    elif r < 0.6:
        a = rng.randint(0, n - 1)
        ndom = list(range(a, rng.randint(a + 1, n + 1) + 1))
    elif r < 0.8:
        a = rng.randint(0, n - 1)
        b = rng.randint(a + 2, n + 2)
        hole = rng.randint(a + 1, b - 1)
        ndom = [v for v in range(a, b + 1) if v != hole]
    else:
        ndom = list(range(0, n + 2))
    return ndom, xdoms


def gen_gcc():
    rng = random.Random(20261219)
    check_interval_matching(rng)
    check_max_matching(rng)
    lines = oracle_file_head("gcc", [
        "% global_cardinality/2,3 (every consistency, some on/1 options) and",
        "% nvalue/2 on small random instances against their solutions and",
        "% expected domains computed by brute force (how: the generator's",
        "% documentation); the checks are those of shared/oracle_lib.pl.",
    ])
    lines += GCC_PROLOG.strip("\n").split("\n")
    lines.append("")
    lines += card_variant_lines(GCC_VARIANTS, "Vs", "Keys", "oracle_gcc_xs")
    lines += card_variant_lines(NVALUE_VARIANTS, "[N|Xs]", "_", "oracle_nvalue_xs")
    lines += card_variant_lines(ALIAS_VARIANTS[:5], "Vs", "Data", "oracle_gcc_alias_xs")
    lines += card_variant_lines(ALIAS_VARIANTS[5:], "[N|Xs]", "_", "oracle_nvalue_xs")
    for group, label, vector, data, goal, cls, opts in GCC_BROKEN:
        lines.append(f"oracle_variant({group}, v({label}, {vector}, {data}, {goal}, {cls}, {opts})).")
    lines.append("")

    tests = []
    instances = []
    ident = 0
    transforms = [to_top, to_bottom, up_2_27, spread_2_20]

    # Global cardinality: few enough solutions to list; some instances
    # without any.
    base = []
    while len(base) < 150:
        xdoms, keys, cdoms = random_gcc_instance(rng)
        sols = gcc_solutions(xdoms, keys, cdoms)
        if len(sols) > 40 or (not sols and rng.random() < 0.75):
            continue
        n = len(xdoms)
        # Of several draws of sequences, the one whose states tell the most
        # wake-up events apart.
        draws = [random_vector_sequences(rng, xdoms + cdoms, sols, range(n, n + len(cdoms)))
                 for _ in range(8)]
        seqs = max(draws, key=lambda seqs: gcc_event_spread(xdoms, keys, cdoms, seqs))
        base.append((xdoms, keys, cdoms, sols, seqs))
    work = []
    for k, (xdoms, keys, cdoms, sols, seqs) in enumerate(base):
        work.append((xdoms, keys, cdoms, seqs))
        if k % 5 == 0:
            # The keys and the Xs' values moved to either end of the small
            # integers, by about 2^27, or spread; the counts stay.
            n = len(xdoms)
            f = value_map(transforms, k // 5, [v for d in xdoms for v in d] + keys)
            work.append(([[f(v) for v in d] for d in xdoms], [f(k2) for k2 in keys], cdoms,
                         [[(i, transform_narrowing(nar, f) if i < n else nar) for i, nar in steps]
                          for steps in seqs]))
    gcc_ids = []
    for xdoms, keys, cdoms, seqs in work:
        ident += 1
        assert all(FD_MIN <= v <= FD_MAX for d in xdoms for v in d)
        sols = gcc_solutions(xdoms, keys, cdoms)
        post, states = gcc_states(xdoms, keys, cdoms, seqs)
        for group in ('global', 'bounds', 'local'):
            tests.append(f"test(oracle_gcc_{group}_{ident}) :- oracle_run({ident}, {group}).")
        instances.append(instance_text(ident, 'gcc', xdoms + cdoms, sols, post, states,
                                       data=sol_text(keys), apart=True))
        gcc_ids.append((ident, xdoms, keys, cdoms, sols))

    # nvalue: the same, and the data of the check with N fresh: the size of
    # a maximum matching and every number of distinct values the Xs can
    # take.
    nv_base = []
    while len(nv_base) < 100:
        ndom, xdoms = random_nvalue_instance(rng)
        sols = nvalue_solutions(ndom, xdoms)
        if len(sols) > 40 or (not sols and rng.random() < 0.75):
            continue
        # (Over the vector [N|Xs]: N, at 0, is narrowed like a count.)
        seqs = random_vector_sequences(rng, [ndom] + xdoms, sols, [0])
        nv_base.append((ndom, xdoms, seqs))
    nv_work = []
    for k, (ndom, xdoms, seqs) in enumerate(nv_base):
        nv_work.append((ndom, xdoms, seqs))
        if k % 5 == 0:
            f = value_map(transforms, k // 5, [v for d in xdoms for v in d])
            nv_work.append((ndom, [[f(v) for v in d] for d in xdoms],
                            [[(i, transform_narrowing(nar, f) if i > 0 else nar) for i, nar in steps]
                             for steps in seqs]))
    nv_ids = []
    for ndom, xdoms, seqs in nv_work:
        ident += 1
        assert all(FD_MIN <= v <= FD_MAX for d in xdoms for v in d)
        sols = nvalue_solutions(ndom, xdoms)
        post, states = nvalue_states(ndom, xdoms, seqs)
        m = max_matching(xdoms)
        counts = distinct_counts(xdoms)
        assert m == counts[-1]
        tests.append(f"test(oracle_nvalue_{ident}) :- oracle_run({ident}, nvalue).")
        tests.append(f"test(oracle_nvalue_free_{ident}) :- oracle_nvalue_free({ident}, nvalue).")
        instances.append(instance_text(ident, 'nvalue', [ndom] + xdoms, sols, post, states,
                                       data=f"nv({m},{sol_text(counts)})", apart=True))
        nv_ids.append((ident, ndom, xdoms, sols))

    ident = gen_alias_instances(ident, instances, tests)

    # Deliberately wrong expectations and broken variants: the checks must
    # reject each.
    mutants = []
    for what, group, doms, sols, post, states, data in gcc_mutants(gcc_ids) + nvalue_mutants(nv_ids):
        ident += 1
        instances.append(instance_text(ident, 'mutant', doms, sols, post, states, data=data, apart=True))
        mutants.append((what, f"oracle_rejected({ident}, {group})"))
    for what, goal in broken_variant_checks(gcc_ids, nv_ids):
        mutants.append((what, goal))
    rejects = []
    for k, (what, goal) in enumerate(mutants, 1):
        rejects.append(f"% {what}")
        rejects.append(f"test(oracle_gcc_rejects_{k}) :- {goal}.")

    rejects = ["% The harness rejects expectations known to be wrong (checked by the",
               "% decompositions) and variants known to be broken."] + rejects
    return oracle_file_text(lines, instances, tests, rejects, every="each group")


def gcc_mutants(gcc_ids):
    """Copies of feasible gcc instances with one expectation made wrong,
    checked against the decomposition (class gsound)."""
    feasible = [g for g in gcc_ids if len(g[4]) >= 2]
    out = []
    kinds = ['drop_x', 'drop_count', 'missing_solution', 'extra_solution', 'expect_failure', 'wrong_step']
    for k, kind in enumerate(kinds):
        cand = feasible[k * 7 % len(feasible):] + feasible
        for ident, xdoms, keys, cdoms, sols in cand:
            n = len(xdoms)
            doms = xdoms + cdoms
            low = projection(doms, sols)
            # A variable (an X for drop_x, a count for drop_count) with two
            # values in solutions.
            want = range(n) if kind != 'drop_count' else range(n, len(doms))
            split = [i for i in want if len(low[i]) > 1]
            if split:
                break
        i = split[0]
        post, states = gcc_states(xdoms, keys, cdoms, [])
        front = gcc_front(xdoms, keys, cdoms)
        st = State()
        if kind in ('drop_x', 'drop_count'):
            wrong = [list(d) for d in front]
            wrong[i] = [v for v in wrong[i] if v != low[i][0]]
            st.add('gsound', wrong, None)
            post = st
            what = ("a value of a solution missing from an X's expectation" if kind == 'drop_x'
                    else "a value of a solution missing from a count's expectation")
        elif kind == 'missing_solution':
            sols = sols[1:]
            what = "a solution missing"
        elif kind == 'extra_solution':
            extra = tuple(d[0] for d in front)
            if extra in sols:
                extra = sols[0][:n] + tuple(c + 1 for c in sols[0][n:])
            sols = sorted(sols + [extra])
            what = "a solution too many"
        elif kind == 'expect_failure':
            st.add('gsound', None, None)
            post = st
            what = "failure expected of a consistent posting"
        else:
            # Fixing a variable that has two values in solutions, expected
            # to change nothing.
            states = [[(i, ('set', [low[i][0]]), post)]]
            what = "a narrowing step expected to change nothing"
        out.append((what, 'mutant', doms, sols, post, states, sol_text(keys)))
    return out


def nvalue_mutants(nv_ids):
    feasible = [g for g in nv_ids if len(g[3]) >= 2]
    out = []
    kinds = ['drop_x', 'drop_n', 'missing_solution', 'extra_solution', 'expect_failure']
    for k, kind in enumerate(kinds):
        cand = feasible[k * 5 % len(feasible):] + feasible
        for ident, ndom, xdoms, sols in cand:
            doms = [ndom] + xdoms
            low = projection(doms, sols)
            want = range(1, len(doms)) if kind != 'drop_n' else [0]
            split = [i for i in want if len(low[i]) > 1]
            if split:
                break
        i = split[0]
        post, states = nvalue_states(ndom, xdoms, [])
        st = State()
        data = f"nv({max_matching(xdoms)},{sol_text(distinct_counts(xdoms))})"
        if kind in ('drop_x', 'drop_n'):
            wrong = [list(d) for d in doms]
            wrong[i] = [v for v in wrong[i] if v != low[i][-1]]
            st.add('nsound', wrong, None)
            post = st
            what = ("a value of a solution missing from an X's expectation" if kind == 'drop_x'
                    else "a value of a solution missing from N's expectation")
        elif kind == 'missing_solution':
            sols = sols[:-1]
            what = "a solution of nvalue missing"
        elif kind == 'extra_solution':
            s = sols[0]
            extra = (s[0] + 1,) + s[1:] if s[0] + 1 in ndom else (s[0] - 1,) + s[1:]
            sols = sorted(sols + [extra])
            what = "a solution of nvalue too many"
        else:
            st.add('nsound', None, None)
            post = st
            what = "failure of nvalue expected of a consistent posting"
        out.append((what, 'nvalue_mutant', doms, sols, post, states, data))
    return out


def broken_variant_checks(gcc_ids, nv_ids):
    """Broken variants run on sound instances where each is sure to break
    its check: the counts (N) left unfixed by labeling the Xs; an
    entailment reported while the domains hold a non-solution."""
    out = []
    g = next(g for g in gcc_ids
             if g[4] and any(len(d) > 1 for d in gcc_front(g[1], g[2], g[3])[len(g[1]):]))
    out.append(("counts left unfixed by labeling the Xs", f"oracle_rejected({g[0]}, gcc_unfixed)"))
    g = next(g for g in gcc_ids if g[4] and box_size(projection(g[1] + g[3], g[4])) > len(g[4]))
    out.append(("an entailment reported while a non-solution is left",
                f"oracle_rejected({g[0]}, gcc_entailed)"))
    v = next(v for v in nv_ids if v[3] and len(v[1]) > 1)
    out.append(("N left unfixed by labeling the Xs", f"oracle_rejected({v[0]}, nvalue_unfixed)"))
    v = next(v for v in nv_ids if v[3] and box_size(projection([v[1]] + v[2], v[3])) > len(v[3]))
    out.append(("an entailment of nvalue reported while a non-solution is left",
                f"oracle_rejected({v[0]}, nvalue_entailed)"))
    # With N fresh, the decomposition bounds N by the number of values
    # rather than by the matching.
    v = next(v for v in nv_ids if len({x for d in v[2] for x in d}) > max_matching(v[2]))
    out.append(("a bound of N above the matching with N fresh",
                f"oracle_nvalue_free_rejected({v[0]}, oracle_nvalue_decomposition)"))
    return out


# ------------------------------------------------ shared variables

def alias_solutions(xdoms, keys, cdoms, links):
    """global_cardinality with the count of key k the variable X_links[k]
    itself: the assignments of the Xs whose tallies meet the counts, as
    tuples Xs then counts, ascending."""
    return sorted(s for s in gcc_solutions(xdoms, keys, cdoms)
                  if all(s[j] == s[len(xdoms) + k] for k, j in links.items()))


def alias_groups(n, nkeys, links):
    """The positions of the vector Xs then counts, grouped by variable."""
    groups = {j: [j] for j in range(n)}
    for k in range(nkeys):
        if k in links:
            groups[links[k]].append(n + k)
        else:
            groups[n + k] = [n + k]
    return list(groups.values())


def alias_states(xdoms, keys, cdoms, links, seqs):
    """Class gsound on instances with shared variables: within the front
    end's cuts of each variable (to the keys as an X, to 0..n as a count),
    containing the projection; exact once every X is fixed."""
    n = len(xdoms)
    groups = alias_groups(n, len(keys), links)

    def state(cur):
        st = State()
        front = gcc_front(cur[:n], keys, cur[n:])
        for g in groups:
            common = sorted(set.intersection(*[set(front[p]) for p in g]))
            for p in g:
                front[p] = common
        if any(not d for d in front):
            st.add('gsound', None, None)
            return st
        low = projection(front, alias_solutions(front[:n], keys, front[n:], links))
        st.add('gsound', low if all(len(d) == 1 for d in front[:n]) else front, low)
        return st

    doms = xdoms + cdoms
    return narrowing_walk(doms, seqs, state, lambda i: next(g for g in groups if i in g))


def random_alias_instance(rng):
    """2 to 5 variables over -1..n+1 and 1 to 4 keys within 0..n, each count
    either its own variable (an interval) or, half the time, one of the Xs
    (as in a magic series)."""
    n = rng.choice([2, 3, 3, 4, 4, 5])
    keys = rng.sample(range(0, n + 1), rng.randint(1, min(4, n + 1)))
    xdoms = []
    for _ in range(n):
        d = set(rng.sample(keys, rng.randint(1, len(keys))))
        d |= set(rng.sample(range(-1, n + 2), rng.randint(0, 2)))
        xdoms.append(sorted(d))
    links = {}
    cdoms = []
    for k in range(len(keys)):
        if rng.random() < 0.5:
            links[k] = rng.randrange(n)
            cdoms.append(list(xdoms[links[k]]))
        else:
            a = rng.randint(0, n - 1)
            cdoms.append(list(range(a, rng.randint(a, n + 1) + 1)))
    if not links:
        links[0] = rng.randrange(n)
        cdoms[0] = list(xdoms[links[0]])
    return xdoms, keys, cdoms, links


def nvalue_alias_states(xdoms, seqs):
    """nvalue(X1, [X1, ..., Xn]): class nsound over the vector [X1|Xs]."""
    def state(cur):
        st = State()
        if any(not d for d in cur):
            st.add('nsound', None, None)
            return st
        sols = [s for s in nvalue_solutions(cur[0], cur[1:]) if s[0] == s[1]]
        low = projection(cur, sols)
        st.add('nsound', low if all(len(d) == 1 for d in cur[1:]) else cur, low)
        return st

    doms = [xdoms[0]] + xdoms
    return narrowing_walk(doms, seqs, state, lambda i: [0, 1] if i in (0, 1) else [i])


ALIAS_VARIANTS = [
    ('alias', "shared(global_cardinality('Xs', 'Pairs'))", "oracle_gcc_alias(Vs, Data, none)",
     'gsound', True, False),
    ('alias', "shared(global_cardinality('Xs', 'Pairs', [consistency(bounds)]))",
     "oracle_gcc_alias(Vs, Data, [consistency(bounds)])", 'gsound', False, False),
    ('alias', "shared(global_cardinality('Xs', 'Pairs', [consistency(local)]))",
     "oracle_gcc_alias(Vs, Data, [consistency(local)])", 'gsound', False, False),
    ('alias', "shared(global_cardinality('Xs', 'Pairs', [on(val)]))",
     "oracle_gcc_alias(Vs, Data, [on(val)])", 'gsound', False, False),
    ('alias', "shared(oracle_gcc_decomposition('Vs', 'Keys'))",
     "oracle_gcc_alias(Vs, Data, decomposition)", 'gsound', False, False),
    ('nvalue_alias', "nvalue('N', ['N'|'Xs'])", "oracle_nvalue_alias(nvalue, N, Xs)", 'nsound', True, False),
    ('nvalue_alias', "oracle_nvalue_decomposition('N', ['N'|'Xs'])",
     "oracle_nvalue_alias(oracle_nvalue_decomposition, N, Xs)", 'nsound', False, False),
]


def gen_alias_instances(ident, instances, tests):
    """Instances whose variables occur twice: a count that is one of the
    Xs, N one of the Xs.  Returns the last identifier used."""
    rng = random.Random(20261220)
    made = 0
    while made < 40:
        xdoms, keys, cdoms, links = random_alias_instance(rng)
        sols = alias_solutions(xdoms, keys, cdoms, links)
        if len(sols) > 40 or (not sols and rng.random() < 0.8):
            continue
        made += 1
        ident += 1
        n = len(xdoms)
        groups = alias_groups(n, len(keys), links)
        seqs = alias_sequences(rng, xdoms + cdoms, sols, groups, range(n, n + len(keys)))
        post, states = alias_states(xdoms, keys, cdoms, links, seqs)
        data = f"alias({sol_text(keys)},[{','.join(f'{k + 1}-{j + 1}' for k, j in sorted(links.items()))}])"
        instances.append(instance_text(ident, 'alias', xdoms + cdoms, sols, post, states, data=data, apart=True))
        tests.append(f"test(oracle_gcc_alias_{ident}) :- oracle_run({ident}, alias).")
    made = 0
    while made < 25:
        n = rng.choice([2, 3, 3, 4, 4, 5])
        xdoms = [sorted(set(rng.sample(range(0, n + 2), rng.randint(1, 3)))) for _ in range(n)]
        sols = [s for s in nvalue_solutions(xdoms[0], xdoms) if s[0] == s[1]]
        if len(sols) > 40 or (not sols and rng.random() < 0.8):
            continue
        made += 1
        ident += 1
        doms = [xdoms[0]] + xdoms
        seqs = alias_sequences(rng, doms, sols, [[0, 1]] + [[i] for i in range(2, n + 1)], [0])
        post, states = nvalue_alias_states(xdoms, seqs)
        instances.append(instance_text(ident, 'nvalue_alias', doms, sols, post, states, apart=True))
        tests.append(f"test(oracle_nvalue_alias_{ident}) :- oracle_run({ident}, nvalue_alias).")
    return ident


# The Prolog of the family's file: how the variants post, the references
# the harness is checked with, the broken variants and the check of
# nvalue/2 with N fresh.
GCC_PROLOG = r"""
% oracle_gcc(+Vs, +Keys, +Options): global_cardinality/3 (/2 when Options
% is none) on the vector Vs, the Xs followed by one count per key of Keys
% (in the order of Keys).
oracle_gcc(Vs, Keys, Options) :-
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        oracle_pairs(Keys, Cs, Pairs),
        (   Options == none -> global_cardinality(Xs, Pairs)
        ;   global_cardinality(Xs, Pairs, Options)
        ).

% oracle_gcc_xs(+Keys, +Vs, -Xs): the Xs of the vector Vs (labeled alone,
% they must fix the counts).
oracle_gcc_xs(Keys, Vs, Xs) :- oracle_gcc_parts(Vs, Keys, Xs, _).

oracle_gcc_parts(Vs, Keys, Xs, Cs) :-
        length(Keys, K), length(Vs, L), N is L - K,
        oracle_split(N, Vs, Xs, Cs).

oracle_split(0, Cs, [], Cs) :- !.
oracle_split(N, [V|Vs], [V|Xs], Cs) :- N1 is N - 1, oracle_split(N1, Vs, Xs, Cs).

oracle_pairs([], [], []).
oracle_pairs([K|Ks], [C|Cs], [K-C|Ps]) :- oracle_pairs(Ks, Cs, Ps).

% oracle_gcc_decomposition(+Vs, +Keys): each X a key, each count the sum of
% the reified equalities of the Xs to its key.  Sound, exact once the Xs
% are fixed: it checks the harness and the expectations of class gsound.
oracle_gcc_decomposition(Vs, Keys) :-
        oracle_gcc_keys_only(Vs, Keys),
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        oracle_gcc_sums(Keys, Cs, Xs).

oracle_gcc_sums([], [], _).
oracle_gcc_sums([K|Ks], [C|Cs], Xs) :-
        oracle_eq_bools(Xs, K, Bs),
        sum(Bs, #=, C),
        oracle_gcc_sums(Ks, Cs, Xs).

oracle_eq_bools([], _, []).
oracle_eq_bools([X|Xs], K, [B|Bs]) :- B #<=> (X #= K), oracle_eq_bools(Xs, K, Bs).

% oracle_gcc_keys_only(+Vs, +Keys): each X a key and each count within 0..n,
% nothing more: broken, the counts are not tied to the Xs.
oracle_gcc_keys_only(Vs, Keys) :-
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        list_to_fdset(Keys, KeySet),
        oracle_all_in_set(Xs, KeySet),
        length(Xs, N),
        oracle_all_in_set(Cs, [[0|N]]).

oracle_all_in_set([], _).
oracle_all_in_set([X|Xs], S) :- X in_set S, oracle_all_in_set(Xs, S).

% oracle_gcc_table(+Vs, +Keys): the assignments of the current domains that
% meet the counts, enumerated here and posted as a table, which is
% domain-consistent at every state: it checks the expectations of the
% classes gdc(Ev) and the solutions the generator computed.
oracle_gcc_table(Vs, Keys) :-
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        list_to_fdset(Keys, KeySet),
        findall(T, ( oracle_pick(Xs, KeySet, Vals),
                     oracle_tally(Keys, Vals, Counts),
                     oracle_all_fit(Cs, Counts),
                     oracle_append(Vals, Counts, T) ),
                Ts),
        Ts \== [],
        table([Vs], Ts).

% oracle_pick(+Xs, +Set, -Vals): values of the Xs' domains within Set.
oracle_pick([], _, []).
oracle_pick([X|Xs], Set, [V|Vs]) :-
        oracle_values(X, L), oracle_member(V, L), fdset_member(V, Set),
        oracle_pick(Xs, Set, Vs).

oracle_values(X, L) :- ( integer(X) -> L = [X] ; fd_set(X, S), fdset_to_list(S, L) ).

oracle_tally([], _, []).
oracle_tally([K|Ks], Vals, [C|Cs]) :-
        oracle_occurrences(Vals, K, 0, C),
        oracle_tally(Ks, Vals, Cs).

oracle_occurrences([], _, C, C).
oracle_occurrences([V|Vs], K, C0, C) :-
        (   V =:= K -> C1 is C0 + 1 ; C1 = C0 ),
        oracle_occurrences(Vs, K, C1, C).

oracle_all_fit([], []).
oracle_all_fit([C|Cs], [V|Vs]) :- oracle_values(C, L), oracle_memberchk(V, L), oracle_all_fit(Cs, Vs).

oracle_append([], Ys, Ys).
oracle_append([X|Xs], Ys, [X|Zs]) :- oracle_append(Xs, Ys, Zs).

% ---- Shared variables ----

% oracle_gcc_alias(+Vs, +Data, +Options): oracle_gcc/3 (the decomposition
% when Options is decomposition) once the counts that Data = alias(Keys,
% Links) names are made Xs: for K-J in Links, the count of the K-th key is
% the J-th X.
oracle_gcc_alias(Vs, alias(Keys, Links), Options) :-
        oracle_gcc_parts(Vs, Keys, Xs, Cs),
        oracle_links(Links, Xs, Cs),
        (   Options == decomposition -> oracle_gcc_decomposition(Vs, Keys)
        ;   oracle_gcc(Vs, Keys, Options)
        ).

oracle_links([], _, _).
oracle_links([K-J|Links], Xs, Cs) :-
        oracle_nth(K, Cs, C),
        oracle_nth(J, Xs, X),
        C = X,
        oracle_links(Links, Xs, Cs).

oracle_gcc_alias_xs(alias(Keys, _), Vs, Xs) :- oracle_gcc_xs(Keys, Vs, Xs).

% oracle_nvalue_alias(+Post, ?N, +Xs): call(Post, N, Xs), N the first of
% the Xs.
oracle_nvalue_alias(Post, N, Xs) :- Xs = [N|_], call(Post, N, Xs).

% oracle_entailed_noise: a constraint entailed as soon as it is posted (a
% broken variant posts it to report an entailment of its own).
oracle_entailed_noise :- A in 0..1, B in 2..3, A + B #> -1.

% ---- nvalue ----

% oracle_nvalue_xs(_, +Vs, -Xs): the Xs of the vector [N|Xs] (labeled
% alone, they must fix N).
oracle_nvalue_xs(_, [_|Xs], Xs).

% oracle_nvalue_decomposition(?N, +Xs): per value of the Xs' domains a
% reified disjunction of the Xs' equalities to it; N their sum.
oracle_nvalue_decomposition(N, Xs) :-
        findall(V, ( oracle_member(X, Xs), oracle_values(X, L), oracle_member(V, L) ), Vs0),
        sort(Vs0, Vals),
        oracle_used_bools(Vals, Xs, Bs),
        sum(Bs, #=, N).

oracle_used_bools([], _, []).
oracle_used_bools([V|Vs], Xs, [B|Bs]) :-
        oracle_some_equal(Xs, V, E),
        B #<=> E,
        oracle_used_bools(Vs, Xs, Bs).

oracle_some_equal([X], V, X #= V) :- !.
oracle_some_equal([X|Xs], V, (X #= V) #\/ E) :- oracle_some_equal(Xs, V, E).

% oracle_nvalue_table(?N, +Xs): the assignments of the current domains,
% enumerated here and posted as a table.
oracle_nvalue_table(N, Xs) :-
        oracle_values(N, NL),
        findall([D|Vals], ( oracle_pick(Xs, [[inf|sup]], Vals),
                            sort(Vals, Distinct), length(Distinct, D),
                            oracle_memberchk(D, NL) ),
                Ts),
        Ts \== [],
        table([[N|Xs]], Ts).

% oracle_nvalue_domains_only(?N, +Xs): nothing posted; broken.
oracle_nvalue_domains_only(_, _).

% oracle_nvalue_free(+Id, +Post): call(Post, N, Xs) with N fresh and the
% Xs of instance Id, whose data nv(M, Counts) are the size of a maximum
% matching of the Xs to values and every number of distinct values the Xs
% can take.  Posting succeeds and leaves the Xs as they were (each of
% their assignments is a solution); N keeps every number of Counts and its
% maximum is M; an entailment leaves N fixed to the one number of Counts.
oracle_nvalue_free(Id, Post) :-
        oracle_instance(Id, _, Data, [_|Doms], _, _, _),
        Data = nv(M, Counts),
        V = v(fresh(Post), _, Data, _, free, []),
        I = inst(Id, Data, Doms, [], [], []),
        catch(oracle_nvalue_free(Post, M, Counts, Doms, V, I, Ok),
              E,
              ( oracle_say(V, I, 'raised ~q', [E]), Ok = false )),
        Ok == true.

oracle_nvalue_free(Post, M, Counts, Doms, V, I, Ok) :-
        oracle_fresh(Doms, Xs),
        oracle_entailments(_),
        (   call(Post, N, Xs) ->
            oracle_entailments(Ent),
            oracle_domains([N|Xs], [NSet|Act]),
            fdset_to_range(NSet, NR),
            oracle_sets(Doms, Sets),
            oracle_check(oracle_free_same(Act, Sets, V, I), true, Ok1),
            oracle_check(oracle_free_counts(Counts, NSet, NR, V, I), Ok1, Ok2),
            oracle_check(oracle_free_max(M, NSet, NR, V, I), Ok2, Ok3),
            oracle_check(oracle_free_entailed(Ent, N, Counts, NR, V, I), Ok3, Ok)
        ;   oracle_say(V, I, 'failed', []), Ok = false
        ).

oracle_free_same(Act, Sets, V, I) :-
        (   Act == Sets -> true
        ;   oracle_show(Act, T), oracle_say(V, I, 'pruned the Xs to ~w', [T]), fail
        ).

oracle_free_counts(Counts, NSet, NR, V, I) :-
        (   oracle_member(C, Counts), \+ fdset_member(C, NSet) ->
            oracle_say(V, I, 'N in ~w lost ~w, a number of distinct values of the Xs ~w', [NR, C, Counts]),
            fail
        ;   true
        ).

oracle_free_max(M, NSet, NR, V, I) :-
        (   fdset_max(NSet, Max), Max == M -> true
        ;   oracle_say(V, I, 'N in ~w, expected its maximum ~w (a maximum matching)', [NR, M]), fail
        ).

oracle_free_entailed(Ent, N, Counts, NR, V, I) :-
        (   Ent > 0, \+ ( integer(N), Counts == [N] ) ->
            oracle_say(V, I, 'reported entailed with N in ~w, the Xs taking ~w distinct values', [NR, Counts]),
            fail
        ;   true
        ).

% oracle_nvalue_free_rejected(+Id, +Post): some check of oracle_nvalue_free
% fails; nothing is written.
oracle_nvalue_free_rejected(Id, Post) :-
        bb_put(oracle_quiet, true),
        (   oracle_nvalue_free(Id, Post) -> Passed = true ; Passed = false ),
        bb_put(oracle_quiet, false),
        Passed == false.
"""
