"""Family sorting of the oracle generator: sorting/3, the test file
tests/prolog/oracle_sorting.pl.

Family sorting.  An instance has 2 to 6 X's over a window of values with
holes and negative values (now and then a fixed one; small domains force
repeated values), a P per X (mostly 1..n, else a part of it, now and then
with 0 or n + 1, which the front end cuts) and a Y per position (the X's
hull, an interval, a part of it, now and then fixed); its vector is the
Xs, then the Ps, then the Ys, and its Data is n.  A solution has the Ys
the Xs sorted ascending and the Ps a permutation of 1..n with Xi = Y(Pi).
The constraint promises bounds reasoning only, so no class asks for the
projection of the solutions; for the domains D of a state (the Ps cut to
1..n) and P the projection of the solutions within D:
  sexact  within D, containing P; once every X is fixed, every Y fixed to
       its value of the sorted Xs (failure when a Y's domain lacks it);
       once every P and every Y is fixed, every X fixed to the Y its P
       names (failure when its domain lacks that value).  Entailments are
       checked by entail_box; labeling the Xs and Ps alone must fix the
       Ys, labeling the Ys and Ps alone the Xs.
  ssound  within D, containing P, exact once every variable is fixed: the
       decomposition by element/3, all_distinct/1 and a chain of #=<.
A fifth of the instances have copies with the values of the Xs and Ys
moved to either end of the small integers, by about 2^27, or spread (the
Ps stay).  Instances with shared variables (group sorting_alias, Data
alias(N, Links): the positions I-J of the vector made one variable): a Y
that is one of the Xs, an X twice, a P that is an X; class asound, the
positions of one variable cut alike, soundness only.  Mutants of the
decomposition's expectations, and the decomposition without the Ys'
order, must be rejected.
"""

import itertools
import random

from .core import (FD_MAX, FD_MIN, State, alias_sequences, contains, instance_text, narrowing_walk,
                   oracle_file_head, oracle_file_text, projection, random_vector_sequences, spread_2_20,
                   spread_2_21, to_bottom, to_top, transform_narrowing, up_2_27, value_map, variant_labelings,
                   within)


def sorting_solutions(xdoms, pdoms, ydoms):
    """Every (X1..Xn, P1..Pn, Y1..Yn) within the domains with Y the Xs
    sorted ascending and P a permutation of 1..n with Xi = Y(Pi), as
    tuples, ascending."""
    n = len(xdoms)
    psets = [set(d) for d in pdoms]
    ysets = [set(d) for d in ydoms]
    out = []
    for xs in itertools.product(*xdoms):
        ys = sorted(xs)
        if not all(y in ysets[j] for j, y in enumerate(ys)):
            continue
        ps = []
        used = set()

        def rec(i):
            if i == n:
                out.append(tuple(xs) + tuple(ps) + tuple(ys))
                return
            for j in range(n):
                if ys[j] == xs[i] and j not in used and j + 1 in psets[i]:
                    used.add(j)
                    ps.append(j + 1)
                    rec(i + 1)
                    ps.pop()
                    used.discard(j)

        rec(0)
    return sorted(out)


def sorting_front(cur, n):
    """The domains as the front end leaves them: the Ps cut to 1..n."""
    return cur[:n] + [[p for p in d if 1 <= p <= n] for d in cur[n:2 * n]] + cur[2 * n:]


def sorting_upper(cur, n):
    """What class sexact allows at most (None: the state must fail): the
    front end's domains; once every X is fixed, every Y fixed to its value
    of the sorted Xs; once every P and every Y is fixed, every X fixed to
    the Y its P names."""
    up = [list(d) for d in sorting_front(cur, n)]
    if any(not d for d in up):
        return None
    if all(len(d) == 1 for d in up[:n]):
        ys = sorted(d[0] for d in up[:n])
        for j, v in enumerate(ys):
            if v not in up[2 * n + j]:
                return None
            up[2 * n + j] = [v]
    if all(len(d) == 1 for d in up[n:]):
        for i in range(n):
            v = up[2 * n + up[n + i][0] - 1][0]
            if v not in up[i]:
                return None
            up[i] = [v]
    return up


