# SPDX-License-Identifier: BSD-3-Clause
"""The rules of :func:`velkor.select` and :func:`velkor.filter_dominated` in
full, in Python's terms: one row per solution, 0-based indices. The MATLAB and
Octave modules follow the same rules with one column per solution and 1-based
column numbers (``doc/reference.md`` of the project says them in those terms);
the results are the same, bit for bit.

Every example below is run by the test suite.

>>> import warnings
>>> import numpy as np, velkor

Terms
-----
- *solution*: one candidate: a row of ``F`` (its FDim objective values,
  smaller is better in each) and its constraint violation in ``V``.
- *n*: the number of solutions, ``len(F)``; *FDim*: the objectives,
  ``F.shape[1]``.
- *feasible*: ``V < 1e-5`` for ``select``, ``V <= 1e-5`` for
  ``filter_dominated``. A NaN V is infeasible in both.
- *dominates*: a dominates b when ``a <= b + 1e-5`` in every objective (the sum
  rounded to a float64 before the comparison) and ``a < b`` in at least one.
- *failed evaluation*: a solution with a NaN in one of its objectives.
- *front*: a group of solutions that the solutions of later groups cannot
  dominate.

Inputs and outputs
------------------
``F`` is ``(n, FDim)``; any real dtype (bool, integers, float16 to long double)
is converted to float64 once, a C-contiguous float64 array is read in place.
``V`` holds at least n values in any shape: the first n in C order (the order
of ``V.ravel()``) count. ``N`` (``select`` only) is an integer or a real
number, truncated toward zero as ``int(N)`` does; ``min(int(N), n)``
solutions come back. Decision values are yours: both functions return the
indices of the rows, so ``F[idx]``, ``X[idx]`` and ``V[idx]`` are the
survivors.

For constraints ``g(x) <= 0`` with one row per solution in ``G`` (shape
``(n, k)``), ``V = np.maximum(G, 0).sum(axis=1)`` is 0 for a solution that
meets every constraint; with one column per solution (shape ``(k, n)``),
``axis=0``.

Dominance
---------
The tolerance of 1e-5 loosens "no worse" only; "better" gets no margin. So two
solutions can each dominate the other, such as ``(0, 0.000001)`` and
``(0.000001, 0)``: then the one that comes first wins (in ``filter_dominated``
the earlier row, in ``select``'s ranking the earlier in the feasibility order).
A NaN objective on either side means that neither dominates. Identical rows do
not dominate each other.

The tolerance is absolute, in the units of F. Objectives whose meaningful
differences are near 1e-5 or smaller must be scaled first (and V likewise):

>>> F = np.array([[1, 3], [2, 2], [3, 1]]) * 1e-6
>>> velkor.filter_dominated(F).tolist()         # all within the tolerance
[0]
>>> velkor.filter_dominated(F * 1e6).tolist()
[0, 1, 2]

Failed evaluations
------------------
A NaN objective would make a solution neither dominate nor be dominated, so
that it would stand in the first front. Instead, in ``select`` a feasible
solution with a NaN objective ranks behind every feasible solution without one
(with enough places it comes after them and before the infeasible ones;
otherwise the failed evaluations form one front of their own after the last,
in the feasibility order, cut by position), and ``filter_dominated`` never
returns it. Such a call warns ``nanObjective``. Failed evaluations are best
stored as Inf (a finite solution then dominates them) or given a violation.

>>> warnings.simplefilter("ignore", velkor.VelkorWarning)   # these warn nanObjective
>>> failed = np.array([[0, 0], [1, 1], [2, 2], [np.nan, np.nan]])
>>> velkor.select(failed, 2).tolist()
[0, 1]
>>> velkor.filter_dominated(failed).tolist()
[0]
>>> velkor.select(np.array([[np.nan], [1], [np.nan], [2], [np.nan]]), 4).tolist()   # by position
[1, 3, 0, 2]
>>> velkor.select(np.array([[np.nan], [1], [2]]), 3, [0, 0, 1]).tolist()            # enough places
[1, 0, 2]
>>> warnings.simplefilter("default", velkor.VelkorWarning)

select: survivor selection
--------------------------
``velkor.select(F, N, V=None)`` returns S = ``min(int(N), n)`` row indices,
best first:

1. **Feasibility order.** All n solutions are ordered by V, smallest first, by
   an exchange sort (for each position i and each later k, the two are
   exchanged when V at i is greater): a NaN V counts as greater than every
   number, so it goes last. The sort is not stable: with V = (3, 1, 1, 0), the
   order is 3, 2, 1, 0, so the two at 1 end in reverse. The feasible solutions
   with a NaN objective then move behind the other feasible ones, each group
   keeping its order.
2. **Enough places.** If at most S solutions are feasible, the survivors are
   the first S of that order: every feasible solution, then the least
   infeasible ones.
3. **Too few places.** Otherwise only feasible solutions survive. They are
   sorted into fronts: front 1 holds those that no other feasible solution
   dominates, front 2 those dominated only by front 1, and so on (where two
   dominate each other, the earlier in the feasibility order counts as the
   dominator). Where the tolerance leaves every remaining solution with a
   dominator (a cycle), the next front takes those with the fewest remaining
   dominators. The solutions are put in front order by an exchange sort of
   their ranks. Fronts that fit are kept whole; the failed evaluations come
   after the last front, cut by position.
4. **Thinning.** The front that straddles the cut is thinned one member at a
   time: each time the member with the largest density goes, its density
   being the sum of its inverse Euclidean distances (in objective space) to the
   other members still in the front; 1/d is capped at 1e10, so members closer
   than 1e-10 add 1e10 each. Of equally dense members, the earlier goes. A
   member whose density is NaN goes when it is the first one left, and is
   otherwise never chosen. The kept members then take the front's first places
   (the first gap is filled with the last kept member, and so on).
5. **Cuts by position.** When the front reaches exactly one place past the
   cut, or when exactly one of its places remains, density plays no part: the
   front keeps its first members in front order, and the rest are dropped.

The indices come out in the order these steps leave the solutions (by V in
step 2; front by front in step 3, the thinned front's survivors last), so the
first ones are the best, usable as a rank.

Ten solutions of two objectives, eight of them feasible (V < 1e-5; row 8 has
V = 0.000006 and is one of them):

>>> F = np.array([[17, 4], [3, 1], [0, 0], [18, 25], [14, 8],
...               [5, 20], [13, 3], [8, 16], [1, 12], [2, 24]], float)
>>> V = np.array([0, 0.7, 3, 0, 0, 0, 0, 0, 0.000006, 0])
>>> velkor.select(F, 5, V).tolist()
[6, 8, 9, 0, 7]
>>> velkor.select(F, 9, V).tolist()      # more places than feasible solutions
[0, 3, 4, 5, 6, 7, 9, 8, 1]
>>> velkor.select(F, 2.9, V).tolist()    # int(2.9) = 2
[6, 8]
>>> velkor.select(F, 0, V).tolist()
[]

With N = 5, rows 6 and 8 form the first front; the second front has five
members (5, 0, 7, 9 and 4) for the three places left, and its densest members,
5 and then 4, go.

The feasibility order, and thinning on four evenly spaced points of one front:

>>> with warnings.catch_warnings():
...     warnings.simplefilter("ignore", velkor.VelkorWarning)   # the NaN V warns
...     velkor.select(np.array([[1], [2], [3], [4], [5]]), 5, [2, np.nan, 0, 1e-5, -1]).tolist()
[4, 2, 3, 0, 1]
>>> velkor.select(np.array([[1], [2], [3]]), 3, [1, 1, 0]).tolist()
[2, 1, 0]
>>> line = np.array([[0, 12], [3, 8], [6, 4], [9, 0]])
>>> velkor.select(line, 2).tolist()      # the densest go: 1, then 2
[0, 3]
>>> velkor.select(line, 3).tolist()      # one past the cut: by position
[0, 1, 2]

filter_dominated: the feasible non-dominated filter
---------------------------------------------------
``velkor.filter_dominated(F, V=None)`` returns the ascending indices of the
feasible solutions (``V <= 1e-5``; NaN is infeasible) that survive one pairwise
dominance pass:

- Infeasible solutions and failed evaluations take no part: they neither
  survive nor remove anything.
- Each feasible solution takes its turn in row order, unless it was removed
  before its turn. It is compared with every later solution still present, and
  the one that dominates removes the other; when each dominates the other
  within the tolerance, the one taking its turn wins.
- A solution removed during its own turn still finishes that turn.

Where the tolerance plays no part, the result is exactly the feasible solutions
that no feasible solution dominates, whatever the order of the rows. Where it
plays a part, the order decides:

>>> F = np.array([[2, 2], [1, 3], [1, 1], [3, 1], [2, 3], [1.5, 1.5]])
>>> with warnings.catch_warnings():
...     warnings.simplefilter("ignore", velkor.VelkorWarning)   # row 4's NaN V warns
...     velkor.filter_dominated(F, [0, 0, 2, 1e-5, np.nan, 0]).tolist()
[1, 3, 5]
>>> velkor.filter_dominated([[0, 0.000001], [0.000001, 0]]).tolist()   # the first given survives
[0]
>>> velkor.filter_dominated([[0.000001, 0], [0, 0.000001]]).tolist()
[0]
>>> velkor.filter_dominated([[0, 0], [-1, 0.000008], [1, -0.000005]]).tolist()
[1]

In the first call, rows 2 (V = 2) and 4 (NaN) are infeasible and row 0 is
dominated by row 5. In the last, row 1 removes row 0, which still removes row 2.

Warnings
--------
A warning never changes the result. Each is a :class:`velkor.VelkorWarning`
whose ``identifier`` is ``"<Module>:<reason>"`` (``Velkor`` for ``select``,
``Quastel`` for ``filter_dominated``); each comes at most once per call, in the
order of this list, before the work begins:

- ``transposedInput``: F looks like one solution per column: it has more
  columns than rows, and V has one value per column, or (without V) F has more
  than 20 columns, more than a population has objectives. A population of 15
  objectives and 10 solutions does not warn. The message shows the call with
  ``F.T``.
- ``vShape``: V has more than one axis longer than 1, or more than n values
  (unless ``transposedInput`` explains them): only the first n in C order
  count. The message gives the sum that fits the shape seen:
  ``np.maximum(G, 0).sum(axis=0)`` for ``(k, n)``, ``axis=1`` for ``(n, k)``.
- ``nanObjective``: feasible solutions hold a NaN objective (their count).
- ``nanViolation``: some V is NaN (their count): feasibility cannot be told
  from a NaN, so such solutions are infeasible (last in ``select``, never returned by
  ``filter_dominated``).
- ``noObjectives``: F has no columns but n > 0 rows (unevaluated solutions):
  nothing ranks one above another, so ``select`` keeps feasible ones first
  but leaves which of them to the order of the rules alone (every member of
  the one front is as dense as another), and ``filter_dominated`` returns
  every feasible one.

>>> G = np.vstack([V, np.zeros(10)])       # 2 constraints x 10 solutions
>>> with warnings.catch_warnings(record=True) as seen:
...     warnings.simplefilter("always")
...     velkor.select(F, 5, G).shape
(5,)
>>> [w.message.identifier for w in seen]
['Velkor:vShape']

Warnings can be turned into errors or silenced with the ``warnings`` module
(``warnings.simplefilter("error", velkor.VelkorWarning)``).

Errors
------
Every error is a :class:`velkor.VelkorError` (a ``ValueError``) whose
``identifier`` names the case; the memory error is also a ``MemoryError``:

- ``notMatrix``: F is not 2-D (the message gives its shape and, for a 1-D F,
  ``F.reshape(-1, 1)`` for one objective).
- ``notRealDouble``: F or V holds other than real numbers (complex, objects,
  text, ragged lists), or N is no number.
- ``maskedArray``: F or V is a masked array, whose mask would be lost: fill it
  (``F.filled(np.inf)``) or drop the masked rows first.
- ``tooLarge``: more than 2^31 - 1 rows or columns, or 2^31 values.
- ``shortV``: V has fewer than n values.
- ``badN`` (``select``): N is NaN, infinite, negative, ``int(N) >= 2**31``, or a
  sequence or array of numbers rather than one.
- ``outOfMemory`` (:class:`velkor.VelkorMemoryError`): the working storage
  could not be had, even on one thread.
- ``internalError``: an unexpected failure inside the core.

>>> try:
...     velkor.select(F[:, 0], 5)
... except velkor.VelkorError as e:
...     print(e.identifier)
Velkor:notMatrix

Threads and settings
--------------------
Three environment variables, read at each call, set how the work is done; the
results are the same bits whatever they say: ``VELKOR_NUM_THREADS`` (a positive
integer; unset: the CPUs this process may run on, where the work pays),
``VELKOR_SIMD`` (``baseline``, ``avx``, ``avx512``, ``neon``; unset or
``auto``: the best the CPU has) and ``VELKOR_MEMORY_MB`` (the working-storage
budget in megabytes; unset: a quarter of the machine's memory). Calls from
several threads run side by side, each on state of its own; the interpreter
lock is released during the work, and Ctrl-C stops a call on the main thread.
"""
