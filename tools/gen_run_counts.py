#!/usr/bin/env python3
"""Writes tests/prolog/clpfd_run_counts.pl: small random problems over the
propagators whose common cases take short paths (sums of three terms
with coefficients 1 and -1, offset equalities X #= Y + K between domains
with holes, X #=< Y + K, all_different, bounds cut into domains with
holes), each
driven through a few steps, with what every step leaves recorded: the
domains, the propagation counters (runs, prunings, entailments,
backtracks), and the log of a spy constraint on every variable (woken by
any change of its domain), whose runs come in the order the domains were
told.  Together they say which item ran when and which failure was found
first.  The test runs every case and compares the records with the ones
stored there; both run the cases through one driver,
tests/prolog/shared/run_counts.pl.

    tools/gen_run_counts.py --prolog-main BUILD/prolog_main > tests/prolog/clpfd_run_counts.pl

The stored records are what the given build gives.  They were first
taken from the propagators before their short paths, which must give the
same records: write the file again only to accept a deliberate change of
run order.  Deterministic: a fixed seed (--seed) writes the same cases.
"""

import argparse
import os
import random
import subprocess
import sys
import tempfile

FD_MIN, FD_MAX = -268435456, 268435455


def num(v):
    return f"({v})" if v < 0 else str(v)


def domain(rng):
    r = rng.random()
    if r < 0.1:
        base = FD_MAX - 7
    elif r < 0.2:
        base = FD_MIN
    else:
        base = rng.randint(-3, 3)
    vals = sorted(rng.sample(range(base, base + 8), rng.randint(2, 8)))
    return vals


def dom_text(d):
    return "{" + ",".join(str(v) for v in d) + "}"


def constraint(rng, n, point):
    """A constraint that the assignment point satisfies."""
    i = lambda: rng.randrange(n)
    x = rng.random()
    if x < 0.4:
        a, b, c = i(), i(), i()
        pa, pb, pc = point[a], point[b], point[c]
        shapes = [(f"X{a} #= X{b} - X{c}", pa == pb - pc),
                  (f"X{a} + X{b} #= X{c} + {num(pa + pb - pc)}", True),
                  (f"X{a} - X{b} #=< X{c} + {num(pa - pb - pc + rng.randint(0, 2))}", True),
                  (f"X{a} + X{b} #>= X{c} + {num(pa + pb - pc - rng.randint(0, 2))}", True),
                  (f"X{a} #< X{b} + X{c} + {num(pa - pb - pc + rng.randint(1, 2))}", True),
                  (f"X{a} - X{b} - X{c} #= {num(pa - pb - pc)}", True)]
        text, ok = rng.choice(shapes)
        return text if ok else shapes[1][0]
    if x < 0.6:
        a, b = i(), i()
        return f"X{a} #= X{b} + {num(point[a] - point[b])}"
    if x < 0.7:
        a, b = i(), i()
        return rng.choice([f"X{a} #=< X{b} + {num(point[a] - point[b] + rng.randint(0, 2))}",
                           f"X{a} #< X{b} + {num(point[a] - point[b] + rng.randint(1, 2))}"])
    if x < 0.85:
        by_value = {}
        for v in rng.sample(range(n), n):
            by_value.setdefault(point[v], v)
        xs = list(by_value.values())[:rng.randint(2, 5)]
        if len(xs) < 2:
            return f"X0 #= X0 + 0"
        return f"all_different([{','.join(f'X{v}' for v in xs)}])"
    a, b, c, d = i(), i(), i(), i()
    return rng.choice([f"X{a} #\\= X{b} + {num(point[a] - point[b] + rng.choice([-1, 1]))}",
                       f"X{a} #=< X{b} + {num(point[a] - point[b] + rng.randint(0, 2))}",
                       f"X{a} + X{b} + X{c} + X{d} #= {num(point[a] + point[b] + point[c] + point[d])}",
                       f"2*X{a} - X{b} #= X{c} + {num(2 * point[a] - point[b] - point[c])}"])


