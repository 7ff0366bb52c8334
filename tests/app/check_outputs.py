#!/usr/bin/env python3
"""check_outputs.py: checks one run of trelix against its model, without
the generator or the solver.

    check_outputs.py MODEL TEST1 STDOUT [--runs K] [--expect-pairs N]
    check_outputs.py --self-test

It reads the model term itself (a small reader of the terms models use,
the solver's operators among them, with a table of their own), gives
every constraint of the vocabulary, and the solver's domains and reified
formulas, its meaning as a plain test on a complete assignment, and finds valid configurations by a backtracking
search of its own (a clause-learning search over Boolean clauses when
every variable has at most two values and every constraint has an exact
clause form, a plain generate-and-test one otherwise; the first takes
seconds where the second took hours).  It checks, for the last run
appended to TEST1:
  - the run wrote 30 rows and an empty line, K runs in all;
  - rows 1..Max (Max, the printed number of configurations) are complete
    and each is a valid configuration (some values of the auxiliary
    features complete it);
  - every pair of values of two model variables that some valid
    configuration holds appears in one of rows 1..Max, and the printed
    number of valid pairs is the number of such pairs (and N when given).
Exit status 0 when all holds, 1 with the reasons otherwise.
--self-test checks the checker: the two searches agree on random models
mixing every constraint of the vocabulary, a covering with a pair
lost, an invalid row or a wrong count is refused, a variable in two
columns pairs only with its own value, and the solver's operators are
read with their priorities.  Callers: the CTest
app tests (tests/app/run_model.cmake), tools/bench_generator.py.
"""
import contextlib
import io
import itertools
import os
import random
import re
import sys
import tempfile

ROWS = 30


# ---- A reader of model terms ----

class Var:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


TOKEN = re.compile(r"""(?P<layout>\s+|%[^\n]*|/\*.*?\*/)|(?P<int>\d+)|(?P<var>[A-Z_][A-Za-z0-9_]*)
                       |(?P<atom>[a-z][A-Za-z0-9_]*|'[^']*')|(?P<end>\.(?=\s|%|$))
                       |(?P<sym>[-+*/\\^<>=~:.?@#&$]+)|(?P<punct>[][(),|])""", re.X | re.S)

# The operators a model may write: the solver's (its formulas, ranges and
# sets) and the arithmetic of its expressions, as (priority, type).
INFIX = {"#<=>": (760, "yfx"), "#=>": (750, "xfy"), "#<=": (750, "yfx"), "#\\/": (740, "yfx"),
         "#\\": (730, "yfx"), "#/\\": (720, "yfx"),
         "#=": (700, "xfx"), "#\\=": (700, "xfx"), "#<": (700, "xfx"), "#=<": (700, "xfx"),
         "#>": (700, "xfx"), "#>=": (700, "xfx"), "in": (700, "xfx"), "in_set": (700, "xfx"),
         "..": (550, "xfx"), "+": (500, "yfx"), "-": (500, "yfx"), "*": (400, "yfx")}
PREFIX = {"#\\": (710, "fy"), "-": (200, "fy")}


def tokens(text):
    """(kind, text, glued): glued when no layout comes before the token."""
    pos = 0
    out = []
    glued = True
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError("cannot read the model at: " + text[pos:pos + 30])
        pos = m.end()
        if m.group("layout") is not None:
            glued = False
            continue
        for kind in ("int", "var", "atom", "end", "sym", "punct"):
            if m.group(kind) is not None:
                value = m.group(kind)
                if kind == "atom" and value.startswith("'"):
                    value = value[1:-1]
                out.append((kind if kind in ("int", "var", "end") else "name", value, glued))
        glued = True
    return out


