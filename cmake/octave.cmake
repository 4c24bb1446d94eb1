# SPDX-License-Identifier: BSD-3-Clause
# GNU Octave builds of every module, with the same stage libraries as the MATLAB
# ones: <build>/octave/Velkor.mex and <build>/octave/Quastel.mex.
#
# Built only when Octave's development files are installed (mkoctfile and mex.h),
# VELKOR_WITH_OCTAVE is on and the build is not instrumented with sanitizers; otherwise
# nothing here happens and the MATLAB build is unaffected.
#
# Defining MODULE_HOST_OCTAVE makes mex/host.h take the host operations from
# Octave's mex.h. Only the host layer is compiled for Octave; the stages are the
# very objects the MATLAB modules link, so the numbers are the same bits.
#
# Sets, for the tests:
#   OCTAVE_MODULES_FOUND   TRUE when the Octave modules are built
#   OCTAVE_MODULE_DIR      directory holding Velkor.mex and Quastel.mex
#   OCTAVE_CLI_EXECUTABLE  octave-cli, when found
#   MKOCTFILE_EXECUTABLE   mkoctfile

option(VELKOR_WITH_OCTAVE "Build the Octave modules too when Octave is installed" ON)
set(OCTAVE_MODULES_FOUND FALSE)
if(NOT VELKOR_WITH_OCTAVE)
  return()
endif()
# Octave itself is not instrumented, so it cannot load modules that are.
if(VELKOR_INSTRUMENTED)
  message(STATUS "Octave modules: left out of the instrumented build")
  return()
endif()

find_program(MKOCTFILE_EXECUTABLE NAMES mkoctfile)
if(NOT MKOCTFILE_EXECUTABLE)
  return()
endif()

function(_octave_config var out)
  execute_process(COMMAND ${MKOCTFILE_EXECUTABLE} -p ${var}
    OUTPUT_VARIABLE value ERROR_QUIET RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

_octave_config(OCTINCLUDEDIR OCTAVE_INCLUDE_DIR)
_octave_config(OCTLIBDIR OCTAVE_LIBRARY_DIR)
if(NOT EXISTS "${OCTAVE_INCLUDE_DIR}/mex.h")
  return()
endif()
find_library(OCTAVE_OCTINTERP_LIBRARY NAMES octinterp
  HINTS "${OCTAVE_LIBRARY_DIR}" NO_DEFAULT_PATH)
if(NOT OCTAVE_OCTINTERP_LIBRARY)
  return()
endif()
# liboctave holds the interrupt state that the modules poll (quit.h).
find_library(OCTAVE_OCTAVE_LIBRARY NAMES octave
  HINTS "${OCTAVE_LIBRARY_DIR}" NO_DEFAULT_PATH)
if(NOT OCTAVE_OCTAVE_LIBRARY)
  return()
endif()
_octave_config(BINDIR OCTAVE_BIN_DIR)
find_program(OCTAVE_CLI_EXECUTABLE NAMES octave-cli HINTS "${OCTAVE_BIN_DIR}")

set(OCTAVE_MODULE_DIR ${PROJECT_BINARY_DIR}/octave)
set(OCTAVE_MODULES_FOUND TRUE)
message(STATUS "Octave modules: building with ${OCTAVE_INCLUDE_DIR}/mex.h")

velkor_add_modules(HOST octave OUTPUT_DIRECTORY "${OCTAVE_MODULE_DIR}")
