# SPDX-License-Identifier: BSD-3-Clause
"""Survivor selection and non-dominated filtering for NumPy, on the same core as
the Velkor and Quastel modules for MATLAB and GNU Octave, with the same results
bit for bit.

One row per solution: ``F`` is ``(n, FDim)``, smaller is better in every
objective; ``V`` holds one constraint violation per solution (below 1e-5:
feasible; NaN: infeasible and last). Both functions return 0-based indices into
the rows, from which ``F[idx]``, ``X[idx]`` and ``V[idx]`` follow.

- :func:`select` -- the N survivors, best first (``Velkor``).
- :func:`filter_dominated` -- the feasible solutions that survive one pairwise
  dominance pass, in input order (``Quastel``).
- :mod:`velkor.deap` -- the same on lists of DEAP individuals.

Errors are :class:`VelkorError` (a ``ValueError``) with ``.identifier`` such as
``"Velkor:shortV"``; warnings are :class:`VelkorWarning` with ``.identifier``.
"""
import atexit as _atexit

from ._errors import VelkorError, VelkorMemoryError, VelkorWarning
from . import _core
__version__ = _core.__version__

__all__ = ["select", "filter_dominated", "VelkorError", "VelkorMemoryError", "VelkorWarning", "__version__"]


def select(F, N, V=None):
    """Indices of the N survivors of a population, best first.

    The rules, in short (doc/reference.md has them in full):

    1. Feasible solutions (V < 1e-5) come before infeasible ones, and those
       follow in ascending V, NaN last. A feasible solution with a NaN
       objective (a failed evaluation) comes after every other feasible one.
    2. The feasible ones are ranked into fronts: a dominates b when
       a <= b + 1e-5 in every objective and a < b in at least one; each front
       takes the unranked solutions that the fewest unranked ones dominate (so
       tolerance cycles are settled).
    3. The front at the cut is thinned: one at a time, the member with the
       largest density (sum of inverse distances to the other kept members) is
       removed until the front fits.

    Parameters
    ----------
    F : array_like, (n, FDim)
        Objective values, one row per solution. A C-contiguous float64 array is
        read in place; any other layout or real dtype (bool, integer, float32)
        is converted once.
    N : real number
        Survivors wanted; truncated toward zero, at most n are returned.
    V : array_like, optional
        Constraint violation, at least n values in any shape (the first n in C
        order count). Default: every solution feasible.

    Returns
    -------
    numpy.ndarray of int64, (min(N, n),)
        Row indices of the survivors in the order the rules give.

    Raises
    ------
    VelkorError
        ``Velkor:notMatrix`` (F not 2-D), ``Velkor:notRealDouble`` (complex,
        object, text), ``Velkor:tooLarge``, ``Velkor:shortV``, ``Velkor:badN``
        (NaN, negative or too large N), ``Velkor:internalError`` (an unexpected
        failure inside the core); ``VelkorMemoryError`` (``Velkor:outOfMemory``).

    Warns ``VelkorWarning`` ``Velkor:transposedInput`` (F looks like one
    solution per column), ``Velkor:vShape`` (V is a matrix, or longer than n) and
    ``Velkor:nanObjective`` (feasible solutions with a NaN objective: store
    failed evaluations as Inf, or give them a violation).

    Cost: O(n^2 FDim) at most; the interpreter lock is released during the
    work, and Ctrl-C stops a call on the main thread. Each call reads
    ``VELKOR_NUM_THREADS``, ``VELKOR_SIMD`` and ``VELKOR_MEMORY_MB`` when it
    starts and works on state of its own, so calls from several threads run side
    by side. The kept worker threads go to one call at a time; a call that finds
    them busy runs on its own thread alone, without waiting (as does a call from
    a signal handler during a call).

    Example
    -------
    >>> import numpy as np, velkor
    >>> F = np.array([[1.0, 4.0], [2.0, 2.0], [4.0, 1.0], [3.0, 3.0], [5.0, 5.0]])
    >>> velkor.select(F, 3)
    array([0, 1, 2])
    >>> velkor.select(F, 4, V=[0, 0, 0.5, 0, 0]).tolist()
    [0, 1, 3, 4]
    """
    return _core.select(F, N, V)


def filter_dominated(F, V=None):
    """Indices of the feasible solutions that survive one dominance pass, in
    input order.

    Infeasible solutions (V > 1e-5, or NaN) and solutions with a NaN
    objective (failed evaluations) are dropped. For each surviving j
    in ascending order, every later surviving k is compared with it: k is
    removed when j dominates it (a <= b + 1e-5 in every objective, a < b in
    one), j when k dominates j. One pass, so with tolerance cycles a solution
    may go that a full sort would keep.

    Parameters
    ----------
    F : array_like, (n, FDim)
        Objective values, one row per solution (read in place when C-contiguous
        float64, else converted once).
    V : array_like, optional
        Constraint violation, at least n values (the first n in C order count).
        Default: every solution feasible.

    Returns
    -------
    numpy.ndarray of int64
        Ascending row indices of the survivors.

    Raises
    ------
    VelkorError
        ``Quastel:notMatrix``, ``Quastel:notRealDouble``, ``Quastel:tooLarge``,
        ``Quastel:shortV``, ``Quastel:internalError``; ``VelkorMemoryError``
        (``Quastel:outOfMemory``).

    Warns ``VelkorWarning`` ``Quastel:transposedInput``, ``Quastel:vShape``
    and ``Quastel:nanObjective``.

    Cost: O(n^2 FDim) at most, without the interpreter lock; Ctrl-C, settings
    and calls from several threads as for :func:`select`.

    Example
    -------
    >>> import numpy as np, velkor
    >>> F = np.array([[1.0, 4.0], [2.0, 2.0], [3.0, 3.0], [4.0, 1.0]])
    >>> velkor.filter_dominated(F).tolist()
    [0, 1, 3]
    >>> velkor.filter_dominated(F, V=[0, 1, 0, 0]).tolist()
    [0, 2, 3]
    """
    return _core.filter_dominated(F, V)


# The kept worker threads end before the interpreter does.
_atexit.register(_core._shutdown)
