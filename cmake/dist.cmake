# SPDX-License-Identifier: BSD-3-Clause
# Ready-made binaries: target dist (part of the default build) writes
#   <VELKOR_DIST_DIR>/velkor-<version>-<arch>.zip
# holding velkor-<version>-<arch>/ with the two MATLAB modules of this build, their
# help texts, README.md and LICENSE. <arch> is MATLAB's name for the target
# (VELKOR_MATLAB_ARCH, cmake/modules.cmake): glnxa64, win64, maca64, maci64. A
# target that no MATLAB runs on (arm64 Linux) has no archive. VELKOR_DIST_DIR
# defaults to <build>/dist; .ci/cross points the cross builds at the native
# build's build/dist, so that the archives lie side by side.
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

set(_dist_files
  "$<TARGET_FILE:Velkor>" "$<TARGET_FILE:Quastel>"
  "${PROJECT_SOURCE_DIR}/help/Velkor.m" "${PROJECT_SOURCE_DIR}/help/Quastel.m"
  "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE")
add_custom_command(OUTPUT "${VELKOR_DIST_ZIP}"
  COMMAND ${CMAKE_COMMAND} "-DDIST_STAGE=${PROJECT_BINARY_DIR}/dist-stage/${VELKOR_DIST_NAME}"
          "-DDIST_ZIP=${VELKOR_DIST_ZIP}" "-DDIST_FILES=${_dist_files}"
          -P "${CMAKE_CURRENT_LIST_DIR}/dist.cmake"
  DEPENDS Velkor Quastel ${_dist_files} "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Packing ${VELKOR_DIST_NAME}.zip"
  VERBATIM)
add_custom_target(dist ALL DEPENDS "${VELKOR_DIST_ZIP}")
unset(_dist_files)
