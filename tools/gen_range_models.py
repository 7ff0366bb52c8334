#!/usr/bin/env python3
"""Random small models at the ends of the integer range, checked against a
brute force of their own.

    tools/gen_range_models.py > tests/prolog/oracle_range_models.pl
    tools/gen_range_models.py --run --count 20000 --prolog-main BUILD/prolog_main
        writes the instances to --out (several files of --chunk instances)
        and runs them, printing every disagreement with its instance, then
        a summary; exits 1 when there is one.  make oracle-range-models
        does this in the release build (N=20000 unless given).

Deterministic: the same seed (--seed, default 7331) writes the same files.

A model has two to four variables with small domains drawn from windows of
the range: its two ends, the middle, around 2^27 (doubled, it reaches an
end), 16384 (squared, it does), 89478485 (tripled, it does) and 10^8;
some 0..1 variables; and variables that a constraint defines from the
others (X #= E, element/3, minimum/2, maximum/2, a cumulative task's end,
a sum).  Its constraints, one to four, posted in a random order, come
from:
  - equations X #= E and comparisons E1 Rel E2 over +, -, unary -, *
    (by a constant: linear; of two expressions: a product or square),
    abs, min, max, //, mod and rem, nested two deep;
  - linear comparisons with repeated variables and coefficients from 1 to
    far past a machine word (2^28-1, 2^31-1, 2^31, 2^32, 10^19), as
    #=, #\\=, #<, #=<, #>, #>= with the right-hand side on either side, as
    sum/3, scalar_product/4 under every relation, and ac_linear/3; the
    constant sometimes beyond the range;
  - reified formulas under every connective (#<=>, #=>, #<=, #\\/, #/\\,
    #\\ and the negation #\\), nested, over such comparisons and 0..1
    variables;
  - element/3, table/2, relation/3, minimum/2, maximum/2, all_different/1,2
    (each consistency), all_distinct/1, cumulative/2 with tasks at the
    range's top.

The rule the brute force follows (docs/error_terms.md): the answer is
exactly the integer solutions whose variables lie in the range, every
part (an operand or the result of a nonlinear operation: a product of
two expressions holding variables, //, mod, rem, abs, min, max; sums,
unary minus and products by a constant are linear) worked out exactly in
unbounded integers; an assignment that divides by 0 is no solution, and
neither is one that gives a variable the model defines (an equation's, a
task's end) a value past the range.  Where some assignment of the domains
(every variable given one takes any of its values, whether the
constraints hold or not) makes a part pass the range, of a definition or
of a constraint, the answer may instead be the overflow error
representation_error(max_fd_integer); a defined variable past the range
is no such part, but a part of the expression defining it is.  Never a
proper subset of the solutions: the posting order may change only
whether they or the overflow come.  With the constraints posted first
their variables are unbounded while they are posted, so the overflow
raised then, before any domain is given, is accepted too.  So each
instance carries the solutions and whether the overflow may answer
(may_overflow, else exact).

Each instance is posted twice (the domains first; the constraints first,
those needing finite bounds after the domains), and each posting checks:
every variable's domain is a well-formed set holding every value some
solution gives it, and finite where there is a solution; labeling under
two option sets, the variables in a random order, finds the solutions
(searched twice: the second search must find the same); every fourth
instance minimize/1 or maximize/1 of a variable must give one solution
optimal among them.  Every labeling runs under a time limit.  An
overflow, where it may answer, ends the posting or the labeling that
meets it.
"""

import argparse
import itertools
import os
import random
import re
import subprocess
import sys

MIN = -2**28
MAX = 2**28 - 1

WINDOWS = [
    (MIN, MIN + 6), (MAX - 6, MAX), (-4, 4),
    (2**27 - 3, 2**27 + 2), (-2**27 - 2, -2**27 + 3),
    (16382, 16386), (-16386, -16382),
    (89478483, 89478487), (-89478487, -89478483),
    (10**8 - 2, 10**8 + 2),
]
COEFFS = [1, -1, 2, -2, 3, 7, -3, 2**28 - 1, -(2**28 - 1), -2**28, 2**27, 200000000,
          2**31 - 1, -(2**31 - 1), 2**31, -2**31, 2**32, 10**19, -(10**19)]
# Coefficients whose sums of a few pass a word, or 64 words, or whose
# products with values near the ends pass 64 bits.
WIDE = [2**31 - 1, 2**31, 2**31 + 1, 2**32 - 1, 2**32, 3 * 2**30, 10**10, 10**12, 2**40, 2**40 + 1]
RELS = ['#=', '#\\=', '#<', '#=<', '#>', '#>=']
LABELINGS = [[s, o, v] for s in ['leftmost', 'ff', 'ffc', 'min', 'max']
             for o in ['up', 'down'] for v in ['step', 'enum', 'bisect']]


def in_range(v):
    return MIN <= v <= MAX


class Undefined(Exception):
    """An assignment under which the model has no value: a division by
    zero, a defined variable past the range, a variable read that has no
    value."""


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def rem(a, b):
    return a - b * trunc_div(a, b)


