"""Family cumulative of the oracle generator: cumulative/1,2 with and
without a limit variable, precedences and a bounding box, the test file
tests/prolog/oracle_cumulative.pl.

Family cumulative.  An instance has 2 to 5 tasks task(S, D, E, H, Id):
starts over a window with holes and negative values (now and then
fixed), durations fixed, 0, {0, d}, intervals from 0 or 1, with a hole or
a negative value, heights mostly fixed (0 among them), now and then an
interval or a negative value, ends an interval over the starts plus the
durations (now and then cut short); distinct identifiers, some negative;
the limit the default 1 (no limit option), fixed, an interval from 0 or
with a hole or a negative value; a third of the instances with one or
two precedences I-J #= Dist (Dist an interval, fixed or with holes; now
and then a task with itself), a third with a bounding box (B and Box
intervals near the least start and the greatest end).  Its vector is the
starts, durations, ends and heights, the limit, the distances, then B and
Box; its Data cu(N, Ids, Precs, Box, Limit).  A solution: S + D = E, D, H
and L at least 0, at every time point the heights of the tasks running
there (S =< T < E) at most L, Dist = S(I) - S(J), B the least start and
Box the greatest end of all tasks.  The constraint promises no
consistency, so the one class, csound, holds the domains within the
front end's (durations, heights and the limit cut to 0..sup), containing
the projection of the solutions left, exact once every variable is fixed
(failure exactly when that point is no solution).  The variants:
cumulative itself (every labeling, seqlab, entailments checked by
entail_box), with global(true), and the decomposition by reified time
points (a reference).  Every fifth instance comes again (group
cumulative_far) with its times scaled so that the horizon reaches about
10^6 and its heights and limit so that the capacity reaches about 10^5
(energies past 2^31; the solutions are the scaled ones), or with its
times moved to the top or the bottom of the small integers; narrowings
moved alike.  The broken variants (every height 0, the precedences left
out) must be rejected on an instance where they admit non-solutions.
Then the tight instances (group cu_energy, its own seed): 3 to 5 tasks of
fixed durations and heights (about half of the instances with optional
tasks, duration {0, d}), a fixed capacity near the heights (now and then
the default 1 or an interval of two values), starts with holes within a
window about as long as the required tasks' energy over the capacity;
there global(true) reasons on energy (task intervals, slack, the
packable-length tables).  Their variants: with global(true) (every
labeling, seqlab, entail_box) and without it; every fifth again far
(group cu_energy_far) as above.
"""

import itertools
import random

from .core import (FD_MAX, FD_MIN, add_instance, front_states, oracle_file_start, oracle_file_text,
                   random_cu_duration, rejected_tests, sampled_instances, solutions_about,
                   sound_variant_lines, transform_narrowing, with_far_copies)


# The instance of family cumulative: n tasks (S, D, E, H domains and an
# identifier each), the limit's domain and whether it is given as an
# option, precedences (i, j, Dist domain: Dist = S(i) - S(j), tasks by
# position) and the bounding box's two domains or None.  Its vector: the
# n starts, durations, ends and heights, L, the precedences' Dists, then
# B and Box when there is a box.


class CuInstance:
    def __init__(self, ids, sdoms, ddoms, edoms, hdoms, ldom, default_limit, precs, box):
        self.ids = ids
        self.sdoms, self.ddoms, self.edoms, self.hdoms = sdoms, ddoms, edoms, hdoms
        self.ldom = ldom
        self.default_limit = default_limit
        self.precs = precs
        self.box = box

    @property
    def n(self):
        return len(self.sdoms)

    def doms(self):
        out = self.sdoms + self.ddoms + self.edoms + self.hdoms + [self.ldom] + [d for _, _, d in self.precs]
        if self.box is not None:
            out += list(self.box)
        return [list(d) for d in out]

    def kinds(self):
        """What each position of the vector holds: 't' a time (start, end,
        bounding box), 'd' a length (duration, distance), 'h' a height
        (height, limit)."""
        n = self.n
        return ['t'] * n + ['d'] * n + ['t'] * n + ['h'] * n + ['h'] + ['d'] * len(self.precs) + \
            (['t', 't'] if self.box is not None else [])

    def with_doms(self, doms):
        n, m = self.n, len(self.precs)
        precs = [(i, j, doms[4 * n + 1 + k]) for k, (i, j, _) in enumerate(self.precs)]
        box = None if self.box is None else (doms[4 * n + 1 + m], doms[4 * n + 2 + m])
        return CuInstance(self.ids, doms[:n], doms[n:2 * n], doms[2 * n:3 * n], doms[3 * n:4 * n], doms[4 * n],
                          self.default_limit, precs, box)

    def nonneg_positions(self):
        """The positions the front end cuts to 0..sup: durations, heights
        and the limit."""
        n = self.n
        return set(range(n, 2 * n)) | set(range(3 * n, 4 * n + 1))


