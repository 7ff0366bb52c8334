#!/usr/bin/env python3
"""The program fuzzer: writes random and mutated Prolog programs, runs each
as the launcher runs an application (PROGRAM FILE.pl consults FILE and
runs main/0) under a time and a memory limit, several at a time, and sorts
the runs into

  ok     the process ended with status 0 or 1 and nothing went wrong on the
         way; a generated program also reached its last line (fz_end)
  crash  a signal (the emulator's "uncaught target signal" too), a
         sanitizer report, the runtime's fatal-fault exit (status 255 after
         "! <message>", as VR_raise_fault ends a process), any other status
         from a program that does not call halt
  hang   no end within the time limit, and none within twice the limit
         either (a run that ends then is "slow")
  hang?  a mutant's timeout: a possible hang, for review (a mutant may loop
         by itself)
  odd    a generated program that ended in order (0 or 1) but never reached
         its last line: every step of one catches what it raises, so this
         is a runtime fault or a fault of this generator

Generated programs end by construction: their loops count to a literal
bound (fz_between/3, fz_loop/2), they never recurse without a bound and
call no built-in that enumerates without end, so a timeout of one means the
system misbehaved.  A mutated program may loop by itself: its timeouts are
"possible hangs" (hang?), saved for review like the rest.

Kinds (--kinds, all by default):
  arith     is/2 and comparisons over edge integers, bignums and floats,
            errors on purpose, some in loops with collections between
  cyclic    rational trees made by unification, then the built-ins that
            meet them (compare, copy, findall, throw, assert, sort, ...)
  text      atom/number/char conversions, sub_atom, atom_concat,
            term_to_atom, format to codes, edge code points
  output    the write family, write_term options, format directives,
            print_message, operators
  database  assert/retract/abolish/clause, references, recorded, the
            blackboard, the logical update view
  control   catch/throw, cut, if-then-else, negation, all-solutions,
            sorting, call/N, call_cleanup, deep recursion
  wake      a goal waiting on a variable (freeze, when, dif, a block
            declaration, a finite-domain domain) woken by a unification
            right before an inline instruction that can raise (arithmetic,
            comparisons, the inline built-ins), compiled in line, alone or
            in a loop (tools/random_wake_inline.py's tables)
  mutant    a sample of the test items of a file of tests/prolog/ (each
            test/expect/uncaught item becomes a step), token-mutated
  mutgen    a generated program of another kind, token-mutated
Mutations: swap, drop or duplicate a token; a number becomes an edge value
(0, -1, 2^28-1, 2^28, 2^31, a bignum, a float that overflows or a nan
maker); an atom becomes a list or a string; a clause's variable is made
cyclic at the start of its body.

Known faults.  A template that meets a fault known to be open carries the
fault's name (KNOWN_FAULTS below).  The switch --skip-known NAMES|all
leaves such templates out of generated programs, and drops mutants of the
corpus entirely when "mutant" is skipped.  The CTest smoke test
(fuzz.smoke in CMakeLists.txt) passes the names in FUZZ_SMOKE_SKIP_KNOWN:
the names of faults still open ("" now: every fault below is mended, and
the names stay so that old campaigns' summaries can be read).  A saved fault
lists the known names its minimal program still uses ("known:" in the
summary), so that a campaign separates what is known from what is new.

A quarter of the programs run with the collector's torture mode on
(TRELIX_GC_TORTURE in the environment, named in the program's first
lines), and some steps run many times over in loops, so that collections
fall in the middle of what the steps do.

Every crashing, hanging, slow or odd program is written to the output
folder (--out) with its output and a minimal version (delta debugging over
the steps, the helper clauses and the goals of what is left, while the
outcome and its message stay the same; --no-minimize turns it off).
Seeded and reproducible: program I of seed S (with the same --kinds and
--skip-known) is the same program whatever -j and --count say; --show I
prints it.

    tools/fuzz_programs.py --count 500 -j 4 -- qemu-i386 build/prolog_main
    tools/fuzz_programs.py --seed 7 --kinds text,output --count 100 -- build/prolog_main
    tools/fuzz_programs.py --show 12 --seed 7
A command that starts with qemu gets "-R <memory>" (the guest's address
space, the memory limit) unless it has -R already; any other command runs
under an address-space limit.  Exit status: 1 when a run crashed, hung
or was odd, else 0 (a slow run and a mutant's possible hang are reported
but do not fail).
"""
import argparse
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

TOOLS = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(TOOLS)

# Faults open at the time of writing, by the name templates carry.
KNOWN_FAULTS = {
    "arith_error_gc": "arithmetic errors caught in loops crash under garbage collection",
    "bignum_shift": "1 << 1342177 and then mixed float arithmetic on the result crashes",
    "cyclic_arith": "evaluating a cyclic term (X = X+1, _ is X) loops or crashes",
    "cyclic_output": "write/print/format/term_to_atom of a cyclic term loop",
    "cyclic_text": "atom_codes and the other text conversions of cyclic lists loop",
    "cyclic_length": "length/2 of cyclic lists (length(L, L)) loops",
    "huge_int_message": "messages of huge integers are very slow",
    "memory_exhaustion": "sort/2 and other built-ins crash when memory runs out",
    "retract_reclaim": "retracted clauses are never reclaimed",
    # Found by this fuzzer:
    "call_inline_noncallable": "a clause whose body calls call((fail, 1)) or call(\\+ 1) does not load "
                               "(\"goal is not callable\") instead of raising the type error when run",
    "mutant": "mutants of the test corpus meet every fault above",
}

KINDS = ["arith", "cyclic", "text", "output", "database", "control", "wake", "mutant", "mutgen"]
GENERATED = ["arith", "cyclic", "text", "output", "database", "control", "wake"]

# Files of tests/prolog whose items the mutants take: those that need no
# foreign code, sockets, processes or files outside the working folder.
# structs is out: it reads and writes memory at addresses it is given, and
# a mutated address crashes it as a wild pointer crashes C.
CORPUS = ["all_solutions", "arith", "atom_text", "bignum_text", "builtins", "calls", "control",
          "core", "database", "format", "inline_unify", "large_terms", "messages", "order",
          "random_arith", "random_arith_errors", "random_bodies", "sorting", "term_hash",
          "grammar", "library_lists", "coroutine", "attributes", "term_io"]

# ---- Values ----

INTS = [0, 1, -1, 2, 3, 7, -7, 10, 255, 256, 65535, 2**28 - 1, 2**28, -2**28, -2**28 - 1,
        2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32, 2**53 + 1, 2**63, -2**63 - 1, 2**64,
        10**20, -10**30, 2**200, 3**300]
FLOATS = [0.0, -0.0, 0.5, -1.5, 3.25, 1.0e-300, 5.0e-324, 1.0e300, 1.7976931348623157e308,
          -1.7976931348623157e308, 9007199254740993.0, 4294967296.0, 1.0e16]
SMALL = [0, 1, 2, 3, 5, -1, 10, 100]


def fmt_int(v):
    return f"({v})" if v < 0 else str(v)


def fmt_float(x):
    text = repr(x)
    if "e" in text:
        mantissa, exponent = text.split("e")
        if "." not in mantissa:
            mantissa += ".0"
        text = f"{mantissa}e{exponent}"
    return f"({text})" if text.startswith("-") else text


def number(rng):
    return fmt_int(rng.choice(INTS)) if rng.random() < 0.7 else fmt_float(rng.choice(FLOATS))


