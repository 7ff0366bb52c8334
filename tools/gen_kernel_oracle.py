#!/usr/bin/env python3
"""Writes the kernel oracle: small random problems over the solver's
arithmetic, reification and small global constraints, each problem's
solutions computed here by brute force and compared with those labeling
finds under several labeling options.

    tools/gen_kernel_oracle.py > tests/prolog/oracle_kernel.pl
    tools/gen_kernel_oracle.py --count 5000 --run --prolog-main BUILD/prolog_main
        writes BUILD/oracle_kernel_run.pl (--driver: a program whose main/0
        checks every instance) and runs it, printing a line per labeling
        that disagrees (MISMATCH Id Options expected N got M, time_out or
        error(E)) and the instance itself, then a summary.  make
        oracle-kernel N=5000 does this in the release build (N defaults
        to 5000).

    tools/gen_kernel_oracle.py --family repeated > tests/prolog/oracle_repeated.pl
        the repeated family (below); ORACLE_KERNEL_FAMILY=repeated picks it
        for --run (make oracle-kernel N=5000 FAMILY=repeated).

    tools/gen_kernel_oracle.py --family ends > tests/prolog/oracle_ends.pl
        the ends family (below), likewise (FAMILY=ends).

    tools/gen_kernel_oracle.py --family short > tests/prolog/oracle_short.pl
        the short family (below); make oracle-kernel N=20000 FAMILY=short
        is its large run.

    tools/gen_kernel_oracle.py --family reified > tests/prolog/oracle_reified.pl
    tools/gen_kernel_oracle.py --family factor > tests/prolog/oracle_factor.pl
        the families of constraints posted on open bounds (below); make
        oracle-open-bounds runs 20000 instances of each.

    tools/gen_kernel_oracle.py --family nonlinear_reified > tests/prolog/oracle_nonlinear_reified.pl
    tools/gen_kernel_oracle.py --family merged > tests/prolog/oracle_merged.pl
    tools/gen_kernel_oracle.py --family images > tests/prolog/oracle_images.pl
        the families of values past the range (below, "values past the
        range"); make oracle-past-range runs 20000 instances of each.

Deterministic: a fixed seed (--seed, or ORACLE_KERNEL_SEED for --run; by
default one per family) and the same run writes the same file.

An instance has 2 to 5 variables with small domains (holes, negative
values, some 0..1 variables for reification) and one to three constraints
drawn from: comparisons (#=, #\\=, #<, #=<, #>, #>=) between expressions
built of linear sums with coefficients, X*Y, X*X, abs, min, max, mod, rem
and //; reified formulas with every connective (#<=>, #=>, #<=, #\\/,
#/\\, #\\ and the negation #\\) over comparisons and 0..1 variables;
element/3, table/2, relation/3, case/3 and case/4 (a random layered
decision graph, its on/prune options drawn too), sum/3, scalar_product/4,
all_different/1 and all_distinct/1.  Variables are drawn with
replacement, so one often occurs twice in a constraint, on one side or on
both; and some instances unify two of their variables after posting, so
that a constraint sees its arguments become one variable.

The brute force's semantics: // truncates toward zero, mod takes the sign
of the divisor, rem that of the dividend; an expression dividing by zero
leaves its assignment no solution (the solver posts the quotient as a
constraint of its own).  Inside a reified formula no divisor may be 0 (the
divisor is a nonzero constant or a variable without 0), so every formula
there is total.  relation/3's pairs of one key add up; table/2's rows hold
integers and ranges Lo..Hi.

Each instance is labeled under three option sets of [leftmost, ff, ffc,
min, max] x [up, down] x [step, enum, bisect], picked by the instance's
number (cycling, so all 30 occur), and the solutions found (sorted with
duplicates kept) must equal the brute force's list exactly; each posting
is searched twice, the second search after the first has backtracked out,
and must find the same.  Every third
instance is also optimised: minimize(X) or maximize(X) of one of its
variables under one more option set must give exactly one answer, a
solution whose X is the brute force's least (greatest), or none when
there is no solution.  Each labeling runs under a time limit, so a hang
is a failure, not a stuck run.

The repeated family (150 instances by default, seed 7302): 2 to 4
variables over small domains around 0..3, each instance one global
constraint with a variable repeated across its arguments: element/3 (the
index as the value, or inside the list), relation/3 (mostly one variable
as both X and Y, its map ordered, with disjoint YSets or overlapping
ones), table/2, all_different/2 and all_distinct/2 under each
consistency, global_cardinality/2,3 (a count among the counted),
nvalue/2 and minimum/2, maximum/2 (the result in the list), sorting/3,
assignment/2, circuit/1,2, lex_chain/1,2 (op(#<), increasing),
cumulative/2 (start, duration, end, height and limit sharing),
disjoint1/1, disjoint2/1, bool/4, ac_linear/3 and scalar_product/4; now
and then a second such constraint or a comparison, and in some instances
two variables unified after posting.  Their instances are checked the
same way.

The ends family (100 instances by default, seed 7303): 2 to 4 variables
whose domains sit at the top or the bottom of the solver's integers
(-268435456..268435455), or at both, with some 0/1 and small ones;
comparisons and reified formulas over sums with coefficients 1 and -1,
abs, min, max, products by a small factor, //, mod and rem, with
constants at the ends; sum/3, scalar_product/4, element/3 and
all_different/1.  Only instances where no part of an expression leaves
the range are drawn (see draw_ends_instance), so an overflow is never
the answer.

The short family (400 instances by default, seed 7306): 3 to 5
variables near 0 or at an end of the range, two or three constraints
drawn from sums of three terms with coefficients 1 and -1 under every
comparison (the linear propagator's instance for that shape), offset
equalities X #= Y + K between domains with holes, and all_different;
variables repeated within a constraint, and two unified after posting
in some instances; drawn again where a term would be asked for a value
past the range (ends_clean).

The reified family (800 instances by default, seed 7304, each written
twice): 1 to 4 variables over small value sets at the ends of the range
(and some small and 0/1 ones), one formula of linear comparisons (sums
with coefficients -2..2 and constants at the ends) under #<=>, #=>, #<=,
#\\/, #\\, #/\\ or the negation #\\.  Each instance is posted once with
its domains first and once with its formula first, every variable then
unbounded, and its domains after; both must give the brute force's
solutions.  Every comparison's right-hand side, its constants moved to
one side, stays within the range (against a constant beyond it a sum
open towards it raises by the rule).

The factor family (1600 instances by default, seed 7305): an equation of
2 to 4 variables whose coefficients but one or two share a factor (2 to
15), posted with some variables unbounded, some half-open (0..sup) and
some closed, before those domains or after them, now and then with a
variable bound after it; then every variable gets a window (-6..6, or 13
values at an end of the range) within which the brute force counts.  A
posting that does not end is a time-out.

In these two families an overflow error counts as right where the brute
force finds no solution: posted before the domains, a propagator may
need a bound past the range on its way to the failure, which raises by
the rule.  Where there is a solution, an error is a mismatch.

The families of values past the range (400 instances each by default,
seeds 7306 to 7308; nonlinear_reified and merged written twice, images
in both orders), described at their code: an assignment under which a
part of an expression, or the variable an equation defines, would pass
the range has no solution; an overflow counts as right where there is
none, as above.  In the images family (X0 #= E) the overflow counts as
right too in an instance where some assignment of the operands' domains
makes a part of E pass the range: an operand or the result of *, //,
mod, rem, abs, min or max, a product being one only between two
expressions that both hold variables (X0's window does not limit the
parts).  Such an instance is marked ki_may_overflow(Id) in the file.  In
X0 #= X1 + 268435455 nothing is a part: only the solutions are right.
"""

import argparse
import itertools
import os
import random
import re
import subprocess
import sys

ALL_LABELINGS = [(v, o, b) for v in ('leftmost', 'ff', 'ffc', 'min', 'max')
                 for o in ('up', 'down') for b in ('step', 'enum', 'bisect')]


def num(v):
    return f"({v})" if v < 0 else str(v)


# ------------------------------------------------------------ expressions
# An expression is a tuple: ('v', i), ('c', k), ('lin', [(k, e), ...], c),
# ('*', a, b), ('sq', i), ('abs', a), ('min', a, b), ('max', a, b),
# ('//', a, b), ('mod', a, b), ('rem', a, b).

def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def ev(e, s):
    """The value of e under assignment s; None where it divides by 0."""
    t = e[0]
    if t == 'v':
        return s[e[1]]
    if t == 'c':
        return e[1]
    if t == 'lin':
        tot = e[2]
        for k, x in e[1]:
            v = ev(x, s)
            if v is None:
                return None
            tot += k * v
        return tot
    if t == 'sq':
        return s[e[1]] * s[e[1]]
    if t == 'abs':
        v = ev(e[1], s)
        return None if v is None else abs(v)
    a = ev(e[1], s)
    b = ev(e[2], s)
    if a is None or b is None:
        return None
    if t == '*':
        return a * b
    if t == 'min':
        return min(a, b)
    if t == 'max':
        return max(a, b)
    if b == 0:
        return None
    if t == '//':
        return trunc_div(a, b)
    if t == 'mod':
        return a % b
    return a - b * trunc_div(a, b)  # rem


def ex_text(e):
    t = e[0]
    if t == 'v':
        return f"X{e[1]}"
    if t == 'c':
        return num(e[1])
    if t == 'lin':
        parts = [f"{num(k)}*{ex_text(x)}" if k != 1 else ex_text(x) for k, x in e[1]]
        if e[2] != 0:
            parts.append(num(e[2]))
        return "(" + "+".join(parts) + ")"
    if t == 'sq':
        return f"(X{e[1]}*X{e[1]})"
    if t == 'abs':
        return f"abs({ex_text(e[1])})"
    if t in ('min', 'max'):
        return f"{t}({ex_text(e[1])},{ex_text(e[2])})"
    return f"({ex_text(e[1])} {t} {ex_text(e[2])})"


def ex_vars(e, out):
    t = e[0]
    if t in ('v', 'sq'):
        out.append(e[1])
        if t == 'sq':
            out.append(e[1])
    elif t == 'lin':
        for _, x in e[1]:
            ex_vars(x, out)
    elif t != 'c':
        for a in e[1:]:
            ex_vars(a, out)
    return out


class Gen:
    def __init__(self, rng, doms):
        self.rng = rng
        self.doms = doms
        self.n = len(doms)

    def var(self):
        return ('v', self.rng.randrange(self.n))

    def divisor(self, total):
        """A divisor: anything outside a formula, else never 0."""
        r = self.rng
        if not total:
            return self.expr(1, total) if r.random() < 0.3 else self.var()
        nz = [i for i in range(self.n) if 0 not in self.doms[i]]
        if nz and r.random() < 0.6:
            return ('v', r.choice(nz))
        return ('c', r.choice([-3, -2, -1, 1, 2, 3]))

    def expr(self, depth, total=False):
        r = self.rng
        x = r.random()
        if depth <= 0 or x < 0.3:
            return self.var() if r.random() < 0.85 else ('c', r.randint(-3, 3))
        if x < 0.5:
            k = r.randint(1, 3)
            terms = [(r.choice([-3, -2, -1, 1, 1, 2, 3]), self.expr(depth - 1, total)) for _ in range(k)]
            return ('lin', terms, r.choice([0, 0, r.randint(-3, 3)]))
        op = r.choice(['*', 'sq', 'abs', 'min', 'max', '//', 'mod', 'rem'])
        if op == 'sq':
            return ('sq', r.randrange(self.n))
        if op == 'abs':
            return ('abs', self.expr(depth - 1, total))
        if op in ('//', 'mod', 'rem'):
            return (op, self.expr(depth - 1, total), self.divisor(total))
        return (op, self.expr(depth - 1, total), self.expr(depth - 1, total))

    def comparison(self, total=False):
        r = self.rng
        op = r.choice(['#=', '#\\=', '#<', '#=<', '#>', '#>='])
        a = self.expr(2, total)
        b = self.expr(1, total) if r.random() < 0.7 else ('c', r.randint(-4, 4))
        return Cmp(op, a, b)

    def formula(self, depth):
        r = self.rng
        bools = [i for i in range(self.n) if set(self.doms[i]) <= {0, 1}]
        x = r.random()
        if depth <= 0 or x < 0.3:
            if bools and r.random() < 0.35:
                return ('b', r.choice(bools))
            return ('cmp', self.comparison(total=True))
        if x < 0.4:
            return ('not', self.formula(depth - 1))
        op = r.choice(['#<=>', '#=>', '#<=', '#\\/', '#/\\', '#\\'])
        return (op, self.formula(depth - 1), self.formula(depth - 1))


