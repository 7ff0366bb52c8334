#!/usr/bin/env python3
"""plain_greedy.py: a plain greedy covering of a model's valid pairs, the
yardstick trelix's coverings are measured against.

    plain_greedy.py MODEL [--seeds 20] [--jobs J] [--write FILE]
    plain_greedy.py --self-test

It shares nothing with the generator: the model reader, the meaning of the
constraints, the valid pairs and the searches are those of the independent
checker (tests/app/check_outputs.py).  The greedy builds one row at a
time, as the one-row-at-a-time strategies of the covering-array
literature do, with the choice of a row left as plain as it can be:
  - a row starts from one uncovered valid pair;
  - every further uncovered pair, in a random order, that the row can
    still hold (its fixed values so far and the pair have a valid
    configuration) joins the row's fixed values;
  - the row is the last configuration found for it, on the model's
    variables; every pair it holds is covered;
until every valid pair is covered.  It runs once per seed (the seed
draws the orders and the search's phases) and keeps the fewest rows.
The answer of a seed depends on the model text and the seed alone, not
on which process ran it or what ran before, so the benchmark can keep it.

What makes it quick enough for models of hundreds of features: a pair
that the last configuration holds joins without a search (that
configuration is still a witness); a pair against a fixed value is
passed over; and on Boolean models the fixed values stay propagated on
the clause search's trail, so a pair whose value the fixed ones rule out
by unit propagation is passed over, and a search only decides the
variables left open.  Models that are not Boolean clauses use the
checker's generate-and-test search for each pair, which is much slower.

It prints the valid pairs and the best row count in the lines trelix
prints ("N valid pairs has been generated", "Number of configurations
N"), so that with --write FILE (the covering in trelix's test1 format:
30 rows, those past the count copies of row 1, then an empty line) the
checker can check the yardstick itself:
    plain_greedy.py M --write T > S && check_outputs.py M T S
A covering of more than 30 rows is said so, and with --write not written
(exit status 2).
--self-test checks it on random and hand-made models (cheap: seconds).
Callers: tools/bench_generator.py (its yardstick column), CTest
app.yardstick_self_test.
"""
import argparse
import contextlib
import copy
import io
import math
import multiprocessing
import os
import random
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "tests", "app")]
import check_outputs  # noqa: E402
import gen_feature_model  # noqa: E402
from check_outputs import TRUE, ROWS, Model, read_term, row_pairs  # noqa: E402


class Problem:
    """A model with its valid pairs, made once and shared (by fork) by the
    runs of every seed.  Columns are the model variables in order; a
    variable may stand in two columns, so fixed values are kept per
    variable (var_of[column])."""

    def __init__(self, text, plain=False):
        self.text = text
        self.model = Model(read_term(text))
        if plain:
            # The generate-and-test search even where clauses would do.
            self.model.clauses = None
        self.vars = list(self.model.vars)
        ids = {}
        self.var_of = [ids.setdefault(id(x), len(ids)) for x in self.vars]
        self.pairs = sorted(self.model.valid_pairs())
        self.clauses = self.model.clauses
        if self.clauses is not None:
            # The literal of each column's value (None: always true).
            self.lit = {}
            for i, x in enumerate(self.vars):
                lo, hi = self.model.dom[x]
                for a in range(lo, hi + 1):
                    lit = self.clauses.eq(x, a)
                    self.lit[(i, a)] = None if lit is TRUE else lit
            # Solver variable and lowest value of each column.
            self.bool_of = [self.clauses.var[x] >> 1 if x in self.clauses.var else None for x in self.vars]
            self.low = [self.model.dom[x][0] for x in self.vars]


# ---- The Boolean search, keeping the fixed values on the trail ----
#
# The checker's Sat.solve starts each search from level 0.  Here the
# assumptions are the row's fixed literals (they only grow while a row is
# built) followed by the one pair tried; levels 0..len(fixed) stay on the
# trail between searches, each a fixed literal and its propagation, so a
# search costs the new pair and the open variables only.  Clauses learnt
# follow from the clauses alone (the checker's analysis), so they stay
# right under any assumptions.

