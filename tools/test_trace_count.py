#!/usr/bin/env python3
"""Checks of tools/trace_count.cpp on small hand-written qemu logs: the
shapes of log that a real run produces and a wrong count would hide in.

    python3 tools/test_trace_count.py [BUILD]     (default: build)

Compiles the reader like tools/count-insns does and feeds it each log.
"""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(os.path.dirname(TOOLS), "build")


def load_count_insns():
    loader = importlib.machinery.SourceFileLoader("count_insns", os.path.join(TOOLS, "count-insns"))
    spec = importlib.util.spec_from_loader("count_insns", loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod


READER = load_count_insns().reader(BUILD)


def listing(*insns):
    """An in_asm listing of instructions at the given addresses."""
    lines = ["----------------", "IN: f"]
    for a in insns:
        lines.append("0x%08x:  90                       nop      " % a)
    return "\n".join(lines) + "\n\n"


def trace(host, pc, cpu=0, sym="f"):
    return "Trace %d: 0x%x [00000000/%08x/104000b3/00000200] %s\n" % (cpu, host, pc, sym)


def run(log, labels=None):
    """(count, {pc: count}, {label: (entries, instructions)}, anchor) of LOG."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "log")
        prof = os.path.join(tmp, "prof")
        with open(path, "w") as f:
            f.write(log)
        cmd = [READER, "--profile", prof]
        if labels is not None:
            lab = os.path.join(tmp, "labels")
            with open(lab, "w") as f:
                f.write(labels)
            cmd += ["--labels", lab]
        r = subprocess.run(cmd + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
        pcs, labs, anchor = {}, {}, None
        with open(prof) as fp:
            lines = fp.read().splitlines()
        for line in lines:
            f = line.split()
            if f[0] == "anchor":
                anchor = int(f[1], 16)
            elif f[0] == "label":
                labs[f[1]] = (int(f[2]), int(f[3]))
            else:
                pcs[int(f[0], 16)] = int(f[1])
        return int(r.stdout.split()[0]), pcs, labs, anchor, r.stderr


class TraceCount(unittest.TestCase):
    def test_singlestep_counts_each_trace_line_once(self):
        log = trace(0x100, 0x1000) + trace(0x200, 0x1002) + trace(0x100, 0x1000)
        n, pcs, _, _, _ = run(log)
        self.assertEqual(n, 3)
        self.assertEqual(pcs, {0x1000: 2, 0x1002: 1})

    def test_block_counts_all_its_instructions_per_execution(self):
        log = listing(0x1000, 0x1002, 0x1005) + trace(0x100, 0x1000) + trace(0x100, 0x1000)
        n, pcs, _, _, _ = run(log)
        self.assertEqual(n, 6)
        self.assertEqual(pcs, {0x1000: 2, 0x1002: 2, 0x1005: 2})

    def test_continuation_line_of_a_long_instruction_is_no_instruction(self):
        log = ("----------------\nIN: f\n"
               "0x08058cf1:  c7 83 6c 1a 00 00 00 00  movl     $0, 0x1a6c(%ebx)\n"
               "0x08058cf9:  00 00\n"
               "0x08058cfb:  8b 76 34                 movl     0x34(%esi), %esi\n\n"
               + trace(0x100, 0x08058cf1))
        n, pcs, _, _, _ = run(log)
        self.assertEqual(n, 2)
        self.assertNotIn(0x08058cf9, pcs)

    def test_threads_interleaving_a_listing_and_its_first_execution(self):
        # Thread 2 translates a block at 0x2000; thread 0 runs a known block
        # before thread 2 runs the new one: the listing still belongs to 0x2000.
        log = (listing(0x1000, 0x1001) + trace(0x100, 0x1000, 0) +
               listing(0x2000, 0x2001, 0x2002) + trace(0x100, 0x1000, 0) + trace(0x300, 0x2000, 2))
        n, pcs, _, _, err = run(log)
        self.assertEqual(n, 2 + 2 + 3)
        self.assertEqual(pcs[0x2002], 1)
        self.assertEqual(err, "")

    def test_host_address_reused_after_a_flush(self):
        log = (listing(0x1000, 0x1001) + trace(0x100, 0x1000) +
               listing(0x3000, 0x3001, 0x3002, 0x3003) + trace(0x100, 0x3000) + trace(0x100, 0x3000))
        n, pcs, _, _, _ = run(log)
        self.assertEqual(n, 2 + 4 + 4)
        self.assertEqual(pcs[0x3003], 2)

    def test_same_code_translated_again_at_another_host_address(self):
        log = (listing(0x1000, 0x1001) + trace(0x100, 0x1000) + trace(0x500, 0x1000))
        n, _, _, _, err = run(log)
        self.assertEqual(n, 4)
        self.assertEqual(err, "")

    def test_labels_charge_each_thread_to_the_handler_it_entered_last(self):
        # main at link 0x500 runs at 0x40000500: labels move by 0x40000000.
        labels = "500 main\n600 w_A\n700 r_B\n"
        log = (listing(0x40000500) + trace(0x10, 0x40000500, 0, "main") +
               listing(0x40000600, 0x40000601) + trace(0x20, 0x40000600, 0) +
               listing(0x40000650, 0x40000651, 0x40000652) + trace(0x30, 0x40000650, 0) +
               listing(0x40000700) + trace(0x40, 0x40000700, 1) +
               trace(0x30, 0x40000650, 0) + trace(0x20, 0x40000600, 0))
        n, _, labs, anchor, _ = run(log, labels)
        self.assertEqual(anchor, 0x40000500)
        self.assertEqual(n, 1 + 2 + 3 + 1 + 3 + 2)
        self.assertEqual(labs["w_A"], (2, 2 + 3 + 3 + 2))
        self.assertEqual(labs["r_B"], (1, 1))
        self.assertEqual(labs["(none)"], (0, 1))


if __name__ == "__main__":
    unittest.main()
