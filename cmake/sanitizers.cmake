# SPDX-License-Identifier: BSD-3-Clause
# Instrumented builds, for every target of the tree: the modules, the test host and
# the tests.
#
#   -DVELKOR_SANITIZE=address,undefined  built and linked with these sanitizers (gcc
#                                        or clang); any undefined-behaviour report
#                                        ends the process, so that the test fails
#   -DVELKOR_SANITIZE=thread             the thread sanitizer (clang; .ci/tsan)
#   -DVELKOR_FUZZ=ON                     clang only: address and undefined-behaviour
#                                        sanitizers plus libFuzzer coverage in
#                                        every target; fuzz/ then adds one fuzz
#                                        target per module
#
# The modules are loaded with dlopen by executables of the same build. Each
# executable is linked with the sanitizer runtime as a shared library (gcc does so
# by default, clang with -shared-libsan), and each module records the same runtime
# as a needed library, so a module finds it already loaded: nothing has to be
# preloaded. The modules keep linking with --no-undefined, since the runtime's
# symbols resolve against that shared library.

set(VELKOR_SANITIZE "" CACHE STRING "Sanitizers for every target, comma-separated (e.g. address,undefined)")
option(VELKOR_FUZZ "Build the libFuzzer targets of fuzz/ (clang)" OFF)

# VELKOR_INSTRUMENTED: whether this build is instrumented. The tests that cannot
# run so (the module file checks, the benchmark's smoke test, the Octave tests) are
# then left out where they are registered, so that .ci/sanitize runs every test
# the build has.
set(_sanitizers "${VELKOR_SANITIZE}")
if(VELKOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELKOR_FUZZ=ON needs clang++ (CMAKE_CXX_COMPILER=clang++)")
  endif()
  if(_sanitizers STREQUAL "")
    set(_sanitizers "address,undefined")
  endif()
endif()

set(VELKOR_INSTRUMENTED OFF)
if(NOT _sanitizers STREQUAL "")
  set(VELKOR_INSTRUMENTED ON)
  message(STATUS "Sanitizers: ${_sanitizers}")
  set(_compile -fsanitize=${_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  set(_link -fsanitize=${_sanitizers})
  if(VELKOR_FUZZ)
    # Coverage for libFuzzer in every object; only the fuzz targets link libFuzzer.
    list(APPEND _compile -fsanitize=fuzzer-no-link)
  endif()
  set(VELKOR_MODULES_RESOLVE_AT_LOAD OFF)
  if(_sanitizers MATCHES "thread")
    # The thread sanitizer's runtime is linked statically into each executable (its
    # shared form does not start on every kernel); the executable exports the
    # runtime's symbols, and a module resolves them when it is loaded, so the
    # modules are linked without --no-undefined.
    set(VELKOR_MODULES_RESOLVE_AT_LOAD ON)
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(APPEND _link -shared-libsan)
    # The shared runtime lives in clang's own directory, outside the loader's path.
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
      OUTPUT_VARIABLE _runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_sanitizers MATCHES "address" AND EXISTS "${_runtime}")
      get_filename_component(_runtime_dir "${_runtime}" DIRECTORY)
    else()
      execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.ubsan_standalone-x86_64.so
        OUTPUT_VARIABLE _runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
      get_filename_component(_runtime_dir "${_runtime}" DIRECTORY)
    endif()
    if(IS_DIRECTORY "${_runtime_dir}")
      list(APPEND _link "LINKER:-rpath,${_runtime_dir}")
    endif()
  endif()
  add_compile_options(${_compile})
  add_link_options(${_link})
endif()
