#!/usr/bin/env python3
"""Random arithmetic comparisons of library(clpfd) at the ends of the
range, posted every way and labeled, against an exact oracle in Python's
unbounded integers.

    tools/random_range_ends.py --count 20000 --binary build/prolog_main
    tools/random_range_ends.py --count 60 --known FAULT-subset -- qemu-i386 build/prolog_main
    make range-ends-oracle N=20000 SEED=n JOBS=n        (the build's prolog_main)

An instance is one comparison (#=, #\\=, #<, #=<, #>, #>=) whose sides
hold abs, *, //, mod, rem, min, max, unary minus and sums, with a
variable on each side, plain or inside a formula of library(clpfd)'s
connectives (B #<=> C, C #<=> B, B #=> C, C #=> B, B #<= C, C1 #<=> C2,
C1 #=> C2, C1 #\\/ C2, C #\\/ B, #\\ C, C1 #\\ C2, C1 #/\\ C2), over two or
three variables whose domains hold 2 to 4 values drawn near both ends of
the range (-2^28, 2^28-1, +-2^27, +-134217727, +-16384, ...) mixed with
small ones, or only small ones (the middle region, where the solver's
answers must be the oracle's exactly: that region checks the oracle's
conventions).  Some instances fix one variable (X = v rather than a
domain).  Each instance is posted six ways (three orders: the domains
first, the constraint first, one domain goal after the constraint; each
compiled, the constraint the body of a clause of the consulted file, and
called, the constraint a term given to call/1), and each posting labels
all its variables (labeling([], Vs)) under time_out/3, printing each
solution as found and how it ended.

The oracle: the answer is the set of assignments of the domains under
which the formula holds in exact integer arithmetic (// truncates toward
zero, rem takes the sign of the dividend, mod that of the divisor; a
division by zero anywhere in the formula leaves the assignment no
solution).  A posting may instead raise representation_error(max_fd_integer)
where some assignment of the domains makes a part pass the range: an
operand or the result of abs, *, //, mod, rem, min, max or unary minus, or
a term of a sum (a sum's own value, on a side of a comparison, is no
part).  Raised while the constraint is posted, or a domain after it,
before the last of those is set, the overflow is judged by the domains
then: a variable without one ranges over the whole range.  Each posting is
classified:

    ok-exact        the solutions are the oracle's
    ok-overflow     the overflow where a part can pass the range, every
                    solution printed before it true
    FAULT-subset    some solutions missing, and nothing said
    FAULT-wrong     a solution printed that is none (or printed twice)
    FAULT-overflow  the overflow where no part can pass the range
    FAULT-other     another error, a time-out, a crash or a hang

Each batch of postings runs in one process (--batch postings, --jobs
processes at a time, files kept under --work); a crash or a hang ends
that posting as FAULT-other and the batch goes on in a new process from
the next.  Prints the counts per class by family, region, order and mode,
the first faults and the shortest goals of each class, then the shortest
of distinct constraints shrunk (--shrink: a value less in a domain, a
part replaced by an operand, a constant by 1, a connective by one of its
comparisons, for as long as the class stays).  Exits 1 when
there is a fault of a class not named by --known (--strict: of any
class).  Deterministic for a seed.
"""
import argparse
import collections
import itertools
import json
import os
import random
import re
import selectors
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_range_models import MAX, MIN, RELS, floor_mod, in_range, rel_holds, rem, trunc_div  # noqa: E402
from random_reified import lit  # noqa: E402

SEED = 20270301
CLASSES = ["ok-exact", "ok-overflow", "FAULT-subset", "FAULT-wrong", "FAULT-overflow", "FAULT-other"]
FAULTS = [c for c in CLASSES if c.startswith("FAULT")]
ORDERS = ["domains-first", "constraint-first", "one-after"]
MODES = ["compiled", "called"]

# Values of the ends region: both ends, the points whose doubles reach
# them (2^27), whose squares do (16384), whose triples do (89478485).
ENDS = [MIN, MIN + 1, MIN + 2, MAX, MAX - 1, MAX - 2, 2**27, -2**27, 2**27 - 1, -(2**27 - 1),
        2**27 + 1, -(2**27 + 1), 16384, -16384, 16383, 89478485, -89478486]
SMALL = [-3, -2, -1, 0, 1, 2, 3]
# Constants written in the expressions (all within the range).
CONSTS = [MAX, MIN, 2**27, -2**27, 2**27 - 1, -(2**27 - 1), 16384]

SUMS = ("+", "-")
UNARY = ("abs", "neg")
INFIX = {"mul": "*", "//": "//", "mod": "mod", "rem": "rem"}
DIVISIONS = ("//", "mod", "rem")

