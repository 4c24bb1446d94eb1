# SPDX-License-Identifier: BSD-3-Clause
"""velkor.deap: DEAP individuals to arrays and back, with DEAP's weights."""
import numpy as np
import pytest
from deap import base, creator

import velkor
from velkor.deap import sel_nondominated, sel_velkor, to_arrays

creator.create("TestFitness", base.Fitness, weights=(-1.0, 1.0, -2.0))
creator.create("TestIndividual", list, fitness=creator.TestFitness)


def population(n, seed):
    rng = np.random.default_rng(seed)
    pop = []
    for i in range(n):
        ind = creator.TestIndividual([i, rng.random()])
        ind.fitness.values = tuple(rng.integers(0, 4, 3).astype(float))
        pop.append(ind)
    return pop


def test_arrays_are_the_negated_weighted_values():
    pop = population(30, 1)
    F, V = to_arrays(pop, violation=lambda ind: ind[1])
    values = np.array([ind.fitness.values for ind in pop])
    assert np.array_equal(F, values * np.array([1.0, -1.0, 2.0]))
    assert np.array_equal(V, [ind[1] for ind in pop])
    assert to_arrays(pop)[1] is None
    assert to_arrays([])[0].shape == (0, 0)


@pytest.mark.parametrize("seed", range(5))
def test_selection_is_the_package_on_those_arrays(seed):
    pop = population(80, seed)
    violation = lambda ind: max(ind[1] - 0.7, 0.0)  # noqa: E731
    F, V = to_arrays(pop, violation)
    chosen = sel_velkor(pop, 25, violation)
    assert [ind[0] for ind in chosen] == velkor.select(F, 25, V).tolist()
    assert all(a is pop[ind[0]] for a, ind in zip(chosen, chosen))
    kept = sel_nondominated(pop, violation)
    assert [ind[0] for ind in kept] == velkor.filter_dominated(F, V).tolist()
    # Without a violation function every individual is feasible.
    assert [ind[0] for ind in sel_velkor(pop, 25)] == velkor.select(F, 25).tolist()


def test_maximised_objectives_prefer_large_values():
    pop = population(40, 9)
    best = max(pop, key=lambda ind: (ind.fitness.values[1], -ind.fitness.values[0], -ind.fitness.values[2]))
    front = sel_nondominated(pop)
    assert best in front


def test_fitnesses_of_different_lengths_are_refused():
    pop = population(3, 2)
    pop[1].fitness.wvalues = (1.0,)
    with pytest.raises(ValueError, match="differ in length"):
        to_arrays(pop)
