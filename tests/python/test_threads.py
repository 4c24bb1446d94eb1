# SPDX-License-Identifier: BSD-3-Clause
"""Python behaviour of the package: calls from many threads, the interpreter lock
released during the work, Ctrl-C, fork, the environment's thread and
instruction-set settings, and the end of the kept workers at exit."""
import threading

import numpy as np
import pytest

import velkor
from conftest import run_python


def populations(count, seed):
    rng = np.random.default_rng(seed)
    out = []
    for c in range(count):
        n = int(rng.integers(50, 900))
        F = rng.integers(0, 5, size=(n, 3)).astype(float) + rng.random((n, 3)) * (c % 2)
        V = np.where(rng.random(n) < 0.2, rng.random(n), 0.0)
        out.append((F, V, int(rng.integers(0, n + 2))))
    return out


def test_eight_threads_get_the_single_threaded_results():
    cases = populations(48, 3)
    want = [(velkor.select(F, N, V), velkor.filter_dominated(F, V)) for F, V, N in cases]
    got = [[None] * len(cases) for _ in range(8)]
    errors = []

    def worker(t):
        try:
            for rep in range(3):
                for i in range(len(cases)):
                    k = (i + 7 * t + rep) % len(cases)  # threads start at different cases
                    F, V, N = cases[k]
                    got[t][k] = (velkor.select(F, N, V), velkor.filter_dominated(F, V))
        except BaseException as e:  # reported below, not lost in the thread
            errors.append(e)

    threads = [threading.Thread(target=worker, args=(t,)) for t in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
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


INTERRUPT = r"""
import os, signal, threading, time
import numpy as np, velkor
small = np.random.default_rng(3).random((300, 3))
want = velkor.select(small, 100)
rng = np.random.default_rng(1)
F = rng.random((40000, 6))
F /= np.linalg.norm(F, axis=1, keepdims=True)
threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
start = time.perf_counter()
try:
    velkor.select(F, 100)
    print("finished")
except KeyboardInterrupt:
    print("interrupted after %.2f s" % (time.perf_counter() - start))
print(np.array_equal(velkor.select(small, 100), want))
"""


def test_ctrl_c_stops_a_long_call_and_the_next_call_is_right():
    r = run_python(INTERRUPT, env={"VELKOR_NUM_THREADS": "1"}, timeout=30)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith("interrupted after"), r.stdout
    assert lines[1] == "True"
    print(lines[0])


FORK = r"""
import os, threading, time
import numpy as np, velkor
rng = np.random.default_rng(2)
F = rng.random((3000, 3))
want = velkor.select(F, 1000)            # starts the kept workers
assert velkor._core._kept_threads() > 0
busy = rng.random((20000, 4))
busy /= np.linalg.norm(busy, axis=1, keepdims=True)
t = threading.Thread(target=velkor.select, args=(busy, 50))
t.start()                                # a call holds the core when the fork comes
time.sleep(0.2)
pid = os.fork()
if pid == 0:
    ok = np.array_equal(velkor.select(F, 1000), want) and np.array_equal(velkor.select(F, 1000), want)
    os._exit(0 if ok else 3)
_, status = os.waitpid(pid, 0)
t.join()
print(os.waitstatus_to_exitcode(status), np.array_equal(velkor.select(F, 1000), want))
"""


def test_a_forked_child_calls_at_once():
    r = run_python(FORK, env={"VELKOR_NUM_THREADS": "4"}, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["0", "True"]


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


SIMD = r"""
import numpy as np, velkor
rng = np.random.default_rng(6)
F = rng.random((1500, 7))
F /= np.linalg.norm(F, axis=1, keepdims=True)
print(velkor.select(F, 400).tobytes().hex()[:64], velkor.filter_dominated(np.round(F, 1)).sum())
"""


def test_instruction_set_and_thread_settings_keep_the_bits():
    outputs = {run_python(SIMD, env={"VELKOR_SIMD": simd, "VELKOR_NUM_THREADS": threads}).stdout
               for simd in ("baseline", "auto") for threads in ("1", "8")}
    assert len(outputs) == 1 and outputs != {""}


EXIT = r"""
import threading
import numpy as np, velkor
F = np.random.default_rng(4).random((4000, 3))
velkor.select(F, 1000)
busy = F / np.linalg.norm(F, axis=1, keepdims=True)
threading.Thread(target=velkor.select, args=(np.tile(busy, (5, 1)), 10), daemon=True).start()
print(velkor._core._kept_threads() > 0)
"""


def test_the_interpreter_exits_cleanly_with_kept_workers():
    r = run_python(EXIT, env={"VELKOR_NUM_THREADS": "4"}, timeout=60)
    assert (r.returncode, r.stdout.strip(), r.stderr) == (0, "True", "")
