# SPDX-License-Identifier: BSD-3-Clause
"""The Python package's benchmark rows: seconds per call of velkor.select, of the
same call through the MEX module in Octave (octave-cli, one process, repeated
calls), and of DEAP's selNSGA2 and selSPEA2 on the same population, with the
conversion from DEAP individuals counted for velkor.deap.sel_velkor.

Workloads as bench/workloads.h defines them, FDim 3, N = n / 2, all feasible:
W1 many fronts (F uniform in [0, 1]^3), W2 one front (F on the simplex:
normalised exponential draws). Drawn here from NumPy's generator with fixed
seeds (the same distributions, not the C++ benchmark's bits); Octave gets the
same arrays through a file.

    /usr/bin/python3 bench/python_bench.py [BUILD_DIR]    (default: build)
    /usr/bin/python3 bench/python_bench.py --threads

Needs velkor installed (or on PYTHONPATH), DEAP, and for the Octave column
BUILD_DIR/octave/Velkor.mex and octave-cli. Prints one Markdown table.

--threads prints three tables of velkor.select alone: calls per second from one
Python thread and from eight side by side (n = 200, N = 100, each thread on a
population of its own, the one thread on all eight in turn); the time of a small
call (W1, n = 200, N = 100) alone and while another thread loops a large call
(W2, n = 20000, N = n / 2); and seconds per call at n = 20 and 200. Threads as
the environment sets them for every call.
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np
from deap import base, creator, tools

import velkor
from velkor.deap import sel_velkor

creator.create("BenchFitness", base.Fitness, weights=(-1.0, -1.0, -1.0))
creator.create("BenchIndividual", list, fitness=creator.BenchFitness)


def workload(kind, n, fdim=3):
    """W1 or W2 of n solutions, (n, fdim), from a seed of its own."""
    rng = np.random.default_rng(1000 * n + (kind == "W2"))
    if kind == "W1":
        return rng.random((n, fdim))
    e = -np.log(1.0 - rng.random((n, fdim)))
    return e / e.sum(axis=1, keepdims=True)


def per_call(fn, budget=1.0, most=100000):
    """Seconds per call: the best of five rounds, each of as many calls as fit in
    budget / 5 seconds; a first call longer than budget is the measure itself."""
    start = time.perf_counter()
    fn()
    once = time.perf_counter() - start
    if once >= budget:
        return once
    calls = int(min(most, max(1, budget / 5 / max(once, 1e-9))))
    best = once
    for _ in range(5 if once < budget else 1):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


# The Octave side's timing, shared with the R benchmark.
HERE = os.path.dirname(os.path.abspath(__file__))


def octave_times(build, populations):
    """Seconds per call of Velkor(F, X, V, N) (X with no rows, V zeros, as the
    Python call) in one octave-cli process, by case name; empty when the Octave
    module is missing."""
    if not os.path.exists(os.path.join(build, "octave", "Velkor.mex")):
        return {}
    with tempfile.TemporaryDirectory() as folder:
        for name, F in populations.items():
            np.savetxt(os.path.join(folder, name + ".txt"), F, fmt="%.17g")
        names = "{%s}" % ", ".join("'%s'" % name for name in populations)
        script = "octave_per_call('%s', %s);" % (folder, names)
        out = subprocess.run(["octave-cli", "--no-history", "--no-init-file", "--no-site-file", "--quiet",
                              "--path", os.path.join(build, "octave"), "--path", HERE, "--eval", script],
                             capture_output=True, text=True, check=True).stdout
    return {line.split()[0]: float(line.split()[1]) for line in out.splitlines() if line.strip()}


def individuals(F):
    """DEAP individuals with F's rows as their fitness values."""
    pop = []
    for row in F.tolist():
        ind = creator.BenchIndividual(row)
        ind.fitness.values = tuple(row)
        pop.append(ind)
    return pop


def calls_per_second(populations, N, threads, seconds=1.0):
    """Calls of velkor.select(F, N) per second, all threads together, with
    `threads` threads calling side by side for `seconds`: thread t on
    populations[t::threads] in turn. Wall time from the common start to the last
    thread's end."""
    counts, ends = [0] * threads, [0.0] * threads
    go = threading.Barrier(threads + 1)
    deadline = 0.0

    def run(t):
        mine = populations[t::threads]
        go.wait()
        k = 0
        while time.perf_counter() < deadline:
            velkor.select(mine[k % len(mine)], N)
            k += 1
        counts[t], ends[t] = k, time.perf_counter()

    workers = [threading.Thread(target=run, args=(t,)) for t in range(threads)]
    for w in workers:
        w.start()
    start = time.perf_counter()
    deadline = start + seconds
    go.wait()
    for w in workers:
        w.join()
    return sum(counts) / (max(ends) - start)