def floor_mod(a, b):
    return a - b * (a // b)


# ---- Expressions: ('v', i), ('c', k), (op, a, b), ('neg', a), ('abs', a)

NONLINEAR = {'abs', 'min', 'max', '//', 'mod', 'rem', 'mul'}


def has_var(e):
    if e[0] == 'v':
        return True
    if e[0] == 'c':
        return False
    return any(has_var(a) for a in e[1:])


def is_part(e):
    """Whether the operation at e's top is a part: a nonlinear operation
    (a product of two expressions holding variables, not one by a
    constant) with a variable among its operands."""
    return e[0] in NONLINEAR and (e[0] != 'mul' or (has_var(e[1]) and has_var(e[2]))) and \
        any(has_var(a) for a in e[1:])


def evaluate(e, env, passed=None):
    """The value of e in unbounded integers; Undefined where it has none.
    passed, a list, gets every part whose operand (one holding a
    variable) or result lies past the range.  Every operand is worked
    out, so that a part beside a division by zero is seen too."""
    op = e[0]
    if op == 'v':
        if e[1] not in env:
            raise Undefined()
        return env[e[1]]
    if op == 'c':
        return e[1]
    args = []
    for a in e[1:]:
        try:
            args.append(evaluate(a, env, passed))
        except Undefined:
            args.append(None)
    part = is_part(e)
    if part and passed is not None:
        for a, v in zip(e[1:], args):
            if v is not None and has_var(a) and not in_range(v):
                passed.append(e)
    if None in args:
        raise Undefined()
    if op == 'neg':
        return -args[0]
    if op == '+':
        return args[0] + args[1]
    if op == '-':
        return args[0] - args[1]
    if op == 'mul':
        r = args[0] * args[1]
    elif op == 'abs':
        r = abs(args[0])
    elif op == 'min':
        r = min(args)
    elif op == 'max':
        r = max(args)
    else:
        if args[1] == 0:
            raise Undefined()
        r = {'//': trunc_div, 'mod': floor_mod, 'rem': rem}[op](args[0], args[1])
    # min and max with a constant operand beyond the range are decided by
    # it (the front end takes the constant or the other operand as is).
    decided = op in ('min', 'max') and any(not has_var(a) and not in_range(v) for a, v in zip(e[1:], args))
    if part and passed is not None and not decided and not in_range(r):
        passed.append(e)
    return r


def expr_text(e, names):
    op = e[0]
    if op == 'v':
        return names[e[1]]
    if op == 'c':
        return '(%d)' % e[1] if e[1] < 0 else str(e[1])
    if op == 'neg':
        return '(- %s)' % expr_text(e[1], names)
    if op in ('+', '-'):
        return '(%s %s %s)' % (expr_text(e[1], names), op, expr_text(e[2], names))
    if op == 'mul':
        return '(%s * %s)' % (expr_text(e[1], names), expr_text(e[2], names))
    if op == 'abs':
        return 'abs(%s)' % expr_text(e[1], names)
    if op in ('min', 'max'):
        return '%s(%s,%s)' % (op, expr_text(e[1], names), expr_text(e[2], names))
    return '(%s %s %s)' % (expr_text(e[1], names), op, expr_text(e[2], names))


def rel_holds(rel, a, b):
    return {'#=': a == b, '#\\=': a != b, '#<': a < b, '#=<': a <= b,
            '#>': a > b, '#>=': a >= b}[rel]


# ---- Generation

class Model:
    def __init__(self, rnd):
        self.rnd = rnd
        self.doms = []          # per variable: list of values, or None (defined)
        self.defs = []          # (var, kind, data): defined variables, in order
        self.cons = []          # constraints: (kind, data)

    def var(self, dom):
        self.doms.append(dom)
        return len(self.doms) - 1

    def free(self):
        return [i for i, d in enumerate(self.doms) if d is not None]


def window_domain(rnd, lo=None, hi=None):
    if lo is None:
        lo, hi = rnd.choice(WINDOWS)
    k = rnd.choice([1, 2, 2, 3, 3, 4])
    return sorted(rnd.sample(range(lo, hi + 1), min(k, hi - lo + 1)))


def random_small_const(rnd):
    return rnd.choice([-3, -2, -1, 0, 1, 2, 3, 5, 7, rnd.randint(-20, 20), MAX, MIN,
                       2**27, -2**27, 16384])


def gen_expr(m, rnd, depth, vars_):
    if depth == 0 or rnd.random() < 0.3:
        if rnd.random() < 0.85:
            return ('v', rnd.choice(vars_))
        return ('c', random_small_const(rnd))
    op = rnd.choice(['+', '-', 'neg', 'mul', 'mulc', 'abs', 'min', 'max', '//', 'mod', 'rem', 'sq'])
    if op == 'neg':
        return ('neg', gen_expr(m, rnd, depth - 1, vars_))
    if op == 'abs':
        a = gen_expr(m, rnd, depth - 1, vars_)
        return ('abs', a)
    if op == 'mulc':
        k = rnd.choice([2, -1, 3, -2, 2**27, 16384, 7])
        a = gen_expr(m, rnd, depth - 1, vars_)
        return ('mul', ('c', k), a) if rnd.random() < 0.5 else ('mul', a, ('c', k))
    if op == 'sq':
        a = gen_expr(m, rnd, depth - 1, vars_)
        return ('mul', a, a)
    a = gen_expr(m, rnd, depth - 1, vars_)
    if op in ('//', 'mod', 'rem') and rnd.random() < 0.5:
        # (X mod 1 is 0 whatever X is: the front end reads it as 0, and
        # an operand beside it needs no auxiliary.)
        b = ('c', rnd.choice([2, -2, 3, -3, 7, 5, MAX, MIN] + ([-1, 1] if op == '//' else [])))
    else:
        b = gen_expr(m, rnd, depth - 1, vars_)
        if op in ('mod', 'rem') and b[0] == 'c' and abs(b[1]) == 1:
            b = ('c', 3)
    if op in ('//', 'mod', 'rem') and any(not has_var(o) and not in_range(const_value(o)) for o in (a, b)):
        # A quotient or remainder of a constant beyond the range raises.
        return (op, ('v', rnd.choice(vars_)), ('c', 3))
    return (op, a, b)


def const_value(e):
    try:
        return evaluate(e, {})
    except Undefined:
        return 0


def gen_linear(m, rnd, vars_):
    """A linear comparison with repeated variables and wide coefficients."""
    if rnd.random() < 0.25:
        # Many terms of few variables with wide coefficients: merged past a
        # word, split into word-sized parts, or past 64 words.
        few = rnd.sample(vars_, min(len(vars_), rnd.randint(1, 2)))
        terms = [(rnd.choice(WIDE) * rnd.choice([1, -1]), rnd.choice(few)) for _ in range(rnd.randint(2, 12))]
    else:
        terms = [(rnd.choice(COEFFS) if rnd.random() < 0.7 else rnd.randint(-9, 9) or 1, rnd.choice(vars_))
                 for _ in range(rnd.randint(1, 6))]
    rel = rnd.choice(RELS)
    form = rnd.choice(['expr', 'expr', 'flip', 'sum', 'scalar', 'ac'])
    # A right-hand side near the values the sum takes.
    env = {v: rnd.choice(m.doms[v]) for v in vars_ if m.doms[v] is not None}
    for v, _, _ in m.defs:
        env.setdefault(v, 0)
    base = sum(k * env.get(x, 0) for k, x in terms)
    r = rnd.random()
    if r < 0.6:
        rhs = base + rnd.randint(-2, 2)
    elif r < 0.75:
        rhs = rnd.choice([MAX + 1, MIN - 1, 2**40, -2**40, MAX, MIN])
    else:
        rhs = rnd.randint(-2**30, 2**30)
    if form == 'sum':
        return ('sum', [x for _, x in terms], rel, rhs)
    if form == 'ac':
        if not in_range(rhs) or any(not in_range(k) for k, _ in terms):
            form = 'scalar'
        else:
            return ('ac', terms, rhs)
    if form == 'scalar':
        return ('scalar', terms, rel, rhs)
    return ('lin', terms, rel, rhs, form == 'flip')


def gen_comparison(m, rnd, vars_):
    if rnd.random() < 0.35:
        c = gen_linear(m, rnd, vars_)
        if c[0] == 'lin':
            return c
    a = gen_expr(m, rnd, 2, vars_)
    if rnd.random() < 0.5:
        b = gen_expr(m, rnd, 1, vars_)
    else:
        k = rnd.choice([3, -3, 2])
        b = ('+', ('mul', ('c', k), ('v', rnd.choice(vars_))), ('c', rnd.randint(-3, 3)))
    return ('cmp', a, rnd.choice(RELS), b)


def gen_formula(m, rnd, vars_, bools, depth):
    r = rnd.random()
    if depth == 0 or r < 0.35:
        if bools and rnd.random() < 0.25:
            return ('bvar', rnd.choice(bools))
        return gen_comparison(m, rnd, vars_)
    op = rnd.choice(['#<=>', '#=>', '#<=', '#\\/', '#/\\', '#\\', 'not'])
    if op == 'not':
        return ('not', gen_formula(m, rnd, vars_, bools, depth - 1))
    return (op, gen_formula(m, rnd, vars_, bools, depth - 1), gen_formula(m, rnd, vars_, bools, depth - 1))


def generate(rnd):
    m = Model(rnd)
    nfree = rnd.randint(2, 4)
    for _ in range(nfree):
        m.var(window_domain(rnd))
    nbools = rnd.choice([0, 0, 1, 2])
    bools = [m.var([0, 1]) for _ in range(nbools)]
    free = m.free()
    vars_ = free[:nfree]
    # Defined variables.
    for _ in range(rnd.choice([0, 1, 1, 2])):
        kind = rnd.choice(['eq', 'eq', 'eq', 'element', 'minmax', 'sum', 'task'])
        x = m.var(None)
        if kind == 'eq':
            e = gen_expr(m, rnd, 2, vars_)
            m.defs.append((x, 'eq', (e, rnd.random() < 0.5)))
        elif kind == 'element':
            i = m.var(sorted(rnd.sample(range(0, 5), rnd.randint(1, 3))))
            items = [('v', rnd.choice(vars_)) if rnd.random() < 0.6 else ('c', random_small_const(rnd))
                     for _ in range(rnd.randint(1, 4))]
            m.defs.append((x, 'element', (i, items)))
        elif kind == 'minmax':
            items = [rnd.choice(vars_) for _ in range(rnd.randint(1, 3))]
            m.defs.append((x, rnd.choice(['minimum', 'maximum']), items))
        elif kind == 'sum':
            terms = [(rnd.choice([1, -1, 2, 2**28 - 1, 3]), rnd.choice(vars_)) for _ in range(rnd.randint(1, 3))]
            m.defs.append((x, 'sumdef', terms))
        else:
            # A cumulative task at the range's top: its end defined.
            s = m.var(window_domain(rnd, MAX - 6, MAX))
            d = m.var(sorted(rnd.sample(range(0, 5), rnd.randint(1, 3))))
            m.defs.append((x, 'end', (s, d)))
        vars_ = vars_ + [x]
    tasks = [(x, data) for x, k, data in m.defs if k == 'end']
    ncons = rnd.randint(1, 3)
    for _ in range(ncons):
        kind = rnd.choice(['cmp', 'cmp', 'lin', 'lin', 'reif', 'reif', 'reif', 'table', 'relation',
                           'alldiff', 'element_rel', 'case', 'disjoint1'])
        if kind == 'cmp':
            m.cons.append(gen_comparison(m, rnd, vars_))
        elif kind == 'lin':
            m.cons.append(gen_linear(m, rnd, vars_))
        elif kind == 'reif':
            if not bools:
                bools.append(m.var([0, 1]))
            f = gen_formula(m, rnd, vars_, bools, rnd.randint(1, 2))
            if f[0] == 'bvar' or rnd.random() < 0.5:
                f = ('#<=>', ('bvar', rnd.choice(bools)), f)
            m.cons.append(('formula', f))
        elif kind == 'table':
            xs = [rnd.choice(vars_) for _ in range(rnd.randint(1, 3))]
            rows = []
            for _ in range(rnd.randint(1, 5)):
                row = []
                for x in xs:
                    dom = m.doms[x] or [MIN, MAX, 0]
                    row.append(rnd.choice(dom + [rnd.choice([MIN, MAX, 0, 1])]))
                rows.append(row)
            m.cons.append(('table', xs, rows))
        elif kind == 'relation':
            x, y = rnd.choice(vars_), rnd.choice(vars_)
            keys = sorted(set(rnd.choice((m.doms[x] or [0]) + [MIN, MAX]) for _ in range(rnd.randint(1, 3))))
            pairs = []
            for k in keys:
                ys = m.doms[y] or [MIN, MAX]
                a = rnd.choice(ys + [MIN, MAX])
                b = rnd.choice(ys + [MIN, MAX])
                pairs.append((k, min(a, b), max(a, b)))
            m.cons.append(('relation', x, pairs, y))
        elif kind == 'alldiff':
            xs = rnd.sample(vars_, min(len(vars_), rnd.randint(2, 3)))
            m.cons.append(('alldiff', xs, rnd.choice(['all_different', 'all_distinct', 'bound', 'local', 'global'])))
        elif kind == 'case':
            # Two levels over (X, Y): X's intervals, each to a node of Y's.
            x, y = rnd.sample(free[:nfree], 2) if nfree >= 2 else (vars_[0], vars_[0])
            xs = sorted(set(rnd.choice(m.doms[x] + [MIN, MAX]) for _ in range(4)))
            cuts = sorted(rnd.sample(xs, min(len(xs), rnd.randint(1, 2))))
            branches = []
            lo = rnd.choice([MIN, cuts[0]])
            for k, c in enumerate(cuts):
                hi = c
                if lo <= hi:
                    ys = sorted(rnd.choice(m.doms[y] + [MIN, MAX]) for _ in range(2))
                    branches.append(((lo, hi), (ys[0], ys[1])))
                lo = hi + 1
            if branches:
                m.cons.append(('case', x, y, branches))
        elif kind == 'disjoint1':
            # Items at the range's top, their ends past it: no variable
            # holds an end, so it is taken exactly.
            items = []
            for _ in range(rnd.randint(2, 3)):
                o = m.var(window_domain(rnd, MAX - 6, MAX)) if rnd.random() < 0.7 else m.var(window_domain(rnd, MIN, MIN + 6))
                items.append((o, rnd.choice([0, 1, 2, 3, 9])))
            m.cons.append(('disjoint1', items))
        else:
            items = [rnd.choice(vars_) for _ in range(rnd.randint(1, 3))]
            i = rnd.choice(vars_)
            m.cons.append(('element_rel', i, items, rnd.choice(vars_)))
    if tasks:
        limit = rnd.choice([1, 2, 3])
        hs = [rnd.choice([0, 1, 2]) for _ in tasks]
        m.cons.append(('cumulative', [(data, e, h) for (e, data), h in zip(tasks, hs)], limit))
    rnd.shuffle(m.cons)
    # Two variables unified after posting, now and then: the constraints
    # on them see their terms become one variable.
    m.alias = None
    if rnd.random() < 0.15:
        m.alias = tuple(rnd.sample(free[:nfree], 2))
    return m


# ---- Families beside the general models
#
# Each draws a model as generate/1 does, narrower and denser where faults
# hid: many terms of few variables with wide coefficients under every
# relation (merged past a word, split into word-sized parts, past 64
# words, a right-hand side past 64 bits); quotients and remainders of
# values at both ends by negative and positive divisors; the library's
# indexicals over shifted, negated and added sets (the definitions are in
# the checker's text).


def gen_coefficients(rnd):
    m = Model(rnd)
    nv = rnd.randint(1, 3)
    for _ in range(nv):
        m.var(window_domain(rnd))
    vs = list(range(nv))
    terms = [(rnd.choice(WIDE + [7, 1, 2, 2**28 - 1, 2**28]) * rnd.choice([1, -1]), rnd.choice(vs))
             for _ in range(rnd.randint(2, 12))]
    pick = {v: rnd.choice(m.doms[v]) for v in vs}
    rhs = sum(k * pick[x] for k, x in terms) + rnd.choice([0, 0, 1, -1, 2**31, -(2**31)])
    rel = rnd.choice(RELS)
    form = rnd.choice(['lin', 'scalar', 'reif', 'neg', 'or'])
    if form == 'lin':
        m.cons.append(('lin', terms, rel, rhs, rnd.random() < 0.5))
    elif form == 'scalar':
        m.cons.append(('scalar', terms, rel, rhs))
    else:
        b = m.var([0, 1])
        f = ('lin', terms, rel, rhs, False)
        m.cons.append(('formula', {'reif': ('#<=>', ('bvar', b), f), 'neg': ('not', f),
                                   'or': ('#\\/', f, ('bvar', b))}[form]))
    m.alias = None
    return m


def gen_divmod(rnd):
    m = Model(rnd)
    x = m.var(window_domain(rnd))
    if rnd.random() < 0.5:
        y = m.var(sorted(set(rnd.choice([-1, -2, -3, 1, 2, 3, 7, -7, MIN, MAX, -MAX, MIN + 1, 2**27, -2**27])
                             for _ in range(rnd.randint(1, 3)))))
    else:
        y = m.var(window_domain(rnd))
    e = (rnd.choice(['//', 'mod', 'rem']), ('v', x), ('v', y))
    if rnd.random() < 0.4:
        r = m.var(None)
        m.defs.append((r, 'eq', (e, True)))
    elif rnd.random() < 0.5:
        m.cons.append(('cmp', e, rnd.choice(RELS), ('c', rnd.choice([0, 1, -1, rnd.randint(-5, 5), MIN, MAX]))))
    else:
        z = m.var(window_domain(rnd))
        m.cons.append(('cmp', e, rnd.choice(RELS), ('v', z)))
    m.alias = None
    return m


# name/arity: the relation, and whether its second argument is defined
# by the first (then it may be left without a domain).
INDEXICALS = {
    'rm_shift': (lambda x, y, c: y == x + c, True),
    'rm_negated': (lambda x, y, c: y == c - x, True),
    'rm_apart': (lambda x, y, c: x != y + c, False),
}


def gen_indexicals(rnd):
    m = Model(rnd)
    name = rnd.choice(sorted(INDEXICALS) + ['rm_sum'])
    c = rnd.choice([1, -1, 5, -5, 2**27, -2**27, MAX, MIN, 3])
    x = m.var(window_domain(rnd))
    if name == 'rm_sum':
        y = m.var(window_domain(rnd))
        z = m.var(window_domain(rnd) if rnd.random() < 0.5 else None)
        if m.doms[z] is None:
            m.defs.append((z, 'offset', (x, y, None)))
            m.cons.append(('raw', 'rm_sum(%s,%s,%s)', lambda env: True, (x, y, z)))
        else:
            m.cons.append(('raw', 'rm_sum(%s,%s,%s)', lambda env, x=x, y=y, z=z: env[z] == env[x] + env[y], (x, y, z)))
    else:
        f, defined = INDEXICALS[name]
        y = m.var(window_domain(rnd) if not defined or rnd.random() < 0.5 else None)
        text = '%s(%%s,%%s,%s)' % (name, int_text(c))
        if m.doms[y] is None:
            m.defs.append((y, 'offset', (x, c, name == 'rm_shift')))
            m.cons.append(('raw', text, lambda env: True, (x, y)))
        else:
            m.cons.append(('raw', text, lambda env, x=x, y=y, f=f, c=c: f(env[x], env[y], c), (x, y)))
    m.alias = None
    return m


FAMILIES = [(0.7, generate), (0.1, gen_coefficients), (0.1, gen_divmod), (0.1, gen_indexicals)]


# The most assignments the brute force walks in a model: beyond, the
# model is drawn again (its solutions, written out, could pass what one
# clause holds).
SPACE_LIMIT = 100000


def generate_any(rnd):
    while True:
        r = rnd.random()
        g = generate
        for p, f in FAMILIES:
            if r < p:
                g = f
                break
            r -= p
        m = g(rnd)
        space = 1
        for d in m.doms:
            space *= len(d) if d is not None else 1
        if space <= SPACE_LIMIT:
            return m


# ---- Brute force

def lin_value(terms, env):
    return sum(k * env[x] for k, x in terms)


def defined_value(kind, data, env, passed=None):
    """The value a definition (its kind and data) gives its variable,
    maybe past the range; Undefined where it gives none."""
    if kind == 'eq':
        return evaluate(data[0], env, passed)
    if kind == 'element':
        i, items = data
        vals = []
        for t in items:
            try:
                vals.append(evaluate(t, env, passed))
            except Undefined:
                vals.append(None)
        idx = env[i]
        if not 1 <= idx <= len(items) or vals[idx - 1] is None:
            raise Undefined()
        return vals[idx - 1]
    if kind == 'minimum':
        return min(env[y] for y in data)
    if kind == 'maximum':
        return max(env[y] for y in data)
    if kind == 'sumdef':
        return lin_value(data, env)
    if kind == 'offset':
        # defined by an indexical: X + C, C - X, or X + Y (plus None)
        y, c, plus = data
        return env[y] + env[c] if plus is None else env[y] + c if plus else c - env[y]
    s, d = data
    return env[s] + env[d]


def define(m, env):
    """Gives the defined variables their values; Undefined where one has
    none within the range."""
    for x, kind, data in m.defs:
        v = defined_value(kind, data, env)
        if not in_range(v):
            raise Undefined()
        env[x] = v


def formula_value(f, env):
    op = f[0]
    if op == 'bvar':
        return env[f[1]] == 1
    if op in ('cmp', 'lin', 'sum', 'scalar', 'ac'):
        return constraint_holds(f, env)
    if op == 'not':
        return not formula_value(f[1], env)
    a = formula_value(f[1], env)
    b = formula_value(f[2], env)
    return {'#<=>': a == b, '#=>': (not a) or b, '#<=': a or not b, '#\\/': a or b,
            '#/\\': a and b, '#\\': a != b}[op]


def constraint_holds(c, env):
    k = c[0]
    if k == 'cmp':
        return rel_holds(c[2], evaluate(c[1], env), evaluate(c[3], env))
    if k == 'lin':
        return rel_holds(c[2], lin_value(c[1], env), c[3])
    if k == 'sum':
        return rel_holds(c[2], sum(env[x] for x in c[1]), c[3])
    if k == 'scalar':
        return rel_holds(c[2], lin_value(c[1], env), c[3])
    if k == 'ac':
        return lin_value(c[1], env) == c[2]
    if k == 'formula':
        return formula_value(c[1], env)
    if k == 'table':
        return [env[x] for x in c[1]] in c[2]
    if k == 'relation':
        xv, yv = env[c[1]], env[c[3]]
        return any(key == xv and lo <= yv <= hi for key, lo, hi in c[2])
    if k == 'alldiff':
        vals = [env[x] for x in c[1]]
        return len(set(vals)) == len(vals)
    if k == 'element_rel':
        idx = env[c[1]]
        return 1 <= idx <= len(c[2]) and env[c[2][idx - 1]] == env[c[3]]
    if k == 'raw':
        return c[2](env)
    if k == 'case':
        xv, yv = env[c[1]], env[c[2]]
        return any(a <= xv <= b and e <= yv <= f for (a, b), (e, f) in c[3])
    if k == 'disjoint1':
        its = [(env[o], d) for o, d in c[1] if d > 0]
        return all(s1 + d1 <= s2 or s2 + d2 <= s1 for i, (s1, d1) in enumerate(its) for s2, d2 in its[i + 1:])
    if k == 'cumulative':
        events = []
        for (s, d), e, h in c[1]:
            if env[d] > 0 and h > 0:
                events.append((env[s], h))
                events.append((env[e], -h))
        events.sort(key=lambda p: (p[0], p[1]))
        load = 0
        for _, dh in events:
            load += dh
            if load > c[2]:
                return False
        return True
    raise ValueError(k)


def solutions(m):
    """The model's solutions: its parts worked out exactly, its defined
    variables within the range."""
    free = [i for i, d in enumerate(m.doms) if d is not None]
    sols = []
    for vals in itertools.product(*(m.doms[i] for i in free)):
        env = dict(zip(free, vals))
        try:
            define(m, env)
            if (m.alias is None or env[m.alias[0]] == env[m.alias[1]]) and \
                    all(constraint_holds(c, env) for c in m.cons):
                sols.append([env[i] for i in range(len(m.doms))])
        except Undefined:
            pass
    sols.sort()
    return sols


def compared(c):
    """The expressions a constraint (or formula) compares."""
    if c[0] == 'cmp':
        return [c[1], c[3]]
    if c[0] == 'formula':
        return compared(c[1])
    if c[0] in ('not', '#<=>', '#=>', '#<=', '#\\/', '#/\\', '#\\'):
        return [e for f in c[1:] for e in compared(f)]
    return []


def part_passes(m):
    """Whether some assignment of the domains (each variable given one
    takes any of its values; no constraint need hold) makes a part of a
    definition or a constraint pass the range: where one does, the
    overflow may answer.  A defined variable is given the value its
    definition has where it has one within the range; the parts reading
    it have none otherwise."""
    free = [i for i, d in enumerate(m.doms) if d is not None]
    exprs = [e for c in m.cons for e in compared(c)]
    for vals in itertools.product(*(m.doms[i] for i in free)):
        env = dict(zip(free, vals))
        passed = []
        for x, kind, data in m.defs:
            try:
                v = defined_value(kind, data, env, passed)
            except (Undefined, KeyError):
                continue
            if in_range(v):
                env[x] = v
        for e in exprs:
            try:
                evaluate(e, env, passed)
            except Undefined:
                pass
        if passed:
            return True
    return False


# ---- Prolog text

def names_of(m):
    return ['X%d' % i for i in range(len(m.doms))]


def int_text(k):
    return '(%d)' % k if k < 0 else str(k)


def lin_text(terms, names):
    return ' + '.join('%s*%s' % (int_text(k), names[x]) for k, x in terms)


def formula_text(f, names):
    op = f[0]
    if op == 'bvar':
        return names[f[1]]
    if op in ('cmp', 'lin'):
        return '(%s)' % constraint_text(f, names)
    if op == 'not':
        return '(#\\ %s)' % formula_text(f[1], names)
    return '(%s %s %s)' % (formula_text(f[1], names), op, formula_text(f[2], names))


def constraint_text(c, names):
    k = c[0]
    if k == 'cmp':
        return '%s %s %s' % (expr_text(c[1], names), c[2], expr_text(c[3], names))
    if k == 'lin':
        if c[4]:
            return '%s %s %s' % (int_text(c[3]), flip(c[2]), lin_text(c[1], names))
        return '%s %s %s' % (lin_text(c[1], names), c[2], int_text(c[3]))
    if k == 'sum':
        return 'sum([%s],%s,%s)' % (','.join(names[x] for x in c[1]), c[2], int_text(c[3]))
    if k == 'scalar':
        return 'scalar_product([%s],[%s],%s,%s)' % (','.join(int_text(a) for a, _ in c[1]),
                                                    ','.join(names[x] for _, x in c[1]), c[2], int_text(c[3]))
    if k == 'ac':
        return 'ac_linear([%s],[%s],%s)' % (','.join(int_text(a) for a, _ in c[1]),
                                            ','.join(names[x] for _, x in c[1]), int_text(c[2]))
    if k == 'formula':
        return formula_text(c[1], names)
    if k == 'table':
        return 'table([[%s]],[%s])' % (','.join(names[x] for x in c[1]),
                                       ','.join('[%s]' % ','.join(int_text(v) for v in r) for r in c[2]))
    if k == 'relation':
        return 'relation(%s,[%s],%s)' % (names[c[1]], ','.join('%s-(%s..%s)' % (int_text(a), int_text(lo), int_text(hi))
                                                               for a, lo, hi in c[2]), names[c[3]])
    if k == 'alldiff':
        xs = '[%s]' % ','.join(names[x] for x in c[1])
        if c[2] in ('all_different', 'all_distinct'):
            return '%s(%s)' % (c[2], xs)
        return 'all_different(%s,[consistency(%s)])' % (xs, c[2])
    if k == 'element_rel':
        return 'element(%s,[%s],%s)' % (names[c[1]], ','.join(names[x] for x in c[2]), names[c[3]])
    if k == 'raw':
        return c[1] % tuple(names[x] for x in c[3])
    if k == 'case':
        return "case(f(A,B),[f(%s,%s)],[node(0,A,[%s])|[%s]])" % (
            names[c[1]], names[c[2]],
            ','.join('(%s..%s)-%d' % (int_text(a), int_text(b), i + 1) for i, ((a, b), _) in enumerate(c[3])),
            ','.join('node(%d,B,[(%s..%s)])' % (i + 1, int_text(e), int_text(f)) for i, (_, (e, f)) in enumerate(c[3])))
    if k == 'disjoint1':
        return 'disjoint1([%s])' % ','.join('%s-%d' % (names[o], d) for o, d in c[1])
    if k == 'cumulative':
        return 'cumulative([%s],[limit(%d)])' % (','.join('task(%s,%s,%s,%d,%d)' % (names[s], names[d], names[e], h, i + 1)
                                                          for i, ((s, d), e, h) in enumerate(c[1])), c[2])
    raise ValueError(k)


def flip(rel):
    return {'#=': '#=', '#\\=': '#\\=', '#<': '#>', '#=<': '#>=', '#>': '#<', '#>=': '#=<'}[rel]


def def_text(d, names):
    x, kind, data = d
    if kind == 'eq':
        e, left = data
        return ('%s #= %s' if left else '%s #= %s') % ((names[x], expr_text(e, names)) if left
                                                       else (expr_text(e, names), names[x]))
    if kind == 'element':
        i, items = data
        return 'element(%s,[%s],%s)' % (names[i], ','.join(expr_text(t, names) for t in items), names[x])
    if kind in ('minimum', 'maximum'):
        return '%s(%s,[%s])' % (kind, names[x], ','.join(names[y] for y in data))
    if kind == 'sumdef':
        return '%s #= %s' % (names[x], lin_text(data, names))
    if kind == 'offset':
        return 'true'      # defined by an indexical
    s, d = data
    return '%s #= %s + %s' % (names[x], names[s], names[d])


def has_part(e):
    if e[0] in ('v', 'c'):
        return False
    if e[0] in NONLINEAR and (e[0] != 'mul' or (has_var(e[1]) and has_var(e[2]))):
        return True
    return any(has_part(a) for a in e[1:])


def formula_has_part(f):
    if f[0] == 'bvar':
        return False
    if f[0] == 'cmp':
        return has_part(f[1]) or has_part(f[3])
    if f[0] in ('lin', 'sum', 'scalar', 'ac'):
        return False
    return any(formula_has_part(a) for a in f[1:])


def def_has_part(d):
    x, kind, data = d
    if kind == 'eq':
        return has_part(data[0])
    if kind == 'element':
        return any(has_part(t) for t in data[1])
    return False


def con_has_part(c):
    if c[0] == 'cmp':
        return has_part(c[1]) or has_part(c[3])
    if c[0] == 'formula':
        return formula_has_part(c[1])
    return False


def dom_text(dom):
    if dom is None:
        return 'inf..sup'
    return '{%s}' % ','.join(str(v) for v in dom)


def instance_fact(ident, m, rnd):
    names = names_of(m)
    n = len(m.doms)
    exact = solutions(m)
    overflow = 'may_overflow' if part_passes(m) else 'exact'
    goals = [def_text(d, names) for d in m.defs] + [constraint_text(c, names) for c in m.cons]
    finite_goals = [constraint_text(c, names) for c in m.cons if c[0] in ('cumulative', 'ac', 'disjoint1')]
    if m.alias is not None:
        finite_goals.append('%s = %s' % (names[m.alias[0]], names[m.alias[1]]))
    open_goals = [g for g in goals if g not in finite_goals]
    rnd.shuffle(open_goals)
    # Posted first, the constraints holding parts come before the others:
    # one of those (table/2 with one row, X #= 2*2) may fix a variable
    # that a part then reads as an integer, worked out exactly.
    with_parts = [def_text(d, names) for d in m.defs if def_has_part(d)] + \
        [constraint_text(c, names) for c in m.cons if con_has_part(c)]
    open_goals = [g for g in open_goals if g in with_parts] + [g for g in open_goals if g not in with_parts]
    # Constraints needing finite bounds come after the definitions.
    order_a = list(open_goals)
    rnd.shuffle(order_a)
    order_a += finite_goals
    doms = ','.join(dom_text(d) for d in m.doms)
    # Labeling goes over the variables given domains, in a random order;
    # the defined ones must be fixed then (their domains may be wide
    # hulls: element/3's value).
    perm = [i for i in range(n) if m.doms[i] is not None]
    rnd.shuffle(perm)
    perm += [i for i in range(n) if m.doms[i] is None]
    labs = rnd.sample(LABELINGS, 2)
    opt = 'none'
    if ident % 4 == 0:
        k = rnd.randrange(n)
        opt = 'opt(%s,%d,[%s])' % (rnd.choice(['minimize', 'maximize']), k + 1, ','.join(rnd.choice(LABELINGS)))
    vs = '[%s]' % ','.join(names)
    nl = len([i for i in range(n) if m.doms[i] is not None])
    order = '[%s]/[%s]' % (','.join(names[i] for i in perm[:nl]), ','.join(names[i] for i in perm[nl:]))

    def conj(gs):
        return '(%s)' % ','.join(gs) if gs else 'true'

    sols_text = lambda ss: '[%s]' % ','.join('[%s]' % ','.join(str(v) for v in s) for s in ss)
    return ('rm(%d, %s-[%s]-%s,\n   %s,\n   %s,\n   %s,\n   [%s], %s,\n   %s,\n   %s).\n'
            % (ident, vs, doms, order, conj(order_a), conj(open_goals), conj(finite_goals),
               ','.join('[%s]' % ','.join(l) for l in labs), opt,
               sols_text(exact), overflow))


# The check every written file includes (its instances are rm/9 facts).
CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                       "tests", "prolog", "shared", "range_models.pl")

