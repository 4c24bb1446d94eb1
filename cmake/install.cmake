# SPDX-License-Identifier: BSD-3-Clause
# cmake --install <build> --prefix DIR gives one folder per host, each ready to be
# added to the path with addpath: DIR/matlab holds the MATLAB modules, DIR/octave
# the Octave ones (when built), each module beside its help text (Velkor.m, ...).
set(VELKOR_INSTALL_MATLAB_DIR "matlab" CACHE STRING "Install folder of the MATLAB modules, below the prefix")
set(VELKOR_INSTALL_OCTAVE_DIR "octave" CACHE STRING "Install folder of the Octave modules, below the prefix")
foreach(module IN LISTS VELKOR_MODULES)
  velkor_module_target(matlab ${module} matlab)
  velkor_module_target(octave ${module} octave)
  install(TARGETS ${matlab}
    LIBRARY DESTINATION "${VELKOR_INSTALL_MATLAB_DIR}"
    RUNTIME DESTINATION "${VELKOR_INSTALL_MATLAB_DIR}")
  install(FILES "${PROJECT_SOURCE_DIR}/help/${module}.m" DESTINATION "${VELKOR_INSTALL_MATLAB_DIR}")
  if(OCTAVE_MODULES_FOUND)
    install(TARGETS ${octave} LIBRARY DESTINATION "${VELKOR_INSTALL_OCTAVE_DIR}")
    install(FILES "${PROJECT_SOURCE_DIR}/help/${module}.m" DESTINATION "${VELKOR_INSTALL_OCTAVE_DIR}")
  endif()
endforeach()

# The C++ library, for programs with no MATLAB, Octave or Python around it:
#   DIR/include/velkor/velkor.h          the public header (#include <velkor/velkor.h>)
#   DIR/lib/libvelkor.a                  the core and every stage in one archive
#   DIR/lib/cmake/velkor/                the CMake package: find_package(velkor) and the
#                                        target velkor::velkor
# (lib is the platform's library folder, CMAKE_INSTALL_LIBDIR.) The archive is made
# of the very objects that the modules link, so it gives their bits and no source
# is compiled twice. Its code is compiled hidden, as in the modules: a program that
# links the archive calls it all the same, and a shared library that links it does
# not export it. Native builds only: cross builds make the MATLAB modules alone
# (CMakeLists.txt), and an instrumented build's objects need the sanitizer runtime.
if(CMAKE_CROSSCOMPILING OR VELKOR_INSTRUMENTED)
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
# Every stage list that some module of buildtools/lists.txt is made of.
set(_velkor_cpp_libraries velkor_core)
foreach(module IN LISTS VELKOR_MODULES)
  foreach(list IN LISTS VELKOR_${module}_STAGES)
    _velkor_stage_library(${list} library)
    list(APPEND _velkor_cpp_libraries ${library})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES _velkor_cpp_libraries)
set(_velkor_cpp_objects "")
foreach(library IN LISTS _velkor_cpp_libraries)
  list(APPEND _velkor_cpp_objects "$<TARGET_OBJECTS:${library}>")
endforeach()
add_library(velkor_cpp STATIC ${_velkor_cpp_objects})
# In a folder of its own: on Windows velkor.lib and a module's Velkor.lib would be
# one file.
set_target_properties(velkor_cpp PROPERTIES
  OUTPUT_NAME velkor EXPORT_NAME velkor LINKER_LANGUAGE CXX
  ARCHIVE_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/cpp")
# What a program that links it needs: the header, C++17, the threads and (on Linux)
# the loader's library, as velkor_core links them; none of the project's warnings.
target_include_directories(velkor_cpp INTERFACE
  "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>" "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
target_compile_features(velkor_cpp INTERFACE cxx_std_17)
target_link_libraries(velkor_cpp INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

set(_velkor_package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/velkor")
install(TARGETS velkor_cpp EXPORT velkorTargets ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/include/velkor/velkor.h" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/velkor")
install(EXPORT velkorTargets NAMESPACE velkor:: DESTINATION "${_velkor_package_dir}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/velkorConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/cpp/velkorConfig.cmake" INSTALL_DESTINATION "${_velkor_package_dir}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/cpp/velkorConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/cpp/velkorConfig.cmake" "${PROJECT_BINARY_DIR}/cpp/velkorConfigVersion.cmake"
  DESTINATION "${_velkor_package_dir}")
unset(_velkor_cpp_libraries)
unset(_velkor_cpp_objects)
unset(_velkor_package_dir)
