# SPDX-License-Identifier: BSD-3-Clause
"""Checks the wheels of buildtools/wheel.py, file by file, as an installer and
the platform's loader would see them:

- the name (velkor-<version>-<python>-<abi>-<platform>.whl) against the
  project's version, WHEEL's Tag lines against the name, every file of RECORD
  by its sha256 and size, METADATA's name, version and requirements, and the
  members: the package's Python files, the one extension named for its tag,
  and the dist-info;
- the extension itself, with the binary tools of its format:
  Linux (readelf, llvm-objdump, llvm-nm): a shared object for the machine of
  its tag, NEEDED only libraries that every glibc system of the manylinux
  policy has (no C++ runtime: libc++ is linked in), no run-path, no symbol
  version newer than the glibc of its tag (GLIBC_2.17 for manylinux_2_17), no
  GLIBCXX or CXXABI version at all, PyInit__core the only export;
  macOS (llvm-objdump, llvm-nm), as tests/check_macos_module.sh checks the MEX
  bundles: a 64-bit Mach-O bundle for the architecture in the two-level
  namespace, loading libSystem alone, the minimum macOS of the tag, no
  run-path, on arm64 a valid ad-hoc signature, _PyInit__core the only export,
  every import bound to libSystem by name except Python's, which are looked up
  in the interpreter that loads the bundle;
  Windows (MinGW's objdump), as tests/check_windows_module.sh checks the MEX
  files: a 64-bit DLL that exports PyInit__core alone and imports from
  python3.dll and Windows' own DLLs only, nothing from MinGW's;
  all: every Python function or data it takes is of the stable ABI of 3.11
  (abi3 wheels; on Windows also of buildtools/python/python3.def), no NumPy C-API
  symbol (PyArray_API, _import_array, PyUFunc_...) among its imports or in its
  symbol table, nor the capsule names that NumPy's import_array() reads
  (_ARRAY_API, numpy.core...) among its bytes, none of this
  machine's build paths, no fused multiply-add instruction and the vector
  kernels of the architecture present (tests/module_checks.sh).

    /usr/bin/python3 tests/wheels/check_wheel.py [--stable-abi FILE] WHEEL...

The stable ABI's names come from CPython 3.11's test_stable_abi_ctypes.py
(Debian: libpython3.11-testsuite; else a 3.11 under pyenv), or FILE. Prints a
few lines per wheel and "ok: <wheel>"; exits non-zero at the first failure.
"""
import argparse
import base64
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# What every glibc system of the manylinux policy provides (PEP 599's list).
MANYLINUX_LIBRARIES = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1", "libgcc_s.so.1",
                       "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}
WINDOWS_DLLS = re.compile(r"^(kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-[a-z0-9-]+\.dll|advapi32\.dll|"
                          r"ntdll\.dll)$")
NUMPY_SYMBOL = re.compile(r"PyArray|_import_array|PyUFunc|NPY_|numpy", re.I)
# What NumPy's C API leaves in an extension that uses it, even a stripped one: the
# names of the capsules that import_array() and import_umath() read, and the module
# they come from.
NUMPY_MARKERS = (b"_ARRAY_API", b"_UFUNC_API", b"numpy.core", b"_multiarray_umath")


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def tool(*command, stdin=None):
    r = subprocess.run(list(command), capture_output=True, text=True, input=stdin)
    if r.returncode != 0:
        fail("%s failed: %s" % (" ".join(command), r.stderr.strip()[-500:]))
    return r.stdout


def module_check(function, arch, text, label):
    """Runs a function of tests/module_checks.sh (no_fused_multiply_add,
    vector_paths_present) on text, the disassembly."""
    script = '. "%s/tests/module_checks.sh"; file="%s"; %s %s' % (ROOT, label, function, arch)
    r = subprocess.run(["bash", "-c", script], input=text, capture_output=True, text=True)
    if r.returncode != 0:
        fail(r.stderr.strip())


