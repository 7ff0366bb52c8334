#!/usr/bin/env python3
"""bench_engine.py: the engine's figures in one run.

    bench_engine.py [--build DIR] [--models DIR] [--sections classic,fd,startup,memory,generator,collector]

Prints, per section, the figures that say how fast and how lean the engine
is, each measured by the tool that measures it best:

  classic  executed machine instructions per iteration of the classic
           programs (nrev, tak, queens, deriv, qsort, crypt), by
           tools/count-insns;
  fd       the same for the finite-domain programs of
           tests/bench/fd_programs (8-queens, the first 40-queens by
           first-fail, SEND + MORE, the first 4 x 4 magic square,
           knapsack, magic series, sudoku, and posting alone: 8-queens'
           constraints as written, as direct difference postings, and a
           mix of linear ones; each checks its answer);
  startup  executed instructions of a whole run, by tools/profile-insns:
           prolog_main on a program that does nothing, prolog_main on one
           that only loads library(clpfd), and trelix in a folder without
           a model (it starts, finds no modelTest.txt and stops);
  memory   how far the process grows for findall/3 of 10^5 and 10^6
           integers, of compound terms, findall/4, bagof/3 and setof/3
           (tests/bench/findall_memory.pl, a process per case);
  generator
           executed instructions of whole runs of trelix on the real models
           (of --models, when there) and on generated models of 50 and 100
           features (those of make bench-generator), with the
           configurations found: the generator's benchmark in a measure
           that the machine's load leaves alone.

  reference
           (only when asked for) the eight programs of
           tests/bench/fd_reference/models.pl, each as the whole run of a
           work file less the whole run of its null file (the same clauses
           with an empty main/0), by tools/profile-insns, beside the
           reference count of each made the same way, and the ratio; and
           the null file's whole run; some minutes.

  collector
           (only when asked for) executed instructions of whole runs of
           tests/bench/fd_alldistinct_label.pl (leftmost labeling of
           all_distinct over 1000 and 2000 variables, a deep search whose
           history of domain changes the heap collector meets at each
           collection), with the share of the collector's functions (those
           of Emulator/gc.cpp), by tools/profile-insns; and the same for
           tests/bench/fd_post_loop.pl (20,000 posts of X #\= Y + 3 on
           fresh variables, all kept: a forward computation whose every
           collection finds most of its segment live), as instructions a
           post (the run at 20,000 less the run at 0, over 20,000); some
           10 minutes.

Instruction counts do not depend on the machine's load; the fd section
takes the longest (tens of minutes under the emulator).  A benchmark, not
a test: nothing is checked but the programs' own answers.  Callers: make
bench-engine.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SECTIONS = ["classic", "fd", "startup", "memory", "generator"]
ON_REQUEST = ["reference", "collector"]
GENERATOR_MODELS = ["groups50", "clauses50", "clauses100"]


def count_insns(build, programs):
    out = subprocess.run([os.path.join(HERE, "count-insns"), "--build", build] + programs,
                         capture_output=True, text=True)
    sys.stderr.write(out.stderr)
    for line in out.stdout.splitlines():
        m = re.match(r"(\S+)\s+(\d+) instructions per iteration", line)
        if m:
            print("  %-16s %14s" % (m.group(1), format(int(m.group(2)), ",")), flush=True)
    if out.returncode != 0:
        print("  count-insns failed (exit status %d)" % out.returncode)
        return False
    return True


def whole_run(build, command, cwd):
    out = subprocess.run([os.path.join(HERE, "profile-insns"), "--build", build, "--top", "0", "--"] + command,
                         capture_output=True, text=True, cwd=cwd)
    m = re.search(r"^(\d+) instructions \(exit status (-?\d+)", out.stdout, re.M)
    return (int(m.group(1)), int(m.group(2))) if m else (None, None)


def startup(build):
    ok = True
    with tempfile.TemporaryDirectory(prefix="bench-engine.") as tmp:
        with open(os.path.join(tmp, "nothing.pl"), "w") as f:
            f.write("main.\n")
        with open(os.path.join(tmp, "clpfd.pl"), "w") as f:
            f.write(":- use_module(library(clpfd)).\nmain.\n")
        empty = os.path.join(tmp, "empty")
        os.mkdir(empty)
        runs = [("prolog_main, nothing to do", [os.path.join(build, "prolog_main"), "nothing.pl"], tmp, 0),
                ("prolog_main, loads clpfd", [os.path.join(build, "prolog_main"), "clpfd.pl"], tmp, 0),
                ("trelix, no model", [os.path.join(build, "trelix")], empty, 1)]
        for name, command, cwd, expected in runs:
            n, status = whole_run(build, command, cwd)
            if n is None or status != expected:
                print("  %-28s failed (exit status %s)" % (name, status))
                ok = False
            else:
                print("  %-28s %14s" % (name, format(n, ",")), flush=True)
    return ok


def memory(build):
    bench = os.path.join(ROOT, "tests", "bench", "findall_memory.pl")
    ok = True
    for case in ["ints5", "ints6", "compound5", "findall4", "bagof5", "setof5", "bagofw5"]:
        out = subprocess.run(["qemu-i386", os.path.join(build, "prolog_main"), bench], capture_output=True,
                             text=True, env=dict(os.environ, BENCH=case))
        for line in out.stdout.splitlines():
            print("  " + line, flush=True)
        if out.returncode != 0:
            sys.stderr.write(out.stderr)
            print("  %s failed (exit status %d)" % (case, out.returncode))
            ok = False
    return ok


def generator(build, models):
    sys.path.insert(0, HERE)
    import bench_generator
    import gen_feature_model
    texts = []
    for name in bench_generator.REAL:
        path = os.path.join(models, name + ".txt")
        if os.path.exists(path):
            with open(path) as f:
                texts.append((name, f.read()))
    for name, n, k, seed, kinds in bench_generator.GENERATED:
        if name in GENERATOR_MODELS:
            texts.append((name, gen_feature_model.generate(n, k, seed, kinds)))
    ok = True
    for name, text in texts:
        with tempfile.TemporaryDirectory(prefix="bench-engine.") as tmp:
            with open(os.path.join(tmp, "modelTest.txt"), "w") as f:
                f.write(text)
            out = subprocess.run([os.path.join(HERE, "profile-insns"), "--build", build, "--top", "0", "--",
                                  os.path.join(build, "trelix")], capture_output=True, text=True, cwd=tmp)
        m = re.search(r"^(\d+) instructions \(exit status (-?\d+)", out.stdout, re.M)
        configs = re.search(r"Number of configurations\D*(\d+)", out.stdout)
        if not m or m.group(2) != "0":
            print("  %-12s failed" % name)
            ok = False
        else:
            print("  %-12s %16s  %s configurations" % (name, format(int(m.group(1)), ","),
                                                       configs.group(1) if configs else "?"), flush=True)
    return ok


def profiled_run(build, program, env, own):
    """(total instructions, of them the collector's) of a whole run of
    prolog_main on PROGRAM's bench/0, None when it failed."""
    with tempfile.TemporaryDirectory(prefix="bench-engine.") as tmp:
        driver = os.path.join(tmp, "driver.pl")
        with open(driver, "w") as f:
            f.write(":- include(%s).\nmain :- bench.\n" % repr(program))
        blocks = os.path.join(tmp, "blocks")
        out = subprocess.run([os.path.join(HERE, "profile-insns"), "--build", build, "--top", "0",
                              "--out", blocks, "--", os.path.join(build, "prolog_main"), driver],
                             capture_output=True, text=True, cwd=tmp, env=dict(os.environ, **env))
        m = re.search(r"^(\d+) instructions \(exit status (-?\d+)", out.stdout, re.M)
        if not m or m.group(2) != "0":
            return None
        gc = 0
        with open(blocks) as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 3 and fields[2] in own:
                    gc += int(fields[1])
        return int(m.group(1)), gc


# The reference programs: name, the goal the work file repeats, how many
# times, and the reference count of work less null, made the same way.
REFERENCE = [
    ("queens_all", "queens_all(8, _), queens_all(9, _), queens_all(10, _)", 1, 46070114),
    ("queens_ff", "queens_ff(40, _)", 20, 46435253),
    ("sendmore", "findall(X, sendmore(X), _)", 1000, 89256409),
    ("magic4", "findall(x, (S = [1|_], magic4(S)), _)", 1, 191638575),
    ("sudoku", "sudoku_all(_, _)", 20, 83631645),
    ("knap_bb", "knap_bb(_, _)", 15, 111770759),
    ("knap_native", "knap_native(_, _)", 25, 260725211),
    ("mseries", "mseries_all(12, _, _)", 50, 56960591),
]


def reference(build):
    """Work less null of each reference program, against its reference."""
    models = os.path.join(ROOT, "tests", "bench", "fd_reference", "models.pl")
    ok = True
    product, n = 1.0, 0
    print("  %-14s %14s %14s %6s" % ("program", "reference", "this system", "ratio"), flush=True)
    with tempfile.TemporaryDirectory(prefix="bench-engine.") as tmp:
        null_file = os.path.join(tmp, "null.pl")
        with open(null_file, "w") as f:
            f.write(":- include(%s).\nmain :- true.\n" % repr(models))
        null, status = whole_run(build, [os.path.join(build, "prolog_main"), null_file], tmp)
        if null is None or status != 0:
            print("  the null file failed (exit status %s)" % status)
            return False
        for name, goal, times, ref in REFERENCE:
            work_file = os.path.join(tmp, name + "_work.pl")
            with open(work_file, "w") as f:
                f.write(":- include(%s).\nmain :- K = %d, ( rep(K), %s, fail ; true ).\n"
                        % (repr(models), times, goal))
            work, status = whole_run(build, [os.path.join(build, "prolog_main"), work_file], tmp)
            if work is None or status != 0:
                print("  %-14s failed (exit status %s)" % (name, status))
                ok = False
                continue
            ratio = (work - null) / ref
            product *= ratio
            n += 1
            print("  %-14s %14s %14s %6.2f" % (name, format(ref, ","), format(work - null, ","), ratio),
                  flush=True)
    if n > 0:
        print("  %-14s %14s %14s %6.2f" % ("geometric mean", "", "", product ** (1.0 / n)))
    print("  null file, whole run: %s" % format(null, ","))
    return ok


def collector(build):
    """Whole runs of the all_distinct labeling and of the posting loop, the
    collector's share."""
    obj = os.path.join(build, "CMakeFiles", "vostrel_core.dir", "Emulator", "gc.cpp.o")
    nm = subprocess.run(["nm", "--defined-only", obj], capture_output=True, text=True)
    # The compiler's position thunks (__x86.get_pc_thunk.*) are defined in
    # every object and linked once: the calls of the whole program land on
    # the one copy, which is no more the collector's than any file's.
    own = {f[2] for f in (l.split() for l in nm.stdout.splitlines())
           if len(f) == 3 and f[1] in "tTwW" and not f[2].startswith("__x86.get_pc_thunk.")}
    if not own:
        print("  no symbols in %s" % obj)
        return False
    ok = True
    program = os.path.join(ROOT, "tests", "bench", "fd_alldistinct_label.pl")
    for n in [1000, 2000]:
        r = profiled_run(build, program, {"TRELIX_ALLDISTINCT_N": str(n)}, own)
        if r is None:
            print("  all_distinct %d: failed" % n)
            ok = False
            continue
        total, gc = r
        print("  all_distinct %-6d %16s  collector %5.1f%%" % (n, format(total, ","), 100.0 * gc / max(total, 1)),
              flush=True)
    program = os.path.join(ROOT, "tests", "bench", "fd_post_loop.pl")
    posts = 20000
    base = profiled_run(build, program, {"TRELIX_POSTLOOP_N": "0"}, own)
    run = profiled_run(build, program, {"TRELIX_POSTLOOP_N": str(posts)}, own)
    if base is None or run is None:
        print("  posting loop: failed")
        return False
    total, gc = run[0] - base[0], run[1] - base[1]
    print("  posting loop %-6d %16s  collector %5.1f%%  %s a post" %
          (posts, format(total, ","), 100.0 * gc / max(total, 1), format(total // posts, ",")), flush=True)
    return ok


def main(argv):
    ap = argparse.ArgumentParser(description="The engine's figures in one run.")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--sections", default=",".join(SECTIONS))
    ap.add_argument("--models", default=os.path.join(ROOT, "..", "shared", "models"))
    args = ap.parse_args(argv[1:])
    build = os.path.abspath(args.build)
    sections = [s for s in args.sections.split(",") if s]
    for s in sections:
        if s not in SECTIONS + ON_REQUEST:
            ap.error("no section %s (there are %s)" % (s, ", ".join(SECTIONS + ON_REQUEST)))
    ok = True
    for s in sections:
        if s == "classic":
            print("Classic programs: machine instructions per iteration", flush=True)
            ok &= count_insns(build, ["all"])
        elif s == "fd":
            print("Finite-domain programs: machine instructions per iteration", flush=True)
            ok &= count_insns(build, ["fd"])
        elif s == "startup":
            print("Start-up: machine instructions of the whole run", flush=True)
            ok &= startup(build)
        elif s == "memory":
            print("Memory: the process's growth", flush=True)
            ok &= memory(build)
        elif s == "reference":
            print("Reference programs: machine instructions of work less null", flush=True)
            ok &= reference(build)
        elif s == "generator":
            print("Generator: machine instructions of whole runs of trelix", flush=True)
            ok &= generator(build, args.models)
        elif s == "collector":
            print("Collector: whole runs of all_distinct labeling, the collector's share", flush=True)
            ok &= collector(build)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