def call_times(fn, seconds):
    """The seconds of each call of fn, called again and again for `seconds`."""
    times = []
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return np.array(times)


def threads_main():
    """Prints the tables of --threads."""
    print("| workload | n | one thread, calls/s | 8 threads, calls/s | 8 threads / one |")
    print("|---|---:|---:|---:|---:|")
    for kind in ("W1", "W2"):
        populations = [workload(kind, 200 + p)[:200] for p in range(8)]  # eight different draws
        one = max(calls_per_second(populations, 100, 1) for _ in range(3))
        eight = max(calls_per_second(populations, 100, 8) for _ in range(3))
        print("| %s | 200 | %.0f | %.0f | %.2f |" % (kind, one, eight, eight / one), flush=True)

    small, large = workload("W1", 200), workload("W2", 20000)
    alone = call_times(lambda: velkor.select(small, 100), 2.0)
    stop = threading.Event()
    large_calls = []

    def loop():
        while not stop.is_set():
            start = time.perf_counter()
            velkor.select(large, 10000)
            large_calls.append(time.perf_counter() - start)

    other = threading.Thread(target=loop)
    other.start()
    time.sleep(0.1)  # the large call under way
    beside = call_times(lambda: velkor.select(small, 100), 2.0)
    stop.set()
    other.join()
    print("\n| small call (W1, n = 200) | calls in 2 s | mean | median | 99th percentile | largest |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, t in (("alone", alone), ("beside a large call (W2, n = 20000)", beside)):
        print("| %s | %d | %.1f µs | %.1f µs | %.1f µs | %.1f µs |" % (
            name, len(t), t.mean() * 1e6, np.median(t) * 1e6, np.percentile(t, 99) * 1e6, t.max() * 1e6))
    print("\nthe large call: %d calls of %.0f ms (median) meanwhile" % (len(large_calls), np.median(large_calls) * 1e3))

    print("\n| n | workload | velkor.select |")
    print("|---|---|---:|")
    for n in (20, 200):
        for kind in ("W1", "W2"):
            F = workload(kind, n)
            print("| %d | %s | %.2f µs |" % (n, kind, per_call(lambda: velkor.select(F, n // 2)) * 1e6), flush=True)
    print("\nthreads: VELKOR_NUM_THREADS=%s, %d CPUs" % (os.environ.get("VELKOR_NUM_THREADS", "unset"),
                                                        os.cpu_count()))


def main():
    """Prints the table."""
    if sys.argv[1:] == ["--threads"]:
        threads_main()
        return
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    # W2 at n = 2000 is left out: one selSPEA2 call there takes over ten minutes.
    cases = [("W1", 20), ("W2", 20), ("W1", 200), ("W2", 200), ("W1", 2000)]
    populations = {"%s_%d" % c: workload(*c) for c in cases}
    octave = octave_times(build, populations)
    print("| n | workload | velkor.select | Velkor in Octave | sel_velkor (with conversion) | selNSGA2 | selSPEA2 "
          "| selNSGA2 / sel_velkor | selSPEA2 / sel_velkor |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for kind, n in cases:
        F = populations["%s_%d" % (kind, n)]
        k = n // 2
        py = per_call(lambda: velkor.select(F, k))
        pop = individuals(F)
        helper = per_call(lambda: sel_velkor(pop, k))
        deap_budget = 0 if n == 20 else 2.0
        nsga2 = per_call(lambda: tools.selNSGA2(pop, k), budget=deap_budget)
        spea2 = per_call(lambda: tools.selSPEA2(pop, k), budget=deap_budget)
        oct_time = octave.get("%s_%d" % (kind, n))
        print("| %d | %s | %.2f µs | %s | %.2f µs | %.4g s | %.4g s | %.0f× | %.0f× |" % (
            n, kind, py * 1e6, "%.2f µs" % (oct_time * 1e6) if oct_time else "–", helper * 1e6, nsga2, spea2,
            nsga2 / helper, spea2 / helper), flush=True)
    print("\nthreads: VELKOR_NUM_THREADS=%s, %d CPUs" % (os.environ.get("VELKOR_NUM_THREADS", "unset"),
                                                        os.cpu_count()))


if __name__ == "__main__":
    main()
