"""Family cumulatives of the oracle generator: cumulatives/2,3 under both
bounds and every option, the test file tests/prolog/oracle_cumulatives.pl.

Family cumulatives.  An instance has 2 to 5 tasks task(O, D, E, H, M) on
1 to 3 machines machine(Id, Capacity) (identifiers from -3..9, given
unsorted): origins over a window with holes and negative values (now and
then fixed), durations as cumulative's (fixed, 0, {0, d}, intervals, a
negative value), heights fixed (positive, 0 or negative), intervals
around 0 or values of both signs, machine variables (every machine, some
or one of them, now and then a value that is no machine; rarely no
machine at all), ends an interval over the origins plus the durations
(now and then cut short); the bound the default (no option), lower or
upper, capacities -1..3 (lower) or -1..4 (upper).  Its vector is the
origins, durations, ends, heights, then machines; its Data cs(N,
Machines, Bound).  A solution: E = O + D, D at least 0
(CS_NONNEG_DURATIONS), M a machine, and on each machine, at every point
that some task on it covers (O =< T < E), the heights of the tasks on it
covering T add up to at least its capacity (bound lower) or at most it
(upper); a point that no task on the machine covers is free.  The
constraint promises no consistency, so the one class, cssound, holds the
domains within the front end's (machine variables cut to the
identifiers, durations to 0..sup), containing the projection of the
solutions left, exact once every variable is fixed.  The variants:
cumulatives itself (every labeling, the labeling of everything but the
ends, which must fix them, seqlab, entail_box), with
generalization(true), task_intervals(true), prune(next), and with all
three after the other bound and task_intervals(false) (the last option
of a kind wins), each with one labeling and entail_box; and the
decomposition by reified time points (a reference).  Every fifth
instance comes again (group cumulatives_far) with its times scaled to a
horizon of about 10^6 and its heights and capacities to about 10^5
(energies and capacity x length past 2^31), or its times moved to the
top of the small integers and its heights and capacities scaled to about
10^8 (sums of heights past the small integers), or its times moved to
the bottom and its machines' identifiers by -2^27; narrowings moved
alike.  The broken variants (the other bound, every task counted on the
first machine) must be rejected on an instance where they change the
solutions.  Then the tight instances (group cs_tight, its own seed): 3 to
5 tasks of fixed durations (now and then {0, d}) and heights on 1 or 2
machines; under bound upper heights of half a capacity or more within a
window about as long as the energy over the summed capacities, under
bound lower one or two long anchors fixed on a machine, lower than its
capacity when that is above 1, and short helpers around them.  Their
variants: every option (every labeling, seqlab, entail_box), none, and
task_intervals(true); every fifth again far (group cs_tight_far) as
above.
"""

import itertools
import random

from .core import (FD_MAX, FD_MIN, add_instance, classed_variant_lines, front_states, oracle_file_start,
                   oracle_file_text, random_cu_duration, rejected_tests, sampled_instances, solutions_about,
                   transform_narrowing, with_far_copies)


# The instance of family cumulatives: n tasks (O, D, E, H, M domains),
# the machines (identifiers and capacities, in the order the instance
# gives them; the front end sorts them) and the bound: 'default' (no
# option: lower), 'lower' or 'upper' (the option bound(B)).  Its vector:
# the n origins, durations, ends, heights, then machines.

# Whether a solution needs D >= 0: the front end imposes it (a negative
# duration would make a task that covers no point and whose end lies
# before its origin).  With it, the durations' negative values are no
# solutions' and the expected domains leave them out.
CS_NONNEG_DURATIONS = True


class CsInstance:
    def __init__(self, ids, caps, bound, odoms, ddoms, edoms, hdoms, mdoms):
        self.ids, self.caps, self.bound = ids, caps, bound
        self.odoms, self.ddoms, self.edoms, self.hdoms, self.mdoms = odoms, ddoms, edoms, hdoms, mdoms

    @property
    def n(self):
        return len(self.odoms)

    @property
    def upper(self):
        return self.bound == 'upper'

    def doms(self):
        return [list(d) for d in self.odoms + self.ddoms + self.edoms + self.hdoms + self.mdoms]

    def kinds(self):
        """What each position of the vector holds: 't' a time (origin,
        end), 'd' a duration, 'h' a height, 'm' a machine."""
        n = self.n
        return ['t'] * n + ['d'] * n + ['t'] * n + ['h'] * n + ['m'] * n

    def with_doms(self, doms, ids=None, caps=None):
        n = self.n
        return CsInstance(self.ids if ids is None else ids, self.caps if caps is None else caps, self.bound,
                          doms[:n], doms[n:2 * n], doms[2 * n:3 * n], doms[3 * n:4 * n], doms[4 * n:])