OPS = {'#=': lambda a, b: a == b, '#\\=': lambda a, b: a != b, '#<': lambda a, b: a < b,
       '#=<': lambda a, b: a <= b, '#>': lambda a, b: a > b, '#>=': lambda a, b: a >= b}


class Cmp:
    kind = 'cmp'

    def __init__(self, op, a, b):
        self.op, self.a, self.b = op, a, b

    def holds(self, s):
        x, y = ev(self.a, s), ev(self.b, s)
        if x is None or y is None:
            return False
        return OPS[self.op](x, y)

    def text(self):
        return f"{ex_text(self.a)} {self.op} {ex_text(self.b)}"

    def vars(self):
        return ex_vars(self.a, []) + ex_vars(self.b, [])


def f_eval(f, s):
    t = f[0]
    if t == 'b':
        return s[f[1]] == 1
    if t == 'cmp':
        return f[1].holds(s)
    if t == 'not':
        return not f_eval(f[1], s)
    p, q = f_eval(f[1], s), f_eval(f[2], s)
    return {'#<=>': p == q, '#=>': (not p) or q, '#<=': p or not q, '#\\/': p or q,
            '#/\\': p and q, '#\\': p != q}[t]


def f_text(f):
    t = f[0]
    if t == 'b':
        return f"X{f[1]}"
    if t == 'cmp':
        return f"({f[1].text()})"
    if t == 'not':
        return f"(#\\ {f_text(f[1])})"
    return f"({f_text(f[1])} {t} {f_text(f[2])})"


def f_vars(f, out):
    if f[0] == 'b':
        out.append(f[1])
    elif f[0] == 'cmp':
        out.extend(f[1].vars())
    else:
        for g in f[1:]:
            f_vars(g, out)
    return out


class Reif:
    kind = 'reif'

    def __init__(self, f):
        self.f = f

    def holds(self, s):
        return f_eval(self.f, s)

    def text(self):
        return f_text(self.f)

    def vars(self):
        return f_vars(self.f, [])


class Glob:
    """A global constraint: its text, its check and its variables."""

    def __init__(self, kind, text, check, vs):
        self.kind, self._text, self.check, self._vars = kind, text, check, vs

    def holds(self, s):
        return self.check(s)

    def text(self):
        return self._text

    def vars(self):
        return list(self._vars)


def term_text(t):
    return f"X{t[1]}" if t[0] == 'v' else num(t[1])


def term_val(t, s):
    return s[t[1]] if t[0] == 'v' else t[1]


def draw_global(g):
    r = g.rng
    n = g.n
    kind = r.choice(['element', 'table', 'relation', 'case', 'sum', 'scalar', 'alldiff', 'alldistinct'])
    term = lambda: g.var() if r.random() < 0.8 else ('c', r.randint(-2, 3))
    if kind == 'case':
        return draw_case(g, term)
    if kind == 'element':
        lst = [term() for _ in range(r.randint(1, 4))]
        i, y = g.var(), term()
        text = f"element(X{i[1]},[{','.join(term_text(t) for t in lst)}],{term_text(y)})"

        def check(s):
            k = s[i[1]]
            return 1 <= k <= len(lst) and term_val(lst[k - 1], s) == term_val(y, s)
        vs = [i[1]] + [t[1] for t in lst + [y] if t[0] == 'v']
        return Glob('element', text, check, vs)
    if kind == 'table':
        arity = r.randint(1, 3)
        tuples = [[r.randrange(n) for _ in range(arity)] for _ in range(r.randint(1, 2))]
        rows = []
        for _ in range(r.randint(0, 6)):
            row = []
            for _ in range(arity):
                if r.random() < 0.2:
                    lo = r.randint(-3, 3)
                    row.append((lo, lo + r.randint(-1, 2)))
                else:
                    v = r.randint(-3, 4)
                    row.append((v, v))
            rows.append(row)
        cell = lambda c: num(c[0]) if c[0] == c[1] else f"{num(c[0])}..{num(c[1])}"
        text = (f"table([{','.join('[' + ','.join(f'X{i}' for i in t) + ']' for t in tuples)}],"
                f"[{','.join('[' + ','.join(cell(c) for c in row) + ']' for row in rows)}])")

        def check(s):
            return all(any(all(lo <= s[i] <= hi for i, (lo, hi) in zip(t, row)) for row in rows) for t in tuples)
        return Glob('table', text, check, [i for t in tuples for i in t])
    if kind == 'relation':
        x, y = g.var()[1], g.var()[1]
        pairs = []
        for _ in range(r.randint(1, 4)):
            k = r.randint(-2, 3)
            lo = r.randint(-3, 3)
            pairs.append((k, lo, lo + r.randint(-1, 3)))
        allowed = {}
        for k, lo, hi in pairs:
            allowed.setdefault(k, set()).update(range(lo, hi + 1))
        text = f"relation(X{x},[{','.join(f'{num(k)}-({num(lo)}..{num(hi)})' for k, lo, hi in pairs)}],X{y})"
        return Glob('relation', text, lambda s: s[y] in allowed.get(s[x], ()), [x, y])
    if kind in ('sum', 'scalar'):
        xs = [r.randrange(n) for _ in range(r.randint(1, 4))]
        cs = [r.choice([-3, -2, -1, 1, 2, 3]) for _ in xs] if kind == 'scalar' else [1] * len(xs)
        op = r.choice(list(OPS))
        rhs = term()
        rel = op
        if kind == 'sum':
            text = f"sum([{','.join(f'X{i}' for i in xs)}],{op},{term_text(rhs)})"
        else:
            text = f"scalar_product([{','.join(num(c) for c in cs)}],[{','.join(f'X{i}' for i in xs)}],{op},{term_text(rhs)})"

        def check(s):
            return OPS[rel](sum(c * s[i] for c, i in zip(cs, xs)), term_val(rhs, s))
        vs = xs + ([rhs[1]] if rhs[0] == 'v' else [])
        return Glob(kind, text, check, vs)
    xs = [r.randrange(n) for _ in range(r.randint(2, 4))]
    name = 'all_different' if kind == 'alldiff' else 'all_distinct'
    text = f"{name}([{','.join(f'X{i}' for i in xs)}])"
    return Glob(kind, text, lambda s: len({s[i] for i in xs}) == len(xs), xs)


def draw_intervals(r):
    """1 to 3 disjoint ascending intervals (lo, hi) over -4..5, the first
    sometimes from inf and the last sometimes to sup."""
    m = r.randint(1, 3)
    pts = sorted(r.sample(range(-4, 6), 2 * m))
    ivs = []
    for j in range(m):
        lo, hi = pts[2 * j], pts[2 * j + 1]
        if r.random() < 0.3:
            hi = lo
        ivs.append([lo, hi])
    if r.random() < 0.1:
        ivs[0][0] = 'inf'
    if r.random() < 0.1:
        ivs[-1][1] = 'sup'
    return ivs


def in_interval(v, iv):
    lo, hi = iv
    return (lo == 'inf' or lo <= v) and (hi == 'sup' or v <= hi)


def interval_text(iv):
    lo, hi = iv
    b = lambda x: x if isinstance(x, str) else num(x)
    return b(lo) if lo == hi else f"({b(lo)}..{b(hi)})"


def draw_case(g, term):
    """case/3 (or case/4 with on/prune options): a template of 1 to 3
    variables, 1 or 2 tuples of the instance's variables (or integers),
    a layered decision graph testing the template's variables in a drawn
    order, one or two nodes per level below the root."""
    r = g.rng
    arity = r.randint(1, 3)
    order = r.sample(range(arity), arity)
    levels = [[0]] + [list(range(1 + 2 * k, 1 + 2 * k + r.randint(1, 2))) for k in range(arity - 1)]
    nodes = {}
    for k, ids in enumerate(levels):
        for nid in ids:
            succ = []
            for iv in draw_intervals(r):
                succ.append((iv, None if k == arity - 1 else r.choice(levels[k + 1])))
            nodes[nid] = (order[k], succ)
    tuples = [[term() for _ in range(arity)] for _ in range(r.randint(1, 2))]
    tv = [f"T{j}" for j in range(arity)]

    def accepts(vals):
        nid = 0
        while True:
            pos, succ = nodes[nid]
            nxt = [c for iv, c in succ if in_interval(vals[pos], iv)]
            if not nxt:
                return False
            if nxt[0] is None:
                return True
            nid = nxt[0]

    def succ_text(iv, c):
        return interval_text(iv) if c is None else f"{interval_text(iv)}-{c}"
    dag = ",".join(f"node({nid},{tv[pos]},[{','.join(succ_text(iv, c) for iv, c in succ)}])"
                   for nid, (pos, succ) in sorted(nodes.items()))
    tup = ",".join("f(" + ",".join(term_text(t) for t in tt) + ")" for tt in tuples)
    text = f"case(f({','.join(tv)}),[{tup}],[{dag}]"
    if r.random() < 0.3:
        opts = []
        for _ in range(r.randint(1, 2)):
            kind = r.choice(['on', 'prune'])
            ev_ = r.choice(['dom', 'min', 'max', 'minmax', 'val'])
            opts.append(f"{kind}({ev_}({r.choice(tv)}))")
        text += f",[{','.join(opts)}]"
    text += ")"
    vs = [t[1] for tt in tuples for t in tt if t[0] == 'v']
    return Glob('case', text, lambda s: all(accepts([term_val(t, s) for t in tt]) for tt in tuples), vs)


def draw_domain(rng):
    r = rng.random()
    if r < 0.15:
        return [0, 1]
    lo = rng.randint(-4, 2)
    span = list(range(lo, lo + rng.randint(2, 6)))
    k = rng.randint(min(2, len(span)), len(span))
    return sorted(rng.sample(span, k))


def draw_instance(rng):
    n = rng.randint(2, 5)
    while True:
        doms = [draw_domain(rng) for _ in range(n)]
        size = 1
        for d in doms:
            size *= len(d)
        if size <= 2000:
            break
    g = Gen(rng, doms)
    cons = []
    for _ in range(rng.randint(1, 3)):
        x = rng.random()
        if x < 0.35:
            cons.append(g.comparison())
        elif x < 0.65:
            f = g.formula(2)
            if f[0] == 'b' or (f[0] == 'cmp' and rng.random() < 0.7):
                f = (rng.choice(['#<=>', '#=>', '#<=', '#\\/', '#/\\', '#\\']), f, g.formula(1))
            cons.append(Reif(f))
        else:
            cons.append(draw_global(g))
    if rng.random() < 0.15:
        i, j = rng.sample(range(n), 2)
        cons.append(Glob('unify', f"X{i} = X{j}", lambda s: s[i] == s[j], [i, j]))
    sols = [s for s in itertools.product(*doms) if all(c.holds(s) for c in cons)]
    return doms, cons, sols


# ------------------------------------------------ the repeated family
# One variable in several places of one constraint: across its argument
# lists, as index and value, as count and counted, as start and duration.
# A propagator that reads its arguments as distinct variables prunes one
# of them against the other's old domain, or reads one as fixed after
# pruning the other; brute force over the variables finds what is meant.

def force_repeat(r, slots):
    """slots: lists of variable indices (or None for a constant), one
    list per argument; two places, in different arguments where there are
    two, get one variable."""
    places = [(a, k) for a, arg in enumerate(slots) for k, v in enumerate(arg) if v is not None]
    if len(places) < 2:
        return
    a1, k1 = r.choice(places)
    other = [p for p in places if p[0] != a1] or [p for p in places if p != (a1, k1)]
    a2, k2 = r.choice(other)
    slots[a2][k2] = slots[a1][k1]


def slot_text(v, const):
    return f"X{v}" if v is not None else num(const)