DRIVER = r"""
main :-
        rm_count(N),
        rm_loop(1, N, 0-0, Bad-Over),
        format("range_models: ~d instances, ~d with a disagreement, ~d with a documented fault~n",
               [N, Bad, Over]).

% rm_short(+T, -S): T with every list past 6 elements cut short.
rm_short(T, T) :- var(T), !.
rm_short(T, S) :- T = [_|_], !, rm_cut(T, 6, S).
rm_short(T, S) :- compound(T), !, T =.. [F|As], rm_shorts(As, Bs), S =.. [F|Bs].
rm_short(T, T).

rm_shorts([], []).
rm_shorts([A|As], [B|Bs]) :- rm_short(A, B), rm_shorts(As, Bs).

rm_cut([], _, []) :- !.
rm_cut(L, 0, [etc]) :- L \== [], !.
rm_cut([X|Xs], K, [Y|Ys]) :- !, rm_short(X, Y), K1 is K - 1, rm_cut(Xs, K1, Ys).
rm_cut(T, _, T).

rm_loop(I, N, Counts, Counts) :- I > N, !.
rm_loop(I, N, Bad0-Over0, Counts) :-
        rm_check(I, B, O),
        (   B == [] -> Bad1 = Bad0
        ;   Bad1 is Bad0 + 1,
            rm_short(B, S),
            format("MISMATCH ~d ~q~n", [I, S])
        ),
        (   O == [] -> Over1 = Over0
        ;   Over1 is Over0 + 1,
            rm_short(O, SO),
            format("KNOWN ~d ~q~n", [I, SO])
        ),
        I1 is I + 1,
        rm_loop(I1, N, Bad1-Over1, Counts).
"""


