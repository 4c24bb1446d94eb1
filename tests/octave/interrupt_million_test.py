#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C during a call on a million solutions in an interactive octave-cli.

Velkor on 10^6 solutions uniform in [0, 1]^3, half of them kept: the ranking's
dominance bits (125 GB) fit no budget, so it recomputes rows. Ctrl-C is typed
while the dominators are counted, on the default team; the prompt must come back
within a second, without the call's outputs, and the next call must give the right
result. With INTERRUPT_MILLION_ROUNDS=1 it is typed once more in the rounds that
follow the count, which means waiting for the whole count (minutes on two cores;
interrupt_test's recomputed registration unwinds the rounds at every poll). Uses
the session of interrupt_test.py.

    interrupt_million_test.py OCTAVE_CLI MODULE_DIR
"""
import os
import re
import sys
import time

from interrupt_test import PROMPT, Session, fail

N = 1000000
FDIM = 3
# The prompt must be back within this many seconds of Ctrl-C.
PROMPT_LIMIT = 1.0
# The count of dominators takes a minute or more on a few cores.
MARKER_LIMIT = 900.0


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s*(\d+)", f.read()).group(1))


def wait_for(s, reached, what):
    """Samples the session's process until reached(rss) says yes; the seconds it
    took. Fails when the call ends first."""
    start = time.monotonic()
    while not reached(resident_kb(s.pid)):
        if "FINISHED" in s.buffer or PROMPT in s.buffer:
            fail("the call ended before %s was seen" % what)
        if time.monotonic() - start > MARKER_LIMIT:
            fail("no sign of %s within %.0f s" % (what, MARKER_LIMIT))
        s.read_some(0.002)
    return time.monotonic() - start


def busy_for(process, ticks):
    """Reached once the process has used `ticks` more clock ticks of CPU."""
    start = sum(process.thread_ticks().values())
    return lambda rss: sum(process.thread_ticks().values()) - start >= ticks


def in_rounds(process, idle_kb):
    """Reached once the count pass has given back its team's counts (4 bytes per
    solution for each member past the first): the resident size, having grown by
    the objective table, falls by 4 MB or more, after 20 s of CPU at least (so that
    no other release early in the call counts)."""
    state = {"top": idle_kb}
    worked = busy_for(process, 2000)

    def reached(rss):
        state["top"] = max(state["top"], rss)
        return state["top"] - idle_kb > 40000 and state["top"] - rss > 3000 and worked(rss)
    return reached


def main():
    octave, module_dir = sys.argv[1], sys.argv[2]
    # Large blocks come from and go back to the system, so that the resident size
    # shows what the ranking holds and gives back.
    os.environ["MALLOC_MMAP_THRESHOLD_"] = "65536"
    s = Session(octave, module_dir)
    try:
        s.read_until(r"> ", 60)
        s.command("PS1(['READY' '> ']);")
        s.command("rand('seed', 5); F = rand(%d, %d); X = (1:%d) + 0; V = zeros(1, %d);" % (FDIM, N, N, N))
        s.command("Fs = [17 3 0 18 14 5 13 8 1 2; 4 1 0 25 8 20 3 16 12 24]; "
                  "Vs = [0 0.7 3 0 0 0 0 0 0.000006 0];")
        call = ("clear F2 X2 V2; setenv('VELKOR_NUM_THREADS', ''); "
                "[F2, X2, V2] = Velkor(F, X, V, %d); disp(['FINI' 'SHED'])" % (N // 2))
        cycles = [("the count of dominators", lambda idle: busy_for(s.process, 300))]
        if os.environ.get("INTERRUPT_MILLION_ROUNDS") == "1":
            cycles.append(("the rounds", lambda idle: in_rounds(s.process, idle)))
        for k, (stage, marker) in enumerate(cycles):
            reached = marker(resident_kb(s.pid))
            s.send(call)
            waited = wait_for(s, reached, stage)
            s.ctrl_c()
            try:
                text, seconds = s.read_until(re.escape(PROMPT), 10.0)
            except TimeoutError as e:
                fail("cycle %d: no prompt within 10 s of Ctrl-C: %s" % (k, e))
            if "FINISHED" in text:
                fail("cycle %d: the call ran to its end instead of stopping" % k)
            print("cycle %d (in %s after %.1f s): prompt back after %.2f s" % (k, stage, waited, seconds))
            if seconds > PROMPT_LIMIT:
                fail("cycle %d: the prompt came back %.2f s after Ctrl-C" % (k, seconds))
            out = s.command("printf(['OUT' 'PUTS %d\\n'], exist('X2', 'var'));")
            if "OUTPUTS 0" not in out:
                fail("cycle %d: the call ran to its end (its outputs exist): %r" % (k, out))
            out = s.command("[~, idx, ~] = Velkor(Fs, 1:10, Vs, 5); printf(['SMA' 'LL %d %d %d %d %d\\n'], idx);")
            if "SMALL 7 9 10 1 8" not in out:
                fail("the call after cycle %d gave: %r" % (k, out))
        s.send("exit")
    except (TimeoutError, EOFError) as e:
        fail(str(e))


if __name__ == "__main__":
    main()