def stable_abi_names(path=None):
    """The names of CPython 3.11's stable ABI: the SYMBOL_NAMES that every
    platform has, from the generated test_stable_abi_ctypes.py."""
    candidates = [path] if path else (["/usr/lib/python3.11/test/test_stable_abi_ctypes.py"] +
                                      sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.11.*/lib/python3.11/"
                                                                          "test/test_stable_abi_ctypes.py"))))
    for candidate in candidates:
        if candidate and os.path.exists(candidate):
            text = open(candidate, encoding="utf-8").read()
            block = re.search(r"^SYMBOL_NAMES = \((.*?)^\)", text, re.S | re.M).group(1)
            names = set(re.findall(r'"([A-Za-z0-9_]+)"', block))
            if len(names) < 500:
                fail("%s lists only %d stable-ABI names" % (candidate, len(names)))
            # The two that the generator leaves out of that test, since a build with
            # Py_TRACE_REFS renames them; the stable ABI has them (every extension's
            # PyModule_Create and PyModule_FromDefAndSpec call them).
            return names | {"PyModule_Create2", "PyModule_FromDefAndSpec2"}, candidate
    fail("no test_stable_abi_ctypes.py of CPython 3.11 (Debian: libpython3.11-testsuite); pass --stable-abi")


def project_version():
    text = open(os.path.join(ROOT, "buildtools", "lists.txt"), encoding="utf-8").read()
    return re.search(r"^VERSION\s*=\s*(\S+)", text, re.M).group(1)


def def_names():
    """The names of buildtools/python/python3.def."""
    names = []
    text = open(os.path.join(ROOT, "buildtools", "python", "python3.def"), encoding="utf-8").read()
    body = text.split("EXPORTS", 1)[1]
    for line in body.splitlines():
        line = line.split(";")[0].strip()
        if line:
            names.append(line.split()[0])
    return names


def check_archive(path, z):
    """The wheel's name, members, WHEEL, RECORD and METADATA; returns (tags,
    the extension's member name)."""
    name = os.path.basename(path)
    m = re.match(r"^velkor-([^-]+)-([^-]+)-([^-]+)-([^-]+)\.whl$", name)
    if not m:
        fail("not a wheel name")
    version, pythons, abis, platforms = m.groups()
    if version != project_version():
        fail("version %s, the project's is %s" % (version, project_version()))
    tags = ["%s-%s-%s" % (p, a, q) for p in pythons.split(".") for a in abis.split(".") for q in platforms.split(".")]
    info = "velkor-%s.dist-info/" % version
    wheel = z.read(info + "WHEEL").decode()
    if re.findall(r"^Tag: (\S+)$", wheel, re.M) != tags:
        fail("WHEEL's tags %s are not those of the name %s" % (re.findall(r"^Tag: (\S+)$", wheel, re.M), tags))
    for line in ("Wheel-Version: 1.0", "Root-Is-Purelib: false"):
        if line not in wheel.splitlines():
            fail("WHEEL lacks %r" % line)
    if abis == "abi3":
        ext = "velkor/_core.pyd" if platforms.startswith("win") else "velkor/_core.abi3.so"
    else:
        ext = "velkor/_core.cpython-%s-x86_64-linux-gnu.so" % pythons[2:]
        if not platforms.startswith("manylinux") or not platforms.endswith("x86_64"):
            fail("a version wheel for %s" % platforms)
    python_files = sorted("velkor/" + f for f in os.listdir(os.path.join(ROOT, "python", "velkor")) if f.endswith(".py"))
    members = sorted(z.namelist())
    expected = sorted(python_files + [ext] + [info + f for f in ("LICENSE", "METADATA", "WHEEL", "top_level.txt",
                                                                 "RECORD")])
    if members != expected:
        fail("members %s, not %s" % (members, expected))
    records = {}
    for line in z.read(info + "RECORD").decode().splitlines():
        member, digest, size = line.rsplit(",", 2)
        records[member] = (digest, size)
    if set(records) != set(members) or records[info + "RECORD"] != ("", ""):
        fail("RECORD does not list every member once")
    for member in members:
        if member == info + "RECORD":
            continue
        data = z.read(member)
        digest = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        if records[member] != (digest, str(len(data))):
            fail("RECORD's hash or size of %s is wrong" % member)
    meta = z.read(info + "METADATA").decode().split("\n\n", 1)[0].splitlines()
    for line in ("Name: velkor", "Version: " + version, "Requires-Dist: numpy", "Requires-Python: >=3.9"):
        if line not in meta:
            fail("METADATA lacks %r" % line)
    print("  tags: %s; %d members, RECORD's sha256s hold" % (", ".join(tags), len(members)))
    return tags, ext


