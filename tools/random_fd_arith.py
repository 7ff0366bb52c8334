#!/usr/bin/env python3
"""Writes tests/prolog/clpfd_expand_random.pl: random arithmetic constraints
of library(clpfd) (#=, #\\=, #<, #=<, #>, #>=), each written once as the
body of a clause, which the loader compiles through the library's
goal_expansion/5, and once as a term run through call/1, which the run-time
front end posts.  Each case runs under several bindings of its variables
made at run time: domain variables, unbound variables, integers (small,
at the domains' limits, beyond them, big), two source variables made the
same, expressions (linear and not), terms that are no expression.  Both
paths must give the same outcome: the same error term (culprit included),
or failure, or the same domains, the same number of constraints on each
variable, the same domains once the first variable is fixed to its
minimum, and the same solutions.  Deterministic: the seed is fixed.

    tools/random_fd_arith.py > tests/prolog/clpfd_expand_random.pl
    tools/random_fd_arith.py --seed 7 --count 2000 > /tmp/many.pl
    tools/random_fd_arith.py --count 0 --ends 20000 > /tmp/ends.pl

After the others come cases at the ends of the range (ENDS_COUNT per COUNT,
or --ends of them), from a generator seeded apart so that the cases before
them stay as they were: comparisons holding a nonlinear part beside a side
that passes the range (reified too), linear forms whose repeated
variables' coefficients add up past it, and equations whose expression
passes it, bound at run time to domains and integers at the ends.
"""
import argparse
import random
import re

SEED = 20261215
COUNT = 250
SCENARIOS = 6

SMALL_MAX = 2**28 - 1
SMALL_MIN = -2**28
NAMES = ["A", "B", "C", "D"]
RELS = ["#=", "#\\=", "#<", "#=<", "#>", "#>="]
# Integers written in the constraints or bound at run time.
EDGE_INTS = [SMALL_MAX, SMALL_MIN, SMALL_MAX + 1, SMALL_MIN - 1, 2**31, 10**20, -10**20]


def lit(v):
    return f"({v})" if v < 0 else str(v)


def small(rng):
    return rng.randint(-4, 4)


def some_int(rng):
    return rng.choice(EDGE_INTS) if rng.random() < 0.15 else small(rng)


NONLINEAR = [False]
OFFSET = [False]


def term(rng, names, depth):
    """A random expression over the variables names; sets NONLINEAR[0]
    when it holds a part that is not linear as written."""
    r = rng.random()
    if depth <= 0 or r < 0.35:
        if rng.random() < 0.75:
            return rng.choice(names)
        return lit(some_int(rng))
    op = rng.choice(["+"] * 4 + ["-"] * 3 + ["neg", "k*", "k*", "*k", "ground*", "var*", "nonlinear"]
                    + (["bad"] if rng.random() < 0.3 else []))
    if op in ("+", "-"):
        return f"({term(rng, names, depth - 1)} {op} {term(rng, names, depth - 1)})"
    if op == "neg":
        return f"-({term(rng, names, depth - 1)})"
    if op == "k*":
        return f"{lit(rng.choice([2, 3, -1, -2, 0, 1]))}*({term(rng, names, depth - 1)})"
    if op == "*k":
        return f"({term(rng, names, depth - 1)})*{lit(rng.choice([2, -3, 1, 0]))}"
    if op == "ground*":
        return f"(1+{rng.randint(0, 2)})*({term(rng, names, depth - 1)})"
    if op in ("var*", "nonlinear"):
        NONLINEAR[0] = True
    if op == "var*":
        # A coefficient that is a variable of the source: not linear as
        # written, whatever it is bound to at run time.
        return f"{rng.choice(names)}*({term(rng, names, depth - 1)})"
    if op == "nonlinear":
        f = rng.choice(["abs({0})", "min({0}, {1})", "({0}) // 2", "({0}) mod 3", "({0})*({1})"])
        return f.format(term(rng, names, depth - 1), term(rng, names, depth - 1))
    return rng.choice(["foo", "1.5", "f(x)", "[]"])


