"""Family gcccost of the oracle generator: global_cardinality/3 with
cost(Cost, Matrix), the test file tests/prolog/oracle_gcccost.pl, which
carries its own checks.

Family gcccost.  global_cardinality/3 with cost(Cost, Matrix): 2 to 5
variables over 1 to 4 keys within -2..4 (holes among them, a domain value
that is no key now and then), Vals listing the keys in a shuffled order
(the matrix's columns follow the keys ascending), counts fixed, intervals
or free around the tallies of one assignment (one instance in ten at
random), cost entries 0..9 or -5..5, and from instance 241 on entries up
to 2^28-1 in size (sums past 2^31 and past the small integers); Cost free,
an interval, an interval with a hole (mostly at the least total) or a few
totals.  The checks (the file's own, not oracle_lib.pl's: Cost's domain
is no short list of values) hold the constraint to what a run promises at
its end, after posting and after every narrowing (an X fixed, a value
removed, a bound moved; Cost's bounds moved or a hole punched; a count's
bound moved, counts staying intervals), three sequences per instance: the
greatest fixpoint, over the domains and count intervals so far, of
  (1) a value goes from an X when no assignment (of keys, tallies within
      the counts) that uses it has a total within Cost's bounds, or, Cost
      with holes, none of Cost's values lies between the least and the
      greatest total using it;
  (2) Cost's lower bound is the least total when Cost holds it, else the
      second least (the least again when two assignments share it), then
      Cost's next value; the upper bound the same way from above;
Cost holding small integers only (totals beyond them are no value).  The
Xs' domains and Cost's must equal the fixpoint's exactly (failure exactly
when it empties), each count's domain must hold the tallies of the
solutions left.  Labeling the Xs in four orders must find exactly the
solutions (each with Cost fixed to its total).  A check in the generator
confirms that the fixpoint keeps every solution.
"""

import itertools
import random

from .core import FD_MAX, FD_MIN, fdset_text, oracle_file_text


SMALL_MIN, SMALL_MAX = FD_MIN, FD_MAX


def iv_norm(ivs):
    """Intervals (lo, hi) cut to the small integers, sorted and merged."""
    out = []
    for lo, hi in sorted((max(lo, SMALL_MIN), min(hi, SMALL_MAX)) for lo, hi in ivs):
        if lo > hi:
            continue
        if out and lo <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], hi))
        else:
            out.append((lo, hi))
    return out


def iv_cut(ivs, lo, hi):
    return iv_norm([(max(a, lo), min(b, hi)) for a, b in ivs])


def iv_member(ivs, v):
    return any(a <= v <= b for a, b in ivs)


def iv_meets(ivs, lo, hi):
    return any(a <= hi and lo <= b for a, b in ivs)


def iv_text(ivs):
    return "[" + ",".join(f"[{a}|{b}]" for a, b in ivs) + "]"


def gcccost_assignments(xdoms, keys, cints, matrix):
    """Every assignment of the Xs to keys (keys ascending) whose tallies lie
    in the count intervals, with its total cost."""
    out = []
    col = {k: j for j, k in enumerate(keys)}
    for a in itertools.product(*[sorted(set(d) & set(keys)) for d in xdoms]):
        if all(lo <= a.count(k) <= hi for k, (lo, hi) in zip(keys, cints)):
            out.append((a, sum(matrix[i][col[v]] for i, v in enumerate(a))))
    return out


