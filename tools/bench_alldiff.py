#!/usr/bin/env python3
"""bench_alldiff.py: runs the all-different family's benchmark
(tests/bench/fd_alldiff.pl), one problem per process, and prints each
line the program prints with the process's peak memory added.

    bench_alldiff.py --prolog-main PROGRAM [--prefix WORDS] [--only NAME,...]

PROGRAM is build/prolog_main; --prefix is the command that runs 32-bit
programs here (the emulator), if any, its words separated by "|" or
spaces.  The peak memory is the resident size of the whole process
(under the emulator it includes the emulator's own, some 20 MB).  A
benchmark, not a test: nothing is checked.  Callers: make bench-alldiff
(the CMake target bench_alldiff).
"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(HERE, "..", "tests", "bench", "fd_alldiff.pl")
PROBLEMS = ["sudoku", "queens", "quasigroup", "langford", "tsp", "big"]


def main(argv):
    ap = argparse.ArgumentParser(description="The all-different family's benchmark.")
    ap.add_argument("--prolog-main", required=True)
    ap.add_argument("--prefix", default="")
    ap.add_argument("--only", default="")
    args = ap.parse_args(argv[1:])
    prefix = [w for w in re.split(r"[|\s]+", args.prefix or "") if w]
    only = [n for n in args.only.split(",") if n] or PROBLEMS
    for name in only:
        env = dict(os.environ, BENCH=name)
        proc = subprocess.Popen(prefix + [os.path.abspath(args.prolog_main), os.path.abspath(PROGRAM)],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        out = proc.stdout.read()
        _, status, usage = os.wait4(proc.pid, 0)
        peak_mb = usage.ru_maxrss / 1024.0
        for line in out.splitlines():
            print("%s  [process peak %.0f MB]" % (line, peak_mb) if ":" in line else line, flush=True)
        if status != 0:
            print("%s: exit status %d" % (name, os.waitstatus_to_exitcode(status)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