def step(rng, n, doms, point):
    i = rng.randrange(n)
    v = point[i] if rng.random() < 0.6 else rng.choice(doms[i])
    x = rng.random()
    if x < 0.3:
        return f"X{i} = {num(v)}"
    if x < 0.55:
        return f"X{i} #\\= {num(rng.choice(doms[i]))}"
    if x < 0.7:
        lo = v - rng.randint(0, 2)
        return f"X{i} in {num(lo)}..{num(min(v + rng.randint(0, 3), FD_MAX))}"
    if x < 0.8:
        j = rng.randrange(n)
        return f"X{i} = X{j}"
    if x < 0.9:
        return f"once(labeling([{rng.choice(['leftmost', 'ff', 'min', 'max'])}], [X{i}]))"
    return f"\\+ X{i} = {num(rng.choice(doms[i]))}"


def cases(rng, count):
    out = []
    for ident in range(1, count + 1):
        n = rng.randint(3, 5)
        doms = [domain(rng) for _ in range(n)]
        point = [rng.choice(d) for d in doms]
        cons = [constraint(rng, n, point) for _ in range(rng.randint(2, 4))]
        steps = [step(rng, n, doms, point) for _ in range(rng.randint(3, 6))]
        vs = "[" + ",".join(f"X{i}" for i in range(n)) + "]"
        ds = "[" + ",".join(dom_text(d) for d in doms) + "]"
        out.append(f"rc({ident}, {vs}-{ds}-({', '.join(cons)}),\n   [{', '.join('(' + s + ')' for s in steps)}])")
    return out


SHARED = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "prolog", "shared", "run_counts.pl")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument('--prolog-main', required=True, help='the program whose records are stored')
    ap.add_argument("--count", type=int, default=600)
    ap.add_argument('--seed', type=int, default=7311)
    args = ap.parse_args()
    facts = cases(random.Random(args.seed), args.count)
    head = [":- use_module(library(clpfd)).", ":- include('shared/run_counts.pl').", ""] + \
        [f + "." for f in facts] + [""]
    with tempfile.TemporaryDirectory(prefix="run-counts.") as tmp:
        prog = os.path.join(tmp, "run.pl")
        with open(prog, "w") as f:
            f.write("\n".join(head).replace("'shared/run_counts.pl'", repr(SHARED)) +
                    "\nmain :- forall(rc(Id, _, _), ( run_counts(Id, R), writeq(Id-R), nl )).\n")
        out = subprocess.run([args.prolog_main, prog], stdout=subprocess.PIPE, text=True, check=True).stdout
    records = [line for line in out.splitlines() if line]
    if len(records) != args.count:
        sys.exit("expected %d records, got %d" % (args.count, len(records)))
    text = [f"% Generated by tools/gen_run_counts.py --count {args.count} --seed {args.seed}: do not edit by hand.",
            "% Small problems over sums of three unit terms, offset equalities, all_different",
            "% and bounds cut into domains with holes, each driven through a few steps;",
            "% after each, the domains, the propagation counters and the order in which the",
            "% domains were told must be the stored ones: the short paths these propagators",
            "% take run, prune, entail and fail as their general paths did (the records were",
            "% first taken from those)."] + head
    text += ["% rc_expected(Id, Records): the stored records."]
    for r in records:
        ident, _, rest = r.partition("-")
        text.append(f"rc_expected({ident}, {rest}).")
    text += ["",
             "% The first record that differs, with its position, or none.",
             "rc_first_difference([R|_], [S|_], N, N-(expected(S), got(R))) :- R \\== S, !.",
             "rc_first_difference([_|Rs], [_|Ss], N0, D) :- !, N1 is N0 + 1, rc_first_difference(Rs, Ss, N1, D).",
             "rc_first_difference(Rs, Ss, N, N-(expected(Ss), got(Rs))) :- Rs \\== Ss.",
             "",
             "test(run_counts_as_stored) :-",
             "        findall(Id-D, ( rc_expected(Id, Exp), run_counts(Id, Got),",
             "                        rc_first_difference(Got, Exp, 0, D) ), Bad),",
             "        (   Bad == [] -> true",
             "        ;   forall(rc_member(B, Bad), ( writeq(B), nl )), fail",
             "        ).",
             "",
             "rc_member(X, [X|_]).",
             "rc_member(X, [_|T]) :- rc_member(X, T)."]
    sys.stdout.write("\n".join(text) + "\n")


if __name__ == '__main__':
    main()