def read_term(text):
    """The model term: a compound is (name, [args]), an integer an int, a
    variable a Var (one per name), a list a Python list."""
    toks = tokens(text)
    names = {}
    at = [0]

    def peek(k=0):
        return toks[at[0] + k] if at[0] + k < len(toks) else (None, None, True)

    def take(value=None):
        t = toks[at[0]]
        if value is not None and t[1] != value:
            raise ValueError("expected %s, found %s" % (value, t[1]))
        at[0] += 1
        return t

    def starts_term(t):
        kind, v, _ = t
        return kind in ("int", "var") or (kind == "name" and v not in (")", "]", ",", "|") and v not in INFIX)

    def arguments():
        args = [term(999)]
        while peek()[1] == ",":
            take(",")
            args.append(term(999))
        take(")")
        return args

    def primary(most):
        kind, v, _ = take()
        if kind == "int":
            return int(v), 0
        if kind == "var":
            return (Var("_") if v == "_" else names.setdefault(v, Var(v))), 0
        if v == "(":
            t = term(1200)
            take(")")
            return t, 0
        if v == "[":
            items = []
            if peek()[1] == "]":
                take("]")
                return items, 0
            items.append(term(999))
            while peek()[1] == ",":
                take(",")
                items.append(term(999))
            if peek()[1] == "|":
                take("|")
                items = (items, term(999))      # [H|T]: its items and tail
            take("]")
            return items, 0
        if kind == "name":
            if peek()[1] == "(" and peek()[2]:
                take("(")
                return (v, arguments()), 0
            if v == "-" and peek()[0] == "int" and peek()[2]:
                return -int(take()[1]), 0
            if v in PREFIX and starts_term(peek()):
                p, kind_ = PREFIX[v]
                p = min(p, most)
                return (v, [term(p if kind_ == "fy" else p - 1)]), p
            return v, 0
        raise ValueError("unexpected " + v)

    def term(most):
        left, lp = primary(most)
        while True:
            kind, v, _ = peek()
            if kind != "name" or v not in INFIX:
                return left
            p, type_ = INFIX[v]
            if p > most or lp > (p if type_ == "yfx" else p - 1):
                return left
            take()
            right = term(p if type_ == "xfy" else p - 1)
            left, lp = (v, [left, right]), p

    t = term(1200)
    if peek()[0] != "end":
        raise ValueError("expected the full stop, found %s" % (peek()[1],))
    return t


# ---- Meaning of the vocabulary on complete assignments ----

def present(v):
    return v >= 0


def holds(goal, val):
    name, args = goal if isinstance(goal, tuple) else (goal, [])

    def v(x):
        return x if isinstance(x, int) else val[x]

    if name == "domain" and len(args) == 3:
        return all(args[1] <= v(x) <= args[2] for x in args[0])
    if name == "in":
        lo, hi = (value(b, val) for b in args[1][1])
        return lo <= v(args[0]) <= hi
    if name == "in_set":
        # An FD set: a list of [Min|Max] intervals.
        return any(lo <= v(args[0]) <= hi for [lo], hi in args[1])
    if name in COMPARISONS or name in CONNECTIVES:
        try:
            return truth(goal, val)
        except NotBoolean:
            return False
    if name in ("mand", "and"):
        p = present(v(args[0]))
        return all(present(v(c)) == p for c in args[1])
    if name == "opt":
        return present(v(args[0])) or not any(present(v(c)) for c in args[1])
    if name == "or":
        return present(v(args[0])) == any(present(v(c)) for c in args[1])
    if name == "xor":
        n = sum(present(v(c)) for c in args[1])
        return n == 1 if present(v(args[0])) else n == 0
    if name == "cardinal":
        lo, hi, p, cs = args
        n = sum(present(v(c)) for c in cs)
        return lo <= n <= hi if present(v(p)) else n == 0
    if name == "require" and len(args) == 2:
        return not present(v(args[0])) or present(v(args[1]))
    if name == "require":
        a, va, b, vb = args
        return v(a) != va or v(b) == vb
    if name == "mutex" and len(args) == 2:
        return not (present(v(args[0])) and present(v(args[1])))
    if name == "mutex":
        a, va, b, vb = args
        return not (v(a) == va and present(v(b))) and not (v(b) == vb and present(v(a)))
    if name == "mutex2":
        a, va, b, vb = args
        return not (v(a) == va and v(b) == vb)
    raise ValueError("the checker does not know the constraint %r" % (goal,))


# The solver's reified formulas: comparisons of expressions, joined by
# connectives; a variable or an integer stands for a truth value, 1 or 0,
# and any other value makes the formula fail.
COMPARISONS = {"#=": lambda a, b: a == b, "#\\=": lambda a, b: a != b, "#<": lambda a, b: a < b,
               "#=<": lambda a, b: a <= b, "#>": lambda a, b: a > b, "#>=": lambda a, b: a >= b}
CONNECTIVES = {"#<=>": lambda p, q: p == q, "#=>": lambda p, q: q or not p, "#<=": lambda p, q: p or not q,
               "#\\/": lambda p, q: p or q, "#\\": lambda p, q: p != q, "#/\\": lambda p, q: p and q}


class NotBoolean(Exception):
    """A truth value of a formula that is neither 0 nor 1."""


def value(e, val):
    """The value of an arithmetic expression."""
    if isinstance(e, int):
        return e
    if isinstance(e, Var):
        return val[e]
    name, args = e
    xs = [value(a, val) for a in args]
    if name == "-" and len(xs) == 1:
        return -xs[0]
    if name in ("+", "-", "*") and len(xs) == 2:
        return xs[0] + xs[1] if name == "+" else xs[0] - xs[1] if name == "-" else xs[0] * xs[1]
    raise ValueError("the checker does not know the expression %r" % (e,))


