# SPDX-License-Identifier: BSD-3-Clause
# Cross builds with Zig's C++ compiler (`zig c++`: Clang 16 with libc++, and the
# system headers of each target), for the target ZIG_TARGET:
#
#   aarch64-macos      MATLAB modules for Apple silicon (.mexmaca64)
#   x86_64-macos       MATLAB modules for Intel Macs (.mexmaci64)
#   x86_64-linux-gnu   Linux x86-64, whose tests run here natively
#   aarch64-linux-gnu  arm64 Linux, whose tests run here under qemu-aarch64
#
#   cmake -S . -B build/maca64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/zig.cmake -DZIG_TARGET=aarch64-macos
#
# The same compiler and flags build all four; only the target changes. Zig is the
# cache or environment variable ZIG, else /opt/zig-0.11.0/zig (.ci/install-zig),
# else zig on PATH. Its caches live in <build>/zig/, so nothing outside the build
# folder changes (unless ZIG_RUNTIME_STORE_WRITE is on) and nothing is downloaded.
#
# macOS: the minimum versions and the SDK version come from buildtools/lists.txt.
# The SDK, <build>/zig/macos-sdk/usr/{include,lib}, is assembled from Zig's own
# headers and libSystem stub for that version (Zig knows no older headers, so an
# older minimum is reached the way Apple's SDKs reach it: newer headers, older
# deployment target). Zig builds libc++ and libc++abi for the exact target and
# minimum version on a throw-away link against that SDK, which also names the
# archives it made; they are copied to <build>/zig/runtime/ and linked into the
# modules (or copied from a store of them built before: below). Zig's own Mach-O
# linker exports every symbol and takes no export list, so the modules are linked
# by LLVM's ld64.lld (zig-rules.cmake), and their checks read them with
# llvm-objdump and llvm-nm. Nothing of a macOS build runs here: the tests only
# read its files (tests/CMakeLists.txt).

set(ZIG_TARGET "" CACHE STRING "Zig target: aarch64-macos, x86_64-macos, x86_64-linux-gnu or aarch64-linux-gnu")
if(NOT ZIG_TARGET MATCHES "^(aarch64|x86_64)-(macos|linux-gnu)$")
  message(FATAL_ERROR "zig.cmake: set ZIG_TARGET to aarch64-macos, x86_64-macos, x86_64-linux-gnu or aarch64-linux-gnu")
endif()
if(NOT ZIG)
  if(DEFINED ENV{ZIG})
    set(ZIG "$ENV{ZIG}")
  else()
    find_program(ZIG NAMES zig PATHS /opt/zig-0.11.0 NO_DEFAULT_PATH)
    find_program(ZIG NAMES zig)
  endif()
endif()
if(NOT ZIG OR NOT EXISTS "${ZIG}")
  message(FATAL_ERROR "zig.cmake: Zig not found; run .ci/install-zig or set ZIG")
endif()
set(ZIG "${ZIG}" CACHE FILEPATH "The zig executable" FORCE)
if(NOT ZIG_WORK_DIR)
  set(ZIG_WORK_DIR "${CMAKE_BINARY_DIR}/zig")
endif()
set(ZIG_WORK_DIR "${ZIG_WORK_DIR}" CACHE PATH "Zig's caches, the wrappers, the macOS SDK and runtime of this build" FORCE)
# The checks of the compiler and the libraries build with these too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIG_TARGET ZIG ZIG_WORK_DIR)

include("${CMAKE_CURRENT_LIST_DIR}/../lists.cmake")
string(REGEX MATCH "^[a-z0-9_]+" _arch "${ZIG_TARGET}")
set(_bin "${ZIG_WORK_DIR}/bin")
set(_extra "")
set(_env "ZIG_GLOBAL_CACHE_DIR='${ZIG_WORK_DIR}/cache' ZIG_LOCAL_CACHE_DIR='${ZIG_WORK_DIR}/cache'")

