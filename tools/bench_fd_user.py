#!/usr/bin/env python3
"""bench_fd_user.py: the user-style finite-domain programs and the posting
kinds of tests/bench/fd_user, here and in GNU Prolog, in instructions.

    bench_fd_user.py [--build DIR] [--sections programs,postings] [--only NAME,...]
                     [--check] [--no-gprolog] [--posts N]

programs  each program of tests/bench/fd_user (README.md there) as a work
          file less its null file, both whole runs: here by
          tools/profile-insns (qemu-i386), in GNU Prolog by
          tools/gprolog-insns (gplc, qemu-x86_64), the same plugin
          counting; the ratio, and the geometric mean of the ratios.
postings  each kind of tests/bench/fd_user/posting.pl, N posts (default
          4000) less the run of the kind none (the same loop making the
          domains only), over N: the instructions of a post, here and
          there, and the ratio; each kind written in a clause body and
          meta-called (Kind_call).

--check runs each program's check file in both systems instead (a leftmost
labeling written in Prolog that counts its tries and failed tries) and
prints both lines and whether they agree: the same answer and the same
counts, the same search.

GNU Prolog's column is left out where gplc or qemu-x86_64 is missing: the
build and the tests need neither.  A benchmark, not a test: nothing is
checked but the programs' answers (--check).  Callers: make bench-fd-user.
"""
import argparse
import importlib.machinery
import importlib.util
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DIR = os.path.join(ROOT, "tests", "bench", "fd_user")

# name, the goal the work file repeats, how many times, the check file's
# goal and the answer it prints.
PROGRAMS = [
    ("jobshop", "jobshop(_)", 1, "jobshop(E)", "E"),
    ("golomb", "golomb(7, _, _)", 4, "golomb(7, L, Ms)", "L-Ms"),
    ("queens_offsets", "queens_offsets(9, _)", 2, "queens_offsets(9, C)", "C"),
    ("knapsack2", "knapsack2(_, _)", 4, "knapsack2(V, Xs)", "V-Xs"),
    ("colouring", "colouring(_)", 1, "colouring(C)", "C"),
    ("placement", "placement(_)", 6, "placement(C)", "C"),
    ("assignment", "assignment(_)", 20, "assignment(C)", "C"),
    ("timetable", "timetable(_)", 1, "timetable(C)", "C"),
    ("graceful", "graceful(3, _)", 2, "graceful(3, C)", "C"),
    ("graceful4", "graceful(4, _)", 1, "graceful(4, C)", "C"),
    ("tardy", "tardy(8, _)", 1, "tardy(8, T)", "T"),
    ("wct", "wct(8, _)", 1, "wct(8, C)", "C"),
    ("tardy2", "tardy2(7, _)", 1, "tardy2(7, T)", "T"),
    ("langford", "langford_suite(_)", 2, "langford_suite(A)", "A"),
    ("boolgrid", "boolgrid(6, 2, 6, 17, _)", 1, "boolgrid(6, 2, 6, 17, C)", "C"),
]

POSTINGS = ["ne_offset", "reif_le", "reif_sum", "disj", "diff3", "alldiff_offsets"]


