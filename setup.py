# SPDX-License-Identifier: BSD-3-Clause
"""Builds the extension velkor._core from the sources and flags of
buildtools/lists.txt, the lists every build of the project reads."""
import os
import runpy
import sys
from concurrent.futures import ThreadPoolExecutor

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
# Run from its file rather than imported: buildtools/ on sys.path would hide the
# wheel package behind buildtools/wheel.py.
_source_lists = runpy.run_path(os.path.join(ROOT, "buildtools", "source_lists.py"))
read_lists, limited_api = _source_lists["read_lists"], _source_lists["limited_api"]


def processors():
    """The processors this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return os.cpu_count() or 1


class BuildExt(build_ext):
    """build_ext that compiles the extension's sources side by side, one per
    processor: the compiler's own compile() takes them one after another."""

    def build_extension(self, ext):
        # An extension of another tag left in the build folder (the abi3 one and a
        # version's own, say) would go into the wheel beside this one.
        target = self.get_ext_fullpath(ext.name)
        folder = os.path.dirname(target)
        stem = os.path.basename(target).split(".")[0]
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                if name.startswith(stem + ".") and name != os.path.basename(target) and name.endswith((".so", ".pyd")):
                    os.remove(os.path.join(folder, name))
        compile_one = self.compiler.compile

        def compile_all(sources, **kwargs):
            with ThreadPoolExecutor(processors()) as pool:
                parts = list(pool.map(lambda source: compile_one([source], **kwargs), sources))
            return [obj for part in parts for obj in part]

        self.compiler.compile = compile_all
        try:
            super().build_extension(ext)
        finally:
            del self.compiler.compile


lists = read_lists()
sources = list(lists["PYTHON_SOURCES"]) + list(lists["CORE_SOURCES"])
for stages in lists["PYTHON_STAGES"]:
    sources += lists[stages]
if os.name == "nt" and "GCC" not in os.environ.get("CC", ""):
    flags = lists["STD_FLAGS_MSVC"] + lists["FP_FLAGS_MSVC"]
else:
    flags = lists["STD_FLAGS_GNU"] + lists["FP_FLAGS_GNU"] + lists["VISIBILITY_FLAGS_GNU"]
version = lists["VERSION"][0]
# One extension for every CPython from 3.11 on: the stable ABI (abi3), whose
# buffer protocol the extension reads F and V through. 3.9 and 3.10 build the
# same source for their own version.
LIMITED_VERSION, LIMITED_VALUE, LIMITED_TAG = limited_api(lists)
LIMITED_API = sys.version_info >= LIMITED_VERSION
macros = [("VELKOR_VERSION", '"%s"' % version), ("NDEBUG", None)]
if LIMITED_API:
    macros.append(("Py_LIMITED_API", LIMITED_VALUE))
# setuptools' own build folder, inside the CMake build folder's name, which git
# ignores; made here, since a fresh clone has no build folder yet.
BUILD_BASE = os.path.join("build", "python")
os.makedirs(os.path.join(ROOT, BUILD_BASE), exist_ok=True)

setup(
    version=version,
    package_dir={"": "python"},
    packages=["velkor"],
    cmdclass={"build_ext": BuildExt},
    ext_modules=[
        Extension(
            "velkor._core",
            sources=sources,
            include_dirs=[d for d in lists["INCLUDE_DIRS"] if d != "mex"],
            define_macros=macros,
            extra_compile_args=flags,
            py_limited_api=LIMITED_API,
            language="c++",
        )
    ],
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE},
             **({"bdist_wheel": {"py_limited_api": LIMITED_TAG}} if LIMITED_API else {})},
)
