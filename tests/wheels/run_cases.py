# SPDX-License-Identifier: BSD-3-Clause
"""The MEX modules' bits through an installed wheel, on any CPython from 3.9
on, with NumPy or without it: the digest of the digest calls (the value
committed in tests/digest_test.cpp) and the modules' outcomes on the
differential populations, both from the records of module_cases (the CMake
build's tests/module_cases, run through the test host), as
tests/python/test_bits.py checks them, but without pytest.

    python run_cases.py --tool MODULE_CASES [--records DIR] [--share K] [--buffers] [--no-case-by-case]

With NumPy the calls go through velkor.select and velkor.filter_dominated on
NumPy arrays. --buffers (the default where NumPy is missing) calls the
extension's core, velkor._core, on plain buffers: F as a 2-D memoryview of an
array.array of doubles, V as an array.array, and reads the bytearray of int64
positions it returns. --records takes the files digest.bin and
differential.bin that module_cases wrote there (under an emulator, so that
only the hashing runs module_cases); --share K takes every K-th differential
population. Prints one line per test and then "N passed, N failed".
"""
import argparse
import array
import os
import re
import subprocess
import sys
import tempfile
import warnings

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Case:
    __slots__ = ("module", "fdim", "xdim", "n", "N", "F", "X", "V", "failed", "error", "sizes", "F2", "X2", "V2")


def read_cases(data):
    """The records of bytes `data`: each case's arrays as little-endian bytes
    (F row after row), so that every comparison is of bits."""
    if sys.byteorder != "little":
        raise SystemExit("run_cases.py reads little-endian records on little-endian machines only")
    words = memoryview(data).cast("Q")
    pos = 0
    cases = []

    def take_bytes(count):
        nonlocal pos
        out = bytes(data[pos * 8:(pos + count) * 8])
        pos += count
        return out

    def word():
        nonlocal pos
        pos += 1
        return words[pos - 1]

    while pos < len(words):
        c = Case()
        c.module, c.fdim, c.xdim, c.n = word(), word(), word(), word()
        c.N = memoryview(take_bytes(1)).cast("d")[0]
        c.F = take_bytes(c.n * c.fdim)
        c.X = take_bytes(c.n * c.xdim)
        c.V = take_bytes(word())
        c.failed = bool(word())
        length = word()
        c.error = bytes(data[pos * 8:pos * 8 + length]).decode()
        pos += (length + 7) // 8
        c.sizes = tuple(word() for _ in range(6))
        c.F2, c.X2, c.V2 = (take_bytes(word()) for _ in range(3))
        cases.append(c)
    return cases


def positions_numpy(case):
    import numpy as np
    import velkor
    F = np.frombuffer(case.F, dtype="<f8").reshape(case.n, case.fdim)
    V = np.frombuffer(case.V, dtype="<f8")
    idx = velkor.select(F, case.N, V) if case.module == 1 else velkor.filter_dominated(F, V)
    return [int(i) for i in idx]


class NoPlainBuffer(Exception):
    """No object of the standard library gives F's buffer: a 2-D shape with a
    zero extent (memoryview.cast refuses it, and ctypes reports such an array's
    item size as 0). NumPy's runs cover these populations."""


def positions_buffers(case):
    from velkor import _core
    if case.n == 0 or case.fdim == 0:
        raise NoPlainBuffer()
    F = memoryview(array.array("d", case.F)).cast("B").cast("d", (case.n, case.fdim))
    V = array.array("d", case.V)
    result = _core.select(F, case.N, V) if case.module == 1 else _core.filter_dominated(F, V)
    if not isinstance(result, bytearray):
        raise AssertionError("the core returned %s, not a bytearray" % type(result).__name__)
    return list(memoryview(result).cast("q"))


def outcome(case, positions):
    """The package's result in the modules' outcome layout: sizes, then the
    survivors' F rows, X rows and V values, as bytes."""
    idx = positions(case)
    count = len(idx)
    fw, xw = case.fdim * 8, case.xdim * 8
    F2 = b"".join(case.F[i * fw:(i + 1) * fw] for i in idx)
    X2 = b"".join(case.X[i * xw:(i + 1) * xw] for i in idx)
    V2 = b"".join(case.V[i * 8:(i + 1) * 8] for i in idx)
    return (case.fdim, count, case.xdim, count, 1, count), F2, X2, V2


