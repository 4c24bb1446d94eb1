# SPDX-License-Identifier: BSD-3-Clause
"""What the Python package's tests share: the project root, the MEX side's tool
(module_cases of the CMake build: VELKOR_MODULE_CASES, default
build/tests/module_cases) and the reader of its records."""
import os
import subprocess
import sys

import numpy as np
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def module_cases_tool():
    """Path of the module_cases program; skips nothing: a missing tool fails."""
    path = os.environ.get("VELKOR_MODULE_CASES", os.path.join(ROOT, "build", "tests", "module_cases"))
    assert os.path.exists(path), "build the CMake target velkor_module_cases first (%s)" % path
    return path


class Case:
    """One module call and its outcome, as module_cases writes them."""

    __slots__ = ("module", "fdim", "xdim", "n", "N", "F", "X", "V", "failed", "error", "sizes", "F2", "X2", "V2")


def read_cases(data):
    """The records of bytes `data`, as Case objects. O(len(data))."""
    words = np.frombuffer(data, dtype="<u8")
    pos = 0
    cases = []

    def take(count):
        nonlocal pos
        out = words[pos:pos + count]
        pos += count
        return out

    while pos < len(words):
        c = Case()
        c.module, c.fdim, c.xdim, c.n = (int(w) for w in take(4))
        c.N = float(take(1).view("<f8")[0])
        c.F = take(c.n * c.fdim).view("<f8").reshape(c.n, c.fdim)
        c.X = take(c.n * c.xdim).view("<f8").reshape(c.n, c.xdim)
        c.V = take(int(take(1)[0])).view("<f8")
        c.failed = bool(take(1)[0])
        length = int(take(1)[0])
        c.error = bytes(words[pos:].view(np.uint8)[:length]).decode()
        pos += (length + 7) // 8
        c.sizes = tuple(int(w) for w in take(6))
        c.F2, c.X2, c.V2 = (take(int(take(1)[0])).view("<f8") for _ in range(3))
        cases.append(c)
    return cases


@pytest.fixture(scope="session")
def module_cases(tmp_path_factory):
    """Runs module_cases MODE into a file and returns (Case list, file path)."""
    tool = module_cases_tool()
    made = {}

    def run(mode):
        if mode not in made:
            path = tmp_path_factory.mktemp("cases") / (mode + ".bin")
            subprocess.run([tool, mode, str(path)], check=True)
            made[mode] = read_cases(path.read_bytes())
        return made[mode]

    return run


def run_python(code, env=None, timeout=60, **kwargs):
    """Runs code in a fresh interpreter (this one's executable); returns the
    CompletedProcess, with its output as text."""
    full = dict(os.environ)
    full.update(env or {})
    return subprocess.run([sys.executable, "-c", code], env=full, timeout=timeout, capture_output=True, text=True,
                          **kwargs)