def python_imports_ok(names, abi3, stable, extra=()):
    """Python's names among imports: of the stable ABI for abi3, and no NumPy."""
    python = sorted(n for n in names if re.match(r"^_?Py", n))
    numpy = sorted(n for n in names if NUMPY_SYMBOL.search(n))
    if numpy:
        fail("references NumPy's C API: %s" % numpy)
    if abi3:
        outside = [n for n in python if n not in stable]
        if outside:
            fail("imports names outside the stable ABI: %s" % outside)
    for n in extra:
        if n not in python:
            fail("does not import %s" % n)
    return python


def no_numpy(ext, nm):
    """No NumPy C-API name in the file's whole symbol table (nm: the command that
    lists it; a stripped file has none left) or anywhere in its bytes."""
    symbols = tool(*nm, ext) if nm else ""
    found = sorted(set(n for n in symbols.split() if NUMPY_SYMBOL.search(n)))
    if found:
        fail("names NumPy's C API: %s" % found)
    data = open(ext, "rb").read()
    for marker in NUMPY_MARKERS:
        if marker in data:
            fail("holds %r, which NumPy's C API reads" % marker.decode())


def check_linux(ext, tags, abi3, stable, label):
    platform = tags[0].split("-")[2]
    m = re.match(r"^manylinux_(\d+)_(\d+)_(x86_64|aarch64)$", platform)
    if not m:
        fail("platform tag %s" % platform)
    glibc, arch = (int(m.group(1)), int(m.group(2))), m.group(3)
    header = tool("readelf", "-h", ext)
    machine = {"x86_64": "Advanced Micro Devices X86-64", "aarch64": "AArch64"}[arch]
    for want in ("ELF64", "DYN (Shared object file)", machine):
        if want not in header:
            fail("ELF header lacks %s" % want)
    dynamic = tool("readelf", "-d", ext)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    if not set(needed) <= MANYLINUX_LIBRARIES:
        fail("needs %s" % sorted(set(needed) - MANYLINUX_LIBRARIES))
    if re.search(r"\((RPATH|RUNPATH)\)", dynamic):
        fail("has a run-path")
    symbols = tool("llvm-objdump", "-T", ext)
    versions = set(re.findall(r"\b(GLIBC|GLIBCXX|CXXABI|GCC)_([0-9.]+)\b", symbols))
    glibcs = sorted(tuple(int(v) for v in ver.split(".")) for kind, ver in versions if kind == "GLIBC")
    others = sorted("%s_%s" % v for v in versions if v[0] != "GLIBC")
    if others:
        fail("needs the versions %s (of the C++ or GCC runtime)" % others)
    if not glibcs or glibcs[-1][:2] > glibc:
        fail("needs GLIBC_%s, newer than the tag's %d.%d" % (".".join(map(str, glibcs[-1])) if glibcs else "?",
                                                               *glibc))
    defined = sorted(set(tool("llvm-nm", "-D", "--defined-only", ext).split()[2::3]))
    if defined != ["PyInit__core"]:
        fail("exports %s" % defined)
    undefined = [line.split()[-1] for line in tool("llvm-nm", "-D", "--undefined-only", ext).splitlines()]
    python = python_imports_ok([u.split("@")[0] for u in undefined], abi3, stable, ("PyObject_GetBuffer",))
    no_numpy(ext, ["llvm-nm", "-a"])
    code = tool("llvm-objdump", "-d", ext)
    module_check("no_fused_multiply_add", "", code, label)
    module_check("vector_paths_present", arch, code, label)
    print("  NEEDED %s; newest symbol version GLIBC_%s (tag: %d.%d); exports PyInit__core only; %d Python imports%s, "
          "no NumPy C-API symbol; no fused multiply-add; %s kernels present"
          % (" ".join(needed), ".".join(map(str, glibcs[-1])), *glibc, len(python),
             " (all stable ABI)" if abi3 else "", "AVX and AVX-512" if arch == "x86_64" else "NEON"))


