# SPDX-License-Identifier: Apache-2.0
# Runs the built vorn-acquire in a fresh directory against the plug-in and the simulated card
# (running fast), through the cross-compiling emulator when there is one, and checks what it did:
# exit status 0 (or 1 with the card's rate as the only problem, the machine's: as Succeeded in
# tests/support/ToolRunner.h), the data file of exactly BYTES bytes, the plug-in's summary on standard
# output byte for byte in GBK (or, with -DSUMMARY=UTF-8, as the tool converts it on POSIX), STDERR_HAS (if given) on standard error, and the SigMF description META beside
# the data, naming the data's SHA-512 when ARGS ask for it.
# The directory is removed when the run passed and kept to be looked at when it failed.
# JUNK_LIBRARIES names files planted in that directory that are no libraries: the run fails if
# the loader takes any of them from the working directory.
#   cmake -DTOOL=<exe> "-DEMULATOR=<command>" -DWORK=<dir> "-DARGS=<arguments>" -DDATA=<file>
#         -DBYTES=<size> -DMETA=<file> [-DSTDERR_HAS=<text>] ["-DJUNK_LIBRARIES=<name;...>"]
#         [-DSUMMARY=GBK|UTF-8] -P RunTool.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(name IN LISTS JUNK_LIBRARIES)
  file(WRITE ${WORK}/${name} "not a library\n")
endforeach()
set(ENV{RMID_SIM_FAST} 1)
execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGS} WORKING_DIRECTORY ${WORK}
  OUTPUT_FILE ${WORK}/tool.stdout ERROR_VARIABLE errors RESULT_VARIABLE result)
file(READ ${WORK}/tool.stdout output)

set(problems "")
if(NOT result EQUAL 0 AND NOT (result EQUAL 1 AND errors MATCHES
    "vorn-acquire: the card delivered [^\n]*: slower than real time\r?\n$"))
  string(APPEND problems "exit status ${result}, not 0\n")
endif()
if(NOT EXISTS ${WORK}/${DATA})
  string(APPEND problems "no data file ${DATA}\n")
else()
  file(SIZE ${WORK}/${DATA} size)
  if(NOT size EQUAL BYTES)
    string(APPEND problems "${DATA} holds ${size} bytes, not ${BYTES}\n")
  endif()
endif()
if(NOT EXISTS ${WORK}/${META})
  string(APPEND problems "no metadata ${META}\n")
elseif(ARGS MATCHES "--sha512" AND EXISTS ${WORK}/${DATA})
  file(READ ${WORK}/${META} metadata)
  string(JSON recorded ERROR_VARIABLE json_error GET "${metadata}" global core:sha512)
  file(SHA512 ${WORK}/${DATA} actual)
  if(NOT recorded STREQUAL actual)
    string(APPEND problems "${META} gives SHA-512 '${recorded}' ${json_error}, the data have ${actual}\n")
  endif()
endif()
# "Trigger mode:" in GBK, then a tab: the summary as the plug-in printed it; or the same in UTF-8.
if(NOT DEFINED SUMMARY)
  set(SUMMARY GBK)
endif()
set(summary_hex b4a5b7a2c4a3cabd3a09)
if(SUMMARY STREQUAL "UTF-8")
  set(summary_hex e8a7a6e58f91e6a8a1e5bc8f3a09)
endif()
file(READ ${WORK}/tool.stdout output_hex HEX)
if(NOT output_hex MATCHES "${summary_hex}")
  string(APPEND problems "standard output lacks the summary in ${SUMMARY}\n")
endif()
if(NOT output MATCHES "Run summary")
  string(APPEND problems "standard output lacks the run summary\n")
endif()
if(DEFINED STDERR_HAS AND NOT errors MATCHES "${STDERR_HAS}")
  string(APPEND problems "standard error lacks '${STDERR_HAS}'\n")
endif()

if(problems)
  list(JOIN ARGS " " command_line)
  message(FATAL_ERROR "vorn-acquire ${command_line}:\n${problems}--- stdout:\n${output}--- stderr:\n${errors}")
endif()
file(REMOVE_RECURSE ${WORK})  # passed: the recording is not looked at again