def expected_digest():
    text = open(os.path.join(ROOT, "tests", "digest_test.cpp"), encoding="utf-8").read()
    return int(re.search(r"kExpectedDigest\s*=\s*(0x[0-9a-fA-F]+)", text).group(1), 16)


def digest_test(cases, positions, tool, folder):
    """The digest of the package's outcomes on the digest calls is the committed one
    (the digest calls all have n and FDim above 0)."""
    words = []
    for case in cases:
        sizes, F2, X2, V2 = outcome(case, positions)
        words.append(array.array("Q", [0, 0] + list(sizes)).tobytes())
        for values in (F2, X2, V2):
            words.append(array.array("Q", [len(values) // 8]).tobytes() + values)
    path = os.path.join(folder, "python_outcomes.bin")
    with open(path, "wb") as f:
        f.write(b"".join(words))
    got = int(subprocess.run([tool, "hash", path], check=True, capture_output=True, text=True).stdout, 16)
    if got != expected_digest():
        raise AssertionError("digest %#x, not the committed %#x" % (got, expected_digest()))
    return "digest %#x over %d calls" % (got, len(cases))


def same_bits_test(cases, positions, share):
    """The package's survivors are the modules', bit for bit, on every K-th case."""
    checked = empty = 0
    for number, case in enumerate(cases):
        if number % share:
            continue
        if case.failed:
            raise AssertionError("case %d: the module failed: %s" % (number, case.error))
        try:
            got = outcome(case, positions)
        except NoPlainBuffer:
            empty += 1
            continue
        where = "case %d (%s, n=%d, FDim=%d, N=%r)" % (number, "Velkor" if case.module else "Quastel", case.n,
                                                       case.fdim, case.N)
        if got[0] != case.sizes:
            raise AssertionError("%s: sizes %s, the module's %s" % (where, got[0], case.sizes))
        for mine, theirs, name in zip(got[1:], (case.F2, case.X2, case.V2), ("F2", "X2", "V2")):
            if mine != theirs:
                raise AssertionError("%s: %s differs from the module's" % (where, name))
        checked += 1
    if checked == 0:
        raise AssertionError("no population checked")
    return "%d of %d populations%s" % (checked, len(cases), " (and %d with n = 0 or FDim = 0, which need NumPy)" % empty
                                       if empty else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True, help="module_cases of the CMake build")
    parser.add_argument("--records", help="a folder with module_cases' digest.bin and differential.bin")
    parser.add_argument("--share", type=int, default=1, help="every K-th differential population")
    parser.add_argument("--buffers", action="store_true", help="call velkor._core on plain buffers")
    parser.add_argument("--no-case-by-case", action="store_true",
                        help="the digest calls by their digest alone (which an emulator's run need not repeat)")
    args = parser.parse_args()
    warnings.simplefilter("ignore")  # the records hold NaN values and long V on purpose
    try:
        import numpy  # noqa: F401
        have_numpy = True
    except ImportError:
        have_numpy = False
    buffers = args.buffers or not have_numpy
    positions = positions_buffers if buffers else positions_numpy
    import velkor
    print("Python %s, velkor %s from %s, %s" % (sys.version.split()[0], velkor.__version__,
                                               os.path.dirname(velkor.__file__),
                                               "plain buffers through velkor._core" if buffers else
                                               "NumPy %s through velkor" % numpy.__version__))
    passed = failed = 0
    with tempfile.TemporaryDirectory() as folder:
        read = {}

        def records(mode):
            if mode in read:
                return read[mode]
            if args.records:
                path = os.path.join(args.records, mode + ".bin")
            else:
                path = os.path.join(folder, mode + ".bin")
                subprocess.run([args.tool, mode, path], check=True)
            with open(path, "rb") as f:
                read[mode] = read_cases(f.read())
            return read[mode]

        tests = [("digest", lambda: digest_test(records("digest"), positions, args.tool, folder)),
                 ("same bits: digest calls", lambda: same_bits_test(records("digest"), positions, 1)),
                 ("same bits: differential", lambda: same_bits_test(records("differential"), positions, args.share))]
        if args.no_case_by_case:
            del tests[1]
        for name, test in tests:
            try:
                print("PASSED %s: %s" % (name, test()), flush=True)
                passed += 1
            except Exception as e:  # one line per failure, then the next test
                print("FAILED %s: %s: %s" % (name, type(e).__name__, e), flush=True)
                failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
