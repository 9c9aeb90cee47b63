# SPDX-License-Identifier: Apache-2.0
# GoogleTest for the test suite: the installed package natively, built from
# Debian's sources in /usr/src/googletest when cross-compiling (both give
# the GTest:: targets).
if(CMAKE_CROSSCOMPILING)
  set(VORNCARDER_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross-builds")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VORNCARDER_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
