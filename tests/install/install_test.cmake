# SPDX-License-Identifier: BSD-3-Clause
# Installs the build into PREFIX (emptied first) and runs installed_test.m in
# Octave against PREFIX/octave; MATLAB's folder must hold its modules and help.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(f Velkor.mexa64 Quastel.mexa64 Velkor.m Quastel.m)
  if(NOT EXISTS "${PREFIX}/matlab/${f}")
    message(FATAL_ERROR "missing ${PREFIX}/matlab/${f}")
  endif()
endforeach()
get_filename_component(dir "${SCRIPT}" DIRECTORY)
execute_process(COMMAND ${OCTAVE} --no-gui --no-history --no-init-file --quiet
                        --eval "addpath('${dir}'); installed_test('${PREFIX}/octave')"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed Octave folder failed")
endif()
