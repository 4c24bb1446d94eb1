# SPDX-License-Identifier: BSD-3-Clause
"""Builds the wheels of the Python package velkor for the platforms a release
publishes, on this Linux machine: setuptools builds only for the machine it
runs on, so this script compiles velkor._core with each target's cross
compiler from the sources and flags of buildtools/lists.txt (those setup.py
reads) and zips it with the package's Python files into a wheel.

    /usr/bin/python3 buildtools/wheel.py [--out DIR] [--work DIR] [--jobs N]
        [--python PYTHON]... [--fill-store] TARGET...

TARGET is one of:
  linux-x86_64    manylinux_2_17_x86_64 (manylinux2014_x86_64), by Zig for glibc 2.17
  linux-aarch64   manylinux_2_17_aarch64 (manylinux2014_aarch64), the same for arm64
  macos-arm64     macosx_11_0_arm64, by Zig and ld64.lld as the MEX modules for macOS
  macos-x86_64    macosx_10_15_x86_64, the same for Intel Macs
  windows-x86_64  win_amd64, by MinGW-w64, linked against python3.dll

Every wheel is cp311-abi3: the extension is compiled with Py_LIMITED_API for
3.11 against Debian's Python headers (the same on every platform) and
buildtools/python/pyconfig.h (which stands in for each platform's own). With
--python naming a CPython 3.9 or 3.10 of this machine, linux-x86_64 is built
for that version instead (cp39-cp39, cp310-cp310), against that
interpreter's own headers, which are this platform's, beside the abi3 one.

The flags are those of every build of the project: the language standard, no
fused multiply-add, no fast-math, hidden visibility, -O2 (setup.py's level);
never a machine-specific instruction set. On Linux the C++ runtime (Zig's
libc++) is linked in and only PyInit__core is exported (a version script); on
macOS the bundle takes Python's functions from the interpreter that loads it
(-undefined dynamic_lookup), every other import names libSystem; on Windows
libstdc++ and libgcc are linked in, and the import library of python3.dll is
made from buildtools/python/python3.def. tests/wheels/check_wheel.py checks
each wheel's tags, records and binary.

Zig builds its libc++ for each Linux target at the first link (a minute on two
cores). --fill-store builds the Linux targets whose runtime is not yet in the
store beside Zig (<Zig's folder>/runtimes/, as .ci/zig-runtimes does for the
CMake builds) and keeps it there; later builds start from it (.ci/setup --tests
runs it). Prints the path of each wheel it writes.
"""
import argparse
import base64
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tomllib
import zipfile
from concurrent.futures import ThreadPoolExecutor

from source_lists import ROOT, limited_api, read_lists
HERE = os.path.join(ROOT, "buildtools", "python")

# The targets: the compiler family, its target name, and the platform tags of the
# wheel (the first the PEP 600 name, the second its legacy alias).
TARGETS = {
    "linux-x86_64": ("zig-linux", "x86_64-linux-gnu.2.17", ["manylinux_2_17_x86_64", "manylinux2014_x86_64"]),
    "linux-aarch64": ("zig-linux", "aarch64-linux-gnu.2.17", ["manylinux_2_17_aarch64", "manylinux2014_aarch64"]),
    "macos-arm64": ("zig-macos", "aarch64-macos", None),
    "macos-x86_64": ("zig-macos", "x86_64-macos", None),
    "windows-x86_64": ("mingw", "x86_64-w64-mingw32", ["win_amd64"]),
}
_, LIMITED_API, LIMITED_TAG = limited_api(read_lists())


def run(command, **kwargs):
    """Runs a command, its output shown only when it fails."""
    r = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if r.returncode != 0:
        sys.stderr.write("wheel.py: failed: %s\n%s%s" % (shlex.join(command), r.stdout, r.stderr))
        raise SystemExit(1)
    return r.stdout


def find_zig():
    zig = os.environ.get("ZIG") or "/opt/zig-0.11.0/zig"
    if not os.path.exists(zig):
        zig = shutil.which("zig")
    if not zig:
        raise SystemExit("wheel.py: Zig not found; run .ci/install-zig or set ZIG")
    return zig


def store_folder(zig, triple):
    """The folder of Zig's runtime for a Linux target in the store beside Zig
    (ZIG_RUNTIME_STORE, by default <Zig's folder>/runtimes), named as
    cmake/toolchains/zig.cmake names its own."""
    store = os.environ.get("ZIG_RUNTIME_STORE") or os.path.join(os.path.dirname(os.path.realpath(zig)), "runtimes")
    return os.path.join(store, "zig-" + run([zig, "version"]).strip(), triple)


