#!/usr/bin/env python3
"""CPU-time limits on a busy machine: copies of
tests/prolog/timeout_short_limits.pl under the collector's torture mode,
all held to a few processors beside as many busy loops, so that each copy
is preempted again and again.  Every limit of the file must end its goal
with time_out however the processors are shared (the kernel's timer,
which samples at its ticks, once counted a fifth of the time the library's
clock did there, and limits around a search that ends came too late).

    tools/timeout_under_load.py [options] -- COMMAND...

COMMAND runs prolog_tests (with the emulator in front where the build
uses one); each copy runs in a scratch folder of its own.

Options:
  --copies N    copies of the file at a time (default 6)
  --rounds N    TRELIX_TIMEOUT_ROUNDS of each copy (default 300)
  --cpus N      processors the copies and busy loops share (default 2)
  --busy N      busy loops beside them (default 2)
  --torture T   TRELIX_GC_TORTURE of each copy (default 250; "" none)

Prints each copy's result line and every failure it reported; exit
status 1 when a copy failed.
"""
import argparse
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEST_FILE = os.path.join(ROOT, "tests", "prolog", "timeout_short_limits.pl")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--copies", type=int, default=6)
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--cpus", type=int, default=2)
    parser.add_argument("--busy", type=int, default=2)
    parser.add_argument("--torture", default="250")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    # The copies run in folders of their own: paths in COMMAND made absolute.
    command = [os.path.abspath(w) if os.sep in w and os.path.exists(w) else w for w in args.command]
    cpus = set(sorted(os.sched_getaffinity(0))[: args.cpus])
    pin = lambda: os.sched_setaffinity(0, cpus)
    env = dict(os.environ, TRELIX_TIMEOUT_ROUNDS=str(args.rounds))
    if args.torture:
        env["TRELIX_GC_TORTURE"] = args.torture
    else:
        env.pop("TRELIX_GC_TORTURE", None)

    busy = []
    failed = 0
    with tempfile.TemporaryDirectory(prefix="timeout_under_load.") as work:
        try:
            for _ in range(args.busy):
                busy.append(subprocess.Popen([sys.executable, "-c", "while True: pass"], preexec_fn=pin))
            copies = []
            for i in range(args.copies):
                folder = os.path.join(work, str(i))
                os.mkdir(folder)
                copies.append(subprocess.Popen(command + [TEST_FILE], cwd=folder,
                                               env=dict(env, TMPDIR=folder), preexec_fn=pin,
                                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                               text=True))
            for i, p in enumerate(copies):
                out, _ = p.communicate()
                lines = out.splitlines()
                report = [l for l in lines if l.startswith("FAIL")] + lines[-1:]
                if p.returncode != 0:
                    failed += 1
                for line in report:
                    print(f"copy {i}: {line}")
        finally:
            for p in busy:
                p.kill()
                p.wait()
    print(f"{failed} of {args.copies} copies failed ({args.rounds} rounds each, "
          f"{len(cpus)} processors, {args.busy} busy loops)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