def draw_repeated_global(g):
    r = g.rng
    n = g.n
    var = lambda: r.randrange(n)
    kind = r.choice(['element', 'relation', 'table', 'alldiff', 'gcc', 'nvalue', 'minmax', 'sorting',
                     'assignment', 'circuit', 'lex', 'cumulative', 'cumulatives', 'disjoint1', 'disjoint2',
                     'bool', 'ac_linear', 'scalar'])
    if kind == 'element':
        m = r.randint(1, 4)
        lst = [var() if r.random() < 0.7 else None for _ in range(m)]
        consts = [r.randint(-1, 4) for _ in range(m)]
        slots = [[var()], lst, [var()]]
        if r.random() < 0.4:
            slots[2][0] = slots[0][0]
        else:
            force_repeat(r, slots)
        i, y = slots[0][0], slots[2][0]
        lst = slots[1]
        text = f"element(X{i},[{','.join(slot_text(v, c) for v, c in zip(lst, consts))}],X{y})"

        def check(s):
            k = s[i]
            if not 1 <= k <= m:
                return False
            e = s[lst[k - 1]] if lst[k - 1] is not None else consts[k - 1]
            return e == s[y]
        return Glob(kind, text, check, [i, y] + [v for v in lst if v is not None])
    if kind == 'relation':
        x = var()
        y = x if r.random() < 0.7 else var()
        keys = r.sample(range(-2, 5), r.randint(1, 4))
        pairs = []
        shape = r.random()
        base = r.randint(-3, 0)
        for j, k in enumerate(sorted(keys)):
            if shape < 0.4:
                # disjoint, ascending one-interval sets: the ordered map
                lo = base + 2 * j
                vals = set(range(lo, lo + r.randint(1, 2)))
            elif shape < 0.7:
                # disjoint sets with holes
                vals = {base + 3 * j, base + 3 * j + 2} if r.random() < 0.5 else {base + 3 * j + 1}
            else:
                vals = set(r.sample(range(-3, 5), r.randint(1, 3)))
            pairs.append((k, sorted(vals)))
        allowed = {k: set(v) for k, v in pairs}
        text = f"relation(X{x},[{','.join(f'{num(k)}-{dom_text(v)}' for k, v in pairs)}],X{y})"
        return Glob(kind, text, lambda s: s[y] in allowed.get(s[x], ()), [x, y])
    if kind == 'table':
        arity = r.randint(2, 3)
        tuples = [[var() for _ in range(arity)] for _ in range(r.randint(1, 2))]
        force_repeat(r, [[v] for v in tuples[0]] if len(tuples) == 1 else tuples)
        rows = [[r.randint(-3, 4) for _ in range(arity)] for _ in range(r.randint(1, 7))]
        for row in rows:
            if r.random() < 0.4:
                row[r.randrange(1, arity)] = row[0]
        text = (f"table([{','.join('[' + ','.join(f'X{i}' for i in t) + ']' for t in tuples)}],"
                f"[{','.join('[' + ','.join(num(c) for c in row) + ']' for row in rows)}])")
        return Glob(kind, text, lambda s: all([s[i] for i in t] in rows for t in tuples),
                    [i for t in tuples for i in t])
    if kind == 'alldiff':
        xs = [var() for _ in range(r.randint(2, 4))]
        name = r.choice(['all_different', 'all_distinct'])
        opts = [f"consistency({c})" for c in r.sample(['local', 'global', 'bound'], r.randint(0, 1))]
        opts += [f"on({e})" for e in r.sample(['dom', 'min', 'max', 'minmax', 'val'], r.randint(0, 1))]
        text = f"{name}([{','.join(f'X{i}' for i in xs)}]" + (f",[{','.join(opts)}])" if opts else ")")
        return Glob(kind, text, lambda s: len({s[i] for i in xs}) == len(xs), xs)
    if kind == 'gcc':
        xs = [var() for _ in range(r.randint(1, 4))]
        keys = sorted(r.sample(range(-1, 4), r.randint(1, 3)))
        counts = [var() if r.random() < 0.7 else None for _ in keys]
        cconst = [r.randint(0, 2) for _ in keys]
        slots = [xs, counts]
        force_repeat(r, slots)
        xs, counts = slots
        opts = [f"consistency({c})" for c in r.sample(['local', 'global', 'bound'], r.randint(0, 1))]
        opts += [f"on({e})" for e in r.sample(['dom', 'min', 'max', 'minmax', 'val', 'none'], r.randint(0, 1))]
        pairs = ','.join(f"{num(k)}-{slot_text(c, cc)}" for k, c, cc in zip(keys, counts, cconst))
        text = f"global_cardinality([{','.join(f'X{i}' for i in xs)}],[{pairs}]" + \
            (f",[{','.join(opts)}])" if opts else ")")

        def check(s):
            vals = [s[i] for i in xs]
            if any(v not in keys for v in vals):
                return False
            return all(vals.count(k) == (s[c] if c is not None else cc) for k, c, cc in zip(keys, counts, cconst))
        return Glob(kind, text, check, xs + [c for c in counts if c is not None])
    if kind == 'nvalue':
        xs = [var() for _ in range(r.randint(1, 4))]
        nv = r.choice(xs) if r.random() < 0.7 else var()
        text = f"nvalue(X{nv},[{','.join(f'X{i}' for i in xs)}])"
        return Glob(kind, text, lambda s: s[nv] == len({s[i] for i in xs}), xs + [nv])
    if kind == 'minmax':
        xs = [var() for _ in range(r.randint(1, 4))]
        m = r.choice(xs) if r.random() < 0.7 else var()
        name = r.choice(['minimum', 'maximum'])
        f = min if name == 'minimum' else max
        text = f"{name}(X{m},[{','.join(f'X{i}' for i in xs)}])"
        return Glob(kind, text, lambda s: s[m] == f(s[i] for i in xs), xs + [m])
    if kind == 'sorting':
        k = r.randint(1, 3)
        slots = [[var() for _ in range(k)] for _ in range(3)]
        force_repeat(r, slots)
        xs, ps, ys = slots

        def check(s):
            p = [s[i] for i in ps]
            if sorted(p) != list(range(1, k + 1)):
                return False
            y = [s[i] for i in ys]
            return all(y[j] <= y[j + 1] for j in range(k - 1)) and all(s[xs[j]] == y[p[j] - 1] for j in range(k))
        lt = lambda l: '[' + ','.join(f'X{i}' for i in l) + ']'
        return Glob(kind, f"sorting({lt(xs)},{lt(ps)},{lt(ys)})", check, xs + ps + ys)
    if kind in ('assignment', 'circuit'):
        k = r.randint(2, 3)
        two = kind == 'assignment' or r.random() < 0.5
        slots = [[var() for _ in range(k)] for _ in range(2 if two else 1)]
        force_repeat(r, slots)
        lt = lambda l: '[' + ','.join(f'X{i}' for i in l) + ']'
        xs = slots[0]
        ys = slots[1] if two else None

        def single_circuit(v):
            seen, at = set(), 0
            for _ in range(k):
                seen.add(at)
                at = v[at] - 1
            return at == 0 and len(seen) == k

        def check(s):
            xv = [s[i] for i in xs]
            if sorted(xv) != list(range(1, k + 1)):
                return False
            if ys is not None:
                yv = [s[i] for i in ys]
                if any(yv[xv[j] - 1] != j + 1 for j in range(k)) or sorted(yv) != list(range(1, k + 1)):
                    return False
            return kind == 'assignment' or single_circuit(xv)
        text = f"{kind}({lt(xs)}" + (f",{lt(ys)})" if two else ")")
        return Glob(kind, text, check, xs + (ys or []))
    if kind == 'lex':
        k = r.randint(1, 3)
        vecs = [[var() for _ in range(k)] for _ in range(r.randint(2, 3))]
        force_repeat(r, vecs)
        strict = r.random() < 0.4
        incr = r.random() < 0.2
        among = None
        if r.random() < 0.25:
            least = r.randint(0, k)
            among = (least, r.randint(least, k), sorted(r.sample(range(-1, 4), r.randint(1, 3))))
        opts = (['op(#<)'] if strict else []) + (['increasing'] if incr else []) + \
            ([f"among({among[0]},{among[1]},[{','.join(num(v) for v in among[2])}])"] if among else [])

        def check(s):
            vv = [[s[i] for i in v] for v in vecs]
            if incr and any(v[j] >= v[j + 1] for v in vv for j in range(k - 1)):
                return False
            if among and not all(among[0] <= sum(x in among[2] for x in v) <= among[1] for v in vv):
                return False
            return all((a < b) if strict else (a <= b) for a, b in zip(vv, vv[1:]))
        text = f"lex_chain([{','.join('[' + ','.join(f'X{i}' for i in v) + ']' for v in vecs)}]" + \
            (f",[{','.join(opts)}])" if opts else ")")
        return Glob(kind, text, check, [i for v in vecs for i in v])
    if kind == 'cumulative':
        m = r.randint(1, 3)
        tasks = []
        for _ in range(m):
            tasks.append([var(), var() if r.random() < 0.6 else None, var(), var() if r.random() < 0.4 else None])
        consts = [[r.randint(-1, 3), r.randint(0, 2), r.randint(-1, 4), r.randint(0, 2)] for _ in range(m)]
        lim = var() if r.random() < 0.4 else None
        limc = r.randint(1, 3)
        slots = [[t[0], t[1], t[3]] for t in tasks] + [[lim]]
        force_repeat(r, slots)
        for t, sl in zip(tasks, slots):
            t[0], t[1], t[3] = sl
        lim = slots[-1][0]
        glob = r.random() < 0.3
        box = (var(), var()) if r.random() < 0.25 else None
        # the end: a variable of its own, or S + D when nothing else

        def check(s):
            spans = []
            for t, c in zip(tasks, consts):
                st = s[t[0]]
                d = s[t[1]] if t[1] is not None else c[1]
                h = s[t[3]] if t[3] is not None else c[3]
                e = s[t[2]]
                if d < 0 or h < 0 or st + d != e:
                    return False
                spans.append((st, e, h))
            L = s[lim] if lim is not None else limc
            if L < 0:
                return False
            if box and (s[box[0]] != min(st for st, _, _ in spans) or s[box[1]] != max(e for _, e, _ in spans)):
                return False
            pts = {st for st, _, _ in spans}
            return all(sum(h for st, e, h in spans if st <= p < e) <= L for p in pts)
        tt = []
        for j, (t, c) in enumerate(zip(tasks, consts)):
            d = slot_text(t[1], c[1])
            tt.append(f"task(X{t[0]},{d},X{t[2]},{slot_text(t[3], c[3])},{j + 1})")
        opts = [f"limit({slot_text(lim, limc)})"] + (['global(true)'] if glob else []) + \
            ([f"bounding_box(X{box[0]},X{box[1]})"] if box else [])
        text = f"cumulative([{','.join(tt)}],[{','.join(opts)}])"
        vs = [v for t in tasks for v in t if v is not None] + ([lim] if lim is not None else []) + list(box or [])
        return Glob(kind, text, check, vs)
    if kind == 'cumulatives':
        m = r.randint(1, 3)
        tasks = [[var(), var() if r.random() < 0.5 else None, var(), var() if r.random() < 0.4 else None,
                  var() if r.random() < 0.5 else None] for _ in range(m)]
        consts = [[0, r.randint(0, 2), 0, r.randint(-1, 2), r.randint(1, 2)] for _ in range(m)]
        slots = [[t[0], t[1], t[3], t[4]] for t in tasks]
        force_repeat(r, slots)
        for t, sl in zip(tasks, slots):
            t[0], t[1], t[3], t[4] = sl
        caps = {1: r.randint(-1, 2), 2: r.randint(-1, 2)}
        upper = r.random() < 0.5
        opts = [f"bound({'upper' if upper else 'lower'})"] + \
            [f"{o}(true)" for o in r.sample(['generalization', 'task_intervals'], r.randint(0, 1))] + \
            ([f"prune({r.choice(['all', 'next'])})"] if r.random() < 0.3 else [])
        val = lambda v, c, s: s[v] if v is not None else c

        def check(s):
            spans = []
            for t, c in zip(tasks, consts):
                o, d, e, h, mc = (val(v, cc, s) for v, cc in zip(t, c))
                if d < 0 or o + d != e or mc not in caps:
                    return False
                spans.append((o, e, h, mc))
            for o0, e0, _, mc0 in spans:
                for p in range(o0, e0):
                    tot = sum(h for o, e, h, mc in spans if mc == mc0 and o <= p < e)
                    if (tot > caps[mc0]) if upper else (tot < caps[mc0]):
                        return False
            return True
        tt = [f"task({','.join(slot_text(v, c) for v, c in zip(t, cc))})" for t, cc in zip(tasks, consts)]
        text = f"cumulatives([{','.join(tt)}],[machine(1,{num(caps[1])}),machine(2,{num(caps[2])})],[{','.join(opts)}])"
        return Glob(kind, text, check, [v for t in tasks for v in t if v is not None])
    if kind == 'disjoint1':
        m = r.randint(2, 3)
        items = [[var(), var() if r.random() < 0.6 else None] for _ in range(m)]
        consts = [r.randint(-1, 3) for _ in range(m)]
        force_repeat(r, items)

        wrap = (r.randint(-2, 0), r.randint(3, 5)) if r.random() < 0.3 else None

        def apart(s1, d1, s2, d2):
            if d1 <= 0 or d2 <= 0:
                return True
            if not wrap:
                return s1 + d1 <= s2 or s2 + d2 <= s1
            lo, hi = wrap
            if not (lo <= s1 < hi and lo <= s2 < hi):
                return False
            w = hi - lo
            cover = lambda st, d: {(st - lo + t) % w for t in range(d)} if d <= w else None
            c1, c2 = cover(s1, d1), cover(s2, d2)
            return c1 is not None and c2 is not None and not (c1 & c2)

        def check(s):
            it = [(s[a], s[b] if b is not None else c) for (a, b), c in zip(items, consts)]
            if wrap and any(not wrap[0] <= st < wrap[1] or d > wrap[1] - wrap[0] for st, d in it):
                return False
            return all(apart(s1, d1, s2, d2) for j, (s1, d1) in enumerate(it) for (s2, d2) in it[j + 1:])
        text = f"disjoint1([{','.join(f'i(X{a},{slot_text(b, c)})' for (a, b), c in zip(items, consts))}]" + \
            (f",[wrap({num(wrap[0])},{num(wrap[1])})])" if wrap else ")")
        return Glob(kind, text, check, [v for it in items for v in it if v is not None])
    if kind == 'disjoint2':
        m = 2
        rects = [[var(), var() if r.random() < 0.4 else None, var(), var() if r.random() < 0.4 else None]
                 for _ in range(m)]
        consts = [[0, r.randint(0, 3), 0, r.randint(0, 3)] for _ in range(m)]
        force_repeat(r, rects)

        def check(s):
            rs = [[s[v] if v is not None else c for v, c in zip(rr, cc)] for rr, cc in zip(rects, consts)]
            (x1, l1, y1, h1), (x2, l2, y2, h2) = rs
            if l1 <= 0 or h1 <= 0 or l2 <= 0 or h2 <= 0:
                return True
            return x1 + l1 <= x2 or x2 + l2 <= x1 or y1 + h1 <= y2 or y2 + h2 <= y1
        text = "disjoint2([" + ",".join("r(" + ",".join(slot_text(v, c) for v, c in zip(rr, cc)) + ")"
                                        for rr, cc in zip(rects, consts)) + "])"
        return Glob(kind, text, check, [v for rr in rects for v in rr if v is not None])
    if kind == 'bool':
        op = r.randrange(8)
        slots = [[var()], [var()], [var()]]
        force_repeat(r, slots)
        x, y, z = slots[0][0], slots[1][0], slots[2][0]
        fn = [lambda a, b: a & b, lambda a, b: a & (1 - b), lambda a, b: 1 - (a & b), lambda a, b: a | b,
              lambda a, b: a | (1 - b), lambda a, b: 1 - (a | b), lambda a, b: a ^ b, lambda a, b: 1 - (a ^ b)][op]

        def check(s):
            a, b, c = s[x], s[y], s[z]
            return all(v in (0, 1) for v in (a, b, c)) and fn(a, b) == c
        return Glob(kind, f"bool({op},X{x},X{y},X{z})", check, [x, y, z])
    # ac_linear and scalar_product with a variable twice among the terms
    # or on the right-hand side too
    xs = [var() for _ in range(r.randint(2, 4))]
    slots = [[v] for v in xs]
    force_repeat(r, slots)
    xs = [sl[0] for sl in slots]
    cs = [r.choice([-3, -2, -1, 1, 2, 3]) for _ in xs]
    if kind == 'ac_linear':
        rhs = r.randint(-4, 4)
        text = f"ac_linear([{','.join(num(c) for c in cs)}],[{','.join(f'X{i}' for i in xs)}],{num(rhs)})"
        return Glob(kind, text, lambda s: sum(c * s[i] for c, i in zip(cs, xs)) == rhs, xs)
    op = r.choice(list(OPS))
    y = r.choice(xs)
    text = f"scalar_product([{','.join(num(c) for c in cs)}],[{','.join(f'X{i}' for i in xs)}],{op},X{y})"
    return Glob(kind, text, lambda s: OPS[op](sum(c * s[i] for c, i in zip(cs, xs)), s[y]), xs + [y])