def quoted(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


ATOMS = ["a", "abc", "[]", "'{}'", "''", "'hello world'", "'a''b'", "'\\n'", "-", "+", "'\\\\'",
         "'\u00e9t\u00e9'", "'\u4e2d'", "(:-)", "','", "'|'", "'[a]'", "'$VAR'", "end_of_file",
         "'0'", "x1"]
TERMS = ["f(x)", "f(X)", "g(X, Y, X)", "[1, 2, 3]", "[a|b]", "[a|_]", "\"str\"", "'$VAR'(1)",
         "'$VAR'(27)", "'$VAR'('Foo')", "'$VAR'(-1)", "'$VAR'(x, y)", "- (1)", "- 1", "-(-(1))",
         "1 - -1", "a- (-1)", "- a", "\\+ a", "(a :- b, c ; d -> e)", "{a, b}", "'{}'(x)",
         "f(:-)", "f((a, b))", "f(',')", "[(:-)]", "- (-1.0)", "2 ** -1", "1 + 2 * 3",
         "(1 + 2) * 3", "a = (\\+ b)", "f(a;b)", "'\\t'(x)", "[[]]", "'[]'(x)", "f(_, _)",
         "(a , b)", "(- - a)", "- (- 1)", "(a:b:c)", "@(a)", "f(- 1)", "1.0e10", "-0.0",
         str(2**100), str(-(2**70)), "0'a", "[0'a, 0'b]"]


def term(rng):
    r = rng.random()
    if r < 0.45:
        return rng.choice(TERMS)
    if r < 0.65:
        return rng.choice(ATOMS)
    if r < 0.85:
        return number(rng)
    return f"f({term(rng)}, {term(rng)})"


class Prog:
    """A program: fixed prelude, helper clauses (items), and steps.  Step i
    is the clause `s<i> :- Goals.` and main runs each through fz_run/2.
    known holds the known-fault names of each step (and of the items)."""

    def __init__(self, kind, index, generated=True):
        self.kind = kind
        self.index = index
        self.generated = generated
        self.directives = []     # kept first, never minimised
        self.items = []          # helper clauses: (text, known names)
        self.steps = []          # [goals], known names
        self.env = {}            # environment of the run (the collector's torture mode)

    def add_step(self, goals, known=()):
        self.steps.append((list(goals), frozenset(known)))

    def add_item(self, text, known=()):
        self.items.append((text, frozenset(known)))

    def known(self):
        out = set()
        for _, k in self.items:
            out |= k
        for _, k in self.steps:
            out |= k
        return out

    def text(self):
        lines = [f"% fuzz_programs.py: kind {self.kind}, program {self.index}"]
        if self.env:
            lines.append("% run with " + " ".join(f"{k}={v}" for k, v in sorted(self.env.items())))
        lines += self.directives
        lines.append(PRELUDE)
        lines += [t for t, _ in self.items]
        calls = []
        for i, (goals, _) in enumerate(self.steps, 1):
            body = ",\n    ".join(goals) if goals else "true"
            lines.append(f"s{i} :-\n    {body}.")
            calls.append(f"fz_run({i}, s{i})")
        calls.append("write(fz_end), nl")
        if self.generated:
            lines.append("main :-\n    " + ",\n    ".join(calls) + ".")
        else:
            # A mutant may hold clauses that do not parse, and a load with
            # errors ends before main/0: its steps run from the load's last
            # directive instead.
            lines.append("fz_main :-\n    " + ",\n    ".join(calls) + ".")
            lines.append(":- fz_main.\nmain.")
        return "\n".join(lines) + "\n"

    def copy(self):
        p = Prog(self.kind, self.index, self.generated)
        p.directives = list(self.directives)
        p.items = list(self.items)
        p.steps = [(list(g), k) for g, k in self.steps]
        p.env = dict(self.env)
        p.kind_detail = getattr(self, "kind_detail", self.kind)
        return p


# Each step runs once and reports how it ended, without writing what it
# bound or caught (a cyclic ball must not reach write/1).
PRELUDE = r"""fz_run(N, G) :-
    catch((call(G) -> R = yes ; R = no), E, fz_caught(E, R)),
    write(N), write(' '), write(R), nl.
fz_caught(E, R) :-
    (   var(E) -> R = var
    ;   E = error(F, _), callable(F) -> functor(F, Name, Arity), R = error(Name/Arity)
    ;   atom(E) -> R = ball(E)
    ;   R = ball
    ).
fz_between(L, H, L) :- L =< H.
fz_between(L, H, X) :- L < H, L1 is L + 1, fz_between(L1, H, X).
fz_loop(N, G) :- ( fz_between(1, N, _), \+ \+ catch(G, _, true), fail ; true ).
fz_rec(0, _) :- !.
fz_rec(N, G) :- copy_term(G, G1), catch(G1, _, true), !, N1 is N - 1, fz_rec(N1, G).
fz_rec(N, G) :- N1 is N - 1, fz_rec(N1, G).
fz_count(0) :- !.
fz_count(N) :- N1 is N - 1, fz_count(N1).
fz_build(0, []) :- !.
fz_build(N, [N|T]) :- N1 is N - 1, fz_build(N1, T).
fz_deep(0, T, T) :- !.
fz_deep(N, T0, T) :- N1 is N - 1, fz_deep(N1, f(T0, N), T).
fz_gen(1, a).
fz_gen(2, b).
fz_gen(1, c).
fz_gen(3, f(x)).
fz_cmp(O, A, B) :- compare(O, A, B).
fz_bad_cmp(_, _, _).
fz_throw_cmp(_, _, _) :- throw(fz_ball)."""

# ---- Generators: each step is a list of goals and the known faults it meets ----

UNARY = ["-", "+", "abs", "sign", "float", "integer", "truncate", "round", "floor",
         "ceiling", "msb", "\\", "sqrt", "sin", "cos", "tan", "asin", "acos", "atan", "exp",
         "log", "float_integer_part", "float_fractional_part"]
INFIX = ["+", "-", "*", "/", "//", "mod", "rem", "**", "/\\", "\\/", "<<", ">>", "div"]
BINARY = ["min", "max", "gcd", "atan2", "atan", "log"]
COMPARE = ["=:=", "=\\=", "<", ">", "=<", ">="]


def loop(rng):
    """A bounded loop: failure-driven (the heap comes back at each turn) or
    recursive (each turn's copy stays until the collector takes it)."""
    return rng.choice(["fz_loop", "fz_rec"])


def arith_expr(rng, depth):
    if depth <= 0 or rng.random() < 0.3:
        r = rng.random()
        if r < 0.08:
            return rng.choice(["a", "[]", "\"a\"", "[1]", "f(1)", "inf", "nan", "_"])
        return number(rng)
    k = rng.random()
    if k < 0.3:
        return f"{rng.choice(UNARY)}({arith_expr(rng, depth - 1)})"
    if k < 0.85:
        op = rng.choice(INFIX)
        if op in ("<<", ">>") and rng.random() < 0.7:
            return f"({arith_expr(rng, depth - 1)} {op} {fmt_int(rng.choice([0, 1, 3, 31, 32, 64, 100, -2, 1000]))})"
        return f"({arith_expr(rng, depth - 1)} {op} {arith_expr(rng, depth - 1)})"
    return f"{rng.choice(BINARY)}({arith_expr(rng, depth - 1)}, {arith_expr(rng, depth - 1)})"


def gen_arith(rng, p):
    for _ in range(rng.randint(3, 8)):
        r = rng.random()
        e = arith_expr(rng, rng.randint(1, 4))
        if r < 0.3:
            p.add_step([f"X is {e}"])
        elif r < 0.5:
            p.add_step([f"{e} {rng.choice(COMPARE)} {arith_expr(rng, 2)}"])
        elif r < 0.6:
            # Bound at run time: the evaluator's general path.
            p.add_step([f"A = ({e})", "X is A", f"Y is X {rng.choice(INFIX)} {number(rng)}"])
        elif r < 0.7:
            p.add_step([f"X is {e}", f"Y is X {rng.choice(['+', '*', '-', '/'])} {number(rng)}",
                        f"Y {rng.choice(COMPARE)} X"])
        elif r < 0.82:
            # Errors raised and caught many times over while the heap fills.
            n = rng.choice([50, 200, 1000])
            p.add_step([f"{loop(rng)}({n}, (X is {e}, _ = f(X, X)))", "garbage_collect"],
                       known={"arith_error_gc"})
        elif r < 0.9:
            k = rng.choice([100000, 1342177, 4000000])
            p.add_step([f"X is 1 << {k}", f"Y is X {rng.choice(['+ 0.5', '* 1.5', '/ 3', '- 1', '>> 7'])}",
                        "Y > 0"], known={"bignum_shift"})
        elif r < 0.95:
            p.add_step([f"fz_build({rng.choice([10, 1000, 20000])}, L)", "garbage_collect",
                        f"X is {e}"])
        else:
            n = rng.choice([1, 5, 100])
            p.add_step([f"{loop(rng)}({n}, (X is {e}, garbage_collect))"], known={"arith_error_gc"})


CYCLIC_MAKERS = ["X = f(X)", "X = [a|X]", "X = f(Y, X), Y = g(X)", "X = [X]", "X = s(1, X, 2)",
                 "X = (X, X)", "X = - X", "X = [1, 2|X]", "X = f(X, _)", "X = '$VAR'(X)"]
# Operations on a cyclic X (and Y, a second rational tree): (goal, known).
CYCLIC_OPS = [
    ("X == X", ()), ("X = X", ()), ("Y = f(Y), X = Y", ()), ("Y = f(Y), X == Y", ()),
    ("Y = f(f(Y)), X = Y", ()), ("Y = [a|Y], compare(O, X, Y)", ()), ("Y = [b|Y], X @< Y", ()),
    ("copy_term(X, C), C = X", ()), ("copy_term(X-V, C)", ()), ("term_variables(X, Vs)", ()),
    ("ground(X)", ()), ("functor(X, N, A)", ()), ("arg(1, X, A)", ()), ("X =.. L", ()),
    ("findall(X, true, L)", ()), ("findall(X-Y, (Y = 1 ; Y = 2), L)", ()),
    ("bagof(X, member_(X, [1]), L)", ()), ("Y = [b|Y], msort([X, Y, a], L)", ()),
    ("Y = f(Y), sort([X, Y, X], L)", ()), ("keysort([X-1, a-2], L)", ()),
    ("assertz(fz_cyc(X))", ()), ("asserta((fz_cyc(X) :- true))", ()),
    ("recorda(fz_k, X, R)", ()), ("recordz(fz_k, X, R), recorded(fz_k, T, R)", ()),
    ("catch(throw(X), B, true)", ()), ("catch(throw(f(X)), B, B = f(_))", ()),
    ("bb_put(fz_k, X), bb_get(fz_k, T)", ()), ("\\+ X = f(f(X))", ()),
    ("unify_with_occurs_check(X, f(X))", ()), ("Y = f(Y), dif(X, Y)", ()),
    ("freeze(V, true), V = X", ()), ("is_list(X)", ()), ("atom_length(X, L)", ()),
    ("X @< a", ()), ("compare(O, X, X)", ()), ("callable(X)", ()), ("atomic(X)", ()),
    ("setof(K-V, member_(K-V, [X-1, X-2]), L)", ()), ("create_mutable(X, M), get_mutable(T, M)", ()),
    ("copy_term([X, Y], C)", ()), ("term_to_atom(X, A)", ("cyclic_output",)),
    ("write(X)", ("cyclic_output",)), ("writeq(X)", ("cyclic_output",)),
    ("print(X)", ("cyclic_output",)), ("write_canonical(X)", ("cyclic_output",)),
    ("format(\"~w\", [X])", ("cyclic_output",)), ("print_message(error, X)", ("cyclic_output",)),
    ("atom_codes(A, X)", ("cyclic_text",)), ("atom_chars(A, X)", ("cyclic_text",)),
    ("number_codes(N, X)", ("cyclic_text",)), ("atom_to_term_(X)", ("cyclic_text",)),
    ("length(X, N)", ("cyclic_length",)), ("length(L, L)", ("cyclic_length",)),
    ("Y is X + 1", ("cyclic_arith",)), ("X =:= 1", ("cyclic_arith",)),
    ("Z = Z + 1, Y is Z", ("cyclic_arith",)),
]


def gen_cyclic(rng, p):
    p.directives.append(":- dynamic(fz_cyc/1).")
    p.add_item("member_(X, [X|_]).\nmember_(X, [_|T]) :- member_(X, T).")
    p.add_item("atom_to_term_(Cs) :- atom_codes(A, Cs), term_to_atom(_, A).")
    for _ in range(rng.randint(3, 8)):
        goals, known = [rng.choice(CYCLIC_MAKERS)], set()
        for _ in range(rng.randint(1, 3)):
            g, k = rng.choice(CYCLIC_OPS)
            goals.append(g)
            known |= set(k)
        if rng.random() < 0.3:
            goals.append("garbage_collect")
        if rng.random() < 0.2:
            goals = [f"{loop(rng)}({rng.choice([10, 200])}, ({', '.join(goals)}))"]
        p.add_step(goals, known)


CODES = [0, 1, 9, 10, 32, 39, 48, 65, 92, 97, 127, 128, 160, 255, 256, 0x3B1, 0x7FF, 0x800,
         0xD7FF, 0xD800, 0xDFFF, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF, 0x110000, -1, 2**31]
NUMBER_TEXTS = ["12", " 12", "12 ", "-12", "- 12", "+12", "0x1F", "0xg", "0'a", "0'", "0''",
                "0'\\\\n", "0o17", "0b101", "0b", "1.5", "1.5e10", "1.5E+3", "1e10", "1.0e", "1.0e400",
                "1.0e-400", "-0.0", "1.0Inf", "nan", "inf", "", "a", "123456789012345678901234567890",
                "-98765432109876543210", "0.1e-5", "1.", ".5", "0xFFFFFFFFFFFFFFFF", "1_000",
                "12%c", "/* */ 3", "0'\\\\x41\\\\", "2'101", "36'ZZ", "37'1"]


def codes_list(rng):
    return "[" + ", ".join(fmt_int(rng.choice(CODES)) for _ in range(rng.randint(0, 4))) + "]"


def text_value(rng):
    r = rng.random()
    if r < 0.5:
        return rng.choice(ATOMS)
    if r < 0.7:
        return number(rng)
    if r < 0.8:
        return rng.choice(["_", "f(a)", "[a]", "\"ab\""])
    return quoted(rng.choice(NUMBER_TEXTS))


def gen_text(rng, p):
    p.directives.append(":- use_module(library(codesio)).")
    for _ in range(rng.randint(3, 8)):
        r = rng.randrange(16)
        v, w = text_value(rng), text_value(rng)
        n = rng.choice(["_", "0", "1", "2", "3", "-1", str(2**31), "a"])
        if r == 0:
            p.add_step([f"atom_codes(A, {codes_list(rng)})", "atom_length(A, L)", "atom_codes(A, Cs)"])
        elif r == 1:
            p.add_step([f"atom_chars({v}, Cs)", "atom_chars(A, Cs)"])
        elif r == 2:
            p.add_step([f"char_code(C, {fmt_int(rng.choice(CODES))})", "char_code(C, N)",
                        "atom_codes(A, [N, N])"])
        elif r == 3:
            p.add_step([f"atom_length({v}, {n})"])
        elif r == 4:
            p.add_step([f"findall(B-C, atom_concat(B, C, {v}), L)", "length(L, N)"])
        elif r == 5:
            p.add_step([f"atom_concat({v}, {w}, R)", "atom_length(R, N)"])
        elif r == 6:
            args = [rng.choice(["B", n]), rng.choice(["L", n]), rng.choice(["F", n]),
                    rng.choice(["S", "a", "''", "bc", v])]
            p.add_step([f"findall(x, sub_atom({v}, {', '.join(args)}), Xs)", "length(Xs, N)"])
        elif r == 7:
            p.add_step([f"number_codes(N, {quoted(rng.choice(NUMBER_TEXTS))})"
                        if rng.random() < 0.3 else
                        f"atom_codes({quoted(rng.choice(NUMBER_TEXTS))}, Cs), number_codes(N, Cs)",
                        "number_codes(N, Cs2)", "number_codes(M, Cs2)", "M == N"])
        elif r == 8:
            p.add_step([f"atom_number({quoted(rng.choice(NUMBER_TEXTS))}, N)"])
        elif r == 9:
            p.add_step([f"atom_number(A, {v})", "atom_number(A, M)"])
        elif r == 10:
            p.add_step([f"upcase_atom({v}, U)", "atom_length(U, N)"])
        elif r == 11:
            src = rng.choice(["'f(X, Y, X)'", "'g(X, '", "'a + b * c'", "'[1, 2|T]'", "'- (1)'",
                              "'\"str\"'", "'0''a'", "'f(a) g'", "''", "' '", "'x. y'", "'{a}'",
                              quoted(rng.choice(NUMBER_TEXTS)), "'f(:-, a)'", "'[a|]'", "'a.'"])
            p.add_step([f"term_to_atom(T, {src})", "term_to_atom(T, A)"])
        elif r == 12:
            p.add_step([f"term_to_atom({term(rng)}, A)", "atom_length(A, N)"])
        elif r == 13:
            f, args = format_directives(rng)
            p.add_step([f"with_output_to_codes(format({f}, {args}), Cs)", "atom_codes(A, Cs)",
                        "atom_length(A, N)"])
        elif r == 14:
            # Long atoms: built up, taken apart and compared.
            k = rng.choice([100, 1000, 20000])
            p.add_step([f"length(L, {k})", "fz_fill(L, 0'x)", "atom_codes(A, L)",
                        f"sub_atom(A, {k // 2}, 1, _, S)", "atom_concat(A, A, AA)",
                        "atom_length(AA, N)"])
        else:
            p.add_step([f"number_codes({number(rng)}, Cs)", "atom_codes(A, Cs)",
                        "atom_number(A, N)", "atom_length(A, L)"])
    p.add_item("fz_fill([], _).\nfz_fill([C|T], C) :- fz_fill(T, C).")


FORMAT_DIRECTIVES = [("~w", "T"), ("~q", "T"), ("~p", "T"), ("~a", "A"), ("~d", "I"), ("~2d", "I"),
                     ("~D", "I"), ("~e", "F"), ("~4f", "F"), ("~0f", "F"), ("~g", "F"),
                     ("~s", "S"), ("~c", "C"), ("~3c", "C"), ("~8r", "I"), ("~16R", "I"),
                     ("~r", "I"), ("~i", "T"), ("~*c", "*"), ("~n", None), ("~~", None),
                     ("~t", None), ("~10|", None), ("~t~20|", None), ("~+", None), ("~5+", None),
                     ("~z", None), ("~", None), ("~e", "T"), ("~d", "F"), ("~a", "I"),
                     ("~60d", "I"), ("~300f", "F"), ("~c", "I")]


def format_arg(rng, what):
    if what == "T":
        return term(rng)
    if what == "A":
        return rng.choice(ATOMS)
    if what == "I":
        return fmt_int(rng.choice(INTS))
    if what == "F":
        return number(rng)
    if what == "S":
        return rng.choice(["\"abc\"", "[]", "[0'x, 0'y]", "abc", "[a]"])
    if what == "C":
        return fmt_int(rng.choice([65, 97, 0x3B1, 0x10FFFF, 0x110000, -1, 32]))
    return "3, 0'x"


def format_directives(rng):
    parts, args = [], []
    for _ in range(rng.randint(1, 4)):
        d, what = rng.choice(FORMAT_DIRECTIVES)
        parts.append(d + rng.choice(["", " ", "x"]))
        if what is not None:
            args.append(format_arg(rng, what))
    if rng.random() < 0.1 and args:
        args.pop()
    elif rng.random() < 0.1:
        args.append("extra")
    return "\"" + "".join(parts).replace("\"", "\\\"") + "\"", "[" + ", ".join(args) + "]"


MESSAGE_TERMS = ["error(type_error(integer, foo), context(atom_length(a, foo), 2))",
                 "error(instantiation_error, context(foo/2, 1))",
                 "error(existence_error(procedure, foo/0), foo/0)",
                 "error(domain_error(not_less_than_zero, -1), _)",
                 "error(evaluation_error(zero_divisor), context(system:(/)/2, _))",
                 "error(syntax_error(oops), _)", "error(representation_error(max_arity), _)",
                 "error(resource_error(memory), _)", "error(permission_error(modify, static_procedure, foo/1), _)",
                 "error(foo, bar)", "error(_, _)", "format(\"~w and ~q\", [a, 'B'])",
                 "format(\"~d\", [x])", "format(bad, [])", "foo(bar)", "_", "[]",
                 "error(type_error(list, [a|b]), _)", "error(consistency_error(a, b, c), _)",
                 "error(system_error(x), _)", "error(uninstantiation_error(a), context(open/4, 4))"]


def gen_output(rng, p):
    if rng.random() < 0.3:
        p.add_item("portray(fz_secret) :- write('<hidden>').")
    if rng.random() < 0.3:
        p.directives.append(":- op(700, xfx, ===>).")
        p.directives.append(":- op(200, xfy, ^^).")
        p.directives.append(":- op(900, fy, not).")
    for _ in range(rng.randint(3, 8)):
        r = rng.randrange(9)
        t = term(rng)
        if r == 0:
            p.add_step([f"{rng.choice(['write', 'writeq', 'print', 'write_canonical'])}({t})", "nl"])
        elif r == 1:
            opts = rng.sample(["quoted(true)", "quoted(false)", "ignore_ops(true)", "max_depth(2)",
                               "max_depth(0)", "numbervars(true)", "numbervars(false)", "portray(true)",
                               "bogus(1)", "quoted(maybe)", "max_depth(-1)", "_"], rng.randint(0, 3))
            p.add_step([f"write_term({t}, [{', '.join(opts)}])", "nl"])
        elif r == 2:
            f, args = format_directives(rng)
            p.add_step([f"format({f}, {args})", "nl"])
        elif r == 3:
            kind = rng.choice(["error", "warning", "informational", "silent", "help", "query", "bogus", "_"])
            msg = rng.choice(MESSAGE_TERMS)
            p.add_step([f"print_message({kind}, {msg})"])
        elif r == 4:
            big = rng.choice([2**200, 3**1000, 7**3000, -(10**500)])
            p.add_step([f"print_message(error, error(type_error(integer, {big}), context(foo/1, 1)))"],
                       known={"huge_int_message"})
        elif r == 5:
            op = rng.choice(["===>", "^^", "not", "+", "-", "\\+", ":-", "?-", "dynamic"])
            p.add_step([f"catch(op({rng.choice([0, 200, 700, 1200, 1201])}, "
                        f"{rng.choice(['xfx', 'fy', 'yfx', 'xf', 'bad'])}, {op}), _, true)",
                        f"writeq(f({op}, {t}))", "nl", f"writeq({op})", "nl"])
        elif r == 6:
            p.add_step([f"{rng.choice(['write', 'writeq', 'print'])}(user_error, {t})", "nl(user_error)"])
        elif r == 7:
            p.add_step([f"fz_build({rng.choice([100, 5000])}, L)",
                        f"write_term(L, [max_depth({rng.choice([0, 3, 10])})])", "nl"])
        else:
            p.add_step(["print(fz_secret)", f"print([fz_secret, {t}])", "nl"])


def gen_database(rng, p):
    p.directives.append(":- dynamic(p/1).")
    p.directives.append(":- dynamic(q/2).")
    p.directives.append(":- dynamic(r/0).")
    for v in range(rng.randint(0, 4)):
        p.add_item(f"p({term(rng)}).")
    for _ in range(rng.randint(4, 10)):
        r = rng.randrange(18)
        t = term(rng)
        if r == 0:
            p.add_step([f"{rng.choice(['assertz', 'asserta', 'assert'])}(p({t}))", "findall(X, p(X), L)"])
        elif r == 1:
            body = rng.choice(["Y is X * 2", "(X > 1 -> Y = big ; Y = small)", "!, Y = X",
                               "Y = X ; Y = again", "\\+ X = a, Y = X", "call(X), Y = X",
                               "p(Y), X = Y", "fail", "throw(fz_ball)", "Y = [X|Y]", "G = (Y = 1), G"])
            p.add_step([f"{rng.choice(['assertz', 'asserta'])}((q(X, Y) :- {body}))",
                        f"findall(Y, catch(q({rng.choice(['1', '2', 'a', 'true', '_'])}, Y), _, true), L)"])
        elif r == 2:
            p.add_step([f"retract(p({rng.choice(['_', t, 'X'])}))"])
        elif r == 3:
            p.add_step(["retract((q(X, Y) :- B))", "findall(B2, clause(q(_, _), B2), L)"])
        elif r == 4:
            p.add_step([f"retractall({rng.choice(['p(_)', 'q(_, _)', 'q(a, _)', 'r', 'undefined_xyz(_)'])})"])
        elif r == 5:
            what = rng.choice(["p/1", "q/2", "r/0", "nothere/3", "atom_length/2", "foo", "p/(-1)", "_"])
            p.add_step([f"abolish({what})", f"{rng.choice(['assertz', 'asserta'])}(p(1))"])
        elif r == 6:
            p.add_step(["findall(H-B, (member_(H, [p(_), q(_, _), r]), clause(H, B)), L)", "length(L, N)"])
        elif r == 7:
            # The logical update view: each of these ends whatever the calls add.
            p.add_step([rng.choice(["forall(p(X), assertz(p(X)))", "( p(X), asserta(p(f(X))), fail ; true )",
                                    "( p(X), retract(p(X)), fail ; true )",
                                    "( retract(p(X)), assertz(p(X)), fail ; true )",
                                    "( clause(p(X), true), assertz(p(X)), retract(p(X)), fail ; true )"]),
                        "findall(X, p(X), L)", "length(L, N)"])
        elif r == 8:
            key = rng.choice(["k", "1", "f(_)", "_", "2.5", "[]", str(2**40)])
            p.add_step([f"{rng.choice(['recorda', 'recordz'])}({key}, {t}, R)",
                        f"findall(T, recorded({key}, T, _), L)", "erase(R)",
                        f"{rng.choice(['instance(R, I)', 'erase(R)', 'recorded(_, _, R)', 'true'])}"])
        elif r == 9:
            p.add_step(["findall(K-T, current_key(K, T), L)", "length(L, N)"])
        elif r == 10:
            p.add_step([f"bb_put(fz_k, {t})", "bb_get(fz_k, V)",
                        f"bb_update(fz_k, _, {term(rng)})", rng.choice(["bb_delete(fz_k, _)", "true"])])
        elif r == 11:
            p.add_step([f"assertz(p({t}), Ref)", "clause(H, B, Ref)", "erase(Ref)",
                        rng.choice(["clause(H2, B2, Ref)", "erase(Ref)", "p(_)"])])
        elif r == 12:
            bad = rng.choice(["(foo :- 1)", "_", "(atom_length(a, b))", "(p(X) :- X)", "(3 :- true)",
                              "((a, b) :- true)", "(p(_) :- (fail, 1))", "(q(_, _) :- _ ; true)",
                              "('$VAR'(1) :- true)", "(p(X) :- call(X))"])
            p.add_step([f"{rng.choice(['assertz', 'asserta'])}({bad})", "findall(X, p(X), _)"])
        elif r == 13:
            n = rng.choice([100, 1000])
            p.add_step([f"{loop(rng)}({n}, (assertz(p(I)), retract(p(I))))", "findall(X, p(X), L)"],
                       known={"retract_reclaim"} if n > 500 else ())
        elif r == 14:
            p.add_step([f"{loop(rng)}({rng.choice([50, 500])}, (assertz(r), retract(r)))", "garbage_collect",
                        "\\+ r"])
        elif r == 15:
            p.add_step([f"fz_build({rng.choice([10, 1000, 10000])}, L)", "assertz(p(L))", "retract(p(L2))",
                        "length(L2, N)"])
        elif r == 16:
            p.add_step(["predicate_property(p(_), P)", "findall(Q, predicate_property(q(_, _), Q), L)"])
        else:
            p.add_step(["findall(X, (p(X), assertz(q(X, X))), L)", "retractall(q(_, _))",
                        "\\+ q(_, _)"])
    p.add_item("member_(X, [X|_]).\nmember_(X, [_|T]) :- member_(X, T).")


CALL_BODIES = ["(fail, 1)", "(true, 1)", "1", "_", "(!, fail ; true)", "((a :- b))", "foo:bar",
               "(X = 1, X)", "(fail ; 3)", "\\+ 1"]
CALL_N = ["fz_gen, X, Y", "fz_gen(1), Y", "atom_length(abc), L", "format, \"~w~n\", [x]",
          "foo:bar, 1", "1, a", "fz_cmp(O), a, b"]
BALLS = ["a", "f(x)", "_", "1", str(2**100), "error(type_error(a, b), c)", "[1, 2, 3]",
         "\"str\"", "f(_, _)", "error(_, _)", "1.5"]


def small_list(rng):
    items = [term(rng) for _ in range(rng.randint(0, 6))]
    return "[" + ", ".join(items) + "]"


# What meets a deep term T (and U, another as deep): the built-ins that
# walk terms must not need the C stack in proportion to the depth.
DEEP_OPS = ["T == U", "compare(O, T, U)", "copy_term(T, C)", "T = U", "ground(T)",
            "term_variables(T, Vs)", "assertz(fz_deep_fact(T)), retract(fz_deep_fact(_))",
            "recorda(fz_k, T, R), erase(R)", "findall(T, true, L)", "catch(throw(T), _, true)",
            "msort([T, U, a], L)", "bb_put(fz_k, T)", "T @< U", "\\+ T = f(_, 0)",
            "unify_with_occurs_check(T, U)", "functor(T, N, A)", "length(L, 10), sort([T|L], S)"]


def gen_control(rng, p):
    p.directives.append(":- dynamic(fz_deep_fact/1).")
    for _ in range(rng.randint(4, 10)):
        r = rng.randrange(21)
        if r == 20:
            n = rng.choice([1000, 100000])
            p.add_step([f"fz_deep({n}, a, T)", f"fz_deep({n}, {rng.choice(['a', 'b', '_'])}, U)",
                        rng.choice(DEEP_OPS)])
            continue
        if r == 0:
            p.add_step([f"catch(throw({rng.choice(BALLS)}), {rng.choice(['B', 'a', 'f(_)', 'error(E, _)', '_'])}, true)"])
        elif r == 1:
            p.add_step([f"catch(catch(throw({rng.choice(BALLS)}), b, true), B, throw(B))"])
        elif r == 2:
            body = rng.choice(CALL_BODIES)
            if rng.random() < 0.5:
                p.add_step([f"G = ({body})", "call(G)"])
            else:
                # Compiled in line: a clause the compiler must accept.
                p.add_step([f"call({body})"], known={"call_inline_noncallable"})
        elif r == 3:
            p.add_step([f"( fz_gen(X, Y), {rng.choice(['!', 'true', 'X > 1'])} -> R = X ; R = none )",
                        f"( fz_gen(A, B) *-> true ; B = none )"])
        elif r == 4:
            p.add_step(["findall(X-Y, fz_gen(X, Y), L)", "bagof(Y, fz_gen(X, Y), L2)",
                        "setof(X-Ys, setof(Y, fz_gen(X, Y), Ys), L3)", "setof(Y, X^fz_gen(X, Y), L4)"])
        elif r == 5:
            key = rng.choice(["0", "1", "2", "-1", "a", "_"])
            order = rng.choice(["@<", "@=<", "@>", "@>=", "<", "_"])
            p.add_step([f"sort({key}, {order}, {pair_list(rng)}, L)", "length(L, N)"])
        elif r == 6:
            p.add_step([f"{rng.choice(['sort', 'msort'])}({small_list(rng)}, L)",
                        "msort(L, L2)", "sort(L2, L3)"])
        elif r == 7:
            p.add_step([f"keysort({pair_list(rng)}, L)"])
        elif r == 8:
            cmp = rng.choice(["fz_cmp", "fz_bad_cmp", "fz_throw_cmp", "nothere"])
            p.add_step([f"predsort({cmp}, {small_list(rng)}, L)"])
        elif r == 9:
            n = rng.choice([1000, 100000, 300000])
            p.add_step([f"fz_count({n})", f"fz_build({n // 10}, L)", "msort(L, M)", "length(M, N)"])
        elif r == 10:
            n = rng.choice([100, 20000])
            p.add_step([f"findall(X, fz_between(1, {n}, X), L)", "length(L, N)",
                        "sort(0, @>=, L, S)", "S = [M|_]"])
        elif r == 11:
            g = rng.choice(["fail", "true", "throw(x)", "fz_gen(_, _)", "(X = 1 ; X = 2)"])
            p.add_step([f"catch(call_cleanup({g}, {rng.choice(['true', 'fail', 'throw(c)', 'write(cleaned)'])}), _, true)"])
        elif r == 12:
            p.add_step([f"call({rng.choice(CALL_N)})"])
        elif r == 13:
            p.add_step([f"\\+ ( {rng.choice(['!', 'fz_gen(X, b)', 'fail', 'throw(n)'])}, fail )",
                        "once(fz_gen(X, Y))", "ignore(fz_gen(9, _))", "forall(fz_gen(X, _), integer(X))"])
        elif r == 14:
            p.add_step(["findall(X, (fz_gen(X, _), !), L)", "findall(X, call((fz_gen(X, _), !)), L2)",
                        "findall(X, (fz_gen(X, _) -> true), L3)"])
        elif r == 15:
            p.add_step([f"length(L, {rng.choice(['0', '3', '-1', 'a', '100000'])})",
                        f"length([a, b|T], {rng.choice(['N', '5', '1'])})"])
        elif r == 16:
            p.add_step([f"catch(findall(X, (fz_gen(X, _), X > 1, throw(found(X))), L), found(Y), true)"])
        elif r == 17:
            p.add_step(["catch(predsort(fz_throw_cmp, [b, a, c], L), fz_ball, true)",
                        "catch(findall(X, throw(in_findall), L2), in_findall, true)"])
        elif r == 18:
            p.add_step([f"{loop(rng)}({rng.choice([100, 2000])}, catch(throw(f({rng.choice(BALLS)})), _, true))",
                        "garbage_collect"])
        else:
            p.add_step([f"X = {rng.choice(['a', 'f(Y)', '1'])}",
                        f"( X = a, ! ; X = f(_) ) , {rng.choice(['true', 'fail'])}"])


def pair_list(rng):
    items = []
    for _ in range(rng.randint(0, 6)):
        if rng.random() < 0.9:
            items.append(f"({term(rng)})-({term(rng)})")
        else:
            items.append(term(rng))
    tail = rng.choice(["", "", "", "|_", "|a"]) if items else ""
    return "[" + ", ".join(items) + tail + "]"


def gen_wake(rng, p):
    """Steps and helper clauses whose bodies bind a waiting variable right
    before an inline instruction that can raise: the woken goals must run
    first, as at a call (tools/random_wake_inline.py compares the two)."""
    import random_wake_inline as rwi
    p.directives.append(":- use_module(library(clpfd)).")
    p.directives.append(":- block blocked(-, ?).")
    p.add_item("blocked(_, G) :- call(G).")
    wakes = [w for w in rwi.WAKES if "colour(" not in w[0]]
    for i in range(rng.randint(3, 8)):
        setup, bind = rng.choice(wakes)
        body = rng.choice(rwi.CONTEXTS) % rng.choice(rwi.INSNS)
        goals = f"{setup}, {bind}, {body}"
        if rng.random() < 0.5:
            p.add_step([goals])
        else:
            # A clause of its own, run many times over: collections fall
            # between the binding and the instruction's restart.
            name = f"fz_wake{i}"
            p.add_item(f"{name}(V-Y-Z-Z1-Z2-U-W-A) :- {goals}.")
            p.add_step([f"{loop(rng)}({rng.choice([20, 200])}, {name}(_))"])


GENERATORS = {"arith": gen_arith, "cyclic": gen_cyclic, "text": gen_text, "output": gen_output,
              "database": gen_database, "control": gen_control, "wake": gen_wake}

# ---- Tokens and mutations ----

TOKEN = re.compile(r"""
    (?P<space>(?:\s+|%[^\n]*|/\*.*?\*/)+)
  | (?P<number>0'(?:\\.|''|[^\\])|0x[0-9a-fA-F]+|0o[0-7]+|0b[01]+|\d+(?:\.\d+(?:[eE][+-]?\d+)?|[eE][+-]?\d+)?)
  | (?P<var>[A-Z_][A-Za-z0-9_]*)
  | (?P<atom>[a-z][A-Za-z0-9_]*)
  | (?P<quoted>'(?:[^'\\]|\\.|'')*')
  | (?P<string>"(?:[^"\\]|\\.|"")*"|`(?:[^`\\]|\\.)*`)
  | (?P<punct>[()\[\]{},|])
  | (?P<end>\.(?=\s|%|$))
  | (?P<symbol>[-+*/\\^<>=~:.?@#&$]+)
  | (?P<solo>[!;])
  | (?P<other>.)
""", re.S | re.X)


def tokenize(text):
    """[(kind, text, space before)]; None where the text does not scan."""
    out, pos, space = [], 0, ""
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if m is None:
            return None
        pos = m.end()
        kind = m.lastgroup
        if kind == "space":
            space += m.group()
            continue
        out.append([kind, m.group(), space])
        space = ""
    return out


def untokenize(tokens):
    return "".join(s + t for _, t, s in tokens)


def clauses_of(tokens):
    """Splits a token list at end tokens: [tokens of one clause, end included]."""
    out, cur = [], []
    for tok in tokens:
        cur.append(tok)
        if tok[0] == "end":
            out.append(cur)
            cur = []
    return out


def split_top(tokens, sep):
    """Splits at the separator tokens outside brackets."""
    parts, cur, depth = [], [], 0
    for tok in tokens:
        if tok[0] == "punct" and tok[1] in "([{":
            depth += 1
        elif tok[0] == "punct" and tok[1] in ")]}":
            depth -= 1
        if depth == 0 and tok[1] in sep and tok[0] in ("punct", "symbol"):
            parts.append(cur)
            cur = []
            continue
        cur.append(tok)
    parts.append(cur)
    return parts


EDGE_NUMBERS = ["0", "-1", "268435455", "268435456", "2147483648", "-2147483649", str(2**64),
                str(3**200), "1.0e308", "(1.0e308*10)", "(0.0/0.0)", "-0.0", "(1/0)", "5.0e-324",
                "(-(1))", "4294967295", "(2**1000)"]


def bound_of_loop(tokens, k):
    """Whether number token k is the count of one of the prelude's loops:
    a mutant of a generated program keeps its loops bounded."""
    if k >= 4 and tokens[k - 1][1] == "," and tokens[k - 3][1] == "(" and tokens[k - 4][1] == "fz_between":
        return True
    return k >= 2 and tokens[k - 1][1] == "(" and tokens[k - 2][1] in ("fz_loop", "fz_rec", "fz_count", "fz_build", "fz_deep")


def mutate_tokens(rng, tokens, count):
    """Applies count token-level mutations in place; returns what was done."""
    done = []
    for _ in range(count):
        if not tokens:
            break
        i = rng.randrange(len(tokens))
        kind, text, space = tokens[i]
        r = rng.random()
        if r < 0.18 and len(tokens) > 1:
            j = min(len(tokens) - 1, max(0, i + rng.choice([-3, -2, -1, 1, 2, 3])))
            tokens[i][1], tokens[j][1] = tokens[j][1], tokens[i][1]
            tokens[i][0], tokens[j][0] = tokens[j][0], tokens[i][0]
            done.append("swap")
        elif r < 0.3:
            if kind != "end":
                del tokens[i]
                done.append("drop")
        elif r < 0.4:
            if kind != "end":
                tokens.insert(i, [kind, text, space])
                done.append("dup")
        else:
            nums = [k for k, t in enumerate(tokens) if t[0] == "number" and not bound_of_loop(tokens, k)]
            atoms = [k for k, t in enumerate(tokens) if t[0] in ("atom", "quoted")]
            if r < 0.75 and nums:
                k = rng.choice(nums)
                tokens[k][1] = rng.choice(EDGE_NUMBERS)
                done.append("number")
            elif atoms:
                k = rng.choice(atoms)
                # Only atoms that are not functors: a list or string in front
                # of "(" would not parse.
                if k + 1 < len(tokens) and tokens[k + 1][1] == "(" and tokens[k + 1][2] == "":
                    continue
                name = tokens[k][1].strip("'")
                tokens[k][1] = rng.choice(["[" + ", ".join(name[:4]) + "]", "\"" + name[:4] + "\"", "[]",
                                           "'" + name + "'", "[" + tokens[k][1] + "|_]"])
                done.append("atom")
    return done


def make_cyclic(rng, clause_tokens):
    """Prepends `V = f(V)` for one of the clause's variables to its body."""
    vars_ = [t[1] for t in clause_tokens if t[0] == "var" and t[1] != "_"]
    for k, t in enumerate(clause_tokens):
        if t[1] == ":-" and k > 0 and vars_:
            v = rng.choice(vars_)
            maker = rng.choice([f"{v} = f({v})", f"{v} = [a|{v}]", f"{v} = g({v}, _)"])
            clause_tokens[k + 1:k + 1] = [["other", maker + ",", " "]]
            return True
    return False


def read_corpus_file(name):
    with open(os.path.join(SOURCE, "tests", "prolog", name + ".pl"), encoding="utf-8") as f:
        return f.read()


def item_as_step(tokens):
    """A test item as a step's goals (token lists), or None for a helper
    clause.  test(N) :- B runs B; expect(N, G, S) runs findall over G;
    expect(N, T, G, S) findall(T, G); uncaught(N, G, B) runs G."""
    if len(tokens) < 3 or tokens[1][1] != "(" or tokens[0][1] not in ("test", "expect", "uncaught"):
        return None
    head_end = None
    depth = 0
    for k, t in enumerate(tokens):
        if t[0] == "punct" and t[1] in "([{":
            depth += 1
        elif t[0] == "punct" and t[1] in ")]}":
            depth -= 1
            if depth == 0:
                head_end = k
                break
    if head_end is None:
        return None
    args = split_top(tokens[2:head_end], ",")
    rest = tokens[head_end + 1:-1]
    name = tokens[0][1]
    if name == "test" and len(args) == 1:
        if rest and rest[0][1] == ":-":
            return split_top(rest[1:], ",")
        return [[["atom", "true", ""]]]
    if rest:
        return None
    if name == "expect" and len(args) in (3, 4):
        tmpl, goal = (args[1], args[1]) if len(args) == 3 else (args[1], args[2])
        return [[["atom", "findall", ""], ["punct", "(", ""]] + tmpl + [["punct", ",", ""]] +
                goal + [["punct", ",", ""], ["var", "_", " "], ["punct", ")", ""]]]
    if name == "uncaught" and len(args) == 3:
        return [args[1]]
    return None


def gen_mutant(rng, p):
    name = rng.choice(CORPUS)
    tokens = tokenize(read_corpus_file(name))
    p.kind_detail = name
    steps, helpers = [], []
    for clause in clauses_of(tokens):
        as_step = item_as_step(clause)
        if as_step is not None:
            steps.append(as_step)
        elif clause[0][1] == ":-":
            p.directives.append(untokenize(clause).strip())
        else:
            helpers.append(clause)
    chosen = rng.sample(steps, min(len(steps), rng.randint(2, 8)))
    for goals in chosen:
        flat = []
        for g in goals:
            flat += g + [["punct", ",", ""]]
        flat = flat[:-1]
        mutate_tokens(rng, flat, rng.randint(1, 3))
        if rng.random() < 0.15:
            flat = [["other", "X = f(X),", " "]] + flat
        p.add_step([untokenize(g).strip() or "true" for g in split_top(flat, ",")], {"mutant"})
    for clause in helpers:
        if rng.random() < 0.05:
            clause = [list(t) for t in clause]
            mutate_tokens(rng, clause, 1)
        if rng.random() < 0.03:
            clause = [list(t) for t in clause]
            make_cyclic(rng, clause)
        p.add_item(untokenize(clause).strip(), {"mutant"})


def gen_mutgen(rng, p, skip):
    base_kind = rng.choice(GENERATED)
    base = Prog(base_kind, p.index)
    GENERATORS[base_kind](rng, base)
    drop_known(base, skip)
    p.directives = base.directives
    p.items = base.items
    p.kind_detail = base_kind
    for goals, known in base.steps:
        tokens = tokenize(", ".join(goals))
        if tokens is None or rng.random() < 0.4:
            p.add_step(goals, known)
            continue
        mutate_tokens(rng, tokens, rng.randint(1, 3))
        if rng.random() < 0.1 and tokens:
            vars_ = [t[1] for t in tokens if t[0] == "var" and t[1] != "_"]
            if vars_:
                v = rng.choice(vars_)
                tokens.insert(0, ["other", f"{v} = f({v}),", ""])
        p.add_step([untokenize(g).strip() or "true" for g in split_top(tokens, ",")], known)


def drop_known(p, skip):
    if skip:
        p.steps = [(g, k) for g, k in p.steps if not (k & skip)]
        p.items = [(t, k) for t, k in p.items if not (k & skip)]


def program(seed, index, kinds, skip):
    """Program INDEX of SEED: the same whatever else runs."""
    rng = random.Random(f"{seed}:{index}")
    kind = kinds[rng.randrange(len(kinds))]
    p = Prog(kind, index, generated=kind in GENERATED)
    p.kind_detail = kind
    if kind == "mutant":
        gen_mutant(rng, p)
    elif kind == "mutgen":
        gen_mutgen(rng, p, skip)
    else:
        GENERATORS[kind](rng, p)
        # Some steps again many times over, so that the heap fills and the
        # collector runs in the middle of them.
        # Steps that build much, loop already or add to the database at
        # each turn stay as they are: a loop around them would not end in
        # time.
        for i, (goals, known) in enumerate(p.steps):
            text = ", ".join(goals)
            if rng.random() < 0.15 and not HEAVY.search(text):
                n = 20 if kind == "output" else rng.choice([50, 300])
                if kind == "arith":
                    known = known | {"arith_error_gc"}
                p.steps[i] = ([f"{loop(rng)}({n}, ({text}))"], known)
    drop_known(p, skip)
    if rng.random() < 0.25:
        # A collection at every N-th heap check: faults of the collector
        # show on small programs.  Each collection walks the whole heap,
        # so the sizes and loop counts of a generated program come down
        # to keep it quick; a mutant's cannot, and it gets a milder mode.
        if p.generated:
            p.env["TRELIX_GC_TORTURE"] = rng.choice(["1", "7", "50", "10,1,check"])
            p.steps = [([shrink(g) for g in goals], known) for goals, known in p.steps]
        else:
            p.env["TRELIX_GC_TORTURE"] = "250"
    return p


HEAVY = re.compile(r"fz_loop|fz_rec|fz_count|fz_build|fz_deep|length\(|fz_between|forall|assert|record|"
                   r"\d{4}|length\(L, \d{3}")
SIZES = re.compile(r"\b(fz_build|fz_count|fz_loop|fz_rec|fz_deep|length\(L,|fz_between\(1,)(\(?\s*)(\d+)")


def shrink(goal):
    """The goal with its sizes and loop counts cut down to at most 100."""
    return SIZES.sub(lambda m: m.group(1) + m.group(2) + str(min(int(m.group(3)), 100)), goal)

# ---- Running and classifying ----

FATAL_STATUS = 255  # exit(-1) of VR_raise_fault when no embedder catches the fault


class Runner:
    def __init__(self, command, timeout, memory_mb, work):
        # Each run works in a folder of its own: paths become absolute.
        self.command = [os.path.abspath(c) if os.sep in c and os.path.exists(c) else c for c in command]
        self.timeout = timeout
        self.work = work
        self.limit_as = None
        if os.path.basename(self.command[0]).startswith("qemu"):
            if "-R" not in self.command:
                self.command[1:1] = ["-R", hex(memory_mb << 20)]
        else:
            self.limit_as = memory_mb << 20

    def run(self, text, timeout=None, env=None):
        """(status or None on timeout, stdout, stderr, seconds)."""
        timeout = timeout or self.timeout
        full_env = dict(os.environ)
        full_env.pop("TRELIX_GC_TORTURE", None)
        full_env.update(env or {})
        d = tempfile.mkdtemp(dir=self.work)
        try:
            path = os.path.join(d, "prog.pl")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            limit = self.limit_as

            def preexec():
                if limit:
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

            start = time.monotonic()
            proc = subprocess.Popen(self.command + [path], cwd=d, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    preexec_fn=preexec, start_new_session=True, env=full_env)
            try:
                out, err = proc.communicate(timeout=timeout)
                status = proc.returncode
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                out, err = proc.communicate()
                status = None
            return status, out[-200000:].decode("utf-8", "replace"), \
                err[-200000:].decode("utf-8", "replace"), time.monotonic() - start
        finally:
            shutil.rmtree(d, ignore_errors=True)


def backtrace(runner, text, env):
    """The innermost functions of a crash, from a rerun under the emulator's
    debugger stub and gdb; "" where that cannot be done."""
    if not os.path.basename(runner.command[0]).startswith("qemu") or shutil.which("gdb") is None:
        return ""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    d = tempfile.mkdtemp(dir=runner.work)
    try:
        path = os.path.join(d, "prog.pl")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        full_env = dict(os.environ)
        full_env.pop("TRELIX_GC_TORTURE", None)
        full_env.update(env or {})
        guest = subprocess.Popen([runner.command[0], "-g", str(port)] + runner.command[1:] + [path], cwd=d,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=full_env, start_new_session=True)
        try:
            time.sleep(0.5)
            r = subprocess.run(["gdb", "-batch", "-nx", "-ex", "set pagination off",
                                "-ex", "handle SIG32 nostop noprint pass",
                                "-ex", "handle SIG33 nostop noprint pass",
                                "-ex", f"target remote 127.0.0.1:{port}", "-ex", "continue",
                                "-ex", "bt 8", runner.command[-1]],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=runner.timeout * 3)
            names = re.findall(r"^#\d+\s+(?:0x[0-9a-f]+ in )?([A-Za-z_][\w:<>~]*)", r.stdout, re.M)
            return " < ".join(names[:4])
        except subprocess.TimeoutExpired:
            return ""
        finally:
            try:
                os.killpg(guest.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            guest.wait()
    finally:
        shutil.rmtree(d, ignore_errors=True)


SANITIZER = re.compile(r"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer|UndefinedBehaviorSanitizer")


def classify(prog_text, generated, status, out, err):
    """(outcome, detail): detail names the fault well enough to group by."""
    m = SANITIZER.search(err)
    if m:
        line = err[m.start():].splitlines()[0]
        return "crash", "sanitizer: " + re.sub(r"0x[0-9a-f]+", "ADDR", line)[:120]
    m = re.search(r"qemu: uncaught target signal (\d+) \(([^)]*)\)", err)
    if m:
        return "crash", f"signal {m.group(1)} ({m.group(2)})"
    if status is None:
        return ("hang", "timeout") if generated else ("hang?", "timeout")
    if status < 0:
        return "crash", f"signal {-status}"
    if status == FATAL_STATUS:
        msgs = [l[2:] for l in err.splitlines() if l.startswith("! ")]
        return "crash", "fatal: " + (msgs[-1] if msgs else "status 255")
    if re.search(r"[Ii]nternal error|GC: |Assertion .* failed", err):
        line = next(l for l in err.splitlines() if re.search(r"[Ii]nternal error|GC: |Assertion", l))
        return "crash", "error output: " + line[:120]
    if status not in (0, 1):
        if "halt" in prog_text:
            return "ok", f"status {status}"
        return "crash", f"status {status}"
    if generated and not out.rstrip().endswith("fz_end"):
        last = [l for l in err.splitlines() if l.startswith("! ")]
        return "odd", f"status {status}, no fz_end" + (": " + last[0][2:80] if last else "")
    return "ok", ""


def outcome_of(runner, p, text=None):
    text = text or p.text()
    status, out, err, secs = runner.run(text, env=p.env)
    outcome, detail = classify(text, p.generated, status, out, err)
    if outcome in ("hang", "hang?"):
        # Confirm with twice the time: a slow run is not a hang.
        status2, out2, err2, secs2 = runner.run(text, runner.timeout * 2, p.env)
        if status2 is not None:
            o2, d2 = classify(text, p.generated, status2, out2, err2)
            if o2 == "ok":
                return "slow", "ends within twice the limit", status2, out2, err2, secs + secs2
            return o2, d2, status2, out2, err2, secs + secs2
    return outcome, detail, status, out, err, secs


# ---- Minimising ----

def ddmin(items, test, budget):
    """Zeller's delta debugging: a small sublist of items for which test()
    still holds; stops early when budget[0] (test runs left) is spent."""
    n = 2
    while len(items) >= 2 and budget[0] > 0:
        chunk = max(1, len(items) // n)
        subsets = [items[i:i + chunk] for i in range(0, len(items), chunk)]
        reduced = False
        for k in range(len(subsets)):
            if budget[0] <= 0:
                break
            complement = [x for j, s in enumerate(subsets) if j != k for x in s]
            budget[0] -= 1
            if test(complement):
                items, n, reduced = complement, max(n - 1, 2), True
                break
        if not reduced:
            if n >= len(items):
                break
            n = min(len(items), n * 2)
    if len(items) == 1 and budget[0] > 0:
        budget[0] -= 1
        if test([]):
            return []
    return items


def minimise(runner, p, outcome, detail, budget_runs):
    """A smaller program with the same outcome and detail."""
    budget = [budget_runs]
    best = p.copy()

    def same(candidate):
        o, d = outcome_of_quick(runner, candidate)
        return o == outcome and detail.startswith(d)

    def with_steps(steps):
        c = best.copy()
        c.steps = steps
        return c
    steps = ddmin(best.steps, lambda s: same(with_steps(s)), budget)
    best.steps = steps

    def with_items(items):
        c = best.copy()
        c.items = items
        return c
    best.items = ddmin(best.items, lambda s: same(with_items(s)), budget)
    for i in range(len(best.steps)):
        goals, known = best.steps[i]

        def with_goals(g, i=i, known=known):
            c = best.copy()
            c.steps[i] = (g, known)
            return c
        best.steps[i] = (ddmin(goals, lambda g: same(with_goals(g)), budget), known)
    return best, budget_runs - budget[0]


def outcome_of_quick(runner, p):
    """The outcome without the confirming rerun of a hang (a minimiser's
    test of a hang costs one time limit)."""
    text = p.text()
    status, out, err, _ = runner.run(text, env=p.env)
    return classify(text, p.generated, status, out, err)

# ---- The campaign ----

def known_of(p):
    """Known-fault names of a program's remaining steps and items; for a
    mutant, the names its text suggests."""
    names = set(p.known()) - {"mutant"}
    return sorted(names)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seed", default="1", help="campaign seed (any text; default 1)")
    ap.add_argument("--count", type=int, default=100, help="programs to run (default 100)")
    ap.add_argument("--start", type=int, default=0, help="index of the first program (default 0)")
    ap.add_argument("-j", "--jobs", type=int, default=2, help="programs run at once (default 2)")
    ap.add_argument("--kinds", default=",".join(KINDS), help="kinds to draw from (comma-separated)")
    ap.add_argument("--skip-known", default="", metavar="NAMES",
                    help="leave out templates of these known faults (comma-separated, or all)")
    ap.add_argument("--timeout", type=float, default=10, help="seconds per run (default 10)")
    ap.add_argument("--memory", type=int, default=1024, help="memory limit in MiB (default 1024)")
    ap.add_argument("--out", default="fuzz_out", help="folder for the programs that failed")
    ap.add_argument("--no-minimize", action="store_true", help="save failing programs as they are")
    ap.add_argument("--minimize-runs", type=int, default=40, help="runs at most per minimisation")
    ap.add_argument("--minimize-each", type=int, default=2,
                    help="programs minimised per kind of fault (default 2)")
    ap.add_argument("--backtrace", action="store_true",
                    help="name the innermost functions of each crash by a second run under gdb "
                         "(the emulator's debugger stub); crashes are then grouped by place")
    ap.add_argument("--show", type=int, metavar="I", help="print program I and stop")
    ap.add_argument("--quiet", action="store_true", help="no line per failing run")
    ap.add_argument("--print-failures", action="store_true",
                    help="print each failing program (its minimal form) and its error output")
    ap.add_argument("command", nargs="*", help="the command that runs a program: [EMULATOR ...] prolog_main")
    args = ap.parse_args()

    kinds = [k for k in args.kinds.split(",") if k]
    for k in kinds:
        if k not in KINDS:
            ap.error(f"unknown kind {k} (kinds: {', '.join(KINDS)})")
    if args.skip_known == "all":
        skip = frozenset(KNOWN_FAULTS)
    else:
        skip = frozenset(n for n in args.skip_known.split(",") if n)
        for n in skip:
            if n not in KNOWN_FAULTS:
                ap.error(f"unknown known fault {n} (names: {', '.join(KNOWN_FAULTS)})")
    if "mutant" in skip:
        kinds = [k for k in kinds if k != "mutant"]
    if not kinds:
        ap.error("no kind left to run")
    if args.show is not None:
        sys.stdout.write(program(args.seed, args.show, kinds, skip).text())
        return 0
    if not args.command:
        ap.error("give the command that runs a program, e.g. -- qemu-i386 build/prolog_main")

    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="fuzz_work_")
    runner = Runner(args.command, args.timeout, args.memory, work)
    status, out, err, _ = runner.run("main :- write(fz_alive), nl.\n", max(args.timeout, 60))
    if status != 0 or "fz_alive" not in out:
        if runner.limit_as:
            # A binary that runs through the kernel's registered emulator
            # cannot live under an address-space limit; run it without.
            runner.limit_as = None
            status, out, err, _ = runner.run("main :- write(fz_alive), nl.\n", max(args.timeout, 60))
        if status != 0 or "fz_alive" not in out:
            print(f"fuzz_programs: a trivial program does not run ({status}):\n{err}", file=sys.stderr)
            return 2
        print("fuzz_programs: no memory limit (the program does not run under one)", file=sys.stderr)

    table = {}       # kind -> {outcome: count, "time": seconds}
    faults = {}      # (outcome, detail, known) -> [record]
    seen = {}        # fault group -> programs met
    lock = threading.Lock()
    started = time.monotonic()

    def one(index):
        p = program(args.seed, index, kinds, skip)
        text = p.text()
        outcome, detail, status, out, err, secs = outcome_of(runner, p, text)
        if args.backtrace and outcome == "crash" and detail.startswith("signal"):
            where = backtrace(runner, text, p.env)
            if where:
                detail += " in " + where
        record = {"index": index, "seed": args.seed, "kind": p.kind, "from": p.kind_detail, "env": p.env,
                  "outcome": outcome, "detail": detail, "status": status, "seconds": round(secs, 2)}
        if outcome != "ok":
            folder = os.path.join(args.out, f"{outcome}-{p.kind}-{index}")
            os.makedirs(folder, exist_ok=True)
            for name, data in (("prog.pl", text), ("stdout", out), ("stderr", err)):
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(data)
            smallest = p
            # The first few programs of each kind of fault are minimised;
            # the rest only counted (a hang costs a time limit per try).
            group = (outcome, detail, p.kind, tuple(sorted(p.known())))
            with lock:
                seen[group] = seen.get(group, 0) + 1
                fresh = seen[group] <= args.minimize_each
            if not args.no_minimize and fresh and outcome in ("crash", "hang", "hang?", "odd"):
                smallest, runs = minimise(runner, p, outcome, detail, args.minimize_runs)
                record["minimize_runs"] = runs
                mtext = smallest.text()
                st, mo, me, _ = runner.run(mtext, env=p.env)
                with open(os.path.join(folder, "min.pl"), "w", encoding="utf-8") as f:
                    f.write(mtext)
                with open(os.path.join(folder, "min.stderr"), "w", encoding="utf-8") as f:
                    f.write(me)
                record["min_steps"] = len(smallest.steps)
            record["known"] = known_of(smallest)
            record["folder"] = folder
            with open(os.path.join(folder, "info.json"), "w") as f:
                json.dump(record, f, indent=1)
            if args.print_failures:
                shown = smallest.text()
                with lock:
                    print(f"---- {outcome} {p.kind} #{index} {detail}:\n{shown}---- its error output:\n"
                          f"{err[-3000:]}----", flush=True)
            if not args.quiet:
                with lock:
                    print(f"{outcome:5} {p.kind:8} #{index} {detail}"
                          + (f"  [known: {', '.join(record['known'])}]" if record["known"] else ""),
                          flush=True)
        with lock:
            row = table.setdefault(p.kind, {"runs": 0, "ok": 0, "crash": 0, "hang": 0, "hang?": 0,
                                            "slow": 0, "odd": 0, "time": 0.0})
            row["runs"] += 1
            row[outcome] += 1
            row["time"] += secs
            if outcome != "ok":
                key = (outcome, detail, ",".join(record["known"]))
                faults.setdefault(key, []).append(record)
        return record

    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        records = list(pool.map(one, range(args.start, args.start + args.count)))
    shutil.rmtree(work, ignore_errors=True)

    cols = ["runs", "ok", "crash", "hang", "hang?", "slow", "odd"]
    print(f"\n{'kind':10}" + "".join(f"{c:>7}" for c in cols) + f"{'time s':>9}")
    total = {c: 0 for c in cols}
    total_time = 0.0
    for kind in KINDS:
        if kind in table:
            row = table[kind]
            print(f"{kind:10}" + "".join(f"{row[c]:>7}" for c in cols) + f"{row['time']:>9.0f}")
            for c in cols:
                total[c] += row[c]
            total_time += row["time"]
    print(f"{'all':10}" + "".join(f"{total[c]:>7}" for c in cols) + f"{total_time:>9.0f}"
          + f"   ({time.monotonic() - started:.0f} s elapsed, seed {args.seed}, -j {args.jobs})")
    if faults:
        print("\ndistinct faults (outcome, detail, known names: count, first program):")
        for (outcome, detail, known), recs in sorted(faults.items()):
            first = min(recs, key=lambda r: r.get("min_steps", 99))
            print(f"  {outcome:5} {detail} [{'known: ' + known if known else 'new?'}]: "
                  f"{len(recs)}, {first['folder']}")
    with open(os.path.join(args.out, "summary.json"), "w") as f:
        json.dump({"table": table, "records": [r for r in records if r["outcome"] != "ok"]}, f, indent=1)
    bad = total["crash"] + total["hang"] + total["odd"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