def settle(sat, assumptions):
    """Pushes the assumption levels missing from the trail and propagates.
    The assumptions must have a model (a fixed row's do): no conflict can
    arise, as propagation derives only literals every model holds."""
    while len(sat.limits) < len(assumptions):
        if sat.propagate() is not None:
            raise AssertionError("the fixed values of a row lost their witness")
        lit = assumptions[len(sat.limits)]
        sat.limits.append(len(sat.trail))
        if sat.litval[lit] == 0:
            sat.assign(lit, None)
    if sat.propagate() is not None:
        raise AssertionError("the fixed values of a row lost their witness")


# ---- The greedy ----

def greedy(problem, seed, trace=None):
    """The rows of one run of the greedy (lists of values of the model
    variables), the orders drawn from seed.  With trace a list, each
    row's fixed values ({column: value}) and the pairs uncovered when it
    started are appended to it."""
    rng = random.Random(seed)
    boolean = problem.clauses is not None
    if boolean:
        # A copy per run: what one run learns or leaves on the trail must
        # not change another seed's answer.
        sat = copy.deepcopy(problem.clauses.sat)
        sat.cancel(0)
        lit, bool_of, low = problem.lit, problem.bool_of, problem.low
        litval = sat.litval
    vars_, var_of = problem.vars, problem.var_of
    ncols = len(vars_)
    uncovered = list(problem.pairs)
    rows = []
    while uncovered:
        order = list(uncovered)
        rng.shuffle(order)
        fixed = [None] * (max(var_of) + 1)      # per variable
        fixed_cols = {}
        assumptions = []
        row = None
        for pair in order:
            i, a, j, b = pair
            fi, fj = fixed[var_of[i]], fixed[var_of[j]]
            if fi is not None and fi != a or fj is not None and fj != b:
                continue
            if row is None or row[i] != a or row[j] != b:
                if boolean:
                    la, lb = lit[(i, a)], lit[(j, b)]
                    settle(sat, assumptions)
                    if la is not None and litval[la] == -1 or lb is not None and litval[lb] == -1:
                        continue
                    tried = assumptions + [x for x in (la, lb) if x is not None]
                    found = sat.search(tried, len(assumptions), rng)
                    if found is None:
                        continue
                    row = [low[c] + found[bool_of[c]] if bool_of[c] is not None else low[c]
                           for c in range(ncols)]
                else:
                    want = {vars_[c]: v for c, v in fixed_cols.items()}
                    want[vars_[i]] = a
                    want[vars_[j]] = b
                    found = problem.model.solve(want)
                    if found is None:
                        continue
                    row = [found[x] for x in vars_]
            for c, v in ((i, a), (j, b)):
                if fixed[var_of[c]] is None:
                    fixed[var_of[c]] = v
                    fixed_cols[c] = v
                    if boolean and lit[(c, v)] is not None:
                        assumptions.append(lit[(c, v)])
        if row is None:
            raise AssertionError("no configuration holds the valid pair %r" % (order[0],))
        if trace is not None:
            trace.append((dict(fixed_cols), uncovered))
        rows.append(row)
        uncovered = [p for p in uncovered if row[p[0]] != p[1] or row[p[2]] != p[3]]
        if boolean:
            sat.cancel(0)
    return rows


_shared = None


def _run_seed(seed):
    return seed, greedy(_shared, seed)


def best_covering(problem, seeds, jobs=None):
    """(seed, rows) of the run with the fewest rows among seeds 1..seeds
    (the lowest seed among equals): the same whatever jobs is."""
    global _shared
    jobs = jobs or len(os.sched_getaffinity(0))
    jobs = max(1, min(jobs, seeds))
    if jobs == 1 or "fork" not in multiprocessing.get_all_start_methods():
        results = [(s, greedy(problem, s)) for s in range(1, seeds + 1)]
    else:
        # Workers inherit the problem by fork rather than by pickling it.
        _shared = problem
        try:
            with multiprocessing.get_context("fork").Pool(jobs) as pool:
                results = pool.map(_run_seed, range(1, seeds + 1), chunksize=1)
        finally:
            _shared = None
    return min(results, key=lambda r: (len(r[1]), r[0]))