def cu_solutions(inst, use_heights=True, use_precs=True):
    """Every vector of the instance's domains meeting the constraint, in
    ascending order: S + D = E, D, H and L at least 0, at every time point
    the heights of the tasks running there at most L (use_heights: else
    heights count as 0), each precedence's Dist = S(i) - S(j) (use_precs),
    B the least start and Box the greatest end of all tasks."""
    n = inst.n
    esets = [set(d) for d in inst.edoms]
    out = []
    ss, ds, es, hs = [0] * n, [0] * n, [0] * n, [0] * n

    def fits(placed, s, e, h, limit):
        # The load peaks at some task's start: the new one's, or a placed
        # one's inside [s, e).
        for p in [s] + [ps for ps, _, _ in placed if s <= ps < e]:
            load = h + sum(ph for ps, pe, ph in placed if ps <= p < pe)
            if load > limit:
                return False
        return True

    def leaf(limit):
        dists = []
        for i, j, dd in inst.precs:
            v = ss[i] - ss[j]
            if use_precs and v not in dd:
                return
            dists.append(v)
        tail = []
        if inst.box is not None:
            b, x = min(ss), max(es)
            if b not in inst.box[0] or x not in inst.box[1]:
                return
            tail = [b, x]
        if not use_precs:
            # The distances are free: every value of their domains.
            for combo in itertools.product(*[dd for _, _, dd in inst.precs]):
                out.append(tuple(ss + ds + es + hs + [limit] + list(combo) + tail))
            return
        out.append(tuple(ss + ds + es + hs + [limit] + dists + tail))

    def rec(k, placed, limit):
        if k == n:
            leaf(limit)
            return
        for s in inst.sdoms[k]:
            for d in inst.ddoms[k]:
                if d < 0 or s + d not in esets[k]:
                    continue
                for h in inst.hdoms[k]:
                    if h < 0:
                        continue
                    uses = d > 0 and h > 0 and use_heights
                    if uses and not fits(placed, s, s + d, h, limit):
                        continue
                    ss[k], ds[k], es[k], hs[k] = s, d, s + d, h
                    rec(k + 1, placed + [(s, s + d, h)] if uses else placed, limit)

    for limit in inst.ldom:
        if limit >= 0:
            rec(0, [], limit)
    return sorted(out)


def cu_leaves(inst):
    """The number of points of the brute force's search (a bound)."""
    c = len(inst.ldom)
    for k in range(inst.n):
        c *= len(inst.sdoms[k]) * len(inst.ddoms[k]) * len(inst.hdoms[k])
    return c


def cu_states(inst, doms, sols, seqs):
    """Class csound: within the front end's domains (durations, heights and
    the limit cut to 0..sup)."""
    cut = inst.nonneg_positions()

    def front(cur):
        return [[v for v in d if v >= 0] if p in cut else list(d) for p, d in enumerate(cur)]

    return front_states(doms, sols, seqs, 'csound', front)


def random_cu_height(rng):
    r = rng.random()
    if r < 0.6:
        return [rng.randint(1, 3)]
    if r < 0.7:
        return [0]
    if r < 0.82:
        return list(range(rng.randint(0, 1), 3))
    if r < 0.9:
        return [1, 3]
    return [-1, 2]


