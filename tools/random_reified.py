#!/usr/bin/env python3
"""Writes tests/prolog/clpfd_reified_random.pl: random reified formulas of
library(clpfd) (B #<=> C, C #<=> B, C1 #<=> C2, #\\, #=>, #<=, #\\/ of two
to four sides, and a few the native posting leaves to the front end:
nested connectives, #/\\, Booleans alone), each comparison C a relation
(#=, #\\=, #<, #=<, #>, #>=) between linear expressions, mostly of the
shape X + k against Y + m.  Each case is written once as the body of a
clause (c/2, compiled by the library's term expansion), once as a term
(g/3) run through call/1, and run a third way by the front end's general
reading (connective_general/4, which the native posting stands for).
Each case runs under several bindings of its variables made at run time:
domains (intervals, holes, at the ends of the range, open), unbound
variables, integers, two variables made one, expressions, Booleans that
are no 0/1 value.  The three must give the same outcome: the same error
term, or failure, or the same domains (the compiled clause and the call
the same numbers of constraints on each variable too), the same domains
once the first variable is fixed to its least value; and where the
variables' domains are small, the solutions of labeling([], Vars) must be
those of a brute-force walk over the domains that evaluates the formula
with integer arithmetic.  Deterministic: the seed is fixed.

    tools/random_reified.py > tests/prolog/clpfd_reified_random.pl
    tools/random_reified.py --count 20000 --out FILE --prolog-tests build/prolog_tests   # make random-reified
"""
import argparse
import os
import random
import re
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SEED = 20261217
COUNT = 120
BINDINGS = 4

SMALL_MAX = 2**28 - 1
SMALL_MIN = -2**28
RELS = ["#=", "#\\=", "#<", "#=<", "#>", "#>="]
NUMS = ["X", "Y", "Z"]
BOOLS = ["B", "C"]


def lit(v):
    return f"({v})" if v < 0 else str(v)


# FAMILY=ends: constants at the range's ends and past a machine word,
# coefficients as wide, variables in windows at both ends.
ENDS = False
WIDE = [SMALL_MAX, SMALL_MIN, SMALL_MAX + 1, SMALL_MIN - 1, 2 * SMALL_MAX + 1, 2**31 - 1, -2**31,
        2**32, 2**63 - 1, -2**63, 2**64 + 1, 10**20]


def const(rng):
    r = rng.random()
    if ENDS and r < 0.6:
        return lit(rng.choice(WIDE) + rng.randint(-2, 2))
    if r < 0.04:
        return lit(rng.choice([SMALL_MAX, SMALL_MIN, SMALL_MAX + 1, 10**12]))
    return lit(rng.randint(-3, 3))


def side(rng):
    """One side of a comparison: mostly a variable plus a constant."""
    x = rng.choice(NUMS)
    r = rng.random()
    if r < 0.30:
        return f"{x} + {const(rng)}"
    if r < 0.45:
        return x
    if r < 0.55:
        return const(rng)
    if r < 0.65:
        return f"{x} - {rng.choice(NUMS)}"
    if r < 0.72:
        return f"{const(rng)} - {x}"
    if r < 0.79:
        return f"{x} + {rng.choice(NUMS)}"
    if r < 0.85:
        return f"{const(rng)}*{x}" if ENDS else f"2*{x}"
    if r < 0.90:
        return f"{x} + {rng.choice(NUMS)} - {x}"
    if r < 0.95:
        return f"-({x})"
    return f"(1+1)*({x} + {const(rng)})"


def comparison(rng):
    return f"({side(rng)} {rng.choice(RELS)} {side(rng)})"


