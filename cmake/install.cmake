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
