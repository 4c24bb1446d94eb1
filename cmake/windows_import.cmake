# SPDX-License-Identifier: BSD-3-Clause
# Import libraries for the host's libmx.dll and libmex.dll, for linking the Windows
# modules: a module-definition file per library, written from the host function
# list (mex/host_functions.def, re-read whenever it changes), turned into an import
# library by dlltool. MATLAB's DLLs export the same names as its Linux libraries.
#
# Sets HOST_IMPORT_LIBRARIES (the two import libraries) and the target
# host_import_libraries that makes them.

set(_list ${PROJECT_SOURCE_DIR}/mex/host_functions.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list})
file(STRINGS ${_list} _lines REGEX "^HOST_FUNCTION\\(")
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)
endif()

set(HOST_IMPORT_LIBRARIES "")
set(_dir ${PROJECT_BINARY_DIR}/host-import)
foreach(lib mx mex)
  set(_def "LIBRARY lib${lib}.dll\nEXPORTS\n")
  set(_count 0)
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^HOST_FUNCTION\\( *([a-z]+) *,[^,]*, *([A-Za-z_][A-Za-z0-9_]*) *,")
      if(CMAKE_MATCH_1 STREQUAL lib)
        string(APPEND _def "  ${CMAKE_MATCH_2}\n")
        math(EXPR _count "${_count} + 1")
      endif()
    endif()
  endforeach()
  if(_count EQUAL 0)
    message(FATAL_ERROR "mex/host_functions.def lists no function of ${lib}")
  endif()
  # Rewritten only when the text changes, so that nothing relinks needlessly.
  file(CONFIGURE OUTPUT ${_dir}/lib${lib}.def CONTENT "${_def}")
  add_custom_command(OUTPUT ${_dir}/lib${lib}.dll.a
    COMMAND ${CMAKE_DLLTOOL} -d ${_dir}/lib${lib}.def -l ${_dir}/lib${lib}.dll.a -D lib${lib}.dll
    DEPENDS ${_dir}/lib${lib}.def
    COMMENT "Import library for lib${lib}.dll")
  list(APPEND HOST_IMPORT_LIBRARIES ${_dir}/lib${lib}.dll.a)
endforeach()
add_custom_target(host_import_libraries DEPENDS ${HOST_IMPORT_LIBRARIES})