def constraint(rng):
    n = rng.randint(1, 4)
    names = NAMES[:n]
    rel = rng.choice(RELS)
    shape = rng.random()
    if shape < 0.12:
        # Reified comparisons: B #<=> (X #= Y) and the like.
        if n >= 3 and rng.random() < 0.8:
            b, x, y = rng.sample(names, 3)
        else:
            b, x, y = (rng.choice(names) for _ in range(3))
        y = y if rng.random() < 0.6 else lit(some_int(rng))
        cmp = rng.choice(["#=", "#=", "#\\=", "#<"])
        form = rng.choice([f"{b} #<=> ({x} {cmp} {y})", f"({x} {cmp} {y}) #<=> {b}"])
        return names, form
    if shape < 0.3 and n >= 3:
        # The difference shapes with an offset: Q #\= Q1 + D and the like.
        a, b, c = names[0], names[1], names[2]
        form = rng.choice([f"{a} {rel} {b} + {c}", f"{a} {rel} {b} - {c}", f"{a} + {c} {rel} {b}",
                           f"{a} {rel} {b} + 2*{c}", f"{c} + {a} {rel} {b} + 1"])
        if n == 4:
            form += f" + {names[3]}"
        OFFSET[0] = True
        return names, form
    if shape < 0.4:
        a, b = rng.sample(names, 2) if n >= 2 and rng.random() < 0.85 else (names[0], names[0])
        return names, f"{a} {rel} {b}"
    return names, f"{term(rng, names, 2)} {rel} {term(rng, names, 2)}"


# ---- Cases at the ends of the range ----
# Appended after the others, from a generator of their own, so that the
# cases above stay as they were: comparisons holding a nonlinear part
# beside a side that passes the range (under reification too), linear
# forms whose repeated variables' coefficients add up past it, and
# equations whose expression passes it for values at its ends; bound at
# run time to domains and integers at the ends.
ENDS_SEED = 20261216
ENDS_COUNT = 60
WIDE = [268435455, 268435454, 200000000, -268435456, 7, 2, 3]


def ends_part(rng, names):
    v = rng.choice(names)
    return rng.choice([f"abs({v})", f"min({v}, {rng.choice(names)})", f"max({v}, 5)",
                       f"{v}*{rng.choice(names)}", f"{v} mod 3", f"{v} // -1", f"-({v})",
                       f"2*{v}", f"{v} + 1", f"abs({v} - 1)", f"min(-({v}), 5)"])


def ends_constraint(rng):
    n = rng.randint(2, 4)
    names = NAMES[:n]
    rel = rng.choice(RELS)
    shape = rng.random()
    a, b = names[0], names[1]
    if shape < 0.35:
        # A nonlinear part beside a side that passes the range.
        side = rng.choice([f"3*{b}", f"{b} + {b} + {b}", f"2*{b} + {rng.choice(names)}"])
        cmp = f"{ends_part(rng, names)} {rel} {side}"
        if n >= 3 and rng.random() < 0.6:
            c = names[2]
            form = rng.choice([f"{c} #<=> ({cmp})", f"#\\ ({cmp})", f"({cmp}) #\\/ {c}",
                               f"({cmp}) #=> ({c} #= 1)"])
        else:
            form = cmp
        return names, form
    if shape < 0.7:
        # Coefficients of one variable that add up past the range.
        terms = []
        for _ in range(rng.randint(2, 3)):
            terms.append(f"{lit(rng.choice(WIDE))}*{a}")
        terms.append(b if rng.random() < 0.7 else f"{lit(rng.choice(WIDE))}*{b}")
        rng.shuffle(terms)
        rhs = lit(rng.choice([1, 0, 268435457, -268435456, 536870910]))
        if rng.random() < 0.2:
            ks = [t.split("*")[0] if "*" in t else "1" for t in terms]
            xs = [t.split("*")[1] if "*" in t else t for t in terms]
            rel0 = rng.choice(RELS)
            return names, f"scalar_product([{', '.join(ks)}], [{', '.join(xs)}], {rel0}, {rhs})"
        return names, f"{' + '.join(terms)} {rel} {rhs}"
    # An equation whose expression passes the range for values at its ends.
    return names, f"{a} #= {ends_part(rng, names[1:] or names)}"


def ends_binding(rng, i):
    r = rng.random()
    if r < 0.55:
        base = rng.choice([SMALL_MAX - 3, SMALL_MIN, -3, 100000000])
        return f"dom({lit(base)}, {lit(base + rng.randint(1, 3))})"
    if r < 0.65:
        return "free"
    if r < 0.9:
        return f"int({lit(rng.choice([SMALL_MAX, SMALL_MIN, SMALL_MIN + 1, 1, 0, -1, 100000000]))})"
    return f"alias({rng.randint(0, i - 1)})" if i > 0 else "free"


