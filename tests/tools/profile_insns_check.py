#!/usr/bin/env python3
"""tools/profile-insns counts each executed instruction once, also where an
instruction crosses a page boundary (qemu then ends a block early and
starts the next block with that instruction).

    profile_insns_check.py BUILD PROGRAM

PROGRAM is page_straddle (tests/tools/page_straddle.cpp), whose
straddle_loop executes exactly 5 * 1000 + 2 instructions.
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXPECTED = 5 * 1000 + 2


def main(build, program):
    with tempfile.TemporaryDirectory(prefix="profile-insns-check.") as tmp:
        out = os.path.join(tmp, "blocks")
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "profile-insns"), "--build", build,
                        "--top", "0", "--out", out, "--", program], check=True, stdout=subprocess.DEVNULL)
        counted = 0
        with open(out) as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 3 and fields[2] == "straddle_loop":
                    counted += int(fields[1])
    if counted != EXPECTED:
        print("straddle_loop: %d instructions counted, %d executed" % (counted, EXPECTED))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
