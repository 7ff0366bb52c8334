#!/usr/bin/env python3
"""Writes the FD-set oracle: random FD sets at both ends of the solver's
integers (-268435456..268435455), open (inf, sup) and closed there, put
through every set predicate library(clpfd) exports, each answer computed
here by a model of the sets and compared with the library's.

    tools/gen_fdset_oracle.py > tests/prolog/oracle_fdset.pl
    tools/gen_fdset_oracle.py --count 20000 --run --prolog-main BUILD/prolog_main
        writes the instances in files of --chunk instances (BUILD/
        oracle_fdset_run_K.pl with --out BUILD/oracle_fdset_run.pl), each a
        program whose main/0 checks them, runs each and prints every answer
        that differs (MISMATCH Id Operation expected E got G), then a
        summary; fails when there is one.  make oracle-fdset does this in
        the release build (20000 instances unless N is given, SEED=n).

Deterministic: a fixed seed (--seed, or ORACLE_FDSET_SEED for --run) and
the same run writes the same file.

The model.  Each instance cuts the line into atoms: inf (every integer
below -268435456), the values of three short runs (from -268435456 up,
around a point inside the range, up to 268435455), the stretches between
the runs, and sup (every integer above 268435455).  A set is a set of
atoms, written as the library writes it (adjacent atoms merge into one
interval, inf and sup as open bounds), and a well-formed set holds inf
only with -268435456 and sup only with 268435455.  Union, intersection
and difference are those of the atom sets, so the model knows the answer
of every operation without walking intervals.  Where a difference leaves
inf without -268435456 (or sup without 268435455) that piece holds no
value and goes, as it goes from a domain; a complement that would leave
one raises the solver's overflow error (representation_error
(max_fd_integer)); an open set is within no closed one (fdset_subset/2).
An integer beyond the range is a member of no set, is removed from one
by leaving it as it is, and raises that error where a set would hold it
(fdset_add_element/3, the builders, a range's bounds).  The values the
operations take (members, bounds, list elements) are the runs' values,
inf, sup, and now and then an integer beyond an end.

Each instance checks, for its sets A, B and C (any may be empty, whole,
open at either end or both, or holding a stretch of 2^27 and more
values): union, intersection and both differences, the four-argument
union and intersection, the list forms, the complements, adding, deleting
and testing a value, the relations (subset both ways, disjoint,
intersect, eq), min, max and size, the list of a finite set and its
enumeration by fdset_member/2, fdset_to_range/2 and back, range_to_fdset/2
of a random range term (unions, intersections, complements, intervals,
braces), list_to_fdset/2, fdset_interval/3, fdset_parts/4 and
fdset_singleton/2 building and reading, empty_interval/2, empty_fdset/1,
is_fdset/1; a malformed variant of A (the overflow mark inf..inf or
sup..sup beside it, a reversed or touching interval, a bound beyond the
range) that is_fdset/1 rejects and the set predicates refuse with their
error; and the domain route: A and B as domains, and a value taken from
A by #\\=, give the sets the set predicates give.
"""

import argparse
import os
import random
import re
import subprocess
import sys

SMALL_MIN = -2 ** 28
SMALL_MAX = 2 ** 28 - 1
INF = 'inf'
SUP = 'sup'
REPR = "err(representation_error(max_fd_integer))"
BEYOND = [SMALL_MIN - 1, SMALL_MIN - 2, SMALL_MAX + 1, SMALL_MAX + 3, 2 ** 40, -2 ** 35]
SKIP = 'skip'


def num(v):
    return f"({v})" if isinstance(v, int) and v < 0 else str(v)