def formula(rng):
    """A formula and the Boolean variables it holds as sides."""
    r = rng.random()
    b = rng.choice(BOOLS)
    if r < 0.30:
        c = comparison(rng)
        return (f"{b} #<=> {c}" if rng.random() < 0.6 else f"{c} #<=> {b}"), [b]
    if r < 0.38:
        return f"{comparison(rng)} #<=> {comparison(rng)}", []
    if r < 0.45:
        if rng.random() < 0.5:
            return f"{comparison(rng)} #\\ {comparison(rng)}", []
        return f"{b} #\\ {comparison(rng)}", [b]
    if r < 0.58:
        k = rng.random()
        if k < 0.4:
            return f"{comparison(rng)} #=> {comparison(rng)}", []
        if k < 0.6:
            return f"{b} #=> {comparison(rng)}", [b]
        if k < 0.8:
            return f"{comparison(rng)} #=> {b}", [b]
        return f"{comparison(rng)} #<= {comparison(rng)}", []
    if r < 0.85:
        n = rng.choice([2, 2, 3, 4])
        sides = [comparison(rng) for _ in range(n)]
        bs = []
        if rng.random() < 0.25:
            sides[rng.randrange(n)] = b
            bs = [b]
        return " #\\/ ".join(sides), bs
    k = rng.random()
    if k < 0.3:
        return f"{b} #<=> ({comparison(rng)} #\\/ {comparison(rng)})", [b]
    if k < 0.5:
        return f"{comparison(rng)} #/\\ {comparison(rng)}", []
    if k < 0.7:
        return "B #\\/ C", ["B", "C"]
    if k < 0.85:
        return f"{b} #<=> ({comparison(rng)})", [b]
    return f"{b} #<=> ({side(rng)} {rng.choice(RELS)} {b})", [b]


def num_binding(rng, i, names):
    r = rng.random()
    if ENDS and r < 0.6:
        # a window at the top (inward is down) or at the bottom (inward is up)
        end, inward = rng.choice([(SMALL_MAX, -1), (SMALL_MIN, 1)])
        k = rng.random()
        if k < 0.5:
            a, b = sorted(end + inward * rng.randint(0, 4) for _ in range(2))
            return f"dom({lit(a)}, {lit(b)})"
        if k < 0.8:
            vals = sorted(set(end + inward * rng.randint(0, 6) for _ in range(rng.randint(2, 4))))
            return "set([" + ", ".join(lit(v) for v in vals) + "])"
        return f"int({lit(end + inward * rng.randint(0, 3))})"
    if r < 0.40:
        lo = rng.randint(-3, 3)
        return f"dom({lit(lo)}, {lit(lo + rng.randint(0, 4))})"
    if r < 0.52:
        vals = sorted(set(rng.randint(-3, 5) for _ in range(rng.randint(2, 4))))
        return "set([" + ", ".join(lit(v) for v in vals) + "])"
    if r < 0.62:
        return f"int({lit(rng.randint(-3, 5))})"
    if r < 0.68:
        return "free"
    if r < 0.73:
        return rng.choice(["dom(0, sup)", "dom(inf, 2)", f"dom({SMALL_MAX - 3}, {SMALL_MAX})",
                           f"dom({SMALL_MIN}, {SMALL_MIN + 2})"])
    if r < 0.80 and i > 0:
        return f"alias({rng.randrange(i)})"
    if r < 0.85:
        return rng.choice(["expr(W + 1)", "expr(2*W)", "expr(W - W2)"])
    if r < 0.88:
        return rng.choice(["bad(foo)", "bad(1.5)", f"int({2**40})"])
    return f"dom({lit(rng.randint(-2, 0))}, {rng.randint(1, 4)})"


def bool_binding(rng, i):
    r = rng.random()
    if r < 0.45:
        return "free"
    if r < 0.70:
        return "dom(0, 1)"
    if r < 0.80:
        return f"int({rng.choice([0, 1])})"
    if r < 0.85:
        return rng.choice(["int(2)", "bad(foo)", "dom(-1, 3)", "dom(1, 5)", "dom(2, 3)"])
    if r < 0.90 and i > 0:
        return f"alias({rng.randrange(i)})"
    return "frozen"


