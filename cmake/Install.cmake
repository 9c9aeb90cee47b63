# SPDX-License-Identifier: Apache-2.0
# cmake --install: the public header, the library, the simulated RMidDriver,
# the tools, a CMake package (find_package(VornCarder) -> VornCarder::VornCarder)
# and a pkg-config file. Components: Runtime (the library), Development (header,
# link name, package files), Simulator (the simulated driver), Tool (vorn-acquire,
# vorn-plot). The directories: cmake/InstallLayout.cmake.
include(CMakePackageConfigHelpers)

set(VORNCARDER_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VornCarder)

set_target_properties(VornCarder PROPERTIES PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/VornCarder.h)
install(TARGETS VornCarder EXPORT VornCarderTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The simulated card under the vendor driver's name, in a directory of its own that no loader
# searches by default: it never stands in for the vendor's RMidDriver, neither for the installed
# library nor for any other program. vorn-acquire --simulator loads it from there (another host:
# LD_LIBRARY_PATH). Without VORNCARDER_INSTALL_SIMULATOR, only an install of the component
# Simulator installs it.
set(vorncarder_simulator_scope "")
if(NOT VORNCARDER_INSTALL_SIMULATOR)
  set(vorncarder_simulator_scope EXCLUDE_FROM_ALL)
endif()
install(TARGETS RMidDriver
  RUNTIME DESTINATION ${VORNCARDER_INSTALL_SIMULATOR_DIR} COMPONENT Simulator ${vorncarder_simulator_scope}
  LIBRARY DESTINATION ${VORNCARDER_INSTALL_SIMULATOR_DIR} COMPONENT Simulator ${vorncarder_simulator_scope}
  ARCHIVE DESTINATION ${VORNCARDER_INSTALL_SIMULATOR_DIR} COMPONENT Simulator ${vorncarder_simulator_scope})

install(EXPORT VornCarderTargets NAMESPACE VornCarder:: DESTINATION ${VORNCARDER_PACKAGE_DIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VornCarderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VornCarderConfig.cmake INSTALL_DESTINATION ${VORNCARDER_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VornCarderConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VornCarderConfig.cmake ${PROJECT_BINARY_DIR}/VornCarderConfigVersion.cmake
  DESTINATION ${VORNCARDER_PACKAGE_DIR} COMPONENT Development)

# The .pc file locates the prefix from its own place, so the installed tree
# can be moved or installed with --prefix.
file(RELATIVE_PATH VORNCARDER_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" VORNCARDER_PC_TO_PREFIX "${VORNCARDER_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vorncarder.pc.in ${PROJECT_BINARY_DIR}/vorncarder.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorncarder.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# The tools where a host's executables go. They link no shared library of ours and have no run
# path: vorn-acquire looks for the plug-in itself (tool/Plugin.cpp).
install(TARGETS vorn-acquire vorn-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