def truth(f, val):
    if isinstance(f, (int, Var)):
        b = value(f, val)
        if b not in (0, 1):
            raise NotBoolean()
        return b == 1
    name, args = f
    if name in COMPARISONS:
        return COMPARISONS[name](value(args[0], val), value(args[1], val))
    if name == "#\\" and len(args) == 1:
        return not truth(args[0], val)
    if name in CONNECTIVES:
        return CONNECTIVES[name](truth(args[0], val), truth(args[1], val))
    raise ValueError("the checker does not know the formula %r" % (f,))


def goal_vars(goal, out):
    if isinstance(goal, Var):
        out.append(goal)
    elif isinstance(goal, list):
        for g in goal:
            goal_vars(g, out)
    elif isinstance(goal, tuple):
        goal_vars(goal[1], out)
    return out


# ---- Boolean clauses and a clause-learning search ----

class Unsupported(Exception):
    """A model the clause form cannot state exactly: the plain search takes it."""


TRUE, FALSE = "T", "F"


def neg(lit):
    if lit is TRUE:
        return FALSE
    if lit is FALSE:
        return TRUE
    return lit ^ 1


class Sat:
    """Literals are 2*v (v true) and 2*v+1 (v false).  Clauses learnt from a
    conflict follow from the clauses alone, so they stay across searches
    under different assumptions."""

    def __init__(self):
        self.n = 0
        self.ok = True
        self.watches = []
        self.litval = []
        self.level = []
        self.reason = []
        self.units = []
        # Random phases make witnesses differ, so each covers new pairs.
        self.rng = random.Random(1)

    def new_var(self):
        self.n += 1
        self.watches += [[], []]
        self.litval += [0, 0]
        self.level.append(0)
        self.reason.append(None)
        return 2 * (self.n - 1)

    def add(self, lits):
        if not self.ok:
            return
        out = []
        for lit in lits:
            if lit is TRUE or (lit is not FALSE and lit ^ 1 in out):
                return
            if lit is not FALSE and lit not in out:
                out.append(lit)
        if not out:
            self.ok = False
        elif len(out) == 1:
            self.units.append(out[0])
        else:
            self.watches[out[0]].append(out)
            self.watches[out[1]].append(out)

    def at_most_one(self, lits):
        lits = [lit for lit in lits if lit is not FALSE]
        sure = sum(1 for lit in lits if lit is TRUE)
        lits = [lit for lit in lits if lit is not TRUE]
        if sure >= 2:
            self.add([])
        elif sure == 1:
            for lit in lits:
                self.add([lit ^ 1])
        elif len(lits) <= 6:
            for i in range(len(lits)):
                for j in range(i + 1, len(lits)):
                    self.add([lits[i] ^ 1, lits[j] ^ 1])
        else:
            # s_i: one of the first i+1 literals holds.
            prev = None
            for lit in lits:
                s = self.new_var()
                self.add([lit ^ 1, s])
                if prev is not None:
                    self.add([prev ^ 1, s])
                    self.add([prev ^ 1, lit ^ 1])
                prev = s

    def assign(self, lit, reason):
        v = lit >> 1
        self.litval[lit] = 1
        self.litval[lit ^ 1] = -1
        self.level[v] = len(self.limits)
        self.reason[v] = reason
        self.trail.append(lit)

    def propagate(self):
        litval, watches, trail = self.litval, self.watches, self.trail
        while self.qhead < len(trail):
            fl = trail[self.qhead] ^ 1
            self.qhead += 1
            ws = watches[fl]
            keep = []
            k = 0
            n = len(ws)
            while k < n:
                c = ws[k]
                k += 1
                if c[0] == fl:
                    c[0], c[1] = c[1], fl
                first = c[0]
                if litval[first] == 1:
                    keep.append(c)
                    continue
                for m in range(2, len(c)):
                    if litval[c[m]] != -1:
                        c[1], c[m] = c[m], fl
                        watches[c[1]].append(c)
                        break
                else:
                    keep.append(c)
                    if litval[first] == -1:
                        keep.extend(ws[k:])
                        watches[fl] = keep
                        self.qhead = len(trail)
                        return c
                    self.assign(first, c)
            watches[fl] = keep
        return None

    def cancel(self, lvl):
        if len(self.limits) <= lvl:
            return
        at = self.limits[lvl]
        for lit in self.trail[at:]:
            self.litval[lit] = self.litval[lit ^ 1] = 0
            self.reason[lit >> 1] = None
        del self.trail[at:]
        del self.limits[lvl:]
        self.qhead = at
        self.next = 0

    def analyze(self, confl):
        seen = set()
        learnt = [None]
        counter = 0
        lvl = len(self.limits)
        idx = len(self.trail) - 1
        clause, skip = confl, 0
        while True:
            for q in clause[skip:]:
                v = q >> 1
                if v not in seen and self.level[v] > 0:
                    seen.add(v)
                    if self.level[v] >= lvl:
                        counter += 1
                    else:
                        learnt.append(q)
            while self.trail[idx] >> 1 not in seen:
                idx -= 1
            p = self.trail[idx]
            idx -= 1
            counter -= 1
            if counter == 0:
                break
            clause, skip = self.reason[p >> 1], 1
        learnt[0] = p ^ 1
        back = 0
        if len(learnt) > 1:
            best = max(range(1, len(learnt)), key=lambda i: self.level[learnt[i] >> 1])
            learnt[1], learnt[best] = learnt[best], learnt[1]
            back = self.level[learnt[1] >> 1]
        return learnt, back

    def start(self):
        """Sets the unit clauses at level 0; False when the clauses fail."""
        self.trail, self.limits, self.qhead, self.next = [], [], 0, 0
        for lit in self.units:
            if self.litval[lit] == -1:
                self.ok = False
            elif self.litval[lit] == 0:
                self.assign(lit, None)
        if self.ok and self.propagate() is not None:
            self.ok = False
        return self.ok

    def solve(self, assumptions):
        """A list of the variables' truth values satisfying the clauses and
        the assumptions, or None."""
        if not self.ok:
            return None
        self.cancel(0)
        return self.search(assumptions)

    def search(self, assumptions, keep=0, rng=None):
        """solve(), from the trail as it stands: a model of the clauses and
        the assumptions, or None.  Afterwards the trail keeps the first keep
        assumption levels at most; the phases of the decisions come from rng
        (the solver's own generator by default)."""
        if not self.ok:
            return None
        rng = rng or self.rng
        while True:
            confl = self.propagate()
            if confl is not None:
                if not self.limits:
                    self.ok = False
                    return None
                learnt, back = self.analyze(confl)
                self.cancel(back)
                if len(learnt) == 1:
                    self.assign(learnt[0], None)
                else:
                    self.watches[learnt[0]].append(learnt)
                    self.watches[learnt[1]].append(learnt)
                    self.assign(learnt[0], learnt)
                continue
            lvl = len(self.limits)
            if lvl < len(assumptions):
                lit = assumptions[lvl]
                if self.litval[lit] == -1:
                    self.cancel(min(keep, lvl))
                    return None
                self.limits.append(len(self.trail))
                if self.litval[lit] == 0:
                    self.assign(lit, None)
                continue
            while self.next < self.n and self.litval[2 * self.next]:
                self.next += 1
            if self.next == self.n:
                model = [self.litval[2 * v] == 1 for v in range(self.n)]
                self.cancel(keep)
                return model
            self.limits.append(len(self.trail))
            self.assign(2 * self.next + (rng.random() < 0.5), None)


