# SPDX-License-Identifier: BSD-3-Clause
"""An NSGA-style loop in DEAP with velkor as its environmental selection, beside
the same loop with DEAP's selNSGA2 and selSPEA2, on two problems with known
fronts:

- TNK (Tanaka, 1995): two objectives, two constraints, a front in pieces;
- DTLZ2 with three objectives and 12 variables: the front is the unit sphere's
  positive octant.

Each generation makes as many children as the population by binary tournaments
on the survivors' order, simulated binary crossover and polynomial mutation, and
the selection chooses the survivors from parents and children. velkor takes the
constraint violation itself (feasible first); selNSGA2 and selSPEA2, which know
no constraints, see the objectives plus 1e3 times the violation, DEAP's usual
penalty. Every few generations the loop prints the IGD to the true front (mean
distance from a front sample to the nearest feasible solution) and the time
spent in selection so far; at the end it writes a plot of the final fronts.

    /usr/bin/python3 examples/deap_moea.py [--generations G] [--png FILE]

The plot goes to FILE, else to the file that DEMO_PNG names, else to
deap_front.png in the current folder. Needs velkor, DEAP and matplotlib (Debian:
python3-deap, python3-matplotlib). Runs are repeatable: the generators are seeded.
"""
import argparse
import math
import os
import random
import time

import numpy as np
from deap import base, benchmarks, creator, tools

import velkor
from velkor.deap import sel_velkor

creator.create("FitnessMin", base.Fitness, weights=(-1.0, -1.0, -1.0))
creator.create("Individual", list, fitness=creator.FitnessMin, violation=0.0)


# ---- the problems: objectives, violation, bounds and a sample of the true front


def tnk(x):
    """TNK's objectives and summed constraint violation."""
    c1 = x[0] ** 2 + x[1] ** 2 - 1.0 - 0.1 * math.cos(16.0 * math.atan2(x[0], x[1]))
    c2 = (x[0] - 0.5) ** 2 + (x[1] - 0.5) ** 2
    return (x[0], x[1]), max(-c1, 0.0) + max(c2 - 0.5, 0.0)


def tnk_front(samples=4000):
    """Points of the curve c1 = 0 inside c2 that no other such point dominates."""
    t = np.linspace(0.0, math.pi / 2, samples)
    # On the ray at angle t, c1 = 0 at r^2 = 1 + 0.1 cos(16 t') with t' = atan(x1 / x2).
    r = np.sqrt(1.0 + 0.1 * np.cos(16.0 * (math.pi / 2 - t)))
    P = np.column_stack([r * np.cos(t), r * np.sin(t)])
    P = P[((P - 0.5) ** 2).sum(axis=1) <= 0.5]
    return P[velkor.filter_dominated(P)]


def dtlz2(x):
    """DTLZ2's three objectives (no constraints)."""
    return tuple(benchmarks.dtlz2(x, 3)), 0.0


def dtlz2_front(samples=60):
    """A grid on the unit sphere's positive octant."""
    u, v = np.meshgrid(np.linspace(0, math.pi / 2, samples), np.linspace(0, math.pi / 2, samples))
    return np.column_stack([(np.cos(u) * np.cos(v)).ravel(), (np.cos(u) * np.sin(v)).ravel(), np.sin(u).ravel()])


PROBLEMS = {
    "TNK (constrained, 2 objectives)": (tnk, 2, 0.0, math.pi, tnk_front),
    "DTLZ2 (3 objectives)": (dtlz2, 12, 0.0, 1.0, dtlz2_front),
}


# ---- the selections


def penalised(individuals):
    """Sets each fitness to the objectives plus 1e3 times the violation, for
    the selections that know no constraints; returns the same list."""
    for ind in individuals:
        ind.fitness.values = tuple(f + 1e3 * ind.violation for f in ind.raw)
    return individuals


def select_velkor(individuals, k):
    """velkor on the raw objectives, with the violation."""
    for ind in individuals:
        ind.fitness.values = ind.raw
    return sel_velkor(individuals, k, violation=lambda ind: ind.violation)


def select_nsga2(individuals, k):
    """selNSGA2 on the penalised objectives."""
    return tools.selNSGA2(penalised(individuals), k)