def random_cu_instance(rng):
    """2 to 5 tasks: starts over a window with holes and negative values
    (now and then fixed), durations fixed, 0, {0, d}, intervals from 0 or
    1, with a hole or a negative value, heights mostly fixed (0 among
    them), now and then an interval or a negative value; ends an interval
    over the starts plus the durations, now and then cut short; the limit
    the default 1, fixed, an interval from 0 or with a hole or a negative
    value; a third of the instances with one or two precedences (Dist an
    interval, fixed, or with holes), as many with a bounding box."""
    n = rng.choice([2, 3, 3, 4, 4, 5])
    lo = rng.randint(-5, 3)
    span = rng.randint(n + 3, 2 * n + 6)
    sdoms = []
    for _ in range(n):
        if rng.random() < 0.1:
            sdoms.append([rng.randint(lo, lo + span)])
        else:
            sdoms.append(sorted(rng.sample(range(lo, lo + span + 1), rng.randint(2, 4))))
    ddoms = [random_cu_duration(rng) for _ in range(n)]
    hdoms = [random_cu_height(rng) for _ in range(n)]
    edoms = []
    for k in range(n):
        elo = sdoms[k][0] + max(0, ddoms[k][0])
        ehi = sdoms[k][-1] + max(0, ddoms[k][-1])
        if rng.random() < 0.3:
            ehi = max(elo, ehi - rng.randint(1, 2))
        edoms.append(list(range(elo, ehi + 1)))
    r = rng.random()
    default_limit = False
    if r < 0.15:
        ldom, default_limit = [1], True
    elif r < 0.7:
        ldom = [rng.randint(1, 4)]
    elif r < 0.85:
        ldom = list(range(0, rng.randint(2, 4) + 1))
    elif r < 0.95:
        ldom = [1, 3]
    else:
        ldom = [-1, 0, 1, 2]
    ids = rng.sample(range(-3, 20), n)
    precs = []
    if rng.random() < 0.35:
        for _ in range(rng.randint(1, 2)):
            i = rng.randrange(n)
            j = i if rng.random() < 0.05 else rng.choice([x for x in range(n) if x != i])
            r = rng.random()
            if r < 0.3:
                a = rng.randint(-4, 4)
                dd = list(range(a, a + rng.randint(1, 4) + 1))
            elif r < 0.5:
                dd = [rng.randint(-4, 6)]
            else:
                dd = sorted(rng.sample(range(-4, 7), rng.randint(2, 4)))
            precs.append((i, j, dd))
    box = None
    if rng.random() < 0.35:
        smin = min(d[0] for d in sdoms)
        emax = max(d[-1] for d in edoms)
        b0 = smin - rng.randint(0, 1)
        x1 = emax + rng.randint(0, 1)
        box = (list(range(b0, b0 + rng.randint(1, 4) + 1)), list(range(x1 - rng.randint(1, 4), x1 + 1)))
    return CuInstance(ids, sdoms, ddoms, edoms, hdoms, ldom, default_limit, precs, box)