def cs_machine_ok(placed, cap, upper):
    """The tasks placed on one machine, (O, E, H) each of positive length,
    meet the capacity: the load changes only at their origins and ends, so
    those points are the ones to look at; a point no task covers is
    free."""
    points = {o for o, _, _ in placed} | {e for _, e, _ in placed}
    for t in points:
        load = 0
        covered = False
        for o, e, h in placed:
            if o <= t < e:
                load += h
                covered = True
        if covered and (load > cap if upper else load < cap):
            return False
    return True


def cs_task_choices(inst, k):
    """Every (O, D, E, H, M) of task k within its domains with E = O + D,
    D >= 0 (CS_NONNEG_DURATIONS) and M a machine."""
    eset = set(inst.edoms[k])
    ids = set(inst.ids)
    return [(o, d, o + d, h, m)
            for o in inst.odoms[k] for d in inst.ddoms[k]
            if (d >= 0 or not CS_NONNEG_DURATIONS) and o + d in eset
            for h in inst.hdoms[k] for m in inst.mdoms[k] if m in ids]


def cs_solutions(inst, upper=None, one_machine=False):
    """Every vector of the instance's domains meeting the constraint, in
    ascending order: each task's E = O + D and M a machine, and on each
    machine, at every point that some task on it covers (O =< T < E), the
    heights of the tasks on it covering T adding up to at least its
    capacity (bound lower) or at most it (upper; None: the instance's
    bound).  one_machine: every task counted on the first machine of the
    list (the broken variant's view)."""
    if upper is None:
        upper = inst.upper
    caps = dict(zip(inst.ids, inst.caps))
    choices = [cs_task_choices(inst, k) for k in range(inst.n)]
    memo = {}
    out = []
    for combo in itertools.product(*choices):
        on = {}
        for o, d, e, h, m in combo:
            if o < e:
                on.setdefault(inst.ids[0] if one_machine else m, []).append((o, e, h))
        ok = True
        for m, placed in on.items():
            key = (m, tuple(sorted(placed)))
            if key not in memo:
                memo[key] = cs_machine_ok(placed, caps[m], upper)
            if not memo[key]:
                ok = False
                break
        if ok:
            out.append(tuple(c[j] for j in range(5) for c in combo))
    return sorted(out)


def cs_leaves(inst):
    """The number of points of the brute force's search (a bound)."""
    c = 1
    for k in range(inst.n):
        c *= len(inst.odoms[k]) * len(inst.ddoms[k]) * len(inst.hdoms[k]) * len(inst.mdoms[k])
    return c


def cs_states(inst, doms, sols, seqs):
    """Class cssound: within the front end's domains (the machine
    variables cut to the machines' identifiers, the durations to 0..sup)."""
    n = inst.n
    ids = set(inst.ids)

    def front(cur):
        out = []
        for p, d in enumerate(cur):
            if p >= 4 * n:
                d = [v for v in d if v in ids]
            elif n <= p < 2 * n and CS_NONNEG_DURATIONS:
                d = [v for v in d if v >= 0]
            out.append(list(d))
        return out

    return front_states(doms, sols, seqs, 'cssound', front)


def random_cs_height(rng):
    """Mostly fixed (1..3, 0, or negative), else an interval around 0, two
    values of opposite signs, or a few values of -2..3."""
    r = rng.random()
    if r < 0.42:
        return [rng.randint(1, 3)]
    if r < 0.52:
        return [0]
    if r < 0.62:
        return [rng.randint(-2, -1)]
    if r < 0.76:
        a = rng.randint(-1, 1)
        return list(range(a, a + rng.randint(1, 2) + 1))
    if r < 0.88:
        return [rng.choice([-2, -1]), rng.choice([1, 2])]
    return sorted(rng.sample(range(-2, 4), rng.randint(2, 3)))