def test1_text(problem, rows):
    """trelix's test1 for one run: 30 rows of "v,v,...," and an empty line;
    rows past the covering are copies of its first row (a valid
    configuration, which the checker does not read past the count)."""
    if len(rows) > ROWS:
        raise ValueError("%d rows do not fit in %d" % (len(rows), ROWS))
    filler = rows[:1]
    if not filler:
        # No pair to cover: any valid configuration, else open cells.
        w = problem.model.solve({})
        filler = [[w[x] for x in problem.vars]] if w is not None else [["_"] * len(problem.vars)]
    padded = rows + filler * (ROWS - len(rows))
    return "".join(",".join(map(str, r)) + ",\n" for r in padded) + "\n"


def report_text(problem, rows):
    return "%d valid pairs has been generated\nNumber of configurations %d\n" % (len(problem.pairs), len(rows))


def main(argv):
    ap = argparse.ArgumentParser(description="A plain greedy covering of a model's valid pairs.")
    ap.add_argument("model")
    ap.add_argument("--seeds", type=int, default=20)
    ap.add_argument("--jobs", type=int, default=0, help="processes (default: the cores this may use)")
    ap.add_argument("--write", help="write the covering here in trelix's test1 format")
    args = ap.parse_args(argv[1:])
    if args.seeds < 1:
        ap.error("--seeds takes 1 or more")
    start = time.monotonic()
    with open(args.model) as f:
        problem = Problem(f.read())
    seed, rows = best_covering(problem, args.seeds, args.jobs)
    sys.stdout.write(report_text(problem, rows))
    print("Best of %d seeds: seed %d, %.1f s" % (args.seeds, seed, time.monotonic() - start))
    if not rows and problem.model.solve({}) is None:
        print("The model has no valid configuration")
    if len(rows) > ROWS:
        print("The greedy needs %d rows, more than %d%s" % (len(rows), ROWS, ": no covering written" if args.write else ""))
        if args.write:
            return 2
    if args.write:
        with open(args.write, "w") as f:
            f.write(test1_text(problem, rows))
    return 0


# ---- The self-test ----

def check_covering(problem, rows, label, failures):
    """Every row a valid configuration, every valid pair in a row."""
    covered = set()
    for r in rows:
        if problem.model.solve(dict(zip(problem.vars, r))) is None:
            failures.append("%s: the row %r is not a valid configuration" % (label, r))
        covered |= row_pairs(r)
    missing = set(problem.pairs) - covered
    if missing:
        failures.append("%s: %d valid pairs in no row, e.g. %r" % (label, len(missing), sorted(missing)[:3]))


def check_rows_full(problem, trace, rows, label, failures):
    """The greedy's own promise for each row: it holds its fixed values, and
    every pair uncovered when it started and left out of it is refused by
    them (a pair passed over wrongly, by the filters or by stale
    bookkeeping, would be one the row could have held).  Checked by the plain search,
    without the clause search's trail."""
    clauses, problem.model.clauses = problem.model.clauses, None
    try:
        for k, ((fixed, uncovered), row) in enumerate(zip(trace, rows)):
            base = check_outputs.assignment((problem.vars[c], v) for c, v in fixed.items())
            if base is None or any(row[c] != v for c, v in fixed.items()):
                failures.append("%s: row %d, %r, does not hold its fixed values %r" % (label, k + 1, row, fixed))
                return
            for i, a, j, b in uncovered:
                x, y = problem.vars[i], problem.vars[j]
                if row[i] == a and row[j] == b or base.get(x, a) != a or base.get(y, b) != b:
                    continue
                want = dict(base)
                want[x] = a
                want[y] = b
                if problem.model.solve(want) is not None:
                    failures.append("%s: row %d left out (V%d=%d,V%d=%d), which its fixed values %r admit"
                                    % (label, k + 1, i + 1, a, j + 1, b, fixed))
                    return
    finally:
        problem.model.clauses = clauses