def random_cu_energy_instance(rng):
    """3 to 5 tasks of fixed heights and durations, or optional ones
    (duration {0, d}) in about half of the instances; a fixed capacity (now
    and then the default 1 or an interval of two values) near the heights;
    the starts within a window about as long as the required tasks' energy
    over the capacity (at most two units longer, or one shorter), with
    holes, now and then fixed; the ends an interval over the starts plus
    the durations."""
    n = rng.choice([3, 4, 4, 5, 5])
    r = rng.random()
    default_limit = False
    if r < 0.15:
        cap, ldom, default_limit = 1, [1], True
    elif r < 0.85:
        cap = rng.randint(2, 5)
        ldom = [cap]
    else:
        cap = rng.randint(2, 4)
        ldom = [cap - 1, cap]
    optional = rng.random() < 0.5
    ddoms, hdoms = [], []
    for _ in range(n):
        d = rng.randint(1, 4)
        h = rng.randint((cap + 1) // 2, cap) if rng.random() < 0.6 else rng.randint(1, cap)
        ddoms.append([0, d] if optional and rng.random() < 0.35 else [d])
        hdoms.append([h])
    energy = sum(dd[-1] * hd[0] for dd, hd in zip(ddoms, hdoms) if dd[0] > 0)
    length = max(max(dd[-1] for dd in ddoms), -(-energy // cap) + rng.choice([-1, 0, 0, 1, 1, 2]))
    lo = rng.randint(-4, 4)
    sdoms = []
    for k in range(n):
        d = ddoms[k][-1]
        first = lo + (rng.randint(0, 1) if rng.random() < 0.3 else 0)
        last = max(first, lo + length - d + (rng.randint(-1, 1) if rng.random() < 0.3 else 0))
        span = list(range(first, last + 1))
        if rng.random() < 0.08 or len(span) == 1:
            sdoms.append([rng.choice(span)])
        elif len(span) <= 3:
            sdoms.append(span)
        else:
            sdoms.append(sorted(rng.sample(span, rng.randint(max(2, len(span) - 3), len(span) - 1))))
    edoms = [list(range(sdoms[k][0] + ddoms[k][0], sdoms[k][-1] + ddoms[k][-1] + 1)) for k in range(n)]
    ids = rng.sample(range(-3, 20), n)
    return CuInstance(ids, sdoms, ddoms, edoms, hdoms, ldom, default_limit, [], None)


def cu_data_text(inst):
    """cu(N, Ids, Precs, Box, Limit): Precs the identifier pairs I-J of the
    precedences in order, Box box or none, Limit limit (given as an
    option) or default."""
    precs = ",".join(f"{inst.ids[i]}- {inst.ids[j]}" for i, j, _ in inst.precs)
    return (f"cu({inst.n},[{','.join(str(x) for x in inst.ids)}],[{precs}],"
            f"{'none' if inst.box is None else 'box'},{'default' if inst.default_limit else 'limit'})")


# Group, label, goal, main variant (every labeling, seqlab), entail_box.
CU_VARIANTS = [
    ('cumulative', "cumulative('Tasks', 'Options')", "oracle_cumulative(Vs, Data)", True, True),
    ('cumulative', "cumulative('Tasks', ['global(true)'|'Options'])", "oracle_cumulative_global(Vs, Data)",
     False, True),
    ('cumulative', "oracle_cumulative_decomposition('Vs', 'Data')", "oracle_cumulative_decomposition(Vs, Data)",
     False, False),
    ('cumulative_far', "cumulative('Tasks', 'Options')", "oracle_cumulative(Vs, Data)", True, True),
    ('cumulative_far', "cumulative('Tasks', ['global(true)'|'Options'])", "oracle_cumulative_global(Vs, Data)",
     False, True),
    ('cu_no_heights', "cumulative('Tasks') with every height 0", "oracle_cumulative_no_heights(Vs, Data)",
     False, False),
    ('cu_no_precedences', "cumulative('Tasks') without the precedences",
     "oracle_cumulative_no_precedences(Vs, Data)", False, False),
    ('cu_energy', "cumulative('Tasks', ['global(true)'|'Options'])", "oracle_cumulative_global(Vs, Data)",
     True, True),
    ('cu_energy', "cumulative('Tasks', 'Options')", "oracle_cumulative(Vs, Data)", False, True),
    ('cu_energy_far', "cumulative('Tasks', ['global(true)'|'Options'])", "oracle_cumulative_global(Vs, Data)",
     True, True),
    ('cu_energy_far', "cumulative('Tasks', 'Options')", "oracle_cumulative(Vs, Data)", False, False),
]


def cu_far_copy(k, inst, seqs):
    """The instance moved: times scaled so that the horizon reaches about
    10^6 and heights and the limit so that the capacity reaches about 10^5
    (energies past 2^31), or times shifted to the top or the bottom of the
    small integers; durations and distances scale with the times and stay
    under a shift.  The narrowings are moved alike."""
    doms = inst.doms()
    kinds = inst.kinds()
    times = [v for d, c in zip(doms, kinds) if c == 't' for v in d]
    how = k % 3
    if how == 0:
        kt = 10 ** 6 // max(abs(v) for v in times + [1])
        kh = 10 ** 5 // max(abs(v) for d, c in zip(doms, kinds) if c == 'h' for v in d + [1])
        f = {'t': lambda v: v * kt, 'd': lambda v: v * kt, 'h': lambda v: v * kh}
    else:
        off = FD_MAX - max(times) if how == 1 else FD_MIN - min(times)
        f = {'t': lambda v: v + off, 'd': lambda v: v, 'h': lambda v: v}
    moved = [[f[c](v) for v in d] for d, c in zip(doms, kinds)]
    mseqs = [[(i, transform_narrowing(nar, f[kinds[i]])) for i, nar in steps] for steps in seqs]
    copy = inst.with_doms(moved)
    if how == 0:
        copy.default_limit = False  # the scaled limit is no longer the default 1
    return copy, mseqs


def gen_cumulative():
    rng = random.Random(20270107)
    lines = oracle_file_start("cumulative", solutions_about("cumulative/1,2"), CU_PROLOG,
                              sound_variant_lines(CU_VARIANTS, 'csound'))

    def draw(rng):
        inst = random_cu_instance(rng)
        return None if cu_leaves(inst) > 60000 else inst

    base = sampled_instances(rng, CU_INSTANCES, draw, cu_solutions, CuInstance.doms)

    tests = []
    instances = []
    broken = {'cu_no_heights': None, 'cu_no_precedences': None}
    for group, (inst, seqs), (inst0, _) in with_far_copies(base, 'cumulative',
                                                            lambda k, b: cu_far_copy(k, *b)):
        doms = inst.doms()
        sols = cu_solutions(inst)
        if group == 'cumulative_far':
            # The moved copy has the moved solutions of the original.
            assert len(sols) == len(cu_solutions(inst0))
        ident = add_instance(instances, tests, group, doms, sols, cu_states(inst, doms, sols, seqs),
                             cu_data_text(inst))
        if group == 'cumulative':
            # An instance on which leaving out the heights, or the
            # precedences, admits non-solutions: the broken variants must
            # be rejected there.
            if broken['cu_no_heights'] is None and sols and cu_solutions(inst, use_heights=False) != sols:
                broken['cu_no_heights'] = ident
            if broken['cu_no_precedences'] is None and sols and inst.precs and \
                    cu_solutions(inst, use_precs=False) != sols:
                broken['cu_no_precedences'] = ident

    # The tight instances of fixed sizes, where global(true) reasons on
    # energy; drawn apart, so that the instances above stay as they are.
    erng = random.Random(20270108)

    def draw_energy(rng):
        inst = random_cu_energy_instance(rng)
        return None if cu_leaves(inst) > 60000 else inst

    ebase = sampled_instances(erng, CU_ENERGY_INSTANCES, draw_energy, cu_solutions, CuInstance.doms)
    for group, (inst, seqs), (inst0, _) in with_far_copies(ebase, 'cu_energy',
                                                            lambda k, b: cu_far_copy(k, *b)):
        doms = inst.doms()
        sols = cu_solutions(inst)
        if group == 'cu_energy_far':
            assert len(sols) == len(cu_solutions(inst0))
        add_instance(instances, tests, group, doms, sols, cu_states(inst, doms, sols, seqs), cu_data_text(inst))

    rejects = rejected_tests(["% The harness rejects a constraint that leaves out the heights, or the",
                              "% precedences, on an instance where they matter."], broken)
    return oracle_file_text(lines, instances, tests, rejects, every="its group")


CU_INSTANCES = 450
CU_ENERGY_INSTANCES = 150


CU_PROLOG = r"""
% Data: cu(N, Ids, Precs, Box, Limit): the vector Vs holds the N starts,
% durations, ends and heights, the limit L, one distance per precedence
% of Precs (pairs I-J of identifiers: Dist = S(I) - S(J)), then B and Box
% when Box is box; task K has the K-th identifier of Ids; Limit is limit
% when L is given as limit(L), default when the option is left out (L is
% then 1).

% oracle_cumulative(+Vs, +Data): cumulative/2 (cumulative/1 without
% options).
oracle_cumulative(Vs, Data) :-
        oracle_cu_parts(Vs, Data, Tasks, Opts),
        (   Opts == [] -> cumulative(Tasks) ; cumulative(Tasks, Opts) ).

% With global(true).
oracle_cumulative_global(Vs, Data) :-
        oracle_cu_parts(Vs, Data, Tasks, Opts),
        cumulative(Tasks, [global(true)|Opts]).

% Broken on purpose: every height 0 (the limit and the heights left
% alone), or the precedences left out.
oracle_cumulative_no_heights(Vs, Data) :-
        oracle_cu_parts(Vs, Data, Tasks, Opts),
        oracle_cu_flat(Tasks, Flat),
        cumulative(Flat, Opts).

oracle_cumulative_no_precedences(Vs, Data) :-
        oracle_cu_parts(Vs, Data, Tasks, Opts),
        oracle_cu_drop_precs(Opts, Opts1),
        cumulative(Tasks, Opts1).

oracle_cu_flat([], []).
oracle_cu_flat([task(S, D, E, H, Id)|Ts], [task(S, D, E, 0, Id)|Fs]) :-
        H #>= 0,
        oracle_cu_flat(Ts, Fs).

oracle_cu_drop_precs([], []).
oracle_cu_drop_precs([O|Os], Ps) :-
        (   O = precedences(_) -> Ps = Ps1 ; Ps = [O|Ps1] ),
        oracle_cu_drop_precs(Os, Ps1).

% oracle_cu_parts(+Vs, +Data, -Tasks, -Options)
oracle_cu_parts(Vs, cu(N, Ids, Precs, Box, Limit), Tasks, Opts) :-
        oracle_cu_take(N, Vs, Ss, R1),
        oracle_cu_take(N, R1, Ds, R2),
        oracle_cu_take(N, R2, Es, R3),
        oracle_cu_take(N, R3, Hs, [L|R4]),
        oracle_cu_tasks(Ss, Ds, Es, Hs, Ids, Tasks),
        oracle_cu_precs(Precs, R4, PTerms, R5),
        (   Limit == limit -> Opts = [limit(L)|Opts1] ; Opts = Opts1 ),
        (   PTerms == [] -> Opts1 = Opts2 ; Opts1 = [precedences(PTerms)|Opts2] ),
        (   Box == box -> R5 = [B, X], Opts2 = [bounding_box(B, X)] ; Opts2 = [] ).

oracle_cu_take(0, Vs, [], Vs) :- !.
oracle_cu_take(N, [V|Vs], [V|Xs], Rest) :- N1 is N - 1, oracle_cu_take(N1, Vs, Xs, Rest).

oracle_cu_tasks([], [], [], [], [], []).
oracle_cu_tasks([S|Ss], [D|Ds], [E|Es], [H|Hs], [Id|Ids], [task(S, D, E, H, Id)|Ts]) :-
        oracle_cu_tasks(Ss, Ds, Es, Hs, Ids, Ts).

oracle_cu_precs([], Vs, [], Vs).
oracle_cu_precs([I-J|Ps], [Dist|Vs], [I-J #= Dist|Ts], Rest) :-
        oracle_cu_precs(Ps, Vs, Ts, Rest).

% oracle_cumulative_decomposition(+Vs, +Data): S + D = E, D, H and L at
% least 0, each precedence's distance, the box by minimum/2 and
% maximum/2, and at every time point T of the horizon the sum of H * R
% over the tasks, R reifying S =< T < E, at most L.  Sound, exact once
% every variable is fixed: it checks the harness and the expectations of
% class csound.
oracle_cumulative_decomposition(Vs, cu(N, Ids, Precs, Box, Limit)) :-
        oracle_cu_parts(Vs, cu(N, Ids, Precs, Box, Limit), Tasks, Opts),
        (   Limit == limit -> oracle_memberchk(limit(L), Opts) ; L = 1 ),
        L #>= 0,
        oracle_cu_basic(Tasks),
        (   oracle_memberchk(precedences(Ps), Opts) -> oracle_cu_dists(Ps, Tasks) ; true ),
        (   oracle_memberchk(bounding_box(B, X), Opts) ->
            oracle_cu_ends(Tasks, Ss, Es), minimum(B, Ss), maximum(X, Es)
        ;   true
        ),
        oracle_cu_horizon(Tasks, 1000000000, Lo, -1000000000, Hi),
        oracle_cu_points(Lo, Hi, Tasks, L).

oracle_cu_basic([]).
oracle_cu_basic([task(S, D, E, H, _)|Ts]) :-
        D #>= 0, H #>= 0, E #= S + D,
        oracle_cu_basic(Ts).

oracle_cu_dists([], _).
oracle_cu_dists([I-J #= Dist|Ps], Tasks) :-
        oracle_member(task(SI, _, _, _, I0), Tasks), I0 =:= I, !,
        oracle_member(task(SJ, _, _, _, J0), Tasks), J0 =:= J, !,
        Dist #= SI - SJ,
        oracle_cu_dists(Ps, Tasks).

oracle_cu_ends([], [], []).
oracle_cu_ends([task(S, _, E, _, _)|Ts], [S|Ss], [E|Es]) :- oracle_cu_ends(Ts, Ss, Es).

oracle_cu_horizon([], Lo, Lo, Hi, Hi).
oracle_cu_horizon([task(S, _, E, _, _)|Ts], Lo0, Lo, Hi0, Hi) :-
        fd_min(S, A), fd_max(E, Z),
        Lo1 is min(Lo0, A), Hi1 is max(Hi0, Z - 1),
        oracle_cu_horizon(Ts, Lo1, Lo, Hi1, Hi).

oracle_cu_points(T, Hi, _, _) :- T > Hi, !.
oracle_cu_points(T, Hi, Tasks, L) :-
        oracle_cu_loads(Tasks, T, Ps),
        sum(Ps, #=<, L),
        T1 is T + 1,
        oracle_cu_points(T1, Hi, Tasks, L).

oracle_cu_loads([], _, []).
oracle_cu_loads([task(S, _, E, H, _)|Ts], T, [P|Ps]) :-
        R #<=> (S #=< T #/\ E #> T),
        P #= H * R,
        oracle_cu_loads(Ts, T, Ps).
"""
