# SPDX-License-Identifier: BSD-3-Clause
# Help texts next to the built modules, and the Octave source package.
#
# Help: help/Velkor.m and help/Quastel.m are copied into <build>/ (beside the
# MATLAB modules) and, when the Octave modules are built, into <build>/octave/.
# The compiled module of the same name takes precedence when called; `help Velkor`
# reads the text of the .m file.
#
# Package: target velkor_octave_package (part of the default build) writes
# <build>/<name>-<version>.tar.gz, name and version taken from pkg/DESCRIPTION, in
# Octave's package layout:
#   DESCRIPTION INDEX COPYING            from pkg/
#   doc/reference.md                     the reference, which the help texts name
#                                        (pkg install puts doc/ into the package's
#                                        folder)
#   post_install.m                       from pkg/: puts the help texts beside the
#                                        installed modules, where help finds them
#   help/Velkor.m help/Quastel.m         the help texts, with their demos and
#                                        tests; outside inst/, so that the path
#                                        holds one copy of each
#   inst/*.m                             the examples of examples/, on the path
#                                        once the package is loaded
#   src/Makefile                         pkg/src/Makefile
#   src/buildtools/lists.txt             the source lists and flags it reads
#   src/core/ src/selection/ src/filtering/ src/mex/   the C++ sources, headers
#                                        and the export list (mex/module.map)
# `pkg install` runs make in src/, which builds Velkor.mex and Quastel.mex with
# mkoctfile, and installs them with the help texts. cmake/pack.cmake stages and
# packs the tarball.

# --- Help texts beside the modules -------------------------------------------
set(HELP_TEXTS "")
foreach(module IN LISTS VELKOR_MODULES)
  list(APPEND HELP_TEXTS ${PROJECT_SOURCE_DIR}/help/${module}.m)
endforeach()
set(help_dirs ${PROJECT_BINARY_DIR})
if(OCTAVE_MODULES_FOUND)
  list(APPEND help_dirs ${OCTAVE_MODULE_DIR})
endif()
set(help_outputs "")
foreach(dir ${help_dirs})
  foreach(text ${HELP_TEXTS})
    get_filename_component(name ${text} NAME)
    add_custom_command(OUTPUT ${dir}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${text} ${dir}/${name}
      DEPENDS ${text}
      COMMENT "Copying help text ${name} to ${dir}"
      VERBATIM)
    list(APPEND help_outputs ${dir}/${name})
  endforeach()
endforeach()
add_custom_target(velkor_help_texts ALL DEPENDS ${help_outputs})

# --- Octave source package -----------------------------------------------------
file(STRINGS ${PROJECT_SOURCE_DIR}/pkg/DESCRIPTION _pkg_name REGEX "^Name:")
file(STRINGS ${PROJECT_SOURCE_DIR}/pkg/DESCRIPTION _pkg_version REGEX "^Version:")
string(REGEX REPLACE "^Name:[ \t]*" "" OCTAVE_PACKAGE_NAME "${_pkg_name}")
string(REGEX REPLACE "^Version:[ \t]*" "" OCTAVE_PACKAGE_VERSION "${_pkg_version}")
string(STRIP "${OCTAVE_PACKAGE_NAME}" OCTAVE_PACKAGE_NAME)
string(STRIP "${OCTAVE_PACKAGE_VERSION}" OCTAVE_PACKAGE_VERSION)
set(_pkg_top ${OCTAVE_PACKAGE_NAME}-${OCTAVE_PACKAGE_VERSION})
set(OCTAVE_PACKAGE_TARBALL ${PROJECT_BINARY_DIR}/${_pkg_top}.tar.gz)
set(_pkg_work ${PROJECT_BINARY_DIR}/octave-package)

# The package compiles what the one list names for each module; its Makefile reads
# that list.
set(_pkg_sources ${VELKOR_CORE_SOURCES} ${VELKOR_HOST_SOURCES} ${VELKOR_VERSION_SOURCE})
foreach(module IN LISTS VELKOR_MODULES)
  list(APPEND _pkg_sources ${VELKOR_${module}_GATEWAY})
  foreach(stages IN LISTS VELKOR_${module}_STAGES)
    list(APPEND _pkg_sources ${VELKOR_${stages}})
  endforeach()
endforeach()
set(_pkg_globs "")
foreach(dir IN LISTS VELKOR_INCLUDE_DIRS)
  list(APPEND _pkg_globs ${PROJECT_SOURCE_DIR}/${dir}/*.h)
endforeach()
file(GLOB _pkg_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${_pkg_globs})
list(APPEND _pkg_sources ${_pkg_headers} mex/host_functions.def mex/module.map buildtools/lists.txt)
list(REMOVE_DUPLICATES _pkg_sources)
list(SORT _pkg_sources)

set(_pkg_files
  ${PROJECT_SOURCE_DIR}/pkg/DESCRIPTION DESCRIPTION
  ${PROJECT_SOURCE_DIR}/pkg/INDEX INDEX
  ${PROJECT_SOURCE_DIR}/pkg/COPYING COPYING
  ${PROJECT_SOURCE_DIR}/doc/reference.md doc/reference.md
  ${PROJECT_SOURCE_DIR}/pkg/post_install.m post_install.m
  ${PROJECT_SOURCE_DIR}/pkg/src/Makefile src/Makefile)
foreach(text IN LISTS HELP_TEXTS)
  get_filename_component(name ${text} NAME)
  list(APPEND _pkg_files ${text} help/${name})
endforeach()
foreach(example constrained_moea_demo bring_your_own_ea velkor_plain quastel_plain dominance_plain)
  list(APPEND _pkg_files ${PROJECT_SOURCE_DIR}/examples/${example}.m inst/${example}.m)
endforeach()
set(_pkg_depends "")
foreach(f ${_pkg_sources})
  list(APPEND _pkg_files ${PROJECT_SOURCE_DIR}/${f} src/${f})
endforeach()
foreach(f IN LISTS _pkg_files)
  if(IS_ABSOLUTE "${f}")
    list(APPEND _pkg_depends ${f})
  endif()
endforeach()

set(_pkg_manifest ${_pkg_work}/manifest.cmake)
file(WRITE ${_pkg_manifest}.in
  "set(PACK_STAGE [==[${_pkg_work}/${_pkg_top}]==])\n"
  "set(PACK_ARCHIVE [==[${OCTAVE_PACKAGE_TARBALL}]==])\n"
  "set(PACK_FORMAT gnutar)\n"
  "set(PACK_FILES [==[${_pkg_files}]==])\n")
configure_file(${_pkg_manifest}.in ${_pkg_manifest} COPYONLY)

add_custom_command(OUTPUT ${OCTAVE_PACKAGE_TARBALL}
  COMMAND ${CMAKE_COMMAND} -DPACK_MANIFEST=${_pkg_manifest} -P ${PROJECT_SOURCE_DIR}/cmake/pack.cmake
  DEPENDS ${_pkg_depends} ${_pkg_manifest} ${PROJECT_SOURCE_DIR}/cmake/pack.cmake
  COMMENT "Packing the Octave package ${_pkg_top}.tar.gz"
  VERBATIM)
add_custom_target(velkor_octave_package ALL DEPENDS ${OCTAVE_PACKAGE_TARBALL})