class Clauses:
    """The model as Boolean clauses: a variable of two values lo, lo+1 is
    one Boolean (true: lo+1), one of a single value a constant."""

    def __init__(self, model):
        self.model = model
        self.sat = Sat()
        self.var = {}
        for x in model.all:
            d = model.dom[x]
            if d is None or d[1] - d[0] > 1:
                raise Unsupported()
            if d[1] - d[0] == 1:
                self.var[x] = self.sat.new_var()
            elif d[1] < d[0]:
                self.sat.add([])
        for g in model.goals:
            if isinstance(g, tuple) and g[0] in ("domain", "in"):
                continue
            # The plain search never tests a goal without variables.
            if goal_vars(g, []):
                self.encode(g)
        self.sat.start()

    def eq(self, x, value):
        """The literal of x = value."""
        if isinstance(x, bool) or not isinstance(value, int) or isinstance(value, bool):
            raise Unsupported()
        if isinstance(x, int):
            return TRUE if x == value else FALSE
        if not isinstance(x, Var):
            raise Unsupported()
        lo, hi = self.model.dom[x]
        if not lo <= value <= hi:
            return FALSE
        if lo == hi:
            return TRUE
        return self.var[x] if value == hi else self.var[x] ^ 1

    def present(self, x):
        if isinstance(x, bool):
            raise Unsupported()
        if isinstance(x, int):
            return TRUE if x >= 0 else FALSE
        if not isinstance(x, Var):
            raise Unsupported()
        lo, hi = self.model.dom[x]
        if lo >= 0:
            return TRUE
        if hi < 0:
            return FALSE
        return self.var[x]

    def encode(self, goal):
        add = self.sat.add
        name, args = goal if isinstance(goal, tuple) else (goal, [])
        if name in ("mand", "and", "opt", "or", "xor"):
            if len(args) < 2 or not isinstance(args[1], list):
                raise Unsupported()
            p = self.present(args[0])
            cs = [self.present(c) for c in args[1]]
            for c in cs:
                add([neg(c), p])
                if name in ("mand", "and"):
                    add([neg(p), c])
            if name in ("or", "xor"):
                add([neg(p)] + cs)
            if name == "xor":
                self.sat.at_most_one(cs)
        elif name == "cardinal" and len(args) == 4 and isinstance(args[3], list):
            lo, hi, p, cs = args
            if not all(isinstance(b, int) and not isinstance(b, bool) for b in (lo, hi)):
                raise Unsupported()
            p = self.present(p)
            cs = [self.present(c) for c in cs]
            m = len(cs)
            for c in cs:
                add([neg(c), p])
            if lo > min(hi, m):
                add([neg(p)])
                return
            if lo == 1:
                add([neg(p)] + cs)
            elif lo > 1:
                raise Unsupported()
            if hi == 0:
                for c in cs:
                    add([neg(c)])
            elif hi == 1:
                self.sat.at_most_one(cs)
            elif hi < m:
                raise Unsupported()
        elif name in ("require", "mutex") and len(args) == 2:
            a, b = self.present(args[0]), self.present(args[1])
            add([neg(a), b] if name == "require" else [neg(a), neg(b)])
        elif name in ("require", "mutex", "mutex2") and len(args) == 4:
            a, va, b, vb = args
            if name == "require":
                add([neg(self.eq(a, va)), self.eq(b, vb)])
            elif name == "mutex":
                add([neg(self.eq(a, va)), neg(self.present(b))])
                add([neg(self.eq(b, vb)), neg(self.present(a))])
            else:
                add([neg(self.eq(a, va)), neg(self.eq(b, vb))])
        else:
            raise Unsupported()

    def solve(self, fixed):
        assumptions = []
        for x, value in fixed.items():
            lit = self.eq(x, value)
            if lit is FALSE:
                return None
            if lit is not TRUE:
                assumptions.append(lit)
        bools = self.sat.solve(assumptions)
        if bools is None:
            return None
        val = {}
        for x in self.model.all:
            lo = self.model.dom[x][0]
            val[x] = lo + bools[self.var[x] >> 1] if x in self.var else lo
        return val


