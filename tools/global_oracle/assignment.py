"""Family assignment of the oracle generator: assignment/2,3 and
circuit/2, with and without a cost, the test file
tests/prolog/oracle_assignment.pl.

An instance has n = 2 to 6 pairs: the Xs' and the Ys' domains within 1..n
with holes (now and then no permutation fits them), without self-loops
for circuit; with a cost, a matrix of entries 0..30 (now and then down to
-20, or entries near 2^28 whose totals pass the small integers) and
Cost's domain an interval or a few values around a total.  Its vector is
the Xs, the Ys (and Cost); its Data n(N) or c(N, Matrix).  A solution is
a permutation p the domains allow, Xi = p(i) and Y(p(i)) = i (a single
cycle for circuit), with its total in Cost's domain.  Classes, for the
domains of a state: adc, exactly the projection of the solutions (domain
consistency on both lists); cexact, within what a run of the cost
reasoning leaves (assignment_cost_expected), containing the projection;
asound and csound, containing the projection (the variants woken on
value events only).  Every labeling finds exactly the solutions."""

import itertools
import random

from .core import (FD_MAX, FD_MIN, State, instance_text, is_single_cycle, narrow, oracle_file_start,
                   oracle_file_text, projection, random_vector_sequences, variant_labelings)


ASSIGNMENT_PROLOG = r"""
% oracle_assignment(+Vs, +Data, +Options): assignment/3 on the vector Vs =
% Xs, Ys (and, with a cost, Cost last); Data is n(N) or c(N, Matrix).
oracle_assignment(Vs, Data, Options) :-
        oracle_assignment_split(Vs, Data, Xs, Ys, Opts0),
        oracle_assignment_app(Opts0, Options, Opts),
        assignment(Xs, Ys, Opts).

% oracle_circuit2(+Vs, +Data): circuit/2 (no cost).
oracle_circuit2(Vs, Data) :-
        oracle_assignment_split(Vs, Data, Xs, Ys, _),
        circuit(Xs, Ys).

% oracle_assignment_table(+Vs, +Data): the channelling written out as
% Xi = j <=> Yj = i with all_distinct on both lists (no cost).
oracle_assignment_table(Vs, Data) :-
        oracle_assignment_split(Vs, Data, Xs, Ys, _),
        oracle_assignment_pairs(Xs, 1, Ys),
        all_distinct(Xs), all_distinct(Ys).

oracle_assignment_pairs([], _, _).
oracle_assignment_pairs([X|Xs], I, Ys) :-
        oracle_assignment_link(Ys, 1, X, I),
        I1 is I + 1,
        oracle_assignment_pairs(Xs, I1, Ys).

oracle_assignment_link([], _, _, _).
oracle_assignment_link([Y|Ys], J, X, I) :-
        X #= J #<=> Y #= I,
        J1 is J + 1,
        oracle_assignment_link(Ys, J1, X, I).

oracle_assignment_split(Vs, n(N), Xs, Ys, []) :-
        oracle_assignment_take(N, Vs, Xs, Rest),
        oracle_assignment_take(N, Rest, Ys, []).
oracle_assignment_split(Vs, c(N, M), Xs, Ys, [cost(C, M)]) :-
        oracle_assignment_take(N, Vs, Xs, Rest),
        oracle_assignment_take(N, Rest, Ys, [C]).

oracle_assignment_take(0, L, [], L) :- !.
oracle_assignment_take(N, [X|L], [X|Xs], R) :- N1 is N - 1, oracle_assignment_take(N1, L, Xs, R).

oracle_assignment_app([], L, L).
oracle_assignment_app([X|Xs], L, [X|R]) :- oracle_assignment_app(Xs, L, R).
"""