def gcccost_fixpoint(xdoms, keys, cints, cost):
    """What the constraint promises after a run, for the domains xdoms, the
    count intervals cints and Cost's intervals cost: the greatest fixpoint
    of (1) a value goes from an X when no assignment using it has a total
    within Cost's bounds (with holes: within Cost's domain at all, between
    the least and the greatest total using it), (2) Cost's lower bound is
    the least total when Cost holds it, else the second least (equal to
    the least when two assignments share it), and the upper bound the
    same way from above.  None when it empties a domain."""
    matrix = cost[1]
    xd = [sorted(set(d) & set(keys)) for d in xdoms]
    cs = cost[0]
    while True:
        assigns = gcccost_assignments(xd, keys, cints, matrix)
        if not assigns or not cs:
            return None
        totals = sorted(c for _, c in assigns)
        lo_c, hi_c = cs[0][0], cs[-1][1]
        holes = len(cs) > 1
        nxd = []
        for i, d in enumerate(xd):
            keep = []
            for v in d:
                w = [c for a, c in assigns if a[i] == v]
                if not w or min(w) > hi_c or max(w) < lo_c:
                    continue
                if holes and not iv_meets(cs, min(w), max(w)):
                    continue
                keep.append(v)
            if not keep:
                return None
            nxd.append(keep)
        lb = totals[0] if iv_member(cs, totals[0]) else (totals[1] if len(totals) > 1 else None)
        ub = totals[-1] if iv_member(cs, totals[-1]) else (totals[-2] if len(totals) > 1 else None)
        if lb is None or ub is None:
            return None
        ncs = iv_cut(cs, lb, ub)
        if not ncs:
            return None
        if nxd == xd and ncs == cs:
            return xd, cs, assigns
        xd, cs = nxd, ncs