class Line:
    """The atoms of one instance: (lo, hi) in the order where inf is
    SMALL_MIN - 1 and sup SMALL_MAX + 1, ascending and adjacent."""

    def __init__(self, rng):
        low = rng.randint(1, 5)
        high = rng.randint(1, 5)
        width = rng.randint(0, 5)
        centre = rng.choice([0, rng.randint(-20, 20), rng.randint(-2 ** 27, 2 ** 27),
                             SMALL_MIN + low + rng.randint(2, 9), SMALL_MAX - high - width - rng.randint(1, 9)])
        runs = [list(range(SMALL_MIN, SMALL_MIN + low)), list(range(centre, centre + width)),
                list(range(SMALL_MAX - high + 1, SMALL_MAX + 1))]
        values = sorted(set(v for r in runs for v in r))
        self.atoms = [(SMALL_MIN - 1, SMALL_MIN - 1)]
        for v in values:
            last = self.atoms[-1][1]
            if v > last + 1:
                self.atoms.append((last + 1, v - 1))  # a stretch between runs
            self.atoms.append((v, v))
        self.atoms.append((SMALL_MAX + 1, SMALL_MAX + 1))
        self.values = values
        self.index = {lo: i for i, (lo, hi) in enumerate(self.atoms) if lo == hi}
        self.top = len(self.atoms) - 1
        self.every = frozenset(range(len(self.atoms)))
        self.stretches = [i for i, (lo, hi) in enumerate(self.atoms) if lo != hi]
        self.min_i = self.index[SMALL_MIN]
        self.max_i = self.index[SMALL_MAX]

    # ---- sets ----

    def proper(self, s):
        return (0 not in s or self.min_i in s) and (self.top not in s or self.max_i in s)

    def draw_set(self, rng):
        r = rng.random()
        if r < 0.06:
            return frozenset()
        if r < 0.1:
            return self.every
        p = rng.choice([0.2, 0.4, 0.6, 0.8])
        s = set(i for i in range(len(self.atoms)) if rng.random() < p)
        # open ends half of the time where the end value is there
        for end, value in ((0, self.min_i), (self.top, self.max_i)):
            if value in s and rng.random() < 0.5:
                s.add(end)
            elif value not in s:
                s.discard(end)
        return frozenset(s)

    def bound(self, v):
        if v == SMALL_MIN - 1:
            return INF
        if v == SMALL_MAX + 1:
            return SUP
        return v

    def intervals(self, s):
        out = []
        for i in sorted(s):
            lo, hi = self.atoms[i]
            if out and out[-1][1] + 1 == lo:
                out[-1][1] = hi
            else:
                out.append([lo, hi])
        return [(self.bound(lo), self.bound(hi)) for lo, hi in out]

    def text(self, s):
        return "[" + ",".join(f"[{num(a)}|{num(b)}]" for a, b in self.intervals(s)) + "]"

    def without_beyond(self, s):
        """A difference's answer: a piece beyond an end alone goes."""
        s = set(s)
        if 0 in s and self.min_i not in s:
            s.discard(0)
        if self.top in s and self.max_i not in s:
            s.discard(self.top)
        return frozenset(s)

    def complement(self, s):
        c = self.every - s
        return c if self.proper(c) else None

    def open_set(self, s):
        return 0 in s or self.top in s

    def size(self, s):
        return sum(self.atoms[i][1] - self.atoms[i][0] + 1 for i in s)

    def values_of(self, s):
        out = []
        for i in sorted(s):
            lo, hi = self.atoms[i]
            out.extend(range(lo, hi + 1))
        return out

    def span(self, a, b):
        """The atoms of a..b for bound words a, b (the interval $fd_range/4
        builds), or None when it is empty."""
        if b == INF or a == SUP or (isinstance(a, int) and isinstance(b, int) and b < a):
            return None
        lo = SMALL_MIN - 1 if a == INF else a
        hi = SMALL_MAX + 1 if b == SUP else b
        return frozenset(i for i, (x, y) in enumerate(self.atoms) if x >= lo and y <= hi)

    # ---- values ----

    def value(self, rng, beyond=0.1):
        if rng.random() < beyond:
            return rng.choice(BEYOND)
        return rng.choice(self.values)

    def bound_word(self, rng):
        r = rng.random()
        if r < 0.15:
            return INF
        if r < 0.3:
            return SUP
        return self.value(rng, 0.08)


def fd_integer(v):
    return SMALL_MIN <= v <= SMALL_MAX