def sorting_states(n, doms, sols, seqs, groups=None):
    """The expectations after posting and after every step of seqs.  With
    groups (positions of one shared variable), a narrowing cuts every
    position of its group, and only soundness is held (class asound)."""
    def state(cur):
        st = State()
        if groups is not None:
            front = sorting_front(cur, n)
            for g in groups:
                common = sorted(set.intersection(*[set(front[p]) for p in g]))
                for p in g:
                    front[p] = common
            if any(not d for d in front):
                st.add('asound', None, None)
                return st
            left = within(sols, front)
            st.add('asound', front, projection(front, left))
            return st
        front = sorting_front(cur, n)
        left = within(sols, cur)
        low = projection(cur, left)
        if any(not d for d in front):
            st.add('sexact', None, None)
            st.add('ssound', None, None)
            return st
        up = sorting_upper(cur, n)
        if low is not None:
            assert up is not None and contains(up, low)
        st.add('sexact', up, low)
        # Exact for every class once every variable is fixed.
        st.add('ssound', low if all(len(d) == 1 for d in front) else front, low)
        return st

    return narrowing_walk(
        doms, seqs, state, lambda i: next(g for g in groups if i in g) if groups is not None else [i])


def random_sorting_instance(rng):
    """2 to 6 X's over a window of values with holes and negative values
    (now and then a fixed one, or duplicates forced by small domains); Ps
    mostly 1..n, else a part of it, now and then with 0 or n + 1; Ys free
    (the X's hull and a little more), or narrowed: an interval, a part,
    now and then fixed."""
    n = rng.choice([2, 3, 3, 4, 4, 5, 5, 6])
    lo = rng.randint(-9, 5)
    span = rng.randint(max(2, n - 2), n + 4)
    most = 4 if n <= 4 else 3 if n == 5 else 2
    xdoms = []
    for _ in range(n):
        if rng.random() < 0.12:
            xdoms.append([rng.randint(lo, lo + span)])
        else:
            xdoms.append(sorted(rng.sample(range(lo, lo + span + 1), rng.randint(2, min(most, span + 1)))))
    pdoms = []
    for _ in range(n):
        r = rng.random()
        if r < 0.65:
            d = list(range(1, n + 1))
        else:
            d = rng.sample(range(1, n + 1), rng.randint(1, n))
            if rng.random() < 0.3:
                d.append(rng.choice([0, n + 1]))
        pdoms.append(sorted(set(d)))
    hull = (min(d[0] for d in xdoms) - 2, max(d[-1] for d in xdoms) + 2)
    ydoms = []
    for _ in range(n):
        r = rng.random()
        if r < 0.4:
            ydoms.append(list(range(hull[0], hull[1] + 1)))
        elif r < 0.65:
            a = rng.randint(hull[0], hull[1] - 1)
            ydoms.append(list(range(a, rng.randint(a + 1, hull[1]) + 1)))
        elif r < 0.9:
            ydoms.append(sorted(rng.sample(range(hull[0], hull[1] + 1), rng.randint(2, 5))))
        else:
            ydoms.append([rng.randint(hull[0], hull[1])])
    return xdoms, pdoms, ydoms


# Group, label, goal, class, main variant (every labeling, seqlab,
# partial labelings), entailments checked (entail_box).  Vs is the vector
# Xs, Ps, Ys; N its third.
SORTING_VARIANTS = [
    ('sorting', "sorting('Xs', 'Ps', 'Ys')", "oracle_sorting(Vs, N)", 'sexact', True, True),
    ('sorting', "sorting('Xs', 'Ps', 'Ys') with Ps, Ys fresh lists",
     "oracle_sorting_fresh(Vs, N)", 'sexact', False, True),
    ('sorting', "oracle_sorting_decomposition('Xs', 'Ps', 'Ys')",
     "oracle_sorting_decomposition(Vs, N)", 'ssound', False, False),
    ('sorting_mutant', "oracle_sorting_decomposition('Xs', 'Ps', 'Ys')",
     "oracle_sorting_decomposition(Vs, N)", 'ssound', True, False),
]


SORTING_ALIAS_VARIANTS = [
    ('sorting_alias', "shared(sorting('Xs', 'Ps', 'Ys'))", "oracle_sorting_alias(Vs, Data, oracle_sorting)",
     'asound', True, False),
    ('sorting_alias', "shared(oracle_sorting_decomposition('Xs', 'Ps', 'Ys'))",
     "oracle_sorting_alias(Vs, Data, oracle_sorting_decomposition)", 'asound', False, False),
]


