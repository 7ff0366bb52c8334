#!/usr/bin/env python3
"""bench_generator.py: runs trelix on a set of feature models and prints,
per model, its size, the pairs, the configurations beside those of a
plain greedy yardstick, the time and the peak memory.

    bench_generator.py --trelix PROGRAM [--prefix WORDS] --work DIR
                       [--models DIR] [--timeout SECONDS] [--check-timeout SECONDS]
                       [--only NAME,...] [--yardstick-seeds N] [--no-yardstick]

The set: the real models of --models (FameDB, TightVNC, GPLmedium, when
the folder holds them), then models made by tools/gen_feature_model.py
from fixed seeds: group models of 50, 100 and 200 features (with
alternative groups: those of 100 and 200 need more than 30
configurations, which the run finds out from the pairs and says), group
models of 100 to 300 features without alternatives, models of 50 to
400 features with cross-tree clauses in the real models' encoding
(clauses300s55 is `gen_feature_model.py 300 --clauses 480 --seed 55`),
dense ones of 99 to 150 features with close to two clauses a feature (a
real model of 99 features has 177), free Boolean features (free30 to
free200: no constraint but the domain) and or-groups of alternative
groups.
Each run is made in its own scratch folder under --work, as a user runs
trelix (modelTest.txt in the current folder); --prefix is the command
that runs 32-bit programs here (the emulator), if any, its words
separated by "|" or spaces.  The columns: features, cross-tree clauses,
valid pairs, configurations, the yardstick's configurations, the run's
own figure ("A solution has been found in : N ms", CPU time of the
search without reading and writing), the wall-clock and CPU time of the
whole process and its peak resident size in MB (under the emulator that
of the emulator's process, which holds the program's memory and some 20
MB of its own), the lower bound on the rows and the method that answered
(search: the covering search within its effort bound; greedy: the rows
built one at a time), as trelix reports them on standard error (a
failing run's bound from its message, where it names one), and the
independent checker's verdict (tests/app/check_outputs.py) on every
covering written ("slow" when it gives none within --check-timeout, as
its plain search can on models of wide domains); a run that fails or
passes --timeout says so in the last column, a failing run with the
reason it gives.  When the environment variable BENCH_BEFORE names
another trelix (an older build's, to compare with), each model runs with
it first, its line marked "before:" and that of --trelix "after:".

The yardstick (tools/plain_greedy.py, the best of --yardstick-seeds
seeds) is a plain greedy that shares nothing with the generator: it
reads the model and searches configurations with the checker's code.
Its row count does not change from run to run, so it is kept in
--work/yardstick, keyed by a hash of the model text, the seed count and
the yardstick's and the checker's sources; --no-yardstick leaves the
column empty.  The last column says WORSE where trelix wrote more rows
than the yardstick, or none where the yardstick needs 30 or fewer.

A benchmark, not a test: nothing is checked, and the figures vary with
the machine and its load.  Callers: make bench-generator, the CMake target
bench_generator.
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_feature_model  # noqa: E402

REAL = ["FameDB", "TightVNC", "GPLmedium"]
ROWS = 30
YARDSTICK = os.path.join(HERE, "plain_greedy.py")
CHECKER = os.path.join(HERE, "..", "tests", "app", "check_outputs.py")
# Group kinds without alternatives.
OPTIONAL = ["mand", "opt", "opt", "opt", "or", "or"]
# (name, features, cross-tree clauses, seed, group kinds)
GENERATED = [
    ("groups50", 50, 0, 1, gen_feature_model.KINDS),
    ("groups100", 100, 0, 1, gen_feature_model.KINDS),
    ("groups200", 200, 0, 1, gen_feature_model.KINDS),
    ("optional100", 100, 0, 1, OPTIONAL),
    ("optional200", 200, 0, 1, OPTIONAL),
    ("optional300", 300, 0, 1, OPTIONAL),
    ("clauses50", 50, 60, 1, gen_feature_model.KINDS),
    ("clauses100", 100, 160, 2, gen_feature_model.KINDS),
    ("clauses150", 150, 240, 1, gen_feature_model.KINDS),
    ("clauses200", 200, 320, 1, gen_feature_model.KINDS),
    ("clauses300", 300, 480, 1, gen_feature_model.KINDS),
    ("clauses400", 400, 640, 1, gen_feature_model.KINDS),
    # Another draw of the clauses300 shape, whose pairs take many more rows.
    ("clauses300s55", 300, 480, 55, gen_feature_model.KINDS),
    # Dense clauses, as a real model of 99 features with 177 cross-tree
    # clauses has: the rows are hard to complete, and the search thrashes.
    ("dense99", 99, 177, 1, gen_feature_model.KINDS),
    ("dense100", 100, 200, 1, gen_feature_model.KINDS),
    ("dense150", 150, 300, 1, gen_feature_model.KINDS),
]
# Free Boolean features: every pair valid, no constraint to lean on.
FREE = [30, 45, 60, 100, 200]
# (name, groups, leaves per group, cross-tree constraints, seed): or-groups
# of alternative groups (gen_feature_model.py --alternatives).
ALTERNATIVES = [
    ("alt3x6", 3, [6], 0, 1),
    ("alt4x4", 4, [4], 0, 1),
    ("alt4x5", 4, [5, 4], 1, 1),
    ("alt5x4", 5, [4], 0, 1),
    ("alt5x4c2", 5, [4], 2, 1),
    ("alt6x4", 6, [4], 0, 1),
    ("alt6x4c3", 6, [4], 3, 2),
    ("alt7x4", 7, [4], 0, 1),
    ("alt8x4", 8, [4], 0, 1),
    ("alt8x4c4", 8, [4], 4, 3),
]


def model_size(text):
    """Features (the first list) and cross-tree clauses (require, mutex and
    the or-clauses over Aux_True) of a model file."""
    first = text[text.index("[[") + 2:text.index("]")]
    features = len([w for w in first.split(",") if w.strip()])
    clauses = len(re.findall(r"\b(?:require|mutex)\(|\bor\(Aux_True,", text))
    return features, clauses


def yardstick(name, text, args):
    """The yardstick's rows on the model (None when skipped or when it gives
    no answer within --timeout), from the cache when it has them."""
    if args.no_yardstick:
        return None
    key = hashlib.sha256()
    for part in (text, str(args.yardstick_seeds)):
        key.update(part.encode() + b"\0")
    # A change to the yardstick or to the checker's searches it runs on
    # makes its answers anew.
    for source in (YARDSTICK, CHECKER):
        with open(source, "rb") as f:
            key.update(f.read())
    folder = os.path.join(args.work, "yardstick")
    os.makedirs(folder, exist_ok=True)
    stem = os.path.join(folder, key.hexdigest()[:24])
    if os.path.exists(stem + ".json"):
        with open(stem + ".json") as f:
            return json.load(f)["rows"]
    with open(stem + ".txt", "w") as f:
        f.write(text)
    start = time.monotonic()
    try:
        done = subprocess.run([sys.executable, YARDSTICK, stem + ".txt", "--seeds", str(args.yardstick_seeds)],
                              capture_output=True, text=True, timeout=args.timeout)
    except subprocess.TimeoutExpired:
        print("%-12s the yardstick gave no answer in %d s" % (name, args.timeout), file=sys.stderr)
        return None
    rows = re.search(r"^Number of configurations (\d+)$", done.stdout, re.M)
    pairs = re.search(r"^(\d+) valid pairs has been generated$", done.stdout, re.M)
    if done.returncode != 0 or not rows:
        print("%-12s the yardstick failed: %s" % (name, (done.stdout + done.stderr).strip()), file=sys.stderr)
        return None
    with open(stem + ".json", "w") as f:
        json.dump({"model": name, "seeds": args.yardstick_seeds, "rows": int(rows.group(1)),
                   "pairs": int(pairs.group(1)), "seconds": round(time.monotonic() - start, 1)}, f)
    return int(rows.group(1))


def run(name, text, args, program, mark, yard):
    folder = os.path.join(args.work, name)
    os.makedirs(folder, exist_ok=True)
    for f in ("test1", "test2"):
        if os.path.exists(os.path.join(folder, f)):
            os.remove(os.path.join(folder, f))
    with open(os.path.join(folder, "modelTest.txt"), "w") as f:
        f.write(text)
    prefix = [w for w in re.split(r"[|\s]+", args.prefix or "") if w]
    start = time.monotonic()
    # Popen and wait4 rather than run: the child's own peak resident size
    # and CPU time come with its status.
    with tempfile.TemporaryFile("w+") as out_f, tempfile.TemporaryFile("w+") as err_f:
        proc = subprocess.Popen(prefix + [program], cwd=folder, stdout=out_f, stderr=err_f, text=True)
        status, peak, cpu = wait_within(proc, args.timeout)
        out_f.seek(0)
        err_f.seek(0)
        out, err = out_f.read(), err_f.read()
    wall = time.monotonic() - start
    bound = re.search(r"^Lower bound (\d+) configurations; answered by (\w+)", err, re.M)
    # A failing run names the bound in its message.
    needs = re.search(r"^! trelix: .*needs at least (\d+)", err, re.M)
    check = "-"
    # What the run said on standard error (the phases' times, or why it
    # failed) stays beside its outputs.
    with open(os.path.join(folder, "stderr.txt"), "w") as f:
        f.write(err)
    if status == "0":
        with open(os.path.join(folder, "stdout.txt"), "w") as f:
            f.write(out)
        try:
            done = subprocess.run([sys.executable, CHECKER,
                                   os.path.join(folder, "modelTest.txt"), os.path.join(folder, "test1"),
                                   os.path.join(folder, "stdout.txt")], capture_output=True, text=True,
                                  timeout=args.check_timeout)
            check = "valid" if done.returncode == 0 else "INVALID"
        except subprocess.TimeoutExpired:
            check = "slow"
    pairs = re.search(r"^(\d+) valid pairs has been generated$", out, re.M)
    configs = re.search(r"^Number of configurations (\d+)$", out, re.M)
    ms = re.search(r"^A solution has been found in : (\d+) ms$", out, re.M)
    features, clauses = model_size(text)
    reason = re.search(r"^! trelix: (.*)$", err, re.M)
    note = "" if status == "0" else ("no answer in %d s" % args.timeout if status == "timeout"
                                      else "exit status %s%s" % (status, ": " + reason.group(1) if reason else ""))
    if yard is not None and configs and int(configs.group(1)) > yard:
        note = "WORSE than the yardstick" + ("; " + note if note else "")
    elif yard is not None and not configs and 0 < yard <= ROWS:
        note = "WORSE: no covering, the yardstick's has %d rows; %s" % (yard, note or "no configuration count")
    print("%s%-12s %8d %8d %8s %8s %9s %6s %10s %9.1f %8s %8s %-7s %-7s  %s" % (
        mark, name, features, clauses, pairs.group(1) if pairs else "-", configs.group(1) if configs else "-",
        yard if yard is not None else "-",
        bound.group(1) if bound else needs.group(1) if needs else "-", ms.group(1) if ms else "-", wall,
        "%.1f" % cpu if cpu is not None else "-", "%.0f" % peak if peak is not None else "-",
        bound.group(2) if bound else "-", check, note), flush=True)


def wait_within(proc, timeout):
    """The exit status ("timeout" for a run stopped at the limit), the
    peak resident size in MB and the CPU seconds (None when stopped) of
    proc."""
    deadline = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid != 0:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return str(proc.returncode), usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime
        if time.monotonic() > deadline:
            proc.kill()
            proc.wait()
            return "timeout", None, None
        time.sleep(0.05)


def main(argv):
    ap = argparse.ArgumentParser(description="Times trelix on a set of feature models.")
    ap.add_argument("--trelix", required=True)
    ap.add_argument("--prefix", default="")
    ap.add_argument("--work", required=True)
    ap.add_argument("--models", default=os.path.join(HERE, "..", "..", "shared", "models"))
    ap.add_argument("--timeout", type=int, default=600)
    ap.add_argument("--check-timeout", type=int, default=600)
    ap.add_argument("--only", default="")
    ap.add_argument("--yardstick-seeds", type=int, default=20)
    ap.add_argument("--no-yardstick", action="store_true")
    args = ap.parse_args(argv[1:])
    if args.yardstick_seeds < 1:
        ap.error("--yardstick-seeds takes 1 or more")
    # The runs start in their scratch folders.
    args.trelix = os.path.abspath(args.trelix)
    only = set(n for n in args.only.split(",") if n)
    os.makedirs(args.work, exist_ok=True)
    before = os.environ.get("BENCH_BEFORE", "")
    programs = [("before: ", os.path.abspath(before)), ("after:  ", args.trelix)] if before else [("", args.trelix)]
    mark = "before: " if before else ""
    print("%s%-12s %8s %8s %8s %8s %9s %6s %10s %9s %8s %8s %-7s %-7s" % (
        " " * len(mark), "model", "features", "clauses", "pairs", "configs", "yardstick", "bound", "search ms", "wall s",
        "cpu s", "peak MB", "method", "check"), flush=True)
    models = []
    for name in REAL:
        path = os.path.join(args.models, name + ".txt")
        if os.path.exists(path) and (not only or name in only):
            with open(path) as f:
                models.append((name, f.read()))
    for name, n, k, seed, kinds in GENERATED:
        if not only or name in only:
            models.append((name, gen_feature_model.generate(n, k, seed, kinds)))
    for n in FREE:
        if not only or "free%d" % n in only:
            models.append(("free%d" % n, gen_feature_model.free(n)))
    for name, groups, leaves, cross, seed in ALTERNATIVES:
        if not only or name in only:
            models.append((name, gen_feature_model.alternatives(groups, leaves, cross, seed)))
    for name, text in models:
        yard = yardstick(name, text, args)
        for mark, program in programs:
            run(name, text, args, program, mark, yard)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