class Instance:
    def __init__(self, rng):
        self.rng = rng
        self.line = Line(rng)
        ln = self.line
        self.a, self.b, self.c = ln.draw_set(rng), ln.draw_set(rng), ln.draw_set(rng)
        self.v = ln.value(rng)
        self.p, self.q = ln.bound_word(rng), ln.bound_word(rng)
        self.range_text, self.range_set = self.draw_range(rng, 3)
        self.list = [ln.value(rng, 0.03) for _ in range(rng.randint(0, 6))]
        self.broken, self.broken_error = self.draw_broken(rng)

    # ---- random range terms ----

    def draw_range(self, rng, depth):
        """(text, atoms or 'error')."""
        ln = self.line
        r = rng.random()
        if depth == 0 or r < 0.35:
            k = rng.random()
            if k < 0.2:
                v = ln.value(rng, 0.05)
                return num(v), (frozenset([ln.index[v]]) if fd_integer(v) else 'error')
            if k < 0.4:
                vs = [ln.value(rng, 0.03) for _ in range(rng.randint(1, 4))]
                text = "{" + ",".join(str(v) for v in vs) + "}"
                if not all(fd_integer(v) for v in vs):
                    return text, 'error'
                return text, frozenset(ln.index[v] for v in vs)
            a, b = ln.bound_word(rng), ln.bound_word(rng)
            text = f"({num(a)})..({num(b)})"
            if any(isinstance(x, int) and not fd_integer(x) for x in (a, b)):
                return text, 'error'
            span = ln.span(a, b)
            return text, frozenset() if span is None else span
        op = rng.choice(['\\/', '/\\', '\\'])
        if op == '\\':
            t, s = self.draw_range(rng, depth - 1)
            if s == 'error':
                return f"\\({t})", s
            c = ln.complement(s)
            return f"\\({t})", 'error' if c is None else c
        t1, s1 = self.draw_range(rng, depth - 1)
        t2, s2 = self.draw_range(rng, depth - 1)
        text = f"({t1}){op}({t2})"
        if s1 == 'error' or s2 == 'error':
            return text, 'error'
        return text, s1 | s2 if op == '\\/' else s1 & s2

    # ---- malformed sets ----

    def draw_broken(self, rng):
        """A list that is no FD set, and the error must_be_fdset raises."""
        ln = self.line
        ivs = ln.intervals(self.a)
        kind = rng.randrange(5)
        if kind == 0:
            ivs = [(INF, INF)] + ivs
        elif kind == 1:
            ivs = ivs + [(SUP, SUP)]
        elif kind == 2:
            v = rng.choice(ln.values)
            ivs = [(v + 2, v)]
        elif kind == 3:
            v = rng.choice(ln.values[:-1])
            ivs = [(v, v), (v + 1, v + 1)]
        else:
            ivs = rng.choice([[(SMALL_MAX + 1, SMALL_MAX + 3)], [(SMALL_MIN - 3, SMALL_MIN)],
                              [(0, 1), (5, SMALL_MAX + 1)]])
        text = "[" + ",".join(f"[{num(a)}|{num(b)}]" for a, b in ivs) + "]"
        beyond = any(isinstance(x, int) and not fd_integer(x) for iv in ivs for x in iv)
        return text, REPR if beyond else f"err(type_error(fdset,{text}))"

    # ---- the expected answers, in the order of OPERATIONS ----

    def answers(self):
        ln = self.line
        A, B, C = self.a, self.b, self.c
        t = ln.text
        v = self.v
        out = []
        add = out.append
        add(t(A | B))
        add(t(A & B))
        add(t(ln.without_beyond(A - B)))
        add(t(ln.without_beyond(B - A)))
        add(f"{t(A | B)}/{t(ln.without_beyond(B - A))}")
        add(f"{t(A & B)}/{t(ln.without_beyond(A - B))}")
        add(t(A | B | C))
        add(t(A & B & C))
        for s in (A, B):
            c = ln.complement(s)
            add(REPR if c is None else t(c))
        if fd_integer(v):
            add(t(A | {ln.index[v]}))
            add(t(ln.without_beyond(A - {ln.index[v]})))
            add(yes(ln.index[v] in A))
        else:
            add(REPR)
            add(t(A))
            add('no')
        add(yes(A <= B))
        add(yes(B <= A))
        add(yes(not (A & B)))
        add(yes(bool(A) and bool(B) and bool(A & B)))
        add(yes(A == B))
        ivs = ln.intervals(A)
        add(num(ivs[0][0]) if ivs else 'no')
        add(num(ivs[-1][1]) if ivs else 'no')
        if ln.open_set(A):
            add(SUP)
        else:
            n = ln.size(A)
            add(str(n) if n <= SMALL_MAX else SUP)
        finite_error = f"err(domain_error(finite_fdset,{t(A)}))"
        if ln.open_set(A):
            add(finite_error)
            add(finite_error)
        elif ln.size(A) > 64:
            add(SKIP)
            add(SKIP)
        else:
            listed = "[" + ",".join(str(x) for x in ln.values_of(A)) + "]"
            add(listed)
            add(listed)
        add(range_text(ivs))
        add(t(A))
        add(REPR if self.range_set == 'error' else t(self.range_set))
        if all(fd_integer(x) for x in self.list):
            add(t(frozenset(ln.index[x] for x in self.list)))
        else:
            add(REPR)
        p, q = self.p, self.q
        bad_bound = any(isinstance(x, int) and not fd_integer(x) for x in (p, q))
        span = None if bad_bound else ln.span(p, q)
        # fdset_interval/3 building
        add(REPR if bad_bound else 'no' if span is None else f"[[{num(p)}|{num(q)}]]")
        # fdset_interval/3 reading
        add(f"{num(ivs[0][0])}-{num(ivs[0][1])}" if len(ivs) == 1 else 'no')
        # fdset_parts/4 building, C the rest
        civs = ln.intervals(C)
        if bad_bound:
            add(REPR)
        elif not (p == INF or isinstance(p, int)) or not (q == SUP or isinstance(q, int)) or \
                (isinstance(p, int) and isinstance(q, int) and q < p) or \
                (civs and not (isinstance(q, int) and isinstance(civs[0][0], int) and q + 1 < civs[0][0])):
            add('no')
        else:
            add("[" + ",".join([f"[{num(p)}|{num(q)}]"] + [f"[{num(a)}|{num(b)}]" for a, b in civs]) + "]")
        # fdset_parts/4 reading
        if ivs:
            rest = "[" + ",".join(f"[{num(a)}|{num(b)}]" for a, b in ivs[1:]) + "]"
            add(f"p({num(ivs[0][0])},{num(ivs[0][1])},{rest})")
        else:
            add('no')
        # fdset_singleton/2 building and reading
        add(f"[[{num(v)}|{num(v)}]]" if fd_integer(v) else REPR)
        add(num(ivs[0][0]) if len(ivs) == 1 and ivs[0][0] == ivs[0][1] else 'no')
        # empty_interval/2
        add(REPR if bad_bound else yes(span is None))
        add(yes(not A))
        add('yes')
        # the malformed variant
        add('no')
        add(self.broken_error)
        add(self.broken_error)
        add(self.broken_error)
        # the domain route
        add(t(A & B) if A & B else 'no')
        if fd_integer(v):
            d = ln.without_beyond(A - {ln.index[v]})
        else:
            d = A
        add(t(d) if d else 'no')
        return out


