#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C during a long call in an interactive octave-cli.

Starts octave-cli on a pseudo-terminal with the Octave modules on its path, starts
a call that takes tens of seconds (Velkor on 100,000 solutions in one front, and
Quastel on the same, on one thread and on a team; Velkor on 100,000 solutions
within the dominance tolerance of each other, on one thread), types Ctrl-C a few seconds in, and checks that the prompt
comes back without the call having finished, that Octave still answers, that the
next call gives the right result, and that repeated interrupt cycles leave the
resident memory where it was.

    interrupt_test.py OCTAVE_CLI MODULE_DIR
"""
import os
import pty
import re
import select
import signal
import sys
import time

PROMPT = "READY> "
# Generous: the interrupted call would otherwise run for tens of seconds. The
# measured time is printed.
PROMPT_LIMIT = 10.0


class Session:
    def __init__(self, octave, module_dir):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # Large blocks always come from and go back to the system, so that the
            # resident size shows what stays allocated rather than the allocator's
            # changing threshold for keeping freed blocks.
            os.environ["MALLOC_MMAP_THRESHOLD_"] = "65536"
            os.execvp(octave, [octave, "--no-init-file", "--no-site-file", "--no-history", "--quiet",
                               "--no-window-system", "--path", module_dir])
        self.buffer = ""

    def send(self, line):
        os.write(self.fd, (line + "\n").encode())

    def ctrl_c(self):
        os.write(self.fd, b"\x03")

    def read_until(self, pattern, timeout):
        """Text up to and including the first match of pattern, and the seconds it took."""
        start = time.monotonic()
        regex = re.compile(pattern)
        while True:
            m = regex.search(self.buffer)
            if m:
                text, self.buffer = self.buffer[:m.end()], self.buffer[m.end():]
                return text, time.monotonic() - start
            left = timeout - (time.monotonic() - start)
            if left <= 0:
                raise TimeoutError("no %r within %.0f s; output so far: %r" % (pattern, timeout, self.buffer[-2000:]))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise EOFError("octave-cli ended; output so far: %r" % self.buffer[-2000:])
                self.buffer += chunk.decode(errors="replace")

    def command(self, line, timeout=60):
        self.send(line)
        text, _ = self.read_until(re.escape(PROMPT), timeout)
        return text


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    octave, module_dir = sys.argv[1], sys.argv[2]
    s = Session(octave, module_dir)
    try:
        s.read_until(r"> ", 60)
        # Pieces that the terminal's echo of a command line never shows whole.
        s.command("PS1(['READY' '> ']);")
        # 100,000 points on the simplex of three objectives: one front, which Velkor
        # ranks and then thins to half (about 25 s here), and Quastel passes over
        # (about 5 s).
        s.command("rand('seed', 1); n = 100000; F = rand(3, n); F = F ./ sum(F, 1); X = 1:n; V = zeros(1, n);")
        # 100,000 points within the dominance tolerance of each other (the
        # objectives of order 1e-6 of an unscaled problem): nearly every front is
        # taken by the fewest unranked dominators.
        s.command("rand('seed', 3); T = rand(2, n) * 1e-6;")
        s.command("Fs = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24]; "
                  "Vs = [0 0.7 3 0 0 0 0 0 0.000006 0];")
        s.command("rss = @() sscanf(regexp(fileread('/proc/self/status'), 'VmRSS:\\s*(\\d+)', "
                  "'tokens', 'once'){1}, '%d');")

        def check_small(after):
            out = s.command("[~, idx, ~] = Velkor(Fs, 1:10, Vs, 5); [~, q, ~] = Quastel(Fs, 1:10, Vs); "
                            "printf(['SMA' 'LL %d %d %d %d %d | %d %d\\n'], idx, q);")
            if "SMALL 7 9 10 1 8 | 7 9" not in out:
                fail("the call after %s gave: %r" % (after, out))

        def resident_kb():
            out = s.command("printf('RSS %d\\n', rss());")
            m = re.search(r"RSS (\d+)", out)
            if not m:
                fail("no resident size in %r" % out)
            return int(m.group(1))

        check_small("start-up")
        # Cycles: (module call, seconds before Ctrl-C). On one thread the Velkor
        # ones land in the ranking and, later, in the density sums or the removals;
        # on a team of four, the interrupt reaches the calling thread while the
        # workers are busy.
        def on(threads, call):
            return "setenv('VELKOR_NUM_THREADS', '%d'); %s" % (threads, call)
        velkor = "[F2, X2, V2] = Velkor(F, X, V, n / 2); disp(['FINI' 'SHED'])"
        quastel = "[F2, X2, V2] = Quastel(F, X, V); disp(['FINI' 'SHED'])"
        tolerance = "[F2, X2, V2] = Velkor(T, X, V, 1); disp(['FINI' 'SHED'])"
        # The tolerance call on one thread, whole: the dominance bits take the first
        # part of it and the front assignment the rest, so that an interrupt at
        # three quarters of its time lands in the assignment.
        start = time.monotonic()
        out = s.command(on(1, tolerance), timeout=240)
        whole = time.monotonic() - start
        if "FINISHED" not in out:
            fail("the whole tolerance call gave: %r" % out)
        print("tolerance call on one thread, whole: %.1f s" % whole)
        # Two rounds of the same cycles: the second must leave the resident size
        # where the first did.
        round_ = [(on(1, velkor), 3), (on(1, quastel), 2), (on(1, velkor), 12), (on(4, velkor), 1.5),
                  (on(1, tolerance), 0.75 * whole)]
        cycles = round_ + round_
        sizes = []
        for k, (call, delay) in enumerate(cycles):
            s.send(call)
            time.sleep(delay)
            if "FINISHED" in s.buffer:
                fail("cycle %d: the call ended before the interrupt; make it longer" % k)
            s.ctrl_c()
            try:
                text, seconds = s.read_until(re.escape(PROMPT), PROMPT_LIMIT)
            except TimeoutError as e:
                fail("cycle %d: no prompt within %.0f s of Ctrl-C: %s" % (k, PROMPT_LIMIT, e))
            if "FINISHED" in text:
                fail("cycle %d: the call ran to its end instead of stopping" % k)
            name = "Velkor within the tolerance" if "Velkor(T" in call else "Velkor" if "Velkor" in call else "Quastel"
            print("cycle %d (%s, Ctrl-C after %.1f s): prompt back after %.2f s" % (k, name, delay, seconds))
            check_small("interrupt cycle %d" % k)
            sizes.append(resident_kb())
        # Ctrl-C during a call on a team, then the modules cleared while their
        # workers are parked: nothing hangs, and the next calls load them again.
        s.send(on(4, velkor))
        time.sleep(6)
        s.ctrl_c()
        try:
            s.read_until(re.escape(PROMPT), PROMPT_LIMIT)
        except TimeoutError as e:
            fail("no prompt within %.0f s of Ctrl-C on a team: %s" % (PROMPT_LIMIT, e))
        s.command("clear mex; clear Velkor Quastel;")
        check_small("clear mex and clear Velkor Quastel after an interrupt on a team")
        print("resident memory after each cycle (kB): %s" % sizes)
        growth = max(sizes[len(round_):]) - max(sizes[:len(round_)])
        print("growth over the second round: %d kB" % growth)
        if growth > 2048:
            fail("resident memory grew by %d kB over the second round of interrupt cycles" % growth)
        s.send("exit")
        _, status = os.waitpid(s.pid, 0)
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            fail("octave-cli did not exit cleanly: status %d" % status)
    except (TimeoutError, EOFError) as e:
        fail(str(e))
    finally:
        try:
            os.kill(s.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    print("PASS interrupt_test")


if __name__ == "__main__":
    main()
