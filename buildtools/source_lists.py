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


def limited_api(lists):
    """The stable ABI that PYTHON_LIMITED_API names: its version (3, 11), the
    Py_LIMITED_API value ("0x030B0000") and the wheel's Python tag ("cp311")."""
    major, minor = (int(part) for part in lists["PYTHON_LIMITED_API"][0].split("."))
    return (major, minor), "0x%02X%02X0000" % (major, minor), "cp%d%d" % (major, minor)
