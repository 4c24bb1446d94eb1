# SPDX-License-Identifier: BSD-3-Clause
"""The package installs as Python users install it, offline, with Debian's
python3: `pip install --no-build-isolation .` and the wheel of .ci/python
(VELKOR_WHEEL), each into a fresh virtual environment with the system's
packages (for NumPy); and it carries the project's one version, as the Octave
and R packages' DESCRIPTION files do."""
import os
import re
import subprocess

import pytest

import velkor
from conftest import ROOT

SMOKE = ("import numpy as np, velkor, os; "
         "F = np.array([[1.0, 4.0], [2.0, 2.0], [4.0, 1.0], [3.0, 3.0]]); "
         "print(velkor.__version__, velkor.select(F, 2, [0, 0, 0, 1]).tolist(), velkor.filter_dominated(F).tolist(), "
         "os.path.realpath(velkor.__file__).startswith(os.path.realpath(os.environ['VENV'])))")


def project_version():
    text = open(os.path.join(ROOT, "buildtools", "lists.txt"), encoding="utf-8").read()
    return re.search(r"^VERSION\s*=\s*(\S+)", text, re.M).group(1)


def test_one_version_everywhere():
    version = project_version()
    citation = open(os.path.join(ROOT, "CITATION.cff"), encoding="utf-8").read()
    assert velkor.__version__ == version
    for package in ("pkg", "r"):  # the Octave package's DESCRIPTION and the R package's
        description = open(os.path.join(ROOT, package, "DESCRIPTION"), encoding="utf-8").read()
        assert re.search(r"^Version:\s*(\S+)", description, re.M).group(1) == version, package
    assert re.search(r'^version:\s*"([^"]+)"', citation, re.M).group(1) == version


def install_and_smoke(tmp_path, what, *flags):
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps", "-q", *flags, what], check=True,
                   cwd=str(tmp_path))
    env = dict(os.environ, VENV=str(venv))
    env.pop("PYTHONPATH", None)
    out = subprocess.run([python, "-c", SMOKE], check=True, capture_output=True, text=True, cwd=str(tmp_path),
                         env=env)
    assert out.stdout.split(" ", 1) == [project_version(), "[0, 1] [0, 1, 2] True\n"]


def test_the_wheel_installs_into_a_clean_virtual_environment(tmp_path):
    wheel = os.environ.get("VELKOR_WHEEL")
    if not wheel:
        pytest.skip("VELKOR_WHEEL unset (.ci/python sets it to the wheel it builds)")
    install_and_smoke(tmp_path, wheel)


def test_pip_installs_from_the_project_folder(tmp_path):
    install_and_smoke(tmp_path, ROOT, "--no-build-isolation")