class Model:
    def __init__(self, term):
        self.vars, self.aux, self.goals = term
        self.all = list(self.vars) + [a for a in self.aux if a not in self.vars]
        for g in self.goals:
            for x in goal_vars(g, []):
                if x not in self.all:
                    self.all.append(x)
        self.dom = {x: None for x in self.all}
        for a in self.aux:
            self.dom[a] = (-1, 0)
        # An integer in Vars or Aux is a feature of that fixed value.
        for x in self.all:
            if isinstance(x, int) and not isinstance(x, bool):
                self.dom[x] = (x, x)
        for g in self.goals:
            if isinstance(g, tuple) and g[0] == "domain" and len(g[1]) == 3:
                for x in g[1][0]:
                    self.narrow(x, g[1][1], g[1][2])
            if isinstance(g, tuple) and g[0] == "in":
                self.narrow(g[1][0], *(value(b, {}) for b in g[1][1][1]))
            if isinstance(g, tuple) and g[0] == "in_set" and g[1][1]:
                self.narrow(g[1][0], g[1][1][0][0][0], g[1][1][-1][1])
        # A goal is tested whenever one of its variables is set: it must
        # still have a completion of its own open variables.
        self.watch = {x: [] for x in self.all}
        for g in self.goals:
            if isinstance(g, tuple) and g[0] in ("domain", "in"):
                continue
            vs = list(dict.fromkeys(goal_vars(g, [])))
            for x in vs:
                self.watch[x].append((g, vs))
        try:
            self.clauses = Clauses(self)
        except Unsupported:
            self.clauses = None

    def narrow(self, x, lo, hi):
        old = self.dom[x] or (lo, hi)
        self.dom[x] = (max(old[0], lo), min(old[1], hi))

    def satisfiable(self, goal, vs, val):
        open_vars = [x for x in vs if x not in val]
        if len(open_vars) > 12:
            return True
        trial = dict(val)

        def go(k):
            if k == len(open_vars):
                return holds(goal, trial)
            x = open_vars[k]
            for value in range(self.dom[x][0], self.dom[x][1] + 1):
                trial[x] = value
                if go(k + 1):
                    return True
            return False

        return go(0)

    def solve(self, fixed):
        """A valid complete assignment extending fixed, or None."""
        if self.clauses is not None:
            return self.clauses.solve(fixed)
        val = {}
        for x, value in fixed.items():
            lo, hi = self.dom[x]
            if not lo <= value <= hi:
                return None
            val[x] = value
        for x in fixed:
            if not all(self.satisfiable(g, vs, val) for g, vs in self.watch[x]):
                return None
        todo = [x for x in self.all if x not in fixed]

        def go(i):
            if i == len(todo):
                return True
            x = todo[i]
            lo, hi = self.dom[x]
            for value in range(lo, hi + 1):
                val[x] = value
                if all(self.satisfiable(g, vs, val) for g, vs in self.watch[x]) and go(i + 1):
                    return True
            # An empty domain (narrowed twice) leaves x never set.
            val.pop(x, None)
            return False

        return dict(val) if go(0) else None

    def valid_pairs(self):
        if self.clauses is not None:
            return self.valid_pairs_by_masks()
        known = set()
        pairs = set()
        vs = self.vars
        # A value that no configuration holds forms no pair: refuted once,
        # not once per partner (each refutation can take many seconds on a
        # model dense with clauses).
        dead = set()
        for i, x in enumerate(vs):
            for a in range(self.dom[x][0], self.dom[x][1] + 1):
                w = self.solve({x: a})
                if w is None:
                    dead.add((i, a))
                else:
                    known.update(row_pairs([w[y] for y in vs]))
        for i in range(len(vs)):
            for j in range(i + 1, len(vs)):
                for a in range(self.dom[vs[i]][0], self.dom[vs[i]][1] + 1):
                    for b in range(self.dom[vs[j]][0], self.dom[vs[j]][1] + 1):
                        key = (i, a, j, b)
                        if (i, a) in dead or (j, b) in dead:
                            continue
                        if key not in known:
                            fixed = assignment([(vs[i], a), (vs[j], b)])
                            w = self.solve(fixed) if fixed is not None else None
                            if w is None:
                                continue
                            row = [w[x] for x in vs]
                            known.update(row_pairs(row))
                        pairs.add(key)
        return pairs

    def valid_pairs_by_masks(self):
        """valid_pairs with the pairs known from witnesses kept as bit masks:
        known[(i, a)] has bit (j, b) when a witness holds both."""
        vs = self.vars
        values = [range(self.dom[x][0], self.dom[x][1] + 1) for x in vs]
        bit = {}
        for i, vals in enumerate(values):
            for a in vals:
                bit[(i, a)] = 1 << len(bit)
        known = dict.fromkeys(bit, 0)

        def learn(w):
            ids = [(i, w[x]) for i, x in enumerate(vs)]
            mask = 0
            for key in ids:
                mask |= bit[key]
            for key in ids:
                known[key] |= mask

        dead = set()
        for i, x in enumerate(vs):
            for a in values[i]:
                w = self.solve({x: a})
                if w is None:
                    dead.add((i, a))
                else:
                    learn(w)
        pairs = set()
        for i in range(len(vs)):
            for j in range(i + 1, len(vs)):
                for a in values[i]:
                    if (i, a) in dead:
                        continue
                    for b in values[j]:
                        if (j, b) in dead:
                            continue
                        if not known[(i, a)] & bit[(j, b)]:
                            fixed = assignment([(vs[i], a), (vs[j], b)])
                            w = self.solve(fixed) if fixed is not None else None
                            if w is None:
                                continue
                            learn(w)
                        pairs.add((i, a, j, b))
        return pairs