if(ZIG_TARGET MATCHES "macos")
  set(CMAKE_SYSTEM_NAME Darwin)
  if(_arch STREQUAL "aarch64")
    set(CMAKE_SYSTEM_PROCESSOR arm64)
    set(ZIG_MACOS_ARCH arm64)
    set(ZIG_MACOS_MIN ${VELKOR_MACOS_MIN_ARM64})
  else()
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
    set(ZIG_MACOS_ARCH x86_64)
    set(ZIG_MACOS_MIN ${VELKOR_MACOS_MIN_X86_64})
  endif()
  set(ZIG_MACOS_SDK ${VELKOR_MACOS_SDK})
  set(_triple "${_arch}-macos.${ZIG_MACOS_MIN}")
  set(ZIG_MACOS_SDK_DIR "${ZIG_WORK_DIR}/macos-sdk")
  set(_extra "-isystem '${ZIG_MACOS_SDK_DIR}/usr/include'")
  find_program(CMAKE_LINKER NAMES ld64.lld-14 ld64.lld REQUIRED)
else()
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${_arch})
  set(_triple "${ZIG_TARGET}")
  if(_arch STREQUAL "aarch64")
    # Zig links against the glibc of the target; the tests run under qemu with
    # Debian's arm64 libraries as its root (libc6-arm64-cross).
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
  endif()
endif()

set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX "${CMAKE_CURRENT_LIST_DIR}/zig-rules.cmake")

# Wrappers, so that CMake sees one compiler program per language. Zig adds debug
# information unless told otherwise; -g0 makes it follow the build type, as the
# other compilers do. Zig rejects two linker options that ask for what it does
# anyway: -Wl,-v (CMake's look at the compiler) and -Wl,--no-as-needed (it
# records every shared library it links); the compiler wrappers drop them.
foreach(tool IN ITEMS c++ cc ar ranlib)
  if(tool MATCHES "^c")
    set(_filter "for a do shift; case \"$a\" in -Wl,-v|-Wl,--no-as-needed) ;; *) set -- \"$@\" \"$a\" ;; esac; done\n")
    set(_command "'${ZIG}' ${tool} -target ${_triple} -g0 ${_extra} \"$@\"")
  else()
    set(_filter "")
    set(_command "'${ZIG}' ${tool} \"$@\"")
  endif()
  file(CONFIGURE OUTPUT "${_bin}/${tool}" CONTENT
       "#!/bin/sh\n${_env}\nexport ZIG_GLOBAL_CACHE_DIR ZIG_LOCAL_CACHE_DIR\n${_filter}exec ${_command}\n" @ONLY)
  file(CHMOD "${_bin}/${tool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CMAKE_CXX_COMPILER "${_bin}/c++")
set(CMAKE_C_COMPILER "${_bin}/cc")
# Linking anything makes Zig build the C++ runtime for that link's optimisation (a
# minute's work on two cores): with the target named, CMake identifies the compiler
# from an object file, and its checks compile only, so the runtime is built once,
# for the build's own links.
set(CMAKE_CXX_COMPILER_TARGET "${_triple}")
set(CMAKE_C_COMPILER_TARGET "${_triple}")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_AR "${_bin}/ar" CACHE FILEPATH "Archiver" FORCE)
set(CMAKE_RANLIB "${_bin}/ranlib" CACHE FILEPATH "Archive indexer" FORCE)
foreach(tool IN ITEMS objdump nm readelf)
  string(TOUPPER ${tool} _var)
  find_program(CMAKE_${_var} NAMES llvm-${tool}-14 llvm-${tool} REQUIRED)
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# A store of runtimes built before (.ci/zig-runtimes, which .ci/setup --tests runs):
# ZIG_RUNTIME_STORE, by default the folder runtimes/ beside the zig executable when
# it exists. A runtime depends only on Zig's version and the target (with its
# minimum version, and for macOS the SDK version), which name its folder there,
# ZIG_RUNTIME_FOLDER. For macOS the folder holds the archives, which a build copies
# instead of building them (a minute on two cores); for Linux, Zig's cache after a
# link of the target, from which a build's own cache starts, so that Zig finds the
# runtime it would build at the first link. A build writes to the store only when
# ZIG_RUNTIME_STORE_WRITE is on (the archives; the cache is copied there by
# .ci/zig-runtimes after its link).
get_filename_component(_zig_dir "${ZIG}" DIRECTORY)
if(NOT DEFINED ZIG_RUNTIME_STORE AND IS_DIRECTORY "${_zig_dir}/runtimes")
  set(ZIG_RUNTIME_STORE "${_zig_dir}/runtimes")