# The forms a comparison C is posted in (C2 a second comparison, B a 0/1
# variable): the families.
FAMILIES = ["plain", "B<=>C", "C<=>B", "B=>C", "C=>B", "B<=C", "C<=>C2", "C=>C2", "C\\/C2", "C\\/B",
            "#\\C", "C#\\C2", "C/\\C2"]


# ---- Expressions: ('v', name), ('c', k), (op, a) for abs and neg,
# (op, a, b) for the others (mul, //, mod, rem, min, max, +, -).

def has_var(e):
    return e[0] == "v" or (e[0] != "c" and any(has_var(a) for a in e[1:]))


def gen_leaf(rng, names, ends):
    if rng.random() < 0.78:
        return ("v", rng.choice(names))
    if ends and rng.random() < 0.4:
        return ("c", rng.choice(CONSTS))
    return ("c", rng.choice([1, 2, 3, -1, -2, 5]))


def gen_expr(rng, names, depth, ends):
    """An expression; ends: its constants may lie at the range's ends."""
    if depth <= 0 or rng.random() < 0.3:
        return gen_leaf(rng, names, ends)
    op = rng.choice(["abs", "neg", "mul", "mul", "//", "mod", "rem", "min", "max", "+", "+", "-", "k*"])
    if op in UNARY:
        return (op, gen_expr(rng, names, depth - 1, ends))
    if op == "k*":
        # A multiple: linear as written, a term of a sum.
        return ("mul", ("c", rng.choice([2, -2, 3, -1] + ([2**27, 16384] if ends else []))), ("v", rng.choice(names)))
    a = gen_expr(rng, names, depth - 1, ends)
    b = gen_expr(rng, names, depth - 1, ends)
    if op in DIVISIONS and b[0] == "c" and b[1] == 0:
        b = ("c", -1)
    return (op, a, b)


def gen_side(rng, names, depth, ends):
    while True:
        e = gen_expr(rng, names, depth, ends)
        if has_var(e):
            return e


def wrap(e, t):
    """t, the text of e, as an operand of an infix operator."""
    if e[0] == "v" or (e[0] == "c" and e[1] >= 0) or e[0] in ("abs", "min", "max"):
        return t
    return f"({t})"


def expr_text(e):
    op = e[0]
    if op == "v":
        return e[1]
    if op == "c":
        return lit(e[1])
    if op == "abs":
        return f"abs({expr_text(e[1])})"
    if op == "neg":
        # -(5), not -5: a minus written before a number makes it a
        # negative integer, not a unary minus.
        return f"-{e[1][1]}" if e[1][0] == "v" else f"-({expr_text(e[1])})"
    if op in ("min", "max"):
        return f"{op}({expr_text(e[1])}, {expr_text(e[2])})"
    a = expr_text(e[1])
    left = a if op in SUMS and e[1][0] in SUMS else wrap(e[1], a)
    return f"{left} {INFIX.get(op, op)} {wrap(e[2], expr_text(e[2]))}"


def walk(e, env, part, over):
    """The value of e under env, None where a division by zero leaves it
    none; sets over[0] where a part (part: e is one) passes the range."""
    op = e[0]
    if op == "v":
        v = env[e[1]]
    elif op == "c":
        v = e[1]
    elif op in SUMS:
        # The terms of a sum are parts, a partial sum is not.
        a = walk(e[1], env, e[1][0] not in SUMS, over)
        b = walk(e[2], env, e[2][0] not in SUMS, over)
        v = None if a is None or b is None else a + b if op == "+" else a - b
    else:
        args = [walk(a, env, True, over) for a in e[1:]]
        part = True
        if None in args:
            v = None
        elif op == "abs":
            v = abs(args[0])
        elif op == "neg":
            v = -args[0]
        elif op == "mul":
            v = args[0] * args[1]
        elif op == "min":
            v = min(args)
        elif op == "max":
            v = max(args)
        elif args[1] == 0:
            v = None
        else:
            v = {"//": trunc_div, "mod": floor_mod, "rem": rem}[op](*args)
    if part and v is not None and not in_range(v):
        over[0] = True
    return v


# ---- Formulas: ('cmp', rel, L, R), ('b', name), (conn, F, G), ('not', F)

CONNECTIVES = {"<=>": "#<=>", "=>": "#=>", "<=": "#<=", "\\/": "#\\/", "/\\": "#/\\", "xor": "#\\"}