HEADER = r"""% Generated by tools/random_reified.py: do not edit by hand.
% Each case is a reified formula written as a clause's body (c/2,
% compiled by library(clpfd)'s term expansion), as a term (g/3, posted
% through call/1) and read by the front end's general reading; all three
% must give the same outcome under every binding of the case, and where
% the domains are small the solutions must be a brute force's (see the
% generator).

:- use_module(library(clpfd)).
:- include(%SHARED%).

post(compiled, Case, Vs) :- c(Case, Vs).
post(called, Case, Vs) :- g(Case, Vs, G), call(G).
post(general, Case, Vs) :-
        g(Case, Vs, G),
        (   clpfd:formula_connective(G, P, Q, Op) -> clpfd:connective_general(P, Q, Op, G)
        ;   call(G)
        ).

% The general reading posts other items (auxiliary variables, bool/4):
% its degrees are not compared.
no_degrees(posted(Ds, Fs, S), posted(Ds1, Fs1, S)) :- !, strip(Ds, Ds1), strip(Fs, Fs1).
no_degrees(O, O).

strip(L, L) :- \+ is_list(L), !.
strip([], []).
strip([D|Ds], [E|Es]) :- ( D = R/_ -> E = R ; E = D ), strip(Ds, Es).

% brute(+Case, +Bindings, -Sols): the assignments, in labeling([], All)'s
% order, of the domains as bound that make the formula true; unlabeled
% when a variable has no small finite domain (a plain one counts as 0..1
% where the formula holds it as a 0/1 side), or a side is no 0/1 value.
brute(Case, Bs, Sols) :-
        bind(Bs, Vs, All),
        g(Case, Vs, G),
        boolean_sides(G, Bools),
        (   spaces(All, Bools, 1, Spaces) ->
            findall(All, ( assign(All, Spaces), holds(G) ), Sols)
        ;   Sols = unlabeled
        ).

spaces([], _, _, []).
spaces([X|Xs], Bools, P0, [S|Ss]) :-
        (   fd_var(X) -> fd_size(X, N), integer(N), fd_set(X, F), fdset_to_list(F, S)
        ;   var_memberchk(X, Bools) -> S = [0, 1], N = 2
        ),
        P is P0 * N, P =< 3000,
        spaces(Xs, Bools, P, Ss).

var_memberchk(V, [W|Ws]) :- ( V == W -> true ; var_memberchk(V, Ws) ).

assign([], []).
assign([X|Xs], [S|Ss]) :- member(X, S), assign(Xs, Ss).

boolean_sides(G, Bs) :- findall(V, boolean_side(G, V), Bs).
boolean_side(G, V) :-
        connective(G, P, Q),
        (   member(S, [P, Q]), var(S), V = S
        ;   member(S, [P, Q]), nonvar(S), boolean_side(S, V)
        ).

connective(P #<=> Q, P, Q).
connective(P #=> Q, P, Q).
connective(P #<= Q, P, Q).
connective(P #\/ Q, P, Q).
connective(P #\ Q, P, Q).
connective(P #/\ Q, P, Q).

holds(G) :- truth(G, 1).

truth(V, T) :- integer(V), !, ( V =:= 0 ; V =:= 1 ), T = V.
truth(L #= R, T) :- !, ( L =:= R -> T = 1 ; T = 0 ).
truth(L #\= R, T) :- !, ( L =\= R -> T = 1 ; T = 0 ).
truth(L #< R, T) :- !, ( L < R -> T = 1 ; T = 0 ).
truth(L #=< R, T) :- !, ( L =< R -> T = 1 ; T = 0 ).
truth(L #> R, T) :- !, ( L > R -> T = 1 ; T = 0 ).
truth(L #>= R, T) :- !, ( L >= R -> T = 1 ; T = 0 ).
truth(P #<=> Q, T) :- !, truth(P, A), truth(Q, B), ( A =:= B -> T = 1 ; T = 0 ).
truth(P #=> Q, T) :- !, truth(P, A), truth(Q, B), ( A =< B -> T = 1 ; T = 0 ).
truth(P #<= Q, T) :- !, truth(P, A), truth(Q, B), ( A >= B -> T = 1 ; T = 0 ).
truth(P #\/ Q, T) :- !, truth(P, A), truth(Q, B), T is max(A, B).
truth(P #\ Q, T) :- !, truth(P, A), truth(Q, B), ( A =:= B -> T = 0 ; T = 1 ).
truth(P #/\ Q, T) :- truth(P, A), truth(Q, B), T is min(A, B).

% solutions(+Case, +Bindings, -Sols): the solutions of the case posted
% through call/1, in labeling([], All)'s order (observe/2's are those left
% once the first variable is fixed); unlabeled where the domains are not
% small or the posting raised an error, none after a failure.
solutions(Case, Bs, Sols) :-
        bind(Bs, Vs, All),
        catch(( post(called, Case, Vs) -> R = posted ; R = failed ), _, R = error),
        (   R == posted, small_space(All, 1, 4000) -> findall(All, labeling([], All), Sols)
        ;   R == failed -> Sols = []
        ;   Sols = unlabeled
        ).

% same(+Case, +Bindings): the three ways give the same outcome, and the
% solutions are the brute force's.
% Each way runs inside findall/3, so that what it binds (the variables of
% a bound expression) is undone before the next.
same(Case, Bs) :-
        findall(O, outcome(compiled, Case, Bs, O), [Oc]),
        findall(O, outcome(called, Case, Bs, O), [Og]),
        findall(O, outcome(general, Case, Bs, O), [Ogen]),
        no_degrees(Og, Og1),
        no_degrees(Ogen, Ogen1),
        (   Oc == Og, Og1 == Ogen1 -> true
        ;   format(user_error, "case ~w ~q:~n  compiled ~q~n  called   ~q~n  general  ~q~n",
                   [Case, Bs, Oc, Og, Ogen]),
            fail
        ),
        solutions_agree(Case, Bs).
"""