endif()
set(ZIG_RUNTIME_STORE "${ZIG_RUNTIME_STORE}" CACHE PATH "Runtimes built before, by Zig version and target")
option(ZIG_RUNTIME_STORE_WRITE "Put the runtime this build makes into ZIG_RUNTIME_STORE" OFF)
set(_stored "")
if(ZIG_RUNTIME_STORE)
  execute_process(COMMAND "${ZIG}" version OUTPUT_VARIABLE _zig_version OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(ZIG_TARGET MATCHES "macos")
    set(_stored "${ZIG_RUNTIME_STORE}/zig-${_zig_version}/${_triple}-sdk${ZIG_MACOS_SDK}")
  else()
    set(_stored "${ZIG_RUNTIME_STORE}/zig-${_zig_version}/${_triple}")
  endif()
endif()
set(ZIG_RUNTIME_FOLDER "${_stored}" CACHE INTERNAL "This target's folder in the runtime store")

if(NOT ZIG_TARGET MATCHES "macos")
  if(_stored AND EXISTS "${_stored}/complete" AND NOT EXISTS "${ZIG_WORK_DIR}/cache/from-store")
    file(COPY "${_stored}/cache/" DESTINATION "${ZIG_WORK_DIR}/cache")
    file(WRITE "${ZIG_WORK_DIR}/cache/from-store" "${_stored}\n")
    message(STATUS "Zig: the runtime for ${_triple} from ${_stored}")
  endif()
  # Linux: every shared object gets the finaliser of zig-dso-fini.c (zig-rules.cmake).
  set(ZIG_DSO_FINI "${ZIG_WORK_DIR}/dso-fini.o")
  if(NOT EXISTS "${ZIG_DSO_FINI}")
    execute_process(COMMAND "${_bin}/cc" -O2 -fPIC -c "${CMAKE_CURRENT_LIST_DIR}/zig-dso-fini.c" -o "${ZIG_DSO_FINI}"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "zig.cmake: cannot compile zig-dso-fini.c for ${_triple}")
    endif()
  endif()
  return()
endif()

# The SDK: Zig's headers for the SDK version (generic, then version, then
# architecture, later ones overriding earlier ones) and its libSystem stub.
execute_process(COMMAND "${ZIG}" env OUTPUT_VARIABLE _env_json RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "zig.cmake: `${ZIG} env` failed")
endif()
string(JSON _zig_lib GET "${_env_json}" lib_dir)
string(REGEX MATCH "^[0-9]+" _sdk_major "${ZIG_MACOS_SDK}")
set(_libc "${_zig_lib}/libc")
set(_sdk_parts "${_libc}/include/any-macos-any" "${_libc}/include/any-macos.${_sdk_major}-any"
               "${_libc}/include/${_arch}-macos.${_sdk_major}-none")
set(_stub "${_libc}/darwin/libSystem.${_sdk_major}.tbd")
foreach(part IN LISTS _sdk_parts _stub)
  if(NOT EXISTS "${part}")
    message(FATAL_ERROR "zig.cmake: Zig has no ${part} for macOS ${ZIG_MACOS_SDK}")
  endif()
endforeach()
if(NOT EXISTS "${ZIG_MACOS_SDK_DIR}/usr/lib/libSystem.tbd")
  file(REMOVE_RECURSE "${ZIG_MACOS_SDK_DIR}")
  foreach(part IN LISTS _sdk_parts)
    file(COPY "${part}/" DESTINATION "${ZIG_MACOS_SDK_DIR}/usr/include")
  endforeach()
  file(MAKE_DIRECTORY "${ZIG_MACOS_SDK_DIR}/usr/lib")
  file(COPY_FILE "${_stub}" "${ZIG_MACOS_SDK_DIR}/usr/lib/libSystem.tbd")
endif()

# The C and C++ runtime for the target and minimum version, from a throw-away link
# against the SDK (Zig's --libc names its headers and libSystem; optimised as the
# release build is). The link line Zig prints names the archives.
set(ZIG_MACOS_RUNTIME "${ZIG_WORK_DIR}/runtime/libc++.a" "${ZIG_WORK_DIR}/runtime/libc++abi.a"
                      "${ZIG_WORK_DIR}/runtime/libcompiler_rt.a")
set(_have_runtime TRUE)
foreach(archive IN LISTS ZIG_MACOS_RUNTIME)
  if(NOT EXISTS "${archive}")
    set(_have_runtime FALSE)
  endif()
endforeach()
if(NOT _have_runtime AND _stored AND EXISTS "${_stored}/complete")
  file(COPY "${_stored}/" DESTINATION "${ZIG_WORK_DIR}/runtime" FILES_MATCHING PATTERN "*.a")
  message(STATUS "Zig: libc++ for ${_triple} from ${_stored}")
  set(_have_runtime TRUE)
endif()
if(NOT _have_runtime)
  set(_probe "${ZIG_WORK_DIR}/runtime-probe")
  file(MAKE_DIRECTORY "${_probe}")
  file(WRITE "${_probe}/libc.txt"
    "include_dir=${ZIG_MACOS_SDK_DIR}/usr/include\nsys_include_dir=${ZIG_MACOS_SDK_DIR}/usr/include\n"
    "crt_dir=${ZIG_MACOS_SDK_DIR}/usr/lib\nmsvc_lib_dir=\nkernel32_lib_dir=\ngcc_dir=\n")
  file(WRITE "${_probe}/probe.cpp" "#include <stdexcept>\nint main() { try { throw std::runtime_error(\"x\"); } catch (...) {} }\n")
  message(STATUS "Zig: building libc++ for ${_triple}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "ZIG_GLOBAL_CACHE_DIR=${ZIG_WORK_DIR}/cache" "ZIG_LOCAL_CACHE_DIR=${ZIG_WORK_DIR}/cache"
            "${ZIG}" build-exe probe.cpp -lc++ -target ${_triple} --libc libc.txt -O ReleaseFast
            --verbose-link -femit-bin=probe
    WORKING_DIRECTORY "${_probe}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  string(REGEX MATCH "(^|\n)zig ld [^\n]*" _line "${_out}")
  if(NOT _rc EQUAL 0 OR _line STREQUAL "")
    message(FATAL_ERROR "zig.cmake: the throw-away link for ${_triple} failed:\n${_out}")
  endif()
  separate_arguments(_words UNIX_COMMAND "${_line}")
  foreach(archive IN LISTS ZIG_MACOS_RUNTIME)
    get_filename_component(_name "${archive}" NAME)
    set(_found "")
    foreach(_word IN LISTS _words)
      get_filename_component(_word_name "${_word}" NAME)
      if(_word_name STREQUAL _name)
        set(_found "${_word}")
      endif()
    endforeach()
    if(_found STREQUAL "")
      message(FATAL_ERROR "zig.cmake: the throw-away link names no ${_name}:\n${_line}")
    endif()
    get_filename_component(_dir "${archive}" DIRECTORY)
    file(MAKE_DIRECTORY "${_dir}")
    file(COPY_FILE "${_found}" "${archive}")
  endforeach()
  # The objects behind the archives (about 90 MB) are not needed again.
  file(REMOVE_RECURSE "${_probe}" "${ZIG_WORK_DIR}/cache")
  # Into the store: the archives, then the mark that they are all there.
  if(_stored AND ZIG_RUNTIME_STORE_WRITE)
    file(COPY ${ZIG_MACOS_RUNTIME} DESTINATION "${_stored}")
    file(WRITE "${_stored}/complete" "${ZIG_MACOS_RUNTIME}\n")
  endif()
endif()
