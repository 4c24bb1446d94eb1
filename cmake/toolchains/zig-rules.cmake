# SPDX-License-Identifier: BSD-3-Clause
# Link rules of the builds of zig.cmake, read by CMake after its own rules.
#
# Linux: linker options reach Zig as -Wl,a,b (CMake's default for Clang is
# -Xlinker a -Xlinker b, in which Zig takes no --version-script), and every shared
# object links the finaliser of zig-dso-fini.c (CMake's rule, with that object).
#
# macOS: the modules are bundles linked by ld64.lld for the architecture and the
# minimum macOS, with libc++, libc++abi and the compiler runtime built by Zig for
# that target linked in, and libSystem from the SDK that zig.cmake assembled. The
# project's own link options (the export list, the host's stub libraries) come in
# through <LINK_FLAGS> and <LINK_LIBRARIES>; LINKER: options reach ld64.lld as
# they are. -S leaves out the debug map, which would name the objects' paths on
# this machine. ld64.lld writes an ad-hoc code signature on arm64 by itself.
if(NOT ZIG_MACOS_ARCH)
  set(CMAKE_CXX_LINKER_WRAPPER_FLAG "-Wl,")
  set(CMAKE_CXX_LINKER_WRAPPER_FLAG_SEP ",")
  set(CMAKE_CXX_CREATE_SHARED_LIBRARY
    "<CMAKE_CXX_COMPILER> <CMAKE_SHARED_LIBRARY_CXX_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_LIBRARY_CREATE_CXX_FLAGS> <SONAME_FLAG><TARGET_SONAME> -o <TARGET> <OBJECTS> <LINK_LIBRARIES> ${ZIG_DSO_FINI}")
  set(CMAKE_CXX_CREATE_SHARED_MODULE "${CMAKE_CXX_CREATE_SHARED_LIBRARY}")
  return()
endif()
string(REPLACE ";" " " _runtime "${ZIG_MACOS_RUNTIME}")
set(CMAKE_CXX_LINKER_WRAPPER_FLAG "")
set(CMAKE_CXX_LINKER_WRAPPER_FLAG_SEP "")
set(CMAKE_CXX_CREATE_SHARED_MODULE
  "<CMAKE_LINKER> -bundle -arch ${ZIG_MACOS_ARCH} -platform_version macos ${ZIG_MACOS_MIN} ${ZIG_MACOS_SDK} -dead_strip -S <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES> ${_runtime} ${ZIG_MACOS_SDK_DIR}/usr/lib/libSystem.tbd")
# llvm-ranlib takes none of Apple's ranlib options.
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> <TARGET>")
unset(_runtime)
