#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C during a long call in an interactive octave-cli.

Starts octave-cli on a pseudo-terminal with the Octave modules on its path and, in
each cycle, starts a long call, waits until the process shows from outside that the
call is inside the stage the cycle means to stop, types Ctrl-C, and checks that the
prompt comes back without the call having finished, that Octave still answers and
that the next call gives the right result. Two rounds of the same cycles must leave
the resident memory where the first round left it. Last, the modules are cleared
after Ctrl-C on a team, while its workers are parked: nothing hangs, and the next
calls load them again.

What marks a stage is what the stage obtains, read from /proc/<pid> of octave-cli:
its resident size, and its threads' CPU times (see Process and the markers below).
No cycle waits a fixed time, so the test stops the same stages on a fast machine as
on a slow one.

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
# Generous: an interrupted call would otherwise run for seconds. The measured time
# is printed.
PROMPT_LIMIT = 10.0
# The longest a cycle may take to reach its stage: far more than any stage needs.
MARKER_LIMIT = 120.0
# Populations: solutions on the simplex of three objectives, one front. Velkor ranks
# them, then thins the front to half; Quastel passes over them.
POPULATIONS = {"big": 100000, "mid": 50000}
FDIM = 3
# Solutions within the dominance tolerance of each other (objectives of order 1e-6,
# as an unscaled problem gives): nearly every front is taken by the fewest unranked
# dominators.
TOLERANCE_N = 100000
TOLERANCE_FDIM = 2