def sum_formula(rng):
    """A reified equation of three unit terms (B #<=> (X + Y #= Z), its
    auxiliary's sum the three-term equation item of sum3.cpp), in one of
    its written forms."""
    b = rng.choice(BOOLS)
    x, y, z = rng.sample(NUMS, 3)
    k = const(rng) if rng.random() < 0.3 else "0"
    c = rng.choice([f"{x} + {y} #= {z}", f"{z} #= {x} - {y}", f"{x} - {y} #= {z} + {k}",
                    f"{z} + {k} #= {x} + {y}", f"-({x}) - {y} #= {z}", f"{x} + {y} #\\= {z}"])
    return (f"{b} #<=> ({c})" if rng.random() < 0.7 else f"({c}) #<=> {b}"), [b]


def case(rng, k, sums=False):
    f, bools = sum_formula(rng) if sums else formula(rng)
    names = sorted(set(re.findall(r"\b[XYZBC]\b", f)), key=lambda n: (NUMS + BOOLS).index(n))
    vs = "[" + ", ".join(names) + "]"
    lines = [f"c({k}, {vs}) :- {f}.", f"g({k}, {vs}, ({f}))."]
    for j in range(BINDINGS):
        bs = [bool_binding(rng, i) if n in BOOLS else num_binding(rng, i, names) for i, n in enumerate(names)]
        lines.append(f"test(case_{k}_{j}) :- same({k}, [{', '.join(bs)}]).")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seed", type=int, default=SEED)
    ap.add_argument("--count", type=int, default=COUNT)
    ap.add_argument("--out", help="write the file here instead of standard output")
    ap.add_argument("--prolog-tests", help="then run it with this test runner")
    ap.add_argument("--prefix", default="", help="words before the runner, e.g. the emulator, | between")
    ap.add_argument("--ends", action="store_true",
                    help="constants and coefficients at the range's ends and past a word, domains at both ends")
    ap.add_argument("--from-env", action="store_true",
                    help="count, seed and family from RANDOM_REIFIED_N, RANDOM_REIFIED_SEED and "
                    "RANDOM_REIFIED_FAMILY (ends) where set (make random-reified)")
    args = ap.parse_args()
    if args.from_env:
        args.count = int(os.environ.get("RANDOM_REIFIED_N") or args.count)
        args.seed = int(os.environ.get("RANDOM_REIFIED_SEED") or args.seed)
        args.ends = args.ends or os.environ.get("RANDOM_REIFIED_FAMILY") == "ends"
    global ENDS
    ENDS = args.ends
    rng = random.Random(args.seed)
    # The tests' own file includes the shared part beside it; a file
    # written elsewhere names it in full.
    shared = "'shared/random_postings.pl'" if not args.out else \
        "'" + os.path.join(ROOT, "tests", "prolog", "shared", "random_postings.pl") + "'"
    out = [HEADER.replace("%SHARED%", shared)]
    for k in range(args.count):
        out.extend(case(rng, k))
    # Reified sums of three unit terms, from a stream of their own: the
    # cases above stay as they were.
    sum_rng = random.Random(args.seed + 1)
    for k in range(args.count, args.count + max(1, args.count // 3)):
        out.extend(case(sum_rng, k, sums=True))
    text = "\n".join(out) + "\n"
    if not args.out:
        print(text, end="")
        return 0
    with open(args.out, "w") as f:
        f.write(text)
    if not args.prolog_tests:
        return 0
    prefix = [w for w in re.split(r"[|\s]+", args.prefix) if w]
    proc = subprocess.run(prefix + [args.prolog_tests, args.out], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    lines = proc.stdout.splitlines()
    fails = [l for l in lines if l.startswith("FAIL") or l.startswith("case ")]
    for l in fails[:40]:
        print(l)
    summary = lines[-1] if lines else "(no output)"
    print(f"{summary} (status {proc.returncode}, {args.count} formulas of {BINDINGS} bindings, seed {args.seed})")
    return 1 if proc.returncode != 0 or fails else 0


if __name__ == "__main__":
    raise SystemExit(main())