def load(name, path):
    loader = importlib.machinery.SourceFileLoader(name, path)
    spec = importlib.util.spec_from_loader(name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


GPROLOG = load("gprolog_insns", os.path.join(HERE, "gprolog-insns"))


def source(system, model, lab, main):
    """A whole program: the system's predicates, common.pl, the model, the
    labeling and main/0."""
    lines = [":- include(%s)." % quoted(os.path.join(DIR, f)) for f in [system + ".pl", "common.pl", model + ".pl"]]
    lines.append("lab(L) :- %s(L)." % lab)
    lines.append("lab_ff(L) :- %s_ff(L)." % lab)
    lines.append("main :- %s." % main)
    if system == "gprolog":
        lines.append(":- initialization(main).")
    return "\n".join(lines) + "\n"


def quoted(path):
    return "'" + path.replace("\\", "\\\\").replace("'", "\\'") + "'"


def write(tmp, name, text):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def ours_run(build, path, tmp):
    out = subprocess.run([os.path.join(HERE, "profile-insns"), "--build", build, "--top", "0", "--",
                          os.path.join(build, "prolog_main"), path], capture_output=True, text=True, cwd=tmp)
    m = re.search(r"^(\d+) instructions \(exit status (-?\d+)", out.stdout, re.M)
    return int(m.group(1)) if m and m.group(2) == "0" else None


def gprolog_run(lib, path, tmp):
    n, status = GPROLOG.whole_run(lib, path, tmp)
    return n if n is not None and status == 0 else None


def measure(build, lib, tmp, name, model, work_main, null_main):
    """(ours work - null, GNU Prolog's or None)."""
    ours = gp = None
    w = ours_run(build, write(tmp, name + "_work.pl", source("ours", model, "sys_lab", work_main)), tmp)
    n = ours_run(build, write(tmp, name + "_null.pl", source("ours", model, "sys_lab", null_main)), tmp)
    if w is not None and n is not None:
        ours = w - n
    if lib is not None:
        w = gprolog_run(lib, write(tmp, name + "_work.gp.pl", source("gprolog", model, "sys_lab", work_main)), tmp)
        n = gprolog_run(lib, write(tmp, name + "_null.gp.pl", source("gprolog", model, "sys_lab", null_main)), tmp)
        if w is not None and n is not None:
            gp = w - n
    return ours, gp


def row(name, ours, gp, per=1):
    o = format(ours // per, ",") if ours is not None else "failed"
    g = format(gp // per, ",") if gp is not None else "-"
    r = "%.2f" % (ours / gp) if ours is not None and gp else "-"
    print("  %-22s %14s %14s %7s" % (name, g, o, r), flush=True)


def programs(build, lib, only):
    print("Programs: instructions of work less null", flush=True)
    print("  %-22s %14s %14s %7s" % ("program", "GNU Prolog", "this system", "ratio"), flush=True)
    product, count, ok = 1.0, 0, True
    with tempfile.TemporaryDirectory(prefix="bench-fd-user.") as tmp:
        for name, goal, times, _, _ in PROGRAMS:
            if only and name not in only:
                continue
            ours, gp = measure(build, lib, tmp, name, name,
                               "K = %d, ( rep(K), %s, fail ; true )" % (times, goal), "true")
            row(name, ours, gp)
            ok &= ours is not None and (lib is None or gp is not None)
            if ours is not None and gp:
                product *= ours / gp
                count += 1
    if count:
        print("  %-22s %14s %14s %7.2f" % ("geometric mean", "", "", product ** (1.0 / count)))
    return ok


def postings(build, lib, only, posts):
    print("Posting: instructions a post (%d posts less the loop that makes the domains only)" % posts, flush=True)
    print("  %-22s %14s %14s %7s" % ("kind", "GNU Prolog", "this system", "ratio"), flush=True)
    ok = True
    with tempfile.TemporaryDirectory(prefix="bench-fd-user.") as tmp:
        for kind in POSTINGS:
            for k in [kind, kind + "_call"]:
                if only and kind not in only and k not in only:
                    continue
                ours, gp = measure(build, lib, tmp, k, "posting", "posting(%s, %d)" % (k, posts),
                                   "posting(none, %d)" % posts)
                row(k, ours, gp, posts)
                ok &= ours is not None and (lib is None or gp is not None)
    return ok


def check(build, only):
    print("Checks: answer, tries and failed tries of the counting search", flush=True)
    ok = True
    have_gp = GPROLOG.available()
    with tempfile.TemporaryDirectory(prefix="bench-fd-user.") as tmp:
        for name, _, _, goal, answer in PROGRAMS:
            if only and name not in only:
                continue
            main = "check(%s, %s)" % (goal, answer)
            path = write(tmp, name + "_check.pl", source("ours", name, "count_lab", main))
            out = subprocess.run(["qemu-i386", os.path.join(build, "prolog_main"), path], capture_output=True, text=True)
            mine = out.stdout.strip()
            print("  %-16s this system  %s" % (name, mine), flush=True)
            if out.returncode != 0 or not mine:
                ok = False
                continue
            if have_gp:
                path = write(tmp, name + "_check.gp.pl", source("gprolog", name, "count_lab", main))
                exe = os.path.join(tmp, name + "_check_gp")
                made = subprocess.run(["gplc", "--no-top-level", "-o", exe, path], capture_output=True, text=True)
                theirs = subprocess.run([exe], capture_output=True, text=True).stdout.strip() \
                    if made.returncode == 0 else "does not compile"
                same = theirs == mine
                print("  %-16s GNU Prolog   %s  (%s)" % ("", theirs, "same" if same else "DIFFERENT"), flush=True)
                ok &= same
    return ok


def main(argv):
    ap = argparse.ArgumentParser(description="User-style finite-domain programs, here and in GNU Prolog.")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sections", default="programs,postings")
    ap.add_argument("--only", default="")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--no-gprolog", action="store_true")
    ap.add_argument("--posts", type=int, default=4000)
    args = ap.parse_args(argv[1:])
    build = os.path.abspath(args.build)
    only = {s for s in args.only.split(",") if s}
    if args.check:
        return 0 if check(build, only) else 1
    lib = None
    if not args.no_gprolog:
        if GPROLOG.available():
            lib = GPROLOG.plugin(build)
        else:
            print("(gplc or qemu-x86_64 missing: GNU Prolog's column left out)", flush=True)
    ok = True
    for s in [s for s in args.sections.split(",") if s]:
        if s == "programs":
            ok &= programs(build, lib, only)
        elif s == "postings":
            ok &= postings(build, lib, only, args.posts)
        else:
            ap.error("no section %s (there are programs, postings)" % s)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