def write_file(out, seed, first, count, tests):
    rnd = random.Random(seed * 1000003 + first)
    out.write('%% Generated by tools/gen_range_models.py%s: do not edit by hand.\n'
              % ('' if not tests else ' --count %d' % count))
    out.write('% Random small models at the ends of the integer range (linear with\n'
              '% wide and merged coefficients, nonlinear parts, reified formulas,\n'
              '% element, table, relation, all_different, minimum, maximum,\n'
              '% cumulative), each posted with its domains first and with its\n'
              '% constraints first, against the generator\'s brute force.\n')
    # The test file includes the check by its place beside it; a run's
    # files, written elsewhere, by its whole path.
    checker = 'shared/range_models.pl' if tests else os.path.realpath(CHECKER)
    out.write('\n:- use_module(library(clpfd)).\n:- use_module(library(timeout)).\n\n'
              ":- include('%s').\n" % checker)
    out.write('\n')
    for i in range(first, first + count):
        m = generate_any(rnd)
        out.write(instance_fact(i - first + 1, m, rnd))
    out.write('\n')
    if tests:
        for i in range(1, count + 1):
            out.write('test(range_models_%d) :- rm_check(%d, []).\n' % (i, i))
    else:
        out.write('rm_count(%d).\n' % count)
        out.write(DRIVER)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--count', type=int, default=400)
    ap.add_argument('--seed', type=int, default=7331)
    ap.add_argument('--run', action='store_true', help='write the instances to --out and run them')
    ap.add_argument('--prolog-main', help='the program that runs them (with --run)')
    ap.add_argument('--prefix', default='', help='words before it, e.g. the emulator, | between')
    ap.add_argument('--out', default='range_models_run', help='the files\' stem (with --run)')
    ap.add_argument('--chunk', type=int, default=500, help='instances a file (with --run)')
    ap.add_argument('--jobs', type=int, default=3, help='files run at once (with --run)')
    a = ap.parse_args()
    if a.run:
        # make oracle-range-models passes N, SEED and JOBS so.
        if os.environ.get('RANGE_MODELS_N'):
            a.count = int(os.environ['RANGE_MODELS_N'])
        if os.environ.get('RANGE_MODELS_SEED'):
            a.seed = int(os.environ['RANGE_MODELS_SEED'])
        if os.environ.get('RANGE_MODELS_JOBS'):
            a.jobs = int(os.environ['RANGE_MODELS_JOBS'])
    prefix = [w for w in re.split(r'[|\s]+', a.prefix) if w]
    if not a.run:
        write_file(sys.stdout, a.seed, 0, a.count, True)
        return 0
    files = []
    for k, first in enumerate(range(0, a.count, a.chunk)):
        path = '%s_%d.pl' % (a.out, k)
        with open(path, 'w') as f:
            write_file(f, a.seed + 1, first, min(a.chunk, a.count - first), False)
        files.append(path)
    bad = total = over = 0
    pending = list(files)
    running = []
    ok = True
    while pending or running:
        while pending and len(running) < a.jobs:
            p = pending.pop(0)
            running.append((p, subprocess.Popen(prefix + [a.prolog_main, p], stdout=subprocess.PIPE,
                                                stderr=subprocess.STDOUT, text=True)))
        p, proc = running.pop(0)
        out, _ = proc.communicate()
        summary = [l for l in out.splitlines() if l.startswith('range_models:')]
        for line in out.splitlines():
            if not line.startswith('range_models:'):
                print('%s: %s' % (p, line))
        if proc.returncode != 0 or not summary:
            print('%s: exit %s, no summary' % (p, proc.returncode))
            ok = False
            continue
        words = summary[0].split()
        total += int(words[1])
        bad += int(words[3])
        over += int(words[7])
    print('range_models: %d instances, %d with a disagreement, %d with a documented fault '
          '(an overflow of ac_linear/3, creeping in one posting order)' % (total, bad, over))
    return 0 if ok and bad == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
