# SPDX-License-Identifier: BSD-3-Clause
"""Survivor selection and non-dominated filtering for NumPy, on the same core as
the Velkor and Quastel modules for MATLAB and GNU Octave, with the same results
bit for bit.

One row per solution: ``F`` is ``(n, FDim)``, smaller is better in every
objective; ``V`` holds one constraint violation per solution (feasible below
1e-5 for :func:`select`, up to 1e-5 included for :func:`filter_dominated`; a
NaN V is infeasible in both). Both functions return 0-based indices into the
rows, from which ``F[idx]``, ``X[idx]`` and ``V[idx]`` follow.

- :func:`select` -- the N survivors, best first (``Velkor``).
- :func:`filter_dominated` -- the feasible solutions that survive one pairwise
  dominance pass, in input order (``Quastel``).
- :mod:`velkor.rules` -- the rules in full, in Python's terms, with worked
  examples: ``help(velkor.rules)``.
- :mod:`velkor.deap` -- the same on lists of DEAP individuals.

Errors are :class:`VelkorError` (a ``ValueError``) with ``.identifier`` such as
``"Velkor:shortV"``; warnings are :class:`VelkorWarning` with ``.identifier``.
"""
import atexit as _atexit
import numbers as _numbers

try:
    import numpy as _np
except ImportError:  # the extension's core still runs on plain buffers
    _np = None

from ._errors import VelkorError, VelkorMemoryError, VelkorWarning
from . import _core
from . import rules
__version__ = _core.__version__

__all__ = ["select", "filter_dominated", "rules", "VelkorError", "VelkorMemoryError", "VelkorWarning",
           "__version__"]

_REAL = "Input {} must be a real double array."

# Looked up once: the common call passes a C-contiguous float64 ndarray, and its
# checks below cost less than one conversion's.
if _np is not None:
    _NDARRAY, _FLOAT64, _INT64, _FROMBUFFER = _np.ndarray, _np.dtype(_np.float64), _np.dtype(_np.int64), _np.frombuffer
else:
    _NDARRAY = _FLOAT64 = None


def _floats(x, module, name):
    """x as a C-contiguous float64 array: x itself when it is one, else one
    conversion (every real dtype: bool, integers, float16 to long double, which
    is rounded to float64). Raises VelkorError for a masked array, and for values
    that are not real numbers."""
    if type(x) is _NDARRAY and x.dtype is _FLOAT64:  # native float64 (the shared descriptor)
        flags = x.flags
        if flags.c_contiguous and flags.aligned:
            return x
    if _np is None:
        raise ImportError("velkor.select and velkor.filter_dominated need NumPy")
    if isinstance(x, _np.ma.MaskedArray):
        raise VelkorError(module + ":maskedArray",
                          "Input %s is a masked array, whose mask the routines cannot see. Fill it (%s.filled(np.inf): "
                          "a masked value then counts as the worst) or drop the masked rows first." % (name, name))
    if isinstance(x, (str, bytes)):
        raise VelkorError(module + ":notRealDouble", _REAL.format(name))
    try:
        a = _np.asarray(x)
    except (ValueError, TypeError):  # ragged nesting and the like: not an array of numbers
        raise VelkorError(module + ":notRealDouble", _REAL.format(name)) from None
    if a.dtype.kind not in "biuf":
        raise VelkorError(module + ":notRealDouble", _REAL.format(name))
    if a.dtype != _np.float64 or not a.flags.c_contiguous or not a.flags.aligned or not a.dtype.isnative:
        a = _np.ascontiguousarray(a, dtype=_np.float64)
    return a


def _objectives(F, module):
    """F as (n, FDim) float64, or VelkorError for a shape that is not a matrix."""
    F = _floats(F, module, "F")
    if F.ndim != 2:
        fix = ("for one objective, pass F.reshape(-1, 1)" if F.ndim == 1
               else "pass an array of shape (n, FDim)")
        raise VelkorError(module + ":notMatrix",
                          "Input F must be a 2-D matrix, one row per solution and one column per objective; "
                          "F has shape %s: %s." % (F.shape, fix))
    return F


def _count(N):
    """N as an int or a float for the core, which truncates it toward zero and
    checks its range. Raises VelkorError for anything but one real number."""
    if isinstance(N, (bool, int, float)):
        return N
    if _np is not None and isinstance(N, _np.ndarray):
        if N.dtype.kind in "biuf" and N.ndim == 0:
            return N.item()
        if N.dtype.kind in "biuf":
            raise VelkorError("Velkor:badN", "Input N must be one number, not an array of shape %s." % (N.shape,))
    elif _np is not None and isinstance(N, (_np.bool_, _np.integer, _np.floating)):
        return N.item()
    elif isinstance(N, _numbers.Real):
        return float(N)
    elif isinstance(N, (list, tuple, range)):
        raise VelkorError("Velkor:badN", "Input N must be one number, not a sequence of length %d." % len(N))
    raise VelkorError("Velkor:notRealDouble",
                      "Input N must be an integer or a real number, not %s." % type(N).__name__)