def sorting_variant_lines(variants, data):
    lines = []
    for (group, label, goal, cls, main, entail), labs in zip(variants, variant_labelings(v[4] for v in variants)):
        if main and not group.endswith('mutant') and 'alias' not in group:
            # Labeling the Xs and Ps fixes the Ys; the Ys and Ps, the Xs.
            labs = labs + ["lab([ff,down],false,oracle_sorting_xps)",
                           "lab([leftmost,up],true,oracle_sorting_yps)"]
        opts = [f"labelings([{','.join(labs)}])"]
        if main and not group.endswith('mutant'):
            opts.append("seqlab")
        if entail:
            opts.append("entail_box")
        qlabel = "'" + label.replace("'", "") + "'" if ' with ' in label else label
        lines.append(f"oracle_variant({group}, v({qlabel}, Vs, {data}, {goal}, {cls}, [{','.join(opts)}])).")
    return lines


def sorting_mutants(ids):
    """Copies of feasible instances with one expectation made wrong,
    checked against the decomposition (class ssound)."""
    feasible = [g for g in ids if len(g[2]) >= 2]
    out = []
    kinds = ['drop_value', 'missing_solution', 'extra_solution', 'expect_failure', 'wrong_step']
    for k, kind in enumerate(kinds):
        cand = feasible[k * 7 % len(feasible):] + feasible
        for ident, doms, sols in cand:
            low = projection(doms, sols)
            split = [i for i in range(len(doms)) if len(low[i]) > 1]
            if split:
                break
        n = len(doms) // 3
        i = split[0]
        post, states = sorting_states(n, doms, sols, [])
        st = State()
        front = sorting_front(doms, n)
        if kind == 'drop_value':
            wrong = [list(d) for d in front]
            wrong[i] = [v for v in wrong[i] if v != low[i][0]]
            st.add('ssound', wrong, None)
            post = st
            what = "a value of a solution missing from the expectation"
        elif kind == 'missing_solution':
            sols = sols[1:]
            what = "a solution missing"
        elif kind == 'extra_solution':
            s = list(sols[0])
            s[2 * n:] = list(reversed(s[2 * n:])) if s[2 * n] != s[-1] else [v + 1 for v in s[2 * n:]]
            sols = sorted(sols + [tuple(s)])
            what = "a solution too many (Ys out of order)"
        elif kind == 'expect_failure':
            st.add('ssound', None, None)
            post = st
            what = "failure expected of a consistent posting"
        else:
            states = [[(i, ('set', [low[i][0]]), post)]]
            what = "a narrowing step expected to change nothing"
        out.append((what, doms, sols, post, states, n))
    return out


