#!/usr/bin/env python3
"""The predicate sweep: every predicate the runtime and its libraries
define, called with arguments made up from a table of kinds, under the
collector's torture mode; each call must end by success, failure or an
error, never the process.

    tools/sweep_predicates.py [options] -- COMMAND...

COMMAND runs prolog_main (with the emulator in front where the build uses
one).  The Prolog half, tools/sweep_predicates.pl, enumerates the
predicates at run time (every module, `$` names included; the few left
out are its excluded/3, each with its reason), numbers the calls and makes
a range of them per process; this driver runs the ranges, a few processes
at a time, and when a process ends before its range does, names the call
that ended it:

  crash   a signal (the emulator's "uncaught target signal" too), a
          sanitizer report, a broken invariant, the runtime's fatal-fault
          exit (status 255)
  ended   the process stopped in order (status 0 or 1) in the middle of
          its range: the call halted it or let a ball pass every catch
  hang    no line of progress within the stall limit: a call that blocks,
          or loops in native code that never looks at its pending events,
          so that its CPU time limit cannot stop it (the process is killed)
  memory  the process grew past --max-rss (it is killed)

Every call runs under a CPU time limit, and the Prolog half writes each
call's CPU time and how far it raised the process's peak resident size;
a call that ended but took more than twice its limit, or raised the peak
by more than --growth megabytes, is a fault too, of its own kind:

  overrun  CPU time past twice the limit (a native loop that polls too
           seldom, or work the limit cannot interrupt)
  growth   the peak raised by more than --growth MB

A process that ended early is run again from its last line of progress
with every line flushed, which names the call; that call is then run
alone, and when it does not fail so alone, from ever later starts of the
range, which names the earliest call whose effect it needs.  The range
then goes on after the call.

Options:
  --step N      make only every N-th call (a sample; default 1, all)
  --offset K    the number of the first call of the sample (default 0;
                with --module, counted from the module's first call)
  --module M    only the calls of module M's predicates (numbered as in
                the whole sweep, so a fault's call number is the same)
  --batch N     calls per process (default 4000)
  -j N          processes at a time (default: SWEEP_JOBS from the
                environment, else 2)
  --torture T   TRELIX_GC_TORTURE for every process (default 250; "" none)
  --limit MS    CPU milliseconds a call may take (default 100)
  --stall S     seconds without progress that make a hang (default: 5, or
                30 times the limit if longer; the Prolog half writes a line
                at least every second while its calls end; a process has
                two minutes to its first line, the libraries' loading)
  --max-rss MB  the resident size past which a process is killed (default
                512; the machine is shared)
  --growth MB   the growth of the peak resident size in one call that is a
                fault (default 100)
  --memory SIZE PROLOGMAXSIZE for every process (default 128M)
  --kinds K,...  only these argument kinds, the large ones (a term nested a
                million deep, lists a million long, an integer of 30,000
                digits, an atom of 70,000 characters) among them if named
                (default: SWEEP_KINDS from the environment, else every
                kind but the large ones; the calls are numbered anew)
  --work DIR    where the processes run, each in a folder of its own
                (default: a temporary folder)

Prints the number of predicates, argument kinds and calls, the outcomes,
the slowest calls and every fault with its call (argument kinds and the
goal), and at the end a summary: a line per fault, its call's number,
kind, what happened and the call as M:Goal with its argument kinds.  Exit
status 1 when there is a fault.
"""
import argparse
import bisect
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

TOOLS = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(TOOLS, "sweep_predicates.pl")
FATAL_STATUS = 255  # exit(-1) of VR_raise_fault
FLUSH = 64  # a first run's progress is flushed every FLUSH calls
POLL = 0.5  # seconds between two looks at a running process
STARTUP = 120  # seconds a process may take to its first line (loading the
               # libraries under the sanitizers on a busy machine)
SANITIZER = re.compile(r"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer")


class Broken(Exception):
    """The sweep cannot go on."""


class Stopped(Exception):
    """The sweep was interrupted: its processes are killed."""


