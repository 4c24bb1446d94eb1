# SPDX-License-Identifier: BSD-3-Clause
# Ready-made binaries: target velkor_dist (part of the default build) writes
#   <VELKOR_DIST_DIR>/velkor-<version>-<arch>.zip
# holding velkor-<version>-<arch>/ with the two MATLAB modules of this build, their
# help texts, LICENSE, the reference (doc/reference.md, which the help texts name)
# and a short README.txt for the archive, made from the one template
# doc/archive-README.txt with the platform filled in (on Windows with a Windows
# path and CRLF line endings, which every Windows editor shows as lines). <arch> is MATLAB's
# name for the target (VELKOR_MATLAB_ARCH, cmake/modules.cmake): glnxa64, win64,
# maca64, maci64. A target that no MATLAB runs on (arm64 Linux) has no archive.
# VELKOR_DIST_DIR defaults to <build>/dist; .ci/cross points the cross builds at
# the native build's build/dist, so that the archives lie side by side.
# cmake/pack.cmake stages and packs the archive.

if(VELKOR_MATLAB_ARCH STREQUAL "")
  return()
endif()
set(VELKOR_DIST_DIR "${PROJECT_BINARY_DIR}/dist" CACHE PATH "Where target velkor_dist writes the ready-made archive")
set(VELKOR_DIST_NAME "velkor-${PROJECT_VERSION}-${VELKOR_MATLAB_ARCH}")
set(VELKOR_DIST_ZIP "${VELKOR_DIST_DIR}/${VELKOR_DIST_NAME}.zip")

# The platform-specific lines of the archive's README: whom it serves, and on
# macOS, what to do when the system holds back a downloaded file.
set(_note "")
if(VELKOR_MATLAB_ARCH STREQUAL "win64")
  set(_platform "Windows x64")
  set(_who "MATLAB on 64-bit Windows on an Intel or AMD processor.")
elseif(VELKOR_MATLAB_ARCH STREQUAL "glnxa64")
  set(_platform "Linux x86-64")
  set(_who "MATLAB on 64-bit Linux on an Intel or AMD processor.")
elseif(VELKOR_MATLAB_ARCH STREQUAL "maca64")
  set(_platform "Macs with Apple silicon")
  set(_who
    "MATLAB running natively on a Mac with Apple silicon (M1 or later): MATLAB\n"
    "R2023b or later on macOS ${VELKOR_MACOS_MIN} or later. MATLAB for Intel running under\n"
    "Rosetta 2 needs the maci64 archive instead.")
elseif(VELKOR_MATLAB_ARCH STREQUAL "maci64")
  set(_platform "Intel Macs")
  set(_who
    "MATLAB for Intel Macs on macOS ${VELKOR_MACOS_MIN} or later: on an Intel Mac, or under\n"
    "Rosetta 2 on a Mac with Apple silicon (where every MATLAB release before\n"
    "R2023b runs that way). MATLAB R2023b or later running natively on Apple\n"
    "silicon needs the maca64 archive instead.")
endif()
if(APPLE)
  set(_note
    "\nIf MATLAB refuses to load a module (\"cannot be opened because the developer\n"
    "cannot be verified\", or Invalid MEX-file), macOS has quarantined the files\n"
    "downloaded from the internet: the modules carry no developer signature. Clear\n"
    "the flag and call them again, on the archive before unzipping it,\n"
    "    xattr -d com.apple.quarantine ${VELKOR_DIST_NAME}.zip\n"
    "or on the unzipped folder and everything in it:\n"
    "    xattr -r -d com.apple.quarantine ${VELKOR_DIST_NAME}\n")
endif()
string(CONCAT _who ${_who})
string(CONCAT _note ${_note})
# Where the user unzipped the archive, in the addpath example.
if(VELKOR_MATLAB_ARCH STREQUAL "win64")
  set(_folder "C:\\path\\to\\${VELKOR_DIST_NAME}")
  set(_newlines CRLF)
else()
  set(_folder "/path/to/${VELKOR_DIST_NAME}")
  set(_newlines UNIX)
endif()
# The module files' names padded to one column, whose width follows the longest
# extension (mexmaca64), and the indent of that column.
string(LENGTH "Quastel.${VELKOR_MEXEXT}   " _width)
foreach(module IN LISTS VELKOR_MODULES)
  set(_file_${module} "${module}.${VELKOR_MEXEXT}")
  string(LENGTH "${_file_${module}}" _length)
  while(_length LESS _width)
    string(APPEND _file_${module} " ")
    math(EXPR _length "${_length} + 1")
  endwhile()
endforeach()
string(REGEX REPLACE "." " " _column "${_file_Quastel}")
set(_readme "${PROJECT_BINARY_DIR}/dist-readme/README.txt")
configure_file("${PROJECT_SOURCE_DIR}/doc/archive-README.txt" "${_readme}" @ONLY NEWLINE_STYLE ${_newlines})

# The archive's members: pairs of a file and its name there.
set(_dist_files "${_readme}" "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/doc/reference.md")
set(_dist_members "${_readme}" README.txt "${PROJECT_SOURCE_DIR}/LICENSE" LICENSE
                  "${PROJECT_SOURCE_DIR}/doc/reference.md" doc/reference.md)
set(_dist_targets "")
foreach(module IN LISTS VELKOR_MODULES)
  velkor_module_target(target ${module} matlab)
  list(APPEND _dist_targets ${target})
  list(APPEND _dist_files "$<TARGET_FILE:${target}>" "${PROJECT_SOURCE_DIR}/help/${module}.m")
  list(APPEND _dist_members "$<TARGET_FILE:${target}>" "$<TARGET_FILE_NAME:${target}>"
                            "${PROJECT_SOURCE_DIR}/help/${module}.m" ${module}.m)
endforeach()
set(_manifest "${PROJECT_BINARY_DIR}/dist-stage/manifest-$<CONFIG>.cmake")
file(GENERATE OUTPUT "${_manifest}" CONTENT
  "set(PACK_STAGE [==[${PROJECT_BINARY_DIR}/dist-stage/${VELKOR_DIST_NAME}]==])
set(PACK_ARCHIVE [==[${VELKOR_DIST_ZIP}]==])
set(PACK_FORMAT zip)
set(PACK_FILES [==[${_dist_members}]==])
")
add_custom_command(OUTPUT "${VELKOR_DIST_ZIP}"
  COMMAND ${CMAKE_COMMAND} "-DPACK_MANIFEST=${_manifest}" -P "${CMAKE_CURRENT_LIST_DIR}/pack.cmake"
  DEPENDS ${_dist_targets} ${_dist_files} "${_manifest}" "${CMAKE_CURRENT_LIST_DIR}/pack.cmake"
  COMMENT "Packing ${VELKOR_DIST_NAME}.zip"
  VERBATIM)
add_custom_target(velkor_dist ALL DEPENDS "${VELKOR_DIST_ZIP}")
unset(_dist_files)
unset(_dist_targets)
unset(_dist_members)
unset(_manifest)
unset(_readme)
unset(_who)
unset(_note)
unset(_platform)
unset(_folder)
unset(_newlines)
unset(_width)
unset(_column)
foreach(module IN LISTS VELKOR_MODULES)
  unset(_file_${module})
endforeach()