def yes(b):
    return 'yes' if b else 'no'


def range_text(ivs):
    """fdset_to_range/2's answer: 1..0, {V}, A..B, unions from the left."""
    def one(a, b):
        return "{" + str(a) + "}" if a == b else f"({num(a)})..({num(b)})"
    if not ivs:
        return "(1)..(0)"
    text = one(*ivs[0])
    for a, b in ivs[1:]:
        text = f"({text})\\/({one(a, b)})"
    return text


# The operations and the check, in the file every written file includes:
# fset_op/4 facts in the order of Instance.answers: name, the goal over
# i(A, B, C, V, P, Q, Range, List, Broken), the answer R (yes for a goal
# that only succeeds or fails).
SHARED = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                      "tests", "prolog", "shared", "fdset_oracle.pl")
with open(SHARED) as _f:
    OPERATIONS = _f.read()


DRIVER = r"""
main :-
        findall(Id, fs(Id, _, _), Ids),
        length(Ids, N),
        fset_all(Ids, 0, Bad),
        format("fdset oracle: ~d instances, ~d with mismatches~n", [N, Bad]).

fset_all([], B, B).
fset_all([Id|Ids], B0, B) :-
        fset_check(Id, Bad),
        (   Bad == [] -> B1 = B0
        ;   B1 is B0 + 1,
            forall(fset_member(bad(Op, E, G), Bad),
                   format("MISMATCH ~d ~w expected ~q got ~q~n", [Id, Op, E, G]))
        ),
        fset_all(Ids, B1, B).

fset_member(X, [X|_]).
fset_member(X, [_|T]) :- fset_member(X, T).
"""