def formula_text(f, top=True):
    if f[0] == "cmp":
        t = f"{expr_text(f[2])} {f[1]} {expr_text(f[3])}"
        return t if top else f"({t})"
    if f[0] == "b":
        return f[1]
    if f[0] == "not":
        return f"#\\ {formula_text(f[1], False)}"
    return f"{formula_text(f[1], False)} {CONNECTIVES[f[0]]} {formula_text(f[2], False)}"


def truth(f, env, over):
    """1 or 0, None where a division by zero leaves the formula no value."""
    if f[0] == "cmp":
        a = walk(f[2], env, False, over)
        b = walk(f[3], env, False, over)
        return None if a is None or b is None else int(rel_holds(f[1], a, b))
    if f[0] == "b":
        return env[f[1]]
    vals = [truth(g, env, over) for g in f[1:]]
    if None in vals:
        return None
    if f[0] == "not":
        return 1 - vals[0]
    p, q = vals
    return int({"<=>": p == q, "=>": p <= q, "<=": p >= q, "\\/": p or q, "/\\": p and q,
                "xor": p != q}[f[0]])


def gen_comparison(rng, names, depth, ends):
    return ("cmp", rng.choice(RELS), gen_side(rng, names, depth, ends), gen_side(rng, names, depth, ends))


def gen_formula(rng, names, family, ends):
    c = gen_comparison(rng, names, rng.choice([1, 2, 2]), ends)
    c2 = gen_comparison(rng, names, 1, ends) if "C2" in family else None
    b = ("b", "B")
    return {
        "plain": c, "B<=>C": ("<=>", b, c), "C<=>B": ("<=>", c, b), "B=>C": ("=>", b, c),
        "C=>B": ("=>", c, b), "B<=C": ("<=", b, c), "C<=>C2": ("<=>", c, c2), "C=>C2": ("=>", c, c2),
        "C\\/C2": ("\\/", c, c2), "C\\/B": ("\\/", c, b), "#\\C": ("not", c), "C#\\C2": ("xor", c, c2),
        "C/\\C2": ("/\\", c, c2),
    }[family]


def formula_vars(f):
    names = set(re.findall(r"\b[XYZB]\b", formula_text(f)))
    return [n for n in ["X", "Y", "Z", "B"] if n in names]


def expr_shrinks(e):
    if e[0] == "c":
        if e[1] not in (0, 1):
            yield ("c", 1)
        return
    if e[0] == "v":
        return
    yield from e[1:]
    for i, a in enumerate(e[1:], 1):
        for b in expr_shrinks(a):
            if not (e[0] in DIVISIONS and i == 2 and b == ("c", 0)):
                yield e[:i] + (b,) + e[i + 1:]


def formula_shrinks(f):
    if f[0] == "cmp":
        for i in (2, 3):
            for e in expr_shrinks(f[i]):
                if has_var(e):
                    yield f[:i] + (e,) + f[i + 1:]
        return
    if f[0] == "b":
        return
    for i, g in enumerate(f[1:], 1):
        if g[0] == "cmp":
            yield g
        for h in formula_shrinks(g):
            yield f[:i] + (h,) + f[i + 1:]


def gen_domain(rng, region):
    k = rng.randint(2, 4)
    if region == "middle":
        return sorted(rng.sample(range(-5, 6), k))
    pool = set()
    while len(pool) < k:
        pool.add(rng.choice(ENDS) if rng.random() < 0.7 else rng.choice(SMALL))
    return sorted(pool)