def assignment(var_values):
    """The assignment of the (variable, value) pairs, or None when a
    variable gets two values: a variable may stand in two columns, and
    no configuration gives it two values."""
    out = {}
    for x, value in var_values:
        if out.setdefault(x, value) != value:
            return None
    return out


def row_pairs(row):
    return {(i, row[i], j, row[j]) for i in range(len(row)) for j in range(i + 1, len(row))}


# ---- The run's outputs ----

def main(argv):
    model_file, test1, stdout_file = argv[1:4]
    runs = 1
    expect_pairs = None
    rest = argv[4:]
    while rest:
        if rest[0] == "--runs":
            runs = int(rest[1])
        elif rest[0] == "--expect-pairs":
            expect_pairs = int(rest[1])
        rest = rest[2:]
    problems = []
    model = Model(read_term(open(model_file).read()))
    out = open(stdout_file).read()
    m_pairs = re.search(r"^(\d+) valid pairs has been generated$", out, re.M)
    m_max = re.search(r"^Number of configurations (\d+)$", out, re.M)
    if not m_pairs or not m_max:
        print("standard output lacks the pair count or the number of configurations:\n" + out)
        return 1
    np_, max_ = int(m_pairs.group(1)), int(m_max.group(1))

    lines = open(test1).read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != runs * (ROWS + 1):
        problems.append("test1 has %d lines, expected %d runs of %d rows and an empty line"
                        % (len(lines), runs, ROWS))
    for k in range(runs):
        if len(lines) >= (k + 1) * (ROWS + 1) and lines[(k + 1) * (ROWS + 1) - 1] != "":
            problems.append("run %d of test1 does not end with an empty line" % (k + 1))
    rows = lines[-(ROWS + 1):-1]
    n = len(model.vars)
    parsed = []
    for r, line in enumerate(rows, 1):
        if not line.endswith(","):
            problems.append("row %d does not end with a comma: %r" % (r, line))
        cells = line[:-1].split(",")
        if len(cells) != n:
            problems.append("row %d has %d cells, the model %d variables" % (r, len(cells), n))
            continue
        if r <= max_:
            try:
                values = [int(c) for c in cells]
            except ValueError:
                problems.append("row %d (a configuration) is not complete: %r" % (r, line))
                continue
            fixed = assignment(zip(model.vars, values))
            if fixed is None or model.solve(fixed) is None:
                problems.append("row %d is not a valid configuration: %r" % (r, line))
            parsed.append(values)

    valid = model.valid_pairs()
    covered = set()
    for values in parsed:
        covered |= row_pairs(values)
    missing = sorted(valid - covered)
    if missing:
        problems.append("%d valid pairs are in no configuration, e.g. %s"
                        % (len(missing), ["V%d=%d,V%d=%d" % (i + 1, a, j + 1, b) for i, a, j, b in missing[:5]]))
    if np_ != len(valid):
        problems.append("printed %d valid pairs, the model has %d" % (np_, len(valid)))
    if expect_pairs is not None and np_ != expect_pairs:
        problems.append("printed %d valid pairs, expected %d" % (np_, expect_pairs))
    for p in problems:
        print(p)
    if not problems:
        print("checked: %d valid pairs covered by %d valid configurations" % (len(valid), max_))
    return 1 if problems else 0


