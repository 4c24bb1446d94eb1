# SPDX-License-Identifier: BSD-3-Clause
"""The DEAP example (examples/deap_moea.py) runs a short loop of each selection on
both problems and writes its plot."""
import os
import subprocess
import sys

from conftest import ROOT


def test_the_deap_example_runs_and_plots(tmp_path):
    png = tmp_path / "front.png"
    out = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "deap_moea.py"), "--generations", "4",
                          "--size", "24", "--png", str(png)], check=True, capture_output=True, text=True,
                         timeout=300).stdout
    rows = [line.split() for line in out.splitlines() if line.split()[:1] in (["velkor"], ["selNSGA2"], ["selSPEA2"])]
    assert [r[0] for r in rows] == (["velkor"] * 4 + ["selNSGA2"] * 4 + ["selSPEA2"] * 4) * 2
    assert all(float(r[3]) < 1.0 for r in rows)  # IGD: every loop is near its front
    assert png.stat().st_size > 10000