def check_macos(ext, tags, stable, label, paths):
    m = re.match(r"^macosx_(\d+)_(\d+)_(arm64|x86_64)$", tags[0].split("-")[2])
    if not m:
        fail("platform tag %s" % tags[0])
    minos, arch = "%s.%s" % (m.group(1), m.group(2)), m.group(3)
    headers = tool("llvm-objdump", "--macho", "--private-headers", ext)
    header = headers.split("magic", 1)[1].splitlines()[1].split()
    magic, cpu, filetype, flags = header[0], header[1], header[4], header[7:]
    if magic != "MH_MAGIC_64" or cpu != {"arm64": "ARM64", "x86_64": "X86_64"}[arch]:
        fail("a %s %s file, not a 64-bit Mach-O for %s" % (magic, cpu, arch))
    if filetype != "BUNDLE" or "TWOLEVEL" not in flags:
        fail("a %s with flags %s, not a two-level bundle" % (filetype, flags))
    commands = re.findall(r"^\s*cmd (LC_[A-Z0-9_]+)$", headers, re.M)
    for forbidden in ("LC_RPATH", "LC_DYLD_ENVIRONMENT", "LC_LOAD_WEAK_DYLIB", "LC_REEXPORT_DYLIB", "LC_ID_DYLIB"):
        if forbidden in commands:
            fail("has %s" % forbidden)
    build = re.search(r"cmd LC_BUILD_VERSION.*?ntools", headers, re.S)
    found = re.search(r"^\s*minos (\S+)$", build.group(0), re.M).group(1) if build else None
    if not build or "platform macos" not in build.group(0) or found != minos:
        fail("minimum macOS %s, not the tag's %s" % (found, minos))
    if arch == "arm64":
        if "LC_CODE_SIGNATURE" not in commands:
            fail("no code signature (arm64 runs no unsigned code)")
        tool(sys.executable, os.path.join(ROOT, "tests", "check_code_signature.py"), ext)
    dylibs = [line.strip().split(" (")[0] for line in tool("llvm-objdump", "--macho", "--dylibs-used", ext)
              .splitlines()[1:] if line.strip()]
    if dylibs != ["/usr/lib/libSystem.B.dylib"]:
        fail("loads %s" % dylibs)
    exports = re.findall(r"^0x[0-9A-Fa-f]+\s+(\S+)", tool("llvm-objdump", "--macho", "--exports-trie", ext), re.M)
    if exports != ["_PyInit__core"]:
        fail("exports %s" % exports)
    external = tool("llvm-nm", "-g", "--defined-only", ext).split()[2::3]
    if external != ["_PyInit__core"]:
        fail("external symbols %s" % external)
    looked_up, system = [], 0
    for line in tool("llvm-nm", "-m", "--undefined-only", ext).splitlines():
        name = line.split()[2]
        if line.endswith("(from libSystem)"):
            system += 1
            if NUMPY_SYMBOL.search(name):
                fail("imports %s" % name)
        elif line.endswith("(dynamically looked up)"):
            looked_up.append(name[1:])
        else:
            fail("imports %s from elsewhere: %s" % (name, line))
        if "weak" in line:
            fail("imports %s weakly" % name)
    python = python_imports_ok(looked_up, True, stable, ("PyObject_GetBuffer",))
    if len(python) != len(looked_up):
        fail("looks up names that are not Python's: %s" % sorted(set(looked_up) - set(python)))
    no_numpy(ext, ["llvm-nm", "-a"])
    for table in ("bind", "lazy-bind"):
        for line in tool("llvm-objdump", "--macho", "--" + table, ext).splitlines():
            words = line.split()
            if words and words[0].startswith("__"):
                library, name = words[-2], words[-1][1:]
                if library == "flat-namespace" and name not in python:
                    fail("its %s table looks up %s flat" % (table, name))
                if library not in ("libSystem", "flat-namespace"):
                    fail("its %s table binds %s to %s" % (table, name, library))
    if tool("llvm-objdump", "--macho", "--weak-bind", ext).count("\n__"):
        fail("has weak bindings")
    data = open(ext, "rb").read()
    for path in paths:
        if path.encode() in data:
            fail("holds the path %s" % path)
    code = tool("llvm-objdump", "-d", ext)
    module_check("no_fused_multiply_add", "", code, label)
    module_check("vector_paths_present", "aarch64" if arch == "arm64" else "x86_64", code, label)
    print("  a two-level %s bundle, minimum macOS %s%s; loads libSystem only (%d imports from it); exports "
          "_PyInit__core only; %d Python names looked up in the interpreter, all stable ABI, no NumPy C-API symbol; "
          "no fused multiply-add; %s kernels present"
          % (arch, minos, ", an ad-hoc signature that holds" if arch == "arm64" else "", system, len(python),
             "NEON" if arch == "arm64" else "AVX and AVX-512"))