# Group, label, goal, class, main variant.  Classes: adc (domain
# consistent on both lists: the domains are the projection of the
# solutions), asound (no solution's value pruned), cexact (the cost
# reasoning's promise, assignment_cost_expected), csound.  Variants woken
# on value events only (on(val), consistency(local), which means on(val))
# are held to soundness after narrowings that fix nothing.
ASSIGNMENT_VARIANTS = [
    ('plain', "assignment('Xs', 'Ys')", "oracle_assignment(Vs, Data, [])", 'adc', True),
    ('plain', "assignment('Xs', 'Ys', [consistency(global)])",
     "oracle_assignment(Vs, Data, [consistency(global)])", 'adc', False),
    ('plain', "assignment('Xs', 'Ys', [on(dom)])", "oracle_assignment(Vs, Data, [on(dom)])", 'adc', False),
    ('plain', "assignment('Xs', 'Ys', [on(val)])", "oracle_assignment(Vs, Data, [on(val)])", 'asound', False),
    ('plain', "assignment('Xs', 'Ys', [on(minmax)])", "oracle_assignment(Vs, Data, [on(minmax)])", 'asound', False),
    ('plain', "assignment('Xs', 'Ys', [consistency(local)])",
     "oracle_assignment(Vs, Data, [consistency(local)])", 'asound', False),
    ('plain', "oracle_assignment_table('Xs', 'Ys')", "oracle_assignment_table(Vs, Data)", 'asound', False),
    ('circuit', "circuit('Xs', 'Ys')", "oracle_circuit2(Vs, Data)", 'asound', True),
    ('circuit', "assignment('Xs', 'Ys', [circuit(true)])",
     "oracle_assignment(Vs, Data, [circuit(true)])", 'asound', False),
    ('cost', "assignment('Xs', 'Ys', [cost('C', 'M')])", "oracle_assignment(Vs, Data, [])", 'cexact', True),
    ('cost', "assignment('Xs', 'Ys', [cost('C', 'M'), consistency(local)])",
     "oracle_assignment(Vs, Data, [consistency(local)])", 'csound', False),
    ('cost', "assignment('Xs', 'Ys', [cost('C', 'M'), on(val)])",
     "oracle_assignment(Vs, Data, [on(val)])", 'csound', False),
    ('cost_circuit', "assignment('Xs', 'Ys', [cost('C', 'M'), circuit(true)])",
     "oracle_assignment(Vs, Data, [circuit(true)])", 'csound', True),
]


def assignment_perms(n, doms, circuit):
    """The permutations p (Xi = p[i], 1-based) the X and Y domains allow."""
    xs = [set(d) for d in doms[:n]]
    ys = [set(d) for d in doms[n:2 * n]]
    out = []
    for p in itertools.permutations(range(1, n + 1)):
        if not all(p[i] in xs[i] and (i + 1) in ys[p[i] - 1] for i in range(n)):
            continue
        if circuit and not is_single_cycle(list(p)):
            continue
        out.append(p)
    return out


def assignment_vector(n, p, cost=None):
    inv = [0] * n
    for i, v in enumerate(p):
        inv[v - 1] = i + 1
    return list(p) + inv + ([] if cost is None else [cost])


def assignment_cost_of(m, p):
    return sum(m[i][v - 1] for i, v in enumerate(p))


def assignment_solutions(n, doms, matrix, circuit):
    sols = []
    for p in assignment_perms(n, doms, circuit):
        if matrix is None:
            sols.append(assignment_vector(n, p))
        else:
            c = assignment_cost_of(matrix, p)
            if c in set(doms[2 * n]):
                sols.append(assignment_vector(n, p, c))
    return sorted(sols)


