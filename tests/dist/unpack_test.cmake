# SPDX-License-Identifier: BSD-3-Clause
# Unpacks a ready-made archive into WORK, checks that it holds the modules, their
# help texts, README.md and LICENSE, and, when RUN is set, runs the worked example
# (program RUN, started through EMULATOR, a |-separated command, when set) with its
# modules.
#   cmake -DZIP=... -DNAME=... -DMEXEXT=... -DWORK=... [-DRUN=... [-DEMULATOR=...]] -P unpack_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ZIP}" WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
set(dir "${WORK}/${NAME}")
file(GLOB members RELATIVE "${dir}" "${dir}/*")
list(SORT members)
set(want LICENSE Quastel.${MEXEXT} Quastel.m README.md Velkor.${MEXEXT} Velkor.m)
list(SORT want)
if(NOT members STREQUAL want)
  message(FATAL_ERROR "${ZIP} holds ${members}, not ${want}")
endif()
if(NOT RUN)
  return()
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${RUN}" "${dir}" "${MEXEXT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the worked example failed with the modules of ${ZIP}")
endif()