ABOUT = ["% FD sets at both ends of the solver's integers, open and closed there, put",
         "% through every set predicate of library(clpfd); each instance's answers,",
         "% computed by a model of the sets, must be exactly the library's."]


def operation_names():
    return re.findall(r"^fset_op\((\w+),", OPERATIONS, re.M)


def instance_fact(ident, inst):
    ln = inst.line
    answers = inst.answers()
    assert len(answers) == len(operation_names())
    inputs = ",".join([ln.text(inst.a), ln.text(inst.b), ln.text(inst.c), num(inst.v), num(inst.p), num(inst.q),
                       inst.range_text, "[" + ",".join(str(x) for x in inst.list) + "]", inst.broken])
    return f"fs({ident},\n   i({inputs}),\n   [{','.join(answers)}])."


def program(facts, tests, opts, driver):
    out = [f"% Generated by tools/gen_fdset_oracle.py {opts}: do not edit by hand."] + ABOUT
    out += ["", ":- use_module(library(clpfd)).", ""]
    # The test file includes the operations and the check by their place
    # beside it; a run's files, written elsewhere, by the whole path.
    shared = os.path.realpath(SHARED) if driver else "shared/fdset_oracle.pl"
    out += [f":- include('{shared}').", ""]
    if driver:
        out += DRIVER.strip("\n").split("\n") + [""]
    out += facts + [""]
    out += tests
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument('--count', type=int, default=400)
    ap.add_argument('--seed', type=int, default=7311)
    ap.add_argument('--run', action='store_true', help='write the drivers beside --out and run them')
    ap.add_argument('--chunk', type=int, default=2500, help='instances per driver file (with --run)')
    ap.add_argument('--prolog-main', help='the program that runs the drivers (with --run)')
    ap.add_argument('--prefix', default='', help='words before it, e.g. the emulator, | between')
    ap.add_argument('--out', help='the driver files\' name, _K added (with --run)')
    args = ap.parse_args()
    if args.run:
        if os.environ.get('ORACLE_FDSET_N'):
            args.count = int(os.environ['ORACLE_FDSET_N'])
        if os.environ.get('ORACLE_FDSET_SEED'):
            args.seed = int(os.environ['ORACLE_FDSET_SEED'])
    rng = random.Random(args.seed)
    facts = [instance_fact(i + 1, Instance(rng)) for i in range(args.count)]
    opts = f"--count {args.count}" + (f" --seed {args.seed}" if args.seed != 7311 else "")
    if not args.run:
        tests = [f"expect(oracle_fdset_{i}, Bad, fset_check({i}, Bad), [[]])." for i in range(1, args.count + 1)]
        sys.stdout.write(program(facts, tests, opts, False))
        return
    prefix = [w for w in re.split(r"[|\s]+", args.prefix) if w]
    base = args.out[:-3] if args.out.endswith('.pl') else args.out
    instances, mismatched, failed = 0, set(), False
    for k in range(0, args.count, args.chunk):
        path = f"{base}_{k // args.chunk + 1}.pl"
        with open(path, 'w') as f:
            f.write(program(facts[k:k + args.chunk], [], opts + " --run", True))
        proc = subprocess.run(prefix + [args.prolog_main, path], stdout=subprocess.PIPE, text=True)
        failed = failed or proc.returncode != 0
        for line in proc.stdout.splitlines():
            m = re.match(r"fdset oracle: (\d+) instances", line)
            if m:
                instances += int(m.group(1))
                continue
            print(line)
            m = re.match(r"MISMATCH (\d+) ", line)
            if m and m.group(1) not in mismatched:
                mismatched.add(m.group(1))
                print("   " + facts[int(m.group(1)) - 1].replace("\n", "\n   "))
    print(f"fdset oracle: {instances} instances (seed {args.seed}), {len(mismatched)} with mismatches")
    sys.exit(1 if failed or mismatched or instances != args.count else 0)


if __name__ == '__main__':
    main()
