# SPDX-License-Identifier: BSD-3-Clause
"""Reads buildtools/lists.txt, the one list of sources, folders and flags that
every build route of the project takes, for the Python build scripts."""
import os
import re
import shlex

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_lists(root=ROOT):
    """The NAME = value ... lines of buildtools/lists.txt under root, as lists of
    words, $(ROOT) replaced by root."""
    lists = {}
    with open(os.path.join(root, "buildtools", "lists.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^([A-Za-z][A-Za-z0-9_]*)\s*=\s*(.*)$", line)
            if m:
                lists[m.group(1)] = shlex.split(m.group(2).replace("$(ROOT)", root))
    return lists
