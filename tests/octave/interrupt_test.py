#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C during long calls on teams of 64 in an interactive octave-cli.

Starts octave-cli on a pseudo-terminal, under an address-space limit, with the
Octave modules on its path. A large call succeeds first. Then, in each cycle, a long
call of one module or the other starts on a team of 64; once the process shows from
outside that the team is at work (CPU time of its other threads), Ctrl-C is typed,
and the prompt must come back without the call having finished, with Octave still
answering and the next small call right. After the cycles the process has no new
large no-access mappings (an arena of the C heap given to a worker would leave one
of 64 MB for good), and the large call succeeds again under the same limit. Last,
the modules are cleared after Ctrl-C on a team, while its workers are parked:
nothing hangs, and the next calls load them again.

Where each stage unwinds at each of its polls is tested in C++
(tests/interrupt_test.cpp); this test is the real terminal's cycle for each module.

    interrupt_test.py OCTAVE_CLI MODULE_DIR
"""
import os
import pty
import re
import resource
import select
import signal
import sys
import time

PROMPT = "READY> "
# Generous: an interrupted call would otherwise run for seconds. The measured time
# is printed.
PROMPT_LIMIT = 10.0
# The longest a call may take to put its team to work: far more than any needs.
TEAM_LIMIT = 120.0
# The address-space limit of the session (bytes): room for Octave and one call on
# 50000 solutions of three objectives on a team of 64, not for a second arena-laden
# copy of it.
ADDRESS_SPACE = 1200000 * 1024
N = 50000
FDIM = 3
THREADS = 64
# Cycles per module.
CYCLES = 4


class Process:
    """What /proc shows of a running process."""

    def __init__(self, pid):
        self.pid = pid

    def thread_ticks(self):
        """CPU time (user and system, in clock ticks) of each thread, by thread id."""
        ticks = {}
        for tid in os.listdir("/proc/%d/task" % self.pid):
            try:
                with open("/proc/%d/task/%s/stat" % (self.pid, tid)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue  # the thread has just ended
            ticks[int(tid)] = int(fields[11]) + int(fields[12])
        return ticks

    def large_no_access_mappings(self):
        """Anonymous mappings of 16 MB or more that cannot be read: the reserved part
        of a C-heap arena."""
        count = 0
        with open("/proc/%d/maps" % self.pid) as f:
            for line in f:
                fields = line.split()
                start, end = (int(x, 16) for x in fields[0].split("-"))
                if fields[1] == "---p" and len(fields) < 6 and end - start >= 16 << 20:
                    count += 1
        return count


class Session:
    def __init__(self, octave, module_dir):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, resource.getrlimit(resource.RLIMIT_AS)[1]))
            # Without line editing: readline lets typed lines through only slowly
            # (seconds for some of the lines below). A call runs with the terminal
            # as readline leaves it in either case, so Ctrl-C reaches Octave alike.
            os.execvp(octave, [octave, "--no-init-file", "--no-site-file", "--no-history", "--quiet",
                               "--no-window-system", "--no-line-editing", "--path", module_dir])
        self.process = Process(self.pid)
        self.buffer = ""

    def send(self, line):
        os.write(self.fd, (line + "\n").encode())

    def ctrl_c(self):
        os.write(self.fd, b"\x03")

    def read_some(self, wait):
        ready, _, _ = select.select([self.fd], [], [], wait)
        if ready:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise EOFError("octave-cli ended; output so far: %r" % self.buffer[-2000:])
            self.buffer += chunk.decode(errors="replace")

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
            self.read_some(left)

    def command(self, line, timeout=60):
        self.send(line)
        text, _ = self.read_until(re.escape(PROMPT), timeout)
        return text

    def wait_for_team(self, workers):
        """Waits until `workers` threads besides the calling one used CPU time within
        the last 50 ms; the seconds it took. Fails when the call ends first."""
        start = time.monotonic()
        window = (start, self.process.thread_ticks())
        while True:
            self.read_some(0.01)
            if "FINISHED" in self.buffer or PROMPT in self.buffer:
                fail("the call ended before its team was seen at work; make it longer")
            now = time.monotonic()
            if now - window[0] >= 0.05:
                ticks = self.process.thread_ticks()
                busy = [t for t, v in ticks.items() if t != self.pid and v > window[1].get(t, 0)]
                if len(busy) >= workers:
                    return now - start
                window = (now, ticks)
            if now - start > TEAM_LIMIT:
                fail("no team of %d at work within %.0f s" % (workers + 1, TEAM_LIMIT))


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
        s.command("rand('seed', 12); F = rand(%d, %d); F = F ./ sum(F, 1); X = [1:%d; rand(2, %d)]; V = zeros(1, %d);"
                  % (FDIM, N, N, N, N))
        s.command("F2d = rand(2, %d);" % N)
        s.command("Fs = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24]; "
                  "Vs = [0 0.7 3 0 0 0 0 0 0.000006 0];")

        def check_small(after):
            out = s.command("[~, idx, ~] = Velkor(Fs, 1:10, Vs, 5); [~, q, ~] = Quastel(Fs, 1:10, Vs); "
                            "printf(['SMA' 'LL %d %d %d %d %d | %d %d\\n'], idx, q);")
            if "SMALL 7 9 10 1 8 | 7 9" not in out:
                fail("the call after %s gave: %r" % (after, out))

        # A call that runs to its end assigns its outputs even when Octave then acts
        # on the Ctrl-C before the next statement (and so prints nothing after it):
        # each call starts with no outputs, and X2 must still not exist afterwards.
        def call(text):
            return ("clear F2 X2 V2; setenv('VELKOR_NUM_THREADS', '%d'); %s; disp(['FINI' 'SHED'])"
                    % (THREADS, text))

        velkor = call("[F2, X2, V2] = Velkor(F, X, V, %d)" % (N // 2))
        velkor2d = call("[F2, X2, V2] = Velkor(F2d, X, V, %d)" % (N // 2))
        quastel = call("[F2, X2, V2] = Quastel(F, X, V)")

        def check_large(after):
            out = s.command(velkor + "; printf(['SI' 'ZE %d\\n'], size(X2, 2));", timeout=120)
            if "SIZE %d" % (N // 2) not in out:
                fail("the large call under the address-space limit %s gave: %r" % (after, out[-2000:]))

        check_small("start-up")
        check_large("at start-up")
        mappings = s.process.large_no_access_mappings()

        def interrupt(k, text):
            """Sends the call, types Ctrl-C once its team is at work, and checks that
            the call stopped."""
            s.send(text)
            waited = s.wait_for_team(workers=8)
            s.ctrl_c()
            try:
                out, seconds = s.read_until(re.escape(PROMPT), PROMPT_LIMIT)
            except TimeoutError as e:
                fail("cycle %d: no prompt within %.0f s of Ctrl-C: %s" % (k, PROMPT_LIMIT, e))
            if "FINISHED" in out:
                fail("cycle %d: the call ran to its end instead of stopping" % k)
            out = s.command("printf(['OUT' 'PUTS %d\\n'], exist('X2', 'var'));")
            if "OUTPUTS 0" not in out:
                fail("cycle %d: the call ran to its end instead of stopping (its outputs exist): %r" % (k, out))
            name = "Quastel" if "Quastel" in text else "Velkor"
            print("cycle %d (%s, team at work after %.2f s): prompt back after %.2f s" % (k, name, waited, seconds))
            check_small("interrupt cycle %d" % k)

        cycles = [velkor, quastel, velkor2d] * CYCLES
        for k, text in enumerate(cycles):
            interrupt(k, text)
        now = s.process.large_no_access_mappings()
        print("large no-access mappings: %d before the cycles, %d after" % (mappings, now))
        if now > mappings:
            fail("%d new large no-access mappings after %d interrupts of teams" % (now - mappings, len(cycles)))
        check_large("after %d interrupts of teams" % len(cycles))
        # Ctrl-C on a team, then the modules cleared while its workers are parked.
        interrupt(len(cycles), velkor)
        s.command("clear mex; clear Velkor Quastel;")
        check_small("clear mex and clear Velkor Quastel after an interrupt on a team")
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