def assignment_cost_expected(n, doms, m):
    """What a run of the cost reasoning leaves (None: failure), to its
    fixpoint: over the permutations P the X and Y domains allow, with
    lo(i, v) and hi(i, v) the least and greatest total with Xi = v and
    opt0, opt1 the least and greatest total:
      - Xi loses v (and Yv loses i) when lo(i, v) > max(C) or hi(i, v) <
        min(C), or C's domain has a hole, (i, v) is not in every optimum
        of both directions, and no value of C lies in [lo(i, v), hi(i, v)];
      - C keeps lb..ub, lb = opt0 when opt0 is in C's domain, else opt0
        plus the least positive lo(i, v) - opt0 (failure when there is
        none); ub likewise from opt1;
      - failure when P is empty, or opt0 > max(C), or opt1 < min(C)."""
    cur = [list(d) for d in doms]
    while True:
        perms = assignment_perms(n, cur, False)
        if not perms:
            return None
        cdom = cur[2 * n]
        cset = set(cdom)
        cmin, cmax = cdom[0], cdom[-1]
        lo, hi = {}, {}
        for p in perms:
            c = assignment_cost_of(m, p)
            for i, v in enumerate(p):
                lo[(i, v)] = min(lo.get((i, v), c), c)
                hi[(i, v)] = max(hi.get((i, v), c), c)
        opt0 = min(lo.values())
        opt1 = max(hi.values())
        if opt0 > cmax or opt1 < cmin:
            return None
        hole = cdom != list(range(cmin, cmax + 1))
        new = [list(d) for d in cur]
        for i in range(n):
            keep = []
            for v in cur[i]:
                if (i, v) not in lo:
                    continue
                a, b = lo[(i, v)], hi[(i, v)]
                if a > cmax or b < cmin:
                    continue
                if hole and (a - opt0) + (opt1 - b) >= 1 and not any(a <= x <= b for x in cdom):
                    continue
                keep.append(v)
            new[i] = keep
        for j in range(n):
            new[n + j] = [i + 1 for i in range(n) if (j + 1) in new[i] and (i + 1) in cur[n + j]]
        if any(not d for d in new[:2 * n]):
            return None
        lb, ub = opt0, opt1
        if opt0 not in cset:
            pos = [x - opt0 for x in lo.values() if x > opt0]
            if not pos:
                return None
            lb = opt0 + min(pos)
        if opt1 not in cset:
            pos = [opt1 - x for x in hi.values() if x < opt1]
            if not pos:
                return None
            ub = opt1 - min(pos)
        new[2 * n] = [x for x in cdom if lb <= x <= ub]
        if not new[2 * n]:
            return None
        if new == cur:
            return cur
        cur = new


def assignment_states(n, doms, matrix, circuit, seqs, classes):
    """The expectations after posting and after each step."""
    def state(cur, prev_exact):
        st = State()
        sols = assignment_solutions(n, cur, matrix, circuit)
        proj = projection(cur, sols)
        exact = None
        for cls in classes:
            if cls == 'adc':
                st.add(cls, proj, proj) if proj else st.add(cls, None, None)
            elif cls == 'cexact':
                exact = assignment_cost_expected(n, prev_exact, matrix) if prev_exact is not None else None
                if exact is None:
                    st.add(cls, None, None)
                else:
                    st.add(cls, exact, proj if proj else None)
            else:
                st.add(cls, 'any', proj if proj else None)
        return st, exact
    post, exact0 = state(doms, doms)
    out = []
    for steps in seqs:
        cur = [list(d) for d in doms]
        ex = exact0
        seq = []
        for i, nar in steps:
            cur[i] = narrow(cur[i], nar)
            if ex is not None:
                ex = [list(d) for d in ex]
                ex[i] = narrow(ex[i], nar)
                if not ex[i]:
                    ex = None
            st, ex = state(cur, ex)
            seq.append((i, nar, st))
        out.append(seq)
    return post, out


