# SPDX-License-Identifier: BSD-3-Clause
"""The mistakes a Python user makes without noticing: each gives its warning, once,
with its identifier, and the call keeps the result the rules give; masked arrays
are refused; every hint that a message gives, applied, gives the right survivors
and no warning; real dtypes of every width, and N as any real number, are
taken; the DEAP adapter's unevaluated and unconstrained individuals warn."""
import re
import warnings
from fractions import Fraction

import numpy as np
import pytest
from deap import base, creator

import velkor
from velkor.deap import sel_velkor

rng = np.random.default_rng(34)
P = rng.random((30, 3))                  # 30 solutions of 3 objectives
V = np.where(rng.random(30) < 0.3, rng.random(30), 0.0)
NAN_V = V.copy()
NAN_V[[2, 7, 11]] = np.nan
MANY = rng.random((10, 15))              # 10 solutions of 15 objectives


def calls(F, V=None, N=5):
    """Both functions' results, and the identifiers they warned, in order."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        out = (velkor.select(F, N, V).tolist(), velkor.filter_dominated(F, V).tolist())
    return out, [w.message.identifier for w in seen], seen


def quiet(call, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", velkor.VelkorWarning)
        return call(*args).tolist()


# (what the user did, F, V, the reason each function warns, or None)
CASES = [
    ("F as objectives x solutions, without V", P.T, None, "transposedInput"),
    ("a many-objective population, without V", MANY, None, None),
    ("21 columns and fewer rows, without V", rng.random((3, 21)), None, "transposedInput"),
    ("20 columns and fewer rows, without V", rng.random((3, 20)), None, None),
    ("some V NaN", P, NAN_V, "nanViolation"),
    ("every V NaN (a violation function that gave None)", P, np.full(30, np.nan), "nanViolation"),
    ("no objectives (unevaluated individuals)", np.zeros((30, 0)), V, "noObjectives"),
    ("no objectives and no solutions", np.zeros((0, 0)), None, None),
    ("an ordinary population", P, V, None),
]


@pytest.mark.parametrize("what,F,V,reason", CASES, ids=[c[0] for c in CASES])
def test_each_silent_mistake_warns_once_and_keeps_the_result(what, F, V, reason):
    out, ids, _ = calls(F, V)
    want = [] if reason is None else ["Velkor:" + reason, "Quastel:" + reason]
    assert ids == want
    # The warning changes nothing: the results are those of the call with it off.
    assert out == (quiet(velkor.select, F, 5, V), quiet(velkor.filter_dominated, F, V))


def test_the_rules_for_what_cannot_be_used():
    # A NaN V is infeasible: last in select, never returned by filter_dominated.
    out, ids, seen = calls(P, NAN_V, N=30)
    assert set(out[0][-3:]) == {2, 7, 11} and not {2, 7, 11} & set(out[1])
    assert str(seen[0].message).startswith("3 solutions have a NaN violation (V)")
    # Every V NaN: no solution is feasible, and the order is the input's.
    assert calls(P, np.full(30, np.nan))[0] == (list(range(5)), [])
    # Without objectives nothing ranks above anything: every feasible one passes.
    out, _, seen = calls(np.zeros((30, 0)), V, N=30)
    assert out[1] == [i for i in range(30) if V[i] <= 1e-5]
    assert str(seen[0].message).startswith("F has no objectives for 30 solutions")


def test_masked_arrays_are_refused_with_the_way_to_pass_them():
    masked = np.ma.masked_array(P.copy(), mask=np.zeros_like(P, dtype=bool))
    masked.data[0] = -100  # read without its mask, row 0 would win
    masked[0] = np.ma.masked
    for call, module in ((lambda F, V=None: velkor.select(F, 1, V), "Velkor"),
                         (velkor.filter_dominated, "Quastel")):
        for args, name in (((masked,), "F"), ((P, np.ma.masked_array(V)), "V")):
            with pytest.raises(velkor.VelkorError) as e:
                call(*args)
            assert e.value.identifier == module + ":maskedArray"
            assert "%s.filled(np.inf)" % name in str(e.value)
    assert velkor.select(masked.filled(np.inf), 1).tolist() != [0]


def hint(message):
    """The sum of constraint values that a vShape message gives."""
    return int(re.search(r"np\.maximum\(G, 0\)\.sum\(axis=(\d)\)", message).group(1))


def test_each_v_shape_hint_applied_gives_the_right_survivors_without_a_warning():
    G = np.vstack([V, rng.random(30) * (rng.random(30) < 0.2), np.zeros(30)])  # 3 constraints x 30 solutions
    want = quiet(velkor.select, P, 5, np.maximum(G, 0).sum(axis=0))
    for shape in (G, G.T):
        _, ids, seen = calls(P, shape)
        assert ids == ["Velkor:vShape", "Quastel:vShape"]
        axis = hint(str(seen[0].message))
        assert axis == (0 if shape is G else 1)
        fixed = np.maximum(shape, 0).sum(axis=axis)
        out, ids, _ = calls(P, fixed)
        assert ids == [] and out[0] == want


def test_the_not_a_matrix_fix_applied_works():
    column = P[:, 0]
    with pytest.raises(velkor.VelkorError, match=re.escape("F.reshape(-1, 1)")):
        velkor.select(column, 3)
    assert velkor.select(column.reshape(-1, 1), 3).tolist() == np.argsort(column, kind="stable")[:3].tolist()


@pytest.mark.parametrize("dtype", [np.bool_, np.int8, np.uint64, np.float16, np.float32, np.longdouble])
def test_every_real_dtype_is_converted(dtype):
    F = (P * 4).astype(dtype)
    assert velkor.select(F, 7, V.astype(dtype)).tolist() == velkor.select(F.astype(np.float64), 7,
                                                                         V.astype(dtype).astype(np.float64)).tolist()


@pytest.mark.parametrize("N,count", [(Fraction(7, 2), 3), (np.int8(3), 3), (np.array(3.9), 3), (np.float32(2.5), 2),
                                     (True, 1), (4.0, 4)])
def test_n_is_any_real_number(N, count):
    assert len(velkor.select(P, N, V)) == count


creator.create("MistakeFitness", base.Fitness, weights=(-1.0, -1.0))
creator.create("MistakeIndividual", list, fitness=creator.MistakeFitness)


def test_the_deap_adapter_warns_for_unevaluated_and_unconstrained_individuals():
    pop = [creator.MistakeIndividual([i]) for i in range(6)]
    with pytest.warns(velkor.VelkorWarning) as seen:
        assert len(sel_velkor(pop, 3)) == 3  # no fitness values yet
    assert [w.message.identifier for w in seen] == ["Velkor:noObjectives"]
    for ind, f in zip(pop, [(3, 3), (1, 1), (2, 2), (0, 4), (4, 0), (5, 5)]):
        ind.fitness.values = f
    with pytest.warns(velkor.VelkorWarning) as seen:
        chosen = sel_velkor(pop, 6, violation=lambda ind: None if ind[0] == 1 else 0.0)
    assert [w.message.identifier for w in seen] == ["Velkor:nanViolation"]
    assert chosen[-1] is pop[1]  # an unknown violation is infeasible: last
