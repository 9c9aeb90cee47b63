# SPDX-License-Identifier: Apache-2.0
# Platform differences of the build.
if(WIN32)
  # VornCarder.dll and RMidDriver.dll, the names hosts and the vendor use,
  # rather than MinGW's lib*.dll.
  set(CMAKE_SHARED_LIBRARY_PREFIX "")
endif()
if(vorncarder_tests AND CMAKE_CROSSCOMPILING_EMULATOR AND VORN_WINEPREFIX)
  include(${CMAKE_CURRENT_LIST_DIR}/WinePrefix.cmake)
endif()