def random_cs_machine_var(rng, ids):
    """A machine variable: every machine, some of them, one, now and then
    a value that is no machine beside them (which the front end cuts), and
    rarely no machine at all (posting fails)."""
    r = rng.random()
    others = [v for v in range(-4, 12) if v not in ids]
    if r < 0.03:
        return [rng.choice(others)]
    if r < 0.18:
        return [rng.choice(ids)]
    d = set(ids) if r < 0.6 else set(rng.sample(ids, rng.randint(1, len(ids))))
    if rng.random() < 0.15:
        d.add(rng.choice(others))
    return sorted(d)


def random_cs_bound(rng):
    r = rng.random()
    return 'default' if r < 0.2 else 'lower' if r < 0.45 else 'upper'


def random_cs_ends(rng, odoms, ddoms):
    """Each end an interval over its origin plus its duration, now and then
    cut short."""
    edoms = []
    for od, dd in zip(odoms, ddoms):
        elo = od[0] + max(0, dd[0])
        ehi = od[-1] + max(0, dd[-1])
        if rng.random() < 0.3:
            ehi = max(elo, ehi - rng.randint(1, 2))
        edoms.append(list(range(elo, ehi + 1)))
    return edoms


def random_cs_instance(rng):
    """2 to 5 tasks on 1 to 3 machines (identifiers from -3..9, listed
    unsorted): origins over a window with holes and negative values (now
    and then fixed; fewer values with more tasks), durations as
    cumulative's (0, {0, d}, intervals, a negative value), heights mixed
    in sign (random_cs_height), machine variables
    (random_cs_machine_var), ends an interval over the origins plus the
    durations; capacities -1..3 (bound lower, mostly 1 or 2) or
    -1..4 (upper, mostly 1 to 3)."""
    n = rng.choice([2, 3, 4, 4, 5, 5])
    nm = rng.choice([1, 2, 2, 3, 3])
    ids = rng.sample(range(-3, 10), nm)
    bound = random_cs_bound(rng)
    if bound == 'upper':
        caps = [rng.choice([-1, 0, 1, 2, 2, 3, 3, 4]) for _ in ids]
    else:
        caps = [rng.choice([-1, 0, 1, 1, 2, 2, 3]) for _ in ids]
    lo = rng.randint(-5, 3)
    span = rng.randint(n + 2, 2 * n + 4)
    odoms = []
    for _ in range(n):
        if rng.random() < 0.1:
            odoms.append([rng.randint(lo, lo + span)])
        else:
            odoms.append(sorted(rng.sample(range(lo, lo + span + 1), rng.randint(2, 4 if n < 4 else 3))))
    ddoms = [random_cu_duration(rng) for _ in range(n)]
    hdoms = [random_cs_height(rng) for _ in range(n)]
    mdoms = [random_cs_machine_var(rng, ids) for _ in range(n)]
    edoms = random_cs_ends(rng, odoms, ddoms)
    return CsInstance(ids, caps, bound, odoms, ddoms, edoms, hdoms, mdoms)


