#!/usr/bin/env python3
"""gen_feature_model.py: writes a random feature model, as trelix reads it
(modelTest.txt), to standard output.  The same arguments give the same
file byte for byte (the random source is seeded, nothing else varies).

    gen_feature_model.py FEATURES [--clauses K] [--seed S] [--kinds KINDS]
    gen_feature_model.py --alternatives GROUPS [--leaves L] [--cross K] [--seed S]

The model has FEATURES Boolean features (-1 absent, 0 present) in a tree
under a present root: mandatory, optional, or- and alternative groups of
one to four children (two alternative groups of k and m children already
need k * m configurations).  A group of two or more children takes its
kind from the list KINDS, each entry as likely as the others (default
mand,opt,opt,or,xor; without xor the tree has no alternatives, as large
models made mostly of optional features).  With --clauses K (default 0: a group model) it also
has K cross-tree clauses in the encoding of the real models beside the
tree (README.md of the models' folder): require(A, B), mutex(A, B), and
clauses "A and B imply C" written or(Aux_True, [C, NotA, NotB]) with
the auxiliary Aux_True fixed present and each negated feature X an
auxiliary NotX tied by xor(Aux_True, [X, NotX]).

With --alternatives GROUPS the model is an or-group of GROUPS alternative
groups under the root, each of L leaves (4 by default; a list "4,5,6"
gives the groups their sizes in turn), and K cross-tree constraints
(default 0) between leaves of different groups, require/2 and mutex/2 in
turn, drawn from the seed.  Its pairs need close to (L + 1)^2 rows (a
group's leaves and its absence exclude each other two by two), the size
at which a covering search runs short of rows.

Every model has valid configurations: a few reference configurations of
the tree are drawn first, and a clause is kept only when all of them
satisfy it, so they stay valid (no search is needed, and the clauses
still cut many configurations the references do not use).

free(N), for callers that import this file, is the model of N free
Boolean features: no constraint but their domain.

Callers: the generator's benchmark (make bench-generator, the CMake target
bench_generator), the app test of a generated model and the yardstick's
self-test (tools/plain_greedy.py).
"""
import argparse
import random
import sys

REFERENCES = 4


KINDS = ["mand", "opt", "opt", "or", "xor"]


def build_tree(n, rnd, kinds=KINDS):
    """The groups of a tree of n features (0 is the root): a list of
    (kind, parent, children), parents before their children."""
    groups = []
    frontier = [0]
    i = 1
    while i < n:
        # Breadth first, with a chance of a second group under a parent
        # that has one already, as real models have.
        p = frontier.pop(0) if frontier and rnd.random() < 0.8 else rnd.randrange(i)
        k = min(n - i, rnd.choice([1, 2, 2, 3, 3, 4]))
        kids = list(range(i, i + k))
        i += k
        kind = rnd.choice(kinds if k > 1 else ["mand", "opt", "opt"])
        groups.append((kind, p, kids))
        frontier.extend(kids)
    return groups


def draw_configuration(n, groups, rnd):
    """A valid configuration of the tree alone: presence per feature."""
    present = [False] * n
    present[0] = True
    for kind, p, kids in groups:
        if not present[p]:
            continue
        if kind == "mand":
            chosen = kids
        elif kind == "opt":
            chosen = [c for c in kids if rnd.random() < 0.5]
        elif kind == "or":
            chosen = [c for c in kids if rnd.random() < 0.4] or [rnd.choice(kids)]
        else:
            chosen = [rnd.choice(kids)]
        for c in chosen:
            present[c] = True
    return present


