# SPDX-License-Identifier: BSD-3-Clause
# Ready-made binaries: target dist (part of the default build) writes
#   <VELKOR_DIST_DIR>/velkor-<version>-<arch>.zip
# holding velkor-<version>-<arch>/ with the two MATLAB modules of this build, their
# help texts, LICENSE and a short README.txt for the archive, made from the one
# template doc/archive-README.txt with the platform filled in. <arch> is MATLAB's
# name for the target (VELKOR_MATLAB_ARCH, cmake/modules.cmake): glnxa64, win64,
# maca64, maci64. A target that no MATLAB runs on (arm64 Linux) has no archive.
# VELKOR_DIST_DIR defaults to <build>/dist; .ci/cross points the cross builds at
# the native build's build/dist, so that the archives lie side by side.
#
# Run as a script (cmake -P) with DIST_STAGE, DIST_ZIP and DIST_FILES set, this
# file stages and packs the archive; the build runs it that way.

if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE "${DIST_STAGE}")
  get_filename_component(top "${DIST_STAGE}" NAME)
  get_filename_component(parent "${DIST_STAGE}" DIRECTORY)
  set(members "")
  foreach(f IN LISTS DIST_FILES)
    file(COPY "${f}" DESTINATION "${DIST_STAGE}")
    get_filename_component(name "${f}" NAME)
    list(APPEND members "${top}/${name}")
  endforeach()
  list(SORT members)
  get_filename_component(zipdir "${DIST_ZIP}" DIRECTORY)
  file(MAKE_DIRECTORY "${zipdir}")
  file(REMOVE "${DIST_ZIP}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf "${DIST_ZIP}" --format=zip
            "--mtime=2000-01-01 00:00:00 UTC" -- ${members}
    WORKING_DIRECTORY "${parent}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "packing ${DIST_ZIP} failed")
  endif()
  return()
endif()

if(VELKOR_MATLAB_ARCH STREQUAL "")
  return()
endif()
set(VELKOR_DIST_DIR "${PROJECT_BINARY_DIR}/dist" CACHE PATH "Where target dist writes the ready-made archive")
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
    "R2023b or later on macOS ${VELKOR_MACOS_MIN_ARM64} or later. MATLAB for Intel running under\n"
    "Rosetta 2 needs the maci64 archive instead.")
elseif(VELKOR_MATLAB_ARCH STREQUAL "maci64")
  set(_platform "Intel Macs")
  set(_who
    "MATLAB for Intel Macs on macOS ${VELKOR_MACOS_MIN_X86_64} or later: on an Intel Mac, or under\n"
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
set(_readme "${PROJECT_BINARY_DIR}/dist-readme/README.txt")
configure_file("${PROJECT_SOURCE_DIR}/doc/archive-README.txt" "${_readme}" @ONLY)

set(_dist_files "")
foreach(module IN LISTS VELKOR_MODULES)
  list(APPEND _dist_files "$<TARGET_FILE:${module}>" "${PROJECT_SOURCE_DIR}/help/${module}.m")
endforeach()
list(APPEND _dist_files "${_readme}" "${PROJECT_SOURCE_DIR}/LICENSE")
add_custom_command(OUTPUT "${VELKOR_DIST_ZIP}"
  COMMAND ${CMAKE_COMMAND} "-DDIST_STAGE=${PROJECT_BINARY_DIR}/dist-stage/${VELKOR_DIST_NAME}"
          "-DDIST_ZIP=${VELKOR_DIST_ZIP}" "-DDIST_FILES=${_dist_files}"
          -P "${CMAKE_CURRENT_LIST_DIR}/dist.cmake"
  DEPENDS ${VELKOR_MODULES} ${_dist_files} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Packing ${VELKOR_DIST_NAME}.zip"
  VERBATIM)
add_custom_target(dist ALL DEPENDS "${VELKOR_DIST_ZIP}")
unset(_dist_files)
unset(_readme)
unset(_who)
unset(_note)
unset(_platform)