def gen_sorting():
    rng = random.Random(20261227)
    lines = oracle_file_head("sorting", [
        "% sorting/3 on small random instances against its solutions and",
        "% expected domains computed by brute force (how: the generator's",
        "% documentation); the checks are those of shared/oracle_lib.pl.",
    ])
    lines += SORTING_PROLOG.strip("\n").split("\n")
    lines.append("")
    lines += sorting_variant_lines(SORTING_VARIANTS, "N")
    lines += sorting_variant_lines(SORTING_ALIAS_VARIANTS, "Data")
    lines.append("oracle_variant(sorting_broken, v(oracle_sorting_unordered('Xs', 'Ps', 'Ys'), Vs, N, "
                 "oracle_sorting_unordered(Vs, N), ssound, [labelings([lab([leftmost,up],false)])])).")
    lines.append("")

    tests = []
    instances = []
    ident = 0
    transforms = [to_top, to_bottom, up_2_27, spread_2_20, spread_2_21]
    base = []
    while len(base) < 300:
        xdoms, pdoms, ydoms = random_sorting_instance(rng)
        sols = sorting_solutions(xdoms, pdoms, ydoms)
        if len(sols) > 40 or (not sols and rng.random() < 0.75):
            continue
        doms = xdoms + pdoms + ydoms
        base.append((len(xdoms), doms, random_vector_sequences(rng, doms, sols, [], nseqs=3, longest=4)))
    work = []
    for k, (n, doms, seqs) in enumerate(base):
        work.append((n, doms, seqs))
        if k % 5 == 0:
            # The values of the Xs and Ys moved to either end of the small
            # integers, by about 2^27, or spread; the Ps stay.
            f = value_map(transforms, k // 5, [v for d in doms[:n] + doms[2 * n:] for v in d])
            moved = [[f(v) for v in d] for d in doms[:n]] + doms[n:2 * n] + [[f(v) for v in d] for d in doms[2 * n:]]
            work.append((n, moved, [[(i, nar if n <= i < 2 * n else transform_narrowing(nar, f))
                                      for i, nar in steps] for steps in seqs]))
    ids = []
    for n, doms, seqs in work:
        ident += 1
        assert all(FD_MIN <= v <= FD_MAX for d in doms for v in d)
        sols = sorting_solutions(doms[:n], doms[n:2 * n], doms[2 * n:])
        post, states = sorting_states(n, doms, sols, seqs)
        tests.append(f"test(oracle_sorting_{ident}) :- oracle_run({ident}, sorting).")
        instances.append(instance_text(ident, 'sorting', doms, sols, post, states, data=str(n), apart=True))
        ids.append((ident, doms, sols))

    # Shared variables: a Y that is one of the Xs, an X twice, a P that is
    # an X.
    made = 0
    while made < 60:
        xdoms, pdoms, ydoms = random_sorting_instance(rng)
        n = len(xdoms)
        doms = xdoms + pdoms + ydoms
        links = []
        for _ in range(rng.randint(1, 2)):
            kind = rng.random()
            a = rng.randrange(n)
            if kind < 0.45:
                b = 2 * n + rng.randrange(n)
            elif kind < 0.85:
                b = rng.randrange(n)
            else:
                b = n + rng.randrange(n)
            if a != b and all(a not in l and b not in l for l in links):
                links.append((a, b))
        if not links:
            continue
        groups = [[a, b] for a, b in links]
        grouped = {p for g in groups for p in g}
        groups += [[p] for p in range(3 * n) if p not in grouped]
        full = sorting_solutions(xdoms, pdoms, ydoms)
        sols = [s for s in full if all(s[a] == s[b] for a, b in links)]
        if len(sols) > 40 or (not sols and rng.random() < 0.8):
            continue
        made += 1
        ident += 1
        seqs = alias_sequences(rng, doms, sols, groups, [])
        post, states = sorting_states(n, doms, sols, seqs, groups)
        data = f"alias({n},[{','.join(f'{a + 1}-{b + 1}' for a, b in links)}])"
        instances.append(instance_text(ident, 'sorting_alias', doms, sols, post, states, data=data, apart=True))
        tests.append(f"test(oracle_sorting_alias_{ident}) :- oracle_run({ident}, sorting_alias).")

    rejects = []
    for k, (what, doms, sols, post, states, n) in enumerate(sorting_mutants(ids), 1):
        ident += 1
        instances.append(instance_text(ident, 'mutant', doms, sols, post, states, data=str(n), apart=True))
        rejects.append(f"% {what}")
        rejects.append(f"test(oracle_sorting_rejects_{k}) :- oracle_rejected({ident}, sorting_mutant).")
    # The decomposition without the Ys' order finds solutions that are not.
    g = next(g for g in ids if len(g[2]) >= 1 and len(g[1]) >= 6 and
             len(sorting_solutions([[v for v in d] for d in g[1][:len(g[1]) // 3]],
                                   g[1][len(g[1]) // 3:2 * len(g[1]) // 3],
                                   g[1][2 * len(g[1]) // 3:])) == len(g[2]) and
             any(len(d) > 1 for d in g[1][2 * len(g[1]) // 3:]) and
             unordered_extra(g[1]))
    rejects.append("% a broken variant (the Ys' order left out) finds non-solutions")
    rejects.append(f"test(oracle_sorting_rejects_{len(sorting_mutants(ids)) + 1}) :- "
                   f"oracle_rejected({g[0]}, sorting_broken).")

    rejects = ["% The harness rejects expectations known to be wrong (checked by the",
               "% decomposition) and a variant known to be broken."] + rejects
    return oracle_file_text(lines, instances, tests, rejects, every="its group")


def unordered_extra(doms):
    """Whether dropping the order of the Ys admits a non-solution: some
    assignment with Xi = Y(Pi), Ps a permutation, the Ys out of order."""
    n = len(doms) // 3
    for xs in itertools.product(*doms[:n]):
        for perm in itertools.permutations(range(1, n + 1)):
            if not all(p in doms[n + i] for i, p in enumerate(perm)):
                continue
            ys = [None] * n
            for i, p in enumerate(perm):
                ys[p - 1] = xs[i]
            if all(ys[j] in doms[2 * n + j] for j in range(n)) and ys != sorted(ys):
                return True
    return False


# The Prolog of the family's file: how the variants post, and the
# references the harness is checked with.
SORTING_PROLOG = r"""
% oracle_sorting(+Vs, +N): sorting/3 on the vector Vs, the Xs, the Ps and
% the Ys, N each.
oracle_sorting(Vs, N) :-
        oracle_sorting_parts(Vs, N, Xs, Ps, Ys),
        sorting(Xs, Ps, Ys).

% oracle_sorting_fresh(+Vs, +N): sorting/3 with Ps and Ys fresh
% variables, unified with the vector's afterwards.
oracle_sorting_fresh(Vs, N) :-
        oracle_sorting_parts(Vs, N, Xs, Ps, Ys),
        sorting(Xs, Ps1, Ys1),
        Ps1 = Ps,
        Ys1 = Ys.

oracle_sorting_parts(Vs, N, Xs, Ps, Ys) :-
        oracle_take(N, Vs, Xs, Rest),
        oracle_take(N, Rest, Ps, Ys).

oracle_take(0, Vs, [], Vs) :- !.
oracle_take(N, [V|Vs], [V|Xs], Rest) :- N1 is N - 1, oracle_take(N1, Vs, Xs, Rest).

% The parts labeled alone: the Xs and Ps (they must fix the Ys), the Ys
% and Ps (they must fix the Xs).
oracle_sorting_xps(N, Vs, XPs) :- oracle_take(N, Vs, Xs, Rest), oracle_take(N, Rest, Ps, _),
        oracle_append(Xs, Ps, XPs).
oracle_sorting_yps(N, Vs, YPs) :- oracle_sorting_parts(Vs, N, _, Ps, Ys), oracle_append(Ys, Ps, YPs).

oracle_append([], Ys, Ys).
oracle_append([X|Xs], Ys, [X|Zs]) :- oracle_append(Xs, Ys, Zs).

% oracle_sorting_decomposition(+Vs, +N): Ps within 1..N and pairwise
% distinct, Xi the Pi-th Y, the Ys ascending.  Sound, exact once every
% variable is fixed: it checks the harness and the expectations of class
% ssound.
oracle_sorting_decomposition(Vs, N) :-
        oracle_sorting_unordered(Vs, N),
        oracle_sorting_parts(Vs, N, _, _, Ys),
        oracle_ascending(Ys).

% oracle_sorting_unordered(+Vs, +N): the same without the Ys' order:
% broken.
oracle_sorting_unordered(Vs, N) :-
        oracle_sorting_parts(Vs, N, Xs, Ps, Ys),
        domain(Ps, 1, N),
        all_distinct(Ps),
        oracle_elements(Xs, Ps, Ys).

oracle_elements([], [], _).
oracle_elements([X|Xs], [P|Ps], Ys) :- element(P, Ys, X), oracle_elements(Xs, Ps, Ys).

oracle_ascending([_]) :- !.
oracle_ascending([]).
oracle_ascending([A, B|Ys]) :- A #=< B, oracle_ascending([B|Ys]).

% oracle_sorting_alias(+Vs, +Data, +Post): the positions that Data =
% alias(N, Links) links (I-J: the I-th and the J-th of the vector) made one
% variable, then call(Post, Vs, N).
oracle_sorting_alias(Vs, alias(N, Links), Post) :-
        oracle_sorting_links(Links, Vs),
        call(Post, Vs, N).

oracle_sorting_links([], _).
oracle_sorting_links([I-J|Links], Vs) :-
        oracle_nth(I, Vs, V),
        oracle_nth(J, Vs, V),
        oracle_sorting_links(Links, Vs).
"""
