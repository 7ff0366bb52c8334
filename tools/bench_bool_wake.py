#!/usr/bin/env python3
"""bench_bool_wake.py: instructions per wake-up of one Boolean connective,
here and in GNU Prolog.

    bench_bool_wake.py [--build DIR] [--ops and,or,iff] [--n N] [--r R] [--no-gprolog]

Runs tests/bench/fd_user/boolwake.pl (README.md there): boolwake(Op, N, R)
posts N connectives Z #<=> Op(X, Y) and binds every X and every Y R times,
2 * N * R wake-ups; boolwake(none, N, R) is its null run.  Each system's
work less null is measured at R and at 2R as tools/bench_fd_user.py
measures a program, and the growth over 2 * N * R is a wake-up's cost
(the posting and the start-up fall out).  A benchmark, not a test.
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


sys.path.insert(0, HERE)
import bench_fd_user as USER  # noqa: E402


def main(argv):
    ap = argparse.ArgumentParser(description="Instructions per wake-up of a Boolean connective.")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--ops", default="and,or,iff")
    ap.add_argument("--n", type=int, default=100)
    ap.add_argument("--r", type=int, default=20)
    ap.add_argument("--no-gprolog", action="store_true")
    args = ap.parse_args(argv[1:])
    build = os.path.abspath(args.build)
    lib = None
    if not args.no_gprolog and USER.GPROLOG.available():
        lib = USER.GPROLOG.plugin(build)
    wakes = 2 * args.n * args.r
    print("Instructions per wake-up (%d connectives, %d and %d rounds)" % (args.n, args.r, 2 * args.r))
    print("  %-8s %12s %12s %7s" % ("op", "GNU Prolog", "this system", "ratio"), flush=True)
    ok = True
    with tempfile.TemporaryDirectory(prefix="bench-bool-wake.") as tmp:
        for op in [s for s in args.ops.split(",") if s]:
            got = []
            for r in [args.r, 2 * args.r]:
                got.append(USER.measure(build, lib, tmp, "boolwake", "boolwake", "boolwake(%s, %d, %d)" % (op, args.n, r),
                                        "boolwake(none, %d, %d)" % (args.n, r)))
            (o1, g1), (o2, g2) = got
            ours = (o2 - o1) / wakes if o1 is not None and o2 is not None else None
            gp = (g2 - g1) / wakes if g1 is not None and g2 is not None else None
            ok &= ours is not None and (lib is None or gp is not None)
            print("  %-8s %12s %12s %7s" % (op, "%.0f" % gp if gp else "-", "%.0f" % ours if ours else "failed",
                                            "%.2f" % (ours / gp) if ours and gp else "-"), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