class Instance:
    def __init__(self, ident, family, region, formula, doms, fixed=None, late=None):
        self.ident, self.family, self.region, self.formula = ident, family, region, formula
        self.vars = formula_vars(formula)
        self.doms = {v: doms[v] for v in self.vars}
        self.fixed = fixed if fixed in self.vars else None
        self.late = late if late in self.vars else self.vars[-1]
        self.text = formula_text(formula)
        self.solve()

    def solve(self):
        sols, over = [], [False]
        for vals in itertools.product(*(self.doms[v] for v in self.vars)):
            env = dict(zip(self.vars, vals))
            if truth(self.formula, env, over) == 1:
                sols.append(list(vals))
        self.solutions = sols
        self.overflow_allowed = over[0]
        self.open_overflow = {}

    def overflow_while_open(self, order, done=0):
        """Whether some assignment makes a part pass the range while the
        constraint is posted in this order, before the domains that come
        after it are set (those variables range over the whole range then;
        a witness is looked for among its ends and small values)."""
        if (order, done) not in self.open_overflow:
            pre, post = self.goals(order)
            pre = pre + post[:done]
            doms = {v: self.doms[v] if self.domain_goal(v) in pre else
                    ([0, 1] if v == "B" else [MIN, MIN + 1, -2, -1, 0, 1, 2, MAX - 1, MAX])
                    for v in self.vars}
            over = [False]
            for vals in itertools.product(*(doms[v] for v in self.vars)):
                truth(self.formula, dict(zip(self.vars, vals)), over)
                if over[0]:
                    break
            self.open_overflow[order, done] = over[0]
        return self.open_overflow[order, done]

    def shrinks(self):
        """Smaller instances: a value less in a domain, a part replaced by
        one of its operands, a constant by 1, a connective by one of its
        comparisons."""
        for v in self.vars:
            if v != "B" and len(self.doms[v]) > 1:
                for x in self.doms[v]:
                    doms = dict(self.doms)
                    doms[v] = [y for y in doms[v] if y != x]
                    yield Instance(self.ident, self.family, self.region, self.formula, doms, self.fixed, self.late)
        for f in formula_shrinks(self.formula):
            yield Instance(self.ident, self.family, self.region, f, self.doms, self.fixed, self.late)

    def domain_goal(self, v):
        d = self.doms[v]
        if v == self.fixed:
            return f"{v} = {lit(d[0])}"
        if v == "B":
            return "B in 0..1"
        return f"{v} in {{{','.join(str(x) for x in d)}}}"

    def goals(self, order):
        """The goals before the constraint and after it."""
        ds = [self.domain_goal(v) for v in self.vars]
        if order == "domains-first":
            return ds, []
        if order == "constraint-first":
            return [], ds
        late = self.domain_goal(self.late)
        return [g for g in ds if g != late], [late]

    def vs(self):
        return "[" + ",".join(self.vars) + "]"


def draw_instance(ident, rng, region=None):
    family = rng.choice(["plain"] * 3 + FAMILIES[1:])
    region = region or ("middle" if rng.random() < 0.2 else "ends")
    names = ["X", "Y", "Z"][:rng.choice([2, 2, 3])]
    formula = gen_formula(rng, names, family, region == "ends")
    vs = formula_vars(formula)
    doms = {v: [0, 1] if v == "B" else gen_domain(rng, region) for v in vs}
    fixed = None
    if rng.random() < 0.3:
        fixed = rng.choice([v for v in vs if v != "B"])
        doms[fixed] = [rng.choice(doms[fixed])]
    late = fixed if fixed and rng.random() < 0.5 else rng.choice(vs)
    return Instance(ident, family, region, formula, doms, fixed, late)


class Posting:
    def __init__(self, ident, inst, order, mode):
        self.ident, self.inst, self.order, self.mode = ident, inst, order, mode
        self.sols, self.end, self.klass = [], None, None
        self.posted = False
        self.after = 0  # the domain goals after the constraint that ended

    def fact(self):
        pre, post = self.inst.goals(self.order)
        conj = lambda gs: "(" + ", ".join(gs) + ")" if gs else "true"
        return f"p({self.ident}, {self.inst.ident}, {self.mode}, {self.inst.vs()}, {conj(pre)}, [{', '.join(post)}])."

    def goal(self):
        """A goal that reproduces the posting at the top level (compiled:
        c/1 a clause of a consulted file)."""
        pre, post = self.inst.goals(self.order)
        vs = self.inst.vs()
        c = f"c({vs})" if self.mode == "compiled" else f"({self.inst.text})" if pre or post else self.inst.text
        body = ", ".join(pre + [c] + post + [f"labeling([], {vs})"])
        if self.mode == "compiled":
            return f"c({vs}) :- {self.inst.text}.  ?- {body}."
        return f"?- {body}."


DRIVER = r"""
:- use_module(library(clpfd)).
:- use_module(library(timeout)).

post(compiled, I, Vs) :- c(I, Vs).
post(called, I, Vs) :- g(I, Vs, G), call(G).

main :-
        forall(p(K, I, M, Vs, Pre, Post), run(K, I, M, Vs, Pre, Post)),
        format("D~n", []).

% run(+K, ...): posting K's solutions (S lines) and how it ended: E all
% found, T the time limit, X and the error's formal term; P once the
% constraint is posted, G once each domain goal after it is.
run(K, I, M, Vs, Pre, Post) :-
        format("B ~d~n", [K]), flush_output,
        limit(L),
        catch(time_out(solutions(I, M, Vs, Pre, Post), L, R), Ball, R = error(Ball)),
        (   R == success -> format("E~n", [])
        ;   R == time_out -> format("T~n", [])
        ;   R = error(error(F, _)) -> format("X ~q~n", [F])
        ;   R = error(Other) -> format("X ~q~n", [Other])
        ),
        flush_output.

% after(+Goals): the domain goals after the constraint, G once each ended.
after([]).
after([G|Gs]) :- call(G), format("G~n", []), after(Gs).

solutions(I, M, Vs, Pre, Post) :-
        (   call(Pre), post(M, I, Vs), format("P~n", []), after(Post), labeling([], Vs),
            format("S ~w~n", [Vs]), fail
        ;   true
        ).
"""