def random_assignment_instance(rng, cost):
    n = rng.randint(2, 6)
    while True:
        xdoms = [sorted(v for v in range(1, n + 1) if rng.random() < 0.75) or [rng.randint(1, n)]
                 for _ in range(n)]
        ydoms = [sorted(v for v in range(1, n + 1) if rng.random() < 0.85) or [rng.randint(1, n)]
                 for _ in range(n)]
        if assignment_perms(n, xdoms + ydoms, False) or rng.random() < 0.15:
            break
    if not cost:
        return n, xdoms + ydoms, None
    big = rng.random() < 0.35
    neg = rng.random() < 0.2
    m = []
    for i in range(n):
        row = []
        for j in range(n):
            if big and rng.random() < 0.4:
                row.append(rng.choice([2**28 - 1, 2**28 - 7, 2**27 + 3, 200000000]))
            else:
                row.append(rng.randint(-20 if neg else 0, 30))
        m.append(row)
    perms = assignment_perms(n, xdoms + ydoms, False)
    costs = sorted({assignment_cost_of(m, p) for p in perms})
    small = [c for c in costs if FD_MIN <= c <= FD_MAX]
    if small and rng.random() < 0.85:
        centre = rng.choice(small)
    else:
        centre = rng.randint(-10, 60)
    r = rng.random()
    if r < 0.5:
        lo = centre - rng.randint(0, 25)
        hi = centre + rng.randint(0, 25)
        cdom = list(range(lo, hi + 1))
    else:
        pick = set(c for c in small if abs(c - centre) <= 40 and rng.random() < 0.6)
        pick.add(centre)
        pick |= {centre + rng.randint(-15, 15) for _ in range(rng.randint(1, 6))}
        cdom = sorted(pick)
    cdom = [c for c in cdom if FD_MIN <= c <= FD_MAX]
    return n, xdoms + ydoms + [cdom], m


def assignment_variant_lines():
    lines = []
    for (group, label, goal, cls, main), labs in zip(ASSIGNMENT_VARIANTS,
                                                     variant_labelings(v[4] for v in ASSIGNMENT_VARIANTS)):
        opts = [f"labelings([{','.join(labs)}])"]
        if main:
            opts.append("seqlab")
        lines.append(f"oracle_variant({group}, v({label}, Vs, Data, {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def gen_assignment():
    rng = random.Random(20261212)
    lines = oracle_file_start("assignment", [
        "% assignment/2,3 and circuit/2 on small random instances (2 to 6 pairs,",
        "% domains with holes, costs with large and negative entries) against",
        "% their solutions and expected domains computed by brute force: without",
        "% a cost, domain consistency on both lists; with a cost, what the cost",
        "% reasoning promises (assignment_cost_expected in the generator); the",
        "% checks are those of shared/oracle_lib.pl.",
    ], ASSIGNMENT_PROLOG, assignment_variant_lines())
    groups = {}
    for g, _, _, cls, _ in ASSIGNMENT_VARIANTS:
        groups.setdefault(g, [])
        if cls not in groups[g]:
            groups[g].append(cls)
    instances, tests = [], []
    ident = 0
    plan = [('plain', False, False, 120), ('circuit', False, True, 50),
            ('cost', True, False, 160), ('cost_circuit', True, True, 40)]
    for group, cost, circuit, count in plan:
        made = 0
        while made < count:
            n, doms, m = random_assignment_instance(rng, cost)
            if circuit:
                doms = [[v for v in d if v != i % n + 1] or d for i, d in enumerate(doms[:2 * n])] + doms[2 * n:]
                if any(v == i % n + 1 for i, d in enumerate(doms[:2 * n]) for v in d):
                    continue
            sols = assignment_solutions(n, doms, m, circuit)
            if len(sols) > 30:
                continue
            made += 1
            ident += 1
            seqs = random_vector_sequences(rng, doms, sols, [], nseqs=3, longest=3)
            post, states = assignment_states(n, doms, m, circuit, seqs, groups[group])
            data = f"n({n})" if m is None else f"c({n},{m})".replace(" ", "")
            instances.append(instance_text(ident, group, doms, sols, post, states, data=data, apart=True))
            tests.append(f"test(oracle_assignment_{ident}) :- oracle_run({ident}, {group}).")
    return oracle_file_text(lines, instances, tests)