GCCCOST_PROLOG = r"""
% gcccost_instance(Id, XDoms, Vals, CDoms, CostDom, Matrix, Post, Sols,
% Seqs): XDoms the Xs' domains (FD sets); Vals the keys in the order
% global_cardinality/3 gets them; CDoms the counts' domains in that order
% (FD sets, intervals); CostDom Cost's domain (an FD set) or free; Matrix
% one row per X, one column per key in ascending order.  Post and each
% step's expectation: fail, or st(XSets, CostSet, CountLows): the Xs'
% domains exactly XSets, Cost's domain within the small integers exactly
% CostSet, each count's domain containing the values of CountLows.  Sols:
% every solution Xs-Cost, sorted.  Seqs: lists of step(Target, Op, V, E),
% Target x(I), c(I) or cost, Op one of = \= >= =<, applied in turn.

gcccost_setup(Id, Xs, Cs, Cost) :-
        gcccost_instance(Id, XDoms, Keys, CDoms, CostDom, Matrix, _, _, _),
        gcccost_vars(XDoms, Xs),
        gcccost_vars(CDoms, Cs),
        (   CostDom == free -> true ; Cost in_set CostDom ),
        gcccost_pairs(Keys, Cs, Vals),
        global_cardinality(Xs, Vals, [cost(Cost, Matrix)]).

gcccost_vars([], []).
gcccost_vars([D|Ds], [X|Xs]) :- X in_set D, gcccost_vars(Ds, Xs).

gcccost_pairs([], [], []).
gcccost_pairs([K|Ks], [C|Cs], [K-C|Ps]) :- gcccost_pairs(Ks, Cs, Ps).

gcccost_nth(1, [X|_], X) :- !.
gcccost_nth(N, [_|Xs], X) :- N1 is N - 1, gcccost_nth(N1, Xs, X).

gcccost_check(_, _, _, fail, What) :- !,
        write(gcccost_should_fail(What)), nl, fail.
gcccost_check(Xs, Cs, Cost, st(XSets, CostSet, Lows), What) :-
        gcccost_sets(Xs, Sets),
        fd_set(Cost, CS0),
        fdset_intersection(CS0, [[-268435456|268435455]], CS),
        (   Sets == XSets, CS == CostSet -> true
        ;   write(gcccost_domains(What, expected(XSets, CostSet), found(Sets, CS))), nl, fail
        ),
        (   gcccost_contain(Cs, Lows) -> true
        ;   write(gcccost_counts(What, Lows)), nl, fail
        ).

gcccost_sets([], []).
gcccost_sets([X|Xs], [S|Ss]) :- fd_set(X, S), gcccost_sets(Xs, Ss).

gcccost_contain([], []).
gcccost_contain([C|Cs], [L|Ls]) :-
        fd_set(C, S), list_to_fdset(L, LS), fdset_intersection(S, LS, LS),
        gcccost_contain(Cs, Ls).

gcccost_step(Xs, Cs, Cost, step(T, Op, V, _)) :-
        (   T = x(I) -> gcccost_nth(I, Xs, Y)
        ;   T = c(I) -> gcccost_nth(I, Cs, Y)
        ;   Y = Cost
        ),
        gcccost_apply(Op, Y, V).

gcccost_apply(=, Y, V) :- Y #= V.
gcccost_apply(\=, Y, V) :- Y #\= V.
gcccost_apply(>=, Y, V) :- Y #>= V.
gcccost_apply(=<, Y, V) :- Y #=< V.

% gcccost_run(+Id): posting, every narrowing sequence, the labelings.
gcccost_run(Id) :-
        gcccost_instance(Id, _, _, _, _, _, Post, Sols, Seqs),
        (   gcccost_setup(Id, Xs, Cs, Cost) ->
            \+ \+ gcccost_check(Xs, Cs, Cost, Post, post(Id))
        ;   Post == fail -> true
        ;   write(gcccost_post_failed(Id)), nl, fail
        ),
        \+ ( gcccost_member(Seq, Seqs), \+ gcccost_seq(Id, Seq) ),
        \+ ( gcccost_member(Opts-Rev, [[leftmost,up]-false, [ff,down]-false, [leftmost,down]-true,
                                       [ffc,up]-true]),
             \+ gcccost_labels(Id, Opts, Rev, Sols) ).

gcccost_reverse([], L, L).
gcccost_reverse([X|Xs], L0, L) :- gcccost_reverse(Xs, [X|L0], L).

gcccost_member(X, [X|_]).
gcccost_member(X, [_|Xs]) :- gcccost_member(X, Xs).

gcccost_seq(Id, Seq) :-
        \+ \+ (   gcccost_setup(Id, Xs, Cs, Cost) -> gcccost_steps(Seq, 1, Id, Xs, Cs, Cost)
              ;   true
              ).

gcccost_steps([], _, _, _, _, _).
gcccost_steps([Step|Steps], N, Id, Xs, Cs, Cost) :-
        Step = step(_, _, _, E),
        (   gcccost_step(Xs, Cs, Cost, Step) ->
            gcccost_check(Xs, Cs, Cost, E, step(Id, N, Step)),
            N1 is N + 1,
            gcccost_steps(Steps, N1, Id, Xs, Cs, Cost)
        ;   E == fail -> true
        ;   write(gcccost_step_failed(Id, N, Step)), nl, fail
        ).

gcccost_labels(Id, Opts, Rev, Sols) :-
        findall(Xs-Cost, ( gcccost_setup(Id, Xs, _, Cost),
                           ( Rev == true -> gcccost_reverse(Xs, [], Ls) ; Ls = Xs ),
                           labeling(Opts, Ls),
                           ( integer(Cost) -> true ; write(gcccost_cost_not_fixed(Id, Xs, Cost)), nl ) ),
                L),
        msort(L, Found),
        (   Found == Sols -> true
        ;   write(gcccost_solutions(Id, Opts, Rev, expected(Sols), found(Found))), nl, fail
        ).
"""


