# SPDX-License-Identifier: BSD-3-Clause
# Stages files into a folder and packs it into an archive whose members come in name
# order with one fixed time stamp, so that the same files give the same archive:
# the ready-made zip archives (cmake/dist.cmake) and the Octave package
# (cmake/package.cmake). Run as a script by the build:
#
#   cmake -DPACK_MANIFEST=<file> -P cmake/pack.cmake
#
# The manifest sets PACK_STAGE (the folder to fill, emptied first; its name is the
# archive's top folder), PACK_ARCHIVE (the archive to write), PACK_FORMAT (zip, or
# gnutar for a gzip-compressed tar) and PACK_FILES (pairs: a file, and its path
# below PACK_STAGE, which must keep the file's name).
include("${PACK_MANIFEST}")
if(PACK_FORMAT STREQUAL "zip")
  set(mode cf)
elseif(PACK_FORMAT STREQUAL "gnutar")
  set(mode czf)
else()
  message(FATAL_ERROR "pack.cmake: PACK_FORMAT must be zip or gnutar, not '${PACK_FORMAT}'")
endif()
file(REMOVE_RECURSE "${PACK_STAGE}")
get_filename_component(top "${PACK_STAGE}" NAME)
get_filename_component(parent "${PACK_STAGE}" DIRECTORY)
list(LENGTH PACK_FILES count)
math(EXPR last "${count} - 1")
set(members "")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET PACK_FILES ${i} from)
  list(GET PACK_FILES ${j} to)
  get_filename_component(dir "${PACK_STAGE}/${to}" DIRECTORY)
  get_filename_component(from_name "${from}" NAME)
  get_filename_component(to_name "${to}" NAME)
  if(NOT from_name STREQUAL to_name)
    message(FATAL_ERROR "pack.cmake: member ${to} must keep the name of ${from}")
  endif()
  file(COPY "${from}" DESTINATION "${dir}")
  list(APPEND members "${top}/${to}")
endforeach()
list(SORT members)
get_filename_component(archive_dir "${PACK_ARCHIVE}" DIRECTORY)
file(MAKE_DIRECTORY "${archive_dir}")
file(REMOVE "${PACK_ARCHIVE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar ${mode} "${PACK_ARCHIVE}" --format=${PACK_FORMAT}
          "--mtime=2000-01-01 00:00:00 UTC" -- ${members}
  WORKING_DIRECTORY "${parent}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pack.cmake: packing ${PACK_ARCHIVE} failed")
endif()