def limited_headers(work):
    """A copy of Debian's Python headers (3.11) with the wheels' pyconfig.h in
    place of Debian's, which only names the machine's own configuration."""
    source = sysconfig.get_paths()["include"]
    patchlevel = open(os.path.join(source, "patchlevel.h"), encoding="utf-8").read()
    version = tuple(int(v) for v in re.search(r'#define PY_VERSION\s+"(\d+)\.(\d+)', patchlevel).groups())
    if version < (3, 11):
        raise SystemExit("wheel.py: the abi3 wheels need Python 3.11's headers or later; %s has %d.%d"
                         % (source, *version))
    folder = os.path.join(work, "include", "python")
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    shutil.copytree(source, folder, ignore=shutil.ignore_patterns("pyconfig.h"))
    shutil.copyfile(os.path.join(HERE, "pyconfig.h"), os.path.join(folder, "pyconfig.h"))
    return folder


class Build:
    """One target's objects, extension and wheel."""

    def __init__(self, target, args, lists):
        self.target, self.args, self.lists = target, args, lists
        self.family, self.triple, self.platforms = TARGETS[target]
        self.work = os.path.join(args.work, target)
        os.makedirs(self.work, exist_ok=True)
        self.env = dict(os.environ)
        if self.family == "zig-linux":
            self.zig = find_zig()
            self.cache = os.path.join(self.work, "zig-global")
            self.env.update(ZIG_GLOBAL_CACHE_DIR=self.cache, ZIG_LOCAL_CACHE_DIR=os.path.join(self.work, "zig-local"))
            self.from_store()
            self.cxx = [self.zig, "c++", "-target", self.triple, "-g0"]
            self.cc = [self.zig, "cc", "-target", self.triple, "-g0"]
        elif self.family == "zig-macos":
            self.configure_macos()
        else:
            self.cxx = [self.triple + "-g++-posix"]

    def from_store(self):
        folder = store_folder(self.zig, self.triple)
        mark = os.path.join(self.cache, "from-store")
        if os.path.exists(os.path.join(folder, "complete")) and not os.path.exists(mark):
            shutil.copytree(os.path.join(folder, "cache"), self.cache, dirs_exist_ok=True)
            with open(mark, "w", encoding="utf-8") as f:
                f.write(folder + "\n")

    def fill_store(self):
        folder = store_folder(self.zig, self.triple)
        if os.path.exists(os.path.join(folder, "complete")):
            return
        if os.path.isdir(folder):
            shutil.rmtree(folder)
        shutil.copytree(self.cache, os.path.join(folder, "cache"), ignore=shutil.ignore_patterns("tmp", "from-store"))
        with open(os.path.join(folder, "complete"), "w", encoding="utf-8") as f:
            f.write(self.triple + "\n")
        print("wheel.py: the runtime for %s is in %s" % (self.triple, folder), file=sys.stderr)

    def configure_macos(self):
        """A configured CMake folder of the project with cmake/toolchains/zig.cmake
        for the target: its compiler wrapper, the macOS SDK it assembles and the C++
        runtime it builds or takes from the store, as the MEX modules use them."""
        folder = os.path.join(self.work, "cmake")
        command = ["cmake", "-S", ROOT, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                   "-DVELKOR_WITH_OCTAVE=OFF", "-DCMAKE_TOOLCHAIN_FILE=%s/cmake/toolchains/zig.cmake" % ROOT,
                   "-DZIG_TARGET=" + self.triple]
        if os.environ.get("ZIG"):
            command.append("-DZIG=" + os.environ["ZIG"])
        run(command)
        cache = {}
        with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                m = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line.rstrip("\n"))
                if m:
                    cache[m.group(1)] = m.group(2)
        zig_work = cache["ZIG_WORK_DIR"]
        self.cxx = [os.path.join(zig_work, "bin", "c++")]
        self.linker = cache["CMAKE_LINKER"]
        self.sdk = os.path.join(zig_work, "macos-sdk")
        self.runtime = [os.path.join(zig_work, "runtime", name)
                        for name in ("libc++.a", "libc++abi.a", "libcompiler_rt.a")]
        arch = "arm64" if self.triple.startswith("aarch64") else "x86_64"
        self.arch = arch
        self.minos = self.lists["MACOS_MIN_ARM64" if arch == "arm64" else "MACOS_MIN_X86_64"][0]
        self.sdk_version = self.lists["MACOS_SDK"][0]
        major, minor = (self.minos.split(".") + ["0"])[:2]
        self.platforms = ["macosx_%s_%s_%s" % (major, minor, arch)]

    def compile(self, sources, include, macros, folder):
        """Objects of sources in folder, side by side on the jobs."""
        os.makedirs(folder, exist_ok=True)
        flags = (["-O2"] + self.lists["STD_FLAGS_GNU"] + self.lists["FP_FLAGS_GNU"] +
                 self.lists["VISIBILITY_FLAGS_GNU"] + ["-D" + m for m in macros])
        if self.family != "mingw":
            flags.append("-fPIC")
        includes = ["-I" + include] + ["-I" + os.path.join(ROOT, d) for d in self.lists["INCLUDE_DIRS"] if d != "mex"]

        def one(source):
            obj = os.path.join(folder, os.path.basename(source) + ".o")
            run(self.cxx + flags + includes + ["-c", os.path.join(ROOT, source), "-o", obj], env=self.env)
            return obj

        return list(self.args.pool.map(one, sources))

    def link(self, objects, output):
        if self.family == "zig-linux":
            script = os.path.join(self.work, "core.map")
            with open(script, "w", encoding="utf-8") as f:
                f.write("{ global: PyInit__core; local: *; };\n")
            fini = os.path.join(self.work, "dso-fini.o")
            if not os.path.exists(fini):
                run(self.cc + ["-O2", "-fPIC", "-c", os.path.join(ROOT, "cmake", "toolchains", "zig-dso-fini.c"),
                               "-o", fini], env=self.env)
            # glibc 2.17 keeps dlopen and dl_iterate_phdr's neighbours in libdl and the
            # threads in libpthread (core/kept_workers.cpp, core/native_thread.cpp).
            run(self.cxx + ["-O2", "-shared", "-fPIC", "-Wl,--version-script," + script, "-Wl,--strip-all",
                            "-o", output] + objects + [fini, "-ldl", "-lpthread"], env=self.env)
        elif self.family == "zig-macos":
            run([self.linker, "-bundle", "-arch", self.arch, "-platform_version", "macos", self.minos,
                 self.sdk_version, "-dead_strip", "-S", "-undefined", "dynamic_lookup",
                 "-exported_symbol", "_PyInit__core", "-o", output] + objects + self.runtime +
                [os.path.join(self.sdk, "usr", "lib", "libSystem.tbd")])
        else:
            implib = os.path.join(self.work, "libpython3.a")
            run([self.triple + "-dlltool", "-d", os.path.join(HERE, "python3.def"), "-l", implib])
            # No link time in the PE header: the same objects give the same file.
            run(self.cxx + ["-shared", "-s", "-Wl,--no-insert-timestamp"] + self.lists["LINK_FLAGS_MINGW"] +
                ["-o", output] + objects + [implib])

    def build(self, abis):
        """The wheels of this target, one per ABI: (python tag, abi tag, headers,
        extension file name, macros)."""
        version = self.lists["VERSION"][0]
        core = list(self.lists["CORE_SOURCES"])
        for stages in self.lists["PYTHON_STAGES"]:
            core += self.lists[stages]
        # The core's objects include no Python header: one set serves every ABI.
        base = ['VELKOR_VERSION="%s"' % version, "NDEBUG"]
        core_objects = self.compile(core, abis[0][2], base, os.path.join(self.work, "obj"))
        wheels = []
        for python_tag, abi_tag, include, name, macros in abis:
            folder = os.path.join(self.work, "obj-" + abi_tag)
            objects = self.compile(self.lists["PYTHON_SOURCES"], include, base + macros, folder) + core_objects
            ext = os.path.join(self.work, "ext-" + abi_tag, name)
            os.makedirs(os.path.dirname(ext), exist_ok=True)
            self.link(objects, ext)
            tags = ["%s-%s-%s" % (python_tag, abi_tag, p) for p in self.platforms]
            wheels.append(write_wheel(self.args.out, version, tags, ext, name))
        return wheels


