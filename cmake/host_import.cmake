# SPDX-License-Identifier: BSD-3-Clause
# What the MATLAB modules link against where the host's libmx and libmex will be,
# on the targets whose linkers need more than the ELF stand-ins of modules.cmake.
# Made from the host function list (mex/host_functions.def, re-read whenever it
# changes), one per library:
#   Windows  an import library of libmx.dll / libmex.dll: a module-definition file
#            turned into an import library by dlltool. MATLAB's DLLs export the
#            same names as its Linux libraries.
#   macOS    a text stub (.tbd) of @rpath/libmx.dylib / @rpath/libmex.dylib, the
#            names under which MATLAB's own libraries are loaded, so that every
#            host function is a two-level import bound to the library that exports
#            it. The stubs ask for no particular library version (compatibility
#            version 0), so that any MATLAB release satisfies them.
#
# Sets HOST_IMPORT_LIBRARIES (the two files) and the target velkor_host_import_libraries
# that makes them.

set(_list ${PROJECT_SOURCE_DIR}/mex/host_functions.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list})
file(STRINGS ${_list} _lines REGEX "^HOST_FUNCTION\\(")
if(WIN32 AND NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
endif()

set(HOST_IMPORT_LIBRARIES "")
set(_dir ${PROJECT_BINARY_DIR}/host-import)
foreach(lib mx mex)
  set(_names "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^HOST_FUNCTION\\( *([a-z]+) *,[^,]*, *([A-Za-z_][A-Za-z0-9_]*) *,")
      if(CMAKE_MATCH_1 STREQUAL lib)
        list(APPEND _names ${CMAKE_MATCH_2})
      endif()
    endif()
  endforeach()
  if(NOT _names)
    message(FATAL_ERROR "mex/host_functions.def lists no function of ${lib}")
  endif()
  # Each file is rewritten only when its text changes, so that nothing relinks
  # needlessly.
  if(WIN32)
    list(JOIN _names "\n  " _exports)
    file(CONFIGURE OUTPUT ${_dir}/lib${lib}.def CONTENT "LIBRARY lib${lib}.dll\nEXPORTS\n  ${_exports}\n")
    add_custom_command(OUTPUT ${_dir}/lib${lib}.dll.a
      COMMAND ${CMAKE_DLLTOOL} -d ${_dir}/lib${lib}.def -l ${_dir}/lib${lib}.dll.a -D lib${lib}.dll
      DEPENDS ${_dir}/lib${lib}.def
      COMMENT "Import library for lib${lib}.dll")
    list(APPEND HOST_IMPORT_LIBRARIES ${_dir}/lib${lib}.dll.a)
  elseif(APPLE)
    list(TRANSFORM _names PREPEND "_")
    list(JOIN _names ", " _symbols)
    set(_targets "[ arm64-macos, x86_64-macos ]")
    string(CONCAT _stub
      "--- !tapi-tbd\ntbd-version: 4\ntargets: ${_targets}\ninstall-name: '@rpath/lib${lib}.dylib'\n"
      "current-version: 0\ncompatibility-version: 0\nexports:\n"
      "  - targets: ${_targets}\n    symbols: [ ${_symbols} ]\n...\n")
    file(CONFIGURE OUTPUT ${_dir}/lib${lib}.tbd CONTENT "${_stub}" @ONLY)
    list(APPEND HOST_IMPORT_LIBRARIES ${_dir}/lib${lib}.tbd)
  endif()
endforeach()
add_custom_target(velkor_host_import_libraries DEPENDS ${HOST_IMPORT_LIBRARIES})
