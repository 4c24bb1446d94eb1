# SPDX-License-Identifier: BSD-3-Clause
# One function builds a module for a given host, and one builds every module of
# buildtools/lists.txt for it:
#
#   velkor_add_module(<name> HOST matlab|octave [OUTPUT_DIRECTORY <dir>])
#   velkor_add_modules(HOST matlab|octave [OUTPUT_DIRECTORY <dir>])
#
# <name> is a routine of MODULES (Velkor, Quastel); its gateway is the list
# <name>_GATEWAY and its stages are the lists that <name>_STAGES names, each
# compiled once into a host-free library (velkor_<stage> for <STAGE>_SOURCES) that
# links the core (velkor_core). The target is velkor_<host>_<name in lower case>
# (velkor_matlab_velkor, velkor_octave_quastel, ...; velkor_module_target gives
# it), the file <name>.<mexext> for the MATLAB ABI and <name>.mex for Octave. Only
# the host layer (mex/) is compiled per host; the stages are the same objects for
# every host.
#
# MATLAB modules bind at load time to libmx and libmex; the link-time stand-ins
# below only make the linker record them (on Windows and macOS, import libraries
# or stubs made from mex/host_functions.def: cmake/host_import.cmake). Octave
# modules bind to liboctinterp and liboctave, which the running Octave has already
# loaded (OCTAVE_* from cmake/octave.cmake). Every module exports only the entry
# points of EXPORTED_FUNCTIONS (buildtools/lists.txt; mex/module.map on Linux).
#
# The target's platform, as MATLAB names it (VELKOR_MATLAB_ARCH, also the name of
# the ready-made archive, cmake/dist.cmake), and the file extension MATLAB gives a
# module there (VELKOR_MEXEXT); on macOS also the architecture's Mach-O name
# (VELKOR_MACOS_ARCH) and the oldest macOS its modules load on (VELKOR_MACOS_MIN,
# from buildtools/lists.txt). MATLAB has no arm64 Linux release: that build has no
# MATLAB name, and its MATLAB-ABI modules keep the Linux extension.

velkor_sources(HOST_SOURCES _velkor_host_sources)
velkor_sources(VERSION_SOURCE _velkor_version_source)

if(WIN32)
  set(VELKOR_MATLAB_ARCH win64)
  set(VELKOR_MEXEXT mexw64)
elseif(APPLE AND CMAKE_SYSTEM_PROCESSOR MATCHES "arm64|aarch64")
  set(VELKOR_MATLAB_ARCH maca64)
  set(VELKOR_MEXEXT mexmaca64)
  set(VELKOR_MACOS_ARCH arm64)
  set(VELKOR_MACOS_MIN ${VELKOR_MACOS_MIN_ARM64})
elseif(APPLE)
  set(VELKOR_MATLAB_ARCH maci64)
  set(VELKOR_MEXEXT mexmaci64)
  set(VELKOR_MACOS_ARCH x86_64)
  set(VELKOR_MACOS_MIN ${VELKOR_MACOS_MIN_X86_64})
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  set(VELKOR_MATLAB_ARCH "")
  set(VELKOR_MEXEXT mexa64)
else()
  set(VELKOR_MATLAB_ARCH glnxa64)
  set(VELKOR_MEXEXT mexa64)
endif()

if(APPLE)
  # The export list of the Mach-O linkers: the entry points with the leading
  # underscore of C names on macOS.
  set(VELKOR_EXPORTED_SYMBOLS_FILE "${PROJECT_BINARY_DIR}/exported_symbols.txt")
  list(TRANSFORM VELKOR_EXPORTED_FUNCTIONS PREPEND "_" OUTPUT_VARIABLE _velkor_exports)
  list(JOIN _velkor_exports "\n" _velkor_exports)
  file(CONFIGURE OUTPUT "${VELKOR_EXPORTED_SYMBOLS_FILE}" CONTENT "${_velkor_exports}\n")
endif()