def record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def metadata(version):
    """METADATA from pyproject.toml's [project] table, as setuptools writes it."""
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as f:
        project = tomllib.load(f)["project"]
    lines = ["Metadata-Version: 2.1", "Name: " + project["name"], "Version: " + version,
             "Summary: " + project["description"], "License: " + project["license"]["text"],
             "Requires-Python: " + project["requires-python"], "Description-Content-Type: text/markdown",
             "License-File: LICENSE"]
    lines += ["Requires-Dist: " + d for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append("Provides-Extra: " + extra)
        lines += ["Requires-Dist: %s ; extra == '%s'" % (r, extra) for r in requirements]
    readme = open(os.path.join(ROOT, project["readme"]), encoding="utf-8").read()
    return "\n".join(lines) + "\n\n" + readme


def write_wheel(out, version, tags, ext, name):
    """The wheel of the package with the extension ext (named name in the
    package): the package's .py files, the extension, and the dist-info. Entries
    in a fixed order with a fixed time, so the same files give the same wheel."""
    package = os.path.join(ROOT, "python", "velkor")
    info = "velkor-%s.dist-info" % version
    files = []
    for py in sorted(f for f in os.listdir(package) if f.endswith(".py")):
        files.append(("velkor/" + py, open(os.path.join(package, py), "rb").read(), 0o644))
    files.append(("velkor/" + name, open(ext, "rb").read(), 0o755))
    wheel = ["Wheel-Version: 1.0", "Generator: velkor buildtools/wheel.py", "Root-Is-Purelib: false"]
    wheel += ["Tag: " + t for t in tags]
    files.append((info + "/LICENSE", open(os.path.join(ROOT, "LICENSE"), "rb").read(), 0o644))
    files.append((info + "/METADATA", metadata(version).encode(), 0o644))
    files.append((info + "/WHEEL", ("\n".join(wheel) + "\n").encode(), 0o644))
    files.append((info + "/top_level.txt", b"velkor\n", 0o644))
    record = "".join("%s,%s,%d\n" % (path, record_hash(data), len(data)) for path, data, _ in files)
    record += info + "/RECORD,,\n"
    files.append((info + "/RECORD", record.encode(), 0o644))
    python_tag, abi_tag, _ = tags[0].split("-", 2)
    platform = ".".join(t.split("-", 2)[2] for t in tags)
    path = os.path.join(out, "velkor-%s-%s-%s-%s.whl" % (version, python_tag, abi_tag, platform))
    os.makedirs(out, exist_ok=True)
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for arcname, data, mode in files:
            entry = zipfile.ZipInfo(arcname, date_time=(1980, 1, 1, 0, 0, 0))
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, data)
    os.replace(path + ".part", path)
    return path