class Sweep:
    def __init__(self, a):
        self.command = [os.path.abspath(c) if os.sep in c and os.path.exists(c) else c for c in a.command]
        self.a = a
        self.lock = threading.Lock()
        self.outcomes = {}
        self.slowest = []
        self.faults = []
        self.broken = False
        self.live = set()  # the processes running now

    # ---- One process ----

    def run(self, mode, start, stop, flush, calls=None):
        """(status, progress lines, stderr) of the sweep program on calls
        start..stop-1 (every step-th); status is "hang" or "memory" for a
        process the driver killed."""
        if self.broken:
            raise Stopped()
        d = tempfile.mkdtemp(dir=self.a.work)
        try:
            progress = os.path.join(d, "progress")
            env = dict(os.environ)
            env.update({"SWEEP_MODE": mode, "SWEEP_FROM": str(start), "SWEEP_TO": str(stop),
                        "SWEEP_STEP": str(self.a.step), "SWEEP_LIMIT": str(self.a.limit),
                        "SWEEP_FLUSH": str(flush), "SWEEP_PROGRESS": progress,
                        "PROLOGMAXSIZE": self.a.memory})
            env.pop("TRELIX_GC_TORTURE", None)
            env.pop("SWEEP_KINDS", None)
            env.pop("SWEEP_CALLS", None)
            if calls is not None:
                env["SWEEP_CALLS"] = ",".join(str(k) for k in calls)
            if self.a.kinds:
                env["SWEEP_KINDS"] = self.a.kinds
            if self.a.torture and mode == "run":
                env["TRELIX_GC_TORTURE"] = self.a.torture
            err_path = os.path.join(d, "stderr")
            with open(err_path, "wb") as err:
                proc = subprocess.Popen(self.command + [PROGRAM], cwd=d, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=err, env=env,
                                        start_new_session=True)
                with self.lock:
                    self.live.add(proc)
                try:
                    status = self.watch(proc, progress)
                finally:
                    with self.lock:
                        self.live.discard(proc)
            lines = read_lines(progress)
            with open(err_path, "rb") as f:
                f.seek(max(0, os.path.getsize(err_path) - 20000))
                err_text = f.read().decode("utf-8", "replace")
            return status, lines, err_text
        finally:
            shutil.rmtree(d, ignore_errors=True)

    def watch(self, proc, progress):
        """The exit status; "hang" when the progress file stayed the same for
        --stall seconds, "memory" when the process grew past --max-rss (the
        process is killed then)."""
        last, since = -1, time.monotonic()
        while True:
            try:
                return proc.wait(timeout=POLL)
            except subprocess.TimeoutExpired:
                pass
            why = "stopped" if self.broken else None
            size = os.path.getsize(progress) if os.path.exists(progress) else 0
            if size != last:
                last, since = size, time.monotonic()
            elif time.monotonic() - since > (self.a.stall if size > 0 else max(self.a.stall, STARTUP)):
                why = "hang"
            if why is None and resident_kb(proc.pid) > self.a.max_rss * 1024:
                why = "memory"
            if why is not None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                if why == "stopped":
                    raise Stopped()
                return why

    # ---- Ranges ----

    def batch(self, start, stop):
        """Makes calls start..stop-1; records outcomes and faults."""
        while start < stop and not self.broken:
            status, lines, err = self.run("run", start, stop, FLUSH)
            done = self.tally(lines)
            self.grown(lines)
            if lines and lines[-1] == "done" and isinstance(status, int):
                return
            resume = done + self.a.step if done is not None else start
            # Again with every line flushed, to name the call: it is one of
            # the FLUSH calls after the last line.
            upto = min(stop, resume + FLUSH * self.a.step)
            status, lines, err = self.run("run", resume, upto, 1)
            if not lines:
                # Not even the first call began: the sweep program itself
                # no longer starts (a call damaged what every process
                # needs), and everything from here on would be a fault.
                raise Broken("calls from %d on: the sweep program no longer starts (status %s):\n%s"
                             % (resume, status, err))
            done = self.tally(lines)
            if lines and lines[-1] == "done" and isinstance(status, int):
                # Not on its own from there: the calls before it are needed.
                status, lines, err = self.run("run", start, upto, 1)
                done = self.tally(lines, count=False)
                resume = start
                if lines and lines[-1] == "done" and isinstance(status, int):
                    self.fault("unrepeatable", None, start, status, "", err,
                               "a process running calls %d..%d ended early once, not again" % (start, stop - 1))
                    return
            k, after = last_call(lines)
            if k is None:
                k, after = resume, False
            kind, detail = classify(status, err)
            if after:
                detail += " (after the call had ended)"
            # A fresh process that began with the call: it fails alone.
            self.fault(kind, k, resume, status, detail, err, alone=k == resume)
            start = k + self.a.step

    def tally(self, lines, count=True, growth_only=False):
        """The number of the last call that ended, from progress lines;
        records the outcomes, the slow calls and the calls that took too
        long or too much memory (only the last with growth_only)."""
        last = None
        for line in lines:
            parts = line.split()
            if len(parts) == 5:
                last = int(parts[0])
                if not count:
                    continue
                ms, cpu = int(parts[2]), int(parts[3])
                kb = int(parts[4]) if parts[4] != "-" else 0
                if not growth_only:
                    with self.lock:
                        self.outcomes[parts[1]] = self.outcomes.get(parts[1], 0) + 1
                        if ms >= 1000:
                            self.slowest.append((ms, last))
                if cpu > 2 * self.a.limit and not growth_only:
                    self.fault("overrun", last, last, None,
                               "%d ms of CPU time (%d ms wall time) against a limit of %d ms, outcome %s"
                               % (cpu, ms, self.a.limit, OUTCOMES.get(parts[1], parts[1])), "")
                if kb > self.a.growth * 1024:
                    self.fault("growth", last, last, None,
                               "raised the process's peak resident size by %d MB, outcome %s"
                               % (kb // 1024, OUTCOMES.get(parts[1], parts[1])), "")
        return last

    def grown(self, lines):
        """Runs again, a call at a time, each stretch of calls between two
        lines "peak KB" of a first run over which the peak rose by more than
        --growth MB, to name the calls that raised it."""
        previous, calls = None, []
        for line in lines:
            parts = line.split()
            if len(parts) == 2 and parts[0] == "peak":
                kb = int(parts[1])
                if previous is not None and calls and kb - previous > self.a.growth * 1024:
                    _, again, _ = self.run("run", calls[0], calls[-1] + 1, 1)
                    before = len(self.faults)
                    self.tally(again, growth_only=True)
                    if len(self.faults) == before:
                        print("note: calls %d..%d raised the peak by %d MB together, no one call by more than "
                              "%d MB" % (calls[0], calls[-1], (kb - previous) // 1024, self.a.growth),
                              file=sys.stderr, flush=True)
                previous, calls = kb, []
            elif len(parts) == 5:
                calls.append(int(parts[0]))

    def fault(self, kind, k, start, status, detail, err, note=None, alone=False):
        # Said at once too: a long sweep's faults are not lost if it is stopped.
        print("found: %s at call %s: %s" % (kind, k, detail or note), file=sys.stderr, flush=True)
        with self.lock:
            self.faults.append({"kind": kind, "call": k, "start": start, "status": status,
                                "detail": detail, "stderr": err, "note": note, "alone": alone})

    # ---- Naming a fault's call ----

    def reproduces(self, f, start):
        """Whether calls start..f's call end the process as f says."""
        status, lines, err = self.run("run", start, f["call"] + 1, 1)
        if isinstance(status, int) and lines and lines[-1] == "done":
            return False
        return last_call(lines)[0] == f["call"] and classify(status, err)[0] == f["kind"]

    def isolate(self, f):
        """Sets f["needs"]: None when the call fails alone, else the first
        call of the latest start from which it still fails."""
        k = f["call"]
        if k is None or f["kind"] in MEASURED:
            return
        f["needs"] = None
        if f.get("alone"):
            return
        if self.reproduces(f, k):
            return
        lo, hi = f["start"], k  # fails from lo (as seen), not from k
        if not self.reproduces(f, lo):
            f["needs"] = "the calls from %d on, but not again" % lo
            return
        # The latest start that still fails, by bisection over the sample.
        step = self.a.step
        while hi - lo > step:
            mid = lo + ((hi - lo) // (2 * step)) * step
            if mid == lo:
                break
            if self.reproduces(f, mid):
                lo = mid
            else:
                hi = mid
        f["needs"] = lo

    def show(self, ks):
        """{K: kinds and goal of call K, as the Prolog half writes them} for
        the calls ks, in one process."""
        ks = sorted(set(k for k in ks if k is not None))
        if not ks:
            return {}
        status, lines, err = self.run("show", 0, 0, 1, calls=ks)
        shown = {}
        for l in lines:
            parts = l.split(" ", 2)
            if len(parts) == 3 and parts[0] == "call" and parts[1].isdigit():
                shown[int(parts[1])] = parts[2]
        return shown


OUTCOMES = {"s": "success", "f": "failure", "e": "an error", "t": "the time limit"}
MEASURED = ("overrun", "growth")  # faults of a call that ended, from its own line


def resident_kb(pid):
    """The resident size of a process and its descendants, in kB (0 once
    it is gone)."""
    total, todo, seen = 0, [pid], set()
    while todo:
        p = todo.pop()
        if p in seen:
            continue
        seen.add(p)
        try:
            with open("/proc/%d/status" % p) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
                        break
            for t in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, t)) as f:
                    todo.extend(int(c) for c in f.read().split())
        except (OSError, ValueError):
            pass
    return total


def clip(text, n=2000):
    """A call's text cut to n characters: a goal of a large kind is
    megabytes written out."""
    return text if len(text) <= n else text[:n] + "... (%d characters)" % len(text)


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [l.rstrip("\n") for l in f]
    except FileNotFoundError:
        return []


def last_call(lines):
    """(K, ended) of the last call a progress file names: ended when its
    outcome was written; (None, False) when it names none."""
    for line in reversed(lines):
        parts = line.split()
        if parts and parts[0].isdigit():
            return int(parts[0]), len(parts) == 3
    return None, False


def classify(status, err):
    """(fault kind, detail) of a process that ended early."""
    m = SANITIZER.search(err)
    if m:
        return "crash", "sanitizer: " + err[m.start():].splitlines()[0][:160]
    m = re.search(r"qemu: uncaught target signal (\d+) \(([^)]*)\)", err)
    if m:
        return "crash", "signal %s (%s)" % (m.group(1), m.group(2))
    m = re.search(r"invariant broken: .*", err)
    if m:
        return "crash", m.group(0)[:160]
    if status == "hang":
        return "hang", "no progress within the stall limit: killed"
    if status == "memory":
        return "memory", "the process grew past the resident size limit: killed"
    if status < 0:
        return "crash", "signal %d" % -status
    if status == FATAL_STATUS:
        msgs = [l[2:] for l in err.splitlines() if l.startswith("! ")]
        return "crash", "fatal: " + (msgs[-1] if msgs else "status 255")
    if status in (0, 1):
        return "ended", "status %d" % status
    return "crash", "status %d" % status


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--step", type=int, default=1)
    ap.add_argument("--offset", type=int, default=0)
    ap.add_argument("--module")
    ap.add_argument("--batch", type=int, default=4000)
    ap.add_argument("-j", type=int, default=int(os.environ.get("SWEEP_JOBS", "2")))
    ap.add_argument("--torture", default="250")
    ap.add_argument("--limit", type=int, default=100)
    ap.add_argument("--stall", type=float)
    ap.add_argument("--max-rss", type=int, default=512)
    ap.add_argument("--growth", type=int, default=100)
    ap.add_argument("--memory", default="128M")
    ap.add_argument("--kinds", default=os.environ.get("SWEEP_KINDS"))
    ap.add_argument("--work")
    ap.add_argument("command", nargs="+")
    a = ap.parse_args()
    if a.step < 1 or a.offset < 0:
        sys.exit("sweep_predicates: --step must be at least 1 and --offset at least 0")
    # A call that ends takes at most twice its limit of CPU time (more is a
    # fault of its own), and the machine may be busy: a call that has gone
    # on for thirty times its limit will not end.
    if a.stall is None:
        a.stall = max(5.0, 30 * a.limit / 1000)
    own_work = a.work is None
    a.work = tempfile.mkdtemp(prefix="sweep.") if own_work else os.path.abspath(a.work)
    os.makedirs(a.work, exist_ok=True)
    start_time = time.monotonic()

    def stop(signum, frame):
        raise KeyboardInterrupt()
    signal.signal(signal.SIGTERM, stop)
    try:
        return sweep(a, start_time)
    except Broken as e:
        print("sweep_predicates: %s" % e)
        return 2
    except KeyboardInterrupt:
        print("sweep_predicates: stopped", file=sys.stderr)
        return 3
    finally:
        if own_work:
            shutil.rmtree(a.work, ignore_errors=True)


def sweep(a, start_time):
    sw = Sweep(a)
    status, lines, err = sw.run("list", 0, 0, 1)
    head = dict(l.split(" ", 1) for l in lines if l.split(" ", 1)[0] in ("calls", "predicates", "kinds"))
    if status != 0 or "calls" not in head:
        sys.exit("sweep_predicates: the sweep program did not list its calls (status %s):\n%s" % (status, err))
    total = int(head["calls"])
    kinds = [l.split(" ", 1)[1] for l in lines if l.startswith("kind ")]
    excluded = [l.split(" ", 1)[1] for l in lines if l.startswith("excluded ")]
    table = [l.split(" ", 4) for l in lines if l.startswith("predicate ")]
    # The predicates come sorted by module: a module's calls are one range.
    first, end = 0, total
    if a.module is not None:
        mine = [t for t in table if t[4].split(":", 1)[0] == a.module]
        if not mine:
            sys.exit("sweep_predicates: no predicate of module %s is swept" % a.module)
        first, end = int(mine[0][2]), int(mine[-1][2]) + int(mine[-1][3])
    chosen = range(first + a.offset, end, a.step)
    ranges = [(chosen[i], chosen[min(i + a.batch, len(chosen)) - 1] + 1)
              for i in range(0, len(chosen), a.batch)]
    bases = [int(t[2]) for t in table]
    names = [t[4] for t in table]

    def predicate_of(k):
        return names[bisect.bisect_right(bases, k) - 1] if k is not None else None

    with ThreadPoolExecutor(max_workers=a.j) as ex:
        try:
            for r in [ex.submit(sw.batch, s, e) for s, e in ranges]:
                r.result()
            # Named alone, or after what they need: the first few faults of
            # each predicate (the others are most often the same fault
            # again).
            seen = {}
            for f in sw.faults:
                f["predicate"] = predicate_of(f["call"])
                seen[f["predicate"]] = seen.get(f["predicate"], 0) + 1
                f["isolated"] = seen[f["predicate"]] <= 3
            for r in [ex.submit(sw.isolate, f) for f in sw.faults if f["isolated"]]:
                r.result()
        except (Broken, KeyboardInterrupt):
            # Each running process is killed by its watcher, which then
            # stops its range.
            sw.broken = True
            ex.shutdown(wait=True, cancel_futures=True)
            raise

    made = sum(sw.outcomes.values())
    print("predicate sweep: %s predicates, %d argument kinds (%s), %d calls in all%s"
          % (head["predicates"], len(kinds), ", ".join(kinds), total,
             "" if a.step == 1 else "; every %d-th from %d" % (a.step, a.offset)))
    if a.module is not None:
        print("  module %s only: calls %d to %d" % (a.module, first, end - 1))
    print("  %d calls made in %.0f s: %d succeeded, %d failed, %d raised an error, %d reached the "
          "time limit of %d ms" % (made, time.monotonic() - start_time, sw.outcomes.get("s", 0),
                                   sw.outcomes.get("f", 0), sw.outcomes.get("e", 0),
                                   sw.outcomes.get("t", 0), a.limit))
    print("  left out: %d (%s)" % (len(excluded), "; ".join(excluded)))
    slowest = sorted(sw.slowest, reverse=True)[:5]
    shown = sw.show([k for _, k in slowest] + [f["call"] for f in sw.faults] +
                    [f.get("needs") for f in sw.faults if isinstance(f.get("needs"), int)])
    for ms, k in slowest:
        print("  slow: %d ms  %s" % (ms, clip(shown.get(k, "?"))))
    by_predicate = {}
    for f in sw.faults:
        by_predicate.setdefault(f["predicate"], []).append(f)
    if by_predicate:
        print("  faults by predicate: %s" % "; ".join("%s %d" % (p, len(fs)) for p, fs in by_predicate.items()))
    faults = sorted(sw.faults, key=lambda f: f["call"] if f["call"] is not None else -1)
    for f in faults:
        print("FAULT %s: call %s: %s" % (f["kind"], f["call"], f["detail"] or f["note"]))
        if f["call"] is not None:
            print("  call: %s" % clip(shown.get(f["call"], "?")))
        if f["call"] is not None and f["isolated"] and f["kind"] not in MEASURED:
            needs = f.get("needs")
            if needs is None:
                print("  fails alone")
            elif isinstance(needs, int):
                print("  fails only after call %d: %s" % (needs, clip(shown.get(needs, "?"))))
            else:
                print("  fails after %s" % needs)
        tail = [l for l in f["stderr"].splitlines() if l.strip()][-4:]
        for l in tail:
            print("  | " + l[:200])
    if faults:
        # One line each, for a list: the call, what happened, the call's
        # argument kinds and goal as the Prolog half writes them.
        print("summary of the faults:")
        for f in faults:
            print("  %s %s: %s: %s" % (f["call"], f["kind"], f["detail"] or f["note"],
                                       clip(shown.get(f["call"], "?")) if f["call"] is not None else ""))
    print("%d faults" % len(sw.faults))
    return 1 if sw.faults else 0


if __name__ == "__main__":
    sys.exit(main())