def check_windows(ext, stable, label, paths):
    objdump = "x86_64-w64-mingw32-objdump"
    table = tool(objdump, "-p", ext)
    if not re.search(r"^Magic\s+020b", table, re.M):
        fail("not a 64-bit PE file")
    characteristics = re.search(r"^Characteristics.*?^$", table, re.S | re.M).group(0)
    if not re.search(r"\sDLL$", characteristics, re.M):
        fail("not a DLL")
    imports, dll = {}, None
    section = table.split("The Import Tables", 1)[1].split("The Export Tables", 1)[0]
    for line in section.splitlines():
        m = re.match(r"^\s*DLL Name: (\S+)$", line)
        if m:
            dll = m.group(1)
            imports[dll] = []
            continue
        m = re.match(r"^\s+[0-9a-f]+\s+[0-9a-f]+\s+(\S+)$", line)
        if dll and m:
            imports[dll].append(m.group(1))
    for name in imports:
        if name.lower() != "python3.dll" and not WINDOWS_DLLS.match(name.lower()):
            fail("imports from %s" % name)
    if "python3.dll" not in imports:
        fail("does not import python3.dll (DLLs: %s)" % sorted(imports))
    listed = def_names()
    outside = [n for n in imports["python3.dll"] if n not in listed]
    if outside:
        fail("imports %s from python3.dll, which python3.def does not list" % outside)
    not_stable = [n for n in listed if n not in stable]
    if not_stable:
        fail("python3.def lists names outside the stable ABI: %s" % not_stable)
    every = [n for names in imports.values() for n in names]
    python_imports_ok(every, True, stable, ("PyObject_GetBuffer",))
    no_numpy(ext, [objdump, "-t"])
    exports = re.findall(r"^\s*\[\s*\d+\] (\S+)$", re.search(r"^\[Ordinal/Name Pointer\] Table.*?^$", table,
                                                                 re.S | re.M).group(0), re.M)
    if exports != ["PyInit__core"]:
        fail("exports %s" % exports)
    data = open(ext, "rb").read()
    for path in paths:
        if path.encode() in data:
            fail("holds the path %s" % path)
    code = tool(objdump, "-d", ext)
    module_check("no_fused_multiply_add", "", code, label)
    module_check("vector_paths_present", "x86_64", code, label)
    print("  a 64-bit DLL; imports from %s; %d names from python3.dll, all in python3.def and the stable ABI, no "
          "NumPy C-API symbol; exports PyInit__core only; no fused multiply-add; AVX and AVX-512 kernels present"
          % (", ".join(sorted(imports)), len(imports["python3.dll"])))


def zig_folders():
    """Zig's folder, as buildtools/wheel.py finds Zig (ZIG, the project's install,
    or PATH): no extension may name it. Empty without Zig."""
    zig = os.environ.get("ZIG") or "/opt/zig-0.11.0/zig"
    if not os.path.exists(zig):
        zig = shutil.which("zig")
    return [os.path.dirname(os.path.realpath(zig))] if zig else []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("wheels", nargs="+")
    parser.add_argument("--stable-abi")
    parser.add_argument("--path", action="append", default=[],
                        help="a folder of this machine that no extension may name (the work folder; "
                             "the project's and Zig's are always checked)")
    args = parser.parse_args()
    try:
        stable, source = stable_abi_names(args.stable_abi)
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    print("stable ABI: %d names, from %s" % (len(stable), source))
    paths = [ROOT] + args.path + zig_folders()
    for path in args.wheels:
        label = os.path.basename(path)
        print(label)
        try:
            with zipfile.ZipFile(path) as z, tempfile.TemporaryDirectory() as folder:
                tags, member = check_archive(path, z)
                ext = z.extract(member, folder)
                platform = tags[0].split("-")[2]
                abi3 = tags[0].split("-")[1] == "abi3"
                if platform.startswith("manylinux"):
                    check_linux(ext, tags, abi3, stable, label)
                    data = open(ext, "rb").read()
                    for p in paths:
                        if p.encode() in data:
                            fail("holds the path %s" % p)
                elif platform.startswith("macosx"):
                    check_macos(ext, tags, stable, label, paths)
                elif platform == "win_amd64":
                    check_windows(ext, stable, label, paths)
                else:
                    fail("no checks for the platform %s" % platform)
        except Failure as e:
            print("FAIL: %s: %s" % (label, e), file=sys.stderr)
            return 1
        print("ok: %s" % label)
    return 0


if __name__ == "__main__":
    sys.exit(main())
