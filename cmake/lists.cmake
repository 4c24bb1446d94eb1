# SPDX-License-Identifier: BSD-3-Clause
# Reads buildtools/lists.txt, the one list of sources and flags that CMake,
# build_mex.m and the Octave package share. Each `NAME = a b c` line becomes the
# CMake list VELKOR_NAME; source paths stay relative to the project root, and
# $(ROOT) in a flag becomes the root's absolute path.
get_filename_component(_velkor_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(STRINGS "${_velkor_root}/buildtools/lists.txt" _velkor_lines REGEX "^[A-Za-z][A-Za-z0-9_]*[ \t]*=")
foreach(_line IN LISTS _velkor_lines)
  string(REGEX MATCH "^([A-Za-z][A-Za-z0-9_]*)[ \t]*=[ \t]*(.*)$" _match "${_line}")
  string(REPLACE "$(ROOT)" "${_velkor_root}" _text "${CMAKE_MATCH_2}")
  separate_arguments(_values UNIX_COMMAND "${_text}")
  set(VELKOR_${CMAKE_MATCH_1} ${_values})
endforeach()
unset(_velkor_lines)
unset(_velkor_root)

# Absolute paths of the sources in list NAME, into OUT.
function(velkor_sources name out)
  set(result "")
  foreach(f IN LISTS VELKOR_${name})
    list(APPEND result "${PROJECT_SOURCE_DIR}/${f}")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
