# SPDX-License-Identifier: BSD-3-Clause
# Installs the build into PREFIX (emptied first), builds examples/cpp (EXAMPLE)
# in WORK as a project of its own against PREFIX alone, with the build's compiler
# and generator, and runs it: it must print the worked example's positions. The
# installed archive must define the header's functions, the package must carry
# the project's version (VERSION) and be the one found in PREFIX.
file(REMOVE_RECURSE "${PREFIX}" "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(package "${PREFIX}/${LIBDIR}/cmake/velkor")
file(STRINGS "${package}/velkorConfigVersion.cmake" line REGEX "^set\\(PACKAGE_VERSION ")
if(NOT line STREQUAL "set(PACKAGE_VERSION \"${VERSION}\")")
  message(FATAL_ERROR "the package's version is not ${VERSION}: ${line}")
endif()
if(NM)
  file(GLOB archive "${PREFIX}/${LIBDIR}/*velkor.*")
  execute_process(COMMAND ${NM} -C --defined-only ${archive} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  foreach(f SelectSurvivors FilterDominated SettingsFromTexts ShutdownThreads)
    if(NOT rc EQUAL 0 OR NOT symbols MATCHES " T velkor::${f}\\(")
      message(FATAL_ERROR "${archive} does not define velkor::${f}")
    endif()
  endforeach()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S "${EXAMPLE}" -B "${WORK}" -G "${GENERATOR}"
                        "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX}"
                        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=Release
                        "-DCMAKE_PREFIX_PATH=${PREFIX}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the example failed:\n${out}")
endif()
file(STRINGS "${WORK}/CMakeCache.txt" found REGEX "^velkor_DIR:")
if(NOT found MATCHES ":PATH=${package}$")
  message(FATAL_ERROR "the example found another velkor: ${found}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}" --config Release
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the example failed:\n${out}")
endif()

# (Multi-configuration generators put the program into a folder per configuration.)
file(GLOB_RECURSE program "${WORK}/select_survivors" "${WORK}/select_survivors.exe")
execute_process(COMMAND ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "SelectSurvivors: 6 8 9 0 7\nFilterDominated: 6 8\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "the example gave (exit ${rc})\n${out}${err}\ninstead of\n${expected}")
endif()