# ---- The self-test ----

def random_model(rng):
    """A small model text: every constraint form, constants among the
    arguments, odd domains, repeated variables, long lists."""
    names = ["X%d" % i for i in range(rng.randint(3, 8))]
    aux = ["A%d" % i for i in range(rng.randint(0, 2))]
    every = names + aux

    def arg():
        return rng.choice(every) if rng.random() < 0.95 else str(rng.choice([-1, 0, 1]))

    def group(kind, *bounds):
        """kind(Bounds.., P, Cs), P mostly not among Cs."""
        p = arg()
        pool = every if rng.random() < 0.1 else [x for x in every if x != p] or every
        if rng.random() < 0.3:
            cs = rng.sample(pool, min(len(pool), rng.randint(7, 9)))
        else:
            cs = [rng.choice(pool) if rng.random() < 0.95 else str(rng.choice([-1, 0, 1]))
                  for _ in range(rng.randint(0, 9))]
        return "%s(%s)" % (kind, ",".join([str(b) for b in bounds] + [p, "[" + ",".join(cs) + "]"]))

    def value():
        return str(rng.choice([-2, -1, -1, 0, 0, 1, 3]))

    goals = []
    for x in names + aux[:1]:
        lo, hi = rng.choice([(-1, 0)] * 15 + [(0, 1), (-2, -1), (0, 0), (-1, -1), (3, 4)])
        goals.append("domain([%s],%d,%d)" % (x, lo, hi))
    for _ in range(rng.randint(1, 5)):
        kind = rng.choice(["mand", "and", "opt", "or", "xor", "cardinal", "require", "mutex",
                           "require4", "mutex4", "mutex2"])
        if kind in ("mand", "and", "opt", "or", "xor"):
            goals.append(group(kind))
        elif kind == "cardinal":
            goals.append(group(kind, rng.choice([-1, 0, 1, 1, 2, 3]), rng.choice([-1, 0, 1, 1, 2, 3, 9])))
        elif kind in ("require", "mutex"):
            goals.append("%s(%s,%s)" % (kind, arg(), arg()))
        else:
            goals.append("%s(%s,%s,%s,%s)" % (kind[:7].rstrip("4"), arg(), value(), arg(), value()))
    return "[[%s],[%s],[%s]]." % (",".join(names), ",".join(aux), ",".join(goals))


def run_main(model_text, rows, max_, pairs):
    """main's output on a run that wrote rows (padded to 30 with open cells)."""
    with tempfile.TemporaryDirectory() as d:
        n = len(Model(read_term(model_text)).vars)
        rows = rows + [["_%d" % k] * n for k in range(ROWS - len(rows))]
        files = {"modelTest.txt": model_text,
                 "test1": "".join(",".join(map(str, r)) + ",\n" for r in rows) + "\n",
                 "stdout": "%d valid pairs has been generated\nNumber of configurations %d\n" % (pairs, max_)}
        for name, text in files.items():
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = main(["check_outputs.py"] + [os.path.join(d, f) for f in ("modelTest.txt", "test1", "stdout")])
        return status, out.getvalue()