def draw_repeated_instance(rng):
    """2 to 4 variables with small domains around 0..3, one constraint
    with a variable repeated in it (now and then a second one, or a
    comparison), and in some instances two variables unified after
    posting."""
    n = rng.randint(2, 4)
    while True:
        doms = []
        for _ in range(n):
            lo = rng.randint(-2, 1)
            span = list(range(lo, lo + rng.randint(3, 6)))
            doms.append(sorted(rng.sample(span, rng.randint(2, len(span)))))
        size = 1
        for d in doms:
            size *= len(d)
        if size <= 2000:
            break
    g = Gen(rng, doms)
    cons = [draw_repeated_global(g)]
    x = rng.random()
    if x < 0.15:
        cons.append(draw_repeated_global(g))
    elif x < 0.3:
        cons.append(g.comparison())
    # bool/4 first: an integer other than 0 or 1 is an error there, and an
    # earlier constraint may have fixed its variable to one
    cons.sort(key=lambda c: c.kind != 'bool')
    if rng.random() < 0.2:
        i, j = rng.sample(range(n), 2)
        cons.append(Glob('unify', f"X{i} = X{j}", lambda s: s[i] == s[j], [i, j]))
    sols = [s for s in itertools.product(*doms) if all(c.holds(s) for c in cons)]
    return doms, cons, sols


# ------------------------------------------------ the ends family
# Problems whose domains sit at an end of the solver's integers
# (-268435456..268435455): a front end that reads a comparison or an
# expression through an auxiliary variable one step further out (X + 1
# for X < Y, -X, X - 1) would need a value beyond the range, where the
# comparison itself is decided within it.  Only instances where no value
# an assignment gives any part of an expression, nor the bounds the parts
# take from the domains' hulls, leaves the range are kept (those parts
# are the auxiliaries the front ends post, and a reified comparison of
# sides sharing a variable is read as their difference): a
# representation error is then never the answer.  A linear form compared
# outside a formula is no auxiliary, and linear comparisons are exact:
# there, and in sum/3 and scalar_product/4, the sum may pass an end,
# except that no part, the others fixed, may be asked for a value or a
# bound past the range on the side that restricts it (that raises by
# the rule: see bounds_in_range).

FD_MIN, FD_MAX = -268435456, 268435455


def ends_domain(rng, end):
    kind = rng.random()
    if kind < 0.12:
        return [0, 1]
    if kind < 0.25:
        return sorted(rng.sample(range(-2, 3), rng.randint(1, 3)))
    if end == 'mixed':
        end = rng.choice(['top', 'bottom'])
    base = [FD_MAX - k for k in range(6)] if end == 'top' else [FD_MIN + k for k in range(6)]
    return sorted(rng.sample(base, rng.randint(1, 4)))


def trunc_interval(lo1, hi1, lo2, hi2):
    vals = [trunc_div(a, b) for a in (lo1, hi1) for b in (lo2, hi2) if b != 0]
    return min(vals), max(vals)


def ex_interval(e, hull):
    """The hull of e's values taken part by part from the domains' hulls
    (as propagation bounds an auxiliary), with every part's hull checked:
    None when one leaves the range or a divisor may be 0."""
    t = e[0]
    if t == 'v':
        return hull[e[1]]
    if t == 'c':
        return (e[1], e[1])
    if t == 'lin':
        lo = hi = e[2]
        for k, x in e[1]:
            iv = ex_interval(x, hull)
            if iv is None:
                return None
            a, b = k * iv[0], k * iv[1]
            lo, hi = lo + min(a, b), hi + max(a, b)
        r = (lo, hi)
    elif t == 'sq':
        a, b = hull[e[1]]
        sq = [a * a, b * b]
        r = (0 if a <= 0 <= b else min(sq), max(sq))
    elif t == 'abs':
        iv = ex_interval(e[1], hull)
        if iv is None:
            return None
        a, b = iv
        r = (0 if a <= 0 <= b else min(abs(a), abs(b)), max(abs(a), abs(b)))
    else:
        i1, i2 = ex_interval(e[1], hull), ex_interval(e[2], hull)
        if i1 is None or i2 is None:
            return None
        if t == '*':
            c = [x * y for x in i1 for y in i2]
            r = (min(c), max(c))
        elif t == 'min':
            r = (min(i1[0], i2[0]), min(i1[1], i2[1]))
        elif t == 'max':
            r = (max(i1[0], i2[0]), max(i1[1], i2[1]))
        else:
            if i2[0] <= 0 <= i2[1]:
                return None
            if t == '//':
                r = trunc_interval(i1[0], i1[1], i2[0], i2[1])
            else:
                m = max(abs(i2[0]), abs(i2[1])) - 1
                r = (-m, m)
    return r if FD_MIN <= r[0] and r[1] <= FD_MAX else None


def ex_parts_in_range(e, s):
    """Every part of e (e itself too) has a value within the range under
    s, or e divides by 0 there."""
    t = e[0]
    if t == 'lin':
        if not all(ex_parts_in_range(x, s) for _, x in e[1]):
            return False
    elif t in ('abs',):
        if not ex_parts_in_range(e[1], s):
            return False
    elif t not in ('v', 'c', 'sq'):
        if not (ex_parts_in_range(e[1], s) and ex_parts_in_range(e[2], s)):
            return False
    v = ev(e, s)
    return v is None or FD_MIN <= v <= FD_MAX


def linear_terms(e, k, out):
    """e as a linear form: its parts (what linear_top gives) with their
    coefficients in out; the constant returned."""
    if e[0] == 'lin':
        c = k * e[2]
        for k1, x in e[1]:
            c += linear_terms(x, k * k1, out)
        return c
    if e[0] == 'c':
        return k * e[1]
    out.append((k, e))
    return 0


