# SPDX-License-Identifier: Apache-2.0
# Where cmake --install puts things (GNUInstallDirs and the simulated card's directory), the same
# layout in the build tree, and the directories the tool looks in, as seen from its bin directory.
include(GNUInstallDirs)

# The simulated card goes where no program's loader looks by default, so that it never stands in
# for the vendor's driver; vorn-acquire --simulator loads it from there. STRING, not PATH: a
# relative value given on the command line stays relative to the prefix. Empty, it follows the
# library directory, also when that changes in an existing build tree.
set(VORNCARDER_INSTALL_SIMULATOR_DIR "" CACHE STRING
  "Directory of the simulated card's RMidDriver, relative to the prefix or absolute (empty: <libdir>/vorncarder/simulator)")
if(NOT VORNCARDER_INSTALL_SIMULATOR_DIR)
  set(VORNCARDER_INSTALL_SIMULATOR_DIR ${CMAKE_INSTALL_LIBDIR}/vorncarder/simulator)
endif()
option(VORNCARDER_INSTALL_SIMULATOR
  "Install the simulated card with a plain cmake --install (otherwise only with --component Simulator)" ON)
add_feature_info(SimulatorInstalled VORNCARDER_INSTALL_SIMULATOR
  "the simulated card in a plain install, into ${VORNCARDER_INSTALL_SIMULATOR_DIR} (VORNCARDER_INSTALL_SIMULATOR)")

cmake_path(ABSOLUTE_PATH VORNCARDER_INSTALL_SIMULATOR_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
  OUTPUT_VARIABLE vorncarder_full_simulator_dir)
file(RELATIVE_PATH VORNCARDER_LIBDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH VORNCARDER_SIMULATOR_DIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR}
  ${vorncarder_full_simulator_dir})

# The build tree's directory of a place given relative to bin, or FALLBACK when the place lies
# outside the build tree (an absolute install directory elsewhere).
function(vorncarder_build_dir from_bindir fallback out)
  cmake_path(ABSOLUTE_PATH from_bindir BASE_DIRECTORY ${PROJECT_BINARY_DIR}/bin NORMALIZE OUTPUT_VARIABLE dir)
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${dir} NORMALIZE inside)
  if(NOT inside)
    set(dir ${fallback})
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# The build tree has the install's bin and library directories, so the tool finds the plug-in as
# installed. The simulated driver is beside the plug-in there, where the plug-in's run path finds it
# without an install step, and linked from the simulator's directory, for --simulator.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
vorncarder_build_dir(${VORNCARDER_LIBDIR_FROM_BINDIR} ${PROJECT_BINARY_DIR}/lib vorncarder_build_libdir)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${vorncarder_build_libdir})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${vorncarder_build_libdir})
vorncarder_build_dir(${VORNCARDER_SIMULATOR_DIR_FROM_BINDIR} "" VORNCARDER_BUILD_SIMULATOR_DIR)