def canonical_text(t):
    """A term written with every operator as its functor."""
    if isinstance(t, Var):
        return t.name
    if isinstance(t, list):
        return "[" + ",".join(canonical_text(x) for x in t) + "]"
    if isinstance(t, tuple):
        return t[0] + "(" + ",".join(canonical_text(x) for x in t[1]) + ")"
    return str(t)


def self_test():
    failures = []
    rng = random.Random(1)
    by_clauses = 0
    for _ in range(150):
        text = random_model(rng)
        model = Model(read_term(text))
        if model.clauses is None:
            continue
        by_clauses += 1
        fast = model.valid_pairs()
        # Every row, and some with a value out of its domain.
        rows = [dict(zip(model.vars, r)) for r in
                itertools.product(*[range(model.dom[x][0] - 1, model.dom[x][1] + 1) for x in model.vars])]
        witnesses = [model.solve(r) for r in rows]
        clauses, model.clauses = model.clauses, None
        if fast != model.valid_pairs():
            failures.append("the two searches find other valid pairs in " + text)
        for r, w in zip(rows, witnesses):
            if (w is None) != (model.solve(r) is None) or w is not None and (
                    any(w[x] != v for x, v in r.items())
                    or not all(model.satisfiable(g, vs, w) for x in model.all for g, vs in model.watch[x])):
                failures.append("the two searches differ on %r in %s" % (r, text))
        model.clauses = clauses
    if by_clauses < 100:
        failures.append("only %d of 150 random models are searched as clauses" % by_clauses)

    # A covering of a model of a tree and two cross-tree clauses, from
    # witnesses: accepted, then refused when spoilt.
    text = ("[[R,A,B,C,D,E,F],[],[domain([R,A,B,C,D,E,F],-1,0),in(R,0..0),mand(R,[A]),"
            "xor(A,[B,C,D]),opt(R,[E,F]),require(E,C),mutex(F,B)]].")
    model = Model(read_term(text))
    pairs = model.valid_pairs()
    rows, covered = [], set()
    for i, a, j, b in sorted(pairs):
        if (i, a, j, b) not in covered:
            w = model.solve({model.vars[i]: a, model.vars[j]: b})
            rows.append([w[x] for x in model.vars])
            covered |= row_pairs(rows[-1])
    # A variable in two columns pairs only with its own value there, and a
    # row giving it two values is no configuration.
    twice = "[[A,A,B],[],[domain([A,B],-1,0)]]."
    twice_rows = [[-1, -1, -1], [-1, -1, 0], [0, 0, -1], [0, 0, 0]]
    cases = [("the covering", text, rows, len(rows), len(pairs), None),
             ("a row lost", text, rows[1:] + rows[1:2], len(rows), len(pairs), "valid pairs are in no configuration"),
             ("an invalid row", text, [[0, 0, 0, 0, -1, -1, -1]] + rows, len(rows) + 1, len(pairs),
              "row 1 is not a valid configuration"),
             ("a wrong count", text, rows, len(rows), len(pairs) + 1, "printed %d valid pairs" % (len(pairs) + 1)),
             ("a variable in two columns", twice, twice_rows, 4, 10, None),
             ("a variable given two values", twice, [[-1, 0, -1]] + twice_rows, 5, 10,
              "row 1 is not a valid configuration")]
    for label, model_text, spoilt, max_, count, refusal in cases:
        status, out = run_main(model_text, spoilt, max_, count)
        if (status == 0) != (refusal is None) or refusal is not None and refusal not in out:
            failures.append("%s: status %d, %s" % (label, status, out.strip()))
    # The solver's operators read with their priorities and sides: each
    # text as the canonical term it stands for.
    for text, canonical in [
            ("#\\ A #= 0 #\\/ B #= 1.", "#\\/(#\\(#=(A,0)),#=(B,1))"),
            ("P #<=> Q #\\/ R #\\ S #/\\ T.", "#<=>(P,#\\/(Q,#\\(R,#/\\(S,T))))"),
            ("P #=> Q #=> R.", "#=>(P,#=>(Q,R))"),
            ("P #<= Q #<= R.", "#<=(#<=(P,Q),R)"),
            ("A - B - -1 * C #>= - D.", "#>=(-(-(A,B),*(-1,C)),-(D))"),
            ("X in -1..0.", "in(X,..(-1,0))"),
            ("'#='(A, B).", "#=(A,B)")]:
        got = canonical_text(read_term(text))
        if got != canonical:
            failures.append("%s read as %s, not %s" % (text, got, canonical))
    for f in failures:
        print(f)
    print("self-test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(self_test() if sys.argv[1:] == ["--self-test"] else main(sys.argv))