def random_gcccost_instance(rng, large):
    """2 to 5 variables over 1 to 4 keys within -2..4 (with holes; now and
    then a domain value that is no key), counts fixed, intervals or free
    around the tallies of one assignment (now and then at random), a cost
    matrix of small entries (some negative) or, with large, of entries up
    to 2^28-1 in size whose sums pass 2^31; Cost free, an interval, an
    interval with a hole (often at the least total) or a few totals."""
    n = rng.randint(2, 5)
    nk = rng.randint(1, 4)
    keys = sorted(rng.sample(range(-2, 5), nk))
    xdoms = []
    for _ in range(n):
        if rng.random() < 0.1:
            xdoms.append([rng.choice(keys)])
            continue
        d = set(rng.sample(keys, rng.randint(1, nk)))
        if rng.random() < 0.3:
            d.add(rng.choice([-3, 5, 6]))  # a value that is no key
        xdoms.append(sorted(d))
    a0 = [rng.choice([v for v in d if v in keys]) for d in xdoms]
    wild = rng.random() < 0.1
    cints = []
    for k in keys:
        t = a0.count(k)
        r = rng.random()
        if wild:
            lo = rng.randint(0, n)
            cints.append((lo, rng.randint(lo, n + 1)))
        elif r < 0.25:
            cints.append((t, t))
        elif r < 0.6:
            cints.append((rng.randint(0, t), rng.randint(t, n + 1)))
        else:
            cints.append((0, n))
    if large:
        big = SMALL_MAX
        matrix = [[rng.choice([0, rng.randint(0, 9), big - rng.randint(0, 9), big >> rng.randint(0, 3)])
                   for _ in keys] for _ in range(n)]
        if rng.random() < 0.3:
            matrix = [[-v for v in row] for row in matrix]
    elif rng.random() < 0.2:
        matrix = [[rng.randint(-5, 5) for _ in keys] for _ in range(n)]
    else:
        matrix = [[rng.randint(0, 9) for _ in keys] for _ in range(n)]
    assigns = gcccost_assignments(xdoms, keys, cints, matrix)
    totals = sorted(set(c for _, c in assigns)) or [0]
    small = [t for t in totals if SMALL_MIN <= t <= SMALL_MAX] or [0]
    c0 = rng.choice(small)
    r = rng.random()
    if r < 0.25:
        cost = None
    elif r < 0.5:
        w = rng.randint(0, 6)
        a = c0 - rng.randint(0, w)
        cost = iv_norm([(a, a + w)])
    elif r < 0.75:
        h = small[0] if rng.random() < 0.6 else c0
        cost = iv_norm([(small[0] - 3, h - 1), (h + 1, small[-1] + 3)])
    else:
        vals = set(rng.sample(small, min(len(small), rng.randint(1, 3))))
        cost = iv_norm([(v, v) for v in vals])
    order = keys[:]
    rng.shuffle(order)
    return n, keys, order, xdoms, cints, matrix, cost


def gcccost_state(xdoms, keys, cints, costivs, matrix):
    fp = gcccost_fixpoint(xdoms, keys, cints, (costivs, matrix))
    if fp is None:
        return None, []
    xd, cs, assigns = fp
    sols = [(a, c) for a, c in assigns if iv_member(cs, c)]
    lows = [sorted(set(a.count(k) for a, _ in sols)) for k in keys]
    return (xd, cs, lows), sols


def gcccost_expect_text(st, order, keys):
    if st is None:
        return "fail"
    xd, cs, lows = st
    lows_in_order = [lows[keys.index(k)] for k in order]
    return (f"st([{','.join(fdset_text(d) for d in xd)}],{iv_text(cs)},"
            f"[{','.join('[' + ','.join(map(str, l)) + ']' for l in lows_in_order)}])")