def batch_text(postings, limit_ms):
    out = ["% Written by tools/random_range_ends.py: postings of random comparisons", DRIVER,
           f"limit({limit_ms}).", ""]
    seen = set()
    for p in postings:
        i = p.inst
        if i.ident not in seen:
            seen.add(i.ident)
            out.append(f"c({i.ident}, {i.vs()}) :- {i.text}.")
            out.append(f"g({i.ident}, {i.vs()}, ({i.text})).")
    out.append("")
    out.extend(p.fact() for p in postings)
    return "\n".join(out) + "\n"


def run_process(cmd, stall):
    """The lines cmd prints, and whether it ended by itself: killed when
    it prints nothing for stall seconds."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    chunks, ended = [], True
    while True:
        if not sel.select(timeout=stall):
            proc.kill()
            ended = False
            break
        data = os.read(proc.stdout.fileno(), 65536)
        if not data:
            break
        chunks.append(data)
    proc.wait()
    sel.close()
    proc.stdout.close()
    return b"".join(chunks).decode(errors="replace").splitlines(), ended, proc.returncode


def run_batch(cmd, postings, path, limit_ms, stall):
    """Runs the postings, in new processes from the one after a crash or
    hang, and sets each one's solutions and end."""
    rest, part = list(postings), 0
    while rest:
        file = f"{path}_{part}.pl" if part else f"{path}.pl"
        with open(file, "w") as f:
            f.write(batch_text(rest, limit_ms))
        lines, ended, status = run_process(cmd + [os.path.abspath(file)], stall)
        by_id = {p.ident: p for p in rest}
        cur, done = None, set()
        finished = False
        for line in lines:
            if line.startswith("B "):
                cur = by_id.get(int(line[2:]))
            elif line == "D":
                finished = True
            elif cur is None:
                continue
            elif line == "P":
                cur.posted = True
            elif line == "G":
                cur.after += 1
            elif line.startswith("S "):
                try:
                    cur.sols.append(json.loads(line[2:]))
                except ValueError:
                    cur.sols.append(line[2:])
            elif line in ("E", "T") or line.startswith("X "):
                cur.end = {"E": "end", "T": "time_out"}.get(line, line[2:])
                done.add(cur.ident)
                cur = None
        if finished:
            break
        # The process ended or was killed half-way: the posting it was in
        # is a crash or a hang; none begun means it did not start at all.
        if cur is None:
            for p in rest:
                if p.ident not in done:
                    p.end = f"no output (exit {status})"
            break
        cur.end = "hang" if not ended else f"crash (exit {status})"
        done.add(cur.ident)
        rest = [p for p in rest if p.ident not in done]
        part += 1


