# SPDX-License-Identifier: BSD-3-Clause
"""The package installs as Python users install it, offline, with Debian's
python3: the README's Python commands, each run as written in a fresh clone,
and the wheel of .ci/python (VELKOR_WHEEL) in a fresh virtual environment with
the system's packages (for NumPy); and it carries the project's one version, as
the Octave and R packages' DESCRIPTION files do."""
import os
import re
import shutil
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


def install_and_smoke(tmp_path, what):
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps", "-q", what], check=True,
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


def readme_python_commands():
    """The command lines of the first sh block of the README's Python section."""
    text = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    section = text[text.index("\n## Python\n"):]
    block = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    return [line for line in block.splitlines() if line.strip()]


def test_the_readme_commands_run_as_written_in_a_fresh_clone(tmp_path):
    if shutil.which("git") is None or not os.path.isdir(os.path.join(ROOT, ".git")):
        pytest.skip("no git repository to clone")
    clone = tmp_path / "clone"
    subprocess.run(["git", "clone", "--quiet", ROOT, str(clone)], check=True)
    # Debian's python3 first, as on a fresh Debian machine.
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "VIRTUAL_ENV", "VELKOR"))}
    env["PATH"] = "/usr/bin:/bin"
    commands = readme_python_commands()
    assert commands[:2] == ["python3 -m venv --system-site-packages .venv",
                            ".venv/bin/pip install --no-build-isolation ."]
    outputs = []
    for command in commands:
        r = subprocess.run(["bash", "-c", command], cwd=str(clone), env=env, capture_output=True, text=True,
                           timeout=900)
        assert r.returncode == 0, "%s failed: %s" % (command, r.stderr[-2000:])
        outputs.append(r.stdout)
    assert outputs[2].strip() == project_version()
    assert "velkor" in outputs[-1] and (clone / "front.png").stat().st_size > 10000
