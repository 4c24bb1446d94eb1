# GNU Octave builds of both modules, from the same sources as the MATLAB ones:
# <build>/octave/Velkor.mex and <build>/octave/Quastel.mex.
#
# Built only when Octave's development files are installed (mkoctfile and mex.h),
# WITH_OCTAVE is on and the build is not instrumented with sanitizers; otherwise
# nothing here happens and the MATLAB build is unaffected.
#
# Defining MODULE_HOST_OCTAVE makes core/host.h take the host operations from
# Octave's mex.h. Every source is compiled afresh for Octave, with the project's
# own compile options (no fused multiply-add, no fast-math), so the numbers are the
# same bits as those of the MATLAB modules.
#
# Sets, for the tests:
#   OCTAVE_MODULES_FOUND   TRUE when the Octave modules are built
#   OCTAVE_MODULE_DIR      directory holding Velkor.mex and Quastel.mex
#   OCTAVE_CLI_EXECUTABLE  octave-cli, when found
#   MKOCTFILE_EXECUTABLE   mkoctfile

option(WITH_OCTAVE "Build the Octave modules too when Octave is installed" ON)
set(OCTAVE_MODULES_FOUND FALSE)
if(NOT WITH_OCTAVE)
  return()
endif()
# Octave itself is not instrumented, so it cannot load modules that are.
if(NOT "${SANITIZE}" STREQUAL "" OR FUZZ)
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
_octave_config(BINDIR OCTAVE_BIN_DIR)
find_program(OCTAVE_CLI_EXECUTABLE NAMES octave-cli HINTS "${OCTAVE_BIN_DIR}")

set(OCTAVE_MODULE_DIR ${CMAKE_BINARY_DIR}/octave)
set(OCTAVE_MODULES_FOUND TRUE)
message(STATUS "Octave modules: building with ${OCTAVE_INCLUDE_DIR}/mex.h")

# An Octave MEX module: exports only the two entry points and binds at load time
# to liboctinterp, which the running Octave has already loaded.
function(add_octave_mex_module name)
  add_library(${name}_octave MODULE ${ARGN})
  target_compile_definitions(${name}_octave PRIVATE MODULE_HOST_OCTAVE)
  target_include_directories(${name}_octave PRIVATE
    ${CMAKE_SOURCE_DIR}/core ${CMAKE_SOURCE_DIR}/selection ${CMAKE_SOURCE_DIR}/filtering)
  target_include_directories(${name}_octave SYSTEM PRIVATE
    "${OCTAVE_INCLUDE_DIR}/.." "${OCTAVE_INCLUDE_DIR}")
  set_target_properties(${name}_octave PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${OCTAVE_MODULE_DIR}
    SKIP_BUILD_RPATH ON)
  target_link_options(${name}_octave PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/buildtools/module.map -Wl,--no-undefined
    -Wl,--no-as-needed)
  target_link_libraries(${name}_octave PRIVATE ${OCTAVE_OCTINTERP_LIBRARY})
endfunction()

add_octave_mex_module(Velkor ${CORE_SOURCES} ${SELECTION_SOURCES} ${SELECTION_GATEWAY})
add_octave_mex_module(Quastel ${CORE_SOURCES} ${FILTERING_SOURCES} ${FILTERING_GATEWAY})
