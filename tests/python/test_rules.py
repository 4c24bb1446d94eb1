# SPDX-License-Identifier: BSD-3-Clause
"""The Python edition of the rules (velkor.rules, whose examples the doctest run
executes) and the MATLAB and Octave reference (doc/reference.md, whose examples
the Octave tests execute) hold their shared worked examples to the same results:
each row below is an example in both, the reference's column numbers minus its
numbering's first (1 for 1:n, 10 for X = 10:19) giving the Python indices."""
import os
import re

import pytest

import velkor
from conftest import ROOT

# (the Python call, its result; the reference's result line, its first number)
SHARED = [
    ("velkor.select(F, 5, V).tolist()", [6, 8, 9, 0, 7], "X2   % -> [16 18 19 10 17]", 10),
    ("velkor.select(F, 9, V).tolist()", [0, 3, 4, 5, 6, 7, 9, 8, 1], "X2   % -> [10 13 14 15 16 17 19 18 11]", 10),
    ("velkor.select(F, 2.9, V).tolist()", [6, 8], "X2   % -> [16 18]", 10),
    ("velkor.select(np.array([[1], [2], [3], [4], [5]]), 5, [2, np.nan, 0, 1e-5, -1]).tolist()", [4, 2, 3, 0, 1],
     "X2   % -> [5 3 4 1 2]", 1),
    ("velkor.select(np.array([[1], [2], [3]]), 3, [1, 1, 0]).tolist()", [2, 1, 0], "X2   % -> [3 2 1]", 1),
    ("velkor.select(line, 2).tolist()", [0, 3], "X2   % -> [1 4]", 1),
    ("velkor.select(line, 3).tolist()", [0, 1, 2], "X2   % -> [1 2 3]", 1),
    ("velkor.filter_dominated(F, [0, 0, 2, 1e-5, np.nan, 0]).tolist()", [1, 3, 5], "X2   % -> [2 4 6]", 1),
    ("velkor.filter_dominated([[0, 0], [-1, 0.000008], [1, -0.000005]]).tolist()", [1], "X2   % -> 2", 1),
    ("velkor.filter_dominated([[0, 0.000001], [0.000001, 0]]).tolist()", [0], "X2   % -> 1", 1),
    ("velkor.filter_dominated(F).tolist()", [0], "idx   % -> 1", 1),
    ("velkor.filter_dominated(F * 1e6).tolist()", [0, 1, 2], "idx   % -> [1 2 3]", 1),
    ("velkor.select(failed, 2).tolist()", [0, 1], "idx   % -> [1 2]", 1),
    ("velkor.select(np.array([[np.nan], [1], [np.nan], [2], [np.nan]]), 4).tolist()", [1, 3, 0, 2],
     "idx   % -> [2 4 1 3]", 1),
    ("velkor.select(np.array([[np.nan], [1], [2]]), 3, [0, 0, 1]).tolist()", [1, 0, 2], "idx   % -> [2 1 3]", 1),
]


def numbers(line):
    """The numbers after '% ->' of a reference line."""
    return [int(x) for x in re.findall(r"-?\d+", line.split("% ->")[1])]


@pytest.mark.parametrize("call,result,reference,first", SHARED, ids=[s[0] for s in SHARED])
def test_both_editions_give_one_result(call, result, reference, first):
    rules = velkor.rules.__doc__
    text = open(os.path.join(ROOT, "doc", "reference.md"), encoding="utf-8").read()
    assert call in rules, "the Python edition lost the example"
    # The result printed right after the call, in the doctest.
    after = rules[rules.index(call):].split("\n")
    printed = next(line.strip() for line in after[1:] if not line.strip().startswith("..."))
    assert printed == str(result)
    assert reference in text, "the reference lost the example"
    assert [x - first for x in numbers(reference)] == result


def test_help_of_the_package_reaches_the_rules():
    assert "help(velkor.rules)" in velkor.__doc__
    assert "Cuts by position" in velkor.rules.__doc__ and "cut by position" in velkor.select.__doc__
