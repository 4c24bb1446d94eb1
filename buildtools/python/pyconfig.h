/* SPDX-License-Identifier: BSD-3-Clause */
/* The pyconfig.h of the cross-built wheels (buildtools/wheel.py): what CPython's
 * public headers read from pyconfig.h when they are compiled with Py_LIMITED_API,
 * for every target the wheels are built for. It stands in for the pyconfig.h that
 * each platform's CPython build writes (Debian's is for this machine only, and
 * names the target's own file by its folder), beside a copy of Debian's headers,
 * which are the same on every platform.
 *
 * Under the limited API the headers read from it the sizes of the C types, how
 * Py_ssize_t is declared, on Windows how functions and data come from Python's
 * DLL, and elsewhere which system headers Python.h includes under which feature
 * macros (set here as CPython's configure sets them); the rest of a CPython
 * build's pyconfig.h (its HAVE_ list of the system's functions) reaches no
 * declaration an extension sees. The sizes come from the compiler, which knows
 * the target: the values CPython's configure finds there.
 * tests/wheels/check_pyconfig.py checks that _core.cpp preprocesses to the same
 * text with this file as with Debian's own, for x86-64 and for arm64 Linux. */
#ifndef VELKOR_WHEEL_PYCONFIG_H
#define VELKOR_WHEEL_PYCONFIG_H

#if !defined(Py_LIMITED_API)
#error "this pyconfig.h serves the limited API only: compile with Py_LIMITED_API"
#endif

#define SIZEOF_INT __SIZEOF_INT__
#define SIZEOF_LONG __SIZEOF_LONG__
#define SIZEOF_LONG_LONG __SIZEOF_LONG_LONG__
#define SIZEOF_VOID_P __SIZEOF_POINTER__
#define SIZEOF_SIZE_T __SIZEOF_SIZE_T__
#define SIZEOF_WCHAR_T __SIZEOF_WCHAR_T__
/* The docstrings of PyDoc_STR stay in (CPython's default build). */
#define WITH_DOC_STRINGS 1
#define HAVE_WCHAR_H 1

#if defined(_WIN32)
/* Windows x64, as CPython's PC/pyconfig.h says for it: the Windows platform
 * macros, Windows' threads, Py_ssize_t as a 64-bit integer of its own, and the
 * API imported from a DLL (python3.dll: the import library that wheel.py makes
 * names it), with PyInit__core exported by __declspec(dllexport). */
#if !defined(_WIN64)
#error "only 64-bit Windows is built"
#endif
#define MS_WIN32
#define MS_WIN64
#define MS_WINDOWS
#define NT_THREADS
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL
typedef long long Py_ssize_t;
#define HAVE_PY_SSIZE_T 1
#define PY_SSIZE_T_MAX LLONG_MAX
#else
/* Linux and macOS: pid_t is an int, ssize_t is Py_ssize_t, and the system headers
 * that Debian's pyconfig.h has Python.h include, with the feature macros CPython's
 * configure sets for the system's headers there (on macOS only Darwin's own: it
 * defines no POSIX or X/Open level there). */
#define _DARWIN_C_SOURCE 1
#if !defined(__APPLE__)
#define _FILE_OFFSET_BITS 64
#define _LARGEFILE_SOURCE 1
#define _NETBSD_SOURCE 1
#define _POSIX_C_SOURCE 200809L
#define _REENTRANT 1
#define _XOPEN_SOURCE 700
#define _XOPEN_SOURCE_EXTENDED 1
#define __BSD_VISIBLE 1
#endif
#define SIZEOF_PID_T __SIZEOF_INT__
#define HAVE_SSIZE_T 1
#define HAVE_FORK 1
#define HAVE_CLOCK_GETTIME 1
#define HAVE_SYS_SELECT_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TIME_H 1
#define PY_FORMAT_SIZE_T "z"
#endif

#endif
