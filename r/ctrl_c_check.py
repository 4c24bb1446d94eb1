#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C at R's own prompt: starts an interactive R on a pseudo-terminal, types
a long select_survivors call, presses Ctrl-C half a second into it, and checks
that the prompt comes back within a second, that the call's assignment was not
made, and that the next call gives the result it gave before. The terminal
turns the key into SIGINT for R, as it does for a user.

    /usr/bin/python3 r/ctrl_c_check.py LIBRARY    (the folder velkor is installed in)

Prints one line on what it saw; exits 1 when a check fails."""
import os
import pty
import select
import sys
import time

PROMPT = b"velkor-prompt> "


def main():
    library = os.path.abspath(sys.argv[1])
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["VELKOR_NUM_THREADS"] = "1"  # a long call on one thread
        os.execvp("R", ["R", "--interactive", "--no-readline", "--no-save", "--no-restore", "--quiet"])
    seen = b""

    def read_until(token, timeout):
        nonlocal seen
        end = time.monotonic() + timeout
        while token not in seen:
            left = end - time.monotonic()
            if left <= 0:
                raise SystemExit("no %r within %g s; R printed: %r" % (token, timeout, seen[-400:]))
            if select.select([fd], [], [], left)[0]:
                seen += os.read(fd, 4096)
        at = seen.index(token) + len(token)
        out, seen = seen[:at], seen[at:]
        return out

    def send(line):
        os.write(fd, line.encode() + b"\n")

    # Made by paste0, so that the terminal's echo of this line does not hold it.
    send('options(prompt = paste0("velkor-", "prompt> "))')
    read_until(PROMPT, 30)
    send('library(velkor, lib.loc = "%s"); set.seed(1); F <- matrix(runif(240000), ncol = 6); '
         'F <- F / sqrt(rowSums(F^2)); small <- matrix(runif(900), 300); want <- select_survivors(small, 100)'
         % library)
    read_until(PROMPT, 60)
    send("x <- select_survivors(F, 100)")
    time.sleep(0.5)
    pressed = time.monotonic()
    os.write(fd, b"\x03")
    read_until(PROMPT, 10)
    back = time.monotonic() - pressed
    send('cat("next:", exists("x"), identical(select_survivors(small, 100), want), "\\n")')
    answer = read_until(PROMPT, 30)
    send("q()")
    os.waitpid(pid, 0)
    ok = back < 1.0 and b"next: FALSE TRUE" in answer
    print("Ctrl-C at R's prompt: the prompt came back %.3f s after the key; the interrupted call assigned "
          "nothing and the next call was right: %s" % (back, "yes" if ok else "NO (%r)" % answer))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