def random_cs_tight_instance(rng):
    """3 to 5 tasks of fixed durations (now and then {0, d}) and heights
    on 1 or 2 machines with little room, where the energy reasoning of
    task_intervals(true) has work.  Bound upper: capacities 2..4, heights
    about half a capacity or more, the origins within a window about as
    long as the energy over the summed capacities.  Bound lower: one or
    two anchors (long, fixed on a machine, a compulsory part) lower than
    the capacity when that is above 1, and helpers (short, of height 1 or 2, now and then -1,
    on any machine) whose windows reach around the anchors."""
    n = rng.choice([3, 4, 4, 5, 5])
    nm = rng.choice([1, 2, 2])
    ids = rng.sample(range(-3, 10), nm)
    lo = rng.randint(-4, 4)
    odoms, ddoms, hdoms, mdoms = [], [], [], []

    def window(first, last):
        span = list(range(first, max(first, last) + 1))
        if rng.random() < 0.08 or len(span) == 1:
            return [rng.choice(span)]
        if len(span) <= 3:
            return span
        return sorted(rng.sample(span, rng.randint(max(2, len(span) - 3), len(span) - 1)))

    if rng.random() < 0.6:
        bound = 'upper'
        caps = [rng.randint(2, 4) for _ in ids]
        optional = rng.random() < 0.4
        for _ in range(n):
            d = rng.randint(1, 4)
            ddoms.append([0, d] if optional and rng.random() < 0.35 else [d])
            c = min(caps)
            hdoms.append([rng.randint((c + 1) // 2, c) if rng.random() < 0.7 else rng.randint(1, c)])
            mdoms.append(sorted(ids) if rng.random() < 0.7 else [rng.choice(ids)])
        energy = sum(dd[-1] * hd[0] for dd, hd in zip(ddoms, hdoms) if dd[0] > 0)
        length = max(max(dd[-1] for dd in ddoms), -(-energy // sum(caps)) + rng.choice([-1, 0, 0, 1, 1, 2]))
        for k in range(n):
            odoms.append(window(lo, lo + length - ddoms[k][-1] + (rng.randint(-1, 1) if rng.random() < 0.3 else 0)))
    else:
        bound = rng.choice(['default', 'lower'])
        caps = [rng.randint(1, 3) for _ in ids]
        nanchor = rng.randint(1, min(2, n - 1))
        reach = lo
        for k in range(n):
            if k < nanchor:
                d = rng.randint(3, 5)
                m = rng.choice(ids)
                h = rng.randint(max(1, caps[ids.index(m)] - 2), max(1, caps[ids.index(m)] - 1))
                first = lo + rng.randint(0, 2)
                odoms.append(window(first, first + rng.randint(0, 1)))
                ddoms.append([d])
                hdoms.append([h])
                mdoms.append([m])
                reach = max(reach, odoms[-1][-1] + d)
            else:
                d = rng.randint(1, 3)
                ddoms.append([0, d] if rng.random() < 0.2 else [d])
                hdoms.append([rng.choice([1, 1, 2, 2, -1])])
                mdoms.append(sorted(ids) if rng.random() < 0.75 else [rng.choice(ids)])
                odoms.append(window(lo - 1, reach - 1))
    edoms = [list(range(odoms[k][0] + ddoms[k][0], odoms[k][-1] + ddoms[k][-1] + 1)) for k in range(n)]
    return CsInstance(ids, caps, bound, odoms, ddoms, edoms, hdoms, mdoms)


def cs_data_text(inst):
    """cs(N, Machines, Bound): Machines the machine(Id, Capacity) terms in
    the instance's order, Bound default, lower or upper."""
    ms = ",".join(f"machine({i},{c})" for i, c in zip(inst.ids, inst.caps))
    return f"cs({inst.n},[{ms}],{inst.bound})"


def cs_far_copy(k, inst, seqs):
    """The instance moved: times (and durations) scaled so that the
    horizon reaches about 10^6, heights and capacities so that they reach
    about 10^5 (energies and capacity x length past 2^31); or the times
    shifted to the top of the small integers, heights and capacities
    scaled to about 10^8 (sums of heights past the small integers); or the
    times shifted to the bottom and the machines' identifiers moved by
    -2^27.  Scaling the heights and capacities alike, or the times, keeps
    every solution one; the narrowings are moved alike."""
    doms = inst.doms()
    kinds = inst.kinds()
    times = [v for d, c in zip(doms, kinds) if c == 't' for v in d]
    hmax = max([abs(v) for d, c in zip(doms, kinds) if c == 'h' for v in d] + [abs(c) for c in inst.caps] + [1])
    how = k % 3
    ident = lambda v: v
    if how == 0:
        kt = 10 ** 6 // max(abs(v) for v in times + [1])
        kh = 10 ** 5 // hmax
        f = {'t': lambda v: v * kt, 'd': lambda v: v * kt, 'h': lambda v: v * kh, 'm': ident}
    elif how == 1:
        off = FD_MAX - max(times)
        kh = 10 ** 8 // hmax
        f = {'t': lambda v: v + off, 'd': ident, 'h': lambda v: v * kh, 'm': ident}
    else:
        off = FD_MIN - min(times)
        f = {'t': lambda v: v + off, 'd': ident, 'h': ident, 'm': lambda v: v - 2 ** 27}
    moved = [[f[c](v) for v in d] for d, c in zip(doms, kinds)]
    mseqs = [[(i, transform_narrowing(nar, f[kinds[i]])) for i, nar in steps] for steps in seqs]
    copy = inst.with_doms(moved, [f['m'](v) for v in inst.ids], [f['h'](c) for c in inst.caps])
    return copy, mseqs


# The labeling of the origins, durations, heights and machines alone,
# which must fix the ends.
CS_PART_LABELING = "lab([ff,down],false,oracle_cs_no_ends)"


# Group, label, goal, main variant (every labeling, the one above and
# seqlab), entail_box.
CS_VARIANTS = [
    ('cumulatives', "cumulatives('Tasks', 'Machines', 'Options')", "oracle_cumulatives(Vs, Data)", True, True),
    ('cumulatives', "cumulatives('Tasks', 'Machines', ['generalization(true)'|'Options'])",
     "oracle_cumulatives_with([generalization(true)], Vs, Data)", False, True),
    ('cumulatives', "cumulatives('Tasks', 'Machines', ['task_intervals(true)'|'Options'])",
     "oracle_cumulatives_with([task_intervals(true)], Vs, Data)", False, True),
    ('cumulatives', "cumulatives('Tasks', 'Machines', ['prune(next)'|'Options'])",
     "oracle_cumulatives_with([prune(next)], Vs, Data)", False, True),
    ('cumulatives', "cumulatives('Tasks', 'Machines', every option)", "oracle_cumulatives_all(Vs, Data)",
     False, True),
    ('cumulatives', "oracle_cumulatives_decomposition('Vs', 'Data')",
     "oracle_cumulatives_decomposition(Vs, Data)", False, False),
    ('cumulatives_far', "cumulatives('Tasks', 'Machines', 'Options')", "oracle_cumulatives(Vs, Data)", True, True),
    ('cumulatives_far', "cumulatives('Tasks', 'Machines', every option)", "oracle_cumulatives_all(Vs, Data)",
     False, True),
    ('cs_tight', "cumulatives('Tasks', 'Machines', every option)", "oracle_cumulatives_all(Vs, Data)",
     True, True),
    ('cs_tight', "cumulatives('Tasks', 'Machines', 'Options')", "oracle_cumulatives(Vs, Data)", False, True),
    ('cs_tight', "cumulatives('Tasks', 'Machines', ['task_intervals(true)'|'Options'])",
     "oracle_cumulatives_with([task_intervals(true)], Vs, Data)", False, True),
    ('cs_tight_far', "cumulatives('Tasks', 'Machines', every option)", "oracle_cumulatives_all(Vs, Data)",
     True, True),
    ('cs_tight_far', "cumulatives('Tasks', 'Machines', 'Options')", "oracle_cumulatives(Vs, Data)", False, True),
    ('cs_flipped', "cumulatives('Tasks', 'Machines') with the other bound", "oracle_cumulatives_flipped(Vs, Data)",
     False, False),
    ('cs_one_machine', "cumulatives('Tasks', 'Machines') all on the first machine",
     "oracle_cumulatives_one_machine(Vs, Data)", False, False),
]


def cs_variant_lines():
    """The variants' facts (class cssound), the main ones with the
    labeling of everything but the ends too."""
    return classed_variant_lines([(group, label, goal, 'cssound', main, entail)
                                  for group, label, goal, main, entail in CS_VARIANTS], [CS_PART_LABELING])


def gen_cumulatives():
    rng = random.Random(20270131)
    lines = oracle_file_start("cumulatives", solutions_about("cumulatives/2,3"), CS_PROLOG, cs_variant_lines())

    def sampled(rng, count, draw_one):
        def draw(rng):
            inst = draw_one(rng)
            return None if cs_leaves(inst) > 20000 else inst
        return sampled_instances(rng, count, draw, cs_solutions, CsInstance.doms)

    tests = []
    instances = []
    broken = {'cs_flipped': None, 'cs_one_machine': None}

    def add_all(base, group):
        for grp, (inst, seqs), (inst0, _) in with_far_copies(base, group, lambda k, b: cs_far_copy(k, *b)):
            doms = inst.doms()
            sols = cs_solutions(inst)
            if grp.endswith('_far'):
                # The moved copy has the moved solutions of the original.
                assert len(sols) == len(cs_solutions(inst0))
            ident = add_instance(instances, tests, grp, doms, sols, cs_states(inst, doms, sols, seqs),
                                 cs_data_text(inst))
            if grp == 'cumulatives':
                # An instance on which the other bound, or every task on
                # one machine, gives other solutions: the broken variants
                # must be rejected there.
                if broken['cs_flipped'] is None and sols and cs_solutions(inst, upper=not inst.upper) != sols:
                    broken['cs_flipped'] = ident
                if broken['cs_one_machine'] is None and sols and len(inst.ids) > 1 and \
                        cs_solutions(inst, one_machine=True) != sols:
                    broken['cs_one_machine'] = ident

    add_all(sampled(rng, CS_INSTANCES, random_cs_instance), 'cumulatives')
    # The tight instances, drawn apart.
    add_all(sampled(random.Random(20270201), CS_TIGHT_INSTANCES, random_cs_tight_instance), 'cs_tight')

    rejects = rejected_tests(["% The harness rejects a constraint posted with the other bound, or with",
                              "% every task on the first machine, on an instance where it matters."], broken)
    return oracle_file_text(lines, instances, tests, rejects, every="its group")


CS_INSTANCES = 250
CS_TIGHT_INSTANCES = 80


CS_PROLOG = r"""
% Data: cs(N, Machines, Bound): the vector Vs holds the N origins, then
% the N durations, ends, heights and machines; task K is task(O, D, E,
% H, M) of the K-th of each; Machines are machine(Id, Capacity) terms in
% the instance's order (unsorted); Bound is lower or upper (given as
% bound(Bound)) or default (no option: lower).

% oracle_cumulatives(+Vs, +Data): cumulatives/2 with the default bound,
% else cumulatives/3 with bound(Bound).
oracle_cumulatives(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        (   B == default -> cumulatives(Tasks, Ms) ; cumulatives(Tasks, Ms, [bound(B)]) ).

% oracle_cumulatives_with(+Extra, +Vs, +Data): the options Extra (which
% change no solution) before the instance's bound option.
oracle_cumulatives_with(Extra, Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        (   B == default -> Opts = Extra ; oracle_cs_append(Extra, [bound(B)], Opts) ),
        cumulatives(Tasks, Ms, Opts).

% Every option that adds pruning, after the other bound and
% task_intervals(false): the last option of a kind wins.
oracle_cumulatives_all(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        oracle_cs_bound(B, B1),
        oracle_cs_other(B1, B2),
        cumulatives(Tasks, Ms, [bound(B2), task_intervals(false), prune(next), generalization(true),
                                task_intervals(true), bound(B1)]).

% Broken on purpose: the other bound, or every task counted on the first
% machine of the list (its machine variable still cut to the machines).
oracle_cumulatives_flipped(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        oracle_cs_bound(B, B1),
        oracle_cs_other(B1, B2),
        cumulatives(Tasks, Ms, [bound(B2)]).

oracle_cumulatives_one_machine(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        oracle_cs_ids(Ms, Set),
        Ms = [machine(Id, _)|_],
        oracle_cs_first(Tasks, Id, Set, Tasks1),
        oracle_cs_bound(B, B1),
        cumulatives(Tasks1, Ms, [bound(B1)]).

oracle_cs_first([], _, _, []).
oracle_cs_first([task(O, D, E, H, M)|Ts], Id, Set, [task(O, D, E, H, Id)|Ts1]) :-
        M in_set Set,
        oracle_cs_first(Ts, Id, Set, Ts1).

oracle_cs_bound(default, lower).
oracle_cs_bound(lower, lower).
oracle_cs_bound(upper, upper).

oracle_cs_other(lower, upper).
oracle_cs_other(upper, lower).

% oracle_cs_tasks(+Vs, +N, -Tasks)
oracle_cs_tasks(Vs, N, Tasks) :-
        oracle_cs_take(N, Vs, Os, R1),
        oracle_cs_take(N, R1, Ds, R2),
        oracle_cs_take(N, R2, Es, R3),
        oracle_cs_take(N, R3, Hs, Ms),
        oracle_cs_zip(Os, Ds, Es, Hs, Ms, Tasks).

oracle_cs_take(0, Vs, [], Vs) :- !.
oracle_cs_take(N, [V|Vs], [V|Xs], Rest) :- N1 is N - 1, oracle_cs_take(N1, Vs, Xs, Rest).

oracle_cs_zip([], [], [], [], [], []).
oracle_cs_zip([O|Os], [D|Ds], [E|Es], [H|Hs], [M|Ms], [task(O, D, E, H, M)|Ts]) :-
        oracle_cs_zip(Os, Ds, Es, Hs, Ms, Ts).

oracle_cs_append([], Ys, Ys).
oracle_cs_append([X|Xs], Ys, [X|Zs]) :- oracle_cs_append(Xs, Ys, Zs).

% oracle_cs_no_ends(+Data, +Vs, -Ys): the origins, durations, heights
% and machines (a labeling of them must fix the ends).
oracle_cs_no_ends(cs(N, _, _), Vs, Ys) :-
        oracle_cs_take(N, Vs, Os, R1),
        oracle_cs_take(N, R1, Ds, R2),
        oracle_cs_take(N, R2, _, R3),
        oracle_cs_append(Os, Ds, Ys1),
        oracle_cs_append(Ys1, R3, Ys).

% oracle_cs_ids(+Machines, -Set): the FD set of the identifiers.
oracle_cs_ids(Ms, Set) :-
        oracle_cs_id_list(Ms, Ids0),
        sort(Ids0, Ids),
        list_to_fdset(Ids, Set).

oracle_cs_id_list([], []).
oracle_cs_id_list([machine(Id, _)|Ms], [Id|Ids]) :- oracle_cs_id_list(Ms, Ids).

% oracle_cumulatives_decomposition(+Vs, +Data): E = O + D, D at least 0,
% M a machine, and for each machine and each time point T of the
% horizon, with R reifying M = Id and O =< T < E per task: when some R is
% 1, the sum of H * R at least the capacity (bound lower) or at most it
% (upper).  Sound, exact once every variable is fixed: it checks the
% harness and the expectations of class cssound.
oracle_cumulatives_decomposition(Vs, cs(N, Ms, B)) :-
        oracle_cs_tasks(Vs, N, Tasks),
        oracle_cs_bound(B, B1),
        oracle_cs_ids(Ms, Set),
        oracle_cs_basic(Tasks, Set),
        oracle_cs_horizon(Tasks, 1000000000, Lo, -1000000000, Hi),
        oracle_cs_machines(Ms, Lo, Hi, Tasks, B1).

oracle_cs_basic([], _).
oracle_cs_basic([task(O, D, E, _, M)|Ts], Set) :-
        D #>= 0, E #= O + D, M in_set Set,
        oracle_cs_basic(Ts, Set).

oracle_cs_horizon([], Lo, Lo, Hi, Hi).
oracle_cs_horizon([task(O, _, E, _, _)|Ts], Lo0, Lo, Hi0, Hi) :-
        fd_min(O, A), fd_max(E, Z),
        Lo1 is min(Lo0, A), Hi1 is max(Hi0, Z - 1),
        oracle_cs_horizon(Ts, Lo1, Lo, Hi1, Hi).

oracle_cs_machines([], _, _, _, _).
oracle_cs_machines([machine(Id, Cap)|Ms], Lo, Hi, Tasks, B) :-
        oracle_cs_points(Lo, Hi, Id, Cap, Tasks, B),
        oracle_cs_machines(Ms, Lo, Hi, Tasks, B).

oracle_cs_points(T, Hi, _, _, _, _) :- T > Hi, !.
oracle_cs_points(T, Hi, Id, Cap, Tasks, B) :-
        oracle_cs_loads(Tasks, T, Id, Rs, Ps),
        sum(Rs, #=, NR),
        sum(Ps, #=, Load),
        (   B == upper -> NR #> 0 #=> Load #=< Cap ; NR #> 0 #=> Load #>= Cap ),
        T1 is T + 1,
        oracle_cs_points(T1, Hi, Id, Cap, Tasks, B).

oracle_cs_loads([], _, _, [], []).
oracle_cs_loads([task(O, _, E, H, M)|Ts], T, Id, [R|Rs], [P|Ps]) :-
        R #<=> (M #= Id #/\ O #=< T #/\ E #> T),
        P #= H * R,
        oracle_cs_loads(Ts, T, Id, Rs, Ps).
"""
