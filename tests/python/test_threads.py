# SPDX-License-Identifier: BSD-3-Clause
"""Python behaviour of the package, whose calls own their state: calls from many
threads side by side with the interpreter lock released, the environment's
settings read by each call while another thread rewrites them, Ctrl-C on the main
thread (with a team, and beside another thread's call that holds the workers), a
fork while a call is in flight, the thread count, and the interpreter's exit while
daemon threads are inside calls or the workers are ended beside a call."""
import os
import random
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import velkor
from conftest import run_python


def populations(seed):
    """(F, V, N) cases: small ones with many fronts and ties at 2, 3 and 7
    objectives, and large ones whose calls use teams (ranking, the filter's
    blocks, and the thinning of one front of more than 4096 members)."""
    rng = np.random.default_rng(seed)
    out = []
    for c in range(42):
        n, fdim = int(rng.integers(50, 900)), (2, 3, 7)[c % 3]
        F = rng.integers(0, 5, size=(n, fdim)).astype(float) + rng.random((n, fdim)) * (c % 2)
        V = np.where(rng.random(n) < 0.2, rng.random(n), 0.0)
        out.append((F, V, int(rng.integers(0, n + 2))))
    for n, fdim, front in ((4000, 3, False), (2500, 7, False), (5000, 3, True), (4500, 2, True)):
        F = rng.random((n, fdim))
        if front:  # on the simplex: one front, thinned to a third
            F = -np.log(1.0 - F)
            F /= F.sum(axis=1, keepdims=True)
        out.append((F, np.where(rng.random(n) < 0.1, rng.random(n), 0.0), n // 3))
    return out


# Values that each call may find (None: the variable removed); "" and the unknown
# "auto" read as unset.
SETTINGS = {"VELKOR_NUM_THREADS": ("1", "3", "8", "", None), "VELKOR_SIMD": ("baseline", "auto", "", None),
            "VELKOR_MEMORY_MB": ("0", "64", "", None)}


def test_eight_threads_get_the_bits_of_one_while_the_settings_change(monkeypatch):
    for name in SETTINGS:
        monkeypatch.delenv(name, raising=False)  # put back as they were at the end
    cases = populations(3)
    want = [(velkor.select(F, N, V), velkor.filter_dominated(F, V)) for F, V, N in cases]
    got = [[None] * len(cases) for _ in range(8)]
    errors = []
    stop = threading.Event()

    def worker(t):
        try:
            for rep in range(3):
                for i in range(len(cases)):
                    k = (i + 7 * t + rep) % len(cases)  # threads start at different cases
                    F, V, N = cases[k]
                    got[t][k] = (velkor.select(F, N, V), velkor.filter_dominated(F, V))
        except BaseException as e:  # reported below, not lost in the thread
            errors.append(e)

    def rewrite():
        choose = random.Random(5).choice
        while not stop.is_set():
            for name, values in SETTINGS.items():
                value = choose(values)
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value

    writer = threading.Thread(target=rewrite)
    threads = [threading.Thread(target=worker, args=(t,)) for t in range(8)]
    writer.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    stop.set()
    writer.join()
    assert not errors
    for t in range(8):
        for (s, f), (ws, wf) in zip(got[t], want):
            assert np.array_equal(s, ws) and np.array_equal(f, wf)


def test_other_threads_run_during_a_call():
    rng = np.random.default_rng(1)
    F = rng.random((6000, 3))
    F /= np.linalg.norm(F, axis=1, keepdims=True)
    done = threading.Event()
    ticks = 0

    def call():
        velkor.select(F, 100)
        done.set()

    t = threading.Thread(target=call)
    t.start()
    while not done.is_set():
        ticks += 1
    t.join()
    assert ticks > 1000  # Python code ran on this thread while the call worked


# The main thread's call of several seconds, interrupted 0.5 s in. With `beside`,
# another thread's call of as many seconds holds the workers first (its team has
# started them after they were ended), so the main thread's call runs alone.
INTERRUPT = r"""
import os, signal, threading, time
import numpy as np, velkor
small = np.random.default_rng(3).random((300, 3))
want = velkor.select(small, 100)
F = np.random.default_rng(1).random((60000, 6))
F /= np.linalg.norm(F, axis=1, keepdims=True)
if beside:
    velkor._core._shutdown()
    threading.Thread(target=velkor.select, args=(F, 100), daemon=True).start()
    while velkor._core._kept_threads() == 0:
        time.sleep(0.01)
sent = []
threading.Timer(0.5, lambda: (sent.append(time.perf_counter()), os.kill(os.getpid(), signal.SIGINT))).start()
try:
    velkor.select(F, 100)
    print("finished")
except KeyboardInterrupt:
    print("interrupted %.2f s after the signal" % (time.perf_counter() - sent[0]))
print(np.array_equal(velkor.select(small, 100), want))
"""


@pytest.mark.parametrize("where", ["team", "beside"])
def test_ctrl_c_stops_a_call_at_once_and_the_next_call_is_right(where):
    r = run_python("beside = %r\n" % (where == "beside") + INTERRUPT, env={"VELKOR_NUM_THREADS": "2"}, timeout=60)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith("interrupted"), r.stdout
    assert float(lines[0].split()[1]) < 2.0, lines[0]  # the poll looks every 50 ms; room for a loaded machine
    assert lines[1] == "True"
    print(lines[0])


# A thread loops calls of a team; the main thread forks until a child finds that a
# call was in flight in the parent at its fork (exit 10: none was). That child
# calls with teams of its own at once; a child that hangs is killed (-9), one that
# raises ends with 4.
FORK = r"""
import os, threading, time, traceback
import numpy as np, velkor
rng = np.random.default_rng(2)
F = rng.random((3000, 3))
want = velkor.select(F, 1000).tolist(), velkor.filter_dominated(F).tolist()
busy = rng.random((20000, 3))
busy /= np.linalg.norm(busy, axis=1, keepdims=True)
stop = threading.Event()

def loop():
    while not stop.is_set():
        velkor.select(busy, 50)

def child():
    if velkor._core._calls_in_flight() == 0:
        return 10
    right = all((velkor.select(F, 1000).tolist(), velkor.filter_dominated(F).tolist()) == want for _ in range(3))
    return 0 if right and velkor._core._kept_threads() > 0 else 3

def wait(pid, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return -9

t = threading.Thread(target=loop)
t.start()
for tries in range(1, 41):
    pid = os.fork()
    if pid == 0:
        try:
            code = child()
        except BaseException:
            traceback.print_exc()
            code = 4
        os._exit(code)
    code = wait(pid, 30)
    if code != 10:
        break
stop.set()
t.join()
print(tries, code, (velkor.select(F, 1000).tolist(), velkor.filter_dominated(F).tolist()) == want)
"""


def test_a_child_forked_during_a_call_calls_with_threads_at_once():
    r = run_python(FORK, env={"VELKOR_NUM_THREADS": "4"}, timeout=120)
    assert r.returncode == 0, r.stderr
    tries, code, right = r.stdout.split()
    assert (code, right) == ("0", "True"), r.stdout
    print("a call was in flight at fork %s" % tries)


KEPT = r"""
import numpy as np, velkor
F = np.random.default_rng(4).random((2000, 3))
velkor.select(F, 1000)
print(velkor._core._kept_threads())
"""


@pytest.mark.parametrize("threads,kept", [("1", 0), ("3", 2), ("5", 4)])
def test_the_thread_count_acts_as_in_the_modules(threads, kept):
    r = run_python(KEPT, env={"VELKOR_NUM_THREADS": threads})
    assert r.returncode == 0, r.stderr
    assert int(r.stdout) == kept


# Four daemon threads loop calls with teams; the interpreter exits at a point of
# their calls that differs from run to run.
EXIT_DURING_CALLS = r"""
import random, sys, threading, time
import numpy as np, velkor
F = np.random.default_rng().random((3000, 3))
started = threading.Barrier(5)

def loop():
    velkor.select(F, 1500)
    started.wait()
    while True:
        velkor.select(F, 1500)
        velkor.filter_dominated(F)

for _ in range(4):
    threading.Thread(target=loop, daemon=True).start()
started.wait()
time.sleep(random.random() * 0.02)
sys.exit(0)
"""

# The main thread ends the workers again and again while a thread's calls use them.
SHUTDOWN_BESIDE_CALLS = r"""
import threading, time
import numpy as np, velkor
F = np.random.default_rng(5).random((3000, 3))
want = velkor.select(F, 1000)
stop = threading.Event()
calls, wrong = [], []

def loop():
    while not stop.is_set():
        wrong.extend([1] if not np.array_equal(velkor.select(F, 1000), want) else [])
        calls.append(1)

t = threading.Thread(target=loop)
t.start()
end, ends = time.monotonic() + 0.5, 0
while time.monotonic() < end:
    velkor._core._shutdown()
    ends += 1
stop.set()
t.join()
print(len(calls) > 0, ends > 0, len(wrong))
"""


@pytest.mark.parametrize("script,runs,out", [(EXIT_DURING_CALLS, 36, ""), (SHUTDOWN_BESIDE_CALLS, 6, "True True 0")],
                         ids=["daemon-threads-in-calls", "shutdown-beside-calls"])
def test_the_interpreter_exits_cleanly(script, runs, out):
    with ThreadPoolExecutor(6) as pool:  # a few fresh interpreters at a time
        results = list(pool.map(lambda _: run_python(script, env={"VELKOR_NUM_THREADS": "4"}, timeout=120),
                                range(runs)))
    failed = [(r.returncode, r.stdout.strip(), r.stderr[-300:]) for r in results
              if (r.returncode, r.stdout.strip(), r.stderr) != (0, out, "")]
    assert not failed, "%d of %d runs: %r" % (len(failed), runs, failed[:3])
