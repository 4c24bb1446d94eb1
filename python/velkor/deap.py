# SPDX-License-Identifier: BSD-3-Clause
"""The package on lists of DEAP individuals (any objects with a DEAP-style
``fitness`` carrying ``wvalues``; DEAP itself is not imported).

DEAP maximises the weighted values ``fitness.wvalues`` (values times weights),
so the objectives handed to the core are ``-wvalues``: with weights of -1.0 the
values themselves, with +1.0 their negatives, and other weights scale an
objective as they do in DEAP's own comparisons (the 1e-5 dominance tolerance
applies to the weighted values).

>>> from deap import base, creator
>>> creator.create("FitnessMin2", base.Fitness, weights=(-1.0, -1.0))
>>> creator.create("Point", list, fitness=creator.FitnessMin2)
>>> pop = [creator.Point([x]) for x in range(5)]
>>> for ind, f in zip(pop, [(1, 4), (2, 2), (4, 1), (3, 3), (5, 5)]):
...     ind.fitness.values = f
>>> [ind[0] for ind in sel_velkor(pop, 3)]
[0, 1, 2]
>>> [ind[0] for ind in sel_velkor(pop, 3, violation=lambda ind: float(ind[0] == 1))]
[0, 2, 3]
"""
from itertools import chain
from operator import attrgetter

import numpy as np

from . import filter_dominated, select

__all__ = ["to_arrays", "sel_velkor", "sel_nondominated"]

_weighted = attrgetter("fitness.wvalues")


def _violation_value(value):
    """A violation function's value as a float: None (no value) is NaN, so that
    the selection warns ``nanViolation`` and counts the individual infeasible."""
    return float("nan") if value is None else value


def to_arrays(individuals, violation=None):
    """The arrays of a list of individuals: ``F`` ``(n, FDim)`` float64 holding
    ``-fitness.wvalues`` of each, and ``V`` ``(n,)`` holding
    ``violation(individual)`` of each (None and NaN count as infeasible, and the
    selection warns ``nanViolation``; zeros, all feasible, when violation is
    None). Individuals without fitness values give F of shape ``(n, 0)``, on
    which the selection warns ``noObjectives``. O(n * FDim); raises what
    ``violation`` raises, and ValueError when the fitnesses differ in length
    from the first.
    """
    n = len(individuals)
    fdim = len(individuals[0].fitness.wvalues) if n else 0
    # One flat pass over the values (twice as fast as an array of tuples).
    F = np.fromiter(chain.from_iterable(map(_weighted, individuals)), dtype=np.float64)
    if F.size != n * fdim:
        raise ValueError("the individuals' fitnesses differ in length")
    F = F.reshape(n, fdim)
    np.negative(F, out=F)
    V = None
    if violation is not None:
        V = np.fromiter((_violation_value(violation(ind)) for ind in individuals), dtype=np.float64, count=n)
    return F, V


def sel_velkor(individuals, k, violation=None):
    """The k survivors of individuals, best first, by velkor.select on
    :func:`to_arrays`; a drop-in for ``deap.tools.selNSGA2(individuals, k)``
    with an optional ``violation(individual) -> float`` (feasible below 1e-5).
    Returns references to the given individuals, each at most once. Warns as
    velkor.select does, in particular ``Velkor:nanViolation`` when the violation
    function gives None or NaN and ``Velkor:noObjectives`` when the individuals
    carry no fitness values. Cost that of :func:`velkor.select` plus
    O(n * FDim) for the arrays; raises VelkorError as velkor.select does.
    """
    F, V = to_arrays(individuals, violation)
    return list(map(individuals.__getitem__, select(F, k, V).tolist()))


def sel_nondominated(individuals, violation=None):
    """The feasible individuals that survive one dominance pass, in their
    order, by velkor.filter_dominated on :func:`to_arrays`. Cost that of
    :func:`velkor.filter_dominated` plus O(n * FDim); raises VelkorError as it does.
    """
    F, V = to_arrays(individuals, violation)
    return list(map(individuals.__getitem__, filter_dominated(F, V).tolist()))