def select_spea2(individuals, k):
    """selSPEA2 on the penalised objectives."""
    return tools.selSPEA2(penalised(individuals), k)


SELECTIONS = {"velkor": select_velkor, "selNSGA2": select_nsga2, "selSPEA2": select_spea2}


# ---- the loop


def evaluate(problem, ind):
    """Sets ind's objectives (raw), violation and fitness."""
    ind.raw, ind.violation = problem(ind)
    ind.fitness.values = ind.raw


def igd(population, front):
    """Mean distance from each front point to the nearest feasible solution (inf
    when none is feasible)."""
    F = np.array([ind.raw for ind in population if ind.violation <= 1e-5])
    if len(F) == 0:
        return math.inf
    d = np.sqrt(((front[:, None, :] - F[None, :, :]) ** 2).sum(axis=2))
    return float(d.min(axis=1).mean())


def run(problem, dim, lo, hi, front, select, generations, size, seed, report_every):
    """One run of the loop with `select` as the environmental selection; returns
    the final population and (generation, feasible survivors, IGD, selection
    seconds so far) rows."""
    rng = random.Random(seed)
    random.seed(seed)  # DEAP's operators draw from the random module
    pop = []
    for _ in range(size):
        ind = creator.Individual(rng.uniform(lo, hi) for _ in range(dim))
        evaluate(problem, ind)
        pop.append(ind)
    pop = select(pop, size)
    spent = 0.0
    rows = []
    for gen in range(1, generations + 1):
        children = []
        while len(children) < size:
            a, b = (pop[min(rng.randrange(size), rng.randrange(size))] for _ in range(2))
            c1, c2 = creator.Individual(a), creator.Individual(b)
            if rng.random() < 0.9:
                tools.cxSimulatedBinaryBounded(c1, c2, 15.0, lo, hi)
            for c in (c1, c2):
                tools.mutPolynomialBounded(c, 20.0, lo, hi, 1.0 / dim)
                evaluate(problem, c)
                children.append(c)
        start = time.perf_counter()
        pop = select(pop + children[:size], size)
        spent += time.perf_counter() - start
        if gen % report_every == 0 or gen == generations:
            feasible = sum(ind.violation <= 1e-5 for ind in pop)
            rows.append((gen, feasible, igd(pop, front), spent))
    return pop, rows


def main():
    """Runs every selection on both problems, prints the rows, writes the plot."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--generations", type=int, default=100)
    parser.add_argument("--size", type=int, default=100, help="population size")
    parser.add_argument("--png", default=os.environ.get("DEMO_PNG") or "deap_front.png")
    args = parser.parse_args()
    report_every = max(1, args.generations // 5)

    finals = {}
    for name, (problem, dim, lo, hi, make_front) in PROBLEMS.items():
        front = make_front()
        print("%s, population %d, %d generations" % (name, args.size, args.generations))
        print("%10s %10s %10s %10s %14s" % ("selection", "generation", "feasible", "IGD", "selection (s)"))
        for label, select in SELECTIONS.items():
            pop, rows = run(problem, dim, lo, hi, front, select, args.generations, args.size, 2024, report_every)
            for gen, feasible, quality, spent in rows:
                print("%10s %10d %10d %10.4f %14.4f" % (label, gen, feasible, quality, spent))
            finals[(name, label)] = (pop, front)
        print()

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig = plt.figure(figsize=(12, 5))
    for column, name in enumerate(PROBLEMS):
        three = name.startswith("DTLZ2")
        ax = fig.add_subplot(1, 2, column + 1, projection="3d" if three else None)
        front = finals[(name, "velkor")][1]
        ax.scatter(*front.T, s=1, c="0.75", label="true front")
        for label, marker in zip(SELECTIONS, "o^s"):
            F = np.array([ind.raw for ind in finals[(name, label)][0] if ind.violation <= 1e-5])
            if len(F):
                ax.scatter(*F.T, s=12, marker=marker, label=label)
        ax.set_title(name)
        ax.legend(loc="upper right")
    fig.tight_layout()
    fig.savefig(args.png, dpi=100)
    print("plot written to", args.png)


if __name__ == "__main__":
    main()