# The host layer, once per host: gateway helpers and the version symbol.
function(_velkor_host_layer host)
  if(TARGET velkor_host_${host})
    return()
  endif()
  add_library(velkor_host_${host} OBJECT ${_velkor_host_sources} ${_velkor_version_source})
  target_include_directories(velkor_host_${host} PUBLIC "${VELKOR_mex_DIR}")
  target_link_libraries(velkor_host_${host} PUBLIC velkor_core velkor_options PRIVATE velkor_hidden)
  if(host STREQUAL "octave")
    target_compile_definitions(velkor_host_${host} PUBLIC MODULE_HOST_OCTAVE)
    target_include_directories(velkor_host_${host} SYSTEM PUBLIC
      "${OCTAVE_INCLUDE_DIR}/.." "${OCTAVE_INCLUDE_DIR}")
  elseif(NOT WIN32 AND NOT APPLE)
    # Link-time stand-ins so that the modules record libmx and libmex as needed
    # libraries; the host provides the real ones when it loads a module.
    foreach(lib mx mex)
      string(TOUPPER ${lib} LIB)
      add_library(velkor_stub_${lib} SHARED "${PROJECT_SOURCE_DIR}/buildtools/host_link_stubs.cpp")
      target_include_directories(velkor_stub_${lib} PRIVATE "${VELKOR_mex_DIR}")
      target_compile_definitions(velkor_stub_${lib} PRIVATE STUB_${LIB})
      set_target_properties(velkor_stub_${lib} PROPERTIES
        OUTPUT_NAME ${lib}
        LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/link-stubs")
    endforeach()
  endif()
endfunction()

# The target of module NAME for HOST, into OUT.
function(velkor_module_target out name host)
  string(TOLOWER "velkor_${host}_${name}" target)
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# The library of the stages in list LIST (<STAGE>_SOURCES), made on first use:
# target velkor_<stage>, which includes the folders of its sources. Its name goes
# to OUT.
function(_velkor_stage_library list out)
  string(REGEX REPLACE "_SOURCES$" "" stage "${list}")
  string(TOLOWER "velkor_${stage}" target)
  if(NOT TARGET ${target})
    velkor_sources(${list} sources)
    if(NOT sources)
      message(FATAL_ERROR "buildtools/lists.txt has no sources in ${list}")
    endif()
    set(dirs "")
    foreach(f IN LISTS sources)
      get_filename_component(dir "${f}" DIRECTORY)
      list(APPEND dirs "${dir}")
    endforeach()
    list(REMOVE_DUPLICATES dirs)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${dirs})
    target_link_libraries(${target} PUBLIC velkor_core PRIVATE velkor_hidden)
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

function(velkor_add_module name)
  cmake_parse_arguments(M "" "HOST;OUTPUT_DIRECTORY" "" ${ARGN})
  if(NOT M_HOST MATCHES "^(matlab|octave)$")
    message(FATAL_ERROR "velkor_add_module: HOST must be matlab or octave")
  endif()
  if(NOT name IN_LIST VELKOR_MODULES)
    message(FATAL_ERROR "velkor_add_module: ${name} is not in MODULES of buildtools/lists.txt")
  endif()
  _velkor_host_layer(${M_HOST})
  velkor_sources(${name}_GATEWAY gateway)
  set(stages "")
  foreach(list IN LISTS VELKOR_${name}_STAGES)
    _velkor_stage_library(${list} library)
    list(APPEND stages ${library})
  endforeach()
  velkor_module_target(target ${name} ${M_HOST})
  if(M_HOST STREQUAL "octave")
    set(suffix .mex)
  else()
    set(suffix .${VELKOR_MEXEXT})
  endif()
  if(NOT M_OUTPUT_DIRECTORY)
    set(M_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
  endif()
  add_library(${target} MODULE ${gateway})
  target_link_libraries(${target} PRIVATE velkor_host_${M_HOST} ${stages} velkor_hidden)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY "${M_OUTPUT_DIRECTORY}"
    SKIP_BUILD_RPATH ON)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Only the two entry points are exported (the version script of the list);
    # every symbol must resolve (in a thread-sanitizer build, the runtime's resolve
    # at load; sanitizers.cmake).
    target_link_options(${target} PRIVATE ${VELKOR_MODULE_LINK_FLAGS_LINUX} LINKER:--no-as-needed)
    if(NOT VELKOR_MODULES_RESOLVE_AT_LOAD)
      target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
  elseif(APPLE)
    # Only the entry points are exported; every other symbol must resolve, by
    # two-level lookup (the linker's default: every undefined symbol is an error).
    target_link_options(${target} PRIVATE "LINKER:-exported_symbols_list,${VELKOR_EXPORTED_SYMBOLS_FILE}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${VELKOR_EXPORTED_SYMBOLS_FILE}")
  endif()
  if(M_HOST STREQUAL "octave")
    target_link_libraries(${target} PRIVATE ${OCTAVE_OCTINTERP_LIBRARY} ${OCTAVE_OCTAVE_LIBRARY})
  elseif(WIN32 OR APPLE)
    target_link_libraries(${target} PRIVATE ${HOST_IMPORT_LIBRARIES})
    add_dependencies(${target} velkor_host_import_libraries)
  else()
    target_link_libraries(${target} PRIVATE velkor_stub_mx velkor_stub_mex)
  endif()
endfunction()

function(velkor_add_modules)
  foreach(name IN LISTS VELKOR_MODULES)
    velkor_add_module(${name} ${ARGN})
  endforeach()
endfunction()
