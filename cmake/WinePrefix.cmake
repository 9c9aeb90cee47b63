# SPDX-License-Identifier: Apache-2.0
# Creates the Wine prefix before anything runs under the emulator: the first
# start of Wine in a fresh prefix takes far longer than test discovery allows.
if(NOT EXISTS ${VORN_WINEPREFIX}/system.reg)
  message(STATUS "Creating the Wine prefix ${VORN_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
    RESULT_VARIABLE wineboot_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT wineboot_result EQUAL 0 OR NOT EXISTS ${VORN_WINEPREFIX}/system.reg)
    message(FATAL_ERROR "wineboot failed (${wineboot_result}) for ${VORN_WINEPREFIX}")
  endif()
endif()
