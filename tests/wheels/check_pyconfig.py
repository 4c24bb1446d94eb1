# SPDX-License-Identifier: BSD-3-Clause
"""The wheels' pyconfig.h (buildtools/python/pyconfig.h) gives CPython's
headers what each platform's own gives them: _core.cpp, preprocessed with
Py_LIMITED_API against a copy of Debian's headers with that file in place of
Debian's pyconfig.h, is token for token what it is with Debian's own, for
x86-64 (this machine's headers, g++) and for arm64 (Debian's arm64
libpython3.11-dev from the folder of .ci/arm64-python, aarch64-linux-gnu-g++),
where that folder and compiler are present.

    /usr/bin/python3 tests/wheels/check_pyconfig.py

Prints one line per platform and "ok"; exits non-zero on a difference.
"""
import os
import runpy
import shutil
import subprocess
import sys
import sysconfig
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Run from its file rather than imported: buildtools/ on sys.path would hide the
# wheel package behind buildtools/wheel.py.
_source_lists = runpy.run_path(os.path.join(ROOT, "buildtools", "source_lists.py"))
read_lists, limited_api = _source_lists["read_lists"], _source_lists["limited_api"]


def preprocessed(compiler, include, extra):
    """_core.cpp after the preprocessor, blank lines dropped."""
    lists = read_lists()
    command = ([compiler, "-E", "-P"] + lists["STD_FLAGS_GNU"] +
               ["-DPy_LIMITED_API=" + limited_api(lists)[1], "-DNDEBUG", '-DVELKOR_VERSION="0"', "-I" + include] + extra +
               ["-I" + os.path.join(ROOT, d) for d in lists["INCLUDE_DIRS"] if d != "mex"] +
               [os.path.join(ROOT, lists["PYTHON_SOURCES"][0])])
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line.strip()]


def compare(name, compiler, headers, extra, folder):
    """Fails unless the two preprocessed texts are equal."""
    copy = os.path.join(folder, name)
    shutil.copytree(headers, copy, ignore=shutil.ignore_patterns("pyconfig.h"))
    shutil.copyfile(os.path.join(ROOT, "buildtools", "python", "pyconfig.h"), os.path.join(copy, "pyconfig.h"))
    theirs, ours = preprocessed(compiler, headers, extra), preprocessed(compiler, copy, extra)
    if theirs != ours:
        for number, (a, b) in enumerate(zip(theirs, ours)):
            if a != b:
                break
        sys.exit("FAIL: %s: the wheels' pyconfig.h changes line %d of the preprocessed _core.cpp:\n  Debian's: %s\n"
                 "  ours:     %s" % (name, number + 1, a, b))
    print("%s: %d lines of the preprocessed _core.cpp, the same with Debian's pyconfig.h and with the wheels'"
          % (name, len(ours)))


def main():
    with tempfile.TemporaryDirectory() as folder:
        compare("x86_64-linux-gnu", "g++", sysconfig.get_paths()["include"], [], folder)
        arm = os.environ.get("ARM64_PYTHON_ROOT", "/opt/debian-arm64-python")
        headers = os.path.join(arm, "usr", "include", "python3.11")
        if os.path.isdir(headers) and shutil.which("aarch64-linux-gnu-g++"):
            # Debian's pyconfig.h there names <aarch64-linux-gnu/python3.11/pyconfig.h>.
            compare("aarch64-linux-gnu", "aarch64-linux-gnu-g++", headers,
                    ["-idirafter", os.path.join(arm, "usr", "include")], folder)
        else:
            print("aarch64-linux-gnu: not compared (no %s, or no aarch64-linux-gnu-g++: .ci/setup --tests)" % headers)
    print("ok")


if __name__ == "__main__":
    main()