def binding(rng, i, nvars, bounded):
    """What variable i is at run time (bounded: a domain variable rather
    than one without a domain: a nonlinear part over variables whose
    domains are open may take the propagation very long to settle)."""
    r = rng.random()
    if r < 0.45 or (r < 0.55 and bounded):
        lo = rng.randint(-4, 2)
        return f"dom({lit(lo)}, {lit(lo + rng.randint(0, 5))})"
    if r < 0.55:
        return "free"
    if r < 0.72:
        return f"int({lit(some_int(rng))})"
    if r < 0.82 and i > 0:
        return f"alias({rng.randint(0, i - 1)})"
    if r < 0.94:
        return "expr(" + rng.choice(["W + 1", "2*W", "W - W2", "-(W)", "W*W2", "abs(W)"]) + ")"
    return "bad(" + rng.choice(["foo", "1.5", "f(x)"]) + ")"


HEADER = r"""% Generated by tools/random_fd_arith.py: do not edit by hand.
% Each case is an arithmetic constraint written as a clause's body
% (c/2, compiled through library(clpfd)'s goal_expansion/5) and as a term
% (g/3, posted through call/1 by the run-time front end); both must give
% the same outcome under every binding of the case (see the generator).

:- use_module(library(clpfd)).
:- include('shared/random_postings.pl').

post(compiled, Case, Vs) :- c(Case, Vs).
post(called, Case, Vs) :- g(Case, Vs, G), call(G).

% same(+Case, +Bindings): both paths give the same outcome.
same(Case, Bs) :-
        findall(O, outcome(compiled, Case, Bs, O), Oc),
        findall(O, outcome(called, Case, Bs, O), Og),
        (   Oc == Og -> true
        ;   format(user_error, "case ~w ~q:~n  compiled ~q~n  called   ~q~n", [Case, Bs, Oc, Og]),
            fail
        ).

"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=SEED)
    ap.add_argument("--count", type=int, default=COUNT)
    ap.add_argument("--ends", type=int, help="cases at the ends of the range (default: ENDS_COUNT per COUNT cases)")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    out = [HEADER]
    tests = []
    for i in range(args.count):
        NONLINEAR[0] = False
        OFFSET[0] = False
        names, form = constraint(rng)
        bounded = NONLINEAR[0] or "#<=>" in form
        names = [n for n in names if re.search(r"\b" + n + r"\b", form)]
        vs = "[" + ", ".join(names) + "]"
        out.append(f"c({i}, {vs}) :- {form}.\n")
        out.append(f"g({i}, {vs}, ({form})).\n")
        scen = set()
        for _ in range(SCENARIOS):
            bs = [binding(rng, j, len(names), bounded) for j in range(len(names))]
            if OFFSET[0] and rng.random() < 0.5:
                # The offsets integers, as in Q #\= Q1 + D.
                bs = bs[:2] + [f"int({lit(some_int(rng))})" for _ in bs[2:]]
            if any(b in ("expr(W*W2)", "expr(abs(W))") for b in bs):
                bs = [binding(rng, j, len(names), True) if b == "free" else b for j, b in enumerate(bs)]
            scen.add("[" + ", ".join(bs) + "]")
        for k, s in enumerate(sorted(scen)):
            tests.append(f"test(case_{i}_{k}) :- same({i}, {s}).\n")
    erng = random.Random(ENDS_SEED if args.seed == SEED else args.seed + 1)
    ends = args.ends if args.ends is not None else ENDS_COUNT * args.count // COUNT
    for i in range(args.count, args.count + ends):
        names, form = ends_constraint(erng)
        names = [n for n in names if re.search(r"\b" + n + r"\b", form)]
        vs = "[" + ", ".join(names) + "]"
        out.append(f"c({i}, {vs}) :- {form}.\n")
        out.append(f"g({i}, {vs}, ({form})).\n")
        scen = set()
        for _ in range(SCENARIOS):
            scen.add("[" + ", ".join(ends_binding(erng, j) for j in range(len(names))) + "]")
        for k, sc in enumerate(sorted(scen)):
            tests.append(f"test(case_{i}_{k}) :- same({i}, {sc}).\n")
    out.append("\n")
    out.extend(tests)
    print("".join(out), end="")


if __name__ == "__main__":
    main()