def ranking_bits_kb(n):
    """The ranking's dominance bits of n solutions: n rows of ceil(n / 64) words."""
    return n * ((n + 63) // 64) * 8 // 1024


class Process:
    """What /proc shows of a running process."""

    def __init__(self, pid):
        self.pid = pid

    def resident_kb(self):
        with open("/proc/%d/status" % self.pid) as f:
            return int(re.search(r"VmRSS:\s*(\d+)", f.read()).group(1))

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


# Markers: each is made when a call is sent, from the process and its resident size
# just before, and is then asked with each new sample whether the call has reached
# its stage. They rest on what each stage obtains (selection/ and filtering/):
# - the ranking holds n * ceil(n / 64) words of dominance bits from its start to its
#   end, and nothing else in a call comes near that size;
# - the density sums begin by obtaining the front's objective table (FDim * n
#   doubles) and its densities (n doubles), and hold them through the removals,
#   which begin by obtaining two arrays of n 32-bit integers (which member is kept,
#   and which member each slot holds);
# - Quastel's pass starts as soon as its objective table (values and values plus
#   the tolerance, 2 * FDim * n doubles) is obtained on top of the store (n
#   pointers to F, to X and n V values), and holds it to its end; the pass makes
#   the call's first interrupt check;
# - the ranking's objective table (values and values plus the tolerance) and the
#   dominators gathered per block (n words) go when the dominance bits are complete,
#   before the fronts are assigned, which obtain only a few arrays of n integers;
# - the threads of a team show as CPU time of threads other than the calling one.

def in_ranking(n):
    """Velkor is inside the ranking: a quarter of its dominance bits are resident."""
    def make(process, idle_kb):
        return lambda rss: rss >= idle_kb + ranking_bits_kb(n) // 4
    return make, "the ranking"


def in_front_assignment(n, fdim):
    """Velkor is assigning fronts: its dominance bits came, then the resident size fell
    by half of what the bits' computation held besides them."""
    released_kb = (2 * fdim * n * 8 + n * 8) // 2 // 1024

    def make(process, idle_kb):
        state = {"bits": False, "peak": 0}

        def reached(rss):
            state["peak"] = max(state["peak"], rss)
            if not state["bits"]:
                state["bits"] = rss >= idle_kb + ranking_bits_kb(n) * 3 // 4
                return False
            return rss <= state["peak"] - released_kb
        return reached
    return make, "the front assignment"


def density_stage(n, removals):
    """Velkor is inside the density sums (removals False) or the removals (True).

    The ranking's bits come and go; the resident size then falls to a trough and
    rises by the sums' table and densities when they begin, and by the removals'
    two integer arrays when those begin. A stage counts as reached when all but a
    quarter of the last of its arrays is resident."""
    sums_kb = (FDIM * n * 8 + n * 8) // 1024
    removals_kb = 2 * n * 4 // 1024

    def make(process, idle_kb):
        state = {"ranked": False, "released": False, "trough": 0}

        def reached(rss):
            if not state["ranked"]:
                state["ranked"] = rss >= idle_kb + ranking_bits_kb(n) // 4
                return False
            if not state["released"]:
                state["released"] = rss <= idle_kb + ranking_bits_kb(n) // 8
                state["trough"] = rss
                return False
            state["trough"] = min(state["trough"], rss)
            if removals:
                return rss >= state["trough"] + sums_kb + removals_kb * 3 // 4
            return rss >= state["trough"] + sums_kb - (n * 8 // 1024) // 4
        return reached
    return make, "the removals" if removals else "the density sums"


def in_quastel_pass(n):
    """Quastel is inside its pass: most of the store and the table are resident."""
    def make(process, idle_kb):
        held_kb = (3 * n * 8 + 2 * FDIM * n * 8) // 1024
        return lambda rss: rss >= idle_kb + held_kb * 3 // 4
    return make, "the pass"


def ranking_on_a_team(n, workers):
    """Velkor is inside the ranking, on a team whose other threads are all busy:
    each of `workers` threads besides the calling one used CPU time within the
    last 50 ms."""
    def make(process, idle_kb):
        caller = process.pid
        window = {"since": time.monotonic(), "ticks": process.thread_ticks()}

        def reached(rss):
            if rss < idle_kb + ranking_bits_kb(n) // 4:
                return False
            now = time.monotonic()
            if now - window["since"] < 0.05:
                return False
            ticks = process.thread_ticks()
            busy = [t for t, v in ticks.items() if t != caller and v > window["ticks"].get(t, 0)]
            window["since"], window["ticks"] = now, ticks
            return len(busy) >= workers
        return reached
    return make, "the ranking on a team of %d" % (workers + 1)


class Session:
    def __init__(self, octave, module_dir):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # Large blocks always come from and go back to the system, so that the
            # resident size shows what each stage holds rather than the allocator's
            # changing threshold for keeping freed blocks.
            os.environ["MALLOC_MMAP_THRESHOLD_"] = "65536"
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

    def wait_for(self, reached, what):
        """Samples the resident size until reached(rss) says yes; the seconds it took.
        Fails when the call ends first."""
        start = time.monotonic()
        trace = []
        while True:
            rss = self.process.resident_kb()
            if not trace or trace[-1][1] != rss:
                trace.append((time.monotonic() - start, rss))
            if reached(rss):
                return time.monotonic() - start
            if "FINISHED" in self.buffer or PROMPT in self.buffer:
                fail("the call ended before %s was seen; make it longer (resident kB over time: %s)"
                     % (what, trace[-40:]))
            if time.monotonic() - start > MARKER_LIMIT:
                fail("no sign of %s within %.0f s (resident kB over time: %s)" % (what, MARKER_LIMIT, trace[-40:]))
            self.read_some(0.002)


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
        s.command("rand('seed', 1);")
        for name, n in POPULATIONS.items():
            s.command("F_%s = rand(%d, %d); F_%s = F_%s ./ sum(F_%s, 1); X_%s = 1:%d; V_%s = zeros(1, %d);"
                      % (name, FDIM, n, name, name, name, name, n, name, n))
        s.command("rand('seed', 3); F_tol = rand(%d, %d) * 1e-6; X_tol = 1:%d; V_tol = zeros(1, %d);"
                  % (TOLERANCE_FDIM, TOLERANCE_N, TOLERANCE_N, TOLERANCE_N))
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
        def velkor(population, threads, keep=None):
            return ("clear F2 X2 V2; setenv('VELKOR_NUM_THREADS', '%d'); "
                    "[F2, X2, V2] = Velkor(F_%s, X_%s, V_%s, %d); disp(['FINI' 'SHED'])"
                    % (threads, population, population, population,
                       POPULATIONS[population] // 2 if keep is None else keep))

        def quastel(population, threads):
            return ("clear F2 X2 V2; setenv('VELKOR_NUM_THREADS', '%d'); "
                    "[F2, X2, V2] = Quastel(F_%s, X_%s, V_%s); disp(['FINI' 'SHED'])"
                    % (threads, population, population, population))

        def check_stopped(k):
            out = s.command("printf(['OUT' 'PUTS %d\\n'], exist('X2', 'var'));")
            if "OUTPUTS 0" not in out:
                fail("cycle %d: the call ran to its end instead of stopping (its outputs exist): %r" % (k, out))

        check_small("start-up")
        def interrupt(k, call, marker):
            """Sends call, types Ctrl-C once the marker's stage is reached, and checks
            that the call stopped; the seconds waited and those until the prompt."""
            make, stage = marker
            reached = make(s.process, s.process.resident_kb())
            s.send(call)
            waited = s.wait_for(reached, stage)
            s.ctrl_c()
            try:
                text, seconds = s.read_until(re.escape(PROMPT), PROMPT_LIMIT)
            except TimeoutError as e:
                fail("cycle %d: no prompt within %.0f s of Ctrl-C: %s" % (k, PROMPT_LIMIT, e))
            if "FINISHED" in text:
                fail("cycle %d: the call ran to its end instead of stopping" % k)
            check_stopped(k)
            name = "Velkor" if "Velkor" in call else "Quastel"
            print("cycle %d (%s, in %s after %.2f s): prompt back after %.2f s" % (k, name, stage, waited, seconds))
            check_small("interrupt cycle %d" % k)

        # Cycles: the call, and the marker of the stage that Ctrl-C is to stop. On one
        # thread: the ranking, Quastel's pass, the density sums, the removals, and the
        # front assignment under the minimum rule; on a team of four, the interrupt
        # reaches the calling thread while the others work.
        round_ = [
            (velkor("big", 1), in_ranking(POPULATIONS["big"])),
            (quastel("big", 1), in_quastel_pass(POPULATIONS["big"])),
            (velkor("mid", 1), density_stage(POPULATIONS["mid"], removals=False)),
            (velkor("mid", 1), density_stage(POPULATIONS["mid"], removals=True)),
            (velkor("big", 4), ranking_on_a_team(POPULATIONS["big"], workers=3)),
            (velkor("tol", 1, keep=1), in_front_assignment(TOLERANCE_N, TOLERANCE_FDIM)),
        ]
        cycles = round_ + round_
        sizes = []
        for k, (call, marker) in enumerate(cycles):
            interrupt(k, call, marker)
            sizes.append(s.process.resident_kb())
        print("resident memory after each cycle (kB): %s" % sizes)
        growth = max(sizes[len(round_):]) - max(sizes[:len(round_)])
        print("growth over the second round: %d kB" % growth)
        if growth > 2048:
            fail("resident memory grew by %d kB over the second round of interrupt cycles" % growth)
        # Ctrl-C on a team, then the modules cleared while its workers are parked.
        interrupt(len(cycles), velkor("big", 4), ranking_on_a_team(POPULATIONS["big"], workers=3))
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
