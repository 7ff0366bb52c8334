#!/usr/bin/env python3
"""Long runs of the CPU-time limit stresses: copies of a stress program
(tools/timeout_enumeration_stress.pl, or tools/timeout_stress.pl) with
different seeds, plain and under each of the collector's torture
settings, a few processes at a time.  The stresses exit non-zero naming
the round that went wrong (see each program's opening comment); a copy
that crashes or hangs past its time is a failure too.

    tools/timeout_stress_runs.py [options] -- COMMAND...

COMMAND runs prolog_main (with the emulator in front where the build uses
one).

Options:
  --program P   the stress program (default tools/timeout_enumeration_stress.pl)
  --rounds N    STRESS_ROUNDS of each copy (default: TIMEOUT_STRESS_ROUNDS
                from the environment, or 2000)
  --seeds N     copies per torture setting, seeds 1 to N (default:
                TIMEOUT_STRESS_SEEDS, or 3)
  --first-seed S  the first seed (default 1)
  --torture T   the settings, separated by semicolons, "" for none (default
                ";250;37;1000;250,1,check")
  --jobs N      processes at a time (default: TIMEOUT_STRESS_JOBS, or 3)
  --limit S     seconds a copy may take before it counts as hung (default 7200)
  --env K=V     more environment for every copy (repeatable), e.g.
                STRESS_VARIANTS=0,1,6 for tools/timeout_stress.pl

Prints each copy's outcome as it ends, then the rounds run clean per
setting and every failure; exit status 1 when a copy failed.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_copy(command, program, torture, seed, rounds, extra, limit):
    env = dict(os.environ, STRESS_SEED=str(seed), STRESS_ROUNDS=str(rounds),
               STRESS_ID=f"[{torture or 'plain'}] seed {seed}", **extra)
    if torture:
        env["TRELIX_GC_TORTURE"] = torture
    else:
        env.pop("TRELIX_GC_TORTURE", None)
    start = time.monotonic()
    try:
        p = subprocess.run(command + [program], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, errors="replace", timeout=limit)
        out, status = p.stdout, p.returncode
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
        status = "hung"
    lines = out.splitlines()
    clean = next((int(m.group(1)) for l in lines if (m := re.search(r": (\d+) rounds clean", l))), None)
    # The rounds a failed copy got through: the last progress line's.
    reached = max([int(m.group(1)) for l in lines if (m := re.search(r": round (\d+)$", l))], default=0)
    return dict(torture=torture, seed=seed, status=status, clean=clean, reached=reached,
                tail=lines[-3:], seconds=time.monotonic() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "tools", "timeout_enumeration_stress.pl"))
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("TIMEOUT_STRESS_ROUNDS") or 2000))
    parser.add_argument("--seeds", type=int, default=int(os.environ.get("TIMEOUT_STRESS_SEEDS") or 3))
    parser.add_argument("--first-seed", type=int, default=1)
    parser.add_argument("--torture", default=";250;37;1000;250,1,check")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("TIMEOUT_STRESS_JOBS") or 3))
    parser.add_argument("--limit", type=float, default=7200)
    parser.add_argument("--env", action="append", default=[])
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    extra = dict(kv.split("=", 1) for kv in args.env)
    settings = args.torture.split(";")
    program = os.path.abspath(args.program)
    jobs = [(t, s) for t in settings for s in range(args.first_seed, args.first_seed + args.seeds)]
    results = []
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_copy, args.command, program, t, s, args.rounds, extra, args.limit)
                   for t, s in jobs]
        for f in futures:
            r = f.result()
            results.append(r)
            what = "clean" if r["status"] == 0 else f"FAILED (status {r['status']})"
            print(f"[{r['torture'] or 'plain'}] seed {r['seed']}: {what}, "
                  f"{r['clean'] if r['clean'] is not None else r['reached']} rounds, {r['seconds']:.0f} s",
                  flush=True)
            if r["status"] != 0:
                for line in r["tail"]:
                    print(f"    {line}")
    per = collections.OrderedDict((t, [0, 0, 0]) for t in settings)
    for r in results:
        c = per[r["torture"]]
        c[0] += 1
        c[1] += r["clean"] if r["status"] == 0 else r["reached"]
        c[2] += r["status"] != 0
    print(f"{os.path.relpath(program, ROOT)}, {args.rounds} rounds a copy:")
    for t, (copies, rounds, failed) in per.items():
        print(f"  {t or 'plain':>14}: {copies} copies, {rounds} rounds run, {failed} failed")
    return 1 if any(r["status"] != 0 for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