def bounds_in_range(terms, const, rel, s):
    """Under s, each part of sum(terms) + const Rel 0 (Rel one of =, =<,
    >=), were the others fixed, would be asked for a value or a bound on
    the side that restricts it within the range: an equation that fixes a
    variable beyond it, or a bound a propagator computes past it for the
    remaining variable, raises by the rule, and is no answer to check."""
    vals = [(k, ev(e, s)) for k, e in terms]
    if any(v is None for _, v in vals):
        return True
    total = const + sum(k * v for k, v in vals)
    for k, v in vals:
        rest = total - k * v          # k * part Rel -rest
        lo = -(rest // k) if k < 0 else -(-(-rest) // k)   # ceil(-rest / k)
        hi = (-rest) // k                                   # floor(-rest / k)
        upper = rel == '=' or (rel == '=<') == (k > 0)
        lower = rel == '=' or (rel == '>=') == (k > 0)
        if (upper and hi < FD_MIN) or (lower and lo > FD_MAX):
            return False
        if rel == '=' and lo == hi and not FD_MIN <= lo <= FD_MAX:
            return False
    return True


REL_FORM = {'#=': ('=', 0), '#=<': ('=<', 0), '#<': ('=<', 1), '#>=': ('>=', 0), '#>': ('>=', -1)}


def linear_top(e):
    """The parts of a side read into a linear form outside a formula: its
    linear nodes are no auxiliaries; what lies below them is."""
    if e[0] == 'lin':
        return [p for _, x in e[1] for p in linear_top(x)]
    return [e]


class EndsGen(Gen):
    def const(self):
        r = self.rng
        return ('c', r.choice([-2, -1, 0, 1, 2, FD_MAX, FD_MAX - 1, FD_MAX - 3, FD_MIN, FD_MIN + 1, FD_MIN + 3]))

    def small_var(self):
        small = [i for i in range(self.n) if max(abs(v) for v in self.doms[i]) <= 2]
        return ('v', self.rng.choice(small)) if small else ('c', self.rng.choice([-1, 0, 1]))

    def divisor(self, total):
        r = self.rng
        nz = [i for i in range(self.n) if 0 not in self.doms[i] and max(abs(v) for v in self.doms[i]) <= 2]
        if nz and r.random() < 0.5:
            return ('v', r.choice(nz))
        return ('c', r.choice([-3, -2, -1, 1, 2, 3]))

    def expr(self, depth, total=False):
        r = self.rng
        x = r.random()
        if depth <= 0 or x < 0.35:
            return self.var() if r.random() < 0.8 else self.const()
        if x < 0.6:
            k = r.randint(1, 2)
            terms = [(r.choice([-1, 1, 1]), self.expr(depth - 1, total)) for _ in range(k)]
            return ('lin', terms, r.choice([0, 0, 1, -1, r.randint(-2, 2)]))
        op = r.choice(['*', 'abs', 'abs', 'min', 'max', '//', 'mod', 'rem'])
        if op == 'abs':
            return ('abs', self.expr(depth - 1, total))
        if op == '*':
            return ('*', self.expr(depth - 1, total), self.small_var() if r.random() < 0.7 else ('c', r.choice([-1, 0, 1])))
        if op in ('//', 'mod', 'rem'):
            return (op, self.expr(depth - 1, total), self.divisor(total))
        return (op, self.expr(depth - 1, total), self.expr(depth - 1, total))

    def comparison(self, total=False):
        r = self.rng
        op = r.choice(['#=', '#\\=', '#<', '#=<', '#>', '#>='])
        a = self.expr(2, total)
        b = self.expr(1, total) if r.random() < 0.7 else self.const()
        return Cmp(op, a, b)


def ends_clean(cons, doms):
    """No part the front ends read into an auxiliary leaves the range, for
    any assignment of the domains nor on their hulls."""
    hull = [(min(d), max(d)) for d in doms]
    parts = []

    def formula_parts(f):
        if f[0] == 'cmp':
            c = f[1]
            parts.extend([c.a, c.b])
            if set(ex_vars(c.a, [])) & set(ex_vars(c.b, [])):
                parts.append(('lin', [(1, c.a), (-1, c.b)], 0))
                parts.append(('lin', [(1, c.b), (-1, c.a)], 0))
        elif f[0] != 'b':
            for g in f[1:]:
                formula_parts(g)
    forms = []
    for c in cons:
        if c.kind == 'reif' and c.f[0] == 'cmp':
            c = c.f[1]              # a comparison alone is posted as one
        if c.kind == 'cmp':
            parts.extend(linear_top(c.a) + linear_top(c.b))
            if c.op in REL_FORM:
                terms = []
                const = linear_terms(c.a, 1, terms) + linear_terms(c.b, -1, terms)
                rel, shift = REL_FORM[c.op]
                forms.append((terms, const + shift, rel))
        elif c.kind == 'reif':
            formula_parts(c.f)
        elif getattr(c, 'form', None):
            forms.append(c.form)
    if any(ex_interval(p, hull) is None for p in parts):
        return False
    return all(all(ex_parts_in_range(p, s) for p in parts) and
               all(bounds_in_range(t, k, rel, s) for t, k, rel in forms)
               for s in itertools.product(*doms))


def draw_ends_global(g):
    r = g.rng
    n = g.n
    kind = r.choice(['sum', 'scalar', 'element', 'alldiff'])
    if kind in ('sum', 'scalar'):
        xs = [r.randrange(n) for _ in range(r.randint(1, 3))]
        cs = [r.choice([-1, 1]) for _ in xs] if kind == 'scalar' else [1] * len(xs)
        op = r.choice(list(OPS))
        rhs = g.var() if r.random() < 0.7 else g.const()
        if kind == 'sum':
            text = f"sum([{','.join(f'X{i}' for i in xs)}],{op},{term_text(rhs)})"
        else:
            text = f"scalar_product([{','.join(num(c) for c in cs)}],[{','.join(f'X{i}' for i in xs)}],{op},{term_text(rhs)})"
        glob = Glob(kind, text, lambda s: OPS[op](sum(c * s[i] for c, i in zip(cs, xs)), term_val(rhs, s)),
                    xs + ([rhs[1]] if rhs[0] == 'v' else []))
        if op in REL_FORM:
            rel, shift = REL_FORM[op]
            glob.form = ([(c, ('v', i)) for c, i in zip(cs, xs)] + ([(-1, rhs)] if rhs[0] == 'v' else []),
                         (-rhs[1] if rhs[0] == 'c' else 0) + shift, rel)
        return glob
    if kind == 'element':
        lst = [g.var() if r.random() < 0.7 else g.const() for _ in range(r.randint(1, 4))]
        i, y = g.small_var(), g.var()
        if i[0] == 'c':
            i = ('c', r.randint(1, len(lst)))
        text = f"element({term_text(i)},[{','.join(term_text(t) for t in lst)}],{term_text(y)})"

        def check(s):
            k = term_val(i, s)
            return 1 <= k <= len(lst) and term_val(lst[k - 1], s) == term_val(y, s)
        return Glob(kind, text, check, [t[1] for t in [i, y] + lst if t[0] == 'v'])
    xs = [r.randrange(n) for _ in range(r.randint(2, 3))]
    text = f"all_different([{','.join(f'X{i}' for i in xs)}])"
    return Glob(kind, text, lambda s: len({s[i] for i in xs}) == len(xs), xs)


def ends_domains(rng, n, end):
    """n domains near the range's ends whose product brute force can walk."""
    while True:
        doms = [ends_domain(rng, end) for _ in range(n)]
        size = 1
        for d in doms:
            size *= len(d)
        if size <= 1500:
            return doms


def draw_ends_instance(rng):
    while True:
        n = rng.randint(2, 4)
        end = rng.choice(['top', 'top', 'bottom', 'bottom', 'mixed'])
        doms = ends_domains(rng, n, end)
        g = EndsGen(rng, doms)
        cons = []
        for _ in range(rng.randint(1, 2)):
            x = rng.random()
            if x < 0.3:
                cons.append(g.comparison())
            elif x < 0.85:
                f = g.formula(2)
                if f[0] == 'b' or (f[0] == 'cmp' and rng.random() < 0.7):
                    f = (rng.choice(['#<=>', '#=>', '#<=', '#\\/', '#/\\', '#\\']), f, g.formula(1))
                cons.append(Reif(f))
            else:
                cons.append(draw_ends_global(g))
        if ends_clean(cons, doms):
            break
    sols = [s for s in itertools.product(*doms) if all(c.holds(s) for c in cons)]
    return doms, cons, sols


# ------------------------------------------------ the reified family
# Reified and negated linear comparisons over small value sets at either
# end of the solver's integers (and some small ones and 0/1 variables),
# each instance posted in both orders: the domains first, or the formula
# first while every variable is unbounded and the domains after it.  A
# comparison is decided on exact integers whichever order it was posted
# in, so both must give the brute force's solutions.  The right-hand side
# a comparison comes to (its constants moved to one side) stays within
# the range: against a constant beyond it a sum that is open towards it
# may stand for values past the range, and that raises by the rule.

class ReifiedGen(Gen):
    def const(self):
        return ('c', self.rng.choice([-2, -1, 0, 1, 2, 5, FD_MAX, FD_MAX - 1, FD_MAX - 10,
                                      FD_MIN, FD_MIN + 1, FD_MIN + 10, 134217728, -134217728]))

    def expr(self, depth, total=False):
        r = self.rng
        if r.random() < 0.3:
            return self.var() if r.random() < 0.8 else self.const()
        terms = [(r.choice([-2, -1, -1, 1, 1, 1, 2]), self.var()) for _ in range(r.randint(1, 3))]
        return ('lin', terms, self.const()[1] if r.random() < 0.5 else 0)

    def comparison(self, total=False):
        r = self.rng
        op = r.choice(['#=', '#\\=', '#<', '#=<', '#>', '#>='])
        a = self.expr(1)
        b = self.expr(1) if r.random() < 0.5 else self.const()
        return Cmp(op, a, b)

    def formula(self, depth):
        r = self.rng
        bools = [i for i in range(self.n) if set(self.doms[i]) <= {0, 1}]
        if depth <= 0 or r.random() < 0.4:
            if bools and r.random() < 0.3:
                return ('b', r.choice(bools))
            return ('cmp', self.comparison())
        if r.random() < 0.25:
            return ('not', self.formula(depth - 1))
        op = r.choice(['#<=>', '#=>', '#<=', '#\\/', '#\\', '#/\\'])
        return (op, self.formula(depth - 1), self.formula(depth - 1))


def rhs_in_range(f):
    """Every comparison of f comes to a right-hand side within the range."""
    if f[0] == 'cmp':
        c = f[1]
        terms = []
        const = linear_terms(c.a, 1, terms) + linear_terms(c.b, -1, terms)
        return FD_MIN <= -const <= FD_MAX and FD_MIN <= -const + 1 <= FD_MAX and FD_MIN <= -const - 1 <= FD_MAX
    if f[0] == 'b':
        return True
    return all(rhs_in_range(g) for g in f[1:])


def draw_reified_instance(rng):
    while True:
        n = rng.randint(1, 4)
        end = rng.choice(['top', 'top', 'bottom', 'bottom', 'mixed'])
        doms = ends_domains(rng, n, end)
        g = ReifiedGen(rng, doms)
        x = rng.random()
        if x < 0.3:
            bools = [i for i in range(n) if set(doms[i]) <= {0, 1}]
            b = ('b', rng.choice(bools)) if bools else g.formula(0)
            c = ('cmp', g.comparison())
            f = ('#<=>', b, c) if rng.random() < 0.5 else ('#<=>', c, b)
        elif x < 0.5:
            f = ('not', g.formula(1))
        else:
            f = (rng.choice(['#<=>', '#=>', '#<=', '#\\/', '#\\', '#/\\']), g.formula(1), g.formula(1))
        if rhs_in_range(f):
            break
    cons = [Reif(f)]
    sols = [s for s in itertools.product(*doms) if all(c.holds(s) for c in cons)]
    return doms, cons, sols


# ------------------------------------------------ the factor family
# Equations of 2 to 4 variables whose coefficients share a factor but for
# one or two (X - 3*Y + 3*Z #= 0, 2*X - 6*Y + 6*Z #= -12): the divisors of
# the others must move bounds onto the solutions of a congruence, and
# must never walk an open bound value by value.  Some variables get small
# closed domains, some half-open ones, some none; the equation is posted
# before those domains or after them, now and then with a variable bound
# after it.  Then every variable is given a window (small values, or
# values at an end of the range) for the brute force, and the solutions
# in it must be exactly those labeling finds; a posting that does not end
# is a time-out, a mismatch.

def draw_factor_instance(rng):
    while True:
        n = rng.randint(2, 4)
        factor = rng.choice([2, 3, 3, 4, 5, 6, 6, 7, 12, 12, 15])
        free = rng.randint(1, min(2, n - 1))
        coeffs = [rng.choice([-2, -1, 1, 1, 2]) for _ in range(free)] + \
                 [factor * rng.choice([-2, -1, -1, 1, 1, 2]) for _ in range(n - free)]
        order = list(range(n))
        rng.shuffle(order)
        coeffs = [coeffs[i] for i in order]
        at_end = rng.random() < 0.2
        if at_end:
            top = rng.random() < 0.5
            base = FD_MAX - 12 if top else FD_MIN
            windows = [list(range(base, base + 13)) for _ in range(n)]
            rhs = sum(c * rng.choice(w) for c, w in zip(coeffs, windows))
            if not FD_MIN <= rhs <= FD_MAX:
                continue
        else:
            windows = [list(range(-6, 7)) for _ in range(n)]
            rhs = rng.randint(-15, 15)
        # What each variable has when the equation is posted: none, a
        # closed domain (within the window) or a half-open one.
        posted = []
        for i in range(n):
            x = rng.random()
            w = windows[i]
            if x < 0.45:
                posted.append(None)
            elif x < 0.85:
                lo = rng.randint(0, len(w) - 2)
                hi = rng.randint(lo, min(len(w) - 1, lo + rng.randint(0, 4)))
                vals = w[lo:hi + 1]
                if rng.random() < 0.3 and len(vals) > 2:
                    vals = sorted(rng.sample(vals, rng.randint(2, len(vals))))
                posted.append(vals)
            else:
                posted.append(f"{num(w[0])}..sup" if rng.random() < 0.5 else f"inf..{num(w[-1])}")
        if all(isinstance(p, list) for p in posted):
            continue
        doms = [w if not isinstance(p, list) else p for w, p in zip(windows, posted)]
        size = 1
        for d in doms:
            size *= len(d)
        if size <= 30000:
            break
    terms = [(c, ('v', i)) for i, c in enumerate(coeffs)]
    lhs = ('lin', terms, 0)
    eq = Cmp('#=', lhs, ('c', rhs))
    first = rng.random() < 0.5          # the domains before the equation
    bind = rng.randrange(n) if rng.random() < 0.3 else None
    before, after = [], []
    for i, p in enumerate(posted):
        if p is None:
            continue
        text = f"X{i} in {dom_text(p) if isinstance(p, list) else p}"
        (before if first else after).append(text)
    late = list(after)
    if bind is not None:
        # A value the window allows, bound after the equation.
        v = rng.choice(doms[bind])
        late.append(f"X{bind} = {num(v)}")
        doms[bind] = [v]
    windows_text = [f"X{i} in {dom_text(d)}" for i, d in enumerate(doms)]
    goal = before + [eq.text()] + late + windows_text
    cons = [eq]
    sols = [s for s in itertools.product(*doms) if all(c.holds(s) for c in cons)]
    posted_doms = ["inf..sup"] * n
    return posted_doms, goal, doms, sols


# ------------------------------------------------ values past the range
# Three families whose instances hold values past the range somewhere
# between the variables and the answer, each posted in both orders (the
# domains first, and the constraint first with every variable unbounded).
# A domain holds no integer past the range, and neither does an
# auxiliary variable the front end makes for a part of an expression (the
# operands and results of abs, *, //, mod, rem, min and max, and the sums
# these take as operands): an assignment under which such a part, or the
# variable an equation defines, would pass the range has no solution
# (parts_in_range).  The linear sum a comparison is about is exact, and
# so is a coefficient a variable's terms add up to.
#
# nonlinear_reified (seed 7306): one formula under every connective and
#   the negation, its comparisons holding a nonlinear part beside a linear
#   side that passes the range (3*X, X + X + X with X near 10^8 or an end).
# merged (seed 7307): a linear constraint (or its reification, or
#   scalar_product/4) with a variable written in several terms whose
#   coefficients, each within the range, add up past it.
# images (seed 7308): X #= E, E an expression over variables at the ends
#   whose value passes the range for some of their values; X gets a small
#   window after the equation, or keeps an open side where its values
#   stay few.  X is a variable of the program and holds no value past the
#   range: an assignment giving E such a value is no solution.  Where some
#   assignment of the domains (X's window aside) makes a part of E pass
#   the range (part_may_pass: an operand or the result of *, abs, min,
#   max, //, mod or rem, a product being one only between two expressions
#   that both hold variables), the solver may instead raise the overflow
#   error, by the rule; the instance is marked so (ki_may_overflow/1).
#   Its solutions, as the other families', leave out an assignment under
#   which a part passes (PartsCmp).  In X #= Y + 268435455 nothing is a
#   part, and only the solutions are right.


def is_const(e):
    return e[0] == 'c'


def linear_node(e):
    """A node the front end reads into the linear form it lies in."""
    return e[0] == 'lin' or (e[0] == '*' and (is_const(e[1]) or is_const(e[2])))


def linear_children(e):
    if e[0] == 'lin':
        return [x for _, x in e[1]]
    return [e[2] if is_const(e[1]) else e[1]]


def operands(e):
    if e[0] == 'sq':
        return [('v', e[1])]
    return list(e[1:]) if e[0] != 'abs' else [e[1]]


def top_parts_in_range(e, s):
    """e read into a linear form: every nonlinear node in it, and what it
    reads as operands, lies within the range under s."""
    if e[0] in ('v', 'c'):
        return True
    if linear_node(e):
        return all(top_parts_in_range(x, s) for x in linear_children(e))
    v = ev(e, s)
    if v is None or not FD_MIN <= v <= FD_MAX:
        return False
    return all(operand_in_range(o, s) for o in operands(e))


def operand_in_range(o, s):
    """o read as an operand: a variable or integer as it is, anything else
    an auxiliary for its value, read itself as a linear form."""
    if o[0] in ('v', 'c'):
        return True
    v = ev(o, s)
    return v is not None and FD_MIN <= v <= FD_MAX and top_parts_in_range(o, s)


def formula_parts_in_range(f, s):
    if f[0] == 'b':
        return True
    if f[0] == 'cmp':
        c = f[1]
        return top_parts_in_range(c.a, s) and top_parts_in_range(c.b, s)
    return all(formula_parts_in_range(g, s) for g in f[1:])


class PartsReif(Reif):
    """A formula whose solutions also have every part within the range."""

    def holds(self, s):
        return formula_parts_in_range(self.f, s) and f_eval(self.f, s)


class PartsCmp(Cmp):
    def holds(self, s):
        return top_parts_in_range(self.a, s) and top_parts_in_range(self.b, s) and Cmp.holds(self, s)


NEAR_HUNDRED_MILLION = [100000000, 100000001, 89478485, 89478486, -89478486, -89478487, -100000001]


def past_domain(rng, end):
    """A small domain for the families of values past the range: at an
    end, near 10^8 (three times which passes it), small, or 0/1; never
    one value, which would be an integer when the constraint is posted
    after the domains, and a product by an integer is linear, exact, where
    a product of two variables is a part whose values stay within the
    range."""
    while True:
        x = rng.random()
        if x < 0.2:
            d = sorted(rng.sample(NEAR_HUNDRED_MILLION, rng.randint(2, 3)))
        else:
            d = ends_domain(rng, end)
        if len(d) >= 2:
            return d


def past_domains(rng, n, end):
    while True:
        doms = [past_domain(rng, end) for _ in range(n)]
        size = 1
        for d in doms:
            size *= len(d)
        if size <= 1500:
            return doms


class NonlinearGen(EndsGen):
    """Nonlinear parts over the variables, operands now and then a linear
    expression near an end (-X, X + 1, 2*X), divisors small and never 0."""

    def operand(self):
        r = self.rng
        x = r.random()
        if x < 0.65:
            return self.var()
        if x < 0.75:
            return ('c', r.choice([-3, -1, 0, 2, 5]))
        k = r.choice([-1, 2, 1])
        return ('lin', [(k, self.var())], r.choice([0, 1, -1]) if k == 1 else 0)

    def nonlinear(self):
        r = self.rng
        op = r.choice(['abs', 'abs', 'min', 'max', '*', '*', 'mod', '//', 'rem', 'sq'])
        if op == 'abs':
            return ('abs', self.operand())
        if op == 'sq':
            return ('sq', r.randrange(self.n))
        if op in ('mod', '//', 'rem'):
            return (op, self.operand(), self.divisor(True))
        if op == '*':
            return ('*', self.var(), self.var() if r.random() < 0.7 else self.small_var())
        return (op, self.operand(), self.operand())

    def wide_side(self):
        """A linear side that may pass the range: 3*X, X + X + X, 2*X + Y."""
        r = self.rng
        x = r.random()
        v = self.var()
        if x < 0.35:
            return ('lin', [(r.choice([3, -3, 2]), v)], r.choice([0, 0, 5, -5]))
        if x < 0.55:
            return ('lin', [(1, v), (1, v), (1, v)], 0)
        if x < 0.8:
            return ('lin', [(r.choice([2, -2, 1]), v), (1, self.var())], r.choice([0, 1]))
        return self.var()

    def comparison(self, total=True):
        r = self.rng
        op = r.choice(['#=', '#\\=', '#<', '#=<', '#>', '#>='])
        a = self.nonlinear()
        if r.random() < 0.3:
            a = ('lin', [(1, a), (r.choice([1, -1]), self.var())], 0)
        b = self.wide_side() if r.random() < 0.85 else self.const()
        if r.random() < 0.5:
            a, b = b, a
        return Cmp(op, a, b)

    def formula(self, depth):
        r = self.rng
        bools = [i for i in range(self.n) if set(self.doms[i]) <= {0, 1}]
        if depth <= 0 or r.random() < 0.45:
            if bools and r.random() < 0.25:
                return ('b', r.choice(bools))
            return ('cmp', self.comparison())
        if r.random() < 0.25:
            return ('not', self.formula(depth - 1))
        op = r.choice(['#<=>', '#=>', '#<=', '#\\/', '#\\', '#/\\'])
        return (op, self.formula(depth - 1), self.formula(depth - 1))


def formula_rhs_in_range(f):
    """No comparison of f against a constant written beyond the range (a
    part open towards it raises by the rule)."""
    if f[0] == 'b':
        return True
    if f[0] == 'cmp':
        c = f[1]
        return all(not (x[0] == 'c' and not FD_MIN <= x[1] <= FD_MAX) for x in (c.a, c.b))
    return all(formula_rhs_in_range(g) for g in f[1:])


def formula_comparisons(f, out):
    if f[0] == 'cmp':
        out.append(f[1])
    elif f[0] != 'b':
        for g in f[1:]:
            formula_comparisons(g, out)
    return out


def parts_kept_apart(c, hull):
    """Comparison c's nonlinear parts keep within the range on the
    domains' hulls (its linear sides may pass it: that is what the family
    is about; a part that passes it is the images family's), and share no
    variable with the linear terms beside them: abs(X) - X, X*Y - X and the
    like against a bound walk each other's bounds towards the range's end
    a unit a round (a known limit of reasoning one constraint at a time)."""
    tops = linear_top(c.a) + linear_top(c.b)
    parts = [p for p in tops if p[0] not in ('v', 'c')]
    if any(ex_interval(p, hull) is None for p in parts):
        return False
    inside = set(v for p in parts for v in ex_vars(p, []))
    beside = set(p[1] for p in tops if p[0] == 'v')
    return not (inside & beside)


def draw_nonlinear_reified_instance(rng):
    while True:
        n = rng.randint(2, 4)
        end = rng.choice(['top', 'bottom', 'mixed'])
        doms = past_domains(rng, n, end)
        g = NonlinearGen(rng, doms)
        x = rng.random()
        if x < 0.35:
            bools = [i for i in range(n) if set(doms[i]) <= {0, 1}]
            b = ('b', rng.choice(bools)) if bools else g.formula(0)
            c = ('cmp', g.comparison())
            f = ('#<=>', b, c) if rng.random() < 0.5 else ('#<=>', c, b)
        elif x < 0.5:
            f = ('not', g.formula(1))
        else:
            f = (rng.choice(['#<=>', '#=>', '#<=', '#\\/', '#\\', '#/\\']), g.formula(1), g.formula(1))
        hull = [(min(d), max(d)) for d in doms]
        cs = formula_comparisons(f, [])
        # Two comparisons over the same two variables narrow each other
        # in turn, a unit a round, while the formula waits for its domains
        # (abs(X) #< Y and X + Y #< 0): a known limit, left out.
        shared = any(len(set(c1.vars()) & set(c2.vars())) >= 2 for k, c1 in enumerate(cs) for c2 in cs[k + 1:])
        if formula_rhs_in_range(f) and not shared and all(parts_kept_apart(c, hull) for c in cs):
            break
    cons = [PartsReif(f)]
    sols = [s for s in itertools.product(*doms) if all(c.holds(s) for c in cons)]
    return doms, cons, sols


WIDE_COEFFICIENTS = [268435455, 268435454, 268435455, 200000000, 134217728, -268435456, -268435455, -200000000]


def merged_terms(terms):
    """The coefficient of each variable, its terms added up."""
    acc = {}
    for k, (_, i) in terms:
        acc[i] = acc.get(i, 0) + k
    return [(k, ('v', i)) for i, k in acc.items() if k != 0]


def draw_merged_instance(rng):
    """A linear form over 2 to 4 variables, one or two of them written in
    several terms with wide coefficients whose sum passes the range,
    compared with a constant or a variable (or reified, or as
    scalar_product/4)."""
    while True:
        n = rng.randint(2, 4)
        end = rng.choice(['top', 'bottom', 'mixed', 'small'])
        doms = [[0, 1] if rng.random() < 0.3 else
                sorted(rng.sample(range(-2, 3), rng.randint(1, 3))) if end == 'small' or rng.random() < 0.4 else
                ends_domain(rng, end if end != 'small' else 'top') for _ in range(n)]
        size = 1
        for d in doms:
            size *= len(d)
        if size > 1500:
            continue
        repeated = rng.sample(range(n), rng.randint(1, min(2, n)))
        terms = []
        for i in repeated:
            k = rng.choice(WIDE_COEFFICIENTS)
            for _ in range(rng.randint(1, 3)):
                terms.append((k if rng.random() < 0.6 else rng.choice(WIDE_COEFFICIENTS + [1, 2, 7, -1]), ('v', i)))
            terms.append((rng.choice([1, 2, 3, 7, -1, -5, k]), ('v', i)))
        for i in range(n):
            if i not in repeated and rng.random() < 0.7:
                terms.append((rng.choice([1, -1, 2, 268435455, -3]), ('v', i)))
        merged = merged_terms(terms)
        if not any(not FD_MIN <= k <= FD_MAX for k, _ in merged):
            continue
        rng.shuffle(terms)
        op = rng.choice(['#=', '#\\=', '#<', '#=<', '#>', '#>='])
        # The right-hand side: a value some assignment nearly reaches.
        s0 = tuple(rng.choice(d) for d in doms)
        total = sum(k * s0[x[1]] for k, x in merged)
        rhs = total + rng.choice([0, 0, 1, -1, 7, -268435455])
        lhs = ('lin', terms, 0)
        form = rng.random()
        if form < 0.2 and op in ('#=', '#\\=', '#<', '#=<', '#>', '#>='):
            cs = [k for k, _ in terms]
            xs = [x[1] for _, x in terms]
            text = (f"scalar_product([{','.join(num(k) for k in cs)}],[{','.join(f'X{i}' for i in xs)}],"
                    f"{op},{num(rhs)})")
            cons = [Glob('scalar', text, lambda s, cs=cs, xs=xs, op=op, rhs=rhs:
                         OPS[op](sum(k * s[i] for k, i in zip(cs, xs)), rhs), xs)]
        elif form < 0.4:
            # A reified comparison with a right-hand side beyond the range
            # raises where the sum is open towards it (posted first): the
            # rule, as in the reified family.
            rhs = max(FD_MIN + 1, min(FD_MAX - 1, rhs))
            bools = [i for i in range(n) if set(doms[i]) <= {0, 1}]
            cmp_ = ('cmp', Cmp(op, lhs, ('c', rhs)))
            if bools:
                f = ('#<=>', ('b', rng.choice(bools)), cmp_)
            else:
                f = rng.choice([('not', cmp_), ('#\\/', cmp_, ('cmp', Cmp('#=', ('v', 0), ('c', rng.choice(doms[0])))))])
            cons = [Reif(f)]
        else:
            cons = [Cmp(op, lhs, ('c', rhs))]
        # An equation or a bound that the others, fixed, would ask of one
        # variable past the range on its restricting side raises by the
        # rule (see bounds_in_range): no such instance.
        rel = REL_FORM.get(op)
        if rel and form >= 0.4 and not all(bounds_in_range(merged, -rhs + rel[1], rel[0], s)
                                           for s in itertools.product(*doms)):
            continue
        break
    sols = [s for s in itertools.product(*doms) if all(c.holds(s) for c in cons)]
    return doms, cons, sols


class ImageGen(NonlinearGen):
    def expression(self, depth):
        r = self.rng
        x = r.random()
        if depth <= 0 or x < 0.25:
            # one operation straight on a variable
            op = r.choice(['abs', 'neg', 'times', 'plus', '//', 'sq', '*'])
            v = self.var()
            if op == 'abs':
                return ('abs', v)
            if op == 'neg':
                return ('lin', [(-1, v)], 0)
            if op == 'times':
                return ('lin', [(r.choice([2, -2, 3, -1]), v)], 0)
            if op == 'plus':
                return ('lin', [(1, v)], r.choice([1, 5, -1, -5, 268435455, -268435456]))
            if op == '//':
                return ('//', v, self.divisor(True))
            if op == 'sq':
                return ('sq', v[1])
            return ('*', v, self.var())
        if x < 0.7:
            return self.nonlinear()
        inner = self.expression(depth - 1)
        op = r.choice(['min', 'max', 'abs', 'mod', 'rem', 'lin'])
        if op == 'abs':
            return ('abs', inner)
        if op in ('mod', 'rem'):
            return (op, inner, self.divisor(True))
        if op == 'lin':
            return ('lin', [(1, inner), (r.choice([1, -1]), self.var())], 0)
        other = self.var() if r.random() < 0.6 else ('c', r.choice([-5, 0, 5]))
        return (op, inner, other) if r.random() < 0.5 else (op, other, inner)


def nonlinear_op(e):
    """An operation whose result and operands are parts (the front end
    makes an auxiliary for each): abs, min, max, //, mod, rem, a square,
    and a product of two expressions that both hold variables (a product
    by an integer is linear)."""
    if e[0] == '*':
        return bool(ex_vars(e[1], [])) and bool(ex_vars(e[2], []))
    return e[0] in ('sq', 'abs', 'min', 'max', '//', 'mod', 'rem')


def part_passes(e, s, part=False):
    """Some part of e has a value past the range under s: the result of
    a nonlinear operation in it, or one of that operation's operands (e
    itself is one where part is set).  The sums and linear products
    between them are exact, no parts, and neither is e itself where it is
    linear."""
    if e[0] == 'v':
        return False
    if part or nonlinear_op(e):
        v = ev(e, s)
        if v is not None and not FD_MIN <= v <= FD_MAX:
            return True
    if e[0] == 'c':
        return False
    if nonlinear_op(e):
        return any(part_passes(o, s, True) for o in operands(e))
    children = [x for _, x in e[1]] if e[0] == 'lin' else [e[1], e[2]]
    return any(part_passes(x, s) for x in children)


def part_may_pass(e, doms):
    """Some assignment of doms makes a part of e pass the range."""
    return any(part_passes(e, s) for s in itertools.product(*doms))


def interval_width(e, hull):
    """The width of the values e may take, its parts kept to the range,
    from the domains' hulls: how many values the equation's variable may
    keep when its domain is left open on one side."""
    iv = ex_interval_clipped(e, hull)
    return None if iv is None else iv[1] - iv[0]


def ex_interval_clipped(e, hull):
    t = e[0]
    if t == 'v':
        return hull[e[1]]
    if t == 'c':
        return (e[1], e[1])
    if t == 'lin':
        lo = hi = e[2]
        for k, x in e[1]:
            iv = ex_interval_clipped(x, hull)
            if iv is None:
                return None
            a, b = k * iv[0], k * iv[1]
            lo, hi = lo + min(a, b), hi + max(a, b)
        return (max(lo, FD_MIN), min(hi, FD_MAX))
    return None


def draw_images_instance(rng):
    """X0 #= E over the other variables, E's value past the range for
    some of their values; X0 then gets a window (the images within the
    range, some of them left out, and neighbours), or, where E is linear
    in one variable and its values stay few, a window open on one side.
    Returned with them: whether some assignment of the operands' domains
    makes a part of E pass the range (X0's window does not limit that),
    where the overflow error is an answer too."""
    while True:
        n = rng.randint(2, 3)
        end = rng.choice(['top', 'bottom', 'mixed'])
        doms = [None] + past_domains(rng, n - 1, end)
        g = ImageGen(rng, [[0]] + doms[1:])
        g.n = n
        # operands never X0
        g.var = lambda g=g, r=rng, n=n: ('v', r.randrange(1, n))
        g.small_var = lambda g=g, r=rng: ('c', r.choice([-1, 0, 1]))
        e = g.expression(rng.randint(0, 1))
        if 0 in ex_vars(e, []):
            continue
        eq = PartsCmp('#=', ('v', 0), e)
        ops = list(itertools.product(*doms[1:]))
        images = set()
        past = False
        for s in ops:
            full = (0,) + s
            v = ev(e, full)
            if v is not None and FD_MIN <= v <= FD_MAX and top_parts_in_range(e, full):
                images.add(v)
            elif v is not None:
                past = True
        if not past and rng.random() < 0.8:
            continue
        if not images and rng.random() < 0.7:
            continue
        imgs = sorted(images)
        window = set(rng.sample(imgs, max(1, len(imgs) - rng.randint(0, 1)))) if imgs else set()
        for v in imgs[:2]:
            window.update(w for w in (v - 1, v + 1) if FD_MIN <= w <= FD_MAX)
        window = sorted(window) if window else [0]
        open_side = None
        width = interval_width(e, [None] + [(min(d), max(d)) for d in doms[1:]])
        if imgs and width is not None and width <= 3000 and rng.random() < 0.6:
            lo, hi = min(imgs), max(imgs)
            open_side = f"{num(lo)}..sup" if rng.random() < 0.5 else f"inf..{num(hi)}"
        doms[0] = window if open_side is None else imgs
        size = len(doms[0])
        for d in doms[1:]:
            size *= len(d)
        if size <= 30000:
            break
    posted = ["inf..sup"] * n
    x0 = f"X0 in {open_side}" if open_side else f"X0 in {dom_text(doms[0])}"
    operand_doms = [f"X{i} in {dom_text(d)}" for i, d in enumerate(doms) if i > 0]
    # both orders: the operands' domains first, and the equation first
    orders = [operand_doms + [eq.text(), x0], [eq.text()] + operand_doms + [x0]]
    sols = [s for s in itertools.product(*doms) if eq.holds(s)]
    may_overflow = part_may_pass(e, [[0]] + doms[1:])
    return posted, orders, doms, sols, may_overflow


# ------------------------------------------------ the short family
# Sums of three terms with coefficients 1 and -1 (D #= Mj - Mi, Q + I #=
# A, X - Y #=< Z + K), which the linear propagator runs as its instance
# for that shape; offset equalities X #= Y + K between domains with holes,
# whose runs tell one lost value or one interval directly; and
# all_different over such variables, which tells the value of one newly
# fixed variable directly.  Variables are drawn with replacement (A #= B -
# A, A + A #= B merge into other forms), some instances unify two
# variables after posting, and a variable's values lie near 0, at the top
# or at the bottom of the solver's integers, with the constant K placed
# where a solution can be (so that sums of values at the ends meet), and
# no instance asks a term for a value past the range (see ends_clean).

def short_domain(rng, region):
    if region == 'small':
        span = list(range(-5, 7))
    elif region == 'top':
        span = list(range(FD_MAX - 9, FD_MAX + 1))
    else:
        span = list(range(FD_MIN, FD_MIN + 10))
    return sorted(rng.sample(span, rng.randint(rng.choice([1, 3, 3]), rng.choice([4, 6, 10]))))


def draw_short_instance(rng):
    n = rng.randint(3, 5)
    regions = ['small', 'small', 'top', 'bottom']
    while True:
        doms = [short_domain(rng, rng.choice(regions)) for _ in range(n)]
        size = 1
        for d in doms:
            size *= len(d)
        if size <= 2000:
            break
    point = [rng.choice(d) for d in doms]
    cons = []
    # A sum whose other terms, fixed, would ask a value or a bound past
    # the range of one term raises by the rule: such an instance is drawn
    # again (ends_clean, as the ends family).
    while not cons or not ends_clean(cons, doms):
        cons = []
        short_constraints(rng, doms, point, rng.randint(2, 3), cons)
    if rng.random() < 0.15:
        i, j = rng.sample(range(n), 2)
        cons.append(Glob('unify', f"X{i} = X{j}", lambda s: s[i] == s[j], [i, j]))
    sols = [s for s in itertools.product(*doms) if all(c.holds(s) for c in cons)]
    return doms, cons, sols


def short_constraints(rng, doms, point, k, cons):
    """Up to k constraints of the family onto cons (one whose constant
    would leave the range is not drawn)."""
    n = len(doms)
    var = lambda: rng.randrange(n)
    for _ in range(k):
        x = rng.random()
        if x < 0.45:
            # c1*A + c2*B + c3*C Op K, unit coefficients, K met at the
            # random point (or near it)
            vs = [var() for _ in range(3)]
            cs = [rng.choice([1, -1]) for _ in range(3)]
            left = rng.randint(1, 2)
            op = rng.choice(['#=', '#=', '#=', '#=<', '#>=', '#<', '#>', '#\\='])
            total = sum(c * point[v] for c, v in zip(cs, vs)) + rng.choice([0, 0, 0, -1, 1, 2])
            if not FD_MIN <= total <= FD_MAX:
                continue
            lhs = ('lin', [(c, ('v', v)) for c, v in zip(cs[:left], vs[:left])], 0)
            # the terms after `left` move to the right-hand side, negated
            rhs = ('lin', [(-c, ('v', v)) for c, v in zip(cs[left:], vs[left:])], -total)
            if rng.random() < 0.5:
                lhs = ('lin', lhs[1], -total)
                rhs = ('lin', rhs[1], 0)
            cons.append(Cmp(op, lhs, rhs))
        elif x < 0.75:
            # X #= Y + K, Y + K and X - K within the range
            i, j = var(), var()
            lo, hi = FD_MIN - min(doms[j]), FD_MAX - max(doms[j])
            lo, hi = max(lo, min(doms[i]) - FD_MAX), min(hi, max(doms[i]) - FD_MIN)
            if lo > hi:
                continue
            k = point[i] - point[j] + rng.choice([0, 0, 1, -1])
            k = min(max(k, lo), hi)
            cons.append(Cmp('#=', ('v', i), ('lin', [(1, ('v', j))], k)))
        else:
            xs = [var() for _ in range(rng.randint(2, 4))]
            cons.append(Glob('alldiff', f"all_different([{','.join(f'X{i}' for i in xs)}])",
                             lambda s, xs=xs: len({s[i] for i in xs}) == len(xs), xs))


FAMILIES = {
    # name: (draw, default seed, test-name prefix, what the file holds)
    'kernel': (draw_instance, 7301, 'oracle_kernel',
               ["% Small random problems over the arithmetic, reified and small global",
                "% constraints; each instance's solutions, computed by brute force, must",
                "% be exactly those labeling finds under three labelings; every third",
                "% instance is optimised too, and must give one optimal solution."]),
    'repeated': (draw_repeated_instance, 7302, 'oracle_repeated',
                 ["% Small random problems, each with one variable repeated across the",
                  "% arguments of a global constraint (index and value, count and counted,",
                  "% start and duration, two vectors); each instance's solutions, computed",
                  "% by brute force, must be exactly those labeling finds under three",
                  "% labelings; every third instance is optimised too."]),
    'ends': (draw_ends_instance, 7303, 'oracle_ends',
             ["% Small random problems whose domains sit at an end of the solver's",
              "% integers, no part of an expression leaving them; each instance's",
              "% solutions, computed by brute force, must be exactly those labeling",
              "% finds under three labelings (never an overflow); every third instance",
              "% is optimised too."]),
    'reified': (draw_reified_instance, 7304, 'oracle_reified',
                ["% Reified and negated linear comparisons over small value sets at the",
                 "% ends of the solver's integers, each instance posted twice: the",
                 "% domains first, and the formula first with every variable unbounded;",
                 "% each posting's solutions, computed by brute force, must be exactly",
                 "% those labeling finds under three labelings (never an error)."]),
    'nonlinear_reified': (draw_nonlinear_reified_instance, 7306, 'oracle_nonlinear_reified',
                          ["% Reified and negated comparisons holding a nonlinear part (abs, min,",
                           "% max, products, squares, mod, rem, //) beside a linear side that may",
                           "% pass the range, over small value sets at its ends and near 10^8, each",
                           "% instance posted twice (the domains first, the formula first); an",
                           "% assignment under which a part would pass the range has no solution."]),
    'merged': (draw_merged_instance, 7307, 'oracle_merged',
               ["% Linear constraints (alone, reified, or as scalar_product/4) with a",
                "% variable written in several terms whose coefficients, each within",
                "% the range, add up past it, each instance posted twice (the domains",
                "% first, the constraint first): the merged coefficient is no error."]),
    'images': (draw_images_instance, 7308, 'oracle_images',
               ["% X0 #= E over variables at the ends of the range, E's value past the",
                "% range for some of their values: those have no solution (X0 holds no",
                "% value past the range), whichever was posted first; X0 gets a window",
                "% after the equation, now and then open on one side.  Where some",
                "% assignment of the operands' domains makes a part of E pass the range",
                "% (an operand or the result of *, //, mod, rem, abs, min or max, a",
                "% product being one only between two expressions that both hold",
                "% variables), the overflow error is right too: such an instance is",
                "% marked ki_may_overflow(Id), and its solutions leave out the",
                "% assignments under which a part passes.  In X0 #= X1 + 268435455",
                "% nothing is a part, and only the solutions are right."]),
    'short': (draw_short_instance, 7306, 'oracle_short',
              ["% Sums of three terms with coefficients 1 and -1, offset equalities",
               "% X #= Y + K between domains with holes, and all_different over them,",
               "% with variables repeated and unified, near 0 and at the ends of the",
               "% solver's integers; each instance's solutions, computed by brute",
               "% force, must be exactly those labeling finds under three labelings;",
               "% every third instance is optimised too."]),
    'factor': (draw_factor_instance, 7305, 'oracle_factor',
               ["% Equations whose coefficients share a factor but for one or two, posted",
                "% with some variables unbounded, half-open or closed, before their",
                "% domains or after them; then each variable gets a window, and the",
                "% solutions in it, computed by brute force, must be exactly those",
                "% labeling finds under three labelings (a posting that does not end is",
                "% a time-out)."]),
}


# Families posted twice, with their domains first and with their formula
# first (every variable unbounded then, its domain after).
BOTH_ORDERS = ('reified', 'nonlinear_reified', 'merged')
# The families of values past the range.
PAST_RANGE_FAMILIES = ('nonlinear_reified', 'merged', 'images')


def dom_text(d):
    return "{" + ",".join(str(v) for v in d) + "}"


def lab_text(lab):
    return "[" + ",".join(lab) + "]"


# The check every written file includes (its instances are ki/4 facts).
HARNESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                       "tests", "prolog", "shared", "kernel_oracle.pl")