def _indices(result):
    """The core's bytearray of int64 positions, as a NumPy array on it."""
    return _FROMBUFFER(result, _INT64)


def select(F, N, V=None):
    """Indices of the N survivors of a population, best first.

    The rules, in short (``help(velkor.rules)`` has them in full, with worked
    examples):

    1. Solutions are ordered by V, smallest first, NaN last (an exchange sort:
       equal V need not keep their input order). Feasible means V < 1e-5.
       Feasible solutions with a NaN objective (failed evaluations) move behind
       the other feasible ones.
    2. If at most ``int(N)`` solutions are feasible, the first ``int(N)`` of
       that order are the survivors.
    3. Otherwise the feasible ones are ranked into fronts: a dominates b when
       a <= b + 1e-5 in every objective and a < b in at least one; each front
       takes the unranked solutions that the fewest unranked ones dominate (so
       tolerance cycles are settled). Fronts that fit are kept whole, then the
       failed evaluations by position.
    4. The front at the cut is thinned: one at a time, the member with the
       largest density (sum of inverse distances to the other members left) is
       removed, the first of equals. **Except**: when the front reaches exactly
       one place past the cut, or when exactly one of its places remains, it is
       cut by position instead, keeping its first members. So
       ``select([[0, 12], [3, 8], [6, 4], [9, 0]], 3)`` keeps ``[0, 1, 2]``.

    Parameters
    ----------
    F : array_like, (n, FDim)
        Objective values, one row per solution. A C-contiguous float64 array is
        read in place; any other layout or real dtype (bool, integer, float16 to
        long double, which is rounded to float64) is converted once. A masked
        array is refused: fill it first.
    N : int or real number
        Survivors wanted; truncated toward zero (``int(N)``), at most n are
        returned.
    V : array_like, optional
        Constraint violation, at least n values in any shape (the first n in C
        order count). Default: every solution feasible.

    Returns
    -------
    numpy.ndarray of int64, (min(int(N), n),)
        Row indices of the survivors in the order the rules give.

    Raises
    ------
    VelkorError
        ``Velkor:notMatrix`` (F not 2-D), ``Velkor:notRealDouble`` (complex,
        object, text; N not a number), ``Velkor:maskedArray``,
        ``Velkor:tooLarge``, ``Velkor:shortV``, ``Velkor:badN`` (NaN, negative
        or too large N, or a sequence), ``Velkor:internalError`` (an
        unexpected failure inside the core); ``VelkorMemoryError``
        (``Velkor:outOfMemory``).

    Warns ``VelkorWarning``, each at most once per call:
    ``Velkor:transposedInput`` (F looks like one solution per column: more
    columns than rows, and V with one value per column, or without V more than
    20 columns), ``Velkor:vShape`` (V is a matrix, or longer than n; the message
    gives the sum that fits its shape), ``Velkor:nanObjective`` (feasible
    solutions with a NaN objective), ``Velkor:nanViolation`` (a NaN V: its
    feasibility cannot be told) and ``Velkor:noObjectives`` (F has no columns:
    nothing to rank by).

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
    F = _objectives(F, "Velkor")
    N = _count(N)
    if V is not None:
        V = _floats(V, "Velkor", "V")
    return _indices(_core.select(F, N, V))


def filter_dominated(F, V=None):
    """Indices of the feasible solutions that survive one dominance pass, in
    input order.

    The rule, in short (``help(velkor.rules)`` has it in full): feasible means
    V <= 1e-5 (NaN is infeasible); infeasible solutions and solutions with a
    NaN objective (failed evaluations) take no part and are never returned.
    Each feasible solution j takes its turn in input order, unless removed
    before it; every later solution k still present is compared with it: k is
    removed when j dominates it (a <= b + 1e-5 in every objective, a < b in
    one), j when k dominates j (j still finishes its turn), and when each
    dominates the other within the tolerance, j wins. Where the tolerance plays
    no part, the result is exactly the feasible solutions that no feasible one
    dominates.

    Parameters
    ----------
    F : array_like, (n, FDim)
        Objective values, one row per solution (read in place when C-contiguous
        float64, else converted once; a masked array is refused).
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
        ``Quastel:notMatrix``, ``Quastel:notRealDouble``,
        ``Quastel:maskedArray``, ``Quastel:tooLarge``, ``Quastel:shortV``,
        ``Quastel:internalError``; ``VelkorMemoryError``
        (``Quastel:outOfMemory``).

    Warns ``VelkorWarning`` as :func:`select` does: ``Quastel:transposedInput``,
    ``Quastel:vShape``, ``Quastel:nanObjective``, ``Quastel:nanViolation`` and
    ``Quastel:noObjectives``.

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
    F = _objectives(F, "Quastel")
    if V is not None:
        V = _floats(V, "Quastel", "V")
    return _indices(_core.filter_dominated(F, V))


# The kept worker threads end before the interpreter does.
_atexit.register(_core._shutdown)
