"""Standard output on a terminal is line-buffered.

    python3 line_buffered.py WORK_DIR COMMAND... PROGRAM.pl

Runs the program (line_buffered.pl) with its standard output on a
pseudo-terminal.  After each of its cases the program waits for the file
goN in WORK_DIR; the test creates it only once the case's line has shown
on the terminal.  Output kept in a buffer until the exit never shows while
the program waits, and the test fails after a minute instead of hanging.
"""
import os
import pty
import select
import subprocess
import sys
import time

# What each case must have shown before it may go on.
SHOWN = [b"one by write/1", b"two by write/1 and nl/1", b"three", b"four by format/2",
         b"five after a line and part of one"]
WAIT = 60.0


def main():
    work, command = sys.argv[1], sys.argv[2:]
    os.makedirs(work, exist_ok=True)
    for name in os.listdir(work):
        if name.startswith("go"):
            os.remove(os.path.join(work, name))
    master, slave = pty.openpty()
    proc = subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=subprocess.PIPE)
    os.close(slave)
    seen = b""
    failure = None
    for k, text in enumerate(SHOWN, 1):
        deadline = time.monotonic() + WAIT
        while text not in seen:
            left = deadline - time.monotonic()
            ready = select.select([master], [], [], max(left, 0))[0] if left > 0 else []
            if not ready:
                failure = f"case {k}: '{text.decode()}' not shown while the program waits"
                break
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""
            if not data:
                failure = f"case {k}: the program ended before '{text.decode()}' showed"
                break
            seen += data
        if failure:
            break
        open(os.path.join(work, f"go{k}"), "w").close()
    if failure:
        proc.kill()
    try:
        _, err = proc.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        failure = failure or "the program did not end"
    # The rest of the output, to the end.
    while True:
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        seen += data
    os.close(master)
    if not failure and proc.returncode != 0:
        failure = f"exit status {proc.returncode}"
    if not failure and b"six x ends at exit" not in seen:
        failure = "the partial line was lost at exit"
    if failure:
        sys.stdout.write(f"{failure}\nterminal output: {seen!r}\nstandard error: {err!r}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