DRIVER = r"""
% An option set that timed out on 5 instances is not run again (a hang
% costs the whole time limit each time): said once, and then counted.
:- dynamic kernel_time_outs/2, kernel_skipped/2.

kernel_hangs(Opts) :-
        kernel_time_outs(Opts, N), N >= 5, !,
        ( retract(kernel_skipped(Opts, K)) -> K1 is K + 1 ; K1 = 1 ),
        assertz(kernel_skipped(Opts, K1)).

kernel_timed_out(Opts) :-
        ( retract(kernel_time_outs(Opts, N)) -> N1 is N + 1 ; N1 = 1 ),
        assertz(kernel_time_outs(Opts, N1)),
        ( N1 =:= 5 -> format("HANGS ~w: 5 time-outs, not run again~n", [Opts]) ; true ).

main :-
        findall(Id, ki(Id, _, _, _), Ids),
        length(Ids, N),
        kernel_each(Ids, 0, Bad),
        format("kernel oracle: ~d instances, ~d with mismatches~n", [N, Bad]),
        forall(kernel_skipped(Opts, K), format("skipped ~w on ~d instances~n", [Opts, K])).

kernel_each([], B, B).
kernel_each([Id|Ids], B0, B) :-
        findall(L, ( ki(Id, Labs, _, _), kernel_member(L, Labs), \+ kernel_hangs(L) ), Labs1),
        kernel_check(Id, Labs1, Bad),
        forall(kernel_member(bad(Opts, time_out), Bad), kernel_timed_out(Opts)),
        (   Bad == [] -> B1 = B0
        ;   B1 is B0 + 1,
            ki(Id, _, _, Sols), length(Sols, NS),
            forall(kernel_member(bad(Opts, Got), Bad),
                   ( ( is_list(Got) -> length(Got, NG), G = NG ; G = Got ),
                     format("MISMATCH ~d ~w expected ~d got ~q~n", [Id, Opts, NS, G]) ))
        ),
        kernel_each(Ids, B1, B).
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument('--family', choices=sorted(FAMILIES), default='kernel',
                    help='kernel: the whole kernel; repeated: a variable repeated within a constraint; '
                         'ends: domains at an end of the range; reified, factor: open bounds; '
                         'nonlinear_reified, merged, images: values past the range; short: three-term '
                         'unit sums, offset equalities, all_different')
    ap.add_argument('--count', type=int)
    ap.add_argument('--seed', type=int)
    ap.add_argument('--driver', action='store_true',
                    help='a program with main/0 printing mismatches, not a test file')
    ap.add_argument('--run', action='store_true', help='write the driver to --out and run it')
    ap.add_argument('--prolog-main', help='the program that runs the driver (with --run)')
    ap.add_argument('--prefix', default='', help='words before it, e.g. the emulator, | between')
    ap.add_argument('--out', help='the driver file (with --run)')
    args = ap.parse_args()
    if args.run:
        args.driver = True
        count = os.environ.get('ORACLE_KERNEL_N')
        if count:
            args.count = int(count)
        args.family = os.environ.get('ORACLE_KERNEL_FAMILY') or args.family
        if os.environ.get('ORACLE_KERNEL_SEED'):
            args.seed = int(os.environ['ORACLE_KERNEL_SEED'])
    draw, seed, prefix, about = FAMILIES[args.family]
    if args.count is None:
        args.count = {'kernel': 400, 'repeated': 150, 'reified': 800, 'factor': 1600,
                      'nonlinear_reified': 400, 'merged': 400, 'images': 400, 'short': 400}.get(args.family, 100)
    rng = random.Random(seed if args.seed is None else args.seed)
    # Most constraints with a repeated variable have no solution at all:
    # fewer of those are dropped there, or the family would hold few of
    # its all-different, cardinality and scheduling instances.
    unsat_dropped = 0.3 if args.family == 'repeated' else 0.6
    labs = ALL_LABELINGS
    facts, tests, marks = [], [], []
    k = 0
    drawn = 0
    while drawn < args.count:
        got = draw(rng)
        may_overflow = False
        if len(got) == 5:
            # as below, and whether the overflow error is an answer too
            got, may_overflow = got[:4], got[4]
        if len(got) == 4:
            # posted domains, the goal's parts (or a list of such lists,
            # one posting each), the brute force's domains
            posted, parts, doms, sols = got
            orders = parts if parts and isinstance(parts[0], list) else [parts]
            postings = [("[" + ",".join(posted) + "]", "(" + ", ".join(ps) + ")") for ps in orders]
        else:
            doms, cons, sols = got
            ds = "[" + ",".join(dom_text(d) for d in doms) + "]"
            goal = ", ".join(c.text() for c in cons)
            postings = [(ds, f"({goal})")]
            if args.family in BOTH_ORDERS:
                # the same instance with its formula posted first
                late = ", ".join(f"X{i} in {dom_text(d)}" for i, d in enumerate(doms))
                postings.append(("[" + ",".join(["inf..sup"] * len(doms)) + "]", f"({goal}, {late})"))
        if len(sols) > 60 or (not sols and rng.random() < unsat_dropped):
            continue
        drawn += 1
        st = "[" + ",".join("[" + ",".join(str(v) for v in s) + "]" for s in sols) + "]"
        vs = "[" + ",".join(f"X{i}" for i in range(len(doms))) + "]"
        for ds, goal in postings:
            ident = len(facts) + 1
            chosen = [lab_text(labs[(k * 3 + j * 7) % len(labs)]) for j in range(3)]
            if ident % 3 == 0:
                direction = rng.choice(['minimize', 'maximize'])
                chosen.append(f"opt({direction},{rng.randint(1, len(doms))},{lab_text(labs[(k * 3 + 11) % len(labs)])})")
            k += 1
            facts.append(f"ki({ident}, [{','.join(chosen)}],\n   {vs}-{ds}-{goal},\n   {st}).")
            if may_overflow:
                marks.append(f"ki_may_overflow({ident}).")
            tests.append(f"test({prefix}_{ident}) :- kernel_check({ident}, []).")
    opts = ("" if args.family == 'kernel' else f"--family {args.family} ") + f"--count {args.count}" + \
        (" --driver" if args.driver else "")
    out = [f"% Generated by tools/gen_kernel_oracle.py {opts}: do not edit by hand."] + about
    out += ["", ":- use_module(library(clpfd)).",
            ":- use_module(library(timeout)).", ""]
    # The test files include the check by its place beside them; a run's
    # file, written elsewhere, by its whole path.
    harness = os.path.realpath(HARNESS) if args.run else "shared/kernel_oracle.pl"
    out += [f":- include('{harness}')."] + [""]
    if args.driver:
        out += DRIVER.strip("\n").split("\n") + [""]
    # Where a formula is posted before its domains, a propagator may need
    # a bound past the range on the way to finding there is no solution:
    # that raises by the rule, and is allowed only there.
    overflow_ok = args.family in ('reified', 'factor') or args.family in PAST_RANGE_FAMILIES
    out += [":- dynamic kernel_overflow_without_solution/0."] + \
        (["kernel_overflow_without_solution."] if overflow_ok else []) + [""]
    out += facts + [""]
    if marks:
        # Instances where some assignment makes a part of an expression
        # pass the range: the overflow error is an answer there too.
        out += marks + [""]
    if not args.driver:
        out += tests
    text = "\n".join(out) + "\n"
    if not args.run:
        sys.stdout.write(text)
        return
    with open(args.out, 'w') as f:
        f.write(text)
    prefix = [w for w in re.split(r"[|\s]+", args.prefix) if w]
    proc = subprocess.run(prefix + [args.prolog_main, args.out], stdout=subprocess.PIPE, text=True)
    shown = set()
    for line in proc.stdout.splitlines():
        print(line)
        m = re.match(r"MISMATCH (\d+) ", line)
        if m and m.group(1) not in shown:
            shown.add(m.group(1))
            print("   " + facts[int(m.group(1)) - 1].replace("\n", "\n   "))
    sys.exit(1 if proc.returncode or shown else 0)


if __name__ == '__main__':
    main()