def version_abi(python):
    """(python tag, abi tag, headers, extension name, macros) of a CPython 3.9 or
    3.10 interpreter of this machine, for its own version of the extension."""
    code = ("import sys, sysconfig; print(sys.version_info[0], sys.version_info[1], sysconfig.get_paths()['include'], "
            "sysconfig.get_config_var('EXT_SUFFIX'), sys.implementation.name)")
    major, minor, include, suffix, implementation = run([python, "-c", code]).split()
    if implementation != "cpython" or (int(major), int(minor)) not in ((3, 9), (3, 10)):
        raise SystemExit("wheel.py: --python takes CPython 3.9 or 3.10 (the abi3 wheel serves 3.11 on); %s is %s %s.%s"
                         % (python, implementation, major, minor))
    if not suffix.endswith("-x86_64-linux-gnu.so"):
        raise SystemExit("wheel.py: %s is not a CPython for x86-64 Linux (%s)" % (python, suffix))
    tag = "cp%s%s" % (major, minor)
    return (tag, tag, include, "_core" + suffix, [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("targets", nargs="+", choices=sorted(TARGETS))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "wheels", "dist"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "wheels", "work"))
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS") or os.cpu_count() or 1))
    parser.add_argument("--python", action="append", default=[],
                        help="a CPython 3.9 or 3.10: linux-x86_64 for that version too")
    parser.add_argument("--fill-store", action="store_true", help="keep Zig's Linux runtimes in the store")
    args = parser.parse_args()
    args.out, args.work = os.path.abspath(args.out), os.path.abspath(args.work)
    lists = read_lists()
    if args.python and "linux-x86_64" not in args.targets:
        parser.error("--python builds linux-x86_64 for another version: name that target")
    headers = limited_headers(args.work)
    targets = [t for t in args.targets
               if not args.fill_store or (TARGETS[t][0] == "zig-linux" and  # else nothing to keep, or kept already
                                          not os.path.exists(os.path.join(store_folder(find_zig(), TARGETS[t][1]),
                                                                          "complete")))]
    versions = [version_abi(python) for python in args.python]

    def one(target):
        build = Build(target, args, lists)
        name = "_core.pyd" if build.family == "mingw" else "_core.abi3.so"
        abis = [(LIMITED_TAG, "abi3", headers, name, ["Py_LIMITED_API=" + LIMITED_API])]
        if target == "linux-x86_64":
            abis += versions
        paths = build.build(abis)
        if args.fill_store and build.family == "zig-linux":
            build.fill_store()
        return paths

    # The targets side by side, their compiles on one pool of the jobs, so that one
    # target's link runs beside another's compiles.
    with ThreadPoolExecutor(args.jobs) as args.pool, ThreadPoolExecutor(max(1, len(targets))) as builds:
        for paths in list(builds.map(one, targets)):
            for path in paths:
                print(path)


if __name__ == "__main__":
    main()
