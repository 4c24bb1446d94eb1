# SPDX-License-Identifier: BSD-3-Clause
"""Bad input gives VelkorError with the module's identifier and message, never a
crash; the shape warnings come as VelkorWarning with their identifiers."""
import warnings

import numpy as np
import pytest

import velkor

F = np.array([[1.0, 4.0], [2.0, 2.0], [4.0, 1.0]])
REAL = "Input {} must be a real double array."
BAD_N = "Input N must be a finite number with 0 <= int(N) < 2**31."
NUMBER = "Input N must be an integer or a real number, not {}."
MATRIX = ("Input F must be a 2-D matrix, one row per solution and one column per objective; F has shape {}: "
          "{}.")

# (arguments after the function, identifier's reason, message)
SELECT_CASES = [
    ((F, float("nan")), "badN", BAD_N),
    ((F, -1), "badN", BAD_N),
    ((F, 2.0 ** 31), "badN", BAD_N),
    ((F, 10 ** 400), "badN", BAD_N),
    ((F, np.float64("inf")), "badN", BAD_N),
    ((F, np.array([], dtype=float)), "badN", "Input N must be one number, not an array of shape (0,)."),
    ((F, np.array([5, 3])), "badN", "Input N must be one number, not an array of shape (2,)."),
    ((F, [2, 3]), "badN", "Input N must be one number, not a sequence of length 2."),
    ((F, "2"), "notRealDouble", NUMBER.format("str")),
    ((F, 2 + 0j), "notRealDouble", NUMBER.format("complex")),
    ((F, None), "notRealDouble", NUMBER.format("NoneType")),
]
# Both functions, (F, V) arguments.
POPULATION_CASES = [
    ((F.ravel(),), "notMatrix", MATRIX.format("(6,)", "for one objective, pass F.reshape(-1, 1)")),
    ((np.zeros((2, 2, 2)),), "notMatrix", MATRIX.format("(2, 2, 2)", "pass an array of shape (n, FDim)")),
    ((np.float64(3),), "notMatrix", MATRIX.format("()", "pass an array of shape (n, FDim)")),
    ((F + 1j,), "notRealDouble", REAL.format("F")),
    ((F.astype(object),), "notRealDouble", REAL.format("F")),
    ((np.array([["a", "b"]]),), "notRealDouble", REAL.format("F")),
    (("ab",), "notRealDouble", REAL.format("F")),
    (([[1.0, 2.0], [3.0]],), "notRealDouble", REAL.format("F")),
    ((F, [0, 0]), "shortV", "Input V must have at least one value per row of F."),
    ((F, np.zeros(3) + 0j), "notRealDouble", REAL.format("V")),
    ((F, "abc"), "notRealDouble", REAL.format("V")),
]


def calls():
    yield "Velkor", lambda F, V=None: velkor.select(F, 2, V)
    yield "Quastel", velkor.filter_dominated


@pytest.mark.parametrize("args,reason,message", SELECT_CASES)
def test_select_rejects_bad_N(args, reason, message):
    with pytest.raises(velkor.VelkorError) as e:
        velkor.select(*args)
    assert (e.value.identifier, str(e.value)) == ("Velkor:" + reason, message)


@pytest.mark.parametrize("args,reason,message", POPULATION_CASES)
def test_both_reject_bad_populations(args, reason, message):
    for module, call in calls():
        with pytest.raises(velkor.VelkorError) as e:
            call(*args)
        assert (e.value.identifier, str(e.value)) == (module + ":" + reason, message)
        assert isinstance(e.value, ValueError)


def test_boundary_inputs_are_accepted():
    assert velkor.select(np.zeros((0, 3)), 5).shape == (0,)
    assert velkor.select(F, 0).shape == (0,)
    assert velkor.select(F, True).tolist() == [0]
    with pytest.warns(velkor.VelkorWarning, match="no objectives"):
        assert velkor.select(np.zeros((3, 0)), 2).tolist() == [0, 1]
    assert velkor.filter_dominated(np.zeros((0, 2))).dtype == np.int64
    # NaN V: infeasible and last; V longer than n: the first n count, with a warning.
    with pytest.warns(velkor.VelkorWarning, match="the first n = 3"):
        assert velkor.select(F, 3, [np.nan, 0, 1, 99]).tolist() == [1, 2, 0]
    with pytest.warns(velkor.VelkorWarning, match="NaN violation"):
        assert velkor.filter_dominated(F, [np.nan, 0, 0]).tolist() == [1, 2]


def test_warnings_carry_identifiers_and_the_call_goes_on():
    for module, call in calls():
        with warnings.catch_warnings(record=True) as got:
            warnings.simplefilter("always")
            call(np.zeros((2, 5)), np.zeros(5))
            call(np.zeros((4, 2)), np.zeros((2, 3)))
        assert [(w.category, w.message.identifier) for w in got] == [
            (velkor.VelkorWarning, module + ":transposedInput"), (velkor.VelkorWarning, module + ":vShape")]
        assert got[0].filename == __file__
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(velkor.VelkorWarning):
                call(np.zeros((2, 5)), np.zeros(5))
            assert len(call(np.zeros((3, 2)), np.zeros((3, 1)))) >= 1  # a column of V is no matrix


def test_failed_evaluations_come_last_with_one_warning():
    F2 = np.array([[0.0, 0.0], [1.0, 1.0], [2.0, 2.0], [np.nan, np.nan]])
    with warnings.catch_warnings(record=True) as got:
        warnings.simplefilter("always")
        assert velkor.select(F2, 2).tolist() == [0, 1]
        assert velkor.select(F2, 4).tolist() == [0, 1, 2, 3]
        assert velkor.filter_dominated(F2).tolist() == [0]
        # With a violation, a failed evaluation is only infeasible: no warning.
        assert velkor.select(F2, 4, [0, 0, 0, 1]).tolist() == [0, 1, 2, 3]
    assert [w.message.identifier for w in got] == ["Velkor:nanObjective"] * 2 + ["Quastel:nanObjective"]
    assert str(got[0].message).startswith("1 feasible solution has a NaN objective")


def test_out_of_memory_is_a_velkor_error():
    assert issubclass(velkor.VelkorMemoryError, velkor.VelkorError)
    assert issubclass(velkor.VelkorMemoryError, MemoryError)


def test_help_is_useful_on_its_own():
    for f in (velkor.select, velkor.filter_dominated):
        assert "Example" in f.__doc__ and "Raises" in f.__doc__ and "identifier" in velkor.VelkorError.__doc__
