# SPDX-License-Identifier: BSD-3-Clause
"""The package gives the MEX modules' bits: the digest of the digest calls (the
value committed in tests/digest_test.cpp) and the modules' outcomes on the
differential populations, run through the test host by module_cases."""
import os
import re
import subprocess

import numpy as np
import pytest

import velkor
from conftest import ROOT, module_cases_tool


def outcome(case):
    """The package's result on a case, in the modules' outcome layout: the
    survivors' F rows, X rows and V values, with the modules' output sizes."""
    F = np.ascontiguousarray(case.F)
    V = np.asarray(case.V)
    if case.module == 1:
        idx = velkor.select(F, case.N, V)
    else:
        idx = velkor.filter_dominated(F, V)
    count = len(idx)
    sizes = (case.fdim, count, case.xdim, count, 1, count)
    return sizes, F[idx].ravel(), case.X[idx].ravel(), V[:case.n][idx]


def bits(values):
    return np.ascontiguousarray(values, dtype="<f8").view("<u8")


def expected_digest():
    text = open(os.path.join(ROOT, "tests", "digest_test.cpp"), encoding="utf-8").read()
    return int(re.search(r"kExpectedDigest\s*=\s*(0x[0-9a-fA-F]+)", text).group(1), 16)


@pytest.mark.filterwarnings("ignore::velkor.VelkorWarning")  # NaN violations and objectives on purpose
def test_digest_is_the_committed_one(module_cases, tmp_path):
    words = []
    for case in module_cases("digest"):
        sizes, F2, X2, V2 = outcome(case)
        words.append(np.array([0, 0] + list(sizes), dtype="<u8"))  # not failed, no error identifier
        for values in (F2, X2, V2):
            words.append(np.array([len(values)], dtype="<u8"))
            words.append(bits(values))
    path = tmp_path / "python_outcomes.bin"
    path.write_bytes(np.concatenate(words).tobytes())
    got = subprocess.run([module_cases_tool(), "hash", str(path)], check=True, capture_output=True, text=True)
    assert int(got.stdout, 16) == expected_digest(), "digest %s" % got.stdout.strip()


@pytest.mark.filterwarnings("ignore::velkor.VelkorWarning")  # V longer than n now and then, NaN values
@pytest.mark.parametrize("mode", ["digest", "differential"])
def test_same_bits_as_the_modules(module_cases, mode):
    cases = module_cases(mode)
    assert len(cases) >= 720
    for number, case in enumerate(cases):
        assert not case.failed, case.error
        sizes, F2, X2, V2 = outcome(case)
        where = "case %d (%s, n=%d, FDim=%d, N=%r)" % (number, "Velkor" if case.module else "Quastel", case.n,
                                                       case.fdim, case.N)
        assert sizes == case.sizes, where
        for got, want in ((F2, case.F2), (X2, case.X2), (V2, case.V2)):
            assert np.array_equal(bits(got), bits(want)), where


def test_layouts_and_dtypes_give_the_same_survivors():
    rng = np.random.default_rng(5)
    F = rng.integers(0, 6, size=(120, 3)).astype(np.float64)
    V = np.where(rng.random(120) < 0.2, rng.random(120), 0.0)
    want = velkor.select(F, 50, V)
    # C-contiguous float64 but not aligned: converted, never read in place.
    unaligned = np.frombuffer(b"\0" + F.tobytes(), dtype=np.float64, offset=1).reshape(F.shape)
    assert not unaligned.flags.aligned
    for other in (np.asfortranarray(F), F.astype(np.float32), F.astype(np.int32), F.astype(">f8"),
                  np.repeat(F, 2, axis=0)[::2], F.tolist(), unaligned, F.view(type("Sub", (np.ndarray,), {}))):
        assert np.array_equal(velkor.select(other, 50, V), want)
    assert np.array_equal(velkor.select(F, 50, V.reshape(120, 1)), want)
    assert np.array_equal(velkor.select(F, 50.9, V), want)
    assert np.array_equal(velkor.select(F, np.int64(50), list(V)), want)