def run_postings(cmd, postings, stem, a):
    """Runs the postings in batches of a.batch, a.jobs processes at a
    time (files stem_K.pl), and classifies each."""
    size = max(1, min(a.batch, -(-len(postings) // max(1, a.jobs))))
    batches = [postings[k:k + size] for k in range(0, len(postings), size)]
    stall = 60 + 3 * a.limit / 1000
    with ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        list(pool.map(lambda kb: run_batch(cmd, kb[1], f"{stem}_{kb[0]}", a.limit, stall), enumerate(batches)))
    for p in postings:
        p.klass = classify(p)


def shrink(cmd, p, stem, a):
    """A smallest posting found from p by shrinking its instance step by
    step (same order and mode), that keeps p's class."""
    best = p
    for step in range(40):
        seen, cands = {best.goal()}, []
        for inst in best.inst.shrinks():
            q = Posting(len(cands) + 1, inst, p.order, p.mode)
            if q.goal() not in seen:
                seen.add(q.goal())
                inst.ident = q.ident
                cands.append(q)
        if not cands:
            break
        run_postings(cmd, cands, f"{stem}_{step}", a)
        kept = [q for q in cands if q.klass == p.klass]
        if not kept:
            break
        best = min(kept, key=lambda q: (len(q.goal()), q.ident))
    return best


def classify(p):
    expected = {tuple(s) for s in p.inst.solutions}
    got = [tuple(s) if isinstance(s, list) else s for s in p.sols]
    if any(s not in expected for s in got) or len(set(got)) != len(got):
        return "FAULT-wrong"
    if p.end == "end":
        return "ok-exact" if len(got) == len(expected) else "FAULT-subset"
    if p.end == "representation_error(max_fd_integer)":
        # Raised while the constraint was posted, or a domain after it
        # other than the last: judged by the domains then (that one's set).
        if not (p.posted and p.after == len(p.inst.goals(p.order)[1])) and \
                p.inst.overflow_while_open(p.order, p.after + 1 if p.posted else 0):
            return "ok-overflow"
        return "ok-overflow" if p.inst.overflow_allowed else "FAULT-overflow"
    return "FAULT-other"


def emulator_words(binary):
    """qemu-i386 before a 32-bit x86 program where the emulator is installed."""
    try:
        with open(binary, "rb") as f:
            head = f.read(20)
    except OSError:
        return []
    if head[:4] == b"\x7fELF" and head[4] == 1 and head[18] == 3 and shutil.which("qemu-i386"):
        return ["qemu-i386"]
    return []


def table(title, key, postings):
    rows = collections.OrderedDict()
    for p in postings:
        rows.setdefault(key(p), collections.Counter())[p.klass] += 1
    width = max([len(title)] + [len(str(k)) for k in rows])
    print(f"{title:<{width}} " + " ".join(f"{c:>14}" for c in CLASSES))
    for k, cnt in sorted(rows.items()):
        print(f"{str(k):<{width}} " + " ".join(f"{cnt[c]:>14}" for c in CLASSES))


def report(p, origin=None):
    i = p.inst
    got = f"{len(p.sols)} solutions, then {p.end}"
    name = f"shrunk from #{origin.ident}" if origin else f"#{p.ident}"
    return (f"  {p.klass} {name} ({i.family}, {i.region}, {p.order}, {p.mode}): expected "
            f"{len(i.solutions)} solutions{' (overflow allowed)' if i.overflow_allowed else ''}, got {got}\n"
            f"    {p.goal()}")


# ---- The tool's own check (--self-test): the oracle, the classes and
# the batch driver on cases whose answers are known.

def V(n):
    return ("v", n)


def K(k):
    return ("c", k)


ORACLE_CASES = [
    # formula, domains, solutions, overflow allowed
    (("cmp", "#=", ("abs", V("Y")), V("X")), {"X": [3, MAX], "Y": [MIN, 3]}, [[3, 3]], True),
    (("cmp", "#>", ("+", V("X"), V("Y")), V("Z")), {"X": [MAX], "Y": [MAX], "Z": [1, MAX]},
     [[MAX, MAX, 1], [MAX, MAX, MAX]], False),
    (("cmp", "#=", ("-", V("X"), V("Y")), V("Z")), {"X": [MAX], "Y": [MIN], "Z": [0]}, [], False),
    (("cmp", "#=", ("//", V("Y"), V("X")), V("Z")), {"X": [0, 2], "Y": [5], "Z": [2]}, [[2, 5, 2]], False),
    (("<=>", ("b", "B"), ("cmp", "#=", ("//", V("Y"), V("X")), K(1))), {"X": [0], "Y": [5], "B": [0, 1]}, [], False),
    (("\/", ("cmp", "#=", ("mod", V("Y"), V("X")), K(0)), ("b", "B")), {"X": [0, 1], "Y": [5], "B": [0, 1]},
     [[1, 5, 0], [1, 5, 1]], False),
    (("cmp", "#=", ("//", V("X"), V("Y")), K(-3)), {"X": [-7, 7], "Y": [2, -2]}, [[-7, 2], [7, -2]], False),
    (("cmp", "#=", ("rem", V("X"), V("Y")), K(-1)), {"X": [-7, 7], "Y": [2, -2]}, [[-7, 2], [-7, -2]], False),
    (("cmp", "#=", ("mod", V("X"), V("Y")), K(-1)), {"X": [-7, 7], "Y": [2, -2]}, [[-7, -2], [7, -2]], False),
    (("cmp", "#=", ("neg", V("X")), V("Y")), {"X": [MIN, 1], "Y": [-1]}, [[1, -1]], True),
    (("cmp", "#<", ("mul", K(2), V("X")), V("Y")), {"X": [2**27], "Y": [0]}, [], True),
    (("cmp", "#\\=", ("mul", V("X"), V("Y")), V("Y")), {"X": [16384], "Y": [16384, 1]},
     [[16384, 16384], [16384, 1]], True),
    (("not", ("cmp", "#>=", ("min", V("X"), V("Y")), ("max", V("X"), V("Y")))), {"X": [1, 2], "Y": [2]},
     [[1, 2]], False),
    (("cmp", "#=", ("abs", ("+", V("X"), V("Y"))), V("Y")), {"X": [MAX], "Y": [1]}, [], True),
]

CLASS_CASES = [
    # expected solutions, overflow allowed, solutions got, end, class
    ([[1]], False, [[1]], "end", "ok-exact"),
    ([], False, [], "end", "ok-exact"),
    ([[1], [2]], True, [[1]], "end", "FAULT-subset"),
    ([[1]], False, [[3]], "end", "FAULT-wrong"),
    ([[1]], False, [[1], [1]], "end", "FAULT-wrong"),
    ([[1], [2]], True, [[1]], "representation_error(max_fd_integer)", "ok-overflow"),
    ([[1]], True, [[3]], "representation_error(max_fd_integer)", "FAULT-wrong"),
    ([[1]], False, [], "representation_error(max_fd_integer)", "FAULT-overflow"),
    ([[1]], True, [], "time_out", "FAULT-other"),
    ([[1]], True, [[1]], "evaluation_error(zero_divisor)", "FAULT-other"),
    ([[1]], False, [], "crash (exit -11)", "FAULT-other"),
]

# A stand-in for the program: each posting of the file it is given ends
# as its number says (2 a crash, 4 a hang, 6 two solutions, else none).
FAKE = r"""
import re, sys, time
for k in [int(m) for m in re.findall(r"^p\((\d+),", open(sys.argv[1]).read(), re.M)]:
    print("B", k, flush=True)
    if k == 2:
        sys.exit(3)
    if k == 4:
        time.sleep(60)
    if k == 6:
        print("S [1]\nS [2]")
    print("E", flush=True)
print("D")
"""


def self_test():
    bad = 0
    for f, doms, sols, over in ORACLE_CASES:
        i = Instance(1, "plain", "ends", f, doms)
        if i.solutions != sols or i.overflow_allowed != over:
            print(f"oracle: {i.text} over {doms}: got {i.solutions} {i.overflow_allowed}, want {sols} {over}")
            bad += 1
    inst = Instance(1, "plain", "ends", ("cmp", "#=", V("X"), V("X")), {"X": [1]})
    for sols, over, got, end, want in CLASS_CASES:
        inst.solutions, inst.overflow_allowed = sols, over
        p = Posting(1, inst, "domains-first", "called")
        p.sols, p.end = got, end
        if classify(p) != want:
            print(f"classify: {sols} {over} got {got} then {end}: {classify(p)}, want {want}")
            bad += 1
    with tempfile.TemporaryDirectory() as work:
        ps = [Posting(k, inst, "domains-first", "called") for k in range(1, 8)]
        run_batch([sys.executable, "-c", FAKE], ps, os.path.join(work, "b"), 100, 2)
        ends = [(p.end, p.sols) for p in ps]
        want = [("end", []), ("crash (exit 3)", []), ("end", []), ("hang", []), ("end", []),
                ("end", [[1], [2]]), ("end", [])]
        if ends != want:
            print(f"batches: {ends}, want {want}")
            bad += 1
    print(f"self-test: {len(ORACLE_CASES)} oracle cases, {len(CLASS_CASES)} classes, the batch driver: "
          f"{'passed' if not bad else f'{bad} failed'}")
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 epilog="After --, the command that runs a program file (the emulator's words first).")
    ap.add_argument("--count", type=int, default=200, help="instances, each posted six ways (default 200)")
    ap.add_argument("--seed", type=int, default=SEED)
    ap.add_argument("--binary", help="the prolog_main to run (the emulator put before it when needed)")
    ap.add_argument("--batch", type=int, default=300, help="postings a process")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="processes at a time")
    ap.add_argument("--limit", type=int, default=2000, help="CPU time limit of a posting, ms (default 2000)")
    ap.add_argument("--work", help="folder for the batch files (default: a temporary one, removed)")
    ap.add_argument("--results", help="write each posting's outcome here, a JSON object a line")
    ap.add_argument("--show", type=int, default=12, help="faults listed in full")
    ap.add_argument("--shrink", type=int, default=2,
                    help="faults of each class (the shortest, of distinct constraints) shrunk and shown (default 2)")
    ap.add_argument("--known", default="", help="fault classes, comma-separated, reported without failing")
    ap.add_argument("--strict", action="store_true", help="every fault class fails the run, --known or not")
    ap.add_argument("--region", choices=["ends", "middle"],
                    help="every instance's domains from this region (default: a fifth middle, the rest ends)")
    ap.add_argument("--from-env", action="store_true",
                    help="count, seed and jobs from RANGE_ENDS_N, RANGE_ENDS_SEED, RANGE_ENDS_JOBS where set")
    ap.add_argument("--self-test", action="store_true", help="check the oracle, the classes and the batch driver")
    ap.add_argument("command", nargs="*", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.self_test:
        return self_test()
    if a.from_env:
        a.count = int(os.environ.get("RANGE_ENDS_N") or a.count)
        a.seed = int(os.environ.get("RANGE_ENDS_SEED") or a.seed)
        a.jobs = int(os.environ.get("RANGE_ENDS_JOBS") or a.jobs)
    if a.binary:
        cmd = emulator_words(a.binary) + [a.binary]
    elif a.command:
        cmd = a.command
    else:
        ap.error("give --binary PATH or -- COMMAND")
    known = set() if a.strict else {k for k in a.known.split(",") if k}
    unknown = known - set(FAULTS)
    if unknown:
        ap.error(f"not a fault class: {', '.join(sorted(unknown))}")

    rng = random.Random(a.seed)
    insts = [draw_instance(k + 1, rng, a.region) for k in range(a.count)]
    postings = [Posting(n + 1, i, o, m)
                for n, (i, o, m) in enumerate(itertools.product(insts, ORDERS, MODES))]
    work = a.work or tempfile.mkdtemp(prefix="range_ends_")
    os.makedirs(work, exist_ok=True)
    start = time.time()
    run_postings(cmd, postings, os.path.join(work, "batch"), a)

    print(f"range ends oracle: {len(insts)} instances x {len(ORDERS)} orders x {len(MODES)} modes = "
          f"{len(postings)} postings, seed {a.seed}, {time.time() - start:.0f} s, {' '.join(cmd)}")
    table("family", lambda p: p.inst.family, postings)
    print()
    table("region", lambda p: p.inst.region, postings)
    print()
    table("order/mode", lambda p: f"{p.order}/{p.mode}", postings)
    print()
    total = collections.Counter(p.klass for p in postings)
    print("total: " + ", ".join(f"{c} {total[c]}" for c in CLASSES))
    bad_insts = collections.Counter()
    for i in insts:
        ks = {p.klass for p in postings if p.inst is i}
        for k in ks & set(FAULTS):
            bad_insts[k] += 1
    print("instances with a fault: " + ", ".join(f"{c} {bad_insts[c]}" for c in FAULTS))
    others = collections.Counter(re.sub(r" \(.*", "", p.end) for p in postings if p.klass == "FAULT-other")
    if others:
        print("FAULT-other by end: " + ", ".join(f"{e} {n}" for e, n in others.most_common()))
    if a.results:
        with open(a.results, "w") as f:
            for p in postings:
                f.write(json.dumps({"posting": p.ident, "instance": p.inst.ident, "family": p.inst.family,
                                    "region": p.inst.region, "order": p.order, "mode": p.mode, "class": p.klass,
                                    "end": p.end, "expected": len(p.inst.solutions), "got": len(p.sols),
                                    "overflow_allowed": p.inst.overflow_allowed, "goal": p.goal()}) + "\n")
    faults = [p for p in postings if p.klass in FAULTS]
    if faults:
        print(f"\nfirst faults (batch files in {work}):")
        for p in faults[:a.show]:
            print(report(p))
        print("\nshortest goals of each class:")
        for c in FAULTS:
            for p in sorted((p for p in faults if p.klass == c), key=lambda p: (len(p.goal()), p.ident))[:3]:
                print(report(p))
    if faults and a.shrink:
        print("\nshrunk reproductions (the shortest faults of each class made smaller while they stay so):")
        for c in FAULTS:
            firsts, texts = [], set()
            for p in sorted((p for p in faults if p.klass == c), key=lambda p: (len(p.goal()), p.ident)):
                if p.inst.text not in texts and len(firsts) < a.shrink:
                    texts.add(p.inst.text)
                    firsts.append(p)
            for p in firsts:
                print(report(shrink(cmd, p, os.path.join(work, f"shrink_{p.ident}"), a), p))
    failing = [c for c in FAULTS if total[c] and c not in known]
    if not a.work and not faults:
        shutil.rmtree(work, ignore_errors=True)
    if failing:
        print(f"\nFAILED: {', '.join(failing)}" + (f" (known, not failing: {', '.join(sorted(known))})" if known else ""))
        return 1
    print("\npassed" + (f" (known, not failing: {', '.join(sorted(known))})" if known else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