def generate(n, clauses, seed, kinds=KINDS):
    rnd = random.Random(seed)
    names = ["F%d" % (i + 1) for i in range(n)]
    groups = build_tree(n, rnd, kinds)
    refs = [draw_configuration(n, groups, rnd) for _ in range(REFERENCES)]
    goals = ["domain([%s], -1, 0)" % ", ".join(names), "domain([%s], 0, 0)" % names[0]]
    goals += ["%s(%s, [%s])" % (kind, names[p], ", ".join(names[c] for c in kids))
              for kind, p, kids in groups]

    cross = []
    negated = []          # features with a NotX auxiliary, in order of use
    tries = 0
    while len(cross) < clauses and tries < 200 * (clauses + 1):
        tries += 1
        kind = rnd.choice(["require", "require", "mutex", "implies"])
        if kind == "implies":
            a, b, c = rnd.sample(range(1, n), 3)
            if all(not (r[a] and r[b]) or r[c] for r in refs):
                for x in (a, b):
                    if x not in negated:
                        negated.append(x)
                cross.append("or(Aux_True, [%s, Aux_Not%d, Aux_Not%d])" % (names[c], a + 1, b + 1))
            continue
        a, b = rnd.sample(range(1, n), 2)
        if kind == "require" and all(not r[a] or r[b] for r in refs):
            cross.append("require(%s, %s)" % (names[a], names[b]))
        elif kind == "mutex" and all(not (r[a] and r[b]) for r in refs):
            cross.append("mutex(%s, %s)" % (names[a], names[b]))

    aux = []
    if negated:
        aux = ["Aux_True"] + ["Aux_Not%d" % (x + 1) for x in negated]
        goals.append("domain([Aux_True], 0, 0)")
        goals += ["xor(Aux_True, [%s, Aux_Not%d])" % (names[x], x + 1) for x in negated]
    goals += cross
    return "[[%s],\n [%s],\n [%s\n ]].\n" % (", ".join(names), ", ".join(aux), ",\n  ".join(goals))


def free(n):
    """n Boolean features and no constraint but their domain: every pair of
    values valid, the plainest covering problem."""
    names = ", ".join("F%d" % (i + 1) for i in range(n))
    return "[[%s],\n [],\n [domain([%s], -1, 0)\n ]].\n" % (names, names)


def alternatives(groups, leaves, cross, seed):
    """An or-group of alternative groups (sizes from the list leaves, in
    turn) with cross constraints between leaves of different groups."""
    rnd = random.Random(seed)
    names = ["F1"]
    tree = []
    kids = []
    members = []
    for g in range(groups):
        gname = "F%d" % (len(names) + 1)
        names.append(gname)
        kids.append(gname)
        size = leaves[g % len(leaves)]
        ls = ["F%d" % (len(names) + 1 + k) for k in range(size)]
        names += ls
        members.append(ls)
        tree.append("xor(%s, [%s])" % (gname, ", ".join(ls)))
    goals = ["domain([%s], -1, 0)" % ", ".join(names), "domain([F1], 0, 0)",
             "or(F1, [%s])" % ", ".join(kids)] + tree
    for k in range(cross):
        g1, g2 = rnd.sample(range(groups), 2)
        a, b = rnd.choice(members[g1]), rnd.choice(members[g2])
        goals.append("%s(%s, %s)" % ("require" if k % 2 == 0 else "mutex", a, b))
    return "[[%s],\n [],\n [%s\n ]].\n" % (", ".join(names), ",\n  ".join(goals))


def main(argv):
    ap = argparse.ArgumentParser(description="A random feature model for trelix.")
    ap.add_argument("features", type=int, nargs="?")
    ap.add_argument("--alternatives", type=int, default=0)
    ap.add_argument("--leaves", default="4")
    ap.add_argument("--cross", type=int, default=0)
    ap.add_argument("--clauses", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--kinds", default=",".join(KINDS))
    args = ap.parse_args(argv[1:])
    if args.alternatives:
        if args.alternatives < 2:
            ap.error("--alternatives needs two groups or more")
        leaves = [int(x) for x in args.leaves.split(",") if x]
        if not leaves or min(leaves) < 2:
            ap.error("--leaves takes group sizes of 2 or more")
        sys.stdout.write(alternatives(args.alternatives, leaves, args.cross, args.seed))
        return 0
    if args.features is None or args.features < 4:
        ap.error("a model needs 4 features or more")
    kinds = [k for k in args.kinds.split(",") if k]
    if not kinds or any(k not in ("mand", "opt", "or", "xor") for k in kinds):
        ap.error("--kinds takes a list of mand, opt, or and xor")
    sys.stdout.write(generate(args.features, args.clauses, args.seed, kinds))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