def random_gcccost_steps(rng, n, keys, order, xdoms, cints, costivs, matrix):
    """A sequence of up to four narrowings, each with the state it leads to."""
    xd = [list(d) for d in xdoms]
    ci = list(cints)  # in ascending key order
    cs = list(costivs)
    steps = []
    st, _ = gcccost_state(xd, keys, ci, cs, matrix)
    for _ in range(rng.randint(1, 4)):
        if st is None:
            break
        fxd, fcs, _ = st
        r = rng.random()
        if r < 0.45:
            i = rng.randrange(n)
            v = rng.choice(fxd[i])
            op = rng.choice(['=', '\\=', '>=', '=<'])
            target = f"x({i + 1})"
            xd[i] = [u for u in xd[i] if (u == v if op == '=' else u != v if op == '\\=' else
                                          u >= v if op == '>=' else u <= v)]
        elif r < 0.8:
            lo, hi = fcs[0][0], fcs[-1][1]
            v = rng.randint(lo, hi) if hi - lo < 10**6 else rng.choice([lo, hi, lo + 1, hi - 1])
            op = rng.choice(['\\=', '>=', '=<', '\\='])
            target = "cost"
            if op == '\\=':
                cs = iv_norm([p for a, b in cs for p in ((a, min(b, v - 1)), (max(a, v + 1), b))])
            elif op == '>=':
                cs = iv_cut(cs, v, SMALL_MAX)
            else:
                cs = iv_cut(cs, SMALL_MIN, v)
        else:
            j = rng.randrange(len(keys))
            lo, hi = ci[j]
            v = rng.randint(lo, hi)
            op = rng.choice(['>=', '=<'])
            target = f"c({order.index(keys[j]) + 1})"
            ci[j] = (max(lo, v), hi) if op == '>=' else (lo, min(hi, v))
        st, _ = gcccost_state(xd, keys, ci, cs, matrix)
        steps.append(f"step({target},({op}),{v},{gcccost_expect_text(st, order, keys)})")
    return "[" + ",\n    ".join(steps) + "]"


def check_gcccost_fixpoint(rng):
    """The fixpoint's claims, on instances small enough to test by brute
    force: the solutions within the fixpoint are those of the instance, and
    the fixpoint's domains hold exactly what the two rules leave."""
    for _ in range(300):
        n, keys, order, xdoms, cints, matrix, cost = random_gcccost_instance(rng, False)
        costivs = cost if cost is not None else [(SMALL_MIN, SMALL_MAX)]
        st, sols = gcccost_state(xdoms, keys, cints, costivs, matrix)
        every = [(a, c) for a, c in gcccost_assignments(xdoms, keys, cints, matrix) if iv_member(costivs, c)]
        assert sorted(sols) == sorted(every), (xdoms, keys, cints, matrix, cost)


def gen_gcccost():
    rng = random.Random(20261212)
    check_gcccost_fixpoint(rng)
    lines = [
        "% Generated by tools/gen_global_oracle.py gcccost: do not edit by hand.",
        "% global_cardinality/3 with cost(Cost, Matrix) on small random",
        "% instances against their solutions and the domains expected after",
        "% posting and after each narrowing, computed by brute force (how: the",
        "% generator's documentation, family gcccost).",
        "",
        ":- use_module(library(clpfd)).",
    ]
    lines += GCCCOST_PROLOG.split("\n")
    instances, tests = [], []
    for ident in range(1, 301):
        large = ident > 240
        n, keys, order, xdoms, cints, matrix, cost = random_gcccost_instance(rng, large)
        costivs = cost if cost is not None else [(SMALL_MIN, SMALL_MAX)]
        st, _ = gcccost_state(xdoms, keys, cints, costivs, matrix)
        every = sorted((list(a), c) for a, c in gcccost_assignments(xdoms, keys, cints, matrix)
                       if iv_member(costivs, c))
        sols = "[" + ",".join(f"[{','.join(map(str, a))}]-({c})" for a, c in every) + "]"
        seqs = [random_gcccost_steps(rng, n, keys, order, xdoms, cints, costivs, matrix) for _ in range(3)]
        cdoms = [cints[keys.index(k)] for k in order]
        instances.append(
            f"gcccost_instance({ident}, [{','.join(fdset_text(d) for d in xdoms)}], "
            f"[{','.join(map(str, order))}],\n  [{','.join(f'[[{a}|{b}]]' for a, b in cdoms)}], "
            f"{'free' if cost is None else iv_text(cost)},\n  "
            f"[{','.join('[' + ','.join(map(str, r)) + ']' for r in matrix)}],\n  "
            f"{gcccost_expect_text(st, order, keys)},\n  {sols},\n  [" + ",\n   ".join(seqs) + "]).")
        tests.append(f"test(oracle_gcccost_{ident}) :- gcccost_run({ident}).")
    return oracle_file_text(lines, instances, tests)
