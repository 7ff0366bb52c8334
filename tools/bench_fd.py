#!/usr/bin/env python3
"""bench_fd.py: runs a benchmark program of the finite-domain solver
(tests/bench/fd_*.pl), one problem per process, and prints each line the
program prints with the process's peak memory added.

    bench_fd.py --prolog-main PROGRAM --bench FILE --problems NAME,...
                [--prefix WORDS] [--only NAME,...]

PROGRAM is build/prolog_main; FILE the benchmark program, which runs the
problem named by the environment variable BENCH; --problems lists its
problems in the order they run, --only a subset of them.  --prefix is the
command that runs 32-bit programs here (the emulator), if any, its words
separated by "|" or spaces.  The peak memory is the resident size of the
whole process (under the emulator it includes the emulator's own, some
20 MB).  When the environment variable BENCH_BEFORE names another
prolog_main (an older build's, to compare with), each problem runs with it
first, its lines marked "before:" and those of PROGRAM "after:".  A
benchmark, not a test: this tool checks nothing (a program
that checks its answers, as fd_classic.pl does, says so on its lines and
in its exit status, printed here when not 0).  Callers: make
bench-alldiff, make bench-fd-classic, make bench-gcc, make
bench-sorting, make bench-lex, make bench-assignment, make
bench-disjoint1, make bench-cumulative, make bench-cumulatives, make
bench-disjoint2, make bench-geost, make bench-optimise, make
bench-findall-memory and make bench-scaling (the CMake targets of the same
names with underscores).
"""
import argparse
import os
import re
import subprocess
import sys


def main(argv):
    ap = argparse.ArgumentParser(description="A finite-domain benchmark, a process per problem.")
    ap.add_argument("--prolog-main", required=True)
    ap.add_argument("--bench", required=True)
    ap.add_argument("--problems", required=True)
    ap.add_argument("--prefix", default="")
    ap.add_argument("--only", default="")
    args = ap.parse_args(argv[1:])
    prefix = [w for w in re.split(r"[|\s]+", args.prefix or "") if w]
    problems = [n for n in args.problems.split(",") if n]
    only = [n for n in args.only.split(",") if n] or problems
    unknown = [n for n in only if n not in problems]
    if unknown:
        ap.error("unknown problem(s) %s; the problems: %s" % (",".join(unknown), ",".join(problems)))
    before = os.environ.get("BENCH_BEFORE", "")
    programs = [("before: ", before), ("after: ", args.prolog_main)] if before else [("", args.prolog_main)]
    for name in only:
        for mark, program in programs:
            run_problem(prefix, program, args.bench, name, mark)
    return 0


def run_problem(prefix, program, bench, name, mark):
    env = dict(os.environ, BENCH=name)
    proc = subprocess.Popen(prefix + [os.path.abspath(program), os.path.abspath(bench)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    peak_mb = usage.ru_maxrss / 1024.0
    for line in out.splitlines():
        print(mark + ("%s  [process peak %.0f MB]" % (line, peak_mb) if ":" in line else line), flush=True)
    if status != 0:
        print("%s%s: exit status %d" % (mark, name, os.waitstatus_to_exitcode(status)), flush=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