def self_test():
    failures = []
    rng = random.Random(7)
    # Random models of every constraint form, each by the clause search
    # where it can and by the plain search.
    tried = 0
    for k in range(400):
        text = check_outputs.random_model(rng)
        for plain in (False, True):
            problem = Problem(text, plain)
            if plain and problem.clauses is None or not problem.pairs:
                continue
            tried += 1
            trace = []
            rows = greedy(problem, k + 1, trace)
            label = "%s (%s search)" % (text, "plain" if problem.clauses is None else "clause")
            check_covering(problem, rows, label, failures)
            check_rows_full(problem, trace, rows, label, failures)
        if tried >= 60:
            break

    # Hand models, with the exact row count where the model forces it.
    hand = [
        # Each row holds one pair of two free features: every pair, a row.
        ("two free Boolean features", "[[A,B],[A,B],[]].", 4),
        ("two features of three values", "[[A,B],[],[domain([A,B],0,2)]].", 9),
        # A tree and two cross-tree clauses, with an auxiliary feature.
        ("a tree with clauses", "[[R,A,B,C,D,E,F],[G],[domain([R,A,B,C,D,E,F],-1,0),in(R,0..0),"
         "mand(R,[A]),xor(A,[B,C,D]),opt(R,[E,F]),require(E,C),mutex(F,B),or(G,[E,F])]].", None),
        # One variable in two columns: only the equal values pair up.
        ("a repeated variable", "[[A,A,B],[],[domain([A,B],-1,0)]].", 4),
        # A value no configuration holds (A = 0 needs B both ways).
        ("a dead value", "[[A,B,C],[],[domain([A,B,C],-1,0),and(A,[B]),mutex(A,B)]].", 2),
        ("wider domains with a clause", "[[A,B,C],[],[domain([A,B],0,3),domain([C],-1,0),"
         "require(A,3,C,0),mutex2(B,1,C,-1)]].", None),
        ("one variable", "[[A],[],[domain([A],-1,0)]].", 0),
    ]
    for label, text, expect in hand:
        for plain in (True, False):
            problem = Problem(text, plain)
            seed, rows = best_covering(problem, 4, 1)
            check_covering(problem, rows, label, failures)
            trace = []
            check_rows_full(problem, trace, greedy(problem, seed, trace), label, failures)
            if expect is not None and len(rows) != expect:
                failures.append("%s: %d rows, expected %d" % (label, len(rows), expect))
        # The checker itself accepts what --write and the report give.
        with tempfile.TemporaryDirectory() as d:
            files = {"model": text, "test1": test1_text(problem, rows), "stdout": report_text(problem, rows)}
            for name, body in files.items():
                with open(os.path.join(d, name), "w") as f:
                    f.write(body)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = check_outputs.main(["check_outputs.py"] + [os.path.join(d, n) for n in files])
            if status != 0:
                failures.append("%s: the checker refuses the covering: %s" % (label, out.getvalue().strip()))

    # Free Boolean features: n columns of distinct codes of m = ceil(log2 n)
    # bits and their complements give every column pair (-1,0) and (0,-1),
    # two constant rows (-1,-1) and (0,0): 2m + 2 rows cover every pair.
    # A greedy that needs more than that plain construction has lost its
    # way (rows holding fewer pairs than they could).
    for n in (3, 5, 13, 24):
        problem = Problem(gen_feature_model.free(n))
        seed, rows = best_covering(problem, 5, 1)
        check_covering(problem, rows, "%d free features" % n, failures)
        bound = 2 * math.ceil(math.log2(n)) + 2
        if len(rows) > bound:
            failures.append("%d free features: %d rows, more than %d" % (n, len(rows), bound))

    # The answer depends on the seeds alone: the same in one process and
    # in several, and again when run again (the benchmark keeps it).
    problem = Problem(gen_feature_model.generate(40, 40, 3))
    one = best_covering(problem, 4, 1)
    if best_covering(problem, 4, 2) != one or best_covering(problem, 4, 1) != one:
        failures.append("the best covering of a model of 40 features changes with the processes or the run")
    for f in failures:
        print(f)
    print("self-test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(self_test() if sys.argv[1:] == ["--self-test"] else main(sys.argv))
